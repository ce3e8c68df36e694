// A scene built from untrusted bytes, written as a COLLADA document: nodes with transforms, pivots
// and rotation orders, meshes whose polygons, layer elements (any mapping and reference mode,
// direct and index arrays of any length and content) and material indexes come from the bytes,
// skins whose clusters name any control point, blend shapes, lights and cameras of any type, and
// curves of any keys. The write may warn but never reads outside an array, leaks or crashes.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "formats/collada/KrzColladaWriter.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace krzsdk;
using krzfuzz::ByteCursor;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Each seed gives its length because it contains zero bytes: a view built from the literal
    // alone would stop at the first one. The bytes have no header or field names. Their meaning is
    // the order in which Run and its helpers read them, so adding or removing a read changes what
    // existing seeds and saved inputs build.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x03\x01\x04\x00\x08\x04\x03\x01\x02\x03\x04\x02\x02\x01\x05\x00\x01\x02\x03\x04\x05\x06\x02\x01\x00"
                         "\x03\x07\x01\x02\x03\x01\x00\x02\x03",
                         34),
        std::string_view("\x07\x02\x00\x03\x05\x10\x05\x04\x00\x01\x02\x03\x05\x04\x01\x00\x07\x02\x02\x03\x09\x01\x00\xff\x05"
                         "\x03\x01\x02\x01\x02\x00\x01\x04\x09\x00\x03\x02\x01",
                         38),
        std::string_view("\x02\x03\x09\x02\x01\x00\x04\x04\x02\x01\x01\x03\x00\x00\x02\x06\x04\x02\x03\x01\x00\x03\x01\x00", 24),
        std::string_view("\x05\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13", 21),
    });
    return 0;
}

