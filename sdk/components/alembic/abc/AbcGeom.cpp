// Schema matching, transform ops and their matrices, geometry parameters, the geometry schemas and
// material network nodes.
#include "components/alembic/abc/AbcGeom.h"

#include "foundation/math/KrzMatrix.h"

#include <cmath>
#include <cstring>

namespace krzsdk::abc {

// Turns the generic objects and properties of an archive into typed transforms, meshes, curves,
// patches and materials. A typed object is first matched by its metadata, then hands its schema
// compound to a schema constructor, which opens the named properties inside it; a failed match
// passes on an invalid compound, so the schema is invalid too. Sample reads then take a selector,
// check stored types before using the data, and report failure by returning false. Transform
// samples go through setOps before a matrix can be composed from them, and translation, rotation
// and scale are all taken from that matrix.
bool MatchesSchema(const MetaData& metaData, const char* title, const char* defaultName,
                   SchemaInterpMatching matching) noexcept
{
    if (matching == kNoMatching) return true;
    if (title == nullptr || defaultName == nullptr) return false;
    if (matching == kSchemaTitleMatching) return metaData.is("schema", title);
    // "<title>:<defaultName>", compared in place (this runs for every object walked).
    char full[128];
    const std::size_t length = std::strlen(title);
    // Two bytes are kept for the colon and the terminator, so a title of up to 126 characters fits
    // in the 128 byte buffer; a longer one counts as no match under the strict modes, before the
    // bare title is tried.
    if (length + 2 > sizeof full) return false;
    std::memcpy(full, title, length);
    full[length] = ':';
    full[length + 1] = '\0';
    if (metaData.is("schemaObjTitle", full, defaultName) || metaData.is("schema", full, defaultName)) return true;
    return matching == kStrictOrTitleMatching && metaData.is("schema", title);
}

GeometryScope GetGeometryScope(const MetaData& metaData) noexcept
{
    const KrzString scope = metaData.get("geoScope");
    if (scope.IsEmpty() || scope == "con") return kConstantScope;
    if (scope == "uni") return kUniformScope;
    if (scope == "var") return kVaryingScope;
    if (scope == "vtx") return kVertexScope;
    if (scope == "fvr") return kFacevaryingScope;
    return kUnknownScope;
}

ITypedObject::ITypedObject(const IObject& parent, const char* name, const char* title, const char* defaultName) noexcept
    : ITypedObject(IObject(parent, name), title, defaultName)
{
}

// Both members are assigned together at the end, after every check has passed, so a wrong schema
// or a missing compound leaves the object and the compound at their defaults. Derived classes rely
// on this when they build their schema from mCompound.
ITypedObject::ITypedObject(const IObject& object, const char* title, const char* defaultName) noexcept
{
    if (!object.valid() || !MatchesSchema(object.getMetaData(), title, defaultName)) return;
    ICompoundProperty compound(object.getProperties(), defaultName);
    if (!compound.valid()) return;
    mObject = object;
    mCompound = compound;
}

namespace {

// Sampling 0 of the archive stands in for schemas that lack the property their own sampling comes
// from. The schema constructors call this even when nothing matched and the compound is invalid,
// and they keep the returned pointer without owning it.
const TimeSampling* DefaultSampling(const ICompoundProperty& compound) noexcept
{
    return compound.getObject().getArchive().getTimeSampling(0);
}

// A scalar or array member that exists and changes over its samples.
bool Changes(const ICompoundProperty& compound, const char* name) noexcept
{
    // A missing member counts as unchanged, and so does a compound one, since its header has no
    // samples of its own to compare here.
    const PropertyHeader* header = compound.getPropertyHeader(name);
    return header != nullptr && !header->isCompound() && header->firstChanged != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Transforms

M44d M44d::identity() noexcept
{
    M44d result{};
    for (int i = 0; i < 4; ++i) result.m[i][i] = 1.0;
    return result;
}

M44d operator*(const M44d& a, const M44d& b) noexcept
{
    M44d result{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0.0;
            // Row of a times column of b, summed into a separate result, so an operand may also be
            // the target of the assignment, as in getMatrix.
            for (int k = 0; k < 4; ++k) sum += a.m[row][k] * b.m[k][column];
            result.m[row][column] = sum;
        }
    }
    return result;
}

// The counts set how far setOps and getMatrix step through the flat value list, so both must use
// this one function. Zero marks an unknown type and makes setOps refuse the whole list.
std::size_t XformOpChannelCount(std::uint8_t opType) noexcept
{
    switch (opType) {
    case kScaleOperation:
    case kTranslateOperation: return 3;
    case kRotateOperation: return 4;
    case kMatrixOperation: return 16;
    case kRotateXOperation:
    case kRotateYOperation:
    case kRotateZOperation: return 1;
    default: return 0;
    }
}

XformOperationType XformSample::getOpType(std::size_t index) const noexcept
{
    // An index past the end gives kScaleOperation, which is also a real op type, so callers must
    // compare the index with getNumOps to tell the two apart.
    if (index >= getNumOps()) return kScaleOperation;
    return static_cast<XformOperationType>(mOps[static_cast<int>(index)] >> 4);
}

// Works in two passes: the first checks each op and adds up the channels, the second copies ops
// and values. The type sits in the high four bits of an op byte, so 0x10 is a translation with 3
// channels. A refused list leaves the sample without ops, which getMatrix turns into identity.
bool XformSample::setOps(const std::uint8_t* ops, std::size_t count, const double* values, std::size_t valueCount) noexcept
{
    mOps.Free();
    mValues.Free();
    std::size_t channels = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t opChannels = XformOpChannelCount(static_cast<std::uint8_t>(ops[i] >> 4));
        if (opChannels == 0) return false;
        channels += opChannels;
    }
    if (count > 255 || !mOps.Resize(static_cast<int>(count)) || (channels != 0 && !mValues.Resize(static_cast<int>(channels)))) {
        mOps.Free();
        return false;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        mOps[static_cast<int>(i)] = ops[i];
        const std::uint8_t type = static_cast<std::uint8_t>(ops[i] >> 4);
        const std::size_t opChannels = XformOpChannelCount(type);
        for (std::size_t c = 0; c < opChannels; ++c) {
            double value = 0.0;
            // Defaults make an op without values neutral: scale 1, other channels 0, and for a
            // matrix ones at channels 0, 5, 10 and 15, the diagonal. With a translation, a scale
            // and 4 values, the translation takes values 0 to 2, the scale's x takes value 3, and
            // its y and z stay 1.
            if (type == kScaleOperation) value = 1.0;
            if (type == kMatrixOperation && c % 5 == 0) value = 1.0;
            if (values != nullptr && at + c < valueCount) value = values[at + c];
            mValues[static_cast<int>(at + c)] = value;
        }
        // Advances by the full channel count even where values ran out, so each op's channels
        // start at the place getMatrix expects.
        at += opChannels;
    }
    return true;
}

namespace {

// Rotation about a normalised axis for row vectors (the transpose of the column-vector form).
M44d AxisRotation(double x, double y, double z, double degrees) noexcept
{
    M44d result = M44d::identity();
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length is caught as well as a zero one. An
    // axis without a usable direction gives identity instead of dividing by that length.
    if (!(length > 0.0) || !std::isfinite(length)) return result;
    x /= length;
    y /= length;
    z /= length;
    const double radians = degrees * (3.14159265358979323846 / 180.0);
    const double c = std::cos(radians), s = std::sin(radians), t = 1.0 - c;
    // With the z axis and 90 degrees, c is 0 and s is 1, so row 0 becomes (0, 1, 0): the point (1,
    // 0, 0) lands on (0, 1, 0). Swapping the signs of the s terms would turn every rotation the
    // other way.
    result.m[0][0] = c + t * x * x;
    result.m[0][1] = t * x * y + s * z;
    result.m[0][2] = t * x * z - s * y;
    result.m[1][0] = t * x * y - s * z;
    result.m[1][1] = c + t * y * y;
    result.m[1][2] = t * y * z + s * x;
    result.m[2][0] = t * x * z + s * y;
    result.m[2][1] = t * y * z - s * x;
    result.m[2][2] = c + t * z * z;
    return result;
}

} // namespace

M44d XformSample::getMatrix() const noexcept
{
    M44d matrix = M44d::identity();
    std::size_t at = 0;
    for (int i = 0; i < mOps.GetCount(); ++i) {
        const std::uint8_t type = static_cast<std::uint8_t>(mOps[i] >> 4);
        // Relies on setOps having stored exactly XformOpChannelCount values for each op, so v can
        // be read up to that count without a check here.
        const double* v = mValues.begin() + at;
        M44d op = M44d::identity();
        switch (type) {
        case kScaleOperation:
            op.m[0][0] = v[0];
            op.m[1][1] = v[1];
            op.m[2][2] = v[2];
            break;
        case kTranslateOperation:
            op.m[3][0] = v[0];
            op.m[3][1] = v[1];
            op.m[3][2] = v[2];
            break;
        case kRotateOperation: op = AxisRotation(v[0], v[1], v[2], v[3]); break;
        case kMatrixOperation:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) op.m[r][c] = v[4 * r + c];
            break;
        case kRotateXOperation: op = AxisRotation(1, 0, 0, v[0]); break;
        case kRotateYOperation: op = AxisRotation(0, 1, 0, v[0]); break;
        case kRotateZOperation: op = AxisRotation(0, 0, 1, v[0]); break;
        default: break;
        }
        // The new op goes on the left, so with row vectors it reaches a point before the ops
        // listed earlier. For a translation by 5 in x followed by a scale of 2, x = 1 becomes 2
        // and then 7; the opposite order would give 12.
        matrix = op * matrix;
        at += XformOpChannelCount(type);
    }
    return matrix;
}

