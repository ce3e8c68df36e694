// The HTR engine: header, hierarchy, base positions and frame sections, node building and keying,
// the rest pose, and printing.
#include "formats/motion/KrzHtrEngine.h"

#include "formats/motion/KrzBvhEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzRotationOrder.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/filters/KrzCurveFilter.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Reads HTR motion text into a list of segments, turns these into skeleton nodes with animation
// curves, and prints the same layout. Reading runs forward: ReadStructure takes the header,
// hierarchy and base positions and leaves the cursor on the first frame title, where ReadFrames
// starts. Units and rotation order from the header are applied while later lines are read, so the
// header must come first. BuildNodes makes the nodes that KeyFrames and CreateRestPose then use,
// and mEndNodes runs parallel to the segment list. The printing methods write values as given, in
// the units their fixed header states.
constexpr char kCreateReferenceNode[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionCreateReferenceNode";

// Compared with what MatchKeyword returns, which is a table position or a negative number for no
// match. These values and those of Keyword must therefore keep the order of mSections and mHeader.
enum Section { SectionHeader = 0, SectionHierarchy = 1, SectionBase = 2, SectionEnd = 3 };
enum Keyword {
    FileType, DataType, FileVersion, NumSegments, NumFrames, DataFrameRate, EulerRotationOrder, CalibrationUnits,
    RotationUnits, GlobalAxisofGravity, BoneLengthAxis, ScaleFactor
};

// Scene rotation order of each EulerRotationOrder value (the letters reversed).
constexpr std::int32_t kSceneOrders[6] = {0, 4, 2, 3, 1, 5};
// Indexed by the matched calibration unit. Lengths are multiplied by this factor and divided by
// the scale factor: with 0.1 and a ScaleFactor of 2, a length of 50 in the text becomes 2.5.
constexpr double kLengthFactors[3] = {0.1, 1.0, 2.54};
// Indexed by the matched rotation unit. The second entry is 180/pi, with which RotationOf turns
// radians into degrees.
constexpr double kAngleFactors[2] = {1.0, 57.29577951308232};

void SetVector(KrzProperty& property, const KrzVector4& value) noexcept
{
    property.SetVector(KrzVectorTemplate3<double>(value.x, value.y, value.z));
}

// Gives the unit vector for axis 0, 1 or 2; another index gives the zero vector.
KrzVector4 Axis(std::int32_t axis) noexcept
{
    return KrzVector4(axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0, 0.0);
}

// Takes the node out of its parent before destroying it, so that the parent does not keep it as a
// child. The attribute is detached from the node and destroyed on its own.
void DestroyNode(KrzNode* node) noexcept
{
    if (KrzNode* parent = node->GetParent()) parent->RemoveChild(node);
    if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) {
        node->SetNodeAttribute(nullptr);
        attribute->Destroy();
    }
    node->Destroy();
}

// Returns a limb node with a skeleton attribute of its own, or null. The skeleton is made first,
// so it has to be destroyed here when the node cannot be created.
KrzNode* SkeletonNode(KrzManager* manager, const char* name) noexcept
{
    KrzSkeleton* skeleton = KrzSkeleton::Create(manager, "");
    KrzNode* node = skeleton != nullptr ? KrzNode::Create(manager, name) : nullptr;
    if (node == nullptr) {
        if (skeleton != nullptr) skeleton->Destroy();
        return nullptr;
    }
    skeleton->ChangeSkeletonType(KrzSkeleton::LimbNode);
    node->SetNodeAttribute(skeleton);
    return node;
}

// Locks a node's translation to `offset` on every axis.
void LockTranslation(KrzNode* node, const KrzVector4& offset) noexcept
{
    KrzNodeRangeLimits limits(node);
    limits.SetAuto(KrzNodeRangeLimits::Translation, false);
    limits.SetDefault(KrzNodeRangeLimits::Translation, offset);
    limits.SetEnable(KrzNodeRangeLimits::Translation, true);
}

} // namespace

// --- Segments ----------------------------------------------------------------------------------

void* KrzHtrSegment::operator new(std::size_t size) noexcept
{
    // The operator is noexcept, so a null block makes the new expression yield null without
    // running the constructor. The null check in ReadHierarchyLine depends on this.
    return KrzMalloc(size);
}

void KrzHtrSegment::operator delete(void* block) noexcept
{
    KrzFree(block);
}

KrzHtrSegment::~KrzHtrSegment()
{
    KrzFree(frames);
}

