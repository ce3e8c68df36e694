// Element ids of the alignment library stand-in: "C" followed by fifteen
// decimal digits of a process-wide counter, so every id has the same width
// (no id is a substring of another) and is unique in the process.
#pragma once

#include <cstdint>
#include <string>

namespace RuxoAlignmentCDG {

inline constexpr std::size_t kGuidLength = 16;

// A new id; thread-safe.
std::string newGuid();
// The id for a given counter value (what newGuid answers for it).
std::string guidForNumber(std::uint64_t number);
// Raises the counter so that the next id is at least `number` (never lowers
// it, so ids stay unique). A test that starts at a fixed, high number gets
// the same ids on every run.
void reserveGuidsFrom(std::uint64_t number);

} // namespace RuxoAlignmentCDG
