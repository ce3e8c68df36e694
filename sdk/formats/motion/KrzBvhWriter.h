// KrzBvhWriter: the marked single-child root of a scene and its subtree as a BVH file, then the
// nodes' transforms sampled frame by frame. Pivots of the written tree are baked into animation
// first (at 30 frames per second), which changes the scene. A childless only child is written as
// an End Site (an animated LimbNode only when its name holds "_End"); any other childless node is
// a joint with an End Site along its bone.
//
// The engine writes to a temporary file beside the target that CloseFile puts in place only when
// every write succeeded: a failed, refused or out-of-memory write answers false and leaves the old
// file. Trees deeper than the reader accepts are refused, so every written file reads back.
#pragma once

#include "foundation/math/KrzMatrix.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "formats/motion/KrzBvhEngine.h"
#include "formats/motion/KrzSkeletonFileIO.h"

namespace krzsdk {

class KrzExporter;
class KrzNode;

class KrzBvhWriter : public KrzSkeletonFileWriter<KrzBvhEngine> {
public:
    using KrzSkeletonFileWriter::KrzSkeletonFileWriter;

    // The exporter's write-options operation.
    void SetDefaultOptions() override { GetWriteOptions(); }
    // Resets the export motion settings; MotionTranslation and MotionFromGlobalPosition become
    // false (rotations only below the start node, which is written with its local transform).
    bool GetWriteOptions() noexcept;
    bool WriteDocument(KrzDocument* document) override;
    void PrepareScene(KrzScene*) override {}
    void RestoreScene(KrzScene*) override {}

    // Written as an End Site rather than a joint.
    bool IsEndSite(KrzNode* node) const noexcept;

private:
    bool WriteHierarchy(KrzNode* node, std::int32_t indentation, const KrzVector4& scaling) noexcept;
    bool CollectFrameNodes() noexcept;
    // One frame line: every joint's values in the hierarchy's order.
    bool WriteFrame(const KrzTimeValue& time) noexcept;
    // The transform written for a node at a time: translation and scaling times the parent's
    // accumulated scaling.
    KrzMatrix Transform(KrzNode* node, const KrzTimeValue& time) const noexcept;

    KrzNode* mStartNode = nullptr;
    bool mGlobal = false;
    bool mRotationOnly = false;
    KrzArray<KrzNode*> mFrameNodes;
    KrzArray<std::int32_t> mFrameParents;
    KrzArray<KrzVector4> mScalings;
};

} // namespace krzsdk
