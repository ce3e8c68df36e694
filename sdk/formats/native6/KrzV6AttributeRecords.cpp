// The node-attribute records of version 6: the attribute of a type word, its type-specific fields,
// the type flags, stereo cameras and generic nodes.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "foundation/KrzFileUtils.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>

namespace krzsdk {

namespace {

constexpr const char kLightDefinition[] = "YMRALightDefinition";

// The match is exact and case-sensitive, and neither argument may be null, so ReadNodeAttribute
// tests the type word for null before its first call.
bool Is(const char* word, const char* text) noexcept
{
    return std::strcmp(word, text) == 0;
}

// The text after the first "::", or the whole text.
const char* AfterNameSpace(const char* text) noexcept
{
    // Only the first separator counts: "Arm::Color" gives "Color", while "A::B::Color" gives
    // "B::Color" and so would not match a plain "Color".
    const char* colon = std::strstr(text, "::");
    return colon != nullptr ? colon + 2 : text;
}

// The caller must already have found the colour field; it is released here, so the caller must not
// release it again. The three components start from the current colour, and the result always has
// an alpha of 1, whatever alpha the current colour had.
KrzColor ReadColourField(KrzFieldFile& file, const KrzColor& current)
{
    double rgb[3] = {current[0], current[1], current[2]};
    file.NextDouble3(rgb);
    file.ReleaseField();
    return KrzColor(rgb[0], rgb[1], rgb[2], 1.0);
}

// "Properties" of a null or skeleton: "Size", and for limbs "Color" as the limb colour.
void ReadSizeBlock(KrzFieldFile& file, KrzProperty& size, KrzSkeleton* limb)
{
    // Expects "Properties" to be the field just found. The release at the end runs whether or not
    // the block could be entered, so callers leave the field alone afterwards.
    if (file.EnterFieldBlock()) {
        if (file.FindField("Size")) {
            size.SetDouble(file.NextDouble());
            file.ReleaseField();
        }
        // A null limb pointer means the owner has no limb colour; a "Color" in the block is then
        // passed over.
        if (limb != nullptr && file.FindField("Color")) limb->SetLimbColour(ReadColourField(file, limb->GetLimbColour()));
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
}

} // namespace

// The skeleton type decides which fields are looked for, so it has to be set before this call. A
// missing field leaves the matching property untouched.
bool KrzV6ReadSkeletonFields(KrzFieldFile& file, KrzSkeleton& skeleton)
{
    const std::int32_t type = skeleton.SkeletonType();
    // Both limb kinds take a colour, but only Limb has a "LimbLength" to read; a Root gets just
    // the size from "Properties".
    const bool limb = type == KrzSkeleton::Limb || type == KrzSkeleton::LimbNode;
    if (type == KrzSkeleton::Limb && file.FindField("LimbLength")) {
        skeleton.LimbLength.SetDouble(file.NextDouble());
        file.ReleaseField();
    }
    // A size inside "Properties" is taken as it stands. Only a LimbNode without that block falls
    // back to a direct "Size" field, which is scaled: a stored 0.5 becomes 50.
    if (file.FindField("Properties")) {
        ReadSizeBlock(file, skeleton.Size, limb ? &skeleton : nullptr);
    } else if (type == KrzSkeleton::LimbNode && file.FindField("Size")) {
        // The oldest limb nodes kept their size in hundredths.
        skeleton.Size.SetDouble(file.NextDouble() * 100.0);
        file.ReleaseField();
    }
    return true;
}

namespace {

// The colour of an older marker record: the "X", "Y", "Z" defaults of its "Color" channel. The
// block is rewound afterwards so that later readers see every "Channel" again.
void ReadMarkerColourChannels(KrzFieldFile& file, KrzColor& colour)
{
    // Channels with another name, or with none, are released before the search goes on. The first
    // channel named "Color" ends the loop, even when its block cannot be entered, so a second one
    // is never looked at.
    while (file.FindField("Channel")) {
        const char* text = file.NextString();
        if (text == nullptr || std::strcmp(AfterNameSpace(text), "Color") != 0) {
            file.ReleaseField();
            continue;
        }
        if (file.EnterFieldBlock()) {
            while (file.FindField("Channel")) {
                const char* axis = file.NextString();
                const int index = axis == nullptr          ? -1
                                  : std::strcmp(axis, "X") == 0 ? 0
                                  : std::strcmp(axis, "Y") == 0 ? 1
                                  : std::strcmp(axis, "Z") == 0 ? 2
                                                                : -1;
                // A channel other than the three axes has index -1 and is released without being
                // entered. The release below therefore has to stay outside this condition.
                if (index >= 0 && file.EnterFieldBlock()) {
                    // The present component is the fallback, so a channel without "Default"
                    // changes nothing: with defaults only for X and Z, the Y component keeps the
                    // marker's own value.
                    colour[index] = file.ReadDoubleField("Default", colour[index]);
                    file.LeaveFieldBlock();
                }
                file.ReleaseField();
            }
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
        break;
    }
    file.RewindBlock();
}

} // namespace

// Maps the type word to a class, creates the object and lets the matching reader fill it from the
// current record. An unknown word, or an object that could not be created, gives null and no entry
// under the full name.
KrzNodeAttribute* KrzFormatReaderV6::ReadNodeAttribute(const char* typeWord, const char* name, const char* fullName,
                                                       KrzObject* templateObject)
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr || typeWord == nullptr) return nullptr;
    const char* word = typeWord;
    KrzNodeAttribute* attribute = nullptr;
    // The flag is raised while the attribute is created and read, and the former value is put back
    // at the end. An early return added between the two would leave it raised for the records that
    // follow.
    const bool propertiesByCaller = mImpl->recordsI.propertiesByCaller;
    mImpl->recordsI.propertiesByCaller = true;

