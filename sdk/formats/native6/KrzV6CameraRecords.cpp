// The camera and camera-switcher records of versions 5 and 6, the top-level "Switcher" block, the
// correction of the system cameras' placement after their Model record, and the remapping of the
// switcher's camera numbers onto the cameras a read produced.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7ModelRecords.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// CorrectProducerCamera compares node names with these by strcmp, so spelling, case and spaces
// must match exactly; a node named "producer top" does not count as a system camera.
constexpr const char* kProducerNames[7] = {"Producer Perspective", "Producer Top",  "Producer Front", "Producer Back",
                                           "Producer Right",       "Producer Left", "Producer Bottom"};

// Returns a pointer into the given text rather than a copy, so the result lives as long as that
// text does. The cut is at the first "::" alone: "Model::Producer Top" gives "Producer Top", and
// "Model::a::b" gives "a::b". Null becomes an empty string, so callers get a usable pointer in
// each case.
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

void PutVector3Field(KrzFieldFile& file, const char* name, const KrzProperty& property)
{
    const KrzVectorTemplate3<double> value = property.GetVector();
    const double values[3] = {value[0], value[1], value[2]};
    file.WriteDouble3Field(name, values);
}

// "Position", "Up" and "LookAt" when present (a field short of values leaves the rest at 0).
void ReadPlacement(KrzFieldFile& file, KrzCamera& camera)
{
    struct Placement {
        const char* field;
        KrzProperty* property;
    };
    const Placement placements[] = {
        {"Position", &camera.Position}, {"Up", &camera.UpVector}, {"LookAt", &camera.InterestPosition}};
    for (const Placement& placement : placements) {
        // An absent field leaves the property at the value it already had; the zeros below apply
        // to fields that exist but hold fewer than three numbers.
        if (!file.FindField(placement.field)) continue;
        double values[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < 3 && file.GetRemainingValueCount() > 0; ++i) values[i] = file.NextDouble();
        file.ReleaseField();
        placement.property->SetVector(Vector3(values));
    }
}

// The switcher fields of the current block: the index and the names, cleared first.
void ReadSwitcherFields(KrzFieldFile& file, KrzCameraSwitcher& switcher)
{
    switcher.WriteCameraIndex(file.ReadIntField("CameraId", 0));
    switcher.RemoveCameraNames();
    if (!file.FindField("CameraIndexName")) return;
    // The count is taken while the field is open and fixes the number of NextString calls. A field
    // with no values leaves the switcher with an empty name list.
    const std::int32_t count = file.GetValueCount();
    for (std::int32_t i = 0; i < count; ++i) switcher.AppendCameraName(AfterFirstScope(file.NextString()));
    file.ReleaseField();
}

// The 1-based entry a stored camera number names, 0 when it names none (NaN, infinite, outside).
int SwitcherPosition(double value, int names) noexcept
{
    // The range test comes before the cast because converting a NaN or out-of-range double to int
    // is undefined. Writing it as a negated >= also catches NaN, for which comparisons are false.
    // With 3 names, 3.9 passes and truncates to 3, while 4.0 and 0.5 give 0.
    if (!(value >= 1.0) || value >= static_cast<double>(names) + 1.0) return 0;
    return static_cast<int>(value);
}

} // namespace

