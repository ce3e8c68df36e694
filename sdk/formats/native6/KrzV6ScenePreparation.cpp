// The scene preparation of a version 6 write and its restoration: objects a version 6 file cannot
// hold are made unsavable, properties the target lacks are hidden, unnamed objects are named,
// lights carry their angles under the former names, constrained objects hang below their
// constraints, characters take the older limb-roll layout, and names are made unique. Every
// change but the names is recorded (the native writers' shared record) and given back.
#include "formats/native6/KrzFormatWriterV6.h"

#include "components/cache/KrzCache.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNameClashStrategies.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

constexpr const char* kLimbs[] = {"LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg",
                                  "LeftArm",   "LeftForeArm", "RightArm", "RightForeArm"};

// The older targets: only they lose the property kinds they lack and get material layer elements.
bool IsOlderTarget(const KrzString& name)
{
    static const char* const kOlder[] = {"KRZ201000", "KRZ200900", "KRZ200611", "KRZ200608",
                                         "KRZ200602_WP75", "KRZ60_WP60", "KRZ200508_WP70"};
    for (const char* older : kOlder) {
        if (name == older) return true;
    }
    return false;
}

// The 40 leaf-roll texts ":Leaf" + limb + "Roll" + n, n outer.
struct LeafRollTexts {
    char texts[40][32];
    LeafRollTexts() noexcept
    {
        int at = 0;
        for (int n = 1; n <= 5; ++n) {
            for (const char* limb : kLimbs) {
                char* out = texts[at++];
                std::strcpy(out, ":Leaf");
                std::strcat(out, limb);
                std::strcat(out, "Roll");
                const std::size_t length = std::strlen(out);
                out[length] = static_cast<char>('0' + n);
                out[length + 1] = '\0';
            }
        }
    }
};

const LeafRollTexts& LeafRolls() noexcept
{
    static const LeafRollTexts texts;
    return texts;
}

// The character properties the older layout lacks, in their order (24, 23, 120 and 4 names).
struct HiddenCharacterNames {
    char storage[171][48];
    const char* names[171];
    HiddenCharacterNames() noexcept
    {
        int at = 0;
        auto add = [&](const char* a, const char* b, const char* c) {
            char* out = storage[at];
            std::strcpy(out, a);
            std::strcat(out, b);
            std::strcat(out, c);
            names[at] = out;
            ++at;
        };
        for (const char* limb : kLimbs) {
            add(limb, "RollEx", "");
            add(limb, "RollEx", "Link");
            add(limb, "RollExMode", "");
        }
        static const char* const kPlain[] = {
            "RealisticShoulder",        "CollarStiffnessX",          "CollarStiffnessY",         "CollarStiffnessZ",
            "ExtraCollarRatio",         "LeftLegMaxExtensionAngle",  "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
            "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs",  "StretchStopArmsAndLegs",   "SnSScaleArmsAndLegs",
            "SnSReachLeftWrist",        "SnSReachRightWrist",        "SnSReachLeftAnkle",        "SnSReachRightAnkle",
            "SnSScaleSpine",            "SnSScaleSpineChildren",     "SnSSpineFreedom",          "SnSReachChestEnd",
            "SnSScaleNeck",             "SnSNeckFreedom",            "SnSReachHead"};
        for (const char* plain : kPlain) add(plain, "", "");
        for (int i = 0; i < 40; ++i) {
            const char* leaf = LeafRolls().texts[i] + 1;
            add(leaf, "", "");
            add(leaf, "Link", "");
            add(leaf, "Mode", "");
        }
        for (const char* limb : {"LeftLeg", "RightLeg", "LeftArm", "RightArm"}) add(limb, "FullRollExtraction", "");
    }
};

const HiddenCharacterNames& CharacterNames() noexcept
{
    static const HiddenCharacterNames names;
    return names;
}

template <typename C, typename Visit>
void ForEachOfClass(KrzScene* scene, const Visit& visit)
{
    const int count = scene->GetSrcObjectCount(C::ClassId);
    for (int i = 0; i < count; ++i) {
        if (auto* object = static_cast<C*>(scene->GetSrcObject(C::ClassId, i))) visit(*object);
    }
}

// The FK-effector marker and those of its nodes whose names carry a leaf-roll text.
template <typename Visit>
void ForEachLeafRollMarker(KrzScene* scene, const Visit& visit)
{
    ForEachOfClass<KrzMarker>(scene, [&](KrzMarker& marker) {
        if (marker.MarkerType() == KrzMarker::FKEffector) visit(marker);
    });
}

} // namespace

bool KrzFormatWriterV6::IsLeafRollNodeName(const char* name)
{
    if (name == nullptr) return false;
    for (const auto& text : LeafRolls().texts) {
        if (std::strstr(name, text) != nullptr) return true;
    }
    return false;
}

