// The top-level records of a version 5 scene section that only the writer makes: the switcher
// block, the characters with their control sets, the constraint summary, the persistence block of
// poses and scene information, the settings blocks, and the animated-channel flags the material
// and texture records of the model walk look up.
#include "formats/native5/KrzFormatWriterV5.h"

#include "foundation/KrzColor.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "formats/native6/KrzV6HeaderFields.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimUtilities.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

struct SingleLink {
    const char* field;
    int nodeId;
};
constexpr SingleLink kSingleLinks[] = {
    {"REFERENCE", 67}, {"LEFT_FLOOR", 68}, {"RIGHT_FLOOR", 69}, {"LEFT_HANDFLOOR", 96}, {"RIGHT_HANDFLOOR", 97},
};

struct GroupField {
    const char* field;
    int group;
};
// The character's groups in file order; the control set has all but "PROPS".
constexpr GroupField kGroupFields[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},      {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};
constexpr int kGameModeParentGroup = 8;
constexpr int kOldestNodeVersion = 4000;

bool NodeInScene(const KrzNode* node, const KrzScene* scene)
{
    if (node == nullptr || scene == nullptr) return false;
    int depth = 0;
    for (const KrzDocument* at = node->GetDocument(); at != nullptr && depth < 256; at = at->GetDocument(), ++depth) {
        if (at == scene) return true;
        if (at->GetDocument() == at) break;
    }
    return false;
}

void PutColor4(KrzFieldFile& file, const char* name, const KrzColor& colour, double alpha)
{
    file.BeginWriteField(name);
    for (int i = 0; i < 3; ++i) file.PutDouble(colour[i]);
    file.PutDouble(alpha);
    file.EndWriteField();
}

bool AnyChannelAnimated(KrzObject* object, const char* property)
{
    for (const char* channel : {"X", "Y", "Z"}) {
        if (IsPropertyChannelAnimated(object, property, channel)) return true;
    }
    return false;
}

bool SingleChannelAnimated(KrzObject* object, const char* property)
{
    return IsPropertyChannelAnimated(object, property, nullptr);
}

KrzVector4 ScaledColour(const KrzObject& object, const char* colourName, const char* factorName)
{
    const KrzProperty colour = object.FindProperty(colourName);
    const KrzProperty factor = object.FindProperty(factorName);
    if (!colour.IsValid()) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    const KrzVectorTemplate3<double> value = colour.GetAs<KrzVectorTemplate3<double>>();
    const double scale = factor.IsValid() ? factor.GetDouble() : 1.0;
    return KrzVector4(value[0] * scale, value[1] * scale, value[2] * scale, 0.0);
}

} // namespace

// --- Channel flags --------------------------------------------------------------------------------------

bool KrzFormatWriterV5::CollectChannelFlags(KrzScene* scene)
{
    ClearChannelFlags();
    if (scene == nullptr) return true;
    for (int i = 0; i < scene->GetTextureCount(); ++i) {
        KrzTexture* texture = scene->GetTexture(i);
        if (texture == nullptr) continue;
        std::uint64_t flags = 0;
        if (AnyChannelAnimated(texture, "Translation")) flags |= 1u;
        if (AnyChannelAnimated(texture, "Rotation")) flags |= 2u;
        if (AnyChannelAnimated(texture, "Scaling")) flags |= 4u;
        // The alpha a texture carries is its texture-alpha property.
        if (SingleChannelAnimated(texture, texture->TextureAlpha.GetName().Text())) flags |= 8u;
        if (!mTextureFlags.Add(texture, flags)) return false;
    }
    for (int i = 0; i < scene->GetMaterialCount(); ++i) {
        KrzSurfaceMaterial* material = scene->GetMaterial(i);
        if (material == nullptr) continue;
        std::uint64_t flags = 0;
        if (AnyChannelAnimated(material, "AmbientColor") || AnyChannelAnimated(material, "Ambient")) flags |= 1u;
        if (AnyChannelAnimated(material, "DiffuseColor") || AnyChannelAnimated(material, "Diffuse")) flags |= 2u;
        if (AnyChannelAnimated(material, "SpecularColor") || AnyChannelAnimated(material, "Specular")) flags |= 4u;
        if (AnyChannelAnimated(material, "EmissiveColor") || AnyChannelAnimated(material, "Emissive")) flags |= 8u;
        // The single-valued channels are those of the properties the record's values come from.
        if (SingleChannelAnimated(material, "TransparencyFactor")) flags |= 16u;
        if (SingleChannelAnimated(material, "ShininessExponent")) flags |= 32u;
        if (SingleChannelAnimated(material, "ReflectionFactor")) flags |= 64u;
        if (!mMaterialFlags.Add(material, flags)) return false;
    }
    return true;
}

