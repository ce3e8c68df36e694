/*
 * Byte streams over C stdio files, built for 32-bit and 64-bit offsets. Opening finds and
 * classifies the file, then may swap its C stream for a spooled copy, a pipe to a filter program
 * or a temporary copy that goes to its target at close. Reads take pushed-back bytes before the C
 * stream; writes collect in a buffer that must be written out before the C stream is read or
 * moved. The logical position lives in the current level, and popping a level hands it to the
 * parent. Settings, the stream list and one pool of levels per offset type are shared by the
 * process.
 */
#include "components/iff/VfilStream.h"

#include "foundation/KrzMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace krzsdk {

// Feeds a decompression filter from a sequential source: the pushed-back bytes first, then the
// source in reads of up to 512 bytes, until the source ends, a write falls short or the stream
// closes (the cancel pipe). It owns the source and the pipe end and touches no process-wide state.
struct VfilCopier {
    std::thread thread;
    // The thread polls end 0; StopCopier writes one byte to end 1 to wake it.
    int cancel[2] = {-1, -1};
    std::FILE* source = nullptr;
    // The write end of the filter's input. Closing it is what shows the filter the end of its
    // data; -1 means it is closed already.
    int target = -1;
    // Taken over from the stream's push-back buffer, so the stream's own pointer is cleared and
    // StopCopier frees this one.
    unsigned char* pending = nullptr;
    std::size_t pendingCount = 0;
};

