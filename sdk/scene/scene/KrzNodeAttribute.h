// KrzNodeAttribute: what a node is (camera, light, geometry ...), with its "Color", the nodes that
// hold it and its attribute kind, a constant of each class that readers, writers and walkers
// dispatch on; camera switchers (an animatable camera index and an owned list of camera names).
// Cameras are in KrzCamera.h.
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

    using AttributeType = KrzNodeAttributeKind;

    void DeclareProperties(bool buildingTemplate) noexcept override;
    virtual KrzNodeAttributeKind GetAttributeKind() const noexcept { return KrzNodeAttributeKind::Unknown; }
    AttributeType GetAttributeType() const noexcept { return GetAttributeKind(); }
    // The subtype text files carry for the attribute, and its type-flag texts (GetTypeWords).
    const char* GetTypeName() const noexcept { return GetFileSubType(); }
    KrzTextList& GetTypeFlags(KrzTextList& list) const noexcept { return GetTypeWords(list); }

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
    // Same class only: the names are replaced by copies of the other's, in order.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // "Camera Index" (1-based into the scene's cameras once a file is read).
    std::int32_t ReadCameraIndex() const noexcept { return CameraIndex.GetInt(); }
    bool WriteCameraIndex(std::int32_t index) noexcept { return CameraIndex.SetInt(index); }

    // Appends an owned copy; its index, or -1 when the list cannot grow.
    int AppendCameraName(const char* name) noexcept;
    int CameraNameCount() const noexcept { return mCameraNames.GetCount(); }
    // Null outside 0 ... CameraNameCount() - 1 (readers take indices from files).
    const char* CameraNameAt(int index) const noexcept
    {
        return index >= 0 && index < mCameraNames.GetCount() ? mCameraNames[index]->Text() : nullptr;
    }
    void RemoveCameraNames() noexcept;

    KrzProperty CameraIndex;

protected:
    KrzArray<KrzString*> mCameraNames;
};

} // namespace krzsdk
