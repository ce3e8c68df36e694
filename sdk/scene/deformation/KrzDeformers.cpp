// Skins, clusters, blend shapes, blend-shape channels and geometry weighted maps.
#include "scene/deformation/KrzDeformers.h"

#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cmath>
#include <new>

namespace krzsdk {

// Deforms geometry through objects joined by connections: a skin holds clusters, a blend shape
// holds channels and a channel holds target shapes, in each case as source objects, while the
// deformed geometry is the deformer's first destination of its class. Lists that belong together
// (indices with weights, targets with full weights) are changed through helpers that undo a
// half-done step. Copy builds fresh children in the object itself, whereas mode-0 Clone makes an
// empty shell with the cloning flag on, then clones the children into the container and records
// the pairs in the clone map. Matrices read from a cluster are rebuilt from their parts, not
// handed out as stored.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometryWeightedMap)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDeformer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSubDeformer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSkin)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBlendShape)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCluster)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBlendShapeChannel)

namespace {

// Both arrays take the other pair's contents, or neither changes (memory short).
template <typename A, typename B>
void AssignPair(KrzArray<A>& a, KrzArray<B>& b, const KrzArray<A>& fromA, const KrzArray<B>& fromB) noexcept
{
    // A copy constructor has no return value, so a short count is how a failed copy shows. Both
    // copies are made before either target is touched: with 8 indices copied but 0 of 8 weights,
    // the function returns and a and b keep their old contents.
    KrzArray<A> copyA(fromA);
    KrzArray<B> copyB(fromB);
    if (copyA.GetCount() != fromA.GetCount() || copyB.GetCount() != fromB.GetCount()) return;
    // The finished copies are moved in, so no element has to be copied again once the check has
    // passed.
    a = static_cast<KrzArray<A>&&>(copyA);
    b = static_cast<KrzArray<B>&&>(copyB);
}

// Resizes both arrays or neither.
template <typename A, typename B>
bool ResizePair(KrzArray<A>& a, KrzArray<B>& b, int count) noexcept
{
    if (count < 0) return false;
    // The old count is kept for the undo: growing from 4 to 10, if the second array fails, the
    // first is set back to 4 and the counts still agree.
    const int old = a.GetCount();
    if (!a.Resize(count)) return false;
    if (!b.Resize(count)) {
        a.Resize(old);
        return false;
    }
    return true;
}

// Appends one entry to each array or to neither; a negative index is refused.
template <typename B>
bool AppendPair(KrzArray<std::int32_t>& indices, KrzArray<B>& values, std::int32_t index, const B& value) noexcept
{
    if (index < 0) return false;
    // Add gives the new entry's position, negative on failure. If the value cannot follow its
    // index, the index just added is taken off again, so entry i of one list still belongs to
    // entry i of the other.
    if (indices.Add(index) < 0) return false;
    if (values.Add(value) < 0) {
        indices.RemoveLast();
        return false;
    }
    return true;
}

// An empty array has no element 0 to take the address of, so callers get null and must test the
// pointer or the count before reading.
template <typename T>
T* DataOf(KrzArray<T>& array) noexcept
{
    return array.GetCount() > 0 ? array.GetAddressAt(0) : nullptr;
}

template <typename T>
const T* DataOf(const KrzArray<T>& array) noexcept
{
    return array.GetCount() > 0 ? array.GetAddressAt(0) : nullptr;
}

// Records (source, clone) in the clone map the way the geometry's deformer clones are: as a
// finished entry, so that a copy engine walking the set leaves the pair alone.
void RecordClone(void* cloneMap, KrzObject* source, KrzObject* clone) noexcept
{
    // The cast is unchecked: cloneMap must point to a KrzCopySet or be null. With a null map
    // nothing is recorded and the clone itself goes on as usual.
    auto* set = static_cast<KrzCopySet*>(cloneMap);
    if (!set || !source || !clone) return;
    KrzCopySetRecordFinished(*set, source, clone);
}

// The first destination of the class, replaced by `target` (null: none after); true when the
// target already is that destination.
bool SetFirstDestination(KrzObject& object, const KrzClassInfo& classId, KrzObject* target) noexcept
{
    // Works in the order compare, disconnect, connect. Setting the destination already held
    // changes no connection, and a null target ends after the disconnect and counts as success.
    KrzObject* current = object.GetDstObject(classId, 0);
    if (current == target) return true;
    const KrzProperty root = object.GetRootProperty();
    if (current) root.DisconnectDestinationObject(current);
    return !target || root.ConnectDestinationObject(target);
}

// The mode-0 clone of a deformer or sub-deformer: an object of the same class in the container,
// filled by `copy` while the clone flag is on; null when the manager gives another class.
template <typename T, typename CopyStep>
T* CloneShell(const T& source, KrzObject* container, CopyStep copy) noexcept
{
    // The manager creates the object from the source's runtime class, so a class derived from T is
    // cloned as itself and not cut down to T.
    KrzManager* manager = source.GetManager();
    if (!manager) return nullptr;
    KrzObject* created = manager->CreateObject(source.GetClassInfo(), source.GetName(), container);
    if (!created) return nullptr;
    // The static_cast below relies on this test, since the manager returns a plain KrzObject.
    if (!created->IsA(T::ClassId)) return nullptr;
    auto* clone = static_cast<T*>(created);
    // The flag must be on before copy runs: KrzSkin::Copy looks at it and stops before duplicating
    // clusters, which the Clone method adds itself afterwards. Without it a skin clone would end
    // up with two sets of clusters. It goes off again so that a later plain Copy into the clone
    // does bring the children.
    clone->SetFlags(KrzObject::FlagCloning, true);
    copy(*clone);
    clone->SetFlags(KrzObject::FlagCloning, false);
    return clone;
}

// A matrix as its translation, rotation and scaling give it back.
void Recomposed(const KrzGeneralMatrix& stored, KrzMatrix& out) noexcept
{
    // The stored matrix can hold values that translation, rotation and scaling do not express.
    // Those are lost here, so the result may differ from the stored field.
    const KrzMatrix affine = stored.ToAffine();
    out.SetTranslationRotationScaling(affine.GetTranslation(), affine.GetRotation(), affine.GetScaling());
}

// Replaces whatever the caller's list held with the single word and returns the same list, so that
// it can be passed straight on.
KrzTextList& TypeWord(KrzTextList& list, const char* word) noexcept
{
    list.Clear();
    list.Add(word);
    return list;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzGeometryWeightedMap

KrzObject& KrzGeometryWeightedMap::Copy(const KrzObject& other) noexcept
{
    // An object of another class leaves this one unchanged; the static_cast below depends on that.
    if (!IsSameClass(&other)) return *this;
    KrzObject::Copy(other);
    ReplaceMapping(static_cast<const KrzGeometryWeightedMap&>(other).mMapping);
    return *this;
}

// A freshly initialised map has no mapping. The pointer is nulled right after Destroy so that
// Destruct or ReplaceMapping cannot meet the freed object again.
bool KrzGeometryWeightedMap::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    KrzIndexMapping::Destroy(mMapping);
    mMapping = nullptr;
    return true;
}

// The map owns its mapping and releases it before the base class tears down the rest.
void KrzGeometryWeightedMap::Destruct(bool recursive) noexcept
{
    KrzIndexMapping::Destroy(mMapping);
    mMapping = nullptr;
    KrzObject::Destruct(recursive);
}

// Stores a duplicate, so the caller keeps ownership of what it passed. The duplicate is made
// before the old mapping is destroyed: a failure returns false with the old mapping intact, and
// passing the map's own mapping, as a self-copy does, works too. Null removes the mapping.
bool KrzGeometryWeightedMap::ReplaceMapping(const KrzIndexMapping* mapping) noexcept
{
    KrzIndexMapping* copy = nullptr;
    if (mapping) {
        copy = mapping->Duplicate();
        if (!copy) return false;
    }
    KrzIndexMapping::Destroy(mMapping);
    mMapping = copy;
    return true;
}

// The source geometry is not a field but the first connected source object of the geometry class;
// the filter by class is what makes the static_cast valid.
KrzGeometry* KrzGeometryWeightedMap::SourceGeometry() const noexcept
{
    return static_cast<KrzGeometry*>(GetSrcObject(KrzGeometry::ClassId, 0));
}

KrzGeometry* KrzGeometryWeightedMap::DestinationGeometry() const noexcept
{
    return static_cast<KrzGeometry*>(GetDstObject(KrzGeometry::ClassId, 0));
}

// ---------------------------------------------------------------------------------------------
// KrzDeformer, KrzSubDeformer

bool KrzDeformer::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mMultiLayer = false;
    return true;
}

bool KrzSubDeformer::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mMultiLayer = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// KrzCluster

void KrzCluster::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzSubDeformer::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // The associate model sits in this object property, apart from the link, which is a source
    // connection on the root property. The two can therefore be set and cleared independently.
    SrcModelReference = declare.AddObject("SrcModelReference");
}

