// Names of the 3DS chunk ids (589 known ids, "UNKNOWN_CHUNK" for every other value) and the
// diagnostic dump of chunk and key headers to a C stream, indented by tree depth. None of these
// fails or allocates.
#pragma once

#include <cstdint>
#include <cstdio>

namespace krzsdk {

struct Krz3dsChunk;
struct Krz3dsKeyHeader;

inline constexpr int kKrz3dsChunkNameCount = 589;
inline constexpr int kKrz3dsMaximumDumpDepth = 14;

const char* Krz3dsChunkName(std::uint32_t id) noexcept;
// "|  " per level; depths below 0 count as 0 and above 14 as 14.
const char* Krz3dsDumpIndent(int depth) noexcept;
// Three lines: an empty one, "Chunk <name> (<id>H) " and "Length is <n> (<n>H) ".
void Krz3dsDumpChunkHeader(std::FILE* stream, const Krz3dsChunk* chunk, int depth) noexcept;
// "Frame <n>" and, per set flag bit 0-4, its value with two decimals.
void Krz3dsDumpKeyHeader(std::FILE* stream, const Krz3dsKeyHeader* key, int depth) noexcept;

} // namespace krzsdk
