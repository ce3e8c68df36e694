/*
 * Implements a NUL-terminated string that either owns a heap block or points at one shared
 * read-only empty text. Constructors, assignments and appends turn their input into a byte count
 * and a pointer and pass them to AssignBuffer, AppendBuffer or ConcatBuffers, which rest on
 * AllocBuffer and ReleaseText. Lengths are measured with strlen, so an embedded NUL ends the text.
 * When an allocation fails the string being built becomes empty, and a text it held before is
 * lost. Sources may lie inside the string itself, because an old block is freed only after copying
 * from it.
 */
#include "foundation/KrzString.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// The one empty text shared by every empty string. It lies in read-only storage: nothing may
// write through it, and nothing ever frees it.
const char kEmptyText[1] = {'\0'};

// The cast only lets mText, a pointer to writable char, hold the shared text. Code that writes
// through mText must first rule this address out or have just allocated a block.
char* SharedEmpty() noexcept { return const_cast<char*>(kEmptyText); }

// Large enough for "%d" of any int.
constexpr std::size_t kIntTextSize = 20;
// "%f" of the largest double has 309 integer digits, a sign, a point and six decimals. A buffer
// of that bound formats every double correctly instead of failing on large values.
constexpr std::size_t kFloatTextSize = 330;

// Returned by value, so formatting a number needs no heap and no shared buffer. The length leaves
// out the NUL.
struct NumberText {
    char text[kFloatTextSize];
    std::size_t length;
};

NumberText FormatInt(int value) noexcept
{
    NumberText out;
    // std::to_chars ignores the locale and writes no NUL, so one byte is held back for it. The
    // longest 32-bit result, -2147483648, takes 11 characters.
    const auto result = std::to_chars(out.text, out.text + kIntTextSize - 1, value);
    out.length = static_cast<std::size_t>(result.ptr - out.text);
    out.text[out.length] = '\0';
    return out;
}

// Same text as "%f" in the C locale, for any value including infinities and NaN.
NumberText FormatDouble(double value) noexcept
{
    NumberText out;
    const auto result =
        std::to_chars(out.text, out.text + kFloatTextSize - 1, value, std::chars_format::fixed, 6);
    // A failed conversion gives length 0 and hence an empty text. Otherwise six decimals are
    // written, so 1.5 becomes "1.500000".
    out.length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - out.text) : 0;
    out.text[out.length] = '\0';
    return out;
}

// Reads the low 32 bits as a signed number: 2,147,483,647 gives false, while 2,147,483,648 and the
// size_t form of -1 give true. The buffer code uses this to refuse such counts.
bool LowBitsNegative(std::size_t value) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) < 0;
}

// True when `bytes` lies within the `length` + 1 bytes at `text`.
bool PointsInto(const char* bytes, const char* text, std::size_t length) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(bytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(text);
    // Compared as integers, since ordering pointers to unrelated objects is not specified in C++.
    // The first test keeps the subtraction from wrapping, and <= includes the terminating NUL.
    return address >= begin && address - begin <= length;
}

int Sign(int value) noexcept { return (value > 0) - (value < 0); }

const char* OrEmpty(const char* text) noexcept { return text ? text : kEmptyText; }

// The runtime comparison orders bytes as unsigned char.
int CompareTexts(const char* a, const char* b) noexcept
{
    // A null pointer compares as the empty text, so null and "" are equal.
    return Sign(std::strcmp(OrEmpty(a), OrEmpty(b)));
}

} // namespace

// --- Construction -------------------------------------------------------------------------------

KrzString::KrzString() noexcept : mText(SharedEmpty()) {}

// mText must hold the shared text before AssignBuffer runs, because that method inspects the
// current pointer and may reallocate or free it.
KrzString::KrzString(const KrzString& other) noexcept : mText(SharedEmpty())
{
    AssignBuffer(other.Length(), other.mText);
}

KrzString::KrzString(const char* text) noexcept : mText(SharedEmpty())
{
    if (text) AssignBuffer(std::strlen(text), text);
}

KrzString::KrzString(const char* buffer, std::size_t length) noexcept : mText(SharedEmpty())
{
    // Copies exactly length bytes, so the buffer needs no terminator.
    if (buffer && length) AssignBuffer(length, buffer);
}

