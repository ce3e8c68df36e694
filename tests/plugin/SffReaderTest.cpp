/*
 * Checks sff_reader from the bytes of a file to the calls its receiver gets. Read runs one file
 * through a new reader into a Recorder, which turns each call into a line of text; ExpectEveryWay
 * does so for five forms of the same body and demands one result. A record starts with a tag and a
 * channel, both varints, followed by a value, a fixed payload or a length and its bytes. Further
 * tests cover cut and damaged files, payloads across chunk ends, memory use, failing allocations
 * and reuse of a reader.
 */
#include "SffTestBytes.h"

#include "KrzTestAllocHooks.h"

#include "foundation/KrzMemory.h"
#include "sff/sff_reader.h"
#include "sff/sff_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sfftest::Bytes;
using sfftest::MemoryInput;
using sfftest::SffBytes;

// Records each call as "<slot> <operation> <arguments>", slot numbers as in the interface.
class Recorder : public sff_read_callback {
public:
    // Kept in call order, so comparing two lists checks the sequence as well as the arguments.
    std::vector<std::string> calls;

    void raw_record(std::uint32_t tag, std::uint32_t channel, const std::uint8_t* data, std::uint32_t length) override
    {
        add(1, "raw_record", tag, channel, bytes(data, length));
    }
    void float_value(std::uint32_t channel, float value) override { add(2, "float_value", channel, value); }
    void vec4f_value(std::uint32_t channel, const float* v) override { add(3, "vec4f_value", channel, floats(v, 4)); }
    void double_value(std::uint32_t channel, double value) override { add(4, "double_value", channel, value); }
    void uint_value(std::uint32_t channel, std::uint64_t value) override { add(5, "uint_value", channel, value); }
    void bytes8_value(std::uint32_t channel, const std::uint8_t* b) override { add(6, "bytes8_value", channel, bytes(b, 8)); }
    // No expected list contains this call, so a reader that made it would show up as a difference.
    void reserved_7() override { add(7, "reserved_7"); }
    void string_value(std::uint32_t channel, const char* text) override { add(8, "string_value", channel, text); }
    void uint_array(std::uint32_t channel, const std::uint32_t* v, std::uint32_t count) override
    {
        add(9, "uint_array", channel, uints(v, count));
    }
    void byte_array(std::uint32_t channel, const std::uint8_t* data, std::uint32_t length) override
    {
        add(10, "byte_array", channel, bytes(data, length));
    }
    void begin_group(std::uint64_t value) override { add(11, "begin_group", value); }
    void begin_definitions(std::uint64_t value) override { add(12, "begin_definitions", value); }
    void begin_node(std::uint64_t value) override { add(13, "begin_node", value); }
    void begin_mesh(std::uint64_t value) override { add(14, "begin_mesh", value); }
    void begin_material(std::uint64_t value) override { add(15, "begin_material", value); }
    void begin_instance(std::uint64_t value) override { add(16, "begin_instance", value); }
    // The cast matters: a stream prints a uint8_t as a character, not as a number.
    void begin_texture(std::uint8_t value) override { add(17, "begin_texture", unsigned(value)); }
    void begin_other(std::uint64_t value) override { add(18, "begin_other", value); }
    void end_object() override { add(19, "end_object"); }
    void instance_ref(std::uint64_t value) override { add(20, "instance_ref", value); }
    // The count is in vertices, so three floats are read for each one.
    void vertices_3f(const float* p, std::uint32_t count) override { add(21, "vertices_3f", count, floats(p, 3 * count)); }
    void normals_3f(const float* p, std::uint32_t count) override { add(22, "normals_3f", count, floats(p, 3 * count)); }
    void texcoords_2f(const float* p, std::uint32_t count, std::uint32_t set) override
    {
        add(23, "texcoords_2f", count, set, floats(p, 2 * count));
    }
    // The count is in colours of four bytes, so 4 * count bytes are printed.
    void colors_4ub(const std::uint8_t* c, std::uint32_t count) override { add(24, "colors_4ub", count, bytes(c, 4 * count)); }
    void uints_24(const std::uint32_t* v, std::uint32_t count) override { add(25, "uints_24", uints(v, count)); }
    void faces(const std::uint32_t* v, std::uint32_t count) override { add(26, "faces", uints(v, count)); }
    void effect_ref(const char* text) override { add(27, "effect_ref", text); }
    void uint_9(std::uint64_t value) override { add(28, "uint_9", value); }
    void texture_ref(const char* text) override { add(29, "texture_ref", text); }
    void bytes_21(const std::uint8_t* d, std::uint32_t length) override { add(30, "bytes_21", bytes(d, length)); }
    void bytes_22(const std::uint8_t* d, std::uint32_t length) override { add(31, "bytes_22", bytes(d, length)); }
    void texture_addressModeU(std::uint32_t value) override { add(32, "texture_addressModeU", value); }
    void texture_addressModeV(std::uint32_t value) override { add(33, "texture_addressModeV", value); }
    void byte_8(std::uint8_t value) override { add(34, "byte_8", unsigned(value)); }
    void uint_28(std::uint32_t value) override { add(35, "uint_28", value); }
    void string_33(const char* text) override { add(36, "string_33", text); }
    void string_35(const char* text) override { add(37, "string_35", text); }
    void diffuse_color(const float* v) override { add(38, "diffuse_color", floats(v, 4)); }
    void ambient_color(const float* v) override { add(39, "ambient_color", floats(v, 4)); }
    void specular_color(const float* v) override { add(40, "specular_color", floats(v, 4)); }
    void emissive_color(const float* v) override { add(41, "emissive_color", floats(v, 4)); }
    void shininess(float value) override { add(42, "shininess", value); }
    void matrix_4x4f(const float* v) override { add(43, "matrix_4x4f", floats(v, 16)); }
    // Needs its own stream because floats takes single precision. The default six digits are
    // enough for the small whole numbers used in the tests.
    void matrix_4x4d(const double* v) override
    {
        std::ostringstream s;
        for (int i = 0; i < 16; ++i) s << (i ? "," : "") << v[i];
        add(44, "matrix_4x4d", s.str());
    }
    void begin_100(std::uint64_t value) override { add(45, "begin_100", value); }
    void bytes8_101(const std::uint8_t* b) override { add(46, "bytes8_101", bytes(b, 8)); }
    void float_102(float value) override { add(47, "float_102", value); }
    void bytes8_103(const std::uint8_t* b) override { add(48, "bytes8_103", bytes(b, 8)); }
    void bytes8_104(const std::uint8_t* b) override { add(49, "bytes8_104", bytes(b, 8)); }
    void float_105(float value) override { add(50, "float_105", value); }
    void begin_120(std::uint64_t value) override { add(51, "begin_120", value); }

private:
    // Puts a space before each argument, so an empty text or an empty float list leaves a trailing
    // space. The expected lines "8 string_value 36 " and "22 normals_3f 0 " depend on it.
    template <typename... Args>
    void add(int slot, const char* name, const Args&... args)
    {
        std::ostringstream s;
        // Nine significant digits tell any two different floats apart; the default six would let
        // close values pass as equal.
        s.precision(9);
        s << slot << ' ' << name;
        ((s << ' ' << args), ...);
        calls.push_back(s.str());
    }
    // The length in front keeps an empty array visible and shows a wrong count directly.
    static std::string bytes(const std::uint8_t* data, std::uint32_t length)
    {
        std::ostringstream s;
        s << '[' << length << ']';
        for (std::uint32_t i = 0; i < length; ++i) s << (i ? "," : "") << unsigned(data[i]);
        return s.str();
    }
    static std::string floats(const float* data, std::uint32_t count)
    {
        // Payloads start at whatever byte the records before them end on, yet the receiver gets a
        // float pointer. The reader therefore has to hand on aligned data even when it reads in
        // place. With a count of 0 nothing is read through the pointer, and its alignment does not
        // matter.
        if (count > 0) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignof(float), 0u);
        }
        std::ostringstream s;
        s.precision(9);
        for (std::uint32_t i = 0; i < count; ++i) s << (i ? "," : "") << data[i];
        return s.str();
    }
    static std::string uints(const std::uint32_t* data, std::uint32_t count)
    {
        std::ostringstream s;
        s << '[' << count << ']';
        for (std::uint32_t i = 0; i < count; ++i) s << (i ? "," : "") << data[i];
        return s.str();
    }
};

