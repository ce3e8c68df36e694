// Mesh: polygon building and queries, per-corner element access, UV/material/texture set-up,
// creases and holes, subdivision settings.
#include "geometry/KrzMesh.h"

#include "geometry/KrzLayer.h"

#include <cstring>

namespace krzsdk {

// Keeps a mesh as flat lists: each polygon record names a start and a size in the corner list,
// whose entries are control point numbers, while edges are corner numbers. Polygons are opened
// first and then grown corner by corner, or laid over a corner list handed in whole, and the
// material, texture and UV index arrays on layer 0 are extended along the way. Queries check a
// polygon record first, then turn polygon and corner into a global corner number, and from there
// into an element's index. Calls that replace the lists outright also drop the tables derived from
// them, since those would still describe the old contents.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzMesh)

namespace {

// Any mode other than Direct counts as indexed. The element is read without a null test, so
// callers check it first.
bool IndexedMode(const KrzLayerElement* element) noexcept
{
    return element->GetReferenceMode() != KrzReferenceMode::Direct;
}

// Sizes an index array to n and writes value at its last entry.
void WriteLastIndex(KrzLayerElement* element, int n, int value) noexcept
{
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    if (!indexes || n < 1) return;
    indexes->SetCount(n);
    // SetCount reports nothing here, so the count is read back: when the array could not be
    // resized, the write is skipped instead of landing out of range.
    if (indexes->Count() == n) indexes->SetAt(n - 1, value);
}

// Passes an element through only when its mapping is exactly the wanted one and its values are
// stored directly. The crease and hole calls therefore treat an element in another layout as if
// there were none.
template <typename Element>
const Element* DirectForm(const Element* element, KrzMappingMode mode) noexcept
{
    return element && element->GetMappingMode() == mode && element->GetReferenceMode() == KrzReferenceMode::Direct
               ? element
               : nullptr;
}

// Two bounds apply: limit is the mesh's own count, and the array may be shorter than that. With 8
// edges and an array of 4 values, edge 5 passes the first test, fails the second and reads as 0.0.
template <typename T, typename Element>
T ValueAt(const Element* element, int index, int limit) noexcept
{
    if (!element || index < 0 || index >= limit) return T{};
    const auto* array = element->GetDirectArray();
    if (!array || index >= array->Count()) return T{};
    return array->GetAt(index);
}

// Has the same two bounds as ValueAt. The array is not grown to make room, so an index past its
// end is refused even when the mesh has that edge, point or polygon.
template <typename T, typename Element>
bool WriteValue(Element* element, int index, int limit, const T& value) noexcept
{
    if (!element || index < 0 || index >= limit) return false;
    auto* array = element->GetDirectArray();
    if (!array || index >= array->Count()) return false;
    return array->SetAt(index, value);
}

template <typename T, typename Element>
bool WriteValues(Element* element, const KrzArray<T>* values) noexcept
{
    if (!element || !values) return false;
    auto* array = element->GetDirectArray();
    const int n = array ? array->Count() : 0;
    // The array's length decides how much is copied, not the mesh's counts. For an array of 4, a
    // list of 6 gives its first 4 values, while a list of 3 is refused before anything is written.
    // An empty array is refused too.
    if (n == 0 || values->GetCount() < n) return false;
    for (int i = 0; i < n; ++i) {
        // A refused write stops the loop, and the entries before it keep their new values.
        if (!array->SetAt(i, values->GetAt(i))) return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Object operations

KrzObject& KrzMesh::Copy(const KrzObject& other) noexcept
{
    // The class test is what makes the cast below valid. Another kind of object, or the mesh
    // itself, leaves everything as it is, working tables included.
    if (!other.IsA(KrzMesh::ClassId) || &other == this) return *this;
    const auto& source = static_cast<const KrzMesh&>(other);
    KrzGeometry::Copy(other);
    // Tables that described this mesh's old lists or control points would now misanswer.
    DropEdgeLookup();
    DropCornerSuccessors();
    DropEdgePairs();
    mLentCorners = nullptr;  // the lent corners go with the old list
    // The three lists go together or not at all, so polygons never point past the corners.
    KrzArray<KrzMeshPolygon> polygons(source.mPolygons);
    KrzArray<std::int32_t> corners(source.mCorners);
    KrzArray<std::int32_t> edges(source.mEdges);
    // The array copies give no error of their own, so a count that differs from the source is
    // taken as a failed copy. The copies sit in locals until all three are complete, then move in
    // without another allocation.
    if (polygons.GetCount() == source.mPolygons.GetCount() && corners.GetCount() == source.mCorners.GetCount() &&
        edges.GetCount() == source.mEdges.GetCount()) {
        mPolygons = static_cast<KrzArray<KrzMeshPolygon>&&>(polygons);
        mCorners = static_cast<KrzArray<std::int32_t>&&>(corners);
        mEdges = static_cast<KrzArray<std::int32_t>&&>(edges);
    }
    // The settings are taken over even when the lists could not be copied, as is whatever the base
    // class copied above.
    mSubdivision = source.mSubdivision;
    return *this;
}

void KrzMesh::Destruct(bool recursive) noexcept
{
    // Runs before the base class is torn down, because it still calls the base's control point and
    // layer functions.
    ResetMesh();
    KrzGeometry::Destruct(recursive);
}

void KrzMesh::DiscardContent() noexcept
{
    ReleaseSourceTopology();
    KrzGeometry::DiscardContent();
}

void KrzMesh::ShrinkToFit() noexcept
{
    mPolygons.ShrinkToFit();
    mCorners.ShrinkToFit();
    mEdges.ShrinkToFit();
    mCornerEdges.ShrinkToFit();
    mCornerSuccessors.ShrinkToFit();
    KrzGeometry::ShrinkToFit();
}

void KrzMesh::ResetMesh() noexcept
{
    ReleaseSourceTopology();
    mPolygons.Free();
    mCorners.Free();
    mEdges.Free();
    SetControlPointCount(0);
    ClearLayers();
    DropEdgeLookup();
    DropCornerSuccessors();
    DropEdgePairs();
    mLentCorners = nullptr;
    mSubdivision = KrzMeshSubdivision();
}

void KrzMesh::ClearPolygons() noexcept
{
    mPolygons.Free();
    mCorners.Free();
    DropEdgeLookup();
    DropCornerSuccessors();
    DropEdgePairs();
    mLentCorners = nullptr;
}

bool KrzMesh::SetEdgeCorners(const KrzArray<std::int32_t>& corners) noexcept
{
    // Copying into a local first keeps the present edges intact if memory runs out. The corner
    // numbers are taken as given, without a check against the corner list.
    KrzArray<std::int32_t> edges(corners);
    if (edges.GetCount() != corners.GetCount()) return false;
    mEdges = static_cast<KrzArray<std::int32_t>&&>(edges);
    DropEdgeLookup();
    DropCornerSuccessors();
    DropEdgePairs();
    return true;
}

bool KrzMesh::SetSourceTopology(const KrzMesh& source) noexcept
{
    // Released before copying, so a failure leaves no source topology instead of the previous one.
    ReleaseSourceTopology();
    KrzArray<KrzMeshPolygon> polygons(source.mPolygons);
    KrzArray<std::int32_t> corners(source.mCorners);
    if (polygons.GetCount() != source.mPolygons.GetCount() || corners.GetCount() != source.mCorners.GetCount()) {
        return false;
    }
    mSourcePolygons = static_cast<KrzArray<KrzMeshPolygon>&&>(polygons);
    mSourceCorners = static_cast<KrzArray<std::int32_t>&&>(corners);
    mSourceControlPointCount = source.ControlPointCount();
    // Set last, once both lists are in place, because the accessors hand out the lists on this
    // flag alone. A source without polygons still sets it, so callers then get an empty list and
    // not null.
    mHasSource = true;
    return true;
}

void KrzMesh::ReleaseSourceTopology() noexcept
{
    mSourcePolygons.Free();
    mSourceCorners.Free();
    mSourceControlPointCount = 0;
    mHasSource = false;
}

// ---------------------------------------------------------------------------------------------
// Polygon building

KrzLayer* KrzMesh::Layer0() noexcept
{
    // Makes the first layer on demand; a negative result from AppendLayer means there is still
    // none. The const overload in the header only looks, so queries do not add layers.
    if (LayerCount() == 0 && AppendLayer() < 0) return nullptr;
    return LayerAt(0);
}

void KrzMesh::OpenPolygon(int material, int texture, int group, bool diffuseTexture) noexcept
{
    KrzMeshPolygon polygon;
    // The polygon starts where the corner list ends now, so corners appended next fall into its
    // range. After two triangles the list holds 6 corners, and the third polygon starts at 6 with
    // size 0.
    polygon.firstCorner = mCorners.GetCount();
    polygon.size = 0;
    polygon.group = group;
    // Leaves before the layer is touched, because the index arrays are written at the entry of the
    // last polygon, which would be the previous one if this one was not stored.
    if (mPolygons.Add(polygon) < 0) return;
    KrzLayer* layer = Layer0();
    if (!layer) return;
    const int count = mPolygons.GetCount();
    KrzLayerElement* element = layer->GetMaterialElement();
    // A missing material element is made only for the mesh's first polygon, and only when that
    // polygon names a material. If the first one passes -1, materials given to later polygons are
    // dropped unless the element was set up another way, such as by PrepareMaterialMapping.
    if (!element && count == 1 && material != -1) element = layer->CreateElement(KrzLayerElementKind::Material);
    if (element && element->GetMappingMode() == KrzMappingMode::ByPolygon && IndexedMode(element)) {
        // Written for -1 as well, so that the index array keeps one entry per polygon.
        WriteLastIndex(element, count, material);
    }
    if (diffuseTexture) SetChannelTextureIndex(layer, texture, KrzTextureChannelFirst);
}

void KrzMesh::OpenPolygonWithTextures(int material, const std::int32_t (&textures)[31]) noexcept
{
    // OpenPolygon returns nothing, so the count shows whether it added a polygon. Going on after a
    // failure would overwrite the previous polygon's texture indexes.
    const int before = mPolygons.GetCount();
    OpenPolygon(material, -1, -1, false);
    if (mPolygons.GetCount() == before) return;
    KrzLayer* layer = Layer0();
    for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
        SetChannelTextureIndex(layer, textures[channel], channel);
    }
}

void KrzMesh::SetChannelTextureIndex(KrzLayer* layer, int texture, int channel) noexcept
{
    if (!layer || !KrzIsTextureChannel(channel)) return;
    KrzLayerElement* element = layer->GetTextureElement(channel);
    // Follows the same rule as the material element: created only while the first polygon is open
    // and only for a texture other than -1. If creation fails, element stays null and the write
    // below is skipped.
    if (!element && mPolygons.GetCount() == 1 && texture != -1) {
        auto* created = KrzLayerElementTexture::Create(this, "");
        if (created) layer->SetTextureElement(channel, created);
        element = created;
    }
    if (element && element->GetMappingMode() == KrzMappingMode::ByPolygon && IndexedMode(element)) {
        WriteLastIndex(element, mPolygons.GetCount(), texture);
    }
}

bool detail::KrzMeshTakeCorners(KrzMesh& mesh, KrzArray<std::int32_t>& corners) noexcept
{
    if (mesh.mPolygons.GetCount() > 0 || mesh.mCorners.GetCount() > 0) return false;
    // The lists are already empty at this point; the call is made for the working tables and the
    // lent corner pointer, which it drops before the new list moves in.
    mesh.ClearPolygons();
    mesh.mCorners = static_cast<KrzArray<std::int32_t>&&>(corners);
    return true;
}

bool detail::KrzMeshAddPolygonOverTakenCorners(KrzMesh& mesh, int material, int texture, bool diffuseTexture,
                                               int size) noexcept
{
    const int count = mesh.mPolygons.GetCount();
    // The new polygon begins where the last one ends: after polygons of 4 and 3 corners it begins
    // at 7. The sum is taken in 64 bits so that it cannot wrap before it is compared with the
    // corner count.
    const std::int64_t first = count > 0 ? std::int64_t(mesh.mPolygons[count - 1].firstCorner) + mesh.mPolygons[count - 1].size : 0;
    // Checked before anything is opened, so too few remaining corners leave the mesh unchanged.
    if (size < 0 || first + size > mesh.mCorners.GetCount()) return false;
    mesh.OpenPolygon(material, texture, -1, diffuseTexture);
    if (mesh.mPolygons.GetCount() != count + 1) return false;
    KrzMeshPolygon& polygon = mesh.mPolygons.GetLast();
    // OpenPolygon set the start to the end of the corner list, which is right only when corners
    // are appended afterwards. Here they are already in the list, so the start has to be replaced.
    // The cast cannot lose bits, since the value is no larger than the corner count.
    polygon.firstCorner = static_cast<std::int32_t>(first);
    polygon.size = size;
    return true;
}

bool detail::KrzMeshReservePolygons(KrzMesh& mesh, int polygons) noexcept
{
    // A request below 1 succeeds without reserving anything.
    return polygons < 1 || mesh.mPolygons.Reserve(polygons);
}

KrzLayerElementUV* KrzMesh::UVElementOfChannel(int channel, bool create) noexcept
{
    if (!KrzIsTextureChannel(channel)) return nullptr;
    // Without create, neither a layer nor an element is added, so a lookup leaves the mesh as it
    // was.
    KrzLayer* layer = create ? Layer0() : (LayerCount() > 0 ? LayerAt(0) : nullptr);
    if (!layer) return nullptr;
    KrzLayerElementUV* uv = layer->GetUVElement(channel);
    if (!uv && create) uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(channel, true));
    return uv;
}

bool KrzMesh::AppendPolygonCorner(int controlPoint, int uv) noexcept
{
    // The corner goes to the last polygon, so one must have been opened. The control point number
    // is stored without a range check, and so may name a point that is added later.
    if (mPolygons.GetCount() == 0) return false;
    if (mCorners.Add(controlPoint) < 0) return false;
    if (uv != -1) {
        KrzLayerElementUV* element = UVElementOfChannel(KrzTextureChannelFirst, true);
        if (element && element->GetMappingMode() == KrzMappingMode::ByPolygonVertex &&
            element->GetReferenceMode() == KrzReferenceMode::IndexToDirect) {
            // The index array is sized to the whole corner list, which keeps entry i in step with
            // corner i even if earlier corners came without a UV. An element in another layout is
            // left alone and the corner is still stored.
            WriteLastIndex(element, mCorners.GetCount(), uv);
        }
    }
    // Counted only after the corner is in the list, so the polygon's range does not reach past its
    // end. A UV that could not be written does not hold this back.
    ++mPolygons.GetLast().size;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Polygon queries

const KrzMeshPolygon* KrzMesh::PolygonRecord(int polygon) const noexcept
{
    return polygon >= 0 && polygon < mPolygons.GetCount() ? mPolygons.GetAddressAt(polygon) : nullptr;
}

int KrzMesh::PolygonSize(int polygon) const noexcept
{
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    return record ? record->size : -1;
}

int KrzMesh::PolygonFirstCorner(int polygon) const noexcept
{
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    return record ? record->firstCorner : -1;
}

int KrzMesh::PolygonGroupOf(int polygon) const noexcept
{
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    return record ? record->group : -1;
}

int KrzMesh::GlobalCorner(int polygon, int corner) const noexcept
{
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    // The corner is tested against the polygon's size and the sum against the corner list, since a
    // record may claim more than the list holds. With a start of 8, corner 2 gives 10, which
    // becomes -1 if there are only 10 corners.
    if (!record || corner < 0 || corner >= record->size) return -1;
    const std::int64_t global = std::int64_t(record->firstCorner) + corner;
    return global >= 0 && global < mCorners.GetCount() ? static_cast<int>(global) : -1;
}

int KrzMesh::PolygonCornerPoint(int polygon, int corner) const noexcept
{
    return CornerPoint(GlobalCorner(polygon, corner));
}

// A mesh without polygons also answers true.
bool KrzMesh::AllTriangles() const noexcept
{
    for (const KrzMeshPolygon& polygon : mPolygons) {
        if (polygon.size != 3) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per-corner element access

bool KrzMesh::CornerElementIndex(const KrzLayerElement* element, int polygon, int corner, std::int32_t& index) const noexcept
{
    index = -1;
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    if (!element || !record || corner < 0 || corner >= record->size) return false;
    const std::int64_t global = std::int64_t(record->firstCorner) + corner;
    std::int64_t value = -1;
    switch (element->GetMappingMode()) {
    case KrzMappingMode::ByControlPoint:
        if (global < 0 || global >= mCorners.GetCount()) return false;
        value = mCorners[static_cast<int>(global)];
        break;
    case KrzMappingMode::ByPolygonVertex:
        value = global;
        break;
    case KrzMappingMode::ByPolygon:
        value = polygon;
        break;
    default:
        // Mappings by edge or one for all are not resolved here, so they count as a failure and
        // not as unmapped.
        return false;
    }
    if (IndexedMode(element)) {
        const KrzLayerElementArrayInt* indexes = element->GetIndexArray();
        if (!indexes || value < 0 || value >= indexes->Count()) return false;
        value = indexes->GetAt(static_cast<int>(value));
    }
    if (value < INT32_MIN || value > INT32_MAX) return false;
    index = static_cast<std::int32_t>(value);
    return true;
}

namespace {
// An unmapped corner returns allowUnmapped and leaves out untouched, so a caller that allows it
// should give out a starting value.
template <typename T, typename Element>
bool CornerValue(const KrzMesh& mesh, const Element* element, int polygon, int corner, T& out, bool allowUnmapped) noexcept
{
    std::int32_t index = -1;
    if (!mesh.CornerElementIndex(element, polygon, corner, index)) return false;
    if (index == -1) return allowUnmapped;
    const auto* array = element->GetDirectArray();
    if (!array || index < 0 || index >= array->Count()) return false;
    out = array->GetAt(index);
    return true;
}
} // namespace

bool KrzMesh::CornerVector4(const KrzLayerElementTemplate<KrzVector4>* element, int polygon, int corner, KrzVector4& out,
                            bool allowUnmapped) const noexcept
{
    return CornerValue(*this, element, polygon, corner, out, allowUnmapped);
}

bool KrzMesh::CornerVector2(const KrzLayerElementTemplate<KrzVector2>* element, int polygon, int corner, KrzVector2& out,
                            bool allowUnmapped) const noexcept
{
    return CornerValue(*this, element, polygon, corner, out, allowUnmapped);
}

bool KrzMesh::CornerNormal(int polygon, int corner, KrzVector4& out) const noexcept
{
    const KrzLayerElementNormal* normals = NormalElementAt(0);
    return normals && CornerValue(*this, normals, polygon, corner, out, false);
}

bool KrzMesh::CornerNormals(KrzArray<KrzVector4>& out) const noexcept
{
    if (!out.Resize(mCorners.GetCount())) return false;
    const KrzLayerElementNormal* normals = NormalElementAt(0);
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        const KrzMeshPolygon& polygon = mPolygons[p];
        for (int k = 0; k < polygon.size; ++k) {
            const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
            KrzVector4 value;
            // A single corner without a normal voids the whole result, so callers never see a
            // partly filled list. Since the test sits inside the loops, a mesh without polygons
            // succeeds even with no normal element.
            if (!normals || global < 0 || global >= out.GetCount() || !CornerValue(*this, normals, p, k, value, false)) {
                out.Free();
                return false;
            }
            out[static_cast<int>(global)] = value;
        }
    }
    return true;
}

bool KrzMesh::CornerUV(int polygon, int corner, const char* uvSet, KrzVector2& out, bool& unmapped) const noexcept
{
    const KrzLayerElementUV* uv = FindUVElement(uvSet);
    std::int32_t index = -1;
    if (!uv || !CornerElementIndex(uv, polygon, corner, index)) return false;
    // Written only once the element and corner have been resolved. On an earlier failure it keeps
    // the caller's value, and for an unmapped corner out is left alone.
    unmapped = index == -1;
    if (unmapped) return true;
    const KrzLayerElementArrayVector2* array = uv->GetDirectArray();
    if (!array || index < 0 || index >= array->Count()) return false;
    out = array->GetAt(index);
    return true;
}

bool KrzMesh::CornerUVs(const char* uvSet, KrzArray<KrzVector2>& out, KrzArray<std::int32_t>* unmappedCorners) const noexcept
{
    out.Free();
    if (unmappedCorners) unmappedCorners->Free();
    if (!out.Resize(mCorners.GetCount())) return false;
    const KrzLayerElementUV* uv = FindUVElement(uvSet);
    const KrzLayerElementArrayVector2* array = uv ? uv->GetDirectArray() : nullptr;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        const KrzMeshPolygon& polygon = mPolygons[p];
        for (int k = 0; k < polygon.size; ++k) {
            const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
            std::int32_t index = -1;
            if (!uv || global < 0 || global >= out.GetCount() || !CornerElementIndex(uv, p, k, index)) {
                out.Free();
                return false;
            }
            if (index == -1) {
                // An unmapped corner gets a default value to keep the list aligned with the corner
                // numbers; the optional list is how a caller tells it apart from a real UV of the
                // same value.
                out[static_cast<int>(global)] = KrzVector2();
                if (unmappedCorners) unmappedCorners->Add(static_cast<std::int32_t>(global));
                continue;
            }
            // The array is tested only here, so an element without one still succeeds when all its
            // corners are unmapped.
            if (!array || index < 0 || index >= array->Count()) {
                out.Free();
                return false;
            }
            out[static_cast<int>(global)] = array->GetAt(index);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// UV, material and texture set-up

void KrzMesh::ResetUVs(int count, int channel) noexcept
{
    KrzLayerElementUV* uv = UVElementOfChannel(channel, true);
    KrzLayerElementArrayVector2* array = uv ? uv->GetDirectArray() : nullptr;
    if (!array || count < 0) return;
    // Emptied before sizing so that UVs from an earlier set-up do not stay in the new range.
    array->Empty();
    array->SetCount(count);
}

void KrzMesh::AppendUV(const KrzVector2& value, int channel) noexcept
{
    KrzLayerElementUV* uv = UVElementOfChannel(channel, false);
    // The value is dropped when the channel has no UV element yet, so ResetUVs or PrepareUVMapping
    // has to come first.
    if (uv && uv->GetDirectArray()) uv->GetDirectArray()->Add(value);
}

int KrzMesh::UVCount(int channel) const noexcept
{
    const KrzLayer* layer = Layer0();
    const KrzLayerElementUV* uv = layer && KrzIsTextureChannel(channel) ? layer->GetUVElement(channel) : nullptr;
    return uv && uv->GetDirectArray() ? uv->GetDirectArray()->Count() : 0;
}

int KrzMesh::CountLayersWithUV() const noexcept
{
    int n = 0;
    for (int i = 0; i < LayerCount(); ++i) {
        if (LayerAt(i)->GetUVSetCount() > 0) ++n;
    }
    return n;
}

KrzArray<std::int32_t>& KrzMesh::LayerUVChannels(int layer, KrzArray<std::int32_t>& channels) const noexcept
{
    const KrzLayer* found = LayerAt(layer);
    if (found) found->GetUVSetChannels(channels);
    return channels;
}

void KrzMesh::PrepareMaterialMapping(int mappingKind) noexcept
{
    KrzLayer* layer = Layer0();
    if (!layer) return;
    KrzLayerElement* element = layer->GetMaterialElement();
    if (!element) element = layer->CreateElement(KrzLayerElementKind::Material);
    if (!element || !element->GetIndexArray()) return;
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    indexes->Empty();
    // Kind 1 gives one entry per control point, kind 3 one per polygon, and any other kind a
    // single entry for the whole mesh. The entries are sized here, and their material numbers are
    // left to the caller.
    if (mappingKind == 1) {
        // With no control points the index array stays empty and the previous mapping mode
        // remains.
        if (ControlPointCount() == 0) return;
        element->SetMappingMode(KrzMappingMode::ByControlPoint);
        indexes->SetCount(ControlPointCount());
    } else if (mappingKind == 3) {
        element->SetMappingMode(KrzMappingMode::ByPolygon);
        indexes->SetCount(mPolygons.GetCount());
    } else {
        element->SetMappingMode(KrzMappingMode::AllSame);
        indexes->SetCount(1);
    }
}

void KrzMesh::PrepareElementMapping(KrzLayerElement* element, int mappingKind) noexcept
{
    if (!element || !element->GetIndexArray()) return;
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    indexes->Empty();
    // Only kind 3 is told apart here; kind 1, which materials map by control point, ends in the
    // single-entry form.
    if (mappingKind == 3) {
        element->SetMappingMode(KrzMappingMode::ByPolygon);
        indexes->SetCount(mPolygons.GetCount());
    } else {
        element->SetMappingMode(KrzMappingMode::AllSame);
        indexes->SetCount(1);
    }
}

void KrzMesh::PrepareTextureMapping(int mappingKind, int channel) noexcept
{
    // The channel is tested before the layer is asked for, so a bad channel does not create layer
    // 0 as a side effect.
    KrzLayer* layer = KrzIsTextureChannel(channel) ? Layer0() : nullptr;
    if (!layer) return;
    KrzLayerElementTexture* element = layer->GetTextureElement(channel);
    if (!element) {
        element = KrzLayerElementTexture::Create(this, "");
        if (!element) return;
        layer->SetTextureElement(channel, element);
    }
    PrepareElementMapping(element, mappingKind);
}

const void* KrzMesh::PrepareUVMapping(int mappingKind, int channel) noexcept
{
    KrzLayerElementUV* uv = UVElementOfChannel(channel, true);
    if (!uv) return nullptr;
    // The modes below are set even if clearing failed; the failure shows only in the null returned
    // at the end.
    const bool cleared = uv->Clear();
    switch (mappingKind) {
    case 1:
        uv->SetMappingMode(KrzMappingMode::ByControlPoint);
        uv->SetReferenceMode(KrzReferenceMode::Direct);
        break;
    case 2:
        // This is the one layout here that AppendPolygonCorner, CornerUVIndex and SetCornerUVIndex
        // work with, so UV indexes per corner need kind 2.
        uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        break;
    case 5:
        uv->SetMappingMode(KrzMappingMode::AllSame);
        uv->SetReferenceMode(KrzReferenceMode::Direct);
        break;
    default:
        uv->SetMappingMode(KrzMappingMode::None);
        uv->SetReferenceMode(KrzReferenceMode::Direct);
        return nullptr;
    }
    return cleared ? uv : nullptr;
}

int KrzMesh::CornerUVIndex(int polygon, int corner, int channel) const noexcept
{
    const KrzLayer* layer = Layer0();
    const KrzLayerElementUV* uv = layer && KrzIsTextureChannel(channel) ? layer->GetUVElement(channel) : nullptr;
    if (!uv || uv->GetMappingMode() != KrzMappingMode::ByPolygonVertex ||
        uv->GetReferenceMode() != KrzReferenceMode::IndexToDirect || !uv->GetIndexArray()) {
        return -1;
    }
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    if (!record || corner < 0 || corner >= record->size) return -1;
    const std::int64_t global = std::int64_t(record->firstCorner) + corner;
    // Compared with the index array and not the corner list, because the array can be shorter
    // while UVs are still being assigned. The -1 for that looks the same as a stored -1.
    if (global < 0 || global >= uv->GetIndexArray()->Count()) return -1;
    return uv->GetIndexArray()->GetAt(static_cast<int>(global));
}

bool KrzMesh::SetCornerUVIndex(int polygon, int corner, int value, int channel) noexcept
{
    KrzLayerElementUV* uv = UVElementOfChannel(channel, false);
    if (!uv || uv->GetMappingMode() != KrzMappingMode::ByPolygonVertex ||
        uv->GetReferenceMode() != KrzReferenceMode::IndexToDirect || !uv->GetIndexArray()) {
        return false;
    }
    const int global = GlobalCorner(polygon, corner);
    if (global < 0) return false;
    KrzLayerElementArrayInt* indexes = uv->GetIndexArray();
    // Grown to the full corner list in one go, so corners can be set in any order: with 8 corners
    // and no entries, setting corner 5 first makes 8 entries. The count is tested again below in
    // case the resize did not succeed.
    if (indexes->Count() < mCorners.GetCount()) indexes->SetCount(mCorners.GetCount());
    return global < indexes->Count() && indexes->SetAt(global, value);
}

bool KrzMesh::UVArray(KrzLayerElementArrayVector2** out, int channel) noexcept
{
    KrzLayerElementUV* uv = UVElementOfChannel(channel, false);
    // On failure the caller's pointer is not written. On success it refers to the element's own
    // array, so writes through it change the mesh directly.
    if (!out || !uv || !uv->GetDirectArray()) return false;
    *out = uv->GetDirectArray();
    return true;
}

bool KrzMesh::MaterialIndexArray(KrzLayerElementArrayInt** out) noexcept
{
    KrzLayer* layer = LayerCount() > 0 ? LayerAt(0) : nullptr;
    KrzLayerElement* element = layer ? layer->GetMaterialElement() : nullptr;
    // An element in direct mode is refused, since its index array would not be what decides the
    // material.
    if (!out || !element || !IndexedMode(element) || !element->GetIndexArray()) return false;
    *out = element->GetIndexArray();
    return true;
}

bool KrzMesh::TextureIndexArray(KrzLayerElementArrayInt** out, int channel) noexcept
{
    KrzLayer* layer = LayerCount() > 0 ? LayerAt(0) : nullptr;
    KrzLayerElement* element = layer && KrzIsTextureChannel(channel) ? layer->GetTextureElement(channel) : nullptr;
    if (!out || !element || !IndexedMode(element) || !element->GetIndexArray()) return false;
    *out = element->GetIndexArray();
    return true;
}

int KrzMesh::SmoothingIndexCount() const noexcept
{
    const KrzLayer* layer = Layer0();
    const KrzLayerElement* element = layer ? layer->GetSmoothingElement() : nullptr;
    return element && element->GetIndexArray() ? element->GetIndexArray()->Count() : 0;
}

// ---------------------------------------------------------------------------------------------
// Creases and holes

namespace {
// Only the layer returned by LayerWithKind is examined: if its element has another layout the
// answer is null, and no further layer is tried. The const_cast is sound because the layer came
// from a mesh that is not const; DirectForm merely added the const.
template <typename Element>
Element* FirstOfKind(KrzMesh& mesh, int kind, KrzMappingMode mode) noexcept
{
    KrzLayer* layer = mesh.LayerWithKind(0, kind);
    return layer ? const_cast<Element*>(DirectForm(static_cast<const Element*>(layer->GetElement(kind)), mode)) : nullptr;
}
template <typename Element>
const Element* FirstOfKind(const KrzMesh& mesh, int kind, KrzMappingMode mode) noexcept
{
    const KrzLayer* layer = mesh.LayerWithKind(0, kind);
    return layer ? DirectForm(static_cast<const Element*>(layer->GetElement(kind)), mode) : nullptr;
}
// These numbers choose both the layer and the element, and the static_cast in FirstOfKind relies
// on them: 9 and 10 must yield crease elements and 11 a hole element.
constexpr int kVertexCrease = 9;
constexpr int kEdgeCrease = 10;
constexpr int kHole = 11;
} // namespace

double KrzMesh::EdgeCrease(int edge) const noexcept
{
    // Gives 0.0 both for an edge without a stored crease and for one whose crease is 0, so the
    // value alone does not show whether crease data exists.
    return ValueAt<double>(FirstOfKind<KrzLayerElementCrease>(*this, kEdgeCrease, KrzMappingMode::ByEdge), edge, EdgeCount());
}

bool KrzMesh::EdgeCreaseArray(KrzLayerElementArrayDouble** out) noexcept
{
    auto* element = FirstOfKind<KrzLayerElementCrease>(*this, kEdgeCrease, KrzMappingMode::ByEdge);
    if (!out || !element || !element->GetDirectArray()) return false;
    *out = element->GetDirectArray();
    return true;
}

bool KrzMesh::SetEdgeCrease(int edge, double value) noexcept
{
    return WriteValue(FirstOfKind<KrzLayerElementCrease>(*this, kEdgeCrease, KrzMappingMode::ByEdge), edge, EdgeCount(), value);
}

bool KrzMesh::SetEdgeCreases(const KrzArray<double>* values) noexcept
{
    // Succeeds only if the list covers the stored array, whose length may differ from EdgeCount.
    return WriteValues(FirstOfKind<KrzLayerElementCrease>(*this, kEdgeCrease, KrzMappingMode::ByEdge), values);
}

double KrzMesh::VertexCrease(int point) const noexcept
{
    return ValueAt<double>(FirstOfKind<KrzLayerElementCrease>(*this, kVertexCrease, KrzMappingMode::ByControlPoint), point,
                           ControlPointCount());
}

bool KrzMesh::VertexCreaseArray(KrzLayerElementArrayDouble** out) noexcept
{
    auto* element = FirstOfKind<KrzLayerElementCrease>(*this, kVertexCrease, KrzMappingMode::ByControlPoint);
    if (!out || !element || !element->GetDirectArray()) return false;
    *out = element->GetDirectArray();
    return true;
}

bool KrzMesh::SetVertexCrease(int point, double value) noexcept
{
    return WriteValue(FirstOfKind<KrzLayerElementCrease>(*this, kVertexCrease, KrzMappingMode::ByControlPoint), point,
                      ControlPointCount(), value);
}

bool KrzMesh::SetVertexCreases(const KrzArray<double>* values) noexcept
{
    return WriteValues(FirstOfKind<KrzLayerElementCrease>(*this, kVertexCrease, KrzMappingMode::ByControlPoint), values);
}

bool KrzMesh::IsHolePolygon(int polygon) const noexcept
{
    // The limit comes from the virtual polygon count, so a derived class that overrides it also
    // moves this bound.
    return ValueAt<bool>(FirstOfKind<KrzLayerElementHole>(*this, kHole, KrzMappingMode::ByPolygon), polygon, GetPolygonCount());
}

bool KrzMesh::HoleArray(KrzLayerElementArrayBool** out) noexcept
{
    auto* element = FirstOfKind<KrzLayerElementHole>(*this, kHole, KrzMappingMode::ByPolygon);
    if (!out || !element || !element->GetDirectArray()) return false;
    *out = element->GetDirectArray();
    return true;
}

bool KrzMesh::SetHolePolygon(int polygon, bool hole) noexcept
{
    return WriteValue(FirstOfKind<KrzLayerElementHole>(*this, kHole, KrzMappingMode::ByPolygon), polygon, GetPolygonCount(), hole);
}

bool KrzMesh::SetHoles(const KrzArray<bool>* holes) noexcept
{
    return WriteValues(FirstOfKind<KrzLayerElementHole>(*this, kHole, KrzMappingMode::ByPolygon), holes);
}

// ---------------------------------------------------------------------------------------------
// Subdivision settings

bool KrzMesh::SetSubdivisionField(const char* field, std::int32_t value) noexcept
{
    if (!field) return false;
    // Each row fills exactly one of the two member pointers, which is why the call below may use
    // flag without testing it. A new row has to keep to that.
    struct Setter {
        const char* name;
        void (KrzMesh::*integer)(std::int32_t) noexcept;
        void (KrzMesh::*flag)(bool) noexcept;
    };
    static const Setter kSetters[] = {
        {"Smoothness", &KrzMesh::SetSmoothness, nullptr},
        {"PreviewDivisionLevels", &KrzMesh::SetPreviewDivisionLevels, nullptr},
        {"RenderDivisionLevels", &KrzMesh::SetRenderDivisionLevels, nullptr},
        {"DisplaySubdivisions", nullptr, &KrzMesh::SetDisplaySubdivisions},
        {"BoundaryRule", &KrzMesh::SetBoundaryRule, nullptr},
        {"PreserveBorders", nullptr, &KrzMesh::SetPreserveBorders},
        {"PreserveHardEdges", nullptr, &KrzMesh::SetPreserveHardEdges},
        {"PropagateEdgeHardness", nullptr, &KrzMesh::SetPropagateEdgeHardness},
    };
    for (const Setter& setter : kSetters) {
        if (std::strcmp(setter.name, field) != 0) continue;
        // Going through the setters keeps their limits: PreviewDivisionLevels with -2 is stored as
        // 0. For a flag, any value other than 0 means true. Names must match exactly, including
        // case.
        if (setter.integer) (this->*setter.integer)(value);
        else (this->*setter.flag)(value != 0);
        return true;
    }
    return false;
}

} // namespace krzsdk
