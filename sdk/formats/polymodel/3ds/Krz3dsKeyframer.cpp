/*
 * Moves keyframe animation between caller-owned motion records and the KFDATA chunks of a 3DS
 * database, and keeps the keyframer's settings. Reading works on a private copy of a node and
 * moves the key arrays out of that copy into the record; writing adds a new node and copies the
 * record's arrays, so the record stays the caller's. Failures are left as a pending error, which
 * later steps test before they go on. The last part turns parent ids into parent names and back,
 * through one process-wide node list that each conversion frees before and after its work.
 */
#include "formats/polymodel/3ds/Krz3dsKeyframer.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsRecordsInternal.h"
#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace krzsdk {

using detail3ds::CopyName;
using detail3ds::CopyText;

namespace {

// Krz3dsPutObjectMotion writes a BOUNDBOX only for a node with exactly this name.
constexpr const char* kDummyName = "$$$DUMMY";

// ---- Tracks ------------------------------------------------------------------------------

std::size_t ValueBytes(Krz3dsTrackValues kind) noexcept
{
    // Bytes of one key's value. A kind of three floats takes 4 * 3 = 12 bytes, a morph key one
    // whole fixed name field, and a kind without floats 0, which the callers take to mean that no
    // value array exists.
    return kind == Krz3dsTrackValues::Morph ? sizeof(Krz3dsMorphName)
                                            : 4u * Krz3dsTrackValueFloats(kind);
}

// Frees both arrays and then resets the whole track, so that no stale pointer or key count is left
// and a second call finds nothing to free.
void FreeTrack(Krz3dsTrack& track) noexcept
{
    KrzFree(track.keys);
    KrzFree(track.values);
    track = Krz3dsTrack{};
}

// A track of `count` zeroed keys whose values are `defaults` (one value's floats) or, for morph
// tracks, a single space.
bool MakeTrack(Krz3dsTrack& track, std::uint32_t count, Krz3dsTrackValues kind,
               const float* defaults) noexcept
{
    // The old arrays go first, so the track must hold either null or owned pointers on entry. With
    // a count of zero the track is left empty and the call counts as a success.
    FreeTrack(track);
    if (count == 0) return true;
    track.keys = static_cast<Krz3dsKeyHeader*>(KrzCalloc(count, sizeof(Krz3dsKeyHeader)));
    const std::size_t bytes = ValueBytes(kind);
    if (bytes) track.values = KrzCalloc(count, bytes);
    // Either allocation may have failed alone, so both are tested together and FreeTrack clears
    // whichever succeeded. The track is then empty, never half made.
    if (!track.keys || (bytes && !track.values)) {
        FreeTrack(track);
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    // Set only once both arrays exist, so a key count above zero always comes with keys.
    track.keyCount = count;
    const std::uint32_t floats = Krz3dsTrackValueFloats(kind);
    // Values lie flat, key after key: with three floats a key, key 2 starts at float 6. Calloc has
    // already zeroed the key headers. `defaults` is not touched for morph tracks or for a kind
    // with no floats, which is why those callers may pass null.
    for (std::uint32_t k = 0; k < count; ++k) {
        if (kind == Krz3dsTrackValues::Morph) CopyName(Krz3dsTrackMorphNames(track)[k], sizeof(Krz3dsMorphName), " ");
        else for (std::uint32_t f = 0; f < floats; ++f) Krz3dsTrackFloats(track)[k * floats + f] = defaults[f];
    }
    return true;
}

// The track of a node copy's track chunk, taking its arrays; an empty track without one.
bool TakeTrack(Krz3dsTrack& track, Krz3dsChunk* node, std::uint32_t tag) noexcept
{
    // The old track is dropped before the look-up, so a node without this track chunk leaves an
    // empty track and not the record's former keys.
    FreeTrack(track);
    Krz3dsChunk* chunk = Krz3dsFindSibling(node->children, tag);
    if (!chunk) return true;
    auto* data = Krz3dsChunkDataAs<Krz3dsTrackData>(chunk, Krz3dsLayout::Track);
    // Keeps the error that the data look-up may have recorded, and adds ERR_INVALID_CHUNK only
    // when there is none, so that the first cause stays visible.
    if (!data) {
        if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    track.flags = data->flags;
    // A chunk without a key array counts as having no keys, whatever its stored count says.
    track.keyCount = data->keys ? data->keyCount : 0;
    track.keys = data->keys;
    track.values = data->values;
    // Ownership moves to the track: the chunk's pointers are nulled so that freeing the node copy
    // does not free arrays the record now holds. This empties the chunk, so `node` must be a copy
    // and not the database's own node.
    data->keys = nullptr;
    data->values = nullptr;
    data->keyCount = 0;
    return true;
}

// ---- Node header ---------------------------------------------------------------------------

Krz3dsChunk* NodeHeaderOf(Krz3dsChunk* node) noexcept
{
    // A null node is let through, so a failed look-up can be passed straight in.
    return node ? Krz3dsFindSibling(node->children, NODE_HDR) : nullptr;
}

// Name, flags and parent name of a node; a node without NODE_HDR is damaged.
bool ReadCommon(Krz3dsChunk* node, char* name, char* parent, std::uint16_t& flags1,
                std::uint16_t& flags2) noexcept
{
    Krz3dsChunk* headerChunk = NodeHeaderOf(node);
    auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(headerChunk, Krz3dsLayout::NodeHeader);
    if (!header) {
        // Reached for a missing header chunk as well as for one whose data could not be had; an
        // error already pending is kept.
        if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    CopyName(name, kKrz3dsNodeNameField, header->name);
    flags1 = header->flags1;
    flags2 = header->flags2;
    Krz3dsParentNameOf(headerChunk, parent, kKrz3dsParentNameField);
    // The parent look-up has no result of its own, so its failure is seen only through the pending
    // error.
    return !Krz3dsErrorPending();
}

// Target fields of a camera or spotlight record from its target node (or empty without one).
bool ReadTarget(Krz3dsChunk* target, char* targetParent, Krz3dsTrack& positionTrack,
                std::uint16_t& flags1, std::uint16_t& flags2) noexcept
{
    // All target fields are cleared before the null test, so a camera or spotlight without a
    // target does not keep the target of an earlier read.
    targetParent[0] = '\0';
    flags1 = 0;
    flags2 = 0;
    FreeTrack(positionTrack);
    if (!target) return true;
    // Copied for the same reason as the main node: TakeTrack takes the arrays out of the chunk it
    // reads.
    Krz3dsChunk* copy = Krz3dsCopyChunk(target);
    if (!copy) return false;
    Krz3dsChunk* headerChunk = NodeHeaderOf(copy);
    // Unlike in ReadCommon, a target without NODE_HDR is accepted: its flags stay 0 and its parent
    // empty, and its position track is still taken.
    if (auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(headerChunk, Krz3dsLayout::NodeHeader)) {
        flags1 = header->flags1;
        flags2 = header->flags2;
        Krz3dsParentNameOf(headerChunk, targetParent, kKrz3dsParentNameField);
    }
    const bool ok = !Krz3dsErrorPending() && TakeTrack(positionTrack, copy, POS_TRACK_TAG);
    // Freed on success and failure alike; the position arrays taken above no longer belong to the
    // copy.
    Krz3dsFreeChunk(copy);
    return ok;
}

// A new node chunk of `tag` under KFDATA with its NODE_ID (-1) and NODE_HDR.
Krz3dsChunk* NewNode(Krz3dsChunk* kfdata, std::uint32_t tag, const char* name,
                     std::uint16_t flags1, std::uint16_t flags2, const char* parent) noexcept
{
    Krz3dsChunk* node = Krz3dsNewChunk(tag);
    if (!node) return nullptr;
    // Linked before it is filled, so the tree owns the node from here on. When a later step fails
    // the caller gets null, but the partly filled node stays under KFDATA and must not be freed by
    // the caller.
    Krz3dsInsertChild(kfdata, node);
    Krz3dsAddNodeId(node);
    Krz3dsAddNodeHeader(name, flags1, flags2, parent, node);
    return Krz3dsErrorPending() ? nullptr : node;
}

// The one place that fixes which kinds of database the keyframer functions accept, for getters and
// writers alike; Krz3dsPutCameraMotion makes its own stricter test.
bool PutKinds(Krz3dsDatabase* database) noexcept
{
    return detail3ds::RequireKind(database, true, true, false);
}

// Frees a record in the needed order, the track arrays before the record that points to them, and
// nulls the caller's pointer. Null and already released records are accepted, so releasing twice
// does nothing.
template <typename Record>
void ReleaseRecord(Record** record, void (*freeTracks)(Record&)) noexcept
{
    if (!record || !*record) return;
    freeTracks(**record);
    KrzFree(*record);
    *record = nullptr;
}

// Must name each track of the record: one left out would leak its arrays whenever the record is
// released.
void FreeObjectTracks(Krz3dsObjectMotion& m) noexcept
{
    FreeTrack(m.positionTrack);
    FreeTrack(m.rotationTrack);
    FreeTrack(m.scaleTrack);
    FreeTrack(m.morphTrack);
    FreeTrack(m.hideTrack);
}

// Used both to release a camera record and to reset one before reuse, so a track added to the
// record has to be added here too, the target's position track included.
void FreeCameraTracks(Krz3dsCameraMotion& m) noexcept
{
    FreeTrack(m.positionTrack);
    FreeTrack(m.fovTrack);
    FreeTrack(m.rollTrack);
    FreeTrack(m.targetPositionTrack);
}

// Covers release and reset of omni records, as FreeCameraTracks does for cameras.
void FreeOmniTracks(Krz3dsOmniMotion& m) noexcept
{
    FreeTrack(m.positionTrack);
    FreeTrack(m.colourTrack);
}

// Covers release and reset of spotlight records; the target's position track is part of the record
// and is freed with the rest.
void FreeSpotTracks(Krz3dsSpotMotion& m) noexcept
{
    FreeTrack(m.positionTrack);
    FreeTrack(m.colourTrack);
    FreeTrack(m.hotspotTrack);
    FreeTrack(m.falloffTrack);
    FreeTrack(m.rollTrack);
    FreeTrack(m.targetPositionTrack);
}

// Gives a record in its initial state, made when the pointer is null and otherwise emptied in
// place, so the caller's pointer stays valid. An existing record must be properly initialised,
// since its track pointers are freed.
template <typename Record>
Record* MakeOrReset(Record** record, void (*freeTracks)(Record&)) noexcept
{
    bool made = false;
    if (!detail3ds::MakeRecord(record, &made)) return nullptr;
    // The tracks are freed before the record is overwritten, as the overwrite would lose the only
    // pointers to their arrays. A record just made is already in its initial state and skips this.
    if (!made) {
        freeTracks(**record);
        **record = Record{};
    }
    return *record;
}

// Default key values for MakeTrack, which reads as many floats as the track's kind has. An array
// may be longer than that, as kZero is when it serves Point and Float tracks, but never shorter.
constexpr float kZero[4] = {0, 0, 0, 0};
constexpr float kOnes[3] = {1, 1, 1};
constexpr float kRotationDefault[4] = {0, 0, 0, 1};
constexpr float kFov[1] = {60};
constexpr float kNinety[1] = {90};

// A node can be read into a record: both given, no error pending, the node of `tag` and with
// its NODE_HDR (a node without one is damaged).
template <typename Record>
bool NodeReadable(Krz3dsChunk* node, Record** record, std::uint32_t tag) noexcept
{
    if (!node || !record) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    // Work stops while an earlier error is pending; bad arguments are reported before this test,
    // so they are recorded in either case.
    if (Krz3dsErrorPending()) return false;
    if (node->id != tag) {
        Krz3dsRecordError(ERR_WRONG_OBJECT);
        return false;
    }
    if (!NodeHeaderOf(node)) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    return true;
}

// Reads a node found by a look-up into a record (a null node leaves the record as it was).
template <typename Record>
void ReadFound(Krz3dsChunk* node, Record** record, void (*read)(Krz3dsChunk*, Record**)) noexcept
{
    // The getters skip their look-up when the record pointer is null, and the error is recorded
    // here instead.
    if (!record) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (node) read(node, record);
}

// The same for a camera or spotlight node with its target node of the same name; a missing target
// gives empty target fields, or no read at all when `targetNeeded` is set.
template <typename Record>
void ReadFoundWithTarget(Krz3dsDatabase* database, Krz3dsChunk* node, std::uint32_t targetTag, bool targetNeeded,
                         Record** record, void (*read)(Krz3dsChunk*, Krz3dsChunk*, Record**)) noexcept
{
    if (!record) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!node) return;
    // The target is found through the node's own name, since the two nodes share it. The returned
    // text is owned here and freed right after the look-up.
    char* name = Krz3dsNodeIndexName(node);
    if (!name) return;
    Krz3dsChunk* target = Krz3dsFindNodeByHeaderName(database, name, targetTag);
    KrzFree(name);
    // A failed look-up and a missing target both come back as null; only the pending error tells
    // them apart, so it is tested first.
    if (Krz3dsErrorPending() || (targetNeeded && !target)) return;
    read(node, target, record);
}

// Reads a camera or spotlight node and its target (or null) into a record made or reset first:
// the common fields, the node's own tracks (`tracks`), then the target's fields.
template <typename Record, typename Tracks>
void ReadTargetedNode(Krz3dsChunk* node, Krz3dsChunk* target, Record** record, std::uint32_t tag,
                      std::uint32_t targetTag, void (*freeTracks)(Record&), const Tracks& tracks) noexcept
{
    if (!NodeReadable(node, record, tag)) return;
    // Tested before the record is made or reset, so a wrong target leaves the caller's record as
    // it was.
    if (target && target->id != targetTag) {
        Krz3dsRecordError(ERR_WRONG_OBJECT);
        return;
    }
    // From here on the old contents are gone: if copying or reading fails, the caller is left with
    // an empty or partly filled record and a pending error.
    Record* m = MakeOrReset(record, freeTracks);
    if (!m) return;
    Krz3dsChunk* copy = Krz3dsCopyChunk(node);
    if (!copy) return;
    // Each step runs only if the one before succeeded. ReadTarget is also called for a null
    // target, to clear the target fields.
    if (ReadCommon(copy, m->name, m->parent, m->flags1, m->flags2) && tracks(*m, copy))
        ReadTarget(target, m->targetParent, m->targetPositionTrack, m->targetFlags1, m->targetFlags2);
    Krz3dsFreeChunk(copy);
}

} // namespace

// ---- Settings ----------------------------------------------------------------------------

void Krz3dsInitSegment(Krz3dsKfSettings* settings) noexcept
{
    // Sets the segment fields only; the animation length and current frame keep their values, so
    // this can be used on settings already in use.
    if (!settings) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    settings->useSegment = 0;
    settings->segmentStart = 0;
    settings->segmentEnd = 30;
}

// Makes the record when the pointer is null, and otherwise overwrites the existing one with the
// defaults: 30 frames, current frame 0 and an unused segment from 0 to 30.
void Krz3dsInitKfSettings(Krz3dsKfSettings** settings) noexcept
{
    if (!detail3ds::MakeRecord(settings)) return;
    (*settings)->animationLength = 30;
    (*settings)->currentFrame = 0;
    Krz3dsInitSegment(*settings);
}

// The settings hold no arrays of their own, so one free is enough; a null pointer or an already
// released record is ignored.
void Krz3dsReleaseKfSettings(Krz3dsKfSettings** settings) noexcept
{
    if (!settings || !*settings) return;
    KrzFree(*settings);
    *settings = nullptr;
}

// Starts from the defaults and overwrites what the KFDATA chunks supply, so a missing KFHDR,
// KFCURTIME or KFSEG leaves the default for its fields. A database whose kind is refused leaves
// the record untouched.
void Krz3dsGetKfSettings(Krz3dsDatabase* database, Krz3dsKfSettings** settings) noexcept
{
    if (!settings) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!PutKinds(database)) return;
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    Krz3dsInitKfSettings(settings);
    if (Krz3dsErrorPending()) return;
    Krz3dsKfSettings* out = *settings;
    if (auto* header = Krz3dsChunkDataAs<Krz3dsKfHeaderData>(Krz3dsFindSibling(kfdata->children, KFHDR),
                                                             Krz3dsLayout::KfHeader))
        out->animationLength = header->animationLength;
    if (auto* current = Krz3dsChunkDataAs<Krz3dsInt32Data>(Krz3dsFindSibling(kfdata->children, KFCURTIME),
                                                           Krz3dsLayout::Int32))
        out->currentFrame = current->value;
    // The file has no separate switch for the segment: useSegment becomes 1 when a KFSEG with
    // readable data is there, and stays 0 otherwise.
    if (Krz3dsChunk* segmentChunk = Krz3dsFindSibling(kfdata->children, KFSEG)) {
        if (auto* segment = Krz3dsChunkDataAs<Krz3dsKfSegmentData>(segmentChunk, Krz3dsLayout::KfSegment)) {
            out->useSegment = 1;
            out->segmentStart = segment->first;
            out->segmentEnd = segment->last;
        }
    }
}

void Krz3dsPutKfSettings(Krz3dsDatabase* database, const Krz3dsKfSettings* settings) noexcept
{
    if (!database || !settings) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!PutKinds(database)) return;
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    // An existing header is changed in place, so that its revision and name survive; only the
    // animation length is replaced.
    if (Krz3dsChunk* headerChunk = Krz3dsFindSibling(kfdata->children, KFHDR)) {
        auto* header = Krz3dsChunkDataAs<Krz3dsKfHeaderData>(headerChunk, Krz3dsLayout::KfHeader);
        if (!header) {
            if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
            return;
        }
        header->animationLength = settings->animationLength;
        // Changed in memory: the file no longer holds this chunk's data.
        headerChunk->readSlot = kKrz3dsNoSlot;
    } else {
        auto* header = detail3ds::AddChildData<Krz3dsKfHeaderData>(kfdata, KFHDR, Krz3dsLayout::KfHeader);
        if (!header) return;
        // A new header needs an owned name even when it is empty, since chunk data holds its texts
        // as separate allocations.
        header->revision = 5;
        header->name = CopyText("");
        header->animationLength = settings->animationLength;
        if (!header->name) {
            Krz3dsRecordError(ERR_NO_MEM);
            return;
        }
    }
    // The current frame is a single value with nothing else to keep, so the whole chunk is
    // replaced where the header above was edited.
    Krz3dsChunk* current = Krz3dsReplaceChild(kfdata, KFCURTIME);
    auto* frame = current ? static_cast<Krz3dsInt32Data*>(Krz3dsNewChunkData(current)) : nullptr;
    if (!frame) return;
    frame->value = settings->currentFrame;
    // Krz3dsGetKfSettings takes a readable KFSEG as useSegment = 1, so an old segment has to be
    // cleared here. The start and end given in the settings are then not stored.
    if (!settings->useSegment) {
        if (Krz3dsChunk* segment = Krz3dsFindSibling(kfdata->children, KFSEG)) Krz3dsClearChunk(segment);
        return;
    }
    Krz3dsChunk* segmentChunk = Krz3dsReplaceChild(kfdata, KFSEG);
    auto* segment = segmentChunk ? static_cast<Krz3dsKfSegmentData*>(Krz3dsNewChunkData(segmentChunk)) : nullptr;
    if (!segment) return;
    segment->first = settings->segmentStart;
    segment->last = settings->segmentEnd;
}

