// KrzAlembicWorldMatrix, the world transform of an archive object at a time, and
// KrzAlembicMeshReader, the sample readers of poly-mesh positions, normals and UVs with the shared
// float buffer they fill. The readers fail without writing for another object kind, a null buffer,
// an invalid parameter, a scope they do not take or a count that does not match the sample.
#pragma once

#include "components/alembic/abc/AbcGeom.h"

#include <cstdint>

namespace krzsdk {

class KrzMesh;
class KrzScene;

// A 4×4 matrix of doubles, rows first, for row vectors: a point (x, y, z, 1) multiplies it on the left.
class KrzAlembicWorldMatrix {
public:
    KrzAlembicWorldMatrix() noexcept { SetIdentity(); }
    void SetIdentity() noexcept;
    // M(object) × M(parent) × … × M(topmost): the product of the matrices of the object (when it is
    // an Xform) and its Xform ancestors, each at its sample nearest time (seconds).
    void Compute(const abc::IObject& object, double time) noexcept;
    // this × other: a point passes this first.
    KrzAlembicWorldMatrix operator*(const KrzAlembicWorldMatrix& other) const noexcept;

    double m[4][4];
};

class KrzAlembicMeshReader {
public:
    KrzAlembicMeshReader() noexcept = default;
    KrzAlembicMeshReader(const KrzAlembicMeshReader&) = delete;
    KrzAlembicMeshReader& operator=(const KrzAlembicMeshReader&) = delete;
    ~KrzAlembicMeshReader();

    // Room for floatCount floats (bytes counted in 64 bits; more than the 32-bit capacity fails);
    // the buffer only grows. True when a buffer exists afterwards.
    bool Reserve(std::uint64_t floatCount) noexcept;
    float* GetBuffer() const noexcept { return mBuffer; }
    std::uint32_t GetCapacity() const noexcept { return mCapacity; }

    // Counts at the sample nearest time 0: positions; normals of varying, vertex or face-varying
    // scope (indices applied); UV values (not indices).
    bool GetPointCount(const abc::IObject& object, std::uint32_t& count) const noexcept;
    bool GetNormalCount(const abc::IObject& object, std::uint32_t& count) const noexcept;
    bool GetUVCount(const abc::IObject& object, std::uint32_t& count) const noexcept;

    // Sample readers at the sample nearest time (seconds); *count must equal the sample's element
    // count. Positions with transform pass through W with the division by w; normals with
    // transform pass through the inverse transpose of W's upper 3×3 (directions: no translation,
    // no w); UVs are never transformed.
    bool FetchPositions(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                        const KrzAlembicWorldMatrix& matrix, double time) const noexcept;
    bool FetchNormals(const abc::IGeomParam& normals, float* buffer, std::int32_t* count, bool transform,
                      const KrzAlembicWorldMatrix& matrix, double time) const noexcept;
    bool FetchUVs(const abc::IGeomParam& uvs, float* buffer, std::int32_t* count, bool transform,
                  const KrzAlembicWorldMatrix& matrix, double time) const noexcept;
    // The same for a poly-mesh object, computing W themselves when transform is set.
    bool FetchPositionsAt(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                          double time) const noexcept;
    bool FetchNormalsAt(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                        double time) const noexcept;
    bool FetchUVsAt(const abc::IObject& object, float* buffer, std::int32_t* count, bool transform,
                    double time) const noexcept;

    // A KrzMesh in the scene from the poly mesh's sample nearest time: control points, polygons
    // (reversed: the archive winds clockwise), normals and UVs. Null, with no mesh left behind, for
    // another kind, unreadable positions, no faces, or faces that do not fit the points.
    KrzMesh* CreateMesh(const abc::IObject& object, KrzScene* scene, bool transform, double time) noexcept;
    // A normal element from the parameter (count expanded normals), or computed normals when they
    // cannot be used. Per-corner values follow the reversed corners.
    void BuildNormals(double time, KrzMesh* mesh, const abc::IGeomParam& normals, std::uint32_t count, bool transform,
                      const KrzAlembicWorldMatrix& matrix, bool clockwise) noexcept;
    // A UV element named after the parameter (count UV values); nothing when the indices fit
    // neither the corners nor the points, or a set of that name exists.
    void BuildUVs(double time, KrzMesh* mesh, const abc::IGeomParam& uvs, std::uint32_t* count, bool transform,
                  const KrzAlembicWorldMatrix& matrix) noexcept;

private:
    float* mBuffer = nullptr;
    std::uint32_t mCapacity = 0;  // bytes
};

} // namespace krzsdk
