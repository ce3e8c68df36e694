/*
 * Turns a scene mesh into flat triangle corners grouped by material, either as plain corner lists
 * or as host shapes with indices and bounds. convertCorners does the shared work: it locks the
 * layer-0 arrays, counts the corners per material in a first pass, announces the counts to a sink,
 * then converts the polygons in a second pass and appends them one by one. Both passes must accept
 * the same polygons and choose the same materials, because the shape sink derives reversed indices
 * from the announced counts. Small helpers convert matrices and texture coordinates.
 */
#include "Skelder/SkelderMeshShapes.h"

#include "TpxDevices/Devices.h"

#include "foundation/KrzColor.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using namespace krzsdk;

// A read lock on an array for the length of a conversion: its values as T (null when the array is
// missing, of another value size or locked for writing) and their count.
template <typename T>
class LockedValues {
public:
    LockedValues() = default;
    explicit LockedValues(KrzLayerElementArray* array) : m_array(array)
    {
        // The value size is compared before locking, so a mismatch leaves m_data null and nothing
        // to release. Without the test, at() would step through the array with the wrong stride.
        if (m_array == nullptr || m_array->GetElementSize() != static_cast<int>(sizeof(T))) return;
        const int count = m_array->Count();
        void* data = m_array->GetLocked(KrzLayerElementArray::ReadAccess);
        if (data == nullptr) return;
        m_data = data;
        m_count = count > 0 ? count : 0;
    }
    ~LockedValues()
    {
        if (m_data != nullptr) m_array->Release(m_data);
    }
    // A copy would release the same lock a second time.
    LockedValues(const LockedValues&) = delete;
    LockedValues& operator=(const LockedValues&) = delete;

    // Entry i, or null outside the array.
    const T* at(std::int64_t i) const
    {
        return m_data != nullptr && i >= 0 && i < m_count ? static_cast<const T*>(m_data) + i : nullptr;
    }

private:
    KrzLayerElementArray* m_array = nullptr;
    void* m_data = nullptr;
    std::int64_t m_count = 0;
};

// How one attribute element is read: its mapping, whether it goes through its index array, its
// locked arrays and the index of the corner before (0 at the start).
template <typename T>
class AttributeReader {
public:
    // The members are initialised in declaration order, and each lock is held until the reader
    // goes away. A null element leaves both arrays empty and the mapping at None.
    explicit AttributeReader(KrzLayerElementTemplate<T>* element)
        : m_element(element),
          m_direct(element != nullptr ? element->GetDirectArray() : nullptr),
          m_index(element != nullptr && element->GetReferenceMode() != KrzReferenceMode::Direct ? element->GetIndexArray()
                                                                                                : nullptr)
    {
        if (element != nullptr) {
            m_mapping = element->GetMappingMode();
            // Kept apart from m_index so that an indexed element whose index array could not be
            // locked gives null for its corners, rather than reading the direct array by raw
            // corner number.
            m_indexed = element->GetReferenceMode() != KrzReferenceMode::Direct;
        }
    }

    bool exists() const { return m_element != nullptr; }
    KrzMappingMode mapping() const { return m_mapping; }

    // The value of a corner, or null when its index falls outside the arrays.
    const T* value(std::int64_t controlPoint, std::int64_t polygonVertex, std::int64_t polygon)
    {
        if (m_element == nullptr) return nullptr;
        switch (m_mapping) {
        case KrzMappingMode::ByControlPoint: m_previous = controlPoint; break;
        case KrzMappingMode::ByPolygonVertex: m_previous = polygonVertex; break;
        case KrzMappingMode::ByPolygon: m_previous = polygon; break;
        // Other mappings leave m_previous at its initial 0, because the mapping of a reader does
        // not change. Such an element gives entry 0, through its index array when it has one, to
        // all corners.
        default: break;
        }
        std::int64_t index = m_previous;
        if (m_indexed) {
            const std::int32_t* entry = m_index.at(index);
            if (entry == nullptr) return nullptr;
            index = *entry;
        }
        return m_direct.at(index);
    }

private:
    KrzLayerElementTemplate<T>* m_element;
    LockedValues<T> m_direct;
    LockedValues<std::int32_t> m_index;
    KrzMappingMode m_mapping = KrzMappingMode::None;
    bool m_indexed = false;
    std::int64_t m_previous = 0;
};

