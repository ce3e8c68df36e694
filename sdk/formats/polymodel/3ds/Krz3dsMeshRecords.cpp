/*
 * Converts mesh objects between the chunk tree of a 3DS database and the flat Krz3dsMesh record,
 * and manages the record's arrays. Reading clears the record, copies the object's chunk, moves the
 * large arrays out of that copy and then frees it; writing duplicates the record's arrays into new
 * chunks, so the caller keeps its mesh. The arrays' allocated sizes are tracked in mesh.allocated,
 * which has to change together with the pointers. Failures go to the shared error state, which
 * many steps test before they go on, so an error left pending makes later calls return early.
 */
#include "formats/polymodel/3ds/Krz3dsMeshRecords.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsRecordsInternal.h"
#include "foundation/KrzMemory.h"

#include <cstring>
#include <utility>

namespace krzsdk {

using detail3ds::CopyName;
using detail3ds::ObjectKind;

namespace {

// Take reinterprets arrays from chunk data as the mesh's own types without converting them, so
// these structs must have exactly the packed 12 and 8 byte layout; padding would shift the entries
// after the first.
static_assert(sizeof(Krz3dsPoint) == 12 && sizeof(Krz3dsTexVertex) == 8);

// The mesh put's own failure code: a chunk it could not make.
constexpr std::int32_t kMeshChunkFailed = 21;

// Indexes mesh.allocated, which holds the entry count each array was last sized to. That is kept
// apart from vertexCount and the other public counts, which a caller may change before asking for
// a resize.
enum ArraySlot { kVertices, kTexVertices, kFaces, kFaceGroups, kSmoothing, kProcData, kVertexFlags };

// Frees the face lists of groups [from, to). The lists are separate blocks owned by the groups, so
// this must run before the group array itself is cut or freed.
void FreeGroups(Krz3dsFaceGroup* groups, std::uint32_t from, std::uint32_t to) noexcept
{
    for (std::uint32_t i = from; i < to; ++i) {
        KrzFree(groups[i].faces);
        groups[i].faces = nullptr;
    }
}

// Resizes one array to `count` entries of `width` bytes, keeping its values; new entries are
// zeroed (faces become (0, 1, 2, 0)). False when memory runs out (the array is then unchanged).
bool Resize(Krz3dsMesh& mesh, ArraySlot slot, void*& array, std::uint32_t count, std::size_t width) noexcept
{
    std::uint32_t& allocated = mesh.allocated[slot];
    // A null array holds nothing whatever the stored size says, so the growth step below then
    // clears the new block from its first entry.
    if (!array) allocated = 0;
    // Groups that are about to be cut off lose their face lists first; after the realloc their
    // pointers would be gone.
    if (slot == kFaceGroups && count < allocated)
        FreeGroups(static_cast<Krz3dsFaceGroup*>(array), count, allocated);
    // Zero is the release path: it needs no allocation and so cannot fail, which
    // Krz3dsFreeMeshArrays relies on.
    if (count == 0) {
        KrzFree(array);
        array = nullptr;
        allocated = 0;
        return true;
    }
    if (count == allocated) return true;
    // Widening count first makes the product a size_t calculation and not a 32-bit one.
    void* resized = KrzRealloc(array, std::size_t{count} * width);
    if (!resized) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    array = resized;
    // Clears just the added tail. Growing 12-byte vertices from 4 to 6 entries clears 24 bytes
    // starting at byte 48, and the first four vertices keep their values.
    if (count > allocated) {
        std::memset(static_cast<std::uint8_t*>(array) + std::size_t{allocated} * width, 0,
                    std::size_t{count - allocated} * width);
        if (slot == kFaces)
            for (std::uint32_t i = allocated; i < count; ++i)
                static_cast<Krz3dsFace*>(array)[i] = {0, 1, 2, 0};
    }
    allocated = count;
    return true;
}

// A T* cannot bind to the void*& that Resize takes, so the pointer travels through a local and is
// stored back afterwards. The store is right on failure too, because Resize then leaves the local
// at the old block.
template <typename T>
bool ResizeTyped(Krz3dsMesh& mesh, ArraySlot slot, T*& array, std::uint32_t count) noexcept
{
    void* pointer = array;
    const bool ok = Resize(mesh, slot, pointer, count, sizeof(T));
    array = static_cast<T*>(pointer);
    return ok;
}

// Resets the scalar and text fields. Array pointers and their counts are left alone;
// Krz3dsInitMesh sets the counts next and then sizes the arrays to match.
void SetDefaults(Krz3dsMesh& m) noexcept
{
    m.name[0] = '\0';
    m.hidden = m.visibleInLofter = m.matte = m.doesntCast = m.fast = m.dontReceiveShadow = m.frozen = 0;
    m.hasMappingInfo = 0;
    m.mappingKind = 0;
    m.mappingFactors[0] = m.mappingFactors[1] = 1.0f;
    for (float& v : m.mappingPoint) v = 0.0f;
    m.mappingFactor = 1.0f;
    for (float& v : m.mappingMatrix) v = 0.0f;
    m.mappingMatrix[0] = m.mappingMatrix[4] = 1.0f;
    for (float& v : m.mappingSizes) v = 1.0f;
    for (float& v : m.localMatrix) v = 0.0f;
    m.useBoxMap = 0;
    for (auto& name : m.boxMapMaterials) name[0] = '\0';
    m.meshColour = 0;
    m.procedural = 0;
    m.procName[0] = '\0';
}

// Moves an array out of a data record into the mesh.
template <typename T, typename U>
void Take(Krz3dsMesh& mesh, ArraySlot slot, T*& target, U*& source, std::uint32_t count) noexcept
{
    // The old block is released first, so when a chunk type occurs twice the later one wins
    // without a leak. This frees a plain block and no nested lists, which is why face groups are
    // not moved this way.
    KrzFree(target);
    target = reinterpret_cast<T*>(source);
    // Ownership has passed to the mesh. Clearing the source stops the later Krz3dsFreeChunk on the
    // copied tree from freeing the same block.
    source = nullptr;
    // The allocated size must follow the pointer, or a later resize would misjudge which entries
    // are new.
    mesh.allocated[slot] = target ? count : 0;
}

// Reads the material groups, smoothing masks and box map below a face array. m.faceCount must
// already be set, because it decides the length of the smoothing array.
void ReadFaceChildren(Krz3dsMesh& m, Krz3dsChunk* faceArray) noexcept
{
    Krz3dsChunk* group = Krz3dsFindChunk(faceArray, MSH_MAT_GROUP);
    const std::uint32_t groups = group ? Krz3dsFaceGroupCount(group) : 0;
    // The count field has 16 bits, so the number is capped before the cast: 70000 group chunks
    // give 65535 groups and the rest are not read, where a bare cast would give 4464.
    m.faceGroupCount = static_cast<std::uint16_t>(groups > 0xFFFF ? 0xFFFF : groups);
    if (!ResizeTyped(m, kFaceGroups, m.faceGroups, m.faceGroupCount)) return;
    // Walks the siblings from the first group on. Other chunk types may lie in between, so i
    // advances just for group chunks and the target slots are filled without gaps.
    for (std::uint32_t i = 0; group && i < m.faceGroupCount; group = group->next) {
        if (group->id != MSH_MAT_GROUP) continue;
        auto* data = Krz3dsChunkDataAs<Krz3dsMatGroupData>(group, Krz3dsLayout::MatGroup);
        if (!data) {
            // An error that is already pending is kept as the cause; the general code is recorded
            // when there is none.
            if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
            return;
        }
        Krz3dsFaceGroup& target = m.faceGroups[i++];
        CopyName(target.name, sizeof target.name, data->name);
        KrzFree(target.faces);
        target.faces = data->faces;
        target.faceCount = data->faces ? data->count : 0;
        // The group now owns the list, so the chunk must let go of it before the copied tree is
        // freed.
        data->faces = nullptr;
        data->count = 0;
    }
    if (Krz3dsChunk* smooth = Krz3dsFindSibling(faceArray->children, SMOOTH_GROUP)) {
        auto* data = Krz3dsChunkDataAs<Krz3dsSmoothGroupData>(smooth, Krz3dsLayout::SmoothGroup);
        if (!data) {
            if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
            return;
        }
        // One mask per face: a short chunk is completed with 0, a long one cut.
        const std::uint32_t stored = data->masks ? data->count : 0;
        // With a matching length the block can be moved as it is. Otherwise a zeroed array of
        // faceCount masks is made and the common part copied: for 12 faces, 8 stored masks leave
        // the last 4 at 0, and 20 stored masks lose the last 8.
        if (stored == m.faceCount) {
            Take(m, kSmoothing, m.smoothingGroups, data->masks, stored);
            data->count = 0;
        } else {
            KrzFree(m.smoothingGroups);
            m.smoothingGroups = nullptr;
            // Pointer and size are reset together so that ResizeTyped starts from nothing and
            // clears the whole new array, with no old masks left in it.
            m.allocated[kSmoothing] = 0;
            if (!ResizeTyped(m, kSmoothing, m.smoothingGroups, m.faceCount)) return;
            const std::uint32_t kept = stored < m.faceCount ? stored : m.faceCount;
            if (kept) std::memcpy(m.smoothingGroups, data->masks, kept * sizeof(std::uint32_t));
        }
    }
    if (Krz3dsChunk* boxMap = Krz3dsFindSibling(faceArray->children, MSH_BOXMAP)) {
        auto* data = Krz3dsChunkDataAs<Krz3dsBoxMapData>(boxMap, Krz3dsLayout::BoxMap);
        if (!data) {
            if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
            return;
        }
        for (int i = 0; i < 6; ++i) CopyName(m.boxMapMaterials[i], kKrz3dsMaterialNameField, data->names[i]);
        m.useBoxMap = 1;
    }
}

// Walks the children of the N_TRI_OBJECT once, in whatever order they are stored, and stops at the
// first pending error. The chunks must belong to a private copy, because the large arrays are
// moved out and their chunks left empty.
void ReadTriObject(Krz3dsMesh& m, Krz3dsChunk* tri) noexcept
{
    for (Krz3dsChunk* child = tri->children; child && !Krz3dsErrorPending(); child = child->next) {
        switch (child->id) {
        case POINT_ARRAY:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsPointArrayData>(child, Krz3dsLayout::PointArray)) {
                // The count is taken from the chunk only if the array exists, so a mesh never gets
                // a count without its array here. The other array cases follow the same pattern.
                m.vertexCount = d->points ? d->count : 0;
                Take(m, kVertices, m.vertices, d->points, m.vertexCount);
                d->count = 0;
            }
            break;
        case POINT_FLAG_ARRAY:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsPointFlagArrayData>(child, Krz3dsLayout::PointFlagArray)) {
                m.vertexFlagCount = d->flags ? d->count : 0;
                Take(m, kVertexFlags, m.vertexFlags, d->flags, m.vertexFlagCount);
                d->count = 0;
            }
            break;
        case TEX_VERTS:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsTexVertsData>(child, Krz3dsLayout::TexVerts)) {
                m.texVertexCount = d->uv ? d->count : 0;
                Take(m, kTexVertices, m.texVertices, d->uv, m.texVertexCount);
                d->count = 0;
            }
            break;
        case MESH_MATRIX:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(child, Krz3dsLayout::Floats))
                std::memcpy(m.localMatrix, d->values, sizeof m.localMatrix);
            break;
        case MESH_COLOR:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsBytesData>(child, Krz3dsLayout::Bytes))
                m.meshColour = d->values[0];
            break;
        case MESH_TEXTURE_INFO:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsTextureInfoData>(child, Krz3dsLayout::TextureInfo)) {
                // The presence of the chunk is itself information: this flag makes WriteTriObject
                // write the mapping block again.
                m.hasMappingInfo = 1;
                m.mappingKind = d->kind;
                std::memcpy(m.mappingFactors, d->factors, sizeof m.mappingFactors);
                std::memcpy(m.mappingPoint, d->point, sizeof m.mappingPoint);
                m.mappingFactor = d->factor;
                std::memcpy(m.mappingMatrix, d->matrix, sizeof m.mappingMatrix);
                std::memcpy(m.mappingSizes, d->sizes, sizeof m.mappingSizes);
            }
            break;
        case PROC_NAME:
            if (const char* text = detail3ds::ChunkText(child)) CopyName(m.procName, sizeof m.procName, text);
            break;
        case PROC_DATA:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsRawData>(child, Krz3dsLayout::Raw)) {
                m.procDataSize = d->bytes ? d->size : 0;
                Take(m, kProcData, m.procData, d->bytes, m.procDataSize);
                d->size = 0;
            }
            break;
        case FACE_ARRAY:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsFaceArrayData>(child, Krz3dsLayout::FaceArray)) {
                // Must come before ReadFaceChildren, which sizes the smoothing masks by this
                // count.
                m.faceCount = d->faces ? d->count : 0;
                Take(m, kFaces, m.faces, d->faces, m.faceCount);
                d->count = 0;
                ReadFaceChildren(m, child);
            }
            break;
        default: break;
        }
    }
}

