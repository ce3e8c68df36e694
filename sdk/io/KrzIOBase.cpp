// The importer and exporter front ends.
#include "io/KrzIOBase.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStream.h"
#include "io/KrzFormatReader.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOSettings.h"
#include "io/KrzNativeFormatTable.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <new>
#include <thread>

namespace krzsdk {

// Runs scene imports and exports: picks a format handler from the manager's registry, opens a file
// or stream with it, and moves a document through it, on the calling thread or on a worker. Setup
// comes first. The importer opens its source there and keeps the reader for later queries and the
// import, while the exporter makes its output only when the export runs and destroys the writer
// afterwards. Both share the helpers for worker threads, progress and settings ownership. Failures
// go to mStatus, and allocation marks taken before a group of steps let memory shortage be told
// apart from a bad file or name.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzIOBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzImporter)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzExporter)

namespace {

// Path in the settings tree from which ReadTakeInfo takes the active take's name.
constexpr const char* kTakeNameOption = "Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name";

// Null when the object has no manager. Callers treat that as having no formats at all: ids become
// -1 and no handler is made.
KrzFormatRegistry* RegistryOf(const KrzObject* object) noexcept
{
    KrzManager* manager = object->GetManager();
    return manager != nullptr ? manager->GetFormatRegistry() : nullptr;
}

// An empty string stands both for an option without a value and for no settings tree.
KrzString StringOption(KrzIOSettings* settings, const char* path) noexcept
{
    return settings != nullptr ? settings->GetStringProp(path, KrzString()) : KrzString();
}

// The front end whose body the current thread runs as its worker, if any. A worker never waits
// for itself and never touches the front end's worker record.
thread_local const void* tWorkerOf = nullptr;

// One worker thread of a non-blocking run. std::thread may throw when it cannot start: the
// start is the one place that catches, so nothing leaves the SDK.
struct WorkerThread {
    std::thread thread;

