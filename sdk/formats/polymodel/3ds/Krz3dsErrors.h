// The 3DS toolkit's error list: process-wide codes and messages recorded by every toolkit
// operation, the error-pending flag they all test, and the status that mirrors each recorded
// error. Unguarded: one toolkit user at a time.
#pragma once

#include <cstdint>
#include <cstdio>

namespace krzsdk {

class KrzStatus;

enum Krz3dsErrorCode : std::int32_t {
    NO_FTK_ERRORS = 0,
    ERR_NO_MEM = 1,
    ERR_INVALID_ARG = 2,
    ERR_INVALID_DATA = 3,
    ERR_INVALID_CHUNK = 4,
    ERR_INVALID_DATABASE = 5,
    ERR_WRONG_DATABASE = 6,
    ERR_UNFOUND_CHUNK = 7,
    ERR_WRONG_OBJECT = 8,
    ERR_NO_SUCH_FILE = 9,
    ERR_INIT_FAILED = 10,
    ERR_OPENING_FILE = 11,
    ERR_CLOSING_FILE = 12,
    ERR_READING_FILE = 13,
    ERR_CREATING_DATABASE = 14,
    ERR_READING_DATABASE = 15,
    ERR_WRITING_DATABASE = 16,
    ERR_WRITING_FILE = 17,
    ERR_STRING_TOO_LONG = 18,
    ERR_TOO_MANY_FILES = 19,
    N_ERRORS = 22
};

struct Krz3dsErrorEntry {
    std::int32_t code;
    const char* message;  // constant text, null while the entry is empty
};

// Entries 0-18 hold recorded errors, 19 stays empty and ends the list, 20 is the overflow entry.
inline constexpr int kKrz3dsErrorEntryCount = 21;
inline constexpr int kKrz3dsOverflowEntry = 20;

// The process-wide error state.
struct Krz3dsErrorList {
    Krz3dsErrorEntry entries[kKrz3dsErrorEntryCount];
    bool pending;
    std::int32_t lastCode;
    KrzStatus* status;  // not owned
};
const Krz3dsErrorList* Krz3dsErrorState() noexcept;

// Records an error: the last code becomes `code`; any code but 0 sets the pending flag, takes the
// first free entry (or the overflow entry, which turns into N_ERRORS once taken) and is reported to
// the attached status as code 1 with the code's message.
void Krz3dsRecordError(std::int32_t code) noexcept;
bool Krz3dsErrorPending() noexcept;
std::int32_t Krz3dsLastErrorCode() noexcept;
// The message of a code; "Unknown error code was encountered" for codes without one.
const char* Krz3dsErrorText(std::int32_t code) noexcept;
const char* Krz3dsLastErrorText() noexcept;
// Clears the pending flag and the last code and empties entries 0-19; the overflow entry stays.
void Krz3dsClearErrors() noexcept;
// All 21 entries; a reader stops at the first entry whose code is 0.
const Krz3dsErrorEntry* Krz3dsErrorEntries() noexcept;
// Writes the messages of the recorded entries among 0-19, newest first, one "%s\n" each.
void Krz3dsPrintErrors(std::FILE* stream) noexcept;
// Every recorded error is also reported to `status` (null detaches).
void Krz3dsSetErrorStatus(KrzStatus* status) noexcept;
KrzStatus* Krz3dsErrorStatus() noexcept;

// Back to the state of a fresh process: every open toolkit file closed (written files are not
// kept), the node list freed, the error list, its overflow entry and the pending flag cleared, no
// status attached.
void Krz3dsResetToolkit() noexcept;

} // namespace krzsdk
