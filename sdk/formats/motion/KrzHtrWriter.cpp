// The HTR writer.
#include "formats/motion/KrzHtrWriter.h"

#include "formats/motion/KrzHtrEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Every node of the tree in depth-first pre-order, without recursion; false when memory is short.
bool Collect(KrzNode* root, KrzArray<KrzNode*>& nodes) noexcept
{
    // A stack, with children pushed last to first so the first is popped next. For R with children
    // A and B, and C under A, the result is R, A, C, B. Parents thus precede their children, which
    // the HTR reader demands of the hierarchy section.
    KrzArray<KrzNode*> pending;
    if (pending.Add(root) < 0) return false;
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        if (nodes.Add(node) < 0) return false;
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (pending.Add(node->GetChild(i)) < 0) return false;
    }
    return true;
}

// Keys are single precision: the file says what a key would hold.
double AsKey(double value) noexcept
{
    // The round trip through float drops digits a key cannot keep: 0.1 comes back as about
    // 0.100000001.
    return static_cast<double>(static_cast<float>(value));
}

} // namespace

bool KrzHtrWriter::GetWriteOptions() noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    if (settings == nullptr) return false;
    // Reset first, then the one option set on top, so the reset cannot undo it.
    settings->GetExportInfo().Init(1);
    return settings->SetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, false);
}

bool KrzHtrWriter::IsEndNode(const KrzNode* node) noexcept
{
    // The text may stand anywhere in the name, so a leaf "Hand_End2" counts too, while a node with
    // children is a segment whatever its name.
    return node != nullptr && node->GetChildCount() == 0 && std::strstr(node->GetName(), "_End") != nullptr;
}

std::int32_t KrzHtrWriter::CountSegments(KrzNode* root) noexcept
{
    KrzArray<KrzNode*> nodes;
    // 0 stands for a null root and for short memory alike.
    if (root == nullptr || !Collect(root, nodes)) return 0;
    std::int32_t count = 0;
    for (KrzNode* node : nodes) count += IsEndNode(node) ? 0 : 1;
    return count;
}

void KrzHtrWriter::MoveBasesToPivotSet1(const KrzArray<KrzNode*>& nodes) noexcept
{
    // The reset reaches the whole tree at once; each node's values are taken before it.
    KrzArray<KrzVector4> offsets, preRotations;
    for (KrzNode* node : nodes) {
        offsets.Add(node->GetRotationOffset(0));
        preRotations.Add(node->GetPreRotation(0));
    }
    // A failed Add leaves an array short; leaving before the reset keeps the nodes' pivots
    // untouched and the indices below paired with their nodes.
    if (offsets.GetCount() != nodes.GetCount() || preRotations.GetCount() != nodes.GetCount()) return;
    mRoot->ResetPivotSet(1);
    for (int i = 0; i < nodes.GetCount(); ++i) {
        KrzNode* node = nodes[i];
        node->SetRotationActive(true);
        // The conversion counts the pivots of an active source set only; set 0 is what the
        // node shows, so both sets take part.
        node->SetPivotState(0, 0);
        node->SetPivotState(1, 0);
        node->SetRotationOffset(1, offsets[i]);
        node->SetPreRotation(1, preRotations[i]);
    }
}

// The way back after the conversion: set 1's offset and pre-rotation return to set 0, the set that
// ApplyRestPose, Sample and the base position lines work with. mRoot must be set, as for the move
// to set 1.
void KrzHtrWriter::MoveBasesToPivotSet0(const KrzArray<KrzNode*>& nodes) noexcept
{
    KrzArray<KrzVector4> offsets, preRotations;
    for (KrzNode* node : nodes) {
        offsets.Add(node->GetRotationOffset(1));
        preRotations.Add(node->GetPreRotation(1));
    }
    if (offsets.GetCount() != nodes.GetCount() || preRotations.GetCount() != nodes.GetCount()) return;
    mRoot->ResetPivotSet(0);
    for (int i = 0; i < nodes.GetCount(); ++i) {
        KrzNode* node = nodes[i];
        node->SetRotationActive(true);
        node->SetPivotState(1, 0);
        node->SetRotationOffset(0, offsets[i]);
        node->SetPreRotation(0, preRotations[i]);
    }
}

