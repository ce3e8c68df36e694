// Size limits of the surface and curve classes. Private to sdk/scene/attributes.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

// Grids, knot vectors and index lists past this many entries are refused: the geometry base
// refuses more control points than this, and a count or order read from a damaged file must not
// ask for gigabytes.
constexpr std::int64_t kKrzMaxGridEntries = std::int64_t(1) << 26;

} // namespace krzsdk::detail
