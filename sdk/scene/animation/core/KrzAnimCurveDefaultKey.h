// Key implementations behind the curve interface's keys: the abstract KrzAnimCurveKeyBase and
// KrzAnimCurveDefaultKey, a plain value holder of one TzCurveKey (no curve, no change records).
// Flag and data meanings are the curve core's (TzKeyFlags, TzKeyData).
#pragma once

#include "scene/animation/core/TzCurveTypes.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurveKeyBase {
public:
    KrzAnimCurveKeyBase() noexcept = default;
    KrzAnimCurveKeyBase(const KrzAnimCurveKeyBase&) noexcept = default;
    KrzAnimCurveKeyBase& operator=(const KrzAnimCurveKeyBase&) noexcept = default;
    virtual ~KrzAnimCurveKeyBase() = default;

    virtual KrzAnimCurveKeyBase& CopyFrom(const KrzAnimCurveKeyBase& other) noexcept = 0;
    virtual void Set(KrzTimeValue time, float value) noexcept = 0;
    virtual void SetTCB(KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept = 0;
    virtual float GetValue() const noexcept = 0;
    virtual void SetValue(float value) noexcept = 0;
    virtual std::uint32_t GetInterpolation() const noexcept = 0;
    virtual void SetInterpolation(std::uint32_t interpolation) noexcept = 0;
    virtual std::uint32_t GetTangentMode(bool withOverrides) const noexcept = 0;
    virtual void SetTangentMode(std::uint32_t mode) noexcept = 0;
    virtual std::uint32_t GetTangentWeightMode() const noexcept = 0;
    virtual void SetTangentWeightMode(std::uint32_t mode, std::uint32_t mask) noexcept = 0;
    virtual void SetTangentWeightWithSlope(std::int32_t index, float weight) noexcept = 0;
    virtual std::uint32_t GetTangentVelocityMode() const noexcept = 0;
    virtual void SetTangentVelocityMode(std::uint32_t mode, std::uint32_t mask) noexcept = 0;
    virtual std::uint32_t GetConstantMode() const noexcept = 0;
    virtual void SetConstantMode(std::uint32_t mode) noexcept = 0;
    virtual float GetDataFloat(std::int32_t index) const noexcept = 0;
    virtual void SetDataFloat(std::int32_t index, float value) noexcept = 0;
    virtual void SetTangentVisibility(std::uint32_t bits) noexcept = 0;
    virtual std::uint32_t GetTangentVisibility() const noexcept = 0;
    virtual void SetBreak(bool on) noexcept = 0;
    virtual bool GetBreak() const noexcept = 0;
    // The record a curve core copies in and out (time, value, flags, data words); null for an
    // implementation that keeps its key otherwise.
    virtual TzCurveKey* GetDataBlock() noexcept { return nullptr; }
};

class KrzAnimCurveDefaultKey : public KrzAnimCurveKeyBase {
public:
    KrzAnimCurveDefaultKey() noexcept;
    KrzAnimCurveDefaultKey(const KrzAnimCurveDefaultKey&) noexcept = default;
    KrzAnimCurveDefaultKey& operator=(const KrzAnimCurveDefaultKey&) noexcept = default;
    ~KrzAnimCurveDefaultKey() override = default;

    KrzAnimCurveKeyBase& CopyFrom(const KrzAnimCurveKeyBase& other) noexcept override;
    void Set(KrzTimeValue time, float value) noexcept override;
    void SetTCB(KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept override;
    float GetValue() const noexcept override { return mKey.value; }
    void SetValue(float value) noexcept override { mKey.value = value; }
    std::uint32_t GetInterpolation() const noexcept override { return mKey.flags & TzKeyFlags::InterpolationMask; }
    void SetInterpolation(std::uint32_t interpolation) noexcept override;
    std::uint32_t GetTangentMode(bool withOverrides) const noexcept override;
    void SetTangentMode(std::uint32_t mode) noexcept override;
    std::uint32_t GetTangentWeightMode() const noexcept override { return mKey.flags & TzKeyFlags::WeightedMask; }
    void SetTangentWeightMode(std::uint32_t mode, std::uint32_t mask) noexcept override;
    void SetTangentWeightWithSlope(std::int32_t index, float weight) noexcept override;
    std::uint32_t GetTangentVelocityMode() const noexcept override { return mKey.flags & TzKeyFlags::VelocityMask; }
    void SetTangentVelocityMode(std::uint32_t mode, std::uint32_t mask) noexcept override;
    std::uint32_t GetConstantMode() const noexcept override { return mKey.flags & TzKeyFlags::ConstantNext; }
    void SetConstantMode(std::uint32_t mode) noexcept override;
    // Indices outside 0 .. 5 read 0 and write nothing.
    float GetDataFloat(std::int32_t index) const noexcept override;
    void SetDataFloat(std::int32_t index, float value) noexcept override;
    void SetTangentVisibility(std::uint32_t bits) noexcept override;
    std::uint32_t GetTangentVisibility() const noexcept override { return mKey.flags & TzKeyFlags::TangeantShowMask; }
    void SetBreak(bool on) noexcept override;
    bool GetBreak() const noexcept override { return (mKey.flags & TzKeyFlags::GenericBreak) != 0; }
    virtual KrzTimeValue GetTime() const noexcept { return mKey.time; }
    virtual void SetTime(KrzTimeValue time) noexcept { mKey.time = time; }

    // A new key from KrzMalloc holding the same key; null when memory is short.
    KrzAnimCurveDefaultKey* Clone() const noexcept;

    TzCurveKey* GetDataBlock() noexcept override { return &mKey; }
    // The record the curve core copies in and out.
    TzCurveKey& GetKeyRecord() noexcept { return mKey; }
    const TzCurveKey& GetKeyRecord() const noexcept { return mKey; }

private:
    void ResetWeights() noexcept;

    TzCurveKey mKey;
};

// The key-implementation hooks the SDK start-up installs: create (null when memory is short),
// copy (the key's Clone; null for null) and destroy (null ignored).
KrzAnimCurveKeyBase* KrzDefaultKeyCreate() noexcept;
KrzAnimCurveKeyBase* KrzDefaultKeyCopy(const KrzAnimCurveKeyBase* key) noexcept;
void KrzDefaultKeyDestroy(KrzAnimCurveKeyBase* key) noexcept;

} // namespace krzsdk