KrzString::KrzString(char fill, std::size_t count) noexcept : mText(SharedEmpty())
{
    // ResetBuffer has already put the NUL at index count, so the fill covers just the bytes before
    // it.
    if (count && ResetBuffer(count)) std::memset(mText, fill, count);
}

KrzString::KrzString(int value) noexcept : mText(SharedEmpty())
{
    const NumberText number = FormatInt(value);
    AssignBuffer(number.length, number.text);
}

KrzString::KrzString(float value) noexcept : KrzString(static_cast<double>(value)) {}

KrzString::KrzString(double value) noexcept : mText(SharedEmpty())
{
    const NumberText number = FormatDouble(value);
    AssignBuffer(number.length, number.text);
}

KrzString::~KrzString() { ReleaseBuffer(); }

// --- Access -------------------------------------------------------------------------------------

std::size_t KrzString::Length() const noexcept { return std::strlen(mText); }
std::size_t KrzString::ByteCount() const noexcept { return std::strlen(mText); }

bool KrzString::IsEmpty() const noexcept
{
    // An owned block can hold an empty text too, for instance after a NUL was written through
    // CharAt(0).
    return mText == kEmptyText || mText == nullptr || mText[0] == '\0';
}

char& KrzString::CharAt(int index) noexcept
{
    // Out-of-range access lands on a per-thread scratch byte, made NUL again on every call.
    thread_local char outside = '\0';
    // An index equal to the length also counts as outside, so the terminator cannot be overwritten
    // through the returned reference. The scratch byte is shared by all strings of the thread, and
    // a value written there lasts until the next such access.
    if (index < 0 || static_cast<std::size_t>(index) >= Length()) {
        outside = '\0';
        return outside;
    }
    return mText[index];
}

char KrzString::CharValueAt(int index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= Length()) return '\0';
    return mText[index];
}

void KrzString::Clear() noexcept { ReleaseBuffer(); }

void KrzString::Swap(KrzString& other) noexcept
{
    // Exchanging the pointers allocates nothing and so cannot fail; the shared empty text may
    // change hands like an owned block.
    char* text = mText;
    mText = other.mText;
    other.mText = text;
}

// Hands the block to the caller, who must free it with KrzFree, and leaves this string empty. An
// empty text comes back as null in both its forms: the shared one is not heap memory, and an owned
// one is freed here.
char* KrzString::Detach() noexcept
{
    char* text = mText;
    InitEmpty();
    if (text == kEmptyText) return nullptr;
    if (text[0] == '\0') {
        KrzFree(text);
        return nullptr;
    }
    return text;
}

// --- Assignment and appending -------------------------------------------------------------------

KrzString& KrzString::operator=(const KrzString& other) noexcept
{
    if (this != &other) AssignBuffer(other.Length(), other.mText);
    return *this;
}

KrzString& KrzString::operator=(const char* text) noexcept
{
    if (!text)
        ReleaseBuffer();
    else
        AssignBuffer(std::strlen(text), text);
    return *this;
}

KrzString& KrzString::operator=(char character) noexcept
{
    // A single char has no terminator after it, so it is passed with an explicit count of 1.
    AssignBuffer(1, &character);
    return *this;
}

KrzString& KrzString::operator=(int value) noexcept
{
    const NumberText number = FormatInt(value);
    AssignBuffer(number.length, number.text);
    return *this;
}

KrzString& KrzString::operator=(float value) noexcept { return *this = static_cast<double>(value); }

KrzString& KrzString::operator=(double value) noexcept
{
    const NumberText number = FormatDouble(value);
    AssignBuffer(number.length, number.text);
    return *this;
}

KrzString& KrzString::Assign(const char* text, std::size_t count) noexcept
{
    if (!text)
        ReleaseBuffer();
    else
        AssignBuffer(strnlen(text, count), text);
    return *this;
}

KrzString& KrzString::operator+=(const KrzString& other) noexcept
{
    // Appending a string to itself is allowed: AppendBuffer notices that the bytes lie in its own
    // block.
    AppendBuffer(other.Length(), other.mText);
    return *this;
}