// These chunks act as switches: being present means 1 and their content is not looked at. Nothing
// is set to 0 here, so the record must have been through SetDefaults.
void ReadObjectFlags(Krz3dsMesh& m, Krz3dsChunk* object) noexcept
{
    for (Krz3dsChunk* child = object->children; child; child = child->next) {
        switch (child->id) {
        case OBJ_HIDDEN: m.hidden = 1; break;
        case OBJ_VIS_LOFTER: m.visibleInLofter = 1; break;
        case OBJ_DOESNT_CAST: m.doesntCast = 1; break;
        case OBJ_MATTE: m.matte = 1; break;
        case OBJ_FAST: m.fast = 1; break;
        case OBJ_FROZEN: m.frozen = 1; break;
        case OBJ_DONT_RCVSHADOW: m.dontReceiveShadow = 1; break;
        case OBJ_PROCEDURAL: m.procedural = 1; break;
        default: break;
        }
    }
}

// Adds a child chunk with its data record and returns the data, not the chunk. A null result has
// already been recorded as kMeshChunkFailed, so callers can simply return.
template <typename Data>
Data* AddData(Krz3dsChunk* parent, std::uint32_t id, Krz3dsLayout layout) noexcept
{
    Data* data = detail3ds::AddChildData<Data>(parent, id, layout);
    if (!data) Krz3dsRecordError(kMeshChunkFailed);
    return data;
}

