// Animation curve objects: the key value object, the base curve with its extrapolation fields, and
// KrzAnimCurveTzCurve, which forwards every operation to its TzCurve core.
#include "scene/animation/objects/KrzAnimCurve.h"

#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimKeyStorage.h"
#include "scene/animation/core/TzCurve.h"

namespace krzsdk {

// The base and the curve interface are registered as abstract. KrzAnimCurveTzCurve is the concrete
// class behind them.
KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase)
KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimCurve)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurveTzCurve)

namespace {

// ExtrapolationSync records both bits, because extrapolation belongs to no single key yet changes
// the result outside the key range.
constexpr std::uint32_t kAttributesChanged = TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeys;

// Each of the three helpers falls back to the default on its own when its hook is not set.
// Installing a create hook alone would hand its objects to the default copy and destroy functions,
// so the three hooks must be set as a matching group.
KrzAnimCurveKeyBase* NewImplementation() noexcept
{
    const KrzAnimCurveKeyHooks* hooks = KrzGetAnimCurveKeyHooks();
    return hooks && hooks->createKey ? hooks->createKey() : KrzDefaultKeyCreate();
}

// A null source gives a null copy, so the copy of a key without an implementation has none either.
KrzAnimCurveKeyBase* CopyImplementation(const KrzAnimCurveKeyBase* key) noexcept
{
    if (!key) return nullptr;
    const KrzAnimCurveKeyHooks* hooks = KrzGetAnimCurveKeyHooks();
    return hooks && hooks->copyKey ? hooks->copyKey(key) : KrzDefaultKeyCopy(key);
}

// The destroy hook is looked up at release time, not remembered from creation. Hooks must
// therefore not be exchanged while keys made under the earlier ones are still alive.
void ReleaseImplementation(KrzAnimCurveKeyBase* key) noexcept
{
    if (!key) return;
    const KrzAnimCurveKeyHooks* hooks = KrzGetAnimCurveKeyHooks();
    if (hooks && hooks->destroyKey)
        hooks->destroyKey(key);
    else
        KrzDefaultKeyDestroy(key);
}

} // namespace

void KrzAnimCurve::SetKeyCreateHook(KrzAnimCurveKeyBase* (*createKey)()) noexcept
{
    // Null is ignored here and in the two setters below, so they can replace a hook but not take
    // one away.
    if (createKey) KrzSetAnimCurveKeyCreateHook(createKey);
}

void KrzAnimCurve::SetKeyCopyHook(KrzAnimCurveKeyBase* (*copyKey)(const KrzAnimCurveKeyBase*)) noexcept
{
    if (copyKey) KrzSetAnimCurveKeyCopyHook(copyKey);
}

void KrzAnimCurve::SetKeyDestroyHook(void (*destroyKey)(KrzAnimCurveKeyBase*)) noexcept
{
    if (destroyKey) KrzSetAnimCurveKeyDestroyHook(destroyKey);
}

// --- KrzAnimCurveKey -------------------------------------------------------------------------------

KrzAnimCurveKey::KrzAnimCurveKey() noexcept : mImplementation(NewImplementation()) {}

KrzAnimCurveKey::KrzAnimCurveKey(KrzTimeValue time) noexcept : mImplementation(NewImplementation())
{
    // Goes through SetTime so that the time reaches both mTime and the record inside the new
    // implementation.
    SetTime(time);
}

KrzAnimCurveKey::KrzAnimCurveKey(KrzTimeValue time, float value) noexcept : mImplementation(NewImplementation())
{
    Set(time, value);
}

// The copy gets its own implementation, since each key releases its own on destruction. If the
// copy cannot be made, the new key still has the time, and its accessors return their fallback
// values.
KrzAnimCurveKey::KrzAnimCurveKey(const KrzAnimCurveKey& other) noexcept
    : mTime(other.mTime), mImplementation(CopyImplementation(other.mImplementation))
{
}

