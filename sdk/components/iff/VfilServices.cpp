/*
 * Gives the file library its process-wide services: the last error code, search lists for finding
 * readable files, temporary files, the graph and project settings, starting and awaiting programs,
 * splitting file names and sleeping. The search state and the graph state each have their own
 * mutex; FindReadableLocked and ReadGraphLocked do not take it themselves. Strings handed out from
 * either state stay owned by it and last only until the entry or setting is replaced.
 */
#include "components/iff/VfilServices.h"

#include "foundation/KrzMemory.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krzsdk {

namespace {

// One code for the whole process, not one per thread, so a failure on another thread can replace
// it before it is read.
std::atomic<unsigned> gLastError{0};

constexpr std::size_t kSearchStringLimit = 4095;
constexpr std::size_t kEntryLimit = 260;
constexpr std::size_t kCheckedPathLimit = 2048;

// The search-list state: the current list, the cached PATH list and the move-to-front option.
struct SearchState {
    std::mutex mutex;
    VfilSearchList* current = nullptr;
    VfilSearchList* path = nullptr;
    bool moveToFront = false;
};

SearchState& Search()
{
    static SearchState* state = new SearchState();  // outlives every static destructor that opens files
    return *state;
}

bool LibraryOwns(const VfilSearchList* list) noexcept
{
    return list && (list->flags & VfilSearchListOwnedByCreator) == 0;
}

// Adds the entries of `text` split at any of `separators` to the end of `list`.
void AddEntries(VfilSearchList* list, const char* text, const char* separators) noexcept
{
    if (!text) return;
    // Text past 4095 characters is ignored, and an entry that crosses this point is cut there.
    const std::size_t used = std::min<std::size_t>(std::strlen(text), kSearchStringLimit);
    std::size_t start = 0;
    while (start < used) {
        std::size_t end = start;
        while (end < used && !std::strchr(separators, text[end])) ++end;
        const std::size_t length = end - start;
        if (length > 0) {
            // Each stored entry ends in one slash, so a lookup can join it directly to a name:
            // "/a//" is trimmed from 4 characters to 2 and stored as "/a/", and "/" is trimmed to
            // nothing and stored as "/".
            std::size_t trimmed = length;
            while (trimmed > 0 && text[start + trimmed - 1] == '/') --trimmed;
            if (length > kEntryLimit || trimmed > kEntryLimit - 1) {
                // An entry that is too long is left out, and the rest of the text is still read.
                errno = ENAMETOOLONG;
                VfilSetLastError(VfilErrorSystem);
            } else {
                char entry[kEntryLimit + 1];
                std::memcpy(entry, text + start, trimmed);
                entry[trimmed] = '/';
                entry[trimmed + 1] = '\0';
                if (VfilNode* node = VfilNodeCreate(sizeof(VfilNode), 0, entry))
                    VfilListAddTail(&list->list, node);
                else
                    VfilSetLastError(VfilErrorOutOfMemory);
            }
        }
        start = end + 1;
    }
}

VfilSearchList* NewSearchList() noexcept
{
    void* block = KrzMalloc(sizeof(VfilSearchList));
    if (!block) return nullptr;
    auto* list = new (block) VfilSearchList();
    VfilListInit(&list->list);
    return list;
}

// Makes a library-owned list where there is none; false (error 33) without memory.
bool EnsureList(VfilSearchList*& list) noexcept
{
    if (!list) list = NewSearchList();
    if (!list) VfilSetLastError(VfilErrorOutOfMemory);
    return list != nullptr;
}

// Whether the path can be opened with the access and is no directory (errno tells why not).
bool Usable(const char* path, int access) noexcept
{
    const std::size_t length = std::strlen(path);
    if (length > kCheckedPathLimit) {
        errno = ENAMETOOLONG;
        return false;
    }
    // This test accepts directories, which the stat below then rejects.
    if (::access(path, access) != 0) return false;
    // One trailing separator is ignored unless it follows a drive colon.
    char probe[kCheckedPathLimit + 1];
    std::memcpy(probe, path, length + 1);
    if (length > 1 && (probe[length - 1] == '/' || probe[length - 1] == '\\') && probe[length - 2] != ':')
        probe[length - 1] = '\0';
    struct stat entry {};
    if (::stat(probe, &entry) != 0) return false;
    if (S_ISDIR(entry.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

// Answers the prefix to put before the name, not the full path: an empty string when the name
// works as it stands, otherwise the text of the matching entry. With the entry "/a/" and the name
// "b", a hit gives "/a/". The pointer belongs to the list.
const char* FindReadableLocked(SearchState& state, const char* name, const char* mode) noexcept
{
    if (!name || !*name) {
        VfilSetLastError(VfilErrorNoName);
        return nullptr;
    }
    if (!mode || mode[0] != 'r') {
        VfilSetLastError(VfilErrorBadArgument);
        return nullptr;
    }
    const int access = R_OK | (mode[1] == '+' ? W_OK : 0);
    const bool rooted = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
    const bool direct = rooted || name[0] == '/' || name[0] == '\\' || name[0] == '0';
    VfilSearchList* list = state.current;
    // Without a list, or with a name that carries its own location such as "/a/b" or "C:x", only
    // the name itself is tried.
    if (!list || direct) {
        if (Usable(name, access)) {
            errno = 0;
            return "";
        }
        VfilSetLastError(VfilErrorSystem);
        return nullptr;
    }
    const std::size_t nameLength = std::strlen(name);
    int lastError = ENOENT;
    bool notPermitted = false;
    for (VfilNode* entry = VfilListFirst(&list->list); entry; entry = VfilNodeNext(entry)) {
        std::string path;
        // The function is noexcept, so an allocation failure that escaped from here would end the
        // process.
        try {
            path.reserve(std::strlen(entry->name) + nameLength);
            path.append(entry->name).append(name);
        } catch (...) {
            VfilSetLastError(VfilErrorOutOfMemory);
            return nullptr;
        }
        if (Usable(path.c_str(), access)) {
            errno = 0;
            // The walk ends here, so relinking the entry cannot disturb it.
            if (state.moveToFront) VfilListAddHead(&list->list, entry);
            return entry->name;
        }
        lastError = errno;
        notPermitted = notPermitted || errno == EPERM;
    }
    // EPERM from any entry outranks the other results. Otherwise the last entry's errno stands,
    // and an empty list gives ENOENT.
    errno = notPermitted ? EPERM : lastError;
    VfilSetLastError(VfilErrorSystem);
    return nullptr;
}

// The graph and project settings, read on first use.
struct GraphState {
    std::mutex mutex;
    bool read = false;
    char* graph = nullptr;
    char* project = nullptr;
};

GraphState& Graph()
{
    static GraphState* state = new GraphState();
    return *state;
}

// A failed copy leaves a null pointer while the settings still count as read, so the environment
// is not tried again and VfilGraphProject answers "." instead.
void ReadGraphLocked(GraphState& state) noexcept
{
    if (state.read) return;
    const char* graph = std::getenv("GRAPH");
    const char* project = std::getenv("PROJ");
    state.graph = KrzStrDup(graph ? graph : ".");
    state.project = KrzStrDup(project ? project : ".");
    state.read = true;
}

} // namespace

unsigned VfilLastError() noexcept { return gLastError.load(std::memory_order_relaxed); }

unsigned VfilSetLastError(unsigned code) noexcept
{
    gLastError.store(code, std::memory_order_relaxed);
    return code;
}

unsigned VfilNotSupported() noexcept { return VfilSetLastError(VfilErrorNotSupported); }

// Chosen on the first call and kept for the life of the process, so later changes to the
// environment have no effect. The order is VFTMPDIR, TMPDIR, /usr/tmp when it is a directory, then
// /tmp; an empty variable counts as unset.
const char* VfilTempDirectory() noexcept
{
    static const std::string* directory = [] {
        const char* chosen = std::getenv("VFTMPDIR");
        if (!chosen || !*chosen) chosen = std::getenv("TMPDIR");
        if (!chosen || !*chosen) {
            struct stat entry {};
            chosen = ::stat("/usr/tmp", &entry) == 0 && S_ISDIR(entry.st_mode) ? "/usr/tmp" : "/tmp";
        }
        try {
            return new std::string(chosen);
        } catch (...) {
            return static_cast<std::string*>(nullptr);
        }
    }();
    return directory ? directory->c_str() : "/tmp";
}

namespace {

// mkstemp on "<directory>/<prefix>XXXXXX"; the descriptor, or -1.
int MakeTemporary(const char* prefix, std::string& path) noexcept
{
    try {
        path = VfilTempDirectory();
        path += '/';
        path += prefix ? prefix : "";
        path += "XXXXXX";
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    // The six X characters are replaced in place, so the path holds the real name afterwards.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    return ::mkostemp(path.data(), O_CLOEXEC);
}

} // namespace

// On success an empty file stays on disk to hold the name, and the caller has to remove it. When
// the buffer is too small the file is removed again.
bool VfilTempName(char* buffer, std::size_t capacity, const char* prefix) noexcept
{
    if (!buffer) return false;
    if (capacity > 0) buffer[0] = '\0';
    if (prefix && std::strchr(prefix, '/')) {
        errno = EINVAL;
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    std::string path;
    const int descriptor = MakeTemporary(prefix, path);
    if (descriptor < 0) {
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    ::close(descriptor);
    if (path.size() + 1 > capacity) {
        ::unlink(path.c_str());
        errno = ENAMETOOLONG;
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// The name is removed while the descriptor is open, so the system releases the file's space once
// the last descriptor to it closes, even after a crash.
int VfilOpenAnonymousTemporary() noexcept
{
    std::string path;
    const int descriptor = MakeTemporary("vfil", path);
    if (descriptor < 0) {
        VfilSetLastError(VfilErrorSystem);
        return -1;
    }
    ::unlink(path.c_str());
    return descriptor;
}

// Repeats because write may take only part of the bytes. A result below n means an error, and
// tells how much went out before it.
long long VfilWriteAll(int descriptor, const void* bytes, std::size_t n) noexcept
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t written = 0;
    while (written < n) {
        const ssize_t result = ::write(descriptor, p + written, n - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            VfilSetLastError(VfilErrorSystem);
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return static_cast<long long>(written);
}

VfilSearchList* VfilSearchListFromString(const char* text) noexcept
{
    VfilSearchList* list = NewSearchList();
    if (!list) {
        VfilSetLastError(VfilErrorOutOfMemory);
        return nullptr;
    }
    // Only a tab or ';' separates here; a space or ':' is part of an entry. Null text gives an
    // empty list.
    AddEntries(list, text, "\t;");
    return list;
}

void VfilFreeSearchList(VfilSearchList* list) noexcept
{
    if (!list) return;
    VfilListFreeNodes(&list->list);
    list->~VfilSearchList();
    KrzFree(list);
}

void VfilInstallSearchList(VfilSearchList* list) noexcept
{
    SearchState& state = Search();
    VfilSearchList* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        previous = state.current;
        state.current = list;
    }
    // Installing the list that is already current must not free it, hence the comparison. Lists
    // kept by their creator are left alone. Prefixes found earlier in a freed list end with it.
    if (previous != list && LibraryOwns(previous)) VfilFreeSearchList(previous);
}

// Frees nothing, whoever owns the previous list, so the caller can install it again later.
VfilSearchList* VfilExchangeSearchList(VfilSearchList* list) noexcept
{
    SearchState& state = Search();
    std::lock_guard<std::mutex> lock(state.mutex);
    VfilSearchList* previous = state.current;
    state.current = list;
    return previous;
}

VfilSearchList* VfilCurrentSearchList() noexcept
{
    SearchState& state = Search();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.current;
}

// Null or empty text installs an empty list, and names without a location of their own are then
// not found at all. Only a null list makes them be tried as they stand.
bool VfilSetSearchPath(const char* text) noexcept
{
    VfilSearchList* list = VfilSearchListFromString(text);
    if (!list) return false;
    VfilInstallSearchList(list);
    return true;
}

// When there is no current list this creates one, so later lookups go through its entries and no
// longer try a plain name as it stands.
bool VfilAppendSearchPath(const char* text) noexcept
{
    SearchState& state = Search();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!EnsureList(state.current)) return false;
    AddEntries(state.current, text, "\t;");
    return true;
}

void VfilSetSearchMoveToFront(bool on) noexcept
{
    SearchState& state = Search();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.moveToFront = on;
}

const char* VfilFindReadable(const char* name, const char* mode) noexcept
{
    SearchState& state = Search();
    std::lock_guard<std::mutex> lock(state.mutex);
    return FindReadableLocked(state, name, mode);
}

const char* VfilFindInPath(const char* commandLine) noexcept
{
    if (!commandLine) return FindReadableLocked(Search(), nullptr, "r");
    // Only the first word counts: "  ls -l" looks up "ls".
    std::size_t start = 0;
    while (commandLine[start] == ' ' || commandLine[start] == '\t') ++start;
    std::size_t end = start;
    while (commandLine[end] && commandLine[end] != ' ' && commandLine[end] != '\t') ++end;
    std::string word;
    try {
        word.assign(commandLine + start, end - start);
    } catch (...) {
        VfilSetLastError(VfilErrorOutOfMemory);
        return nullptr;
    }
    SearchState& state = Search();
    std::lock_guard<std::mutex> lock(state.mutex);
    // PATH is read once and kept, so later changes to the variable are not seen.
    if (!state.path) {
        if (!EnsureList(state.path)) return nullptr;
        // PATH separates its entries with ':' on this system.
        AddEntries(state.path, std::getenv("PATH"), "\t;:");
    }
    // The lookup walks state.current, so the PATH list takes its place for one call. Swap and
    // restore happen under the same lock, which hides them from other threads.
    VfilSearchList* previous = state.current;
    state.current = state.path;
    const char* found = FindReadableLocked(state, word.c_str(), "r");
    state.current = previous;
    return found;
}

bool VfilConfigDirs(char* buffer, std::size_t capacity, const char* subfolder) noexcept
{
    if (!buffer || capacity == 0) return false;
    buffer[0] = '\0';
    const char* s = subfolder ? subfolder : "";
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    const char* home = variable("HOME");
    const char* vfil = variable("VFIL");
    const char* tolvek = variable("TOLVEK");
    const char* graph = VfilGraphProject(nullptr);
    static const char kFormat[] =
        ". %s/.vfil/%s %s/.tolvek/%s %s/vfil/%s %s/tolvek/%s %s/%s %s/%s /usr/lib/vfil/%s "
        "/usr/lib/tolvek/%s /usr/local/tolvek/lib/%s /usr/local/olm/lib/%s";
    // The first pass only measures, so a buffer that is too small stays an empty string and never
    // holds a cut list. An unset HOME counts as empty and gives entries such as "/.vfil/".
    const int needed = std::snprintf(nullptr, 0, kFormat, home, s, home, s, graph, s, graph, s, vfil, s,
                                     tolvek, s, s, s, s, s);
    if (needed < 0 || static_cast<std::size_t>(needed) + 1 > capacity) return false;
    std::snprintf(buffer, capacity, kFormat, home, s, home, s, graph, s, graph, s, vfil, s, tolvek, s, s,
                  s, s, s);
    return true;
}

const char* VfilGraphProject(const char** project) noexcept
{
    GraphState& state = Graph();
    std::lock_guard<std::mutex> lock(state.mutex);
    ReadGraphLocked(state);
    if (project) *project = state.project ? state.project : ".";
    return state.graph ? state.graph : ".";
}

bool VfilSetGraphProject(const char* graph, const char* project) noexcept
{
    GraphState& state = Graph();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Fills in the setting the caller leaves out, and keeps a later first read from replacing the
    // pointers stored below.
    ReadGraphLocked(state);
    bool ok = true;
    auto set = [&ok](char*& kept, const char* name, const char* value) {
        if (!value) return;
        char* copy = KrzStrDup(value);
        // The old value is given up only after the copy and setenv have both succeeded. The two
        // settings are handled separately, so one may change although the answer is false.
        if (!copy || ::setenv(name, value, 1) != 0) {
            KrzFreeIfSet(copy);
            ok = false;
            return;
        }
        KrzFreeIfSet(kept);
        kept = copy;
    };
    set(state.graph, "GRAPH", graph);
    set(state.project, "PROJ", project);
    return ok;
}

// A negative input or output leaves the program with the caller's own stream. A started process
// should be collected with VfilWaitProgram, or it remains as a zombie after it ends.
pid_t VfilStartProgram(const char* const* arguments, int input, int output) noexcept
{
    if (!arguments || !arguments[0] || !*arguments[0]) {
        errno = EINVAL;
        VfilSetLastError(VfilErrorSystem);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        VfilSetLastError(VfilErrorSystem);
        return -1;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        VfilSetLastError(VfilErrorSystem);
        return -1;
    }
    // Each step below runs only while this is 0, so the first error is the one reported. File
    // actions are carried out in the order they are added, so the copies to 0 and 1 must come
    // before the closing of everything above 2.
    int failure = 0;
    // The descriptors go to 0 and 1 by dup2, which also clears their close-on-exec mark there.
    if (input >= 0 && input != STDIN_FILENO) failure = posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (!failure && output >= 0 && output != STDOUT_FILENO)
        failure = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // The program gets its three standard streams and nothing else: a descriptor it inherited by
    // chance (a pipe end of the caller's) could keep another pipe from ever seeing its end.
    if (!failure) failure = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t defaults;
    sigset_t mask;
    sigemptyset(&defaults);
    // An ignored SIGPIPE and blocked signals would pass to the new program. Resetting both lets
    // SIGPIPE end it when the reader of its output has gone.
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    if (!failure) failure = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (!failure) failure = posix_spawnattr_setsigmask(&attributes, &mask);
    // Without these flags the two attributes set above have no effect.
    if (!failure) failure = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t process = -1;
    if (!failure)
        failure = posix_spawnp(&process, arguments[0], &actions, &attributes, const_cast<char* const*>(arguments),
                               environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        // The spawn functions return their error number and need not set errno, so it is copied
        // there.
        errno = failure;
        VfilSetLastError(VfilErrorSystem);
        return -1;
    }
    return process;
}

bool VfilWaitProgram(pid_t process, int* status) noexcept
{
    // For waitpid, 0 and negative values mean a process group or any child, so they are refused.
    if (process <= 0) return false;
    int result = 0;
    for (;;) {
        const pid_t waited = ::waitpid(process, &result, 0);
        if (waited == process) break;
        if (waited < 0 && errno == EINTR) continue;
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    if (status) *status = result;
    return true;
}

// An answer of 0 says only that the program was started and waited for; its exit status is
// dropped.
int VfilRunProgram(const char* const* arguments) noexcept
{
    const pid_t process = VfilStartProgram(arguments, -1, -1);
    if (process < 0) return -1;
    return VfilWaitProgram(process, nullptr) ? 0 : -1;
}

namespace {

// A null buffer means the field is not wanted and counts as success. A field that does not fit is
// left empty, not cut: "0012" needs a capacity of 5.
bool CopyField(const char* text, std::size_t length, char* buffer, std::size_t capacity) noexcept
{
    if (!buffer) return true;
    if (capacity == 0) return false;
    if (length + 1 > capacity) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

// True for "12", "-5" and ",3". Only the beginning is tested, so "3ds" counts as well.
bool StartsFrame(const char* p) noexcept
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return digit(p[0]) || ((p[0] == ',' || p[0] == '-') && digit(p[1]));
}

} // namespace

// "shot.rat.0012" gives the base "shot", extension "rat" and frame "0012"; "shot.0012.rat" gives
// the same extension and frame but the base "shot.0012", since only trailing frames are taken off.
// With a base buffer the answer is 0, or -1 when a field does not fit; without one it is 1 when an
// extension was found, else 0.
int VfilSplitName(const char* name, char* base, std::size_t baseCapacity, char* extension,
                  std::size_t extensionCapacity, char* frame, std::size_t frameCapacity) noexcept
{
    if (!name) return base ? -1 : 0;
    const char* file = std::strrchr(name, '/');
    if (!file) file = std::strrchr(name, '\\');
    file = file ? file + 1 : name;
    const std::size_t length = std::strlen(file);

    // The frame field: the component after the first '.' that begins like a frame number.
    const char* frameText = "";
    std::size_t frameLength = 0;
    for (const char* p = file; *p; ++p) {
        if (*p == '.' && StartsFrame(p + 1)) {
            frameText = p + 1;
            const char* endOfFrame = std::strchr(frameText, '.');
            frameLength = endOfFrame ? static_cast<std::size_t>(endOfFrame - frameText) : std::strlen(frameText);
            break;
        }
    }
    // Trailing frame-like components go, then the last remaining component is the extension.
    std::size_t end = length;
    // For "shot.rat.0012" the first round finds "0012" at 9 and moves the end from 13 to 8; the
    // second finds "rat" at 5 and stops.
    for (;;) {
        std::size_t dot = end;
        while (dot > 0 && file[dot - 1] != '.') --dot;
        if (dot == 0 || !StartsFrame(file + dot)) break;
        end = dot - 1;
    }
    std::size_t baseEnd = end;
    const char* extensionText = "";
    std::size_t extensionLength = 0;
    bool found = false;
    // In the same name dot stops at 5, so the extension has 8 - 5 = 3 characters and the base ends
    // at 4. Without a dot the base runs up to the end.
    for (std::size_t dot = end; dot > 0; --dot) {
        if (file[dot - 1] == '.') {
            baseEnd = dot - 1;
            extensionText = file + dot;
            extensionLength = end - dot;
            found = true;
            break;
        }
    }
    bool fits = CopyField(extensionText, extensionLength, extension, extensionCapacity);
    // The copy stands before && so that this field is still filled when an earlier one did not
    // fit.
    fits = CopyField(frameText, frameLength, frame, frameCapacity) && fits;
    if (!base) return found ? 1 : 0;
    fits = CopyField(file, baseEnd, base, baseCapacity) && fits;
    return fits ? 0 : -1;
}

void VfilSleep(unsigned milliseconds) noexcept
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can cut the sleep short. The time left is written back into remaining, so the next
    // round sleeps only the rest.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace krzsdk
