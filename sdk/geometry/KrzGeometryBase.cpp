// Geometry base: control points, the geometry properties, per-kind layer-element helpers, UV
// sets, normal/tangent/binormal preparation, the bounding box and content off-loading.
#include "geometry/KrzLayerContainer.h"

#include "geometry/KrzLayer.h"
#include "geometry/detail/KrzContentStreamIO.h"
#include "objects/KrzManager.h"
#include "objects/KrzTextList.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Control-point counts past this are refused (a damaged index must not allocate gigabytes).
constexpr std::int64_t kMaxControlPoints = std::int64_t(1) << 26;

// Null counts as an empty string here, because strcmp on a null pointer is undefined. A null name
// and "" therefore compare equal.
bool SameName(const char* a, const char* b) noexcept
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// Makes one of the three vector classes and returns null for other kinds. The new element is not
// in a layer slot yet; PrepareVectorElement and CopyVectorElement put it there with SetElement.
KrzLayerElement* CreateVectorElement(KrzLayerContainer* owner, int kind, const char* name) noexcept
{
    switch (static_cast<KrzLayerElementKind>(kind)) {
    case KrzLayerElementKind::Normal: return KrzLayerElementNormal::Create(owner, name);
    case KrzLayerElementKind::Binormal: return KrzLayerElementBinormal::Create(owner, name);
    case KrzLayerElementKind::Tangent: return KrzLayerElementTangent::Create(owner, name);
    default: return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Object operations

void KrzGeometryBase::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const KrzVectorTemplate3<double> origin{0.0, 0.0, 0.0};
    // Both corners start at the origin, which is also the box ComputeBoundingBox stores for a
    // geometry without control points.
    BBoxMin = declare.Add("BBoxMin", KrzBuiltInDataType::Vector, origin);
    BBoxMax = declare.Add("BBoxMax", KrzBuiltInDataType::Vector, origin);
    PrimaryVisibility = declare.Add("Primary Visibility", KrzBuiltInDataType::Bool, true);
    CastsShadows = declare.Add("Casts Shadows", KrzBuiltInDataType::Bool, true);
    ReceiveShadows = declare.Add("Receive Shadows", KrzBuiltInDataType::Bool, true);
}

// Copying from itself or from an object of another class changes nothing. The class test must come
// before the cast to KrzGeometryBase, which has no check of its own.
KrzObject& KrzGeometryBase::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzLayerContainer::Copy(other);
    const auto& source = static_cast<const KrzGeometryBase&>(other);
    const int count = source.mControlPoints.GetCount();
    // An empty source resizes this array to zero and skips the memcpy, as there is no element 0
    // whose address could be taken. The block copy holds only while KrzVector4 stays trivially
    // copyable; the cast to void* keeps compilers from warning about a class type.
    if (mControlPoints.Resize(count) && count > 0) {
        std::memcpy(static_cast<void*>(mControlPoints.GetAddressAt(0)), source.mControlPoints.GetAddressAt(0),
                    static_cast<std::size_t>(count) * sizeof(KrzVector4));
    }
    return *this;
}

void KrzGeometryBase::Destruct(bool recursive) noexcept
{
    mControlPoints.Free();
    KrzLayerContainer::Destruct(recursive);
}

// Frees the points here and leaves the layers' part to DropLayerContent. What should come back
// later has to be written with WriteContent first.
void KrzGeometryBase::DiscardContent() noexcept
{
    mControlPoints.Free();
    DropLayerContent(true);
}

// The stream gets the point count, the raw points, the layer count and then one block per layer,
// with no field names or sizes between them. ReadContentBody walks the same order, so a change
// here needs the same change there. Points go out as memory bytes, so the layout of KrzVector4 is
// part of the format.
bool KrzGeometryBase::WriteContent(KrzStream* stream)
{
    const int count = mControlPoints.GetCount();
    if (!detail::KrzStreamWriteInt(stream, count)) return false;
    // Without points just the count 0 is written, and the layer count follows it directly.
    if (count > 0 &&
        !detail::KrzStreamWrite(stream, mControlPoints.GetAddressAt(0), std::int64_t(count) * sizeof(KrzVector4))) {
        return false;
    }
    if (!detail::KrzStreamWriteInt(stream, LayerCount())) return false;
    for (int i = 0; i < LayerCount(); ++i) {
        if (!LayerAt(i)->WriteTo(stream)) return false;
    }
    return true;
}

