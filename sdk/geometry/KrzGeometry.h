// KrzGeometry: the base of every deformable geometry. Beyond the control points and layers of the
// geometry base it answers for its deformers (source objects, in connection order), the target
// shapes of its blend shapes (blend shapes in order, their channels, the channels' shapes: the
// target-shape order), an optional pivot baked on request, its geometry weighted maps, and the
// shape renaming the older native writers do around a write. Index and argument errors go to an
// optional status (1, 3 or 4) with a null, -1, false or 0.0 result; a successful call clears it.
// Also the umbrella of the geometry classes.
#pragma once

#include "geometry/KrzLayerContainer.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimLayer;
class KrzBlendShape;
class KrzBlendShapeChannel;
class KrzDeformer;
class KrzGeometryWeightedMap;
class KrzLayerElementNormal;
class KrzMatrix;
class KrzShape;
class KrzStatus;
class KrzString;

class KrzGeometry : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzGeometry, KrzGeometryBase)

    // Object operations.
    // Same class only: the base copy, the pivot, then clones of the source's deformers in place of
    // this geometry's (destroyed), unless the object flag 0x10000 is set.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Type 0: a new geometry of the class in `container` copying this one, with one clone per
    // deformer (each recorded in the copy set `cloneSet`, a KrzCopySet*, when given); other types
    // as for every object. A set that already holds this geometry comes from an object-graph
    // copy, which leaves bound deformers out: no deformer is cloned then.
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneSet = nullptr) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Deformers.
    // The new deformer's index; -1 for null or when the connection is refused.
    int AttachDeformer(KrzDeformer* deformer) noexcept;
    // Disconnects deformer `index` and returns it (not destroyed); status 4 and null out of range.
    KrzDeformer* RemoveDeformer(int index, KrzStatus* status = nullptr) noexcept;
    // Type 0: every deformer; else those whose deformer type is `type`.
    int DeformerCount() const noexcept;
    int DeformerCount(int type) const noexcept;
    int GetDeformerCount() const noexcept { return DeformerCount(); }
    int GetDeformerCount(int type) const noexcept { return DeformerCount(type); }
    // Type 0: the deformer at `index` (status 4 and null out of range); else the index-th of that
    // type (status 1 "Cannot retrieve deformer" and null when there is none).
    KrzDeformer* DeformerAt(int index, int type = 0, KrzStatus* status = nullptr) const noexcept;
    KrzDeformer* GetDeformer(int index, int type = 0, KrzStatus* status = nullptr) const noexcept
    {
        return DeformerAt(index, type, status);
    }
    // Destroys this geometry's deformers and connects clones of the source's, in order.
    void CloneDeformers(const KrzGeometry& source) noexcept;

    // Blend shapes (a blend-shape index counts blend-shape deformers only).
    // Status 3 for a null shape, 4 for an index out of range (false); else the channel's target add.
    bool AddShape(int blendShapeIndex, int channelIndex, KrzShape* shape, double fullWeight = 100.0,
                  KrzStatus* status = nullptr) noexcept;
    // Disconnects every blend-shape deformer (none is destroyed).
    void DetachBlendShapes() noexcept;
    int TotalTargetShapeCount() const noexcept;
    // -1 and status 4 when an index is out of range.
    int ShapeCount(int blendShapeIndex, int channelIndex, KrzStatus* status = nullptr) const noexcept;
    // Null and status 4 when an index is out of range.
    KrzShape* ShapeAt(int blendShapeIndex, int channelIndex, int shapeIndex, KrzStatus* status = nullptr) noexcept;
    const KrzShape* ShapeAt(int blendShapeIndex, int channelIndex, int shapeIndex,
                            KrzStatus* status = nullptr) const noexcept;
    // The curve of the channel's "DeformPercent" in the layer (made with `create`); null with
    // status 1 for a null layer, status 4 for an index out of range.
    KrzAnimCurve* ShapeChannelCurve(int blendShapeIndex, int channelIndex, KrzAnimLayer* layer, bool create = false,
                                    KrzStatus* status = nullptr) noexcept;
    KrzAnimCurve* GetShapeChannel(int blendShapeIndex, int channelIndex, KrzAnimLayer* layer, bool create = false,
                                  KrzStatus* status = nullptr) noexcept
    {
        return ShapeChannelCurve(blendShapeIndex, channelIndex, layer, create, status);
    }
    // Nothing for a missing blend shape or channel.
    void SetShapeDeformPercent(int blendShapeIndex, int channelIndex, double percent) noexcept;
    void SetShapeDeformPercent(KrzBlendShapeChannel* channel, double percent) noexcept;
    // 0.0 for a missing blend shape or channel.
    double GetShapeDeformPercent(int blendShapeIndex, int channelIndex) const noexcept;
    double GetShapeDeformPercent(const KrzBlendShapeChannel* channel) const noexcept;
    // An animatable "Number" property of that name (value 0.0) unless one exists, which is left
    // alone; the property either way (invalid for an empty name).
    KrzProperty AddShapeProperty(const char* name) noexcept;
    // Appends to `sourceElements` the by-polygon-vertex normal elements of every target shape
    // and, when there are any, makes one "temp" normal element on this geometry for each (by
    // polygon vertex, direct, n entries), stored at the same position of `temporaries`, which is
    // given room for at least n entries (new entries null).
    void CollectShapeNormalElements(KrzArray<KrzLayerElementNormal*>& sourceElements,
                                    KrzArray<KrzLayerElementNormal*>& temporaries, int n) noexcept;

    // Pivot (none means the identity).
    bool HasPivot() const noexcept { return mPivot.matrix != nullptr; }
    KrzMatrix& CopyPivot(KrzMatrix& out) const noexcept;
    // False when the matrix cannot be allocated.
    bool SetPivot(const KrzMatrix& matrix) noexcept;
    void CopyPivotFrom(const KrzGeometry& source) noexcept;
    // Transforms the control points, the target shapes of matching size and layer 0's normals by
    // the pivot; the pivot itself stays.
    void ApplyPivot() noexcept;

    // Geometry weighted maps.
    KrzGeometryWeightedMap* SourceGeometryWeightedMap() const noexcept;
    int DestinationGeometryWeightedMapCount() const noexcept;
    KrzGeometryWeightedMap* DestinationGeometryWeightedMapAt(int index) const noexcept;

    // Shape names around a write of an older native version; each does nothing for a geometry
    // held by no node. Entry i of the three name lists belongs to target shape i; a name saved
    // once stays saved (later stacks rename from it) until ClearShapeNameMaps.
    void PrepareShapeNames(const char* stackName) noexcept;
    void RestoreShapeNames(const char* stackName) noexcept;
    void ClearShapeNameMaps() noexcept;
    // The same three under the names the version 5 writer's shape-channel preparation uses.
    void PrepareLegacyShapeChannels(const char* stackName) noexcept { PrepareShapeNames(stackName); }
    void RestoreLegacyShapeChannels(const char* stackName) noexcept { RestoreShapeNames(stackName); }
    void ClearLegacyShapeNames() noexcept { ClearShapeNameMaps(); }
    // After an older read: moves the curves of the legacy "(Shape)" properties onto the
    // shape-named ones (not for meshes).
    void ConvertShapeCurves(KrzAnimLayer* layer) noexcept;
    // The lists' length and entries (null when not set).
    int ShapeNameMapCount() const noexcept { return mSavedNames.items.GetCount(); }
    const KrzString* SavedShapeName(int index) const noexcept { return mSavedNames.At(index); }
    const KrzString* ReplacementShapeName(int index) const noexcept { return mReplacementNames.At(index); }
    const KrzString* ShapeCurveNodeName(int index) const noexcept { return mCurveNodeNames.At(index); }

    // Name rules: trailing white space dropped, then " (Shape)" unless already there; "Shape %02d"
    // and "Shape %02d (Shape)" of index + 1 (the second empty for a negative index).
    static KrzString ShapePropertyName(const char* name) noexcept;
    static KrzString NumberedShapeName(int index) noexcept;
    static KrzString NumberedShapePropertyName(int index) noexcept;

