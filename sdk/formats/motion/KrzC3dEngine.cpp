// The C3D marker engine.
#include "formats/motion/KrzC3dEngine.h"

#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"
#include "io/KrzIOSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace krzsdk {

namespace {

// Reads and writes marker trajectories as C3D on top of the block, record and patch functions of
// KrzC3dFile. A read runs Open, ReadHeader, ReadMarkerNames and then ReadFrame per frame; the
// parameters met while reading names set the unit factor and axis map that ReadFrame applies. A
// write runs Open, WriteHeader, WriteMarkerNames, WriteFrame per frame, WriteEnd and Close. The
// data's position is known only after the names, so WriteEnd goes back to patch the header. Output
// goes to a temporary file that Close renames over the target, and mWriting separates the two
// directions.
constexpr std::int32_t kMaxMarkers = 65535;
// A label's width is one byte, and the text holds a blank after the longest name.
constexpr std::size_t kMaxNameLength = 254;
// The data bytes of one text parameter whose "next" still fits a signed word.
constexpr std::int64_t kMaxTextBytes = 32760;
constexpr std::int32_t kDescriptionWidth = 32;

bool Contains(const char* text, const char* part) noexcept
{
    return std::strstr(text, part) != nullptr;
}

bool Named(const KrzC3dRecord& record, const char* name) noexcept
{
    return std::strcmp(record.name, name) == 0;
}

// Only the parameters the engine looks at have their values decoded.
bool WantedByNames(const KrzC3dRecord& record) noexcept
{
    // The substring test also accepts numbered continuations such as LABELS2. USES_PREFIXES is
    // left out because only its presence matters, not its value.
    return Named(record, "UNITS") || Named(record, "X_SCREEN") || Named(record, "Y_SCREEN") ||
           Contains(record.name, "LABELS");
}

bool WantedByTimeCode(const KrzC3dRecord& record) noexcept
{
    return Named(record, "TIMECODES");
}

bool IsBlankOrNul(char c) noexcept
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void RemoveTemporary(const KrzString& path) noexcept
{
    if (path.IsEmpty()) return;
    // The C library's remove is a second try for when the first removal reports failure.
    if (!KrzFileRemove(path.Text())) std::remove(path.Text());
}

} // namespace

KrzC3dEngine::KrzC3dEngine(KrzIOSettings* settings, KrzString* failure) noexcept
    : mSettings(settings), mFailure(failure)
{}

KrzC3dEngine::~KrzC3dEngine()
{
    // An engine destroyed before Close drops the temporary file, so an unfinished write never
    // replaces the target.
    if (mWriting) {
        CloseStream();
        RemoveTemporary(mTemporaryPath);
    }
}

bool KrzC3dEngine::Open(const char* path, const char* mode)
{
    if (GetStream() != nullptr) {
        // Opening again abandons a write in progress: its temporary file is removed and the old
        // target stays.
        if (mWriting) {
            CloseStream();
            RemoveTemporary(mTemporaryPath);
            mWriting = false;
        } else {
            CloseStream();
        }
    }
    mTargetPath.Clear();
    mTemporaryPath.Clear();
    if (path == nullptr || path[0] == '\0' || mode == nullptr) return false;
    // Any mode without a w opens for binary reading, whatever else the mode says.
    if (std::strchr(mode, 'w') == nullptr) {
        std::FILE* stream = KrzFileOpenUtf8(path, "rb");
        if (stream == nullptr) return false;
        Attach(stream);
        return true;
    }
    KrzString folder = KrzPathGetFolderName(path);
    const bool hasFolder = std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr;
    // An empty folder for a path that has one means its copy failed: never write elsewhere.
    if (folder.IsEmpty() && hasFolder && path[0] != '/') return false;
    // A bare file name goes to the current folder and a file directly under the root to the root
    // itself.
    if (folder.IsEmpty()) folder = path[0] == '/' ? "/" : ".";
    if (folder.IsEmpty()) return false;
    // The temporary file shares the target's folder, so the final rename stays on one file system
    // and need not copy data.
    const KrzString temporary = KrzGetTempFileName(folder.Text(), ".krzwrite-");
    if (temporary.IsEmpty()) return false;
    mTargetPath = path;
    mTemporaryPath = temporary;
    // Comparing the stored paths shows whether both copies succeeded. Without the stored name the
    // temporary file could not be found again, so it is removed here through the local string.
    if (mTargetPath != path || mTemporaryPath != temporary) {
        RemoveTemporary(temporary);
        mTargetPath.Clear();
        mTemporaryPath.Clear();
        return false;
    }
    std::FILE* stream = KrzFileOpenUtf8(temporary.Text(), "wb");
    if (stream == nullptr) {
        RemoveTemporary(temporary);
        mTemporaryPath.Clear();
        return false;
    }
    // The file layer buffers whole runs itself.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    Attach(stream);
    // Set last, when the stream and both paths are in place; from here on Close and the destructor
    // act on the temporary file.
    mWriting = true;
    return true;
}

