// Stored form of curve cores in native field files: the default value, the keys (per-key runs
// below key version 4007, five parallel arrays from 4007 on), the two extrapolation blocks and the
// colour; and reading them back with the checks that keep a damaged file from leaving a curve the
// core cannot hold (times that do not rise, keys without an attribute record, unknown modes).
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveStoreInternal.h"
#include "scene/animation/core/TzKeyPools.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <cstring>

namespace krzsdk {

using namespace tzdetail;

namespace tzdetail {

// Files the damage text on the file's status as UnknownError; a file without a status object
// records nothing. The text is passed as the argument of "%s", so a percent sign in it is not read
// as a format. The call does not stop the reading, so callers fill in usable values themselves.
void ReportStoredForm(KrzFieldFile& file, const char* text) noexcept
{
    if (KrzStatus* status = file.GetStatus()) status->SetCode(KrzStatusCode::UnknownError, "%s", text);
}

} // namespace tzdetail

namespace {

// Extrapolation changes are recorded under these bits with index -1, since they belong to no
// single key.
constexpr std::uint32_t kAttributesChanged = TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeys;

// LetterMode reads these letters back, so the two switches have to change together. Relative
// repetition has its own letter from KeyVersionCurrent on; for an earlier key version it becomes
// 'C' and is read back as constant.
char ModeLetter(std::int32_t mode, std::int32_t keyVersion) noexcept
{
    switch (mode) {
    case TzCurve::ExtrapolationConstant: return 'C';
    case TzCurve::ExtrapolationRepeat: return 'R';
    case TzCurve::ExtrapolationMirror: return 'M';
    case TzCurve::ExtrapolationSlope: return 'K';
    case TzCurve::ExtrapolationRepeatRelative: return keyVersion >= TzCurve::KeyVersionCurrent ? 'A' : 'C';
    default: return '0';
    }
}

// "0" and an unknown letter (or none) read as mode 0, which evaluates as no repetition.
std::int32_t LetterMode(char letter) noexcept
{
    switch (letter) {
    case 'A': return TzCurve::ExtrapolationRepeatRelative;
    case 'C': return TzCurve::ExtrapolationConstant;
    case 'K': return TzCurve::ExtrapolationSlope;
    case 'M': return TzCurve::ExtrapolationMirror;
    case 'R': return TzCurve::ExtrapolationRepeat;
    default: return 0;
    }
}

// Leaves the field out for mode 0 and for a constant mode with count 0. RetrieveExtrapolation
// accepts a side without a field and goes on to the next one.
void StoreExtrapolation(KrzFieldFile& file, const char* name, std::int32_t mode, std::int32_t count,
                        std::int32_t keyVersion) noexcept
{
    if (mode == 0 || (mode == TzCurve::ExtrapolationConstant && count == 0)) return;
    file.BeginWriteField(name);
    file.BeginWriteBlock();
    file.WriteCharField("Type", ModeLetter(mode, keyVersion));
    file.WriteIntField("Repetition", count);
    file.EndWriteBlock();
    file.EndWriteField();
}

// A comment text written out in lines of a little over 2048 characters.
class CommentLines {
public:
    // The prefix opens the first line; after a flush the text goes on without it.
    CommentLines(KrzFieldFile& file, const char* prefix) noexcept : mFile(file) { Append(prefix); }
    // Text that does not fit is cut off, not flushed. The last character can land at index 4094,
    // which leaves 4095 for the closing zero. FlushIfLong after each run leaves at most 2048
    // characters waiting, so the next run has at least 2047 free.
    void Append(const char* text) noexcept
    {
        const std::size_t n = std::strlen(text);
        for (std::size_t i = 0; i < n && mLength + 1 < sizeof mText; ++i) mText[mLength++] = text[i];
        mText[mLength] = 0;
    }
    // "%g" gives six significant digits, so these numbers are a rounded reading aid; the exact
    // bits are in the array field that follows the comment.
    void AppendNumber(const char* label, double value) noexcept
    {
        char number[128];
        KrzFormatText(number, sizeof number, "%g", value);
        Append(label);
        Append(number);
    }
    // Takes back the '|' that AppendFlagTexts puts after each name: "Constant|ConstantStandard|"
    // becomes "Constant|ConstantStandard".
    void DropLast() noexcept
    {
        if (mLength > 0) mText[--mLength] = 0;
    }
    // After each run.
    void FlushIfLong() noexcept
    {
        if (mLength > 2048) Flush();
    }
    // An empty buffer puts no line, so a last Flush right after FlushIfLong has emptied the text
    // adds nothing.
    void Flush() noexcept
    {
        if (mLength == 0) return;
        mFile.PutCommentLine(mText);
        mLength = 0;
        mText[0] = 0;
    }

private:
    KrzFieldFile& mFile;
    // One run adds a few hundred characters at most.
    char mText[4096];
    // Length without the closing zero; mText[mLength] is kept at zero after each change.
    std::size_t mLength = 0;
};

// Constant without the ConstantNext bit is spelled ConstantStandard, because that choice is the
// absence of a bit. The tangent and generic names are looked at only for cubic keys, while
// weights, velocities and selection are written for any interpolation.
void AppendFlagTexts(CommentLines& text, std::uint32_t flags) noexcept
{
    using namespace TzKeyFlags;
    if (flags & Constant) text.Append("Constant|");
    if (flags & Linear) text.Append("Linear|");
    if (flags & Cubic) text.Append("Cubic|");
    if (flags & Constant) text.Append((flags & ConstantNext) ? "ConstantNext|" : "ConstantStandard|");
    if (flags & Cubic) {
        if (flags & TangeantAuto) text.Append("TangeantAuto|");
        if (flags & TangeantTCB) text.Append("TangeantTCB|");
        if (flags & TangeantUser) text.Append("TangeantUser|");
        if (flags & GenericBreak) text.Append("GenericBreak|");
        if (flags & GenericClamp) text.Append("GenericClamp|");
        if (flags & GenericTimeIndependent) text.Append("GenericTimeIndependent|");
        // This name is tested for all of its bits; a plain & would also accept a key that has just
        // some of them.
        if (TzHasAllBits(flags, GenericClampProgressive)) text.Append("GenericClampProgressive|");
        if (flags & TangeantShowLeft) text.Append("TangeantShowLeft|");
        if (flags & TangeantShowRight) text.Append("TangeantShowRight|");
    }
    if (flags & WeightedRight) text.Append("WeightedRight|");
    if (flags & WeightedNextLeft) text.Append("WeightedNextLeft|");
    if (flags & VelocityRight) text.Append("VelocityRight|");
    if (flags & VelocityNextLeft) text.Append("VelocityNextLeft|");
    if (flags & SelectLeft) text.Append("SelectLeft|");
    if (flags & SelectRight) text.Append("SelectRight|");
    if (flags & Marked4Manipulation) text.Append("Marked4Manipulation|");
}

// The four data words carry no mark of their own, so the flags decide how they are read: three TCB
// numbers, two auto values, or two slopes followed by four packed halves. TCB is tested first and
// wins if the auto bit is set as well.
void AppendDataTexts(CommentLines& text, std::uint32_t flags, const std::uint32_t* data) noexcept
{
    if (flags & TzKeyFlags::TangeantTCB) {
        text.AppendNumber("TCBTension:", WordFloat(data[0]));
        text.AppendNumber(", TCBContinuity:", WordFloat(data[1]));
        text.AppendNumber(", TCBBias:", WordFloat(data[2]));
    } else if (flags & TzKeyFlags::TangeantAuto) {
        text.AppendNumber("RightAuto:", WordFloat(data[0]));
        text.AppendNumber(", NextLeftAuto:", WordFloat(data[1]));
    } else {
        text.AppendNumber("RightSlope:", WordFloat(data[0]));
        text.AppendNumber(", NextLeftSlope:", WordFloat(data[1]));
        text.AppendNumber(", RightWeight:", DecodeHalf(data, TzKeyData::RightWeight));
        text.AppendNumber(", NextLeftWeight:", DecodeHalf(data, TzKeyData::NextLeftWeight));
        text.AppendNumber(", RightVelocity:", DecodeHalf(data, TzKeyData::RightVelocity));
        text.AppendNumber(", NextLeftVelocity:", DecodeHalf(data, TzKeyData::NextLeftVelocity));
    }
}

// A buffer of 32-bit words that doubles as runs are found.
struct RunBuffer {
    std::uint32_t* flags = nullptr;
    // Four words per run, so run r starts at data + 4 * r.
    std::uint32_t* data = nullptr;
    // Number of consecutive keys in each run.
    std::uint32_t* lengths = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;

