/*
 * Keeps the toolkit's single error list and turns error codes into message text. Recording an
 * error stores its code, raises a pending flag that lasts until the list is cleared, marks the
 * file being written as failed and passes the message to a caller's KrzStatus when one is set. The
 * query functions read that same shared state. Resetting the toolkit also discards its open files,
 * the keyframer node list and the insert hints.
 */
#include "formats/polymodel/3ds/Krz3dsErrors.h"

#include "formats/polymodel/3ds/Krz3dsFile.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsKeyframer.h"
#include "foundation/KrzStatus.h"

namespace krzsdk {

namespace {

// A function-local static, so the list is zeroed before its first use, whichever caller comes
// first.
Krz3dsErrorList& State() noexcept
{
    static Krz3dsErrorList state = {};
    return state;
}

constexpr const char* kUnknownCodeText = "Unknown error code was encountered";

// Indexed directly by error code, 0 to 19, so the order must follow the code values: code 4 gives
// the ERR_INVALID_CHUNK text. A new message must go at the position of its code.
constexpr const char* kMessages[] = {
    "3DS-NO_FTK_ERRORS: No errors are pending",
    "3DS-ERR_NO_MEM: Not enough memory to complete operation",
    "3DS-ERR_INVALID_ARG: The argument passed to the function is invalid.  Usually caused by a "
    "NULL pointer or an out of range numeric argument.",
    "3DS-ERR_INVALID_DATA: The structure passed as an argument to the function has invalid or "
    "out of range data in its fields.",
    "3DS-ERR_INVALID_CHUNK: An invalid chunk structure was encountered while reading the "
    "database. Usually caused by a corrupt database or file",
    "3DS-ERR_INVALID_DATABASE: The database passed as an argument has not be created yet.",
    "3DS-ERR_WRONG_DATABASE: The database passed as an argument is the wrong kind of database "
    "for this function.",
    "3DS-ERR_UNFOUND_CHUNK: The database is missing important file chunks needed to fill out "
    "the requested structure.  Usually caused by a corrupt database or file",
    "3DS-ERR_WRONG_OBJECT: The name passed to the functions exists, but is not the type of "
    "object asked for.  For example, asking for a mesh object with the GetCameraByName3ds "
    "function.",
    "3DS-ERR_NO_SUCH_FILE: The filename passed as an argument for reading does not exist",
    "3DS-ERR_INIT_FAILED: Failed to initialize structure passed as an argument",
    "3DS-ERR_OPENING_FILE: Could not open requested file",
    "3DS-ERR_CLOSING_FILE: Could not close requested file",
    "3DS-ERR_READING_FILE: Error occurred while reading file",
    "3DS-ERR_CREATING_DATABASE: Error occurred while creating database",
    "3DS-ERR_READING_DATABASE: Error occurred while reading database",
    "3DS-ERR_WRITING_DATABASE: Error occurred while writing database",
    "3DS-ERR_WRITING_FILE: Error occurred while writing file",
    "3DS-ERR_STRING_TOO_LONG: String encountered in file, structure, or as an argument was "
    "longer than expected.  Possibly caused by an uninitialized pointer, corrupt file or "
    "database",
    "3DS-ERR_TOO_MANY_FILES: The toolkit has reached its maximum open file limit of 252 files.",
};

constexpr const char* kTooManyErrorsText =
    "3DS-N_ERRORS: More errors were reported then could be recorded.";

constexpr int kRecordedEntries = 19;  // entries 0-18

} // namespace

const char* Krz3dsErrorText(std::int32_t code) noexcept
{
    if (code >= 0 && code < static_cast<std::int32_t>(sizeof kMessages / sizeof kMessages[0]))
        return kMessages[code];
    if (code == N_ERRORS) return kTooManyErrorsText;
    return kUnknownCodeText;
}

// Code 0 only resets the last code: after codes 1 and 0, the last code is 0, but the error is
// still pending and entry 0 still holds code 1.
void Krz3dsRecordError(std::int32_t code) noexcept
{
    Krz3dsErrorList& state = State();
    state.lastCode = code;
    if (code == 0) return;
    state.pending = true;
    const char* message = Krz3dsErrorText(code);
    // The first entry with code 0 ends the list. With three errors stored, the new one goes to
    // entry 3 and entry 4 becomes the end mark.
    int slot = 0;
    while (slot < kRecordedEntries && state.entries[slot].code != 0) ++slot;
    if (slot < kRecordedEntries) {
        state.entries[slot] = {code, message};
        state.entries[slot + 1] = {0, nullptr};
    } else {
        // Once entries 0-18 are full, the 20th error is kept as itself if the overflow entry is
        // empty; the 21st replaces it with the N_ERRORS notice. The last code still names the
        // actual error.
        Krz3dsErrorEntry& overflow = state.entries[kKrz3dsOverflowEntry];
        if (overflow.code == 0) overflow = {code, message};
        else overflow = {N_ERRORS, kTooManyErrorsText};
    }
    // A written file that saw an error while it was being written is not kept.
    Krz3dsMarkCurrentWriteFailed();
    if (state.status) state.status->SetCode(KrzStatusCode::UnknownError, "%s", message);
}

bool Krz3dsErrorPending() noexcept { return State().pending; }

const Krz3dsErrorList* Krz3dsErrorState() noexcept { return &State(); }

std::int32_t Krz3dsLastErrorCode() noexcept { return State().lastCode; }

const char* Krz3dsLastErrorText() noexcept { return Krz3dsErrorText(State().lastCode); }

// Leaves the status pointer and the overflow entry as they are.
void Krz3dsClearErrors() noexcept
{
    Krz3dsErrorList& state = State();
    state.pending = false;
    state.lastCode = 0;
    for (int i = 0; i < kKrz3dsOverflowEntry; ++i) state.entries[i] = {0, nullptr};
}

const Krz3dsErrorEntry* Krz3dsErrorEntries() noexcept { return State().entries; }

// Prints the newest error first and leaves out the overflow entry.
void Krz3dsPrintErrors(std::FILE* stream) noexcept
{
    if (!stream) return;
    const Krz3dsErrorList& state = State();
    int count = 0;
    while (count < kKrz3dsOverflowEntry && state.entries[count].code != 0) ++count;
    for (int i = count - 1; i >= 0; --i) std::fprintf(stream, "%s\n", state.entries[i].message);
}

// The pointer is kept, not copied, so the status must outlive its use here or be replaced with
// null.
void Krz3dsSetErrorStatus(KrzStatus* status) noexcept { State().status = status; }

KrzStatus* Krz3dsErrorStatus() noexcept { return State().status; }

void Krz3dsResetToolkit() noexcept
{
    Krz3dsErrorList& state = State();
    // Detached first, so that errors recorded during the cleanup below don't reach the caller's
    // status.
    state.status = nullptr;
    Krz3dsClearErrors();
    Krz3dsDiscardAllFiles();
    Krz3dsFreeNodeList();
    detail3ds::DropInsertHints();
    // Drops whatever the cleanup steps recorded, so the toolkit restarts with nothing pending.
    Krz3dsClearErrors();
    state.entries[kKrz3dsOverflowEntry] = {0, nullptr};
}

} // namespace krzsdk
