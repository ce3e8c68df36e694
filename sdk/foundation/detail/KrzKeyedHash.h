// Keyed hashing for texts that come from outside (names read from files): SipHash-1-3 under a key
// drawn once per process, so that a file cannot choose names that all land in one bucket of the
// SDK's hash tables. Values differ between processes; never store or order by them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

// The keyed hash of `length` bytes at `data`.
std::uint64_t KrzKeyedHash(const void* data, std::size_t length) noexcept;

// As KrzKeyedHash of the same bytes with ASCII 'A'-'Z' folded to 'a'-'z': texts equal ignoring
// ASCII case hash equal. Other bytes, those of 0x80 and above included, are hashed as they are.
std::uint64_t KrzKeyedHashFolded(const void* data, std::size_t length) noexcept;

} // namespace krzsdk::detail