namespace {

// Rows are copied to rows, so the translation stays in row 3 and the rotation and scale readers
// below see the axes as rows.
KrzMatrix ToKrzMatrix(const M44d& matrix) noexcept
{
    KrzMatrix result;
    for (int r = 0; r < 4; ++r)
        result.SetRow(r, KrzVector4(matrix.m[r][0], matrix.m[r][1], matrix.m[r][2], matrix.m[r][3]));
    return result;
}

void TranslationOf(const M44d& matrix, double out[3]) noexcept
{
    for (int i = 0; i < 3; ++i) out[i] = matrix.m[3][i];
}

void RotationOf(const KrzMatrix& matrix, double out[3]) noexcept
{
    const KrzVector4 angles = matrix.GetRotation();
    out[0] = angles.x;
    out[1] = angles.y;
    out[2] = angles.z;
}

void ScaleOf(const KrzMatrix& matrix, double out[3]) noexcept
{
    const KrzVector4 scale = matrix.GetScaling();
    out[0] = scale.x;
    out[1] = scale.y;
    out[2] = scale.z;
}

} // namespace

void XformSample::getTranslation(double out[3]) const noexcept
{
    TranslationOf(getMatrix(), out);
}

// Each call composes all ops and decomposes the result again, and the three single-angle getters
// each go through here. A caller that needs more than one part does less work with getTransform.
void XformSample::rotation(double out[3]) const noexcept
{
    RotationOf(ToKrzMatrix(getMatrix()), out);
}

