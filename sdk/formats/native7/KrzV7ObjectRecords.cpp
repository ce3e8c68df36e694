// Object records of version 7 files: the creation routines and the template, then the reader's
// dispatch of every record to its kind and the writer's record header.
#include "formats/native7/KrzV7ObjectRecords.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyFlagSet.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstring>

namespace krzsdk {

namespace {

// Used where a null text would break strcmp, strlen or the reading of the first character; null
// and empty are treated alike from then on.
const char* OrEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// Loads a referenced object's content when it is off-loaded; false when that fails.
bool EnsureContentLoaded(KrzObject* object) noexcept
{
    // LoadContent runs only when the content is not there yet, and a return of 0 counts as
    // failure.
    return object->IsContentLoaded() || object->LoadContent() != 0;
}

// A reference clone carrying the record's name; null when cloning fails.
KrzObject* ReferenceCloneNamed(KrzObject* source, const char* name) noexcept
{
    KrzObject* clone = source->Clone(1);
    if (clone != nullptr) clone->SetInitialName(OrEmpty(name));
    return clone;
}

// A flag is the property's own when it is not inherited; the template copy asks this of both
// sides, one bit at a time.
bool IsOwnFlag(const KrzProperty& property, std::uint32_t bit) noexcept { return !property.GetFlagInheritType(bit); }

} // namespace

// Picks the class for a record by trying sources in turn: the definition table, the class
// registered for both words, a class named like the subtype, a class named like the type word, and
// last a class named from both words, which is registered under parentClass if it does not exist
// yet. A null result means that no object can be made for the record.
KrzClassInfo FindClassForRecord(KrzManager* manager, const char* typeWord, const char* subtype,
                                const KrzClassInfo& parentClass, std::int32_t* runtimeClassCount,
                                KrzStatus* status) noexcept
{
    // No status is set here; the creation routines turn the null class into a null object and the
    // record is passed over.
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
    // A type word in the table prefers its definition class. If that class is not registered, the
    // break leaves the table and the ordinary look-ups below still run.
    for (const Definition& definition : kDefinitions) {
        if (std::strcmp(typeWord, definition.typeWord) != 0) continue;
        const KrzClassInfo found = KrzManager::FindClass(definition.className);
        if (!found.IsNull()) return found;
        break;
    }
    KrzClassInfo found = manager->FindClassByFileType(typeWord, subtype);
    // The subtype is tried before the type word because it is the narrower of the two. The tests
    // for an empty text keep a missing word from being looked up as a class name.
    if (found.IsNull() && *subtype != '\0') found = KrzManager::FindClass(subtype);
    if (found.IsNull() && *typeWord != '\0') found = KrzManager::FindClass(typeWord);
    if (!found.IsNull()) return found;

    // The two words are joined by an underscore: "Foo" with "Bar" gives "Foo_Bar", 3 + 1 + 3 = 7
    // characters, and "Foo" with an empty subtype gives "Foo_". The length check below counts on
    // this form, so a change of the separator has to change both.
    KrzString name(typeWord);
    name += "_";
    name += subtype;
    // A name a failed allocation cut short would find or make another class: none is made.
    if (name.Length() != std::strlen(typeWord) + 1 + std::strlen(subtype)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return KrzClassInfo();
    }
    // Only the classes registered now count against the budget: a name known from an earlier read
    // of the same manager is found again for free.
    const KrzClassInfo known = KrzManager::FindClass(name.Text());
    if (!known.IsNull()) return known;
    // A null counter means that no budget applies. With a counter, the record that finds the
    // budget used up gets parentClass itself, so its object is still read, while the status
    // carries a message naming both classes.
    if (runtimeClassCount != nullptr) {
        if (*runtimeClassCount >= kKrzV7RuntimeClassesPerRead) {
            if (status != nullptr) {
                status->SetCode(KrzStatusCode::InvalidParameter,
                                "Too many unknown object kinds; \"%s\" objects are read as \"%s\"", name.Text(),
                                parentClass.GetName());
            }
            return parentClass;
        }
        // Counted before the registration is tried, so an attempt that fails for memory uses up
        // one place as well.
        ++*runtimeClassCount;
    }
    return KrzV7RegisterRecordClass(manager, name.Text(), parentClass, typeWord, subtype, status);
}

// Registers a class for a record's words and checks that the registration kept them whole. The
// name, typeWord and subtype must not be null, as the comparison below guards only the registered
// side.
KrzClassInfo KrzV7RegisterRecordClass(KrzManager* manager, const char* name, const KrzClassInfo& parentClass,
                                      const char* typeWord, const char* subtype, KrzStatus* status) noexcept
{
    const auto same = [](const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b) == 0; };
    // The new class borrows its parent's allocator, so its objects are built as parent objects and
    // differ in class name and file words. A parent without a class record hands on a null
    // allocator.
    const KrzAllocateFunction allocate = parentClass.GetRecord() != nullptr ? parentClass.GetRecord()->allocate : nullptr;
    KrzClassInfo registered = manager->RegisterRuntimeClass(name, parentClass, allocate, typeWord, subtype);
    // A record whose texts could not all be copied names another class (an empty name, no file
    // type): it goes again.
    if (!registered.IsNull() && (!same(registered.GetName(), name) || !same(registered.GetFileTypeName(false), typeWord) ||
                                 !same(registered.GetFileSubTypeName(), subtype))) {
        manager->UnregisterClass(registered);
        registered = KrzClassInfo();
    }
    // Registration fails only for memory; the record is then not read as another class.
    if (registered.IsNull() && status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    return registered;
}

// Copies onto an object what its template sets itself. Values and flags the object already owns
// are kept, inherited ones are filled, and properties it lacks are created. The creation routines
// call this before the record's properties are read, so the record has the last word.
void KrzV7ApplyTemplateObject(const KrzObject* templateObject, KrzObject* object) noexcept
{
    if (templateObject == nullptr || object == nullptr || templateObject == object) return;
    const KrzPropertyRef objectRoot = object->GetRootProperty().GetHandle();
    const KrzPropertyRef templateRoot = templateObject->GetRootProperty().GetHandle();
    // The walk below looks up the object's properties by path again and again, and the name index
    // is open for just that time. Every way through the loop must reach EndNameIndex, so no return
    // may be put in between.
    objectRoot.BeginNameIndex();
    for (KrzProperty source = templateObject->GetFirstProperty(); source.IsValid();
         source = templateObject->GetNextProperty(source)) {
        const bool valueOwn = source.GetValueInheritType() == 0;
        const bool anyFlagOwn = !source.GetFlagInheritType(KrzPropertyFlagSet::kAllFlags);
        // A template property that inherits both its value and its flags has nothing of its own to
        // pass on.
        if (!valueOwn && !anyFlagOwn) continue;
        const KrzString path = source.GetHierarchicalName();
        KrzProperty target = object->FindPropertyHierarchical(path.Text(), true);
        if (target.IsValid()) {
            // The value is copied only where the object still inherits its own; a value set on the
            // object, for example one brought along by a clone, stays.
            if (valueOwn && target.GetValueInheritType() != 0) target.CopyValue(source);
            // Goes through the flags one bit at a time: a mask of 7 would visit 1, 2 and 4 and
            // stop at 8. The mask must leave the top bit of the 32 free, since shifting that bit
            // out gives 0 and the loop would not end.
            for (std::uint32_t bit = 1; bit <= KrzPropertyFlagSet::kAllFlags; bit <<= 1) {
                if (IsOwnFlag(source, bit) && !IsOwnFlag(target, bit)) target.ModifyFlag(bit, source.GetFlag(bit));
            }
            continue;
        }
        const KrzProperty sourceParent = source.GetParent();
        KrzProperty parent;
        // A top-level property hangs on the template's root, and its counterpart is the object's
        // root, taken directly. A deeper property needs its parent found by path in the object.
        if (sourceParent.GetHandle() == templateRoot) {
            parent = object->GetRootProperty();
        } else {
            parent = object->FindPropertyHierarchical(sourceParent.GetHierarchicalName().Text(), true);
        }
        // A child whose parent the object does not have is left out rather than hung somewhere
        // else.
        if (!parent.IsValid()) continue;
        KrzProperty created = KrzProperty::CreateCopy(parent, source, false);
        // The value is copied here even if just a flag was the template's own, because a property
        // new to the object has no value to protect.
        if (created.IsValid()) created.CopyValue(source);
    }
    objectRoot.EndNameIndex();
}

// Makes a record's object from the first source that works: a clone of the referenced object, the
// class called definitionName, then classId itself. The first two must yield an object of classId,
// which lets the typed callers treat the result as that class. The template is applied whichever
// source was used.
KrzObject* KrzV7CreateRecordObject(KrzManager* manager, const KrzClassInfo& classId, const char* name,
                                   KrzObject* referencedObject, const KrzTemplateObjectMap* templates,
                                   const char* definitionName) noexcept
{
    if (manager == nullptr || classId.IsNull()) return nullptr;
    KrzObject* object = nullptr;
    // A referenced object that cannot be loaded stays as it is; the record gets an object of its own.
    if (referencedObject != nullptr && referencedObject->IsA(classId) && EnsureContentLoaded(referencedObject)) {
        object = ReferenceCloneNamed(referencedObject, name);
        // Checked again on the clone, not just on its source; one of another class is destroyed
        // and the next source is tried.
        if (object != nullptr && !object->IsA(classId)) {
            object->Destroy();
            object = nullptr;
        }
    }
    // The definition class is optional. A null or empty name, a class that is not registered, or
    // an object that is not a classId all lead on to plain creation.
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

// The looser sister of KrzV7CreateRecordObject, for classes with no type of their own in the code.
// A clone is taken whatever its class, so the result need not be a classId; a caller that wants to
// cast it has to test it first.
KrzObject* KrzV7CreateGenericObject(KrzManager* manager, const KrzClassInfo& classId, const char* name,
                                    KrzObject* referencedObject, const KrzTemplateObjectMap* templates) noexcept
{
    if (manager == nullptr || classId.IsNull()) return nullptr;
    KrzObject* object = nullptr;
    if (referencedObject != nullptr && EnsureContentLoaded(referencedObject))
        object = ReferenceCloneNamed(referencedObject, name);
    // Reached when there is no reference, its content could not be loaded, or cloning failed.
    if (object == nullptr) object = manager->CreateObject(classId, name);
    if (object != nullptr) ApplyPropertyTemplate(templates, object);
    return object;
}

} // namespace krzsdk

namespace krzsdk {

void ApplyPropertyTemplate(const KrzTemplateObjectMap* templates, KrzObject* object) noexcept
{
    if (templates == nullptr || object == nullptr) return;
    // The template is chosen by the object's run-time class, not by the class the record asked
    // for. A null from Find ends in the called routine's own check and leaves the object as
    // created.
    KrzV7ApplyTemplateObject(templates->Find(object->GetRuntimeClassInfo()), object);
}

// --- Reader members ------------------------------------------------------------------------------

namespace {

// Compares whole words and takes no null. ReadObject sees to that by turning back a null type word
// and replacing a null subtype or name with an empty text.
bool Is(const char* text, const char* word) noexcept { return std::strcmp(text, word) == 0; }

// Asked in two places with a default of true: for shape geometry, which then loses just its own
// reader, and for blend shapes and their channels, which are then dropped.
constexpr const char kShapeOption[] = "Import|AdvOptGrp|FileFormat|Krz|Shape";

// The road for records without a reader of their own. parentClass is the base for a class that has
// to be registered on the spot, so an unknown geometry still becomes a KrzGeometry kind. Nothing
// but properties is read from the record.
KrzObject* ReadGenericObject(KrzFormatReaderV7& reader, KrzDocument* document, const char* typeWord, const char* subtype,
                                                const char* name, std::int64_t id, KrzObject* referencedObject,
                                                const KrzClassInfo& parentClass)
{
    KrzReaderV7Impl& impl = *reader.GetImpl();
    const KrzClassInfo classId =
        FindClassForRecord(impl.manager, typeWord, subtype, parentClass, &impl.runtimeClassCount, impl.status);
    KrzObject* object = KrzV7CreateGenericObject(impl.manager, classId, name, referencedObject, &impl.propertyTemplates);
    if (object == nullptr) return nullptr;
    // Progress comes before the properties, as ReadObjectProperties leaves it to its callers.
    impl.ReportObjectProgress(object);
    reader.ReadObjectProperties(object);
    reader.RegisterAndConnect(id, object, document);
    return object;
}

// Chooses the branch by type word and then by subtype. Most branches follow one course: create the
// object, report progress, read its content, register it by id and connect it to the document. A
// branch that cannot create its object returns quietly, and words no branch takes end at the
// generic reader on the last line.
void ReadObjectOfKind(KrzFormatReaderV7& reader, KrzDocument* document, const char* typeWord, const char* subtype,
                                         const char* name, std::int64_t id, KrzObject* referencedObject,
                                         KrzExternalReferenceTable* /*references*/)
{
    KrzReaderV7Impl& impl = *reader.GetImpl();
    KrzManager* manager = impl.manager;
    KrzTemplateObjectMap* templates = &impl.propertyTemplates;
    // Null when the document is not a scene, which the branches treat in two ways: deformers and
    // poses are then dropped, while containers, control set plugs, caches and global settings miss
    // their row and fall through to the generic reader.
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    KrzObject* const reference = referencedObject;

    // The rows whose object is made by a class's creation routine and read by one kind reader.
    auto simple = [&](auto* object, auto read) {
        // Takes over the null check for the rows below, which pass the result of creation straight
        // in.
        if (object == nullptr) return;
        impl.ReportObjectProgress(object);
        (reader.*read)(object);
        // Registration comes last because RegisterAndConnect may destroy the object.
        reader.RegisterAndConnect(id, object, document);
    };

    if (Is(typeWord, "SceneInfo")) return;
    // There is no return here: once the parameters are read, the record runs on through the chain
    // to the generic reader at the end.
    if (Is(typeWord, "PluginParameters")) reader.ReadExtensionParameters(name, subtype);

    if (Is(typeWord, "Model")) {
        KrzNode* node = CreateObjectOfClass<KrzNode>(manager, name, reference, templates);
        if (node == nullptr) return;
        // The list keeps the bare node pointer from before the node is read, so RegisterAndConnect
        // must strike the entry out if it destroys the node.
        impl.modelNames.AddUnsorted(node->GetName(), node);
        impl.ReportObjectProgress(node);
        reader.ReadModel(node);
        reader.RegisterAndConnect(id, node, document);
        return;
    }
    if (Is(typeWord, "NodeAttribute")) {
        // The object comes back from a single call that also gets the subtype and the reference,
        // so progress can be reported only afterwards.
        KrzNodeAttribute* attribute = reader.ReadNodeAttribute(document, subtype, name, id, reference);
        if (attribute == nullptr) return;
        impl.ReportObjectProgress(attribute);
        reader.RegisterAndConnect(id, attribute, document);
        return;
    }
    if (Is(typeWord, "Geometry")) {
        // The words are compared whole, so "Nurb", "NurbsSurface" and "NurbsCurve" cannot be taken
        // for one another and the order of these tests does not matter.
        if (Is(subtype, "Mesh")) return simple(CreateObjectOfClass<KrzMesh>(manager, name, reference, templates), &KrzFormatReaderV7::ReadMeshBody);
        if (Is(subtype, "Nurb")) return simple(CreateObjectOfClass<KrzNurbs>(manager, name, reference, templates), &KrzFormatReaderV7::ReadNurbsBody);
        if (Is(subtype, "NurbsSurface"))
            return simple(CreateObjectOfClass<KrzNurbsSurface>(manager, name, reference, templates), &KrzFormatReaderV7::ReadNurbsSurfaceBody);
        if (Is(subtype, "Patch")) return simple(CreateObjectOfClass<KrzPatch>(manager, name, reference, templates), &KrzFormatReaderV7::ReadSurfacePatch);
        if (Is(subtype, "NurbsCurve"))
            return simple(CreateObjectOfClass<KrzNurbsCurve>(manager, name, reference, templates), &KrzFormatReaderV7::ReadNurbsCurveBody);
        if (Is(subtype, "TrimNurbsSurface"))
            return simple(CreateObjectOfClass<KrzTrimNurbsSurface>(manager, name, reference, templates),
                          &KrzFormatReaderV7::ReadTrimNurbsSurfaceBody);
        if (Is(subtype, "Boundary"))
            return simple(CreateObjectOfClass<KrzBoundary>(manager, name, reference, templates), &KrzFormatReaderV7::ReadBoundaryBody);
        if (Is(subtype, "Line")) return simple(CreateObjectOfClass<KrzLine>(manager, name, reference, templates), &KrzFormatReaderV7::ReadLineBody);
        // With the shape option off a shape record takes the generic road: the class registered
        // for it (a shape) with only its properties.
        if (Is(subtype, "Shape") && impl.GetBoolOption(kShapeOption, true))
            return simple(CreateObjectOfClass<KrzShape>(manager, name, reference, templates), &KrzFormatReaderV7::ReadShapeBody);
        ReadGenericObject(reader, document, typeWord, subtype, name, id, reference, KrzGeometry::ClassId);
        return;
    }
    if (Is(typeWord, "Material")) {
        // A material whose id is already known is passed over, so of two material records with the
        // same id the first stands. The other branches make no such test.
        if (impl.FindObject(id) != nullptr) return;
        // A reference of another class is dropped here, because ReadMaterial expects a surface
        // material; the material is then read as if it had no reference.
        KrzSurfaceMaterial* source =
            reference != nullptr && reference->IsA(KrzSurfaceMaterial::ClassId) ? static_cast<KrzSurfaceMaterial*>(reference) : nullptr;
        KrzSurfaceMaterial* material = reader.ReadMaterial(name, subtype, source);
        if (material == nullptr) return;
        impl.ReportObjectProgress(material);
        reader.RegisterAndConnect(id, material, document);
        return;
    }
    // The extra name makes the texture an object of that definition class when it is registered
    // and derives from KrzFileTexture; otherwise a plain KrzFileTexture is made.
    if (Is(typeWord, "Texture"))
        return simple(CreateObjectOfClass<KrzFileTexture>(manager, name, reference, templates, "YmraTextureDefinition"),
                      &KrzFormatReaderV7::ReadTexture);
    if (Is(typeWord, "Thumbnail"))
        return simple(CreateObjectOfClass<KrzThumbnail>(manager, name, reference, templates), &KrzFormatReaderV7::ReadThumbnail);
    if (Is(typeWord, "Video")) return simple(CreateObjectOfClass<KrzVideo>(manager, name, reference, templates), &KrzFormatReaderV7::ReadVideo);
    if (Is(typeWord, "Container") && scene != nullptr)
        return simple(CreateObjectOfClass<KrzContainer>(manager, name, reference, templates), &KrzFormatReaderV7::ReadContainer);
    if (Is(typeWord, "Deformer")) {
        if (scene == nullptr) return;
        if (Is(subtype, "Skin")) return simple(CreateObjectOfClass<KrzSkin>(manager, name, reference, templates), &KrzFormatReaderV7::ReadDeformerSkin);
        if (Is(subtype, "Cluster")) return simple(CreateObjectOfClass<KrzCluster>(manager, name, reference, templates), &KrzFormatReaderV7::ReadCluster);
        if (Is(subtype, "VertexCacheDeformer"))
            return simple(CreateObjectOfClass<KrzVertexCacheDeformer>(manager, name, reference, templates),
                          &KrzFormatReaderV7::ReadVertexCacheDeformer);
        if (Is(subtype, "BlendShape") || Is(subtype, "BlendShapeChannel")) {
            // With the option off both kinds vanish without an object or an id, unlike shape
            // geometry, which still goes to the generic reader.
            if (!impl.GetBoolOption(kShapeOption, true)) return;
            if (Is(subtype, "BlendShape"))
                return simple(CreateObjectOfClass<KrzBlendShape>(manager, name, reference, templates), &KrzFormatReaderV7::ReadBlendShape);
            return simple(CreateObjectOfClass<KrzBlendShapeChannel>(manager, name, reference, templates),
                          &KrzFormatReaderV7::ReadBlendShapeChannel);
        }
        ReadGenericObject(reader, document, typeWord, subtype, name, id, reference, KrzDeformer::ClassId);
        return;
    }
    if (Is(typeWord, "Pose")) {
        if (scene == nullptr) return;
        if (Is(subtype, "CharacterPose")) {
            // The scene makes character poses and addresses them by index; a negative index means
            // that none was made. For that reason a good pose is registered by id alone, and a
            // failed one is removed through the scene by the same index.
            const int index = scene->CreateCharacterPose(name);
            KrzCharacterPose* pose = index >= 0 ? scene->GetCharacterPose(index) : nullptr;
            if (pose == nullptr) return;
            impl.ReportObjectProgress(pose);
            if (reader.ReadCharacterPose(pose)) reader.RegisterObject(id, pose);
            else scene->DestroyCharacterPose(index);
            return;
        }
        const bool bindPose = Is(subtype, "BindPose");
        // Just the two pose kinds are accepted; the flag tells the shared reader which of them it
        // has, and other subtypes are dropped.
        if (!bindPose && !Is(subtype, "RestPose")) return;
        KrzPose* pose = KrzPose::Create(manager, name);
        if (pose == nullptr) return;
        impl.ReportObjectProgress(pose);
        // A pose enters the id table only after it was read successfully, so a failed one can be
        // destroyed with no entry left behind.
        if (reader.ReadBindOrRestPose(pose, bindPose)) reader.RegisterAndConnect(id, pose, document);
        else pose->Destroy();
        return;
    }
    // Created directly, so neither the referenced object nor a property template plays a part
    // here.
    if (Is(typeWord, "GenericNode")) return simple(KrzGenericNode::Create(manager, name), &KrzFormatReaderV7::ReadGenericNode);
    if (Is(typeWord, "Constraint")) {
        if (Is(subtype, "Character")) {
            // The character is made through the document, hence the registration by id without a
            // second connection.
            KrzCharacter* character = KrzCharacter::Create(document, name);
            if (character == nullptr) return;
            impl.ReportObjectProgress(character);
            reader.ReadCharacter(character);
            reader.RegisterObject(id, character);
            return;
        }
        KrzObject* object = nullptr;
        // A class already registered for these words is instantiated as it is, with no clone of
        // the reference and no template. Otherwise the generic routine makes the object, on a
        // class based on KrzConstraint if a new one is needed.
        const KrzClassInfo registered = manager->FindClassByFileType(typeWord, subtype);
        if (!registered.IsNull()) {
            object = manager->CreateObject(registered, name);
        } else {
            const KrzClassInfo classId =
                FindClassForRecord(manager, typeWord, subtype, KrzConstraint::ClassId, &impl.runtimeClassCount, impl.status);
            object = KrzV7CreateGenericObject(manager, classId, name, reference, templates);
        }
        if (object == nullptr) return;
        impl.ReportObjectProgress(object);
        // This test has to come before the cast below: the registered class may be of any kind,
        // and a generic clone keeps the class of its source. An object that is no constraint gets
        // its properties read and is kept.
        if (!object->IsA(KrzConstraint::ClassId)) {
            reader.ReadObjectProperties(object);
            reader.RegisterAndConnect(id, object, document);
            return;
        }
        // Registration waits for the result, so a constraint that fails is destroyed before
        // anything refers to it.
        if (reader.ReadConstraint(static_cast<KrzConstraint*>(object))) reader.RegisterAndConnect(id, object, document);
        else object->Destroy();
        return;
    }
    if (Is(typeWord, "ControlSetPlug") && scene != nullptr) {
        // In a scene another subtype is dropped. The plug is made through the document and so
        // needs just its id.
        if (!Is(subtype, "ControlSetPlug")) return;
        KrzControlSetPlug* plug = KrzControlSetPlug::Create(document, name);
        if (plug == nullptr) return;
        impl.ReportObjectProgress(plug);
        reader.ReadObjectProperties(plug);
        reader.RegisterObject(id, plug);
        return;
    }
    if (Is(typeWord, "GeometryWeightedMap"))
        return simple(CreateObjectOfClass<KrzGeometryWeightedMap>(manager, name, reference, templates),
                      &KrzFormatReaderV7::ReadGeometryWeightedMap);
    if (Is(typeWord, "Cache") && scene != nullptr)
        return simple(CreateObjectOfClass<KrzCache>(manager, name, reference, templates), &KrzFormatReaderV7::ReadCache);
    if (Is(typeWord, "GlobalSettings") && scene != nullptr) {
        // Fills the settings object the scene already has instead of making a new one; its
        // record's id then leads to that object.
        KrzGlobalSettings* settings = scene->GetGlobalSettings();
        if (settings == nullptr) return;
        impl.ReportObjectProgress(settings);
        reader.ReadObjectProperties(settings);
        reader.RegisterAndConnect(id, settings, document);
        return;
    }
    if (Is(typeWord, "Implementation"))
        return simple(CreateObjectOfClass<KrzImplementation>(manager, name, reference, templates), &KrzFormatReaderV7::ReadImplementation);
    if (Is(typeWord, "BindingTable"))
        return simple(CreateObjectOfClass<KrzBindingTable>(manager, name, reference, templates), &KrzFormatReaderV7::ReadBindingTable);
    if (Is(typeWord, "BindingOperator"))
        return simple(CreateObjectOfClass<KrzBindingOperator>(manager, name, reference, templates), &KrzFormatReaderV7::ReadBindingOperator);
    if (Is(typeWord, "SelectionNode"))
        return simple(CreateObjectOfClass<KrzSelectionNode>(manager, name, reference, templates), &KrzFormatReaderV7::ReadSelectionNode);
    // Every subtype but "SelectionSet" becomes a plain collection, so no class is registered for
    // unknown ones.
    if (Is(typeWord, "Collection")) {
        if (Is(subtype, "SelectionSet"))
            return simple(CreateObjectOfClass<KrzSelectionSet>(manager, name, reference, templates), &KrzFormatReaderV7::ReadSelectionSet);
        return simple(CreateObjectOfClass<KrzCollection>(manager, name, reference, templates), &KrzFormatReaderV7::ReadCollection);
    }
    if (Is(typeWord, "Document"))
        return simple(CreateObjectOfClass<KrzDocument>(manager, name, reference, templates), &KrzFormatReaderV7::ReadDocumentRecord);
    if (Is(typeWord, "LayeredTexture"))
        return simple(CreateObjectOfClass<KrzLayeredTexture>(manager, name, reference, templates), &KrzFormatReaderV7::ReadLayeredTexture);
    if (Is(typeWord, "ProceduralTexture"))
        return simple(CreateObjectOfClass<KrzProceduralTexture>(manager, name, reference, templates),
                      &KrzFormatReaderV7::ReadTextureProcedural);
    if (Is(typeWord, "ObjectMetaData"))
        return simple(CreateObjectOfClass<KrzObjectMetaData>(manager, name, reference, templates), &KrzFormatReaderV7::ReadObjectProperties);
    if (Is(typeWord, "AnimationStack"))
        return simple(CreateObjectOfClass<KrzAnimStack>(manager, name, reference, templates), &KrzFormatReaderV7::ReadObjectProperties);
    if (Is(typeWord, "AnimationLayer"))
        return simple(CreateObjectOfClass<KrzAnimLayer>(manager, name, reference, templates), &KrzFormatReaderV7::ReadObjectProperties);
    if (Is(typeWord, "AnimationCurveNode"))
        return simple(CreateObjectOfClass<KrzAnimCurveNode>(manager, name, reference, templates), &KrzFormatReaderV7::ReadObjectProperties);
    if (Is(typeWord, "AnimationCurve")) {
        // The curve class itself has no allocator: its default kind is the class registered for
        // the record's words.
        KrzObject* curve = CreateObjectOfClass<KrzAnimCurve>(manager, name, reference, templates);
        // The words' registered class is accepted only if it derives from KrzAnimCurve. The null
        // definition name skips that step of KrzV7CreateRecordObject, leaving a clone of the
        // reference or a new object.
        if (curve == nullptr) {
            const KrzClassInfo kind = manager->FindClassByFileType(typeWord, subtype);
            if (!kind.IsNull() && kind.Is(KrzAnimCurve::ClassId))
                curve = KrzV7CreateRecordObject(manager, kind, name, reference, templates, nullptr);
        }
        // Covers two cases: a null is turned away inside simple, and an object that is no curve
        // gets its properties alone, as ReadAnimationCurve needs a KrzAnimCurve.
        if (curve == nullptr || !curve->IsA(KrzAnimCurve::ClassId)) return simple(curve, &KrzFormatReaderV7::ReadObjectProperties);
        return simple(static_cast<KrzAnimCurve*>(curve), &KrzFormatReaderV7::ReadAnimationCurve);
    }
    if (Is(typeWord, "SceneReference")) {
        KrzSceneReference* sceneReference = CreateObjectOfClass<KrzSceneReference>(manager, name, reference, templates);
        if (sceneReference == nullptr) return;
        impl.ReportObjectProgress(sceneReference);
        reader.ReadObjectProperties(sceneReference);
        // The reference is handed to the manager, with no id entry and no connection to the
        // document, so a look-up by this record's id does not lead to it.
        manager->AddReference(sceneReference);
        return;
    }
    // Type words without a branch of their own, and scene-only words met outside a scene, arrive
    // here with the widest base class.
    ReadGenericObject(reader, document, typeWord, subtype, name, id, reference, KrzObject::ClassId);
}

} // namespace

// Progress is advanced by the callers, once per object before its properties are read.
bool KrzFormatReaderV7::ReadObjectProperties(KrzObject* object)
{
    // Having no object or no file is not an error: there is nothing to read and the result is
    // true.
    if (object == nullptr || mImpl->file == nullptr) return true;
    return KrzV7ReadObjectProperties(*mImpl->file, object, mImpl->status);
}

// Enters the id without connecting to the document, for objects that were made through the scene
// or the document, such as characters, character poses and control set plugs.
void KrzFormatReaderV7::RegisterObject(std::int64_t id, KrzObject* object)
{
    if (object != nullptr) mImpl->AddId(id, object);
}

// Makes the object findable by id and gives it to the document. It can destroy the object and has
// no result to say so, so nothing should read the object after this call.
void KrzFormatReaderV7::RegisterAndConnect(std::int64_t id, KrzObject* object, KrzDocument* document)
{
    if (object == nullptr) return;
    // The id is entered before the connection is tried, which is why the failure path has to take
    // it out again.
    mImpl->AddId(id, object);
    if (document == nullptr) return;
    // Objects the document already holds (its global settings) are not connected twice.
    const KrzProperty root = document->GetRootProperty();
    // The connection is attempted only if there is none yet; an existing or a new one ends the
    // call with the object kept.
    if (root.IsConnectedSourceObject(object) || root.ConnectSourceObject(object, 0)) return;
    // An object the document did not take (memory short) belongs to nothing: it goes, and the
    // read's later look-ups do not find it.
    mImpl->RemoveObject(object);
    // Walks from the end so that a removal moves only entries already checked: with five entries,
    // removing index 2 shifts 3 and 4 down, and both have been seen.
    for (int i = mImpl->modelNames.GetCount() - 1; i >= 0; --i) {
        if (mImpl->modelNames.DataAt(i) == object) mImpl->modelNames.RemoveAt(i);
    }
    // Destroyed last, once neither the id table nor the name list points to the object.
    object->Destroy();
}

// The entry for one record: it settles the texts, hands over to ReadObjectOfKind and looks after
// the status. The result is true in every case, so a record that cannot be read does not stop the
// file; errors are told through the status alone.
bool KrzFormatReaderV7::ReadObject(KrzDocument* document, const char* typeWord, const char* subtype,
                                   const char* name, std::int64_t id, KrzObject* referencedObject,
                                   KrzExternalReferenceTable* references)
{
    KrzReaderV7Impl& impl = *mImpl;
    if (impl.manager == nullptr || document == nullptr || typeWord == nullptr || impl.status == nullptr) return true;
    subtype = subtype != nullptr ? subtype : "";
    name = name != nullptr ? name : "";
    // A copy, since the record's readers write to the same status object. If this record brings an
    // error of its own, that one stays and the remembered one is not put back.
    const KrzStatus remembered = *impl.status;
    ReadObjectOfKind(*this, document, typeWord, subtype, name, id, referencedObject, references);
    // An error met while reading one object is not cleared by a later one.
    if (impl.status->code == KrzStatusCode::Success && remembered.code != KrzStatusCode::Success)
        *impl.status = remembered;
    return true;
}

// --- Writer members ------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteObjectHeader(KrzObject* object, const char* typeWord, const char* subtype)
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr || object == nullptr || typeWord == nullptr) return false;
    // The values go out in a fixed order: id, name with its namespace, subtype. The optional pairs
    // after them each start with a word, "ReferenceTo" or "Doc", that says what follows.
    file->BeginWriteField(typeWord);
    file->PutInt64(mImpl->GetObjectId(object));
    file->PutString(object->GetNameWithNameSpace().Text());
    file->PutString(subtype != nullptr ? subtype : "");
    if (KrzObject* source = object->GetReferencedObject()) {
        const char* reference = mImpl->writtenReferences != nullptr ? mImpl->writtenReferences->FindName(source) : nullptr;
        // A reference with no written name cannot be expressed in the record. Unlike the early
        // return above, this false comes after the field was begun and three values were put, so
        // the caller is left with a started field.
        if (reference == nullptr) return false;
        file->PutString("ReferenceTo");
        file->PutString(reference);
    }
    KrzDocument* holder = object->GetDocument();
    // The holder is named only if it is not the document being written. An object held by a nested
    // document gets "Doc" and that document's id, while one held directly by the written document
    // gets no such pair.
    if (holder != nullptr && holder != mImpl->document) {
        file->PutString("Doc");
        file->PutInt64(mImpl->GetObjectId(holder));
    }
    return true;
}

bool KrzFormatWriterV7::WriteObjectProperties(KrzObject* object)
{
    if (object == nullptr || mImpl->file == nullptr) return true;
    // The row the object was counted under (a character's is "Character", not its class's word).
    const KrzV7DefinitionEntry* entry = mImpl->definitions.Find(mImpl->DefinitionWord(object));
    // Whether the properties are written against a template depends on the object's definition
    // row; without a row the flag is false.
    KrzV7WriteObjectProperties(*mImpl->file, object, entry != nullptr && entry->useTemplate);
    return true;
}

bool KrzFormatWriterV7::WriteProperty(const KrzProperty& property)
{
    // With no file the call does nothing and still returns true, as WriteObjectProperties does.
    if (mImpl->file != nullptr) KrzV7WriteProperty(*mImpl->file, property);
    return true;
}

} // namespace krzsdk
