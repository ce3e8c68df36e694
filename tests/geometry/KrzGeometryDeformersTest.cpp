// KrzGeometry: deformers by type, blend-shape targets, copy and clone of deformers, pivot, weighted
// maps and the shape renaming around a write.
#include "KrzGeometryTestSupport.h"

#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <string>
#include <vector>

namespace krztest {
namespace {

using namespace krzsdk;

// Compares x, y and z within 1e-9 and leaves w out, so PivotCopyAndBaking checks w separately. The
// three checks are non-fatal: a wrong x does not hide a wrong y or z.
void ExpectXYZ(const KrzVector4& actual, double x, double y, double z)
{
    // EXPECT_NEAR reports one component only. The trace adds the whole vector to any failure until
    // the function returns.
    SCOPED_TRACE(std::to_string(actual.x) + ", " + std::to_string(actual.y) + ", " + std::to_string(actual.z));
    EXPECT_NEAR(actual.x, x, 1e-9);
    EXPECT_NEAR(actual.y, y, 1e-9);
    EXPECT_NEAR(actual.z, z, 1e-9);
}

// Fixture for the deformer tests; `manager` is inherited from GeometryTest. ShapeNamesTest derives
// from it in turn and uses NewBlendShape for its shape names.
class GeometryDeformerTest : public GeometryTest {
protected:
    // A blend shape with one channel per entry of `shapesPerChannel`, each with that many shapes
    // named "<prefix><n>".
    KrzBlendShape* NewBlendShape(const char* name, std::initializer_list<int> shapesPerChannel,
                                 const char* prefix = "shape")
    {
        KrzBlendShape* blendShape = KrzBlendShape::Create(manager, name);
        // An entry of 0 still makes a channel, one without targets: {0, 2} gives an empty channel
        // 0 and two shapes in channel 1.
        for (int shapes : shapesPerChannel) {
            KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
            // A non-fatal check is needed here, because gtest's ASSERT macros return without a
            // value and this function has to return the blend shape.
            EXPECT_TRUE(blendShape->AttachChannel(channel));
            for (int s = 0; s < shapes; ++s) {
                // The counter runs on across channels and across calls, so names do not repeat
                // within a test: {1, 1, 1} with "target" gives target0, target1 and target2. A
                // second call would start at target3, which matters to tests that spell the names
                // out.
                const std::string shapeName = prefix + std::to_string(shapeCounter++);
                EXPECT_TRUE(channel->AttachTarget(KrzShape::Create(manager, shapeName.c_str()), 100.0));
            }
        }
        return blendShape;
    }
    // gtest builds a new fixture for each test, so the numbering starts at 0 every time.
    int shapeCounter = 0;
};

// Runs the same checks for both attach orders. As the counts show, type 0 stands for every
// deformer, 1 for skins, 2 for blend shapes and 3 for vertex caches.
TEST_F(GeometryDeformerTest, CountsAndTypedLookupWhateverTheConnectionOrder)
{
    for (bool skinFirst : {true, false}) {
        SCOPED_TRACE(skinFirst ? "skin first" : "blend shape first");
        KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
        KrzSkin* skin = KrzSkin::Create(manager, "skin");
        KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
        // The return value is the position among all deformers, whatever their type. The cast
        // gives both arms of the conditional a common type, which two unrelated pointer types
        // would not have.
        EXPECT_EQ(mesh->AttachDeformer(skinFirst ? static_cast<KrzDeformer*>(skin) : blendShape), 0);
        EXPECT_EQ(mesh->AttachDeformer(skinFirst ? static_cast<KrzDeformer*>(blendShape) : skin), 1);
        EXPECT_EQ(mesh->DeformerCount(), 2);
        EXPECT_EQ(mesh->DeformerCount(0), 2);
        EXPECT_EQ(mesh->DeformerCount(1), 1);
        EXPECT_EQ(mesh->DeformerCount(2), 1);
        EXPECT_EQ(mesh->DeformerCount(3), 0);
        // With a type given, the index counts within that type: the blend shape is number 0 of
        // type 2 even in the pass where it sits at overall position 1. A lookup by overall
        // position would fail in one of the two passes.
        EXPECT_EQ(mesh->DeformerAt(0, 2), blendShape);
        EXPECT_EQ(mesh->DeformerAt(0, 1), skin);
        // The cache is the first of its type but the third deformer, so 2 comes back and not 0.
        EXPECT_EQ(mesh->AttachDeformer(KrzVertexCacheDeformer::Create(manager, "cache")), 2);
        EXPECT_EQ(mesh->DeformerCount(3), 1);
        // Refusals give -1, which is no valid position. A duplicate is refused too and does not
        // return the position it already has.
        EXPECT_EQ(mesh->AttachDeformer(nullptr), -1);
        EXPECT_EQ(mesh->AttachDeformer(skin), -1);  // already attached
    }
}

// Covers both kinds of failed lookup and removal by position. One status object is reused, so each
// call has to overwrite what the call before it left there.
TEST_F(GeometryDeformerTest, LookupErrorsReportTheirStatus)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    mesh->AttachDeformer(skin);
    KrzStatus status;
    // The mesh has one skin, so index 1 of type 1 is one past the end. A miss in a typed lookup
    // gives UnknownError with a message.
    EXPECT_EQ(mesh->DeformerAt(1, 1, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Cannot retrieve deformer");
    EXPECT_EQ(mesh->DeformerAt(0, 2, &status), nullptr);
    EXPECT_STREQ(status.Message(), "Cannot retrieve deformer");
    // The same index without a type gives IndexOutOfRange, so code that looks at the status has to
    // expect a different code for each kind of lookup.
    EXPECT_EQ(mesh->DeformerAt(1, 0, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    // The status still holds the last failure here; Success shows that a good lookup resets it.
    EXPECT_EQ(mesh->DeformerAt(0, 1, &status), skin);
    EXPECT_EQ(status.code, KrzStatusCode::Success);

    EXPECT_EQ(mesh->RemoveDeformer(-1, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    // Removal hands the deformer back to the caller, which is how the skin can still be used
    // below.
    EXPECT_EQ(mesh->RemoveDeformer(0, &status), skin);
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(mesh->DeformerCount(), 0);
    EXPECT_EQ(skin->GetClusterCount(), 0);  // still alive: removal destroys nothing
}

// The skin comes first on purpose: blend shape 0 is then overall deformer 1, and an index that
// counted every deformer would land on the wrong object.
TEST_F(GeometryDeformerTest, BlendShapeIndexCountsBlendShapesOnly)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    mesh->AttachDeformer(KrzSkin::Create(manager, "skin"));
    // The two differ in layout so that mixed-up indices show: one channel with one shape here,
    // then an empty channel and one with two shapes. The total is 1 + 0 + 2 = 3.
    KrzBlendShape* first = NewBlendShape("first", {1});
    KrzBlendShape* second = NewBlendShape("second", {0, 2});
    mesh->AttachDeformer(first);
    mesh->AttachDeformer(second);
    EXPECT_EQ(mesh->TotalTargetShapeCount(), 3);

    KrzShape* added = KrzShape::Create(manager, "added");
    KrzStatus status;
    // The new shape goes behind the one already in channel 0, so both the target and its full
    // weight are found at index 1. The weight 50 tells it from the 100 that NewBlendShape gives.
    EXPECT_TRUE(mesh->AddShape(0, 0, added, 50.0, &status));
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(mesh->ShapeCount(0, 0), 2);
    EXPECT_EQ(mesh->ShapeAt(0, 0, 1), added);
    EXPECT_EQ(first->ChannelAt(0)->TargetFullWeightAt(1), 50.0);
    EXPECT_EQ(mesh->ShapeCount(1, 1), 2);
    EXPECT_EQ(mesh->TotalTargetShapeCount(), 4);

    // There are two blend shapes, with one and two channels. {2, 0} is past the last blend shape,
    // {0, 1} asks the first one for a channel only the second has, and {1, 2} is past the second
    // one's channels. The other two are negative.
    struct Case {
        int blendShape, channel;
    } outOfRange[] = {{2, 0}, {-1, 0}, {0, 1}, {1, 2}, {0, -1}};
    for (const Case& c : outOfRange) {
        SCOPED_TRACE(std::to_string(c.blendShape) + "/" + std::to_string(c.channel));
        // Without this, the IndexOutOfRange of the previous case would satisfy the next check even
        // if AddShape never touched the status.
        status.Clear();
        EXPECT_FALSE(mesh->AddShape(c.blendShape, c.channel, added, 100.0, &status));
        EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
        // The answer for a bad path is -1, which cannot be mistaken for a channel without shapes.
        EXPECT_EQ(mesh->ShapeCount(c.blendShape, c.channel, &status), -1);
        EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
        EXPECT_EQ(mesh->ShapeAt(c.blendShape, c.channel, 0, &status), nullptr);
        EXPECT_EQ(mesh->GetShapeDeformPercent(c.blendShape, c.channel), 0.0);
        mesh->SetShapeDeformPercent(c.blendShape, c.channel, 10.0);  // nothing to write to
    }
    // Here the blend shape and channel are valid and only the shape index is one too far, since
    // that channel holds shapes 0 and 1.
    EXPECT_EQ(mesh->ShapeAt(1, 1, 2, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    // A null shape on a valid path has a code of its own, apart from the one for bad indices.
    EXPECT_FALSE(mesh->AddShape(0, 0, nullptr, 100.0, &status));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);

    // The value is read back through the mesh and also from the channel's property. A setter and
    // getter that shared the same wrong index would pass the first check but not the second.
    mesh->SetShapeDeformPercent(1, 1, 35.0);
    EXPECT_EQ(mesh->GetShapeDeformPercent(1, 1), 35.0);
    EXPECT_EQ(second->ChannelAt(1)->DeformPercent.GetDouble(), 35.0);
    EXPECT_EQ(mesh->GetShapeDeformPercent(nullptr), 0.0);

    // Only the blend shapes go: three deformers become one, the skin.
    mesh->DetachBlendShapes();
    EXPECT_EQ(mesh->DeformerCount(), 1);
    EXPECT_EQ(mesh->TotalTargetShapeCount(), 0);
    EXPECT_EQ(first->ChannelCount(), 1);  // detached, not destroyed
}

TEST_F(GeometryDeformerTest, CopyReplacesTheTargetsDeformersByClones)
{
    KrzMesh* source = KrzMesh::Create(manager, "source");
    KrzSkin* skin = KrzSkin::Create(manager, "sourceSkin");
    // The count makes room for index 1 before it is written. The 7 is a marker that shows the
    // skin's data was copied and not just its name.
    skin->SetBlendCount(2);
    skin->BlendIndices()[1] = 7;
    source->AttachDeformer(skin);
    source->AttachDeformer(KrzBlendShape::Create(manager, "sourceBlend"));
    KrzMesh* target = KrzMesh::Create(manager, "target");
    // The target starts with one deformer more than the source, so an old one left behind would
    // show in the count.
    for (const char* name : {"old0", "old1", "old2"}) target->AttachDeformer(KrzSkin::Create(manager, name));
    const int objectsBefore = manager->GetObjectCount();

    target->Copy(*source);
    ASSERT_EQ(target->DeformerCount(), 2);
    // The count was taken with the three old skins alive. Copy destroys them and makes two clones,
    // one object fewer in all; merely detaching them would give two more.
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore - 3 + 2);
    KrzDeformer* copiedSkin = target->DeformerAt(0, 1);
    ASSERT_NE(copiedSkin, nullptr);
    EXPECT_NE(copiedSkin, skin);
    EXPECT_STREQ(copiedSkin->GetName(), "sourceSkin");
    EXPECT_EQ(static_cast<KrzSkin*>(copiedSkin)->BlendIndices()[1], 7);
    EXPECT_NE(target->DeformerAt(0, 2), nullptr);
    EXPECT_EQ(source->DeformerCount(), 2);
}

TEST_F(GeometryDeformerTest, CloneMakesOneDeformerCloneEachAndRecordsThem)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    mesh->AttachDeformer(skin);
    mesh->AttachDeformer(blendShape);
    KrzMatrix pivot;
    pivot.SetTranslation(KrzVector4(1.0, 2.0, 3.0, 0.0));
    mesh->SetPivot(pivot);

    // The set pairs each original with its clone, and KrzCopySetFind looks an entry up by the
    // original.
    KrzCopySet set;
    KrzObject* clone = mesh->Clone(0, nullptr, &set);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->IsA(KrzMesh::ClassId));
    auto* copy = static_cast<KrzMesh*>(clone);
    // A finished clone must not still carry the flag for cloning in progress.
    EXPECT_FALSE(copy->TestFlags(KrzObject::FlagCloning));
    ASSERT_EQ(copy->DeformerCount(), 2);
    for (KrzDeformer* original : {static_cast<KrzDeformer*>(skin), static_cast<KrzDeformer*>(blendShape)}) {
        const KrzCopyEntry* entry = KrzCopySetFind(set, original);
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->clone, original);
        // The recorded clone has to be the very object attached to the copy. Together with the
        // count of 2, this rules out a second clone of the same deformer.
        EXPECT_TRUE(copy->GetRootProperty().IsConnectedSourceObject(entry->clone));
    }
    KrzMatrix copied;
    EXPECT_TRUE(copy->CopyPivot(copied) == pivot);
    EXPECT_EQ(mesh->DeformerCount(), 2);
}

TEST_F(GeometryDeformerTest, PivotCopyAndBaking)
{
    KrzGeometry* plain = KrzGeometry::Create(manager, "plain");
    // The matrix starts with a translation, so an identity result cannot be left over from its
    // initial value.
    KrzMatrix out;
    out.SetTranslation(KrzVector4(5.0, 0.0, 0.0, 0.0));
    EXPECT_TRUE(plain->CopyPivot(out).IsIdentity());
    KrzGeometry* identity = KrzGeometry::Create(manager, "identity");
    // An identity pivot copied from another geometry counts as no pivot, so HasPivot stays false.
    identity->SetPivot(KrzMatrix());
    plain->CopyPivotFrom(*identity);
    EXPECT_FALSE(plain->HasPivot());
    plain->ApplyPivot();  // nothing to bake

    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    mesh->SetControlPoint(KrzVector4(1.0, 0.0, 0.0, 1.0), 0);
    mesh->SetControlPoint(KrzVector4(0.0, 1.0, 0.0, 1.0), 1);
    ASSERT_TRUE(mesh->PrepareNormalElement(0));
    KrzLayerElementArrayTemplate<KrzVector4>* normals = nullptr;
    ASSERT_TRUE(mesh->NormalArray(&normals));
    // The w of 1 is deliberate: handled as a point, this normal would pick up the translation and
    // come out as (10, 1, 0).
    normals->SetAt(0, KrzVector4(1.0, 0.0, 0.0, 1.0));
    KrzBlendShape* blendShape = NewBlendShape("blend", {2});
    mesh->AttachDeformer(blendShape);
    KrzShape* matching = blendShape->ChannelAt(0)->TargetAt(0);
    matching->SetControlPoint(KrzVector4(2.0, 0.0, 0.0, 1.0), 0);
    matching->SetControlPoint(KrzVector4(0.0, 2.0, 0.0, 1.0), 1);
    KrzShape* partial = blendShape->ChannelAt(0)->TargetAt(1);
    partial->SetControlPoint(KrzVector4(3.0, 0.0, 0.0, 1.0), 0);

    KrzMatrix pivot;  // 90 degrees about z, then 10 along x
    pivot.SetRotation(KrzVector4(0.0, 0.0, 90.0, 0.0));
    pivot.SetTranslation(KrzVector4(10.0, 0.0, 0.0, 0.0));
    mesh->SetPivot(pivot);
    mesh->ApplyPivot();
    // (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0); (0, 1, 0) turns to (-1, 0, 0) and
    // moves to (9, 0, 0). Moving before turning would put the first point at (0, 11, 0).
    ExpectXYZ(mesh->GetControlPoint(0), 10.0, 1.0, 0.0);
    ExpectXYZ(mesh->GetControlPoint(1), 9.0, 0.0, 0.0);
    EXPECT_EQ(mesh->GetControlPoint(0).w, 1.0);
    ExpectXYZ(matching->GetControlPoint(0), 10.0, 2.0, 0.0);
    ExpectXYZ(partial->GetControlPoint(0), 3.0, 0.0, 0.0);  // other size: left alone
    ExpectXYZ(normals->GetAt(0), 0.0, 1.0, 0.0);            // turned, not moved
    KrzMatrix kept;
    // Baking leaves the pivot stored, so the presence of a pivot does not tell whether it was
    // already applied.
    EXPECT_TRUE(mesh->CopyPivot(kept) == pivot);
}

TEST_F(GeometryDeformerTest, WeightedMapsBySide)
{
    KrzGeometry* geometry = KrzGeometry::Create(manager, "geometry");
    KrzGeometryWeightedMap* incoming = KrzGeometryWeightedMap::Create(manager, "in");
    KrzGeometryWeightedMap* outgoingA = KrzGeometryWeightedMap::Create(manager, "outA");
    KrzGeometryWeightedMap* outgoingB = KrzGeometryWeightedMap::Create(manager, "outB");
    EXPECT_EQ(geometry->SourceGeometryWeightedMap(), nullptr);
    // The direction of the connection decides the side: a map that is a source of the geometry
    // comes in, and a map that has the geometry as its source goes out.
    geometry->GetRootProperty().ConnectSourceObject(incoming);
    outgoingA->GetRootProperty().ConnectSourceObject(geometry);
    outgoingB->GetRootProperty().ConnectSourceObject(geometry);
    EXPECT_EQ(geometry->SourceGeometryWeightedMap(), incoming);
    EXPECT_EQ(geometry->DestinationGeometryWeightedMapCount(), 2);
    EXPECT_EQ(geometry->DestinationGeometryWeightedMapAt(1), outgoingB);
    EXPECT_EQ(geometry->DestinationGeometryWeightedMapAt(2), nullptr);
    EXPECT_EQ(outgoingA->SourceGeometry(), geometry);
    EXPECT_EQ(incoming->DestinationGeometry(), geometry);
}

TEST_F(GeometryDeformerTest, ShapePropertyAndShapeNameRules)
{
    // Trailing blanks and tabs are dropped first and the suffix is added only if it is missing.
    // That is why "Smile (Shape)  " does not get a second one.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"Smile", "Smile (Shape)"}, {"Smile  \t", "Smile (Shape)"}, {"Smile (Shape)", "Smile (Shape)"},
                 {"Smile (Shape)  ", "Smile (Shape)"}, {"", " (Shape)"}};
    for (const Case& c : cases) EXPECT_STREQ(KrzGeometry::ShapePropertyName(c.name).Text(), c.expected) << c.name;
    // The index counts from 0 and the number in the name from 1, padded to two digits. A negative
    // index gives an empty name.
    EXPECT_STREQ(KrzGeometry::NumberedShapeName(0).Text(), "Shape 01");
    EXPECT_STREQ(KrzGeometry::NumberedShapeName(11).Text(), "Shape 12");
    EXPECT_STREQ(KrzGeometry::NumberedShapePropertyName(2).Text(), "Shape 03 (Shape)");
    EXPECT_STREQ(KrzGeometry::NumberedShapePropertyName(-1).Text(), "");

    KrzGeometry* geometry = KrzGeometry::Create(manager, "geometry");
    KrzProperty property = geometry->AddShapeProperty("Smile");
    ASSERT_TRUE(property.IsValid());
    EXPECT_TRUE(property.GetFlag(0x2));
    EXPECT_EQ(property.GetType(), KrzTypeCode::Number);
    property.SetDouble(4.0);
    // Asking again for the same name returns the existing property. The 4.0 written before shows
    // that it is not reset.
    EXPECT_EQ(geometry->AddShapeProperty("Smile"), property);
    EXPECT_EQ(property.GetDouble(), 4.0);
    // An empty name is refused here, although ShapePropertyName accepts one and returns the bare
    // suffix.
    EXPECT_FALSE(geometry->AddShapeProperty("").IsValid());
}

TEST_F(GeometryDeformerTest, ShapeNormalElementsGetTemporaries)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzBlendShape* blendShape = NewBlendShape("blend", {2});
    mesh->AttachDeformer(blendShape);
    for (int s = 0; s < 2; ++s) {
        KrzShape* shape = blendShape->ChannelAt(0)->TargetAt(s);
        KrzLayerElementNormal* normals = shape->AddNormalElement();
        ASSERT_NE(normals, nullptr);
        // Only target 0 is mapped by polygon vertex, the mode that gets collected; target 1 is
        // there to be skipped.
        normals->SetMappingMode(s == 0 ? KrzMappingMode::ByPolygonVertex : KrzMappingMode::ByControlPoint);
    }
    KrzArray<KrzLayerElementNormal*> sources;
    KrzArray<KrzLayerElementNormal*> temporaries;
    mesh->CollectShapeNormalElements(sources, temporaries, 6);
    ASSERT_EQ(sources.GetCount(), 1);
    EXPECT_EQ(sources[0], blendShape->ChannelAt(0)->TargetAt(0)->NormalElementAt(0));
    // The array has at least six slots although only one source was found, so its count is not the
    // number of temporaries. Slot 0 matches source 0 and slot 1 is null.
    ASSERT_GE(temporaries.GetCount(), 6);
    ASSERT_NE(temporaries[0], nullptr);
    EXPECT_STREQ(temporaries[0]->GetName(), "temp");
    EXPECT_EQ(temporaries[0]->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    EXPECT_EQ(temporaries[0]->GetDirectArray()->Count(), 6);
    EXPECT_EQ(temporaries[1], nullptr);

    KrzArray<KrzLayerElementNormal*> none;
    KrzArray<KrzLayerElementNormal*> untouched;
    KrzMesh::Create(manager, "bare")->CollectShapeNormalElements(none, untouched, 6);
    EXPECT_EQ(untouched.GetCount(), 0);
}

// A scene with one node holding `geometry`, a stack "Take" with a base layer, and the channels of
// `blendShape` animated in it.
class ShapeNamesTest : public GeometryDeformerTest {
protected:
    // The first call also builds the scene and the node. Later calls only add a stack with its
    // layer and animate the same channels there, so `geometry` matters in the first call alone. A
    // failed assertion leaves only Build, before the layer is stored, and the test goes on.
    void Build(KrzGeometry* geometry, KrzBlendShape* blendShape, const char* stackName = "Take")
    {
        if (!scene) {
            scene = KrzScene::Create(manager, "scene");
            KrzNode* node = KrzNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(geometry);
            geometry->AttachDeformer(blendShape);
        }
        KrzAnimStack* stack = KrzAnimStack::Create(scene, stackName);
        KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
        for (int c = 0; c < blendShape->ChannelCount(); ++c) {
            // The `true` creates what is missing, including the curve node that CurveNodeOf looks
            // up and the tests expect to be renamed.
            KrzAnimCurve* curve = blendShape->ChannelAt(c)->DeformPercent.GetCurve(layer, true);
            ASSERT_NE(curve, nullptr);
            curve->GetCore()->KeyAppend(KrzTimeValue(0), 1.0f);
        }
        layers.push_back(layer);
    }
    // `layer` counts the calls of Build: 0 is the layer of the first stack, 1 that of the second.
    KrzAnimCurveNode* CurveNodeOf(KrzBlendShapeChannel* channel, size_t layer = 0)
    {
        return KrzFindCurveNodeInLayer(channel->DeformPercent, layers[layer]);
    }
    KrzScene* scene = nullptr;
    std::vector<KrzAnimLayer*> layers;
};

// Between prepare and restore a surface's shapes carry numbered names, while their own names sit
// on the curve nodes and in the saved maps. For channel 1 that is "Shape 02" on the shape and
// "target1" in the other two.
TEST_F(ShapeNamesTest, SurfaceShapesAreNumberedForTheWriteOnly)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    KrzBlendShape* blendShape = NewBlendShape("blend", {1, 1, 1}, "target");
    Build(surface, blendShape);