    // Lets JoinAndFree refuse to join a thread from within itself, which std::thread would report
    // by throwing or deadlock on.
    bool IsCurrentThread() const noexcept { return thread.get_id() == std::this_thread::get_id(); }
};

// The body is copied into the new thread. Null means that nothing was started, whether the record
// could not be allocated or the thread could not be created.
template <typename Worker, typename Body>
Worker* StartWorker(Body body) noexcept
{
    Worker* worker = detail::KrzIONew<Worker>();
    if (worker == nullptr) return nullptr;
    try {
        worker->thread = std::thread(body);
    } catch (...) {
        // The failed assignment left the thread member empty, so the record can be destroyed
        // without a join.
        detail::KrzIODelete(worker);
        return nullptr;
    }
    return worker;
}

// Joins and frees; false (nothing done) when called on the worker itself, which must never wait
// for its own end.
template <typename Worker>
bool JoinAndFree(Worker*& worker) noexcept
{
    if (worker == nullptr) return true;
    if (worker->IsCurrentThread()) return false;
    // Destroying a std::thread that is still joinable ends the process, so the join has to come
    // before the delete.
    if (worker->thread.joinable()) worker->thread.join();
    detail::KrzIODelete(worker);
    worker = nullptr;
    return true;
}

// The worker of one non-blocking run and its two flags: started with the flags set, polled
// until it ended, joined by anyone but itself.
template <typename Worker, typename Run>
bool StartRun(Worker*& worker, std::atomic<bool>& result, std::atomic<bool>& running, const void* owner, Run run) noexcept
{
    // Both flags are set before the thread exists. Set afterwards, they could overwrite the answer
    // of a body that had already finished.
    result.store(false);
    running.store(true);
    // The thread keeps references to the owner's two flags, so the owner has to join before it
    // goes away. That is why both Destruct methods reach JoinWorker first.
    worker = StartWorker<Worker>([owner, &result, &running, run] {
        tWorkerOf = owner;
        const bool ok = run();
        tWorkerOf = nullptr;
        // The answer is stored before running is cleared. A poll that sees running as false can
        // therefore rely on result being final.
        result.store(ok);
        running.store(false);
    });
    if (worker != nullptr) return true;
    // No thread will ever clear the flag in this case, so it is taken back here; otherwise the run
    // would look active forever.
    running.store(false);
    return false;
}

// One import or export with its progress callback fixed from start to end: blocking, the body's
// answer; non-blocking, whether `start` started the body on a worker, which ends the run there.
template <typename Body, typename Start>
bool RunWithProgress(KrzProgress& progress, bool nonBlocking, Body body, Start start) noexcept
{
    progress.BeginRun();
    if (!nonBlocking) {
        const bool ok = body();
        progress.EndRun();
        return ok;
    }
    // The wrapped body ends the progress run itself, on the worker and before StartRun's thread
    // clears the running flag. A poll that reports the end thus comes after EndRun.
    if (start([&progress, body] {
            const bool ok = body();
            progress.EndRun();
            return ok;
        }))
        return true;
    // Reached only when no worker started, so this balances BeginRun and the wrapped body has not
    // run.
    progress.EndRun();
    return false;
}

// Waits for a run and drops its answer. Once this has joined a run, PollRun finds no worker and
// leaves its output alone, so a caller who wants the result has to poll before any call that
// joins.
template <typename Worker>
void JoinRun(Worker*& worker, std::atomic<bool>& result, std::atomic<bool>& running, const void* owner) noexcept
{
    // The thread-local test comes first on purpose: the body may already be running before
    // StartRun has stored the worker pointer, so the worker must not look at it. A call from the
    // worker itself is a no-op.
    if (tWorkerOf == owner || !JoinAndFree(worker)) return;
    result.store(false);
    running.store(false);
}

// True while the run goes on. The first poll after its end writes the answer to `out` and frees
// the worker; polls after that, or without any run, return false and leave `out` untouched.
template <typename Worker>
bool PollRun(Worker*& worker, std::atomic<bool>& result, std::atomic<bool>& running, const void* owner,
             bool& out) noexcept
{
    if (worker == nullptr) return false;
    if (running.load()) return true;
    // Read before the join, because JoinRun resets the flag to false.
    const bool finished = result.load();
    JoinRun(worker, result, running, owner);
    out = finished;
    return false;
}

// A temporary version 5 reader or writer for one nested-scene call: "File not created" without a
// field file, else `call`'s answer, with `failure` reported when it is false.
template <typename Handler, typename Call>
bool WithNestedHandler(Handler* handler, KrzFieldFile* file, KrzStatus& status, const char* failure, Call call) noexcept
{
    // The handler is handed over by the caller and destroyed on both paths, so the callers may
    // build it before they know whether there is a file. A null handler counts as a failed call.
    bool done = false;
    if (file == nullptr) {
        status.SetCode(KrzStatusCode::UnknownError, "File not created");
    } else {
        done = handler != nullptr && call(handler);
        if (!done) {
            // The text goes through "%s" so that a percent sign in it is not read as a format.
            if (failure != nullptr) status.SetCode(KrzStatusCode::UnknownError, "%s", failure);
            else status.Set(KrzStatusCode::UnknownError);
        }
    }
    KrzDestroyFormatHandler(handler);
    return done;
}

// The header information each front end owns from its construction.
bool MakeHeaderInfo(KrzFileHeaderInfo*& info) noexcept
{
    // False makes InitProperties fail, so a front end is not set up without its header
    // information. The other methods still test the pointer.
    info = detail::KrzIONew<KrzFileHeaderInfo>();
    return info != nullptr;
}

// Settings tree hand-over shared by both front ends.
void UseSettings(KrzObject* owner, KrzIOSettings*& held, bool& ownedByCaller, KrzIOSettings* given,
                 std::uint8_t flag) noexcept
{
    // A caller's tree replaces the held one and is never destroyed here. An own tree is destroyed
    // first, unless the caller passes that very tree back: then it stays alive and only its
    // ownership moves to the caller.
    if (given != nullptr) {
        if (held != nullptr && !ownedByCaller && held != given) held->Destroy();
        held = given;
        ownedByCaller = true;
        return;
    }
    if (held != nullptr) {
        // Without a given tree, a caller's tree is merely let go, while an own one is destroyed
        // when flag is 1 and otherwise kept.
        if (ownedByCaller) {
            held = nullptr;
        } else if (flag == 1) {
            held->Destroy();
            held = nullptr;
            return;
        }
    }
    // With flag 0 a missing tree is replaced by a new own one. Two Setup calls without settings
    // thus share one tree: the first creates it, the second finds it held and keeps it. After a
    // Setup with a caller's tree, the next one without settings lets that tree go and creates a
    // fresh one.
    if (flag == 0 && held == nullptr && owner->GetManager() != nullptr) {
        held = KrzIOSettings::Create(owner->GetManager(), "IOSRoot");
        ownedByCaller = false;
    }
}

// Leaves the state "nothing held, nothing owned", so a second call does nothing.
void DestroyOwnSettings(KrzIOSettings*& held, bool& ownedByCaller) noexcept
{
    if (held != nullptr && !ownedByCaller) held->Destroy();
    held = nullptr;
    ownedByCaller = true;
}

// An export stamps both URLs with the output path; an import sets only the source URL and leaves
// DocumentUrl as the read left it.
void SetDocumentUrls(KrzDocument* document, const KrzString& cleanedPath, bool alsoDocumentUrl) noexcept
{
    KrzDocumentInfo* info = document != nullptr ? document->GetDocumentInfo() : nullptr;
    if (info == nullptr) return;
    if (alsoDocumentUrl) info->DocumentUrl.SetString(cleanedPath);
    info->SrcDocumentUrl.SetString(cleanedPath);
}

} // namespace

// Completes the nested type, which the helpers above need in full to allocate it and to reach its
// thread.
struct KrzExporter::Worker : WorkerThread {};
struct KrzImporter::Worker : WorkerThread {};

// --- KrzIOBase --------------------------------------------------------------------------------

bool KrzIOBase::InitProperties(KrzObject* source) noexcept
{
    // The base goes first, and a front end is then marked as not savable.
    if (!KrzObject::InitProperties(source)) return false;
    SetFlags(FlagSavable, false);
    return true;
}

bool KrzIOBase::Setup(const char* fileName, std::int32_t /*formatId*/, KrzIOSettings* /*settings*/)
{
    mFileName = fileName;
    // Clears any earlier report, so the derived Setup methods must store their memory failure
    // after calling this one.
    mStatus.Clear();
    return true;
}

KrzString KrzIOBase::GetPath() const
{
    return mFileName;
}

// --- KrzExporter ------------------------------------------------------------------------------

bool KrzExporter::InitProperties(KrzObject* source) noexcept
{
    return KrzIOBase::InitProperties(source) && MakeHeaderInfo(mHeaderInfo);
}

void KrzExporter::Destruct(bool recursive) noexcept
{
    // First of all, because it waits for the worker, which may still be using the settings, the
    // header information and the writer released here.
    ReleaseWriter();
    mStatus.Clear();
    DestroyOwnSettings(mSettings, mSettingsOwnedByCaller);
    detail::KrzIODelete(mHeaderInfo);
    mHeaderInfo = nullptr;
    KrzIOBase::Destruct(recursive);
}

// Does nothing on the worker's own thread; elsewhere it blocks until a running export has ended
// and discards that export's result.
void KrzExporter::JoinWorker()
{
    JoinRun(mWorker, mExportResult, mExportRunning, this);
}

void KrzExporter::DestroyWriter()
{
    KrzDestroyFormatHandler(mWriter);
    mWriter = nullptr;
}

void KrzExporter::ReleaseWriter()
{
    // Joined before the writer is destroyed, since a running ExportBody works through mWriter.
    JoinWorker();
    DestroyWriter();
}

void KrzExporter::UseSettingsTree(KrzIOSettings* settings, std::uint8_t flag)
{
    UseSettings(this, mSettings, mSettingsOwnedByCaller, settings, flag);
}

bool KrzExporter::Setup(const char* fileName, std::int32_t writerId, KrzIOSettings* settings)
{
    // A new setup waits for a running export and drops the writer made for the previous target,
    // which may be of another format.
    ReleaseWriter();
    mStatus.Clear();
    if (mHeaderInfo != nullptr) mHeaderInfo->ResetCameraResolution();
    mStream = nullptr;
    mStreamData = nullptr;
    // Covers the settings tree and the copied name. It is compared only after the base Setup,
    // which clears the status.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    UseSettingsTree(settings, 0);
    // A negative id means "choose by the file name"; an id of 0 or more is taken as given and is
    // not checked against the registry here.
    if (writerId < 0) writerId = WriterIdForFile(fileName);
    mWriterId = writerId;
    KrzIOBase::Setup(fileName, writerId, settings);
    // A name that could not be copied is no missing name, a lost own settings tree no default one.
    if (!KrzAllocationFailedSince(memory)) return true;
    mStatus.Set(KrzStatusCode::InsufficientMemory);
    return false;
}

bool KrzExporter::SetupStream(KrzStream* stream, void* streamData, std::int32_t writerId, KrzIOSettings* settings)
{
    ReleaseWriter();
    mStatus.Clear();
    if (mHeaderInfo != nullptr) mHeaderInfo->ResetCameraResolution();
    mStream = nullptr;
    mStreamData = nullptr;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    UseSettingsTree(settings, 0);
    // A negative id leaves the choice to the stream. mFileName is not touched by this method;
    // CreateOutput prefers the stream whenever one is set.
    if (writerId < 0 && stream != nullptr) writerId = stream->GetWriterId();
    mWriterId = writerId;
    mStream = stream;
    mStreamData = streamData;
    // A lost own settings tree is no default one.
    if (!KrzAllocationFailedSince(memory)) return true;
    mStatus.Set(KrzStatusCode::InsufficientMemory);
    return false;
}

// The extension decides, and the native writer is the fallback for names without a dot or with an
// unregistered extension. With "obj" registered as id 3, "a.OBJ" gives 3, while "a" gives the
// native id.
std::int32_t KrzExporter::WriterIdForFile(const char* fileName) const noexcept
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    if (registry == nullptr) return -1;
    int id = -1;
    if (registry->DetectWriterFileFormat(fileName, id) && id >= 0) return id;
    return registry->GetNativeWriterFormat();
}

