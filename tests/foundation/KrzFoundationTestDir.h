// A fresh temporary folder per test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace krztest {

class KrzTempDir {
public:
    KrzTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "krzfnd-XXXXXX").string();
        // mkdtemp replaces the X's inside the string's own buffer, so pattern holds the real
        // folder name afterwards. On failure mPath stays empty and the check below fails the test.
        if (mkdtemp(pattern.data())) mPath = pattern;
        EXPECT_FALSE(mPath.empty());
    }
    ~KrzTempDir()
    {
        // The error_code form keeps remove_all from throwing out of a destructor.
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    // A copy would share mPath, and the first of the two destroyed would delete the folder under
    // the other.
    KrzTempDir(const KrzTempDir&) = delete;
    KrzTempDir& operator=(const KrzTempDir&) = delete;

    const std::string& Path() const { return mPath; }
    std::string File(const std::string& name) const { return mPath + "/" + name; }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(File(name), std::ios::binary);
        out << bytes;
    }
    std::string Read(const std::string& name) const
    {
        // A missing file reads as an empty string.
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string mPath;
};

} // namespace krztest
