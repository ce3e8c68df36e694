// Construction, opening, creating, names and settings of the scene-file object.
#include "io/fieldfile/KrzFieldFile.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"
#include "foundation/detail/KrzNativePath.h"
#include "io/fieldfile/KrzBinaryTokenStream.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace krzsdk {

namespace {

// The record width is settled here for the life of the object, while the file version is chosen at
// each open or create. The caller therefore picks `wide` to suit the version it means to handle. A
// null result is kept in mStream, so the methods in this group test it before use.
KrzFieldStream* NewStream(bool wide, KrzStatus* status)
{
    if (wide) return detail::KrzIONew<KrzFieldStream64>(status);
    return detail::KrzIONew<KrzFieldStream32>(status);
}

bool ExtensionIs(const char* path, const char* extension)
{
    return KrzStrICmp(KrzPathGetExtension(path).Text(), extension) == 0;
}

} // namespace

// A stream that could not be allocated does not fail the construction: the status is cleared here,
// and the null mStream is reported as insufficient memory by InstallFreshChannel at the first open
// or create.
KrzFieldFile::KrzFieldFile(bool wide, KrzStatus* status) noexcept
    : mStatus(status), mStream(NewStream(wide, status)), mHeaderWidth(wide ? 1 : 0)
{
    if (mStatus != nullptr) mStatus->Clear();
    Reset();
}

KrzFieldFile::~KrzFieldFile()
{
    // FinishOutput must run before Reset. Reset deletes the channels and removes any temporary
    // file, so the other order would throw away a finished write. A write by path still open here
    // is thus committed over its target, unless something failed or DiscardOutput was called.
    FinishOutput(nullptr, nullptr);
    Reset();
    mSectionOffsets.Free();
    mSectionVersions.Free();
    detail::KrzIODelete(mStream);
}

// Returns the object to the state of having no file. Values a caller sets ahead of an open, such
// as the line width, the skip-media flag, the reference manager and the creation time, are not
// touched, so they carry over to the next file. No channel is installed here; CloseAndResetStream
// does that afterwards.
void KrzFieldFile::Reset()
{
    mVersion2000 = false;
    mBinary = false;
    mByteSwap = false;
    mEncrypted = false;
    mHeaderFound = false;
    mDamaged = false;
    mFileVersion = 7500;
    mOpenMode = 0;
    ReleaseSection();
    if (mFirstSection != nullptr) detail::KrzIODelete(mFirstSection);
    mFirstSection = nullptr;
    mFirstSectionCached = false;
    mLineSpare.Free();
    // The outer channel owns the channels stacked below it.
    detail::KrzIODelete(mOuter);
    mOuter = nullptr;
    mInner = nullptr;
    // The field stream outlives the channels just deleted, so it must let go of its channel
    // pointer before anything uses it again. Swap and damage state belong to the old file and
    // would otherwise colour the next one.
    if (mStream != nullptr) {
        mStream->SetChannel(nullptr);
        mStream->SetByteSwap(false);
        mStream->ClearReadDamage();
    }
    // A write by path that never reached its close leaves the previous file in place.
    if (!mTemporaryPath.IsEmpty()) KrzFileRemove(mTemporaryPath.Text());
    mTemporaryPath.Clear();
    mRemoveCompanionOnCommit = false;
    mOutputFailed = false;
    mOutput = false;
    mOutputDiscarded = false;
    mFolder.Clear();
    mGivenPath.Clear();
    mShortName.Clear();
    mFullPath.Clear();
    mScratchPath.Clear();
    mEmbeddedMediaFolder.Clear();
    mSectionOffsets.Free();
    mSectionVersions.Free();
    mEmbeddedFiles.Clear();
    mEmbeddedNumbers.Clear();
    mExtracted = false;
}

// Both channel pointers start out on the same object. They differ only after StackCipher puts
// another channel on top, and other methods compare them to learn whether a cipher is present. On
// failure both stay null after a Reset, which is why every open and create tests mInner right
// after CloseAndResetStream.
bool KrzFieldFile::InstallFreshChannel()
{
    if (mStream == nullptr) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    KrzTokenStream* channel = detail::KrzIONew<KrzTokenStream>();
    if (channel == nullptr) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    mOuter = channel;
    mInner = channel;
    mStream->SetChannel(channel);
    return true;
}

