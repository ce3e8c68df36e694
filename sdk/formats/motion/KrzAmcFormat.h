// KrzAmcReader and KrzAmcWriter: the Acclaim AMC motion reader and writer of the format
// registry. Both need the skeleton model an ASF import or export left in the IO settings' motion
// record of their side; without one they fail with code 1 and an empty text.
//
// The reader keys the model's bones and hands the curves to the skeleton nodes in a new take
// named after the file (" 1", " 2" ... appended while the name is taken); a failed read leaves no
// curve behind. The writer bakes the skeleton's pivots into animation (this changes the scene),
// binds the model to the nodes and samples them frame by frame; a failed, cancelled or unclosed
// write leaves the old file.
#pragma once

#include "formats/motion/KrzAmcEngine.h"
#include "formats/motion/KrzAsfFormat.h"

namespace krzsdk {

class KrzExporter;
class KrzImporter;
class KrzNode;
class KrzProgress;

class KrzAmcReader : public KrzSkeletonFileReader<KrzAmcEngine, KrzAcclaimEngineNew<KrzAmcEngine>> {
public:
    using KrzSkeletonFileReader::KrzSkeletonFileReader;

    // The engine takes the attached progress.
    bool OpenFile(const char* name) override;
    // Resets the import motion settings (releasing an owned ASF model), writes the AMC import
    // options and scans the file for its rate, start and frame count.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
    // Checked between frames: a cancelled read fails and leaves the document as it was.
    void AttachProgress(KrzProgress* progress) override;

    const KrzString& GetFilePath() const noexcept { return mPath; }
    // The take name a read into the document would use.
    static KrzString UniqueTakeName(KrzScene* scene, const char* path) noexcept;

private:
    KrzProgress* mProgress = nullptr;
};

class KrzAmcWriter : public KrzSkeletonFileWriter<KrzAmcEngine, KrzAcclaimEngineNew<KrzAmcEngine>> {
public:
    using KrzSkeletonFileWriter::KrzSkeletonFileWriter;

    void SetDefaultOptions() override { GetWriteOptions(); }
    bool GetWriteOptions() noexcept;
    bool WriteDocument(KrzDocument* document) override;
    void PrepareScene(KrzScene*) override {}
    void RestoreScene(KrzScene*) override {}
    // Checked between frames: a cancelled write fails and leaves the old file.
    void AttachProgress(KrzProgress* progress) override { mProgress = progress; }

    // The pivot preparation of the export: the motion of every node of the tree re-expressed with
    // its rotation offset and pre-rotation only (pivots, scaling offsets and post-rotation neutral).
    static void PreparePivots(KrzNode* skeletonRoot) noexcept;

private:
    bool WriteFrames(KrzDocument* document);

    KrzProgress* mProgress = nullptr;
};

} // namespace krzsdk
