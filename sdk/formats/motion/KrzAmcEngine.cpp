// The AMC text engine: scan, motion read and the writer's lines.
#include "formats/motion/KrzAmcEngine.h"

#include "formats/motion/KrzAsfScene.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzTextScan.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Brackets and commas separate words just as blanks do, so "(1, 2)" reads as the two words 1 and
// 2.
constexpr char kSeparators[] = " \t, ()\r\n";
constexpr char kComments[] = "#";

// The numbers are positions in the keyword table that the constructor fills, so the two must
// change together.
enum Keyword { Format = 0, SamplesPerSecond = 5, FrameRange = 6, OtherKeyword = 9 };

// The import side's motion record; a detached one without settings.
struct ImportInfo {
    // Without settings, info points at the member of this same object: values written there vanish
    // with it, and a copy would point into the original.
    explicit ImportInfo(KrzIOSettings* settings) noexcept
    {
        detached.Attach(nullptr, 0);
        info = settings != nullptr ? &settings->GetImportInfo() : &detached;
    }
    KrzIOInfo detached;
    KrzIOInfo* info;
};

// Every bone of the model, depth first without recursion.
bool CollectBones(KrzAsfBone* root, KrzArray<KrzAsfBone*>& bones) noexcept
{
    KrzArray<KrzAsfBone*> pending;
    // No root is an empty model and gives true; a root that cannot be stored gives false.
    if (root == nullptr || pending.Add(root) < 0) return root == nullptr;
    while (pending.GetCount() > 0) {
        KrzAsfBone* bone = pending.RemoveLast();
        if (bones.Add(bone) < 0) return false;
        // Pushed in reverse so that children come out in order. The root is always the first entry
        // of the result, which ReadMotion relies on when it starts its name index at 1.
        for (int i = bone->children.GetCount() - 1; i >= 0; --i)
            if (pending.Add(bone->children[i]) < 0) return false;
    }
    return true;
}

// Divides each of the first three rows by its length, so (0, 2, 0) becomes (0, 1, 0), while a
// negative sign stays. A row of zero or non-finite length keeps the identity's row, and the
// translation is dropped.
KrzMatrix WithoutScaling(const KrzMatrix& matrix) noexcept
{
    KrzMatrix rotation;
    for (int i = 0; i < 3; ++i) {
        KrzVector4 row = matrix.GetRow(i);
        const double length = row.Length();
        if (length > 0.0 && std::isfinite(length)) rotation.SetRow(i, KrzVector4(row.x / length, row.y / length, row.z / length, 0.0));
    }
    return rotation;
}

// An exact comparison without tolerance. In WriteBone a matrix that is off by rounding merely goes
// through the extra rotation step.
bool IsIdentity(const KrzMatrix& matrix) noexcept
{
    const KrzMatrix identity;
    for (int i = 0; i < 4; ++i) {
        const KrzVector4 row = matrix.GetRow(i);
        const KrzVector4 unit = identity.GetRow(i);
        if (row.x != unit.x || row.y != unit.y || row.z != unit.z || row.w != unit.w) return false;
    }
    return true;
}

} // namespace

// Fills the table in the order the Keyword values expect. The bare ":" sits last, at index 9,
// which ReadMotion reports as an unknown keyword, and the entry with the empty word closes the
// table.
KrzAmcEngine::KrzAmcEngine(bool messagesEnabled) noexcept
    : KrzMotionTextFile("AMC", kSeparators, kComments, true, messagesEnabled)
{
    const char* words[] = {":FORMAT",      ":FULLY-SPECIFIED", ":DEGREES",       ":ASF-FILE", ":ASF-PATH",
                           ":SAMPLES-PER-SECOND", ":FRAME-RANGE", ":KEYFRAME-LIST", ":SMPTE",    ":"};
    int i = 0;
    for (const char* word : words) mKeywords[i++] = KrzMotionKeyword{word, 0};
    mKeywords[i] = KrzMotionKeyword{"", 0};
}

