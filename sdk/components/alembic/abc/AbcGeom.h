// Schemas of the archive layer: transforms (IXform and its samples), poly meshes with their normal
// and UV parameters, curves, subdivision surfaces, NURBS patches and materials (network nodes). A
// typed object is an object whose metadata names the schema, with the schema's compound in its top
// compound; any part missing or malformed leaves the schema invalid or the read false.
#pragma once

#include "components/alembic/abc/AbcArchive.h"

#include <cstdint>

namespace krzsdk::abc {

enum SchemaInterpMatching { kStrictMatching, kNoMatching, kSchemaTitleMatching, kStrictOrTitleMatching };

// Strict: "schemaObjTitle" (or "schema") equals "<title>:<defaultName>"; title matching: "schema"
// equals the bare title; either of the two (the default: writers put both keys, and a file with
// only one of them still names its kind); no matching accepts everything.
bool MatchesSchema(const MetaData& metaData, const char* title, const char* defaultName,
                   SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept;

enum MeshTopologyVariance { kConstantTopology, kHomogenousTopology, kHeterogenousTopology };

enum GeometryScope : std::uint8_t {
    kConstantScope = 0,
    kUniformScope,
    kVaryingScope,
    kVertexScope,
    kFacevaryingScope,
    kUnknownScope = 127
};
// The "geoScope" of a parameter's metadata: "con", "uni", "var", "vtx", "fvr"; missing or empty is
// constant, any other text unknown.
GeometryScope GetGeometryScope(const MetaData& metaData) noexcept;

// What every typed object holds: the object and its schema's compound.
class ITypedObject {
public:
    bool valid() const noexcept { return mObject.valid() && mCompound.valid(); }
    const IObject& getObject() const noexcept { return mObject; }
    const ObjectHeader& getHeader() const noexcept { return mObject.getHeader(); }
    const ICompoundProperty& getSchemaCompound() const noexcept { return mCompound; }

protected:
    ITypedObject() noexcept = default;
    // The parent's child of that name, when its metadata names the schema.
    ITypedObject(const IObject& parent, const char* name, const char* title, const char* defaultName) noexcept;
    // The object itself (the same reader the parent and its name give).
    ITypedObject(const IObject& object, const char* title, const char* defaultName) noexcept;
    IObject mObject;
    ICompoundProperty mCompound;
};

// ---------------------------------------------------------------------------------------------
// Transforms

enum XformOperationType : std::uint8_t {
    kScaleOperation = 0,
    kTranslateOperation,
    kRotateOperation,
    kMatrixOperation,
    kRotateXOperation,
    kRotateYOperation,
    kRotateZOperation
};

// A 4×4 matrix of doubles in the row-vector convention (p' = p · M, translation in row 3).
struct M44d {
    double m[4][4];
    static M44d identity() noexcept;
    // a · b: a point passes a first, then b.
    friend M44d operator*(const M44d& a, const M44d& b) noexcept;
};

class XformSample {
public:
    XformSample() noexcept = default;

    std::size_t getNumOps() const noexcept { return static_cast<std::size_t>(mOps.GetCount()); }
    XformOperationType getOpType(std::size_t index) const noexcept;
    bool getInheritsXforms() const noexcept { return mInherits; }
    // The ops composed in list order (the last op acts on a point first); identity without ops.
    M44d getMatrix() const noexcept;
    // Derived from the matrix: row 3; XYZ Euler angles in degrees; the rows' lengths.
    void getTranslation(double out[3]) const noexcept;
    double getXRotation() const noexcept;
    double getYRotation() const noexcept;
    double getZRotation() const noexcept;
    void getScale(double out[3]) const noexcept;
    // The three above from one composition of the ops.
    void getTransform(double translation[3], double rotationDegrees[3], double scale[3]) const noexcept;

    // Filled by IXformSchema::get; values missing for an op keep its defaults.
    bool setOps(const std::uint8_t* ops, std::size_t count, const double* values, std::size_t valueCount) noexcept;
    void setInheritsXforms(bool inherits) noexcept { mInherits = inherits; }

private:
    void rotation(double out[3]) const noexcept;
    KrzArray<std::uint8_t> mOps;
    KrzArray<double> mValues;  // every op's channels, in op order, defaults filled in
    bool mInherits = true;
};

// Channels of an op type (0 for an unknown type).
std::size_t XformOpChannelCount(std::uint8_t opType) noexcept;

class IXformSchema {
public:
    IXformSchema() noexcept = default;
    explicit IXformSchema(const ICompoundProperty& compound) noexcept;

    bool valid() const noexcept { return mCompound.valid(); }
    // The ".inherits" property's samples and sampling; 0 samples and the default sampling without it.
    std::size_t getNumSamples() const noexcept;
    const TimeSampling* getTimeSampling() const noexcept;
    // ".vals" (when present) and ".inherits" (when present) are constant.
    bool isConstant() const noexcept;
    // No values ever, or "isNotConstantIdentity" absent on a constant transform.
    bool isConstantIdentity() const noexcept;
    bool get(XformSample& sample, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    bool getInheritsXforms(const ISampleSelector& selector = ISampleSelector()) const noexcept;
    const ICompoundProperty& getCompound() const noexcept { return mCompound; }

private:
    ICompoundProperty mCompound;
    IScalarProperty mInherits;
    IScalarProperty mOps;
    IScalarProperty mScalarValues;
    IArrayProperty mArrayValues;
    bool mHasNotConstantIdentity = false;
    const TimeSampling* mDefaultSampling = nullptr;
};

class IXform : public ITypedObject {
public:
    static const char* getSchemaTitle() noexcept { return "AbcGeom_Xform_v3"; }
    static const char* getDefaultSchemaName() noexcept { return ".xform"; }
    static bool matches(const MetaData& metaData, SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept
    {
        return MatchesSchema(metaData, getSchemaTitle(), getDefaultSchemaName(), matching);
    }
    static bool matches(const ObjectHeader& header, SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept
    {
        return matches(header.metaData, matching);
    }

    IXform() noexcept = default;
    IXform(const IObject& parent, const char* name) noexcept;
    explicit IXform(const IObject& object) noexcept;
    const IXformSchema& getSchema() const noexcept { return mSchema; }

private:
    IXformSchema mSchema;
};

// ---------------------------------------------------------------------------------------------
// Geometry parameters

// A parameter stored plain (an array property) or indexed (a compound of ".vals" and ".indices").
class IGeomParam {
public:
    IGeomParam() noexcept = default;
    // Valid when the values are of exactly that POD and extent.
    IGeomParam(const ICompoundProperty& parent, const char* name, PlainOldDataType pod, std::uint8_t extent) noexcept;

    bool valid() const noexcept { return mValues.valid(); }
    bool isIndexed() const noexcept { return mIndices.valid(); }
    const KrzString& getName() const noexcept { return mName; }
    const MetaData& getMetaData() const noexcept { return mMetaData; }
    GeometryScope getScope() const noexcept { return GetGeometryScope(mMetaData); }
    // The larger of the values' and indices' counts; constant when both parts are.
    std::size_t getNumSamples() const noexcept;
    bool isConstant() const noexcept;
    const TimeSampling* getTimeSampling() const noexcept { return mValues.getTimeSampling(); }
    const IArrayProperty& getValueProperty() const noexcept { return mValues; }
    const IArrayProperty& getIndexProperty() const noexcept { return mIndices; }

    // Number of values (not indices).
    bool getValueCount(std::uint64_t& count, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    // Number of elements of the expanded sample (one per index when indexed).
    bool getExpandedCount(std::uint64_t& count, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    // The expanded sample into dest, which holds count elements; false (nothing promised about dest)
    // when the expanded count differs or an index lies outside the values.
    bool getExpanded(float* dest, std::uint64_t count, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    // The values and the indices (0 … n − 1 for a plain parameter).
    bool getIndexed(ArraySample& values, KrzArray<std::uint32_t>& indices,
                    const ISampleSelector& selector = ISampleSelector()) const noexcept;

private:
    KrzString mName;
    MetaData mMetaData;
    IArrayProperty mValues;
    IArrayProperty mIndices;
};

// ---------------------------------------------------------------------------------------------
// Geometry schemas

// What the geometry schemas share: positions, their samples and sampling, and which properties
// make the topology.
class IGeomSchema {
public:
    bool valid() const noexcept { return mCompound.valid(); }
    // The positions' samples and sampling (0 and the default sampling without positions).
    std::size_t getNumSamples() const noexcept { return mPositions.getNumSamples(); }
    const TimeSampling* getTimeSampling() const noexcept;
    // Constant when the positions and the topology properties are; homogeneous when only point data
    // changes; heterogeneous otherwise.
    MeshTopologyVariance getTopologyVariance() const noexcept;
    bool isConstant() const noexcept { return getTopologyVariance() == kConstantTopology; }
    const IArrayProperty& getPositionsProperty() const noexcept { return mPositions; }
    const IArrayProperty& getVelocitiesProperty() const noexcept { return mVelocities; }
    const ICompoundProperty& getCompound() const noexcept { return mCompound; }

protected:
    IGeomSchema() noexcept = default;
    IGeomSchema(const ICompoundProperty& compound, const char* const* topology, std::size_t topologyCount,
                const char* const* pointData, std::size_t pointDataCount) noexcept;
    ICompoundProperty mCompound;
    IArrayProperty mPositions;
    IArrayProperty mVelocities;
    bool mTopologyChanges = false;
    bool mPointDataChanges = false;
    const TimeSampling* mDefaultSampling = nullptr;
};

class IPolyMeshSchema : public IGeomSchema {
public:
    struct Sample {
        ArraySample positions;
        ArraySample faceIndices;
        ArraySample faceCounts;
    };

    IPolyMeshSchema() noexcept = default;
    explicit IPolyMeshSchema(const ICompoundProperty& compound) noexcept;

    const IArrayProperty& getFaceIndicesProperty() const noexcept { return mFaceIndices; }
    const IArrayProperty& getFaceCountsProperty() const noexcept { return mFaceCounts; }
    IScalarProperty getSelfBoundsProperty() const noexcept { return IScalarProperty(mCompound, ".selfBnds"); }
    const IGeomParam& getNormalsParam() const noexcept { return mNormals; }
    const IGeomParam& getUVsParam() const noexcept { return mUVs; }
    // Positions, face indices and face counts of one sample; a part that is missing stays invalid.
    bool get(Sample& sample, const ISampleSelector& selector = ISampleSelector()) const noexcept;

private:
    IArrayProperty mFaceIndices;
    IArrayProperty mFaceCounts;
    IGeomParam mNormals;
    IGeomParam mUVs;
};

class ISubDSchema : public IGeomSchema {
public:
    ISubDSchema() noexcept = default;
    explicit ISubDSchema(const ICompoundProperty& compound) noexcept;
    const IArrayProperty& getFaceIndicesProperty() const noexcept { return mFaceIndices; }
    const IArrayProperty& getFaceCountsProperty() const noexcept { return mFaceCounts; }

private:
    IArrayProperty mFaceIndices;
    IArrayProperty mFaceCounts;
};

class ICurvesSchema : public IGeomSchema {
public:
    ICurvesSchema() noexcept = default;
    explicit ICurvesSchema(const ICompoundProperty& compound) noexcept;
    const IArrayProperty& getNumVerticesProperty() const noexcept { return mNumVertices; }

private:
    IArrayProperty mNumVertices;
};

class INuPatchSchema : public IGeomSchema {
public:
    INuPatchSchema() noexcept = default;
    explicit INuPatchSchema(const ICompoundProperty& compound) noexcept;
};

template <typename Schema, const char* const* Title, const char* const* DefaultName>
class ITypedGeomObject : public ITypedObject {
public:
    static const char* getSchemaTitle() noexcept { return *Title; }
    static const char* getDefaultSchemaName() noexcept { return *DefaultName; }
    static bool matches(const MetaData& metaData, SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept
    {
        return MatchesSchema(metaData, *Title, *DefaultName, matching);
    }
    static bool matches(const ObjectHeader& header, SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept
    {
        return matches(header.metaData, matching);
    }

    ITypedGeomObject() noexcept = default;
    ITypedGeomObject(const IObject& parent, const char* name) noexcept
        : ITypedObject(parent, name, *Title, *DefaultName), mSchema(mCompound)
    {
    }
    explicit ITypedGeomObject(const IObject& object) noexcept
        : ITypedObject(object, *Title, *DefaultName), mSchema(mCompound)
    {
    }
    const Schema& getSchema() const noexcept { return mSchema; }

private:
    Schema mSchema;
};

namespace detail {
inline constexpr const char* kPolyMeshTitle = "AbcGeom_PolyMesh_v1";
inline constexpr const char* kSubDTitle = "AbcGeom_SubD_v1";
inline constexpr const char* kCurvesTitle = "AbcGeom_Curve_v2";
inline constexpr const char* kNuPatchTitle = "AbcGeom_NuPatch_v2";
inline constexpr const char* kGeomName = ".geom";
} // namespace detail

using IPolyMesh = ITypedGeomObject<IPolyMeshSchema, &detail::kPolyMeshTitle, &detail::kGeomName>;
using ISubD = ITypedGeomObject<ISubDSchema, &detail::kSubDTitle, &detail::kGeomName>;
using ICurves = ITypedGeomObject<ICurvesSchema, &detail::kCurvesTitle, &detail::kGeomName>;
using INuPatch = ITypedGeomObject<INuPatchSchema, &detail::kNuPatchTitle, &detail::kGeomName>;

// ---------------------------------------------------------------------------------------------
// Materials

class IMaterialSchema {
public:
    // One node of the material's shading network: a compound under ".nodes".
    class NetworkNode {
    public:
        NetworkNode() noexcept = default;
        NetworkNode(const NetworkNode&) = delete;
        NetworkNode& operator=(const NetworkNode&) = delete;

        bool valid() const noexcept { return mCompound.valid(); }
        const KrzString& getName() const noexcept { return mCompound.getName(); }
        // The "target" and "type" texts; false when absent.
        bool getTarget(KrzString& target) const noexcept;
        bool getNodeType(KrzString& type) const noexcept;
        // The "params" compound (invalid when the node has none).
        ICompoundProperty getParameters() const noexcept { return ICompoundProperty(mCompound, "params"); }
        // Connections: ".connections" holds pairs of an input name and "node.output".
        std::size_t getNumConnections() const noexcept { return mConnections.size() / 2; }
        // Input, connected node (the text before the first '.') and its output (the rest, "" without '.').
        bool getConnection(std::size_t index, KrzString& inputName, KrzString& connectedNodeName,
                           KrzString& connectedOutputName) const noexcept;

    private:
        friend class IMaterialSchema;
        ICompoundProperty mCompound;
        StringList mConnections;
    };

    IMaterialSchema() noexcept = default;
    explicit IMaterialSchema(const ICompoundProperty& compound) noexcept;

    bool valid() const noexcept { return mCompound.valid(); }
    // Only compound members of ".nodes" are nodes.
    std::size_t getNumNetworkNodes() const noexcept { return static_cast<std::size_t>(mNodeIndices.GetCount()); }
    bool getNetworkNode(std::size_t index, NetworkNode& node) const noexcept;
    const ICompoundProperty& getCompound() const noexcept { return mCompound; }

private:
    ICompoundProperty mCompound;
    ICompoundProperty mNodes;
    KrzArray<std::uint32_t> mNodeIndices;  // positions of the compound members of ".nodes"
};

class IMaterial : public ITypedObject {
public:
    static const char* getSchemaTitle() noexcept { return "AbcMaterial_Material_v1"; }
    static const char* getDefaultSchemaName() noexcept { return ".material"; }
    static bool matches(const MetaData& metaData, SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept
    {
        return MatchesSchema(metaData, getSchemaTitle(), getDefaultSchemaName(), matching);
    }
    static bool matches(const ObjectHeader& header, SchemaInterpMatching matching = kStrictOrTitleMatching) noexcept
    {
        return matches(header.metaData, matching);
    }

    IMaterial() noexcept = default;
    IMaterial(const IObject& parent, const char* name) noexcept;
    explicit IMaterial(const IObject& object) noexcept;
    const IMaterialSchema& getSchema() const noexcept { return mSchema; }

private:
    IMaterialSchema mSchema;
};

} // namespace krzsdk::abc
