/*
 * Byte channels that pass opening by path or stream, positioning, reading and writing up a chain
 * of parents, until a channel without a parent applies them to its file object. Each channel keeps
 * its own mode, while open state, name and error come from the end of the chain. Opening or
 * attaching first drops the file held before and advances a counter that outdates remembered
 * in-place files. The derived channel reads its whole file back through the same virtual calls to
 * compute a CRC, which it checks on request and appends in Close, so Close must run before
 * destruction for the checksum to be written.
 */
#include "io/fieldfile/KrzTokenStream.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzPortableText.h"
#include "io/fieldfile/KrzBufferedFile.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace krzsdk {

KrzTokenStream::KrzTokenStream(std::int64_t baseOffset, KrzTokenStream* parent, int mode, bool ownsParent) noexcept
    : mBaseOffset(baseOffset), mParent(parent), mMode(mode), mOwnsParent(ownsParent)
{}

KrzTokenStream::~KrzTokenStream()
{
    if (mOwnsParent) detail::KrzIODelete(mParent);
    mParent = nullptr;
    DestroyOwnedFile();
}

// Resets ownership to true, so a file created next is owned by default; Attach therefore has to
// clear the flag after this call, not before. The counter advances even when no file was held.
void KrzTokenStream::DestroyOwnedFile()
{
    if (mOwnsFile) detail::KrzIODelete(mFile);
    mFile = nullptr;
    mOwnsFile = true;
    // Every change of the file object passes here first.
    ++mFileChanges;
}

const KrzTokenStream* KrzTokenStream::Bottom() const
{
    const KrzTokenStream* channel = this;
    while (channel->mParent != nullptr) channel = channel->mParent;
    return channel;
}

bool KrzTokenStream::OpenStream(KrzStream* stream, void* streamData, const char* modeText)
{
    if (mParent != nullptr) return mParent->OpenStream(stream, streamData, modeText);
    DestroyOwnedFile();
    KrzFile* file = detail::KrzIONew<KrzFile>();
    if (file == nullptr) {
        mMode = Closed;
        return false;
    }
    // Stored before it is opened, so that after a failed open the object is still owned and is
    // freed by the next open or the destructor.
    mFile = file;
    if (!file->OpenStream(stream, streamData)) {
        mMode = Closed;
        return false;
    }
    file->Seek(0, 0);
    // An "r" anywhere in the text selects reading: "rb" gives ReadMode, "wb" or a null text
    // StreamWriteMode. That mode is distinct from WriteMode, the only one in which the derived
    // Close appends a checksum.
    mMode = modeText != nullptr && std::strchr(modeText, 'r') != nullptr ? ReadMode : StreamWriteMode;
    return true;
}

bool KrzTokenStream::Open(const char* path, int openMode, bool binary, int cacheSizeKiB)
{
    if (mParent != nullptr) return mParent->Open(path, openMode, binary, cacheSizeKiB);
    DestroyOwnedFile();
    KrzFile* file = nullptr;
    if (cacheSizeKiB != 0) {
        KrzBufferedFile* buffered = detail::KrzIONew<KrzBufferedFile>();
        // Widened before the multiplication, because 2097152 KiB times 1024 is 2^31 and would
        // already overflow an int.
        if (buffered != nullptr) buffered->SetCapacity(static_cast<std::int64_t>(cacheSizeKiB) * 1024);
        file = buffered;
    } else {
        file = detail::KrzIONew<KrzFile>();
    }
    mFile = file;
    // The null test covers a failed allocation in either branch above.
    if (file == nullptr || !file->Open(path, openMode, binary)) {
        mMode = Closed;
        return false;
    }
    mMode = openMode == KrzFile::ReadOnly ? ReadMode : WriteMode;
    return true;
}

bool KrzTokenStream::OpenMemory(void* block, std::int64_t size)
{
    DestroyOwnedFile();
    KrzMemoryFile* file = detail::KrzIONew<KrzMemoryFile>();
    mFile = file;
    if (file == nullptr || !file->Attach(block, size)) {
        mMode = Closed;
        return false;
    }
    // Write does not consult the mode, so ReadMode does not keep the block from being written. Its
    // effect is on the derived channel, which can verify a checksum over the block but appends
    // none in Close.
    mMode = ReadMode;
    return true;
}

