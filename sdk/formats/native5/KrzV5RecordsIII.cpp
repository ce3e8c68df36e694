// Version 5 records of the header, camera and character group: the camera record (with the groups
// the older layout keeps outside the property block), the switcher record, and the character
// parameters ("FILTERSET" "PARAM" fields).
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzV6HeaderFields.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native7/KrzNativeCharacterFields.h"
#include "formats/native7/KrzV7ModelRecords.h"
#include "foundation/KrzRedBlackTree.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// The position of a word is the format code the camera stores, so "NTSC" is 2 and "Full Screen" is
// 10. WordOf and CodeOf translate with this one table in both directions; inserting or reordering
// words would change which word a stored code is written as. Word 0, "Custom", doubles as the
// result for anything unknown.
constexpr const char* kFormatWords[] = {"Custom", "D1 NTSC", "NTSC", "PAL", "D1 PAL", "HD",
                                        "640x480", "320x200", "320x240", "128x128", "Full Screen"};
// Position is code here too. "35mm TV Projection" has to stay at 4, because the camera reader uses
// that number directly when a legacy record names no aperture format.
constexpr const char* kApertureWords[] = {"Custom",
                                          "16mm Theatrical",
                                          "Super 16mm",
                                          "35mm Academy",
                                          "35mm TV Projection",
                                          "35mm Full Aperture",
                                          "35mm 1.85 Projection",
                                          "35mm Anamorphic",
                                          "70mm Projection",
                                          "VistaVision",
                                          "Dynavision",
                                          "Imax"};

// A code outside the table gives "Custom" instead of reading past its end: with the 11 format
// words, 10 gives "Full Screen", while 11 and -1 both give "Custom". N is deduced from the array,
// so a longer table needs no change here.
template <std::size_t N>
const char* WordOf(const char* const (&words)[N], std::int32_t code)
{
    return code >= 0 && static_cast<std::size_t>(code) < N ? words[code] : words[0];
}

// Exact, case-sensitive; "Custom" and unknown words give 0.
template <std::size_t N>
std::int32_t CodeOf(const char* const (&words)[N], const char* word)
{
    // The search starts at 1 because a match on word 0 and no match at all give the same result.
    // `word` goes straight to strcmp, so it must not be null.
    for (std::size_t i = 1; i < N; ++i)
        if (std::strcmp(words[i], word) == 0) return static_cast<std::int32_t>(i);
    return 0;
}

// Cuts at the first "::" only: "Model::a::b" gives "a::b", "Model::" gives an empty text, and
// "Camera" comes back unchanged. The result points into the argument, not to a copy, so it is
// valid only as long as that text is.
const char* AfterFirstScope(const char* text)
{
    if (text == nullptr) return "";
    const char* scope = std::strstr(text, "::");
    return scope != nullptr ? scope + 2 : text;
}

KrzVectorTemplate3<double> Vector3(const double values[3]) noexcept
{
    return {values[0], values[1], values[2]};
}

// Three doubles of a field into the property when the field is present.
void ReadVectorInto(KrzFieldFile& file, const char* name, KrzProperty& property)
{
    // A missing field leaves the property at the value it already has; ReadVectorOr is the variant
    // that sets a fallback instead.
    if (!file.FindField(name)) return;
    double values[3] = {0.0, 0.0, 0.0};
    // A field with fewer than three values is completed with zeros, so one holding 1 and 2 gives
    // (1, 2, 0). Values after the third are ignored.
    for (int i = 0; i < 3 && file.GetRemainingValueCount() > 0; ++i) values[i] = file.NextDouble();
    file.ReleaseField();
    property.SetVector(Vector3(values));
}

// Three doubles of a field into the property, `fallback` when the field is missing.
void ReadVectorOr(KrzFieldFile& file, const char* name, KrzProperty& property, const KrzVectorTemplate3<double>& fallback)
{
    // The presence test is made here because ReadVectorInto does not report whether it found the
    // field. The fallback replaces whatever the property held before, and a field that is present
    // but short is still completed with zeros, not with the fallback.
    if (file.CountFieldInstances(name) == 0) {
        property.SetVector(fallback);
        return;
    }
    ReadVectorInto(file, name, property);
}

// An absent field keeps the property's current value, unlike ReadDoubleField with a default, which
// would overwrite it. The camera reader uses this for settings that have no fixed default in the
// record.
void ReadDoubleIfPresent(KrzFieldFile& file, const char* name, KrzProperty& property)
{
    if (!file.FindField(name)) return;
    property.SetDouble(file.NextDouble());
    file.ReleaseField();
}

// Writes the three values in the order in which ReadVectorInto takes them back.
void PutVectorField(KrzFieldFile& file, const char* name, const KrzProperty& property)
{
    const KrzVectorTemplate3<double> value = property.GetVector();
    const double values[3] = {value[0], value[1], value[2]};
    file.WriteDoublesField(name, values, 3);
}

// Flags go out as the integers 0 and 1.
void PutBoolField(KrzFieldFile& file, const char* name, const KrzProperty& property)
{
    file.WriteIntField(name, property.GetBool() ? 1 : 0);
}