// Reads the fields of the current camera record into the camera. Missing fields other than the
// placement fall back to the defaults passed here, and a null camera or file counts as success
// with nothing read.
bool KrzFormatReaderV6::ReadCameraAttribute(KrzCamera* camera)
{
    KrzFieldFile* file = GetFieldFile();
    if (camera == nullptr || file == nullptr) return true;
    file->ReadIntField("Version", 0);
    ReadPlacement(*file, *camera);
    KrzV6ReaderStateIII& state = mImpl->recordsIII;
    // The placement is kept as read so that CorrectProducerCamera can restore it after the Model
    // record. There is room for one camera: the next call overwrites these values, so the
    // correction must run before another camera attribute is read.
    state.savedPosition = camera->Position.GetVector();
    state.savedUp = camera->UpVector.GetVector();
    state.savedInterest = camera->InterestPosition.GetVector();
    camera->ShowInfoOnMoving.SetBool(file->ReadIntField("ShowInfoOnMoving", 1) != 0);
    camera->ShowAudio.SetBool(file->ReadIntField("ShowAudio", 0) != 0);
    // Green stands in as the audio colour when the record has no "AudioColor" field.
    const double green[3] = {0.0, 1.0, 0.0};
    double audio[3];
    file->ReadDouble3Field("AudioColor", audio, green);
    camera->AudioColor.SetVector(Vector3(audio));
    camera->OrthoZoom.SetDouble(file->ReadDoubleField("CameraOrthoZoom", 1.0));
    return true;
}

// Puts back the placement saved by ReadCameraAttribute when the node is one of the system cameras
// and its position has since moved. The result is true just when the camera was changed; false
// covers both "not such a camera" and "nothing to correct".
bool KrzFormatReaderV6::CorrectProducerCamera(KrzNode* node)
{
    if (node == nullptr) return false;
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    // The class test must come before the static_cast further down, since a node can carry other
    // kinds of attribute.
    if (attribute == nullptr || !attribute->IsA(KrzCamera::ClassId)) return false;
    bool producer = false;
    for (const char* name : kProducerNames) producer = producer || std::strcmp(node->GetName(), name) == 0;
    if (!producer) return false;
    auto* camera = static_cast<KrzCamera*>(attribute);
    const KrzV6ReaderStateIII& state = mImpl->recordsIII;
    const KrzVectorTemplate3<double> position = camera->Position.GetVector();
    bool differs = false;
    // The position alone decides, component by component, with a tolerance of 1e-6. A saved x of
    // 100 against 100.0000001 counts as equal, while 100.001 restores position, up vector and
    // interest together.
    for (int i = 0; i < 3; ++i) differs = differs || std::fabs(position[i] - state.savedPosition[i]) > 1e-6;
    if (!differs) return false;
    camera->Position.SetVector(state.savedPosition);
    camera->UpVector.SetVector(state.savedUp);
    camera->InterestPosition.SetVector(state.savedInterest);
    return true;
}

bool KrzFormatReaderV6::ReadCameraSwitcherAttribute(KrzCameraSwitcher* switcher)
{
    KrzFieldFile* file = GetFieldFile();
    if (switcher != nullptr && file != nullptr) ReadSwitcherFields(*file, *switcher);
    return true;
}

bool KrzFormatReaderV6::ReadSwitcherBlock(KrzScene* scene)
{
    // The block is optional, so a file without "Switcher" is read successfully and the scene's
    // switcher stays untouched.
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr || !file->FindField("Switcher")) return true;
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzCameraSwitcher* switcher = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    // LeaveFieldBlock pairs with a successful EnterFieldBlock, whereas ReleaseField below pairs
    // with FindField and must run even when no block was entered.
    if (switcher != nullptr && file->EnterFieldBlock()) {
        ReadSwitcherFields(*file, *switcher);
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
    return true;
}