// Call it after CloseAndResetStream, since Reset clears mOutput, and before the first path string
// is built, so that an allocation failing in those strings is counted against the file too.
void KrzFieldFile::BeginOutput() noexcept
{
    mOutput = true;
    mOutputDiscarded = false;
    mOutputMark = KrzMarkAllocationFailures();
}

// A question with a side effect: a true answer also puts InsufficientMemory in the status. Callers
// rely on that and skip their own message when it returns true. Outside a write it is false
// whatever has failed.
bool KrzFieldFile::OutputMemoryRanShort()
{
    if (!mOutput || !KrzAllocationFailedSince(mOutputMark)) return false;
    if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
    return true;
}

// Ends a read or a write: footer, section release, optional hand-over of the memory block, close,
// then the verdict, and for a write by path the commit or removal of the temporary. The footer has
// to come first because it needs the channel open. It is harmless to call again, as the channel is
// then closed and the temporary path empty.
bool KrzFieldFile::FinishOutput(void** blockOut, void* ref)
{
    bool ok = true;
    if (mOuter != nullptr && mOuter->IsOpen()) {
        ok = WriteFooterIfDue();
        ReleaseSection();
        if (blockOut != nullptr && ref != nullptr) {
            // The last enciphered block must be in the memory file before its block is handed out.
            if (mOuter != mInner && !static_cast<KrzBinaryTokenStream*>(mOuter)->FlushCached()) ok = false;
            HandOverBlock(blockOut, ref);
        }
        if (!mOuter->Close()) ok = false;
    }
    if (mOutputFailed) ok = false;
    // A file being written is whole only when nothing went wrong on the way: no error in the
    // status, no write discarded by its writer, no allocation that failed (some data would be
    // missing although each step carried on).
    if (mOutput) {
        if (OutputMemoryRanShort() || mOutputDiscarded) ok = false;
        // BeginOutput does not clear the status, so an error still standing there at the close
        // fails the file no matter when it was set.
        if (mStatus != nullptr && mStatus->code != KrzStatusCode::Success) ok = false;
    }
    // Taken before the next line can store UnknownError, so it tells whether an earlier step
    // already gave a reason. The generic code is used only when none did, and a more exact message
    // is never overwritten.
    const bool statusClear = mStatus == nullptr || mStatus->code == KrzStatusCode::Success;
    if (!ok && statusClear && mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
    if (!mTemporaryPath.IsEmpty()) {
        // The new file replaces the old one only when everything reached it.
        // The temporary was created private; the scene file gets the permissions it replaces.
        if (ok && statusClear && KrzFileAdoptModeOf(mTemporaryPath.Text(), mFullPath.Text()) &&
            KrzFileRenameReplacing(mTemporaryPath.Text(), mFullPath.Text())) {
            if (mRemoveCompanionOnCommit) {
                // The old companion folder goes only after the rename has succeeded. Removing it
                // earlier would lose it in a save that then fails and keeps the previous scene
                // file.
                KrzString companion = KrzPathChangeExtension(mFullPath.Text(), ".krd");
                if (KrzDirectoryExists(companion.Text())) KrzRemoveDirectoryTree(companion.Text());
            }
        } else {
            // Reached with both flags true only when adopting the permissions or renaming failed.
            // Memory is asked about again because those steps come after the earlier check, and a
            // shortage then takes the place of the file message.
            if (ok && statusClear && !OutputMemoryRanShort() && mStatus != nullptr)
                mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create file %s", mFullPath.Text());
            ok = false;
            KrzFileRemove(mTemporaryPath.Text());
        }
        // With the path emptied, the Reset that usually follows has no file to remove.
        mTemporaryPath.Clear();
    }
    mOutput = false;
    return ok;
}

// First step of every open and create. The result of finishing the previous file is dropped here,
// so a caller who needs to know whether a write succeeded closes with CloseWithEmbeddedData before
// starting the next file.
void KrzFieldFile::CloseAndResetStream()
{
    FinishOutput(nullptr, nullptr);
    Reset();
    InstallFreshChannel();
    mExtracted = false;
}

bool KrzFieldFile::CloseWithEmbeddedData(void** blockOut, void* ref)
{
    // The result is held in a local because Reset clears the flags it was worked out from. Unlike
    // CloseAndResetStream, no new channel is installed, so the object has none until the next open
    // or create.
    const bool ok = FinishOutput(blockOut, ref);
    Reset();
    return ok;
}

void KrzFieldFile::TakeMemoryBlock(void** blockOut, void* ref)
{
    if (mOuter == nullptr || blockOut == nullptr) return;
    if (mOuter != mInner) static_cast<KrzBinaryTokenStream*>(mOuter)->FlushCached();
    HandOverBlock(blockOut, ref);
}

// The block belongs to the inner channel even when a cipher lies on top, so anything the cipher
// still holds must be flushed first; both callers do so. The length is stored last, so it is what
// the caller finds in ref.
void KrzFieldFile::HandOverBlock(void** blockOut, void* ref)
{
    mInner->TakeMemoryBlock(blockOut, ref);
    if (ref != nullptr) *static_cast<std::int64_t*>(ref) = mInner->GetSize();
}

bool KrzFieldFile::FoundDamage() const
{
    return mDamaged || (mStream != nullptr && mStream->HasReadDamage());
}

void KrzFieldFile::ReportCorrupted(KrzStatusCode code)
{
    // Only InvalidFile counts as damage to the file. Other codes reach the status with the same
    // text but leave FoundDamage unchanged.
    if (code == KrzStatusCode::InvalidFile) mDamaged = true;
    if (mStatus != nullptr) mStatus->SetCode(code, "File is corrupted %s", mFullPath.Text());
}

void KrzFieldFile::ReportUnableToOpen(const KrzAllocationMark& memory)
{
    if (mStatus == nullptr) return;
    // Memory that ran short on the way is the reason, not the file.
    if (KrzAllocationFailedSince(memory)) mStatus->Set(KrzStatusCode::InsufficientMemory);
    else mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to open file %s", mFullPath.Text());
}

void KrzFieldFile::ReportParseFailure(const KrzFieldTree* tree)
{
    if (tree != nullptr && tree->RanOutOfMemory()) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return;
    }
    ReportCorrupted(KrzStatusCode::InvalidFile);
}