KrzAnimCurveKey& KrzAnimCurveKey::operator=(const KrzAnimCurveKey& other) noexcept
{
    if (&other == this) return *this;
    // The copy is made before the old implementation is released, so a failed copy leaves this key
    // whole. A source that has no implementation is not a failure: this key then ends up without
    // one too.
    KrzAnimCurveKeyBase* copy = CopyImplementation(other.mImplementation);
    if (other.mImplementation && !copy) return *this;
    ReleaseImplementation(mImplementation);
    mImplementation = copy;
    mTime = other.mTime;
    return *this;
}

KrzAnimCurveKey::~KrzAnimCurveKey()
{
    ReleaseImplementation(mImplementation);
}

// Gives direct access to the record inside the implementation, which still owns it. The pointer is
// null without an implementation and must not be kept past an assignment to this key or its
// destruction.
TzCurveKey* KrzAnimCurveKey::GetKeyRecord() const noexcept
{
    return mImplementation ? mImplementation->GetDataBlock() : nullptr;
}

void KrzAnimCurveKey::SetTime(KrzTimeValue time) noexcept
{
    // The time is held twice, in mTime and in the record, and both must be written together or the
    // key would disagree with what a curve takes from its record.
    mTime = time;
    if (TzCurveKey* record = GetKeyRecord()) record->time = time;
}

void KrzAnimCurveKey::Set(KrzTimeValue time, float value) noexcept
{
    // mTime is set even without an implementation, while the value has nowhere to go and is
    // dropped.
    mTime = time;
    if (mImplementation) mImplementation->Set(time, value);
}

void KrzAnimCurveKey::SetTCB(KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept
{
    mTime = time;
    if (mImplementation) mImplementation->SetTCB(time, value, tension, continuity, bias);
}

// From here to SetBreak, a key without an implementation reads as 0 or false and ignores writes,
// so callers need no test of their own.
float KrzAnimCurveKey::GetValue() const noexcept { return mImplementation ? mImplementation->GetValue() : 0.0f; }
void KrzAnimCurveKey::SetValue(float value) noexcept
{
    if (mImplementation) mImplementation->SetValue(value);
}
std::uint32_t KrzAnimCurveKey::GetInterpolation() const noexcept
{
    return mImplementation ? mImplementation->GetInterpolation() : 0;
}
void KrzAnimCurveKey::SetInterpolation(std::uint32_t interpolation) noexcept
{
    if (mImplementation) mImplementation->SetInterpolation(interpolation);
}
std::uint32_t KrzAnimCurveKey::GetTangentMode(bool withOverrides) const noexcept
{
    return mImplementation ? mImplementation->GetTangentMode(withOverrides) : 0;
}
void KrzAnimCurveKey::SetTangentMode(std::uint32_t mode) noexcept
{
    if (mImplementation) mImplementation->SetTangentMode(mode);
}
std::uint32_t KrzAnimCurveKey::GetConstantMode() const noexcept
{
    return mImplementation ? mImplementation->GetConstantMode() : 0;
}
void KrzAnimCurveKey::SetConstantMode(std::uint32_t mode) noexcept
{
    if (mImplementation) mImplementation->SetConstantMode(mode);
}
float KrzAnimCurveKey::GetDataFloat(std::int32_t index) const noexcept
{
    return mImplementation ? mImplementation->GetDataFloat(index) : 0.0f;
}
void KrzAnimCurveKey::SetDataFloat(std::int32_t index, float value) noexcept
{
    if (mImplementation) mImplementation->SetDataFloat(index, value);
}
bool KrzAnimCurveKey::GetBreak() const noexcept { return mImplementation && mImplementation->GetBreak(); }
void KrzAnimCurveKey::SetBreak(bool on) noexcept
{
    if (mImplementation) mImplementation->SetBreak(on);
}

// --- KrzAnimCurveBase ------------------------------------------------------------------------------

KrzAnimCurveBase* KrzAnimCurveBase::Create(KrzManager* manager, const char* name) noexcept
{
    return static_cast<KrzAnimCurveBase*>(KrzObject::CreateOfClass(manager, ClassId, name));
}

KrzObject& KrzAnimCurveBase::Copy(const KrzObject& other) noexcept
{
    // Copying from itself or from another class does nothing. The static_cast below relies on this
    // test.
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzObject::Copy(other);
    const auto& source = static_cast<const KrzAnimCurveBase&>(other);
    // The fields are copied without calling ExtrapolationSync. A derived curve's core sees them at
    // the next sync, for example when GetTzCurve is called.
    mPreMode = source.mPreMode;
    mPreCount = source.mPreCount;
    mPostMode = source.mPostMode;
    mPostCount = source.mPostCount;
    return *this;
}

// Gives both ends the same starting state, mode 1 with count 0. If the base step fails, the fields
// are not set and the failure is passed on.
bool KrzAnimCurveBase::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mPreMode = 1;
    mPreCount = 0;
    mPostMode = 1;
    mPostCount = 0;
    return true;
}