bool KrzC3dEngine::Close()
{
    if (GetStream() == nullptr) return false;
    if (!mWriting) return CloseStream();
    bool closed = CloseStream();
    if (closed) {
        // The target's mode has to be taken over before the rename, which replaces the file it is
        // read from.
        KrzFileAdoptModeOf(mTemporaryPath.Text(), mTargetPath.Text());
        closed = KrzFileRenameReplacing(mTemporaryPath.Text(), mTargetPath.Text());
    }
    // Reached both when closing the stream failed and when the rename failed; in either case the
    // temporary file goes and false is returned.
    if (!closed) RemoveTemporary(mTemporaryPath);
    mTemporaryPath.Clear();
    mTargetPath.Clear();
    mWriting = false;
    return closed;
}

std::int64_t KrzC3dEngine::FirstFrame(const KrzTimeValue& start, double rate) noexcept
{
    // Rounds to the nearest frame: 0.5 seconds at 100 frames per second gives floor(50.5), which
    // is 50.
    const double first = std::floor(start.GetSecondDouble() * rate + 0.5);
    // The negated comparisons also catch NaN, which ends up as INT64_MIN, and they keep the cast
    // below within the range of the integer.
    if (!(first > -9.0e18)) return INT64_MIN;
    if (!(first < 9.0e18)) return INT64_MAX;
    return static_cast<std::int64_t>(first);
}

bool KrzC3dEngine::ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount, double& rate,
                              double& scaleOut)
{
    if (GetStream() == nullptr || mWriting) return false;
    // The processor type decides how every later number is decoded, so it is detected before the
    // header is read; an unknown type is taken as Intel.
    const std::int32_t type = DetectProcessor();
    fileType = type >= KrzC3dIntel && type <= KrzC3dMips ? type : KrzC3dIntel;
    if (!KrzC3dFile::ReadHeader(nullptr) || pointCount <= 0) return false;
    // Both sections start inside the file, the data after the parameters, with room for a frame.
    const std::int64_t size = FileSize();
    // Block numbers count from 1, so block n starts at (n - 1) * kBlockSize. The 4 added below are
    // the bytes in front of the first parameter record.
    if (size < 0 || parameterBlock < 1 || dataStart <= parameterBlock) return false;
    if (std::int64_t(parameterBlock - 1) * kBlockSize + 4 > size) return false;
    // In C3D a negative scale marks floating-point data.
    const bool real = scale < 0.0f;
    // A point is four values of 4 bytes in the real format or of 2 bytes in the integer format, so
    // 40 markers take 640 or 320 bytes a frame.
    mPointBytes = std::int64_t(pointCount) * (real ? 16 : 8);
    mAnalogBytes = std::int64_t(analogPerFrame) * (real ? 4 : 2);
    if (std::int64_t(dataStart - 1) * kBlockSize + mPointBytes > size) return false;
    // ReadFrame measures the rest of the file against this size.
    mFileSize = size;
    markerCount = pointCount;
    // The inverse of FirstFrame: first frame 50 at a rate of 100 starts at 0.5 seconds.
    start.SetSecondDouble(double(firstFrame) / double(frameRate));
    // Both ends count, so frames 1 to 100 are 100 frames.
    frameCount = lastFrame - firstFrame + 1;
    rate = frameRate;
    scaleOut = 1.0;
    // Leaves the stream at the parameter section, which is where ApplyTimeCode expects to start.
    return SeekBlock(parameterBlock - 1);
}

