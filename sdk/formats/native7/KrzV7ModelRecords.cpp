// Version 7 "Model" and "NodeAttribute" records: the node body, the attribute header choice and
// kind dispatch, the per-kind attribute fields (type flags, cameras, stereo cameras, lights, camera
// switchers), the older writers' legacy fields, and the scene-level camera-switcher steps.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "foundation/KrzFileUtils.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7ModelRecords.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

KrzVectorTemplate3<double> Vector3(const double values[3]) noexcept
{
    return {values[0], values[1], values[2]};
}

void PutVector3Field(KrzFieldFile& file, const char* name, const KrzVectorTemplate3<double>& value)
{
    const double values[3] = {value[0], value[1], value[2]};
    file.WriteDouble3Field(name, values);
}

// "Properties" of an older writer's null or skeleton record: "Size" into `size`, "Color" into
// `colour` when given (and present).
void ReadLegacyPropertiesBlock(KrzFieldFile& file, KrzProperty& size, KrzColor* colour, bool* hadColour)
{
    // When the record has no such block, `size`, `colour` and `hadColour` stay as the caller set
    // them, so the new object keeps the values it was created with.
    if (!file.FindField("Properties")) return;
    if (file.EnterFieldBlock()) {
        // The current size doubles as the default, so a block without "Size" changes nothing.
        size.SetDouble(file.ReadDoubleField("Size", size.GetDouble()));
        if (colour != nullptr && file.FindField("Color")) {
            // Seeded from the current colour, so a component that NextDouble3 leaves unset keeps
            // its old value.
            double rgb[3] = {(*colour)[0], (*colour)[1], (*colour)[2]};
            file.NextDouble3(rgb);
            file.ReleaseField();
            *colour = KrzColor(rgb[0], rgb[1], rgb[2], 1.0);
            // Lets the caller tell a stored colour from the one it passed in, so it can skip
            // setting a colour the file did not give.
            if (hadColour != nullptr) *hadColour = true;
        }
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
}

// The 1-based switcher entry a stored camera index names (its value truncated toward zero); 0
// for a value outside 1 .. names, NaN included.
int SwitcherPosition(double value, int names) noexcept
{
    // The first test is negated because every comparison with NaN is false, so NaN lands here too
    // and never reaches the cast, which would be undefined for it. The upper bound is exclusive at
    // names + 1: with 3 names, 3.9 gives 3, while 4.0 and 0.9 give 0.
    if (!(value >= 1.0) || value >= static_cast<double>(names) + 1.0) return 0;
    return static_cast<int>(value);
}

// Passes on the reader's manager and property templates, so that each branch of ReadNodeAttribute
// names just its class. The result can be null, and callers must allow for that.
template <typename C>
C* CreateAttribute(KrzReaderV7Impl& impl, const char* name, KrzObject* referencedObject,
                   const char* definitionName = nullptr) noexcept
{
    return CreateObjectOfClass<C>(impl.manager, name, referencedObject, &impl.propertyTemplates, definitionName);
}

} // namespace