using Calls = std::vector<std::string>;

// The calls are kept for a failed read too, since tests check what was delivered before the fault.
struct ReadResult {
    bool ok;
    Calls calls;
};

// offerWhole says whether the source offers its data as one block to be read in place; perRead
// limits the bytes handed out by a single read, with SIZE_MAX for no limit.
ReadResult Read(const Bytes& file, bool offerWhole = true, std::size_t perRead = SIZE_MAX)
{
    MemoryInput source(file, offerWhole, perRead);
    Recorder recorder;
    sff_reader reader;
    const bool ok = reader.read(&source, &recorder);
    return {ok, recorder.calls};
}

// The same file read in place, in 65,536-byte chunks, a byte per read, and compressed (whole
// and a byte per read) must give the same result and calls.
void ExpectEveryWay(const SffBytes& body, bool ok, const Calls& calls)
{
    const Bytes plain = body.sff0();
    const Bytes compressed = body.sfz0();
    // All five reads run while this table is built; the loop below just compares their results.
    const struct {
        const char* what;
        ReadResult result;
    } ways[] = {{"SFF0 in place", Read(plain)},
                {"SFF0 in chunks", Read(plain, false)},
                {"SFF0 a byte a read", Read(plain, false, 1)},
                {"SFZ0 from a whole source", Read(compressed)},
                {"SFZ0 a byte a read", Read(compressed, false, 1)}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        EXPECT_EQ(way.result.ok, ok);
        EXPECT_EQ(way.result.calls, calls);
    }
}

