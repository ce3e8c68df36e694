// KrzSkeletonFileReader and KrzSkeletonFileWriter: the opening and closing that the skeleton text
// formats (BVH, HTR) share around their engine. The reader keeps the opened path, which names the
// take; the writer's engine writes to a temporary file that only a successful close puts in place.
// The engine is made and freed by the allocation policy (the engine's own operator new by default).
// Failures set status code 1 with the texts of KrzMotionStatus.
#pragma once

#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "io/KrzFormatReader.h"
#include "io/KrzIOBase.h"

#include <cstring>

namespace krzsdk {

template <class Engine>
struct KrzEngineNew {
    static Engine* Make() noexcept { return new Engine(false); }
    static void Free(Engine* engine) noexcept { delete engine; }
};

// What the reads of the skeleton formats share, apart from their engine.
class KrzSkeletonFileReaderBase : public KrzFormatReader {
public:
    using KrzFormatReader::KrzFormatReader;

protected:
    bool Fail(const char* message) noexcept { return KrzMotionFail(GetStatus(), message); }
    // "File is corrupted (or invalid)", or the memory status when an allocation failed since `memory`.
    bool FailRead(const KrzAllocationMark& memory) noexcept;
    // The number of frames a read takes: the import's frame count, at most the file's (which the
    // import settings then hold), never negative.
    std::int32_t FramesToRead(std::int32_t fileFrames) noexcept;
    // The first key time (the import start) and the frame period of `count` frames; false when
    // their times do not fit the time range.
    bool FrameTimes(KrzScene* scene, std::int32_t count, KrzTimeValue& start, KrzTimeValue& period) noexcept;
    // Puts a skeleton built detached below the scene root; when names below `checked` clash
    // (listed in the status after "Duplicate names found in <file>:") the tree is destroyed and
    // the result is false.
    bool AttachSkeleton(KrzScene* scene, KrzNode* top, KrzNode* checked, const char* path);
};

template <class Engine, class Alloc = KrzEngineNew<Engine>>
class KrzSkeletonFileReader : public KrzSkeletonFileReaderBase {
public:
    KrzSkeletonFileReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : KrzSkeletonFileReaderBase(manager, formatId, status)
    {}
    // With an importer its IO settings become the settings tree.
    KrzSkeletonFileReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
        : KrzSkeletonFileReaderBase(manager, formatId, status)
    {
        if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
    }
    ~KrzSkeletonFileReader() override { Alloc::Free(mEngine); }

    // Closes an open engine first.
    bool OpenFile(const char* name) override
    {
        if (mEngine != nullptr) CloseFile();
        mEngine = Alloc::Make();
        if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
        mEngine->SetSettings(GetSettingsTree());
        if (name == nullptr || name[0] == '\0' || !mEngine->Open(name, "r")) {
            Discard();
            return Fail(KrzMotionStatus::NotOpened);
        }
        // The path names the take: without it a read would key an unnamed stack.
        if (!mPath.AssignBuffer(std::strlen(name), name)) {
            Discard();
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        return true;
    }
    bool CloseFile() override
    {
        mPath.Clear();
        if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
        Discard();
        return true;
    }
    bool IsOpen() override { return mEngine != nullptr; }

    Engine* GetEngine() const noexcept { return mEngine; }

protected:
    Engine* mEngine = nullptr;
    KrzString mPath;

private:
    void Discard() noexcept
    {
        Alloc::Free(mEngine);
        mEngine = nullptr;
    }
};

template <class Engine, class Alloc = KrzEngineNew<Engine>>
class KrzSkeletonFileWriter : public KrzFormatWriter {
public:
    KrzSkeletonFileWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : KrzFormatWriter(manager, formatId, status)
    {}
    KrzSkeletonFileWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
        : KrzFormatWriter(manager, formatId, status)
    {
        if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
    }
    // An unfinished file never replaces the old one.
    ~KrzSkeletonFileWriter() override { Alloc::Free(mEngine); }

    bool CreateFile(const char* name) override
    {
        Alloc::Free(mEngine);
        mEngine = Alloc::Make();
        if (mEngine != nullptr) mEngine->SetSettings(GetSettingsTree());
        if (mEngine == nullptr || name == nullptr || name[0] == '\0' || !mEngine->Open(name, "w")) {
            Discard();
            if (GetStatus() != nullptr)
                GetStatus()->SetCode(KrzStatusCode::UnknownError, KrzMotionStatus::CannotWrite, name != nullptr ? name : "");
            return false;
        }
        return true;
    }
    // "File not opened" without an engine, "File not written" when the file could not be put in
    // place.
    bool CloseFile() override
    {
        if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
        const bool closed = mEngine->Close();
        Discard();
        return closed || Fail(KrzMotionStatus::NotWritten);
    }
    bool IsOpen() override { return mEngine != nullptr; }

protected:
    bool Fail(const char* message) noexcept { return KrzMotionFail(GetStatus(), message); }
    void Discard() noexcept
    {
        Alloc::Free(mEngine);
        mEngine = nullptr;
    }

    Engine* mEngine = nullptr;
};

} // namespace krzsdk
