#include "scene/scene/KrzCloneMap.h"

#include "foundation/KrzString.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

using KrzObjectSet = KrzRedBlackTree<KrzObject*>;

// Property names, compared byte-wise; the texts belong to the properties.
struct KrzNameOrder {
    static int Compare(const char* a, const char* b) noexcept { return std::strcmp(a ? a : "", b ? b : ""); }
};
using KrzNameSet = KrzRedBlackTree<const char*, KrzNameOrder>;

KrzLayerElementCloneFixup gLayerElementFixup = &KrzFixClonedLayerElements;

bool InObjectSet(const KrzObjectSet& set, KrzObject* object) noexcept { return set.Find(object) != nullptr; }

// Connection lists are read end by end, unfiltered: a filtered query needs a cached view, and a
// view that cannot be allocated would read as "no connections", so the copy would lose links
// without noticing. An end is an object when it is a root property, else a property.
int EndCount(const KrzProperty& property, bool sources) noexcept
{
    return sources ? property.GetSourceCount() : property.GetDestinationCount();
}

KrzProperty EndAt(const KrzProperty& property, bool sources, int index) noexcept
{
    return sources ? property.GetSource(index) : property.GetDestination(index);
}

KrzObject* ObjectOfEnd(const KrzProperty& end) noexcept
{
    const KrzPropertyRef& handle = end.GetHandle();
    return handle.GetTable() != nullptr && handle.GetId() == 0 ? handle.GetOwner() : nullptr;
}

bool IsPropertyEnd(const KrzProperty& end) noexcept
{
    const KrzPropertyRef& handle = end.GetHandle();
    return end.IsValid() && handle.GetId() != 0;
}

// Calls visit(destination) for each destination object of a class of an object's root property,
// in connection order, until it returns true; true when one did. One pass over the list, where
// asking for each index in turn would read it again per index.
template <typename Visit>
bool ForEachDestinationOfClass(const KrzObject* object, const KrzClassInfo& classId, Visit&& visit) noexcept
{
    const KrzProperty root = object->GetRootProperty();
    const int count = EndCount(root, false);
    for (int index = 0; index < count; ++index) {
        KrzObject* destination = ObjectOfEnd(EndAt(root, false, index));
        if (destination && destination->IsA(classId) && visit(destination)) return true;
    }
    return false;
}

// The index-th destination object of a class of an object's root property, or null.
KrzObject* DestinationOfClass(const KrzObject* object, const KrzClassInfo& classId, int wanted) noexcept
{
    const KrzProperty root = object->GetRootProperty();
    const int count = EndCount(root, false);
    for (int index = 0; index < count; ++index) {
        KrzObject* destination = ObjectOfEnd(EndAt(root, false, index));
        if (destination && destination->IsA(classId) && wanted-- == 0) return destination;
    }
    return nullptr;
}

bool HasDestination(const KrzObject* object, const KrzClassInfo& classId) noexcept
{
    return DestinationOfClass(object, classId, 0) != nullptr;
}

bool IsDestinationOf(const KrzObject* object, const KrzObject* destination) noexcept
{
    const KrzProperty root = object->GetRootProperty();
    const int count = EndCount(root, false);
    for (int index = 0; index < count; ++index) {
        if (ObjectOfEnd(EndAt(root, false, index)) == destination) return true;
    }
    return false;
}

int CountDestinationsOfClass(const KrzObject* object, const KrzClassInfo& classId) noexcept
{
    int count = 0;
    ForEachDestinationOfClass(object, classId, [&count](KrzObject*) {
        ++count;
        return false;
    });
    return count;
}

// Root property first, then every other property depth-first.
KrzProperty NextProperty(const KrzObject* object, const KrzProperty& current) noexcept
{
    if (current == object->GetRootProperty()) return object->GetFirstProperty();
    return object->GetNextProperty(current);
}

