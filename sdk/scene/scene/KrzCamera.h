// KrzCamera: the camera node attribute (film back, lens, picture format, clipping planes, back and
// front plates, display options) with its 105 properties in file order, and what it computes from
// them: field of view and focal length, position, look-at point and up direction at a time, the
// projection matrix, frustum tests and screen rays. KrzCameraStereo derives from it: a rig that
// places a left and a right camera and can drive their lens and film settings.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"
#include "scene/scene/KrzNodeAttribute.h"

#include <cstdint>

namespace krzsdk {

class KrzTexture;

// a - b * ((a . b) / (b . b)), the dot products over x, y, z, the difference over all four.
KrzVector4 KrzVectorRejection(const KrzVector4& a, const KrzVector4& b) noexcept;

class KrzCamera : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCamera, KrzNodeAttribute)

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Camera; }

    // Every valued property back to the class default; last up direction (0, 1, 0, 1). False
    // when a value could not be copied back (memory short).
    bool ResetProperties() noexcept;

    // Picture format 1-10 sets the size and pixel ratio of its row, expressed in the current aspect
    // mode; any other format only resets "CameraFormat" to 0.
    bool SetFormat(std::int32_t format) noexcept;
    std::int32_t GetFormat() const noexcept;
    // Size by mode (0-4, with the lower bounds of each); an unknown mode keeps the size. Always
    // resets the format to 0 and stores the mode as given.
    bool SetAspect(std::int32_t mode, double width, double height) noexcept;
    std::int32_t GetAspectRatioMode() const noexcept;
    // Clamped to the limits 0.05-20; a new value resets the format to 0.
    bool SetPixelRatio(double value) noexcept;
    double GetPixelRatio() const noexcept;
    // Clamped to 0.001-600000; the other plane follows so that near never exceeds far.
    bool SetNearPlane(double value) noexcept;
    double GetNearPlane() const noexcept;
    bool SetFarPlane(double value) noexcept;
    double GetFarPlane() const noexcept;
    // Film back 1-11 from its table; any other index only stores 0. The film aspect ratio follows.
    bool SetApertureFormat(std::int32_t index) noexcept;
    std::int32_t GetApertureFormat() const noexcept;
    bool SetApertureMode(std::int32_t mode) noexcept;
    std::int32_t GetApertureMode() const noexcept;
    // Inches; a new value of 0.0001 or less is stored as 0.0001, then the film back becomes custom.
    bool SetApertureWidth(double value) noexcept;
    double GetApertureWidth() const noexcept;
    bool SetApertureHeight(double value) noexcept;
    double GetApertureHeight() const noexcept;
    bool SetSqueezeRatio(double value) noexcept;
    double GetSqueezeRatio() const noexcept;

    bool SetBackgroundAlphaTreshold(double value) noexcept;
    double GetBackgroundAlphaTreshold() const noexcept;
    bool SetBackPlateFitImage(bool on) noexcept;
    bool GetBackPlateFitImage() const noexcept;
    bool SetBackPlateCrop(bool on) noexcept;
    bool GetBackPlateCrop() const noexcept;
    bool SetBackPlateCenter(bool on) noexcept;
    bool GetBackPlateCenter() const noexcept;
    bool SetBackPlateKeepRatio(bool on) noexcept;
    bool GetBackPlateKeepRatio() const noexcept;
    bool SetShowFrontplate(bool on) noexcept;
    bool GetShowFrontplate() const noexcept;
    bool SetFrontPlateFitImage(bool on) noexcept;
    bool GetFrontPlateFitImage() const noexcept;
    bool SetFrontPlateCrop(bool on) noexcept;
    bool GetFrontPlateCrop() const noexcept;
    bool SetFrontPlateCenter(bool on) noexcept;
    bool GetFrontPlateCenter() const noexcept;
    bool SetFrontPlateKeepRatio(bool on) noexcept;
    bool GetFrontPlateKeepRatio() const noexcept;
    bool SetForegroundOpacity(double value) noexcept;
    double GetForegroundOpacity() const noexcept;
    // Replaces the source of "Foreground Texture"; false when refused or when nothing connects.
    bool SetForegroundTexture(KrzTexture* texture) noexcept;
    // The first source of "Foreground Texture" when it is a texture, else null.
    KrzTexture* GetForegroundTexture() const noexcept;
    bool SetBackPlaneDistanceMode(std::int32_t mode) noexcept;
    std::int32_t GetBackPlaneDistanceMode() const noexcept;
    bool SetFrontPlaneDistance(double value) noexcept;
    double GetFrontPlaneDistance() const noexcept;
    bool SetFrontPlaneDistanceMode(std::int32_t mode) noexcept;
    std::int32_t GetFrontPlaneDistanceMode() const noexcept;
    bool SetViewFrustumFrontPlaneMode(std::int32_t mode) noexcept;
    std::int32_t GetViewFrustumFrontPlaneMode() const noexcept;
    bool SetViewFrustumBackPlaneMode(std::int32_t mode) noexcept;
    std::int32_t GetViewFrustumBackPlaneMode() const noexcept;
    bool SetViewCameraToLookAt(bool on) noexcept;
    bool GetViewCameraToLookAt() const noexcept;
    bool SetViewFrustumNearFarPlane(bool on) noexcept;
    bool GetViewFrustumNearFarPlane() const noexcept;

    // Plain members the file formats move under names of their own. Getters give null for an
    // empty name; a null text empties it.
    void SetMediaName(const char* name) noexcept { mBackgroundMediaName = name; }
    const char* GetMediaName() const noexcept { return TextOrNull(mBackgroundMediaName); }
    void SetBackgroundFileName(const char* name) noexcept { mBackgroundFileName = name; }
    const char* GetBackgroundFileName() const noexcept { return TextOrNull(mBackgroundFileName); }
    void SetForegroundMediaName(const char* name) noexcept { mForegroundMediaName = name; }
    const char* GetForegroundMediaName() const noexcept { return TextOrNull(mForegroundMediaName); }
    void SetForegroundFileName(const char* name) noexcept { mForegroundFileName = name; }
    const char* GetForegroundFileName() const noexcept { return TextOrNull(mForegroundFileName); }

    // ---- Computations ----
    // Degrees from millimetres and back through the film back of "ApertureMode"; 0 for 0.
    double ComputeFieldOfView(double focalLength) const noexcept;
    double ComputeFocalLength(double fieldOfView) const noexcept;
    // value / (width / height), each side taken as at least 1.
    static double AdjustForAspect(std::uint32_t width, std::uint32_t height, double value) noexcept;

    // From the camera's first node when it has one, else from "Position" / "InterestPosition".
    KrzVector4 EvaluatePosition(const KrzTimeValue& time = KrzTimeValue::Infinite) const noexcept;
    KrzVector4 EvaluateLookAtPosition(const KrzTimeValue& time = KrzTimeValue::Infinite) const noexcept;
    // Also stored as the last up direction, which steers the next call's fall-back and flip.
    KrzVector4 EvaluateUpDirection(const KrzVector4& position, const KrzVector4& lookAt,
                                   const KrzTimeValue& time = KrzTimeValue::Infinite) noexcept;
    const KrzVector4& GetLastUpDirection() const noexcept { return mLastUpDirection; }

    // Row-vector projection for a viewport; perspective divides by depth (M[3][3] = 0). The
    // identity for a viewport, film back or clipping range that cannot project, or a focal length
    // or ortho zoom that is not a positive finite number.
    KrzGeneralMatrix ComputeProjectionMatrix(std::int32_t width, std::int32_t height, bool fitHeight) const noexcept;
    // World to clip space: worldToCamera, then +x turned to -z, then the projection; the identity
    // when the projection is.
    KrzGeneralMatrix ComputeViewProjectionMatrix(std::int32_t width, std::int32_t height,
                                                 const KrzGeneralMatrix& worldToCamera) const noexcept;
    // `cameraSpace` maps world points to the camera's frame (depth along +x), `clip` to device
    // coordinates.
    bool IsPointInFrustum(const KrzGeneralMatrix& clip, const KrzGeneralMatrix& cameraSpace,
                          const KrzVector4& point) const noexcept;
    // False only when all eight corners lie beyond one single plane.
    bool IsBoxInFrustum(const KrzGeneralMatrix& clip, const KrzGeneralMatrix& cameraSpace,
                        const KrzVector4 corners[8]) const noexcept;
    // Unit direction of the ray through a viewport pixel, pointing into the scene; zero for a
    // viewport below one pixel or an unusable projection.
    KrzVector4 ComputeScreenRayDirection(float x, float y, float width, float height,
                                         const KrzTimeValue& time = KrzTimeValue::Infinite) noexcept;

    // Property handles, in declaration order.
    KrzProperty Position;
    KrzProperty UpVector;
    KrzProperty InterestPosition;
    KrzProperty Roll;
    KrzProperty OpticalCenterX;
    KrzProperty OpticalCenterY;
    KrzProperty BackgroundColor;
    KrzProperty TurnTable;
    KrzProperty DisplayTurnTableIcon;
    KrzProperty UseMotionBlur;
    KrzProperty UseRealTimeMotionBlur;
    KrzProperty MotionBlurIntensity;
    KrzProperty AspectRatioMode;
    KrzProperty AspectWidth;
    KrzProperty AspectHeight;
    KrzProperty PixelAspectRatio;
    KrzProperty FilmOffsetX;
    KrzProperty FilmOffsetY;
    KrzProperty FilmWidth;
    KrzProperty FilmHeight;
    KrzProperty FilmAspectRatio;
    KrzProperty FilmSqueezeRatio;
    KrzProperty FilmFormatIndex;
    KrzProperty PreScale;
    KrzProperty FilmTranslateX;
    KrzProperty FilmTranslateY;
    KrzProperty FilmRollPivotX;
    KrzProperty FilmRollPivotY;
    KrzProperty FilmRollValue;
    KrzProperty FilmRollOrder;
    KrzProperty ApertureMode;
    KrzProperty GateFit;
    KrzProperty FieldOfView;
    KrzProperty FieldOfViewX;
    KrzProperty FieldOfViewY;
    KrzProperty FocalLength;
    KrzProperty CameraFormat;
    KrzProperty UseFrameColor;
    KrzProperty FrameColor;
    KrzProperty ShowName;
    KrzProperty ShowInfoOnMoving;
    KrzProperty ShowGrid;
    KrzProperty ShowOpticalCenter;
    KrzProperty ShowAzimut;
    KrzProperty ShowTimeCode;
    KrzProperty ShowAudio;
    KrzProperty AudioColor;
    KrzProperty NearPlane;
    KrzProperty FarPlane;
    KrzProperty AutoComputeClipPanes;
    KrzProperty ViewCameraToLookAt;
    KrzProperty ViewFrustumNearFarPlane;
    KrzProperty ViewFrustumBackPlaneMode;
    KrzProperty BackPlaneDistance;
    KrzProperty BackPlaneDistanceMode;
    KrzProperty ViewFrustumFrontPlaneMode;
    KrzProperty FrontPlaneDistance;
    KrzProperty FrontPlaneDistanceMode;
    KrzProperty LockMode;
    KrzProperty LockInterestNavigation;
    KrzProperty BackPlateFitImage;
    KrzProperty BackPlateCrop;
    KrzProperty BackPlateCenter;
    KrzProperty BackPlateKeepRatio;
    KrzProperty BackgroundAlphaTreshold;
    KrzProperty ShowBackplate;
    KrzProperty BackPlaneOffsetX;
    KrzProperty BackPlaneOffsetY;
    KrzProperty BackPlaneRotation;
    KrzProperty BackPlaneScaleX;
    KrzProperty BackPlaneScaleY;
    KrzProperty BackgroundTexture;
    KrzProperty FrontPlateFitImage;
    KrzProperty FrontPlateCrop;
    KrzProperty FrontPlateCenter;
    KrzProperty FrontPlateKeepRatio;
    KrzProperty ForegroundOpacity;
    KrzProperty ShowFrontplate;
    KrzProperty FrontPlaneOffsetX;
    KrzProperty FrontPlaneOffsetY;
    KrzProperty FrontPlaneRotation;
    KrzProperty FrontPlaneScaleX;
    KrzProperty FrontPlaneScaleY;
    KrzProperty ForegroundTexture;
    KrzProperty DisplaySafeArea;
    KrzProperty DisplaySafeAreaOnRender;
    KrzProperty SafeAreaDisplayStyle;
    KrzProperty SafeAreaAspectRatio;
    KrzProperty Use2DMagnifierZoom;
    KrzProperty _2DMagnifierZoom;
    KrzProperty _2DMagnifierX;
    KrzProperty _2DMagnifierY;
    KrzProperty CameraProjectionType;
    KrzProperty OrthoZoom;
    KrzProperty UseRealTimeDOFAndAA;
    KrzProperty UseDepthOfField;
    KrzProperty FocusSource;
    KrzProperty FocusAngle;
    KrzProperty FocusDistance;
    KrzProperty UseAntialiasing;
    KrzProperty AntialiasingIntensity;
    KrzProperty AntialiasingMethod;
    KrzProperty UseAccumulationBuffer;
    KrzProperty FrameSamplingCount;
    KrzProperty FrameSamplingType;