// The count is consumed here, so ReadContentBody begins with the stream at the first point. A
// failed read of the count stops before that call.
bool KrzGeometryBase::ReadContent(KrzStream* stream)
{
    std::int32_t count = 0;
    return detail::KrzStreamReadInt(stream, count) && ReadContentBody(stream, count);
}

bool KrzGeometryBase::ReadContentBody(KrzStream* stream, std::int32_t count) noexcept
{
    // Tested before the byte size is worked out, so a negative or huge count from the stream
    // cannot reach an allocation.
    if (count < 0 || count > kMaxControlPoints) return false;
    KrzBufferHolder points;
    const std::int64_t bytes = std::int64_t(count) * sizeof(KrzVector4);
    // The points go to a separate buffer first. If this read fails, the geometry still has its
    // earlier control points.
    if (!detail::KrzStreamReadBounded(stream, bytes, points)) return false;
    if (!SetControlPointCount(count)) return false;
    if (count > 0) std::memcpy(static_cast<void*>(mControlPoints.GetAddressAt(0)), points.Get(), static_cast<std::size_t>(bytes));
    std::int32_t layers = 0;
    // From here on the new points are in place, so a later failure returns false with the points
    // and the layers read so far already replaced.
    if (!detail::KrzStreamReadInt(stream, layers) || layers < 0) return false;
    for (int i = 0; i < layers; ++i) {
        // Existing layers are filled again and missing ones are appended. With one layer present
        // and three in the stream, layer 0 is reused and layers 1 and 2 are added. Layers past the
        // stream's count are not touched.
        KrzLayer* layer = LayerAt(i);
        if (!layer) layer = LayerAt(AppendLayer());
        if (!layer || !layer->ReadFrom(stream)) return false;
    }
    return true;
}

// Creates an object of this object's own class and name through the manager, then fills it with
// Copy. The result is null without a manager, when creation fails, or when the new object is not
// of the expected class.
KrzObject* KrzGeometryBase::CloneCopying(const KrzClassInfo& expected, KrzObject* container) noexcept
{
    KrzManager* manager = GetManager();
    if (!manager) return nullptr;
    KrzObject* created = manager->CreateObject(GetClassInfo(), GetName(), nullptr, nullptr);
    if (!created) return nullptr;
    // The object already exists at this point, so a wrong class has to be destroyed before null is
    // returned, or it would stay behind with nobody holding it.
    if (!created->IsA(expected)) {
        created->Destroy();
        return nullptr;
    }
    // The connection is made before the content is copied, so the clone already belongs to the
    // container when Copy runs.
    if (container) container->GetRootProperty().ConnectSourceObject(created);
    // FlagCloning is set for the length of the Copy call and cleared straight after. Code that
    // Copy reaches can tell a clone from a plain copy by it.
    created->SetFlags(FlagCloning, true);
    created->Copy(*this);
    created->SetFlags(FlagCloning, false);
    return created;
}

// ---------------------------------------------------------------------------------------------
// Control points

bool KrzGeometryBase::ResetControlPoints(int count) noexcept
{
    // Freeing first drops the old values instead of letting the resize carry them over. It also
    // means that a refused count leaves the geometry without points.
    mControlPoints.Free();
    return SetControlPointCount(count);
}

bool KrzGeometryBase::SetControlPointCount(int count) noexcept
{
    // The limit itself is allowed: 1 << 26 is 67108864, so that count passes and 67108865 is
    // refused. A refusal leaves the present points as they are.
    if (count < 0 || count > kMaxControlPoints) return false;
    return mControlPoints.Resize(count);
}

// Hands a whole array to the geometry in place of its current points. The cast does what std::move
// would do, so the assignment may take over the storage instead of copying it. A refused array is
// returned before the cast and stays with the caller unchanged.
bool detail::KrzTakeControlPoints(KrzGeometryBase& geometry, KrzArray<KrzVector4>& points) noexcept
{
    if (points.GetCount() > kMaxControlPoints) return false;
    geometry.mControlPoints = static_cast<KrzArray<KrzVector4>&&>(points);
    return true;
}

