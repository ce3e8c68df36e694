// KrzIOBase and the importer and exporter front ends. A front end picks its reader or writer from
// the manager's format registry (by id, else by the file name's extension), owns it for the work,
// hands it the IO settings and a progress object, and reports every failure in its own status.
// A non-blocking import or export runs the same body on one worker thread; until IsImporting /
// IsExporting has returned false the caller must leave the front end, its reader or writer and
// the document alone. A set-up, a new run, a reset and destruction wait for a held worker first.
// A KrzFile given to the importer is the importer's: it destroys it when it closes the reader.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzAxisConvention.h"
#include "objects/KrzObject.h"
#include "objects/KrzStatistics.h"

#include <atomic>
#include <cstdint>

namespace krzsdk {

struct KrzAllocationMark;
class KrzDocument;
class KrzDocumentInfo;
class KrzFieldFile;
class KrzFile;
class KrzFileHeaderInfo;
class KrzFormatReader;
class KrzFormatWriter;
class KrzIOSettings;
class KrzScene;
class KrzStream;
class KrzTakeInfo;

class KrzIOBase : public KrzObject {
    KRZ_OBJECT_CLASS(KrzIOBase, KrzObject)

    // Clears object flag 0x4 after the object's construction.
    bool InitProperties(KrzObject* source) noexcept override;

    // Stores the name, clears the status, true.
    virtual bool Setup(const char* fileName, std::int32_t formatId, KrzIOSettings* settings);
    virtual KrzString GetPath() const;

    KrzStatus& GetStatus() noexcept { return mStatus; }
    const KrzStatus& GetStatus() const noexcept { return mStatus; }

protected:
    KrzStatus mStatus;
    KrzString mFileName;
};

class KrzExporter : public KrzIOBase {
    KRZ_OBJECT_CLASS(KrzExporter, KrzIOBase)

    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // True unless memory ran short ("Insufficient memory"); a negative writer id is chosen from
    // the name's extension. An empty name is accepted here and fails at export.
    bool Setup(const char* fileName, std::int32_t writerId, KrzIOSettings* settings) override;
    // True unless memory ran short; a negative id is taken from the stream's preferred writer.
    // The name stays.
    virtual bool SetupStream(KrzStream* stream, void* streamData, std::int32_t writerId, KrzIOSettings* settings);
    // Settings given: own settings are destroyed, the given ones are the caller's. Null: caller's
    // settings are forgotten; own ones destroyed when flag is 1. With flag 0 and no settings left,
    // a fresh own "IOSRoot" tree is made.
    virtual void UseSettingsTree(KrzIOSettings* settings, std::uint8_t flag);
    void SetIOSettings(KrzIOSettings* settings) { UseSettingsTree(settings, 1); }
    KrzIOSettings* GetIOSettings() const noexcept { return mSettings; }
    bool OwnsIOSettings() const noexcept { return mSettings != nullptr && !mSettingsOwnedByCaller; }

    // Blocking: the export's result. Non-blocking: true when the worker started (no status is
    // set otherwise). A null document fails with code 3 before any output is made.
    bool Export(KrzDocument* document, bool nonBlocking = false);
    // True while a non-blocking export runs; once it ended, waits for the worker, stores its
    // result in `result` and returns false. Without a worker: false, `result` untouched.
    bool IsExporting(bool& result);
    float GetProgress(KrzString* text = nullptr);
    // False, the callback kept, while an export runs: a callback stays for the whole run.
    bool SetProgressCallback(KrzProgressCallback callback, void* userData);

