// The scene walker's mesh conversion: a scene mesh becomes one host shape per material, each an
// unindexed triangle list (three corners per triangle, an index list over them) with per-corner
// position, normal, texture coordinates and, when the mesh has them, colour. Triangles and
// quadrilaterals are converted; other polygons, and polygons naming a control point outside the
// mesh, are dropped. Every index read from the mesh is checked against its array: an attribute
// whose index falls outside stays zero.
#pragma once

#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/TriangleSet.h"

#include <cstdint>
#include <vector>

namespace krzsdk {
class KrzMatrix;
class KrzMesh;
class KrzNode;
} // namespace krzsdk

// One triangle corner; every field starts at zero. The colour bytes are red, green, blue, alpha.
struct SkelderCorner {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float uv[2] = {0.0f, 0.0f};
    std::uint8_t color[4] = {0, 0, 0, 0};
};

// Attribute flags of a conversion.
enum SkelderAttributeFlags : std::uint32_t {
    kSkelderHasNormals = 1,  // the mesh has a normal element
    kSkelderHasUVs = 2,      // it has a UV element on the first texture channel
    kSkelderHasColors = 4,   // at least one corner received a colour
};

struct SkelderMaterialVertexLists {
    // One list per material (none for a mesh without polygons); three records per triangle.
    std::vector<std::vector<SkelderCorner>> lists;
    std::uint32_t flags = 0;
};

// The corner lists of a mesh for `materialCount` materials (at least 1 is used). A polygon goes to
// the material its layer-0 material element names by polygon when that index is in range, else to
// the material of the polygon before it (0 at the start).
SkelderMaterialVertexLists buildMaterialVertexLists(krzsdk::KrzMesh* mesh, int materialCount);

// One shape per non-empty corner list, in increasing material index (the shape's materialIndex),
// with positions, normals, texture coordinates, colours only when a corner got one, the index list
// (reversed when the graphics system's front faces are clockwise) and the bounds.
std::vector<kiv::Shape> buildMeshShapes(krzsdk::KrzMesh* mesh, int materialCount);

// (u, v) becomes (u, v, 0, 1) x transform, first two components.
void transformTexCoords(kiv::Shape& shape, const kiv::Mat<4, float>& transform);

// Element (row, column) to the same element in single precision (values beyond the float range
// become infinities).
kiv::Mat<4, float> toFloatMatrix(const krzsdk::KrzMatrix& matrix);

// The node's geometric translation, rotation and scaling of the source pivot set composed into one
// matrix, in single precision.
kiv::Mat<4, float> geometricTransform(const krzsdk::KrzNode* node);

// A double in single precision without undefined conversions: beyond the float range it becomes
// an infinity of its sign.
float skelderToFloat(double value);