void KrzFormatWriterV5::ClearChannelFlags() noexcept
{
    mTextureFlags.Clear();
    mMaterialFlags.Clear();
}

int KrzFormatWriterV5::TextureAnimatedChannels(KrzObject* texture, const char* (&names)[4])
{
    const std::uint64_t flags = texture != nullptr ? mTextureFlags.Find(texture) : 0;
    static const char* const kNames[] = {"Translation", "Rotation", "Scaling", "Alpha"};
    int count = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if ((flags & (1u << bit)) != 0) names[count++] = kNames[bit];
    }
    return count;
}

int KrzFormatWriterV5::MaterialAnimatedChannels(KrzObject* material, const char* (&names)[7])
{
    const std::uint64_t flags = material != nullptr ? mMaterialFlags.Find(material) : 0;
    // Listed in the record's order, not the flag order.
    struct Entry {
        int bit;
        const char* name;
    };
    static const Entry kOrder[] = {{3, "Emissive"}, {0, "Ambient"},      {1, "Diffuse"},  {2, "Specular"},
                                   {4, "Opacity"},  {6, "Reflectivity"}, {5, "Shininess"}};
    int count = 0;
    for (const Entry& entry : kOrder) {
        if ((flags & (1u << entry.bit)) != 0) names[count++] = entry.name;
    }
    return count;
}

// --- Services -------------------------------------------------------------------------------------------

void KrzFormatWriterV5::GetLegacyMaterialValues(KrzSurfaceMaterial* material, KrzString& shading, KrzVector4& ambient,
                                                KrzVector4& diffuse, KrzVector4& specular, KrzVector4& emissive,
                                                double& shininess, double& opacity, double& reflectivity)
{
    const KrzVector4 zero(0.0, 0.0, 0.0, 0.0);
    ambient = diffuse = specular = emissive = zero;
    shininess = 0.0;
    opacity = 1.0;
    reflectivity = 0.0;
    shading = KrzString();
    if (material == nullptr) return;
    const KrzProperty first = material->GetFirstProperty();
    shading = first.IsValid() && first.GetType() == KrzTypeCode::KString ? first.GetString() : material->ShadingModel.GetString();
    const bool lambert = material->IsA(KrzSurfaceLambert::ClassId);
    const bool phong = material->IsA(KrzSurfacePhong::ClassId);
    ambient = ScaledColour(*material, "AmbientColor", "AmbientFactor");
    diffuse = ScaledColour(*material, "DiffuseColor", "DiffuseFactor");
    emissive = ScaledColour(*material, "EmissiveColor", "EmissiveFactor");
    if (!lambert || phong) specular = ScaledColour(*material, "SpecularColor", "SpecularFactor");
    if (phong) {
        auto* surface = static_cast<KrzSurfacePhong*>(material);
        shininess = surface->ShininessExponent.GetDouble();
        reflectivity = surface->ReflectionFactor.GetDouble();
    } else if (!lambert) {
        const KrzProperty exponent = material->FindProperty("ShininessExponent");
        const KrzProperty reflection = material->FindProperty("ReflectionFactor");
        if (exponent.IsValid()) shininess = exponent.GetDouble();
        if (reflection.IsValid()) reflectivity = reflection.GetDouble();
    }
    const KrzProperty colour = material->FindProperty("TransparentColor");
    const KrzProperty factor = material->FindProperty("TransparencyFactor");
    double mean = 0.0;
    if (colour.IsValid()) {
        const KrzVectorTemplate3<double> value = colour.GetAs<KrzVectorTemplate3<double>>();
        mean = (value[0] + value[1] + value[2]) / 3.0;
    }
    if (colour.IsValid() && factor.IsValid()) opacity = 1.0 - mean * factor.GetDouble();
    else if (factor.IsValid()) opacity = 1.0 - factor.GetDouble();
    else if (colour.IsValid()) opacity = 1.0 - mean;
}

