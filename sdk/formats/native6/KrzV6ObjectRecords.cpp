// The "Definitions" and "Objects" sections of a version 6 read: the object-type list and the
// property templates, the records in definition order, the dispatch of a record by type word and
// subtype to its class and record reader, the creation instances and the class resolvers.
#include "formats/native6/KrzFormatReaderV6.h"

#include "components/cache/KrzCache.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzCharacter.h"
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

// The comparison is exact and case-sensitive, and strcmp needs two non-null texts, so a word from
// a record goes through OrEmpty or a null test before it gets here.
bool Is(const char* text, const char* word) noexcept { return std::strcmp(text, word) == 0; }
// Null becomes an empty text, so the strcmp, strlen and first-character tests further down need no
// null checks of their own.
const char* OrEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// A referenced object's content, loaded when it is off-loaded; false when that fails.
bool ContentAvailable(KrzObject* object) noexcept
{
    // The load is tried only when the content is not there yet, and any non-zero result counts as
    // loaded. The creation functions call this before Clone, because a copy of an off-loaded
    // object has no content to take over.
    return object->IsContentLoaded() || object->LoadContent() != 0;
}

} // namespace

// --- Object map -------------------------------------------------------------------------------------

void KrzFormatReaderV6::EnterObject(const char* fullName, KrzObject* object)
{
    // The first record of a name keeps it: later look-ups find the first object.
    if (object != nullptr) mImpl->objectMap.Insert(KrzString(OrEmpty(fullName)), object);
}

// A null name is looked up as the empty text, the same key EnterObject stores it under. The result
// is null for a name not entered so far, which includes the record being read: most records enter
// their object after its body has been read.
KrzObject* KrzFormatReaderV6::FindObject(const char* fullName) const
{
    const auto* node = mImpl->objectMap.Find(KrzString(OrEmpty(fullName)));
    return node != nullptr ? node->element.value : nullptr;
}

// The map is keyed by name, so finding an object means walking every entry. The walk does not stop
// at the first hit, because one object can stand under several names, as when a referenced object
// serves for more than one record. It has to run before the object is destroyed, or both tables
// would keep a dangling pointer.
void KrzFormatReaderV6::RemoveObject(KrzObject* object)
{
    if (object == nullptr) return;
    for (auto* node = mImpl->objectMap.GetFirst(); node != nullptr;) {
        // The successor is fetched first because the node may be gone after RemoveNode.
        auto* next = mImpl->objectMap.GetNext(node);
        if (node->element.value == object) mImpl->objectMap.RemoveNode(node);
        node = next;
    }
    // Walking down keeps the index valid: removing entry 3 moves entry 4 into its place, and entry
    // 4 has already been looked at. Walking up would skip it.
    for (int i = mImpl->nodeList.GetCount() - 1; i >= 0; --i) {
        if (mImpl->nodeList.GetAt(i) == object) mImpl->nodeList.RemoveAt(i);
    }
}

// --- Creation instances and class resolvers -----------------------------------------------------------

