// Renaming strategies of the older native formats and their shared suffix and escape functions.
#include "scene/scene/KrzNameClashStrategies.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzTextEncoding.h"
#include "foundation/detail/KrzTextBuilder.h"
#include "objects/KrzObject.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzNameMarks.h"
#include "scene/scene/detail/KrzRenameGroups.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

namespace krzsdk {

namespace {

// An escape in a name is a marker plus fixed-width digits: "KRZASC" with three decimal digits for
// one byte, "KRZCHR" with five hexadecimal digits for one UTF-16 unit. A space becomes KRZASC032
// or KRZCHR00020. The fixed width lets a digit of the name follow an escape without being read as
// part of it.
constexpr const char* kByteEscape = "KRZASC";
constexpr const char* kWideEscape = "KRZCHR";
// Both markers have this length, and DecodeEscape and UnescapeCharacters use it for either one, so
// a marker of another length would break the decoding.
constexpr std::size_t kEscapeMarkLength = 6;

// The count the reserved name "SCENE" gets next; lives for the process.
std::atomic<std::int32_t> gReservedCounter{1};

// Searches backwards, so the first match is the last mark. A text shorter than the mark starts the
// loop at 0, which ends it at once and keeps the unsigned subtraction from wrapping.
int LastCaseMark(const char* text, std::size_t length) noexcept
{
    const std::size_t size = std::strlen(detail::kKrzCaseMark);
    for (std::size_t at = length >= size ? length - size + 1 : 0; at-- > 0;)
        if (std::memcmp(text + at, detail::kKrzCaseMark, size) == 0) return static_cast<int>(at);
    return -1;
}

// The position of the "(" of a "(" digits ")" group that ends exactly at `end`; -1 when none.
int ParenthesisedCounterAt(const char* text, int end) noexcept
{
    if (end < 2 || text[end - 1] != ')') return -1;
    int i = end - 2;
    while (i >= 0 && detail::KrzIsAsciiDigit(static_cast<unsigned char>(text[i]))) --i;
    return i >= 0 && text[i] == '(' ? i : -1;
}

// Serves char and char16_t text alike. It cannot run past the end of the text, because the
// terminator differs from every marker character and ends the comparison.
template <typename CharT>
bool StartsWith(const CharT* text, const char* marker) noexcept
{
    for (; *marker != '\0'; ++text, ++marker)
        if (*text != static_cast<CharT>(static_cast<unsigned char>(*marker))) return false;
    return true;
}

bool IsAsciiAlphanumeric(std::uint32_t c) noexcept
{
    // The range test has to come before the casts: U+0141 cut to one byte would be 0x41 and pass
    // as the letter A.
    return c < 0x80 && (detail::KrzIsAsciiLetter(static_cast<unsigned char>(c)) ||
                        detail::KrzIsAsciiDigit(static_cast<unsigned char>(c)));
}

bool IsHighSurrogate(std::uint32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

std::size_t WideLength(const char16_t* text) noexcept
{
    return std::char_traits<char16_t>::length(text);
}

// Whether the `count` units at `units` occur in `set` (null: an empty set).
bool WideSetHolds(const char16_t* set, const char16_t* units, std::size_t count) noexcept
{
    if (set == nullptr) return false;
    // The units are never 0, so a comparison stops at the set's terminator at the latest.
    for (; *set != 0; ++set)
        if (std::char_traits<char16_t>::compare(set, units, count) == 0) return true;
    return false;
}

// Works on single bytes, so a UTF-8 character outside ASCII becomes one escape per byte: "é" (C3
// A9) gives KRZASC195KRZASC169. The name is replaced only at the end, so a false return leaves it
// as it was, whether nothing needed escaping or the result could not be built.
bool EscapeBytes(KrzString& name, bool letterFirst, const char* allowed) noexcept
{
    const auto* text = reinterpret_cast<const unsigned char*>(name.Text());
    detail::KrzTextBuilder out;
    bool escaped = false;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const unsigned char c = text[i];
        const bool inAllowed = allowed != nullptr && std::strchr(allowed, c) != nullptr;
        // With letterFirst a leading digit is escaped too: "1a" becomes "KRZASC049a", which starts
        // with a letter because the marker does.
        bool keep = i == 0 && letterFirst ? (c < 0x80 && detail::KrzIsAsciiLetter(c)) || inAllowed
                                          : inAllowed || IsAsciiAlphanumeric(c);
        // A marker that is part of the name would be decoded as an escape.
        if (StartsWith(text + i, kByteEscape) || StartsWith(text + i, kWideEscape)) keep = false;
        if (keep) {
            out.Append(static_cast<char>(c));
            continue;
        }
        char escape[16];
        std::snprintf(escape, sizeof escape, "%s%03u", kByteEscape, static_cast<unsigned>(c));
        out.Append(escape);
        escaped = true;
    }
    if (!escaped) return false;
    bool ok = false;
    KrzString result = detail::KrzBuiltString(out, &ok);
    if (!ok) return false;
    name.Swap(result);
    return true;
}

// The counterpart of EscapeBytes for whole characters: the name is converted to UTF-16, escaped
// unit by unit and converted back. Any failed conversion returns false with the name unchanged.
bool EscapeWide(KrzString& name, bool letterFirst, const char* allowed) noexcept
{
    char16_t* wide = nullptr;
    KrzUtf8ToWide(name.Text(), wide);
    if (wide == nullptr) return false;
    KrzBufferHolder wideHolder(wide);
    char16_t* wideAllowed = nullptr;
    if (allowed != nullptr) {
        KrzUtf8ToWide(allowed, wideAllowed);
        if (wideAllowed == nullptr) return false;
    }
    // Holds null when there is no allowed set; WideSetHolds takes that as an empty set.
    KrzBufferHolder allowedHolder(wideAllowed);

    detail::KrzBasicTextBuilder<char16_t> out;
    bool escaped = false;
    const std::size_t length = WideLength(wide);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = wide[i];
        // A surrogate pair is one character: kept or escaped whole (as two escapes).
        const std::size_t count = IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(wide[i + 1]) ? 2 : 1;
        const bool inAllowed = WideSetHolds(wideAllowed, wide + i, count);
        // Under letterFirst the first unit is judged by iswalpha, which follows the current C
        // locale, while later units must be ASCII letters or digits. A surrogate pair passes
        // neither test and stays only when the allowed set holds it.
        bool keep = i == 0 && letterFirst ? (count == 1 && std::iswalpha(static_cast<wint_t>(unit)) != 0) || inAllowed
                                          : inAllowed || (count == 1 && IsAsciiAlphanumeric(unit));
        if (StartsWith(wide + i, kByteEscape) || StartsWith(wide + i, kWideEscape)) keep = false;
        if (keep) {
            out.Append(wide + i, count);
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                char escape[16];
                // A unit has at most four hexadecimal digits, so five places give a leading zero
                // and a constant width. U+1F600 is written as KRZCHR0D83DKRZCHR0DE00.
                std::snprintf(escape, sizeof escape, "%s%05X", kWideEscape, static_cast<unsigned>(wide[i + k]));
                for (const char* p = escape; *p != '\0'; ++p) out.Append(static_cast<char16_t>(*p));
            }
            escaped = true;
        }
        // Together with the loop's own step this passes over the second half of a surrogate pair,
        // which has already been handled.
        i += count - 1;
    }
    if (!escaped || out.Failed()) return false;
    char* utf8 = nullptr;
    KrzWideToUtf8(out.Text(), utf8);
    if (utf8 == nullptr) return false;
    KrzString result(utf8);
    KrzFree(utf8);
    name.Swap(result);
    return true;
}