namespace {

// Maps one byte to 0 through limit, both included: with a limit of 5, byte 200 gives 200 % 6 = 2.
// A limit of zero or less gives 0 without reading a byte, which also keeps the divisor from
// reaching zero.
int Small(ByteCursor& in, int limit)
{
    return limit <= 0 ? 0 : static_cast<int>(in.Byte()) % (limit + 1);
}

// Small signed numbers, and now and then one that is not finite.
double Number(ByteCursor& in)
{
    const int byte = in.Byte();
    // Byte 255 is the escape to a full double taken from the input. The other bytes give steps of
    // 0.125 from -16 (byte 0) to 15.75 (byte 254), with byte 128 as zero.
    if (byte == 255) return in.Double();
    return (byte - 128) / 8.0;
}

// The three reads are separate statements because C++ doesn't fix the order in which function
// arguments are evaluated. Inside the constructor call, the same input could give different
// vectors under different compilers.
KrzVector4 Vector(ByteCursor& in)
{
    const double x = Number(in);
    const double y = Number(in);
    const double z = Number(in);
    return KrzVector4(x, y, z, 0.0);
}

void Keys(ByteCursor& in, KrzAnimCurve* curve)
{
    // A null curve returns before a byte is read, so the caller's next read continues where this
    // one would have started.
    if (!curve) return;
    static const std::uint32_t kKinds[4] = {TzKeyFlags::Constant, TzKeyFlags::Linear, TzKeyFlags::Cubic, 0x1};
    const int keys = Small(in, 4);
    curve->KeyModifyBegin();
    for (int k = 0; k < keys; ++k) {
        KrzTimeValue time;
        // Keys are a quarter second apart and the added offset is at most 0.03, so times rise
        // strictly and the key indexes stay in time order. Key 2 with offset 3 lands at 0.53
        // seconds.
        time.SetSecondDouble(k * 0.25 + Small(in, 3) * 0.01);
        curve->KeySet(k, time, static_cast<float>(Number(in)), kKinds[Small(in, 3)], TzKeyFlags::TangeantUser,
                      static_cast<float>(Number(in)), static_cast<float>(Number(in)), in.Byte() & 3 ? 0x3000000 : 0,
                      static_cast<float>(Small(in, 10) / 10.0), static_cast<float>(Small(in, 10) / 10.0));
    }
    curve->KeyModifyEnd();
}

// Adds one layer element and fills it with values from make. The modes and both array lengths are
// drawn independently, so an element may claim an indexed mode with an empty index array, or hold
// fewer values than the mesh has corners.
template <typename Element, typename Value>
void Fill(ByteCursor& in, KrzLayer* layer, KrzLayerElementKind kind, Value (*make)(ByteCursor&))
{
    // The cast is unchecked, so kind has to name the class given as Element. A mismatched pair
    // would compile and then treat the object as the wrong type.
    auto* element = static_cast<Element*>(layer->CreateElement(kind));
    if (!element) return;
    element->SetMappingMode(static_cast<KrzMappingMode>(Small(in, 5)));
    element->SetReferenceMode(static_cast<KrzReferenceMode>(Small(in, 2)));
    const int direct = Small(in, 12);
    for (int i = 0; i < direct; ++i) element->GetDirectArray()->Add(make(in));
    const int entries = Small(in, 20);
    // The signed remainder runs from -15 to 15, while the direct array has at most 12 entries, so
    // an index can be negative or past the end. Byte 200 becomes -56, and -56 % 16 is -8.
    for (int i = 0; i < entries; ++i) element->GetIndexArray()->Add(static_cast<std::int8_t>(in.Byte()) % 16);
}

KrzVector4 NormalValue(ByteCursor& in)
{
    return Vector(in);
}

KrzVector2 UVValue(ByteCursor& in)
{
    return KrzVector2(Number(in), Number(in));
}

KrzColor ColorValue(ByteCursor& in)
{
    // Channels come from Number, so they can be negative or far above 1. Alpha is fixed.
    return KrzColor(Number(in), Number(in), Number(in), 1.0);
}

// Builds a mesh and hangs it on node, with optional layers, skin and blend shape. Both vectors
// must have at least one entry, since an element is picked by index. The caller has already added
// node to nodes, so a cluster may link to the very node that carries the mesh.
KrzMesh* Mesh(ByteCursor& in, KrzScene* scene, KrzNode* node, const std::vector<KrzSurfaceMaterial*>& materials,
              const std::vector<KrzNode*>& nodes, KrzAnimLayer* animLayer)
{
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    const int points = 1 + Small(in, 9);
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) mesh->SetControlPointAt(Vector(in), i);
    const int polygons = Small(in, 6);
    for (int p = 0; p < polygons; ++p) {
        mesh->OpenPolygon();
        const int corners = 3 + Small(in, 2);
        // The limit is points + 1, so two of the possible indexes name no control point. With 4
        // points the corners range from 0 to 5, and 4 and 5 are out of range.
        for (int c = 0; c < corners; ++c) mesh->AppendPolygonCorner(Small(in, points + 1));
        mesh->ClosePolygon();
    }
    node->SetNodeAttribute(mesh);
    const int nodeMaterials = Small(in, 3);
    // The same material may be picked more than once, so a node can have repeated entries.
    for (int m = 0; m < nodeMaterials; ++m) node->AddMaterial(materials[Small(in, static_cast<int>(materials.size()) - 1)]);
    const int layers = Small(in, 2);
    // A negative result from AppendLayer ends the loop. Without that test, a layer that can't be
    // added would keep the count below the target forever.
    while (mesh->LayerCount() < layers && mesh->AppendLayer() >= 0) {
    }
    for (int l = 0; l < mesh->LayerCount(); ++l) {
        KrzLayer* layer = mesh->LayerAt(l);
        const int elements = Small(in, 4);
        for (int e = 0; e < elements; ++e) {
            switch (Small(in, 4)) {
            case 0:
                Fill<KrzLayerElementNormal>(in, layer, KrzLayerElementKind::Normal, NormalValue);
                break;
            case 1:
                Fill<KrzLayerElementUV>(in, layer, KrzLayerElementKind::UV, UVValue);
                break;
            case 2:
                Fill<KrzLayerElementVertexColor>(in, layer, KrzLayerElementKind::VertexColor, ColorValue);
                break;
            case 3: {
                auto* element = static_cast<KrzLayerElementMaterial*>(layer->CreateElement(KrzLayerElementKind::Material));
                // This break leaves the switch, not the loop, so the remaining elements are still
                // built.
                if (!element) break;
                element->SetMappingMode(static_cast<KrzMappingMode>(Small(in, 5)));
                element->SetReferenceMode(static_cast<KrzReferenceMode>(Small(in, 2)));
                const int entries = Small(in, 8);
                // Values run from -4 to 4, but the node has at most three materials, so 3, 4 and
                // the negative ones match none of them.
                for (int i = 0; i < entries; ++i) element->GetIndexArray()->Add(static_cast<std::int8_t>(in.Byte()) % 5);
                break;
            }
            default:
                layer->CreateElement(KrzLayerElementKind::PolygonGroup);
                break;
            }
        }
    }
    if (in.Byte() & 1) {
        KrzSkin* skin = KrzSkin::Create(scene, "skin");
        const int clusters = Small(in, 3);
        for (int c = 0; c < clusters; ++c) {
            KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
            // When the low two bits are zero the cluster keeps no link, so the writer also meets a
            // skin with a joint missing.
            if (in.Byte() & 3) cluster->SetLink(nodes[Small(in, static_cast<int>(nodes.size()) - 1)]);
            cluster->SetLinkMode(Small(in, 3));
            const int pairs = Small(in, 6);
            // Indexes go up to 14 while the mesh has at most 10 points, and weights may be zero or
            // negative.
            for (int k = 0; k < pairs; ++k) cluster->AddControlPointIndex(Small(in, 14), Number(in));
            cluster->SetTransformLinkMatrix(KrzMatrix(Vector(in), Vector(in), KrzVector4(1.0, 1.0, 1.0)));
            skin->AddCluster(cluster);
        }
        mesh->AttachDeformer(skin);
    }
    if (in.Byte() & 1) {
        KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "shapes");
        mesh->AttachDeformer(blendShape);
        const int channels = Small(in, 2);
        for (int c = 0; c < channels; ++c) {
            KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "channel");
            blendShape->AttachChannel(channel);
            if (in.Byte() & 3) {
                KrzShape* shape = KrzShape::Create(scene, "target");
                // The target's point count is drawn without regard to the mesh: 0 to 12 here
                // against 1 to 10 there. Code that walks both arrays together can't rely on equal
                // lengths.
                const int shapePoints = Small(in, 12);
                shape->InitControlPoints(shapePoints);
                for (int i = 0; i < shapePoints; ++i) shape->SetControlPointAt(Vector(in), i);
                channel->AttachTarget(shape, 100.0);
            }
            channel->DeformPercent.SetDouble(Number(in));
            if (in.Byte() & 1) Keys(in, channel->DeformPercent.GetCurve(animLayer, true));
        }
    }
    return mesh;
}

