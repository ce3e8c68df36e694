// KrzProperty: the typed handle through which objects declare, read and write their state. It
// adds to the raw handle creation with reuse, destruction with children, typed reads and writes
// with conversion, the owner's notifications (codes 0 may-write, 1 written, 2 may-read; refusals
// honoured), flags, limits, enum texts, names and evaluation. Copying copies the handle only;
// an invalid handle makes every operation return its neutral result.
#pragma once

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/math/KrzVector.h"
#include "objects/KrzPropertyRef.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;
class KrzAnimEvaluator;
class KrzAnimCurveNode;
class KrzAnimStack;
class KrzAnimLayer;
class KrzAnimCurve;
class KrzPropertyValue;
class KrzObjectFilter;

// The stored form of a 4x4 matrix value: four rows of four doubles, row 0 first.
using KrzPropertyMatrix = KrzVectorTemplate4<KrzVectorTemplate4<double>>;

// The type code of each C++ type the typed accessors read and write.
template <typename T> struct KrzPropertyTypeOf;
template <> struct KrzPropertyTypeOf<std::int8_t> { static constexpr KrzTypeCode code = KrzTypeCode::Byte; };
template <> struct KrzPropertyTypeOf<std::uint8_t> { static constexpr KrzTypeCode code = KrzTypeCode::UByte; };
template <> struct KrzPropertyTypeOf<std::int16_t> { static constexpr KrzTypeCode code = KrzTypeCode::Short; };
template <> struct KrzPropertyTypeOf<std::uint16_t> { static constexpr KrzTypeCode code = KrzTypeCode::UShort; };
template <> struct KrzPropertyTypeOf<std::uint32_t> { static constexpr KrzTypeCode code = KrzTypeCode::UInteger; };
template <> struct KrzPropertyTypeOf<std::int64_t> { static constexpr KrzTypeCode code = KrzTypeCode::LongLong; };
template <> struct KrzPropertyTypeOf<std::uint64_t> { static constexpr KrzTypeCode code = KrzTypeCode::ULongLong; };
template <> struct KrzPropertyTypeOf<KrzHalfFloat> { static constexpr KrzTypeCode code = KrzTypeCode::HalfFloat; };
template <> struct KrzPropertyTypeOf<bool> { static constexpr KrzTypeCode code = KrzTypeCode::Bool; };
template <> struct KrzPropertyTypeOf<std::int32_t> { static constexpr KrzTypeCode code = KrzTypeCode::Integer; };
template <> struct KrzPropertyTypeOf<float> { static constexpr KrzTypeCode code = KrzTypeCode::Float; };
template <> struct KrzPropertyTypeOf<double> { static constexpr KrzTypeCode code = KrzTypeCode::Number; };
template <> struct KrzPropertyTypeOf<KrzVector2> { static constexpr KrzTypeCode code = KrzTypeCode::Vector2; };
template <> struct KrzPropertyTypeOf<KrzVectorTemplate3<double>> { static constexpr KrzTypeCode code = KrzTypeCode::Vector; };
template <> struct KrzPropertyTypeOf<KrzVectorTemplate4<double>> { static constexpr KrzTypeCode code = KrzTypeCode::Vector4; };
template <> struct KrzPropertyTypeOf<KrzPropertyMatrix> { static constexpr KrzTypeCode code = KrzTypeCode::Matrix; };
template <> struct KrzPropertyTypeOf<KrzString> { static constexpr KrzTypeCode code = KrzTypeCode::KString; };
template <> struct KrzPropertyTypeOf<KrzTimeValue> { static constexpr KrzTypeCode code = KrzTypeCode::Time; };
template <> struct KrzPropertyTypeOf<KrzBlob> { static constexpr KrzTypeCode code = KrzTypeCode::Blob; };
template <> struct KrzPropertyTypeOf<KrzDistance> { static constexpr KrzTypeCode code = KrzTypeCode::Distance; };
template <> struct KrzPropertyTypeOf<KrzDateTime> { static constexpr KrzTypeCode code = KrzTypeCode::DateTime; };

class KrzProperty {
public:
    KrzProperty() noexcept = default;
    KrzProperty(const KrzPropertyRef& handle) noexcept : mHandle(handle) {}
    KrzProperty(const KrzProperty& other) noexcept = default;
    KrzProperty& operator=(const KrzProperty& other) noexcept = default;

