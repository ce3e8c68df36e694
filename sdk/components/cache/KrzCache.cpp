// Class ids, properties, opening and closing, frame rate and data-file names of KrzCache.
#include "components/cache/KrzCache.h"

#include "components/alembic/KrzAlembicCache.h"
#include "components/cache/KrzCacheFileHandle.h"
#include "components/cache/KrzCacheInternal.h"
#include "components/cache/KrzPc2CacheIO.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace krzsdk {

// Presents three cache back ends (PC2, QC and Alembic) behind one object whose stored type
// property picks the one that answers. The type and file names are set first; the public open
// calls funnel into Open, which finds the file, builds the back end and hands it to a backend
// record created on first use. OpenAlembic, OpenQc and OpenPc2 then give the queries their back
// end, or null when the current type differs or nothing is open. Close finishes a write and drops
// the back end, while Destruct releases whatever is left along with the buffers. Failures are told
// by the return value, with the optional status adding a message in many cases.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCache)

namespace detail {

// A null status means the caller wants no details, so this helper and the two below accept it and
// do nothing.
void CacheClear(KrzStatus* status) noexcept
{
    if (status != nullptr) status->Clear();
}

void CacheFail(KrzStatus* status, const char* message) noexcept
{
    // The text goes through "%s", so a percent sign inside message is printed and not read as a
    // format.
    if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "%s", message);
}

void CacheCode(KrzStatus* status, KrzStatusCode code) noexcept
{
    if (status != nullptr) status->Set(code);
}

// Works on a copy, so the names stored in the properties keep the slashes they were given.
KrzString CacheForwardSlashes(const KrzString& text)
{
    KrzString out(text);
    out.ReplaceAllOccurrences("\\", "/");
    return out;
}

// Storage comes from KrzMalloc and the object is built in place, so it must be released by
// CacheDeletePc2 and not by a plain delete. Returns null when memory is short.
KrzPc2CacheIO* CacheNewPc2() noexcept
{
    void* block = KrzMalloc(sizeof(KrzPc2CacheIO));
    return block != nullptr ? new (block) KrzPc2CacheIO() : nullptr;
}

void CacheDeletePc2(KrzPc2CacheIO* file) noexcept
{
    if (file == nullptr) return;
    // The destructor runs by hand before the block goes back, mirroring the placement new in
    // CacheNewPc2.
    file->~KrzPc2CacheIO();
    KrzFree(file);
}

} // namespace detail

using namespace detail;

// Converts to cache ticks, of which 6 span 46,186,158 time units, so one tick is 7,697,693 units.
// The division truncates toward zero: 7,697,692 units give 0 ticks and 46,186,158 give 6. When the
// result does not fit 32 bits, it returns false and leaves ticks unchanged.
bool KrzCacheTicksFromTime(const KrzTimeValue& time, std::int32_t& ticks) noexcept
{
    // t x 6 / 46,186,158 without overflowing the product.
    const __int128 value = static_cast<__int128>(time.Get()) * 6 / 46186158;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    ticks = static_cast<std::int32_t>(value);
    return true;
}

// The inverse of KrzCacheTicksFromTime, and exact because 46,186,158 divides evenly by 6: 2 ticks
// give 15,395,386 units. The product is formed in 128 bits, and results outside the 64-bit range
// become the infinite markers instead of wrapping.
KrzTimeValue KrzCacheTimeFromTicks(std::int64_t ticks) noexcept
{
    const __int128 value = static_cast<__int128>(ticks) * 46186158 / 6;
    if (value > INT64_MAX) return KrzTimeValue::Infinite;
    // The bound is -INT64_MAX, so a result equal to INT64_MIN also becomes MinusInfinite.
    if (value < -INT64_MAX) return KrzTimeValue::MinusInfinite;
    return KrzTimeValue(static_cast<std::int64_t>(value));
}

// Whole ticks per frame at 6000 ticks per second, rounded down: 24 gives 250, and 29.97 gives 200
// (from 200.2). Rates above 6000 give 0, which readers of the value must treat as "no rate" before
// dividing by it.
std::int32_t KrzCacheTicksPerFrame(double frameRate) noexcept
{
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // rates.
    if (!(frameRate > 0.0)) return 0;
    const double ticks = 6000.0 / frameRate;
    // A tiny rate makes the quotient too large for 32 bits, where the cast below would be
    // undefined.
    if (!(ticks < 2147483648.0)) return 0;
    return static_cast<std::int32_t>(ticks);
}

