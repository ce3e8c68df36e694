/*
 * Moves light and camera records in and out of the named objects of a 3DS database. Reading checks
 * that the object has the right kind of child, sets the record to its defaults and then overwrites
 * what the chunks supply, so an absent chunk leaves a default standing. Writing goes through
 * BeginObjectPut and FinishObjectPut, which bracket the adding of child chunks and carry an
 * object's extended data across. The functions return no status: failures go to the toolkit's
 * shared pending error, which the loops and multi-step functions test before going on. Lights own
 * a name list and perhaps a spot part, while cameras own nothing.
 */
#include "formats/polymodel/3ds/Krz3dsLightRecords.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsRecordsInternal.h"
#include "formats/polymodel/3ds/Krz3dsSceneRecords.h"
#include "foundation/KrzMemory.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace krzsdk {

using detail3ds::CopyName;
using detail3ds::ObjectKind;

namespace {

// The bit pattern fixes the exact float, about 0.70885, so that no decimal rounding can shift the
// default.
const float kDefaultLightColour = std::bit_cast<float>(0x3F357753u);
// Lens times field of view is this constant, so the same division converts both ways: a view of 48
// is stored as lens 50, and 2400 / 50 gives 48 again.
constexpr float kLensFactor = 2400.0f;
constexpr float kDefaultFieldOfView = 45.0f;

// The reset nulls projectorName without freeing it, so the spot part passed in must not own a name
// any more. Krz3dsInitSpotlight meets this by passing a newly made one.
void SetSpotDefaults(Krz3dsSpotlight& s) noexcept
{
    s = Krz3dsSpotlight{};
    for (float& v : s.target) v = 1.0f;
    s.hotspot = 44.0f;
    s.falloff = 45.0f;
    s.aspect = 1.0f;
    s.shadowBias = 1.0f;
    s.shadowFilter = 3.0f;
    s.shadowMapSize = 512;
    s.rayBias = 1.0f;
}

// Takes the pointer by reference and nulls it, so the owning light is not left with a dangling
// spot and a second call does nothing. The name has to go first, as it is reached through the
// struct.
void FreeSpot(Krz3dsSpotlight*& spot) noexcept
{
    if (!spot) return;
    KrzFree(spot->projectorName);
    KrzFree(spot);
    spot = nullptr;
}

// Callers pass the field's present value as the fallback, so a chunk without float data leaves the
// field as it was.
float FirstFloat(Krz3dsChunk* chunk, float fallback) noexcept
{
    auto* data = Krz3dsChunkDataAs<Krz3dsFloatsData>(chunk, Krz3dsLayout::Floats);
    return data ? data->values[0] : fallback;
}

// Expects a spot part that already holds its defaults, since it writes just the fields for which a
// chunk is found. Flag chunks count by their presence: their data is not looked at.
void ReadSpot(Krz3dsSpotlight& s, Krz3dsChunk* spotChunk) noexcept
{
    // The five floats are the target in 0 to 2, the hotspot in 3 and the falloff in 4, the order
    // in which WriteSpot packs them.
    if (auto* data = Krz3dsChunkDataAs<Krz3dsFloatsData>(spotChunk, Krz3dsLayout::Floats)) {
        for (int i = 0; i < 3; ++i) s.target[i] = data->values[i];
        s.hotspot = data->values[3];
        s.falloff = data->values[4];
    }
    for (Krz3dsChunk* child = spotChunk->children; child && !Krz3dsErrorPending(); child = child->next) {
        switch (child->id) {
        case DL_RAYSHAD: s.rayShadows = 1; break;
        case DL_SHADOWED:
        // Both ids end in the shadowed field. The local shadow's bias, filter and map size come
        // from DL_LOCAL_SHADOW2, which sets localShadow.
        case DL_LOCAL_SHADOW: s.shadowed = 1; break;
        case DL_LOCAL_SHADOW2:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsLocalShadow2Data>(child, Krz3dsLayout::LocalShadow2)) {
                s.shadowBias = d->bias;
                s.shadowFilter = d->filter;
                s.shadowMapSize = d->mapSize;
                s.localShadow = 1;
            }
            break;
        case DL_SEE_CONE: s.seeCone = 1; break;
        case DL_SPOT_RECTANGULAR: s.rectangular = 1; break;
        case DL_SPOT_OVERSHOOT: s.overshoot = 1; break;
        case DL_SPOT_PROJECTOR:
            if (const char* text = detail3ds::ChunkText(child)) {
                // The record needs a string of its own, because Krz3dsReadLight frees the chunk
                // copy once this function is done. The new string is made before the old one is
                // freed, so a failed copy leaves the earlier name in place and a repeated chunk
                // replaces it without a leak.
                char* copy = detail3ds::CopyText(text);
                if (!copy) {
                    Krz3dsRecordError(ERR_NO_MEM);
                    return;
                }
                KrzFree(s.projectorName);
                s.projectorName = copy;
                s.projector = 1;
            }
            break;
        case DL_SPOT_ROLL: s.roll = FirstFloat(child, s.roll); break;
        case DL_SPOT_ASPECT: s.aspect = FirstFloat(child, s.aspect); break;
        case DL_RAY_BIAS: s.rayBias = FirstFloat(child, s.rayBias); break;
        default: break;
        }
    }
}

