// The HTR reader.
#include "formats/motion/KrzHtrReader.h"

#include "formats/motion/KrzBvhEngine.h"
#include "formats/motion/KrzHtrEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

constexpr char kCreateReferenceNode[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionCreateReferenceNode";
constexpr char kBaseTInOffset[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseTInOffset";
constexpr char kBaseRInPreRotation[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseRInPrerotation";


} // namespace

// Runs on the header alone; without a settings tree the scan still goes ahead, so the result then
// only says whether the header could be read.
bool KrzHtrReader::GetOptions(bool)
{
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    KrzIOSettings* settings = GetSettingsTree();
    mEngine->SetSettings(settings);
    if (settings != nullptr) {
        // The reset has to come before ScanHeader, because the scan puts the file's frame count
        // and rate into these same import settings and a later Init would wipe them.
        settings->GetImportInfo().Init(0);
        settings->SetBoolProp(kBaseTInOffset, true);
        settings->SetBoolProp(kBaseRInPreRotation, true);
    }
    if (!mEngine->ScanHeader()) return Fail(KrzMotionStatus::Corrupted);
    return true;
}

bool KrzHtrReader::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) return Fail(KrzMotionStatus::InvalidDocument);
    KrzScene* scene = KrzMotionScene(document);
    if (scene == nullptr) return Fail(KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    // Taken before the first read, so that FailRead and the final check can tell a memory shortage
    // anywhere in between from a malformed file.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    mEngine->SetSettings(settings);
    if (!mEngine->ReadStructure()) return FailRead(memory);

    // One count drives the frame reading, the time check and the take's end, so keys and span
    // agree.
    const std::int32_t count = FramesToRead(mEngine->GetFrameCount());
    if (!mEngine->ReadFrames(count)) return FailRead(memory);
    KrzTimeValue start;
    KrzTimeValue period;
    if (!FrameTimes(scene, count, start, period)) return Fail(KrzMotionStatus::Corrupted);

    // The skeleton is built detached and joins the scene only when its names are clear.
    KrzManager* manager = scene->GetManager();
    const bool withReference = KrzMotionGetBool(settings, kCreateReferenceNode, true);
    KrzNode* reference = withReference ? KrzNode::Create(manager, "HTR:reference") : nullptr;
    if (withReference && reference == nullptr) return FailRead(memory);
    KrzNode* root = mEngine->BuildNodes(manager, reference, KrzMotionGetBool(settings, kBaseTInOffset, true),
                                        KrzMotionGetBool(settings, kBaseRInPreRotation, true));
    // BuildNodes has already destroyed its own nodes when it returns null, so just the reference
    // node is left to remove here.
    if (root == nullptr) {
        KrzMotionDestroyTree(reference);
        return FailRead(memory);
    }
    // The one node above everything built: destroying this tree later undoes the whole skeleton,
    // with or without a reference node.
    KrzNode* top = withReference ? reference : root;
    if (!AttachSkeleton(scene, top, withReference ? reference : scene->GetRootNode(), mPath.Text()))
        return FailRead(memory);

    const KrzString take = KrzMotionTakeName(mPath.Text());
    // Must be asked before KrzMotionTakeLayer, after which a stack made for this file looks the
    // same as one the scene already had.
    const bool stackExisted = scene->FindAnimStack(take.Text()) != nullptr;
    const KrzString previousActive = scene->ActiveAnimStackName.GetString();
    KrzAnimLayer* layer = KrzMotionTakeLayer(scene, take.Text());
    scene->ActiveAnimStackName.SetString(take);
    // A null layer or failed keying makes each later step false in turn, so the pose stays null
    // and control falls through to the rollback.
    const bool keyed = layer != nullptr && mEngine->KeyFrames(layer, start, period);
    const KrzTimeValue end = KrzMotionEndTime(start, period, count);
    const bool recorded = keyed && KrzMotionRecordTake(scene, take.Text(), start, end);
    const char* referenceName = withReference ? reference->GetName() : scene->GetRootNode()->GetName();
    KrzPose* pose = recorded ? mEngine->CreateRestPose(manager, scene, referenceName) : nullptr;
    // A finished pose is not enough: an allocation that failed on the way without being reported
    // also sends the read to the rollback.
    if (pose != nullptr && !KrzAllocationFailedSince(memory)) return true;

    // Only memory can fail here: what the read made goes again.
    if (pose != nullptr) {
        // The pose leaves the scene's list before it is destroyed.
        scene->RemovePose(pose);
        pose->Destroy();
    }
    KrzMotionDestroyTree(top);
    if (!stackExisted) {
        // Looked up again, since the stack may never have been made; one that existed before the
        // read is kept.
        if (KrzAnimStack* stack = scene->FindAnimStack(take.Text())) stack->Destroy(true);
    }
    scene->ActiveAnimStackName.SetString(previousActive);
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

} // namespace krzsdk