bool KrzFormatWriterV5::HasAnimatedPropertyOfType(KrzObject* object, const char* dataTypeName)
{
    if (object == nullptr || dataTypeName == nullptr) return false;
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
        const char* name = KrzDataType(property.GetPropertyDataType()).GetName();
        if (name == nullptr || std::strcmp(name, dataTypeName) != 0) continue;
        // Any curve node of the property counts, whichever stack it belongs to.
        const KrzObjectFilter filter = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
        const int nodes = property.GetSourceObjectCount(filter);
        for (int n = 0; n < nodes; ++n) {
            auto* node = static_cast<KrzAnimCurveNode*>(property.GetSourceObject(filter, n));
            if (node == nullptr) continue;
            for (int c = 0; c < node->GetChannelsCount(); ++c) {
                if (node->GetCurveCount(c) > 0) return true;
            }
        }
    }
    return false;
}

// --- Switcher -------------------------------------------------------------------------------------------

bool KrzFormatWriterV5::WriteSwitcher(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    const int cameras = scene->GetSrcObjectCount(KrzCamera::ClassId);
    if (cameras == 0) return true;
    file->BeginWriteField("Switcher");
    file->BeginWriteBlock();
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzCameraSwitcher* switcher = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    if (KrzNode* node = switcher != nullptr ? switcher->GetNode() : nullptr) WriteModelBody(node);
    file->BeginWriteField("CameraIndexName");
    for (int i = 0; i < cameras; ++i) {
        KrzObject* camera = scene->GetSrcObject(KrzCamera::ClassId, i);
        if (camera != nullptr) file->PutString(camera->GetNameWithNameSpace().Text());
    }
    file->EndWriteField();
    file->EndWriteBlockAndField();
    return true;
}

// --- Characters -----------------------------------------------------------------------------------------

bool KrzFormatWriterV5::WriteCharacterLink(KrzCharacter* character, int nodeId, KrzScene* scene, bool defaults)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return false;
    static const char* const kOffsets[] = {"TOFFSETX", "TOFFSETY", "TOFFSETZ", "ROFFSETX", "ROFFSETY",
                                           "ROFFSETZ", "SOFFSETX", "SOFFSETY", "SOFFSETZ"};
    KrzCharacterLink link;
    // A link is set when its node lies in the scene or it is named.
    const bool set = character->GetCharacterLink(nodeId, &link) &&
                     (NodeInScene(link.node, scene) || !link.templateName.IsEmpty());
    double values[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    if (set) {
        if (link.node != nullptr) file->WriteStringField("MODEL", link.node->GetNameWithNameSpace().Text());
        if (!link.templateName.IsEmpty()) file->WriteStringField("NAME", link.templateName.Text());
        for (int i = 0; i < 3; ++i) {
            values[i] = link.offsetT[i];
            values[3 + i] = link.offsetR[i];
            values[6 + i] = link.offsetS[i];
        }
    } else if (!defaults) {
        return false;
    }
    for (int i = 0; i < 9; ++i) file->WriteDoubleField(kOffsets[i], values[i]);
    return true;
}

