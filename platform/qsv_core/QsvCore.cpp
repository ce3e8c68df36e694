/*
 * Converts the two string classes between UTF-8 and wide text, writes files through a C stream
 * laid over a POSIX descriptor, and creates or removes folders. A stream has to be opened before
 * writes and seeks take effect. A short write is remembered in m_failed until close reports it;
 * the destructor closes too, but drops that result.
 */
#include "qsv_core/FileDataStream.h"
#include "qsv_core/QsvString.h"

#include "Quv_Platform/StringUtils.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace qsv {

std::wstring UTF8String::Wide() const { return kiv::Utf8ToW(m_text); }

void UTF8String::Assign(std::wstring_view text) { m_text = kiv::ToUtf8(text); }

std::string WideString::Utf8() const { return kiv::ToUtf8(m_text); }

void WideString::AssignUtf8(std::string_view text) { m_text = kiv::Utf8ToW(text); }

FileDataStream::FileDataStream(const IString& path, const char* mode, std::size_t bufferSize)
    : m_path(path.Utf8()), m_mode(mode != nullptr ? mode : ""), m_bufferSize(bufferSize)
{
}

FileDataStream::~FileDataStream() { close(); }

bool FileDataStream::open()
{
    if (m_file != nullptr || m_path.empty() || m_mode.empty()) return false;
    const bool plus = m_mode.find('+') != std::string::npos;
    // O_NOFOLLOW refuses a symbolic link only as the last path component; links among the parent
    // folders are still followed.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (m_mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return false;
    }
    // The 0600 permissions apply only when this call creates the file; an existing file keeps its
    // own.
    const int fd = ::open(m_path.c_str(), flags, 0600);
    if (fd < 0) return false;
    // The open above created or truncated the file; fdopen only wraps the descriptor.
    m_file = ::fdopen(fd, m_mode.c_str());
    // The stream takes over the descriptor only on success, so here it must be closed by hand or
    // it would leak.
    if (m_file == nullptr) {
        ::close(fd);
        return false;
    }
    // setvbuf must come before any other operation on the stream; size 0 keeps the library's
    // default buffer.
    if (m_bufferSize > 0) std::setvbuf(m_file, nullptr, _IOFBF, m_bufferSize);
    m_failed = false;
    return true;
}

bool FileDataStream::close()
{
    if (m_file == nullptr) return false;
    const bool flushed = std::fflush(m_file) == 0;
    // Runs even after a failed flush, since the stream has to be released either way.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return flushed && closed && !m_failed;
}

bool FileDataStream::resetWrite()
{
    if (m_file == nullptr) return false;
    return std::fseek(m_file, 0, SEEK_SET) == 0;
}

std::int64_t FileDataStream::write(const void* source, std::int64_t length)
{
    if (m_file == nullptr || source == nullptr || length <= 0) return 0;
    const std::size_t written = std::fwrite(source, 1, static_cast<std::size_t>(length), m_file);
    if (written != static_cast<std::size_t>(length)) m_failed = true;
    return static_cast<std::int64_t>(written);
}

bool FileDataStream::flushWrite() { return m_file != nullptr && std::fflush(m_file) == 0; }

std::int64_t FileDataStream::seekWrite(std::int64_t offset, int origin)
{
    if (m_file == nullptr) return 0;
    const int whence = origin == 1 ? SEEK_CUR : (origin == 2 ? SEEK_END : SEEK_SET);
    ::fseeko(m_file, static_cast<off_t>(offset), whence);  // a refused seek keeps the position
    return static_cast<std::int64_t>(::ftello(m_file));
}

int FileSystem::MakeDirectory(const IString& path)
{
    const std::string text = path.Utf8();
    if (text.empty()) return kFailed;
    std::error_code error;
    const std::filesystem::path folder(text);
    if (std::filesystem::is_directory(folder, error)) return kExists;
    if (std::filesystem::create_directories(folder, error)) return kCreated;
    // create_directories also returns false when the folder already exists, for instance because
    // another process made it after the first check, so the folder is tested again.
    return std::filesystem::is_directory(folder, error) ? kExists : kFailed;
}

bool FileSystem::Remove(const IString& path)
{
    const std::string text = path.Utf8();
    if (text.empty()) return false;
    std::error_code error;
    return std::filesystem::remove(std::filesystem::path(text), error);
}

} // namespace qsv
