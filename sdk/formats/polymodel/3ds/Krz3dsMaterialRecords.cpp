/*
 * Converts between MAT_ENTRY chunks and Krz3dsMaterial records, including their texture maps and
 * the opaque data blocks that go with them. Reading resets the record and then feeds it a copy of
 * one child chunk after another; writing builds the entry's children in a fixed sequence of calls.
 * One table ties the map fields of the record to their chunk ids and serves reading, writing,
 * initialising and freeing. The record owns its data blocks, so they are moved out of the chunk
 * copies on reading and duplicated on writing. Errors are kept in the toolkit's pending error,
 * which stops the loops in both directions.
 */
#include "formats/polymodel/3ds/Krz3dsMaterialRecords.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsRecordsInternal.h"
#include "formats/polymodel/3ds/Krz3dsSceneRecords.h"
#include "foundation/KrzMemory.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace krzsdk {

using detail3ds::CopyName;

namespace {

// The pointer to member lets one loop reach any map of any material as m.*slot.slot. A map added
// to the record also needs a row in the table, or its data block is neither freed nor given its
// defaults.
struct MapSlot {
    Krz3dsTextureMap Krz3dsMaterial::*slot;
    std::uint32_t mapId;
    std::uint32_t procId;  // 0 for none
};

// In the order the slots are written (the reflection map has its own rule and comes last).
constexpr MapSlot kSlots[] = {
    {&Krz3dsMaterial::textureMap, MAT_TEXMAP, MAT_SXP_TEXT_DATA},
    {&Krz3dsMaterial::textureMask, MAT_TEXMASK, MAT_SXP_TEXT_MASKDATA},
    {&Krz3dsMaterial::texture2Map, MAT_TEX2MAP, MAT_SXP_TEXT2_DATA},
    {&Krz3dsMaterial::texture2Mask, MAT_TEX2MASK, MAT_SXP_TEXT2_MASKDATA},
    {&Krz3dsMaterial::opacityMap, MAT_OPACMAP, MAT_SXP_OPAC_DATA},
    {&Krz3dsMaterial::opacityMask, MAT_OPACMASK, MAT_SXP_OPAC_MASKDATA},
    {&Krz3dsMaterial::bumpMap, MAT_BUMPMAP, MAT_SXP_BUMP_DATA},
    {&Krz3dsMaterial::bumpMask, MAT_BUMPMASK, MAT_SXP_BUMP_MASKDATA},
    {&Krz3dsMaterial::specularMap, MAT_SPECMAP, MAT_SXP_SPEC_DATA},
    {&Krz3dsMaterial::specularMask, MAT_SPECMASK, MAT_SXP_SPEC_MASKDATA},
    {&Krz3dsMaterial::shininessMap, MAT_SHINMAP, MAT_SXP_SHIN_DATA},
    {&Krz3dsMaterial::shininessMask, MAT_SHINMASK, MAT_SXP_SHIN_MASKDATA},
    {&Krz3dsMaterial::selfIllumMap, MAT_SELFIMAP, MAT_SXP_SELFI_DATA},
    {&Krz3dsMaterial::selfIllumMask, MAT_SELFIMASK, MAT_SXP_SELFI_MASKDATA},
    {&Krz3dsMaterial::reflectionMap, MAT_REFLMAP, 0},
    {&Krz3dsMaterial::reflectionMask, MAT_REFLMASK, MAT_SXP_REFL_MASKDATA},
};
// Position of the reflection map in kSlots and, at the same time, the number of slots that
// WriteEntry handles in its common loop, 0 to 13. Both constants must follow any change to the
// table's order.
constexpr int kReflectionMap = 14;
constexpr int kReflectionMask = 15;

// Needs pointers that are null or owned by the record. It nulls them as it goes, so it can run
// again on the same record.
void FreeProcData(Krz3dsMaterial& material) noexcept
{
    for (const MapSlot& slot : kSlots) {
        Krz3dsTextureMap& map = material.*slot.slot;
        KrzFree(map.procData);
        map.procData = nullptr;
        map.procDataSize = 0;
    }
}

// An amount container: INT_PERCENTAGE / 100 or FLOAT_PERCENTAGE; 0 without either.
float AmountOf(Krz3dsChunk* container) noexcept
{
    // The first percentage child decides, even when its data is missing and the result is 0. An
    // integer 35 gives 0.35, while the float form is taken as it stands, with no division.
    for (Krz3dsChunk* child = container->children; child; child = child->next) {
        if (child->id == INT_PERCENTAGE) {
            auto* d = Krz3dsChunkDataAs<Krz3dsInt16Data>(child, Krz3dsLayout::Int16);
            return d ? static_cast<float>(d->value) / 100.0f : 0.0f;
        }
        if (child->id == FLOAT_PERCENTAGE) {
            auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(child, Krz3dsLayout::Floats);
            return d ? d->values[0] : 0.0f;
        }
    }
    return 0.0f;
}

// Without byte data the colour keeps the value it had.
void BytesColour(Krz3dsChunk* chunk, float colour[3]) noexcept
{
    if (auto* d = Krz3dsChunkDataAs<Krz3dsBytesData>(chunk, Krz3dsLayout::Bytes))
        Krz3dsColourFromBytes(d->values, colour);
}

// COLOR_24, else COLOR_F; then LIN_COLOR_24 overrides. False when neither colour is there.
bool ReadColour(Krz3dsChunk* container, float colour[3]) noexcept
{
    bool found = false;
    if (Krz3dsChunk* bytes = Krz3dsFindSibling(container->children, COLOR_24)) {
        BytesColour(bytes, colour);
        found = true;
    } else if (Krz3dsChunk* floats = Krz3dsFindSibling(container->children, COLOR_F)) {
        if (auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(floats, Krz3dsLayout::Floats))
            for (int i = 0; i < 3; ++i) colour[i] = d->values[i];
        // Set even when the chunk has no float data, in which case the colour keeps its former
        // value.
        found = true;
    }
    // Leaves found alone: a container with nothing but this colour fills the field and still
    // returns false, which ReadChild reports as an error for diffuse and specular.
    if (Krz3dsChunk* linear = Krz3dsFindSibling(container->children, LIN_COLOR_24)) BytesColour(linear, colour);
    return found;
}

const MapSlot* SlotOfMap(std::uint32_t id) noexcept
{
    for (const MapSlot& slot : kSlots)
        if (slot.mapId == id) return &slot;
    return nullptr;
}

const MapSlot* SlotOfProcData(std::uint32_t id) noexcept
{
    // The reflection map has procId 0 for none. The first test keeps that row from matching a
    // chunk whose id is 0.
    for (const MapSlot& slot : kSlots)
        if (slot.procId && slot.procId == id) return &slot;
    return nullptr;
}

// Applies one child chunk to a record that already holds its defaults. The chunk must be a copy
// the caller can spare, because a data block is taken out of it. Ids handled by the switch return
// at once, and the rest are looked up in the slot table, first as maps and then as data blocks.
void ReadChild(Krz3dsMaterial& m, Krz3dsChunk* child) noexcept
{
    switch (child->id) {
    case MAT_NAME:
        if (const char* text = detail3ds::ChunkText(child)) CopyName(m.name, sizeof m.name, text);
        return;
    case MAT_AMBIENT: ReadColour(child, m.ambient); return;
    case MAT_DIFFUSE:
        // Diffuse and specular must have a colour, while an ambient chunk without one is accepted.
        // An error that is already pending is left as it is.
        if (!ReadColour(child, m.diffuse) && !Krz3dsErrorPending()) Krz3dsRecordError(ERR_UNFOUND_CHUNK);
        return;
    case MAT_SPECULAR:
        if (!ReadColour(child, m.specular) && !Krz3dsErrorPending()) Krz3dsRecordError(ERR_UNFOUND_CHUNK);
        return;
    case MAT_SHININESS: m.shininess = AmountOf(child); return;
    case MAT_SHIN2PCT: m.shininessStrength = AmountOf(child); return;
    case MAT_SHIN3PCT: return;
    case MAT_TRANSPARENCY: m.transparency = AmountOf(child); return;
    case MAT_XPFALL: m.transparencyFalloff = AmountOf(child); return;
    case MAT_REFBLUR: m.reflectionBlur = AmountOf(child); return;
    case MAT_SELF_ILPCT: m.selfIllumination = AmountOf(child); return;
    // Turns the sign of what MAT_XPFALL has stored, so it has an effect only when that chunk came
    // earlier. A falloff of -0.3 is written as 30 with this flag, then read as 0.3 and negated
    // here.
    case MAT_XPFALLIN: m.transparencyFalloff = -m.transparencyFalloff; return;
    case MAT_USE_REFBLUR: m.useReflectionBlur = 1; return;
    case MAT_USE_XPFALL: m.useFalloff = 1; return;
    case MAT_TWO_SIDE: m.twoSided = 1; return;
    case MAT_SELF_ILLUM: m.selfIlluminated = 1; return;
    case MAT_ADDITIVE: m.additive = 1; return;
    case MAT_WIRE: m.shading = 0; return;
    case MAT_WIREABS: m.wireAbsolute = 1; return;
    case MAT_FACEMAP: m.faceMap = 1; return;
    case MAT_PHONGSOFT: m.phongSoft = 1; return;
    case MAT_WIRESIZE:
        if (auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(child, Krz3dsLayout::Floats)) m.wireSize = d->values[0];
        return;
    case MAT_SHADING:
        if (auto* d = Krz3dsChunkDataAs<Krz3dsInt16Data>(child, Krz3dsLayout::Int16)) m.shading = d->value;
        return;
    case MAT_ACUBIC:
        if (auto* d = Krz3dsChunkDataAs<Krz3dsAcubicData>(child, Krz3dsLayout::Acubic)) {
            m.useAcubic = 1;
            // Both bits of each mask must be set, so 0x08 without 0x01 does not count. A value of
            // 0x19 sets both flags, 0x09 just the first and 0x11 just the second.
            m.acubicFlagA = (d->flags & 0x09) == 0x09;
            m.acubicFlagB = (d->flags & 0x11) == 0x11;
            m.acubicValue1 = d->value1;
            m.acubicValue2 = d->value2;
        }
        return;
    default: break;
    }
    if (const MapSlot* slot = SlotOfMap(child->id)) {
        Krz3dsTextureMap& map = m.*slot->slot;
        Krz3dsReadTextureMap(child, &map);
        // A bump map can hold its amount a second time in a chunk of its own. This runs after
        // Krz3dsReadTextureMap, so that value replaces the general percentage.
        if (child->id == MAT_BUMPMAP) {
            if (auto* d = Krz3dsChunkDataAs<Krz3dsInt16Data>(Krz3dsFindChunk(child, MAT_BUMP_PERCENT),
                                                             Krz3dsLayout::Int16))
                map.amount = static_cast<float>(d->value) / 100.0f;
        }
        return;
    }
    if (const MapSlot* slot = SlotOfProcData(child->id)) {
        Krz3dsTextureMap& map = m.*slot->slot;
        if (auto* d = Krz3dsChunkDataAs<Krz3dsRawData>(child, Krz3dsLayout::Raw)) {
            // The record takes over the buffer instead of copying it. An earlier block is freed
            // first, in case the same id occurs twice.
            KrzFree(map.procData);
            map.procData = d->bytes;
            map.procDataSize = d->bytes ? d->size : 0;
            // Krz3dsReadMaterial frees this chunk right after the call, so the chunk must no
            // longer point at the buffer that the record now owns.
            d->bytes = nullptr;
            d->size = 0;
        }
    }
    // Anything else (MAT_DECAL, chunks of later versions) has no field in the record.
}

// Builds the form AmountOf reads: a container with the percentage in a child, so 35 comes back as
// 0.35.
bool AddAmount(Krz3dsChunk* entry, std::uint32_t id, std::int16_t percent) noexcept
{
    Krz3dsChunk* container = detail3ds::AddChild(entry, id);
    if (!container) return false;
    auto* amount = detail3ds::AddChildData<Krz3dsInt16Data>(container, INT_PERCENTAGE, Krz3dsLayout::Int16);
    if (!amount) return false;
    amount->value = percent;
    return true;
}

bool AddColour(Krz3dsChunk* entry, std::uint32_t id, const float colour[3]) noexcept
{
    Krz3dsChunk* container = detail3ds::AddChild(entry, id);
    if (!container) return false;
    // The same bytes are written under both ids. ReadColour lets LIN_COLOR_24 win, so a change to
    // the first alone would not show up on reading.
    for (std::uint32_t byteId : {std::uint32_t{COLOR_24}, std::uint32_t{LIN_COLOR_24}}) {
        auto* bytes = detail3ds::AddChildData<Krz3dsBytesData>(container, byteId, Krz3dsLayout::Bytes);
        if (!bytes) return false;
        for (int i = 0; i < 3; ++i) bytes->values[i] = detail3ds::ColourByte(colour[i]);
    }
    return true;
}

// Here the bytes sit in the chunk itself, without the container AddColour makes, because
// Krz3dsReadTextureMap reads the map colours straight from the chunk.
bool AddByteColour(Krz3dsChunk* parent, std::uint32_t id, const float colour[3]) noexcept
{
    auto* bytes = detail3ds::AddChildData<Krz3dsBytesData>(parent, id, Krz3dsLayout::Bytes);
    if (!bytes) return false;
    for (int i = 0; i < 3; ++i) bytes->values[i] = detail3ds::ColourByte(colour[i]);
    return true;
}

// An unset flag adds nothing and counts as success. ReadChild goes by a flag chunk's presence, so
// writing one for a cleared flag would set it.
bool AddFlag(Krz3dsChunk* entry, std::uint32_t id, bool set) noexcept
{
    return !set || detail3ds::AddChild(entry, id) != nullptr;
}

bool AddMapName(Krz3dsChunk* mapChunk, const char* name) noexcept
{
    Krz3dsChunk* chunk = detail3ds::AddChild(mapChunk, MAT_MAPNAME);
    return chunk && detail3ds::SetChunkText(chunk, name);
}

// The block is copied, so the material and the database each own one. The size must not be 0,
// since KrzMalloc may then return null and be taken for a lack of memory; the callers test for
// that.
bool AddProcData(Krz3dsChunk* entry, std::uint32_t id, const Krz3dsTextureMap& map) noexcept
{
    auto* raw = detail3ds::AddChildData<Krz3dsRawData>(entry, id, Krz3dsLayout::Raw);
    if (!raw) return false;
    raw->bytes = static_cast<std::uint8_t*>(KrzMalloc(map.procDataSize));
    if (!raw->bytes) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    std::memcpy(raw->bytes, map.procData, map.procDataSize);
    // The size is set after the bytes are in place, so a failed allocation does not leave a chunk
    // that claims data it lacks.
    raw->size = map.procDataSize;
    return true;
}

// Expects an entry without children and fills it. False means that a step failed or an error is
// pending, and the chunks added up to then stay in the entry.
bool WriteEntry(Krz3dsChunk* entry, const Krz3dsMaterial& m) noexcept
{
    Krz3dsChunk* name = detail3ds::AddChild(entry, MAT_NAME);
    if (!name || !detail3ds::SetChunkText(name, detail3ds::FieldText(m.name).text)) return false;
    if (!AddColour(entry, MAT_AMBIENT, m.ambient) || !AddColour(entry, MAT_DIFFUSE, m.diffuse) ||
        !AddColour(entry, MAT_SPECULAR, m.specular))
        return false;
    if (!AddAmount(entry, MAT_SHININESS, detail3ds::Percent(m.shininess, 0.0f)) ||
        !AddAmount(entry, MAT_SHIN2PCT, detail3ds::Percent(m.shininessStrength, 0.0f)) ||
        !AddAmount(entry, MAT_TRANSPARENCY, detail3ds::Percent(m.transparency, 0.0f)))
        return false;
    // The falloff's magnitude, rounded half away from zero; its sign is a flag of its own.
    const float falloff = std::fabs(m.transparencyFalloff);
    if (!AddAmount(entry, MAT_XPFALL, detail3ds::Percent(falloff, 0.5f)) ||
        !AddFlag(entry, MAT_XPFALLIN, m.transparencyFalloff < 0.0f))
        return false;
    if (!AddAmount(entry, MAT_REFBLUR, detail3ds::Percent(m.reflectionBlur, 0.0f))) return false;
    auto* shading = detail3ds::AddChildData<Krz3dsInt16Data>(entry, MAT_SHADING, Krz3dsLayout::Int16);
    if (!shading) return false;
    shading->value = static_cast<std::int16_t>(m.shading);
    if (!AddAmount(entry, MAT_SELF_ILPCT, detail3ds::Percent(m.selfIllumination, 0.0f)) ||
        !AddFlag(entry, MAT_TWO_SIDE, m.twoSided) ||
        !detail3ds::AddFloats(entry, MAT_WIRESIZE, &m.wireSize, 1))
        return false;
    if (!AddFlag(entry, MAT_USE_REFBLUR, m.useReflectionBlur) || !AddFlag(entry, MAT_USE_XPFALL, m.useFalloff) ||
        !AddFlag(entry, MAT_SELF_ILLUM, m.selfIlluminated) || !AddFlag(entry, MAT_ADDITIVE, m.additive) ||
        !AddFlag(entry, MAT_WIRE, m.wire) || !AddFlag(entry, MAT_WIREABS, m.wireAbsolute) ||
        !AddFlag(entry, MAT_FACEMAP, m.faceMap) || !AddFlag(entry, MAT_PHONGSOFT, m.phongSoft))
        return false;
    for (int i = 0; i < kReflectionMap; ++i) {
        const Krz3dsTextureMap& map = m.*kSlots[i].slot;
        // The name decides whether a slot is written at all: an unnamed map loses its amount, its
        // settings and its data block.
        if (!map.name[0]) continue;
        Krz3dsChunk* mapChunk = detail3ds::AddChild(entry, kSlots[i].mapId);
        if (!mapChunk) return false;
        Krz3dsWriteTextureMap(mapChunk, &map);
        if (kSlots[i].mapId == MAT_BUMPMAP) {
            // Krz3dsWriteTextureMap has already stored the amount once. This second form is the
            // one that prevails when the bump map is read.
            auto* percent = detail3ds::AddChildData<Krz3dsInt16Data>(mapChunk, MAT_BUMP_PERCENT, Krz3dsLayout::Int16);
            if (!percent) return false;
            percent->value = detail3ds::Percent(map.amount, 0.0f);
        }
        if (map.procData && map.procDataSize && !AddProcData(entry, kSlots[i].procId, map)) return false;
        // Krz3dsWriteTextureMap returns nothing, so a failure inside it is noticed here.
        if (Krz3dsErrorPending()) return false;
    }
    const Krz3dsTextureMap& reflection = m.reflectionMap;
    // Unlike the other maps, this one is written without a name when useAcubic is set, and it
    // stores just an amount and a name. Its tiling, scales, offsets and data block are not saved.
    if (reflection.name[0] || m.useAcubic) {
        Krz3dsChunk* mapChunk = detail3ds::AddChild(entry, MAT_REFLMAP);
        if (!mapChunk) return false;
        auto* amount = detail3ds::AddChildData<Krz3dsInt16Data>(mapChunk, INT_PERCENTAGE, Krz3dsLayout::Int16);
        if (!amount) return false;
        amount->value = detail3ds::Percent(reflection.amount, 0.0f);
        if (!AddMapName(mapChunk, detail3ds::FieldText(reflection.name).text)) return false;
    }
    const Krz3dsTextureMap& mask = m.reflectionMask;
    if (mask.name[0]) {
        Krz3dsChunk* mapChunk = detail3ds::AddChild(entry, MAT_REFLMASK);
        if (!mapChunk) return false;
        Krz3dsWriteTextureMap(mapChunk, &mask);
        if (mask.procData && mask.procDataSize && !AddProcData(entry, kSlots[kReflectionMask].procId, mask))
            return false;
    }
    if (m.useAcubic) {
        auto* acubic = detail3ds::AddChildData<Krz3dsAcubicData>(entry, MAT_ACUBIC, Krz3dsLayout::Acubic);
        if (!acubic) return false;
        acubic->first = 0;
        acubic->second = 0;
        // Bit 0x01 is present in each case. With both flags the value is 0x09 | 0x11 = 0x19, with
        // neither it is 1, and ReadChild's masks recover the same pair.
        std::int16_t flags = m.acubicFlagA ? 9 : 1;
        if (m.acubicFlagB) flags |= 0x11;
        acubic->flags = flags;
        acubic->value1 = m.acubicValue1;
        acubic->value2 = m.acubicValue2;
    }
    // Catches an error recorded by a call whose result was not tested, such as the write of the
    // reflection mask.
    return !Krz3dsErrorPending();
}

} // namespace