// Writing past the end grows the array to index + 1. With 10 points, index 12 gives a count of 13,
// and points 10 and 11 hold whatever Resize puts there.
bool KrzGeometryBase::SetControlPoint(const KrzVector4& point, int index) noexcept
{
    if (index < 0) return false;
    if (index >= mControlPoints.GetCount()) {
        // The sum is taken in 64 bits first, since index + 1 would overflow an int at the largest
        // index. The int sum in the second half is reached just for indexes below the limit.
        if (std::int64_t(index) + 1 > kMaxControlPoints || !SetControlPointCount(index + 1)) return false;
    }
    mControlPoints[index] = point;
    return true;
}

// Needs a layer 0 that already has a normal element; neither is created here.
bool KrzGeometryBase::SetControlPointWithNormal(const KrzVector4& point, const KrzVector4& normal, int index,
                                                bool reuseEqualNormal) noexcept
{
    KrzLayer* layer = LayerAt(0);
    if (!layer) return false;
    SetControlPoint(point, index);
    // The point has been passed on by now, so a false result from here does not mean that the
    // control points are unchanged.
    if (!layer->GetNormalElement()) return false;
    return SetControlPointNormal(normal, index, reuseEqualNormal);
}

KrzVector4 KrzGeometryBase::GetControlPoint(int index) const noexcept
{
    // An index out of range gives a zero vector, with w zero too. A caller cannot tell that from a
    // stored zero point without checking the count.
    if (index < 0 || index >= mControlPoints.GetCount()) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    return mControlPoints[index];
}

bool KrzGeometryBase::SetControlPointNormal(const KrzVector4& normal, int index, bool reuseEqualNormal) noexcept
{
    KrzLayer* layer = LayerAt(0);
    KrzLayerElementNormal* element = layer ? layer->GetNormalElement() : nullptr;
    // The same limit as for control points applies, because the arrays below grow to index + 1.
    if (!element || index < 0 || index >= kMaxControlPoints) return false;
    KrzLayerElementArrayVector4* direct = element->GetDirectArray();
    const bool indexed = element->GetReferenceMode() != KrzReferenceMode::Direct;
    // Reuse makes sense just for indexed elements, where several points can refer to one value.
    // Suppose the direct array holds A and B, and B is set for point 5. With reuse, Find gives 1
    // and index entry 5 becomes 1. Without reuse, B is appended as value 2 and entry 5 becomes 2.
    int position = reuseEqualNormal && indexed ? direct->Find(normal) : -1;
    if (position == -1) {
        // In direct mode the value's place is the point index itself, so the index array plays no
        // part and the old value is overwritten.
        if (!indexed) {
            if (index >= direct->Count()) direct->SetCount(index + 1);
            return direct->SetAt(index, normal);
        }
        // In indexed mode the value is appended, not written over the old one, since other points
        // may still refer to that one.
        position = direct->Add(normal);
        if (position < 0) return false;
    }
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    if (index >= indexes->Count()) indexes->SetCount(index + 1);
    return indexes->SetAt(index, position);
}

// The pointer goes straight into the array's storage, so freeing or growing the control points
// makes it invalid. It allows writing although the method is const, and it is null when there are
// no points.
KrzVector4* KrzGeometryBase::ControlPoints(KrzStatus*) const noexcept
{
    if (mControlPoints.GetCount() == 0) return nullptr;
    return const_cast<KrzVector4*>(mControlPoints.GetAddressAt(0));
}

std::uint32_t KrzGeometryBase::MemoryUsage() const noexcept
{
    // Summed in 64 bits and cut off at UINT32_MAX on return, so a large geometry reports the
    // highest value instead of wrapping round to a small one.
    std::uint64_t bytes = sizeof(*this) + std::uint64_t(mControlPoints.GetCount()) * sizeof(KrzVector4);
    for (int i = 0; i < LayerCount(); ++i) bytes += static_cast<std::uint64_t>(LayerAt(i)->MemorySize());
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bytes);
}

// ---------------------------------------------------------------------------------------------
// Layer elements per kind

