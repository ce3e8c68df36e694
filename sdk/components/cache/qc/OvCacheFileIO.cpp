/*
 * Writes and reads cache data files as big-endian IFF chunks. A file holds a CACH header group
 * with version, start and end time, then one MYCH group per time; in it each channel is a name
 * chunk, a SIZE chunk and a typed array. Reading is a forward walk: Open checks the header,
 * SeekToTime or NextTimeGroup enters a group, then FindChannel, ReadSize and ReadTyped must follow
 * in that order before LeaveTimeGroup. Writing fills a temporary file, and Close puts it in place
 * of the target only if no failure was noted. Both directions share the IFF object, its position
 * and the file name.
 */
#include "components/cache/qc/OvCacheFileIO.h"

#include "components/cache/qc/OvCacheChannel.h"
#include "components/cache/qc/detail/OvCacheReplace.h"
#include "components/cache/qc/detail/OvCacheText.h"
#include "foundation/KrzMemory.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <string>

namespace krzsdk {

namespace {

// Writers and readers share these tags, so changing one makes existing files unreadable. The array
// tag also carries the element type: data written under FBCA is refused when read as DBLA.
const OvIffId kCACH("CACH"), kMYCH("MYCH"), kVRSN("VRSN"), kSTIM("STIM"), kETIM("ETIM"), kTIME("TIME"), kSIZE("SIZE"),
    kCHNM("CHNM"), kDBLA("DBLA"), kDVCA("DVCA"), kINTA("INTA"), kFBCA("FBCA"), kFVCA("FVCA"), kBOOL("BOOL");

void PutBig32(unsigned char* out, std::uint32_t v) noexcept
{
    // The highest byte goes first: 250 becomes 00 00 00 FA. Signed values are cast to unsigned by
    // the callers and back after reading, so -250 travels as FF FF FF 06.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

std::uint32_t GetBig32(const unsigned char* p) noexcept
{
    // The casts come before the shifts because a plain byte promotes to int, and shifting 0x80 or
    // more by 24 would not fit in it.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reverses every word of `wordBytes` bytes (4 or 8) between memory and big-endian order.
void SwapWords(unsigned char* to, const unsigned char* from, std::size_t bytes, std::size_t wordBytes) noexcept
{
    // The swap is unconditional, so it expects little-endian memory; the same call serves writing
    // and reading. The float 1.0 lies in memory as 00 00 80 3F and is stored as 3F 80 00 00. Bytes
    // beyond the last whole word are not copied, so callers pass a multiple of wordBytes.
    if (wordBytes == 8) {
        for (std::size_t at = 0; at + 8 <= bytes; at += 8) {
            std::uint64_t word;
            // Copying through a local word keeps this valid for chunk data that is not aligned to
            // the word size.
            std::memcpy(&word, from + at, 8);
            word = __builtin_bswap64(word);
            std::memcpy(to + at, &word, 8);
        }
    } else {
        for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
            std::uint32_t word;
            std::memcpy(&word, from + at, 4);
            word = __builtin_bswap32(word);
            std::memcpy(to + at, &word, 4);
        }
    }
}

// A text of up to `n` bytes, ending at its first NUL; false when it could not be made.
bool TextOf(const void* data, std::int64_t n, OvWString& text) noexcept
{
    // The callers pass n above 0 and a checked pointer. Text without a NUL is taken at its full
    // length, so the copy is what gives the converter its terminator.
    const auto* bytes = static_cast<const char*>(data);
    const void* nul = std::memchr(bytes, '\0', static_cast<std::size_t>(n));
    const std::size_t length = nul ? static_cast<const char*>(nul) - bytes : static_cast<std::size_t>(n);
    // Building the string can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        const std::string copy(bytes, length);
        return detail::OvCacheFromUtf8(copy.c_str(), text);
    } catch (...) {
        return false;
    }
}

} // namespace

// --- free functions ----------------------------------------------------------------------------

OvIffId OvCacheContainerOfFormat(const OvWString& word) noexcept
{
    if (word == u"qcc") return OvIffIdFOR4;
    if (word == u"qcx") return OvIffIdFOR8;
    return OvIffId();
}

// Needs four readable bytes unless the pointer is null. Null and any other tag give the empty id,
// which OvCacheCreateIffFile can turn into its default.
OvIffId OvCacheContainerOfBytes(const unsigned char* bytes) noexcept
{
    if (!bytes) return OvIffId();
    const OvIffId id(GetBig32(bytes));
    return id == OvIffIdFOR4 || id == OvIffIdFOR8 ? id : OvIffId();
}

OvIffId OvCacheContainerOfFile(const OvWString& name) noexcept
{
    std::string path;
    if (!detail::OvCacheUtf8(name, path)) return OvIffId();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return OvIffId();
    unsigned char bytes[4];
    // A file shorter than four bytes ends like one that cannot be opened: with the empty id.
    const bool whole = std::fread(bytes, 1, 4, file) == 4;
    std::fclose(file);
    return whole ? OvCacheContainerOfBytes(bytes) : OvIffId();
}

// Only an empty tag can fall back to the FOR8 object, and only with useDefault; another unknown
// tag gives null. The object is built in a KrzMalloc block, so it must be released with
// OvCacheDeleteIffFile and not with delete.
OvIffBuffer* OvCacheCreateIffFile(OvIffId tag, bool useDefault) noexcept
{
    if (tag == OvIffIdFOR4) {
        void* block = KrzMalloc(sizeof(OvIffFile4));
        return block ? new (block) OvIffFile4() : nullptr;
    }
    if (tag == OvIffIdFOR8 || (useDefault && tag.value == 0)) {
        void* block = KrzMalloc(sizeof(OvIffFile8));
        return block ? new (block) OvIffFile8() : nullptr;
    }
    return nullptr;
}

void OvCacheDeleteIffFile(OvIffBuffer* file) noexcept
{
    if (!file) return;
    file->~OvIffBuffer();
    KrzFree(file);
}

// --- the interface's typed dispatch -----------------------------------------------------------

bool OvCacheFileIO::WriteTyped(std::int32_t dataType, const void* data, std::int32_t count) noexcept
{
    // The count is in elements, not in numbers: a vector array with count 2 reads six values from
    // data. An unknown type writes nothing and returns false.
    switch (dataType) {
    case OvCacheDoubleArray: return WriteDoubleArray(static_cast<const double*>(data), count);
    case OvCacheDoubleVectorArray: return WriteDoubleVectorArray(static_cast<const double*>(data), count);
    case OvCacheInt32Array: return WriteInt32Array(static_cast<const std::int32_t*>(data), count);
    case OvCacheFloatArray: return WriteFloatArray(static_cast<const float*>(data), count);
    case OvCacheFloatVectorArray: return WriteFloatVectorArray(static_cast<const float*>(data), count);
    default: return false;
    }
}

bool OvCacheFileIO::ReadTyped(std::int32_t dataType, void* data, std::int32_t count) noexcept
{
    // The buffer must hold count elements of the given type; its size cannot be checked here.
    // ReadSize on the chunk before the array supplies that count.
    switch (dataType) {
    case OvCacheDoubleArray: return ReadDoubleArray(static_cast<double*>(data), count);
    case OvCacheDoubleVectorArray: return ReadDoubleVectorArray(static_cast<double*>(data), count);
    case OvCacheInt32Array: return ReadInt32Array(static_cast<std::int32_t*>(data), count);
    case OvCacheFloatArray: return ReadFloatArray(static_cast<float*>(data), count);
    case OvCacheFloatVectorArray: return ReadFloatVectorArray(static_cast<float*>(data), count);
    default: return false;
    }
}

// --- the IFF implementation --------------------------------------------------------------------

OvCacheFileIffIO::OvCacheFileIffIO(std::int32_t ioMode, const OvWString& formatWord) noexcept
    : OvCacheFileIO(ioMode), format(formatWord), eightByteForm(formatWord == u"qcx")
{
    // A word other than qcc or qcx leaves iff null here. OpenIn then picks the container from the
    // first bytes of the file, so such an object cannot write before it is opened.
    iff = OvCacheCreateIffFile(OvCacheContainerOfFormat(formatWord), false);
}

OvCacheFileIffIO::~OvCacheFileIffIO()
{
    // A write never closed successfully is not put in place.
    Discard();
    OvCacheDeleteIffFile(iff);
    KrzFreeIfSet(scratch);
}

bool OvCacheFileIffIO::Open(const OvWString& name) noexcept { return OpenIn(name, mode); }

// Ignores the mode given to the constructor, so an IO made for writing can also look into an
// existing file.
bool OvCacheFileIffIO::OpenForReading(const OvWString& name) noexcept { return OpenIn(name, OvCacheRead); }

// Reading succeeds only with a valid header and leaves the position behind it, at the first time
// group. Writing and appending work on a temporary file whose name is kept in temporary; that
// pointer is what later tells Close that there is something to put in place.
bool OvCacheFileIffIO::OpenIn(const OvWString& name, std::int32_t ioMode) noexcept
{
    if (name.Length() == 0) {
        std::fprintf(stderr, "components\\ov\\ovCache\\ovCacheFileIffIO:126 assertion failed ((fileName.length() > 0))\n");
        return false;
    }
    // Must come before fileName changes: Close commits a pending write to the name held there, so
    // the other order would put the old data under the new name.
    if (IsOpen()) Close();
    std::string targetPath;
    if (!fileName.Assign(name) || !detail::OvCacheUtf8(name, targetPath)) return false;
    const char* target = targetPath.c_str();
    // An object created here is kept for later opens. A missing, short or foreign file yields the
    // empty id and so the FOR8 form.
    if (!iff) iff = OvCacheCreateIffFile(OvCacheContainerOfFile(name), true);
    if (!iff) return false;
    // Set before ReadHeader runs, because ReadHeader refuses to work unless openMode is
    // OvCacheRead.
    openMode = ioMode;
    writeFailed = false;
    if (ioMode == OvCacheRead) {
        if (!iff->Open(target, "r")) return false;
        if (ReadHeader()) return true;
        // A file without a valid header is not kept open.
        iff->Close();
        return false;
    }
    // Writes go to a file beside the target; the old file stays until Close.
    std::string path;
    try {
        if (!detail::OvCacheMakeTemporary(target, path)) return false;
        temporary = KrzStrDup(path.c_str());
        if (!temporary) {
            detail::OvCacheDiscardTemporary(path);
            return false;
        }
        bool appendOld = false;
        if (ioMode == OvCacheAppend) {
            std::ifstream in(target, std::ios::binary);
            // A missing or empty old file is treated as a new one. The check is also needed for
            // the copy below: inserting an empty stream buffer sets the fail bit on the output,
            // which would look like a failed write.
            if (in && in.peek() != std::ifstream::traits_type::eof()) {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << in.rdbuf();
                // Flushing first brings buffered write errors to light in the test below; left to
                // the destructor they would go unnoticed. Both streams are closed at the end of
                // their blocks, before the IFF object opens the copy.
                out.flush();
                if (!out) {
                    detail::OvCacheDiscardTemporary(path);
                    KrzFree(temporary);
                    temporary = nullptr;
                    return false;
                }
                appendOld = true;
            }
        }
        const bool opened = iff->Open(path.c_str(), appendOld ? "r+" : "w");
        // Appending starts behind the copied groups; without the seek, new chunks would overwrite
        // the old ones from the start.
        if (opened && appendOld) iff->Seek(0, 2);
        if (!opened) {
            detail::OvCacheDiscardTemporary(path);
            KrzFree(temporary);
            temporary = nullptr;
        }
        return opened;
    } catch (...) {
        detail::OvCacheDiscardTemporary(path);
        KrzFreeIfSet(temporary);
        temporary = nullptr;
        return false;
    }
}

// With nothing open this is a success. A file opened for reading has no temporary and only reports
// how its closing went.
bool OvCacheFileIffIO::Close() noexcept
{
    if (!IsOpen()) return true;
    // The IFF file is closed before the commit, since its result decides whether the temporary
    // file is complete enough to replace the target.
    const bool closed = iff->Close() == 0;
    if (!temporary) return closed;
    bool ok = closed && !writeFailed;
    std::string target;
    try {
        const std::string path(temporary);
        // A target name that cannot be made (memory) fails the close; the old file stays.
        ok = ok && detail::OvCacheUtf8(fileName, target) && detail::OvCacheCommitTemporary(path, target);
        if (!ok) detail::OvCacheDiscardTemporary(path);
    } catch (...) {
        ok = false;
    }
    KrzFree(temporary);
    temporary = nullptr;
    return ok;
}

// Unlike Close, this never touches the target: the temporary file is removed even if all writes
// succeeded. Errors are swallowed because the destructor calls it.
void OvCacheFileIffIO::Discard() noexcept
{
    if (IsOpen()) iff->Close();
    if (!temporary) return;
    try {
        detail::OvCacheDiscardTemporary(std::string(temporary));
    } catch (...) {
    }
    KrzFree(temporary);
    temporary = nullptr;
}

// Consumes one chunk or group whatever its tag. True with matched false means that something else,
// or an empty chunk, was skipped; true with matched true means that text was read. Callers that
// require the tag must test both.
bool OvCacheFileIffIO::ReadText(OvIffId tag, OvWString& text, bool& matched) noexcept
{
    matched = false;
    OvIffId id;
    std::int64_t size = 0;
    const unsigned r = iff->ReadChunkHeader(id, size);
    if (r == OvIffGroup) return iff->SkipGroup() == 0;
    if (r != OvIffOk) return false;
    bool read = false;
    if (id == tag && size > 0) {
        matched = true;
        if (const void* data = iff->ReadChunkData(size)) read = TextOf(data, size, text);
    }
    if (iff->SkipChunk() != 0) return false;
    return !matched || read;
}

bool OvCacheFileIffIO::ReadHeader() noexcept
{
    if (!IsOpen() || openMode != OvCacheRead) return false;
    OvIffId id, type;
    if (iff->EnterGroup(id, type) != 0 || type != kCACH) return false;
    bool matched = false;
    OvWString text;
    // The first member is consumed even if it is not VRSN, and version then keeps its value. The
    // next two must be STIM and ETIM in this order, each of 4 bytes.
    if (!ReadText(kVRSN, text, matched)) return false;
    if (matched) version = text;
    std::int32_t values[2] = {0, 0};
    const OvIffId tags[2] = {kSTIM, kETIM};
    for (int i = 0; i < 2; ++i) {
        std::int64_t size = 0;
        const void* data = iff->ReadChunk(id, size);
        if (!data || id != tags[i] || size != 4) return false;
        values[i] = static_cast<std::int32_t>(GetBig32(static_cast<const unsigned char*>(data)));
    }
    if (iff->LeaveGroup() != 0) return false;
    // The times are set only after the whole group has been accepted, so a broken header leaves
    // the earlier ones unchanged.
    startTime = values[0];
    endTime = values[1];
    return true;
}

bool OvCacheFileIffIO::WriteHeader(const OvWString& text, std::int32_t start, std::int32_t end) noexcept
{
    if (!iff) return false;
    unsigned char bytes[4];
    std::string utf8;
    // The && chain stops at the first failure, so nothing further is written to a header that is
    // already incomplete.
    bool ok = detail::OvCacheUtf8(text, utf8) && iff->BeginGroup(iff->GroupId(0), kCACH) == 0 &&
              iff->BeginChunkUnsized(kVRSN) == 0 && iff->WriteString(utf8.c_str()) == 0 && iff->EndChunk() == 0;
    PutBig32(bytes, static_cast<std::uint32_t>(start));
    ok = ok && iff->WriteChunk(kSTIM, 4, bytes) == 0;
    PutBig32(bytes, static_cast<std::uint32_t>(end));
    ok = ok && iff->WriteChunk(kETIM, 4, bytes) == 0 && iff->EndGroup() == 0;
    return Note(ok);
}

bool OvCacheFileIffIO::BeginTimeGroup() noexcept
{
    return iff && Note(iff->BeginGroup(iff->GroupId(0), kMYCH) == 0);
}

bool OvCacheFileIffIO::EndTimeGroup() noexcept { return iff && Note(iff->EndGroup() == 0); }

// Passes over groups of other types and stops inside the next MYCH group, where its TIME chunk is
// read first. A successful call is paired with LeaveTimeGroup.
bool OvCacheFileIffIO::NextTimeGroup() noexcept
{
    if (!IsOpen()) return false;
    for (;;) {
        OvIffId id, type;
        if (iff->EnterGroup(id, type) != 0) return false;
        if (type == kMYCH) return true;
        if (iff->LeaveGroup() != 0) return false;
    }
}

bool OvCacheFileIffIO::LeaveTimeGroup() noexcept { return IsOpen() && iff->LeaveGroup() == 0; }

bool OvCacheFileIffIO::WriteTime(std::int32_t time) noexcept { return WriteIntChunk(kTIME, time); }

bool OvCacheFileIffIO::ReadTime(std::int32_t& time) noexcept { return ReadIntChunk(kTIME, time); }

// Relies on groups being stored in ascending time. It searches forward from the current position
// and rewinds at most once. With times 0, 250, 500 and the position after 500, a search for 250
// meets the end, rewinds, passes 0 and stops inside the group of 250. Searching for 300 from the
// start passes 0 and 250, meets 500 and fails. On success the caller is inside the group, behind
// its TIME chunk, and must leave it.
bool OvCacheFileIffIO::SeekToTime(std::int32_t time, std::int32_t& found) noexcept
{
    if (!IsOpen()) return false;
    bool passed = false;
    bool rewound = false;
    for (;;) {
        // Remembered before the group is entered, so that the search can step back in front of it.
        const std::int64_t before = iff->Tell();
        if (!NextTimeGroup()) {
            // Having passed smaller times or rewound already, a second look from the start is not
            // made; this also keeps the loop from running forever.
            if (passed || rewound || !Rewind()) return false;
            rewound = true;
            continue;
        }
        std::int32_t groupTime = 0;
        const bool timed = ReadTime(groupTime);
        if (timed && groupTime == time) {
            found = groupTime;
            return true;
        }
        if (!timed || groupTime < time) {
            if (!LeaveTimeGroup()) return false;
            passed = true;
            continue;
        }
        // Above the time: stay before this group, so that a later search finds it.
        if (!LeaveTimeGroup()) return false;
        if (passed || rewound) {
            iff->Seek(before, 0);
            return false;
        }
        if (!Rewind()) return false;
        rewound = true;
    }
}

// Gives 0 for a missing or malformed chunk as well as for a stored count of 0; the result alone
// does not tell them apart.
std::uint32_t OvCacheFileIffIO::ReadSize() noexcept
{
    if (!IsOpen()) return 0;
    OvIffId id;
    std::int64_t size = 0;
    const void* data = iff->ReadChunk(id, size);
    if (!data || id != kSIZE || size != 4) return 0;
    return GetBig32(static_cast<const unsigned char*>(data));
}

// Writes two chunks: the element count, then the data. Three float vectors give SIZE 3 and an FVCA
// chunk of 36 bytes. Null data is accepted only with count 0.
bool OvCacheFileIffIO::WriteArray(OvIffId tag, const void* data, std::int32_t count, std::size_t elementBytes,
                                  std::size_t wordBytes) noexcept
{
    if (!iff || count < 0 || (count > 0 && !data)) return Note(false);
    // Computed in 64 bits because a large count times 24 bytes does not fit in 32.
    const std::int64_t bytes = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(elementBytes);
    unsigned char size[4];
    PutBig32(size, static_cast<std::uint32_t>(count));
    if (iff->WriteChunk(kSIZE, 4, size) != 0) return Note(false);
    // One block serves every write (fresh blocks of this size cost a page fault per page).
    const std::size_t needed = static_cast<std::size_t>(bytes > 0 ? bytes : 1);
    if (needed > scratchSize) {
        // The new block is obtained before the old one is freed, so after a failure scratch and
        // scratchSize still agree. The old contents are not needed and are not copied.
        void* grown = KrzMalloc(needed);
        if (!grown) return Note(false);
        KrzFreeIfSet(scratch);
        scratch = grown;
        scratchSize = needed;
    }
    SwapWords(static_cast<unsigned char*>(scratch), static_cast<const unsigned char*>(data), static_cast<std::size_t>(bytes), wordBytes);
    return Note(iff->WriteChunk(tag, bytes, scratch) == 0);
}

// Expects the position at the array chunk, behind SIZE. The stored size must match exactly, so a
// wrong count fails before the buffer is touched instead of giving a partial read.
bool OvCacheFileIffIO::ReadArray(OvIffId tag, void* data, std::int32_t count, std::size_t elementBytes, std::size_t wordBytes) noexcept
{
    if (!IsOpen() || count < 0 || (count > 0 && !data)) return false;
    OvIffId id;
    std::int64_t size = 0;
    const void* chunk = iff->ReadChunk(id, size);
    if (!chunk || id != tag || size != static_cast<std::int64_t>(count) * static_cast<std::int64_t>(elementBytes)) return false;
    SwapWords(static_cast<unsigned char*>(data), static_cast<const unsigned char*>(chunk), static_cast<std::size_t>(size), wordBytes);
    return true;
}

bool OvCacheFileIffIO::WriteDoubleArray(const double* data, std::int32_t count) noexcept { return WriteArray(kDBLA, data, count, 8, 8); }
bool OvCacheFileIffIO::ReadDoubleArray(double* data, std::int32_t count) noexcept { return ReadArray(kDBLA, data, count, 8, 8); }
bool OvCacheFileIffIO::WriteFloatArray(const float* data, std::int32_t count) noexcept { return WriteArray(kFBCA, data, count, 4, 4); }
bool OvCacheFileIffIO::ReadFloatArray(float* data, std::int32_t count) noexcept { return ReadArray(kFBCA, data, count, 4, 4); }
bool OvCacheFileIffIO::WriteInt32Array(const std::int32_t* data, std::int32_t count) noexcept { return WriteArray(kINTA, data, count, 4, 4); }
bool OvCacheFileIffIO::ReadInt32Array(std::int32_t* data, std::int32_t count) noexcept { return ReadArray(kINTA, data, count, 4, 4); }
// A vector is 24 bytes but is swapped in words of 8: two vectors make 48 bytes and six swaps.
// Swapping whole elements would also reverse the order of the components. The float vectors below
// do the same with 12 and 4.
bool OvCacheFileIffIO::WriteDoubleVectorArray(const double* data, std::int32_t count) noexcept { return WriteArray(kDVCA, data, count, 24, 8); }
bool OvCacheFileIffIO::ReadDoubleVectorArray(double* data, std::int32_t count) noexcept { return ReadArray(kDVCA, data, count, 24, 8); }
bool OvCacheFileIffIO::WriteFloatVectorArray(const float* data, std::int32_t count) noexcept { return WriteArray(kFVCA, data, count, 12, 4); }
bool OvCacheFileIffIO::ReadFloatVectorArray(float* data, std::int32_t count) noexcept { return ReadArray(kFVCA, data, count, 12, 4); }

bool OvCacheFileIffIO::NextChunkHolds(std::int32_t dataType, std::uint32_t count) noexcept
{
    if (!IsOpen()) return false;
    OvIffId tag;
    switch (dataType) {
    case OvCacheDoubleArray: tag = kDBLA; break;
    case OvCacheDoubleVectorArray: tag = kDVCA; break;
    case OvCacheInt32Array: tag = kINTA; break;
    case OvCacheFloatArray: tag = kFBCA; break;
    case OvCacheFloatVectorArray: tag = kFVCA; break;
    default: return false;
    }
    OvIffId id;
    std::int64_t size = 0;
    if (iff->ReadChunkHeader(id, size) != OvIffOk) return false;
    // Tag and byte size must both fit: 10 float vectors need an FVCA chunk of 120 bytes.
    return id == tag && size == static_cast<std::int64_t>(count) * static_cast<std::int64_t>(OvCacheElementBytes(dataType));
}

bool OvCacheFileIffIO::WriteChannelName(const OvWString& name) noexcept { return WriteTextChunk(kCHNM, name); }

// Searches from the current position to the end of the group and never turns back, so a channel
// already passed is not found. The first equal name wins, and the position is then behind it, at
// the channel's SIZE chunk.
bool OvCacheFileIffIO::FindChannel(const OvWString& name) noexcept
{
    if (!IsOpen()) return false;
    for (;;) {
        OvIffId id;
        std::int64_t size = 0;
        const unsigned r = iff->ReadChunkHeader(id, size);
        if (r == OvIffGroup) {
            if (iff->SkipGroup() != 0) return false;
            continue;
        }
        if (r != OvIffOk) return false;
        bool match = false;
        if (id == kCHNM && size > 0) {
            const void* data = iff->ReadChunkData(size);
            if (!data) return false;
            OvWString text;
            // A name that cannot be converted ends the search, since it could have been the one
            // wanted.
            if (!TextOf(data, size, text)) return false;
            match = text == name;
        }
        if (iff->SkipChunk() != 0) return false;
        if (match) return true;
    }
}

bool OvCacheFileIffIO::ReadChannelName(OvWString& name) noexcept { return ReadTextChunk(kCHNM, name); }

bool OvCacheFileIffIO::Rewind() noexcept
{
    // Reopening a file being written would begin it anew and lose what was written.
    if (!IsOpen() || openMode != OvCacheRead) return false;
    OvWString name;
    // OpenIn assigns its argument to fileName, so it is given a copy and not the field itself.
    if (!name.Assign(fileName)) return false;
    const std::int32_t reopenMode = openMode;
    if (!Close()) return false;
    return OpenIn(name, reopenMode);
}

// The word given to the constructor decides, not the container found in an opened file.
const char16_t* OvCacheFileIffIO::GetDataFileExtension() const noexcept { return eightByteForm ? u"qcx" : u"qc"; }

bool OvCacheFileIffIO::WriteIntChunk(OvIffId tag, std::int32_t value) noexcept
{
    if (!iff) return false;
    unsigned char bytes[4];
    PutBig32(bytes, static_cast<std::uint32_t>(value));
    return Note(iff->WriteChunk(tag, 4, bytes) == 0);
}

bool OvCacheFileIffIO::ReadIntChunk(OvIffId tag, std::int32_t& value) noexcept
{
    if (!IsOpen()) return false;
    OvIffId id;
    std::int64_t size = 0;
    const void* data = iff->ReadChunk(id, size);
    if (!data || id != tag || size != 4) return false;
    value = static_cast<std::int32_t>(GetBig32(static_cast<const unsigned char*>(data)));
    return true;
}

bool OvCacheFileIffIO::WriteBool(bool value) noexcept
{
    if (!iff) return false;
    const char byte = value ? 'T' : 'F';
    return Note(iff->WriteChunk(kBOOL, 1, &byte) == 0);
}

bool OvCacheFileIffIO::ReadBool(bool& value) noexcept
{
    if (!IsOpen()) return false;
    OvIffId id;
    std::int64_t size = 0;
    const auto* data = static_cast<const char*>(iff->ReadChunk(id, size));
    // Anything but a single T or F is refused, and value stays as it was.
    if (!data || id != kBOOL || size != 1 || (data[0] != 'T' && data[0] != 'F')) return false;
    value = data[0] == 'T';
    return true;
}

bool OvCacheFileIffIO::BeginGroup(OvIffId type) noexcept { return iff && Note(iff->BeginGroup(iff->GroupId(0), type) == 0); }

bool OvCacheFileIffIO::WriteTextChunk(OvIffId tag, const OvWString& text) noexcept
{
    if (!iff) return false;
    std::string utf8;
    if (!detail::OvCacheUtf8(text, utf8)) return Note(false);
    // The terminating NUL is written too, so even an empty text makes a chunk of 1 byte; ReadText
    // treats a chunk of size 0 as no match.
    return Note(iff->WriteChunk(tag, static_cast<std::int64_t>(utf8.size()) + 1, utf8.c_str()) == 0);
}

bool OvCacheFileIffIO::ReadTextChunk(OvIffId tag, OvWString& text) noexcept
{
    if (!IsOpen()) return false;
    bool matched = false;
    // Read into a local first, so the caller's text changes only on success.
    OvWString read;
    if (!ReadText(tag, read, matched) || !matched) return false;
    text = read;
    return true;
}

bool OvCacheFileIffIO::ReadGroupHeader(OvIffId& type) noexcept
{
    OvIffId id;
    return IsOpen() && iff->EnterGroup(id, type) == 0;
}

// Works like NextTimeGroup for any type: forward only, leaving each group that does not fit, and
// ending inside the one found.
bool OvCacheFileIffIO::FindGroup(OvIffId type) noexcept
{
    if (!IsOpen()) return false;
    for (;;) {
        OvIffId id, found;
        if (iff->EnterGroup(id, found) != 0) return false;
        if (found == type) return true;
        if (iff->LeaveGroup() != 0) return false;
    }
}

} // namespace krzsdk
