// Krz3dsDatabase: one 3DS file in memory, the root of a chunk tree with name indexes over its
// named objects, materials and keyframer nodes. Databases are made empty or loaded from a toolkit
// file (chunk data is then read on first use, so the file must stay open until the database is
// detached or released), saved, and searched, trimmed and copied by name or position. Every
// operation records its failures in the toolkit's error list and stops while one is pending.
#pragma once

#include "formats/polymodel/3ds/Krz3dsChunk.h"
#include "formats/polymodel/3ds/Krz3dsFile.h"

#include <cstdint>

namespace krzsdk {

enum Krz3dsDatabaseKind : std::int32_t {
    Krz3dsNoDatabase = 0,
    Krz3dsMeshFile = 1,         // M3DMAGIC
    Krz3dsProjectFile = 2,      // CMAGIC
    Krz3dsMaterialLibrary = 3   // MLIBMAGIC
};

struct Krz3dsDatabaseLookups;  // fast look-ups kept beside the indexes

struct Krz3dsDatabase {
    Krz3dsChunk* root;  // owned; null until created or loaded
    std::uint8_t objectsStale;
    std::uint8_t materialsStale;
    std::uint8_t nodesStale;
    Krz3dsNameIndex* objects;
    Krz3dsNameIndex* materials;
    Krz3dsNameIndex* nodes;
    Krz3dsDatabaseLookups* lookups;  // owned; rebuilt with the indexes
};

// Record and file.
// Makes the record when *database is null and (re)sets it: no root, stale indexes.
void Krz3dsInitDatabase(Krz3dsDatabase** database) noexcept;
void Krz3dsReleaseDatabase(Krz3dsDatabase** database) noexcept;
// A new root of the kind (1 mesh file, 2 project file, 3 material library), then release 2.
void Krz3dsNewDatabase(Krz3dsDatabase* database, std::int32_t kind) noexcept;
Krz3dsDatabaseKind Krz3dsDatabaseKindOf(const Krz3dsDatabase* database) noexcept;
// Reads the chunk headers of a file opened for reading; a file that is no 3DS file gives a
// database of kind none. A damaged file stops the load with the tree read so far kept.
bool Krz3dsLoadDatabase(Krz3dsFile* file, Krz3dsDatabase* database) noexcept;
// Sets release 2 and writes the tree to a file opened for writing, with exact chunk lengths.
bool Krz3dsSaveDatabase(Krz3dsFile* file, Krz3dsDatabase* database) noexcept;
// Reads all chunk data so that the database no longer needs its file.
bool Krz3dsDetachDatabase(Krz3dsDatabase* database) noexcept;
// The target's root becomes a copy of the source's tree.
void Krz3dsCopyDatabase(Krz3dsDatabase* source, Krz3dsDatabase* target) noexcept;

// Releases 0-3, stored in M3D_VERSION, MESH_VERSION and the KFHDR revision.
void Krz3dsSetRelease(Krz3dsDatabase* database, std::int32_t release) noexcept;
std::int32_t Krz3dsGetRelease(Krz3dsDatabase* database) noexcept;
std::int32_t Krz3dsGetMeshRelease(Krz3dsDatabase* database) noexcept;
std::int32_t Krz3dsGetKfRelease(Krz3dsDatabase* database) noexcept;

// Objects (NAMED_OBJECT chunks of the first MDATA). Type ids: N_TRI_OBJECT, N_DIRECT_LIGHT,
// DL_SPOTLIGHT (under the object's N_DIRECT_LIGHT), N_CAMERA.
Krz3dsChunk* Krz3dsFindObject(Krz3dsDatabase* database, const char* name) noexcept;
Krz3dsChunk* Krz3dsNthObjectOfType(Krz3dsDatabase* database, std::uint32_t typeId,
                                   std::uint32_t n) noexcept;
std::uint32_t Krz3dsObjectCountOfType(Krz3dsDatabase* database, std::uint32_t typeId) noexcept;
void Krz3dsDeleteObject(Krz3dsDatabase* database, const char* name) noexcept;
void Krz3dsDeleteNthObjectOfType(Krz3dsDatabase* database, std::uint32_t typeId,
                                 std::uint32_t n) noexcept;
void Krz3dsCopyObject(Krz3dsDatabase* target, Krz3dsDatabase* source, const char* name) noexcept;
void Krz3dsCopyNthObjectOfType(Krz3dsDatabase* target, Krz3dsDatabase* source,
                               std::uint32_t typeId, std::uint32_t n) noexcept;
void Krz3dsMarkObjectsStale(Krz3dsDatabase* database) noexcept;

// Materials (MAT_ENTRY chunks of the first MDATA, or of a material library's root).
Krz3dsChunk* Krz3dsFindMaterial(Krz3dsDatabase* database, const char* name) noexcept;
Krz3dsChunk* Krz3dsMaterialAt(Krz3dsDatabase* database, std::uint32_t index) noexcept;
std::uint32_t Krz3dsMaterialCount(Krz3dsDatabase* database) noexcept;
void Krz3dsMaterialNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsDeleteMaterial(Krz3dsDatabase* database, const char* name) noexcept;
void Krz3dsDeleteMaterialAt(Krz3dsDatabase* database, std::uint32_t index) noexcept;
void Krz3dsCopyMaterial(Krz3dsDatabase* target, Krz3dsDatabase* source, const char* name) noexcept;
void Krz3dsCopyMaterialAt(Krz3dsDatabase* target, Krz3dsDatabase* source,
                          std::uint32_t index) noexcept;
void Krz3dsMarkMaterialsStale(Krz3dsDatabase* database) noexcept;

// Keyframer nodes (node-tag children of the first KFDATA), by index name: the NODE_HDR name, or
// for an object node with an INSTANCE_NAME the name, a dot and the instance name.
Krz3dsChunk* Krz3dsFindNode(Krz3dsDatabase* database, const char* name, std::uint32_t tag) noexcept;
Krz3dsChunk* Krz3dsNthNode(Krz3dsDatabase* database, std::uint32_t n, std::uint32_t tag) noexcept;
std::uint32_t Krz3dsNodeCount(Krz3dsDatabase* database, std::uint32_t tag) noexcept;
void Krz3dsNodeNames(Krz3dsDatabase* database, std::uint32_t tag, Krz3dsNameList** list) noexcept;
// Deleting a camera or spotlight node also deletes its target node of the same name.
void Krz3dsDeleteNode(Krz3dsDatabase* database, const char* name, std::uint32_t tag) noexcept;
void Krz3dsDeleteNthNode(Krz3dsDatabase* database, std::uint32_t n, std::uint32_t tag) noexcept;
void Krz3dsCopyNode(Krz3dsDatabase* target, Krz3dsDatabase* source, const char* name,
                    std::uint32_t tag) noexcept;
void Krz3dsCopyNthNode(Krz3dsDatabase* target, Krz3dsDatabase* source, std::uint32_t n,
                       std::uint32_t tag) noexcept;
void Krz3dsMarkNodesStale(Krz3dsDatabase* database) noexcept;
// The index name of a node chunk ("" when it has no NODE_HDR); owned copy or null (recorded).
char* Krz3dsNodeIndexName(Krz3dsChunk* node) noexcept;

} // namespace krzsdk
