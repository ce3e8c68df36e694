// Time-code companion files of the TRC reader (".tc" beside the ".trc"): three lines, the time
// code "hours:minutes:seconds:frames", the time-code standard ("SMPTE", "EBU" or "System Clock")
// and the frame rate. Two process-wide switches govern the reader's use of them: looking for the
// file (on at start) and loading it (off at start; nothing in the SDK turns it on).
#pragma once

#include "foundation/KrzTime.h"

#include <cstddef>

namespace krzsdk {

bool KrzGetTimeCodeLookup() noexcept;
void KrzSetTimeCodeLookup(bool on) noexcept;
bool KrzGetTimeCodeLoading() noexcept;
void KrzSetTimeCodeLoading(bool on) noexcept;

// Parses the text of a time-code file into the time it names. False, `time` unchanged, for
// fewer than three lines, a line over 255 characters, numbers that cannot be read or lie out of
// range, negative frames, an unknown standard or frames the standard does not allow.
bool KrzParseTimeCodeText(const char* text, std::size_t length, KrzTimeValue& time) noexcept;
// The same for a file (read as text); false when it cannot be read.
bool KrzParseTimeCodeFile(const char* path, KrzTimeValue& time) noexcept;

} // namespace krzsdk
