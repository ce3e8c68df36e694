// Scene-file fixtures shared by the scene-file tests and the whole-file fuzz target: a caller stream
// over a byte vector (optionally failing after a number of bytes), a small scene written through
// the typed operations, and its reader that checks every value.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStream.h"
#include "foundation/KrzTime.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace krztest {

// A caller stream over a byte vector. With failAfter >= 0, writes stop taking bytes once that many
// were written and the stream then reports an error (from its close too, unless told that its
// close always succeeds: then only the short writes tell).
class KrzVectorStream : public krzsdk::KrzStream {
public:
    // The stream starts at position 0 whatever it is given, so reads begin with the first byte and
    // writes overwrite the given bytes in place. The default failAfter of -1 turns the write limit
    // off.
    explicit KrzVectorStream(std::vector<unsigned char> bytes = {}, std::int64_t failAfter = -1,
                             bool closeReportsError = true)
        : mBytes(std::move(bytes)), mFailAfter(failAfter), mCloseReportsError(closeReportsError)
    {}
    int GetState() override { return mState; }
    bool Open(void*) override
    {
        mState = Opened;
        return true;
    }
    bool Close() override
    {
        mState = Closed;
        // ClearError also clears what this result depends on, so a close after it succeeds even
        // when bytes were refused.
        return mError == 0 || !mCloseReportsError;
    }
    bool Release() override { return true; }
    int Write(const void* data, int size) override
    {
        if (size <= 0) return 0;
        int take = size;
        // With failAfter 100 and 90 bytes written, a write of 20 takes 10 and sets the error; the
        // next one takes none and returns 0. A write that ends exactly at the limit is still no
        // error.
        if (mFailAfter >= 0 && mWritten + take > mFailAfter) {
            take = static_cast<int>(mFailAfter - mWritten);
            mError = 1;
        }
        if (take <= 0) return 0;
        // The vector grows just when the write ends past its end, so going back to patch earlier
        // bytes keeps the tail. A gap left by a seek past the end is filled with zeros.
        if (mPosition + take > static_cast<std::int64_t>(mBytes.size())) mBytes.resize(static_cast<std::size_t>(mPosition + take));
        std::memcpy(mBytes.data() + mPosition, data, static_cast<std::size_t>(take));
        mPosition += take;
        mWritten += take;
        return take;
    }
    int Read(void* buffer, int size) override
    {
        const std::int64_t left = static_cast<std::int64_t>(mBytes.size()) - mPosition;
        // With 3 bytes left, a read of 8 returns 3. A position past the end makes `left` negative,
        // which counts as 0, so nothing is copied and the position stays.
        const int take = static_cast<int>(left < size ? (left > 0 ? left : 0) : size);
        if (take > 0) std::memcpy(buffer, mBytes.data() + mPosition, static_cast<std::size_t>(take));
        mPosition += take;
        return take;
    }
    int GetReaderId() override { return -1; }
    int GetWriterId() override { return -1; }
    void Seek(const std::int64_t& offset, const int& origin) override
    {
        // Origin 1 counts from the current position, 2 from the end, and other values from the
        // start. A result below 0 becomes 0, while one past the end is kept for Write to fill.
        const std::int64_t base = origin == 1 ? mPosition : origin == 2 ? static_cast<std::int64_t>(mBytes.size()) : 0;
        mPosition = base + offset < 0 ? 0 : base + offset;
    }
    std::int64_t GetPosition() override { return mPosition; }
    void SetPosition(std::int64_t position) override { mPosition = position; }
    int GetError() override { return mError; }
    void ClearError() override { mError = 0; }

    const std::vector<unsigned char>& Bytes() const { return mBytes; }

private:
    std::vector<unsigned char> mBytes;
    std::int64_t mFailAfter;
    bool mCloseReportsError;
    std::int64_t mPosition = 0;
    // Counts the bytes taken over the stream's life, not its position, so overwriting earlier
    // bytes uses up the failAfter limit too.
    std::int64_t mWritten = 0;
    int mError = 0;
    int mState = NeverOpened;
};

inline bool UsesVersion7(int version)
{
    // Both the writer and the checker of the fixture ask this, so the arrays are expected exactly
    // where they were written: in 7000 and above, not in 5800 or 6100.
    return version >= 7000;
}

// A scene-file object set up as the native writers and readers of that version set theirs up.
inline void ConfigureForVersion(krzsdk::KrzFieldFile& file, int version, bool compress = false)
{
    file.SetVersion7Mode(UsesVersion7(version));
    file.SetArrayCompression(compress);
    file.SetCompressionLevel(1);
}