bool KrzHtrSegment::AddFrame(const KrzVector4& translation, const KrzVector4& rotation) noexcept
{
    const std::size_t used = static_cast<std::size_t>(frameCount) * 6;
    // Frames lie end to end as six doubles each, and capacity counts doubles, not frames. The
    // first block holds 384 doubles, or 64 frames; the 65th frame finds no room left and doubles
    // it to 768.
    if (capacity - used < 6) {
        // Grows with the lines read, never with the count the header states.
        std::size_t grown = capacity > 0 ? capacity * 2 : 6 * 64;
        // Keeps the byte count below from overflowing. When this or the allocation fails, the old
        // block and the frames in it stay valid and still belong to the segment.
        if (grown > std::numeric_limits<std::size_t>::max() / (2 * sizeof(double))) return false;
        void* block = KrzRealloc(frames, grown * sizeof(double));
        if (block == nullptr) return false;
        frames = static_cast<double*>(block);
        capacity = grown;
    }
    double* values = frames + used;
    values[0] = translation.x;
    values[1] = translation.y;
    values[2] = translation.z;
    values[3] = rotation.x;
    values[4] = rotation.y;
    values[5] = rotation.z;
    ++frameCount;
    return true;
}

void KrzHtrSegment::BeginKeys(std::int32_t n) noexcept
{
    // Reserves room for n keys and opens the curves for editing. EndKeys must follow on the same
    // curves; both skip a curve that could not be created.
    for (KrzAnimCurve* curve : curves) {
        if (curve == nullptr) continue;
        curve->ResizeKeyBuffer(n);
        curve->KeyModifyBegin();
    }
}

void KrzHtrSegment::EndKeys() noexcept
{
    for (KrzAnimCurve* curve : curves)
        if (curve != nullptr) curve->KeyModifyEnd();
}

std::int32_t KrzHtrSegmentList::Insert(std::int32_t index, KrzHtrSegment* segment) noexcept
{
    // An index equal to the count appends. A refused index returns -1, and the segment then stays
    // with the caller.
    if (index < 0 || index > GetCount()) return -1;
    // Positions after the insertion point shift, so the sorted index has to be rebuilt by the next
    // Find.
    mIndexValid = false;
    return mItems.InsertAt(index, segment);
}

void KrzHtrSegmentList::Clear() noexcept
{
    // The list owns its segments, but their scene nodes are not destroyed here. DestroyNodes
    // reaches the nodes through the segments, so it has to run before this when the nodes must go
    // too.
    for (KrzHtrSegment* segment : mItems) delete segment;
    mItems.Free();
    mSorted.Free();
    mIndexValid = false;
}

bool KrzHtrSegmentList::BuildIndex() noexcept
{
    mSorted.RemoveRange(0, mSorted.GetCount());
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (mSorted.Add(i) < 0) return false;
    // Sorts positions, not segments, so the hierarchy order stays as read. Equal names are ordered
    // by position: for "b", "a", "b" the index is 1, 0, 2, and Find("b") gives 0, the first of the
    // two.
    std::sort(mSorted.begin(), mSorted.end(), [this](std::int32_t a, std::int32_t b) {
        const int order = std::strcmp(mItems[a]->name, mItems[b]->name);
        return order != 0 ? order < 0 : a < b;
    });
    mIndexValid = true;
    return true;
}

std::int32_t KrzHtrSegmentList::Find(const char* name) noexcept
{
    // The index is built on the first search after a change. A result of -1 can mean a null name,
    // an unknown name or no memory for the index.
    if (name == nullptr || (!mIndexValid && !BuildIndex())) return -1;
    const std::int32_t* first = std::lower_bound(mSorted.begin(), mSorted.end(), name, [this](std::int32_t a, const char* key) {
        return std::strcmp(mItems[a]->name, key) < 0;
    });
    // lower_bound stops at the first name that is not less than the key, which may be a different
    // name, so equality is tested separately.
    if (first == mSorted.end() || std::strcmp(mItems[*first]->name, name) != 0) return -1;
    return *first;
}

std::int32_t KrzHtrSegmentList::FindByNode(const KrzNode* node) const noexcept
{
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (mItems[i]->node == node) return i;
    return -1;
}

// --- Engine ------------------------------------------------------------------------------------

void* KrzHtrEngine::operator new(std::size_t size) noexcept
{
    return KrzMalloc(size);
}

void KrzHtrEngine::operator delete(void* block) noexcept
{
    KrzFree(block);
}

KrzHtrEngine::KrzHtrEngine(bool messagesEnabled) noexcept
    : KrzMotionTextFile("HTR", " \t\r\n", "#", true, messagesEnabled)
{}