TEST(SffReader, MagicAndEmptyBodies)
{
    // The magic alone is a complete file with an empty body.
    EXPECT_TRUE(Read({'S', 'F', 'F', '0'}).ok);
    EXPECT_TRUE(Read({'S', 'F', 'F', '0'}).calls.empty());
    EXPECT_TRUE(Read(SffBytes().sfz0()).ok);
    // The third file has an end record behind its wrong magic, so a reader that went on regardless
    // would give itself away by a call. The last one shows that the compressed form needs a stream
    // even for an empty body, unlike the plain one.
    const Bytes refused[] = {{}, {'S', 'F', 'F'}, {'S', 'F', 'F', '1', 0x00, 0x50}, {'s', 'f', 'f', '0'},
                             {'S', 'F', 'Z', '0'} /* no zlib stream */};
    for (const Bytes& file : refused) {
        for (const bool whole : {true, false}) {
            const ReadResult result = Read(file, whole);
            EXPECT_FALSE(result.ok) << file.size();
            EXPECT_TRUE(result.calls.empty());
        }
    }
    sff_reader reader;
    Recorder recorder;
    MemoryInput source({'S', 'F', 'F', '0'});
    // A null source or receiver is answered with false.
    EXPECT_FALSE(reader.read(nullptr, &recorder));
    EXPECT_FALSE(reader.read(&source, nullptr));
}