bool KrzCluster::InitProperties(KrzObject* source) noexcept
{
    // Reset works on the connections of the root property, so it waits until the base class has
    // initialised successfully.
    if (!KrzSubDeformer::InitProperties(source)) return false;
    Reset();
    return true;
}

// Brings back the defaults of the fields and also drops connections: the link node and the
// associate model are disconnected, not destroyed. Copy relies on this to start from an empty
// cluster.
void KrzCluster::Reset() noexcept
{
    mUserDataId.Clear();
    mUserData.Clear();
    mLinkMode = LinkAdditive;
    mTransform.SetIdentity();
    mTransformLink.SetIdentity();
    mTransformAssociateModel.SetIdentity();
    mTransformParent.SetIdentity();
    mTransformParentSet = false;
    mIndices.Free();
    mWeights.Free();
    mLinkName.Clear();
    mAssociateModelName.Clear();
    if (KrzNode* link = GetLink()) GetRootProperty().DisconnectSourceObject(link);
    // The property is cleared only when it is valid and holds something, so a Reset of a cluster
    // without an associate model leaves the property alone.
    if (SrcModelReference.IsValid() && SrcModelReference.GetSourceObjectCountAny() > 0)
        detail::KrzClearObjectProperty(SrcModelReference);
}

KrzObject& KrzCluster::Copy(const KrzObject& other) noexcept
{
    // The self test has to come before Reset, which would otherwise wipe the very data about to be
    // copied.
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzCluster&>(other);
    Reset();
    KrzSubDeformer::Copy(other);
    // The copy is connected to the same link node as the source; the node is not duplicated.
    // SetLink also takes the name from the node, so the stored name needs copying just in the
    // other branch.
    if (KrzNode* link = source.GetLink()) {
        SetLink(link);
    } else {
        // A link known by name only (older files) is data too.
        mLinkName = source.mLinkName;
    }
    // SetAssociateModel overwrites the stored name even for a null node. The source's name must
    // therefore be put back after that call, not before it.
    KrzNode* associate = source.GetAssociateModel();
    SetAssociateModel(associate);
    if (!associate) mAssociateModelName = source.mAssociateModelName;
    mUserDataId = source.mUserDataId;
    mUserData = source.mUserData;
    mLinkMode = source.mLinkMode;
    mTransform = source.mTransform;
    mTransformLink = source.mTransformLink;
    mTransformAssociateModel = source.mTransformAssociateModel;
    mTransformParent = source.mTransformParent;
    mTransformParentSet = source.mTransformParentSet;
    // Indices and weights go over together, so a shortage of memory cannot leave the new indices
    // beside the old weights.
    AssignPair(mIndices, mWeights, source.mIndices, source.mWeights);
    return *this;
}

