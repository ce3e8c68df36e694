// The shader-dependency processor: shader files with their includes copied into one processing
// folder, directives and "DescAbsoluteURL" rewritten to the copies.
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSystem.h"
#include "foundation/detail/KrzByteHash.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzDataType.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

using Built = KrzBuiltInDataType;

// The most a shader file may hold: 5 MiB.
constexpr std::size_t kMaxShaderBytes = 5242880;
// Numbered copy names tried when a file name is taken.
constexpr int kMaxCopyNumber = 9997;
constexpr const char kInclude[] = "#include";
constexpr std::size_t kIncludeLength = 8;

// A shader file's text, read through one bounded buffer: at most 5 MiB, ending at the first NUL.
struct ShaderText {
    char* bytes = nullptr;
    std::size_t length = 0;

    ShaderText() noexcept = default;
    ShaderText(const ShaderText&) = delete;
    ShaderText& operator=(const ShaderText&) = delete;
    ~ShaderText() { KrzFreeIfSet(bytes); }

    // False when the file cannot be opened, memory is short or it holds more than 5 MiB. The
    // buffer grows with what is read, so a small file costs a small buffer.
    bool Read(const char* path) noexcept
    {
        std::FILE* file = KrzFileOpenUtf8(path, "r");
        if (!file) return false;
        std::size_t capacity = 0;
        std::size_t read = 0;
        bool ok = true;
        // The size on disk is only a hint for the first buffer: the reads decide.
        const std::int64_t hint = KrzFileGetSize(path);
        std::size_t first = 65536;
        if (hint >= static_cast<std::int64_t>(kMaxShaderBytes)) {
            first = kMaxShaderBytes + 1;
        } else if (hint >= static_cast<std::int64_t>(first)) {
            first = static_cast<std::size_t>(hint) + 1;
        }
        for (;;) {
            if (read == capacity) {
                if (capacity == kMaxShaderBytes + 1) break;
                std::size_t grown = capacity ? capacity * 2 : first;
                if (grown > kMaxShaderBytes + 1) grown = kMaxShaderBytes + 1;
                char* larger = static_cast<char*>(KrzRealloc(bytes, grown + 1));
                if (!larger) {
                    ok = false;
                    break;
                }
                bytes = larger;
                capacity = grown;
            }
            const std::size_t got = std::fread(bytes + read, 1, capacity - read, file);
            read += got;
            if (got == 0) break;
        }
        if (std::ferror(file)) ok = false;
        std::fclose(file);
        // More than the limit: too large.
        if (!ok || read > kMaxShaderBytes) return false;
        bytes[read] = '\0';
        length = std::strlen(bytes);
        return true;
    }
};

// The scan of one text: the include directives from position 0 on, each as (start, end past the
// closer, name start, name end). The searches for openers and closers only move forward, so the
// whole text costs one pass whatever it holds.
class DirectiveScanner {
public:
    DirectiveScanner(const char* text, std::size_t length) noexcept : mText(text), mLength(length) {}

    struct Directive {
        std::size_t start, end, nameStart, nameEnd;
    };