TEST(SffReader, RecordsOfTheLayoutReachTheirOperations)
{
    SffBytes body;
    // Written by hand, these two records check the layout without relying on the builder: tag 0,
    // channel 0x43 = 67, value 7, then tag 0 with channel 0x50 for the end.
    body.raw({0x00, 0x43, 0x07})  // begin-mesh 7
        .raw({0x00, 0x50});      // end
    // begin_texture takes a single byte, so 0x1FF arrives as 0xFF = 255. Channel 99 has no
    // operation of its own and goes to begin_other.
    body.begin(64, 1).begin(65, 2).begin(66, 3).begin(68, 4).begin(69, 5).begin(70, 0x1FF).begin(99, 6)
        .begin(100, 7).begin(120, 8);
    // Channel 9 has no operation of its own among the single floats, so it falls back to
    // float_value. The records below end each family with such a case.
    body.floatRecord(1, 5, {0.5f}).floatRecord(1, 102, {1.5f}).floatRecord(1, 105, {2.5f}).floatRecord(1, 9, {3.5f});
    body.color(1, 1, 0.5f, 0, 1).color(2, 0.25f, 0, 0, 1).color(3, 0, 1, 0, 1).color(4, 0, 0, 1, 1).color(7, 1, 2, 3, 4);
    std::vector<float> matrixf(16);
    // Consecutive numbers reveal any element that is swapped or left out.
    std::iota(matrixf.begin(), matrixf.end(), 1.0f);
    body.floatRecord(3, 0, matrixf);
    const double d = 0.125;
    body.headerVarint(4).headerVarint(11).payloadBytes(&d, 8);
    std::vector<double> rows(16);
    std::iota(rows.begin(), rows.end(), -3.0);
    body.matrix(rows);
    // Values are cut to the width of their operation: 0x1234 becomes the byte 0x34 = 52, and
    // 0x100000002 keeps its low 32 bits, 2. The 64-bit uint_value passes 2^60 on whole.
    body.uintRecord(7, 5).uintRecord(9, 6).uintRecord(8, 0x1234).uintRecord(26, 0x100000002ull).uintRecord(27, 3)
        .uintRecord(28, 4).uintRecord(12, 1ull << 60);
    const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // These payloads have a fixed size of 8 bytes, so no length is written before them.
    for (std::uint32_t channel : {101u, 103u, 104u, 3u}) body.headerVarint(8).headerVarint(channel).payloadBytes(eight, 8);
    body.vertices({1, 2, 3, 4, 5, 6}).normals({0, 0, 1}).texcoords(3, {0.5f, 0.25f});
    const std::uint8_t rgba[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};  // 9 bytes: two colours
    // Each call takes the first bytes of the same array. For the colours, 9 / 4 gives 2, and the
    // ninth byte is skipped.
    body.record(43, 23, rgba, 9).record(43, 21, rgba, 2).record(43, 22, rgba, 1).record(43, 5, rgba, 3);
    body.faces({0, 1, 2}).packed(24, {7}).packed(3, {1, 2});
    body.text(32, "tex/a.png").text(33, "s33").text(34, "effect").text(35, "s35").text(36, "");
    // Tags 33 and 34 with a channel they have no operation for go to raw_record with their bytes.
    body.record(33, 4, rgba, 2).record(34, 18, rgba, 3);
    body.raw({0x05, 0x09});                  // tag 5: no payload
    body.raw({0x1F, 0x01});                  // tag 31
    body.record(44, 2, rgba, 3);             // any other tag of 32 or more
    // The first byte adds 8 * 2^28 = 2^31. Seen as a signed number the tag is below 32, so no
    // length is expected after the channel.
    body.raw({0x88, 0x80, 0x80, 0x80, 0x00, 0x01});  // tag 2^31: negative, no length
    // Leaving one of them open would fail the read, although every record is well formed.
    for (int i = 0; i < 9; ++i) body.raw({0x00, 0x50});  // the nine blocks begun above end
    ExpectEveryWay(body, true,
                   {"14 begin_mesh 7", "19 end_object", "11 begin_group 1", "12 begin_definitions 2", "13 begin_node 3",
                    "15 begin_material 4", "16 begin_instance 5", "17 begin_texture 255", "18 begin_other 6",
                    "45 begin_100 7", "51 begin_120 8", "42 shininess 0.5", "47 float_102 1.5", "50 float_105 2.5",
                    "2 float_value 9 3.5", "38 diffuse_color 1,0.5,0,1", "39 ambient_color 0.25,0,0,1",
                    "40 specular_color 0,1,0,1", "41 emissive_color 0,0,1,1", "3 vec4f_value 7 1,2,3,4",
                    "43 matrix_4x4f 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "4 double_value 11 0.125",
                    "44 matrix_4x4d -3,-2,-1,0,1,2,3,4,5,6,7,8,9,10,11,12", "20 instance_ref 5", "28 uint_9 6",
                    "34 byte_8 52", "32 texture_addressModeU 2", "33 texture_addressModeV 3", "35 uint_28 4",
                    "5 uint_value 12 1152921504606846976", "46 bytes8_101 [8]1,2,3,4,5,6,7,8",
                    "48 bytes8_103 [8]1,2,3,4,5,6,7,8", "49 bytes8_104 [8]1,2,3,4,5,6,7,8",
                    "6 bytes8_value 3 [8]1,2,3,4,5,6,7,8", "21 vertices_3f 2 1,2,3,4,5,6", "22 normals_3f 1 0,0,1",
                    "23 texcoords_2f 1 3 0.5,0.25", "24 colors_4ub 2 [8]10,20,30,40,50,60,70,80",
                    "30 bytes_21 [2]10,20", "31 bytes_22 [1]10", "10 byte_array 5 [3]10,20,30", "26 faces [3]0,1,2",
                    "25 uints_24 [1]7", "9 uint_array 3 [2]1,2", "29 texture_ref tex/a.png", "36 string_33 s33",
                    "27 effect_ref effect", "37 string_35 s35", "8 string_value 36 ", "1 raw_record 33 4 [2]10,20",
                    "1 raw_record 34 18 [3]10,20,30", "1 raw_record 5 9 [0]", "1 raw_record 31 1 [0]",
                    "1 raw_record 44 2 [3]10,20,30", "1 raw_record 2147483648 1 [0]", "19 end_object",
                    "19 end_object", "19 end_object", "19 end_object", "19 end_object", "19 end_object",
                    "19 end_object", "19 end_object", "19 end_object"});
}

