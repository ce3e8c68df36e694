// Reading the per-key form of curves (key versions below 4007): every key of "Key" decoded by the
// rules of its version, damaged keys found, remembered and removed once all are in, attribute
// records shared with the neighbour or the default record, and the tangent conventions of files
// older than key version 4000 converted to the present ones.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveStoreInternal.h"
#include "scene/animation/core/TzKeyPools.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <cmath>
#include <initializer_list>

namespace krzsdk {

using namespace tzdetail;

namespace {

// Turning a non-cubic record into a cubic one drops its weight and velocity bits and puts the
// default weights back, while a record that is already cubic keeps words 2 and 3. The test must
// come before the mask below replaces the old interpolation bits it reads.
void SetInterpolation(TzKeyAttribute& record, std::uint32_t interpolation) noexcept
{
    if (interpolation == TzKeyFlags::Cubic && !IsCubic(record.flags)) {
        record.flags &= ~(TzKeyFlags::WeightedMask | TzKeyFlags::VelocityMask);
        record.data[2] = TzKeyData::DefaultWeightWord;
        record.data[3] = 0;
    }
    record.flags = (record.flags & ~TzKeyFlags::InterpolationMask) | interpolation;
}

// Replaces the seven bits 0x7f00: clamp and time-independence go with the old mode.
void SetTangentMode(TzKeyAttribute& record, std::uint32_t mode) noexcept
{
    record.flags = (record.flags & ~TzKeyFlags::TangentModeWithOverridesMask) | mode;
}

// The word receives the bit pattern of the value as a float, so the double is narrowed first. The
// index counts whole 32-bit words; the 16-bit columns for weights and velocities go through
// SetHalf instead.
void SetWord(TzKeyAttribute& record, int word, double value) noexcept
{
    record.data[word] = FloatWord(static_cast<float>(value));
}

// The mode is compared as a whole, so TangeantUserBreak (0xC00) does not pass for TangeantUser
// (0x400) although it contains that bit. Callers that want either kind test the bit themselves.
bool IsCubicMode(std::uint32_t flags, std::uint32_t mode) noexcept
{
    return IsCubic(flags) && Mode(flags) == mode;
}

// A weight read from the file: clamped as the key writers clamp, then in units of 1/9999. The
// small nudge lets a weight written as k / 9999 come back as k despite the rounding of the quotient.
std::int16_t WeightFromFile(double weight) noexcept
{
    // The first test is written negated so that a NaN, which fails every comparison, also becomes
    // the minimum. After clamping, the largest product is 0.99 * 9999, cut to 9899, which fits the
    // signed 16-bit half. A weight of 0.5 gives 4999.5 and is stored as 4999.
    const double low = TzKeyData::MinimumWeight, high = TzKeyData::MaximumWeight;
    if (!(weight >= low)) weight = low;
    if (weight > high) weight = high;
    return static_cast<std::int16_t>(std::trunc(weight * TzKeyData::Scale + 1e-9));
}

} // namespace

// Values of "Key", each read only when one is left; a read past the end marks the key damaged.
struct TzKeyValueReader {
    KrzFieldFile& file;
    bool binary;
    // Stays set until ReadKeyRun clears it for the next key. A key can thus be decoded to its end,
    // with zeros standing in for absent values, and be judged once afterwards.
    bool damaged = false;

