// KrzObject: the base of every scene object. An object has a manager, a process-wide unique id, a
// name record, a property table rooted at the object itself, an event handler list and a flag word.
// Objects are made only through their class's Create (KrzManager::CreateObject) and released only
// through Destroy; their memory comes from KrzMalloc. No operation throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzIOChannel.h"
#include "foundation/KrzString.h"
#include "objects/KrzClassInfo.h"
#include "objects/KrzEventHandlerList.h"
#include "objects/KrzObjectNameRecord.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace krzsdk {

class KrzManager;
class KrzDocument;
class KrzScene;
class KrzNode;
class KrzLibrary;
class KrzAnimStack;
class KrzImplementation;
class KrzImplementationFilter;  // foundation/KrzImplementationFilter.h
class KrzObjectFilter;
class KrzStream;
struct KrzConnectNotification;

// What keeps an object by plain pointer outside the connections (a scene's camera settings, a
// document's information record ...): told before the object's destruction runs, it forgets the
// pointer (and must not destroy the object there).
class KrzObjectHolder {
public:
    virtual void ForgetHeldObject(KrzObject* object) noexcept = 0;

protected:
    ~KrzObjectHolder() = default;
};

namespace detail {
// Runs the allocate step of one class: memory, constructor, InitProperties, flag 0x1.
template <typename T>
struct KrzObjectAllocator {
    static KrzObject* Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept;
};
// A block for an object of `objectBytes` with room behind it for the object's property table,
// which InitProperties then builds there, and for a copy of `name`, which the object's name record
// then reads in place (one allocation instead of three); null when memory is short.
void* KrzAllocateObjectBlock(std::size_t objectBytes, const char* name) noexcept;
// Withdraws the room of the newest block when its object's InitProperties did not take it.
void KrzEndObjectBlock() noexcept;
} // namespace detail

// Members every registered class declares for itself: its static class id, GetClassInfo, and the
// (manager, name) constructor the allocate step runs. Concrete classes add Allocate and Create.
#define KRZ_OBJECT_CLASS_BASE(ClassName, ParentName)                                      \
public:                                                                                   \
    static ::krzsdk::KrzClassInfo ClassId;                                                \
    ::krzsdk::KrzClassInfo GetClassInfo() const noexcept override { return ClassId; }     \
    ClassName(const ClassName&) = delete;                                                 \
    ClassName& operator=(const ClassName&) = delete;                                      \
                                                                                          \
protected:                                                                                \
    ClassName(::krzsdk::KrzManager* manager, const char* name) noexcept                   \
        : ParentName(manager, name) {}                                                    \
    ~ClassName() override = default;                                                      \
    template <typename>                                                                   \
    friend struct ::krzsdk::detail::KrzObjectAllocator;                                   \
                                                                                          \
public:

#define KRZ_OBJECT_CLASS(ClassName, ParentName)                                           \
    KRZ_OBJECT_CLASS_BASE(ClassName, ParentName)                                          \
    static ::krzsdk::KrzObject* Allocate(::krzsdk::KrzManager* manager, const char* name, \
                                         ::krzsdk::KrzObject* source) noexcept;           \
    static ClassName* Create(::krzsdk::KrzManager* manager, const char* name) noexcept;   \
    static ClassName* Create(::krzsdk::KrzObject* container, const char* name) noexcept;

#define KRZ_ABSTRACT_OBJECT_CLASS(ClassName, ParentName) KRZ_OBJECT_CLASS_BASE(ClassName, ParentName)

// Definitions that go with the declarations above, one line per class in its source file.
#define KRZ_IMPLEMENT_OBJECT_CLASS(ClassName)                                                         \
    ::krzsdk::KrzClassInfo ClassName::ClassId;                                                        \
    ::krzsdk::KrzObject* ClassName::Allocate(::krzsdk::KrzManager* manager, const char* name,         \
                                             ::krzsdk::KrzObject* source) noexcept                    \
    {                                                                                                 \
        return ::krzsdk::detail::KrzObjectAllocator<ClassName>::Allocate(manager, name, source);      \
    }                                                                                                 \
    ClassName* ClassName::Create(::krzsdk::KrzManager* manager, const char* name) noexcept            \
    {                                                                                                 \
        return static_cast<ClassName*>(::krzsdk::KrzObject::CreateOfClass(manager, ClassId, name));   \
    }                                                                                                 \
    ClassName* ClassName::Create(::krzsdk::KrzObject* container, const char* name) noexcept           \
    {                                                                                                 \
        return static_cast<ClassName*>(::krzsdk::KrzObject::CreateInContainer(container, ClassId, name)); \
    }