bool KrzHtrEngine::ReadName(char* name) noexcept
{
    // The start of the word is kept because ReadWord may return only part of a long one. The
    // character after the returned length then shows whether the word went on.
    const char* before = GetCursor();
    KrzString word;
    if (!ReadWord(word)) return false;
    const std::size_t wordLength = std::strlen(word.Text());
    // The rest of a word longer than the word reader takes belongs to it, not to the next field.
    if (before[wordLength] != '\0' && !IsCharInSet(GetDelimiters(), before[wordLength])) {
        const char* end = before + wordLength;
        while (*end != '\0' && !IsCharInSet(GetDelimiters(), *end)) ++end;
        SetCursor(SkipChars(end));
    }
    // At most 255 bytes are copied, which leaves room for the terminator in a 256-byte buffer such
    // as the one in ReadBasePositionLine.
    const std::size_t length = KrzMotionCutText(word.Text(), wordLength, 255);
    std::memcpy(name, word.Text(), length);
    name[length] = '\0';
    return true;
}

void KrzHtrEngine::ReportSkipped(const char* const* messages, int count, int failed) noexcept
{
    // Reports the steps after the failed one, not the failed one itself. With failed at 1 and four
    // steps, messages 2 and 3 are printed; with -1 all of them are. A null entry has no text to
    // print.
    for (int k = failed + 1; k < count; ++k)
        if (messages[k] != nullptr) Error("%s", messages[k]);
}

KrzMatrix KrzHtrEngine::RotationOf(const KrzVector4& angles) const noexcept
{
    // The file gives the angles about X, Y and Z; the ordered form takes them in the order's own
    // axis sequence.
    int first = 0, middle = 1, last = 2;
    // Gives the positions of the axes in the order's own sequence. For a sequence of 2, 1, 0 the
    // angles (10, 20, 30) about X, Y and Z are passed on as (30, 20, 10).
    KrzRotationOrder::GetAxisSequence(mRotationOrder, first, middle, last);
    const double values[3] = {angles.x * mAngleFactor, angles.y * mAngleFactor, angles.z * mAngleFactor};
    KrzMatrix m;
    m.SetRotationOrdered(KrzVector4(values[first], values[middle], values[last], 0.0), mRotationOrder);
    return m;
}

bool KrzHtrEngine::ReadHeaderLine() noexcept
{
    KrzIOInfo* info = mSettings != nullptr ? &mSettings->GetImportInfo() : nullptr;
    // One line may hold several keyword and value pairs. The first word that is no header keyword
    // ends the line without an error, so unknown fields are passed over.
    while (!AtLineEnd()) {
        std::int32_t value = 0;
        switch (MatchKeyword(mHeader)) {
        case FileType:
            if (MatchKeyword(mFileTypes) != 0) return Error("Unknown file type"), false;
            mFileType = 0;
            break;
        case DataType:
            if (MatchKeyword(mDataTypes) != 0) return Error("Unknown data type"), false;
            mDataType = 0;
            break;
        // An unreadable version, calibration unit or gravity axis only warns and keeps the value
        // held before. The other fields decide how later lines are read or counted, so a bad one
        // stops the read.
        case FileVersion:
            if (ReadInt(value)) mFileVersion = value;
            else Warning("Can't read version");
            break;
        case NumSegments:
            if (!ReadInt(value) || value < 0) return Error("Can't read segment count"), false;
            mSegmentCount = value;
            break;
        case NumFrames:
            if (!ReadInt(value) || value < 0) return Error("Can't read frame count"), false;
            mFrameCount = value;
            // The count goes to the import settings as soon as it is read, so a header scan alone
            // already makes it available there.
            if (mSettings != nullptr) mSettings->SetIntProp(KrzMotionOptions::ImportFrameCount, value);
            break;
        case DataFrameRate:
            if (!ReadInt(value)) return Error("Can't read data frame rate"), false;
            mDataFrameRate = value;
            // No rate at all takes the global mode, so that frames never share one time.
            if (info != nullptr) info->SetTimeModeOrRate(KrzTimeMode::Default, value > 0 ? double(value) : 0.0);
            break;
        case EulerRotationOrder:
            value = MatchKeyword(mOrders);
            if (value < 0) return Error("Unknown euler rotation order"), false;
            mEulerOrderIndex = value;
            // Both forms are kept: the table position as the text gave it, and the scene order
            // that RotationOf needs.
            mRotationOrder = kSceneOrders[value];
            break;
        case CalibrationUnits:
            value = MatchKeyword(mUnits);
            if (value < 0) {
                Warning("Unknown calibration units");
                break;
            }
            mCalibrationIndex = value;
            mLengthFactor = kLengthFactors[value];
            break;
        case RotationUnits:
            value = MatchKeyword(mRotationUnits);
            if (value < 0) return Error("Unknown rotation units"), false;
            mRotationUnitsIndex = value;
            mAngleFactor = kAngleFactors[value];
            break;
        case GlobalAxisofGravity:
            value = MatchKeyword(mAxes);
            if (value < 0) Warning("Unknown axis of gravity");
            else mGravityAxis = value;
            break;
        case BoneLengthAxis:
            value = MatchKeyword(mAxes);
            if (value < 0) return Error("Unknown bone length axis"), false;
            mBoneAxis = value;
            break;
        case ScaleFactor: {
            double scale = 0.0;
            // Lengths are divided by it: zero and non-finite values give no lengths.
            if (!ReadDouble(scale) || scale == 0.0 || !std::isfinite(scale)) return Error("Can't read scale factor"), false;
            mScaleFactor = scale;
            break;
        }
        default: return true;
        }
    }
    return true;
}