namespace {

constexpr const char kUnspecifiedFormat[] = "Invalid/unspecified cache format";
constexpr const char kNotOpened[] = "Cache file not opened";
// The two parts are the folder and the base name. FolderOf ends its result with "/", so the format
// needs no separator: "/a/" and "run" print as "/a/run".
constexpr const char kCouldNotCreate[] = "Cache file could not be created: %s%s";

// Every type other than PC2 and QC gets ".abc", the unspecified one included; Open rejects that
// one before the extension is used.
const char* DefaultExtension(std::int32_t type) noexcept
{
    if (type == KrzCachePc2) return ".pc2";
    if (type == KrzCacheQc) return ".xml";
    return ".abc";
}

// The result ends in "/" even when the path has no folder, so an empty name gives just "/". Open
// relies on this when it demands a folder longer than one character.
KrzString FolderOf(const KrzString& path)
{
    KrzString folder = KrzPathGetFolderName(path.Text());
    folder += "/";
    return folder;
}

// The file a back end opens for this absolute name: its folder, its base name and the extension.
KrzString ExpectedName(const KrzString& absoluteName, const char* extension)
{
    // The extension in the stored name is replaced, not kept: "/a/run.xml" with ".pc2" becomes
    // "/a/run.pc2".
    KrzString expected = FolderOf(absoluteName);
    expected += KrzPathGetFileName(absoluteName.Text(), false);
    expected += extension;
    return expected;
}

OvWString Wide(const KrzString& text) { return OvWString(text.Text(), OvEncodingUtf8); }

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
    // A fresh record: a clone never shares or copies its source's back ends or buffers.
    mSampleData = nullptr;
    mSampleFloats = nullptr;
    mSampleValueCount = mSampleCapacity = mSampleElementSize = mSampleComponents = mSampleElementCount = 0;
    mSampleFloatCapacity = 0;
    // The back-end record is made by the first open: a construction that cannot fail after the
    // base's leaves nothing half made when memory is short.
    mBackend = nullptr;
    // Just a newly made object is reset to the unspecified type; a clone keeps the type that came
    // with its source.
    if (source == nullptr) CacheFileType.SetEnum(KrzCacheUnspecified);
    return true;
}

// Releases the back ends of all three types, whatever the current type says, then the record that
// holds them, then the sample buffers, and the base last. It does not go through Close, so a
// caller who needs a write finished and its outcome reported has to call Close first.
void KrzCache::Destruct(bool recursive) noexcept
{
    if (mBackend != nullptr) {
        abc::AbcDelete(mBackend->alembicFile);
        KrzCacheFileHandle::Destroy(mBackend->qcFile);
        CacheDeletePc2(mBackend->pc2File);
        KrzFreeIfSet(mBackend->pc2Values);
        KrzFree(mBackend);
        mBackend = nullptr;
    }
    KrzFreeIfSet(mSampleData);
    mSampleData = nullptr;
    KrzFreeIfSet(mSampleFloats);
    mSampleFloats = nullptr;
    KrzObject::Destruct(recursive);
}

// Changing the type closes nothing. The accessors and Close go by the current type, so a file
// should be closed before its type is changed; otherwise it stays out of reach until the type is
// set back or the object is destroyed.
void KrzCache::SetFileType(std::int32_t type, KrzStatus* status) noexcept
{
    CacheClear(status);
    CacheFileType.SetEnum(type);
}

std::int32_t KrzCache::GetFileType() const noexcept { return CacheFileType.GetEnum(); }

// Null names are stored as empty strings. Nothing is checked here: Open normalizes the slashes and
// tests the names when it uses them, and a back end already open is not affected.
void KrzCache::SetFileNames(const char* relativeName, const char* absoluteName, KrzStatus* status) noexcept
{
    CacheClear(status);
    CacheFileName.SetString(KrzString(relativeName != nullptr ? relativeName : ""));
    CacheAbsoluteFileName.SetString(KrzString(absoluteName != nullptr ? absoluteName : ""));
}

void KrzCache::GetFileNames(KrzString& relativeName, KrzString& absoluteName) const noexcept
{
    relativeName = CacheFileName.GetString();
    absoluteName = CacheAbsoluteFileName.GetString();
}

// Null unless the current type is Alembic and such a file is open. The record keeps ownership, so
// the pointer must not be kept past Close.
KrzAlembicCache* KrzCache::OpenAlembic() const noexcept
{
    return GetFileType() == KrzCacheAlembic && mBackend != nullptr ? mBackend->alembicFile : nullptr;
}