// The previous file goes first, so the argument must not be a file this channel already owns.
// Returns true even for a null file or one whose mode is not recognised; the channel mode is then
// Closed, which is where a caller can tell.
bool KrzTokenStream::Attach(KrzFile* file)
{
    DestroyOwnedFile();
    mFile = file;
    mOwnsFile = false;
    const int mode = file != nullptr ? file->GetMode() : 0;
    mMode = mode == KrzFile::ReadOnly ? ReadMode
          : (mode == KrzFile::CreateWriteOnly || mode == KrzFile::CreateReadWrite || mode == KrzFile::Append)
              ? WriteMode
              : Closed;
    return true;
}

// The file object stays held after closing and is destroyed only by the next open, attach or the
// destructor, so FileChanges does not move here.
bool KrzTokenStream::Close()
{
    bool closed = true;
    if (mParent != nullptr) {
        closed = mParent->Close();
    } else if (mFile != nullptr) {
        closed = mFile->Close();
    }
    mMode = Closed;
    return closed;
}

int KrzTokenStream::Seek(std::int64_t offset, int origin)
{
    if (mParent != nullptr) return mParent->Seek(offset, origin);
    if (mFile == nullptr) return -1;
    mFile->Seek(offset, origin);
    // Reports the file's error state after the seek, since the file's own Seek returns nothing.
    return mFile->GetError();
}

std::int64_t KrzTokenStream::Tell()
{
    if (mParent != nullptr) return mParent->Tell();
    return mFile != nullptr ? mFile->Tell() : 0;
}

std::int64_t KrzTokenStream::Read(void* buffer, std::int64_t count)
{
    if (mParent != nullptr) return mParent->Read(buffer, count);
    // Rejecting negative counts here matters because the cast to size_t below would turn -1 into
    // the largest possible size.
    if (mFile == nullptr || count <= 0) return 0;
    return static_cast<std::int64_t>(mFile->Read(buffer, static_cast<std::size_t>(count)));
}

char* KrzTokenStream::ReadFormatted(char* buffer, int size, bool word)
{
    if (mParent != nullptr) return mParent->ReadFormatted(buffer, size, word);
    return mFile != nullptr ? mFile->ReadString(buffer, size, word) : nullptr;
}

std::int64_t KrzTokenStream::Write(const void* data, std::int64_t count)
{
    if (mParent != nullptr) return mParent->Write(data, count);
    if (mFile == nullptr || count <= 0) return 0;
    return static_cast<std::int64_t>(mFile->Write(data, static_cast<std::size_t>(count)));
}

bool KrzTokenStream::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Goes through the virtual PrintV, so an override of that one method also covers Print.
    const bool printed = PrintV(format, arguments);
    va_end(arguments);
    return printed;
}

bool KrzTokenStream::PrintV(const char* format, va_list arguments)
{
    if (!IsOpen() || format == nullptr) return false;
    char text[16384];
    const int length = KrzFormatTextV(text, sizeof text, format, arguments);
    // At most 16383 characters pass, leaving one place for the terminator. Longer text is refused
    // before Write, so no cut-off text reaches the file. Empty text succeeds, as Write of 0 bytes
    // returns 0.
    if (length < 0 || length >= static_cast<int>(sizeof text)) return false;
    return Write(text, length) == length;
}

bool KrzTokenStream::Truncate(std::int64_t size)
{
    if (mParent != nullptr) return mParent->Truncate(size);
    return mFile != nullptr && mFile->Truncate(size);
}

bool KrzTokenStream::AtEnd()
{
    if (mParent != nullptr) return mParent->AtEnd();
    return mFile != nullptr && mFile->AtEnd();
}

std::int64_t KrzTokenStream::GetSize()
{
    if (mParent != nullptr) return mParent->GetSize();
    return mFile != nullptr ? mFile->GetSize() : 0;
}

void KrzTokenStream::TakeMemoryBlock(void** block, void* extra)
{
    if (mParent != nullptr) {
        mParent->TakeMemoryBlock(block, extra);
        return;
    }
    if (mFile != nullptr) mFile->GetBuffer(block);
}

