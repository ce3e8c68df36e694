// KrzNodeAttribute: what a node is (camera, light, geometry ...), with its "Color", the nodes that
// hold it and its attribute kind, a constant of each class that readers, writers and walkers
// dispatch on; camera switchers. Cameras are in KrzCamera.h.
#pragma once

#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzNode;

enum class KrzNodeAttributeKind : std::int32_t {
    Unknown = 0,
    Null = 1,
    Marker = 2,
    Skeleton = 3,
    Mesh = 4,
    Nurbs = 5,
    Patch = 6,
    Camera = 7,
    CameraStereo = 8,
    CameraSwitcher = 9,
    Light = 10,
    OpticalReference = 11,
    OpticalMarker = 12,
    NurbsCurve = 13,
    TrimNurbsSurface = 14,
    Boundary = 15,
    NurbsSurface = 16,
    Shape = 17,
    LODGroup = 18,
    SubDiv = 19,
    CachedEffect = 20,
    Line = 21,
};

class KrzNodeAttribute : public KrzObject {
    KRZ_OBJECT_CLASS(KrzNodeAttribute, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    virtual KrzNodeAttributeKind GetAttributeKind() const noexcept { return KrzNodeAttributeKind::Unknown; }

    // The nodes that hold the attribute, in the order they took it.
    int GetNodeCount() const noexcept;
    KrzNode* GetNode(int index = 0) const noexcept;

    // The class of the attribute kind (kind 12 maps to KrzMarker); KrzNodeAttribute for values
    // outside 0-21.
    static KrzClassInfo GetClassForKind(std::int32_t kind) noexcept;
    static KrzClassInfo GetClassForKind(KrzNodeAttributeKind kind) noexcept
    {
        return GetClassForKind(static_cast<std::int32_t>(kind));
    }

    KrzProperty Color;
};

class KrzCameraSwitcher : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCameraSwitcher, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override
    {
        return KrzNodeAttributeKind::CameraSwitcher;
    }
};

} // namespace krzsdk