#define KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(ClassName) ::krzsdk::KrzClassInfo ClassName::ClassId;

class KrzObject : public KrzContentHolder {
public:
    enum : std::uint32_t {
        FlagConstructed = 0x1,
        FlagSystem = 0x2,
        FlagSavable = 0x4,
        FlagSelected = 0x8,
        FlagContentLoaded = 0x20,
        FlagCloning = 0x10000,
    };

    static KrzClassInfo ClassId;

    // Creation road (see KrzManager::CreateObject).
    static KrzObject* Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept;
    static KrzObject* Create(KrzManager* manager, const char* name) noexcept;
    // Null for a null container or a container without manager.
    static KrzObject* Create(KrzObject* container, const char* name) noexcept;
    // The shared bodies of every class's two Create functions.
    static KrzObject* CreateOfClass(KrzManager* manager, const KrzClassInfo& classId, const char* name) noexcept;
    static KrzObject* CreateInContainer(KrzObject* container, const KrzClassInfo& classId, const char* name) noexcept;

    // Tells the object's holder, unregisters the object from its manager, destructs it (with its
    // owned sources) and frees it.
    void Destroy(bool recursive = false) noexcept;

    // One holder at a time: a new holder (or null) takes the object from the previous one, which
    // is told to forget it.
    void SetHolder(KrzObjectHolder* holder) noexcept;
    KrzObjectHolder* GetHolder() const noexcept { return mHolder; }
    // Ends the holding when `holder` is the object's holder, telling nobody; the object stays.
    void ReleaseHolder(const KrzObjectHolder* holder) noexcept
    {
        if (holder && mHolder == holder) mHolder = nullptr;
    }

    // The process-wide fast-destroy switch: while on, Destruct destroys no owned source and
    // disconnects nothing.
    static void SetFastDestroy(bool on) noexcept;
    static bool GetFastDestroy() noexcept;

    KrzObject(const KrzObject&) = delete;
    KrzObject& operator=(const KrzObject&) = delete;

    // Virtual operations.
    virtual KrzClassInfo GetClassInfo() const noexcept;
    // Copies names and properties from an object of the same static class; returns this object.
    virtual KrzObject& Copy(const KrzObject& other) noexcept;
    // Copy type 0: an independent copy; 1: a reference clone reading through to this object.
    virtual KrzObject* Clone(int copyType, KrzObject* container = nullptr, void* cloneMap = nullptr) noexcept;
    virtual bool IsSelected() const noexcept { return TestFlags(FlagSelected); }
    virtual void SetSelected(bool on) noexcept { SetFlags(FlagSelected, on); }
    bool WriteContent(KrzStream* stream) override;
    bool ReadContent(KrzStream* stream) override;
    virtual const char* Localize(const char* text, const char* defaultText = nullptr) const noexcept;
    virtual KrzString GetUrl() const noexcept;
    virtual bool SetUrl(const char* url) noexcept;
    virtual void ShrinkToFit() noexcept {}
    // Builds the property table and declares the properties; false when the table cannot be built.
    virtual bool InitProperties(KrzObject* source) noexcept;
    virtual void DeclareProperties(bool buildingTemplate) noexcept;
    virtual void Destruct(bool recursive) noexcept;
    virtual void DiscardContent() noexcept {}
    virtual KrzIOChannel* GetContentPeripheral() const noexcept;
    virtual bool ReservedQuery() const noexcept { return false; }
    virtual void MoveToDocument(KrzDocument* document) noexcept;
    virtual const char* GetFileSubType() const noexcept;
    // Empties the list and lets the class add its type words; returns the list.
    virtual KrzTextList& GetTypeWords(KrzTextList& list) const noexcept;
    KrzTextList& GetTypeFlags(KrzTextList& list) const noexcept { return GetTypeWords(list); }
    virtual bool ConnectionNotify(KrzConnectNotification* notification) noexcept;
    virtual bool PropertyNotify(int code, const KrzProperty& property) noexcept;

