// The "Connections" section both ways: every object and property connection of the written
// documents as "C" records naming both ends by id (and property path); restored after all
// objects are read.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Flattens the connection graph of a document tree into a list of records and rebuilds it from
// them. The writer gathers the documents, then hands each member to WriteConnectionsOf, which
// records the connections arriving at that object, so a link is stored from its destination's
// side. The reader resolves both ends by id, looks up properties by path and connects source to
// destination. Both directions share a two-letter kind word, source letter first, that decides
// which fields follow, so their order must change on both sides together.
constexpr std::uint32_t kNotSavable = 0x40;

// What the Objects section wrote: savable objects, and every node of a scene (written whatever
// its flag, so its links are kept too).
bool IsWritten(const KrzObject* object, const KrzScene* scene)
{
    if (object == nullptr) return false;
    if (object->TestFlags(KrzObject::FlagSavable)) return true;
    // With a null scene only the flag counts, and a node that belongs to another scene does not
    // pass on this test either.
    return scene != nullptr && object->IsA(KrzNode::ClassId) && object->GetScene() == scene;
}

} // namespace

// --- Writing -------------------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteConnections(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    file->PutCommentLine("");
    file->PutCommentLine(" Object connections");
    file->PutCommentLine("------------------------------------------------------------------");
    file->PutCommentLine("");
    file->BeginWriteField("Connections");
    file->BeginWriteBlock();

    // The written document first, then every document below it, depth first, each once.
    KrzArray<KrzDocument*> documents;
    // Guards against a document reachable from two parents, or from itself through a loop, which
    // would otherwise be written twice or walked forever.
    KrzRedBlackTree<KrzDocument*> seen;
    KrzArray<KrzDocument*> pending;
    pending.Add(document);
    while (pending.GetCount() > 0) {
        KrzDocument* at = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        // Insert tells whether the key was new, so the second time a document is popped it is
        // dropped here.
        if (at == nullptr || !seen.Insert(at).inserted) continue;
        documents.Add(at);
        const KrzProperty members = at->GetRootProperty();
        // Members are pushed last to first because the stack is popped from its end: for
        // sub-documents A and B the push order is B, A, and A is visited first, as connected.
        for (int i = members.GetSourceObjectCountAny() - 1; i >= 0; --i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            if (member != nullptr && member->IsA(KrzDocument::ClassId)) pending.Add(static_cast<KrzDocument*>(member));
        }
    }
    const bool characters = impl.GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
    for (int d = 0; d < documents.GetCount(); ++d) {
        KrzDocument* at = documents[d];
        const KrzProperty members = at->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        // Only a scene with the Character option on gets the grouped order; other documents keep
        // plain connection order.
        if (at->IsA(KrzScene::ClassId) && characters) {
            // Control-set plugs, then characters, then everything else.
            for (int pass = 0; pass < 3; ++pass) {
                for (int i = 0; i < count; ++i) {
                    KrzObject* member = members.GetSourceObjectAt(i);
                    if (member == nullptr) continue;
                    // The plug test comes first, so each member has exactly one kind and is
                    // written in exactly one of the three passes.
                    const int kind = member->IsA(KrzControlSetPlug::ClassId) ? 0 : member->IsA(KrzCharacter::ClassId) ? 1 : 2;
                    if (kind == pass) WriteConnectionsOf(member, at);
                }
            }
        } else {
            // Null members need no test here, as WriteConnectionsOf rejects them through
            // IsWritten.
            for (int i = 0; i < count; ++i) WriteConnectionsOf(members.GetSourceObjectAt(i), at);
        }
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

// Writes what arrives at one object, in a fixed order: objects into the object, then properties
// and objects into each of its properties, then properties into the object itself. Membership of
// an ordinary object in its document gets no record; only a sub-document is linked to its parent
// explicitly.
void KrzFormatWriterV7::WriteConnectionsOf(KrzObject* object, KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    const KrzScene* scene = impl.scene;
    if (!IsWritten(object, scene)) return;
    const bool text = !file->UsesBinaryEncoding();
    auto comment = [&](const KrzObject* source, const KrzObject* destination) {
        // Binary files carry no comment lines, so the names are not even built for them.
        if (!text) return;
        file->PutCommentLine("");
        KrzString line;
        // A null source stands for the document itself and leaves the name before the comma empty.
        if (source != nullptr) line = source->GetNameWithNameSpace();
        line += ", ";
        line += destination->GetNameWithNameSpace();
        file->PutCommentLine(line.Text());
    };
    // Writes one OO record: source id, then destination id, with no paths.
    auto objectToObject = [&](KrzObject* source, KrzObject* destination) {
        comment(source, destination);
        file->BeginWriteField("C");
        file->PutString("OO");
        file->PutInt64(impl.GetObjectId(source));
        file->PutInt64(impl.GetObjectId(destination));
        file->EndWriteField();
    };

    // A sub-document needs just the link to its parent here; its own members are handled when
    // WriteConnections reaches it in its list.
    if (object->IsA(KrzDocument::ClassId)) {
        objectToObject(object, document);
        return;
    }
    const bool models = impl.ModelOption();
    const KrzProperty root = object->GetRootProperty();
    const int sources = root.GetSourceObjectCountAny();
    for (int i = 0; i < sources; ++i) {
        KrzObject* source = root.GetSourceObjectAt(i);
        // A source living in another document is left out, so these records stay within the
        // document being walked.
        if (!IsWritten(source, scene) || source->GetDocument() != document) continue;
        // With models switched off, the link from an attribute to its node is dropped, while
        // attribute links to other kinds of object remain.
        if (!models && source->IsA(KrzNodeAttribute::ClassId) && object->IsA(KrzNode::ClassId)) continue;
        objectToObject(source, object);
    }
    // Only properties with a connection record of their own have sources, so the others are
    // passed over; the order stays that of a walk over every property.
    KrzPropertyTable* table = root.GetHandle().GetTable();
    // An id of -1 ends the walk. A null table starts at -1, so neither the body nor the step ever
    // touches it. The object's root property is treated apart, after this loop.
    for (std::int32_t id = table != nullptr ? table->GetNextIdWithOwnConnection(0) : -1; id != -1;
         id = table->GetNextIdWithOwnConnection(id)) {
        const KrzProperty p(KrzPropertyRef(table, id));
        if (p.GetFlag(kNotSavable)) continue;
        // The destination path is the same for all sources of this property, so it is built once.
        const KrzString name = p.GetHierarchicalName();
        const int sourceProperties = p.GetSourcePropertyCount();
        for (int i = 0; i < sourceProperties; ++i) {
            const KrzProperty q = p.GetSourceProperty(i);
            KrzObject* owner = q.GetObject();
            if (!q.IsValid() || q.GetFlag(kNotSavable) || owner == nullptr || !owner->TestFlags(KrzObject::FlagSavable))
                continue;
            comment(owner, object);
            file->BeginWriteField("C");
            // A PP record holds source id, source path, destination id and destination path, in
            // the order ReadConnections takes them.
            file->PutString("PP");
            file->PutInt64(impl.GetObjectId(owner));
            file->PutString(q.GetHierarchicalName().Text());
            file->PutInt64(impl.GetObjectId(object));
            file->PutString(name.Text());
            file->EndWriteField();
        }
        const int sourceObjects = p.GetSourceObjectCountAny();
        for (int i = 0; i < sourceObjects; ++i) {
            KrzObject* source = p.GetSourceObjectAt(i);
            if (source == nullptr || !source->TestFlags(KrzObject::FlagSavable)) continue;
            // When the source is the document being walked, the kind becomes EP and no source id
            // is written; the reader puts in the document it was called with.
            const bool fromDocument = source == document;
            comment(fromDocument ? nullptr : source, object);
            file->BeginWriteField("C");
            if (fromDocument) {
                file->PutString("EP");
            } else {
                file->PutString("OP");
                file->PutInt64(impl.GetObjectId(source));
            }
            file->PutInt64(impl.GetObjectId(object));
            file->PutString(name.Text());
            file->EndWriteField();
        }
    }
    // Properties connected to the object as a whole become PO records: the source has a path and
    // the destination has none, which the reader answers by using the destination's root property.
    const int rootSourceProperties = root.GetSourcePropertyCount();
    for (int i = 0; i < rootSourceProperties; ++i) {
        const KrzProperty q = root.GetSourceProperty(i);
        KrzObject* owner = q.GetObject();
        if (!q.IsValid() || q.GetFlag(kNotSavable) || owner == nullptr) continue;
        comment(owner, object);
        file->BeginWriteField("C");
        file->PutString("PO");
        file->PutInt64(impl.GetObjectId(owner));
        file->PutString(q.GetHierarchicalName().Text());
        file->PutInt64(impl.GetObjectId(object));
        file->EndWriteField();
    }
}

// --- Reading -------------------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadConnections(KrzDocument* document)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // A file without the section, or with an empty field, is not an error: there is simply nothing
    // to connect.
    if (!file->FindField("Connections") || !file->EnterFieldBlock()) return true;
    const std::int32_t count = file->CountFieldInstances("C");
    for (std::int32_t i = 0; i < count; ++i) {
        // Each record is looked up by its index, so a record given up halfway through its fields
        // does not disturb the next one.
        if (!file->FindFieldInstance("C", i)) continue;
        const char* kindText = file->NextString();
        // Zero-filled, so that after two letters are copied in, the third stays the terminator
        // that strcmp needs.
        char kind[3] = {};
        // Only the six two-letter words count; anything longer or shorter is not a kind.
        if (kindText == nullptr || std::strlen(kindText) != 2) continue;
        kind[0] = kindText[0];
        kind[1] = kindText[1];
        const bool sourceIsProperty = kind[0] == 'P';
        const bool destinationIsProperty = kind[1] == 'P';
        // OD is accepted although WriteConnections never produces it; with neither letter a P it
        // is handled just like OO.
        const bool known = std::strcmp(kind, "OO") == 0 || std::strcmp(kind, "OP") == 0 || std::strcmp(kind, "PO") == 0 ||
                           std::strcmp(kind, "PP") == 0 || std::strcmp(kind, "EP") == 0 || std::strcmp(kind, "OD") == 0;
        if (!known) continue;

        KrzObject* source = nullptr;
        KrzProperty sourceProperty;
        // EP carries no source id, so the next number in the record is already the destination's.
        if (kind[0] == 'E') {
            source = document;
        } else {
            source = impl.FindObject(file->NextInt64());
            if (sourceIsProperty) {
                // The path is taken from the record even if the source id is unknown. The property
                // then stays invalid and the record is skipped.
                const KrzString path(file->NextString());
                if (source != nullptr) sourceProperty = source->FindPropertyHierarchical(path.Text(), true);
                if (!sourceProperty.IsValid()) continue;
            }
        }
        KrzObject* destination = impl.FindObject(file->NextInt64());
        KrzProperty destinationProperty;
        if (destinationIsProperty) {
            const KrzString path(file->NextString());
            if (destination != nullptr) destinationProperty = destination->FindPropertyHierarchical(path.Text(), true);
            if (!destinationProperty.IsValid()) continue;
        }
        // An id that resolves to no object drops the record without failing the section.
        if (source == nullptr || destination == nullptr) continue;

        if (sourceIsProperty && destinationIsProperty) {
            // Connecting only when the link is missing keeps a repeated record from doubling it.
            if (!destinationProperty.IsConnectedSourceProperty(sourceProperty))
                destinationProperty.ConnectSourceProperty(sourceProperty);
        } else if (sourceIsProperty) {
            const KrzProperty root = destination->GetRootProperty();
            if (!root.IsConnectedSourceProperty(sourceProperty)) root.ConnectSourceProperty(sourceProperty);
        } else if (destinationIsProperty) {
            if (!destinationProperty.IsConnectedSourceObject(source)) destinationProperty.ConnectSourceObject(source);
        } else {
            const KrzProperty root = destination->GetRootProperty();
            // A texture may stand twice in one layered texture, a material on several slots of a node.
            const bool repeatable = (destination->IsA(KrzLayeredTexture::ClassId) && source->IsA(KrzTexture::ClassId)) ||
                                    (destination->IsA(KrzNode::ClassId) && source->IsA(KrzSurfaceMaterial::ClassId));
            // Repeatable pairs skip the duplicate test: a material used on two slots of a node
            // comes as two equal OO records, and both must connect or the later slots would shift.
            if (repeatable || !root.IsConnectedSourceObject(source)) root.ConnectSourceObject(source);
        }
    }
    file->LeaveFieldBlock();
    return true;
}

} // namespace krzsdk