bool KrzExporter::IsNativeFormat() const noexcept
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    return registry != nullptr && registry->IsNativeWriterFormat(mWriterId);
}

const char* const* KrzExporter::GetCurrentWriterVersions() const noexcept
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    return registry != nullptr ? registry->GetWriterVersions(mWriterId) : nullptr;
}

void KrzExporter::CopyRateAndMode()
{
    // Without a writer the values simply stay in the members; ExportBody calls this again once its
    // writer exists.
    if (mWriter == nullptr) return;
    mWriter->SetMode(mMode);
    // A rate within this tiny band around zero counts as not set, and the writer keeps its own:
    // 0.0 is held back, 24.0 is passed on. NaN fails both comparisons and is held back too.
    if (mSamplingRate > 2.220446049250313e-16 || mSamplingRate < -2.220446049250313e-16)
        mWriter->SetSamplingRate(mSamplingRate);
}

bool KrzExporter::SetFileVersion(KrzString versionName, std::int32_t mode)
{
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    mFileVersion = versionName;
    mMode = mode;
    // A lost copy is an empty name, which writes the default version: the exports fail instead
    // until a name is stored whole.
    mFileVersionLost = KrzAllocationFailedSince(memory);
    if (mFileVersionLost) {
        mStatus.Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // The name is stored for later: CreateOutput hands it to the writer it creates, so the call
    // may come before there is one.
    if (mWriter == nullptr) return true;
    CopyRateAndMode();
    const bool copied = mWriter->SetFileVersion(mFileVersion);
    if (!KrzAllocationFailedSince(memory)) return copied;
    mStatus.Set(KrzStatusCode::InsufficientMemory);
    return false;
}

void KrzExporter::SetCameraResolution(KrzString cameraName, KrzString resolutionMode, double width, double height)
{
    // Written as !(x > 0.0) so that NaN is refused along with zero and negative sizes. A refused
    // call leaves the earlier record as it was. Setup and SetupStream reset the record, so this
    // has to be called after them.
    if (mHeaderInfo == nullptr || resolutionMode.IsEmpty() || !(width > 0.0) || !(height > 0.0)) return;
    KrzCameraResolution& record = mHeaderInfo->cameraResolution;
    record.cameraName = cameraName;
    record.resolutionMode = resolutionMode;
    record.width = width;
    record.height = height;
    record.present = true;
}

bool KrzExporter::CreateOutput()
{
    if (mStream == nullptr && mFileName.IsEmpty()) {
        mStatus.SetCode(KrzStatusCode::UnknownError, "Uninitialized filename");
        return false;
    }
    // A writer left by SetDefaultWriterOptions is used again, together with the options it was
    // given; otherwise one is made for the chosen id.
    if (mWriter == nullptr) {
        const KrzFormatRegistry* registry = RegistryOf(this);
        if (registry != nullptr) mWriter = registry->InstantiateWriter(GetManager(), this, mWriterId);
    }
    if (mWriter == nullptr) return false;
    // Asked before anything is created, so a format that needs a real file never starts on the
    // stream.
    if (mStream != nullptr && !mWriter->CanWriteCallerStreams()) {
        DestroyWriter();
        return false;
    }
    // The writer's copy of the name may be lost too: without it the file gets the default version.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    mWriter->SetFileVersion(mFileVersion);
    if (mFileVersionLost || KrzAllocationFailedSince(memory)) {
        mStatus.Set(KrzStatusCode::InsufficientMemory);
        DestroyWriter();
        return false;
    }
    // The version name has been set by now, ahead of the creation of the output. When creation
    // fails, the writer is dropped, so a later attempt begins with a fresh one.
    const bool created = mStream != nullptr ? mWriter->CreateOnCallerStream(mStream, mStreamData)
                                            : mWriter->CreateFile(mFileName.Text());
    if (!created) DestroyWriter();
    return created;
}

bool KrzExporter::ExportBody(KrzDocument* document)
{
    // Without a document there is nothing to write: fail before any output replaces a file.
    if (document == nullptr) {
        mStatus.Set(KrzStatusCode::InvalidParameter);
        DestroyWriter();
        mProgress.Complete("");
        return false;
    }
    // Set before the output is created, to separate a shortage of memory from a file that could
    // not be made.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    if (!CreateOutput()) {
        // A writer or output that could not be allocated is no file that could not be made.
        if (KrzAllocationFailedSince(memory) || mStatus.code == KrzStatusCode::InsufficientMemory)
            mStatus.Set(KrzStatusCode::InsufficientMemory);
        else mStatus.SetCode(KrzStatusCode::UnknownError, "File not created");
        return false;
    }
    mWriter->AttachProgress(&mProgress);
    // CreateOutput may just have made the writer, so the mode and rate stored earlier reach it
    // only here, before the document is written.
    CopyRateAndMode();
    // Stamped before the write, so the document information already carries the output path when
    // the writer sees it.
    SetDocumentUrls(document, KrzPathClean(GetPath().Text()), true);
    bool written = mWriter->WriteDocument(document);
    // The output is whole only once its close (the last flush, the footer, the rename over the
    // old file) succeeded: the writer's destruction would drop that answer.
    if (written && mWriter->IsOpen()) written = mWriter->CloseFile();
    // A writer serves one export; the next one instantiates its own.
    DestroyWriter();
    mProgress.Complete("");
    return written;
}