// --- Reading ---------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadModel(KrzNode* node)
{
    if (node == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // A record without "Version" counts as 100 and is flagged as well. WriteModel stores 232, the
    // first value that is not flagged.
    if (file.ReadIntField("Version", 100) < 232) node->SetLegacyFileFlag(1);
    // The value is consumed and dropped; it has no effect on the node here.
    if (file.FindField("Hidden")) {
        file.NextString();
        file.ReleaseField();
    }
    // Set before the lookup, so a record without "Shading" ends up with mode 0. WriteModel leaves
    // the field out when a mode has no letter, and such a node therefore comes back as 0.
    node->SetShadingMode(0);
    if (file.FindField("Shading")) {
        node->SetShadingMode(KrzV7ShadingModeFromChar(file.NextChar()));
        file.ReleaseField();
    }
    node->SetCullingMode(KrzV7CullingFromWord(file.ReadStringField("Culling", "")));
    const double zero[3] = {0.0, 0.0, 0.0};
    double rotation[3];
    double up[3];
    // Both vectors are passed the zero default, so a missing field resets the node's value instead
    // of keeping it.
    file.ReadDouble3Field("PostTargetRotation", rotation, zero);
    file.ReadDouble3Field("UpTargetRotation", up, zero);
    node->SetPostTargetRotation(KrzVector4(rotation[0], rotation[1], rotation[2], 0.0));
    node->SetTargetUpVector(KrzVector4(up[0], up[1], up[2], 0.0));
    mImpl->ReportObjectProgress(node);
    ReadObjectProperties(node);
    // The pivots are derived from the properties, so this has to follow ReadObjectProperties; run
    // earlier, it would pick up the values from before the load. WriteModel does the reverse step
    // before it writes the properties.
    node->UpdatePivotsFromProperties();
    return true;
}

namespace {

// Treats absent fields in two ways: the three placement vectors keep the camera's own value, while
// the remaining settings are overwritten with the defaults given here. A null camera is accepted
// and reported as false, so ReadNodeAttribute can pass on a failed creation unchecked.
bool ReadCameraFields(KrzFieldFile& file, KrzCamera* camera)
{
    if (camera == nullptr) return false;
    file.ReadIntField("Version", 0);
    struct Placement {
        const char* field;
        KrzProperty* property;
    };
    const Placement placements[] = {
        {"Position", &camera->Position}, {"Up", &camera->UpVector}, {"LookAt", &camera->InterestPosition}};
    for (const Placement& placement : placements) {
        // No default is applied here, so a missing vector leaves its property untouched.
        if (!file.FindField(placement.field)) continue;
        double values[3] = {0.0, 0.0, 0.0};
        file.NextDouble3(values);
        file.ReleaseField();
        placement.property->SetVector(Vector3(values));
    }
    camera->ShowInfoOnMoving.SetBool(file.ReadIntField("ShowInfoOnMoving", 1) != 0);
    camera->ShowAudio.SetBool(file.ReadIntField("ShowAudio", 0) != 0);
    // A record without "AudioColor" gets pure green, whatever colour the camera held before.
    const double green[3] = {0.0, 1.0, 0.0};
    double audio[3];
    file.ReadDouble3Field("AudioColor", audio, green);
    camera->AudioColor.SetVector(Vector3(audio));
    camera->OrthoZoom.SetDouble(file.ReadDoubleField("CameraOrthoZoom", 1.0));
    return true;
}

// Serves both the "CameraSwitcher" attribute record and the scene's "Switcher" block. The names
// are kept in file order, and that order matters: a stored camera index is a 1-based position in
// this list, which RemapCameraSwitcherIndices later resolves.
bool ReadCameraSwitcherFields(KrzFieldFile& file, KrzCameraSwitcher* switcher)
{
    if (switcher == nullptr) return false;
    switcher->WriteCameraIndex(file.ReadIntField("CameraId", 0));
    // The list is cleared even when the file has no names. The scene's switcher exists before it
    // is read, so old entries left in place would shift the position of each new one.
    switcher->RemoveCameraNames();
    if (file.FindField("CameraIndexName")) {
        const std::int32_t count = file.GetValueCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const char* text = file.NextString();
            // An unreadable entry is still added, as an empty name, so that the entries after it
            // keep their positions.
            switcher->AppendCameraName(KrzObject::StripToLastColon(text != nullptr ? text : ""));
        }
        file.ReleaseField();
    }
    return true;
}

// Used for a marker record without a "Properties" block. The colour is then nested: a "Channel"
// named Color holds further "Channel" fields named X, Y and Z, each with a "Default" for one
// component. A component that is not found keeps its value, so a lone X with default 0.5 turns (1,
// 1, 0) into (0.5, 1, 0).
void ReadMarkerColourChannels(KrzFieldFile& file, KrzColor& colour)
{
    const std::int32_t channels = file.CountFieldInstances("Channel");
    for (std::int32_t n = 0; n < channels; ++n) {
        // The field name repeats within the block, so each one is fetched by its instance number.
        if (!file.FindFieldInstance("Channel", n)) continue;
        const char* text = file.NextString();
        // Other channels are released before moving on, so that every successful find is matched
        // by one release.
        if (std::strcmp(KrzObject::StripToLastColon(text != nullptr ? text : ""), "Color") != 0) {
            file.ReleaseField();
            continue;
        }
        if (file.EnterFieldBlock()) {
            const std::int32_t components = file.CountFieldInstances("Channel");
            for (std::int32_t c = 0; c < components; ++c) {
                if (!file.FindFieldInstance("Channel", c)) continue;
                const char* axis = file.NextString();
                // Any other axis name maps to -1, which skips the block below but still reaches
                // the release.
                const int index = axis == nullptr                 ? -1
                                  : std::strcmp(axis, "X") == 0 ? 0
                                  : std::strcmp(axis, "Y") == 0 ? 1
                                  : std::strcmp(axis, "Z") == 0 ? 2
                                                                : -1;
                if (index >= 0 && file.EnterFieldBlock()) {
                    colour[index] = file.ReadDoubleField("Default", colour[index]);
                    file.LeaveFieldBlock();
                }
                file.ReleaseField();
            }
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
        // The first channel named Color decides; later ones are not looked at.
        break;
    }
    // The searches above move through the block, and ReadMarkerFields goes on to look up the IK
    // fields in that same block.
    file.RewindBlock();
}

// The marker type must be set before this call, since the IK fields are read for the IKEffector
// type alone. Look, size, colour, pivot and label fall back to the marker's current values when
// absent, whereas the four IK values fall back to zero.
bool ReadMarkerFields(KrzFieldFile& file, KrzMarker* marker)
{
    if (marker == nullptr) return false;
    // Starts from the marker's own colour because the result is stored unconditionally further
    // down; without a colour in the file, the same value is written back.
    KrzColor colour(marker->Color.GetVector(), 1.0);
    if (file.FindField("Properties")) {
        if (file.EnterFieldBlock()) {
            marker->LookProperty.SetEnum(file.ReadIntField("Look", marker->LookProperty.GetEnum()));
            marker->Size.SetDouble(file.ReadDoubleField("Size", marker->Size.GetDouble()));
            if (file.FindField("Color")) {
                double rgb[3] = {colour[0], colour[1], colour[2]};
                file.NextDouble3(rgb);
                file.ReleaseField();
                colour = KrzColor(rgb[0], rgb[1], rgb[2], 1.0);
            }
            if (file.FindField("IKPivot")) {
                KrzVectorTemplate3<double> pivot = marker->IKPivot.GetVector();
                // Seeded from the current pivot for the same reason as the colour above.
                double values[3] = {pivot[0], pivot[1], pivot[2]};
                file.NextDouble3(values);
                file.ReleaseField();
                marker->IKPivot.SetVector(Vector3(values));
            }
            marker->ShowLabel.SetBool(file.ReadIntField("ShowLabel", marker->ShowLabel.GetBool() ? 1 : 0) != 0);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    } else {
        ReadMarkerColourChannels(file, colour);
    }
    marker->Color.SetVector({colour[0], colour[1], colour[2]});
    if (marker->MarkerType() == KrzMarker::IKEffector) {
        marker->SetReachTranslation(file.ReadDoubleField("IKReachTranslation", 0.0));
        marker->SetReachRotation(file.ReadDoubleField("IKReachRotation", 0.0));
        marker->SetIKPull(file.ReadDoubleField("IKPull", 0.0));
        marker->SetIKPullHips(file.ReadDoubleField("IKPullHips", 0.0));
        struct Needed {
            const char* name;
            KrzBuiltInDataType type;
        };
        // These properties are added to the marker on top of the values set above.
        // ReadNodeAttribute reads the object's properties after this function, so they exist by
        // then.
        const Needed needed[] = {{"IK Reach Translation", KrzBuiltInDataType::IKReachTranslation},
                                 {"IK Reach Rotation", KrzBuiltInDataType::IKReachRotation},
                                 {"IK Pull", KrzBuiltInDataType::Number},
                                 {"IK Pull Hips", KrzBuiltInDataType::Number}};
        for (const Needed& row : needed) {
            // A property that already exists under the name is left as it is, so reading does not
            // create a second one.
            if (marker->FindProperty(row.name).IsValid()) continue;
            KrzProperty created = KrzProperty::Create(marker, KrzGetBuiltInDataType(row.type), row.name, "", true);
            if (created.IsValid()) created.ModifyFlag(0x2, true);
        }
    }
    return true;
}

// Must run after ReadObjectProperties, because both file names come from the properties of the
// stereo camera. That is why ReadNodeAttribute handles this subtype in a branch with its own
// return.
void ReadStereoPrecomputedContent(KrzReaderV7Impl& impl, KrzCameraStereo* stereo)
{
    KrzFieldFile& file = *impl.file;
    // Extraction is on unless the option says otherwise. When it is off, the content field is not
    // even looked up.
    if (!impl.GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true)) return;
    KrzString path = stereo->PrecompFileName.GetString();
    KrzString relative = stereo->RelativePrecompFileName.GetString();
    // The field lookup comes last on purpose: a successful find leaves a field open that must be
    // released, so the early return may happen only while none is open.
    if (path.IsEmpty() || relative.IsEmpty() || !file.FindField("PrecompFileContent")) return;
    const KrzString folder = impl.GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
    // The file object writes only below the media folder, by the file's own name.
    bool written = false;
    file.ExtractEmbeddedFile(path, relative, folder.Text(), written);
    file.ReleaseField();
}

} // namespace

// Chooses a class from the subtype word, creates the object, and reads the fields special to that
// subtype before the general properties, which the shared tail reads. Returns null for a zero id,
// a missing manager or a failed creation. An unlisted word goes through the class lookup at the
// end of the chain.
KrzNodeAttribute* KrzFormatReaderV7::ReadNodeAttribute(KrzDocument* /*document*/, const char* subtype,
                                                       const char* name, std::int64_t id,
                                                       KrzObject* referencedObject)
{
    if (id == 0 || mImpl->manager == nullptr) return nullptr;
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile& file = *impl.file;
    const char* word = subtype != nullptr ? subtype : "";
    auto is = [word](const char* text) { return std::strcmp(word, text) == 0; };
    KrzNodeAttribute* attribute = nullptr;

    if (is("CachedEffect")) {
        attribute = CreateAttribute<KrzCachedEffect>(impl, name, referencedObject);
    } else if (is("LodGroup")) {
        attribute = CreateAttribute<KrzLODGroup>(impl, name, referencedObject);
    } else if (is("Null")) {
        KrzNull* null = CreateAttribute<KrzNull>(impl, name, referencedObject);
        if (null != nullptr) ReadLegacyPropertiesBlock(file, null->Size, nullptr, nullptr);
        attribute = null;
    } else if (is("Light")) {
        // The light is the one subtype here that passes a definition name; the others leave it
        // null.
        attribute = CreateAttribute<KrzLight>(impl, name, referencedObject, "YmraLightDefinition");
    } else if (is("Camera")) {
        KrzCamera* camera = CreateAttribute<KrzCamera>(impl, name, referencedObject);
        ReadCameraFields(file, camera);
        attribute = camera;
    } else if (is("CameraStereo")) {
        KrzCameraStereo* stereo = CreateAttribute<KrzCameraStereo>(impl, name, referencedObject);
        if (stereo == nullptr) return nullptr;
        file.ReadIntField("Version", 0);
        impl.ReportObjectProgress(stereo);
        ReadObjectProperties(stereo);
        ReadStereoPrecomputedContent(impl, stereo);
        return stereo;
    } else if (is("CameraSwitcher")) {
        KrzCameraSwitcher* switcher = CreateAttribute<KrzCameraSwitcher>(impl, name, referencedObject);
        ReadCameraSwitcherFields(file, switcher);
        attribute = switcher;
    } else if (is("Optical")) {
        attribute = CreateAttribute<KrzOpticalReference>(impl, name, referencedObject);
    } else if (is("Marker") || is("OpticalMarker") || is("IKEffector") || is("FKEffector")) {
        KrzMarker* marker = CreateAttribute<KrzMarker>(impl, name, referencedObject);
        if (marker != nullptr) {
            // The type goes in first because ReadMarkerFields checks it to decide whether to read
            // the IK values.
            marker->ChangeMarkerType(is("Marker")          ? KrzMarker::Standard
                                     : is("OpticalMarker") ? KrzMarker::Optical
                                     : is("IKEffector")    ? KrzMarker::IKEffector
                                                           : KrzMarker::FKEffector);
            ReadMarkerFields(file, marker);
        }
        attribute = marker;
    } else if (is("Root") || is("Effector") || is("Limb") || is("LimbNode")) {
        KrzSkeleton* skeleton = CreateAttribute<KrzSkeleton>(impl, name, referencedObject);
        if (skeleton == nullptr) return nullptr;
        const std::int32_t type = is("Root")       ? KrzSkeleton::Root
                                  : is("Effector") ? KrzSkeleton::Effector
                                  : is("Limb")     ? KrzSkeleton::Limb
                                                   : KrzSkeleton::LimbNode;
        skeleton->ChangeSkeletonType(type);
        // "LimbLength" applies to Limb only; a LimbNode does not read it.
        if (type == KrzSkeleton::Limb && file.FindField("LimbLength")) {
            skeleton->LimbLength.SetDouble(file.NextDouble());
            file.ReleaseField();
        }
        // Effectors take neither size nor colour from these fields. A Root takes the size alone,
        // as it passes no colour pointer below.
        if (type != KrzSkeleton::Effector) {
            const bool limb = type == KrzSkeleton::Limb || type == KrzSkeleton::LimbNode;
            KrzColor colour = skeleton->GetLimbColour();
            bool hadColour = false;
            const bool hasBlock = file.FindField("Properties");
            // The block wins over a bare "Size" field, and the two are not combined. The bare
            // field is looked for on limb nodes only; a stored 0.33 becomes a size of 33.
            if (hasBlock) {
                ReadLegacyPropertiesBlock(file, skeleton->Size, limb ? &colour : nullptr, &hadColour);
            } else if (type == KrzSkeleton::LimbNode && file.FindField("Size")) {
                // The oldest limb nodes stored their size in hundredths.
                skeleton->Size.SetDouble(file.NextDouble() * 100.0);
                file.ReleaseField();
            }
            // The colour is set only when the file held one, so a record without it does not touch
            // the limb colour at all.
            if (hadColour) skeleton->SetLimbColour(colour);
        }
        attribute = skeleton;
    } else {
        // A null subtype has become an empty word by now and takes this path as well. A null class
        // id means that no class was found, and the record then yields no attribute.
        const KrzClassInfo classId = FindClassForRecord(impl.manager, "NodeAttribute", word, KrzNodeAttribute::ClassId,
                                                        &impl.runtimeClassCount, impl.status);
        KrzObject* object =
            classId.IsNull() ? nullptr
                             : KrzV7CreateGenericObject(impl.manager, classId, name, referencedObject, &impl.propertyTemplates);
        // The lookup goes by names from the file, so the created object is checked before the
        // static_cast below, which would be undefined for an unrelated class. A mismatch is
        // destroyed here because nobody else receives the pointer.
        if (object != nullptr && !object->IsA(KrzNodeAttribute::ClassId)) {
            object->Destroy();
            object = nullptr;
        }
        attribute = static_cast<KrzNodeAttribute*>(object);
    }
    if (attribute == nullptr) return nullptr;
    impl.ReportObjectProgress(attribute);
    ReadObjectProperties(attribute);
    return attribute;
}

// A missing scene, a missing field and a missing switcher all count as success, so a file without
// this block still loads.
bool KrzFormatReaderV7::ReadSceneSwitcher(KrzScene* scene)
{
    if (scene == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    if (!file.FindField("Switcher")) return true;
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzCameraSwitcher* switcher = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    // The null test comes before entering, so a block is not opened unless it will be read and
    // left again. The field found above is released either way.
    if (switcher != nullptr && file.EnterFieldBlock()) {
        ReadCameraSwitcherFields(file, switcher);
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    return true;
}

// Replaces stored 1-based switcher positions in the camera index animation with the values that
// KrzV7BuildCameraIndexMap gives for this scene's cameras. It works from the scene's cameras,
// animation stacks and layers, so all of these must be read and connected before the call. Without
// a switcher or without names there is nothing to resolve, and it returns true.
bool KrzFormatReaderV7::RemapCameraSwitcherIndices(KrzScene* scene)
{
    KrzSceneCameraSettings* settings = scene != nullptr ? scene->GetSceneCameraSettings() : nullptr;
    KrzCameraSwitcher* switcher = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    if (switcher == nullptr || switcher->CameraNameCount() == 0) return true;
    KrzArray<KrzCamera*> cameras;
    const int cameraCount = scene->GetSrcObjectCount(KrzCamera::ClassId);
    for (int i = 0; i < cameraCount; ++i) cameras.Add(static_cast<KrzCamera*>(scene->GetSrcObject(KrzCamera::ClassId, i)));
    KrzArray<std::int32_t> map;
    if (!KrzV7BuildCameraIndexMap(*switcher, cameras, map)) return false;
    const int names = map.GetCount();
    // A stored index moves only when it names a switcher entry whose camera was found.
    auto remapped = [&](double value, double& out) {
        // The map is indexed from 0 and the stored value from 1. With a map of {2, -1, 1}, a value
        // of 1.0 becomes 2 and 3.0 becomes 1; 2.0 stays because its camera was not found, and 4.0
        // stays because it names no entry.
        const int position = SwitcherPosition(value, names);
        if (position == 0 || map[position - 1] == -1) return false;
        out = map[position - 1];
        return true;
    };
    const int stackCount = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int s = 0; s < stackCount; ++s) {
        const KrzObject* stack = scene->GetSrcObject(KrzAnimStack::ClassId, s);
        const int layerCount = stack->GetSrcObjectCount(KrzAnimLayer::ClassId);
        for (int l = 0; l < layerCount; ++l) {
            auto* layer = static_cast<KrzAnimLayer*>(stack->GetSrcObject(KrzAnimLayer::ClassId, l));
            // Each layer can hold its own curve node for the camera index, so every layer of every
            // stack is visited; layers without one are skipped.
            KrzAnimCurveNode* curveNode = switcher->CameraIndex.GetCurveNode(layer);
            if (curveNode == nullptr) continue;
            double value = 0.0;
            // The channel value is stored apart from the keys, so it is converted even when the
            // layer has no curve.
            if (remapped(curveNode->GetChannelValue(0), value)) curveNode->SetChannelValue(0, value);
            KrzAnimCurve* curve = curveNode->GetCurve(0);
            const int keyCount = curve != nullptr ? curve->KeyGetCount() : 0;
            for (int k = 0; k < keyCount; ++k) {
                // `value` is written only when the conversion succeeds, so a key that names no
                // known camera keeps its stored number.
                if (remapped(curve->KeyGetValue(k), value)) curve->KeySetValue(k, static_cast<float>(value));
            }
        }
    }
    return true;
}

// --- Writing ---------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteModel(KrzNode* node)
{
    if (node == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // The field is closed on this path too, although its block was never begun; leaving it open
    // would put the next record inside this one.
    if (!WriteObjectHeader(node, node->GetRuntimeClassInfo().GetFileTypeName(true), node->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 232);
    // Brings the properties up to date with the pivots before they are written; otherwise pivot
    // changes made since the last update would be lost. ReadModel applies the opposite step after
    // loading.
    node->UpdatePropertiesFromPivots();
    mImpl->ReportObjectProgress(node);
    WriteObjectProperties(node);
    const char shading = KrzV7ShadingModeChar(node->GetShadingMode());
    // A mode without a letter writes no field, which ReadModel takes as mode 0.
    if (shading != '\0') file.WriteCharField("Shading", shading);
    file.WriteStringField("Culling", KrzV7CullingWord(node->GetCullingMode()));
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

bool KrzFormatWriterV7::WriteNodeAttribute(KrzNodeAttribute* attribute)
{
    if (attribute == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // An attribute of unknown kind is written under its runtime class's own names, with its
    // properties but no body. Other kinds are filed as "Geometry" or "NodeAttribute", with the
    // type name as subtype.
    const bool bare = attribute->GetAttributeKind() == KrzNodeAttributeKind::Unknown;
    const KrzClassInfo runtime = attribute->GetRuntimeClassInfo();
    const char* typeWord = bare                                        ? runtime.GetFileTypeName(true)
                           : attribute->IsA(KrzGeometryBase::ClassId) ? "Geometry"
                                                                       : "NodeAttribute";
    const char* subtype = bare ? runtime.GetName() : attribute->GetTypeName();
    // As in WriteModel, a refused header still needs its field closed.
    if (!WriteObjectHeader(attribute, typeWord, subtype)) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    mImpl->ReportObjectProgress(attribute);
    WriteObjectProperties(attribute);
    if (!bare) WriteNodeAttributeBody(attribute);
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// Writes the fields special to the kind, inside the block that WriteNodeAttribute has opened.
// Flags, cameras and lights are written whatever the model option says; stereo cameras, switchers
// and geometry depend on it. The results of the single writers are not passed on, so the return
// value is true on every path.
bool KrzFormatWriterV7::WriteNodeAttributeBody(KrzNodeAttribute* attribute)
{
    if (attribute == nullptr || !attribute->TestFlags(KrzObject::FlagSavable)) return true;
    // Content that is not in memory is loaded for the write. Remembering this lets the end of the
    // function release just what was loaded here and leave content that others had already loaded.
    const bool loadedHere = !attribute->IsContentLoaded() && attribute->LoadContent() == 1;
    using Kind = KrzNodeAttributeKind;
    const Kind kind = attribute->GetAttributeKind();
    const bool full = mImpl->ModelOption();
    // Null for an attribute that is on no node. WriteTypeFlags accepts that and writes "Null".
    KrzNode* firstNode = attribute->GetNode(0);
    switch (kind) {
    case Kind::Null: WriteTypeFlags(attribute); break;
    case Kind::Marker: WriteTypeFlags(firstNode); break;
    case Kind::Skeleton: {
        const std::int32_t type = static_cast<KrzSkeleton*>(attribute)->SkeletonType();
        // Types outside 0 to 3 get no flags field at all, which differs from a field holding
        // "Null".
        if (type >= 0 && type <= 3) WriteTypeFlags(firstNode);
        break;
    }
    case Kind::Camera: WriteCameraFields(static_cast<KrzCamera*>(attribute)); break;
    case Kind::Light: WriteLightFields(); break;
    case Kind::Unknown:
    case Kind::LODGroup:
    case Kind::CachedEffect: break;
    default:
        // With the model option off, the record keeps its header and properties, but its body
        // shrinks to a "TypeFlags" field holding "Null".
        if (!full) {
            WriteTypeFlags(nullptr);
            break;
        }
        switch (kind) {
        case Kind::CameraStereo: WriteCameraStereoFields(static_cast<KrzCameraStereo*>(attribute)); break;
        case Kind::CameraSwitcher: WriteCameraSwitcherFields(static_cast<KrzCameraSwitcher*>(attribute)); break;
        case Kind::Mesh: WriteMeshBody(static_cast<KrzMesh*>(attribute)); break;
        case Kind::Shape: WriteShapeBody(static_cast<KrzShape*>(attribute)); break;
        case Kind::Nurbs: WriteNurbsBody(static_cast<KrzNurbs*>(attribute)); break;
        case Kind::NurbsSurface: WriteNurbsSurfaceBody(static_cast<KrzNurbsSurface*>(attribute)); break;
        case Kind::Patch: WritePatchBody(static_cast<KrzPatch*>(attribute)); break;
        case Kind::NurbsCurve: WriteNurbsCurveBody(static_cast<KrzNurbsCurve*>(attribute)); break;
        case Kind::TrimNurbsSurface: WriteTrimNurbsSurfaceBody(static_cast<KrzTrimNurbsSurface*>(attribute)); break;
        case Kind::Boundary: WriteBoundaryBody(static_cast<KrzBoundary*>(attribute)); break;
        case Kind::Line: WriteLineBody(static_cast<KrzLine*>(attribute)); break;
        // A kind without a writer adds nothing to the block here, not even the flags.
        default: break;
        }
        break;
    }
    // The cases above leave by break and not by return so that this line is reached. A shape
    // loaded here is the exception and stays loaded.
    if (loadedHere && kind != Kind::Shape) attribute->ReleaseContentReference();
    return true;
}

// Writes one string per type word into a single field. A null object gives "Null", while an object
// without type words gives an empty field.
bool KrzFormatWriterV7::WriteTypeFlags(KrzObject* object)
{
    KrzFieldFile& file = *mImpl->file;
    file.BeginWriteField("TypeFlags");
    if (object == nullptr) {
        file.PutString("Null");
    } else {
        KrzTextList list;
        object->GetTypeWords(list);
        for (int i = 0; i < list.GetCount(); ++i) file.PutString(list.GetTextAt(i));
    }
    file.EndWriteField();
    return true;
}

// Also used by WriteCameraStereoFields for each eye. The flags come from the camera's first node,
// and a camera on no node writes none of these fields but still counts as success. The names must
// match those in ReadCameraFields.
bool KrzFormatWriterV7::WriteCameraFields(KrzCamera* camera)
{
    if (camera == nullptr) return false;
    KrzNode* node = camera->GetNode(0);
    if (node == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    WriteTypeFlags(node);
    file.WriteIntField("GeometryVersion", 124);
    PutVector3Field(file, "Position", camera->Position.GetVector());
    PutVector3Field(file, "Up", camera->UpVector.GetVector());
    PutVector3Field(file, "LookAt", camera->InterestPosition.GetVector());
    file.WriteIntField("ShowInfoOnMoving", camera->ShowInfoOnMoving.GetBool() ? 1 : 0);
    file.WriteIntField("ShowAudio", camera->ShowAudio.GetBool() ? 1 : 0);
    PutVector3Field(file, "AudioColor", camera->AudioColor.GetVector());
    file.WriteDoubleField("CameraOrthoZoom", camera->OrthoZoom.GetDouble());
    return true;
}

// Writes the precomputed file, if embedding is on, and then the left and right cameras. No block
// is opened around either camera, so both sets of fields land in the stereo record's own block,
// left before right. An eye that is missing or on no node is skipped.
bool KrzFormatWriterV7::WriteCameraStereoFields(KrzCameraStereo* stereo)
{
    if (stereo == nullptr) return false;
    KrzNode* node = stereo->GetNode(0);
    if (node == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    WriteTypeFlags(node);
    file.WriteIntField("Version", 100);
    if (mImpl->EmbeddedOption()) {
        const KrzString path = stereo->PrecompFileName.GetString();
        const KrzString relative = stereo->RelativePrecompFileName.GetString();
        const KrzString besideFile =
            relative.IsEmpty() ? KrzString() : KrzString(file.GetPathInFileFolder(relative.Text()));
        // The stored path is tried first, then the relative one resolved against the folder of the
        // file being written. If neither exists, no content field is written. `source` points into
        // `path` or `besideFile`, so both must stay alive until EmbedFile has returned.
        const char* source = !path.IsEmpty() && KrzFileExists(path.Text())             ? path.Text()
                             : !besideFile.IsEmpty() && KrzFileExists(besideFile.Text()) ? besideFile.Text()
                                                                                          : nullptr;
        if (source != nullptr) {
            file.BeginWriteField("PrecompFileContent");
            file.EmbedFile(source, nullptr);
            file.EndWriteField();
        }
    }
    WriteCameraFields(stereo->GetLeftCamera());
    WriteCameraFields(stereo->GetRightCamera());
    return true;
}

// Uses a fixed word and does not ask a node for its type words, so a light on no node gets the
// same fields.
bool KrzFormatWriterV7::WriteLightFields()
{
    KrzFieldFile& file = *mImpl->file;
    file.WriteStringField("TypeFlags", "Light");
    file.WriteIntField("GeometryVersion", 124);
    return true;
}

// Of these fields, ReadCameraSwitcherFields takes back "CameraId" and "CameraIndexName". The names
// have to go out in list order, because stored indices refer to them by position. With no names
// the field is still written, empty, and reads back as an empty list.
bool KrzFormatWriterV7::WriteCameraSwitcherFields(KrzCameraSwitcher* switcher)
{
    if (switcher == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.WriteIntField("Version", 101);
    file.WriteStringField("Name", "Model::Camera Switcher");
    file.WriteIntField("CameraId", switcher->ReadCameraIndex());
    file.WriteIntField("CameraName", 100);
    file.BeginWriteField("CameraIndexName");
    for (int i = 0; i < switcher->CameraNameCount(); ++i) file.PutString(switcher->CameraNameAt(i));
    file.EndWriteField();
    return true;
}

} // namespace krzsdk
