// Global settings: properties, axis cache, resolved time accessors and time markers.
#include "scene/scene/KrzGlobalSettings.h"

#include "foundation/KrzColor.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzValueParsers.h"
#include "objects/KrzManager.h"
#include "scene/scene/detail/KrzClassBlueprint.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace krzsdk {

// Holds the settings of a scene as object properties: axes, units, ambient colour, camera, time
// and time markers. DeclareProperties must run first, since the other methods work through the
// property handles it fills. The axis convention and the marker count are also cached in plain
// fields; the axis cache is refreshed from the properties on reading, the count whenever it is
// zero. Each marker is one string child of a compound property, named by its decimal index and
// holding name, ticks and loop flag separated by bars. Construction, copying and cloning go
// through these marker methods, and the current marker is set after the list is filled.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGlobalSettings)

namespace {

// One second in ticks; used as the default end of the time span, so a new object covers 0 to 1
// second.
constexpr std::int64_t kTicksPerSecond = 46186158000LL;

// A name's position is the stored enum value, so the order must not change and the length must
// match the 19 given to AddEnum. Position 0, "Default", is read as "no mode stored here".
const char* const kTimeModeNames[] = {
    "Default",  "Frames120",      "Frames100",      "Frames60", "Frames50",       "Frames48",     "Frames30",
    "Frames30_DROP", "NTSC_DropFrame", "NTSC_FullFrame", "PAL", "Frames24", "Frames1000", "Film_FullFrame",
    "Custom",   "Frames96",       "Frames72",       "Frames5994", "TimeModeCount",
};
// Position 2, "DefaultProtocol", is the declared default and makes GetTimeProtocol look further.
const char* const kTimeProtocolNames[] = {"SMPTE", "FrameCount", "DefaultProtocol"};
const char* const kSnapNames[] = {"NoSnap", "SnapOnFrame", "PlayOnFrame", "SnapAndPlayOnFrame"};

void SetStatus(KrzStatus* status, KrzStatusCode code) noexcept
{
    if (status) status->Set(code);
}

KrzString IndexName(int index) noexcept
{
    // The longest 32-bit value, "-2147483648", needs 11 characters and the terminator, so 16
    // suffice.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", index);
    return KrzString(text);
}

// True when the whole text is an optional sign followed by decimal digits.
bool IsIntegerText(const char* text) noexcept
{
    if (*text == '+' || *text == '-') ++text;
    // An empty text or a lone sign is no integer and goes on to the floating-point reading.
    if (*text == '\0') return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// The tick part of a stored marker. Integer texts are read exactly as 64-bit values (a double
// loses ticks past 2^53); other texts as a number truncated towards zero, a text that is no
// number at all counting as 0. False for a value no tick count can hold.
bool ParseTicks(const KrzString& text, std::int64_t& ticks) noexcept
{
    // Integer texts end here even when the parse fails; falling through to the double would round
    // large tick counts instead of reporting them.
    if (IsIntegerText(text.Text())) return KrzParseInt64(ticks, text);
    double value = 0.0;
    if (!KrzParseDouble(value, text)) {
        ticks = 0;
        return true;
    }
    // 2^63 is exactly representable; anything at or beyond it (or NaN) has no tick count.
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
    // For example "12.9" gives 12 and "-12.9" gives -12.
    ticks = static_cast<std::int64_t>(std::trunc(value));
    return true;
}

// The loop part: an integer whose value is 1 loops; anything else does not.
bool ParseLoop(const KrzString& text) noexcept
{
    // A failed parse counts as not looping, so a damaged flag never makes a marker unreadable.
    std::int64_t value = 0;
    return KrzParseInt64(value, text) && value == 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and copy

void KrzGlobalSettings::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    using T = KrzBuiltInDataType;
    detail::KrzDeclarer d(this, buildingTemplate);
    UpAxis = d.Add("UpAxis", T::Integer, std::int32_t{1});
    UpAxisSign = d.Add("UpAxisSign", T::Integer, std::int32_t{1});
    FrontAxis = d.Add("FrontAxis", T::Integer, std::int32_t{2});
    FrontAxisSign = d.Add("FrontAxisSign", T::Integer, std::int32_t{1});
    CoordAxis = d.Add("CoordAxis", T::Integer, std::int32_t{0});
    CoordAxisSign = d.Add("CoordAxisSign", T::Integer, std::int32_t{1});
    // -1 lies outside the valid axes 0 to 2 and means that no original up axis was recorded.
    OriginalUpAxis = d.Add("OriginalUpAxis", T::Integer, std::int32_t{-1});
    OriginalUpAxisSign = d.Add("OriginalUpAxisSign", T::Integer, std::int32_t{1});
    UnitScaleFactor = d.Add("UnitScaleFactor", T::Number, 1.0);
    OriginalUnitScaleFactor = d.Add("OriginalUnitScaleFactor", T::Number, 1.0);
    AmbientColor = d.Add("AmbientColor", T::Color, KrzVectorTemplate3<double>{0.0, 0.0, 0.0});
    DefaultCamera = d.Add("DefaultCamera", T::KString, KrzString("Producer Perspective"));
    // The 19 is the length of kTimeModeNames; a name added to the table needs this number raised
    // too.
    TimeMode = d.AddEnum("TimeMode", 0, kTimeModeNames, 19);
    TimeProtocol = d.AddEnum("TimeProtocol", 2, kTimeProtocolNames, 3);
    SnapOnFrameMode = d.AddEnum("SnapOnFrameMode", 0, kSnapNames, 4);
    TimeSpanStart = d.Add("TimeSpanStart", T::Time, KrzTimeValue(0));
    TimeSpanStop = d.Add("TimeSpanStop", T::Time, KrzTimeValue(kTicksPerSecond));
    CustomFrameRate = d.Add("CustomFrameRate", T::Number, -1.0);
    mTimeMarker = d.AddCompound("TimeMarker");
    mTimeMarker.ModifyFlag(detail::KrzPropertyDeclared, true);
    // -1 stands for no current marker; other values are indexes into the marker list.
    mCurrentTimeMarker = d.Add("CurrentTimeMarker", T::Integer, std::int32_t{-1});
}

// Builds the properties, then either restores defaults or takes over the axis cache and markers of
// the source. Clones and derived classes use the plain base construction; only a fresh object of
// exactly this class goes through the manager's blueprint. False means that the base construction
// or the start of the blueprint failed.
bool KrzGlobalSettings::InitProperties(KrzObject* source) noexcept
{
    if (source || GetClassInfo() != KrzGlobalSettings::ClassId) {
        if (!KrzObject::InitProperties(source)) return false;
    } else {
        // Settings made apart from a scene (a reader's temporary ones, asked for the axes and
        // units before its scene is made) come while the class has no template: without the
        // blueprint each would declare every property by name again and push it.
        KrzManager* manager = GetManager();
        bool failed = false;
        detail::KrzBlueprintUse use;
        // Passing false only looks for existing blueprints; none are created before a construction
        // has succeeded.
        use.Begin(detail::KrzManagerBlueprints(manager, false), KrzGlobalSettings::ClassId, failed);
        if (failed) {
            // As a construction that could not build its table counts: the tear-down uncounts it.
            GetClassInfo().IncreaseInstanceCount();
            return false;
        }
        const bool made = KrzObject::InitProperties(source);
        use.Drop();
        if (!made) return false;
        // The first successful construction stores its result for later ones, and only now may the
        // blueprint holder be made.
        if (!use.BuiltBefore()) use.Keep(detail::KrzManagerBlueprints(manager, true));
    }
    mAxisSystem = KrzAxisConvention();
    // Zero makes the next GetTimeMarkerCount walk the children, so markers that a clone sees
    // through its source are counted.
    mTimeMarkerCount = 0;
    if (!source) {
        RestoreDefaultSettings();
        return true;
    }
    // A source of another class has no markers or axis cache to read, and the static_cast below
    // would be invalid.
    if (!source->IsA(KrzGlobalSettings::ClassId)) return true;
    KrzGlobalSettings& other = *static_cast<KrzGlobalSettings*>(source);
    mAxisSystem = other.mAxisSystem;
    // A clone whose page reads through to the source's already sees its markers; only a clone
    // that does not gets them written. The markers go first, so that the current marker is
    // checked against the copied ones.
    if (!SameMarkersAs(other)) CopyMarkersFrom(other);
    const int current = other.GetCurrentTimeMarker();
    // With three markers, -1 to 2 are accepted; any other value is not written.
    if (current >= -1 && current < GetTimeMarkerCount()) mCurrentTimeMarker.SetInt(current);
    return true;
}

// Resets the properties to the class defaults and empties the marker list. The axis cache is not
// reset here but written over the axis properties, so its content decides the resulting axes;
// InitProperties sets it to the default convention beforehand.
void KrzGlobalSettings::RestoreDefaultSettings() noexcept
{
    // Settings just made read every class default already (each scene makes one, and each
    // clearing another): the copy of the class tree, each property looked up by name, would
    // find every value unchanged.
    if (!detail::KrzReadsClassDefaults(*this)) ApplyClassDefaults();
    WriteAxisProperties();
    mCurrentTimeMarker.SetInt(-1);
    mTimeMarker.DestroyChildren();
    mTimeMarkerCount = 0;
    mCurrentTimeMarker.SetInt(-1);
}

// Copies base data first, then the settings through the accessors. Time mode and custom rate are
// therefore copied as resolved: a source storing "Default" hands over the global mode or Frames30,
// and its custom rate arrives as -1 unless its mode resolves to Custom. An object of another class
// leaves this one unchanged.
KrzObject& KrzGlobalSettings::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    // The marker getters are not const because they may fill the cached count, hence the cast.
    KrzGlobalSettings& source = const_cast<KrzGlobalSettings&>(static_cast<const KrzGlobalSettings&>(other));
    KrzObject::Copy(other);
    mAxisSystem = source.mAxisSystem;
    SetAmbientColor(source.GetAmbientColor());
    SetDefaultCamera(source.GetDefaultCamera().Text());
    SetTimeMode(source.GetTimeMode());
    SetTimelineDefaultTimeRange(source.GetTimelineDefaultTimeRange());
    SetCustomFrameRate(source.GetCustomFrameRate());
    CopyMarkersFrom(source);
    return *this;
}

// Compares name, time and loop flag pairwise, so the same markers in another order count as
// different. Markers that cannot be read come back as default ones and compare equal to each
// other.
bool KrzGlobalSettings::SameMarkersAs(KrzGlobalSettings& other) noexcept
{
    const int count = GetTimeMarkerCount();
    if (count != other.GetTimeMarkerCount()) return false;
    for (int i = 0; i < count; ++i) {
        const KrzTimeMarker mine = GetTimeMarker(i, nullptr);
        const KrzTimeMarker theirs = other.GetTimeMarker(i, nullptr);
        if (mine.mName != theirs.mName || mine.mTime != theirs.mTime || mine.mLoop != theirs.mLoop) return false;
    }
    return true;
}

// Replaces the whole list with the other object's: reads every marker into temporary copies,
// clears this list, then appends the copies in order. When memory runs short, only the markers
// read so far are carried over.
void KrzGlobalSettings::CopyMarkersFrom(KrzGlobalSettings& other) noexcept
{
    // Without this, copying an object onto itself would needlessly clear and rebuild its own list.
    if (&other == this) return;
    const int count = other.GetTimeMarkerCount();
    // Read first: on a reference clone the two objects may share the marker page.
    KrzArray<KrzTimeMarker*> markers;
    for (int i = 0; i < count; ++i) {
        void* memory = KrzMalloc(sizeof(KrzTimeMarker));
        if (!memory) break;
        // Built by placement new in KrzMalloc memory, so each copy needs an explicit destructor
        // call and then KrzFree.
        KrzTimeMarker* marker = new (memory) KrzTimeMarker(other.GetTimeMarker(i, nullptr));
        if (markers.Add(marker) < 0) {
            marker->~KrzTimeMarker();
            KrzFree(memory);
            break;
        }
    }
    // Must be read before the removal, which sets the current marker to -1 and may reach the other
    // object through a shared page.
    const int current = other.GetCurrentTimeMarker();
    RemoveAllTimeMarkers();
    for (KrzTimeMarker* marker : markers) {
        AddTimeMarker(*marker, nullptr);
        marker->~KrzTimeMarker();
        KrzFree(marker);
    }
    markers.Free();
    // Checked against the markers really added: if only two of five arrived and the current one
    // was 3, it stays at -1.
    if (current >= -1 && current < GetTimeMarkerCount()) mCurrentTimeMarker.SetInt(current);
}

// ---------------------------------------------------------------------------------------------
// Axis system and units

void KrzGlobalSettings::ReadAxisProperties() noexcept
{
    // An axis outside 0 to 2 is read as 0.
    auto axis = [](const KrzProperty& property) {
        const std::int32_t value = property.GetInt();
        return value >= 0 && value <= 2 ? value : 0;
    };
    // Only negative values give -1; a stored 0 counts as positive.
    auto sign = [](const KrzProperty& property) { return property.GetInt() < 0 ? -1 : 1; };
    mAxisSystem.SetAxes(axis(UpAxis), sign(UpAxisSign), axis(FrontAxis), sign(FrontAxisSign), axis(CoordAxis),
                        sign(CoordAxisSign));
}

void KrzGlobalSettings::WriteAxisProperties() noexcept
{
    UpAxis.SetInt(mAxisSystem.GetUpAxis());
    UpAxisSign.SetInt(mAxisSystem.GetUpSign());
    FrontAxis.SetInt(mAxisSystem.GetFrontAxis());
    FrontAxisSign.SetInt(mAxisSystem.GetFrontSign());
    CoordAxis.SetInt(mAxisSystem.GetCoordAxis());
    CoordAxisSign.SetInt(mAxisSystem.GetCoordSign());
}

// Updates cache and properties together; writing only the cache would be undone by the next
// GetAxisConvention, which reads the properties back.
void KrzGlobalSettings::SetAxisConvention(const KrzAxisConvention& convention) noexcept
{
    mAxisSystem = convention;
    WriteAxisProperties();
}

// The properties can be changed without the setter, so they are read again on each call; this is
// why the method is not const.
KrzAxisConvention KrzGlobalSettings::GetAxisConvention() noexcept
{
    ReadAxisProperties();
    return mAxisSystem;
}

void KrzGlobalSettings::SetOriginalUpAxis(const KrzAxisConvention& convention) noexcept
{
    OriginalUpAxis.SetInt(convention.GetUpAxis());
    OriginalUpAxisSign.SetInt(convention.GetUpSign());
}

// Any stored value that is no axis, including the declared default, is reported as -1.
int KrzGlobalSettings::GetOriginalUpAxis() const noexcept
{
    const std::int32_t value = OriginalUpAxis.GetInt();
    return value >= 0 && value <= 2 ? value : -1;
}

void KrzGlobalSettings::SetSceneUnit(const KrzSceneUnit& unit) noexcept
{
    UnitScaleFactor.SetDouble(unit.GetScaleFactor());
}

// Only the scale factor is stored, so the unit is rebuilt with a fixed 1.0 as its second argument.
KrzSceneUnit KrzGlobalSettings::GetSceneUnit() const noexcept
{
    return KrzSceneUnit(UnitScaleFactor.GetDouble(), 1.0);
}

void KrzGlobalSettings::SetOriginalSceneUnit(const KrzSceneUnit& unit) noexcept
{
    OriginalUnitScaleFactor.SetDouble(unit.GetScaleFactor());
}

KrzSceneUnit KrzGlobalSettings::GetOriginalSceneUnit() const noexcept
{
    return KrzSceneUnit(OriginalUnitScaleFactor.GetDouble(), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Colour and camera

void KrzGlobalSettings::SetAmbientColor(const KrzColor& color) noexcept
{
    // Only three components are stored; the fourth is dropped, and GetAmbientColor supplies 1.0
    // for it.
    AmbientColor.SetVector(KrzVectorTemplate3<double>{color[0], color[1], color[2]});
}

KrzColor KrzGlobalSettings::GetAmbientColor() const noexcept
{
    return KrzColor(AmbientColor.GetVector(), 1.0);
}

// A null name is refused and leaves the stored camera as it was.
bool KrzGlobalSettings::SetDefaultCamera(const char* name) noexcept
{
    if (!name) return false;
    DefaultCamera.SetString(KrzString(name));
    return true;
}

KrzString KrzGlobalSettings::GetDefaultCamera() const noexcept
{
    return DefaultCamera.GetString();
}

// ---------------------------------------------------------------------------------------------
// Time

void KrzGlobalSettings::SetTimeMode(KrzTimeMode mode) noexcept
{
    TimeMode.SetEnum(static_cast<std::int32_t>(mode));
}

// A stored 0 defers to the global mode. The result can still be 0 when the global mode is 0 as
// well, so callers must handle that.
std::int32_t KrzGlobalSettings::StoredOrGlobalTimeMode() const noexcept
{
    const std::int32_t stored = TimeMode.GetEnum();
    if (stored != 0) return stored;
    return static_cast<std::int32_t>(KrzGetGlobalTimeMode());
}

KrzTimeMode KrzGlobalSettings::GetTimeMode() const noexcept
{
    const std::int32_t mode = StoredOrGlobalTimeMode();
    // The last fallback, which means callers never receive the unresolved default mode.
    return static_cast<KrzTimeMode>(mode != 0 ? mode : static_cast<std::int32_t>(KrzTimeMode::Frames30));
}

void KrzGlobalSettings::SetTimeProtocol(KrzTimeProtocol protocol) noexcept
{
    TimeProtocol.SetEnum(static_cast<std::int32_t>(protocol));
}

// Resolved in three steps: the stored protocol, then the global one, then FrameCount when both are
// DefaultProtocol.
KrzTimeProtocol KrzGlobalSettings::GetTimeProtocol() const noexcept
{
    const std::int32_t stored = TimeProtocol.GetEnum();
    if (stored != static_cast<std::int32_t>(KrzTimeProtocol::DefaultProtocol)) return static_cast<KrzTimeProtocol>(stored);
    const KrzTimeProtocol global = KrzGetGlobalTimeProtocol();
    return global == KrzTimeProtocol::DefaultProtocol ? KrzTimeProtocol::FrameCount : global;
}

void KrzGlobalSettings::SetSnapOnFrameMode(std::int32_t mode) noexcept
{
    SnapOnFrameMode.SetEnum(mode);
}

std::int32_t KrzGlobalSettings::GetSnapOnFrameMode() const noexcept
{
    return SnapOnFrameMode.GetEnum();
}

void KrzGlobalSettings::SetTimelineDefaultTimeRange(const KrzTimeRange& range) noexcept
{
    TimeSpanStart.SetTime(range.start);
    TimeSpanStop.SetTime(range.stop);
}

KrzTimeRange KrzGlobalSettings::GetTimelineDefaultTimeRange() const noexcept
{
    return KrzTimeRange{TimeSpanStart.GetTime(), TimeSpanStop.GetTime()};
}

void KrzGlobalSettings::SetCustomFrameRate(double rate) noexcept
{
    CustomFrameRate.SetDouble(rate);
}

double KrzGlobalSettings::GetCustomFrameRate() const noexcept
{
    // The rate is stored whatever the mode, but reported only while the resolved mode is Custom;
    // otherwise the answer is -1.
    if (StoredOrGlobalTimeMode() != static_cast<std::int32_t>(KrzTimeMode::Custom)) return -1.0;
    return CustomFrameRate.GetDouble();
}

// ---------------------------------------------------------------------------------------------
// Time markers

int KrzGlobalSettings::GetTimeMarkerCount() noexcept
{
    // Zero doubles as "not counted yet", so an empty list is walked again on each call while a
    // filled one is counted once.
    if (mTimeMarkerCount == 0 && mTimeMarker.IsValid()) {
        int count = 0;
        for (KrzProperty child = mTimeMarker.GetChild(); child.IsValid(); child = child.GetSibling()) ++count;
        mTimeMarkerCount = count;
    }
    return mTimeMarkerCount;
}

// Splits the stored text from the right, so a name may itself contain bars: "A|B|46186158000|1"
// gives the name "A|B", a time of one second and a looping marker. On a bad index or unreadable
// text the status is set and a default marker returned.
KrzTimeMarker KrzGlobalSettings::GetTimeMarker(int index, KrzStatus* status) noexcept
{
    const KrzTimeMarker none;
    if (status) status->Clear();
    if (!mTimeMarker.IsValid()) {
        SetStatus(status, KrzStatusCode::UnknownError);
        return none;
    }
    if (index < 0 || index >= GetTimeMarkerCount()) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return none;
    }
    const KrzProperty child = mTimeMarker.Find(IndexName(index).Text(), true);
    if (!child.IsValid()) return none;
    const KrzString text = child.GetString();
    // The shortest valid text is "|0|0", an empty name with one-digit parts, so anything under
    // four characters is rejected.
    const int loopBar = text.Length() > 3 ? text.FindLast('|') : -1;
    if (loopBar < 0) {
        SetStatus(status, KrzStatusCode::UnknownError);
        return none;
    }
    const KrzString rest = text.Prefix(static_cast<std::size_t>(loopBar));
    const int timeBar = rest.FindLast('|');
    std::int64_t ticks = 0;
    if (timeBar < 0 || !ParseTicks(rest.SubstringFrom(static_cast<std::size_t>(timeBar) + 1), ticks)) {
        SetStatus(status, KrzStatusCode::UnknownError);
        return none;
    }
    KrzTimeMarker marker;
    marker.mName = rest.Prefix(static_cast<std::size_t>(timeBar));
    marker.mTime = KrzTimeValue(ticks);
    marker.mLoop = ParseLoop(text.SubstringFrom(static_cast<std::size_t>(loopBar) + 1));
    return marker;
}

// Shared by adding and replacing. Adding ignores the index passed, apart from refusing a negative
// one, and writes at the end; replacing needs an existing index and child.
void KrzGlobalSettings::WriteTimeMarker(int index, const KrzTimeMarker& marker, bool add, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!mTimeMarker.IsValid()) {
        SetStatus(status, KrzStatusCode::UnknownError);
        return;
    }
    const int count = GetTimeMarkerCount();
    if (index < 0 || (!add && index >= count)) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return;
    }
    // Two bars, up to 20 characters of ticks, the flag and the terminator take 24 bytes at most.
    char numbers[48];
    std::snprintf(numbers, sizeof(numbers), "|%" PRId64 "|%d", marker.mTime.Get(), marker.mLoop ? 1 : 0);
    KrzString text = marker.mName;
    text += numbers;
    // Indexes start at 0, so the count is the next free name: with three markers the new child is
    // "3".
    if (add) index = count;
    const KrzString name = IndexName(index);
    KrzProperty child = mTimeMarker.Find(name.Text(), true);
    if (!child.IsValid()) {
        if (!add) {
            SetStatus(status, KrzStatusCode::UnknownError);
            return;
        }
        child = KrzProperty::CreateOnPage(mTimeMarker, KrzGetBuiltInDataType(KrzBuiltInDataType::KString),
                                          name.Text(), "", true, nullptr);
        if (!child.IsValid()) {
            SetStatus(status, KrzStatusCode::UnknownError);
            return;
        }
        // Only a newly created child raises the count; overwriting an existing one leaves it
        // alone. GetTimeMarkerCount has already run above, so the cache is current here.
        ++mTimeMarkerCount;
    }
    child.SetString(text);
}

