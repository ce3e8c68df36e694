// Hand-built SFF bytes for the plug-in tests: a record builder following the file layout, memory
// input streams (offering their whole content, or giving at most n bytes per read) and a memory
// output stream for compressed bodies.
#pragma once

#include "sff/sff_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace sfftest {

using Bytes = std::vector<std::uint8_t>;

// Each builder call appends to `bytes` and returns the builder, so records chain in file order.
// `bytes` holds the body without its four-byte magic; sff0() and sfz0() put that in front of a
// copy, so a builder can be extended and used again afterwards.
class SffBytes {
public:
    SffBytes& raw(std::initializer_list<int> values)
    {
        // Each int is cut to its low 8 bits, which spares callers a cast per byte.
        for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    SffBytes& append(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    // Shortest big-endian 7-bit groups.
    SffBytes& headerVarint(std::uint32_t value) { return groups(value); }
    // The format's length form: two bytes up to 0x3FFF, shortest above.
    SffBytes& length(std::uint32_t value)
    {
        // The two-byte form is padded for small values: 5 becomes 80 05 and 300 becomes 82 2C.
        // From 0x4000 on the shortest form takes over with three groups, 81 80 00.
        if (value > 0x3FFF) return headerVarint(value);
        return raw({0x80 | static_cast<int>(value >> 7), static_cast<int>(value & 0x7F)});
    }
    // Shortest form below 2^56, the nine-byte form above.
    SffBytes& valueVarint(std::uint64_t value)
    {
        // Eight 7-bit groups hold 56 bits. Above that, eight bytes with the high bit set carry
        // bits 63 to 8, and a ninth carries the low 8 bits whole. 2^56 becomes 80 C0, six times
        // 80, then 00.
        if (value >= (1ull << 56)) {
            for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(0x80 | ((value >> (8 + 7 * i)) & 0x7F)));
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
            return *this;
        }
        return groups(value);
    }

    // A leading zero stands where other records have their tag, so begin(5) gives 00 05 00. The
    // value is written even when it is 0.
    SffBytes& begin(std::uint32_t kind, std::uint64_t value = 0) { return headerVarint(0).headerVarint(kind).valueVarint(value); }
    SffBytes& end() { return raw({0x00, 0x50}); }

    // A record with a length field and the given payload.
    SffBytes& record(std::uint32_t tag, std::uint32_t channel, const void* payload, std::uint32_t size)
    {
        // The length counts payload bytes, not elements, and leaves out the tag, the channel and
        // itself.
        headerVarint(tag).headerVarint(channel).length(size);
        return payloadBytes(payload, size);
    }
    SffBytes& payloadBytes(const void* payload, std::size_t size)
    {
        const auto* first = static_cast<const std::uint8_t*>(payload);
        bytes.insert(bytes.end(), first, first + size);
        return *this;
    }
    // No length field is written, so the reader has to know the number of floats from the record
    // itself. The floats go out in the host's byte order.
    SffBytes& floatRecord(std::uint32_t tag, std::uint32_t channel, const std::vector<float>& values)
    {
        headerVarint(tag).headerVarint(channel);
        return payloadBytes(values.data(), values.size() * sizeof(float));
    }

    // Three points are nine floats, so the length field says 36.
    SffBytes& vertices(const std::vector<float>& xyz) { return record(34, 16, xyz.data(), Size(xyz)); }
    SffBytes& normals(const std::vector<float>& xyz) { return record(34, 17, xyz.data(), Size(xyz)); }
    SffBytes& texcoords(std::uint32_t set, const std::vector<float>& uv)
    {
        // The set number comes after the length but is not counted in it; the length covers the
        // coordinates only.
        headerVarint(33).headerVarint(18).length(Size(uv)).headerVarint(set);
        return payloadBytes(uv.data(), uv.size() * sizeof(float));
    }
    SffBytes& colors(const std::vector<std::uint8_t>& rgba) { return record(43, 23, rgba.data(), static_cast<std::uint32_t>(rgba.size())); }
    SffBytes& packed(std::uint32_t channel, const std::vector<std::uint64_t>& values)
    {
        // The varints differ in size and their byte count has to come first, so they are built in
        // a second builder. {1, 300} gives 01 82 2C, a payload of 3 bytes.
        SffBytes payload;
        for (std::uint64_t value : values) payload.valueVarint(value);
        return record(41, channel, payload.bytes.data(), static_cast<std::uint32_t>(payload.bytes.size()));
    }
    SffBytes& faces(const std::vector<std::uint64_t>& indices) { return packed(19, indices); }
    SffBytes& text(std::uint32_t channel, const std::string& value)
    {
        return record(42, channel, value.data(), static_cast<std::uint32_t>(value.size()));
    }
    SffBytes& color(std::uint32_t channel, float r, float g, float b, float a) { return floatRecord(2, channel, {r, g, b, a}); }
    // The varint marks its own end, so this record has no length field either.
    SffBytes& uintRecord(std::uint32_t channel, std::uint64_t value) { return headerVarint(7).headerVarint(channel).valueVarint(value); }
    SffBytes& matrix(const std::vector<double>& rows)
    {
        // Sixteen doubles make 128 bytes, written in the order given and without a length.
        headerVarint(6).headerVarint(0);
        return payloadBytes(rows.data(), rows.size() * sizeof(double));
    }

    Bytes sff0() const
    {
        // Sized once and filled: growing a four-byte vector by insert trips GCC 12's array-bounds
        // warning at -O3 (a false positive).
        Bytes file(4 + bytes.size());
        const unsigned char magic[4] = {'S', 'F', 'F', '0'};
        std::copy(magic, magic + 4, file.begin());
        std::copy(bytes.begin(), bytes.end(), file.begin() + 4);
        return file;
    }
    // Defined below, after Deflate(), which it calls.
    Bytes sfz0(int level = 6) const;

    Bytes bytes;

private:
    // Splits off the low group first, then writes the groups in reverse so the highest leads. 300
    // is stored as 2C, 02 and written as 82 2C, where the high bit means that more follows. The do
    // loop gives 0 its single byte, and ten groups are enough for 64 bits.
    SffBytes& groups(std::uint64_t value)
    {
        std::uint8_t group[10];
        int count = 0;
        do {
            group[count++] = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(group[i] | (i > 0 ? 0x80 : 0)));
        return *this;
    }
    template <typename T>
    static std::uint32_t Size(const std::vector<T>& values)
    {
        return static_cast<std::uint32_t>(values.size() * sizeof(T));
    }
};

// Reads from memory; offers its whole remaining content through data() when asked to, and gives
// at most `perRead` bytes per read.
class MemoryInput : public sff_input_stream {
public:
    explicit MemoryInput(const Bytes& bytes, bool offerWhole = true, std::size_t perRead = SIZE_MAX)
        : m_bytes(bytes), m_offerWhole(offerWhole), m_perRead(perRead)
    {
    }
    // Gives the smallest of the request, the per-read limit and what is left. At the end that is
    // 0, and the copy is skipped.
    std::uint64_t read(void* destination, std::uint64_t size) override
    {
        const std::size_t count = std::min<std::uint64_t>({size, m_perRead, m_bytes.size() - m_at});
        if (count > 0) std::memcpy(destination, m_bytes.data() + m_at, count);
        m_at += count;
        return count;
    }
    const void* data(std::uint64_t& size) override
    {
        if (!m_offerWhole) return sff_input_stream::data(size);
        // Offering the rest also consumes it: a later read() gives 0. The pointer leads into
        // m_bytes, so it is valid only while this object lives and is unchanged.
        size = m_bytes.size() - m_at;
        const void* rest = m_bytes.data() + m_at;
        m_at = m_bytes.size();
        return rest;
    }

private:
    // A copy of its own, so a source can be built from a temporary such as the result of
    // Deflate().
    Bytes m_bytes;
    bool m_offerWhole;
    std::size_t m_perRead;
    std::size_t m_at = 0;
};

class MemoryOutput : public sff_output_stream {
public:
    bool write(const void* data, std::uint64_t size) override
    {
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), first, first + size);
        return true;
    }
    Bytes bytes;
};

// `body` as one zlib stream through the deflating output stream.
inline Bytes Deflate(const Bytes& body, int level = 6)
{
    MemoryOutput out;
    {
        // The inner block destroys the stream before the collected bytes are returned, so nothing
        // can be added to them afterwards.
        deflating_output_stream deflating(&out, level);
        deflating.write(body.data(), body.size());
        deflating.finish();
    }
    return out.bytes;
}

inline Bytes SffBytes::sfz0(int level) const
{
    // The magic stays uncompressed; the zlib stream starts at byte 4 and holds the body without
    // any inner magic.
    Bytes file = {'S', 'F', 'Z', '0'};
    const Bytes body = Deflate(bytes, level);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace sfftest
