// KrzHtrWriter: the marked single-child root of a scene and its subtree as a Motion Analysis HTR
// file. Childless nodes whose name holds "_End" are end sites, neither written nor counted. The
// written tree's pivots are first brought to the rotation-offset-and-pre-rotation form (the
// animation rebaked at 30 frames per second) and a rest pose "<name>_RESTPOSE" gives the base
// positions back; both change the scene. Frames are sampled in single precision, as keys.
//
// The engine writes to a temporary file beside the target that CloseFile puts in place only when
// every write succeeded: a failed, refused or out-of-memory write answers false and leaves the old
// file.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzVector.h"
#include "formats/motion/KrzHtrEngine.h"
#include "formats/motion/KrzSkeletonFileIO.h"

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimLayer;
class KrzExporter;
class KrzNode;

class KrzHtrWriter : public KrzSkeletonFileWriter<KrzHtrEngine> {
public:
    using KrzSkeletonFileWriter::KrzSkeletonFileWriter;

    void SetDefaultOptions() override { GetWriteOptions(); }
    // Resets the export motion settings; MotionFromGlobalPosition becomes false.
    bool GetWriteOptions() noexcept;
    bool WriteDocument(KrzDocument* document) override;
    void PrepareScene(KrzScene*) override {}
    void RestoreScene(KrzScene*) override {}

    // Childless with "_End" in its name.
    static bool IsEndNode(const KrzNode* node) noexcept;
    // Nodes of the tree that are not end sites.
    static std::int32_t CountSegments(KrzNode* root) noexcept;

private:
    void MoveBasesToPivotSet1(const KrzArray<KrzNode*>& nodes) noexcept;
    void MoveBasesToPivotSet0(const KrzArray<KrzNode*>& nodes) noexcept;
    void ApplyRestPose(KrzScene* scene, const KrzArray<KrzNode*>& nodes, bool global) noexcept;
    // Translation (written units) and rotation of a node at a time, rounded as keys are.
    void Sample(KrzNode* node, const KrzAnimCurve* const* curves, const KrzTimeValue& time, bool global,
                KrzVector4& translation, KrzVector4& rotation) noexcept;

    KrzNode* mRoot = nullptr;
    double mLengthStep = 0.1;
};

} // namespace krzsdk
