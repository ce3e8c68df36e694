// Zip archives: safe extraction of the members and the import of the first one a reader handles.
#include "components/zip/KrzZipReader.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

namespace krzsdk {

namespace {

constexpr std::size_t kNameBuffer = 256;
constexpr std::size_t kCopyBuffer = 8192;
constexpr int kNoResource = -104;
// An encrypted member asked for without a password: nothing of it can be read.
constexpr int kEncrypted = -106;
constexpr uLong kEncryptedFlag = 1;  // bit 0 of the general-purpose flags

// Keeps the process's current directory and puts it back on every path.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() : mPrevious(KrzGetCurrentDirectory()) {}
    ~CurrentDirectoryKeeper() { KrzSetCurrentDirectory(mPrevious.Text()); }
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

private:
    KrzString mPrevious;
};

// A name that stays inside the extraction folder: not absolute, no drive prefix, no ".."
// component, with "\" read as a separator like "/".
bool IsSafeName(const std::string& name) noexcept
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // The path layer takes any name holding ':' for an absolute one (a drive), which binding to the
    // folder would keep as it is: written relative to the working directory, outside the folder.
    if (name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Creates the output file without following a link put in its place; null on failure.
std::FILE* CreateOutput(const std::string& path) noexcept
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) ::close(descriptor);
    return file;
}

void Report(KrzZipExtraction& extraction, const char* format, int code) noexcept
{
    if (extraction.status != nullptr) extraction.status->SetCode(KrzStatusCode::UnknownError, format, code);
}

// What one entry did: extracted (listed), passed over, or failed with a minizip status.
int ExtractEntry(KrzZipExtraction& extraction, unzFile archive, bool flatten, const char* password) noexcept
{
    unz_file_info info;
    char nameBuffer[kNameBuffer];
    int status = unzGetCurrentFileInfo(archive, &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0);
    if (status != UNZ_OK) return status;
    // A name that does not fit, or that holds a NUL, is passed over instead of being cut.
    if (info.size_filename >= kNameBuffer || std::strlen(nameBuffer) != info.size_filename) return UNZ_OK;
    try {
        std::string name(nameBuffer);
        if (!IsSafeName(name)) return UNZ_OK;
        for (char& c : name)
            if (c == '\\') c = '/';
        const std::size_t slash = name.find_last_of('/');
        const std::string filePart = slash == std::string::npos ? name : name.substr(slash + 1);
        if (filePart.empty()) {
            if (flatten) return UNZ_OK;
            const KrzString tree = KrzPathBind(extraction.folder.Text(), name.c_str(), true);
            return KrzCreateDirectoryTree(tree.Text()) ? UNZ_OK : kNoResource;
        }
        if (filePart == "." || filePart == "..") return UNZ_OK;
        const KrzString output = KrzPathBind(extraction.folder.Text(), flatten ? filePart.c_str() : name.c_str(), true);
        const std::string outputPath(output.Text());
        // Without a password its data is noise to inflate: told apart before anything is written.
        if ((info.flag & kEncryptedFlag) != 0 && password == nullptr) return kEncrypted;

        status = unzOpenCurrentFilePassword(archive, password);
        if (status != UNZ_OK) {
            unzCloseCurrentFile(archive);
            return status;
        }
        std::FILE* file = CreateOutput(outputPath);
        if (file == nullptr && !flatten && slash != std::string::npos) {
            const std::size_t cut = outputPath.find_last_of('/');
            if (cut != std::string::npos && KrzCreateDirectoryTree(outputPath.substr(0, cut).c_str())) file = CreateOutput(outputPath);
        }
        if (file == nullptr) {
            // Not creatable (a folder of that name, say): skipped, never listed.
            return unzCloseCurrentFile(archive);
        }
        void* buffer = KrzMalloc(kCopyBuffer);
        int copy = buffer != nullptr ? UNZ_OK : kNoResource;
        std::uint64_t copied = 0;
        while (copy == UNZ_OK) {
            const int read = unzReadCurrentFile(archive, buffer, kCopyBuffer);
            if (read < 0) copy = read;
            if (read <= 0) break;
            if (std::fwrite(buffer, 1, static_cast<std::size_t>(read), file) != static_cast<std::size_t>(read)) copy = -1;
            copied += static_cast<std::uint64_t>(read);
        }
        KrzFreeIfSet(buffer);
        // minizip checks the CRC only once the declared size was read: data that ends early (a
        // stream that stops short, an encrypted member read without its password) reads as a
        // clean end, and the member would be kept cut.
        if (copy == UNZ_OK && copied != static_cast<std::uint64_t>(info.uncompressed_size)) copy = UNZ_BADZIPFILE;
        if (std::fclose(file) != 0 && copy == UNZ_OK) copy = -1;
        const int closed = unzCloseCurrentFile(archive);  // reports a CRC mismatch
        if (copy == UNZ_OK) copy = closed;
        if (copy != UNZ_OK) {
            // A member whose data failed is not left behind half written.
            std::remove(outputPath.c_str());
            // An earlier member of the same name was overwritten: it is gone as well.
            extraction.files.RemoveByText(outputPath.c_str());
            return copy;
        }
        if (extraction.files.FindText(outputPath.c_str()) < 0 && extraction.files.Add(outputPath.c_str()) < 0) return kNoResource;
        return UNZ_OK;
    } catch (...) {
        return kNoResource;
    }
}

} // namespace