// Common last step of the opens. The mark was taken before the paths were built, so a shortage at
// any point since then fails the open even if the header was read. On failure the channel is
// closed but not reset: the paths, the flags and the damage mark stay available until the next
// open, create or close.
bool KrzFieldFile::HeaderCheckOrClose(bool strict, bool checkCrc, bool readFirst, KrzFileHeaderInfo* info,
                                      const KrzAllocationMark& memory)
{
    const bool read = ReadMagicAndHeader(strict, checkCrc, readFirst, info);
    // Memory that ran short on the way left header fields out or made the file look damaged:
    // the open fails, and for that reason.
    const bool memoryShort = KrzAllocationFailedSince(memory);
    if (read && !memoryShort) return true;
    ReleaseSection();
    if (mOuter != nullptr) mOuter->Close();
    if (memoryShort && mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

// --- Opening for reading ----------------------------------------------------------------------

void KrzFieldFile::SetPaths(const char* path)
{
    mGivenPath = KrzString(path != nullptr ? path : "");
    mFolder = KrzPathGetFolderName(mGivenPath.Text());
    mShortName = KrzPathGetFileName(mGivenPath.Text(), true);
    // The opened path is put together again from the folder and the short name, while mGivenPath
    // keeps the caller's spelling. Names beside the file, such as the companion folder, are
    // derived from the given path.
    mFullPath = KrzPathBind(mFolder.Text(), mShortName.Text(), true);
}

bool KrzFieldFile::OpenFile(const char* path, KrzFormatReader* reader, bool checkCrc, bool readFirst,
                            KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    SetPaths(path);
    mInner->Open(mFullPath.Text(), KrzFile::ReadOnly, true, mStreamCacheSize);
    mOpenMode = 0;
    mOwnerReader = reader;
    if (!mInner->IsOpen()) {
        ReportUnableToOpen(memory);
        return false;
    }
    // This is the one open that passes strict as false, so a file with no recognised header can
    // still be accepted; HasFileHeader tells the two cases apart.
    return HeaderCheckOrClose(false, checkCrc, readFirst, info, memory);
}

bool KrzFieldFile::OpenProject(const char* path, KrzFormatReader* reader, bool checkCrc, bool readFirst,
                               KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    mGivenPath = KrzString(path != nullptr ? path : "");
    mOwnerReader = reader;
    mOpenMode = 0;
    // The companion lookup works from mGivenPath, so that must be set first. The text it returns
    // lasts only until the next path call, hence the local string.
    const KrzString companion(GetCompanionFolder(false));
    if (companion.IsEmpty()) {
        mFullPath = mGivenPath;
        mFolder = KrzPathGetFolderName(mGivenPath.Text());
        mShortName = KrzPathGetFileName(mGivenPath.Text(), true);
        mInner->Open(mFullPath.Text(), KrzFile::ReadOnly, true, mStreamCacheSize);
    } else {
        mFolder = companion;
        mShortName = KrzString("Project");
        const KrzString base = KrzPathBind(companion.Text(), "Project", false);
        mFullPath = base + ".txt";
        // The text project is tried first and the binary one only when that does not open. For a
        // companion folder `a.krd/` that means Project.txt, then Project.bin. If both fail,
        // mFullPath names the .bin file, and so does the message.
        if (!mInner->Open(mFullPath.Text(), KrzFile::ReadOnly, true, mStreamCacheSize)) {
            mFullPath = base + ".bin";
            mInner->Open(mFullPath.Text(), KrzFile::ReadOnly, true, mStreamCacheSize);
        }
    }
    if (!mInner->IsOpen()) {
        ReportUnableToOpen(memory);
        return false;
    }
    return HeaderCheckOrClose(true, checkCrc, readFirst, info, memory);
}

bool KrzFieldFile::OpenStream(KrzStream* stream, void* streamData, KrzFormatReader* reader, bool checkCrc,
                              bool readFirst, KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    mOwnerReader = reader;
    mOpenMode = 0;
    if (!mInner->OpenStream(stream, streamData, "rb")) {
        if (mStatus != nullptr)
            mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to open stream %llx with data %llx",
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(stream)),
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(streamData)));
        return false;
    }
    return HeaderCheckOrClose(true, checkCrc, readFirst, info, memory);
}