// A flag is stored as a chunk without data. An unset flag adds nothing and still returns true, so
// false means that the chunk could not be added and callers can chain the calls with ||.
bool AddFlag(Krz3dsChunk* parent, std::uint32_t id, bool set) noexcept
{
    return !set || detail3ds::AddChild(parent, id) != nullptr;
}

// A null text is stored as an empty string rather than refused.
bool AddText(Krz3dsChunk* parent, std::uint32_t id, const char* text) noexcept
{
    Krz3dsChunk* chunk = detail3ds::AddChild(parent, id);
    return chunk && detail3ds::SetChunkText(chunk, text ? text : "");
}

// Stops at the first chunk that cannot be added and leaves those before it in place. It returns
// nothing, so the caller learns of a failure through the pending error alone.
void WriteSpot(Krz3dsChunk* light, const Krz3dsSpotlight& s) noexcept
{
    const float spotValues[5] = {s.target[0], s.target[1], s.target[2], s.hotspot, s.falloff};
    if (!detail3ds::AddFloats(light, DL_SPOTLIGHT, spotValues, 5)) return;
    // AddFloats reports just success or failure, so the chunk it made is looked up by id to become
    // the parent of the rest.
    Krz3dsChunk* spot = Krz3dsFindSibling(light->children, DL_SPOTLIGHT);
    if (!detail3ds::AddFloats(spot, DL_SPOT_ROLL, &s.roll, 1)) return;
    // An aspect of 1 can be left out because SetSpotDefaults supplies it again on reading.
    // Changing that default would change the meaning of files written without the chunk.
    if (s.aspect != 1.0f && !detail3ds::AddFloats(spot, DL_SPOT_ASPECT, &s.aspect, 1)) return;
    // Flags are compared with 1, so another nonzero value such as 2 is not written.
    if (!AddFlag(spot, DL_SHADOWED, s.shadowed == 1) || !AddFlag(spot, DL_RAYSHAD, s.rayShadows == 1) ||
        !detail3ds::AddFloats(spot, DL_RAY_BIAS, &s.rayBias, 1))
        return;
    // A local shadow takes two chunks, an empty marker and the one with the parameters. ReadSpot
    // needs the second to restore localShadow.
    if (s.localShadow == 1) {
        if (!AddFlag(spot, DL_LOCAL_SHADOW, true)) return;
        auto* shadow = detail3ds::AddChildData<Krz3dsLocalShadow2Data>(spot, DL_LOCAL_SHADOW2,
                                                                       Krz3dsLayout::LocalShadow2);
        if (!shadow) return;
        shadow->bias = s.shadowBias;
        shadow->filter = s.shadowFilter;
        shadow->mapSize = s.shadowMapSize;
    }
    if (!AddFlag(spot, DL_SPOT_RECTANGULAR, s.rectangular == 1) || !AddFlag(spot, DL_SEE_CONE, s.seeCone == 1) ||
        !AddFlag(spot, DL_SPOT_OVERSHOOT, s.overshoot == 1))
        return;
    // With the projector flag set and no name, an empty name is written, while a name without the
    // flag is dropped.
    if (s.projector == 1) AddText(spot, DL_SPOT_PROJECTOR, s.projectorName);
}

