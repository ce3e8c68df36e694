// The fix-ups after the sections of a version 6 read: what the file keeps in an older or
// file-specific form (system cameras and the switcher as Model records, materials and textures by
// layer element, encoded names, old light angles, character rolls, turned constraint links, trim
// regions, subdivision levels, shape weights as properties) is put right once everything is read.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzNativePostReadPasses.h"
#include "foundation/KrzRedBlackTree.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzProperty.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNameClashStrategies.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// System cameras leave the node tree into the camera settings, and the last switcher node read
// becomes the scene's switcher. Every object that goes leaves the object map and the node list by
// object, in one pass over each at the end (the map's keys are full record names, not the
// nodes' names).
bool MoveProducerCamerasAndSwitcher(KrzScene* scene, KrzV6ReaderImpl& impl)
{
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    if (settings == nullptr) return true;
    KrzRedBlackTree<const void*> gone;
    KrzArray<KrzNode*> accepted;
    KrzSortedNameMap& nodes = impl.nodeList;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        auto* node = static_cast<KrzNode*>(nodes.GetAt(i));
        // A node destroyed on the way keeps its entry until the end: it is never looked at.
        if (node == nullptr || gone.Find(node) != nullptr) continue;
        if (KrzCamera* camera = node->GetCamera()) {
            if (settings->CopyProducerCamera(node->GetName(), camera) && accepted.Add(node) < 0) return false;
            continue;
        }
        KrzCameraSwitcher* switcher = node->GetCameraSwitcher();
        if (switcher == nullptr) continue;
        KrzCameraSwitcher* former = settings->GetCameraSwitcher();
        if (former == switcher) continue;
        if (KrzNode* formerNode = former != nullptr ? former->GetNode(0) : nullptr) {
            // The settings destroy the former switcher's node (not its switcher, which goes with
            // the node when the node was its only holder).
            gone.Insert(formerNode);
            if (former->GetNodeCount() == 1) gone.Insert(former);
        }
        settings->SetCameraSwitcher(switcher);
    }
    for (int k = accepted.GetCount() - 1; k >= 0; --k) {
        KrzNode* node = accepted[k];
        KrzNodeAttribute* camera = node->GetNodeAttribute();
        if (camera != nullptr && camera->GetNodeCount() == 1) gone.Insert(camera);
        gone.Insert(node);
    }
    if (gone.GetCount() == 0) return true;
    for (auto* entry = impl.objectMap.GetFirst(); entry != nullptr;) {
        auto* next = impl.objectMap.GetNext(entry);
        if (gone.Find(entry->element.value) != nullptr) impl.objectMap.RemoveNode(entry);
        entry = next;
    }
    for (int i = nodes.GetCount() - 1; i >= 0; --i) {
        if (gone.Find(nodes.GetAt(i)) != nullptr) nodes.RemoveAt(i);
    }
    for (int k = accepted.GetCount() - 1; k >= 0; --k) accepted[k]->Destroy();
    return true;
}

// "HotSpot" and "Cone angle" of older files become the light's cone angles.
void UpgradeLightAngles(KrzScene* scene)
{
    const int lights = scene->GetSrcObjectCount(KrzLight::ClassId);
    for (int i = 0; i < lights; ++i) {
        auto* light = static_cast<KrzLight*>(scene->GetSrcObject(KrzLight::ClassId, i));
        if (light == nullptr) continue;
        const KrzProperty hotSpot = light->FindProperty("HotSpot");
        if (hotSpot.IsValid()) light->InnerAngle.CopyValue(hotSpot);
        const KrzProperty cone = light->FindProperty("Cone angle");
        if (cone.IsValid()) light->OuterAngle.CopyValue(cone);
    }
}

// The roll properties of every character come in their file form: the conversion always runs.
void UpgradeCharacters(KrzScene* scene)
{
    const int characters = scene->GetSrcObjectCount(KrzCharacter::ClassId);
    for (int i = 0; i < characters; ++i) {
        auto* character = static_cast<KrzCharacter*>(scene->GetSrcObject(KrzCharacter::ClassId, i));
        if (character == nullptr) continue;
        character->SetVersion(0);
        character->UpgradeVersion();
    }
}

} // namespace

bool KrzFormatReaderV6::FixUpScene(KrzScene* scene)
{
    if (scene == nullptr || mImpl == nullptr) return true;
    if (!MoveProducerCamerasAndSwitcher(scene, *mImpl)) return false;
    scene->ResolveMaterialLayerElementIndices();
    scene->TextureLayerElementsToConnections();
    scene->FixSkeletonRootInheritType(scene->GetRootNode());
    RemapCameraSwitcher(scene);
    RebuildTrimRegions(scene);
    LinkSubdivLevels(scene);
    ConvertLegacyShapeWeights(scene);
    if (GetManager() != nullptr) {
        KrzLayerMaterialConverter converter(GetManager());
        converter.LayerElementsToConnections(scene);
    }
    ApplyLayeredTextureAlphas(scene);
    KrzSceneNameClashStrategy names;
    names.DecodeScene(scene);
    UpgradeLightAngles(scene);
    UpgradeCharacters(scene);
    KrzTurnConstraintLinks(scene);
    KrzBindProducerCameraPositions(scene);
    return true;
}