bool KrzFieldFile::OpenKrzFile(KrzFile* file, KrzFormatReader* reader, bool checkCrc, bool readFirst,
                               KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // A null or closed file is not asked for its mode. It takes mode 0, which falls to the default
    // case and reports UnknownError.
    const bool open = file != nullptr && file->IsOpen();
    SetPaths(open ? file->GetFilePath().Text() : "");
    // SetPaths has just rebuilt mFullPath from its parts; here the file is already open, so its
    // own path is kept as it stands.
    mFullPath = mGivenPath;
    mOwnerReader = reader;
    switch (open ? file->GetMode() : 0) {
    case KrzFile::ReadOnly: mOpenMode = 0; break;
    case KrzFile::CreateWriteOnly:
    case KrzFile::Append: mOpenMode = 1; break;
    case KrzFile::CreateReadWrite: mOpenMode = 2; break;
    default:
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
        return false;
    }
    mInner->Attach(file);
    if (!mInner->IsOpen()) {
        ReportUnableToOpen(memory);
        return false;
    }
    return HeaderCheckOrClose(true, checkCrc, readFirst, info, memory);
}

bool KrzFieldFile::OpenMemory(void* block, std::int64_t size, KrzFormatReader* reader, bool checkCrc,
                              bool readFirst, KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    mFolder = KrzString(GetCompanionFolder(false));
    mOwnerReader = reader;
    mOpenMode = 2;
    // A negative size is refused before the channel sees it and is reported like any other block
    // that cannot be opened.
    if (size < 0 || !mInner->OpenMemory(block, size)) {
        ReportUnableToOpen(memory);
        return false;
    }
    return HeaderCheckOrClose(true, checkCrc, readFirst, info, memory);
}

// --- Creating ---------------------------------------------------------------------------------

std::int32_t KrzFieldFile::NormalizeVersion(std::int32_t version) noexcept
{
    switch (version) {
    case 5800: case 6100: case 7100: case 7200: case 7300: case 7400: case 7500: return version;
    case 7000: case 7099: return 7100;
    default: return 7500;
    }
}

