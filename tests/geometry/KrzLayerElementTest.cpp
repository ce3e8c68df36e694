/*
 * Checks how the elements of a mesh layer are created, stored, copied, remapped and streamed. An
 * element pairs a direct array of values with an index array, and its mapping and reference modes
 * say how the two are read. A layer creates elements by kind number plus a UV flag, and the mesh
 * that owns them keeps a register of them. The tests build their objects from the fixture's
 * manager, drive them through the public calls and destroy them at the end. Material elements go
 * one step further, since their array reflects the materials of the node that carries the mesh.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include "KrzGeometryTestSupport.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace krzsdk;
using krztest::GeometryTest;
using krztest::MemoryStream;

namespace {

using KindElementTest = GeometryTest;

// One expected outcome of creating an element. The kind and the uv flag together form the key, so
// a kind may occur twice. The type_info reference stays valid because typeid yields objects that
// live until the program ends.
struct KindRow {
    int kind;
    bool uv;
    const std::type_info& type;
    const char* dataType;
    KrzTypeCode directCode;
    const char* record;
};

// Copies the indexes into a vector so that one EXPECT_EQ compares length, order and values
// together. An empty array gives an empty vector.
std::vector<int> Ints(const KrzLayerElementArrayInt* array)
{
    std::vector<int> values;
    for (int i = 0; i < array->Count(); ++i) values.push_back(array->GetAt(i));
    return values;
}

} // namespace

// Each row is checked twice: first the state of a newly created element, then a write and read
// into another new element of the same kind.
TEST_F(KindElementTest, EveryKindIsCreatedWithItsClassTypeAndRecordAndSurvivesTheStream)
{
    // Kinds 14 and 16 appear with both flags, because the flag alone decides between a texture and
    // a UV element. Kinds 9 and 10 share class and data type and differ just in the record name,
    // so the class cannot stand in for the kind.
    const KindRow rows[] = {
        {1, false, typeid(KrzLayerElementNormal), "LayerElementNormal", KrzTypeCode::Vector4, "LayerElementNormal"},
        {2, false, typeid(KrzLayerElementBinormal), "LayerElementBinormal", KrzTypeCode::Vector4, "LayerElementBinormal"},
        {3, false, typeid(KrzLayerElementTangent), "LayerElementTangent", KrzTypeCode::Vector4, "LayerElementTangent"},
        {4, false, typeid(KrzLayerElementMaterial), "LayerElementMaterial", KrzTypeCode::Reference, "LayerElementMaterial"},
        {5, false, typeid(KrzLayerElementPolygonGroup), "LayerElementPolygonGroup", KrzTypeCode::Integer,
         "LayerElementPolygonGroup"},
        {6, true, typeid(KrzLayerElementUV), "LayerElementUV", KrzTypeCode::Vector2, "LayerElementUV"},
        {7, false, typeid(KrzLayerElementVertexColor), "LayerElementVertexColor", KrzTypeCode::Vector4, "LayerElementColor"},
        {8, false, typeid(KrzLayerElementSmoothing), "LayerElementSmoothing", KrzTypeCode::Integer, "LayerElementSmoothing"},
        {9, false, typeid(KrzLayerElementCrease), "LayerElementCrease", KrzTypeCode::Number, "LayerElementVertexCrease"},
        {10, false, typeid(KrzLayerElementCrease), "LayerElementCrease", KrzTypeCode::Number, "LayerElementEdgeCrease"},
        {11, false, typeid(KrzLayerElementHole), "LayerElementHole", KrzTypeCode::Bool, "LayerElementHole"},
        {13, false, typeid(KrzLayerElementVisibility), "LayerElementVisibility", KrzTypeCode::Bool, "LayerElementVisibility"},
        {14, false, typeid(KrzLayerElementTexture), "LayerElementTexture", KrzTypeCode::Reference, "LayerElementTexture"},
        {14, true, typeid(KrzLayerElementUV), "LayerElementUV", KrzTypeCode::Vector2, "LayerElementUV"},
        {16, false, typeid(KrzLayerElementTexture), "LayerElementTexture", KrzTypeCode::Reference,
         "LayerElementEmissive_Textures"},
        {16, true, typeid(KrzLayerElementUV), "LayerElementUV", KrzTypeCode::Vector2, "LayerElementEmissiveUV"},
        {23, true, typeid(KrzLayerElementUV), "LayerElementUV", KrzTypeCode::Vector2, "LayerElementNormalMapUV"},
        {30, false, typeid(KrzLayerElementTexture), "LayerElementTexture", KrzTypeCode::Reference,
         "LayerElementVectorDisplacementTextures"},
    };
    KrzMesh* mesh = KrzMesh::Create(manager, "source");
    KrzMesh* copy = KrzMesh::Create(manager, "target");
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.kind);
        // A new layer per row keeps the lookups independent. Kind 6 and the UV element of kind 14
        // share a place, so rows in one layer could find each other's elements.
        KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
        KrzLayerElement* element = layer->CreateElement(row.kind, row.uv);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(typeid(*element), row.type);
        EXPECT_STREQ(element->GetDataType().GetName(), row.dataType);
        EXPECT_EQ(element->GetDirectArrayBase()->GetTypeCode(), row.directCode);
        EXPECT_EQ(element->GetIndexArray()->GetTypeCode(), KrzTypeCode::Integer);
        EXPECT_STREQ(KrzLayerElementRecordName(row.kind, row.uv), row.record);
        EXPECT_EQ(layer->GetElement(row.kind, row.uv), element);
        EXPECT_EQ(element->GetOwner(), mesh);
        EXPECT_TRUE(mesh->IsElementRegistered(element));
        EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::None);
        // Texture kinds start as IndexToDirect and the rest as Direct. Kind 16 without the flag
        // gives IndexToDirect, while kind 16 with it is a UV element and gives Direct.
        EXPECT_EQ(element->GetReferenceMode(),
                  row.kind >= 14 && !row.uv ? KrzReferenceMode::IndexToDirect : KrzReferenceMode::Direct);

        // Some content in both arrays, then the element stream into a fresh element of the kind.
        KrzLayerElementArray* direct = element->GetDirectArrayBase();
        direct->SetCount(3);
        unsigned char* values = static_cast<unsigned char*>(direct->GetLocked(KrzLayerElementArray::ReadWriteAccess));
        ASSERT_NE(values, nullptr);
        // Fills the raw bytes with 1, 0, 1, 0 and so on, whatever the value type. One-byte bools
        // become true, false, true, which are valid values. For reference arrays the bytes are not
        // real object addresses, so these entries may be compared but not followed.
        for (int i = 0; i < 3 * direct->GetElementSize(); ++i) values[i] = static_cast<unsigned char>(i % 2 ? 0 : 1);
        void* buffer = values;
        direct->Release(buffer);
        element->GetIndexArray()->Add(2);
        // These settings differ from what a new element has, apart from the reference mode of
        // texture kinds, so the checks after the read show that the stream restored them.
        element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        element->SetName("set one");
        MemoryStream stream;
        ASSERT_TRUE(element->WriteTo(&stream));
        KrzLayer* target = copy->LayerAt(copy->AppendLayer());
        KrzLayerElement* fresh = target->CreateElement(row.kind, row.uv);
        ASSERT_NE(fresh, nullptr);
        ASSERT_TRUE(fresh->ReadFrom(&stream));
        // The read must consume exactly what the write produced. A surplus or shortfall would
        // shift whatever follows the element in a longer stream.
        EXPECT_EQ(stream.position, stream.bytes.size());
        EXPECT_STREQ(fresh->GetName(), "set one");
        EXPECT_EQ(fresh->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
        EXPECT_EQ(fresh->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
        EXPECT_TRUE(fresh->GetDirectArrayBase()->Equals(*direct));
        EXPECT_EQ(Ints(fresh->GetIndexArray()), (std::vector<int>{2}));
    }
    // 0 and 31 lie just outside the kinds used above, and 12 is a gap between 11 and 13. Creation
    // gives null for them with either flag.
    for (int kind : {0, 31, -1, 12}) {
        KrzLayer* layer = mesh->LayerAt(0);
        EXPECT_EQ(layer->CreateElement(kind, false), nullptr);
        EXPECT_EQ(layer->CreateElement(kind, true), nullptr);
        EXPECT_EQ(layer->GetElement(kind, true), nullptr);
    }
    EXPECT_EQ(KrzLayerElementRecordName(31), nullptr);
    // The tables start at kind 14: entry 16 belongs to kind 30, because 30 - 14 = 16. Entry 17
    // would be kind 31 and is null.
    EXPECT_EQ(KrzTextureElementRecordNames[17], nullptr);
    EXPECT_STREQ(KrzTextureElementRecordNames[1], "LayerElementDiffuseFactorTextures");
    EXPECT_STREQ(KrzUVElementRecordNames[16], "LayerElementVectorDisplacementUV");
    EXPECT_STREQ(KrzMappingModeNames[1], "ByVertice");
    EXPECT_STREQ(KrzReferenceModeNames[2], "IndexToDirect");
    mesh->Destroy();
    copy->Destroy();
}

// Kind 6 yields the UV element even without the flag, and the layer also returns that same object
// as UV kind 14.
TEST_F(KindElementTest, DiffuseUVIsAlsoTheKindSixElement)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    KrzLayerElement* uv = layer->CreateElement(6, false);
    EXPECT_EQ(layer->GetElement(6, false), uv);
    EXPECT_EQ(layer->GetUVElement(14), uv);
    // Reachable as both 6 and 14, the element still counts as one UV set.
    EXPECT_EQ(layer->GetUVSetCount(), 1);
    layer->CreateElement(23, true);
    KrzArray<std::int32_t> channels;
    layer->GetUVSetChannels(channels);
    ASSERT_EQ(channels.GetCount(), 2);
    // The channel list reports the shared element as 14, not as the 6 it was created with.
    EXPECT_EQ(channels[0], 14);
    EXPECT_EQ(channels[1], 23);
    // Releasing empties the layer's places and also takes the elements off the mesh's register,
    // hence the zero count below.
    layer->ReleaseElements();
    EXPECT_EQ(layer->GetElement(6), nullptr);
    EXPECT_EQ(layer->GetUVSetCount(), 0);
    EXPECT_EQ(mesh->RegisteredElementCount(), 0);
    mesh->Destroy();
}

TEST_F(KindElementTest, MemorySizesFollowTheValueSizes)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayerElementNormal* normals = KrzLayerElementNormal::Create(mesh, "n");
    normals->GetDirectArray()->SetCount(8);
    normals->GetIndexArray()->SetCount(8);
    // Eight vectors of four doubles take 8 * 32 = 256 bytes and eight 4-byte indexes take 32,
    // together 288.
    EXPECT_EQ(normals->MemorySize(), 288);
    KrzLayerElementTexture* textures = KrzLayerElementTexture::Create(mesh, "t");
    KrzTexture* texture = KrzFileTexture::Create(manager, "file");
    textures->GetDirectArray()->Add(texture);
    textures->GetDirectArray()->Add(texture);
    // Two 8-byte references make 16 bytes. The other 12 fit a 4-byte blend mode plus an 8-byte
    // alpha. The same texture added twice is counted twice.
    EXPECT_EQ(textures->MemorySize(), 28);
    EXPECT_EQ(textures->GetBlendMode(), 0);
    EXPECT_EQ(textures->GetAlpha(), 1.0);
    KrzLayerElementHole* holes = KrzLayerElementHole::Create(mesh, "h");
    holes->GetDirectArray()->SetCount(3);
    // Three one-byte bools; the empty index array adds nothing.
    EXPECT_EQ(holes->MemorySize(), 3);
    mesh->Destroy();
    // The texture outlives the mesh whose element referred to it, so it needs its own Destroy
    // call.
    texture->Destroy();
}

TEST_F(KindElementTest, SetTextureElementCountsAUseAndKeepsReferenceArrays)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    auto* texture = static_cast<KrzLayerElementTexture*>(layer->CreateElement(14, false));
    EXPECT_EQ(texture->GetUseCount(), 0);
    // Placing the element under kind 15 raises its use count and renames its data type, but the
    // direct array must go on holding references.
    layer->SetTextureElement(15, texture);
    EXPECT_EQ(texture->GetUseCount(), 1);
    EXPECT_STREQ(texture->GetDataType().GetName(), "DiffuseFactor");
    EXPECT_EQ(texture->GetDirectArray()->GetTypeCode(), KrzTypeCode::Reference);
    EXPECT_EQ(layer->GetTextureElement(15), texture);
    // 40 is no texture kind, so the call changes nothing and the count stays at 1.
    layer->SetTextureElement(40, texture);
    EXPECT_EQ(texture->GetUseCount(), 1);
    mesh->Destroy();
}

// Assignment copies an array only when the source's reference mode reads it. The modes are taken
// over in each case, while the target keeps its own name.
TEST_F(KindElementTest, AssignmentCopiesTheArraysTheReferenceModeUses)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    struct Case {
        KrzReferenceMode mode;
        bool directCopied;
        bool indexCopied;
    };
    const Case cases[] = {
        {KrzReferenceMode::Direct, true, false},
        {KrzReferenceMode::Index, false, true},
        {KrzReferenceMode::IndexToDirect, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        KrzLayerElementSmoothing* source = KrzLayerElementSmoothing::Create(mesh, "s");
        source->GetDirectArray()->Add(5);
        source->GetIndexArray()->Add(0);
        source->SetReferenceMode(c.mode);
        source->SetMappingMode(KrzMappingMode::ByEdge);
        KrzLayerElementSmoothing* target = KrzLayerElementSmoothing::Create(mesh, "t");
        // The target starts with 9 and 7 against the source's 5 and 0, so a leftover value reveals
        // an array that was not copied. In Direct mode the result is 5 and 7, in Index mode 9 and
        // 0.
        target->GetDirectArray()->Add(9);
        target->GetIndexArray()->Add(7);
        *target = *source;
        EXPECT_EQ(target->GetDirectArray()->GetAt(0), c.directCopied ? 5 : 9);
        EXPECT_EQ(target->GetIndexArray()->GetAt(0), c.indexCopied ? 0 : 7);
        EXPECT_EQ(target->GetMappingMode(), KrzMappingMode::ByEdge);
        EXPECT_EQ(target->GetReferenceMode(), c.mode);
        EXPECT_STREQ(target->GetName(), "t");
    }
    mesh->Destroy();
}

// Remapping repeats each polygon's index once per vertex of that polygon. The result is 1 on
// success or when nothing had to change, -1 for an unsupported mode and 0 when the owner is not a
// mesh.
TEST_F(KindElementTest, RemapByPolygonToByPolygonVertex)
{
    krztest::TestPolygonMesh* mesh = NewPolygonMesh("mesh");
    ASSERT_NE(mesh, nullptr);
    // One triangle and one quad, so seven polygon vertices in all.
    mesh->sizes = {3, 4};
    KrzLayerElementMaterial* element = KrzLayerElementMaterial::Create(mesh, "m");
    element->SetMappingMode(KrzMappingMode::ByPolygon);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    element->GetIndexArray()->Add(5);
    element->GetIndexArray()->Add(7);
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByControlPoint), -1);
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::AllSame), -1);
    // The value 9 reports success yet leaves the indexes at 5 and 7, so a return of 1 does not
    // prove that anything was spread.
    EXPECT_EQ(element->RemapIndexTo(9), 1);
    EXPECT_EQ(Ints(element->GetIndexArray()), (std::vector<int>{5, 7}));
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByPolygonVertex), 1);
    // The triangle's 5 is repeated three times and the quad's 7 four times.
    EXPECT_EQ(Ints(element->GetIndexArray()), (std::vector<int>{5, 5, 5, 7, 7, 7, 7}));
    EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    // Already there; other starting modes are not supported.
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByPolygonVertex), 1);
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByPolygon), -1);
    element->SetMappingMode(KrzMappingMode::ByControlPoint);
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByPolygonVertex), -1);
    element->SetReferenceMode(KrzReferenceMode::Direct);
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByPolygonVertex), -1);

    // More indexes than polygons: only those of existing polygons are spread.
    mesh->sizes = {2};
    // Index mode is accepted as well as IndexToDirect. The single two-vertex polygon turns 1 into
    // 1, 1, and the index 2 is dropped for want of a polygon.
    element->SetReferenceMode(KrzReferenceMode::Index);
    element->SetMappingMode(KrzMappingMode::ByPolygon);
    element->GetIndexArray()->Empty();
    element->GetIndexArray()->Add(1);
    element->GetIndexArray()->Add(2);
    EXPECT_EQ(element->RemapIndexTo(KrzMappingMode::ByPolygonVertex), 1);
    EXPECT_EQ(Ints(element->GetIndexArray()), (std::vector<int>{1, 1}));

    // A container that is not a mesh cannot be remapped.
    KrzGeometry* geometry = KrzGeometry::Create(manager, "g");
    KrzLayerElementSmoothing* smoothing = KrzLayerElementSmoothing::Create(geometry, "s");
    smoothing->SetMappingMode(KrzMappingMode::ByPolygon);
    smoothing->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    smoothing->GetIndexArray()->Add(1);
    EXPECT_EQ(smoothing->RemapIndexTo(KrzMappingMode::ByPolygonVertex), 0);
    EXPECT_EQ(Ints(smoothing->GetIndexArray()), (std::vector<int>{1}));
    EXPECT_EQ(KrzCastToMesh(geometry), nullptr);
    EXPECT_EQ(KrzCastToMesh(mesh), mesh);
    // The cast gives the null pointer a type; a null object yields a null mesh.
    EXPECT_EQ(KrzCastToMesh(static_cast<KrzObject*>(nullptr)), nullptr);
    geometry->Destroy();
    mesh->Destroy();
}

TEST_F(KindElementTest, UserDataFieldsCloneAndClear)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // Types and names run in parallel: position i in both lists describes field i.
    KrzArray<KrzDataType> types;
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Float));
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::KString));
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Integer));
    KrzArray<const char*> names;
    names.Add("weight");
    names.Add("label");
    names.Add("tag");
    KrzLayerElementUserData* data = KrzLayerElementUserData::Create(mesh, "data", 42, types, names);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetId(), 42);
    EXPECT_EQ(data->GetFieldCount(), 3);
    EXPECT_STREQ(data->GetFieldName(1), "label");
    ASSERT_NE(data->GetFieldArray(0), nullptr);
    EXPECT_EQ(data->GetFieldArray(0)->GetTypeCode(), KrzTypeCode::Float);
    // A string field has a name but no array, so null here does not mean a bad index. Position 3,
    // past the last field, gives null as well. Callers must test the pointer in both cases.
    EXPECT_EQ(data->GetFieldArray(1), nullptr);
    EXPECT_EQ(data->GetFieldArray(3), nullptr);
    // Succeeds even though the string field has no array to resize.
    ASSERT_TRUE(data->ResizeAllFieldArrays(2));
    std::int32_t tag = 17;
    data->GetFieldArray(2)->Overwrite(1, &tag);
    // The sum is 24 + 4 + 48 + 24 = 100. Clear removes the 96 bytes tied to the three fields and
    // leaves the 4 expected below.
    EXPECT_EQ(data->MemorySize(), 3 * 8 + 4 + 3 * 16 + 3 * 8);

    // The clone takes over the id and the field contents but not the name, and its arrays are
    // separate objects with equal values.
    KrzLayerElementUserData* clone = KrzLayerElementUserData::Clone(mesh, *data);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "");
    EXPECT_EQ(clone->GetId(), 42);
    EXPECT_NE(clone->GetFieldArray(2), data->GetFieldArray(2));
    EXPECT_TRUE(clone->GetFieldArray(2)->Equals(*data->GetFieldArray(2)));

    EXPECT_TRUE(data->Clear());
    EXPECT_EQ(data->GetFieldCount(), 0);
    EXPECT_EQ(data->MemorySize(), 4);
    // The clone owns its fields: they outlive the source's clear.
    std::int32_t read = 0;
    EXPECT_TRUE(clone->GetFieldArray(2)->CopyOut(1, &read));
    EXPECT_EQ(read, 17);

    // The stream holds field addresses: reading it never adopts them.
    MemoryStream stream;
    ASSERT_TRUE(clone->WriteTo(&stream));
    KrzLayerElementArray* fieldBefore = clone->GetFieldArray(0);
    ASSERT_TRUE(clone->ReadFrom(&stream));
    EXPECT_EQ(clone->GetFieldArray(0), fieldBefore);
    mesh->Destroy();
}

// The direct array of a material element mirrors the node's material list: it fills itself from
// the node, and assigning to it reorders the node.
TEST_F(KindElementTest, MaterialElementShowsAndWritesBackTheNodeMaterials)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzSurfaceMaterial* a = KrzSurfacePhong::Create(manager, "a");
    KrzSurfaceMaterial* b = KrzSurfacePhong::Create(manager, "b");
    KrzSurfaceMaterial* c = KrzSurfacePhong::Create(manager, "c");
    node->SetNodeAttribute(mesh);
    node->AddMaterial(a);
    node->AddMaterial(b);
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    auto* element = static_cast<KrzLayerElementMaterial*>(layer->CreateElement(4));
    KrzMaterialElementArray* array = element->GetDirectArray();
    // The array reaches the node by way of this container, so the mesh has to be attached to the
    // node for the materials to show up.
    EXPECT_EQ(array->GetOwnerContainer(), mesh);
    EXPECT_EQ(array->Count(), 2);
    EXPECT_EQ(array->GetAt(1), b);

    // The array's order, then the node's other materials.
    array->Empty();
    EXPECT_EQ(node->GetMaterialCount(), 2);
    array->Add(c);
    ASSERT_EQ(array->Count(), 3);  // filled from the node, then appended
    array->Empty();
    KrzSurfaceMaterial* ordered[] = {c, b};
    // A standalone array with no element behind it, so it holds exactly c and b and nothing from a
    // node.
    KrzLayerElementArrayMaterial plain;
    plain.Add(c);
    plain.Add(b);
    // Writing back puts c and b first and keeps a, which the new order does not mention, at the
    // end: c, b, a.
    array->AssignFrom(plain);
    ASSERT_EQ(node->GetMaterialCount(), 3);
    EXPECT_EQ(node->GetMaterial(0), ordered[0]);
    EXPECT_EQ(node->GetMaterial(1), ordered[1]);
    EXPECT_EQ(node->GetMaterial(2), a);

    // Bookkeeping on the container.
    EXPECT_EQ(mesh->NodeMaterialCount(), 3);
    // The mesh sees the new order too, so a has moved from position 0 to 2.
    EXPECT_EQ(mesh->FindNodeMaterial("a"), 2);
    EXPECT_EQ(mesh->NodeMaterialAt(0), c);
    EXPECT_EQ(mesh->AttachMaterial(c, 0, nullptr, true), -1);
    mesh->Destroy();
    node->Destroy();
    // The materials survive both the mesh and the node that listed them, so each is destroyed
    // separately.
    a->Destroy();
    b->Destroy();
    c->Destroy();
}
