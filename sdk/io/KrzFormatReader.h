// KrzFormatReader and KrzFormatWriter: the abstract bases of every scene-file reader and writer.
// A reader or writer reports into the status of the front end that asked for it, works for one
// manager and registry format id, and consults (never owns) the IO settings it was given. The
// virtual operations below are the contract the importer and exporter drive, in slot order;
// each non-pure one has the base body described beside it. Nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"

#include <cstdint>
#include <new>
#include <utility>

namespace krzsdk {

class KrzAxisConvention;
class KrzDocument;
class KrzDocumentInfo;
class KrzFieldFile;
class KrzFile;
class KrzIOSettings;
class KrzManager;
class KrzNode;
class KrzObject;
class KrzProgress;
class KrzScene;
class KrzSceneUnit;
class KrzStatistics;
class KrzStatus;
class KrzStream;
class KrzTakeInfo;
struct KrzCameraResolution;

// What readers and writers share: manager, format id and status, none of them owned.
class KrzFormatHandler {
public:
    virtual ~KrzFormatHandler() = default;
    KrzFormatHandler(const KrzFormatHandler&) = delete;
    KrzFormatHandler& operator=(const KrzFormatHandler&) = delete;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetFormatId() const noexcept { return mFormatId; }
    KrzStatus* GetStatus() const noexcept { return mStatus; }

protected:
    KrzFormatHandler(KrzManager* manager, int formatId, KrzStatus* status) noexcept
        : mManager(manager), mFormatId(formatId), mStatus(status)
    {}

private:
    KrzManager* mManager;
    int mFormatId;
    KrzStatus* mStatus;
};

// Readers and writers live in blocks from the SDK allocation hooks: made by KrzNewFormatHandler
// (null when memory is short), destroyed through their virtual destructor by
// KrzDestroyFormatHandler (null is accepted). Derived classes use single inheritance.
template <typename T, typename... Args>
T* KrzNewFormatHandler(Args&&... args) noexcept
{
    void* block = KrzMalloc(sizeof(T));
    if (block == nullptr) return nullptr;
    return ::new (block) T(std::forward<Args>(args)...);
}

inline void KrzDestroyFormatHandler(KrzFormatHandler* handler) noexcept
{
    if (handler == nullptr) return;
    handler->~KrzFormatHandler();
    KrzFree(handler);
}

class KrzFormatReader : public KrzFormatHandler {
public:
    // Open flags of OpenByNameWithFlags.
    enum : std::int32_t { ReadGlobalSettingsOnOpen = 0x1, ReadStatisticsOnOpen = 0x2 };

    KrzFormatReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    // Frees the camera-resolution record and removes a temporary copy made by OpenKrzFile.
    ~KrzFormatReader() override;

    // Base: all three 0, false.
    virtual bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision);
    // The file stays the caller's (it is never closed or destroyed here). A file named on disk
    // is opened by that name; any other (a memory file) is copied into a private temporary file
    // that is opened by name and removed when the open fails or the reader is destroyed.
    virtual bool OpenKrzFile(KrzFile* file);
    // Base: the flags are ignored; OpenFile with the name.
    virtual bool OpenByNameWithFlags(const char* name, std::int32_t flags);
    // Base: false.
    virtual bool OpenCallerStream(KrzStream* stream, void* userData);
    virtual bool OpenFile(const char* name) = 0;
    virtual bool CloseFile() = 0;
    virtual bool IsOpen() = 0;
    // Gathers the take list and scene information; parse asks to read the take list too.
    virtual bool GetOptions(bool parse) = 0;
    virtual bool ReadDocument(KrzDocument* document) = 0;
    // Base: reads nothing.
    virtual void ReadExtensionParameterObject(KrzObject* parameters);
    // Base: false, outputs untouched.
    virtual bool QueryAxisAndUnit(KrzAxisConvention& axis, KrzSceneUnit& unit);
    // Base: false.
    virtual bool QueryObjectCounts(KrzStatistics& statistics);
    // Base: 0, false.
    virtual bool QueryTimeMode(std::int32_t& timeMode);
    // Base: null. Owned by the reader.
    virtual KrzDocumentInfo* QueryDocumentInfo();
    // Base: null. Owned by the reader.
    virtual KrzArray<KrzTakeInfo*>* QueryTakeList();
    // False (outputs untouched) until SetCameraResolution stored a record; then its four values.
    virtual bool QueryCameraResolution(KrzString& cameraName, KrzString& resolutionMode, double& width,
                                       double& height);
    virtual KrzIOSettings* GetSettingsTree();
    virtual void SetSettingsTree(KrzIOSettings* settings);
    // Base: nothing.
    virtual void AttachProgress(KrzProgress* progress);
    // Base: nothing.
    virtual void SetMediaFolder(const char* folder);
    // Base: false.
    virtual bool CanReadCallerStreams();
    // Appends "\n    " and the name of every node under (and including) root whose name a node
    // visited before already had, each distinct name once; true when there was none.
    virtual bool ListDuplicateNodeNames(KrzNode* root, KrzString& list);

