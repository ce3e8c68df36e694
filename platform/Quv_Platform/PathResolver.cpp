/*
 * Turns a possibly outdated path into the full path of a file that exists on disk. An absolute
 * path is tested as given first; otherwise the path, or just its file name, is joined to the
 * caller's folder and then to the stored folders, and the first hit ends the search. Each
 * candidate passes through the same test, where an empty path means a miss.
 */
#include "Quv_Platform/PathResolver.h"

#include "Quv_Platform/StringUtils.h"

#include <filesystem>
#include <system_error>

namespace kiv {
namespace {

namespace fs = std::filesystem;

// The absolute, lexically normal form of an existing non-folder entry, or an empty path.
fs::path existingFile(const fs::path& candidate)
{
    // The error_code overloads report a failure as a value, so an unreadable candidate counts as a
    // miss instead of throwing.
    std::error_code error;
    const fs::file_status status = fs::status(candidate, error);
    if (error || !fs::exists(status) || fs::is_directory(status)) return fs::path();
    fs::path absolute = fs::absolute(candidate, error);
    if (error) return fs::path();
    return absolute.lexically_normal();
}

} // namespace

void PathResolver::addPath(const std::wstring& folder)
{
    if (!folder.empty()) m_paths.push_back(folder);
}

std::wstring PathResolver::resolve(const std::wstring& path, const std::wstring& firstFolder) const
{
    if (path.empty()) return std::wstring();
    const fs::path given(ToUtf8(path));
    if (given.is_absolute()) {
        const fs::path found = existingFile(given);
        if (!found.empty()) return Utf8ToW(found.string());
    }
    // A stale absolute path is looked for by its file name.
    const fs::path relative = given.is_absolute() ? given.filename() : given;
    // A path that ends in a separator has no file name, so a missing /old/maps/ ends here.
    if (relative.empty()) return std::wstring();
    auto tryFolder = [&relative](const std::wstring& folder) {
        return folder.empty() ? fs::path() : existingFile(fs::path(ToUtf8(folder)) / relative);
    };
    fs::path found = tryFolder(firstFolder);
    for (std::size_t i = 0; found.empty() && i < m_paths.size(); ++i) found = tryFolder(m_paths[i]);
    return found.empty() ? std::wstring() : Utf8ToW(found.string());
}

} // namespace kiv
