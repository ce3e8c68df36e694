// The array codec of binary scene files: a small zlib context that deflates array bytes on their
// way to a channel and inflates them on the way back, and the byte sinks that take its output.
// A handle (a KrzZlibContext pointer kept by the caller, null at first) names one context; one
// array is one zlib stream, and a handle kept for array after array reuses the stream's state.
// Nothing here throws.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzTokenStream;

// Receives the codec's output.
class KrzArrayCodec {
public:
    virtual ~KrzArrayCodec() = default;
    // Takes up to `count` bytes; returns how many were accepted.
    virtual std::int64_t Put(const void* bytes, std::int64_t count) = 0;
    // A sink with an area of its own may let the codec write there directly: the next free byte
    // and the room left, then Commit of the bytes written. Null (room 0) for sinks that copy.
    virtual unsigned char* Reserve(std::int64_t& room)
    {
        room = 0;
        return nullptr;
    }
    virtual void Commit(std::int64_t) {}
};

// Writes what it is given to a channel (not owned). A channel on a file in memory lends its block:
// the codec then writes there directly instead of into its output area.
class KrzArrayDeflater : public KrzArrayCodec {
public:
    explicit KrzArrayDeflater(KrzTokenStream* channel) noexcept : mChannel(channel) {}
    std::int64_t Put(const void* bytes, std::int64_t count) override;
    unsigned char* Reserve(std::int64_t& room) override;
    void Commit(std::int64_t count) override;

private:
    KrzTokenStream* mChannel;
};

// Copies what it is given into a fixed buffer (not owned) as long as it fits; refuses the rest, so
// that an inflation can never run past the buffer.
class KrzArrayInflater : public KrzArrayCodec {
public:
    KrzArrayInflater(void* target, std::int64_t capacity) noexcept
        : mTarget(static_cast<unsigned char*>(target)), mCapacity(capacity < 0 ? 0 : capacity)
    {}
    std::int64_t Put(const void* bytes, std::int64_t count) override;
    // With swapping on, the room offered is at most kSwapPiece bytes, so that each piece is still
    // in the cache when it is swapped.
    unsigned char* Reserve(std::int64_t& room) override;
    void Commit(std::int64_t count) override;
    std::int64_t GetFilled() const noexcept { return mFilled; }

    // Elements of elementSize bytes (2, 4 or 8; anything else turns swapping off) are byte-reversed
    // as they arrive, whole elements only, so that a swapped array is decoded in one pass.
    static constexpr std::int64_t kSwapPiece = 262144;
    void SetSwap(int elementSize) noexcept
    {
        mSwapSize = elementSize == 2 || elementSize == 4 || elementSize == 8 ? elementSize : 0;
    }
    // Swaps the whole elements not yet swapped below byte `end` (at most the capacity), which the
    // caller has written (a tail it cleared, say).
    void SwapThrough(std::int64_t end) noexcept;

private:
    unsigned char* mTarget;
    std::int64_t mCapacity;
    std::int64_t mFilled = 0;
    int mSwapSize = 0;
    std::int64_t mSwapped = 0;  // bytes already swapped, whole elements
};

class KrzZlibContext {
public:
    struct Stream;  // a zlib stream record followed by its 65536-byte output area

    static constexpr int kDefaultLevel = 3;
    static constexpr std::int64_t kOutputAreaSize = 65536;

    // The context of the handle, created with level 3 when the handle is null; null when the
    // allocation fails.
    static KrzZlibContext* Get(KrzZlibContext*& handle) noexcept;
    // Levels 0-9 are taken; anything else leaves the level as it is.
    static void SetLevel(KrzZlibContext*& handle, int level) noexcept;
    // True when itemCount x itemSize x factor is at least 1024 bytes.
    static bool WorthCompressing(KrzZlibContext*& handle, const void* data, std::int64_t itemCount,
                                 std::int64_t itemSize, std::int64_t factor) noexcept;

    // Items: `itemCount` items of itemSize x factor bytes whose starts lie `stride` bytes apart
    // (0 = packed). Results count the bytes handed to the sink; a failure gives the negated count
    // handed so far.
    static Stream* BeginDeflate(KrzZlibContext*& handle) noexcept;
    static std::int64_t DeflateItems(KrzZlibContext*& handle, Stream* stream, KrzArrayCodec* sink,
                                     const void* data, std::int64_t itemCount, std::int64_t itemSize,
                                     std::int64_t stride, std::int64_t factor) noexcept;
    static std::int64_t EndDeflate(KrzZlibContext*& handle, Stream* stream, KrzArrayCodec* sink) noexcept;
    static void AbortDeflate(KrzZlibContext*& handle, Stream* stream) noexcept;
    static std::int64_t DeflateAll(KrzZlibContext*& handle, KrzArrayCodec* sink, const void* data,
                                   std::int64_t itemCount, std::int64_t itemSize, std::int64_t stride,
                                   std::int64_t factor) noexcept;
    // True when a deflate step of the running (or just ended) stream failed. A failure before any
    // byte was handed over gives the result 0, which alone cannot be told from an empty step.
    static bool DeflateFailed(KrzZlibContext*& handle) noexcept;

    // Inflation results count the compressed bytes consumed; a failure (zlib error, refused output,
    // or in strict mode a stream that did not reach its end) gives the negated count.
    static Stream* BeginInflate(KrzZlibContext*& handle) noexcept;
    static std::int64_t InflateData(KrzZlibContext*& handle, Stream* stream, KrzArrayCodec* sink,
                                    const void* data, std::int64_t length, bool strict) noexcept;
    static void EndInflate(KrzZlibContext*& handle, Stream* stream) noexcept;
    static std::int64_t InflateAll(KrzZlibContext*& handle, KrzArrayCodec* sink, const void* data,
                                   std::int64_t length) noexcept;

    // Ends and frees any running stream and the context; the handle becomes null.
    static void Release(KrzZlibContext*& handle) noexcept;

    int GetLevel() const noexcept { return mLevel; }

private:
    Stream* mDeflate = nullptr;
    Stream* mInflate = nullptr;
    // A deflate stream that ended cleanly, reset and kept for the next one at the same level: a
    // handle kept across arrays sets zlib's state up once instead of once per array.
    Stream* mSpareDeflate = nullptr;
    int mSpareLevel = kDefaultLevel;
    int mDeflateLevel = kDefaultLevel;  // the level the running stream was made with
    int mLevel = kDefaultLevel;
    bool mDeflateFailed = false;
};

} // namespace krzsdk