KrzCacheFileHandle* KrzCache::OpenQc() const noexcept
{
    return GetFileType() == KrzCacheQc && mBackend != nullptr ? mBackend->qcFile : nullptr;
}

KrzPc2CacheIO* KrzCache::OpenPc2() const noexcept
{
    return GetFileType() == KrzCachePc2 && mBackend != nullptr ? mBackend->pc2File : nullptr;
}

bool KrzCache::OpenForReading(KrzStatus* status) noexcept
{
    // The write settings are fillers here, but the frame rate must still pass the check in Open,
    // which applies to both modes.
    return Open(KrzCacheOpenRead, 0, 1.0, nullptr, nullptr, 0, 0, 0.0, status, 3, true);
}

bool KrzCache::OpenForWriting(std::int32_t layout, double frameRate, const char* channelName, bool use64Bit,
                              std::int32_t dataType, const char* interpretation, KrzStatus* status) noexcept
{
    return Open(KrzCacheOpenWrite, layout, frameRate, channelName, interpretation, 0, 0, 0.0, status, dataType, use64Bit);
}

bool KrzCache::OpenPc2ForWriting(double startFrame, double frameRate, std::int32_t sampleCount, std::int32_t pointCount,
                                 KrzStatus* status) noexcept
{
    return Open(KrzCacheOpenWrite, 0, frameRate, nullptr, nullptr, sampleCount, pointCount, startFrame, status, 3, true);
}