private:
    static const char* TextOrNull(const KrzString& text) noexcept { return text.IsEmpty() ? nullptr : text.Text(); }
    // The aperture in millimetres that both lens conversions use.
    double ApertureMillimetres() const noexcept;
    // A new film-back value: equal does nothing, else at least 0.0001 and the film back custom.
    bool SetFilmValue(KrzProperty& property, double value) noexcept;
    // The declaration, property by property.
    void DeclareEach(bool buildingTemplate) noexcept;

    KrzString mBackgroundMediaName;
    KrzString mBackgroundFileName;
    KrzString mForegroundMediaName;
    KrzString mForegroundFileName;
    KrzVector4 mLastUpDirection{0.0, 0.0, 0.0, 0.0};
};

class KrzCameraStereo : public KrzCamera {
    KRZ_OBJECT_CLASS(KrzCameraStereo, KrzCamera)
    enum Mode : std::int32_t { None = 0, Converged = 1, OffAxis = 2, Parallel = 3 };

    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::CameraStereo; }
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // The first source of "LeftCamera" / "RightCamera" when it is a camera, else null.
    KrzCamera* GetLeftCamera() const noexcept;
    KrzCamera* GetRightCamera() const noexcept;
    // Replace the reference's sources by `camera` (any object connects; only a camera is got back).
    // True in every case.
    bool SetLeftCamera(KrzObject* camera) noexcept;
    bool SetRightCamera(KrzObject* camera) noexcept;

    // The side's placement relative to the rig by "Stereo", "InteraxialSeparation",
    // "ZeroParallax" and "ToeInAdjust"; global: the rig's first node at time 0 times the local
    // placement, the identity when no node holds the rig.
    KrzMatrix GetLeftCameraLocalMatrix() const noexcept;
    KrzMatrix GetRightCameraLocalMatrix() const noexcept;
    KrzMatrix GetLeftCameraGlobalMatrix() const noexcept;
    KrzMatrix GetRightCameraGlobalMatrix() const noexcept;
    // 0 without the side's camera.
    double ComputeLeftFilmOffset() const noexcept;
    double ComputeRightFilmOffset() const noexcept;
    // Both cameras read focal length, clipping and film values from the rig; false (nothing
    // connected) when either camera is missing.
    bool ConnectProperties() noexcept;
    // Every value back to the class default, object references excepted.
    void Reset() noexcept { ApplyClassDefaults(); }

    KrzProperty Stereo;
    KrzProperty InteraxialSeparation;
    KrzProperty ZeroParallax;
    KrzProperty ToeInAdjust;
    KrzProperty FilmOffsetRightCam;
    KrzProperty FilmOffsetLeftCam;
    KrzProperty RightCamera;
    KrzProperty LeftCamera;
    KrzProperty PrecompFileName;
    KrzProperty RelativePrecompFileName;

private:
    KrzMatrix SideLocalMatrix(double sign) const noexcept;
    KrzMatrix SideGlobalMatrix(double sign) const noexcept;
    double SideFilmOffset(const KrzCamera* camera, const KrzProperty& ownOffset, double sign) const noexcept;
};

} // namespace krzsdk