// Applies one screen axis text such as "+Y" to the axis map; entry 0 is X_SCREEN and entry 1 is
// Y_SCREEN. The map stays a permutation of 1, 2 and 3 apart from signs, because the requested axis
// is swapped with whichever entry held it. From 1, 3, 2, "+Y" for entry 0 gives 2, 3, 1. Empty
// text, a lone sign or another letter changes nothing.
void KrzC3dEngine::ApplyScreen(std::int32_t entry, const char* text, std::size_t length) noexcept
{
    std::size_t at = 0;
    std::int32_t sign = 1;
    if (length > 0 && (text[0] == '+' || text[0] == '-')) {
        sign = text[0] == '-' ? -1 : 1;
        at = 1;
    }
    if (at >= length) return;
    const char letter = Lower(text[at]);
    if (letter < 'x' || letter > 'z') return;
    const std::int32_t axis = letter - 'x' + 1;
    std::int32_t k = 0;
    while (k < 3 && std::abs(axisMap[k]) != axis) ++k;
    if (k == 3) return;
    // The order matters when the axis already sits in this entry: the second assignment then
    // overwrites the first and only the sign changes.
    axisMap[k] = sign * std::abs(axisMap[entry]);
    axisMap[entry] = sign * axis;
}

void KrzC3dEngine::ReadParameters(KrzMotionNameList& labels, std::int32_t markerCount, bool actorPrefix) noexcept
{
    KrzC3dRecord record;
    while (NextRecord(record, &WantedByNames)) {
        if (record.IsGroup()) {
            // Label records count only when they carry this id, so a POINT group with an id other
            // than 1 must come before its labels.
            if (Named(record, "POINT")) pointGroup = record.GroupId();
            continue;
        }
        // Tested ahead of the value check below, because this record's value is not decoded and
        // would be skipped there.
        if (Named(record, "USES_PREFIXES")) {
            if (actorPrefix) keepPrefixes = true;
            continue;
        }
        const char* text = record.value.Text();
        const std::size_t length = static_cast<std::size_t>(record.value.ByteCount());
        if (text == nullptr) continue;
        if (Named(record, "UNITS")) {
            if (length == 0) continue;
            // The factor starts at 0.1 and ends as centimetres per file unit: "mm" keeps 0.1, "cm"
            // gives 1, "in" 2.54, "ft" 30.48 and "m" 100. Only the first letter counts, except
            // that a second m tells millimetres from metres.
            switch (Lower(text[0])) {
            case 'c': unitFactor *= 10.0; break;
            case 'f': unitFactor *= 12.0 * 25.4; break;
            case 'i': unitFactor *= 25.4; break;
            case 'm': unitFactor *= length > 1 && Lower(text[1]) == 'm' ? 1.0 : 1000.0; break;
            default: break;
            }
        } else if (Named(record, "X_SCREEN")) {
            ApplyScreen(0, text, length);
        } else if (Named(record, "Y_SCREEN")) {
            ApplyScreen(1, text, length);
        } else if (Contains(record.name, "LABELS") && record.id == pointGroup) {
            const std::int32_t dimensions = record.value.GetDimensionCount();
            const std::size_t width =
                dimensions > 0 ? static_cast<std::size_t>(record.value.DimensionSize(dimensions - 1)) : 1;
            if (width == 0) continue;
            // The division drops an incomplete text at the end, so every label read below lies
            // wholly inside the value.
            const std::size_t texts = length / width;
            for (std::size_t t = 0; t < texts && t < std::size_t(kLabelRun) && labels.GetCount() < markerCount; ++t) {
                const char* label = text + t * width;
                // Labels are padded to a fixed width; trailing blanks and zero bytes are cut,
                // while blanks inside a name stay.
                std::size_t used = width;
                while (used > 0 && IsBlankOrNul(label[used - 1])) --used;
                if (!labels.Add(label, used)) return;
            }
        }
    }
}

bool KrzC3dEngine::ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool actorPrefix)
{
    // Everything the parameters can change is set back first, so a second file does not inherit
    // units, axes or prefixes from the one before.
    pointGroup = 1;
    keepPrefixes = false;
    unitFactor = 0.1;
    // By default file X stays on the X axis, file Y goes to scene Z and file Z to scene Y.
    axisMap[0] = 1;
    axisMap[1] = 3;
    axisMap[2] = 2;
    if (GetStream() == nullptr || mWriting || markerCount < 0) return false;
    KrzMotionNameList labels;
    // A parameter section that cannot be read is not an error; the markers then get numbers as
    // names.
    if (SeekBlock(parameterBlock - 1) && SkipBytes(4)) ReadParameters(labels, markerCount, actorPrefix);
    for (std::int32_t i = 0; i < markerCount; ++i) {
        KrzString name;
        if (i < labels.GetCount()) {
            const KrzString& label = labels.At(i);
            const int colon = label.Find(':');
            // The prefix ends at the first colon. "A:B:C" becomes "B_C" here, or "A_B_C" when
            // prefixes are kept, since the loop below replaces the colons that remain.
            name = !keepPrefixes && colon >= 0 ? label.SubstringFrom(static_cast<std::size_t>(colon) + 1) : label;
            for (std::size_t c = 0; c < name.Length(); ++c)
                if (name.CharValueAt(static_cast<int>(c)) == ':') name.CharAt(static_cast<int>(c)) = '_';
        } else {
            char number[16];
            // A marker without a label is named by its index from 0, so the eighth becomes "0007".
            KrzFormatText(number, sizeof number, "%04d", static_cast<int>(i));
            name = number;
        }
        if (!names.Add(name.Text(), name.Length())) return false;
    }
    // Moves to the first frame, so ReadFrame can follow directly.
    return SeekBlock(dataStart - 1);
}