void Krz3dsCopyKfSettings(Krz3dsDatabase* target, Krz3dsDatabase* source) noexcept
{
    if (!target || !source) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // Both databases are tested before anything is changed, so a refused source or target leaves
    // the target as it was.
    if (!PutKinds(source) || !PutKinds(target)) return;
    // Looked up directly, and a source without KFDATA ends the call with no error and no change to
    // the target.
    Krz3dsChunk* from = Krz3dsFindSibling(source->root->children, KFDATA);
    if (!from) return;
    Krz3dsChunk* to = Krz3dsKfDataOf(target->root);
    if (!to) return;
    // Chunks are replaced one at a time. One that the source lacks leaves the target's own in
    // place, so the result can mix both, and a failed copy stops with the earlier ones already
    // replaced.
    for (std::uint32_t id : {std::uint32_t{KFHDR}, std::uint32_t{KFCURTIME}, std::uint32_t{KFSEG}}) {
        Krz3dsChunk* chunk = Krz3dsFindSibling(from->children, id);
        if (chunk && !detail3ds::ReplaceWithCopy(to, chunk)) return;
    }
}

// ---- Object motion -----------------------------------------------------------------------

void Krz3dsInitObjectMotion(Krz3dsObjectMotion** motion, std::uint32_t positionKeys,
                            std::uint32_t rotationKeys, std::uint32_t scaleKeys,
                            std::uint32_t morphKeys, std::uint32_t hideKeys) noexcept
{
    // Unlike the camera, omni and spotlight versions, this does not reset an existing record. A
    // key count of 0 leaves that track alone: calling it with 5 position keys and zeros elsewhere
    // replaces the position track and nothing else.
    bool made = false;
    if (!detail3ds::MakeRecord(motion, &made)) return;
    Krz3dsObjectMotion& m = **motion;
    // The smoothing default is given to a new record only, so that a second call does not
    // overwrite a value the caller has set.
    if (made) m.morphSmooth = 24.0f;
    // The results are not tested: a track that runs out of memory is left empty with ERR_NO_MEM
    // pending, and the caller has to look at the pending error.
    if (positionKeys) MakeTrack(m.positionTrack, positionKeys, Krz3dsTrackValues::Point, kZero);
    if (rotationKeys) MakeTrack(m.rotationTrack, rotationKeys, Krz3dsTrackValues::Rotation, kRotationDefault);
    if (scaleKeys) MakeTrack(m.scaleTrack, scaleKeys, Krz3dsTrackValues::Point, kOnes);
    if (morphKeys) MakeTrack(m.morphTrack, morphKeys, Krz3dsTrackValues::Morph, nullptr);
    if (hideKeys) MakeTrack(m.hideTrack, hideKeys, Krz3dsTrackValues::None, nullptr);
}

