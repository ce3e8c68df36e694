// Animation curves: the scene objects that hold one float function of time, one channel of an
// animated property. KrzAnimCurveBase gives keys by index, evaluation, the time interval, the
// extrapolation settings and the stored form; KrzAnimCurve adds key editing, key attributes,
// derivatives, weights and velocities, copying and the default value. Every curve is a
// KrzAnimCurveTzCurve, which keeps its keys in a TzCurve core and still reports the class
// KrzAnimCurve. The object's four extrapolation fields are the master copy; they are pushed into
// the core before it is handed out or stored.
//
// Every operation gives a defined answer: without a core, or for a key index outside the keys,
// the answer is that of a curve without core and nothing changes. Key times stay strictly rising:
// operations that write a time in place refuse one that is not between the neighbours' times.
#pragma once

#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"
#include "scene/animation/core/TzCurveTypes.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurveKeyBase;
class KrzFieldFile;
class KrzScene;
class TzCurve;

// A key as a value: a time and an owned key implementation, made, copied and released through the
// key hooks of the SDK. A key whose implementation could not be made is refused by KeyAdd and KeySet.
class KrzAnimCurveKey {
public:
    KrzAnimCurveKey() noexcept;
    explicit KrzAnimCurveKey(KrzTimeValue time) noexcept;
    KrzAnimCurveKey(KrzTimeValue time, float value) noexcept;
    KrzAnimCurveKey(const KrzAnimCurveKey& other) noexcept;
    KrzAnimCurveKey& operator=(const KrzAnimCurveKey& other) noexcept;
    ~KrzAnimCurveKey();

    KrzTimeValue GetTime() const noexcept { return mTime; }
    void SetTime(KrzTimeValue time) noexcept;
    // Time and value; the kind becomes cubic auto.
    void Set(KrzTimeValue time, float value) noexcept;
    void SetTCB(KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept;
    float GetValue() const noexcept;
    void SetValue(float value) noexcept;
    std::uint32_t GetInterpolation() const noexcept;
    void SetInterpolation(std::uint32_t interpolation) noexcept;
    std::uint32_t GetTangentMode(bool withOverrides = false) const noexcept;
    void SetTangentMode(std::uint32_t mode) noexcept;
    std::uint32_t GetConstantMode() const noexcept;
    void SetConstantMode(std::uint32_t mode) noexcept;
    // Columns as the key implementation has them (0, 1 slopes or auto values, 2-5 weights and
    // velocities); 0 without an implementation.
    float GetDataFloat(std::int32_t index) const noexcept;
    void SetDataFloat(std::int32_t index, float value) noexcept;
    bool GetBreak() const noexcept;
    void SetBreak(bool on) noexcept;

    KrzAnimCurveKeyBase* GetImplementation() const noexcept { return mImplementation; }
    // The record a curve core reads and writes; null without an implementation.
    TzCurveKey* GetKeyRecord() const noexcept;

private:
    KrzTimeValue mTime{0};
    KrzAnimCurveKeyBase* mImplementation = nullptr;
};

class KrzAnimCurveBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase, KrzObject)

    // The base class has no allocator: no curve results.
    static KrzAnimCurveBase* Create(KrzManager* manager, const char* name) noexcept;

    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;

    virtual void KeyClear() noexcept = 0;
    virtual int KeyGetCount() const noexcept = 0;
    virtual int KeyAdd(KrzTimeValue time, KrzAnimCurveKey& key, int* lastIndex = nullptr) noexcept = 0;
    virtual bool KeySet(int index, KrzAnimCurveKey& key) noexcept = 0;
    virtual bool KeyRemove(int startIndex, int endIndex) noexcept = 0;
    virtual bool KeyRemove(int index) noexcept = 0;
    // The infinite time outside the keys.
    virtual KrzTimeValue KeyGetTime(int index) const noexcept;
    virtual void KeySetTime(int index, KrzTimeValue time) noexcept = 0;
    virtual float Evaluate(KrzTimeValue time, int* lastIndex = nullptr) const noexcept = 0;
    virtual float EvaluateIndex(double index) const noexcept = 0;
    // The first and last key times with two keys or more; false (range untouched) otherwise.
    virtual bool GetTimeInterval(KrzTimeRange& range) const noexcept;
    // Key version 4007 with legacyKeyFormat, else 4009; no colour.
    virtual bool Store(KrzFieldFile* file, bool legacyKeyFormat) noexcept = 0;
    virtual bool Retrieve(KrzFieldFile* file) noexcept = 0;
    virtual void ExtrapolationSync() noexcept = 0;

    void SetPreExtrapolation(std::int32_t mode) noexcept;
    void SetPreExtrapolationCount(std::int32_t count) noexcept;
    void SetPostExtrapolation(std::int32_t mode) noexcept;
    void SetPostExtrapolationCount(std::int32_t count) noexcept;
    std::int32_t GetPreExtrapolation() const noexcept { return mPreMode; }
    std::int32_t GetPreExtrapolationCount() const noexcept { return mPreCount; }
    std::int32_t GetPostExtrapolation() const noexcept { return mPostMode; }
    std::int32_t GetPostExtrapolationCount() const noexcept { return mPostCount; }
    // The same setters under their second names.
    void SetPreExtrapolationType(std::int32_t mode) noexcept { SetPreExtrapolation(mode); }
    void SetPreRepetitionCount(std::int32_t count) noexcept { SetPreExtrapolationCount(count); }
    void SetPostExtrapolationType(std::int32_t mode) noexcept { SetPostExtrapolation(mode); }
    void SetPostRepetitionCount(std::int32_t count) noexcept { SetPostExtrapolationCount(count); }
    void SyncExtrapolation() noexcept { ExtrapolationSync(); }

