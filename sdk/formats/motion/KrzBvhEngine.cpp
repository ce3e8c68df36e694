// The BVH engine: hierarchy and frame parsing, node building and keying, and printing.
#include "formats/motion/KrzBvhEngine.h"

#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzRotationOrder.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilter.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Reads a BVH skeleton and its motion into a flat joint list, turns that into scene nodes with
// animation curves, and prints the same format piece by piece. On import ReadHierarchy comes
// first: it fills mJoints in file order, sums their channels and stops on the frame time line.
// ReadFrameValues then buffers one row of mTotalChannels doubles per frame. BuildNodes has to run
// before KeyFrames, which skips joints without a node and keys mBufferedFrames frames.
// ScanMotionHeader is a separate path that reads just the frame count and time.
constexpr char kCreateReferenceNode[] = "Import|AdvOptGrp|FileFormat|Biovision_BVH|MotionCreateReferenceNode";

// Section and Block values are compared directly with the index that FindKeyword or MatchKeyword
// returns, so they must stay in step with the order of the keywords in mSections and mBlock.
enum Section { Hierarchy = 0, Motion = 1 };
enum Block { BlockOpen = 0, BlockOffset = 1, BlockChannels = 2, BlockJoint = 3, BlockEndSite = 4, BlockClose = 5 };

// Written offsets drop values indistinguishable from zero.
double Clean(double value) noexcept
{
    // The test is on magnitude, so -0.000004 prints as 0 rather than -4e-06. A NaN fails the
    // comparison and becomes 0 as well.
    return std::fabs(value) > 1e-5 ? value : 0.0;
}

// The rotation turning +X onto `direction` (of length > 0), as XYZ Euler degrees.
KrzVector4 BoneRotation(const KrzVector4& direction) noexcept
{
    // The components are divided by this length, so callers must rule out a zero vector first, as
    // BuildNodes does.
    const double length = direction.Length();
    const double dx = direction.x / length;
    const double dy = direction.y / length;
    const double dz = direction.z / length;
    // Half-angle form: the vector part is the cross product of +X and the unit direction, and w is
    // 1 plus their dot product. For (0, 2, 0) this gives (0, 0, 1, 1), a quarter turn about Z.
    KrzQuaternion q(0.0, -dz, dy, 1.0 + dx);
    // Straight back along -X: half a turn about Z.
    if (std::fabs(1.0 + dx) < 1e-9) q = KrzQuaternion(0.0, 0.0, 1.0, 0.0);
    // The raw quaternion has length sqrt(2 + 2dx), so it must be scaled to 1 before it can serve
    // as a rotation. Near -X that length tends to zero, which is why that direction gets a fixed
    // value.
    q.Normalize();
    KrzMatrix m;
    m.SetRotationPartFromQuaternion(q);
    return m.GetRotation();
}

void SetVector(KrzProperty& property, const KrzVector4& value) noexcept
{
    property.SetVector(KrzVectorTemplate3<double>(value.x, value.y, value.z));
}

} // namespace

// Being noexcept, this may return null, and the new expression then yields null without running
// the constructor. AddJoint relies on that for its null test.
void* KrzBvhJoint::operator new(std::size_t size) noexcept
{
    return KrzMalloc(size);
}

void KrzBvhJoint::operator delete(void* block) noexcept
{
    KrzFree(block);
}

void* KrzBvhEngine::operator new(std::size_t size) noexcept
{
    return KrzMalloc(size);
}

void KrzBvhEngine::operator delete(void* block) noexcept
{
    KrzFree(block);
}