void Krz3dsReleaseObjectMotion(Krz3dsObjectMotion** motion) noexcept
{
    ReleaseRecord(motion, FreeObjectTracks);
}

std::uint32_t Krz3dsObjectMotionCount(Krz3dsDatabase* database) noexcept
{
    return Krz3dsNodeCount(database, OBJECT_NODE_TAG);
}

void Krz3dsObjectMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    Krz3dsNodeNames(database, OBJECT_NODE_TAG, list);
}

// Overwrites an existing record field by field without resetting it first. When a step fails, the
// fields before it are new and those after it still hold their earlier values.
void Krz3dsReadObjectMotion(Krz3dsChunk* node, Krz3dsObjectMotion** motion) noexcept
{
    if (!NodeReadable(node, motion, OBJECT_NODE_TAG)) return;
    // TakeTrack empties the chunks it reads, so the database's node is copied and only the copy is
    // used up.
    Krz3dsChunk* copy = Krz3dsCopyChunk(node);
    if (!copy) return;
    // The zero counts make the bare record; the tracks come from the node. If no record could be
    // made, `m` is null and the copy is still freed at the end.
    if (!*motion) Krz3dsInitObjectMotion(motion, 0, 0, 0, 0, 0);
    Krz3dsObjectMotion* m = *motion;
    if (m && ReadCommon(copy, m->name, m->parent, m->flags1, m->flags2) &&
        TakeTrack(m->positionTrack, copy, POS_TRACK_TAG) &&
        TakeTrack(m->rotationTrack, copy, ROT_TRACK_TAG) &&
        TakeTrack(m->scaleTrack, copy, SCL_TRACK_TAG) &&
        TakeTrack(m->morphTrack, copy, MORPH_TRACK_TAG) &&
        TakeTrack(m->hideTrack, copy, HIDE_TRACK_TAG)) {
        const char* instance = "";
        if (Krz3dsChunk* chunk = Krz3dsFindSibling(copy->children, INSTANCE_NAME))
            instance = detail3ds::ChunkText(chunk);
        // The instance name is cleared when the node has none, so that a reused record does not
        // keep an old one.
        CopyName(m->instanceName, kKrz3dsNodeNameField, instance ? instance : "");
        auto floatsOf = [&](std::uint32_t id) {
            return Krz3dsChunkDataAs<Krz3dsFloatsData>(Krz3dsFindSibling(copy->children, id),
                                                       Krz3dsLayout::Floats);
        };
        const Krz3dsFloatsData* pivot = floatsOf(PIVOT);
        // A missing PIVOT, BOUNDBOX or MORPH_SMOOTH gives zeros.
        for (int i = 0; i < 3; ++i) m->pivot[i] = pivot ? pivot->values[i] : 0.0f;
        const Krz3dsFloatsData* box = floatsOf(BOUNDBOX);
        // The box is stored as six floats, the low corner in 0 to 2 and the high corner in 3 to 5,
        // which is the order Krz3dsPutObjectMotion writes.
        for (int i = 0; i < 3; ++i) {
            m->boundLow[i] = box ? box->values[i] : 0.0f;
            m->boundHigh[i] = box ? box->values[3 + i] : 0.0f;
        }
        const Krz3dsFloatsData* smooth = floatsOf(MORPH_SMOOTH);
        // A node without MORPH_SMOOTH reads as 0, not as the 24 that Krz3dsInitObjectMotion gives
        // a new record.
        m->morphSmooth = smooth ? smooth->values[0] : 0.0f;
    }
    Krz3dsFreeChunk(copy);
}

void Krz3dsGetObjectMotionByName(Krz3dsDatabase* database, const char* name,
                                 Krz3dsObjectMotion** motion) noexcept
{
    // Objects are looked up by index name, which can differ from the name in the header;
    // Krz3dsFindNodeByHeaderName is the search by header name. A name that is not found leaves the
    // record unchanged.
    ReadFound(motion ? Krz3dsFindNode(database, name, OBJECT_NODE_TAG) : nullptr, motion, Krz3dsReadObjectMotion);
}

void Krz3dsGetObjectMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                  Krz3dsObjectMotion** motion) noexcept
{
    ReadFound(motion ? Krz3dsNthNode(database, index, OBJECT_NODE_TAG) : nullptr, motion, Krz3dsReadObjectMotion);
}

