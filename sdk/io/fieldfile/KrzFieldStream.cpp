/*
 * Writes fields, their values and nested blocks to a channel, either as binary records or as
 * readable text, depending on mBinary. A caller opens a field, puts its values and then closes it
 * or opens a block of child fields. In binary form a record starts with a zeroed header, which is
 * filled in when the next record or the closing null record of the same level shows where it ends.
 * mRows keeps one open record per level, and mValueCounter is 0 with no field open, 1 after the
 * name and higher after values. Where the channel leads to a file in memory, bytes go straight
 * into its block; otherwise they pass through the channel's write and seek calls. Problems go to
 * the shared status, and most writers do nothing once it has failed.
 */
#include "io/fieldfile/KrzFieldStream.h"

#include "foundation/KrzBase64.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/KrzZlibContext.h"
#include "io/fieldfile/detail/KrzAsciiNumbers.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzShortCopy.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace krzsdk {

// With mByteSwap off, arrays are copied out of memory as they lie and EncodeRun copies the low
// bytes of a word, so both give little-endian files only on a host of that order.
static_assert(std::endian::native == std::endian::little, "the record writer assumes a little-endian host");

namespace {

// Shared by scalars, texts, raw values, arrays and blocks, so that a value put before any field
// was begun is reported with the same words everywhere.
constexpr char kFieldNotOpened[] = "Write field error : Field not opened";
constexpr char kNullValue[] = "Write field error : NULL value";
constexpr char kFileTooLarge[] = "Write field error : File too large for its record headers";
// How many elements of a big-endian array are swapped into the staging buffer at a time.
constexpr std::int64_t kSwapStagingElements = 1024;

} // namespace

// A mask of all ones leaves every counter and offset as it is; the other constructor takes a
// narrower one. With 0xFFFFFFFF, for example, only the low 32 bits of a count, list length or
// offset would be kept.
KrzFieldStream::KrzFieldStream(int headerWidth, KrzStatus* status) noexcept
    : KrzFieldStream(headerWidth, status, ~std::uint64_t{0})
{}

// The status may be null: Report then drops the message, and the direct uses of mStatus in this
// code test it first. The pointer is kept, so the status must outlive the stream.
KrzFieldStream::KrzFieldStream(int headerWidth, KrzStatus* status, std::uint64_t wordMask) noexcept
    : mStatus(status), mHeaderWidth(headerWidth), mWordMask(wordMask)
{}

KrzFieldStream::~KrzFieldStream()
{
    // The codec is made on the first compressed array and reused for later ones, so it is released
    // only here. No pending record header is patched at this point; the last blocks and the top
    // level have to be closed before the stream goes away.
    KrzZlibContext::Release(mZlib);
}

namespace {

// The codec at the stream's level (a level outside 0-9 is the codec's own default); false when
// the codec cannot be made, so that no array is then compressed at another level than asked.
bool SetCodecLevel(KrzZlibContext*& handle, std::int32_t level)
{
    // The handle is passed by reference because this call may have to create the codec. A level of
    // 12 or -1, for instance, becomes kDefaultLevel, while 0 to 9 are passed on as given.
    KrzZlibContext::SetLevel(handle, level >= 0 && level <= 9 ? level : KrzZlibContext::kDefaultLevel);
    return handle != nullptr;
}

} // namespace

// Puts the stream back to the top level with no field open. Only row 0 needs clearing, since
// BeginBlock clears the start of a deeper row when it enters it, and the remaining row values are
// zeroed when a record begins.
void KrzFieldStream::ResetRecordState() noexcept
{
    mValueCounter = 0;
    mRecordDepth = 0;
    mBlockDepth = 0;
    mContinuationIndent = 0;
    mColumnCounter = 0;
    // A start of 0 means that the level has no earlier record to patch. Without this reset the
    // first new record would write a header at an offset left over from the previous use of the
    // stream.
    mRows[0].recordStart = 0;
}

// Looks up the memory file behind the channel and remembers it together with the channel and its
// change count, which are the two keys DirectFile compares. The result is null without a channel
// or when the channel offers no file in memory.
[[gnu::noinline]] KrzMemoryFile* KrzFieldStream::RefreshDirectFile() const
{
    mDirectChannel = mChannel;
    mDirectChanges = mChannel != nullptr ? mChannel->FileChanges() : 0;
    mDirectFile = mChannel != nullptr ? mChannel->InPlaceFile() : nullptr;
    return mDirectFile;
}

// Returns the remembered memory file as long as neither the channel nor its change count differs.
// Skipping the comparison could leave the stream writing into a file that the channel no longer
// uses.
[[gnu::always_inline]] inline KrzMemoryFile* KrzFieldStream::DirectFile() const
{
    if (mChannel != mDirectChannel || (mChannel != nullptr && mChannel->FileChanges() != mDirectChanges))
        return RefreshDirectFile();
    return mDirectFile;
}

// Needs a channel: without one there is no memory file either, and the fallback calls Tell on a
// null pointer. Callers check mChannel or Ready first.
[[gnu::always_inline]] inline std::int64_t KrzFieldStream::Position() const
{
    if (const KrzMemoryFile* file = DirectFile()) return static_cast<std::int64_t>(file->Position());
    return mChannel->Tell();
}

// The common entry test of the writers. It is false after a failure, without a channel and with a
// closed file, and it reports nothing itself, so a call on such a stream has no effect and raises
// no new message.
[[gnu::always_inline]] inline bool KrzFieldStream::Ready() const
{
    if (Failed() || mChannel == nullptr) return false;
    // A plain channel is its own bottom channel.
    if (const KrzMemoryFile* file = DirectFile()) return file->IsOpen();
    return mChannel->IsOpen();
}

void KrzFieldStream::Report(KrzStatusCode code, const char* message)
{
    // The message is passed as an argument of "%s" and not as the format, so a percent sign in it
    // would be printed and not interpreted.
    if (mStatus != nullptr) mStatus->SetCode(code, "%s", message);
}

// A short write counts as a write error too: a memory file whose growth fails writes nothing
// without raising the file's error state.
[[gnu::always_inline]] inline void KrzFieldStream::CheckWriteError(bool integerWriter)
{
    if (mChannel == nullptr) return;
    // A memory file never raises the error state.
    if (!mShortWrite && (DirectFile() != nullptr || mChannel->GetError() == 0)) return;
    // The flag is cleared even when the status has already failed, so that one short write does
    // not count again after the status has been reset. The earlier failure is kept and not
    // overwritten by the general write error.
    mShortWrite = false;
    if (Failed()) return;
    // Integer writers give the error a text, the others set only the code. The writers choose
    // between the two through their integerWriter argument.
    if (integerWriter) {
        Report(KrzStatusCode::UnknownError, "Write error");
    } else if (mStatus != nullptr) {
        mStatus->Set(KrzStatusCode::UnknownError);
    }
}

// Writes through the memory file when its block has room, else through the channel, and remembers
// a short write in mShortWrite. The error is not reported here; a caller may write several pieces
// and then call CheckWriteError once.
bool KrzFieldStream::WriteBytes(const void* data, std::int64_t count)
{
    if (count <= 0) return true;
    if (KrzMemoryFile* file = DirectFile(); file != nullptr && data != nullptr) {
        // RoomAt only hands out the place; the file position moves with Advance, after the copy.
        // When there is no room the channel's write below takes the whole count, so no part is
        // written twice.
        if (unsigned char* at = file->RoomAt(static_cast<std::uint64_t>(count))) {
            std::memcpy(at, data, static_cast<std::size_t>(count));
            file->Advance(static_cast<std::uint64_t>(count));
            return true;
        }
    }
    std::int64_t written = mChannel->Write(data, count);
    if (written != count) mShortWrite = true;
    return written == count;
}