    // "LodGroup" and "Optical" only create their object; no field of the record is read for them
    // here.
    if (Is(word, "LodGroup")) {
        attribute = CreateRecordObject<KrzLODGroup>(name, templateObject);
    } else if (Is(word, "Null")) {
        KrzNull* null = CreateRecordObject<KrzNull>(name, templateObject);
        if (null != nullptr) ReadNullAttribute(null);
        attribute = null;
    } else if (Is(word, "Marker") || Is(word, "OpticalMarker") || Is(word, "IKEffector") || Is(word, "FKEffector")) {
        KrzMarker* marker = CreateRecordObject<KrzMarker>(name, templateObject);
        if (marker != nullptr) {
            // The type must be set before the fields are read, because KrzV6ReadMarkerFields reads
            // the reach values only when the marker is already an IKEffector.
            marker->ChangeMarkerType(Is(word, "Marker")          ? KrzMarker::Standard
                                     : Is(word, "OpticalMarker") ? KrzMarker::Optical
                                     : Is(word, "IKEffector")    ? KrzMarker::IKEffector
                                                                 : KrzMarker::FKEffector);
            ReadMarkerAttribute(marker);
        }
        attribute = marker;
    } else if (Is(word, "Root") || Is(word, "Limb") || Is(word, "LimbNode") || Is(word, "Effector")) {
        KrzSkeleton* skeleton = CreateRecordObject<KrzSkeleton>(name, templateObject);
        if (skeleton != nullptr) {
            // The type comes first, since KrzV6ReadSkeletonFields chooses its fields by it. An
            // Effector skips that call and keeps the values it was created with.
            skeleton->ChangeSkeletonType(Is(word, "Root")       ? KrzSkeleton::Root
                                         : Is(word, "Limb")     ? KrzSkeleton::Limb
                                         : Is(word, "LimbNode") ? KrzSkeleton::LimbNode
                                                                : KrzSkeleton::Effector);
            if (skeleton->SkeletonType() != KrzSkeleton::Effector) KrzV6ReadSkeletonFields(*file, *skeleton);
        }
        attribute = skeleton;
    } else if (Is(word, "Nurb")) {
        KrzNurbs* nurbs = CreateRecordObject<KrzNurbs>(name, templateObject);
        if (nurbs != nullptr) ReadNurbsBody(nurbs);
        attribute = nurbs;
    } else if (Is(word, "Patch")) {
        KrzPatch* patch = CreateRecordObject<KrzPatch>(name, templateObject);
        if (patch != nullptr) ReadPatchBody(patch);
        attribute = patch;
    } else if (Is(word, "Mesh")) {
        KrzMesh* mesh = CreateRecordObject<KrzMesh>(name, templateObject);
        if (mesh != nullptr) ReadMeshBody(mesh);
        attribute = mesh;
    } else if (Is(word, "Light")) {
        // The light is the one kind here that hands a third argument to the creation call.
        KrzLight* light = CreateRecordObject<KrzLight>(name, templateObject, kLightDefinition);
        if (light != nullptr) ReadLightAttribute(light);
        attribute = light;
    } else if (Is(word, "Camera")) {
        KrzCamera* camera = CreateRecordObject<KrzCamera>(name, templateObject);
        if (camera != nullptr) ReadCameraAttribute(camera);
        attribute = camera;
    } else if (Is(word, "CameraStereo")) {
        // The version number is read but not kept, so reading does not branch on it. Embedded
        // precomp content is not unpacked here; ExtractStereoPrecompFile does that in a call of
        // its own.
        attribute = CreateRecordObject<KrzCameraStereo>(name, templateObject);
        if (attribute != nullptr) file->ReadIntField("Version", 0);
    } else if (Is(word, "CameraSwitcher")) {
        KrzCameraSwitcher* switcher = CreateRecordObject<KrzCameraSwitcher>(name, templateObject);
        if (switcher != nullptr) ReadCameraSwitcherAttribute(switcher);
        attribute = switcher;
    } else if (Is(word, "Optical")) {
        attribute = CreateRecordObject<KrzOpticalReference>(name, templateObject);
    }
    mImpl->recordsI.propertiesByCaller = propertiesByCaller;
    // The object is entered under its full name only once its fields have been read. Without a
    // full name it is still returned to the caller, just not entered.
    if (attribute != nullptr && fullName != nullptr && fullName[0] != '\0') EnterObject(fullName, attribute);
    return attribute;
}

// No limb is passed on, so only "Size" is taken from the block; without "Properties" the null
// keeps its size.
bool KrzV6ReadNullFields(KrzFieldFile& file, KrzNull& null)
{
    if (file.FindField("Properties")) ReadSizeBlock(file, null.Size, nullptr);
    return true;
}

// A missing null or file counts as nothing to read and gives true, as in the marker, light and
// generic node readers.
bool KrzFormatReaderV6::ReadNullAttribute(KrzNull* null)
{
    KrzFieldFile* file = GetFieldFile();
    if (null == nullptr || file == nullptr) return true;
    return KrzV6ReadNullFields(*file, *null);
}

bool KrzV6ReadMarkerFields(KrzFieldFile& fileRef, KrzMarker& markerRef)
{
    KrzFieldFile* file = &fileRef;
    KrzMarker* marker = &markerRef;
    // The marker's present colour is the starting point for both record forms, so writing it back
    // further down changes nothing when the record holds no colour.
    const KrzVectorTemplate3<double> current = marker->Color.GetVector();
    KrzColor colour(current[0], current[1], current[2], 1.0);
    if (file->FindField("Properties")) {
        if (file->EnterFieldBlock()) {
            // Look, size and label each use the present value as the default, so a field missing
            // from the block leaves its property as it was.
            marker->LookProperty.SetEnum(file->ReadIntField("Look", marker->LookProperty.GetEnum()));
            marker->Size.SetDouble(file->ReadDoubleField("Size", marker->Size.GetDouble()));
            if (file->FindField("Color")) colour = ReadColourField(*file, colour);
            if (file->FindField("IKPivot")) {
                const KrzVectorTemplate3<double> pivot = marker->IKPivot.GetVector();
                double values[3] = {pivot[0], pivot[1], pivot[2]};
                file->NextDouble3(values);
                file->ReleaseField();
                marker->IKPivot.SetVector(KrzVectorTemplate3<double>(values[0], values[1], values[2]));
            }
            marker->ShowLabel.SetBool(file->ReadIntField("ShowLabel", marker->ShowLabel.GetBool() ? 1 : 0) != 0);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    } else {
        // Only records without "Properties" take this path. When the block exists but has no
        // "Color", the channels are not consulted.
        ReadMarkerColourChannels(*file, colour);
    }
    marker->Color.SetVector(KrzVectorTemplate3<double>(colour[0], colour[1], colour[2]));
    if (marker->MarkerType() != KrzMarker::IKEffector) return true;
    // Unlike the fields above, the reach values do not fall back to the marker's present ones: a
    // missing field sets the reach to 0.
    marker->SetReachTranslation(file->ReadDoubleField("IKReachTranslation", 0.0));
    marker->SetReachRotation(file->ReadDoubleField("IKReachRotation", 0.0));
    struct Needed {
        const char* name;
        KrzBuiltInDataType type;
    };
    const Needed needed[] = {{"IK Reach Translation", KrzBuiltInDataType::IKReachTranslation},
                             {"IK Reach Rotation", KrzBuiltInDataType::IKReachRotation}};
    // Makes sure an IKEffector has both reach properties. One that is already there is kept, so
    // reading into an existing marker adds no duplicate.
    for (const Needed& row : needed) {
        if (marker->FindProperty(row.name).IsValid()) continue;
        KrzProperty created = KrzProperty::Create(marker, KrzGetBuiltInDataType(row.type), row.name, "", true);
        if (created.IsValid()) created.ModifyFlag(0x2, true);
    }
    return true;
}

bool KrzFormatReaderV6::ReadMarkerAttribute(KrzMarker* marker)
{
    KrzFieldFile* file = GetFieldFile();
    if (marker == nullptr || file == nullptr) return true;
    return KrzV6ReadMarkerFields(*file, *marker);
}

// Type and shadow-independent settings are read for every record, the colour and intensity group
// only for newer ones.
bool KrzV6ReadLightFields(KrzFieldFile& fileRef, KrzLight& lightRef)
{
    KrzFieldFile* file = &fileRef;
    KrzLight* light = &lightRef;
    // A record without a version counts as 0 and skips this group, as does 201; 202 is the first
    // to read it. Inside the group a missing colour keeps the light's own, but a missing
    // intensity, cone angle or fog becomes 0.
    if (file->ReadIntField("LightTypeVersion", 0) > 201) {
        if (file->FindField("Color")) {
            const KrzVectorTemplate3<double> current = light->Color.GetVector();
            const KrzColor colour = ReadColourField(*file, KrzColor(current[0], current[1], current[2], 1.0));
            light->Color.SetVector(KrzVectorTemplate3<double>(colour[0], colour[1], colour[2]));
        }
        light->Intensity.SetDouble(file->ReadDoubleField("Intensity", 0.0));
        light->OuterAngle.SetDouble(file->ReadDoubleField("ConeAngle", 0.0));
        light->Fog.SetDouble(file->ReadDoubleField("Fog", 0.0));
    }
    // These two are read whatever the version: a missing type gives enum value 0, and a missing
    // "CastLight" turns the casting on.
    light->LightType.SetEnum(file->ReadIntField("LightType", 0));
    light->CastLightOnObject.SetBool(file->ReadBoolField("CastLight", true));
    return true;
}

bool KrzFormatReaderV6::ReadLightAttribute(KrzLight* light)
{
    KrzFieldFile* file = GetFieldFile();
    if (light == nullptr || file == nullptr) return true;
    return KrzV6ReadLightFields(*file, *light);
}

// Every path returns true, so the result does not tell the caller whether a file was extracted.
bool KrzFormatReaderV6::ExtractStereoPrecompFile(KrzCameraStereo* stereo)
{
    KrzFieldFile* file = GetFieldFile();
    if (stereo == nullptr || file == nullptr) return true;
    if (!GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true)) return true;
    // Copies: the stereo camera's own names stay as they are.
    KrzString path = stereo->PrecompFileName.GetString();
    KrzString relative = stereo->RelativePrecompFileName.GetString();
    // The field is searched for last, after both names are known to be non-empty. Every early
    // return therefore leaves no field open, and the release below has exactly one match.
    if (path.IsEmpty() || relative.IsEmpty() || !file->FindField("PrecompFileContent")) return true;
    const KrzString folder = GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
    if (folder.IsEmpty()) file->GetEmbeddedMediaFolder(true, nullptr);
    // The file object writes by the name's file part only, below the chosen folder.
    bool written = false;
    file->ExtractEmbeddedFile(path, relative, folder.Text(), written);
    file->ReleaseField();
    return true;
}

bool KrzFormatReaderV6::ReadGenericNode(KrzGenericNode* node)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    // The version is read and dropped; the properties are read the same way for every value.
    file->ReadIntField("Version", 100);
    return ReadObjectProperties(node, file, true);
}

