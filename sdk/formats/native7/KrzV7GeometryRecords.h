// The geometry records of native version 7 files: the mesh body in both directions, the geometry
// tail every geometry body ends with (layer elements and "Layer" records), and the point-array and
// element-array writers the other geometry bodies share. The readers are safe for untrusted files:
// every index read is checked against the count it addresses; a bad array is left out, reported
// with code 3 naming its field, and reading goes on.
#pragma once

#include "formats/native7/KrzValueLists.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>

namespace krzsdk {

class KrzBoundary;
class KrzFieldFile;
class KrzGeometryBase;
class KrzLayerElement;
class KrzLayerElementArray;
class KrzLine;
class KrzManager;
class KrzMesh;
class KrzNurbs;
class KrzNurbsCurve;
class KrzNurbsSurface;
class KrzPatch;
class KrzShape;
class KrzSortedPointerMap;
class KrzStatus;
class KrzTrimNurbsSurface;

// Form words of the parametric bodies (KrzV7NurbsRecords.cpp). Surfaces number their forms 0
// periodic, 1 closed, 2 open; curves 0 open, 1 closed, 2 periodic. Writing: "Periodic", "Closed",
// else "Open". Reading ignores case; -1 for any other word.
const char* KrzV7SurfaceFormWord(std::int32_t type) noexcept;
const char* KrzV7CurveFormWord(std::int32_t type) noexcept;
std::int32_t KrzV7SurfaceFormFromWord(const char* word) noexcept;
std::int32_t KrzV7CurveFormFromWord(const char* word) noexcept;
// Patch types 0 "Bezier", 1 "BezierQuadric", 2 "Cardinal", 3 "BSpline", 4 "Linear"; null outside
// 0-4. Reading ignores case and takes every other word (and none) as 4.
const char* KrzV7PatchTypeWord(std::int32_t type) noexcept;
std::int32_t KrzV7PatchTypeFromName(const char* word) noexcept;

// Number of the version name being written when none is given ("KRZ201600").
inline constexpr std::int32_t kKrzV7DefaultVersionNumber = 201600;

// Writes geometry bodies into the object block that is open on the file.
class KrzV7GeometryWriter {
public:
    // versionNumber: the number of the version name being written (201600 for "KRZ201600"). The
    // status (may be null) receives code 2 when a temporary buffer cannot be allocated.
    KrzV7GeometryWriter(KrzFieldFile& file, std::int32_t versionNumber, KrzStatus* status) noexcept
        : mFile(file), mVersionNumber(versionNumber), mStatus(status)
    {}

    // Subdivision settings, "Vertices", "PolygonVertexIndex", "Edges" and the tail; nothing for a
    // mesh without control points. The pivot (the mesh's own when null) is applied to the points. False
    // only when a buffer could not be allocated (no partial field is written).
    bool WriteMeshBody(KrzMesh& mesh, const KrzMatrix* pivot = nullptr);
    // The same without the tail: version 6 geometry blocks end in a tail of their own.
    bool WriteMeshFields(KrzMesh& mesh, const KrzMatrix* pivot = nullptr);
    // The tail every body writer of this class ends with, replaced (version 6 blocks): the hook
    // gets the context and the geometry and answers what the tail would.
    using TailHook = bool (*)(void* context, KrzGeometryBase& geometry);
    void SetTailHook(TailHook hook, void* context) noexcept
    {
        mTailHook = hook;
        mTailContext = context;
    }
    // "GeometryVersion" 124, the layer elements (all kinds for meshes, materials only for other
    // geometries) and the "Layer" records.
    bool WriteGeometryTail(KrzGeometryBase& geometry);
    // The points as one double-array field: x, y, z (and the point's own w with withW) per point,
    // x, y, z transformed by the pivot unless it is the identity within 1e-6. Nothing for count 0.
    bool WritePointArray(const char* name, int count, const KrzVector4* points, const KrzMatrix& pivot, bool withW);

    // One record name's elements: kinds 1-13 except 6; kind 14 writes the UV sets of all 17
    // channels. Each written element enters the map with its typed index.
    bool WriteLayerElementsOfKind(KrzGeometryBase& geometry, int kind, KrzSortedPointerMap& typedIndexes);
    bool WriteLayers(KrzGeometryBase& geometry, KrzSortedPointerMap& typedIndexes);
    // The shape record relative to its base geometry (KrzV7ShapeRecords.cpp): a "Shape" field
    // with block for "KRZ201100", else "Version" and the fields. False, nothing written, without
    // a base geometry.
    bool WriteShapeRecord(KrzShape& shape);
    // "KRZ201100" only: the first target of every channel of every blend shape of the geometry
    // as an inline "Shape" record (not for trimmed surfaces).
    bool WriteInlineShapes(KrzGeometryBase& geometry);

    // Parametric bodies (KrzV7NurbsRecords.cpp), each after the properties block; nothing without
    // control points. A NURBS or NURBS surface whose swap flags are set is written from a swapped
    // copy made by a KrzGeometryOps on `manager` (the surface's own when null) and destroyed
    // afterwards, so every count written is the copy's. Points go through WritePointArray with the
    // geometry's pivot. False only when a buffer or the copy could not be had.
    bool WriteNurbsBody(KrzNurbs& nurbs, KrzManager* manager = nullptr);
    bool WriteNurbsSurfaceBody(KrzNurbsSurface& surface, KrzManager* manager = nullptr);
    bool WritePatchBody(KrzPatch& patch);
    bool WriteNurbsCurveBody(KrzNurbsCurve& curve);
    // False, nothing written, without a surface, a boundary in region 0 or a curve in its first
    // boundary.
    bool WriteTrimNurbsSurfaceBody(KrzTrimNurbsSurface& surface);
    // False, nothing written, without a curve.
    bool WriteBoundaryBody(KrzBoundary& boundary);
    bool WriteLineBody(KrzLine& line);