// Adds a new node and does not look for one of the same name, so putting a record twice adds two
// nodes. The record is only read; its texts and arrays are copied into the tree.
void Krz3dsPutObjectMotion(Krz3dsDatabase* database, const Krz3dsObjectMotion* motion) noexcept
{
    if (!database || !motion) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!PutKinds(database)) return;
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    // Marked before the first node goes in, so the node look-ups are out of date even when a later
    // step fails and leaves a partial node behind.
    Krz3dsMarkNodesStale(database);
    // The FieldText temporaries last until the end of this whole call, long enough for the names
    // to be copied into the header; a pointer to their text must not be kept beyond it.
    Krz3dsChunk* node = NewNode(kfdata, OBJECT_NODE_TAG, detail3ds::FieldText(motion->name).text, motion->flags1, motion->flags2,
                   detail3ds::FieldText(motion->parent).text);
    if (!node) return;
    // Left out when empty, as a node without INSTANCE_NAME reads back as an empty instance name.
    if (motion->instanceName[0]) {
        Krz3dsChunk* instance = detail3ds::AddChild(node, INSTANCE_NAME);
        if (!instance || !detail3ds::SetChunkText(instance, detail3ds::FieldText(motion->instanceName).text)) return;
    }
    // `count` floats go to the front of the chunk's value array. A failed allocation is not
    // reported here; it is left for the pending-error test in Krz3dsAddTrack.
    auto addFloats = [&](std::uint32_t id, const float* values, int count) {
        auto* data = detail3ds::AddChildData<Krz3dsFloatsData>(node, id, Krz3dsLayout::Floats);
        if (data) std::memcpy(data->values, values, sizeof(float) * static_cast<std::size_t>(count));
    };
    // For a node of another name the record's box is not written, so such a node reads back with a
    // box of zeros.
    if (std::strcmp(motion->name, kDummyName) == 0) {
        const float box[6] = {motion->boundLow[0], motion->boundLow[1], motion->boundLow[2],
                              motion->boundHigh[0], motion->boundHigh[1], motion->boundHigh[2]};
        addFloats(BOUNDBOX, box, 6);
    }
    // morphSmooth is stored only when bit 0x02 of flags2 is set. A value such as 24 in a record
    // without that bit reads back as 0.
    if (motion->flags2 & 0x02) addFloats(MORPH_SMOOTH, &motion->morphSmooth, 1);
    addFloats(PIVOT, motion->pivot, 3);
    // Empty tracks add no chunk, and once an error is pending the remaining calls return at once,
    // so the results need no test in between.
    Krz3dsAddTrack(POS_TRACK_TAG, &motion->positionTrack, node);
    Krz3dsAddTrack(ROT_TRACK_TAG, &motion->rotationTrack, node);
    Krz3dsAddTrack(SCL_TRACK_TAG, &motion->scaleTrack, node);
    Krz3dsAddTrack(MORPH_TRACK_TAG, &motion->morphTrack, node);
    Krz3dsAddTrack(HIDE_TRACK_TAG, &motion->hideTrack, node);
}

// ---- Camera motion -----------------------------------------------------------------------

void Krz3dsInitCameraMotion(Krz3dsCameraMotion** motion, std::uint32_t positionKeys,
                            std::uint32_t fovKeys, std::uint32_t rollKeys,
                            std::uint32_t targetPositionKeys) noexcept
{
    // Resets an existing record completely, names and flags included, so a count of 0 gives an
    // empty track here and not an unchanged one.
    Krz3dsCameraMotion* m = MakeOrReset(motion, FreeCameraTracks);
    if (!m) return;
    MakeTrack(m->positionTrack, positionKeys, Krz3dsTrackValues::Point, kZero);
    MakeTrack(m->fovTrack, fovKeys, Krz3dsTrackValues::Float, kFov);
    MakeTrack(m->rollTrack, rollKeys, Krz3dsTrackValues::Float, kZero);
    MakeTrack(m->targetPositionTrack, targetPositionKeys, Krz3dsTrackValues::Point, kZero);
}

void Krz3dsReleaseCameraMotion(Krz3dsCameraMotion** motion) noexcept
{
    ReleaseRecord(motion, FreeCameraTracks);
}

std::uint32_t Krz3dsCameraMotionCount(Krz3dsDatabase* database) noexcept
{
    return Krz3dsNodeCount(database, CAMERA_NODE_TAG);
}

void Krz3dsCameraMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    Krz3dsNodeNames(database, CAMERA_NODE_TAG, list);
}

// Both nodes are passed in by the caller and only read. The target may be null, which gives empty
// target fields; a target with another tag is refused before the record is touched.
void Krz3dsReadCameraMotion(Krz3dsChunk* camera, Krz3dsChunk* target,
                            Krz3dsCameraMotion** motion) noexcept
{
    ReadTargetedNode(camera, target, motion, CAMERA_NODE_TAG, TARGET_NODE_TAG, FreeCameraTracks,
                     [](Krz3dsCameraMotion& m, Krz3dsChunk* copy) {
                         // Stops at the first track that fails, leaving the later ones empty from
                         // the reset before it.
                         return TakeTrack(m.positionTrack, copy, POS_TRACK_TAG) &&
                                TakeTrack(m.fovTrack, copy, FOV_TRACK_TAG) &&
                                TakeTrack(m.rollTrack, copy, ROLL_TRACK_TAG);
                     });
}

void Krz3dsGetCameraMotionByName(Krz3dsDatabase* database, const char* name,
                                 Krz3dsCameraMotion** motion) noexcept
{
    Krz3dsChunk* camera = motion ? Krz3dsFindNodeByHeaderName(database, name, CAMERA_NODE_TAG) : nullptr;
    // A camera without a target node is still read, both by name and by index, and gets empty
    // target fields.
    ReadFoundWithTarget(database, camera, TARGET_NODE_TAG, false, motion, Krz3dsReadCameraMotion);
}

void Krz3dsGetCameraMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                  Krz3dsCameraMotion** motion) noexcept
{
    Krz3dsChunk* camera = motion ? Krz3dsNthNode(database, index, CAMERA_NODE_TAG) : nullptr;
    ReadFoundWithTarget(database, camera, TARGET_NODE_TAG, false, motion, Krz3dsReadCameraMotion);
}

void Krz3dsPutCameraMotion(Krz3dsDatabase* database, const Krz3dsCameraMotion* motion) noexcept
{
    if (!database || !motion) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // This function spells out its own tests instead of using PutKinds: an earlier error stops it,
    // and only a mesh file is accepted, any other kind giving ERR_INVALID_DATA.
    if (Krz3dsErrorPending()) return;
    if (Krz3dsDatabaseKindOf(database) != Krz3dsMeshFile) {
        Krz3dsRecordError(ERR_INVALID_DATA);
        return;
    }
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    Krz3dsMarkNodesStale(database);
    // The target exists in the tree only through its position keys. Without them no target node is
    // written, and the record's targetParent and target flags are not stored either.
    if (motion->targetPositionTrack.keyCount && motion->targetPositionTrack.keys) {
        // The target takes the camera's own name, which is how ReadFoundWithTarget pairs the two
        // nodes again.
        Krz3dsChunk* target = NewNode(kfdata, TARGET_NODE_TAG, detail3ds::FieldText(motion->name).text, motion->targetFlags1, motion->targetFlags2,
                   detail3ds::FieldText(motion->targetParent).text);
        if (!target) return;
        Krz3dsAddTrack(POS_TRACK_TAG, &motion->targetPositionTrack, target);
    }
    Krz3dsChunk* node = NewNode(kfdata, CAMERA_NODE_TAG, detail3ds::FieldText(motion->name).text, motion->flags1, motion->flags2,
                   detail3ds::FieldText(motion->parent).text);
    if (!node) return;
    Krz3dsAddTrack(POS_TRACK_TAG, &motion->positionTrack, node);
    Krz3dsAddTrack(FOV_TRACK_TAG, &motion->fovTrack, node);
    Krz3dsAddTrack(ROLL_TRACK_TAG, &motion->rollTrack, node);
}

// ---- Omni motion -------------------------------------------------------------------------

void Krz3dsInitOmniMotion(Krz3dsOmniMotion** motion, std::uint32_t positionKeys,
                          std::uint32_t colourKeys) noexcept
{
    // An existing record is emptied first, so its old names, flags and keys do not survive; new
    // colour keys start at 1, 1, 1.
    Krz3dsOmniMotion* m = MakeOrReset(motion, FreeOmniTracks);
    if (!m) return;
    MakeTrack(m->positionTrack, positionKeys, Krz3dsTrackValues::Point, kZero);
    MakeTrack(m->colourTrack, colourKeys, Krz3dsTrackValues::Point, kOnes);
}

void Krz3dsReleaseOmniMotion(Krz3dsOmniMotion** motion) noexcept
{
    ReleaseRecord(motion, FreeOmniTracks);
}