    // The next directive at or after `from`; false when none is left.
    bool Next(std::size_t from, Directive& out) noexcept
    {
        // Positions c while c < length - 8.
        for (std::size_t c = from; c + kIncludeLength < mLength;) {
            if (mText[c] != '#') {
                // Straight to the next "#": the positions between cannot start a directive.
                const void* hash = std::memchr(mText + c, '#', mLength - c);
                if (!hash) return false;
                c = static_cast<std::size_t>(static_cast<const char*>(hash) - mText);
                continue;
            }
            if (std::memcmp(mText + c, kInclude, kIncludeLength) != 0) {
                ++c;
                continue;
            }
            const std::size_t opener = FindFrom(mOpener, c + 7, "<\"");
            if (opener == kNone) {
                c += kIncludeLength;
                continue;
            }
            const bool quoted = mText[opener] == '"';
            const std::size_t closer = quoted ? FindFrom(mQuote, opener + 1, "\"") : FindFrom(mGreater, opener + 1, ">");
            if (closer == kNone) {
                c += kIncludeLength;
                continue;
            }
            out = Directive{c, closer + 1, opener + 1, closer};
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    struct Cache {
        std::size_t from = 0;
        std::size_t found = 0;
        bool valid = false;
    };
    // The first position at or after `from` holding one of `set`; the cache answers again as long
    // as `from` does not pass the last answer.
    std::size_t FindFrom(Cache& cache, std::size_t from, const char* set) noexcept
    {
        if (cache.valid && from >= cache.from && (cache.found == kNone || from <= cache.found)) return cache.found;
        std::size_t position = from;
        while (position < mLength && !std::strchr(set, mText[position])) ++position;
        cache = Cache{from, position < mLength ? position : kNone, true};
        return cache.found;
    }

    const char* mText;
    std::size_t mLength;
    Cache mOpener;
    Cache mQuote;
    Cache mGreater;
};

bool IsFile(const char* path) noexcept
{
    return path && *path && KrzIsRegularFile(path);
}

// Any entry of that name: a file, a folder, a link.
bool Exists(const char* path) noexcept
{
    return KrzFileExists(path);
}

// common.fxh -> common<m>.fxh; a name without an extension gets m and a ".".
KrzString NumberedName(const KrzString& name, int number) noexcept
{
    const KrzString extension = KrzPathGetExtension(name);
    KrzString numbered;
    if (extension.IsEmpty()) {
        numbered = name;
        numbered += number;
        numbered += ".";
        return numbered;
    }
    numbered = name.Prefix(name.Length() - extension.Length() - 1);
    numbered += number;
    numbered += ".";
    numbered += extension;
    return numbered;
}

} // namespace

// ---- Tables ----

int KrzShaderFileTable::BucketOf(const char* key) noexcept
{
    const char* text = key ? key : "";
    return static_cast<int>(detail::KrzByteHash(text, std::strlen(text)) % kBucketCount);
}

const KrzShaderFileTable::Entry* KrzShaderFileTable::Find(const char* key) const noexcept
{
    const char* text = key ? key : "";
    for (const Entry* entry = mBuckets[BucketOf(text)]; entry; entry = entry->next) {
        if (std::strcmp(entry->key.Text(), text) == 0) return entry;
    }
    return nullptr;
}

bool KrzShaderFileTable::Add(const char* key, const char* copy, const char* extra) noexcept
{
    void* memory = KrzMalloc(sizeof(Entry));
    if (!memory) return false;
    Entry*& head = mBuckets[BucketOf(key)];
    head = ::new (memory) Entry{KrzString(key), KrzString(copy), KrzString(extra), head};
    ++mCount;
    return true;
}

void KrzShaderFileTable::Clear() noexcept
{
    for (Entry*& head : mBuckets) {
        for (Entry* entry = head; entry;) {
            Entry* next = entry->next;
            entry->~Entry();
            KrzFree(entry);
            entry = next;
        }
        head = nullptr;
    }
    mCount = 0;
}

const KrzShaderFileTable::Entry* KrzShaderFileTable::First() const noexcept
{
    for (const Entry* head : mBuckets) {
        if (head) return head;
    }
    return nullptr;
}

const KrzShaderFileTable::Entry* KrzShaderFileTable::Next(const Entry* entry) const noexcept
{
    if (!entry) return nullptr;
    if (entry->next) return entry->next;
    for (int b = BucketOf(entry->key) + 1; b < kBucketCount; ++b) {
        if (mBuckets[b]) return mBuckets[b];
    }
    return nullptr;
}

bool KrzShaderIncludeList::Add(const KrzString& directive, const KrzString& resolvedPath) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzShaderInclude));
    if (!memory) return false;
    auto* record = ::new (memory) KrzShaderInclude{directive, resolvedPath, KrzString()};
    if (mRecords.Add(record) < 0) {
        record->~KrzShaderInclude();
        KrzFree(record);
        return false;
    }
    return true;
}

void KrzShaderIncludeList::Clear() noexcept
{
    for (KrzShaderInclude* record : mRecords) {
        record->~KrzShaderInclude();
        KrzFree(record);
    }
    mRecords.Free();
}

// ---- Processor ----

KrzProcessorShaderDependency::ResolverHolder::~ResolverHolder()
{
    if (!resolver) return;
    resolver->~KrzXRefManager();
    KrzFree(resolver);
}

KrzXRefManager* KrzProcessorShaderDependency::Resolver() noexcept
{
    if (!mResolver.resolver) {
        void* memory = KrzMalloc(sizeof(KrzXRefManager));
        if (memory) mResolver.resolver = ::new (memory) KrzXRefManager();
    }
    return mResolver.resolver;
}

void KrzProcessorShaderDependency::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzProcessor::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    RootProcessPath = declare.Add("RootProcessPath", Built::KString, KrzString());
    CleanupOnDestroy = declare.Add("CleanupOnDestroy", Built::Bool, true);
    AdditionalIncludePaths = declare.Add("AdditionalIncludePaths", Built::KString, KrzString());
}

void KrzProcessorShaderDependency::Destruct(bool recursive) noexcept
{
    if (CleanupOnDestroy.IsValid() && CleanupOnDestroy.GetBool()) RemoveProcessFolder();
    KrzProcessor::Destruct(recursive);
}

