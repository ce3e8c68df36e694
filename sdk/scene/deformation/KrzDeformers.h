// Deformers and sub-deformers: skins and their clusters, blend shapes with their channels and the
// channels' target shapes, and geometry weighted maps. Every part is a separate object joined by
// source connections (cluster -> skin, shape -> channel -> blend shape -> geometry); the lists a
// class keeps (blend list, control-point pairs, full weights) are its own and copy with it. Arrays
// are filled from files: negative counts and indices are refused and change nothing; index
// queries answer null, 0 or the identity outside their range; nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzGeneralMatrix.h"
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

// Base of every deformer. MultiLayer is read from the oldest native files only.
class KrzDeformer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzDeformer, KrzObject)

    // Deformer type codes; the same numbers select deformers on a geometry.
    enum Type : std::int32_t { TypeAny = 0, TypeSkin = 1, TypeBlendShape = 2, TypeVertexCache = 3 };

    bool InitProperties(KrzObject* source) noexcept override;
    virtual std::int32_t GetDeformerType() const noexcept { return TypeAny; }

    void SetMultiLayer(bool multiLayer) noexcept { mMultiLayer = multiLayer; }
    bool GetMultiLayer() const noexcept { return mMultiLayer; }

private:
    bool mMultiLayer = false;
};

// Base of the parts of a deformer (clusters of a skin, channels of a blend shape).
class KrzSubDeformer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSubDeformer, KrzObject)

    enum Type : std::int32_t { TypeAny = 0, TypeCluster = 1, TypeBlendShapeChannel = 2 };

    bool InitProperties(KrzObject* source) noexcept override;
    virtual std::int32_t GetSubDeformerType() const noexcept { return TypeAny; }

    void SetMultiLayer(bool multiLayer) noexcept { mMultiLayer = multiLayer; }
    bool GetMultiLayer() const noexcept { return mMultiLayer; }

private:
    bool mMultiLayer = false;
};

// A cluster: the control points one link node moves, with a weight each, and the matrices that
// place the geometry (Transform) and the link (TransformLink) at bind time. The link is the
// cluster's first node source; the associate model the node source of "SrcModelReference".
class KrzCluster : public KrzSubDeformer {
    KRZ_OBJECT_CLASS(KrzCluster, KrzSubDeformer)

    enum LinkMode : std::int32_t { LinkNormalize = 0, LinkAdditive = 1, LinkTotalOne = 2 };

    std::int32_t GetSubDeformerType() const noexcept override { return TypeCluster; }
    // Same class only: everything of this cluster is replaced by the other's, link included.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // The sub-deformer initialisation, then Reset: a new cluster has link mode 1.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    static KrzCluster* CreateIn(KrzObject* container, const char* name) noexcept { return Create(container, name); }

    // Empties the cluster: no link, no associate model, no pairs, identity matrices, link mode 1.
    void Reset() noexcept;

    // Stored as given (files know 0-2); true.
    bool SetLinkMode(std::int32_t mode) noexcept;
    std::int32_t GetLinkMode() const noexcept { return mLinkMode; }
    // Makes the node the only link and stores its name; null changes nothing (false).
    bool SetLink(KrzNode* node) noexcept;
    // The first node source of the cluster, or null.
    KrzNode* GetLink() const noexcept;
    // Replaces the sources of "SrcModelReference" (null clears) when the property lets itself be
    // set; the name is stored in every case. False when refused.
    bool SetAssociateModel(KrzNode* node) noexcept;
    // The first source of "SrcModelReference" when it is a node, else null.
    KrzNode* GetAssociateModel() const noexcept;

    const KrzString& GetUserDataID() const noexcept { return mUserDataId; }
    const KrzString& GetUserData() const noexcept { return mUserData; }
    // The user data when `id` equals the stored id ignoring case, else "".
    KrzString GetUserDataForId(const char* id) const noexcept;
    void SetUserData(const char* id, const char* data) noexcept;

