// The built-in data-type traits, their text forms and the name-sorted registry.
#include "foundation/KrzDataTypeTraits.h"

#include "foundation/KrzTime.h"
#include "foundation/detail/KrzNumberText.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// The 47 built-in records leave three slots for others; Insert refuses a record once the table is
// full.
constexpr std::int32_t kRegistryCapacity = 50;

// Holds pointers, not copies, so a registered record must outlive every later lookup.
struct Registry {
    const KrzDataTypeTraits* entries[kRegistryCapacity];
    std::int32_t count;
};

// Zero-initialised before any dynamic initialisation runs.
Registry gRegistry{};

// Byte order of the runtime's string comparison (unsigned bytes).
int CompareNames(const char* a, const char* b) noexcept
{
    return std::strcmp(a, b);
}

// Binary search; any one of several equal names.
const KrzDataTypeTraits* Search(const char* name) noexcept
{
    std::int32_t low = 0;
    // The upper bound is inclusive. An empty table starts with high at -1, so the loop is skipped
    // and the result is null.
    std::int32_t high = gRegistry.count - 1;
    while (low <= high) {
        const std::int32_t middle = low + (high - low) / 2;
        const int order = CompareNames(name, gRegistry.entries[middle]->GetName());
        if (order == 0) return gRegistry.entries[middle];
        if (order < 0) high = middle - 1;
        else low = middle + 1;
    }
    return nullptr;
}

// Inserted after the records of equal or smaller name: the table stays sorted.
bool Insert(const KrzDataTypeTraits* record) noexcept
{
    if (gRegistry.count >= kRegistryCapacity) return false;
    std::int32_t position = gRegistry.count;
    while (position > 0 && CompareNames(gRegistry.entries[position - 1]->GetName(), record->GetName()) > 0) {
        gRegistry.entries[position] = gRegistry.entries[position - 1];
        --position;
    }
    gRegistry.entries[position] = record;
    ++gRegistry.count;
    return true;
}

// Chooses the text form and memory layout of a kind: one double, a braced list of doubles, or an
// 8-byte time value.
enum class Form { Number, Braced, Time };

constexpr const char* kXyz[] = {"x", "y", "z"};
constexpr const char* kXyzw[] = {"x", "y", "z", "w"};
constexpr const char* kRgb[] = {"r", "g", "b"};
constexpr const char* kRgba[] = {"r", "g", "b", "a"};
constexpr const char* kHsb[] = {"H", "S", "B"};
constexpr const char* kUv[] = {"U", "V"};

// Copies bytewise because values is untyped memory that need not be aligned for a double. The
// index is not checked; callers stay below the component count.
double LoadDouble(const void* values, int index) noexcept
{
    double value = 0.0;
    std::memcpy(&value, static_cast<const char*>(values) + sizeof(double) * static_cast<std::size_t>(index),
                sizeof(value));
    return value;
}

void StoreDouble(void* values, int index, double value) noexcept
{
    std::memcpy(static_cast<char*>(values) + sizeof(double) * static_cast<std::size_t>(index), &value,
                sizeof(value));
}

// A built-in kind: one of the five base forms, with optional component names.
class KrzBuiltInTraits final : public KrzDataTypeTraits {
public:
    // Each component is a double of 8 bytes, so a 16-component matrix takes 128. A time takes 8
    // bytes but has 0 components, which makes ValuesEqual compare it as bytes. Being constexpr,
    // the constructor allows the constinit records below.
    constexpr KrzBuiltInTraits(const char* name, Form form, std::int32_t components, const KrzDataTypeTraits* base,
                               const char* const* names, std::int32_t nameCount) noexcept
        : KrzDataTypeTraits(name, form == Form::Time ? 8 : components * 8, form == Form::Time ? 0 : components,
                            base),
          mForm(form), mNames(names), mNameCount(nameCount) {}

protected:
    bool DoSetToDefault(void* value) const noexcept override
    {
        // All-zero bytes read as 0.0 in each component. A matrix therefore starts as all zeros,
        // not as identity, and a quaternion as four zeros.
        std::memset(value, 0, static_cast<std::size_t>(GetSize()));
        return true;
    }

