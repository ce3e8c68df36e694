/*
 * Keeps a process-wide registry of property data types, each one a handle to the property table
 * that describes it. Registration walks a constant table of names and type codes, looks each name
 * up first and adds the missing ones to a list, to a name index that stores list positions, and to
 * an array of built-in handles addressed by enum value. Lookups by name go through the index and
 * then through a table of alternative names, while lookups by type code or enum value read the
 * built-in array. Until registration has run, that array holds undefined handles, and so do the
 * answers drawn from it. Unregistration destroys the listed tables and then empties all three
 * stores together.
 */
#include "objects/KrzDataType.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/detail/KrzNoDestroy.h"
#include "objects/KrzManager.h"
#include "objects/KrzPropertyTable.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

using Built = KrzBuiltInDataType;
// Sizes both the row table and the handle array, so an enum value indexes either one. Extra rows
// do not compile; a row missing at the end would have a null name, which registration turns into
// an undefined handle and a false result.
constexpr int kBuiltInCount = static_cast<int>(Built::Count);

struct BuiltInRow {
    const char* name;
    KrzTypeCode typeCode;
};

// Registration order; the position is the KrzBuiltInDataType value.
constexpr BuiltInRow kBuiltInRows[kBuiltInCount] = {
    {"Byte", KrzTypeCode::Byte},
    {"UByte", KrzTypeCode::UByte},
    {"Short", KrzTypeCode::Short},
    {"UShort", KrzTypeCode::UShort},
    {"UInteger", KrzTypeCode::UInteger},
    {"LongLong", KrzTypeCode::LongLong},
    {"ULongLong", KrzTypeCode::ULongLong},
    {"HalfFloat", KrzTypeCode::HalfFloat},
    {"Bool", KrzTypeCode::Bool},
    {"Integer", KrzTypeCode::Integer},
    {"Float", KrzTypeCode::Float},
    {"Number", KrzTypeCode::Number},
    {"Vector2", KrzTypeCode::Vector2},
    {"Vector", KrzTypeCode::Vector},
    {"Vector4", KrzTypeCode::Vector4},
    {"Matrix", KrzTypeCode::Matrix},
    {"Enum", KrzTypeCode::Enum},
    {"stringlist", KrzTypeCode::StringList},
    {"Time", KrzTypeCode::Time},
    {"TimeCode", KrzTypeCode::Vector},
    {"Reference", KrzTypeCode::Reference},
    {"KString", KrzTypeCode::KString},
    {"charptr", KrzTypeCode::KString},
    {"Action", KrzTypeCode::Bool},
    {"event", KrzTypeCode::None},
    {"Compound", KrzTypeCode::None},
    {"Blob", KrzTypeCode::Blob},
    {"Distance", KrzTypeCode::Distance},
    {"DateTime", KrzTypeCode::DateTime},
    {"Color", KrzTypeCode::Vector},
    {"ColorAndAlpha", KrzTypeCode::Vector4},
    {"object", KrzTypeCode::Reference},
    {"ReferenceProperty", KrzTypeCode::Reference},
    {"Real", KrzTypeCode::Number},
    {"Translation", KrzTypeCode::Vector},
    {"Rotation", KrzTypeCode::Vector},
    {"Scaling", KrzTypeCode::Vector},
    {"Quaternion", KrzTypeCode::Vector4},
    {"Lcl Translation", KrzTypeCode::Vector},
    {"Lcl Rotation", KrzTypeCode::Vector},
    {"Lcl Scaling", KrzTypeCode::Vector},
    {"Lcl Quaternion", KrzTypeCode::Vector4},
    {"Matrix Transformation", KrzTypeCode::Matrix},
    {"Matrix Translation", KrzTypeCode::Matrix},
    {"Matrix Rotation", KrzTypeCode::Matrix},
    {"Matrix Scaling", KrzTypeCode::Matrix},
    {"Emissive", KrzTypeCode::Vector},
    {"EmissiveFactor", KrzTypeCode::Number},
    {"Ambient", KrzTypeCode::Vector},
    {"AmbientFactor", KrzTypeCode::Number},
    {"Diffuse", KrzTypeCode::Vector},
    {"DiffuseFactor", KrzTypeCode::Number},
    {"NormalMap", KrzTypeCode::Vector},
    {"Bump", KrzTypeCode::Number},
    {"Transparent", KrzTypeCode::Vector},
    {"TransparencyFactor", KrzTypeCode::Number},
    {"Specular", KrzTypeCode::Vector},
    {"SpecularFactor", KrzTypeCode::Number},
    {"Shininess", KrzTypeCode::Number},
    {"Reflection", KrzTypeCode::Vector},
    {"ReflectionFactor", KrzTypeCode::Number},
    {"Displacement", KrzTypeCode::Vector},
    {"VectorDisplacement", KrzTypeCode::Vector},
    {"Unknown Factor", KrzTypeCode::Number},
    {"Unknown texture", KrzTypeCode::Vector},
    {"Url", KrzTypeCode::KString},
    {"XRefUrl", KrzTypeCode::KString},
    {"LayerElementUndefined", KrzTypeCode::None},
    {"LayerElementNormal", KrzTypeCode::Vector4},
    {"LayerElementBinormal", KrzTypeCode::Vector4},
    {"LayerElementTangent", KrzTypeCode::Vector4},
    {"LayerElementMaterial", KrzTypeCode::Reference},
    {"LayerElementTexture", KrzTypeCode::Reference},
    {"LayerElementPolygonGroup", KrzTypeCode::Integer},
    {"LayerElementUV", KrzTypeCode::Vector2},
    {"LayerElementVertexColor", KrzTypeCode::Vector4},
    {"LayerElementSmoothing", KrzTypeCode::Integer},
    {"LayerElementCrease", KrzTypeCode::Number},
    {"LayerElementHole", KrzTypeCode::Bool},
    {"LayerElementUserData", KrzTypeCode::Reference},
    {"LayerElementVisibility", KrzTypeCode::Bool},
    {"Intensity", KrzTypeCode::Number},
    {"Cone angle", KrzTypeCode::Number},
    {"Fog", KrzTypeCode::Number},
    {"Shape", KrzTypeCode::Number},
    {"FieldOfView", KrzTypeCode::Number},
    {"FieldOfViewX", KrzTypeCode::Number},
    {"FieldOfViewY", KrzTypeCode::Number},
    {"OpticalCenterX", KrzTypeCode::Number},
    {"OpticalCenterY", KrzTypeCode::Number},
    {"Roll", KrzTypeCode::Number},
    {"Camera Index", KrzTypeCode::Integer},
    {"TimeWarp", KrzTypeCode::Number},
    {"Visibility", KrzTypeCode::Number},
    {"Visibility Inheritance", KrzTypeCode::Bool},
    {"Translation UV", KrzTypeCode::Vector},
    {"Scaling UV", KrzTypeCode::Vector},
    {"TextureRotation", KrzTypeCode::Vector},
    {"HSB", KrzTypeCode::Vector},
    {"Orientation", KrzTypeCode::Vector},
    {"Look at", KrzTypeCode::Vector},
    {"Occlusion", KrzTypeCode::Number},
    {"Weight", KrzTypeCode::Number},
    {"IK Reach Translation", KrzTypeCode::Number},
    {"IK Reach Rotation", KrzTypeCode::Number},
    {"Presets", KrzTypeCode::Enum},
    {"Statistics", KrzTypeCode::KString},
    {"Units", KrzTypeCode::KString},
    {"Warning", KrzTypeCode::KString},
    {"Web", KrzTypeCode::KString},
    {"TextLine", KrzTypeCode::KString},
    {"Alias", KrzTypeCode::Enum},
};