void KrzCluster::Destruct(bool recursive) noexcept
{
    mIndices.Free();
    mWeights.Free();
    mUserDataId.Clear();
    mUserData.Clear();
    mLinkName.Clear();
    mAssociateModelName.Clear();
    KrzSubDeformer::Destruct(recursive);
}

KrzTextList& KrzCluster::GetTypeWords(KrzTextList& list) const noexcept
{
    return TypeWord(list, "SubDeformer");
}

// Takes the value as given, without a range check, and reports success in every case.
bool KrzCluster::SetLinkMode(std::int32_t mode) noexcept
{
    mLinkMode = mode;
    return true;
}

KrzNode* KrzCluster::GetLink() const noexcept
{
    return static_cast<KrzNode*>(GetSrcObject(KrzNode::ClassId, 0));
}

// Makes the node the sole node source of the root property. If it already is, only the name is
// refreshed, which picks up a renamed node. With sources A and B, SetLink(A) finds a count of 2,
// disconnects both and connects A again. Null is refused; Reset is the way to drop a link.
bool KrzCluster::SetLink(KrzNode* node) noexcept
{
    if (!node) return false;
    // One link at a time, so the stored name and GetLink always name the same node.
    if (GetLink() != node || GetSrcObjectCount(KrzNode::ClassId) != 1) {
        const KrzProperty root = GetRootProperty();
        const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(KrzNode::ClassId);
        // The filter is tested before the first disconnection, so this failure leaves the existing
        // link in place.
        if (nodes.IsNull()) return false;
        root.DisconnectAllSourceObjectsMatching(nodes);
        if (!root.ConnectSourceObject(node)) return false;
    }
    mLinkName = KrzString(node->GetName());
    return true;
}