void KrzProcessorShaderDependency::RemoveProcessFolder() noexcept
{
    const KrzString root = RootProcessPath.GetString();
    if (root.IsEmpty()) return;
    // Only the folder this processor made: a path set from outside, or a name that was already
    // taken, is never deleted.
    if (!mMadeFolder.IsEmpty() && root == mMadeFolder) {
        KrzRemoveDirectoryTree(KrzPathGetFolderName(root));
        mMadeFolder.Clear();
    }
    RootProcessPath.SetString(KrzString());
}

bool KrzProcessorShaderDependency::PrepareProcessFolder() noexcept
{
    KrzString root = RootProcessPath.GetString();
    if (root.IsEmpty()) {
        const KrzString temp = KrzGetTempPath();
        if (temp.IsEmpty()) return false;
        KrzString base = temp;
        base += "krz.shader.temp.";
        base += static_cast<int>(static_cast<std::int32_t>(GetUniqueID() & 0xffffffffu));
        base += ".";
        char pid[24];
        std::snprintf(pid, sizeof pid, "%lld", static_cast<long long>(KrzGetProcessId()));
        base += pid;
        // A fresh folder: an entry of that name already there (a file, a link, someone else's
        // folder) is not taken over; a numbered name is tried instead.
        KrzString folder = base;
        for (int n = 1; Exists(folder) && n <= kMaxCopyNumber; ++n) {
            folder = base;
            folder += ".";
            folder += n;
        }
        if (Exists(folder) || !KrzCreateDirectoryTree(folder)) return false;
        mMadeFolder = folder;
        mMadeFolder += "/";
        root = mMadeFolder;
        RootProcessPath.SetString(root);
        if (RootProcessPath.GetString() != root) return false;
    }
    const KrzString folder = KrzPathGetFolderName(root);
    if (folder.IsEmpty()) return false;
    const bool existed = KrzDirectoryExists(folder);
    if (!KrzCreateDirectoryTree(folder)) return false;
    if (!existed && mMadeFolder.IsEmpty()) mMadeFolder = root;
    return true;
}

bool KrzProcessorShaderDependency::HandleObject(KrzObject* object) noexcept
{
    if (!object || !object->IsA(KrzBindingTable::ClassId)) return true;
    auto* table = static_cast<KrzBindingTable*>(object);
    if (!PrepareProcessFolder()) return false;
    KrzXRefManager* resolver = Resolver();
    if (!resolver) return false;
    mProcessed.Clear();
    resolver->ClearLocations();
    if (!ProcessBindingTable(table)) return false;

    // The listed files' copies in their order (entries never processed are dropped), then the
    // copies of every included file in table order.
    KrzString text;
    KrzShaderFileTable used;
    const int count = KrzXRefUrlCount(table->DescAbsoluteURL);
    for (int i = 0; i < count; ++i) {
        const KrzString entry = KrzXRefUrlAt(table->DescAbsoluteURL, i);
        const KrzShaderFileTable::Entry* processed = mProcessed.Find(entry);
        if (!processed) continue;
        if (!text.IsEmpty()) text += "|";
        text += processed->copy;
        if (!used.Find(processed->copy)) used.Add(processed->copy, "");
    }
    for (const auto* entry = mProcessed.First(); entry; entry = mProcessed.Next(entry)) {
        if (used.Find(entry->copy)) continue;
        text += "|";
        text += entry->copy;
    }
    table->DescAbsoluteURL.SetString(text);
    return true;
}

bool KrzProcessorShaderDependency::ProcessBindingTable(KrzBindingTable* table) noexcept
{
    if (!table) return false;
    if (table->DescAbsoluteURL.GetString().IsEmpty()) return false;
    bool all = true;
    const int count = KrzXRefUrlCount(table->DescAbsoluteURL);
    for (int i = 0; i < count; ++i) {
        if (!ProcessShaderFile(KrzXRefUrlAt(table->DescAbsoluteURL, i))) all = false;
    }
    return all;
}

bool KrzProcessorShaderDependency::ProcessShaderFile(const char* path) noexcept
{
    return ProcessShaderFileAt(path, 0);
}

bool KrzProcessorShaderDependency::ProcessShaderFileAt(const char* path, int depth) noexcept
{
    if (!path) return false;
    if (mProcessed.Find(path)) return true;
    if (depth > kMaxIncludeDepth || !IsFile(path)) return false;
    const KrzString root = RootProcessPath.GetString();
    const KrzString name = KrzPathGetFileName(path, true);
    if (root.IsEmpty() || name.IsEmpty() || name == "." || name == "..") return false;
    KrzString copy = KrzPathBind(root, name, false);
    for (int number = 1; Exists(copy); ++number) {
        if (number > kMaxCopyNumber) return false;
        copy = KrzPathBind(root, NumberedName(name, number), false);
    }
    if (!KrzFileCopy(copy, path)) return false;
    if (!mProcessed.Add(path, copy)) return false;
    KrzXRefManager* resolver = Resolver();
    if (!resolver) return false;
    resolver->AddLocation(path, KrzPathGetFolderName(path));

    bool ok = true;
    KrzShaderIncludeList list;
    if (ScanIncludes(path, list, resolver) && list.GetCount() > 0) {
        for (int i = 0; i < list.GetCount(); ++i) {
            if (!ProcessShaderFileAt(list[i].resolvedPath, depth + 1)) ok = false;
        }
        if (ok) WriteRewrittenCopy(path, copy, list);
    } else {
        WriteRewrittenCopy(path, copy, list);
    }
    resolver->RemoveLocation(path);
    return ok;
}

