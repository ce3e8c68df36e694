// The cache-file library's strings: OvString (8-bit) and OvWString (UTF-16, char16_t, with a cached
// 8-bit copy in the locale or UTF-8 encoding). Each owns one heap record (KrzMalloc / KrzFree);
// copies are deep. Positions and lengths are unsigned 32-bit; npos (0xFFFFFFFF) means "not found"
// in results and "to the end" as a length. Nothing throws: an operation that cannot allocate, or
// gets a position past the length, leaves the text unchanged and answers false (or npos).
#pragma once

#include "components/ov/OvCharacters.h"
#include "foundation/KrzMemory.h"

#include <cstdarg>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

namespace krzsdk {

// The encoding of 8-bit text: every value other than OvEncodingUtf8 behaves as OvEncodingLocale.
enum OvStringEncoding : std::int32_t {
    OvEncodingLocale = 0,  // the C runtime's current locale
    OvEncodingUtf8 = 1,
};

// Allocator of the records' standard strings: KrzMalloc / KrzFree, std::bad_alloc on exhaustion
// (caught inside every operation).
template <typename T>
struct OvAllocator {
    using value_type = T;
    OvAllocator() noexcept = default;
    template <typename U>
    OvAllocator(const OvAllocator<U>&) noexcept {}
    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* block = KrzMalloc(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { KrzFree(block); }
    template <typename U>
    bool operator==(const OvAllocator<U>&) const noexcept { return true; }
};

using OvNarrowText = std::basic_string<char, std::char_traits<char>, OvAllocator<char>>;
using OvWideText = std::basic_string<char16_t, std::char_traits<char16_t>, OvAllocator<char16_t>>;

// The heap records.
struct OvNarrowRecord {
    OvNarrowText text;
};
struct OvWideRecord {
    OvWideText wide;                 // the value
    std::uint8_t narrowStale = 1;    // narrow must be rebuilt before use
    std::int32_t narrowEncoding = OvEncodingLocale;  // what narrow was built with
    OvNarrowText narrow;             // cached 8-bit copy of wide
};

class OvStringBase {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    virtual ~OvStringBase() = default;
    virtual bool IsEmpty() const noexcept { return Length() == 0; }
    // A string has no separate null state.
    virtual bool IsNull() const noexcept { return IsEmpty(); }
    virtual std::uint32_t Length() const noexcept = 0;
    virtual std::uint32_t FirstIndex() const noexcept { return 0; }
    // Length - 1, and 0 for an empty string.
    virtual std::uint32_t LastIndex() const noexcept
    {
        const std::uint32_t length = Length();
        return length == 0 ? 0 : length - 1;
    }
    virtual std::uint32_t Capacity() const noexcept = 0;
    // Grows the record to hold at least `count` characters; the new capacity (the old one when
    // memory is exhausted).
    virtual std::uint32_t Reserve(std::uint32_t count) noexcept = 0;
    // 0xFFFFFFFE: no text grows longer.
    virtual std::uint32_t LengthLimit() const noexcept = 0;

protected:
    OvStringBase() noexcept = default;
    OvStringBase(const OvStringBase&) noexcept = default;
    OvStringBase& operator=(const OvStringBase&) noexcept = default;
};

// What both string classes share. CharT is char or char16_t, Self the concrete class.
template <typename CharT, typename Self, typename Record>
class OvStringOf : public OvStringBase {
public:
    using Char = CharT;
    // Characters reach predicates and classifications as unsigned values.
    using Unit = std::conditional_t<std::is_same_v<CharT, char>, unsigned char, char16_t>;
    using Predicate = bool (*)(Unit);

    ~OvStringOf() override;

    std::uint32_t Length() const noexcept override;
    std::uint32_t Capacity() const noexcept override;
    std::uint32_t Reserve(std::uint32_t count) noexcept override;
    std::uint32_t LengthLimit() const noexcept override { return 0xFFFFFFFEu; }

    // Replaces the text; assigning a string to itself changes nothing.
    bool Assign(const Self& other) noexcept;
    bool Assign(const CharT* text) noexcept;
    bool Assign(const CharT* text, std::uint32_t length) noexcept;

    bool Append(const Self& other) noexcept;
    bool Append(const CharT* text) noexcept;
    bool Append(CharT character) noexcept;
    bool Prepend(const Self& other) noexcept;
    bool Prepend(const CharT* text) noexcept;
    bool Prepend(CharT character) noexcept;
    // Before `position` (at most the length).
    bool Insert(std::uint32_t position, const Self& other) noexcept;
    bool Insert(std::uint32_t position, const CharT* text) noexcept;
    bool Insert(std::uint32_t position, CharT character) noexcept;
    // `length` characters at `position` (clipped to the end) replaced.
    bool Replace(std::uint32_t position, std::uint32_t length, const Self& other) noexcept;
    bool Replace(std::uint32_t position, std::uint32_t length, const CharT* text) noexcept;
    bool Replace(std::uint32_t position, std::uint32_t length, CharT character) noexcept;
    // `length` characters (clipped) at `position` removed; nothing on an empty string.
    bool Erase(std::uint32_t position, std::uint32_t length = npos) noexcept;

