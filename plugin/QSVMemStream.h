// QSVMemStream: a growable in-memory byte stream behind the platform core's reader and writer
// interfaces, through which serialised assets are read from and written to memory. It holds a
// buffer (whose length the writer side grows), the data size (the highest position ever written,
// never above the buffer length) and one position shared by reading and writing. Growth that
// cannot be had (beyond kMaxLength bytes, or memory refused) changes nothing; no call throws.
#pragma once

#include "qsv_core/DataStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class QSVMemStream final : public qsv::IDataStream, public qsv::IDataReadStream, public qsv::IDataWriteStream {
public:
    // The largest buffer: a blob property counts its bytes in 32 bits.
    static constexpr std::int64_t kMaxLength = 0x7fffffff;
    // The buffer length a reset leaves.
    static constexpr std::int64_t kResetLength = 8192;

    QSVMemStream() = default;
    ~QSVMemStream() override = default;
    QSVMemStream(const QSVMemStream&) = delete;
    QSVMemStream& operator=(const QSVMemStream&) = delete;

    // Reader side.
    bool openRead() override { return true; }
    bool closeRead() override { return true; }
    bool hasMoreData() const override { return static_cast<std::uint64_t>(m_position) < m_size; }
    // min(length, size - position) bytes from the position, which advances; 0 without data, a
    // destination or a positive length.
    std::int64_t read(void* destination, std::int64_t length) override;
    // The first `length` bytes whatever the position; false when the size is smaller.
    bool readFromStart(void* destination, std::int64_t length) const override;
    // Origins 0 start, 1 position, 2 size (others count as 0); the result is clamped to 0..size.
    std::int64_t seekRead(std::int64_t offset, int origin) override;
    // Only a result within 0..size is taken (from the size only backwards); else the position stays.
    std::int64_t seekReadStrict(std::int64_t offset, int origin) override;
    // The buffer becomes kResetLength bytes (cut or zero-filled), the size at most that, position 0.
    bool resetRead() override { return reset(); }
    bool flushRead() override { return true; }
    bool syncRead() override { return true; }

    // Writer side.
    bool resetWrite() override { return reset(); }
    bool openWrite() override { return true; }
    bool closeWrite() override { return true; }
    // Copies the bytes at the position (growing the buffer to exactly position + length), advances
    // the position and raises the size to it; returns the length, or 0 when nothing was written.
    std::int64_t write(const void* source, std::int64_t length) override;
    bool flushWrite() override { return true; }
    // Origins as above (2 counts from the size); below 0 gives 0; beyond the buffer grows it.
    std::int64_t seekWrite(std::int64_t offset, int origin) override;
    // As seekWrite, except that a result below 0 leaves the position unchanged.
    std::int64_t seekWriteStrict(std::int64_t offset, int origin) override;

    const unsigned char* Buffer() const noexcept { return m_data.get(); }
    std::int64_t BufferLength() const noexcept { return m_length; }
    std::uint64_t Size() const noexcept { return m_size; }
    std::int64_t Position() const noexcept { return m_position; }
    // Frees the buffer: length, size and position 0.
    void Clear() noexcept;

private:
    bool reset();
    // The buffer `length` bytes long (new bytes zero unless the caller fills them); false, nothing
    // changed, when it cannot be.
    bool resize(std::int64_t length, bool zeroFill = true);
    // base + offset for an origin; false when it overflows.
    bool target(std::int64_t offset, int origin, std::int64_t& result) const;

    struct Free {
        void operator()(unsigned char* data) const noexcept { std::free(data); }
    };
    std::unique_ptr<unsigned char, Free> m_data;
    std::int64_t m_capacity = 0;
    std::int64_t m_length = 0;
    std::uint64_t m_size = 0;
    std::int64_t m_position = 0;
};
