// The version 5 read after the objects: producer cameras leaving the tree, camera background
// textures by name, the poses and scene information of "SceneGenericPersistence", the global
// settings of both layouts, and the fix-ups of what version 5 files keep in an older form.
#include "formats/native5/KrzFormatReaderV5.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native7/KrzNativePostReadPasses.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNameClashStrategies.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// "HotSpot" and "Cone angle" of older files become the light's cone angles.
void UpgradeLightAngles(KrzScene& scene)
{
    const int lights = scene.GetSrcObjectCount(KrzLight::ClassId);
    for (int i = 0; i < lights; ++i) {
        auto* light = static_cast<KrzLight*>(scene.GetSrcObject(KrzLight::ClassId, i));
        if (light == nullptr) continue;
        const KrzProperty hotSpot = light->FindProperty("HotSpot");
        if (hotSpot.IsValid()) light->InnerAngle.CopyValue(hotSpot);
        const KrzProperty cone = light->FindProperty("Cone angle");
        if (cone.IsValid()) light->OuterAngle.CopyValue(cone);
    }
}

// Version 5 files keep the character rolls in their first form: the conversion always runs.
void UpgradeCharacters(KrzScene& scene)
{
    const int characters = scene.GetSrcObjectCount(KrzCharacter::ClassId);
    for (int i = 0; i < characters; ++i) {
        auto* character = static_cast<KrzCharacter*>(scene.GetSrcObject(KrzCharacter::ClassId, i));
        if (character == nullptr) continue;
        character->SetVersion(0);
        character->UpgradeVersion();
    }
}

} // namespace

bool KrzFormatReaderV5::TakeOverProducerCameras(KrzScene& scene)
{
    KrzSceneCameraSettings* settings = scene.GetSceneCameraSettings();
    if (settings == nullptr || mModels == nullptr) return true;
    // Everything destroyed on the way leaves the maps by object, in one pass over each at the end:
    // the full-name map is keyed "Model::…", not by the node's name.
    KrzRedBlackTree<const void*> gone;
    KrzArray<KrzNode*> accepted;
    for (int i = 0; i < mModels->GetCount(); ++i) {
        auto* node = static_cast<KrzNode*>(mModels->GetAt(i));
        if (node == nullptr || gone.Find(node) != nullptr) continue;
        if (KrzCamera* camera = node->GetCamera()) {
            if (settings->CopyProducerCamera(node->GetName(), camera) && accepted.Add(node) < 0) return false;
            continue;
        }
        KrzCameraSwitcher* switcher = node->GetCameraSwitcher();
        if (switcher == nullptr) continue;
        KrzCameraSwitcher* former = settings->GetCameraSwitcher();
        if (former == switcher) continue;
        // The settings destroy the node of the switcher they held before.
        if (KrzNode* formerNode = former != nullptr ? former->GetNode(0) : nullptr) gone.Insert(formerNode);
        settings->SetCameraSwitcher(switcher);
    }
    for (int k = 0; k < accepted.GetCount(); ++k) gone.Insert(accepted[k]);
    if (gone.GetCount() == 0) return true;
    for (int i = mModels->GetCount() - 1; i >= 0; --i) {
        if (gone.Find(mModels->GetAt(i)) != nullptr) mModels->RemoveAt(i);
    }
    for (int i = mFullNames->GetCount() - 1; i >= 0; --i) {
        if (gone.Find(mFullNames->GetAt(i)) != nullptr) mFullNames->RemoveAt(i);
    }
    if (mRecordReader != nullptr && mRecordReader->GetImpl() != nullptr) {
        auto& objects = mRecordReader->GetImpl()->objectMap;
        for (auto* entry = objects.GetFirst(); entry != nullptr;) {
            auto* next = objects.GetNext(entry);
            if (gone.Find(entry->element.value) != nullptr) objects.RemoveNode(entry);
            entry = next;
        }
    }
    for (int k = accepted.GetCount() - 1; k >= 0; --k) accepted[k]->Destroy();
    return true;
}

bool KrzFormatReaderV5::AddCameraTextureLink(KrzCamera* camera, const char* textureName)
{
    if (camera == nullptr || textureName == nullptr || *textureName == '\0') return true;
    return mCameraTextureNames.Add(textureName, camera);
}

bool KrzFormatReaderV5::ResolveCameraTextureLinks(KrzScene& scene)
{
    if (mCameraTextureNames.GetCount() == 0) return true;
    // The scene's file textures by name, looked up once per camera entry.
    KrzSortedNameMap textures(20, true);
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KrzTexture* texture = scene.GetTexture(i);
        if (texture != nullptr && texture->IsA(KrzFileTexture::ClassId)) textures.AddUnsorted(texture->GetName(), texture);
    }
    for (int i = 0; i < mCameraTextureNames.GetCount(); ++i) {
        const char* name = nullptr;
        auto* camera = static_cast<KrzCamera*>(mCameraTextureNames.GetAt(i, &name));
        if (camera == nullptr || name == nullptr) continue;
        int at = -1;
        if (textures.Find(name, &at) == nullptr) continue;
        // Equal names sit together; the search may land on any of them.
        const auto nameAt = [&textures](int index) {
            const char* text = nullptr;
            textures.GetAt(index, &text);
            return text != nullptr ? text : "";
        };
        while (at > 0 && std::strcmp(nameAt(at - 1), name) == 0) --at;
        KrzProperty& property = camera->BackgroundTexture;
        for (; at < textures.GetCount(); ++at) {
            const char* textureName = nullptr;
            auto* texture = static_cast<KrzTexture*>(textures.GetAt(at, &textureName));
            if (texture == nullptr || std::strcmp(textureName, name) != 0) break;
            if (property.GetSourceObjectCountAny() > 0 && property.GetSourceObjectAt(0) == texture) continue;
            if (!property.NotifySetRequest()) continue;
            property.DisconnectAllSourceObjects();
            property.ConnectSourceObject(texture);
            property.SetValueInheritType(0);
            property.NotifySetDone();
        }
    }
    return true;
}

bool KrzFormatReaderV5::FixUpAfterRead(KrzScene& scene, bool legacy)
{
    if (!legacy) {
        scene.ResolveMaterialLayerElementIndices();
        // Texture ids count among the textures connected to the node: the elements get those
        // textures before they are connected back.
        scene.BuildTextureElementsFromNodes();
        scene.TextureLayerElementsToConnections();
        scene.FixSkeletonRootInheritType(scene.GetRootNode());
    }
    if (GetManager() != nullptr) {
        KrzLayerMaterialConverter converter(GetManager());
        converter.LayerElementsToConnections(&scene);
    }
    RemapCameraSwitcher(&scene);
    KrzClashNameStrategy names;
    names.DecodeScene(&scene);
    UpgradeLightAngles(scene);
    UpgradeCharacters(scene);
    // Version 5 files connect the constrained objects the other way round.
    KrzTurnConstraintLinks(&scene);
    KrzBindProducerCameraPositions(&scene);
    return true;
}

} // namespace krzsdk
