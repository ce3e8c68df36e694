// Scene camera settings: the producer cameras, the default camera and the camera switcher.
#include "scene/scene/KrzSceneCameraSettings.h"

#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

// In the order the cameras are created.
const char* const kProducerNames[] = {
    "Producer Perspective", "Producer Front", "Producer Back",  "Producer Left",
    "Producer Right",       "Producer Top",   "Producer Bottom",
};

struct ProducerSetup {
    int projection;
    KrzVectorTemplate3<double> position;
    KrzVectorTemplate3<double> up;
};

const ProducerSetup kSetups[] = {
    {0, {0.0, 75.0, 300.0}, {0.0, 1.0, 0.0}},  {1, {0.0, 0.0, 10000.0}, {0.0, 1.0, 0.0}},
    {1, {0.0, 0.0, -10000.0}, {0.0, 1.0, 0.0}}, {1, {-10000.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
    {1, {10000.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},  {1, {0.0, 10000.0, 0.0}, {0.0, 0.0, -1.0}},
    {1, {0.0, -10000.0, 0.0}, {0.0, 0.0, -1.0}},
};

bool SameText(const char* a, const char* b) noexcept
{
    return std::strcmp(a, b) == 0;
}

// The producer names in the order the name tests run: perspective, top, front, back, right,
// left, bottom; as indices of the creation order.
const int kLookupOrder[] = {0, 5, 1, 2, 4, 3, 6};

// The camera's first node, destroyed without recursion (its camera goes with it).
void DestroyNodeOf(KrzNodeAttribute* attribute) noexcept
{
    if (KrzNode* node = attribute ? attribute->GetNode(0) : nullptr) node->Destroy(false);
}

} // namespace

KrzSceneCameraSettings::KrzSceneCameraSettings(KrzManager* manager, KrzScene* scene) noexcept
    : mScene(scene), mManager(manager ? manager : scene ? scene->GetManager() : nullptr)
{
    mSetUp = CreateProducerCameras();
}

KrzSceneCameraSettings::~KrzSceneCameraSettings()
{
    DestroyProducerCameras();
}

bool KrzSceneCameraSettings::CreateProducerCameras() noexcept
{
    if (!mManager) return false;
    bool setUp = true;
    bool made[CameraCount] = {};
    for (int i = 0; i < CameraCount; ++i) {
        if (mCameras[i].Get()) continue;
        // A node whose camera was destroyed elsewhere goes before a new pair is made.
        if (KrzNode* stale = mNodes[i].Release()) stale->Destroy(false);
        KrzCamera* camera = KrzCamera::Create(mManager, "");
        // Its values are written before it is attached: the notification of each write then
        // finds no destination to look through for a scene (there is none either way).
        const bool valuesWritten =
            camera && WriteCameraSetup(*camera, kSetups[i].projection, kSetups[i].position, kSetups[i].up);
        KrzNode* node = camera ? KrzNode::Create(mManager, kProducerNames[i]) : nullptr;
        if (node) node->SetNodeAttribute(camera);
        // The settings own their cameras: the manager neither lists nor destroys them, so a
        // manager tear-down cannot destroy them under the settings' feet.
        if (camera) mManager->UnregisterObject(camera);
        if (node) mManager->UnregisterObject(node);
        if (!node || node->GetNodeAttribute() != camera || camera->GetNode(0) != node) {
            // Not attached (memory short): each goes on its own.
            if (camera) camera->GetRootProperty().DisconnectAllDestinations();
            if (node) node->Destroy(false);
            if (camera) camera->Destroy(false);
            continue;
        }
        mCameras[i].Hold(camera);
        mNodes[i].Hold(node);
        made[i] = true;
        setUp = WriteNodeSetup(*node, kSetups[i].position) && valuesWritten && setUp;
    }
    setUp = RestoreDefaultsBut(made) && setUp;
    return setUp && HasProducerCameras();
}

bool KrzSceneCameraSettings::HasProducerCameras() const noexcept
{
    for (const KrzHeldPointer<KrzCamera>& camera : mCameras) {
        if (!camera.Get()) return false;
    }
    return true;
}

void KrzSceneCameraSettings::DestroyProducerCameras() noexcept
{
    // Perspective, top, bottom, front, back, right, left, then the switcher.
    const int order[] = {Perspective, Top, Bottom, Front, Back, Right, Left};
    for (int index : order) {
        KrzCamera* camera = mCameras[index].Release();
        KrzNode* node = mNodes[index].Release();
        // Each goes on its own: no ownership query (which may need memory) decides for them.
        if (camera) camera->GetRootProperty().DisconnectAllDestinations();
        if (node) node->Destroy(false);
        if (camera) camera->Destroy(false);
    }
    DestroyNodeOf(mSwitcher.Release());
}

namespace {

// What a read of the property answers, read from its table without the get request: a producer
// camera and its node are of exactly their classes, which answer that request with nothing.
template <typename T>
T StoredValue(const KrzProperty& property) noexcept
{
    T value{};
    const KrzPropertyRef& handle = property.GetHandle();
    if (const KrzPropertyTable* table = handle.GetTable()) table->GetValue(handle.GetId(), &value, KrzPropertyTypeOf<T>::code);
    return value;
}

std::int32_t StoredEnum(const KrzProperty& property) noexcept
{
    std::int32_t index = 0;
    const KrzPropertyRef& handle = property.GetHandle();
    if (const KrzPropertyTable* table = handle.GetTable()) table->GetValue(handle.GetId(), &index, KrzTypeCode::Enum);
    return index;
}

// True when `camera` reads what a reset and a setup with these values leave: no value of its own
// but those the setup writes, each equal to what it writes, and the last up direction reset.
// Each restore of the scene's defaults meets such a camera unless something changed it since.
bool ReadsItsSetup(const KrzCamera& camera, int projectionType, const KrzVectorTemplate3<double>& position,
                   const KrzVectorTemplate3<double>& up) noexcept
{
    const KrzVector4& last = camera.GetLastUpDirection();
    if (last.x != 0.0 || last.y != 1.0 || last.z != 0.0 || last.w != 1.0) return false;
    const KrzProperty* const written[] = {&camera.FieldOfView, &camera.FocalLength,          &camera.NearPlane,
                                          &camera.FarPlane,    &camera.CameraProjectionType, &camera.UpVector,
                                          &camera.Position};
    const KrzPropertyTable* table = camera.GetRootProperty().GetHandle().GetTable();
    if (!table) return false;
    const std::int32_t limit = table->GetIdLimit();
    // When the setup's properties hold all the own entries there are, no other value can be the
    // camera's own: the walk over every id is needed only when some other entry is there.
    std::int32_t ownWritten = 0;
    for (const KrzProperty* property : written) {
        const std::int32_t id = property->GetHandle().GetId();
        if (id >= 1 && id < limit && table->HasOwnEntry(id)) ++ownWritten;
    }
    const std::int32_t own = limit > 1 ? table->CountOwnEntriesBelow(limit) - table->CountOwnEntriesBelow(1) : 0;
    for (std::int32_t id = 1; own != ownWritten && id < limit; ++id) {
        if (!table->HasOwnEntry(id) || table->GetValueInheritance(id, false) != 0) continue;
        bool setUp = false;
        for (const KrzProperty* property : written) setUp = setUp || property->GetHandle().GetId() == id;
        if (!setUp) return false;
    }
    // With every other value at its default, the focal length reads as the setup computed it.
    using Vector = KrzVectorTemplate3<double>;
    return StoredValue<double>(camera.FieldOfView) == 40.0 &&
           StoredValue<double>(camera.FocalLength) == camera.ComputeFocalLength(40.0) &&
           StoredValue<double>(camera.NearPlane) == 0.1 && StoredValue<double>(camera.FarPlane) == 10000.0 &&
           StoredEnum(camera.CameraProjectionType) == projectionType && StoredValue<Vector>(camera.UpVector) == up &&
           StoredValue<Vector>(camera.Position) == position;
}

} // namespace

// False when a write failed (memory short); every write is still tried, as each was before its
// answer was looked at: a camera left half set up fails no later check, so the caller must hear
// of it.
bool KrzSceneCameraSettings::WriteCameraSetup(KrzCamera& camera, int projectionType,
                                              const KrzVectorTemplate3<double>& position,
                                              const KrzVectorTemplate3<double>& up) noexcept
{
    bool written = camera.ResetProperties();
    written = camera.FieldOfView.SetDouble(40.0) && written;
    written = camera.FocalLength.SetDouble(camera.ComputeFocalLength(40.0)) && written;
    written = camera.NearPlane.SetDouble(0.1) && written;
    written = camera.FarPlane.SetDouble(10000.0) && written;
    written = camera.CameraProjectionType.SetEnum(projectionType) && written;
    written = camera.UpVector.SetVector(up) && written;
    written = camera.Position.SetVector(position) && written;
    return written;
}

bool KrzSceneCameraSettings::WriteNodeSetup(KrzNode& node, const KrzVectorTemplate3<double>& position) noexcept
{
    // Each written only when it differs: a clearing meets these values unless something changed them.
    bool written = true;
    if (StoredValue<double>(node.Visibility) != 0.0) written = node.SetVisibility(false) && written;
    if (StoredValue<bool>(node.Show)) written = node.Show.SetBool(false) && written;
    if (!(StoredValue<KrzVectorTemplate3<double>>(node.LclTranslation) == position))
        written = node.LclTranslation.SetVector(position) && written;
    return written;
}

bool KrzSceneCameraSettings::SetupProducerCamera(KrzCamera* camera, int projectionType,
                                                 const KrzVectorTemplate3<double>& position,
                                                 const KrzVectorTemplate3<double>& up) noexcept
{
    if (!camera) return true;
    // A camera nothing changed since its last setup is left as it is: the reset and the setup
    // would drop its values only to write the same ones again (the scene restores its seven
    // cameras on every clearing).
    bool written = ReadsItsSetup(*camera, projectionType, position, up) ||
                   WriteCameraSetup(*camera, projectionType, position, up);
    if (KrzNode* node = camera->GetNode(0)) written = WriteNodeSetup(*node, position) && written;
    return written;
}

bool KrzSceneCameraSettings::RestoreDefaults() noexcept
{
    return RestoreDefaultsBut(nullptr);
}

bool KrzSceneCameraSettings::RestoreDefaultsBut(const bool* setUpAlready) noexcept
{
    mDefaultCamera = kProducerNames[Perspective];
    // The assignment answers nothing: a name it could not copy reads otherwise.
    bool restored = mDefaultCamera == kProducerNames[Perspective];
    mDefaultViewingMode = 0;
    for (int i = 0; i < CameraCount; ++i) {
        if (setUpAlready && setUpAlready[i]) continue;
        restored = SetupProducerCamera(mCameras[i].Get(), kSetups[i].projection, kSetups[i].position, kSetups[i].up) &&
                   restored;
    }
    return restored;
}

bool KrzSceneCameraSettings::SetDefaultCamera(const char* name, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!name || !*name) {
        if (status) status->Set(KrzStatusCode::InvalidParameter);
        return false;
    }
    bool accepted = SameText(name, "Camera Switcher");
    for (int i = 0; i < CameraCount && !accepted; ++i) accepted = SameText(name, kProducerNames[kLookupOrder[i]]);
    if (!accepted && mScene) accepted = mScene->FindSourceNode(name, 0) != nullptr;
    if (!accepted) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "Unable to find specified camera");
        return false;
    }
    mDefaultCamera = name;
    return true;
}

