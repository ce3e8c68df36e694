// Hand-built 3DS bytes for the toolkit's tests and fuzz seeds: small helpers that emit numbers,
// strings and chunks (the length is counted from what the chunk holds, or given on purpose), and
// a few whole files built from them. No test framework here, so the fuzz target can use it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace krz3ds {

using Bytes = std::vector<std::uint8_t>;

inline Bytes U8(std::uint8_t v) { return {v}; }
inline Bytes U16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes S16(std::int16_t v) { return U16(static_cast<std::uint16_t>(v)); }
inline Bytes U32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes S32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
inline Bytes F32(float v)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}
// The text and its NUL.
inline Bytes Text(std::string_view text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}
inline Bytes Fill(std::size_t count, std::uint8_t value = 0) { return Bytes(count, value); }

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Floats(std::initializer_list<float> values)
{
    Bytes all;
    for (float v : values) {
        const Bytes one = F32(v);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// A chunk with the given length field, whatever it holds.
inline Bytes ChunkWithLength(std::uint16_t id, std::uint32_t length, std::initializer_list<Bytes> parts = {})
{
    return Cat({U16(id), U32(length), Cat(parts)});
}

// A chunk whose length counts its header and everything it holds.
inline Bytes Chunk(std::uint16_t id, std::initializer_list<Bytes> parts = {})
{
    const Bytes body = Cat(parts);
    return Cat({U16(id), U32(static_cast<std::uint32_t>(6 + body.size())), body});
}

// Chunk ids used by the fixtures (the toolkit's own names are in Krz3dsChunkIds.h).
enum : std::uint16_t {
    kM3dMagic = 0x4D4D, kM3dVersion = 0x0002, kMdata = 0x3D3D, kMeshVersion = 0x3D3E,
    kMasterScale = 0x0100, kAmbientLight = 0x2100, kColorF = 0x0010, kColor24 = 0x0011,
    kLinColorF = 0x0013, kLinColor24 = 0x0012, kIntPercentage = 0x0030,
    kNamedObject = 0x4000, kTriObject = 0x4100, kPointArray = 0x4110, kFaceArray = 0x4120,
    kMatGroup = 0x4130, kTexVerts = 0x4140, kSmoothGroup = 0x4150, kMeshMatrix = 0x4160,
    kDirectLight = 0x4600, kSpotlight = 0x4610, kCamera = 0x4700, kCamRanges = 0x4720,
    kMatEntry = 0xAFFF, kMatName = 0xA000, kMatAmbient = 0xA010, kMatDiffuse = 0xA020,
    kMatSpecular = 0xA030, kMatShininess = 0xA040, kMatDecal = 0xA082, kMatTexmap = 0xA200,
    kMatMapname = 0xA300, kMatMapTiling = 0xA351, kKfdata = 0xB000, kKfhdr = 0xB00A,
    kKfseg = 0xB008, kKfcurtime = 0xB009, kObjectNode = 0xB002, kCameraNode = 0xB003,
    kTargetNode = 0xB004, kNodeHdr = 0xB010, kInstanceName = 0xB011, kPivot = 0xB013,
    kNodeId = 0xB030, kPosTrack = 0xB020, kRotTrack = 0xB021, kSclTrack = 0xB022,
    kFovTrack = 0xB023, kRollTrack = 0xB024, kXdataSection = 0x8000, kXdataEntry = 0x8001,
    kXdataAppname = 0x8002, kXdataString = 0x8003, kViewportLayout = 0x7001,
    kViewportData = 0x7011, kViewportSize = 0x7020
};

inline Bytes NodeHeader(std::string_view name, std::int16_t parent, std::uint16_t flags1 = 0,
                        std::uint16_t flags2 = 0)
{
    return Chunk(kNodeHdr, {Text(name), U16(flags1), U16(flags2), S16(parent)});
}

// A track of point keys (frame, flags 0, x, y, z).
inline Bytes PointTrack(std::uint16_t id, std::initializer_list<std::int32_t> frames)
{
    Bytes keys;
    float value = 1.0f;
    for (std::int32_t frame : frames) {
        const Bytes key = Cat({S32(frame), U16(0), Floats({value, value + 1, value + 2})});
        keys.insert(keys.end(), key.begin(), key.end());
        value += 10;
    }
    return Chunk(id, {U16(0), U32(0), U32(0), U32(static_cast<std::uint32_t>(frames.size())), keys});
}

inline Bytes FloatTrack(std::uint16_t id, float value)
{
    return Chunk(id, {U16(0), U32(0), U32(0), U32(1), S32(0), U16(0), F32(value)});
}

inline Bytes ObjectNode(std::int16_t id, std::string_view name, std::int16_t parent,
                        std::initializer_list<Bytes> extra = {})
{
    return Chunk(kObjectNode, {Chunk(kNodeId, {S16(id)}), NodeHeader(name, parent), Cat(extra),
                               Chunk(kPivot, {Floats({0.5f, 0, 0})}), PointTrack(kPosTrack, {0, 10})});
}

// A mesh file with a material, a textured triangle mesh with a face group and smoothing masks,
// extended data, a spotlight, a camera, viewports and a keyframer section with an object node
// (child of none), the camera node and its target.
inline Bytes SceneFile()
{
    const Bytes material = Chunk(kMatEntry, {
        Chunk(kMatName, {Text("red")}),
        Chunk(kMatAmbient, {Chunk(kColor24, {U8(255), U8(0), U8(0)})}),
        Chunk(kMatDiffuse, {Chunk(kColor24, {U8(255), U8(0), U8(0)}), Chunk(kLinColor24, {U8(200), U8(0), U8(0)})}),
        Chunk(kMatSpecular, {Chunk(kColorF, {Floats({1, 1, 1})})}),
        Chunk(kMatShininess, {Chunk(kIntPercentage, {S16(25)})}),
        Chunk(kMatTexmap, {Chunk(kIntPercentage, {S16(100)}), Chunk(kMatMapname, {Text("brick.png")}),
                           Chunk(kMatMapTiling, {U16(0x11)})}),
    });
    const Bytes mesh = Chunk(kNamedObject, {
        Text("box"),
        Chunk(kTriObject, {
            Chunk(kPointArray, {U16(3), Floats({0, 0, 0, 1, 0, 0, 0, 1, 0})}),
            Chunk(kTexVerts, {U16(3), Floats({0, 0, 1, 0, 0, 1})}),
            Chunk(kMeshMatrix, {Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})}),
            Chunk(kFaceArray, {U16(1), U16(0), U16(1), U16(2), U16(7),
                               Chunk(kMatGroup, {Text("red"), U16(1), U16(0)}),
                               Chunk(kSmoothGroup, {U32(1)})}),
            Chunk(kXdataSection, {Chunk(kXdataEntry, {Chunk(kXdataAppname, {Text("app")}),
                                                      Chunk(kXdataString, {Text("value")})})}),
        }),
    });
    const Bytes light = Chunk(kNamedObject, {
        Text("lamp"),
        Chunk(kDirectLight, {Floats({1, 2, 3}), Chunk(kColorF, {Floats({0.5f, 0.5f, 0.5f})}),
                             Chunk(kSpotlight, {Floats({0, 0, 0, 30, 40})})}),
    });
    const Bytes camera = Chunk(kNamedObject, {
        Text("cam"),
        Chunk(kCamera, {Floats({0, -10, 0, 0, 0, 0, 0, 50}), Chunk(kCamRanges, {Floats({1, 500})})}),
    });
    const Bytes viewport = Chunk(kViewportLayout, {
        Fill(14),
        Chunk(kViewportData, {Fill(14), Floats({1, 0, 0, 0, 0, 0}), Cat({Text("cam"), Fill(60)})}),
        Chunk(kViewportSize, {U16(0), U16(0), U16(640), U16(480)}),
    });
    const Bytes keyframer = Chunk(kKfdata, {
        Chunk(kKfhdr, {S16(5), Text("scene"), S32(100)}),
        Chunk(kKfseg, {S32(0), S32(100)}),
        Chunk(kKfcurtime, {S32(0)}),
        ObjectNode(0, "box", -1, {Chunk(kInstanceName, {Text("1")})}),
        Chunk(kCameraNode, {Chunk(kNodeId, {S16(1)}), NodeHeader("cam", -1), PointTrack(kPosTrack, {0}),
                            FloatTrack(kFovTrack, 45), FloatTrack(kRollTrack, 0)}),
        Chunk(kTargetNode, {Chunk(kNodeId, {S16(2)}), NodeHeader("cam", 0), PointTrack(kPosTrack, {0})}),
    });
    return Chunk(kM3dMagic, {
        Chunk(kM3dVersion, {S32(3)}),
        Chunk(kMdata, {Chunk(kMeshVersion, {S32(3)}), material, Chunk(kMasterScale, {F32(1)}), viewport,
                       Chunk(kAmbientLight, {Chunk(kColor24, {U8(255), U8(255), U8(255)})}), mesh, light,
                       camera}),
        keyframer,
    });
}

// Files the loader must refuse without reading outside them.
inline Bytes NestedFile(std::size_t depth)
{
    // MDATA inside MDATA inside ...: each level 6 bytes longer than the one inside it.
    Bytes bytes;
    bytes.reserve(6 * depth + 6);
    for (std::size_t level = 0; level <= depth; ++level) {
        const std::uint32_t length = static_cast<std::uint32_t>(6 * (depth + 1 - level));
        const Bytes header = ChunkWithLength(level == 0 ? kM3dMagic : kMdata, length);
        bytes.insert(bytes.end(), header.begin(), header.end());
    }
    return bytes;
}

} // namespace krz3ds
