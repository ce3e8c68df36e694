/*
 * Turns the data bytes of 3DS chunks into typed records and back. A chunk id picks a layout, and
 * the layout drives parallel switches that create, read, write, measure, copy and free the record,
 * so a change to one layout has to be carried through them together. Krz3dsChunkData selects the
 * chunk's file, seeks past the header, makes a blank record and fills it through DataCursor, which
 * counts down the bytes the chunk may use. Two pieces of shared state steer the flow: the current
 * file slot, which reading and writing switch and do not restore, and the pending error, which
 * makes later steps stop.
 */
#include "formats/polymodel/3ds/Krz3dsChunk.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsFile.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"

#include <cstring>

namespace krzsdk {

using detail3ds::CopyText;

// The count is the number of values for Floats, Bytes and Shorts; NewDataFor copies it into the
// record for those three layouts and ignores it for the rest. A count raised here must still fit
// the fixed values array of its record type, because ReadData reads that many values straight into
// it.
Krz3dsLayoutInfo Krz3dsLayoutOf(std::uint32_t id) noexcept
{
    using L = Krz3dsLayout;
    switch (id) {
    // Ids in this group get no record, and asking for one is not an error. If a container such as
    // MDATA were moved to Raw, its record would swallow the sub-chunks as plain bytes, and
    // PresetLengths would then count them twice, once as data and once as children.
    case NULL_CHUNK:
    case M3DMAGIC: case CMAGIC: case MLIBMAGIC: case MATMAGIC: case SMAGIC: case LMAGIC:
    case MDATA: case KFDATA: case MAT_ENTRY: case AMBIENT_LIGHT: case SOLID_BGND:
    case DEFAULT_VIEW: case N_TRI_OBJECT: case XDATA_SECTION: case XDATA_ENTRY:
    case USE_BIT_MAP: case USE_SOLID_BGND: case USE_V_GRADIENT:
    case OBJ_HIDDEN: case OBJ_VIS_LOFTER: case OBJ_DOESNT_CAST: case OBJ_MATTE: case OBJ_FAST:
    case OBJ_PROCEDURAL: case OBJ_FROZEN: case OBJ_DONT_RCVSHADOW:
    case DL_OFF: case DL_ATTENUATE: case DL_RAYSHAD: case DL_SHADOWED: case DL_LOCAL_SHADOW:
    case DL_SEE_CONE: case DL_SPOT_RECTANGULAR: case DL_SPOT_OVERSHOOT: case CAM_SEE_CONE:
    case MAT_AMBIENT: case MAT_DIFFUSE: case MAT_SPECULAR:
    case MAT_SHININESS: case MAT_SHIN2PCT: case MAT_SHIN3PCT: case MAT_TRANSPARENCY:
    case MAT_XPFALL: case MAT_REFBLUR: case MAT_SELF_ILPCT:
    case MAT_SELF_ILLUM: case MAT_TWO_SIDE: case MAT_DECAL: case MAT_ADDITIVE: case MAT_WIRE:
    case MAT_FACEMAP: case MAT_XPFALLIN: case MAT_PHONGSOFT: case MAT_WIREABS:
    case MAT_USE_XPFALL: case MAT_USE_REFBLUR:
    case MAT_TEXMAP: case MAT_SPECMAP: case MAT_OPACMAP: case MAT_REFLMAP: case MAT_BUMPMAP:
    case MAT_TEX2MAP: case MAT_SHINMAP: case MAT_SELFIMAP: case MAT_TEXMASK: case MAT_TEX2MASK:
    case MAT_OPACMASK: case MAT_BUMPMASK: case MAT_SHINMASK: case MAT_SPECMASK:
    case MAT_SELFIMASK: case MAT_REFLMASK:
    case AMBIENT_NODE_TAG: case OBJECT_NODE_TAG: case CAMERA_NODE_TAG: case TARGET_NODE_TAG:
    case LIGHT_NODE_TAG: case L_TARGET_NODE_TAG: case SPOTLIGHT_NODE_TAG:
        return {L::None, 0};
    case M3D_VERSION: case MESH_VERSION: case SHADOW_RANGE: case KFCURTIME: case VPDATA:
        return {L::Int32, 1};
    case INT_PERCENTAGE: case SHADOW_MAP_SIZE: case SHADOW_SAMPLES: case MAT_SHADING:
    case MAT_BUMP_PERCENT: case NODE_ID:
        return {L::Int16, 1};
    case MAT_MAP_TILING: return {L::Word16, 1};
    case MASTER_SCALE: case LO_SHADOW_BIAS: case HI_SHADOW_BIAS: case SHADOW_FILTER: case RAY_BIAS:
    case FLOAT_PERCENTAGE: case V_GRADIENT: case DL_SPOT_ROLL: case DL_SPOT_ASPECT:
    case DL_RAY_BIAS: case DL_INNER_RANGE: case DL_OUTER_RANGE: case DL_MULTIPLIER:
    case MAT_WIRESIZE: case MAT_MAP_TEXBLUR: case MAT_MAP_USCALE: case MAT_MAP_VSCALE:
    case MAT_MAP_UOFFSET: case MAT_MAP_VOFFSET: case MAT_MAP_ANG: case MORPH_SMOOTH:
        return {L::Floats, 1};
    case CAM_RANGES: return {L::Floats, 2};
    case COLOR_F: case LIN_COLOR_F: case O_CONSTS: case N_DIRECT_LIGHT: case PIVOT:
        return {L::Floats, 3};
    case FOG: case DISTANCE_CUE: case VIEW_TOP: case VIEW_BOTTOM: case VIEW_LEFT: case VIEW_RIGHT:
    case VIEW_FRONT: case VIEW_BACK:
        return {L::Floats, 4};
    case DL_SPOTLIGHT: return {L::Floats, 5};
    case BOUNDBOX: return {L::Floats, 6};
    case VIEW_USER: return {L::Floats, 7};
    case N_CAMERA: return {L::Floats, 8};
    case MESH_MATRIX: return {L::Floats, 12};
    case COLOR_24: case LIN_COLOR_24: case MAT_MAP_COL1: case MAT_MAP_COL2: case MAT_MAP_RCOL:
    case MAT_MAP_GCOL: case MAT_MAP_BCOL:
        return {L::Bytes, 3};
    case MESH_COLOR: return {L::Bytes, 1};
    // The record holds just the one string. For an id that also has sub-chunks, such as
    // NAMED_OBJECT, the read ends with the string and the bytes after it belong to the children.
    case BIT_MAP: case VIEW_CAMERA: case NAMED_OBJECT: case PROC_NAME: case DL_SPOT_PROJECTOR:
    case DL_EXCLUDE: case MAT_NAME: case MAT_MAPNAME: case INSTANCE_NAME: case XDATA_APPNAME:
    case XDATA_STRING: case PARENT_NAME:
        return {L::Text, 1};
    case LAYER_FOG: return {L::LayerFog, 1};
    case DL_LOCAL_SHADOW2: return {L::LocalShadow2, 1};
    case VIEWPORT_LAYOUT: return {L::Shorts, 7};
    case VIEWPORT_SIZE: return {L::Shorts, 4};
    case VIEWPORT_DATA: case VIEWPORT_DATA_3: return {L::ViewportData, 1};
    case POINT_ARRAY: return {L::PointArray, 1};
    case POINT_FLAG_ARRAY: return {L::PointFlagArray, 1};
    case FACE_ARRAY: return {L::FaceArray, 1};
    case MSH_MAT_GROUP: return {L::MatGroup, 1};
    case TEX_VERTS: return {L::TexVerts, 1};
    case SMOOTH_GROUP: return {L::SmoothGroup, 1};
    case MESH_TEXTURE_INFO: return {L::TextureInfo, 1};
    case MSH_BOXMAP: return {L::BoxMap, 1};
    case MAT_ACUBIC: return {L::Acubic, 1};
    case KFHDR: return {L::KfHeader, 1};
    case KFSEG: return {L::KfSegment, 1};
    case NODE_HDR: return {L::NodeHeader, 1};
    // The track ids share one layout; what differs between them is the shape of a key's value,
    // which Krz3dsTrackValuesOf picks from the same id. A new track id therefore needs an entry in
    // both switches unless its values are three floats.
    case POS_TRACK_TAG: case ROT_TRACK_TAG: case SCL_TRACK_TAG: case FOV_TRACK_TAG:
    case ROLL_TRACK_TAG: case COL_TRACK_TAG: case MORPH_TRACK_TAG: case HOT_TRACK_TAG:
    case FALL_TRACK_TAG: case HIDE_TRACK_TAG:
        return {L::Track, 1};
    // An id without an entry falls back to Raw: ReadData keeps its bytes as they are and WriteData
    // writes the same bytes out, so content this table does not know survives a read and a write.
    // Sub-chunks of such an id stay inside those bytes.
    default: return {L::Raw, 1};
    }
}

// Meaningful only for ids with the Track layout, since the default hands Point to unrelated ids
// too. Among the track ids, POS_TRACK_TAG, SCL_TRACK_TAG and COL_TRACK_TAG reach that default.
Krz3dsTrackValues Krz3dsTrackValuesOf(std::uint32_t id) noexcept
{
    switch (id) {
    case ROT_TRACK_TAG: return Krz3dsTrackValues::Rotation;
    case FOV_TRACK_TAG: case ROLL_TRACK_TAG: case HOT_TRACK_TAG: case FALL_TRACK_TAG:
        return Krz3dsTrackValues::Float;
    case MORPH_TRACK_TAG: return Krz3dsTrackValues::Morph;
    case HIDE_TRACK_TAG: return Krz3dsTrackValues::None;
    default: return Krz3dsTrackValues::Point;
    }
}

// Morph and None both give 0, for different reasons: a morph key carries a string instead of
// floats, while a None key has nothing after its key header. Callers must test for Morph before
// they take 0 to mean that there is no value.
std::uint32_t Krz3dsTrackValueFloats(Krz3dsTrackValues kind) noexcept
{
    switch (kind) {
    case Krz3dsTrackValues::Point: return 3;
    case Krz3dsTrackValues::Rotation: return 4;
    case Krz3dsTrackValues::Float: return 1;
    default: return 0;
    }
}

namespace {

// Bytes per key of a track's values in memory.
std::size_t TrackValueBytes(Krz3dsTrackValues kind) noexcept
{
    // Morph has to be handled first: its float count is 0, so the line below would give 0 bytes
    // and ReadTrack would allocate no room for the names. A Rotation key takes 4 * 4 = 16 bytes.
    if (kind == Krz3dsTrackValues::Morph) return sizeof(Krz3dsMorphName);
    return 4u * Krz3dsTrackValueFloats(kind);
}

// T must be the record type that the other switches cast to for this layout. The layout stored
// here is the only tag those casts rely on, so a wrong pair would make them treat the memory as
// another type.
template <typename T>
Krz3dsDataRecord* NewData(Krz3dsLayout layout) noexcept
{
    T* data = detail3ds::NewRecord<T>();
    if (!data) return nullptr;
    data->layout = layout;
    return data;
}

// Null has two meanings here: for the None layout it comes without an error, while for failed
// memory ERR_NO_MEM is recorded. A caller that needs to tell them apart has to look at the pending
// error.
Krz3dsDataRecord* NewDataFor(std::uint32_t id) noexcept
{
    const Krz3dsLayoutInfo info = Krz3dsLayoutOf(id);
    using L = Krz3dsLayout;
    Krz3dsDataRecord* data = nullptr;
    switch (info.layout) {
    case L::None: return nullptr;
    case L::Int32: data = NewData<Krz3dsInt32Data>(info.layout); break;
    case L::Int16: data = NewData<Krz3dsInt16Data>(info.layout); break;
    case L::Word16: data = NewData<Krz3dsWord16Data>(info.layout); break;
    case L::Floats:
        data = NewData<Krz3dsFloatsData>(info.layout);
        // The count has to be in place before ReadData runs, because the file does not store it:
        // ReadData takes the number of values from the record. BOUNDBOX, for example, gets 6 and
        // so reads 24 bytes.
        if (data) static_cast<Krz3dsFloatsData*>(data)->count = info.count;
        break;
    case L::Bytes:
        data = NewData<Krz3dsBytesData>(info.layout);
        if (data) static_cast<Krz3dsBytesData*>(data)->count = info.count;
        break;
    case L::Text: data = NewData<Krz3dsTextData>(info.layout); break;
    case L::LayerFog: data = NewData<Krz3dsLayerFogData>(info.layout); break;
    case L::LocalShadow2: data = NewData<Krz3dsLocalShadow2Data>(info.layout); break;
    case L::Shorts:
        data = NewData<Krz3dsShortsData>(info.layout);
        if (data) static_cast<Krz3dsShortsData*>(data)->count = info.count;
        break;
    case L::ViewportData: data = NewData<Krz3dsViewportData>(info.layout); break;
    case L::PointArray: data = NewData<Krz3dsPointArrayData>(info.layout); break;
    case L::PointFlagArray: data = NewData<Krz3dsPointFlagArrayData>(info.layout); break;
    case L::FaceArray: data = NewData<Krz3dsFaceArrayData>(info.layout); break;
    case L::MatGroup: data = NewData<Krz3dsMatGroupData>(info.layout); break;
    case L::TexVerts: data = NewData<Krz3dsTexVertsData>(info.layout); break;
    case L::SmoothGroup: data = NewData<Krz3dsSmoothGroupData>(info.layout); break;
    case L::TextureInfo: data = NewData<Krz3dsTextureInfoData>(info.layout); break;
    case L::BoxMap: data = NewData<Krz3dsBoxMapData>(info.layout); break;
    case L::Acubic: data = NewData<Krz3dsAcubicData>(info.layout); break;
    case L::KfHeader: data = NewData<Krz3dsKfHeaderData>(info.layout); break;
    case L::KfSegment: data = NewData<Krz3dsKfSegmentData>(info.layout); break;
    case L::NodeHeader: data = NewData<Krz3dsNodeHeaderData>(info.layout); break;
    case L::Track:
        data = NewData<Krz3dsTrackData>(info.layout);
        // The value kind is fixed at creation for the same reason: the file holds no mark of it,
        // and reading, writing, copying and measuring a track all size its keys from this field.
        if (data) static_cast<Krz3dsTrackData*>(data)->valueKind = Krz3dsTrackValuesOf(id);
        break;
    case L::Raw: data = NewData<Krz3dsRawData>(info.layout); break;
    }
    if (!data) Krz3dsRecordError(ERR_NO_MEM);
    return data;
}

// Also cleans up records that ReadData or CopyData left half filled, so each owned pointer must be
// either null or this record's own block when it gets here. A layout that gains an owned pointer
// needs a line in this switch, or the block leaks.
void FreeData(Krz3dsDataRecord* data) noexcept
{
    if (!data) return;
    using L = Krz3dsLayout;
    switch (data->layout) {
    case L::Text: KrzFree(static_cast<Krz3dsTextData*>(data)->text); break;
    case L::ViewportData: KrzFree(static_cast<Krz3dsViewportData*>(data)->name); break;
    case L::PointArray: KrzFree(static_cast<Krz3dsPointArrayData*>(data)->points); break;
    case L::PointFlagArray: KrzFree(static_cast<Krz3dsPointFlagArrayData*>(data)->flags); break;
    case L::FaceArray: KrzFree(static_cast<Krz3dsFaceArrayData*>(data)->faces); break;
    case L::MatGroup:
        KrzFree(static_cast<Krz3dsMatGroupData*>(data)->name);
        KrzFree(static_cast<Krz3dsMatGroupData*>(data)->faces);
        break;
    case L::TexVerts: KrzFree(static_cast<Krz3dsTexVertsData*>(data)->uv); break;
    case L::SmoothGroup: KrzFree(static_cast<Krz3dsSmoothGroupData*>(data)->masks); break;
    case L::BoxMap:
        for (char* name : static_cast<Krz3dsBoxMapData*>(data)->names) KrzFree(name);
        break;
    case L::KfHeader: KrzFree(static_cast<Krz3dsKfHeaderData*>(data)->name); break;
    case L::NodeHeader: KrzFree(static_cast<Krz3dsNodeHeaderData*>(data)->name); break;
    case L::Track:
        KrzFree(static_cast<Krz3dsTrackData*>(data)->keys);
        KrzFree(static_cast<Krz3dsTrackData*>(data)->values);
        break;
    case L::Raw: KrzFree(static_cast<Krz3dsRawData*>(data)->bytes); break;
    default: break;
    }
    KrzFree(data);
}

// Reads a chunk's own data: every read is checked against the bytes the chunk holds, and every
// array is allocated only after its values were found to fit.
class DataCursor {
public:
    // The cursor holds a byte budget and no file position. The file must already stand at the
    // first byte that the budget covers, and reads that bypass the cursor have to be charged
    // through Take.
    explicit DataCursor(std::uint64_t left) noexcept : mLeft(left) {}

