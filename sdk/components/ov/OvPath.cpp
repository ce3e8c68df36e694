/*
 * Turns path text into one normal form, splits it into parts and makes directory calls with it.
 * Text is worked on in a PathText copy by Collapse, StripTrailing and Resolve, in that order, and
 * the stored text is replaced once the steps have succeeded. The part accessors go through
 * EnsureParts, which runs SplitParts on first use and keeps the result in `parts`, so code that
 * changes the text must also call ReleaseParts. The text helpers may throw; the noexcept methods
 * around them turn that into false. The 8-bit functions at the end build a temporary OvPath and
 * copy one result into the caller's buffer.
 */
#include "components/ov/OvPath.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace krzsdk {

namespace {

using PathText = OvWideText;
constexpr char16_t kBackslash = u'\\';

bool StoreText(const PathText& value, OvWString& target) noexcept
{
    // Tested before the cast below, which would otherwise cut a size beyond 32 bits to a smaller,
    // wrong length.
    if (value.size() > target.LengthLimit()) return false;
    return target.Assign(value.data(), static_cast<std::uint32_t>(value.size()));
}

// Step 2 of normalising: a pair of separators collapses unless its first lies at index 0.
void Collapse(PathText& text, char16_t s)
{
    if (text.size() < 2) return;
    // Compacts in place: `out` never passes `i`, so no character is overwritten before it is read.
    // The first character is kept unconditionally.
    std::size_t out = 1;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char16_t c = text[i];
        // `out >= 2` lets a second separator stand at index 1, which keeps the server prefix. With
        // "\", three leading separators become two, and "a\\\b" becomes "a\b".
        if (c == s && out >= 2 && text[out - 1] == s) continue;
        text[out++] = c;
    }
    text.resize(out);
}

// Step 3: trailing separators go, except from a drive root, a server root and a lone separator.
void StripTrailing(PathText& text, char16_t s)
{
    const std::size_t n = text.size();
    // "C:\" keeps its separator, because "C:" alone is a different path.
    if (n == 3 && text[1] == u':' && text[2] == s) return;
    // True when just one separator follows the leading pair, as in "\\srv\" where both searches
    // give 5. In "\\srv\share\" they give 5 and 11, so the last separator is stripped below.
    if (n >= 3 && text[0] == s && text[1] == s && text.rfind(s) == text.find(s, 2)) return;
    std::size_t end = n;
    while (end > 1 && text[end - 1] == s) --end;
    // The loop stops at 1, so a text made only of separators keeps one of them, and an empty text
    // stays empty.
    text.resize(end);
}

bool IsDots(const PathText& text, std::size_t start, std::size_t length, std::size_t dots)
{
    if (length != dots) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[start + i] != u'.') return false;
    }
    return true;
}

// Step 4 in one pass. The rule resolves the first "<s>..<s>" again and again: the component before
// it goes (or, when it is the first component, "." becomes "..", ".." ends resolving, anything else
// goes). Walking the components with a stack gives the same text, since every earlier ".." with a
// component after it has been resolved when the next one is met. With "/" as separator the parent
// of the root is the root.
void Resolve(PathText& text, char16_t s)
{
    // A component as a range of `text`. The ranges stay valid because `text` is not modified until
    // the final swap.
    struct Span {
        std::size_t start;
        std::size_t length;
        bool parent;  // stands for ".." made from "."
    };
    if (text.find(s) == PathText::npos) return;
    // Components: the separators split the text; there is one more component than separators.
    std::size_t count = 1;
    for (char16_t c : text) count += c == s;
    // One Span per component is enough, as each component is pushed at most once. The exception on
    // failure is caught by ApplyStep or SetJoined.
    KrzBufferHolder holder(KrzMalloc(count * sizeof(Span)));
    if (!holder.Get()) throw std::bad_alloc();
    Span* stack = holder.As<Span>();
    std::size_t depth = 0;
    bool final = false;
    std::size_t start = 0;
    for (std::size_t index = 0; index < count; ++index) {
        std::size_t end = text.find(s, start);
        if (end == PathText::npos) end = text.size();
        const Span component{start, end - start, false};
        start = end + 1;
        const bool hasNext = index + 1 < count;
        // A last ".." has nothing after it and is kept: "a\b\.." stays as it is, while "a\b\..\c"
        // drops "b" and gives "a\c". A ".." met with an empty stack is pushed like a name, so
        // "a\..\..\b" gives "..\b".
        if (!final && hasNext && depth >= 1 && IsDots(text, component.start, component.length, 2)) {
            if (depth >= 2) {
                --depth;
                continue;
            }
            const Span& head = stack[0];
            if (head.parent || IsDots(text, head.start, head.length, 2)) {
                // The path already climbs above its start, so this ".." and all later components
                // are pushed unchanged: "..\..\b" stays.
                final = true;
            } else if (IsDots(text, head.start, head.length, 1)) {
                // ".\..\b" becomes "..\b". The span still covers the single dot, so the flag tells
                // the rebuild below to write two.
                stack[0].parent = true;
                continue;
            } else if (s == u'/' && head.length == 0) {
                // The empty first component stands for the root and stays on the stack, so "/../a"
                // becomes "/a".
                continue;
            } else {
                depth = 0;
                continue;
            }
        }
        stack[depth++] = component;
    }
    // Built apart from `text`, since the spans still point into it. A ".." made from "." is one
    // character longer, but the separator and ".." it absorbed are gone, so the reserved size
    // suffices.
    PathText result(text.get_allocator());
    result.reserve(text.size());
    for (std::size_t i = 0; i < depth; ++i) {
        if (i > 0) result.push_back(s);
        if (stack[i].parent)
            result.append(u"..");
        else
            result.append(text, stack[i].start, stack[i].length);
    }
    text.swap(result);
}