KrzLayerElement* KrzGeometryBase::AddLayerElementOfKind(int kind) noexcept
{
    if (kind < 1 || kind > KrzLayerElementKindCount) return nullptr;
    KrzLayerElement* last = nullptr;
    // Layers that lack the kind get a new element, and the last one made is returned. With three
    // layers of which 0 and 2 lack normals, both receive an element and layer 2's is returned. A
    // second call finds no gap and appends layer 3.
    for (int i = 0; i < LayerCount(); ++i) {
        KrzLayer* layer = LayerAt(i);
        if (layer->GetElement(kind)) continue;
        if (KrzLayerElement* created = layer->CreateElement(kind)) last = created;
    }
    if (last) return last;
    KrzLayer* layer = LayerAt(AppendLayer());
    return layer ? layer->CreateElement(kind) : nullptr;
}

// Empties the slot of the first layer that holds the element. The element is not destroyed and
// keeps its content.
bool KrzGeometryBase::DropLayerElementOfKind(int kind, const KrzLayerElement* element) noexcept
{
    if (!element || kind < 1 || kind > KrzLayerElementKindCount) return false;
    for (int i = 0; i < LayerCount(); ++i) {
        KrzLayer* layer = LayerAt(i);
        if (layer->GetElement(kind) != element) continue;
        layer->SetElement(nullptr, kind);
        return true;
    }
    return false;
}

const KrzLayerElement* KrzGeometryBase::LayerElementOfKindAt(int kind, int index) const noexcept
{
    // LayerIndexWithKind turns the caller's index into a layer index, which can be a different
    // number when some layers lack the kind. A negative result means there is no such layer.
    const int layer = LayerIndexWithKind(index, kind, false);
    return layer < 0 || kind < 1 || kind > KrzLayerElementKindCount ? nullptr : LayerAt(layer)->GetElement(kind);
}

KrzLayerElement* KrzGeometryBase::LayerElementOfKindAt(int kind, int index) noexcept
{
    // The search is written once, in the const overload. Casting const away is valid because this
    // object is not const here.
    return const_cast<KrzLayerElement*>(static_cast<const KrzGeometryBase*>(this)->LayerElementOfKindAt(kind, index));
}

int KrzGeometryBase::LayerElementOfKindCount(int kind) const noexcept
{
    return kind < 1 || kind > KrzLayerElementKindCount ? 0 : CountLayersWithKind(kind, false);
}

// ---------------------------------------------------------------------------------------------
// UV sets

KrzLayerElementUV* KrzGeometryBase::AddUVElement(const char* name, int channel) noexcept
{
    // The name must be free in the whole geometry, not just in this channel. Since a null name
    // matches an empty one, an unnamed set cannot be added while another unnamed set exists.
    if (!KrzIsTextureChannel(channel) || FindUVElement(name)) return nullptr;
    KrzLayerElement* last = nullptr;
    // Gaps are filled as in AddLayerElementOfKind, but in the channel's UV slot. A layer is
    // appended only if no existing layer received a new element.
    for (int i = 0; i < LayerCount(); ++i) {
        KrzLayer* layer = LayerAt(i);
        if (layer->GetUVElement(channel)) continue;
        if (KrzLayerElement* created = layer->CreateElement(channel, true)) last = created;
    }
    if (!last) {
        KrzLayer* layer = LayerAt(AppendLayer());
        last = layer ? layer->CreateElement(channel, true) : nullptr;
    }
    if (last) last->SetName(name);
    return static_cast<KrzLayerElementUV*>(last);
}

// Searches by pointer and empties the first slot that matches. SetUVElement is used because it
// also clears the UV kind slot when the channel is the first one. The element itself is not
// destroyed.
bool KrzGeometryBase::DropUVElement(const KrzLayerElementUV* element) noexcept
{
    if (!element) return false;
    for (int i = 0; i < LayerCount(); ++i) {
        KrzLayer* layer = LayerAt(i);
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            if (layer->GetUVElement(channel) != element) continue;
            layer->SetUVElement(nullptr, channel);
            return true;
        }
    }
    return false;
}

const KrzLayerElementUV* KrzGeometryBase::UVElementAt(int index, int channel) const noexcept
{
    if (index < 0) return nullptr;
    // Channel 0 stands for the whole range of texture channels; another value narrows the loop to
    // that single channel.
    const int first = channel == 0 ? KrzTextureChannelFirst : channel;
    const int last = channel == 0 ? KrzTextureChannelLast : channel;
    if (!KrzIsTextureChannel(first) || !KrzIsTextureChannel(last)) return nullptr;
    // The index counts filled slots, layer by layer and by channel within a layer. If layer 0 has
    // UVs in its first and third channels and layer 1 in its first, then channel 0 with index 2
    // gives the one on layer 1.
    int seen = 0;
    for (int i = 0; i < LayerCount(); ++i) {
        for (int c = first; c <= last; ++c) {
            const KrzLayerElementUV* uv = LayerAt(i)->GetUVElement(c);
            if (!uv) continue;
            if (seen == index) return uv;
            ++seen;
        }
    }
    return nullptr;
}