// Spreads the flag word over separate fields. Bit 0x10 is tested before 0x01, so 0x11 gives tiling
// 2, 0x01 alone gives 3 and neither gives 1. Bits without a field, such as 0x04, are dropped.
void Krz3dsTilingToMap(std::uint16_t flags, Krz3dsTextureMap* map) noexcept
{
    if (!map) return;
    map->tiling = (flags & 0x10) ? 2 : (flags & 0x01) ? 3 : 1;
    map->flagBit8 = (flags & 0x100) ? 1 : 0;
    map->flagBit5 = (flags & 0x20) ? 1 : 0;
    map->flagBit1 = (flags & 0x02) ? 1 : 0;
    map->flagBit3 = (flags & 0x08) ? 1 : 0;
    const int bit6 = (flags & 0x40) ? 1 : 0;
    // Bit 0x80 takes precedence over 0x200, and bit 0x40 adds one to the mode unless 0x200 decides
    // it. So 0x40 gives 1, 0x80 gives 2, 0xC0 gives 3 and 0x200 gives 4.
    if (flags & 0x80) map->colourMode = 2 + bit6;
    else if (flags & 0x200) map->colourMode = 4;
    else map->colourMode = bit6;
}

// The reverse of Krz3dsTilingToMap for the values that function produces. A null map gives 0, the
// same word as a map with default settings.
std::uint16_t Krz3dsTilingOfMap(const Krz3dsTextureMap* map) noexcept
{
    if (!map) return 0;
    std::uint16_t flags = 0;
    // Tiling 2 is written with both bits, so a word that had just 0x10 comes back as 0x11. The two
    // read alike.
    if (map->tiling == 2) flags |= 0x11;
    else if (map->tiling == 3) flags |= 0x01;
    if (map->flagBit8) flags |= 0x100;
    if (map->flagBit5 == 1) flags |= 0x20;
    if (map->flagBit1) flags |= 0x02;
    if (map->flagBit3) flags |= 0x08;
    switch (map->colourMode) {
    case 1: flags |= 0x40; break;
    case 2: flags |= 0x80; break;
    case 3: flags |= 0xC0; break;
    case 4: flags |= 0x200; break;
    default: break;
    }
    return flags;
}

