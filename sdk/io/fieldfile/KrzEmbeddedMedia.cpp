// Media files carried inside a scene file: the embedded-media and template folders, writing a
// file's content into a field and extracting it again. Names taken from a file never leave the
// media folder: a name must be one plain path component.
#include "io/fieldfile/KrzFieldFile.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"
#include "io/KrzXRefManager.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace krzsdk {

namespace {

// EmbedFile copies in pieces of at most this many bytes, which bounds its buffer: a file of
// 1200000 bytes goes out as 524288, 524288 and 151424.
constexpr std::int64_t kEmbedPiece = 524288;
// Sizes are held in 32 bits in the file.
constexpr std::int64_t kLargestEmbedded = 0x7FFFFFFF;

// Empty text stays empty, because adding a slash would turn it into the root folder. Otherwise "a"
// becomes "a/", and a text ending in either slash is unchanged.
KrzString EnsureTrailingSlash(const KrzString& text)
{
    if (text.IsEmpty()) return text;
    const char last = text.Text()[text.Length() - 1];
    return last == '/' || last == '\\' ? text : text + "/";
}

// Strips every ending slash, so "media//" gives "media", but stops at one character so that the
// root "/" survives.
KrzString WithoutTrailingSlash(const KrzString& text)
{
    int length = text.Length();
    while (length > 1 && (text.Text()[length - 1] == '/' || text.Text()[length - 1] == '\\')) --length;
    return KrzString(text.Text(), static_cast<std::size_t>(length));
}

// One plain component: not empty, not "." or "..", no separator and no drive colon.
bool IsPlainComponent(const char* name, std::size_t length)
{
    if (name == nullptr || length == 0) return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
    // Both slashes and the colon are refused on every platform. The zero byte matters for counted
    // text, where it would cut the name short later.
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':' || name[i] == '\0') return false;
    return true;
}

bool IsPlainComponent(const char* name)
{
    return name != nullptr && IsPlainComponent(name, std::strlen(name));
}

// Find hands back the stored data pointer, so an entry added with null would look absent. That is
// why entries of the set carry 1.
bool InSet(KrzSortedNameMap& set, const char* name)
{
    return set.Find(name) != nullptr;
}

} // namespace

// --- Folders ----------------------------------------------------------------------------------

