// Small file helpers of the components tests: whole files as strings and a temporary folder that
// goes with its contents.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace krztest {

// Reads and writes whole files as raw bytes and gives a test a folder of its own under /tmp.
// Neither file helper reports a failure: a file that cannot be opened reads as an empty string.
// TemporaryFolder makes the folder when built and removes it when destroyed, so it must outlive
// the use of its files.
inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class TemporaryFolder {
public:
    explicit TemporaryFolder(const char* prefix = "krzcomponents")
    {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        // mkdtemp replaces the six X in place, so pattern holds the real name only after the call.
        // On failure mPath stays empty.
        if (::mkdtemp(pattern.data())) mPath = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing on a failed removal.
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    // A copy would remove the same folder a second time.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string At(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

} // namespace krztest
