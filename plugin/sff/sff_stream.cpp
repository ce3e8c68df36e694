/*
 * Moves bytes between files, zlib and callers through one interface for reading and one for
 * writing. On the way in, the inflating stream pulls compressed bytes from its source, in place or
 * through an input buffer, and hands out plain bytes from an output buffer or straight into the
 * caller's memory. On the way out, the deflating stream pushes each block of output to its target;
 * finish() must run while that target is still open, because the last bytes and the trailer appear
 * only then. Both zlib wrappers keep a flag for a live zlib state, so ending it twice is harmless.
 */
#include "sff/sff_stream.h"

#include "foundation/KrzMemory.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace {

// zlib's memory goes through the SDK's allocation hooks like the reader's buffers.
voidpf zlibAlloc(voidpf, uInt items, uInt size)
{
    // Multiplied in 64 bits because two 32-bit factors can overflow: 65,536 items of 65,536 bytes
    // give 4,294,967,296, which would wrap to 0.
    const std::uint64_t bytes = static_cast<std::uint64_t>(items) * size;
    return krzsdk::KrzMalloc(static_cast<std::size_t>(bytes));
}

void zlibFree(voidpf, voidpf block)
{
    krzsdk::KrzFree(block);
}

z_stream* newZlibState()
{
    // May be null; init() and the deflating constructor test for that before they touch the state.
    auto* state = static_cast<z_stream*>(krzsdk::KrzCalloc(1, sizeof(z_stream)));
    return state;
}

void resetZlibState(z_stream* state)
{
    // zlib reads the allocation hooks during initialisation, so this must run before inflateInit_
    // or deflateInit_. It must not run on a live state: the pointer to zlib's inner memory would
    // be wiped and that memory lost.
    std::memset(state, 0, sizeof(z_stream));
    state->zalloc = zlibAlloc;
    state->zfree = zlibFree;
}

// Largest piece handed to zlib at once (its counters are 32-bit).
constexpr std::uint64_t kLargestZlibPiece = 1u << 30;

std::FILE* openPath(const char* path, const char* mode)
{
    if (path == nullptr || path[0] == '\0') return nullptr;
    return std::fopen(path, mode);
}

} // namespace

const void* sff_input_stream::data(std::uint64_t& size)
{
    size = 0;
    return nullptr;
}

// --- sff_file_is -------------------------------------------------------------------------------

sff_file_is::~sff_file_is()
{
    close();
}

bool sff_file_is::open(const char* path)
{
    // Replacing m_file here would leak the handle that is already open.
    if (m_file != nullptr) return false;
    m_file = openPath(path, "rb");
    return m_file != nullptr;
}

std::uint64_t sff_file_is::read(void* destination, std::uint64_t size)
{
    if (destination == nullptr || m_file == nullptr || size == 0) return 0;
    return std::fread(destination, 1, static_cast<std::size_t>(size), m_file);
}

bool sff_file_is::rewind()
{
    return m_file != nullptr && std::fseek(m_file, 0, SEEK_SET) == 0;
}

void sff_file_is::close()
{
    if (m_file == nullptr) return;
    std::fclose(m_file);
    // Cleared so that the destructor does not close the file a second time and open() can be used
    // again.
    m_file = nullptr;
}

// --- inflating_input_stream --------------------------------------------------------------------

inflating_input_stream::inflating_input_stream()
    : m_zlib(newZlibState()), m_output(static_cast<unsigned char*>(krzsdk::KrzMalloc(kBufferSize)))
{
}

inflating_input_stream::~inflating_input_stream()
{
    // Runs before the frees because inflateEnd finds zlib's inner blocks through m_zlib.
    endInflation();
    krzsdk::KrzFreeIfSet(m_zlib);
    krzsdk::KrzFreeIfSet(m_input);
    krzsdk::KrzFreeIfSet(m_output);
}

void inflating_input_stream::endInflation()
{
    if (!m_inflating) return;
    inflateEnd(m_zlib);
    m_inflating = false;
}

