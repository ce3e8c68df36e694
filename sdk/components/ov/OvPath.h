// OvPath: a normalised path text (OvWString) with its separator, split on request into root,
// directory, name, base name and extension (cached until the text changes), and the process-level
// directory calls. The text rules are those of drive (C:\), server-share (\\server\share) and
// backslash paths; with the separator "/" one leading "/" is also a root (POSIX). File-system calls
// take the text as UTF-8. Nothing throws; a result that cannot be allocated is empty or false.
#pragma once

#include "components/ov/OvString.h"
#include "components/ov/OvWStringList.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

// The parts of one path text, built by OvPath::SplitParts.
struct OvPathParts {
    const OvWString* source = nullptr;  // the path text the parts were taken from
    OvWString root;
    OvWString directory;
    OvWString name;
    OvWString baseName;
    OvWString extension;
    char16_t separator = u'\\';
};

class OvPath {
public:
    static char16_t DefaultSeparator() noexcept { return u'\\'; }
    // The separator of this system's file names (the local file transport and the directory calls).
    static char16_t NativeSeparator() noexcept { return u'/'; }
    static std::uint32_t PathLengthLimit() noexcept { return 260; }

    OvPath() noexcept = default;
    OvPath(const char16_t* text) noexcept;
    OvPath(const OvWString& text) noexcept;
    OvPath(const OvWString& text, char32_t separator) noexcept;
    // SetJoined(directory, name).
    OvPath(const OvPath& directory, const OvPath& name) noexcept;
    OvPath(const OvWString& directory, const OvWString& name) noexcept;
    OvPath(const OvPath& other) noexcept;
    OvPath& operator=(const OvPath& other) noexcept;
    OvPath& operator=(const OvWString& text) noexcept;
    virtual ~OvPath();

    // text := Normalize(text) with this path's separator; false (text unchanged) without memory.
    bool Set(const OvWString& text) noexcept;
    // Copies separator and text.
    bool Assign(const OvPath& other) noexcept;
    // directory and name joined: an empty name keeps the directory; a directory that is empty or a
    // bare drive ("C:") is followed directly by the name; otherwise a separator goes between. Then
    // separators are collapsed, trailing ones stripped and parent references resolved.
    bool SetJoined(const OvWString& directory, const OvWString& name) noexcept;

    // The text of a temporary path set with SetJoined: (a, b); ((a, b), c); ((a, b), (c, d)).
    static OvWString Join(const OvWString& a, const OvWString& b) noexcept;
    static OvWString Join(const OvWString& a, const OvWString& b, const OvWString& c) noexcept;
    static OvWString Join(const OvWString& a, const OvWString& b, const OvWString& c, const OvWString& d) noexcept;

    const OvWString& Text() const noexcept { return text; }
    char32_t Separator() const noexcept { return separator; }

    // The parts, split once per text.
    const OvWString& Root() const noexcept;
    const OvWString& Directory() const noexcept;
    const OvWString& Name() const noexcept;
    const OvWString& BaseName() const noexcept;
    const OvWString& Extension() const noexcept;
    // The five parts in that order, appended to `list`; false when memory ran out.
    bool Parts(OvWStringList& list) const noexcept;

    // Two leading backslashes (more than one character), "X:\" (more than two characters), or a
    // leading "/" (POSIX).
    bool IsAbsolute() const noexcept;

    // The process's current directory, normalised with "/" (which becomes the separator).
    bool SetToCurrentDirectory() noexcept;
    // Makes the text the process's current directory.
    bool ChangeDirectory() const noexcept;
    // Creates the directory the text names.
    bool MakeDirectory() const noexcept;

    // The four steps: the other slash becomes `separator`; runs of separators collapse (a leading
    // pair survives); trailing separators go (not from a drive or server root, nor a lone one);
    // "x<s>..<s>" pairs resolve. False (output unchanged) when memory ran out.
    static bool Normalize(const OvWString& text, char16_t separator, OvWString& normalized) noexcept;
    static OvWString Normalize(const OvWString& text, char16_t separator) noexcept;
    static bool CollapseSeparators(OvWString& text, char16_t separator) noexcept;
    static bool StripTrailingSeparators(OvWString& text, char16_t separator) noexcept;
    static bool ResolveParents(OvWString& text, char16_t separator) noexcept;
    // Fills `parts` (every part starts empty); false when memory ran out.
    static bool SplitParts(const OvWString& path, char16_t separator, OvPathParts& parts) noexcept;

private:
    const OvPathParts* EnsureParts() const noexcept;
    void ReleaseParts() const noexcept;

    char32_t separator = U'\\';
    OvWString text;
    mutable OvPathParts* parts = nullptr;
};

// True when the base name, upper-cased, is CON, PRN, AUX or NUL, or COM or LPT followed by one
// digit 1-9. Nothing is refused on its account.
bool OvIsDeviceName(const OvPath& path) noexcept;

// 8-bit forms (locale encoding in and out). The part functions normalise with the backslash and
// copy the part, with its terminator, into `destination` of `capacity` bytes: false, and nothing
// written but an empty text, when it does not fit or the path is null.
bool OvPathRootOf(const char* path, char* destination, std::size_t capacity) noexcept;
bool OvPathDirectoryOf(const char* path, char* destination, std::size_t capacity) noexcept;
bool OvPathNameOf(const char* path, char* destination, std::size_t capacity) noexcept;
bool OvPathBaseNameOf(const char* path, char* destination, std::size_t capacity) noexcept;
bool OvPathExtensionOf(const char* path, char* destination, std::size_t capacity) noexcept;
// Normalises with "/" and creates the directory.
bool OvMakeDirectory(const char* path) noexcept;
// OvPath::Join of the two, under the same buffer rule.
bool OvJoinPaths(const char* first, const char* second, char* destination, std::size_t capacity) noexcept;

} // namespace krzsdk
