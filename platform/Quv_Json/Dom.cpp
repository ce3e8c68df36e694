/*
 * Implements a JSON value type as a thin layer over a Json object built in raw storage inside each
 * Dom. Nodes of a tree are handed out in place, as Dom references and spans over the Json elements
 * themselves, so adding to an array or object may move its elements and invalidate them. Reads
 * through a const Dom answer a missing place with one shared Null; the mutable accessors give a
 * scratch value instead, so a misdirected write is lost without harming a tree. Text output uses
 * the library's serializer, with a filter that swaps in other indents and line breaks.
 */
#include "Quv_Json/DomInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace kiv {
namespace {

// Built once on first use and shared by all const lookups that miss. It is Null itself, so a chain
// of lookups through it keeps returning it.
const Dom& constNull() {
    static const Dom null;
    return null;
}

// Writes into a missing place must land somewhere that no tree shares; each hand-out starts
// from Null again so that an earlier stray write is not read back.
Dom& scratchNull() {
    // One per thread, so threads do not see each other's stray writes. A later hand-out on the
    // same thread resets it, so a reference into the scratch value must not be kept across another
    // miss.
    thread_local Dom scratch;
    scratch = Dom();
    return scratch;
}

Json* construct(unsigned char* storage) { return new (storage) Json(); }

// A signed and an unsigned number are equal if the signed one is not negative and the values
// match: 5 equals 5u. A plain cast would also make -1 equal 18446744073709551615, which the sign
// test prevents.
bool integersEqual(const Json& a, const Json& b) {
    const bool aUnsigned = a.is_number_unsigned();
    const bool bUnsigned = b.is_number_unsigned();
    if (aUnsigned == bUnsigned) {
        return aUnsigned ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                         : a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    const std::int64_t s = aUnsigned ? b.get<std::int64_t>() : a.get<std::int64_t>();
    const std::uint64_t u = aUnsigned ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
    return s >= 0 && static_cast<std::uint64_t>(s) == u;
}

bool equal(const Json& a, const Json& b);

bool objectsEqual(const Json::object_t& a, const Json::object_t& b) {
    if (a.size() != b.size()) return false;
    // Member order does not count: compare by sorted keys so large objects stay n log n.
    std::vector<const Json::object_t::value_type*> left, right;
    // Pointers are sorted instead of members, so no value is copied and both objects keep their
    // order.
    left.reserve(a.size());
    right.reserve(b.size());
    for (const auto& member : a) left.push_back(&member);
    for (const auto& member : b) right.push_back(&member);
    const auto byKey = [](const auto* x, const auto* y) { return x->first < y->first; };
    std::sort(left.begin(), left.end(), byKey);
    std::sort(right.begin(), right.end(), byKey);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i]->first != right[i]->first || !equal(left[i]->second, right[i]->second))
            return false;
    }
    return true;
}

bool equal(const Json& a, const Json& b) {
    // is_number_integer holds for signed and unsigned alike, so this must come before the type
    // comparison, which would call the two kinds different. An integer and a double stay unequal,
    // even 1 and 1.0.
    if (a.is_number_integer() && b.is_number_integer()) return integersEqual(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case Json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        // NaN differs from itself under ==; treating two NaNs as equal lets a tree that holds one
        // compare equal to its copy.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
        const auto& x = a.get_ref<const Json::array_t&>();
        const auto& y = b.get_ref<const Json::array_t&>();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!equal(x[i], y[i])) return false;
        return true;
    }
    case Json::value_t::object:
        return objectsEqual(a.get_ref<const Json::object_t&>(), b.get_ref<const Json::object_t&>());
    default: return a == b;
    }
}

