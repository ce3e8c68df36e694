// The data records of 3DS chunks: one record type per data layout, each starting with its
// layout tag. A chunk's record holds the values of its id in file order (arrays as a count and an
// owned array, strings as owned copies, unknown ids as raw bytes); Krz3dsChunk.h reads, writes,
// copies and frees them. Records are made with Krz3dsNewChunkData and must be changed only in
// ways that keep their counts and arrays consistent.
#pragma once

#include "formats/polymodel/3ds/Krz3dsFile.h"

#include <cstdint>

namespace krzsdk {

enum class Krz3dsLayout : std::uint8_t {
    None,           // the chunk has no own data
    Int32,          // M3D_VERSION, MESH_VERSION, SHADOW_RANGE, KFCURTIME, VPDATA
    Int16,          // INT_PERCENTAGE, SHADOW_MAP_SIZE, SHADOW_SAMPLES, MAT_SHADING, ...
    Word16,         // MAT_MAP_TILING
    Floats,         // a fixed run of floats (scalars, colours, points, light and camera data)
    Bytes,          // COLOR_24 and the other byte colours (3), MESH_COLOR (1)
    Text,           // one string
    LayerFog,       // 3 floats and a 32-bit value
    LocalShadow2,   // 2 floats and a 16-bit value
    Shorts,         // VIEWPORT_LAYOUT (7 values), VIEWPORT_SIZE (4)
    ViewportData,   // VIEWPORT_DATA, VIEWPORT_DATA_3
    PointArray,
    PointFlagArray,
    FaceArray,
    MatGroup,
    TexVerts,
    SmoothGroup,
    TextureInfo,    // MESH_TEXTURE_INFO
    BoxMap,
    Acubic,
    KfHeader,
    KfSegment,
    NodeHeader,
    Track,
    Raw             // PROC_DATA, the procedural map data and every id without a layout
};

struct Krz3dsDataRecord {
    Krz3dsLayout layout;
};

struct Krz3dsInt32Data : Krz3dsDataRecord {
    std::int32_t value;
};

struct Krz3dsInt16Data : Krz3dsDataRecord {
    std::int16_t value;
};

struct Krz3dsWord16Data : Krz3dsDataRecord {
    std::uint16_t value;
};

inline constexpr int kKrz3dsMaximumFloats = 12;

struct Krz3dsFloatsData : Krz3dsDataRecord {
    std::uint8_t count;  // fixed by the id
    float values[kKrz3dsMaximumFloats];
};

struct Krz3dsBytesData : Krz3dsDataRecord {
    std::uint8_t count;  // 3 for colours, 1 for MESH_COLOR
    std::uint8_t values[3];
};

struct Krz3dsTextData : Krz3dsDataRecord {
    char* text;
};

struct Krz3dsLayerFogData : Krz3dsDataRecord {
    float values[3];
    std::int32_t flags;
};

struct Krz3dsLocalShadow2Data : Krz3dsDataRecord {
    float bias;
    float filter;
    std::int16_t mapSize;
};

struct Krz3dsShortsData : Krz3dsDataRecord {
    std::uint8_t count;  // 7 for VIEWPORT_LAYOUT, 4 (unsigned values) for VIEWPORT_SIZE
    std::int16_t values[7];
};

inline constexpr int kKrz3dsViewportNameField = 64;

struct Krz3dsViewportData : Krz3dsDataRecord {
    std::int16_t values[7];
    float zoom;
    float center[3];
    float horizontalAngle;
    float verticalAngle;
    char* name;  // written in a 64-byte field
};

struct Krz3dsPointArrayData : Krz3dsDataRecord {
    std::uint16_t count;
    float* points;  // 3 per vertex
};

struct Krz3dsPointFlagArrayData : Krz3dsDataRecord {
    std::uint16_t count;
    std::uint16_t* flags;
};

struct Krz3dsFaceArrayData : Krz3dsDataRecord {
    std::uint16_t count;
    Krz3dsFace* faces;
};

struct Krz3dsMatGroupData : Krz3dsDataRecord {
    char* name;
    std::uint16_t count;
    std::uint16_t* faces;
};

struct Krz3dsTexVertsData : Krz3dsDataRecord {
    std::uint16_t count;
    float* uv;  // 2 per vertex
};

struct Krz3dsSmoothGroupData : Krz3dsDataRecord {
    std::uint32_t count;  // (length - 6) / 4 when read
    std::uint32_t* masks;
};

struct Krz3dsTextureInfoData : Krz3dsDataRecord {
    std::uint16_t kind;
    float factors[2];
    float point[3];
    float factor;
    float matrix[12];
    float sizes[3];
};

struct Krz3dsBoxMapData : Krz3dsDataRecord {
    char* names[6];
};

struct Krz3dsAcubicData : Krz3dsDataRecord {
    std::uint8_t first;
    std::uint8_t second;
    std::int16_t flags;
    std::int32_t value1;
    std::int32_t value2;
};

struct Krz3dsKfHeaderData : Krz3dsDataRecord {
    std::int16_t revision;
    char* name;
    std::int32_t animationLength;
};

struct Krz3dsKfSegmentData : Krz3dsDataRecord {
    std::int32_t first;
    std::int32_t last;
};

struct Krz3dsNodeHeaderData : Krz3dsDataRecord {
    char* name;
    std::uint16_t flags1;
    std::uint16_t flags2;
    std::int16_t parent;  // node id, -1 for none
};

// What one key of a track holds beside its key header.
enum class Krz3dsTrackValues : std::uint8_t {
    Point,     // 3 floats: positions, scales, colours
    Rotation,  // 4 floats: angle, axis x, y, z
    Float,     // 1 float: field of view, roll, hotspot, falloff
    Morph,     // a name of at most 12 characters and its NUL
    None       // hide tracks
};

inline constexpr int kKrz3dsMorphNameField = 13;
using Krz3dsMorphName = char[kKrz3dsMorphNameField];

struct Krz3dsTrackData : Krz3dsDataRecord {
    Krz3dsTrackValues valueKind;
    std::uint16_t flags;
    std::uint32_t reserved[2];
    std::uint32_t keyCount;
    Krz3dsKeyHeader* keys;
    void* values;  // float[keyCount * n] or Krz3dsMorphName[keyCount]; null for hide tracks
};

struct Krz3dsRawData : Krz3dsDataRecord {
    std::uint32_t size;
    std::uint8_t* bytes;
};

// The layout of an id and, for Floats, Bytes and Shorts, its value count.
struct Krz3dsLayoutInfo {
    Krz3dsLayout layout;
    std::uint8_t count;
};
Krz3dsLayoutInfo Krz3dsLayoutOf(std::uint32_t id) noexcept;
// Floats per key of a track id (0 for morph and hide tracks).
Krz3dsTrackValues Krz3dsTrackValuesOf(std::uint32_t id) noexcept;
std::uint32_t Krz3dsTrackValueFloats(Krz3dsTrackValues kind) noexcept;

// Typed access: the record when its layout matches, else null.
template <typename T>
T* Krz3dsDataAs(Krz3dsDataRecord* data, Krz3dsLayout layout) noexcept
{
    return data && data->layout == layout ? static_cast<T*>(data) : nullptr;
}

} // namespace krzsdk