    std::uint64_t Left() const noexcept { return mLeft; }

    // Charges bytes to the budget without reading them. It is used alone where another function
    // does the reading, as for the viewport name, or where only the size matters, as in
    // ReadLeadingBytes.
    bool Take(std::uint64_t count) noexcept
    {
        // Once an error is pending, further requests are refused. This lets ReadData run through a
        // whole layout without testing each value and look at the error once at the end.
        if (Krz3dsErrorPending()) return false;
        if (count > mLeft) {
            Krz3dsRecordError(ERR_INVALID_CHUNK);
            return false;
        }
        mLeft -= count;
        return true;
    }

    bool Bytes(void* buffer, std::size_t count) noexcept
    {
        return Take(count) && Krz3dsReadBytes(buffer, count);
    }

    template <typename T>
    T Value() noexcept
    {
        // A failed read gives zero, which looks just like a stored zero. Where the value decides
        // what comes next, as with the key count in ReadTrack, the pending error has to be checked
        // as well.
        T value{};
        if (!Bytes(&value, sizeof value)) return T{};
        detail3ds::SwapWords(&value, 1, sizeof value);
        return value;
    }

    // The product count * width is not checked for overflow here, so count must be bounded
    // beforehand: callers pass either a small fixed count or one that Array has already compared
    // with the bytes left.
    bool Words(void* array, std::size_t count, std::size_t width) noexcept
    {
        if (!Bytes(array, count * width)) return false;
        detail3ds::SwapWords(array, count, width);
        return true;
    }