// The get request must be granted before the property is read. Unlike GetLink, the lookup is not
// filtered by class, so the first source is tested with IsA before the cast.
KrzNode* KrzCluster::GetAssociateModel() const noexcept
{
    if (!SrcModelReference.IsValid() || !SrcModelReference.NotifyGetRequest()) return nullptr;
    KrzObject* first = SrcModelReference.GetSourceObjectAt(0);
    return first && first->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(first) : nullptr;
}

bool KrzCluster::SetAssociateModel(KrzNode* node) noexcept
{
    const bool set = node ? detail::KrzSetObjectProperty(SrcModelReference, node)
                          : detail::KrzClearObjectProperty(SrcModelReference);
    mAssociateModelName = KrzString(node ? node->GetName() : "");
    return set;
}

// One id and one text are held per cluster. The comparison ignores case, so "Rig" finds data
// stored under "rig"; another id gives an empty string. A null id is replaced first, so the
// comparison does not receive a null pointer.
KrzString KrzCluster::GetUserDataForId(const char* id) const noexcept
{
    return mUserDataId.CompareIgnoreCase(id ? id : "") == 0 ? mUserData : KrzString();
}

// Replaces the single id and text pair, so data stored earlier under another id is gone.
void KrzCluster::SetUserData(const char* id, const char* data) noexcept
{
    mUserDataId = KrzString(id);
    mUserData = KrzString(data);
}

// Rebuilds the matrix into out on each call, so writing to the result does not change the cluster.
// The other three matrix getters follow the same pattern.
KrzMatrix& KrzCluster::GetTransformMatrix(KrzMatrix& out) const noexcept
{
    Recomposed(mTransform, out);
    return out;
}

KrzMatrix& KrzCluster::GetTransformLinkMatrix(KrzMatrix& out) const noexcept
{
    Recomposed(mTransformLink, out);
    return out;
}

KrzMatrix& KrzCluster::GetTransformAssociateModelMatrix(KrzMatrix& out) const noexcept
{
    Recomposed(mTransformAssociateModel, out);
    return out;
}

KrzMatrix& KrzCluster::GetTransformParentMatrix(KrzMatrix& out) const noexcept
{
    Recomposed(mTransformParent, out);
    return out;
}

// By-value form for callers without a matrix of their own; it goes through the out version, so
// both give the same recomposed result.
KrzMatrix KrzCluster::GetTransformMatrix() const noexcept
{
    KrzMatrix out;
    return GetTransformMatrix(out);
}

KrzMatrix KrzCluster::GetTransformLinkMatrix() const noexcept
{
    KrzMatrix out;
    return GetTransformLinkMatrix(out);
}

KrzMatrix KrzCluster::GetTransformAssociateModelMatrix() const noexcept
{
    KrzMatrix out;
    return GetTransformAssociateModelMatrix(out);
}

KrzMatrix KrzCluster::GetTransformParentMatrix() const noexcept
{
    KrzMatrix out;
    return GetTransformParentMatrix(out);
}

// Points straight into the array, or is null when it is empty. Fetch the pointer again after the
// count changes, as resizing may move the storage. Indices written through it skip the negative
// check that AddControlPointIndex makes.
std::int32_t* KrzCluster::GetControlPointIndices() noexcept { return DataOf(mIndices); }
const std::int32_t* KrzCluster::GetControlPointIndices() const noexcept { return DataOf(mIndices); }
double* KrzCluster::GetControlPointWeights() noexcept { return DataOf(mWeights); }
const double* KrzCluster::GetControlPointWeights() const noexcept { return DataOf(mWeights); }

// Resizes indices and weights together. Callers can set the count once and then fill both lists
// through the two pointers.
bool KrzCluster::SetControlPointCount(int count) noexcept
{
    return ResizePair(mIndices, mWeights, count);
}

// Adds one index and weight pair and returns false, with both lists unchanged, for a negative
// index. Duplicates are not looked for: adding index 7 twice gives two entries.
bool KrzCluster::AddControlPointIndex(std::int32_t index, double weight) noexcept
{
    return AppendPair(mIndices, mWeights, index, weight);
}

void KrzCluster::ClearControlPointIndices() noexcept
{
    // Both lists are freed together, which keeps their counts equal.
    mIndices.Free();
    mWeights.Free();
}

