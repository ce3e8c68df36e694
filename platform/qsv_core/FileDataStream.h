// qsv::FileDataStream and qsv::FileSystem: files and folders of the platform core. Stand-in over
// POSIX: a file stream opened with a C mode text ("rb", "wb", "wb+", "ab" ...) through a buffer of
// the given size; created files are readable and writable by their owner only, and a symbolic link
// at the path is never followed. Paths are UTF-8 (either separator is accepted by the callers;
// the file system sees them as given).
#pragma once

#include "qsv_core/DataStream.h"
#include "qsv_core/QsvString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qsv {

class FileDataStream final : public IDataStream, public IDataWriteStream {
public:
    FileDataStream(const IString& path, const char* mode, std::size_t bufferSize);
    ~FileDataStream() override;
    FileDataStream(const FileDataStream&) = delete;
    FileDataStream& operator=(const FileDataStream&) = delete;

    // Opens the file; false when it cannot be opened (or is open already).
    bool open();
    // Flushes and closes; false when a write or the flush failed.
    bool close();
    bool isOpen() const noexcept { return m_file != nullptr; }

    bool resetWrite() override;
    bool openWrite() override { return open(); }
    bool closeWrite() override { return close(); }
    std::int64_t write(const void* source, std::int64_t length) override;
    bool flushWrite() override;
    std::int64_t seekWrite(std::int64_t offset, int origin) override;
    std::int64_t seekWriteStrict(std::int64_t offset, int origin) override { return seekWrite(offset, origin); }

private:
    std::string m_path;
    std::string m_mode;
    std::size_t m_bufferSize;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

class FileSystem {
public:
    enum MakeDirectoryStatus : int { kCreated = 0, kExists = 1, kFailed = 2 };
    // Creates the folder and its missing parents.
    static int MakeDirectory(const IString& path);
    // Removes a file or an empty folder; false when nothing was removed.
    static bool Remove(const IString& path);
};

} // namespace qsv