// Waits for an earlier run first, whose unread result is lost. Blocking, the return value is the
// outcome of the export; non-blocking, it only says that a worker started, and the outcome comes
// from IsExporting. The document must stay alive until that run has ended.
bool KrzExporter::Export(KrzDocument* document, bool nonBlocking)
{
    JoinWorker();
    mProgress.Reset();
    return RunWithProgress(mProgress, nonBlocking, [this, document] { return ExportBody(document); },
                           [this](auto run) { return StartRun(mWorker, mExportResult, mExportRunning, this, run); });
}

// Has to be polled to collect the result: `result` is written once, by the first call after the
// run ended.
bool KrzExporter::IsExporting(bool& result)
{
    return PollRun(mWorker, mExportResult, mExportRunning, this, result);
}

float KrzExporter::GetProgress(KrzString* text)
{
    return mProgress.GetProgress(text);
}

bool KrzExporter::SetProgressCallback(KrzProgressCallback callback, void* userData)
{
    return mProgress.SetCallback(callback, userData);
}

bool KrzExporter::SetDefaultWriterOptions()
{
    // Writer or options that could not be allocated are no missing writer and no defaults.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Creates the writer ahead of the export and keeps it, so that CreateOutput goes on with the
    // same object and its default options.
    if (mWriter == nullptr) {
        const KrzFormatRegistry* registry = RegistryOf(this);
        if (registry != nullptr) mWriter = registry->InstantiateWriter(GetManager(), this, mWriterId);
    }
    if (mWriter != nullptr) mWriter->SetDefaultOptions();
    if (KrzAllocationFailedSince(memory)) {
        mStatus.Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (mWriter == nullptr) {
        mStatus.SetCode(KrzStatusCode::UnknownError, "File not created");
        return false;
    }
    return true;
}

// Writes a scene through a temporary version 5 writer, apart from mWriter. The helper destroys
// that writer whether or not the write succeeds.
bool KrzExporter::WriteEmbeddedScene(KrzScene* scene, KrzFieldFile* file)
{
    const KrzNativeFormatTable table = KrzGetNativeFormatTable();
    KrzFormatWriter* writer =
        table.writerV5 != nullptr ? table.writerV5(GetManager(), this, mWriterId, &mStatus) : nullptr;
    return WithNestedHandler(writer, file, mStatus, "Out of disk space", [&](KrzFormatWriter* v5) {
        return table.writeEmbeddedScene != nullptr && table.writeEmbeddedScene(v5, scene, file, 0);
    });
}

bool KrzExporter::CheckEmbeddedFile(KrzFieldFile* file)
{
    const KrzNativeFormatTable table = KrzGetNativeFormatTable();
    KrzFormatWriter* writer =
        table.writerV5 != nullptr ? table.writerV5(GetManager(), this, mWriterId, &mStatus) : nullptr;
    KrzDestroyFormatHandler(writer);
    if (file != nullptr) return true;
    mStatus.SetCode(KrzStatusCode::UnknownError, "File not created");
    return false;
}

// --- KrzImporter ------------------------------------------------------------------------------

bool KrzImporter::InitProperties(KrzObject* source) noexcept
{
    return KrzIOBase::InitProperties(source) && MakeHeaderInfo(mHeaderInfo);
}

void KrzImporter::Destruct(bool recursive) noexcept
{
    // Closes the reader and thereby joins a running import before anything it may use is released.
    Reset();
    detail::KrzIODelete(mHeaderInfo);
    mHeaderInfo = nullptr;
    DestroyOwnSettings(mSettings, mSettingsOwnedByCaller);
    mTakes.Free();
    KrzIOBase::Destruct(recursive);
}

void KrzImporter::JoinWorker()
{
    JoinRun(mWorker, mImportResult, mImportRunning, this);
}

void KrzImporter::UseSettingsTree(KrzIOSettings* settings, std::uint8_t flag)
{
    UseSettings(this, mSettings, mSettingsOwnedByCaller, settings, flag);
}

// Counterpart of the exporter's choice: by extension, else the native reader. Without a registry
// the id is -1, for which InstantiateReader finds no reader.
std::int32_t KrzImporter::ReaderIdForFile(const char* fileName) const noexcept
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    if (registry == nullptr) return -1;
    int id = -1;
    if (registry->DetectReaderFileFormat(fileName, id) && id >= 0) return id;
    return registry->GetNativeReaderFormat();
}