    // Identity and state.
    KrzManager* GetManager() const noexcept { return mManager; }
    const std::uint64_t& GetUniqueID() const noexcept { return mUniqueId; }
    void SetFlags(std::uint32_t bits, bool on) noexcept { mFlags = on ? (mFlags | bits) : (mFlags & ~bits); }
    bool TestFlags(std::uint32_t bits) const noexcept { return (mFlags & bits) != 0; }
    // The selection bit under the name the exporters know it by: the motion writers export the
    // marked nodes.
    bool IsMarked() const noexcept { return TestFlags(FlagSelected); }
    void SetMarked(bool on) noexcept { SetFlags(FlagSelected, on); }
    void SetAllFlags(std::uint32_t flags) noexcept { mFlags = flags; }
    std::uint32_t GetAllFlags() const noexcept { return mFlags; }
    KrzClassInfo GetRuntimeClassInfo() const noexcept
    {
        return mRuntimeClass.IsNull() ? GetClassInfo() : mRuntimeClass;
    }
    void SetRuntimeClassInfo(const KrzClassInfo& classId) noexcept { mRuntimeClass = classId; }
    bool IsA(const KrzClassInfo& classId) const noexcept { return GetRuntimeClassInfo().Is(classId); }
    bool IsRuntimeClass() const noexcept { return GetRuntimeClassInfo() != GetClassInfo(); }
    bool IsSameClass(const KrzObject* other) const noexcept;
    KrzProperty GetClassTemplateProperty() const noexcept;
    void SetClassTemplateProperty(const KrzProperty& property) noexcept;
    KrzProperty GetRootProperty() const noexcept { return mRootProperty; }

    // Names.
    void SetName(const char* name) noexcept;
    const char* GetName() const noexcept { return mName.GetName().Text(); }
    KrzString GetNameCopy() const noexcept { return mName.GetName(); }
    void SetInitialName(const char* name) noexcept;
    const char* GetInitialName() const noexcept { return mName.GetInitialName().Text(); }
    KrzString GetNameWithNameSpace() const noexcept;
    KrzString GetObjectTypePrefix() const noexcept;
    void SetNameSpacePrefix(const KrzString& prefix) noexcept { mName.SetNameSpacePrefix(prefix.Text()); }
    const KrzString& GetNameSpacePrefix() const noexcept { return mName.GetNameSpacePrefix(); }
    KrzString GetNameWithoutNameSpacePrefix() const noexcept;
    // New strings, last part first; release them with KrzObjectNameRecord::ReleaseSplitParts.
    bool SplitNameSpacePrefix(char separator, KrzArray<KrzString*>& parts) const noexcept;
    const KrzObjectNameRecord& GetNameRecord() const noexcept { return mName; }
    static KrzString StripNameSpace(const KrzString& text) noexcept;
    static KrzString StripNameSpaceText(const char* text) noexcept;
    static const char* StripToLastColon(const char* text) noexcept;

    // Containers.
    KrzDocument* GetDocument() const noexcept;
    KrzScene* GetScene() const noexcept;
    KrzLibrary* GetLibrary() const noexcept;
    KrzDocument* GetRootDocument() const noexcept;

    // Reference clones.
    bool IsReferenceClone() const noexcept;
    KrzObject* GetReferencedObject() const noexcept;
    bool IsReferenced() const noexcept;
    int GetReferencingObjectCount() const noexcept;
    KrzObject* GetReferencingObject(int index) const noexcept;

    // Properties.
    KrzProperty FindProperty(const char* name, bool caseSensitive = true) const noexcept;
    KrzProperty FindProperty(const char* name, const KrzPropertyRef& dataType, bool caseSensitive = true) const noexcept;
    // By a path of names joined by "|" below the object's root; invalid when absent.
    KrzProperty FindPropertyHierarchical(const char* path, bool caseSensitive = true) const noexcept;
    KrzProperty GetFirstProperty() const noexcept;
    KrzProperty GetNextProperty(const KrzProperty& property) const noexcept;
    int GetPropertyCount() const noexcept;
    void ApplyClassDefaults() noexcept;
    void CopyProperties(const KrzObject* other) noexcept;
    bool ContentEquals(const KrzObject& other) const noexcept;
    bool ContentNotEquals(const KrzObject& other) const noexcept { return !ContentEquals(other); }
    void ResetConnectionCaches() noexcept;

    // Content off-loading through the document's content channel. LoadContent: 0 failed or no
    // channel, 1 loaded, 2 already loaded. UnloadContent: 0 failed, no channel or still in use,
    // 1 off-loaded, 2 not loaded.
    int LoadContent() noexcept;
    int UnloadContent() noexcept;
    bool IsContentLoaded() const override { return TestFlags(FlagContentLoaded); }
    void AddContentReference() noexcept { ++mContentLoadCount; }
    int ReleaseContentReference() noexcept;
    bool HasContentReferences() const noexcept { return mContentLoadCount > 0; }

    // User data keyed by a 64-bit value.
    void SetUserDataPointer(std::uint64_t key, void* value) noexcept;
    void* GetUserDataPointer(std::uint64_t key) const noexcept;

