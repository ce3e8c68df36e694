// The "Definitions" section both ways: the writer's table of type words with counts and markers
// and its property templates; the reader's read-order type list, templates and object counts.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzProgress.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/animation/KrzAnimEvaluator.h"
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

// Classes whose objects have writers of their own (and what derives from them).
const KrzClassInfo* const kKindWriterClasses[] = {
    &KrzSurfaceMaterial::ClassId,   &KrzVideo::ClassId,          &KrzTexture::ClassId,
    &KrzImplementation::ClassId,    &KrzBindingTable::ClassId,   &KrzBindingOperator::ClassId,
    &KrzFileTexture::ClassId,       &KrzLayeredTexture::ClassId, &KrzProceduralTexture::ClassId,
    &KrzCollection::ClassId,        &KrzSelectionNode::ClassId,  &KrzSelectionSet::ClassId,
    &KrzThumbnail::ClassId,         &KrzCache::ClassId,          &KrzDocument::ClassId,
    &KrzGeometry::ClassId,          &KrzMesh::ClassId,           &KrzNurbs::ClassId,
    &KrzPatch::ClassId,             &KrzNurbsCurve::ClassId,     &KrzBoundary::ClassId,
    &KrzNurbsSurface::ClassId,      &KrzGeometryWeightedMap::ClassId, &KrzSkin::ClassId,
    &KrzBlendShape::ClassId,        &KrzBlendShapeChannel::ClassId, &KrzCluster::ClassId,
    &KrzVertexCacheDeformer::ClassId, &KrzConstraint::ClassId,   &KrzNode::ClassId,
    &KrzCharacter::ClassId,         &KrzCharacterPose::ClassId,  &KrzControlSetPlug::ClassId,
    &KrzPose::ClassId,              &KrzNodeAttribute::ClassId,  &KrzLayerContainer::ClassId,
    &KrzGenericNode::ClassId,       &KrzGlobalSettings::ClassId, &KrzDocumentInfo::ClassId,
    &KrzAnimCurve::ClassId,         &KrzAnimCurveNode::ClassId,  &KrzAnimLayer::ClassId,
    &KrzAnimStack::ClassId,         &KrzContainer::ClassId,      &KrzSceneReference::ClassId,
};

// Tells whether a class has no writer of its own. A class matches a table entry if it is that
// class or derives from it.
bool WrittenGenerically(const KrzClassInfo& classId)
{
    // Tested before the table, so that no entry there can rule these classes out.
    if (classId.Is(KrzCollectionExclusive::ClassId)) return true;
    for (const KrzClassInfo* kind : kKindWriterClasses)
        if (classId.Is(*kind)) return false;
    return true;
}

// The next property of a page after `property`, depth first (parents before children).
KrzProperty NextInPage(const KrzProperty& property, const KrzProperty& root)
{
    // Goes down first, then sideways, then up until an ancestor has a sibling. With A holding A1,
    // followed by B, the walk gives A, A1, B: A1 has no sibling, so the climb reaches A and
    // returns B.
    KrzProperty child = property.GetChild();
    if (child.IsValid()) return child;
    KrzProperty at = property;
    // Stopping at the root keeps the walk from running on into the root's own siblings; an invalid
    // property then marks the end.
    while (at.IsValid() && at != root) {
        KrzProperty sibling = at.GetSibling();
        if (sibling.IsValid()) return sibling;
        at = at.GetParent();
    }
    return KrzProperty();
}

} // namespace

// Makes the file-local walk callable from other sources.
KrzProperty KrzV7NextInPage(const KrzProperty& property, const KrzProperty& root) { return NextInPage(property, root); }

// --- Writer's table ----------------------------------------------------------------------------------

