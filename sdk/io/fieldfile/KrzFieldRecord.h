// Constants of the binary field record layout: value type codes, record header sizes, array
// header layout and the limits the format can hold. Shared by the writer and the reader.
#pragma once

#include <cstdint>

namespace krzsdk {

// Value type codes (one byte before each value's payload).
enum KrzFieldTypeCode : char {
    kKrzTypeChar = 'C',
    kKrzTypeInt8 = 'Z',
    kKrzTypeInt16 = 'Y',
    kKrzTypeInt32 = 'I',
    kKrzTypeInt64 = 'L',
    kKrzTypeFloat = 'F',
    kKrzTypeDouble = 'D',
    kKrzTypeString = 'S',
    kKrzTypeRaw = 'R',
    kKrzTypeInt8Array = 'c',
    kKrzTypeInt16Array = 'h',
    kKrzTypeInt32Array = 'i',
    kKrzTypeInt64Array = 'l',
    kKrzTypeFloatArray = 'f',
    kKrzTypeDoubleArray = 'd',
    kKrzTypeBoolArray = 'b',
};

struct KrzFieldRecordLayout {
    // Header widths: 0 for three 32-bit words, 1 for three 64-bit words.
    static constexpr int kHeaderWidth32 = 0;
    static constexpr int kHeaderWidth64 = 1;

    // Bytes of one header word for a header width (0 or 1).
    static constexpr int WordSize(int headerWidth) { return headerWidth == kHeaderWidth64 ? 8 : 4; }
    // Bytes of a record header including the name-length byte: also the size of a null record.
    static constexpr int HeaderSize(int headerWidth) { return 3 * WordSize(headerWidth) + 1; }

    static constexpr int kMaxNameLength = 255;
    // The top level and 199 levels of child blocks.
    static constexpr int kMaxLevels = 200;

    // Array value: code byte, element count, encoding word, byte length, payload.
    static constexpr int kArrayHeaderSize = 12;
    static constexpr int kArrayEncodingRaw = 0;
    static constexpr int kArrayEncodingZlib = 1;
    // Most elements one array may hold (tuples times tuple size).
    static constexpr std::int64_t kMaxArrayElements = 0x40000000;
    // Longest value list of one record, for writer and reader alike (value offsets are 32-bit).
    static constexpr std::int64_t kMaxValueListLength = 0x7FFFFFFF;
    // Largest file position a header word of the width can hold.
    static constexpr std::uint64_t MaxPosition(int headerWidth)
    {
        return headerWidth == kHeaderWidth64 ? 0x7FFFFFFFFFFFFFFFull : 0xFFFFFFFFull;
    }
    // Raw array sizes smaller than this are never compressed.
    static constexpr std::int64_t kMinCompressedArrayBytes = 1024;
};

// Stored size in the value list (code byte included) of the fixed-size codes; 0 for the
// variable-size codes and for unknown codes.
constexpr int KrzFixedValueSize(char code)
{
    switch (code) {
    case 'C': case 'Z': return 2;
    case 'Y': return 3;
    case 'F': case 'I': return 5;
    case 'D': case 'L': return 9;
    default: return 0;
    }
}

// Characters that texts of the text encoding escape, in the order the reader undoes them.
struct KrzAsciiEscape {
    char replacement;
    const char* text;
    int length;
};
inline constexpr KrzAsciiEscape KrzAsciiEscapeTable[3] = {{'"', "&quot;", 6}, {'\n', "&lf;", 4}, {'\r', "&cr;", 4}};

constexpr bool KrzIsArrayCode(char code)
{
    return code == 'b' || code == 'c' || code == 'd' || code == 'f' || code == 'h' || code == 'i' || code == 'l';
}

} // namespace krzsdk
