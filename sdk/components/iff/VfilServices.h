// Services of the file library under its streams: the process-wide last error, temporary file
// names, writing whole buffers, directory search lists (the PATH variable among them), the
// configuration directory list, the GRAPH and PROJ settings, and starting programs, always from an
// argument vector and never through a shell. Failures set the last error and answer null, false or
// -1; code 40 means a system error whose number stays in errno.
#pragma once

#include "components/iff/VfilList.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace krzsdk {

// Error codes of the file library (the stream layer's and the chunk engine's share one space).
enum VfilErrorCode : unsigned {
    VfilErrorNone = 0,
    VfilErrorSpoolEmpty = 7,        // a sequential source to spool was empty
    VfilErrorNotSupported = 10,
    VfilErrorNotAFile = 11,         // a directory or another object that is no file, device or pipe
    VfilErrorSeekPastData = 13,     // a forward seek by reading ran out of data
    VfilErrorBadLength = 16,        // a negative or too large length
    VfilErrorSeekBackwards = 20,    // a seek backwards on a sequential stream
    VfilErrorNoName = 21,           // a null or empty name
    VfilErrorBadArgument = 24,      // a null name or mode, a mode that starts with neither 'r' nor 'w'
    VfilErrorUnknownLength = 28,    // a seek from the end of a stream of unknown length
    VfilErrorOutOfMemory = 33,
    VfilErrorNotFound = 35,
    VfilErrorSystem = 40,           // errno tells which
};

// The process-wide last error; the setter returns the code it set.
unsigned VfilLastError() noexcept;
unsigned VfilSetLastError(unsigned code) noexcept;
// Sets the last error 10 (not supported) and returns it.
unsigned VfilNotSupported() noexcept;

// The directory of temporary files: VFTMPDIR, else TMPDIR, else "/usr/tmp" when it exists, else
// "/tmp"; read once and kept for the life of the process.
const char* VfilTempDirectory() noexcept;
// A new file in the temporary directory whose name begins with `prefix` (a file name, no
// directory), created empty with owner-only access so that nobody else can take the name; its
// path goes into `buffer` of `capacity` bytes. False (buffer empty, no file left) when it does
// not fit or cannot be made; a null buffer does nothing.
bool VfilTempName(char* buffer, std::size_t capacity, const char* prefix) noexcept;
// Creates, opens for reading and writing and at once unlinks a temporary file: a descriptor that
// nothing else names (close-on-exec), or -1 (last error 40).
int VfilOpenAnonymousTemporary() noexcept;

// Writes all n bytes, repeating partial and interrupted writes; on another error the last error
// becomes 40 and the count written so far is returned.
long long VfilWriteAll(int descriptor, const void* bytes, std::size_t n) noexcept;

// A directory search list: a list of entries (each ending in one '/') and a flags word.
struct VfilSearchList {
    VfilList list;
    std::uint32_t flags = 0;
};
// Lowest flag bit: the list belongs to its creator and the library never frees it.
inline constexpr std::uint32_t VfilSearchListOwnedByCreator = 1;

// Splits the text (at most 4,095 characters used) at tabs and semicolons; an entry of at most 260
// characters that is at most 259 without its trailing slashes is kept with exactly one '/';
// longer ones are skipped (errno ENAMETOOLONG, last error 40). Null when memory is exhausted.
VfilSearchList* VfilSearchListFromString(const char* text) noexcept;
// The current search list (none at start), made from a string, extended or exchanged. A previous
// list that the library owns is freed when replaced.
bool VfilSetSearchPath(const char* text) noexcept;
bool VfilAppendSearchPath(const char* text) noexcept;
void VfilInstallSearchList(VfilSearchList* list) noexcept;
VfilSearchList* VfilExchangeSearchList(VfilSearchList* list) noexcept;
VfilSearchList* VfilCurrentSearchList() noexcept;
void VfilFreeSearchList(VfilSearchList* list) noexcept;
void VfilSetSearchMoveToFront(bool on) noexcept;

// The directory of the current search list in which `name` can be opened with `mode` ('r', "r+"):
// readable (and writable for "r+"), its status readable and no directory (a directory gives errno
// EISDIR). Without a search list, or for a name beginning with a drive, '/', '\' or '0', the name
// itself is checked and "" answers. Null on a miss (error 21 for a null or empty name, 24 for a
// mode that does not start with 'r', else 40).
const char* VfilFindReadable(const char* name, const char* mode) noexcept;
// The directory of PATH (split at ':' as well) in which the first word of the command line names a
// readable file; null when none does.
const char* VfilFindInPath(const char* commandLine) noexcept;

// The configuration directory list for a subfolder, space-separated, into `buffer` of `capacity`
// bytes; false (buffer empty) when it does not fit.
bool VfilConfigDirs(char* buffer, std::size_t capacity, const char* subfolder) noexcept;
// The GRAPH directory and, when asked, the PROJ directory (from the environment on first use,
// "." when unset).
const char* VfilGraphProject(const char** project) noexcept;
// Sets either or both (a null value leaves that one) and puts them into the environment.
bool VfilSetGraphProject(const char* graph, const char* project) noexcept;

// Starts the program arguments[0] (found through PATH) with the argument vector `arguments`
// (null-terminated) as a new process, never through a shell: its standard input and output are the
// given descriptors (-1: this process's), its standard error this process's, SIGPIPE at its
// default; no other descriptor reaches it. The process id, or -1 (last error 40).
pid_t VfilStartProgram(const char* const* arguments, int input, int output) noexcept;
// Starts the program with this process's standard input and output and waits for it: 0, or -1
// when it could not be started or the wait failed.
int VfilRunProgram(const char* const* arguments) noexcept;
// Waits for a started program; false when the wait failed. `status` receives waitpid's status.
bool VfilWaitProgram(pid_t process, int* status) noexcept;

// Splits a file name (after its last '/', or last '\' without one): the frame field is the
// component after the first '.' followed by a digit, or by ',' or '-' and a digit; trailing
// components that begin so are cut off, then the last remaining '.'-component is the extension.
// With `base` the base name is copied there (0, or -1 when a buffer is too small); without it the
// answer is nonzero when there is an extension. The extension and the frame field (without their
// dots) are copied when buffers are given.
int VfilSplitName(const char* name, char* base, std::size_t baseCapacity, char* extension,
                  std::size_t extensionCapacity, char* frame, std::size_t frameCapacity) noexcept;

void VfilSleep(unsigned milliseconds) noexcept;

} // namespace krzsdk
