// A small scene whose meshes carry layer-form materials and textures built from untrusted bytes
// (any layer count, element modes, index entries, direct arrays with layered textures and nulls,
// UV sets, materials on the node or not), converted to connections, back to layers and to
// connections again. Nothing may read outside an array, use a destroyed texture, leak or crash.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace krzsdk;
using krzfuzz::ByteCursor;

// Input bytes are spent in order as small choices that shape the scene: links on the shared
// materials, then mesh by mesh the polygons, node materials, layers and layer elements. Because
// the bytes are read by position, a count or kind chosen early changes what later bytes mean. The
// finished scene goes through three conversions in a row, so each one works on what the last left
// behind. One manager serves successive inputs and is emptied after each scene is run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Lengths are given because the seeds hold zero bytes: without its 20, the first would end
    // after seven bytes.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x01\x04\x02\x01\x02\x03\x01\x00\x00\x01\x01\x0e\x03\x02\x04\x00\x01\x00\x01\x05", 20),
        std::string_view("\x02\x03\x02\x02\x02\x03\x00\x01\xff\x02\x01\x0e\x03\x02\x02\x01\x00\x02\x10\x03\x02\x01\x00\x01", 24),
        std::string_view("\x01\x02\x00\x03\x01\x05\x00\x00\x02\x0e\x05\x02\x01\x00\x1e\x03\x00\x80\x7f", 19),
    });
    return 0;
}

namespace {

// Gives 0 to limit inclusive, so a byte of 7 with limit 3 gives 3. A limit of zero or less gives 0
// and takes no byte.
int Small(ByteCursor& in, int limit)
{
    return limit <= 0 ? 0 : static_cast<int>(in.Byte()) % (limit + 1);
}

KrzMappingMode Mapping(ByteCursor& in)
{
    return static_cast<KrzMappingMode>(Small(in, 5));
}

void Run(KrzManager* manager, ByteCursor& in)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    if (!scene) return;
    KrzObject* container = scene;
    // One pool serves all the meshes, so a texture can be named by several elements and also be a
    // source of the layered one. Slot 4 is the layered texture and slot 5 is null.
    std::vector<KrzTexture*> textures;
    for (int t = 0; t < 4; ++t) textures.push_back(KrzFileTexture::Create(container, "texture"));
    KrzLayeredTexture* stack = KrzLayeredTexture::Create(container, "stack");
    stack->GetRootProperty().ConnectSourceObject(textures[0]);
    stack->GetRootProperty().ConnectSourceObject(textures[1]);
    textures.push_back(stack);
    textures.push_back(nullptr);
    std::vector<KrzSurfaceMaterial*> materials;
    for (int m = 0; m < 3; ++m) materials.push_back(KrzSurfacePhong::Create(container, "material"));
    // These links exist before the first conversion, so it can meet materials that already have
    // textures connected.
    if (in.Byte() & 1) materials[0]->FindProperty("DiffuseColor").ConnectSourceObject(stack);
    if (in.Byte() & 1) materials[1]->FindProperty("Bump").ConnectSourceObject(textures[2]);

    const int meshes = 1 + Small(in, 2);
    for (int g = 0; g < meshes; ++g) {
        KrzNode* node = KrzNode::Create(container, "node");
        KrzMesh* mesh = KrzMesh::Create(container, "mesh");
        node->SetNodeAttribute(mesh);
        mesh->ResetControlPoints(3);
        const int polygons = Small(in, 6);
        for (int p = 0; p < polygons; ++p) {
            mesh->OpenPolygon();
            for (int c = 0; c < 3; ++c) mesh->AppendPolygonCorner(c);
            mesh->ClosePolygon();
        }
        const int nodeMaterials = Small(in, 3);
        for (int m = 0; m < nodeMaterials; ++m) node->AddMaterial(materials[m]);
        const int layers = Small(in, 3);
        // The second test ends the loop if a layer can't be added; the count would otherwise stay
        // short forever.
        while (mesh->LayerCount() < layers && mesh->AppendLayer() >= 0) {
        }
        for (int l = 0; l < mesh->LayerCount(); ++l) {
            KrzLayer* layer = mesh->LayerAt(l);
            const int elements = Small(in, 3);
            for (int e = 0; e < elements; ++e) {
                const int choice = Small(in, 3);
                if (choice == 0) {
                    auto* element = static_cast<KrzLayerElementMaterial*>(layer->CreateElement(4));
                    if (!element) continue;
                    element->SetMappingMode(Mapping(in));
                    element->SetReferenceMode(static_cast<KrzReferenceMode>(Small(in, 2)));
                    const int entries = Small(in, 7);
                    // The signed remainder gives -4 to 4 (0xff becomes -1, 0x80 becomes -3), while
                    // the node has at most three materials, so entries can be negative or past the
                    // end.
                    for (int i = 0; i < entries; ++i) element->GetIndexArray()->Add(static_cast<std::int8_t>(in.Byte()) % 5);
                } else if (choice == 3) {
                    KrzLayerElementUV* uv = KrzLayerElementUV::Create(mesh, (in.Byte() & 1) ? "" : "map");
                    if (uv) layer->SetUVElement(uv, KrzTextureChannelFirst + Small(in, 16));
                } else {
                    // Taken before the element is made, so the channel byte is used up even when
                    // creation fails.
                    const int channel = KrzTextureChannelFirst + Small(in, 16);
                    KrzLayerElementTexture* element = KrzLayerElementTexture::Create(mesh, "");
                    if (!element) continue;
                    element->SetMappingMode(Mapping(in));
                    element->SetReferenceMode(static_cast<KrzReferenceMode>(Small(in, 2)));
                    element->SetBlendMode(static_cast<std::int8_t>(in.Byte()));
                    const int direct = Small(in, 4);
                    for (int i = 0; i < direct; ++i)
                        element->GetDirectArray()->Add(textures[Small(in, static_cast<int>(textures.size()) - 1)]);
                    const int entries = Small(in, 7);
                    // Entries run from -5 to 5 against at most four direct textures, so both ends
                    // can be overrun.
                    for (int i = 0; i < entries; ++i) element->GetIndexArray()->Add(static_cast<std::int8_t>(in.Byte()) % 6);
                    layer->SetTextureElement(channel, element);
                }
            }
        }
    }

    // Steps 0 and 2 turn layers into connections and step 1 turns them back, each with a new
    // converter, so nothing held in a converter carries over.
    for (int step = 0; step < 3; ++step) {
        KrzLayerMaterialConverter converter(manager);
        if (step == 1) {
            converter.ConnectionsToLayerElements(scene);
        } else {
            converter.LayerElementsToConnections(scene);
        }
    }
    // The manager outlives this call, so objects left here would pile up from input to input.
    manager->DestroyNonSystemObjects();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    ByteCursor in{data, size};
    Run(manager, in);
    return 0;
}