KrzAmcEngine::~KrzAmcEngine() = default;

// Looks at the text under the cursor without moving it, so the number can still be read
// afterwards.
bool KrzAmcEngine::LineIsNumber() const noexcept
{
    return !AtEnd() && TextIsNumber(GetCursor());
}

// Only the start of the text has to scan as a number; what follows is not examined.
bool KrzAmcEngine::TextIsNumber(const char* text) noexcept
{
    KrzTextCursor cursor(text, text + std::strlen(text));
    double value = 0.0;
    return KrzScanDouble(cursor, value);
}

// Tells whether a bone name would survive being written and read again. The shared ASF rules go
// first, then the two AMC cases: "#hip" would start a comment, and "12" would be taken for the
// number of the next frame.
KrzAsfEngine::NameFault KrzAmcEngine::CheckName(const char* name) noexcept
{
    // The two formats cut words at the same separators.
    const KrzAsfEngine::NameFault fault = KrzAsfEngine::CheckName(name, false);
    if (fault != KrzAsfEngine::NameFault::None) return fault;
    if (IsCharInSet(kComments, name[0])) return KrzAsfEngine::NameFault::Comment;
    // What ends a frame in ReadFrame: the line read as a number.
    if (TextIsNumber(name)) return KrzAsfEngine::NameFault::Number;
    return KrzAsfEngine::NameFault::None;
}

// Returns the first offending bone, parents before children, with its fault, or null and None.
// Bones without channels are passed over because WriteBone writes no line for them.
const KrzAsfBone* KrzAmcEngine::FindUnreadableName(const KrzAsfBone* root, KrzAsfEngine::NameFault& fault) noexcept
{
    fault = KrzAsfEngine::NameFault::None;
    if (root == nullptr) return nullptr;
    if (root->dofCount > 0) {
        fault = CheckName(root->name);
        if (fault != KrzAsfEngine::NameFault::None) return root;
    }
    // The tree's depth is bounded (KrzAsfBone::kMaxDepth), so the recursion is too.
    for (const KrzAsfBone* child : root->children)
        if (const KrzAsfBone* below = FindUnreadableName(child, fault)) return below;
    return nullptr;
}

// Refuses a missing word and the one layout that ReadFrame cannot follow. The "&& false" makes the
// result false whatever Error returns.
bool KrzAmcEngine::ReadFormatWord() noexcept
{
    KrzString word;
    if (!ReadWord(word)) return false;
    if (word.CompareIgnoreCase("FIRSTFRAME-INDEXED") == 0) return Error("Unsupported DOF line format\n") && false;
    return true;
}

// --- Scan --------------------------------------------------------------------------------------

