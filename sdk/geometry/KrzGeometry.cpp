// The geometry: deformers, blend-shape targets, pivot, weighted maps and shape names.
#include "geometry/KrzGeometry.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometry)

namespace {

void SetStatus(KrzStatus* status, KrzStatusCode code) noexcept
{
    if (status) status->Set(code);
}

void ClearStatus(KrzStatus* status) noexcept
{
    if (status) status->Clear();
}

// The leading space belongs to the suffix, which is eight characters long.
const char* const kShapeSuffix = " (Shape)";

// Calls visit(channel) for every channel of every blend-shape deformer, in target-shape order,
// until it answers false; false then.
template <typename Visit>
bool VisitBlendShapeChannels(const KrzGeometry& geometry, Visit visit) noexcept
{
    // The count is read once, so visit must not connect or disconnect deformers of this geometry.
    const int count = geometry.DeformerCount();
    for (int d = 0; d < count; ++d) {
        auto* deformer = static_cast<KrzDeformer*>(geometry.GetSrcObject(KrzDeformer::ClassId, d));
        if (!deformer || deformer->GetDeformerType() != KrzDeformer::TypeBlendShape) continue;
        // The type value alone does not prove the class, so the class is checked before the cast
        // that uses blend-shape methods.
        if (!deformer->IsA(KrzBlendShape::ClassId)) continue;
        auto* blendShape = static_cast<KrzBlendShape*>(deformer);
        const int channels = blendShape->ChannelCount();
        for (int c = 0; c < channels; ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            if (channel && !visit(channel)) return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Owned members

void KrzGeometry::NameList::Clear() noexcept
{
    // The strings were built with placement new in KrzMalloc memory, so each needs an explicit
    // destructor call and then KrzFree. Null entries are padding from Put.
    for (KrzString* text : items) {
        if (!text) continue;
        text->~KrzString();
        KrzFree(text);
    }
    items.Free();
}

// Stores a private copy of text at index and replaces what was there. Gaps below index are filled
// with null, so putting at 3 in an empty list makes entries 0 to 2 null. On false the earlier text
// at index is still in place, though the list may have grown by null entries.
bool KrzGeometry::NameList::Put(int index, const KrzString& text) noexcept
{
    if (index < 0) return false;
    while (items.GetCount() <= index) {
        if (items.Add(nullptr) < 0) return false;
    }
    void* memory = KrzMalloc(sizeof(KrzString));
    if (!memory) return false;
    // The copy is made and checked before the old entry is freed, so text may even be the entry
    // being replaced.
    KrzString* copy = ::new (memory) KrzString(text);
    if (copy->Length() != text.Length()) {
        // The text could not be copied (memory short).
        copy->~KrzString();
        KrzFree(copy);
        return false;
    }
    if (KrzString* old = items[index]) {
        old->~KrzString();
        KrzFree(old);
    }
    items[index] = copy;
    return true;
}

// Also clears the pointer, so a second call does nothing and SetPivot can allocate again.
void KrzGeometry::PivotHolder::Reset() noexcept
{
    if (!matrix) return;
    matrix->~KrzMatrix();
    KrzFree(matrix);
    matrix = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Object operations

bool KrzGeometry::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometryBase::InitProperties(source)) return false;
    // A reference clone shares the source's table, not its pivot.
    mPivot.Reset();
    return true;
}

// The pivot lies in memory this class allocated itself, so it is released here, before the base
// class tears down the object.
void KrzGeometry::Destruct(bool recursive) noexcept
{
    mPivot.Reset();
    KrzGeometryBase::Destruct(recursive);
}

// An argument that is this object or of another class changes nothing. Otherwise the base copies
// first, then the pivot, then the deformers, whose existing connections are replaced.
KrzObject& KrzGeometry::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzGeometryBase::Copy(other);
    const auto& source = static_cast<const KrzGeometry&>(other);
    CopyPivotFrom(source);
    // Clone copies the deformers itself, recording each clone.
    if (!TestFlags(FlagCloning)) CloneDeformers(source);
    return *this;
}

// Types other than 0 are left to the base class. A type 0 clone gets its own clones of the
// deformers, attached in the source's order.
KrzObject* KrzGeometry::Clone(int cloneType, KrzObject* container, void* cloneSet) noexcept
{
    if (cloneType != 0) return KrzGeometryBase::Clone(cloneType, container, cloneSet);
    auto* geometry = static_cast<KrzGeometry*>(CloneCopying(KrzGeometry::ClassId, container));
    if (!geometry) return nullptr;

    auto* set = static_cast<KrzCopySet*>(cloneSet);
    // Inside an object-graph copy (the set already holds this geometry) the copy's own rule for
    // deformers bound to a geometry holds: they are neither cloned nor connected.
    if (set && KrzCopySetFind(*set, this)) return geometry;
    const int count = DeformerCount();
    for (int i = 0; i < count; ++i) {
        KrzDeformer* deformer = DeformerAt(i);
        KrzObject* clone = deformer ? deformer->Clone(0, container, cloneSet) : nullptr;
        if (!clone) continue;
        // A clone of another class could not be attached as a deformer, so it is destroyed rather
        // than left without an owner.
        if (!clone->IsA(KrzDeformer::ClassId)) {
            clone->Destroy();
            continue;
        }
        geometry->AttachDeformer(static_cast<KrzDeformer*>(clone));
        // The record links the source deformer to its clone, so later steps that use the same set
        // can find it.
        if (set) KrzCopySetRecordFinished(*set, deformer, clone);
    }
    return geometry;
}

// ---------------------------------------------------------------------------------------------
// Deformers

int KrzGeometry::AttachDeformer(KrzDeformer* deformer) noexcept
{
    if (!deformer) return -1;
    const KrzProperty root = GetRootProperty();
    if (root.IsConnectedSourceObject(deformer)) return -1;
    const int before = DeformerCount();
    return root.ConnectSourceObject(deformer) ? before : -1;
}

// Disconnects without destroying, so the caller receives the deformer and decides what becomes of
// it. The index counts deformers of all types.
KrzDeformer* KrzGeometry::RemoveDeformer(int index, KrzStatus* status) noexcept
{
    KrzDeformer* deformer = index >= 0 ? static_cast<KrzDeformer*>(GetSrcObject(KrzDeformer::ClassId, index)) : nullptr;
    if (!deformer) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return nullptr;
    }
    GetRootProperty().DisconnectSourceObject(deformer);
    ClearStatus(status);
    return deformer;
}

int KrzGeometry::DeformerCount() const noexcept
{
    return GetSrcObjectCount(KrzDeformer::ClassId);
}

// The type is compared with each deformer's own type value; TypeAny skips the walk and returns the
// full count.
int KrzGeometry::DeformerCount(int type) const noexcept
{
    const int count = DeformerCount();
    if (type == KrzDeformer::TypeAny) return count;
    int matching = 0;
    for (int i = 0; i < count; ++i) {
        const auto* deformer = static_cast<const KrzDeformer*>(GetSrcObject(KrzDeformer::ClassId, i));
        if (deformer && deformer->GetDeformerType() == type) ++matching;
    }
    return matching;
}

// With a type given, index counts deformers of that type alone: in the order other, blend, other,
// blend, index 1 of the blend type is the fourth deformer. The two paths report a miss with
// different codes: IndexOutOfRange for TypeAny, UnknownError with a text otherwise.
KrzDeformer* KrzGeometry::DeformerAt(int index, int type, KrzStatus* status) const noexcept
{
    if (type == KrzDeformer::TypeAny) {
        KrzDeformer* deformer =
            index >= 0 ? static_cast<KrzDeformer*>(GetSrcObject(KrzDeformer::ClassId, index)) : nullptr;
        if (!deformer) {
            SetStatus(status, KrzStatusCode::IndexOutOfRange);
            return nullptr;
        }
        ClearStatus(status);
        return deformer;
    }
    const int count = DeformerCount();
    int seen = 0;
    for (int i = 0; index >= 0 && i < count; ++i) {
        auto* deformer = static_cast<KrzDeformer*>(GetSrcObject(KrzDeformer::ClassId, i));
        if (!deformer || deformer->GetDeformerType() != type) continue;
        // The comparison uses the count before the increment, so the first match answers index 0.
        if (seen++ == index) {
            ClearStatus(status);
            return deformer;
        }
    }
    if (status) status->SetCode(KrzStatusCode::UnknownError, "%s", "Cannot retrieve deformer");
    return nullptr;
}

// Replaces this geometry's deformers by clones of the source's. The old ones are destroyed, not
// just detached. Without the self check the loop would destroy the deformers it is about to clone.
void KrzGeometry::CloneDeformers(const KrzGeometry& source) noexcept
{
    if (&source == this) return;
    while (KrzDeformer* deformer = static_cast<KrzDeformer*>(GetSrcObject(KrzDeformer::ClassId, 0))) {
        // Disconnecting brings the next deformer to index 0, which is what lets the loop advance
        // and end.
        GetRootProperty().DisconnectSourceObject(deformer);
        deformer->Destroy();
    }
    const int count = source.DeformerCount();
    for (int i = 0; i < count; ++i) {
        KrzDeformer* deformer = source.DeformerAt(i);
        KrzObject* clone = deformer ? deformer->Clone(0, nullptr, nullptr) : nullptr;
        if (!clone) continue;
        if (clone->IsA(KrzDeformer::ClassId)) {
            AttachDeformer(static_cast<KrzDeformer*>(clone));
        } else {
            clone->Destroy();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Blend shapes

KrzBlendShapeChannel* KrzGeometry::ChannelAt(int blendShapeIndex, int channelIndex) const noexcept
{
    auto* blendShape = static_cast<KrzBlendShape*>(DeformerAt(blendShapeIndex, KrzDeformer::TypeBlendShape));
    if (!blendShape || !blendShape->IsA(KrzBlendShape::ClassId) || channelIndex < 0) return nullptr;
    return blendShape->ChannelAt(channelIndex);
}

// Flattens all targets into one list: deformer order, then channel order, then target order. With
// 2 targets in the first channel and 3 in the second, the second channel's first target is at
// position 2. The shape-name lists use these positions as keys, so a null target still takes a
// place. False means an entry could not be added and the list is cut short.
bool KrzGeometry::CollectTargetShapes(KrzArray<TargetShape>& targets) const noexcept
{
    targets.Free();
    return VisitBlendShapeChannels(*this, [&targets](KrzBlendShapeChannel* channel) {
        const int shapes = channel->TargetCount();
        for (int s = 0; s < shapes; ++s) {
            if (targets.Add(TargetShape{channel->TargetAt(s), channel}) < 0) return false;
        }
        return true;
    });
}

bool KrzGeometry::AddShape(int blendShapeIndex, int channelIndex, KrzShape* shape, double fullWeight,
                           KrzStatus* status) noexcept
{
    if (!shape) {
        SetStatus(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    KrzBlendShapeChannel* channel = ChannelAt(blendShapeIndex, channelIndex);
    if (!channel) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return false;
    }
    // The status covers the arguments; whether the channel took the shape is told by the return
    // value.
    ClearStatus(status);
    return channel->AttachTarget(shape, fullWeight);
}

void KrzGeometry::DetachBlendShapes() noexcept
{
    // The blend shapes are gathered first because disconnecting inside the index loop would shift
    // the remaining ones and skip some. They are detached, not destroyed.
    KrzArray<KrzDeformer*> blendShapes;
    const int count = DeformerCount();
    for (int i = 0; i < count; ++i) {
        auto* deformer = static_cast<KrzDeformer*>(GetSrcObject(KrzDeformer::ClassId, i));
        if (deformer && deformer->GetDeformerType() == KrzDeformer::TypeBlendShape) blendShapes.Add(deformer);
    }
    for (KrzDeformer* deformer : blendShapes) GetRootProperty().DisconnectSourceObject(deformer);
}

int KrzGeometry::TotalTargetShapeCount() const noexcept
{
    int total = 0;
    // The visitor answers true throughout, so no channel is left out of the sum.
    VisitBlendShapeChannels(*this, [&total](KrzBlendShapeChannel* channel) {
        total += channel->TargetCount();
        return true;
    });
    return total;
}

// A missing channel gives -1, which keeps it apart from a channel without targets, whose count is
// 0.
int KrzGeometry::ShapeCount(int blendShapeIndex, int channelIndex, KrzStatus* status) const noexcept
{
    const KrzBlendShapeChannel* channel = ChannelAt(blendShapeIndex, channelIndex);
    if (!channel) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return -1;
    }
    ClearStatus(status);
    return channel->TargetCount();
}

KrzShape* KrzGeometry::ShapeAt(int blendShapeIndex, int channelIndex, int shapeIndex, KrzStatus* status) noexcept
{
    const KrzBlendShapeChannel* channel = ChannelAt(blendShapeIndex, channelIndex);
    KrzShape* shape = channel && shapeIndex >= 0 ? channel->TargetAt(shapeIndex) : nullptr;
    if (!shape) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return nullptr;
    }
    ClearStatus(status);
    return shape;
}

const KrzShape* KrzGeometry::ShapeAt(int blendShapeIndex, int channelIndex, int shapeIndex,
                                     KrzStatus* status) const noexcept
{
    // The cast is harmless because the non-const overload only looks things up; keep it that way,
    // or const callers would change the geometry.
    return const_cast<KrzGeometry*>(this)->ShapeAt(blendShapeIndex, channelIndex, shapeIndex, status);
}

// The null layer is tested before the indexes and has its own code. Once the channel is found the
// status is clear, so a null result with a clear status means that the property gave no curve for
// this layer.
KrzAnimCurve* KrzGeometry::ShapeChannelCurve(int blendShapeIndex, int channelIndex, KrzAnimLayer* layer, bool create,
                                             KrzStatus* status) noexcept
{
    if (!layer) {
        SetStatus(status, KrzStatusCode::UnknownError);
        return nullptr;
    }
    KrzBlendShapeChannel* channel = ChannelAt(blendShapeIndex, channelIndex);
    if (!channel) {
        SetStatus(status, KrzStatusCode::IndexOutOfRange);
        return nullptr;
    }
    ClearStatus(status);
    return channel->DeformPercent.GetCurve(layer, create);
}

void KrzGeometry::SetShapeDeformPercent(int blendShapeIndex, int channelIndex, double percent) noexcept
{
    SetShapeDeformPercent(ChannelAt(blendShapeIndex, channelIndex), percent);
}

void KrzGeometry::SetShapeDeformPercent(KrzBlendShapeChannel* channel, double percent) noexcept
{
    if (channel) channel->DeformPercent.SetDouble(percent);
}

double KrzGeometry::GetShapeDeformPercent(int blendShapeIndex, int channelIndex) const noexcept
{
    return GetShapeDeformPercent(ChannelAt(blendShapeIndex, channelIndex));
}

// A null channel reads as 0.0, the same as a channel that is set to 0; use ShapeCount to tell the
// two apart.
double KrzGeometry::GetShapeDeformPercent(const KrzBlendShapeChannel* channel) const noexcept
{
    return channel ? channel->DeformPercent.GetDouble() : 0.0;
}

// An existing property of that name is returned as it is, value included; only a new one is made
// animatable and set to 0. An empty or null name gives an invalid property. AnimatedShapeProperty
// later finds such a property by the shape's name.
KrzProperty KrzGeometry::AddShapeProperty(const char* name) noexcept
{
    if (!name || !*name) return KrzProperty();
    KrzProperty existing = FindProperty(name, true);
    if (existing.IsValid()) return existing;
    KrzProperty property =
        KrzProperty::Create(this, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), name, "", false);
    if (!property.IsValid()) return property;
    property.ModifyFlag(detail::KrzPropertyAnimatable, true);
    property.SetDouble(0.0);
    return property;
}

void KrzGeometry::CollectShapeNormalElements(KrzArray<KrzLayerElementNormal*>& sourceElements,
                                             KrzArray<KrzLayerElementNormal*>& temporaries, int n) noexcept
{
    // Elements already in the caller's list are kept, and this marks where the new ones begin.
    // With 2 present and 3 found, the new ones are at 2 to 4.
    const int first = sourceElements.GetCount();
    VisitBlendShapeChannels(*this, [&sourceElements](KrzBlendShapeChannel* channel) {
        const int shapes = channel->TargetCount();
        for (int s = 0; s < shapes; ++s) {
            KrzShape* shape = channel->TargetAt(s);
            const int normals = shape ? shape->NormalElementCount() : 0;
            for (int e = 0; e < normals; ++e) {
                KrzLayerElementNormal* element = shape->NormalElementAt(e);
                // Normals with another mapping mode are passed over, since the temporaries are
                // made for polygon vertices.
                if (element && element->GetMappingMode() == KrzMappingMode::ByPolygonVertex) {
                    sourceElements.Add(element);
                }
            }
        }
        return true;
    });
    const int found = sourceElements.GetCount() - first;
    if (found <= 0) return;
    // Room for n and for every collected element, so that none of the made elements goes unrecorded.
    const int room = n > sourceElements.GetCount() ? n : sourceElements.GetCount();
    while (temporaries.GetCount() < room) {
        if (temporaries.Add(nullptr) < 0) break;
    }
    // Each temporary is stored at the same position as its source element, so the two lists can be
    // read side by side. When creation fails, the slot keeps what it held.
    for (int i = first; i < sourceElements.GetCount(); ++i) {
        KrzLayerElementNormal* temporary = KrzLayerElementNormal::Create(this, "temp");
        if (!temporary) continue;
        temporary->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        temporary->SetReferenceMode(KrzReferenceMode::Direct);
        if (temporary->GetDirectArray() && n > 0) temporary->GetDirectArray()->SetCount(n);
        // The padding loop stops when memory is short, so the slot may not exist.
        if (i < temporaries.GetCount()) temporaries[i] = temporary;
    }
}

// ---------------------------------------------------------------------------------------------
// Pivot

KrzMatrix& KrzGeometry::CopyPivot(KrzMatrix& out) const noexcept
{
    if (mPivot.matrix) {
        out = *mPivot.matrix;
    } else {
        out.SetIdentity();
    }
    return out;
}

bool KrzGeometry::SetPivot(const KrzMatrix& matrix) noexcept
{
    if (!mPivot.matrix) {
        void* memory = KrzMalloc(sizeof(KrzMatrix));
        if (!memory) return false;
        mPivot.matrix = ::new (memory) KrzMatrix();
    }
    *mPivot.matrix = matrix;
    return true;
}

void KrzGeometry::CopyPivotFrom(const KrzGeometry& source) noexcept
{
    if (&source == this) return;
    KrzMatrix pivot;
    source.CopyPivot(pivot);
    if (mPivot.matrix) {
        *mPivot.matrix = pivot;
    } else if (!pivot.IsIdentity(1e-6)) {
        SetPivot(pivot);
    }
}

// Moves the control points, the target shapes and the direct normals of layer 0 by the pivot. The
// stored pivot itself is left as it is, so a second call moves everything again. A missing normal
// array ends the work after the points are done.
void KrzGeometry::ApplyPivot() noexcept
{
    if (!mPivot.matrix) return;
    const KrzMatrix pivot = *mPivot.matrix;
    const int count = ControlPointCount();
    KrzVector4* points = ControlPoints();
    for (int i = 0; points && i < count; ++i) points[i] = pivot.TransformPoint(points[i]);

    KrzArray<TargetShape> targets;
    CollectTargetShapes(targets);
    for (const TargetShape& target : targets) {
        KrzShape* shape = target.shape;
        // Target points are moved when their number matches the geometry's own; a shape with a
        // different count is left alone.
        if (!shape || count <= 0 || shape->ControlPointCount() != count) continue;
        KrzVector4* shapePoints = shape->ControlPoints();
        for (int i = 0; shapePoints && i < count; ++i) shapePoints[i] = pivot.TransformPoint(shapePoints[i]);
    }

    KrzLayer* layer = LayerAt(0);
    auto* normals = layer ? static_cast<KrzLayerElementNormal*>(layer->GetElement(KrzLayerElementKind::Normal)) : nullptr;
    KrzLayerElementArrayVector4* direct = normals ? normals->GetDirectArray() : nullptr;
    if (!direct) return;
    // Normals are directions, so they get the pivot's rotation without its translation.
    // TransformPoint can then be used on them without shifting them.
    KrzMatrix rotation;
    rotation.SetRotation(pivot.GetRotation());
    const int normalCount = direct->Count();
    void* buffer = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    if (!buffer) return;
    auto* vectors = static_cast<KrzVector4*>(buffer);
    // The direct values are turned once each, whatever indexes refer to them, so a value shared by
    // several vertices is not turned twice.
    for (int i = 0; i < normalCount; ++i) vectors[i] = rotation.TransformPoint(vectors[i]);
    // Release pairs with GetLocked and takes the same buffer; the early return above happens when
    // no lock was obtained.
    direct->Release(buffer);
}

// ---------------------------------------------------------------------------------------------
// Geometry weighted maps

KrzGeometryWeightedMap* KrzGeometry::SourceGeometryWeightedMap() const noexcept
{
    return static_cast<KrzGeometryWeightedMap*>(GetSrcObject(KrzGeometryWeightedMap::ClassId, 0));
}

int KrzGeometry::DestinationGeometryWeightedMapCount() const noexcept
{
    return GetDstObjectCount(KrzGeometryWeightedMap::ClassId);
}

KrzGeometryWeightedMap* KrzGeometry::DestinationGeometryWeightedMapAt(int index) const noexcept
{
    return static_cast<KrzGeometryWeightedMap*>(GetDstObject(KrzGeometryWeightedMap::ClassId, index));
}

// ---------------------------------------------------------------------------------------------
// Shape names

KrzString KrzGeometry::ShapePropertyName(const char* name) noexcept
{
    KrzString stripped = KrzString(name).Strip(0);
    const std::size_t suffixLength = std::strlen(kShapeSuffix);
    if (stripped.Length() >= suffixLength && stripped.Suffix(suffixLength) == KrzString(kShapeSuffix)) return stripped;
    return stripped + kShapeSuffix;
}

// Names count from 1 and are padded to two digits: index 0 gives Shape 01 and index 99 gives Shape
// 100.
KrzString KrzGeometry::NumberedShapeName(int index) noexcept
{
    char text[32];
    std::snprintf(text, sizeof(text), "Shape %02d", index + 1);
    return KrzString(text);
}

KrzString KrzGeometry::NumberedShapePropertyName(int index) noexcept
{
    // A negative index gives an empty string here, while NumberedShapeName has no such check.
    if (index < 0) return KrzString();
    char text[40];
    std::snprintf(text, sizeof(text), "Shape %02d (Shape)", index + 1);
    return KrzString(text);
}

// A property on the geometry with the given name takes precedence; otherwise the percent of the
// first channel the shape is connected to is used. If neither exists, the result is an invalid
// property, which callers test.
KrzProperty KrzGeometry::AnimatedShapeProperty(const KrzShape* shape, const char* name) const noexcept
{
    KrzProperty own = FindProperty(name, true);
    if (own.IsValid()) return own;
    auto* channel = shape ? static_cast<KrzBlendShapeChannel*>(shape->GetDstObject(KrzBlendShapeChannel::ClassId, 0))
                          : nullptr;
    return channel ? channel->DeformPercent : KrzProperty();
}

// The scene is reached through the geometry's first node, so an unattached geometry, an unknown
// stack or a stack without layers gives null.
KrzAnimLayer* KrzGeometry::FirstLayerOfStack(const char* stackName) const noexcept
{
    KrzNode* node = GetNode(0);
    KrzScene* scene = node ? node->GetScene() : nullptr;
    KrzAnimStack* stack = scene ? scene->FindAnimStack(stackName) : nullptr;
    return stack ? stack->AnimLayerAt(0) : nullptr;
}

void KrzGeometry::RenameForWrite(int index, const TargetShape& target, const char* stackName) noexcept
{
    KrzShape* shape = target.shape;
    if (!shape) return;
    // A name saved for an earlier stack is the shape's own; the current one is a replacement.
    const KrzString* saved = mSavedNames.At(index);
    const KrzString name = saved ? *saved : KrzString(shape->GetName());
    // A copy that memory cut short must not become the name to restore.
    const char* current = shape->GetName();
    if (name.Length() != (saved ? saved->Length() : std::strlen(current ? current : ""))) return;
    // The lookup uses the shape's own name, not the replacement it may carry from an earlier
    // stack, because the property is registered under the former.
    const KrzProperty property = AnimatedShapeProperty(shape, name.Text());
    if (!property.IsValid()) return;
    const bool mesh = GetAttributeKind() == KrzNodeAttributeKind::Mesh;
    // For shape Smile at position 2, a mesh keeps Smile and records Smile (Shape); other geometry
    // takes Shape 03 and records Shape 03 (Shape). The recorded curve node name is the one that
    // RestoreAfterWrite sets.
    const KrzString replacement = mesh ? name : NumberedShapeName(index);
    const KrzString curveNodeName = mesh ? ShapePropertyName(name.Text()) : NumberedShapePropertyName(index);
    // Without its saved name the shape could not get its name back: it keeps it then.
    if (!saved && !mSavedNames.Put(index, name)) return;
    mReplacementNames.Put(index, replacement);
    mCurveNodeNames.Put(index, curveNodeName);
    shape->SetName(replacement.Text());
    // While the shape carries the replacement, its curve node in the stack's first layer carries
    // the shape's own name.
    if (KrzAnimCurveNode* curveNode = KrzFindCurveNodeInLayer(property, FirstLayerOfStack(stackName))) {
        curveNode->SetName(name.Text());
    }
}

void KrzGeometry::RestoreAfterWrite(int index, const TargetShape& target, const char* stackName) noexcept
{
    KrzShape* shape = target.shape;
    const KrzString* saved = mSavedNames.At(index);
    const KrzString* curveNodeName = mCurveNodeNames.At(index);
    // No saved name means RenameForWrite left this shape alone, so there is nothing to undo.
    if (!shape || !saved) return;
    // Found by the shape's own name, as the renaming did; a renamed shape always gets its name
    // back, animated in this stack or not.
    const KrzProperty property = AnimatedShapeProperty(shape, saved->Text());
    shape->SetName(saved->Text());
    if (!property.IsValid() || !curveNodeName) return;
    if (KrzAnimCurveNode* curveNode = KrzFindCurveNodeInLayer(property, FirstLayerOfStack(stackName))) {
        curveNode->SetName(curveNodeName->Text());
    }
}

// Pairs with RestoreShapeNames for the same stack. Both build the target list anew and match by
// position, so targets must not be added, removed or reordered in between. Without a node or a
// stack name neither does anything.
void KrzGeometry::PrepareShapeNames(const char* stackName) noexcept
{
    if (GetNodeCount() == 0 || !stackName || !*stackName) return;
    KrzArray<TargetShape> targets;
    CollectTargetShapes(targets);
    for (int i = 0; i < targets.GetCount(); ++i) RenameForWrite(i, targets[i], stackName);
}

void KrzGeometry::RestoreShapeNames(const char* stackName) noexcept
{
    if (GetNodeCount() == 0 || !stackName || !*stackName) return;
    KrzArray<TargetShape> targets;
    CollectTargetShapes(targets);
    for (int i = 0; i < targets.GetCount(); ++i) RestoreAfterWrite(i, targets[i], stackName);
}

// Call this after the last restore: RestoreAfterWrite needs the saved names, and while they exist
// a further stack reuses them instead of taking a replacement for the original.
void KrzGeometry::ClearShapeNameMaps() noexcept
{
    mSavedNames.Clear();
    mReplacementNames.Clear();
    mCurveNodeNames.Clear();
}

// For geometry other than meshes, moves animation from an older, suffixed property to the property
// named after the shape. The shape's property must already have a curve node in this layer;
// otherwise the old animation is left where it is.
void KrzGeometry::ConvertShapeCurves(KrzAnimLayer* layer) noexcept
{
    if (!layer || GetNodeCount() == 0 || GetAttributeKind() == KrzNodeAttributeKind::Mesh) return;
    KrzArray<TargetShape> targets;
    CollectTargetShapes(targets);
    for (int i = 0; i < targets.GetCount(); ++i) {
        const KrzShape* shape = targets[i].shape;
        if (!shape) continue;
        const KrzProperty shapeProperty = FindProperty(shape->GetName(), true);
        KrzAnimCurveNode* target = KrzFindCurveNodeInLayer(shapeProperty, layer);
        if (!target) continue;
        // The name-based form is tried before the numbered one: for Smile at position 2, Smile
        // (Shape) and then Shape 03 (Shape).
        KrzProperty legacy = FindProperty(ShapePropertyName(shape->GetName()).Text(), true);
        if (!legacy.IsValid()) legacy = FindProperty(NumberedShapePropertyName(i).Text(), true);
        // A shape whose own name already ends in the suffix finds its own property here, and there
        // is nothing to move.
        if (!legacy.IsValid() || legacy == shapeProperty) continue;
        KrzAnimCurveNode* old = KrzFindCurveNodeInLayer(legacy, layer);
        // Curves are moved channel by channel, so both nodes need the same number of channels. The
        // identity check keeps the target from being destroyed as the old node.
        if (!old || old == target || old->GetChannelsCount() != target->GetChannelsCount()) continue;
        const int channels = old->GetChannelsCount();
        for (int c = 0; c < channels; ++c) {
            const int curves = old->GetCurveCount(c);
            for (int k = 0; k < curves; ++k) target->ConnectToChannel(old->GetCurve(c, k), c, false);
        }
        // Destroyed after its curves have been connected to the target; the order matters because
        // the loop reads them from this node.
        old->Destroy();
    }
}

} // namespace krzsdk
