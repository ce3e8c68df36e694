// Database helpers shared by the record operations (scene settings, objects, materials,
// keyframer); not part of the toolkit's public headers.
#pragma once

#include "formats/polymodel/3ds/Krz3dsDatabase.h"

#include <cstdint>

namespace krzsdk::detail3ds {

// Object kinds as the record operations count them.
enum class ObjectKind : std::uint8_t {
    Mesh,       // holds an N_TRI_OBJECT
    Light,      // holds an N_DIRECT_LIGHT
    Spotlight,  // an N_DIRECT_LIGHT with a DL_SPOTLIGHT below it
    Omnilight,  // an N_DIRECT_LIGHT without one
    Camera      // holds an N_CAMERA
};
inline constexpr int kObjectKinds = 5;

// The n-th object of a kind in index order (null past the count), the count, and the names.
Krz3dsChunk* NthObject(Krz3dsDatabase* database, ObjectKind kind, std::uint32_t n) noexcept;
std::uint32_t ObjectCount(Krz3dsDatabase* database, ObjectKind kind) noexcept;
void ObjectNames(Krz3dsDatabase* database, ObjectKind kind, Krz3dsNameList** list) noexcept;
bool ObjectIs(Krz3dsChunk* object, ObjectKind kind) noexcept;

// Checks that the database has a root of an accepted kind: ERR_INVALID_DATABASE without root,
// ERR_WRONG_DATABASE (or `wrongError`) for another kind.
bool RequireKind(const Krz3dsDatabase* database, bool mesh, bool project, bool library,
                 std::int32_t wrongError = 6) noexcept;

// The first MDATA of the tree; made and inserted under the root by rank when `make` is set.
Krz3dsChunk* FirstMdata(Krz3dsDatabase* database, bool make) noexcept;
// The root's child of that id; made and inserted by rank when missing.
Krz3dsChunk* RootChildOf(Krz3dsChunk* root, std::uint32_t id) noexcept;

// The text of a string chunk (NAMED_OBJECT, MAT_NAME, ...), "" when it has none; null only on a
// read failure (recorded).
const char* ChunkText(Krz3dsChunk* chunk) noexcept;

// A child of `parent` added by rank, with a fresh data record; null on failure (recorded).
Krz3dsChunk* AddChild(Krz3dsChunk* parent, std::uint32_t id) noexcept;
// The same, appended after the last child.
Krz3dsChunk* AppendNewChild(Krz3dsChunk* parent, std::uint32_t id) noexcept;
// Typed data of a fresh child added by rank.
template <typename T>
T* AddChildData(Krz3dsChunk* parent, std::uint32_t id, Krz3dsLayout layout) noexcept
{
    Krz3dsChunk* child = AddChild(parent, id);
    return child ? Krz3dsDataAs<T>(child->data, layout) : nullptr;
}
// Replaces the string of a text chunk; false on failure (recorded).
bool SetChunkText(Krz3dsChunk* chunk, const char* text) noexcept;
// The parent's first child of the source's id becomes a copy of `source` (data and children),
// in place; a new one is inserted by rank when there is none.
bool ReplaceWithCopy(Krz3dsChunk* parent, Krz3dsChunk* source) noexcept;

// The first steps of an object put: checks the kind (project files only when `project` is
// set), finds or makes MDATA, empties an object of that name (a copy of its XDATA_SECTION goes to
// *extendedData) and returns the NAMED_OBJECT to fill, named `name`: the emptied one when `reuse`
// is set, else a new one. Null on failure (recorded).
Krz3dsChunk* BeginObjectPut(Krz3dsDatabase* database, const char* name, bool reuse, bool project,
                            Krz3dsChunk** extendedData) noexcept;
// After a material put inserted a new MAT_ENTRY: extends the material index when the entry
// follows its last one, else marks it stale.
bool NoteMaterialAdded(Krz3dsDatabase* database, Krz3dsChunk* entry, const char* name) noexcept;
// Puts the saved XDATA_SECTION copy under the type chunk (or frees it on failure).
void FinishObjectPut(Krz3dsChunk* typeChunk, Krz3dsChunk* extendedData) noexcept;

// Floats of a fresh child added by rank (or appended); null on failure (recorded).
bool AddFloats(Krz3dsChunk* parent, std::uint32_t id, const float* values, int count,
               bool append = false) noexcept;
// A colour channel as a byte: the float times 255, cut toward zero, within 0-255.
std::uint8_t ColourByte(float value) noexcept;
// An amount as INT_PERCENTAGE: the fraction times 100 (plus `round`), cut toward zero, kept
// within the 16-bit range.
std::int16_t Percent(float fraction, float round) noexcept;

} // namespace krzsdk::detail3ds
