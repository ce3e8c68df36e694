/*
 * Splits and joins wide paths as text and runs basic file and folder operations on them. The text
 * functions split at / alone and do not touch the disk. The disk functions convert the path to
 * UTF-8 and use error codes, so a failed operation comes back as false, or as an empty name from
 * TempFileName. Those that answer true or false refuse an empty path first.
 */
#include "Quv_Platform/File.h"

#include "Quv_Platform/StringUtils.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

fs::path toPath(const std::wstring& path) { return fs::path(ToUtf8(path)); }

std::size_t lastSeparator(const std::wstring& path) { return path.find_last_of(L'/'); }

wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

} // namespace

std::wstring File::FileName(const std::wstring& path)
{
    const std::size_t separator = lastSeparator(path);
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring File::BaseName(const std::wstring& path)
{
    const std::wstring name = FileName(path);
    const std::size_t dot = name.find_last_of(L'.');
    // The last dot counts, so a.tar.gz gives a.tar, while .profile is kept whole.
    return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

std::wstring File::PathName(const std::wstring& path)
{
    // a//b gives a, /b gives /, and a/b/ gives a/b because nothing follows its last separator.
    const std::size_t separator = lastSeparator(path);
    if (separator == std::wstring::npos) return std::wstring();
    // Separators in a row count as one; the root keeps its own.
    std::size_t end = separator;
    while (end > 0 && path[end - 1] == L'/') --end;
    return end == 0 ? std::wstring(L"/") : path.substr(0, end);
}

std::wstring File::GetExtensionName(const std::wstring& path, bool withDot)
{
    const std::wstring name = FileName(path);
    const std::size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0) return std::wstring();
    return name.substr(withDot ? dot : dot + 1);
}

std::wstring File::ReplaceExtensionName(const std::wstring& path, const std::wstring& extension)
{
    const std::wstring current = GetExtensionName(path, true);
    // The extension is the tail of the path, so cutting its length is enough. The new one needs
    // its own dot: a.txt with .zip becomes a.zip.
    return path.substr(0, path.size() - current.size()) + extension;
}

bool File::IsExtensionName(const std::wstring& path, const std::wstring& extension, bool ignoreCase)
{
    const std::wstring own = GetExtensionName(path, true);
    // own starts with its dot, so a.txt matches .txt but not txt; an empty extension matches names
    // without one.
    if (own.size() != extension.size()) return false;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const wchar_t a = ignoreCase ? lowerAscii(own[i]) : own[i];
        const wchar_t b = ignoreCase ? lowerAscii(extension[i]) : extension[i];
        if (a != b) return false;
    }
    return true;
}

std::wstring File::ConcatPaths(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || IsAbsolute(name)) return name;
    std::wstring out = folder;
    if (out.back() != L'/') out += L'/';
    return out + name;
}

bool File::IsAbsolute(const std::wstring& path) { return !path.empty() && path.front() == L'/'; }

bool File::Exists(const std::wstring& path)
{
    if (path.empty()) return false;
    std::error_code error;
    // symlink_status looks at the link itself, so a link with no target exists here, while
    // FileExists follows links and answers false.
    return fs::exists(fs::symlink_status(toPath(path), error));
}

bool File::FileExists(const std::wstring& path)
{
    if (path.empty()) return false;
    std::error_code error;
    return fs::is_regular_file(toPath(path), error);
}

bool File::IsFile(const std::wstring& path) { return FileExists(path); }

bool File::DirectoryExists(const std::wstring& path)
{
    if (path.empty()) return false;
    std::error_code error;
    return fs::is_directory(toPath(path), error);
}

bool File::CheckCreateDirectory(const std::wstring& path)
{
    if (path.empty()) return false;
    std::error_code error;
    const fs::path folder = toPath(path);
    fs::create_directories(folder, error);
    // create_directories answers false for a folder that was already there, so the result is a
    // test of what now stands at the path.
    return fs::is_directory(folder, error);
}

bool File::CreateNewDirectory(const std::wstring& path)
{
    if (path.empty()) return false;
    std::error_code error;
    fs::path folder = toPath(path);
    // a/b/ becomes a/b. Otherwise its parent would be a/b itself, created on the next line, and
    // the final step would find it there and answer false.
    if (!folder.has_filename()) folder = folder.parent_path();
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    // create_directory answers false for a folder that was there: the test and the creation are one step.
    return fs::create_directory(folder, error) && !error;
}

bool File::Copy(const std::wstring& source, const std::wstring& destination, bool overwrite)
{
    if (source.empty() || destination.empty()) return false;
    std::error_code error;
    const fs::copy_options options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    return fs::copy_file(toPath(source), toPath(destination), options, error) && !error;
}

bool File::DeleteFolder(const std::wstring& path, bool recursive)
{
    if (path.empty()) return false;
    std::error_code error;
    fs::path folder = toPath(path);
    // "a/b/" names the folder b itself.
    if (!folder.has_filename()) folder = folder.parent_path();
    const fs::file_status status = fs::symlink_status(folder, error);
    // For a link to a folder, just the link goes; the folder it points to keeps its content.
    if (fs::is_symlink(status)) return fs::remove(folder, error) && !error;
    if (!fs::is_directory(status)) return false;
    if (recursive) {
        fs::remove_all(folder, error);
    } else {
        fs::remove(folder, error);
    }
    return !fs::exists(fs::symlink_status(folder, error));
}

bool File::Delete(const std::wstring& path)
{
    if (path.empty()) return false;
    std::error_code error;
    // Takes an empty folder too, and a link rather than its target; a path with nothing there
    // answers false.
    return fs::remove(toPath(path), error) && !error;
}

std::wstring FixFilename(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'\\') c = L'/';
    }
    return path;
}

std::wstring File::TempFileName(const std::wstring& folder, const std::wstring& prefix, const std::wstring& extension)
{
    // A separator in either part could put the file outside the folder asked for.
    if (prefix.find_first_of(L"/\\") != std::wstring::npos || extension.find_first_of(L"/\\") != std::wstring::npos) return {};
    std::error_code error;
    const std::filesystem::path base = folder.empty() ? std::filesystem::temp_directory_path(error)
                                                      : std::filesystem::path(ToUtf8(FixFilename(folder)));
    if (error) return {};
    // mkstemps needs the length after the six X characters in bytes, so it is measured in UTF-8:
    // .txt gives 4.
    const std::string suffix = ToUtf8(extension);
    std::string pattern = (base / (ToUtf8(prefix) + "XXXXXX" + suffix)).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Creates the file while picking the name, so the name is taken at once. The empty file stays
    // for the caller to fill and delete.
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return Utf8ToW(buffer.data());
}

} // namespace kiv
