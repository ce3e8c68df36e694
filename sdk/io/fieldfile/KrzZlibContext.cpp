/*
 * Deflates arrays into a byte sink and inflates them back, with zlib's state kept in a context
 * behind the caller's handle. Deflating runs BeginDeflate, DeflateItems as often as needed, then
 * EndDeflate or AbortDeflate; inflating runs BeginInflate, InflateData and EndInflate. A context
 * runs at most one stream in each direction, and the steps ignore a stream that is not the running
 * one. Each step writes into memory lent by the sink, or else into the stream's output area, which
 * then goes through Put.
 */
#include "io/fieldfile/KrzZlibContext.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace krzsdk {

struct KrzZlibContext::Stream {
    z_stream z;
    unsigned char output[kOutputAreaSize];
};

namespace {

// zlib's allocations go through the SDK hooks like every other block.
voidpf ZlibAlloc(voidpf, uInt items, uInt size)
{
    // Two 32-bit factors can exceed 32 bits: 65536 items of 65536 bytes would wrap to 0, while the
    // 64-bit product holds 4294967296.
    std::uint64_t bytes = static_cast<std::uint64_t>(items) * size;
    return KrzMalloc(static_cast<std::size_t>(bytes));
}

void ZlibFree(voidpf, voidpf block)
{
    KrzFree(block);
}

KrzZlibContext::Stream* NewStream()
{
    // The zero fill matters, since inflateInit_ reads next_in and avail_in. The hooks have to be
    // set before either init function, because zlib makes its first allocations there.
    auto* stream = static_cast<KrzZlibContext::Stream*>(KrzCalloc(1, sizeof(KrzZlibContext::Stream)));
    if (stream == nullptr) return nullptr;
    stream->z.zalloc = ZlibAlloc;
    stream->z.zfree = ZlibFree;
    stream->z.opaque = nullptr;
    return stream;
}

// zlib counts input in 32-bit units; larger inputs are handed over in pieces.
constexpr std::int64_t kMaxZlibInput = std::int64_t{1} << 30;

} // namespace

std::int64_t KrzArrayDeflater::Put(const void* bytes, std::int64_t count)
{
    if (mChannel == nullptr || bytes == nullptr || count <= 0) return 0;
    return mChannel->Write(bytes, count);
}

unsigned char* KrzArrayDeflater::Reserve(std::int64_t& room)
{
    room = 0;
    return mChannel != nullptr ? mChannel->ReserveWrite(KrzZlibContext::kOutputAreaSize, room, true) : nullptr;
}

void KrzArrayDeflater::Commit(std::int64_t count)
{
    if (mChannel != nullptr) mChannel->CommitWrite(count);
}

std::int64_t KrzArrayInflater::Put(const void* bytes, std::int64_t count)
{
    if (bytes == nullptr || count < 0 || mTarget == nullptr) return 0;
    // Accepts only what still fits: with a capacity of 10 and 8 bytes filled, a Put of 5 copies 2
    // and returns 2, and the codec treats the short count as a failure.
    std::int64_t room = mCapacity - mFilled;
    std::int64_t n = count < room ? count : room;
    if (n > 0) {
        std::memcpy(mTarget + mFilled, bytes, static_cast<std::size_t>(n));
        mFilled += n;
        SwapThrough(mFilled);
    }
    return n;
}

unsigned char* KrzArrayInflater::Reserve(std::int64_t& room)
{
    // A full buffer gives room 0 with a non-null pointer just past its end, so a caller must test
    // the room as well as the pointer.
    room = mTarget != nullptr ? mCapacity - mFilled : 0;
    if (mSwapSize != 0 && room > kSwapPiece) room = kSwapPiece;
    return mTarget != nullptr ? mTarget + mFilled : nullptr;
}

void KrzArrayInflater::Commit(std::int64_t count)
{
    if (count > 0 && count <= mCapacity - mFilled) {
        mFilled += count;
        SwapThrough(mFilled);
    }
}