// Overwrites the whole map, including the data block pointer, without freeing it. A map that owns
// a block must have it freed first, as Krz3dsInitMaterial does.
void Krz3dsInitTextureMap(Krz3dsTextureMap* map) noexcept
{
    if (!map) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    *map = Krz3dsTextureMap{};
    map->tiling = 1;
    map->uScale = map->vScale = 1.0f;
    for (float& c : map->colour2) c = 1.0f;
    // Together with the zeros from the reset these make pure red, green and blue: each colour has
    // a 1 in its own channel.
    map->redColour[0] = 1.0f;
    map->greenColour[1] = 1.0f;
    map->blueColour[2] = 1.0f;
}

void Krz3dsInitMaterial(Krz3dsMaterial** material) noexcept
{
    if (!detail3ds::MakeRecord(material)) return;
    Krz3dsMaterial& m = **material;
    // Has to come before the reset, which would lose the pointers to the blocks of a record being
    // used again. For the same reason a non-null *material must already be a valid record.
    FreeProcData(m);
    m = Krz3dsMaterial{};
    m.wireSize = 1.0f;
    m.shading = 3;
    m.acubicValue1 = 100;
    m.acubicValue2 = 1;
    // The maps need their own defaults after the general reset, as a tiling or scale of 0 is not
    // the neutral value: both start at 1.
    for (const MapSlot& slot : kSlots) Krz3dsInitTextureMap(&(m.*slot.slot));
}