bool KrzImporter::IsNativeFormat() const noexcept
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    return registry != nullptr && registry->IsNativeReaderFormat(mReaderId);
}

// Compares the name set by Setup with the extension of the native reader, whatever reader was
// really chosen; IsNativeFormat answers for the chosen one.
bool KrzImporter::IsNativeExtension() const noexcept
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    if (registry == nullptr) return false;
    const char* native = registry->GetReaderExtension(registry->GetNativeReaderFormat());
    if (native == nullptr) return false;
    const KrzString extension = KrzPathGetExtension(mFileName.Text());
    return !extension.IsEmpty() && extension.CompareIgnoreCase(native) == 0;
}

void KrzImporter::CloseReader()
{
    // A reader is never destroyed under a running import.
    JoinWorker();
    // The reader goes before the file it may have been opened on.
    KrzDestroyFormatHandler(mReader);
    mReader = nullptr;
    ResetFileFacts();
    // The importer owns a file it was given; nothing else destroys it.
    detail::KrzIODelete(mFile);
    mFile = nullptr;
    mStream = nullptr;
    mStreamData = nullptr;
    // Cleared together with the reader, so mOptionsRead being true implies that mReader exists.
    // KeepTakeSelection relies on that.
    mOptionsRead = false;
}

// Values reported until an open fills them in. A time mode of 0 means that none is known. The
// version numbers are not reset here, so they survive CloseReader and can still be asked for after
// a file was refused for its version.
void KrzImporter::ResetFileFacts()
{
    mAxis = KrzAxisConvention(2, 2, 0);
    mUnit = KrzSceneUnit(1.0, 1.0);
    mStatistics.Reset();
    mTimeMode = 0;
}

void KrzImporter::DestroyTakes()
{
    for (int i = 0; i < mTakes.GetCount(); ++i) detail::KrzIODelete(mTakes[i]);
    mTakes.Free();
}

// Copies the user's choices from mTakes to the reader's own list. It must run before ReadTakeInfo,
// which destroys mTakes. Takes without a counterpart keep the selection the reader gave them.
void KrzImporter::KeepTakeSelection()
{
    KrzArray<KrzTakeInfo*>* takes = mOptionsRead ? mReader->QueryTakeList() : nullptr;
    if (takes == nullptr) return;
    for (int i = 0; i < takes->GetCount(); ++i) {
        KrzTakeInfo* take = (*takes)[i];
        if (take == nullptr) continue;
        // The same file lists the same takes: by position, else by name.
        const KrzTakeInfo* chosen = i < mTakes.GetCount() ? mTakes[i] : nullptr;
        // Positions can differ because ReadTakeInfo leaves out null entries: a reader list of A,
        // null, B is kept as A, B, so B at position 2 is found by name at 1. Trying the position
        // first keeps takes of equal name apart.
        if (chosen == nullptr || chosen->name != take->name) {
            chosen = nullptr;
            for (int k = 0; k < mTakes.GetCount() && chosen == nullptr; ++k) {
                if (mTakes[k] != nullptr && mTakes[k]->name == take->name) chosen = mTakes[k];
            }
        }
        if (chosen != nullptr) take->selected = chosen->selected;
    }
}

void KrzImporter::Reset()
{
    // Comes first because it joins the worker; the takes and scene information below are then no
    // longer in use. The settings and the reader id are left for the Setup methods to replace.
    CloseReader();
    DestroyTakes();
    mActiveTakeName.Clear();
    if (mSceneInfo != nullptr) mSceneInfo->Destroy();
    mSceneInfo = nullptr;
    mMajor = mMinor = mRevision = 0;
    mFileName.Clear();
    mStatus.Clear();
    if (mHeaderInfo != nullptr) mHeaderInfo->Reset();
}