KrzTimeValue KrzAnimCurveBase::KeyGetTime(int) const noexcept
{
    // An infinite time stands for no such key. KrzAnimCurveTzCurve gives the same answer for an
    // index out of range.
    return KrzTimeValue(KrzTimeValue::InfiniteTicks);
}

bool KrzAnimCurveBase::GetTimeInterval(KrzTimeRange& range) const noexcept
{
    // The range is zeroed although the result is false, so a caller that ignores the result still
    // reads defined values.
    range.start = KrzTimeValue(0);
    range.stop = KrzTimeValue(0);
    return false;
}

// Like the three setters after it, this stores one field and then syncs. In KrzAnimCurveTzCurve
// the sync writes all four fields to the core, not just the one that changed, which matters for
// the order of steps in Retrieve.
void KrzAnimCurveBase::SetPreExtrapolation(std::int32_t mode) noexcept
{
    mPreMode = mode;
    ExtrapolationSync();
}

void KrzAnimCurveBase::SetPreExtrapolationCount(std::int32_t count) noexcept
{
    mPreCount = count;
    ExtrapolationSync();
}

void KrzAnimCurveBase::SetPostExtrapolation(std::int32_t mode) noexcept
{
    mPostMode = mode;
    ExtrapolationSync();
}

void KrzAnimCurveBase::SetPostExtrapolationCount(std::int32_t count) noexcept
{
    mPostCount = count;
    ExtrapolationSync();
}

// --- KrzAnimCurve ----------------------------------------------------------------------------------

KrzAnimCurve* KrzAnimCurve::Create(KrzManager* manager, const char* name) noexcept
{
    return static_cast<KrzAnimCurve*>(KrzObject::CreateOfClass(manager, ClassId, name));
}

KrzAnimCurve* KrzAnimCurve::Create(KrzObject* container, const char* name) noexcept
{
    return static_cast<KrzAnimCurve*>(KrzObject::CreateInContainer(container, ClassId, name));
}

// --- KrzAnimCurveTzCurve: the object ---------------------------------------------------------------

KrzObject& KrzAnimCurveTzCurve::Copy(const KrzObject& other) noexcept
{
    // A source of another class is ignored without notice. CopyFrom does the rest, including the
    // copy of the base object, so that is not repeated here.
    if (&other == this || !IsSameClass(&other)) return *this;
    CopyFrom(static_cast<const KrzAnimCurve&>(other), true);
    return *this;
}

bool KrzAnimCurveTzCurve::InitProperties(KrzObject* source) noexcept
{
    if (!KrzAnimCurveBase::InitProperties(source)) return false;
    // The core is created here and not on construction, so the object has none before this step or
    // if creation fails. That is why the other methods test mCore.
    mCore = TzCurve::Create();
    return mCore != nullptr;
}

void KrzAnimCurveTzCurve::Destruct(bool recursive) noexcept
{
    TzCurve::Destroy(mCore);
    // Cleared before the base class runs, so a call that still arrives during destruction takes
    // the path without a core.
    mCore = nullptr;
    KrzAnimCurve::Destruct(recursive);
}

// The common gate for access to one existing key: it returns the core only for an index from 0 to
// count - 1. With three keys, 0 to 2 pass, while -1 and 3 give null and the caller uses its
// fallback or does nothing.
TzCurve* KrzAnimCurveTzCurve::KeyCore(int index) const noexcept
{
    return mCore && index >= 0 && index < mCore->KeyGetCount() ? mCore : nullptr;
}