// A copy of `count` entries, or null after recording the failure.
template <typename T, typename U>
bool CopyInto(T*& target, const U* source, std::size_t count) noexcept
{
    // The target is overwritten without being freed, so it must belong to a newly made chunk.
    // Callers set the chunk's count after this succeeds, so a failed copy does not leave a new
    // count beside a null array.
    target = static_cast<T*>(KrzMalloc(count * sizeof(U)));
    if (!target) {
        Krz3dsRecordError(ERR_NO_MEM);
        Krz3dsRecordError(kMeshChunkFailed);
        return false;
    }
    std::memcpy(static_cast<void*>(target), source, count * sizeof(U));
    return true;
}

// Writes the faces and, below the same chunk, the groups, smoothing masks and box map. It returns
// nothing; the caller checks the pending error to learn of a failure.
void WriteFaceArray(Krz3dsChunk* tri, const Krz3dsMesh& m) noexcept
{
    auto* faces = AddData<Krz3dsFaceArrayData>(tri, FACE_ARRAY, Krz3dsLayout::FaceArray);
    if (!faces || !CopyInto(faces->faces, m.faces, m.faceCount)) return;
    faces->count = m.faceCount;
    // AddData gives back the data record, but the sub-chunks need the chunk as parent, so it is
    // found again by comparing data pointers.
    Krz3dsChunk* faceChunk = tri->children;
    while (faceChunk && faceChunk->data != faces) faceChunk = faceChunk->next;
    for (std::uint32_t g = 0; m.faceGroups && g < m.faceGroupCount; ++g) {
        const Krz3dsFaceGroup& group = m.faceGroups[g];
        auto* data = AddData<Krz3dsMatGroupData>(faceChunk, MSH_MAT_GROUP, Krz3dsLayout::MatGroup);
        if (!data) return;
        data->name = detail3ds::CopyText(detail3ds::FieldText(group.name).text);
        if (!data->name) {
            Krz3dsRecordError(ERR_NO_MEM);
            return;
        }
        // A group without faces is still written with its name, so the material assignment
        // survives a round trip.
        if (group.faceCount && group.faces) {
            if (!CopyInto(data->faces, group.faces, group.faceCount)) return;
            data->count = group.faceCount;
        }
    }
    if (m.smoothingGroups) {
        auto* smooth = AddData<Krz3dsSmoothGroupData>(faceChunk, SMOOTH_GROUP, Krz3dsLayout::SmoothGroup);
        // The masks have no count of their own: smoothingGroups must hold at least faceCount
        // entries, or this copy reads past its end.
        if (!smooth || !CopyInto(smooth->masks, m.smoothingGroups, m.faceCount)) return;
        smooth->count = m.faceCount;
    }
    if (m.useBoxMap) {
        auto* box = AddData<Krz3dsBoxMapData>(faceChunk, MSH_BOXMAP, Krz3dsLayout::BoxMap);
        if (!box) return;
        for (int i = 0; i < 6; ++i) {
            box->names[i] = detail3ds::CopyText(detail3ds::FieldText(m.boxMapMaterials[i]).text);
            if (!box->names[i]) {
                Krz3dsRecordError(ERR_NO_MEM);
                return;
            }
        }
    }
}

