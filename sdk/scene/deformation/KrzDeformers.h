// Deformers and sub-deformers: skins and their clusters, blend shapes with their channels and the
// channels' target shapes, and geometry weighted maps. Every part is a separate object joined by
// source connections (cluster -> skin, shape -> channel -> blend shape -> geometry); the lists a
// class keeps (blend list, control-point pairs, full weights) are its own and copy with it. Index
// queries answer null or 0 outside their range; nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzGeometry;
class KrzIndexMapping;
class KrzNode;
class KrzBlendShapeChannel;
class KrzShape;

// The geometry weighted map: a weighted relation between the control points of its source
// geometry and those of its destination geometry.
class KrzGeometryWeightedMap : public KrzObject {
    KRZ_OBJECT_CLASS(KrzGeometryWeightedMap, KrzObject)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    // A map starts without a mapping, also one made from a clone source.
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Stores a copy of `mapping` (null clears); false, and the old mapping kept, when memory is short.
    bool ReplaceMapping(const KrzIndexMapping* mapping) noexcept;
    // The stored mapping or null.
    KrzIndexMapping* Mapping() const noexcept { return mMapping; }
    KrzIndexMapping* GetValues() const noexcept { return mMapping; }
    // The geometry connected as a source of the map (it maps from that geometry), and the first
    // geometry that holds the map as a source (it maps onto that geometry); null when none.
    KrzGeometry* SourceGeometry() const noexcept;
    KrzGeometry* GetSourceGeometry() const noexcept { return SourceGeometry(); }
    KrzGeometry* DestinationGeometry() const noexcept;

private:
    KrzIndexMapping* mMapping = nullptr;
};

class KrzDeformer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzDeformer, KrzObject)

    // Deformer type codes.
    enum Type : std::int32_t { TypeAny = 0, TypeSkin = 1, TypeBlendShape = 2, TypeVertexCache = 3 };

    virtual std::int32_t GetDeformerType() const noexcept { return TypeAny; }
};

class KrzSubDeformer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSubDeformer, KrzObject)
};

// A cluster: the control points one link node moves, with a weight each, and the matrices that
// place the link and the geometry at bind time.
class KrzCluster : public KrzSubDeformer {
    KRZ_OBJECT_CLASS(KrzCluster, KrzSubDeformer)

    enum LinkMode : std::int32_t { LinkNormalize = 0, LinkAdditive = 1, LinkTotalOne = 2 };

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    static KrzCluster* CreateIn(KrzObject* container, const char* name) noexcept { return Create(container, name); }

    std::int32_t GetLinkMode() const noexcept { return mLinkMode; }
    // Modes outside 0-2 are refused.
    bool SetLinkMode(std::int32_t mode) noexcept;
    // The link: the node connected as a source of the cluster (at most one); null clears.
    KrzNode* GetLink() const noexcept;
    bool SetLink(KrzNode* node) noexcept;
    // The associate model, held by the reference property "AssociateModel"; null clears.
    KrzNode* GetAssociateModel() const noexcept;
    bool SetAssociateModel(KrzNode* node) noexcept;

    const KrzString& GetUserDataID() const noexcept { return mUserDataId; }
    const KrzString& GetUserData() const noexcept { return mUserData; }
    void SetUserData(const char* id, const char* data) noexcept;

    // Each matrix is copied whole; the identity until set.
    const KrzMatrix& GetTransformMatrix() const noexcept { return mTransform; }
    void SetTransformMatrix(const KrzMatrix& matrix) noexcept { mTransform = matrix; }
    const KrzMatrix& GetTransformLinkMatrix() const noexcept { return mTransformLink; }
    void SetTransformLinkMatrix(const KrzMatrix& matrix) noexcept { mTransformLink = matrix; }
    const KrzMatrix& GetTransformAssociateModelMatrix() const noexcept { return mTransformAssociateModel; }
    void SetTransformAssociateModelMatrix(const KrzMatrix& matrix) noexcept { mTransformAssociateModel = matrix; }
    const KrzMatrix& GetTransformParentMatrix() const noexcept { return mTransformParent; }
    // Also marks the parent matrix as set (files store it only then).
    void SetTransformParentMatrix(const KrzMatrix& matrix) noexcept
    {
        mTransformParent = matrix;
        mTransformParentSet = true;
    }
    bool IsTransformParentSet() const noexcept { return mTransformParentSet; }

    // Names of the link node and the associate model as older files give them (the nodes
    // themselves are bound by connections, when at all).
    const KrzString& GetLinkName() const noexcept { return mLinkName; }
    void SetLinkName(const char* name) noexcept { mLinkName = KrzString(name); }
    const KrzString& GetAssociateModelName() const noexcept { return mAssociateModelName; }
    void SetAssociateModelName(const char* name) noexcept { mAssociateModelName = KrzString(name); }

    // The (control point, weight) pairs: two parallel arrays of GetControlPointIndicesCount
    // entries; the pointers are null while there are none and change when the count does.
    int GetControlPointIndicesCount() const noexcept { return mIndices.GetCount(); }
    std::int32_t* GetControlPointIndices() noexcept;
    const std::int32_t* GetControlPointIndices() const noexcept;
    double* GetControlPointWeights() noexcept;
    const double* GetControlPointWeights() const noexcept;
    // Resizes both arrays together (new pairs are zero); false, nothing changed, for a negative
    // count or when memory is short.
    bool SetControlPointCount(int count) noexcept;
    // Appends one pair; a negative index is ignored (false).
    bool AddControlPointIndex(std::int32_t index, double weight) noexcept;
    void ClearControlPointIndices() noexcept;

    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty AssociateModel;

private:

    KrzArray<std::int32_t> mIndices;
    KrzArray<double> mWeights;
    KrzMatrix mTransform;
    KrzMatrix mTransformLink;
    KrzMatrix mTransformAssociateModel;
    KrzMatrix mTransformParent;
    KrzString mUserDataId;
    KrzString mUserData;
    KrzString mLinkName;
    KrzString mAssociateModelName;
    std::int32_t mLinkMode = LinkNormalize;
    bool mTransformParentSet = false;
};

// A skin: its clusters (source objects of class KrzCluster, in connection order) and a per
// control point blend list of (index, weight) pairs.
class KrzSkin : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzSkin, KrzDeformer)

    std::int32_t GetDeformerType() const noexcept override { return TypeSkin; }
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    static KrzSkin* CreateIn(KrzObject* container, const char* name) noexcept { return Create(container, name); }

    int GetClusterCount() const noexcept;
    KrzCluster* GetCluster(int index) const noexcept;
    // Connects the cluster as a source; false for null or when refused.
    bool AddCluster(KrzCluster* cluster) noexcept;
    // Disconnects the cluster; it is returned (not destroyed), null when it was not connected.
    KrzCluster* RemoveCluster(KrzCluster* cluster) noexcept;

    // The blend list ("Indexes", "BlendWeights" in files): parallel arrays of BlendIndexCount.
    int BlendIndexCount() const noexcept { return mBlendIndices.GetCount(); }
    std::int32_t* BlendIndices() noexcept;
    const std::int32_t* BlendIndices() const noexcept;
    double* BlendWeights() noexcept;
    const double* BlendWeights() const noexcept;
    // Resizes both (new entries zero); false, nothing changed, for a negative count or short memory.
    bool SetBlendCount(int count) noexcept;

    double GetDeformAccuracy() const noexcept { return mDeformAccuracy; }
    void SetDeformAccuracy(double accuracy) noexcept { mDeformAccuracy = accuracy; }
    // 0 default, 1 linear, 2 dual quaternion, 3 blend; other values are refused.
    enum SkinningType : std::int32_t { SkinDefault = 0, SkinLinear = 1, SkinDualQuaternion = 2, SkinBlend = 3 };
    std::int32_t GetSkinningType() const noexcept { return mSkinningType; }
    bool SetSkinningType(std::int32_t type) noexcept;

private:
    KrzArray<std::int32_t> mBlendIndices;
    KrzArray<double> mBlendWeights;
    double mDeformAccuracy = 50.0;
    std::int32_t mSkinningType = SkinDefault;
};

// A blend shape: its channels (source objects of class KrzBlendShapeChannel, in order).
class KrzBlendShape : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzBlendShape, KrzDeformer)

    std::int32_t GetDeformerType() const noexcept override { return TypeBlendShape; }

    // Connects the channel as a source; false for null or when refused.
    bool AttachChannel(KrzBlendShapeChannel* channel) noexcept;
    // Disconnects it; false when it was not attached.
    bool DetachChannel(KrzBlendShapeChannel* channel) noexcept;
    int ChannelCount() const noexcept;
    KrzBlendShapeChannel* ChannelAt(int index) const noexcept;
    int GetBlendShapeChannelCount() const noexcept { return ChannelCount(); }
    KrzBlendShapeChannel* GetBlendShapeChannel(int index) const noexcept { return ChannelAt(index); }
};

// A blend-shape channel: its target shapes (source objects of class KrzShape, in order), one
// full weight per target (the percentage at which that target is reached), and "DeformPercent",
// the animatable weight of the channel in percent.
class KrzBlendShapeChannel : public KrzSubDeformer {
    KRZ_OBJECT_CLASS(KrzBlendShapeChannel, KrzSubDeformer)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    int TargetCount() const noexcept;
    KrzShape* TargetAt(int index) const noexcept;
    // The target's index, -1 when the shape is not a target here.
    int TargetIndex(const KrzShape* shape) const noexcept;
    // One weight per attached target, in target order; null while there are none.
    double* TargetFullWeights() noexcept;
    const double* TargetFullWeights() const noexcept;
    int TargetFullWeightCount() const noexcept { return mFullWeights.GetCount(); }
    // 0.0 outside the list.
    double TargetFullWeightAt(int index) const noexcept;
    // Resizes the full-weight list (new weights 0) as a file gives it; false, nothing changed,
    // for a negative count or when memory is short.
    bool SetTargetFullWeightCount(int count) noexcept;
    // Appends the full weight (false when that fails), then connects the shape as a source and
    // returns that result; a refused connection takes its weight back out.
    bool AttachTarget(KrzShape* shape, double fullWeight = 100.0) noexcept;
    // Disconnects the shape and drops its full weight; false when it was not a target here.
    bool DetachTarget(KrzShape* shape) noexcept;

    double GetDeformPercent() const noexcept { return DeformPercent.GetDouble(); }
    bool SetDeformPercent(double percent) noexcept { return DeformPercent.SetDouble(percent); }

    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty DeformPercent;

private:

    KrzArray<double> mFullWeights;
};

} // namespace krzsdk