    ~RunBuffer()
    {
        KrzFree(flags);
        KrzFree(data);
        KrzFree(lengths);
    }
    // Copies the record's contents, so the buffer holds no reference to it. Each pointer is stored
    // as soon as its realloc succeeds and capacity is raised last: a failure half way leaves the
    // old capacity valid and every block to the destructor.
    bool Add(const TzKeyAttribute* record) noexcept
    {
        if (count == capacity) {
            const std::int64_t grown = capacity ? static_cast<std::int64_t>(capacity) * 2 : 16;
            // Keeps 4 * count within 32 bits for the data array. Doubling from 16 reaches
            // 268435456 runs, or 1073741824 words; the next step, 536870912, is above INT32_MAX /
            // 4 = 536870911 and is refused.
            if (grown > INT32_MAX / 4) return false;
            auto* f = static_cast<std::uint32_t*>(KrzRealloc(flags, static_cast<std::size_t>(grown) * 4));
            if (!f) return false;
            flags = f;
            auto* d = static_cast<std::uint32_t*>(KrzRealloc(data, static_cast<std::size_t>(grown) * 16));
            if (!d) return false;
            data = d;
            auto* l = static_cast<std::uint32_t*>(KrzRealloc(lengths, static_cast<std::size_t>(grown) * 4));
            if (!l) return false;
            lengths = l;
            capacity = static_cast<std::int32_t>(grown);
        }
        flags[count] = record->flags;
        std::memcpy(data + 4 * static_cast<std::int64_t>(count), record->data, 16);
        lengths[count] = 1;
        ++count;
        return true;
    }
};

} // namespace

// --- Writing ---------------------------------------------------------------------------------------

bool TzCurve::Store(KrzFieldFile* file, bool defaultOnly, bool withColor, std::int32_t keyVersion) const noexcept
{
    if (!file) return false;
    // Written first and in every case, because RetrieveIfPresent, RetrieveNew and RetrieveInto
    // look for this field and give up without it.
    file->WriteDoubleField("Default", mDefaultValue);
    if (defaultOnly) return true;
    bool ok = true;
    // An empty curve gets neither KeyVer nor extrapolation. Retrieve then falls back to version 0
    // and KeyCount 0 and reads no keys.
    if (mCount > 0) {
        file->WriteIntField("KeyVer", keyVersion);
        if (keyVersion >= KeyVersionArrays) {
            // A failure here does not stop the extrapolation and colour from being written; it is
            // passed on in the return value.
            ok = StoreKeyArrays(file, keyVersion);
        } else {
            file->WriteIntField("KeyCount", mCount);
            file->BeginWriteField("Key");
            StoreKeyValues(*file, keyVersion);
            file->EndWriteField();
        }
        StoreExtrapolation(*file, "Pre-Extrapolation", mPreMode, mPreCount, keyVersion);
        StoreExtrapolation(*file, "Post-Extrapolation", mPostMode, mPostCount, keyVersion);
    }
    if (withColor) {
        file->BeginWriteField("Color");
        for (int c = 0; c < 3; ++c) file->PutDouble(mColor[c]);
        file->EndWriteField();
    }
    return ok;
}

namespace {

// The letter tells the reader how many numbers follow: 'a' for both weights, 'r' or 'l' for one,
// 'n' for none. A key with just WeightedRight writes 'r' and one number. The packed half is
// divided by Scale to give the plain weight.
void PutWeightGroup(KrzFieldFile& file, std::uint32_t flags, const std::uint32_t* data) noexcept
{
    const bool right = (flags & TzKeyFlags::WeightedRight) != 0;
    const bool nextLeft = (flags & TzKeyFlags::WeightedNextLeft) != 0;
    file.PutChar(right ? (nextLeft ? 'a' : 'r') : (nextLeft ? 'l' : 'n'));
    if (right) file.PutDouble(GetHalf(data, TzKeyData::RightWeight) / TzKeyData::Scale);
    if (nextLeft) file.PutDouble(GetHalf(data, TzKeyData::NextLeftWeight) / TzKeyData::Scale);
}

} // namespace

// Writes all keys as one flat run of values: time, value, an interpolation letter, then whatever
// that letter and the key version call for. Nothing marks the end of a key, so adding, dropping or
// moving one value shifts the meaning of everything after it.
void TzCurve::StoreKeyValues(KrzFieldFile& file, std::int32_t keyVersion) const noexcept
{
    // Letters a reader of that version expects: constant modes from 4004, weights from 4002.
    const bool constantLetter = keyVersion >= 4004;
    const bool weightGroups = keyVersion >= 4002;
    for (std::int32_t i = 0; i < mCount; ++i) {
        const TzStoredKey* slot = Slot(i);
        // A slot may have no record of its own; it is then written as if it held the default one.
        const TzKeyAttribute* record = slot->attribute ? slot->attribute : TzKeyDefaultAttribute();
        const std::uint32_t flags = record->flags;
        const std::uint32_t* data = record->data;
        file.PutTime(slot->time);
        file.PutDouble(slot->value);
        switch (Interp(flags)) {
        case TzKeyFlags::Constant:
            file.PutChar('C');
            if (constantLetter) file.PutChar((flags & TzKeyFlags::ConstantNext) ? 'n' : 's');
            break;
        case TzKeyFlags::Linear:
            file.PutChar('L');
            break;
        case TzKeyFlags::Cubic:
            file.PutChar('U');
            switch (Mode(flags)) {
            case TzKeyFlags::TangeantTCB:
                file.PutChar('t');
                for (int w = 0; w < 3; ++w) file.PutDouble(WordFloat(data[w]));
                break;
            case TzKeyFlags::TangeantUser:
            case TzKeyFlags::TangeantUserBreak:
                file.PutChar(Mode(flags) == TzKeyFlags::TangeantUser ? 's' : 'b');
                file.PutDouble(WordFloat(data[TzKeyData::RightSlope]));
                // The slope on the left side of the next key is kept in this key's record, so one
                // record describes the whole segment to its right.
                file.PutDouble(WordFloat(data[TzKeyData::NextLeftSlope]));
                if (weightGroups) PutWeightGroup(file, flags, data);
                break;
            case TzKeyFlags::TangeantAuto:
            case TzKeyFlags::TangeantAutoBreak: {
                const bool broken = Mode(flags) == TzKeyFlags::TangeantAutoBreak;
                // Version 4004 has no form for auto values, so a key that has any is written with
                // the slopes the curve really evaluates to, under the letters of user tangents.
                if (keyVersion == 4004) {
                    // This key's left side is described by word 1 of the previous key's record, so
                    // both records are checked for a value other than zero.
                    const TzKeyAttribute* previous = i > 0 ? Slot(i - 1)->attribute : nullptr;
                    const bool explicitSlopes = (previous && WordFloat(previous->data[1]) != 0.0f) ||
                                                WordFloat(data[0]) != 0.0f;
                    const bool hasNext = i + 1 < mCount;
                    const std::uint32_t nextFlags = hasNext ? KeyGetFlags(i + 1) : 0;
                    if (explicitSlopes) {
                        file.PutChar(broken ? 'b' : 's');
                        file.PutDouble(KeyGetRightDerivative(i));
                        // The last key has no segment to its right and writes 0 to keep the number
                        // of values the same.
                        file.PutDouble(hasNext ? KeyGetLeftDerivative(i + 1) : 0.0);
                        PutWeightGroup(file, flags, data);
                    } else if (hasNext && IsCubic(nextFlags) && (Mode(nextFlags) & TzKeyFlags::TangeantUser)) {
                        // The auto key has no values of its own, but the next key is cubic with a
                        // user tangent, so just that key's left slope is written.
                        file.PutChar('d');
                        file.PutDouble(KeyGetLeftDerivative(i + 1));
                        PutWeightGroup(file, flags, data);
                    } else {
                        file.PutChar('a');
                    }
                } else if (keyVersion == 4005) {
                    const float rightAuto = WordFloat(data[TzKeyData::RightAuto]);
                    const float nextLeftAuto = WordFloat(data[TzKeyData::NextLeftAuto]);
                    // Two zero auto values need no numbers, so 'a' stands alone. Otherwise 'p', or
                    // 'q' for a broken tangent, is followed by both values and the weight group.
                    if (rightAuto == 0.0f && nextLeftAuto == 0.0f) {
                        file.PutChar('a');
                    } else {
                        file.PutChar(broken ? 'q' : 'p');
                        file.PutDouble(rightAuto);
                        file.PutDouble(nextLeftAuto);
                        PutWeightGroup(file, flags, data);
                    }
                    // Ends each auto key of version 4005, including the short 'a' form.
                    file.PutChar((flags & TzKeyFlags::GenericClamp) ? 'c' : 'n');
                }
                break;
            }
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
}

// Gathers times, values and attribute runs first and writes the fields afterwards, so running out
// of memory leaves none of the five arrays half written. Five keys holding records A, A, B, B, B
// give five times and values, two flag words, eight data words and the run lengths 2 and 3.
bool TzCurve::StoreKeyArrays(KrzFieldFile* file, std::int32_t keyVersion) const noexcept
{
    if (!file) return false;
    const std::int32_t n = mCount;
    // At least one element is requested, so a null result means lack of memory and not a request
    // for zero bytes.
    auto* times = static_cast<std::int64_t*>(KrzMalloc(sizeof(std::int64_t) * static_cast<std::size_t>(n > 0 ? n : 1)));
    auto* values = static_cast<float*>(KrzMalloc(sizeof(float) * static_cast<std::size_t>(n > 0 ? n : 1)));
    RunBuffer runs;
    bool ok = times && values;
    // One pass: runs are cut where the record changes identity, not contents.
    const TzKeyAttribute* current = nullptr;
    for (std::int32_t b = 0; ok && b * KeysPerBlock < n; ++b) {
        const TzStoredKey* block = mBlocks[b];
        // Full blocks are walked to their end; the last one stops at the keys that remain.
        const std::int32_t end = (b + 1) * KeysPerBlock < n ? KeysPerBlock : n - b * KeysPerBlock;
        for (std::int32_t k = 0; k < end; ++k) {
            const TzStoredKey& key = block[k];
            const std::int32_t i = b * KeysPerBlock + k;
            times[i] = key.time.Get();
            values[i] = key.value;
            // Slots without a record are mapped to the default one before comparing, so they fall
            // into the same run as neighbours that hold it.
            const TzKeyAttribute* record = key.attribute ? key.attribute : TzKeyDefaultAttribute();
            if (record == current && runs.count > 0) {
                ++runs.lengths[runs.count - 1];
                continue;
            }
            if (!runs.Add(record)) {
                // The break leaves the inner loop; the cleared ok ends the outer one and skips the
                // writing.
                ok = false;
                break;
            }
            current = record;
        }
    }
    if (ok) {
        const bool binary = file->UsesBinaryEncoding();
        file->BeginWriteField("KeyTime");
        file->PutInt64Array(n, times);
        file->EndWriteField();
        file->BeginWriteField("KeyValueFloat");
        file->PutFloatArray(n, values);
        file->EndWriteField();
        if (!binary) {
            CommentLines text(*file, "KeyAttrFlags: ");
            for (std::int32_t r = 0; r < runs.count; ++r) {
                AppendFlagTexts(text, runs.flags[r]);
                text.DropLast();
                if (r + 1 < runs.count) text.Append(", ");
                text.FlushIfLong();
            }
            text.Flush();
        }
        file->BeginWriteField("KeyAttrFlags");
        file->PutUIntArray(runs.count, runs.flags);
        file->EndWriteField();
        // ReadKeyArrays picks its array type by the same test on encoding and version, so both
        // have to change together. The field keeps its name even when it holds integers.
        const bool floats = binary || keyVersion == KeyVersionArrays;
        if (!floats) {
            CommentLines text(*file, "KeyAttrDataFloat: ");
            for (std::int32_t r = 0; r < runs.count; ++r) {
                if (r > 0) text.Append("; ");
                AppendDataTexts(text, runs.flags[r], runs.data + 4 * static_cast<std::int64_t>(r));
                text.FlushIfLong();
            }
            text.Flush();
        }
        file->BeginWriteField("KeyAttrDataFloat");
        // The same 32-bit patterns either way; text files keep the packed halves as integers.
        if (floats)
            file->PutFloatArray(4 * runs.count, reinterpret_cast<const float*>(runs.data));
        else
            file->PutIntArray(4 * runs.count, reinterpret_cast<const std::int32_t*>(runs.data));
        file->EndWriteField();
        file->BeginWriteField("KeyAttrRefCount");
        file->PutUIntArray(runs.count, runs.lengths);
        file->EndWriteField();
    }
    // Reached on success and failure alike; the runs are freed by their own destructor.
    KrzFree(times);
    KrzFree(values);
    return ok;
}

// --- Reading ---------------------------------------------------------------------------------------

bool TzCurve::RetrieveIfPresent(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept
{
    // A successful FindField leaves the field open. Retrieve takes its first number from it and
    // releases it.
    if (!file || !file->FindField("Default")) return false;
    return Retrieve(file, defaultOnly, withColor);
}

// The new curve is returned even if Retrieve reports failure, so damage shows in the file's status
// and not in the result. Null means that the default field is missing or that no curve could be
// created.
TzCurve* TzCurve::RetrieveNew(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept
{
    if (!file || !file->FindField("Default")) return nullptr;
    TzCurve* curve = Create();
    if (!curve) {
        // Retrieve will not run, so the field opened above is released here.
        file->ReleaseField();
        return nullptr;
    }
    curve->Retrieve(file, defaultOnly, withColor);
    return curve;
}

TzCurve* TzCurve::RetrieveInto(KrzFieldFile* file, TzCurve* curve, bool defaultOnly, bool withColor) noexcept
{
    // Tested before KeyClear, so a file without the field leaves the caller's curve untouched.
    if (!file || !file->FindField("Default")) return nullptr;
    if (curve) {
        curve->KeyClear();
    } else {
        curve = Create();
        if (!curve) {
            file->ReleaseField();
            return nullptr;
        }
    }
    curve->Retrieve(file, defaultOnly, withColor);
    return curve;
}

// Expects the "Default" field to be open already, as the three callers above leave it.
bool TzCurve::Retrieve(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept
{
    if (!file) return false;
    // Changes are only gathered while reading and then dropped: the outer bracket keeps inner
    // brackets from delivering, and is closed on every way out so delivery is on again.
    KeyModifyBegin();
    KeyClear();
    // The pending change is cleared before the bracket closes, so KeyModifyEnd has nothing left to
    // deliver.
    auto finish = [this](bool result) {
        ClearPendingChange();
        KeyModifyEnd();
        return result;
    };
    mDefaultValue = static_cast<float>(file->NextDouble());
    RecordChange(TzCurveChange::ChangeDefaultValue, -1);
    file->ReleaseField();
    if (defaultOnly) return finish(true);

    // A missing KeyVer reads as 0 and leads to the per-key branch.
    const std::int32_t keyVersion = file->ReadIntField("KeyVer", 0);
    bool merged = false;
    if (keyVersion >= KeyVersionArrays) {
        ReadKeyArrays(file, keyVersion, &merged);
        const KrzStatus* status = file->GetStatus();
        // ReadKeyArrays returns true even for damaged arrays and tells of the damage through the
        // status, so the status decides here. After a failure the colour is not read and no
        // merging takes place.
        if (status && status->code != KrzStatusCode::Success) return finish(false);
    } else {
        const std::int32_t count = file->ReadIntField("KeyCount", 0);
        if (count > 0) {
            KeyClear();
            if (file->FindField("Key")) {
                ReadKeyRun(*file, keyVersion, count);
                file->ReleaseField();
            } else {
                ReportStoredForm(*file, kCorruptedKeysText);
            }
            // Needed in this branch because ReadKeyArrays reads the extrapolation itself.
            RetrieveExtrapolation(file);
        }
    }
    if (withColor && file->FindField("Color")) {
        if (file->GetRemainingValueCount() >= 3) {
            for (int c = 0; c < 3; ++c) mColor[c] = static_cast<float>(file->NextDouble());
        } else {
            ReportStoredForm(*file, kCorruptedKeysText);
        }
        file->ReleaseField();
    }
    if (keyVersion < 4000 && keyVersion < KeyVersionArrays && mCount > 0) ConvertOldTangentConventions();
    ClearPendingChange();
    KeyModifyEnd();
    // Skipped when ReadKeyArrays has already shared equal records, and for fewer than two keys,
    // which have no neighbours to share with.
    if (mCount > 1 && !merged) MergeAttributes(0, mCount - 2);
    return true;
}

// Each side is handled by itself, so one may be absent while the other is read. A block without a
// Type reads as '0', which gives mode 0.
void TzCurve::RetrieveExtrapolation(KrzFieldFile* file) noexcept
{
    if (!file) return;
    for (int side = 0; side < 2; ++side) {
        if (!file->FindField(side == 0 ? "Pre-Extrapolation" : "Post-Extrapolation")) continue;
        if (file->EnterFieldBlock()) {
            const std::int32_t mode = LetterMode(file->ReadCharField("Type", '0'));
            (side == 0 ? mPreMode : mPostMode) = mode;
            RecordChange(kAttributesChanged, -1);
            (side == 0 ? mPreCount : mPostCount) = file->ReadIntField("Repetition", 0);
            RecordChange(kAttributesChanged, -1);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
}

bool TzCurve::RetrieveKeyArrays(KrzFieldFile* file, std::int32_t keyVersion) noexcept
{
    return ReadKeyArrays(file, keyVersion, nullptr);
}

template <typename Visit>
void TzCurve::ForEachSlot(std::int32_t first, std::int32_t last, Visit visit) noexcept
{
    // Block by block: no division per key.
    std::int32_t i = first;
    // With a block size of 10, the range 8 to 25 would go through slots 8 to 9, 10 to 19 and 20 to
    // 24. The key count is not consulted, so slots can be filled before mCount covers them, but
    // their blocks must already exist.
    while (i < last) {
        TzStoredKey* block = mBlocks[i / KeysPerBlock];
        const std::int32_t begin = i % KeysPerBlock;
        const std::int32_t end = last - i < KeysPerBlock - begin ? begin + (last - i) : KeysPerBlock;
        for (std::int32_t k = begin; k < end; ++k, ++i) visit(block[k], i);
    }
}

bool TzCurve::ReadKeyArrays(KrzFieldFile* file, std::int32_t keyVersion, bool* merged) noexcept
{
    if (merged) *merged = false;
    if (!file) return false;
    // Cleared at the start so that the status tested at the end speaks of this read alone.
    if (KrzStatus* status = file->GetStatus()) status->Clear();
    bool rising = true;
    if (file->FindField("KeyTime")) {
        std::int32_t n = 0;
        const std::int64_t* times = file->NextInt64Array(n);
        if (n < 0) {
            n = 0;
            ReportStoredForm(*file, kCorruptedArraysText);
        }
        if (n > 0) {
            // A locked core takes no more keys than its blocks hold.
            if (IsStorageLocked() ? HeldKeys() < n : !ReserveImpl(n, true)) {
                if (KrzStatus* status = file->GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
                n = 0;
            }
            std::int64_t previous = 0;
            // The first time is accepted whatever its value; each later one must be greater than
            // the one before. Offending keys stay for now, because the values and runs below are
            // matched by position in the file.
            ForEachSlot(0, n, [&](TzStoredKey& slot, std::int32_t i) {
                const std::int64_t t = times[i];
                if (i > 0 && !(t > previous)) rising = false;
                previous = t;
                // Value and record follow below for every key.
                slot.time = KrzTimeValue(t);
            });
            if (n > 0) {
                // Raised once the times are in place; the two records below name the first and
                // last added key.
                mCount = n;
                RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, 0);
                RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, n - 1);
            }
        }
        file->ReleaseField();
    }
    // Without keys the remaining fields, extrapolation included, are left unread.
    if (mCount == 0) return true;
    const std::int32_t n = mCount;

    bool valuesRead = false;
    const bool asFloats = file->FindField("KeyValueFloat");
    if (asFloats || file->FindField("KeyValueDouble")) {
        std::int32_t count = 0;
        const float* floats = asFloats ? file->NextFloatArray(count) : nullptr;
        const double* doubles = asFloats ? nullptr : file->NextDoubleArray(count);
        // The count must match exactly. A shorter or longer array is not used in part: every value
        // is then set to 0.
        valuesRead = count == n;
        if (!valuesRead) {
            ReportStoredForm(*file, kCorruptedArraysText);
        } else if (floats) {
            ForEachSlot(0, n, [&](TzStoredKey& slot, std::int32_t i) { slot.value = floats[i]; });
        } else {
            ForEachSlot(0, n, [&](TzStoredKey& slot, std::int32_t i) { slot.value = static_cast<float>(doubles[i]); });
        }
        file->ReleaseField();
    }
    if (!valuesRead) ForEachSlot(0, n, [](TzStoredKey& slot, std::int32_t) { slot.value = 0.0f; });

    // The records of the runs; each key of a run will point to it.
    TzKeyAttribute** records = nullptr;
    std::int32_t m = 0;
    bool hasFlags = false;
    if (file->FindField("KeyAttrFlags")) {
        hasFlags = true;
        std::int32_t count = 0;
        const std::uint32_t* flags = file->NextUIntArray(count);
        if (count < 1) {
            ReportStoredForm(*file, kCorruptedArraysText);
        } else {
            records = static_cast<TzKeyAttribute**>(KrzMalloc(sizeof(TzKeyAttribute*) * static_cast<std::size_t>(count)));
            if (records) {
                // m counts the records really allocated. The loops below run to m and not to
                // count, so they do not touch entries left unset when memory runs out.
                for (; m < count; ++m) {
                    TzKeyAttribute* record = TzKeyAttributeAllocate();
                    if (!record) break;
                    *record = TzKeyAttribute();
                    record->flags = flags[m];
                    records[m] = record;
                }
            }
            if (m < count) {
                if (KrzStatus* status = file->GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
            }
        }
        file->ReleaseField();
    }
    if (file->FindField("KeyAttrDataFloat")) {
        std::int32_t count = 0;
        const void* words = nullptr;
        if (file->UsesBinaryEncoding() || keyVersion == KeyVersionArrays)
            words = file->NextFloatArray(count);
        else
            words = file->NextIntArray(count);
        // Four words belong to each record. On a mismatch none are copied and the records keep the
        // data they were created with.
        if (count / 4 != m) {
            ReportStoredForm(*file, kCorruptedArraysText);
        } else {
            const auto* bits = static_cast<const std::uint32_t*>(words);
            for (std::int32_t j = 0; j < m; ++j) std::memcpy(records[j]->data, bits + 4 * static_cast<std::int64_t>(j), 16);
        }
        file->ReleaseField();
    }
    std::int32_t assigned = 0;
    if (file->FindField("KeyAttrRefCount")) {
        std::int32_t r = 0;
        const std::uint32_t* lengths = file->NextUIntArray(r);
        // Kept in 64 bits because lengths from a file can be huge: two runs of 3000000000 already
        // exceed 32 bits.
        std::int64_t total = 0;
        for (std::int32_t j = 0; j < m; ++j) {
            // If the number of lengths does not match the records, each record is given one key.
            const std::int64_t length = r == m ? static_cast<std::int64_t>(lengths[j]) : 1;
            total += length;
            // Limits a run to the keys still without a record. With 5 keys and lengths 2, 2 and 4
            // the runs take 2, 2 and 1, and the total of 8 is reported. Lengths 2 and 1 leave two
            // keys for the default record below.
            const std::int64_t take = length < n - assigned ? length : n - assigned;
            TzKeyAttribute* record = records[j];
            ForEachSlot(assigned, assigned + static_cast<std::int32_t>(take), [record](TzStoredKey& slot, std::int32_t) { slot.attribute = record; });
            // The count is that of the keys that really hold the record.
            record->refCount = static_cast<std::uint32_t>(take);
            assigned += static_cast<std::int32_t>(take);
        }
        if (r != m || total != n) ReportStoredForm(*file, kCorruptedArraysText);
        file->ReleaseField();
    } else if (hasFlags) {
        // Records without run lengths cannot be given to their keys.
        ReportStoredForm(*file, kCorruptedArraysText);
    }
    if (!hasFlags) ReportStoredForm(*file, kCorruptedArraysText);
    // A record that no key took, through length 0 or because the keys had run out, has no holder
    // to release it later. It is freed here, and its null entry makes the merge below skip it.
    for (std::int32_t j = 0; j < m; ++j) {
        if (records[j]->refCount != 0) continue;
        TzKeyAttributeFree(records[j]);
        records[j] = nullptr;
    }
    // Keys left without a record share the default one.
    TzKeyAttribute* shared = TzKeyDefaultAttribute();
    if (assigned < n) {
        ForEachSlot(assigned, n, [shared](TzStoredKey& slot, std::int32_t) { slot.attribute = shared; });
        // The default record is counted per key, like the others.
        shared->refCount += static_cast<std::uint32_t>(n - assigned);
    }
    // Done after values and records are assigned, since removing keys earlier would shift them
    // against the arrays.
    const bool dropped = !rising && DropKeysNotRising();
    if (dropped) ReportStoredForm(*file, kCorruptedArraysText);
    const KrzStatus* status = file->GetStatus();
    // Dropping keys releases records and moves slots, so the run list is used only if nothing was
    // dropped and no error is on the status.
    if (merged && !dropped && !(status && status->code != KrzStatusCode::Success)) {
        // The sharing MergeAttributes would leave, found run by run: a run takes the record
        // before it when equal, else the default one when equal to that (never the first run).
        const TzKeyAttribute* before = nullptr;
        std::int32_t first = 0;
        for (std::int32_t j = 0; j < m; ++j) {
            TzKeyAttribute* record = records[j];
            if (!record) continue;
            // Each count is still the run's length, so first moves along the keys. Take runs A of
            // 2 keys, B of 3 equal to A, and C of 1 equal to the default: B's keys move to A,
            // whose count becomes 5, C's key moves to the default record, and first goes 0, 2, 5.
            const auto take = static_cast<std::int32_t>(record->refCount);
            TzKeyAttribute* target = nullptr;
            if (before && SameAttributeData(before->flags, before->data, record->flags, record->data))
                target = const_cast<TzKeyAttribute*>(before);
            else if (before && SameAttributeData(record->flags, record->data, shared->flags, shared->data))
                target = shared;
            if (target) {
                ForEachSlot(first, first + take, [target](TzStoredKey& slot, std::int32_t) { slot.attribute = target; });
                target->refCount += static_cast<std::uint32_t>(take);
                // Freed after its slots point to the target, so no key is left with a freed
                // record.
                TzKeyAttributeFree(record);
            }
            // The next run is compared with the record the keys now hold, not with the one just
            // freed.
            before = target ? target : record;
            first += take;
        }
        *merged = true;
    }
    // Frees the list alone; the records now belong to the keys that hold them.
    KrzFree(records);
    RetrieveExtrapolation(file);
    return true;
}

// Closes the gaps in place in one pass. Each key is compared with the last one kept, not with its
// former neighbour: times 10, 30, 20, 25, 40 leave 10, 30, 40. Equal times count as not rising, so
// the earlier key stays.
bool TzCurve::DropKeysNotRising() noexcept
{
    std::int32_t kept = 0;
    bool dropped = false;
    for (std::int32_t i = 0; i < mCount; ++i) {
        TzStoredKey* slot = Slot(i);
        if (kept > 0 && !(slot->time > Slot(kept - 1)->time)) {
            // A dropped key gives up its hold on the record; a moved key below takes its hold
            // along, so the counts of moved keys stay right.
            ReleaseRecord(slot->attribute);
            *slot = TzStoredKey();
            dropped = true;
            continue;
        }
        // A key already in place must be left alone, as clearing the slot after the copy would
        // wipe it. A vacated slot is reset so that two slots do not claim the same hold.
        if (kept != i) {
            *Slot(kept) = *slot;
            *slot = TzStoredKey();
        }
        ++kept;
    }
    if (!dropped) return false;
    const std::int32_t former = mCount;
    mCount = kept;
    // The indices span the removed tail in the former numbering: going from 5 keys to 3 records 3
    // and 4.
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, kept);
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, former - 1);
    // Key positions have moved, so anything cached by position no longer fits.
    InvalidateCache();
    return true;
}

} // namespace krzsdk