KrzString& KrzString::operator+=(const char* text) noexcept
{
    if (text) AppendBuffer(std::strlen(text), text);
    return *this;
}

KrzString& KrzString::operator+=(char character) noexcept
{
    AppendBuffer(1, &character);
    return *this;
}

KrzString& KrzString::operator+=(int value) noexcept
{
    const NumberText number = FormatInt(value);
    AppendBuffer(number.length, number.text);
    return *this;
}

KrzString& KrzString::operator+=(float value) noexcept { return *this += static_cast<double>(value); }

KrzString& KrzString::operator+=(double value) noexcept
{
    const NumberText number = FormatDouble(value);
    AppendBuffer(number.length, number.text);
    return *this;
}

KrzString& KrzString::Append(const char* text, std::size_t count) noexcept
{
    if (!text || count == 0)
        ReleaseBuffer();
    else
        AppendBuffer(strnlen(text, count), text);
    return *this;
}

// --- Comparison ---------------------------------------------------------------------------------

int KrzString::Compare(const char* text) const noexcept { return CompareTexts(mText, text); }

int KrzString::CompareIgnoreCase(const char* text) const noexcept
{
    return KrzStrICmp(mText, OrEmpty(text));
}

// All these operators compare bytes with case, so "Z" (90) sorts before "a" (97). A null C string
// equals an empty KrzString.
bool operator==(const KrzString& a, const KrzString& b) noexcept { return CompareTexts(a, b) == 0; }
bool operator!=(const KrzString& a, const KrzString& b) noexcept { return CompareTexts(a, b) != 0; }
bool operator<(const KrzString& a, const KrzString& b) noexcept { return CompareTexts(a, b) < 0; }
bool operator<=(const KrzString& a, const KrzString& b) noexcept { return CompareTexts(a, b) <= 0; }
bool operator>(const KrzString& a, const KrzString& b) noexcept { return CompareTexts(a, b) > 0; }
bool operator>=(const KrzString& a, const KrzString& b) noexcept { return CompareTexts(a, b) >= 0; }
bool operator==(const KrzString& a, const char* b) noexcept { return CompareTexts(a, b) == 0; }
bool operator!=(const KrzString& a, const char* b) noexcept { return CompareTexts(a, b) != 0; }
bool operator<(const KrzString& a, const char* b) noexcept { return CompareTexts(a, b) < 0; }
bool operator<=(const KrzString& a, const char* b) noexcept { return CompareTexts(a, b) <= 0; }
bool operator>(const KrzString& a, const char* b) noexcept { return CompareTexts(a, b) > 0; }
bool operator>=(const KrzString& a, const char* b) noexcept { return CompareTexts(a, b) >= 0; }
bool operator==(const char* a, const KrzString& b) noexcept { return CompareTexts(a, b) == 0; }
bool operator!=(const char* a, const KrzString& b) noexcept { return CompareTexts(a, b) != 0; }
bool operator<(const char* a, const KrzString& b) noexcept { return CompareTexts(a, b) < 0; }
bool operator<=(const char* a, const KrzString& b) noexcept { return CompareTexts(a, b) <= 0; }
bool operator>(const char* a, const KrzString& b) noexcept { return CompareTexts(a, b) > 0; }
bool operator>=(const char* a, const KrzString& b) noexcept { return CompareTexts(a, b) >= 0; }

// --- Concatenation ------------------------------------------------------------------------------

KrzString operator+(const KrzString& a, const KrzString& b) noexcept
{
    KrzString result;
    // Both parts are measured first and joined with a single allocation; if that fails the result
    // is empty.
    result.ConcatBuffers(a.Length(), a.Text(), b.Length(), b.Text());
    return result;
}

KrzString operator+(const KrzString& a, const char* b) noexcept
{
    KrzString result;
    // strlen must not see a null pointer, so null joins as an empty text.
    b = OrEmpty(b);
    result.ConcatBuffers(a.Length(), a.Text(), std::strlen(b), b);
    return result;
}

KrzString operator+(const char* a, const KrzString& b) noexcept
{
    KrzString result;
    a = OrEmpty(a);
    result.ConcatBuffers(std::strlen(a), a, b.Length(), b.Text());
    return result;
}