// The other slash must be converted first, because the later steps look for `s` alone. Stripping
// before resolving also matters: "a\b\..\" loses its last separator, its ".." becomes the last
// component, and the result is "a\b\..".
void NormalizeText(PathText& text, char16_t s)
{
    const char16_t other = s == kBackslash ? u'/' : kBackslash;
    for (char16_t& c : text) {
        if (c == other) c = s;
    }
    Collapse(text, s);
    StripTrailing(text, s);
    Resolve(text, s);
}

bool AssignPart(OvWString& part, const PathText& text, std::size_t start, std::size_t length = PathText::npos)
{
    // A start at or past the end gives an empty part, which also keeps the subtraction below from
    // wrapping. A `length` beyond the end, npos included, means the rest of the text.
    if (start >= text.size()) return part.Assign(u"");
    const std::size_t available = text.size() - start;
    return part.Assign(text.data() + start, static_cast<std::uint32_t>(length < available ? length : available));
}

// One step of normalising on a string in place; false (string unchanged) without memory.
bool ApplyStep(OvWString& value, char16_t s, void (*step)(PathText&, char16_t)) noexcept
{
    try {
        // The step runs on a copy, so an exception halfway through leaves `value` as it was.
        PathText working(value.CStr(), value.Length());
        step(working, s);
        return StoreText(working, value);
    } catch (...) {
        return false;
    }
}

} // namespace

// The constructors drop the result of Set or SetJoined; on failure the text simply stays empty.
OvPath::OvPath(const char16_t* value) noexcept { Set(OvWString(value)); }
OvPath::OvPath(const OvWString& value) noexcept { Set(value); }
OvPath::OvPath(const OvWString& value, char32_t pathSeparator) noexcept : separator(pathSeparator) { Set(value); }
// The new path keeps the default backslash; the separators of `directory` and `name` are not taken
// over.
OvPath::OvPath(const OvPath& directory, const OvPath& name) noexcept { SetJoined(directory.text, name.text); }
OvPath::OvPath(const OvWString& directory, const OvWString& name) noexcept { SetJoined(directory, name); }
// The cache is not copied. Each path owns its `parts` block, whose `source` points at that path's
// own text.
OvPath::OvPath(const OvPath& other) noexcept : separator(other.separator), text(other.text) {}

OvPath& OvPath::operator=(const OvPath& other) noexcept
{
    Assign(other);
    return *this;
}

OvPath& OvPath::operator=(const OvWString& value) noexcept
{
    Set(value);
    return *this;
}

OvPath::~OvPath() { ReleaseParts(); }

// The block comes from KrzMalloc with placement new, so it needs an explicit destructor call
// before KrzFree. The null pointer makes the next accessor split again.
void OvPath::ReleaseParts() const noexcept
{
    if (!parts) return;
    parts->~OvPathParts();
    KrzFree(parts);
    parts = nullptr;
}

bool OvPath::Set(const OvWString& value) noexcept
{
    ReleaseParts();
    OvWString normalized;
    if (!Normalize(value, static_cast<char16_t>(separator), normalized)) return false;
    text.Swap(normalized);
    return true;
}

bool OvPath::Assign(const OvPath& other) noexcept
{
    // Assigning a path to itself keeps the cached parts.
    if (&other == this) return true;
    ReleaseParts();
    if (!text.Assign(other.text)) return false;
    // Set after the text has been copied, so a failed copy does not pair the old text with a new
    // separator.
    separator = other.separator;
    return true;
}