    std::int32_t GetWriterId() const noexcept { return mWriterId; }
    bool IsNativeFormat() const noexcept;
    // The version names the chosen writer can write, or null.
    const char* const* GetCurrentWriterVersions() const noexcept;
    // False with "Insufficient memory" when the name could not be stored; the exports then fail
    // the same way until a later call stores one.
    bool SetFileVersion(KrzString versionName, std::int32_t mode);
    // Stored only for a non-empty mode and both sizes above 0.
    void SetCameraResolution(KrzString cameraName, KrzString resolutionMode, double width, double height);
    KrzFileHeaderInfo* GetHeaderInfo() const noexcept { return mHeaderInfo; }
    bool SetDefaultWriterOptions();
    // The scene of a nested document through a temporary version 5 writer.
    bool WriteEmbeddedScene(KrzScene* scene, KrzFieldFile* file);
    // The scene into the current block of a field file another writer has open, in the older
    // native layout (the nested scene of a character pose).
    bool ExportLegacyScene(KrzScene* scene, KrzFieldFile* file) { return WriteEmbeddedScene(scene, file); }
    bool CheckEmbeddedFile(KrzFieldFile* file);
    // The registry's writer for the name's extension, else its native writer.
    std::int32_t WriterIdForFile(const char* fileName) const noexcept;

    KrzStream* GetStream() const noexcept { return mStream; }
    void* GetStreamData() const noexcept { return mStreamData; }
    KrzFormatWriter* GetWriter() const noexcept { return mWriter; }
    const KrzString& GetFileVersion() const noexcept { return mFileVersion; }
    void SetSamplingRate(double rate) noexcept { mSamplingRate = rate; }
    double GetSamplingRate() const noexcept { return mSamplingRate; }
    std::int32_t GetMode() const noexcept { return mMode; }

private:
    struct Worker;

    bool ExportBody(KrzDocument* document);
    bool CreateOutput();
    // Waits for a held worker and frees it; never from the worker itself.
    void JoinWorker();
    void DestroyWriter();
    void ReleaseWriter();
    void CopyRateAndMode();

    std::int32_t mWriterId = -1;
    KrzFormatWriter* mWriter = nullptr;
    Worker* mWorker = nullptr;
    std::atomic<bool> mExportResult{false};
    std::atomic<bool> mExportRunning{false};
    KrzProgress mProgress;
    KrzStream* mStream = nullptr;
    void* mStreamData = nullptr;
    KrzString mFileVersion;
    // The last name given could not be stored: exports fail for memory until one is.
    bool mFileVersionLost = false;
    double mSamplingRate = 0.0;
    std::int32_t mMode = 0;
    KrzFileHeaderInfo* mHeaderInfo = nullptr;
    KrzIOSettings* mSettings = nullptr;
    bool mSettingsOwnedByCaller = true;
};

class KrzImporter : public KrzIOBase {
    KRZ_OBJECT_CLASS(KrzImporter, KrzIOBase)

    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Resets, then opens the file through the reader of the id (negative: from the extension).
    bool Setup(const char* fileName, std::int32_t readerId, KrzIOSettings* settings) override;
    virtual bool SetupStream(KrzStream* stream, void* streamData, std::int32_t readerId, KrzIOSettings* settings);
    // Takes the file (the importer destroys it when it closes the reader, also on failure) and
    // opens it through reader 0.
    bool SetupFromFile(KrzFile* file, KrzIOSettings* settings);
    virtual void UseSettingsTree(KrzIOSettings* settings, std::uint8_t flag);
    void SetIOSettings(KrzIOSettings* settings) { UseSettingsTree(settings, 1); }
    KrzIOSettings* GetIOSettings() const noexcept { return mSettings; }
    bool OwnsIOSettings() const noexcept { return mSettings != nullptr && !mSettingsOwnedByCaller; }

    // Blocking: the import's result. Non-blocking: true with a cleared status when the worker
    // started, else code 1 and false.
    bool Import(KrzDocument* document, bool nonBlocking = false);
    bool IsImporting(bool& result);
    float GetProgress(KrzString* text = nullptr);
    // False, the callback kept, while an import runs: a callback stays for the whole run.
    bool SetProgressCallback(KrzProgressCallback callback, void* userData);