    // The registry's built-in flag of the reader id; false without a manager or outside the table.
    bool IsBuiltInFormat() const noexcept;
    // Stores the values only while no record is present; a later call changes nothing.
    void SetCameraResolution(const char* cameraName, const char* resolutionMode, double width, double height) noexcept;
    // The plug-in parameters block of a file: hands them to the loaded plug-in of that name and
    // version, or notes the missing extension in the manager's notification log.
    void ReadExtensionParameters(const char* pluginName, const char* pluginVersion);
    void NotifyPluginsReadBegin(KrzDocument* document);
    void NotifyPluginsReadEnd(KrzDocument* document);

    // The temporary copy made by OpenKrzFile; empty when none exists.
    const KrzString& GetTemporaryCopyPath() const noexcept { return mTemporaryCopy; }

private:
    void RemoveTemporaryCopy() noexcept;

    KrzCameraResolution* mCameraResolution;
    KrzIOSettings* mSettings = nullptr;
    KrzString mTemporaryCopy;
};

class KrzFormatWriter : public KrzFormatHandler {
public:
    KrzFormatWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    ~KrzFormatWriter() override;

    // Base: false.
    virtual bool CreateOnCallerStream(KrzStream* stream, void* userData);
    virtual bool CreateFile(const char* name) = 0;
    virtual bool CloseFile() = 0;
    virtual bool IsOpen() = 0;
    // Puts the writer's preferred values into the IO settings.
    virtual void SetDefaultOptions() = 0;
    virtual bool WriteDocument(KrzDocument* document) = 0;
    // Converts the scene into the form the file version needs; RestoreScene undoes it.
    virtual void PrepareScene(KrzScene* scene) = 0;
    virtual void RestoreScene(KrzScene* scene) = 0;
    // Base: writes nothing.
    virtual void WriteExtensionParameterObject(KrzObject* parameters);
    // The first node of the root's single-child chain that carries object flag 0x8; null when
    // the root has not exactly one child or the chain forks or ends first.
    virtual KrzNode* FindSingleChildRoot(KrzScene* scene);
    // Appends "\n    " and the name of the node and of every node below it whose name holds a
    // space, tab or newline, in tree order; true when there was none.
    virtual bool ListNodeNamesWithBlanks(KrzNode* node, KrzString& list);
    virtual KrzIOSettings* GetSettingsTree();
    virtual void SetSettingsTree(KrzIOSettings* settings);
    // Base: nothing.
    virtual void AttachProgress(KrzProgress* progress);
    // Base: false.
    virtual bool CanWriteCallerStreams();

    // Always true.
    bool SetFileVersion(KrzString versionName) noexcept;
    const KrzString& GetFileVersion() const noexcept { return mFileVersion; }
    void SetSamplingRate(double rate) noexcept { mSamplingRate = rate; }
    double GetSamplingRate() const noexcept { return mSamplingRate; }
    void SetMode(std::int32_t mode) noexcept { mMode = mode; }
    std::int32_t GetMode() const noexcept { return mMode; }
    // The registry's built-in flag of the writer id; false without a manager or outside the table.
    bool IsBuiltInFormat() const noexcept;
    // One "PluginParameters" field per loaded plug-in; withIds puts the parameters object's id
    // (its unique object id) first.
    void WriteExtensionParameters(KrzFieldFile* file, bool withIds);
    void NotifyPluginsWriteBegin(KrzDocument* document);
    void NotifyPluginsWriteEnd(KrzDocument* document);

private:
    KrzString mFileVersion;
    double mSamplingRate = 0.0;
    std::int32_t mMode = 0;
    KrzIOSettings* mSettings = nullptr;
};

} // namespace krzsdk
