// The SFF record reader and its receiver interface. An SFF file is "SFF0" (plain body) or "SFZ0"
// (body stored as one zlib stream) followed by typed records; sff_reader::read decodes each record
// and reports it to one operation of an sff_read_callback, chosen by tag and channel, in file
// order. The reader gives records no meaning: blocks are reported as they come, balanced or not.
// Safe for untrusted input: every length is checked against the bytes that arrive, and no buffer
// is sized by a length before its bytes are there.
#pragma once

#include <cstdint>
#include <memory>

class sff_input_stream;
class inflating_input_stream;

// Receiver of the records: every operation does nothing by default. Pointers point into the
// reader's buffers (suitably aligned for their type) and stay valid only until the operation
// returns; texts are terminated by a zero byte. Counts are elements (vertices, pairs, colours,
// values), lengths bytes.
class sff_read_callback {
public:
    virtual ~sff_read_callback() = default;

    virtual void raw_record(std::uint32_t /*tag*/, std::uint32_t /*channel*/, const std::uint8_t* /*data*/,
                            std::uint32_t /*length*/) {}
    virtual void float_value(std::uint32_t /*channel*/, float /*value*/) {}
    virtual void vec4f_value(std::uint32_t /*channel*/, const float* /*values*/) {}
    virtual void double_value(std::uint32_t /*channel*/, double /*value*/) {}
    virtual void uint_value(std::uint32_t /*channel*/, std::uint64_t /*value*/) {}
    virtual void bytes8_value(std::uint32_t /*channel*/, const std::uint8_t* /*bytes*/) {}
    virtual void reserved_7() {}  // never called by the reader
    virtual void string_value(std::uint32_t /*channel*/, const char* /*text*/) {}
    virtual void uint_array(std::uint32_t /*channel*/, const std::uint32_t* /*values*/, std::uint32_t /*count*/) {}
    virtual void byte_array(std::uint32_t /*channel*/, const std::uint8_t* /*data*/, std::uint32_t /*length*/) {}
    virtual void begin_group(std::uint64_t /*value*/) {}
    virtual void begin_definitions(std::uint64_t /*value*/) {}
    virtual void begin_node(std::uint64_t /*value*/) {}
    virtual void begin_mesh(std::uint64_t /*value*/) {}
    virtual void begin_material(std::uint64_t /*value*/) {}
    virtual void begin_instance(std::uint64_t /*value*/) {}
    virtual void begin_texture(std::uint8_t /*value*/) {}
    virtual void begin_other(std::uint64_t /*value*/) {}
    virtual void end_object() {}
    virtual void instance_ref(std::uint64_t /*value*/) {}
    virtual void vertices_3f(const float* /*points*/, std::uint32_t /*count*/) {}
    virtual void normals_3f(const float* /*normals*/, std::uint32_t /*count*/) {}
    virtual void texcoords_2f(const float* /*pairs*/, std::uint32_t /*count*/, std::uint32_t /*set*/) {}
    virtual void colors_4ub(const std::uint8_t* /*colors*/, std::uint32_t /*count*/) {}
    virtual void uints_24(const std::uint32_t* /*values*/, std::uint32_t /*count*/) {}
    virtual void faces(const std::uint32_t* /*indices*/, std::uint32_t /*count*/) {}
    virtual void effect_ref(const char* /*text*/) {}
    virtual void uint_9(std::uint64_t /*value*/) {}
    virtual void texture_ref(const char* /*text*/) {}
    virtual void bytes_21(const std::uint8_t* /*data*/, std::uint32_t /*length*/) {}
    virtual void bytes_22(const std::uint8_t* /*data*/, std::uint32_t /*length*/) {}
    virtual void texture_addressModeU(std::uint32_t /*value*/) {}
    virtual void texture_addressModeV(std::uint32_t /*value*/) {}
    virtual void byte_8(std::uint8_t /*value*/) {}
    virtual void uint_28(std::uint32_t /*value*/) {}
    virtual void string_33(const char* /*text*/) {}
    virtual void string_35(const char* /*text*/) {}
    virtual void diffuse_color(const float* /*rgba*/) {}
    virtual void ambient_color(const float* /*rgba*/) {}
    virtual void specular_color(const float* /*rgba*/) {}
    virtual void emissive_color(const float* /*rgba*/) {}
    virtual void shininess(float /*value*/) {}
    virtual void matrix_4x4f(const float* /*rows*/) {}
    virtual void matrix_4x4d(const double* /*rows*/) {}
    virtual void begin_100(std::uint64_t /*value*/) {}
    virtual void bytes8_101(const std::uint8_t* /*bytes*/) {}
    virtual void float_102(float /*value*/) {}
    virtual void bytes8_103(const std::uint8_t* /*bytes*/) {}
    virtual void bytes8_104(const std::uint8_t* /*bytes*/) {}
    virtual void float_105(float /*value*/) {}
    virtual void begin_120(std::uint64_t /*value*/) {}
};

class sff_reader {
public:
    static constexpr std::uint32_t kChunkSize = 65536;

    sff_reader();
    ~sff_reader();
    sff_reader(const sff_reader&) = delete;
    sff_reader& operator=(const sff_reader&) = delete;

    // Reads one SFF file from `source` (positioned at its first byte) and reports every record to
    // `receiver`. True when the data ended at a record boundary (blocks may still be open); false
    // for a null argument, a short or unknown magic, a damaged or cut compressed body, a record cut
    // short, a header varint whose fifth byte is continued, a packed value past its payload, a
    // buffer that cannot be allocated, or an exception thrown by the receiver. Records reported
    // before a failure stay reported. Buffers are kept for the next read.
    bool read(sff_input_stream* source, sff_read_callback* receiver);
    bool read(sff_input_stream& source, sff_read_callback& receiver) { return read(&source, &receiver); }

private:
    bool open(sff_input_stream* source);
    bool readRecords(sff_read_callback& receiver);
    bool refill();
    bool endedCleanly() const;
    bool take(std::uint64_t count, const std::uint8_t*& bytes);
    bool takeByte(std::uint8_t& byte);
    bool headerVarint(std::uint32_t& value);
    bool valueVarint(std::uint64_t& value);
    bool growScratch(std::uint64_t needed, std::uint64_t total);
    bool reserveDecode(std::uint64_t bytes);
    template <typename T>
    const T* aligned(const std::uint8_t* bytes, std::uint64_t count);

    std::uint8_t* m_scratch = nullptr;
    std::uint64_t m_scratchCapacity = 0;
    std::uint8_t* m_decode = nullptr;
    std::uint64_t m_decodeCapacity = 0;
    std::uint8_t* m_chunk = nullptr;  // null in whole-content mode
    const std::uint8_t* m_position = nullptr;
    std::uint64_t m_remaining = 0;
    sff_input_stream* m_source = nullptr;
    sff_input_stream* m_active = nullptr;
    std::unique_ptr<inflating_input_stream> m_inflating;
    bool m_wholeContent = false;
    // Blocks begun and not yet ended: data that ends with one open was cut short.
    std::uint64_t m_openBlocks = 0;
};