// Pairs a name with an enum value instead of a handle, because the handle exists only after
// registration; the value is resolved through BuiltIn at each lookup.
struct LegacyName {
    const char* name;
    Built dataType;
};

// Names older files used; matched byte for byte after the case-blind index has failed.
constexpr LegacyName kLegacyNames[] = {
    {"bool", Built::Bool},          {"int", Built::Integer},         {"ColorRGB", Built::Color},
    {"ColorRGBA", Built::ColorAndAlpha}, {"KTime", Built::Time},     {"KTimeCode", Built::TimeCode},
    {"enum", Built::Enum},          {"double", Built::Number},       {"Vector2D", Built::Vector2},
    {"Vector3D", Built::Vector},    {"Vector4D", Built::Vector4},    {"float", Built::Float},
    {"matrix4x4", Built::Matrix},
};

// Row order decides the name written for a type without a row of its own. "Lcl Translation" has
// type code Vector, and the first Vector row is Color, ahead of TimeCode and Vector, so it gets
// "ColorRGB". Moving or inserting a row can therefore change what such types are written as.
struct StorageRow {
    Built dataType;
    KrzTypeCode typeCode;
    const char* storageName;
};

// Writers search this table in order: first the row of the very data type, then the first row of
// its type code.
constexpr StorageRow kStorageRows[] = {
    {Built::Byte, KrzTypeCode::Byte, "Byte"},
    {Built::UByte, KrzTypeCode::UByte, "UByte"},
    {Built::Short, KrzTypeCode::Short, "Short"},
    {Built::UShort, KrzTypeCode::UShort, "UShort"},
    {Built::UInteger, KrzTypeCode::UInteger, "UInteger"},
    {Built::LongLong, KrzTypeCode::LongLong, "LongLong"},
    {Built::ULongLong, KrzTypeCode::ULongLong, "ULongLong"},
    {Built::HalfFloat, KrzTypeCode::HalfFloat, "HalfFloat"},
    {Built::Action, KrzTypeCode::Bool, "Action"},
    {Built::Bool, KrzTypeCode::Bool, "bool"},
    {Built::Integer, KrzTypeCode::Integer, "int"},
    {Built::Color, KrzTypeCode::Vector, "ColorRGB"},
    {Built::ColorAndAlpha, KrzTypeCode::Vector4, "ColorRGBA"},
    {Built::Time, KrzTypeCode::Time, "KTime"},
    {Built::TimeCode, KrzTypeCode::Vector, "KTimeCode"},
    {Built::Enum, KrzTypeCode::Enum, "enum"},
    {Built::Number, KrzTypeCode::Number, "double"},
    {Built::Vector2, KrzTypeCode::Vector2, "Vector2D"},
    {Built::Vector, KrzTypeCode::Vector, "Vector3D"},
    {Built::Vector4, KrzTypeCode::Vector4, "Vector4D"},
    {Built::ReferenceProperty, KrzTypeCode::Reference, "ReferenceProperty"},
    {Built::KString, KrzTypeCode::KString, "KString"},
    {Built::Object, KrzTypeCode::Reference, "object"},
    {Built::Event, KrzTypeCode::None, "event"},
    {Built::StringList, KrzTypeCode::StringList, "stringlist"},
    {Built::Float, KrzTypeCode::Float, "float"},
    {Built::CharPtr, KrzTypeCode::KString, "charptr"},
    {Built::Blob, KrzTypeCode::Blob, "Blob"},
    {Built::Matrix, KrzTypeCode::Matrix, "matrix4x4"},
    {Built::Compound, KrzTypeCode::None, "Compound"},
    {Built::Distance, KrzTypeCode::Distance, "Distance"},
    {Built::Presets, KrzTypeCode::Enum, "Presets"},
    {Built::Statistics, KrzTypeCode::KString, "Statistics"},
    {Built::Units, KrzTypeCode::KString, "Units"},
    {Built::Warning, KrzTypeCode::KString, "Warning"},
    {Built::DateTime, KrzTypeCode::DateTime, "DateTime"},
    {Built::Web, KrzTypeCode::KString, "Web"},
    {Built::TextLine, KrzTypeCode::KString, "TextLine"},
    {Built::Alias, KrzTypeCode::Enum, "Alias"},
    {Built::VisibilityInheritance, KrzTypeCode::Bool, "Visibility Inheritance"},
};