// Builds the settings, the scene and its nodes, writes the document once, then removes the file
// and the objects. The reads from the cursor are the input format, so their order matters
// throughout.
void Run(KrzManager* manager, ByteCursor& in, const std::string& path)
{
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    if (!settings) return;
    manager->FillIOSettings(settings, false);
    KrzScene* scene = KrzScene::Create(manager, (in.Byte() & 1) ? "" : "scene");
    if (!scene) return;
    settings->SetBoolProp("Export|AdvOptGrp|Collada|Triangulate", in.Byte() & 1);
    settings->SetBoolProp("Export|AdvOptGrp|Collada|SingleMatrix", in.Byte() & 1);
    // One remainder in four sets a frame rate of 0, a value the writer must not divide by.
    settings->SetDoubleProp("Export|AdvOptGrp|Collada|FrameRate", Small(in, 3) == 0 ? 0.0 : 24.0);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "take");
    KrzAnimLayer* animLayer = KrzAnimLayer::Create(scene, "base");
    // The curves made below go on this layer, which reaches the writer as part of the take.
    stack->AddMember(animLayer);
    std::vector<KrzSurfaceMaterial*> materials;
    // The phong material has to stay first, because the texture is connected below through a cast
    // of materials[0] to that class.
    materials.push_back(KrzSurfacePhong::Create(scene, "phong"));
    materials.push_back(KrzSurfaceLambert::Create(scene, "lambert"));
    KrzSurfaceMaterial* plain = KrzSurfaceMaterial::Create(scene, "plain");
    plain->ShadingModel.SetString(KrzString((in.Byte() & 1) ? "constant" : "blinn"));
    materials.push_back(plain);
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "texture");
    // The bar and the ampersand make the writer convert a drive path and escape XML text.
    texture->SetFileName("C|/maps/a&b.png");
    texture->SetMaterialUse(in.Byte() & 1);
    static_cast<KrzSurfacePhong*>(materials[0])->DiffuseColor.ConnectSourceObject(texture);

    // The list starts with the root, so it is never empty when a parent is picked. For the first
    // node the limit is 0, so the root is chosen without using a byte.
    std::vector<KrzNode*> nodes{scene->GetRootNode()};
    const int count = 1 + Small(in, 5);
    for (int i = 0; i < count && in.Left() > 0; ++i) {
        // One name contains a colon. The other starts with a digit and has spaces, an ampersand
        // and angle brackets, none of which can go unchanged into an XML id.
        KrzNode* node = KrzNode::Create(scene, (in.Byte() & 1) ? "n:ode" : "1 & <node>");
        // The parent is picked before the new node joins the list, so a node can't become its own
        // ancestor.
        nodes[Small(in, static_cast<int>(nodes.size()) - 1)]->AddChild(node);
        nodes.push_back(node);
        // Braces evaluate their items from left to right, so the three reads fill X, Y and Z in a
        // fixed order.
        node->LclTranslation.SetVector({Number(in), Number(in), Number(in)});
        node->LclRotation.SetVector({Number(in), Number(in), Number(in)});
        node->SetRotationOrder(0, Small(in, 7));
        if (in.Byte() & 1) node->SetRotationPivot(0, Vector(in));
        if (in.Byte() & 1) node->SetPostRotation(0, Vector(in));
        if (in.Byte() & 1) node->SetGeometricRotation(0, Vector(in));
        if (in.Byte() & 1) Keys(in, node->LclTranslation.GetCurve(animLayer, "X", nullptr, true));
        switch (Small(in, 5)) {
        case 0:
            Mesh(in, scene, node, materials, nodes, animLayer);
            break;
        case 1: {
            KrzLight* light = KrzLight::Create(scene, (in.Byte() & 1) ? "" : "light");
            light->LightType.SetEnum(Small(in, 4));
            node->SetNodeAttribute(light);
            if (in.Byte() & 1) Keys(in, light->Intensity.GetCurve(animLayer, true));
            break;
        }
        case 2: {
            KrzCamera* camera = KrzCamera::Create(scene, "");
            camera->CameraProjectionType.SetEnum(Small(in, 1));
            camera->ApertureMode.SetEnum(Small(in, 4));
            // Byte 128 gives a film height of 0 and smaller bytes give a negative one, so aperture
            // arithmetic in the writer meets both.
            camera->FilmHeight.SetDouble(Number(in));
            node->SetNodeAttribute(camera);
            if (in.Byte() & 1) Keys(in, camera->FocalLength.GetCurve(animLayer, true));
            break;
        }
        case 3:
            node->SetNodeAttribute(KrzSkeleton::Create(scene, "bone"));
            break;
        default:
            break;
        }
    }
    KrzStatus status;
    {
        // The inner block ends the writer's life before the file is removed and the scene's
        // objects are destroyed, so its destructor still runs with the scene in place.
        KrzColladaWriter writer(manager, 0, &status);
        writer.SetSettingsTree(settings);
        if (writer.CreateFile(path.c_str())) writer.WriteDocument(scene);
        writer.CloseFile();
    }
    std::remove(path.c_str());
    // The manager outlives this input. Without this call the scenes of earlier inputs would pile
    // up in it. The pointers in nodes and materials dangle from here on, so nothing may use them
    // afterwards.
    manager->DestroyNonSystemObjects();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The manager and the path are made on the first input and kept for the run. If creation
    // fails, the null pointer stays too, and each later input returns at once.
    static KrzManager* manager = KrzManager::Create();
    static const std::string path = "/tmp/krz-collada-writer-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".dae";
    if (!manager) return 0;
    ByteCursor in{data, size};
    Run(manager, in, path);
    return 0;
}
