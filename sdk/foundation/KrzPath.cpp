/*
 * Splits, joins, cleans and compares path texts; of the system it asks only for the current and
 * temporary folders, not whether a path exists. Cleaning runs through one template, CleanGeneric,
 * which picks a path mode and rebuilds the text part by part into a growing builder or a fixed
 * buffer, for UTF-8 and UTF-16 alike. Full paths are cleaned after the current folder is put in
 * front, and relative paths come from cutting two full paths into root, folder parts and name. The
 * string functions return an empty text on failure, which can also be a genuine result.
 */
#include "foundation/KrzPath.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"
#include "foundation/detail/KrzNativePath.h"
#include "foundation/detail/KrzTextBuilder.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace krzsdk {

namespace {

using detail::KrzBasicTextBuilder;
using detail::KrzBuiltString;
using detail::KrzTextBuilder;

template <typename C>
bool IsSeparator(C c) noexcept
{
    return c == C('/') || c == C('\\');
}

// Null has length 0.
template <typename C>
std::size_t TextLength(const C* text) noexcept
{
    std::size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// The mode fixes the opening text and the separator. Only in Relative mode is an unmatched ".."
// written out; in the other modes it empties the result.
enum class PathMode { Drive, Network, Rooted, Relative };

struct CleanRules {
    bool networkNeedsBackslashes;  // the UTF-16 form knows only "\\" as a network start
    bool driveBeforeDots;          // the UTF-16 form takes the drive before dropping "." parts
};

// Offsets into the text that was split, not a copy: a part is usable only while that text lives
// unchanged.
struct PathPart {
    std::size_t start;
    std::size_t count;
};

// Both leading separators must be the same character, so "/\" is no network start.
template <typename C>
bool StartsNetwork(const C* text, std::size_t length, const CleanRules& rules) noexcept
{
    if (length < 2 || !IsSeparator(text[0]) || text[0] != text[1]) return false;
    return !rules.networkNeedsBackslashes || text[0] == C('\\');
}

// The order of the tests matters. A single leading "/" wins first, so "/a:b" is Rooted; after that
// a ":" anywhere means Drive, even behind a network start. A single leading "\" with no colon
// matches no rule and ends as Relative, so "\a" cleans to "a".
template <typename C>
PathMode DetectMode(const C* text, std::size_t length, const CleanRules& rules) noexcept
{
    const bool network = StartsNetwork(text, length, rules);
    if (length > 0 && text[0] == C('/') && !network && !(length > 1 && text[1] == C('/')))
        return PathMode::Rooted;
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == C(':')) return PathMode::Drive;
    if (network) return PathMode::Network;
    if (length > 1 && text[0] == C('/') && text[1] == C('/')) return PathMode::Rooted;
    return PathMode::Relative;
}

template <typename C>
bool PartIs(const C* text, const PathPart& part, const char* word) noexcept
{
    const std::size_t n = std::strlen(word);
    if (part.count != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (text[part.start + i] != C(word[i])) return false;
    return true;
}

// Cleans `text` into `out` (a text builder, or a fixed buffer that fails when full); false only
// when `out` ran short. An empty `out` is a valid result. A ".." takes the last kept part off the
// end of `out`, so the parts need no list of their own.
template <typename C, typename Out>
bool CleanGeneric(const C* text, std::size_t length, Out& out, const CleanRules& rules) noexcept
{
    out.Clear();
    const PathMode mode = DetectMode(text, length, rules);
    const C separator = mode == PathMode::Rooted ? C('/') : C('\\');
    if (mode == PathMode::Network) {
        out.Append(C('\\'));
        out.Append(C('\\'));
    } else if (mode == PathMode::Rooted) {
        out.Append(separator);
    }

    // `out` holds the start (drive, root, leading ".." of a relative path) up to `base`, then each
    // kept part followed by the separator.
    std::size_t base = out.Length();
    bool haveDrive = false;
    // Kept parts now standing in `out` after `base`. A ".." may remove one only while this is
    // above zero, which protects the drive, the root and leading ".." parts.
    std::size_t retained = 0;
    std::size_t leadingUp = 0;
    std::size_t i = 0;
    // Trace for "a/../../b": "a\" is written, the first ".." removes it, the second finds nothing
    // kept and writes "..\", then "b\" follows; cutting the last separator gives "..\b".
    while (i < length) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        PathPart part = {i, 0};
        while (i < length && !IsSeparator(text[i])) ++i;
        part.count = i - part.start;

        // In Drive mode the first part that gets here is taken as the drive, whatever it holds.
        // The rule decides about a "." in front: ".\C:\a" becomes "C:\a" with kTextRules, but
        // stays ".\C:\a" with kWideRules, where "." itself fills the drive place.
        const bool takeDrive = mode == PathMode::Drive && !haveDrive;
        if (takeDrive && rules.driveBeforeDots) {
            haveDrive = true;
        } else if (PartIs(text, part, ".")) {
            continue;
        } else if (takeDrive) {
            haveDrive = true;
        } else if (PartIs(text, part, "..")) {
            if (retained > 0) {
                // After a failed append `out` lacks text that `retained` already counts, so
                // walking back through it would cut the wrong part.
                if (out.Failed()) return false;
                --retained;
                // Back to the separator before the last kept part (or to the start).
                std::size_t end = out.Length() - 1;
                while (end > base && out.Data()[end - 1] != separator) --end;
                // With "x\y\" and `base` 0, `end` goes from 3 to 2, so two characters are cut and
                // "x\" stays.
                out.Chop(out.Length() - end);
            } else {
                ++leadingUp;
                if (mode == PathMode::Relative) {
                    const C up[2] = {C('.'), C('.')};
                    out.Append(up, 2);
                    out.Append(separator);
                    // This branch runs only with nothing kept, so `out` ends here and the new ".."
                    // joins the protected start.
                    base = out.Length();
                }
            }
            continue;
        } else {
            ++retained;
        }
        out.Append(text + part.start, part.count);
        out.Append(separator);
        if (takeDrive) base = out.Length();
    }
    if (out.Failed()) return false;

    if (mode != PathMode::Relative) {
        // A rooted path cannot climb above its root.
        if (leadingUp > 0) {
            out.Clear();
            return true;
        }
        // A drive path always has its drive part (it holds the ":"); the start alone otherwise.
        if (mode == PathMode::Drive && !haveDrive) out.Append(separator);
        // A bare start keeps its separator: "C:" becomes "C:\" and "/" stays "/". With parts kept,
        // the separator after the last one is cut below.
        if (retained == 0) return !out.Failed();
    }
    // A relative path such as "a/.." arrives with `out` empty, so Chop has to accept a count
    // larger than the length.
    out.Chop(1);
    return !out.Failed();
}

constexpr CleanRules kTextRules = {false, false};

// The caller's buffer as the output of CleanGeneric: fails, keeping what it holds, when a text
// and its NUL would not fit.
class FixedText {
public:
    // The capacity must be at least 1, because Chop and Clear write a NUL even into an empty text.
    FixedText(char* buffer, std::size_t capacity) noexcept : mData(buffer), mCapacity(capacity) {}
    void Append(const char* text, std::size_t count) noexcept
    {
        // mLength stays below mCapacity, so the subtraction cannot wrap, and ">=" reserves the
        // NUL: with capacity 8 and 5 bytes held, 2 more fit and 3 fail. The failure is sticky,
        // even across Clear, so a shorter later piece cannot be joined on after a missing one.
        if (mFailed || count >= mCapacity - mLength) {
            mFailed = true;
            return;
        }
        std::memcpy(mData + mLength, text, count);
        mLength += count;
        mData[mLength] = '\0';
    }
    void Append(char character) noexcept { Append(&character, 1); }
    void Chop(std::size_t count) noexcept
    {
        mLength = count >= mLength ? 0 : mLength - count;
        mData[mLength] = '\0';
    }
    void Clear() noexcept { Chop(mLength); }
    bool Failed() const noexcept { return mFailed; }
    std::size_t Length() const noexcept { return mLength; }
    char* Data() noexcept { return mData; }

private:
    char* mData;
    std::size_t mCapacity;
    std::size_t mLength = 0;
    bool mFailed = false;
};
constexpr CleanRules kWideRules = {true, true};

// Position just after the separator that ends the folder part ("/" wins over a later "\"), or 0.
std::size_t NameStart(const char* path) noexcept
{
    // For "a/b\c" the result is 2, which makes "b\c" the name.
    const char* slash = std::strrchr(path, '/');
    if (!slash) slash = std::strrchr(path, '\\');
    return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

bool EqualParts(const char* a, std::size_t aCount, const char* b, std::size_t bCount,
                bool ignoreCase) noexcept
{
    if (aCount != bCount) return false;
    return ignoreCase ? KrzStrNICmp(a, b, aCount) == 0 : std::memcmp(a, b, aCount) == 0;
}

// The parts of a folder text: the texts after each separator, the last (empty) one not counted.
struct FolderParts {
    // Owns the memory `parts` points into.
    KrzBufferHolder holder;
    PathPart* parts = nullptr;
    std::size_t count = 0;
};

// For "\a\b/" the three separators yield "a", "b" and an empty tail, so count ends at 2. Text
// before the first separator is not recorded.
bool SplitFolder(const char* text, FolderParts& out) noexcept
{
    const std::size_t length = std::strlen(text);
    std::size_t separators = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (IsSeparator(text[i])) ++separators;
    // Each separator stores one part; the extra slot keeps the request above zero bytes when there
    // is none.
    out.holder.Reset(KrzMalloc((separators + 1) * sizeof(PathPart)));
    out.parts = out.holder.As<PathPart>();
    if (!out.parts) return false;
    out.count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!IsSeparator(text[i])) continue;
        std::size_t end = i + 1;
        while (end < length && !IsSeparator(text[end])) ++end;
        out.parts[out.count++] = {i + 1, end - (i + 1)};
    }
    // The text after the last separator is the empty tail of a folder: not a part.
    if (out.count > 0) --out.count;
    return true;
}