std::uint32_t Krz3dsOmniMotionCount(Krz3dsDatabase* database) noexcept
{
    return Krz3dsNodeCount(database, LIGHT_NODE_TAG);
}

void Krz3dsOmniMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    Krz3dsNodeNames(database, LIGHT_NODE_TAG, list);
}

void Krz3dsReadOmniMotion(Krz3dsChunk* node, Krz3dsOmniMotion** motion) noexcept
{
    if (!NodeReadable(node, motion, LIGHT_NODE_TAG)) return;
    // The record is reset before the node is copied, so a failed copy leaves it empty with the
    // error pending, unlike an object record, which keeps its contents.
    Krz3dsOmniMotion* m = MakeOrReset(motion, FreeOmniTracks);
    if (!m) return;
    Krz3dsChunk* copy = Krz3dsCopyChunk(node);
    if (!copy) return;
    if (ReadCommon(copy, m->name, m->parent, m->flags1, m->flags2) &&
        TakeTrack(m->positionTrack, copy, POS_TRACK_TAG))
        TakeTrack(m->colourTrack, copy, COL_TRACK_TAG);
    Krz3dsFreeChunk(copy);
}

void Krz3dsGetOmniMotionByName(Krz3dsDatabase* database, const char* name,
                               Krz3dsOmniMotion** motion) noexcept
{
    ReadFound(motion ? Krz3dsFindNode(database, name, LIGHT_NODE_TAG) : nullptr, motion, Krz3dsReadOmniMotion);
}

void Krz3dsGetOmniMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                Krz3dsOmniMotion** motion) noexcept
{
    ReadFound(motion ? Krz3dsNthNode(database, index, LIGHT_NODE_TAG) : nullptr, motion, Krz3dsReadOmniMotion);
}

// Adds one node with its position and colour tracks; an omni has no target node, so this is the
// camera's sequence without that first half.
void Krz3dsPutOmniMotion(Krz3dsDatabase* database, const Krz3dsOmniMotion* motion) noexcept
{
    if (!database || !motion) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!PutKinds(database)) return;
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    Krz3dsMarkNodesStale(database);
    Krz3dsChunk* node = NewNode(kfdata, LIGHT_NODE_TAG, detail3ds::FieldText(motion->name).text, motion->flags1, motion->flags2,
                   detail3ds::FieldText(motion->parent).text);
    if (!node) return;
    Krz3dsAddTrack(POS_TRACK_TAG, &motion->positionTrack, node);
    Krz3dsAddTrack(COL_TRACK_TAG, &motion->colourTrack, node);
}

// ---- Spot motion -------------------------------------------------------------------------

void Krz3dsInitSpotMotion(Krz3dsSpotMotion** motion, std::uint32_t positionKeys,
                          std::uint32_t colourKeys, std::uint32_t hotspotKeys,
                          std::uint32_t falloffKeys, std::uint32_t rollKeys,
                          std::uint32_t targetPositionKeys) noexcept
{
    // Same contract as the camera version: full reset, then one track for each count above zero.
    // Hotspot and falloff keys start at 90.
    Krz3dsSpotMotion* m = MakeOrReset(motion, FreeSpotTracks);
    if (!m) return;
    MakeTrack(m->positionTrack, positionKeys, Krz3dsTrackValues::Point, kZero);
    MakeTrack(m->colourTrack, colourKeys, Krz3dsTrackValues::Point, kZero);
    MakeTrack(m->hotspotTrack, hotspotKeys, Krz3dsTrackValues::Float, kNinety);
    MakeTrack(m->falloffTrack, falloffKeys, Krz3dsTrackValues::Float, kNinety);
    MakeTrack(m->rollTrack, rollKeys, Krz3dsTrackValues::Float, kZero);
    MakeTrack(m->targetPositionTrack, targetPositionKeys, Krz3dsTrackValues::Point, kZero);
}

void Krz3dsReleaseSpotMotion(Krz3dsSpotMotion** motion) noexcept
{
    ReleaseRecord(motion, FreeSpotTracks);
}

std::uint32_t Krz3dsSpotMotionCount(Krz3dsDatabase* database) noexcept
{
    return Krz3dsNodeCount(database, SPOTLIGHT_NODE_TAG);
}

void Krz3dsSpotMotionNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    Krz3dsNodeNames(database, SPOTLIGHT_NODE_TAG, list);
}

// Differs from the camera read only in its tags and tracks; the target must be an
// L_TARGET_NODE_TAG node or null.
void Krz3dsReadSpotMotion(Krz3dsChunk* spot, Krz3dsChunk* target, Krz3dsSpotMotion** motion) noexcept
{
    ReadTargetedNode(spot, target, motion, SPOTLIGHT_NODE_TAG, L_TARGET_NODE_TAG, FreeSpotTracks,
                     [](Krz3dsSpotMotion& m, Krz3dsChunk* copy) {
                         return TakeTrack(m.positionTrack, copy, POS_TRACK_TAG) &&
                                TakeTrack(m.colourTrack, copy, COL_TRACK_TAG) &&
                                TakeTrack(m.hotspotTrack, copy, HOT_TRACK_TAG) &&
                                TakeTrack(m.falloffTrack, copy, FALL_TRACK_TAG) &&
                                TakeTrack(m.rollTrack, copy, ROLL_TRACK_TAG);
                     });
}

void Krz3dsGetSpotMotionByName(Krz3dsDatabase* database, const char* name,
                               Krz3dsSpotMotion** motion) noexcept
{
    Krz3dsChunk* spot = motion ? Krz3dsFindNodeByHeaderName(database, name, SPOTLIGHT_NODE_TAG) : nullptr;
    // By name, a spotlight without a target is still read, with empty target fields.
    ReadFoundWithTarget(database, spot, L_TARGET_NODE_TAG, false, motion, Krz3dsReadSpotMotion);
}

void Krz3dsGetSpotMotionByIndex(Krz3dsDatabase* database, std::uint32_t index,
                                Krz3dsSpotMotion** motion) noexcept
{
    Krz3dsChunk* spot = motion ? Krz3dsNthNode(database, index, SPOTLIGHT_NODE_TAG) : nullptr;
    // By index, a spotlight without its target is not read at all: the record stays as it was and
    // no error is recorded for it. Code that walks by index has to allow for this.
    ReadFoundWithTarget(database, spot, L_TARGET_NODE_TAG, true, motion, Krz3dsReadSpotMotion);
}

void Krz3dsPutSpotMotion(Krz3dsDatabase* database, const Krz3dsSpotMotion* motion) noexcept
{
    if (!database || !motion) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!PutKinds(database)) return;
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    Krz3dsMarkNodesStale(database);
    // As with cameras, the target node is written only when it has position keys, and under the
    // spotlight's name so that the two can be paired again.
    if (motion->targetPositionTrack.keyCount && motion->targetPositionTrack.keys) {
        Krz3dsChunk* target = NewNode(kfdata, L_TARGET_NODE_TAG, detail3ds::FieldText(motion->name).text, motion->targetFlags1, motion->targetFlags2,
                   detail3ds::FieldText(motion->targetParent).text);
        if (!target) return;
        Krz3dsAddTrack(POS_TRACK_TAG, &motion->targetPositionTrack, target);
    }
    Krz3dsChunk* node = NewNode(kfdata, SPOTLIGHT_NODE_TAG, detail3ds::FieldText(motion->name).text, motion->flags1, motion->flags2,
                   detail3ds::FieldText(motion->parent).text);
    if (!node) return;
    Krz3dsAddTrack(POS_TRACK_TAG, &motion->positionTrack, node);
    Krz3dsAddTrack(COL_TRACK_TAG, &motion->colourTrack, node);
    Krz3dsAddTrack(HOT_TRACK_TAG, &motion->hotspotTrack, node);
    Krz3dsAddTrack(FALL_TRACK_TAG, &motion->falloffTrack, node);
    Krz3dsAddTrack(ROLL_TRACK_TAG, &motion->rollTrack, node);
}

// ---- Node building blocks -------------------------------------------------------------------

