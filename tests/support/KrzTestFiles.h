// Files for tests: the public sample models' folder (KRZ_SAMPLES_DIR, from the environment or the
// build), a private folder per test that is removed afterwards, and whole-file text reads and
// writes. Header-only.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace krztest {

// The sample models' folder; empty when neither the environment nor the build names one.
inline std::filesystem::path KrzSamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    return {};
#endif
}

// A new folder of its own in the temporary folder, removed with everything in it at destruction.
class KrzTestFolder {
public:
    explicit KrzTestFolder(const std::string& prefix)
    {
        static std::atomic<int> counter{0};
        mPath = std::filesystem::temp_directory_path() /
                (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(mPath);
    }
    ~KrzTestFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    KrzTestFolder(const KrzTestFolder&) = delete;
    KrzTestFolder& operator=(const KrzTestFolder&) = delete;

    const std::filesystem::path& Get() const { return mPath; }
    std::string Path(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

inline void KrzWriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string KrzReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace krztest
