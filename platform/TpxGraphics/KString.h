// Tpx::Objects::KString and Tpx::Objects::Float3: the graphics system's text and float triple.
// Stand-in for the TpxObjects types: a UTF-8 text with concatenation, and three floats.
#pragma once

#include <string>

namespace Tpx::Objects {

class KString {
public:
    KString() = default;
    KString(const char* text) : m_text(text != nullptr ? text : "") {}
    KString(std::string text) : m_text(std::move(text)) {}

    const char* c_str() const noexcept { return m_text.c_str(); }
    const std::string& str() const noexcept { return m_text; }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    friend KString operator+(const KString& a, const KString& b) { return KString(a.m_text + b.m_text); }
    friend bool operator==(const KString& a, const KString& b) { return a.m_text == b.m_text; }

private:
    std::string m_text;
};

struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Float3&, const Float3&) = default;
};

} // namespace Tpx::Objects
