// Untrusted bytes as a sequence of QSVMemStream operations (reads, copies from the start, writes,
// all four seeks, resets), each checked against a plain model of the stream: the same results, the
// same buffer length, size, position and bytes. Offsets are mostly small, sometimes extreme
// (overflowing sums, growth that cannot be had); fails on any difference.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "QSVMemStream.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The stream's rules in the plainest form.
struct Model {
    std::vector<unsigned char> buffer;
    std::int64_t size = 0;
    std::int64_t position = 0;

    bool grow(std::int64_t length)
    {
        if (length < 0 || length > QSVMemStream::kMaxLength) return false;
        buffer.resize(static_cast<std::size_t>(length), 0);
        size = std::min<std::int64_t>(size, length);
        return true;
    }
    bool base(std::int64_t offset, int origin, std::int64_t& out) const
    {
        const std::int64_t from = origin == 1 ? position : origin == 2 ? size : 0;
        return !__builtin_add_overflow(from, offset, &out);
    }
};

// An offset: small most of the time, an extreme now and then.
std::int64_t Offset(krzfuzz::ByteCursor& in)
{
    switch (in.Byte() % 8) {
    case 0: return LLONG_MAX;
    case 1: return LLONG_MIN;
    case 2: return QSVMemStream::kMaxLength + 1;
    default: return static_cast<std::int16_t>(in.Read<std::uint16_t>() % 20000 - 10000);
    }
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({std::string_view("\x05\x03\x10\x00\x01\x02\x00\x00", 8), "\x04\x06\x00\x07\x02\x03",
                                    std::string_view("\x05\x00\xff\x3f\x00\x00\x09\x04\x05\x01", 10)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    krzfuzz::ByteCursor in{data, size};
    QSVMemStream stream;
    Model model;
    std::vector<unsigned char> scratch(20000);
    for (int step = 0; step < 200 && in.Left() > 0; ++step) {
        const int operation = in.Byte() % 10;
        const int origin = in.Byte() % 4;  // 3: an unknown origin
        switch (operation) {
        case 0: {  // read
            const std::int64_t length = Offset(in);
            const std::int64_t got = stream.read(scratch.data(), std::min<std::int64_t>(length, 20000));
            std::int64_t expected = 0;
            if (model.position < model.size && length > 0)
                expected = std::min<std::int64_t>({length, 20000, model.size - model.position});
            Check(got == expected);
            Check(got == 0 || std::memcmp(scratch.data(), model.buffer.data() + model.position, static_cast<std::size_t>(got)) == 0);
            model.position += got;
            break;
        }
        case 1: {  // copy from the start
            const std::int64_t length = std::min<std::int64_t>(Offset(in), 20000);
            Check(stream.readFromStart(scratch.data(), length) == (length >= 0 && model.size >= length));
            break;
        }
        case 2: {  // write
            const std::int64_t length = Offset(in);
            for (std::size_t i = 0; i < scratch.size(); ++i) scratch[i] = static_cast<unsigned char>(step + i);
            const std::int64_t got = stream.write(scratch.data(), std::min<std::int64_t>(length, 20000));
            std::int64_t end = 0;
            const std::int64_t wanted = std::min<std::int64_t>(length, 20000);
            if (wanted > 0 && !__builtin_add_overflow(model.position, wanted, &end) &&
                (end <= static_cast<std::int64_t>(model.buffer.size()) || model.grow(end))) {
                Check(got == wanted);
                std::memcpy(model.buffer.data() + model.position, scratch.data(), static_cast<std::size_t>(wanted));
                model.position = end;
                model.size = std::max(model.size, end);
            } else {
                Check(got == 0);
            }
            break;
        }
        case 3: {  // clamping read seek
            std::int64_t target = 0;
            const std::int64_t offset = Offset(in);
            if (!model.base(offset, origin, target)) target = offset < 0 ? 0 : model.size;
            model.position = std::clamp<std::int64_t>(target, 0, model.size);
            Check(stream.seekRead(offset, origin) == model.position);
            break;
        }
        case 4: {  // strict read seek
            const std::int64_t offset = Offset(in);
            std::int64_t target = 0;
            const bool fits = model.base(offset, origin, target) && target >= 0 && target <= model.size &&
                              origin != 3 && (origin != 2 || offset <= 0);
            if (fits) model.position = target;
            Check(stream.seekReadStrict(offset, origin) == model.position);
            break;
        }
        case 5:
        case 6: {  // write seeks, clamping and strict
            const std::int64_t offset = Offset(in);
            std::int64_t target = 0;
            const bool computed = model.base(offset, origin, target);
            if (computed && operation == 5) target = std::max<std::int64_t>(target, 0);
            // Growth to more than a MiB that the stream could have is not modelled (gigabytes of
            // zeros would be slow): such a seek is left out.
            if (computed && target > (1 << 20) && target > static_cast<std::int64_t>(model.buffer.size()) &&
                target <= QSVMemStream::kMaxLength)
                break;
            if (computed && target >= 0 && (target <= static_cast<std::int64_t>(model.buffer.size()) || model.grow(target)))
                model.position = target;
            const std::int64_t got = operation == 5 ? stream.seekWrite(offset, origin) : stream.seekWriteStrict(offset, origin);
            Check(got == model.position);
            break;
        }
        case 7:
        case 8: {  // resets
            Check(operation == 7 ? stream.resetRead() : stream.resetWrite());
            model.grow(QSVMemStream::kResetLength);
            model.position = 0;
            break;
        }
        default: Check(stream.hasMoreData() == (model.position < model.size)); break;
        }
        Check(stream.BufferLength() == static_cast<std::int64_t>(model.buffer.size()));
        Check(stream.Size() == static_cast<std::uint64_t>(model.size));
        Check(stream.Position() == model.position);
        Check(stream.Size() <= static_cast<std::uint64_t>(stream.BufferLength()));
        Check(model.size == 0 || std::memcmp(stream.Buffer(), model.buffer.data(), static_cast<std::size_t>(model.size)) == 0);
    }
    return 0;
}