bool KrzTokenStream::IsOpen() const
{
    const KrzTokenStream* bottom = Bottom();
    return bottom->mFile != nullptr && bottom->mFile->IsOpen();
}

const char* KrzTokenStream::GetName() const
{
    const KrzTokenStream* bottom = Bottom();
    return bottom->mFile != nullptr ? bottom->mFile->GetFilePath().Text() : "";
}

int KrzTokenStream::GetError() const
{
    const KrzTokenStream* bottom = Bottom();
    return bottom->mFile != nullptr ? bottom->mFile->GetError() : 0;
}

void KrzTokenStream::ClearError()
{
    const KrzTokenStream* bottom = Bottom();
    if (bottom->mFile != nullptr) bottom->mFile->ClearError();
}

std::int64_t KrzTokenStream::GetEndPosition()
{
    if (!IsOpen()) return -1;
    const std::int64_t here = Tell();
    Seek(0, 2);
    const std::int64_t end = Tell();
    // Puts the position back with origin 0, since Tell gave it as a distance from the start.
    Seek(here, 0);
    return end;
}

// Compares exact types instead of using dynamic_cast, because a subclass of either may override
// Write and must not be bypassed. The null test has to precede typeid(*mFile), which throws on a
// null pointer. Ownership is not tested, so an attached plain memory file qualifies too.
KrzMemoryFile* KrzTokenStream::PlainMemoryFile() const
{
    if (mParent != nullptr || mFile == nullptr || typeid(*this) != typeid(KrzTokenStream) ||
        typeid(*mFile) != typeid(KrzMemoryFile)) {
        return nullptr;
    }
    return static_cast<KrzMemoryFile*>(mFile);
}

unsigned char* KrzTokenStream::ReserveWrite(std::int64_t wanted, std::int64_t& room, bool ahead)
{
    room = 0;
    KrzMemoryFile* file = PlainMemoryFile();
    if (file == nullptr || wanted <= 0) return nullptr;
    std::size_t available = 0;
    unsigned char* area = file->ReserveWrite(static_cast<std::size_t>(wanted), available, ahead);
    if (area == nullptr) return nullptr;
    // Clamped because a size_t above INT64_MAX would turn negative in the signed result.
    room = available > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(available);
    return area;
}

void KrzTokenStream::CommitWrite(std::int64_t count)
{
    KrzMemoryFile* file = PlainMemoryFile();
    if (file != nullptr && count > 0) file->CommitWrite(static_cast<std::size_t>(count));
}

bool KrzTokenStream::OverwriteInPlace(std::int64_t position, const void* data, std::int64_t count)
{
    KrzMemoryFile* file = PlainMemoryFile();
    if (file == nullptr || position < 0 || count < 0) return false;
    return file->OverwriteAt(static_cast<std::uint64_t>(position), data, static_cast<std::size_t>(count));
}

const unsigned char* KrzTokenStream::ReadInPlace(std::int64_t& position, std::int64_t& available)
{
    position = 0;
    available = 0;
    KrzMemoryFile* file = PlainMemoryFile();
    if (file == nullptr) return nullptr;
    std::uint64_t left = 0;
    const unsigned char* area = file->ReadArea(left);
    // Both outputs are still 0 here, so a null result never comes with a stale position or length.
    if (area == nullptr || left > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
    position = file->Tell();
    available = static_cast<std::int64_t>(left);
    return area;
}

// --- CRC channel ------------------------------------------------------------------------------

namespace {

// Tables for eight bytes per step: row k advances a byte through k further byte steps.
struct KrzCrcTables {
    std::uint32_t row[8][256];
    // Row 0 runs one byte through eight shifts from the top of the register. For v = 1, seven
    // shifts give 0x80000000 and the eighth drops that bit and leaves 0x04C11DB7.
    KrzCrcTables() noexcept
    {
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t reg = v << 24;
            for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
            row[0][v] = reg;
        }
        // Each row feeds one more zero byte through the row before, so rows must be built in
        // ascending order. For example, row[1][1] is 0xC11DB700 ^ row[0][4] = 0xD219C1DC.
        for (int k = 1; k < 8; ++k)
            for (std::uint32_t v = 0; v < 256; ++v)
                row[k][v] = (row[k - 1][v] << 8) ^ row[0][row[k - 1][v] >> 24];
    }
};

const KrzCrcTables& CrcTables() noexcept
{
    // Built on the first call; C++ guarantees that concurrent first calls initialise a local
    // static once.
    static const KrzCrcTables tables;
    return tables;
}

std::uint32_t LoadBigEndian32(const unsigned char* p) noexcept
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

} // namespace