void Krz3dsReleaseMaterial(Krz3dsMaterial** material) noexcept
{
    if (!material || !*material) return;
    FreeProcData(**material);
    KrzFree(*material);
    *material = nullptr;
}

// Does not reset the map, so the caller must have initialised it. A setting without a chunk keeps
// its default, which is what lets Krz3dsWriteTextureMap leave default values out.
void Krz3dsReadTextureMap(Krz3dsChunk* mapChunk, Krz3dsTextureMap* map) noexcept
{
    if (!mapChunk || !map) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    for (Krz3dsChunk* child = mapChunk->children; child && !Krz3dsErrorPending(); child = child->next) {
        // Works on the child of the current pass and leaves the target alone when the chunk has no
        // float data.
        auto floatOf = [&](float& out) {
            if (auto* d = Krz3dsChunkDataAs<Krz3dsFloatsData>(child, Krz3dsLayout::Floats)) out = d->values[0];
        };
        switch (child->id) {
        case INT_PERCENTAGE:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsInt16Data>(child, Krz3dsLayout::Int16))
                map->amount = static_cast<float>(d->value) / 100.0f;
            break;
        case FLOAT_PERCENTAGE: floatOf(map->amount); break;
        case MAT_MAPNAME:
            if (const char* text = detail3ds::ChunkText(child)) CopyName(map->name, sizeof map->name, text);
            break;
        case MAT_MAP_TILING:
            if (auto* d = Krz3dsChunkDataAs<Krz3dsWord16Data>(child, Krz3dsLayout::Word16))
                Krz3dsTilingToMap(d->value, map);
            break;
        case MAT_MAP_TEXBLUR: floatOf(map->blur); break;
        case MAT_MAP_USCALE: floatOf(map->uScale); break;
        case MAT_MAP_VSCALE: floatOf(map->vScale); break;
        case MAT_MAP_UOFFSET: floatOf(map->uOffset); break;
        case MAT_MAP_VOFFSET: floatOf(map->vOffset); break;
        case MAT_MAP_ANG: floatOf(map->rotation); break;
        case MAT_MAP_COL1: BytesColour(child, map->colour1); break;
        case MAT_MAP_COL2: BytesColour(child, map->colour2); break;
        case MAT_MAP_RCOL: BytesColour(child, map->redColour); break;
        case MAT_MAP_GCOL: BytesColour(child, map->greenColour); break;
        case MAT_MAP_BCOL: BytesColour(child, map->blueColour); break;
        default: break;
        }
    }
}

