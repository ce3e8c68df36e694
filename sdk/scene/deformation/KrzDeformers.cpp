// Skins, clusters, blend shapes, blend-shape channels and geometry weighted maps.
#include "scene/deformation/KrzDeformers.h"

#include "geometry/KrzLayerContainer.h"
#include "objects/KrzObjectFilter.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <new>

namespace krzsdk {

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
    KrzArray<A> copyA(fromA);
    KrzArray<B> copyB(fromB);
    if (copyA.GetCount() != fromA.GetCount() || copyB.GetCount() != fromB.GetCount()) return;
    a = static_cast<KrzArray<A>&&>(copyA);
    b = static_cast<KrzArray<B>&&>(copyB);
}

// Resizes both arrays or neither.
template <typename A, typename B>
bool ResizePair(KrzArray<A>& a, KrzArray<B>& b, int count) noexcept
{
    if (count < 0) return false;
    const int old = a.GetCount();
    if (!a.Resize(count)) return false;
    if (!b.Resize(count)) {
        a.Resize(old);
        return false;
    }
    return true;
}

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

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzGeometryWeightedMap

KrzObject& KrzGeometryWeightedMap::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    KrzObject::Copy(other);
    ReplaceMapping(static_cast<const KrzGeometryWeightedMap&>(other).mMapping);
    return *this;
}

bool KrzGeometryWeightedMap::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    KrzIndexMapping::Destroy(mMapping);
    mMapping = nullptr;
    return true;
}

void KrzGeometryWeightedMap::Destruct(bool recursive) noexcept
{
    KrzIndexMapping::Destroy(mMapping);
    mMapping = nullptr;
    KrzObject::Destruct(recursive);
}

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

KrzGeometry* KrzGeometryWeightedMap::SourceGeometry() const noexcept
{
    return static_cast<KrzGeometry*>(GetSrcObject(KrzGeometry::ClassId, 0));
}

KrzGeometry* KrzGeometryWeightedMap::DestinationGeometry() const noexcept
{
    return static_cast<KrzGeometry*>(GetDstObject(KrzGeometry::ClassId, 0));
}

// ---------------------------------------------------------------------------------------------
// KrzCluster

void KrzCluster::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzSubDeformer::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    AssociateModel = declare.AddObject("AssociateModel");
}

KrzObject& KrzCluster::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    KrzSubDeformer::Copy(other);
    const auto& source = static_cast<const KrzCluster&>(other);
    AssignPair(mIndices, mWeights, source.mIndices, source.mWeights);
    mTransform = source.mTransform;
    mTransformLink = source.mTransformLink;
    mTransformAssociateModel = source.mTransformAssociateModel;
    mTransformParent = source.mTransformParent;
    mUserDataId = source.mUserDataId;
    mUserData = source.mUserData;
    mLinkName = source.mLinkName;
    mAssociateModelName = source.mAssociateModelName;
    mLinkMode = source.mLinkMode;
    mTransformParentSet = source.mTransformParentSet;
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

bool KrzCluster::SetLinkMode(std::int32_t mode) noexcept
{
    if (mode < LinkNormalize || mode > LinkTotalOne) return false;
    mLinkMode = mode;
    return true;
}

KrzNode* KrzCluster::GetLink() const noexcept
{
    return static_cast<KrzNode*>(GetSrcObject(KrzNode::ClassId, 0));
}

bool KrzCluster::SetLink(KrzNode* node) noexcept
{
    const KrzProperty root = GetRootProperty();
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(KrzNode::ClassId);
    if (nodes.IsNull()) return false;
    root.DisconnectAllSourceObjectsMatching(nodes);
    return !node || root.ConnectSourceObject(node);
}

KrzNode* KrzCluster::GetAssociateModel() const noexcept
{
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(KrzNode::ClassId);
    return static_cast<KrzNode*>(AssociateModel.GetSourceObject(nodes, 0));
}

bool KrzCluster::SetAssociateModel(KrzNode* node) noexcept
{
    if (!node) return detail::KrzClearObjectProperty(AssociateModel);
    return detail::KrzSetObjectProperty(AssociateModel, node);
}

void KrzCluster::SetUserData(const char* id, const char* data) noexcept
{
    mUserDataId = KrzString(id);
    mUserData = KrzString(data);
}

std::int32_t* KrzCluster::GetControlPointIndices() noexcept { return DataOf(mIndices); }
const std::int32_t* KrzCluster::GetControlPointIndices() const noexcept { return DataOf(mIndices); }
double* KrzCluster::GetControlPointWeights() noexcept { return DataOf(mWeights); }
const double* KrzCluster::GetControlPointWeights() const noexcept { return DataOf(mWeights); }

bool KrzCluster::SetControlPointCount(int count) noexcept
{
    return ResizePair(mIndices, mWeights, count);
}

bool KrzCluster::AddControlPointIndex(std::int32_t index, double weight) noexcept
{
    if (index < 0) return false;
    if (mIndices.Add(index) < 0) return false;
    if (mWeights.Add(weight) < 0) {
        mIndices.RemoveLast();
        return false;
    }
    return true;
}

void KrzCluster::ClearControlPointIndices() noexcept
{
    mIndices.Free();
    mWeights.Free();
}

// ---------------------------------------------------------------------------------------------
// KrzSkin