// Unlike Set, this leaves the other slash as it is, since NormalizeText is not used.
bool OvPath::SetJoined(const OvWString& directory, const OvWString& name) noexcept
{
    ReleaseParts();
    if (directory.IsEmpty() && name.IsEmpty()) return text.Assign(u"");
    const char16_t s = static_cast<char16_t>(separator);
    try {
        PathText candidate(directory.CStr(), directory.Length());
        if (!name.IsEmpty()) {
            // "C:" and "x" give "C:x", relative to the drive's current directory; a separator
            // would make it "C:\x". For "a\" and "b" the extra separator gives "a\\b", which
            // Collapse turns into "a\b".
            const bool bareDrive = directory.Length() == 2 && directory.CharAt(1) == u':';
            if (!directory.IsEmpty() && !bareDrive) candidate.push_back(s);
            candidate.append(name.CStr(), name.Length());
        }
        Collapse(candidate, s);
        StripTrailing(candidate, s);
        Resolve(candidate, s);
        return StoreText(candidate, text);
    } catch (...) {
        return false;
    }
}

// Uses the default backslash, and yields an empty text when SetJoined fails.
OvWString OvPath::Join(const OvWString& a, const OvWString& b) noexcept
{
    OvPath joined;
    joined.SetJoined(a, b);
    return joined.text;
}

OvWString OvPath::Join(const OvWString& a, const OvWString& b, const OvWString& c) noexcept
{
    return Join(Join(a, b), c);
}

OvWString OvPath::Join(const OvWString& a, const OvWString& b, const OvWString& c, const OvWString& d) noexcept
{
    // The right-hand pair is normalised by itself first, so "a", "b", "..", "x" joins "a\b" with
    // "..\x" and gives "a\x".
    return Join(Join(a, b), Join(c, d));
}

bool OvPath::Normalize(const OvWString& value, char16_t s, OvWString& normalized) noexcept
{
    OvWString working(value);
    // The copy constructor cannot report a failure, so a differing length is taken as one.
    // `normalized` is touched only after success and may be the same object as `value`.
    if (working.Length() != value.Length() || !ApplyStep(working, s, NormalizeText)) return false;
    normalized.Swap(working);
    return true;
}

OvWString OvPath::Normalize(const OvWString& value, char16_t s) noexcept
{
    OvWString normalized;
    Normalize(value, s, normalized);
    return normalized;
}

bool OvPath::CollapseSeparators(OvWString& value, char16_t s) noexcept { return ApplyStep(value, s, Collapse); }
bool OvPath::StripTrailingSeparators(OvWString& value, char16_t s) noexcept { return ApplyStep(value, s, StripTrailing); }
bool OvPath::ResolveParents(OvWString& value, char16_t s) noexcept { return ApplyStep(value, s, Resolve); }