// Adds one value to the open record of the current level. storedSize has to include the code byte
// and any length prefix, because the sum becomes the value list length in the record header: an
// int32 counts 5 and a text of 3 characters counts 8.
[[gnu::always_inline]] inline void KrzFieldStream::CountValue(std::uint64_t storedSize)
{
    const int row = static_cast<int>(mRecordDepth);
    mRows[row].valueCount = (mRows[row].valueCount + 1) & mWordMask;
    mRows[row].valueListLength = (mRows[row].valueListLength + storedSize) & mWordMask;
    ++mValueCounter;
}

// Tells whether a header word can hold the position. With 32-bit headers 4294967295 still fits and
// 4294967296 is reported. A negative position, as from a failed Tell, is refused with the same
// message.
[[gnu::always_inline]] inline bool KrzFieldStream::PositionFits(std::int64_t position)
{
    if (position >= 0 && static_cast<std::uint64_t>(position) <= KrzFieldRecordLayout::MaxPosition(mHeaderWidth))
        return true;
    Report(KrzStatusCode::UnknownError, kFileTooLarge);
    return false;
}

[[gnu::always_inline]] inline bool KrzFieldStream::ValueFits(std::int64_t storedSize, bool checkPosition)
{
    const std::int64_t listLength = static_cast<std::int64_t>(mRows[static_cast<int>(mRecordDepth)].valueListLength);
    // The room left is computed by subtraction, so that the test itself cannot overflow. With a
    // list of 2147483640 bytes, 7 bytes are left: an int16 of 3 stored bytes fits, a double of 9
    // is refused.
    if (storedSize > KrzFieldRecordLayout::kMaxValueListLength - listLength) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Value list too long");
        return false;
    }
    if (!checkPosition || mHeaderWidth == KrzFieldRecordLayout::kHeaderWidth64) return true;
    // The record's end offset lies at least past this value.
    const std::int64_t here = Position();
    // A negative position is passed on unchanged, because adding the size could turn it into one
    // that looks valid.
    return PositionFits(here < 0 ? here : here + storedSize);
}

// Opens a field. In binary form it first completes the header of the previous record on this level
// and then writes a zeroed header and the name; in text form it writes the indented name and a
// colon. Afterwards mValueCounter is 1, which the value writers take as an open field without
// values.
void KrzFieldStream::BeginFieldOfLength(const char* name, std::size_t length)
{
    if (!Ready()) return;
    const char* stored = name != nullptr ? name : "";
    // Binary names are stored without their quotes. A name that starts with a quote is taken to
    // end with one as well: "abc" with its quotes has length 5, so the stored name starts one
    // character later and has length 3. A lone quote gives an empty name.
    if (length > 0 && stored[0] == '"') {
        ++stored;
        length = length >= 2 ? length - 2 : 0;
    }
    // The name length is stored in a single byte, and the record buffer below has room for this
    // many name characters. The test comes after the quotes are removed, so they do not count.
    if (length > static_cast<std::size_t>(KrzFieldRecordLayout::kMaxNameLength)) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Field name too long");
        return;
    }
    if (mValueCounter != 0) Report(KrzStatusCode::UnknownError, "Begin Field error: last field not closed");
    mValueCounter = 1;

    if (!mBinary) {
        WriteIndent(0);
        const KrzString quoted = QuoteName(name != nullptr ? name : "");
        WriteBytes(quoted.Text(), quoted.Length());
        WriteBytes(": ", 2);
        mContinuationIndent = mBlockDepth * mBlockDepth + 4;
        mColumnCounter = mContinuationIndent;
        CheckWriteError(false);
        return;
    }
    // Nothing below changes the channel or its file, so what DirectFile answers holds throughout.
    // Where the memory file's block holds both headers they are written in place; else the
    // records go through the channel (a header the block does not hold is patched by seeking).
    KrzMemoryFile* file = DirectFile();
    const std::int64_t position = file != nullptr ? static_cast<std::int64_t>(file->Position()) : mChannel->Tell();
    // The position becomes the end of the previous record and the start of this one, so it is
    // tested before either is stored.
    if (!PositionFits(position)) return;
    if (file != nullptr && StartRecordInPlace(file, stored, length)) {
        mContinuationIndent = mBlockDepth * mBlockDepth + 4;
        mColumnCounter = mContinuationIndent;
        CheckWriteError(false);
        return;
    }
    const int row = static_cast<int>(mRecordDepth);
    // The previous record's header where it lies in a memory file; else (or when it does not lie
    // in the file) the seeking patch.
    bool patched = mRows[row].recordStart == 0;
    if (!patched && file != nullptr) {
        mRows[row].endOffset = static_cast<std::uint64_t>(position) & mWordMask;
        // Stored where they go: words staged and copied would stall on the copy's wider loads.
        if (unsigned char* at = file->BytesAt(mRows[row].recordStart, static_cast<std::size_t>(3 * WordSize()))) {
            // The row still holds the counts of the previous record here. Its header has to be
            // stored before the row is cleared for the new record, or the counts would be lost.
            StoreHeaderWords(mRows[row], at);
            patched = true;
        }
    }
    // Does nothing for a level whose recordStart is 0, but such a level already counts as patched.
    // What arrives here is a previous record that the memory file could not give access to, or one
    // on a plain channel.
    if (!patched) PatchRecordHeader(static_cast<std::uint64_t>(position));
    mRows[row].recordStart = static_cast<std::uint64_t>(position) & mWordMask;
    mRows[row].endOffset = 0;
    mRows[row].valueCount = 0;
    mRows[row].valueListLength = 0;
    // Header words (all zero), name length and name in one write.
    unsigned char record[3 * 8 + 1 + KrzFieldRecordLayout::kMaxNameLength];
    // StoreHeaderWords returns the bytes it wrote, 12 for 32-bit and 24 for 64-bit words. A name
    // of 8 characters with 32-bit words thus makes a record start of 12 + 1 + 8 = 21 bytes.
    int size = StoreHeaderWords(mRows[row], record);
    record[size++] = static_cast<unsigned char>(length);
    std::memcpy(record + size, stored, length);
    WriteBytes(record, size + static_cast<std::int64_t>(length));
    mContinuationIndent = mBlockDepth * mBlockDepth + 4;
    mColumnCounter = mContinuationIndent;
    CheckWriteError(false);
}

// Ends the line of a field. The counter is reset even when the channel is missing or closed, so
// that the next field is not reported as following an unclosed one; after a failure it stays as it
// is.
void KrzFieldStream::EndTextField()
{
    if (Failed()) return;
    if (mChannel != nullptr && mChannel->IsOpen()) {
        WriteBytes("\n", 1);
        CheckWriteError(false);
    }
    mValueCounter = 0;
}

// Opens the child level of the current field. In text form only mBlockDepth grows, while the
// binary form also moves mRecordDepth, which selects the row that child records use. The parent's
// row stays untouched until the block is closed.
void KrzFieldStream::BeginBlock()
{
    if (!Ready()) return;
    // Tested before either depth changes, because mRecordDepth is used as an index into mRows and
    // a refused block must leave the stream on its old level.
    if (mRecordDepth + 1 >= static_cast<std::uint32_t>(kLevelCount) || mBlockDepth + 1 >= kLevelCount) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Too many nested blocks");
        return;
    }
    if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
    // The parent's value list ends where its block begins. With the counter back at 0, the first
    // child field can start without being taken for a second field inside an open one.
    mValueCounter = 0;
    if (!mBinary) {
        WriteBytes(" {\n", 3);
        ++mBlockDepth;
        CheckWriteError(false);
        return;
    }
    ++mRecordDepth;
    // The row may still hold the start of the last record of an earlier block at this depth.
    // Cleared, it keeps the first child from patching that finished record with a wrong end
    // offset.
    mRows[static_cast<int>(mRecordDepth)].recordStart = 0;
    ++mBlockDepth;
}

