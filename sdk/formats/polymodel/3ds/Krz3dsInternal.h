// Helpers shared by the toolkit's sources: records allocated through the SDK's hooks, owned text
// copies, little-endian byte order of bulk arrays, and fixed-field name copies. Not part of the
// toolkit's public headers.
#pragma once

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "foundation/KrzMemory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {
struct Krz3dsChunk;
}

namespace krzsdk::detail3ds {

// With the current file just after the header of `chunk`, reads through its leading data (as far
// as it must: strings and the face count) and answers its size in bytes, checked against the
// chunk's length; -1 on failure (recorded). The position after the call is unspecified.
std::int64_t ReadLeadingBytes(const Krz3dsChunk* chunk) noexcept;

// Reads a string of at most `limit` bytes with its NUL, within the next `window` bytes of the
// current file: no NUL within the window records ERR_INVALID_CHUNK when the window is the shorter
// (the chunk ends first), else ERR_READING_FILE. `consumed` receives the bytes read.
char* ReadStringWithin(std::size_t limit, std::uint64_t window, std::uint64_t* consumed) noexcept;

// Gives every chunk of a tree whose data is in memory the length it will be written with, so
// that a save need not go back to correct it; answers the chunk's length.
std::uint64_t PresetLengths(Krz3dsChunk* chunk) noexcept;

// Forgets where the last inserts by rank went: called by everything that frees chunks or changes
// a linked chunk's id in place.
void DropInsertHints() noexcept;

// A zeroed, value-initialised T from KrzCalloc; null when memory runs out (nothing recorded).
template <typename T>
T* NewRecord() noexcept
{
    void* memory = KrzCalloc(1, sizeof(T));
    if (!memory) return nullptr;
    return ::new (memory) T{};
}

// The record a caller's out-parameter points to, made when it is null (`made` tells). Null out-
// parameter: ERR_INVALID_ARG; no memory: ERR_NO_MEM; the answer is then null.
template <typename T>
T* MakeRecord(T** record, bool* made = nullptr) noexcept
{
    if (made) *made = false;
    if (!record) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!*record) {
        *record = NewRecord<T>();
        if (!*record) {
            Krz3dsRecordError(ERR_NO_MEM);
            return nullptr;
        }
        if (made) *made = true;
    }
    return *record;
}

// Owned copy of a text (null gives an empty text); null when memory runs out.
inline char* CopyText(const char* text) noexcept
{
    const std::size_t length = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(KrzMalloc(length + 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Copies at most size - 1 characters of text into a fixed field and ends it with a NUL.
inline void CopyName(char* field, std::size_t size, const char* text) noexcept
{
    if (size == 0) return;
    std::size_t length = 0;
    if (text)
        while (length + 1 < size && text[length]) ++length;
    if (length) std::memcpy(field, text, length);
    field[length] = '\0';
}

// A record's fixed name field as a text that surely ends within the field (a caller may have
// filled the field to its last byte).
template <std::size_t N>
struct FieldText {
    explicit FieldText(const char (&field)[N]) noexcept { CopyName(text, N, field); }
    char text[N];
};

// Arrays are read and written as raw bytes; on a big-endian host their words are swapped.
inline void SwapWords(void* data, std::size_t count, std::size_t width) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        (void)data;
        (void)count;
        (void)width;
    } else {
        auto* bytes = static_cast<std::uint8_t*>(data);
        for (std::size_t i = 0; i < count; ++i, bytes += width)
            for (std::size_t a = 0, b = width - 1; a < b; ++a, --b) {
                const std::uint8_t t = bytes[a];
                bytes[a] = bytes[b];
                bytes[b] = t;
            }
    }
}

} // namespace krzsdk::detail3ds
