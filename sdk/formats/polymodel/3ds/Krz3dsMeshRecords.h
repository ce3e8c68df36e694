// The triangle-mesh record of the 3DS toolkit (Krz3dsMesh) and its exchange with a database's
// named objects. A mesh record owns its arrays; make and resize them with Krz3dsInitMesh and
// Krz3dsAllocMeshArrays so that the record knows their sizes.
#pragma once

#include "formats/polymodel/3ds/Krz3dsDatabase.h"

#include <cstdint>

namespace krzsdk {

struct Krz3dsPoint {
    float x, y, z;
};

struct Krz3dsTexVertex {
    float u, v;
};

inline constexpr int kKrz3dsObjectNameField = 11;    // 10 characters and NUL
inline constexpr int kKrz3dsMaterialNameField = 17;  // 16 characters and NUL
inline constexpr int kKrz3dsProcNameField = 13;      // 12 characters and NUL

struct Krz3dsFaceGroup {
    char name[kKrz3dsMaterialNameField];
    std::uint16_t faceCount;
    std::uint16_t* faces;  // owned
};

// Array flags of Krz3dsInitMesh, Krz3dsAllocMeshArrays and Krz3dsFreeMeshArrays.
enum Krz3dsMeshArray : std::uint32_t {
    Krz3dsVertexArray = 0x01,
    Krz3dsTexVertexArray = 0x02,
    Krz3dsFaceArray = 0x04,
    Krz3dsFaceGroupArray = 0x08,
    Krz3dsSmoothingArray = 0x10,
    Krz3dsProcDataArray = 0x20,
    Krz3dsVertexFlagArray = 0x40
};

struct Krz3dsMesh {
    char name[kKrz3dsObjectNameField];
    std::uint8_t hidden;
    std::uint8_t visibleInLofter;
    std::uint8_t matte;
    std::uint8_t doesntCast;
    std::uint8_t fast;
    std::uint8_t dontReceiveShadow;
    std::uint8_t frozen;
    std::uint16_t vertexCount;
    Krz3dsPoint* vertices;
    std::uint16_t vertexFlagCount;
    std::uint16_t* vertexFlags;
    std::uint16_t texVertexCount;
    Krz3dsTexVertex* texVertices;
    std::uint8_t hasMappingInfo;
    std::uint16_t mappingKind;
    float mappingFactors[2];
    float mappingPoint[3];
    float mappingFactor;
    float mappingMatrix[12];
    float mappingSizes[3];
    float localMatrix[12];
    std::uint16_t faceCount;
    Krz3dsFace* faces;
    std::uint32_t* smoothingGroups;  // one per face
    std::uint8_t useBoxMap;
    char boxMapMaterials[6][kKrz3dsMaterialNameField];
    std::uint8_t meshColour;
    std::uint16_t faceGroupCount;
    Krz3dsFaceGroup* faceGroups;
    std::uint8_t procedural;
    std::uint32_t procDataSize;
    char procName[kKrz3dsProcNameField];
    std::uint8_t* procData;
    // Entries the arrays above were made with, in flag order (kept by the array operations).
    std::uint32_t allocated[7];
};

// Resets the record (made when *mesh is null), sets the two counts and makes the vertex and face
// arrays, and with flags 0x02, 0x40 and 0x10 the texture vertices, vertex flags (count = vertex
// count) and smoothing groups.
void Krz3dsInitMesh(Krz3dsMesh** mesh, std::uint16_t vertexCount, std::uint16_t faceCount,
                    std::uint32_t flags) noexcept;
// Makes or resizes the flagged arrays to their count fields, keeping their values; new entries
// are 0, new faces (0, 1, 2, 0); a count of 0 frees the array.
void Krz3dsAllocMeshArrays(Krz3dsMesh* mesh, std::uint32_t flags) noexcept;
// Frees the flagged arrays and sets their count fields to 0 (the face count stays for 0x10).
void Krz3dsFreeMeshArrays(Krz3dsMesh* mesh, std::uint32_t flags) noexcept;
// A fresh, zeroed index list of `count` entries for group `group` (the caller sets its count).
void Krz3dsAllocFaceGroupFaces(Krz3dsMesh* mesh, std::uint16_t group, std::uint16_t count) noexcept;
void Krz3dsReleaseMesh(Krz3dsMesh** mesh) noexcept;

std::uint32_t Krz3dsMeshCount(Krz3dsDatabase* database) noexcept;
void Krz3dsMeshNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
// Finding nothing (or an object that is no mesh, by name) leaves the record as it was.
void Krz3dsGetMeshByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsMesh** mesh) noexcept;
void Krz3dsGetMeshByName(Krz3dsDatabase* database, const char* name, Krz3dsMesh** mesh) noexcept;
void Krz3dsReadMesh(Krz3dsChunk* object, Krz3dsMesh** mesh) noexcept;
// MSH_MAT_GROUP chunks in the sibling chain from `group` on.
std::uint32_t Krz3dsFaceGroupCount(Krz3dsChunk* group) noexcept;
// Writes the mesh as a named object, replacing any object of its name.
void Krz3dsPutMesh(Krz3dsDatabase* database, const Krz3dsMesh* mesh) noexcept;

} // namespace krzsdk