void KrzFieldStream::EndBlock()
{
    if (!Ready()) return;
    if (!mBinary) {
        if (mBlockDepth == 0) {
            Report(KrzStatusCode::InvalidParameter, "Write field error : No block opened");
            return;
        }
        // The depth goes down before the indent is written, so the closing brace stands in the
        // column of the field that opened the block.
        --mBlockDepth;
        WriteIndent(0);
        WriteBytes("}", 1);
        mValueCounter = 0;
        CheckWriteError(false);
        return;
    }
    if (mRecordDepth == 0) {
        // Nothing to close: the top level ends with the section, not with a block.
        Report(KrzStatusCode::InvalidParameter, "Write field error : No block opened");
        return;
    }
    // The null record must be written while mRecordDepth still selects the child row, as it also
    // patches the last child's header. After the step back, the parent's header is patched by the
    // next record on its own level, so the parent's end offset lies past its children and the null
    // record.
    WriteNullRecord();
    --mRecordDepth;
    --mBlockDepth;
}

// Closes a level with a record of zeros, 13 bytes for 32-bit and 25 for 64-bit headers. Its
// position is also the end of the last real record on the level, which is why that header is
// patched first.
void KrzFieldStream::WriteNullRecord()
{
    if (mChannel == nullptr || !mBinary) return;
    const std::int64_t position = Position();
    if (!PositionFits(position)) return;
    PatchRecordHeader(static_cast<std::uint64_t>(position));
    const int row = static_cast<int>(mRecordDepth);
    // The row now describes the null record itself. BeginBlock, or ResetRecordState for the top
    // level, has to clear the start before the row serves another list of records.
    mRows[row].recordStart = static_cast<std::uint64_t>(position) & mWordMask;
    mRows[row].endOffset = 0;
    mRows[row].valueCount = 0;
    mRows[row].valueListLength = 0;
    unsigned char zeros[KrzFieldRecordLayout::HeaderSize(KrzFieldRecordLayout::kHeaderWidth64)] = {};
    WriteBytes(zeros, KrzFieldRecordLayout::HeaderSize(mHeaderWidth));
    CheckWriteError(false);
}

// Stores the end offset, value count and list length of the level's current record into the header
// at its start. It returns at once when the level has no record yet, and it must run before the
// row is reused.
void KrzFieldStream::PatchRecordHeader(std::uint64_t position)
{
    if (mChannel == nullptr || !mBinary) return;
    const int row = static_cast<int>(mRecordDepth);
    const std::uint64_t start = mRows[row].recordStart;
    if (start == 0) return;
    // An end the header word cannot hold would be cut and point elsewhere.
    if (position > KrzFieldRecordLayout::MaxPosition(mHeaderWidth)) {
        Report(KrzStatusCode::UnknownError, kFileTooLarge);
        return;
    }
    mRows[row].endOffset = position & mWordMask;
    // A file in memory takes the header where it lies; any other channel seeks back to it.
    if (KrzMemoryFile* file = DirectFile()) {
        if (unsigned char* at = file->BytesAt(start, static_cast<std::size_t>(3 * WordSize()))) {
            StoreHeaderWords(mRows[row], at);
            return;
        }
    }
    unsigned char bytes[3 * 8];
    const int size = StoreHeaderWords(mRows[row], bytes);
    // The position is kept and restored around the patch. Without the second seek the next write
    // would land right after the patched header and overwrite the record's name and values.
    const std::int64_t here = mChannel->Tell();
    mChannel->Seek(static_cast<std::int64_t>(start), 0);
    WriteBytes(bytes, size);
    mChannel->Seek(here, 0);
}

// --- Text encoding ---------------------------------------------------------------------------

KrzString KrzFieldStream::QuoteName(const char* name)
{
    KrzString text(name != nullptr ? name : "");
    const int length = text.Length();
    if (length == 0) return text;
    const bool opens = text.Text()[0] == '"';
    const bool closes = text.Text()[length - 1] == '"';
    if (opens && !closes) return text + "\"";
    if (closes && !opens) return KrzString("\"") + text;
    if (opens) return text;
    // One character that would end or split a name is enough to quote it: Lcl Translation becomes
    // "Lcl Translation" because of the space, while Vertices is returned unchanged.
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text.Text()[i]);
        // Bytes of 0x80 and above are quoted too, so that a reader that stops at them keeps them.
        if (c >= 0x80 || std::strchr("@:;, \t\n\r", c) != nullptr) return KrzString("\"") + text + "\"";
    }
    return text;
}

void KrzFieldStream::WriteIndent(int extra)
{
    if (mChannel == nullptr) return;
    static const char kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                   '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    // Tabs are written in pieces of at most 16: a depth of 18 with one extra gives 19 tabs,
    // written as 16 and 3. A sum of zero or less writes nothing.
    for (std::int64_t left = static_cast<std::int64_t>(mBlockDepth) + extra; left > 0; left -= 16)
        WriteBytes(kTabs, left < 16 ? left : 16);
}

// Breaks the line after a value once the column has passed mLineWidth, so a line can exceed the
// width by its last value. The comma of the next value then opens the new line, because scalars
// write their comma before the value and not after it.
void KrzFieldStream::WrapAfterValue()
{
    if (mColumnCounter <= mLineWidth) return;
    WriteBytes("\n", 1);
    static const char kSpaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (std::int64_t left = mContinuationIndent; left > 0; left -= 64) WriteBytes(kSpaces, left < 64 ? left : 64);
    mColumnCounter = mContinuationIndent;
}

// Writes one printed scalar, with a comma ahead of it unless it is the first value of the field.
// The text buffer holds the 64 bytes that PutScalarSlow allows for a printed value plus the comma.
void KrzFieldStream::PutAsciiScalar(const char* printed, int length, bool integerWriter)
{
    char text[80];
    int size = 0;
    if (mValueCounter > 1) text[size++] = ',';
    std::memcpy(text + size, printed, static_cast<std::size_t>(length));
    size += length;
    WriteBytes(text, size);
    ++mValueCounter;
    mColumnCounter += size;
    WrapAfterValue();
    CheckWriteError(integerWriter);
}

// A false result must mean that nothing was written and nothing counted, since KRZ_PUT_SCALAR then
// sends the same value through PutScalarSlow.
template <int Width>
[[gnu::always_inline]] inline bool KrzFieldStream::PutScalarDirect(char code, std::uint64_t bits)
{
    // The inline path once DirectFile has caught up with the channel's file.
    return DirectFile() != nullptr && PutScalarInline<Width>(code, bits);
}

// Writes a binary scalar as code byte and value, staged so that both go out in one write. The nine
// bytes are enough for the widest value, a code and 8 bytes.
void KrzFieldStream::PutScalar(char code, std::uint64_t bits, int width, bool integerWriter)
{
    if (!Ready()) return;
    if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
    // Only the list length is tested for each scalar. The file position is tested when the next
    // record begins or this one is patched, as the header holds no position before that.
    if (!ValueFits(1 + width, false)) return;
    unsigned char bytes[9];
    bytes[0] = static_cast<unsigned char>(code);
    detail::KrzStoreUInt(bytes + 1, bits, width, mByteSwap);
    WriteBytes(bytes, 1 + width);
    CountValue(static_cast<std::uint64_t>(1 + width));
    CheckWriteError(integerWriter);
}

// The binary value straight into a memory file when it can; else the text form of the value when
// the stream writes text, or the binary scalar the long way.
#define KRZ_PUT_SCALAR(formatExpression, code, bits, width, integerWriter)                     \
    if (mBinary && PutScalarDirect<width>(code, bits)) return;                                 \
    PutScalarSlow(code, bits, width, integerWriter, [&](char* printed) { return formatExpression; });

// Takes over when the direct path is not possible. The print callback runs only for a text stream,
// so a binary stream reaches PutScalar without formatting the number.
template <typename Print>
[[gnu::noinline]] void KrzFieldStream::PutScalarSlow(char code, std::uint64_t bits, int width, bool integerWriter,
                                                     Print print)
{
    if (!mBinary) {
        if (!Ready()) return;
        if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
        char printed[64];
        const int length = print(printed);
        PutAsciiScalar(printed, length, integerWriter);
        return;
    }
    PutScalar(code, bits, width, integerWriter);
}

