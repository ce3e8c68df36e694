// Keyframer records of the 3DS toolkit: the settings of KFDATA (Krz3dsKfSettings) and the motion
// records of object, camera, omni light and spotlight nodes with their key tracks, read from and
// written to a database's node chunks. In a file a node names its parent by node id; in memory the
// toolkit keeps the parent's name in a PARENT_NAME chunk under the node's NODE_HDR and turns names
// back into ids when a database is saved.
#pragma once

#include "formats/polymodel/3ds/Krz3dsChunkData.h"
#include "formats/polymodel/3ds/Krz3dsDatabase.h"

#include <cstdint>
#include <cstdio>

namespace krzsdk {

// One key track: key headers and one value per key (3 floats for positions, scales and colours;
// 4 floats (angle, axis x, y, z) for rotations; 1 float for field of view, roll, hotspot and
// falloff; a Krz3dsMorphName for morphs; none for hide tracks).
struct Krz3dsTrack {
    std::uint32_t keyCount;
    std::uint16_t flags;
    Krz3dsKeyHeader* keys;  // owned
    void* values;           // owned
};

inline float* Krz3dsTrackFloats(Krz3dsTrack& track) noexcept { return static_cast<float*>(track.values); }
inline Krz3dsMorphName* Krz3dsTrackMorphNames(Krz3dsTrack& track) noexcept
{
    return static_cast<Krz3dsMorphName*>(track.values);
}

inline constexpr int kKrz3dsNodeNameField = 11;    // 10 characters and NUL
inline constexpr int kKrz3dsParentNameField = 22;  // 21 characters and NUL

struct Krz3dsKfSettings {
    std::int32_t animationLength;  // KFHDR
    std::int32_t currentFrame;     // KFCURTIME
    std::uint8_t useSegment;       // KFSEG present
    std::int32_t segmentStart;
    std::int32_t segmentEnd;
};

struct Krz3dsObjectMotion {
    char name[kKrz3dsNodeNameField];
    char parent[kKrz3dsParentNameField];
    std::uint16_t flags1;
    std::uint16_t flags2;
    float pivot[3];
    char instanceName[kKrz3dsNodeNameField];
    float boundLow[3];
    float boundHigh[3];
    Krz3dsTrack positionTrack;
    Krz3dsTrack rotationTrack;
    Krz3dsTrack scaleTrack;
    Krz3dsTrack morphTrack;
    Krz3dsTrack hideTrack;
    float morphSmooth;
};

struct Krz3dsCameraMotion {
    char name[kKrz3dsNodeNameField];
    char parent[kKrz3dsParentNameField];
    std::uint16_t flags1;
    std::uint16_t flags2;
    Krz3dsTrack positionTrack;
    Krz3dsTrack fovTrack;
    Krz3dsTrack rollTrack;
    char targetParent[kKrz3dsParentNameField];
    Krz3dsTrack targetPositionTrack;
    std::uint16_t targetFlags1;
    std::uint16_t targetFlags2;
};

struct Krz3dsOmniMotion {
    char name[kKrz3dsNodeNameField];
    char parent[kKrz3dsParentNameField];
    std::uint16_t flags1;
    std::uint16_t flags2;
    Krz3dsTrack positionTrack;
    Krz3dsTrack colourTrack;
};

struct Krz3dsSpotMotion {
    char name[kKrz3dsNodeNameField];
    char parent[kKrz3dsParentNameField];
    std::uint16_t flags1;
    std::uint16_t flags2;
    Krz3dsTrack positionTrack;
    Krz3dsTrack colourTrack;
    Krz3dsTrack hotspotTrack;
    Krz3dsTrack falloffTrack;
    Krz3dsTrack rollTrack;
    char targetParent[kKrz3dsParentNameField];
    Krz3dsTrack targetPositionTrack;
    std::uint16_t targetFlags1;
    std::uint16_t targetFlags2;
};

// Settings.
void Krz3dsInitKfSettings(Krz3dsKfSettings** settings) noexcept;
void Krz3dsReleaseKfSettings(Krz3dsKfSettings** settings) noexcept;
// Segment not used, 0 to 30.
void Krz3dsInitSegment(Krz3dsKfSettings* settings) noexcept;
void Krz3dsGetKfSettings(Krz3dsDatabase* database, Krz3dsKfSettings** settings) noexcept;
void Krz3dsPutKfSettings(Krz3dsDatabase* database, const Krz3dsKfSettings* settings) noexcept;
void Krz3dsCopyKfSettings(Krz3dsDatabase* target, Krz3dsDatabase* source) noexcept;

// Object motion (OBJECT_NODE_TAG). Init makes the record when *motion is null and then (re)makes
// each track whose count is not 0 with zeroed key headers and default values.
void Krz3dsInitObjectMotion(Krz3dsObjectMotion** motion, std::uint32_t positionKeys,
                            std::uint32_t rotationKeys, std::uint32_t scaleKeys,
                            std::uint32_t morphKeys, std::uint32_t hideKeys) noexcept;
void Krz3dsReleaseObjectMotion(Krz3dsObjectMotion** motion) noexcept;
std::uint32_t Krz3dsObjectMotionCount(Krz3dsDatabase* database) noexcept;
void Krz3dsObjectMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsGetObjectMotionByName(Krz3dsDatabase* database, const char* name,
                                 Krz3dsObjectMotion** motion) noexcept;
void Krz3dsGetObjectMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                  Krz3dsObjectMotion** motion) noexcept;
void Krz3dsReadObjectMotion(Krz3dsChunk* node, Krz3dsObjectMotion** motion) noexcept;
void Krz3dsPutObjectMotion(Krz3dsDatabase* database, const Krz3dsObjectMotion* motion) noexcept;