// Optional parts are written if they have both a count and an array, while the matrix and colour
// chunks are written for every mesh. The first failure ends the function and leaves the chunks
// made so far in place.
void WriteTriObject(Krz3dsChunk* tri, const Krz3dsMesh& m) noexcept
{
    if (m.vertexCount && m.vertices) {
        auto* d = AddData<Krz3dsPointArrayData>(tri, POINT_ARRAY, Krz3dsLayout::PointArray);
        if (!d || !CopyInto(d->points, m.vertices, m.vertexCount)) return;
        d->count = m.vertexCount;
    }
    if (m.texVertexCount && m.texVertices) {
        auto* d = AddData<Krz3dsTexVertsData>(tri, TEX_VERTS, Krz3dsLayout::TexVerts);
        if (!d || !CopyInto(d->uv, m.texVertices, m.texVertexCount)) return;
        d->count = m.texVertexCount;
    }
    if (m.hasMappingInfo) {
        auto* d = AddData<Krz3dsTextureInfoData>(tri, MESH_TEXTURE_INFO, Krz3dsLayout::TextureInfo);
        if (!d) return;
        d->kind = m.mappingKind;
        std::memcpy(d->factors, m.mappingFactors, sizeof d->factors);
        std::memcpy(d->point, m.mappingPoint, sizeof d->point);
        d->factor = m.mappingFactor;
        std::memcpy(d->matrix, m.mappingMatrix, sizeof d->matrix);
        std::memcpy(d->sizes, m.mappingSizes, sizeof d->sizes);
    }
    if (m.vertexFlagCount && m.vertexFlags) {
        auto* d = AddData<Krz3dsPointFlagArrayData>(tri, POINT_FLAG_ARRAY, Krz3dsLayout::PointFlagArray);
        if (!d || !CopyInto(d->flags, m.vertexFlags, m.vertexFlagCount)) return;
        d->count = m.vertexFlagCount;
    }
    auto* matrix = AddData<Krz3dsFloatsData>(tri, MESH_MATRIX, Krz3dsLayout::Floats);
    if (!matrix) return;
    std::memcpy(matrix->values, m.localMatrix, sizeof m.localMatrix);
    auto* colour = AddData<Krz3dsBytesData>(tri, MESH_COLOR, Krz3dsLayout::Bytes);
    if (!colour) return;
    colour->values[0] = m.meshColour;
    if (m.faceCount && m.faces) {
        WriteFaceArray(tri, m);
        if (Krz3dsErrorPending()) return;
    }
    // The name is stored only together with data; a procName without procData is not written.
    // Krz3dsPutMesh ties OBJ_PROCEDURAL to the same two fields.
    if (m.procDataSize && m.procData) {
        Krz3dsChunk* name = detail3ds::AddChild(tri, PROC_NAME);
        if (!name || !detail3ds::SetChunkText(name, detail3ds::FieldText(m.procName).text)) {
            Krz3dsRecordError(kMeshChunkFailed);
            return;
        }
        auto* d = AddData<Krz3dsRawData>(tri, PROC_DATA, Krz3dsLayout::Raw);
        if (!d || !CopyInto(d->bytes, m.procData, m.procDataSize)) return;
        d->size = m.procDataSize;
    }
}

} // namespace

