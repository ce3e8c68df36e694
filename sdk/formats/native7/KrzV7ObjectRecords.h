// Object records of version 7 files, the parts that need no reader or writer state: the class of
// a record of an unknown kind (made up at run time when nothing fits, at most a budget per read),
// the application of a file's property template to a new object, and the creation routine of a
// record's object by class, definition name or reference clone. Nothing here throws.
#pragma once

#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzManager;
class KrzObject;
class KrzStatus;
class KrzTemplateObjectMap;

// Classes a single read may make up for unknown records; later unknown kinds of that read are
// read as their parent class.
constexpr std::int32_t kKrzV7RuntimeClassesPerRead = 256;

// The class for a record of an unknown kind: the definitions of the three "KKrz..." words, the
// class registered for (type word, subtype), the subtype or the type word as a class name, else a
// class "<type word>_<subtype>" registered now, derived from the parent and made by its allocator.
// With a count of the classes this read made, registering adds one; at kKrzV7RuntimeClassesPerRead
// the parent class is given instead and code 3 reported on the status (when given). Null without
// manager or parent, and when memory runs short on the way (code 2 on the status, no class made).
KrzClassInfo FindClassForRecord(KrzManager* manager, const char* typeWord, const char* subtype,
                                const KrzClassInfo& parentClass, std::int32_t* runtimeClassCount = nullptr,
                                KrzStatus* status = nullptr) noexcept;

// Registers the class "name" for a record of that type word and subtype, derived from the parent
// and made by its allocator (an earlier registration of the name is found). Null, code 2 on the
// status and no class left registered when memory runs short on the way.
KrzClassInfo KrzV7RegisterRecordClass(KrzManager* manager, const char* name, const KrzClassInfo& parentClass,
                                      const char* typeWord, const char* subtype, KrzStatus* status) noexcept;

// Copies the template object's own values and own flags to the object: into properties of the same
// hierarchical name that hold no value of their own, and into new properties made like the
// template's where the object lacks them (under the parent of the same name). Nulls do nothing.
void KrzV7ApplyTemplateObject(const KrzObject* templateObject, KrzObject* object) noexcept;
// The same with the template the map holds for the object's run-time class; nothing without one.
void ApplyPropertyTemplate(const KrzTemplateObjectMap* templates, KrzObject* object) noexcept;

// The creation routine of a record's object of class `classId` (see CreateObjectOfClass): a
// reference clone of a loaded referenced object of that class, else an object of the class
// registered under the definition name when it is one of that class, else one of the class itself;
// the template applied. A referenced object whose content cannot be loaded is left alone.
KrzObject* KrzV7CreateRecordObject(KrzManager* manager, const KrzClassInfo& classId, const char* name,
                                   KrzObject* referencedObject, const KrzTemplateObjectMap* templates,
                                   const char* definitionName) noexcept;

template <typename C>
C* CreateObjectOfClass(KrzManager* manager, const char* name, KrzObject* referencedObject,
                       const KrzTemplateObjectMap* templates, const char* definitionName = nullptr) noexcept
{
    return static_cast<C*>(KrzV7CreateRecordObject(manager, C::ClassId, name, referencedObject, templates,
                                                   definitionName));
}

// The generic road's creation for a class found by FindClassForRecord: with a referenced object, a
// reference clone of it (renamed), or an object of the class when cloning fails; without one, an
// object of the class. The template applied; null when nothing could be made.
KrzObject* KrzV7CreateGenericObject(KrzManager* manager, const KrzClassInfo& classId, const char* name,
                                    KrzObject* referencedObject, const KrzTemplateObjectMap* templates) noexcept;

} // namespace krzsdk
