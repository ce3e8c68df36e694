// kiv::File: the host's file and path helpers on wide-text paths. Stand-in for the Quv_Platform
// file utilities over std::filesystem: paths are UTF-8 on disk and '/' separates their parts (no
// drive letters, no '\' separators); no file locking, no long-path prefixes, no network shares.
// Nothing throws: a failing file-system call answers false (or an empty text).
#pragma once

#include <string>

namespace kiv {

class File {
public:
    // Text parts of a path (no file-system access).
    // The last part: "a/b.png" gives "b.png", "a/b/" gives "".
    static std::wstring FileName(const std::wstring& path);
    // The last part without its extension: "a/b.tar.gz" gives "b.tar".
    static std::wstring BaseName(const std::wstring& path);
    // The folder part without a trailing separator: "a/b.png" gives "a", "a/b/" gives "a/b", "/b"
    // gives "/", "b.png" gives "".
    static std::wstring PathName(const std::wstring& path);
    // The last part's extension, with its dot when `withDot` ("a/b.png" gives ".png"); empty when
    // the last part has none (a leading dot alone does not start one).
    static std::wstring GetExtensionName(const std::wstring& path, bool withDot);
    // The path with its last part's extension replaced by `extension` (given with its dot), or with
    // `extension` appended when it has none: "a/b.krz" and ".krm" give "a/b.krm".
    static std::wstring ReplaceExtensionName(const std::wstring& path, const std::wstring& extension);
    // Whether the path's extension (dot included) is `extension`, case-insensitively for ASCII
    // letters when `ignoreCase`.
    static bool IsExtensionName(const std::wstring& path, const std::wstring& extension, bool ignoreCase);
    // `folder` and `name` joined by one separator; an absolute `name` or an empty `folder` gives
    // `name`, an empty `name` gives `folder` with a trailing separator.
    static std::wstring ConcatPaths(const std::wstring& folder, const std::wstring& name);
    static bool IsAbsolute(const std::wstring& path);

    // File-system queries and changes.
    static bool Exists(const std::wstring& path);
    static bool FileExists(const std::wstring& path);       // a regular file
    static bool IsFile(const std::wstring& path);           // the same question, as the tools ask it
    static bool DirectoryExists(const std::wstring& path);  // a folder
    // Creates the folder and every missing folder above it; whether it exists afterwards.
    static bool CheckCreateDirectory(const std::wstring& path);
    // Creates the folder (and missing folders above it) only when nothing is there yet; true when
    // this call made it, false when something was there already or it could not be made.
    static bool CreateNewDirectory(const std::wstring& path);
    // Copies a regular file; without `overwrite` an existing destination makes it fail.
    static bool Copy(const std::wstring& source, const std::wstring& destination, bool overwrite);
    // Deletes a folder: with `recursive` its content as well, otherwise only an empty one. A symbolic
    // link is removed as a link, never followed. False when nothing was there or it stayed.
    static bool DeleteFolder(const std::wstring& path, bool recursive);
    static bool Delete(const std::wstring& path);
    // A new file name in `folder` (the system's temporary folder when empty): `prefix`, a unique
    // part and `extension`. The file is created empty (owner access only) so the name stays
    // taken; empty when no file could be made or the prefix or extension holds a separator.
    static std::wstring TempFileName(const std::wstring& folder, const std::wstring& prefix, const std::wstring& extension);
};

// A file name as the host's file calls want it: '\\' separators become '/'; nothing is added,
// resolved or checked (an empty name stays empty).
std::wstring FixFilename(std::wstring path);

} // namespace kiv
