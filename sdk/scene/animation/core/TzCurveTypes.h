// The value types of the curve core: key flag bits and data-word columns, the key value record
// TzCurveKey, the shared attribute record TzKeyAttribute, the stored key, the change record and the
// tangent-side record KrzAnimCurveTangentInfo. Plain data: every type may be copied bytewise.
#pragma once

#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

// Flag bits of a key's attribute record. Bit 0x100 means ConstantNext on a Constant key and
// TangeantAuto on a Cubic key.
namespace TzKeyFlags {
inline constexpr std::uint32_t Constant = 0x2;
inline constexpr std::uint32_t Linear = 0x4;
inline constexpr std::uint32_t Cubic = 0x8;
inline constexpr std::uint32_t InterpolationMask = 0xe;
inline constexpr std::uint32_t ConstantStandard = 0x0;
inline constexpr std::uint32_t ConstantNext = 0x100;
inline constexpr std::uint32_t TangeantAuto = 0x100;
inline constexpr std::uint32_t TangeantTCB = 0x200;
inline constexpr std::uint32_t TangeantUser = 0x400;
inline constexpr std::uint32_t GenericBreak = 0x800;
inline constexpr std::uint32_t TangeantAutoBreak = 0x900;
inline constexpr std::uint32_t TangeantUserBreak = 0xC00;
inline constexpr std::uint32_t TangentModeMask = 0xf00;
inline constexpr std::uint32_t GenericClamp = 0x1000;
inline constexpr std::uint32_t GenericTimeIndependent = 0x2000;
inline constexpr std::uint32_t GenericClampProgressive = 0x6000;
inline constexpr std::uint32_t TangentModeWithOverridesMask = 0x7f00;
inline constexpr std::uint32_t Selected = 0x10000;
inline constexpr std::uint32_t SelectLeft = 0x20000;
inline constexpr std::uint32_t SelectRight = 0x40000;
inline constexpr std::uint32_t Marked4Manipulation = 0x80000;
inline constexpr std::uint32_t TangeantShowLeft = 0x100000;
inline constexpr std::uint32_t TangeantShowRight = 0x200000;
inline constexpr std::uint32_t TangeantShowMask = 0x300000;
inline constexpr std::uint32_t WeightedRight = 0x1000000;
inline constexpr std::uint32_t WeightedNextLeft = 0x2000000;
inline constexpr std::uint32_t WeightedMask = 0x3000000;
inline constexpr std::uint32_t VelocityRight = 0x10000000;
inline constexpr std::uint32_t VelocityNextLeft = 0x20000000;
inline constexpr std::uint32_t VelocityMask = 0x30000000;
// Cubic | TangeantAuto | GenericTimeIndependent: the attribute of a fresh key.
inline constexpr std::uint32_t DefaultFlags = 0x2108;
} // namespace TzKeyFlags

// Columns of the data words: 0 and 1 are whole words, 2 to 5 the signed 16-bit halves of words 2
// and 3 (value × 9999).
namespace TzKeyData {
inline constexpr int RightSlope = 0;
inline constexpr int NextLeftSlope = 1;
inline constexpr int RightAuto = 0;
inline constexpr int NextLeftAuto = 1;
inline constexpr int TCBTension = 0;
inline constexpr int TCBContinuity = 1;
inline constexpr int TCBBias = 2;
inline constexpr int RightWeight = 2;
inline constexpr int NextLeftWeight = 3;
inline constexpr int RightVelocity = 4;
inline constexpr int NextLeftVelocity = 5;
// 3,333 in both halves: both weights one third.
inline constexpr std::uint32_t DefaultWeightWord = 0x0D050D05;
inline constexpr std::int32_t DefaultWeight = 3333;
inline constexpr double Scale = 9999.0;
inline constexpr float MinimumWeight = 1.0001e-4f;
inline constexpr float MaximumWeight = 0.99f;
} // namespace TzKeyData

struct TzCurveKey {
    KrzTimeValue time;
    float value = 0.0f;
    std::uint32_t flags = 0;
    std::uint32_t data[4] = {0, 0, 0, 0};
};

// Shared by every stored key (of any curve) that points to it; refCount counts those keys.
struct TzKeyAttribute {
    std::uint32_t flags = 0;
    std::uint32_t data[4] = {0, 0, 0, 0};
    std::uint32_t refCount = 0;
};

struct TzStoredKey {
    KrzTimeValue time;
    TzKeyAttribute* attribute = nullptr;
    float value = 0.0f;
};

struct TzCurveChange {
    static constexpr std::uint32_t ChangeDefaultValue = 0x1;
    static constexpr std::uint32_t ChangeKeys = 0x10;
    static constexpr std::uint32_t ChangeSelection = 0x100;
    static constexpr std::uint32_t ChangeDestroyed = 0x200;
    static constexpr std::uint32_t ChangeKeyAdded = 0x800;
    static constexpr std::uint32_t ChangeKeyRemoved = 0x1000;
    static constexpr std::uint32_t ChangeKeyValue = 0x2000;
    static constexpr std::uint32_t ChangeKeyTime = 0x4000;
    static constexpr std::uint32_t ChangeKeyAttributes = 0x8000;

    std::uint32_t flags = 0;
    std::int32_t firstIndex = -1;
    std::int32_t lastIndex = -1;
    std::int32_t count = 0;
};

// One side of a key's tangent.
struct KrzAnimCurveTangentInfo {
    float derivative = 0.0f;
    float weight = 0.33333334f;
    float velocity = 0.0f;
    float autoValue = 0.0f;
    bool weighted = false;
    bool hasVelocity = false;
};

} // namespace krzsdk
