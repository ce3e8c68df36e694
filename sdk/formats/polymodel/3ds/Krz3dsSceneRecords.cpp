/*
 * Converts between plain settings and background records and the chunks that hold them under a
 * database's MDATA. A get makes the record with its defaults and then overwrites the fields whose
 * chunks are found, so an absent chunk leaves the default standing. A put replaces the chunks one
 * after another, and a copy skips the records and carries chunks straight from one MDATA to the
 * other. Failures go to the toolkit's shared error state instead of a return value, so callers
 * have to look there for the outcome.
 */
#include "formats/polymodel/3ds/Krz3dsSceneRecords.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsRecordsInternal.h"
#include "foundation/KrzMemory.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace krzsdk {

namespace {

// Given as a bit pattern so that the default is one exact float, the one nearest to 0.39216.
const float kDefaultAmbient = std::bit_cast<float>(0x3EC8C932u);

// Callers pass the result of Krz3dsFindSibling straight in and test only what comes back, so a
// missing chunk and a chunk without usable data are handled alike: the record field keeps its
// value.
const Krz3dsFloatsData* FloatsOf(Krz3dsChunk* chunk) noexcept
{
    return Krz3dsChunkDataAs<Krz3dsFloatsData>(chunk, Krz3dsLayout::Floats);
}

const Krz3dsBytesData* BytesOf(Krz3dsChunk* chunk) noexcept
{
    return Krz3dsChunkDataAs<Krz3dsBytesData>(chunk, Krz3dsLayout::Bytes);
}

// Leaves the colour untouched when the chunk yields no data, so a default or an earlier colour
// survives. The chunk must be of a kind that holds at least three floats.
void TakeColour(Krz3dsChunk* chunk, float colour[3]) noexcept
{
    if (const Krz3dsFloatsData* floats = FloatsOf(chunk))
        for (int i = 0; i < 3; ++i) colour[i] = floats->values[i];
}

// The first float colour of `floatId` among the children, else the first byte colour of `byteId`.
bool ColourOf(Krz3dsChunk* container, std::uint32_t floatId, std::uint32_t byteId, float colour[3]) noexcept
{
    // True means that a colour chunk was found, even if its data could not be read and the colour
    // is unchanged. A float chunk wins over a byte chunk wherever the two stand among the
    // children.
    if (!container) return false;
    if (Krz3dsChunk* chunk = Krz3dsFindSibling(container->children, floatId)) {
        TakeColour(chunk, colour);
        return true;
    }
    if (Krz3dsChunk* chunk = Krz3dsFindSibling(container->children, byteId)) {
        if (const Krz3dsBytesData* bytes = BytesOf(chunk)) Krz3dsColourFromBytes(bytes->values, colour);
        return true;
    }
    return false;
}

// The count has to fit the float data made for the id: the callers here pass 1 for the scale, the
// biases and the filter, and 3 for O_CONSTS.
bool ReplaceFloats(Krz3dsChunk* parent, std::uint32_t id, const float* values, int count) noexcept
{
    Krz3dsChunk* chunk = Krz3dsReplaceChild(parent, id);
    auto* data = chunk ? static_cast<Krz3dsFloatsData*>(Krz3dsNewChunkData(chunk)) : nullptr;
    if (!data) return false;
    for (int i = 0; i < count; ++i) data->values[i] = values[i];
    return true;
}

// A replaced container holding a COLOR_F and a LIN_COLOR_F of one colour.
Krz3dsChunk* ReplaceColourContainer(Krz3dsChunk* parent, std::uint32_t id, const float colour[3]) noexcept
{
    Krz3dsChunk* container = Krz3dsReplaceChild(parent, id);
    if (!container) return nullptr;
    // Both chunks get the same three values, so it makes no difference to the colour which of the
    // two is read back. After a failure the container stays in the tree partly filled, and the
    // null result tells the caller to stop.
    if (!detail3ds::AddFloats(container, COLOR_F, colour, 3) ||
        !detail3ds::AddFloats(container, LIN_COLOR_F, colour, 3))
        return nullptr;
    return container;
}

bool MeshOrProject(Krz3dsDatabase* database) noexcept
{
    return detail3ds::RequireKind(database, true, true, false);
}

// The source's and target's MDATA for a copy: null (nothing to do) when the source has none.
bool MdataPair(Krz3dsDatabase* target, Krz3dsDatabase* source, Krz3dsChunk*& to, Krz3dsChunk*& from) noexcept
{
    if (!target || !source) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    // The target's MDATA is made only once the source is known to have one, so a copy with nothing
    // to carry over does not add an empty MDATA to the target.
    if (!MeshOrProject(source) || !MeshOrProject(target)) return false;
    from = detail3ds::FirstMdata(source, false);
    if (!from) return false;
    to = detail3ds::FirstMdata(target, true);
    return to != nullptr;
}

// An id that the source lacks is skipped, so the target keeps its own chunk of that id. The first
// failed copy ends the loop, with the earlier ids already replaced.
void CopyChildren(Krz3dsChunk* to, Krz3dsChunk* from, std::initializer_list<std::uint32_t> ids) noexcept
{
    for (std::uint32_t id : ids) {
        Krz3dsChunk* chunk = Krz3dsFindSibling(from->children, id);
        if (chunk && !detail3ds::ReplaceWithCopy(to, chunk)) return;
    }
}

} // namespace