void KrzArrayInflater::SwapThrough(std::int64_t end) noexcept
{
    if (mSwapSize == 0 || mTarget == nullptr) return;
    if (end > mCapacity) end = mCapacity;
    // Rounds down to whole elements and leaves a split one for later: with 4-byte elements and end
    // at 10, 2 elements are swapped and mSwapped becomes 8; once end reaches 16, the next 2
    // follow. Starting at mSwapped keeps an element from being reversed twice.
    const std::int64_t elements = (end - mSwapped) / mSwapSize;
    if (elements <= 0) return;
    detail::KrzSwapElements(mTarget + mSwapped, static_cast<std::uint64_t>(elements), mSwapSize);
    mSwapped += elements * mSwapSize;
}

KrzZlibContext* KrzZlibContext::Get(KrzZlibContext*& handle) noexcept
{
    if (handle == nullptr) handle = detail::KrzIONew<KrzZlibContext>();
    return handle;
}

void KrzZlibContext::SetLevel(KrzZlibContext*& handle, int level) noexcept
{
    KrzZlibContext* context = Get(handle);
    // A new level reaches only streams begun later; a running one keeps the level it was made
    // with.
    if (context == nullptr || level < 0 || level > 9) return;
    context->mLevel = level;
}

bool KrzZlibContext::WorthCompressing(KrzZlibContext*&, const void*, std::int64_t itemCount,
                                      std::int64_t itemSize, std::int64_t factor) noexcept
{
    if (itemCount <= 0 || itemSize <= 0 || factor <= 0) return false;
    // 1024 bytes or more; divisions keep the product from overflowing.
    if (itemCount >= 1024) return true;
    // Here itemCount is below 1024 and both other factors are at most 1024, so the product stays
    // under 2^30. With 3 values of 4 bytes per item, 85 items give 1020 and are refused, while 86
    // give 1032 and pass.
    std::int64_t item = itemSize;
    if (factor > 1024 || item > 1024) return true;
    item *= factor;
    return itemCount * item >= 1024;
}

// Starts the deflate stream from the spare if its level matches, otherwise from a new one. Returns
// null while another is running or when setup fails; EndDeflate or AbortDeflate must come before
// the next call.
KrzZlibContext::Stream* KrzZlibContext::BeginDeflate(KrzZlibContext*& handle) noexcept
{
    KrzZlibContext* context = Get(handle);
    if (context == nullptr || context->mDeflate != nullptr) return nullptr;
    Stream* stream = context->mSpareDeflate;
    context->mSpareDeflate = nullptr;
    if (stream != nullptr && context->mSpareLevel != context->mLevel) {
        deflateEnd(&stream->z);
        KrzFree(stream);
        stream = nullptr;
    }
    if (stream == nullptr) {
        stream = NewStream();
        if (stream == nullptr) return nullptr;
        if (deflateInit_(&stream->z, context->mLevel, "1.2.1", static_cast<int>(sizeof(z_stream))) != Z_OK) {
            KrzFree(stream);
            return nullptr;
        }
    }
    context->mDeflate = stream;
    context->mDeflateLevel = context->mLevel;
    context->mDeflateFailed = false;
    return stream;
}