// The root property, then every property with a connection record of its own, in the order of
// the walk over all properties (id order): only those have ends, so the others need no visit.
KrzProperty NextConnectedProperty(const KrzObject* object, const KrzProperty& current) noexcept
{
    const KrzPropertyRef& handle = current.GetHandle();
    KrzPropertyTable* table = handle.GetTable();
    if (table == nullptr || table != object->GetRootProperty().GetHandle().GetTable()) return KrzProperty();
    const std::int32_t next = table->GetNextIdWithOwnConnection(handle.GetId());
    return next == -1 ? KrzProperty() : KrzProperty(KrzPropertyRef(table, next));
}

// The property of `clone` at the name path of `property` (a property of the clone's original);
// invalid when the clone has none. `named` turns false when the path text could not be built.
KrzProperty CounterpartOf(const KrzProperty& property, const KrzObject* clone, bool& named) noexcept
{
    // A property directly under the root has its own name as path: no text to build.
    const KrzProperty parent = property.GetParent();
    if (!parent.IsValid() || parent.GetHandle().GetId() == 0) {
        const char* name = property.GetNameText();
        return *name == '\0' ? KrzProperty() : clone->FindPropertyHierarchical(name, true);
    }
    const KrzString path = property.GetHierarchicalName();
    if (path.IsEmpty()) {
        named = *property.GetNameText() == '\0';
        return KrzProperty();
    }
    return clone->FindPropertyHierarchical(path.Text(), true);
}

// Objects whose dependency closure is known to be in the copy set already (null: none known).
struct KrzWholeWalks {
    detail::KrzPointerSet* walked;
    bool Has(const KrzObject* object) const noexcept { return walked && walked->Contains(object); }
};

// Inserts what `object` depends on into `collected`; the number of objects added. False in
// `failed` when an insertion could not allocate. `whole` stays true when nothing was cut short
// (depth, a loop, memory), so that everything the object depends on was collected or is known.
int WalkDependencies(KrzObject* object, const KrzObjectFilter& filter, int depth, KrzObjectSet& collected,
                     bool& failed, const KrzWholeWalks& known, bool& whole) noexcept
{
    if (!object || depth < 1 || depth > 255) {
        whole = false;
        return 0;
    }
    const int before = collected.GetCount();
    // A source met again is whole only when its own walk was.
    const auto walk = [&](KrzObject* dependency) {
        if (known.Has(dependency)) return;
        bool below = true;
        WalkDependencies(dependency, filter, depth - 1, collected, failed, known, below);
        whole = whole && below;
    };
    for (KrzProperty property = object->GetRootProperty(); property.IsValid();
         property = NextConnectedProperty(object, property)) {
        for (int index = 0; index < EndCount(property, true); ++index) {
            const KrzProperty end = EndAt(property, true, index);
            KrzObject* source = ObjectOfEnd(end);
            if (!source || !filter.Evaluate(end.GetHandle())) continue;
            const auto result = collected.Insert(source);
            if (!result.node) {
                failed = true;
                whole = false;
                continue;
            }
            if (result.inserted) walk(source);
            else if (!known.Has(source)) whole = false;
        }
        for (int index = 0; index < EndCount(property, true); ++index) {
            const KrzProperty end = EndAt(property, true, index);
            if (!IsPropertyEnd(end)) continue;
            KrzObject* owner = end.GetObject();
            if (!owner) continue;
            if (InObjectSet(collected, owner)) {
                if (!known.Has(owner)) whole = false;
                continue;
            }
            if (!filter.Evaluate(owner->GetRootProperty().GetHandle())) continue;
            if (!collected.Insert(owner).node) {
                failed = true;
                whole = false;
                continue;
            }
            walk(owner);
        }
    }
    if (whole && known.walked) known.walked->Insert(object);
    return collected.GetCount() - before;
}

} // namespace

bool KrzCopySetInsert(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entry) noexcept
{
    return set.Insert(object, entry).node != nullptr;
}

KrzCopyEntry* KrzCopySetFind(const KrzCopySet& set, const KrzObject* object) noexcept
{
    KrzCopySet::Node* node = set.Find(const_cast<KrzObject*>(object));
    return node ? &node->element.value : nullptr;
}

