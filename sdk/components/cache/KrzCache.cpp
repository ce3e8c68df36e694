// Class ids, allocate and create functions, properties and the file look-up of KrzCache.
#include "components/cache/KrzCache.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzCache)

namespace {

constexpr const char kUnspecifiedFormat[] = "Invalid/unspecified cache format";
constexpr const char kNotOpened[] = "Cache file not opened";

void Clear(KrzStatus* status) noexcept
{
    if (status != nullptr) status->Clear();
}

void Fail(KrzStatus* status, const char* message) noexcept
{
    if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "%s", message);
}

KrzString ForwardSlashes(const KrzString& text)
{
    KrzString out(text);
    out.ReplaceAllOccurrences("\\", "/");
    return out;
}

const char* DefaultExtension(std::int32_t type) noexcept
{
    if (type == KrzCachePc2) return ".pc2";
    if (type == KrzCacheQc) return ".xml";
    return ".abc";
}

// The description or data file a back end would open for this absolute name: its folder, its
// base name and the type's extension.
KrzString ExpectedName(const KrzString& absoluteName, const char* extension)
{
    KrzString expected = KrzPathGetFolderName(absoluteName.Text());
    expected += "/";
    expected += KrzPathGetFileName(absoluteName.Text(), false);
    expected += extension;
    return expected;
}

} // namespace

void KrzCache::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    CacheFileName = declare.Add("CacheFileName", KrzBuiltInDataType::KString, KrzString());
    CacheAbsoluteFileName = declare.Add("CacheAbsoluteFileName", KrzBuiltInDataType::KString, KrzString());
    CacheFileType = declare.AddEnum("CacheFileType", KrzCacheUnspecified, nullptr, 0);
}

bool KrzCache::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    if (source == nullptr) CacheFileType.SetEnum(KrzCacheUnspecified);
    return true;
}

void KrzCache::SetFileType(std::int32_t type, KrzStatus* status) noexcept
{
    Clear(status);
    CacheFileType.SetEnum(type);
}

std::int32_t KrzCache::GetFileType() const noexcept
{
    return CacheFileType.GetEnum();
}

void KrzCache::SetFileNames(const char* relativeName, const char* absoluteName, KrzStatus* status) noexcept
{
    Clear(status);
    CacheFileName.SetString(KrzString(relativeName != nullptr ? relativeName : ""));
    CacheAbsoluteFileName.SetString(KrzString(absoluteName != nullptr ? absoluteName : ""));
}

void KrzCache::GetFileNames(KrzString& relativeName, KrzString& absoluteName) const noexcept
{
    relativeName = CacheFileName.GetString();
    absoluteName = CacheAbsoluteFileName.GetString();
}

bool KrzCache::OpenForReading(KrzStatus* status) noexcept
{
    const std::int32_t type = GetFileType();
    const char* extension = DefaultExtension(type);
    Clear(status);
    if (type == KrzCacheUnspecified) {
        Fail(status, kUnspecifiedFormat);
        return false;
    }
    KrzString relativeName, absoluteName;
    GetFileNames(relativeName, absoluteName);
    relativeName = ForwardSlashes(relativeName);
    absoluteName = ForwardSlashes(absoluteName);
    const KrzString expected = ExpectedName(absoluteName, extension);
    if (!KrzFileExists(expected.Text())) {
        const KrzString resolved = ForwardSlashes(KrzPathGetFullPath(relativeName.Text()));
        const KrzString second = ExpectedName(resolved, extension);
        if (!KrzFileExists(second.Text())) {
            if (status != nullptr)
                status->SetCode(KrzStatusCode::UnknownError, "Cache file not found: %s, %s", expected.Text(), second.Text());
            return false;
        }
    }
    // The file is there, but no back end reads it yet: a failed read open gives no message.
    return false;
}

bool KrzCache::IsOpen(KrzStatus* status) const noexcept
{
    Clear(status);
    const std::int32_t type = GetFileType();
    if (type < KrzCachePc2 || type > KrzCacheAlembic) Fail(status, kUnspecifiedFormat);
    return false;
}

bool KrzCache::Close(KrzStatus* status) noexcept
{
    Clear(status);
    return true;
}

int KrzCache::FindChannel(const char* /*channelName*/, KrzStatus* status) const noexcept
{
    Clear(status);
    Fail(status, kNotOpened);
    return -1;
}

bool KrzCache::GetChannelInterpretation(int /*channelIndex*/, KrzString& interpretation, KrzStatus* status) const noexcept
{
    interpretation = KrzString();
    Clear(status);
    Fail(status, kNotOpened);
    return false;
}

} // namespace krzsdk

namespace krzsdk {

namespace {
bool gHdf5OpenedBySdk = false;
} // namespace

// No HDF5 back end is linked yet: the flag records the SDK's own use so the close stays tied to it.
void KrzHdf5NoteOpened() noexcept
{
    gHdf5OpenedBySdk = true;
}

bool KrzHdf5Close() noexcept
{
    if (!gHdf5OpenedBySdk) return false;
    gHdf5OpenedBySdk = false;
    return true;
}

} // namespace krzsdk