bool KrzV7DefinitionTable::Count(const char* typeWord, const KrzClassInfo& classId) noexcept
{
    // Adds one object to the count of its type word. The first object under a word creates the
    // entry and fixes its class; later ones only raise the number, even if their class differs. A
    // null word counts as an empty one.
    const KrzString word(typeWord != nullptr ? typeWord : "");
    if (auto* node = mByWord.Find(word)) {
        ++node->element.value->count;
        return true;
    }
    // The entry starts at count 1 because the object that creates it is already counted. Both
    // flags start true, and BuildDefinitions settles them once counting is done.
    auto* entry = detail::KrzIONew<KrzV7DefinitionEntry>(KrzV7DefinitionEntry{nullptr, classId, 1, true, true});
    if (entry == nullptr) return false;
    // The table keeps its own copy of the word, which Clear releases together with the entry.
    entry->typeWord = KrzStrDup(word.Text());
    if (entry->typeWord == nullptr || mEntries.Add(entry) < 0) {
        KrzFree(entry->typeWord);
        detail::KrzIODelete(entry);
        return false;
    }
    // The list and the index must hold the same entries. If the index refuses the word, the entry
    // just appended is the last one in the list, so it is taken off again before being freed.
    if (mByWord.Insert(word, entry).node == nullptr) {
        mEntries.RemoveAt(mEntries.GetCount() - 1);
        KrzFree(entry->typeWord);
        detail::KrzIODelete(entry);
        return false;
    }
    return true;
}

KrzV7DefinitionEntry* KrzV7DefinitionTable::Find(const char* typeWord) const noexcept
{
    // Null is looked up as the empty word, matching what Count stores for it.
    const auto* node = mByWord.Find(KrzString(typeWord != nullptr ? typeWord : ""));
    return node != nullptr ? node->element.value : nullptr;
}

// Entries are freed through the list alone, since the index holds pointers to the same ones. Both
// containers are emptied, so no pointer to a freed entry remains and the table can be filled
// again.
void KrzV7DefinitionTable::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        KrzFree(mEntries[i]->typeWord);
        detail::KrzIODelete(mEntries[i]);
    }
    mEntries.Free();
    mByWord.Clear();
}

// --- Writing ---------------------------------------------------------------------------------------------

const char* KrzWriterV7Impl::DefinitionWord(const KrzObject* object) const noexcept
{
    // Depends on the flag that BuildDefinitions sets from the Character option. When it is off, a
    // character gets the file type name of its class like any other object.
    if (charactersAsCharacter && object->IsA(KrzCharacter::ClassId)) return "Character";
    return object->GetRuntimeClassInfo().GetFileTypeName(true);
}

bool KrzFormatWriterV7::BuildDefinitions(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    // Cleared before the null check, so a failed build does not leave the counts of an earlier
    // document behind.
    impl.definitions.Clear();
    if (document == nullptr) return false;
    // Must be set before the first Count call, because DefinitionWord reads it to choose the word
    // for characters.
    impl.charactersAsCharacter = impl.GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
    // The root node is left out of the counts, just like the evaluator below.
    const KrzObject* root = impl.scene != nullptr ? impl.scene->GetRootNode() : nullptr;
    // The scene makes its own evaluator; a file never carries one.
    const KrzObject* evaluator = impl.scene != nullptr ? impl.scene->GetAnimationEvaluator() : nullptr;
    // The unflagged-node rule applies only when the document being written is the scene itself,
    // not some other document.
    const bool isScene = impl.scene != nullptr && static_cast<KrzDocument*>(impl.scene) == document;
    bool ok = true;
    KrzArray<KrzDocument*> pending;
    pending.Add(document);
    while (ok && pending.GetCount() > 0) {
        KrzDocument* at = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        const KrzProperty members = at->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        // Sub-documents after this document's objects, in connection order.
        const int firstPending = pending.GetCount();
        for (int i = 0; i < count && ok; ++i) {
            KrzObject* object = members.GetSourceObjectAt(i);
            if (object == nullptr || object == root || object == evaluator) continue;
            if (object->IsA(KrzDocument::ClassId)) {
                // Inserting each one at the same position reverses them: X then Y end up as Y, X,
                // and popping from the end takes X first. Documents found earlier stay below and
                // wait their turn.
                pending.InsertAt(firstPending, static_cast<KrzDocument*>(object));
                continue;
            }
            // Every node of a scene is written, so every one is counted.
            const bool written = object->TestFlags(KrzObject::FlagSavable) || (isScene && object->IsA(KrzNode::ClassId));
            if (!written) continue;
            // A failed count ends both loops through the flag, and the caller gets false.
            ok = impl.definitions.Count(impl.DefinitionWord(object), object->GetRuntimeClassInfo());
        }
    }
    for (int i = 0; i < impl.definitions.GetCount(); ++i) {
        KrzV7DefinitionEntry* entry = impl.definitions.GetAt(i);
        // Decided per entry from the class of the first object counted under its word.
        entry->writeGeneric = WrittenGenerically(entry->classId);
        // Always written in full.
        if (entry->classId.Is(KrzDocumentInfo::ClassId) || entry->classId.Is(KrzGlobalSettings::ClassId) ||
            entry->classId.Is(KrzDocument::ClassId)) {
            entry->useTemplate = false;
        }
    }
    return ok;
}