// Brings the selected arrays to the sizes in the record's count fields, so the caller sets the
// counts first. Existing entries are kept, new ones get defaults, and a count of 0 frees the
// array. Smoothing masks follow faceCount.
void Krz3dsAllocMeshArrays(Krz3dsMesh* mesh, std::uint32_t flags) noexcept
{
    if (!mesh) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    Krz3dsMesh& m = *mesh;
    if (flags & Krz3dsVertexArray) ResizeTyped(m, kVertices, m.vertices, m.vertexCount);
    if (flags & Krz3dsTexVertexArray) ResizeTyped(m, kTexVertices, m.texVertices, m.texVertexCount);
    if (flags & Krz3dsFaceArray) ResizeTyped(m, kFaces, m.faces, m.faceCount);
    if (flags & Krz3dsFaceGroupArray) ResizeTyped(m, kFaceGroups, m.faceGroups, m.faceGroupCount);
    if (flags & Krz3dsSmoothingArray) ResizeTyped(m, kSmoothing, m.smoothingGroups, m.faceCount);
    if (flags & Krz3dsProcDataArray) ResizeTyped(m, kProcData, m.procData, m.procDataSize);
    if (flags & Krz3dsVertexFlagArray) ResizeTyped(m, kVertexFlags, m.vertexFlags, m.vertexFlagCount);
}