    // Creation: a child of the object's root property or of `parent`. With `reuse`, an existing
    // direct child of that name (case-sensitive) is returned and `existed` set; its data type is
    // not compared. A data type is the root handle of a data type's table (invalid: no type).
    static KrzProperty Create(KrzObject* object, const KrzPropertyRef& dataType, const char* name,
                              const char* label = nullptr, bool reuse = true, bool* existed = nullptr) noexcept;
    static KrzProperty CreateOnPage(const KrzProperty& parent, const KrzPropertyRef& dataType, const char* name,
                                    const char* label = nullptr, bool reuse = true, bool* existed = nullptr) noexcept;
    // A child shaped like `source` (name, type, label, limits, flags, enum texts; not the value).
    static KrzProperty CreateCopy(const KrzProperty& parent, const KrzProperty& source, bool reuse) noexcept;
    static KrzProperty CreateCopy(KrzObject* object, const KrzProperty& source, bool reuse) noexcept;
    bool Destroy() noexcept;
    bool DestroyRecursive() noexcept;
    void DestroyChildren() noexcept;

    // Identity and structure.
    bool IsValid() const noexcept { return mHandle.IsValid(); }
    bool IsEqual(const KrzProperty& other) const noexcept { return mHandle == other.mHandle; }
    KrzProperty& Assign(const KrzProperty& other) noexcept { mHandle = other.mHandle; return *this; }
    const KrzPropertyRef& GetHandle() const noexcept { return mHandle; }
    KrzObject* GetObject() const noexcept { return mHandle.GetOwner(); }
    KrzPropertyRef GetPropertyDataType() const noexcept { return mHandle.GetDataType(); }
    KrzProperty GetChild() const noexcept { return mHandle.GetChild(); }
    KrzProperty GetParent() const noexcept { return mHandle.GetParent(); }
    KrzProperty GetSibling() const noexcept { return mHandle.GetSibling(); }
    KrzProperty Find(const char* name, bool caseSensitive = true) const noexcept;
    KrzProperty FindHierarchical(const char* path, bool caseSensitive = true) const noexcept;
    KrzTypeCode GetType() const noexcept { return mHandle.GetType(); }

    bool operator==(const KrzProperty& other) const noexcept { return mHandle == other.mHandle; }
    bool operator!=(const KrzProperty& other) const noexcept { return mHandle != other.mHandle; }
    bool operator<(const KrzProperty& other) const noexcept { return mHandle < other.mHandle; }
    bool operator>(const KrzProperty& other) const noexcept { return mHandle > other.mHandle; }

    // Names. The root property of an owned table answers the owner's name.
    KrzString GetName() const noexcept;
    const char* GetNameText() const noexcept;
    KrzString GetHierarchicalName() const noexcept;
    KrzString GetLabel(bool nameWhenEmpty = false) const noexcept;
    void SetLabel(const char* text) noexcept { mHandle.SetLabel(text); }
    void SetUserTag(std::int32_t tag) noexcept;
    std::int32_t GetUserTag() const noexcept;
    void SetUserDataPointer(void* data) noexcept;
    void* GetUserDataPointer() const noexcept;

    // Values. Set and Get convert between `typeCode` and the property's own type; false when the
    // owner refuses, the conversion is not supported, or the property has no value. Writing the
    // value already in effect succeeds without storing anything or notifying.
    bool Set(const void* value, KrzTypeCode typeCode, bool templateCheck = true) noexcept;
    bool Get(void* value, KrzTypeCode typeCode) const noexcept;

    template <typename T>
    bool SetAs(const T& value) noexcept { return Set(&value, KrzPropertyTypeOf<T>::code, true); }
    // A zero value of T when the read is refused or fails.
    template <typename T>
    T GetAs() const noexcept
    {
        T value{};
        Get(&value, KrzPropertyTypeOf<T>::code);
        return value;
    }

