// KrzMotionReader: the marker-file reader shared by AOA/MCD, TRC and C3D. A format supplies its
// engine (CreateEngine) and its fixed import options (ApplyFormatOptions); this class turns the
// engine's markers into optical marker nodes under one reference node ("<format>:optical" or
// "<format>:reference") below the scene root, keys their translation and occlusion in the first
// layer of an animation stack named after the file, and records the take's time span.
//
// Every frame is read before a node is made, so a file that fails leaves the scene untouched.
// Header counts are untrusted: names and frames take memory only as the engine delivers them, and
// a file holding fewer frames or markers than its header states fails. A plain import (no
// GetOptions before it) reads the whole file: an unset "MotionFrameCount" means the file's own
// frame count. Failures set status code 1 with the texts of KrzMotionStatus.
#pragma once

#include "formats/motion/KrzMarkerFileEngine.h"
#include "foundation/KrzMemory.h"
#include "io/KrzFormatReader.h"

namespace krzsdk {

class KrzImporter;
class KrzIOInfo;
class KrzNode;
class KrzProgress;
class KrzScene;

class KrzMotionReader : public KrzFormatReader {
public:
    // `description` ("Adaptive Optics AOA File Importer") and `formatName` ("AOA", which names
    // the reference node) are copied. With an importer its IO settings become the settings tree.
    KrzMotionReader(KrzManager* manager, int formatId, KrzStatus* status, const char* description,
                    const char* formatName) noexcept;
    KrzMotionReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status,
                    const char* description, const char* formatName) noexcept;
    // Destroys an open engine.
    ~KrzMotionReader() override;

    // Closes an open engine first; "File not opened" when the engine cannot be had.
    bool OpenFile(const char* name) override;
    // "File not opened" without an engine.
    bool CloseFile() override;
    bool IsOpen() override { return mEngine != nullptr; }
    // The header's start, frame count and rate become MotionStart, MotionFrameCount and
    // MotionFrameRate; then ApplyFormatOptions. "File not opened" / "File is corrupted (or
    // invalid)" on failure.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
    // Checked between frames: a cancelled read fails and leaves the scene untouched.
    void AttachProgress(KrzProgress* progress) override { mProgress = progress; }

    // The format's engine opened for reading ("r", or "rb" for binary engines); null (nothing
    // left open) when the path cannot be opened.
    virtual KrzMarkerFileEngine* CreateEngine(const char* path) = 0;
    // Sets the format's fixed import options; runs at the end of GetOptions.
    virtual void ApplyFormatOptions() = 0;

    KrzMarkerFileEngine* GetEngine() const noexcept { return mEngine; }
    const KrzString& GetFilePath() const noexcept { return mPath; }
    const KrzString& GetDescription() const noexcept { return mDescription; }
    const KrzString& GetFormatName() const noexcept { return mFormatName; }

protected:
    // Writes one import "Motion_Base" option (the last path word); false without settings.
    bool SetImportOption(const char* key, bool value) noexcept;

private:
    struct FrameStore;
    bool Fail(const char* message) noexcept;
    // "File is corrupted (or invalid)", or the memory status when an allocation failed since.
    bool FailRead(const KrzAllocationMark& memory) noexcept;
    bool ReadFrames(FrameStore& frames, std::int32_t markerCount, std::int32_t count, const KrzTimeValue& period,
                    std::int32_t& excess) noexcept;
    // The marker nodes and their reference node, attached below the root; false (nothing left
    // in the scene) when the names clash or memory is short.
    bool BuildNodes(KrzScene* scene, const KrzMotionNameList& names, std::int32_t excess,
                    KrzArray<KrzNode*>& nodes) noexcept;
    bool KeyMarkers(KrzScene* scene, const KrzArray<KrzNode*>& nodes, const FrameStore& frames, std::int32_t count,
                    const KrzTimeValue& start, const KrzTimeValue& period, double scale) noexcept;

    KrzMarkerFileEngine* mEngine = nullptr;
    KrzString mPath;
    KrzString mDescription;
    KrzString mFormatName;
    KrzProgress* mProgress = nullptr;
};

} // namespace krzsdk