    // A string of at most limit bytes with its NUL, within the chunk.
    char* Text(std::size_t limit) noexcept
    {
        // The string reader works on the file directly and reports how much it used, so the budget
        // is brought up to date afterwards. It is given mLeft as a second bound beside the limit,
        // which keeps a string without a NUL from running on into the next chunk.
        std::uint64_t consumed = 0;
        char* text = detail3ds::ReadStringWithin(limit, mLeft, &consumed);
        mLeft -= consumed;
        return text;
    }

    // An array of count values of width bytes each, after checking that they fit.
    void* Array(std::uint64_t count, std::size_t width, std::size_t memoryWidth) noexcept
    {
        if (Krz3dsErrorPending()) return nullptr;
        // An empty array is not a failure: the caller gets null with no error pending and leaves
        // both its pointer and its count at zero. Null alone therefore does not mean that the read
        // went wrong.
        if (count == 0) return nullptr;
        // Dividing instead of multiplying keeps the test free of overflow. With 100 bytes left and
        // a width of 12, at most 8 values pass; a count of 9 is refused before memory is
        // requested. The budget is not charged here, as the read that follows does that.
        if (count > mLeft / width) {
            Krz3dsRecordError(ERR_INVALID_CHUNK);
            return nullptr;
        }
        void* array = KrzMalloc(static_cast<std::size_t>(count * memoryWidth));
        if (!array) Krz3dsRecordError(ERR_NO_MEM);
        return array;
    }

private:
    std::uint64_t mLeft;
};

// These limits are shared by ReadData and ReadLeadingBytes. The two must accept the same strings,
// otherwise a chunk whose leading data was skipped successfully could fail when its record is read
// later.
constexpr std::size_t kNameLimit = 64;
constexpr std::size_t kKfHeaderNameLimit = 513;

// The two XDATA strings may fill their whole chunk, so their limit is the number of bytes left
// instead of the name limit. The cap at 0xFFFFFFFF keeps the cast in range where size_t has 32
// bits.
std::size_t TextLimit(std::uint32_t id, std::uint64_t dataBytes) noexcept
{
    if (id == XDATA_APPNAME || id == XDATA_STRING)
        return static_cast<std::size_t>(dataBytes < 0xFFFFFFFFu ? dataBytes : 0xFFFFFFFFu);
    return kNameLimit;
}

// Reads the track header, two allocations and then the keys one after the other. On failure the
// arrays stay attached to the track, and the caller releases them by freeing the whole record.
bool ReadTrack(Krz3dsTrackData* track, DataCursor& in) noexcept
{
    track->flags = in.Value<std::uint16_t>();
    track->reserved[0] = in.Value<std::uint32_t>();
    track->reserved[1] = in.Value<std::uint32_t>();
    const std::uint32_t keyCount = in.Value<std::uint32_t>();
    // This test must come before the one for zero keys: a header cut short also yields a key count
    // of 0 and would otherwise pass for a valid empty track.
    if (Krz3dsErrorPending()) return false;
    if (keyCount == 0) return true;
    const std::uint32_t floats = Krz3dsTrackValueFloats(track->valueKind);
    const bool morph = track->valueKind == Krz3dsTrackValues::Morph;
    // Every key takes at least its frame, its flags and its value (a morph name at least its NUL).
    const std::uint64_t smallestKey = 6u + 4u * floats + (morph ? 1u : 0u);
    // Bounds the allocations by what the chunk can really hold. A Point key takes at least 6 + 12
    // = 18 bytes, so with 100 bytes left at most 5 keys are accepted; a Morph key takes at least 7
    // and a None key 6.
    if (keyCount > in.Left() / smallestKey) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    track->keys = static_cast<Krz3dsKeyHeader*>(KrzCalloc(keyCount, sizeof(Krz3dsKeyHeader)));
    const std::size_t valueBytes = TrackValueBytes(track->valueKind);
    // A None track keeps a null values array on purpose, so null counts as out of memory only when
    // there are value bytes to store. Both pointers are assigned before the test so that a single
    // failure still leaves the other block owned by the track.
    if (valueBytes) track->values = KrzCalloc(keyCount, valueBytes);
    if (!track->keys || (valueBytes && !track->values)) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    track->keyCount = keyCount;
    for (std::uint32_t k = 0; k < keyCount; ++k) {
        Krz3dsKeyHeader& key = track->keys[k];
        key.frame = in.Value<std::int32_t>();
        key.flags = in.Value<std::uint16_t>();
        // Bits 0 to 4 of the key flags say which spline values follow, in exactly this order.
        // Flags of 0x5 mean tension and then bias, 8 bytes in all; the other three are absent from
        // the file and are left untouched. Higher bits select nothing here but stay in key.flags
        // and are written back.
        float* parts[5] = {&key.tension, &key.continuity, &key.bias, &key.easeTo, &key.easeFrom};
        for (int bit = 0; bit < 5; ++bit)
            if (key.flags & (1u << bit)) *parts[bit] = in.Value<float>();
        if (morph) {
            char* name = in.Text(kNameLimit);
            if (!name) return false;
            // The values array holds fixed-size names, while Text returns a block of its own. The
            // name is copied into slot k and the block is freed at once, so the track owns no
            // separate string per key.
            detail3ds::CopyName(static_cast<Krz3dsMorphName*>(track->values)[k],
                                sizeof(Krz3dsMorphName), name);
            KrzFree(name);
        } else if (floats) {
            // Values lie packed, floats per key, in one array: key 2 of a Rotation track starts at
            // index 2 * 4 = 8. The index is computed in size_t so that a large key number does not
            // wrap in 32 bits.
            in.Words(static_cast<float*>(track->values) + std::size_t{k} * floats, floats, 4);
        }
        // Checked once per key, so that a damaged track stops at the first bad key instead of
        // looping through all the remaining ones.
        if (Krz3dsErrorPending()) return false;
    }
    return true;
}

// Fills a blank record in file order, so the statements in each case must not be reordered. The
// layout comes from the record; the id matters only for the string limit. Most results are not
// tested on the spot because a failure stays pending and is picked up by the final return.
bool ReadData(std::uint32_t id, Krz3dsDataRecord* data, DataCursor& in) noexcept
{
    using L = Krz3dsLayout;
    switch (data->layout) {
    case L::None: return true;
    case L::Int32: static_cast<Krz3dsInt32Data*>(data)->value = in.Value<std::int32_t>(); break;
    case L::Int16: static_cast<Krz3dsInt16Data*>(data)->value = in.Value<std::int16_t>(); break;
    case L::Word16: static_cast<Krz3dsWord16Data*>(data)->value = in.Value<std::uint16_t>(); break;
    case L::Floats: {
        auto* floats = static_cast<Krz3dsFloatsData*>(data);
        in.Words(floats->values, floats->count, 4);
        break;
    }
    case L::Bytes: {
        auto* bytes = static_cast<Krz3dsBytesData*>(data);
        in.Bytes(bytes->values, bytes->count);
        break;
    }
    case L::Text: {
        auto* text = static_cast<Krz3dsTextData*>(data);
        text->text = in.Text(TextLimit(id, in.Left()));
        break;
    }
    case L::LayerFog: {
        auto* fog = static_cast<Krz3dsLayerFogData*>(data);
        in.Words(fog->values, 3, 4);
        fog->flags = in.Value<std::int32_t>();
        break;
    }
    case L::LocalShadow2: {
        auto* shadow = static_cast<Krz3dsLocalShadow2Data*>(data);
        shadow->bias = in.Value<float>();
        shadow->filter = in.Value<float>();
        shadow->mapSize = in.Value<std::int16_t>();
        break;
    }
    case L::Shorts: {
        auto* shorts = static_cast<Krz3dsShortsData*>(data);
        in.Words(shorts->values, shorts->count, 2);
        break;
    }
    case L::ViewportData: {
        auto* view = static_cast<Krz3dsViewportData*>(data);
        in.Words(view->values, 7, 2);
        view->zoom = in.Value<float>();
        in.Words(view->center, 3, 4);
        view->horizontalAngle = in.Value<float>();
        view->verticalAngle = in.Value<float>();
        // The name field has a fixed width in the file, so the full width is charged whatever the
        // length of the name. The fixed-string reader does not know the budget, which is why Take
        // has to succeed first.
        if (in.Take(kKrz3dsViewportNameField))
            view->name = Krz3dsReadFixedString(kKrz3dsViewportNameField);
        break;
    }
    case L::PointArray: {
        auto* points = static_cast<Krz3dsPointArrayData*>(data);
        const std::uint16_t count = in.Value<std::uint16_t>();
        // The pattern shared by the counted arrays: the count is stored only once the memory
        // exists, so a record never claims points it does not have. Eight points take 2 bytes for
        // the count and 8 * 12 = 96 for the values, read as 24 floats.
        points->points = static_cast<float*>(in.Array(count, 12, 12));
        if (points->points) {
            points->count = count;
            in.Words(points->points, std::size_t{count} * 3, 4);
        }
        break;
    }
    case L::PointFlagArray: {
        auto* flags = static_cast<Krz3dsPointFlagArrayData*>(data);
        const std::uint16_t count = in.Value<std::uint16_t>();
        flags->flags = static_cast<std::uint16_t*>(in.Array(count, 2, 2));
        if (flags->flags) {
            flags->count = count;
            in.Words(flags->flags, count, 2);
        }
        break;
    }
    case L::FaceArray: {
        auto* faces = static_cast<Krz3dsFaceArrayData*>(data);
        const std::uint16_t count = in.Value<std::uint16_t>();
        faces->faces = static_cast<Krz3dsFace*>(in.Array(count, 8, sizeof(Krz3dsFace)));
        if (faces->faces) {
            faces->count = count;
            // Faces are read straight into the struct array as four 16-bit words each, which works
            // only while the struct has no padding and no further fields.
            static_assert(sizeof(Krz3dsFace) == 8);
            in.Words(faces->faces, std::size_t{count} * 4, 2);
        }
        break;
    }
    case L::MatGroup: {
        auto* group = static_cast<Krz3dsMatGroupData*>(data);
        group->name = in.Text(kNameLimit);
        const std::uint16_t count = in.Value<std::uint16_t>();
        group->faces = static_cast<std::uint16_t*>(in.Array(count, 2, 2));
        if (group->faces) {
            group->count = count;
            in.Words(group->faces, count, 2);
        }
        break;
    }
    case L::TexVerts: {
        auto* uv = static_cast<Krz3dsTexVertsData*>(data);
        const std::uint16_t count = in.Value<std::uint16_t>();
        uv->uv = static_cast<float*>(in.Array(count, 8, 8));
        if (uv->uv) {
            uv->count = count;
            in.Words(uv->uv, std::size_t{count} * 2, 4);
        }
        break;
    }
    case L::SmoothGroup: {
        auto* smooth = static_cast<Krz3dsSmoothGroupData*>(data);
        // No count is stored for this layout; it follows from the chunk's size. With 50 bytes left
        // there are 12 masks, and the 2 bytes over are neither read nor kept.
        const std::uint64_t count = in.Left() / 4;
        smooth->masks = static_cast<std::uint32_t*>(in.Array(count, 4, 4));
        if (smooth->masks) {
            smooth->count = static_cast<std::uint32_t>(count);
            in.Words(smooth->masks, static_cast<std::size_t>(count), 4);
        }
        break;
    }
    case L::TextureInfo: {
        auto* info = static_cast<Krz3dsTextureInfoData*>(data);
        info->kind = in.Value<std::uint16_t>();
        in.Words(info->factors, 2, 4);
        in.Words(info->point, 3, 4);
        info->factor = in.Value<float>();
        in.Words(info->matrix, 12, 4);
        in.Words(info->sizes, 3, 4);
        break;
    }
    case L::BoxMap:
        for (char*& name : static_cast<Krz3dsBoxMapData*>(data)->names) {
            name = in.Text(kNameLimit);
            // Leaves the loop over the names at the first failure; names already read stay in the
            // record and are released with it.
            if (!name) break;
        }
        break;
    case L::Acubic: {
        auto* acubic = static_cast<Krz3dsAcubicData*>(data);
        acubic->first = in.Value<std::uint8_t>();
        acubic->second = in.Value<std::uint8_t>();
        acubic->flags = in.Value<std::int16_t>();
        acubic->value1 = in.Value<std::int32_t>();
        acubic->value2 = in.Value<std::int32_t>();
        break;
    }
    case L::KfHeader: {
        auto* header = static_cast<Krz3dsKfHeaderData*>(data);
        header->revision = in.Value<std::int16_t>();
        header->name = in.Text(kKfHeaderNameLimit);
        header->animationLength = in.Value<std::int32_t>();
        break;
    }
    case L::KfSegment: {
        auto* segment = static_cast<Krz3dsKfSegmentData*>(data);
        segment->first = in.Value<std::int32_t>();
        segment->last = in.Value<std::int32_t>();
        break;
    }
    case L::NodeHeader: {
        auto* header = static_cast<Krz3dsNodeHeaderData*>(data);
        header->name = in.Text(kNameLimit);
        header->flags1 = in.Value<std::uint16_t>();
        header->flags2 = in.Value<std::uint16_t>();
        header->parent = in.Value<std::int16_t>();
        break;
    }
    case L::Track: return ReadTrack(static_cast<Krz3dsTrackData*>(data), in);
    case L::Raw: {
        auto* raw = static_cast<Krz3dsRawData*>(data);
        // Takes all that remains, so this layout depends most on the budget being right: DataBytes
        // must have cut it to what the file holds, or a damaged length would ask for up to 4 GB.
        const std::uint64_t size = in.Left();
        raw->bytes = static_cast<std::uint8_t*>(in.Array(size, 1, 1));
        if (raw->bytes) {
            raw->size = static_cast<std::uint32_t>(size);
            in.Bytes(raw->bytes, static_cast<std::size_t>(size));
        }
        break;
    }
    }
    // The single check that covers the unchecked reads above. False tells Krz3dsChunkData to throw
    // the partly filled record away.
    return !Krz3dsErrorPending();
}

// The bytes a chunk's own data may take: the whole chunk after its header (the data of a
// container is its leading part, which its layout reads exactly).
std::uint64_t DataBytes(const Krz3dsChunk* chunk, const Krz3dsFile* file) noexcept
{
    // A length below the header size gives 0 instead of wrapping around to a huge unsigned number.
    // A length of 10 leaves 4 data bytes.
    std::uint64_t bytes =
        chunk->length > kKrz3dsChunkHeaderSize ? chunk->length - kKrz3dsChunkHeaderSize : 0;
    // Nor past the end of the file, whatever the length says.
    if (file && file->mode == Krz3dsReadMode) {
        // Worked out in 64 bits, since an offset near the 32-bit limit plus 6 would wrap. With
        // offset 100, length 1000 and a file of 506 bytes, the length allows 994 but only 506 -
        // 106 = 400 are there, so 400 is returned.
        const std::int64_t start = std::int64_t{chunk->offset} + kKrz3dsChunkHeaderSize;
        const std::uint64_t inFile =
            file->contentSize > start ? static_cast<std::uint64_t>(file->contentSize - start) : 0;
        if (inFile < bytes) bytes = inFile;
    }
    return bytes;
}

// Writes packed values in little-endian order: in one piece on a little-endian host, else word by
// word through a swapped copy. The copy keeps the caller's record unchanged; its 8 bytes are also
// the largest width that may be passed.
bool WriteArray(const void* data, std::size_t count, std::size_t width) noexcept
{
    if (count == 0) return true;
    if constexpr (std::endian::native == std::endian::little) {
        return Krz3dsWriteBytes(data, count * width);
    } else {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < count; ++i, bytes += width) {
            std::uint8_t word[8];
            std::memcpy(word, bytes, width);
            detail3ds::SwapWords(word, 1, width);
            if (!Krz3dsWriteBytes(word, width)) return false;
        }
        return true;
    }
}

void WriteTrack(const Krz3dsTrackData* track) noexcept
{
    Krz3dsTrackHeader header{};
    header.flags = track->flags;
    header.reserved[0] = track->reserved[0];
    header.reserved[1] = track->reserved[1];
    // A track whose keys pointer is null is written as having no keys, whatever its count says.
    // DataSize applies the same rule, and the two must agree for the preset lengths to match the
    // bytes written.
    header.keyCount = track->keys ? track->keyCount : 0;
    if (!Krz3dsWriteTrackHeader(header)) return;
    const std::uint32_t floats = Krz3dsTrackValueFloats(track->valueKind);
    for (std::uint32_t k = 0; k < header.keyCount; ++k) {
        if (!Krz3dsWriteKeyHeader(track->keys[k])) return;
        // Keys without values still need their value bytes, because a reader expects a fixed shape
        // after each key header. Zeros or an empty string stand in; a Rotation key, for instance,
        // gets four zero floats.
        if (!track->values) {
            if (track->valueKind == Krz3dsTrackValues::Morph) Krz3dsWriteString("");
            else for (std::uint32_t f = 0; f < floats; ++f) Krz3dsWriteFloat(0.0f);
        } else if (track->valueKind == Krz3dsTrackValues::Morph) {
            // The stored name is written through a bounded local copy instead of being used in
            // place as a string. DataSize limits the same name to sizeof(Krz3dsMorphName) - 1
            // characters plus the NUL, so a change to one needs the same change to the other.
            Krz3dsMorphName name;
            detail3ds::CopyName(name, sizeof name, static_cast<const Krz3dsMorphName*>(track->values)[k]);
            Krz3dsWriteString(name);
        } else if (floats) {
            WriteArray(static_cast<const float*>(track->values) + std::size_t{k} * floats, floats, 4);
        }
        if (Krz3dsErrorPending()) return;
    }
}

// The mirror of ReadData: fields go out in the order in which they are read, and DataSize must
// name the same number of bytes. Nothing is returned; a failed write shows up as the pending
// error.
void WriteData(const Krz3dsDataRecord* data) noexcept
{
    using L = Krz3dsLayout;
    switch (data->layout) {
    case L::None: break;
    case L::Int32: Krz3dsWriteS32(static_cast<const Krz3dsInt32Data*>(data)->value); break;
    case L::Int16: Krz3dsWriteS16(static_cast<const Krz3dsInt16Data*>(data)->value); break;
    case L::Word16: Krz3dsWriteU16(static_cast<const Krz3dsWord16Data*>(data)->value); break;
    case L::Floats: {
        const auto* floats = static_cast<const Krz3dsFloatsData*>(data);
        WriteArray(floats->values, floats->count, 4);
        break;
    }
    case L::Bytes: {
        const auto* bytes = static_cast<const Krz3dsBytesData*>(data);
        Krz3dsWriteBytes(bytes->values, bytes->count);
        break;
    }
    case L::Text: Krz3dsWriteString(static_cast<const Krz3dsTextData*>(data)->text); break;
    case L::LayerFog: {
        const auto* fog = static_cast<const Krz3dsLayerFogData*>(data);
        WriteArray(fog->values, 3, 4);
        Krz3dsWriteS32(fog->flags);
        break;
    }
    case L::LocalShadow2: {
        const auto* shadow = static_cast<const Krz3dsLocalShadow2Data*>(data);
        Krz3dsWriteFloat(shadow->bias);
        Krz3dsWriteFloat(shadow->filter);
        Krz3dsWriteS16(shadow->mapSize);
        break;
    }
    case L::Shorts: {
        const auto* shorts = static_cast<const Krz3dsShortsData*>(data);
        WriteArray(shorts->values, shorts->count, 2);
        break;
    }
    case L::ViewportData: {
        const auto* view = static_cast<const Krz3dsViewportData*>(data);
        WriteArray(view->values, 7, 2);
        Krz3dsWriteFloat(view->zoom);
        WriteArray(view->center, 3, 4);
        Krz3dsWriteFloat(view->horizontalAngle);
        Krz3dsWriteFloat(view->verticalAngle);
        Krz3dsWriteFixedString(view->name, kKrz3dsViewportNameField);
        break;
    }
    case L::PointArray: {
        const auto* points = static_cast<const Krz3dsPointArrayData*>(data);
        // A count without an array is written as 0, so the file never promises values that do not
        // follow. The other counted arrays do the same.
        const std::uint16_t count = points->points ? points->count : 0;
        if (Krz3dsWriteU16(count)) WriteArray(points->points, std::size_t{count} * 3, 4);
        break;
    }
    case L::PointFlagArray: {
        const auto* flags = static_cast<const Krz3dsPointFlagArrayData*>(data);
        const std::uint16_t count = flags->flags ? flags->count : 0;
        if (Krz3dsWriteU16(count)) WriteArray(flags->flags, count, 2);
        break;
    }
    case L::FaceArray: {
        const auto* faces = static_cast<const Krz3dsFaceArrayData*>(data);
        const std::uint16_t count = faces->faces ? faces->count : 0;
        if (Krz3dsWriteU16(count)) WriteArray(faces->faces, std::size_t{count} * 4, 2);
        break;
    }
    case L::MatGroup: {
        const auto* group = static_cast<const Krz3dsMatGroupData*>(data);
        const std::uint16_t count = group->faces ? group->count : 0;
        if (Krz3dsWriteString(group->name) && Krz3dsWriteU16(count))
            WriteArray(group->faces, count, 2);
        break;
    }
    case L::TexVerts: {
        const auto* uv = static_cast<const Krz3dsTexVertsData*>(data);
        const std::uint16_t count = uv->uv ? uv->count : 0;
        if (Krz3dsWriteU16(count)) WriteArray(uv->uv, std::size_t{count} * 2, 4);
        break;
    }
    case L::SmoothGroup: {
        const auto* smooth = static_cast<const Krz3dsSmoothGroupData*>(data);
        WriteArray(smooth->masks, smooth->masks ? smooth->count : 0, 4);
        break;
    }
    case L::TextureInfo: {
        const auto* info = static_cast<const Krz3dsTextureInfoData*>(data);
        Krz3dsWriteU16(info->kind);
        WriteArray(info->factors, 2, 4);
        WriteArray(info->point, 3, 4);
        Krz3dsWriteFloat(info->factor);
        WriteArray(info->matrix, 12, 4);
        WriteArray(info->sizes, 3, 4);
        break;
    }
    case L::BoxMap:
        for (const char* name : static_cast<const Krz3dsBoxMapData*>(data)->names)
            if (!Krz3dsWriteString(name)) break;
        break;
    case L::Acubic: {
        const auto* acubic = static_cast<const Krz3dsAcubicData*>(data);
        Krz3dsWriteU8(acubic->first);
        Krz3dsWriteU8(acubic->second);
        Krz3dsWriteS16(acubic->flags);
        Krz3dsWriteS32(acubic->value1);
        Krz3dsWriteS32(acubic->value2);
        break;
    }
    case L::KfHeader: {
        const auto* header = static_cast<const Krz3dsKfHeaderData*>(data);
        Krz3dsWriteS16(header->revision);
        Krz3dsWriteString(header->name);
        Krz3dsWriteS32(header->animationLength);
        break;
    }
    case L::KfSegment: {
        const auto* segment = static_cast<const Krz3dsKfSegmentData*>(data);
        Krz3dsWriteS32(segment->first);
        Krz3dsWriteS32(segment->last);
        break;
    }
    case L::NodeHeader: {
        const auto* header = static_cast<const Krz3dsNodeHeaderData*>(data);
        Krz3dsWriteString(header->name);
        Krz3dsWriteU16(header->flags1);
        Krz3dsWriteU16(header->flags2);
        Krz3dsWriteS16(header->parent);
        break;
    }
    case L::Track: WriteTrack(static_cast<const Krz3dsTrackData*>(data)); break;
    case L::Raw: {
        const auto* raw = static_cast<const Krz3dsRawData*>(data);
        if (raw->bytes) Krz3dsWriteBytes(raw->bytes, raw->size);
        break;
    }
    }
}

// Deep copies of owned parts; false when memory ran out (the copy is then freed by the caller).
bool CopyArray(void** target, const void* source, std::size_t bytes) noexcept
{
    *target = nullptr;
    // A missing or empty source is a success that leaves the target null, so callers can pass
    // optional arrays without testing them first.
    if (!source || bytes == 0) return true;
    *target = KrzMalloc(bytes);
    if (!*target) return false;
    std::memcpy(*target, source, bytes);
    return true;
}

// The source is passed by value and read before the target is overwritten, so a target field that
// still holds the source's own pointer can be replaced in place, as CopyData does for points and
// flags. The local void pointer is needed because a T** cannot be passed as a void**.
template <typename T>
bool CopyTyped(T** target, const T* source, std::size_t count) noexcept
{
    void* copy = nullptr;
    const bool ok = CopyArray(&copy, source, count * sizeof(T));
    *target = static_cast<T*>(copy);
    return ok;
}

bool CopyString(char** target, const char* source) noexcept
{
    *target = nullptr;
    if (!source) return true;
    *target = CopyText(source);
    return *target != nullptr;
}

// Gives the size of the full derived record, which CopyData needs because it sees only the base
// type. Each type must match the one NewDataFor creates; a smaller size here would cut fields off
// the copy, and a larger one would read past the source.
std::size_t RecordSize(Krz3dsLayout layout) noexcept
{
    using L = Krz3dsLayout;
    switch (layout) {
    case L::None: return sizeof(Krz3dsDataRecord);
    case L::Int32: return sizeof(Krz3dsInt32Data);
    case L::Int16: return sizeof(Krz3dsInt16Data);
    case L::Word16: return sizeof(Krz3dsWord16Data);
    case L::Floats: return sizeof(Krz3dsFloatsData);
    case L::Bytes: return sizeof(Krz3dsBytesData);
    case L::Text: return sizeof(Krz3dsTextData);
    case L::LayerFog: return sizeof(Krz3dsLayerFogData);
    case L::LocalShadow2: return sizeof(Krz3dsLocalShadow2Data);
    case L::Shorts: return sizeof(Krz3dsShortsData);
    case L::ViewportData: return sizeof(Krz3dsViewportData);
    case L::PointArray: return sizeof(Krz3dsPointArrayData);
    case L::PointFlagArray: return sizeof(Krz3dsPointFlagArrayData);
    case L::FaceArray: return sizeof(Krz3dsFaceArrayData);
    case L::MatGroup: return sizeof(Krz3dsMatGroupData);
    case L::TexVerts: return sizeof(Krz3dsTexVertsData);
    case L::SmoothGroup: return sizeof(Krz3dsSmoothGroupData);
    case L::TextureInfo: return sizeof(Krz3dsTextureInfoData);
    case L::BoxMap: return sizeof(Krz3dsBoxMapData);
    case L::Acubic: return sizeof(Krz3dsAcubicData);
    case L::KfHeader: return sizeof(Krz3dsKfHeaderData);
    case L::KfSegment: return sizeof(Krz3dsKfSegmentData);
    case L::NodeHeader: return sizeof(Krz3dsNodeHeaderData);
    case L::Track: return sizeof(Krz3dsTrackData);
    case L::Raw: return sizeof(Krz3dsRawData);
    }
    return sizeof(Krz3dsDataRecord);
}

// After the byte copy the owned pointers still point at the source's blocks. Each one must be
// replaced or nulled before FreeData can run on the copy, otherwise the source's memory would be
// freed. A layout with owned memory but no case here would leave two records owning one block.
// Failure returns null and leaves it to the caller to record the error.
Krz3dsDataRecord* CopyData(const Krz3dsDataRecord* source) noexcept
{
    const std::size_t size = RecordSize(source->layout);
    auto* copy = static_cast<Krz3dsDataRecord*>(KrzMalloc(size));
    if (!copy) return nullptr;
    // Plain values first; every owned part is then replaced by a copy of its own.
    std::memcpy(static_cast<void*>(copy), source, size);
    using L = Krz3dsLayout;
    bool ok = true;
    switch (source->layout) {
    case L::Text: {
        auto* c = static_cast<Krz3dsTextData*>(copy);
        ok = CopyString(&c->text, static_cast<const Krz3dsTextData*>(source)->text);
        break;
    }
    case L::ViewportData: {
        auto* c = static_cast<Krz3dsViewportData*>(copy);
        ok = CopyString(&c->name, static_cast<const Krz3dsViewportData*>(source)->name);
        break;
    }
    case L::PointArray: {
        auto* c = static_cast<Krz3dsPointArrayData*>(copy);
        ok = CopyTyped(&c->points, c->points, std::size_t{c->count} * 3);
        break;
    }
    case L::PointFlagArray: {
        auto* c = static_cast<Krz3dsPointFlagArrayData*>(copy);
        ok = CopyTyped(&c->flags, c->flags, c->count);
        break;
    }
    case L::FaceArray: {
        auto* c = static_cast<Krz3dsFaceArrayData*>(copy);
        ok = CopyTyped(&c->faces, c->faces, c->count);
        break;
    }
    case L::MatGroup: {
        auto* c = static_cast<Krz3dsMatGroupData*>(copy);
        const auto* s = static_cast<const Krz3dsMatGroupData*>(source);
        // If copying the name fails, the && skips the faces, and FreeData would then free the
        // source's array through the copy. Clearing the pointer first prevents that.
        c->faces = nullptr;
        ok = CopyString(&c->name, s->name) && CopyTyped(&c->faces, s->faces, s->count);
        break;
    }
    case L::TexVerts: {
        auto* c = static_cast<Krz3dsTexVertsData*>(copy);
        ok = CopyTyped(&c->uv, c->uv, std::size_t{c->count} * 2);
        break;
    }
    case L::SmoothGroup: {
        auto* c = static_cast<Krz3dsSmoothGroupData*>(copy);
        ok = CopyTyped(&c->masks, c->masks, c->count);
        break;
    }
    case L::BoxMap: {
        auto* c = static_cast<Krz3dsBoxMapData*>(copy);
        const auto* s = static_cast<const Krz3dsBoxMapData*>(source);
        // All names are cleared before the first is copied, because the loop stops at a failure
        // and the later entries would still point at the source's strings.
        for (char*& name : c->names) name = nullptr;
        for (int i = 0; i < 6 && ok; ++i) ok = CopyString(&c->names[i], s->names[i]);
        break;
    }
    case L::KfHeader: {
        auto* c = static_cast<Krz3dsKfHeaderData*>(copy);
        ok = CopyString(&c->name, static_cast<const Krz3dsKfHeaderData*>(source)->name);
        break;
    }
    case L::NodeHeader: {
        auto* c = static_cast<Krz3dsNodeHeaderData*>(copy);
        ok = CopyString(&c->name, static_cast<const Krz3dsNodeHeaderData*>(source)->name);
        break;
    }
    case L::Track: {
        auto* c = static_cast<Krz3dsTrackData*>(copy);
        const auto* s = static_cast<const Krz3dsTrackData*>(source);
        // The values are copied only after the keys succeed, so this pointer is cleared up front
        // for the case where they do not.
        c->values = nullptr;
        const std::size_t count = s->keys ? s->keyCount : 0;
        ok = CopyTyped(&c->keys, s->keys, count) &&
             CopyArray(&c->values, s->values, count * TrackValueBytes(s->valueKind));
        break;
    }
    case L::Raw: {
        auto* c = static_cast<Krz3dsRawData*>(copy);
        ok = CopyTyped(&c->bytes, c->bytes, c->size);
        break;
    }
    default: break;
    }
    if (!ok) {
        FreeData(copy);
        return nullptr;
    }
    return copy;
}

// Works on a chunk and its descendants, leaving the siblings of the top chunk alone. The data must
// be read before the slots are cleared, because the read slot is the way to the file. On an error
// the walk stops: chunks already done stay loaded and detached, while the failing one keeps its
// slots.
void LoadBelow(Krz3dsChunk* chunk) noexcept
{
    Krz3dsChunkData(chunk);
    if (Krz3dsErrorPending()) return;
    chunk->readSlot = kKrz3dsNoSlot;
    chunk->writeSlot = kKrz3dsNoSlot;
    for (Krz3dsChunk* child = chunk->children; child; child = child->next) {
        LoadBelow(child);
        if (Krz3dsErrorPending()) return;
    }
}

// A null text counts like an empty one, 1 byte for the NUL; "cube" counts 5.
std::uint64_t TextBytes(const char* text) noexcept { return (text ? std::strlen(text) : 0) + 1; }

// The bytes WriteData writes for a record.
std::uint64_t DataSize(const Krz3dsDataRecord* data) noexcept
{
    using L = Krz3dsLayout;
    switch (data->layout) {
    case L::None: return 0;
    case L::Int32: return 4;
    case L::Int16:
    case L::Word16: return 2;
    case L::Floats: return 4u * static_cast<const Krz3dsFloatsData*>(data)->count;
    case L::Bytes: return static_cast<const Krz3dsBytesData*>(data)->count;
    case L::Text: return TextBytes(static_cast<const Krz3dsTextData*>(data)->text);
    case L::LayerFog: return 16;
    case L::LocalShadow2: return 10;
    case L::Shorts: return 2u * static_cast<const Krz3dsShortsData*>(data)->count;
    // Seven 16-bit values make 14 bytes; zoom, three center floats and two angles make 24; the
    // name field adds its full width regardless of the name's length.
    case L::ViewportData: return 14 + 24 + kKrz3dsViewportNameField;
    case L::PointArray: {
        const auto* d = static_cast<const Krz3dsPointArrayData*>(data);
        return 2 + (d->points ? 12u * d->count : 0u);
    }
    case L::PointFlagArray: {
        const auto* d = static_cast<const Krz3dsPointFlagArrayData*>(data);
        return 2 + (d->flags ? 2u * d->count : 0u);
    }
    case L::FaceArray: {
        const auto* d = static_cast<const Krz3dsFaceArrayData*>(data);
        return 2 + (d->faces ? 8u * d->count : 0u);
    }
    case L::MatGroup: {
        const auto* d = static_cast<const Krz3dsMatGroupData*>(data);
        return TextBytes(d->name) + 2 + (d->faces ? 2u * d->count : 0u);
    }
    case L::TexVerts: {
        const auto* d = static_cast<const Krz3dsTexVertsData*>(data);
        return 2 + (d->uv ? 8u * d->count : 0u);
    }
    case L::SmoothGroup: {
        const auto* d = static_cast<const Krz3dsSmoothGroupData*>(data);
        // Widened to 64 bits before the multiplication, since this count can exceed 16 bits: four
        // times a count above 0x3FFFFFFF would wrap in 32 bits.
        return d->masks ? 4u * std::uint64_t{d->count} : 0u;
    }
    // One 16-bit kind, then 2 + 3 + 1 + 12 + 3 = 21 floats, 86 bytes together.
    case L::TextureInfo: return 2 + 21 * 4;
    case L::BoxMap: {
        std::uint64_t bytes = 0;
        for (const char* name : static_cast<const Krz3dsBoxMapData*>(data)->names) bytes += TextBytes(name);
        return bytes;
    }
    case L::Acubic: return 12;
    case L::KfHeader: return 2 + TextBytes(static_cast<const Krz3dsKfHeaderData*>(data)->name) + 4;
    case L::KfSegment: return 8;
    case L::NodeHeader: return TextBytes(static_cast<const Krz3dsNodeHeaderData*>(data)->name) + 6;
    case L::Track: {
        const auto* d = static_cast<const Krz3dsTrackData*>(data);
        // The track header as ReadTrack reads it: 2 bytes of flags, two reserved 32-bit values and
        // the 32-bit key count. Each key adds its header, whose size depends on its flags, and its
        // value.
        std::uint64_t bytes = 14;
        const std::uint32_t keys = d->keys ? d->keyCount : 0;
        const std::uint32_t floats = Krz3dsTrackValueFloats(d->valueKind);
        for (std::uint32_t k = 0; k < keys; ++k) {
            bytes += Krz3dsKeyHeaderSize(d->keys[k].flags) + 4u * floats;
            if (d->valueKind == Krz3dsTrackValues::Morph) {
                const char* name = d->values ? static_cast<const Krz3dsMorphName*>(d->values)[k] : "";
                bytes += strnlen(name, sizeof(Krz3dsMorphName) - 1) + 1;
            }
        }
        return bytes;
    }
    case L::Raw: {
        const auto* d = static_cast<const Krz3dsRawData*>(data);
        return d->bytes ? d->size : 0;
    }
    }
    return 0;
}

} // namespace