// Section 0 of the fixture scene; arrays only where the version holds them.
inline void WriteFixtureFields(krzsdk::KrzFieldFile& file, int version)
{
    file.WriteStringField("Name", "scene");
    for (const char* model : {"Cube::Model", "Sphere::Model"}) {
        // Opens the model's block as well as its field, and stores "Mesh" inside as "Type". The
        // fields up to EndWriteBlockAndField therefore belong to this model.
        file.WriteTypedNameField("Model", model, "Mesh");
        file.WriteIntField("Version", 232);
        const double position[3] = {1.5, -2.0, 3.25};
        file.WriteDouble3Field("Position", position);
        if (UsesVersion7(version)) {
            std::vector<double> vertices(300);
            for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = 0.5 * static_cast<double>(i);
            file.BeginWriteField("Vertices");
            // 100 groups of 3 doubles make the 300 values the reader counts; the last is 0.5 * 299
            // = 149.5.
            file.PutDoubleArray(100, vertices.data(), 3);
            file.EndWriteField();
            const std::int32_t indices[4] = {0, 1, 2, -1};
            file.BeginWriteField("Indices");
            file.PutIntArray(4, indices);
            file.EndWriteField();
        }
        file.EndWriteBlockAndField();
    }
    file.WriteInt8Field("I8", -5);
    // 65000 does not fit a signed 16-bit value, the 64-bit ones below do not fit 32 bits, and the
    // U64 value has its top bit set, so a wrong width or sign shows on reading.
    file.WriteUInt16Field("U16", 65000);
    file.WriteInt64Field("I64", -1234567890123ll);
    file.WriteUInt64Field("U64", 0xFEDCBA9876543210ull);
    file.WriteBoolField("Flag", true);
    file.WriteCharField("Axis", 'Y');
    file.WriteFloatField("Scale", 0.25f);
    krzsdk::KrzTimeValue time;
    time.SetSecondDouble(1.5);
    file.WriteTimeField("Time", time);
    // The zero byte comes first so that a blob handled as zero-terminated text would come back
    // empty.
    const unsigned char blob[5] = {0, 1, 2, 254, 255};
    file.WriteBytesField("Blob", blob, sizeof blob);
}

// Reads section 0 back; returns a description of the first mismatch, empty when all match.
inline std::string CheckFixtureFields(krzsdk::KrzFieldFile& file, int version)
{
    if (std::string(file.ReadStringField("Name", "")) != "scene") return "Name";
    if (file.CountFieldInstances("Model") != 2) return "Model count";
    for (const char* model : {"Cube::Model", "Sphere::Model"}) {
        // Each call moves on to the next field of that name, so the first round gets the cube and
        // the second the sphere. Counting them beforehand does not use them up.
        if (!file.FindField("Model")) return "Model";
        if (std::string(file.NextString()) != model) return std::string("Model text ") + model;
        if (!file.EnterFieldBlock()) return "Model block";
        if (std::string(file.ReadStringField("Type", "")) != "Mesh") return "Type";
        if (file.ReadIntField("Version", 0) != 232) return "Version";
        double position[3] = {};
        // Without defaults an absent field leaves the zeros in place, which the comparison below
        // then reports.
        file.ReadDouble3Field("Position", position, nullptr);
        if (position[0] != 1.5 || position[1] != -2.0 || position[2] != 3.25) return "Position";
        if (UsesVersion7(version)) {
            if (!file.FindField("Vertices")) return "Vertices";
            std::int32_t count = 0;
            const double* vertices = file.NextDoubleArray(count);
            // The count is tested first, so element 299 is not read from a shorter array.
            if (count != 300 || vertices[299] != 149.5) return "Vertices values";
            file.ReleaseField();
            if (!file.FindField("Indices")) return "Indices";
            const std::int32_t* indices = file.NextIntArray(count);
            if (count != 4 || indices[3] != -1) return "Indices values";
            file.ReleaseField();
        }
        // The block has to be left before the release, since ReleaseField is meant for the Model
        // field that holds it. The next FindField then searches the section's top level.
        if (!file.LeaveFieldBlock()) return "leave";
        file.ReleaseField();
    }
    if (file.ReadInt8Field("I8", 0) != -5) return "I8";
    if (file.ReadUInt16Field("U16", 0) != 65000) return "U16";
    if (file.ReadInt64Field("I64", 0) != -1234567890123ll) return "I64";
    if (file.ReadUInt64Field("U64", 0) != 0xFEDCBA9876543210ull) return "U64";
    if (!file.ReadBoolField("Flag", false)) return "Flag";
    if (file.ReadCharField("Axis", 0) != 'Y') return "Axis";
    if (file.ReadFloatField("Scale", 0) != 0.25f) return "Scale";
    // 1.5 seconds at 46186158000 ticks a second.
    if (file.ReadTimeField("Time").Get() != 69279237000ll) return "Time";
    std::int32_t size = 0;
    const auto* blob = static_cast<const unsigned char*>(file.ReadBytesField("Blob", size));
    if (size != 5 || blob == nullptr || blob[3] != 254) return "Blob";
    return std::string();
}

// Bytes of a whole fixture file written in memory: `sections` sections of the fixture fields (text
// files hold one).
inline std::vector<unsigned char> FixtureFileBytes(int version, bool encrypted, bool compress = false,
                                                   int sections = 1, bool binary = true)
{
    krzsdk::KrzStatus status;
    std::vector<unsigned char> bytes;
    {
        krzsdk::KrzFieldFile file(version >= 7500, &status);
        ConfigureForVersion(file, version, compress);
        krzsdk::KrzFileHeaderInfo info;
        info.fileVersion = version;
        void* block = krzsdk::KrzMalloc(1);
        if (block == nullptr || !file.CreateInMemory(block, 0, nullptr, binary, encrypted, &info)) {
            krzsdk::KrzFree(block);
            return bytes;
        }
        for (int s = 0; s < sections; ++s) {
            // The create already began section 0, so just the later ones are begun here, after the
            // one before has ended. On a failure the loop stops and the file is closed with what
            // it has.
            if (s > 0 && (!file.EndSection() || !file.BeginWriteSection(false))) break;
            WriteFixtureFields(file, version);
            file.WriteIntField("Section", s);
        }
        void* out = nullptr;
        std::int64_t length = 0;
        // The block may have moved while the file grew. When `out` is set it takes the place of
        // `block`, so exactly one of the two is freed, and after the close.
        file.CloseWithEmbeddedData(&out, &length);
        if (out != nullptr) {
            const auto* p = static_cast<const unsigned char*>(out);
            bytes.assign(p, p + length);
        }
        krzsdk::KrzFree(out != nullptr ? out : block);
    }
    return bytes;
}

} // namespace krztest
