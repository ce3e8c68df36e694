// Node attribute base: "Color", the holding nodes and the kind-to-class table; camera switchers.
#include "scene/scene/KrzNodeAttribute.h"

#include "geometry/KrzLayerContainer.h"
#include "objects/KrzObjectFilter.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <new>

namespace krzsdk {

// Ties node attributes to the scene graph through connections and keeps the name list of camera
// switchers. An attribute stores no list of its nodes: it finds them by filtering its destination
// connections by class. A numeric kind is turned into a class by table lookup. A switcher holds
// its camera names as separate heap strings, which appending creates and which copying and
// destruction release through the same routine.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNodeAttribute)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraSwitcher)

void KrzNodeAttribute::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    Color = declare.Add("Color", KrzBuiltInDataType::Color, KrzVectorTemplate3<double>{0.8, 0.8, 0.8});
}

int KrzNodeAttribute::GetNodeCount() const noexcept
{
    return GetDstObjectCount(KrzNode::ClassId);
}

KrzNode* KrzNodeAttribute::GetNode(int index) const noexcept
{
    // The index counts KrzNode destinations only, so it pairs with GetNodeCount; other destination
    // objects take no position.
    return static_cast<KrzNode*>(GetDstObject(KrzNode::ClassId, index));
}

KrzClassInfo KrzNodeAttribute::GetClassForKind(std::int32_t kind) noexcept
{
    // Read at call time: the ids are filled when the classes are registered.
    const KrzClassInfo* const table[22] = {
        &KrzNodeAttribute::ClassId, &KrzNull::ClassId,           &KrzMarker::ClassId,
        &KrzSkeleton::ClassId,      &KrzMesh::ClassId,           &KrzNurbs::ClassId,
        &KrzPatch::ClassId,         &KrzCamera::ClassId,         &KrzCameraStereo::ClassId,
        &KrzCameraSwitcher::ClassId, &KrzLight::ClassId,         &KrzOpticalReference::ClassId,
        &KrzMarker::ClassId,        &KrzNurbsCurve::ClassId,     &KrzTrimNurbsSurface::ClassId,
        &KrzBoundary::ClassId,      &KrzNurbsSurface::ClassId,   &KrzShape::ClassId,
        &KrzLODGroup::ClassId,      &KrzSubDiv::ClassId,         &KrzCachedEffect::ClassId,
        &KrzLine::ClassId,
    };
    // Table positions are the KrzNodeAttributeKind values, so a new kind needs its entry at the
    // matching position and a higher bound here. Kind 21 gives KrzLine; 22 and -1 give the base
    // class.
    if (kind < 0 || kind > 21) return KrzNodeAttribute::ClassId;
    return *table[kind];
}

void KrzCameraSwitcher::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    CameraIndex = declare.Add("Camera Index", KrzBuiltInDataType::Integer, std::int32_t{1}, detail::KrzPropertyAnimatable);
}

KrzObject& KrzCameraSwitcher::Copy(const KrzObject& other) noexcept
{
    // Copying onto itself must stop here, because the next step empties the list that would then
    // be read. The class test also makes the cast below valid.
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    RemoveCameraNames();
    KrzNodeAttribute::Copy(other);
    const auto& switcher = static_cast<const KrzCameraSwitcher&>(other);
    for (int i = 0; i < switcher.CameraNameCount(); ++i) AppendCameraName(switcher.CameraNameAt(i));
    return *this;
}

void KrzCameraSwitcher::Destruct(bool recursive) noexcept
{
    RemoveCameraNames();
    KrzNodeAttribute::Destruct(recursive);
}

int KrzCameraSwitcher::AppendCameraName(const char* name) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzString));
    if (!memory) return -1;
    auto* text = new (memory) KrzString(name);
    const int index = mCameraNames.Add(text);
    // Until Add succeeds the list does not hold the string, so a failed append destroys it here.
    if (index < 0) {
        text->~KrzString();
        KrzFree(memory);
    }
    return index;
}

void KrzCameraSwitcher::RemoveCameraNames() noexcept
{
    // The list holds bare pointers, so each string is destroyed and freed before the array goes.
    for (KrzString* text : mCameraNames) {
        text->~KrzString();
        KrzFree(text);
    }
    mCameraNames.Free();
}

} // namespace krzsdk
