// The connection records of versions 5 and 6: one flat "Connections" block of "Connect" fields
// naming both ends by their prefixed names (and property paths), written after the objects and
// resolved after all objects are read. Node attributes that the model records carry are reached
// through their node.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "geometry/KrzGeometry.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzShading.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace krzsdk {

namespace {

// Bit tested with GetFlag on properties. The writer leaves out connections where the property on
// either end carries it.
constexpr std::uint32_t kNotSaved = 0x40;

// Null counts as not saved, so callers can pass an owner or source without testing it first.
bool IsSaved(const KrzObject* object)
{
    return object != nullptr && object->TestFlags(KrzObject::FlagSavable);
}

// Looks through the node's whole attribute list, not just the default attribute, and tolerates
// null entries.
bool HoldsSubdivision(const KrzNode* node)
{
    const int count = node->GetNodeAttributeCount();
    for (int i = 0; i < count; ++i) {
        const KrzNodeAttribute* attribute = node->GetNodeAttributeByIndex(i);
        if (attribute != nullptr && attribute->IsA(KrzSubDiv::ClassId)) return true;
    }
    return false;
}

// The reader's object map as a hash table for the block: one probe per name instead of a walk
// down the name tree with a copy of the name.
class ObjectIndex {
public:
    // Fills the table by open addressing with linear probing. Slots point at the map's own key
    // text and copy nothing, so the map must stay unchanged while the index is in use. False means
    // the table could not be allocated, and ReadConnections then falls back to FindObject.
    bool Build(const KrzMap<KrzString, KrzObject*>& map)
    {
        const int count = map.GetCount();
        // The capacity is a power of two, as Mask needs, and at least twice the number of names up
        // to the cap. That keeps half the slots free, which is what ends the probe loops. For 100
        // names it doubles from 16 through 32, 64 and 128 to 256.
        int capacity = 16;
        while (capacity < 2 * count && capacity < (1 << 30)) capacity *= 2;
        if (!mSlots.Resize(capacity)) return false;
        // A null text marks a free slot, so the slots are reset before the first insertion.
        for (Slot& slot : mSlots) slot = Slot{};
        for (auto* node = map.GetFirst(); node != nullptr; node = KrzMap<KrzString, KrzObject*>::GetNext(node)) {
            const std::string_view key(node->element.key.Text(), node->element.key.Length());
            const std::uint64_t hash = Hash(key);
            // The first record of a name wins, as in the map (keys are unique there).
            for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
                if (mSlots[static_cast<int>(i)].text == nullptr) {
                    mSlots[static_cast<int>(i)] = Slot{key.data(), key.size(), hash, node->element.value};
                    break;
                }
            }
        }
        return true;
    }

    KrzObject* Find(std::string_view name) const
    {
        // An index that was not built has no slots, and Mask would wrap around to a huge value.
        if (mSlots.GetCount() == 0) return nullptr;
        const std::uint64_t hash = Hash(name);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const Slot& slot = mSlots[static_cast<int>(i)];
            // A free slot ends the search: insertion would have used it, and entries are not
            // removed.
            if (slot.text == nullptr) return nullptr;
            // The cheap comparisons of hash and length come first and weed out nearly all
            // mismatches. The bytes are still compared because different names can share a hash,
            // and by length because a view need not end in a zero.
            if (slot.hash == hash && slot.length == name.size() && std::memcmp(slot.text, name.data(), name.size()) == 0)
                return slot.object;
        }
    }

private:
    struct Slot {
        const char* text = nullptr;
        std::size_t length = 0;
        std::uint64_t hash = 0;
        KrzObject* object = nullptr;
    };

    static std::uint64_t Hash(std::string_view text)
    {
        std::uint64_t hash = 1469598103934665603ull;
        // Unsigned arithmetic wraps around by definition, so long names are no problem. The cast
        // keeps bytes above 127 positive; a signed char of value -61 enters as 195 instead of
        // being sign-extended over the upper bits.
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    }
    // With 256 slots the mask is 255, so "& Mask()" replaces a division and a probe going past
    // slot 255 continues at slot 0. This holds just for power-of-two capacities.
    std::size_t Mask() const { return static_cast<std::size_t>(mSlots.GetCount()) - 1; }

    KrzArray<Slot> mSlots;
};

void PutObjectName(KrzFieldFile* file, const KrzObject* object)
{
    file->PutString(object->GetNameWithNameSpace().Text());
}

} // namespace

// --- Reading -----------------------------------------------------------------------------------------------