// Turns one frame's values for this joint into translation and rotation. `values` must hold
// channelCount numbers in the order of `channels`. Codes 0 to 2 set a position axis, 3 and 4 turn
// about X and Y, and the remaining code turns about Z.
void KrzBvhJoint::ApplyChannels(const double* values) noexcept
{
    // The offset is only the starting value: a position channel replaces its axis rather than
    // adding to it. With offset (0, 10, 0) and a Yposition of 12, y ends as 12, not 22.
    translation = offset;
    KrzMatrix m;
    for (std::int32_t c = 0; c < channelCount; ++c) {
        const double v = values[c];
        switch (channels[c]) {
        case 0: translation.x = v; break;
        case 1: translation.y = v; break;
        case 2: translation.z = v; break;
        default: {
            KrzVector4 angles;
            if (channels[c] == 3) angles.x = v;
            else if (channels[c] == 4) angles.y = v;
            else angles.z = v;
            KrzMatrix r;
            r.SetRotation(angles);
            // The channels compose in file order: the last one turns first.
            m = m * r;
            break;
        }
        }
    }
    // Whatever order the channels had in the file, the product is read back as one set of Euler
    // angles, so later steps need not know that order. Without rotation channels the matrix is
    // still the identity.
    rotation = m.GetRotation();
}

KrzBvhEngine::KrzBvhEngine(bool messagesEnabled) noexcept
    : KrzMotionTextFile("BioVision", " \t\r\n", "", false, messagesEnabled)
{}

KrzBvhEngine::~KrzBvhEngine()
{
    ClearJoints();
    KrzFree(mValues);
}

// Deletes the joints and resets the counts derived from them. The mValues block and its capacity
// stay, so a later read can reuse the memory.
void KrzBvhEngine::ClearJoints() noexcept
{
    for (KrzBvhJoint* joint : mJoints) delete joint;
    mJoints.Free();
    mTotalChannels = 0;
    mBufferedFrames = 0;
}

// Finds the motion section without parsing the skeleton. The current line is tested before moving
// on, so a section keyword on the first line is found too.
bool KrzBvhEngine::ScanMotionHeader() noexcept
{
    bool found = false;
    if (Rewind()) {
        do {
            if (FindKeyword(mSections) == Motion) {
                found = true;
                break;
            }
        } while (NextLine());
    }
    const bool read = found && NextLine() && ReadMotionHeader();
    // Set whenever there are settings, even if no motion section was found or its header failed to
    // parse.
    if (mSettings != nullptr) mSettings->SetBoolProp(kCreateReferenceNode, true);
    return read;
}

// Expects the reader on the frame count line and leaves it on the frame time line, so the next
// NextLine reaches the first frame. The members are written only after both lines have parsed.
bool KrzBvhEngine::ReadMotionHeader() noexcept
{
    std::int32_t frames = 0;
    if (MatchKeyword(mMotion) != 0 || !ReadInt(frames)) return false;
    if (frames < 0) frames = 0;
    double time = 0.0;
    if (!NextLine() || MatchKeyword(mMotion) != 1 || !ReadDouble(time)) return false;
    mFrameCount = frames;
    KrzIOInfo* info = mSettings != nullptr ? &mSettings->GetImportInfo() : nullptr;
    if (time > 0.0 && std::isfinite(time)) {
        // Whole frames per second, a fraction above one half rounding up; kept in double, so a
        // tiny frame time gives a huge rate rather than an overflow.
        const double inverse = 1.0 / time;
        // For a frame time of 0.0417 the inverse is about 23.98, which becomes 24; for 0.08 it is
        // 12.5, which stays at 12. Only the scene rate is rounded, while mFrameTime keeps the
        // file's value.
        double rate = std::floor(inverse);
        if (inverse - rate > 0.5) rate += 1.0;
        mFrameTime = time;
        if (info != nullptr) info->SetTimeModeOrRate(KrzTimeMode::Default, rate);
    } else {
        // A zero, negative or non-finite frame time falls back to the rate in the settings, so 25
        // gives 0.04 seconds. With no settings or a zero rate, mFrameTime is 0 and callers must
        // expect that.
        const double rate = mSettings != nullptr ? mSettings->GetDoubleProp(info->GetFrameRatePath(), 0.0) : 0.0;
        mFrameTime = rate != 0.0 ? 1.0 / rate : 0.0;
    }
    if (mSettings != nullptr) mSettings->SetIntProp(KrzMotionOptions::ImportFrameCount, frames);
    return true;
}