// Opens the back end of the current type for reading or writing. A new back end is stored in the
// record after every step has succeeded, so a non-null pointer there means a usable file; on
// failure it is deleted here. Several failures, such as a shortage of memory or a back end that
// cannot read its file, return false with a clear status, so callers must test the result and not
// the status.
bool KrzCache::Open(std::int32_t mode, std::int32_t layout, double frameRate, const char* channelName, const char* interpretation,
                    std::int32_t sampleCount, std::int32_t pointCount, double startFrame, KrzStatus* status,
                    std::int32_t dataType, bool use64Bit) noexcept
{
    const std::int32_t type = GetFileType();
    const char* extension = DefaultExtension(type);
    CacheClear(status);
    // Zeroed memory matters: the null file pointers mean "not open" and the zero capacity means
    // "no buffer yet". The record then stays until Destruct, across any number of opens and
    // closes.
    if (mBackend == nullptr) mBackend = static_cast<KrzCacheBackend*>(KrzCalloc(1, sizeof(KrzCacheBackend)));
    if (mBackend == nullptr) return false;
    // Opening again in the same mode succeeds without doing anything, and new names or settings
    // are ignored until Close. Asking for the other mode fails and leaves the open file as it is.
    if (type == KrzCachePc2 && mBackend->pc2File != nullptr) return mBackend->openMode == mode;
    if (type == KrzCacheQc && mBackend->qcFile != nullptr) return mBackend->openMode == mode;
    if (type == KrzCacheAlembic && mBackend->alembicFile != nullptr) return mBackend->openMode == mode;
    if (type == KrzCacheUnspecified) {
        CacheFail(status, kUnspecifiedFormat);
        return false;
    }
    // The negated comparison also rejects NaN.
    if (!(frameRate >= DBL_EPSILON)) {
        CacheFail(status, "Invalid sampling rate");
        return false;
    }
    KrzString relativeName, absoluteName;
    GetFileNames(relativeName, absoluteName);
    relativeName = CacheForwardSlashes(relativeName);
    absoluteName = CacheForwardSlashes(absoluteName);
    KrzString folder = FolderOf(absoluteName);
    KrzString expected = ExpectedName(absoluteName, extension);
    // Reading tries the absolute name first and then the relative name resolved to a full path.
    // Writing skips this search, since its file need not exist yet.
    if (mode == KrzCacheOpenRead && !KrzFileExists(expected.Text())) {
        const KrzString resolved = CacheForwardSlashes(KrzPathGetFullPath(relativeName.Text()));
        const KrzString second = ExpectedName(resolved, extension);
        if (!KrzFileExists(second.Text())) {
            if (status != nullptr)
                status->SetCode(KrzStatusCode::UnknownError, "Cache file not found: %s, %s", expected.Text(), second.Text());
            return false;
        }
        // From here on the locals describe the file that was found; the stored name properties are
        // not rewritten.
        absoluteName = resolved;
        folder = FolderOf(resolved);
        expected = second;
    }
    const KrzString baseName = KrzPathGetFileName(absoluteName.Text(), false);
    // Without a name there is no file: never "<folder>/.pc2" (the root folder for an empty name).
    // Texts cut short by a failed allocation would name another file: the parts must add up.
    const bool whole = folder.Length() > 1 && expected.Length() == folder.Length() + baseName.Length() + std::strlen(extension);
    if (baseName.IsEmpty() || absoluteName.IsEmpty() || !whole) {
        if (mode == KrzCacheOpenWrite && status != nullptr)
            status->SetCode(KrzStatusCode::UnknownError, kCouldNotCreate, folder.Text(), baseName.Text());
        return false;
    }

    if (type == KrzCachePc2) {
        KrzPc2CacheIO* file = CacheNewPc2();
        bool ok = file != nullptr && file->Open(expected.Text(), mode == KrzCacheOpenWrite);
        if (ok && mode == KrzCacheOpenWrite) {
            ok = file->WriteHeader(pointCount, sampleCount, static_cast<float>(startFrame), 1.0f);
        }
        // Three floats per point, widened to 64 bits before multiplying so a large count from a
        // file header cannot wrap. The buffer is made now, so a shortage of memory fails the open:
        // 1000 points need 3000 floats, and more than 715,827,882 points are refused by
        // GrowPc2Values.
        const std::uint64_t values = std::uint64_t(ok ? file->GetPointCount() : 0) * 3u;
        if (ok && values > 0 && !GrowPc2Values(values)) ok = false;
        if (!ok) {
            CacheDeletePc2(file);
            if (mode == KrzCacheOpenWrite && status != nullptr)
                status->SetCode(KrzStatusCode::UnknownError, kCouldNotCreate, folder.Text(), baseName.Text());
            return false;
        }
        mBackend->pc2File = file;
    } else if (type == KrzCacheQc) {
        KrzCacheFileHandle* handle = KrzCacheFileHandle::Create();
        bool ok = handle != nullptr;
        if (mode == KrzCacheOpenRead) {
            ok = ok && handle->OpenForReading(Wide(baseName), Wide(folder));
            // Sample times are loaded as part of opening; RefreshSampleInfo repeats this step on a
            // file that is already open.
            if (ok) handle->File()->LoadSampleTimes();
        } else {
            const OvWString format(use64Bit ? u"qcx" : u"qcc");
            // The rate is stored as whole ticks, so the one read back may differ: 29.97 is kept as
            // 200 ticks, which GetFrameRate reports as 30.
            ok = ok && handle->PrepareForWriting(Wide(folder), Wide(baseName), layout, format, KrzCacheTicksPerFrame(frameRate));
            std::int32_t index = -1;
            // Exactly one channel is added per opened file. A null or empty name falls back to the
            // file's base name, and a null or empty interpretation to "Points".
            const KrzString name = channelName != nullptr && *channelName != '\0' ? KrzString(channelName) : baseName;
            const char* meaning = interpretation != nullptr && *interpretation != '\0' ? interpretation : "Points";
            ok = ok && handle->AddChannel(Wide(name), OvWString(meaning, OvEncodingUtf8), dataType, index);
        }
        if (!ok) {
            KrzCacheFileHandle::Destroy(handle);
            if (mode == KrzCacheOpenWrite && status != nullptr)
                status->SetCode(KrzStatusCode::UnknownError, kCouldNotCreate, folder.Text(), baseName.Text());
            return false;
        }
        mBackend->qcFile = handle;
        mBackend->writeInProgress = false;
    } else if (type == KrzCacheAlembic) {
        if (mode == KrzCacheOpenWrite) {
            CacheFail(status, "Alembic Cache file write is not supported");
            return false;
        }
        KrzAlembicCache* file = abc::AbcNew<KrzAlembicCache>(1);
        if (file == nullptr || !file->Open(absoluteName.Text(), 1)) {
            abc::AbcDelete(file);
            return false;
        }
        mBackend->alembicFile = file;
    } else {
        return false;
    }
    // Set last, so a failed open leaves the former mode alone. Close and the frame-rate queries
    // use it to tell a reader from a writer.
    mBackend->openMode = mode;
    return true;
}

// An unspecified or out-of-range type is an error with a message, whereas a valid type with
// nothing open returns false with a clear status.
bool KrzCache::IsOpen(KrzStatus* status) const noexcept
{
    CacheClear(status);
    const std::int32_t type = GetFileType();
    if (type < KrzCachePc2 || type > KrzCacheAlembic) {
        CacheFail(status, kUnspecifiedFormat);
        return false;
    }
    return OpenAlembic() != nullptr || OpenQc() != nullptr || OpenPc2() != nullptr;
}

