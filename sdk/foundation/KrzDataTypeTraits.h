// KrzDataTypeTraits: the named value kinds of animation channels ("Number", "Lcl Translation",
// "Time" ...), each with a value size, a count of double components, a base kind and four
// operations (default, read text, write text, component name). The 47 built-in kinds are in one
// process-wide registry, sorted by name, complete once the library is loaded; records are
// identified by address and live as long as the library.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzDataTypeTraits {
public:
    // A record of no kind (size and component count 0, its own base kind; every operation
    // answers false or null), registered at once when registerNow is true.
    explicit KrzDataTypeTraits(const char* name, bool registerNow = false) noexcept;
    virtual ~KrzDataTypeTraits() = default;

    KrzDataTypeTraits(const KrzDataTypeTraits&) = delete;
    KrzDataTypeTraits& operator=(const KrzDataTypeTraits&) = delete;

    // Writes the kind's default value (all components 0, 0 ticks for "Time").
    bool SetToDefault(void* value) const noexcept;
    // "Number" kinds: the leading number of the text (0 when there is none), always true.
    // Braced kinds: "{a,b,c}" with exactly the kind's component count; blanks are allowed before
    // each number only; text after the closing brace is ignored; false on a mismatch (components
    // read before it are already stored). "Time": the time text in the global mode, always true.
    bool FromText(const char* text, void* value) const noexcept;
    // Numbers with two decimals ("1.50"), vectors and the matrix in braces ("{1.00,2.50,-3.00}"),
    // "Time" as a frame count in the global mode. The text is cut to bufferSize - 1 characters;
    // false only for a null buffer, a bufferSize below 1 or a null value.
    bool ToText(char* buffer, std::int32_t bufferSize, const void* value) const noexcept;
    // "x", "r", "H", "U" ...; "?" past the named components (and for every index of "Time");
    // null for kinds without component names.
    const char* GetComponentName(std::int32_t index) const noexcept;

    const char* GetName() const noexcept { return mName; }
    std::int32_t GetSize() const noexcept { return mSize; }
    std::int32_t GetComponentCount() const noexcept { return mComponentCount; }
    const KrzDataTypeTraits* GetBaseType() const noexcept { return mBaseType; }

    // Adds this record to the registry and keeps it sorted. Returns the record registered under
    // the same name before, or null when the name is new; a duplicate name is kept as well. A
    // full registry (50 records) refuses the record and leaves the count unchanged.
    const KrzDataTypeTraits* Register() noexcept;

    // Makes the record answer as a record of no kind from now on.
    static void ResetOperations(KrzDataTypeTraits* record) noexcept;

    // Exact, case-sensitive lookup; "Trigger" is a second name of "Action". Null when unknown.
    static const KrzDataTypeTraits* FindByName(const char* name) noexcept;
    static const KrzDataTypeTraits* Find(const char* name) noexcept { return FindByName(name); }

    static std::int32_t GetRegisteredCount() noexcept;
    // The record at a position of the name-sorted registry; null outside 0 to count - 1.
    static const KrzDataTypeTraits* GetRegistered(std::int32_t index) noexcept;

    // True for the built-in "Bool", "Action", "Integer", "Enum", "Camera Index" and "Visibility".
    static bool IsDiscrete(const KrzDataTypeTraits* record) noexcept;
    // The "Time" record for "Time", the "Number" record for every other record.
    static const KrzDataTypeTraits* GetCurveType(const KrzDataTypeTraits* record) noexcept;
    // Kinds with components (except "Time"): every double component within the tolerance.
    // Others: the same bytes over the value size. False for a null record or value.
    static bool ValuesEqual(const KrzDataTypeTraits* record, const void* a, const void* b,
                            double tolerance) noexcept;

protected:
    constexpr KrzDataTypeTraits(const char* name, std::int32_t size, std::int32_t componentCount,
                                const KrzDataTypeTraits* baseType) noexcept
        : mSize(size), mComponentCount(componentCount), mName(name),
          mBaseType(baseType != nullptr ? baseType : this) {}

    // The kind's operations; the record of no kind answers false and null.
    virtual bool DoSetToDefault(void* value) const noexcept;
    virtual bool DoFromText(const char* text, void* value) const noexcept;
    virtual bool DoToText(char* buffer, std::int32_t bufferSize, const void* value) const noexcept;
    virtual const char* DoGetComponentName(std::int32_t index) const noexcept;

private:
    std::int32_t mSize = 0;
    std::int32_t mComponentCount = 0;
    const char* mName = nullptr;
    const KrzDataTypeTraits* mBaseType = nullptr;
    bool mOperationsReset = false;
};

} // namespace krzsdk