protected:
    std::int32_t mPreMode = 1;
    std::int32_t mPreCount = 0;
    std::int32_t mPostMode = 1;
    std::int32_t mPostCount = 0;
};

class KrzAnimCurve : public KrzAnimCurveBase {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzAnimCurve, KrzAnimCurveBase)

    // Curves are made through the class's allocator, which builds a KrzAnimCurveTzCurve. With a
    // scene (or any container) the curve is connected to it.
    static KrzAnimCurve* Create(KrzManager* manager, const char* name) noexcept;
    static KrzAnimCurve* Create(KrzObject* container, const char* name) noexcept;

    virtual void ResizeKeyBuffer(int keyCount) noexcept = 0;
    virtual void KeyModifyBegin() noexcept = 0;
    virtual void KeyModifyEnd() noexcept = 0;
    // A cubic auto key of value 0 with weights of one third; -1 without a core.
    virtual int KeyAdd(KrzTimeValue time, int* lastIndex = nullptr) noexcept = 0;
    using KrzAnimCurveBase::KeyAdd;
    // Appends at index KeyGetCount.
    virtual void KeySet(int index, KrzTimeValue time, float value, std::uint32_t interpolation = TzKeyFlags::Cubic,
                        std::uint32_t tangentMode = TzKeyFlags::TangeantAuto, float rightSlope = 0.0f,
                        float nextLeftSlope = 0.0f, std::uint32_t weightedMode = 0, float rightWeight = 0.33333334f,
                        float nextLeftWeight = 0.33333334f, float rightVelocity = 0.0f,
                        float nextLeftVelocity = 0.0f) noexcept = 0;
    using KrzAnimCurveBase::KeySet;
    virtual int KeyInsert(KrzTimeValue time, int* lastIndex = nullptr) noexcept = 0;
    virtual double KeyFind(KrzTimeValue time, int* lastIndex = nullptr) const noexcept = 0;
    virtual bool KeyScaleValue(float factor) noexcept = 0;
    virtual bool KeyScaleValueAndTangent(float factor) noexcept = 0;
    virtual void KeySetTCB(int index, KrzTimeValue time, float value, float tension = 0.0f, float continuity = 0.0f,
                           float bias = 0.0f) noexcept = 0;
    virtual std::uint32_t KeyGetInterpolation(int index) const noexcept = 0;
    virtual void KeySetInterpolation(int index, std::uint32_t interpolation) noexcept = 0;
    virtual std::uint32_t KeyGetConstantMode(int index) const noexcept = 0;
    virtual std::uint32_t KeyGetTangentMode(int index, bool includeOverrides = false) const noexcept = 0;
    virtual void KeySetConstantMode(int index, std::uint32_t mode) noexcept = 0;
    virtual void KeySetTangentMode(int index, std::uint32_t mode) noexcept = 0;
    virtual KrzAnimCurveKey KeyGet(int index) const noexcept = 0;
    virtual float KeyGetValue(int index) const noexcept = 0;
    virtual void KeySetValue(int index, float value) noexcept = 0;
    virtual void KeyIncValue(int index, float delta) noexcept = 0;
    virtual void KeyMultValue(int index, float factor) noexcept = 0;
    virtual void KeyMultDerivative(int index, float factor) noexcept = 0;
    virtual void KeySetBreak(int index, bool on) noexcept = 0;
    virtual bool KeyGetBreak(int index) const noexcept = 0;

    virtual float KeyGetLeftDerivative(int index) const noexcept = 0;
    virtual void KeySetLeftDerivative(int index, float value) noexcept = 0;
    virtual float KeyGetLeftAuto(int index, bool applyClamp = false) const noexcept = 0;
    virtual KrzAnimCurveTangentInfo KeyGetLeftDerivativeInfo(int index) const noexcept = 0;
    virtual void KeySetLeftDerivativeInfo(int index, const KrzAnimCurveTangentInfo& info,
                                          bool derivativeOnly = false) noexcept = 0;
    virtual float KeyGetRightDerivative(int index) const noexcept = 0;
    virtual void KeySetRightDerivative(int index, float value) noexcept = 0;
    virtual float KeyGetRightAuto(int index, bool applyClamp = false) const noexcept = 0;
    virtual KrzAnimCurveTangentInfo KeyGetRightDerivativeInfo(int index) const noexcept = 0;
    virtual void KeySetRightDerivativeInfo(int index, const KrzAnimCurveTangentInfo& info,
                                           bool derivativeOnly = false) noexcept = 0;
    virtual bool KeyIsLeftTangentWeighted(int index) const noexcept = 0;
    virtual bool KeyIsRightTangentWeighted(int index) const noexcept = 0;
    virtual float KeyGetLeftTangentWeight(int index) const noexcept = 0;
    virtual float KeyGetRightTangentWeight(int index) const noexcept = 0;
    virtual void KeySetLeftTangentWeight(int index, float weight, bool adjustTangent = false) noexcept = 0;
    virtual void KeySetRightTangentWeight(int index, float weight, bool adjustTangent = false) noexcept = 0;
    virtual float KeyGetLeftTangentVelocity(int index) const noexcept = 0;
    virtual float KeyGetRightTangentVelocity(int index) const noexcept = 0;
    virtual float EvaluateLeftDerivative(KrzTimeValue time, int* lastIndex = nullptr) const noexcept = 0;
    virtual float EvaluateRightDerivative(KrzTimeValue time, int* lastIndex = nullptr) const noexcept = 0;
    // The base copy (same class only), then the core with or without keys.
    virtual void CopyFrom(const KrzAnimCurve& source, bool withKeys = true) noexcept = 0;
    // The default value: the value of the curve's index-th destination property (the channel it
    // animates) when there is one, else the core's default value.
    virtual float GetValue(int propertyIndex = 0) const noexcept = 0;
    virtual void SetValue(float value, int propertyIndex = 0) noexcept = 0;
    // The core, its extrapolation brought up to date; null without one.
    virtual TzCurve* GetTzCurve() const noexcept = 0;
    TzCurve* GetCore() const noexcept { return GetTzCurve(); }
    int GetKeyCount() const noexcept { return KeyGetCount(); }

    // The process-wide functions through which keys make, copy and release their implementations;
    // a null function keeps the hook as it is. The first manager installs the defaults again.
    static void SetKeyCreateHook(KrzAnimCurveKeyBase* (*createKey)()) noexcept;
    static void SetKeyCopyHook(KrzAnimCurveKeyBase* (*copyKey)(const KrzAnimCurveKeyBase*)) noexcept;
    static void SetKeyDestroyHook(void (*destroyKey)(KrzAnimCurveKeyBase*)) noexcept;
};

