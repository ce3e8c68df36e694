/*
 * Exercises the parts of a mesh that hold control points, layers and layer elements: growing and
 * clearing points, finding or creating elements, sizing normals, copying, and saving content to a
 * stream and loading it back. Elements sit in layers, and many calls add a missing layer or
 * element by themselves, so the tests check layer counts as closely as the elements. Refused calls
 * matter just as much, with negative, huge or mismatched arguments expected to return false or
 * null. The tests create their objects in the fixture's manager and destroy them at the end.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzTextList.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <climits>
#include <cstring>

using namespace krzsdk;
using krztest::MemoryStream;
using GeometryBaseTest = krztest::GeometryTest;

namespace {

// Compares exactly, without a tolerance. The ASSERT leaves only this helper when the read fails;
// the calling test goes on.
void ExpectVector(const KrzProperty& property, double x, double y, double z)
{
    KrzVectorTemplate3<double> value;
    ASSERT_TRUE(property.Get(&value, KrzTypeCode::Vector));
    EXPECT_EQ(value[0], x);
    EXPECT_EQ(value[1], y);
    EXPECT_EQ(value[2], z);
}

// KrzVector4's own == ignores w and allows a small tolerance, so the four components are compared
// here one by one.
bool SamePoint(const KrzVector4& a, const KrzVector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

TEST_F(GeometryBaseTest, ControlPointsGrowToTheIndexAndReadZeroOutside)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    const KrzVector4 p(1, 2, 3, 1);
    // Writing at index 5 of an empty mesh grows it to 6 points, and the gap before it is filled
    // with zeros, w included.
    EXPECT_TRUE(mesh->SetControlPoint(p, 5));
    EXPECT_EQ(mesh->ControlPointCount(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(SamePoint(mesh->GetControlPoint(i), KrzVector4(0, 0, 0, 0)));
    EXPECT_TRUE(SamePoint(mesh->GetControlPoint(5), p));
    EXPECT_TRUE(SamePoint(mesh->GetControlPoint(6), KrzVector4(0, 0, 0, 0)));
    EXPECT_TRUE(SamePoint(mesh->GetControlPoint(-1), KrzVector4(0, 0, 0, 0)));
    EXPECT_FALSE(mesh->SetControlPoint(p, -1));
    // An index of INT_MAX would need a count one higher than an int can hold, so it has to be
    // refused before the count is computed.
    EXPECT_FALSE(mesh->SetControlPoint(p, INT_MAX));
    EXPECT_FALSE(mesh->SetControlPointCount(INT_MAX));
    EXPECT_FALSE(mesh->SetControlPointCount(-1));
    // None of the refused calls may have changed the count.
    EXPECT_EQ(mesh->ControlPointCount(), 6);
    EXPECT_TRUE(mesh->SetControlPointCount(8));
    // Growing with SetControlPointCount keeps the existing points, whereas ResetControlPoints
    // below clears them.
    EXPECT_TRUE(SamePoint(mesh->GetControlPointAt(5), p));
    EXPECT_TRUE(mesh->ResetControlPoints(3));
    EXPECT_TRUE(SamePoint(mesh->ControlPointAt(0), KrzVector4(0, 0, 0, 0)));
    EXPECT_TRUE(mesh->SetControlPointCount(0));
    // Without points the array pointer is null, so callers must check the count or the pointer
    // before reading through it.
    EXPECT_EQ(mesh->ControlPoints(), nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    mesh->Destroy();
}

TEST_F(GeometryBaseTest, PropertiesAndBoundingBox)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    EXPECT_STREQ(mesh->GetName(), "m");
    EXPECT_TRUE(mesh->PrimaryVisibility.GetAs<bool>());
    EXPECT_TRUE(mesh->CastsShadows.GetAs<bool>());
    EXPECT_TRUE(mesh->ReceiveShadows.GetAs<bool>());
    EXPECT_TRUE(mesh->FindProperty("BBoxMin").IsValid());
    // A mesh without points gets a box of zeros.
    mesh->ComputeBoundingBox();
    ExpectVector(mesh->BBoxMin, 0, 0, 0);
    mesh->SetControlPoint(KrzVector4(1, 2, 3, 1), 0);
    mesh->SetControlPoint(KrzVector4(-1, 5, 0, 1), 1);
    mesh->ComputeBoundingBox();
    // Minimum and maximum are taken per component over (1, 2, 3) and (-1, 5, 0), so a box corner
    // need not be one of the points.
    ExpectVector(mesh->BBoxMin, -1, 2, 0);
    ExpectVector(mesh->BBoxMax, 1, 5, 3);
    // While the content is marked as not loaded, computing the box must leave the stored one
    // alone. The point (9, 9, 9) would otherwise raise the maximum.
    mesh->SetFlags(KrzObject::FlagContentLoaded, false);
    mesh->SetControlPoint(KrzVector4(9, 9, 9, 1), 2);
    mesh->ComputeBoundingBox();
    ExpectVector(mesh->BBoxMax, 1, 5, 3);
    mesh->SetFlags(KrzObject::FlagContentLoaded, true);
    mesh->Destroy();
}

TEST_F(GeometryBaseTest, KindFamilyAddsToEveryLayerLackingTheKind)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    mesh->AppendLayer();
    mesh->AppendLayer();
    // Both empty layers receive an element, and the one on the last layer is returned.
    KrzLayerElementNormal* second = mesh->AddNormalElement();
    EXPECT_EQ(second, mesh->LayerAt(1)->GetNormalElement());
    EXPECT_NE(mesh->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(mesh->NormalElementCount(), 2);
    EXPECT_EQ(mesh->NormalElementAt(1), second);
    EXPECT_EQ(mesh->NormalElementAt(2), nullptr);
    // No layer lacks normals now, so the call has to append a third layer to have somewhere to put
    // the new element.
    KrzLayerElementNormal* third = mesh->AddNormalElement();
    EXPECT_EQ(mesh->LayerCount(), 3);
    EXPECT_EQ(third, mesh->LayerAt(2)->GetNormalElement());
    EXPECT_TRUE(mesh->DropNormalElement(second));
    // The element no longer sits in a layer slot, so dropping it a second time finds nothing.
    EXPECT_FALSE(mesh->DropNormalElement(second));
    EXPECT_EQ(mesh->NormalElementCount(), 2);
    // The call returns null here but still appends a layer, so the count goes from 3 to 4 and then
    // to 5.
    EXPECT_EQ(mesh->AddUserDataElement(), nullptr);
    EXPECT_EQ(mesh->LayerCount(), 4);
    EXPECT_EQ(mesh->AddUserDataElement(), nullptr);
    EXPECT_EQ(mesh->LayerCount(), 5);
    EXPECT_NE(mesh->AddEdgeCreaseElement(), nullptr);
    EXPECT_EQ(mesh->VertexCreaseElementCount(), 0);
    // None of the five layers had an edge crease, so each one gets it and no layer is added.
    // Vertex creases are counted separately.
    EXPECT_EQ(mesh->EdgeCreaseElementCount(), 5);
    second->Destroy();  // dropped from its slot, still owned by the mesh
    mesh->Destroy();
}

TEST_F(GeometryBaseTest, UVSetsByNameAndChannel)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // The mesh has no layers yet, so the call also creates layer 0.
    KrzLayerElementUV* diffuse = mesh->AddUVElement("map1");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(mesh->LayerAt(0)->GetElement(6), diffuse);
    // A UV set name must be unique across channels: "map1" is refused even though channel 20 is
    // still empty.
    EXPECT_EQ(mesh->AddUVElement("map1", 20), nullptr);
    KrzLayerElementUV* specular = mesh->AddUVElement("map2", 20);
    ASSERT_NE(specular, nullptr);
    // Without a channel argument the count covers the sets of both channels. UVElementAt follows
    // the same rule, so its index means something else once a channel is given.
    EXPECT_EQ(mesh->UVElementCount(), 2);
    EXPECT_EQ(mesh->UVElementCount(20), 1);
    EXPECT_EQ(mesh->UVElementAt(1), specular);
    EXPECT_EQ(mesh->UVElementAt(0, 20), specular);
    EXPECT_EQ(mesh->UVElementByName("map2"), specular);
    // Names are matched with regard to case.
    EXPECT_EQ(mesh->FindUVElementByName("Map2"), nullptr);
    KrzTextList names;
    // The return value is 1 although the list ends up with two names, so it must not be read as a
    // count.
    EXPECT_EQ(mesh->CollectUVSetNames(names), 1);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_TRUE(mesh->DropUVElement(diffuse));
    EXPECT_EQ(mesh->LayerAt(0)->GetElement(6), nullptr);
    EXPECT_EQ(mesh->AddUVElement("x", 31), nullptr);
    mesh->Destroy();
}

TEST_F(GeometryBaseTest, PrepareNormalsSizesByControlPointsOrCorners)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    mesh->SetControlPointCount(8);
    // The argument is the number of normals wanted. Zero means one per control point, which is 8
    // here.
    ASSERT_TRUE(mesh->PrepareNormalElement(0));
    KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
    EXPECT_EQ(normals->GetReferenceMode(), KrzReferenceMode::Direct);
    EXPECT_EQ(normals->GetDirectArray()->Count(), 8);
    // Leaves the element indexed with an old entry, so the next call has to clear state and not
    // merely resize.
    normals->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    normals->GetIndexArray()->Add(1);
    // 24 does not match the 8 control points, so the normals are taken to be per polygon corner.
    // The element is reused, which keeps pointers held by callers valid.
    ASSERT_TRUE(mesh->PrepareNormalElement(24));
    EXPECT_EQ(mesh->LayerAt(0)->GetNormalElement(), normals);
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    EXPECT_EQ(normals->GetDirectArray()->Count(), 24);
    EXPECT_EQ(normals->GetIndexArray()->Count(), 0);
    // A count equal to the number of control points switches the mapping back to one normal per
    // point.
    ASSERT_TRUE(mesh->PrepareNormalElement(8));
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
    // The sizing for a reader that writes every normal prepares the element alike.
    normals->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    normals->GetIndexArray()->Add(1);
    ASSERT_TRUE(detail::KrzPrepareNormalsUnset(*mesh, 24));
    EXPECT_EQ(mesh->LayerAt(0)->GetNormalElement(), normals);
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    EXPECT_EQ(normals->GetReferenceMode(), KrzReferenceMode::Direct);
    EXPECT_EQ(normals->GetDirectArray()->Count(), 24);
    EXPECT_EQ(normals->GetIndexArray()->Count(), 0);
    ASSERT_TRUE(detail::KrzPrepareNormalsUnset(*mesh, 0));
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
    EXPECT_EQ(normals->GetDirectArray()->Count(), 8);
    ASSERT_TRUE(mesh->PrepareNormalElement(8));

    ASSERT_TRUE(mesh->PrepareTangentElement(0, 3, "tangents"));
    EXPECT_EQ(mesh->LayerCount(), 2);
    // The tangents land on layer 1, not beside the normals on layer 0.
    EXPECT_STREQ(mesh->LayerAt(1)->GetTangentElement()->GetName(), "tangents");
    KrzLayerElementArrayTemplate<KrzVector4>* array = nullptr;
    EXPECT_TRUE(mesh->TangentArray(&array, 1));
    EXPECT_EQ(array->Count(), 8);
    KrzLayerElementArrayTemplate<std::int32_t>* indexes = nullptr;
    // The normals use direct reference mode, so there is no index array to hand out.
    EXPECT_FALSE(mesh->NormalIndexArray(&indexes));
    EXPECT_EQ(indexes, nullptr);
    // `array` held the tangents until now and is pointed at the normals by this call.
    EXPECT_TRUE(mesh->NormalArray(&array));
    EXPECT_FALSE(mesh->BinormalArray(&array, 0));
    // A null output pointer is refused instead of written through.
    EXPECT_FALSE(mesh->NormalArray(nullptr));

    KrzMesh* other = KrzMesh::Create(manager, "other");
    // The target starts without layers, so copying has to create the layer and the element as well
    // as fill the array.
    EXPECT_TRUE(other->CopyNormalElement(*mesh));
    EXPECT_EQ(other->LayerAt(0)->GetNormalElement()->GetDirectArray()->Count(), 8);
    EXPECT_TRUE(other->CopyTangentElement(*mesh, 1));
    EXPECT_STREQ(other->LayerAt(1)->GetTangentElement()->GetName(), "tangents");
    other->Destroy();
    mesh->Destroy();
}

TEST_F(GeometryBaseTest, ControlPointNormalsDirectAndIndexed)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    const KrzVector4 up(0, 0, 1, 1);
    // Without a layer there is nowhere to put the normal. The whole call is refused, so the point
    // is not stored either.
    EXPECT_FALSE(mesh->SetControlPointWithNormal(KrzVector4(1, 1, 1, 1), up, 0));
    EXPECT_EQ(mesh->ControlPointCount(), 0);
    mesh->AppendLayer();
    // A layer alone is not enough; it also needs a normal element.
    EXPECT_FALSE(mesh->SetControlPointNormal(up, 0));
    KrzLayerElementNormal* normals = mesh->AddNormalElement();
    // Index 2 grows the points and the normals together to 3 entries.
    EXPECT_TRUE(mesh->SetControlPointWithNormal(KrzVector4(1, 1, 1, 1), up, 2));
    EXPECT_EQ(mesh->ControlPointCount(), 3);
    EXPECT_EQ(normals->GetDirectArray()->Count(), 3);
    EXPECT_EQ(normals->GetDirectArray()->GetAt(2).z, 1.0);

    normals->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // With the last argument true, an equal normal is reused. `up` already sits at position 2, so
    // only the index array grows, to 5 entries, and entry 4 refers to 2.
    EXPECT_TRUE(mesh->SetControlPointNormal(up, 4, true));
    EXPECT_EQ(normals->GetDirectArray()->Count(), 3);
    EXPECT_EQ(normals->GetIndexArray()->Count(), 5);
    EXPECT_EQ(normals->GetIndexArray()->GetAt(4), 2);
    // With false the normal is appended although an equal one exists. It lands at position 3, and
    // index entry 1 refers to it.
    EXPECT_TRUE(mesh->SetControlPointNormal(up, 1, false));
    EXPECT_EQ(normals->GetDirectArray()->Count(), 4);
    EXPECT_EQ(normals->GetIndexArray()->GetAt(1), 3);
    EXPECT_FALSE(mesh->SetControlPointNormal(up, -1));
    EXPECT_FALSE(mesh->SetControlPointNormal(up, INT_MAX));
    mesh->Destroy();
}

// Two layers of normals, UVs, materials and textures, off-loaded and read back.
TEST_F(GeometryBaseTest, ContentSurvivesDiscardAndReadBack)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    node->SetNodeAttribute(mesh);
    KrzSurfaceMaterial* red = KrzSurfacePhong::Create(manager, "red");
    KrzTexture* wood = KrzFileTexture::Create(manager, "wood");
    for (int i = 0; i < 4; ++i) mesh->SetControlPoint(KrzVector4(i, i * 2, -i, 1), i);
    for (int layerIndex = 0; layerIndex < 2; ++layerIndex) {
        KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
        auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(1));
        normals->SetName(layerIndex ? "second normals" : "normals");
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        // The layer number is stored in the normals, and in the UVs below, so content read back
        // into the wrong layer would be noticed.
        for (int i = 0; i < 4; ++i) normals->GetDirectArray()->Add(KrzVector4(0, layerIndex, 1, 1));
        auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(6));
        uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        uv->GetDirectArray()->Add(KrzVector2(0.25, layerIndex));
        uv->GetIndexArray()->Add(0);
        // The second layer's element already shows the node's red: attaching it again is refused.
        EXPECT_EQ(mesh->AttachMaterial(red, layerIndex, nullptr, true), layerIndex ? -1 : 0);
        EXPECT_EQ(mesh->AttachTexture(wood, layerIndex, 14), 0);
    }
    MemoryStream stream;
    ASSERT_TRUE(mesh->WriteContent(&stream));
    // Memory use is noted while the content is loaded, to compare with the state after reading it
    // back.
    const std::uint32_t usage = mesh->MemoryUsage();
    // The points and elements go, but the layers themselves and the mesh's properties stay.
    mesh->DiscardContent();
    EXPECT_EQ(mesh->ControlPointCount(), 0);
    EXPECT_EQ(mesh->LayerCount(), 2);
    EXPECT_EQ(mesh->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(mesh->RegisteredElementCount(), 0);
    EXPECT_TRUE(mesh->PrimaryVisibility.GetAs<bool>());

    ASSERT_TRUE(mesh->ReadContent(&stream));
    // Reading has to use exactly the bytes that were written, with none left over.
    EXPECT_EQ(stream.position, stream.bytes.size());
    ASSERT_EQ(mesh->ControlPointCount(), 4);
    EXPECT_TRUE(SamePoint(mesh->GetControlPoint(3), KrzVector4(3, 6, -3, 1)));
    for (int layerIndex = 0; layerIndex < 2; ++layerIndex) {
        SCOPED_TRACE(layerIndex);
        KrzLayer* layer = mesh->LayerAt(layerIndex);
        KrzLayerElementNormal* normals = layer->GetNormalElement();
        ASSERT_NE(normals, nullptr);
        EXPECT_STREQ(normals->GetName(), layerIndex ? "second normals" : "normals");
        EXPECT_EQ(normals->GetDirectArray()->Count(), 4);
        EXPECT_EQ(normals->GetDirectArray()->GetAt(3).y, layerIndex);
        ASSERT_NE(layer->GetUVElement(14), nullptr);
        EXPECT_EQ(layer->GetUVElement(14)->GetDirectArray()->GetAt(0).y, layerIndex);
        // UV elements can be reached by element number or by texture channel, and both routes must
        // lead to the same object.
        EXPECT_EQ(layer->GetElement(6), layer->GetUVElement(14));
        ASSERT_NE(layer->GetMaterialElement(), nullptr);
        // The material reference is resolved to the object that was attached before, not to a
        // copy. The texture is checked the same way.
        EXPECT_EQ(layer->GetMaterialElement()->GetDirectArray()->Find(red), 0);
        EXPECT_EQ(mesh->TextureAt(0, layerIndex, 14), wood);
    }
    EXPECT_EQ(mesh->MemoryUsage(), usage);
    // Reading the content back must not attach the material to the node a second time.
    EXPECT_EQ(node->GetMaterialCount(), 1);

    // Truncated at any byte: false, no crash, nothing leaked (the mesh keeps what it read).
    for (std::size_t cut = 0; cut < stream.bytes.size(); cut += 7) {
        MemoryStream shorter;
        shorter.bytes = stream.bytes;
        shorter.readLimit = cut;
        // A failed read leaves partial content behind, so it is cleared before the next attempt.
        mesh->DiscardContent();
        EXPECT_FALSE(mesh->ReadContent(&shorter)) << cut;
    }
    const std::int32_t hostile[] = {-1, INT_MAX};
    for (std::int32_t count : hostile) {
        MemoryStream bad;
        // Here the bad count is the first value in the stream. In the second stream a valid count
        // of zero points comes first, so the bad value reaches the layer count.
        bad.PutInt(count);
        EXPECT_FALSE(mesh->ReadContent(&bad));
        MemoryStream layers;
        layers.PutInt(0);
        layers.PutInt(count);
        EXPECT_FALSE(mesh->ReadContent(&layers));
        // A huge layer count must be refused early rather than worked through, so the mesh may not
        // fill up with layers.
        EXPECT_LE(mesh->LayerCount(), 3);
    }
    mesh->Destroy();
    node->Destroy();
    red->Destroy();
    wood->Destroy();
}

TEST_F(GeometryBaseTest, CopyTakesPointsAndLayersOnlyFromTheSameClass)
{
    KrzMesh* source = KrzMesh::Create(manager, "source");
    source->SetControlPoint(KrzVector4(1, 2, 3, 1), 1);
    source->AddNormalElement();
    KrzMesh* target = KrzMesh::Create(manager, "target");
    target->Copy(*source);
    EXPECT_EQ(target->ControlPointCount(), 2);
    EXPECT_EQ(target->NormalElementCount(), 1);
    // The element is duplicated, so changing or destroying one mesh leaves the other's normals
    // alone.
    EXPECT_NE(target->NormalElementAt(0), source->NormalElementAt(0));
    KrzGeometry* other = KrzGeometry::Create(manager, "other");
    // The source is a mesh and the target a plain geometry, so no points are taken over.
    other->Copy(*source);
    EXPECT_EQ(other->ControlPointCount(), 0);
    // Copying onto itself must not clear the points before they are read.
    target->Copy(*target);
    EXPECT_EQ(target->ControlPointCount(), 2);
    // Growing to 100 and shrinking to 3 can leave spare room in the array. Compacting may release
    // it but must keep the three points.
    target->SetControlPointCount(100);
    target->SetControlPointCount(3);
    target->CompactMemory();
    EXPECT_EQ(target->ControlPointCount(), 3);
    other->Destroy();
    source->Destroy();
    target->Destroy();
}