bool KrzC3dEngine::ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                             std::int32_t& frameNumber, const KrzTimeValue& period, bool)
{
    if (GetStream() == nullptr || mWriting || markerCount != pointCount) return false;
    // A frame the rest of the file cannot hold fails before it takes memory.
    const std::int64_t here = std::int64_t(CurrentBlock() < 0 ? 0 : CurrentBlock()) * kBlockSize + BufferPosition();
    if (mFileSize - here < mPointBytes) return false;
    // Frames are appended, so markers already in the array keep their places.
    const int first = markers.GetCount();
    const std::int64_t wanted = std::int64_t(first) + markerCount;
    if (wanted > INT32_MAX || !markers.Resize(static_cast<int>(wanted))) return false;
    // Taken only after the resize, which may move the array.
    KrzVector4* out = markers.GetAddressAt(first);
    const double pointScale = scale;
    for (std::int32_t k = 0; k < markerCount; ++k) {
        KrzC3dPoint point;
        if (!point.Read(*this, pointScale, 0, unitFactor)) return false;
        double scene[3] = {0.0, 0.0, 0.0};
        // X is negated for a positive map entry, whereas Y and Z are negated for a negative one.
        // Exchanging Y and Z alone would mirror the scene, and the flipped X undoes that. With the
        // default map the point 10, 20, 30 becomes -10, 30, 20.
        scene[std::abs(axisMap[0]) - 1] = axisMap[0] > 0 ? -point.x : point.x;
        scene[std::abs(axisMap[1]) - 1] = axisMap[1] < 0 ? -point.y : point.y;
        scene[std::abs(axisMap[2]) - 1] = axisMap[2] < 0 ? -point.z : point.z;
        // The fourth component carries visibility: 0 for a valid point and 1 for a missing one,
        // split at 0.5 when written.
        out[k] = KrzVector4(scene[0], scene[1], scene[2], point.valid ? 0.0 : 1.0);
    }
    // Analog samples follow the points of each frame and must be passed over to reach the next
    // frame.
    if (!SkipBytes(mAnalogBytes)) return false;
    // The number and the time advance only after the whole frame has been read.
    ++frameNumber;
    time += period;
    return true;
}

bool KrzC3dEngine::ApplyTimeCode() noexcept
{
    if (GetStream() == nullptr || mWriting) return false;
    // The place is remembered and restored after the scan, so the caller can go on with the
    // parameters as if nothing had been read.
    const std::int32_t block = CurrentBlock();
    const std::int32_t position = BufferPosition();
    bool found = false;
    std::int32_t parts[4] = {0, 0, 0, 0};
    if (SkipBytes(4)) {
        KrzC3dRecord record;
        while (NextRecord(record, &WantedByTimeCode)) {
            if (record.IsGroup() || !Named(record, "TIMECODES") || !record.HasValue()) continue;
            // Only the first TIMECODES record with a value is looked at; if it is not at least
            // four 16-bit integers, the import start stays unchanged.
            if (record.value.GetType() == KrzC3dValue::Int16 && record.value.ElementCount() >= 4) {
                for (int i = 0; i < 4; ++i) parts[i] = static_cast<std::int32_t>(record.value.GetInt64At(std::uint64_t(i)));
                found = true;
            }
            break;
        }
    }
    SeekPlace(block, position);
    if (!found || mSettings == nullptr) return false;
    KrzTimeValue offset(0);
    offset.SetTime(parts[0], parts[1], parts[2], parts[3], 0, KrzTimeMode::Default);
    const KrzTimeValue start = mSettings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(0));
    // The offset is added to the stored start, so a second call would add it again.
    return mSettings->SetTimeProp(KrzMotionOptions::ImportStart, start + offset);
}