// A time written at index (as a key there or appended) keeps the times strictly rising.
bool KrzAnimCurveTzCurve::TimeFits(int index, KrzTimeValue time) const noexcept
{
    // Without a core the count is 0, so index 0 passes. Callers must test for the core themselves.
    const int count = mCore ? mCore->KeyGetCount() : 0;
    if (index < 0 || index > count) return false;
    // For an append, where index equals count, this is the only neighbour to compare with. With
    // times 10, 20 and 30, index 3 needs a time after 30.
    if (index > 0 && !(mCore->KeyGetTime(index - 1) < time)) return false;
    // The key at the index itself is not compared, since it is about to be replaced. With times
    // 10, 20 and 30, index 1 accepts anything strictly between 10 and 30.
    if (index + 1 < count && !(time < mCore->KeyGetTime(index + 1))) return false;
    return true;
}

// Takes ownership of the given core and destroys the previous one. The extrapolation fields of
// this object are not read from the new core, so the next ExtrapolationSync overwrites the core's
// settings with them.
void KrzAnimCurveTzCurve::SetTzCurve(TzCurve* core) noexcept
{
    // Without this test, setting the current core again would destroy it and keep a dangling
    // pointer.
    if (core == mCore) return;
    TzCurve::Destroy(mCore);
    mCore = core;
}

const float* KrzAnimCurveTzCurve::GetColor() const noexcept
{
    return mCore ? mCore->GetColor() : nullptr;
}

void KrzAnimCurveTzCurve::SetColor(const float* rgb) noexcept
{
    if (mCore && rgb) mCore->SetColor(rgb);
}

// Hands out the core after bringing its extrapolation up to date. The object keeps ownership, and
// the pointer ends with SetTzCurve or Destruct. Each call also records changes on the core,
// because the sync does so even when no field differs.
TzCurve* KrzAnimCurveTzCurve::GetTzCurve() const noexcept
{
    if (!mCore) return nullptr;
    const_cast<KrzAnimCurveTzCurve*>(this)->ExtrapolationSync();
    return mCore;
}

// Copies in one direction, from this object's fields to the core. A setting made directly on the
// core is therefore lost at the next sync unless it is read back into the fields, as Retrieve
// does.
void KrzAnimCurveTzCurve::ExtrapolationSync() noexcept
{
    if (!mCore) return;
    mCore->SetPreExtrapolation(mPreMode);
    mCore->RecordChange(kAttributesChanged, -1);
    mCore->SetPreExtrapolationCount(mPreCount);
    mCore->RecordChange(kAttributesChanged, -1);
    mCore->SetPostExtrapolation(mPostMode);
    mCore->RecordChange(kAttributesChanged, -1);
    mCore->SetPostExtrapolationCount(mPostCount);
    mCore->RecordChange(kAttributesChanged, -1);
}

// --- Keys ------------------------------------------------------------------------------------------

void KrzAnimCurveTzCurve::KeyClear() noexcept
{
    if (mCore) mCore->KeyClear();
}

int KrzAnimCurveTzCurve::KeyGetCount() const noexcept
{
    return mCore ? mCore->KeyGetCount() : 0;
}

// Unwraps the key and leaves the insertion to the overload below. A result of -1 means that there
// is no core or that the key has no record to copy from.
int KrzAnimCurveTzCurve::KeyAdd(KrzTimeValue time, KrzAnimCurveKey& key, int* lastIndex) noexcept
{
    if (!mCore) return -1;
    KrzAnimCurveKeyBase* implementation = key.GetImplementation();
    if (!implementation || !implementation->GetDataBlock()) return -1;
    return KeyAdd(time, *implementation, lastIndex);
}

int KrzAnimCurveTzCurve::KeyAdd(KrzTimeValue time, KrzAnimCurveKeyBase& keyImplementation, int* lastIndex) noexcept
{
    if (!mCore) return -1;
    const TzCurveKey* record = keyImplementation.GetDataBlock();
    if (!record) return -1;
    return mCore->KeyAdd(time, *record, lastIndex);
}

bool KrzAnimCurveTzCurve::KeySet(int index, KrzAnimCurveKey& key) noexcept
{
    if (!mCore) return false;
    return KeySet(index, key.GetImplementation());
}