// An integer from a double a file gave: false for NaN, infinities and values beyond 32 bits.
bool ToInteger(double value, std::int32_t& out)
{
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined in C++. 2147483648.0 is refused and leaves `out` untouched, while 2.9 becomes 2
    // and -2.9 becomes -2.
    if (!std::isfinite(value) || value < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        value > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

// --- Camera ----------------------------------------------------------------------------------------------

bool KrzFormatReaderV5::ReadCameraAttribute(KrzCamera* camera)
{
    // Reads the camera in file order of layouts, not in one fixed set: `legacy` decides which
    // fields the record carries, and `version` decides how some legacy fields are stored. Every
    // path returns true, so missing or short fields end up as defaults and never as a failed read.
    KrzFieldFile* file = GetRecordFile();
    if (camera == nullptr || file == nullptr) return true;
    KrzFieldFile& f = *file;
    // A record without a version counts as 0 and so takes the oldest branch of each version test
    // below: integer aspect sizes, "Aperture" instead of "FocalLength", and a background texture
    // name instead of "Media".
    const std::int32_t version = f.ReadIntField("Version", 0);
    const bool legacy = f.IsLegacyLayout();
    ReadVectorInto(f, "Position", camera->Position);
    ReadVectorInto(f, "Up", camera->UpVector);
    ReadVectorInto(f, "LookAt", camera->InterestPosition);
    // The settings in this branch are fields of the record only in the legacy layout. For the
    // other layout they must not be read here, since the defaults given for missing fields would
    // overwrite what the camera already holds.
    if (legacy) {
        camera->Roll.SetDouble(f.ReadDoubleField("Roll", 0.0));
        camera->CameraProjectionType.SetInt(f.ReadIntField("Type", 0));
        double height = 0.0;
        double width = 0.0;
        // Below version 117 the aspect sizes are integers; from 117 on they are doubles. The
        // values are only collected here, because SetAspect takes the mode and both sizes
        // together.
        if (version < 117) {
            height = f.ReadIntField("AspectH", 0);
            width = f.ReadIntField("AspectW", 0);
        } else {
            height = f.ReadDoubleField("AspectH", 0.0);
            width = f.ReadDoubleField("AspectW", 0.0);
        }
        // SetAspect takes width before height, the reverse of the order in which the two are read
        // above.
        camera->SetAspect(f.ReadIntField("AspectType", 0), width, height);
        camera->SetPixelRatio(f.ReadDoubleField("PixelRatio", 1.0));
        camera->SetFormat(CodeOf(kFormatWords, f.ReadStringField("FormatName", "")));
        camera->LockMode.SetBool(f.ReadBoolField("CameraLock", false));
        camera->SetApertureMode(f.ReadIntField("ApertureMode", 0));
        // The film size changes only when the field is present. If it is there but short, a
        // missing value counts as 0, so a field with one value gives that width and a height of 0.
        if (f.FindField("CameraAperture")) {
            const double apertureWidth = f.GetRemainingValueCount() > 0 ? f.NextDouble() : 0.0;
            const double apertureHeight = f.GetRemainingValueCount() > 0 ? f.NextDouble() : 0.0;
            f.ReleaseField();
            camera->SetApertureWidth(apertureWidth);
            camera->SetApertureHeight(apertureHeight);
        }
        camera->SetSqueezeRatio(f.ReadDoubleField("SqueezeRatio", 0.0));
        const char* aperture = AfterFirstScope(f.ReadStringField("ApertureFormat", ""));
        // No word and an unknown word are different cases: an empty text selects code 4, "35mm TV
        // Projection", while a word that is not in the table gives 0, "Custom". A scope prefix has
        // been cut before the comparison, as the table words have none.
        camera->SetApertureFormat(*aperture == '\0' ? 4 : CodeOf(kApertureWords, aperture));
        camera->SetNearPlane(f.ReadDoubleField("NearPlane", 10.0));
        camera->SetFarPlane(f.ReadDoubleField("FarPlane", 4000.0));
        // Before version 210 the lens is given by the field of view, stored under "Aperture";
        // later records give the focal length. Only one of the two properties is set here, so the
        // other keeps its value.
        if (version < 210) {
            camera->FieldOfView.SetDouble(f.ReadDoubleField("Aperture", 0.0));
        } else {
            camera->FocalLength.SetDouble(f.ReadDoubleField("FocalLength", 35.0));
        }
        // These fields are optional even in current legacy records, and the camera's own values
        // stand when they are absent.
        ReadDoubleIfPresent(f, "FieldOfViewXProperty", camera->FieldOfViewX);
        ReadDoubleIfPresent(f, "FieldOfViewYProperty", camera->FieldOfViewY);
        ReadDoubleIfPresent(f, "OpticalCenterXProperty", camera->OpticalCenterX);
        ReadDoubleIfPresent(f, "OpticalCenterYProperty", camera->OpticalCenterY);
        ReadDoubleIfPresent(f, "TurnTable", camera->TurnTable);
        // Before version 200 the background is known by a texture name, which can be turned into a
        // link only when the textures exist. From 200 on the record names the media directly.
        if (version < 200) {
            // Both field names are tried in this order, so if a record has both, the
            // "VideoClipTexture" name replaces the first. A field without values clears the name.
            for (const char* field : {"BackgroundTexture", "VideoClipTexture"}) {
                if (!f.FindField(field)) continue;
                camera->SetBackgroundFileName(f.GetValueCount() > 0 ? f.NextString() : "");
                f.ReleaseField();
            }
            // The texture of that name becomes the camera's background once every object is read.
            const char* media = camera->GetBackgroundFileName();
            if (media != nullptr && *media != '\0') AddCameraTextureLink(camera, media);
        } else {
            camera->SetMediaName(f.ReadStringField("Media", ""));
        }
        camera->ViewFrustumBackPlaneMode.SetInt(f.ReadIntField("ViewFrustumPlane", 2));
        camera->ShowFrontplate.SetBool(f.ReadBoolField("ForegroundTransparent", true));
        camera->BackgroundAlphaTreshold.SetDouble(f.ReadDoubleField("BackgroundTreshold", 0.5));
        // One integer packs four flags: 1 fit, 2 center, 4 keep ratio, 8 crop. The default 6 is 2
        // + 4, so a record without the field gets a centered image that keeps its ratio and is
        // neither fitted nor cropped. WriteCameraBody packs the same bits.
        const std::int32_t display = f.ReadIntField("DisplayMode", 6);
        camera->BackPlateFitImage.SetBool((display & 1) != 0);
        camera->BackPlateCenter.SetBool((display & 2) != 0);
        camera->BackPlateKeepRatio.SetBool((display & 4) != 0);
        camera->BackPlateCrop.SetBool((display & 8) != 0);
        camera->BackPlaneDistance.SetDouble(f.ReadDoubleField("ViewFrustumPlaneDistance", 100.0));
        camera->BackPlaneDistanceMode.SetInt(f.ReadIntField("ViewFrustumPlaneDistanceMode", 0));
        camera->ViewCameraToLookAt.SetBool(f.ReadBoolField("ViewLookAt", true));
        camera->ViewFrustumNearFarPlane.SetBool(f.ReadBoolField("ViewFrustum", false));
        camera->ShowGrid.SetBool(f.ReadBoolField("ShowGrid", true));
        camera->ShowAzimut.SetBool(f.ReadBoolField("ShowAzimut", true));
        camera->ShowName.SetBool(f.ReadBoolField("ShowName", true));
        camera->ShowTimeCode.SetBool(f.ReadBoolField("ShowTimeCode", false));
        camera->DisplaySafeArea.SetBool(f.ReadBoolField("DisplaySafeArea", false));
        camera->SafeAreaDisplayStyle.SetInt(f.ReadIntField("SafeAreaStyle", 1));
        camera->DisplaySafeAreaOnRender.SetBool(f.ReadBoolField("DisplaySafeAreaOnRender", false));
    }
    // From here on the fields are read for both layouts, apart from the background color and what
    // follows the early return below.
    camera->ShowInfoOnMoving.SetBool(f.ReadBoolField("ShowInfoOnMoving", true));
    camera->ShowAudio.SetBool(f.ReadBoolField("ShowAudio", false));
    if (legacy) ReadVectorOr(f, "BackGroundColor", camera->BackgroundColor, {0.0, 0.0, 0.0});
    ReadVectorOr(f, "AudioColor", camera->AudioColor, {0.0, 1.0, 0.0});
    camera->OrthoZoom.SetDouble(f.ReadDoubleField("CameraOrthoZoom", 1.0));
    // The frame color and the lens block are read from the record in the legacy layout only.
    if (!legacy) return true;
    camera->UseFrameColor.SetBool(f.ReadBoolField("UseFrameColor", false));
    ReadVectorOr(f, "FrameColor", camera->FrameColor, {0.3, 0.3, 0.3});
    // The block is walked by strict pairing: each field found is released, and the block entered
    // is left before its field is released. Dropping one of these steps would leave the file
    // positioned inside the block for the next reader.
    if (f.FindField("CameraAndLens")) {
        if (f.EnterFieldBlock()) {
            if (f.FindField("DepthOfField")) {
                // The values are positional: flag, source, angle, distance. A field that exists
                // but is empty switches depth of field off, whereas the missing later values leave
                // their properties alone. "Antialiasing" below follows the same pattern.
                camera->UseDepthOfField.SetBool(f.GetRemainingValueCount() > 0 && f.NextInt() != 0);
                if (f.GetRemainingValueCount() > 0) camera->FocusSource.SetInt(f.NextInt());
                if (f.GetRemainingValueCount() > 0) camera->FocusAngle.SetDouble(f.NextDouble());
                if (f.GetRemainingValueCount() > 0) camera->FocusDistance.SetDouble(f.NextDouble());
                f.ReleaseField();
            }
            if (f.FindField("Antialiasing")) {
                camera->UseAntialiasing.SetBool(f.GetRemainingValueCount() > 0 && f.NextInt() != 0);
                if (f.GetRemainingValueCount() > 0) camera->AntialiasingMethod.SetInt(f.NextInt());
                if (f.GetRemainingValueCount() > 0) camera->AntialiasingIntensity.SetDouble(f.NextDouble());
                f.ReleaseField();
            }
            if (f.FindField("OverSampling")) {
                // Here the flag is the last value, so a short field leaves all the properties it
                // does not reach unchanged, the accumulation flag included.
                if (f.GetRemainingValueCount() > 0) camera->FrameSamplingCount.SetInt(f.NextInt());
                if (f.GetRemainingValueCount() > 0) camera->FrameSamplingType.SetInt(f.NextInt());
                if (f.GetRemainingValueCount() > 0) camera->UseAccumulationBuffer.SetBool(f.NextInt() != 0);
                f.ReleaseField();
            }
            // The stored number means the opposite of the property: 0 turns the property on, any
            // other value turns it off. The default 1 therefore makes an absent field mean off.
            camera->UseRealTimeDOFAndAA.SetBool(f.ReadIntField("UseOverSamplingTime", 1) == 0);
            f.LeaveFieldBlock();
        }
        f.ReleaseField();
    }
    return true;
}

// Reads from whatever block is currently entered, which lets ReadSwitcherBlock call it from inside
// "Switcher".
bool KrzFormatReaderV5::ReadCameraSwitcherAttribute(KrzCameraSwitcher* switcher)
{
    KrzFieldFile* file = GetRecordFile();
    if (switcher == nullptr || file == nullptr) return true;
    switcher->WriteCameraIndex(file->ReadIntField("CameraId", 0));
    // Old names are dropped first, even if the record has no name field, so that a second read
    // cannot add to an earlier list.
    switcher->RemoveCameraNames();
    if (file->FindField("CameraIndexName")) {
        const std::int32_t count = file->GetValueCount();
        // The position of a name matters: the camera numbers in the animation refer to it, counted
        // from 1, and RemapCameraSwitcher later turns them into numbers for the scene's own
        // cameras. The prefix before "::" is cut.
        for (std::int32_t i = 0; i < count; ++i) switcher->AppendCameraName(AfterFirstScope(file->NextString()));
        file->ReleaseField();
    }
    return true;
}

// Fills the switcher that the scene's camera settings already hold; none is created. Without one
// the field is still released, so reading goes on normally after it.
bool KrzFormatReaderV5::ReadSwitcherBlock(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr || !file->FindField("Switcher")) return true;
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzCameraSwitcher* switcher = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    if (switcher != nullptr && file->EnterFieldBlock()) {
        ReadCameraSwitcherAttribute(switcher);
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
    return true;
}

// Call this once the cameras, the switcher names and the animation have been read, since it
// matches names against cameras in the scene and then rewrites curve values. It is not repeatable:
// a second run would translate numbers that are already translated.
bool KrzFormatReaderV5::RemapCameraSwitcher(KrzScene* scene)
{
    KrzSceneCameraSettings* settings = scene != nullptr ? scene->GetSceneCameraSettings() : nullptr;
    KrzCameraSwitcher* held = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    // The switcher is taken from the node that holds it, and its class is checked before the cast.
    // A switcher without a node, or a node with another attribute, leaves the animation as it is.
    KrzNode* node = held != nullptr ? held->GetNode(0) : nullptr;
    KrzNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
    if (attribute == nullptr || !attribute->IsA(KrzCameraSwitcher::ClassId)) return true;
    auto* switcher = static_cast<KrzCameraSwitcher*>(attribute);
    // With no names there is nothing to translate, so the curve values keep the numbers they have.
    if (switcher->CameraNameCount() == 0) return true;
    KrzArray<KrzCamera*> cameras;
    const int cameraCount = scene->GetSrcObjectCount(KrzCamera::ClassId);
    for (int i = 0; i < cameraCount; ++i) cameras.Add(static_cast<KrzCamera*>(scene->GetSrcObject(KrzCamera::ClassId, i)));
    KrzArray<std::int32_t> map;
    // The map has one entry per switcher name, holding the number to use in its place or -1 when
    // no camera was found. Failing to build it is the only case that returns false, and no curve
    // has been touched by then.
    if (!KrzV7BuildCameraIndexMap(*switcher, cameras, map)) return false;
    const int names = map.GetCount();
    // A number moves only when it names an entry whose camera was found (NaN and infinities never).
    auto remapped = [&](double value, float& out) {
        // File numbers count from 1. With three names, 1 to 3 pass and 0 or 4 are refused; 2 reads
        // map[1]. The first test is written as a negation so that NaN, for which every comparison
        // is false, is refused before the cast to int.
        if (!(value >= 1.0) || value >= static_cast<double>(names) + 1.0) return false;
        const int position = static_cast<int>(value);
        if (map[position - 1] == -1) return false;
        out = static_cast<float>(map[position - 1]);
        return true;
    };
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int s = 0; s < stacks; ++s) {
        // Each animation stack can have its own curve for the camera number, so all stacks are
        // visited, but only the first layer of each. A missing layer, curve node or curve skips
        // just that stack.
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
        KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
        KrzAnimCurveNode* curveNode = layer != nullptr ? switcher->CameraIndex.GetCurveNode(layer) : nullptr;
        KrzAnimCurve* curve = curveNode != nullptr ? curveNode->GetCurve(0) : nullptr;
        if (curve == nullptr) continue;
        float value = 0.0f;
        // The curve's own value is translated as well as its keys. The fraction is cut before the
        // lookup, so 2.9 counts as 2. When the lookup refuses, nothing is written and the value
        // stays exactly as it was, fraction included.
        if (remapped(std::trunc(curve->GetValue()), value)) curve->SetValue(value);
        for (int k = 0; k < curve->KeyGetCount(); ++k) {
            if (remapped(std::trunc(curve->KeyGetValue(k)), value)) curve->KeySetValue(k, value);
        }
    }
    return true;
}

// Connects clusters that know their link and associate model only by name. It needs the node tree
// to be complete, since a name is looked up only among the nodes found at the time of the call.
// The two walks share one lambda: the first builds the name table, the second visits the skins.
bool KrzFormatReaderV5::ResolveLegacyClusterLinks(KrzNode* root, KrzNode* node)
{
    if (root == nullptr || node == nullptr) return true;
    KrzIOSettings* settings = GetSettingsTree();
    // Link resolving can be switched off in the import settings. With no settings, or with the
    // option absent, it is done.
    if (settings != nullptr && !settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Link", true)) return true;
    // The descendants of the root by name, the first in depth-first order winning; then every
    // node from `node` down, each once. No recursion, no search per cluster.
    KrzMap<KrzString, KrzNode*> byName;
    KrzRedBlackTree<const void*> seen;
    // Walks the tree with its own stack instead of recursion, so a very deep hierarchy cannot
    // exhaust the call stack. The start is marked as seen in every case but visited only on
    // request, so it cannot be visited again through one of its descendants.
    auto walk = [&](KrzNode* start, bool includeStart, const auto& visit) {
        KrzArray<KrzNode*> pending;
        seen.Clear();
        seen.Insert(start);
        if (includeStart) visit(start);
        // Children are pushed last to first because the stack hands back the newest entry. For
        // children A and B the stack holds B, A; A comes off first, and its own children go on top
        // of B, which gives depth-first order.
        for (int i = start->GetChildCount() - 1; i >= 0; --i) pending.Add(start->GetChild(i));
        while (pending.GetCount() > 0) {
            KrzNode* at = pending.RemoveLast();
            // A node reached a second time is skipped, which also ends the walk if the connections
            // form a loop.
            if (at == nullptr || !seen.Insert(at).inserted) continue;
            visit(at);
            for (int i = at->GetChildCount() - 1; i >= 0; --i) pending.Add(at->GetChild(i));
        }
    };
    // The root itself is left out, so a cluster cannot be linked to it by name unless a descendant
    // carries the same name.
    walk(root, false, [&](KrzNode* at) { byName.Insert(KrzString(at->GetName()), at); });
    auto find = [&](const KrzString& name) -> KrzNode* {
        // An empty name is refused before the lookup; otherwise a cluster that names nothing could
        // be tied to a node without a name.
        if (name.IsEmpty()) return nullptr;
        const auto* entry = byName.Find(name);
        return entry != nullptr ? entry->element.value : nullptr;
    };
    // Here the start node is included, as it may carry a skin itself. Only the first skin of a
    // geometry is handled.
    walk(node, true, [&](KrzNode* at) {
        KrzGeometry* geometry = at->GetGeometry();
        auto* skin = geometry != nullptr ? static_cast<KrzSkin*>(geometry->DeformerAt(0, KrzDeformer::TypeSkin)) : nullptr;
        if (skin == nullptr) return;
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            KrzCluster* cluster = skin->GetCluster(c);
            if (cluster == nullptr) continue;
            // A name that is not found leaves the present link alone, and the link and the
            // associate model are resolved independently of each other.
            if (KrzNode* link = find(cluster->GetLinkName())) cluster->SetLink(link);
            if (KrzNode* model = find(cluster->GetAssociateModelName())) cluster->SetAssociateModel(model);
        }
    });
    return true;
}

// Writes the legacy form of the camera as the counterpart of ReadCameraAttribute. Field names,
// value order and bit meanings must be changed in both together. With `settingsBlock` the leading
// "Type" word is left out.
bool KrzFormatWriterV5::WriteCameraBody(KrzCamera* camera, bool settingsBlock)
{
    KrzFieldFile* file = GetRecordFile();
    if (camera == nullptr || file == nullptr) return true;
    KrzFieldFile& f = *file;
    if (!settingsBlock) f.WriteStringField("Type", "Camera");
    f.WriteStringField("TypeFlags", "Camera");
    // This number selects the reader's branches: 220 is above 117, 200 and 210, so aspect sizes
    // are read as doubles, the media name is taken from "Media" and the lens from "FocalLength".
    // Lowering it without changing the fields would make the reader look for different ones.
    f.WriteIntField("Version", 220);
    KrzNode* node = camera->GetNode(0);
    // The name of the camera's first node goes before the camera's own name, which is used only
    // when no node holds the camera.
    f.WriteStringField("Name", (KrzString("Model::") + (node != nullptr ? node->GetName() : camera->GetName())).Text());
    PutVectorField(f, "Position", camera->Position);
    PutVectorField(f, "Up", camera->UpVector);
    PutVectorField(f, "LookAt", camera->InterestPosition);
    f.WriteDoubleField("Roll", camera->Roll.GetDouble());
    f.WriteDoubleField("TurnTable", camera->TurnTable.GetDouble());
    f.WriteIntField("Type", camera->CameraProjectionType.GetInt());
    f.WriteStringField("FormatName", WordOf(kFormatWords, camera->CameraFormat.GetInt()));
    f.WriteIntField("AspectType", camera->AspectRatioMode.GetInt());
    f.WriteDoubleField("AspectW", camera->AspectWidth.GetDouble());
    f.WriteDoubleField("AspectH", camera->AspectHeight.GetDouble());
    f.WriteDoubleField("PixelRatio", camera->PixelAspectRatio.GetDouble());
    f.WriteDoubleField("NearPlane", camera->NearPlane.GetDouble());
    f.WriteDoubleField("FarPlane", camera->FarPlane.GetDouble());
    PutBoolField(f, "CameraLock", camera->LockMode);
    // Codes go out as words; one outside the table is written as "Custom" and is read back as 0.
    f.WriteStringField("ApertureFormat", WordOf(kApertureWords, camera->FilmFormatIndex.GetInt()));
    f.WriteIntField("ApertureMode", camera->ApertureMode.GetInt());
    const double aperture[2] = {camera->FilmWidth.GetDouble(), camera->FilmHeight.GetDouble()};
    f.WriteDoublesField("CameraAperture", aperture, 2);
    f.WriteDoubleField("SqueezeRatio", camera->FilmSqueezeRatio.GetDouble());
    f.WriteDoubleField("FocalLength", camera->FocalLength.GetDouble());
    f.WriteDoubleField("Aperture", camera->FieldOfView.GetDouble());
    f.WriteDoubleField("FieldOfViewXProperty", camera->FieldOfViewX.GetDouble());
    f.WriteDoubleField("FieldOfViewYProperty", camera->FieldOfViewY.GetDouble());
    f.WriteDoubleField("OpticalCenterXProperty", camera->OpticalCenterX.GetDouble());
    f.WriteDoubleField("OpticalCenterYProperty", camera->OpticalCenterY.GetDouble());
    // The field is left out when there is no media name; the reader then sets an empty one.
    if (camera->GetMediaName() != nullptr) f.WriteStringField("Media", camera->GetMediaName());
    f.WriteIntField("ViewFrustumPlane", camera->ViewFrustumBackPlaneMode.GetInt());
    PutBoolField(f, "ForegroundTransparent", camera->ShowFrontplate);
    f.WriteDoubleField("BackgroundTreshold", camera->BackgroundAlphaTreshold.GetDouble());
    // The same bits as in the reader: centered and keeping the ratio gives 2 | 4 = 6, and all four
    // flags give 15.
    const std::int32_t display = (camera->BackPlateFitImage.GetBool() ? 1 : 0) | (camera->BackPlateCenter.GetBool() ? 2 : 0) |
                                 (camera->BackPlateKeepRatio.GetBool() ? 4 : 0) | (camera->BackPlateCrop.GetBool() ? 8 : 0);
    f.WriteIntField("DisplayMode", display);
    f.WriteDoubleField("ViewFrustumPlaneDistance", camera->BackPlaneDistance.GetDouble());
    f.WriteIntField("ViewFrustumPlaneDistanceMode", camera->BackPlaneDistanceMode.GetInt());
    PutBoolField(f, "ViewLookAt", camera->ViewCameraToLookAt);
    PutBoolField(f, "ViewFrustum", camera->ViewFrustumNearFarPlane);
    PutBoolField(f, "ShowGrid", camera->ShowGrid);
    PutBoolField(f, "ShowAzimut", camera->ShowAzimut);
    PutBoolField(f, "ShowName", camera->ShowName);
    PutBoolField(f, "ShowInfoOnMoving", camera->ShowInfoOnMoving);
    PutBoolField(f, "ShowTimeCode", camera->ShowTimeCode);
    PutBoolField(f, "DisplaySafeArea", camera->DisplaySafeArea);
    f.WriteIntField("SafeAreaStyle", camera->SafeAreaDisplayStyle.GetInt());
    PutBoolField(f, "DisplaySafeAreaOnRender", camera->DisplaySafeAreaOnRender);
    PutBoolField(f, "ShowAudio", camera->ShowAudio);
    PutVectorField(f, "BackGroundColor", camera->BackgroundColor);
    PutVectorField(f, "AudioColor", camera->AudioColor);
    PutBoolField(f, "UseFrameColor", camera->UseFrameColor);
    PutVectorField(f, "FrameColor", camera->FrameColor);
    // The three fields inside the block hold unnamed values, so the order of the Put calls is the
    // format: it has to match the order in which ReadCameraAttribute takes the values. Each field
    // and the block itself must also be closed in turn.
    f.BeginWriteField("CameraAndLens");
    f.BeginWriteBlock();
    f.BeginWriteField("DepthOfField");
    f.PutInt(camera->UseDepthOfField.GetBool() ? 1 : 0);
    f.PutInt(camera->FocusSource.GetInt());
    f.PutDouble(camera->FocusAngle.GetDouble());
    f.PutDouble(camera->FocusDistance.GetDouble());
    f.EndWriteField();
    f.BeginWriteField("Antialiasing");
    f.PutInt(camera->UseAntialiasing.GetBool() ? 1 : 0);
    f.PutInt(camera->AntialiasingMethod.GetInt());
    f.PutDouble(camera->AntialiasingIntensity.GetDouble());
    f.EndWriteField();
    f.BeginWriteField("OverSampling");
    f.PutInt(camera->FrameSamplingCount.GetInt());
    f.PutInt(camera->FrameSamplingType.GetInt());
    f.PutInt(camera->UseAccumulationBuffer.GetBool() ? 1 : 0);
    f.EndWriteField();
    // Stored inverted, as the reader takes it back.
    f.WriteIntField("UseOverSamplingTime", camera->UseRealTimeDOFAndAA.GetBool() ? 0 : 1);
    f.EndWriteBlockAndField();
    return true;
}

// Writes the switcher's fields into the block that is open at the time. The camera names are not
// part of it; WriteSwitcherBlock adds them.
bool KrzFormatWriterV5::WriteCameraSwitcherBody(KrzCameraSwitcher* switcher)
{
    KrzFieldFile* file = GetRecordFile();
    if (switcher == nullptr || file == nullptr) return true;
    file->WriteStringField("AnimationMode", "Global");
    file->WriteIntField("Version", 100);
    file->WriteStringField("Name", "Camera Switcher");
    file->WriteIntField("CameraId", switcher->ReadCameraIndex());
    file->WriteIntField("CameraName", 100);
    return true;
}

// A scene without cameras gets no "Switcher" block at all.
bool KrzFormatWriterV5::WriteSwitcherBlock(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    const int cameras = scene->GetSrcObjectCount(KrzCamera::ClassId);
    if (cameras == 0) return true;
    file->BeginWriteField("Switcher");
    file->BeginWriteBlock();
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzCameraSwitcher* switcher = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    // The block is written even when no switcher or node exists; it then holds just the camera
    // names.
    if (KrzNode* node = switcher != nullptr ? switcher->GetNode(0) : nullptr) WriteModelBody(node);
    file->BeginWriteField("CameraIndexName");
    // The names follow the order in which the scene lists its cameras. That order is what the
    // reader stores, so the first name stands for number 1. A null entry is passed over without
    // leaving an empty place.
    for (int i = 0; i < cameras; ++i) {
        const auto* camera = static_cast<const KrzCamera*>(scene->GetSrcObject(KrzCamera::ClassId, i));
        if (camera == nullptr) continue;
        // An unnamed camera goes by its node's name, as the switcher's remapping finds it.
        const char* name = camera->GetName();
        if ((name == nullptr || *name == '\0') && camera->GetNode(0) != nullptr) name = camera->GetNode(0)->GetName();
        // The type prefix goes in front of the name, and the reader cuts it again at the first
        // "::".
        file->PutString((camera->GetObjectTypePrefix() + (name != nullptr ? name : "")).Text());
    }
    file->EndWriteField();
    file->EndWriteBlockAndField();
    return true;
}

// --- Character parameters ------------------------------------------------------------------------------

bool KrzFormatReaderV5::ReadCharacterParameters(KrzCharacter* character)
{
    // Each "PARAM" block carries a word, a mode, a value and limits. The block is read completely
    // and closed first; then the row for the word is found, and finally the properties that the
    // row names are set on the character.
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    // How many "PARAM" fields of each row word were met: the n-th names the n-th row of the word.
    std::int32_t seen[KrzCharacter::LegacyParameterCount] = {};
    const std::int32_t params = file->CountFieldInstances("PARAM");
    for (std::int32_t p = 0; p < params; ++p) {
        if (!file->FindFieldInstance("PARAM", p)) continue;
        // A field without a block still has to be released. It is passed over before its word is
        // known, so it does not count as an occurrence of any word.
        if (!file->EnterFieldBlock()) {
            file->ReleaseField();
            continue;
        }
        const KrzString name(file->ReadStringField("NAME", "PARAM"));
        const std::int32_t mode = file->ReadIntField("MODE", 0);
        // "VALUE0" wins over "VALUE", which serves as its default, and 0 applies when both are
        // missing. WriteCharacterParameters writes "VALUE0".
        const double plain = file->ReadDoubleField("VALUE", 0.0);
        const double value = file->ReadDoubleField("VALUE0", plain);
        const double minimum = file->ReadDoubleField("MIN", 0.0);
        const double maximum = file->ReadDoubleField("MAX", 0.0);
        file->LeaveFieldBlock();
        file->ReleaseField();
        // The n-th field of a word takes the n-th row of that word; the count lives on its first row.
        const char* valueName = nullptr;
        const char* modeName = nullptr;
        int component = 0;
        int first = -1;
        int row = -1;
        std::int32_t occurrence = 0;
        // Finds the row for a repeated word. Say a word owns rows 10, 11 and 12 and is met for the
        // second time: at row 10 `first` becomes 10, `occurrence` 1 and the counter 2; row 10 is
        // match 0, row 11 is match 1 and is taken. A fourth field of that word finds no row.
        for (int r = 0, matches = 0; r < KrzCharacter::LegacyParameterCount && row < 0; ++r) {
            const char* word = nullptr;
            const char* v = nullptr;
            const char* m = nullptr;
            int c = 0;
            if (!KrzCharacter::GetLegacyParameter(r, v, m, c, word) || word == nullptr || name != word) continue;
            if (first < 0) {
                first = r;
                occurrence = seen[first]++;
            }
            if (matches++ == occurrence) {
                row = r;
                valueName = v;
                modeName = m;
                component = c;
            }
        }
        // An unknown word, or more fields than rows of the word: nothing.
        if (row < 0) continue;
        // The row may name no property for the value, or one the character does not have; the
        // value is then dropped, but the mode below is still applied.
        KrzProperty property = valueName != nullptr ? character->FindProperty(valueName) : KrzProperty();
        if (property.IsValid()) {
            std::int32_t integer = 0;
            switch (property.GetType()) {
            case KrzTypeCode::Integer:
            case KrzTypeCode::Enum:
                // A value that does not fit 32 bits leaves the property as it was; a fraction is
                // cut towards zero.
                if (ToInteger(value, integer)) property.SetInt(integer);
                break;
            case KrzTypeCode::Bool: property.SetBool(value > 0.0); break;
            case KrzTypeCode::Number:
            case KrzTypeCode::Float: property.SetDouble(value); break;
            case KrzTypeCode::Vector: {
                // A row covers a single component, so the vector is fetched, changed in one place
                // and stored again. Building a new one would erase the components that other
                // "PARAM" fields have set.
                KrzVectorTemplate3<double> vector = property.GetVector();
                if (component >= 0 && component < 3) vector[component] = value;
                property.SetVector(vector);
                break;
            }
            default: break;
            }
            property.SetLowerLimit(minimum);
            property.SetUpperLimit(maximum);
        }
        KrzProperty modeProperty = modeName != nullptr ? character->FindProperty(modeName) : KrzProperty();
        if (modeProperty.IsValid()) {
            // For a flag only mode 1 means on, so mode 2 reads as off. An enumeration takes the
            // number as it stands, and any other type is left alone.
            if (modeProperty.GetType() == KrzTypeCode::Bool) modeProperty.SetBool(mode == 1);
            if (modeProperty.GetType() == KrzTypeCode::Enum) modeProperty.SetEnum(mode);
        }
    }
    return true;
}

// Writes one "PARAM" block per row that has a word, in row order. ReadCharacterParameters relies
// on that order to tell rows with the same word apart, so a row must not be skipped just because
// the character lacks its property; mode and value are then written as 0.
bool KrzFormatWriterV5::WriteCharacterParameters(KrzCharacter* character)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    for (int r = 0; r < KrzCharacter::LegacyParameterCount; ++r) {
        const char* valueName = nullptr;
        const char* modeName = nullptr;
        const char* word = nullptr;
        int component = 0;
        if (!KrzCharacter::GetLegacyParameter(r, valueName, modeName, component, word) || word == nullptr) continue;
        const KrzProperty property = valueName != nullptr ? character->FindProperty(valueName) : KrzProperty();
        const KrzProperty modeProperty = modeName != nullptr ? character->FindProperty(modeName) : KrzProperty();
        std::int32_t mode = 0;
        // A flag becomes 0 or 1 and an enumeration its number, the forms the reader accepts. A
        // mode property of another type is written as 0.
        if (modeProperty.IsValid() && modeProperty.GetType() == KrzTypeCode::Bool) mode = modeProperty.GetBool() ? 1 : 0;
        if (modeProperty.IsValid() && modeProperty.GetType() == KrzTypeCode::Enum) mode = modeProperty.GetEnum();
        double value = 0.0;
        if (property.IsValid()) {
            switch (property.GetType()) {
            case KrzTypeCode::Integer: value = property.GetInt(); break;
            case KrzTypeCode::Enum: value = property.GetEnum(); break;
            case KrzTypeCode::Bool: value = property.GetBool() ? 1.0 : 0.0; break;
            case KrzTypeCode::Number:
            case KrzTypeCode::Float: value = property.GetDouble(); break;
            // Only the row's own component is written; the other two come from their own rows. A
            // component outside 0 to 2 gives 0.
            case KrzTypeCode::Vector: value = component >= 0 && component < 3 ? property.GetVector()[component] : 0.0; break;
            default: break;
            }
        }
        file->BeginWriteField("PARAM");
        file->BeginWriteBlock();
        file->WriteStringField("NAME", word);
        file->WriteIntField("MODE", mode);
        file->WriteDoubleField("MIN", property.IsValid() && property.HasLowerLimit() ? property.GetLowerLimit() : 0.0);
        file->WriteDoubleField("MAX", property.IsValid() && property.HasUpperLimit() ? property.GetUpperLimit() : 0.0);
        file->WriteDoubleField("VALUE0", value);
        file->EndWriteBlockAndField();
    }
    return true;
}