// The low eight bits of the integer part of 255 c + 0.5 (0 for values no integer holds).
std::uint8_t colourByte(double channel)
{
    const double scaled = 255.0 * channel + 0.5;
    // The negated test also catches NaN, which fails both comparisons. 9.0e18 lies just below
    // 2^63, so the cast to a 64-bit integer stays defined.
    if (!(scaled > -9.0e18 && scaled < 9.0e18)) return 0;
    // Values outside [0, 1] wrap instead of clamping: 1.0 gives 255.5 and so 255, 0.5 gives 128,
    // while 2.0 gives 510, whose low byte is 254.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
}

// The material rule: an index in range becomes the current material, any other keeps it.
void applyMaterial(const LockedValues<std::int32_t>& indices, bool byPolygon, std::int64_t polygon, int materialCount,
                   int& current)
{
    if (!byPolygon) {
        current = 0;
        return;
    }
    const std::int32_t* index = indices.at(polygon);
    // With two materials, the entries 1, 7, -1, 0 select 1, 1, 1, 0. The result can therefore
    // index the per-material arrays without another check.
    if (index != nullptr && *index >= 0 && *index < materialCount) current = *index;
}

} // namespace

float skelderToFloat(double value)
{
    if (value > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    // NaN fails both comparisons above and is converted as NaN.
    return static_cast<float>(value);
}

namespace {

// The conversion both entry points share. `sink.Begin(counts, colours)` receives the exact corner
// count of every material and whether colours can be read; `sink.Append(material, corners, size)`
// each converted polygon in order. Returns the attribute flags.
template <typename Sink>
std::uint32_t convertCorners(KrzMesh* mesh, int materialCount, Sink& sink)
{
    std::uint32_t flags = 0;
    if (mesh == nullptr) return flags;
    const int polygons = mesh->GetPolygonCount();
    // Returning before Begin leaves the sink without lists or shapes, whatever the material count.
    if (polygons <= 0) return flags;
    const int materials = std::max(materialCount, 1);

    KrzLayer* layer = mesh->LayerCount() > 0 ? mesh->LayerAt(0) : nullptr;
    KrzLayerElementMaterial* materialElement = layer != nullptr ? layer->GetMaterialElement() : nullptr;
    const bool byPolygon = materialElement != nullptr && materialElement->GetMappingMode() == KrzMappingMode::ByPolygon;
    KrzLayerElementArrayInt* materialArray = nullptr;
    if (byPolygon) mesh->MaterialIndexArray(&materialArray);
    const LockedValues<std::int32_t> materialIndices(materialArray);

    const std::int64_t cornerCount = mesh->CornerCount();
    const std::int32_t* corners = mesh->PolygonCornerIndices();
    const std::int64_t pointCount = mesh->GetControlPointsCount();
    const KrzVector4* points = mesh->GetControlPoints();

    // The corners of polygon p when it is converted: 3 or 4 corners, all inside the corner list and
    // naming control points of the mesh; 0 otherwise.
    auto convertedSize = [&](int p, std::int64_t& first) -> int {
        const KrzMeshPolygon* record = mesh->PolygonRecord(p);
        if (record == nullptr || (record->size != 3 && record->size != 4) || corners == nullptr || points == nullptr)
            return 0;
        first = record->firstCorner;
        // Tested in 64 bits before corners is read at first + k. A polygon of 4 starting at corner
        // 10 needs a cornerCount of at least 14.
        if (first < 0 || first + record->size > cornerCount) return 0;
        for (int k = 0; k < record->size; ++k) {
            const std::int64_t point = corners[first + k];
            if (point < 0 || point >= pointCount) return 0;
        }
        return record->size;
    };

    // First pass: the exact corner count of every material (the second pass converts the same
    // polygons).
    std::vector<std::size_t> counts(static_cast<std::size_t>(materials), 0);
    int current = 0;
    for (int p = 0; p < polygons; ++p) {
        std::int64_t first = 0;
        const int size = convertedSize(p, first);
        // A dropped polygon does not reach applyMaterial, so its material entry is not carried to
        // the polygons after it. The second pass skips in the same way.
        if (size == 0) continue;
        applyMaterial(materialIndices, byPolygon, p, materials, current);
        // A quadrilateral becomes two triangles: one triangle and two quadrilaterals of a material
        // count 3 + 6 + 6 = 15 corners.
        counts[static_cast<std::size_t>(current)] += size == 3 ? 3 : 6;
    }

    AttributeReader<KrzVector4> normals(layer != nullptr ? layer->GetNormalElement() : nullptr);
    AttributeReader<KrzVector2> uvs(layer != nullptr ? layer->GetUVElement(KrzTextureChannelFirst) : nullptr);
    AttributeReader<KrzColor> colours(layer != nullptr ? layer->GetVertexColorElement() : nullptr);
    // Colours with another mapping are not read at all, unlike normals and texture coordinates,
    // for which the reader uses the polygon's entry or entry 0.
    const bool colourMapped =
        colours.mapping() == KrzMappingMode::ByControlPoint || colours.mapping() == KrzMappingMode::ByPolygonVertex;
    // These two flags report that the element exists, even when its arrays could not be locked;
    // the colour flag below needs a value that was actually read.
    if (normals.exists()) flags |= kSkelderHasNormals;
    if (uvs.exists()) flags |= kSkelderHasUVs;
    sink.Begin(counts, colourMapped);

    // Second pass.
    current = 0;
    SkelderCorner polygon[4];
    for (int p = 0; p < polygons; ++p) {
        std::int64_t first = 0;
        const int size = convertedSize(p, first);
        if (size == 0) continue;
        for (int k = 0; k < size; ++k) {
            SkelderCorner& corner = polygon[k];
            // The buffer is reused, so without this reset a corner whose attribute is missing
            // would keep the value of an earlier polygon.
            corner = SkelderCorner();
            const std::int64_t pv = first + k;
            const std::int64_t cp = corners[pv];
            if (const KrzVector4* normal = normals.value(cp, pv, p)) {
                for (int i = 0; i < 3; ++i) corner.normal[i] = skelderToFloat((*normal)[i]);
            }
            if (const KrzVector2* uv = uvs.value(cp, pv, p)) {
                corner.uv[0] = skelderToFloat(uv->x);
                corner.uv[1] = skelderToFloat(uv->y);
            }
            if (colourMapped) {
                if (const KrzColor* colour = colours.value(cp, pv, p)) {
                    for (int i = 0; i < 4; ++i) corner.color[i] = colourByte((*colour)[i]);
                    flags |= kSkelderHasColors;
                }
            }
            const KrzVector4& point = points[cp];
            for (int i = 0; i < 3; ++i) corner.position[i] = skelderToFloat(point[i]);
        }
        // Repeats the choice of the first pass, starting again from 0, so the corners appended per
        // material match the announced counts.
        applyMaterial(materialIndices, byPolygon, p, materials, current);
        sink.Append(current, polygon, size);
    }
    return flags;
}

// Corners 0, 1, 2 of a polygon, and 2, 3, 0 for a quadrilateral.
constexpr int kTriangleOrder[6] = {0, 1, 2, 2, 3, 0};

struct ListSink {
    std::vector<std::vector<SkelderCorner>>& lists;

    void Begin(const std::vector<std::size_t>& counts, bool)
    {
        lists.resize(counts.size());
        for (std::size_t k = 0; k < counts.size(); ++k) lists[k].reserve(counts[k]);
    }
    void Append(int material, const SkelderCorner* corners, int size)
    {
        std::vector<SkelderCorner>& list = lists[static_cast<std::size_t>(material)];
        for (int i = 0; i < (size == 4 ? 6 : 3); ++i) list.push_back(corners[kTriangleOrder[i]]);
    }
};

// Fills one shape per material straight from the corners: each array sized once, the index list
// (reversed for clockwise front faces) and the bounds as the corners arrive.
struct ShapeSink {
    std::vector<kiv::Shape> shapes;
    std::vector<std::size_t> counts;
    bool counterClockwise = Tpx::Devices::Sys::FrontIsCounterClockwise();
    bool colours = false;

    void Begin(const std::vector<std::size_t>& total, bool withColours)
    {
        counts = total;
        colours = withColours;
        shapes.resize(total.size());
        for (std::size_t k = 0; k < total.size(); ++k) {
            const std::size_t n = total[k];
            if (n == 0) continue;
            kiv::Shape& shape = shapes[k];
            // Stored now because a shape's place in the result shifts once empty ones are removed:
            // with materials 0 and 2 in use, material 2 ends up at position 1.
            shape.materialIndex = static_cast<std::int32_t>(k);
            shape.positions.reserve(n);
            shape.normals.reserve(n);
            shape.texCoords.reserve(n);
            if (colours) shape.colors.reserve(n);
            shape.indices.reserve(n);
        }
    }
    void Append(int material, const SkelderCorner* corners, int size)
    {
        kiv::Shape& shape = shapes[static_cast<std::size_t>(material)];
        const std::size_t n = counts[static_cast<std::size_t>(material)];
        for (int i = 0; i < (size == 4 ? 6 : 3); ++i) {
            const SkelderCorner& corner = corners[kTriangleOrder[i]];
            const std::size_t at = shape.positions.size();
            const kiv::Vec<3, float>& position =
                shape.positions.emplace_back(corner.position[0], corner.position[1], corner.position[2]);
            shape.normals.emplace_back(corner.normal[0], corner.normal[1], corner.normal[2]);
            shape.texCoords.emplace_back(corner.uv[0], corner.uv[1]);
            // Corners without a colour add zeros, which keeps the array in step with the
            // positions.
            if (colours) shape.colors.emplace_back(corner.color[0], corner.color[1], corner.color[2], corner.color[3]);
            // For clockwise front faces the indices count down from n - 1. With n = 6 they are 5,
            // 4, 3, 2, 1, 0, so each triangle is read backwards and its winding flips. The
            // subtraction relies on n being the final corner count; a smaller n would wrap around.
            shape.indices.push_back(static_cast<std::uint32_t>(counterClockwise ? at : n - 1 - at));
            for (int c = 0; c < 3; ++c) {
                // A NaN coordinate compares false and leaves the bound as it was.
                shape.boundsMin[c] = std::min(shape.boundsMin[c], position[c]);
                shape.boundsMax[c] = std::max(shape.boundsMax[c], position[c]);
            }
        }
    }
};

} // namespace

SkelderMaterialVertexLists buildMaterialVertexLists(KrzMesh* mesh, int materialCount)
{
    SkelderMaterialVertexLists out;
    ListSink sink{out.lists};
    out.flags = convertCorners(mesh, materialCount, sink);
    return out;
}

std::vector<kiv::Shape> buildMeshShapes(KrzMesh* mesh, int materialCount)
{
    ShapeSink sink;
    const std::uint32_t flags = convertCorners(mesh, materialCount, sink);
    std::vector<kiv::Shape> shapes;
    shapes.reserve(sink.shapes.size());
    for (kiv::Shape& shape : sink.shapes) {
        if (shape.positions.empty()) continue;
        // Colours only when some corner got one.
        if ((flags & kSkelderHasColors) == 0) std::vector<kiv::Color>().swap(shape.colors);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

void transformTexCoords(kiv::Shape& shape, const kiv::Mat<4, float>& t)
{
    for (kiv::Vec<2, float>& uv : shape.texCoords) {
        // Both inputs are copied first because uv[0] is overwritten before the second line needs
        // u.
        const float u = uv[0];
        const float v = uv[1];
        // Row 3 holds the translation, and row 2 drops out because the third component is 0. With
        // t(0, 0) = 2, t(1, 0) = 0 and t(3, 0) = 0.5, u = 0.25 becomes 1.
        uv[0] = u * t(0, 0) + v * t(1, 0) + t(3, 0);
        uv[1] = u * t(0, 1) + v * t(1, 1) + t(3, 1);
    }
}

kiv::Mat<4, float> toFloatMatrix(const KrzMatrix& matrix)
{
    kiv::Mat<4, float> out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out(r, c) = skelderToFloat(matrix.Get(r, c));
    return out;
}

kiv::Mat<4, float> geometricTransform(const KrzNode* node)
{
    // A null node gives a default-constructed matrix.
    if (node == nullptr) return kiv::Mat<4, float>();
    const KrzMatrix composed(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                             node->GetGeometricScaling(0));
    return toFloatMatrix(composed);
}