bool KrzC3dEngine::Refuse(const char* message) noexcept
{
    // Marking the write as failed makes the later write calls answer false too, so one refusal
    // ends the whole file.
    FailWrite();
    if (mFailure != nullptr) *mFailure = message;
    return false;
}

bool KrzC3dEngine::RefuseMarker(const char* format, const char* name) noexcept
{
    char text[512];
    // The name is passed as an argument and the format comes from this engine, so percent signs in
    // a marker name are harmless.
    KrzFormatText(text, sizeof text, format, name != nullptr ? name : "");
    return Refuse(text);
}

bool KrzC3dEngine::WriteHeader(std::int32_t markerCount, const KrzTimeValue& start, std::int32_t frameCount,
                               double rate, double formatSign)
{
    if (GetStream() == nullptr || !mWriting) return false;
    if (markerCount > kMaxMarkers) {
        char text[96];
        KrzFormatText(text, sizeof text, "Vicon C3D holds at most 65535 markers, not %d", static_cast<int>(markerCount));
        return Refuse(text);
    }
    const std::int64_t first = FirstFrame(start, rate);
    const std::int64_t last = first + std::int64_t(frameCount) - 1;
    // Frame numbers are stored as 16-bit words, so the last one counts as well: 600 frames from
    // 65000 would end at 65599 and are refused. A NaN rate fails the negated comparison.
    if (markerCount < 0 || frameCount <= 0 || frameCount > 65535 || first < 0 || last > 65535 ||
        !(rate > 0.0) || !(rate < 1.0e30)) {
        FailWrite();
        return false;
    }
    pointCount = markerCount;
    analogPerFrame = 0;
    interpolationGap = 0;
    // The sign of the scale selects the format: negative for real values, otherwise 16-bit
    // integers at a fixed scale.
    scale = formatSign < 0.0 ? -1.0f : kIntegerScale;
    // A placeholder, since the length of the parameter section is not known until WriteMarkerNames
    // has finished.
    dataStart = 0;
    samplesPerFrame = 1;
    frameRate = static_cast<float>(rate);
    events.Free();
    eventCount = 0;
    firstFrame = static_cast<std::int32_t>(first);
    lastFrame = static_cast<std::int32_t>(last);
    parameterBlock = 2;
    KrzC3dFile::WriteHeader(nullptr);
    const std::int64_t end = Tell();
    if (end < 0 || end > kBlockSize) return Refuse("The C3D header does not fit its block");
    // Fills up the header's block, so that the parameters start exactly at block 2.
    WriteFill(0, static_cast<std::size_t>(kBlockSize - end));
    return !WriteFailed();
}

bool KrzC3dEngine::WriteMarkerNames(const KrzMotionNameList& names)
{
    if (GetStream() == nullptr || !mWriting) return false;
    // Only the address is kept, for the messages of WriteFrame, so the list must outlive the last
    // frame written.
    mNames = &names;
    for (std::int32_t i = 0; i < names.GetCount(); ++i)
        if (names.At(i).Length() > kMaxNameLength)
            return RefuseMarker("Marker \"%s\" has a name longer than 254 characters", names.At(i).Text());
    WritePointParameters();
    WriteLabels(names);
    const std::int64_t end = Tell();
    if (end < 0) {
        FailWrite();
        return false;
    }
    // Rounds up to a whole block. With 512-byte blocks an end at 1300 is padded to 1536, and the
    // data starts in block 4.
    const std::int64_t padded = (end + kBlockSize - 1) / kBlockSize * kBlockSize;
    WriteFill(0, static_cast<std::size_t>(padded - end));
    const std::int64_t block = padded / kBlockSize + 1;
    if (block > 65535) return Refuse("The marker names do not fit a C3D parameter section");
    dataStart = static_cast<std::int32_t>(block);
    dataStartValuePatch.value = static_cast<std::uint16_t>(dataStart);
    dataStartValuePatch.Rewrite(*this);
    // The patch above moved the file position, so it is set back to where the frames begin.
    Seek(padded, SEEK_SET);
    return !WriteFailed();
}