const char* const* KrzFormatWriterV6::HiddenCharacterPropertyNames(int& count)
{
    count = 171;
    return CharacterNames().names;
}

bool KrzFormatWriterV6::HideProperty(KrzObject* object, const KrzProperty& property)
{
    return mImpl != nullptr && mImpl->sceneChanges.HideProperty(object, property);
}

void KrzFormatWriterV6::HideUnsupportedProperties(KrzScene* scene, bool hide, std::int32_t targetVersion)
{
    if (mImpl == nullptr || scene == nullptr) return;
    if (!hide) {
        // The time markers were hidden through the record like every other property.
        mImpl->sceneChanges.RestoreHiddenProperties();
        return;
    }
    const KrzDataType compound = KrzGetBuiltInDataType(KrzBuiltInDataType::Compound);
    const KrzProperty members = scene->GetRootProperty();
    const int count = members.GetSourceObjectCountAny();
    for (int i = 0; i < count; ++i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
            const std::int32_t code = static_cast<std::int32_t>(property.GetType());
            const bool small = code >= 1 && code <= 8 && targetVersion < 201000;
            const bool newer = (code == 13 || code == 21 || code == 22 || code == 23) && targetVersion < 200900;
            const bool isCompound = targetVersion < 200900 && KrzDataType(property.GetPropertyDataType()) == compound;
            if (small || newer || isCompound) HideProperty(object, property);
        }
        auto hideNamed = [&](const char* name) { HideProperty(object, object->FindProperty(name)); };
        if (object->IsA(KrzNode::ClassId)) {
            hideNamed("Visibility Inheritance");
        } else if (object->IsA(KrzVideo::ClassId)) {
            hideNamed("ImageSequence");
            hideNamed("ImageSequenceOffset");
        } else if (object->IsA(KrzLight::ClassId)) {
            for (const char* name : {"InnerAngle", "OuterAngle", "AreaLightShape", "LeftBarnDoor", "RightBarnDoor",
                                     "TopBarnDoor", "BottomBarnDoor", "EnableBarnDoor"})
                hideNamed(name);
        }
    }
    // Flag 64 only where it was not set before, so the restoration leaves the others alone.
    if (KrzGlobalSettings* settings = scene->GetGlobalSettings()) {
        HideProperty(settings, settings->FindProperty("CurrentTimeMarker"));
        const KrzProperty markers = settings->FindProperty("TimeMarker");
        HideProperty(settings, markers);
        for (KrzProperty child = markers.IsValid() ? markers.GetChild() : KrzProperty(); child.IsValid(); child = child.GetSibling())
            HideProperty(settings, child);
    }
}