    // Implementations: destination objects of class KrzImplementation.
    bool AddImplementation(KrzImplementation* implementation) noexcept;
    bool RemoveImplementation(KrzImplementation* implementation) noexcept;
    bool SetDefaultImplementation(KrzImplementation* implementation) noexcept;
    KrzImplementation* GetDefaultImplementation() const noexcept;
    bool HasDefaultImplementation() const noexcept { return mDefaultImplementation != nullptr; }
    int GetImplementationCount(const KrzImplementationFilter* filter = nullptr) const noexcept;
    KrzImplementation* GetImplementation(int index, const KrzImplementationFilter* filter = nullptr) const noexcept;

    // Typed connection queries on the root property.
    int GetSrcObjectCount(const KrzClassInfo& classId) const noexcept;
    KrzObject* GetSrcObject(const KrzClassInfo& classId, int index) const noexcept;
    int GetDstObjectCount(const KrzClassInfo& classId) const noexcept;
    KrzObject* GetDstObject(const KrzClassInfo& classId, int index) const noexcept;
    // The first source object, at or after `startIndex`, that is a node named `name` (byte for
    // byte); null when none.
    KrzNode* FindSourceNode(const char* name, int startIndex = 0) const noexcept;
    // The first source object of class KrzAnimStack named `name` (case-sensitive); null when
    // none. Used on scenes; defined with the animation classes.
    KrzAnimStack* FindAnimStack(const char* name) const noexcept;

    // Event handlers.
    KrzEventHandlerList& GetEventHandlers() noexcept { return mHandlers; }

protected:
    KrzObject(KrzManager* manager, const char* name) noexcept;
    // Releases the name record, the root property handle and the handlers; the table and the
    // connections are Destruct's work.
    virtual ~KrzObject();

    template <typename>
    friend struct detail::KrzObjectAllocator;
    friend class KrzManager;

private:
    struct UserDataEntry {
        std::uint64_t key;
        void* value;
    };

    void CopyPropertyTree(const KrzProperty& from, const KrzProperty& to) noexcept;
    // A change of the name record, told to whoever keeps objects by name.
    template <typename Change>
    void ChangeName(Change change) noexcept;
    void ReleaseMemory() noexcept;

    KrzEventHandlerList mHandlers;
    KrzProperty mRootProperty;
    KrzObjectNameRecord mName;
    KrzClassInfo mRuntimeClass;
    UserDataEntry* mUserData = nullptr;
    KrzManager* mManager = nullptr;
    KrzImplementation* mDefaultImplementation = nullptr;
    KrzObjectHolder* mHolder = nullptr;
    std::uint64_t mUniqueId = 0;
    std::uint32_t mFlags = FlagSavable | FlagContentLoaded;
    std::int32_t mContentLoadCount = 1;
    std::int32_t mUserDataCount = 0;
    std::int32_t mManagerSlot = -1;  // the manager's list (low bit) and index in it (the rest); a hint checked before use
};

// A plain pointer to an object, forgotten when the object is destroyed: what a holder keeps
// outside the connections. Hold needs T's full declaration; the rest works on a declared T.
template <typename T>
class KrzHeldPointer final : public KrzObjectHolder {
public:
    KrzHeldPointer() noexcept = default;
    KrzHeldPointer(const KrzHeldPointer&) = delete;
    KrzHeldPointer& operator=(const KrzHeldPointer&) = delete;
    ~KrzHeldPointer() { Release(); }

    T* Get() const noexcept { return mObject; }
    // Holds `object` (null: nothing) instead of the current one, which is released, not
    // destroyed. An object taken from another holder is forgotten there.
    void Hold(T* object) noexcept
    {
        Release();
        if (!object) return;
        KrzObject* held = object;
        mObject = object;
        mHeld = held;
        held->SetHolder(this);
    }
    // Forgets the object without touching it and returns it.
    T* Release() noexcept
    {
        T* object = mObject;
        if (mHeld) mHeld->ReleaseHolder(this);
        mObject = nullptr;
        mHeld = nullptr;
        return object;
    }
    void ForgetHeldObject(KrzObject* object) noexcept override
    {
        if (object != mHeld) return;
        mObject = nullptr;
        mHeld = nullptr;
    }

private:
    T* mObject = nullptr;
    KrzObject* mHeld = nullptr;
};

namespace detail {
template <typename T>
KrzObject* KrzObjectAllocator<T>::Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept
{
    void* memory = KrzAllocateObjectBlock(sizeof(T), name);
    if (!memory) return nullptr;
    T* object = ::new (memory) T(manager, name);
    const bool initialised = object->InitProperties(source);
    KrzEndObjectBlock();
    if (!initialised) {
        // A class template or table that could not be built: undo what InitProperties counted.
        object->KrzObject::Destruct(false);
        object->ReleaseMemory();
        return nullptr;
    }
    object->SetFlags(KrzObject::FlagConstructed, true);
    return object;
}
} // namespace detail

} // namespace krzsdk