// Full form of a path for the relative-path functions: cleaned, keeping a trailing separator.
bool FullPathKeepingSeparator(const char* path, KrzString& out) noexcept
{
    // Cleaning drops the trailing separator, which the callers need: "C:\a\b\" names the folder b,
    // while "C:\a\b" names an entry b inside a.
    out = KrzPathGetFullPath(path);
    if (out.IsEmpty()) return false;
    const std::size_t length = std::strlen(path);
    if (length > 0 && IsSeparator(path[length - 1]) && !IsSeparator(out.CharValueAt(
                                                           static_cast<int>(out.Length()) - 1)))
        out += out.Text()[0] == '/' ? '/' : '\\';
    return out.Length() <= 260;
}

} // namespace

// Null is reported as not relative, so callers test for null themselves before taking the other
// answer as absolute. One leading "\" still counts as relative.
bool KrzPathIsRelative(const char* path) noexcept
{
    if (!path) return false;
    if (std::strchr(path, ':')) return false;
    if (path[0] == '/') return false;
    if (path[0] == '\\' && path[1] == '\\') return false;
    return true;
}

// A null name acts as an empty relative one, so folder "a" gives "a/" before cleaning. An absolute
// name drops the folder entirely.
KrzString KrzPathBind(const char* folder, const char* name, bool clean) noexcept
{
    if (!name) name = "";
    if (!folder) folder = "";
    KrzTextBuilder builder;
    if (!KrzPathIsRelative(name)) {
        builder.Append(name);
    } else {
        const std::size_t folderLength = std::strlen(folder);
        builder.Append(folder, folderLength);
        // No separator after an empty folder: "/name" would be a POSIX absolute path.
        if (folderLength > 0 && !IsSeparator(folder[folderLength - 1])) builder.Append('/');
        builder.Append(name);
    }
    if (builder.Failed()) return KrzString();
    if (clean) return KrzPathClean(builder.Text());
    return KrzBuiltString(builder);
}

