// kiv::DomReaderJson and kiv::DomWriterJson: JSON text and files to and from kiv::Dom.
// Stand-in for the Quv_Json reader and writer. Input is untrusted: strict JSON only (no
// comments, NaN, trailing commas or invalid UTF-8), nesting limited to kMaxDepth; a failure
// leaves the target Dom unchanged and names the place. Paths are wide texts (UTF-8 on disk).
#pragma once

#include "Quv_Json/Dom.h"

#include <string>
#include <string_view>

namespace kiv {

class DomReaderJson {
public:
    static constexpr int kMaxDepth = 512;

    static bool FromFilename(Dom& dom, const std::wstring& path, std::string* error = nullptr);
    static bool FromString(Dom& dom, std::string_view text, std::string* error = nullptr);
};

class DomWriterJson {
public:
    // The indentation unit and the line end, in that order; both empty: compact.
    struct Settings {
        std::string indent;
        std::string lineBreak;
    };

    // Writes a temporary file beside the target and renames it over the target, so a failed
    // write leaves an existing file as it was. Texts that are not valid UTF-8 fail the write.
    static bool ToFilename(const std::wstring& path, const Dom& dom, const Settings& settings,
                           std::string* error = nullptr);
    static bool ToString(std::string& out, const Dom& dom, const Settings& settings,
                         std::string* error = nullptr);
};

} // namespace kiv