// The value is stored by its bit pattern, so negative zero and NaN contents are kept in binary
// form. The text form depends on the formatter.
void KrzFieldStream::PutDoubleChecked(double value)
{
    KRZ_PUT_SCALAR(detail::KrzFormatDouble15g(printed, value), kKrzTypeDouble, std::bit_cast<std::uint64_t>(value), 8,
                   false)
}

// A scalar float and an element of a float array go through different formatters, so the same
// number may look different in the two places of a text file.
void KrzFieldStream::PutFloatChecked(float value)
{
    KRZ_PUT_SCALAR(detail::KrzFormatFloatTrimmed(printed, static_cast<double>(value)), kKrzTypeFloat,
                   std::bit_cast<std::uint32_t>(value), 4, false)
}

namespace {

// Writes one character or its escape and returns the length, without a terminator. A double quote
// becomes the 6 characters of &quot; and a line feed the 4 of &lf;.
int PrintChar(char* out, char value)
{
    for (const KrzAsciiEscape& escape : KrzAsciiEscapeTable) {
        if (value == escape.replacement) {
            std::memcpy(out, escape.text, static_cast<std::size_t>(escape.length));
            return escape.length;
        }
    }
    out[0] = value;
    return 1;
}

} // namespace

void KrzFieldStream::PutChar(char value)
{
    KRZ_PUT_SCALAR(PrintChar(printed, value), kKrzTypeChar, static_cast<unsigned char>(value), 1, false)
}

// The value is cast to the unsigned type of its own width before it widens to 64 bits, so -1 is
// handed on as 0xFF and not as eight bytes of ones. The signed 16-bit and 32-bit writers do the
// same.
void KrzFieldStream::PutInt8(std::int8_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatInt64(printed, value), code, static_cast<std::uint8_t>(value), 1, true)
}

// Differs from the signed writer in the text form only: the byte 0xC8 prints as 200 here and as
// -56 there, while the stored byte is the same.
void KrzFieldStream::PutUInt8(std::uint8_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatUInt64(printed, value), code, value, 1, true)
}

void KrzFieldStream::PutInt16(std::int16_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatInt64(printed, value), code, static_cast<std::uint16_t>(value), 2, true)
}

void KrzFieldStream::PutUInt16(std::uint16_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatUInt64(printed, value), code, value, 2, true)
}

void KrzFieldStream::PutInt32Checked(std::int32_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatInt64(printed, value), code, static_cast<std::uint32_t>(value), 4, true)
}

void KrzFieldStream::PutUInt32(std::uint32_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatUInt64(printed, value), code, value, 4, true)
}

void KrzFieldStream::PutInt64Checked(std::int64_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatInt64(printed, value), code, static_cast<std::uint64_t>(value), 8, true)
}

void KrzFieldStream::PutUInt64(std::uint64_t value, char code)
{
    KRZ_PUT_SCALAR(detail::KrzFormatUInt64(printed, value), code, value, 8, true)
}

#undef KRZ_PUT_SCALAR

namespace {

// Code byte and `Width` value bytes for values first .. first + n - 1 of a run.
template <int Width, typename Load>
void EncodeRun(unsigned char* out, char code, std::int64_t first, std::int64_t n, bool bigEndian, Load load)
{
    const auto stored = static_cast<unsigned char>(code);
    if (bigEndian || std::endian::native != std::endian::little) {
        for (std::int64_t i = 0; i < n; ++i, out += 1 + Width) {
            out[0] = stored;
            detail::KrzStoreUInt(out + 1, load(first + i), Width, bigEndian);
        }
        return;
    }
    using Word = std::conditional_t<Width == 8, std::uint64_t, std::uint32_t>;
    // The copy takes the first Width bytes of the word, which are its low bytes only on a
    // little-endian host; the branch above handles the other cases.
    for (std::int64_t i = 0; i < n; ++i, out += 1 + Width) {
        out[0] = stored;
        const Word word = static_cast<Word>(load(first + i));
        std::memcpy(out + 1, &word, Width);
    }
}

} // namespace

// Writes many scalars of one type in blocks, giving the same bytes as single puts. True means the
// run is dealt with, also when it failed or there was nothing to do. False is returned only before
// anything is written, so the caller can put the values one by one without storing any twice.
template <int Width, typename Load>
bool KrzFieldStream::PutScalarRun(char code, std::int64_t count, bool integerWriter, Load load)
{
    // A stream that is not ready writes none of the values one by one either.
    if (count <= 0 || !Ready()) return true;
    // The text form needs commas and line breaks per value, and a missing field has to be reported
    // by the single writer, so both are left to the caller's loop.
    if (!mBinary || mValueCounter == 0) return false;
    constexpr std::int64_t kStored = 1 + Width;
    const int row = static_cast<int>(mRecordDepth);
    // A run that would overflow the list goes value by value, which writes what fits and reports.
    if (count > (KrzFieldRecordLayout::kMaxValueListLength - static_cast<std::int64_t>(mRows[row].valueListLength)) / kStored)
        return false;
    // Whole values only: a block holds 455 doubles of 9 stored bytes or 819 values of 5, which is
    // 4095 bytes in both cases.
    constexpr std::int64_t kPerBlock = 4096 / kStored;
    unsigned char block[kPerBlock * kStored];
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = count - done < kPerBlock ? count - done : kPerBlock;
        const std::int64_t bytes = n * kStored;
        // Straight into a memory file's block (grown as a write would grow it); else staged and
        // written through the channel.
        std::int64_t room = 0;
        // The reserved area is used only when it can take the full block; nothing is committed
        // otherwise, so the staged write starts at the same position.
        if (unsigned char* area = mChannel->ReserveWrite(bytes, room); area != nullptr && room >= bytes) {
            EncodeRun<Width>(area, code, done, n, mByteSwap, load);
            mChannel->CommitWrite(bytes);
        } else {
            EncodeRun<Width>(block, code, done, n, mByteSwap, load);
            WriteBytes(block, bytes);
        }
        // The row is updated after each block and before the error check, and a failure ends the
        // loop. Since the method still returns true, the values already written are not put again.
        mRows[row].valueCount = (mRows[row].valueCount + static_cast<std::uint64_t>(n)) & mWordMask;
        mRows[row].valueListLength = (mRows[row].valueListLength + static_cast<std::uint64_t>(bytes)) & mWordMask;
        mValueCounter += static_cast<std::int32_t>(n);
        CheckWriteError(integerWriter);
        if (Failed()) break;
        done += n;
    }
    return true;
}

namespace {

// Element k of tupleCount tuples of tupleSize elements whose starts lie `stride` bytes apart
// (0: packed).
template <typename T>
class RunElements {
public:
    // A stride of zero or less means packed, and so does a stride equal to the tuple's own size.
    // For double tuples of 3, strides of 0 and 24 are both packed, while 32 leaves a gap of 8
    // bytes after each tuple.
    RunElements(const T* data, std::int32_t tupleSize, std::int32_t stride)
        : mBytes(reinterpret_cast<const unsigned char*>(data)), mTupleSize(tupleSize),
          mStep(stride > 0 ? stride : static_cast<std::int64_t>(tupleSize) * static_cast<std::int64_t>(sizeof(T))),
          mPacked(mStep == static_cast<std::int64_t>(tupleSize) * static_cast<std::int64_t>(sizeof(T)))
    {}
    bool Packed() const { return mPacked; }
    T operator()(std::int64_t k) const
    {
        // With double tuples of 3 and a stride of 32, element 4 is the second of the second tuple
        // and lies at 1 * 32 + 1 * 8 = 40 bytes; packed it lies at 32.
        const unsigned char* at = mPacked ? mBytes + k * static_cast<std::int64_t>(sizeof(T))
                                          : mBytes + (k / mTupleSize) * mStep + (k % mTupleSize) * static_cast<std::int64_t>(sizeof(T));
        T value;
        // Copied and not read through a typed pointer, as a stride need not keep the elements
        // aligned.
        std::memcpy(&value, at, sizeof(T));
        return value;
    }

private:
    const unsigned char* mBytes;
    std::int64_t mTupleSize;
    std::int64_t mStep;
    bool mPacked;
};

// Runs with invalid arguments are skipped without a report, unlike arrays, where
// CheckArrayArguments names the reason. A tuple size of at least one also keeps RunElements from
// dividing by zero.
bool RunArgumentsValid(std::int32_t tupleCount, const void* data, std::int32_t tupleSize)
{
    return tupleCount > 0 && data != nullptr && tupleSize >= 1;
}

} // namespace

