/*
 * Turns a byte stream into receiver calls. read() runs open(), which checks the magic, picks the
 * plain or inflating stream and selects whole-content or chunked mode, then readRecords(), which
 * loops over records until the data ends or a step fails. All bytes pass through a window of
 * m_position and m_remaining that refill() renews; take() hands out payloads from it, joining
 * those that span chunks in m_scratch. m_decode is a separate buffer for converted or realigned
 * payloads, so filling it cannot overwrite the payload being converted. Both buffers are reused by
 * the next record, which ends the life of pointers given to the receiver.
 */
#include "sff/sff_reader.h"

#include "sff/sff_stream.h"

#include "foundation/KrzMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little, "SFF payloads are little-endian and read in place");

namespace {

// Tags and channels with an operation of their own.
enum : std::uint32_t {
    kTagBlock = 0,
    kTagFloat = 1,
    kTagVec4f = 2,
    kTagMatrix4x4f = 3,
    kTagDouble = 4,
    kTagMatrix4x4d = 6,
    kTagUint = 7,
    kTagBytes8 = 8,
    kTagTexCoords = 33,
    kTagFloatTriples = 34,
    kTagPacked = 41,
    kTagText = 42,
    kTagBytes = 43,
    // Tags from here up carry a length varint after the channel. The smaller tags handled here
    // have a size fixed by the tag or a varint that marks its own end.
    kFirstTagWithLength = 32,
    kChannelEnd = 80,
    kChannelTexCoords = 18,
};

const unsigned char kPlainMagic[4] = {'S', 'F', 'F', '0'};
const unsigned char kCompressedMagic[4] = {'S', 'F', 'Z', '0'};

// Copies instead of casting because a payload can start at any address, where a direct load of T
// could be misaligned.
template <typename T>
T loadLittle(const std::uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// One value varint from [*cursor, end): up to eight 7-bit groups, or eight continued bytes and a
// ninth of 8 bits. False when its bytes run past `end`.
bool decodeValueVarint(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint64_t& value)
{
    // Groups come most significant first: the bytes 0x82 0x2C give (2 << 7) | 44 = 300. A clear
    // top bit marks the last byte.
    std::uint64_t result = 0;
    for (int i = 0; i < 8; ++i) {
        if (cursor == end) return false;
        const std::uint8_t byte = *cursor++;
        result = (result << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
    if (cursor == end) return false;
    // After eight groups 56 bits are filled, so the ninth byte supplies all of its 8 bits and has
    // no continuation flag, which makes exactly 64.
    value = (result << 8) | *cursor++;
    return true;
}

} // namespace

// Defined here rather than in the header because the unique_ptr member needs the complete
// inflating_input_stream, which the header only declares.
sff_reader::sff_reader() = default;

sff_reader::~sff_reader()
{
    m_inflating.reset();
    krzsdk::KrzFreeIfSet(m_scratch);
    krzsdk::KrzFreeIfSet(m_decode);
    krzsdk::KrzFreeIfSet(m_chunk);
}

bool sff_reader::read(sff_input_stream* source, sff_read_callback* receiver)
{
    if (source == nullptr || receiver == nullptr) return false;
    try {
        return open(source) && readRecords(*receiver);
    } catch (...) {
        // A receiver that runs out of memory (or throws otherwise) ends the read as a failure.
        return false;
    }
}

bool sff_reader::open(sff_input_stream* source)
{
    // Clears all state of an earlier read except the buffers and their capacities, which are
    // reused.
    m_source = source;
    m_active = nullptr;
    m_inflating.reset();
    m_position = nullptr;
    m_remaining = 0;
    m_wholeContent = false;
    m_openBlocks = 0;

    // A stream may deliver fewer bytes than asked without being at its end: only 0 ends it.
    unsigned char magic[4];
    std::uint64_t got = 0;
    while (got < 4) {
        const std::uint64_t part = source->read(magic + got, 4 - got);
        // A stream that claims more bytes than were asked for is refused too, since 4 - got would
        // otherwise wrap around on the next pass.
        if (part == 0 || part > 4 - got) return false;
        got += part;
    }
    if (std::memcmp(magic, kPlainMagic, 4) == 0) {
        m_active = source;
    } else if (std::memcmp(magic, kCompressedMagic, 4) == 0) {
        // The magic has already been consumed, so the inflater starts at the first byte of the
        // compressed body. The nothrow form turns a failed allocation into the null test below.
        m_inflating.reset(new (std::nothrow) inflating_input_stream());
        if (!m_inflating || !m_inflating->init(source)) {
            m_inflating.reset();
            return false;
        }
        m_active = m_inflating.get();
    } else {
        return false;
    }

    std::uint64_t size = 0;
    // A non-null result is taken as the entire body, starting at the first record. The window then
    // covers it at once and refill() has nothing more to fetch.
    if (const void* whole = m_active->data(size)) {
        m_wholeContent = true;
        m_position = static_cast<const std::uint8_t*>(whole);
        m_remaining = size;
        krzsdk::KrzFreeIfSet(m_chunk);
        // Must be nulled after the free: a later chunked read allocates only when the pointer is
        // null, and the destructor frees it again.
        m_chunk = nullptr;
        return true;
    }
    if (m_chunk == nullptr) m_chunk = static_cast<std::uint8_t*>(krzsdk::KrzMalloc(kChunkSize));
    return m_chunk != nullptr;
}

// Call only with an empty window, because the chunk is overwritten and pointers into it lose their
// bytes. False means no more data; whether that is a proper end is left to endedCleanly().
bool sff_reader::refill()
{
    if (m_wholeContent) return false;
    // The clamp keeps the window inside the chunk even if the stream reports more than it was
    // asked for.
    const std::uint64_t got = std::min<std::uint64_t>(m_active->read(m_chunk, kChunkSize), kChunkSize);
    m_position = m_chunk;
    m_remaining = got;
    return got > 0;
}

bool sff_reader::endedCleanly() const
{
    // A compressed body that is damaged or cut short ends the data early: that is not its end.
    return !(m_inflating && m_inflating->failed());
}

bool sff_reader::growScratch(std::uint64_t needed, std::uint64_t total)
{
    // Worked case: a 200000-byte payload with 1000 bytes left in the window and no scratch yet
    // allocates 65536. The next chunk brings the need to 66536, so the capacity doubles to 131072,
    // and the one after that doubles it again, capped to 200000.
    if (needed <= m_scratchCapacity) return true;
    // Grows with the bytes that have arrived (never straight to a length read from the file),
    // geometrically so that assembling stays linear.
    std::uint64_t capacity = std::max<std::uint64_t>({needed, 2 * m_scratchCapacity, kChunkSize});
    // Callers never need more than the total, so the cap still covers the request and the buffer
    // never shrinks.
    capacity = std::min(capacity, total);
    if (capacity > static_cast<std::uint64_t>(SIZE_MAX)) return false;
    // The bytes assembled so far must survive the growth, hence a realloc. m_scratch changes only
    // on success, so the old buffer stays owned after a failure.
    void* grown = krzsdk::KrzRealloc(m_scratch, static_cast<std::size_t>(capacity));
    if (grown == nullptr) return false;
    m_scratch = static_cast<std::uint8_t*>(grown);
    m_scratchCapacity = capacity;
    return true;
}

// Makes room without keeping the old contents, so a record may use m_decode for one purpose only
// and must fill it after this call.
bool sff_reader::reserveDecode(std::uint64_t bytes)
{
    if (bytes <= m_decodeCapacity) return true;
    if (bytes > static_cast<std::uint64_t>(SIZE_MAX)) return false;
    krzsdk::KrzFreeIfSet(m_decode);
    m_decode = static_cast<std::uint8_t*>(krzsdk::KrzMalloc(static_cast<std::size_t>(bytes)));
    // A failed allocation resets the capacity, or a later read would believe the freed buffer was
    // still there.
    m_decodeCapacity = m_decode != nullptr ? bytes : 0;
    return m_decode != nullptr;
}

// Yields count contiguous bytes and moves past them. The pointer leads into the window when they
// all lie there, otherwise into m_scratch, and holds only until the next take or refill. After a
// failure the bytes already consumed are not given back.
bool sff_reader::take(std::uint64_t count, const std::uint8_t*& bytes)
{
    if (m_remaining >= count) {
        bytes = m_position;
        m_position += count;
        m_remaining -= count;
        return true;
    }
    if (m_wholeContent) return false;
    std::uint64_t assembled = 0;
    for (;;) {
        const std::uint64_t part = std::min(m_remaining, count - assembled);
        if (!growScratch(assembled + part, count)) return false;
        // With an empty window the first pass copies nothing, and m_scratch or m_position may
        // still be null, which memcpy must not be given.
        if (part > 0) std::memcpy(m_scratch + assembled, m_position, static_cast<std::size_t>(part));
        m_position += part;
        m_remaining -= part;
        assembled += part;
        if (assembled == count) break;
        // Reaching this point means the window was used up completely, as refill() requires.
        if (!refill()) return false;
    }
    bytes = m_scratch;
    return true;
}

bool sff_reader::takeByte(std::uint8_t& byte)
{
    // Refilling byte by byte lets a varint straddle two chunks.
    if (m_remaining == 0 && !refill()) return false;
    byte = *m_position++;
    --m_remaining;
    return true;
}

bool sff_reader::headerVarint(std::uint32_t& value)
{
    std::uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t byte;
        if (!takeByte(byte)) return false;
        result = (result << 7) | (byte & 0x7F);  // keeps the low 32 bits
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
    return false;  // the fifth byte was continued
}

// Same encoding as decodeValueVarint, but drawn from the stream instead of a payload already in
// memory. A change to one must be made in the other.
bool sff_reader::valueVarint(std::uint64_t& value)
{
    std::uint64_t result = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint8_t byte;
        if (!takeByte(byte)) return false;
        result = (result << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
    std::uint8_t last;
    if (!takeByte(last)) return false;
    value = (result << 8) | last;
    return true;
}

template <typename T>
const T* sff_reader::aligned(const std::uint8_t* bytes, std::uint64_t count)
{
    // Payloads lie at any offset; a misaligned one is copied so receivers may index it as T.
    const std::uint64_t size = count * sizeof(T);
    // Zero elements return the original pointer rather than null, because callers treat null as a
    // failed allocation.
    if (size == 0 || reinterpret_cast<std::uintptr_t>(bytes) % alignof(T) == 0) return reinterpret_cast<const T*>(bytes);
    if (!reserveDecode(size)) return nullptr;
    if (size > 0) std::memcpy(m_decode, bytes, static_cast<std::size_t>(size));
    return reinterpret_cast<const T*>(m_decode);
}

bool sff_reader::readRecords(sff_read_callback& receiver)
{
    for (;;) {
        // The end of the data is the end of the file only outside every block.
        if (m_remaining == 0 && !refill()) return endedCleanly() && m_openBlocks == 0;

        std::uint32_t tag = 0;
        std::uint32_t channel = 0;
        std::uint32_t length = 0;
        if (!headerVarint(tag) || !headerVarint(channel)) return false;
        // The comparison is signed, so a tag with its top bit set, such as 0x80000000, counts as
        // negative and has no length.
        const bool hasLength = static_cast<std::int32_t>(tag) >= static_cast<std::int32_t>(kFirstTagWithLength);
        if (hasLength && !headerVarint(length)) return false;

        const std::uint8_t* payload = nullptr;
        switch (tag) {
        case kTagBlock: {
            if (channel == kChannelEnd) {
                // A surplus end is still reported but does not take the unsigned count below zero,
                // where it would wrap and make the final check fail.
                if (m_openBlocks > 0) --m_openBlocks;
                receiver.end_object();
                break;
            }
            std::uint64_t value = 0;
            if (!valueVarint(value)) return false;
            // Counted for unknown channels as well, since their end record is the same channel 80
            // and lowers the same count.
            ++m_openBlocks;
            switch (channel) {
            case 64: receiver.begin_group(value); break;
            case 65: receiver.begin_definitions(value); break;
            case 66: receiver.begin_node(value); break;
            case 67: receiver.begin_mesh(value); break;
            case 68: receiver.begin_material(value); break;
            case 69: receiver.begin_instance(value); break;
            // Only the low 8 bits survive: a value of 257 arrives as 1.
            case 70: receiver.begin_texture(static_cast<std::uint8_t>(value)); break;
            case 100: receiver.begin_100(value); break;
            case 120: receiver.begin_120(value); break;
            default: receiver.begin_other(value); break;
            }
            break;
        }
        case kTagFloat: {
            if (!take(4, payload)) return false;
            const float value = loadLittle<float>(payload);
            switch (channel) {
            case 5: receiver.shininess(value); break;
            case 102: receiver.float_102(value); break;
            case 105: receiver.float_105(value); break;
            default: receiver.float_value(channel, value); break;
            }
            break;
        }
        case kTagVec4f: {
            if (!take(16, payload)) return false;
            float values[4];
            // The local array gives the receiver aligned floats wherever the payload lies.
            std::memcpy(values, payload, sizeof values);
            switch (channel) {
            case 1: receiver.diffuse_color(values); break;
            case 2: receiver.ambient_color(values); break;
            case 3: receiver.specular_color(values); break;
            case 4: receiver.emissive_color(values); break;
            default: receiver.vec4f_value(channel, values); break;
            }
            break;
        }
        case kTagMatrix4x4f: {
            if (!take(64, payload)) return false;
            float rows[16];
            std::memcpy(rows, payload, sizeof rows);
            receiver.matrix_4x4f(rows);
            break;
        }
        case kTagDouble: {
            if (!take(8, payload)) return false;
            receiver.double_value(channel, loadLittle<double>(payload));
            break;
        }
        case kTagMatrix4x4d: {
            if (!take(128, payload)) return false;
            double rows[16];
            std::memcpy(rows, payload, sizeof rows);
            receiver.matrix_4x4d(rows);
            break;
        }
        case kTagUint: {
            std::uint64_t value = 0;
            if (!valueVarint(value)) return false;
            switch (channel) {
            case 7: receiver.instance_ref(value); break;
            case 9: receiver.uint_9(value); break;
            case 8: receiver.byte_8(static_cast<std::uint8_t>(value)); break;
            case 26: receiver.texture_addressModeU(static_cast<std::uint32_t>(value)); break;
            case 27: receiver.texture_addressModeV(static_cast<std::uint32_t>(value)); break;
            case 28: receiver.uint_28(static_cast<std::uint32_t>(value)); break;
            default: receiver.uint_value(channel, value); break;
            }
            break;
        }
        case kTagBytes8: {
            if (!take(8, payload)) return false;
            std::uint8_t bytes[8];
            std::memcpy(bytes, payload, sizeof bytes);
            switch (channel) {
            case 101: receiver.bytes8_101(bytes); break;
            case 103: receiver.bytes8_103(bytes); break;
            case 104: receiver.bytes8_104(bytes); break;
            default: receiver.bytes8_value(channel, bytes); break;
            }
            break;
        }
        case kTagTexCoords: {
            std::uint32_t set = 0;
            // The set number sits between the length and the payload and is not part of the
            // length. Other channels have no such field, so reading it there would shift the
            // payload.
            if (channel == kChannelTexCoords && !headerVarint(set)) return false;
            if (!take(length, payload)) return false;
            if (channel != kChannelTexCoords) {
                receiver.raw_record(tag, channel, payload, length);
                break;
            }
            // Eight bytes make a pair. Bytes left over are consumed but not reported: a length of
            // 20 gives 2 pairs and skips 4 bytes.
            const std::uint32_t count = length / 8;
            const float* pairs = aligned<float>(payload, 2ull * count);
            if (pairs == nullptr) return false;
            receiver.texcoords_2f(pairs, count, set);
            break;
        }
        case kTagFloatTriples: {
            if (!take(length, payload)) return false;
            if (channel != 16 && channel != 17) {
                receiver.raw_record(tag, channel, payload, length);
                break;
            }
            const std::uint32_t count = length / 12;
            const float* triples = aligned<float>(payload, 3ull * count);
            if (triples == nullptr) return false;
            if (channel == 16) receiver.vertices_3f(triples, count);
            else receiver.normals_3f(triples, count);
            break;
        }
        case kTagPacked: {
            if (!take(length, payload)) return false;
            // Each value takes at least one payload byte, so length values of 4 bytes are always
            // enough. The product is formed in 64 bits because a length of 0x40000000 would wrap
            // to 0 in 32.
            if (!reserveDecode(4ull * length)) return false;
            auto* values = reinterpret_cast<std::uint32_t*>(m_decode);
            std::uint32_t count = 0;
            const std::uint8_t* cursor = payload;
            const std::uint8_t* const end = payload + length;
            while (cursor != end) {
                // Most indices take one or two bytes.
                if (cursor[0] < 0x80) {
                    values[count++] = *cursor++;
                    continue;
                }
                if (end - cursor >= 2 && cursor[1] < 0x80) {
                    values[count++] = (std::uint32_t(cursor[0] & 0x7F) << 7) | cursor[1];
                    cursor += 2;
                    continue;
                }
                std::uint64_t value = 0;
                if (!decodeValueVarint(cursor, end, value)) return false;
                // Larger values are pinned to the maximum instead of cut, so 0x100000001 cannot
                // turn into the plausible index 1.
                values[count++] = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
            }
            switch (channel) {
            case 19: receiver.faces(values, count); break;
            case 24: receiver.uints_24(values, count); break;
            default: receiver.uint_array(channel, values, count); break;
            }
            break;
        }
        case kTagText: {
            if (!take(length, payload)) return false;
            // Widened before adding the terminator's byte, or a length of 0xFFFFFFFF would wrap to
            // 0.
            if (!reserveDecode(static_cast<std::uint64_t>(length) + 1)) return false;
            if (length > 0) std::memcpy(m_decode, payload, length);
            // The payload is followed directly by the next record, so the text can be terminated
            // only in a copy.
            m_decode[length] = 0;
            const char* text = reinterpret_cast<const char*>(m_decode);
            switch (channel) {
            case 32: receiver.texture_ref(text); break;
            case 33: receiver.string_33(text); break;
            case 34: receiver.effect_ref(text); break;
            case 35: receiver.string_35(text); break;
            default: receiver.string_value(channel, text); break;
            }
            break;
        }
        case kTagBytes: {
            if (!take(length, payload)) return false;
            switch (channel) {
            case 21: receiver.bytes_21(payload, length); break;
            case 22: receiver.bytes_22(payload, length); break;
            case 23: receiver.colors_4ub(payload, length / 4); break;
            default: receiver.byte_array(channel, payload, length); break;
            }
            break;
        }
        default: {
            // Taking the payload of an unknown tag keeps the loop at a record boundary. Without a
            // length nothing after the channel is consumed, and the receiver gets a null pointer
            // and length 0.
            if (hasLength && !take(length, payload)) return false;
            receiver.raw_record(tag, channel, hasLength ? payload : nullptr, hasLength ? length : 0);
            break;
        }
        }
    }
}
