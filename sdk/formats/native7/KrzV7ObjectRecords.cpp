#include "formats/native7/KrzV7ObjectRecords.h"

#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyFlagSet.h"

#include <cstring>

namespace krzsdk {

namespace {

const char* OrEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// Loads a referenced object's content when it is off-loaded; false when that fails.
bool EnsureContentLoaded(KrzObject* object) noexcept
{
    return object->IsContentLoaded() || object->LoadContent() != 0;
}

// A reference clone carrying the record's name; null when cloning fails.
KrzObject* ReferenceCloneNamed(KrzObject* source, const char* name) noexcept
{
    KrzObject* clone = source->Clone(1);
    if (clone != nullptr) clone->SetInitialName(OrEmpty(name));
    return clone;
}

bool IsOwnFlag(const KrzProperty& property, std::uint32_t bit) noexcept { return !property.GetFlagInheritType(bit); }

} // namespace

KrzClassInfo FindClassForRecord(KrzManager* manager, const char* typeWord, const char* subtype,
                                const KrzClassInfo& parentClass, std::int32_t* runtimeClassCount,
                                KrzStatus* status) noexcept
{
    if (manager == nullptr || parentClass.IsNull()) return KrzClassInfo();
    typeWord = OrEmpty(typeWord);
    subtype = OrEmpty(subtype);

    struct Definition {
        const char* typeWord;
        const char* className;
    };
    static constexpr Definition kDefinitions[] = {
        {"KKrzProceduralGeometry", "YmraProceduralGeometryDefinition"},
        {"KKrzEnvironment", "YmraEnvironmentDefinition"},
        {"KKrzSwatchScene", "YmraSwatchSceneDefinition"},
    };
    for (const Definition& definition : kDefinitions) {
        if (std::strcmp(typeWord, definition.typeWord) != 0) continue;
        const KrzClassInfo found = KrzManager::FindClass(definition.className);
        if (!found.IsNull()) return found;
        break;
    }
    KrzClassInfo found = manager->FindClassByFileType(typeWord, subtype);
    if (found.IsNull() && *subtype != '\0') found = KrzManager::FindClass(subtype);
    if (found.IsNull() && *typeWord != '\0') found = KrzManager::FindClass(typeWord);
    if (!found.IsNull()) return found;

    KrzString name(typeWord);
    name += "_";
    name += subtype;
    // Only the classes registered now count against the budget: a name known from an earlier read
    // of the same manager is found again for free.
    const KrzClassInfo known = KrzManager::FindClass(name.Text());
    if (!known.IsNull()) return known;
    if (runtimeClassCount != nullptr) {
        if (*runtimeClassCount >= kKrzV7RuntimeClassesPerRead) {
            if (status != nullptr) {
                status->SetCode(KrzStatusCode::InvalidParameter,
                                "Too many unknown object kinds; \"%s\" objects are read as \"%s\"", name.Text(),
                                parentClass.GetName());
            }
            return parentClass;
        }
        ++*runtimeClassCount;
    }
    const KrzAllocateFunction allocate = parentClass.GetRecord() != nullptr ? parentClass.GetRecord()->allocate : nullptr;
    const KrzClassInfo registered = manager->RegisterRuntimeClass(name.Text(), parentClass, allocate, typeWord, subtype);
    return registered.IsNull() ? parentClass : registered;
}

void KrzV7ApplyTemplateObject(const KrzObject* templateObject, KrzObject* object) noexcept
{
    if (templateObject == nullptr || object == nullptr || templateObject == object) return;
    const KrzPropertyRef objectRoot = object->GetRootProperty().GetHandle();
    const KrzPropertyRef templateRoot = templateObject->GetRootProperty().GetHandle();
    objectRoot.BeginNameIndex();
    for (KrzProperty source = templateObject->GetFirstProperty(); source.IsValid();
         source = templateObject->GetNextProperty(source)) {
        const bool valueOwn = source.GetValueInheritType() == 0;
        const bool anyFlagOwn = !source.GetFlagInheritType(KrzPropertyFlagSet::kAllFlags);
        if (!valueOwn && !anyFlagOwn) continue;
        const KrzString path = source.GetHierarchicalName();
        KrzProperty target = object->FindPropertyHierarchical(path.Text(), true);
        if (target.IsValid()) {
            if (valueOwn && target.GetValueInheritType() != 0) target.CopyValue(source);
            for (std::uint32_t bit = 1; bit <= KrzPropertyFlagSet::kAllFlags; bit <<= 1) {
                if (IsOwnFlag(source, bit) && !IsOwnFlag(target, bit)) target.ModifyFlag(bit, source.GetFlag(bit));
            }
            continue;
        }
        const KrzProperty sourceParent = source.GetParent();
        KrzProperty parent;
        if (sourceParent.GetHandle() == templateRoot) {
            parent = object->GetRootProperty();
        } else {
            parent = object->FindPropertyHierarchical(sourceParent.GetHierarchicalName().Text(), true);
        }
        if (!parent.IsValid()) continue;
        KrzProperty created = KrzProperty::CreateCopy(parent, source, false);
        if (created.IsValid()) created.CopyValue(source);
    }
    objectRoot.EndNameIndex();
}

KrzObject* KrzV7CreateRecordObject(KrzManager* manager, const KrzClassInfo& classId, const char* name,
                                   KrzObject* referencedObject, const KrzTemplateObjectMap* templates,
                                   const char* definitionName) noexcept
{
    if (manager == nullptr || classId.IsNull()) return nullptr;
    KrzObject* object = nullptr;
    // A referenced object that cannot be loaded stays as it is; the record gets an object of its own.
    if (referencedObject != nullptr && referencedObject->IsA(classId) && EnsureContentLoaded(referencedObject)) {
        object = ReferenceCloneNamed(referencedObject, name);
        if (object != nullptr && !object->IsA(classId)) {
            object->Destroy();
            object = nullptr;
        }
    }
    if (object == nullptr && definitionName != nullptr && *definitionName != '\0') {
        const KrzClassInfo definition = KrzManager::FindClass(definitionName);
        if (!definition.IsNull()) {
            object = manager->CreateObject(definition, name);
            if (object != nullptr && !object->IsA(classId)) {
                object->Destroy();
                object = nullptr;
            }
        }
    }
    if (object == nullptr) object = manager->CreateObject(classId, name);
    if (object != nullptr) ApplyPropertyTemplate(templates, object);
    return object;
}

KrzObject* KrzV7CreateGenericObject(KrzManager* manager, const KrzClassInfo& classId, const char* name,
                                    KrzObject* referencedObject, const KrzTemplateObjectMap* templates) noexcept
{
    if (manager == nullptr || classId.IsNull()) return nullptr;
    KrzObject* object = nullptr;
    if (referencedObject != nullptr && EnsureContentLoaded(referencedObject))
        object = ReferenceCloneNamed(referencedObject, name);
    if (object == nullptr) object = manager->CreateObject(classId, name);
    if (object != nullptr) ApplyPropertyTemplate(templates, object);
    return object;
}

} // namespace krzsdk

namespace krzsdk {

// Reads keep no template map of their own yet: nothing to apply.
void ApplyPropertyTemplate(const KrzTemplateObjectMap* /*templates*/, KrzObject* /*object*/) noexcept {}

} // namespace krzsdk
