// World matrices and the poly-mesh sample readers.
#include "components/alembic/KrzAlembicMeshReader.h"

#include "components/alembic/KrzAlembicSchema.h"
#include "foundation/KrzMemory.h"

#include <cmath>

namespace krzsdk {

// Supplies the data a mesh import starts from: world matrices built up the parent chain, and
// positions, normals and UVs read as floats into a caller's buffer. A caller asks for a count,
// taken near time 0, reserves room for it and then fetches at the wanted time. The fetch compares
// that count with its own sample and fails on a difference, so a changing mesh does not overrun a
// buffer sized by the count. The variants ending in At compute the matrix themselves and pass on
// to the plain ones. Reserve manages the shared buffer, but the fetch methods write to whatever
// pointer they are given.
void KrzAlembicWorldMatrix::SetIdentity() noexcept
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// The product is built in a separate matrix, so assigning it back to an operand, as Compute does,
// does not disturb the sums.
KrzAlembicWorldMatrix KrzAlembicWorldMatrix::operator*(const KrzAlembicWorldMatrix& other) const noexcept
{
    KrzAlembicWorldMatrix result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += m[r][k] * other.m[k][c];
            result.m[r][c] = sum;
        }
    }
    return result;
}

namespace {

// The matrix of an Xform's sample nearest time; identity when it cannot be read.
KrzAlembicWorldMatrix XformMatrix(const abc::IObject& object, double time) noexcept
{
    KrzAlembicWorldMatrix matrix;
    const abc::IXform xform(object);
    abc::XformSample sample;
    // The matrix starts as identity, so an unreadable Xform drops out of the product and its
    // ancestors still count.
    if (!xform.getSchema().get(sample, abc::ISampleSelector(time, abc::ISampleSelector::kNearIndex))) return matrix;
    const abc::M44d value = sample.getMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix.m[r][c] = value.m[r][c];
    return matrix;
}

abc::ISampleSelector Near(double time) noexcept
{
    return abc::ISampleSelector(time, abc::ISampleSelector::kNearIndex);
}

bool IsPolyMesh(const abc::IObject& object) noexcept
{
    // Validity comes first, so the header is not read from an invalid object.
    return object.valid() && abc::IPolyMesh::matches(object.getHeader());
}

abc::IPolyMesh OpenMesh(const abc::IObject& object) noexcept
{
    return abc::IPolyMesh(object);
}

// Positions of float32 × 3 only: the readers hand out floats.
const abc::IArrayProperty* Positions(const abc::IPolyMesh& mesh) noexcept
{
    // The pointer refers to the property the mesh's schema hands out, so callers keep the mesh in
    // a local while they use it.
    const abc::IArrayProperty& positions = mesh.getSchema().getPositionsProperty();
    if (!positions.valid() || positions.getDataType() != abc::DataType(abc::kFloat32POD, 3)) return nullptr;
    return &positions;
}

// Turns away other scopes, such as constant or uniform; CreateMesh then computes the normals
// instead.
bool NormalScope(const abc::IGeomParam& normals) noexcept
{
    const abc::GeometryScope scope = normals.getScope();
    return scope == abc::kVaryingScope || scope == abc::kVertexScope || scope == abc::kFacevaryingScope;
}

// On a value past 32 bits, count keeps its old content. The tighter int limit is left to the
// callers.
bool ToCount(std::uint64_t value, std::uint32_t& count) noexcept
{
    if (value > UINT32_MAX) return false;
    count = static_cast<std::uint32_t>(value);
    return true;
}

// Point through W, divided by w; the sums in double, stored as floats.
void TransformPoints(float* values, std::uint64_t count, const KrzAlembicWorldMatrix& w) noexcept
{
    for (std::uint64_t i = 0; i < count; ++i) {
        float* p = values + i * 3;
        // The inputs are copied first because the lines below overwrite them one at a time.
        const double x = p[0], y = p[1], z = p[2];
        // Without a projective part the fourth column is 0 0 0 1 and h is 1: a last row of 10 0 0
        // 1 moves (1, 2, 3) to (11, 2, 3).
        const double h = x * w.m[0][3] + y * w.m[1][3] + z * w.m[2][3] + w.m[3][3];
        p[0] = abc::AbcToFloat((x * w.m[0][0] + y * w.m[1][0] + z * w.m[2][0] + w.m[3][0]) / h);
        p[1] = abc::AbcToFloat((x * w.m[0][1] + y * w.m[1][1] + z * w.m[2][1] + w.m[3][1]) / h);
        p[2] = abc::AbcToFloat((x * w.m[0][2] + y * w.m[1][2] + z * w.m[2][2] + w.m[3][2]) / h);
    }
}

// Directions through the inverse transpose of W's upper 3×3 (the cofactors over the determinant;
// the cofactors alone when the determinant is 0, so a flat transform still gives finite values).
void TransformNormals(float* values, std::uint64_t count, const KrzAlembicWorldMatrix& w) noexcept
{
    const auto& a = w.m;
    // The signs are already folded into the order of the products, so no alternating sign is
    // applied later.
    double cofactor[3][3];
    cofactor[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    cofactor[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    cofactor[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    cofactor[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    cofactor[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    cofactor[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    cofactor[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    cofactor[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    cofactor[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const double determinant = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
    // A flattening of z has determinant 0 and scale 1: normal (0, 0, 1) stays as it is, and (1, 0,
    // 0) becomes zero. A determinant that is not finite is handled the same way.
    const double scale = determinant != 0.0 && std::isfinite(determinant) ? 1.0 / determinant : 1.0;
    // (A⁻¹)ᵀ = cofactor / det, so n'_j = Σ_i n_i · cofactor[i][j] / det.
    for (std::uint64_t i = 0; i < count; ++i) {
        float* n = values + i * 3;
        const double x = n[0], y = n[1], z = n[2];
        // A scale of 2 along x gives cofactors 1, 2, 2 on the diagonal and determinant 2, so (1,
        // 1, 0) becomes (0.5, 1, 0). The result is not brought back to unit length.
        for (int j = 0; j < 3; ++j)
            n[j] = abc::AbcToFloat((x * cofactor[0][j] + y * cofactor[1][j] + z * cofactor[2][j]) * scale);
    }
}

} // namespace

void KrzAlembicWorldMatrix::Compute(const abc::IObject& object, double time) noexcept
{
    SetIdentity();
    for (abc::IObject current = object; current.valid(); current = current.getParent()) {
        // Each ancestor is multiplied on the right because points are row vectors and pass the
        // innermost matrix first. With a child that moves x by 1 under a parent that scales by 2,
        // x = 0 ends at 2; the opposite order would give 1.
        if (KrzAlembicIsXform(current)) *this = *this * XformMatrix(current, time);
    }
}

KrzAlembicMeshReader::~KrzAlembicMeshReader()
{
    // The reader is the sole owner, as copying is deleted; pointers from GetBuffer end with it.
    KrzFreeIfSet(mBuffer);
}

bool KrzAlembicMeshReader::Reserve(std::uint64_t floatCount) noexcept
{
    // Checked before the multiplication, which could otherwise wrap to a small size and pass the
    // next test.
    if (floatCount > UINT64_MAX / 4) return false;
    const std::uint64_t bytes = floatCount * 4;
    if (bytes > UINT32_MAX) return false;
    if (mCapacity < bytes) {
        // Growth may move the buffer, so a pointer taken from GetBuffer earlier must be fetched
        // again. On failure the members keep the old buffer and capacity.
        void* grown = KrzRealloc(mBuffer, static_cast<std::size_t>(bytes));
        if (grown == nullptr) return false;
        mBuffer = static_cast<float*>(grown);
        mCapacity = static_cast<std::uint32_t>(bytes);
    }
    // Asking for 0 floats on a fresh reader returns false, as nothing has been allocated.
    return mBuffer != nullptr;
}

bool KrzAlembicMeshReader::GetPointCount(const abc::IObject& object, std::uint32_t& count) const noexcept
{
    if (!IsPolyMesh(object)) return false;
    const abc::IPolyMesh mesh = OpenMesh(object);
    const abc::IArrayProperty* positions = Positions(mesh);
    abc::Dimensions dimensions;
    if (positions == nullptr || positions->getNumSamples() == 0 || !positions->getDimensions(dimensions, Near(0.0))) return false;
    return ToCount(dimensions.numPoints(), count);
}

bool KrzAlembicMeshReader::GetNormalCount(const abc::IObject& object, std::uint32_t& count) const noexcept
{
    if (!IsPolyMesh(object)) return false;
    const abc::IPolyMesh mesh = OpenMesh(object);
    const abc::IGeomParam& normals = mesh.getSchema().getNormalsParam();
    std::uint64_t expanded = 0;
    // The count is taken after indices are applied: 8 values used through 24 indices count as 24,
    // the same measure FetchNormals compares.
    if (!normals.valid() || !NormalScope(normals) || !normals.getExpandedCount(expanded, Near(0.0))) return false;
    return ToCount(expanded, count);
}

bool KrzAlembicMeshReader::GetUVCount(const abc::IObject& object, std::uint32_t& count) const noexcept
{
    if (!IsPolyMesh(object)) return false;
    const abc::IPolyMesh mesh = OpenMesh(object);
    const abc::IGeomParam& uvs = mesh.getSchema().getUVsParam();
    std::uint64_t values = 0;
    // Counts the stored values, since BuildUVs keeps the indices in an array of their own.
    if (!uvs.valid() || !uvs.getValueCount(values, Near(0.0))) return false;
    return ToCount(values, count);
}

bool KrzAlembicMeshReader::FetchPositions(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                                          const KrzAlembicWorldMatrix& matrix, double time) const noexcept
{
    if (!IsPolyMesh(object) || buffer == nullptr || count == nullptr) return false;
    const abc::IPolyMesh mesh = OpenMesh(object);
    const abc::IArrayProperty* positions = Positions(mesh);
    std::uint64_t points = 0;
    abc::Dimensions dimensions;
    // A missing property leaves points at 0. The read below is reached only with points above 0,
    // so positions is not null there.
    if (positions != nullptr && positions->getDimensions(dimensions, Near(time))) points = dimensions.numPoints();
    if (*count < 0 || points != static_cast<std::uint64_t>(*count)) return false;
    if (points == 0) return true;
    // The size is in bytes: three floats of 4 bytes make 12 per point.
    if (!positions->getAs(buffer, points * 12, Near(time))) return false;
    if (transform) TransformPoints(buffer, points, matrix);
    return true;
}

bool KrzAlembicMeshReader::FetchNormals(const abc::IGeomParam& normals, float* buffer, std::int32_t* count, bool transform,
                                        const KrzAlembicWorldMatrix& matrix, double time) const noexcept
{
    if (buffer == nullptr || count == nullptr || !normals.valid() || !NormalScope(normals)) return false;
    std::uint64_t expanded = 0;
    if (!normals.getExpandedCount(expanded, Near(time))) return false;
    // An empty sample is a failure here, unlike in FetchPositions and FetchUVs, so BuildNormals
    // falls back to computed normals.
    if (expanded == 0 || *count < 0 || expanded != static_cast<std::uint64_t>(*count)) return false;
    // Takes a number of normals, not bytes; the buffer must hold three floats for each.
    if (!normals.getExpanded(buffer, expanded, Near(time))) return false;
    if (transform) TransformNormals(buffer, expanded, matrix);
    return true;
}

bool KrzAlembicMeshReader::FetchUVs(const abc::IGeomParam& uvs, float* buffer, std::int32_t* count, bool /*transform*/,
                                    const KrzAlembicWorldMatrix& /*matrix*/, double time) const noexcept
{
    if (buffer == nullptr || count == nullptr || !uvs.valid()) return false;
    std::uint64_t values = 0;
    if (!uvs.getValueCount(values, Near(time)) || *count < 0 || values != static_cast<std::uint64_t>(*count)) return false;
    // Two floats make 8 bytes per value. A matching count of 0 succeeds without a read.
    return values == 0 || uvs.getValueProperty().getAs(buffer, values * 8, Near(time));
}

bool KrzAlembicMeshReader::FetchPositionsAt(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                                            double time) const noexcept
{
    if (!IsPolyMesh(object) || buffer == nullptr) return false;
    KrzAlembicWorldMatrix matrix;
    // Without transform the parent walk is saved, and FetchPositions ignores the identity passed
    // to it. A null count is caught there too.
    if (transform) matrix.Compute(object, time);
    return FetchPositions(object, buffer, count, transform, matrix, time);
}

bool KrzAlembicMeshReader::FetchNormalsAt(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                                          double time) const noexcept
{
    if (!IsPolyMesh(object) || buffer == nullptr) return false;
    KrzAlembicWorldMatrix matrix;
    if (transform) matrix.Compute(object, time);
    // Held in a local so that the normals parameter passed by reference stays valid during the
    // fetch.
    const abc::IPolyMesh mesh = OpenMesh(object);
    return FetchNormals(mesh.getSchema().getNormalsParam(), buffer, count, transform, matrix, time);
}

bool KrzAlembicMeshReader::FetchUVsAt(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                                      double time) const noexcept
{
    if (!IsPolyMesh(object) || buffer == nullptr) return false;
    KrzAlembicWorldMatrix matrix;
    if (transform) matrix.Compute(object, time);
    const abc::IPolyMesh mesh = OpenMesh(object);
    // FetchUVs ignores the matrix, so the values are the same with and without transform.
    return FetchUVs(mesh.getSchema().getUVsParam(), buffer, count, transform, matrix, time);
}

} // namespace krzsdk