bool KrzHtrEngine::ScanHeader() noexcept
{
    // Lines ahead of the header title are passed over. The scan succeeds when another section
    // title follows the header; a different section coming first makes it fail, as does the end of
    // the text.
    bool seen = false;
    bool result = false;
    if (Rewind()) {
        for (;;) {
            const std::int32_t section = MatchKeyword(mSections);
            if (section == SectionHeader) {
                seen = true;
                mSection = SectionHeader;
            } else if (section >= 0) {
                result = seen;
                break;
            } else if (seen && !ReadHeaderLine()) {
                break;
            }
            if (!NextLine()) {
                if (seen) Error("Unexpected end of file");
                break;
            }
        }
    }
    // Set whatever the scan found, so a failed scan also leaves this option on.
    if (mSettings != nullptr) mSettings->SetBoolProp(kCreateReferenceNode, true);
    return result;
}

bool KrzHtrEngine::ReadHierarchyLine() noexcept
{
    // Each step runs while the earlier ones succeeded; a step that cannot run reports its text.
    static const char* const kSteps[4] = {nullptr, "Can't read segment name", "Can't read parent name",
                                          "Unexpected end of file"};
    // The segment belongs to this method until Append accepts it, which is why each failure after
    // this point deletes it.
    KrzHtrSegment* segment = new KrzHtrSegment();
    if (segment == nullptr) return false;
    int failed = -1;
    if (AtEnd()) failed = 0;
    else if (!ReadName(segment->name)) failed = 1;
    else if (!ReadName(segment->parentName)) failed = 2;
    if (failed >= 0) {
        ReportSkipped(kSteps, 4, failed);
        delete segment;
        return false;
    }
    // Each segment takes the data type in force when its line is read.
    segment->dataType = mDataType;
    if (mSegments.Append(segment) < 0) {
        delete segment;
        return false;
    }
    return true;
}

bool KrzHtrEngine::ReadBasePositionLine() noexcept
{
    static const char* const kSteps[6] = {"Unexpected end of file", "Can't read segment name",
                                          "Can't read segment base translation", "Can't read segment base rotation",
                                          "Can't read segment length", "Unexpected end of file"};
    char name[256];
    double tx = 0, ty = 0, tz = 0, rx = 0, ry = 0, rz = 0, length = 0;
    // Needs the header values, as does RotationOf below. With a length factor of 0.1 and a scale
    // factor of 2 this is 0.05, so 100 in the text becomes 5.
    const double lengthScale = mLengthFactor / mScaleFactor;
    int failed = -1;
    if (AtEnd()) failed = 0;
    else if (!ReadName(name)) failed = 1;
    else if (!ReadDouble3(tx, ty, tz, lengthScale)) failed = 2;
    else if (!ReadDouble3(rx, ry, rz)) failed = 3;
    else if (!ReadDouble(length, lengthScale)) failed = 4;
    if (failed >= 0) {
        // The end-of-file check reports itself.
        ReportSkipped(kSteps, 6, failed == 0 ? -1 : failed);
        return false;
    }
    // Base positions come in the hierarchy's order.
    if (mLineCounter >= mSegments.GetCount()) return false;
    KrzHtrSegment* segment = mSegments.At(mLineCounter);
    // Base positions are paired with segments by line number, and the name is only a check. A line
    // out of order ends the read instead of giving one segment the values of another.
    if (std::strcmp(segment->name, name) != 0) return false;
    segment->baseTranslation = KrzVector4(tx, ty, tz, 0.0);
    segment->baseRotation = RotationOf(KrzVector4(rx, ry, rz, 0.0));
    segment->length = length;
    return true;
}