bool KrzAnimCurveTzCurve::KeySet(int index, KrzAnimCurveKeyBase* keyImplementation) noexcept
{
    if (!mCore || !keyImplementation) return false;
    const TzCurveKey* record = keyImplementation->GetDataBlock();
    // An index equal to the key count is let through to the core, unlike in the methods that use
    // KeyCore. The result is then the core's own answer.
    if (!record || index < 0 || index > mCore->KeyGetCount()) return false;
    return mCore->KeySet(index, *record);
}

bool KrzAnimCurveTzCurve::KeyRemove(int startIndex, int endIndex) noexcept
{
    return mCore && mCore->KeyRemove(startIndex, endIndex);
}

bool KrzAnimCurveTzCurve::KeyRemove(int index) noexcept
{
    return mCore && mCore->KeyRemove(index);
}

KrzTimeValue KrzAnimCurveTzCurve::KeyGetTime(int index) const noexcept
{
    const TzCurve* core = KeyCore(index);
    return core ? core->KeyGetTime(index) : KrzTimeValue(KrzTimeValue::InfiniteTicks);
}

// KeyCore rules out an index equal to the count, which TimeFits alone would accept as an append.
// With times 10, 20 and 30, moving key 1 to 25 works, while moving it to 30 is ignored because the
// order must stay strict.
void KrzAnimCurveTzCurve::KeySetTime(int index, KrzTimeValue time) noexcept
{
    // In place and without reordering: a time that would break the order is refused.
    if (!KeyCore(index) || !TimeFits(index, time)) return;
    mCore->KeyWriteTime(index, time);
}

float KrzAnimCurveTzCurve::Evaluate(KrzTimeValue time, int* lastIndex) const noexcept
{
    return mCore ? mCore->Evaluate(time, lastIndex) : 0.0f;
}

float KrzAnimCurveTzCurve::EvaluateIndex(double index) const noexcept
{
    return mCore ? mCore->EvaluateIndex(index) : 0.0f;
}

bool KrzAnimCurveTzCurve::GetTimeInterval(KrzTimeRange& range) const noexcept
{
    // Fewer than two keys span no interval. Unlike the base version, this one leaves the range
    // untouched when it returns false.
    if (!mCore || mCore->KeyGetCount() < 2) return false;
    // The times rise with the index, so the first and last keys are the ends of the interval.
    range.start = mCore->KeyGetTime(0);
    range.stop = mCore->KeyGetTime(mCore->KeyGetCount() - 1);
    return true;
}

bool KrzAnimCurveTzCurve::Store(KrzFieldFile* file, bool legacyKeyFormat) noexcept
{
    if (!mCore) return false;
    // The file is written from the core, so the fields must reach it first.
    ExtrapolationSync();
    return mCore->Store(file, false, false, legacyKeyFormat ? TzCurve::KeyVersionArrays : TzCurve::KeyVersionCurrent);
}

bool KrzAnimCurveTzCurve::Retrieve(KrzFieldFile* file) noexcept
{
    if (!mCore) return false;
    const bool result = mCore->RetrieveIfPresent(file, false, false);
    // All four values are taken from the core before any setter runs, because each setter pushes
    // all four fields back. If the core holds a count of 5 and this object 0, calling
    // SetPreExtrapolation first would write 0 over the 5 before it was read.
    const std::int32_t preMode = mCore->GetPreExtrapolation(), preCount = mCore->GetPreExtrapolationCount();
    const std::int32_t postMode = mCore->GetPostExtrapolation(), postCount = mCore->GetPostExtrapolationCount();
    SetPreExtrapolation(preMode);
    SetPreExtrapolationCount(preCount);
    SetPostExtrapolation(postMode);
    SetPostExtrapolationCount(postCount);
    return result;
}

void KrzAnimCurveTzCurve::ResizeKeyBuffer(int keyCount) noexcept
{
    if (mCore) mCore->ReserveKeys(keyCount, false);
}

// Opens a group of key edits that KeyModifyEnd must close. KrzScaleFilter::Apply puts its loop
// over the keys between the two calls.
void KrzAnimCurveTzCurve::KeyModifyBegin() noexcept
{
    if (mCore) mCore->KeyModifyBegin();
}