// mJoints owns the joint, while parent and children are plain links. Adding on creation puts a
// parent before its children in the list, an order BuildNodes depends on.
KrzBvhJoint* KrzBvhEngine::AddJoint(KrzBvhJoint* parent) noexcept
{
    KrzBvhJoint* joint = new KrzBvhJoint();
    if (joint == nullptr) return nullptr;
    if (mJoints.Add(joint) < 0) {
        delete joint;
        return nullptr;
    }
    joint->parent = parent;
    // The joint is not deleted here because mJoints already holds it; ClearJoints will free it.
    if (parent != nullptr && parent->children.Add(joint) < 0) return nullptr;
    return joint;
}

bool KrzBvhEngine::ReadOffset(KrzBvhJoint* joint) noexcept
{
    double x = 0.0, y = 0.0, z = 0.0;
    if (!NextLine() || MatchKeyword(mBlock) != BlockOffset || !ReadDouble3(x, y, z)) return false;
    joint->offset = KrzVector4(x, y, z, 0.0);
    return true;
}

// Reads the channel count and then that many channel names from the same line. A count outside 0
// to 6 is refused before any slot is written.
bool KrzBvhEngine::ReadChannels(KrzBvhJoint* joint) noexcept
{
    std::int32_t count = 0;
    if (!NextLine() || MatchKeyword(mBlock) != BlockChannels || !ReadInt(count) || count < 0 || count > 6) return false;
    for (std::int32_t c = 0; c < count; ++c) {
        const std::int32_t kind = MatchKeyword(mChannels);
        if (kind < 0) return false;
        joint->channels[c] = kind;
    }
    // Counted only once all names are known, so mTotalChannels sums complete joints and can serve
    // as the width of a frame row.
    joint->channelCount = count;
    mTotalChannels += count;
    return true;
}

// An end site has an offset but no channel line, so it takes no column in the frame data. The name
// set here is a placeholder that BuildNodes replaces.
bool KrzBvhEngine::ReadEndSite(KrzBvhJoint* parent) noexcept
{
    KrzBvhJoint* joint = AddJoint(parent);
    if (joint == nullptr) return false;
    joint->isEndSite = true;
    std::strcpy(joint->name, "End");
    if (!NextLine() || MatchKeyword(mBlock) != BlockOpen) return false;
    if (!ReadOffset(joint)) return false;
    return NextLine() && MatchKeyword(mBlock) == BlockClose;
}

// Parses from the joint's name to its closing brace. Offset and channels must come first and in
// that order; after them child joints and end sites may be mixed freely. Running out of lines
// before the brace is a failure.
bool KrzBvhEngine::ReadJointBody(KrzBvhJoint* joint, std::int32_t depth) noexcept
{
    KrzString name;
    if (!ReadWord(name)) return false;
    // The limit leaves one byte for the terminator written below, so a long name is shortened
    // instead of overrunning the array.
    const std::size_t length = KrzMotionCutText(name.Text(), std::strlen(name.Text()), sizeof(joint->name) - 1);
    std::memcpy(joint->name, name.Text(), length);
    joint->name[length] = '\0';
    if (!NextLine() || MatchKeyword(mBlock) != BlockOpen) return false;
    if (!ReadOffset(joint) || !ReadChannels(joint)) return false;
    for (;;) {
        if (!NextLine()) return false;
        switch (MatchKeyword(mBlock)) {
        case BlockJoint:
            if (!ReadJoint(joint, depth + 1)) return false;
            break;
        case BlockEndSite:
            if (!ReadEndSite(joint)) return false;
            break;
        case BlockClose: return true;
        default: return false;
        }
    }
}