// ---------------------------------------------------------------------------------------------
// KrzSkin

bool KrzSkin::InitProperties(KrzObject* source) noexcept
{
    if (!KrzDeformer::InitProperties(source)) return false;
    // These defaults are what a skin has until SetSkinningType or Copy gives it other values.
    mSkinningType = SkinDefault;
    mDeformAccuracy = 50.0;
    return true;
}

KrzObject& KrzSkin::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzSkin&>(other);
    KrzDeformer::Copy(other);
    mDeformAccuracy = source.mDeformAccuracy;
    mSkinningType = source.mSkinningType;
    // The blend list belongs to the skinning type: without it a "Blend" copy deforms otherwise.
    AssignPair(mBlendIndices, mBlendWeights, source.mBlendIndices, source.mBlendWeights);
    // During a clone the work ends here, because KrzSkin::Clone clones the clusters itself, into
    // its container and with its clone map.
    if (TestFlags(FlagCloning)) return *this;
    KrzManager* manager = GetManager();
    const int count = source.GetClusterCount();
    // New clusters need a manager, so without one the loop does not run and just the fields are
    // copied. A cluster that cannot be created is skipped and the rest still follow.
    for (int i = 0; manager && i < count; ++i) {
        const KrzCluster* original = source.GetCluster(i);
        KrzCluster* cluster = original ? KrzCluster::Create(manager, "") : nullptr;
        if (!cluster) continue;
        cluster->Copy(*original);
        AddCluster(cluster);
    }
    return *this;
}

KrzObject* KrzSkin::Clone(int cloneType, KrzObject* container, void* cloneMap) noexcept
{
    // Mode 0 is the deep clone handled here; other modes are left to the base class.
    if (cloneType != 0) return KrzDeformer::Clone(cloneType, container, cloneMap);
    KrzSkin* skin = CloneShell(*this, container, [this](KrzSkin& clone) { clone.Copy(*this); });
    if (!skin) return nullptr;
    const int count = GetClusterCount();
    for (int i = 0; i < count; ++i) {
        // Each cluster is cloned with the same container and map, connected to the new skin and
        // only then recorded. The IsA test guards the cast, and a cluster whose clone fails is
        // passed over.
        KrzCluster* cluster = GetCluster(i);
        KrzObject* copy = cluster ? cluster->Clone(0, container, cloneMap) : nullptr;
        if (!copy || !copy->IsA(KrzCluster::ClassId)) continue;
        skin->AddCluster(static_cast<KrzCluster*>(copy));
        RecordClone(cloneMap, cluster, copy);
    }
    return skin;
}

void KrzSkin::Destruct(bool recursive) noexcept
{
    mBlendIndices.Free();
    mBlendWeights.Free();
    KrzDeformer::Destruct(recursive);
}

void KrzSkin::ShrinkToFit() noexcept
{
    mBlendIndices.ShrinkToFit();
    mBlendWeights.ShrinkToFit();
    KrzDeformer::ShrinkToFit();
}

KrzTextList& KrzSkin::GetTypeWords(KrzTextList& list) const noexcept
{
    return TypeWord(list, "Deformer");
}

// The deformed geometry is the skin's destination, so this replaces the connection that
// GetGeometry reads; null detaches the skin.
bool KrzSkin::SetGeometry(KrzGeometry* geometry) noexcept
{
    return SetFirstDestination(*this, KrzGeometry::ClassId, geometry);
}

KrzGeometry* KrzSkin::GetGeometry() const noexcept
{
    return static_cast<KrzGeometry*>(GetDstObject(KrzGeometry::ClassId, 0));
}

bool KrzSkin::SetSkinningType(std::int32_t type) noexcept
{
    mSkinningType = type;
    return true;
}

int KrzSkin::GetClusterCount() const noexcept
{
    return GetSrcObjectCount(KrzCluster::ClassId);
}

KrzCluster* KrzSkin::GetCluster(int index) const noexcept
{
    // Negative indices are answered here with null; others go on to the connection lookup.
    return index >= 0 ? static_cast<KrzCluster*>(GetSrcObject(KrzCluster::ClassId, index)) : nullptr;
}

bool KrzSkin::AddCluster(KrzCluster* cluster) noexcept
{
    return cluster && GetRootProperty().ConnectSourceObject(cluster);
}