    // Each setter stores the matrix whole. Each getter answers it rebuilt from its translation,
    // Euler rotation and scaling, so a shear does not come back.
    void SetTransformMatrix(const KrzMatrix& matrix) noexcept { mTransform = matrix; }
    void SetTransformLinkMatrix(const KrzMatrix& matrix) noexcept { mTransformLink = matrix; }
    void SetTransformAssociateModelMatrix(const KrzMatrix& matrix) noexcept { mTransformAssociateModel = matrix; }
    // Also marks the parent matrix as set (files store it only then).
    void SetTransformParentMatrix(const KrzMatrix& matrix) noexcept
    {
        mTransformParent = matrix;
        mTransformParentSet = true;
    }
    KrzMatrix& GetTransformMatrix(KrzMatrix& out) const noexcept;
    KrzMatrix& GetTransformLinkMatrix(KrzMatrix& out) const noexcept;
    KrzMatrix& GetTransformAssociateModelMatrix(KrzMatrix& out) const noexcept;
    KrzMatrix& GetTransformParentMatrix(KrzMatrix& out) const noexcept;
    KrzMatrix GetTransformMatrix() const noexcept;
    KrzMatrix GetTransformLinkMatrix() const noexcept;
    KrzMatrix GetTransformAssociateModelMatrix() const noexcept;
    KrzMatrix GetTransformParentMatrix() const noexcept;
    bool IsTransformParentSet() const noexcept { return mTransformParentSet; }

    // Names of the link node and the associate model (SetLink and SetAssociateModel store them;
    // older files give only the names).
    const KrzString& GetLinkName() const noexcept { return mLinkName; }
    void SetLinkName(const char* name) noexcept { mLinkName = KrzString(name); }
    const KrzString& GetAssociateModelName() const noexcept { return mAssociateModelName; }
    void SetAssociateModelName(const char* name) noexcept { mAssociateModelName = KrzString(name); }

    // The (control point, weight) pairs: two parallel arrays of GetControlPointIndicesCount
    // entries; the pointers are null while there are none and change when the count does.
    // Indices beyond the geometry's points are kept as data; weights are not clamped.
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

    KrzProperty SrcModelReference;

private:
    KrzArray<std::int32_t> mIndices;
    KrzArray<double> mWeights;
    KrzGeneralMatrix mTransform;
    KrzGeneralMatrix mTransformLink;
    KrzGeneralMatrix mTransformAssociateModel;
    KrzGeneralMatrix mTransformParent;
    KrzString mUserDataId;
    KrzString mUserData;
    KrzString mLinkName;
    KrzString mAssociateModelName;
    std::int32_t mLinkMode = LinkAdditive;
    bool mTransformParentSet = false;
};

// A skin: its clusters (source objects of class KrzCluster, in connection order), a deform
// accuracy, a skinning type and, for the blended type, one blend weight per listed control point.
class KrzSkin : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzSkin, KrzDeformer)

    // 0 default, 1 linear, 2 dual quaternion, 3 blend of both per control point.
    enum SkinningType : std::int32_t { SkinDefault = 0, SkinLinear = 1, SkinDualQuaternion = 2, SkinBlend = 3 };

    std::int32_t GetDeformerType() const noexcept override { return TypeSkin; }
    // Same class only: accuracy, skinning type and blend list, then (unless this skin is being
    // cloned) a copy of each of the other's clusters joins the clusters this skin has.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Type 0: the skin with a mode-0 clone of each cluster, recorded in the clone map when given.
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneMap = nullptr) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;
    void ShrinkToFit() noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    static KrzSkin* CreateIn(KrzObject* container, const char* name) noexcept { return Create(container, name); }

    // The first geometry destination; setting disconnects the previous one (null: none after).
    bool SetGeometry(KrzGeometry* geometry) noexcept;
    KrzGeometry* GetGeometry() const noexcept;

    int GetClusterCount() const noexcept;
    KrzCluster* GetCluster(int index) const noexcept;
    // Connects the cluster as a source; false for null or when refused.
    bool AddCluster(KrzCluster* cluster) noexcept;
    // Disconnects the cluster; it is returned (not destroyed), null when it was not connected.
    KrzCluster* RemoveCluster(KrzCluster* cluster) noexcept;

    double GetDeformAccuracy() const noexcept { return mDeformAccuracy; }
    void SetDeformAccuracy(double accuracy) noexcept { mDeformAccuracy = accuracy; }
    // Stored as given; true.
    bool SetSkinningType(std::int32_t type) noexcept;
    std::int32_t GetSkinningType() const noexcept { return mSkinningType; }

    // The blend list ("Indexes", "BlendWeights" in files): parallel arrays whose pointers are null
    // while empty. A negative index is ignored (false); the weight is clamped to [0, 1] and NaN
    // stores 0.0.
    bool AddBlendedControlPoint(std::int32_t index, double weight) noexcept;
    int GetBlendedControlPointCount() const noexcept { return mBlendIndices.GetCount(); }
    std::int32_t* GetBlendedControlPointIndices() noexcept;
    const std::int32_t* GetBlendedControlPointIndices() const noexcept;
    double* GetBlendWeights() noexcept;
    const double* GetBlendWeights() const noexcept;
    // Resizes both (new entries zero, 0 frees them); false, nothing changed, for a negative count
    // or short memory.
    bool SetBlendedControlPointCount(int count) noexcept;
    // Releases the arrays' spare capacity.
    void CompactMemory() noexcept { ShrinkToFit(); }

    // Earlier names of the blend-list accessors.
    int BlendIndexCount() const noexcept { return GetBlendedControlPointCount(); }
    std::int32_t* BlendIndices() noexcept { return GetBlendedControlPointIndices(); }
    const std::int32_t* BlendIndices() const noexcept { return GetBlendedControlPointIndices(); }
    double* BlendWeights() noexcept { return GetBlendWeights(); }
    const double* BlendWeights() const noexcept { return GetBlendWeights(); }
    bool SetBlendCount(int count) noexcept { return SetBlendedControlPointCount(count); }