class KrzAnimCurveTzCurve : public KrzAnimCurve {
    KRZ_OBJECT_CLASS(KrzAnimCurveTzCurve, KrzAnimCurve)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    void KeyClear() noexcept override;
    int KeyGetCount() const noexcept override;
    int KeyAdd(KrzTimeValue time, KrzAnimCurveKey& key, int* lastIndex = nullptr) noexcept override;
    bool KeySet(int index, KrzAnimCurveKey& key) noexcept override;
    bool KeyRemove(int startIndex, int endIndex) noexcept override;
    bool KeyRemove(int index) noexcept override;
    KrzTimeValue KeyGetTime(int index) const noexcept override;
    void KeySetTime(int index, KrzTimeValue time) noexcept override;
    float Evaluate(KrzTimeValue time, int* lastIndex = nullptr) const noexcept override;
    float EvaluateIndex(double index) const noexcept override;
    bool GetTimeInterval(KrzTimeRange& range) const noexcept override;
    bool Store(KrzFieldFile* file, bool legacyKeyFormat) noexcept override;
    bool Retrieve(KrzFieldFile* file) noexcept override;
    void ExtrapolationSync() noexcept override;

    void ResizeKeyBuffer(int keyCount) noexcept override;
    void KeyModifyBegin() noexcept override;
    void KeyModifyEnd() noexcept override;
    int KeyAdd(KrzTimeValue time, int* lastIndex = nullptr) noexcept override;
    void KeySet(int index, KrzTimeValue time, float value, std::uint32_t interpolation = TzKeyFlags::Cubic,
                std::uint32_t tangentMode = TzKeyFlags::TangeantAuto, float rightSlope = 0.0f, float nextLeftSlope = 0.0f,
                std::uint32_t weightedMode = 0, float rightWeight = 0.33333334f, float nextLeftWeight = 0.33333334f,
                float rightVelocity = 0.0f, float nextLeftVelocity = 0.0f) noexcept override;
    int KeyInsert(KrzTimeValue time, int* lastIndex = nullptr) noexcept override;
    double KeyFind(KrzTimeValue time, int* lastIndex = nullptr) const noexcept override;
    bool KeyScaleValue(float factor) noexcept override;
    bool KeyScaleValueAndTangent(float factor) noexcept override;
    void KeySetTCB(int index, KrzTimeValue time, float value, float tension = 0.0f, float continuity = 0.0f,
                   float bias = 0.0f) noexcept override;
    std::uint32_t KeyGetInterpolation(int index) const noexcept override;
    void KeySetInterpolation(int index, std::uint32_t interpolation) noexcept override;
    std::uint32_t KeyGetConstantMode(int index) const noexcept override;
    std::uint32_t KeyGetTangentMode(int index, bool includeOverrides = false) const noexcept override;
    void KeySetConstantMode(int index, std::uint32_t mode) noexcept override;
    void KeySetTangentMode(int index, std::uint32_t mode) noexcept override;
    KrzAnimCurveKey KeyGet(int index) const noexcept override;
    float KeyGetValue(int index) const noexcept override;
    void KeySetValue(int index, float value) noexcept override;
    void KeyIncValue(int index, float delta) noexcept override;
    void KeyMultValue(int index, float factor) noexcept override;
    void KeyMultDerivative(int index, float factor) noexcept override;
    void KeySetBreak(int index, bool on) noexcept override;
    bool KeyGetBreak(int index) const noexcept override;