int KrzZipExtractCurrent(KrzZipExtraction& extraction, void* archive, bool flatten, const char* password) noexcept
{
    if (archive == nullptr) return UNZ_PARAMERROR;
    return ExtractEntry(extraction, static_cast<unzFile>(archive), flatten, password);
}

bool KrzZipExtractAll(KrzZipExtraction& extraction, void* archive, bool flatten, const char* password) noexcept
{
    unzFile zip = static_cast<unzFile>(archive);
    if (zip == nullptr) return false;
    unz_global_info global;
    if (const int status = unzGetGlobalInfo(zip, &global); status != UNZ_OK) {
        Report(extraction, "error %d with zipfile in unzGetGlobalInfo", status);
        return false;
    }
    if (global.number_entry == 0) return true;
    int status = unzGoToFirstFile(zip);
    if (status != UNZ_OK) {
        Report(extraction, "error %d with zipfile in unzGoToFirstFile", status);
        return false;
    }
    for (uLong entry = 0; status == UNZ_OK; ++entry) {
        status = ExtractEntry(extraction, zip, flatten, password);
        if (status == kEncrypted) {
            unz_file_info info;
            char name[kNameBuffer] = {};
            unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            if (extraction.status != nullptr)
                extraction.status->SetCode(KrzStatusCode::UnknownError,
                                           "error %d with zipfile while extracting a member: %s is encrypted", status, name);
            return false;
        }
        if (status != UNZ_OK) {
            Report(extraction, "error %d with zipfile while extracting a member", status);
            return false;
        }
        if (entry + 1 >= global.number_entry) return true;
        status = unzGoToNextFile(zip);
        if (status != UNZ_OK) {
            Report(extraction, "error %d with zipfile in unzGoToNextFile", status);
            return false;
        }
    }
    return false;
}

bool KrzZipExtractArchive(KrzZipExtraction& extraction, const char* archivePath) noexcept
{
    if (archivePath == nullptr) return false;
    unzFile archive = unzOpen(archivePath);
    if (archive == nullptr) {
        // Not a zip archive at all, or one cut before its central directory.
        if (extraction.status != nullptr)
            extraction.status->SetCode(KrzStatusCode::InvalidFile, "Cannot read %s as a zip archive",
                                       KrzPathGetFileName(archivePath, true).Text());
        return false;
    }
    if (extraction.folder.IsEmpty()) {
        // A folder of its own for each extraction: no member meets a file of an earlier one.
        KrzString pattern = KrzPathBind(KrzGetTempPath().Text(), "krzzipXXXXXX", false);
        char* text = KrzStrDup(pattern.Text());
        const bool made = text != nullptr && ::mkdtemp(text) != nullptr;
        if (made) extraction.folder = text;
        KrzFreeIfSet(text);
        if (!made) {
            unzClose(archive);
            if (extraction.status != nullptr)
                extraction.status->SetCode(KrzStatusCode::UnknownError, "Cannot create a folder to extract %s into",
                                           KrzPathGetFileName(archivePath, true).Text());
            return false;
        }
    }
    const bool ok = KrzZipExtractAll(extraction, archive, false, nullptr);
    unzClose(archive);
    return ok;
}

KrzZipReader::KrzZipReader(KrzManager* manager, int formatId, KrzStatus* status, const char* extractionFolder) noexcept
    : KrzFormatReader(manager, formatId, status), mExtractionFolder(extractionFolder != nullptr ? extractionFolder : "")
{
    // A folder that could not be kept would send the members elsewhere: the open refuses then.
    mFolderLost = extractionFolder != nullptr && !(mExtractionFolder == extractionFolder);
}

KrzZipReader::~KrzZipReader() { CloseFile(); }

KrzFormatReader* KrzZipReader::Create(KrzManager* manager, KrzImporter* importer, std::int32_t, std::int32_t formatId) noexcept
{
    if (importer == nullptr) return nullptr;
    auto* reader = KrzNewFormatHandler<KrzZipReader>(manager, static_cast<int>(formatId), &importer->GetStatus(),
                                                     importer->GetExtractionFolder());
    if (reader != nullptr) reader->SetSettingsTree(importer->GetIOSettings());
    return reader;
}