// Works out lengths from the bottom up, storing each on its chunk. It returns 0 for the two ids
// that Krz3dsWriteChunkData also leaves out, so that they add nothing to the parent's length.
std::uint64_t detail3ds::PresetLengths(Krz3dsChunk* chunk) noexcept
{
    if (chunk->id == NULL_CHUNK || chunk->id == PARENT_NAME) return 0;
    // Data still in its file is not read for this: the stored length stands (the write checks it).
    const bool unread = !chunk->data && Krz3dsLayoutOf(chunk->id).layout != Krz3dsLayout::None &&
                        Krz3dsSlotIsOpen(chunk->readSlot);
    // Returns before the loop over the children, so the lengths below such a chunk are not
    // recalculated either.
    if (unread) return chunk->length;
    // A chunk with an Int32 record and no children gets 6 + 4 = 10; a container without data
    // around that one chunk gets 6 + 10 = 16.
    std::uint64_t length = kKrz3dsChunkHeaderSize + (chunk->data ? DataSize(chunk->data) : 0);
    for (Krz3dsChunk* child = chunk->children; child; child = child->next) length += PresetLengths(child);
    // A total beyond 32 bits cannot be stored, so the old length stays on the chunk. The full
    // 64-bit sum is still returned, which lets the parents and the caller see the overflow.
    if (length <= 0xFFFFFFFFu) chunk->length = static_cast<std::uint32_t>(length);
    return length;
}