void KrzCopySetRecordFinished(KrzCopySet& set, KrzObject* source, KrzObject* clone) noexcept
{
    if (KrzCopyEntry* entry = KrzCopySetFind(set, source)) {
        if (!entry->clone) entry->clone = clone;
        return;
    }
    KrzCopyEntry entry(0, 0, KrzCopyEntry::CopyIndependent);
    entry.clone = clone;
    entry.layerElementsDone = 1;
    entry.connectionsDone = 1;
    KrzCopySetInsert(set, source, entry);
}

bool KrzCopySetRemove(KrzCopySet& set, const KrzObject* object) noexcept
{
    return set.Remove(const_cast<KrzObject*>(object));
}

bool KrzCopySetAssign(KrzCopySet& destination, const KrzCopySet& source) noexcept
{
    if (&destination == &source) return true;
    destination.Clear();
    for (auto* node = source.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
        if (!destination.Insert(node->element.key, node->element.value).node) {
            destination.Clear();
            return false;
        }
    }
    return true;
}

void KrzSetLayerElementCloneFixup(KrzLayerElementCloneFixup fixup) noexcept { gLayerElementFixup = fixup; }

bool KrzCloneMap::Insert(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entry) noexcept
{
    if (KrzCopySetInsert(set, object, entry)) return true;
    mInsertionFailed = 1;
    return false;
}

void KrzCloneMap::UpdateSameDocument(KrzObject* object, KrzObject* container) noexcept
{
    if (mSameDocument) return;
    if (!container) {
        mSameDocument = 1;
        return;
    }
    if (!object) return;
    const KrzClassInfo& document = KrzDocument::ClassId;
    const bool containerIsDocument = container->IsA(document);
    const bool same = ForEachDestinationOfClass(object, document, [&](KrzObject* own) {
        return containerIsDocument ? own == container : IsDestinationOf(container, own);
    });
    if (same) mSameDocument = 1;
}

void KrzCloneMap::BeginDependencyBatch() noexcept
{
    EndDependencyBatch();
    mInBatch = 1;
}

void KrzCloneMap::EndDependencyBatch() noexcept
{
    mInBatch = 0;
    mBatchSet = nullptr;
    mBatchFilter = nullptr;
    mWalkedWhole.Clear();
}

void KrzCloneMap::AddDependents(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entryTemplate,
                                const KrzObjectFilter& filter, int depth) noexcept
{
    // What is known holds for one set and one filter.
    if (mInBatch && (mBatchSet != &set || mBatchFilter != &filter)) {
        mWalkedWhole.Clear();
        mBatchSet = &set;
        mBatchFilter = &filter;
    }
    const KrzWholeWalks known{mInBatch ? &mWalkedWhole : nullptr};
    KrzObjectSet collected;
    bool failed = false;
    bool whole = true;
    const int added = WalkDependencies(object, filter, depth, collected, failed, known, whole);
    if (failed) mInsertionFailed = 1;
    if (added <= 0) return;
    for (auto* node = collected.GetFirst(); node; node = KrzObjectSet::GetNext(node)) {
        KrzObject* dependent = node->element;
        if (!mSameDocument && dependent->IsA(KrzAnimCurveNode::ClassId)) {
            // A curve node moved into another document needs its layer and stack there too.
            if (KrzObject* layer = DestinationOfClass(dependent, KrzAnimLayer::ClassId, 0)) {
                Insert(set, layer, entryTemplate);
                if (KrzObject* stack = DestinationOfClass(layer, KrzAnimStack::ClassId, 0)) {
                    Insert(set, stack, entryTemplate);
                }
            }
        }
        Insert(set, dependent, entryTemplate);
    }
}