// ReadJoint and ReadJointBody call each other once per nesting level, so the depth test bounds the
// stack a deeply nested file can use. The root counts as depth 0.
bool KrzBvhEngine::ReadJoint(KrzBvhJoint* parent, std::int32_t depth) noexcept
{
    if (depth > kMaxDepth) return false;
    KrzBvhJoint* joint = AddJoint(parent);
    return joint != nullptr && ReadJointBody(joint, depth);
}

bool KrzBvhEngine::ReadRoot() noexcept
{
    ClearJoints();
    if (!NextLine() || MatchKeyword(mRoot) != 0) return false;
    KrzBvhJoint* joint = AddJoint(nullptr);
    return joint != nullptr && ReadJointBody(joint, 0);
}

// Walks the sections from the top of the file and succeeds only on reaching a motion section with
// a valid header. A repeated hierarchy section replaces the earlier one, since ReadRoot clears the
// joints.
bool KrzBvhEngine::ReadHierarchy() noexcept
{
    ClearJoints();
    if (!Rewind()) return false;
    for (;;) {
        switch (MatchKeyword(mSections)) {
        case Hierarchy:
            if (!ReadRoot()) return false;
            break;
        case Motion:
            // A motion section needs a skeleton before it.
            return mJoints.GetCount() > 0 && NextLine() && ReadMotionHeader();
        default: return false;
        }
        // ReadRoot stops on the root's closing brace, so the reader has to move on before the next
        // section keyword is matched.
        if (!NextLine()) return false;
    }
}

// Stores frames as consecutive rows, one line each. On a short or malformed file it returns false,
// but mBufferedFrames still counts the complete rows before the failure, so those remain usable.
bool KrzBvhEngine::ReadFrameValues(std::int32_t count) noexcept
{
    mBufferedFrames = 0;
    const std::size_t width = static_cast<std::size_t>(mTotalChannels);
    for (std::int32_t i = 0; i < count; ++i) {
        if (!NextLine()) return false;
        // A skeleton without channels still has frames: the lines are counted and nothing is
        // stored.
        if (width == 0) {
            ++mBufferedFrames;
            continue;
        }
        const std::size_t used = static_cast<std::size_t>(mBufferedFrames) * width;
        // With 6 channels the first block holds 96 doubles, or 16 frames. At the 17th, used is 96
        // and no room is left, so the size doubles to 192. The subtraction cannot wrap because
        // earlier rows always fit the capacity.
        if (mValueCapacity - used < width) {
            // Grows with the lines present, never with the count the header states.
            std::size_t grown = mValueCapacity > 0 ? mValueCapacity : width * 16;
            while (grown - used < width) {
                // Checked before doubling, so neither the element count nor the byte size passed
                // on can overflow.
                if (grown > std::numeric_limits<std::size_t>::max() / (2 * sizeof(double))) return false;
                grown *= 2;
            }
            void* block = KrzRealloc(mValues, grown * sizeof(double));
            if (block == nullptr) return false;
            mValues = static_cast<double*>(block);
            mValueCapacity = grown;
        }
        double* values = mValues + used;
        for (std::size_t k = 0; k < width; ++k)
            if (!ReadDouble(values[k])) return false;
        ++mBufferedFrames;
    }
    return true;
}

