/*
 * Keeps the table of open 3DS files and moves bytes between the current file and its callers.
 * Krz3dsOpenFile builds a record, gives it a slot, opens its stream and selects it; the primitives
 * then work on the selected record through ReadRaw and WriteRaw. The record's own position, not
 * the stream's, decides where the next read starts. A reader and a writer of one path are linked
 * by the moved-aside name: MoveAside makes the link, and CloseRecord settles whether the old
 * content is removed or put back, whichever of the two closes first. The table and the error flag
 * are shared without a lock, and a pending error stops reads and writes.
 */
#include "formats/polymodel/3ds/Krz3dsFile.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "foundation/KrzSystem.h"

#include <cstring>
#include <new>

namespace krzsdk {

using detail3ds::CopyText;

namespace {

Krz3dsFileTable& Table() noexcept
{
    static Krz3dsFileTable table = {};
    return table;
}

constexpr std::size_t kMaximumModeText = 31;
// Serves both as the largest read-ahead buffer and as the run length from which ReadRaw bypasses
// that buffer.
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::size_t kMaximumPathText = 513;
constexpr const char* kTemporaryPrefix = ".3ds-";

// Raw memory plus placement new, so running out of memory gives null instead of an exception. Such
// a stream must be released with FreeStream, never with delete.
KrzFile* NewStream() noexcept
{
    void* memory = KrzMalloc(sizeof(KrzFile));
    if (!memory) return nullptr;
    return ::new (memory) KrzFile();
}

void FreeStream(KrzFile* stream) noexcept
{
    if (!stream) return;
    stream->~KrzFile();
    KrzFree(stream);
}

// Frees what the record owns but does not touch the table, so a registered record has to go
// through Unregister first or its slot would point to freed memory.
void FreeRecord(Krz3dsFile* file) noexcept
{
    FreeStream(file->stream);
    KrzFree(file->readBuffer);
    KrzFree(file->path);
    KrzFree(file->writtenPath);
    KrzFree(file->displacedPath);
    KrzFree(file);
}

// Takes the first empty slot below the used count, else the slot at the count.
bool Register(Krz3dsFile* file) noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots) {
        table.slots = static_cast<Krz3dsFile**>(KrzCalloc(kKrz3dsFileSlots, sizeof(Krz3dsFile*)));
        if (!table.slots) {
            Krz3dsRecordError(ERR_NO_MEM);
            return false;
        }
        table.used = 0;
    }
    // Closed files leave holes that are reused before the table grows. With slots 0 to 2 taken and
    // 1 closed since, the next file gets slot 1 and the count stays 3; the one after it gets slot
    // 3 and the count becomes 4.
    int slot = 0;
    while (slot < table.used && table.slots[slot]) ++slot;
    // The highest slot handed out is 251 and the count ends at 252, so both fit in a byte and a
    // real slot can't be mistaken for kKrz3dsNoSlot.
    if (slot >= kKrz3dsFileSlots) {
        Krz3dsRecordError(ERR_TOO_MANY_FILES);
        return false;
    }
    if (slot == table.used) ++table.used;
    table.slots[slot] = file;
    file->slot = static_cast<std::uint8_t>(slot);
    return true;
}

// Empties the slot without lowering the used count, since higher slots may still be taken. If the
// file was the current one, currentFile becomes null while the current slot number keeps its old
// value.
void Unregister(Krz3dsFile* file) noexcept
{
    Krz3dsFileTable& table = Table();
    if (file->slot == kKrz3dsNoSlot) return;
    if (table.slots && file->slot < table.used && table.slots[file->slot] == file) {
        table.slots[file->slot] = nullptr;
        if (table.currentFile == file) table.currentFile = nullptr;
    }
    file->slot = kKrz3dsNoSlot;
}

// The folder part of a path, with its separator; empty when the path has none.
KrzString FolderOf(const char* path) noexcept
{
    const char* end = nullptr;
    // Both separators count and the last one wins: "a/b\\c.3ds" gives "a/b\\", and "c.3ds" gives
    // an empty text.
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') end = c + 1;
    return end ? KrzString(path, static_cast<std::size_t>(end - path)) : KrzString();
}

