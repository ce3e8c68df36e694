// Geometry: a node's mesh as a "geometry" of "library_geometries" with its position and layer
// sources, "vertices" and one primitive element per material; the meshes of morph targets.
#include "formats/collada/KrzColladaWriter.h"

#include "formats/collada/KrzColladaWriterInternal.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzMemory.h"
#include "geometry/KrzLayer.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <new>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// libxml2's xmlChar is an unsigned char, so this views the same bytes and converts nothing; the
// text must already be in the encoding libxml2 expects, UTF-8.
const xmlChar* Xml(const char* text) noexcept
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Gives 0 for a missing element or array. WritePolygonList uses the result as the exclusive limit
// for an input's indices, so with 0 no index passes.
int DirectCount(const KrzLayerElement* element) noexcept
{
    const KrzLayerElementArray* direct = element ? element->GetDirectArrayBase() : nullptr;
    return direct ? direct->Count() : 0;
}

// The element must not be null; callers test it first. The answer decides where an element is
// referenced: in "vertices" when true, in each primitive element when false.
bool ByControlPoint(const KrzLayerElement* element) noexcept
{
    return element->GetMappingMode() == KrzMappingMode::ByControlPoint;
}

// One layer input of a primitive element: how each corner's index is found.
struct CornerInput {
    const KrzLayerElement* element = nullptr;
    const char* kind = "";  // "normals", "UVs", "vertex colors"
    // When false, the corner's control point index is written for this input.
    bool byPolygonVertex = false;
    bool direct = false;         // the corner's position is the index
    bool indexed = false;        // the index array holds it
    bool writes = true;          // a normal with another reference mode writes nothing
    // Number of values in the element's source; a valid index is below it.
    int sourceCount = 0;
    // Destroyed through the views list in WritePolygonList, not through this struct, which is
    // copied by value. Null when no index array is needed or when memory ran out.
    detail::ArrayView<std::int32_t>* indices = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometry entries

xmlNodePtr KrzColladaWriter::WriteGeometry(KrzNode* node) noexcept
{
    if (!node) return nullptr;
    const KrzString name = node->GetName();
    xmlNodePtr geometry = xmlNewNode(nullptr, Xml("geometry"));
    if (!geometry) return nullptr;
    const KrzString id = GeometryId(node);
    SetElementAttribute(geometry, "id", id.Text());
    SetElementAttribute(geometry, "name", (name + "Mesh").Text());
    // The mesh is built detached, and the library is asked for only after that succeeded.
    xmlNodePtr mesh = WriteMesh(node);
    xmlNodePtr library = mesh ? Library(mLibraryGeometries, "library_geometries") : nullptr;
    // Neither node has a parent yet, so each must be freed separately.
    if (!library) {
        if (mesh) xmlFreeNode(mesh);
        xmlFreeNode(geometry);
        return nullptr;
    }
    xmlAddChild(geometry, mesh);
    xmlAddChild(library, geometry);
    // WriteMorphTargetGeometries looks in this table before it writes a target under the same id.
    mGeometryIds.Insert(id, geometry);
    return geometry;
}

// Lists polygon numbers grouped by material: slice k is polygons from starts[k] up to, not
// including, starts[k + 1]. When there is nothing to split, one slice holds every polygon. Returns
// false when an array cannot be sized, and the outputs may then be partly filled.
bool KrzColladaWriter::BucketPolygons(KrzMesh* mesh, bool allPolygons, int materialCount,
                                      KrzArray<std::int32_t>& polygons, KrzArray<std::int32_t>& starts) noexcept
{
    polygons.Free();
    starts.Free();
    const int count = mesh->GetPolygonCount();
    // The material element of the first layer that has one.
    const KrzLayerElementMaterial* materials = nullptr;
    for (int l = 0; l < mesh->LayerCount() && !materials; ++l) {
        if (const KrzLayer* layer = mesh->LayerAt(l)) materials = layer->GetMaterialElement();
    }
    KrzNode* node = mesh->GetNode(0);
    // A real split needs at least two materials and so at least three entries in starts. Callers
    // can therefore take exactly two entries as the sign of the single slice.
    const bool all = allPolygons || !materials || !node || node->GetMaterialCount() <= 1 || materialCount <= 1;
    if (all) {
        if (!polygons.Resize(count) || !starts.Resize(2)) return false;
        for (int p = 0; p < count; ++p) polygons[p] = p;
        starts[0] = 0;
        starts[1] = count;
        return true;
    }
    // A counting sort by material index keeps each slice in polygon order; indices outside the
    // node's materials are in no slice.
    detail::ArrayView<std::int32_t> indices(materials->GetIndexArray());
    if (!starts.Resize(materialCount + 1)) return false;
    for (int k = 0; k <= materialCount; ++k) starts[k] = 0;
    // The index array may be shorter than the polygon list; polygons past its end fall in no
    // slice.
    const int known = indices.Count() < count ? indices.Count() : count;
    for (int p = 0; p < known; ++p) {
        const std::int32_t k = indices.Data()[p];
        if (k >= 0 && k < materialCount) ++starts[k + 1];
    }
    // With two materials and indices 1, 0, 1, 5 the counts 0, 1, 2 sum to 0, 1, 3. The fill below
    // then gives polygons 1, 0, 2: slice 0 holds polygon 1, slice 1 holds 0 and 2, and polygon 3
    // is in neither.
    for (int k = 0; k < materialCount; ++k) starts[k + 1] += starts[k];
    if (!polygons.Resize(starts[materialCount])) return false;
    KrzArray<std::int32_t> next;
    if (!next.Resize(materialCount)) return false;
    // A separate cursor for each material, since starts has to keep the slice bounds for the
    // caller.
    for (int k = 0; k < materialCount; ++k) next[k] = starts[k];
    for (int p = 0; p < known; ++p) {
        const std::int32_t k = indices.Data()[p];
        if (k >= 0 && k < materialCount) polygons[next[k]++] = p;
    }
    return true;
}

// Builds the "mesh" element in sequence: positions, layer sources, "vertices", primitive elements;
// after that come textures and controllers, which go elsewhere in the document. The result has no
// parent, so the caller must attach or free it. Null means failure, with everything built in the
// element already freed.
xmlNodePtr KrzColladaWriter::WriteMesh(KrzNode* node) noexcept
{
    if (!node) return nullptr;
    const KrzString name = node->GetName();
    xmlNodePtr meshElement = xmlNewNode(nullptr, Xml("mesh"));
    if (!meshElement) return nullptr;
    KrzMesh* mesh = node->GetMesh();
    if (!mesh) {
        ReportError((KrzString("Could not get mesh for node ") + name).Text());
        xmlFreeNode(meshElement);
        return nullptr;
    }
    const int clusters = detail::SkinClusterCount(mesh);
    const int targets = mesh->TotalTargetShapeCount();
    // Freeing the element also frees the children attached so far, so each failure exit after this
    // point needs only this call.
    auto fail = [meshElement]() -> xmlNodePtr {
        xmlFreeNode(meshElement);
        return nullptr;
    };
    if (!WritePositionSource(meshElement, mesh, name.Text())) return fail();
    WriteLayerSources(meshElement, mesh, name.Text());
    xmlNodePtr vertices = WriteVertices(meshElement, mesh, name.Text());
    if (!vertices) return fail();
    // WriteVertices returns a detached node. It is attached before the primitives because COLLADA
    // expects "vertices" between the sources and the primitive elements.
    xmlAddChild(meshElement, vertices);

    KrzLayer* layer = mesh->LayerAt(0);
    const KrzLayerElementMaterial* materials = layer ? layer->GetMaterialElement() : nullptr;
    KrzLayerElementTexture* textures = layer ? layer->GetTextureElement(KrzTextureChannelFirst) : nullptr;
    // Without a material element on layer 0 the node's materials are ignored here, and all
    // remaining polygons go into one element without a material.
    const int materialCount = materials ? node->GetMaterialCount() : 0;
    KrzArray<std::int32_t> polygons;
    KrzArray<std::int32_t> starts;
    // Slices that memory left out would point into an empty list.
    if (!BucketPolygons(mesh, false, materialCount, polygons, starts)) return fail();
    auto slice = [&](int k, const std::int32_t*& first, int& count) {
        // A single slice answers for every k. The claimed marks then keep it from being written
        // repeatedly: the first material takes all its polygons and later ones find none left.
        const int index = starts.GetCount() == 2 ? 0 : k;
        first = nullptr;
        count = 0;
        // A slice number past the end yields a null pointer and a count of 0 instead of reading
        // beyond starts.
        if (index + 1 >= starts.GetCount()) return;
        count = starts[index + 1] - starts[index];
        first = count > 0 ? polygons.GetAddressAt(starts[index]) : nullptr;
    };
    // Every polygon lands in exactly one primitive element: a texture's own material takes the
    // polygons of that texture first, each material then what is left of its own, and polygons
    // that no material holds (an index outside the node's materials) go into one element more.
    const int polygonCount = mesh->GetPolygonCount();
    KrzArray<std::uint8_t> claimed;
    if (!claimed.Resize(polygonCount)) return fail();  // zero-filled
    KrzArray<std::int32_t> chosen;
    const KrzMappingMode textureMapping = textures ? textures->GetMappingMode() : KrzMappingMode::None;
    const bool textureDirect = textures && textures->GetReferenceMode() == KrzReferenceMode::Direct;
    detail::ArrayView<std::int32_t> textureIndices(textures && !textureDirect ? textures->GetIndexArray() : nullptr);
    auto textureOf = [&](int p) -> std::int64_t {
        // With direct reference the polygon number is itself the texture number. Otherwise the
        // index array decides, and a polygon it does not cover gives -1, which matches no texture.
        if (textureMapping == KrzMappingMode::ByPolygon) return textureDirect ? p : textureIndices.At(p, -1);
        if (textureMapping == KrzMappingMode::AllSame) return textureDirect ? 0 : textureIndices.At(0, -1);
        return -2;  // another mapping names no texture per polygon: no polygon is told apart
    };
    // Refills chosen with those polygons of the slice that are still unclaimed and claims them at
    // once. A texture of 0 or more narrows the choice to that texture's polygons; -1 takes
    // whatever is left.
    auto choose = [&](const std::int32_t* first, int count, int texture) {
        chosen.Free();
        for (int i = 0; i < count; ++i) {
            const std::int32_t p = first[i];
            if (p < 0 || p >= polygonCount || claimed[p]) continue;
            if (texture >= 0) {
                const std::int64_t used = textureOf(p);
                // A result of -2 passes the test, so when the mapping tells no polygons apart, the
                // first texture to ask gets the whole slice.
                if (used != -2 && used != texture) continue;
            }
            claimed[p] = 1;
            chosen.Add(p);
        }
    };
    const std::int32_t* first = nullptr;
    int count = 0;
    const int textureCount = textures && textures->GetDirectArray() ? textures->GetDirectArray()->Count() : 0;
    for (int i = 0; i < textureCount; ++i) {
        KrzTexture* texture = textures->GetDirectArray()->GetAt(i);
        if (!texture || !texture->GetClassInfo().Is(KrzFileTexture::ClassId)) continue;
        // Only file textures that do not defer to a material get a primitive element of their own;
        // the polygons of the others stay unclaimed for the passes below.
        if (static_cast<KrzFileTexture*>(texture)->UseMaterial.GetBool()) continue;
        slice(0, first, count);
        choose(first, count, i);
        // A texture called "brick" gives "brick-diffuse-Material".
        const KrzString material = KrzString(texture->GetName()) + "-" + "diffuse" + "-Material";
        WritePolygonList(meshElement, mesh, material.Text(), name.Text(), chosen.GetAddressAt(0), chosen.GetCount());
    }
    if (materialCount == 0) {
        slice(0, first, count);
        choose(first, count, -1);
        WritePolygonList(meshElement, mesh, "", name.Text(), chosen.GetAddressAt(0), chosen.GetCount());
    } else {
        for (int k = 0; k < materialCount; ++k) {
            KrzSurfaceMaterial* material = node->GetMaterial(k);
            // Runs after the texture pass, so an element here may hold fewer polygons than its
            // slice, or none.
            slice(k, first, count);
            choose(first, count, -1);
            WritePolygonList(meshElement, mesh, material ? material->GetName() : "", name.Text(), chosen.GetAddressAt(0),
                             chosen.GetCount());
            if (material) WriteMaterial(material);
        }
    }
    chosen.Free();
    // Picks up what no slice held, such as polygon 3 with index 5 in the two-material example of
    // BucketPolygons. Without this pass it would be absent from the document.
    for (int p = 0; p < polygonCount; ++p) {
        if (!claimed[p]) chosen.Add(p);
    }
    if (chosen.GetCount() > 0) WritePolygonList(meshElement, mesh, "", name.Text(), chosen.GetAddressAt(0), chosen.GetCount());

    mOk = WriteMeshTextures(mesh);
    if (!mOk) return fail();
    // Both controller methods use this node to name the geometry they deform. For a mesh shared by
    // several nodes, the mesh's first node could name a different geometry. It is cleared again
    // before any exit, so it never outlives this call.
    mCurrentNode = node;
    if (clusters > 0) mOk = WriteSkinController(mesh);
    // Skipped when the skin failed. When both exist, the skin's source is the id of the controller
    // written here.
    if (mOk && targets > 0) mOk = WriteMorphController(mesh);
    mCurrentNode = nullptr;
    if (!mOk) return fail();
    return meshElement;
}

// Writes a mesh that need not belong to a node, as morph targets do, taking its names from the id.
// The returned geometry is detached and the caller must attach or free it.
xmlNodePtr KrzColladaWriter::WriteMeshGeometry(KrzMesh* mesh, const char* id) noexcept
{
    if (!mesh || !id) return nullptr;
    const char* lib = std::strstr(id, "-lib");
    // Everything from the first "-lib" on is dropped: "smile-lib" gives the base "smile" and the
    // name "smileMesh". An id without it is used whole.
    const KrzString base = lib ? KrzString(id, static_cast<std::size_t>(lib - id)) : KrzString(id);
    xmlNodePtr geometry = xmlNewNode(nullptr, Xml("geometry"));
    if (!geometry) return nullptr;
    SetElementAttribute(geometry, "id", id);
    SetElementAttribute(geometry, "name", (base + "Mesh").Text());
    xmlNodePtr meshElement = AddElement(geometry, "mesh");
    xmlNodePtr vertices = nullptr;
    if (meshElement && WritePositionSource(meshElement, mesh, base.Text())) {
        WriteLayerSources(meshElement, mesh, base.Text());
        vertices = WriteVertices(meshElement, mesh, base.Text());
    }
    // One test covers three failures: no mesh element, no positions and no vertices. The mesh
    // element is already a child of the geometry and is freed with it.
    if (!vertices) {
        xmlFreeNode(geometry);
        return nullptr;
    }
    xmlAddChild(meshElement, vertices);
    // Passing true for all polygons is what lets WritePrimitives accept a mesh without a node; it
    // also puts everything in one element without a material.
    WritePrimitives(meshElement, mesh, "", 0, base.Text(), true);
    return geometry;
}

// ---------------------------------------------------------------------------------------------
// Sources

xmlNodePtr KrzColladaWriter::WritePositionSource(xmlNodePtr meshElement, KrzMesh* mesh, const char* name) noexcept
{
    if (!mesh) return nullptr;
    // WriteVertices builds this id again from the same mesh, name and suffix; changing one side
    // alone breaks the reference.
    return WriteVector3Source(meshElement, SourceId(mesh, KrzString(name) + "-POSITION").Text(), mesh->ControlPoints(),
                              mesh->ControlPointCount());
}

// Writes a source for each normal, UV and color element whatever its mapping mode; whether
// "vertices" or a primitive element refers to it is settled later. Null reports the first source
// that failed, and no later ones are tried.
xmlNodePtr KrzColladaWriter::WriteLayerSources(xmlNodePtr meshElement, KrzMesh* mesh, const char* name) noexcept
{
    if (!mesh) return nullptr;
    const KrzString base(name);
    const int layers = mesh->LayerCount();
    // Each direct array is read in place under its lock.
    for (int i = 0; i < layers; ++i) {
        const KrzLayer* layer = mesh->LayerAt(i);
        const KrzLayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
        if (!normals) continue;
        detail::ArrayView<KrzVector4> values(normals->GetDirectArrayBase());
        // The suffix is the layer number, not a running count: with normals on layers 0 and 2
        // only, the ids end in "-Normal0" and "-Normal2". The methods that refer to the sources
        // count the same way.
        if (!WriteVector3Source(meshElement, SourceId(mesh, base + "-Normal" + FormatInt(i)).Text(), values.Data(),
                                values.Count())) {
            return nullptr;
        }
    }
    for (int i = 0; i < layers; ++i) {
        const KrzLayer* layer = mesh->LayerAt(i);
        const KrzLayerElementUV* uvs = layer ? layer->GetUVElement(KrzTextureChannelFirst) : nullptr;
        if (!uvs) continue;
        detail::ArrayView<KrzVector2> values(uvs->GetDirectArrayBase());
        if (!WriteVector2Source(meshElement, SourceId(mesh, base + "-UV" + FormatInt(i)).Text(), values.Data(),
                                values.Count())) {
            return nullptr;
        }
    }
    for (int i = 0; i < layers; ++i) {
        const KrzLayer* layer = mesh->LayerAt(i);
        const KrzLayerElementVertexColor* colors = layer ? layer->GetVertexColorElement() : nullptr;
        if (!colors) continue;
        detail::ArrayView<KrzColor> values(colors->GetDirectArrayBase());
        if (!WriteColorSource(meshElement, SourceId(mesh, base + "-VERTEX_COLOR" + FormatInt(i)).Text(), values.Data(),
                              values.Count())) {
            return nullptr;
        }
    }
    for (int i = 0; i < layers; ++i) {
        const KrzLayer* layer = mesh->LayerAt(i);
        if (layer && layer->GetPolygonGroupElement()) {
            ReportWarning((KrzString("Polygon groups are not supported (node ") + base + ")").Text());
        }
    }
    return meshElement;
}

// Returns a detached "vertices" node that the caller attaches. Its inputs share one index per
// corner, the control point, so besides the positions only elements mapped by control point belong
// here.
xmlNodePtr KrzColladaWriter::WriteVertices(xmlNodePtr, KrzMesh* mesh, const char* name) noexcept
{
    if (!mesh) return nullptr;
    const KrzString base(name);
    xmlNodePtr vertices = xmlNewNode(nullptr, Xml("vertices"));
    if (!vertices) return nullptr;
    // WritePolygonList asks for the id with the same kind, mesh and text, which is how its
    // "VERTEX" input finds this element.
    SetElementAttribute(vertices, "id", mIds.ForName("vertices", mesh, (base + "-VERTEX").Text()).Text());
    WriteInput(vertices, "POSITION", SourceId(mesh, base + "-POSITION").Text(), -1, -1);
    for (int i = 0; i < mesh->LayerCount(); ++i) {
        const KrzLayer* layer = mesh->LayerAt(i);
        if (!layer) continue;
        const KrzString layerNumber = FormatInt(i);
        const KrzLayerElement* normals = layer->GetNormalElement();
        const KrzLayerElement* uvs = layer->GetUVElement(KrzTextureChannelFirst);
        const KrzLayerElement* colors = layer->GetVertexColorElement();
        if (normals && ByControlPoint(normals)) {
            WriteInput(vertices, "NORMAL", SourceId(mesh, base + "-Normal" + layerNumber).Text(), -1, -1);
        }
        if (uvs && ByControlPoint(uvs)) WriteInput(vertices, "TEXCOORD", SourceId(mesh, base + "-UV" + layerNumber).Text(), -1, -1);
        if (colors && ByControlPoint(colors)) {
            WriteInput(vertices, "COLOR", SourceId(mesh, base + "-VERTEX_COLOR" + layerNumber).Text(), -1, -1);
        }
    }
    return vertices;
}

// ---------------------------------------------------------------------------------------------
// Primitives

xmlNodePtr KrzColladaWriter::WritePrimitives(xmlNodePtr meshElement, KrzMesh* mesh, const char* materialName,
                                             int materialIndex, const char* name, bool allPolygons) noexcept
{
    if (!mesh) return nullptr;
    // Without a node there are no materials to select by, so such a mesh is accepted only when all
    // polygons are wanted.
    if (!mesh->GetNode(0) && !allPolygons) return nullptr;
    KrzNode* node = mesh->GetNode(0);
    const int materialCount = node ? node->GetMaterialCount() : 0;
    KrzArray<std::int32_t> polygons;
    KrzArray<std::int32_t> starts;
    BucketPolygons(mesh, allPolygons, materialCount, polygons, starts);
    const int index = starts.GetCount() == 2 ? 0 : materialIndex;
    int count = 0;
    const std::int32_t* first = nullptr;
    // A material index outside the slices leaves the count at 0, and an element without polygons
    // is written.
    if (index >= 0 && index + 1 < starts.GetCount()) {
        count = starts[index + 1] - starts[index];
        first = count > 0 ? polygons.GetAddressAt(starts[index]) : nullptr;
    }
    return WritePolygonList(meshElement, mesh, materialName, name, first, count);
}

// Writes one primitive element for the listed polygons: it picks the element kind, declares the
// inputs, then writes one group of indices for each corner. With a count of 0 the polygon pointer
// is never read, so it may be null, and the element is still written.
xmlNodePtr KrzColladaWriter::WritePolygonList(xmlNodePtr meshElement, KrzMesh* mesh, const char* materialName,
                                              const char* name, const std::int32_t* polygons, int count) noexcept
{
    // "triangles" holds triangles only: polygons that triangulation left as they were (or every
    // polygon, with "Triangulate" off) are written as a "polylist".
    bool allTriangles = true;
    for (int i = 0; i < count && allTriangles; ++i) {
        const KrzMeshPolygon* record = mesh->PolygonRecord(polygons[i]);
        // A polygon without a record also rules out "triangles".
        allTriangles = record && record->size == 3;
    }
    const bool triangles = mTriangulate && allTriangles;
    xmlNodePtr primitive = AddElement(meshElement, triangles ? "triangles" : "polylist");
    if (!primitive) return nullptr;
    SetElementIntAttribute(primitive, "count", count);
    // An empty name means no material, and the attribute is left out.
    if (materialName && *materialName) SetElementAttribute(primitive, "material", MaterialId(materialName).Text());
    const KrzString base(name);
    WriteInput(primitive, "VERTEX", mIds.ForName("vertices", mesh, (base + "-VERTEX").Text()).Text(), 0, -1);

    // The layer inputs, each with its index array read under one lock.
    const int layers = mesh->LayerCount();
    KrzArray<CornerInput> inputs;
    KrzArray<detail::ArrayView<std::int32_t>*> views;
    int offset = 0;
    for (int j = 0; j < layers; ++j) {
        const KrzLayer* layer = mesh->LayerAt(j);
        if (!layer) continue;
        const KrzLayerElement* elements[3] = {layer->GetNormalElement(), layer->GetUVElement(KrzTextureChannelFirst),
                                              layer->GetVertexColorElement()};
        static const char* const kSemantics[3] = {"NORMAL", "TEXCOORD", "COLOR"};
        static const char* const kSuffixes[3] = {"-Normal", "-UV", "-VERTEX_COLOR"};
        static const char* const kKinds[3] = {"normals", "UVs", "vertex colors"};
        for (int e = 0; e < 3; ++e) {
            const KrzLayerElement* element = elements[e];
            // These already hang off "vertices" and are reached through the "VERTEX" index;
            // declaring them again would give each corner a second index.
            if (!element || ByControlPoint(element)) continue;
            // Raised before use because offset 0 belongs to "VERTEX", and only for inputs really
            // declared, so offsets have no gaps. Normals and UVs by polygon vertex on layer 0 give
            // VERTEX 0, NORMAL 1, TEXCOORD 2 with set 0: three numbers per corner.
            WriteInput(primitive, kSemantics[e], SourceId(mesh, base + kSuffixes[e] + FormatInt(j)).Text(), ++offset,
                       e == 0 ? -1 : j);
            CornerInput input;
            input.element = element;
            input.kind = kKinds[e];
            input.byPolygonVertex = element->GetMappingMode() == KrzMappingMode::ByPolygonVertex;
            const KrzReferenceMode reference = element->GetReferenceMode();
            input.direct = reference == KrzReferenceMode::Direct;
            input.indexed = !input.direct;
            // Only normals leave a by-polygon-vertex corner out for an unknown reference mode.
            if (e == 0 && input.byPolygonVertex && !input.direct && reference != KrzReferenceMode::Index &&
                reference != KrzReferenceMode::IndexToDirect) {
                input.writes = false;
            }
            input.sourceCount = DirectCount(element);
            if (input.byPolygonVertex && input.indexed) {
                // Each view gets its own allocation so that its address stays fixed while inputs
                // grows and copies its entries.
                void* memory = KrzMalloc(sizeof(detail::ArrayView<std::int32_t>));
                if (memory) {
                    input.indices = ::new (memory) detail::ArrayView<std::int32_t>(element->GetIndexArray());
                    // A negative result means the list could not take the view. It is destroyed at
                    // once, since the cleanup at the end reaches only listed views; the input's
                    // corners then fall back to index 0.
                    if (views.Add(input.indices) < 0) {
                        input.indices->~ArrayView();
                        KrzFree(memory);
                        input.indices = nullptr;
                    }
                }
            }
            if (!input.byPolygonVertex) {
                ReportWarning((KrzString("layer element type not supported for ") + input.kind + ": " +
                               FormatInt(static_cast<std::int32_t>(element->GetMappingMode())))
                                  .Text());
            }
            inputs.Add(input);
        }
    }

    const int points = mesh->ControlPointCount();
    const int corners = mesh->CornerCount();
    const std::int32_t* cornerPoints = mesh->PolygonCornerIndices();
    bool badIndex = false;
    // An index the document would not resolve is written as 0.
    auto checked = [&badIndex](std::int64_t value, int limit) -> std::int64_t {
        // The limit is exclusive: with a limit of 8, 7 is kept, while 8 and -1 become 0. Writing 0
        // instead of nothing keeps the number of indices per corner intact.
        if (value >= 0 && value < limit) return value;
        badIndex = true;
        return 0;
    };
    std::int64_t cornerTotal = 0;
    for (int i = 0; i < count; ++i) {
        const KrzMeshPolygon* record = mesh->PolygonRecord(polygons[i]);
        if (record) cornerTotal += record->size;
    }
    // One index for the control point plus at most one for each layer input.
    const int perCorner = 1 + inputs.GetCount();
    KrzColladaTextBuilder counts(triangles ? 0 : static_cast<std::size_t>(count) * 3);
    KrzColladaTextBuilder text(static_cast<std::size_t>(cornerTotal) * static_cast<std::size_t>(perCorner) * 7);
    for (int i = 0; i < count; ++i) {
        const KrzMeshPolygon* record = mesh->PolygonRecord(polygons[i]);
        if (!record) continue;
        if (!triangles) {
            counts.AppendInt(record->size);
            counts.Append(' ');
        }
        for (int k = 0; k < record->size; ++k) {
            // Computed in 64 bits, so adding k cannot overflow the record's 32-bit start.
            const std::int64_t c = std::int64_t(record->firstCorner) + k;
            // A corner outside the corner array becomes -1, which checked turns into 0 and
            // reports.
            const std::int64_t point = c >= 0 && c < corners && cornerPoints ? cornerPoints[c] : -1;
            text.Append(' ');
            text.AppendInt(checked(point, points));
            for (const CornerInput& input : inputs) {
                if (!input.writes) continue;
                std::int64_t value = point;
                // For a polygon whose first corner is 4, k = 2 gives c = 6. A direct element
                // writes 6; an indexed one writes entry 6 of its index array, say 3.
                if (input.byPolygonVertex) value = input.direct ? c : input.indices ? input.indices->At(c, -1) : -1;
                text.Append(' ');
                // The limit is the size of this input's own source, which can differ from the
                // number of control points.
                text.AppendInt(checked(value, input.sourceCount));
            }
        }
    }
    for (detail::ArrayView<std::int32_t>* view : views) {
        // The views were built with placement new, so the destructor must be called by hand before
        // the memory goes back. This has to follow the last index read.
        view->~ArrayView();
        KrzFree(view);
    }
    // One warning for the whole element, however many indices were replaced.
    if (badIndex) {
        ReportWarning((KrzString("Index out of range in the polygons or layer elements of node ") + base +
                       "; 0 is written in its place.")
                          .Text());
    }
    // Only a "polylist" needs the corner counts, and COLLADA places them before "p".
    if (!triangles) AddElement(primitive, "vcount", counts.Get());
    AddElement(primitive, "p", text.Get());
    return primitive;
}

// ---------------------------------------------------------------------------------------------
// Mesh copies for morph targets

void KrzColladaWriter::CopyMesh(KrzMesh* target, KrzMesh* source) noexcept
{
    if (!target || !source) return;
    const int count = source->ControlPointCount();
    // The points and the normal element are sized first, so the loop below has room to write into.
    target->InitControlPoints(count);
    target->PrepareNormalElement(count);
    KrzLayerElementArrayVector4* normals = nullptr;
    const bool hasNormals = source->NormalArray(&normals) && normals;
    detail::ArrayView<KrzVector4> sourceNormals(hasNormals ? normals : nullptr);
    const KrzVector4* points = source->ControlPoints();
    for (int i = 0; points && i < count; ++i) {
        // A source without normals gives the zero vector for each point.
        target->SetControlPointWithNormal(points[i], sourceNormals.At(i, KrzVector4(0.0, 0.0, 0.0, 0.0)), i);
    }
    // Polygons and corners are added in source order, so the copy numbers them alike and the
    // per-polygon and per-corner data of the layers copied below still lines up.
    for (int p = 0; p < source->GetPolygonCount(); ++p) {
        target->OpenPolygon(-1, -1, -1, false);
        const int size = source->PolygonSize(p);
        for (int k = 0; k < size; ++k) target->AppendPolygonCorner(source->PolygonCornerPoint(p, k), -1);
        target->ClosePolygon();
    }
    for (int j = 0; j < source->LayerCount(); ++j) {
        // Appends until layer j exists. If a layer cannot be added, the copy keeps its points and
        // polygons and goes without the remaining layers.
        while (target->LayerCount() <= j) {
            if (target->AppendLayer() < 0) return;
        }
        const KrzLayer* from = source->LayerAt(j);
        KrzLayer* to = target->LayerAt(j);
        if (from && to) to->CopyFrom(*from);
    }
}

} // namespace krzsdk