// Replaces the set 0 bases with those of a stored rest pose, such as the one the HTR reader makes.
// A node keeps its own base when there is no such pose, no entry for it, or an entry that is not
// local. Must run before sampling, because the global branch of Sample takes these bases out
// again.
void KrzHtrWriter::ApplyRestPose(KrzScene* scene, const KrzArray<KrzNode*>& nodes, bool global) noexcept
{
    // The pose is found by the name of the node above the skeleton: the root's parent for a global
    // export, otherwise the scene's root node.
    KrzNode* named = global ? mRoot->GetParent() : scene->GetRootNode();
    if (named == nullptr) return;
    KrzPose* pose = KrzHtrEngine::FindRestPose(scene, named->GetName());
    if (pose == nullptr || pose->GetPoseType() != KrzPose::RestPoseType) return;
    for (KrzNode* node : nodes) {
        if (IsEndNode(node)) continue;
        const int entry = pose->FindByName(node->GetNameRecord(), 3);
        // Offset and pre-rotation are relative to the parent, so a global matrix cannot supply
        // them.
        if (entry < 0 || !pose->IsLocalMatrix(entry)) continue;
        const KrzMatrix matrix = pose->GetMatrix(entry).ToAffine();
        // Translation becomes the offset and rotation the pre-rotation; any scale in the matrix is
        // not carried over.
        node->SetRotationOffset(0, matrix.GetTranslation());
        node->SetPreRotation(0, matrix.GetRotation());
    }
}

// Gives one frame in file units. For a global export the root's values come from its evaluated
// global transform, so motion of the nodes above it is included; other nodes use their local
// curves.
void KrzHtrWriter::Sample(KrzNode* node, const KrzAnimCurve* const* curves, const KrzTimeValue& time, bool global,
                          KrzVector4& translation, KrzVector4& rotation) noexcept
{
    // With a length step of 0.1, a scene length of 5 is written as 50.
    const double toFile = 1.0 / mLengthStep;
    if (node == mRoot && global) {
        const KrzMatrix g = node->EvaluateGlobalTransform(time);
        KrzMatrix n;
        for (int row = 0; row < 3; ++row) {
            KrzVector4 axis = g.GetRow(row);
            const double length = KrzVector4(axis.x, axis.y, axis.z, 0.0).Length();
            // Unit rows take the scale out before angles are read: (0, 2, 0) becomes (0, 1, 0). A
            // row of zero length stays zero instead of being divided by zero.
            if (length > 0.0) axis = KrzVector4(axis.x / length, axis.y / length, axis.z / length, 0.0);
            n.SetRow(row, KrzVector4(axis.x, axis.y, axis.z, 0.0));
        }
        const KrzVector4 offset = node->GetRotationOffset(0);
        const KrzVector4 position = g.GetTranslation();
        // The offset is already in the base position line, so it is subtracted here. With position
        // 12, offset 2 and step 0.1 the frame says 100 and the base 20, together the 120 that 12
        // stands for.
        translation = KrzVector4(AsKey((position.x - offset.x) * toFile), AsKey((position.y - offset.y) * toFile),
                                 AsKey((position.z - offset.z) * toFile), 0.0);
        KrzMatrix pre;
        pre.SetRotation(node->GetPreRotation(0));
        // Removes the base rotation from the left, so that base times frame rotation gives the
        // global orientation again.
        const KrzVector4 angles = (pre.Inverse() * n).GetRotation();
        rotation = KrzVector4(AsKey(angles.x), AsKey(angles.y), AsKey(angles.z), 0.0);
        return;
    }
    const KrzVectorTemplate3<double> t = node->LclTranslation.GetVector();
    const KrzVectorTemplate3<double> r = node->LclRotation.GetVector();
    // The static property values stand in for channels without a curve; the order matches the
    // curves array, translation X, Y, Z and then rotation X, Y, Z.
    double values[6] = {t[0], t[1], t[2], r[0], r[1], r[2]};
    for (int c = 0; c < 6; ++c) {
        if (curves[c] != nullptr) values[c] = curves[c]->Evaluate(time);
        // Lengths alone are scaled, angles stay as they are; rounding comes last so that it
        // applies to the number printed.
        if (c < 3) values[c] *= toFile;
        values[c] = AsKey(values[c]);
    }
    translation = KrzVector4(values[0], values[1], values[2], 0.0);
    rotation = KrzVector4(values[3], values[4], values[5], 0.0);
}