// A new, exclusively created file beside `path`; its name, or an empty text.
KrzString NewFileBeside(const char* path) noexcept
{
    // Staying in the same folder keeps the later rename on one volume. The returned name already
    // exists as a file, so a caller that gives up has to remove it.
    const KrzString folder = FolderOf(path);
    return KrzGetTempFileName(folder.IsEmpty() ? "." : folder.Text(), kTemporaryPrefix);
}

// An open write file that moved a read file to `movedPath`, or null.
Krz3dsFile* WriterThatDisplaced(const char* movedPath) noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots) return nullptr;
    for (int i = 0; i < table.used; ++i) {
        Krz3dsFile* file = table.slots[i];
        if (file && file->mode == Krz3dsWriteMode && file->displacedPath &&
            std::strcmp(file->displacedPath, movedPath) == 0)
            return file;
    }
    return nullptr;
}

// Compares the text exactly, without normalising it: "a.3ds" and "./a.3ds" count as different
// files.
Krz3dsFile* RegisteredFileAt(const char* path) noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots || !path) return nullptr;
    for (int i = 0; i < table.used; ++i) {
        Krz3dsFile* file = table.slots[i];
        if (file && file->path && std::strcmp(file->path, path) == 0) return file;
    }
    return nullptr;
}

// Moves the file that `reader` reads to a fresh name in its own folder, so that its path can be
// written while its chunks are still read from the old content. The stream stays open: an open
// file keeps its content through a rename.
bool MoveAside(Krz3dsFile* reader, Krz3dsFile* writer) noexcept
{
    const KrzString moved = NewFileBeside(reader->path);
    if (moved.IsEmpty()) return false;
    char* movedCopy = CopyText(moved.Text());
    char* movedForWriter = CopyText(moved.Text());
    // Both copies are made before the rename, so nothing that can fail is left once the file has
    // moved. On failure the reader's record is unchanged and the placeholder file is removed.
    if (!movedCopy || !movedForWriter || !KrzFileRenameReplacing(reader->path, moved.Text())) {
        KrzFree(movedCopy);
        KrzFree(movedForWriter);
        KrzFileRemove(moved.Text());
        return false;
    }
    KrzFree(reader->path);
    reader->path = movedCopy;
    reader->removeOnClose = true;
    KrzFree(writer->displacedPath);
    writer->displacedPath = movedForWriter;
    // The reader is still open and removes the moved file itself at its close; CloseRecord sets
    // this flag if the reader closes before the writer.
    writer->ownsDisplaced = false;
    return true;
}

// After a failed write: the moved-aside read file goes back to its path.
void RestoreDisplaced(Krz3dsFile* writer) noexcept
{
    if (!writer->displacedPath) return;
    // The reader has already closed and left the moved file to this writer, so there is no reader
    // record to correct and renaming is enough.
    if (writer->ownsDisplaced) {
        KrzFileRenameReplacing(writer->displacedPath, writer->path);
        return;
    }
    // The reader is still open and was given the moved name as its path, which is how it is found.
    // Once the file is back, its record must get the original path and lose removeOnClose, or
    // closing it would delete the user's file.
    Krz3dsFile* reader = RegisteredFileAt(writer->displacedPath);
    if (!reader) return;
    char* original = CopyText(writer->path);
    if (!original || !KrzFileRenameReplacing(writer->displacedPath, writer->path)) {
        KrzFree(original);
        return;
    }
    KrzFree(reader->path);
    reader->path = original;
    reader->removeOnClose = false;
}