bool KrzCloneMap::IsBoundDeformerPart(const KrzObject* object) noexcept
{
    if (!object) return false;
    const auto blendShapeBound = [](const KrzObject* channel) {
        const KrzObject* blendShape = DestinationOfClass(channel, KrzBlendShape::ClassId, 0);
        return blendShape && HasDestination(blendShape, KrzGeometry::ClassId);
    };
    if (object->IsA(KrzDeformer::ClassId)) return HasDestination(object, KrzGeometry::ClassId);
    if (object->IsA(KrzCluster::ClassId)) return HasDestination(object, KrzDeformer::ClassId);
    if (object->IsA(KrzShape::ClassId)) {
        return ForEachDestinationOfClass(object, KrzBlendShapeChannel::ClassId, blendShapeBound);
    }
    if (object->IsA(KrzBlendShapeChannel::ClassId)) return blendShapeBound(object);
    return false;
}

void KrzCloneMap::CollectReferencingCharacters(KrzObject* object, const KrzCopySet& set,
                                               KrzArray<KrzObject*>& extras) noexcept
{
    if (!object) return;
    const KrzProperty root = object->GetRootProperty();
    for (int index = 0; index < EndCount(root, false); ++index) {
        const KrzProperty end = EndAt(root, false, index);
        if (!IsPropertyEnd(end)) continue;
        KrzObject* referencing = end.GetObject();
        // The class first: the list of extras is searched only for the few characters.
        if (!referencing || !referencing->IsA(KrzCharacter::ClassId)) continue;
        if (KrzCopySetFind(set, referencing) || extras.Find(referencing) >= 0) continue;
        KrzObject* input = nullptr;
        const KrzProperty inputProperty = referencing->FindProperty("SourceObject");
        for (int end = 0; !input && end < EndCount(inputProperty, true); ++end) {
            input = ObjectOfEnd(EndAt(inputProperty, true, end));
        }
        if (input && !KrzCopySetFind(set, input) && extras.Find(input) < 0) {
            if (extras.Add(input) < 0) mInsertionFailed = 1;
        }
        if (extras.Add(referencing) < 0) mInsertionFailed = 1;
    }
}

KrzObject* KrzCloneMap::CloneObject(KrzObject* object, KrzCopySet* set, KrzObject* container) noexcept
{
    if (!object) return nullptr;
    KrzCopySet localSet;
    KrzCopySet& copySet = set ? *set : localSet;
    mInsertionFailed = 0;
    UpdateSameDocument(object, container);

    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, KrzCopyEntry::DestinationKeepOutside,
                             KrzCopyEntry::CopyIndependent);
    const KrzObjectFilter anyObject = KrzObjectFilter::ObjectClass(KrzObject::ClassId);
    if (anyObject.IsNull()) return nullptr;
    AddDependents(copySet, object, entry, anyObject, 255);
    Insert(copySet, object, entry);

    KrzArray<KrzObject*> removals;
    KrzArray<KrzObject*> extras;
    for (auto* node = copySet.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
        KrzObject* member = node->element.key;
        if (IsBoundDeformerPart(member)) {
            if (removals.Add(member) < 0) mInsertionFailed = 1;
        } else {
            CollectReferencingCharacters(member, copySet, extras);
        }
    }
    for (KrzObject* extra : extras) {
        AddDependents(copySet, extra, entry, anyObject, 255);
        Insert(copySet, extra, entry);
    }
    for (KrzObject* removed : removals) KrzCopySetRemove(copySet, removed);

    if (!CloneSet(copySet, container)) return nullptr;
    const KrzCopyEntry* own = KrzCopySetFind(copySet, object);
    return own ? own->clone : nullptr;
}

bool KrzCloneMap::CloneSet(KrzCopySet& set, KrzObject* container) noexcept
{
    // A set that misses objects would wire clones to originals it should have replaced.
    if (mInsertionFailed) return false;
    bool result = true;
    for (auto* node = set.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
        KrzObject* object = node->element.key;
        KrzCopyEntry& entry = node->element.value;
        UpdateSameDocument(object, container);
        if (!object || entry.clone) continue;
        entry.clone = object->Clone(entry.copyType, container, &set);
        if (!entry.clone) result = false;
    }
    for (auto* node = set.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
        KrzObject* object = node->element.key;
        KrzCopyEntry& entry = node->element.value;
        const bool fixed = FixLayerElements(object, entry, set);
        const bool connected = CopyConnections(object, entry, set);
        result = result && fixed && connected;
    }
    return result;
}

