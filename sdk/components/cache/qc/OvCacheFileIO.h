// The data-file IO of qc caches. OvCacheFileIO is the interface (header, time groups, typed
// channel data); OvCacheFileIffIO implements it on IFF files: "qcc" caches in the 4-byte form
// ("FOR4", extension "qc"), "qcx" caches in the 8-byte form ("FOR8", extension "qcx"). Numbers in
// the files are big-endian. A file opened for writing is written beside its target and put in
// place by Close only when every write succeeded; reads never create or truncate a file.
#pragma once

#include "components/iff/OvIffFile.h"
#include "components/ov/OvString.h"

#include <cstdint>

namespace krzsdk {

enum OvCacheIOMode : std::int32_t {
    OvCacheRead = 0,
    OvCacheWrite = 1,
    OvCacheAppend = 2,
};

class OvCacheFileIO {
public:
    explicit OvCacheFileIO(std::int32_t ioMode) noexcept : mode(ioMode) {}
    virtual ~OvCacheFileIO() = default;
    OvCacheFileIO(const OvCacheFileIO&) = delete;
    OvCacheFileIO& operator=(const OvCacheFileIO&) = delete;

    // Opens in the IO's mode (read mode also reads the header).
    virtual bool Open(const OvWString& name) noexcept = 0;
    // Closes the open file; for a written file, false when it could not be put in place whole.
    virtual bool Close() noexcept = 0;
    virtual bool IsOpen() const noexcept = 0;
    virtual bool ReadHeader() noexcept = 0;
    virtual bool WriteHeader(const OvWString& version, std::int32_t start, std::int32_t end) noexcept = 0;
    virtual bool BeginTimeGroup() noexcept = 0;
    virtual bool EndTimeGroup() noexcept = 0;
    virtual bool NextTimeGroup() noexcept = 0;
    virtual bool LeaveTimeGroup() noexcept = 0;
    virtual bool WriteTime(std::int32_t time) noexcept = 0;
    virtual bool ReadTime(std::int32_t& time) noexcept = 0;
    virtual bool SeekToTime(std::int32_t time, std::int32_t& found) noexcept = 0;
    virtual bool ReadTimeAgain(std::int32_t& time) noexcept = 0;
    // The element count of a "SIZE" chunk, or 0.
    virtual std::uint32_t ReadSize() noexcept = 0;
    virtual bool WriteDoubleArray(const double* data, std::int32_t count) noexcept = 0;
    virtual bool ReadDoubleArray(double* data, std::int32_t count) noexcept = 0;
    virtual bool WriteFloatArray(const float* data, std::int32_t count) noexcept = 0;
    virtual bool ReadInt32Array(std::int32_t* data, std::int32_t count) noexcept = 0;
    virtual bool WriteInt32Array(const std::int32_t* data, std::int32_t count) noexcept = 0;
    virtual bool ReadFloatArray(float* data, std::int32_t count) noexcept = 0;
    // Vector arrays: count elements of three numbers each.
    virtual bool WriteDoubleVectorArray(const double* data, std::int32_t count) noexcept = 0;
    virtual bool ReadDoubleVectorArray(double* data, std::int32_t count) noexcept = 0;
    virtual bool WriteFloatVectorArray(const float* data, std::int32_t count) noexcept = 0;
    virtual bool ReadFloatVectorArray(float* data, std::int32_t count) noexcept = 0;
    virtual bool WriteChannelName(const OvWString& name) noexcept = 0;
    virtual bool FindChannel(const OvWString& name) noexcept = 0;
    virtual bool ReadChannelName(OvWString& name) noexcept = 0;
    virtual bool Rewind() noexcept = 0;
    virtual const char16_t* GetDataFileExtension() const noexcept = 0;
    // Opens for reading whatever the IO's mode (and reads the header): what the cache's read
    // operations use, so that no read recreates a data file.
    virtual bool OpenForReading(const OvWString& name) noexcept = 0;
    // Whether the next chunk is the data chunk of `count` elements of the type, without reading
    // its data (which the typed read then takes): counts from a file are checked before a buffer
    // is sized by them.
    virtual bool NextChunkHolds(std::int32_t dataType, std::uint32_t count) noexcept = 0;
    // Closes without putting a written file in place: the old file stays as it was. What a write
    // that is abandoned (or destroyed without Close) ends with.
    virtual void Discard() noexcept = 0;

    // The typed write or read of a data type (2-6); false for the other codes.
    bool WriteTyped(std::int32_t dataType, const void* data, std::int32_t count) noexcept;
    bool ReadTyped(std::int32_t dataType, void* data, std::int32_t count) noexcept;

    std::int32_t startTime = 0;
    std::int32_t endTime = 0;
    OvWString version;
    std::int32_t mode;
};

class OvCacheFileIffIO final : public OvCacheFileIO {
public:
    OvCacheFileIffIO(std::int32_t ioMode, const OvWString& formatWord) noexcept;
    ~OvCacheFileIffIO() override;