// Fails without recording an error in several cases; Krz3dsOpenFile adds ERR_OPENING_FILE for all
// of them and closes the record, which removes a temporary file named in writtenPath.
bool OpenStream(Krz3dsFile* file) noexcept
{
    file->stream = NewStream();
    if (!file->stream) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    if (file->mode == Krz3dsReadMode) {
        if (!file->stream->Open(file->path, KrzFile::ReadOnly, true)) return false;
        file->contentSize = file->stream->GetSize();
        return file->contentSize >= 0;
    }
    const KrzString written = NewFileBeside(file->path);
    if (written.IsEmpty()) return false;
    file->writtenPath = CopyText(written.Text());
    if (!file->writtenPath) {
        // No record knows the temporary name yet, so CloseRecord could not remove the file later.
        KrzFileRemove(written.Text());
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    return file->stream->Open(file->writtenPath, KrzFile::CreateWriteOnly, true);
}

Krz3dsFile* NewFileRecord(const char* path) noexcept
{
    Krz3dsFile* file = detail3ds::NewRecord<Krz3dsFile>();
    if (!file) return nullptr;
    // Zero is a valid slot, so an unregistered record needs this explicit mark for Unregister to
    // leave the table alone.
    file->slot = kKrz3dsNoSlot;
    if (path) {
        file->path = CopyText(path);
        if (!file->path) {
            KrzFree(file);
            return nullptr;
        }
    }
    return file;
}

// Ends a record's life on every path: closes the stream, settles the files on disk, then leaves
// the table and frees the record. `keepWritten` false abandons a written file even if nothing went
// wrong.
void CloseRecord(Krz3dsFile* file, bool keepWritten) noexcept
{
    bool closed = true;
    // Closing comes before the rename so that a failed close can still stop the new file from
    // replacing the old one.
    if (file->stream && file->stream->IsOpen()) closed = file->stream->Close();
    if (file->mode == Krz3dsWriteMode) {
        // An error pending for any reason, even one unrelated to this file, prevents the written
        // file from taking its path.
        const bool wanted = keepWritten && file->writtenPath && !file->failed &&
                            !Krz3dsErrorPending();
        bool commit = wanted && closed;
        if (commit) {
            // Has to precede the rename, after which the temporary name is gone.
            KrzFileAdoptModeOf(file->writtenPath, file->path);
            commit = KrzFileRenameReplacing(file->writtenPath, file->path);
        }
        if (commit) {
            // With the flag unset, a reader may still be using the old content, and it removes the
            // moved file when it closes.
            if (file->ownsDisplaced) KrzFileRemove(file->displacedPath);
        } else {
            if (file->writtenPath) KrzFileRemove(file->writtenPath);
            RestoreDisplaced(file);
            // Recorded only when the file was meant to be kept; an abandoned write, or one that
            // already had an error, adds none here.
            if (wanted) Krz3dsRecordError(ERR_CLOSING_FILE);
        }
    } else {
        if (!closed) Krz3dsRecordError(ERR_CLOSING_FILE);
        if (file->removeOnClose && file->path) {
            // A writer that moved this file aside decides its fate when it closes.
            Krz3dsFile* writer = WriterThatDisplaced(file->path);
            if (writer) writer->ownsDisplaced = true;
            else KrzFileRemove(file->path);
        }
    }
    // The record stays registered until here because WriterThatDisplaced and RegisteredFileAt find
    // the other half of a reader and writer pair through the table.
    Unregister(file);
    FreeRecord(file);
}

// Frees the slot array alone. The records must have been closed before, since their addresses are
// lost with it.
void ReleaseTable() noexcept
{
    Krz3dsFileTable& table = Table();
    KrzFree(table.slots);
    table.slots = nullptr;
    table.used = 0;
    table.current = 0;
    table.currentFile = nullptr;
}

// The stream of the current file, or null after recording `error`.
KrzFile* StreamOrFail(std::int32_t error) noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (!file || !file->stream || !file->stream->IsOpen()) {
        Krz3dsRecordError(error);
        return nullptr;
    }
    return file->stream;
}

// Reads ahead from `at` into the file's buffer; false at the end of the file or on failure.
bool FillAt(Krz3dsFile* file, std::int64_t at) noexcept
{
    // A read file smaller than the read-ahead takes a buffer of its own size.
    const bool small = file->mode == Krz3dsReadMode && file->contentSize > 0 &&
                       static_cast<std::uint64_t>(file->contentSize) < kReadAhead;
    // A 10,000-byte file gets a 10,000-byte buffer, a 100,000-byte file one of 65,536 bytes. The
    // buffer is allocated once and reused, so the capacity must come out the same on every later
    // fill.
    const std::size_t capacity = small ? static_cast<std::size_t>(file->contentSize) : kReadAhead;
    if (!file->readBuffer) {
        file->readBuffer = static_cast<std::uint8_t*>(KrzMalloc(capacity));
        if (!file->readBuffer) {
            Krz3dsRecordError(ERR_NO_MEM);
            return false;
        }
    }
    file->stream->Seek(at, 0);
    file->bufferStart = at;
    file->bufferLength = file->stream->Read(file->readBuffer, capacity);
    return file->bufferLength > 0;
}