bool KrzCloneMap::FixLayerElements(KrzObject* object, KrzCopyEntry& entry, const KrzCopySet& set) noexcept
{
    if (!object || !entry.clone) return false;
    if (entry.layerElementsDone || !object->IsA(KrzLayerContainer::ClassId)) return true;
    if (!entry.clone->IsA(KrzLayerContainer::ClassId)) return false;
    entry.layerElementsDone = 1;
    return gLayerElementFixup ? gLayerElementFixup(object, entry.clone, set) : true;
}

bool KrzCloneMap::CopyConnections(KrzObject* object, KrzCopyEntry& entry, const KrzCopySet& set) noexcept
{
    if (!object || !entry.clone) return false;
    if ((entry.sourcePolicy == 0 && entry.externalDestinationPolicy == 0) || entry.connectionsDone) return true;
    entry.connectionsDone = 1;

    KrzObject* clone = entry.clone;
    const bool keepOutsideSources = (entry.sourcePolicy & KrzCopyEntry::SourceKeepOutside) != 0;
    const bool keepOutsideDestinations =
        (entry.externalDestinationPolicy & KrzCopyEntry::DestinationKeepOutside) != 0;
    bool result = true;

    static constexpr std::uint32_t kCopiedFlags[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x40, 0x20};

    // Rewires the ends of one pair; false when a link could not be made.
    const auto copyEnds = [&](const KrzProperty& original, const KrzProperty& copy) noexcept {
        bool linked = true;
        // Sources in the set are replaced by their clones, whatever the policy; the policy
        // decides only whether sources outside the set stay.
        for (int index = 0; index < EndCount(original, true); ++index) {
            KrzObject* source = ObjectOfEnd(EndAt(original, true, index));
            if (!source || IsBoundDeformerPart(source)) continue;
            KrzObject* target = source;
            if (const KrzCopyEntry* sourceEntry = KrzCopySetFind(set, source)) {
                target = sourceEntry->clone;
                if (!target) {
                    linked = false;
                    continue;
                }
            } else if (!keepOutsideSources) {
                continue;
            }
            if (!copy.IsConnectedSourceObject(target) && !copy.ConnectSourceObject(target, 0)) linked = false;
        }

        // Source properties likewise: the clone's property of the same path inside the set.
        for (int index = 0; index < EndCount(original, true); ++index) {
            const KrzProperty source = EndAt(original, true, index);
            if (!IsPropertyEnd(source)) continue;
            KrzObject* owner = source.GetObject();
            KrzProperty target = source;
            if (const KrzCopyEntry* ownerEntry = owner ? KrzCopySetFind(set, owner) : nullptr) {
                bool named = true;
                target = ownerEntry->clone ? CounterpartOf(source, ownerEntry->clone, named) : KrzProperty();
                if (!target.IsValid()) {
                    linked = false;
                    continue;
                }
            } else if (!keepOutsideSources) {
                continue;
            }
            if (!copy.IsConnectedSourceProperty(target) && !copy.ConnectSourceProperty(target, 0)) {
                linked = false;
            }
        }

        if (keepOutsideDestinations) {
            KrzObjectSet present;
            for (int index = 0; index < EndCount(copy, false); ++index) {
                KrzObject* destination = ObjectOfEnd(EndAt(copy, false, index));
                if (destination && !present.Insert(destination).node) linked = false;
            }
            KrzObjectSet clonesMet;
            KrzObject* sceneRoot = nullptr;
            for (int index = 0; index < EndCount(original, false); ++index) {
                KrzObject* destination = ObjectOfEnd(EndAt(original, false, index));
                if (!destination || IsBoundDeformerPart(destination)) continue;
                if (destination->IsA(KrzScene::ClassId)) {
                    sceneRoot = static_cast<KrzScene*>(destination)->GetRootNode();
                    continue;
                }
                if (destination == sceneRoot || InObjectSet(present, destination)) continue;
                if (const KrzCopyEntry* destinationEntry = KrzCopySetFind(set, destination)) {
                    if (destinationEntry->clone && !clonesMet.Insert(destinationEntry->clone).node) linked = false;
                    continue;
                }
                if (InObjectSet(clonesMet, destination)) continue;
                if (!copy.ConnectDestinationObject(destination, 0)) linked = false;
            }
            // Names of the copy's destination properties, kept as the loop connects more: one
            // look-up per end instead of a walk over the copy's ends.
            KrzNameSet names;
            for (int index = 0; index < EndCount(copy, false); ++index) {
                const KrzProperty end = EndAt(copy, false, index);
                if (IsPropertyEnd(end) && !names.Insert(end.GetNameText()).node) linked = false;
            }
            for (int index = 0; index < EndCount(original, false); ++index) {
                const KrzProperty destination = EndAt(original, false, index);
                if (!IsPropertyEnd(destination)) continue;
                KrzObject* owner = destination.GetObject();
                if (owner && (IsBoundDeformerPart(owner) || KrzCopySetFind(set, owner))) continue;
                const char* name = destination.GetNameText();
                if (names.Find(name)) continue;
                if (!copy.ConnectDestinationProperty(destination, 0)) {
                    linked = false;
                } else if (!names.Insert(name).node) {
                    linked = false;
                }
            }
        }
        return linked;
    };

    // Each property is paired with the clone's property of the same name path, so properties the
    // copy left out (reference types) shift nothing.
    const KrzProperty originalRoot = object->GetRootProperty();
    for (KrzProperty original = originalRoot; original.IsValid(); original = NextProperty(object, original)) {
        KrzProperty copy;
        if (original == originalRoot) {
            copy = clone->GetRootProperty();
        } else {
            bool named = true;
            copy = CounterpartOf(original, clone, named);
            // A path that could not be built must not pass for a property the clone lacks.
            if (!named) result = false;
        }
        if (!copy.IsValid()) continue;
        // Most properties have no ends of their own: for them only the flags below follow.
        if (EndCount(original, true) > 0 || EndCount(original, false) > 0) result = copyEnds(original, copy) && result;
        if (result) {
            // Setting the copy's flags leaves the original's as they are: read them once.
            const std::uint32_t flags = original.GetFlags();
            for (std::uint32_t flag : kCopiedFlags) copy.ModifyFlag(flag, (flags & flag) != 0);
        }
    }
    return result;
}