// Removes the connection and hands the cluster back without destroying it. Null means that it was
// not connected here or that the disconnection failed.
KrzCluster* KrzSkin::RemoveCluster(KrzCluster* cluster) noexcept
{
    if (!cluster || !GetRootProperty().IsConnectedSourceObject(cluster)) return nullptr;
    return GetRootProperty().DisconnectSourceObject(cluster) ? cluster : nullptr;
}

// Weights are held to 0.0 to 1.0: 1.7 is stored as 1.0, -0.3 as 0.0 and 0.25 unchanged. Values
// written through GetBlendWeights do not pass this clamp.
bool KrzSkin::AddBlendedControlPoint(std::int32_t index, double weight) noexcept
{
    // Also a NaN weight (from a file) ends up as 0.0.
    const double clamped = weight >= 1.0 ? 1.0 : (weight > 0.0 ? weight : 0.0);
    return AppendPair(mBlendIndices, mBlendWeights, index, clamped);
}

std::int32_t* KrzSkin::GetBlendedControlPointIndices() noexcept { return DataOf(mBlendIndices); }
const std::int32_t* KrzSkin::GetBlendedControlPointIndices() const noexcept { return DataOf(mBlendIndices); }
double* KrzSkin::GetBlendWeights() noexcept { return DataOf(mBlendWeights); }
const double* KrzSkin::GetBlendWeights() const noexcept { return DataOf(mBlendWeights); }

bool KrzSkin::SetBlendedControlPointCount(int count) noexcept
{
    return ResizePair(mBlendIndices, mBlendWeights, count);
}

// ---------------------------------------------------------------------------------------------
// KrzBlendShape

KrzObject& KrzBlendShape::Copy(const KrzObject& other) noexcept
{
    // A self-copy must leave here, since the detaching below would empty the source as well.
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzBlendShape&>(other);
    // The old channels are disconnected first, so that the copies made below do not line up behind
    // them.
    DetachAllChannels();
    KrzDeformer::Copy(other);
    if (TestFlags(FlagCloning)) return *this;
    KrzManager* manager = GetManager();
    const int count = source.ChannelCount();
    for (int i = 0; manager && i < count; ++i) {
        const KrzBlendShapeChannel* original = source.ChannelAt(i);
        KrzBlendShapeChannel* channel = original ? KrzBlendShapeChannel::Create(manager, "") : nullptr;
        if (!channel) continue;
        // The channel's own Copy duplicates its target shapes, so the two blend shapes share
        // neither channels nor targets.
        channel->Copy(*original);
        AttachChannel(channel);
    }
    return *this;
}

KrzObject* KrzBlendShape::Clone(int cloneType, KrzObject* container, void* cloneMap) noexcept
{
    if (cloneType != 0) return KrzDeformer::Clone(cloneType, container, cloneMap);
    // The base Copy is named explicitly, which bypasses KrzBlendShape::Copy and its channel
    // duplication; the loop below supplies the channels instead.
    KrzBlendShape* blendShape = CloneShell(*this, container, [this](KrzBlendShape& clone) {
        clone.DetachAllChannels();
        clone.KrzDeformer::Copy(*this);
    });
    if (!blendShape) return nullptr;
    const int count = ChannelCount();
    for (int i = 0; i < count; ++i) {
        KrzBlendShapeChannel* channel = ChannelAt(i);
        // Cloning a channel clones its targets in turn with the same container and map, so one
        // call here covers the whole tree below the blend shape.
        KrzObject* copy = channel ? channel->Clone(0, container, cloneMap) : nullptr;
        if (!copy || !copy->IsA(KrzBlendShapeChannel::ClassId)) continue;
        blendShape->AttachChannel(static_cast<KrzBlendShapeChannel*>(copy));
        RecordClone(cloneMap, channel, copy);
    }
    return blendShape;
}

KrzTextList& KrzBlendShape::GetTypeWords(KrzTextList& list) const noexcept
{
    return TypeWord(list, "Deformer");
}

bool KrzBlendShape::SetGeometry(KrzGeometry* geometry) noexcept
{
    return SetFirstDestination(*this, KrzGeometry::ClassId, geometry);
}

KrzGeometry* KrzBlendShape::GetGeometry() const noexcept
{
    return static_cast<KrzGeometry*>(GetDstObject(KrzGeometry::ClassId, 0));
}

bool KrzBlendShape::AttachChannel(KrzBlendShapeChannel* channel) noexcept
{
    return channel && GetRootProperty().ConnectSourceObject(channel);
}