// Collects `count` bytes from the read-ahead buffer, refilling it as needed. In a 100,000-byte
// file with bytes 0 to 65,535 buffered, reading 12 bytes at 65,530 copies 6, refills at 65,536
// with the remaining 34,464 bytes, then copies 6 more. On failure part of the destination may
// already be overwritten and the position may have advanced.
bool ReadRaw(void* buffer, std::size_t count) noexcept
{
    if (Krz3dsErrorPending()) return false;
    KrzFile* stream = StreamOrFail(ERR_READING_FILE);
    if (!stream) return false;
    Krz3dsFile* file = Table().currentFile;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t offset = file->position - file->bufferStart;
        // The upper bound is exclusive, and a position before the buffer, as after seeking back,
        // counts as a miss too.
        if (file->bufferLength && offset >= 0 && static_cast<std::uint64_t>(offset) < file->bufferLength) {
            const std::size_t available = file->bufferLength - static_cast<std::size_t>(offset);
            const std::size_t piece = available < count ? available : count;
            std::memcpy(out, file->readBuffer + offset, piece);
            out += piece;
            count -= piece;
            file->position += static_cast<std::int64_t>(piece);
            continue;
        }
        if (count >= kReadAhead) {
            // Large runs go straight into their destination.
            stream->Seek(file->position, 0);
            const std::size_t got = stream->Read(out, count);
            file->position += static_cast<std::int64_t>(got);
            if (got != count) break;
            return true;
        }
        if (!FillAt(file, file->position)) break;
    }
    if (count == 0) return true;
    // FillAt may already have recorded ERR_NO_MEM, which should remain the last error.
    if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_READING_FILE);
    return false;
}

// Writes at the stream's own place without seeking, so position and stream must agree; Krz3dsSeek
// keeps them together for written files. A short write still advances the position by the bytes
// that went out.
bool WriteRaw(const void* data, std::size_t count) noexcept
{
    if (Krz3dsErrorPending()) return false;
    KrzFile* stream = StreamOrFail(ERR_WRITING_FILE);
    if (!stream) return false;
    if (count == 0) return true;
    Krz3dsFile* file = Table().currentFile;
    const std::size_t written = stream->Write(data, count);
    file->position += static_cast<std::int64_t>(written);
    if (written != count) {
        Krz3dsRecordError(ERR_WRITING_FILE);
        return false;
    }
    return true;
}

// A failed read gives zero, the same as a stored zero, so callers that need the difference test
// Krz3dsErrorPending.
template <typename T>
T ReadValue() noexcept
{
    T value{};
    if (!ReadRaw(&value, sizeof value)) return T{};
    detail3ds::SwapWords(&value, 1, sizeof value);
    return value;
}

template <typename T>
bool WriteValue(T value) noexcept
{
    detail3ds::SwapWords(&value, 1, sizeof value);
    return WriteRaw(&value, sizeof value);
}

} // namespace

Krz3dsFile* Krz3dsOpenFile(const char* path, const char* mode) noexcept
{
    if (!path || !mode) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    // Looked up before the new record is registered, because that record has the same path and
    // could otherwise be found instead.
    Krz3dsFile* open = Krz3dsFindOpenFile(path);
    if (Krz3dsErrorPending()) {
        Krz3dsRecordError(ERR_INIT_FAILED);
        return nullptr;
    }
    Krz3dsFile* file = NewFileRecord(path);
    if (!file) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    if (!Register(file)) {
        FreeRecord(file);
        return nullptr;
    }
    const char* modeText = mode;
    if (std::strlen(mode) > kMaximumModeText) {
        Krz3dsRecordError(ERR_STRING_TOO_LONG);
        // The empty text contains neither letter, so the call goes on to record ERR_INIT_FAILED as
        // well and returns null.
        modeText = "";
    }
    const char* read = std::strchr(modeText, 'r');
    const char* write = std::strchr(modeText, 'w');
    if (!read && !write) {
        Krz3dsRecordError(ERR_INIT_FAILED);
        CloseRecord(file, false);
        return nullptr;
    }
    // The letter that comes first decides: "rw" opens for reading, "wr" for writing.
    file->mode = (read && (!write || read < write)) ? Krz3dsReadMode : Krz3dsWriteMode;
    if (open) {
        if (open->mode == file->mode) {
            // The new record has no stream and no temporary file yet, so closing it merely gives
            // back its slot.
            CloseRecord(file, false);
            Krz3dsSelectSlot(open->slot);
            return open;
        }
        if (open->mode & Krz3dsReadMode) {
            if (!MoveAside(open, file)) {
                Krz3dsRecordError(ERR_OPENING_FILE);
                CloseRecord(file, false);
                return nullptr;
            }
        } else {
            // A successful close puts the written content at the path before the new reader opens
            // it.
            Krz3dsCloseFile(open);
        }
    }
    if (!OpenStream(file)) {
        Krz3dsRecordError(ERR_OPENING_FILE);
        // If the reader was moved aside just above, this also tries to put its file back at the
        // original path.
        CloseRecord(file, false);
        return nullptr;
    }
    Krz3dsSelectSlot(file->slot);
    return file;
}

