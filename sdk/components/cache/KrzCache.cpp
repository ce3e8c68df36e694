// Class ids, allocate and create functions, properties and the file look-up of KrzCache.
#include "components/cache/KrzCache.h"

#include "components/alembic/KrzAlembicCache.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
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
    // A fresh record: a clone never shares or copies its source's back ends.
    if (mBackend == nullptr) mBackend = static_cast<KrzCacheBackend*>(KrzCalloc(1, sizeof(KrzCacheBackend)));
    if (mBackend == nullptr) return false;
    if (source == nullptr) CacheFileType.SetEnum(KrzCacheUnspecified);
    return true;
}

void KrzCache::Destruct(bool recursive) noexcept
{
    if (mBackend != nullptr) {
        abc::AbcDelete(mBackend->alembicFile);
        KrzFreeIfSet(mBackend->pc2Values);
        KrzFree(mBackend);
        mBackend = nullptr;
    }
    KrzObject::Destruct(recursive);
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

KrzAlembicCache* KrzCache::OpenAlembic() const noexcept
{
    return GetFileType() == KrzCacheAlembic && mBackend != nullptr ? mBackend->alembicFile : nullptr;
}

KrzAlembicCache* KrzCache::ServedChannelBackEnd(KrzStatus* status, bool badIndex) const noexcept
{
    Clear(status);
    const std::int32_t type = GetFileType();
    if (type != KrzCacheQc && type != KrzCacheAlembic) {
        Fail(status, kUnspecifiedFormat);
        return nullptr;
    }
    if (badIndex) {
        if (status != nullptr) status->Set(KrzStatusCode::InvalidParameter);
        return nullptr;
    }
    KrzAlembicCache* alembic = OpenAlembic();
    if (alembic == nullptr) Fail(status, kNotOpened);
    return alembic;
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
    if (mBackend == nullptr) return false;
    if (type == KrzCacheAlembic && mBackend->alembicFile != nullptr) return mBackend->openMode == KrzCacheOpenRead;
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
        absoluteName = resolved;
    }
    if (type != KrzCacheAlembic) {
        // The file is there, but no back end reads it yet: a failed read open gives no message.
        return false;
    }
    KrzAlembicCache* file = abc::AbcNew<KrzAlembicCache>(1);
    if (file == nullptr || !file->Open(absoluteName.Text(), 1)) {
        abc::AbcDelete(file);
        return false;
    }
    mBackend->alembicFile = file;
    mBackend->openMode = KrzCacheOpenRead;
    return true;
}

bool KrzCache::IsOpen(KrzStatus* status) const noexcept
{
    Clear(status);
    const std::int32_t type = GetFileType();
    if (type < KrzCachePc2 || type > KrzCacheAlembic) Fail(status, kUnspecifiedFormat);
    return OpenAlembic() != nullptr;
}

bool KrzCache::Close(KrzStatus* status) noexcept
{
    Clear(status);
    if (GetFileType() == KrzCacheAlembic && mBackend != nullptr) {
        mBackend->writeInProgress = false;
        abc::AbcDelete(mBackend->alembicFile);
        mBackend->alembicFile = nullptr;
    }
    Clear(status);
    return true;
}

int KrzCache::FindChannel(const char* channelName, KrzStatus* status) const noexcept
{
    Clear(status);
    const std::int32_t type = GetFileType();
    if (type == KrzCacheUnspecified) return -1;
    KrzAlembicCache* alembic = OpenAlembic();
    if (type >= KrzCachePc2 && type <= KrzCacheAlembic && alembic == nullptr) {
        Fail(status, "Cache file not open!");
        return -1;
    }
    Clear(status);
    if (channelName == nullptr || *channelName == '\0') return 0;
    if (alembic == nullptr) return -1;
    std::int32_t id = 0;
    return alembic->FindChannel(channelName, id) ? id : -1;
}

int KrzCache::GetChannelCount(KrzStatus* status) const noexcept
{
    Clear(status);
    const std::int32_t type = GetFileType();
    if (type < KrzCachePc2 || type > KrzCacheAlembic) return -1;
    KrzAlembicCache* alembic = OpenAlembic();
    if (alembic == nullptr) {
        Fail(status, kNotOpened);
        return -1;
    }
    return alembic->GetChannelCount();
}

bool KrzCache::GetChannelName(int channelIndex, KrzString& name, KrzStatus* status) const noexcept
{
    Clear(status);
    const std::int32_t type = GetFileType();
    if (type < KrzCachePc2 || type > KrzCacheAlembic) return false;
    if (channelIndex < 0) {
        if (status != nullptr) status->Set(KrzStatusCode::InvalidParameter);
        return false;
    }
    KrzAlembicCache* alembic = OpenAlembic();
    if (alembic == nullptr) {
        Fail(status, kNotOpened);
        return false;
    }
    return alembic->GetChannelName(channelIndex, name);
}

bool KrzCache::GetChannelSampleCount(int channelIndex, int& count, KrzStatus* status) const noexcept
{
    KrzAlembicCache* alembic = ServedChannelBackEnd(status);
    if (alembic == nullptr) return false;
    if (channelIndex < 0 || channelIndex >= alembic->GetChannelCount()) {
        if (status != nullptr) status->Set(KrzStatusCode::IndexOutOfRange);
        return false;
    }
    count = alembic->GetChannelSampleCount(channelIndex);
    return true;
}

bool KrzCache::GetChannelTimeRange(int channelIndex, KrzTimeValue& start, KrzTimeValue& stop, KrzStatus* status) const noexcept
{
    KrzAlembicCache* alembic = ServedChannelBackEnd(status, channelIndex < 0);
    if (alembic == nullptr) return false;
    alembic->GetChannelTimeRange(channelIndex, start, stop);
    return true;
}

bool KrzCache::ReadFloats(int channelIndex, const KrzTimeValue& time, float* buffer, std::uint32_t count,
                          KrzStatus* status) const noexcept
{
    KrzAlembicCache* alembic = ServedChannelBackEnd(status);
    if (alembic == nullptr) return false;
    if (count > INT32_MAX) return false;
    return alembic->ReadFloats(channelIndex, buffer, static_cast<std::int32_t>(count), &time);
}

bool KrzCache::GetChannelInterpretation(int /*channelIndex*/, KrzString& interpretation, KrzStatus* status) const noexcept
{
    interpretation = KrzString();
    Clear(status);
    if (GetFileType() != KrzCacheQc) {
        Fail(status, kUnspecifiedFormat);
        return false;
    }
    Fail(status, kNotOpened);
    return false;
}

} // namespace krzsdk