// Process-wide registry state: plain data until the first registration, emptied by the last
// manager. The index maps a name (case ignored) to its position in the list.
constinit KrzDataType gBuiltIn[kBuiltInCount] = {};
// Needs static lifetime because KrzGetBuiltInDataType returns a reference to it for values outside
// the enum's range.
constinit const KrzDataType kUndefined{};
// Built on first use and never destroyed, so that the last manager may go from a static destructor.
KrzArray<KrzDataType>& List() noexcept
{
    static KrzNoDestroy<KrzArray<KrzDataType>> list;
    return list.Get();
}

// Must stay in step with List(): KrzAddDataType writes to both or neither, and
// KrzUnregisterDataTypes empties both. Stored positions stay right because types are appended at
// the end and the one removal takes back the entry just added. It is not destroyed at exit, for
// the same reason as the list.
KrzSortedNameMap& NameIndex() noexcept
{
    static KrzNoDestroy<KrzSortedNameMap> index(20, false);
    return index.Get();
}

// Does no range check, so pass real enum values and not Count. The reference names a slot whose
// content changes with registration and unregistration.
const KrzDataType& BuiltIn(Built which) noexcept { return gBuiltIn[static_cast<int>(which)]; }

// The index stores list position + 1 so that no entry holds a null pointer.
void* IndexToData(int index) noexcept { return reinterpret_cast<void*>(static_cast<std::intptr_t>(index) + 1); }
// Undoes IndexToData: position 0 is stored as 1 and comes back as 0. A null pointer would give -1,
// so callers test the result of Find for null first.
int DataToIndex(void* data) noexcept { return static_cast<int>(reinterpret_cast<std::intptr_t>(data) - 1); }