// Frees the selected arrays and zeroes their counts. It does not look at the pending error, so it
// can clean up after a failure. Smoothing has no count to reset, since it shares faceCount with
// the faces.
void Krz3dsFreeMeshArrays(Krz3dsMesh* mesh, std::uint32_t flags) noexcept
{
    if (!mesh) return;
    Krz3dsMesh& m = *mesh;
    if (flags & Krz3dsVertexArray) {
        ResizeTyped(m, kVertices, m.vertices, 0);
        m.vertexCount = 0;
    }
    if (flags & Krz3dsTexVertexArray) {
        ResizeTyped(m, kTexVertices, m.texVertices, 0);
        m.texVertexCount = 0;
    }
    if (flags & Krz3dsFaceArray) {
        ResizeTyped(m, kFaces, m.faces, 0);
        m.faceCount = 0;
    }
    if (flags & Krz3dsFaceGroupArray) {
        ResizeTyped(m, kFaceGroups, m.faceGroups, 0);
        m.faceGroupCount = 0;
    }
    if (flags & Krz3dsSmoothingArray) ResizeTyped(m, kSmoothing, m.smoothingGroups, 0);
    if (flags & Krz3dsProcDataArray) {
        ResizeTyped(m, kProcData, m.procData, 0);
        m.procDataSize = 0;
    }
    if (flags & Krz3dsVertexFlagArray) {
        ResizeTyped(m, kVertexFlags, m.vertexFlags, 0);
        m.vertexFlagCount = 0;
    }
}