void KrzSceneCameraSettings::SetCameraSwitcher(KrzCameraSwitcher* switcher) noexcept
{
    // Destroying the current switcher's node destroys the switcher too: keeping it then would
    // keep a dead object.
    if (switcher == mSwitcher.Get()) return;
    DestroyNodeOf(mSwitcher.Release());
    mSwitcher.Hold(switcher);
}

bool KrzSceneCameraSettings::CopyProducerCamera(const char* name, const KrzCamera* camera) noexcept
{
    if (!name || !*name || !camera) return false;
    for (int index : kLookupOrder) {
        if (!SameText(name, kProducerNames[index])) continue;
        if (!mCameras[index].Get()) return false;
        mCameras[index].Get()->Copy(*camera);
        return true;
    }
    return false;
}

bool KrzSceneCameraSettings::IsProducerCamera(const KrzCamera* camera) const noexcept
{
    if (!camera) return false;
    for (const KrzHeldPointer<KrzCamera>& producer : mCameras) {
        if (producer.Get() == camera) return true;
    }
    return false;
}

KrzSceneCameraSettings& KrzSceneCameraSettings::operator=(const KrzSceneCameraSettings& other) noexcept
{
    if (&other == this) return *this;
    mDefaultCamera = other.mDefaultCamera;
    mDefaultViewingMode = other.mDefaultViewingMode;
    const int order[] = {Perspective, Top, Bottom, Front, Back, Right, Left};
    for (int index : order) {
        KrzCamera* mine = mCameras[index].Get();
        const KrzCamera* theirs = other.mCameras[index].Get();
        if (mine && theirs) mine->Copy(*theirs);
    }
    return *this;
}

} // namespace krzsdk