private:
    double mDeformAccuracy = 50.0;
    std::int32_t mSkinningType = SkinDefault;
    KrzArray<std::int32_t> mBlendIndices;
    KrzArray<double> mBlendWeights;
};

// A blend shape: its channels (source objects of class KrzBlendShapeChannel, in order).
class KrzBlendShape : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzBlendShape, KrzDeformer)

    std::int32_t GetDeformerType() const noexcept override { return TypeBlendShape; }
    // Same class only: this blend shape's channels are detached, then a copy of each of the
    // other's channels is attached.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Type 0: the blend shape with a mode-0 clone of each channel, recorded in the clone map.
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneMap = nullptr) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // The first geometry destination; setting disconnects the previous one (null: none after).
    bool SetGeometry(KrzGeometry* geometry) noexcept;
    KrzGeometry* GetGeometry() const noexcept;

    // Connects the channel as a source; false for null or when refused.
    bool AttachChannel(KrzBlendShapeChannel* channel) noexcept;
    // Disconnects it and returns it; null when it was not attached.
    KrzBlendShapeChannel* DetachChannel(KrzBlendShapeChannel* channel) noexcept;
    // Disconnects every channel (none is destroyed).
    void DetachAllChannels() noexcept;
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

    std::int32_t GetSubDeformerType() const noexcept override { return TypeBlendShapeChannel; }
    // Same class only: Reset, then DeformPercent, a copy of each target and the full weights.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Type 0: the channel with a mode-0 clone of each target, recorded in the clone map.
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneMap = nullptr) noexcept override;
    // The sub-deformer initialisation, then Reset.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // DeformPercent 0, no full weights, every target disconnected.
    void Reset() noexcept;

    // The first blend-shape destination; setting disconnects the previous one (null: none after).
    bool SetBlendShapeDeformer(KrzBlendShape* blendShape) noexcept;
    KrzBlendShape* GetBlendShapeDeformer() const noexcept;

    int TargetCount() const noexcept;
    KrzShape* TargetAt(int index) const noexcept;
    // The target's position, -1 when the shape is not a target here.
    int GetTargetIndex(const KrzShape* shape) const noexcept;
    int TargetIndex(const KrzShape* shape) const noexcept { return GetTargetIndex(shape); }
    // Full weight i belongs to target i; null while there are none. A file may give fewer or
    // more weights than targets: TargetFullWeightAt reads 0.0 past the end.
    double* TargetFullWeights() noexcept;
    const double* TargetFullWeights() const noexcept;
    int TargetFullWeightCount() const noexcept { return mFullWeights.GetCount(); }
    double TargetFullWeightAt(int index) const noexcept;
    // Resizes the full-weight list (new weights 0, 0 frees it) as a file gives it; false, nothing
    // changed, for a negative count or when memory is short.
    bool SetFullWeightCount(int count) noexcept;
    bool SetTargetFullWeightCount(int count) noexcept { return SetFullWeightCount(count); }
    // Appends the full weight (false, nothing connected, when that fails), then connects the
    // shape; a refused connection takes its weight back out. False, nothing changed, for a shape
    // that already is a target here.
    bool AttachTarget(KrzShape* shape, double fullWeight = 100.0) noexcept;
    // Disconnects the shape, then drops its full weight; the shape, or null when it was not a
    // target here or would not be disconnected (weights unchanged then).
    KrzShape* DetachTarget(KrzShape* shape) noexcept;

    double GetDeformPercent() const noexcept { return DeformPercent.GetDouble(); }
    bool SetDeformPercent(double percent) noexcept { return DeformPercent.SetDouble(percent); }

    KrzProperty DeformPercent;

private:
    KrzArray<double> mFullWeights;
};

} // namespace krzsdk