void KrzFieldFile::StampCreationTime()
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    const std::time_t seconds = now.tv_sec;
    struct tm local {};
    localtime_r(&seconds, &local);
    // struct tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 becomes
    // 2025 and 1. The seventh field is milliseconds: 987654 microseconds give 987.
    const std::int32_t fields[7] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min,         local.tm_sec,     static_cast<std::int32_t>(now.tv_usec / 1000)};
    SetCreationTime(fields);
}

void KrzFieldFile::SetCreationTime(const std::int32_t fields[7])
{
    for (int i = 0; i < 7; ++i) mCreationTime[i] = fields[i];
}

void KrzFieldFile::GetCreationTime(std::int32_t fields[7]) const
{
    for (int i = 0; i < 7; ++i) fields[i] = mCreationTime[i];
}

bool KrzFieldFile::CreateCommon(bool binary, bool encrypted)
{
    mBinary = binary;
    // Encryption applies to binary files only. A text create that asks for it goes ahead
    // unencrypted, and UsesEncryption then answers false.
    mEncrypted = binary && encrypted;
    mOpenMode = 1;
    if (mEncrypted) mStreamCacheSize = 0;
    if (mStream != nullptr) mStream->SetBinary(binary);
    return true;
}

bool KrzFieldFile::OpenFileForWriting(const char* path, KrzFormatWriter* writer, std::int32_t version, bool binary,
                                      bool encrypted)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    BeginOutput();
    StampCreationTime();
    KrzString target(path != nullptr ? path : "");
    // The comparison ignores case, so `a.KRZ` is kept, while `a.obj` becomes `a.obj.krz`. The tmp
    // extension is let through so that a name from GetTemporaryName is written as given and can
    // later be moved by ReplaceWithTemporaryFile.
    if (!ExtensionIs(target.Text(), "krz") && !ExtensionIs(target.Text(), "tmp")) target += ".krz";
    mGivenPath = target;
    mFolder = KrzPathGetFolderName(target.Text());
    mShortName = KrzPathGetFileName(path != nullptr ? path : "", true);
    mFullPath = target;
    // A path built with a piece missing would name another file.
    if (OutputMemoryRanShort()) return false;
    mFileVersion = NormalizeVersion(version);
    mOwnerWriter = writer;
    mOwnerReader = nullptr;
    if (!CreateCommon(binary, encrypted)) return false;
    // Set only for this way of creating. CreateFileAsIs leaves it false, and an existing companion
    // folder then survives the commit.
    mRemoveCompanionOnCommit = true;
    return OpenTemporaryBeside();
}

bool KrzFieldFile::OpenTemporaryBeside()
{
    // The old file stays until the new one is complete: write beside it and rename over it.
    const KrzString folder = mFolder.IsEmpty() ? KrzString(".") : mFolder;
    const KrzString prefix = KrzPathGetFileName(mFullPath.Text(), true) + ".";
    // The name goes straight where it is kept: a copy that failed on the way would leave a file
    // that nothing removes.
    const int created = detail::KrzCreateUniqueFile(folder.Text(), prefix.Text(), ".tmp", mTemporaryPath);
    // The file was created only to claim a unique name such as `a.krz.<unique part>.tmp`. The
    // channel opens it again by path, so this descriptor is not needed and would leak if kept.
    if (created >= 0) close(created);
    if (created < 0 || OutputMemoryRanShort() ||
        !mInner->Open(mTemporaryPath.Text(), KrzFile::CreateReadWrite, true, mStreamCacheSize)) {
        if (created >= 0) KrzFileRemove(mTemporaryPath.Text());
        // Emptying the path keeps FinishOutput and Reset from acting on a temporary that never
        // came into use.
        mTemporaryPath.Clear();
        mRemoveCompanionOnCommit = false;
        if (mStatus != nullptr && !OutputMemoryRanShort())
            mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create file %s", mFullPath.Text());
        return false;
    }
    return true;
}

