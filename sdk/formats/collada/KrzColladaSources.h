// KrzColladaSourceReader<T>: one COLLADA <source> read for its accessor (count, stride, offset)
// and the text of its array, in six variants by the value type the caller makes of the text;
// KrzColladaExtractComponents: selected components of every accessor element of a number text
// laid out in a fixed-width array. Both are safe for untrusted documents: the reader never fails
// (what a missing part means is the caller's), the extraction never writes more than it is
// allowed to take.
#pragma once

#include "formats/collada/KrzColladaUtils.h"

#include <cstdint>

namespace krzsdk {

class KrzColor;

namespace detail {

// The array element each variant looks for; a second name is taken when the first is missing.
template <typename T>
struct KrzColladaArrayNames {
    static constexpr const char* first = "float_array";
    static constexpr const char* second = nullptr;
    static constexpr bool tokens = false;
};
template <>
struct KrzColladaArrayNames<KrzString> {
    static constexpr const char* first = "Name_array";
    static constexpr const char* second = "IDREF_array";
    static constexpr bool tokens = true;
};

// Fills count, stride and offset from the accessor (or the array's own count when the source has
// no <technique_common>) and returns the array element (null when there is none).
xmlNodePtr KrzColladaReadAccessor(xmlNodePtr source, const char* arrayName, const char* secondArrayName,
                                  std::int32_t& count, std::int32_t& stride, std::int32_t& offset) noexcept;
// Moves the position past `values` numbers (or tokens), stopping at the end of the text.
const char* KrzColladaSkipValues(const char* text, std::int64_t values, bool tokens) noexcept;

} // namespace detail

class KrzColladaSourceReaderBase : public KrzColladaText {
public:
    // Accessor elements, values per element, index of the first value (applied: reading starts
    // there).
    std::int32_t count = 0;
    std::int32_t stride = 1;
    std::int32_t offset = 0;

    // The array element read; null when the source has none.
    xmlNodePtr GetArrayElement() const noexcept { return mArray; }
    // Bytes from the read position to the end of the text.
    std::int64_t RemainingLength() const noexcept;
    // Whether count x stride values can be held by the rest of the text (every value needs at
    // least one character and a separator), with a count of at least 0 and a stride of at least
    // 1: what a caller checks before sizing anything by the count.
    bool FitsText() const noexcept;
    // count x components in 64 bits.
    std::int64_t ValueCount(std::int64_t components) const noexcept { return std::int64_t(count) * components; }

protected:
    KrzColladaSourceReaderBase() noexcept = default;
    void Read(xmlNodePtr source, const char* arrayName, const char* secondArrayName, bool tokens) noexcept;

private:
    xmlNodePtr mArray = nullptr;
};

template <typename T>
class KrzColladaSourceReader : public KrzColladaSourceReaderBase {
public:
    // The source may be null: count 0, stride 1, no text.
    explicit KrzColladaSourceReader(xmlNodePtr source) noexcept
    {
        Read(source, detail::KrzColladaArrayNames<T>::first, detail::KrzColladaArrayNames<T>::second,
             detail::KrzColladaArrayNames<T>::tokens);
    }
    ~KrzColladaSourceReader() override = default;
};

// Takes the numbers of `text` (null: nothing) whose component position d (0 .. stride - 1,
// advancing with every number read or failed) lies in first .. first + take - 1, and lays them
// out group by group: `lead` fills before each group, `group` values, width - lead - group fills
// after each complete group. `out` holds at least ceil(limit / group) x width doubles. Returns
// the number of values taken, or 0 when more than `limit` would be taken or an argument is
// out of range (a stride or group below 1, a width below lead + group).
std::int32_t KrzColladaExtractComponents(const char* text, double* out, std::int32_t limit, std::int32_t first,
                                         std::int32_t take, std::int32_t stride, std::int32_t lead,
                                         std::int32_t group, std::int32_t width, double fill) noexcept;

} // namespace krzsdk