    surface->PrepareShapeNames("Take");
    ASSERT_EQ(surface->ShapeNameMapCount(), 3);
    for (int i = 0; i < 3; ++i) {
        KrzBlendShapeChannel* channel = blendShape->ChannelAt(i);
        const std::string own = "target" + std::to_string(i);
        EXPECT_STREQ(channel->TargetAt(0)->GetName(), KrzGeometry::NumberedShapeName(i).Text());
        EXPECT_STREQ(CurveNodeOf(channel)->GetName(), own.c_str());
        EXPECT_STREQ(surface->SavedShapeName(i)->Text(), own.c_str());
    }
    // The names are restored before the maps are cleared, because the maps are the record of what
    // the shapes were called.
    surface->RestoreShapeNames("Take");
    surface->ClearShapeNameMaps();
    EXPECT_EQ(surface->ShapeNameMapCount(), 0);
    for (int i = 0; i < 3; ++i) {
        KrzBlendShapeChannel* channel = blendShape->ChannelAt(i);
        EXPECT_STREQ(channel->TargetAt(0)->GetName(), ("target" + std::to_string(i)).c_str());
        // Restoring does not give the curve nodes the shapes' own names. They end up with the
        // numbered property name, "Shape 02 (Shape)" for channel 1.
        EXPECT_STREQ(CurveNodeOf(channel)->GetName(), KrzGeometry::NumberedShapePropertyName(i).Text());
    }
}

TEST_F(ShapeNamesTest, MeshShapesKeepTheirNamesAndTheirCurveNodesGainTheSuffix)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzBlendShape* blendShape = NewBlendShape("blend", {1, 1}, "smile");
    Build(mesh, blendShape);
    mesh->PrepareShapeNames("Take");
    EXPECT_STREQ(blendShape->ChannelAt(1)->TargetAt(0)->GetName(), "smile1");
    // The curve node carries the plain shape name until the restore, which adds the suffix:
    // "smile1" becomes "smile1 (Shape)".
    EXPECT_STREQ(CurveNodeOf(blendShape->ChannelAt(1))->GetName(), "smile1");
    mesh->RestoreShapeNames("Take");
    EXPECT_STREQ(blendShape->ChannelAt(1)->TargetAt(0)->GetName(), "smile1");
    EXPECT_STREQ(CurveNodeOf(blendShape->ChannelAt(0))->GetName(), "smile0 (Shape)");
    EXPECT_STREQ(CurveNodeOf(blendShape->ChannelAt(1))->GetName(), "smile1 (Shape)");
}