void Krz3dsColourFromBytes(const std::uint8_t bytes[3], float colour[3]) noexcept
{
    // Dividing by 255 instead of 256 lets a full byte reach exactly 1: 255 gives 1.0, 51 gives 0.2
    // and 0 gives 0.
    for (int i = 0; i < 3; ++i) colour[i] = static_cast<float>(bytes[i]) / 255.0f;
}

// ---- Scene settings ------------------------------------------------------------------------

void Krz3dsInitMeshSettings(Krz3dsMeshSettings** settings) noexcept
{
    if (!detail3ds::MakeRecord(settings)) return;
    Krz3dsMeshSettings& s = **settings;
    // Zeroes the whole record first; oConsts is not set below and gets its default of 0 from here.
    s = Krz3dsMeshSettings{};
    s.masterScale = 1.0f;
    s.loShadowBias = 1.0f;
    s.rayBias = 1.0f;
    s.shadowMapSize = 512;
    s.shadowFilter = 3.0f;
    for (float& channel : s.ambientLight) channel = kDefaultAmbient;
}

void Krz3dsReleaseMeshSettings(Krz3dsMeshSettings** settings) noexcept
{
    // Accepts null at either level and clears the caller's pointer afterwards, so releasing the
    // same variable twice does nothing the second time. The writer's clean-up depends on this.
    if (!settings || !*settings) return;
    KrzFree(*settings);
    *settings = nullptr;
}

void Krz3dsGetMeshSettings(Krz3dsDatabase* database, Krz3dsMeshSettings** settings) noexcept
{
    if (!database || !settings) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // Reading accepts a material library too, while put and copy go through MeshOrProject and
    // refuse one.
    if (!detail3ds::RequireKind(database, true, true, true)) return;
    Krz3dsChunk* mdata = detail3ds::FirstMdata(database, false);
    // Without MDATA the call ends before the init, so *settings keeps whatever the caller had in
    // it.
    if (!mdata) return;
    Krz3dsInitMeshSettings(settings);
    if (Krz3dsErrorPending()) return;
    Krz3dsMeshSettings& s = **settings;
    auto firstFloat = [&](std::uint32_t id, float& out) {
        if (const Krz3dsFloatsData* data = FloatsOf(Krz3dsFindSibling(mdata->children, id))) out = data->values[0];
    };
    firstFloat(MASTER_SCALE, s.masterScale);
    firstFloat(LO_SHADOW_BIAS, s.loShadowBias);
    firstFloat(RAY_BIAS, s.rayBias);
    firstFloat(SHADOW_FILTER, s.shadowFilter);
    if (auto* size = Krz3dsChunkDataAs<Krz3dsInt16Data>(Krz3dsFindSibling(mdata->children, SHADOW_MAP_SIZE),
                                                        Krz3dsLayout::Int16))
        s.shadowMapSize = size->value;
    if (Krz3dsChunk* ambient = Krz3dsFindSibling(mdata->children, AMBIENT_LIGHT)) {
        ColourOf(ambient, COLOR_F, COLOR_24, s.ambientLight);
        // Runs second so that a linear colour overwrites the plain one when the container has
        // both. With neither, the default ambient stays.
        ColourOf(ambient, LIN_COLOR_F, LIN_COLOR_24, s.ambientLight);
    }
    if (const Krz3dsFloatsData* consts = FloatsOf(Krz3dsFindSibling(mdata->children, O_CONSTS)))
        for (int i = 0; i < 3; ++i) s.oConsts[i] = consts->values[i];
}

