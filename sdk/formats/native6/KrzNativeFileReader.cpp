#include "formats/native6/KrzNativeFileReader.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

namespace krzsdk {

KrzNativeFileReader::KrzNativeFileReader(KrzManager* manager, KrzImporter* importer, int formatId,
                                         KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status), mImporter(importer)
{}

KrzNativeFileReader::~KrzNativeFileReader()
{
    detail::KrzIODelete(mFile);
}

bool KrzNativeFileReader::QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision)
{
    major = mVersion / 1000;
    minor = mVersion % 1000 / 100;
    revision = mVersion % 100;
    return mVersion != 0;
}

template <typename Open>
bool KrzNativeFileReader::OpenWith(const Open& open)
{
    detail::KrzIODelete(mFile);
    mFile = nullptr;
    KrzStatus* status = GetStatus();
    // The field file's open absorbs some failed allocations (a header field left out, a lenient
    // read of nothing): any failure since here fails the open for memory, whatever it answered.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const auto outOfMemory = [&](KrzFieldFile* file) {
        if (!KrzAllocationFailedSince(memory)) return false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        detail::KrzIODelete(file);
        return true;
    };
    // 64-bit record headers first, as the version 7 reader does: each width reads only the files
    // it fits, and those of the newest versions, most of what is read, then take one open.
    for (const bool wide : {true, false}) {
        KrzFieldFile* file = detail::KrzIONew<KrzFieldFile>(wide, status);
        if (file == nullptr) {
            if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        file->SetVersion7Mode(true);
        KrzFileHeaderInfo info;
        const bool opened = open(*file, info);
        if (outOfMemory(file)) return false;
        if (opened && !file->HasFileHeader()) {
            // Neither magic nor header line: not a scene file of any version.
            if (status != nullptr) status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetOpenedPath());
            detail::KrzIODelete(file);
            return false;
        }
        if (opened) {
            const KrzCameraResolution& camera = info.cameraResolution;
            if (camera.present)
                SetCameraResolution(camera.cameraName.Text(), camera.resolutionMode.Text(), camera.width, camera.height);
            // The stored record copies the texts: a lost one must not pass for the file's.
            if (outOfMemory(file)) return false;
            mFile = file;
            mVersion = file->GetFileVersion();
            return true;
        }
        detail::KrzIODelete(file);
        // A message means a real refusal; none means the other record width may read it.
        if (status != nullptr && status->code != KrzStatusCode::Success) return false;
    }
    return false;
}

bool KrzNativeFileReader::OpenFile(const char* name)
{
    return OpenWith([&](KrzFieldFile& file, KrzFileHeaderInfo& info) {
        return file.OpenFile(name, this, false, false, &info);
    });
}

bool KrzNativeFileReader::OpenCallerStream(KrzStream* stream, void* userData)
{
    if (stream == nullptr) return false;
    return OpenWith([&](KrzFieldFile& file, KrzFileHeaderInfo& info) {
        return file.OpenStream(stream, userData, this, false, false, &info);
    });
}

bool KrzNativeFileReader::CloseFile()
{
    if (mFile == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    detail::KrzIODelete(mFile);
    mFile = nullptr;
    return true;
}

bool KrzNativeFileReader::GetOptions(bool parse)
{
    return parse && mFile != nullptr;
}

bool KrzNativeFileReader::ReadDocument(KrzDocument* document)
{
    if (mFile == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    return document != nullptr;
}

} // namespace krzsdk