void KrzAnimCurveTzCurve::KeyModifyEnd() noexcept
{
    if (mCore) mCore->KeyModifyEnd();
}

int KrzAnimCurveTzCurve::KeyAdd(KrzTimeValue time, int* lastIndex) noexcept
{
    if (!mCore) return -1;
    // Builds a temporary key with value 0 and default flags and passes its record on. The fields
    // are all filled in here, so the result does not depend on what the temporary held.
    KrzAnimCurveDefaultKey key;
    TzCurveKey& record = key.GetKeyRecord();
    record.time = time;
    record.value = 0.0f;
    record.flags = TzKeyFlags::DefaultFlags;
    record.data[0] = record.data[1] = 0;
    record.data[2] = TzKeyData::DefaultWeightWord;
    record.data[3] = 0;
    return KeyAdd(time, key, lastIndex);
}

void KrzAnimCurveTzCurve::KeySet(int index, KrzTimeValue time, float value, std::uint32_t interpolation,
                                 std::uint32_t tangentMode, float rightSlope, float nextLeftSlope,
                                 std::uint32_t weightedMode, float rightWeight, float nextLeftWeight,
                                 float rightVelocity, float nextLeftVelocity) noexcept
{
    // A time that breaks the rising order is dropped without notice, since the method returns
    // nothing. An index equal to the key count passes when the time lies after the last key.
    if (!mCore || !TimeFits(index, time)) return;
    mCore->KeySet(index, time, value, interpolation, tangentMode, rightSlope, nextLeftSlope, weightedMode, rightWeight,
                  nextLeftWeight, rightVelocity, nextLeftVelocity);
}

int KrzAnimCurveTzCurve::KeyInsert(KrzTimeValue time, int* lastIndex) noexcept
{
    return mCore ? mCore->KeyInsert(time, lastIndex) : -1;
}

double KrzAnimCurveTzCurve::KeyFind(KrzTimeValue time, int* lastIndex) const noexcept
{
    // Without a core the result is -1.0, which no key position can equal.
    return mCore ? mCore->KeyFind(time, lastIndex) : -1.0;
}

// True means that there was a core to scale, not that any key changed. KeyScaleValueAndTangent
// reports in the same way.
bool KrzAnimCurveTzCurve::KeyScaleValue(float factor) noexcept
{
    if (!mCore) return false;
    mCore->KeyScaleValue(false, factor);
    return true;
}

bool KrzAnimCurveTzCurve::KeyScaleValueAndTangent(float factor) noexcept
{
    if (!mCore) return false;
    mCore->KeyScaleValueAndTangent(false, factor);
    return true;
}

void KrzAnimCurveTzCurve::KeySetTCB(int index, KrzTimeValue time, float value, float tension, float continuity,
                                    float bias) noexcept
{
    // The same rule as in the long form of KeySet applies: the time must fit between the
    // neighbours, or nothing is written.
    if (!mCore || !TimeFits(index, time)) return;
    mCore->KeySetTCB(index, time, value, tension, continuity, bias);
}

// A bad index reads as cubic and not as 0, so the caller still gets a valid interpolation. The
// mask removes the other settings that share the flags word.
std::uint32_t KrzAnimCurveTzCurve::KeyGetInterpolation(int index) const noexcept
{
    const TzCurve* core = KeyCore(index);
    return core ? core->KeyGetFlags(index) & TzKeyFlags::InterpolationMask : TzKeyFlags::Cubic;
}

void KrzAnimCurveTzCurve::KeySetInterpolation(int index, std::uint32_t interpolation) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetInterpolation(index, interpolation);
}

std::uint32_t KrzAnimCurveTzCurve::KeyGetConstantMode(int index) const noexcept
{
    const TzCurve* core = KeyCore(index);
    // Tests the flags against ConstantNext, so other constant-related bits, if set, do not show up
    // in the result.
    return core ? core->KeyGetFlags(index) & TzKeyFlags::ConstantNext : 0;
}