bool inflating_input_stream::init(sff_input_stream* source)
{
    // An inflation in progress has to end before resetZlibState() clears the state, which makes it
    // possible to call init() again for another source.
    endInflation();
    m_source = source;
    m_readPosition = 0;
    m_fillLevel = 0;
    m_whole = nullptr;
    m_wholeLeft = 0;
    m_failed = false;
    if (source == nullptr || m_zlib == nullptr || m_output == nullptr) return false;
    resetZlibState(m_zlib);
    if (inflateInit_(m_zlib, "1.2.11", static_cast<int>(sizeof(z_stream))) != Z_OK) return false;
    m_inflating = true;

    std::uint64_t size = 0;
    // Only the pointer is kept, so the source's bytes must stay valid until reading is over. The
    // input buffer is not needed in this mode and is given back.
    if (const void* whole = source->data(size)) {
        m_whole = static_cast<const unsigned char*>(whole);
        m_wholeLeft = size;
        krzsdk::KrzFreeIfSet(m_input);
        m_input = nullptr;
        return true;
    }
    // A buffer left from an earlier init() is used again.
    if (m_input == nullptr) m_input = static_cast<unsigned char*>(krzsdk::KrzMalloc(kBufferSize));
    if (m_input == nullptr) {
        endInflation();
        return false;
    }
    return true;
}

// Called when avail_in is 0, so replacing next_in drops no unread input. False means that the
// source has nothing more to give.
bool inflating_input_stream::feedInput()
{
    if (m_whole != nullptr) {
        // Content of 2.5 GiB goes out as pieces of 1 GiB, 1 GiB and 0.5 GiB; the next call finds a
        // piece of 0 and returns false.
        const std::uint64_t piece = std::min(m_wholeLeft, kLargestZlibPiece);
        m_zlib->next_in = const_cast<Bytef*>(m_whole);
        m_zlib->avail_in = static_cast<uInt>(piece);
        m_whole += piece;
        m_wholeLeft -= piece;
        return piece > 0;
    }
    if (m_input == nullptr || m_source == nullptr) return false;
    // The clamp keeps avail_in inside m_input even if a source reports more bytes than it was
    // asked for.
    const std::uint64_t got = std::min<std::uint64_t>(m_source->read(m_input, kBufferSize), kBufferSize);
    m_zlib->next_in = m_input;
    m_zlib->avail_in = static_cast<uInt>(got);
    return got > 0;
}

// Drains m_output first and inflates more only when it is empty, which keeps the bytes in order.
// Example: a request for 100,000 bytes on an empty buffer, with inflate filling its output each
// time, puts 65,536 straight into the destination, takes the other 34,464 from m_output and leaves
// 31,072 there for the next call.
std::uint64_t inflating_input_stream::read(void* destination, std::uint64_t size)
{
    if (destination == nullptr) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    std::uint64_t copied = 0;
    while (copied < size) {
        if (m_readPosition == m_fillLevel) {
            // Tested only once the buffer is empty, so bytes inflated before the stream ended are
            // still delivered.
            if (!m_inflating) break;  // ended, failed or never started
            if (m_zlib->avail_in == 0 && !feedInput()) {
                // The source ended inside the compressed stream.
                m_failed = true;
                endInflation();
                break;
            }
            // A request of a whole buffer or more is inflated straight into the destination.
            const bool direct = size - copied >= kBufferSize;
            unsigned char* const target = direct ? out + copied : m_output;
            m_zlib->next_out = target;
            m_zlib->avail_out = kBufferSize;
            const int result = inflate(m_zlib, Z_NO_FLUSH);
            const std::uint32_t produced = kBufferSize - m_zlib->avail_out;
            // With input and a whole output buffer inflate always progresses: anything but OK or
            // the stream's end is damage (a buffer error here would mean no progress at all). The
            // bytes inflated before the damage are still handed out, so that what a reader sees
            // before the failure does not depend on how the source splits its reads.
            if (result != Z_OK && result != Z_STREAM_END) m_failed = true;
            // The stream's end also closes the inflation, so input left in avail_in after it is
            // ignored.
            if (result != Z_OK) endInflation();
            // Direct output leaves both buffer positions equal, so the next pass inflates again or
            // stops.
            if (direct) {
                copied += produced;
                continue;
            }
            m_readPosition = 0;
            // May be 0, for example when inflate has consumed only header bytes; the loop then
            // simply goes round again.
            m_fillLevel = produced;
            continue;
        }
        const std::uint64_t part = std::min<std::uint64_t>(size - copied, m_fillLevel - m_readPosition);
        std::memcpy(out + copied, m_output + m_readPosition, static_cast<std::size_t>(part));
        m_readPosition += static_cast<std::uint32_t>(part);
        copied += part;
    }
    return copied;
}

