// The platform core's data-stream interfaces: a reader side (more-data test, read, copy from the
// start, seeks, reset) and a writer side (write, seeks, reset), each with its own table of virtual
// operations, so one object can serve both. Lengths, offsets and positions are signed 64-bit
// counts; origins are 0 (start), 1 (current position) and 2 (end).
#pragma once

#include <cstdint>

namespace qsv {

class IDataStream {
public:
    virtual ~IDataStream() = default;
};

class IDataReader {
public:
    virtual ~IDataReader() = default;
    virtual bool openRead() = 0;
    virtual bool closeRead() = 0;
    // Whether bytes are left to read.
    virtual bool hasMoreData() const = 0;
    // Bytes copied to `destination` (at most `length`).
    virtual std::int64_t read(void* destination, std::int64_t length) = 0;
    // The first `length` bytes, whatever the position; false when there are fewer.
    virtual bool readFromStart(void* destination, std::int64_t length) const = 0;
    virtual bool reattachToRead() { return true; }
    virtual bool detachFromRead() { return true; }
};

class IDataReadStream : public IDataReader {
public:
    // Moves the read position; returns it.
    virtual std::int64_t seekRead(std::int64_t offset, int origin) = 0;
    virtual std::int64_t seekReadStrict(std::int64_t offset, int origin) = 0;
    virtual bool resetRead() = 0;
    virtual bool flushRead() = 0;
    virtual bool syncRead() = 0;
};

class IDataWriter {
public:
    virtual ~IDataWriter() = default;
    virtual bool resetWrite() = 0;
    virtual bool openWrite() = 0;
    virtual bool closeWrite() = 0;
    // Bytes taken from `source` (the whole length, or 0 when nothing could be written).
    virtual std::int64_t write(const void* source, std::int64_t length) = 0;
    virtual bool flushWrite() = 0;
};

class IDataWriteStream : public IDataWriter {
public:
    virtual std::int64_t seekWrite(std::int64_t offset, int origin) = 0;
    virtual std::int64_t seekWriteStrict(std::int64_t offset, int origin) = 0;
};

} // namespace qsv