void Krz3dsInitMesh(Krz3dsMesh** mesh, std::uint16_t vertexCount, std::uint16_t faceCount,
                    std::uint32_t flags) noexcept
{
    if (mesh && Krz3dsErrorPending()) return;
    if (!detail3ds::MakeRecord(mesh)) return;
    Krz3dsMesh& m = **mesh;
    SetDefaults(m);
    m.vertexCount = vertexCount;
    m.faceCount = faceCount;
    // Texture vertices and vertex flags run parallel to the vertices when asked for. With 100
    // vertices, 50 faces and just Krz3dsTexVertexArray set, the mesh gets 100 vertices, 100
    // texture vertices and 50 faces, with no vertex flags or smoothing masks.
    m.texVertexCount = (flags & Krz3dsTexVertexArray) ? vertexCount : 0;
    m.vertexFlagCount = (flags & Krz3dsVertexFlagArray) ? vertexCount : 0;
    m.faceGroupCount = 0;
    m.procDataSize = 0;
    // Smoothing is sized by faceCount and so cannot be switched off through a zero count as the
    // others can; it is freed explicitly when not requested.
    if (!(flags & Krz3dsSmoothingArray)) ResizeTyped(m, kSmoothing, m.smoothingGroups, 0);
    // The other arrays are passed whatever the caller's flags say, because those with a zero count
    // are freed by this call.
    Krz3dsAllocMeshArrays(&m, Krz3dsVertexArray | Krz3dsTexVertexArray | Krz3dsFaceArray |
                                  Krz3dsFaceGroupArray | Krz3dsProcDataArray |
                                  Krz3dsVertexFlagArray | (flags & Krz3dsSmoothingArray));
}

// Gives one group a new zeroed list of face indices in place of its old one. A null mesh or zero
// count is ERR_INVALID_ARG; a mesh without faces, or a group index out of range, is
// ERR_INVALID_DATA.
void Krz3dsAllocFaceGroupFaces(Krz3dsMesh* mesh, std::uint16_t group, std::uint16_t count) noexcept
{
    if (!mesh || count == 0) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    if (!mesh->faces || mesh->faceCount == 0 || !mesh->faceGroups || group >= mesh->faceGroupCount) {
        Krz3dsRecordError(ERR_INVALID_DATA);
        return;
    }
    auto* faces = static_cast<std::uint16_t*>(KrzCalloc(count, sizeof(std::uint16_t)));
    if (!faces) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    // The old list goes only after the new one exists, so running out of memory leaves the group
    // as it was.
    KrzFree(mesh->faceGroups[group].faces);
    mesh->faceGroups[group].faces = faces;
}

void Krz3dsReleaseMesh(Krz3dsMesh** mesh) noexcept
{
    if (!mesh || !*mesh) return;
    // The arrays go first, since the record holds the pointers to them.
    Krz3dsFreeMeshArrays(*mesh, 0x7F);
    KrzFree(*mesh);
    *mesh = nullptr;
}

std::uint32_t Krz3dsMeshCount(Krz3dsDatabase* database) noexcept
{
    return detail3ds::ObjectCount(database, ObjectKind::Mesh);
}

void Krz3dsMeshNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    detail3ds::ObjectNames(database, ObjectKind::Mesh, list);
}

void Krz3dsGetMeshByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsMesh** mesh) noexcept
{
    if (!mesh) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* object = detail3ds::NthObject(database, ObjectKind::Mesh, index);
    if (object) Krz3dsReadMesh(object, mesh);
}