    void TrimLeft(CharT character) noexcept;
    void TrimLeft() noexcept;  // white space (OvIsSpace)
    void TrimRight(CharT character) noexcept;
    void TrimRight() noexcept;
    void ToUpper() noexcept;
    void ToLower() noexcept;

    // Ordinal: negative, 0 or positive. A null text counts as empty.
    int Compare(const Self& other) const noexcept;
    int Compare(const CharT* text) const noexcept;
    int CompareNoCase(const Self& other) const noexcept;
    int Collate(const Self& other) const noexcept;
    int CollateNoCase(const Self& other) const noexcept;

    bool IsAscii() const noexcept;
    // Empty when `position` lies past the length.
    Self SubString(std::uint32_t position, std::uint32_t length = npos) const noexcept;
    void Swap(Self& other) noexcept;

    // npos for an empty string or an empty needle.
    std::uint32_t Find(const Self& needle, std::uint32_t start = 0) const noexcept;
    std::uint32_t Find(const CharT* needle, std::uint32_t start = 0) const noexcept;
    std::uint32_t Find(CharT needle, std::uint32_t start = 0) const noexcept;
    // The last occurrence beginning at or before `start`.
    std::uint32_t ReverseFind(const Self& needle, std::uint32_t start = npos) const noexcept;
    std::uint32_t ReverseFind(const CharT* needle, std::uint32_t start = npos) const noexcept;
    std::uint32_t ReverseFind(CharT needle, std::uint32_t start = npos) const noexcept;
    std::uint32_t FindIf(Predicate predicate, std::uint32_t start = 0) const noexcept;
    // From `start` (npos or past the end: from LastIndex) down to 0.
    std::uint32_t ReverseFindIf(Predicate predicate, std::uint32_t start = npos) const noexcept;

    // printf-style formatting into a buffer of `initialSize` characters (256), doubled until the
    // text fits; the new length, or npos (text unchanged) for an empty result, a formatter error
    // or a text of 2^30 characters or more. Wide formats take %s and %c for 8-bit arguments and
    // %S and %C for wide ones.
    std::uint32_t Format(const CharT* format, ...) noexcept;
    std::uint32_t Format(std::uint32_t initialSize, const CharT* format, ...) noexcept;
    std::uint32_t FormatV(const CharT* format, va_list arguments) noexcept;
    std::uint32_t FormatV(std::uint32_t initialSize, const CharT* format, va_list arguments) noexcept;
    // A format given as a string object (exactly Self: texts take the forms above).
    template <typename FormatString, typename... Arguments>
        requires std::is_same_v<FormatString, Self>
    std::uint32_t Format(const FormatString& format, Arguments... arguments) noexcept
    {
        return Format(format.CStr(), arguments...);
    }
    template <typename FormatString, typename... Arguments>
        requires std::is_same_v<FormatString, Self>
    std::uint32_t Format(std::uint32_t initialSize, const FormatString& format, Arguments... arguments) noexcept
    {
        return Format(initialSize, format.CStr(), arguments...);
    }

    const CharT* CStr() const noexcept;
    // The character at `index` (the terminator at the length); null past it.
    const CharT* At(std::uint32_t index) const noexcept;
    // Its unsigned value; 0 past the length.
    std::uint32_t CharAt(std::uint32_t index) const noexcept;
    // A KrzMalloc copy with terminator (free with KrzFree); null when memory is exhausted.
    CharT* Dup() const noexcept;
    // Bytes of the text with its terminator.
    std::uint32_t ByteSize() const noexcept;

    friend bool operator==(const Self& a, const Self& b) noexcept { return a.Compare(b) == 0; }
    friend bool operator!=(const Self& a, const Self& b) noexcept { return a.Compare(b) != 0; }
    friend bool operator<(const Self& a, const Self& b) noexcept { return a.Compare(b) < 0; }
    friend bool operator<=(const Self& a, const Self& b) noexcept { return a.Compare(b) <= 0; }
    friend bool operator>(const Self& a, const Self& b) noexcept { return a.Compare(b) > 0; }
    friend bool operator>=(const Self& a, const Self& b) noexcept { return a.Compare(b) >= 0; }
    friend bool operator==(const Self& a, const CharT* b) noexcept { return a.Compare(b) == 0; }
    friend bool operator!=(const Self& a, const CharT* b) noexcept { return a.Compare(b) != 0; }
    // a followed by b (as much as memory allows).
    friend Self operator+(const Self& a, const Self& b) noexcept
    {
        Self result(a);
        result.Append(b);
        return result;
    }

protected:
    using Text = std::basic_string<CharT, std::char_traits<CharT>, OvAllocator<CharT>>;

    OvStringOf() noexcept = default;
    OvStringOf(const OvStringOf&) = delete;
    OvStringOf& operator=(const OvStringOf&) = delete;