// When the object is missing or is a light of the other kind, *light is left untouched, so a
// caller has to start from a null pointer or check the result in another way.
void GetLightByName(Krz3dsDatabase* database, const char* name, Krz3dsLight** light, ObjectKind kind) noexcept
{
    if (!light || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* object = Krz3dsFindObject(database, name);
    if (object && detail3ds::ObjectIs(object, kind)) Krz3dsReadLight(object, light);
}

void GetLightByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsLight** light, ObjectKind kind) noexcept
{
    if (!light) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // The kind goes into the lookup itself, so no ObjectIs test is needed as in the lookup by
    // name. Without a match *light stays as it was.
    Krz3dsChunk* object = detail3ds::NthObject(database, kind, index);
    if (object) Krz3dsReadLight(object, light);
}

} // namespace

// ---- Lights --------------------------------------------------------------------------------

void Krz3dsInitOmnilight(Krz3dsLight** light) noexcept
{
    if (!detail3ds::MakeRecord(light)) return;
    Krz3dsLight& l = **light;
    // The spot pointer is saved and the name list freed before the reset below, which would
    // otherwise wipe the last pointers to both.
    Krz3dsSpotlight* spot = l.spot;
    Krz3dsFreeNameList(&l.excludes);
    l = Krz3dsLight{};
    l.spot = spot;
    for (float& c : l.colour) c = kDefaultLightColour;
    l.multiplier = 1.0f;
    l.innerRange = 10.0f;
    l.outerRange = 100.0f;
    // The list exists even when empty, so Krz3dsReadLight has something to append to.
    l.excludes = Krz3dsNewNameList(0);
}

void Krz3dsInitSpotlight(Krz3dsLight** light) noexcept
{
    Krz3dsInitOmnilight(light);
    // The omni init returns nothing, so its failure shows up here as a pending error or a null
    // record.
    if (Krz3dsErrorPending() || !light || !*light) return;
    // The omni init keeps an old spot part. It is freed here so that the new one does not inherit
    // its projector name or leak it.
    FreeSpot((*light)->spot);
    (*light)->spot = detail3ds::NewRecord<Krz3dsSpotlight>();
    if (!(*light)->spot) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    SetSpotDefaults(*(*light)->spot);
}

// Frees the two owned parts before the record that points to them. Nulling the caller's pointer
// makes a second release a no-op.
void Krz3dsReleaseLight(Krz3dsLight** light) noexcept
{
    if (!light || !*light) return;
    Krz3dsFreeNameList(&(*light)->excludes);
    FreeSpot((*light)->spot);
    KrzFree(*light);
    *light = nullptr;
}

std::uint32_t Krz3dsOmnilightCount(Krz3dsDatabase* database) noexcept
{
    return detail3ds::ObjectCount(database, ObjectKind::Omnilight);
}

std::uint32_t Krz3dsSpotlightCount(Krz3dsDatabase* database) noexcept
{
    return detail3ds::ObjectCount(database, ObjectKind::Spotlight);
}

void Krz3dsOmnilightNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    detail3ds::ObjectNames(database, ObjectKind::Omnilight, list);
}

void Krz3dsSpotlightNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    detail3ds::ObjectNames(database, ObjectKind::Spotlight, list);
}

void Krz3dsGetOmnilightByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsLight** light) noexcept
{
    GetLightByIndex(database, index, light, ObjectKind::Omnilight);
}