// If the name belongs to another kind of object, or to none, the caller's mesh is left untouched
// and this function records no error of its own.
void Krz3dsGetMeshByName(Krz3dsDatabase* database, const char* name, Krz3dsMesh** mesh) noexcept
{
    if (!mesh || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* object = Krz3dsFindObject(database, name);
    if (object && detail3ds::ObjectIs(object, ObjectKind::Mesh)) Krz3dsReadMesh(object, mesh);
}

// Counts from the given chunk along its siblings, so pass the first group and not its parent;
// groups before it are not counted. Null gives 0.
std::uint32_t Krz3dsFaceGroupCount(Krz3dsChunk* group) noexcept
{
    std::uint32_t count = 0;
    for (Krz3dsChunk* chunk = group; chunk; chunk = chunk->next)
        if (chunk->id == MSH_MAT_GROUP) ++count;
    return count;
}

void Krz3dsReadMesh(Krz3dsChunk* object, Krz3dsMesh** mesh) noexcept
{
    if (!object || !mesh) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    // Checked before Krz3dsInitMesh, so an object that is not a mesh leaves the caller's record
    // unchanged.
    if (!Krz3dsFindSibling(object->children, N_TRI_OBJECT)) {
        Krz3dsRecordError(ERR_WRONG_OBJECT);
        return;
    }
    // Starts from defaults with empty arrays. From here on the old content is gone, and a failure
    // further down leaves a partly filled mesh together with a pending error.
    Krz3dsInitMesh(mesh, 0, 0, 0);
    if (Krz3dsErrorPending()) return;
    // Read from a copy: the database keeps (or can read again) its own data.
    Krz3dsChunk* copy = Krz3dsCopyChunk(object);
    if (!copy) return;
    Krz3dsMesh& m = **mesh;
    if (const char* name = detail3ds::ChunkText(copy)) CopyName(m.name, sizeof m.name, name);
    if (!Krz3dsErrorPending()) ReadTriObject(m, Krz3dsFindSibling(copy->children, N_TRI_OBJECT));
    ReadObjectFlags(m, copy);
    // Frees what the mesh did not take over; the moved arrays were detached from their chunks and
    // stay with the mesh.
    Krz3dsFreeChunk(copy);
}

void Krz3dsPutMesh(Krz3dsDatabase* database, const Krz3dsMesh* mesh) noexcept
{
    if (!database || !mesh) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* extendedData = nullptr;
    // Besides the object this may hand back an extendedData chunk, which this function must then
    // pass on to FinishObjectPut or free itself.
    Krz3dsChunk* object = detail3ds::BeginObjectPut(database, detail3ds::FieldText(mesh->name).text, true, true, &extendedData);
    if (!object) return;
    Krz3dsChunk* tri = Krz3dsNewChunk(N_TRI_OBJECT);
    if (!tri) {
        Krz3dsRecordError(kMeshChunkFailed);
        Krz3dsFreeChunk(extendedData);
        return;
    }
    Krz3dsInsertChild(object, tri);
    WriteTriObject(tri, *mesh);
    // Runs even if WriteTriObject failed, because extendedData still has to be handed on.
    detail3ds::FinishObjectPut(tri, extendedData);
    // Pairs each switch with the chunk whose presence stands for it, the reverse of
    // ReadObjectFlags. The procedural switch also needs data: procedural = 1 with procDataSize = 0
    // writes no OBJ_PROCEDURAL.
    const std::pair<std::uint8_t, std::uint32_t> flags[] = {
        {mesh->hidden, OBJ_HIDDEN}, {mesh->visibleInLofter, OBJ_VIS_LOFTER},
        {mesh->matte, OBJ_MATTE}, {mesh->doesntCast, OBJ_DOESNT_CAST}, {mesh->fast, OBJ_FAST},
        {mesh->dontReceiveShadow, OBJ_DONT_RCVSHADOW}, {mesh->frozen, OBJ_FROZEN},
        {static_cast<std::uint8_t>(mesh->procedural == 1 && mesh->procDataSize && mesh->procData),
         OBJ_PROCEDURAL}};
    for (const auto& [set, id] : flags) {
        if (!set || Krz3dsErrorPending()) continue;
        if (!detail3ds::AddChild(object, id)) Krz3dsRecordError(kMeshChunkFailed);
    }
}

} // namespace krzsdk