    float KeyGetLeftDerivative(int index) const noexcept override;
    void KeySetLeftDerivative(int index, float value) noexcept override;
    float KeyGetLeftAuto(int index, bool applyClamp = false) const noexcept override;
    KrzAnimCurveTangentInfo KeyGetLeftDerivativeInfo(int index) const noexcept override;
    void KeySetLeftDerivativeInfo(int index, const KrzAnimCurveTangentInfo& info, bool derivativeOnly = false) noexcept override;
    float KeyGetRightDerivative(int index) const noexcept override;
    void KeySetRightDerivative(int index, float value) noexcept override;
    float KeyGetRightAuto(int index, bool applyClamp = false) const noexcept override;
    KrzAnimCurveTangentInfo KeyGetRightDerivativeInfo(int index) const noexcept override;
    void KeySetRightDerivativeInfo(int index, const KrzAnimCurveTangentInfo& info, bool derivativeOnly = false) noexcept override;
    bool KeyIsLeftTangentWeighted(int index) const noexcept override;
    bool KeyIsRightTangentWeighted(int index) const noexcept override;
    float KeyGetLeftTangentWeight(int index) const noexcept override;
    float KeyGetRightTangentWeight(int index) const noexcept override;
    void KeySetLeftTangentWeight(int index, float weight, bool adjustTangent = false) noexcept override;
    void KeySetRightTangentWeight(int index, float weight, bool adjustTangent = false) noexcept override;
    float KeyGetLeftTangentVelocity(int index) const noexcept override;
    float KeyGetRightTangentVelocity(int index) const noexcept override;
    float EvaluateLeftDerivative(KrzTimeValue time, int* lastIndex = nullptr) const noexcept override;
    float EvaluateRightDerivative(KrzTimeValue time, int* lastIndex = nullptr) const noexcept override;
    void CopyFrom(const KrzAnimCurve& source, bool withKeys = true) noexcept override;
    float GetValue(int propertyIndex = 0) const noexcept override;
    void SetValue(float value, int propertyIndex = 0) noexcept override;
    TzCurve* GetTzCurve() const noexcept override;

    // With the implementation's record; 0 without a core, -1 for a key without a record.
    virtual int KeyAdd(KrzTimeValue time, KrzAnimCurveKeyBase& keyImplementation, int* lastIndex = nullptr) noexcept;
    virtual bool KeySet(int index, KrzAnimCurveKeyBase* keyImplementation) noexcept;

    // The curve takes the core as its own; a core it held before is destroyed.
    void SetTzCurve(TzCurve* core) noexcept;
    // Three floats; null without a core.
    const float* GetColor() const noexcept;
    // Null is ignored.
    void SetColor(const float* rgb) noexcept;

private:
    // The core when the index names a key.
    TzCurve* KeyCore(int index) const noexcept;
    bool TimeFits(int index, KrzTimeValue time) const noexcept;

    TzCurve* mCore = nullptr;
};

} // namespace krzsdk