void Krz3dsCloseFile(Krz3dsFile* file) noexcept
{
    if (!file) return;
    CloseRecord(file, true);
}

// Closes in slot order and stops at an error, because CloseRecord would discard every later
// written file while one is pending. The remaining files stay registered.
void Krz3dsCloseAllFiles() noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots) return;
    for (int i = 0; i < table.used; ++i) {
        if (table.slots[i]) CloseRecord(table.slots[i], true);
        if (Krz3dsErrorPending()) return;
    }
    ReleaseTable();
}

void Krz3dsDiscardAllFiles() noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots) return;
    for (int i = 0; i < table.used; ++i)
        if (table.slots[i]) CloseRecord(table.slots[i], false);
    ReleaseTable();
}

Krz3dsFile* Krz3dsFindOpenFile(const char* path) noexcept { return RegisteredFileAt(path); }

const Krz3dsFileTable* Krz3dsFiles() noexcept { return &Table(); }

Krz3dsFile* Krz3dsNewBlankFile() noexcept
{
    Krz3dsFile* file = NewFileRecord(nullptr);
    if (!file) Krz3dsRecordError(ERR_NO_MEM);
    return file;
}

// An empty or out-of-range slot is ignored without an error and the previous selection stays. The
// slot number and the file pointer change together here.
void Krz3dsSelectSlot(std::uint8_t slot) noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots || slot >= table.used || !table.slots[slot]) return;
    table.current = slot;
    table.currentFile = table.slots[slot];
}

std::uint8_t Krz3dsCurrentSlot() noexcept { return Table().current; }

Krz3dsFile* Krz3dsCurrentFile() noexcept { return Table().currentFile; }

// Counts slots that were closed again too, so a loop up to this value must expect null from
// Krz3dsFileAtSlot.
std::uint8_t Krz3dsUsedSlotCount() noexcept { return Table().used; }

Krz3dsFile* Krz3dsFileAtSlot(std::uint8_t slot) noexcept
{
    Krz3dsFileTable& table = Table();
    if (!table.slots || slot >= table.used) return nullptr;
    return table.slots[slot];
}

bool Krz3dsSlotIsOpen(std::uint8_t slot) noexcept
{
    return slot != kKrz3dsNoSlot && Krz3dsFileAtSlot(slot) != nullptr;
}

// Gives the logical position, which the stream runs ahead of: after a first 2-byte read from a
// large file this is 2, although up to 65,536 bytes have been fetched.
std::int64_t Krz3dsTell() noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (!file || !file->stream) return -1;
    return file->position;
}

// For a read file nothing is checked against the end here; a place past it only shows when the
// next read or skip fails.
void Krz3dsSeek(std::int64_t offset) noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (!file || !file->stream || offset < 0) return;
    // Reads find their place in the read-ahead buffer; writes go where the stream is.
    if (file->mode != Krz3dsReadMode && offset != file->position) file->stream->Seek(offset, 0);
    file->position = offset;
}

std::int64_t Krz3dsCurrentFileSize() noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (!file || !file->stream || !file->stream->IsOpen()) return -1;
    return file->stream->GetSize();
}