// --- Characters -----------------------------------------------------------------------------------------

namespace {

// Names after the first "::", a missing "MAX" repeating "MIN", every group search over groups
// 0 up to the block's own.
constexpr KrzCharacterFieldRules kV5Rules{true, false, true, false};

// Ties a block name to the one node id it describes; these blocks hold the link body directly,
// with no "LINK" fields around it.
struct SingleLink {
    const char* field;
    int nodeId;
};
constexpr SingleLink kSingleLinks[] = {
    {"REFERENCE", 67}, {"LEFT_FLOOR", 68}, {"RIGHT_FLOOR", 69}, {"LEFT_HANDFLOOR", 96}, {"RIGHT_HANDFLOOR", 97},
};

// Ties a block name to the group number that KrzCharacter uses. The table order is the order of
// reading and writing and is not the number order: "NECK", group 9, comes fourth.
struct GroupField {
    const char* field;
    int group;
};
// The character's group blocks; the control set has the first ten.
constexpr GroupField kGroupFields[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},       {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};
// The control set loops run over the first ten table entries, which leaves out "PROPS" as the
// eleventh. An entry inserted before the end would shift which blocks the control set reads and
// writes.
constexpr int kControlSetGroups = 10;

// One entered group block: named "LINK" fields are looked up among groups 0 to `group`, an
// empty first name reads the fields by position; `read` reads the link body of a node id.
template <typename ReadLink>
void ReadGroupLinks(KrzFieldFile& file, int group, const ReadLink& read)
{
    // The first "LINK" field alone decides how the whole block is read, by name or by position. A
    // prefix with nothing after it, such as "Model::", counts as an empty name.
    bool named = false;
    if (file.FindField("LINK")) {
        named = *AfterFirstScope(file.GetValueCount() > 0 ? file.NextString() : "") != '\0';
        file.ReleaseField();
        // The search has moved past the first field by now, so the block is rewound; without this
        // the loop below would start at the second link.
        file.RewindBlock();
    }
    const int elements = KrzCharacter::GetGroupCount(group);
    // `i` counts every "LINK" field, including those that lead to no node, so that in a block
    // without names the position still matches the index in the group.
    for (int i = 0; file.FindField("LINK"); ++i) {
        const KrzString text(AfterFirstScope(file.GetValueCount() > 0 ? file.NextString() : ""));
        int nodeId = -1;
        if (named) {
            // `foundGroup` goes in as the last group to search and comes back as the group where
            // the name was found, which can be an earlier one. The node id must therefore be taken
            // from it and not from `group`.
            int foundGroup = group;
            int index = 0;
            if (KrzCharacter::FindGroupNodeByName(text.Text(), true, foundGroup, index))
                nodeId = KrzCharacter::GetGroupNodeId(foundGroup, index);
        } else if (i < elements) {
            nodeId = KrzCharacter::GetGroupNodeId(group, i);
        }
        // An unknown name, or a position past the end of the group, leaves -1; the body is then
        // skipped, but the field is still released so the loop can move on.
        if (nodeId >= 0 && file.EnterFieldBlock()) {
            read(nodeId);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
}

// The node's name with its type prefix.
KrzString PrefixedName(const KrzNode* node)
{
    return node != nullptr ? node->GetNameWithNameSpace() : KrzString();
}

} // namespace

// Expects the block of the link to be entered already. It is used both for the single blocks such
// as "REFERENCE" and for the "LINK" fields of a group.
bool KrzFormatReaderV5::ReadCharacterLink(KrzCharacter* character, int nodeId)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr || nodeId < 0 || nodeId >= KrzCharacter::NodeIdCount) return true;
    // A new record replaces the link whole (its former node is let go); the body then fills it.
    KrzCharacterLink fresh;
    // The node is looked up by its "MODEL" name in the legacy layout only; in the other layout the
    // new link starts without a node.
    if (file->IsLegacyLayout()) fresh.node = FindModelByName(file->ReadStringField("MODEL", ""));
    character->SetCharacterLink(nodeId, fresh, true);
    KrzReadCharacterLinkBody(*file, *character, nodeId, kV5Rules);
    return true;
}