// Arguments, pending error and chunk id are tested before the init, so a refused call leaves
// *material unchanged. A failure among the children leaves the record partly filled but still fit
// for Krz3dsReleaseMaterial.
void Krz3dsReadMaterial(Krz3dsChunk* entry, Krz3dsMaterial** material) noexcept
{
    if (!entry || !material) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    if (entry->id != MAT_ENTRY) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return;
    }
    Krz3dsInitMaterial(material);
    if (Krz3dsErrorPending()) return;
    Krz3dsMaterial& m = **material;
    for (Krz3dsChunk* child = entry->children; child && !Krz3dsErrorPending(); child = child->next) {
        // Matches ids 0x8000 to 0x80FF and skips them before anything is copied. Krz3dsPutMaterial
        // looks after the extended data of an entry it replaces.
        if ((child->id & 0xFF00) == 0x8000) continue;  // extended data
        // From a copy: the database keeps (or can read again) its own data.
        Krz3dsChunk* copy = Krz3dsCopyChunk(child);
        if (!copy) return;
        ReadChild(m, copy);
        Krz3dsFreeChunk(copy);
    }
}

void Krz3dsGetMaterialByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsMaterial** material) noexcept
{
    if (!material) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // When no entry is found, *material is left as it was, here and in the lookup by name.
    Krz3dsChunk* entry = Krz3dsMaterialAt(database, index);
    if (entry) Krz3dsReadMaterial(entry, material);
}