KrzFile* Krz3dsCurrentStream() noexcept
{
    Krz3dsFile* file = Table().currentFile;
    return file ? file->stream : nullptr;
}

// The stream must have been built in KrzMalloc memory as NewStream does, since FreeStream will
// release it. When the call records ERR_INVALID_ARG, the stream still belongs to the caller.
void Krz3dsSetCurrentStream(KrzFile* stream) noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (!stream || !file) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // Without this test, setting the same stream again would destroy it and then keep using it.
    if (file->stream == stream) return;
    FreeStream(file->stream);
    file->stream = stream;
    // The buffered bytes came from the old stream and must not answer reads on the new one.
    file->bufferLength = 0;
    file->position = stream->Tell();
}

const char* Krz3dsCurrentPath() noexcept
{
    Krz3dsFile* file = Table().currentFile;
    return file ? file->path : nullptr;
}

// Changes the record's text alone and neither renames nor reopens anything. For a written file it
// changes the path that CloseRecord renames the temporary file to.
void Krz3dsSetCurrentPath(const char* path) noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (!path || !file) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (std::strlen(path) > kMaximumPathText) {
        Krz3dsRecordError(ERR_STRING_TOO_LONG);
        return;
    }
    // Copied before the old text is freed, so passing the pointer from Krz3dsCurrentPath works.
    char* copy = CopyText(path);
    if (!copy) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    KrzFree(file->path);
    file->path = copy;
}

// The mark belongs to the file and outlives the pending flag: clearing the error list does not
// make CloseRecord keep the file again.
void Krz3dsMarkCurrentWriteFailed() noexcept
{
    Krz3dsFile* file = Table().currentFile;
    if (file && file->mode == Krz3dsWriteMode) file->failed = true;
}

std::uint32_t Krz3dsKeyHeaderSize(std::uint16_t flags) noexcept
{
    // Four bytes of frame and two of flags. Flags 0x0005 give 6 + 4 + 4 = 14, and 0x001F gives 26;
    // bits above 4 add nothing.
    std::uint32_t size = 6;
    for (int bit = 0; bit < 5; ++bit)
        if (flags & (1u << bit)) size += 4;
    return size;
}

std::uint8_t Krz3dsReadU8() noexcept { return ReadValue<std::uint8_t>(); }
std::int8_t Krz3dsReadS8() noexcept { return ReadValue<std::int8_t>(); }
std::uint16_t Krz3dsReadU16() noexcept { return ReadValue<std::uint16_t>(); }
std::int16_t Krz3dsReadS16() noexcept { return ReadValue<std::int16_t>(); }
std::uint32_t Krz3dsReadU32() noexcept { return ReadValue<std::uint32_t>(); }
std::int32_t Krz3dsReadS32() noexcept { return ReadValue<std::int32_t>(); }
float Krz3dsReadFloat() noexcept { return ReadValue<float>(); }
double Krz3dsReadDouble() noexcept { return ReadValue<double>(); }

bool Krz3dsReadBytes(void* buffer, std::size_t count) noexcept
{
    if (!buffer && count) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    return ReadRaw(buffer, count);
}

bool Krz3dsSkipBytes(std::size_t count) noexcept
{
    if (Krz3dsErrorPending()) return false;
    KrzFile* stream = StreamOrFail(ERR_READING_FILE);
    if (!stream) return false;
    Krz3dsFile* file = Table().currentFile;
    // Skipping past the end is a failed read, as reading those bytes would be.
    const std::int64_t size = file->mode == Krz3dsReadMode ? file->contentSize : stream->GetSize();
    // Compares with the bytes left instead of adding, so a huge count can't overflow. At position
    // 90 of 100, skipping 10 succeeds and 11 fails; a position already past the end fails even for
    // 0.
    if (size < file->position || static_cast<std::uint64_t>(size - file->position) < count) {
        Krz3dsRecordError(ERR_READING_FILE);
        return false;
    }
    Krz3dsSeek(file->position + static_cast<std::int64_t>(count));
    return true;
}

// Reads straight into the caller's array and then fixes the byte order of each float, so after
// false the array may hold partial, unconverted bytes.
bool Krz3dsReadPoint(float point[3]) noexcept
{
    if (!ReadRaw(point, 12)) return false;
    detail3ds::SwapWords(point, 3, 4);
    return true;
}