// Checks the document and names first, then bakes the pivots into the nodes, and then prints
// header, hierarchy, base positions and one frame section per segment. The flag `written` carries
// the first failure through all later steps, which then do nothing.
bool KrzHtrWriter::WriteDocument(KrzDocument* document)
{
    // Every refusal also drops the open file, so that closing cannot put an empty file in place.
    if (document == nullptr) {
        Discard();
        return Fail(KrzMotionStatus::InvalidDocument);
    }
    KrzScene* scene = KrzMotionScene(document);
    if (scene == nullptr) {
        Discard();
        return Fail(KrzMotionStatus::NotSupported);
    }
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    KrzNode* root = FindSingleChildRoot(scene);
    if (root == nullptr) {
        Discard();
        return Fail("Can not find root node");
    }
    KrzString blanks("Spaces are not allowed in HTR node names:");
    // Words in the file are separated by blanks, so a name containing one would be read back as
    // two.
    if (!ListNodeNamesWithBlanks(root, blanks)) {
        // Names are the file's text, never a format.
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "%s", blanks.Text());
        Discard();
        return false;
    }
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    KrzIOInfo detached;
    // Supplies the frame period when there is no settings tree; it has to live as long as the
    // reference `info` that may be bound to it.
    detached.Attach(nullptr, 1);
    const KrzIOInfo& info = settings != nullptr ? settings->GetExportInfo() : detached;
    const bool global = KrzMotionGetBool(settings, KrzMotionOptions::ExportFromGlobalPosition, true);
    // The pivot moves, ApplyRestPose and Sample all rely on this member, so it is set before them
    // and cleared once the last line is out.
    mRoot = root;

    KrzArray<KrzNode*> nodes;
    bool written = Collect(root, nodes);
    if (written) {
        // The order matters: bases into set 1, animation converted to that set, bases back to set
        // 0, and the rest pose last so that it wins. These steps change the scene's own nodes.
        MoveBasesToPivotSet1(nodes);
        root->ConvertPivotAnimationRecursive(nullptr, 1, 30.0, false);
        MoveBasesToPivotSet0(nodes);
        ApplyRestPose(scene, nodes, global);
    }

    std::int32_t count = KrzMotionGetInt(settings, KrzMotionOptions::ExportFrameCount, 0);
    // With 0 frames each segment still gets its title, just without frame lines.
    if (count < 0) count = 0;
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ExportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    KrzAnimStack* stack = KrzMotionActiveStack(scene);
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    // Whole frames per second (a period rounded to whole ticks may fall a hair short of a whole
    // rate); a period of a few ticks has a rate beyond 32 bits.
    const double perSecond = 1.0 / period.GetSecondDouble() + 1e-6;
    // The fraction is cut off, so 29.97 frames per second is written as 29. The clamp is needed
    // because converting a double beyond the range of int32 is undefined.
    const std::int32_t rate = perSecond >= double(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(perSecond);

    std::int32_t segments = 0;
    // Uses the same end node test as the loops below, so the header's count equals the number of
    // segment lines and sections.
    for (KrzNode* node : nodes) segments += IsEndNode(node) ? 0 : 1;
    written = written && mEngine->WriteHeader(segments, count, rate) && mEngine->WriteHierarchyTitle();
    for (int i = 0; written && i < nodes.GetCount(); ++i) {
        KrzNode* node = nodes[i];
        if (IsEndNode(node)) continue;
        // The parent named here has its own line further up: it comes earlier in pre-order and,
        // having a child, is never skipped as an end node.
        written = mEngine->WriteHierarchyLine(node->GetName(), node == root ? nullptr : node->GetParent()->GetName());
    }
    written = written && mEngine->WriteBasePositionTitle();
    const double toFile = 1.0 / mLengthStep;
    for (int i = 0; written && i < nodes.GetCount(); ++i) {
        KrzNode* node = nodes[i];
        if (IsEndNode(node)) continue;
        // Read after the rest pose was applied, so base lines and sampled frames rest on the same
        // offsets and pre-rotations.
        const KrzVector4 offset = node->GetRotationOffset(0);
        written = mEngine->WriteBasePositionLine(node->GetName(),
                                                 KrzVector4(offset.x * toFile, offset.y * toFile, offset.z * toFile, 0.0),
                                                 node->GetPreRotation(0), 1.0);
    }
    for (int i = 0; written && i < nodes.GetCount(); ++i) {
        KrzNode* node = nodes[i];
        if (IsEndNode(node)) continue;
        written = mEngine->WriteSegmentTitle(node->GetName());
        static const char* const kAxes[3] = {"X", "Y", "Z"};
        // Without a layer all six stay null and every frame repeats the node's static values.
        const KrzAnimCurve* curves[6] = {};
        for (int c = 0; layer != nullptr && c < 6; ++c)
            curves[c] = (c < 3 ? node->LclTranslation : node->LclRotation).GetCurve(layer, kAxes[c % 3]);
        for (std::int32_t f = 0; written && f < count; ++f) {
            KrzVector4 translation, rotation;
            Sample(node, curves, KrzMotionFrameTime(start, period, f), global, translation, rotation);
            // File frames count from 1 and times from 0: f = 0 is sampled at `start` and printed
            // as frame 1.
            written = mEngine->WriteFrameLine(f + 1, translation, rotation);
        }
    }
    written = written && mEngine->WriteEndOfFile();
    mRoot = nullptr;
    // The allocation check catches shortages that `written` does not show, such as a pivot move
    // that returned early because an Add failed.
    if (written && !mEngine->WriteFailed() && !KrzAllocationFailedSince(memory)) return true;
    // Nothing of a failed write may reach the target.
    Discard();
    if (GetStatus() != nullptr) {
        // Memory is asked first, since a shortage may be the very reason the write failed.
        if (KrzAllocationFailedSince(memory)) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        else GetStatus()->SetCode(KrzStatusCode::UnknownError, "%s", KrzMotionStatus::NotWritten);
    }
    return false;
}

} // namespace krzsdk