// Disconnects the channel but does not destroy it. The returned pointer is the sign of success;
// null means it was not a source here or could not be disconnected.
KrzBlendShapeChannel* KrzBlendShape::DetachChannel(KrzBlendShapeChannel* channel) noexcept
{
    if (!channel || !GetRootProperty().IsConnectedSourceObject(channel)) return nullptr;
    return GetRootProperty().DisconnectSourceObject(channel) ? channel : nullptr;
}

void KrzBlendShape::DetachAllChannels() noexcept
{
    // From the last: each disconnection moves the later channels down.
    for (int i = ChannelCount() - 1; i >= 0; --i) GetRootProperty().DisconnectSourceObject(ChannelAt(i));
}

int KrzBlendShape::ChannelCount() const noexcept
{
    return GetSrcObjectCount(KrzBlendShapeChannel::ClassId);
}

KrzBlendShapeChannel* KrzBlendShape::ChannelAt(int index) const noexcept
{
    return index >= 0 ? static_cast<KrzBlendShapeChannel*>(GetSrcObject(KrzBlendShapeChannel::ClassId, index))
                      : nullptr;
}

// ---------------------------------------------------------------------------------------------
// KrzBlendShapeChannel

void KrzBlendShapeChannel::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzSubDeformer::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // The percentage is a property rather than a field, declared animatable and starting at 0.0,
    // so it is read and written through the property system.
    DeformPercent = declare.Add("DeformPercent", KrzBuiltInDataType::Number, 0.0, detail::KrzPropertyAnimatable);
}

bool KrzBlendShapeChannel::InitProperties(KrzObject* source) noexcept
{
    if (!KrzSubDeformer::InitProperties(source)) return false;
    Reset();
    return true;
}

// Weights and targets go together, since weight i belongs to target i. The loop runs from the last
// target down because removing one shifts those after it: with three targets it takes 2, 1, 0.
void KrzBlendShapeChannel::Reset() noexcept
{
    SetDeformPercent(0.0);
    mFullWeights.Free();
    const KrzProperty root = GetRootProperty();
    for (int i = TargetCount() - 1; i >= 0; --i) root.DisconnectSourceObject(TargetAt(i));
}

KrzObject& KrzBlendShapeChannel::Copy(const KrzObject& other) noexcept
{
    // Reset would drop the source's targets if the object were copied onto itself, hence the test
    // comes first.
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzBlendShapeChannel&>(other);
    Reset();
    KrzSubDeformer::Copy(other);
    SetDeformPercent(source.GetDeformPercent());
    KrzManager* manager = GetManager();
    const int count = source.TargetCount();
    for (int i = 0; manager && i < count; ++i) {
        const KrzShape* original = source.TargetAt(i);
        KrzShape* shape = original ? KrzShape::Create(manager, "") : nullptr;
        if (!shape) continue;
        // A plain shape copy would join the source's channel and give it a target it never had.
        shape->SetFlags(FlagCloning, true);
        shape->Copy(*original);
        shape->SetFlags(FlagCloning, false);
        // Adds the target along with the source's weight for it, or 0.0 where the source's list is
        // shorter than its targets.
        AttachTarget(shape, source.TargetFullWeightAt(i));
    }
    // The weight list may be longer than the target list, since SetFullWeightCount sets it
    // separately. With one target and weights 50 and 100, the loop above gives just 50; taking
    // over the whole list brings 100 too. If the copy comes out short, the loop's weights stay.
    KrzArray<double> weights(source.mFullWeights);
    if (weights.GetCount() == source.mFullWeights.GetCount()) mFullWeights = static_cast<KrzArray<double>&&>(weights);
    return *this;
}

KrzObject* KrzBlendShapeChannel::Clone(int cloneType, KrzObject* container, void* cloneMap) noexcept
{
    if (cloneType != 0) return KrzSubDeformer::Clone(cloneType, container, cloneMap);
    // The shell is emptied and gets the base data alone; calling this class's Copy would duplicate
    // the targets that the loop below clones.
    KrzBlendShapeChannel* channel = CloneShell(*this, container, [this](KrzBlendShapeChannel& clone) {
        clone.Reset();
        clone.KrzSubDeformer::Copy(*this);
    });
    if (!channel) return nullptr;
    const int count = TargetCount();
    for (int i = 0; i < count; ++i) {
        KrzShape* target = TargetAt(i);
        KrzObject* copy = target ? target->Clone(0, container, cloneMap) : nullptr;
        if (!copy || !copy->IsA(KrzShape::ClassId)) continue;
        // The 100.0 is a placeholder, because AttachTarget needs some weight. The real weights are
        // written below: 50 and 100 are first held as 100 and 100, then overwritten by index.
        channel->AttachTarget(static_cast<KrzShape*>(copy), 100.0);
        RecordClone(cloneMap, target, copy);
    }
    channel->SetDeformPercent(GetDeformPercent());
    // Resizing to the source's count also keeps weights beyond the last target, and the elements
    // are written only if the resize succeeded.
    if (channel->mFullWeights.Resize(mFullWeights.GetCount())) {
        for (int i = 0; i < mFullWeights.GetCount(); ++i) channel->mFullWeights[i] = mFullWeights[i];
    }
    return channel;
}

