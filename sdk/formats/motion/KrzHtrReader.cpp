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

bool KrzHtrReader::GetOptions(bool)
{
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    KrzIOSettings* settings = GetSettingsTree();
    mEngine->SetSettings(settings);
    if (settings != nullptr) {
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
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    mEngine->SetSettings(settings);
    const auto failRead = [&]() {
        if (!KrzAllocationFailedSince(memory)) return Fail(KrzMotionStatus::Corrupted);
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    };
    if (!mEngine->ReadStructure()) return failRead();

    KrzIOInfo detached;
    detached.Attach(nullptr, 0);
    KrzIOInfo& info = settings != nullptr ? settings->GetImportInfo() : detached;
    const std::int32_t fileFrames = mEngine->GetFrameCount();
    std::int32_t count = info.GetFrameCount(fileFrames);
    if (fileFrames < count) {
        info.SetFrameCount(fileFrames);
        count = fileFrames;
    }
    if (count < 0) count = 0;
    if (!mEngine->ReadFrames(count)) return failRead();
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ImportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    if (!KrzMotionFrameTimesFit(start, period, count)) return Fail(KrzMotionStatus::Corrupted);

    // The skeleton is built detached and joins the scene only when its names are clear.
    KrzManager* manager = scene->GetManager();
    const bool withReference = KrzMotionGetBool(settings, kCreateReferenceNode, true);
    KrzNode* reference = withReference ? KrzNode::Create(manager, "HTR:reference") : nullptr;
    if (withReference && reference == nullptr) return failRead();
    KrzNode* root = mEngine->BuildNodes(manager, reference, KrzMotionGetBool(settings, kBaseTInOffset, true),
                                        KrzMotionGetBool(settings, kBaseRInPreRotation, true));
    if (root == nullptr) {
        KrzMotionDestroyTree(reference);
        return failRead();
    }
    KrzNode* top = withReference ? reference : root;
    scene->GetRootNode()->AddChild(top);
    KrzString clashes("Duplicate names found in ");
    clashes += KrzPathGetFileName(mPath.Text(), true);
    clashes += ":";
    if (!ListDuplicateNodeNames(withReference ? reference : scene->GetRootNode(), clashes)) {
        KrzMotionDestroyTree(top);
        return failRead();
    }

    const KrzString take = KrzMotionTakeName(mPath.Text());
    const bool stackExisted = scene->FindAnimStack(take.Text()) != nullptr;
    const KrzString previousActive = scene->ActiveAnimStackName.GetString();
    KrzAnimLayer* layer = KrzMotionTakeLayer(scene, take.Text());
    scene->ActiveAnimStackName.SetString(take);
    const bool keyed = layer != nullptr && mEngine->KeyFrames(layer, start, period);
    const KrzTimeValue end = KrzMotionEndTime(start, period, count);
    const bool recorded = keyed && KrzMotionRecordTake(scene, take.Text(), start, end);
    const char* referenceName = withReference ? reference->GetName() : scene->GetRootNode()->GetName();
    KrzPose* pose = recorded ? mEngine->CreateRestPose(manager, scene, referenceName) : nullptr;
    if (pose != nullptr && !KrzAllocationFailedSince(memory)) return true;

    // Only memory can fail here: what the read made goes again.
    if (pose != nullptr) {
        scene->RemovePose(pose);
        pose->Destroy();
    }
    KrzMotionDestroyTree(top);
    if (!stackExisted) {
        if (KrzAnimStack* stack = scene->FindAnimStack(take.Text())) stack->Destroy(true);
    }
    scene->ActiveAnimStackName.SetString(previousActive);
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

} // namespace krzsdk