bool KrzAmcEngine::ScanFile() noexcept
{
    // The first pass over the text: it gathers the rate, the range and the number of frames, and
    // leaves the start time and frame count in the settings, where ReadMotion picks them up.
    double rate = 0.0;
    std::int64_t count = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool rateSeen = false;
    bool rangeSeen = false;
    Rewind();
    ResetKeywordCounts(mKeywords);
    while (!AtEnd()) {
        const std::int32_t keyword = MatchKeyword(mKeywords);
        if (keyword == Format) {
            if (!ReadFormatWord()) return false;
            NextLine();
        } else if (keyword == SamplesPerSecond) {
            double value = 0.0;
            // An unusable rate is passed over without failing the scan, and a good one seen
            // earlier stays in force.
            if (ReadDouble(value) && std::isfinite(value) && value > 0.0) {
                rate = value;
                rateSeen = true;
            }
            NextLine();
        } else if (keyword == FrameRange) {
            std::int32_t from = 0;
            std::int32_t to = 0;
            char dash = 0;
            // Takes the form "1-30". A range that is incomplete or runs backwards is ignored.
            if (ReadInt(from) && GetChar(dash) && dash == '-' && ReadInt(to) && to >= from) {
                first = from;
                last = to;
                rangeSeen = true;
            }
            NextLine();
        } else if (keyword >= 0) {
            NextLine();
        } else {
            // A line that is not a keyword has to open a frame with its number. The bone lines
            // after it are skipped until the next number.
            std::int32_t frame = 0;
            if (!ReadInt(frame)) return false;
            ++count;
            NextLine();
            while (!AtEnd() && !LineIsNumber()) NextLine();
        }
    }
    if (ReadFailed()) return false;
    ImportInfo side(mSettings);
    // The rate has to be stored before the frame period is asked for below, or the period would
    // not reflect it.
    if (rateSeen) side.info->SetTimeModeOrRate(KrzTimeMode::Default, rate);
    if (rangeSeen) {
        // The range can lower the count but not raise it: 1-30 spans 30, so 40 frames in the text
        // give 30, while 20 stay 20. The sum is done in 64 bits because a full 32-bit range would
        // overflow.
        const std::int64_t span = std::int64_t(last) - first + 1;
        if (span < count) count = span;
    }
    if (count > INT32_MAX) count = INT32_MAX;
    const KrzTimeValue period = side.info->GetFramePeriod();
    const KrzTimeValue start = KrzMotionFrameTime(KrzTimeValue(0), period, rangeSeen ? first : 0);
    if (mSettings != nullptr) {
        mSettings->SetTimeProp(KrzMotionOptions::ImportStart, start);
        mSettings->SetIntProp(KrzMotionOptions::ImportFrameCount, static_cast<std::int32_t>(count));
    }
    return true;
}

// --- Read --------------------------------------------------------------------------------------

bool KrzAmcEngine::ReadMotion(KrzScene* scene, KrzAsfScene* model, bool tIn, bool rIn) noexcept
{
    // The second pass: it creates the curves, fills them frame by frame and finishes them. Start
    // time and frame count come from the settings, normally as ScanFile left them.
    if (scene == nullptr || model == nullptr || model->root == nullptr) return false;
    const KrzTimeValue start = KrzMotionGetTime(mSettings, KrzMotionOptions::ImportStart);
    ImportInfo side(mSettings);
    const KrzTimeValue period = side.info->GetFramePeriod();
    const std::int32_t wanted = KrzMotionGetInt(mSettings, KrzMotionOptions::ImportFrameCount, 0);
    Rewind();
    ResetKeywordCounts(mKeywords);

    // The bones by name (the root answers to "root" only).
    KrzArray<KrzAsfBone*> bones;
    KrzSortedNameMap index(64, true);
    bool result = CollectBones(model->root, bones);
    for (int i = 1; result && i < bones.GetCount(); ++i)
        if (index.AddUnsorted(bones[i]->name, bones[i]) == nullptr) result = false;
    // Points at a local object, so it must be cleared before returning. That is why the loop below
    // leaves with break and never with return.
    mIndex = &index;
    if (result && !model->root->CreateCurves(scene)) result = false;

    std::int32_t frames = 0;
    mCancelled = false;
    while (result && !AtEnd()) {
        // Cancelling counts as a failure, so the curves are dropped; the separate flag lets the
        // caller tell it from an error.
        if (mProgress != nullptr && mProgress->IsCancelled()) {
            mCancelled = true;
            result = false;
            break;
        }
        const std::int32_t keyword = MatchKeyword(mKeywords);
        if (keyword >= 0) {
            if (keyword == Format && !ReadFormatWord()) {
                result = false;
                break;
            }
            if (keyword == OtherKeyword) Warning("Ignoring unknown keyword (:%s)\n", GetCursor());
            // A keyword line must be followed by something, so a text that ends on one is an
            // error.
            if (!NextLine()) {
                Error("Unexpected end of file\n");
                result = false;
            }
            continue;
        }
        double number = 0.0;
        if (!ReadDouble(number)) {
            result = Error("Unknown keyword\n") && false;
            break;
        }
        // A count of 0 means no limit. With 30 wanted, the thirty-first frame number ends the loop
        // as a success.
        if (wanted != 0 && frames >= wanted) break;
        // The frame's index counts from 1; anything outside 32 bits or the tick range is refused.
        const double index = number - 1.0;
        // Tested before the cast below, which is undefined for values outside 32 bits. A fraction
        // is cut off: 2.5 gives 1.5 and then index 1.
        if (!std::isfinite(number) || index < double(INT32_MIN) || index > double(INT32_MAX)) {
            result = Error("Bad frame number\n") && false;
            break;
        }
        std::int64_t offset = 0;
        std::int64_t ticks = 0;
        // The time is start plus index times period, so frame 1 falls on the start; with a period
        // of 100 ticks, frame 4 lies 300 after it. Both steps are checked for overflow, and the
        // two infinite values are refused as frame times.
        if (__builtin_mul_overflow(period.Get(), std::int64_t(static_cast<std::int32_t>(index)), &offset) ||
            __builtin_add_overflow(start.Get(), offset, &ticks) || ticks >= KrzTimeValue::InfiniteTicks ||
            ticks <= KrzTimeValue::MinusInfiniteTicks) {
            result = Error("Frame time out of range\n") && false;
            break;
        }
        if (!ReadFrame(model, KrzTimeValue(ticks), tIn, rIn)) {
            result = false;
            break;
        }
        ++frames;
    }
    if (ReadFailed()) result = false;
    mIndex = nullptr;
    // Runs after a failure too, before the held curves are destroyed.
    if (!model->root->FinishCurves()) result = false;
    // A failed read keeps nothing it made.
    if (!result) model->DestroyHeldCurves();
    // A failed read reports 0 frames, however many were read before the fault.
    mFramesRead = result ? frames : 0;
    return result;
}