KrzObject* KrzFormatReaderV6::CreateRecordObject(const KrzClassInfo& classId, const char* name,
                                                 KrzObject* referencedObject, const char* definitionName)
{
    // Three sources are tried in order: a clone of the referenced object, the class named by
    // definitionName, and classId itself. Whichever serves, the result is of kind classId or null,
    // which the casts in ReadObjectRecord rely on.
    KrzManager* manager = GetManager();
    if (manager == nullptr || classId.IsNull()) return nullptr;
    name = OrEmpty(name);
    KrzObject* object = nullptr;
    bool made = false;
    // A referenced object of another kind is passed over and the record gets a new object.
    // CreateRecordObjectOfClass differs here: it accepts a reference of any class.
    if (referencedObject != nullptr && referencedObject->IsA(classId)) {
        if (ContentAvailable(referencedObject)) {
            object = referencedObject->Clone(1);
            // A clone of the wrong kind is destroyed and the pointer cleared, so "made" stays
            // false and the creation path below takes over.
            if (object != nullptr && !object->IsA(classId)) {
                object->Destroy();
                object = nullptr;
            }
            if (object != nullptr) {
                object->SetInitialName(name);
                object->SetName(name);
            }
        } else {
            // Content that cannot be loaded: the referenced object stands for the record itself.
            object = referencedObject;
        }
        made = object != nullptr;
    }
    if (!made) {
        if (definitionName != nullptr && *definitionName != '\0') {
            // The definition class is optional. When it is not registered, or the object it makes
            // is not of kind classId, the plain classId object is made instead.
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
    }
    // The template goes on before the caller reads the record, so values in the record override
    // the template's. In the opposite order the template could overwrite what the file says.
    if (object != nullptr) ApplyPropertyTemplate(&mImpl->templateMap, object);
    return object;
}

KrzObject* KrzFormatReaderV6::CreateRecordObjectOfClass(const char* name, KrzObject* referencedObject,
                                                        const KrzClassInfo& classId)
{
    // The reference decides the class here: a clone is kept whatever its kind, and classId counts
    // only without a reference or when the clone fails. The result is null when neither path gives
    // an object.
    KrzManager* manager = GetManager();
    if (manager == nullptr) return nullptr;
    name = OrEmpty(name);
    KrzObject* object = nullptr;
    if (referencedObject != nullptr) {
        if (ContentAvailable(referencedObject)) {
            object = referencedObject->Clone(1);
            if (object != nullptr) {
                object->SetInitialName(name);
                object->SetName(name);
            }
        } else {
            // The referenced object itself is returned under its own name. It belongs to someone
            // else, which is why the attach step in ReadObjectRecord compares against the
            // reference before destroying anything.
            object = referencedObject;
        }
    }
    if (object == nullptr && !classId.IsNull()) object = manager->CreateObject(classId, name);
    if (object != nullptr) ApplyPropertyTemplate(&mImpl->templateMap, object);
    return object;
}

namespace {

// The resolver of one parent class (see the reader's header).
KrzClassInfo ResolveRecordClass(KrzManager* manager, const char* typeWord, const char* subtype,
                                const KrzClassInfo& parentClass, std::int32_t& runtimeClasses, KrzStatus* status)
{
    // The search runs from the most specific to the most general: fixed definition classes, a
    // class registered for the word pair, classes named by the subtype or the type word, a class
    // named by both words joined, and last a new runtime class derived from the parent.
    if (manager == nullptr || parentClass.IsNull()) return KrzClassInfo();
    typeWord = OrEmpty(typeWord);
    subtype = OrEmpty(subtype);
    struct Definition {
        const char* typeWord;
        const char* className;
    };
    static constexpr Definition kDefinitions[] = {
        {"KKrzProceduralGeometry", "YMRAProceduralGeometryDefinition"},
        {"KKrzEnvironment", "YMRAEnvironmentDefinition"},
        {"KKrzSwatchScene", "YMRASwatchSceneDefinition"},
    };
    for (const Definition& definition : kDefinitions) {
        // A word matches at most one row, so the loop stops there. When the row's definition class
        // is not registered, the general search below goes on as for any other word.
        if (!Is(typeWord, definition.typeWord)) continue;
        const KrzClassInfo found = KrzManager::FindClass(definition.className);
        if (!found.IsNull()) return found;
        break;
    }
    // A class found by its words serves only when it is one of the parent's kind: a "Deformer"
    // record naming a node class must not attach a node as a deformer.
    const KrzClassInfo candidates[] = {
        manager->FindClassByFileType(typeWord, subtype),
        *subtype != '\0' ? KrzManager::FindClass(subtype) : KrzClassInfo(),
        *typeWord != '\0' ? KrzManager::FindClass(typeWord) : KrzClassInfo(),
    };
    // The first candidate that fits wins, so the registered word pair comes before the subtype,
    // and the subtype before the type word. An empty word contributes a null class, which is
    // skipped.
    for (const KrzClassInfo& candidate : candidates) {
        if (!candidate.IsNull() && candidate.Is(parentClass)) return candidate;
    }
    // The joined name identifies the pair: "Deformer" with "Wrap" gives "Deformer_Wrap", and the
    // length check below then expects 8 + 1 + 4 = 13 characters. With an empty subtype the name
    // ends in the underscore.
    KrzString name(typeWord);
    name += "_";
    name += subtype;
    // A name a failed allocation cut short would find or make another class: none is made.
    if (name.Length() != std::strlen(typeWord) + 1 + std::strlen(subtype)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return KrzClassInfo();
    }
    // A class already known under the joined name is reused without drawing on the runtime budget.
    const KrzClassInfo known = KrzManager::FindClass(name.Text());
    if (!known.IsNull() && known.Is(parentClass)) return known;
    // A damaged file may name any number of kinds: past the budget they are read as the parent.
    if (!known.IsNull() || runtimeClasses >= kKrzV7RuntimeClassesPerRead) {
        // Two cases end in the parent class. A known class of the wrong kind is passed over
        // silently, because registering the same name again would clash with it; an unknown name
        // past the budget also sets the status.
        if (status != nullptr && known.IsNull())
            status->SetCode(KrzStatusCode::InvalidParameter, "Too many unknown object kinds; \"%s\" objects are read as \"%s\"",
                            name.Text(), parentClass.GetName());
        return parentClass;
    }
    // The count goes up before the registration, so an attempt that fails uses up budget too and
    // repeated failures stay bounded.
    ++runtimeClasses;
    return KrzV7RegisterRecordClass(manager, name.Text(), parentClass, typeWord, subtype, status);
}

} // namespace

// The four resolvers differ in the parent class alone. They pass the same runtimeClassCount by
// reference, so the budget covers constraints, deformers, geometry and other objects together
// rather than each kind apart.
KrzClassInfo KrzFormatReaderV6::ResolveConstraintClass(const char* typeWord, const char* subtype)
{
    return ResolveRecordClass(GetManager(), typeWord, subtype, KrzConstraint::ClassId, mImpl->runtimeClassCount, GetStatus());
}

KrzClassInfo KrzFormatReaderV6::ResolveDeformerClass(const char* typeWord, const char* subtype)
{
    return ResolveRecordClass(GetManager(), typeWord, subtype, KrzDeformer::ClassId, mImpl->runtimeClassCount, GetStatus());
}

// With KrzGeometry as parent, a geometry subtype that cannot get a class of its own is still read
// as a geometry object, so its properties are kept.
KrzClassInfo KrzFormatReaderV6::ResolveGeometryClass(const char* typeWord, const char* subtype)
{
    return ResolveRecordClass(GetManager(), typeWord, subtype, KrzGeometry::ClassId, mImpl->runtimeClassCount, GetStatus());
}

// KrzObject is the widest of the four parents, so this serves the type words that ReadObjectRecord
// has no branch for.
KrzClassInfo KrzFormatReaderV6::ResolveObjectClass(const char* typeWord, const char* subtype)
{
    return ResolveRecordClass(GetManager(), typeWord, subtype, KrzObject::ClassId, mImpl->runtimeClassCount, GetStatus());
}

// --- Definitions ----------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadDefinitions(KrzDocument* /*document*/, KrzTextList& objectTypes)
{
    // This has to run before ReadObjects. It fills objectTypes, the list ReadObjects walks, and
    // templateMap, from which the creation functions take default values. Each FindField that
    // succeeds is paired with a ReleaseField, and each EnterFieldBlock with a LeaveFieldBlock, on
    // every path.
    KrzFieldFile* file = mImpl->file;
    KrzManager* manager = GetManager();
    // A read without this section succeeds and adds nothing to the list.
    if (!file->FindField("Definitions")) return true;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    file->ReadIntField("Version", 0);
    // The count bounds the loop and FindField can end it earlier, so a count that does not match
    // the fields found cannot keep it running.
    const std::int32_t types = file->CountFieldInstances("ObjectType");
    for (std::int32_t i = 0; i < types && file->FindField("ObjectType"); ++i) {
        // Characters are stored as "Constraint" records.
        KrzString typeName(file->NextString());
        if (typeName == "Character") typeName = KrzString("Constraint");
        bool listed = false;
        for (int k = 0; k < objectTypes.GetCount() && !listed; ++k) listed = typeName == objectTypes.GetTextAt(k);
        // A word is listed once, or ReadObjects would go through its records a second time. A file
        // with both "Constraint" and "Character" thus gives one entry, and the templates under the
        // later of the two are not loaded.
        if (listed) {
            file->ReleaseField();
            continue;
        }
        objectTypes.Add(typeName.Text());
        if (manager != nullptr && file->EnterFieldBlock()) {
            const std::int32_t templates = file->CountFieldInstances("PropertyTemplate");
            for (std::int32_t t = 0; t < templates && file->FindField("PropertyTemplate"); ++t) {
                const KrzString className(file->NextString());
                const KrzClassInfo classId = KrzManager::FindClass(className.Text());
                // A template for a class that is not registered is skipped whole; the field is
                // still released below so that the next one can be found.
                if (!classId.IsNull() && file->EnterFieldBlock()) {
                    // For a class named "KrzMesh" the object is called "KrzMesh_TemplateObject".
                    KrzString objectName(className);
                    objectName += "_TemplateObject";
                    KrzObject* templateObject = manager->CreateObject(classId, objectName.Text());
                    if (templateObject != nullptr) {
                        // A template belongs to the reader alone, never to the scene.
                        manager->UnregisterObject(templateObject);
                        // Ownership passes to templateMap only when Add succeeds. Without a
                        // property block, or when Add refuses the object, it is destroyed here.
                        // The true argument lets records with the N letter through, as attribute
                        // classes write their templates with it.
                        if (!ParsePropertyBlock(templateObject, file, true) ||
                            !mImpl->templateMap.Add(classId, templateObject))
                            templateObject->Destroy();
                    }
                    file->LeaveFieldBlock();
                }
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

// --- Objects -------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadObjects(KrzDocument* document, KrzTextList& objectTypes, KrzExternalReferenceList* references)
{
    // Records are read type by type in the order of objectTypes, not in the order they stand in
    // the file. With the list "Model", "Material", every model is read before the first material,
    // so a later type can refer to objects of an earlier one.
    KrzFieldFile* file = mImpl->file;
    if (!file->FindField("Objects")) return true;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    // Cancellation is tested before each type and each record, so a record that has been started
    // is finished and its field closed.
    for (int t = 0; t < objectTypes.GetCount() && !mImpl->cancelled; ++t) {
        const KrzString typeName(objectTypes.GetTextAt(t));
        const std::int32_t records = file->CountFieldInstances(typeName.Text());
        for (std::int32_t r = 0; r < records && !mImpl->cancelled && file->FindField(typeName.Text()); ++r) {
            // The values in front of the block come in a fixed order: full name, subtype, then
            // optionally the word "ReferenceTo" and a reference name. They are copied because
            // reading goes on while they are still needed.
            const KrzString fullName(file->NextString());
            const KrzString subtype(file->NextString());
            KrzObject* referenced = nullptr;
            // The remaining count is tested first because NextString consumes a value. A record
            // with two values has no reference and leaves "referenced" null.
            if (file->GetRemainingValueCount() > 0 && std::strcmp(file->NextString(), "ReferenceTo") == 0) {
                const KrzString referenceName(file->NextString());
                // An external entry brings its resolved object along. An internal one is looked up
                // by name, so it is found only when its record was read earlier; otherwise the
                // pointer stays null and the record gets a new object.
                const KrzExternalReference* entry = references != nullptr ? references->Find(referenceName.Text()) : nullptr;
                if (entry != nullptr)
                    referenced = entry->external ? entry->resolvedObject : FindObject(entry->objectName.Text());
            }
            if (file->EnterFieldBlock()) {
                // The created object carries the name without its namespace, while the object map
                // uses the full name. Two objects that differ only in namespace therefore stay
                // apart in look-ups.
                const KrzString name = KrzObject::StripNameSpaceText(fullName.Text());
                ReadObjectRecord(document, typeName.Text(), subtype.Text(), name.Text(), fullName.Text(), referenced,
                                 references);
                file->LeaveFieldBlock();
            }
            file->ReleaseField();
        }
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

bool KrzFormatReaderV6::ReadObjectRecord(KrzDocument* document, const char* typeWord, const char* subtype,
                                         const char* name, const char* fullName, KrzObject* reference,
                                         KrzExternalReferenceList* references)
{
    // The type word picks a branch, and for some words the subtype picks within it. Most branches
    // create an object, fill it from the open block, enter it in the object map and connect it to
    // the document. The caller has entered the block and leaves it afterwards.
    KrzManager* manager = GetManager();
    KrzStatus* status = GetStatus();
    KrzFieldFile* file = mImpl->file;
    if (manager == nullptr || document == nullptr || typeWord == nullptr || file == nullptr) return true;
    subtype = OrEmpty(subtype);
    name = OrEmpty(name);
    fullName = OrEmpty(fullName);
    // A copy, not a pointer, because the record readers write to the same status object; it is
    // compared with the outcome at the end.
    const KrzStatus remembered = status != nullptr ? *status : KrzStatus();
    // Null when the document is not a scene. Branches that need scene services test it, and what
    // happens then differs from branch to branch.
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    const KrzProperty root = document->GetRootProperty();

    // An object the document did not take (memory short) belongs to nothing: it goes, and the
    // read's later look-ups do not find it. A referenced object standing for the record is not ours.
    auto attach = [&](KrzObject* object) {
        // An object that is already connected is left alone. That covers objects the scene
        // connected when it made them, and a referenced object that stands for several records.
        if (object == nullptr || root.IsConnectedSourceObject(object)) return;
        if (root.ConnectSourceObject(object, 0) || object == reference) return;
        RemoveObject(object);
        object->Destroy();
    };
    // Entering comes before attaching because a failed attach takes the object out of the map
    // again and destroys it. The other way round, the map would receive a pointer to a destroyed
    // object.
    auto enterAndAttach = [&](KrzObject* object) {
        if (object == nullptr) return;
        EnterObject(fullName, object);
        attach(object);
    };
    auto properties = [&](KrzObject* object) {
        if (object != nullptr) ReadObjectProperties(object, file, true);
    };
    // A row whose object comes from a creation instance and is filled by one record reader.
    auto instance = [&](KrzObject* object, auto read) {
        // The object is filled before it is entered, so a look-up made while its own body is being
        // read does not find it.
        if (object == nullptr) return;
        read(object);
        enterAndAttach(object);
    };
    auto generic = [&](const KrzClassInfo& classId) {
        KrzObject* object = nullptr;
        if (reference == nullptr) {
            object = manager->CreateObject(classId, name);
            // CreateObject knows nothing of the reader's templates, so they are applied here. The
            // other path needs no such call, since CreateRecordObjectOfClass applies them itself.
            if (object != nullptr) ApplyPropertyTemplate(&mImpl->templateMap, object);
        } else {
            object = CreateRecordObjectOfClass(name, reference, classId);
        }
        if (object == nullptr) return;
        properties(object);
        enterAndAttach(object);
    };

    // The dispatch is a lambda called on the spot, so a return in a branch ends the dispatch alone
    // and the status step after it still runs.
    [&] {
        if (Is(typeWord, "PluginParameters")) {
            ReadExtensionParameters(name, subtype);
            return;
        }
        if (Is(typeWord, "SceneInfo")) {
            // A null result leaves the document's present info in place.
            if (KrzDocumentInfo* info = ReadSceneInfoBody(subtype)) document->SetDocumentInfo(info);
            return;
        }
        if (Is(typeWord, "Model")) {
            // A model without a subtype gets one from its name: "Camera Switcher" becomes
            // "CameraSwitcher", and any other name becomes "Mesh".
            const char* modelType = *subtype != '\0' ? subtype : Is(name, "Camera Switcher") ? "CameraSwitcher" : "Mesh";
            auto* node = CreateRecordObject<KrzNode>(name, reference);
            if (node == nullptr) return;
            // Sorted when first looked up: adding in order would move the whole list each time.
            mImpl->nodeList.AddUnsorted(node->GetName(), node);
            // The node is in nodeList by now but not yet in the object map. If the document later
            // refuses it, RemoveObject clears both tables.
            ReadModel(node, modelType, references);
            enterAndAttach(node);
            return;
        }
        if (Is(typeWord, "NodeAttribute")) {
            KrzNodeAttribute* attribute = ReadNodeAttribute(subtype, name, fullName, reference);
            if (attribute == nullptr) return;
            properties(attribute);
            enterAndAttach(attribute);
            return;
        }
        if (Is(typeWord, "Geometry")) {
            // In these rows the cast names the same class as the creation call beside it. Change
            // the two together, because static_cast checks nothing.
            if (Is(subtype, "Mesh")) return instance(CreateRecordObject<KrzMesh>(name, reference), [&](KrzObject* o) { ReadMeshBody(static_cast<KrzMesh*>(o)); });
            if (Is(subtype, "Subdiv")) return instance(CreateRecordObject<KrzSubDiv>(name, reference), [&](KrzObject* o) { ReadSubdivBody(static_cast<KrzSubDiv*>(o)); });
            if (Is(subtype, "Nurb")) return instance(CreateRecordObject<KrzNurbs>(name, reference), [&](KrzObject* o) { ReadNurbsBody(static_cast<KrzNurbs*>(o)); });
            if (Is(subtype, "NurbsSurface"))
                return instance(CreateRecordObject<KrzNurbsSurface>(name, reference), [&](KrzObject* o) { ReadNurbsSurfaceBody(static_cast<KrzNurbsSurface*>(o)); });
            if (Is(subtype, "Patch")) return instance(CreateRecordObject<KrzPatch>(name, reference), [&](KrzObject* o) { ReadPatchBody(static_cast<KrzPatch*>(o)); });
            if (Is(subtype, "NurbsCurve"))
                return instance(CreateRecordObject<KrzNurbsCurve>(name, reference), [&](KrzObject* o) { ReadNurbsCurveBody(static_cast<KrzNurbsCurve*>(o)); });
            if (Is(subtype, "TrimNurbsSurface"))
                return instance(CreateRecordObject<KrzTrimNurbsSurface>(name, reference),
                                [&](KrzObject* o) { ReadTrimNurbsSurfaceBody(static_cast<KrzTrimNurbsSurface*>(o)); });
            if (Is(subtype, "Boundary"))
                return instance(CreateRecordObject<KrzBoundary>(name, reference), [&](KrzObject* o) { ReadBoundaryBody(static_cast<KrzBoundary*>(o)); });
            return generic(ResolveGeometryClass(typeWord, subtype));
        }
        if (Is(typeWord, "Material")) {
            // A second material of the same full name is dropped before it is built. For types
            // that go through enterAndAttach without this test, a duplicate is still created and
            // connected, though the map keeps the first.
            if (FindObject(fullName) != nullptr) return;
            // A reference of another class is handed on as null, so ReadMaterial is given a
            // surface material or nothing.
            auto* source = reference != nullptr && reference->IsA(KrzSurfaceMaterial::ClassId) ? static_cast<KrzSurfaceMaterial*>(reference) : nullptr;
            enterAndAttach(ReadMaterial(name, subtype, source));
            return;
        }
        if (Is(typeWord, "Texture"))
            return instance(CreateRecordObject<KrzFileTexture>(name, reference, "YMRATextureDefinition"),
                            [&](KrzObject* o) { ReadTexture(static_cast<KrzFileTexture*>(o)); });
        if (Is(typeWord, "Thumbnail"))
            return instance(CreateRecordObject<KrzThumbnail>(name, reference), [&](KrzObject* o) { ReadThumbnailObject(static_cast<KrzThumbnail*>(o)); });
        if (Is(typeWord, "Video")) return instance(CreateRecordObject<KrzVideo>(name, reference), [&](KrzObject* o) { ReadVideo(static_cast<KrzVideo*>(o)); });
        if (Is(typeWord, "Deformer")) {
            // Without a scene the record is dropped here. It does not fall through to the generic
            // reader at the end.
            if (scene == nullptr) return;
            if (Is(subtype, "Skin")) return instance(CreateRecordObject<KrzSkin>(name, reference), [&](KrzObject* o) { ParseSkin(static_cast<KrzSkin*>(o)); });
            if (Is(subtype, "Cluster")) return instance(CreateRecordObject<KrzCluster>(name, reference), [&](KrzObject* o) { ReadCluster(static_cast<KrzCluster*>(o)); });
            if (Is(subtype, "VertexCacheDeformer"))
                return instance(CreateRecordObject<KrzVertexCacheDeformer>(name, reference),
                                [&](KrzObject* o) { ReadVertexCacheDeformer(static_cast<KrzVertexCacheDeformer*>(o)); });
            return generic(ResolveDeformerClass(typeWord, subtype));
        }
        if (Is(typeWord, "Pose")) {
            if (scene == nullptr) return;
            if (Is(subtype, "CharacterPose")) {
                // The scene makes character poses and addresses them by index, so a failed import
                // is undone through the scene with the same index. The pose is not entered in the
                // object map.
                const int index = scene->CreateCharacterPose(name);
                KrzCharacterPose* pose = index >= 0 ? scene->GetCharacterPose(index) : nullptr;
                if (pose != nullptr && !ImportPoseScene(pose)) scene->DestroyCharacterPose(index);
                return;
            }
            const bool bindPose = Is(subtype, "BindPose");
            // Any other subtype is ignored before a pose exists, so there is nothing to clean up.
            if (!bindPose && !Is(subtype, "RestPose")) return;
            KrzPose* pose = KrzPose::Create(manager, name);
            if (pose == nullptr) return;
            pose->SetPoseType(bindPose);
            // The pose is handed to the scene once its nodes have parsed; until then it belongs to
            // this branch, which destroys it on failure.
            if (ParsePoseNodes(scene, pose, bindPose)) scene->AddPose(pose);
            else pose->Destroy();
            return;
        }
        // For a document that is not a scene, the words in this group match nothing here and reach
        // the generic reader at the end, unlike "Deformer" and "Pose", which are dropped.
        if (scene != nullptr) {
            if (Is(typeWord, "Container")) return instance(manager->CreateObject(KrzContainer::ClassId, name), [&](KrzObject* o) { ReadContainer(static_cast<KrzContainer*>(o)); });
            if (Is(typeWord, "GenericNode")) return instance(KrzGenericNode::Create(manager, name), [&](KrzObject* o) { ReadGenericNode(static_cast<KrzGenericNode*>(o)); });
            if (Is(typeWord, "Constraint")) {
                if (Is(subtype, "Character")) {
                    const int index = scene->CreateCharacter(name);
                    KrzCharacter* character = index >= 0 ? scene->GetCharacter(index) : nullptr;
                    if (character == nullptr) return;
                    ReadCharacter(character);
                    enterAndAttach(character);
                    return;
                }
                // A class registered for the word pair is tried first. If it gives a constraint,
                // ReadConstraint decides: on failure the object is destroyed and the record ends
                // there. If it gives something else, that object is destroyed and the record is
                // read generically through the resolver.
                const KrzClassInfo registered = manager->FindClassByFileType(typeWord, subtype);
                KrzObject* object = registered.IsNull() ? nullptr : manager->CreateObject(registered, name);
                if (object != nullptr && object->IsA(KrzConstraint::ClassId)) {
                    if (ReadConstraint(static_cast<KrzConstraint*>(object))) enterAndAttach(object);
                    else object->Destroy();
                    return;
                }
                if (object != nullptr) object->Destroy();
                return generic(ResolveConstraintClass(typeWord, subtype));
            }
            if (Is(typeWord, "ControlSetPlug")) {
                if (!Is(subtype, "ControlSetPlug")) return;
                const int index = scene->CreateControlSetPlug(name);
                KrzControlSetPlug* plug = index >= 0 ? scene->GetControlSetPlug(index) : nullptr;
                if (plug == nullptr) return;
                file->ReadIntField("Version", 100);
                properties(plug);
                // The scene created the plug, so it is entered for look-ups by name but not
                // connected here. The animation stack and layer branches do the same with objects
                // made from the document.
                EnterObject(fullName, plug);
                return;
            }
            if (Is(typeWord, "Cache")) return instance(CreateRecordObject<KrzCache>(name, reference), [&](KrzObject* o) { ReadCache(static_cast<KrzCache*>(o)); });
            if (Is(typeWord, "GlobalSettings")) {
                // The scene's own settings object is filled in place, so nothing is created or
                // entered in the object map.
                ReadGlobalSettings(scene->GetGlobalSettings());
                return;
            }
        }
        if (Is(typeWord, "Implementation"))
            return instance(CreateRecordObject<KrzImplementation>(name, reference), [&](KrzObject* o) { ReadImplementation(static_cast<KrzImplementation*>(o)); });
        if (Is(typeWord, "BindingTable"))
            return instance(CreateRecordObject<KrzBindingTable>(name, reference), [&](KrzObject* o) { ReadBindingTable(static_cast<KrzBindingTable*>(o)); });
        if (Is(typeWord, "BindingOperator"))
            return instance(CreateRecordObject<KrzBindingOperator>(name, reference), [&](KrzObject* o) { ReadBindingOperator(static_cast<KrzBindingOperator*>(o)); });
        if (Is(typeWord, "SelectionNode"))
            return instance(CreateRecordObject<KrzSelectionNode>(name, reference), [&](KrzObject* o) { ReadSelectionNode(static_cast<KrzSelectionNode*>(o)); });
        if (Is(typeWord, "Collection")) {
            if (Is(subtype, "SelectionSet"))
                return instance(CreateRecordObject<KrzSelectionSet>(name, reference), [&](KrzObject* o) { ReadSelectionSet(static_cast<KrzSelectionSet*>(o)); });
            // Every subtype other than "SelectionSet" is read as a plain collection.
            return instance(CreateRecordObject<KrzCollection>(name, reference), [&](KrzObject* o) { ReadCollection(static_cast<KrzCollection*>(o)); });
        }
        if (Is(typeWord, "Document"))
            return instance(CreateRecordObject<KrzDocument>(name, reference), [&](KrzObject* o) { ReadSubDocument(static_cast<KrzDocument*>(o)); });
        if (Is(typeWord, "LayeredTexture"))
            return instance(CreateRecordObject<KrzLayeredTexture>(name, reference), [&](KrzObject* o) { ReadLayeredTexture(static_cast<KrzLayeredTexture*>(o)); });
        // This type has no body reader, so the property lambda takes that place.
        if (Is(typeWord, "ObjectMetaData")) return instance(CreateRecordObject<KrzObjectMetaData>(name, reference), properties);
        if (Is(typeWord, "AnimationStack")) {
            KrzObject* stack = KrzAnimStack::Create(document, name);
            // No null test is needed: both the property lambda and EnterObject ignore a null
            // object.
            properties(stack);
            EnterObject(fullName, stack);
            return;
        }
        if (Is(typeWord, "AnimationLayer")) {
            KrzObject* layer = KrzAnimLayer::Create(document, name);
            properties(layer);
            EnterObject(fullName, layer);
            return;
        }
        // Any word without a branch ends here. The object gets a class for its word pair and its
        // property block is read, so the record is not lost.
        generic(ResolveObjectClass(typeWord, subtype));
    }();

    // A record reader that clears the status does not hide an earlier error.
    if (status != nullptr && status->code == KrzStatusCode::Success && remembered.code != KrzStatusCode::Success)
        *status = remembered;
    // The result does not tell whether the record could be read; errors show in the status, and
    // ReadObjects goes on with the next record.
    return true;
}

} // namespace krzsdk
