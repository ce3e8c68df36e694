// A small scene built from untrusted bytes the way readers fill one (stored axis conventions and
// units as given, node loops, curve nodes and keys, poses with and without nodes, layer elements
// with any index entries, materials and textures), then the scene-wide passes, the axis and unit
// conversions and the pivot conversion. Nothing may read outside an array, hang, leak or crash.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace krzsdk;

// Seeds are written only on request, and an ordinary run goes straight on to the inputs. The
// lengths are given by hand because the seeds hold zero bytes: built from a plain C string, the
// first one would end after five bytes instead of 23.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x05\x01\x01\x02\x01\x00\x01\x00\x00\x00\x00\x00\x00\x59\x40\x03\x02\x01\x04\x05\x06\x07\x08", 23),
        std::string_view("\x07\x00\x01\x01\x01\x01\x01\xff\xff\xff\xff\xff\xff\xff\x7f\x09\x08\x07\x06\x05\x04\x03\x02\x01", 24),
        std::string_view("\x03\x02\xff\x00\x7f\x01\x80\x00\x00\x00\x00\x00\x00\xf8\x7f\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0", 25),
    });
    return 0;
}

using krzfuzz::ByteCursor;

namespace {

// Maps one byte to 0 through limit, both ends included: byte 13 with limit 10 gives 13 % 11 = 2.
// The limit must not be -1, which would divide by zero, so callers that pass a size less one need
// at least one element.
int Small(ByteCursor& in, int limit)
{
    return static_cast<int>(in.Byte()) % (limit + 1);
}

KrzVectorTemplate3<double> Vector(ByteCursor& in)
{
    // Braces fix the evaluation order from left to right, so the same bytes give the same x, y and
    // z with every compiler. Plain function arguments would not promise that.
    return {in.Double(), in.Double(), in.Double()};
}

KrzTimeValue Time(ByteCursor& in)
{
    // Widened before the multiplication, since a large 32-bit value times 1000 does not fit in 32
    // bits.
    return KrzTimeValue(static_cast<std::int64_t>(in.Int()) * 1000);
}

// Adds up to four keys between KeyModifyBegin and KeyModifyEnd. A null curve is skipped without
// using any bytes, so callers can pass the result of GetCurve straight in.
void Keys(ByteCursor& in, KrzAnimCurve* curve)
{
    if (curve == nullptr) return;
    const int keys = Small(in, 4);
    curve->KeyModifyBegin();
    for (int k = 0; k < keys; ++k) {
        // Times come in any order and may repeat, so the value goes to the index KeyAdd returns
        // and not to k. A negative index means there is no key to set, and then no value is read
        // either.
        const int index = curve->KeyAdd(Time(in));
        if (index >= 0) curve->KeySetValue(index, static_cast<float>(in.Double()));
    }
    curve->KeyModifyEnd();
}

// Builds the scene first and then converts it, drawing every choice from the cursor. Nothing is
// freed at the end: the caller clears the manager after each input, so a return added here needs
// no cleanup.
void Run(KrzManager* manager, ByteCursor& in)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    // Conventions and units as a file stores them: any six integers, any scale.
    KrzAxisConvention stored;
    // The signed cast lets negative axis values through as well: byte 0xff is stored as -1.
    stored.SetAxes(static_cast<std::int8_t>(in.Byte()), static_cast<std::int8_t>(in.Byte()), static_cast<std::int8_t>(in.Byte()),
                   static_cast<std::int8_t>(in.Byte()), static_cast<std::int8_t>(in.Byte()), static_cast<std::int8_t>(in.Byte()));
    settings->SetAxisConvention(stored);
    settings->UnitScaleFactor.SetDouble(in.Double());
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");

    // Nodes under any earlier node (with the odd loop a reader's raw links can make).
    std::vector<KrzNode*> nodes{scene->GetRootNode()};
    // At least one node besides the root, eleven at most. The picks below rely on it: 1 +
    // Small(in, count - 1) runs from 1 to count, which is valid even for a count of 1 and leaves
    // out the root at index 0.
    const int count = 1 + Small(in, 10);
    for (int i = 0; i < count; ++i) {
        KrzNode* node = KrzNode::Create(scene, (in.Byte() & 1) ? "Krz_Root" : "node");
        // The new node joins the vector only at the end of its pass, so its parent is the root or
        // an earlier node. The first one always lands under the root.
        nodes[Small(in, static_cast<int>(nodes.size()) - 1)]->AddChild(node);
        node->LclTranslation.SetVector(Vector(in));
        node->LclRotation.SetVector(Vector(in));
        if (in.Byte() & 1) node->LclScaling.SetVector(Vector(in));
        node->SetInheritType(Small(in, 3));
        node->SetLegacyFileFlag(in.Byte() & 1);
        if (in.Byte() & 1) node->SetRotationPivot(0, KrzVector4(in.Double(), 0.0, 0.0, 0.0));
        if (in.Byte() & 1) node->SetPreRotation(0, KrzVector4(0.0, in.Double(), 0.0, 0.0));
        if (in.Byte() & 1) node->SetRotationOrder(0, Small(in, 7));
        if (in.Byte() & 1) Keys(in, node->LclTranslation.GetCurve(layer, "X", nullptr, true));
        if (in.Byte() & 1) Keys(in, node->LclScaling.GetCurve(layer, "Y", nullptr, true));
        nodes.push_back(node);
    }