void Krz3dsPutMeshSettings(Krz3dsDatabase* database, const Krz3dsMeshSettings* settings) noexcept
{
    if (!database || !settings) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!MeshOrProject(database)) return;
    Krz3dsChunk* mdata = detail3ds::FirstMdata(database, true);
    if (!mdata || !Krz3dsReplaceChild(mdata, MESH_VERSION)) return;
    // The put stops at the first failure without undoing anything: chunks replaced up to then hold
    // the new values and the later ones still hold the old.
    if (!ReplaceFloats(mdata, MASTER_SCALE, &settings->masterScale, 1) ||
        !ReplaceFloats(mdata, LO_SHADOW_BIAS, &settings->loShadowBias, 1))
        return;
    Krz3dsChunk* sizeChunk = Krz3dsReplaceChild(mdata, SHADOW_MAP_SIZE);
    auto* size = sizeChunk ? static_cast<Krz3dsInt16Data*>(Krz3dsNewChunkData(sizeChunk)) : nullptr;
    if (!size) return;
    size->value = settings->shadowMapSize;
    if (!ReplaceFloats(mdata, SHADOW_FILTER, &settings->shadowFilter, 1) ||
        !ReplaceFloats(mdata, RAY_BIAS, &settings->rayBias, 1))
        return;
    if (!ReplaceColourContainer(mdata, AMBIENT_LIGHT, settings->ambientLight)) return;
    ReplaceFloats(mdata, O_CONSTS, settings->oConsts, 3);
}

void Krz3dsCopyMeshSettings(Krz3dsDatabase* target, Krz3dsDatabase* source) noexcept
{
    Krz3dsChunk* to = nullptr;
    Krz3dsChunk* from = nullptr;
    if (!MdataPair(target, source, to, from)) return;
    CopyChildren(to, from, {MASTER_SCALE, LO_SHADOW_BIAS, SHADOW_MAP_SIZE, SHADOW_FILTER, RAY_BIAS,
                            O_CONSTS, MESH_VERSION});
}

// ---- Background ----------------------------------------------------------------------------

void Krz3dsInitBackground(Krz3dsBackground** background) noexcept
{
    if (!detail3ds::MakeRecord(background)) return;
    // The name is freed before the record is reset, because the reset would lose the last pointer
    // to it. A record passed in for reuse must therefore hold a null or owned name.
    KrzFree((*background)->bitmapName);
    **background = Krz3dsBackground{};
    (*background)->gradientMidpoint = 0.5f;
}

void Krz3dsReleaseBackground(Krz3dsBackground** background) noexcept
{
    if (!background || !*background) return;
    KrzFree((*background)->bitmapName);
    KrzFree(*background);
    *background = nullptr;
}

void Krz3dsGetBackground(Krz3dsDatabase* database, Krz3dsBackground** background) noexcept
{
    if (!database || !background) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!detail3ds::RequireKind(database, true, true, true)) return;
    Krz3dsChunk* mdata = detail3ds::FirstMdata(database, false);
    if (!mdata) return;
    Krz3dsInitBackground(background);
    if (Krz3dsErrorPending()) return;
    Krz3dsBackground& b = **background;
    if (Krz3dsChunk* bitmap = Krz3dsFindSibling(mdata->children, BIT_MAP)) {
        const char* text = detail3ds::ChunkText(bitmap);
        if (!text) return;
        // The record gets its own copy, which the release frees, so the name stays valid after the
        // database is gone.
        b.bitmapName = detail3ds::CopyText(text);
        if (!b.bitmapName) {
            Krz3dsRecordError(ERR_NO_MEM);
            return;
        }
    }
    if (Krz3dsChunk* solid = Krz3dsFindSibling(mdata->children, SOLID_BGND)) {
        TakeColour(Krz3dsFindSibling(solid->children, COLOR_F), b.solidColour);
        TakeColour(Krz3dsFindSibling(solid->children, LIN_COLOR_F), b.solidColour);
    }
    if (Krz3dsChunk* gradient = Krz3dsFindSibling(mdata->children, V_GRADIENT)) {
        if (const Krz3dsFloatsData* midpoint = FloatsOf(gradient)) b.gradientMidpoint = midpoint->values[0];
        float* colours[3] = {b.gradientTop, b.gradientMiddle, b.gradientBottom};
        // The three colours differ only by their order among the children of one id: the first is
        // the top, the second the middle, the third the bottom. The index restarts for the second
        // pass, so linear colours overwrite the plain ones, and a fourth chunk of an id is
        // ignored.
        for (std::uint32_t id : {std::uint32_t{COLOR_F}, std::uint32_t{LIN_COLOR_F}}) {
            int index = 0;
            for (Krz3dsChunk* child = gradient->children; child && index < 3; child = child->next)
                if (child->id == id) TakeColour(child, colours[index++]);
        }
    }
    // If several markers are present, the bitmap wins over the solid colour and the solid colour
    // over the gradient. With none, the init's Krz3dsNoBackground stays.
    if (Krz3dsFindSibling(mdata->children, USE_BIT_MAP)) b.activeBackground = Krz3dsBitmapBackground;
    else if (Krz3dsFindSibling(mdata->children, USE_SOLID_BGND)) b.activeBackground = Krz3dsSolidBackground;
    else if (Krz3dsFindSibling(mdata->children, USE_V_GRADIENT)) b.activeBackground = Krz3dsGradientBackground;
}