    bool SetByte(std::int8_t value) noexcept { return SetAs(value); }
    bool SetUByte(std::uint8_t value) noexcept { return SetAs(value); }
    bool SetShort(std::int16_t value) noexcept { return SetAs(value); }
    bool SetUShort(std::uint16_t value) noexcept { return SetAs(value); }
    bool SetUInt(std::uint32_t value) noexcept { return SetAs(value); }
    bool SetLongLong(std::int64_t value) noexcept { return SetAs(value); }
    bool SetULongLong(std::uint64_t value) noexcept { return SetAs(value); }
    bool SetHalfFloat(const KrzHalfFloat& value) noexcept { return SetAs(value); }
    bool SetBool(bool value) noexcept { return SetAs(value); }
    bool SetInt(std::int32_t value) noexcept { return SetAs(value); }
    bool SetFloat(float value) noexcept { return SetAs(value); }
    bool SetDouble(double value) noexcept { return SetAs(value); }
    bool SetVector2(const KrzVector2& value) noexcept { return SetAs(value); }
    bool SetVector(const KrzVectorTemplate3<double>& value) noexcept { return SetAs(value); }
    bool SetVector4(const KrzVectorTemplate4<double>& value) noexcept { return SetAs(value); }
    bool SetMatrix(const KrzPropertyMatrix& value) noexcept { return SetAs(value); }
    bool SetEnum(std::int32_t index) noexcept { return Set(&index, KrzTypeCode::Enum, true); }
    bool SetString(const KrzString& value) noexcept { return SetAs(value); }
    bool SetTime(const KrzTimeValue& value) noexcept { return SetAs(value); }
    bool SetBlob(const KrzBlob& value) noexcept { return SetAs(value); }
    bool SetDistance(const KrzDistance& value) noexcept { return SetAs(value); }
    bool SetDateTime(const KrzDateTime& value) noexcept { return SetAs(value); }

    std::int8_t GetByte() const noexcept { return GetAs<std::int8_t>(); }
    std::uint8_t GetUByte() const noexcept { return GetAs<std::uint8_t>(); }
    std::int16_t GetShort() const noexcept { return GetAs<std::int16_t>(); }
    std::uint16_t GetUShort() const noexcept { return GetAs<std::uint16_t>(); }
    std::uint32_t GetUInt() const noexcept { return GetAs<std::uint32_t>(); }
    std::int64_t GetLongLong() const noexcept { return GetAs<std::int64_t>(); }
    std::uint64_t GetULongLong() const noexcept { return GetAs<std::uint64_t>(); }
    KrzHalfFloat GetHalfFloat() const noexcept { return GetAs<KrzHalfFloat>(); }
    bool GetBool() const noexcept { return GetAs<bool>(); }
    std::int32_t GetInt() const noexcept { return GetAs<std::int32_t>(); }
    float GetFloat() const noexcept { return GetAs<float>(); }
    double GetDouble() const noexcept { return GetAs<double>(); }
    KrzVector2 GetVector2() const noexcept { return GetAs<KrzVector2>(); }
    KrzVectorTemplate3<double> GetVector() const noexcept { return GetAs<KrzVectorTemplate3<double>>(); }
    KrzVectorTemplate4<double> GetVector4() const noexcept { return GetAs<KrzVectorTemplate4<double>>(); }
    KrzPropertyMatrix GetMatrix() const noexcept { return GetAs<KrzPropertyMatrix>(); }
    std::int32_t GetEnum() const noexcept
    {
        std::int32_t index = 0;
        Get(&index, KrzTypeCode::Enum);
        return index;
    }
    KrzString GetString() const noexcept { return GetAs<KrzString>(); }
    KrzTimeValue GetTime() const noexcept { return GetAs<KrzTimeValue>(); }
    KrzBlob GetBlob() const noexcept { return GetAs<KrzBlob>(); }
    KrzDistance GetDistance() const noexcept { return GetAs<KrzDistance>(); }
    KrzDateTime GetDateTime() const noexcept { return GetAs<KrzDateTime>(); }

    // Copies the source's value into this property, converted into this property's type, through
    // this property's notified write; false when the conversion is not supported or refused.
    bool CopyValue(const KrzProperty& source) noexcept;
    // Both values read as this property's type and compared by that type's equality.
    bool CompareValue(const KrzProperty& other) const noexcept;

    int GetValueInheritType() const noexcept { return mHandle.GetValueInheritance(false); }
    bool SetValueInheritType(int mode) noexcept;
    bool IsValueModified() const noexcept { return mHandle.GetValueInheritance(true) != 1; }
    bool IsDefaultValue() const noexcept;

    // Each sends its code itself; true when the owner agrees or no notification is due.
    bool NotifySetRequest() const noexcept { return Notify(0); }
    bool NotifySetDone() const noexcept { return Notify(1); }
    bool NotifyGetRequest() const noexcept { return Notify(2); }