std::uint32_t KrzAnimCurveTzCurve::KeyGetTangentMode(int index, bool includeOverrides) const noexcept
{
    const TzCurve* core = KeyCore(index);
    if (!core) return TzKeyFlags::TangeantAuto;
    // The override bits share the flags word with the tangent mode and are included only on
    // request. A caller that compares the result with a plain mode should leave them out.
    return core->KeyGetFlags(index) & (includeOverrides ? TzKeyFlags::TangentModeWithOverridesMask : TzKeyFlags::TangentModeMask);
}

void KrzAnimCurveTzCurve::KeySetConstantMode(int index, std::uint32_t mode) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetConstantMode(index, mode);
}

void KrzAnimCurveTzCurve::KeySetTangentMode(int index, std::uint32_t mode) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetTangentMode(index, mode, false);
}

// Returns a separate key, so changing it does not affect the curve until it is written back with
// KeySet. An index out of range gives a key at time 0, which cannot be told from a real one by its
// time alone.
KrzAnimCurveKey KrzAnimCurveTzCurve::KeyGet(int index) const noexcept
{
    KrzAnimCurveKey result(KrzTimeValue(0));
    const TzCurve* core = KeyCore(index);
    if (!core) return result;
    const TzCurveKey stored = core->KeyGet(index);
    // SetTime is needed for mTime, which the copy of the record on the next line does not reach.
    result.SetTime(stored.time);
    if (TzCurveKey* record = result.GetKeyRecord()) *record = stored;
    return result;
}

float KrzAnimCurveTzCurve::KeyGetValue(int index) const noexcept
{
    const TzCurve* core = KeyCore(index);
    return core ? core->KeyGetValue(index) : 0.0f;
}

void KrzAnimCurveTzCurve::KeySetValue(int index, float value) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeyWriteValue(index, value);
}

// Reads the present value and writes back the sum, so a value of 2 with a delta of 3 becomes 5. No
// key is touched if the index is out of range.
void KrzAnimCurveTzCurve::KeyIncValue(int index, float delta) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeyWriteValue(index, core->KeyGetValue(index) + delta);
}

// Changes the value and leaves the slopes alone here. This is why KrzScaleFilter::Apply turns the
// slopes itself for a negative factor.
void KrzAnimCurveTzCurve::KeyMultValue(int index, float factor) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeyWriteValue(index, core->KeyGetValue(index) * factor);
}

void KrzAnimCurveTzCurve::KeyMultDerivative(int index, float factor) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeyMultDerivative(index, factor);
}

void KrzAnimCurveTzCurve::KeySetBreak(int index, bool on) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetBreak(index, on);
}

bool KrzAnimCurveTzCurve::KeyGetBreak(int index) const noexcept
{
    const TzCurve* core = KeyCore(index);
    // The result is true if any bit covered by GenericBreak is set.
    return core && (core->KeyGetFlags(index) & TzKeyFlags::GenericBreak) != 0;
}

// --- Derivatives, weights, velocities --------------------------------------------------------------

#define KRZ_KEY_GETTER(Name, Type, Fallback)                        \
    Type KrzAnimCurveTzCurve::Name(int index) const noexcept             \
    {                                                                    \
        const TzCurve* core = KeyCore(index);                            \
        return core ? core->Name(index) : Fallback;          \
    }

// Each line defines a getter that calls the core method of the same name and returns the last
// argument for a bad index. A name added here must exist on TzCurve with a single index parameter.
KRZ_KEY_GETTER(KeyGetLeftDerivative, float, 0.0f)
KRZ_KEY_GETTER(KeyGetRightDerivative, float, 0.0f)
KRZ_KEY_GETTER(KeyGetLeftDerivativeInfo, KrzAnimCurveTangentInfo, KrzAnimCurveTangentInfo())
KRZ_KEY_GETTER(KeyGetRightDerivativeInfo, KrzAnimCurveTangentInfo, KrzAnimCurveTangentInfo())
KRZ_KEY_GETTER(KeyIsLeftTangentWeighted, bool, false)
KRZ_KEY_GETTER(KeyIsRightTangentWeighted, bool, false)
KRZ_KEY_GETTER(KeyGetLeftTangentWeight, float, 0.0f)
KRZ_KEY_GETTER(KeyGetRightTangentWeight, float, 0.0f)
KRZ_KEY_GETTER(KeyGetLeftTangentVelocity, float, 0.0f)
KRZ_KEY_GETTER(KeyGetRightTangentVelocity, float, 0.0f)