void KrzFieldStream::PutDoubleRun(std::int32_t tupleCount, const double* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (!RunArgumentsValid(tupleCount, data, tupleSize)) return;
    const RunElements<double> element(data, tupleSize, stride);
    const std::int64_t count = static_cast<std::int64_t>(tupleCount) * tupleSize;
    // A packed run reads the caller's array directly and saves the test for gaps on each element.
    // Both forms store the same bytes.
    const bool done = element.Packed()
                          ? PutScalarRun<8>(kKrzTypeDouble, count, false, [data](std::int64_t k) { return std::bit_cast<std::uint64_t>(data[k]); })
                          : PutScalarRun<8>(kKrzTypeDouble, count, false, [&](std::int64_t k) { return std::bit_cast<std::uint64_t>(element(k)); });
    if (done) return;
    // Reached for a text stream, without an open field or when the run would overflow the value
    // list. PutDouble then formats, reports or refuses each value by itself.
    for (std::int64_t k = 0; k < count; ++k) PutDouble(element(k));
}

void KrzFieldStream::PutFloatRun(std::int32_t tupleCount, const float* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (!RunArgumentsValid(tupleCount, data, tupleSize)) return;
    const RunElements<float> element(data, tupleSize, stride);
    const std::int64_t count = static_cast<std::int64_t>(tupleCount) * tupleSize;
    const bool done = element.Packed()
                          ? PutScalarRun<4>(kKrzTypeFloat, count, false, [data](std::int64_t k) { return std::bit_cast<std::uint32_t>(data[k]); })
                          : PutScalarRun<4>(kKrzTypeFloat, count, false, [&](std::int64_t k) { return std::bit_cast<std::uint32_t>(element(k)); });
    if (done) return;
    for (std::int64_t k = 0; k < count; ++k) PutFloat(element(k));
}

void KrzFieldStream::PutInt32Run(std::int32_t tupleCount, const std::int32_t* data, std::int32_t tupleSize,
                                 std::int32_t stride)
{
    if (!RunArgumentsValid(tupleCount, data, tupleSize)) return;
    const RunElements<std::int32_t> element(data, tupleSize, stride);
    const std::int64_t count = static_cast<std::int64_t>(tupleCount) * tupleSize;
    const bool done = element.Packed()
                          ? PutScalarRun<4>(kKrzTypeInt32, count, true, [data](std::int64_t k) { return static_cast<std::uint32_t>(data[k]); })
                          : PutScalarRun<4>(kKrzTypeInt32, count, true, [&](std::int64_t k) { return static_cast<std::uint32_t>(element(k)); });
    if (done) return;
    for (std::int64_t k = 0; k < count; ++k) PutInt32(element(k), kKrzTypeInt32);
}

// Flags of a run are stored as int32 values of 1 or 0, so three of them take 15 bytes with their
// codes. PutBoolArray stores a single byte per flag instead.
void KrzFieldStream::PutBoolRun(std::int32_t tupleCount, const bool* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (!RunArgumentsValid(tupleCount, data, tupleSize)) return;
    const RunElements<bool> element(data, tupleSize, stride);
    const std::int64_t count = static_cast<std::int64_t>(tupleCount) * tupleSize;
    if (PutScalarRun<4>(kKrzTypeInt32, count, true, [&](std::int64_t k) { return element(k) ? 1u : 0u; })) return;
    for (std::int64_t k = 0; k < count; ++k) PutInt32(element(k) ? 1 : 0, kKrzTypeInt32);
}

// The length must be that of the text up to its terminator. The binary form stores it as a prefix,
// while the text form and the class name search stop at the terminator, so the two would otherwise
// disagree.
void KrzFieldStream::PutStringOfLength(const char* text, std::size_t length)
{
    if (!Ready()) return;
    if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
    if (text == nullptr) {
        Report(KrzStatusCode::InvalidParameter, kNullValue);
        return;
    }
    if (!mBinary) {
        // Runs without an escaped character go out as they are; texts of any length go through
        // the channel's write.
        const bool later = mValueCounter > 1;
        WriteBytes(later ? ", \"" : "\"", later ? 3 : 1);
        mColumnCounter += later ? 3 : 1;
        // run marks the first character not yet written. For a"b the loop writes a, then &quot;,
        // then b when it meets the terminator; two escaped characters in a row give an empty run,
        // which WriteBytes ignores.
        const char* run = text;
        for (const char* p = text;; ++p) {
            const char c = *p;
            const KrzAsciiEscape* escape = nullptr;
            for (const KrzAsciiEscape& entry : KrzAsciiEscapeTable)
                if (c == entry.replacement) escape = &entry;
            if (escape == nullptr && c != '\0') continue;
            WriteBytes(run, p - run);
            if (c == '\0') break;
            WriteBytes(escape->text, escape->length);
            run = p + 1;
        }
        WriteBytes("\"", 1);
        ++mValueCounter;
        // The column is summed in 64 bits and capped, so a very long text cannot overflow the
        // counter. Escapes count as the single character they replace.
        const std::int64_t column = static_cast<std::int64_t>(mColumnCounter) + static_cast<std::int64_t>(length) + 1;
        mColumnCounter = column > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(column);
        WrapAfterValue();
        CheckWriteError(false);
        return;
    }
    // Tested on the unsigned length before it is cast and enlarged by the 5 bytes of code and
    // length prefix, so the sum passed to ValueFits cannot overflow.
    if (length > static_cast<std::size_t>(KrzFieldRecordLayout::kMaxValueListLength - 5)) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Text too long");
        return;
    }
    if (!ValueFits(static_cast<std::int64_t>(length) + 5, true)) return;
    // A text without a class name goes straight into a memory file's block when the block holds
    // it; otherwise a short text goes out with its code and length in one write.
    unsigned char header[5 + kShortText];
    header[0] = static_cast<unsigned char>(kKrzTypeString);
    detail::KrzStoreUInt(header + 1, length, 4, mByteSwap);
    const char* separator = length <= sizeof header - 5 ? FindClassSeparator(text, length) : std::strstr(text, "::");
    KrzMemoryFile* file = separator == nullptr ? DirectFile() : nullptr;
    // A text with a class separator never takes this path, because it has to be rearranged before
    // it is stored.
    if (unsigned char* at = file != nullptr ? file->RoomAt(5 + static_cast<std::uint64_t>(length)) : nullptr) {
        at[0] = static_cast<unsigned char>(kKrzTypeString);
        detail::KrzStoreUInt(at + 1, length, 4, mByteSwap);
        detail::KrzCopyShort(at + 5, text, length);
        file->Advance(5 + static_cast<std::uint64_t>(length));
    } else if (separator == nullptr && length <= sizeof header - 5) {
        std::memcpy(header + 5, text, length);
        WriteBytes(header, 5 + static_cast<std::int64_t>(length));
    } else if (separator == nullptr) {
        // A longer text goes out in two writes. If either falls short, mShortWrite stays set until
        // the check at the end reports it.
        WriteBytes(header, 5);
        WriteBytes(text, static_cast<std::int64_t>(length));
    } else {
        // Name and class are stored swapped around 0x00 0x01; the stored length stays the text's.
        const char* after = separator + 2;
        const std::size_t afterLength = std::strlen(after);
        const auto beforeLength = static_cast<std::size_t>(separator - text);
        // Two bytes replace the two colons, so the total stays the same: Cube::Model of 11
        // characters is stored as Model, 00 01, Cube, which is 5 + 2 + 4 bytes.
        static const unsigned char kClassSeparator[2] = {0x00, 0x01};
        if (length <= sizeof header - 5) {
            std::memcpy(header + 5, after, afterLength);
            std::memcpy(header + 5 + afterLength, kClassSeparator, 2);
            std::memcpy(header + 7 + afterLength, text, beforeLength);
            WriteBytes(header, 5 + static_cast<std::int64_t>(length));
        } else {
            WriteBytes(header, 5);
            WriteBytes(after, static_cast<std::int64_t>(afterLength));
            WriteBytes(kClassSeparator, 2);
            WriteBytes(text, static_cast<std::int64_t>(beforeLength));
        }
    }
    CountValue(static_cast<std::uint64_t>(length) + 5);
    CheckWriteError(false);
}