KrzTokenStreamDerived::KrzTokenStreamDerived(std::int64_t baseOffset, KrzTokenStream* parent, int mode,
                                             bool ownsParent) noexcept
    : KrzTokenStream(baseOffset, parent, mode, ownsParent)
{}

// Carries the register on from an earlier call, so splitting the data into chunks at any point
// gives the same result. With count 13, one step takes eight bytes and the last loop takes five.
std::uint32_t KrzTokenStreamDerived::Update(std::uint32_t reg, const void* bytes, std::int64_t count) const
{
    const KrzCrcTables& t = CrcTables();
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The register overlaps only the first four bytes, as its 32 bits are used up after them.
        // The first byte is followed by seven more in the step and so uses row 7; the eighth uses
        // row 0.
        const std::uint32_t a = reg ^ LoadBigEndian32(p + i);
        const std::uint32_t b = LoadBigEndian32(p + i + 4);
        reg = t.row[7][a >> 24] ^ t.row[6][(a >> 16) & 0xFF] ^ t.row[5][(a >> 8) & 0xFF] ^ t.row[4][a & 0xFF] ^
              t.row[3][b >> 24] ^ t.row[2][(b >> 16) & 0xFF] ^ t.row[1][(b >> 8) & 0xFF] ^ t.row[0][b & 0xFF];
    }
    for (; i < count; ++i) reg = (reg << 8) ^ t.row[0][(reg >> 24) ^ p[i]];
    return reg;
}

// An empty file gives the initial value 0xFFFFFFFF, and so does a channel that is not open,
// because its end position of -1 skips the loop.
std::uint32_t KrzTokenStreamDerived::ComputeRegister()
{
    const std::int64_t here = Tell();
    const std::int64_t size = GetEndPosition();
    std::uint32_t reg = 0xFFFFFFFFu;
    Seek(0, 0);
    unsigned char chunk[65536];
    std::int64_t done = 0;
    while (done < size) {
        // For 150000 bytes the requests are 65536, 65536 and 18928.
        const std::int64_t want = size - done < static_cast<std::int64_t>(sizeof chunk)
                                      ? size - done
                                      : static_cast<std::int64_t>(sizeof chunk);
        const std::int64_t got = Read(chunk, want);
        // Stops on a failed read, which would otherwise repeat forever as done no longer grows.
        if (got <= 0) break;
        reg = Update(reg, chunk, got);
        done += got;
    }
    Seek(here, 0);
    return reg;
}

// One constant fits all contents: the appended complement XORed with the register R always gives R
// ^ ~R = 0xFFFFFFFF, and from there the remaining shifts lead to the same residue.
bool KrzTokenStreamDerived::VerifyChecksum()
{
    return GetMode() == ReadMode && ComputeRegister() == kResidue;
}

// The checksum has to be written while the file is still open, so the base Close comes last, and
// it runs even when the append failed. It also sets the mode to Closed, so a second Close appends
// nothing.
bool KrzTokenStreamDerived::Close()
{
    bool appended = true;
    if (GetMode() == WriteMode && IsOpen()) {
        const std::uint32_t complement = ~ComputeRegister();
        const unsigned char bytes[4] = {static_cast<unsigned char>(complement >> 24),
                                        static_cast<unsigned char>(complement >> 16),
                                        static_cast<unsigned char>(complement >> 8),
                                        static_cast<unsigned char>(complement)};
        // ComputeRegister restored the old position, which may lie inside the data, hence the seek
        // to the end. A complement of 0x12345678 is written as 12 34 56 78.
        appended = Seek(0, 2) == 0 && Write(bytes, 4) == 4;
    }
    const bool closed = KrzTokenStream::Close();
    return appended && closed;
}

} // namespace krzsdk