KrzLayerElementUV* KrzGeometryBase::UVElementAt(int index, int channel) noexcept
{
    return const_cast<KrzLayerElementUV*>(static_cast<const KrzGeometryBase*>(this)->UVElementAt(index, channel));
}

// Takes the channel as UVElementAt does, so with the same channel the valid indexes there run from
// 0 to this count minus 1.
int KrzGeometryBase::UVElementCount(int channel) const noexcept
{
    const int first = channel == 0 ? KrzTextureChannelFirst : channel;
    const int last = channel == 0 ? KrzTextureChannelLast : channel;
    if (!KrzIsTextureChannel(first) || !KrzIsTextureChannel(last)) return 0;
    int count = 0;
    for (int i = 0; i < LayerCount(); ++i) {
        for (int c = first; c <= last; ++c) count += LayerAt(i)->GetUVElement(c) ? 1 : 0;
    }
    return count;
}

// When several elements share a name, the one on the lowest layer wins, then the one in the lowest
// channel. A null name finds an element whose name is empty.
const KrzLayerElementUV* KrzGeometryBase::FindUVElement(const char* name) const noexcept
{
    for (int i = 0; i < LayerCount(); ++i) {
        for (int c = KrzTextureChannelFirst; c <= KrzTextureChannelLast; ++c) {
            const KrzLayerElementUV* uv = LayerAt(i)->GetUVElement(c);
            if (uv && SameName(uv->GetName(), name)) return uv;
        }
    }
    return nullptr;
}

const KrzLayerElementUV* KrzGeometryBase::UVElementByName(const char* name) const noexcept
{
    return FindUVElement(name);
}

KrzLayerElementUV* KrzGeometryBase::UVElementByName(const char* name) noexcept
{
    return const_cast<KrzLayerElementUV*>(FindUVElement(name));
}

int KrzGeometryBase::CollectUVSetNames(KrzTextList& names) const noexcept
{
    // Earlier entries are dropped first. The sets are then visited in the order UVElementAt uses
    // with channel 0.
    names.Clear();
    for (int i = 0; i < LayerCount(); ++i) {
        for (int c = KrzTextureChannelFirst; c <= KrzTextureChannelLast; ++c) {
            if (const KrzLayerElementUV* uv = LayerAt(i)->GetUVElement(c)) names.Add(uv->GetName());
        }
    }
    return LayerCount();
}

// ---------------------------------------------------------------------------------------------
// Normals, tangents and binormals

bool KrzGeometryBase::PrepareVectorElement(int kind, int count, int layerIndex, const char* name, bool zero) noexcept
{
    // If the layer does not exist, one layer is appended, not as many as it would take to reach
    // the index. Asking for layer 5 in a geometry with two layers puts the element on layer 2.
    KrzLayer* layer = LayerAt(layerIndex);
    if (!layer) layer = LayerAt(AppendLayer());
    if (!layer) return false;
    // The cast holds because the callers pass the normal, tangent or binormal kind, whose elements
    // store KrzVector4 values.
    auto* element = static_cast<KrzLayerElementTemplate<KrzVector4>*>(layer->GetElement(kind));
    if (!element) {
        // The name is used just for an element made here; one that already exists keeps its own.
        element = static_cast<KrzLayerElementTemplate<KrzVector4>*>(CreateVectorElement(this, kind, name));
        if (!element) return false;
        layer->SetElement(element, kind);
    }
    const int points = ControlPointCount();
    element->SetMappingMode(KrzMappingMode::ByControlPoint);
    // The mapping follows from the count. For 8 control points, a count of 0 or 8 gives 8 values
    // by control point, and a count of 24 gives 24 values by polygon vertex. A polygon-vertex
    // count that happens to equal the point count is taken as by control point.
    if (count > 0 && count != points) element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    const int size = count > 0 ? count : points;
    // Old index entries are dropped before the switch to direct mode, where values are found by
    // position and VectorArrays no longer hands out the index array.
    if (element->GetReferenceMode() != KrzReferenceMode::Direct) element->GetIndexArray()->Empty();
    element->SetReferenceMode(KrzReferenceMode::Direct);
    KrzLayerElementArrayVector4* direct = element->GetDirectArray();
    // Emptied before it is sized, so values from an earlier use do not survive in the new array.
    direct->Empty();
    // With zero false, treat the values as undefined until they are written; the caller has to
    // fill the whole array.
    if (zero) direct->SetCount(size);
    else detail::KrzSetCountUnset(*direct, size);
    // The sizing calls above are not checked one by one; the array's status tells whether they
    // worked.
    return direct->GetStatus() == KrzLayerElementArray::Success;
}