// Starts with the cursor still on the line of the frame number and reads bone lines up to the next
// number, which it leaves for the caller, or to the end of the text.
bool KrzAmcEngine::ReadFrame(KrzAsfScene* model, const KrzTimeValue& time, bool tIn, bool rIn) noexcept
{
    if (model == nullptr || model->root == nullptr) return false;
    // WriteBone applies the inverse. A length unit of 0.5 gives a factor of 5.08; a zero or
    // negative unit falls back to 2.54.
    const double translationScale = model->lengthUnit > 0.0 ? 2.54 / model->lengthUnit : 2.54;
    bool rootSeen = false;
    for (;;) {
        if (!NextLine()) return !ReadFailed();
        if (LineIsNumber()) return true;
        char name[51];
        if (!ReadWord(name, 50)) continue;
        KrzAsfBone* bone = nullptr;
        if (std::strcmp(name, "root") == 0) {
            // Only the first root line of a frame is accepted. A second one leaves the bone null
            // and ends in the error below.
            if (!rootSeen) bone = model->root;
            rootSeen = true;
        } else {
            // The index exists only during ReadMotion; otherwise the tree is searched by name.
            bone = mIndex != nullptr ? static_cast<KrzAsfBone*>(mIndex->Find(name)) : model->root->FindByName(name);
        }
        if (bone == nullptr) return Error("Unknown bone name (%s)\n", name) && false;
        double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        int count = 0;
        // Reads on to the first text that is not a number. Missing values stay 0 and those after
        // the sixth are read but dropped.
        for (double value = 0.0; ReadDouble(value);) {
            if (!std::isfinite(value)) return Error("Bad value for bone %s\n", name) && false;
            if (count < 6) values[count++] = value;
        }
        if (!bone->ApplyFrame(values, time, translationScale, model->angleFactor, tIn, rIn)) return false;
    }
}

// --- Write -------------------------------------------------------------------------------------