// Hands every link of the entered group block to ReadCharacterLink, with ReadGroupLinks working
// out the node id.
bool KrzFormatReaderV5::ReadCharacterGroup(KrzCharacter* character, int group)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    ReadGroupLinks(*file, group, [&](int nodeId) { ReadCharacterLink(character, nodeId); });
    return true;
}

// The control set's counterpart of ReadCharacterLink. It does not clear first: a record with
// neither a known model nor a template name leaves the existing link in place.
bool KrzFormatReaderV5::ReadControlSetLink(KrzControlSet* set, int nodeId)
{
    KrzFieldFile* file = GetRecordFile();
    if (set == nullptr || file == nullptr) return true;
    KrzControlSetLink link;
    link.node = FindModelByName(file->ReadStringField("MODEL", ""));
    link.templateName = KrzString(file->ReadStringField("NAME", ""));
    if (link.node != nullptr || !link.templateName.IsEmpty()) set->SetControlSetLink(nodeId, link);
    return true;
}

bool KrzFormatReaderV5::ReadControlSetGroup(KrzControlSet* set, int group)
{
    KrzFieldFile* file = GetRecordFile();
    if (set == nullptr || file == nullptr) return true;
    ReadGroupLinks(*file, group, [&](int nodeId) { ReadControlSetLink(set, nodeId); });
    return true;
}

