// KrzHtrEngine: the Motion Analysis HTR text layout, read and written. Sections "[Header]"
// (keyword-value pairs, several to a line), "[SegmentNames&Hierarchy]" (segment and parent name per
// line), "[BasePosition]" (name, translation, rotation, length), one "[<segment>]" section per
// segment with NumFrames lines (frame number, translation, rotation, scale), "[EndOfFile]".
// "#" starts a comment line.
//
// Reading keeps everything in the engine until the file has been read whole: header counts are
// untrusted (frame values take memory only as lines arrive), a segment's parent must come before
// it, each segment needs exactly one frame section, and a cut file fails. BuildNodes, KeyFrames and
// CreateRestPose then make the scene's part. Writing prints the fixed header of our files
// (millimetres, degrees, Euler order "ZYX", Y axes, scale 1.0).
#pragma once

#include "formats/motion/KrzMotionTextFile.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzIOSettings;
class KrzManager;
class KrzNode;
class KrzPose;
class KrzScene;

struct KrzHtrSegment {
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    ~KrzHtrSegment();

    char name[256] = {};
    char parentName[256] = {};
    std::int32_t dataType = -1;
    KrzVector4 baseTranslation;
    KrzMatrix baseRotation;
    double length = 0.0;
    KrzMatrix offsetMatrix;
    KrzNode* node = nullptr;
    // Translation, rotation and scaling X, Y, Z.
    KrzAnimCurve* curves[9] = {};
    KrzAnimCurveNode* curveNodes[3] = {};
    // Index of the parent segment, -1 for the root (found by BuildNodes).
    std::int32_t parent = -1;
    // Frame keys read: translation and rotation of each frame, six values a frame.
    double* frames = nullptr;
    std::size_t capacity = 0;
    std::int32_t frameCount = 0;
    bool framesRead = false;

    bool AddFrame(const KrzVector4& translation, const KrzVector4& rotation) noexcept;
    // Reserves n keys on the nine curves and opens their key edits.
    void BeginKeys(std::int32_t n) noexcept;
    void EndKeys() noexcept;
};

class KrzHtrSegmentList {
public:
    KrzHtrSegmentList() noexcept = default;
    ~KrzHtrSegmentList() { Clear(); }
    KrzHtrSegmentList(const KrzHtrSegmentList&) = delete;
    KrzHtrSegmentList& operator=(const KrzHtrSegmentList&) = delete;

    // The index, or -1 when memory is short (the segment is then not the list's).
    std::int32_t Insert(std::int32_t index, KrzHtrSegment* segment) noexcept;
    std::int32_t Append(KrzHtrSegment* segment) noexcept { return Insert(GetCount(), segment); }
    void Clear() noexcept;
    std::int32_t GetCount() const noexcept { return mItems.GetCount(); }
    KrzHtrSegment* At(std::int32_t index) const noexcept { return mItems[index]; }
    // The first segment of that exact name, -1 when none; a sorted index makes each look-up
    // logarithmic (built on first use after a change; false when memory is short).
    std::int32_t Find(const char* name) noexcept;
    std::int32_t FindByNode(const KrzNode* node) const noexcept;

private:
    bool BuildIndex() noexcept;

    KrzArray<KrzHtrSegment*> mItems;
    KrzArray<std::int32_t> mSorted;
    bool mIndexValid = false;
};

class KrzHtrEngine : public KrzMotionTextFile {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    explicit KrzHtrEngine(bool messagesEnabled = false) noexcept;
    ~KrzHtrEngine() override = default;

    void SetSettings(KrzIOSettings* settings) noexcept { mSettings = settings; }

    // --- Reading
    // The header from the start; MotionCreateReferenceNode becomes true whatever the result.
    bool ScanHeader() noexcept;
    // Header, hierarchy and base positions; the cursor then stands on the first frame section.
    bool ReadStructure() noexcept;
    // Every segment's frame section into the segments (after ReadStructure); n frames each.
    bool ReadFrames(std::int32_t n) noexcept;
    // The segments' nodes below `reference` (which may be detached), each leaf with an "_End"
    // node; the root segment's node, null for a refused hierarchy or when memory is short (the
    // made nodes are then destroyed).
    KrzNode* BuildNodes(KrzManager* manager, KrzNode* reference, bool baseTInOffset, bool baseRInPreRotation) noexcept;
    // Keys of the read frames in `layer`, the "_End" nodes placed, filters and key reduction;
    // false when memory is short.
    bool KeyFrames(KrzAnimLayer* layer, const KrzTimeValue& start, const KrzTimeValue& period) noexcept;
    // A rest pose "<name>_RESTPOSE" of the segments' base transforms, added to the scene; null
    // when it cannot be made.
    KrzPose* CreateRestPose(KrzManager* manager, KrzScene* scene, const char* referenceName) noexcept;
    static KrzPose* FindRestPose(KrzScene* scene, const char* name) noexcept;
    // The "_End" node of a leaf: a unit offset along the bone axis, translation locked to it.
    void PlaceEndNode(KrzHtrSegment* segment, KrzNode* end) noexcept;