const KrzAmcEngine::BoneFrame& KrzAmcEngine::FixedFrame(const KrzAsfBone* bone) noexcept
{
    // Frames visit the bones in one order: the entry at the visit's place is the bone's.
    const int index = mFrameBone++;
    // The bone is compared as well as the place, so a changed visiting order costs a rebuild
    // instead of giving another bone's matrices.
    if (index < mFrames.GetCount() && mFrames[index].bone == bone) return mFrames[index];
    BoneFrame frame;
    frame.bone = bone;
    frame.axis = KrzAsfRotation(bone->axis);
    frame.preRotation = KrzAsfRotation(bone->preRotation);
    frame.postRotationInverse = KrzAsfRotation(bone->postRotation).Inverse();
    frame.jointInverse = (bone->parentAxisMatrixInverse * bone->axisMatrix).Inverse();
    frame.parentOffset = bone->parentAxisMatrixInverse.TransformPoint(bone->parentOffset);
    if (index < mFrames.GetCount()) {
        mFrames[index] = frame;
        return mFrames[index];
    }
    // If the list cannot grow, the spare record serves until the next call. A returned reference
    // may also be moved by a later Add, so WriteBone must finish with it before it visits the
    // children.
    if (index == mFrames.GetCount() && mFrames.Add(frame) >= 0) return mFrames[index];
    mSpare = frame;
    return mSpare;
}

// Has to come before the first frame of a write: it empties the matrix list, which would otherwise
// keep values computed for an earlier write.
bool KrzAmcEngine::WriteHeader(double rate, bool rateUsed, bool rangeUsed, std::int32_t first,
                               std::int32_t last) noexcept
{
    mFrames.RemoveRange(0, mFrames.GetCount());
    if (rateUsed) Print(0, "%s %g\n", ":SAMPLES-PER-SECOND", rate);
    // Written as "1-30", the form that ScanFile takes apart again.
    if (rangeUsed) Print(0, "%s %d-%d\n", ":FRAME-RANGE", first, last);
    Print(0, "%s\n", ":FULLY-SPECIFIED");
    return Print(0, "%s\n", ":DEGREES");
}

// Writes the frame number on a line of its own, then the bone lines from the root down. The parent
// matrix applies to the root and may be null.
bool KrzAmcEngine::WriteFrame(KrzAsfScene* model, const KrzTimeValue& time, std::int32_t frame,
                              const KrzMatrix* parent) noexcept
{
    if (model == nullptr || model->root == nullptr) return false;
    Print(0, "%d\n", frame);
    // Every frame has to restart the count, because FixedFrame finds its entries by the order of
    // visits.
    mFrameBone = 0;
    WriteBone(model, model->root, time, parent);
    return !WriteFailed();
}