// Expects the file to stand just after the chunk's header and returns the size of the leading
// data, or -1 on failure. Strings and counts are really read, while fixed parts are only charged
// to the budget, so the file position afterwards differs by kind and the returned number is what
// tells where the sub-chunks begin.
std::int64_t detail3ds::ReadLeadingBytes(const Krz3dsChunk* chunk) noexcept
{
    const std::uint64_t dataBytes =
        chunk->length > kKrz3dsChunkHeaderSize ? chunk->length - kKrz3dsChunkHeaderSize : 0;
    DataCursor in(dataBytes);
    const Krz3dsLeadingInfo leading = Krz3dsLeadingOf(chunk->id);
    switch (leading.kind) {
    case Krz3dsLeading::Nothing: return 0;
    case Krz3dsLeading::Whole: return static_cast<std::int64_t>(dataBytes);
    case Krz3dsLeading::Fixed:
        if (!in.Take(leading.size)) return -1;
        return leading.size;
    case Krz3dsLeading::String:
    case Krz3dsLeading::NodeHeader: {
        char* name = in.Text(kNameLimit);
        if (!name) return -1;
        KrzFree(name);
        // The name and 6 bytes: with "cube" that is 5 + 6 = 11 bytes of leading data.
        if (leading.kind == Krz3dsLeading::NodeHeader && !in.Take(6)) return -1;
        break;
    }
    case Krz3dsLeading::KfHeader: {
        // The value is read only to move past it, and its failure needs no test here, because the
        // Take below refuses while an error is pending.
        in.Value<std::int16_t>();
        char* name = in.Text(kKfHeaderNameLimit);
        if (!name) return -1;
        KrzFree(name);
        if (!in.Take(4)) return -1;
        break;
    }
    case Krz3dsLeading::FaceArray: {
        const std::uint16_t count = in.Value<std::uint16_t>();
        // The count must be checked for failure as well, since a failed read gives 0. A count of
        // 12 gives 2 + 8 * 12 = 98 leading bytes.
        if (Krz3dsErrorPending() || !in.Take(8u * count)) return -1;
        break;
    }
    }
    return static_cast<std::int64_t>(dataBytes - in.Left());
}

