// KrzMotionWriter: the marker-file writer shared by AOA/MCD, TRC and C3D. A format supplies its
// engine (CreateEngine) and its answer to the write options (UsesGlobalPositions); this class
// picks the marked nodes of the scene (depth first from the start node; optical reference nodes
// are never written), samples their global positions and occlusion frame by frame, and hands each
// frame to the engine. Pivots of the exported tree are baked into animation first (at 30 frames
// per second), which changes the scene.
//
// The engine writes to a temporary file beside the target; CloseFile puts it in place only when
// every write succeeded, so a failed, cancelled or out-of-memory write answers false and leaves
// the old file. A plain export (no GetWriteOptions before it) writes the whole take: an unset
// "MotionFrameCount" means the frames of the active stack's time span.
#pragma once

#include "formats/motion/KrzMarkerFileEngine.h"
#include "io/KrzFormatReader.h"

namespace krzsdk {

class KrzExporter;
class KrzIOSettings;
class KrzNode;
class KrzProgress;
class KrzScene;

class KrzMotionWriter : public KrzFormatWriter {
public:
    // `description` ("Adaptive Optics AOA File Exporter") is copied. With an exporter its IO
    // settings become the settings tree.
    KrzMotionWriter(KrzManager* manager, int formatId, KrzStatus* status, const char* description) noexcept;
    KrzMotionWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status,
                    const char* description) noexcept;
    // Destroys an open engine: an unfinished file never replaces the old one.
    ~KrzMotionWriter() override;

    // Status "Cannot open file \"<path>\" for writing" when the engine cannot be had.
    bool CreateFile(const char* name) override;
    // The file takes its name; "File not opened" without an engine, "File not written" when the
    // file could not be put in place.
    bool CloseFile() override;
    bool IsOpen() override { return mEngine != nullptr; }
    // The exporter's write-options operation.
    void SetDefaultOptions() override { GetWriteOptions(); }
    bool GetWriteOptions() { return UsesGlobalPositions(); }
    bool WriteDocument(KrzDocument* document) override;
    void PrepareScene(KrzScene*) override {}
    void RestoreScene(KrzScene*) override {}
    void AttachProgress(KrzProgress* progress) override { mProgress = progress; }

    // The format's engine opened for writing ("w", or "wb" for binary engines); null when it
    // cannot be made.
    virtual KrzMarkerFileEngine* CreateEngine(const char* path) = 0;
    // The format's answer to MotionFromGlobalPosition; formats may force export options here.
    virtual bool UsesGlobalPositions() = 0;
    // Runs before anything is written; false ends the write with false (status as the format
    // set it). The base accepts every scene.
    virtual bool PrepareMotionScene(KrzScene* scene);

    KrzMarkerFileEngine* GetEngine() const noexcept { return mEngine; }
    const KrzString& GetDescription() const noexcept { return mDescription; }

    // The frames an export writes: "MotionFrameCount" once something set it, else the frames
    // from `start` through the end of the active stack's local time span (at least 1).
    static std::int32_t ExportFrameCount(KrzScene* scene, KrzIOSettings* settings, const KrzTimeValue& start,
                                         const KrzTimeValue& period) noexcept;
    // The marker name of a node: its name after the last ":".
    static KrzString MarkerName(const char* nodeName) noexcept;

protected:
    // Writes one export "Motion_Base" option (the last path word); false without settings.
    bool SetExportOption(const char* key, bool value) noexcept;

private:
    bool WriteMarkedNodes(KrzDocument* document);
    bool Fail(const char* message) noexcept;
    void CollectNodes(KrzNode* node, KrzArray<KrzNode*>& nodes) noexcept;

    KrzMarkerFileEngine* mEngine = nullptr;
    KrzString mPath;
    KrzString mDescription;
    KrzProgress* mProgress = nullptr;
};

} // namespace krzsdk