    bool Open(const OvWString& name) noexcept override;
    bool Close() noexcept override;
    void Discard() noexcept override;
    bool IsOpen() const noexcept override { return iff && iff->IsOpen(); }
    bool ReadHeader() noexcept override;
    bool WriteHeader(const OvWString& version, std::int32_t start, std::int32_t end) noexcept override;
    bool BeginTimeGroup() noexcept override;
    bool EndTimeGroup() noexcept override;
    bool NextTimeGroup() noexcept override;
    bool LeaveTimeGroup() noexcept override;
    bool WriteTime(std::int32_t time) noexcept override;
    bool ReadTime(std::int32_t& time) noexcept override;
    bool SeekToTime(std::int32_t time, std::int32_t& found) noexcept override;
    bool ReadTimeAgain(std::int32_t& time) noexcept override { return ReadTime(time); }
    std::uint32_t ReadSize() noexcept override;
    bool WriteDoubleArray(const double* data, std::int32_t count) noexcept override;
    bool ReadDoubleArray(double* data, std::int32_t count) noexcept override;
    bool WriteFloatArray(const float* data, std::int32_t count) noexcept override;
    bool ReadInt32Array(std::int32_t* data, std::int32_t count) noexcept override;
    bool WriteInt32Array(const std::int32_t* data, std::int32_t count) noexcept override;
    bool ReadFloatArray(float* data, std::int32_t count) noexcept override;
    bool WriteDoubleVectorArray(const double* data, std::int32_t count) noexcept override;
    bool ReadDoubleVectorArray(double* data, std::int32_t count) noexcept override;
    bool WriteFloatVectorArray(const float* data, std::int32_t count) noexcept override;
    bool ReadFloatVectorArray(float* data, std::int32_t count) noexcept override;
    bool WriteChannelName(const OvWString& name) noexcept override;
    bool FindChannel(const OvWString& name) noexcept override;
    bool ReadChannelName(OvWString& name) noexcept override;
    bool Rewind() noexcept override;
    const char16_t* GetDataFileExtension() const noexcept override;
    bool OpenForReading(const OvWString& name) noexcept override;
    bool NextChunkHolds(std::int32_t dataType, std::uint32_t count) noexcept override;

    // Further chunks of the same files.
    bool WriteInt(std::int32_t value) noexcept { return WriteIntChunk(OvIffId("INT3"), value); }
    bool ReadInt(std::int32_t& value) noexcept { return ReadIntChunk(OvIffId("INT3"), value); }
    bool WriteIntChunk(OvIffId tag, std::int32_t value) noexcept;
    bool ReadIntChunk(OvIffId tag, std::int32_t& value) noexcept;
    bool WriteBool(bool value) noexcept;
    bool ReadBool(bool& value) noexcept;
    bool BeginGroup(OvIffId type) noexcept;
    bool WriteTextChunk(OvIffId tag, const OvWString& text) noexcept;
    bool ReadTextChunk(OvIffId tag, OvWString& text) noexcept;
    // Enters the next group and reports its type.
    bool ReadGroupHeader(OvIffId& type) noexcept;
    // Enters the next group of that type, leaving the others.
    bool FindGroup(OvIffId type) noexcept;

    OvIffBuffer* IffFile() const noexcept { return iff; }

private:
    bool OpenIn(const OvWString& name, std::int32_t openMode) noexcept;
    bool WriteArray(OvIffId tag, const void* data, std::int32_t count, std::size_t elementBytes, std::size_t wordBytes) noexcept;
    bool ReadArray(OvIffId tag, void* data, std::int32_t count, std::size_t elementBytes, std::size_t wordBytes) noexcept;
    // The next chunk as a text of that tag (up to its first NUL); false at the end of the group.
    bool ReadText(OvIffId tag, OvWString& text, bool& matched) noexcept;
    bool Note(bool ok) noexcept
    {
        if (!ok) writeFailed = true;
        return ok;
    }

    OvIffBuffer* iff = nullptr;
    OvWString fileName;
    OvWString format;
    bool eightByteForm = false;    // the format word is "qcx"
    char* temporary = nullptr;     // where a written file goes until Close puts it in place
    std::int32_t openMode = OvCacheRead;
    bool writeFailed = false;
    void* scratch = nullptr;       // the big-endian copy of the typed writes
    std::size_t scratchSize = 0;
};

// The container of a format word ("qcc" FOR4, "qcx" FOR8, else 0), of four bytes, of a file's
// first four bytes (0 when it cannot be read).
OvIffId OvCacheContainerOfFormat(const OvWString& word) noexcept;
OvIffId OvCacheContainerOfBytes(const unsigned char* bytes) noexcept;
OvIffId OvCacheContainerOfFile(const OvWString& name) noexcept;
// A new OvIffFile4 for "FOR4", OvIffFile8 for "FOR8" or (with the default flag) for none; else
// null. Release with OvCacheDeleteIffFile.
OvIffBuffer* OvCacheCreateIffFile(OvIffId tag, bool useDefault) noexcept;
void OvCacheDeleteIffFile(OvIffBuffer* file) noexcept;

} // namespace krzsdk