namespace {

// One deflate step with `flush`: straight into the sink's own area when it lends one, else into
// the output area handed to the sink. Adds the bytes handed to `handed`; false on a zlib error
// (result Z_STREAM_ERROR) or a sink that takes less than it is given.
bool DeflateStep(KrzZlibContext::Stream* stream, KrzArrayCodec* sink, int flush, int& result, std::int64_t& handed)
{
    std::int64_t room = 0;
    unsigned char* area = sink->Reserve(room);
    const bool direct = area != nullptr && room > 0;
    const std::int64_t offered = direct ? (room < kMaxZlibInput ? room : kMaxZlibInput) : KrzZlibContext::kOutputAreaSize;
    stream->z.next_out = direct ? area : stream->output;
    stream->z.avail_out = static_cast<uInt>(offered);
    result = deflate(&stream->z, flush);
    // Z_BUF_ERROR is let through: it only says that no progress was possible, as when the step
    // before filled its output exactly and nothing is left to write.
    if (result == Z_STREAM_ERROR) return false;
    const std::int64_t produced = offered - stream->z.avail_out;
    if (produced <= 0) return true;
    if (direct) {
        sink->Commit(produced);
        handed += produced;
        return true;
    }
    const std::int64_t accepted = sink->Put(stream->output, produced);
    if (accepted > 0) handed += accepted;
    return accepted >= produced;
}

// Compresses one input without flushing, handing all output to the sink. Adds the bytes handed to
// `handed`; false on a zlib error or a sink that takes less than it is given.
bool DeflateInput(KrzZlibContext::Stream* stream, KrzArrayCodec* sink, const unsigned char* input,
                  std::int64_t length, std::int64_t& handed)
{
    while (true) {
        std::int64_t piece = length < kMaxZlibInput ? length : kMaxZlibInput;
        stream->z.next_in = const_cast<Bytef*>(input);
        stream->z.avail_in = static_cast<uInt>(piece);
        int result = Z_OK;
        // Repeats while the output came back full, as zlib may hold more, or while input is left.
        // On success the caller may therefore reuse its buffer, though zlib can keep compressed
        // bytes inside until a later step.
        do {
            if (!DeflateStep(stream, sink, Z_NO_FLUSH, result, handed)) return false;
        } while (stream->z.avail_out == 0 || stream->z.avail_in > 0);
        input += piece;
        length -= piece;
        if (length <= 0) return true;
    }
}

} // namespace

// Leaves the stream running, even on failure. A small array can return 0 although all went well,
// because zlib still buffers its output; DeflateFailed tells the two cases apart.
std::int64_t KrzZlibContext::DeflateItems(KrzZlibContext*& handle, Stream* stream, KrzArrayCodec* sink,
                                          const void* data, std::int64_t itemCount, std::int64_t itemSize,
                                          std::int64_t stride, std::int64_t factor) noexcept
{
    KrzZlibContext* context = Get(handle);
    if (context == nullptr || stream == nullptr || stream != context->mDeflate || sink == nullptr) return 0;
    if (data == nullptr || itemCount <= 0 || itemSize <= 0 || factor <= 0) return 0;
    const std::int64_t item = itemSize * factor;
    const auto* source = static_cast<const unsigned char*>(data);
    std::int64_t handed = 0;
    bool ok = true;
    if (stride == 0 || stride == item) {
        ok = DeflateInput(stream, sink, source, itemCount * item, handed);
    } else if (item < 1024) {
        // Small strided items are gathered into a staging area of whole items.
        unsigned char staging[4096];
        // Items under 1024 bytes fit at least 4 to the area; at 12 bytes it takes 341, or 4092
        // bytes, and the last 4 bytes stay unused. A successful DeflateInput has consumed the
        // area, so the next round may overwrite it.
        const std::int64_t perArea = 4096 / item;
        std::int64_t done = 0;
        while (ok && done < itemCount) {
            std::int64_t take = itemCount - done < perArea ? itemCount - done : perArea;
            for (std::int64_t i = 0; i < take; ++i)
                std::memcpy(staging + i * item, source + (done + i) * stride, static_cast<std::size_t>(item));
            ok = DeflateInput(stream, sink, staging, take * item, handed);
            done += take;
        }
    } else {
        for (std::int64_t i = 0; ok && i < itemCount; ++i)
            ok = DeflateInput(stream, sink, source + i * stride, item, handed);
    }
    if (!ok) context->mDeflateFailed = true;
    return ok ? handed : -handed;
}

