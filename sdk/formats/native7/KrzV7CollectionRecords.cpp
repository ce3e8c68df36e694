// Collection records of version 7 files: selection nodes (the selected object's index lists),
// selection sets (their members by name; the connections restore them) and plain collections.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzDocument.h"

#include <cstdint>

namespace krzsdk {

namespace {

// Appends every value of the field, read as an integer; the values present bound the loop.
void ReadIndexValues(KrzFieldFile& file, const char* name, KrzArray<std::int32_t>& out)
{
    // An absent field leaves the array as it is. That is the normal case for an empty list,
    // because WriteIndexValues writes no field for one.
    if (!file.FindField(name)) return;
    const std::int32_t count = file.GetValueCount();
    // A negative result from Add means the value was not stored: the loop stops, the values read
    // so far stay, and the field is still released below.
    for (std::int32_t i = 0; i < count; ++i)
        if (out.Add(file.NextInt()) < 0) break;
    file.ReleaseField();
}

// All values go into one field: an array of 4, 7 and 9 gives a single field with three values,
// which ReadIndexValues takes back by their count. An empty array leaves no field at all.
void WriteIndexValues(KrzFieldFile& file, const char* name, const KrzArray<std::int32_t>& values)
{
    if (values.GetCount() == 0) return;
    file.BeginWriteField(name);
    for (int i = 0; i < values.GetCount(); ++i) file.PutInt(values[i]);
    file.EndWriteField();
}

// Written by the writers of their own kinds, or not at all.
bool HasOwnCollectionWriter(const KrzObject& object)
{
    // IsA also matches classes derived from these, so they are passed over by WriteCollections
    // too. Selection sets must stay in this list, as WriteSelectionSets would otherwise not be the
    // only one to write them.
    return object.IsA(KrzDocument::ClassId) || object.IsA(KrzCollectionExclusive::ClassId) ||
           object.IsA(KrzAnimStack::ClassId) || object.IsA(KrzAnimLayer::ClassId) ||
           object.IsA(KrzSelectionSet::ClassId);
}

} // namespace

// --- Reading -----------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadSelectionNode(KrzSelectionNode* node)
{
    // Without a node or file there is nothing to read, which counts as success; the writers below
    // return false in the same case.
    if (node == nullptr || mImpl->file == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    mImpl->ReportObjectProgress(node);
    ReadObjectProperties(node);
    node->mIsTheNodeInSet = file.ReadIntField("IsTheNodeInSet", 0) != 0;
    // The three lists are appended to what the node already holds, not replaced, so the node
    // should come here with empty arrays.
    ReadIndexValues(file, "VertexIndexArray", node->mVertexIndexArray);
    ReadIndexValues(file, "EdgeIndexArray", node->mEdgeIndexArray);
    ReadIndexValues(file, "PolygonIndexArray", node->mPolygonIndexArray);
    return true;
}

bool KrzFormatReaderV7::ReadSelectionSet(KrzSelectionSet* set)
{
    if (set == nullptr) return true;
    mImpl->ReportObjectProgress(set);
    // Only the properties are read; the "NbMembers" and "Member" fields that WriteSelectionSet
    // adds are not looked at here.
    return ReadObjectProperties(set);
}

bool KrzFormatReaderV7::ReadCollection(KrzCollection* collection)
{
    if (collection == nullptr) return true;
    mImpl->ReportObjectProgress(collection);
    return ReadObjectProperties(collection);
}

// --- Writing -----------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteSelectionNode(KrzSelectionNode* node)
{
    if (node == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(node, "SelectionNode", node->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("SelectionNode", 100);
    mImpl->ReportObjectProgress(node);
    WriteObjectProperties(node);
    const KrzObject* selected = node->GetSelectionObject();
    // With no selected object the node's own name stands in, so the field is written in either
    // case. A selected object named Cube gives "Model::Cube"; the prefix does not depend on the
    // object's class.
    file.WriteStringField("Node", (KrzString("Model::") + (selected != nullptr ? selected : node)->GetName()).Text());
    // This field and the index lists use the names ReadSelectionNode looks for; a name changed on
    // one side only would lose the data on reading.
    file.WriteIntField("IsTheNodeInSet", node->mIsTheNodeInSet ? 1 : 0);
    WriteIndexValues(file, "VertexIndexArray", node->mVertexIndexArray);
    WriteIndexValues(file, "EdgeIndexArray", node->mEdgeIndexArray);
    WriteIndexValues(file, "PolygonIndexArray", node->mPolygonIndexArray);
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteSelectionSet(KrzSelectionSet* set)
{
    if (set == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(set, "Collection", "SelectionSet")) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    mImpl->ReportObjectProgress(set);
    WriteObjectProperties(set);
    const int count = set->GetMemberCount();
    file.WriteIntField("NbMembers", count);
    // Selection nodes first, then the objects that are members themselves, each in member order.
    for (const bool nodes : {true, false}) {
        // Each pass walks all members and keeps one kind. With members A, n1, B, where only n1 is
        // a selection node, the first pass writes "SelectionNode::n1" and the second "Model::A"
        // and "Model::B".
        for (int i = 0; i < count; ++i) {
            const KrzObject* member = set->GetMember(i);
            // The null test must come first, as IsA is called on the member.
            if (member == nullptr || member->IsA(KrzSelectionNode::ClassId) != nodes) continue;
            file.WriteStringField("Member", (KrzString(nodes ? "SelectionNode::" : "Model::") + member->GetName()).Text());
        }
    }
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteCollection(KrzCollection* collection)
{
    if (collection == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // Shares the type word "Collection" with selection sets; the subtype tells them apart, fixed
    // as "SelectionSet" there and taken from the object here.
    if (!WriteObjectHeader(collection, "Collection", collection->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    mImpl->ReportObjectProgress(collection);
    WriteObjectProperties(collection);
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteSelectionNodes(KrzDocument* document)
{
    return WriteObjectsOfClass<KrzSelectionNode>(document, &KrzFormatWriterV7::WriteSelectionNode);
}

bool KrzFormatWriterV7::WriteSelectionSets(KrzDocument* document)
{
    return WriteObjectsOfClass<KrzSelectionSet>(document, &KrzFormatWriterV7::WriteSelectionSet);
}

bool KrzFormatWriterV7::WriteCollections(KrzDocument* document)
{
    KrzArray<KrzV7ListedObject> list;
    // The objects are gathered into a list before the first record is written; false is returned
    // only when that fails.
    if (!CollectObjectsOfClass(document, KrzCollection::ClassId, list)) return false;
    // The cancel flag is tested between objects, so a record already begun is completed.
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        KrzObject* object = list[i].object;
        if (!object->TestFlags(KrzObject::FlagSavable) || HasOwnCollectionWriter(*object)) continue;
        // Kinds derived from the collection that have no record of their own keep the generic one.
        if (object->GetRuntimeClassInfo() == KrzCollection::ClassId) WriteCollection(static_cast<KrzCollection*>(object));
        else WriteGenericRecord(object);
    }
    // Results of the single records are not collected: true is returned even if one failed or the
    // loop was cancelled.
    return true;
}

} // namespace krzsdk