// Camera motion (CAMERA_NODE_TAG with its TARGET_NODE_TAG of the same name). Init makes or resets
// the record; so do the omni and spot inits.
void Krz3dsInitCameraMotion(Krz3dsCameraMotion** motion, std::uint32_t positionKeys,
                            std::uint32_t fovKeys, std::uint32_t rollKeys,
                            std::uint32_t targetPositionKeys) noexcept;
void Krz3dsReleaseCameraMotion(Krz3dsCameraMotion** motion) noexcept;
std::uint32_t Krz3dsCameraMotionCount(Krz3dsDatabase* database) noexcept;
void Krz3dsCameraMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsGetCameraMotionByName(Krz3dsDatabase* database, const char* name,
                                 Krz3dsCameraMotion** motion) noexcept;
void Krz3dsGetCameraMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                  Krz3dsCameraMotion** motion) noexcept;
void Krz3dsReadCameraMotion(Krz3dsChunk* camera, Krz3dsChunk* target,
                            Krz3dsCameraMotion** motion) noexcept;
void Krz3dsPutCameraMotion(Krz3dsDatabase* database, const Krz3dsCameraMotion* motion) noexcept;

// Omni light motion (LIGHT_NODE_TAG).
void Krz3dsInitOmniMotion(Krz3dsOmniMotion** motion, std::uint32_t positionKeys,
                          std::uint32_t colourKeys) noexcept;
void Krz3dsReleaseOmniMotion(Krz3dsOmniMotion** motion) noexcept;
std::uint32_t Krz3dsOmniMotionCount(Krz3dsDatabase* database) noexcept;
void Krz3dsOmniMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsGetOmniMotionByName(Krz3dsDatabase* database, const char* name,
                               Krz3dsOmniMotion** motion) noexcept;
void Krz3dsGetOmniMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                Krz3dsOmniMotion** motion) noexcept;
void Krz3dsReadOmniMotion(Krz3dsChunk* node, Krz3dsOmniMotion** motion) noexcept;
void Krz3dsPutOmniMotion(Krz3dsDatabase* database, const Krz3dsOmniMotion* motion) noexcept;

// Spotlight motion (SPOTLIGHT_NODE_TAG with its L_TARGET_NODE_TAG of the same name).
void Krz3dsInitSpotMotion(Krz3dsSpotMotion** motion, std::uint32_t positionKeys,
                          std::uint32_t colourKeys, std::uint32_t hotspotKeys,
                          std::uint32_t falloffKeys, std::uint32_t rollKeys,
                          std::uint32_t targetPositionKeys) noexcept;
void Krz3dsReleaseSpotMotion(Krz3dsSpotMotion** motion) noexcept;
std::uint32_t Krz3dsSpotMotionCount(Krz3dsDatabase* database) noexcept;
void Krz3dsSpotMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsGetSpotMotionByName(Krz3dsDatabase* database, const char* name,
                               Krz3dsSpotMotion** motion) noexcept;
// Reads only when the spotlight's target node exists.
void Krz3dsGetSpotMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                Krz3dsSpotMotion** motion) noexcept;
void Krz3dsReadSpotMotion(Krz3dsChunk* spot, Krz3dsChunk* target,
                          Krz3dsSpotMotion** motion) noexcept;
void Krz3dsPutSpotMotion(Krz3dsDatabase* database, const Krz3dsSpotMotion* motion) noexcept;

// Node building blocks.
Krz3dsChunk* Krz3dsFindNodeByHeaderName(Krz3dsDatabase* database, const char* name,
                                        std::uint32_t tag) noexcept;
// KFDATA among the root's children, made and inserted by rank when missing.
Krz3dsChunk* Krz3dsKfDataOf(Krz3dsChunk* root) noexcept;
void Krz3dsAddNodeHeader(const char* name, std::uint16_t flags1, std::uint16_t flags2,
                         const char* parentName, Krz3dsChunk* node) noexcept;
void Krz3dsAddNodeId(Krz3dsChunk* node) noexcept;
// A track chunk of `tag` with copies of the track's keys and values; nothing without keys.
void Krz3dsAddTrack(std::uint32_t tag, const Krz3dsTrack* track, Krz3dsChunk* node) noexcept;
// The PARENT_NAME text under a NODE_HDR, cut to size - 1 characters ("" without one).
void Krz3dsParentNameOf(Krz3dsChunk* nodeHeader, char* buffer, std::size_t size) noexcept;

// The two conversions between parent ids (file) and parent names (memory).
void Krz3dsIdsToParentNames(Krz3dsChunk* root) noexcept;
void Krz3dsParentNamesToIds(Krz3dsDatabase* database) noexcept;

// The process-wide node list: built by each conversion and freed at its end; built on request
// for the dumps, and freed by the next conversion or Krz3dsFreeNodeList.
struct Krz3dsNodeEntry {
    std::int16_t id;
    std::uint16_t tag;
    char* name;      // owned; null for a node without NODE_HDR
    char* instance;  // owned or null
    std::int16_t parentId;
};
struct Krz3dsNodeList {
    std::uint32_t count;
    Krz3dsNodeEntry* entries;
};
// Builds the list from a root's KFDATA as the load-time conversion does (ids, renumbered in
// order when any node lacks one).
void Krz3dsBuildNodeList(Krz3dsChunk* root) noexcept;
const Krz3dsNodeList* Krz3dsCurrentNodeList() noexcept;
void Krz3dsFreeNodeList() noexcept;
// "ID:%d\tName:%s[.%s]\tParent:%d\n" per entry.
void Krz3dsPrintNodeList(std::FILE* stream) noexcept;
// Entries without parent, each followed by its descendants with one '-' per level.
void Krz3dsPrintNodeTree(std::FILE* stream) noexcept;

} // namespace krzsdk