void Krz3dsPutBackground(Krz3dsDatabase* database, const Krz3dsBackground* background) noexcept
{
    if (!database || !background) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!MeshOrProject(database)) return;
    Krz3dsChunk* mdata = detail3ds::FirstMdata(database, true);
    if (!mdata) return;
    Krz3dsChunk* bitmap = Krz3dsReplaceChild(mdata, BIT_MAP);
    // A null name is stored as an empty text, so a later get returns an empty string and not null.
    if (!bitmap || !detail3ds::SetChunkText(bitmap, background->bitmapName ? background->bitmapName : ""))
        return;
    if (!ReplaceColourContainer(mdata, SOLID_BGND, background->solidColour)) return;
    Krz3dsChunk* gradient = Krz3dsReplaceChild(mdata, V_GRADIENT);
    auto* midpoint = gradient ? static_cast<Krz3dsFloatsData*>(Krz3dsNewChunkData(gradient)) : nullptr;
    if (!midpoint) return;
    midpoint->values[0] = background->gradientMidpoint;
    // The order top, middle, bottom must be kept, since the get tells the colours apart by
    // position alone.
    for (const float* colour : {background->gradientTop, background->gradientMiddle, background->gradientBottom})
        if (!detail3ds::AddFloats(gradient, COLOR_F, colour, 3) ||
            !detail3ds::AddFloats(gradient, LIN_COLOR_F, colour, 3))
            return;
    // Looks for an existing marker in the get's order of precedence, so that it can be turned into
    // the new one instead of a second marker being added beside it.
    Krz3dsChunk* use = Krz3dsFindSibling(mdata->children, USE_BIT_MAP);
    if (!use) use = Krz3dsFindSibling(mdata->children, USE_SOLID_BGND);
    if (!use) use = Krz3dsFindSibling(mdata->children, USE_V_GRADIENT);
    if (use) Krz3dsClearChunk(use);
    std::uint32_t id = 0;
    switch (background->activeBackground) {
    case Krz3dsSolidBackground: id = USE_SOLID_BGND; break;
    case Krz3dsGradientBackground: id = USE_V_GRADIENT; break;
    case Krz3dsBitmapBackground: id = USE_BIT_MAP; break;
    default: return;
    }
    if (use) {
        // The id changes in place without an insertion, so insert hints taken while the chunk had
        // its old id are dropped.
        use->id = id;
        detail3ds::DropInsertHints();
        return;
    }
    use = Krz3dsNewChunk(id);
    if (use) Krz3dsInsertChild(mdata, use);
}

void Krz3dsCopyBackground(Krz3dsDatabase* target, Krz3dsDatabase* source) noexcept
{
    Krz3dsChunk* to = nullptr;
    Krz3dsChunk* from = nullptr;
    if (!MdataPair(target, source, to, from)) return;
    CopyChildren(to, from, {BIT_MAP, USE_BIT_MAP, SOLID_BGND, USE_SOLID_BGND, V_GRADIENT, USE_V_GRADIENT});
}

} // namespace krzsdk
