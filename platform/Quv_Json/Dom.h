// kiv::Dom: the host's JSON value tree. Stand-in for the Quv_Json module, wrapping
// nlohmann::ordered_json: members stay in insertion order, signed, unsigned and floating
// numbers stay apart. Reads never fail and never grow the tree by an index; nothing throws
// but allocation failure. No comments, binary values, JSON pointer or schema support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv {

class Dom;

// A contiguous run of elements (array elements or object members) of a Dom, valid until
// that Dom's container changes. Converts to a vector copy for callers that keep it.
template <typename T>
class DomSpan {
public:
    using value_type = std::remove_cv_t<T>;
    DomSpan() = default;
    DomSpan(T* first, std::size_t count) : m_first(first), m_count(count) {}
    T* begin() const { return m_first; }
    T* end() const { return m_first + m_count; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    T& operator[](std::size_t i) const { return m_first[i]; }
    std::vector<value_type> toVector() const { return std::vector<value_type>(begin(), end()); }
    operator std::vector<value_type>() const { return toVector(); }

private:
    T* m_first = nullptr;
    std::size_t m_count = 0;
};

class Dom {
public:
    enum class Kind : unsigned char { Null, Bool, Int, UInt, Double, String, Array, Object };
    using Member = std::pair<const std::string, Dom>;

    Dom() noexcept;
    Dom(std::nullptr_t) noexcept;
    Dom(bool value);
    Dom(int value);
    Dom(unsigned int value);
    Dom(long value);
    Dom(unsigned long value);
    Dom(long long value);
    Dom(unsigned long long value);
    Dom(double value);
    Dom(const char* text);  // null pointer: the Null value
    Dom(const std::string& text);
    Dom(std::string&& text);
    Dom(const Dom& other);
    Dom(Dom&& other) noexcept;
    Dom& operator=(const Dom& other);
    Dom& operator=(Dom&& other) noexcept;
    ~Dom();

    static Dom Null() { return Dom(); }
    static Dom Array();
    static Dom Object();

    Kind kind() const noexcept;
    bool isNull() const noexcept { return kind() == Kind::Null; }
    bool isBool() const noexcept { return kind() == Kind::Bool; }
    bool isInt() const noexcept { return kind() == Kind::Int || kind() == Kind::UInt; }  // any integer
    bool isUnsigned() const noexcept { return kind() == Kind::UInt; }
    bool isDouble() const noexcept { return kind() == Kind::Double; }
    bool isNumber() const noexcept { return isInt() || isDouble(); }
    bool isString() const noexcept { return kind() == Kind::String; }
    bool isArray() const noexcept { return kind() == Kind::Array; }
    bool isObject() const noexcept { return kind() == Kind::Object; }

    // Typed reads: the default for Null and for other kinds. asInt takes unsigned values up to
    // INT64_MAX; asDouble also reads integers (a configuration's "5" is 5.0, not the default).
    std::string asString(const std::string& defaultValue = std::string()) const;
    // The text of a string value where it lies, valid until the value changes; empty for every
    // other kind. Reads without a copy.
    std::string_view textView() const noexcept;
    std::int64_t asInt(std::int64_t defaultValue = 0) const;
    double asDouble(double defaultValue = 0.0) const;
    bool asBool(bool defaultValue = false) const;

    // Members by name. The non-const form turns Null into an object and adds a missing member
    // as Null (linear in the member count); on any other kind it hands out a scratch Null
    // that belongs to no tree. The const form reads a missing member as Null.
    Dom& operator[](const std::string& key);
    Dom& operator[](const char* key);
    const Dom& operator[](const std::string& key) const;
    const Dom& operator[](const char* key) const;
    bool has(const std::string& key) const;
    bool erase(const std::string& key);

    // Elements by index. An index past the end or on a non-array reads Null and never grows
    // the array; the non-const form then hands out a scratch Null.
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Dom& operator[](I index) { return element(toIndex(index)); }
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    const Dom& operator[](I index) const { return element(toIndex(index)); }

    // Elements of an array (none otherwise) and members of an object in stored order (none
    // otherwise).
    DomSpan<Dom> array();
    DomSpan<const Dom> array() const;
    DomSpan<Member> objects();
    DomSpan<const Member> objects() const;

    // Array and object element count; 0 for every other kind.
    std::size_t size() const noexcept;

    // Makes this an empty array unless it is one; returns it.
    Dom& toArray();
    // Makes room for that many elements in an array or members in an object (no other kind
    // changes), so that filling it moves no element made before; returns this value.
    Dom& reserve(std::size_t count);
    // Appends to an array (Null becomes one first) and returns the new element; on other kinds
    // nothing is appended and a scratch Null comes back.
    Dom& append(const Dom& value);
    Dom& append(Dom&& value);
    Dom& append();

    // Deep equality. Signed and unsigned integers are one kind (1 == 1u), integers and doubles
    // are not (1 != 1.0), object member order does not count and NaN equals NaN.
    bool operator==(const Dom& other) const;
    bool operator!=(const Dom& other) const { return !(*this == other); }

    // JSON text. Both texts empty: compact. Otherwise one member or element per line, each
    // level indented by `indent`, lines ended by `lineBreak` ("\n" when empty). Doubles print
    // exactly (shortest round trip, 5.0 keeps its ".0"), NaN and infinities as null, and
    // invalid UTF-8 in texts as U+FFFD.
    std::string ToJson(const std::string& indent = std::string(),
                       const std::string& lineBreak = std::string()) const;

private:
    friend struct DomAccess;
    template <typename I>
    static std::size_t toIndex(I index) {
        if constexpr (std::is_signed_v<I>) {
            if (index < 0) return static_cast<std::size_t>(-1);
        }
        return static_cast<std::size_t>(index);
    }
    Dom& element(std::size_t index);
    const Dom& element(std::size_t index) const;

    // The wrapped ordered_json lives here (size and alignment checked where it is complete).
    alignas(8) unsigned char m_storage[16];
};

} // namespace kiv