// Evaluates the bone's curves at the given time, takes the result from scene space back to the
// bone's own axes, writes one line and then visits the children. They receive only a scaling
// matrix, not the bone's position or rotation.
void KrzAmcEngine::WriteBone(KrzAsfScene* model, KrzAsfBone* bone, const KrzTimeValue& time,
                             const KrzMatrix* parent) noexcept
{
    KrzMatrix scaling;
    // The parent's scaling is passed on unless the bone has a scaling curve, whose values then
    // replace it rather than multiply it.
    if (parent != nullptr) scaling.SetScaling(parent->GetScaling());
    if (bone->dofCount > 0) {
        // Used when a curve node is missing or cannot be evaluated: no translation, no rotation,
        // scaling 1.
        double values[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}};
        KrzAnimCurveNode* nodes[3] = {bone->translationCurveNode, bone->rotationCurveNode, bone->scalingCurveNode};
        for (int kind = 0; kind < 3; ++kind) {
            // Evaluated into a copy, so that a failed evaluation cannot leave the defaults half
            // overwritten.
            double evaluated[3] = {values[kind][0], values[kind][1], values[kind][2]};
            if (nodes[kind] != nullptr && KrzAnimCurveNode::Evaluate(nodes[kind], evaluated, 3, time))
                for (int c = 0; c < 3; ++c) values[kind][c] = evaluated[c];
        }
        if (nodes[2] != nullptr) scaling.SetScaling(KrzVector4(values[2][0], values[2][1], values[2][2], 0.0));
        KrzVector4 translation(values[0][0], values[0][1], values[0][2], 0.0);
        KrzVector4 rotation(values[1][0], values[1][1], values[1][2], 0.0);
        const std::int32_t order = bone->RotationOrderFromDofs();
        const auto ordered = [order](const KrzVector4& slots) {
            KrzMatrix matrix;
            matrix.SetRotationOrdered(KrzAsfToSequence(slots, order), order);
            return matrix;
        };
        // The bone's fixed matrices, made at its first frame.
        const BoneFrame& fixed = FixedFrame(bone);
        // Only the root adds its own offset and axis here; other bones go through the joint
        // matrices further down.
        if (bone->parent == nullptr) {
            translation = bone->offset + translation;
            rotation = KrzAsfToSlots((fixed.axis * ordered(rotation)).GetEulerOrdered(order), order);
        }
        if (parent != nullptr) {
            translation = parent->TransformPoint(translation);
            // Below the root the matrix is a positive scaling: its rotation part is the identity.
            const KrzMatrix turn = WithoutScaling(*parent);
            if (!IsIdentity(turn))
                rotation = KrzAsfToSlots((turn * ordered(rotation)).GetEulerOrdered(order), order);
        }
        if (bone->parent != nullptr) {
            translation = translation + bone->rotationOffset;
            // The order of the products matters. The fixed rotations are put around the animated
            // one first, and then the fixed turn between the parent's axes and the bone's is taken
            // out from the left.
            KrzMatrix joint = fixed.preRotation * ordered(rotation) * fixed.postRotationInverse;
            translation = translation - fixed.parentOffset;
            joint = fixed.jointInverse * joint;
            rotation = KrzAsfToSlots(joint.GetEulerOrdered(order), order);
        }
        // Undoes the factor of ReadFrame for a positive unit: with a unit of 0.5, a value of 1 was
        // read as 5.08, and 5.08 * 0.5 / 2.54 is 1 again.
        translation = translation * (model->lengthUnit / 2.54);
        // The translation goes through the parent's axes first and then into the bone's own, the
        // frame in which its channels are written.
        if (bone->parent != nullptr) translation = bone->parentAxisMatrix.TransformPoint(translation);
        translation = bone->axisMatrixInverse.TransformPoint(translation);
        // One write per line: the name, then " %.10g" per channel (two blanks after the name).
        char line[KrzAsfBone::kNameSize + 2 + KrzAsfBone::kMaxDofs * 32 + 2];
        std::size_t length = std::strlen(bone->name);
        std::memcpy(line, bone->name, length);
        line[length++] = ' ';
        for (std::int32_t i = 0; i < bone->dofCount && i < KrzAsfBone::kMaxDofs; ++i) {
            double value = 0.0;
            // Values follow the bone's own channel list, so the order on the line is the order of
            // that list. The default case covers the rotation about x.
            switch (bone->dofs[i]) {
            case KrzAsfTx: value = translation.x; break;
            case KrzAsfTy: value = translation.y; break;
            case KrzAsfTz: value = translation.z; break;
            case KrzAsfRz: value = rotation.z; break;
            case KrzAsfRy: value = rotation.y; break;
            default: value = rotation.x; break;
            }
            // One byte is held back for the line break. The longest text, such as
            // -1.234567891e-308, takes 17 characters and a blank, well within the 32 reserved per
            // channel.
            const int written = KrzFormatText(line + length, sizeof line - length - 1, " %.10g", value);
            // The length moves on only when the whole text fitted; a cut one is overwritten by
            // what comes next.
            if (written > 0 && static_cast<std::size_t>(written) < sizeof line - length - 1)
                length += static_cast<std::size_t>(written);
        }
        line[length++] = '\n';
        Write(line, length);
    }
    // Children are visited even when this bone wrote no line. The scaling is a local that outlives
    // these calls, so passing its address is enough.
    for (KrzAsfBone* child : bone->children) WriteBone(model, child, time, &scaling);
}

} // namespace krzsdk
