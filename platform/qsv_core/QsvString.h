// qsv::IString, qsv::UTF8String and qsv::WideString: the platform core's text interface and its
// two stored forms. Stand-in for the qsv_core string classes: a UTF-8 and a wide text behind one
// interface, converted on demand (malformed UTF-8 becomes U+FFFD). UTF8String orders by bytes, the
// platform core's text comparison.
#pragma once

#include <string>
#include <string_view>

namespace qsv {

class IString {
public:
    virtual ~IString() = default;
    virtual std::string Utf8() const = 0;
    virtual std::wstring Wide() const = 0;
    virtual void Assign(std::wstring_view text) = 0;
    virtual void AssignUtf8(std::string_view text) = 0;
    virtual bool IsEmpty() const = 0;
};

class UTF8String final : public IString {
public:
    UTF8String() = default;
    explicit UTF8String(std::string text) : m_text(std::move(text)) {}
    explicit UTF8String(const IString& other) : m_text(other.Utf8()) {}

    std::string Utf8() const override { return m_text; }
    std::wstring Wide() const override;
    void Assign(std::wstring_view text) override;
    void AssignUtf8(std::string_view text) override { m_text.assign(text); }
    bool IsEmpty() const override { return m_text.empty(); }
    const std::string& Text() const noexcept { return m_text; }

    friend bool operator==(const UTF8String& a, const UTF8String& b) { return a.m_text == b.m_text; }
    friend bool operator<(const UTF8String& a, const UTF8String& b) { return a.m_text < b.m_text; }

private:
    std::string m_text;
};

class WideString final : public IString {
public:
    WideString() = default;
    explicit WideString(std::wstring text) : m_text(std::move(text)) {}
    explicit WideString(const IString& other) : m_text(other.Wide()) {}

    std::string Utf8() const override;
    std::wstring Wide() const override { return m_text; }
    void Assign(std::wstring_view text) override { m_text.assign(text); }
    void AssignUtf8(std::string_view text) override;
    bool IsEmpty() const override { return m_text.empty(); }
    const std::wstring& Text() const noexcept { return m_text; }

    friend bool operator==(const WideString& a, const WideString& b) { return a.m_text == b.m_text; }

private:
    std::wstring m_text;
};

} // namespace qsv
