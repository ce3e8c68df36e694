// The BVH reader.
#include "formats/motion/KrzBvhReader.h"

#include "formats/motion/KrzBvhEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

// Turns BVH text into a skeleton in the scene and one keyed take. The engine first parses the
// joints and buffers the frame values, then builds the nodes, which are attached to the scene and
// keyed in a layer of the stack named from the path. Each stage returns early on failure, and once
// the take has been started, a failure runs the rollback at the end of ReadDocument.
constexpr char kCreateReferenceNode[] = "Import|AdvOptGrp|FileFormat|Biovision_BVH|MotionCreateReferenceNode";

} // namespace

bool KrzBvhReader::GetOptions(bool)
{
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    mEngine->SetSettings(GetSettingsTree());
    // The reset must come before the scan, because the scan stores the file's frame count and rate
    // in these same import settings.
    if (KrzIOSettings* settings = GetSettingsTree()) settings->GetImportInfo().Init(0);
    if (!mEngine->ScanMotionHeader()) return Fail(KrzMotionStatus::Corrupted);
    return true;
}

bool KrzBvhReader::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) return Fail(KrzMotionStatus::InvalidDocument);
    KrzScene* scene = KrzMotionScene(document);
    if (scene == nullptr) return Fail(KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    mEngine->SetSettings(settings);
    if (!mEngine->ReadHierarchy()) return FailRead(memory);

    const std::int32_t count = FramesToRead(mEngine->GetFrameCount());
    if (!mEngine->ReadFrameValues(count)) return FailRead(memory);
    KrzTimeValue start;
    KrzTimeValue period;
    // Still ahead of any node creation, so this failure has nothing to undo.
    if (!FrameTimes(scene, count, start, period)) return Fail(KrzMotionStatus::Corrupted);

    // The skeleton is built detached and joins the scene only when its names are clear.
    KrzManager* manager = scene->GetManager();
    const bool withReference = KrzMotionGetBool(settings, kCreateReferenceNode, true);
    KrzNode* reference = withReference ? KrzNode::Create(manager, "BVH:reference") : nullptr;
    if (withReference && reference == nullptr) return FailRead(memory);
    // Without a reference node the parent is null and the root stays detached until
    // AttachSkeleton.
    KrzNode* root = mEngine->BuildNodes(manager, reference);
    if (root == nullptr) {
        // BuildNodes has already destroyed its own nodes, so only the reference node is left to
        // remove.
        KrzMotionDestroyTree(reference);
        return FailRead(memory);
    }
    KrzNode* top = withReference ? reference : root;
    if (!AttachSkeleton(scene, top, withReference ? reference : scene->GetRootNode(), mPath.Text()))
        return FailRead(memory);

    const KrzString take = KrzMotionTakeName(mPath.Text());
    // Asked before KrzMotionTakeLayer, which may create the stack; the rollback below must not
    // destroy a stack that was there before the read.
    const bool stackExisted = scene->FindAnimStack(take.Text()) != nullptr;
    // Kept as a copy because the active name is overwritten below and the rollback puts it back.
    const KrzString previousActive = scene->ActiveAnimStackName.GetString();
    KrzAnimLayer* layer = KrzMotionTakeLayer(scene, take.Text());
    scene->ActiveAnimStackName.SetString(take);
    const bool keyed = layer != nullptr && mEngine->KeyFrames(layer, start, period);
    const KrzTimeValue end = KrzMotionEndTime(start, period, count);
    const bool recorded = keyed && KrzMotionRecordTake(scene, take.Text(), start, end);
    // An allocation that failed since the mark counts as failure even when each step reported
    // success, since some part of the take may be missing.
    if (recorded && !KrzAllocationFailedSince(memory)) return true;

    // Only memory can fail here: what the read made goes again.
    KrzMotionDestroyTree(top);
    if (!stackExisted) {
        if (KrzAnimStack* stack = scene->FindAnimStack(take.Text())) stack->Destroy(true);
    }
    scene->ActiveAnimStackName.SetString(previousActive);
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

} // namespace krzsdk
