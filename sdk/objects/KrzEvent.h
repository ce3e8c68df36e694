// Events of the object model: the process-wide event-type registry, the event base, the typed
// event template, the property-changed event and the referenced-document announcement. Type ids are 2, 3, 4, ... in the order event classes first ask; 0 names no type
// (it is also the answer when the registry cannot grow).
#pragma once

#include "foundation/KrzString.h"
#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

class KrzEventTypeRegistry {
public:
    // The id registered for the name; a new name gets the next id. 0 for a null name or when
    // memory is short (nothing is registered then and the counter stays).
    static std::int32_t GetEventTypeId(const char* name) noexcept;
};

class KrzEventBase {
public:
    virtual ~KrzEventBase() = default;
    virtual std::int32_t GetTypeId() const noexcept = 0;
    virtual const char* GetEventName() const noexcept = 0;
};

// Derived is the event class; it supplies `static const char* EventClassName() noexcept`. The id
// is asked of the registry once and cached for the whole process.
template <typename Derived>
class KrzTypedEvent : public KrzEventBase {
public:
    static std::int32_t StaticTypeId() noexcept
    {
        if (sTypeId == 0) sTypeId = KrzEventTypeRegistry::GetEventTypeId(Derived::EventClassName());
        return sTypeId;
    }
    std::int32_t GetTypeId() const noexcept override { return StaticTypeId(); }
    const char* GetEventName() const noexcept override { return Derived::EventClassName(); }

private:
    static inline std::int32_t sTypeId = 0;
};

// Emitted to an object's handlers after one of its property values was written.
class KrzObjectPropertyChanged : public KrzTypedEvent<KrzObjectPropertyChanged> {
public:
    explicit KrzObjectPropertyChanged(const KrzProperty& property) noexcept : mProperty(property) {}
    static const char* EventClassName() noexcept { return "KrzObjectPropertyChanged"; }
    const KrzProperty& GetProperty() const noexcept { return mProperty; }

private:
    KrzProperty mProperty;
};

// Sent by a reader to the handlers of the document it reads when the file names the source file of
// a document that its external references point into, so that the application can load it first.
// The document is the innermost one of the named chain; the parent path joins the names of the
// documents around it with "::", outermost first (empty for a chain of one).
class KrzEventReferencedDocument : public KrzTypedEvent<KrzEventReferencedDocument> {
public:
    KrzEventReferencedDocument(const char* documentName, const char* objectType, const char* parentPath,
                               const char* filePath) noexcept
        : mDocumentName(documentName), mObjectType(objectType), mParentPath(parentPath), mFilePath(filePath)
    {
    }
    static const char* EventClassName() noexcept { return "KrzEventReferencedDocument"; }

    const KrzString& GetDocumentName() const noexcept { return mDocumentName; }
    // The file type name of the document's class, or "Library".
    const KrzString& GetObjectType() const noexcept { return mObjectType; }
    const KrzString& GetParentPath() const noexcept { return mParentPath; }
    // The source file's path (its URL) as the file stores it.
    const KrzString& GetFilePath() const noexcept { return mFilePath; }

private:
    KrzString mDocumentName;
    KrzString mObjectType;
    KrzString mParentPath;
    KrzString mFilePath;
};

} // namespace krzsdk