    bool Left() const noexcept { return file.GetRemainingValueCount() > 0; }
    double Double() noexcept
    {
        if (!Left()) {
            damaged = true;
            return 0.0;
        }
        return file.NextDouble();
    }
    char Char() noexcept
    {
        if (!Left()) {
            damaged = true;
            return 0;
        }
        return file.NextChar();
    }
    // Binary files tell the type of the next value; text files do not.
    bool NextIsChar() const noexcept { return !binary || file.PeekValueType() == 'C'; }
};

// Appends up to count keys, decoding each into a record of its own before trying to share it. The
// left side of a key's tangent is stored in the NextLeft columns of the key before it, so decoding
// one key may also change the previous one. False comes back only when the first reservation
// fails; a later shortage of memory sets the status, ends the loop and keeps the keys read so far.
bool TzCurve::ReadKeyRun(KrzFieldFile& file, std::int32_t keyVersion, std::int32_t count) noexcept
{
    const bool binary = file.UsesBinaryEncoding();
    // The first value of the run is the time of its first key, so in binary files its type marks
    // where a key begins. Each key skips ahead to the next value of that type, which steps over
    // what a damaged key left unread.
    const char firstType = binary ? file.PeekValueType() : 0;
    // A key takes three values at least: no more keys are reserved than that holds (a damaged
    // key may take fewer; those are made room for as they come).
    const std::int64_t room = file.GetRemainingValueCount() / 3;
    // Bounds the reservation by the data rather than by the count in the file: a count of
    // 1,000,000 with 30 values left reserves room for 10 keys.
    const std::int32_t reserve = count < room ? count : static_cast<std::int32_t>(room);
    if (count <= 0) return true;
    if (!IsStorageLocked() && !ReserveImpl(reserve, false)) {
        if (KrzStatus* status = file.GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // Indices are added in reading order, so the list is ascending, as RemoveKeysAtIndices needs
    // it. The damaged keys themselves stay in the curve until the loop ends, which keeps these
    // indices valid.
    KrzArray<std::int32_t> damagedKeys;
    TzKeyValueReader in{file, binary};
    char previousLetter = 0;
    // Index of the latest undamaged key of this run, or -1. Times are compared with this key and
    // not with the direct neighbour, so a damaged key with a wild time does not condemn the good
    // ones after it.
    std::int32_t lastGood = -1;
    for (std::int32_t k = 0; k < count; ++k) {
        if (!in.Left()) {
            // The keys the count promised are not there.
            ReportStoredForm(file, kCorruptedKeysText);
            break;
        }
        // Past the first reservation, room is asked for one key at a time. Locked storage cannot
        // grow, so there the reading ends once the held slots are full.
        if (mCount >= HeldKeys() && (IsStorageLocked() || !ReserveImpl(static_cast<std::int64_t>(mCount) + 1, false))) {
            if (KrzStatus* status = file.GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
            break;
        }
        TzKeyAttribute* own = TzKeyAttributeAllocate();
        if (!own) {
            if (KrzStatus* status = file.GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
            break;
        }
        *own = TzKeyAttribute();
        // The assignment above zeroes the whole record, so the default weights and the count of
        // one owner have to be set after it.
        own->data[2] = TzKeyData::DefaultWeightWord;
        own->refCount = 1;
        // The slot is filled with placeholders and counted before any value is decoded, because
        // the steps below already address the key by its index, as KeyGetLeftAuto does for the 'p'
        // tangent.
        const std::int32_t i = mCount;
        TzStoredKey* slot = Slot(i);
        slot->attribute = own;
        slot->value = 0.0f;
        slot->time = KrzTimeValue(KrzTimeValue::InfiniteTicks);
        ++mCount;
        TzKeyAttribute& key = *own;
        in.damaged = false;
        // The previous key of this reading, made private before it changes.
        auto previous = [&]() -> TzKeyAttribute* { return i > 0 ? PrivateAttr(i - 1) : nullptr; };
        // Taken once, before the steps below rewrite the previous record. For the first key it is
        // 0, which is no interpolation at all, so tests for a cubic or linear predecessor fail
        // without a separate check.
        const std::uint32_t previousFlags = i > 0 ? KeyGetFlags(i - 1) : 0;
        const bool hasPrevious = i > 0;

        // 1. Time.
        if (binary) {
            while (in.Left() && file.PeekValueType() != firstType) file.NextTime();
            if (!in.Left()) {
                in.damaged = true;
            } else {
                slot->time = file.NextTime();
            }
        } else if (in.Left()) {
            slot->time = file.NextTime();
        } else {
            in.damaged = true;
        }
        if (slot->time.Get() == INT64_MIN) in.damaged = true;
        // 2. Value.
        if (binary && file.PeekValueType() != 'D' && file.PeekValueType() != 'F') {
            // The value of the wrong type is not consumed here; it stays for the letter step or
            // for the next key's search for a time.
            in.damaged = true;
        } else {
            slot->value = static_cast<float>(in.Double());
        }
        // 3. Interpolation letter.
        char letter = 0;
        if (binary && file.PeekValueType() != 'C')
            in.damaged = true;
        else
            letter = in.Char();

        // One letter says which weights follow: 'a' both, 'r' the right one, 'l' the next-left
        // one, anything else none. The right weight comes first in the file. "a 0.5 0.25" sets
        // both flags and stores 4999 and 2499; a side that is not named keeps its weight and loses
        // its flag.
        auto weightGroup = [&]() {
            const char w = in.Char();
            const bool right = w == 'a' || w == 'r';
            const bool nextLeft = w == 'a' || w == 'l';
            key.flags = (key.flags & ~TzKeyFlags::WeightedMask) | (right ? TzKeyFlags::WeightedRight : 0u) |
                        (nextLeft ? TzKeyFlags::WeightedNextLeft : 0u);
            if (right) SetHalf(key.data, TzKeyData::RightWeight, WeightFromFile(in.Double()));
            if (nextLeft) SetHalf(key.data, TzKeyData::NextLeftWeight, WeightFromFile(in.Double()));
        };
        // Clears the bits 0x7000, then sets those the letter stands for: 'c' gives 0x1000, 'n'
        // none and, from version 4006 on, 'b' 0x3000 and 'i' 0x2000. With an older version 'b' and
        // 'i' count as damage, like any other unknown letter.
        auto clampLetter = [&]() {
            const char c = in.Char();
            std::uint32_t bits = 0;
            bool known = c == 'c' || c == 'n';
            if (c == 'c') bits = TzKeyFlags::GenericClamp;
            if (keyVersion >= 4006) {
                if (c == 'b') bits = TzKeyFlags::GenericClamp | TzKeyFlags::GenericTimeIndependent;
                if (c == 'i') bits = TzKeyFlags::GenericTimeIndependent;
                known = known || c == 'b' || c == 'i';
            }
            if (!known) in.damaged = true;
            key.flags = (key.flags & ~TzKeyFlags::GenericClampProgressive & ~TzKeyFlags::GenericClamp) | bits;
        };
        // Bit 0x100 means ConstantNext on a constant key, hence the cubic test in front of it. As
        // a single bit it matches both the joined and the broken auto mode.
        auto leftAutoAfterCubicAuto = [&]() {
            if (hasPrevious && IsCubic(previousFlags) && (previousFlags & TzKeyFlags::TangeantAuto)) {
                if (TzKeyAttribute* p = previous()) SetWord(*p, TzKeyData::NextLeftAuto, 100.0);
            }
        };
        // The weight on the left of the current key is kept by the previous key. Clearing the flag
        // and restoring 3333 leaves that side unweighted.
        auto clearPreviousNextLeftWeight = [&]() {
            // Word 2 of a TCB key holds its bias, not weights.
            if (!hasPrevious || (IsCubic(previousFlags) && Mode(previousFlags) == TzKeyFlags::TangeantTCB)) return;
            if (TzKeyAttribute* p = previous()) {
                p->flags &= ~TzKeyFlags::WeightedNextLeft;
                SetHalf(p->data, TzKeyData::NextLeftWeight, TzKeyData::DefaultWeight);
            }
        };
        // Old cubic keys give the previous key its next-left slope unless it is TCB.
        auto previousNextLeftSlope = [&](double slope) {
            if (!hasPrevious || (IsCubic(previousFlags) && Mode(previousFlags) == TzKeyFlags::TangeantTCB)) return;
            if (TzKeyAttribute* p = previous()) SetWord(*p, TzKeyData::NextLeftSlope, slope);
        };

        // 4. By letter.
        switch (letter) {
        case 0:
            in.damaged = true;
            break;
        case 'C':
        case 'A':
        case 'Z':
            SetInterpolation(key, TzKeyFlags::Constant);
            // From 4004 on a mode letter may follow. In a binary file it can be absent: if the
            // next value is not a character, nothing is consumed and the mode stays 0, which
            // clears ConstantNext.
            if (keyVersion >= 4004) {
                char mode = 0;
                if (in.NextIsChar()) mode = in.Char();
                TzSetBits(&key.flags, TzKeyFlags::ConstantNext, mode == 'n');
            } else {
                key.flags &= ~TzKeyFlags::ConstantNext;
                leftAutoAfterCubicAuto();
            }
            break;
        case 'L':
            SetInterpolation(key, TzKeyFlags::Linear);
            if (keyVersion < 4004) leftAutoAfterCubicAuto();
            break;
        case 'U': {
            SetInterpolation(key, TzKeyFlags::Cubic);
            // Auto is also the kind taken when a binary file has no tangent letter here.
            char tangent = 'a';
            if (in.NextIsChar()) tangent = in.Char();
            switch (tangent) {
            case 'a':
            case 'A':
                SetTangentMode(key, TzKeyFlags::TangeantAuto);
                SetWord(key, TzKeyData::NextLeftAuto, 0.0);
                // Below version 4004 an auto key directly after a linear one starts with -100 in
                // its right auto word, the counterpart of the 100 that leftAutoAfterCubicAuto
                // writes when a constant or linear key follows an auto one.
                SetWord(key, TzKeyData::RightAuto,
                        keyVersion < 4004 && hasPrevious && Interp(previousFlags) == TzKeyFlags::Linear ? -100.0 : 0.0);
                if (keyVersion >= 4002) clearPreviousNextLeftWeight();
                if (keyVersion < 4004 && hasPrevious && IsCubic(previousFlags) && (Mode(previousFlags) & TzKeyFlags::TangeantUser)) {
                    if (TzKeyAttribute* p = previous()) SetWord(*p, TzKeyData::NextLeftSlope, 0.0);
                }
                // Version 4000 alone stores a number after this letter, and it replaces the 0 set
                // above. Reading it for another version would take a value that belongs to the
                // next item and shift all that follows.
                if (keyVersion == 4000) SetWord(key, TzKeyData::NextLeftAuto, in.Double());
                if (keyVersion >= 4005) clampLetter();
                break;
            case 's':
            case 'S':
            case 'b':
            case 'B': {
                const bool broken = tangent == 'b' || tangent == 'B';
                SetTangentMode(key, broken ? TzKeyFlags::TangeantUserBreak : TzKeyFlags::TangeantUser);
                SetWord(key, TzKeyData::RightSlope, in.Double());
                SetWord(key, TzKeyData::NextLeftSlope, in.Double());
                // Slope and auto value share word 1, so this replaces the next-left word of the
                // previous auto key with the bits of the right slope just read.
                if (keyVersion < 4000 && hasPrevious && IsCubicMode(previousFlags, TzKeyFlags::TangeantAuto)) {
                    if (TzKeyAttribute* p = previous()) p->data[TzKeyData::NextLeftSlope] = key.data[TzKeyData::RightSlope];
                }
                if (keyVersion >= 4002) weightGroup();
                break;
            }
            case 'd':
            case 'D':
                SetTangentMode(key, TzKeyFlags::TangeantAuto);
                SetWord(key, TzKeyData::NextLeftAuto, in.Double());
                SetWord(key, TzKeyData::RightAuto, 0.0);
                if (keyVersion >= 4002) {
                    clearPreviousNextLeftWeight();
                    weightGroup();
                }
                if (keyVersion >= 4005) clampLetter();
                break;
            case 'p':
            case 'P':
                SetTangentMode(key, TzKeyFlags::TangeantAuto);
                SetWord(key, TzKeyData::RightAuto, in.Double());
                SetWord(key, TzKeyData::NextLeftAuto, in.Double());
                // The two sides count as joined when their auto values cancel out. Values of 20
                // and -20 add up to 0 and keep the key auto; 20 and 5 add up to 25 and make it
                // broken. Both words must have been stored before this, since the values are read
                // back through the key.
                if (hasPrevious && std::fabs(static_cast<double>(KeyGetLeftAuto(i, false)) + KeyGetRightAuto(i, false)) > 0.001)
                    SetTangentMode(key, TzKeyFlags::TangeantAutoBreak);
                weightGroup();
                // The clamp letter has to come after the last SetTangentMode, which wipes the
                // clamp and time-independence bits along with the mode.
                if (keyVersion >= 4005) clampLetter();
                break;
            case 'q':
            case 'Q':
                SetTangentMode(key, TzKeyFlags::TangeantAutoBreak);
                SetWord(key, TzKeyData::RightAuto, in.Double());
                SetWord(key, TzKeyData::NextLeftAuto, in.Double());
                weightGroup();
                if (keyVersion >= 4005) clampLetter();
                break;
            case 't':
            case 'T':
                SetTangentMode(key, TzKeyFlags::TangeantTCB);
                // Tension, continuity and bias fill words 0 to 2. The bias replaces the default
                // weights set up for the record, so word 2 of such a key must not be read as two
                // weights.
                for (int w = 0; w < 3; ++w) SetWord(key, w, in.Double());
                break;
            default:
                in.damaged = true;
                break;
            }
            break;
        }
        case 'T':
        case 'B':
        case 'H':
        case 'I':
        case 'O':
        case 'R': {
            SetInterpolation(key, TzKeyFlags::Cubic);
            if (letter == 'T') {
                SetTangentMode(key, TzKeyFlags::TangeantTCB);
                for (int w = 0; w < 3; ++w) SetWord(key, w, in.Double());
            } else {
                const char sub = in.Char();
                if (sub == 'A' || sub == 'a') {
                    SetTangentMode(key, TzKeyFlags::TangeantAuto);
                } else if (sub == 'B' || sub == 'b') {
                    SetTangentMode(key, TzKeyFlags::TangeantUserBreak);
                    // The argument is read before the call, so the value is consumed even if there
                    // is no previous key to take it, and the next one is still the right slope.
                    previousNextLeftSlope(in.Double());
                    SetWord(key, TzKeyData::RightSlope, in.Double());
                } else {
                    SetTangentMode(key, TzKeyFlags::TangeantUser);
                    // A single stored slope serves both sides: the left one, kept in the previous
                    // key, and the right one of this key.
                    const double slope = in.Double();
                    previousNextLeftSlope(slope);
                    SetWord(key, TzKeyData::RightSlope, slope);
                }
            }
            // The previous key's slopes were Bezier control values.
            if (previousLetter == 'B' && hasPrevious) {
                // The conversion has to wait for this key, as it needs the time between the two
                // and this key's value. It also has to follow the branches above, which may just
                // have stored the next-left control value. With dt 0.5, a previous value of 2 and
                // a control value of 3 give the slope (3 - 2) * 3 / 0.5 = 6; a value of 7 here
                // with a control value of 5 gives (5 - 7) * -3 / 0.5 = 12.
                const double dt = SecondsBetween(Slot(i - 1)->time, slot->time);
                if (dt > 0.0) {
                    if (TzKeyAttribute* p = previous()) {
                        const double right = WordFloat(p->data[TzKeyData::RightSlope]);
                        const double nextLeft = WordFloat(p->data[TzKeyData::NextLeftSlope]);
                        SetWord(*p, TzKeyData::RightSlope, (right - Slot(i - 1)->value) * 3.0 / dt);
                        SetWord(*p, TzKeyData::NextLeftSlope, letter == 'B' ? (nextLeft - slot->value) * -3.0 / dt : 0.0);
                    }
                }
            }
            break;
        }
        default:
            in.damaged = true;
            break;
        }
        // Set for damaged keys too, so the Bezier conversion looks at the letter directly before,
        // whether or not that key is kept.
        previousLetter = letter;
        // 7. Times rise strictly over the keys that are kept.
        if (lastGood >= 0 && !(slot->time > Slot(lastGood)->time)) in.damaged = true;
        // 8. Share the record of the previous key or the default one when equal.
        const TzKeyAttribute* shared = TzKeyDefaultAttribute();
        // Looked up only now, because decoding this key may have given the previous one a private
        // record in place of the one it had.
        const TzKeyAttribute* neighbour = i > 0 ? Slot(i - 1)->attribute : shared;
        for (const TzKeyAttribute* candidate : {neighbour, shared}) {
            if (!candidate || !SameAttributeData(candidate->flags, candidate->data, key.flags, key.data)) continue;
            // The new reference is counted and the slot pointed at the match before the key's own
            // record is released. From here on the record may serve several keys, which is why
            // later changes to this key go through PrivateAttr.
            auto* match = const_cast<TzKeyAttribute*>(candidate);
            ++match->refCount;
            slot->attribute = match;
            ReleaseRecord(own);
            break;
        }
        // 9. Damaged keys go once all are read.
        if (in.damaged) {
            ReportStoredForm(file, kCorruptedKeysText);
            if (damagedKeys.Add(i) < 0) {
                // Without room to remember it, the key goes at once (it is the last one).
                ReleaseRecord(slot->attribute);
                *slot = TzStoredKey();
                // The next key read takes over this index, which is not in the list of damaged
                // ones.
                --mCount;
            }
        } else {
            lastGood = i;
        }
    }
    RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, 0);
    RemoveKeysAtIndices(damagedKeys.begin(), damagedKeys.GetCount());
    damagedKeys.Free();
    return true;
}

// --- Removing many keys ----------------------------------------------------------------------------

void TzCurve::RemoveKeysAtIndices(const std::int32_t* indices, std::int32_t count) noexcept
{
    // The indices must be ascending and lie within the curve; repeats are allowed. The first loop
    // repairs the tangents around each removed key while all keys are still in place, and the last
    // one closes the gaps.
    if (!indices || count <= 0) return;
    // KeyRemove from the highest index down keeps the left tangent of each key that follows a
    // removed one; that fix-up only reads and writes the keys next to the removed key. Each removal
    // is therefore done on a small copy of those neighbours (the keys below, and the kept keys
    // above, as they are at that moment) and its result written back, so the whole is linear.
    constexpr std::int32_t kBelow = 2, kAbove = 3;
    std::int32_t above[kAbove];
    std::int32_t aboveCount = 0;
    std::int32_t next = count - 1;
    for (std::int32_t i = mCount - 1; i >= 0 && next >= 0; --i) {
        if (indices[next] != i) {
            // Puts the kept key in front, so the list holds up to three kept keys above the
            // current position, nearest first. Removed keys are not entered.
            for (std::int32_t a = (aboveCount < kAbove ? aboveCount : kAbove - 1); a > 0; --a) above[a] = above[a - 1];
            above[0] = i;
            if (aboveCount < kAbove) ++aboveCount;
            continue;
        }
        while (next >= 0 && indices[next] >= i) --next;
        // With keys 0 to 5 and 2 and 3 to be removed, key 3 goes first with the window 1, 2, 3, 4,
        // 5. Key 2 then gets 0, 1, 2, 4, 5: key 3 is absent, as if it were already gone.
        std::int32_t window[kBelow + 1 + kAbove];
        std::int32_t size = 0;
        for (std::int32_t b = kBelow; b >= 1; --b)
            if (i - b >= 0) window[size++] = i - b;
        const std::int32_t removedAt = size;
        window[size++] = i;
        for (std::int32_t a = 0; a < aboveCount; ++a) window[size++] = above[a];
        TzCurve copy;
        // If memory runs out here or for a record below, only the tangent repair around this key
        // is skipped; the final pass still drops the key.
        if (!copy.ReserveImpl(size, false)) continue;
        bool copied = true;
        for (std::int32_t w = 0; w < size && copied; ++w) {
            const TzStoredKey* from = Slot(window[w]);
            // Each copied key gets a record of its own, so KeyRemove on the copy cannot alter
            // records shared with this or another curve.
            TzKeyAttribute* record = TzKeyAttributeAllocate();
            if (!record) {
                copied = false;
                break;
            }
            *record = from->attribute ? *from->attribute : *TzKeyDefaultAttribute();
            record->refCount = 1;
            TzStoredKey* to = copy.Slot(w);
            to->time = from->time;
            to->value = from->value;
            to->attribute = record;
            // Raised once the slot is complete, so a failure halfway leaves the copy counting
            // filled slots only.
            copy.mCount = w + 1;
        }
        if (!copied) continue;
        copy.mDefaultValue = mDefaultValue;
        copy.KeyRemove(removedAt);
        // The copy is one key shorter after the removal, so c lags behind w once the removed
        // position is passed.
        for (std::int32_t w = 0, c = 0; w < size; ++w) {
            if (w == removedAt) continue;
            const TzKeyAttribute* result = copy.Slot(c++)->attribute;
            const TzKeyAttribute* present = Slot(window[w])->attribute;
            // Neighbours whose attributes came out unchanged keep their shared record; a private
            // one is made just for those that differ.
            if (present && SameAttributeData(present->flags, present->data, result->flags, result->data)) continue;
            if (TzKeyAttribute* target = PrivateAttr(window[w])) {
                target->flags = result->flags;
                for (int d = 0; d < 4; ++d) target->data[d] = result->data[d];
            }
        }
        // A window of one means that nothing lies below and no kept key above, so the curve ends
        // up empty. The default value KeyRemove left in the copy then becomes that of this curve.
        if (size == 1) mDefaultValue = copy.mDefaultValue;
    }
    // One pass drops them all.
    std::int32_t kept = 0, r = 0;
    const std::int32_t former = mCount;
    for (std::int32_t i = 0; i < mCount; ++i) {
        TzStoredKey* slot = Slot(i);
        // Both lists ascend, so one walk is enough. Of five keys with 1 and 3 removed, key 2 moves
        // to slot 1 and key 4 to slot 2. A moved slot is cleared afterwards, so that its record
        // pointer does not stay in two places.
        if (r < count && indices[r] == i) {
            while (r < count && indices[r] == i) ++r;
            ReleaseRecord(slot->attribute);
            *slot = TzStoredKey();
            continue;
        }
        if (kept != i) {
            *Slot(kept) = *slot;
            *slot = TzStoredKey();
        }
        ++kept;
    }
    mCount = kept;
    InvalidateCache();
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, kept);
    // Together the two calls name the first and last index that no longer exist: 3 and 4 when five
    // keys shrink to three.
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, former - 1);
}

// --- Tangent conventions of key versions below 4000 ------------------------------------------------

void TzCurve::ConvertOldTangentConventions() noexcept
{
    // Four passes follow, and their order matters: the derivatives are computed from the keys as
    // the earlier passes and steps left them. Flags are therefore fetched afresh through flagsOf
    // rather than collected beforehand.
    const std::int32_t last = mCount - 1;
    if (last < 0) return;
    auto flagsOf = [this](std::int32_t i) { return KeyGetFlags(i); };
    auto seconds = [this](std::int32_t a, std::int32_t b) { return SegmentSeconds(a, b); };
    auto value = [this](std::int32_t i) -> double { return Slot(i)->value; };
    auto word = [this](std::int32_t i, int w) -> double { return WordFloat(Slot(i)->attribute ? Slot(i)->attribute->data[w] : 0u); };
    // Sets a key's kind and, where given, its two slopes; a slope left NaN keeps its word.
    auto make = [this](std::int32_t i, std::uint32_t mode, double right, double nextLeft) {
        TzKeyAttribute* record = PrivateAttr(i);
        // Without memory for a private record the key stays as it was and the conversion goes on.
        if (!record) return;
        SetInterpolation(*record, TzKeyFlags::Cubic);
        SetTangentMode(*record, mode);
        if (right == right) SetWord(*record, TzKeyData::RightSlope, right);
        if (nextLeft == nextLeft) SetWord(*record, TzKeyData::NextLeftSlope, nextLeft);
    };
    const double keep = std::nan("");

    // 1. The last key becomes cubic auto.
    make(last, TzKeyFlags::TangeantAuto, keep, keep);

    // 2.
    for (std::int32_t i = last; i >= 1; --i) {
        // Goes down from the last key and fits each key to the kind of the one before it, which
        // this pass has not yet changed, while the key after it is already done. Auto keys whose
        // predecessor is linear or auto are left to the next pass.
        const std::uint32_t prev = flagsOf(i - 1);
        const bool prevTCB = IsCubicMode(prev, TzKeyFlags::TangeantTCB);
        if (IsCubicMode(flagsOf(i), TzKeyFlags::TangeantUser) && prevTCB) make(i, TzKeyFlags::TangeantUserBreak, keep, keep);
        if (Interp(flagsOf(i)) == TzKeyFlags::Linear && prevTCB) {
            // Must be read before make, which turns the linear key into a cubic one. Both sides
            // then get this slope.
            const double d = KeyGetRightDerivative(i);
            make(i, TzKeyFlags::TangeantUserBreak, d, d);
        }
        if (IsCubicMode(flagsOf(i), TzKeyFlags::TangeantAuto)) {
            // The slope with which the segment after key i ends. If that segment is the last one,
            // its straight slope is used: from 2 to 8 in 0.5 seconds gives 12.
            double s = i != last ? KeyGetRightDerivative(i + 1) : 0.0;
            if (i + 1 == last) {
                const double dt = seconds(i, i + 1);
                if (dt > 0.0) s = (value(i + 1) - value(i)) / dt;
            }
            if (IsCubic(prev) && IsUserMode(prev)) {
                // The previous key's next-left slope becomes the right slope of this key, so the
                // curve passes through it without a kink.
                make(i, TzKeyFlags::TangeantUser, word(i - 1, TzKeyData::NextLeftSlope), s);
            } else if (prevTCB) {
                // The key takes on the previous key's three TCB words, so that
                // KeyGetLeftDerivative evaluates it as a TCB key. Unless it is the last key, the
                // result is then fixed as its right slope; the last key stays TCB.
                if (TzKeyAttribute* record = PrivateAttr(i)) {
                    SetTangentMode(*record, TzKeyFlags::TangeantTCB);
                    const TzKeyAttribute* p = Slot(i - 1)->attribute;
                    for (int w = 0; w < 3; ++w) record->data[w] = p ? p->data[w] : 0u;
                }
                if (i < last) make(i, TzKeyFlags::TangeantUser, KeyGetLeftDerivative(i), s);
            } else if (Interp(prev) == TzKeyFlags::Constant) {
                make(i, TzKeyFlags::TangeantUser, 0.0, s);
            }
        }
    }
    // 3.
    for (std::int32_t j = 1; j <= last; ++j) {
        // An auto key followed by a key of another kind gets fixed slopes. Going upwards limits
        // this to the key at the border: of auto, auto, user only the middle one changes, whereas
        // going down would carry the change on to the first.
        if (!IsCubicMode(flagsOf(j - 1), TzKeyFlags::TangeantAuto) || IsCubicMode(flagsOf(j), TzKeyFlags::TangeantAuto))
            continue;
        const double a = KeyGetRightDerivative(j - 1), b = KeyGetRightDerivative(j);
        make(j - 1, TzKeyFlags::TangeantUser, a, b);
    }
    // 4.
    for (std::int32_t i = last; i >= 1; --i) {
        const std::uint32_t prev = flagsOf(i - 1);
        // This pass concerns TCB keys that follow a cubic user key; they become broken user keys
        // with the slopes they had.
        if (!IsCubicMode(flagsOf(i), TzKeyFlags::TangeantTCB) || !(IsCubic(prev) && IsUserMode(prev))) continue;
        // Read before make, which overwrites words 0 and 1, the tension and continuity this slope
        // depends on.
        const double a = KeyGetRightDerivative(i);
        double r = 0.0;
        if (i < last) {
            if (!IsCubicMode(flagsOf(i + 1), TzKeyFlags::TangeantTCB)) {
                const double T = word(i, 0), C = word(i, 1), B = word(i, 2);
                const double d1 = seconds(i, i + 1);
                if (i + 2 <= last) {
                    const double d2 = seconds(i + 1, i + 2);
                    if (d1 > 0.0 && d2 > 0.0) {
                        // The next key is not TCB, so the slope arriving there is worked out from
                        // this key's own tension, continuity and bias. With all three at 0 it is
                        // the mean of the two straight slopes: 4 after the next key and 2 before
                        // it give 0.5 * (4 + 2) = 3.
                        const float first = static_cast<float>((C + 1.0) * (1.0 - B) * (value(i + 2) - value(i + 1)) / d2);
                        const float second = static_cast<float>((B + 1.0) * (1.0 - C) * (value(i + 1) - value(i)) / d1);
                        r = (1.0 - T) * 0.5 * (static_cast<double>(first) + second);
                    } else {
                        r = keep;
                    }
                } else if (d1 > 0.0) {
                    // With no key beyond the next one there is a single straight slope, so the
                    // factor 0.5 falls away: with all three parameters at 0, a slope of 2 stays 2.
                    r = (1.0 - T) * (B + 1.0) * (1.0 - C) * (value(i + 1) - value(i)) / d1;
                } else {
                    r = keep;
                }
            } else {
                r = KeyGetLeftDerivative(i + 1);
            }
        }
        make(i, TzKeyFlags::TangeantUserBreak, a, r);
    }
}

} // namespace krzsdk