// Starts a raw value by writing its code and full length and counting all of its bytes at once.
// The caller then supplies the bytes through PutRawBytes, in one or more pieces that must add up
// to byteCount, because the list length already includes them.
bool KrzFieldStream::BeginRawValue(std::uint32_t byteCount)
{
    if (!Ready()) return false;
    if (mValueCounter == 0) {
        Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
        return false;
    }
    if (!mBinary) {
        ++mValueCounter;
        return true;
    }
    if (!ValueFits(static_cast<std::int64_t>(byteCount) + 5, true)) return false;
    unsigned char header[5];
    header[0] = static_cast<unsigned char>(kKrzTypeRaw);
    detail::KrzStoreUInt(header + 1, byteCount, 4, mByteSwap);
    WriteBytes(header, 5);
    CountValue(static_cast<std::uint64_t>(byteCount) + 5);
    CheckWriteError(false);
    return !Failed();
}

// Adds bytes to the raw value that BeginRawValue announced. Nothing is counted here, so it can be
// called repeatedly for one value.
bool KrzFieldStream::PutRawBytes(const void* data, std::uint32_t byteCount)
{
    // Raw bytes of the text encoding are written as base64 (PutBase64).
    if (mChannel == nullptr || !mBinary) return false;
    if (data == nullptr) {
        Report(KrzStatusCode::InvalidParameter, kNullValue);
        return false;
    }
    WriteBytes(data, byteCount);
    CheckWriteError(false);
    return !Failed();
}

// Writes one raw value of a text stream as a quoted base64 text. A binary stream gets false
// without a report, and no bytes give an empty pair of quotes, though the data pointer must not be
// null even then.
bool KrzFieldStream::PutBase64(const void* data, std::int64_t byteCount)
{
    if (!Ready() || mBinary) return false;
    if (mValueCounter == 0) {
        Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
        return false;
    }
    if (data == nullptr || byteCount < 0) {
        Report(KrzStatusCode::InvalidParameter, kNullValue);
        return false;
    }
    // The encoder counts in int: the largest piece it takes is well below 2^31 characters.
    if (byteCount > (INT32_MAX - 8) / 4 * 3) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Raw value too long");
        return false;
    }
    // Base64 turns 3 bytes into 4 characters, and the rest is reserve: 3 bytes give a capacity of
    // 10 for 4 characters.
    const int capacity = static_cast<int>((byteCount * 4 + 8) / 3 + 4);
    char* text = static_cast<char*>(KrzMalloc(static_cast<std::size_t>(capacity)));
    if (text == nullptr) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    const int length = byteCount > 0 ? KrzBase64().Encode(data, static_cast<int>(byteCount), text, capacity) : 0;
    if (length < 0) {
        KrzFree(text);
        Report(KrzStatusCode::UnknownError, "Write field error : Raw value not encoded");
        return false;
    }
    const bool later = mValueCounter > 1;
    WriteBytes(later ? ",\n \"" : "\"", later ? 4 : 1);
    WriteBytes(text, length);
    WriteBytes("\"", 1);
    KrzFree(text);
    ++mValueCounter;
    const std::int64_t column = static_cast<std::int64_t>(mColumnCounter) + (later ? 3 : 1) + length + 1;
    mColumnCounter = column > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(column);
    CheckWriteError(false);
    return !Failed();
}

// Checks an array before a byte of it is written and reports only the first reason that applies.
// For a binary stream it also makes sure that the value list and, with 32-bit headers, the file
// position can take the array.
bool KrzFieldStream::CheckArrayArguments(std::int64_t tupleCount, const void* data, std::int32_t tupleSize,
                                         int elementSize)
{
    if (!Ready()) return false;
    const char* refusal = nullptr;
    if (mValueCounter == 0) {
        refusal = kFieldNotOpened;
    } else if (tupleCount < 0) {
        refusal = "Write Array Count : negative count";
    } else if (tupleCount != 0 && data == nullptr) {
        refusal = "Write Field Error : NULL pointer received";
    } else if (!mVersion7Mode) {
        refusal = "Write field error : Arrays are not supported in KRZ files versions prior to 7.0";
    } else if (tupleSize < 1) {
        refusal = "Write Array Error : Size must be at least one";
    } else {
        // Both limits in 64 bits: the element count of the format, and the longest value list the
        // reader takes.
        const std::int64_t elements = tupleCount * tupleSize;
        if (elements > KrzFieldRecordLayout::kMaxArrayElements ||
            1 + KrzFieldRecordLayout::kArrayHeaderSize + elements * elementSize >
                KrzFieldRecordLayout::kMaxValueListLength) {
            refusal = "Write Array Error : Attempt to write too many entries in the array";
        }
    }
    if (refusal != nullptr) {
        Report(KrzStatusCode::InvalidParameter, refusal);
        return false;
    }
    if (!mBinary) return true;
    // Compressed arrays are no larger than their raw form plus zlib's small overhead per block.
    const std::int64_t raw = tupleCount * tupleSize * elementSize;
    // The reserve covers data that zlib cannot shrink. For 8000 raw bytes the test asks for 13 +
    // 8000 + 8 + 64 = 8085, although the list later grows only by what was really written.
    return ValueFits(1 + KrzFieldRecordLayout::kArrayHeaderSize + raw + raw / 1000 + 64, true);
}

// Writes a packed array as one piece of bytes. The channel is called directly because PutArray
// needs the number of bytes written, which it compares with the expected length itself.
std::int64_t KrzFieldStream::WriteArrayBytes(const void* data, std::int64_t byteCount, bool compress)
{
    if (byteCount <= 0) return 0;
    if (!compress) return mChannel->Write(data, byteCount);
    return DeflateToChannel(data, byteCount, 1, 0);
}

// Compresses items that may lie apart into one zlib stream and returns the compressed length.
// PutArray needs that length for the array header, so it is returned as a positive number even
// when the codec reports failure with a negative one.
std::int64_t KrzFieldStream::DeflateToChannel(const void* data, std::int64_t itemCount, std::int64_t itemSize,
                                              std::int64_t stride)
{
    // A reference to the member, so that a codec created here stays with the stream for the next
    // array and is released by the destructor.
    KrzZlibContext*& handle = mZlib;
    if (!SetCodecLevel(handle, mCompressionLevel)) {
        Report(KrzStatusCode::UnknownError, "Error writing compressed array data");
        return 0;
    }
    KrzArrayDeflater sink(mChannel);
    const std::int64_t written = KrzZlibContext::DeflateAll(handle, &sink, data, itemCount, itemSize, stride, 1);
    // Any refusal fails the array, also one that took no byte (the result is then 0 or positive).
    const bool failed = written <= 0 || KrzZlibContext::DeflateFailed(handle);
    if (!failed) return written;
    Report(KrzStatusCode::UnknownError, "Error writing compressed array data");
    return written < 0 ? -written : written;
}