// Repeats Z_FINISH until zlib reports Z_STREAM_END, then gives the stream up through AbortDeflate
// whether or not that worked, so the caller must not use the pointer afterwards. A null sink skips
// the finish and counts as a failure.
std::int64_t KrzZlibContext::EndDeflate(KrzZlibContext*& handle, Stream* stream, KrzArrayCodec* sink) noexcept
{
    KrzZlibContext* context = Get(handle);
    if (context == nullptr || stream == nullptr || stream != context->mDeflate) return 0;
    std::int64_t handed = 0;
    bool ok = sink != nullptr;
    stream->z.next_in = nullptr;
    stream->z.avail_in = 0;
    while (ok) {
        int result = Z_OK;
        ok = DeflateStep(stream, sink, Z_FINISH, result, handed);
        // Z_OK means that output is still pending and the loop goes on; Z_BUF_ERROR, tolerated
        // while feeding input, is a failure here.
        if (result != Z_OK && result != Z_STREAM_END) {
            ok = false;
            break;
        }
        if (result == Z_STREAM_END) break;
    }
    if (!ok) context->mDeflateFailed = true;
    AbortDeflate(handle, stream);
    return ok ? handed : -handed;
}

// Gives up the running stream without finishing it. It reads the handle directly, so a null handle
// creates no context. mDeflateFailed is left alone, so DeflateFailed still answers until the next
// BeginDeflate clears it.
void KrzZlibContext::AbortDeflate(KrzZlibContext*& handle, Stream* stream) noexcept
{
    KrzZlibContext* context = handle;
    if (context == nullptr || stream == nullptr || stream != context->mDeflate) return;
    context->mDeflate = nullptr;
    // A reset stream starts exactly as a new one would; one that cannot be reset is ended.
    if (context->mSpareDeflate == nullptr && deflateReset(&stream->z) == Z_OK) {
        context->mSpareDeflate = stream;
        // The level is the one this stream was made with, not mLevel, which SetLevel may have
        // changed meanwhile.
        context->mSpareLevel = context->mDeflateLevel;
        return;
    }
    deflateEnd(&stream->z);
    KrzFree(stream);
}

std::int64_t KrzZlibContext::DeflateAll(KrzZlibContext*& handle, KrzArrayCodec* sink, const void* data,
                                        std::int64_t itemCount, std::int64_t itemSize, std::int64_t stride,
                                        std::int64_t factor) noexcept
{
    if (data == nullptr || itemCount <= 0) return 0;
    Stream* stream = BeginDeflate(handle);
    if (stream == nullptr) return 0;
    const std::int64_t items = DeflateItems(handle, stream, sink, data, itemCount, itemSize, stride, factor);
    // A refusal is a failure even when no byte of the step was taken (its result is then 0).
    if (items < 0 || DeflateFailed(handle)) {
        AbortDeflate(handle, stream);
        return items;
    }
    const std::int64_t finish = EndDeflate(handle, stream, sink);
    // finish is zero or negative here, so subtracting adds up the magnitudes: 100 bytes from the
    // items and a finish of -5 give -105.
    if (finish < 0 || DeflateFailed(handle)) return finish - items;
    return items + finish;
}

bool KrzZlibContext::DeflateFailed(KrzZlibContext*& handle) noexcept
{
    return handle != nullptr && handle->mDeflateFailed;
}

// Makes a new stream on each call, with no spare as for deflating. Returns null while another
// inflation is running or when setup fails.
KrzZlibContext::Stream* KrzZlibContext::BeginInflate(KrzZlibContext*& handle) noexcept
{
    KrzZlibContext* context = Get(handle);
    if (context == nullptr || context->mInflate != nullptr) return nullptr;
    Stream* stream = NewStream();
    if (stream == nullptr) return nullptr;
    if (inflateInit_(&stream->z, "1.2.1", static_cast<int>(sizeof(z_stream))) != Z_OK) {
        KrzFree(stream);
        return nullptr;
    }
    context->mInflate = stream;
    return stream;
}

