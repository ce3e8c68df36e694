/*
 * Exercises the layer container of a mesh: layers hold elements in numbered kind slots, and the
 * container keeps a register of the elements it owns. Most tests build a mesh on the fixture's
 * manager, fill layers through CreateElement, SetTextureElement or the attach calls, then compare
 * slots, use counts and the register after a release, copy, stream round trip or document move.
 * The last two tests repeat their work with allocations failing in turn. Objects made on the
 * manager are destroyed by hand, except in the scene test, where destroying the manager ends them.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <climits>
#include <cstring>
#include <vector>

using namespace krzsdk;
using krztest::MemoryStream;
using LayerContainerTest = krztest::GeometryTest;

// Layer lookups by kind use two numberings: the index of a layer in the container, and its ordinal
// among just the layers that hold the kind. Kind 1 is put in layers 0 and 2 and left out of layer
// 1, so the two numberings differ and a mix-up would show.
TEST_F(LayerContainerTest, KindLookupsCountLayersInOrder)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // With no layers yet, the lookups must answer 0 or null instead of reaching into an empty
    // list.
    EXPECT_EQ(mesh->LayerCount(), 0);
    EXPECT_EQ(mesh->LayerAt(0), nullptr);
    EXPECT_EQ(mesh->LayerWithKind(0, 1), nullptr);
    // The second argument selects the UV slot of a kind. Here it is true just for kinds 14 to 30,
    // the ones for which these tests make UV elements.
    for (int kind = 1; kind <= 30; ++kind) EXPECT_EQ(mesh->CountLayersWithKind(kind, kind > 13), 0);
    for (int i = 0; i < 3; ++i) mesh->AppendLayer();
    mesh->LayerAt(0)->CreateElement(1);
    mesh->LayerAt(2)->CreateElement(1);
    // This goes into the UV slot of kind 20, so the count below is 1 with the flag set and 0
    // without it; the two slots of one kind are separate.
    mesh->LayerAt(1)->CreateElement(20, true);
    EXPECT_EQ(mesh->CountLayersWithKind(1), 2);
    // Ordinal 1 is the second layer with kind 1. Layer 1 is passed over, so the answer is index 2;
    // ordinal 2 would need a third such layer and gives -1.
    EXPECT_EQ(mesh->LayerIndexWithKind(1, 1), 2);
    EXPECT_EQ(mesh->LayerWithKind(1, 1), mesh->LayerAt(2));
    EXPECT_EQ(mesh->LayerIndexWithKind(2, 1), -1);
    // The reverse lookup: layer 2 has ordinal 1. Layer 1 exists but lacks the kind, and layer 7
    // does not exist; both give -1.
    EXPECT_EQ(mesh->KindOrdinalOfLayer(2, 1), 1);
    EXPECT_EQ(mesh->KindOrdinalOfLayer(1, 1), -1);
    EXPECT_EQ(mesh->KindOrdinalOfLayer(7, 1), -1);
    EXPECT_EQ(mesh->CountLayersWithKind(20, true), 1);
    EXPECT_EQ(mesh->CountLayersWithKind(20, false), 0);
    EXPECT_EQ(mesh->GetAttributeKind(), KrzNodeAttributeKind::Mesh);
    KrzLayerContainer* container = KrzLayerContainer::Create(manager, "c");
    EXPECT_EQ(container->GetAttributeKind(), KrzNodeAttributeKind::Unknown);
    container->Destroy();
    mesh->Destroy();
}

// Run under ASan/LSan: every path must free each element exactly once.
TEST_F(LayerContainerTest, SharedTextureElementIsReleasedOnceWhateverThePath)
{
    // SameLayerChannels puts both uses in one layer, so a single ReleaseElements has to drop the
    // two of them. Destroy does nothing beforehand and leaves all the freeing to the mesh.
    enum class Path { ReleaseBothLayers, ClearLayers, Destroy, SameLayerChannels };
    for (Path path : {Path::ReleaseBothLayers, Path::ClearLayers, Path::Destroy, Path::SameLayerChannels}) {
        SCOPED_TRACE(static_cast<int>(path));
        KrzMesh* mesh = KrzMesh::Create(manager, "m");
        KrzLayer* first = mesh->LayerAt(mesh->AppendLayer());
        KrzLayer* second = mesh->LayerAt(mesh->AppendLayer());
        KrzLayerElementTexture* texture = KrzLayerElementTexture::Create(mesh, "shared");
        first->SetTextureElement(14, texture);
        (path == Path::SameLayerChannels ? first : second)->SetTextureElement(20, texture);
        // An unshared element beside the shared one. The register therefore counts 2, the texture
        // once despite its two slots, plus this element.
        first->CreateElement(1);
        EXPECT_EQ(texture->GetUseCount(), 2);
        EXPECT_EQ(mesh->RegisteredElementCount(), 2);
        if (path == Path::ReleaseBothLayers || path == Path::SameLayerChannels) {
            first->ReleaseElements();
            if (path == Path::ReleaseBothLayers) {
                // Survives with one use, still registered, content untouched.
                EXPECT_EQ(texture->GetUseCount(), 1);
                EXPECT_TRUE(mesh->IsElementRegistered(texture));
                EXPECT_EQ(second->GetTextureElement(20), texture);
                EXPECT_EQ(first->GetTextureElement(14), nullptr);
                second->ReleaseElements();
            }
            // The texture is gone by now, so the checks go through the mesh and the layer and must
            // not touch the texture pointer.
            EXPECT_EQ(mesh->RegisteredElementCount(), 0);
            EXPECT_EQ(first->GetTextureElement(20), nullptr);
        } else if (path == Path::ClearLayers) {
            mesh->ClearLayers();
            EXPECT_EQ(mesh->LayerCount(), 0);
            EXPECT_EQ(mesh->RegisteredElementCount(), 0);
        }
        mesh->Destroy();
    }
}

// Release gives up one use. While uses remain the element stays registered; the last one destroys
// it, and its owner must then clear each slot that pointed to it, or the layer would keep dangling
// pointers.
TEST_F(LayerContainerTest, ReleaseDestroysTheLastUseAndEmptiesTheOwnersSlots)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    KrzLayerElement* normals = layer->CreateElement(1);
    auto* texture = static_cast<KrzLayerElementTexture*>(layer->CreateElement(16));
    // Created in slot 16 with one use, the texture gains a second through slot 17. Setting slot 16
    // to the element it already holds adds none, so two releases are enough to end it.
    layer->SetTextureElement(17, texture);
    layer->SetTextureElement(16, texture);
    texture->Release();
    EXPECT_EQ(texture->GetUseCount(), 1);
    EXPECT_TRUE(mesh->IsElementRegistered(texture));
    // The use count goes from 1 to 0 here, which destroys the element. From this line on only the
    // layer and the mesh may be asked about it.
    texture->Release();
    EXPECT_EQ(layer->GetTextureElement(16), nullptr);
    EXPECT_EQ(layer->GetTextureElement(17), nullptr);
    normals->Release();
    EXPECT_EQ(layer->GetNormalElement(), nullptr);
    EXPECT_EQ(mesh->RegisteredElementCount(), 0);
    mesh->Destroy();
}

// An element is registered with one container at a time, and that container destroys it. A
// registration left behind in the old owner would lead to a second destruction when both meshes
// go.
TEST_F(LayerContainerTest, SetOwnerMovesTheRegistration)
{
    KrzMesh* a = KrzMesh::Create(manager, "a");
    KrzMesh* b = KrzMesh::Create(manager, "b");
    KrzLayerElementNormal* element = KrzLayerElementNormal::Create(a, "n");
    EXPECT_TRUE(a->IsElementRegistered(element));
    EXPECT_TRUE(element->SetOwner(b));
    EXPECT_FALSE(a->IsElementRegistered(element));
    EXPECT_TRUE(b->IsElementRegistered(element));
    EXPECT_EQ(element->GetOwner(), b);
    // A null element is turned down with -1 and not entered.
    EXPECT_EQ(a->RegisterElement(nullptr), -1);
    a->Destroy();
    b->Destroy();  // destroys the element
}

// CopyLayers replaces what the target had and clones the elements, so source and target can be
// destroyed separately, in either order.
TEST_F(LayerContainerTest, CopyLayersMakesDistinctEqualElements)
{
    KrzMesh* source = KrzMesh::Create(manager, "source");
    KrzMesh* target = KrzMesh::Create(manager, "target");
    KrzLayer* layer = source->LayerAt(source->AppendLayer());
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(1));
    normals->SetName("N");
    for (int i = 0; i < 3; ++i) normals->GetDirectArray()->Add(KrzVector4(i, 0, 1, 1));
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    auto* texture = static_cast<KrzLayerElementTexture*>(layer->CreateElement(14));
    texture->SetBlendMode(3);
    texture->SetAlpha(0.5);
    // Kind 6 shares its slot with the UV element of kind 14, as the check on the copy shows. The
    // layer now holds three elements: normals, texture and UV.
    layer->CreateElement(6);
    // An empty second layer has to be copied too, which is why the target ends with two layers.
    source->AppendLayer();
    target->AppendLayer();
    // This kind 2 element must disappear with the target's old layer. The null binormal and the
    // register count of 3 both depend on it.
    target->LayerAt(0)->CreateElement(2);

    EXPECT_TRUE(target->CopyLayers(*source));
    ASSERT_EQ(target->LayerCount(), 2);
    const KrzLayerElementNormal* copy = target->LayerAt(0)->GetNormalElement();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, normals);
    EXPECT_STREQ(copy->GetName(), "N");
    EXPECT_TRUE(copy->GetDirectArray()->Equals(*normals->GetDirectArray()));
    EXPECT_EQ(copy->GetMappingMode(), KrzMappingMode::ByControlPoint);
    EXPECT_EQ(copy->GetOwner(), target);
    EXPECT_EQ(target->LayerAt(0)->GetBinormalElement(), nullptr);
    const KrzLayerElementTexture* textureCopy = target->LayerAt(0)->GetTextureElement(14);
    ASSERT_NE(textureCopy, nullptr);
    EXPECT_EQ(textureCopy->GetBlendMode(), 3);
    EXPECT_EQ(textureCopy->GetAlpha(), 0.5);
    // The copied texture element sits in its slot with a use count of 0, whereas SetTextureElement
    // counts a use.
    EXPECT_EQ(textureCopy->GetUseCount(), 0);
    EXPECT_EQ(target->LayerAt(0)->GetElement(6), target->LayerAt(0)->GetUVElement(14));
    EXPECT_EQ(target->RegisteredElementCount(), 3);
    // Copying onto itself must return true and keep both layers; clearing the target first would
    // also empty the source.
    EXPECT_TRUE(target->CopyLayers(*target));
    EXPECT_EQ(target->LayerCount(), 2);

    // The object copy takes the layers too.
    KrzMesh* third = KrzMesh::Create(manager, "third");
    third->Copy(*source);
    EXPECT_EQ(third->LayerCount(), 2);
    EXPECT_EQ(third->RegisteredElementCount(), 3);
    source->Destroy();
    target->Destroy();
    third->Destroy();
}

// A layer is written as one record per slot: 30 kinds plus the UV slots of kinds 14 to 30, so 30 +
// 17 = 47. An empty slot takes 5 bytes, a 4-byte kind and a presence byte, which makes 235 bytes
// for an empty layer.
TEST_F(LayerContainerTest, LayerStreamHoldsFortySevenRecordsAndReadsBack)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    MemoryStream empty;
    ASSERT_TRUE(layer->WriteTo(&empty));
    EXPECT_EQ(empty.bytes.size(), 47u * 5u);

    // Fills the slots a layer can make by itself, so nearly every record carries content on the
    // way back.
    for (int kind = 1; kind <= 30; ++kind) {
        layer->CreateElement(kind, false);
        if (kind >= 14) layer->CreateElement(kind, true);
    }
    static_cast<KrzLayerElementVertexColor*>(layer->GetElement(7))->GetDirectArray()->Add(KrzColor(0.5, 0.25, 1, 1));
    layer->GetElement(9)->SetName("vertex crease");
    MemoryStream stream;
    ASSERT_TRUE(layer->WriteTo(&stream));
    KrzLayer* fresh = mesh->LayerAt(mesh->AppendLayer());
    ASSERT_TRUE(fresh->ReadFrom(&stream));
    // The reader must end exactly at the last byte; a record read too short or too long would
    // leave another position.
    EXPECT_EQ(stream.position, stream.bytes.size());
    for (int kind = 1; kind <= 30; ++kind) {
        SCOPED_TRACE(kind);
        if (kind == 12) continue;  // a layer never makes user data
        EXPECT_NE(fresh->GetElement(kind, false), nullptr);
        if (kind >= 14) {
            EXPECT_NE(fresh->GetElement(kind, true), nullptr);
        }
    }
    // After reading, kind 6 and the UV slot of kind 14 must again be one element and not two equal
    // ones.
    EXPECT_EQ(fresh->GetElement(6), fresh->GetUVElement(14));
    EXPECT_STREQ(fresh->GetElement(9)->GetName(), "vertex crease");
    EXPECT_EQ(fresh->GetVertexColorElement()->GetDirectArray()->GetAt(0), KrzColor(0.5, 0.25, 1, 1));
    EXPECT_EQ(fresh->MemorySize(), layer->MemorySize());
    mesh->Destroy();
}

// Three sorts of damage are tried on one valid stream: a cut at each length, overwritten integers
// in the first record, and a bad presence byte. ReadFrom has to return false for each.
TEST_F(LayerContainerTest, DamagedLayerStreamsFailWithoutCrashOrLargeAllocation)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(1));
    // One value of four doubles gives the 32 value bytes that the offsets further down rely on: 5
    // + 4 + 32 = 41 for the index count. Adding a value here would shift the later offsets.
    normals->GetDirectArray()->Add(KrzVector4(1, 2, 3, 1));
    normals->SetName("n");
    layer->CreateElement(14, true);
    MemoryStream good;
    ASSERT_TRUE(layer->WriteTo(&good));

    // Truncated at every byte.
    for (std::size_t cut = 0; cut < good.bytes.size(); ++cut) {
        MemoryStream stream;
        stream.bytes = good.bytes;
        stream.readLimit = cut;
        // Each attempt reads into a new layer, so nothing left by an earlier failed read can
        // affect the next one.
        KrzLayer* target = mesh->LayerAt(mesh->AppendLayer());
        EXPECT_FALSE(target->ReadFrom(&stream)) << cut;
    }

    // One overwritten 32-bit field: where it starts in the good stream and the value put there.
    struct Damage {
        const char* name;
        std::size_t offset;
        std::int32_t value;
    };
    // Offsets into the first record: kind (0), presence (4), direct count (5), then the 32
    // value bytes, index count (41), modes (45, 49), name length (53).
    const Damage damages[] = {
        {"unexpected kind", 0, 2},          {"negative direct count", 5, -1},
        {"huge direct count", 5, INT_MAX},  {"negative index count", 41, -5},
        {"huge index count", 41, 1 << 30},  {"name length INT_MAX", 53, INT_MAX},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        MemoryStream stream;
        stream.bytes = good.bytes;
        std::memcpy(stream.bytes.data() + damage.offset, &damage.value, 4);
        // The guard measures what a read leaves allocated. Its leak check is off because the
        // appended layer lives on in the mesh until the end of the test.
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        KrzLayer* target = mesh->LayerAt(mesh->AppendLayer());
        EXPECT_FALSE(target->ReadFrom(&stream));
        // The limit is 1 MiB. Believing the direct count of INT_MAX at 32 bytes a value would ask
        // for about 64 GiB, so counts must be checked before memory is sized from them.
        EXPECT_LT(guard.Counts().liveBytes, 1 << 20);
    }
    MemoryStream presence;
    presence.bytes = good.bytes;
    // Byte 4 is the presence byte of the first record. A value of 2 is refused, not taken as
    // present.
    presence.bytes[4] = 2;
    EXPECT_FALSE(mesh->LayerAt(mesh->AppendLayer())->ReadFrom(&presence));
    mesh->Destroy();
}

// A layer does not make user data elements itself, so a record for one may meet an empty slot. The
// reader then has to step over it by the layout in the stream and carry on with the next record.
TEST_F(LayerContainerTest, UserDataRecordWithoutElementIsSkippedByItsLayout)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    KrzArray<KrzDataType> types;
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Number));
    KrzArray<const char*> names;
    names.Add("w");
    KrzLayerElementUserData* data = KrzLayerElementUserData::Create(mesh, "data", 1, types, names);
    data->GetIndexArray()->Add(3);
    data->SetName("user");
    layer->SetUserDataElement(data);
    // An element of another kind, to be found again after reading. If the skip ended at a wrong
    // byte, the following records would be misread.
    layer->CreateElement(13);
    MemoryStream stream;
    ASSERT_TRUE(layer->WriteTo(&stream));
    KrzLayer* fresh = mesh->LayerAt(mesh->AppendLayer());
    ASSERT_TRUE(fresh->ReadFrom(&stream));
    EXPECT_EQ(fresh->GetUserDataElement(), nullptr);
    EXPECT_NE(fresh->GetVisibilityElement(), nullptr);
    mesh->Destroy();
}

// Attaching a material goes through the mesh to its node, and the returned number is the
// material's place among the node's materials. Attaching a texture works without a node, as the
// bare mesh shows.
TEST_F(LayerContainerTest, MaterialAndTextureBookkeeping)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    node->SetNodeAttribute(mesh);
    KrzSurfaceMaterial* red = KrzSurfacePhong::Create(manager, "red");
    KrzSurfaceMaterial* blue = KrzSurfacePhong::Create(manager, "blue");
    EXPECT_EQ(mesh->AttachMaterial(red), 0);
    EXPECT_EQ(node->GetMaterialCount(), 1);

    EXPECT_EQ(mesh->AttachMaterial(blue, 1, nullptr, true), 1);  // the node's red first
    EXPECT_EQ(mesh->LayerCount(), 2);
    KrzLayerElementMaterial* element = mesh->LayerAt(1)->GetMaterialElement();
    ASSERT_NE(element, nullptr);
    // With the last argument true, a material that is already there is refused with -1.
    EXPECT_EQ(mesh->AttachMaterial(blue, 1, nullptr, true), -1);
    // AllSame cannot tell several materials apart, so the next attach is expected to turn the mode
    // into ByPolygon.
    element->SetMappingMode(KrzMappingMode::AllSame);
    KrzSurfaceMaterial* green = KrzSurfacePhong::Create(manager, "green");
    EXPECT_EQ(mesh->AttachMaterial(green, 1, nullptr, true), 2);
    EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::ByPolygon);
    EXPECT_EQ(mesh->AttachMaterial(red, -1, nullptr, true), -1);
    // Switching to IndexToDirect fills one index for each of the three materials, and entry 2
    // holds 2. The second call returns false because the element is indexed by then, and layer 5
    // does not exist.
    EXPECT_TRUE(mesh->IndexMaterialElement(1));
    EXPECT_EQ(element->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    ASSERT_EQ(element->GetIndexArray()->Count(), 3);
    EXPECT_EQ(element->GetIndexArray()->GetAt(2), 2);
    EXPECT_FALSE(mesh->IndexMaterialElement(1));
    EXPECT_FALSE(mesh->IndexMaterialElement(5));

    KrzTexture* wood = KrzFileTexture::Create(manager, "wood");
    KrzMesh* bare = KrzMesh::Create(manager, "bare");
    // Layer 3 is asked for on a mesh without layers, so layers 0 to 3 are made and the count
    // becomes 4.
    EXPECT_EQ(bare->AttachTexture(wood, 3, 15), 0);
    EXPECT_EQ(bare->LayerCount(), 4);
    // The same texture again gives its existing index 0; neither the texture count nor the use
    // count goes up.
    EXPECT_EQ(bare->AttachTexture(wood, 3, 15), 0);
    EXPECT_EQ(bare->TextureCount(3, 15), 1);
    EXPECT_EQ(bare->TextureAt(0, 3, 15), wood);
    EXPECT_EQ(bare->TextureAt(1, 3, 15), nullptr);
    EXPECT_EQ(bare->FindTexture("wood", 3, 15), 0);
    // Names are matched with regard to case, and a null name finds nothing.
    EXPECT_EQ(bare->FindTexture("Wood", 3, 15), -1);
    EXPECT_EQ(bare->FindTexture(nullptr, 3, 15), -1);
    EXPECT_EQ(bare->LayerAt(3)->GetTextureElement(15)->GetUseCount(), 1);
    EXPECT_STREQ(bare->LayerAt(3)->GetTextureElement(15)->GetDataType().GetName(), "DiffuseFactor");
    // Kind 31 is one past the last kind. INT_MAX as a layer would need INT_MAX + 1 layers, which
    // an int cannot hold. Both must be refused before any layer is made.
    EXPECT_EQ(bare->AttachTexture(wood, 0, 31), -1);
    EXPECT_EQ(bare->AttachTexture(wood, INT_MAX, 14), -1);

    // Index mode: distinct index values, no more than the node's textures.
    EXPECT_EQ(mesh->AttachTexture(wood, 0, 14), 0);
    node->GetRootProperty().ConnectSourceObject(wood);
    KrzLayerElementTexture* texture = mesh->LayerAt(0)->GetTextureElement(14);
    texture->SetReferenceMode(KrzReferenceMode::Index);
    // The distinct values are 0 and 2, which would make two textures, but the node has only one,
    // so TextureCount answers 1.
    for (int value : {0, 2, 2, 0}) texture->GetIndexArray()->Add(value);
    EXPECT_EQ(mesh->TextureCount(0, 14), 1);
    EXPECT_EQ(mesh->TextureAt(0, 0, 14), wood);
    EXPECT_EQ(CountSourceTextures(node), 1);
    EXPECT_EQ(SourceTextureAt(node, 1), nullptr);
    EXPECT_EQ(mesh->TextureCount(7, 14), 0);

    bare->Destroy();
    mesh->Destroy();
    node->Destroy();
    // Neither the mesh nor the node destroys the materials and textures connected to it, so the
    // test does. The casts give the braced list a single element type.
    for (KrzObject* object : {static_cast<KrzObject*>(red), static_cast<KrzObject*>(blue),
                              static_cast<KrzObject*>(green), static_cast<KrzObject*>(wood)}) {
        object->Destroy();
    }
}

// SetDocument on a mesh carries along the texture its element refers to. A mesh already in a
// document refuses a move straight to another, while null takes it out.
TEST_F(LayerContainerTest, DocumentMoveTakesTheTexturesAndRefusesASecondDocument)
{
    KrzDocument* first = KrzDocument::Create(manager, "first");
    KrzDocument* second = KrzDocument::Create(manager, "second");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzTexture* wood = KrzFileTexture::Create(manager, "wood");
    mesh->AttachTexture(wood, 0, 14);
    mesh->SetDocument(first);
    EXPECT_EQ(mesh->GetDocument(), first);
    EXPECT_EQ(wood->GetDocument(), first);
    mesh->SetDocument(second);
    EXPECT_EQ(mesh->GetDocument(), first);
    mesh->SetDocument(nullptr);
    EXPECT_EQ(mesh->GetDocument(), nullptr);
    mesh->Destroy();
    wood->Destroy();
    first->Destroy();
    second->Destroy();
}

// The direct array of a material element shows the materials of the node. The element is made
// before there is a node, so SetNodeAttribute has to bind the array to it.
TEST_F(LayerContainerTest, RebindingOnAttachShowsTheNewNodesMaterials)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzLayer* layer = mesh->LayerAt(mesh->AppendLayer());
    auto* element = static_cast<KrzLayerElementMaterial*>(layer->CreateElement(4));
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzSurfaceMaterial* red = KrzSurfacePhong::Create(manager, "red");
    node->AddMaterial(red);
    node->SetNodeAttribute(mesh);
    EXPECT_EQ(element->GetOwner(), mesh);
    EXPECT_TRUE(mesh->IsElementRegistered(element));
    // Slot 0 is the mesh's place on the node. The array now shows red although nothing was added
    // to the array itself.
    EXPECT_EQ(element->GetDirectArray()->GetNodeSlot(), 0);
    EXPECT_EQ(element->GetDirectArray()->Count(), 1);
    EXPECT_EQ(element->GetDirectArray()->GetAt(0), red);
    mesh->Destroy();
    node->Destroy();
    red->Destroy();
}

// Repeats append, create, copy and clear with each allocation failing in turn. The calls may fail;
// what must hold is that an element found in a slot is also registered, and that clearing empties
// the register.
TEST_F(LayerContainerTest, FailedAllocationsLeaveNothingHalfRegistered)
{
    KrzMesh* source = KrzMesh::Create(manager, "source");
    KrzMesh* target = KrzMesh::Create(manager, "target");
    KrzLayer* layer = source->LayerAt(source->AppendLayer());
    for (int kind : {1, 4, 7, 14}) layer->CreateElement(kind)->GetDirectArrayBase()->SetCount(2);
    layer->CreateElement(20, true);
    // Warm the manager's and the classes' lazily made tables outside the counted runs.
    target->CopyLayers(*source);
    target->ClearLayers();
    const auto result = krztest::KrzFailEachAllocation([&](int) {
        // AppendLayer itself may be the call that fails, giving a negative index that must not
        // reach LayerAt.
        const int index = target->AppendLayer();
        if (index >= 0) target->LayerAt(index)->CreateElement(3);
        target->CopyLayers(*source);
        for (int i = 0; i < target->LayerCount(); ++i) {
            const KrzLayer* copy = target->LayerAt(i);
            for (int kind = 1; kind <= 30; ++kind) {
                for (bool uv : {false, true}) {
                    const KrzLayerElement* element = copy->GetElement(kind, uv);
                    if (element) {
                        EXPECT_TRUE(target->IsElementRegistered(element));
                    }
                }
            }
        }
        // Also readies the target for the next run, which has to start without layers.
        target->ClearLayers();
        EXPECT_EQ(target->RegisteredElementCount(), 0);
    });
    EXPECT_TRUE(result.completed);
    // Guards against a test that passes because hardly any allocation was reached.
    EXPECT_GT(result.runs, 10);
    source->Destroy();
    target->Destroy();
}

// A node holding a child, a mesh, a material and a texture that only the mesh's texture element
// holds, connected under a scene's root with each allocation failing in turn: the connect answers
// true with all of them in the scene, or false with none of them there and the node left alone.
TEST(LayerContainerDocumentMove, ConnectIntoASceneTakesEverythingInOrIsRefused)
{
    // Counts the runs that took the refusal path; the last check needs at least one.
    int refused = 0;
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
        KrzManager* manager = nullptr;
        KrzScene* scene = nullptr;
        KrzNode* node = nullptr;
        std::vector<KrzObject*> held;
        {
            // Failures are paused while the scene is built, so the failing allocation always falls
            // inside the AddChild below.
            krztest::KrzAllocFailurePause pause;
            manager = KrzManager::Create();
            scene = KrzScene::Create(manager, "scene");
            node = KrzNode::Create(manager, "node");
            KrzNode* child = KrzNode::Create(manager, "child");
            node->AddChild(child);
            KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
            KrzTexture* wood = KrzFileTexture::Create(manager, "wood");
            // The texture is reachable only through the mesh's element, which makes it the object
            // most easily missed in a document move.
            mesh->AttachTexture(wood, 0, 14);
            node->SetNodeAttribute(mesh);
            KrzSurfaceMaterial* red = KrzSurfacePhong::Create(manager, "red");
            node->AddMaterial(red);
            held = {node, child, mesh, wood, red};
            for (KrzObject* object : held) ASSERT_EQ(object->GetDocument(), nullptr);
        }
        const bool connected = scene->GetRootNode()->AddChild(node);
        // Paused again, since the checks and the clean-up may allocate and must not fail.
        krztest::KrzAllocFailurePause pause;
        if (!connected) {
            ++refused;
            EXPECT_EQ(node->GetParent(), nullptr) << index;
        }
        for (KrzObject* object : held)
            EXPECT_EQ(object->GetDocument(), connected ? scene : nullptr) << index << " " << object->GetName();
        manager->Destroy();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_GT(refused, 0);
}
