// kiv::PathResolver: finds a file by a path that may be relative or stale. Stand-in for the
// Quv_Platform path resolver: a list of search folders tried in the order added; no environment
// variables, no URL schemes, no case-insensitive matching. Answers an existing full path or an
// empty text, never a folder.
#pragma once

#include <string>
#include <vector>

namespace kiv {

class PathResolver {
public:
    // Appends a search folder (an empty text is ignored).
    void addPath(const std::wstring& folder);
    const std::vector<std::wstring>& paths() const { return m_paths; }

    // The full, lexically normal path of an existing file: an absolute path that exists as it is;
    // otherwise the path (when relative) or its file name (when absolute) found in `firstFolder`
    // (when given) and then in the search folders, in order. Empty when none holds it.
    std::wstring resolve(const std::wstring& path, const std::wstring& firstFolder = std::wstring()) const;

private:
    std::vector<std::wstring> m_paths;
};

} // namespace kiv