    // The text, or null when there is no record yet.
    const Text* Get() const noexcept;
    // The text, creating the record; null when memory is exhausted.
    Text* Mutable() noexcept;
    // Every change of the text passes here (the wide string marks its narrow copy stale).
    void Changed() noexcept;
    void MoveFrom(OvStringOf& other) noexcept;
    bool ReplaceRange(std::uint32_t position, std::uint32_t length, const CharT* text,
                      std::size_t count) noexcept;
    bool FillRange(std::uint32_t position, std::uint32_t length, std::size_t count, CharT character) noexcept;
    std::uint32_t FindText(const CharT* needle, std::size_t count, std::uint32_t start, bool reverse) const noexcept;
    void Trim(bool left, const CharT* character) noexcept;

    Record* record = nullptr;
};

class OvString final : public OvStringOf<char, OvString, OvNarrowRecord> {
public:
    OvString() noexcept = default;
    OvString(const char* text) noexcept;  // null gives empty
    OvString(const char* text, std::uint32_t length) noexcept;
    explicit OvString(char character) noexcept;
    OvString(std::uint32_t count, char character) noexcept;
    OvString(const OvString& other) noexcept;
    OvString(OvString&& other) noexcept { MoveFrom(other); }
    OvString& operator=(const OvString& other) noexcept
    {
        Assign(other);
        return *this;
    }
    OvString& operator=(OvString&& other) noexcept
    {
        if (this != &other) MoveFrom(other);
        return *this;
    }
    OvString& operator=(const char* text) noexcept
    {
        Assign(text);
        return *this;
    }
};

class OvWString final : public OvStringOf<char16_t, OvWString, OvWideRecord> {
public:
    OvWString() noexcept = default;
    OvWString(const char16_t* text) noexcept;  // null gives empty
    OvWString(const char16_t* text, std::uint32_t length) noexcept;
    explicit OvWString(char16_t character) noexcept;
    OvWString(std::uint32_t count, char16_t character) noexcept;
    OvWString(const OvWString& other) noexcept;
    OvWString(OvWString&& other) noexcept { MoveFrom(other); }
    // 8-bit text converted in `encoding` (SetFromNarrow).
    OvWString(const char* text, OvStringEncoding encoding) noexcept;
    OvWString(const OvString& text, OvStringEncoding encoding) noexcept;
    OvWString(char character, OvStringEncoding encoding) noexcept;
    OvWString(std::uint32_t count, char character, OvStringEncoding encoding) noexcept;

    OvWString& operator=(const OvWString& other) noexcept
    {
        Assign(other);
        return *this;
    }
    OvWString& operator=(OvWString&& other) noexcept
    {
        if (this != &other) MoveFrom(other);
        return *this;
    }
    OvWString& operator=(const char16_t* text) noexcept
    {
        Assign(text);
        return *this;
    }

    using OvStringOf::Format;
    using OvStringOf::FormatV;
    // An 8-bit format, converted to wide in the locale encoding first.
    std::uint32_t Format(const char* format, ...) noexcept;
    std::uint32_t FormatV(const char* format, va_list arguments) noexcept;

    // Every occurrence of `what`, left to right and never overlapping, replaced by `with`; text a
    // replacement produced is not searched again. False (text unchanged) when memory is exhausted.
    bool ReplaceAll(const OvWString& what, const OvWString& with) noexcept;
    bool ReplaceAll(const char16_t* what, const char16_t* with) noexcept;

    // Replaces the text by the conversion of `text`; an empty text empties the string, a text that
    // converts to nothing leaves it unchanged.
    bool SetFromNarrow(const char* text, OvStringEncoding encoding) noexcept;
    // Makes the narrow copy the conversion of the text in `encoding` (nothing when it is fresh).
    void RefreshNarrow(OvStringEncoding encoding) const noexcept;
    // The narrow copy, valid until the next change or a refresh with another encoding.
    const char* NarrowCStr(OvStringEncoding encoding) const noexcept;
    const char* Utf8CStr() const noexcept { return NarrowCStr(OvEncodingUtf8); }
    const char* LocaleCStr() const noexcept { return NarrowCStr(OvEncodingLocale); }
    char* NarrowDup(OvStringEncoding encoding) const noexcept;
    std::uint32_t NarrowByteSize(OvStringEncoding encoding) const noexcept;
    std::uint32_t NarrowByteSize() const noexcept { return NarrowByteSize(OvEncodingUtf8); }
    OvString ToUtf8String() const noexcept;
    // Whether the narrow copy must be rebuilt (true after every change).
    bool IsNarrowStale() const noexcept { return record == nullptr || record->narrowStale != 0; }
};

extern template class OvStringOf<char, OvString, OvNarrowRecord>;
extern template class OvStringOf<char16_t, OvWString, OvWideRecord>;

// Heap strings (KrzMalloc), released through their virtual destructor and KrzFree; null when
// memory is exhausted.
OvString* OvStringNew(const char* text) noexcept;
OvString* OvStringNewFromPointer(const char* const* text) noexcept;
OvWString* OvWStringNew() noexcept;
void OvStringDelete(OvStringBase* string) noexcept;

} // namespace krzsdk