// The value of `digits` decimal (base 10) or hexadecimal (base 16) digits at p; -1 when p does not
// start with that many.
long ReadDigits(const char* p, int digits, int base) noexcept
{
    // The callers ask for at most five hexadecimal digits, so the value stays within 0xFFFFF and
    // cannot overflow a long.
    long value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return -1;  // a NUL ends here too
        value = value * base + digit;
    }
    return value;
}

// Picks the shortest UTF-8 form: U+00E9 is below 0x800 and gives C3 A9. It does not check for
// surrogates or for values above 0x10FFFF; DecodeEscape passes neither.
void AppendUtf8(detail::KrzTextBuilder& out, std::uint32_t cp) noexcept
{
    char bytes[4];
    std::size_t length;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        length = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        length = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        length = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
        length = 4;
    }
    out.Append(bytes, length);
}

// Decodes the escape at `mark` into `out`; the number of bytes it takes, 0 when it is no escape.
std::size_t DecodeEscape(const char* mark, bool byteMode, detail::KrzTextBuilder& out) noexcept
{
    const char* digits = mark + kEscapeMarkLength;
    if (byteMode) {
        const long value = ReadDigits(digits, 3, 10);
        // Zero is refused because a NUL byte would end the name early. Three digits can also say
        // 256 to 999, which is no byte.
        if (value < 1 || value > 255) return 0;
        out.Append(static_cast<char>(value));
        return kEscapeMarkLength + 3;
    }
    const long value = ReadDigits(digits, 5, 16);
    // A low surrogate is valid only as the second half of a pair, and that half is read further
    // down along with its high one.
    if (value < 1 || IsLowSurrogate(static_cast<std::uint32_t>(value))) return 0;
    if (!IsHighSurrogate(static_cast<std::uint32_t>(value))) {
        AppendUtf8(out, static_cast<std::uint32_t>(value));
        return kEscapeMarkLength + 5;
    }
    // A high surrogate needs the low one right after it; alone it is no character.
    const char* next = digits + 5;
    if (!StartsWith(next, kWideEscape)) return 0;
    const long low = ReadDigits(next + kEscapeMarkLength, 5, 16);
    if (low < 0 || !IsLowSurrogate(static_cast<std::uint32_t>(low))) return 0;
    // Each half carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. Nothing is appended before both halves are checked, so a return of 0 leaves the
    // output untouched.
    AppendUtf8(out, 0x10000u + ((static_cast<std::uint32_t>(value) - 0xD800u) << 10) +
                        (static_cast<std::uint32_t>(low) - 0xDC00u));
    return 2 * (kEscapeMarkLength + 5);
}

} // namespace