// On failure it also disposes of a given file, so the caller just returns false and must not touch
// the file again. The mark is the caller's, taken before this call.
bool KrzImporter::InstantiateReader(KrzFile* givenFile, const KrzAllocationMark& memory)
{
    const KrzFormatRegistry* registry = RegistryOf(this);
    mReader = registry != nullptr ? registry->InstantiateReader(GetManager(), this, mReaderId) : nullptr;
    if (mReader != nullptr) return true;
    // A probe that ran out of memory says nothing about the file.
    if (KrzAllocationFailedSince(memory)) mStatus.Set(KrzStatusCode::InsufficientMemory);
    // A source the native probes found to be no scene file at all keeps their report (code 7).
    else if (mStatus.code != KrzStatusCode::InvalidFile)
        mStatus.SetCode(KrzStatusCode::UnknownError, "Unexpected file type");
    if (givenFile != nullptr) detail::KrzIODelete(givenFile);
    // Cleared along with the file just deleted, or the next CloseReader would delete it a second
    // time.
    mFile = nullptr;
    mStream = nullptr;
    mStreamData = nullptr;
    return false;
}

bool KrzImporter::FinishOpen(const KrzAllocationMark& memory)
{
    // An open that lost an allocation may have read less of the header than the file holds.
    if (KrzAllocationFailedSince(memory)) return FailOpenForMemory();
    // Copies the facts into members, so the getters answer from the importer without going back to
    // the reader.
    mReader->QueryAxisAndUnit(mAxis, mUnit);
    mReader->QueryTimeMode(mTimeMode);
    mReader->QueryObjectCounts(mStatistics);
    mReader->QueryFileVersion(mMajor, mMinor, mRevision);
    // The version limit and the camera record concern native files only; other formats are open at
    // this point.
    if (!IsNativeFormat()) return true;
    if (mHeaderInfo == nullptr) {
        mStatus.Set(KrzStatusCode::UnknownError);
        return false;
    }
    // Major 7 is the last one accepted: 7.5 goes on, while 8.0 is closed again with
    // UnsupportedFileVersion.
    if (mMajor <= 7) {
        KrzCameraResolution& record = mHeaderInfo->cameraResolution;
        record.present =
            mReader->QueryCameraResolution(record.cameraName, record.resolutionMode, record.width, record.height);
        // Copying the two names may itself run out of memory, so the mark is checked once more.
        return !KrzAllocationFailedSince(memory) || FailOpenForMemory();
    }
    mStatus.SetCode(KrzStatusCode::UnsupportedFileVersion, "KRZ File version %d is not supported in this product",
                    static_cast<int>(mMajor));
    CloseReader();
    return false;
}

bool KrzImporter::FailOpenForMemory()
{
    // Set before the close, which leaves the status alone, so the caller still finds the reason
    // afterwards.
    mStatus.Set(KrzStatusCode::InsufficientMemory);
    CloseReader();
    return false;
}

// With a file it is opened and owned by the importer from here on; with null the stored name is
// used. Each failure that follows CloseReader returns false, and the ones handled here close the
// reader again.
bool KrzImporter::OpenFile(KrzFile* file)
{
    if (file == nullptr && mFileName.IsEmpty()) {
        mStatus.SetCode(KrzStatusCode::UnknownError, "Uninitialized filename");
        return false;
    }
    CloseReader();
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Stored only after CloseReader, which deletes whatever mFile holds.
    mFile = file;
    if (!InstantiateReader(file, memory)) return false;
    std::int32_t flags = 0;
    if (mReadGlobalSettings) flags |= KrzFormatReader::ReadGlobalSettingsOnOpen;
    if (mReadStatistics) flags |= KrzFormatReader::ReadStatisticsOnOpen;
    // The flags reach only an open by name; a given file is opened without them.
    const bool opened = file != nullptr ? mReader->OpenKrzFile(file) : mReader->OpenByNameWithFlags(mFileName.Text(), flags);
    if (!opened) {
        // A memory failure replaces any other report; otherwise the status stays as the failed
        // open left it.
        if (KrzAllocationFailedSince(memory)) return FailOpenForMemory();
        CloseReader();
        return false;
    }
    return FinishOpen(memory);
}

bool KrzImporter::OpenStream(KrzStream* stream, void* streamData)
{
    if (stream == nullptr) {
        mStatus.SetCode(KrzStatusCode::UnknownError, "Uninitialized filename");
        return false;
    }
    CloseReader();
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Stored before the reader is made, so the create callback, which is handed this importer,
    // finds the stream already set.
    mStream = stream;
    mStreamData = streamData;
    if (!InstantiateReader(nullptr, memory)) return false;
    if (!mReader->CanReadCallerStreams()) {
        mStatus.SetCode(KrzStatusCode::UnknownError, "Reader doesn't support streams");
        return false;
    }
    if (!mReader->OpenCallerStream(stream, streamData)) {
        if (KrzAllocationFailedSince(memory)) return FailOpenForMemory();
        CloseReader();
        return false;
    }
    return FinishOpen(memory);
}

void KrzImporter::SetProgressTotalFromStatistics()
{
    // Summed in 64 bits: two counts of 2,000,000,000 give 4,000,000,000, which does not fit in 32.
    // An empty or negative sum sets the total to 0.
    std::int64_t total = 0;
    for (int i = 0; i < mStatistics.GetItemCount(); ++i) {
        KrzString name;
        std::int32_t count = 0;
        if (mStatistics.GetItemAt(i, name, count)) total += count;
    }
    mProgress.SetTotal(total > 0 ? static_cast<float>(total) : 0.0f);
}

