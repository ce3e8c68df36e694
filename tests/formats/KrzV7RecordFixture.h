// Record-level fixtures of the version 7 record tests: one object field written in memory (binary
// or ASCII, 64-bit headers) by a callback, and the same field opened again with its block entered,
// so that a record reader can run on it.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace krztest {

using KrzBytes = std::vector<unsigned char>;

// Writes a file (7500, 64-bit headers) whose first section is filled by `body`. Empty bytes when
// the file could not be made.
template <typename Body>
KrzBytes WriteSection(bool binary, const Body& body)
{
    krzsdk::KrzStatus status;
    KrzBytes bytes;
    krzsdk::KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    file.SetArrayCompression(false);
    krzsdk::KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    void* block = krzsdk::KrzMalloc(1);
    if (block == nullptr || !file.CreateInMemory(block, 0, nullptr, binary, false, &info)) {
        krzsdk::KrzFree(block);
        return bytes;
    }
    body(file);
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    if (out != nullptr) {
        const auto* p = static_cast<const unsigned char*>(out);
        bytes.assign(p, p + length);
    }
    krzsdk::KrzFree(out != nullptr ? out : block);
    return bytes;
}

// A file whose first section holds one field "Object" with the text "o" and a block filled by
// `body`.
template <typename Body>
KrzBytes WriteObjectField(bool binary, const Body& body)
{
    return WriteSection(binary, [&](krzsdk::KrzFieldFile& file) {
        file.BeginWriteField("Object");
        file.PutString("o");
        file.BeginWriteBlock();
        body(file);
        file.EndWriteBlock();
        file.EndWriteField();
    });
}

// The file of WriteObjectField opened from a copy of its bytes, its "Object" block entered (with
// enterObject false: only the first section opened).
class KrzOpenedObjectField {
public:
    explicit KrzOpenedObjectField(const KrzBytes& bytes, bool enterObject = true) : mFile(true, &status)
    {
        mBlock = krzsdk::KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (mBlock == nullptr) return;
        if (!bytes.empty()) std::memcpy(mBlock, bytes.data(), bytes.size());
        mFile.SetVersion7Mode(true);
        krzsdk::KrzFileHeaderInfo info;
        mOpened = mFile.OpenMemory(mBlock, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, &info) &&
                  (!enterObject || (mFile.FindField("Object") && mFile.EnterFieldBlock()));
    }
    ~KrzOpenedObjectField()
    {
        mFile.CloseWithEmbeddedData(nullptr, nullptr);
        krzsdk::KrzFree(mBlock);
    }
    KrzOpenedObjectField(const KrzOpenedObjectField&) = delete;
    KrzOpenedObjectField& operator=(const KrzOpenedObjectField&) = delete;

    bool IsOpen() const { return mOpened; }
    krzsdk::KrzFieldFile& File() { return mFile; }

    // Declared before the file, which keeps a pointer to it.
    krzsdk::KrzStatus status;

private:
    krzsdk::KrzFieldFile mFile;
    void* mBlock = nullptr;
    bool mOpened = false;
};

} // namespace krztest
