// KrzSceneCameraSettings: a scene's viewing setup outside its node tree: seven producer cameras
// (perspective, front, back, left, right, top, bottom) on invisible nodes made through the
// scene's manager (not members of the scene), the default camera name, a default viewing mode and
// the scene's camera switcher. Not an object: no properties, connections or events. Its cameras,
// their nodes and the switcher are held pointers: one destroyed elsewhere is forgotten here.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzCamera;
class KrzCameraSwitcher;
class KrzManager;
class KrzNode;
class KrzScene;
class KrzStatus;

class KrzSceneCameraSettings {
public:
    // Creates the producer cameras and sets them up.
    KrzSceneCameraSettings(KrzManager* manager, KrzScene* scene) noexcept;
    // Destroys the producer nodes and the switcher's node.
    ~KrzSceneCameraSettings();
    KrzSceneCameraSettings(const KrzSceneCameraSettings&) = delete;
    // The name, the viewing mode and the seven cameras' properties; the switcher stays.
    KrzSceneCameraSettings& operator=(const KrzSceneCameraSettings& other) noexcept;

    // False when a camera could not be made or set up (memory short).
    bool CreateProducerCameras() noexcept;
    void DestroyProducerCameras() noexcept;
    // "Producer Perspective", mode 0, every producer camera set up anew; false when a write
    // failed (memory short): a camera may then hold part of its setup, and the next restore
    // sets it up again.
    bool RestoreDefaults() noexcept;
    // True when all seven producer cameras exist.
    bool HasProducerCameras() const noexcept;
    // True when the construction made all seven cameras and set each up whole.
    bool WasSetUpWhole() const noexcept { return mSetUp; }

    // Accepts the seven producer names and "Camera Switcher" (byte for byte) and the names of
    // the scene's nodes; status 3 for a null or empty name, 1 "Unable to find specified camera"
    // for any other. The stored name stays on failure.
    bool SetDefaultCamera(const char* name, KrzStatus* status = nullptr) noexcept;
    const char* GetDefaultCamera() const noexcept { return mDefaultCamera.Text(); }
    void SetDefaultViewingMode(int mode) noexcept { mDefaultViewingMode = mode; }
    int GetDefaultViewingMode() const noexcept { return mDefaultViewingMode; }

    KrzCamera* GetCameraProducerPerspective() const noexcept { return mCameras[Perspective].Get(); }
    KrzCamera* GetCameraProducerFront() const noexcept { return mCameras[Front].Get(); }
    KrzCamera* GetCameraProducerBack() const noexcept { return mCameras[Back].Get(); }
    KrzCamera* GetCameraProducerLeft() const noexcept { return mCameras[Left].Get(); }
    KrzCamera* GetCameraProducerRight() const noexcept { return mCameras[Right].Get(); }
    KrzCamera* GetCameraProducerTop() const noexcept { return mCameras[Top].Get(); }
    KrzCamera* GetCameraProducerBottom() const noexcept { return mCameras[Bottom].Get(); }

    // Null also once the switcher was destroyed elsewhere (directly or with its node).
    KrzCameraSwitcher* GetCameraSwitcher() const noexcept { return mSwitcher.Get(); }
    // Destroys the node of the switcher held before (not recursively) and keeps the new one; the
    // switcher already held changes nothing. A switcher held by another scene's settings moves
    // here (the other settings forget it).
    void SetCameraSwitcher(KrzCameraSwitcher* switcher) noexcept;
    // Forgets the switcher without touching it (its node is going with the scene's members).
    void ForgetCameraSwitcher() noexcept { mSwitcher.Release(); }

    // The producer camera of that exact name copies `camera`; false for bad arguments and other
    // names.
    bool CopyProducerCamera(const char* name, const KrzCamera* camera) noexcept;
    bool IsProducerCamera(const KrzCamera* camera) const noexcept;
    // Class defaults, then field of view 40 with its focal length, near 0.1, far 10000, the
    // projection, up vector and position; the camera's node is hidden and placed at `position`.
    // False when a write failed (every write is still tried); true for a null camera.
    static bool SetupProducerCamera(KrzCamera* camera, int projectionType, const KrzVectorTemplate3<double>& position,
                                    const KrzVectorTemplate3<double>& up) noexcept;

private:
    enum : int { Perspective, Front, Back, Left, Right, Top, Bottom, CameraCount };

    // The two halves of a setup: the camera's reset and values, and its node's.
    static bool WriteCameraSetup(KrzCamera& camera, int projectionType, const KrzVectorTemplate3<double>& position,
                                 const KrzVectorTemplate3<double>& up) noexcept;
    static bool WriteNodeSetup(KrzNode& node, const KrzVectorTemplate3<double>& position) noexcept;
    // RestoreDefaults leaving out the cameras flagged in `setUpAlready` (null: none).
    bool RestoreDefaultsBut(const bool* setUpAlready) noexcept;

    KrzScene* mScene;
    KrzManager* mManager;
    KrzString mDefaultCamera;
    std::int32_t mDefaultViewingMode = 0;
    KrzHeldPointer<KrzCamera> mCameras[CameraCount];
    KrzHeldPointer<KrzNode> mNodes[CameraCount];
    KrzHeldPointer<KrzCameraSwitcher> mSwitcher;
    bool mSetUp = false;
};

} // namespace krzsdk