// Creates a limb node for each joint and links it under its parent's node, or under `parent` for
// the root. Returns the root node, or null after destroying the nodes made so far.
KrzNode* KrzBvhEngine::BuildNodes(KrzManager* manager, KrzNode* parent) noexcept
{
    KrzNode* root = nullptr;
    bool complete = true;
    for (KrzBvhJoint* joint : mJoints) {
        KrzString name(joint->name);
        if (joint->isEndSite) {
            // An end site under "Hand" becomes "Hand_End".
            name = joint->parent != nullptr ? joint->parent->name : "";
            name += "_End";
        }
        KrzSkeleton* skeleton = KrzSkeleton::Create(manager, "");
        KrzNode* node = skeleton != nullptr ? KrzNode::Create(manager, name.Text()) : nullptr;
        if (node == nullptr) {
            // The skeleton is not attached to a node yet, so the cleanup loop below would not
            // reach it.
            if (skeleton != nullptr) skeleton->Destroy();
            complete = false;
            break;
        }
        skeleton->ChangeSkeletonType(KrzSkeleton::LimbNode);
        node->SetNodeAttribute(skeleton);
        joint->node = node;
        if (joint->parent == nullptr) {
            if (root == nullptr) root = node;
            if (parent != nullptr) parent->AddChild(node);
        } else {
            // The parent's node already exists, because a parent precedes its children in mJoints.
            joint->parent->node->AddChild(node);
        }
        // The root is placed at zero and its file offset is not used here; other joints sit at
        // their offset from the parent.
        const KrzVector4 translation = joint->parent == nullptr ? KrzVector4() : joint->offset;
        SetVector(node->LclTranslation, translation);
        SetVector(node->LclRotation, joint->rotation);
        if (joint->parent == nullptr) continue;
        KrzNodeRangeLimits limits(node);
        limits.SetAuto(KrzNodeRangeLimits::Translation, false);
        limits.SetDefault(KrzNodeRangeLimits::Translation, joint->offset);
        if (joint->isEndSite) {
            limits.SetAuto(KrzNodeRangeLimits::Rotation, false);
            continue;
        }
        // Only a joint with exactly one child has a single bone direction to align with. The
        // length test after it also turns away zero and NaN lengths, which BoneRotation could not
        // divide by.
        if (joint->children.GetCount() != 1) continue;
        const KrzVector4 bone = joint->children[0]->offset;
        if (!(bone.Length() > 0.0)) continue;
        const KrzVector4 d = BoneRotation(bone);
        limits.SetAuto(KrzNodeRangeLimits::Rotation, false);
        node->SetPreRotation(0, d);
        node->SetPostRotation(0, d);
        node->SetRotationOrder(0, KrzSphericXYZ);
        limits.SetMin(KrzNodeRangeLimits::Rotation, KrzVector4(-180.0, -150.0, -150.0, 0.0));
        limits.SetMax(KrzNodeRangeLimits::Rotation, KrzVector4(150.0, -150.0, -150.0, 0.0));
    }
    if (complete && root != nullptr) return root;
    // Children before parents: the joints are in file order.
    for (int i = mJoints.GetCount() - 1; i >= 0; --i) {
        KrzNode* node = mJoints[i]->node;
        // Clearing the link keeps a later KeyFrames from using a destroyed node. Joints the loop
        // above never reached are already null and are skipped.
        mJoints[i]->node = nullptr;
        if (node == nullptr) continue;
        if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) {
            node->SetNodeAttribute(nullptr);
            attribute->Destroy();
        }
        node->Destroy();
    }
    return nullptr;
}

// Frame times are evenly spaced, so with a start inside the range only the last one needs testing:
// start 100, period 10 and count 3 give 120. The 128-bit arithmetic keeps the product from
// wrapping before it is compared.
bool KrzMotionFrameTimesFit(const KrzTimeValue& start, const KrzTimeValue& period, std::int32_t count) noexcept
{
    if (count <= 1) return true;
    const __int128 last = static_cast<__int128>(start.Get()) + static_cast<__int128>(period.Get()) * (count - 1);
    return last < static_cast<__int128>(KrzTimeValue::InfiniteTicks) && last > -static_cast<__int128>(KrzTimeValue::InfiniteTicks);
}

// Takes three curves and filters them together, so if one curve or its core is absent none is
// changed. Kind 2 unrolls, kind 1 runs the gimble filter, and other kinds leave the keys alone.
void KrzFilterRotationCurves(KrzAnimCurve* const* curves) noexcept
{
    TzCurve* cores[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (curves[c] == nullptr) return;
        cores[c] = curves[c]->GetCore();
        if (cores[c] == nullptr) return;
    }
    const int kind = KrzFilterSettings::GetRotationFilterKind();
    if (kind == 2) {
        KrzAnimUnrollFilter filter;
        filter.Apply(cores, 3);
    } else if (kind == 1) {
        KrzAnimGimbleKiller filter;
        filter.Apply(cores, 3);
    }
}

