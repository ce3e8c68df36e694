// Path grammar of the SDK: joining, splitting, extensions, cleaning, full and relative paths. Paths
// are UTF-8; "/" and "\" are both separators on input. Drive ("C:...") and network ("\\server\share")
// forms are parsed on every platform; a path with one leading "/" is a POSIX absolute path.
// Cleaned drive, network and relative paths use "\"; cleaned POSIX absolute paths use "/".
#pragma once

#include "foundation/KrzString.h"

#include <cstddef>

namespace krzsdk {

// True when the path is non-null, holds no ":", and starts with neither "\\", "//" nor a single "/".
bool KrzPathIsRelative(const char* path) noexcept;

// name alone when it is absolute; else folder, a separator when folder is non-empty and ends with
// none, then name. Cleaned when `clean` is true.
KrzString KrzPathBind(const char* folder, const char* name, bool clean) noexcept;

// Text before the last "/" (or, with no "/", before the last "\"); empty with neither.
KrzString KrzPathGetFolderName(const char* path) noexcept;
// Text after the last "/" (or "\"; the whole path with neither); without withExtension the text
// from its last "." on is removed.
KrzString KrzPathGetFileName(const char* path, bool withExtension) noexcept;
// Text after the last "." when that dot lies after the last separator; the dot is not included.
KrzString KrzPathGetExtension(const char* path) noexcept;
// Replaces the extension of the last path component (or appends newExtension, which carries its
// dot, when the component has none). Only the last component is ever edited.
KrzString KrzPathChangeExtension(const char* path, const char* newExtension) noexcept;

// Resolves "." and ".." and collapses separators. Empty for a rooted path that climbs above its root
// and for a relative path that resolves to nothing.
KrzString KrzPathClean(const char* path) noexcept;
// A relative path is prefixed with the current folder (at most 1,024 bytes; the temporary folder
// when it cannot be read); the result is cleaned.
KrzString KrzPathGetFullPath(const char* path) noexcept;
// Drive root (up to the last ":"), network root ("\\server\share") or empty; in upper case.
KrzString KrzPathGetRoot(const char* path) noexcept;
// Folder of the path followed by "/" (the current folder when it has none), without its root.
KrzString KrzPathGetFolderBelowRoot(const char* path) noexcept;
// Replaces every separator of the text by NUL and stores a pointer to the character after each, at
// most `capacity` of them. Returns the number of separators minus one.
int KrzPathSplitInPlace(char* path, char** parts, int capacity) noexcept;
// Path of target relative to the folder of base; the full target when the roots differ; empty when
// either full path exceeds 260 characters. A base or target naming a folder must end with a separator.
KrzString KrzPathGetRelativePath(const char* base, const char* target) noexcept;
// target relative to the folder of reference (used to store media file names in scene files).
KrzString KrzPathMakeRelative(const char* reference, const char* target) noexcept;

// UTF-16 helpers of the folder iterator.
bool KrzWideCharInSet(char16_t character, const char16_t* set) noexcept;
int KrzWideCountTokens(const char16_t* text, const char16_t* delimiters) noexcept;
// Copies the index-th token into a buffer of 260 units; empty when out of range or longer than 259.
void KrzWideTokenAt(char16_t* buffer, int index, const char16_t* text,
                    const char16_t* delimiters) noexcept;
// UTF-16 form of KrzPathClean for sources of at most 260 units; network form only for a leading
// "\\". Fails (false, empty destination) rather than cutting a result longer than capacity - 1.
bool KrzWidePathClean(char16_t* destination, std::size_t capacity, const char16_t* source) noexcept;

} // namespace krzsdk
