// KrzClassInfo: the handle of a class record (name, parent, allocate function, file type and
// subtype names, object-name prefix, class template root property, live instance count). Copies
// share the record; the null id answers every getter with the empty text, null or 0.
#pragma once

#include "foundation/KrzString.h"
#include "objects/KrzPropertyRef.h"

#include <cstdint>

namespace krzsdk {

class KrzManager;
class KrzObject;
namespace detail {
struct KrzDeclarationTrace;
}

using KrzAllocateFunction = KrzObject* (*)(KrzManager* manager, const char* name, KrzObject* source);

struct KrzClassRecord {
    KrzString name;
    KrzClassRecord* parent;
    KrzAllocateFunction allocate;
    KrzString fileTypeName;
    KrzString fileSubTypeName;
    KrzString objectTypePrefix;
    KrzPropertyRef rootProperty;
    std::int32_t instanceCount;
    // What the build of the class template declared, for its later instances; goes with it.
    detail::KrzDeclarationTrace* declarations;
};

class KrzClassInfo {
public:
    KrzClassInfo() noexcept = default;
    explicit KrzClassInfo(KrzClassRecord* record) noexcept : mRecord(record) {}
    // Builds a new record (owned by whoever registers the class; released by Destroy). Null type
    // names become empty texts. The id stays null when memory is short.
    KrzClassInfo(const char* name, const KrzClassInfo& parent, KrzAllocateFunction allocate,
                 const char* fileTypeName, const char* fileSubTypeName) noexcept;

    // Releases the record; nothing happens to a record the class registry holds.
    void Destroy() noexcept;

    KrzClassRecord* GetRecord() const noexcept { return mRecord; }
    bool IsNull() const noexcept { return mRecord == nullptr; }
    const char* GetName() const noexcept;
    KrzClassInfo GetParent() const noexcept;
    // Asked for every object that is made, listed or queried by class: inline.
    bool Is(const KrzClassInfo& other) const noexcept
    {
        for (const KrzClassRecord* record = mRecord; record; record = record->parent) {
            if (record == other.mRecord) return true;
        }
        return false;
    }
    bool operator==(const KrzClassInfo& other) const noexcept { return mRecord == other.mRecord; }
    bool operator!=(const KrzClassInfo& other) const noexcept { return mRecord != other.mRecord; }

    KrzObject* Allocate(KrzManager* manager, const char* name, KrzObject* source) const noexcept
    {
        if (!mRecord || !mRecord->allocate) return nullptr;
        return mRecord->allocate(manager, name, source);
    }
    bool SetAllocator(KrzAllocateFunction allocate) noexcept;

    const char* GetFileTypeName(bool inherit) const noexcept;
    const char* GetFileSubTypeName() const noexcept;
    bool SetFileTypeName(const char* text) noexcept;
    bool SetFileSubTypeName(const char* text) noexcept;
    const char* GetObjectTypePrefix() const noexcept;
    void SetObjectTypePrefix(const char* text) noexcept;

    KrzPropertyRef* GetRootProperty() const noexcept { return mRecord ? &mRecord->rootProperty : nullptr; }

    std::int32_t IncreaseInstanceCount() noexcept { return mRecord ? ++mRecord->instanceCount : 0; }
    std::int32_t DecreaseInstanceCount() noexcept { return mRecord ? --mRecord->instanceCount : 0; }
    std::int32_t GetInstanceCount() const noexcept { return mRecord ? mRecord->instanceCount : 0; }

private:
    KrzClassRecord* mRecord = nullptr;
};

} // namespace krzsdk