bool KrzHtrEngine::ReadStructure() noexcept
{
    // A state machine over the lines: a section title changes mSection, and other lines are
    // handled by the section they stand in. Segments of an earlier read are dropped first, so
    // their nodes must no longer be needed through this list.
    mSegments.Clear();
    mSection = -1;
    mLineCounter = 0;
    if (!Rewind()) return false;
    bool header = false;
    bool hierarchy = false;
    for (;;) {
        const std::int32_t section = MatchKeyword(mSections);
        switch (section) {
        case SectionHeader:
            header = true;
            mSection = SectionHeader;
            break;
        case SectionHierarchy:
            if (!header) return Error("Header not found"), false;
            // A repeated hierarchy section replaces the first instead of adding to it.
            mSegments.Clear();
            hierarchy = true;
            mSection = SectionHierarchy;
            mLineCounter = 0;
            break;
        case SectionBase:
            if (!hierarchy) return Error("Hierarchy not found"), false;
            // Checked before any base position is read, because those lines are matched to
            // segments by position and ReadFrames later expects one section for each counted
            // segment.
            if (mSegments.GetCount() != mSegmentCount) return Error("Bad segment count"), false;
            mSection = SectionBase;
            mLineCounter = 0;
            // With no segments the line counter below could never reach the count and end the
            // loop, so this case returns here.
            if (mSegmentCount == 0) {
                // No segment to compare base positions with: the next line must be a section.
                if (!NextLine()) return false;
                return GetCursor()[0] == '[';
            }
            break;
        case SectionEnd: return Error("Animation data not found"), false;
        default:
            if (mSection == SectionHeader) {
                if (!ReadHeaderLine()) return false;
            } else if (mSection == SectionHierarchy && mLineCounter < mSegmentCount) {
                if (!ReadHierarchyLine()) return false;
                ++mLineCounter;
            } else if (mSection == SectionBase && mLineCounter < mSegmentCount) {
                if (!ReadBasePositionLine()) return false;
                if (++mLineCounter == mSegmentCount) {
                    // A value outside Section, which marks the structure as complete. NextLine
                    // then moves to the first frame title, where ReadFrames expects the cursor.
                    mSection = 100;
                    // The frame sections follow; a file that ends here holds no frames.
                    return NextLine() || (Error("Unexpected end of file"), false);
                }
            }
            break;
        }
        if (!NextLine()) {
            if (mSection == SectionHeader) Error("Unexpected end of file");
            return false;
        }
    }
}

bool KrzHtrEngine::ReadFrameLine(KrzHtrSegment* segment, bool baseTInOffset, bool baseRInPreRotation) noexcept
{
    static const char* const kSteps[4] = {nullptr, "Can't read frame translation", "Can't read frame rotation",
                                          "Can't read frame scaling"};
    std::int32_t number = 0;
    double tx = 0, ty = 0, tz = 0, rx = 0, ry = 0, rz = 0, scale = 0;
    int failed = -1;
    // A line holds the frame number, three translations, three rotations and a scale. The number
    // and the scale must be readable but are not stored: frames keep the order of their lines, and
    // KeyFrames keys a scale of 1.
    if (!ReadInt(number)) failed = 0;
    else if (!ReadDouble3(tx, ty, tz, mLengthFactor / mScaleFactor)) failed = 1;
    else if (!ReadDouble3(rx, ry, rz)) failed = 2;
    else if (!ReadDouble(scale)) failed = 3;
    if (failed >= 0) {
        ReportSkipped(kSteps, 4, failed);
        return false;
    }
    KrzVector4 translation(tx, ty, tz, 0.0);
    // Without the offset option the node has no other place for the base, so it goes into each
    // frame: base 10 and frame 2 give 12. With the option the frame stays 2 and BuildNodes puts 10
    // into the rotation offset. Both methods must see the same choice.
    if (!baseTInOffset) translation = translation + segment->baseTranslation;
    KrzMatrix rotation = RotationOf(KrzVector4(rx, ry, rz, 0.0));
    // The base stands on the left of the product; matrix products do not commute, so the order
    // matters. With the pre-rotation option BuildNodes stores the base on the node instead.
    if (!baseRInPreRotation) rotation = segment->baseRotation * rotation;
    const KrzVector4 angles = rotation.GetRotationPartEuler();
    return segment->AddFrame(translation, angles);
}

bool KrzHtrEngine::ReadFrames(std::int32_t n) noexcept
{
    // Takes n frames for each segment and steps over the rest up to mFrameCount. n has to stay
    // within mFrameCount, since n lines are read whatever the header states.
    if (mDataType != 0) return false;
    const bool baseT = KrzMotionGetBool(mSettings, "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseTInOffset", true);
    const bool baseR =
        KrzMotionGetBool(mSettings, "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseRInPrerotation", true);
    for (std::int32_t i = 0; i < mSegmentCount; ++i) {
        // The first title is already the current line, left there by ReadStructure; the later ones
        // need a step forward.
        if (i > 0 && !NextLine()) return false;
        KrzString title;
        if (!ReadWord(title)) return Error("Can't read frame name"), false;
        const char* text = title.Text();
        const std::size_t length = std::strlen(text);
        if (length < 2 || text[0] != '[' || text[length - 1] != ']') return false;
        // Drops the brackets: "[Hips]" has length 6, and the four characters from the second one
        // on give "Hips".
        const KrzString name(text + 1, length - 2);
        const std::int32_t index = mSegments.Find(name.Text());
        if (index < 0) return false;
        KrzHtrSegment* segment = mSegments.At(index);
        // A section given twice would leave another segment without frames.
        if (segment->framesRead) return false;
        segment->framesRead = true;
        for (std::int32_t j = 0; j < n; ++j)
            if (!NextLine() || !ReadFrameLine(segment, baseT, baseR)) return false;
        for (std::int32_t j = n; j < mFrameCount; ++j)
            if (!NextLine()) return false;
    }
    return true;
}