// Closes the back end of the current type, and succeeds when there is none. The back end is
// dropped even if finishing the write fails, so a failed Close cannot be retried. The record and
// its PC2 value buffer are kept for the next open.
bool KrzCache::Close(KrzStatus* status) noexcept
{
    CacheClear(status);
    if (mBackend == nullptr) return true;
    const std::int32_t type = GetFileType();
    bool ok = true;
    if (type == KrzCachePc2 && mBackend->pc2File != nullptr) {
        // Closing can fail in a way that matters just for a writer, so its result is not asked for
        // when reading.
        if (mBackend->openMode == KrzCacheOpenWrite) ok = mBackend->pc2File->Close();
        CacheDeletePc2(mBackend->pc2File);
        mBackend->pc2File = nullptr;
    } else if (type == KrzCacheQc) {
        mBackend->writeInProgress = false;
        KrzCacheFileHandle* handle = mBackend->qcFile;
        if (handle != nullptr && mBackend->openMode == KrzCacheOpenWrite) {
            // The data file is put in place first, so a description never names a file that is missing.
            OvCacheFileIO* io = handle->File()->GetIO();
            if (io != nullptr && io->IsOpen()) ok = io->Close();
            // A description is written only beside the data it names: a failed data file keeps both old files.
            ok = ok && handle->File()->WriteDescription();
        }
        // Destroyed after the description is written, because that step still works through the
        // handle's file object.
        KrzCacheFileHandle::Destroy(handle);
        mBackend->qcFile = nullptr;
    } else if (type == KrzCacheAlembic) {
        mBackend->writeInProgress = false;
        abc::AbcDelete(mBackend->alembicFile);
        mBackend->alembicFile = nullptr;
    }
    CacheClear(status);
    // The message is rebuilt from the stored names. Writing never takes the fallback to the
    // relative name, so these lead to the same folder and base name that Open used.
    if (!ok && status != nullptr) {
        KrzString relativeName, absoluteName;
        GetFileNames(relativeName, absoluteName);
        absoluteName = CacheForwardSlashes(absoluteName);
        status->SetCode(KrzStatusCode::UnknownError, kCouldNotCreate, FolderOf(absoluteName).Text(),
                        KrzPathGetFileName(absoluteName.Text(), false).Text());
    }
    return ok;
}

// Returns 0.0 both on errors and when no rate is known; the status tells them apart. A PC2 file
// answers just when opened for reading, and Alembic reports 0.0 without an error.
double KrzCache::GetFrameRate(KrzStatus* status) const noexcept
{
    CacheClear(status);
    switch (GetFileType()) {
    case KrzCachePc2: {
        KrzPc2CacheIO* file = OpenPc2();
        if (file == nullptr) {
            CacheFail(status, kNotOpened);
            return 0.0;
        }
        if (mBackend->openMode != KrzCacheOpenRead) {
            CacheFail(status, "Invalid open flag");
            return 0.0;
        }
        return file->GetSampleRate();
    }
    case KrzCacheQc: {
        KrzCacheFileHandle* handle = OpenQc();
        if (handle == nullptr) {
            CacheFail(status, kNotOpened);
            return 0.0;
        }
        const std::int32_t ticks = handle->File()->ticksPerFrame;
        // Reverses KrzCacheTicksPerFrame: 250 ticks give 24.0. Zero ticks mean no rate and must
        // not reach the division.
        return ticks != 0 ? 6000.0 / ticks : 0.0;
    }
    case KrzCacheAlembic: return 0.0;
    default: CacheFail(status, kUnspecifiedFormat); return 0.0;
    }
}

// Unlike GetFrameRate it reports no errors: the status is cleared, and a missing file or rate
// gives a period of 0. The result is both stored in period and returned.
KrzTimeValue KrzCache::GetFramePeriod(KrzTimeValue& period, KrzStatus* status) const noexcept
{
    double rate = 0.0;
    if (KrzPc2CacheIO* file = OpenPc2(); file != nullptr && mBackend->openMode == KrzCacheOpenRead) {
        rate = file->GetSampleRate();
    } else if (KrzCacheFileHandle* handle = OpenQc(); handle != nullptr && handle->File()->ticksPerFrame != 0) {
        rate = 6000.0 / handle->File()->ticksPerFrame;
    }
    CacheClear(status);
    // One frame at the whole rate; a rate below 1 has none.
    const std::int64_t whole = std::isfinite(rate) && rate < 9.2e18 ? static_cast<std::int64_t>(rate) : 0;
    period = KrzTimeValue(whole > 0 ? KrzTimeValue::TicksPerSecond / whole : 0);
    return period;
}