// --- Shared functions -------------------------------------------------------------------------

KrzRenamingStrategy::~KrzRenamingStrategy() = default;

bool KrzRenamingStrategy::AppendDuplicateSuffix(KrzString& name, int counter) noexcept
{
    name = detail::KrzWithDuplicateSuffix(name, counter);
    return true;
}

// Takes off one suffix per call, either a duplicate mark or a parenthesised counter, and keeps a
// case mark that follows it so that DecodeCaseClashSuffix can still read it.
bool KrzRenamingStrategy::RemoveDuplicateSuffix(KrzString& name) noexcept
{
    const std::size_t length = name.Length();
    // Positions are handled as int from here on, so a longer name is left alone.
    if (length > INT32_MAX) return false;
    const char* text = name.Text();
    // The suffix ends the name, or sits right before the name's last case mark.
    const int ends[2] = {static_cast<int>(length), LastCaseMark(text, length)};
    for (const int end : ends) {
        // Skips the second position when the name has no case mark (-1), and both when there is no
        // text before them.
        if (end < 1) continue;
        int cut = detail::KrzFindTrailingDuplicateMark(text, end);
        if (cut < 1) cut = ParenthesisedCounterAt(text, end);
        // A suffix at position 0 does not count, since cutting it would leave no name: "(12)"
        // stays whole, while "Box(12)" is cut at 3.
        if (cut < 1) continue;
        detail::KrzTextBuilder builder;
        builder.Append(text, static_cast<std::size_t>(cut));
        builder.Append(text + end);
        bool ok = false;
        KrzString result = detail::KrzBuiltString(builder, &ok);
        if (!ok) return false;
        name.Swap(result);
        return true;
    }
    return false;
}