// Writes the type flags or body for the attribute's kind, then its name and reference. A null
// attribute still gets "Null" type flags, while one that is not savable writes nothing at all.
bool KrzFormatWriterV6::WriteNodeAttributeBody(KrzNodeAttribute* attribute)
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr) return true;
    if (attribute == nullptr) {
        WriteTypeFlags(nullptr);
        return true;
    }
    if (!attribute->TestFlags(KrzObject::FlagSavable)) return true;
    // Remembers whether this call loaded the content, so that the end of the function unloads only
    // that and leaves content that was already in memory alone.
    const bool loadedHere = !attribute->IsContentLoaded() && attribute->LoadContent() == 1;
    using Kind = KrzNodeAttributeKind;
    const Kind kind = attribute->GetAttributeKind();
    // With this option off, geometry, stereo cameras and switchers are replaced by a null. Nulls,
    // markers, skeletons, plain cameras and lights are written either way.
    const bool full = GetBoolOption("Export|AdvOptGrp|Krz|Model", true);
    KrzNode* firstNode = attribute->GetNode(0);
    bool ends = false;
    // Kinds whose body the option leaves out: a plain null stands in, and nothing follows.
    auto nullInstead = [&] {
        WriteTypeFlags(nullptr);
        ends = true;
    };
    switch (kind) {
    case Kind::Null: WriteTypeFlags(attribute); break;
    case Kind::Marker:
        // The type words come from the first node, not from the attribute. With no node the flags
        // are left out, but the name fields below are still written.
        if (firstNode != nullptr) WriteTypeFlags(firstNode);
        break;
    case Kind::Skeleton: {
        const std::int32_t type = static_cast<KrzSkeleton*>(attribute)->SkeletonType();
        if (type >= 0 && type <= 3 && firstNode != nullptr) WriteTypeFlags(firstNode);
        break;
    }
    case Kind::Mesh:
        if (!full) nullInstead();
        else WriteMeshBody(static_cast<KrzMesh*>(attribute));
        break;
    case Kind::Nurbs:
        if (!full) nullInstead();
        else WriteNurbsBody(static_cast<KrzNurbs*>(attribute));
        break;
    case Kind::Patch:
        if (!full) nullInstead();
        else WritePatchBody(static_cast<KrzPatch*>(attribute));
        break;
    case Kind::Camera: WriteCameraBody(static_cast<KrzCamera*>(attribute)); break;
    case Kind::CameraStereo:
        if (!full) nullInstead();
        else WriteStereoCameraBody(static_cast<KrzCameraStereo*>(attribute));
        break;
    case Kind::CameraSwitcher:
        if (!full) nullInstead();
        else WriteCameraSwitcherBody(static_cast<KrzCameraSwitcher*>(attribute));
        break;
    case Kind::Light:
        // The light's flag is written as fixed text and does not go through GetTypeWords.
        file->WriteStringField("TypeFlags", "Light");
        file->WriteIntField("GeometryVersion", 124);
        break;
    case Kind::NurbsCurve:
        if (!full) nullInstead();
        else WriteNurbsCurveBody(static_cast<KrzNurbsCurve*>(attribute));
        break;
    case Kind::TrimNurbsSurface:
        if (!full) nullInstead();
        else WriteTrimNurbsSurfaceBody(static_cast<KrzTrimNurbsSurface*>(attribute));
        break;
    case Kind::Boundary:
        if (!full) nullInstead();
        else WriteBoundaryBody(static_cast<KrzBoundary*>(attribute));
        break;
    case Kind::NurbsSurface:
        if (!full) nullInstead();
        else WriteNurbsSurfaceBody(static_cast<KrzNurbsSurface*>(attribute));
        break;
    case Kind::SubDiv:
        if (!full) nullInstead();
        else WriteSubdivBody(static_cast<KrzSubDiv*>(attribute));
        break;
    // With the option on, a shape has no body here and goes straight on to its name fields, as a
    // LODGroup does in both cases.
    case Kind::Shape:
        if (!full) nullInstead();
        break;
    case Kind::LODGroup: break;
    // Kinds not listed never get name fields; they write a null's type flags when the option is
    // off and nothing when it is on.
    default:
        if (!full) WriteTypeFlags(nullptr);
        ends = true;
        break;
    }
    if (!ends) {
        file->WriteStringField("NodeAttributeName", attribute->GetNameWithNameSpace().Text());
        const KrzObject* source = attribute->GetReferencedObject();
        // The reference field needs both a referenced object and a name for it in the writer's
        // list; if either is absent, the field is left out.
        const char* referenceName = source != nullptr ? mImpl->referenceList.FindName(source) : nullptr;
        if (referenceName != nullptr) file->WriteStringField("NodeAttributeRefTo", referenceName);
    }
    // A shape loaded by this call stays loaded; other kinds are released again.
    if (loadedHere && kind != Kind::Shape) attribute->UnloadContent();
    return true;
}