void KrzHtrEngine::PlaceEndNode(KrzHtrSegment*, KrzNode* end) noexcept
{
    // Scaled by the weight of the node's limits, which is 1.
    const KrzVector4 offset = Axis(mBoneAxis);
    SetVector(end->LclTranslation, offset);
    LockTranslation(end, offset);
    KrzNodeRangeLimits limits(end);
    limits.SetAuto(KrzNodeRangeLimits::Rotation, false);
    end->SetUseRotationSpaceForLimitOnly(0, true);
}

void KrzHtrEngine::DestroyNodes() noexcept
{
    // End nodes go first and segments from last to first, so children are gone before their
    // parents. Entries may be null after a build that stopped early.
    for (std::int32_t i = mEndNodes.GetCount() - 1; i >= 0; --i)
        if (mEndNodes[i] != nullptr) DestroyNode(mEndNodes[i]);
    mEndNodes.Free();
    for (std::int32_t i = mSegments.GetCount() - 1; i >= 0; --i) {
        KrzHtrSegment* segment = mSegments.At(i);
        if (segment->node != nullptr) DestroyNode(segment->node);
        // Cleared so that a second call does not destroy the node again.
        segment->node = nullptr;
    }
}

KrzNode* KrzHtrEngine::BuildNodes(KrzManager* manager, KrzNode* reference, bool baseTInOffset,
                                  bool baseRInPreRotation) noexcept
{
    // Returns the root, or null after destroying each node made so far. An empty segment list has
    // no root and gives null as well.
    mEndNodes.Free();
    KrzNode* root = nullptr;
    const std::int32_t count = mSegments.GetCount();
    KrzArray<std::int32_t> depths;
    bool ok = count == 0 || depths.Resize(count);
    for (std::int32_t i = 0; ok && i < count; ++i) {
        KrzHtrSegment* segment = mSegments.At(i);
        // A parent name that is no segment, such as "GLOBAL", gives -1 and marks the root. For
        // Hips under GLOBAL, Spine under Hips and Head under Spine the parents are -1, 0 and 1,
        // and the depths 0, 1 and 2.
        const std::int32_t parent = mSegments.Find(segment->parentName);
        // A parent named later (or the segment itself) has no node yet; cycles need one. Chains
        // deeper than any skeleton are refused like deep BVH nesting.
        depths[i] = parent >= 0 && parent < i ? depths[parent] + 1 : 0;
        if (parent >= i || depths[i] > KrzBvhEngine::kMaxDepth) {
            ok = false;
            break;
        }
        segment->parent = parent;
        // One root is allowed, because the method returns a single node that has to lead to the
        // whole skeleton.
        if (parent < 0 && root != nullptr) {
            ok = false;
            break;
        }
        KrzNode* node = SkeletonNode(manager, segment->name);
        if (node == nullptr) {
            ok = false;
            break;
        }
        // Stored before the node is attached or set up, so that DestroyNodes can find it if a
        // later step fails.
        segment->node = node;
        if (parent >= 0) {
            mSegments.At(parent)->node->AddChild(node);
        } else {
            root = node;
            if (reference != nullptr) reference->AddChild(node);
        }
        const KrzVector4 angles = segment->baseRotation.GetRotation();
        // The base goes either into the rotation offset or into the local translation, and for
        // rotation into the pre-rotation or the local rotation. Keys set later act on the local
        // values and leave the offset and the pre-rotation in place.
        if (baseTInOffset) node->SetRotationOffset(0, segment->baseTranslation);
        else SetVector(node->LclTranslation, segment->baseTranslation);
        if (baseRInPreRotation) {
            node->SetRotationActive(true);
            node->SetPreRotation(0, angles);
        } else {
            SetVector(node->LclRotation, angles);
        }
    }
    // A separate pass, because only after all segments are linked is it known which ones have no
    // children. A leaf "Head" gets an end node "Head_End".
    for (std::int32_t i = 0; ok && root != nullptr && i < count; ++i) {
        KrzHtrSegment* segment = mSegments.At(i);
        KrzNode* end = nullptr;
        if (segment->node->GetChildCount() == 0) {
            KrzString name(segment->name);
            name += "_End";
            end = SkeletonNode(manager, name.Text());
            if (end == nullptr) {
                ok = false;
                break;
            }
            segment->node->AddChild(end);
            PlaceEndNode(segment, end);
        }
        // A null is added for a segment that has children, so entry i always belongs to segment i;
        // KeyFrames relies on this.
        if (mEndNodes.Add(end) < 0) {
            // An end node that did not get into the list is unknown to DestroyNodes, so it is
            // destroyed here.
            if (end != nullptr) DestroyNode(end);
            ok = false;
        }
    }
    if (ok && root != nullptr) return root;
    DestroyNodes();
    return nullptr;
}