Krz3dsDataRecord* Krz3dsChunkData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        // A null chunk is reported on the attached status alone, without going through
        // Krz3dsRecordError as the other functions here do.
        if (KrzStatus* status = Krz3dsErrorStatus())
            status->SetCode(KrzStatusCode::InvalidParameter, "%s", Krz3dsErrorText(ERR_INVALID_CHUNK));
        return nullptr;
    }
    // Comes before the error check on purpose: a record already in memory stays reachable while an
    // error is pending, and only a new read is refused.
    if (chunk->data) return chunk->data;
    if (Krz3dsErrorPending()) return nullptr;
    if (Krz3dsLayoutOf(chunk->id).layout == Krz3dsLayout::None) return nullptr;
    // No read slot means that there is nothing to read, which is normal for a chunk built in
    // memory, so no error is recorded. A slot that is set but no longer open is an error, because
    // data that should exist cannot be reached.
    if (chunk->readSlot == kKrz3dsNoSlot) return nullptr;
    if (!Krz3dsSlotIsOpen(chunk->readSlot)) {
        Krz3dsRecordError(ERR_READING_FILE);
        return nullptr;
    }
    // Must come before the seek and before DataBytes, as both work on the current file. The slot
    // stays selected afterwards, so a caller in the middle of other file work has to select its
    // own slot and position again.
    Krz3dsSelectSlot(chunk->readSlot);
    Krz3dsSeek(std::int64_t{chunk->offset} + kKrz3dsChunkHeaderSize);
    Krz3dsDataRecord* data = NewDataFor(chunk->id);
    if (!data) return nullptr;
    DataCursor in(DataBytes(chunk, Krz3dsCurrentFile()));
    if (!ReadData(chunk->id, data, in)) {
        FreeData(data);
        return nullptr;
    }
    // Attached only after a complete read, so a failed attempt leaves the chunk without a record
    // instead of with a half-filled one.
    chunk->data = data;
    return data;
}