bool KrzFieldFile::OpenStreamForWriting(KrzStream* stream, void* streamData, KrzFormatWriter* writer,
                                        std::int32_t version, bool binary, bool encrypted)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    BeginOutput();
    StampCreationTime();
    mFileVersion = NormalizeVersion(version);
    mOwnerWriter = writer;
    mOwnerReader = nullptr;
    if (!CreateCommon(binary, encrypted)) return false;
    if (!mInner->OpenStream(stream, streamData, binary ? "w+b" : "w+t")) {
        if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create file %s", mFullPath.Text());
        return false;
    }
    return true;
}

// First of three steps that must run in order: magic or text header, header extension, first
// section. WriteHeader runs them all; a caller of OpenFileForWriting or OpenStreamForWriting runs
// them itself and can put its own fields between BeginHeaderExtension and EndHeaderExtension.
bool KrzFieldFile::WriteFileHeader()
{
    if (mOuter == nullptr || !mOuter->IsOpen()) {
        if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create file %s", mFullPath.Text());
        return false;
    }
    // Writers store little-endian; a stream set to swap makes the whole file big-endian.
    mByteSwap = mStream != nullptr && mStream->GetByteSwap();
    const bool written = mBinary ? WriteBinaryMagic() : WriteAsciiHeader();
    mWriting = 1;
    return written;
}

void KrzFieldFile::BeginHeaderExtension()
{
    if (mStream == nullptr) return;
    mStream->BeginField("KRZHeaderExtension");
    mStream->BeginBlock();
}

void KrzFieldFile::EndHeaderExtension()
{
    if (mStream == nullptr) return;
    mStream->EndBlock();
    mStream->EndField();
}

void KrzFieldFile::WriteHeaderExtensionBlock(const KrzFileHeaderInfo* info)
{
    BeginHeaderExtension();
    WriteHeaderExtension(info);
    EndHeaderExtension();
}

// The cipher starts at the current position, so bytes already written or read stay outside it.
// mOuter and the field stream move to the cipher together, while mInner keeps pointing at the
// channel underneath. If the allocation fails, nothing has changed.
bool KrzFieldFile::StackCipher(const unsigned char key[16], int mode)
{
    const std::int64_t position = mOuter->Tell();
    KrzBinaryTokenStream* cipher = detail::KrzIONew<KrzBinaryTokenStream>(key, position, mOuter, mode, true);
    if (cipher == nullptr) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    mOuter = cipher;
    mStream->SetChannel(cipher);
    return true;
}

bool KrzFieldFile::StartFirstSection()
{
    if (mOuter == nullptr || mStream == nullptr || !mOuter->IsOpen()) {
        if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create file %s", mFullPath.Text());
        return false;
    }
    if (mBinary && mEncrypted) {
        mStream->WriteNullRecord();
        mStream->SetRecordStart(0, 0);
        unsigned char key[16];
        // WriteRandomBlock fills the key and must run while the plain channel is still on top.
        // Once StackCipher has succeeded, everything sent through mOuter is enciphered, the random
        // block itself excepted.
        if (!WriteRandomBlock(key) || !StackCipher(key, KrzTokenStream::WriteMode)) {
            std::memset(key, 0, sizeof key);
            return false;
        }
        std::memset(key, 0, sizeof key);
    }
    if (mOuter->GetError() != 0) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
        return false;
    }
    // The offset is read after the optional cipher is in place, so section 0 begins past the null
    // record and the random block. Offsets and versions are parallel arrays: entry i of each
    // describes section i, so they must grow together.
    if (mSectionOffsets.Add(mOuter->Tell()) < 0 || mSectionVersions.Add(mFileVersion) < 0) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    mCurrentSection = 0;
    if (mBinary) return WriteFileIdentity();
    return true;
}

bool KrzFieldFile::WriteHeader(const KrzFileHeaderInfo* info)
{
    if (!WriteFileHeader()) return false;
    BeginHeaderExtension();
    WriteHeaderExtension(info);
    EndHeaderExtension();
    return StartFirstSection();
}

bool KrzFieldFile::CreateFile(const char* path, KrzFormatWriter* writer, bool binary, bool encrypted,
                              const KrzFileHeaderInfo* info)
{
    // Without an info the version is 0, which NormalizeVersion turns into 7500.
    if (!OpenFileForWriting(path, writer, info != nullptr ? info->fileVersion : 0, binary, encrypted)) return false;
    return WriteHeader(info);
}