    KrzHtrSegmentList& GetSegments() noexcept { return mSegments; }
    std::int32_t GetSegmentCount() const noexcept { return mSegmentCount; }
    std::int32_t GetFrameCount() const noexcept { return mFrameCount; }
    std::int32_t GetDataFrameRate() const noexcept { return mDataFrameRate; }
    std::int32_t GetRotationOrder() const noexcept { return mRotationOrder; }
    double GetLengthFactor() const noexcept { return mLengthFactor; }
    double GetAngleFactor() const noexcept { return mAngleFactor; }
    double GetScaleFactor() const noexcept { return mScaleFactor; }
    std::int32_t GetBoneAxis() const noexcept { return mBoneAxis; }
    std::int32_t GetDataType() const noexcept { return mDataType; }

    // --- Writing
    bool WriteHeader(std::int32_t segmentCount, std::int32_t frameCount, std::int32_t rate) noexcept;
    bool WriteHierarchyTitle() noexcept;
    bool WriteHierarchyLine(const char* name, const char* parentName) noexcept;
    bool WriteBasePositionTitle() noexcept;
    bool WriteBasePositionLine(const char* name, const KrzVector4& translation, const KrzVector4& rotation,
                               double length) noexcept;
    bool WriteSegmentTitle(const char* name) noexcept;
    bool WriteFrameLine(std::int32_t frame, const KrzVector4& translation, const KrzVector4& rotation) noexcept;
    bool WriteEndOfFile() noexcept;

private:
    bool ReadHeaderLine() noexcept;
    bool ReadHierarchyLine() noexcept;
    bool ReadBasePositionLine() noexcept;
    bool ReadFrameLine(KrzHtrSegment* segment, bool baseTInOffset, bool baseRInPreRotation) noexcept;
    // A word cut to 255 bytes at a character boundary; the cursor passes the whole word.
    bool ReadName(char* name) noexcept;
    // Reports the texts of the steps after `failed` (the steps that did not run).
    void ReportSkipped(const char* const* messages, int count, int failed) noexcept;
    // The three angles of a line in file units as a rotation matrix of the file's order.
    KrzMatrix RotationOf(const KrzVector4& angles) const noexcept;
    void DestroyNodes() noexcept;

    KrzIOSettings* mSettings = nullptr;
    std::int32_t mFileType = 0;
    std::int32_t mDataType = 0;
    std::int32_t mFileVersion = 1;
    std::int32_t mSegmentCount = 0;
    std::int32_t mFrameCount = 0;
    std::int32_t mDataFrameRate = 60;
    std::int32_t mEulerOrderIndex = 0;
    std::int32_t mCalibrationIndex = 0;
    std::int32_t mRotationUnitsIndex = 0;
    std::int32_t mGravityAxis = 1;
    std::int32_t mBoneAxis = 1;
    double mScaleFactor = 1.0;
    std::int32_t mRotationOrder = 0;
    double mLengthFactor = 0.1;
    double mAngleFactor = 1.0;
    std::int32_t mSection = -1;
    KrzHtrSegmentList mSegments;
    std::int32_t mLineCounter = 0;
    bool mNormaliseFrames = true;
    // "_End" nodes made by BuildNodes, by segment (null for segments with children).
    KrzArray<KrzNode*> mEndNodes;

    KrzMotionKeyword mSections[5] = {{"[Header]", 0}, {"[SegmentNames&Hierarchy]", 0}, {"[BasePosition]", 0},
                                     {"[EndOfFile]", 0}, {"", 0}};
    KrzMotionKeyword mHeader[13] = {{"FileType", 0},      {"DataType", 0},           {"FileVersion", 0},
                                    {"NumSegments", 0},   {"NumFrames", 0},          {"DataFrameRate", 0},
                                    {"EulerRotationOrder", 0}, {"CalibrationUnits", 0}, {"RotationUnits", 0},
                                    {"GlobalAxisofGravity", 0}, {"BoneLengthAxis", 0}, {"ScaleFactor", 0},
                                    {"", 0}};
    KrzMotionKeyword mFileTypes[2] = {{"htr", 0}, {"", 0}};
    KrzMotionKeyword mDataTypes[2] = {{"HTRS", 0}, {"", 0}};
    KrzMotionKeyword mOrders[7] = {{"ZYX", 0}, {"YXZ", 0}, {"XZY", 0}, {"ZXY", 0}, {"YZX", 0}, {"XYZ", 0}, {"", 0}};
    KrzMotionKeyword mUnits[4] = {{"mm", 0}, {"cm", 0}, {"in", 0}, {"", 0}};
    KrzMotionKeyword mRotationUnits[3] = {{"Degrees", 0}, {"Radians", 0}, {"", 0}};
    KrzMotionKeyword mAxes[4] = {{"X", 0}, {"Y", 0}, {"Z", 0}, {"", 0}};
};

} // namespace krzsdk
