// What every motion reader and writer shares: the "Motion_Base" option paths, the status texts,
// frame times that never overflow, the take that an import records, and the key form the importers
// write. BVH, HTR, ASF/AMC and the marker formats all use these.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimLayer;
class KrzAnimStack;
class KrzDocument;
class KrzIOSettings;
class KrzNode;
class KrzScene;
class KrzStatus;
class TzCurve;

// Full option paths of the "Motion_Base" groups.
namespace KrzMotionOptions {
inline constexpr char ImportStart[] = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionStart";
inline constexpr char ImportFrameCount[] = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount";
inline constexpr char ImportFrameRate[] = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";
inline constexpr char ImportActorPrefix[] = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionActorPrefix";
inline constexpr char ImportRenameDuplicateNames[] =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionRenameDuplicateNames";
inline constexpr char ImportExactZeroAsOccluded[] =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionExactZeroAsOccluded";
inline constexpr char ImportSetOccludedToLastValidPos[] =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionSetOccludedToLastValidPos";
inline constexpr char ImportAsOpticalSegments[] = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionAsOpticalSegments";
inline constexpr char ImportASFSceneOwned[] = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
inline constexpr char ExportStart[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionStart";
inline constexpr char ExportFrameCount[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount";
inline constexpr char ExportFromGlobalPosition[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFromGlobalPosition";
inline constexpr char ExportFrameRate[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";
inline constexpr char ExportGapsAsValidData[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionGapsAsValidData";
inline constexpr char ExportC3DRealFormat[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionC3DRealFormat";
inline constexpr char ExportASFSceneOwned[] = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
} // namespace KrzMotionOptions

// The status texts of the motion readers and writers (all with code 1).
namespace KrzMotionStatus {
inline constexpr char InvalidDocument[] = "Invalid document handle";
inline constexpr char NotSupported[] = "Document not supported";
inline constexpr char NotOpened[] = "File not opened";
inline constexpr char Corrupted[] = "File is corrupted (or invalid)";
inline constexpr char CannotWrite[] = "Cannot open file \"%s\" for writing";
inline constexpr char NotWritten[] = "File not written";
} // namespace KrzMotionStatus

// Option access that answers the default without settings.
bool KrzMotionGetBool(const KrzIOSettings* settings, const char* path, bool defaultValue) noexcept;
std::int32_t KrzMotionGetInt(const KrzIOSettings* settings, const char* path, std::int32_t defaultValue) noexcept;
double KrzMotionGetDouble(const KrzIOSettings* settings, const char* path, double defaultValue) noexcept;
KrzTimeValue KrzMotionGetTime(const KrzIOSettings* settings, const char* path) noexcept;
// Writes the bool option `key` of a side's "Motion_Base" group (0 import, 1 export); false without
// settings.
bool KrzMotionSetBool(KrzIOSettings* settings, std::int32_t side, const char* key, bool value) noexcept;

// start + index x period, held at the infinite times instead of overflowing.
KrzTimeValue KrzMotionFrameTime(const KrzTimeValue& start, const KrzTimeValue& period, std::int64_t index) noexcept;
// The last frame's time of `count` frames (start for 0 or fewer).
KrzTimeValue KrzMotionEndTime(const KrzTimeValue& start, const KrzTimeValue& period, std::int32_t count) noexcept;

// The document as a scene with a root node, else null.
KrzScene* KrzMotionScene(KrzDocument* document) noexcept;
// The take name of a file: its name without folder and extension.
KrzString KrzMotionTakeName(const char* path) noexcept;
// The first layer of the scene's stack named `take`, the stack (with "Layer0") and the layer made
// when missing; null when none can be had.
KrzAnimLayer* KrzMotionTakeLayer(KrzScene* scene, const char* take) noexcept;
// Stores the take record [start, end] (local and reference span) and names it the active stack.
bool KrzMotionRecordTake(KrzScene* scene, const char* take, const KrzTimeValue& start,
                         const KrzTimeValue& end) noexcept;
// The stack named by "ActiveAnimStackName", else the scene's first stack, else null.
KrzAnimStack* KrzMotionActiveStack(KrzScene* scene) noexcept;

// The key form of the motion importers: cubic with automatic tangents (interpolation 8, tangent
// mode 0x100, zero slopes, no weighting, weights 1/3, zero velocities), or the same constant
// (interpolation 2) for occlusion; values in single precision (beyond its range an infinity).
void KrzMotionSetKey(KrzAnimCurve* curve, std::int32_t index, const KrzTimeValue& time, double value,
                     bool constant = false) noexcept;

// Appends keys of that form to one curve in rising time order (a time not above the last is
// dropped); every key after the first shares the first one's attribute record, so long runs cost
// no record per key. Use inside the curve's key edit.
class KrzMotionKeyRun {
public:
    KrzMotionKeyRun(KrzAnimCurve* curve, bool constant) noexcept;
    void Add(const KrzTimeValue& time, double value) noexcept;

private:
    KrzAnimCurve* mCurve;
    TzCurve* mCore;
    bool mConstant;
    std::int32_t mNext = 0;
    std::int32_t mFirst = -1;
    KrzTimeValue mLast;
};

// The length of at most `limit` bytes of `text` (of `length`) that ends at a character boundary:
// a UTF-8 sequence is never split.
std::size_t KrzMotionCutText(const char* text, std::size_t length, std::size_t limit) noexcept;

// Sets code 1 and a text in the status (when there is one); always false.
bool KrzMotionFail(KrzStatus* status, const char* message) noexcept;

// Destroys a node a read made, its subtree and their attributes, deepest last child first and
// without recursion (trees may be deep); a node still in a tree leaves its parent first.
void KrzMotionDestroyTree(KrzNode* node) noexcept;

} // namespace krzsdk
