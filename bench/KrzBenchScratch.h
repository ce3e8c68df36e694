// A private folder for the files a bench makes, removed when the program ends.
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

namespace krzbench {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
        : mPath(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(mPath);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

} // namespace krzbench