KrzString operator+(const KrzString& a, char b) noexcept
{
    KrzString result;
    result.ConcatBuffers(a.Length(), a.Text(), 1, &b);
    return result;
}

KrzString operator+(char a, const KrzString& b) noexcept
{
    KrzString result;
    result.ConcatBuffers(1, &a, b.Length(), b.Text());
    return result;
}

KrzString operator+(const KrzString& a, int b) noexcept
{
    const NumberText number = FormatInt(b);
    KrzString result;
    result.ConcatBuffers(a.Length(), a.Text(), number.length, number.text);
    return result;
}

KrzString operator+(int a, const KrzString& b) noexcept
{
    const NumberText number = FormatInt(a);
    KrzString result;
    result.ConcatBuffers(number.length, number.text, b.Length(), b.Text());
    return result;
}

KrzString operator+(const KrzString& a, float b) noexcept { return a + static_cast<double>(b); }

KrzString operator+(float a, const KrzString& b) noexcept
{
    const NumberText number = FormatDouble(a);
    KrzString result;
    result.ConcatBuffers(number.length, number.text, b.Length(), b.Text());
    return result;
}

KrzString operator+(const KrzString& a, double b) noexcept
{
    const NumberText number = FormatDouble(b);
    KrzString result;
    result.ConcatBuffers(a.Length(), a.Text(), number.length, number.text);
    return result;
}

// --- Derived strings ----------------------------------------------------------------------------

KrzString KrzString::ToUpper() const noexcept
{
    KrzString result(*this);
    // The shared empty text is read-only and is returned as it stands. This also covers a copy
    // that could not be allocated.
    if (result.mText == kEmptyText) return result;
    // The inner cast keeps bytes of 128 and above from reaching the case function as negative
    // numbers where char is signed.
    for (char* p = result.mText; *p; ++p)
        *p = static_cast<char>(KrzAsciiToUpper(static_cast<unsigned char>(*p)));
    return result;
}

KrzString KrzString::ToLower() const noexcept
{
    KrzString result(*this);
    if (result.mText == kEmptyText) return result;
    for (char* p = result.mText; *p; ++p)
        *p = static_cast<char>(KrzAsciiToLower(static_cast<unsigned char>(*p)));
    return result;
}

KrzString KrzString::Substring(std::size_t start, std::size_t count) const noexcept
{
    KrzString result;
    // AssignSubstring takes the count before the start, the reverse of this method. For "abcdef",
    // start 2 and count 3 give "cde".
    result.AssignSubstring(*this, count, start);
    return result;
}

KrzString KrzString::SubstringFrom(std::size_t start) const noexcept
{
    const std::size_t length = Length();
    // Without this test length - start would wrap to a huge count.
    if (start > length) return KrzString();
    return Substring(start, length - start);
}

KrzString KrzString::Prefix(std::size_t count) const noexcept { return Substring(0, count); }

KrzString KrzString::Suffix(std::size_t count) const noexcept
{
    const std::size_t length = Length();
    // Guards the subtraction below. For "hello" and count 2 the copy starts at 3 and gives "lo".
    if (count >= length) return *this;
    return Substring(length - count, count);
}

KrzString KrzString::Padded(int mode, std::size_t length, char fill) const noexcept
{
    KrzString cut = Prefix(length);
    const std::size_t textLength = cut.Length();
    // A text longer than the wanted length has been cut by now, whatever the mode; an unknown mode
    // adds no padding.
    if (textLength >= length || mode < 0 || mode > 2) return cut;
    const std::size_t missing = length - textLength;
    // Mode 0 pads behind the text, 1 in front and 2 on both sides with the odd character behind.
    // Padding "abc" to 8 with mode 2 has 5 missing, so 2 go in front and 3 behind.
    const std::size_t front = mode == 0 ? 0 : mode == 1 ? missing : missing / 2;
    KrzString result;
    if (!result.ResetBuffer(length)) return result;
    std::memset(result.mText, fill, front);
    std::memcpy(result.mText + front, cut.mText, textLength);
    std::memset(result.mText + front + textLength, fill, missing - front);
    return result;
}