// --- sff_file_os ------------------------------------------------------------------------------

sff_file_os::~sff_file_os()
{
    close();
}

bool sff_file_os::open(const char* path)
{
    if (m_file != nullptr) return false;
    m_file = openPath(path, "wb");
    return m_file != nullptr;
}

bool sff_file_os::write(const void* data, std::uint64_t size)
{
    if (m_file == nullptr || (data == nullptr && size != 0)) return false;
    return size == 0 || std::fwrite(data, 1, static_cast<std::size_t>(size), m_file) == size;
}

bool sff_file_os::close()
{
    if (m_file == nullptr) return true;
    // fclose writes out what the C library still buffers, so a full disk may show up only here.
    // The handle is unusable afterwards even on failure, hence the unconditional reset.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return closed;
}

// --- deflating_output_stream ------------------------------------------------------------------

deflating_output_stream::deflating_output_stream(sff_output_stream* target, int compression)
    : m_target(target), m_zlib(newZlibState()), m_output(static_cast<unsigned char*>(krzsdk::KrzMalloc(kBufferSize)))
{
    assert((-1 <= compression) && (compression <= 9));
    // Takes effect where NDEBUG removes the assert: a level of 12 then becomes zlib's default.
    if (compression < -1 || compression > 9) compression = Z_DEFAULT_COMPRESSION;
    if (m_target == nullptr || m_zlib == nullptr || m_output == nullptr) {
        m_failed = true;
        return;
    }
    resetZlibState(m_zlib);
    if (deflateInit_(m_zlib, compression, "1.2.11", static_cast<int>(sizeof(z_stream))) != Z_OK) {
        m_failed = true;
        return;
    }
    m_deflating = true;
}

deflating_output_stream::~deflating_output_stream()
{
    // May still write to the target, which therefore has to outlive this object. The result is
    // lost here; a caller who needs it calls finish() first.
    finish();
    krzsdk::KrzFreeIfSet(m_zlib);
    krzsdk::KrzFreeIfSet(m_output);
}

// Runs deflate until it has nothing more to give for this flush mode, passing each block on before
// m_output is used again.
bool deflating_output_stream::deflateInto(int flush)
{
    for (;;) {
        m_zlib->next_out = m_output;
        m_zlib->avail_out = kBufferSize;
        const int result = deflate(m_zlib, flush);
        if (result == Z_STREAM_ERROR) return false;
        const std::uint32_t produced = kBufferSize - m_zlib->avail_out;
        if (produced > 0 && !m_target->write(m_output, produced)) return false;
        // Finishing is over only at Z_STREAM_END. Otherwise, input used up and room left in the
        // block show that no output is pending. A block filled exactly to 65,536 bytes causes one
        // more call; that may answer Z_BUF_ERROR with nothing produced, which is harmless and ends
        // the loop.
        if (flush == Z_FINISH) {
            if (result == Z_STREAM_END) return true;
        } else if (m_zlib->avail_in == 0 && m_zlib->avail_out != 0) {
            return true;
        }
    }
}

bool deflating_output_stream::write(const void* data, std::uint64_t size)
{
    if (m_failed || !m_deflating || (data == nullptr && size != 0)) return false;
    auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::uint64_t piece = std::min(size, kLargestZlibPiece);
        m_zlib->next_in = const_cast<Bytef*>(bytes);
        m_zlib->avail_in = static_cast<uInt>(piece);
        if (!deflateInto(Z_NO_FLUSH)) {
            m_failed = true;
            return false;
        }
        // Advancing by the whole piece is right because deflateInto() succeeds without Z_FINISH
        // only when avail_in has reached 0.
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool deflating_output_stream::finish()
{
    // A repeated call gives the first call's outcome without writing a second trailer.
    if (!m_deflating) return !m_failed;
    m_zlib->next_in = nullptr;
    m_zlib->avail_in = 0;
    if (!deflateInto(Z_FINISH)) m_failed = true;
    // Runs after a failure too, so zlib's inner memory is released either way.
    deflateEnd(m_zlib);
    m_deflating = false;
    return !m_failed;
}