TEST_F(ShapeNamesTest, OwnNamesSurviveTwoStacks)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    KrzBlendShape* blendShape = NewBlendShape("blend", {2}, "own");
    Build(surface, blendShape, "First");
    Build(surface, blendShape, "Second");
    KrzBlendShapeChannel* channel = blendShape->ChannelAt(0);

    // Both stacks are prepared before either is restored. In the second round the shapes are
    // already called "Shape 01" and "Shape 02", and saving those would lose the own names for
    // good.
    for (const char* stack : {"First", "Second"}) surface->PrepareShapeNames(stack);
    EXPECT_STREQ(surface->SavedShapeName(0)->Text(), "own0");
    EXPECT_STREQ(surface->SavedShapeName(1)->Text(), "own1");
    EXPECT_STREQ(channel->TargetAt(1)->GetName(), "Shape 02");
    // Two shapes share this channel and its single curve node, which ends up with the name of the
    // last one.
    EXPECT_STREQ(CurveNodeOf(channel, 1)->GetName(), "own1");
    for (const char* stack : {"First", "Second"}) surface->RestoreShapeNames(stack);
    surface->ClearShapeNameMaps();
    EXPECT_STREQ(channel->TargetAt(0)->GetName(), "own0");
    EXPECT_STREQ(channel->TargetAt(1)->GetName(), "own1");

    // Nothing happens without a stack name or for a stack the scene does not have.
    surface->PrepareShapeNames("");
    EXPECT_EQ(surface->ShapeNameMapCount(), 0);
    surface->PrepareShapeNames("Missing");
    // The shapes are numbered even though the scene has no such stack, so the matching restore is
    // still needed afterwards.
    EXPECT_STREQ(channel->TargetAt(0)->GetName(), "Shape 01");
    surface->RestoreShapeNames("Missing");
    EXPECT_STREQ(channel->TargetAt(0)->GetName(), "own0");
}