void KrzBlendShapeChannel::Destruct(bool recursive) noexcept
{
    mFullWeights.Free();
    KrzSubDeformer::Destruct(recursive);
}

KrzTextList& KrzBlendShapeChannel::GetTypeWords(KrzTextList& list) const noexcept
{
    return TypeWord(list, "SubDeformer");
}

bool KrzBlendShapeChannel::SetBlendShapeDeformer(KrzBlendShape* blendShape) noexcept
{
    return SetFirstDestination(*this, KrzBlendShape::ClassId, blendShape);
}

KrzBlendShape* KrzBlendShapeChannel::GetBlendShapeDeformer() const noexcept
{
    return static_cast<KrzBlendShape*>(GetDstObject(KrzBlendShape::ClassId, 0));
}

int KrzBlendShapeChannel::TargetCount() const noexcept
{
    return GetSrcObjectCount(KrzShape::ClassId);
}

KrzShape* KrzBlendShapeChannel::TargetAt(int index) const noexcept
{
    return index >= 0 ? static_cast<KrzShape*>(GetSrcObject(KrzShape::ClassId, index)) : nullptr;
}

// Searches the connected targets in order and compares pointers, not contents. Null or a shape not
// held here gives -1, which DetachTarget takes as a refusal.
int KrzBlendShapeChannel::GetTargetIndex(const KrzShape* shape) const noexcept
{
    if (!shape) return -1;
    const int count = TargetCount();
    for (int i = 0; i < count; ++i) {
        if (TargetAt(i) == shape) return i;
    }
    return -1;
}

double* KrzBlendShapeChannel::TargetFullWeights() noexcept { return DataOf(mFullWeights); }
const double* KrzBlendShapeChannel::TargetFullWeights() const noexcept { return DataOf(mFullWeights); }

// Outside the list the answer is 0.0, so callers can ask for a target's weight even when fewer
// weights than targets are stored.
double KrzBlendShapeChannel::TargetFullWeightAt(int index) const noexcept
{
    return index >= 0 && index < mFullWeights.GetCount() ? mFullWeights[index] : 0.0;
}

// Changes the weight list alone; the connected targets stay as they are, so the two counts may
// differ afterwards.
bool KrzBlendShapeChannel::SetFullWeightCount(int count) noexcept
{
    return count >= 0 && mFullWeights.Resize(count);
}

bool KrzBlendShapeChannel::AttachTarget(KrzShape* shape, double fullWeight) noexcept
{
    // A second weight for a target already held would put every later weight out of step.
    if (!shape || GetRootProperty().IsConnectedSourceObject(shape)) return false;
    // The weight goes in before the connection because it is easy to take back. With two weights
    // held, the new one gets slot 2; if the connection fails, removing slot 2 restores the list.
    const int slot = mFullWeights.Add(fullWeight);
    if (slot < 0) return false;
    if (GetRootProperty().ConnectSourceObject(shape)) return true;
    // Keeps the weights in step with the targets they belong to.
    mFullWeights.RemoveAt(slot);
    return false;
}

KrzShape* KrzBlendShapeChannel::DetachTarget(KrzShape* shape) noexcept
{
    // The index has to be found before the disconnection, after which the shape has no position.
    // With targets A, B, C and weights 30, 60, 100, detaching B removes entry 1 and leaves 30 and
    // 100 for A and C.
    const int index = GetTargetIndex(shape);
    if (index < 0) return nullptr;
    // The weight goes only with its target, so weight i stays target i's.
    if (!GetRootProperty().DisconnectSourceObject(shape)) return nullptr;
    // The list can be shorter than the targets, in which case this target has no weight to remove.
    if (index < mFullWeights.GetCount()) mFullWeights.RemoveAt(index);
    return shape;
}

} // namespace krzsdk