Krz3dsChunk* Krz3dsFindNodeByHeaderName(Krz3dsDatabase* database, const char* name,
                                        std::uint32_t tag) noexcept
{
    if (!database || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    // Only object nodes have index names that differ from their header names.
    if (tag != OBJECT_NODE_TAG) return Krz3dsFindNode(database, name, tag);
    // Object nodes are searched one by one through their headers, and the first match in index
    // order is returned. Null without a pending error means that no node has the name.
    const std::uint32_t count = Krz3dsNodeCount(database, tag);
    for (std::uint32_t i = 0; i < count; ++i) {
        Krz3dsChunk* node = Krz3dsNthNode(database, i, tag);
        auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(NodeHeaderOf(node), Krz3dsLayout::NodeHeader);
        // A header that cannot be read ends the search, so that the failure is not mistaken for a
        // name that was not found.
        if (Krz3dsErrorPending()) return nullptr;
        if (header && header->name && std::strcmp(header->name, name) == 0) return node;
    }
    return nullptr;
}

Krz3dsChunk* Krz3dsKfDataOf(Krz3dsChunk* root) noexcept
{
    // Answers null both for an earlier error and for a failure of its own, so callers simply
    // return on null and leave the error to be seen.
    if (Krz3dsErrorPending()) return nullptr;
    return detail3ds::RootChildOf(root, KFDATA);
}

// Adds NODE_HDR with a PARENT_NAME chunk beneath it. The parent's number is unknown here and stays
// -1 until Krz3dsParentNamesToIds works it out from that name.
void Krz3dsAddNodeHeader(const char* name, std::uint16_t flags1, std::uint16_t flags2,
                         const char* parentName, Krz3dsChunk* node) noexcept
{
    if (!node) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    auto* header = detail3ds::AddChildData<Krz3dsNodeHeaderData>(node, NODE_HDR, Krz3dsLayout::NodeHeader);
    if (!header) return;
    header->name = CopyText(name);
    header->flags1 = flags1;
    header->flags2 = flags2;
    header->parent = -1;
    if (!header->name) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    // AddChildData answers the data and not its chunk, so the chunk is found again by comparing
    // data pointers. The first NODE_HDR alone would not do if the node already had one.
    Krz3dsChunk* headerChunk = Krz3dsFindSibling(node->children, NODE_HDR);
    while (headerChunk && headerChunk->data != header) headerChunk = Krz3dsFindSibling(headerChunk->next, NODE_HDR);
    Krz3dsChunk* parent = detail3ds::AddChild(headerChunk, PARENT_NAME);
    if (parent) detail3ds::SetChunkText(parent, parentName);
}

void Krz3dsAddNodeId(Krz3dsChunk* node) noexcept
{
    if (!node) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    auto* id = detail3ds::AddChildData<Krz3dsInt16Data>(node, NODE_ID, Krz3dsLayout::Int16);
    // Stands for no number yet. BuildList numbers the nodes by position as soon as it meets a -1,
    // and Krz3dsParentNamesToIds writes the final value.
    if (id) id->value = -1;
}

// Copies a record's track into a new chunk of the node. The kind of value, and with it the size of
// the arrays, follows from `tag` alone, so the track must have been made for that tag.
void Krz3dsAddTrack(std::uint32_t tag, const Krz3dsTrack* track, Krz3dsChunk* node) noexcept
{
    if (!track || !node) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // Lets the writers call this for one track after another without a test in between: after a
    // first failure the rest do nothing.
    if (Krz3dsErrorPending()) return;
    const Krz3dsTrackValues kind = Krz3dsTrackValuesOf(tag);
    const std::size_t valueBytes = ValueBytes(kind);
    // A track without keys, or without the values its kind needs, is skipped without an error, and
    // reads back as an empty track.
    if (track->keyCount == 0 || !track->keys || (valueBytes && !track->values)) return;
    auto* data = detail3ds::AddChildData<Krz3dsTrackData>(node, tag, Krz3dsLayout::Track);
    if (!data) return;
    data->flags = track->flags;
    data->keys = static_cast<Krz3dsKeyHeader*>(KrzMalloc(track->keyCount * sizeof(Krz3dsKeyHeader)));
    if (valueBytes) data->values = KrzMalloc(track->keyCount * valueBytes);
    if (!data->keys || (valueBytes && !data->values)) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    std::memcpy(data->keys, track->keys, track->keyCount * sizeof(Krz3dsKeyHeader));
    if (valueBytes) std::memcpy(data->values, track->values, track->keyCount * valueBytes);
    // Set last, after both arrays are filled, so that the memory failure above does not announce
    // keys that are not there.
    data->keyCount = track->keyCount;
}

void Krz3dsParentNameOf(Krz3dsChunk* nodeHeader, char* buffer, std::size_t size) noexcept
{
    // Any buffer of at least one byte ends up as a terminated text, empty when the header or its
    // PARENT_NAME is missing; a longer name is cut to size - 1 characters.
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!nodeHeader) return;
    Krz3dsChunk* parent = Krz3dsFindSibling(nodeHeader->children, PARENT_NAME);
    if (!parent) return;
    const char* text = detail3ds::ChunkText(parent);
    CopyName(buffer, size, text ? text : "");
}

// ---- Parent ids and names ----------------------------------------------------------------

namespace {

// One list for the whole process, without a lock, so the functions that use it must not run at the
// same time. It holds copies of the names and no chunk pointers.
Krz3dsNodeList* gNodeList = nullptr;

// The six node kinds that take part in the numbering, in this order.
constexpr std::uint32_t kNumberedTags[] = {TARGET_NODE_TAG, OBJECT_NODE_TAG, CAMERA_NODE_TAG,
                                           LIGHT_NODE_TAG, L_TARGET_NODE_TAG, SPOTLIGHT_NODE_TAG};

// BuildList and Krz3dsParentNamesToIds both choose nodes with this test; their entry positions
// agree only because of that.
bool IsNumbered(std::uint32_t id) noexcept
{
    for (std::uint32_t tag : kNumberedTags)
        if (tag == id) return true;
    return false;
}

// Takes the pointer by reference to null it. `count` covers the entries begun so far, so a list
// abandoned halfway by BuildList can be freed too.
void FreeList(Krz3dsNodeList*& list) noexcept
{
    if (!list) return;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        KrzFree(list->entries[i].name);
        KrzFree(list->entries[i].instance);
    }
    KrzFree(list->entries);
    KrzFree(list);
    list = nullptr;
}

// Only looks; a null root or one without KFDATA gives null, and nothing is added to the tree.
Krz3dsChunk* KfDataChild(Krz3dsChunk* root) noexcept
{
    return root ? Krz3dsFindSibling(root->children, KFDATA) : nullptr;
}

// One entry per numbered node of KFDATA, in tree order; null on failure (recorded).
Krz3dsNodeList* BuildList(Krz3dsChunk* kfdata, Krz3dsChunk*** nodesOut) noexcept
{
    Krz3dsNodeList* list = detail3ds::NewRecord<Krz3dsNodeList>();
    if (!list) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    std::uint32_t count = 0;
    // Counted first so that the entries and the matching chunk pointers can be allocated once. A
    // null or empty KFDATA gives a valid list of 0 entries.
    for (Krz3dsChunk* child = kfdata ? kfdata->children : nullptr; child; child = child->next)
        if (IsNumbered(child->id)) ++count;
    Krz3dsChunk** nodes = nullptr;
    if (count) {
        list->entries = static_cast<Krz3dsNodeEntry*>(KrzCalloc(count, sizeof(Krz3dsNodeEntry)));
        nodes = static_cast<Krz3dsChunk**>(KrzCalloc(count, sizeof(Krz3dsChunk*)));
        if (!list->entries || !nodes) {
            KrzFree(nodes);
            FreeList(list);
            Krz3dsRecordError(ERR_NO_MEM);
            return nullptr;
        }
    }
    for (Krz3dsChunk* child = kfdata ? kfdata->children : nullptr; child; child = child->next) {
        if (!IsNumbered(child->id)) continue;
        Krz3dsNodeEntry& entry = list->entries[list->count];
        nodes[list->count] = child;
        // Raised before the entry is filled, so that FreeList reaches the texts of this entry if
        // reading it fails.
        ++list->count;
        entry.tag = static_cast<std::uint16_t>(child->id);
        entry.parentId = -1;
        auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(NodeHeaderOf(child), Krz3dsLayout::NodeHeader);
        if (Krz3dsErrorPending()) break;
        if (!header) {
            entry.id = 0;  // no name: matches no parent name
            continue;
        }
        entry.name = CopyText(header->name);
        entry.parentId = header->parent;
        auto* id = Krz3dsChunkDataAs<Krz3dsInt16Data>(Krz3dsFindSibling(child->children, NODE_ID),
                                                      Krz3dsLayout::Int16);
        // A node without NODE_ID counts as unnumbered, just like one that stores -1.
        entry.id = id ? id->value : -1;
        // Only object nodes take an instance name; for the other kinds `instance` stays null and
        // the name alone identifies them.
        if (child->id == OBJECT_NODE_TAG) {
            if (Krz3dsChunk* instance = Krz3dsFindSibling(child->children, INSTANCE_NAME)) {
                const char* text = detail3ds::ChunkText(instance);
                if (text) entry.instance = CopyText(text);
                if (text && !entry.instance) Krz3dsRecordError(ERR_NO_MEM);
            }
        }
        if (!entry.name && !Krz3dsErrorPending()) Krz3dsRecordError(ERR_NO_MEM);
        if (Krz3dsErrorPending()) break;
    }
    if (Krz3dsErrorPending()) {
        KrzFree(nodes);
        FreeList(list);
        return nullptr;
    }
    // One unnumbered node is enough to renumber all by position: ids 4, -1, 7 become 0, 1, 2. Only
    // the list changes, not the chunks, and each parentId keeps its stored value.
    bool renumber = false;
    for (std::uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].id == -1) renumber = true;
    if (renumber)
        for (std::uint32_t i = 0; i < list->count; ++i)
            list->entries[i].id = static_cast<std::int16_t>(i);
    // On success the caller owns the array and frees it; the chunks it points to remain the
    // tree's. On failure the caller's pointer is not written.
    if (nodesOut) *nodesOut = nodes;
    else KrzFree(nodes);
    return list;
}

