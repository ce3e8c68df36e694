// The reversible suffixes that name-clash renaming appends, shared by the renamer and the renaming
// strategies: "_ncl1_" + a decimal counter for a duplicate, "_ncl2_" + "ul" / "lu" masks for a
// letter-case clash. A mask has bit i for character position i: positions 0-31 are one decimal
// number (the form older files hold); a longer name adds one "_"-separated decimal group per further
// 32 positions, so every position is restored. Decoding accepts any text: a suffix that does not
// have this form is left as it is. Private to the name-clash classes.
#pragma once

#include "foundation/KrzString.h"

namespace krzsdk::detail {

constexpr const char* kKrzDuplicateMark = "_ncl1_";
constexpr const char* kKrzCaseMark = "_ncl2_";

// name + "_ncl1_" + counter in decimal.
KrzString KrzWithDuplicateSuffix(const KrzString& name, int counter) noexcept;

// The suffix "_ncl2_" ["ul" mask] ["lu" mask] that turns `registered` back into `name` (same
// length). Position i goes into "ul" when the registered character is the upper-case form of the
// name's, into "lu" when it is the lower-case form. False (suffix untouched) when the lengths
// differ, when a position differs otherwise than in ASCII letter case, when nothing differs, or
// when memory is short.
bool KrzMakeCaseSuffix(const char* name, const char* registered, KrzString& suffix) noexcept;

// Position of a "_ncl1_" that only decimal digits (possibly none) follow up to the end of `text`
// (the first `length` bytes); -1 when there is none.
int KrzFindTrailingDuplicateMark(const char* text, int length) noexcept;

// Decodes the last "_ncl2_" mark of the name: the masked positions before it are lowered ("ul")
// or raised ("lu"), positions at or past the mark are ignored, and the name is cut at the mark.
// False, name unchanged, when there is no mark or the text after it is not a valid mask form.
bool KrzDecodeCaseMark(KrzString& name) noexcept;

// ASCII classification and case, independent of the locale.
inline bool KrzIsAsciiLetter(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool KrzIsAsciiDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
inline char KrzAsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char KrzAsciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace krzsdk::detail