// Shared guard for calls that make sense for QC alone. On null the status already holds the
// reason, so callers return at once without clearing it.
KrzCacheFileHandle* KrzCache::QcOnly(KrzStatus* status) const noexcept
{
    CacheClear(status);
    if (GetFileType() != KrzCacheQc) {
        CacheFail(status, kUnspecifiedFormat);
        return nullptr;
    }
    KrzCacheFileHandle* handle = OpenQc();
    if (handle == nullptr) CacheFail(status, kNotOpened);
    return handle;
}

bool KrzCache::GetFileLayout(std::int32_t& layout, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    // Any cache type other than the one-file kind is reported as one file per frame. On failure
    // layout is left untouched.
    layout = handle->File()->cacheType == OvCacheOneFile ? KrzCacheOneFile : KrzCacheOneFilePerFrame;
    CacheClear(status);
    return true;
}

std::int32_t KrzCache::GetDataFileCount(KrzStatus* status) const noexcept
{
    CacheClear(status);
    KrzCacheFileHandle* handle = OpenQc();
    if (handle == nullptr) return 0;
    const std::int32_t count = handle->File()->GetFileCount();
    // Entry 0 of the handle's list is not counted as a data file: a list of 4 gives 3, with
    // indexes 0 to 2. GetDataFileName makes up for this by adding 1.
    return count > 0 ? count - 1 : 0;
}

// Both names are written after the last check, so a failure leaves them as the caller passed them.
bool KrzCache::GetDataFileName(std::int32_t index, KrzString& relativeName, KrzString& absoluteName, KrzStatus* status) const noexcept
{
    CacheClear(status);
    if (GetFileType() != KrzCacheQc) {
        CacheFail(status, kUnspecifiedFormat);
        return false;
    }
    KrzCacheFileHandle* handle = OpenQc();
    if (handle == nullptr) {
        CacheFail(status, "The cache file can not be opened");
        return false;
    }
    // The count is asked for without a status, so this inner call cannot disturb the one being
    // reported.
    if (index < 0 || index >= GetDataFileCount()) {
        CacheFail(status, "The file index is invalid");
        return false;
    }
    OvWString name;
    // The public index starts at 0 while the handle's data files start at entry 1. A name that has
    // no UTF-8 form counts as a failure too.
    if (!handle->File()->GetFileName(index + 1, name) || name.Utf8CStr() == nullptr) {
        CacheFail(status, "Failed to get the cache file's name");
        return false;
    }
    absoluteName = CacheForwardSlashes(KrzString(name.Utf8CStr()));
    // The relative name joins the folder of the stored relative name to the data file's own name,
    // extension included: "caches/run.xml" and "/p/caches/run1.dat" give "caches/run1.dat".
    KrzString relative = CacheForwardSlashes(CacheFileName.GetString());
    KrzString combined = KrzPathGetFolderName(relative.Text());
    combined += "/";
    combined += KrzPathGetFileName(absoluteName.Text(), true);
    relativeName = combined;
    return true;
}

// Reloads the sample times of an open QC cache; the flag has no effect. Other types and a closed
// cache fail with the message set by QcOnly.
bool KrzCache::RefreshSampleInfo(bool /*unused*/, KrzStatus* status) noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    CacheClear(status);
    handle->File()->LoadSampleTimes();
    return true;
}

// Makes room for at least count floats and never shrinks. The old values are not carried over, so
// callers must refill the buffer after growth. The backend record must already exist.
bool KrzCache::GrowPc2Values(std::uint64_t count) noexcept
{
    if (count <= std::uint64_t(mBackend->pc2ValueCapacity > 0 ? mBackend->pc2ValueCapacity : 0)) return true;
    // The capacity is kept in 32 bits, so larger counts are refused before anything is allocated.
    if (count > INT32_MAX) return false;
    float* grown = static_cast<float*>(KrzMalloc(count * sizeof(float)));
    if (grown == nullptr) return false;
    // The old buffer is freed after the new one is in hand, so a failed allocation leaves the
    // former buffer and its capacity valid.
    KrzFreeIfSet(mBackend->pc2Values);
    mBackend->pc2Values = grown;
    mBackend->pc2ValueCapacity = static_cast<std::int32_t>(count);
    return true;
}

} // namespace krzsdk