bool KrzFormatWriterV5::WriteCharacterGroup(KrzCharacter* character, int group, KrzScene* scene, bool defaults)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    const int count = KrzCharacter::GetGroupCount(group);
    for (int i = 0; i < count; ++i) {
        const int nodeId = KrzCharacter::GetGroupNodeId(group, i);
        KrzCharacterLink link;
        const bool set = character->GetCharacterLink(nodeId, &link) &&
                         (NodeInScene(link.node, scene) || !link.templateName.IsEmpty());
        if (!set && !(defaults && KrzCharacter::GetGroupNodeVersion(group, i) <= kOldestNodeVersion)) continue;
        const char* name = KrzCharacter::GetGroupNodeName(group, i);
        file->BeginWriteField("LINK");
        file->PutString(name != nullptr ? name : "");
        file->BeginWriteBlock();
        WriteCharacterLink(character, nodeId, scene, defaults);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV5::WriteControlSet(KrzCharacter* character, KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    const KrzControlSet* set = character->GetControlSet();
    file->WriteIntField("TYPE", set->GetType());
    file->WriteIntField("LOCK_XFORM", set->GetLockTransform() ? 1 : 0);
    file->WriteIntField("LOCK_PICK", set->GetLock3DPick() ? 1 : 0);
    const auto controlLink = [&](int nodeId) {
        KrzControlSetLink link;
        if (!set->GetControlSetLink(nodeId, &link)) return;
        if (link.node != nullptr && NodeInScene(link.node, scene))
            file->WriteStringField("MODEL", link.node->GetNameWithNameSpace().Text());
        if (!link.templateName.IsEmpty()) file->WriteStringField("NAME", link.templateName.Text());
    };
    file->BeginWriteField("REFERENCE");
    file->BeginWriteBlock();
    controlLink(67);
    file->EndWriteBlockAndField();
    // The groups pick their nodes as the character's do (set, or old enough for a default) and
    // hold the control set's own links.
    for (const GroupField& group : kGroupFields) {
        if (group.group == 7) continue; // the control set has no props
        file->BeginWriteField(group.field);
        file->BeginWriteBlock();
        const int count = KrzCharacter::GetGroupCount(group.group);
        for (int i = 0; i < count; ++i) {
            const int nodeId = KrzCharacter::GetGroupNodeId(group.group, i);
            KrzControlSetLink link;
            const bool linked = set->GetControlSetLink(nodeId, &link) &&
                                (NodeInScene(link.node, scene) || !link.templateName.IsEmpty());
            if (!linked && KrzCharacter::GetGroupNodeVersion(group.group, i) > kOldestNodeVersion) continue;
            const char* name = KrzCharacter::GetGroupNodeName(group.group, i);
            file->BeginWriteField("LINK");
            file->PutString(name != nullptr ? name : "");
            file->BeginWriteBlock();
            controlLink(nodeId);
            file->EndWriteBlockAndField();
        }
        file->EndWriteBlockAndField();
    }
    file->BeginWriteField("EFFECTOR");
    file->BeginWriteBlock();
    for (int id = 0; id < KrzControlSet::EffectorCount; ++id) {
        KrzControlSetEffector effector;
        if (!set->GetEffector(id, &effector) || !NodeInScene(effector.node, scene)) continue;
        const char* word = KrzControlSet::GetEffectorName(id);
        file->BeginWriteField("LINK");
        file->BeginWriteBlock();
        file->WriteStringField("NAME", word != nullptr ? word : "");
        file->WriteStringField("MODEL", effector.node->GetNameWithNameSpace().Text());
        file->WriteIntField("SHOW", effector.show ? 1 : 0);
        file->WriteIntField("TACTIVE", effector.tActive ? 1 : 0);
        file->WriteIntField("RACTIVE", effector.rActive ? 1 : 0);
        file->WriteIntField("CANDIDATE_TACTIVE", effector.candidateTActive ? 1 : 0);
        file->WriteIntField("CANDIDATE_RACTIVE", effector.candidateRActive ? 1 : 0);
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    file->BeginWriteField("EFFECTOR_AUX1");
    file->BeginWriteBlock();
    for (int id = 0; id < KrzControlSet::EffectorCount; ++id) {
        KrzNode* pivot = nullptr;
        if (!set->GetEffectorAux(id, &pivot, 1) || !NodeInScene(pivot, scene)) continue;
        const char* word = KrzControlSet::GetEffectorName(id);
        file->BeginWriteField("LINK");
        file->BeginWriteBlock();
        file->WriteStringField("NAME", word != nullptr ? word : "");
        file->WriteStringField("MODEL", pivot->GetNameWithNameSpace().Text());
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteCharacter(KrzCharacter* character, KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || scene == nullptr || file == nullptr) return true;
    file->WriteIntField("CHARACTERIZE", 1);
    file->WriteIntField("LOCK_XFORM", 0);
    file->WriteIntField("LOCK_PICK", 0);
    file->WriteStringField("CONSTRAINT", character->GetNameWithNameSpace().Text());
    const std::int32_t inputType = static_cast<std::int32_t>(character->GetInputType());
    std::int32_t characterIndex = -1;
    if (inputType == KrzCharacterInputTypes::Character) {
        KrzObject* input = character->GetInputObject();
        for (int i = 0; i < scene->GetCharacterCount(); ++i) {
            if (scene->GetCharacter(i) == input) {
                characterIndex = i;
                break;
            }
        }
    }
    file->WriteIntField("INPUTOUTPUTTYPE", inputType);
    file->WriteIntField("ACTORINDEX", -1);
    file->WriteIntField("CHARACTERINDEX", characterIndex);
    for (const SingleLink& single : kSingleLinks) {
        file->BeginWriteField(single.field);
        file->BeginWriteBlock();
        WriteCharacterLink(character, single.nodeId, scene, true);
        file->EndWriteBlockAndField();
    }
    for (const GroupField& group : kGroupFields) {
        file->BeginWriteField(group.field);
        file->BeginWriteBlock();
        WriteCharacterGroup(character, group.group, scene, true);
        file->EndWriteBlockAndField();
    }
    file->BeginWriteField("FILTERSET");
    file->BeginWriteBlock();
    WriteCharacterParameters(character);
    file->EndWriteBlockAndField();
    file->BeginWriteField("GAMEMODEPARENT");
    file->BeginWriteBlock();
    WriteCharacterGroup(character, kGameModeParentGroup, scene, true);
    file->EndWriteBlockAndField();
    file->BeginWriteField("WP_CONTROLSET");
    file->BeginWriteBlock();
    WriteControlSet(character, scene);
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteCharacters(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        KrzCharacter* character = scene->GetCharacter(i);
        if (character == nullptr) continue;
        file->BeginWriteField("CHARACTER");
        file->BeginWriteBlock();
        WriteCharacter(character, scene);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV5::WriteConstraintsSummary(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr || scene->GetCharacterCount() == 0) return true;
    file->BeginWriteField("Constraints");
    file->BeginWriteBlock();
    file->WriteDoubleField("Version", 4.0);
    file->BeginWriteField("Group");
    file->PutString("Constraint Group");
    file->BeginWriteBlock();
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        KrzCharacter* character = scene->GetCharacter(i);
        if (character == nullptr) continue;
        file->BeginWriteField("Constraint");
        file->PutString(character->GetNameWithNameSpace().Text());
        file->BeginWriteBlock();
        file->WriteStringField("Type", "Character");
        file->WriteIntField("MultiLayer", 1);
        file->WriteStringField("Flags", "Active");
        file->WriteStringField("Description", "Character");
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    file->EndWriteBlockAndField();
    return true;
}

// --- SceneGenericPersistence ----------------------------------------------------------------------------

bool KrzFormatWriterV5::WriteLegacyPoses(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        KrzPose* pose = scene->GetPose(i);
        if (pose == nullptr) continue;
        const bool bind = pose->IsBindPose();
        file->BeginWriteField("Pose");
        file->PutString(pose->GetNameWithNameSpace().Text());
        file->BeginWriteBlock();
        file->WriteStringField("Type", bind ? "BindPose" : "RestPose");
        const int count = pose->GetCount();
        file->WriteIntField("NbPoseNodes", count);
        for (int n = 0; n < count; ++n) {
            file->BeginWriteField("PoseNode");
            file->BeginWriteBlock();
            KrzNode* node = pose->GetNode(n);
            file->WriteStringField("Node", node != nullptr ? node->GetNameWithNameSpace().Text() : "Model::");
            file->BeginWriteField("Matrix");
            file->PutDoubles(pose->GetMatrix(n).ToAffine().Buffer(), 16);
            file->EndWriteField();
            if (!bind) file->WriteIntField("Local", pose->IsLocalMatrix(n) ? 1 : 0);
            file->EndWriteBlockAndField();
        }
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV5::WriteLegacyCharacterPoses(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    bool ok = true;
    for (int i = 0; i < scene->GetCharacterPoseCount() && ok; ++i) {
        KrzCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose == nullptr) continue;
        file->BeginWriteField("Pose");
        file->PutString(pose->GetNameWithNameSpace().Text());
        file->BeginWriteBlock();
        file->WriteStringField("Type", "CharacterPose");
        file->BeginWriteField("PoseScene");
        file->BeginWriteBlock();
        if (KrzScene* poseScene = pose->GetPoseScene()) {
            // The nested scene goes through the exporter's embedded write, with the options a
            // nested scene does without switched off for its length.
            static const char* const kOff[] = {
                "Export|AdvOptGrp|Krz|Model",     "Export|AdvOptGrp|Krz|Material",        "Export|AdvOptGrp|Krz|Texture",
                "Export|AdvOptGrp|Krz|Shape",     "Export|AdvOptGrp|Krz|Gobo",            "Export|AdvOptGrp|Krz|Pivot",
                "Export|AdvOptGrp|Krz|Animation", "Export|AdvOptGrp|Krz|Global_Settings", "Export|AdvOptGrp|Krz|EMBEDDED",
            };
            KrzIOSettings* settings = GetSettingsTree();
            bool had[9] = {};
            bool former[9] = {};
            for (int o = 0; o < 9 && settings != nullptr; ++o) {
                had[o] = settings->GetProperty(kOff[o]).IsValid();
                if (!had[o]) continue;
                former[o] = settings->GetBoolProp(kOff[o], false);
                settings->SetBoolProp(kOff[o], false);
            }
            const bool legacy = file->IsLegacyLayout();
            KrzExporter* exporter = KrzExporter::Create(GetManager(), "");
            bool written = false;
            if (exporter != nullptr) {
                exporter->UseSettingsTree(settings, 0);
                written = exporter->ExportLegacyScene(poseScene, file);
                exporter->Destroy();
            }
            file->SetLegacyLayout(legacy);
            for (int o = 0; o < 9 && settings != nullptr; ++o) {
                if (had[o]) settings->SetBoolProp(kOff[o], former[o]);
            }
            if (!written) {
                if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Out of disk space");
                ok = false;
            }
        }
        file->EndWriteBlockAndField();
        file->EndWriteBlockAndField();
    }
    return ok;
}

bool KrzFormatWriterV5::WriteScenePersistence(KrzScene* scene, bool characters)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    const bool characterPoses = characters && scene->GetCharacterPoseCount() > 0;
    if (scene->GetPoseCount() == 0 && info == nullptr && !characterPoses) return true;
    file->BeginWriteField("SceneGenericPersistence");
    file->BeginWriteBlock();
    bool ok = true;
    if (characters) ok = WriteLegacyCharacterPoses(scene);
    if (ok) WriteLegacyPoses(scene);
    if (ok && info != nullptr) {
        // The summary form of the scene information, into the file of this body.
        file->BeginWriteField("SceneInfo");
        file->PutString("SceneInfo::GlobalInfo");
        file->BeginWriteBlock();
        file->WriteStringField("Type", "UserData");
        file->WriteIntField("Version", 100);
        nativeheader::WriteMetaData(*file, *info);
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    return ok;
}

// --- Settings -------------------------------------------------------------------------------------------

bool KrzFormatWriterV5::WriteGlobalSettings(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();
    KrzSceneCameraSettings* cameras = scene->GetSceneCameraSettings();

    file->BeginWriteField("AmbientRenderSettings");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 101);
    const KrzColor ambient = global != nullptr ? global->GetAmbientColor() : KrzColor(0.0, 0.0, 0.0, 0.0);
    PutColor4(*file, "AmbientLightColor", ambient, ambient[3]);
    file->EndWriteBlockAndField();

    if (light != nullptr) {
        file->BeginWriteField("FogOptions");
        file->BeginWriteBlock();
        file->WriteIntField("FlogEnable", light->GetFogEnable() ? 1 : 0);
        file->WriteIntField("FogMode", light->GetFogMode());
        file->WriteDoubleField("FogDensity", light->GetFogDensity());
        file->WriteDoubleField("FogStart", light->GetFogStart());
        file->WriteDoubleField("FogEnd", light->GetFogEnd());
        PutColor4(*file, "FogColor", light->GetFogColor(), 1.0);
        file->EndWriteBlockAndField();
        const int planes = light->GetShadowPlaneCount();
        if (planes > 0) {
            file->BeginWriteField("ShadowPlanes");
            file->BeginWriteBlock();
            file->WriteIntField("Version", 108);
            file->WriteIntField("Count", planes);
            for (int i = 0; i < planes; ++i) {
                const KrzShadowPlane* plane = light->GetShadowPlane(i);
                if (plane == nullptr) continue;
                file->BeginWriteField("Plane");
                for (int v = 0; v < 3; ++v) file->PutDouble(plane->mOrigin[v]);
                for (int v = 0; v < 3; ++v) file->PutDouble(plane->mNormal[v]);
                file->PutInt(plane->mEnable ? 1 : 0);
                file->EndWriteField();
            }
            file->WriteIntField("UseShadow", light->GetUseShadow() ? 1 : 0);
            file->WriteDoubleField("ShadowIntensity", light->GetShadowIntensity());
            file->EndWriteBlockAndField();
        }
    }

    if (global == nullptr) return true;
    file->BeginWriteField("RendererSetting");
    file->BeginWriteBlock();
    file->WriteStringField("DefaultCamera", global->GetDefaultCamera().Text());
    file->WriteIntField("DefaultViewingMode", cameras != nullptr ? cameras->GetDefaultViewingMode() : 0);
    file->EndWriteBlockAndField();

    file->BeginWriteField("Settings");
    file->BeginWriteBlock();
    if (cameras != nullptr) {
        struct Producer {
            const char* name;
            KrzCamera* camera;
        };
        const Producer producers[] = {
            {"Producer Perspective", cameras->GetCameraProducerPerspective()},
            {"Producer Top", cameras->GetCameraProducerTop()},
            {"Producer Front", cameras->GetCameraProducerFront()},
            {"Producer Right", cameras->GetCameraProducerRight()},
            {"Producer Left", cameras->GetCameraProducerLeft()},
            {"Producer Back", cameras->GetCameraProducerBack()},
            {"Producer Bottom", cameras->GetCameraProducerBottom()},
        };
        for (const Producer& producer : producers) {
            if (producer.camera == nullptr) continue;
            if (KrzNode* node = producer.camera->GetNode()) {
                node->Visibility.SetDouble(0.0);
                node->Show.SetBool(false);
                node->SetShadingMode(1);
            }
            file->BeginWriteField("Camera");
            file->PutString(producer.name);
            file->BeginWriteBlock();
            WriteCameraBody(producer.camera, true);
            file->EndWriteBlockAndField();
        }
    }
    const KrzTimeModeInfo* mode = KrzGetTimeModeInfo(global->GetTimeMode());
    file->WriteIntField("TimeMode", mode != nullptr ? mode->legacyCode : 0);
    const char* rate = KrzGetTimeModeShortName(global->GetTimeMode());
    file->WriteStringField("FrameRate", rate != nullptr ? rate : "");
    file->WriteIntField("TimeFormat", static_cast<std::int32_t>(global->GetTimeProtocol()));
    file->WriteIntField("SnapOnFrames", global->GetSnapOnFrameMode());
    file->WriteIntField("ReferenceTimeIndex", global->GetCurrentTimeMarker());
    for (int i = 0; i < global->GetTimeMarkerCount(); ++i) {
        const KrzTimeMarker marker = global->GetTimeMarker(i);
        file->BeginWriteField("TimeMarker");
        file->PutString(marker.mName.Text());
        file->BeginWriteBlock();
        file->WriteTimeField("Time", marker.mTime);
        file->WriteIntField("Loop", marker.mLoop ? 1 : 0);
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    return true;
}

} // namespace krzsdk