void Krz3dsGetSpotlightByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsLight** light) noexcept
{
    GetLightByIndex(database, index, light, ObjectKind::Spotlight);
}

void Krz3dsGetOmnilightByName(Krz3dsDatabase* database, const char* name, Krz3dsLight** light) noexcept
{
    GetLightByName(database, name, light, ObjectKind::Omnilight);
}

void Krz3dsGetSpotlightByName(Krz3dsDatabase* database, const char* name, Krz3dsLight** light) noexcept
{
    GetLightByName(database, name, light, ObjectKind::Spotlight);
}

// Fills the record from one named object. A null argument, an error already pending or an object
// without a light child ends the call before *light is touched; a later failure can leave the
// record partly filled.
void Krz3dsReadLight(Krz3dsChunk* object, Krz3dsLight** light) noexcept
{
    if (!object || !light) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    // Tested on the original, before the copy is made, so a wrong object costs no allocation and
    // the lookup in the copy can count on finding the child.
    if (!Krz3dsFindSibling(object->children, N_DIRECT_LIGHT)) {
        Krz3dsRecordError(ERR_WRONG_OBJECT);
        return;
    }
    // The work is done on a copy, which every path from here on has to free.
    Krz3dsChunk* copy = Krz3dsCopyChunk(object);
    if (!copy) return;
    Krz3dsChunk* source = Krz3dsFindSibling(copy->children, N_DIRECT_LIGHT);
    // The presence of this chunk alone decides the kind of light, and with it which init runs.
    Krz3dsChunk* spotChunk = Krz3dsFindChunk(source, DL_SPOTLIGHT);
    if (spotChunk) {
        Krz3dsInitSpotlight(light);
    } else {
        Krz3dsInitOmnilight(light);
        // An omni light has no spot part, whatever the record held before.
        if (light && *light) FreeSpot((*light)->spot);
    }
    if (Krz3dsErrorPending()) {
        Krz3dsFreeChunk(copy);
        return;
    }
    Krz3dsLight& l = **light;
    if (const char* name = detail3ds::ChunkText(copy)) CopyName(l.name, sizeof l.name, name);
    if (auto* data = Krz3dsChunkDataAs<Krz3dsFloatsData>(source, Krz3dsLayout::Floats))
        for (int i = 0; i < 3; ++i) l.position[i] = data->values[i];
    // Children are taken in stored order, so when a light has both colour forms, or one of them
    // twice, the later one wins.
    for (Krz3dsChunk* child = source->children; child && !Krz3dsErrorPending(); child = child->next) {
        switch (child->id) {
        case COLOR_F:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(child, Krz3dsLayout::Floats))
                for (int i = 0; i < 3; ++i) l.colour[i] = d->values[i];
            break;
        case COLOR_24:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsBytesData>(child, Krz3dsLayout::Bytes))
                Krz3dsColourFromBytes(d->values, l.colour);
            break;
        case DL_OFF: l.off = 1; break;
        case DL_ATTENUATE: l.attenuated = 1; break;
        // This chunk may occur many times, one for each excluded name, and the names keep their
        // order.
        case DL_EXCLUDE:
            if (const char* text = detail3ds::ChunkText(child)) Krz3dsAppendName(l.excludes, text);
            break;
        case DL_INNER_RANGE: l.innerRange = FirstFloat(child, l.innerRange); break;
        case DL_OUTER_RANGE: l.outerRange = FirstFloat(child, l.outerRange); break;
        case DL_MULTIPLIER: l.multiplier = FirstFloat(child, l.multiplier); break;
        default: break;
        }
    }
    // Runs after the general fields and before the copy is freed, since spotChunk points into that
    // copy.
    if (spotChunk && l.spot && !Krz3dsErrorPending()) ReadSpot(*l.spot, spotChunk);
    Krz3dsFreeChunk(copy);
}

