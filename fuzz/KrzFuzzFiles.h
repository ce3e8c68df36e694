// Files for fuzz targets that read through paths: a private folder per process and saving the
// input bytes under a name in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace krzfuzz {

// "/tmp/<prefix>_<pid>", made on first use.
inline const std::string& PrivateFolder(const char* prefix)
{
    static const std::string folder = [prefix] {
        std::string path = std::string("/tmp/") + prefix + "_" + std::to_string(::getpid());
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// Writes the bytes as the whole file; false when it could not be written.
inline bool SaveBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace krzfuzz