namespace {

// Has to stay negative: Target refuses seeks from the end by testing for a length below zero.
constexpr std::int64_t kUnknownSize = -16;
constexpr std::size_t kSpoolBlock = 16384;
constexpr std::size_t kPieceSize = 512;
// Also the size of the stack buffer in Seek, so raising it costs stack. A forward move of 256
// bytes is read, one of 257 repositions the C stream.
constexpr std::int64_t kReadForwardLimit = 256;

// Process-wide switches, atomic because streams may be opened on several threads. The three flags
// are looked at while a stream opens, so a change does not touch streams already open; the retry
// count is loaded anew by each CRead.
struct Settings {
    std::atomic<bool> spooling{true};
    std::atomic<bool> compressOutput{true};
    std::atomic<bool> compressedInputTest{true};
    std::atomic<int> readRetries{0};
};

Settings& Config()
{
    static Settings settings;
    return settings;
}

// The stream list, guarded so that streams may be opened and closed on several threads.
struct StreamRegistry {
    // Taken for linking, unlinking and searching. OpenSteps and the transfers run without it, so a
    // slow open does not hold up other threads.
    std::mutex mutex;
    VfilList list;
    StreamRegistry() { VfilListInit(&list); }
};

StreamRegistry& Registry()
{
    static StreamRegistry* registry = new StreamRegistry();  // streams may close in static destructors
    return *registry;
}

// Popped levels wait here for the next push instead of going back to the heap. There is one pool
// per offset type because the level objects differ in type. The finish hook sits here too, so that
// the chunk layer can register itself without this code naming it.
template <typename Offset>
struct ContextPool {
    std::mutex mutex;
    VfilList free;
    std::atomic<VfilFinishChunksFunction<Offset>> finish{nullptr};
    ContextPool() { VfilListInit(&free); }
};

template <typename Offset>
ContextPool<Offset>& Pool()
{
    // Allocated and not deleted, so that streams closed during static destruction can still return
    // their levels.
    static ContextPool<Offset>* pool = new ContextPool<Offset>();
    return *pool;
}

// errno is saved and cleared around the C library's transfers and restored afterwards, unless a
// failure of the library's own leaves the system error in it.
class ErrnoScope {
public:
    // Starting from zero lets the code tell an error of this very call from an old value. With
    // errno 2 before a successful read, 2 is back afterwards; after Keep the new error stays for
    // the caller.
    ErrnoScope() noexcept : mSaved(errno) { errno = 0; }
    ~ErrnoScope()
    {
        if (!mKeep) errno = mSaved;
    }
    void Keep() noexcept { mKeep = true; }

private:
    int mSaved;
    bool mKeep = false;
};

// Blocks SIGPIPE on this thread while writing to a pipe, so that a reader that went away is an
// EPIPE error (error 40) instead of the end of the process; a SIGPIPE the write raised is taken.
class SigpipeGuard {
public:
    explicit SigpipeGuard(bool active) noexcept : mActive(active)
    {
        if (!mActive) return;
        sigemptyset(&mPipe);
        sigaddset(&mPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &mPipe, &mOld);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before belongs to someone else, so the destructor must leave
        // it pending and take only one raised in between.
        mPendingBefore = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard()
    {
        if (!mActive) return;
        if (!mPendingBefore) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const int saved = errno;
                timespec zero{0, 0};
                // The zero timeout makes this a poll, not a wait. It has to come before the old
                // mask is restored, because unblocking with the signal still pending would deliver
                // it.
                sigtimedwait(&mPipe, nullptr, &zero);
                errno = saved;
            }
        }
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    bool mActive;
    bool mPendingBefore = false;
    sigset_t mPipe{};
    sigset_t mOld{};
};

// Hands the code back so that a caller can set the error and return it in one statement.
unsigned Fail(unsigned code) noexcept { return VfilSetLastError(code); }

// errno tells the system error.
unsigned SystemFailure(int error) noexcept
{
    errno = error;
    return VfilSetLastError(VfilErrorSystem);
}

template <typename Offset>
constexpr std::int64_t MaxOffset()
{
    return std::numeric_limits<Offset>::max();
}

template <typename Offset>
std::uint32_t& Flags(VfilStream<Offset>* s)
{
    return s->bottom.flags;
}

template <typename Offset>
bool Sequential(VfilStream<Offset>* s)
{
    return (s->bottom.flags & VfilModeSequential) != 0;
}

// --- the C stream ----------------------------------------------------------------------------

template <typename Offset>
bool CSeek(VfilStream<Offset>* s, std::int64_t offset) noexcept
{
    ErrnoScope scope;
    if (::fseeko(s->file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        scope.Keep();
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    // After a positioning call the C stream may go either way, so neither direction counts as last
    // used and SwitchTo has nothing to do.
    s->cStreamWrote = false;
    s->cStreamRead = false;
    return true;
}

// A seekable C stream switches between reading and writing only after a positioning call.
template <typename Offset>
void SwitchTo(VfilStream<Offset>* s, bool writing) noexcept
{
    const bool switching = writing ? s->cStreamRead : s->cStreamWrote;
    // A seek by zero bytes keeps the position and still meets the C library's rule. Sequential
    // streams are left out because a pipe or terminal cannot be positioned.
    if (switching && !Sequential(s)) {
        const int saved = errno;
        ::fseeko(s->file, 0, SEEK_CUR);
        errno = saved;
    }
    s->cStreamWrote = writing;
    s->cStreamRead = !writing;
}

// Reads up to n bytes (interrupted reads repeated; at the end of the data the retry count allows
// waits of 1 ms); the count. A failure sets error 40.
template <typename Offset>
std::size_t CRead(VfilStream<Offset>* s, unsigned char* buffer, std::size_t n, bool& failed) noexcept
{
    // A short count has two meanings: with `failed` set a system error stopped the read, otherwise
    // the data ended and reachedEnd is set. Bytes that arrived before an error are still counted
    // in the result.
    failed = false;
    SwitchTo(s, false);
    ErrnoScope scope;
    const int allowance = Config().readRetries.load();
    int retries = allowance;
    std::size_t got = 0;
    while (got < n) {
        const std::size_t read = std::fread(buffer + got, 1, n - got, s->file);
        got += read;
        // Progress renews the allowance, so it limits waits in a row without data. With a count of
        // 3, a source that stays silent is waited for three times, 1 ms each, and the fourth empty
        // read is taken as the end.
        if (read > 0) retries = allowance;
        if (got == n) break;
        if (std::ferror(s->file)) {
            if (errno == EINTR) {
                std::clearerr(s->file);
                errno = 0;
                continue;
            }
            scope.Keep();
            std::clearerr(s->file);
            VfilSetLastError(VfilErrorSystem);
            failed = true;
            break;
        }
        if (retries > 0) {
            --retries;
            // The end-of-file mark must go before the next attempt, or the C library may answer
            // from the mark without asking the file again.
            std::clearerr(s->file);
            VfilSleep(1);
            continue;
        }
        s->reachedEnd = true;
        break;
    }
    return got;
}

template <typename Offset>
bool CWriteAll(VfilStream<Offset>* s, std::FILE* file, const unsigned char* bytes, std::size_t n) noexcept
{
    // The direction flags describe the stream's own file, so writing to another target, as
    // CloseFile does with the saved one, must not change them.
    if (file == s->file) SwitchTo(s, true);
    SigpipeGuard guard(Sequential(s) || file != s->file);
    ErrnoScope scope;
    std::size_t put = 0;
    while (put < n) {
        put += std::fwrite(bytes + put, 1, n - put, file);
        if (put == n) break;
        if (std::ferror(file) && errno == EINTR) {
            std::clearerr(file);
            errno = 0;
            continue;
        }
        scope.Keep();
        // Error 40 promises a reason in errno, so a short write without one is reported as EIO.
        if (errno == 0) errno = EIO;
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    return true;
}

template <typename Offset>
bool CFlush(VfilStream<Offset>* s, std::FILE* file) noexcept
{
    SigpipeGuard guard(Sequential(s) || file != s->file);
    ErrnoScope scope;
    if (std::fflush(file) != 0) {
        scope.Keep();
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    return true;
}

// Writes out the write buffer at the C stream's position (where the buffer began) and positions
// the C stream at the level's offset when the buffer position lay elsewhere: 0 or 40.
template <typename Offset>
unsigned WriteOut(VfilStream<Offset>* s) noexcept
{
    // The C stream stands where the buffer begins, writeMark ends the valid bytes and
    // writePosition is the logical cursor. If the buffer began at 100, took 10 bytes and the
    // caller moved back to 104, mark is 10 and position 4: ten bytes go out, then the C stream is
    // set back from 110 to 104. The buffer is emptied after a failure too, so those bytes are not
    // tried again.
    if (!s->writeBuffer) return 0;
    unsigned result = 0;
    if (s->writeMark > 0 && !CWriteAll(s, s->file, s->writeBuffer, s->writeMark)) result = VfilErrorSystem;
    if (result == 0 && s->writePosition != s->writeMark && !CSeek(s, s->current->offset)) result = VfilErrorSystem;
    s->writePosition = 0;
    s->writeMark = 0;
    return result;
}

// The target of a seek: whence 0 start, 1 current position, 2 back from the end.
template <typename Offset>
unsigned Target(VfilStream<Offset>* s, std::int64_t offset, int whence, std::int64_t& target) noexcept
{
    // The sums are made in 64 bits, so a 32-bit stream at 2,000,000,000 moved by 500,000,000 gives
    // EOVERFLOW instead of wrapping. Whence 2 subtracts: offset 10 in a length of 100 means 90. A
    // negative target passes here and is left to the callers.
    switch (whence) {
    case 0: target = offset; break;
    case 1: target = static_cast<std::int64_t>(s->current->offset) + offset; break;
    case 2:
        if (s->length < 0) return Fail(VfilErrorUnknownLength);
        target = static_cast<std::int64_t>(s->length) - offset;
        break;
    default: return Fail(VfilErrorBadArgument);
    }
    if (target > MaxOffset<Offset>()) return SystemFailure(EOVERFLOW);
    return 0;
}

// --- levels ----------------------------------------------------------------------------------

template <typename Offset>
void ClearLevel(VfilIffContext<Offset>& level) noexcept
{
    // The offset, flags and parent stay as they are, so clearing a level does not move the stream.
    // Callers that want position 0 set the offset themselves.
    level.identifier = 0;
    level.size = 0;
    level.count = 0;
}

// --- opening ---------------------------------------------------------------------------------

bool HasUpdate(const char* mode) noexcept { return std::strchr(mode, '+') != nullptr; }

// The spooled copy of a sequential source opened for update.
template <typename Offset>
bool Spool(VfilStream<Offset>* s) noexcept
{
    // Copies the whole source into an unnamed temporary file and puts that file in the source's
    // place. Until the swap at the end the stream still holds the source, so a failure only closes
    // the copy and leaves the source to OpenSteps.
    const int descriptor = VfilOpenAnonymousTemporary();
    if (descriptor < 0) return false;
    std::FILE* copy = ::fdopen(descriptor, "w+b");
    if (!copy) {
        ::close(descriptor);
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    KrzBufferHolder block(KrzMalloc(kSpoolBlock));
    if (!block.Get()) {
        std::fclose(copy);
        VfilSetLastError(VfilErrorOutOfMemory);
        return false;
    }
    std::int64_t total = 0;
    for (;;) {
        bool failed = false;
        const std::size_t got = CRead(s, block.As<unsigned char>(), kSpoolBlock, failed);
        if (failed) {
            std::fclose(copy);
            return false;
        }
        if (got == 0) break;
        // Checked before the block is written, so the total fits the offset type when it becomes
        // the size and length.
        if (total + static_cast<std::int64_t>(got) > MaxOffset<Offset>()) {
            std::fclose(copy);
            SystemFailure(EOVERFLOW);
            return false;
        }
        ErrnoScope scope;
        if (std::fwrite(block.Get(), 1, got, copy) != got) {
            scope.Keep();
            std::fclose(copy);
            VfilSetLastError(VfilErrorSystem);
            return false;
        }
        total += static_cast<std::int64_t>(got);
        // CRead comes back short without failing only at the end of the data, so one more read is
        // not needed.
        if (got < kSpoolBlock) break;
    }
    if (total == 0) {
        std::fclose(copy);
        Fail(VfilErrorSpoolEmpty);
        return false;
    }
    if (std::fflush(copy) != 0 || ::fseeko(copy, 0, SEEK_SET) != 0) {
        std::fclose(copy);
        VfilSetLastError(VfilErrorSystem);
        return false;
    }
    // The copy is complete and rewound by now. From here on the stream is an ordinary seekable
    // file with a known length.
    std::fclose(s->file);
    s->file = copy;
    Flags(s) &= ~VfilModeSequential;
    s->size = static_cast<Offset>(total);
    s->length = static_cast<Offset>(total);
    s->current->offset = 0;
    s->readable = true;
    s->reachedEnd = false;
    s->cStreamRead = false;
    s->cStreamWrote = false;
    return true;
}

// Thread body of the copier. It works on descriptors and not on the C stream, which loses no bytes
// because OpenSteps makes sequential sources unbuffered. However the loop ends, both files are
// closed here, and that is how the filter learns that its input is over.
void CopierRun(VfilCopier* copier) noexcept
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // this thread only: a gone reader is EPIPE
    auto writeAll = [copier](const unsigned char* bytes, std::size_t n) {
        while (n > 0) {
            const ssize_t written = ::write(copier->target, bytes, n);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes += written;
            n -= static_cast<std::size_t>(written);
        }
        return true;
    };
    bool copying = writeAll(copier->pending, copier->pendingCount);
    const int source = ::fileno(copier->source);
    unsigned char piece[kPieceSize];
    while (copying) {
        // Waiting without a time limit on both descriptors lets a silent source, such as an idle
        // terminal, be given up as soon as the stream closes.
        pollfd waits[2] = {{source, POLLIN, 0}, {copier->cancel[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Tested before the source, so a stop request wins even when more data is ready.
        if (waits[1].revents != 0) break;
        const ssize_t got = ::read(source, piece, sizeof piece);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (got == 0) break;
        copying = writeAll(piece, static_cast<std::size_t>(got));
    }
    ::close(copier->target);
    // Tells StopCopier, which looks after the join, that there is nothing left to close.
    copier->target = -1;
    std::fclose(copier->source);
    copier->source = nullptr;
}

// Wakes the thread, joins it and only then looks at the fields, so the two do not touch them at
// once. When the thread could not be started there is nothing to join, and the source is still
// open and is closed here. The join must also come before the destructor, because destroying a
// joinable std::thread ends the process.
void StopCopier(VfilCopier* copier) noexcept
{
    if (!copier) return;
    const char wake = 1;
    if (::write(copier->cancel[1], &wake, 1) < 0) {
        // The thread ends on its own when its source ends.
    }
    if (copier->thread.joinable()) copier->thread.join();
    if (copier->target >= 0) ::close(copier->target);
    if (copier->source) std::fclose(copier->source);
    ::close(copier->cancel[0]);
    ::close(copier->cancel[1]);
    KrzFreeIfSet(copier->pending);
    copier->~VfilCopier();
    KrzFree(copier);
}

// Marks each end as closed, so a second call does nothing. AttachFilter depends on this when it
// closes the pairs before waiting and its failure path closes them again.
void ClosePair(int (&pair)[2]) noexcept
{
    for (int& end : pair) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

// Attaches the stream to "zcat" (reading) or "compress" (writing): this process keeps one pipe end,
// the filter's other side is the file itself (or a copying thread for a sequential source).
template <typename Offset>
bool AttachFilter(VfilStream<Offset>* s, bool decompress) noexcept
{
    // Three layouts are possible. A regular file to decompress goes file, zcat, output pipe,
    // reader. A sequential one goes source, copying thread, input pipe, zcat, output pipe, reader.
    // Compressing goes writer, input pipe, compress, file. `kept` is the end that becomes the
    // stream's new C stream.
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int childInput = -1;
    int childOutput = -1;
    int kept = -1;
    VfilCopier* copier = nullptr;
    const bool sequentialSource = decompress && Sequential(s);
    // Used up to the hand-over below. Until then the copier owns only its cancel pipe and the
    // stream still owns its file, so a failed attempt leaves s->file for the caller to close.
    auto fail = [&](int error) {
        ClosePair(inputPipe);
        ClosePair(outputPipe);
        if (copier) {
            ClosePair(copier->cancel);
            copier->~VfilCopier();
            KrzFree(copier);
        }
        SystemFailure(error);
        return false;
    };
    if (decompress) {
        if (sequentialSource) {
            if (::pipe2(inputPipe, O_CLOEXEC) != 0) return fail(errno);
            childInput = inputPipe[0];
        } else {
            childInput = ::fileno(s->file);
            // The filter inherits this descriptor together with its file offset, which reading the
            // signature has moved. Without going back to 0 the filter would miss the start of the
            // file.
            if (::lseek(childInput, 0, SEEK_SET) < 0) return fail(errno);
        }
        if (::pipe2(outputPipe, O_CLOEXEC) != 0) return fail(errno);
        childOutput = outputPipe[1];
        kept = outputPipe[0];
    } else {
        // Close-on-exec keeps the pipe ends out of other programs. A stray copy of the write end
        // would keep the filter from ever seeing the end of its input.
        if (::pipe2(inputPipe, O_CLOEXEC) != 0) return fail(errno);
        childInput = inputPipe[0];
        childOutput = ::fileno(s->file);
        kept = inputPipe[1];
    }
    if (sequentialSource) {
        void* block = KrzMalloc(sizeof(VfilCopier));
        if (!block) return fail(ENOMEM);
        copier = new (block) VfilCopier();
        if (::pipe2(copier->cancel, O_CLOEXEC) != 0) return fail(errno);
    }
    const char* const arguments[] = {decompress ? "zcat" : "compress", nullptr};
    const pid_t process = VfilStartProgram(arguments, childInput, childOutput);
    if (process < 0) return fail(errno);
    // The filter's ends belong to the filter now.
    if (decompress) {
        ::close(outputPipe[1]);
        outputPipe[1] = -1;
        if (sequentialSource) {
            ::close(inputPipe[0]);
            inputPipe[0] = -1;
        }
    } else {
        ::close(inputPipe[0]);
        inputPipe[0] = -1;
    }
    std::FILE* pipeStream = ::fdopen(kept, decompress ? "rb" : "wb");
    if (!pipeStream) {
        const int error = errno;
        // The pipes close before the wait, so that the filter meets an end of input or a broken
        // output and finishes; waiting with them open could block. The error was saved first
        // because these calls may change errno.
        ClosePair(inputPipe);
        ClosePair(outputPipe);
        VfilWaitProgram(process, nullptr);
        return fail(error);
    }
    if (sequentialSource) {
        // From here the copier owns the source, the pipe's write end and the pushed-back bytes.
        // The stream's pointers are cleared or replaced so that nothing is closed or freed twice.
        copier->source = s->file;
        copier->target = inputPipe[1];
        copier->pending = s->pushBack;
        copier->pendingCount = s->pushBackCount;
        s->pushBack = nullptr;
        s->pushBackCount = 0;
        s->pushBackCapacity = 0;
        try {
            copier->thread = std::thread(CopierRun, copier);
        } catch (...) {
            // Without its feeder the filter sees the end of its input at once.
            ::close(copier->target);
            copier->target = -1;
        }
        s->copier = copier;
    } else {
        // Only this process's copy is closed; the filter holds the file open through its own.
        std::fclose(s->file);
    }
    s->file = pipeStream;
    s->filterProcess = process;
    s->filterCompresses = !decompress;
    // Positions now count uncompressed bytes and start again at 0, so levels and push-back from
    // the raw file no longer apply. The total is not known before the filter ends, hence the
    // unknown size and the sequential flag.
    VfilPopAllLevels(s);
    ClearLevel(s->bottom);
    s->bottom.offset = 0;
    Flags(s) |= VfilModeSequential;
    s->size = static_cast<Offset>(kUnknownSize);
    s->length = static_cast<Offset>(kUnknownSize);
    s->pushBackCount = 0;
    s->readable = decompress;
    s->reachedEnd = false;
    s->cStreamRead = false;
    s->cStreamWrote = false;
    return true;
}

// Steps 2-11 of opening on a stream object whose name and kind are set. On failure the C stream is
// closed and the last error tells why; the object itself stays for the caller to release.
template <typename Offset>
bool OpenSteps(VfilStream<Offset>* s, const char* mode) noexcept
{
    // Resets the stream, finds and opens the file, classifies it, then adds a spool, a filter or a
    // copy where needed. It serves new and reopened streams alike, so state that an earlier use
    // may have left is set again here.
    const bool update = HasUpdate(mode);
    const bool reading = mode[0] == 'r';
    s->current = &s->bottom;
    ClearLevel(s->bottom);
    s->bottom.offset = 0;
    s->bottom.depth = 0;
    s->bottom.parent = nullptr;
    s->pushBackCount = 0;
    s->writePosition = 0;
    s->writeMark = 0;
    s->reachedEnd = false;
    s->cStreamRead = false;
    s->cStreamWrote = false;
    s->filterProcess = -1;
    if (reading) {
        // Read streams have no write buffer, so WriteRaw on an update stream goes straight to the
        // C stream. A buffer left from an earlier use for writing is dropped here.
        if (s->writeBuffer) {
            KrzFree(s->writeBuffer);
            s->writeBuffer = nullptr;
        }
    } else if (!s->writeBuffer) {
        // Without the buffer the stream works unbuffered.
        s->writeBuffer = static_cast<unsigned char*>(KrzMalloc(VfilWriteBufferSize + 256));
    }

    std::string path;
    std::string prefixCopy;
    try {
        if (reading) {
            // Only reading searches the directories; a name to write is used as given. The prefix
            // found is kept with the stream, so that FilePath can build the same path again at
            // close.
            const char* prefix = VfilFindReadable(s->name, update ? "r+" : "r");
            if (!prefix) {
                if (errno == EISDIR) Fail(VfilErrorNotAFile);
                return false;
            }
            prefixCopy = prefix;
        }
        path.assign(prefixCopy).append(s->name);
    } catch (...) {
        Fail(VfilErrorOutOfMemory);
        return false;
    }
    // A sequential source opened for update is only ever read (it is spooled), and a pipe opened
    // for reading and writing would never see its end.
    bool openForUpdate = update;
    if (reading && update && Config().spooling.load()) {
        struct stat entry {};
        if (::stat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) openForUpdate = false;
    }
    // Adds binary mode and 'e', the C library's close-on-exec letter, so that started programs do
    // not inherit the file. Mode "r" becomes "rbe" and "r+" becomes "r+be".
    char fileMode[5] = {mode[0], 'b', 'e', '\0', '\0'};
    if (openForUpdate) {
        fileMode[1] = '+';
        fileMode[2] = 'b';
        fileMode[3] = 'e';
    }
    {
        ErrnoScope scope;
        s->file = std::fopen(path.c_str(), fileMode);
        if (!s->file) {
            scope.Keep();
            Fail(errno == EISDIR ? VfilErrorNotAFile : VfilErrorSystem);
            return false;
        }
    }
    // Clears the pointer after closing, since ReleaseObject closes whatever file the stream still
    // holds.
    auto failOpen = [s]() {
        std::fclose(s->file);
        s->file = nullptr;
        return false;
    };
    struct stat entry {};
    {
        ErrnoScope scope;
        if (::fstat(::fileno(s->file), &entry) != 0) {
            scope.Keep();
            Fail(VfilErrorSystem);
            return failOpen();
        }
    }
    // The inode number is the identity that VfilFindStream looks for.
    s->value = static_cast<std::int64_t>(entry.st_ino);
    bool sequential = false;
    if (S_ISREG(entry.st_mode)) {
        if (entry.st_size > MaxOffset<Offset>()) {
            SystemFailure(EOVERFLOW);
            return failOpen();
        }
        s->size = static_cast<Offset>(entry.st_size);
        s->length = static_cast<Offset>(entry.st_size);
        // Mode 'w' truncates, so a size above zero means the file kept its content. The stream
        // then goes on at its end and is treated as sequential.
        if (!reading && entry.st_size > 0) {
            ::fseeko(s->file, 0, SEEK_END);
            sequential = true;
        }
    } else if (S_ISCHR(entry.st_mode) || S_ISFIFO(entry.st_mode) || S_ISSOCK(entry.st_mode) || S_ISBLK(entry.st_mode)) {
        sequential = true;
    } else {
        Fail(VfilErrorNotAFile);
        return failOpen();
    }
    if (sequential) {
        s->size = static_cast<Offset>(kUnknownSize);
        s->length = static_cast<Offset>(kUnknownSize);
        // No bytes hide in the C stream's buffer: a copying thread may take the descriptor over.
        if (reading) std::setvbuf(s->file, nullptr, _IONBF, 0);
    }
    // Seek looks at this before it moves forward by reading: a stream opened for writing only has
    // to be repositioned instead.
    s->readable = reading || openForUpdate;
    const std::uint32_t kindFlag = reading ? VfilModeRead : VfilModeWrite;
    const std::uint32_t kept = Flags(s) & (VfilModeRemoveOnClose | VfilModeNoCompressTest);
    // Both direction flags start set, so on a seekable file the first read or write positions the
    // C stream at the level's offset. Of the old flags only removal on close and the switched-off
    // compression test survive a reopen.
    Flags(s) = kindFlag | kept | (sequential ? VfilModeSequential : 0u) | VfilModeLastWrite | VfilModeLastRead;
    s->kind = reading ? 1 : 2;

    if (sequential && reading && update && Config().spooling.load()) {
        if (!Spool(s)) return failOpen();
    }
    s->directoryPrefix = KrzStrDup(prefixCopy.c_str());
    if (!s->directoryPrefix) {
        Fail(VfilErrorOutOfMemory);
        return failOpen();
    }
    if (reading && Config().compressedInputTest.load() && (Flags(s) & VfilModeNoCompressTest) == 0) {
        unsigned char signature[2] = {0, 0};
        // Looks at two bytes and gives them back: a seekable file seeks back, a sequential one
        // keeps them in the push-back buffer, from where the copier passes them to the filter. A
        // file of one byte gives got = 1 and is read as it is.
        const Offset got = ReadRaw(s, signature, 2);
        if (got <= 0) {
            // An empty file cannot be opened for reading.
            SystemFailure(EPIPE);
            return failOpen();
        }
        PushBackRaw(s, signature, got);
        if (got == 2 && signature[0] == 0x1F && signature[1] == 0x9D && !AttachFilter(s, true)) return failOpen();
    } else if (!reading && Config().compressOutput.load() && !Sequential(s) && VfilNameAsksCompression(s->name)) {
        if (!AttachFilter(s, false)) return failOpen();
    }
    // Such a target, a compress pipe included, cannot be read back or moved in. The caller
    // therefore works on a temporary file, and CloseFile sends its content to savedTarget.
    if (Sequential(s) && mode[0] == 'w' && mode[1] == '+') {
        const int descriptor = VfilOpenAnonymousTemporary();
        std::FILE* copy = descriptor >= 0 ? ::fdopen(descriptor, "w+b") : nullptr;
        if (!copy) {
            if (descriptor >= 0) ::close(descriptor);
            VfilSetLastError(VfilErrorSystem);
            return failOpen();
        }
        s->savedTarget = s->file;
        s->file = copy;
        Flags(s) &= ~VfilModeSequential;
        s->size = 0;
        s->length = 0;
        s->readable = true;
    }
    return true;
}

// Step 6 of closing: the "w+" copy goes to its target, the C stream closes, an attached filter
// is waited for. False when any of it failed (the last error tells).
template <typename Offset>
bool CloseFile(VfilStream<Offset>* s) noexcept
{
    bool ok = true;
    if (s->savedTarget) {
        std::FILE* target = s->savedTarget;
        // The copy has to be flushed and rewound before it is read from the start; when either
        // step fails nothing is sent and the close reports failure.
        if (s->file && CFlush(s, s->file) && CSeek(s, 0)) {
            unsigned char piece[kPieceSize];
            for (;;) {
                bool failed = false;
                const std::size_t got = CRead(s, piece, sizeof piece, failed);
                if (failed) {
                    ok = false;
                    break;
                }
                if (got == 0) break;
                if (!CWriteAll(s, target, piece, got)) {
                    ok = false;
                    break;
                }
            }
        } else {
            ok = false;
        }
        const int descriptor = ::fileno(target);
        // Descriptors 0 to 2 are the process's standard streams, so they are flushed and stay
        // open.
        if (descriptor >= 0 && descriptor <= 2) {
            ok = CFlush(s, target) && ok;
        } else {
            SigpipeGuard guard(true);
            ErrnoScope scope;
            if (std::fclose(target) != 0) {
                scope.Keep();
                VfilSetLastError(VfilErrorSystem);
                ok = false;
            }
        }
        s->savedTarget = nullptr;
    }
    if (s->file) {
        // The kind is tested as well because VfilCloseWithoutFinishing clears the write flag, yet
        // such a stream must still have its data brought to the file.
        const bool writing = (Flags(s) & VfilModeWrite) != 0 || s->kind == 2;
        // Only 32-bit streams ask the system to put the data on the device; 64-bit ones are just
        // flushed. The three errors let through mean that the object cannot be synchronised, not
        // that data was lost.
        if (std::is_same_v<Offset, std::int32_t>) {
            if (writing && CFlush(s, s->file) && !Sequential(s)) {
                ErrnoScope scope;
                if (::fsync(::fileno(s->file)) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
                    scope.Keep();
                    VfilSetLastError(VfilErrorSystem);
                    ok = false;
                }
            }
        } else if (!CFlush(s, s->file)) {
            ok = false;
        }
        // Closing may still write buffered bytes into a pipe whose reader is gone, so the guard
        // must be in place before it.
        SigpipeGuard guard(Sequential(s));
        ErrnoScope scope;
        if (std::fclose(s->file) != 0) {
            scope.Keep();
            VfilSetLastError(VfilErrorSystem);
            ok = false;
        }
        s->file = nullptr;
    }
    // The C stream has to be closed first. A filter blocked on its full output pipe then stops,
    // the copier's blocked write fails with EPIPE and the join can end.
    if (s->copier) {
        StopCopier(s->copier);
        s->copier = nullptr;
    }
    if (s->filterProcess > 0) {
        // Comes last of the three steps: a filter ends only after its input is closed, by the
        // fclose above when compressing or by the copier for a sequential source.
        int status = 0;
        if (!VfilWaitProgram(s->filterProcess, &status)) {
            ok = false;
        } else {
            // Both filters answer 0, or 2 for a warning (compress: no saving); the output is whole
            // then. A reader that stopped early may see its filter end otherwise.
            const bool clean = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
            // An odd exit counts when compressing, where output may be missing, and when the
            // reader reached the end, where the data may have been cut off. A reader that closed
            // early probably broke the filter's pipe itself.
            if (!clean && (s->filterCompresses || s->reachedEnd)) {
                SystemFailure(EIO);
                ok = false;
            }
        }
        s->filterProcess = -1;
    }
    KrzFreeIfSet(s->directoryPrefix);
    s->directoryPrefix = nullptr;
    return ok;
}

template <typename Offset>
void ReleaseObject(VfilStream<Offset>* s) noexcept
{
    // Frees the object in whatever state it is, half opened ones too, and so tests each pointer.
    // As in CloseFile, the file closes before the copier is joined.
    if (s->file) std::fclose(s->file);
    if (s->savedTarget) std::fclose(s->savedTarget);
    if (s->copier) StopCopier(s->copier);
    VfilPopAllLevels(s);
    VfilBlockFreeAll(&s->ownedBlocks);
    KrzFreeIfSet(s->pushBack);
    KrzFreeIfSet(s->writeBuffer);
    KrzFreeIfSet(s->directoryPrefix);
    {
        StreamRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Leaves the list under the lock and before the memory is freed, so a search on another
        // thread does not run into a released object.
        VfilNodeUnlink(s);
    }
    KrzFreeIfSet(s->name);
    s->~VfilStream();
    // The object was built in place in a zeroed block from KrzCalloc, so it is destroyed by hand
    // and freed as a block, which also covers the caller's extra bytes.
    KrzFree(s);
}

// The opened stream, or null with the stream released and the error of the failed step kept.
template <typename Offset>
VfilStream<Offset>* OpenStepsOrRelease(VfilStream<Offset>* s, const char* mode) noexcept
{
    if (OpenSteps(s, mode)) return s;
    // Releasing closes files and may change both the last error and errno, so they are saved
    // before and put back after.
    const unsigned error = VfilLastError();
    const int systemError = errno;
    ReleaseObject(s);
    VfilSetLastError(error);
    errno = systemError;
    return nullptr;
}

template <typename Offset>
std::string FilePath(VfilStream<Offset>* s)
{
    std::string path(s->directoryPrefix ? s->directoryPrefix : "");
    path.append(s->name ? s->name : "");
    return path;
}

} // namespace

// --- settings and list ---------------------------------------------------------------------------

void VfilSetSpooling(bool on) noexcept { Config().spooling = on; }
void VfilSetCompressOutput(bool on) noexcept { Config().compressOutput = on; }
void VfilSetCompressedInputTest(bool on) noexcept { Config().compressedInputTest = on; }
void VfilSetReadRetries(int count) noexcept { Config().readRetries = count < 0 ? 0 : count; }

// The lock is not held for the caller, so walking the list requires that no stream is opened or
// closed meanwhile.
VfilList* VfilStreamList() noexcept { return &Registry().list; }

// The lock ends with the search. The pointer stays valid only as long as nobody closes that
// stream.
VfilStreamCommon* VfilFindStream(std::int64_t identity) noexcept
{
    StreamRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<VfilStreamCommon*>(VfilListFindValue(&registry.list, identity));
}

bool VfilNameAsksCompression(const char* name) noexcept
{
    if (!name) return false;
    // Tries each ".Z" in turn, as an earlier one may not count. "a.Z", "a.Z.1" and "a.Z,v" match
    // and "a.Zip" does not, while "a.Zip.Z" matches at its second place.
    for (const char* p = std::strstr(name, ".Z"); p; p = std::strstr(p + 1, ".Z")) {
        const char next = p[2];
        if (next == '\0' || next == ',' || next == '.') return true;
    }
    return false;
}

bool VfilCreateFile(const char* name) noexcept
{
    if (!name) return false;
    // Mode 'w' empties a file that exists already, so this is not a test for existence.
    std::FILE* file = std::fopen(name, "wbe");
    if (!file) return false;
    return std::fclose(file) == 0;
}

bool VfilIsTerminal(const char* name) noexcept
{
    if (!name) return false;
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer or a line without a
    // carrier; O_NOCTTY keeps a terminal from becoming this process's controlling one.
    const int descriptor = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool terminal = ::isatty(descriptor) == 1;
    ::close(descriptor);
    return terminal;
}

// The result counts only block contents, while `bytes` adds 32 for each block and the stream
// objects. One stream of 400 bytes with blocks of 100 and 50 returns 150 and stores 150 + 64 + 400
// = 614.
long long VfilMemoryUseAll(long long* bytes) noexcept
{
    StreamRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    long long data = 0;
    long long total = 0;
    for (VfilNode* node = VfilListFirst(&registry.list); node; node = VfilNodeNext(node)) {
        auto* stream = static_cast<VfilStreamCommon*>(node);
        for (VfilNode* block = VfilListFirst(&stream->ownedBlocks); block; block = VfilNodeNext(block)) {
            data += block->value;
            total += block->value + 32;
        }
        total += static_cast<long long>(stream->objectSize);
    }
    if (bytes) *bytes = total;
    return data;
}

// --- the stream operations ----------------------------------------------------------------------

template <typename Offset>
VfilStream<Offset>* VfilOpenSized(const char* name, const char* mode, std::size_t objectSize) noexcept
{
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w')) {
        Fail(VfilErrorBadArgument);
        return nullptr;
    }
    // A caller may ask for room behind the stream object, which VfilStreamExtra returns. A request
    // below the object's own size is raised to it, and the calloc leaves the extra bytes zero.
    const std::size_t size = std::max(objectSize, sizeof(VfilStream<Offset>));
    void* block = KrzCalloc(1, size);
    if (!block) {
        Fail(VfilErrorOutOfMemory);
        return nullptr;
    }
    auto* s = new (block) VfilStream<Offset>();
    s->objectSize = size;
    VfilListInit(&s->ownedBlocks);
    s->current = &s->bottom;
    s->kind = mode[0] == 'r' ? 1 : 2;
    s->value = s->kind;
    s->name = KrzStrDup(name);
    {
        StreamRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Linked before the file is opened, so that every later failure can go through
        // ReleaseObject, which unlinks it.
        VfilListAddHead(&registry.list, s);
    }
    if (!s->name) {
        // Releases first and sets the error after, so that nothing done while releasing can
        // replace it.
        ReleaseObject(s);
        Fail(VfilErrorOutOfMemory);
        return nullptr;
    }
    return OpenStepsOrRelease(s, mode);
}

template <typename Offset>
VfilStream<Offset>* VfilOpen(const char* name, const char* mode) noexcept
{
    return VfilOpenSized<Offset>(name, mode, sizeof(VfilStream<Offset>));
}

template <typename Offset>
VfilStream<Offset>* VfilOpen(const char* name, const char* mode, unsigned long, unsigned long) noexcept
{
    // The last two arguments are accepted and ignored.
    return VfilOpenSized<Offset>(name, mode, sizeof(VfilStream<Offset>));
}

template <typename Offset>
void* VfilStreamExtra(VfilStream<Offset>* stream) noexcept
{
    if (!stream || stream->objectSize <= sizeof(VfilStream<Offset>)) return nullptr;
    return reinterpret_cast<unsigned char*>(stream) + sizeof(VfilStream<Offset>);
}

template <typename Offset>
VfilStream<Offset>* VfilReopen(const char* name, const char* mode, VfilStream<Offset>* s) noexcept
{
    // The returned pointer must replace the old one: it may be a different object, and when null
    // comes back the old stream has already been released.
    if (!s) return VfilOpen<Offset>(name, mode);
    // The temporary copy must reach its target, which takes a full close. The name is copied first
    // because it may be the stream's own, freed by that close. Any extra bytes behind the old
    // object go with it.
    if (s->savedTarget) {
        std::string keptName;
        try {
            keptName = name ? name : (s->name ? s->name : "");
        } catch (...) {
            VfilClose(s);
            Fail(VfilErrorOutOfMemory);
            return nullptr;
        }
        VfilClose(s);
        return VfilOpen<Offset>(keptName.c_str(), mode);
    }
    if (!mode || (mode[0] != 'r' && mode[0] != 'w')) {
        VfilClose(s);
        Fail(VfilErrorBadArgument);
        return nullptr;
    }
    if ((Flags(s) & VfilModeWrite) && (s->current->flags & VfilLevelWriting)) {
        if (VfilFinishChunksFunction<Offset> finish = Pool<Offset>().finish.load()) finish(s);
    }
    VfilPopAllLevels(s);
    const bool sameName = !name || (s->name && std::strcmp(name, s->name) == 0);
    // Reading the same seekable file again only rewinds it: no directory search, no new open and
    // no new compression test.
    if ((Flags(s) & VfilModeRead) && !Sequential(s) && std::strcmp(mode, "r") == 0 && sameName) {
        WriteOut(s);
        if (!CSeek(s, 0)) return s;
        ClearLevel(s->bottom);
        s->bottom.offset = 0;
        s->pushBackCount = 0;
        s->reachedEnd = false;
        return s;
    }
    WriteOut(s);
    CloseFile(s);
    // Comparing pointers is enough to spot a caller that passes the stream's own name, which then
    // stays as it is.
    if (name && name != s->name) {
        char* copy = KrzStrDup(name);
        if (!copy) {
            ReleaseObject(s);
            Fail(VfilErrorOutOfMemory);
            return nullptr;
        }
        KrzFreeIfSet(s->name);
        s->name = copy;
    }
    s->kind = mode[0] == 'r' ? 1 : 2;
    return OpenStepsOrRelease(s, mode);
}

template <typename Offset>
int VfilClose(VfilStream<Offset>* s) noexcept
{
    if (!s) {
        Fail(VfilErrorBadArgument);
        return -1;
    }
    // A successful close puts the earlier last error back. It is set to zero meanwhile, so that
    // what is found after a failure comes from this close. The stream is released in both cases,
    // so a failed close must not be repeated.
    const unsigned saved = VfilLastError();
    VfilSetLastError(0);
    bool failed = false;
    // Unlinking while the file is open only removes the name; the steps below can still write to
    // it.
    if ((Flags(s) & VfilModeRemoveOnClose) && !Sequential(s)) {
        try {
            ::unlink(FilePath(s).c_str());
        } catch (...) {
            // The file stays.
        }
    }
    if (Flags(s) & VfilModeWrite) {
        // The hook runs before WriteOut, so that anything it puts into the write buffer still
        // reaches the file.
        if (VfilFinishChunksFunction<Offset> finish = Pool<Offset>().finish.load()) {
            const unsigned result = finish(s);
            if (result != 0) {
                VfilSetLastError(result);
                failed = true;
            }
        }
    }
    if (WriteOut(s) != 0) failed = true;
    KrzFreeIfSet(s->writeBuffer);
    s->writeBuffer = nullptr;
    if (Flags(s) & (VfilModeLastWrite | VfilModeLastRead)) {
        Flags(s) &= ~(VfilModeLastWrite | VfilModeLastRead);
        if (s->file && !CFlush(s, s->file)) failed = true;
    }
    VfilPopAllLevels(s);
    if (!CloseFile(s)) failed = true;
    // Read before ReleaseObject, whose own calls may change both values.
    const unsigned error = VfilLastError();
    const int systemError = errno;
    ReleaseObject(s);
    if (failed) {
        VfilSetLastError(error);
        errno = systemError;
        return -1;
    }
    VfilSetLastError(saved);
    return 0;
}

template <typename Offset>
int VfilCloseWithoutFinishing(VfilStream<Offset>* s) noexcept
{
    // Without the write flag VfilClose skips the finish hook. Buffered bytes are still written
    // out.
    if (s) Flags(s) &= ~VfilModeWrite;
    return VfilClose(s);
}

template <typename Offset>
Offset ReadRaw(VfilStream<Offset>* s, void* buffer, std::type_identity_t<Offset> n) noexcept
{
    if (!s || !s->file || !buffer || n <= 0) return 0;
    // A read is shortened to what the offset can count: at 2147483640 a 32-bit stream asked for
    // 100 bytes reads 7. At the limit itself it fails with EOVERFLOW. Since 0 can also mean the
    // end, callers need the last error to tell them apart.
    const std::int64_t position = s->current->offset;
    if (position + static_cast<std::int64_t>(n) > MaxOffset<Offset>()) {
        n = static_cast<Offset>(MaxOffset<Offset>() - position);
        if (n <= 0) {
            SystemFailure(EOVERFLOW);
            return 0;
        }
    }
    // The C stream still stands where the write buffer began, so buffered bytes must go out before
    // it can read from the right place.
    if (WriteOut(s) != 0) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    const std::size_t wanted = static_cast<std::size_t>(n);
    if (Sequential(s)) {
        if (s->pushBackCount > 0) {
            // Takes from the front and moves the rest down: with ABC pushed back, a read of 2
            // gives AB and leaves C. When these bytes are enough the source is not touched, so the
            // read cannot block on it.
            got = std::min(wanted, s->pushBackCount);
            std::memcpy(bytes, s->pushBack, got);
            s->pushBackCount -= got;
            std::memmove(s->pushBack, s->pushBack + got, s->pushBackCount);
        }
    } else {
        if (Flags(s) & VfilModeLastWrite) {
            if (!CSeek(s, s->current->offset)) return 0;
        }
        Flags(s) = (Flags(s) & ~VfilModeLastWrite) | VfilModeLastRead;
    }
    if (got < wanted) {
        bool failed = false;
        got += CRead(s, bytes + got, wanted - got, failed);
    }
    s->current->offset = static_cast<Offset>(s->current->offset + static_cast<Offset>(got));
    // The file may have grown since it was opened, so the known length follows what was actually
    // read.
    if (!Sequential(s) && s->length < s->current->offset) s->length = s->current->offset;
    return static_cast<Offset>(got);
}

template <typename Offset>
Offset WriteRaw(VfilStream<Offset>* s, const void* bytes, std::type_identity_t<Offset> n) noexcept
{
    if (!s || !s->file || !bytes || n <= 0) return 0;
    // Unlike a read, a write that passes the offset limit is refused whole, so no partial record
    // is left.
    if (static_cast<std::int64_t>(s->current->offset) + static_cast<std::int64_t>(n) > MaxOffset<Offset>()) {
        SystemFailure(EOVERFLOW);
        return 0;
    }
    if (!Sequential(s) && (Flags(s) & VfilModeLastRead)) {
        // After a read the C stream's position need not be the level's offset, so it is set again
        // before new bytes are collected or written.
        if (WriteOut(s) != 0 || !CFlush(s, s->file) || !CSeek(s, s->current->offset)) return 0;
    }
    Flags(s) = (Flags(s) & ~VfilModeLastRead) | VfilModeLastWrite;
    const std::size_t count = static_cast<std::size_t>(n);
    if (s->writeBuffer && s->writePosition + count < VfilWriteBufferSize) {
        std::memcpy(s->writeBuffer + s->writePosition, bytes, count);
        s->writePosition += count;
        // Writing after a move back must not shorten the buffer: with position 4 and mark 10,
        // three bytes give position 7 and the mark stays 10.
        s->writeMark = std::max(s->writeMark, s->writePosition);
    } else {
        // A block that does not fit goes around the buffer. What was collected goes out first to
        // keep the byte order.
        if (WriteOut(s) != 0) return 0;
        if (!CWriteAll(s, s->file, static_cast<const unsigned char*>(bytes), count)) return 0;
    }
    // Moves only after the write, because WriteOut positions the C stream by the old offset.
    s->current->offset = static_cast<Offset>(s->current->offset + n);
    if (!Sequential(s)) {
        if (s->size < s->current->offset) s->size = s->current->offset;
        if (s->length < s->current->offset) s->length = s->current->offset;
    }
    return n;
}

template <typename Offset>
unsigned SeekDirect(VfilStream<Offset>* s, std::type_identity_t<Offset> offset, int whence) noexcept
{
    if (!s || !s->file) return Fail(VfilErrorBadArgument);
    std::int64_t target = 0;
    if (const unsigned error = Target(s, offset, whence, target)) return error;
    // A target inside the buffered bytes only moves the cursor, with no system call. At offset 110
    // with position and mark 10, a seek to 104 gives -6 and position 4. Landing exactly on the
    // mark is allowed and continues at the end.
    const std::int64_t move = target - static_cast<std::int64_t>(s->current->offset);
    const std::int64_t inBuffer = static_cast<std::int64_t>(s->writePosition) + move;
    if (s->writeBuffer && s->writeMark > 0 && inBuffer >= 0 && inBuffer <= static_cast<std::int64_t>(s->writeMark)) {
        s->writePosition = static_cast<std::size_t>(inBuffer);
        s->current->offset = static_cast<Offset>(target);
        return 0;
    }
    if (WriteOut(s) != 0) return VfilErrorSystem;
    if (target < 0) return SystemFailure(EINVAL);
    if (!CSeek(s, target)) return VfilErrorSystem;
    // Only the offset changes here; unlike Seek, this leaves the level's count to the caller.
    s->current->offset = static_cast<Offset>(target);
    s->reachedEnd = false;
    return 0;
}

template <typename Offset>
unsigned Seek(VfilStream<Offset>* s, std::type_identity_t<Offset> offset, int whence) noexcept
{
    if (!s || !s->file) return Fail(VfilErrorBadArgument);
    std::int64_t target = 0;
    if (const unsigned error = Target(s, offset, whence, target)) return error;
    const std::int64_t position = s->current->offset;
    if (target == position) return 0;
    const std::int64_t distance = target - position;
    if (Sequential(s)) {
        if (distance < 0) return Fail(VfilErrorSeekBackwards);
        // Skips by reading and throwing away: 1,300 bytes take reads of 512, 512 and 276. When the
        // data ends early the part already skipped stays consumed.
        unsigned char piece[kPieceSize];
        std::int64_t remaining = distance;
        while (remaining > 0) {
            const Offset want = static_cast<Offset>(std::min<std::int64_t>(remaining, kPieceSize));
            const Offset got = ReadRaw(s, piece, want);
            if (got <= 0) return Fail(VfilErrorSeekPastData);
            remaining -= got;
        }
    } else {
        // With both flags clear the next transfer does not reposition again. A change of direction
        // is still handled by SwitchTo in the C stream layer.
        Flags(s) &= ~(VfilModeLastWrite | VfilModeLastRead);
        // Short moves forward read (cheaper than repositioning), where the C stream can read.
        if (distance < 0 || distance > kReadForwardLimit || !s->readable) {
            if (const unsigned error = SeekDirect(s, static_cast<Offset>(target), 0)) return error;
        } else {
            unsigned char piece[kReadForwardLimit];
            if (ReadRaw(s, piece, static_cast<Offset>(distance)) != distance) {
                if (errno == 0) errno = EIO;
                return Fail(VfilErrorSystem);
            }
        }
    }
    // Keeps the count of an open chunk in step with the offset. ReadRaw and WriteRaw do not change
    // the count themselves.
    if (s->current->identifier != 0) s->current->count = static_cast<Offset>(s->current->count + distance);
    return 0;
}

template <typename Offset>
Offset PushBackRaw(VfilStream<Offset>* s, const void* bytes, std::type_identity_t<Offset> n) noexcept
{
    if (!s || !s->file || n <= 0) return 0;
    if (!Sequential(s)) {
        // A seekable stream ignores the bytes and just moves back by n. Seek would lower the
        // level's count as well, so it is saved and put back.
        const Offset count = s->current->count;
        const unsigned result = Seek(s, static_cast<Offset>(-n), 1);
        s->current->count = count;
        return result == 0 ? n : 0;
    }
    if (!bytes) return 0;
    const std::size_t count = static_cast<std::size_t>(n);
    if (s->pushBackCount + count > s->pushBackCapacity) {
        // At least doubles, so that many small push-backs do not each copy the buffer. With
        // capacity 2 full, pushing 3 more gives max(5, 4) = 5.
        const std::size_t capacity = std::max(s->pushBackCount + count, s->pushBackCapacity * 2);
        void* grown = KrzRealloc(s->pushBack, capacity);
        if (!grown) {
            Fail(VfilErrorOutOfMemory);
            return 0;
        }
        s->pushBack = static_cast<unsigned char*>(grown);
        s->pushBackCapacity = capacity;
    }
    // New bytes go in front of the old, so what was pushed back last is read first. The areas may
    // overlap, hence memmove.
    std::memmove(s->pushBack + count, s->pushBack, s->pushBackCount);
    std::memcpy(s->pushBack, bytes, count);
    s->pushBackCount += count;
    s->current->offset = static_cast<Offset>(s->current->offset - n);
    s->reachedEnd = false;
    return n;
}

template <typename Offset>
void* ReadAsPointer(VfilStream<Offset>* s, std::type_identity_t<Offset> n) noexcept
{
    if (!s || !s->file) {
        Fail(VfilErrorBadArgument);
        return nullptr;
    }
    const bool sequential = Sequential(s);
    // A seekable file is checked against its size before memory is taken, so a damaged length
    // field cannot cause a huge allocation.
    if (n < 0 || (!sequential && static_cast<std::int64_t>(n) > static_cast<std::int64_t>(s->size) - s->current->offset)) {
        Fail(VfilErrorBadLength);
        return nullptr;
    }
    const std::size_t wanted = static_cast<std::size_t>(n);
    if (!sequential) {
        // The result is the stream's one reusable block, owned by the stream: a later
        // ReadAsPointer or ReserveRaw may overwrite or move it, so callers must copy what they
        // want to keep. At least one byte is asked for, so that a length of 0 still gives a
        // pointer.
        s->reusable = VfilBlockGrow(s->reusable, std::max<std::size_t>(wanted, 1), &s->ownedBlocks);
        if (!s->reusable) return nullptr;
        return ReadRaw(s, s->reusable, n) == n ? s->reusable : nullptr;
    }
    // The length of a sequential source is unknown: the buffer grows only as data arrives.
    std::size_t have = 0;
    if (wanted == 0) {
        s->reusable = VfilBlockGrow(s->reusable, 1, &s->ownedBlocks);
        return s->reusable;
    }
    while (have < wanted) {
        // `step` is the total to reach, not an increment. For 200,000 bytes it runs 65,536, then
        // 131,072, then 200,000, so a false length costs little more than the data that really
        // came.
        const std::size_t step = std::min(wanted, std::max<std::size_t>(have * 2, 65536));
        s->reusable = VfilBlockGrow(s->reusable, step, &s->ownedBlocks);
        if (!s->reusable) return nullptr;
        const Offset got = ReadRaw(s, static_cast<unsigned char*>(s->reusable) + have, static_cast<Offset>(step - have));
        if (got <= 0) return nullptr;
        have += static_cast<std::size_t>(got);
        // Less than asked means that the source has ended, so the full length cannot be reached.
        // The bytes read so far stay consumed.
        if (have < step) return nullptr;
    }
    return s->reusable;
}

template <typename Offset>
void* ReserveRaw(VfilStream<Offset>* s, std::type_identity_t<Offset> n) noexcept
{
    if (!s) {
        Fail(VfilErrorBadArgument);
        return nullptr;
    }
    // The 8 spare bytes are part of the check, so the sum still fits the offset type.
    if (n < 0 || static_cast<std::int64_t>(n) + 8 > MaxOffset<Offset>()) {
        Fail(VfilErrorBadLength);
        return nullptr;
    }
    s->reusable = VfilBlockEnsure(s->reusable, static_cast<std::size_t>(n) + 8, &s->ownedBlocks);
    if (!s->reusable) {
        s->reservedLength = 0;
        return nullptr;
    }
    // Records the length without the spare bytes. CommitRaw writes this many when it is given 0.
    s->reservedLength = n;
    return s->reusable;
}

template <typename Offset>
unsigned CommitRaw(VfilStream<Offset>* s, std::type_identity_t<Offset> n) noexcept
{
    if (!s) return Fail(VfilErrorBadArgument);
    // What lay after the committed area no longer counts.
    if (!Sequential(s)) s->length = 0;
    if (n < 0) return 0;
    if (n == 0) n = s->reservedLength;
    // The 8 spare bytes from ReserveRaw may be used: after reserving 100, up to 108 can be
    // committed.
    if (static_cast<std::int64_t>(n) > static_cast<std::int64_t>(s->reservedLength) + 8 || (!s->reusable && n > 0))
        return Fail(VfilErrorBadLength);
    if (n == 0) return 0;
    if (WriteRaw(s, s->reusable, n) != n) return VfilLastError() != 0 ? VfilLastError() : Fail(VfilErrorSystem);
    return 0;
}

template <typename Offset>
unsigned Flush(VfilStream<Offset>* s) noexcept
{
    if (!s || !s->file) return Fail(VfilErrorBadArgument);
    // Two stages: first the stream's buffer goes to the C stream, then the C stream's own buffer
    // to the system. The second is skipped when the C stream was last used for reading or has just
    // been positioned.
    if (const unsigned error = WriteOut(s)) return error;
    // The bytes reach the file, not only the C stream's own buffer.
    if (s->cStreamWrote && !CFlush(s, s->file)) return VfilErrorSystem;
    return 0;
}

template <typename Offset>
Offset VfilTell(VfilStream<Offset>* s) noexcept
{
    // Counts bytes still waiting in the write buffer, and steps back for pushed-back ones.
    return s ? s->current->offset : 0;
}

template <typename Offset>
bool VfilHasError(VfilStream<Offset>* s) noexcept
{
    // Shows write errors rather than read errors, because CRead clears the C stream's error mark
    // after it has reported a failure.
    return s && s->file && std::ferror(s->file) != 0;
}

template <typename Offset>
void VfilSetRemoveOnClose(VfilStream<Offset>* s, bool remove) noexcept
{
    // Ignored for a sequential stream, whose name may stand for a pipe or device; VfilClose tests
    // this again before it unlinks.
    if (!s || Sequential(s)) return;
    if (remove)
        Flags(s) |= VfilModeRemoveOnClose;
    else
        Flags(s) &= ~VfilModeRemoveOnClose;
}

template <typename Offset>
bool VfilIsCompressionTestOff(VfilStream<Offset>* s) noexcept
{
    return s && (Flags(s) & VfilModeNoCompressTest) != 0;
}

template <typename Offset>
long long MemoryUse(VfilStream<Offset>* s, long long* bytes) noexcept
{
    if (!s) return VfilMemoryUseAll(bytes);
    long long data = 0;
    long long blocks = 0;
    for (VfilNode* block = VfilListFirst(&s->ownedBlocks); block; block = VfilNodeNext(block)) {
        data += block->value;
        ++blocks;
    }
    if (bytes) *bytes = data + 32 * blocks + static_cast<long long>(s->objectSize);
    return data;
}

template <typename Offset>
VfilIffContext<Offset>* VfilPushLevel(VfilStream<Offset>* s) noexcept
{
    if (!s) return nullptr;
    ContextPool<Offset>& pool = Pool<Offset>();
    VfilIffContext<Offset>* level = nullptr;
    {
        // The lock covers only the free list; a new level is allocated outside it.
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (VfilNode* node = VfilListFirst(&pool.free)) {
            VfilNodeUnlink(node);
            level = static_cast<VfilIffContext<Offset>*>(node);
        }
    }
    if (!level) {
        void* block = KrzCalloc(1, sizeof(VfilIffContext<Offset>));
        if (!block) {
            Fail(VfilErrorOutOfMemory);
            return nullptr;
        }
        level = new (block) VfilIffContext<Offset>();
    }
    VfilIffContext<Offset>* parent = s->current;
    // A level from the pool still holds its last user's values, so parent, depth, offset and the
    // other inherited fields are set each time.
    level->parent = parent;
    level->depth = parent->depth + 1;
    level->alignmentMask = parent->alignmentMask;
    level->offset = parent->offset;
    level->flags = parent->flags;
    level->groupType = 0;
    // Fixed from the parent's size and offset at this moment: size 100 at offset 12 gives 108. The
    // parent's offset then stands still until the child is popped.
    parent->end = static_cast<Offset>(parent->size + parent->offset - 4);
    ClearLevel(*level);
    level->end = 0;
    s->current = level;
    return level;
}

template <typename Offset>
void VfilPopLevel(VfilStream<Offset>* s) noexcept
{
    if (!s) return;
    VfilIffContext<Offset>* child = s->current;
    // The bottom level is part of the stream object and must not enter the pool, so it is only
    // cleared.
    if (child == &s->bottom || !child->parent) {
        ClearLevel(s->bottom);
        return;
    }
    VfilIffContext<Offset>* parent = child->parent;
    // The parent takes over what the child covered. With the parent at offset 100 and count 8 and
    // the child at 160, the count becomes 68 and the offset 160. The difference must be taken
    // before the parent's offset is overwritten.
    parent->count = static_cast<Offset>(parent->count + (child->offset - parent->offset));
    parent->offset = child->offset;
    s->current = parent;
    ContextPool<Offset>& pool = Pool<Offset>();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // The level may be handed to any stream from now on, so pointers to it must not be used after
    // the pop.
    VfilListAddHead(&pool.free, child);
}

template <typename Offset>
void VfilPopAllLevels(VfilStream<Offset>* s) noexcept
{
    if (!s || !s->current) return;
    while (s->current != &s->bottom) VfilPopLevel(s);
    // Clears the bottom's chunk fields but keeps its offset, so the stream stays where the
    // innermost level had got to.
    ClearLevel(s->bottom);
}

template <typename Offset>
void VfilSetFinishChunks(VfilFinishChunksFunction<Offset> function) noexcept
{
    // A null function switches finishing off: VfilClose and VfilReopen test the pointer before
    // they call it. It applies to all streams of this offset type.
    Pool<Offset>().finish.store(function);
}

// The templates are defined in this source file, so other files can link only to what is
// instantiated here. A new public stream function has to be added to this list, or its callers
// fail to link.
#define VFIL_STREAM_INSTANTIATE(Offset)                                                                   \
    template VfilStream<Offset>* VfilOpen<Offset>(const char*, const char*, unsigned long, unsigned long) noexcept; \
    template VfilStream<Offset>* VfilOpen<Offset>(const char*, const char*) noexcept;                    \
    template VfilStream<Offset>* VfilOpenSized<Offset>(const char*, const char*, std::size_t) noexcept;  \
    template void* VfilStreamExtra<Offset>(VfilStream<Offset>*) noexcept;                                \
    template VfilStream<Offset>* VfilReopen<Offset>(const char*, const char*, VfilStream<Offset>*) noexcept; \
    template int VfilClose<Offset>(VfilStream<Offset>*) noexcept;                                        \
    template int VfilCloseWithoutFinishing<Offset>(VfilStream<Offset>*) noexcept;                        \
    template Offset ReadRaw<Offset>(VfilStream<Offset>*, void*, Offset) noexcept;                        \
    template Offset WriteRaw<Offset>(VfilStream<Offset>*, const void*, Offset) noexcept;                 \
    template unsigned Seek<Offset>(VfilStream<Offset>*, Offset, int) noexcept;                           \
    template unsigned SeekDirect<Offset>(VfilStream<Offset>*, Offset, int) noexcept;                     \
    template Offset PushBackRaw<Offset>(VfilStream<Offset>*, const void*, Offset) noexcept;              \
    template void* ReadAsPointer<Offset>(VfilStream<Offset>*, Offset) noexcept;                          \
    template void* ReserveRaw<Offset>(VfilStream<Offset>*, Offset) noexcept;                             \
    template unsigned CommitRaw<Offset>(VfilStream<Offset>*, Offset) noexcept;                           \
    template unsigned Flush<Offset>(VfilStream<Offset>*) noexcept;                                       \
    template Offset VfilTell<Offset>(VfilStream<Offset>*) noexcept;                                      \
    template bool VfilHasError<Offset>(VfilStream<Offset>*) noexcept;                                    \
    template void VfilSetRemoveOnClose<Offset>(VfilStream<Offset>*, bool) noexcept;                      \
    template bool VfilIsCompressionTestOff<Offset>(VfilStream<Offset>*) noexcept;                        \
    template long long MemoryUse<Offset>(VfilStream<Offset>*, long long*) noexcept;                      \
    template VfilIffContext<Offset>* VfilPushLevel<Offset>(VfilStream<Offset>*) noexcept;                \
    template void VfilPopLevel<Offset>(VfilStream<Offset>*) noexcept;                                    \
    template void VfilPopAllLevels<Offset>(VfilStream<Offset>*) noexcept;                                \
    template void VfilSetFinishChunks<Offset>(VfilFinishChunksFunction<Offset>) noexcept;

// These two offset types are the ones callers can use; another one needs its own line here.
VFIL_STREAM_INSTANTIATE(std::int32_t)
VFIL_STREAM_INSTANTIATE(std::int64_t)

#undef VFIL_STREAM_INSTANTIATE

} // namespace krzsdk