bool KrzProcessorShaderDependency::ScanIncludes(const char* path, KrzShaderIncludeList& list,
                                                KrzXRefManager* resolver) noexcept
{
    if (!path || !resolver) return false;
    ShaderText text;
    if (!text.Read(path)) return false;
    DirectiveScanner scanner(text.bytes, text.length);
    DirectiveScanner::Directive directive{};
    for (std::size_t from = 0; scanner.Next(from, directive); from = directive.end) {
        const KrzString name(text.bytes + directive.nameStart, directive.nameEnd - directive.nameStart);
        KrzString resolved;
        if (!resolver->FindInLocations(name, resolved)) return false;
        const KrzString whole(text.bytes + directive.start, directive.end - directive.start);
        if (!list.Add(whole, KrzPathClean(resolved))) return false;
    }
    return true;
}

bool KrzProcessorShaderDependency::WriteRewrittenCopy(const char* source, const char* copy,
                                                      const KrzShaderIncludeList& list) noexcept
{
    if (!source || !copy) return false;
    // Each distinct directive with its replacement; a directive met twice has one file.
    KrzMap<KrzString, KrzString> replacements;
    for (int i = 0; i < list.GetCount(); ++i) {
        const KrzShaderFileTable::Entry* entry = mProcessed.Find(list[i].resolvedPath);
        if (!entry) return false;
        KrzString replacement("#include \"");
        replacement += KrzPathGetFileName(entry->copy, true);
        replacement += "\"";
        if (list[i].directive.IsEmpty() || list[i].directive == replacement) continue;
        if (!replacements.Insert(list[i].directive, replacement).node) return false;
    }
    ShaderText text;
    if (!text.Read(source)) return false;

    // One pass: every occurrence of a directive's text starts with "#include" and is the
    // directive a scan from there finds, so each is met once, left to right. The pieces are
    // gathered first and joined into one buffer of the final size.
    struct Piece {
        std::size_t start;         // a directive to replace, at this position
        std::size_t end;
        const KrzString* replacement;
    };
    KrzArray<Piece> pieces;
    std::size_t size = text.length;
    if (replacements.GetCount() > 0) {
        DirectiveScanner scanner(text.bytes, text.length);
        DirectiveScanner::Directive directive{};
        for (std::size_t from = 0; scanner.Next(from, directive);) {
            const KrzString found(text.bytes + directive.start, directive.end - directive.start);
            const auto* node = replacements.Find(found);
            if (!node) {
                from = directive.start + 1;
                continue;
            }
            if (pieces.Add(Piece{directive.start, directive.end, &node->element.value}) < 0) return false;
            size = size - (directive.end - directive.start) + node->element.value.Length();
            from = directive.end;
        }
    }
    char* out = static_cast<char*>(KrzMalloc(size + 1));
    if (!out) return false;
    std::size_t written = 0;
    std::size_t done = 0;
    for (const Piece& piece : pieces) {
        std::memcpy(out + written, text.bytes + done, piece.start - done);
        written += piece.start - done;
        std::memcpy(out + written, piece.replacement->Text(), piece.replacement->Length());
        written += piece.replacement->Length();
        done = piece.end;
    }
    std::memcpy(out + written, text.bytes + done, text.length - done);
    written += text.length - done;

    // Written beside the copy under a temporary name and renamed over it at the end, so that a
    // write that fails leaves the copy as it was.
    const KrzString folder = KrzPathGetFolderName(copy);
    const KrzString temporary = KrzGetTempFileName(folder.IsEmpty() ? "." : folder.Text(), ".krzshader-");
    std::FILE* file = temporary.IsEmpty() ? nullptr : KrzFileOpenUtf8(temporary, "w");
    if (!file) {
        if (!temporary.IsEmpty()) KrzFileRemove(temporary);
        KrzFree(out);
        return false;
    }
    const bool complete = std::fwrite(out, 1, written, file) == written;
    KrzFree(out);
    const bool closed = std::fclose(file) == 0;
    const bool replaced = complete && closed && KrzFileAdoptModeOf(temporary, copy) &&
                          KrzFileRenameReplacing(temporary, copy);
    if (!replaced) KrzFileRemove(temporary);
    return replaced;
}

} // namespace krzsdk