bool KrzZipReader::OpenFile(const char* archivePath)
{
    // Memory short anywhere (a member's path, the nested importer, the member's own open) fails
    // the open for that reason, even where a step went on without what it could not make.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool opened = !mFolderLost && OpenArchive(archivePath);
    if (!mFolderLost && !KrzAllocationFailedSince(memory)) return opened;
    mContentName = "";
    if (KrzStatus* status = GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

bool KrzZipReader::OpenArchive(const char* archivePath) noexcept
{
    if (archivePath == nullptr) return false;
    if (mExtraction != nullptr) {
        mExtraction->~KrzZipExtraction();
        KrzFree(mExtraction);
        mExtraction = nullptr;
    }
    mContentName = "";
    void* block = KrzMalloc(sizeof(KrzZipExtraction));
    if (block == nullptr) return false;
    mExtraction = new (block) KrzZipExtraction();
    mExtraction->status = GetStatus();
    if (!mExtractionFolder.IsEmpty()) mExtraction->folder = mExtractionFolder;
    if (!KrzZipExtractArchive(*mExtraction, archivePath)) return false;

    CurrentDirectoryKeeper keeper;
    KrzSetCurrentDirectory(mExtraction->folder.Text());
    KrzManager* manager = GetManager();
    KrzFormatRegistry* registry = manager != nullptr ? manager->GetFormatRegistry() : nullptr;
    KrzImporter* importer = manager != nullptr ? KrzImporter::Create(manager, "") : nullptr;
    if (importer == nullptr || registry == nullptr) {
        if (importer != nullptr) importer->Destroy();
        return false;
    }
    importer->SetExtractionFolder(mExtraction->folder.Text());
    bool ok = false;
    bool decided = false;
    for (int i = 0; i < mExtraction->files.GetCount() && !decided; ++i) {
        const char* path = mExtraction->files.GetTextAt(i);
        int index = -1;
        if (!registry->ReaderIndexForFileName(path, index)) continue;
        // A zip inside the archive is not opened again: an archive that holds itself would never end.
        if (index == GetFormatId()) continue;
        decided = true;
        mContentName = path;
        ok = importer->Setup(path, index, GetSettingsTree());
        if (!ok) {
            KeepNestedReason(importer);
            KrzStatus* status = GetStatus();
            if (status != nullptr && status->code == KrzStatusCode::Success)
                status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", KrzPathGetFileName(path, true).Text());
            mContentName = "";
        }
    }
    importer->Destroy();
    // No member any reader handles (or no member at all): the same reason the read would give.
    if (!decided) {
        if (KrzStatus* status = GetStatus()) status->SetCode(KrzStatusCode::UnknownError, "Unsupported file content");
    }
    return ok;
}

bool KrzZipReader::CloseFile()
{
    if (mExtraction != nullptr) {
        mExtraction->~KrzZipExtraction();
        KrzFree(mExtraction);
        mExtraction = nullptr;
    }
    mContentName = "";
    mExtractionFolder = "";
    mFolderLost = false;
    return true;
}

void KrzZipReader::KeepNestedReason(const KrzImporter* importer) noexcept
{
    // The nested importer's reason would go with it: a false answer here carries it on.
    KrzStatus* status = GetStatus();
    if (status != nullptr && status->code == KrzStatusCode::Success) *status = importer->GetStatus();
}

bool KrzZipReader::ReadDocument(KrzDocument* document)
{
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool read = ReadContent(document);
    if (!KrzAllocationFailedSince(memory)) return read;
    if (KrzStatus* status = GetStatus()) status->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

bool KrzZipReader::ReadContent(KrzDocument* document) noexcept
{
    KrzStatus* status = GetStatus();
    const char* problem = document == nullptr      ? "Invalid document handle"
                          : mExtraction == nullptr ? "Cannot access file content"
                          : mContentName.IsEmpty() ? "Unsupported file content"
                                                   : nullptr;
    if (problem != nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "%s", problem);
        return false;
    }
    CurrentDirectoryKeeper keeper;
    KrzSetCurrentDirectory(mExtraction->folder.Text());
    KrzManager* manager = GetManager();
    KrzImporter* importer = KrzImporter::Create(manager, "");
    if (importer == nullptr) return false;
    importer->SetExtractionFolder(mExtraction->folder.Text());
    int index = -1;
    bool ok = false;
    if (manager->GetFormatRegistry()->ReaderIndexForFileName(mContentName.Text(), index) &&
        importer->Setup(mContentName.Text(), index, manager->GetIOSettings()))
        ok = importer->Import(document, false);
    if (!ok) KeepNestedReason(importer);
    importer->Destroy();
    return ok;
}

} // namespace krzsdk