void Krz3dsGetMaterialByName(Krz3dsDatabase* database, const char* name, Krz3dsMaterial** material) noexcept
{
    if (!material || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    Krz3dsChunk* entry = Krz3dsFindMaterial(database, name);
    if (entry) Krz3dsReadMaterial(entry, material);
}

// Adds the map's settings to a chunk the caller has already placed in the tree. Amount, name and
// tiling are always attempted, the others only where they differ from the defaults of
// Krz3dsInitTextureMap.
void Krz3dsWriteTextureMap(Krz3dsChunk* mapChunk, const Krz3dsTextureMap* map) noexcept
{
    if (!mapChunk || !map) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    auto* amount = detail3ds::AddChildData<Krz3dsInt16Data>(mapChunk, INT_PERCENTAGE, Krz3dsLayout::Int16);
    if (!amount) return;
    amount->value = detail3ds::Percent(map->amount, 0.5f);
    if (!AddMapName(mapChunk, detail3ds::FieldText(map->name).text)) return;
    auto* tiling = detail3ds::AddChildData<Krz3dsWord16Data>(mapChunk, MAT_MAP_TILING, Krz3dsLayout::Word16);
    if (!tiling) return;
    tiling->value = Krz3dsTilingOfMap(map);
    // The two scales go out as a pair: 2 by 1 writes both chunks, although the second equals its
    // default. The offsets below follow the same rule.
    if (map->uScale != 1.0f || map->vScale != 1.0f) {
        if (!detail3ds::AddFloats(mapChunk, MAT_MAP_USCALE, &map->uScale, 1) ||
            !detail3ds::AddFloats(mapChunk, MAT_MAP_VSCALE, &map->vScale, 1))
            return;
    }
    if (map->uOffset != 0.0f || map->vOffset != 0.0f) {
        if (!detail3ds::AddFloats(mapChunk, MAT_MAP_UOFFSET, &map->uOffset, 1) ||
            !detail3ds::AddFloats(mapChunk, MAT_MAP_VOFFSET, &map->vOffset, 1))
            return;
    }
    if (map->rotation != 0.0f && !detail3ds::AddFloats(mapChunk, MAT_MAP_ANG, &map->rotation, 1)) return;
    if (map->blur != 0.0f && !detail3ds::AddFloats(mapChunk, MAT_MAP_TEXBLUR, &map->blur, 1)) return;
    // Only the colours that belong to the mode are stored: two for modes 2 and 3, three for mode
    // 4, none for 0 and 1. Colours set under another mode return as defaults.
    if (map->colourMode == 2 || map->colourMode == 3) {
        if (AddByteColour(mapChunk, MAT_MAP_COL1, map->colour1)) AddByteColour(mapChunk, MAT_MAP_COL2, map->colour2);
    } else if (map->colourMode == 4) {
        if (AddByteColour(mapChunk, MAT_MAP_RCOL, map->redColour) &&
            AddByteColour(mapChunk, MAT_MAP_GCOL, map->greenColour))
            AddByteColour(mapChunk, MAT_MAP_BCOL, map->blueColour);
    }
}

// Replaces the material of the same name or adds a new one. An entry being replaced keeps its
// place in the tree and its extended data, while its other children are rebuilt from the record.
void Krz3dsPutMaterial(Krz3dsDatabase* database, const Krz3dsMaterial* material) noexcept
{
    if (!database || !material) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!detail3ds::RequireKind(database, true, true, true)) return;
    // A material library holds its entries directly under the root, whereas other databases keep
    // them in the container FirstMdata gives.
    Krz3dsChunk* container = Krz3dsDatabaseKindOf(database) == Krz3dsMaterialLibrary
                                 ? database->root
                                 : detail3ds::FirstMdata(database, true);
    if (!container) return;
    Krz3dsChunk* entry = Krz3dsFindMaterial(database, detail3ds::FieldText(material->name).text);
    // A lookup that failed must not pass for a name that is not there, or the code below would add
    // a second entry for the same material.
    if (Krz3dsErrorPending()) return;
    Krz3dsChunk* extendedData = nullptr;
    if (entry) {
        if (Krz3dsChunk* xdata = Krz3dsFindSibling(entry->children, XDATA_SECTION)) {
            // The copy has to be made before Krz3dsClearChunk removes the entry's children, the
            // extended data among them.
            extendedData = Krz3dsCopyChunk(xdata);
            if (!extendedData) return;
        }
        Krz3dsClearChunk(entry);
        // Clearing empties the chunk for reuse, so its id is set again before anything is added to
        // it.
        entry->id = MAT_ENTRY;
        detail3ds::DropInsertHints();
        Krz3dsMarkMaterialsStale(database);
    } else {
        entry = Krz3dsNewChunk(MAT_ENTRY);
        if (!entry) return;
        Krz3dsInsertChild(container, entry);
        detail3ds::NoteMaterialAdded(database, entry, detail3ds::FieldText(material->name).text);
    }
    if (!WriteEntry(entry, *material)) {
        // The copy is not part of the tree yet, so nothing else would free it.
        Krz3dsFreeChunk(extendedData);
        return;
    }
    // From here on the entry owns the copy, and it must not be freed separately.
    if (extendedData) Krz3dsInsertChild(entry, extendedData);
}

} // namespace krzsdk