bool KrzC3dEngine::WriteLabels(const KrzMotionNameList& names) noexcept
{
    const std::int32_t count = names.GetCount();
    if (count == 0) return true;
    std::size_t longest = 0;
    for (std::int32_t i = 0; i < count; ++i)
        if (names.At(i).Length() > longest) longest = names.At(i).Length();
    if (longest > kMaxNameLength) {
        FailWrite();
        return false;
    }
    const std::int32_t width = static_cast<std::int32_t>(longest) + 1;
    // 255 names a parameter, fewer when wide names would make the record too long for its "next".
    std::int32_t run = kLabelRun;
    // With a longest name of 254 the width is 255, and 255 texts would take 65025 bytes; the run
    // drops to 32760 / 255, which is 128.
    if (std::int64_t(run) * width > kMaxTextBytes) run = static_cast<std::int32_t>(kMaxTextBytes / width);
    // Both passes use the same run, so DESCRIPTIONS2 covers the same markers as LABELS2.
    for (int pass = 0; pass < 2; ++pass) {
        const bool labels = pass == 0;
        const std::int32_t textWidth = labels ? width : kDescriptionWidth;
        // The first parameter has no number: 300 short names go into LABELS with 255 texts and
        // LABELS2 with 45.
        for (std::int32_t first = 0, number = 1; first < count; first += run, ++number) {
            const std::int32_t texts = count - first < run ? count - first : run;
            char parameter[32];
            if (number == 1) {
                KrzFormatText(parameter, sizeof parameter, "%s", labels ? "LABELS" : "DESCRIPTIONS");
            } else {
                KrzFormatText(parameter, sizeof parameter, "%s%i", labels ? "LABELS" : "DESCRIPTIONS", number);
            }
            KrzC3dRecord record;
            const std::int32_t sizes[2] = {textWidth, texts};
            if (!record.Set(parameter, static_cast<std::int8_t>(pointGroup)) ||
                !record.value.Init(KrzC3dValue::Char, 2, sizes)) {
                FailWrite();
                return false;
            }
            std::uint8_t* data = record.value.Data();
            // The blanks pad the shorter names and are the whole content of the descriptions.
            std::memset(data, ' ', static_cast<std::size_t>(record.value.ByteCount()));
            if (labels) {
                for (std::int32_t t = 0; t < texts; ++t) {
                    const KrzString& name = names.At(first + t);
                    // Fits without a terminator, because no name is longer than the width less
                    // one.
                    std::memcpy(data + std::size_t(t) * std::size_t(width), name.Text(), name.Length());
                }
            }
            if (!record.Write(*this)) return false;
        }
    }
    return !WriteFailed();
}

bool KrzC3dEngine::WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue&, std::int32_t)
{
    if (GetStream() == nullptr || !mWriting || WriteFailed()) return false;
    const double pointScale = scale;
    for (std::int32_t k = 0; k < count; ++k) {
        const KrzVector4& marker = markers[k];
        KrzC3dPoint point;
        // Undoes the default axis map of ReadFrame: the scene position -10, 30, 20 is written as
        // 10, 20, 30.
        point.x = -marker.x;
        point.y = marker.z;
        point.z = marker.y;
        point.valid = marker.w <= 0.5;
        if (point.Write(*this, pointScale, kWriteUnit)) continue;
        // Write answers false both for a failed stream and for a position the format cannot hold;
        // only the second gets a message naming the marker.
        if (WriteFailed()) return false;
        const char* name = mNames != nullptr && k < mNames->GetCount() ? mNames->At(k).Text() : "";
        return RefuseMarker(pointScale < 0.0 ? "Marker \"%s\" has a position the C3D real format cannot hold"
                                       : "Marker \"%s\" lies outside the C3D integer format's range; use the real format",
                      name);
    }
    return !WriteFailed();
}

bool KrzC3dEngine::WriteEnd()
{
    if (GetStream() == nullptr || !mWriting || WriteFailed()) return false;
    // With parameterBlock 2 the word is 0x5002: the low byte locates the parameters and 0x50 is
    // the C3D key.
    headerWordPatch.value = static_cast<std::uint16_t>(0x5000 | (parameterBlock & 0xFFF));
    dataStartPatch.value = static_cast<std::uint16_t>(dataStart);
    headerWordPatch.Rewrite(*this);
    dataStartPatch.Rewrite(*this);
    // Byte 2 of the parameter section counts its blocks (a byte: larger sections state 255 and are
    // found through their records' links).
    const std::int32_t blocks = dataStart - parameterBlock;
    if (Seek(std::int64_t(parameterBlock - 1) * kBlockSize + 2, SEEK_SET))
        WriteByte(static_cast<std::uint8_t>(blocks > 255 ? 255 : blocks));
    else
        FailWrite();
    // The patches left the position near the start, so it returns to the end of the data.
    return Seek(0, SEEK_END) && !WriteFailed();
}

} // namespace krzsdk