// Writes the default properties of a class once, under its class name. A class with nothing to
// offer is no failure, so those cases return true without opening a field.
bool KrzFormatWriterV7::WritePropertyTemplate(const KrzClassInfo& classId)
{
    KrzFieldFile* file = mImpl->file;
    KrzPropertyRef* page = classId.GetRootProperty();
    if (page == nullptr || !page->IsValid()) return true;
    const KrzProperty root(*page);
    const KrzProperty first = root.GetChild();
    // The first property decides for the whole page: if it is missing or carries flag 0x40, no
    // template is written.
    if (!first.IsValid() || first.GetFlag(0x40)) return true;
    file->BeginWriteField("PropertyTemplate");
    file->PutString(classId.GetName());
    file->BeginWriteBlock();
    file->BeginWriteField("Properties70");
    file->BeginWriteBlock();
    // Parents come before their children, so a reader going through the list in order meets a
    // compound property before its parts.
    for (KrzProperty p = first; p.IsValid(); p = NextInPage(p, root)) WriteProperty(p);
    file->EndWriteBlock();
    file->EndWriteField();
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

bool KrzFormatWriterV7::WriteDefinitions(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // The table must be complete before anything is written, as the progress total and the Count
    // field both come from it.
    if (!BuildDefinitions(document)) return false;
    const int plugins = impl.manager != nullptr ? impl.manager->GetPluginCount() : 0;
    // One step per object written (each reports once), so that the progress reaches its end with
    // the last object and a cancel stays possible until then.
    if (impl.progress != nullptr) {
        // Summed over plugins and all type words: 2 plugins with words counted 3 and 5 times make
        // a total of 10 steps.
        double objects = plugins;
        for (int i = 0; i < impl.definitions.GetCount(); ++i) objects += impl.definitions.GetAt(i)->count;
        impl.progress->SetTotal(static_cast<float>(objects));
    }
    // Held for the whole section and lowered at its end. There is no return in between, so the
    // flag cannot stay raised for the objects that follow.
    impl.suppressProgress = true;
    file->PutCommentLine("");
    file->PutCommentLine(" Object definitions");
    file->PutCommentLine("------------------------------------------------------------------");
    file->PutCommentLine("");
    file->BeginWriteField("Definitions");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    // Counts the ObjectType records below, not the objects: four type words plus at least one
    // plugin give 5.
    file->WriteIntField("Count", impl.definitions.GetCount() + (plugins > 0 ? 1 : 0));
    for (int i = 0; i < impl.definitions.GetCount(); ++i) {
        const KrzV7DefinitionEntry* entry = impl.definitions.GetAt(i);
        file->BeginWriteField("ObjectType");
        file->PutString(entry->typeWord);
        file->BeginWriteBlock();
        // This inner Count is the number of objects under the word, unlike the outer one.
        file->WriteIntField("Count", entry->count);
        if (entry->useTemplate) WritePropertyTemplate(entry->classId);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    // Plugins are not in the definition table, so their record is added by hand, without a
    // template. With no plugins it is left out, in step with the outer Count.
    if (plugins > 0) {
        file->BeginWriteField("ObjectType");
        file->PutString("PluginParameters");
        file->BeginWriteBlock();
        file->WriteIntField("Count", plugins);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    impl.suppressProgress = false;
    return true;
}

// --- Reading ---------------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadDefinitions(KrzTextList& typeWords)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    typeWords.Clear();
    // A file without definitions gives an empty type list and still succeeds.
    if (!file->FindField("Definitions") || !file->EnterFieldBlock()) return true;
    // The number is read but not used: no version is refused here.
    file->ReadIntField("Version", 0);
    // Seen words by name, so a long list costs no scan per record.
    KrzSortedNameMap seen(16, true);
    const std::int32_t types = file->CountFieldInstances("ObjectType");
    for (std::int32_t i = 0; i < types; ++i) {
        if (!file->FindFieldInstance("ObjectType", i)) continue;
        KrzString word(file->NextString());
        // Characters are stored as constraints.
        if (word == "Character") word = KrzString("Constraint");
        // The first record of a word wins, and a later one is passed over along with its
        // templates. A file listing both Character and Constraint therefore yields one Constraint
        // entry.
        if (seen.Find(word.Text()) != nullptr) continue;
        // The map is used as a set; this merely serves as a value that is not null, which is all
        // the test above looks at.
        if (!seen.Add(word.Text(), this) || typeWords.Add(word.Text()) < 0) continue;
        // The word is already listed at this point, so a type without a block still takes its
        // place in the read order and just has no templates.
        if (!file->EnterFieldBlock()) continue;
        const std::int32_t templates = file->CountFieldInstances("PropertyTemplate");
        for (std::int32_t j = 0; j < templates; ++j) {
            if (!file->FindFieldInstance("PropertyTemplate", j)) continue;
            const KrzString className(file->NextString());
            // The name in the file may belong to a class this program does not know; the null
            // class is then skipped below.
            const KrzClassInfo classId = KrzManager::FindClass(className.Text());
            // Documents are never made from a file's template; nor is a class already templated.
            if (classId.IsNull() || classId.Is(KrzDocument::ClassId) || impl.propertyTemplates.Find(classId) != nullptr)
                continue;
            if (impl.manager == nullptr) continue;
            const KrzString objectName = className + "_TemplateObject";
            KrzObject* object = impl.manager->CreateObject(classId, objectName.Text());
            // A class that cannot make objects (abstract) has no template.
            if (object == nullptr) continue;
            // The template object is a holder of default values, not part of the document, so it
            // is taken off the manager's register.
            impl.manager->UnregisterObject(object);
            bool read = false;
            // A template without a block counts as not read, and its object is thrown away below.
            if (file->EnterFieldBlock()) {
                read = ReadObjectProperties(object);
                file->LeaveFieldBlock();
            }
            // The object ends up in exactly one place: the template map if it was read and
            // accepted, otherwise destroyed here, since nothing else holds on to it.
            if (!read || !impl.propertyTemplates.Add(classId, object)) object->Destroy();
        }
        file->LeaveFieldBlock();
    }
    file->LeaveFieldBlock();
    return true;
}

// A separate pass over the same section that takes only the numbers. Unlike ReadDefinitions it
// keeps the words as written, so Character is not folded into Constraint, and repeated words are
// not filtered.
bool KrzFormatReaderV7::ReadObjectCounts()
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    if (!file->FindField("Definitions") || !file->EnterFieldBlock()) return true;
    file->ReadIntField("Version", 0);
    const std::int32_t types = file->CountFieldInstances("ObjectType");
    for (std::int32_t i = 0; i < types; ++i) {
        if (!file->FindFieldInstance("ObjectType", i)) continue;
        const KrzString word(file->NextString());
        // Stays 0 for a type without a block, and the word is still recorded with that count.
        std::int32_t count = 0;
        if (file->EnterFieldBlock()) {
            count = file->ReadIntField("Count", 0);
            // Left before the next search, so that the following ObjectType is looked up in the
            // section and not inside this record.
            file->LeaveFieldBlock();
        }
        impl.objectCounts.Add(word.Text(), count);
    }
    file->LeaveFieldBlock();
    return true;
}

} // namespace krzsdk