    // Number and time texts are handed to their parsers and give true whatever the parsers made of
    // them; just the braced form can fail. The value may be partly overwritten after a failure,
    // because components are stored as they are read.
    bool DoFromText(const char* text, void* value) const noexcept override
    {
        switch (mForm) {
        case Form::Number: StoreDouble(value, 0, detail::KrzReadDouble(text, nullptr)); return true;
        case Form::Time: {
            KrzTimeValue time;
            // Works on a local copy, so the caller's memory need not be aligned for a
            // KrzTimeValue.
            std::memcpy(&time, value, sizeof(time));
            time.ParseTimeText(text, KrzTimeMode::Default, KrzTimeProtocol::DefaultProtocol);
            std::memcpy(value, &time, sizeof(time));
            return true;
        }
        case Form::Braced: break;
        }
        if (*text != '{') return false;
        const char* position = text + 1;
        const std::int32_t count = GetComponentCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const char* end = nullptr;
            const double component = detail::KrzReadDouble(position, &end);
            // An end that has not moved means no number was read, as in "{,2,3}".
            if (end == position) return false;
            StoreDouble(value, i, component);
            // A comma must follow each component but the last, which needs the closing brace. For
            // three components "{1,2}" stores 1 and 2 and then fails, since a comma was due after
            // the 2. Text behind the closing brace is not looked at.
            if (*end != (i + 1 < count ? ',' : '}')) return false;
            position = end + 1;
        }
        return true;
    }

    // Writes the shape that DoFromText reads: three components give an opening brace, three
    // numbers with two commas between them, and a closing brace. Output goes through a sink that
    // is given the caller's buffer size.
    bool DoToText(char* buffer, std::int32_t bufferSize, const void* value) const noexcept override
    {
        detail::KrzTextSink sink(buffer, static_cast<std::size_t>(bufferSize));
        switch (mForm) {
        case Form::Number: sink.AppendFixed(LoadDouble(value, 0), 2); return true;
        case Form::Time: {
            KrzTimeValue time;
            std::memcpy(&time, value, sizeof(time));
            // The time is formatted into a local buffer first and then appended through the sink,
            // which knows the size of the caller's buffer. Zero-filling keeps the text empty if
            // nothing is written.
            char text[128] = {};
            std::uint16_t size = sizeof(text);
            time.FormatTimeText(text, size, 5, KrzTimeMode::Default, KrzTimeProtocol::DefaultProtocol);
            sink.Append(text);
            return true;
        }
        case Form::Braced: break;
        }
        sink.Append('{');
        for (std::int32_t i = 0; i < GetComponentCount(); ++i) {
            if (i > 0) sink.Append(',');
            sink.AppendFixed(LoadDouble(value, i), 2);
        }
        sink.Append('}');
        return true;
    }

    // Null means that the kind has no component names, as for Number or Matrix. "?" stands for an
    // index outside the names, and for any index of a time.
    const char* DoGetComponentName(std::int32_t index) const noexcept override
    {
        if (mForm == Form::Time) return "?";
        if (mNames == nullptr) return nullptr;
        return index >= 0 && index < mNameCount ? mNames[index] : "?";
    }

private:
    Form mForm;
    const char* const* mNames;
    std::int32_t mNameCount;
};

// Base kinds first: the derived records below point at them.
constinit const KrzBuiltInTraits kNumber{"Number", Form::Number, 1, nullptr, nullptr, 0};
constinit const KrzBuiltInTraits kVector{"Vector", Form::Braced, 3, nullptr, kXyz, 3};
constinit const KrzBuiltInTraits kVector4{"Vector4", Form::Braced, 4, nullptr, kXyzw, 4};
constinit const KrzBuiltInTraits kMatrix{"Matrix", Form::Braced, 16, nullptr, nullptr, 0};
// Zero components and no names: the Time form sets the size and selects separate branches for text
// and names.
constinit const KrzBuiltInTraits kTime{"Time", Form::Time, 0, nullptr, nullptr, 0};