KrzObject& KrzSkin::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    KrzDeformer::Copy(other);
    const auto& source = static_cast<const KrzSkin&>(other);
    AssignPair(mBlendIndices, mBlendWeights, source.mBlendIndices, source.mBlendWeights);
    mDeformAccuracy = source.mDeformAccuracy;
    mSkinningType = source.mSkinningType;
    return *this;
}

bool KrzSkin::SetSkinningType(std::int32_t type) noexcept
{
    if (type < SkinDefault || type > SkinBlend) return false;
    mSkinningType = type;
    return true;
}

void KrzSkin::Destruct(bool recursive) noexcept
{
    mBlendIndices.Free();
    mBlendWeights.Free();
    KrzDeformer::Destruct(recursive);
}

int KrzSkin::GetClusterCount() const noexcept
{
    return GetSrcObjectCount(KrzCluster::ClassId);
}

KrzCluster* KrzSkin::GetCluster(int index) const noexcept
{
    return static_cast<KrzCluster*>(GetSrcObject(KrzCluster::ClassId, index));
}

bool KrzSkin::AddCluster(KrzCluster* cluster) noexcept
{
    return cluster && GetRootProperty().ConnectSourceObject(cluster);
}

KrzCluster* KrzSkin::RemoveCluster(KrzCluster* cluster) noexcept
{
    if (!cluster || !GetRootProperty().IsConnectedSourceObject(cluster)) return nullptr;
    return GetRootProperty().DisconnectSourceObject(cluster) ? cluster : nullptr;
}

std::int32_t* KrzSkin::BlendIndices() noexcept { return DataOf(mBlendIndices); }
const std::int32_t* KrzSkin::BlendIndices() const noexcept { return DataOf(mBlendIndices); }
double* KrzSkin::BlendWeights() noexcept { return DataOf(mBlendWeights); }
const double* KrzSkin::BlendWeights() const noexcept { return DataOf(mBlendWeights); }

bool KrzSkin::SetBlendCount(int count) noexcept
{
    return ResizePair(mBlendIndices, mBlendWeights, count);
}

// ---------------------------------------------------------------------------------------------
// KrzBlendShape

bool KrzBlendShape::AttachChannel(KrzBlendShapeChannel* channel) noexcept
{
    return channel && GetRootProperty().ConnectSourceObject(channel);
}

bool KrzBlendShape::DetachChannel(KrzBlendShapeChannel* channel) noexcept
{
    if (!channel || !GetRootProperty().IsConnectedSourceObject(channel)) return false;
    return GetRootProperty().DisconnectSourceObject(channel);
}

int KrzBlendShape::ChannelCount() const noexcept
{
    return GetSrcObjectCount(KrzBlendShapeChannel::ClassId);
}

KrzBlendShapeChannel* KrzBlendShape::ChannelAt(int index) const noexcept
{
    return static_cast<KrzBlendShapeChannel*>(GetSrcObject(KrzBlendShapeChannel::ClassId, index));
}

// ---------------------------------------------------------------------------------------------
// KrzBlendShapeChannel

void KrzBlendShapeChannel::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzSubDeformer::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    DeformPercent = declare.Add("DeformPercent", KrzBuiltInDataType::Number, 0.0, detail::KrzPropertyAnimatable);
}

KrzObject& KrzBlendShapeChannel::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    KrzSubDeformer::Copy(other);
    KrzArray<double> weights(static_cast<const KrzBlendShapeChannel&>(other).mFullWeights);
    if (weights.GetCount() == static_cast<const KrzBlendShapeChannel&>(other).mFullWeights.GetCount()) {
        mFullWeights = static_cast<KrzArray<double>&&>(weights);
    }
    return *this;
}

void KrzBlendShapeChannel::Destruct(bool recursive) noexcept
{
    mFullWeights.Free();
    KrzSubDeformer::Destruct(recursive);
}

int KrzBlendShapeChannel::TargetCount() const noexcept
{
    return GetSrcObjectCount(KrzShape::ClassId);
}

KrzShape* KrzBlendShapeChannel::TargetAt(int index) const noexcept
{
    return static_cast<KrzShape*>(GetSrcObject(KrzShape::ClassId, index));
}

int KrzBlendShapeChannel::TargetIndex(const KrzShape* shape) const noexcept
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

double KrzBlendShapeChannel::TargetFullWeightAt(int index) const noexcept
{
    return index >= 0 && index < mFullWeights.GetCount() ? mFullWeights[index] : 0.0;
}

bool KrzBlendShapeChannel::SetTargetFullWeightCount(int count) noexcept
{
    return count >= 0 && mFullWeights.Resize(count);
}

bool KrzBlendShapeChannel::AttachTarget(KrzShape* shape, double fullWeight) noexcept
{
    if (!shape) return false;
    const int slot = mFullWeights.Add(fullWeight);
    if (slot < 0) return false;
    if (GetRootProperty().ConnectSourceObject(shape)) return true;
    // Keeps the weights in step with the targets they belong to.
    mFullWeights.RemoveAt(slot);
    return false;
}

bool KrzBlendShapeChannel::DetachTarget(KrzShape* shape) noexcept
{
    const int index = TargetIndex(shape);
    if (index < 0 || !GetRootProperty().DisconnectSourceObject(shape)) return false;
    if (index < mFullWeights.GetCount()) mFullWeights.RemoveAt(index);
    return true;
}

} // namespace krzsdk