Krz3dsDataRecord* Krz3dsNewChunkData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (Krz3dsErrorPending()) return nullptr;
    // Replacing a record silently would leak it, so the caller must free the old one first.
    if (chunk->data) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return nullptr;
    }
    Krz3dsDataRecord* data = NewDataFor(chunk->id);
    if (!data) return nullptr;
    // A Text record starts with an owned empty string, so its text is not null from the outset.
    // Name fields in other layouts are left as NewDataFor made them.
    if (data->layout == Krz3dsLayout::Text) {
        auto* text = static_cast<Krz3dsTextData*>(data);
        text->text = CopyText("");
        if (!text->text) {
            FreeData(data);
            Krz3dsRecordError(ERR_NO_MEM);
            return nullptr;
        }
    }
    chunk->data = data;
    return data;
}

void Krz3dsCopyChunkData(const Krz3dsChunk* from, Krz3dsChunk* to) noexcept
{
    if (!from || !to) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // A source without a record in memory is skipped silently; its data is not fetched from the
    // file here. The copy keeps the layout of the source record, and the target's id is not
    // compared with it.
    if (Krz3dsErrorPending() || !from->data) return;
    if (to->data) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return;
    }
    to->data = CopyData(from->data);
    if (!to->data) Krz3dsRecordError(ERR_NO_MEM);
}