bool KrzFormatReaderV6::ApplyLayeredTextureAlphas(KrzScene* scene)
{
    if (scene == nullptr) return true;
    const int layered = scene->GetSrcObjectCount(KrzLayeredTexture::ClassId);
    for (int i = 0; i < layered; ++i) {
        auto* texture = static_cast<KrzLayeredTexture*>(scene->GetSrcObject(KrzLayeredTexture::ClassId, i));
        if (texture == nullptr) continue;
        const int sources = texture->GetSrcObjectCount(KrzTexture::ClassId);
        for (int k = 0; k < sources; ++k) {
            auto* source = static_cast<KrzTexture*>(texture->GetSrcObject(KrzTexture::ClassId, k));
            if (source != nullptr) texture->SetTextureAlpha(k, source->TextureAlpha.GetDouble());
        }
    }
    return true;
}

bool KrzFormatReaderV6::StripNestedDocumentPrefixes(KrzDocument* document)
{
    if (document == nullptr) return true;
    // Sub-documents before their parents, without recursion; each document once.
    struct Frame {
        KrzDocument* document;
        int next;
    };
    KrzArray<Frame> stack;
    KrzRedBlackTree<const void*> seen;
    seen.Insert(document);
    if (stack.Add(Frame{document, 0}) < 0) return false;
    while (stack.GetCount() > 0) {
        Frame& top = stack[stack.GetCount() - 1];
        const int count = top.document->GetSrcObjectCount(KrzDocument::ClassId);
        if (top.next < count) {
            auto* inner = static_cast<KrzDocument*>(top.document->GetSrcObject(KrzDocument::ClassId, top.next++));
            if (inner != nullptr && seen.Insert(inner).inserted) stack.Add(Frame{inner, 0});
            continue;
        }
        KrzDocument* at = top.document;
        stack.RemoveLast();
        if (at->GetDocument() == nullptr) continue;
        const KrzString prefix = at->GetNameWithoutNameSpacePrefix() + "::";
        const KrzProperty members = at->GetRootProperty();
        const int total = members.GetSourceObjectCountAny();
        for (int i = 0; i < total; ++i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            if (member == nullptr) continue;
            const KrzString name = member->GetNameWithoutNameSpacePrefix();
            if (name.Length() < prefix.Length() || std::strncmp(name.Text(), prefix.Text(), prefix.Length()) != 0) continue;
            const KrzString rest = name.SubstringFrom(prefix.Length());
            member->SetInitialName(rest.Text());
            member->SetName(rest.Text());
        }
    }
    return true;
}

bool KrzFormatReaderV6::RebuildTrimRegions(KrzScene* scene)
{
    if (scene == nullptr) return true;
    const int trimmed = scene->GetSrcObjectCount(KrzTrimNurbsSurface::ClassId);
    for (int i = 0; i < trimmed; ++i) {
        auto* surface = static_cast<KrzTrimNurbsSurface*>(scene->GetSrcObject(KrzTrimNurbsSurface::ClassId, i));
        if (surface != nullptr) surface->RebuildRegions();
    }
    return true;
}

bool KrzFormatReaderV6::LinkSubdivLevels(KrzScene* scene)
{
    if (scene == nullptr) return true;
    const int count = scene->GetSrcObjectCount(KrzSubDiv::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* subdivision = static_cast<KrzSubDiv*>(scene->GetSrcObject(KrzSubDiv::ClassId, i));
        KrzNode* node = subdivision != nullptr ? subdivision->GetNode(0) : nullptr;
        if (node == nullptr) continue;
        const int attributes = node->GetNodeAttributeCount();
        auto meshAt = [&](int index) -> KrzMesh* {
            KrzNodeAttribute* attribute = node->GetNodeAttributeByIndex(index);
            return attribute != nullptr && attribute->IsA(KrzMesh::ClassId) ? static_cast<KrzMesh*>(attribute) : nullptr;
        };
        subdivision->SetBaseMesh(meshAt(1));
        if (attributes > 2) subdivision->SetFinestMesh(meshAt(attributes - 1));
    }
    return true;
}

bool KrzFormatReaderV6::ConvertLegacyShapeWeights(KrzScene* scene)
{
    if (scene == nullptr) return true;
    const int geometries = scene->GetSrcObjectCount(KrzGeometry::ClassId);
    for (int g = 0; g < geometries; ++g) {
        auto* geometry = static_cast<KrzGeometry*>(scene->GetSrcObject(KrzGeometry::ClassId, g));
        if (geometry == nullptr) continue;
        const int shapes = geometry->DeformerCount(2);
        for (int b = 0; b < shapes; ++b) {
            auto* blend = static_cast<KrzBlendShape*>(geometry->DeformerAt(b, 2));
            if (blend == nullptr) continue;
            for (int c = 0; c < blend->ChannelCount(); ++c) {
                KrzBlendShapeChannel* channel = blend->ChannelAt(c);
                KrzShape* target = channel != nullptr ? channel->TargetAt(0) : nullptr;
                if (target != nullptr) KrzMoveLegacyShapeWeight(scene, *target, *channel, *geometry);
            }
        }
    }
    return true;
}

} // namespace krzsdk