// Decides by table identity and not by name alone. A second type added as "Float" finds the
// registered entry under that name, but its table is a different one, so the answer is false and
// its holder may destroy it. The index is asked directly, which keeps the alternative names out of
// the decision.
bool IsRegisteredTable(const KrzDataType& dataType) noexcept
{
    if (!dataType.GetTable()) return false;
    void* data = NameIndex().Find(dataType.GetName());
    if (!data) return false;
    const int index = DataToIndex(data);
    return index >= 0 && index < List().GetCount() && List()[index].GetTable() == dataType.GetTable();
}

// Releases the table without asking whether the registry owns it, which is why unregistration and
// the rollback of a failed add call this and not KrzDataType::Destroy. Only the handle passed in
// is reset; other copies of it still hold the old pointer and have to be dropped by their holders.
void DestroyTable(KrzDataType& dataType) noexcept
{
    if (!dataType.GetTable()) return;
    KrzPropertyRef root(dataType.GetTable(), 0);
    root.Destroy();
    dataType = KrzDataType();
}

} // namespace

// Builds a new table that the registry does not know. Creation can fail, so check IsValid before
// use, as KrzAddDataType does; the holder releases the type with Destroy unless it gets
// registered.
KrzDataType::KrzDataType(const char* name, KrzTypeCode typeCode) noexcept
    : KrzPropertyRef(KrzPropertyTable::CreateNamed(name, typeCode))
{
}

// As above, but the type is taken from the table of an existing data type instead of a bare type
// code. The result is not registered either.
KrzDataType::KrzDataType(const char* name, const KrzDataType& base) noexcept
    : KrzPropertyRef(KrzPropertyTable::CreateNamedOfDataType(name, base.GetTable()))
{
}

// Meant for types their holder owns, such as the one KrzAddDataType returns for a name already
// known. On a registered type or an undefined handle it changes nothing, and the handle keeps its
// value.
void KrzDataType::Destroy() noexcept
{
    // The registry's own tables outlive every handle to them; only the registry releases them.
    if (IsRegisteredTable(*this)) return;
    DestroyTable(*this);
}