bool KrzHtrEngine::KeyFrames(KrzAnimLayer* layer, const KrzTimeValue& start, const KrzTimeValue& period) noexcept
{
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    // Turns false when a curve or curve node is missing or the number of keys is wrong. Keying
    // goes on regardless, so the scene can hold partial animation when the result is false.
    bool complete = true;
    const bool reduce = KrzFilterSettings::GetConstantKeyReducerEnabled();
    for (std::int32_t s = 0; s < mSegments.GetCount(); ++s) {
        KrzHtrSegment* segment = mSegments.At(s);
        KrzNode* node = segment->node;
        if (node == nullptr) continue;
        KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
        for (int p = 0; p < 3; ++p) {
            segment->curveNodes[p] = properties[p]->GetCurveNode(layer, true);
            for (int c = 0; c < 3; ++c) {
                // Curves 0 to 2 are translation, 3 to 5 rotation and 6 to 8 scaling. Property 1
                // with axis 2 gives curve 5, rotation Z, the same position as in the six stored
                // values.
                segment->curves[p * 3 + c] = properties[p]->GetCurve(layer, kAxes[c], nullptr, true);
                if (segment->curves[p * 3 + c] == nullptr) complete = false;
            }
            if (segment->curveNodes[p] == nullptr) complete = false;
        }
        const std::int32_t n = segment->frameCount;
        segment->BeginKeys(n);
        KrzMotionKeyRun runs[9] = {{segment->curves[0], false}, {segment->curves[1], false}, {segment->curves[2], false},
                                   {segment->curves[3], false}, {segment->curves[4], false}, {segment->curves[5], false},
                                   {segment->curves[6], false}, {segment->curves[7], false}, {segment->curves[8], false}};
        for (std::int32_t j = 0; j < n; ++j) {
            const KrzTimeValue time = KrzMotionFrameTime(start, period, j);
            const double* values = segment->frames + static_cast<std::size_t>(j) * 6;
            for (int k = 0; k < 6; ++k) runs[k].Add(time, values[k]);
            for (int k = 6; k < 9; ++k) runs[k].Add(time, 1.0);
        }
        segment->EndKeys();
        // Counted before the filter and the reducer run, since reducing removes keys and would
        // make a complete curve look short.
        for (KrzAnimCurve* curve : segment->curves)
            if (curve != nullptr && curve->KeyGetCount() != n) complete = false;
        KrzFilterRotationCurves(segment->curves + 3);
        if (reduce) {
            KrzReduceConstantKeys(nullptr, segment->curves);
            KrzReduceConstantKeys(nullptr, segment->curves + 3);
        }
        // Done last, so that the channel values are taken from the finished curves.
        for (KrzAnimCurveNode* curveNode : segment->curveNodes)
            if (curveNode != nullptr) curveNode->SyncChannelValues();
    }
    // With frames the "_End" nodes follow their parents' bone axis: the X row of the parent's
    // post-rotation.
    if (mFrameCount > 0 && mNormaliseFrames) {
        for (std::int32_t i = 0; i < mEndNodes.GetCount(); ++i) {
            KrzNode* end = mEndNodes[i];
            if (end == nullptr) continue;
            KrzMatrix post;
            post.SetRotation(mSegments.At(i)->node->GetPostRotation(0));
            // A zero post-rotation gives the identity matrix and the row (1, 0, 0), so the end
            // node moves to one unit along X even when PlaceEndNode had put it on another axis.
            const KrzVector4 row = post.GetRow(0);
            const KrzVector4 offset(row.x, row.y, row.z, 0.0);
            SetVector(end->LclTranslation, offset);
            LockTranslation(end, offset);
        }
    }
    return complete;
}