#undef KRZ_KEY_GETTER

float KrzAnimCurveTzCurve::KeyGetLeftAuto(int index, bool applyClamp) const noexcept
{
    // Written out by hand because the extra applyClamp argument does not fit the getter macro. The
    // same holds for the right side.
    const TzCurve* core = KeyCore(index);
    return core ? core->KeyGetLeftAuto(index, applyClamp) : 0.0f;
}

float KrzAnimCurveTzCurve::KeyGetRightAuto(int index, bool applyClamp) const noexcept
{
    const TzCurve* core = KeyCore(index);
    return core ? core->KeyGetRightAuto(index, applyClamp) : 0.0f;
}

// The setters from here to KeySetRightTangentWeight ignore a bad index without notice, so a caller
// that needs to know must check against KeyGetCount first.
void KrzAnimCurveTzCurve::KeySetLeftDerivative(int index, float value) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetLeftDerivative(index, value);
}

void KrzAnimCurveTzCurve::KeySetRightDerivative(int index, float value) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetRightDerivative(index, value);
}

void KrzAnimCurveTzCurve::KeySetLeftDerivativeInfo(int index, const KrzAnimCurveTangentInfo& info, bool derivativeOnly) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetLeftDerivativeInfo(index, info, derivativeOnly);
}

void KrzAnimCurveTzCurve::KeySetRightDerivativeInfo(int index, const KrzAnimCurveTangentInfo& info, bool derivativeOnly) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetRightDerivativeInfo(index, info, derivativeOnly);
}

void KrzAnimCurveTzCurve::KeySetLeftTangentWeight(int index, float weight, bool adjustTangent) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetLeftTangentWeight(index, weight, adjustTangent);
}

void KrzAnimCurveTzCurve::KeySetRightTangentWeight(int index, float weight, bool adjustTangent) noexcept
{
    if (TzCurve* core = KeyCore(index)) core->KeySetRightTangentWeight(index, weight, adjustTangent);
}

// Works from a time and not an index, so a core is all it needs and KeyCore is not involved.
float KrzAnimCurveTzCurve::EvaluateLeftDerivative(KrzTimeValue time, int* lastIndex) const noexcept
{
    return mCore ? mCore->EvaluateLeftDerivative(time, lastIndex) : 0.0f;
}

float KrzAnimCurveTzCurve::EvaluateRightDerivative(KrzTimeValue time, int* lastIndex) const noexcept
{
    return mCore ? mCore->EvaluateRightDerivative(time, lastIndex) : 0.0f;
}

// --- Copies and the default value ------------------------------------------------------------------

void KrzAnimCurveTzCurve::CopyFrom(const KrzAnimCurve& source, bool withKeys) noexcept
{
    if (&source == this) return;
    // The base step copies the extrapolation fields, and GetTzCurve then syncs the source before
    // its core is read. The copied core thus starts from settings that match the source's fields.
    KrzAnimCurveBase::Copy(source);
    const TzCurve* from = source.GetTzCurve();
    // If either side has no core, the keys of this curve stay as they were.
    if (mCore && from) mCore->CopyFrom(from, withKeys);
}

// A valid destination property at this index takes precedence over the core's default value.
// SetValue chooses in the same order, so a value set for an index is read back from the same place
// as long as the connections do not change.
float KrzAnimCurveTzCurve::GetValue(int propertyIndex) const noexcept
{
    const KrzProperty property = GetRootProperty().GetDestinationProperty(propertyIndex);
    if (property.IsValid()) return property.GetFloat();
    return mCore ? mCore->GetDefaultValue() : 0.0f;
}

void KrzAnimCurveTzCurve::SetValue(float value, int propertyIndex) noexcept
{
    KrzProperty property = GetRootProperty().GetDestinationProperty(propertyIndex);
    if (property.IsValid())
        property.SetFloat(value);
    else if (mCore)
        mCore->SetDefaultValue(value);
}

} // namespace krzsdk