KrzString KrzString::Strip(int mode, char character) const noexcept
{
    auto matches = [character](char c) {
        // A NUL can never occur inside the text, so it is free to mean "strip ASCII whitespace".
        return character == '\0' ? KrzAsciiIsSpace(static_cast<unsigned char>(c)) : c == character;
    };
    const char* start = mText;
    const char* end = mText + Length();
    // Mode 0 strips the end only, 1 the start only, and other values both. If everything matches,
    // end meets start and the result is empty.
    if (mode != 1)
        while (end > start && matches(end[-1])) --end;
    if (mode != 0)
        while (start < end && matches(*start)) ++start;
    KrzString result;
    result.AssignBuffer(static_cast<std::size_t>(end - start), start);
    return result;
}

// --- Search -------------------------------------------------------------------------------------

namespace {
// Start positions below 0 count as 0 (nothing before the text is searched); beyond the end as the end.
std::size_t ClampStart(int start, std::size_t length) noexcept
{
    if (start < 0) return 0;
    return static_cast<std::size_t>(start) > length ? length : static_cast<std::size_t>(start);
}
int IndexOf(const char* found, const char* text) noexcept
{
    // Counts from the beginning of the whole text, not from the position where the search started.
    return found ? static_cast<int>(found - text) : -1;
}
} // namespace

int KrzString::Find(char character, int start) const noexcept
{
    const std::size_t from = ClampStart(start, Length());
    // strchr also matches the terminator, so looking for '\0' gives the length.
    return IndexOf(std::strchr(mText + from, character), mText);
}

int KrzString::FindText(const char* text, int start) const noexcept
{
    // A null text is reported at 0 whatever the start, whereas an empty text is found at the
    // clamped start.
    if (!text) return 0;
    const std::size_t from = ClampStart(start, Length());
    return IndexOf(std::strstr(mText + from, text), mText);
}

int KrzString::FindLast(char character) const noexcept
{
    return IndexOf(std::strrchr(mText, character), mText);
}

int KrzString::FindAnyOf(const char* characters, int start) const noexcept
{
    if (!characters) return -1;
    const std::size_t from = ClampStart(start, Length());
    // strpbrk does not match the terminator, so an empty set finds nothing and gives -1.
    return IndexOf(std::strpbrk(mText + from, characters), mText);
}

// --- Replacement and tokens ---------------------------------------------------------------------

bool KrzString::ReplaceAt(const char* find, const char* replacement, int& position) noexcept
{
    find = OrEmpty(find);
    replacement = OrEmpty(replacement);
    const std::size_t length = Length();
    const std::size_t from = ClampStart(position, length);
    const char* found = std::strstr(mText + from, find);
    if (!found) return false;
    const std::size_t before = static_cast<std::size_t>(found - mText);
    const std::size_t findLength = std::strlen(find);
    const std::size_t replacementLength = std::strlen(replacement);
    // The number of characters behind the match. In "aXbX" with a match at 1 and a find length of
    // 1 this is 2.
    const std::size_t after = length - before - findLength;
    // Built straight into a fresh buffer; the old one stays readable until the copy is done,
    // so `find` or `replacement` may point into this string.
    char* old = nullptr;
    // AllocBuffer has already detached the old text, so a failure leaves this string empty. False
    // can thus mean "not found, text unchanged" or "out of memory, text gone".
    if (!AllocBuffer(before + replacementLength + after, old)) {
        ReleaseText(old);
        return false;
    }
    // When the result has no characters, mText is the shared read-only text and must not be
    // written.
    if (mText != kEmptyText) {
        std::memcpy(mText, old, before);
        std::memcpy(mText + before, replacement, replacementLength);
        std::memcpy(mText + before + replacementLength, old + before + findLength, after);
    }
    ReleaseText(old);
    // Points just behind the inserted text, so a repeated call does not search the replacement
    // again.
    position = static_cast<int>(before + replacementLength);
    return true;
}

bool KrzString::ReplaceFirst(const char* find, const char* replacement, int start) noexcept
{
    int position = start;
    return ReplaceAt(find, replacement, position);
}