double XformSample::getXRotation() const noexcept
{
    double angles[3];
    rotation(angles);
    return angles[0];
}

double XformSample::getYRotation() const noexcept
{
    double angles[3];
    rotation(angles);
    return angles[1];
}

double XformSample::getZRotation() const noexcept
{
    double angles[3];
    rotation(angles);
    return angles[2];
}

void XformSample::getScale(double out[3]) const noexcept
{
    ScaleOf(ToKrzMatrix(getMatrix()), out);
}

void XformSample::getTransform(double translation[3], double rotationDegrees[3], double scale[3]) const noexcept
{
    const M44d matrix = getMatrix();
    TranslationOf(matrix, translation);
    const KrzMatrix converted = ToKrzMatrix(matrix);
    RotationOf(converted, rotationDegrees);
    ScaleOf(converted, scale);
}

// ".vals" is opened both as a scalar and as an array property because either form is accepted; get
// tries the scalar first. For "isNotConstantIdentity" the presence of the property is recorded and
// its value is not read.
IXformSchema::IXformSchema(const ICompoundProperty& compound) noexcept
    : mCompound(compound), mInherits(compound, ".inherits"), mOps(compound, ".ops"),
      mScalarValues(compound, ".vals"), mArrayValues(compound, ".vals"),
      mHasNotConstantIdentity(compound.getPropertyHeader("isNotConstantIdentity") != nullptr),
      mDefaultSampling(DefaultSampling(compound))
{
}