bool Krz3dsReadTexVertex(float uv[2]) noexcept
{
    if (!ReadRaw(uv, 8)) return false;
    detail3ds::SwapWords(uv, 2, 4);
    return true;
}

bool Krz3dsReadFace(Krz3dsFace* face) noexcept
{
    // The local copy leaves the caller's face untouched when the read fails.
    std::uint16_t words[4] = {};
    if (!ReadRaw(words, sizeof words)) return false;
    detail3ds::SwapWords(words, 4, 2);
    *face = {words[0], words[1], words[2], words[3]};
    return true;
}

// Takes 14 bytes. After a failed read the later ones do nothing and give 0, so one test at the end
// covers all four.
bool Krz3dsReadTrackHeader(Krz3dsTrackHeader* header) noexcept
{
    header->flags = Krz3dsReadU16();
    header->reserved[0] = Krz3dsReadU32();
    header->reserved[1] = Krz3dsReadU32();
    header->keyCount = Krz3dsReadU32();
    return !Krz3dsErrorPending();
}

bool Krz3dsReadKeyHeader(Krz3dsKeyHeader* header) noexcept
{
    *header = {};
    header->frame = Krz3dsReadS32();
    header->flags = Krz3dsReadU16();
    // The order matches flag bits 0 to 4 and the order in the file. Flags 0x0009 read tension,
    // then easeTo, for a header of 14 bytes.
    float* values[5] = {&header->tension, &header->continuity, &header->bias, &header->easeTo,
                        &header->easeFrom};
    for (int bit = 0; bit < 5; ++bit)
        if (header->flags & (1u << bit)) *values[bit] = Krz3dsReadFloat();
    return !Krz3dsErrorPending();
}