// The separator is left out, so "/name" and "name" both give an empty text; callers that need the
// difference also look at path[0].
KrzString KrzPathGetFolderName(const char* path) noexcept
{
    if (!path) return KrzString();
    const std::size_t start = NameStart(path);
    if (start == 0) return KrzString();
    return KrzString(path, start - 1);
}

KrzString KrzPathGetFileName(const char* path, bool withExtension) noexcept
{
    if (!path) return KrzString();
    const char* name = path + NameStart(path);
    if (withExtension) return KrzString(name);
    // Searching from the name on ignores dots in folders. Only the last dot counts: "a.tar.gz"
    // gives "a.tar", and ".cfg" gives an empty text.
    const char* dot = std::strrchr(name, '.');
    return dot ? KrzString(name, static_cast<std::size_t>(dot - name)) : KrzString(name);
}

KrzString KrzPathGetExtension(const char* path) noexcept
{
    if (!path) return KrzString();
    const char* dot = std::strrchr(path, '.');
    if (!dot) return KrzString();
    // In "a.b/c" the dot is at 1 and the name starts at 4, so the dot belongs to the folder and
    // there is no extension.
    if (static_cast<std::size_t>(dot - path) < NameStart(path)) return KrzString();
    return KrzString(dot + 1);
}

KrzString KrzPathChangeExtension(const char* path, const char* newExtension) noexcept
{
    if (!path) return KrzString();
    if (!newExtension) newExtension = "";
    const std::size_t nameStart = NameStart(path);
    const char* dot = std::strrchr(path + nameStart, '.');
    // For "dir.x/file.txt" the name starts at 6 and the dot is at 10, so "dir.x/file" is kept. An
    // empty newExtension therefore just removes the old one.
    const std::size_t keep = dot ? static_cast<std::size_t>(dot - path) : std::strlen(path);
    KrzTextBuilder builder;
    builder.Append(path, keep);
    builder.Append(newExtension);
    return KrzBuiltString(builder);
}