void KrzGlobalSettings::AddTimeMarker(const KrzTimeMarker& marker, KrzStatus* status) noexcept
{
    // The 0 merely passes the negative-index test and is replaced by the count.
    WriteTimeMarker(0, marker, true, status);
}

void KrzGlobalSettings::SetTimeMarker(int index, const KrzTimeMarker& marker, KrzStatus* status) noexcept
{
    WriteTimeMarker(index, marker, false, status);
}

void KrzGlobalSettings::RemoveAllTimeMarkers() noexcept
{
    mTimeMarker.DestroyChildren();
    mTimeMarkerCount = 0;
    // Counts again at once, so the cache matches whatever children can still be seen after the
    // removal.
    GetTimeMarkerCount();
    mCurrentTimeMarker.SetInt(-1);
}

bool KrzGlobalSettings::SetCurrentTimeMarker(int index, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // -1 is allowed and clears the current marker; a refused index leaves the stored one
    // unchanged.
    if (index < -1 || index >= GetTimeMarkerCount()) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return false;
    }
    mCurrentTimeMarker.SetInt(index);
    return true;
}

int KrzGlobalSettings::GetCurrentTimeMarker() const noexcept
{
    // Returned as stored, without a range check; the copying code therefore tests it against the
    // marker count itself.
    return mCurrentTimeMarker.GetInt();
}

} // namespace krzsdk
