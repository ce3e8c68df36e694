// Surface and curve classes: shapes, patches, NURBS, NURBS surfaces and curves, lines, trimmed
// surfaces, boundaries, procedural geometry and subdivision surfaces.
#pragma once

#include "geometry/KrzLayerContainer.h"

namespace krzsdk {

class KrzBlendShapeChannel;

// A blend-shape target: its own control points and layers, plus the list of the base geometry's
// control points it covers (empty: all of them, in order). Its channel is its first destination
// object of class KrzBlendShapeChannel.
class KrzShape : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzShape, KrzGeometryBase)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Shape; }

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    int ControlPointIndexCount() const noexcept { return mIndices.GetCount(); }
    // Null while the list is empty.
    std::int32_t* ControlPointIndices() noexcept;
    const std::int32_t* ControlPointIndices() const noexcept;
    // Non-negative indices only (false otherwise or when memory is short).
    bool AddControlPointIndex(std::int32_t index) noexcept;

    KrzBlendShapeChannel* GetChannel() const noexcept;
    // Leaves the current channel (taking its full weight with it) and becomes a target of
    // `channel` with the given full weight; null only leaves. False when the new target is refused.
    bool SetChannel(KrzBlendShapeChannel* channel, double fullWeight = 100.0) noexcept;
    // Empties the index list and leaves the channel.
    void ClearIndicesAndChannel() noexcept;

private:
    KrzArray<std::int32_t> mIndices;
};

class KrzPatch : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzPatch, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Patch; }
};

class KrzNurbs : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbs, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Nurbs; }
};

class KrzNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsSurface; }
};

class KrzNurbsCurve : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsCurve, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsCurve; }
};

class KrzLine : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzLine, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Line; }
};

class KrzTrimNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzTrimNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::TrimNurbsSurface; }
};

class KrzBoundary : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzBoundary, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Boundary; }
};

class KrzProceduralGeometry : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzProceduralGeometry, KrzGeometry)
};

class KrzSubDiv : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzSubDiv, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::SubDiv; }
};

} // namespace krzsdk