KrzString KrzFieldFile::PathChecksumText(const char* path)
{
    // ASCII capitals are folded first, so paths that differ only in their case share one sum. The
    // Adler-32 sum is printed in hexadecimal without leading zeros: "Abc" becomes "abc", whose sum
    // 0x024D0127 gives "24D0127". Null counts as empty text.
    KrzString lower(path != nullptr ? path : "");
    for (std::size_t i = 0; i < lower.Length(); ++i) {
        char& c = lower.Text()[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const uLong sum = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(lower.Text()),
                              static_cast<uInt>(lower.Length()));
    char text[24];
    KrzFormatText(text, sizeof text, "%lX", static_cast<unsigned long>(sum));
    return KrzString(text);
}

// out and the member are set only once the folder exists, so a failed try leaves both as they were
// for the next candidate. The member gets an ending slash because file names are appended to it
// directly.
bool KrzFieldFile::UseMediaFolder(const char* folder, KrzString& out)
{
    if (folder == nullptr || folder[0] == '\0' || !KrzCreateDirectoryTree(folder)) return false;
    out = KrzString(folder);
    mEmbeddedMediaFolder = EnsureTrailingSlash(out);
    return true;
}

bool KrzFieldFile::UseMediaFolderBesideFile(KrzString& out)
{
    // Without a path there is no "beside": nothing goes to the current folder.
    if (mGivenPath.IsEmpty()) return false;
    return UseMediaFolder(KrzPathChangeExtension(mGivenPath.Text(), ".krm").Text(), out);
}

// Builds base/checksum/name.krm level by level and gives up at the first that cannot be made. The
// checksum normally keeps files with one short name but different paths apart. A null base is
// refused, so callers can pass FindEntryPath results untested.
bool KrzFieldFile::UseProjectMediaFolder(const char* base, KrzString& out)
{
    if (base == nullptr || base[0] == '\0' || !KrzCreateDirectoryTree(base)) return false;
    if (mGivenPath.IsEmpty()) {
        out = EnsureTrailingSlash(KrzString(base));
        mEmbeddedMediaFolder = out;
        return true;
    }
    const KrzString dir = KrzPathBind(base, PathChecksumText(mGivenPath.Text()).Text(), false);
    if (!KrzCreateDirectoryTree(dir.Text())) return false;
    const KrzString folder = KrzPathBind(dir.Text(), KrzPathChangeExtension(mShortName.Text(), ".krm").Text(), false);
    if (!KrzCreateDirectoryTree(folder.Text())) return false;
    out = EnsureTrailingSlash(folder);
    mEmbeddedMediaFolder = out;
    return true;
}

// Keeps the first candidate that can be created: the folder already chosen, the hint, the project
// entry, the folder beside the file, the temporary project entry, then the temporary folder. Once
// a choice is stored in mEmbeddedMediaFolder, a later hint has no effect.
bool KrzFieldFile::FindEmbeddedMediaFolder(KrzXRefManager* manager, KrzString& out, const char* hint)
{
    if (!mEmbeddedMediaFolder.IsEmpty()) {
        out = mEmbeddedMediaFolder;
        return true;
    }
    const KrzString name = KrzPathChangeExtension(KrzPathGetFileName(mGivenPath.Text(), true).Text(), ".krm");
    if (hint != nullptr && hint[0] != '\0') {
        const KrzString candidate = KrzPathBind(KrzPathClean(hint).Text(), name.Text(), false);
        if (!candidate.IsEmpty() && KrzCreateDirectoryTree(candidate.Text())) {
            out = candidate;
            mEmbeddedMediaFolder = EnsureTrailingSlash(candidate);
            return true;
        }
    }
    const char* project = manager != nullptr ? manager->FindEntryPath("EmbeddedFileProject") : nullptr;
    if (UseProjectMediaFolder(project, out)) return true;
    if (UseMediaFolderBesideFile(out)) return true;
    const char* temporary = manager != nullptr ? manager->FindEntryPath("TemporaryFileProject") : nullptr;
    if (UseProjectMediaFolder(temporary, out)) return true;
    return UseMediaFolder(KrzPathBind(KrzGetTempPath().Text(), name.Text(), false).Text(), out);
}

// With create, a folder is chosen if none is set yet; the one beside the file serves when there is
// no manager or its search fails. The pointer belongs to mEmbeddedMediaFolder and goes stale when
// that string changes.
const char* KrzFieldFile::GetEmbeddedMediaFolder(bool create, const char* hint)
{
    if (create && mEmbeddedMediaFolder.IsEmpty()) {
        KrzString found;
        const bool chosen = mXRefManager != nullptr && FindEmbeddedMediaFolder(mXRefManager, found, hint);
        if (!chosen && !mGivenPath.IsEmpty()) mEmbeddedMediaFolder = KrzString(GetFolderBesideFile(true, ".krm"));
    }
    return mEmbeddedMediaFolder.Text();
}

// The parts before the last dot become nested folders: "Kit.Doors.Oak" gives templates/Kit/Doors.
// They are all checked before the first folder is made, so the empty part in "Kit..Oak" creates
// nothing. The result is empty on refusal or without a media folder, and lives in mScratchPath
// until that changes.
const char* KrzFieldFile::GetTemplateFolder(const char* dottedName, bool create)
{
    const char* name = dottedName != nullptr ? dottedName : "";
    // Every part but the last becomes a folder: each must be one plain component.
    for (const char* part = name;;) {
        const char* dot = std::strchr(part, '.');
        if (dot == nullptr) break;
        if (!IsPlainComponent(part, static_cast<std::size_t>(dot - part))) {
            mScratchPath.Clear();
            return mScratchPath.Text();
        }
        part = dot + 1;
    }
    if (create && mEmbeddedMediaFolder.IsEmpty()) GetEmbeddedMediaFolder(true, nullptr);
    if (mEmbeddedMediaFolder.IsEmpty()) {
        mScratchPath.Clear();
        return mScratchPath.Text();
    }
    KrzString folder = KrzPathBind(WithoutTrailingSlash(mEmbeddedMediaFolder).Text(), "templates", true);
    KrzCreateDirectoryTree(folder.Text());
    for (const char* part = name;;) {
        const char* dot = std::strchr(part, '.');
        if (dot == nullptr) break;
        folder = KrzPathBind(folder.Text(), KrzString(part, static_cast<std::size_t>(dot - part)).Text(), true);
        KrzCreateDirectoryTree(folder.Text());
        part = dot + 1;
    }
    mScratchPath = folder;
    return mScratchPath.Text();
}

// Looks for a path not yet in mEmbeddedFiles: with m/a.png and m/1/a.png taken, it gives
// m/2/a.png. folder must already end in a slash. The path is not added to the set here, so the
// same request gets the same answer until the caller adds it.
bool KrzFieldFile::UniqueEmbeddedPath(const char* folder, const char* name, KrzString& out, bool create)
{
    if (!IsPlainComponent(name)) return false;
    const KrzString base(folder != nullptr ? folder : "");
    out = base + name;
    if (!InSet(mEmbeddedFiles, out.Text())) return true;
    const KrzString unnumbered = out;
    int last = -1;
    // The data pointer carries a number, not an address: the last one given out for this path, or
    // null for none. The search resumes at that number, which may still be free.
    const std::intptr_t known = reinterpret_cast<std::intptr_t>(mEmbeddedNumbers.Find(unnumbered.Text(), &last));
    for (int n = known > 0 && known < INT32_MAX ? static_cast<int>(known) : 1; n > 0; ++n) {
        char numbered[16];
        KrzFormatText(numbered, sizeof numbered, "%d/", n);
        out = base + numbered + name;
        if (InSet(mEmbeddedFiles, out.Text())) continue;
        // Remembered for the next request; without the memory the next one only searches longer.
        if (last >= 0) mEmbeddedNumbers.DataAt(last) = reinterpret_cast<void*>(static_cast<std::intptr_t>(n));
        else mEmbeddedNumbers.Add(unnumbered.Text(), reinterpret_cast<void*>(static_cast<std::intptr_t>(n)));
        if (create) KrzCreateDirectoryTree((base + numbered).Text());
        return true;
    }
    return false;
}

// --- Embedding --------------------------------------------------------------------------------

bool KrzFieldFile::EmbedFile(const char* path, const char* alternativePath)
{
    if (mStream == nullptr || path == nullptr || KrzDirectoryExists(path)) return false;
    KrzFile file;
    const char* opened = path;
    if (!file.Open(path, KrzFile::ReadOnly, true)) {
        if (alternativePath == nullptr || !file.Open(alternativePath, KrzFile::ReadOnly, true)) return false;
        opened = alternativePath;
    }
    // A path already in the set reports success without writing a value. The key is path even when
    // alternativePath was opened.
    if (InSet(mEmbeddedFiles, path)) return true;
    file.Seek(0, 2);
    const std::int64_t size = file.Tell();
    file.Seek(0, 0);
    // The length is stored in 32 bits: larger files are refused before anything is written.
    if (size < 0 || size > kLargestEmbedded) {
        if (mStatus != nullptr)
            mStatus->SetCode(KrzStatusCode::InvalidParameter, "Media file too large to embed %s", opened);
        return false;
    }
    if (!mStream->BeginRawValue(static_cast<std::uint32_t>(size))) return false;
    mEmbeddedFiles.Add(path, reinterpret_cast<void*>(1));
    // An empty file still asks for one byte, since a zero-byte allocation may return null and look
    // like a lack of memory.
    const std::int64_t pieceSize = size < kEmbedPiece ? (size > 0 ? size : 1) : kEmbedPiece;
    void* buffer = KrzMalloc(static_cast<std::size_t>(pieceSize));
    if (buffer == nullptr) {
        if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::InvalidParameter, "Write field error : NULL value");
        return false;
    }
    bool ok = true;
    for (std::int64_t left = size; left > 0 && ok;) {
        const std::int64_t want = left < kEmbedPiece ? left : kEmbedPiece;
        const std::int64_t got = static_cast<std::int64_t>(file.Read(buffer, static_cast<std::size_t>(want)));
        if (got != want) {
            // The file shrank while it was read: the declared length is still filled, with zeros,
            // so that the record stays readable, and the write fails.
            std::memset(static_cast<unsigned char*>(buffer) + (got > 0 ? got : 0), 0,
                        static_cast<std::size_t>(want - (got > 0 ? got : 0)));
            ok = false;
        }
        if (mBinary) {
            mStream->PutRawBytes(buffer, static_cast<std::uint32_t>(want));
        } else if (ok) {
            mStream->PutBase64(buffer, want);
        }
        left -= want;
        if (!mBinary && !ok) break;
    }
    KrzFree(buffer);
    file.Close();
    if (!ok && mStatus != nullptr && mStatus->code == KrzStatusCode::Success)
        mStatus->SetCode(KrzStatusCode::UnknownError, "Unable to read file %s", opened);
    return ok && (mStatus == nullptr || mStatus->code == KrzStatusCode::Success);
}