bool KrzString::ReplaceAllOccurrences(const char* find, const char* replacement) noexcept
{
    // The empty text occurs everywhere, also right after each insertion: it cannot be replaced
    // "everywhere" in finitely many steps, so there is nothing to do.
    if (!find || !*find) return false;
    int position = 0;
    // Each round resumes behind the last insertion, so replacing "a" with "aa" still ends. With
    // "X" to "YY", "aXbX" becomes "aYYbX" (position 3) and then "aYYbYY" (position 6).
    while (ReplaceAt(find, replacement, position)) {
    }
    return position > 0;
}

bool KrzString::ReplaceChar(char oldCharacter, char newCharacter) noexcept
{
    bool replaced = false;
    // Replacement happens in place, which the shared read-only text does not permit.
    if (mText == kEmptyText) return false;
    for (char* p = mText; *p; ++p) {
        if (*p == oldCharacter) {
            *p = newCharacter;
            replaced = true;
        }
    }
    return replaced;
}

bool KrzString::IsCharInSet(char character, const char* set) noexcept
{
    // A null set contains nothing, and NUL is in no set because it ends the scan. Callers walking
    // a text must therefore test for its end themselves.
    if (!set) return false;
    for (; *set; ++set)
        if (*set == character) return true;
    return false;
}

int KrzString::CountTokens(const char* delimiters) const noexcept
{
    int count = 0;
    const char* p = mText;
    while (*p) {
        // A token is counted at its first character, then it and the delimiters behind it are
        // skipped. Runs of delimiters act as one, so ",,a,b," has 2 tokens; null delimiters make a
        // non-empty text one token.
        if (!IsCharInSet(*p, delimiters)) {
            ++count;
            while (*p && !IsCharInSet(*p, delimiters)) ++p;
        }
        while (*p && IsCharInSet(*p, delimiters)) ++p;
    }
    return count;
}

KrzString KrzString::TokenAt(int index, const char* delimiters) const noexcept
{
    KrzString result;
    if (index < 0 || index >= CountTokens(delimiters)) return result;
    // The tokeniser is given writable memory, so it works on a copy and this string keeps its
    // text. If the copy fails, the result is empty.
    KrzBufferHolder copy(KrzStrDup(mText));
    if (!copy.Get()) return result;
    char* context = nullptr;
    const char* token = KrzStrTok(copy.As<char>(), OrEmpty(delimiters), &context);
    // The first call gave token 0; each further call passes null and continues from the context,
    // so index more calls reach the wanted token.
    for (int i = 0; i < index && token; ++i)
        token = KrzStrTok(nullptr, OrEmpty(delimiters), &context);
    if (token) result = token;
    return result;
}

// --- Buffer operations --------------------------------------------------------------------------

bool KrzString::AssignBuffer(std::size_t count, const char* bytes) noexcept
{
    if (count == 0) {
        ReleaseBuffer();
        return true;
    }
    const bool own = mText != kEmptyText && mText != nullptr;
    const std::size_t length = own ? std::strlen(mText) : 0;
    // Bytes from inside this buffer must outlive the (re)allocation: copy into a fresh block.
    const bool aliased = own && PointsInto(bytes, mText, length);
    // With equal lengths the block already fits, so nothing is allocated. memmove is used because
    // the bytes may be this very text.
    if (own && length == count) {
        std::memmove(mText, bytes, count);
        mText[count] = '\0';
        return true;
    }
    // The shared empty text did not come from the heap, so it must not reach KrzRealloc either.
    if (!own || aliased) {
        char* old = nullptr;
        if (!AllocBuffer(count, old)) {
            ReleaseText(old);
            return false;
        }
        std::memcpy(mText, bytes, count);
        ReleaseText(old);
        return true;
    }
    char* grown = static_cast<char*>(KrzRealloc(mText, count + 1));
    if (!grown) {
        // mText still refers to the old block here; it is freed and the string ends up empty
        // instead of keeping its former text.
        ReleaseBuffer();
        return false;
    }
    mText = grown;
    std::memcpy(mText, bytes, count);
    mText[count] = '\0';
    return true;
}