    // Attributes: a camera, a light with decay, a skinned mesh with layer elements.
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    nodes[1 + Small(in, count - 1)]->SetNodeAttribute(camera);
    KrzLight* light = KrzLight::Create(scene, "light");
    light->DecayTypeProperty.SetEnum(Small(in, 5));
    nodes[1 + Small(in, count - 1)]->SetNodeAttribute(light);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    const int holders = Small(in, 3);
    // With no holder the mesh stays off the node tree, and with several it is shared. The same
    // node can be drawn twice.
    for (int h = 0; h < holders; ++h) nodes[1 + Small(in, count - 1)]->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    skin->AddCluster(cluster);
    // Unlike the attribute picks, this one starts at index 0, so a cluster may be linked to the
    // root.
    cluster->SetLink(nodes[Small(in, count)]);
    KrzLayer* meshLayer = mesh->LayerAt(mesh->AppendLayer());
    std::vector<KrzSurfaceMaterial*> materials;
    for (int m = 0; m < 2; ++m) {
        KrzSurfaceMaterial* material = KrzSurfacePhong::Create(scene, "material");
        if (in.Byte() & 1) {
            KrzProperty::Create(material, KrzGetBuiltInDataType(KrzBuiltInDataType::KString), "YmraAssetReferenceID")
                .SetString("asset");
        }
        if (in.Byte() & 1) nodes[1 + Small(in, count - 1)]->AddMaterial(material);
        materials.push_back(material);
    }
    if (meshLayer != nullptr) {
        for (int kind : {static_cast<int>(KrzLayerElementKind::Material), KrzTextureChannelFirst, KrzTextureChannelFirst + 3}) {
            if (!(in.Byte() & 1)) continue;
            KrzLayerElement* element = meshLayer->CreateElement(kind);
            if (element == nullptr) continue;
            element->SetReferenceMode(static_cast<KrzReferenceMode>(Small(in, 2)));
            const int entries = Small(in, 6);
            // The remainder keeps its sign, so entries run from -7 to 7: -9 % 8 gives -1. Negative
            // indices and ones past the direct array are both wanted here.
            for (int e = 0; e < entries; ++e) element->GetIndexArray()->Add(in.Int() % 8);
            // The kind test has to stay ahead of the cast below, which holds only for texture
            // channels. At most one texture is added, so any entry other than 0 points outside the
            // direct array.
            if (kind != static_cast<int>(KrzLayerElementKind::Material) && (in.Byte() & 1)) {
                KrzTexture* texture = KrzFileTexture::Create(scene, "texture");
                static_cast<KrzLayerElementTexture*>(element)->GetDirectArray()->Add(texture);
            }
        }
    }

    // A pose with entries of any node, null ones included.
    KrzPose* pose = KrzPose::Create(scene, "pose");
    pose->SetPoseType(in.Byte() & 1);
    for (KrzNode* node : nodes) {
        if (in.Byte() & 1) pose->Add(node, KrzGeneralMatrix(KrzMatrix(KrzVector4(Vector(in)), KrzVector4(), KrzVector4(1, 1, 1, 0))), in.Byte() & 1);
    }
    // Comes after the attributes, the cluster link and the pose, so that any of them may have
    // referred to the destroyed node. The root is never picked.
    if (in.Byte() & 1) nodes[1 + Small(in, count - 1)]->Destroy();  // a pose entry that loses its node
    // One pointer may now dangle. From here on nodes are reached through the scene only.
    nodes.clear();

    // The passes, both conversions and the pivot conversion, in an order the bytes choose.
    const KrzAxisConvention target(Small(in, 7));
    const KrzSceneUnit unit(in.Double(), (in.Byte() & 1) ? in.Double() : 1.0);
    // Four draws out of six groups, with repeats allowed, so a conversion can also run on a scene
    // that has already been converted or rescaled.
    for (int step = 0; step < 4; ++step) {
        switch (Small(in, 5)) {
        case 0:
            scene->ConnectTextureElementsToNodes();
            scene->BuildTextureElementsFromNodes();
            break;
        case 1:
            scene->BuildMaterialElementsFromNodes();
            scene->ConvertIndexMaterialElements();
            scene->ReplaceAssetMaterials();
            break;
        case 2:
            target.ApplyToScene(scene);
            unit.RescaleScene(scene, KrzUnitRescaleAll);
            break;
        case 3:
            scene->FixSkeletonRootInheritType(scene->GetRootNode());
            scene->ConvertRrsToRSrs(scene->GetRootNode(), nullptr);
            scene->SyncInstancedShow();
            break;
        case 4:
            // The root starts out with a child, but the Destroy above can take it away.
            if (KrzNode* first = scene->GetRootNode()->GetChild(0)) {
                target.ApplyToSceneThroughRoot(scene, first);
                unit.RescaleSceneByRootNode(scene, first, KrzUnitRescaleAll);
            }
            break;
        default:
            // The first argument runs from 0 to 60, so zero is tried too.
            scene->GetRootNode()->ResetPivotSetAndConvertAnimation(static_cast<double>(Small(in, 60)), in.Byte() & 1,
                                                                   in.Byte() & 1, in.Byte() & 1);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Created once and kept for the whole process, so every input shares this manager.
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    ByteCursor in{data, size};
    Run(manager, in);
    // Clears what Run created before the next input; otherwise scenes would pile up in the shared
    // manager and one input could affect another.
    manager->DestroyNonSystemObjects();
    return 0;
}