protected:
    // A target shape with the channel it was reached through, in target-shape order.
    struct TargetShape {
        KrzShape* shape;
        KrzBlendShapeChannel* channel;
    };
    // False when memory ran short (the list then holds what it could).
    bool CollectTargetShapes(KrzArray<TargetShape>& targets) const noexcept;
    KrzBlendShapeChannel* ChannelAt(int blendShapeIndex, int channelIndex) const noexcept;

private:
    // Owns its strings; entries may be null.
    struct NameList {
        KrzArray<KrzString*> items;
        ~NameList() { Clear(); }
        void Clear() noexcept;
        const KrzString* At(int index) const noexcept
        {
            return index >= 0 && index < items.GetCount() ? items[index] : nullptr;
        }
        // Entry `index` becomes a copy of `text` (the list grows with null entries to reach it).
        bool Put(int index, const KrzString& text) noexcept;
    };
    struct PivotHolder {
        KrzMatrix* matrix = nullptr;
        ~PivotHolder() { Reset(); }
        void Reset() noexcept;
    };

    void RenameForWrite(int index, const TargetShape& target, const char* stackName) noexcept;
    void RestoreAfterWrite(int index, const TargetShape& target, const char* stackName) noexcept;
    KrzProperty AnimatedShapeProperty(const KrzShape* shape, const char* name) const noexcept;
    KrzAnimLayer* FirstLayerOfStack(const char* stackName) const noexcept;

    NameList mSavedNames;
    NameList mReplacementNames;
    NameList mCurveNodeNames;
    PivotHolder mPivot;
};

} // namespace krzsdk

// The mesh completes the family: every includer of the geometry sees it.
#include "geometry/KrzMesh.h"