// The geometry hangs on no node and so belongs to no scene to search for the stack. Build is not
// used here because it would add the node.
TEST_F(ShapeNamesTest, NothingHappensForAGeometryWithoutNode)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "loose");
    KrzBlendShape* blendShape = NewBlendShape("blend", {1}, "loose");
    surface->AttachDeformer(blendShape);
    surface->PrepareShapeNames("Take");
    EXPECT_EQ(surface->ShapeNameMapCount(), 0);
    EXPECT_STREQ(blendShape->ChannelAt(0)->TargetAt(0)->GetName(), "loose0");
}

TEST_F(ShapeNamesTest, LegacyShapeCurvesMoveToTheShapeProperty)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    KrzBlendShape* blendShape = NewBlendShape("blend", {1}, "Smile");
    Build(surface, blendShape);
    KrzAnimLayer* layer = layers[0];
    // Two properties stand for the one shape "Smile0": the plain name, which is to receive the
    // curves, and the one with the suffix, which gives them up.
    const KrzProperty shapeProperty = surface->AddShapeProperty("Smile0");
    const KrzProperty legacy = surface->AddShapeProperty("Smile0 (Shape)");
    // The receiving property gets a curve of its own first, so the test can tell adding the legacy
    // curve from replacing what is there.
    ASSERT_NE(shapeProperty.GetCurve(layer, true), nullptr);
    KrzAnimCurve* legacyCurve = legacy.GetCurve(layer, "Smile0 (Shape)", nullptr, true);
    ASSERT_NE(legacyCurve, nullptr);
    // Channel names differ between the two nodes; only the channel count has to agree.
    surface->ConvertShapeCurves(nullptr);
    EXPECT_NE(KrzFindCurveNodeInLayer(legacy, layer), nullptr);

    surface->ConvertShapeCurves(layer);
    EXPECT_EQ(KrzFindCurveNodeInLayer(legacy, layer), nullptr);
    KrzAnimCurveNode* target = KrzFindCurveNodeInLayer(shapeProperty, layer);
    ASSERT_NE(target, nullptr);
    // The property's own curve stays at 0 and the legacy one follows at 1. It is the same object,
    // moved and not copied.
    EXPECT_EQ(target->GetCurveCount(0), 2);
    EXPECT_EQ(target->GetCurve(0, 1), legacyCurve);
}

TEST_F(ShapeNamesTest, ChannelCurveOfDeformPercent)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzBlendShape* blendShape = NewBlendShape("blend", {1});
    Build(mesh, blendShape);
    KrzStatus status;
    // A missing layer fails even when creation is asked for. It reports UnknownError, while a bad
    // channel index reports IndexOutOfRange.
    EXPECT_EQ(mesh->ShapeChannelCurve(0, 0, nullptr, true, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_EQ(mesh->ShapeChannelCurve(0, 1, layers[0], true, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    // Creation is off, so the curve that comes back must be the one Build made.
    KrzAnimCurve* curve = mesh->ShapeChannelCurve(0, 0, layers[0], false, &status);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(curve, blendShape->ChannelAt(0)->DeformPercent.GetCurve(layers[0]));
}

} // namespace
} // namespace krztest
