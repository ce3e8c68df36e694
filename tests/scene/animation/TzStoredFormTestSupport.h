// Helpers for the stored-form tests: a block of fields written into an in-memory scene file
// (binary or text) and that file opened again for reading, with its status object.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krztest {

// The bytes of a scene file whose first section holds what `body` writes.
inline std::vector<unsigned char> StoredBytes(bool binary, const std::function<void(krzsdk::KrzFieldFile&)>& body,
                                              int version = 7500)
{
    std::vector<unsigned char> bytes;
    krzsdk::KrzStatus status;
    krzsdk::KrzFieldFile file(version >= 7500, &status);
    file.SetVersion7Mode(version >= 7000);
    file.SetArrayCompression(false);
    krzsdk::KrzFileHeaderInfo info;
    info.fileVersion = version;
    void* block = krzsdk::KrzMalloc(1);
    if (!block || !file.CreateInMemory(block, 0, nullptr, binary, false, &info)) {
        krzsdk::KrzFree(block);
        return bytes;
    }
    body(file);
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    if (out) {
        const auto* p = static_cast<const unsigned char*>(out);
        bytes.assign(p, p + length);
    }
    krzsdk::KrzFree(out ? out : block);
    return bytes;
}

// A scene file opened for reading at its first section.
class StoredReader {
public:
    explicit StoredReader(const std::vector<unsigned char>& bytes, int version = 7500)
        : mFile(std::make_unique<krzsdk::KrzFieldFile>(version >= 7500, &mStatus))
    {
        mFile->SetVersion7Mode(version >= 7000);
        mBlock = krzsdk::KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (!mBlock) return;
        if (!bytes.empty()) std::memcpy(mBlock, bytes.data(), bytes.size());
        krzsdk::KrzFileHeaderInfo info;
        mOpen = mFile->OpenMemory(mBlock, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, &info);
    }
    ~StoredReader()
    {
        mFile->CloseWithEmbeddedData(nullptr, nullptr);
        mFile.reset();
        krzsdk::KrzFree(mBlock);
    }
    StoredReader(const StoredReader&) = delete;
    StoredReader& operator=(const StoredReader&) = delete;

    bool IsOpen() const { return mOpen; }
    krzsdk::KrzFieldFile& File() { return *mFile; }
    krzsdk::KrzFieldFile* operator->() { return mFile.get(); }
    krzsdk::KrzStatus& Status() { return mStatus; }
    std::string Message() const { return mStatus.Message(); }

private:
    krzsdk::KrzStatus mStatus;
    std::unique_ptr<krzsdk::KrzFieldFile> mFile;
    void* mBlock = nullptr;
    bool mOpen = false;
};

} // namespace krztest
