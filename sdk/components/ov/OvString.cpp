/*
 * Implements the operations shared by the 8-bit and UTF-16 strings once, as templates over
 * character and record type, and adds the conversion and replacement code only the wide string
 * has. A string starts without a record, reads as empty, and gets one at its first real edit.
 * Inserting, assigning and erasing all funnel into ReplaceRange or FillRange, which check position
 * and length limit before touching the text; trimming, case mapping and ReplaceAll edit the record
 * directly. Each of these paths ends in Changed, which makes the wide string's cached narrow copy
 * stale. RefreshNarrow rebuilds that copy on demand, so the narrow accessors call it before they
 * read the cache.
 */
#include "components/ov/OvString.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <utility>

namespace krzsdk {

namespace {

// These overloads let the shared templates reach the text although the two records name the field
// differently.
OvNarrowText& TextOf(OvNarrowRecord& record) { return record.text; }
OvWideText& TextOf(OvWideRecord& record) { return record.wide; }
// The 8-bit record caches nothing derived from its text, so there is nothing to mark.
void MarkChanged(OvNarrowRecord&) {}
void MarkChanged(OvWideRecord& record) { record.narrowStale = 1; }

template <typename Record>
Record* NewRecord() noexcept
{
    void* block = KrzMalloc(sizeof(Record));
    return block ? new (block) Record() : nullptr;
}

template <typename Record>
void DeleteRecord(Record* record) noexcept
{
    if (!record) return;
    // Placement new needs the explicit destructor call: it releases the buffers the record's
    // strings own before the record's own block goes.
    record->~Record();
    KrzFree(record);
}

template <typename CharT>
std::size_t TextLength(const CharT* text) noexcept
{
    // A null pointer measures 0, which is how the text overloads below come to treat null as
    // empty.
    return text ? std::char_traits<CharT>::length(text) : 0;
}

template <typename CharT>
const CharT* EmptyText() noexcept
{
    // One static terminator per character type, so a string without a record can still hand out a
    // valid pointer that outlives it.
    static const CharT empty[1] = {};
    return empty;
}

// The two overloads let FormatV pick the formatter by the type of its buffer.
long long FormatCount(char* buffer, std::size_t size, const char* format, va_list arguments) noexcept
{
    return OvFormatTextCountV(buffer, size, format, arguments);
}

long long FormatCount(char16_t* buffer, std::size_t size, const char16_t* format, va_list arguments) noexcept
{
    return OvFormatWideCountV(buffer, size, format, arguments);
}

// The common prefix decides first; if it is equal, the shorter text sorts first. "ab" against
// "abc" compares two characters as equal and then answers -1 by length.
template <typename CharT>
int CompareTexts(const CharT* a, std::size_t aLength, const CharT* b, std::size_t bLength) noexcept
{
    const int result = std::char_traits<CharT>::compare(a, b, std::min(aLength, bLength));
    if (result != 0) return result;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// A wchar_t copy for the C runtime's collation (surrogate pairs joined), optionally lower-cased;
// null when memory is exhausted.
wchar_t* CollationCopy(const char16_t* text, std::size_t length, bool lower) noexcept
{
    // One slot per UTF-16 unit plus the terminator is enough, since joining a pair only makes the
    // result shorter.
    auto* copy = static_cast<wchar_t*>(KrzMalloc((length + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t cp = lower ? OvToLower(text[i]) : text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For the pair D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i
            // consumes the low half so that it is not copied again. A surrogate without its
            // partner fails the test above and is copied as it is.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        copy[out++] = static_cast<wchar_t>(cp);
    }
    copy[out] = 0;
    return copy;
}

char* NarrowLowerCopy(const char* text, std::size_t length) noexcept
{
    // Lower-casing goes byte by byte through unsigned char, so bytes from 0x80 up reach OvToLower
    // as 128 to 255 and not as negative values.
    auto* copy = static_cast<char*>(KrzMalloc(length + 1));
    if (!copy) return nullptr;
    for (std::size_t i = 0; i < length; ++i)
        copy[i] = static_cast<char>(OvToLower(static_cast<unsigned char>(text[i])));
    copy[length] = '\0';
    return copy;
}

// Formatted texts stop here: the doubling has no practical bound otherwise.
constexpr std::size_t kFormatLimit = std::size_t(1) << 30;

} // namespace

#define OV_STRING_TEMPLATE template <typename CharT, typename Self, typename Record>
#define OV_STRING OvStringOf<CharT, Self, Record>

OV_STRING_TEMPLATE
OV_STRING::~OvStringOf()
{
    DeleteRecord(record);
}

// Reading never creates a record; null here means the same as an empty text.
OV_STRING_TEMPLATE
auto OV_STRING::Get() const noexcept -> const Text*
{
    return record ? &TextOf(*record) : nullptr;
}

// Creates the record on first use. If the edit that asked for it then fails, the empty record that
// remains reads just like no record.
OV_STRING_TEMPLATE
auto OV_STRING::Mutable() noexcept -> Text*
{
    if (!record) record = NewRecord<Record>();
    return record ? &TextOf(*record) : nullptr;
}

OV_STRING_TEMPLATE
void OV_STRING::Changed() noexcept
{
    if (record) MarkChanged(*record);
}

// Takes over the whole record, including a wide string's narrow cache, and leaves the source empty
// without allocating. Both objects must differ: moving a string onto itself would delete its text,
// which is why the move assignments compare addresses first.
OV_STRING_TEMPLATE
void OV_STRING::MoveFrom(OvStringOf& other) noexcept
{
    DeleteRecord(record);
    record = other.record;
    other.record = nullptr;
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Length() const noexcept
{
    // The cast loses nothing because the edits refuse a text longer than LengthLimit, which fits
    // in 32 bits.
    return record ? static_cast<std::uint32_t>(TextOf(*record).size()) : 0;
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Capacity() const noexcept
{
    if (!record) return 0;
    const std::size_t capacity = TextOf(*record).capacity();
    // The standard string may report more room than a 32-bit result can express, so the answer is
    // capped at the length limit.
    return capacity > LengthLimit() ? LengthLimit() : static_cast<std::uint32_t>(capacity);
}

// Changed is not called, because only the room grows and the narrow copy still matches the text.
// The result is the capacity actually reached, or 0 if not even a record could be created.
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Reserve(std::uint32_t count) noexcept
{
    Text* text = Mutable();
    if (!text) return 0;
    try {
        text->reserve(std::min(count, LengthLimit()));
    } catch (...) {
        // The old capacity stays.
    }
    return Capacity();
}

// Replaces up to `length` characters at `position` by `count` characters of `text`; insertion,
// assignment and erasure are special cases of it. A null `text` must come with a count of 0. The
// source may lie inside this string's own buffer, as in s.Append(s), since basic_string::replace
// handles that overlap.
OV_STRING_TEMPLATE
bool OV_STRING::ReplaceRange(std::uint32_t position, std::uint32_t length, const CharT* text,
                             std::size_t count) noexcept
{
    const std::size_t current = Length();
    if (position > current) return false;
    // Clips the range to the end: with 5 characters, position 3 and length npos, 2 are removed.
    // The position check above must come first, or the subtraction would wrap.
    const std::size_t removed = std::min<std::size_t>(length, current - position);
    if (current - removed + count > LengthLimit()) return false;
    // With nothing to remove or add, no record is created and the narrow copy stays fresh.
    if (removed == 0 && count == 0) return true;
    Text* value = Mutable();
    if (!value) return false;
    try {
        // The standard string requires a valid pointer even for a count of 0, so null is exchanged
        // for the static empty text.
        value->replace(position, removed, text ? text : EmptyText<CharT>(), count);
    } catch (...) {
        return false;  // the standard string keeps its text when it cannot grow
    }
    Changed();
    return true;
}

// The counterpart of ReplaceRange for `count` copies of one character, with the same clipping,
// limit and early exit. The character is passed by value, so it may come from this very string.
OV_STRING_TEMPLATE
bool OV_STRING::FillRange(std::uint32_t position, std::uint32_t length, std::size_t count, CharT character) noexcept
{
    const std::size_t current = Length();
    if (position > current) return false;
    const std::size_t removed = std::min<std::size_t>(length, current - position);
    if (current - removed + count > LengthLimit()) return false;
    if (removed == 0 && count == 0) return true;
    Text* value = Mutable();
    if (!value) return false;
    try {
        value->replace(position, removed, count, character);
    } catch (...) {
        return false;
    }
    Changed();
    return true;
}

OV_STRING_TEMPLATE
bool OV_STRING::Assign(const Self& other) noexcept
{
    // Besides saving the copy, the shortcut keeps a wide string's narrow copy fresh, as the text
    // does not change.
    if (static_cast<const OvStringOf*>(&other) == this) return true;
    return ReplaceRange(0, npos, other.CStr(), other.Length());
}

OV_STRING_TEMPLATE
bool OV_STRING::Assign(const CharT* text) noexcept
{
    return ReplaceRange(0, npos, text, TextLength(text));
}

// The given length is used as it stands, so zero characters inside the text are kept; null makes
// the length 0 and empties the string.
OV_STRING_TEMPLATE
bool OV_STRING::Assign(const CharT* text, std::uint32_t length) noexcept
{
    return ReplaceRange(0, npos, text, text ? length : 0);
}

// Appending is a replacement of 0 characters at the end, and prepending one at position 0. Single
// characters go through FillRange, so a zero character is really added, whereas a text ends at its
// first zero.
OV_STRING_TEMPLATE
bool OV_STRING::Append(const Self& other) noexcept { return ReplaceRange(Length(), 0, other.CStr(), other.Length()); }
OV_STRING_TEMPLATE
bool OV_STRING::Append(const CharT* text) noexcept { return ReplaceRange(Length(), 0, text, TextLength(text)); }
OV_STRING_TEMPLATE
bool OV_STRING::Append(CharT character) noexcept { return FillRange(Length(), 0, 1, character); }
OV_STRING_TEMPLATE
bool OV_STRING::Prepend(const Self& other) noexcept { return ReplaceRange(0, 0, other.CStr(), other.Length()); }
OV_STRING_TEMPLATE
bool OV_STRING::Prepend(const CharT* text) noexcept { return ReplaceRange(0, 0, text, TextLength(text)); }
OV_STRING_TEMPLATE
bool OV_STRING::Prepend(CharT character) noexcept { return FillRange(0, 0, 1, character); }

// A position equal to the length appends; one beyond it is refused by ReplaceRange with false.
OV_STRING_TEMPLATE
bool OV_STRING::Insert(std::uint32_t position, const Self& other) noexcept
{
    return ReplaceRange(position, 0, other.CStr(), other.Length());
}
OV_STRING_TEMPLATE
bool OV_STRING::Insert(std::uint32_t position, const CharT* text) noexcept
{
    return ReplaceRange(position, 0, text, TextLength(text));
}
OV_STRING_TEMPLATE
bool OV_STRING::Insert(std::uint32_t position, CharT character) noexcept
{
    return FillRange(position, 0, 1, character);
}

// The range is clipped: replacing 10 characters at position 4 of "abcdef" by "X" removes "ef" and
// gives "abcdX".
OV_STRING_TEMPLATE
bool OV_STRING::Replace(std::uint32_t position, std::uint32_t length, const Self& other) noexcept
{
    return ReplaceRange(position, length, other.CStr(), other.Length());
}
OV_STRING_TEMPLATE
bool OV_STRING::Replace(std::uint32_t position, std::uint32_t length, const CharT* text) noexcept
{
    return ReplaceRange(position, length, text, TextLength(text));
}
// The whole range shrinks to a single character, not one per removed character: position 1, length
// 3 and 'x' turn "abcdef" into "axef".
OV_STRING_TEMPLATE
bool OV_STRING::Replace(std::uint32_t position, std::uint32_t length, CharT character) noexcept
{
    return FillRange(position, length, 1, character);
}

// Erasing exactly at the length removes nothing and succeeds, while a position past it answers
// false.
OV_STRING_TEMPLATE
bool OV_STRING::Erase(std::uint32_t position, std::uint32_t length) noexcept
{
    if (Length() == 0) return position == 0;
    return ReplaceRange(position, length, nullptr, 0);
}

// Shared by the four trim methods: `character` points to the one to strip, or is null for white
// space.
OV_STRING_TEMPLATE
void OV_STRING::Trim(bool left, const CharT* character) noexcept
{
    if (!record) return;
    Text& text = TextOf(*record);
    const std::size_t length = text.size();
    auto matches = [character](CharT c) {
        return character ? c == *character : OvIsSpace(static_cast<Unit>(c));
    };
    // Counts matches inward from the chosen end. From the right, a text of 5 is looked at in the
    // order 4, 3, 2 and so on; the bound on `count` stops a text made up entirely of matches.
    std::size_t count = 0;
    while (count < length && matches(text[left ? count : length - 1 - count])) ++count;
    // Leaving here when nothing matches keeps the narrow copy fresh.
    if (count == 0) return;
    text.erase(left ? 0 : length - count, count);  // shrinking never allocates
    Changed();
}

OV_STRING_TEMPLATE
void OV_STRING::TrimLeft(CharT character) noexcept { Trim(true, &character); }
OV_STRING_TEMPLATE
void OV_STRING::TrimLeft() noexcept { Trim(true, nullptr); }
OV_STRING_TEMPLATE
void OV_STRING::TrimRight(CharT character) noexcept { Trim(false, &character); }
OV_STRING_TEMPLATE
void OV_STRING::TrimRight() noexcept { Trim(false, nullptr); }

// Maps each unit in place, so the length stays the same and no memory is needed. The narrow copy
// becomes stale even if no character was altered.
OV_STRING_TEMPLATE
void OV_STRING::ToUpper() noexcept
{
    if (!record) return;
    for (CharT& c : TextOf(*record)) c = static_cast<CharT>(OvToUpper(static_cast<Unit>(c)));
    Changed();
}

OV_STRING_TEMPLATE
void OV_STRING::ToLower() noexcept
{
    if (!record) return;
    for (CharT& c : TextOf(*record)) c = static_cast<CharT>(OvToLower(static_cast<Unit>(c)));
    Changed();
}

// Works on the stored lengths, so zero characters inside either text take part in the comparison.
OV_STRING_TEMPLATE
int OV_STRING::Compare(const Self& other) const noexcept
{
    return CompareTexts(CStr(), Length(), other.CStr(), other.Length());
}

OV_STRING_TEMPLATE
int OV_STRING::Compare(const CharT* text) const noexcept
{
    return CompareTexts(CStr(), Length(), text ? text : EmptyText<CharT>(), TextLength(text));
}

OV_STRING_TEMPLATE
int OV_STRING::CompareNoCase(const Self& other) const noexcept
{
    // The same answer as comparing lower-cased copies, without making them.
    const CharT* a = CStr();
    const CharT* b = other.CStr();
    const std::size_t aLength = Length();
    const std::size_t bLength = other.Length();
    for (std::size_t i = 0; i < aLength && i < bLength; ++i) {
        // The mapped value is cut back to the character's own width, just as ToLower stores it,
        // and compared unsigned; this keeps the order equal to that of lower-cased copies.
        const auto ca = static_cast<std::uint32_t>(static_cast<Unit>(OvToLower(static_cast<Unit>(a[i]))));
        const auto cb = static_cast<std::uint32_t>(static_cast<Unit>(OvToLower(static_cast<Unit>(b[i]))));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

OV_STRING_TEMPLATE
int OV_STRING::Collate(const Self& other) const noexcept
{
    if constexpr (std::is_same_v<CharT, char>) {
        // strcoll, like wcscoll below, stops at the first zero character, unlike Compare, which
        // uses the full lengths.
        return std::strcoll(CStr(), other.CStr());
    } else {
        KrzBufferHolder a(CollationCopy(CStr(), Length(), false));
        KrzBufferHolder b(CollationCopy(other.CStr(), other.Length(), false));
        // Without memory for both copies the order falls back to the ordinal one, so the caller
        // still gets an answer, though perhaps a different one than the locale gives.
        if (!a.Get() || !b.Get()) return Compare(other);
        return std::wcscoll(a.As<wchar_t>(), b.As<wchar_t>());
    }
}

OV_STRING_TEMPLATE
int OV_STRING::CollateNoCase(const Self& other) const noexcept
{
    // Both branches compare lower-cased copies, because the collation functions take no case
    // option; the fallback is the ordinal comparison without case.
    if constexpr (std::is_same_v<CharT, char>) {
        KrzBufferHolder a(NarrowLowerCopy(CStr(), Length()));
        KrzBufferHolder b(NarrowLowerCopy(other.CStr(), other.Length()));
        if (!a.Get() || !b.Get()) return CompareNoCase(other);
        return std::strcoll(a.As<char>(), b.As<char>());
    } else {
        KrzBufferHolder a(CollationCopy(CStr(), Length(), true));
        KrzBufferHolder b(CollationCopy(other.CStr(), other.Length(), true));
        if (!a.Get() || !b.Get()) return CompareNoCase(other);
        return std::wcscoll(a.As<wchar_t>(), b.As<wchar_t>());
    }
}

OV_STRING_TEMPLATE
bool OV_STRING::IsAscii() const noexcept
{
    const CharT* text = CStr();
    for (std::uint32_t i = 0, n = Length(); i < n; ++i) {
        // The cast to Unit matters where char is signed: byte 0xE9 would otherwise be negative and
        // pass as below 128. An empty string answers true.
        if (static_cast<Unit>(text[i]) >= 128) return false;
    }
    return true;
}

OV_STRING_TEMPLATE
Self OV_STRING::SubString(std::uint32_t position, std::uint32_t length) const noexcept
{
    Self result;
    const std::uint32_t current = Length();
    // A position equal to the length is accepted and gives an empty result. Otherwise the length
    // is clipped: 5 characters, position 3 and npos yield the last 2. If the copy cannot be
    // allocated, the result is empty too.
    if (position <= current)
        result.Assign(CStr() + position, std::min(length, current - position));
    return result;
}

OV_STRING_TEMPLATE
void OV_STRING::Swap(Self& other) noexcept
{
    // Only the record pointers change hands, so no text is copied and nothing can fail. Both
    // narrow copies are marked stale afterwards although they moved along with their texts.
    std::swap(record, other.record);
    Changed();
    other.Changed();
}

// Common search of all Find and ReverseFind forms. In "abcabc", looking for "bc" from 2 forward
// finds 4, while looking in reverse from 3 finds 1, as the match at 4 begins too late.
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::FindText(const CharT* needle, std::size_t count, std::uint32_t start,
                                  bool reverse) const noexcept
{
    const Text* text = Get();
    // An empty needle is turned away here because the standard search would report it as found at
    // the start position.
    if (!text || text->empty() || !needle || count == 0) return npos;
    std::size_t found;
    if (!reverse) {
        if (start > text->size()) return npos;
        found = text->find(needle, start, count);
    } else {
        // The 32-bit npos is translated to the standard string's own value, and the result is
        // translated back below; the two constants differ where size_t is wider than 32 bits.
        found = text->rfind(needle, start == npos ? Text::npos : start, count);
    }
    return found == Text::npos ? npos : static_cast<std::uint32_t>(found);
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Find(const Self& needle, std::uint32_t start) const noexcept
{
    return FindText(needle.CStr(), needle.Length(), start, false);
}
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Find(const CharT* needle, std::uint32_t start) const noexcept
{
    return FindText(needle, TextLength(needle), start, false);
}
// The parameter itself serves as a needle of length 1, so a zero character inside the text can be
// found; the terminator does not count.
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Find(CharT needle, std::uint32_t start) const noexcept
{
    return FindText(&needle, 1, start, false);
}
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::ReverseFind(const Self& needle, std::uint32_t start) const noexcept
{
    return FindText(needle.CStr(), needle.Length(), start, true);
}
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::ReverseFind(const CharT* needle, std::uint32_t start) const noexcept
{
    return FindText(needle, TextLength(needle), start, true);
}
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::ReverseFind(CharT needle, std::uint32_t start) const noexcept
{
    return FindText(&needle, 1, start, true);
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::FindIf(Predicate predicate, std::uint32_t start) const noexcept
{
    const std::uint32_t length = Length();
    if (length == 0 || !predicate) return npos;
    const CharT* text = CStr();
    // A start at or past the length skips the loop and gives npos.
    for (std::uint32_t i = start; i < length; ++i) {
        if (predicate(static_cast<Unit>(text[i]))) return i;
    }
    return npos;
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::ReverseFindIf(Predicate predicate, std::uint32_t start) const noexcept
{
    const std::uint32_t length = Length();
    if (length == 0 || !predicate) return npos;
    const CharT* text = CStr();
    // The index starts one above the first character tested, because the condition decrements
    // before the body runs: with 5 characters and start npos it begins at 5 and tests 4 down to 0.
    // Clipping before adding 1 is essential, as npos + 1 would wrap to 0 and test nothing.
    for (std::uint32_t i = std::min(start, LastIndex()) + 1; i-- > 0;) {
        if (predicate(static_cast<Unit>(text[i]))) return i;
    }
    return npos;
}

// Formats into a separate buffer and assigns only a finished result, so the arguments may point
// into this string's own text, as in s.Format("%s!", s.CStr()).
OV_STRING_TEMPLATE
std::uint32_t OV_STRING::FormatV(std::uint32_t initialSize, const CharT* format, va_list arguments) noexcept
{
    // A size of 0 is refused because doubling would never make it grow.
    if (!format || initialSize == 0) return npos;
    std::size_t size = initialSize;
    for (;;) {
        KrzBufferHolder buffer(KrzMalloc(size * sizeof(CharT)));
        if (!buffer.Get()) return npos;
        // Every attempt reads its own copy of the arguments, since a formatter uses up the list it
        // is given. The caller's list stays unread and is the caller's to end.
        va_list copy;
        va_copy(copy, arguments);
        const long long needed = FormatCount(buffer.As<CharT>(), size, format, copy);
        va_end(copy);
        if (needed < 0) return npos;
        // The strict test asks for one slot beyond text and terminator: a buffer of 256 accepts up
        // to 254 characters, and 255 leads to another round with 512.
        if (static_cast<std::size_t>(needed) + 1 < size) {
            if (needed == 0) return npos;
            const CharT* text = buffer.As<CharT>();
            // The text ends at the first zero character, which a %c argument of 0 can put in the
            // middle of the output.
            std::uint32_t length = 0;
            while (length < needed && text[length]) ++length;
            if (!Assign(text, length)) return npos;
            return Length();
        }
        // A result of 1000 characters passes this check and takes the size from 256 over 512 to
        // 1024, so the second attempt fits.
        if (static_cast<std::size_t>(needed) >= kFormatLimit) return npos;
        // Doubling until the text fits ends at the first size above needed + 1.
        while (size <= static_cast<std::size_t>(needed) + 1) size *= 2;
    }
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::FormatV(const CharT* format, va_list arguments) noexcept
{
    return FormatV(256, format, arguments);
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Format(const CharT* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    const std::uint32_t result = FormatV(256, format, arguments);
    va_end(arguments);
    return result;
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::Format(std::uint32_t initialSize, const CharT* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    const std::uint32_t result = FormatV(initialSize, format, arguments);
    va_end(arguments);
    return result;
}

// Never null. The pointer into the record is good until the next change of the text, or until the
// record is moved, swapped or deleted.
OV_STRING_TEMPLATE
const CharT* OV_STRING::CStr() const noexcept
{
    return record ? TextOf(*record).c_str() : EmptyText<CharT>();
}

OV_STRING_TEMPLATE
const CharT* OV_STRING::At(std::uint32_t index) const noexcept
{
    return index > Length() ? nullptr : CStr() + index;
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::CharAt(std::uint32_t index) const noexcept
{
    // A 0 can also be a real zero character inside the text; callers who must tell the cases apart
    // have to compare the index with Length. An 8-bit 0xE9 comes back as 233, not as a negative
    // number.
    return index >= Length() ? 0 : static_cast<Unit>(CStr()[index]);
}

OV_STRING_TEMPLATE
CharT* OV_STRING::Dup() const noexcept
{
    const std::size_t length = Length();
    auto* copy = static_cast<CharT*>(KrzMalloc((length + 1) * sizeof(CharT)));
    if (!copy) return nullptr;
    // Copies by length and not up to a terminator, so zero characters inside the text survive.
    std::char_traits<CharT>::copy(copy, CStr(), length);
    copy[length] = CharT();
    return copy;
}

OV_STRING_TEMPLATE
std::uint32_t OV_STRING::ByteSize() const noexcept
{
    // Counts bytes and not characters: "abc" takes 4 in the 8-bit string and 8 in the wide one.
    return static_cast<std::uint32_t>((std::size_t(Length()) + 1) * sizeof(CharT));
}

#undef OV_STRING_TEMPLATE
#undef OV_STRING

// The template bodies exist only in this source, and the header declares both instantiations
// extern. These lines must therefore follow every member definition, and another character type
// would need its own line here.
template class OvStringOf<char, OvString, OvNarrowRecord>;
template class OvStringOf<char16_t, OvWString, OvWideRecord>;

// --- OvString ---------------------------------------------------------------------------------

OvString::OvString(const char* text) noexcept { Assign(text); }
OvString::OvString(const char* text, std::uint32_t length) noexcept { Assign(text, length); }
OvString::OvString(char character) noexcept { FillRange(0, 0, 1, character); }
// The base class cannot be copied, so it starts without a record and the text is assigned
// afterwards. A constructor has no way to report failure: if memory runs out, the new string is
// empty.
OvString::OvString(const OvString& other) noexcept : OvStringOf() { Assign(other.CStr(), other.Length()); }

// A count of npos exceeds the length limit, so FillRange refuses it and the string stays empty.
OvString::OvString(std::uint32_t count, char character) noexcept { FillRange(0, 0, count, character); }

// --- OvWString --------------------------------------------------------------------------------

OvWString::OvWString(const char16_t* text) noexcept { Assign(text); }
OvWString::OvWString(const char16_t* text, std::uint32_t length) noexcept { Assign(text, length); }
OvWString::OvWString(char16_t character) noexcept { FillRange(0, 0, 1, character); }
// Only the wide text is copied; the new string builds its own narrow copy when one is first
// requested.
OvWString::OvWString(const OvWString& other) noexcept : OvStringOf() { Assign(other.CStr(), other.Length()); }
OvWString::OvWString(const char* text, OvStringEncoding encoding) noexcept { SetFromNarrow(text, encoding); }
OvWString::OvWString(const OvString& text, OvStringEncoding encoding) noexcept
{
    SetFromNarrow(text.CStr(), encoding);
}
// The detour through an OvString supplies the terminator that SetFromNarrow relies on to find the
// end. A zero character therefore gives an empty string.
OvWString::OvWString(char character, OvStringEncoding encoding) noexcept
{
    const OvString narrow(character);
    SetFromNarrow(narrow.CStr(), encoding);
}
// The repeated bytes are converted together as one text, so in a multi-byte encoding the number of
// wide characters need not equal `count`.
OvWString::OvWString(std::uint32_t count, char character, OvStringEncoding encoding) noexcept
{
    const OvString narrow(count, character);
    SetFromNarrow(narrow.CStr(), encoding);
}

OvWString::OvWString(std::uint32_t count, char16_t character) noexcept { FillRange(0, 0, count, character); }

std::uint32_t OvWString::FormatV(const char* format, va_list arguments) noexcept
{
    if (!format) return npos;
    const OvWString wide(format, OvEncodingLocale);
    // Covers both an empty format and one whose conversion failed; either way the current text is
    // left alone.
    if (wide.IsEmpty()) return npos;
    return OvStringOf::FormatV(256, wide.CStr(), arguments);
}

std::uint32_t OvWString::Format(const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    const std::uint32_t result = FormatV(format, arguments);
    va_end(arguments);
    return result;
}

namespace {

// Builds the text with every occurrence replaced into `result`; false when memory is exhausted.
bool BuildReplaced(const OvWideText& text, const char16_t* what, std::size_t whatLength,
                   const char16_t* with, std::size_t withLength, OvWideText& result) noexcept
{
    try {
        // `scan` is the first character not yet copied and `hit` the next occurrence. Replacing
        // "X" by "--" in "aXbX" appends "a", "--", "b" and "--", and ends when `scan` reaches 4.
        // Since the search resumes behind each hit, "aaa" with "aa" replaced by "b" becomes "ba".
        std::size_t scan = 0;
        std::size_t hit = text.find(what, 0, whatLength);
        while (hit != OvWideText::npos) {
            result.append(text, scan, hit - scan);
            result.append(with, withLength);
            scan = hit + whatLength;
            if (scan >= text.size()) break;
            hit = text.find(what, scan, whatLength);
        }
        if (scan < text.size()) result.append(text, scan, OvWideText::npos);
    } catch (...) {
        // `result` may hold a partial text at this point; the callers drop it.
        return false;
    }
    return true;
}

} // namespace

bool OvWString::ReplaceAll(const char16_t* what, const char16_t* with) noexcept
{
    const std::size_t whatLength = TextLength(what);
    if (!record || record->wide.empty() || whatLength == 0) return true;
    // Searching once beforehand avoids building a copy and keeps the narrow copy fresh when
    // nothing matches.
    if (record->wide.find(what, 0, whatLength) == OvWideText::npos) return true;
    OvWideText result;
    // The new text grows in a local string while the old one stays whole, so `what` and `with` may
    // point into this string and a failure changes nothing. A null `with` deletes the occurrences.
    if (!BuildReplaced(record->wide, what, whatLength, with ? with : u"", TextLength(with), result)) return false;
    if (result.size() > LengthLimit()) return false;
    record->wide.swap(result);
    Changed();
    return true;
}

bool OvWString::ReplaceAll(const OvWString& what, const OvWString& with) noexcept
{
    if (!record || record->wide.empty() || what.IsEmpty()) return true;
    // This form passes stored lengths, so zero characters in `what` and `with` count, while the
    // pointer form ends at the first one.
    if (record->wide.find(what.CStr(), 0, what.Length()) == OvWideText::npos) return true;
    OvWideText result;
    if (!BuildReplaced(record->wide, what.CStr(), what.Length(), with.CStr(), with.Length(), result)) return false;
    if (result.size() > LengthLimit()) return false;
    record->wide.swap(result);
    Changed();
    return true;
}

bool OvWString::SetFromNarrow(const char* text, OvStringEncoding encoding) noexcept
{
    if (!text || !*text) {
        if (Length() > 0) Erase(0, npos);
        Changed();
        return true;
    }
    const bool utf8 = encoding == OvEncodingUtf8;
    const long long bytes = static_cast<long long>(std::strlen(text));
    // The first call has no output buffer and only measures; the second, below, converts into a
    // buffer of that size plus a terminator.
    const std::size_t count =
        utf8 ? OvUtf8ToWide(text, bytes, nullptr, 0, false) : OvLocaleToWide(text, bytes, nullptr, 0);
    if (count == 0) return true;
    if (count > LengthLimit()) return false;
    KrzBufferHolder buffer(KrzMalloc((count + 1) * sizeof(char16_t)));
    if (!buffer.Get()) return false;
    const std::size_t converted = utf8 ? OvUtf8ToWide(text, bytes, buffer.As<char16_t>(), count + 1, false)
                                       : OvLocaleToWide(text, bytes, buffer.As<char16_t>(), count + 1);
    // The smaller of the two counts is used, so Assign never reads beyond the measured text. As
    // the source was fully converted beforehand, it may even be this string's own narrow copy.
    return Assign(buffer.As<char16_t>(), static_cast<std::uint32_t>(std::min(converted, count)));
}

// Although const, this rewrites the cache inside the record, so a pointer obtained earlier for the
// other encoding is no longer usable afterwards.
void OvWString::RefreshNarrow(OvStringEncoding encoding) const noexcept
{
    if (!record) return;
    // Reduces unknown values to the locale encoding before comparing and storing, so that a
    // request with such a value still recognizes a fresh locale copy.
    const std::int32_t wanted = encoding == OvEncodingUtf8 ? OvEncodingUtf8 : OvEncodingLocale;
    if (record->narrowStale == 0 && record->narrowEncoding == wanted) return;
    record->narrow.clear();
    const OvWideText& wide = record->wide;
    if (!wide.empty()) {
        const bool utf8 = wanted == OvEncodingUtf8;
        const std::size_t count = utf8 ? OvWideToUtf8(wide.c_str(), static_cast<long long>(wide.size()), nullptr, 0)
                                       : OvWideToLocale(wide.c_str(), -1, nullptr, 0, nullptr);
        // A conversion that yields nothing skips the copying but still ends as a fresh, empty
        // copy, so it is not repeated until the text changes.
        if (count > 0) {
            KrzBufferHolder buffer(KrzMalloc(count + 1));
            if (!buffer.Get()) return;  // stays stale: the next request tries again
            const std::size_t converted =
                utf8 ? OvWideToUtf8(wide.c_str(), static_cast<long long>(wide.size()), buffer.As<char>(), count + 1)
                     : OvWideToLocale(wide.c_str(), -1, buffer.As<char>(), count + 1, nullptr);
            try {
                record->narrow.assign(buffer.As<char>(), std::min(converted, count));
            } catch (...) {
                return;
            }
        }
    }
    // Set last, after the copy is complete, because the early exit at the top trusts exactly these
    // two fields.
    record->narrowEncoding = wanted;
    record->narrowStale = 0;
}

const char* OvWString::NarrowCStr(OvStringEncoding encoding) const noexcept
{
    RefreshNarrow(encoding);
    // Still stale after the refresh means that memory ran out; the caller then gets an empty text,
    // never null.
    if (!record || record->narrowStale) return "";
    return record->narrow.c_str();
}

char* OvWString::NarrowDup(OvStringEncoding encoding) const noexcept
{
    return KrzStrDup(NarrowCStr(encoding));
}

std::uint32_t OvWString::NarrowByteSize(OvStringEncoding encoding) const noexcept
{
    RefreshNarrow(encoding);
    // Matches NarrowCStr, which returns an empty text in these cases: 1 byte for the terminator. A
    // wide "é" gives 3 in UTF-8, 2 bytes and the terminator.
    if (!record || record->narrowStale) return 1;
    return static_cast<std::uint32_t>(record->narrow.size() + 1);
}

OvString OvWString::ToUtf8String() const noexcept
{
    // Must come before the size is read, as this call refreshes the narrow copy. Passing that size
    // keeps zero characters inside the text.
    const char* text = Utf8CStr();
    return OvString(text, static_cast<std::uint32_t>(record && !record->narrowStale ? record->narrow.size() : 0));
}

// --- Heap strings ------------------------------------------------------------------------------

OvString* OvStringNew(const char* text) noexcept
{
    void* block = KrzMalloc(sizeof(OvString));
    // Null means that the object itself could not be allocated. If only its text could not, the
    // caller receives a valid but empty string.
    return block ? new (block) OvString(text) : nullptr;
}

OvString* OvStringNewFromPointer(const char* const* text) noexcept
{
    // Accepts null at either level; both give an empty string.
    return OvStringNew(text ? *text : nullptr);
}

OvWString* OvWStringNew() noexcept
{
    void* block = KrzMalloc(sizeof(OvWString));
    return block ? new (block) OvWString() : nullptr;
}

void OvStringDelete(OvStringBase* string) noexcept
{
    if (!string) return;
    // The virtual destructor releases the record of whichever class this is, and only then is the
    // object's block freed. Use it only for strings from the functions above, not for ones on the
    // stack or made with plain new.
    string->~OvStringBase();
    KrzFree(string);
}

} // namespace krzsdk