// Many built-in types share a type code, so the result is one chosen representative: Vector yields
// the "Vector" type, never Color or Translation. A type turned into its code and back may thus
// lose its identity.
KrzDataType KrzDataType::FromTypeCode(KrzTypeCode typeCode) noexcept
{
    switch (typeCode) {
    case KrzTypeCode::Byte: return BuiltIn(Built::Byte);
    case KrzTypeCode::UByte: return BuiltIn(Built::UByte);
    case KrzTypeCode::Short: return BuiltIn(Built::Short);
    case KrzTypeCode::UShort: return BuiltIn(Built::UShort);
    case KrzTypeCode::UInteger: return BuiltIn(Built::UInteger);
    case KrzTypeCode::LongLong: return BuiltIn(Built::LongLong);
    case KrzTypeCode::ULongLong: return BuiltIn(Built::ULongLong);
    case KrzTypeCode::HalfFloat: return BuiltIn(Built::HalfFloat);
    case KrzTypeCode::Bool: return BuiltIn(Built::Bool);
    case KrzTypeCode::Integer: return BuiltIn(Built::Integer);
    case KrzTypeCode::Float: return BuiltIn(Built::Float);
    case KrzTypeCode::Number: return BuiltIn(Built::Number);
    case KrzTypeCode::Vector2: return BuiltIn(Built::Vector2);
    case KrzTypeCode::Vector: return BuiltIn(Built::Vector);
    case KrzTypeCode::Vector4: return BuiltIn(Built::Vector4);
    case KrzTypeCode::Matrix: return BuiltIn(Built::Matrix);
    // StringList shares the Enum answer although "stringlist" is a built-in type of its own; a
    // caller that needs that type must ask for it by name or enum value.
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: return BuiltIn(Built::Enum);
    case KrzTypeCode::KString: return BuiltIn(Built::KString);
    case KrzTypeCode::Time: return BuiltIn(Built::Time);
    case KrzTypeCode::Reference: return BuiltIn(Built::Reference);
    case KrzTypeCode::Blob: return BuiltIn(Built::Blob);
    case KrzTypeCode::Distance: return BuiltIn(Built::Distance);
    case KrzTypeCode::DateTime: return BuiltIn(Built::DateTime);
    // Takes in None as well, although "event" and "Compound" are registered with that code: it
    // does not identify one type.
    default: return KrzDataType();
    }
}

// Makes two passes, so that a type with its own row keeps its exact name even when an earlier row
// shares its type code. Bool gives "bool" although the Action row, also of code Bool, comes first.
// The result is a string literal that the caller must not free.
const char* KrzDataType::GetStorageName() const noexcept
{
    // The undefined handle must not match the rows of types not registered yet, which are
    // undefined as well; it falls through to its type code (0).
    if (IsValid()) {
        for (const StorageRow& row : kStorageRows) {
            if (BuiltIn(row.dataType) == *this) return row.storageName;
        }
    }
    // Reached by types without a row of their own and by undefined handles. "LayerElementHole" has
    // code Bool and ends up as "Action", the first Bool row; "Reference" ends up as
    // "ReferenceProperty".
    const KrzTypeCode typeCode = GetType();
    for (const StorageRow& row : kStorageRows) {
        if (row.typeCode == typeCode) return row.storageName;
    }
    // Each type code used in kBuiltInRows has at least one storage row, so this is left for codes
    // outside that table. A new type code needs a row here to be written under a name.
    return "unknown";
}

// The reference points into the live array, so a caller that keeps it sees the handle become
// undefined after unregistration. Count itself is out of range and yields the undefined type.
const KrzDataType& KrzGetBuiltInDataType(KrzBuiltInDataType which) noexcept
{
    const int index = static_cast<int>(which);
    if (index < 0 || index >= kBuiltInCount) return kUndefined;
    return gBuiltIn[index];
}

// Carries on after a failed row, so one failure does not cost the types behind it. Calling it
// again retries just the rows whose names are still unknown.
bool KrzRegisterDataTypes() noexcept
{
    bool complete = true;
    for (int index = 0; index < kBuiltInCount; ++index) {
        // Registering twice keeps what is there instead of building unregistered copies.
        const KrzDataType known = KrzGetDataTypeFromName(kBuiltInRows[index].name);
        // The handle is stored by enum value because the list position need not match it: types
        // added earlier, or a row that failed, shift the positions.
        gBuiltIn[index] = known.IsValid() ? known
                                          : KrzAddDataType(kBuiltInRows[index].name, kBuiltInRows[index].typeCode);
        complete = complete && gBuiltIn[index].IsValid();
    }
    return complete;
}