std::size_t IXformSchema::getNumSamples() const noexcept
{
    return mInherits.valid() ? mInherits.getNumSamples() : 0;
}

const TimeSampling* IXformSchema::getTimeSampling() const noexcept
{
    return mInherits.valid() ? mInherits.getTimeSampling() : mDefaultSampling;
}

bool IXformSchema::isConstant() const noexcept
{
    const bool values = (!mScalarValues.valid() || mScalarValues.isConstant()) &&
                        (!mArrayValues.valid() || mArrayValues.isConstant());
    return values && (!mInherits.valid() || mInherits.isConstant());
}

bool IXformSchema::isConstantIdentity() const noexcept
{
    // Answers from the marker and the constancy of the properties; the ops are not multiplied out
    // to see whether they give identity.
    return !mHasNotConstantIdentity && isConstant();
}

bool IXformSchema::getInheritsXforms(const ISampleSelector& selector) const noexcept
{
    // Inheriting is the fallback: a missing property, another data type or a failed read all give
    // true, and a stored zero read successfully gives false.
    std::uint8_t inherits = 1;
    if (mInherits.valid() && mInherits.getDataType() == DataType(kBooleanPOD, 1) && mInherits.get(&inherits, 1, selector))
        return inherits != 0;
    return true;
}

// Reads ops, then values, then the inherit flag, all with the same selector so that they belong
// together. The sample is reset first, so a false return leaves an identity transform that
// inherits, not the data of an earlier read.
bool IXformSchema::get(XformSample& sample, const ISampleSelector& selector) const noexcept
{
    sample = XformSample();
    if (!valid()) return false;
    // 255 is the most a one-byte extent can express, and also the highest op count setOps accepts.
    // Without an ".ops" property opCount stays 0 and the array is not read.
    std::uint8_t ops[255];
    std::size_t opCount = 0;
    if (mOps.valid()) {
        if (mOps.getDataType().pod != kUint8POD) return false;
        opCount = mOps.getDataType().extent;
        if (!mOps.get(ops, opCount, selector)) return false;
    }
    double values[255];
    std::size_t valueCount = 0;
    // Declared outside the branch because valuePointer may point into it; it has to live until
    // setOps has copied the values.
    ArraySample arrayValues;
    const double* valuePointer = values;
    if (mScalarValues.valid()) {
        if (mScalarValues.getDataType().pod != kFloat64POD) return false;
        valueCount = mScalarValues.getDataType().extent;
        if (!mScalarValues.get(values, valueCount * 8, selector)) return false;
    } else if (mArrayValues.valid()) {
        if (mArrayValues.getDataType() != DataType(kFloat64POD, 1) || !mArrayValues.get(arrayValues, selector)) return false;
        valuePointer = arrayValues.data<double>();
        valueCount = static_cast<std::size_t>(arrayValues.size());
    }
    if (!sample.setOps(ops, opCount, valuePointer, valueCount)) return false;
    sample.setInheritsXforms(getInheritsXforms(selector));
    return true;
}

IXform::IXform(const IObject& parent, const char* name) noexcept
    : ITypedObject(parent, name, getSchemaTitle(), getDefaultSchemaName()), mSchema(mCompound)
{
}

IXform::IXform(const IObject& object) noexcept
    : ITypedObject(object, getSchemaTitle(), getDefaultSchemaName()), mSchema(mCompound)
{
}

// ---------------------------------------------------------------------------------------------
// Geometry parameters