// Re-indents nlohmann's one-tab pretty print while it is written: raw tabs and line feeds
// never occur inside its strings (they are escaped), so each "\n" plus tabs is one line
// break plus levels.
class ReindentingOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
    ReindentingOutput(std::string& out, const std::string& indent, const std::string& lineBreak)
        : m_out(out), m_indent(indent), m_lineBreak(lineBreak) {}

    // Goes through the block version, so that single characters and blocks share the same
    // line-start state.
    void write_character(char c) override { write_characters(&c, 1); }
    void write_characters(const char* s, std::size_t length) override {
        while (length > 0) {
            if (m_lineStart) {
                // Tabs are levels only at the start of a line. With two spaces as indent and
                // "\r\n" as break, "{", line feed, tab, "a" comes out as "{", "\r\n", two spaces,
                // "a".
                while (length > 0 && *s == '\t') {
                    m_out += m_indent;
                    ++s;
                    --length;
                }
                // The block ended among the tabs; m_lineStart stays set because the next block may
                // go on with more of them.
                if (length == 0) return;
                m_lineStart = false;
            }
            const auto* lineFeed = static_cast<const char*>(std::memchr(s, '\n', length));
            if (!lineFeed) {
                m_out.append(s, length);
                return;
            }
            const auto before = static_cast<std::size_t>(lineFeed - s);
            m_out.append(s, before);
            m_out += m_lineBreak;
            m_lineStart = true;
            s = lineFeed + 1;
            length -= before + 1;
        }
    }

private:
    // The three strings are held by reference and must outlive the serializer that writes through
    // this object.
    std::string& m_out;
    const std::string& m_indent;
    const std::string& m_lineBreak;
    // Kept between calls, because the serializer delivers its text in pieces that can end anywhere
    // in a line.
    bool m_lineStart = false;
};

} // namespace

Dom::Dom() noexcept { construct(m_storage); }
Dom::Dom(std::nullptr_t) noexcept : Dom() {}
Dom::Dom(bool value) { new (m_storage) Json(value); }
// The casts bring each integer width to one of two stored kinds, signed or unsigned, which kind()
// later reports as Int or UInt.
Dom::Dom(int value) { new (m_storage) Json(static_cast<std::int64_t>(value)); }
Dom::Dom(unsigned int value) { new (m_storage) Json(static_cast<std::uint64_t>(value)); }
Dom::Dom(long value) { new (m_storage) Json(static_cast<std::int64_t>(value)); }
Dom::Dom(unsigned long value) { new (m_storage) Json(static_cast<std::uint64_t>(value)); }
Dom::Dom(long long value) { new (m_storage) Json(static_cast<std::int64_t>(value)); }
Dom::Dom(unsigned long long value) { new (m_storage) Json(static_cast<std::uint64_t>(value)); }
Dom::Dom(double value) { new (m_storage) Json(value); }
Dom::Dom(const char* text) {
    // A null pointer becomes Null; building a string from it would be undefined.
    if (text) new (m_storage) Json(text);
    else construct(m_storage);
}
Dom::Dom(const std::string& text) { new (m_storage) Json(text); }
Dom::Dom(std::string&& text) { new (m_storage) Json(std::move(text)); }
Dom::Dom(const Dom& other) { new (m_storage) Json(DomAccess::json(other)); }
// The source is left as a Null value that can still be used and destroyed.
Dom::Dom(Dom&& other) noexcept { new (m_storage) Json(std::move(DomAccess::json(other))); }
Dom& Dom::operator=(const Dom& other) {
    // Json takes the right-hand side by value, so the copy exists before the old content goes.
    // That lets a Dom be assigned one of its own descendants.
    if (this != &other) DomAccess::json(*this) = DomAccess::json(other);
    return *this;
}
Dom& Dom::operator=(Dom&& other) noexcept {
    if (this != &other) DomAccess::json(*this) = std::move(DomAccess::json(other));
    return *this;
}
// The storage is plain bytes to the language, so the Json inside must be destroyed explicitly.
Dom::~Dom() { DomAccess::json(*this).~Json(); }

Dom Dom::Array() { return DomAccess::adopt(Json::array()); }
Dom Dom::Object() { return DomAccess::adopt(Json::object()); }

Dom::Kind Dom::kind() const noexcept {
    switch (DomAccess::json(*this).type()) {
    case Json::value_t::boolean: return Kind::Bool;
    case Json::value_t::number_integer: return Kind::Int;
    case Json::value_t::number_unsigned: return Kind::UInt;
    case Json::value_t::number_float: return Kind::Double;
    case Json::value_t::string: return Kind::String;
    case Json::value_t::array: return Kind::Array;
    case Json::value_t::object: return Kind::Object;
    default: return Kind::Null;
    }
}