bool KrzImporter::Setup(const char* fileName, std::int32_t readerId, KrzIOSettings* settings)
{
    // Drops everything from the previous source, status included, before the new settings and name
    // are stored.
    Reset();
    // The own settings tree counts too: a read without it would use other settings than asked for.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    UseSettingsTree(settings, 0);
    if (readerId < 0) readerId = ReaderIdForFile(fileName);
    mReaderId = readerId;
    KrzIOBase::Setup(fileName, readerId, settings);
    // A name that could not be copied is no missing name.
    if (KrzAllocationFailedSince(memory)) return FailOpenForMemory();
    // The file is opened right away, so a missing or unreadable one fails here and not first in
    // Import.
    if (!OpenFile(nullptr)) return false;
    SetProgressTotalFromStatistics();
    return true;
}

bool KrzImporter::SetupStream(KrzStream* stream, void* streamData, std::int32_t readerId, KrzIOSettings* settings)
{
    Reset();
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    UseSettingsTree(settings, 0);
    // The stream names its reader when the caller does not. With a null stream the id stays
    // negative and OpenStream reports the error.
    if (readerId < 0 && stream != nullptr) readerId = stream->GetReaderId();
    mReaderId = readerId;
    if (KrzAllocationFailedSince(memory)) return FailOpenForMemory();
    if (!OpenStream(stream, streamData)) return false;
    SetProgressTotalFromStatistics();
    return true;
}

// The importer takes ownership of the file even when this fails. A null file ends in
// "Uninitialized filename", because Reset has cleared the name.
bool KrzImporter::SetupFromFile(KrzFile* file, KrzIOSettings* settings)
{
    Reset();
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    UseSettingsTree(settings, 0);
    // Id 0 is where the native reader is registered; neither an extension nor the caller chooses
    // here.
    mReaderId = 0;
    if (KrzAllocationFailedSince(memory)) {
        // The file is the importer's from here on: the close destroys it.
        mFile = file;
        return FailOpenForMemory();
    }
    if (!OpenFile(file)) return false;
    SetProgressTotalFromStatistics();
    return true;
}

bool KrzImporter::ReadTakeInfo()
{
    // Pointers handed out earlier by GetTakeInfo end here. A native import comes through this too,
    // so they must be fetched again after it.
    DestroyTakes();
    if (KrzArray<KrzTakeInfo*>* takes = mReader->QueryTakeList()) {
        for (int i = 0; i < takes->GetCount(); ++i) {
            if ((*takes)[i] == nullptr) continue;
            // Copies, so the list belongs to the importer and DestroyTakes can delete it without
            // touching the reader's. A take that cannot be copied or added is left out.
            KrzTakeInfo* copy = detail::KrzIONew<KrzTakeInfo>(*(*takes)[i]);
            if (copy != nullptr && mTakes.Add(copy) < 0) detail::KrzIODelete(copy);
        }
    }
    if (mSceneInfo != nullptr) mSceneInfo->Destroy();
    mSceneInfo = nullptr;
    if (KrzDocumentInfo* info = mReader->QueryDocumentInfo()) {
        mSceneInfo = KrzDocumentInfo::Create(GetManager(), "");
        if (mSceneInfo != nullptr) {
            mSceneInfo->Copy(*info);
            if (KrzThumbnail* thumbnail = info->GetSceneThumbnail()) mSceneInfo->SetSceneThumbnail(thumbnail);
        }
    }
    // Comes from the settings tree, not from the reader's take list, and is empty without settings
    // or without that option.
    mActiveTakeName = StringOption(mSettings, kTakeNameOption);
    mOptionsRead = true;
    return true;
}

bool KrzImporter::ReadFileOptions(bool keepCached)
{
    if (mReader == nullptr && !OpenFile(nullptr)) return false;
    // The argument is inverted: keepCached false asks the reader with true, the same value
    // ImportBody uses to have the options read again. A failure is put into the status only in
    // that case.
    if (mReader->GetOptions(!keepCached)) return ReadTakeInfo();
    if (!keepCached) mStatus.Set(KrzStatusCode::UnknownError);
    return false;
}

// Reads the options on first use and remembers success only, so after a failure the next getter
// tries again. The getters below may therefore open and read the file.
bool KrzImporter::GatherOptions()
{
    return mOptionsRead || ReadFileOptions(false);
}

int KrzImporter::GetTakeCount()
{
    // Zero also stands for options that could not be read; the status tells the two apart.
    return GatherOptions() ? mTakes.GetCount() : 0;
}

// The take stays the importer's own, but its `selected` flag may be changed: KeepTakeSelection
// carries it into a native import.
KrzTakeInfo* KrzImporter::GetTakeInfo(std::int32_t index)
{
    if (!GatherOptions() || index < 0 || index >= mTakes.GetCount()) return nullptr;
    return mTakes[index];
}

KrzString KrzImporter::GetActiveAnimStackName()
{
    return GatherOptions() ? mActiveTakeName : KrzString();
}

KrzDocumentInfo* KrzImporter::GetSceneInfo()
{
    return GatherOptions() ? mSceneInfo : nullptr;
}