IGeomParam::IGeomParam(const ICompoundProperty& parent, const char* name, PlainOldDataType pod, std::uint8_t extent) noexcept
{
    const PropertyHeader* header = parent.getPropertyHeader(name);
    if (header == nullptr) return;
    mName = name;
    mMetaData = header->metaData;
    if (header->isArray()) {
        mValues = IArrayProperty(parent, name);
    } else if (header->isCompound()) {
        const ICompoundProperty compound(parent, name);
        mValues = IArrayProperty(compound, ".vals");
        mIndices = IArrayProperty(compound, ".indices");
        // Values without usable indices are dropped too; kept alone, they would pass for a plain
        // parameter and be read as one value per element.
        if (!mIndices.valid() || mIndices.getDataType() != DataType(kUint32POD, 1)) mValues = IArrayProperty();
    }
    if (mValues.valid() && mValues.getDataType() != DataType(pod, extent)) mValues = IArrayProperty();
    // Clearing the indices along with rejected values keeps isIndexed from being true on an
    // invalid parameter.
    if (!mValues.valid()) mIndices = IArrayProperty();
}

std::size_t IGeomParam::getNumSamples() const noexcept
{
    const std::size_t values = mValues.getNumSamples();
    const std::size_t indices = mIndices.valid() ? mIndices.getNumSamples() : 0;
    // Either part may hold a single sample while the other is animated: 1 value sample and 10
    // index samples give 10.
    return values > indices ? values : indices;
}

bool IGeomParam::isConstant() const noexcept
{
    return mValues.isConstant() && (!mIndices.valid() || mIndices.isConstant());
}

bool IGeomParam::getValueCount(std::uint64_t& count, const ISampleSelector& selector) const noexcept
{
    count = 0;
    return valid() && mValues.getElementCount(count, selector);
}

// This is the count getExpanded expects. With 8 stored normals and 24 indices it gives 24, while
// getValueCount gives 8.
bool IGeomParam::getExpandedCount(std::uint64_t& count, const ISampleSelector& selector) const noexcept
{
    count = 0;
    if (!valid()) return false;
    return isIndexed() ? mIndices.getElementCount(count, selector) : mValues.getElementCount(count, selector);
}

bool IGeomParam::getExpanded(float* dest, std::uint64_t count, const ISampleSelector& selector) const noexcept
{
    if (!valid() || mValues.getDataType().pod != kFloat32POD) return false;
    const std::uint64_t extent = mValues.getDataType().extent;
    // Keeps count * extent * 4, the byte size used below, from wrapping around to a small number
    // that would no longer describe dest.
    if (count > UINT64_MAX / (extent * 4)) return false;
    if (!isIndexed()) return mValues.getAs(dest, count * extent * 4, selector);
    ArraySample values, indices;
    if (!mValues.get(values, selector) || !mIndices.get(indices, selector) || indices.size() != count) return false;
    const std::uint32_t* index = indices.data<std::uint32_t>();
    // All indices are checked before the first copy, so an index outside the values fails the read
    // before any element is written.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (index[i] >= values.size()) return false;
    }
    const float* source = values.data<float>();
    // Indices count whole elements, not floats: for UVs with extent 2, index 3 copies the 8 bytes
    // that hold floats 6 and 7.
    for (std::uint64_t i = 0; i < count; ++i) std::memcpy(dest + i * extent, source + index[i] * extent, extent * 4);
    return true;
}

