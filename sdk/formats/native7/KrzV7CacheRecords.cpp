// "Cache" records of version 7 files: "Version" 100 and the properties block. A cache whose
// absolute file name no longer exists is looked for under the scene file's folder by its relative
// name, and taken from there only when the file found lies inside that folder (a name from the
// file must not point the cache elsewhere).
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <cstring>

namespace krzsdk {

namespace {

// The cleaned path, when it lies strictly inside the cleaned folder; empty otherwise.
KrzString InsideFolder(const char* folder, const char* relativeName)
{
    const KrzString base = KrzPathClean(folder);
    if (base.IsEmpty() || relativeName == nullptr || *relativeName == '\0') return KrzString();
    KrzString joined(folder);
    joined += "/";
    joined += relativeName;
    const KrzString cleaned = KrzPathClean(joined.Text());
    const std::size_t length = std::strlen(base.Text());
    const bool rootFolder = length > 0 && base.Text()[length - 1] == '/';
    const char* path = cleaned.Text();
    if (std::strncmp(path, base.Text(), length) != 0) return KrzString();
    if (!rootFolder && path[length] != '/') return KrzString();
    if (path[rootFolder ? length : length + 1] == '\0') return KrzString();
    return cleaned;
}

} // namespace

bool KrzFormatReaderV7::ReadCache(KrzCache* cache)
{
    if (cache == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(cache);
    ReadObjectProperties(cache);
    KrzString relativeName, absoluteName;
    cache->GetCacheFileName(relativeName, absoluteName);
    if (!absoluteName.IsEmpty() && KrzFileExists(absoluteName.Text())) return true;
    const char* folder = file.GetFolder();
    if (folder == nullptr || *folder == '\0') return true;
    const KrzString found = InsideFolder(folder, relativeName.Text());
    if (!found.IsEmpty() && KrzFileExists(found.Text())) cache->SetCacheFileName(relativeName.Text(), found.Text());
    return true;
}

bool KrzFormatWriterV7::WriteCache(KrzCache* cache)
{
    if (cache == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(cache, cache->GetRuntimeClassInfo().GetFileTypeName(true), cache->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    mImpl->ReportObjectProgress(cache);
    WriteObjectProperties(cache);
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

} // namespace krzsdk