void Krz3dsWriteChunkData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    // Data not yet read is not fetched here: a chunk without a record writes nothing, so the
    // caller has to read it first if it must reach the new file. The two ids are the ones
    // PresetLengths counts as 0.
    if (!chunk->data || chunk->id == NULL_CHUNK || chunk->id == PARENT_NAME) return;
    Krz3dsSelectSlot(chunk->writeSlot);
    WriteData(chunk->data);
}

void Krz3dsFreeChunkData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) return;
    FreeData(chunk->data);
    chunk->data = nullptr;
}

void Krz3dsDropChunkData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk || !chunk->data) return;
    // With no open file to read from, the record may be the only copy, so it is kept. When it is
    // dropped, changes made to it in memory go with it, as the next read brings back the file's
    // values.
    if (Krz3dsSlotIsOpen(chunk->readSlot)) Krz3dsFreeChunkData(chunk);
}

void Krz3dsLoadAllData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    LoadBelow(chunk);
}

// Works on the bytes in the file, by the stored offset and length, so changes to the record in
// memory do not affect the result. It returns 0 on failure, which a sum can also be, so the
// pending error tells them apart.
std::uint32_t Krz3dsChunkChecksum(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return 0;
    }
    if (Krz3dsErrorPending()) return 0;
    if (!Krz3dsSlotIsOpen(chunk->readSlot)) {
        Krz3dsRecordError(ERR_READING_FILE);
        return 0;
    }
    Krz3dsSelectSlot(chunk->readSlot);
    Krz3dsSeek(chunk->offset);
    std::uint32_t sum = 0;
    // The block size must stay even: full blocks then end on a word boundary and no 16-bit word is
    // split between two reads.
    std::uint8_t block[4096];
    std::uint32_t left = chunk->length;
    while (left > 0) {
        const std::uint32_t piece = left < sizeof block ? left : sizeof block;
        if (!Krz3dsReadBytes(block, piece)) return 0;
        std::uint32_t i = 0;
        // The first byte of a pair is the low one, and an odd last byte counts as a word with a
        // zero high byte: 01 02 03 gives 0x0201 + 0x03 = 0x0204. The sum wraps at 32 bits.
        for (; i + 1 < piece; i += 2) sum += std::uint32_t{block[i]} | (std::uint32_t{block[i + 1]} << 8);
        if (i < piece) sum += block[i];  // only the very last piece can be odd
        left -= piece;
    }
    return sum;
}

} // namespace krzsdk