// Reads one effector from an entered "LINK" block. An unknown effector name or a model that is not
// in the scene drops the whole record, flags included.
bool KrzFormatReaderV5::ReadEffector(KrzControlSet* set)
{
    KrzFieldFile* file = GetRecordFile();
    if (set == nullptr || file == nullptr) return true;
    const int id = KrzControlSet::GetEffectorIdByName(file->ReadStringField("NAME", "Unknown"));
    if (id < 0) return true;
    KrzNode* node = FindModelByName(file->ReadStringField("MODEL", ""));
    if (node == nullptr) return true;
    KrzControlSetEffector effector;
    // The present state is loaded first because it supplies the default for each flag below. A
    // record with just "NAME", "MODEL" and "SHOW" thus changes the node and the visibility and
    // keeps the four other flags.
    set->GetEffector(id, &effector);
    effector.node = node;
    effector.show = file->ReadIntField("SHOW", effector.show ? 1 : 0) != 0;
    effector.tActive = file->ReadIntField("TACTIVE", effector.tActive ? 1 : 0) != 0;
    effector.rActive = file->ReadIntField("RACTIVE", effector.rActive ? 1 : 0) != 0;
    effector.candidateTActive = file->ReadIntField("CANDIDATE_TACTIVE", effector.candidateTActive ? 1 : 0) != 0;
    effector.candidateRActive = file->ReadIntField("CANDIDATE_RACTIVE", effector.candidateRActive ? 1 : 0) != 0;
    set->SetEffector(id, effector);
    return true;
}

// An auxiliary effector has a node and no flags. The 1 is the auxiliary slot, the same one
// WriteAuxiliaryEffector asks for.
bool KrzFormatReaderV5::ReadAuxiliaryEffector(KrzControlSet* set)
{
    KrzFieldFile* file = GetRecordFile();
    if (set == nullptr || file == nullptr) return true;
    const int id = KrzControlSet::GetEffectorIdByName(file->ReadStringField("NAME", "Unknown"));
    if (id < 0) return true;
    if (KrzNode* node = FindModelByName(file->ReadStringField("MODEL", ""))) set->SetEffectorAux(id, node, 1);
    return true;
}