std::int64_t KrzFieldStream::WriteArrayPayload(std::int32_t tupleCount, const unsigned char* data,
                                               std::int32_t tupleSize, std::int64_t stride, int elementSize,
                                               bool compress)
{
    const std::int64_t tupleBytes = static_cast<std::int64_t>(tupleSize) * elementSize;
    if (!compress) {
        std::int64_t written = 0;
        // One write per tuple leaves out the gap between tuples. The lengths are summed, so a
        // tuple that fell short shows up in PutArray as a difference from the full length.
        for (std::int32_t i = 0; i < tupleCount; ++i) written += mChannel->Write(data + i * stride, tupleBytes);
        return written;
    }
    return DeflateToChannel(data, tupleCount, tupleBytes, stride);
}

// Writes an array in the opposite byte order without touching the caller's data. Elements are
// swapped into a staging buffer and handed on raw or into one zlib stream; the result is the
// number of bytes that reached the channel.
std::int64_t KrzFieldStream::WriteSwappedArrayPayload(std::int32_t tupleCount, const unsigned char* data,
                                                      std::int32_t tupleSize, std::int64_t stride,
                                                      int elementSize, bool compress)
{
    const std::int64_t tupleBytes = static_cast<std::int64_t>(tupleSize) * elementSize;
    const bool packed = stride == tupleBytes;
    if (!compress && packed) {
        // Into a file in memory the elements are swapped straight into its block: one pass.
        const std::int64_t bytes = static_cast<std::int64_t>(tupleCount) * tupleBytes;
        std::int64_t room = 0;
        if (unsigned char* area = mChannel->ReserveWrite(bytes, room); area != nullptr && room >= bytes) {
            detail::KrzCopySwapped(area, data, static_cast<std::uint64_t>(bytes / elementSize), elementSize);
            mChannel->CommitWrite(bytes);
            return bytes;
        }
    }
    // Sized for the widest element: 1024 elements of 8 bytes are 8192 bytes, and narrower elements
    // leave part of it unused.
    unsigned char staging[kSwapStagingElements * 8];
    std::int64_t staged = 0;
    std::int64_t written = 0;
    KrzZlibContext*& handle = mZlib;
    KrzZlibContext::Stream* stream = nullptr;
    KrzArrayDeflater sink(mChannel);
    if (compress) {
        if (SetCodecLevel(handle, mCompressionLevel)) stream = KrzZlibContext::BeginDeflate(handle);
        if (stream == nullptr) {
            Report(KrzStatusCode::UnknownError, "Unable to initialize array compressor");
            return 0;
        }
    }
    bool ok = true;
    // Hands the staged elements on: raw to the channel, or into the one zlib stream.
    auto flush = [&]() {
        if (staged == 0 || !ok) return;
        if (compress) {
            std::int64_t r = KrzZlibContext::DeflateItems(handle, stream, &sink, staging, staged, elementSize, 0, 1);
            if (r < 0 || KrzZlibContext::DeflateFailed(handle)) {
                ok = false;
                written += -r;
            } else {
                written += r;
            }
        } else {
            written += mChannel->Write(staging, staged * elementSize);
        }
        staged = 0;
    };
    // Contiguous runs of elements (the whole array when packed, else one tuple each) are swapped
    // into the staging area a piece at a time; it is handed on whenever it is full, exactly as
    // element by element would.
    const std::int64_t runs = packed ? 1 : tupleCount;
    const std::int64_t runElements = packed ? static_cast<std::int64_t>(tupleCount) * tupleSize : tupleSize;
    for (std::int64_t r = 0; r < runs && ok; ++r) {
        const unsigned char* run = data + r * stride;
        for (std::int64_t done = 0; done < runElements && ok;) {
            const std::int64_t room = kSwapStagingElements - staged;
            const std::int64_t take = runElements - done < room ? runElements - done : room;
            detail::KrzCopySwapped(staging + staged * elementSize, run + done * elementSize,
                                   static_cast<std::uint64_t>(take), elementSize);
            staged += take;
            done += take;
            if (staged == kSwapStagingElements) flush();
        }
    }
    // Hands on the rest: 2500 packed elements go out as 1024, 1024 and 452. When the last piece
    // filled the buffer exactly, nothing is staged and this call does nothing.
    flush();
    // The raw form ends here because it never opened a zlib stream, so there is nothing to end or
    // abort.
    if (!compress) return written;
    // Ending the stream writes what zlib still holds back, so it belongs after the last flush and
    // is left out when an earlier piece failed.
    if (ok) {
        std::int64_t r = KrzZlibContext::EndDeflate(handle, stream, &sink);
        if (r < 0 || KrzZlibContext::DeflateFailed(handle)) {
            ok = false;
            written += -r;
        } else {
            written += r;
        }
    }
    // A stream that failed half-way is ended here (one that ended is kept for the next array).
    KrzZlibContext::AbortDeflate(handle, stream);
    if (!ok || written == 0) Report(KrzStatusCode::UnknownError, "Error writing compressed array data");
    return written;
}

// Writes an array as its element count and a braced list. Text gathers in a local buffer, while
// WriteIndent goes straight to the channel, so the buffer has to be written out before each indent
// or the tabs would come too early in the file.
void KrzFieldStream::WriteAsciiArray(std::int32_t tupleCount, const unsigned char* data, std::int32_t tupleSize,
                                     std::int64_t stride, int elementSize, ElementPrinter print)
{
    constexpr std::int64_t kWrapCount = 2048;
    // Elements are gathered in a local buffer and written in large pieces.
    char buffer[16384] = {};
    std::int64_t used = 0;
    auto put = [&](const char* text, std::int64_t length) {
        // The buffer is emptied when the next piece would not fit, so a single piece must be
        // smaller than the buffer. Elements of at most 72 characters are.
        if (used + length > static_cast<std::int64_t>(sizeof buffer)) {
            WriteBytes(buffer, used);
            used = 0;
        }
        std::memcpy(buffer + used, text, static_cast<std::size_t>(length));
        used += length;
    };
    if (mValueCounter > 1) put(",", 1);
    char opener[32];
    // The product fits an int because CheckArrayArguments has limited it to 0x40000000. Two tuples
    // of 3 give *6 and an opening brace.
    const int openerLength = KrzFormatText(opener, sizeof opener, "*%d {%s", tupleCount * tupleSize, "\n");
    put(opener, openerLength);
    WriteBytes(buffer, used);
    used = 0;
    WriteIndent(1);
    put("a: ", 3);
    std::int64_t count = static_cast<std::int64_t>(mColumnCounter) + openerLength + 3;
    auto wrap = [&]() {
        // Called only between tuples, so a tuple is never split and a line may run past the limit
        // by the length of one tuple. The comma stays at the end of the old line.
        if (count <= kWrapCount) return;
        put("\n", 1);
        count = 0;
    };
    wrap();
    char element[72];
    for (std::int32_t i = 0; i < tupleCount; ++i) {
        const unsigned char* tuple = data + i * stride;
        for (std::int32_t j = 0; j < tupleSize; ++j) {
            int length = print(element, tuple + static_cast<std::int64_t>(j) * elementSize);
            // Every element but the very last is followed by a comma.
            if (j + 1 < tupleSize || i + 1 < tupleCount) element[length++] = ',';
            put(element, length);
            count += length;
        }
        wrap();
    }
    // A count of 0 means that a line break was just written, so the closing brace gets its own
    // line without an empty one before it.
    if (count != 0) put("\n", 1);
    WriteBytes(buffer, used);
    WriteIndent(0);
    WriteBytes("} ", 2);
    mColumnCounter = 2;
}