bool KrzRenamingStrategy::MakeCaseClashSuffix(KrzString& name, const char* registered) noexcept
{
    // The suffix is built in a separate string, so the name keeps its value when no case suffix
    // can be made.
    KrzString candidate(registered);
    if (!detail::KrzMakeCaseSuffix(name.Text(), registered, candidate)) return false;
    name.Swap(candidate);
    return true;
}

bool KrzRenamingStrategy::DecodeCaseClashSuffix(KrzString& name) noexcept
{
    return detail::KrzDecodeCaseMark(name);
}

bool KrzRenamingStrategy::EscapeCharacters(KrzString& name, bool letterFirst, const char* allowed, bool byteMode) noexcept
{
    return byteMode ? EscapeBytes(name, letterFirst, allowed) : EscapeWide(name, letterFirst, allowed);
}

bool KrzRenamingStrategy::UnescapeCharacters(KrzString& name) noexcept
{
    const char* text = name.Text();
    // One kind of escape is decoded per call, and the byte marker wins if both occur. EscapeWide
    // breaks up a literal "KRZASC" in a name, so its output does not select byte mode by accident.
    const bool byteMode = std::strstr(text, kByteEscape) != nullptr;
    const char* marker = byteMode ? kByteEscape : kWideEscape;
    const char* mark = std::strstr(text, marker);
    if (mark == nullptr) return false;
    detail::KrzTextBuilder out;
    bool decoded = false;
    for (; mark != nullptr; mark = std::strstr(text, marker)) {
        out.Append(text, static_cast<std::size_t>(mark - text));
        const std::size_t taken = DecodeEscape(mark, byteMode, out);
        // A marker without valid digits is ordinary text. It is copied and the search goes on
        // right behind it, so its digits are kept and a real escape later in the name is still
        // found.
        if (taken == 0) {
            out.Append(marker);
            text = mark + kEscapeMarkLength;
            continue;
        }
        decoded = true;
        text = mark + taken;
    }
    if (!decoded) return false;
    out.Append(text);
    bool ok = false;
    KrzString result = detail::KrzBuiltString(out, &ok);
    if (!ok) return false;
    name.Swap(result);
    return true;
}

// --- Scene walks ------------------------------------------------------------------------------

bool KrzRenamingStrategy::RenameScene(KrzScene* scene, bool encode, bool skipShapes) noexcept
{
    bool changed = false;
    // The groups share one strategy and its name registry is not cleared between them here, so
    // with EncodeDuplicate a material can clash with a node of the same name.
    for (int group = 0; group < detail::kKrzRenameGroupCount; ++group) {
        const KrzClassInfo classId = detail::KrzRenameGroupClass(group);
        const bool attributes = classId == KrzNodeAttribute::ClassId;
        auto rename = [&](KrzObject* object) {
            // Only the node attribute group is tested for shapes. A skipped shape keeps its name,
            // and that name is not registered either.
            if (encode && skipShapes && attributes && object->IsA(KrzShape::ClassId)) return;
            KrzObjectNameRecord record(object->GetName());
            if (encode) {
                // Passing false for skipReserved means that scene-wide encoding also renames
                // objects with the reserved name.
                if (EncodeName(record, false)) changed = true;
                object->SetName(record.GetName().Text());
                object->SetNameSpacePrefix(record.GetNameSpacePrefix());
            } else {
                if (DecodeName(record)) changed = true;
                object->SetNameSpacePrefix(record.GetNameSpacePrefix());
                object->SetName(record.GetName().Text());
            }
        };
        detail::KrzForEachGroupObject(scene, classId, rename);
    }
    return changed;
}