// For callers that go on to write every normal themselves, so the fill in PrepareVectorElement
// would be wasted.
bool detail::KrzPrepareNormalsUnset(KrzGeometryBase& geometry, int count) noexcept
{
    return geometry.PrepareVectorElement(static_cast<int>(KrzLayerElementKind::Normal), count, 0, "", false);
}

bool KrzGeometryBase::PrepareNormalElement(int count) noexcept
{
    return PrepareVectorElement(static_cast<int>(KrzLayerElementKind::Normal), count, 0, "");
}

bool KrzGeometryBase::PrepareTangentElement(int count, int layer, const char* name) noexcept
{
    return PrepareVectorElement(static_cast<int>(KrzLayerElementKind::Tangent), count, layer, name);
}

bool KrzGeometryBase::PrepareBinormalElement(int count, int layer, const char* name) noexcept
{
    return PrepareVectorElement(static_cast<int>(KrzLayerElementKind::Binormal), count, layer, name);
}

bool KrzGeometryBase::CopyVectorElement(const KrzGeometryBase& other, int kind, int layerIndex, bool takeName) noexcept
{
    const KrzLayer* sourceLayer = other.LayerAt(layerIndex);
    const KrzLayerElement* source = sourceLayer ? sourceLayer->GetElement(kind) : nullptr;
    // Checked before this geometry is changed, so a missing source element does not leave an empty
    // layer behind.
    if (!source || &other == this) return false;
    KrzLayer* layer = LayerAt(layerIndex);
    // The target can land on another index than the source. Copying layer 3 into a geometry with
    // one layer appends layer 1 and uses that.
    if (!layer) layer = LayerAt(AppendLayer());
    if (!layer) return false;
    KrzLayerElement* element = layer->GetElement(kind);
    if (!element) {
        // takeName matters just when the element is created here; for an existing one it is
        // ignored.
        element = CreateVectorElement(this, kind, takeName ? source->GetName() : "");
        if (!element) return false;
        layer->SetElement(element, kind);
    }
    return element->AssignFrom(*source);
}

bool KrzGeometryBase::CopyNormalElement(const KrzGeometryBase& other) noexcept
{
    return CopyVectorElement(other, static_cast<int>(KrzLayerElementKind::Normal), 0, false);
}

bool KrzGeometryBase::CopyTangentElement(const KrzGeometryBase& other, int layer) noexcept
{
    return CopyVectorElement(other, static_cast<int>(KrzLayerElementKind::Tangent), layer, true);
}

bool KrzGeometryBase::CopyBinormalElement(const KrzGeometryBase& other, int layer) noexcept
{
    return CopyVectorElement(other, static_cast<int>(KrzLayerElementKind::Binormal), layer, true);
}

// Finds the direct or the index array of the element of one kind on one layer. The result is
// nulled before the lookup, so each failure after that leaves the caller with null.
bool KrzGeometryBase::VectorArrays(int kind, int layerIndex, bool index, KrzLayerElementArray** out) noexcept
{
    if (!out) return false;
    *out = nullptr;
    KrzLayer* layer = LayerAt(layerIndex);
    KrzLayerElement* element = layer ? layer->GetElement(kind) : nullptr;
    if (!element) return false;
    // In direct mode the index array does not take part in the lookup, so asking for it counts as
    // not found.
    if (index && element->GetReferenceMode() == KrzReferenceMode::Direct) return false;
    *out = index ? static_cast<KrzLayerElementArray*>(element->GetIndexArray()) : element->GetDirectArrayBase();
    return *out != nullptr;
}