// Types that KrzAddDataType handed out for known names are not in the list, so they are not
// released here and stay with their holders. Handles to registered types kept elsewhere must not
// be used afterwards.
void KrzUnregisterDataTypes() noexcept
{
    // KrzDataType::Destroy would refuse these tables because they are registered. This must run
    // before the list is freed, since the list is what leads to them.
    for (KrzDataType& dataType : List()) DestroyTable(dataType);
    List().Free();
    NameIndex().Clear();
    // Property tables of the types are gone: no built-in handle may keep pointing at them.
    for (KrzDataType& dataType : gBuiltIn) dataType = KrzDataType();
}

// Ownership of the result depends on the name: a new one gives a type owned by the registry, a
// known one gives a type the caller must destroy. Destroy tells the two apart. After registration
// the alternative names count as known too, so asking for "int" returns an unregistered type.
KrzDataType KrzAddDataType(const char* name, KrzTypeCode typeCode) noexcept
{
    if (!name) return KrzDataType();
    // A known name adds nothing: the caller gets a type of its own, named and typed as asked.
    if (KrzGetDataTypeFromName(name).IsValid()) return KrzDataType(name, typeCode);

    KrzDataType built(name, typeCode);
    if (!built.IsValid()) return KrzDataType();
    // The list comes first because the index entry needs the position it returns.
    const int index = List().Add(built);
    if (index < 0) {
        // Destroy works here because the name is not in the index yet, so the table does not count
        // as registered.
        built.Destroy();
        return KrzDataType();
    }
    if (!NameIndex().Add(name, IndexToData(index))) {
        // Undoes the append before the table goes, so that the list never keeps a handle to a
        // destroyed table and later positions stay gapless.
        List().RemoveLast();
        DestroyTable(built);
        return KrzDataType();
    }
    return built;
}

std::int32_t KrzGetDataTypeCount() noexcept { return List().GetCount(); }

// Positions follow the order of adding and run from 0 to the count minus one; any other index
// gives an undefined handle instead of an error.
KrzDataType KrzGetDataType(std::int32_t index) noexcept
{
    if (index < 0 || index >= List().GetCount()) return KrzDataType();
    return List()[index];
}

// With the built-in types registered, "INTEGER" is found by the index, which ignores case, and
// "int" by the second table. That table compares exactly, so "INT" is not found unless it was
// added as a type. Null and unknown names give an undefined handle.
KrzDataType KrzGetDataTypeFromName(const char* name) noexcept
{
    if (!name) return KrzDataType();
    if (void* data = NameIndex().Find(name)) return KrzGetDataType(DataToIndex(data));
    for (const LegacyName& legacy : kLegacyNames) {
        // May still be undefined before registration, in which case KrzAddDataType treats the name
        // as new.
        if (std::strcmp(legacy.name, name) == 0) return BuiltIn(legacy.dataType);
    }
    return KrzDataType();
}

// The manager's methods forward to the free functions and use no state of the manager, so all
// managers share one registry and unregistering through one empties it for the others.
bool KrzManager::RegisterDataTypes() noexcept { return KrzRegisterDataTypes(); }
void KrzManager::UnregisterDataTypes() noexcept { KrzUnregisterDataTypes(); }
KrzDataType KrzManager::AddDataType(const char* name, KrzTypeCode typeCode) noexcept
{
    return KrzAddDataType(name, typeCode);
}
int KrzManager::GetDataTypeCount() noexcept { return KrzGetDataTypeCount(); }
KrzDataType KrzManager::GetDataType(int index) noexcept { return KrzGetDataType(index); }
KrzDataType KrzManager::GetDataTypeFromName(const char* name) noexcept { return KrzGetDataTypeFromName(name); }

} // namespace krzsdk