// All type words go into one "TypeFlags" field, one string after the other, in the order
// GetTypeWords gives them. A null object writes the single word "Null".
bool KrzFormatWriterV6::WriteTypeFlags(KrzObject* object)
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr) return true;
    file->BeginWriteField("TypeFlags");
    if (object == nullptr) {
        file->PutString("Null");
    } else {
        KrzTextList list;
        object->GetTypeWords(list);
        for (int i = 0; i < list.GetCount(); ++i) file->PutString(list.GetTextAt(i));
    }
    file->EndWriteField();
    return true;
}

// Both failure checks come before the first write, so a false result means that nothing was
// written for the camera.
bool KrzFormatWriterV6::WriteStereoCameraBody(KrzCameraStereo* stereo)
{
    KrzFieldFile* file = mImpl->file;
    if (stereo == nullptr || file == nullptr) return false;
    KrzNode* node = stereo->GetNode(0);
    if (node == nullptr) return false;
    WriteTypeFlags(node);
    file->WriteIntField("Version", 100);
    // Embedding needs both the option, which is off by default, and a binary file; a text file
    // never gets the content.
    if (GetBoolOption("Export|AdvOptGrp|Krz|EMBEDDED", false) && file->UsesBinaryEncoding()) {
        const KrzString path = stereo->PrecompFileName.GetString();
        const KrzString relative = stereo->RelativePrecompFileName.GetString();
        if (!path.IsEmpty() || !relative.IsEmpty()) {
            file->BeginWriteField("PrecompFileContent");
            file->EmbedFile(path.Text(), relative.Text());
            file->EndWriteField();
        }
    }
    // The two eyes follow as complete camera bodies, left before right; an eye that is not set is
    // simply skipped.
    if (KrzCamera* left = stereo->GetLeftCamera()) WriteCameraBody(left);
    if (KrzCamera* right = stereo->GetRightCamera()) WriteCameraBody(right);
    return true;
}

bool KrzFormatWriterV6::WriteGenericNodes(KrzScene* scene)
{
    const int count = scene->GetGenericNodeCount();
    // Cancellation is tested before each record, so a cancelled export stops between two nodes and
    // never inside one. The result is true even then.
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* node = reinterpret_cast<KrzObject*>(scene->GetGenericNode(i));
        if (node != nullptr && node->TestFlags(KrzObject::FlagSavable)) WritePropertyRecord(node, "GenericNode");
    }
    return true;
}

} // namespace krzsdk
