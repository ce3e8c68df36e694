// The qc back end's steps: reading a description with its data file, preparing a write.
#include "components/cache/KrzCacheFileHandle.h"

#include "foundation/KrzMemory.h"

#include <cstring>
#include <new>

namespace krzsdk {

KrzCacheFileHandle* KrzCacheFileHandle::Create() noexcept
{
    OvCacheFile* file = OvCacheFile::Create();
    if (file == nullptr) return nullptr;
    void* block = KrzMalloc(sizeof(KrzCacheFileHandle));
    if (block == nullptr) {
        file->Release();
        return nullptr;
    }
    return new (block) KrzCacheFileHandle(file);
}

void KrzCacheFileHandle::Destroy(KrzCacheFileHandle* handle) noexcept
{
    if (handle == nullptr) return;
    handle->~KrzCacheFileHandle();
    KrzFree(handle);
}

KrzCacheFileHandle::~KrzCacheFileHandle()
{
    if (file == nullptr) return;
    // A data file still open here was not closed successfully (the cache destroyed without Close,
    // or a failed write abandoned): the old file stays.
    if (OvCacheFileIO* io = file->GetIO(); io != nullptr && io->IsOpen()) io->Discard();
    file->Release();
}

bool KrzCacheFileHandle::OpenForReading(const OvWString& baseName, const OvWString& folder) noexcept
{
    if (folder.Length() == 0 || baseName.Length() == 0) return false;
    if (!file->ReadDescription(baseName, folder)) return false;
    OvCacheFileIO* io = OvCacheCreateFileIO(OvCacheRead, file->format);
    if (io == nullptr) return false;
    file->SetIO(io);
    if (file->cacheType == OvCacheOneFile) {
        OvWString name;
        return file->GetDataFileName(name) && io->Open(name);
    }
    return file->cacheType == OvCacheOneFilePerFrame;
}

bool KrzCacheFileHandle::PrepareForWriting(const OvWString& folder, const OvWString& baseName, std::int32_t layout,
                                           const OvWString& format, std::int32_t ticksPerFrame) noexcept
{
    // The cache never asks for an empty folder or name: an empty one is a text that could not be
    // made (memory), and writing with it would put the files in the working directory.
    if (folder.Length() == 0 || baseName.Length() == 0) return false;
    if (!file->SetDirectory(folder) || !file->SetBaseName(baseName)) return false;
    if (layout == 0) {
        file->SetCacheType(OvCacheOneFile);
    } else if (layout == 1) {
        file->SetCacheType(OvCacheOneFilePerFrame);
    } else {
        return false;
    }
    if (!file->SetTicksPerFrame(ticksPerFrame)) return false;
    OvCacheFileIO* io = OvCacheCreateFileIO(OvCacheWrite, format);
    if (io == nullptr) return false;
    file->SetIO(io);
    if (!file->SetFormat(format)) return false;
    if (file->cacheType != OvCacheOneFile) return true;
    OvWString name;
    return file->GetDataFileName(name) && io->Open(name) && io->WriteHeader(OvWString(u"0.1"), 0, 1);
}

bool KrzCacheFileHandle::AddChannel(const OvWString& name, const OvWString& interpretation, std::int32_t dataType,
                                    std::int32_t& index) noexcept
{
    return file->AddChannel(name, interpretation, dataType, index);
}

namespace {

char* Copy(const OvWString& text) noexcept
{
    const char* utf8 = text.Utf8CStr();
    return KrzStrDup(utf8 != nullptr ? utf8 : "");
}

} // namespace

char* KrzCacheFileHandle::GetDirectory() const noexcept { return Copy(file->directory); }

char* KrzCacheFileHandle::GetBaseName() const noexcept { return Copy(file->baseName); }

bool KrzCacheFileHandle::ReplaceWithWriteIO() noexcept
{
    if (file->cacheType != OvCacheOneFilePerFrame) return false;
    OvCacheFileIO* io = OvCacheCreateFileIO(OvCacheWrite, file->format);
    if (io == nullptr) return false;
    if (file->ReplaceIO(io)) return true;
    OvCacheDeleteFileIO(io);
    return false;
}

void KrzCacheFileHandle::SetReadAheadBufferSize(std::uint32_t size) noexcept
{
    if (size >= 3) file->bufferSize = size;
}

bool KrzCacheFileHandle::CopyChannelSample(std::int32_t channel, KrzCacheFileHandle& destination,
                                           std::int32_t destinationChannel, std::int32_t time, bool fillGaps) noexcept
{
    return file->CopyChannelSample(channel, *destination.file, destinationChannel, time, fillGaps);
}

} // namespace krzsdk