// Defines a typed accessor on top of VectorArrays. A pointer to a typed array pointer does not
// convert to a pointer to a base pointer, hence the local variable and the cast back. It starts as
// null, so the caller's pointer is null on failure, and a null out is passed on and gives false.
#define KRZ_GEOMETRY_ARRAY_ACCESS(Name, Kind, Layer, Index, Type)                                      \
    bool KrzGeometryBase::Name(KrzLayerElementArrayTemplate<Type>** out) noexcept                      \
    {                                                                                                  \
        KrzLayerElementArray* array = nullptr;                                                         \
        const bool found = VectorArrays(Kind, Layer, Index, out ? &array : nullptr);                   \
        if (out) *out = static_cast<KrzLayerElementArrayTemplate<Type>*>(array);                       \
        return found;                                                                                  \
    }
// The literal kinds must stay equal to the enum values used by the Prepare and Copy methods: 1 for
// normals here, and 2 for binormals and 3 for tangents below.
KRZ_GEOMETRY_ARRAY_ACCESS(NormalArray, 1, 0, false, KrzVector4)
KRZ_GEOMETRY_ARRAY_ACCESS(NormalIndexArray, 1, 0, true, std::int32_t)
#undef KRZ_GEOMETRY_ARRAY_ACCESS

#define KRZ_GEOMETRY_LAYER_ARRAY_ACCESS(Name, Kind, Index, Type)                                       \
    bool KrzGeometryBase::Name(KrzLayerElementArrayTemplate<Type>** out, int layer) noexcept           \
    {                                                                                                  \
        KrzLayerElementArray* array = nullptr;                                                         \
        const bool found = VectorArrays(Kind, layer, Index, out ? &array : nullptr);                   \
        if (out) *out = static_cast<KrzLayerElementArrayTemplate<Type>*>(array);                       \
        return found;                                                                                  \
    }
KRZ_GEOMETRY_LAYER_ARRAY_ACCESS(TangentArray, 3, false, KrzVector4)
KRZ_GEOMETRY_LAYER_ARRAY_ACCESS(TangentIndexArray, 3, true, std::int32_t)
KRZ_GEOMETRY_LAYER_ARRAY_ACCESS(BinormalArray, 2, false, KrzVector4)
KRZ_GEOMETRY_LAYER_ARRAY_ACCESS(BinormalIndexArray, 2, true, std::int32_t)
#undef KRZ_GEOMETRY_LAYER_ARRAY_ACCESS

// ---------------------------------------------------------------------------------------------
// Bounding box

void KrzGeometryBase::ComputeBoundingBox() noexcept
{
    // While the content is unloaded the points are gone, and computing now would replace a good
    // box with one at the origin. The stored box stays as it was.
    if (!IsContentLoaded()) return;
    KrzVectorTemplate3<double> low{0.0, 0.0, 0.0};
    KrzVectorTemplate3<double> high{0.0, 0.0, 0.0};
    const int count = mControlPoints.GetCount();
    if (count > 0) {
        const double largest = std::numeric_limits<double>::max();
        double minimum[3] = {largest, largest, largest};
        // The start is the negated maximum, because numeric_limits<double>::min() is the smallest
        // positive value and would be wrong for negative coordinates.
        double maximum[3] = {-largest, -largest, -largest};
        for (const KrzVector4& point : mControlPoints) {
            // w takes no part in the box.
            const double values[3] = {point.x, point.y, point.z};
            for (int axis = 0; axis < 3; ++axis) {
                // Two separate tests, not an else, because the first point has to set both ends.
                // Points (1, -2, 3) and (4, 0, -1) give low (1, -2, -1) and high (4, 0, 3). A NaN
                // coordinate fails both comparisons and is passed over.
                if (values[axis] < minimum[axis]) minimum[axis] = values[axis];
                if (values[axis] > maximum[axis]) maximum[axis] = values[axis];
            }
        }
        low = KrzVectorTemplate3<double>{minimum[0], minimum[1], minimum[2]};
        high = KrzVectorTemplate3<double>{maximum[0], maximum[1], maximum[2]};
    }
    // Set receives an untyped address, so the type code has to match the three doubles that low
    // and high hold.
    BBoxMin.Set(&low, KrzTypeCode::Vector, true);
    BBoxMax.Set(&high, KrzTypeCode::Vector, true);
}

} // namespace krzsdk