// The constinit records exist before any dynamic initialiser runs, so a lookup made during
// start-up can already read their names and follow their base pointers.
constinit const KrzBuiltInTraits kAction{"Action", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kBool{"Bool", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kCameraIndex{"Camera Index", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kColor{"Color", Form::Braced, 3, &kVector, kRgb, 3};
constinit const KrzBuiltInTraits kColorAndAlpha{"ColorAndAlpha", Form::Braced, 4, &kVector4, kRgba, 4};
constinit const KrzBuiltInTraits kConeAngle{"Cone angle", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kEnum{"Enum", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kFieldOfView{"FieldOfView", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kFieldOfViewX{"FieldOfViewX", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kFieldOfViewY{"FieldOfViewY", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kFloat{"Float", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kFog{"Fog", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kHsbKind{"HSB", Form::Braced, 3, &kVector, kHsb, 3};
constinit const KrzBuiltInTraits kIkReachRotation{"IK Reach Rotation", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kIkReachTranslation{"IK Reach Translation", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kInteger{"Integer", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kIntensity{"Intensity", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kLclQuaternion{"Lcl Quaternion", Form::Braced, 4, &kVector4, kXyzw, 4};
constinit const KrzBuiltInTraits kLclRotation{"Lcl Rotation", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kLclScaling{"Lcl Scaling", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kLclTranslation{"Lcl Translation", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kLookAt{"Look at", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kMatrixRotation{"Matrix Rotation", Form::Braced, 16, &kMatrix, nullptr, 0};
constinit const KrzBuiltInTraits kMatrixScaling{"Matrix Scaling", Form::Braced, 16, &kMatrix, nullptr, 0};
constinit const KrzBuiltInTraits kMatrixTransformation{"Matrix Transformation", Form::Braced, 16, &kMatrix, nullptr, 0};
constinit const KrzBuiltInTraits kMatrixTranslation{"Matrix Translation", Form::Braced, 16, &kMatrix, nullptr, 0};
constinit const KrzBuiltInTraits kOcclusion{"Occlusion", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kOpticalCenterX{"OpticalCenterX", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kOpticalCenterY{"OpticalCenterY", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kOrientation{"Orientation", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kQuaternion{"Quaternion", Form::Braced, 4, &kVector4, kXyzw, 4};
constinit const KrzBuiltInTraits kReal{"Real", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kRoll{"Roll", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kRotation{"Rotation", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kScaling{"Scaling", Form::Braced, 3, &kVector, kXyz, 3};
// Three components but two names, so index 2 is named "?". The text form still carries three
// numbers.
constinit const KrzBuiltInTraits kScalingUv{"Scaling UV", Form::Braced, 3, &kVector, kUv, 2};
constinit const KrzBuiltInTraits kShape{"Shape", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kTimeWarp{"TimeWarp", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kTranslation{"Translation", Form::Braced, 3, &kVector, kXyz, 3};
constinit const KrzBuiltInTraits kTranslationUv{"Translation UV", Form::Braced, 3, &kVector, kUv, 2};
constinit const KrzBuiltInTraits kVisibility{"Visibility", Form::Number, 1, &kNumber, nullptr, 0};
constinit const KrzBuiltInTraits kWeight{"Weight", Form::Number, 1, &kNumber, nullptr, 0};

// A record has to be listed here to be found by name. The list is already in name order, so each
// Insert appends without moving entries; another order would work too, since Insert sorts.
const KrzBuiltInTraits* const kBuiltIns[] = {
    &kAction, &kBool, &kCameraIndex, &kColor, &kColorAndAlpha, &kConeAngle, &kEnum, &kFieldOfView,
    &kFieldOfViewX, &kFieldOfViewY, &kFloat, &kFog, &kHsbKind, &kIkReachRotation, &kIkReachTranslation,
    &kInteger, &kIntensity, &kLclQuaternion, &kLclRotation, &kLclScaling, &kLclTranslation, &kLookAt,
    &kMatrix, &kMatrixRotation, &kMatrixScaling, &kMatrixTransformation, &kMatrixTranslation, &kNumber,
    &kOcclusion, &kOpticalCenterX, &kOpticalCenterY, &kOrientation, &kQuaternion, &kReal, &kRoll,
    &kRotation, &kScaling, &kScalingUv, &kShape, &kTime, &kTimeWarp, &kTranslation, &kTranslationUv,
    &kVector, &kVector4, &kVisibility, &kWeight,
};
// Catches an entry lost from or added to the list. The number must not exceed kRegistryCapacity,
// because RegisterBuiltIns ignores the result of Insert.
static_assert(sizeof(kBuiltIns) / sizeof(kBuiltIns[0]) == 47);

bool RegisterBuiltIns() noexcept
{
    // Calls Insert directly. Register would call EnsureBuiltIns again while its static variable is
    // still being initialised, which C++ does not allow.
    for (const KrzBuiltInTraits* record : kBuiltIns) Insert(record);
    return true;
}

// Registration happens at load; the accessors make sure of it too, so a static initialiser of
// another file that runs earlier still sees the complete table.
void EnsureBuiltIns() noexcept
{
    // The language runs this initialiser once, even when several threads arrive together. Later
    // changes to the table take no lock, so records should be registered before other threads look
    // names up.
    static const bool registered = RegisterBuiltIns();
    (void)registered;
}

const bool gBuiltInsAtLoad = (EnsureBuiltIns(), true);

} // namespace

// A record made this way is its own base type. With registerNow it enters the table before the
// constructor of a derived class has run; that works because Register needs just the name, which
// is already set.
KrzDataTypeTraits::KrzDataTypeTraits(const char* name, bool registerNow) noexcept
    : mName(name), mBaseType(this)
{
    if (registerNow) Register();
}

bool KrzDataTypeTraits::SetToDefault(void* value) const noexcept
{
    // The public operations check their arguments and the reset flag here, so the Do functions may
    // rely on non-null pointers.
    if (mOperationsReset || value == nullptr) return false;
    return DoSetToDefault(value);
}

bool KrzDataTypeTraits::FromText(const char* text, void* value) const noexcept
{
    if (mOperationsReset || text == nullptr || value == nullptr) return false;
    return DoFromText(text, value);
}

bool KrzDataTypeTraits::ToText(char* buffer, std::int32_t bufferSize, const void* value) const noexcept
{
    // A size of at least 1 also matters to DoToText, which converts it to an unsigned type; a
    // negative one would turn into a huge buffer size.
    if (mOperationsReset || buffer == nullptr || bufferSize < 1 || value == nullptr) return false;
    return DoToText(buffer, bufferSize, value);
}

const char* KrzDataTypeTraits::GetComponentName(std::int32_t index) const noexcept
{
    // The index is passed on unchecked, so an override has to deal with values out of range.
    if (mOperationsReset) return nullptr;
    return DoGetComponentName(index);
}

// The base versions refuse, so a record that overrides none of them answers false or null to each
// operation but can still be registered and found.
bool KrzDataTypeTraits::DoSetToDefault(void*) const noexcept
{
    return false;
}

bool KrzDataTypeTraits::DoFromText(const char*, void*) const noexcept
{
    return false;
}

bool KrzDataTypeTraits::DoToText(char*, std::int32_t, const void*) const noexcept
{
    return false;
}

const char* KrzDataTypeTraits::DoGetComponentName(std::int32_t) const noexcept
{
    return nullptr;
}

const KrzDataTypeTraits* KrzDataTypeTraits::Register() noexcept
{
    EnsureBuiltIns();
    if (mName == nullptr) return nullptr;
    // Looked up before the insertion, as otherwise the search could return this very record. An
    // earlier record of the same name stays in the table, and the result is null when there was
    // none.
    const KrzDataTypeTraits* previous = FindByName(mName);
    Insert(this);
    return previous;
}

// Sets a flag that makes the four public operations answer false or null. The record stays
// registered, and ValuesEqual still works with it because it does not read the flag.
void KrzDataTypeTraits::ResetOperations(KrzDataTypeTraits* record) noexcept
{
    if (record != nullptr) record->mOperationsReset = true;
}

const KrzDataTypeTraits* KrzDataTypeTraits::FindByName(const char* name) noexcept
{
    EnsureBuiltIns();
    if (name == nullptr) return nullptr;
    // An alias without a table entry, tested before the search. The record returned carries the
    // name "Action", and a record registered as "Trigger" is not reached by this function.
    if (std::strcmp(name, "Trigger") == 0) return &kAction;
    return Search(name);
}

std::int32_t KrzDataTypeTraits::GetRegisteredCount() noexcept
{
    EnsureBuiltIns();
    return gRegistry.count;
}

// The index is a position in name order. A later registration can shift it, so keep the record
// pointer and not the index.
const KrzDataTypeTraits* KrzDataTypeTraits::GetRegistered(std::int32_t index) noexcept
{
    EnsureBuiltIns();
    if (index < 0 || index >= gRegistry.count) return nullptr;
    return gRegistry.entries[index];
}

bool KrzDataTypeTraits::IsDiscrete(const KrzDataTypeTraits* record) noexcept
{
    // Compares addresses, not names or base types: another record based on Bool is not discrete,
    // and null gives false.
    return record == &kBool || record == &kAction || record == &kInteger || record == &kEnum ||
           record == &kCameraIndex || record == &kVisibility;
}

const KrzDataTypeTraits* KrzDataTypeTraits::GetCurveType(const KrzDataTypeTraits* record) noexcept
{
    // Time keeps its own type; everything else, vectors and null included, gets Number.
    return record == &kTime ? static_cast<const KrzDataTypeTraits*>(&kTime) : &kNumber;
}

bool KrzDataTypeTraits::ValuesEqual(const KrzDataTypeTraits* record, const void* a, const void* b,
                                    double tolerance) noexcept
{
    if (record == nullptr || a == nullptr || b == nullptr) return false;
    // Components are read as doubles, so a record with a component count above 0 must describe
    // memory laid out that way. Times and records without components go to the byte comparison
    // below, where the tolerance plays no part.
    if (record != &kTime && record->mComponentCount != 0) {
        for (std::int32_t i = 0; i < record->mComponentCount; ++i) {
            // The difference may equal the tolerance: 1.0 and 1.5 match at 0.5. The negated test
            // makes NaN unequal to everything, and two equal infinities as well, since their
            // difference is NaN.
            if (!(std::fabs(LoadDouble(a, i) - LoadDouble(b, i)) <= tolerance)) return false;
        }
        return true;
    }
    return std::memcmp(a, b, static_cast<std::size_t>(record->mSize)) == 0;
}

} // namespace krzsdk