    // Flags: 23 bits (0x7fffff); 0x2 animatable, 0x4 animated, 0x40 not saved.
    bool ModifyFlag(std::uint32_t mask, bool on) noexcept { return mHandle.SetFlag(mask, on); }
    bool GetFlag(std::uint32_t mask) const noexcept { return (mHandle.GetFlags() & mask) != 0; }
    std::uint32_t GetFlags() const noexcept { return mHandle.GetFlags(); }
    bool GetFlagInheritType(std::uint32_t mask) const noexcept { return mHandle.GetFlagInheritance(mask, false); }
    bool SetFlagInheritType(std::uint32_t mask, int mode) noexcept;
    bool IsFlagModified(std::uint32_t mask) const noexcept { return !mHandle.GetFlagInheritance(mask, true); }

    // Limits, passed as doubles; not for four-double, matrix, string, time, reference, blob,
    // distance and date-time properties.
    bool SupportsLimits() const noexcept;
    bool HasLowerLimit() const noexcept { return mHandle.HasLimit(0); }
    bool SetLowerLimit(double limit) noexcept;
    double GetLowerLimit() const noexcept;
    bool HasUpperLimit() const noexcept { return mHandle.HasLimit(2); }
    bool SetUpperLimit(double limit) noexcept;
    double GetUpperLimit() const noexcept;
    bool SetLimits(double lower, double upper) noexcept;

    // Enum texts (types 17, which keeps them unique, and -17).
    int AddEnumValue(const char* text) noexcept;
    bool InsertEnumValue(int index, const char* text) noexcept;
    bool SetEnumValue(int index, const char* text) noexcept;
    bool RemoveEnumValue(int index) noexcept;
    int GetEnumCount() const noexcept { return mHandle.GetEnumCount(); }
    const char* GetEnumValue(int index) const noexcept;

    // Evaluation: the owner's evaluator answers the property's value at a time (a property that
    // no curve animates evaluates to its value). Null, or a zero value, without an owner.
    KrzAnimEvaluator* GetAnimEvaluator() const noexcept;
    const KrzPropertyValue* Evaluate(const KrzTimeValue& time, bool force = false) const noexcept;
    template <typename T>
    T EvaluateValue(const KrzTimeValue& time, bool force = false) const noexcept
    {
        T value{};
        EvaluateInto(&value, KrzPropertyTypeOf<T>::code, time, force);
        return value;
    }
    bool EvaluateInto(void* value, KrzTypeCode typeCode, const KrzTimeValue& time, bool force) const noexcept;
    // The property's curve node in the stack's base layer; null when none (nothing is created).
    // Defined with the animation classes.
    KrzAnimCurveNode* GetCurveNodeInStack(KrzAnimStack* stack) const noexcept;
    // The same in the owner's scene's current stack; null without a scene or stack (nothing is
    // created). Defined with the animation classes.
    KrzAnimCurveNode* GetCurveNodeInCurrentStack() const noexcept;
    // The property's curve node in the layer; with `create`, one is made (named after the
    // property, its channels holding the property's values) when none exists. Null otherwise.
    // Defined with the animation classes.
    KrzAnimCurveNode* GetCurveNode(KrzAnimLayer* layer, bool create = false) const noexcept;
    // The first curve of the channel named `channel` in the property's curve node of the layer
    // (only a curve node named `curveNodeName` qualifies when that is given); with `create`, the
    // curve node and the curve are made when missing. The short form uses the channel named like
    // the property itself, as single-valued properties have. Defined with the animation classes.
    KrzAnimCurve* GetCurve(KrzAnimLayer* layer, const char* channel, const char* curveNodeName = nullptr,
                           bool create = false) const noexcept;
    KrzAnimCurve* GetCurve(KrzAnimLayer* layer, bool create = false) const noexcept;
    // The curve of the channel in this property's own curve node of the layer (what readers keying
    // a property's channels want). The node carries the abbreviated name ("T" for "Lcl
    // Translation"), so it is taken as the property's node whatever its name.
    KrzAnimCurve* GetCurveForChannel(KrzAnimLayer* layer, const char* channel, bool create = false) const noexcept
    {
        return GetCurve(layer, channel, nullptr, create);
    }