std::string Dom::asString(const std::string& defaultValue) const {
    const Json& j = DomAccess::json(*this);
    return j.is_string() ? j.get_ref<const std::string&>() : defaultValue;
}

// The view points into the stored string and ends with the next change to it. A non-string gives
// an empty view, the same as an empty string does.
std::string_view Dom::textView() const noexcept {
    const Json& j = DomAccess::json(*this);
    return j.is_string() ? std::string_view(j.get_ref<const std::string&>()) : std::string_view();
}

std::int64_t Dom::asInt(std::int64_t defaultValue) const {
    const Json& j = DomAccess::json(*this);
    // Asked first because is_number_integer is also true for unsigned values. 9223372036854775807
    // is returned as it is, one more gives the default; doubles are not converted either.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(u)
                   : defaultValue;
    }
    return j.is_number_integer() ? j.get<std::int64_t>() : defaultValue;
}

// Takes any number. Integers beyond 2^53 are rounded to the nearest double: 9007199254740993 comes
// back as 9007199254740992.
double Dom::asDouble(double defaultValue) const {
    const Json& j = DomAccess::json(*this);
    if (j.is_number_float()) return j.get<double>();
    if (j.is_number_unsigned()) return static_cast<double>(j.get<std::uint64_t>());
    if (j.is_number_integer()) return static_cast<double>(j.get<std::int64_t>());
    return defaultValue;
}

bool Dom::asBool(bool defaultValue) const {
    const Json& j = DomAccess::json(*this);
    return j.is_boolean() ? j.get<bool>() : defaultValue;
}

// Creates what is missing: on a Null, d["a"]["b"] = 1 builds {"a":{"b":1}}. Merely reading an
// absent key this way adds a Null member, so use a const Dom to look without changing. Other kinds
// are not overwritten and give the scratch value.
Dom& Dom::operator[](const std::string& key) {
    Json& j = DomAccess::json(*this);
    if (j.is_null()) j = Json::object();
    if (!j.is_object()) return scratchNull();
    return DomAccess::dom(j[key]);
}

Dom& Dom::operator[](const char* key) {
    if (!key) return scratchNull();
    return (*this)[std::string(key)];
}

// Does not insert. An absent key and a member that holds Null look alike here; has() tells them
// apart.
const Dom& Dom::operator[](const std::string& key) const {
    const Json& j = DomAccess::json(*this);
    if (!j.is_object()) return constNull();
    const auto& object = j.get_ref<const Json::object_t&>();
    const auto found = object.find(key);
    return found == object.end() ? constNull() : DomAccess::dom(found->second);
}

const Dom& Dom::operator[](const char* key) const {
    if (!key) return constNull();
    return (*this)[std::string(key)];
}

bool Dom::has(const std::string& key) const {
    const Json& j = DomAccess::json(*this);
    return j.is_object() && j.contains(key);
}

bool Dom::erase(const std::string& key) {
    Json& j = DomAccess::json(*this);
    return j.is_object() && j.erase(key) > 0;
}

Dom& Dom::element(std::size_t index) {
    Json& j = DomAccess::json(*this);
    // Does not grow the array: writing to index size() goes to the scratch value, and append is
    // the way to add.
    if (!j.is_array() || index >= j.size()) return scratchNull();
    return DomAccess::dom(j.get_ref<Json::array_t&>()[index]);
}

const Dom& Dom::element(std::size_t index) const {
    const Json& j = DomAccess::json(*this);
    if (!j.is_array() || index >= j.size()) return constNull();
    return DomAccess::dom(j.get_ref<const Json::array_t&>()[index]);
}

DomSpan<Dom> Dom::array() {
    Json& j = DomAccess::json(*this);
    if (!j.is_array()) return {};
    auto& elements = j.get_ref<Json::array_t&>();
    // The elements are viewed in place as Dom, which relies on Dom having exactly the size and
    // layout of Json. The span is invalid once the array grows.
    return {reinterpret_cast<Dom*>(elements.data()), elements.size()};
}