KrzString KrzPathClean(const char* path) noexcept
{
    if (!path) return KrzString();
    KrzTextBuilder out;
    if (!CleanGeneric(path, std::strlen(path), out, kTextRules)) return KrzString();
    return KrzBuiltString(out);
}

namespace detail {

// Works without the text builder, and unlike KrzPathClean it separates failure (false) from a path
// that cleans to nothing (true, empty buffer). The buffer is emptied before the path is read, so
// the two must not overlap. It must also hold the longest intermediate text, including the
// separator that is cut at the end.
bool KrzPathCleanInto(const char* path, char* buffer, std::size_t capacity) noexcept
{
    if (!buffer || capacity == 0) return false;
    buffer[0] = '\0';
    if (!path) return false;
    FixedText out(buffer, capacity);
    if (CleanGeneric(path, std::strlen(path), out, kTextRules)) return true;
    buffer[0] = '\0';
    return false;
}

} // namespace detail

KrzString KrzPathGetFullPath(const char* path) noexcept
{
    if (!path) return KrzString();
    if (!KrzPathIsRelative(path)) return KrzPathClean(path);
    KrzTextBuilder builder;
    char folder[1024];
    if (getcwd(folder, sizeof folder)) {
        builder.Append(folder);
        // The kind of separator does not matter here: the folder starts with "/", so cleaning
        // turns "/home\a" into "/home/a".
        if (!IsSeparator(folder[std::strlen(folder) - 1])) builder.Append('\\');
    } else if (errno == ERANGE) {
        // Too long for the buffer: resolving against another folder would name another file.
        return KrzString();
    } else {
        builder.Append(KrzGetTempPath().Text());
    }
    builder.Append(path);
    if (builder.Failed()) return KrzString();
    return KrzPathClean(builder.Text());
}

