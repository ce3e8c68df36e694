/*
 * Creates a native scene file by path or on a caller's stream, writes one scene through an
 * overridable body and closes the file. Both create calls go through PrepareOutput, which makes
 * the field file on demand and fills in the information the header is written from. WriteDocument
 * needs that field file and uses it up: once a file is open, it ends with the file closed and
 * mFile null, whatever the result. The next document therefore needs a new create call.
 */
#include "formats/native6/KrzNativeFileWriter.h"

#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

namespace {

// The stream cache of the file in KiB ("Export|AdvOptGrp|Cache|CacheSize", 8 without settings).
std::int32_t CacheSizeOption(KrzIOSettings* settings) noexcept
{
    return settings != nullptr ? settings->GetIntProp("Export|AdvOptGrp|Cache|CacheSize", 8) : 8;
}

} // namespace

KrzNativeFileWriter::KrzNativeFileWriter(KrzManager* manager, KrzExporter* exporter, std::int32_t fileKind,
                                         int formatId, KrzStatus* status, std::int32_t version, bool wide,
                                         bool plugins) noexcept
    : KrzFormatWriter(manager, formatId, status), mExporter(exporter), mFileKind(fileKind), mVersion(version),
      mWide(wide), mPlugins(plugins)
{
    if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
}

// The qualified call runs this class's own close; a derived override could not run here, as the
// derived part is already destroyed.
KrzNativeFileWriter::~KrzNativeFileWriter()
{
    if (mFile != nullptr) KrzNativeFileWriter::CloseFile();
    // Only the header information PrepareOutput made itself is freed; the exporter's stays with
    // the exporter.
    detail::KrzIODelete(mOwnHeaderInfo);
}

KrzFileHeaderInfo* KrzNativeFileWriter::PrepareOutput()
{
    // A field file that is still there is used again as it is, with the cache size it got when it
    // was made.
    if (mFile == nullptr) {
        mFile = detail::KrzIONew<KrzFieldFile>(mWide, GetStatus());
        if (mFile == nullptr) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return nullptr;
        }
        mFile->SetStreamCacheSize(CacheSizeOption(GetSettingsTree()));
        mFile->SetSkipEmbeddedMedia(true);
    }
    KrzFileHeaderInfo* info = mExporter != nullptr ? mExporter->GetHeaderInfo() : nullptr;
    if (info == nullptr) {
        if (mOwnHeaderInfo == nullptr) mOwnHeaderInfo = detail::KrzIONew<KrzFileHeaderInfo>();
        info = mOwnHeaderInfo;
    }
    if (info == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return nullptr;
    }
    // Set at each create call, also in the exporter's own object, so a version put there
    // beforehand does not survive.
    info->fileVersion = mVersion;
    info->timeStampPresent = false;
    return info;
}

bool KrzNativeFileWriter::CreateFile(const char* name)
{
    KrzFileHeaderInfo* info = PrepareOutput();
    if (info == nullptr) return false;
    // A relative name is taken from the current folder; an absolute one is kept. A path bound
    // with a piece missing would name another file.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString path = KrzPathBind(KrzGetCurrentDirectory().Text(), name != nullptr ? name : "", true);
    if (KrzAllocationFailedSince(memory)) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // The kind is read at creation, so SetFileKind affects the next create call and not a file
    // already open. Kind 2 sets both the binary and the encrypted argument, kind 1 only the first.
    const bool binary = mFileKind == 1 || mFileKind == 2;
    if (!mFixedCreationTime) return mFile->CreateFile(path.Text(), this, binary, mFileKind == 2, info);
    // The open stamps the local time: the fixed one goes in before the header is written.
    if (!mFile->OpenFileForWriting(path.Text(), this, info->fileVersion, binary, mFileKind == 2)) return false;
    mFile->SetCreationTime(mCreationTime);
    return mFile->WriteHeader(info);
}

bool KrzNativeFileWriter::CreateOnCallerStream(KrzStream* stream, void* userData)
{
    KrzFileHeaderInfo* info = PrepareOutput();
    if (info == nullptr) return false;
    const bool binary = mFileKind == 1 || mFileKind == 2;
    if (!mFixedCreationTime) return mFile->CreateOnStream(stream, userData, this, binary, mFileKind == 2, info);
    // Same split as in CreateFile: SetCreationTime has to stand between the open, which stamps the
    // clock time, and WriteHeader, which stores it.
    if (!mFile->OpenStreamForWriting(stream, userData, this, info->fileVersion, binary, mFileKind == 2)) return false;
    mFile->SetCreationTime(mCreationTime);
    return mFile->WriteHeader(info);
}

void KrzNativeFileWriter::SetCreationTime(const std::int32_t fields[7]) noexcept
{
    // The seven values are copied, so the caller's array may go away after the call. Null clears
    // them and the flag together.
    mFixedCreationTime = fields != nullptr;
    for (int i = 0; i < 7; ++i) mCreationTime[i] = fields != nullptr ? fields[i] : 0;
}

bool KrzNativeFileWriter::CloseFile()
{
    if (mFile == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    const bool closed = mFile->CloseWithEmbeddedData(nullptr, nullptr);
    // The field file goes even when the close failed, so a close cannot be tried twice on the same
    // file.
    detail::KrzIODelete(mFile);
    mFile = nullptr;
    return closed;
}

bool KrzNativeFileWriter::WriteDocument(KrzDocument* document)
{
    if (mFile == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // A refused document ends the file too. The output is discarded before the close, in the same
    // order as after a failed body.
    if (document == nullptr || !document->IsA(KrzScene::ClassId)) {
        mFile->DiscardOutput();
        CloseFile();
        return false;
    }
    auto* scene = static_cast<KrzScene*>(document);
    PrepareScene(scene);
    if (mPlugins) NotifyPluginsWriteBegin(scene);
    const bool written = WriteSceneBody(scene, mFile, 0);
    // Runs after a failed body as well, as RestoreScene does, so each begin and prepare step gets
    // its counterpart.
    if (mPlugins) NotifyPluginsWriteEnd(scene);
    RestoreScene(scene);
    // A body that failed keeps the previous file.
    if (!written) mFile->DiscardOutput();
    // Kept in a variable of its own: written && CloseFile() would skip the close after a failed
    // body and leave the file open.
    const bool closed = CloseFile();
    return written && closed;
}

bool KrzNativeFileWriter::WriteSceneBody(KrzScene* scene, KrzFieldFile* file, std::int32_t /*flags*/)
{
    return scene != nullptr && file != nullptr;
}

} // namespace krzsdk