bool KrzFieldFile::CreateOnStream(KrzStream* stream, void* streamData, KrzFormatWriter* writer, bool binary,
                                  bool encrypted, const KrzFileHeaderInfo* info)
{
    if (!OpenStreamForWriting(stream, streamData, writer, info != nullptr ? info->fileVersion : 0, binary, encrypted))
        return false;
    return WriteHeader(info);
}

bool KrzFieldFile::CreateInMemory(void* block, std::int64_t size, KrzFormatWriter* writer, bool binary,
                                  bool encrypted, KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    BeginOutput();
    StampCreationTime();
    mFileVersion = NormalizeVersion(info != nullptr ? info->fileVersion : 0);
    // The caller's info receives the version really used, before WriteHeader reads it: a request
    // for 7000 comes back as 7100.
    if (info != nullptr) info->fileVersion = mFileVersion;
    mOwnerWriter = writer;
    mOwnerReader = nullptr;
    if (!CreateCommon(binary, encrypted)) return false;
    // The memory file starts empty on the block, whatever it held.
    if (size < 0 || !mInner->OpenMemory(block, 0)) {
        if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create file %s", mFullPath.Text());
        return false;
    }
    return WriteHeader(info);
}

// Differs from OpenFileForWriting in two ways besides the companion folder: the path is used
// without adding an extension, and the creation time is not stamped, so whatever SetCreationTime
// or an earlier stamp stored goes into the file.
bool KrzFieldFile::CreateFileAsIs(const char* path, KrzFormatWriter* writer, bool binary, bool encrypted,
                                  KrzFileHeaderInfo* info)
{
    CloseAndResetStream();
    if (mInner == nullptr) return false;
    BeginOutput();
    mGivenPath = KrzString(path != nullptr ? path : "");
    mFolder = KrzPathGetFolderName(mGivenPath.Text());
    mShortName = KrzPathGetFileName(mGivenPath.Text(), true);
    mFullPath = mGivenPath;
    if (OutputMemoryRanShort()) return false;
    mFileVersion = NormalizeVersion(info != nullptr ? info->fileVersion : 0);
    if (info != nullptr) info->fileVersion = mFileVersion;
    mOwnerWriter = writer;
    mOwnerReader = nullptr;
    if (!CreateCommon(binary, encrypted)) return false;
    if (!OpenTemporaryBeside()) return false;
    return WriteHeader(info);
}

// --- Names and folders ------------------------------------------------------------------------

const char* KrzFieldFile::GetFolderBesideFile(bool create, const char* extension)
{
    KrzString folder = KrzPathChangeExtension(mGivenPath.Text(), extension != nullptr ? extension : "");
    const int length = folder.Length();
    if (length == 0 || (folder.Text()[length - 1] != '/' && folder.Text()[length - 1] != '\\')) folder += "/";
    if (KrzDirectoryExists(folder.Text())) {
        mScratchPath = folder;
    } else if (!create) {
        mScratchPath.Clear();
    } else {
        if (!KrzCreateDirectoryTree(folder.Text()) && mStatus != nullptr)
            mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to create directory %s", folder.Text());
        mScratchPath = folder;
    }
    return mScratchPath.Text();
}

const char* KrzFieldFile::GetRelativePath(const char* path)
{
    const KrzString base = mFolder + "/";
    mScratchPath = KrzPathGetRelativePath(base.Text(), path != nullptr ? path : "");
    return mScratchPath.Text();
}

const char* KrzFieldFile::ResolvePathInFileFolder(const char* path)
{
    const KrzString base = mFolder + "/";
    mScratchPath = KrzPathMakeRelative(base.Text(), path != nullptr ? path : "");
    return mScratchPath.Text();
}

const char* KrzFieldFile::GetPathInFileFolder(const char* name)
{
    mScratchPath = KrzPathBind(mFolder.Text(), name != nullptr ? name : "", true);
    return mScratchPath.Text();
}