DomSpan<const Dom> Dom::array() const {
    const Json& j = DomAccess::json(*this);
    if (!j.is_array()) return {};
    const auto& elements = j.get_ref<const Json::array_t&>();
    return {reinterpret_cast<const Dom*>(elements.data()), elements.size()};
}

DomSpan<Dom::Member> Dom::objects() {
    Json& j = DomAccess::json(*this);
    if (!j.is_object()) return {};
    auto& members = j.get_ref<Json::object_t&>();
    // Likewise lays Member over the object's name and value pairs, so the two types must keep the
    // same layout.
    return {reinterpret_cast<Member*>(members.data()), members.size()};
}

DomSpan<const Dom::Member> Dom::objects() const {
    const Json& j = DomAccess::json(*this);
    if (!j.is_object()) return {};
    const auto& members = j.get_ref<const Json::object_t&>();
    return {reinterpret_cast<const Member*>(members.data()), members.size()};
}

std::size_t Dom::size() const noexcept {
    const Json& j = DomAccess::json(*this);
    // Json itself reports size 1 for scalars and strings; here they count as 0.
    return j.is_array() || j.is_object() ? j.size() : 0;
}

Dom& Dom::toArray() {
    Json& j = DomAccess::json(*this);
    // Any other kind is replaced and its content lost; an existing array keeps its elements.
    if (!j.is_array()) j = Json::array();
    return *this;
}

Dom& Dom::reserve(std::size_t count) {
    Json& j = DomAccess::json(*this);
    // A Null value stays Null and reserves nothing, so call toArray first when the count is known.
    if (j.is_array()) j.get_ref<Json::array_t&>().reserve(count);
    // An object's members are held with constant names: growing its storage copies each value
    // whole (nested arrays too) instead of moving it.
    else if (j.is_object()) j.get_ref<Json::object_t&>().reserve(count);
    return *this;
}

// Copies before the array can grow, so an element of this same array may be appended.
Dom& Dom::append(const Dom& value) { return append(Dom(value)); }

// Turns a Null into an array; any other non-array is left alone, value is not consumed and the
// scratch value comes back. The returned reference holds until the array next grows.
Dom& Dom::append(Dom&& value) {
    Json& j = DomAccess::json(*this);
    if (j.is_null()) j = Json::array();
    if (!j.is_array()) return scratchNull();
    auto& elements = j.get_ref<Json::array_t&>();
    elements.push_back(std::move(DomAccess::json(value)));
    return DomAccess::dom(elements.back());
}

Dom& Dom::append() { return append(Dom()); }

bool Dom::operator==(const Dom& other) const { return equal(DomAccess::json(*this), DomAccess::json(other)); }

std::string Dom::ToJson(const std::string& indent, const std::string& lineBreak) const {
    // Invalid UTF-8 is replaced by U+FFFD instead of throwing, so a damaged string does not stop
    // the output.
    return dumpJson(DomAccess::json(*this), indent, lineBreak, Json::error_handler_t::replace);
}

// Two empty strings give compact text on one line, and a tab with line feeds is the library's own
// format. Everything else is filtered: two spaces and no line break get "\n", while an empty
// indent with "\r\n" gives lines without indentation.
std::string dumpJson(const Json& json, const std::string& indent, const std::string& lineBreak,
                     Json::error_handler_t onInvalidUtf8) {
    if (indent.empty() && lineBreak.empty()) return json.dump(-1, ' ', false, onInvalidUtf8);
    if (indent == "\t" && (lineBreak.empty() || lineBreak == "\n")) return json.dump(1, '\t', false, onInvalidUtf8);
    std::string out;
    // A named local because the output object keeps a reference to it while the serializer runs.
    const std::string lineEnd = lineBreak.empty() ? "\n" : lineBreak;
    nlohmann::detail::serializer<Json> serializer(std::make_shared<ReindentingOutput>(out, indent, lineEnd), '\t',
                                                  onInvalidUtf8);
    // Pretty printing with a step of one tab per level is what ReindentingOutput counts on: each
    // tab becomes one indent.
    serializer.dump(json, true, false, 1);
    return out;
}

} // namespace kiv