// Rewrites the camera numbers stored in the switcher's animation so that they name the cameras of
// the scene just read. A scene without a usable switcher needs no work and gives true; false means
// the index map could not be built.
bool KrzFormatReaderV6::RemapCameraSwitcher(KrzScene* scene)
{
    KrzSceneCameraSettings* settings = scene != nullptr ? scene->GetSceneCameraSettings() : nullptr;
    KrzCameraSwitcher* held = settings != nullptr ? settings->GetCameraSwitcher() : nullptr;
    // The switcher that gets remapped is the attribute found on the held switcher's first node,
    // because that is the object whose CameraIndex curves are edited below.
    KrzNode* node = held != nullptr ? held->GetNode(0) : nullptr;
    KrzNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
    if (attribute == nullptr || !attribute->IsA(KrzCameraSwitcher::ClassId)) return true;
    auto* switcher = static_cast<KrzCameraSwitcher*>(attribute);
    // Stored numbers refer to entries of the name list, so without names there is nothing to
    // translate and they stay as they are.
    if (switcher->CameraNameCount() == 0) return true;
    KrzArray<KrzCamera*> cameras;
    const int cameraCount = scene->GetSrcObjectCount(KrzCamera::ClassId);
    for (int i = 0; i < cameraCount; ++i) cameras.Add(static_cast<KrzCamera*>(scene->GetSrcObject(KrzCamera::ClassId, i)));
    KrzArray<std::int32_t> map;
    if (!KrzV7BuildCameraIndexMap(*switcher, cameras, map)) return false;
    const int names = map.GetCount();
    // Stored numbers are 1-based and the map is 0-based: a stored 2 looks up map[1], and if that
    // holds 5 the new number is 5. An entry of -1 has no camera. On failure out is left alone, and
    // the callers then keep the old number.
    auto remapped = [&](double value, double& out) {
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
            // The camera index can be animated separately in each layer of each stack, so the
            // curve node is looked up per layer; layers without one are skipped.
            KrzAnimCurveNode* curveNode = switcher->CameraIndex.GetCurveNode(layer);
            if (curveNode == nullptr) continue;
            double value = 0.0;
            // The channel holds an integer number.
            if (remapped(std::trunc(curveNode->GetChannelValue(0)), value)) curveNode->SetChannelValue(0, value);
            // A channel without a curve has no keys to visit, though its plain value has already
            // been remapped above.
            KrzAnimCurve* curve = curveNode->GetCurve(0);
            const int keyCount = curve != nullptr ? curve->KeyGetCount() : 0;
            for (int k = 0; k < keyCount; ++k) {
                // Keys whose number names no entry or no camera keep their value, so a partial
                // match does not disturb the rest of the curve.
                if (remapped(curve->KeyGetValue(k), value)) curve->KeySetValue(k, static_cast<float>(value));
            }
        }
    }
    return true;
}

bool KrzFormatWriterV6::WriteCameraBody(KrzCamera* camera)
{
    KrzFieldFile* file = GetFieldFile();
    // These checks come before the first write, so a camera that is not attached to a node yields
    // false and leaves no partial record.
    if (camera == nullptr || file == nullptr || camera->GetNode(0) == nullptr) return false;
    WriteTypeFlags(camera);
    file->WriteIntField("GeometryVersion", 124);
    // The three placement fields carry the names ReadPlacement looks for, so a rename must be made
    // on both sides.
    PutVector3Field(*file, "Position", camera->Position);
    PutVector3Field(*file, "Up", camera->UpVector);
    PutVector3Field(*file, "LookAt", camera->InterestPosition);
    file->WriteIntField("ShowInfoOnMoving", camera->ShowInfoOnMoving.GetBool() ? 1 : 0);
    file->WriteIntField("ShowAudio", camera->ShowAudio.GetBool() ? 1 : 0);
    PutVector3Field(*file, "AudioColor", camera->AudioColor);
    file->WriteDoubleField("CameraOrthoZoom", camera->OrthoZoom.GetDouble());
    return true;
}

bool KrzFormatWriterV6::WriteCameraSwitcherBody(KrzCameraSwitcher* switcher)
{
    KrzFieldFile* file = GetFieldFile();
    if (switcher == nullptr || file == nullptr) return true;
    file->WriteIntField("Version", 101);
    file->WriteStringField("Name", "Model::Camera Switcher");
    file->WriteIntField("CameraId", switcher->ReadCameraIndex());
    file->WriteIntField("CameraName", 100);
    // The names are the values of one field, in list order, because ReadSwitcherFields takes its
    // count from the number of values. The order matters too: a stored camera number is a position
    // in this list. An empty list still writes the field, with no values.
    file->BeginWriteField("CameraIndexName");
    for (int i = 0; i < switcher->CameraNameCount(); ++i) file->PutString(switcher->CameraNameAt(i));
    file->EndWriteField();
    return true;
}

} // namespace krzsdk