// --- Extracting -------------------------------------------------------------------------------

bool KrzFieldFile::ExtractEmbeddedFile(KrzString& path, KrzString& relative, const char* folder, bool& written)
{
    // Writes the open field's values, in order, to a file named after the last component of path.
    // On success path and relative tell which file to use, and written whether it was created by
    // this call. A name that is not a plain component is not written; only an existing source or
    // relative path can then serve.
    mExtracted = true;
    written = false;
    const KrzString source = path;
    const KrzString fileName = KrzPathGetFileName(source.Text(), true);
    const bool plainName = IsPlainComponent(fileName.Text());

    KrzString targetFolder;
    if (folder != nullptr && folder[0] != '\0') {
        targetFolder = EnsureTrailingSlash(KrzString(folder));
        if (plainName) KrzCreateDirectoryTree(targetFolder.Text());
    } else if (!mGivenPath.IsEmpty()) {
        targetFolder = KrzString(plainName ? GetEmbeddedMediaFolder(true, nullptr) : GetEmbeddedMediaFolderPath());
    } else {
        targetFolder = EnsureTrailingSlash(KrzGetTempPath());
    }
    KrzString target = targetFolder + fileName;
    KrzFile out;
    bool openedForWriting = false;
    bool found = false;

    // Opens the target, keeping the status as it was when the open fails.
    auto openTarget = [&](const KrzString& base) {
        // A target already in the set moves to a numbered folder, so that two sources with the
        // same file name do not overwrite each other.
        if (InSet(mEmbeddedFiles, target.Text()) && !UniqueEmbeddedPath(base.Text(), fileName.Text(), target, true))
            return;
        const KrzStatus saved = mStatus != nullptr ? *mStatus : KrzStatus();
        if (out.Open(target.Text(), KrzFile::CreateWriteOnly, true)) {
            openedForWriting = true;
            return;
        }
        if (mStatus != nullptr) *mStatus = saved;
        // A target that exists but cannot be opened for writing, such as a read-only file, is used
        // as it is.
        if (KrzFileExists(target.Text())) found = true;
    };
    // A source already in the set is not written again; the file at the target path is reused if
    // it exists.
    if (plainName && !InSet(mEmbeddedFiles, source.Text())) openTarget(targetFolder);
    else if (plainName) found = KrzFileExists(target.Text());

    if (plainName && !openedForWriting && !found && !KrzFileOrFolderExists(source.Text())) {
        // Fallback: the temporary folder.
        const KrzString temporary = EnsureTrailingSlash(KrzGetTempPath());
        target = temporary + fileName;
        openTarget(temporary);
    }
    if (!openedForWriting && !found) {
        // Nothing can be written: a source that exists is used where it is.
        if (KrzFileOrFolderExists(source.Text())) {
            relative = KrzString(ResolvePathInFileFolder(source.Text()));
            return true;
        }
        const KrzString local = KrzPathBind(KrzGetCurrentDirectory().Text(), relative.Text(), true);
        if (!relative.IsEmpty() && KrzFileOrFolderExists(local.Text())) {
            path = local;
            relative = KrzString(ResolvePathInFileFolder(local.Text()));
            return true;
        }
        return false;
    }
    if (openedForWriting) {
        // The source is recorded so that a repeated request reuses the file, the target so that
        // another source with the same name gets a numbered folder.
        mEmbeddedFiles.Add(source.Text(), reinterpret_cast<void*>(1));
        mEmbeddedFiles.Add(target.Text(), reinterpret_cast<void*>(1));
        // Starting as true makes a missing open field, or one without values, end like an empty
        // value: the new file is removed.
        bool lastEmpty = true;
        bool ok = true;
        if (mOpenField != nullptr) {
            const std::int32_t count = mOpenField->GetValueCount();
            for (std::int32_t i = 0; i < count && ok; ++i) {
                std::int32_t length = 0;
                const void* bytes = mOpenField->GetRaw(i, mByteSwap, length);
                lastEmpty = bytes == nullptr || length <= 0;
                if (!lastEmpty) ok = out.Write(bytes, static_cast<std::size_t>(length)) == static_cast<std::size_t>(length);
            }
        }
        // Closing comes before the verdict because buffered bytes may fail only now, and before
        // the removal because some systems refuse to delete an open file.
        if (!out.Close()) ok = false;
        if (!ok || lastEmpty) {
            KrzFileRemove(target.Text());
            return false;
        }
        written = true;
    }
    path = target;
    relative = KrzString(ResolvePathInFileFolder(target.Text()));
    return true;
}

} // namespace krzsdk