bool KrzImporter::ImportBody(KrzDocument* document)
{
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Normally Setup has left an open reader. If it was closed since, the source is opened again
    // by name.
    if (mReader == nullptr && !OpenFile(nullptr)) return false;
    mReader->AttachProgress(&mProgress);
    if (!mExtractionFolder.IsEmpty()) mReader->SetMediaFolder(mExtractionFolder.Text());
    mProgress.Reset();
    if (IsNativeFormat()) {
        // A failure here sets the status, yet the document is still read below.
        if (mReader->GetOptions(true)) {
            // The options are read again, the takes with them: the selection the importer's user
            // made on the list handed out goes to the reader's list, which the read applies.
            KeepTakeSelection();
            ReadTakeInfo();
        } else {
            mStatus.Set(KrzStatusCode::UnknownError);
        }
    }
    const bool result = mReader->ReadDocument(document);
    if (result && document != nullptr) {
        // The reader may leave the document without an information object; one is made so that the
        // scene information and the source URL have a place to go.
        if (document->GetDocumentInfo() == nullptr) document->SetDocumentInfo(KrzDocumentInfo::Create(GetManager(), ""));
        KrzDocumentInfo* info = document->GetDocumentInfo();
        if (mSceneInfo != nullptr && info != nullptr) {
            // Copy overwrites the whole information object, so a URL the read has put there is
            // saved first. It is put back only if it held something.
            const KrzString embedded = info->EmbeddedUrl.GetString();
            info->Copy(*mSceneInfo);
            if (!embedded.IsEmpty()) info->EmbeddedUrl.SetString(embedded);
        }
    }
    SetDocumentUrls(document, KrzPathClean(GetPath().Text()), false);
    mProgress.Complete("");
    // Whatever reader ran: a document read while memory ran short misses something.
    if (KrzAllocationFailedSince(memory)) {
        mStatus.Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    return result;
}

// As with Export, a non-blocking call answers only whether the worker started, and IsImporting
// delivers the outcome. The reader stays open afterwards, so the getters can still be asked.
bool KrzImporter::Import(KrzDocument* document, bool nonBlocking)
{
    JoinWorker();
    // Cleared before the worker exists, so the worker's own reports are never wiped.
    if (nonBlocking) mStatus.Clear();
    if (RunWithProgress(mProgress, nonBlocking, [this, document] { return ImportBody(document); },
                        [this](auto run) { return StartRun(mWorker, mImportResult, mImportRunning, this, run); }))
        return true;
    if (nonBlocking) mStatus.Set(KrzStatusCode::UnknownError);  // no worker started
    return false;
}

bool KrzImporter::IsImporting(bool& result)
{
    return PollRun(mWorker, mImportResult, mImportRunning, this, result);
}

float KrzImporter::GetProgress(KrzString* text)
{
    return mProgress.GetProgress(text);
}

bool KrzImporter::SetProgressCallback(KrzProgressCallback callback, void* userData)
{
    return mProgress.SetCallback(callback, userData);
}

void KrzImporter::GetFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) const noexcept
{
    // Majors 1 to 4 are reported as 5.0.0, so a 3.0.1 file gives 5, 0, 0. A major of 0, before any
    // version was read, and those from 5 up are passed through unchanged.
    if (mMajor >= 1 && mMajor <= 4) {
        major = 5;
        minor = 0;
        revision = 0;
        return;
    }
    major = mMajor;
    minor = mMinor;
    revision = mRevision;
}

bool KrzImporter::GetAxisInfo(KrzAxisConvention* axis, KrzSceneUnit* unit) const noexcept
{
    // Both outputs are required; with either one null nothing is written.
    if (axis == nullptr || unit == nullptr) return false;
    *axis = mAxis;
    *unit = mUnit;
    return true;
}

bool KrzImporter::GetFrameRate(std::int32_t& timeMode) const noexcept
{
    // Zero is the value set by ResetFileFacts, so the output stays untouched when no file is open
    // or the reader gave no time mode.
    if (mTimeMode == 0) return false;
    timeMode = mTimeMode;
    return true;
}

bool KrzImporter::GetStatistics(KrzStatistics* statistics) const noexcept
{
    if (statistics == nullptr) return false;
    *statistics = mStatistics;
    return true;
}

bool KrzImporter::GetCameraResolution(KrzString& cameraName, KrzString& resolutionMode, double& width,
                                      double& height) const noexcept
{
    if (mHeaderInfo == nullptr) return false;
    const KrzCameraResolution& record = mHeaderInfo->cameraResolution;
    // Set by FinishOpen from the reader's answer, and only for native files. Without it the
    // outputs are left unchanged.
    if (!record.present) return false;
    cameraName = record.cameraName;
    resolutionMode = record.resolutionMode;
    width = record.width;
    height = record.height;
    return true;
}

void KrzImporter::SetEmbeddingExtractionFolder(const char* folder)
{
    // Null and "" both clear the folder, and ImportBody then leaves the reader's media folder
    // alone. It takes effect at the next import, not on one already running.
    mExtractionFolder = folder != nullptr ? folder : "";
}

bool KrzImporter::ImportLegacyScene(KrzScene* scene, KrzFieldFile* file)
{
    const KrzNativeFormatTable table = KrzGetNativeFormatTable();
    KrzFormatReader* reader =
        table.readers[0] != nullptr ? table.readers[0](GetManager(), this, mReaderId, &mStatus) : nullptr;
    // A null scene or an object of another class fails like an unreadable file, with the plain
    // UnknownError, and the temporary reader is destroyed either way.
    return WithNestedHandler(reader, file, mStatus, nullptr, [&](KrzFormatReader* v5) {
        return scene != nullptr && scene->IsA(KrzScene::ClassId) && table.readLegacyScene != nullptr &&
               table.readLegacyScene(v5, scene, file);
    });
}

bool KrzImporter::ReadLegacyOptions(KrzFieldFile* file)
{
    const KrzNativeFormatTable table = KrzGetNativeFormatTable();
    KrzFormatReader* reader =
        table.readers[0] != nullptr ? table.readers[0](GetManager(), this, mReaderId, &mStatus) : nullptr;
    // Works through a temporary version 5 reader as well, so mReader and the takes already
    // gathered are not replaced by this call.
    return WithNestedHandler(reader, file, mStatus, nullptr, [&](KrzFormatReader* v5) {
        return table.readLegacyOptions != nullptr && table.readLegacyOptions(v5, file, true);
    });
}

} // namespace krzsdk