// Gives plain and indexed parameters the same shape, so callers can look up values through indices
// in both cases. A later failure on the indices can leave values already filled, so the return
// value has to be checked before using either.
bool IGeomParam::getIndexed(ArraySample& values, KrzArray<std::uint32_t>& indices, const ISampleSelector& selector) const noexcept
{
    indices.Free();
    if (!valid() || !mValues.get(values, selector)) return false;
    if (!isIndexed()) {
        // KrzArray counts in int, hence the INT32_MAX limit. An empty sample skips Resize and
        // succeeds with an empty index list.
        if (values.size() > INT32_MAX || (values.size() != 0 && !indices.Resize(static_cast<int>(values.size())))) return false;
        for (int i = 0; i < indices.GetCount(); ++i) indices[i] = static_cast<std::uint32_t>(i);
        return true;
    }
    ArraySample stored;
    if (!mIndices.get(stored, selector) || stored.size() > INT32_MAX) return false;
    if (stored.size() != 0 && !indices.Resize(static_cast<int>(stored.size()))) return false;
    const std::uint32_t* index = stored.data<std::uint32_t>();
    for (int i = 0; i < indices.GetCount(); ++i) {
        if (index[i] >= values.size()) {
            // Drops the part already copied, so that no half-filled list is left behind.
            indices.Free();
            return false;
        }
        indices[i] = index[i];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry schemas

IGeomSchema::IGeomSchema(const ICompoundProperty& compound, const char* const* topology, std::size_t topologyCount,
                         const char* const* pointData, std::size_t pointDataCount) noexcept
    : mCompound(compound), mPositions(compound, "P"), mVelocities(compound, ".velocities"),
      mDefaultSampling(DefaultSampling(compound))
{
    // Names absent from the compound add nothing, so a table may list optional properties. The
    // flags are settled once here, and getTopologyVariance later just reads them.
    for (std::size_t i = 0; i < topologyCount; ++i) mTopologyChanges = mTopologyChanges || Changes(compound, topology[i]);
    mPointDataChanges = Changes(compound, "P");
    for (std::size_t i = 0; i < pointDataCount; ++i) mPointDataChanges = mPointDataChanges || Changes(compound, pointData[i]);
}

const TimeSampling* IGeomSchema::getTimeSampling() const noexcept
{
    return mPositions.valid() ? mPositions.getTimeSampling() : mDefaultSampling;
}

MeshTopologyVariance IGeomSchema::getTopologyVariance() const noexcept
{
    // Topology is tested first, so a mesh whose faces and positions both change is heterogeneous;
    // moving positions over fixed faces make it homogeneous. Velocities, normals and UVs do not
    // enter into it, so animated UVs must be looked for through IGeomParam::isConstant.
    if (mTopologyChanges) return kHeterogenousTopology;
    return mPointDataChanges ? kHomogenousTopology : kConstantTopology;
}

namespace {
// The constructors below pass the length of each table as a literal (2, 4, 6 and 1), so adding or
// removing a name means changing that number as well.
constexpr const char* kFaceTopology[] = {".faceIndices", ".faceCounts"};
constexpr const char* kCurveTopology[] = {"nVertices", "curveBasisAndType", ".orders", ".knots"};
constexpr const char* kPatchTopology[] = {"nu", "nv", "uOrder", "vOrder", "uKnot", "vKnot"};
constexpr const char* kWeights[] = {"w"};
} // namespace

IPolyMeshSchema::IPolyMeshSchema(const ICompoundProperty& compound) noexcept
    : IGeomSchema(compound, kFaceTopology, 2, nullptr, 0), mFaceIndices(compound, ".faceIndices"),
      mFaceCounts(compound, ".faceCounts"), mNormals(compound, "N", kFloat32POD, 3), mUVs(compound, "uv", kFloat32POD, 2)
{
}

// True means the schema is valid, not that all three arrays were read: the results of the single
// reads are dropped, and a part of an unexpected type is skipped. Callers must check each array
// before using it.
bool IPolyMeshSchema::get(Sample& sample, const ISampleSelector& selector) const noexcept
{
    // Cleared first so that a Sample reused from an earlier read does not keep old arrays for
    // parts missing this time.
    sample.positions.reset();
    sample.faceIndices.reset();
    sample.faceCounts.reset();
    if (!valid()) return false;
    if (mPositions.valid() && mPositions.getDataType() == DataType(kFloat32POD, 3)) mPositions.get(sample.positions, selector);
    if (mFaceIndices.valid() && mFaceIndices.getDataType() == DataType(kInt32POD, 1)) mFaceIndices.get(sample.faceIndices, selector);
    if (mFaceCounts.valid() && mFaceCounts.getDataType() == DataType(kInt32POD, 1)) mFaceCounts.get(sample.faceCounts, selector);
    return true;
}

ISubDSchema::ISubDSchema(const ICompoundProperty& compound) noexcept
    : IGeomSchema(compound, kFaceTopology, 2, nullptr, 0), mFaceIndices(compound, ".faceIndices"),
      mFaceCounts(compound, ".faceCounts")
{
}

ICurvesSchema::ICurvesSchema(const ICompoundProperty& compound) noexcept
    : IGeomSchema(compound, kCurveTopology, 4, kWeights, 1), mNumVertices(compound, "nVertices")
{
}

INuPatchSchema::INuPatchSchema(const ICompoundProperty& compound) noexcept
    : IGeomSchema(compound, kPatchTopology, 6, kWeights, 1)
{
}

// ---------------------------------------------------------------------------------------------
// Materials

namespace {

bool FirstString(const ICompoundProperty& compound, const char* name, KrzString& text) noexcept
{
    // Emptied before the lookup, so a false return leaves an empty text and not the caller's
    // previous one.
    text = KrzString();
    const IScalarProperty property(compound, name);
    StringList strings;
    if (!property.valid() || !property.getStrings(strings) || strings.size() == 0) return false;
    text = strings[0];
    return true;
}

} // namespace

bool IMaterialSchema::NetworkNode::getTarget(KrzString& target) const noexcept
{
    return FirstString(mCompound, "target", target);
}

bool IMaterialSchema::NetworkNode::getNodeType(KrzString& type) const noexcept
{
    return FirstString(mCompound, "type", type);
}

bool IMaterialSchema::NetworkNode::getConnection(std::size_t index, KrzString& inputName, KrzString& connectedNodeName,
                                                 KrzString& connectedOutputName) const noexcept
{
    // getNumConnections halves the string count, so both strings of a pair exist for an accepted
    // index; of 5 strings the last is ignored. For a rejected index the three outputs are left
    // untouched.
    if (index >= getNumConnections()) return false;
    inputName = mConnections[2 * index];
    const char* target = mConnections[2 * index + 1];
    // Splits at the first dot: "a.b.c" gives node "a" and output "b.c". The whole text becomes the
    // node name when there is no dot.
    const char* dot = std::strchr(target, '.');
    if (dot == nullptr) {
        connectedNodeName = target;
        connectedOutputName = KrzString();
    } else {
        connectedNodeName = KrzString(target, static_cast<std::size_t>(dot - target));
        connectedOutputName = dot + 1;
    }
    return true;
}

IMaterialSchema::IMaterialSchema(const ICompoundProperty& compound) noexcept
    : mCompound(compound), mNodes(compound, ".nodes")
{
    // Maps node numbers to member positions: if members 0 and 2 are compounds and member 1 is not,
    // the list is 0, 2 and node 1 is member 2. A failed Add ends the loop, and the nodes found so
    // far stay usable.
    for (std::size_t i = 0; i < mNodes.getNumProperties(); ++i) {
        if (mNodes.getPropertyHeader(i).isCompound() && mNodeIndices.Add(static_cast<std::uint32_t>(i)) < 0) break;
    }
}

bool IMaterialSchema::getNetworkNode(std::size_t index, NetworkNode& node) const noexcept
{
    // The node is supplied by the caller and may be reused, so its old compound and connections
    // are cleared before the index check can fail.
    node.mCompound = ICompoundProperty();
    node.mConnections.clear();
    if (index >= getNumNetworkNodes()) return false;
    const PropertyHeader& header = mNodes.getPropertyHeader(mNodeIndices[static_cast<int>(index)]);
    node.mCompound = ICompoundProperty(mNodes, header.name.Text());
    if (!node.mCompound.valid()) return false;
    const IArrayProperty connections(node.mCompound, ".connections");
    // Connections are optional: if they are absent or cannot be read, the node is still returned
    // as valid, with none.
    if (connections.valid() && !connections.getStrings(node.mConnections)) node.mConnections.clear();
    return true;
}

IMaterial::IMaterial(const IObject& parent, const char* name) noexcept
    : ITypedObject(parent, name, getSchemaTitle(), getDefaultSchemaName()), mSchema(mCompound)
{
}

IMaterial::IMaterial(const IObject& object) noexcept
    : ITypedObject(object, getSchemaTitle(), getDefaultSchemaName()), mSchema(mCompound)
{
}

} // namespace krzsdk::abc