// The first object of a name keeps it and later ones get a marked name that is still free in
// mNames. An empty result from KrzNextFreeName means there is none, and the name then stays as it
// is.
bool KrzRenamingStrategy::EncodeDuplicate(KrzObjectNameRecord& record) noexcept
{
    KrzString name = record.GetName();
    bool changed = false;
    if (KrzNameCount* entry = mNames.Find(name.Text())) {
        KrzString renamed = detail::KrzNextFreeName(*entry, detail::kKrzDuplicateMark, mNames);
        if (!renamed.IsEmpty()) {
            name.Swap(renamed);
            record.SetName(name.Text());
            changed = true;
        }
    }
    const char separator = static_cast<char>(mSeparator);
    const int last = separator != '\0' ? name.FindLast(separator) : -1;
    // The prefix is taken from the final name, up to its last separator: with ':' as separator
    // "A:B:Cube" gives "A:B". Without a separator the record's prefix is not touched.
    if (last >= 0) record.SetNameSpacePrefix(name.Prefix(static_cast<std::size_t>(last)).Text());
    // The name is registered in its final form, so names made here also count as taken for later
    // records.
    mNames.Add(name.Text());
    return changed;
}

bool KrzRenamingStrategy::DecodeSuffixes(KrzObjectNameRecord& record) noexcept
{
    KrzString name = record.GetName();
    // The duplicate suffix has to go first, because one that sits before the case mark is located
    // by that mark. Two separate variables make sure that both steps run, which a direct || would
    // not.
    const bool cut = RemoveDuplicateSuffix(name);
    const bool cased = DecodeCaseClashSuffix(name);
    if (cut || cased) record.SetName(name.Text());
    return cut || cased;
}

// --- Strategies -------------------------------------------------------------------------------

KrzClashNameStrategy::~KrzClashNameStrategy()
{
    // The qualified call is bound to this class; a destructor would not reach an override in a
    // further derived class anyway.
    KrzClashNameStrategy::Clear();
}

bool KrzClashNameStrategy::DecodeScene(KrzScene* scene) noexcept
{
    return RenameScene(scene, false, false);
}

bool KrzClashNameStrategy::EncodeScene(KrzScene* scene) noexcept
{
    return RenameScene(scene, true, false);
}

bool KrzClashNameStrategy::DecodeName(KrzObjectNameRecord& record) noexcept
{
    return DecodeSuffixes(record);
}

bool KrzClashNameStrategy::EncodeName(KrzObjectNameRecord& record, bool /*skipReserved*/) noexcept
{
    return EncodeDuplicate(record);
}

KrzSceneNameClashStrategy::~KrzSceneNameClashStrategy()
{
    KrzSceneNameClashStrategy::Clear();
}

bool KrzSceneNameClashStrategy::DecodeScene(KrzScene* scene) noexcept
{
    return RenameScene(scene, false, false);
}

bool KrzSceneNameClashStrategy::EncodeScene(KrzScene* scene) noexcept
{
    return RenameScene(scene, true, true);
}

bool KrzSceneNameClashStrategy::DecodeName(KrzObjectNameRecord& record) noexcept
{
    return DecodeSuffixes(record);
}

// The reserved name is changed even at its first use and in any letter case, so "Scene" never goes
// through unchanged unless skipReserved is set. The result then passes through EncodeDuplicate
// like any other name, which registers it and sets the prefix.
bool KrzSceneNameClashStrategy::EncodeName(KrzObjectNameRecord& record, bool skipReserved) noexcept
{
    bool changed = false;
    if (!skipReserved && record.GetName().CompareIgnoreCase("SCENE") == 0) {
        std::int32_t counter = gReservedCounter.load();
        // Claims a count atomically, so that threads encoding at once get different ones: the
        // first caller takes 1 and leaves 2. A failed exchange reloads the counter before the next
        // try. At INT32_MAX the count stops rising instead of overflowing, and further callers
        // share that value.
        while (counter < INT32_MAX && !gReservedCounter.compare_exchange_weak(counter, counter + 1)) {
        }
        record.SetName(detail::KrzWithDuplicateSuffix(record.GetName(), counter).Text());
        changed = true;
    }
    if (EncodeDuplicate(record)) changed = true;
    return changed;
}

std::int32_t KrzSceneNameClashStrategy::PeekReservedCounter() noexcept
{
    return gReservedCounter.load();
}

} // namespace krzsdk