void KrzReduceConstantKeys(KrzAnimCurveNode* curveNode, KrzAnimCurve* const* curves) noexcept
{
    TzCurve* cores[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (curves[c] == nullptr) return;
        cores[c] = curves[c]->GetCore();
        if (cores[c] == nullptr) return;
    }
    KrzAnimConstantKeyReducer reducer;
    reducer.Apply(cores, 3);
    if (curveNode == nullptr) return;
    // A curve left with no keys no longer carries its constant, so the value is copied to the
    // channel of the curve node.
    for (int c = 0; c < 3; ++c)
        if (cores[c]->KeyGetCount() == 0) curveNode->SetChannelValue(c, cores[c]->GetDefaultValue());
}

// Works in three passes: open the curves, add the keys joint by joint, then close and filter.
// Returns false if a curve could not be made or ended with the wrong number of keys, but still
// keys the rest.
bool KrzBvhEngine::KeyFrames(KrzAnimLayer* layer, const KrzTimeValue& start, const KrzTimeValue& period) noexcept
{
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    const std::int32_t count = mBufferedFrames;
    bool complete = true;
    for (KrzBvhJoint* joint : mJoints) {
        if (joint->isEndSite || joint->node == nullptr) continue;
        // Translation is keyed only for joints with exactly six channels. For others the first
        // three curves stay null and the node keeps its static offset.
        const bool translated = joint->channelCount == 6;
        for (int c = 0; c < 6; ++c) {
            joint->curves[c] = nullptr;
            if (c < 3 && !translated) continue;
            KrzProperty& property = c < 3 ? joint->node->LclTranslation : joint->node->LclRotation;
            joint->curves[c] = property.GetCurve(layer, kAxes[c % 3], nullptr, true);
            if (joint->curves[c] == nullptr) {
                complete = false;
                continue;
            }
            joint->curves[c]->ResizeKeyBuffer(count);
            joint->curves[c]->KeyModifyBegin();
        }
        joint->previousRotation = KrzVector4();
    }
    // One joint at a time, so each run of keys stays in order and shares its first key's form.
    std::size_t column = 0;
    for (KrzBvhJoint* joint : mJoints) {
        if (joint->isEndSite || joint->node == nullptr) continue;
        KrzMotionKeyRun runs[6] = {{joint->curves[0], false}, {joint->curves[1], false}, {joint->curves[2], false},
                                   {joint->curves[3], false}, {joint->curves[4], false}, {joint->curves[5], false}};
        for (std::int32_t i = 0; i < count; ++i) {
            // A row holds all joints side by side and `column` is where this joint starts. With a
            // 6-channel root and a 3-channel child the width is 9, so the child's values for frame
            // 2 start at 2 * 9 + 6 = 24.
            const double* values = mValues + static_cast<std::size_t>(i) * static_cast<std::size_t>(mTotalChannels) + column;
            joint->ApplyChannels(values);
            const KrzTimeValue time = KrzMotionFrameTime(start, period, i);
            if (joint->channelCount == 6) {
                runs[0].Add(time, joint->translation.x);
                runs[1].Add(time, joint->translation.y);
                runs[2].Add(time, joint->translation.z);
            }
            // The same rotation has many Euler forms, so each frame is matched to the one before
            // it. The adjusted angles become the next reference, which means frames must be
            // handled in order.
            if (i > 0) ClosestEulerAnglesXYZ(joint->rotation, joint->rotation, joint->previousRotation);
            joint->previousRotation = joint->rotation;
            runs[3].Add(time, joint->rotation.x);
            runs[4].Add(time, joint->rotation.y);
            runs[5].Add(time, joint->rotation.z);
        }
        column += static_cast<std::size_t>(joint->channelCount);
    }
    const bool reduce = KrzFilterSettings::GetConstantKeyReducerEnabled();
    for (KrzBvhJoint* joint : mJoints) {
        if (joint->isEndSite || joint->node == nullptr) continue;
        for (KrzAnimCurve* curve : joint->curves)
            if (curve != nullptr) curve->KeyModifyEnd();
        // This has to precede the filters and the reducer, which may change the number of keys.
        for (int c = 0; c < 6; ++c)
            if ((c >= 3 || joint->channelCount == 6) && joint->curves[c] != nullptr &&
                joint->curves[c]->KeyGetCount() != count)
                complete = false;
        KrzFilterRotationCurves(joint->curves + 3);
        if (!reduce) continue;
        if (joint->channelCount == 6)
            KrzReduceConstantKeys(joint->node->LclTranslation.GetCurveNode(layer), joint->curves);
        KrzReduceConstantKeys(joint->node->LclRotation.GetCurveNode(layer), joint->curves + 3);
    }
    return complete;
}

