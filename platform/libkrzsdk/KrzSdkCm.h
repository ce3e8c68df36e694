// krzsdk_cm_wend: the path functions of the separately built scene SDK library that the asset
// references use (temporary names, extension changes, relative paths) with its string class.
// Stand-in over this project's own scene SDK foundation (paths are UTF-8, "/" and "\" both
// separate).
#pragma once

#include <string>

namespace krzsdk_cm_wend {

class KString {
public:
    KString() = default;
    explicit KString(const char* text) : m_text(text != nullptr ? text : "") {}
    explicit KString(std::string text) : m_text(std::move(text)) {}
    ~KString() = default;
    KString(const KString&) = default;
    KString& operator=(const KString&) = default;

    const char* Buffer() const noexcept { return m_text.c_str(); }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    KString operator+(const char* text) const { return KString(m_text + (text != nullptr ? text : "")); }

private:
    std::string m_text;
};

// A new temporary file name starting with `prefix` in `folder` (the scene SDK's temporary folder,
// KrzGetTempPath, when the folder is null or empty). The name is reserved by an empty file of that name, which
// the caller removes with whatever it derives from it; empty on failure.
KString GetTempName(const char* folder, const char* prefix);
// The path with the extension of its last component replaced (appended when it has none);
// `extension` carries its dot.
KString ChangeFileExtension(const char* path, const char* extension);
// Whether the path is relative (no drive, no network or POSIX root).
bool GetIsRelativePath(const char* path);
// `toPath` relative to the folder `fromFolder` (which ends with a separator); `toPath` as it is
// when the roots differ, empty when either path is too long.
KString GetRelativeFilePath(const char* fromFolder, const char* toPath);

} // namespace krzsdk_cm_wend