// Shared by the typed array writers. Binary arrays are written as code, header and payload, and
// the header is corrected afterwards if the payload has another length than the raw data.
bool KrzFieldStream::PutArray(std::int32_t tupleCount, const void* data, std::int32_t tupleSize,
                              std::int32_t stride, char code, char defaultCode, int elementSize, ElementPrinter print)
{
    if (!CheckArrayArguments(tupleCount, data, tupleSize, elementSize)) return false;
    const std::int64_t tupleBytes = static_cast<std::int64_t>(tupleSize) * elementSize;
    // Only a stride of zero stands for packed data here, while RunElements takes a negative one
    // that way too.
    const std::int64_t step = stride == 0 ? tupleBytes : stride;
    if (!mBinary) {
        WriteAsciiArray(tupleCount, static_cast<const unsigned char*>(data), tupleSize, step, elementSize, print);
        ++mValueCounter;
        CheckWriteError(false);
        return !Failed();
    }
    const std::int64_t elements = static_cast<std::int64_t>(tupleCount) * tupleSize;
    const std::int64_t byteLength = elements * elementSize;
    // Both limits have to be met. With a smaller mCompressionMinimumSize, 127 doubles of 1016
    // bytes stay raw and 128 doubles of 1024 bytes are compressed.
    const bool compress = mArrayCompression && byteLength >= mCompressionMinimumSize &&
                          byteLength >= KrzFieldRecordLayout::kMinCompressedArrayBytes;

    const char typeCode = code != 0 ? code : defaultCode;
    WriteBytes(&typeCode, 1);
    // Taken after the code byte, so that the second header replaces the first one and leaves the
    // code in place.
    const std::int64_t headerPosition = mChannel->Tell();
    auto writeHeader = [&](std::int64_t length) {
        unsigned char header[KrzFieldRecordLayout::kArrayHeaderSize];
        detail::KrzStoreUInt(header, static_cast<std::uint64_t>(elements), 4, mByteSwap);
        // The encoding word is little-endian in either byte order.
        detail::KrzStoreUInt(header + 4, compress ? 1 : 0, 4, false);
        detail::KrzStoreUInt(header + 8, static_cast<std::uint64_t>(length), 4, mByteSwap);
        WriteBytes(header, sizeof header);
    };
    writeHeader(byteLength);

    const auto* source = static_cast<const unsigned char*>(data);
    std::int64_t written = 0;
    if (tupleCount > 0) {
        // Elements of one byte have no byte order, so they take the plain paths below even in a
        // big-endian file.
        if (mByteSwap && elementSize > 1) {
            written = WriteSwappedArrayPayload(tupleCount, source, tupleSize, step, elementSize, compress);
        } else if (step == tupleBytes) {
            written = WriteArrayBytes(source, byteLength, compress);
        } else {
            written = WriteArrayPayload(tupleCount, source, tupleSize, step, elementSize, compress);
        }
    }
    // If 1000 int32 values shrink from 4000 to 900 bytes, the first header says 4000 and is
    // rewritten with 900. Seeking back to the end afterwards keeps the next value behind the
    // payload.
    if (written != byteLength) {
        const std::int64_t end = mChannel->Tell();
        mChannel->Seek(headerPosition, 0);
        writeHeader(written);
        mChannel->Seek(end, 0);
        // Uncompressed data has a known length, so a difference can only come from an incomplete
        // write, which CheckWriteError then reports.
        if (!compress) mShortWrite = true;
    }
    // Counts the bytes really written, so the record's list length agrees with the corrected
    // header: 913 for the 900 compressed bytes above.
    CountValue(static_cast<std::uint64_t>(1 + KrzFieldRecordLayout::kArrayHeaderSize + written));
    CheckWriteError(false);
    return !Failed();
}

namespace {

// Reads an element through a copy, because the tuples of an array with a stride may start at any
// byte.
template <typename T>
T LoadElement(const unsigned char* element)
{
    T value;
    std::memcpy(&value, element, sizeof value);
    return value;
}

// The element printers return the length they wrote, and WriteAsciiArray puts its comma at that
// index, so no terminator is needed. Signed and unsigned versions exist because the same bytes
// print differently.
int PrintInt8(char* out, const unsigned char* e) { return detail::KrzFormatInt64(out, LoadElement<std::int8_t>(e)); }
int PrintUInt8(char* out, const unsigned char* e) { return detail::KrzFormatUInt64(out, LoadElement<std::uint8_t>(e)); }
int PrintInt16(char* out, const unsigned char* e) { return detail::KrzFormatInt64(out, LoadElement<std::int16_t>(e)); }
int PrintUInt16(char* out, const unsigned char* e) { return detail::KrzFormatUInt64(out, LoadElement<std::uint16_t>(e)); }
int PrintInt32(char* out, const unsigned char* e) { return detail::KrzFormatInt64(out, LoadElement<std::int32_t>(e)); }
int PrintUInt32(char* out, const unsigned char* e) { return detail::KrzFormatUInt64(out, LoadElement<std::uint32_t>(e)); }
int PrintInt64(char* out, const unsigned char* e) { return detail::KrzFormatInt64(out, LoadElement<std::int64_t>(e)); }
int PrintUInt64(char* out, const unsigned char* e) { return detail::KrzFormatUInt64(out, LoadElement<std::uint64_t>(e)); }
int PrintFloat(char* out, const unsigned char* e) { return detail::KrzFormatFloat7g(out, LoadElement<float>(e)); }
int PrintDouble(char* out, const unsigned char* e) { return detail::KrzFormatDouble15g(out, LoadElement<double>(e)); }
// "%d" of the stored byte.
int PrintBool(char* out, const unsigned char* e) { return detail::KrzFormatInt64(out, e[0]); }

} // namespace

// The typed array writers only add the default code, the element size and the printer. The size
// must match the pointer's type, since PutArray sees plain bytes from here on. A code of 0 selects
// the default.
bool KrzFieldStream::PutInt8Array(std::int32_t n, const std::int8_t* data, std::int32_t t, std::int32_t g, char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt8Array, 1, PrintInt8);
}

// Unsigned arrays share the default code of the signed ones, so a binary file does not show the
// difference: 200 is stored as C8, which a signed reading takes as -56. The text form prints 200.
bool KrzFieldStream::PutUInt8Array(std::int32_t n, const std::uint8_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt8Array, 1, PrintUInt8);
}

bool KrzFieldStream::PutInt16Array(std::int32_t n, const std::int16_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt16Array, 2, PrintInt16);
}

bool KrzFieldStream::PutUInt16Array(std::int32_t n, const std::uint16_t* data, std::int32_t t, std::int32_t g,
                                    char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt16Array, 2, PrintUInt16);
}

bool KrzFieldStream::PutInt32Array(std::int32_t n, const std::int32_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt32Array, 4, PrintInt32);
}

bool KrzFieldStream::PutUInt32Array(std::int32_t n, const std::uint32_t* data, std::int32_t t, std::int32_t g,
                                    char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt32Array, 4, PrintUInt32);
}

bool KrzFieldStream::PutFloatArray(std::int32_t n, const float* data, std::int32_t t, std::int32_t g, char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeFloatArray, 4, PrintFloat);
}

bool KrzFieldStream::PutDoubleArray(std::int32_t n, const double* data, std::int32_t t, std::int32_t g, char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeDoubleArray, 8, PrintDouble);
}

bool KrzFieldStream::PutInt64Array(std::int32_t n, const std::int64_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt64Array, 8, PrintInt64);
}

bool KrzFieldStream::PutUInt64Array(std::int32_t n, const std::uint64_t* data, std::int32_t t, std::int32_t g,
                                    char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt64Array, 8, PrintUInt64);
}

bool KrzFieldStream::PutBoolArray(std::int32_t n, const bool* data, std::int32_t t, std::int32_t g, char code)
{
    static_assert(sizeof(bool) == 1, "boolean arrays are stored one byte per element");
    return PutArray(n, data, t, g, code, kKrzTypeBoolArray, 1, PrintBool);
}

} // namespace krzsdk