// Upper case lets KrzPathGetRelativePath compare roots without regard to case. The drive form
// stops at the colon, so "C:\a" gives "C:".
KrzString KrzPathGetRoot(const char* path) noexcept
{
    if (!path) return KrzString();
    const char* colon = std::strrchr(path, ':');
    if (colon) return KrzString(path, static_cast<std::size_t>(colon - path) + 1).ToUpper();
    if (!IsSeparator(path[0]) || path[1] != path[0]) return KrzString();
    std::size_t separators = 0;
    for (std::size_t i = 0; path[i]; ++i) {
        if (!IsSeparator(path[i])) continue;
        // In "\\srv\share\a" the fourth separator is at 11, so the first 11 characters are the
        // root. With exactly three separators the whole text is the root; with fewer there is
        // none.
        if (++separators == 4) return KrzString(path, i).ToUpper();
    }
    if (separators == 3) return KrzString(path).ToUpper();
    return KrzString();
}

KrzString KrzPathGetFolderBelowRoot(const char* path) noexcept
{
    if (!path) return KrzString();
    KrzString folder = KrzPathGetFolderName(path);
    // "/name" has an empty folder text but lives in "/", not in the current folder.
    if (folder.IsEmpty() && path[0] != '/')
        folder = KrzGetCurrentDirectory();
    else
        folder += '/';
    // Cuts by the length of the root, which relies on upper-casing not changing that length.
    // "C:\a\f.txt" gives "C:\a/" and, less the two characters of "C:", "\a/".
    return folder.SubstringFrom(KrzPathGetRoot(path).Length());
}

// The piece before the first separator is not stored, since `path` itself now points at it.
// "a/b/c/" stores "b", "c" and "" and returns 2, so the empty tail is not counted; a text without
// separators returns -1, as null does.
int KrzPathSplitInPlace(char* path, char** parts, int capacity) noexcept
{
    if (!path) return -1;
    int separators = 0;
    for (char* c = path; *c; ++c) {
        if (!IsSeparator(*c)) continue;
        *c = '\0';
        // Separators beyond the capacity are still cut and counted, so the result can exceed the
        // number of pointers stored.
        if (parts && separators < capacity) parts[separators] = c + 1;
        ++separators;
    }
    return separators - 1;
}

// For base "C:\a\b\" and target "C:\a\c\f.txt" the folder parts are a, b and a, c. One is common,
// so one "../" leaves b, "c/" enters c and the name follows: "../c/f.txt".
KrzString KrzPathGetRelativePath(const char* base, const char* target) noexcept
{
    if (!base || !target) return KrzString();
    KrzString fullBase, fullTarget;
    if (!FullPathKeepingSeparator(base, fullBase)) return KrzString();
    if (!FullPathKeepingSeparator(target, fullTarget)) return KrzString();
    // No chain of ".." leads from one root to another, so the full target is the answer.
    if (KrzPathGetRoot(fullBase) != KrzPathGetRoot(fullTarget)) return fullTarget;

    const KrzString baseFolder = KrzPathGetFolderBelowRoot(fullBase);
    const KrzString targetFolder = KrzPathGetFolderBelowRoot(fullTarget);
    FolderParts baseParts, targetParts;
    if (!SplitFolder(baseFolder, baseParts) || !SplitFolder(targetFolder, targetParts))
        return KrzString();

    // POSIX file systems tell case apart; drive and network paths do not.
    const bool ignoreCase = fullTarget.Text()[0] != '/';
    std::size_t common = 0;
    while (common < baseParts.count && common < targetParts.count &&
           EqualParts(baseFolder.Text() + baseParts.parts[common].start,
                      baseParts.parts[common].count,
                      targetFolder.Text() + targetParts.parts[common].start,
                      targetParts.parts[common].count, ignoreCase))
        ++common;

    KrzTextBuilder builder;
    for (std::size_t n = common; n < baseParts.count; ++n) builder.Append("../", 3);
    for (std::size_t n = common; n < targetParts.count; ++n) {
        builder.Append(targetFolder.Text() + targetParts.parts[n].start,
                       targetParts.parts[n].count);
        builder.Append('/');
    }
    builder.Append(KrzPathGetFileName(fullTarget, true).Text());
    return KrzBuiltString(builder);
}