// --- Printing ----------------------------------------------------------------------------------

bool KrzBvhEngine::WriteOffset(const KrzVector4& offset, std::int32_t indentation) noexcept
{
    return Print(indentation, "%s %g %g %g\n", "OFFSET", Clean(offset.x), Clean(offset.y), Clean(offset.z));
}

// Opens a joint block and leaves it open for children; WriteJointEnd closes it at the same
// indentation. The root also starts the hierarchy section and has six channels even when
// rotationOnly is set.
bool KrzBvhEngine::WriteJointHeader(const char* name, bool root, const KrzVector4& offset, std::int32_t indentation,
                                    bool rotationOnly) noexcept
{
    if (root) Print(indentation, "%s\n", "HIERARCHY");
    Print(indentation, "%s %s\n", root ? "ROOT" : "JOINT", name);
    Print(indentation, "%s\n", "{");
    WriteOffset(offset, indentation + 1);
    if (rotationOnly && !root)
        return Print(indentation + 1, "%s 3 %s %s %s\n", "CHANNELS", "Zrotation", "Xrotation", "Yrotation");
    return Print(indentation + 1, "%s 6 %s %s %s %s %s %s\n", "CHANNELS", "Xposition", "Yposition", "Zposition",
                 "Zrotation", "Xrotation", "Yrotation");
}

bool KrzBvhEngine::WriteJointEnd(std::int32_t indentation) noexcept
{
    return Print(indentation, "%s\n", "}");
}

bool KrzBvhEngine::WriteEndSite(const KrzVector4& offset, std::int32_t indentation) noexcept
{
    Print(indentation, "%s\n", "End Site");
    Print(indentation, "%s\n", "{");
    WriteOffset(offset, indentation + 1);
    return Print(indentation, "%s\n", "}");
}

// %g keeps six significant digits, so a frame time of 1/30 is written as 0.0333333.
bool KrzBvhEngine::WriteMotionHeader(std::int32_t frameCount, double frameTime) noexcept
{
    Print(0, "%s\n", "MOTION");
    Print(0, "%s\t%d\n", "Frames:", frameCount);
    return Print(0, "%s\t%g\n", "Frame Time:", frameTime);
}

bool KrzBvhEngine::WriteFrameEnd() noexcept
{
    return Print(0, "\n");
}

// Writes one joint's part of a frame line, with a trailing space and no line break; WriteFrameEnd
// ends the line after the last joint. `root` and `rotationOnly` must match those given to
// WriteJointHeader, or the values no longer line up with the declared channels.
bool KrzBvhEngine::WriteChannelValues(bool root, const KrzVector4& translation, const KrzVector4& rotation,
                                      bool rotationOnly) noexcept
{
    if (rotationOnly && !root) return Print(0, "%g %g %g ", rotation.x, rotation.y, rotation.z);
    return Print(0, "%g %g %g %g %g %g ", translation.x, translation.y, translation.z, rotation.x, rotation.y,
                 rotation.z);
}

} // namespace krzsdk