bool KrzFormatReaderV5::ReadControlSet(KrzControlSet* set)
{
    KrzFieldFile* file = GetRecordFile();
    if (set == nullptr || file == nullptr) return true;
    // The current settings serve as defaults, so fields the block lacks change nothing.
    set->SetType(file->ReadIntField("TYPE", set->GetType()));
    set->SetLockTransform(file->ReadIntField("LOCK_XFORM", set->GetLockTransform() ? 1 : 0) != 0);
    set->SetLock3DPick(file->ReadIntField("LOCK_PICK", set->GetLock3DPick() ? 1 : 0) != 0);
    if (file->FindField("REFERENCE")) {
        if (file->EnterFieldBlock()) {
            ReadControlSetLink(set, KrzCharacter::ReferenceNodeId);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    for (int g = 0; g < kControlSetGroups; ++g) {
        if (!file->FindField(kGroupFields[g].field)) continue;
        if (file->EnterFieldBlock()) {
            ReadControlSetGroup(set, kGroupFields[g].group);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    // Both blocks have the same shape, a list of "LINK" blocks, and differ only in the method that
    // reads one entry, so one loop handles both.
    const struct {
        const char* field;
        bool auxiliary;
    } effectorBlocks[] = {{"EFFECTOR", false}, {"EFFECTOR_AUX1", true}};
    for (const auto& block : effectorBlocks) {
        if (!file->FindField(block.field)) continue;
        if (file->EnterFieldBlock()) {
            while (file->FindField("LINK")) {
                if (file->EnterFieldBlock()) {
                    if (block.auxiliary) ReadAuxiliaryEffector(set);
                    else ReadEffector(set);
                    file->LeaveFieldBlock();
                }
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV5::ReadCharacter(KrzCharacter* character, std::int32_t& inputType, std::int32_t& inputIndex)
{
    KrzFieldFile* file = GetRecordFile();
    // The outputs are set before the first early return, so the caller gets "no input" and -1 even
    // when nothing could be read.
    inputType = KrzCharacterInputTypes::NoInput;
    inputIndex = -1;
    if (character == nullptr || file == nullptr) return true;
    const bool legacy = file->IsLegacyLayout();
    if (!legacy) {
        // Outside the legacy layout the character's properties come from a property block, parsed
        // by the version 6 reader that both versions share. Without such a reader the properties
        // stay as they are, and the links below are still read.
        if (KrzFormatReaderV6* records = SharedRecordReader()) records->ParsePropertyBlock(character, file, false);
    }
    file->ReadBoolField("CHARACTERIZE", false);
    file->ReadBoolField("LOCK_XFORM", false);
    file->ReadBoolField("LOCK_PICK", false);
    if (legacy) {
        file->ReadStringField("CONSTRAINT", "");
        // The input can only be reported, not connected, because the character it refers to may
        // not have been read yet; ReadCharacters connects it afterwards. The index is taken from a
        // different field for an actor than for a character, and stays -1 for other types.
        inputType = file->ReadIntField("INPUTOUTPUTTYPE", character->GetInputType());
        if (inputType == KrzCharacterInputTypes::Actor) inputIndex = file->ReadIntField("ACTORINDEX", -1);
        if (inputType == KrzCharacterInputTypes::Character) inputIndex = file->ReadIntField("CHARACTERINDEX", -1);
    }
    for (const SingleLink& single : kSingleLinks) {
        if (!file->FindField(single.field)) continue;
        if (file->EnterFieldBlock()) {
            ReadCharacterLink(character, single.nodeId);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    for (const GroupField& group : kGroupFields) {
        if (!file->FindField(group.field)) continue;
        if (file->EnterFieldBlock()) {
            ReadCharacterGroup(character, group.group);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    if (!legacy) return true;
    if (file->FindField("GAMEMODEPARENT")) {
        if (file->EnterFieldBlock()) {
            // Group 8 is missing from the group table because its block exists here only for the
            // legacy layout.
            ReadCharacterGroup(character, 8);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    if (file->FindField("FILTERSET")) {
        if (file->EnterFieldBlock()) {
            ReadCharacterParameters(character);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    // Two names are accepted for the control set block. When both are present, "CONTROLSET" is
    // read and the other is ignored; WriteCharacter uses "WP_CONTROLSET".
    const char* controlSet = file->CountFieldInstances("CONTROLSET") > 0 ? "CONTROLSET" : "WP_CONTROLSET";
    if (file->FindField(controlSet)) {
        if (file->EnterFieldBlock()) {
            ReadControlSet(character->GetControlSet());
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    return true;
}

// --- Character writer ---------------------------------------------------------------------------------

bool KrzFormatWriterV5::WriteCharacterLink(KrzCharacter* character, int nodeId, KrzScene* scene, bool defaults)
{
    // Writes the body of a link into an open block. True means that fields were written; false
    // means the link is not set and no defaults were asked for, so the block stays empty.
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return false;
    KrzCharacterLink link;
    if (KrzIsCharacterLinkSet(*character, nodeId, scene) && character->GetCharacterLink(nodeId, &link)) {
        if (link.node != nullptr) file->WriteStringField("MODEL", PrefixedName(link.node).Text());
        if (!link.templateName.IsEmpty()) file->WriteStringField("NAME", link.templateName.Text());
    } else if (defaults) {
        // The link is built afresh, as the failed attempt above may have left something in it. A
        // neutral link has zero translation and rotation offsets and a scale of 1 on each axis; it
        // names no model.
        link = KrzCharacterLink();
        link.offsetT = KrzVector4(0.0, 0.0, 0.0, 0.0);
        link.offsetR = KrzVector4(0.0, 0.0, 0.0, 0.0);
        link.offsetS = KrzVector4(1.0, 1.0, 1.0, 0.0);
    } else {
        return false;
    }
    // Stem and axis are joined to nine field names, from "TOFFSETX" to "SOFFSETZ". The fourth
    // vector component is not written.
    const struct {
        const char* stem;
        const KrzVector4* vector;
    } offsets[] = {{"TOFFSET", &link.offsetT}, {"ROFFSET", &link.offsetR}, {"SOFFSET", &link.offsetS}};
    static const char* const kAxes[] = {"X", "Y", "Z"};
    for (const auto& offset : offsets) {
        for (int axis = 0; axis < 3; ++axis)
            file->WriteDoubleField((KrzString(offset.stem) + kAxes[axis]).Text(), (*offset.vector)[axis]);
    }
    return true;
}

bool KrzFormatWriterV5::WriteCharacterGroup(KrzCharacter* character, int group, KrzScene* scene, bool defaults)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    for (int i = 0; i < KrzCharacter::GetGroupCount(group); ++i) {
        const int nodeId = KrzCharacter::GetGroupNodeId(group, i);
        const bool set = KrzIsCharacterLinkSet(*character, nodeId, scene);
        // A link that is set is written in any case. One that is not set appears only if defaults
        // are wanted and the node's version number is at most 4000; other unset nodes leave no
        // "LINK" field. Omitting them is harmless to reading as long as the links carry names.
        if (!set && !(defaults && KrzCharacter::GetGroupNodeVersion(group, i) <= 4000)) continue;
        const char* name = KrzCharacter::GetGroupNodeName(group, i);
        file->BeginWriteField("LINK");
        // The name is what ReadGroupLinks searches for. If the first name written were empty, the
        // reader would switch to positions for the whole block.
        file->PutString(name != nullptr ? name : "");
        file->BeginWriteBlock();
        WriteCharacterLink(character, nodeId, scene, defaults);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV5::WriteControlSetLink(KrzControlSet* set, int nodeId, KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    KrzControlSetLink link;
    if (set == nullptr || file == nullptr || !set->GetControlSetLink(nodeId, &link)) return false;
    // A node that belongs to another scene is not named, since this file could not supply it. The
    // template name is written regardless, and true is returned even if neither field was.
    if (link.node != nullptr && link.node->GetScene() == scene) file->WriteStringField("MODEL", PrefixedName(link.node).Text());
    if (!link.templateName.IsEmpty()) file->WriteStringField("NAME", link.templateName.Text());
    return true;
}

bool KrzFormatWriterV5::WriteControlSetGroup(KrzControlSet* set, int group, KrzScene* scene, bool defaults)
{
    KrzFieldFile* file = GetRecordFile();
    if (set == nullptr || file == nullptr) return true;
    for (int i = 0; i < KrzCharacter::GetGroupCount(group); ++i) {
        const int nodeId = KrzCharacter::GetGroupNodeId(group, i);
        KrzControlSetLink link;
        const bool isSet = set->GetControlSetLink(nodeId, &link);
        // The same choice as for character links: set links in any case, unset ones as empty
        // "LINK" blocks when defaults are wanted and the node's version number is at most 4000.
        if (!isSet && !(defaults && KrzCharacter::GetGroupNodeVersion(group, i) <= 4000)) continue;
        const char* name = KrzCharacter::GetGroupNodeName(group, i);
        file->BeginWriteField("LINK");
        file->PutString(name != nullptr ? name : "");
        file->BeginWriteBlock();
        WriteControlSetLink(set, nodeId, scene);
        file->EndWriteBlockAndField();
    }
    return true;
}

// Writes a "LINK" block for an effector with a node in this scene. The checks come before the
// field is begun, so a false result leaves nothing half written.
bool KrzFormatWriterV5::WriteEffector(KrzControlSet* set, int effectorId, KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    KrzControlSetEffector effector;
    if (set == nullptr || file == nullptr || !set->GetEffector(effectorId, &effector)) return false;
    if (effector.node == nullptr || effector.node->GetScene() != scene) return false;
    file->BeginWriteField("LINK");
    file->BeginWriteBlock();
    file->WriteStringField("NAME", KrzControlSet::GetEffectorName(effectorId));
    file->WriteStringField("MODEL", PrefixedName(effector.node).Text());
    file->WriteIntField("SHOW", effector.show ? 1 : 0);
    file->WriteIntField("TACTIVE", effector.tActive ? 1 : 0);
    file->WriteIntField("RACTIVE", effector.rActive ? 1 : 0);
    file->WriteIntField("CANDIDATE_TACTIVE", effector.candidateTActive ? 1 : 0);
    file->WriteIntField("CANDIDATE_RACTIVE", effector.candidateRActive ? 1 : 0);
    file->EndWriteBlockAndField();
    return true;
}

// The same rules as WriteEffector, for the node in auxiliary slot 1; there are no flags to write.
bool KrzFormatWriterV5::WriteAuxiliaryEffector(KrzControlSet* set, int effectorId, KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    KrzNode* node = nullptr;
    if (set == nullptr || file == nullptr || !set->GetEffectorAux(effectorId, &node, 1)) return false;
    if (node == nullptr || node->GetScene() != scene) return false;
    file->BeginWriteField("LINK");
    file->BeginWriteBlock();
    file->WriteStringField("NAME", KrzControlSet::GetEffectorName(effectorId));
    file->WriteStringField("MODEL", PrefixedName(node).Text());
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteControlSet(KrzCharacter* character, KrzScene* scene, bool defaults)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr) return true;
    KrzControlSet* set = character->GetControlSet();
    // Everything here goes into the block the caller has opened, with the names ReadControlSet
    // looks for. Group and effector blocks are written even if they stay empty.
    file->WriteIntField("TYPE", set->GetType());
    file->WriteIntField("LOCK_XFORM", set->GetLockTransform() ? 1 : 0);
    file->WriteIntField("LOCK_PICK", set->GetLock3DPick() ? 1 : 0);
    file->BeginWriteField("REFERENCE");
    file->BeginWriteBlock();
    WriteControlSetLink(set, KrzCharacter::ReferenceNodeId, scene);
    file->EndWriteBlockAndField();
    for (int g = 0; g < kControlSetGroups; ++g) {
        file->BeginWriteField(kGroupFields[g].field);
        file->BeginWriteBlock();
        WriteControlSetGroup(set, kGroupFields[g].group, scene, defaults);
        file->EndWriteBlockAndField();
    }
    file->BeginWriteField("EFFECTOR");
    file->BeginWriteBlock();
    // All effector ids are tried; those without a node in this scene add nothing. The reader
    // identifies an effector by name, so gaps do no harm.
    for (int e = 0; e < KrzControlSet::EffectorCount; ++e) WriteEffector(set, e, scene);
    file->EndWriteBlockAndField();
    file->BeginWriteField("EFFECTOR_AUX1");
    file->BeginWriteBlock();
    for (int e = 0; e < KrzControlSet::EffectorCount; ++e) WriteAuxiliaryEffector(set, e, scene);
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteCharacter(KrzCharacter* character, KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (character == nullptr || file == nullptr || scene == nullptr) return true;
    file->WriteIntField("CHARACTERIZE", 1);
    file->WriteIntField("LOCK_XFORM", 0);
    file->WriteIntField("LOCK_PICK", 0);
    // ReadCharacters takes the character's name from this field and cuts the prefix.
    file->WriteStringField("CONSTRAINT", character->GetNameWithNameSpace().Text());
    const std::int32_t inputType = character->GetInputType();
    // The input character is stored as its place in the scene's list, so the third character as
    // input gives 2. If it is not in this scene, or the input is of another type, the index stays
    // -1.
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
        // Defaults are requested, so a floor or reference link that is not set still gets its
        // block with neutral offsets.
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
    // Group 8 is written apart from the table loop, as ReadCharacter reads it apart.
    WriteCharacterGroup(character, 8, scene, true);
    file->EndWriteBlockAndField();
    file->BeginWriteField("WP_CONTROLSET");
    file->BeginWriteBlock();
    WriteControlSet(character, scene, true);
    file->EndWriteBlockAndField();
    return true;
}

// Writes the characters in scene order, the order that the "CHARACTERINDEX" of another character
// refers to.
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

bool KrzFormatReaderV5::ReadCharacters(KrzScene* scene)
{
    // Works in two passes. The first creates and reads all characters; the second connects their
    // inputs, because a character may name one that stands later in the file. With index 2 stored
    // in the first character, the target does not exist until the third has been read.
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr || !file->IsLegacyLayout()) return true;
    struct Read {
        KrzCharacter* character;
        std::int32_t inputType;
        std::int32_t inputIndex;
    };
    KrzArray<Read> read;
    int unnamed = 0;
    const std::int32_t count = file->CountFieldInstances("CHARACTER");
    for (std::int32_t i = 0; i < count; ++i) {
        if (!file->FindFieldInstance("CHARACTER", i)) continue;
        if (!file->EnterFieldBlock()) {
            file->ReleaseField();
            continue;
        }
        KrzString name;
        // The name is needed before the character can be created, so this field is read ahead of
        // the rest. The rewind then lets ReadCharacter start again at the beginning of the block.
        if (file->CountFieldInstances("CONSTRAINT") > 0) {
            name = KrzString(AfterFirstScope(file->ReadStringField("CONSTRAINT", "")));
            file->RewindBlock();
        } else {
            // Characters without the field share a base name; from the second on, a running count
            // is appended to tell them apart. The counter advances for unnamed characters only.
            name = KrzString("Character");
            if (unnamed > 0) name += unnamed;
            ++unnamed;
        }
        // A negative index means that creation failed. The block is then left unread, but it is
        // still closed below so that the next character can be found.
        const int index = scene->CreateCharacter(name.Text());
        KrzCharacter* character = index >= 0 ? scene->GetCharacter(index) : nullptr;
        if (character != nullptr) {
            Read entry{character, KrzCharacterInputTypes::NoInput, -1};
            ReadCharacter(character, entry.inputType, entry.inputIndex);
            // The file's rolls are of the oldest settings: they are always converted.
            character->SetVersion(0);
            character->UpgradeVersion();
            read.Add(entry);
        }
        file->LeaveFieldBlock();
        file->ReleaseField();
    }
    // The count is taken after all characters are created and is the upper bound for the indexes
    // from the file.
    const int characters = scene->GetCharacterCount();
    for (int i = 0; i < read.GetCount(); ++i) {
        Read& entry = read[i];
        // A control set of type 0 gets no plug. For the others a plug is created, named after the
        // character with "_Ctrl" added, and the control set is transferred to it.
        if (entry.character->GetControlSet()->GetType() != 0) {
            const KrzString plugName = KrzString(entry.character->GetName()) + "_Ctrl";
            const int plugIndex = scene->CreateControlSetPlug(plugName.Text());
            if (KrzControlSetPlug* plug = plugIndex >= 0 ? scene->GetControlSetPlug(plugIndex) : nullptr) {
                entry.character->GetControlSet()->ToPlug(*plug);
                entry.inputIndex = plugIndex;
            }
        }
        // The index comes from the file, so it is checked against the list before use; -1 or an
        // index past the end leaves the character without this input.
        if (entry.inputType == KrzCharacterInputTypes::Character && entry.inputIndex >= 0 && entry.inputIndex < characters)
            entry.character->SetInput(entry.inputType, scene->GetCharacter(entry.inputIndex));
        // The record has no index for this kind of input, so ReadCharacter leaves -1. Only a plug
        // created just above can supply one.
        if (entry.inputType == KrzCharacterInputTypes::ControlSetPlug && entry.inputIndex >= 0 &&
            entry.inputIndex < scene->GetControlSetPlugCount())
            entry.character->SetInput(entry.inputType, scene->GetControlSetPlug(entry.inputIndex));
    }
    return true;
}

// --- Header blocks -------------------------------------------------------------------------------------

KrzDocumentInfo* KrzFormatReaderV5::ReadSceneInfo()
{
    // Returns a new object that the caller must destroy, or null if the block is missing, cannot
    // be entered, or is of a type that ReadSceneInfoBody does not accept. The block is closed in
    // the same way whether or not an object came back.
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr || !file->FindField("SceneInfo")) return nullptr;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return nullptr;
    }
    const KrzString type(file->ReadStringField("Type", ""));
    KrzDocumentInfo* info = ReadSceneInfoBody(type.Text());
    file->LeaveFieldBlock();
    file->ReleaseField();
    return info;
}

KrzDocumentInfo* KrzFormatReaderV5::ReadSceneInfoBody(const char* type)
{
    KrzFieldFile* file = GetRecordFile();
    // Only the type "UserData", in upper or lower case, is accepted. The manager is needed too, as
    // it creates the information object and the thumbnail.
    if (file == nullptr || GetManager() == nullptr || type == nullptr || KrzString(type).CompareIgnoreCase("UserData") != 0)
        return nullptr;
    KrzDocumentInfo* info = KrzDocumentInfo::Create(GetManager(), "");
    if (info == nullptr) return nullptr;
    file->ReadIntField("Version", 0);
    // A thumbnail the information could not take is not left behind.
    KrzThumbnail* thumbnail = KrzV6ReadThumbnailBlock(*file, GetManager(), nullptr, GetStatus());
    if (thumbnail != nullptr && !info->SetSceneThumbnail(thumbnail)) thumbnail->Destroy();
    nativeheader::ReadMetaData(*file, *info);
    return info;
}

// Writes the block that ReadSceneInfo reads. The reader has this method because AppendSummary adds
// a summary to a file that was opened for reading; KrzFormatWriterV5 has one with the same fields,
// and the two must stay alike.
bool KrzFormatReaderV5::WriteSceneInfo(KrzDocumentInfo* info)
{
    KrzFieldFile* file = GetRecordFile();
    if (info == nullptr || file == nullptr) return true;
    file->BeginWriteField("SceneInfo");
    file->PutString("SceneInfo::GlobalInfo");
    file->BeginWriteBlock();
    file->WriteStringField("Type", "UserData");
    file->WriteIntField("Version", 100);
    if (KrzThumbnail* thumbnail = info->GetSceneThumbnail()) KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
    nativeheader::WriteMetaData(*file, *info);
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatReaderV5::ReadSummary(std::int32_t& section)
{
    using namespace nativeheader;
    // The output is -1 until a summary is found. False means that no appended section holds one,
    // and the caller can then gather the same facts with ScanContentForOptions.
    section = -1;
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr) return false;
    std::int32_t found = -1;
    // Sections are searched from the last to the first, so the summary appended most recently
    // wins. A section without one is closed before the next is opened; the one that matches stays
    // open until the end of the method.
    for (std::int32_t i = file->GetAppendedSectionCount() - 1; i >= 0; --i) {
        if (!file->ReadAppendedSection(i)) continue;
        if (file->FindField("Summary")) {
            found = i;
            break;
        }
        file->EndSection();
    }
    if (found < 0) return false;
    section = found;
    // A summary that cannot be entered still counts as found: `section` names it and the result is
    // true, but no option is set. The field and the section are closed here because the normal end
    // is not reached.
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        file->EndSection();
        return true;
    }
    KrzIOSettings* settings = GetSettingsTree();
    const std::int32_t version = file->ReadIntField("Version", 100);
    const bool templateFlag = file->ReadBoolField("Template", false);
    const bool password = file->ReadBoolField("PasswordProtection", false);
    if (settings != nullptr) {
        settings->SetBoolProp(kImportTemplate, templateFlag);
        settings->SetBoolProp(kImportPassword, password);
    }
    if (file->FindField("ContentCount")) {
        if (file->EnterFieldBlock()) {
            // The loop reads every count even without settings to store it in. A count missing
            // from the block is stored as 0, which replaces a value left by an earlier file.
            for (const ContentCount& count : kContentCounts) {
                const std::int32_t value = file->ReadIntField(count.word, 0);
                if (settings != nullptr) settings->SetIntProp(count.option, value);
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    // Scene information is looked for from version 101 on; for an older summary the information
    // already held is kept. The old object is destroyed before the member is replaced, and the
    // member becomes null if the block cannot be read.
    if (version >= 101) {
        if (mSceneInfo != nullptr) mSceneInfo->Destroy();
        mSceneInfo = ReadSceneInfo();
    }
    if (KrzFormatReaderV6* records = SharedRecordReader()) records->ReadTakeList();
    file->LeaveFieldBlock();
    file->ReleaseField();
    file->EndSection();
    return true;
}

// Treats a reader without an implementation as no reader, so callers need just one null test
// before they use it.
KrzFormatReaderV6* KrzFormatReaderV5::SharedRecordReader()
{
    KrzFormatReaderV6* records = RecordReader();
    return records != nullptr && records->GetImpl() != nullptr ? records : nullptr;
}

KrzArray<KrzTakeInfo*>* KrzFormatReaderV5::QueryTakeList()
{
    KrzFormatReaderV6* records = SharedRecordReader();
    return records != nullptr ? records->QueryTakeList() : nullptr;
}

// Reads scene information stored in the main part of the file. The information already held is
// given up only after the block has been entered, so a file without the block does not lose it.
bool KrzFormatReaderV5::ParsePersistedSceneInfo()
{
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr || !file->FindField("SceneGenericPersistence")) return true;
    if (file->EnterFieldBlock()) {
        if (mSceneInfo != nullptr) mSceneInfo->Destroy();
        mSceneInfo = ReadSceneInfo();
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
    return true;
}

bool KrzFormatReaderV5::ScanContentForOptions()
{
    using namespace nativeheader;
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr) return false;
    // Derives from the content what ReadSummary would find stored. Searches move the position in
    // the file, so the block is rewound here, between the separate passes and at the end, where
    // the next reader expects to start from the beginning.
    file->RewindBlock();
    if (KrzIOSettings* settings = GetSettingsTree()) {
        settings->SetBoolProp(kImportPassword, file->IsNodeIdPending());
        // The entries of kContentCounts are addressed by number: 0 models, 1 devices, 2
        // characters, 3 actors, 4 constraints, 5 clips. AppendSummary and WriteSummary fill their
        // counts in the same order.
        const std::int32_t models = file->CountFieldInstances("Model");
        settings->SetIntProp(kContentCounts[0].option, models);
        for (std::int32_t i = 0; i < models; ++i) {
            if (!file->FindFieldInstance("Model", i)) continue;
            // A model marks the file as a template when the part of its name after the last colon
            // equals the mark. One such model is enough, so the loop stops there, after the field
            // has been released.
            const bool mark = file->GetValueCount() > 0 && std::strcmp(AfterLastColon(file->NextString()), kTemplateMark) == 0;
            file->ReleaseField();
            if (mark) {
                settings->SetBoolProp(kImportTemplate, true);
                break;
            }
        }
        settings->SetIntProp(kContentCounts[1].option, file->CountFieldInstances("Device"));
        settings->SetIntProp(kContentCounts[2].option, file->CountFieldInstances("CHARACTER"));
        settings->SetIntProp(kContentCounts[3].option, file->CountFieldInstances("ACTOR"));
        std::int32_t constraints = 0;
        if (file->FindField("Constraints")) {
            if (file->EnterFieldBlock()) {
                const std::int32_t groups = file->CountFieldInstances("Group");
                for (std::int32_t g = 0; g < groups; ++g) {
                    if (!file->FindFieldInstance("Group", g)) continue;
                    if (file->EnterFieldBlock()) {
                        // Constraints sit one level down, in "Group" blocks, so the total is the
                        // sum over the groups: two groups with 3 and 1 constraints give 4.
                        constraints += file->CountFieldInstances("Constraint");
                        file->LeaveFieldBlock();
                    }
                    file->ReleaseField();
                }
                file->LeaveFieldBlock();
            }
            file->ReleaseField();
        }
        settings->SetIntProp(kContentCounts[4].option, constraints);
        std::int32_t clips = 0;
        if (file->FindField("Media")) {
            if (file->EnterFieldBlock()) {
                // The videos lie two levels down, in a "Video" block inside "Media" that itself
                // holds fields named "Video". Those have to be entered one by one, because only
                // the ones whose "Type" is "Clip" are counted.
                if (file->FindField("Video")) {
                    if (file->EnterFieldBlock()) {
                        const std::int32_t videos = file->CountFieldInstances("Video");
                        for (std::int32_t v = 0; v < videos; ++v) {
                            if (!file->FindFieldInstance("Video", v)) continue;
                            if (file->EnterFieldBlock()) {
                                if (std::strcmp(file->ReadStringField("Type", ""), "Clip") == 0) ++clips;
                                file->LeaveFieldBlock();
                            }
                            file->ReleaseField();
                        }
                        file->LeaveFieldBlock();
                    }
                    file->ReleaseField();
                }
                file->LeaveFieldBlock();
            }
            file->ReleaseField();
        }
        settings->SetIntProp(kContentCounts[5].option, clips);
    }
    file->RewindBlock();
    if (KrzFormatReaderV6* records = SharedRecordReader()) records->ReadTakeList();
    file->RewindBlock();
    ParsePersistedSceneInfo();
    file->RewindBlock();
    return true;
}

bool KrzFormatReaderV5::AppendSummary()
{
    using namespace nativeheader;
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr) return false;
    // If no section can be appended, the status is cleared, so the attempt leaves no error behind
    // and the caller learns of it from the false result alone.
    if (file->GetOpenMode() != 2 || !file->BeginAppendSection()) {
        if (GetStatus() != nullptr) GetStatus()->Clear();
        return false;
    }
    KrzIOSettings* settings = GetSettingsTree();
    auto option = [&](const char* path) { return settings != nullptr ? settings->GetIntProp(path, 0) : 0; };
    std::int32_t counts[6];
    // The counts are not taken from the file again; they come from the options that ReadSummary or
    // ScanContentForOptions has set, so one of these must have run before. An option that is
    // missing gives 0.
    for (int i = 0; i < 6; ++i) counts[i] = option(kContentCounts[i].option);
    WriteSummaryHead(*file, settings != nullptr && settings->GetBoolProp(kImportTemplate, false),
                     settings != nullptr && settings->GetBoolProp(kImportPassword, false), counts);
    // Writes nothing when no scene information is held.
    WriteSceneInfo(mSceneInfo);
    file->BeginWriteField("Takes");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 101);
    file->WriteStringField("Current", settings != nullptr ? settings->GetStringProp(kCurrentTake, KrzString("")).Text() : "");
    KrzThumbnail* thumbnail = mSceneInfo != nullptr ? mSceneInfo->GetSceneThumbnail() : nullptr;
    if (KrzArray<KrzTakeInfo*>* takes = QueryTakeList()) {
        for (int i = 0; i < takes->GetCount(); ++i) {
            if ((*takes)[i] == nullptr) continue;
            // The callback makes a take's thumbnail go out in the same block form as the scene's.
            WriteTakeRecord(*file, *(*takes)[i], thumbnail,
                            [&](KrzThumbnail* t) { KrzV6WriteThumbnailBlock(*file, t, nullptr); });
        }
    }
    // The first call closes "Takes", the second the summary block, which WriteSummaryHead has left
    // open. Only then may the section be ended.
    file->EndWriteBlockAndField();
    file->EndWriteBlockAndField();
    return file->EndAppendedSection();
}

bool KrzFormatWriterV5::WriteSceneInfo(KrzDocumentInfo* info)
{
    KrzFieldFile* file = GetRecordFile();
    if (info == nullptr || file == nullptr) return true;
    // The field names, the type word and the order of thumbnail and metadata are those that
    // ReadSceneInfo and ReadSceneInfoBody expect.
    file->BeginWriteField("SceneInfo");
    file->PutString("SceneInfo::GlobalInfo");
    file->BeginWriteBlock();
    file->WriteStringField("Type", "UserData");
    file->WriteIntField("Version", 100);
    if (KrzThumbnail* thumbnail = info->GetSceneThumbnail()) KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
    nativeheader::WriteMetaData(*file, *info);
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteSummary(KrzScene* scene, std::int32_t mediaCount)
{
    using namespace nativeheader;
    KrzFieldFile* file = GetRecordFile();
    // Nothing may be written unless the section could be opened, so this test stands before all
    // output.
    if (file == nullptr || scene == nullptr || !file->BeginAppendSection()) return false;
    KrzIOSettings* settings = GetSettingsTree();
    bool templateFlag = false;
    // Looks for a node whose name ends in the template mark after its last colon and stops at the
    // first one. The result goes into the export options as well as into the summary.
    for (int i = 0; i < scene->GetNodeCount() && !templateFlag; ++i) {
        KrzNode* node = scene->GetNode(i);
        templateFlag = node != nullptr && std::strcmp(AfterLastColon(node->GetNameWithNameSpace().Text()), kTemplateMark) == 0;
    }
    if (settings != nullptr) settings->SetBoolProp("Export|AdvOptGrp|Krz|Template", templateFlag);
    // The summary reports a password only if the option is enabled, which it is by default, and
    // the password is not empty.
    const bool password = settings != nullptr && settings->GetBoolProp("Export|AdvOptGrp|Krz|Password_Enable", true) &&
                          !settings->GetStringProp("Export|AdvOptGrp|Krz|Password", KrzString("")).IsEmpty();
    KrzNode* root = scene->GetRootNode();
    // The order is that of kContentCounts. Devices and actors are written as 0, and the number of
    // clips comes from the caller.
    const std::int32_t counts[6] = {root != nullptr ? root->GetChildCount(true) : 0, 0, scene->GetCharacterCount(), 0,
                                    scene->GetSrcObjectCount(KrzConstraint::ClassId), mediaCount};
    WriteSummaryHead(*file, templateFlag, password, counts);
    WriteSceneInfo(scene->GetDocumentInfo());
    file->BeginWriteField("Takes");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 101);
    file->WriteStringField("Current", scene->ActiveAnimStackName.GetString().Text());
    KrzArray<KrzString*> names;
    scene->FillAnimStackNameArray(names);
    for (int i = 0; i < names.GetCount(); ++i) {
        const KrzString* name = names[i];
        // The stack named "Default" gets no take record, and neither does a take that is missing
        // or not selected.
        if (name == nullptr || *name == "Default") continue;
        const KrzTakeInfo* take = scene->GetTakeInfo(name->Text());
        if (take == nullptr || take->selected == 0) continue;
        KrzDocumentInfo* info = scene->GetDocumentInfo();
        WriteTakeRecord(*file, *take, info != nullptr ? info->GetSceneThumbnail() : nullptr,
                        [&](KrzThumbnail* t) { KrzV6WriteThumbnailBlock(*file, t, nullptr); });
    }
    // The name strings were allocated for this array and must be freed here, after the loop that
    // uses them.
    KrzDocument::FreeNameArray(names);
    file->EndWriteBlockAndField();
    file->EndWriteBlockAndField();
    return file->EndSection();
}

} // namespace krzsdk
