// KrzBvhEngine: the BioVision BVH text layout, read and written. A file holds "HIERARCHY", one
// ROOT joint block with nested JOINT and "End Site" blocks (each with OFFSET x y z and, for
// joints, "CHANNELS n" and n channel words), then "MOTION", "Frames:" n, "Frame Time:" t and one
// line per frame with every joint's channel values in block order. A later "HIERARCHY" replaces
// what came before it.
//
// Reading builds the joint list (nesting is bounded, so no file can exhaust the stack), then the
// frame values of every line into one buffer that grows only with the lines present: a header
// stating more frames than the file holds fails without reserving them. Nothing of the scene is
// touched by the engine's parsing steps; BuildNodes and KeyFrames make the nodes and keys.
// Writing prints through the text file's indented Print (two blanks per level), so written files
// read back.
#pragma once

#include "formats/motion/KrzMotionTextFile.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzVector.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzIOSettings;
class KrzManager;
class KrzNode;

struct KrzBvhJoint {
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    KrzBvhJoint* parent = nullptr;
    KrzArray<KrzBvhJoint*> children;
    char name[128] = {};
    std::int32_t channelCount = 0;
    // 0-2 X/Y/Z position, 3-5 X/Y/Z rotation, in file order.
    std::int32_t channels[6] = {};
    bool isEndSite = false;
    KrzVector4 offset;
    KrzVector4 translation;
    KrzVector4 rotation;
    KrzVector4 previousRotation;
    KrzNode* node = nullptr;
    // Translation X, Y, Z and rotation X, Y, Z.
    KrzAnimCurve* curves[6] = {};

    // Translation and rotation (XYZ Euler degrees) of one frame from the joint's channel values.
    void ApplyChannels(const double* values) noexcept;
};

class KrzBvhEngine : public KrzMotionTextFile {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Deeper nesting than this is refused as an invalid file.
    static constexpr std::int32_t kMaxDepth = 512;

    explicit KrzBvhEngine(bool messagesEnabled = false) noexcept;
    ~KrzBvhEngine() override;

    void SetSettings(KrzIOSettings* settings) noexcept { mSettings = settings; }
    KrzIOSettings* GetSettings() const noexcept { return mSettings; }

    // --- Reading
    // From the start to the first "MOTION" line and its header; always sets the import option
    // MotionCreateReferenceNode to true.
    bool ScanMotionHeader() noexcept;
    // The joints from the last HIERARCHY and the motion header.
    bool ReadHierarchy() noexcept;
    // The current line "Frames:" n, the next "Frame Time:" t: the rate of t (rounded to whole
    // frames per second) becomes the import time mode or rate, n the import MotionFrameCount.
    bool ReadMotionHeader() noexcept;
    // After ReadHierarchy: `count` frame lines of totalChannels numbers each into the buffer.
    bool ReadFrameValues(std::int32_t count) noexcept;
    // Nodes of every joint (skeleton attributes, limits, offsets) below `parent`, which may be
    // detached; the root joint's node is returned (null when memory is short; the made nodes are
    // then destroyed).
    KrzNode* BuildNodes(KrzManager* manager, KrzNode* parent) noexcept;
    // Curves in `layer` keyed from the buffered frames, filtered and reduced as the process-wide
    // filter settings say; false when memory is short.
    bool KeyFrames(KrzAnimLayer* layer, const KrzTimeValue& start, const KrzTimeValue& period) noexcept;
    void ClearJoints() noexcept;

    const KrzArray<KrzBvhJoint*>& GetJoints() const noexcept { return mJoints; }
    std::int32_t GetTotalChannels() const noexcept { return mTotalChannels; }
    std::int32_t GetFrameCount() const noexcept { return mFrameCount; }
    double GetFrameTime() const noexcept { return mFrameTime; }
    std::int32_t GetBufferedFrames() const noexcept { return mBufferedFrames; }

    // --- Writing
    bool WriteJointHeader(const char* name, bool root, const KrzVector4& offset, std::int32_t indentation,
                          bool rotationOnly) noexcept;
    bool WriteJointEnd(std::int32_t indentation) noexcept;
    bool WriteEndSite(const KrzVector4& offset, std::int32_t indentation) noexcept;
    bool WriteMotionHeader(std::int32_t frameCount, double frameTime) noexcept;
    bool WriteFrameBegin() noexcept { return !WriteFailed(); }
    bool WriteFrameEnd() noexcept;
    // Rotation angles are given as written: Z, X, Y.
    bool WriteChannelValues(bool root, const KrzVector4& translation, const KrzVector4& rotation,
                            bool rotationOnly) noexcept;

private:
    bool ReadRoot() noexcept;
    bool ReadJoint(KrzBvhJoint* parent, std::int32_t depth) noexcept;
    bool ReadEndSite(KrzBvhJoint* parent) noexcept;
    bool ReadChannels(KrzBvhJoint* joint) noexcept;
    bool ReadJointBody(KrzBvhJoint* joint, std::int32_t depth) noexcept;
    bool ReadOffset(KrzBvhJoint* joint) noexcept;
    KrzBvhJoint* AddJoint(KrzBvhJoint* parent) noexcept;
    bool WriteOffset(const KrzVector4& offset, std::int32_t indentation) noexcept;

    KrzIOSettings* mSettings = nullptr;
    KrzArray<KrzBvhJoint*> mJoints;
    std::int32_t mTotalChannels = 0;
    std::int32_t mFrameCount = 0;
    double mFrameTime = 0.0;
    // Frame values, mBufferedFrames lines of mTotalChannels each.
    double* mValues = nullptr;
    std::size_t mValueCapacity = 0;
    std::int32_t mBufferedFrames = 0;

    KrzMotionKeyword mSections[3] = {{"HIERARCHY", 0}, {"MOTION", 0}, {"", 0}};
    KrzMotionKeyword mRoot[2] = {{"ROOT", 0}, {"", 0}};
    KrzMotionKeyword mBlock[7] = {{"{", 0}, {"OFFSET", 0}, {"CHANNELS", 0}, {"JOINT", 0},
                                  {"End Site", 0}, {"}", 0}, {"", 0}};
    KrzMotionKeyword mChannels[7] = {{"Xposition", 0}, {"Yposition", 0}, {"Zposition", 0}, {"Xrotation", 0},
                                     {"Yrotation", 0}, {"Zrotation", 0}, {"", 0}};
    KrzMotionKeyword mMotion[3] = {{"Frames:", 0}, {"Frame Time:", 0}, {"", 0}};
};

// The constant-key reduction of one property's three curves; a curve left without keys gives its
// value to the curve node's channel.
void KrzReduceConstantKeys(KrzAnimCurveNode* curveNode, KrzAnimCurve* const* curves) noexcept;
// False when the times of `count` frames from `start` leave the finite tick range.
bool KrzMotionFrameTimesFit(const KrzTimeValue& start, const KrzTimeValue& period, std::int32_t count) noexcept;
// The rotation filter the process-wide settings choose, on three rotation curves.
void KrzFilterRotationCurves(KrzAnimCurve* const* curves) noexcept;

} // namespace krzsdk