    // Element-array writers: the array's values as one array value of the open field, in the
    // array's element type (vectors and colours as their doubles), read under the array's read
    // lock. An empty array writes nothing; the named form then writes no field either.
    bool PutElementArray(KrzLayerElementArray& array);
    bool WriteElementArrayField(const char* name, KrzLayerElementArray& array);
    // `components` doubles of every vector value starting at component `first` (normals' x, y, z
    // then their w).
    bool WriteVectorComponentsField(const char* name, KrzLayerElementArray& array, int components, int first);

private:
    bool WriteElementRecord(KrzLayerElement& element, int kind, int typedIndex);
    // "SurfaceDisplay", the order field, "Dimensions", "Step", "Form" and "Points".
    template <typename Surface>
    bool WriteSurfaceGrid(Surface& surface, const char* orderField);
    bool WriteNurbsFields(KrzNurbs& nurbs);
    bool WriteNurbsSurfaceFields(KrzNurbsSurface& surface);
    void ReportOutOfMemory();

    KrzFieldFile& mFile;
    std::int32_t mVersionNumber;
    KrzStatus* mStatus;
    TailHook mTailHook = nullptr;
    void* mTailContext = nullptr;
};

// Reads geometry bodies from the object block that is open on the file.
class KrzV7GeometryReader {
public:
    // The status (may be null) receives the code-3 reports of the checks.
    KrzV7GeometryReader(KrzFieldFile& file, KrzStatus* status) noexcept : mFile(file), mStatus(status) {}

    // The mesh fields: "GeometryVersion" (not used), the subdivision settings, the vertices, the
    // polygons, the edges, then the layer elements and layers. The properties block and the
    // progress step belong to the object reader around it. Always true.
    bool ReadMeshBody(KrzMesh& mesh);
    // Only when "Smoothness" is present; then every other setting whose field is present.
    bool ReadSubdivisionSettings(KrzMesh& mesh);
    // ⌊c / 3⌋ control points from "Vertices"; w keeps its value (0 for new points).
    bool ReadMeshVertices(KrzMesh& mesh);
    // "PolygonVertexIndex"; a corner not below the control-point count refuses the whole array.
    bool ReadMeshPolygons(KrzMesh& mesh);
    // "Edges"; a value outside [0, corner count) refuses the whole array.
    bool ReadEdges(KrzMesh& mesh);
    // Every layer-element record in the fixed order of record names, then every "Layer" record.
    bool ReadLayers(KrzGeometryBase& geometry);
    // Version 6 blocks keep texture elements as records of their own (blend mode by name, alpha,
    // "TextureId"), bound by "TypedIndex" like the other kinds; `blendModeFromName` names the
    // blend modes. Null (the default) reads version 7 blocks, which stand a fresh element in.
    void SetTextureRecords(std::int32_t (*blendModeFromName)(const char*)) noexcept { mBlendModeFromName = blendModeFromName; }

    // Version 6 parametric bodies: a "Nurb" takes knot vectors of at least the knot count (extra
    // values ignored) and ends its weight message with a full stop; a patch whose "Points" fall
    // short of its grid reports the point message.
    void SetVersion6Nurbs(bool on) noexcept { mVersion6 = on; }
    // Version 5 layer layouts: only material, normal, colour, polygon-group and channel 14's
    // texture and UV records, normals without indexes, and "ByEdge" read as no mapping.
    void SetVersion5Layers(bool on) noexcept { mVersion5Layers = on; }
    // Version 5 "Nurb" bodies report an unknown form with code 3 and "Type of nurb unknown".
    void SetVersion5Nurbs(bool on) noexcept { mVersion5Nurbs = on; }

    // The fields of the parametric bodies (KrzV7NurbsRecords.cpp), without properties, layers,
    // links or shapes. Data errors set code 1 with the body's message and reading goes on; each
    // answers false when it reported one. Sizes are computed in 64 bits: a negative count or
    // order, an order above 65,535 or a grid beyond its "Points" values sizes nothing (code 3),
    // and no array of the wrong length is copied.
    // nurbVersion: the record's "NurbVersion" ("Closed" reads as periodic up to 100).
    bool ReadNurbsFields(KrzNurbs& nurbs, std::int32_t nurbVersion);
    bool ReadNurbsSurfaceFields(KrzNurbsSurface& surface);
    // Short "Points" arrays are padded with (0, 0, 0, 1), by 65,536 points at most (a larger grid
    // sizes nothing, code 3); long ones are cut. Always true.
    bool ReadPatchFields(KrzPatch& patch);
    bool ReadNurbsCurveFields(KrzNurbsCurve& curve);
    // "Points" and "PointsIndex"; false (nothing read) when "Points" is not made of triples.
    bool ReadLineFields(KrzLine& line);

private:
    // "NurbOrder"/"Dimensions"/"Form"/"Points"/knots shared by both surface classes.
    template <typename Surface>
    bool ReadSurfaceGrid(Surface& surface, const char* orderField, bool closedIsPeriodic);
    void Report(const char* message);
    void ReportInvalid(const char* message);

    void ReportIndex(const char* field);
    void ReportSize(const char* field);

    KrzFieldFile& mFile;
    KrzStatus* mStatus;
    std::int32_t (*mBlendModeFromName)(const char*) = nullptr;
    bool mVersion6 = false;
    bool mVersion5Layers = false;
    bool mVersion5Nurbs = false;
    KrzValueRun mRun;
};

} // namespace krzsdk
