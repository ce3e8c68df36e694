/*
 * Keeps process-wide graphics settings, writes in-memory textures as DDS files and adds instances
 * to a scheme. The folder and the last error text share one mutex and are handed out as copies,
 * while the winding flag is a lone atomic.
 */
#include "TpxDevices/Devices.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Tpx::Devices {
namespace {

std::atomic<bool> gFrontIsCounterClockwise{true};
std::mutex gMutex;
Objects::KString gFileHandlerFolder;
std::wstring gLastError;

// Emits the lowest byte first whatever the host's byte order, as DDS needs: 124 becomes 7C 00 00
// 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

// The folder is a file-level variable, so every AFileHandler object reads and writes the same one.
Objects::KString AFileHandler::Folder() const
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gFileHandlerFolder;
}

void AFileHandler::SetFolder(const Objects::KString& folder)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFileHandlerFolder = folder;
}

bool Sys::FrontIsCounterClockwise() noexcept { return gFrontIsCounterClockwise.load(std::memory_order_relaxed); }

void Sys::SetFrontIsCounterClockwise(bool counterClockwise) noexcept
{
    gFrontIsCounterClockwise.store(counterClockwise, std::memory_order_relaxed);
}

AFileHandler& Sys::FileHandler() noexcept
{
    static AFileHandler handler;
    return handler;
}

std::wstring Sys::LastErrorMessage()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gLastError;
}

void Sys::SetLastErrorMessage(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gLastError = text;
}

bool ASimpleTexture::SaveToFile(const Objects::KString& path) const
{
    const std::uint64_t bytes = std::uint64_t(m_width) * m_height * 4;
    // A 2 x 2 raster must hold exactly 16 bytes; one made from a file name has zero size and stops
    // here.
    if (m_width == 0 || m_height == 0 || bytes != m_rgba.size() || path.IsEmpty()) return false;
    std::vector<std::uint8_t> out;
    out.reserve(128 + m_rgba.size());
    put32(out, 0x20534444u);  // "DDS "
    put32(out, 124);
    put32(out, 0x1u | 0x2u | 0x4u | 0x8u | 0x1000u);  // caps, height, width, pitch, pixel format
    put32(out, m_height);
    put32(out, m_width);
    put32(out, m_width * 4);
    for (int i = 0; i < 2 + 11; ++i) put32(out, 0);  // depth, mipmaps, reserved
    put32(out, 32);
    put32(out, 0x41u);  // RGB with alpha
    put32(out, 0);
    put32(out, 32);
    // Red takes the lowest byte, which matches the byte order of m_rgba, so the pixels are
    // appended unconverted.
    put32(out, 0x000000ffu);
    put32(out, 0x0000ff00u);
    put32(out, 0x00ff0000u);
    put32(out, 0xff000000u);
    put32(out, 0x1000u);  // texture
    for (int i = 0; i < 4; ++i) put32(out, 0);
    out.insert(out.end(), m_rgba.begin(), m_rgba.end());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Buffered bytes may fail only when closing flushes them, so both results count and a partial
    // file is removed.
    const bool closed = std::fclose(file) == 0;
    if (!(written && closed)) std::remove(path.c_str());
    return written && closed;
}

void GraphicScheme::AddInstance(AFragmentInstance* instance)
{
    // Adding the same instance twice makes two entries, each with its own reference.
    if (instance != nullptr) m_instances.emplace_back(instance);
}

} // namespace Tpx::Devices