KrzPose* KrzHtrEngine::CreateRestPose(KrzManager* manager, KrzScene* scene, const char* referenceName) noexcept
{
    KrzString name(referenceName != nullptr ? referenceName : "");
    name += "_RESTPOSE";
    KrzPose* pose = KrzPose::Create(manager, name.Text());
    if (pose == nullptr) return nullptr;
    // Needs the nodes from BuildNodes. End nodes get no entry in the pose.
    for (std::int32_t i = 0; i < mSegments.GetCount(); ++i) {
        KrzHtrSegment* segment = mSegments.At(i);
        // Built from the segment's own base values with a scale of 1, without the matrices of its
        // parents.
        const KrzMatrix matrix(segment->baseTranslation, segment->baseRotation.GetRotation(), KrzVector4(1, 1, 1, 0));
        if (pose->Add(segment->node, KrzGeneralMatrix(matrix), true) < 0) {
            pose->Destroy();
            return nullptr;
        }
    }
    // Until the scene accepts the pose it belongs to this method, so a refusal destroys it.
    if (!scene->AddPose(pose)) {
        pose->Destroy();
        return nullptr;
    }
    return pose;
}

KrzPose* KrzHtrEngine::FindRestPose(KrzScene* scene, const char* name) noexcept
{
    if (scene == nullptr) return nullptr;
    KrzString wanted(name != nullptr ? name : "");
    // Adds the suffix that CreateRestPose uses, so the caller passes the plain reference name:
    // "Actor" finds "Actor_RESTPOSE". The first match is returned, or null.
    wanted += "_RESTPOSE";
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        KrzPose* pose = scene->GetPose(i);
        if (pose != nullptr && wanted == pose->GetName()) return pose;
    }
    return nullptr;
}

// --- Printing ----------------------------------------------------------------------------------

bool KrzHtrEngine::WriteHeader(std::int32_t segmentCount, std::int32_t frameCount, std::int32_t rate) noexcept
{
    // The order, units and axes are fixed text, and nothing here converts. Translations and
    // lengths given to the other printing methods must already be in millimetres, and rotations in
    // degrees for the stated order.
    Print(0, "[Header]\n");
    Print(0, "FileType HTR\n");
    Print(0, "DataType HTRS\n");
    Print(0, "FileVersion 1\n");
    Print(0, "NumSegments %d\n", segmentCount);
    Print(0, "NumFrames %d\n", frameCount);
    Print(0, "DataFrameRate %d\n", rate);
    Print(0, "EulerRotationOrder ZYX\n");
    Print(0, "CalibrationUnits mm\n");
    Print(0, "RotationUnits Degrees\n");
    Print(0, "GlobalAxisofGravity Y\n");
    Print(0, "BoneLengthAxis Y\n");
    return Print(0, "ScaleFactor 1.0\n");
}

bool KrzHtrEngine::WriteHierarchyTitle() noexcept
{
    return Print(0, "[SegmentNames&Hierarchy]\n");
}

bool KrzHtrEngine::WriteHierarchyLine(const char* name, const char* parentName) noexcept
{
    // The name must hold no blanks, as the reader splits words there. A null parent is printed as
    // "GLOBAL", which BuildNodes reads back as a root as long as no segment has that name.
    return Print(0, "%s\t%s\n", name, parentName != nullptr ? parentName : "GLOBAL");
}

bool KrzHtrEngine::WriteBasePositionTitle() noexcept
{
    return Print(0, "[BasePosition]\n");
}

bool KrzHtrEngine::WriteBasePositionLine(const char* name, const KrzVector4& translation, const KrzVector4& rotation,
                                         double length) noexcept
{
    // The columns follow the order in which ReadBasePositionLine reads them. These lines have to
    // come in the order of the hierarchy lines, or that method refuses them.
    return Print(0, "%s\t%.10g\t%.10g\t%.10g\t%.10g\t%.10g\t%.10g\t%.10g\n", name, translation.x, translation.y,
                 translation.z, rotation.x, rotation.y, rotation.z, length);
}

bool KrzHtrEngine::WriteSegmentTitle(const char* name) noexcept
{
    // ReadFrames looks up the text between the brackets, so it must equal the name printed in the
    // hierarchy.
    return Print(0, "[%s]\n", name);
}

bool KrzHtrEngine::WriteFrameLine(std::int32_t frame, const KrzVector4& translation, const KrzVector4& rotation) noexcept
{
    // The last column is a constant scale, needed because ReadFrameLine fails on a line without
    // one.
    return Print(0, "%d\t%.10g\t%.10g\t%.10g\t%.10g\t%.10g\t%.10g\t1.0\n", frame, translation.x, translation.y,
                 translation.z, rotation.x, rotation.y, rotation.z);
}

bool KrzHtrEngine::WriteEndOfFile() noexcept
{
    return Print(0, "[EndOfFile]\n");
}

} // namespace krzsdk
