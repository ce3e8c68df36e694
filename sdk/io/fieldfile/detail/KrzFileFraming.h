// Constants of the native file framing that belong to this implementation: the start byte of the
// identity and node-id mixing, the two identity constants, the node-id constant and the field
// order of the time key. Writing and reading must use the same values.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

constexpr unsigned char kFramingStartByte = 0x5C;
constexpr unsigned char kIdentityConstantA[16] = {0x3A, 0x91, 0x0E, 0x47, 0xD2, 0x6B, 0x18, 0xF5,
                                                  0x84, 0x2C, 0xB9, 0x73, 0x05, 0xEE, 0x60, 0x9D};
constexpr unsigned char kIdentityConstantB[16] = {0xC7, 0x14, 0x5E, 0xA8, 0x39, 0xF0, 0x82, 0x6D,
                                                  0x1B, 0xD4, 0x77, 0x0A, 0xE3, 0x56, 0xB1, 0x2F};
constexpr char kNodeIdConstant[5] = {'q', 'U', 'v', '7', 'k'};

// Time key fields, in the order their digits appear: 0 year (four digits), 1 month, 2 day, 3 hour,
// 4 minute, 5 second, 6 hundredths of a second (two digits each).
constexpr int kTimeKeyOrder[7] = {5, 0, 4, 1, 6, 2, 3};

// The 16 bytes that end every binary footer.
constexpr unsigned char kFooterTrailer[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                              0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

constexpr char kMagicWritten[] = "Morvell KRZ Binary  ";
constexpr char kMagicAccepted[] = "Brunvale KRZ Binary ";
constexpr int kMagicSize = 27;
constexpr int kRandomBlockSize = 160;
constexpr int kRandomKeyOffset = 38;
constexpr int kFooterVersionBlockSize = 128;

} // namespace krzsdk::detail