    std::int32_t GetFileFormat() const noexcept { return mReaderId; }
    bool IsNativeFormat() const noexcept;
    bool IsNativeExtension() const noexcept;
    // A major version from 1 to 4 is reported as 5.0.0.
    void GetFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) const noexcept;
    bool GetAxisInfo(KrzAxisConvention* axis, KrzSceneUnit* unit) const noexcept;
    bool GetFrameRate(std::int32_t& timeMode) const noexcept;
    bool GetStatistics(KrzStatistics* statistics) const noexcept;
    bool GetCameraResolution(KrzString& cameraName, KrzString& resolutionMode, double& width,
                             double& height) const noexcept;
    KrzFileHeaderInfo* GetHeaderInfo() const noexcept { return mHeaderInfo; }
    void ParseForGlobalSettings(bool on) noexcept { mReadGlobalSettings = on; }
    void ParseForStatistics(bool on) noexcept { mReadStatistics = on; }
    void SetEmbeddingExtractionFolder(const char* folder);
    const char* GetEmbeddingExtractionFolder() const noexcept { return mExtractionFolder.Text(); }
    // The same folder under the names the archive readers use (null or empty stored as empty).
    void SetExtractionFolder(const char* folder) { SetEmbeddingExtractionFolder(folder); }
    const char* GetExtractionFolder() const noexcept { return GetEmbeddingExtractionFolder(); }
    KrzFile* GetFile() const noexcept { return mFile; }
    KrzStream* GetStream() const noexcept { return mStream; }
    void* GetStreamData() const noexcept { return mStreamData; }
    KrzFormatReader* GetReader() const noexcept { return mReader; }

    bool ReadFileOptions(bool keepCached);
    int GetTakeCount();
    KrzTakeInfo* GetTakeInfo(std::int32_t index);
    KrzString GetActiveAnimStackName();
    KrzDocumentInfo* GetSceneInfo();
    // Nested scenes through a temporary version 5 reader.
    bool ImportLegacyScene(KrzScene* scene, KrzFieldFile* file);
    bool ReadLegacyOptions(KrzFieldFile* file);
    // The registry's reader for the name's extension, else its native reader.
    std::int32_t ReaderIdForFile(const char* fileName) const noexcept;
    void Reset();

private:
    struct Worker;

    bool OpenFile(KrzFile* file);
    bool OpenStream(KrzStream* stream, void* streamData);
    // memory: taken when the open began; a failed allocation since fails it with "Insufficient memory".
    bool InstantiateReader(KrzFile* givenFile, const KrzAllocationMark& memory);
    bool FinishOpen(const KrzAllocationMark& memory);
    bool FailOpenForMemory();
    void CloseReader();
    void JoinWorker();
    void ResetFileFacts();
    void SetProgressTotalFromStatistics();
    bool ReadTakeInfo();
    bool GatherOptions();
    void DestroyTakes();
    // Copies the select flags of the takes handed out onto the reader's freshly read list.
    void KeepTakeSelection();
    bool ImportBody(KrzDocument* document);

    std::int32_t mReaderId = -1;
    KrzFormatReader* mReader = nullptr;
    KrzString mExtractionFolder;
    bool mReadGlobalSettings = false;
    KrzAxisConvention mAxis{2, 2, 0};
    KrzSceneUnit mUnit{1.0, 1.0};
    std::int32_t mTimeMode = 0;
    bool mReadStatistics = true;
    KrzStatistics mStatistics;
    Worker* mWorker = nullptr;
    std::atomic<bool> mImportResult{false};
    std::atomic<bool> mImportRunning{false};
    KrzProgress mProgress;
    KrzFile* mFile = nullptr;
    KrzStream* mStream = nullptr;
    void* mStreamData = nullptr;
    bool mOptionsRead = false;
    KrzArray<KrzTakeInfo*> mTakes;
    KrzDocumentInfo* mSceneInfo = nullptr;
    KrzString mActiveTakeName;
    std::int32_t mMajor = 0;
    std::int32_t mMinor = 0;
    std::int32_t mRevision = 0;
    KrzFileHeaderInfo* mHeaderInfo = nullptr;
    KrzIOSettings* mSettings = nullptr;
    bool mSettingsOwnedByCaller = true;
};

} // namespace krzsdk