// The parent text of an entry: its name, or "name.instance" for an instanced object.
char* ParentText(const Krz3dsNodeEntry& entry) noexcept
{
    const char* name = entry.name ? entry.name : "";
    if (!entry.instance) return CopyText(name);
    const std::size_t a = std::strlen(name), b = std::strlen(entry.instance);
    // The two extra bytes are for the dot and the NUL: "Arm" and "left" need 3 + 4 + 2 = 9 bytes.
    // The caller frees the text, and null means that memory ran out.
    char* text = static_cast<char*>(KrzMalloc(a + b + 2));
    if (!text) return nullptr;
    std::memcpy(text, name, a);
    text[a] = '.';
    std::memcpy(text + a + 1, entry.instance, b);
    text[a + b + 1] = '\0';
    return text;
}

// Reuses the header's PARENT_NAME when there is one, so that repeated conversions do not pile up
// chunks.
bool SetParentName(Krz3dsChunk* headerChunk, const char* text) noexcept
{
    Krz3dsChunk* parent = Krz3dsFindSibling(headerChunk->children, PARENT_NAME);
    if (!parent) {
        parent = detail3ds::AddChild(headerChunk, PARENT_NAME);
        if (!parent) return false;
    }
    return detail3ds::SetChunkText(parent, text);
}

// Entries by (name, instance), first entry of a pair wins; "" and no instance are the same.
class PairTable {
public:
    // Frees the slots alone and does not look at the list, which Krz3dsParentNamesToIds has
    // already freed by the time this runs.
    ~PairTable() { KrzFree(mSlots); }

    // Fills an open-addressing hash table over `list`, which is not copied and must outlive every
    // Find. To be called once per table, and Find only after it has succeeded.
    bool Build(const Krz3dsNodeList* list) noexcept
    {
        mList = list;
        // A power of two, so that a mask can replace the remainder, and at least 2 * count + 2
        // slots: 4 entries need 10 and get 16. More than half the slots stay empty, which is what
        // ends the probing loops.
        mCapacity = 8;
        while (mCapacity < 2u * list->count + 2u) mCapacity *= 2;
        mSlots = static_cast<std::uint32_t*>(KrzCalloc(mCapacity, sizeof(std::uint32_t)));
        if (!mSlots) {
            Krz3dsRecordError(ERR_NO_MEM);
            return false;
        }
        for (std::uint32_t i = 0; i < list->count; ++i) {
            const Krz3dsNodeEntry& entry = list->entries[i];
            // Entries without a name stay out of the table, and Matches relies on that when it
            // measures the entry's name.
            if (!entry.name) continue;
            const char* instance = entry.instance ? entry.instance : "";
            std::uint32_t slot = Slot(entry.name, std::strlen(entry.name), instance);
            bool taken = false;
            while (mSlots[slot]) {
                if (Matches(mSlots[slot] - 1, entry.name, std::strlen(entry.name), instance)) {
                    taken = true;
                    break;
                }
                slot = (slot + 1) & (mCapacity - 1);
            }
            // Slots hold the entry's index plus 1, since the zeroed table uses 0 for an empty
            // slot. A repeated pair is not stored, so the first entry in tree order is the one
            // found.
            if (!taken) mSlots[slot] = i + 1;
        }
        return true;
    }

    // The entry a parent text names, or -1.
    std::int64_t Find(const char* text) const noexcept
    {
        // Splits at the first dot, so "Arm.left" looks for the name "Arm" with instance "left",
        // and "Arm" for the entry without an instance. The name part is not terminated, hence the
        // explicit length.
        const char* dot = std::strchr(text, '.');
        const std::size_t nameLength = dot ? static_cast<std::size_t>(dot - text) : std::strlen(text);
        const char* instance = dot ? dot + 1 : "";
        std::uint32_t slot = Slot(text, nameLength, instance);
        while (mSlots[slot]) {
            if (Matches(mSlots[slot] - 1, text, nameLength, instance)) return mSlots[slot] - 1;
            slot = (slot + 1) & (mCapacity - 1);
        }
        return -1;
    }

private:
    // Build and Find must hash the same way: the name by length, the instance by its NUL. The
    // factor 31 makes the two parts count differently, so that swapping name and instance does not
    // in general give the same slot.
    std::uint32_t Slot(const char* name, std::size_t nameLength, const char* instance) const noexcept
    {
        const std::uint64_t hash = detail::KrzKeyedHash(name, nameLength) * 31u +
                                   detail::KrzKeyedHash(instance, std::strlen(instance));
        return static_cast<std::uint32_t>(hash) & (mCapacity - 1);
    }

    // Compares the full pair, as different pairs can share a slot. Lengths are compared first, so
    // that memcmp stays within the entry's name.
    bool Matches(std::uint32_t index, const char* name, std::size_t nameLength,
                 const char* instance) const noexcept
    {
        const Krz3dsNodeEntry& entry = mList->entries[index];
        const char* entryInstance = entry.instance ? entry.instance : "";
        return std::strlen(entry.name) == nameLength &&
               std::memcmp(entry.name, name, nameLength) == 0 &&
               std::strcmp(entryInstance, instance) == 0;
    }

    // Borrowed from the caller of Build.
    const Krz3dsNodeList* mList = nullptr;
    std::uint32_t mCapacity = 0;
    // Owned; each used slot is an entry index plus 1.
    std::uint32_t* mSlots = nullptr;
};

} // namespace

// Replaces the current list with one for this tree. The old list is freed even when the call then
// fails, so pointers from Krz3dsCurrentNodeList are invalid afterwards. A root without KFDATA
// gives an empty list, not null.
void Krz3dsBuildNodeList(Krz3dsChunk* root) noexcept
{
    FreeList(gNodeList);
    if (!root) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    gNodeList = BuildList(KfDataChild(root), nullptr);
}

// Borrowed, and null when there is no list. It lasts until the next build, free or conversion
// between ids and names.
const Krz3dsNodeList* Krz3dsCurrentNodeList() noexcept { return gNodeList; }

void Krz3dsFreeNodeList() noexcept { FreeList(gNodeList); }

// Writes a PARENT_NAME under each node header whose parent id matches an entry of the tree. The
// list is only a working copy: none is current when this returns, whether or not it succeeded.
void Krz3dsIdsToParentNames(Krz3dsChunk* root) noexcept
{
    FreeList(gNodeList);
    if (!root) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    Krz3dsChunk* kfdata = KfDataChild(root);
    if (!kfdata) return;
    Krz3dsChunk** nodes = nullptr;
    gNodeList = BuildList(kfdata, &nodes);
    if (!gNodeList) return;
    // The entries sorted by (id, position): the first entry of an id is the first of its run. A
    // table over the whole 16-bit id range cost every input 256 KB to clear, however few nodes.
    const std::uint32_t count = gNodeList->count;
    std::uint64_t* byId = count ? static_cast<std::uint64_t*>(KrzMalloc(count * sizeof(std::uint64_t))) : nullptr;
    if (!byId && count) {
        Krz3dsRecordError(ERR_NO_MEM);
    } else if (byId) {
        // The id goes into the upper 32 bits and the position into the lower. Passing through 16
        // unsigned bits keeps a negative id from spreading into other bits; the order among ids
        // does not matter, only that equal ids lie together.
        const auto keyOf = [](std::int16_t id) { return std::uint64_t{static_cast<std::uint16_t>(id)} << 32; };
        for (std::uint32_t i = 0; i < count; ++i) byId[i] = keyOf(gNodeList->entries[i].id) | i;
        std::sort(byId, byId + count);
        for (std::uint32_t i = 0; i < count && !Krz3dsErrorPending(); ++i) {
            const Krz3dsNodeEntry& entry = gNodeList->entries[i];
            Krz3dsChunk* headerChunk = NodeHeaderOf(nodes[i]);
            // Nodes without a header or without a parent are left as they are, including a
            // PARENT_NAME they may already have.
            if (!entry.name || !headerChunk || entry.parentId == -1) continue;
            const std::uint64_t key = keyOf(entry.parentId);
            // The bare key sorts before every entry of its id: with id 2 at positions 0 and 3, the
            // search for 2 << 32 lands on (2 << 32) | 0, the first of them.
            const std::uint64_t* found = std::lower_bound(byId, byId + count, key);
            // lower_bound also stops at the next larger id, so the upper half is compared. A
            // parent id that no entry has is skipped without an error.
            if (found == byId + count || (*found >> 32) != (key >> 32)) continue;
            // The cast keeps the lower 32 bits, which are the entry's position.
            char* text = ParentText(gNodeList->entries[static_cast<std::uint32_t>(*found)]);
            if (!text) {
                Krz3dsRecordError(ERR_NO_MEM);
                break;
            }
            SetParentName(headerChunk, text);
            KrzFree(text);
        }
    }
    KrzFree(byId);
    KrzFree(nodes);
    FreeList(gNodeList);
}

