// Byte streams of the SFF reader: the input interface, a file input that opens UTF-8 paths, the
// zlib-inflating input put between a file and the reader for compressed bodies, and the matching
// output side (file output, deflating output) with which tests and tools make such files.
// Streams belong to one thread; none of them logs.
#pragma once

#include <cstdint>
#include <cstdio>

struct z_stream_s;

class sff_input_stream {
public:
    virtual ~sff_input_stream() = default;
    // Copies up to `size` bytes into `destination` and returns how many it copied; 0 is the end of
    // the data.
    virtual std::uint64_t read(void* destination, std::uint64_t size) = 0;
    // All remaining bytes in place, with their count in `size`, or null when the stream cannot
    // offer them (the caller then uses read). A caller that takes them reads no further.
    virtual const void* data(std::uint64_t& size);
};

// A file opened for reading. The path goes to the C library unchanged (UTF-8, any length).
class sff_file_is : public sff_input_stream {
public:
    sff_file_is() = default;
    ~sff_file_is() override;
    sff_file_is(const sff_file_is&) = delete;
    sff_file_is& operator=(const sff_file_is&) = delete;

    // Opens `path` ("rb"); false for a null or empty path, a file that cannot be opened, or a
    // stream that is open already (its file stays open).
    bool open(const char* path);
    // 0 when `destination` is null or no file is open; otherwise the count the C library read.
    std::uint64_t read(void* destination, std::uint64_t size) override;
    // Seeks the open file to its start; false when none is open or seeking failed.
    virtual bool rewind();
    void close();
    bool is_open() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
};

// Inflates one zlib stream (RFC 1950) read from a source. A source that offers its whole content
// is inflated in place; otherwise it is read in blocks of 65,536 bytes. A damaged stream, or a
// source that ends before the stream's end, stops the output and sets failed(); bytes after the
// stream's end are never read as data.
class inflating_input_stream : public sff_input_stream {
public:
    static constexpr std::uint32_t kBufferSize = 65536;

    inflating_input_stream();
    ~inflating_input_stream() override;
    inflating_input_stream(const inflating_input_stream&) = delete;
    inflating_input_stream& operator=(const inflating_input_stream&) = delete;

    // Starts inflating `source` (not owned), ending any inflation in progress; false for a null
    // source or when zlib or a buffer cannot be set up.
    bool init(sff_input_stream* source);
    std::uint64_t read(void* destination, std::uint64_t size) override;
    // Whether the output stopped on an error (damaged or cut data, no memory) rather than at the
    // end of the compressed stream.
    bool failed() const { return m_failed; }

private:
    void endInflation();
    bool feedInput();

    sff_input_stream* m_source = nullptr;
    std::uint32_t m_readPosition = 0;
    std::uint32_t m_fillLevel = 0;
    z_stream_s* m_zlib = nullptr;
    unsigned char* m_input = nullptr;
    unsigned char* m_output = nullptr;
    const unsigned char* m_whole = nullptr;  // unread part of a source's whole content
    std::uint64_t m_wholeLeft = 0;
    bool m_inflating = false;
    bool m_failed = false;
};

class sff_output_stream {
public:
    virtual ~sff_output_stream() = default;
    // Whether all `size` bytes were written.
    virtual bool write(const void* data, std::uint64_t size) = 0;
};

// A file opened for writing ("wb"), path handled as sff_file_is does.
class sff_file_os : public sff_output_stream {
public:
    sff_file_os() = default;
    ~sff_file_os() override;
    sff_file_os(const sff_file_os&) = delete;
    sff_file_os& operator=(const sff_file_os&) = delete;

    bool open(const char* path);
    bool write(const void* data, std::uint64_t size) override;
    // Closes the file; false when flushing or closing failed.
    bool close();

private:
    std::FILE* m_file = nullptr;
};

// Compresses everything written into one zlib stream passed to a target (not owned) in blocks of
// 65,536 bytes. finish() (or the destructor) ends the stream; after a failure every write answers
// false.
class deflating_output_stream : public sff_output_stream {
public:
    static constexpr std::uint32_t kBufferSize = 65536;

    // `compression` from -1 (zlib's default) to 9.
    explicit deflating_output_stream(sff_output_stream* target, int compression = -1);
    ~deflating_output_stream() override;
    deflating_output_stream(const deflating_output_stream&) = delete;
    deflating_output_stream& operator=(const deflating_output_stream&) = delete;

    bool write(const void* data, std::uint64_t size) override;
    // Writes the rest of the stream and its trailer; whether everything reached the target.
    bool finish();

private:
    bool deflateInto(int flush);

    sff_output_stream* m_target = nullptr;
    z_stream_s* m_zlib = nullptr;
    unsigned char* m_output = nullptr;
    bool m_deflating = false;
    bool m_failed = false;
};