// Reads byte by byte up to a NUL that must lie within both `limit` and `window`, the bytes the
// caller allows. `consumed` counts the NUL too, and after a failure it still holds the number of
// bytes read.
char* detail3ds::ReadStringWithin(std::size_t limit, std::uint64_t window, std::uint64_t* consumed) noexcept
{
    if (consumed) *consumed = 0;
    if (Krz3dsErrorPending()) return nullptr;
    if (!StreamOrFail(ERR_READING_FILE)) return nullptr;
    const std::size_t reach = window < limit ? static_cast<std::size_t>(window) : limit;
    // Names fit the stack buffer; longer texts grow a heap copy as they are read, never sized by
    // the limit alone.
    char buffer[520];
    KrzBufferHolder heap;
    char* text = buffer;
    std::size_t room = sizeof buffer;
    std::size_t length = 0;
    for (;;) {
        // Tested before each read, so a reach of 5 allows four characters and the NUL. With limit
        // 100, a window of 20 fails as ERR_INVALID_CHUNK and a window of 200 as ERR_READING_FILE.
        if (length == reach) {
            // No NUL: the window ended within the limit, or the text is longer than the limit.
            if (!Krz3dsErrorPending()) Krz3dsRecordError(reach < limit ? ERR_INVALID_CHUNK : ERR_READING_FILE);
            return nullptr;
        }
        char c = 0;
        if (!ReadRaw(&c, 1)) return nullptr;
        if (consumed) ++*consumed;
        if (c == '\0') break;
        if (length == room) {
            char* grown = static_cast<char*>(KrzMalloc(2 * room));
            if (!grown) {
                Krz3dsRecordError(ERR_NO_MEM);
                return nullptr;
            }
            // From the second growth on, `text` points into the block the holder owns, so it must
            // be copied before Reset replaces that block. The room goes 520, 1040, 2080 and so on.
            std::memcpy(grown, text, length);
            heap.Reset(grown);
            text = grown;
            room *= 2;
        }
        text[length++] = c;
    }
    char* copy = static_cast<char*>(KrzMalloc(length + 1));
    if (!copy) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* Krz3dsReadString(std::size_t limit) noexcept
{
    return detail3ds::ReadStringWithin(limit, limit, nullptr);
}

// Consumes the full width wherever the text ends, which keeps the following fields aligned.
char* Krz3dsReadFixedString(std::size_t width) noexcept
{
    if (Krz3dsErrorPending()) return nullptr;
    if (width == 0) return CopyText("");
    KrzBufferHolder field(KrzMalloc(width));
    if (!field.Get()) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    if (!ReadRaw(field.Get(), width)) return nullptr;
    char* bytes = field.As<char>();
    std::size_t length = 0;
    while (length + 1 < width && bytes[length]) ++length;
    // The last byte gives way to the NUL if none was found: a width of 4 holding "ABCD" gives
    // "ABC".
    bytes[length] = '\0';
    char* copy = CopyText(bytes);
    if (!copy) Krz3dsRecordError(ERR_NO_MEM);
    return copy;
}

bool Krz3dsWriteU8(std::uint8_t value) noexcept { return WriteValue(value); }
bool Krz3dsWriteS8(std::int8_t value) noexcept { return WriteValue(value); }
bool Krz3dsWriteU16(std::uint16_t value) noexcept { return WriteValue(value); }
bool Krz3dsWriteS16(std::int16_t value) noexcept { return WriteValue(value); }
bool Krz3dsWriteU32(std::uint32_t value) noexcept { return WriteValue(value); }
bool Krz3dsWriteS32(std::int32_t value) noexcept { return WriteValue(value); }
bool Krz3dsWriteFloat(float value) noexcept { return WriteValue(value); }
bool Krz3dsWriteDouble(double value) noexcept { return WriteValue(value); }

bool Krz3dsWriteBytes(const void* data, std::size_t count) noexcept
{
    if (!data && count) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    return WriteRaw(data, count);
}

bool Krz3dsWritePoint(const float point[3]) noexcept
{
    return Krz3dsWriteFloat(point[0]) && Krz3dsWriteFloat(point[1]) && Krz3dsWriteFloat(point[2]);
}

bool Krz3dsWriteTexVertex(const float uv[2]) noexcept
{
    return Krz3dsWriteFloat(uv[0]) && Krz3dsWriteFloat(uv[1]);
}

bool Krz3dsWriteFace(const Krz3dsFace& face) noexcept
{
    return Krz3dsWriteU16(face.a) && Krz3dsWriteU16(face.b) && Krz3dsWriteU16(face.c) &&
           Krz3dsWriteU16(face.flags);
}

// The field order must mirror Krz3dsReadTrackHeader. The chain stops at the first failure, leaving
// the earlier fields written.
bool Krz3dsWriteTrackHeader(const Krz3dsTrackHeader& header) noexcept
{
    return Krz3dsWriteU16(header.flags) && Krz3dsWriteU32(header.reserved[0]) &&
           Krz3dsWriteU32(header.reserved[1]) && Krz3dsWriteU32(header.keyCount);
}

bool Krz3dsWriteKeyHeader(const Krz3dsKeyHeader& header) noexcept
{
    if (!Krz3dsWriteS32(header.frame) || !Krz3dsWriteU16(header.flags)) return false;
    const float values[5] = {header.tension, header.continuity, header.bias, header.easeTo,
                             header.easeFrom};
    // A float whose bit is clear is dropped even if it has a value, so the size written agrees
    // with Krz3dsKeyHeaderSize.
    for (int bit = 0; bit < 5; ++bit)
        if ((header.flags & (1u << bit)) && !Krz3dsWriteFloat(values[bit])) return false;
    return true;
}

bool Krz3dsWriteString(const char* text) noexcept
{
    const std::size_t length = text ? std::strlen(text) : 0;
    return WriteRaw(text ? text : "", length + 1);
}

// "Box" in a width of 100 writes 3 characters, then 97 zero bytes as pieces of 64 and 33. In a
// width of 4, "ABCDEF" is cut to "ABC" and one NUL.
bool Krz3dsWriteFixedString(const char* text, std::size_t width) noexcept
{
    if (width == 0) return true;
    std::size_t length = 0;
    if (text)
        while (length + 1 < width && text[length]) ++length;
    if (length && !WriteRaw(text, length)) return false;
    static const char zeros[64] = {};
    std::size_t left = width - length;
    while (left > 0) {
        const std::size_t piece = left < sizeof zeros ? left : sizeof zeros;
        if (!WriteRaw(zeros, piece)) return false;
        left -= piece;
    }
    return true;
}

} // namespace krzsdk
