// Small helpers of the record-layer tests: a channel over a copy of some bytes, byte builders for
// hand-made records, and temporary file paths.
#pragma once

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzTokenStream.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace krztest {

using Bytes = std::vector<unsigned char>;

// A channel reading (and writing) a private copy of `bytes` in a block from the SDK hooks.
class KrzMemoryChannel {
public:
    explicit KrzMemoryChannel(const Bytes& bytes = {})
    {
        mBlock = krzsdk::KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (mBlock == nullptr) return;  // an injected allocation failure: the channel stays closed
        if (!bytes.empty()) std::memcpy(mBlock, bytes.data(), bytes.size());
        mChannel.OpenMemory(mBlock, static_cast<std::int64_t>(bytes.size()));
    }
    ~KrzMemoryChannel()
    {
        void* block = nullptr;
        mChannel.TakeMemoryBlock(&block);
        mChannel.Close();
        krzsdk::KrzFree(block != nullptr ? block : mBlock);
    }
    krzsdk::KrzTokenStream& operator*() { return mChannel; }
    krzsdk::KrzTokenStream* operator->() { return &mChannel; }
    krzsdk::KrzTokenStream* get() { return &mChannel; }

    Bytes Contents()
    {
        void* block = nullptr;
        mChannel.TakeMemoryBlock(&block);
        const auto size = static_cast<std::size_t>(mChannel.GetSize());
        const auto* p = static_cast<unsigned char*>(block);
        if (p == nullptr) return Bytes();
        return Bytes(p, p + size);
    }

private:
    void* mBlock = nullptr;
    krzsdk::KrzTokenStream mChannel;
};

// Appends little- (or big-) endian numbers and texts to a byte vector.
class KrzByteBuilder {
public:
    explicit KrzByteBuilder(bool bigEndian = false) : mBigEndian(bigEndian) {}
    KrzByteBuilder& U8(std::uint8_t v)
    {
        mBytes.push_back(v);
        return *this;
    }
    KrzByteBuilder& Word(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (mBigEndian ? width - 1 - i : i);
            mBytes.push_back(static_cast<unsigned char>(v >> shift));
        }
        return *this;
    }
    KrzByteBuilder& U16(std::uint64_t v) { return Word(v, 2); }
    KrzByteBuilder& U32(std::uint64_t v) { return Word(v, 4); }
    KrzByteBuilder& U64(std::uint64_t v) { return Word(v, 8); }
    KrzByteBuilder& Text(const std::string& text)
    {
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return *this;
    }
    KrzByteBuilder& Append(const Bytes& bytes)
    {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A record header of three words of `width` bytes and its name.
    KrzByteBuilder& Header(std::uint64_t end, std::uint64_t count, std::uint64_t length, const std::string& name,
                           int width)
    {
        Word(end, width).Word(count, width).Word(length, width).U8(static_cast<std::uint8_t>(name.size()));
        return Text(name);
    }
    KrzByteBuilder& Null(int width) { return Header(0, 0, 0, "", width); }
    std::size_t Size() const { return mBytes.size(); }
    const Bytes& Get() const { return mBytes; }

private:
    bool mBigEndian;
    Bytes mBytes;
};

inline std::string TempPath(const char* stem)
{
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            (std::string("krzio_") + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
        .string();
}

} // namespace krztest