KrzString KrzFieldFile::GetTemporaryName(const char* path)
{
    KrzString name(path != nullptr ? path : "");
    // The extension is added before it is exchanged so that other dots in the name survive:
    // `a.obj` becomes `a.obj.krz` and then `a.obj.tmp`, not `a.tmp`. `a` and `a.krz` both give
    // `a.tmp`.
    if (!ExtensionIs(name.Text(), "krz")) name += ".krz";
    return KrzPathChangeExtension(name.Text(), ".tmp");
}

bool KrzFieldFile::ReplaceWithTemporaryFile(const char* path, char* messageBuffer, std::size_t bufferSize)
{
    // A caller that passes size 0 with a buffer must provide at least 260 bytes.
    const std::size_t size = bufferSize == 0 ? 260 : bufferSize;
    KrzString final(path != nullptr ? path : "");
    if (!ExtensionIs(final.Text(), "krz")) final += ".krz";
    const KrzString temporary = GetTemporaryName(path);
    const bool finalExists = KrzFileExists(final.Text());
    const bool temporaryExists = KrzFileExists(temporary.Text());
    if (finalExists && temporaryExists) {
        // One rename replaces the final file: it never goes missing on the way.
        if (!KrzFileRenameReplacing(temporary.Text(), final.Text())) {
            if (messageBuffer != nullptr)
                KrzFormatText(messageBuffer, size, "Can't overwrite %s. File is read-only.", final.Text());
            return false;
        }
        KrzString companion = KrzPathChangeExtension(final.Text(), ".krd") + "/";
        // The new file is already in place at this point, so a false answer here means only that
        // the old companion folder could not be removed.
        if (KrzDirectoryExists(companion.Text()) && !KrzRemoveDirectoryTree(companion.Text())) {
            if (messageBuffer != nullptr)
                KrzFormatText(messageBuffer, size,
                              "Failed at remove the older version of the file %s. File will remain on disk",
                              companion.Text());
            return false;
        }
        return true;
    }
    if (finalExists) {
        if (messageBuffer != nullptr)
            KrzFormatText(messageBuffer, size, "Can't overwrite %s. File is read-only.", final.Text());
        return false;
    }
    // With no final file yet, a plain rename is enough. When neither file exists, the condition is
    // false and the failure message below is given.
    if (temporaryExists && KrzFileRename(temporary.Text(), final.Text())) return true;
    if (messageBuffer != nullptr)
        KrzFormatText(messageBuffer, size,
                      "Failed at renaming the new saved %s file to %s   Current saved file will be named %s",
                      temporary.Text(), final.Text(), temporary.Text());
    return false;
}

// --- Settings ---------------------------------------------------------------------------------

void KrzFieldFile::SetVersion7Mode(bool on)
{
    if (mStream != nullptr) mStream->SetVersion7Mode(on);
    // The text line width follows the mode even when there is no field stream, whereas the mode
    // itself lives in the stream and is lost without one.
    mAsciiLineWidth = on ? 256 : 120;
}

bool KrzFieldFile::IsVersion7Mode() const
{
    return mStream != nullptr && mStream->GetVersion7Mode();
}

void KrzFieldFile::SetArrayCompression(bool on)
{
    if (mStream != nullptr) mStream->SetArrayCompression(on);
}

bool KrzFieldFile::UsesArrayCompression() const
{
    // Compression counts as in use only when version 7 mode is on as well, so this can answer
    // false just after SetArrayCompression(true).
    return mStream != nullptr && mStream->GetVersion7Mode() && mStream->GetArrayCompression();
}

void KrzFieldFile::SetCompressionMinimumSize(std::int32_t bytes)
{
    if (mStream != nullptr) mStream->SetCompressionMinimumSize(bytes);
}

std::int32_t KrzFieldFile::GetCompressionMinimumSize() const
{
    // Without a stream the setter stores nothing and this answers the default; the compression
    // level below behaves the same way.
    return mStream != nullptr ? mStream->GetCompressionMinimumSize() : KrzFieldStream::kDefaultCompressionMinimumSize;
}

void KrzFieldFile::SetCompressionLevel(std::int32_t level)
{
    if (mStream != nullptr) mStream->SetCompressionLevel(level);
}

std::int32_t KrzFieldFile::GetCompressionLevel() const
{
    return mStream != nullptr ? mStream->GetCompressionLevel() : KrzFieldStream::kDefaultCompressionLevel;
}

} // namespace krzsdk