// The kind written follows from light->spot alone. A failure part way through does not take back
// the chunks already added.
void Krz3dsPutLight(Krz3dsDatabase* database, const Krz3dsLight* light) noexcept
{
    if (!database || !light) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* extendedData = nullptr;
    // BeginObjectPut may hand back extended data through the last argument. From then on this
    // function has to free it or pass it to FinishObjectPut.
    Krz3dsChunk* object = detail3ds::BeginObjectPut(database, detail3ds::FieldText(light->name).text, true, true, &extendedData);
    if (!object) return;
    if (!detail3ds::AddFloats(object, N_DIRECT_LIGHT, light->position, 3)) {
        Krz3dsFreeChunk(extendedData);
        return;
    }
    Krz3dsChunk* source = Krz3dsFindSibling(object->children, N_DIRECT_LIGHT);
    // The chain stops at the first failure, and ok then keeps the exclude loop and the spot part
    // from running.
    const bool ok = detail3ds::AddFloats(source, COLOR_F, light->colour, 3) &&
                    detail3ds::AddFloats(source, DL_OUTER_RANGE, &light->outerRange, 1) &&
                    detail3ds::AddFloats(source, DL_INNER_RANGE, &light->innerRange, 1) &&
                    detail3ds::AddFloats(source, DL_MULTIPLIER, &light->multiplier, 1) &&
                    AddFlag(source, DL_OFF, light->off == 1) &&
                    AddFlag(source, DL_ATTENUATE, light->attenuated == 1);
    // A null list is accepted and writes nothing. The loop leaves on the first name that cannot be
    // added.
    for (std::uint32_t i = 0; ok && light->excludes && i < light->excludes->count; ++i)
        if (!AddText(source, DL_EXCLUDE, light->excludes->names[i])) break;
    if (ok && light->spot && !Krz3dsErrorPending()) WriteSpot(source, *light->spot);
    // Reached after a failed step too, so that the extended data is handed over on this path as
    // well.
    detail3ds::FinishObjectPut(source, extendedData);
}

// Does not check the kind: a record with a spot part is written as a spotlight here too, and
// Krz3dsPutSpotlight writes an omni light when there is none.
void Krz3dsPutOmnilight(Krz3dsDatabase* database, const Krz3dsLight* light) noexcept
{
    Krz3dsPutLight(database, light);
}

void Krz3dsPutSpotlight(Krz3dsDatabase* database, const Krz3dsLight* light) noexcept
{
    Krz3dsPutLight(database, light);
}

// ---- Cameras -------------------------------------------------------------------------------

void Krz3dsInitCamera(Krz3dsCamera** camera) noexcept
{
    if (!detail3ds::MakeRecord(camera)) return;
    Krz3dsCamera& c = **camera;
    c = Krz3dsCamera{};
    for (float& v : c.target) v = 1.0f;
    c.fieldOfView = kDefaultFieldOfView;
    c.nearRange = 10.0f;
    c.farRange = 1000.0f;
}

void Krz3dsReleaseCamera(Krz3dsCamera** camera) noexcept
{
    if (!camera || !*camera) return;
    KrzFree(*camera);
    *camera = nullptr;
}

std::uint32_t Krz3dsCameraCount(Krz3dsDatabase* database) noexcept
{
    return detail3ds::ObjectCount(database, ObjectKind::Camera);
}

void Krz3dsCameraNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    detail3ds::ObjectNames(database, ObjectKind::Camera, list);
}

void Krz3dsGetCameraByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsCamera** camera) noexcept
{
    if (!camera) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* object = detail3ds::NthObject(database, ObjectKind::Camera, index);
    if (object) Krz3dsReadCamera(object, camera);
}