void KrzFormatWriterV6::PrepareScene(KrzScene* scene)
{
    if (mImpl == nullptr || scene == nullptr) return;
    KrzNativeSceneChanges& changes = mImpl->sceneChanges;
    const KrzString target = TargetVersionName();
    mImpl->materialsConverted = false;
    // The names given and encoded below stay after the write; one that lost memory on the way
    // would stay emptied or cut, so when the preparation runs short every name goes back.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    mImpl->preparationMark = memory;
    KrzSceneNameSnapshot keptNames;
    const bool namesKept = keptNames.Take(scene);

    HandOverShapeAnimation(scene);
    auto unsave = [&](KrzObject& object) { changes.MakeUnsavable(&object); };
    ForEachOfClass<KrzBlendShape>(scene, unsave);
    ForEachOfClass<KrzBlendShapeChannel>(scene, unsave);
    ForEachOfClass<KrzShape>(scene, unsave);
    ForEachOfClass<KrzLine>(scene, unsave);
    ForEachOfClass<KrzProceduralTexture>(scene, unsave);
    ForEachLeafRollMarker(scene, [&](KrzMarker& marker) {
        const int nodes = marker.GetNodeCount();
        int unsaved = 0;
        for (int n = 0; n < nodes; ++n) {
            KrzNode* node = marker.GetNode(n);
            if (node == nullptr || !IsLeafRollNodeName(node->GetName())) continue;
            changes.MakeUnsavable(node);
            ++unsaved;
        }
        if (unsaved == nodes) changes.MakeUnsavable(&marker);
    });
    ForEachOfClass<KrzCachedEffect>(scene, unsave);
    ForEachOfClass<KrzCache>(scene, [&](KrzCache& cache) {
        if (cache.GetDstObjectCount(KrzObject::ClassId) == cache.GetDstObjectCount(KrzCachedEffect::ClassId) + 1)
            changes.MakeUnsavable(&cache);
    });

    int attributeIndex = 0;
    ForEachOfClass<KrzNodeAttribute>(scene, [&](KrzNodeAttribute& attribute) {
        const int position = attributeIndex++;
        if (attribute.GetName() != nullptr && *attribute.GetName() != '\0') return;
        KrzObject* holder = attribute.GetDstObject(KrzNode::ClassId, 0);
        const KrzString name = holder != nullptr ? KrzString(holder->GetName())
                                                 : KrzString("NodeAttribute ") + KrzString(position);
        attribute.SetName(name.Text());
    });
    ForEachOfClass<KrzDeformer>(scene, [&](KrzDeformer& deformer) {
        if (deformer.GetName() != nullptr && *deformer.GetName() != '\0') return;
        KrzObject* attribute = deformer.GetDstObject(KrzNodeAttribute::ClassId, 0);
        KrzObject* node = attribute != nullptr ? attribute->GetDstObject(KrzNode::ClassId, 0) : nullptr;
        if (node == nullptr) return;
        const std::int32_t type = deformer.GetDeformerType();
        KrzString name(type == KrzDeformer::TypeSkin ? "Skin " : type == KrzDeformer::TypeVertexCache ? "VertexCache " : " ");
        name += node->GetName();
        deformer.SetName(name.Text());
    });
    ForEachOfClass<KrzSubDeformer>(scene, [&](KrzSubDeformer& cluster) {
        if (cluster.GetName() != nullptr && *cluster.GetName() != '\0') return;
        KrzObject* link = cluster.GetSrcObject(KrzNode::ClassId, 0);
        if (link == nullptr) return;
        KrzString name("Cluster ");
        name += link->GetName();
        cluster.SetName(name.Text());
    });

    changes.ConvertAreaLights(scene);
    changes.CopyLightAnglesToFormerNames(scene, false);
    changes.ReverseConstraintLinks(scene);
    if (IsOlderTarget(target)) {
        HideUnsupportedProperties(scene, true, KrzFileVersionFromName(target.Text()));
        // Without a copy of the connection form (memory short: the write fails) the scene is
        // left in that form rather than converted with no way back.
        if (mImpl->keptForm.Take(scene)) {
            KrzLayerMaterialConverter converter(GetManager());
            converter.ConnectionsToLayerElements(scene);
            mImpl->materialsConverted = true;
        }
    }
    int names = 0;
    const char* const* characterNames = HiddenCharacterPropertyNames(names);
    ForEachOfClass<KrzCharacter>(scene, [&](KrzCharacter& character) {
        for (int i = 0; i < names; ++i) HideProperty(&character, character.FindProperty(characterNames[i]));
    });
    changes.ConvertCharactersToOlderLayout(scene);
    ForEachOfClass<KrzControlSetPlug>(scene, [&](KrzControlSetPlug& plug) {
        for (const auto& text : LeafRolls().texts) HideProperty(&plug, plug.FindProperty(text + 1));
    });
    // Animation reaches a version 6 file only through the takes.
    ForEachOfClass<KrzAnimStack>(scene, unsave);
    ForEachOfClass<KrzAnimLayer>(scene, unsave);
    ForEachOfClass<KrzAnimCurveNode>(scene, unsave);
    ForEachOfClass<KrzAnimCurve>(scene, unsave);
    KrzSceneNameClashStrategy renamer;
    if (namesKept) renamer.EncodeScene(scene);
    if (namesKept && KrzAllocationFailedSince(memory)) keptNames.Restore();
}

void KrzFormatWriterV6::RestoreScene(KrzScene* scene)
{
    if (mImpl == nullptr) return;
    // Only what the preparation changed goes back: savable flags where it cleared them, flag 64
    // where it set it, the area lights, the light angles, the constraint links and the rolls.
    mImpl->sceneChanges.RestoreLightAngles();
    mImpl->sceneChanges.RestoreCharacterLayout();
    mImpl->sceneChanges.RestoreConstraintLinks();
    mImpl->sceneChanges.RestoreUnsavableObjects();
    mImpl->sceneChanges.RestoreAreaLights();
    HideUnsupportedProperties(scene, false, 0);
    if (scene != nullptr && mImpl->materialsConverted) {
        // A write that ran short of memory (the conversion cut short included) or was cancelled
        // gets the kept form back: converting a layer form back makes new materials.
        const bool failed = mImpl->cancelled || KrzAllocationFailedSince(mImpl->preparationMark);
        if (!failed) {
            KrzLayerMaterialConverter converter(GetManager());
            converter.LayerElementsToConnections(scene);
        }
        if (failed || KrzAllocationFailedSince(mImpl->preparationMark)) mImpl->keptForm.Restore();
    }
    mImpl->keptForm.Release();
    mImpl->materialsConverted = false;
    TakeBackShapeAnimation(scene);
    mImpl->sceneChanges.RestoreAll();
}

} // namespace krzsdk
