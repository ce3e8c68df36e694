// Scene ambient, fog and shadow settings.
#include "scene/scene/KrzSceneLightSettings.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"

#include <new>

namespace krzsdk {

// Keeps a scene's ambient, fog and shadow settings in one heap record that the constructor
// allocates and the destructor frees. Getters and setters test the record pointer before touching
// it, so a null record is a normal state here. The default values stand in three places, the
// record's initialisers, RestoreDefaults and the getters' fallbacks, and must be changed together.
// The two fog range setters each clamp against the bound stored at that moment, so their result
// depends on the order of calls.
struct KrzSceneLightSettings::Record {
    KrzColor ambientColor;
    bool fogEnable = false;
    KrzColor fogColor;
    std::int32_t fogMode = 0;
    double fogStart = 0.3;
    double fogEnd = 1000.0;
    double fogDensity = 0.002;
    bool useShadow = false;
    double shadowIntensity = 0.0;
    KrzArray<KrzShadowPlane> planes;
};

KrzSceneLightSettings::KrzSceneLightSettings() noexcept
{
    void* memory = KrzMalloc(sizeof(Record));
    // KrzMalloc returns raw memory, so the record is built in place; the destructor therefore has
    // to run ~Record itself before KrzFree, and delete must not be used.
    mRecord = memory ? new (memory) Record() : nullptr;
    // The record's two colours have no initialisers of their own and get their values from this
    // call.
    RestoreDefaults();
}

KrzSceneLightSettings::~KrzSceneLightSettings()
{
    if (!mRecord) return;
    mRecord->planes.Free();
    mRecord->~Record();
    KrzFree(mRecord);
}

// Without a record (memory was short at construction) the settings read their defaults and
// ignore writes.
KrzSceneLightSettings& KrzSceneLightSettings::operator=(const KrzSceneLightSettings& other) noexcept
{
    // Comparing record pointers catches self-assignment, and a missing record on either side
    // leaves this object as it was.
    if (!mRecord || !other.mRecord || mRecord == other.mRecord) return *this;
    Record& mine = *mRecord;
    const Record& theirs = *other.mRecord;
    mine.ambientColor = theirs.ambientColor;
    mine.fogColor = theirs.fogColor;
    mine.fogEnable = theirs.fogEnable;
    mine.fogMode = theirs.fogMode;
    mine.fogStart = theirs.fogStart;
    mine.fogEnd = theirs.fogEnd;
    mine.fogDensity = theirs.fogDensity;
    mine.useShadow = theirs.useShadow;
    mine.shadowIntensity = theirs.shadowIntensity;
    // Count and capacity become exactly the other's count; a failed resize keeps the planes.
    const int count = theirs.planes.GetCount();
    // The single fields have been copied by now, so after a failed resize the new fog and colours
    // stand beside the old planes.
    if (!mine.planes.Resize(count)) return *this;
    for (int i = 0; i < count; ++i) mine.planes[i] = theirs.planes[i];
    return *this;
}

void KrzSceneLightSettings::RestoreDefaults() noexcept
{
    if (!mRecord) return;
    Record& r = *mRecord;
    r.ambientColor = KrzColor(0.4, 0.4, 0.4, 0.0);
    r.fogEnable = false;
    r.fogColor = KrzColor(1.0, 1.0, 1.0, 0.0);
    r.fogMode = 0;
    r.fogStart = 0.3;
    r.fogEnd = 1000.0;
    r.fogDensity = 0.002;
    r.useShadow = false;
    r.shadowIntensity = 0.0;
    r.planes.Free();
}

void KrzSceneLightSettings::SetAmbientColor(const KrzColor& color) noexcept
{
    if (mRecord) mRecord->ambientColor = color;
}

KrzColor KrzSceneLightSettings::GetAmbientColor() const noexcept
{
    return mRecord ? mRecord->ambientColor : KrzColor(0.4, 0.4, 0.4, 0.0);
}

void KrzSceneLightSettings::SetFogEnable(bool enable) noexcept
{
    if (mRecord) mRecord->fogEnable = enable;
}

bool KrzSceneLightSettings::GetFogEnable() const noexcept
{
    return mRecord && mRecord->fogEnable;
}

void KrzSceneLightSettings::SetFogColor(const KrzColor& color) noexcept
{
    if (mRecord) mRecord->fogColor = color;
}

KrzColor KrzSceneLightSettings::GetFogColor() const noexcept
{
    return mRecord ? mRecord->fogColor : KrzColor(1.0, 1.0, 1.0, 0.0);
}

void KrzSceneLightSettings::SetFogMode(int mode) noexcept
{
    if (mRecord) mRecord->fogMode = mode;
}

int KrzSceneLightSettings::GetFogMode() const noexcept
{
    return mRecord ? mRecord->fogMode : 0;
}

void KrzSceneLightSettings::SetFogDensity(double density) noexcept
{
    if (mRecord) mRecord->fogDensity = density;
}

double KrzSceneLightSettings::GetFogDensity() const noexcept
{
    return mRecord ? mRecord->fogDensity : 0.002;
}

void KrzSceneLightSettings::SetFogStart(double start) noexcept
{
    if (!mRecord) return;
    // Tested against the end first: with an end of 1000, 1500 becomes 1000 and -5 becomes 0. To
    // move the range from 0.3-1000 up to 2000-3000, set the end first, or the start stops at 1000.
    if (start > mRecord->fogEnd) mRecord->fogStart = mRecord->fogEnd;
    else mRecord->fogStart = start < 0.0 ? 0.0 : start;
}

double KrzSceneLightSettings::GetFogStart() const noexcept
{
    return mRecord ? mRecord->fogStart : 0.3;
}

void KrzSceneLightSettings::SetFogEnd(double end) noexcept
{
    if (!mRecord) return;
    // With a start of 0.3, an end of 0.1 is stored as 0.3; the start itself is not moved.
    mRecord->fogEnd = end < mRecord->fogStart ? mRecord->fogStart : end;
}

double KrzSceneLightSettings::GetFogEnd() const noexcept
{
    return mRecord ? mRecord->fogEnd : 1000.0;
}

void KrzSceneLightSettings::SetUseShadow(bool use) noexcept
{
    if (mRecord) mRecord->useShadow = use;
}

bool KrzSceneLightSettings::GetUseShadow() const noexcept
{
    return mRecord && mRecord->useShadow;
}

void KrzSceneLightSettings::SetShadowIntensity(double intensity) noexcept
{
    if (!mRecord) return;
    mRecord->shadowIntensity = intensity < 0.0 ? 0.0 : intensity > 300.0 ? 300.0 : intensity;
}

double KrzSceneLightSettings::GetShadowIntensity() const noexcept
{
    return mRecord ? mRecord->shadowIntensity : 0.0;
}

int KrzSceneLightSettings::GetShadowPlaneCount() const noexcept
{
    return mRecord ? mRecord->planes.GetCount() : 0;
}

int KrzSceneLightSettings::GetShadowPlaneCapacity() const noexcept
{
    return mRecord ? mRecord->planes.GetCapacity() : 0;
}

KrzShadowPlane* KrzSceneLightSettings::GetShadowPlane(int index, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!mRecord || index < 0 || index >= mRecord->planes.GetCount()) {
        if (status) status->Set(KrzStatusCode::IndexOutOfRange);
        return nullptr;
    }
    // Points into the array's own storage, so it should not be kept across calls that add, remove
    // or assign planes.
    return &mRecord->planes[index];
}

int KrzSceneLightSettings::AddShadowPlane(const KrzShadowPlane& plane) noexcept
{
    // A missing record gives the same -1 as a failed insertion; HasRecord tells the two apart.
    if (!mRecord) return -1;
    return mRecord->planes.InsertAt(mRecord->planes.GetCount(), plane);
}

void KrzSceneLightSettings::RemoveAllShadowPlanes() noexcept
{
    if (mRecord) mRecord->planes.Free();
}

} // namespace krzsdk