// Expects normalised text. "C:\a\b.txt" gives root "C:", directory "C:\a", name "b.txt", base name
// "b" and extension "txt". On failure `out` may be partly filled.
bool OvPath::SplitParts(const OvWString& path, char16_t s, OvPathParts& out) noexcept
{
    out.root = OvWString();
    out.directory = OvWString();
    out.name = OvWString();
    out.baseName = OvWString();
    out.extension = OvWString();
    out.separator = s;
    if (path.IsEmpty()) return true;
    try {
        const PathText p(path.CStr(), path.Length());
        const std::size_t n = p.size();
        std::size_t restStart = 0;
        bool share = false;
        bool posixRoot = false;
        bool ok = true;
        // The drive prefix is tested first; its root is "C:" without the separator, which stays in
        // the rest and so reaches the directory.
        if (n >= 2 && p[1] == u':') {
            ok = AssignPart(out.root, p, 0, 2);
            restStart = 2;
        } else if (n >= 2 && p[0] == kBackslash && p[1] == kBackslash) {
            const std::size_t serverEnd = p.find(kBackslash, 2);
            std::size_t shareEnd = PathText::npos;
            // For "\\srv\share\dir\f.txt" serverEnd is 5 and shareEnd is 11, so the root is
            // "\\srv\share" and the rest starts at 12. With no separator after the share, the
            // whole text is the root.
            if (serverEnd != PathText::npos && serverEnd != n - 1) shareEnd = p.find(kBackslash, serverEnd + 1);
            if (shareEnd != PathText::npos) {
                ok = AssignPart(out.root, p, 0, shareEnd);
                restStart = shareEnd == n - 1 ? n : shareEnd + 1;
                share = shareEnd != n - 1;
            } else {
                ok = AssignPart(out.root, p, 0);
                restStart = n;
            }
        } else if (s == u'/' && p[0] == u'/') {
            ok = out.root.Assign(u"/");
            // restStart stays 0 here, so the rest still holds the leading "/" and the root must
            // not be prepended again below.
            posixRoot = true;
        }
        const PathText rest = restStart < n ? p.substr(restStart) : PathText();
        if (rest.size() == 1 && rest[0] == s) {
            ok = ok && AssignPart(out.directory, rest, 0);
        } else {
            const std::size_t k = rest.rfind(s);
            if (k == 0) {
                // The only separator leads the rest, so it is the directory itself: "C:\f" gives
                // "C:\" and "f".
                ok = ok && out.directory.Assign(&s, 1) && AssignPart(out.name, rest, 1);
            } else if (k == PathText::npos) {
                ok = ok && AssignPart(out.name, rest, 0);
            } else {
                ok = ok && AssignPart(out.directory, rest, 0, k) && AssignPart(out.name, rest, k + 1);
            }
        }
        if (!posixRoot) {
            // The separator after the share was skipped with restStart, so it is put back between
            // root and directory: "dir" becomes "\dir", then "\\srv\share\dir".
            if (share && !out.directory.IsEmpty()) ok = ok && out.directory.Prepend(kBackslash);
            ok = ok && out.directory.Prepend(out.root);
        }
        const OvWString& name = out.name;
        if (!name.IsEmpty() && !(name.Length() == 1 && name.CharAt(0) == u'.')) {
            const std::uint32_t dot = name.ReverseFind(u'.');
            // A name such as ".profile" has an empty base name and the extension "profile".
            // Otherwise the last dot decides: "a.tar.gz" gives "a.tar" and "gz". The length checks
            // catch a SubString that came back short.
            if (dot == 0) {
                ok = ok && (out.extension = name.SubString(1)).Length() == name.Length() - 1;
            } else if (dot == OvWString::npos) {
                ok = ok && out.baseName.Assign(name);
            } else {
                out.baseName = name.SubString(0, dot);
                out.extension = name.SubString(dot + 1);
                ok = ok && out.baseName.Length() == dot && out.extension.Length() == name.Length() - dot - 1;
            }
        }
        return ok;
    } catch (...) {
        return false;
    }
}

// `parts` is set only after a complete split, so a failure returns null and the next call tries
// again. It is written from const methods without a lock, so threads sharing a path must
// synchronise even for reading.
const OvPathParts* OvPath::EnsureParts() const noexcept
{
    if (parts) return parts;
    void* block = KrzMalloc(sizeof(OvPathParts));
    if (!block) return nullptr;
    auto* made = new (block) OvPathParts();
    if (!SplitParts(text, static_cast<char16_t>(separator), *made)) {
        made->~OvPathParts();
        KrzFree(made);
        return nullptr;
    }
    made->source = &text;
    parts = made;
    return parts;
}

namespace {
const OvWString& EmptyPart() noexcept
{
    // Static because the accessors return a reference, which must outlive the call.
    static const OvWString empty;
    return empty;
}
} // namespace

// These references point into the cached block and end with it, when the text is changed or the
// path destroyed.
const OvWString& OvPath::Root() const noexcept { return EnsureParts() ? parts->root : EmptyPart(); }
const OvWString& OvPath::Directory() const noexcept { return EnsureParts() ? parts->directory : EmptyPart(); }
const OvWString& OvPath::Name() const noexcept { return EnsureParts() ? parts->name : EmptyPart(); }
const OvWString& OvPath::BaseName() const noexcept { return EnsureParts() ? parts->baseName : EmptyPart(); }
const OvWString& OvPath::Extension() const noexcept { return EnsureParts() ? parts->extension : EmptyPart(); }

bool OvPath::Parts(OvWStringList& list) const noexcept
{
    if (!EnsureParts()) return false;
    // Stops at the first failed append; the parts added before it stay in `list`.
    return list.Append(parts->root) && list.Append(parts->directory) && list.Append(parts->name) &&
           list.Append(parts->baseName) && list.Append(parts->extension);
}

bool OvPath::IsAbsolute() const noexcept
{
    const std::uint32_t n = text.Length();
    if (n > 1 && text.CharAt(0) == kBackslash && text.CharAt(1) == kBackslash) return true;
    // "C:\" passes with its three characters; "C:a" does not, as it depends on the drive's current
    // directory.
    if (n > 2 && text.CharAt(1) == u':' && text.CharAt(2) == kBackslash) return true;
    return n >= 1 && text.CharAt(0) == u'/';
}