// The kind is not tested here, so a name of another kind of object ends as an error in
// Krz3dsReadCamera, where the light getters return quietly.
void Krz3dsGetCameraByName(Krz3dsDatabase* database, const char* name, Krz3dsCamera** camera) noexcept
{
    if (!camera || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* object = Krz3dsFindObject(database, name);
    if (object) Krz3dsReadCamera(object, camera);
}

void GetCameraByName3ds(Krz3dsDatabase* database, const char* name, Krz3dsCamera** camera) noexcept
{
    Krz3dsGetCameraByName(database, name, camera);
}

void Krz3dsReadCamera(Krz3dsChunk* object, Krz3dsCamera** camera) noexcept
{
    if (!object || !camera) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    // Tested before the init, so a wrong object leaves the caller's record unchanged.
    if (object->id != NAMED_OBJECT || !Krz3dsFindSibling(object->children, N_CAMERA)) {
        Krz3dsRecordError(ERR_WRONG_OBJECT);
        return;
    }
    Krz3dsInitCamera(camera);
    if (Krz3dsErrorPending()) return;
    Krz3dsChunk* copy = Krz3dsCopyChunk(object);
    if (!copy) return;
    Krz3dsCamera& c = **camera;
    if (const char* name = detail3ds::ChunkText(copy)) CopyName(c.name, sizeof c.name, name);
    Krz3dsChunk* source = Krz3dsFindSibling(copy->children, N_CAMERA);
    // The eight floats are the position in 0 to 2, the target in 3 to 5, the roll in 6 and the
    // lens in 7. Krz3dsPutCamera packs them in the same order.
    if (auto* data = Krz3dsChunkDataAs<Krz3dsFloatsData>(source, Krz3dsLayout::Floats)) {
        for (int i = 0; i < 3; ++i) {
            c.position[i] = data->values[i];
            c.target[i] = data->values[3 + i];
        }
        c.roll = data->values[6];
        const float lens = data->values[7];
        // A lens that gives no angle reads as the default one.
        c.fieldOfView = std::isfinite(lens) && lens > 0.0f ? kLensFactor / lens : kDefaultFieldOfView;
    }
    for (Krz3dsChunk* child = source->children; child && !Krz3dsErrorPending(); child = child->next) {
        if (child->id == CAM_SEE_CONE) c.seeCone = 1;
        if (child->id != CAM_RANGES) continue;
        // Without float data the ranges keep the 10 and 1000 set by the init.
        if (auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(child, Krz3dsLayout::Floats)) {
            c.nearRange = d->values[0];
            c.farRange = d->values[1];
        }
    }
    Krz3dsFreeChunk(copy);
}

void Krz3dsPutCamera(Krz3dsDatabase* database, const Krz3dsCamera* camera) noexcept
{
    if (!database || !camera) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    // Written as a negated comparison so that NaN is refused along with 0 and negative values. The
    // test comes before the database is changed and keeps the division below from dividing by
    // zero.
    if (!(camera->fieldOfView > 0.0f)) {
        Krz3dsRecordError(ERR_INVALID_DATA);
        return;
    }
    if (!detail3ds::RequireKind(database, true, false, false)) return;
    Krz3dsChunk* extendedData = nullptr;
    Krz3dsChunk* object = detail3ds::BeginObjectPut(database, detail3ds::FieldText(camera->name).text, false, false, &extendedData);
    if (!object) return;
    const float values[8] = {camera->position[0], camera->position[1], camera->position[2],
                             camera->target[0],   camera->target[1],   camera->target[2],
                             camera->roll,        kLensFactor / camera->fieldOfView};
    if (!detail3ds::AddFloats(object, N_CAMERA, values, 8, true)) {
        Krz3dsFreeChunk(extendedData);
        return;
    }
    Krz3dsChunk* source = Krz3dsFindSibling(object->children, N_CAMERA);
    // Here any nonzero value sets the flag, unlike the light flags, which must equal 1.
    if (camera->seeCone && !detail3ds::AppendNewChild(source, CAM_SEE_CONE)) {
        Krz3dsFreeChunk(extendedData);
        return;
    }
    const float ranges[2] = {camera->nearRange, camera->farRange};
    // The result is not tested because FinishObjectPut has to run either way to take over the
    // extended data.
    detail3ds::AddFloats(source, CAM_RANGES, ranges, 2, true);
    detail3ds::FinishObjectPut(source, extendedData);
}

} // namespace krzsdk