bool KrzString::AppendBuffer(std::size_t count, const char* bytes) noexcept
{
    if (count == 0) return true;
    const bool own = mText != kEmptyText && mText != nullptr;
    const std::size_t length = own ? std::strlen(mText) : 0;
    const bool aliased = own && PointsInto(bytes, mText, length);
    // Appending "ab" to itself takes this path: a fresh block of 4 characters gets the old 2 and
    // then the same 2 again, both read from the old block before it is freed.
    if (!own || aliased) {
        char* old = nullptr;
        if (!AllocBuffer(length + count, old)) {
            ReleaseText(old);
            return false;
        }
        std::memcpy(mText, old ? old : kEmptyText, length);
        std::memcpy(mText + length, bytes, count);
        ReleaseText(old);
        return true;
    }
    // The bytes lie outside this block here, so they stay readable even if the block moves.
    char* grown = static_cast<char*>(KrzRealloc(mText, length + count + 1));
    if (!grown) {
        ReleaseBuffer();
        return false;
    }
    mText = grown;
    std::memcpy(mText + length, bytes, count);
    // Growing the block keeps the old terminator at index length, which the copy has just
    // overwritten, so a new one is needed.
    mText[length + count] = '\0';
    return true;
}

bool KrzString::ConcatBuffers(std::size_t countA, const char* bytesA, std::size_t countB,
                              const char* bytesB) noexcept
{
    char* old = nullptr;
    if (!AllocBuffer(countA + countB, old)) {
        ReleaseText(old);
        return false;
    }
    // With both counts 0 mText is the shared text; the tests keep memcpy from being called on it.
    if (countA) std::memcpy(mText, bytesA, countA);
    if (countB) std::memcpy(mText + countA, bytesB, countB);
    ReleaseText(old);
    return true;
}

// Replaces mText with a block for count characters and hands the previous pointer to the caller.
// The caller must pass it to ReleaseText on success and on failure alike, once nothing more is
// read from it.
bool KrzString::AllocBuffer(std::size_t count, char*& oldBuffer) noexcept
{
    oldBuffer = mText;
    // Set before the early returns, so mText is valid and empty whichever way the method ends.
    mText = SharedEmpty();
    if (LowBitsNegative(count)) return false;
    // Succeeds without a heap block, so callers must not write through mText after asking for 0
    // characters.
    if (count == 0) return true;
    char* block = static_cast<char*>(KrzMalloc(count + 1));
    if (!block) return false;
    // Only the terminator is set; the count bytes before it are left for the caller to fill.
    block[count] = '\0';
    mText = block;
    return true;
}

// For callers that need nothing from the old text: it is freed at once, even when the new
// allocation fails.
bool KrzString::ResetBuffer(std::size_t count) noexcept
{
    char* old = nullptr;
    const bool allocated = AllocBuffer(count, old);
    ReleaseText(old);
    return allocated;
}

bool KrzString::AssignSubstring(const KrzString& source, std::size_t count, std::size_t start) noexcept
{
    const std::size_t length = source.Length();
    // A start equal to the length is valid and gives an empty text with true.
    if (start > length || LowBitsNegative(count)) {
        ReleaseBuffer();
        return false;
    }
    // Written as a subtraction because start + count could overflow. With length 5, start 3 and
    // count 10 the count becomes 2.
    if (count > length - start) count = length - start;
    // The source may be this string: its old buffer stays alive until the copy is made.
    const char* from = source.mText + start;
    char* old = nullptr;
    if (!AllocBuffer(count, old)) {
        ReleaseText(old);
        return false;
    }
    if (count) std::memcpy(mText, from, count);
    ReleaseText(old);
    return true;
}

// Drops the pointer without freeing it, so the block must already belong to someone else, as in
// Detach.
void KrzString::InitEmpty() noexcept { mText = SharedEmpty(); }

void KrzString::ReleaseBuffer() noexcept
{
    ReleaseText(mText);
    // Resetting the pointer keeps the string usable and makes a second release do nothing.
    mText = SharedEmpty();
}

void KrzString::ReleaseText(char* text) noexcept
{
    // The shared text is static storage, and passing it to KrzFree would be an invalid free.
    if (text && text != kEmptyText) KrzFree(text);
}

const char* KrzString::EmptyText() noexcept { return kEmptyText; }

} // namespace krzsdk