TEST(SffReader, VarintForms)
{
    // Non-minimal header varint 0x80 0x05 (channel 5 of a float: shininess); five-byte header
    // varint 0x81 0x80 0x80 0x80 0x00 as a channel; nine 0xFF as a value; packed values.
    const float f = 2.0f;
    SffBytes body;
    // Varints hold seven bits a byte, highest group first, and a set top bit means that more
    // follows. 0x80 adds nothing, so the channel is still 5.
    body.raw({0x01, 0x80, 0x05}).payloadBytes(&f, 4);
    // The first byte adds 1 * 2^28 = 268435456, and the other four add 0.
    body.raw({0x07, 0x81, 0x80, 0x80, 0x80, 0x00, 0x01});
    // The ninth byte of a value counts with all eight bits: 8 * 7 + 8 = 64, which is exactly a
    // full uint64_t.
    body.raw({0x07, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    body.raw({0x07, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});  // nine bytes, value 0
    // The length 0x80 0x04 is 4 bytes, which hold 5, then 0x81 0x00 = 1 * 128 + 0 = 128, then 127.
    body.raw({0x29, 0x13, 0x80, 0x04, 0x05, 0x81, 0x00, 0x7F});                      // packed 5, 128, 127
    // 0x90 carries 0x10, and 0x10 * 2^28 is 2^32, one more than the array's 32-bit elements can
    // hold. It becomes 4294967295; cutting it to 32 bits would give 0.
    body.raw({0x29, 0x01, 0x80, 0x05, 0x90, 0x80, 0x80, 0x80, 0x00});                // 2^32 saturates
    body.raw({0x29, 0x01, 0x80, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    body.raw({0x29, 0x02, 0x00});           // no packed values
    // The end has no open block to close. It is still passed on and does not fail the read.
    body.raw({0x80, 0x80, 0x00, 0x50});     // non-minimal tag 0 and end
    ExpectEveryWay(body, true,
                   {"42 shininess 2", "5 uint_value 268435456 1", "5 uint_value 1 18446744073709551615",
                    "5 uint_value 1 0", "26 faces [3]5,128,127", "9 uint_array 1 [1]4294967295",
                    "9 uint_array 1 [1]4294967295", "9 uint_array 2 [0]", "19 end_object"});

    // Fixture check: the builder's varints read back as written.
    SffBytes built;
    // Values on both sides of a change in size: 127 and 128 for one and two bytes, 0x3FFF as the
    // largest in two, 2^56 - 1 as the largest in eight, and 2^56 as the first to need the ninth.
    for (std::uint64_t value : {0ull, 127ull, 128ull, 0x3FFFull, (1ull << 56) - 1, 1ull << 56, ~0ull}) built.uintRecord(1, value);
    ExpectEveryWay(built, true,
                   {"5 uint_value 1 0", "5 uint_value 1 127", "5 uint_value 1 128", "5 uint_value 1 16383",
                    "5 uint_value 1 72057594037927935", "5 uint_value 1 72057594037927936",
                    "5 uint_value 1 18446744073709551615"});
}

TEST(SffReader, PayloadCountsRoundDown)
{
    std::vector<float> floats(7);  // 28 bytes
    std::iota(floats.begin(), floats.end(), 1.0f);
    SffBytes body;
    // 25 / 12 gives 2 vertices in 24 bytes. The odd byte has to be consumed all the same, or the
    // next record would start one byte early.
    body.record(34, 16, floats.data(), 25);         // 2 vertices, the last byte skipped
    // The set number stands between the length and the floats and is not counted in the length of
    // 12. 12 / 8 gives 1 pair, and 4 bytes are skipped.
    body.headerVarint(33).headerVarint(18).length(12).headerVarint(7).payloadBytes(floats.data(), 12);  // 1 pair
    // 11 bytes are less than one normal. The call is still made, with a count of 0.
    body.record(34, 17, floats.data(), 11);         // no normal
    ExpectEveryWay(body, true, {"21 vertices_3f 2 1,2,3,4,5,6", "23 texcoords_2f 1 7 1,2", "22 normals_3f 0 "});
}

// A record is handed on once it is complete, so a fault inside it yields no call for it. In the
// packed case the length 2 covers 0x05 and 0x81; the 0x00 that would finish the second value lies
// outside the payload and must not be used. A header varint ends at five bytes, so a fifth one
// with its top bit set is refused even though more data follows.
TEST(SffReader, CutAndMalformedRecordsFail)
{
    // The calls before the fault stay made.
    const struct {
        const char* what;
        Bytes body;
        Calls calls;
    } cases[] = {
        {"cut in the tag", {0x00, 0x43, 0x07, 0x81}, {"14 begin_mesh 7"}},
        {"cut in a value varint", {0x00, 0x43, 0x87}, {}},
        {"cut in a float payload", {0x01, 0x05, 0x00, 0x00}, {}},
        {"cut before a length", {0x22, 0x10}, {}},
        {"cut in a payload", {0x22, 0x10, 0x80, 0x0C, 1, 2, 3}, {}},
        {"cut before the tex-coord set", {0x21, 0x12, 0x80, 0x08}, {}},
        {"fifth header byte continued", {0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x50}, {}},
        {"packed value past its payload", {0x29, 0x13, 0x80, 0x02, 0x05, 0x81, 0x00}, {}},
        {"length 0xFFFFFFFF", {0x22, 0x10, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SffBytes body;
        // The cases hold records alone; the magic is added when ExpectEveryWay asks for the two
        // file forms.
        body.append(c.body);
        ExpectEveryWay(body, false, c.calls);
    }
    // Data that ends between records with blocks still open was cut short: it fails, the calls
    // made stay made. Closed, the same blocks read; an end without an open block passes through.
    SffBytes open;
    open.begin(64).begin(67, 1);
    ExpectEveryWay(open, false, {"11 begin_group 0", "14 begin_mesh 1"});
    // The same body grows step by step. This end closes the mesh and leaves the group open, so the
    // read still fails.
    open.raw({0x00, 0x50});
    ExpectEveryWay(open, false, {"11 begin_group 0", "14 begin_mesh 1", "19 end_object"});
    // The first end closes the group; the second has nothing left to close.
    open.raw({0x00, 0x50, 0x00, 0x50});
    ExpectEveryWay(open, true, {"11 begin_group 0", "14 begin_mesh 1", "19 end_object", "19 end_object", "19 end_object"});
}

// A group of two meshes cut anywhere before its last byte fails: no cut hands on fewer meshes.
TEST(SffReader, AFileCutInsideItsGroupsFails)
{
    // Every value in this body is well formed, so a cut between two records can be noticed only by
    // the blocks that are still open.
    SffBytes body;
    body.begin(64, 1);
    for (std::uint64_t mesh : {1u, 2u}) {
        body.begin(67, mesh).vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}).faces({0, 1, 2});
        body.raw({0x00, 0x50});
    }
    body.raw({0x00, 0x50});
    const Bytes plain = body.sff0();
    EXPECT_TRUE(Read(plain).ok);
    // Starts at 5 because the first 4 bytes are the magic, which reads successfully by itself as
    // an empty file.
    for (std::size_t cut = 5; cut < plain.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(Read(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(cut))).ok);
        EXPECT_FALSE(Read(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(cut)), false).ok);
    }
}

TEST(SffReader, PayloadAcrossAChunkEndIsAssembled)
{
    // A filler record puts a 16-byte colour payload 3 bytes before the first chunk's end.
    const std::uint32_t fillerLength = 65536 - 3 - 2 - 5;
    const Bytes filler(fillerLength, 0xAB);
    SffBytes body;
    body.raw({0x2C, 0x00}).headerVarint(fillerLength).payloadBytes(filler.data(), filler.size());
    // The filler's header takes 5 bytes: tag, channel and a three-byte length. The colour's tag
    // and channel follow, so its payload starts at byte 65531 + 2 = 65533 of the body, and 3 of
    // its 16 bytes fit before 65536.
    ASSERT_EQ(body.bytes.size(), 65531u);
    body.color(1, 0.25f, 0.5f, 0.75f, 1.0f);
    // And a vertex array spanning three chunks.
    std::vector<float> xyz(3 * 12000);
    // 36000 floats make 144000 bytes, more than two chunks of 65536. The rising values show a
    // piece that is lost, repeated or out of order.
    std::iota(xyz.begin(), xyz.end(), 0.0f);
    body.vertices(xyz);

    const Bytes plain = body.sff0();
    for (const bool whole : {true, false}) {
        MemoryInput source(plain, whole);
        // Overrides just the two operations of interest; the filler's raw record goes to the base
        // class.
        struct Check : sff_read_callback {
            int colours = 0;
            std::vector<float> points;
            void diffuse_color(const float* v) override
            {
                ++colours;
                EXPECT_EQ(v[0], 0.25f);
                EXPECT_EQ(v[3], 1.0f);
            }
            // Copies the points during the call so that they can be compared after the read.
            void vertices_3f(const float* p, std::uint32_t count) override { points.assign(p, p + 3 * count); }
        } check;
        sff_reader reader;
        ASSERT_TRUE(reader.read(&source, &check));
        EXPECT_EQ(check.colours, 1);
        EXPECT_EQ(check.points, xyz);
    }
}

// Records the largest block asked of the allocation hooks.
std::atomic<std::size_t> largestRequest{0};
// Notes the size and passes the request on to the runtime's own allocator, so the reader works as
// usual while it is measured.
void* RecordingMalloc(std::size_t size)
{
    // The explicit template argument is needed: an atomic and a plain size_t would not deduce to
    // one type.
    largestRequest = std::max<std::size_t>(largestRequest, size);
    return krzsdk::KrzRuntimeMalloc(size);
}
// Sees the full new size of a block, so a buffer that grows in steps is recorded at its largest.
void* RecordingRealloc(void* block, std::size_t size)
{
    largestRequest = std::max<std::size_t>(largestRequest, size);
    return krzsdk::KrzRuntimeRealloc(block, size);
}

// A length is just a claim until its bytes have arrived. A reader that trusted 0xFFFFFFFF would
// ask for about 4 GiB on behalf of a file of 20 bytes.
TEST(SffReader, NoBufferIsSizedByALengthBeforeItsBytesArrive)
{
    // Lengths 0xFFFFFFFF of a raw, a packed and a text record in 20-byte files.
    const Bytes bodies[] = {{0x2C, 0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                            {0x29, 0x13, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                            {0x2A, 0x20, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // The hooks are global, so the previous ones are kept and put back at the end; left in place,
    // the recording ones would serve later tests too.
    const auto previousMalloc = krzsdk::KrzGetMallocHook();
    const auto previousRealloc = krzsdk::KrzGetReallocHook();
    krzsdk::KrzSetMallocHook(RecordingMalloc);
    krzsdk::KrzSetReallocHook(RecordingRealloc);
    for (const Bytes& body : bodies) {
        SffBytes file;
        file.append(body);
        ASSERT_EQ(file.sff0().size(), 20u);
        for (const Bytes& bytes : {file.sff0(), file.sfz0()}) {
            for (const bool whole : {true, false}) {
                // Reset for each read, so that the limit applies to every combination by itself.
                largestRequest = 0;
                EXPECT_FALSE(Read(bytes, whole).ok);
                // 1 MiB leaves room for the working buffers and is still thousands of times
                // smaller than the claimed length.
                EXPECT_LE(largestRequest.load(), 1u << 20);
            }
        }
    }
    krzsdk::KrzSetMallocHook(previousMalloc);
    krzsdk::KrzSetReallocHook(previousRealloc);
}

TEST(SffReader, EachFailingAllocationFailsTheReadAndLeaksNothing)
{
    // 90000 floats are 360000 bytes, more than five chunks of 65536, so the payload has to be
    // gathered in memory before it can be handed on.
    std::vector<float> xyz(3 * 30000, 1.5f);
    SffBytes body;
    body.begin(67, 1).vertices(xyz).faces({0, 1, 2, 2, 1, 0}).text(34, "name").end();
    const Bytes compressed = body.sfz0();
    const Bytes plain = body.sff0();
    const Calls expected = Read(plain).calls;
    for (const Bytes* file : {&plain, &compressed}) {
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
            // A source that is not offered whole and gives 1000 bytes at a time keeps the reader
            // on its buffered path.
            const ReadResult read = Read(*file, false, 1000);
            // A run may succeed, but then its calls have to be complete. Reporting success with
            // calls missing is the error looked for here; a failed read may stop after any call.
            if (read.ok) {
                EXPECT_EQ(read.calls, expected);
            }
        });
        EXPECT_TRUE(result.completed);
        // More than two runs show that the reader really allocates on this path; otherwise the
        // test would prove nothing.
        EXPECT_GT(result.runs, 2);
        EXPECT_TRUE(result.balanced);
    }
}

TEST(SffReader, ReaderIsReusedAndReceiverExceptionsFailTheRead)
{
    SffBytes body;
    body.begin(67, 9).vertices(std::vector<float>(3 * 20000, 0.5f)).end();
    sff_reader reader;
    // One reader handles four files in a row, compressed and plain, first offered whole and then
    // in pieces of 5000 bytes. Anything left over from one read would disturb the next.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Bytes& file : {body.sfz0(), body.sff0()}) {
            MemoryInput source(file, pass == 0, 5000);
            Recorder recorder;
            EXPECT_TRUE(reader.read(&source, &recorder));
            // Begin, vertices and end; a call left from an earlier file or a payload delivered
            // twice would change the count.
            EXPECT_EQ(recorder.calls.size(), 3u);
        }
    }
    struct Throwing : sff_read_callback {
        void begin_mesh(std::uint64_t) override { throw std::bad_alloc(); }
    } throwing;
    MemoryInput source(body.sff0());
    // The exception from begin_mesh must not leave read: it turns into a false result. This
    // overload takes references where the other calls pass pointers.
    EXPECT_FALSE(reader.read(source, throwing));
}

TEST(SffReader, DamagedCompressedBodiesFail)
{
    SffBytes body;
    body.begin(67, 1).vertices(std::vector<float>(3 * 5000, 2.0f)).end();
    const Bytes good = body.sfz0();
    // The last four bytes of a zlib stream are its checksum. All records could be unpacked without
    // them, yet the read must fail, because the data can no longer be verified.
    Bytes noTrailer(good.begin(), good.end() - 4);
    Bytes badBlock = good;
    // Offset 6 follows the four-byte magic and the two-byte zlib header, so it is the first byte
    // of the deflate data. 0xFF sets both block type bits there, a type that deflate reserves as
    // invalid.
    badBlock[6] = 0xFF;
    Bytes stray = good;
    // A begin-mesh record behind the end of the stream. Read as data, it would add a fourth call
    // and leave a block open, which would also fail the read.
    stray.insert(stray.end(), {0x00, 0x43, 0x07});
    for (const bool whole : {true, false}) {
        EXPECT_FALSE(Read(noTrailer, whole).ok);
        EXPECT_FALSE(Read(badBlock, whole).ok);
        const ReadResult withStray = Read(stray, whole);
        EXPECT_TRUE(withStray.ok);
        EXPECT_EQ(withStray.calls.size(), 3u);  // the stray record is not read
    }
}

} // namespace