bool OvPath::SetToCurrentDirectory() noexcept
{
    // The buffer grows as the directory needs.
    std::size_t size = 256;
    for (;;) {
        KrzBufferHolder buffer(KrzMalloc(size));
        if (!buffer.Get()) return false;
        if (::getcwd(buffer.As<char>(), size)) {
            const OvWString current(buffer.As<char>(), OvEncodingUtf8);
            OvWString normalized;
            if (!Normalize(current, NativeSeparator(), normalized)) return false;
            ReleaseParts();
            text.Swap(normalized);
            separator = NativeSeparator();
            return true;
        }
        // Only ERANGE means the buffer was too small. Sizes double from 256, and the last one
        // tried is 2^25 bytes.
        if (errno != ERANGE || size > (std::size_t(1) << 24)) return false;
        size *= 2;
    }
}

bool OvPath::ChangeDirectory() const noexcept
{
    // The text is passed with its separators unchanged, and the system splits directories at "/"
    // alone, so the path should be built with NativeSeparator().
    return !text.IsEmpty() && ::chdir(text.Utf8CStr()) == 0;
}

bool OvPath::MakeDirectory() const noexcept
{
    // Creates the last component only: a missing parent or an existing directory gives false. The
    // process's umask reduces the 0777 mode.
    return !text.IsEmpty() && ::mkdir(text.Utf8CStr(), 0777) == 0;
}

bool OvIsDeviceName(const OvPath& path) noexcept
{
    // The base name leaves out the extension, so "nul.txt" counts as a device name.
    OvWString base(path.BaseName());
    base.ToUpper();
    static const char16_t* const kNames[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const char16_t* name : kNames) {
        if (base == name) return true;
    }
    // Also guarantees that index 3 exists. "COM1" passes; "COM0" and "COM10" do not.
    if (base.Length() != 4) return false;
    const bool port = base.Find(u"COM") == 0 || base.Find(u"LPT") == 0;
    const std::uint32_t digit = base.CharAt(3);
    return port && digit >= u'1' && digit <= u'9';
}

namespace {

bool CopyOut(const OvWString& value, char* destination, std::size_t capacity) noexcept
{
    if (!destination || capacity == 0) return false;
    destination[0] = '\0';
    const char* narrow = value.LocaleCStr();
    const std::size_t length = std::strlen(narrow);
    // The terminator counts, so "abc" needs 4 bytes. A text that does not fit is never cut; the
    // destination stays empty.
    if (length + 1 > capacity) return false;
    std::memcpy(destination, narrow, length + 1);
    return true;
}

// The accessor is a template argument, so the five functions below share this body. `value` must
// live until CopyOut returns, because the part is a reference into its cache.
template <const OvWString& (OvPath::*Part)() const noexcept>
bool PartOf(const char* path, char* destination, std::size_t capacity) noexcept
{
    // Cleared before the path is checked, so a null path also leaves an empty text.
    if (destination && capacity > 0) destination[0] = '\0';
    if (!path) return false;
    const OvPath value(OvWString(path, OvEncodingLocale), OvPath::DefaultSeparator());
    return CopyOut((value.*Part)(), destination, capacity);
}

} // namespace

bool OvPathRootOf(const char* path, char* destination, std::size_t capacity) noexcept
{
    return PartOf<&OvPath::Root>(path, destination, capacity);
}
bool OvPathDirectoryOf(const char* path, char* destination, std::size_t capacity) noexcept
{
    return PartOf<&OvPath::Directory>(path, destination, capacity);
}
bool OvPathNameOf(const char* path, char* destination, std::size_t capacity) noexcept
{
    return PartOf<&OvPath::Name>(path, destination, capacity);
}
bool OvPathBaseNameOf(const char* path, char* destination, std::size_t capacity) noexcept
{
    return PartOf<&OvPath::BaseName>(path, destination, capacity);
}
bool OvPathExtensionOf(const char* path, char* destination, std::size_t capacity) noexcept
{
    return PartOf<&OvPath::Extension>(path, destination, capacity);
}

bool OvMakeDirectory(const char* path) noexcept
{
    if (!path) return false;
    // With "/" as separator, backslashes in `path` are converted, so "a\b" names "b" inside "a".
    return OvPath(OvWString(path, OvEncodingLocale), OvPath::NativeSeparator()).MakeDirectory();
}

bool OvJoinPaths(const char* first, const char* second, char* destination, std::size_t capacity) noexcept
{
    if (destination && capacity > 0) destination[0] = '\0';
    if (!first || !second) return false;
    const OvWString joined = OvPath::Join(OvWString(first, OvEncodingLocale), OvWString(second, OvEncodingLocale));
    return CopyOut(joined, destination, capacity);
}

} // namespace krzsdk