KrzObject* KrzCloneObject(KrzObject* object, KrzObject* container) noexcept
{
    KrzCloneMap engine;
    return engine.CloneObject(object, nullptr, container);
}

KrzObject* KrzCastToDocument(KrzObject* object) noexcept
{
    return object && object->IsA(KrzDocument::ClassId) ? object : nullptr;
}

KrzObject* KrzCastToLayerContainer(KrzObject* object) noexcept
{
    return object && object->IsA(KrzLayerContainer::ClassId) ? object : nullptr;
}

KrzObject* KrzCastToSurfaceMaterial(KrzObject* object) noexcept
{
    return object && object->IsA(KrzSurfaceMaterial::ClassId) ? object : nullptr;
}

KrzObject* KrzCastToTexture(KrzObject* object) noexcept
{
    return object && object->IsA(KrzTexture::ClassId) ? object : nullptr;
}

int KrzCountDestinationDocuments(const KrzObject* object) noexcept
{
    return object ? CountDestinationsOfClass(object, KrzDocument::ClassId) : 0;
}

int KrzCountDestinationGeometries(const KrzObject* object) noexcept
{
    return object ? CountDestinationsOfClass(object, KrzGeometry::ClassId) : 0;
}

int KrzCountDestinationBlendShapeChannels(const KrzObject* object) noexcept
{
    return object ? CountDestinationsOfClass(object, KrzBlendShapeChannel::ClassId) : 0;
}

} // namespace krzsdk