// Without strict, a compressed stream may be spread over several calls; with strict, its end has
// to lie within this data. Bytes after the end are not consumed: given 100 bytes with the stream
// ending after 90, the result is 90.
std::int64_t KrzZlibContext::InflateData(KrzZlibContext*& handle, Stream* stream, KrzArrayCodec* sink,
                                         const void* data, std::int64_t length, bool strict) noexcept
{
    KrzZlibContext* context = Get(handle);
    if (context == nullptr || stream == nullptr || stream != context->mInflate || sink == nullptr) return 0;
    if (data == nullptr || length <= 0) return 0;
    const auto* input = static_cast<const unsigned char*>(data);
    std::int64_t consumed = 0;
    int result = Z_OK;
    bool ok = true;
    while (ok && consumed < length && result != Z_STREAM_END) {
        std::int64_t piece = length - consumed < kMaxZlibInput ? length - consumed : kMaxZlibInput;
        stream->z.next_in = const_cast<Bytef*>(input + consumed);
        stream->z.avail_in = static_cast<uInt>(piece);
        do {
            // Straight into the sink's own area while it has room; through the output area
            // otherwise, so that a sink that is full still refuses what would run past it.
            std::int64_t room = 0;
            unsigned char* area = sink->Reserve(room);
            // A buffer filled exactly is no refusal: the next step runs on the output area, where
            // zlib can still read the checksum at the end without producing a byte.
            const bool direct = area != nullptr && room > 0;
            const std::int64_t offered = direct ? (room < kMaxZlibInput ? room : kMaxZlibInput) : kOutputAreaSize;
            stream->z.next_out = direct ? area : stream->output;
            stream->z.avail_out = static_cast<uInt>(offered);
            result = inflate(&stream->z, Z_NO_FLUSH);
            if (result == Z_MEM_ERROR || result == Z_DATA_ERROR || result == Z_NEED_DICT ||
                result == Z_STREAM_ERROR) {
                ok = false;
            }
            std::int64_t produced = offered - stream->z.avail_out;
            if (ok && produced > 0) {
                if (direct) {
                    sink->Commit(produced);
                } else {
                    std::int64_t accepted = sink->Put(stream->output, produced);
                    if (accepted < produced) ok = false;
                }
            }
        } while (ok && stream->z.avail_out == 0 && result != Z_STREAM_END);
        std::int64_t used = piece - stream->z.avail_in;
        consumed += used;
        if (used < piece) break;  // zlib stopped short of its input (end of stream or no progress)
    }
    if (!ok) return -consumed;
    if (strict && result != Z_STREAM_END) return -consumed;
    return consumed;
}

void KrzZlibContext::EndInflate(KrzZlibContext*& handle, Stream* stream) noexcept
{
    KrzZlibContext* context = handle;
    if (context == nullptr || stream == nullptr || stream != context->mInflate) return;
    // Ended through zlib on every path, whatever state a failed inflation left.
    inflateEnd(&stream->z);
    KrzFree(stream);
    context->mInflate = nullptr;
}

std::int64_t KrzZlibContext::InflateAll(KrzZlibContext*& handle, KrzArrayCodec* sink, const void* data,
                                        std::int64_t length) noexcept
{
    if (data == nullptr || length <= 0) return 0;
    Stream* stream = BeginInflate(handle);
    if (stream == nullptr) return 0;
    std::int64_t result = InflateData(handle, stream, sink, data, length, true);
    if (result > 0) EndInflate(handle, stream);
    return result;
}

void KrzZlibContext::Release(KrzZlibContext*& handle) noexcept
{
    KrzZlibContext* context = handle;
    if (context == nullptr) return;
    // This may turn the running stream into the spare, so the spare can only be ended after this
    // call.
    AbortDeflate(handle, context->mDeflate);
    EndInflate(handle, context->mInflate);
    if (context->mSpareDeflate != nullptr) {
        deflateEnd(&context->mSpareDeflate->z);
        KrzFree(context->mSpareDeflate);
    }
    detail::KrzIODelete(context);
    handle = nullptr;
}

} // namespace krzsdk