bool KrzFormatReaderV6::RedirectConnectionTarget(KrzObject* source, KrzObject*& destination)
{
    // Destinations that are not nodes already are the real target and stay as they are.
    if (source == nullptr || destination == nullptr || !destination->IsA(KrzNode::ClassId)) return true;
    auto* node = static_cast<KrzNode*>(destination);
    // Deformers and weighted maps belong to the geometry, so they move from the node to its
    // attribute. A texture moves just when the node carries a light or a camera; on other nodes it
    // stays connected to the node.
    const bool redirect = source->IsA(KrzDeformer::ClassId) || source->IsA(KrzGeometryWeightedMap::ClassId) ||
                          (source->IsA(KrzTexture::ClassId) && (node->GetLight() != nullptr || node->GetCamera() != nullptr));
    // The caller's pointer is replaced in place and may become null, so ReadConnections tests the
    // destination again after the call.
    if (redirect) destination = node->GetNodeAttributeByIndex(0);
    return true;
}

bool KrzFormatReaderV6::ReadConnections(KrzDocument* document)
{
    KrzV6ReaderImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    if (file == nullptr || document == nullptr || !file->FindField("Connections")) return true;
    // The field was found, so it must be released even when it has no block to enter.
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    ObjectIndex index;
    // The index is built once, before the loop, and serves each lookup below. If there was no
    // memory for it the same lookups go through FindObject, slower but with the name map still as
    // the source.
    const bool indexed = index.Build(impl.objectMap);
    // Names are looked up at once: a view lasts only until the next value is read.
    auto find = [&](std::string_view name) -> KrzObject* {
        if (indexed) return index.Find(name);
        return FindObject(KrzString(name.data(), name.size()).Text());
    };
    const std::int32_t count = file->CountFieldInstances("Connect");
    for (std::int32_t i = 0; i < count; ++i) {
        if (!file->FindFieldInstance("Connect", i)) continue;
        // Only the first 31 characters of the kind count, and only the six two-letter kinds.
        char kind[32] = {};
        // One byte less than the buffer is copied, and the buffer starts out zeroed, so the text
        // stays terminated even when the kind is longer.
        std::strncpy(kind, file->NextString(), sizeof kind - 1);
        auto is = [&](const char* word) { return std::strcmp(kind, word) == 0; };
        KrzObject* source = nullptr;
        KrzProperty sourceProperty;
        KrzObject* destination = nullptr;
        KrzProperty destinationProperty;
        bool apply = false;
        if (is("OO") || is("OD")) {
            // Values are taken strictly in file order, source before destination. Both are read
            // even when the first name is unknown, and each lookup finishes before the next view
            // is requested.
            source = find(file->NextStringView());
            destination = find(file->NextStringView());
            if (source != nullptr) RedirectConnectionTarget(source, destination);
            apply = source != nullptr;
        } else if (is("OP")) {
            source = find(file->NextStringView());
            destination = find(file->NextStringView());
            const KrzString path(file->NextString());
            if (destination != nullptr) {
                // These two properties sit on the node's attribute, while the file names the node,
                // so the target is redirected before the property is looked up.
                if (path == "Background Texture" || path == "Foreground Texture") {
                    RedirectConnectionTarget(source, destination);
                    if (destination != nullptr) destinationProperty = destination->FindPropertyHierarchical(path.Text(), true);
                    // Applied even when the property is not found: the invalid property then makes
                    // the target fall back to the destination's root property. For other paths an
                    // unknown property drops the connection.
                    apply = true;
                } else {
                    destinationProperty = destination->FindPropertyHierarchical(path.Text(), true);
                    apply = destinationProperty.IsValid();
                }
            }
        } else if (is("PO") || is("PP")) {
            // The value order is owner, property path, destination and, for "PP", the
            // destination's property path. The paths are copied into strings because further
            // values are read before or while they are used.
            KrzObject* owner = find(file->NextStringView());
            const KrzString path(file->NextString());
            if (owner != nullptr) sourceProperty = owner->FindPropertyHierarchical(path.Text(), true);
            destination = find(file->NextStringView());
            apply = sourceProperty.IsValid();
            if (is("PP")) {
                const KrzString target(file->NextString());
                if (destination != nullptr) destinationProperty = destination->FindPropertyHierarchical(target.Text(), true);
                apply = apply && destinationProperty.IsValid();
            }
        } else if (is("EP")) {
            // The stored source name is read just to step past it. The source is the document
            // being filled, whatever it was called when the file was written.
            file->NextString();
            source = document;
            destination = find(file->NextStringView());
            const KrzString path(file->NextString());
            if (destination != nullptr) destinationProperty = destination->FindPropertyHierarchical(path.Text(), true);
            apply = destinationProperty.IsValid();
        }
        // The field is released before the checks below, so a dropped connection or an unknown
        // kind does not leave it open.
        file->ReleaseField();
        if (!apply || destination == nullptr || (source == nullptr && !sourceProperty.IsValid())) continue;
        // A connection to an object as a whole is held by its root property. That is the target
        // for "OO", "OD" and "PO", where no destination property was looked up.
        const KrzProperty target = destinationProperty.IsValid() ? destinationProperty : destination->GetRootProperty();
        if (sourceProperty.IsValid()) {
            // Connecting is skipped when the link already exists, so a repeated record does not
            // produce a second connection.
            if (!target.IsConnectedSourceProperty(sourceProperty)) target.ConnectSourceProperty(sourceProperty);
        } else if (!target.IsConnectedSourceObject(source)) {
            target.ConnectSourceObject(source, 0);
        }
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

// Resolves a "Connections" block through the caller's lookup instead of the reader's object map.
// It handles "OO", "PO" and "OP"; other kinds leave the target invalid and are skipped.
// Destinations are taken as named, without redirection to node attributes. An empty lookup returns
// true before any field is touched.
bool KrzV5ReadConnections(KrzFieldFile& file, const std::function<KrzObject*(const char*)>& lookup)
{
    if (!lookup || !file.FindField("Connections")) return true;
    if (!file.EnterFieldBlock()) {
        file.ReleaseField();
        return true;
    }
    // Each pass takes the next "Connect" field, so ReleaseField has to run on the way to every
    // continue for the search to move on.
    while (file.FindField("Connect")) {
        char kind[32] = {};
        std::strncpy(kind, file.NextString(), sizeof kind - 1);
        const bool objectToObject = std::strcmp(kind, "OO") == 0;
        const bool propertyToObject = std::strcmp(kind, "PO") == 0;
        const bool objectToProperty = std::strcmp(kind, "OP") == 0;
        KrzObject* source = nullptr;
        KrzProperty sourceProperty;
        KrzObject* destination = nullptr;
        KrzProperty target;
        if (objectToObject || objectToProperty) {
            source = lookup(file.NextString());
            destination = lookup(file.NextString());
            if (destination != nullptr) target = destination->GetRootProperty();
            if (objectToProperty) {
                // The path is read even when the destination is unknown. The target set above is
                // then replaced, so an "OP" whose property is not found is dropped instead of
                // landing on the root property.
                const KrzString path(file.NextString());
                target = destination != nullptr ? destination->FindPropertyHierarchical(path.Text(), true) : KrzProperty();
            }
        } else if (propertyToObject) {
            KrzObject* owner = lookup(file.NextString());
            const KrzString path(file.NextString());
            if (owner != nullptr) sourceProperty = owner->FindPropertyHierarchical(path.Text(), true);
            destination = lookup(file.NextString());
            if (destination != nullptr) target = destination->GetRootProperty();
        }
        file.ReleaseField();
        if (!target.IsValid()) continue;
        // A property source takes precedence over an object source. A "PO" whose owner or path was
        // not found has neither, so nothing is connected.
        if (sourceProperty.IsValid()) {
            if (!target.IsConnectedSourceProperty(sourceProperty)) target.ConnectSourceProperty(sourceProperty);
        } else if (source != nullptr && !target.IsConnectedSourceObject(source)) {
            target.ConnectSourceObject(source, 0);
        }
    }
    file.LeaveFieldBlock();
    file.ReleaseField();
    return true;
}

// --- Writing -----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteObjectConnections(KrzObject* object, KrzDocument* document)
{
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    // An object that is not savable writes no connections, even if its sources are savable.
    if (file == nullptr || object == nullptr || document == nullptr || !IsSaved(object)) return false;
    const bool models = GetBoolOption("Export|AdvOptGrp|Krz|Model", true);

    // The OO rule: attributes the model records carry are no objects of their own, and a
    // connection to such an attribute goes to its node.
    auto objectToObject = [&](KrzObject* child, KrzObject* parent) {
        // An attribute under a node is skipped when the model record already carries it, or when
        // models are not exported. Attributes that are separate geometry keep their record while
        // models are exported. If the holding node has a subdivision among its attributes, or
        // there is no holding node, the connection is written in either case.
        if (child->IsA(KrzNodeAttribute::ClassId) && parent->IsA(KrzNode::ClassId)) {
            KrzNode* holder = GetHoldingNode(static_cast<KrzNodeAttribute*>(child), 0);
            if (holder != nullptr && !HoldsSubdivision(holder)) {
                if (!models || !IsSeparateGeometry(child)) return;
            }
        }
        // A deformer on an attribute of this kind is stored against the node, and
        // RedirectConnectionTarget moves it back to the attribute on reading. Without a holding
        // node the attribute itself remains the named end.
        if (parent->IsA(KrzNodeAttribute::ClassId) && !IsSeparateGeometry(parent)) {
            if (KrzNode* holder = GetHoldingNode(static_cast<KrzNodeAttribute*>(parent), 0)) parent = holder;
        }
        file->BeginWriteField("Connect");
        file->PutString("OO");
        PutObjectName(file, child);
        PutObjectName(file, parent);
        file->EndWriteField();
    };

    const KrzProperty root = object->GetRootProperty();
    const int sources = root.GetSourceObjectCountAny();
    for (int i = 0; i < sources; ++i) {
        KrzObject* source = root.GetSourceObjectAt(i);
        // Sources from another document are left out here, because their names would not be found
        // among this document's objects.
        if (!IsSaved(source) || source->GetDocument() != document) continue;
        objectToObject(source, object);
    }
    // Only properties with connections of their own have sources; the walk keeps the order of
    // the whole property tree.
    KrzPropertyTable* table = root.GetHandle().GetTable();
    // A missing table starts the loop at -1, which is also the value that ends the walk, so
    // objects without one fall straight through.
    for (std::int32_t id = table != nullptr ? table->GetNextIdWithOwnConnection(0) : -1; id != -1;
         id = table->GetNextIdWithOwnConnection(id)) {
        const KrzProperty p(KrzPropertyRef(table, id));
        if (p.GetFlag(kNotSaved)) continue;
        // The path is worked out once, as both loops below store it as the destination property.
        const KrzString name = p.GetHierarchicalName();
        const int sourceProperties = p.GetSourcePropertyCount();
        for (int i = 0; i < sourceProperties; ++i) {
            const KrzProperty q = p.GetSourceProperty(i);
            KrzObject* owner = q.GetObject();
            if (!q.IsValid() || q.GetFlag(kNotSaved) || !IsSaved(owner)) continue;
            file->BeginWriteField("Connect");
            file->PutString("PP");
            // The four values follow the order ReadConnections expects: source owner, source path,
            // this object, this property's path.
            PutObjectName(file, owner);
            file->PutString(q.GetHierarchicalName().Text());
            PutObjectName(file, object);
            file->PutString(name.Text());
            file->EndWriteField();
        }
        const int sourceObjects = p.GetSourceObjectCountAny();
        for (int i = 0; i < sourceObjects; ++i) {
            KrzObject* source = p.GetSourceObjectAt(i);
            if (!IsSaved(source)) continue;
            file->BeginWriteField("Connect");
            // A document as the source gets its own kind. Its name is still written to keep the
            // number of values the same as for "OP", and the reader steps over it.
            file->PutString(source == document ? "EP" : "OP");
            PutObjectName(file, source);
            PutObjectName(file, object);
            file->PutString(name.Text());
            file->EndWriteField();
        }
    }
    KrzObject* destination = object;
    // Property sources of an attribute's root are stored against the node that holds it. An
    // attribute that no node holds gets no "PO" records.
    if (object->IsA(KrzNodeAttribute::ClassId)) destination = GetHoldingNode(static_cast<KrzNodeAttribute*>(object), 0);
    if (destination != nullptr) {
        const int rootSourceProperties = root.GetSourcePropertyCount();
        for (int i = 0; i < rootSourceProperties; ++i) {
            const KrzProperty q = root.GetSourceProperty(i);
            KrzObject* owner = q.GetObject();
            if (!q.IsValid() || q.GetFlag(kNotSaved) || owner == nullptr) continue;
            file->BeginWriteField("Connect");
            file->PutString("PO");
            PutObjectName(file, owner);
            file->PutString(q.GetHierarchicalName().Text());
            PutObjectName(file, destination);
            file->EndWriteField();
        }
    }
    return true;
}

// Stores an object's membership in a sub-document, the source first and the document second.
// ReadConnections resolves "OD" the same way as "OO", so the sub-document must be found by name as
// well.
bool KrzFormatWriterV6::WriteDocumentConnection(KrzObject* object, KrzDocument* subDocument)
{
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr || object == nullptr || subDocument == nullptr) return false;
    // Belonging to the document being written needs no record, so this is reported as success with
    // nothing put in the file.
    if (subDocument == mImpl->document) return true;
    file->BeginWriteField("Connect");
    file->PutString("OD");
    PutObjectName(file, object);
    PutObjectName(file, subDocument);
    file->EndWriteField();
    return true;
}

} // namespace krzsdk