// Takes the relative path of the target's folder, then joins the name to it. Cleaning turns
// "../c/" and "f.txt" into "..\c\f.txt"; for the same folder the first step is empty and the name
// stands alone.
KrzString KrzPathMakeRelative(const char* reference, const char* target) noexcept
{
    if (!reference || !target) return KrzString();
    KrzString folder = KrzPathGetFolderName(target);
    if (folder.IsEmpty() && target[0] != '/') folder = KrzGetCurrentDirectory();
    // The separator marks the text as a folder; without it the last folder would be taken for a
    // file name.
    folder += '/';
    const KrzString relativeFolder = KrzPathGetRelativePath(reference, folder);
    return KrzPathBind(relativeFolder, KrzPathGetFileName(target, true), true);
}

// A null set holds nothing, so with null delimiters the token functions see a non-empty text as
// one token.
bool KrzWideCharInSet(char16_t character, const char16_t* set) noexcept
{
    if (!set) return false;
    for (; *set; ++set)
        if (*set == character) return true;
    return false;
}

// Runs of delimiters count as one and those at the ends make no empty tokens: "a;;b;" with ";" has
// 2.
int KrzWideCountTokens(const char16_t* text, const char16_t* delimiters) noexcept
{
    if (!text) return 0;
    int count = 0;
    while (*text) {
        while (*text && KrzWideCharInSet(*text, delimiters)) ++text;
        if (!*text) break;
        ++count;
        while (*text && !KrzWideCharInSet(*text, delimiters)) ++text;
    }
    return count;
}

// Walks the text just as KrzWideCountTokens does, so indexes 0 to count - 1 are valid.
void KrzWideTokenAt(char16_t* buffer, int index, const char16_t* text,
                    const char16_t* delimiters) noexcept
{
    if (!buffer) return;
    buffer[0] = 0;
    if (!text || index < 0) return;
    int current = 0;
    while (*text) {
        while (*text && KrzWideCharInSet(*text, delimiters)) ++text;
        if (!*text) return;
        const char16_t* start = text;
        while (*text && !KrzWideCharInSet(*text, delimiters)) ++text;
        if (current++ != index) continue;
        const std::size_t length = static_cast<std::size_t>(text - start);
        // Room for 259 units and the NUL; a longer token leaves the buffer empty instead of cut.
        if (length > 259) return;
        std::memcpy(buffer, start, length * sizeof(char16_t));
        buffer[length] = 0;
        return;
    }
}

// The result is built apart and copied only when complete, so a failure leaves no partial path.
// The destination is emptied before the source is read; they must not share memory.
bool KrzWidePathClean(char16_t* destination, std::size_t capacity, const char16_t* source) noexcept
{
    if (!destination || capacity == 0) return false;
    destination[0] = 0;
    if (!source) return false;
    const std::size_t length = TextLength(source);
    if (length > 260) return false;
    KrzBasicTextBuilder<char16_t> out;
    if (!CleanGeneric(source, length, out, kWideRules)) return false;
    // Checked apart from the source length because cleaning can lengthen a path: "C:" has 2 units,
    // "C:\" has 3 and needs a capacity of 4.
    if (out.Length() + 1 > capacity) return false;
    std::memcpy(destination, out.Text(), (out.Length() + 1) * sizeof(char16_t));
    return true;
}

} // namespace krzsdk
