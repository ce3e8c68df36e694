// Shared pieces of the motion readers and writers.
#include "formats/motion/KrzMotionFormat.h"

#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

bool KrzMotionGetBool(const KrzIOSettings* settings, const char* path, bool defaultValue) noexcept
{
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

std::int32_t KrzMotionGetInt(const KrzIOSettings* settings, const char* path, std::int32_t defaultValue) noexcept
{
    return settings != nullptr ? settings->GetIntProp(path, defaultValue) : defaultValue;
}

double KrzMotionGetDouble(const KrzIOSettings* settings, const char* path, double defaultValue) noexcept
{
    return settings != nullptr ? settings->GetDoubleProp(path, defaultValue) : defaultValue;
}

KrzTimeValue KrzMotionGetTime(const KrzIOSettings* settings, const char* path) noexcept
{
    return settings != nullptr ? settings->GetTimeProp(path, KrzTimeValue(0)) : KrzTimeValue(0);
}

bool KrzMotionSetBool(KrzIOSettings* settings, std::int32_t side, const char* key, bool value) noexcept
{
    if (settings == nullptr || key == nullptr) return false;
    KrzString path(side != 0 ? "Export|AdvOptGrp|FileFormat|Motion_Base|" : "Import|AdvOptGrp|FileFormat|Motion_Base|");
    path += key;
    return settings->SetBoolProp(path.Text(), value);
}

KrzTimeValue KrzMotionFrameTime(const KrzTimeValue& start, const KrzTimeValue& period, std::int64_t index) noexcept
{
    std::int64_t offset = 0;
    std::int64_t ticks = 0;
    // The builtins report 64-bit overflow instead of running into undefined behaviour, and the
    // range test then holds results that fit in 64 bits but lie past the infinite times.
    if (__builtin_mul_overflow(period.Get(), index, &offset) || __builtin_add_overflow(start.Get(), offset, &ticks) ||
        ticks > KrzTimeValue::InfiniteTicks || ticks < KrzTimeValue::MinusInfiniteTicks) {
        // The sign of period x index picks the end: like signs overflow upward, unlike signs
        // downward.
        const bool upward = (period.Get() >= 0) == (index >= 0);
        return upward ? KrzTimeValue::Infinite : KrzTimeValue::MinusInfinite;
    }
    return KrzTimeValue(ticks);
}

KrzTimeValue KrzMotionEndTime(const KrzTimeValue& start, const KrzTimeValue& period, std::int32_t count) noexcept
{
    // Frame 0 lies at start itself, so five frames of 10 ticks from 0 end at 40, not 50.
    return count > 0 ? KrzMotionFrameTime(start, period, std::int64_t(count) - 1) : start;
}

KrzScene* KrzMotionScene(KrzDocument* document) noexcept
{
    // The class test must come before the static_cast. The root node is tested here as well, so
    // callers such as ReadDocument can use GetRootNode() without a check.
    if (document == nullptr || !document->IsA(KrzScene::ClassId)) return nullptr;
    KrzScene* scene = static_cast<KrzScene*>(document);
    return scene->GetRootNode() != nullptr ? scene : nullptr;
}

KrzString KrzMotionTakeName(const char* path) noexcept
{
    return KrzPathGetFileName(path != nullptr ? path : "", false);
}

KrzAnimLayer* KrzMotionTakeLayer(KrzScene* scene, const char* take) noexcept
{
    if (scene == nullptr) return nullptr;
    KrzAnimStack* stack = scene->FindAnimStack(take);
    if (stack == nullptr) {
        // Success is judged by finding the stack again under its name, not by what CreateAnimStack
        // returns.
        scene->CreateAnimStack(take);
        stack = scene->FindAnimStack(take);
        if (stack == nullptr) return nullptr;
    }
    if (KrzAnimLayer* layer = stack->AnimLayerAt(0)) return layer;
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Layer0");
    if (layer == nullptr) return nullptr;
    stack->AddMember(layer);
    // The layer is read back from the stack rather than returned directly, so a layer that
    // AddMember did not attach gives null to the caller.
    return stack->AnimLayerAt(0);
}

bool KrzMotionRecordTake(KrzScene* scene, const char* take, const KrzTimeValue& start,
                         const KrzTimeValue& end) noexcept
{
    if (scene == nullptr) return false;
    KrzTakeInfo info;
    info.name = take;
    info.localTimeSpan = KrzTimeRange{start, end};
    info.referenceTimeSpan = KrzTimeRange{start, end};
    // Both changes are tried even when the first fails, and the result is true only when both
    // held. KrzMotionReader::ReadDocument makes the same two changes itself in the opposite order,
    // because it must be able to undo them.
    const bool stored = scene->SetTakeInfo(info);
    const bool named = scene->ActiveAnimStackName.SetString(KrzString(take));
    return stored && named;
}

KrzAnimStack* KrzMotionActiveStack(KrzScene* scene) noexcept
{
    if (scene == nullptr) return nullptr;
    const KrzString active = scene->ActiveAnimStackName.GetString();
    // An active name that matches no stack, for example after a rename, falls through to the first
    // stack in the scene.
    if (KrzAnimStack* stack = scene->FindAnimStack(active.Text())) return stack;
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    return static_cast<KrzAnimStack*>(scene->GetMember(stacks, 0));
}

namespace {

// Beyond the float range a value becomes an infinity (a plain conversion would be undefined).
float StoredValue(double value) noexcept
{
    // The limits are compared in double, before any narrowing: 1e39 becomes +infinity. A NaN fails
    // both comparisons and is converted as a NaN.
    constexpr double largest = double(std::numeric_limits<float>::max());
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

void KrzMotionSetKey(KrzAnimCurve* curve, std::int32_t index, const KrzTimeValue& time, double value,
                     bool constant) noexcept
{
    if (curve == nullptr) return;
    curve->KeySet(index, time, StoredValue(value), constant ? TzKeyFlags::Constant : TzKeyFlags::Cubic,
                  TzKeyFlags::TangeantAuto, 0.0f, 0.0f, 0, 0.33333334f, 0.33333334f, 0.0f, 0.0f);
}

KrzMotionKeyRun::KrzMotionKeyRun(KrzAnimCurve* curve, bool constant) noexcept
    : mCurve(curve), mCore(curve != nullptr ? curve->GetCore() : nullptr), mConstant(constant)
{
    // The run starts behind the keys the curve already holds, so existing keys keep their indices.
    // With a null curve mCore stays null and each Add returns at once, which lets callers build a
    // run for a curve they do not have.
    if (mCore != nullptr) mNext = mCore->KeyGetCount();
}

void KrzMotionKeyRun::Add(const KrzTimeValue& time, double value) noexcept
{
    if (mCore == nullptr) return;
    // The first key gets the importers' key form; the others share its attribute record, which the
    // core appends without building and merging a record per key.
    if (mFirst < 0) {
        KrzMotionSetKey(mCurve, mNext, time, value, mConstant);
        // When the curve did not grow by exactly one key, mFirst stays negative and the next Add
        // starts the run afresh instead of sharing the record of a key that is not there.
        if (mCore->KeyGetCount() != mNext + 1) return;
        mFirst = mNext++;
        mLast = time;
        return;
    }
    if (!(time > mLast)) return;  // times stay strictly rising
    // The source is key mFirst of this same curve, so the new key takes over its interpolation and
    // tangents; its value is overwritten just below. An index other than mNext means the append
    // failed, and mNext and mLast stay as they were.
    if (mCore->KeyAppendFromCurve(time, *mCore, mFirst) != mNext) return;
    mCore->KeyWriteValue(mNext++, StoredValue(value));
    mLast = time;
}

std::size_t KrzMotionCutText(const char* text, std::size_t length, std::size_t limit) noexcept
{
    if (length <= limit) return length;
    // Continuation bytes have the form 10xxxxxx, so the cut steps back until it stands on the
    // first byte of a character. With bytes 61 C3 A9 and limit 2, text[2] is A9, so the cut moves
    // to 1 and the two-byte character is dropped whole. Reading text[cut] stays in bounds because
    // length is greater than limit here.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return cut;
}

bool KrzMotionFail(KrzStatus* status, const char* message) noexcept
{
    // The message goes in as an argument and not as the format, so a percent sign in it, as in
    // CannotWrite, is not interpreted.
    if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "%s", message);
    return false;
}

void KrzMotionDestroyTree(KrzNode* node) noexcept
{
    if (node == nullptr) return;
    // Each pass walks down from node again to a childless descendant, detaches it and destroys it,
    // so the tree shrinks by one node per pass. When node itself has become the leaf, it is the
    // last to go and the loop ends.
    for (;;) {
        KrzNode* leaf = node;
        while (leaf->GetChildCount() > 0) leaf = leaf->GetChild(leaf->GetChildCount() - 1);
        if (KrzNode* parent = leaf->GetParent()) parent->RemoveChild(leaf);
        if (KrzNodeAttribute* attribute = leaf->GetNodeAttribute()) {
            // The attribute is detached before it is destroyed, so the node never points to a dead
            // object.
            leaf->SetNodeAttribute(nullptr);
            attribute->Destroy();
        }
        leaf->Destroy();
        if (leaf == node) return;
    }
}

} // namespace krzsdk