    // ---- Connections (defined in KrzPropertyConnections.cpp) ----
    // A connection runs from a source to a destination; an object takes part through its root
    // property. Every change asks and then tells the source's owner first, then the destination's
    // (KrzConnectionOwnerLink). Types without 0x1/0x2 gain 0x2 and without 0x4/0x8/0x10 gain 0x4.
    bool ConnectSourceProperty(const KrzProperty& source, std::uint32_t type = 0) const noexcept;
    bool ConnectDestinationProperty(const KrzProperty& destination, std::uint32_t type = 0) const noexcept;
    bool ConnectSourceObject(KrzObject* object, std::uint32_t type = 0) const noexcept;
    bool ConnectDestinationObject(KrzObject* object, std::uint32_t type = 0) const noexcept;
    bool DisconnectSourceProperty(const KrzProperty& source) const noexcept;
    bool DisconnectDestinationProperty(const KrzProperty& destination) const noexcept;
    bool DisconnectSourceObject(KrzObject* object) const noexcept;
    bool DisconnectDestinationObject(KrzObject* object) const noexcept;
    // True only when every single disconnection succeeded; refused ends stay connected.
    bool DisconnectAllSources() const noexcept;
    bool DisconnectAllDestinations() const noexcept;
    bool DisconnectAllSourcesMatching(const KrzObjectFilter& criteria) const noexcept;
    bool DisconnectAllDestinationsMatching(const KrzObjectFilter& criteria) const noexcept;
    bool DisconnectAllSourceObjects() const noexcept;
    bool DisconnectAllDestinationObjects() const noexcept;
    bool DisconnectAllSourceObjectsMatching(const KrzObjectFilter& criteria) const noexcept;
    bool DisconnectAllDestinationObjectsMatching(const KrzObjectFilter& criteria) const noexcept;

    bool IsConnectedSourceProperty(const KrzProperty& source) const noexcept;
    bool IsConnectedDestinationProperty(const KrzProperty& destination) const noexcept;
    bool IsConnectedSourceObject(KrzObject* object) const noexcept;
    bool IsConnectedDestinationObject(KrzObject* object) const noexcept;

    // Queries with criteria read a cached filtered view: a registry look-up, then constant time
    // per entry. A null criteria filter matches nothing.
    int GetSourceCount() const noexcept;
    int GetSourceCount(const KrzObjectFilter& criteria) const noexcept;
    int GetDestinationCount() const noexcept;
    int GetDestinationCount(const KrzObjectFilter& criteria) const noexcept;
    KrzProperty GetSource(int index) const noexcept;
    KrzProperty GetSource(const KrzObjectFilter& criteria, int index) const noexcept;
    KrzProperty GetDestination(int index) const noexcept;
    KrzProperty GetDestination(const KrzObjectFilter& criteria, int index) const noexcept;
    KrzProperty FindSource(const KrzObjectFilter& criteria, const char* name, int startIndex = 0) const noexcept;
    KrzProperty FindDestination(const KrzObjectFilter& criteria, const char* name,
                                int startIndex = 0) const noexcept;

    int GetSourcePropertyCount() const noexcept;
    int GetDestinationPropertyCount() const noexcept;
    KrzProperty GetSourceProperty(int index) const noexcept;
    KrzProperty GetDestinationProperty(int index) const noexcept;
    KrzProperty FindSourceProperty(const char* name, int startIndex = 0) const noexcept;
    KrzProperty FindDestinationProperty(const char* name, int startIndex = 0) const noexcept;

    int GetSourceObjectCountAny() const noexcept;
    int GetSourceObjectCount(const KrzObjectFilter& criteria) const noexcept;
    KrzObject* GetSourceObjectAt(int index) const noexcept;
    KrzObject* GetSourceObject(const KrzObjectFilter& criteria, int index) const noexcept;
    KrzObject* FindSourceObject(const char* name, int startIndex = 0) const noexcept;
    KrzObject* FindSourceObject(const KrzObjectFilter& criteria, const char* name, int startIndex = 0) const noexcept;
    int GetDestinationObjectCountAny() const noexcept;
    int GetDestinationObjectCount(const KrzObjectFilter& criteria) const noexcept;
    KrzObject* GetDestinationObjectAt(int index) const noexcept;
    KrzObject* GetDestinationObject(const KrzObjectFilter& criteria, int index) const noexcept;
    KrzObject* FindDestinationObject(const char* name, int startIndex = 0) const noexcept;
    KrzObject* FindDestinationObject(const KrzObjectFilter& criteria, const char* name,
                                     int startIndex = 0) const noexcept;

    // Drops the cached filtered views of the property's connection point.
    void ClearConnectCache() const noexcept;
    // Makes the property's own connection record (as a first link does) and room in its point and
    // its views for that many more sources and destinations, so that as many links made next
    // cannot fail for memory. False when memory is short (room already made stays).
    bool ReserveConnections(int sources, int destinations) const noexcept;
    // ---- end of connections ----

private:
    bool NotificationsDue() const noexcept;
    bool Notify(int code) const noexcept;

    KrzPropertyRef mHandle;
};

} // namespace krzsdk