// Renumbers the nodes and then resolves each PARENT_NAME to the new number of its parent, changing
// NODE_ID and NODE_HDR data in place. As with the opposite conversion, no node list is current
// afterwards.
void Krz3dsParentNamesToIds(Krz3dsDatabase* database) noexcept
{
    FreeList(gNodeList);
    if (!database) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    Krz3dsChunk* kfdata = KfDataChild(database->root);
    if (!kfdata) return;
    Krz3dsChunk** nodes = nullptr;
    gNodeList = BuildList(kfdata, &nodes);
    if (!gNodeList) return;
    // Numbers in tree order; the ambient node takes none.
    std::uint32_t next = 0;
    for (Krz3dsChunk* child = kfdata->children; child && !Krz3dsErrorPending(); child = child->next) {
        const bool ambient = child->id == AMBIENT_NODE_TAG;
        if (!ambient && !IsNumbered(child->id)) continue;
        // Children that run ambient, object, camera get -1, 0, 1. The walk passes the same
        // children in the same order as BuildList, so `next` is also the index of this node's
        // entry.
        const std::int16_t number = ambient ? -1 : static_cast<std::int16_t>(next);
        if (!ambient) gNodeList->entries[next++].id = number;
        Krz3dsChunk* idChunk = Krz3dsFindSibling(child->children, NODE_ID);
        // A node without NODE_ID is not given one, but its number is still used up and still
        // serves as a parent id for its children.
        if (auto* id = Krz3dsChunkDataAs<Krz3dsInt16Data>(idChunk, Krz3dsLayout::Int16)) {
            id->value = number;
            idChunk->readSlot = kKrz3dsNoSlot;
        }
    }
    PairTable pairs;
    // Runs only after all numbers are given out, since a parent may come later in the tree than
    // its child.
    if (!Krz3dsErrorPending() && pairs.Build(gNodeList)) {
        for (std::uint32_t i = 0; i < gNodeList->count && !Krz3dsErrorPending(); ++i) {
            Krz3dsChunk* headerChunk = NodeHeaderOf(nodes[i]);
            auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(headerChunk, Krz3dsLayout::NodeHeader);
            if (!header) continue;
            // Stays -1 for a node without a PARENT_NAME, with an empty one, or with one that names
            // no entry, so an old parent id does not survive the conversion.
            std::int16_t parent = -1;
            Krz3dsChunk* parentChunk = Krz3dsFindSibling(headerChunk->children, PARENT_NAME);
            const char* parentText = parentChunk ? detail3ds::ChunkText(parentChunk) : nullptr;
            if (parentText && parentText[0]) {
                const std::int64_t entry = pairs.Find(parentText);
                if (entry >= 0) parent = gNodeList->entries[entry].id;
            }
            // Written only when it differs, so that a header whose parent is unchanged keeps its
            // link to the data in the file.
            if (header->parent != parent) {
                header->parent = parent;
                headerChunk->readSlot = kKrz3dsNoSlot;
            }
        }
    }
    KrzFree(nodes);
    FreeList(gNodeList);
}

// Prints the current list in tree order and does nothing without one, so Krz3dsBuildNodeList has
// to come first. An instanced object appears as name.instance, the form its parent text takes.
void Krz3dsPrintNodeList(std::FILE* stream) noexcept
{
    if (!stream || !gNodeList) return;
    for (std::uint32_t i = 0; i < gNodeList->count; ++i) {
        const Krz3dsNodeEntry& entry = gNodeList->entries[i];
        const char* name = entry.name ? entry.name : "";
        if (entry.instance)
            std::fprintf(stream, "ID:%d\tName:%s.%s\tParent:%d\n", entry.id, name, entry.instance,
                         entry.parentId);
        else
            std::fprintf(stream, "ID:%d\tName:%s\tParent:%d\n", entry.id, name, entry.parentId);
    }
}

void Krz3dsPrintNodeTree(std::FILE* stream) noexcept
{
    // Works from the current list alone, so it needs Krz3dsBuildNodeList before it and does not
    // see later changes to the tree.
    if (!stream || !gNodeList || gNodeList->count == 0) return;
    const std::uint32_t count = gNodeList->count;
    // Children lists by entry (first child, next sibling) and a walk with an explicit stack: no
    // recursion, and every entry is printed at most once even when damaged ids form a cycle.
    auto* firstChild = static_cast<std::int32_t*>(KrzMalloc(count * sizeof(std::int32_t)));
    auto* nextSibling = static_cast<std::int32_t*>(KrzMalloc(count * sizeof(std::int32_t)));
    // Two numbers for each entry on the stack, its index and its depth.
    auto* stack = static_cast<std::uint32_t*>(KrzMalloc(2 * count * sizeof(std::uint32_t)));
    auto* printed = static_cast<std::uint8_t*>(KrzCalloc(count, 1));
    // One place for every 16-bit id, so that a parent is found without a search.
    auto* entryOfId = static_cast<std::int32_t*>(KrzMalloc(65536 * sizeof(std::int32_t)));
    if (firstChild && nextSibling && stack && printed && entryOfId) {
        for (int i = 0; i < 65536; ++i) entryOfId[i] = -1;
        // Filled from the last entry down, so that the first entry with a repeated id wins, as it
        // does in Krz3dsIdsToParentNames.
        for (std::uint32_t i = count; i-- > 0;)
            entryOfId[static_cast<std::uint16_t>(gNodeList->entries[i].id)] = static_cast<std::int32_t>(i);
        for (std::uint32_t i = 0; i < count; ++i) firstChild[i] = nextSibling[i] = -1;
        // Each child is put at the head of its parent's list, so going backwards leaves the lists
        // in ascending order: for children 1 and 3, entry 3 goes in first and 1 then lands before
        // it.
        for (std::uint32_t i = count; i-- > 0;) {
            const std::int16_t parentId = gNodeList->entries[i].parentId;
            if (parentId == -1) continue;
            const std::int32_t parent = entryOfId[static_cast<std::uint16_t>(parentId)];
            // An entry whose parent id is unknown joins no child list. Having a parent id, it is
            // not a root either, and so it is not printed.
            if (parent < 0) continue;
            nextSibling[i] = firstChild[parent];
            firstChild[parent] = static_cast<std::int32_t>(i);
        }
        for (std::uint32_t root = 0; root < count; ++root) {
            // Only entries without a parent start a walk, so a ring of entries that are each
            // other's parents is not reached from here.
            if (gNodeList->entries[root].parentId != -1 || printed[root]) continue;
            std::uint32_t depth = 0;
            std::uint32_t top = 0;
            stack[top++] = root;
            stack[top++] = 0;
            while (top > 0) {
                // Popped in the reverse of the order pushed: depth first, then index.
                depth = stack[--top];
                const std::uint32_t index = stack[--top];
                if (printed[index]) continue;
                printed[index] = 1;
                const char* name = gNodeList->entries[index].name;
                // One dash per level: a root has none, its child one, its grandchild two.
                for (std::uint32_t d = 0; d < depth; ++d) std::fputc('-', stream);
                std::fprintf(stream, "%s\n", name ? name : "");
                // Children pushed last first, so that they print in list order.
                std::uint32_t mark = top;
                for (std::int32_t c = firstChild[index]; c >= 0; c = nextSibling[c]) {
                    // An entry is in at most one child list, so the stack has room for each of
                    // them; the test on `top` keeps the writes within the array in any case.
                    if (printed[c] || top + 2 > 2 * count) continue;
                    stack[top++] = static_cast<std::uint32_t>(c);
                    stack[top++] = depth + 1;
                }
                // Fewer than four numbers means fewer than two children, so there is nothing to
                // reverse.
                if (top - mark < 4) continue;
                // Swaps whole index and depth pairs from both ends inwards: children pushed as 1,
                // 2, 3 become 3, 2, 1, and 1 is popped first.
                for (std::uint32_t a = mark, b = top - 2; a < b; a += 2, b -= 2) {
                    std::swap(stack[a], stack[b]);
                    std::swap(stack[a + 1], stack[b + 1]);
                }
            }
        }
    } else {
        // Any one failed allocation gives up the whole print before a line is written; the arrays
        // that did succeed are freed below.
        Krz3dsRecordError(ERR_NO_MEM);
    }
    KrzFree(firstChild);
    KrzFree(nextSibling);
    KrzFree(stack);
    KrzFree(printed);
    KrzFree(entryOfId);
}

} // namespace krzsdk
