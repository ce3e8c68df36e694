// A KrzStream over fuzz input bytes: reads the bytes given, keeps what is written in a buffer of
// its own. Shared by the targets that hand streams to the SDK.
#pragma once

#include "foundation/KrzStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace krzfuzz {

// Reads the rest of the input; writes go to a buffer of their own.
class BytesStream : public krzsdk::KrzStream {
public:
    BytesStream(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    int GetState() override { return Opened; }
    bool Open(void*) override { return true; }
    bool Close() override { return true; }
    bool Release() override { return true; }
    int Write(const void* data, int size) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        written.insert(written.end(), bytes, bytes + size);
        return size;
    }
    int Read(void* buffer, int size) override
    {
        const std::size_t left = mAt < mSize ? mSize - mAt : 0;
        const std::size_t part = static_cast<std::size_t>(size) < left ? static_cast<std::size_t>(size) : left;
        if (part) std::memcpy(buffer, mData + mAt, part);
        mAt += part;
        return static_cast<int>(part);
    }
    int GetReaderId() override { return -1; }
    int GetWriterId() override { return -1; }
    void Seek(const std::int64_t&, const int&) override {}
    std::int64_t GetPosition() override { return static_cast<std::int64_t>(mAt); }
    void SetPosition(std::int64_t) override {}
    int GetError() override { return 0; }
    void ClearError() override {}

    std::vector<std::uint8_t> written;

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

} // namespace krzfuzz
