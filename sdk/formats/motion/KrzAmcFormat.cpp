// The AMC reader and writer.
#include "formats/motion/KrzAmcFormat.h"

#include "formats/motion/KrzAmcEngine.h"
#include "formats/motion/KrzAsfFormat.h"
#include "formats/motion/KrzAsfScene.h"
#include "formats/motion/KrzMotionFormat.h"
#include "formats/motion/KrzMotionWriter.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

#include <cmath>

namespace krzsdk {

namespace {

// Returns false in every case, so a caller can record the failure and leave in a single return
// statement. A null status only skips the record.
bool FailMemory(KrzStatus* status) noexcept
{
    if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

// Destroys a node tree with its attributes, without recursion.
void DestroyNodeTree(KrzNode* top) noexcept
{
    KrzArray<KrzNode*> nodes;
    if (top == nullptr || nodes.Add(top) < 0) return;
    // The list doubles as the work queue: GetCount is read again on each pass, so children
    // appended here are visited later. A root A with children B and C, and D under B, gives A, B,
    // C, D, so a parent stands before its children.
    for (int i = 0; i < nodes.GetCount(); ++i)
        for (int c = 0; c < nodes[i]->GetChildCount(); ++c) nodes.Add(nodes[i]->GetChild(c));
    // Walking the list backwards destroys children before their parents (D, C, B, A in the
    // example), so no entry still to be visited hangs under a destroyed node.
    for (int i = nodes.GetCount() - 1; i >= 0; --i) {
        if (KrzNodeAttribute* attribute = nodes[i]->SetNodeAttribute(nullptr)) attribute->Destroy();
        nodes[i]->Destroy();
    }
}

// The nodes of a tree, parents first, without recursion.
void CollectTree(KrzNode* top, KrzArray<KrzNode*>& nodes) noexcept
{
    if (top == nullptr || nodes.Add(top) < 0) return;
    // The list grows while it is walked, as in DestroyNodeTree. PreparePivots pairs its saved
    // values with nodes by their index here, so the order must stay fixed once the list is
    // collected.
    for (int i = 0; i < nodes.GetCount(); ++i)
        for (int c = 0; c < nodes[i]->GetChildCount(); ++c) nodes.Add(nodes[i]->GetChild(c));
}

// The text refusing an AMC bone line's name for its fault.
const char* AmcNameMessage(KrzAsfEngine::NameFault fault) noexcept
{
    using Fault = KrzAsfEngine::NameFault;
    // The last branch takes whatever fault the tests before it did not match, None included, so
    // call this only with a fault that was actually found.
    return fault == Fault::Empty       ? KrzAcclaimStatus::AmcEmptyName
           : fault == Fault::TooLong   ? KrzAcclaimStatus::AmcNameTooLong
           : fault == Fault::Separator ? KrzAcclaimStatus::AmcNameSeparator
           : fault == Fault::Comment   ? KrzAcclaimStatus::AmcNameComment
                                       : KrzAcclaimStatus::AmcNameNumber;
}

} // namespace

// --- Reader ------------------------------------------------------------------------------------

bool KrzAmcReader::OpenFile(const char* name)
{
    if (!KrzSkeletonFileReader::OpenFile(name)) return false;
    // AttachProgress may have run while there was no engine and then only kept the pointer; it is
    // handed on here once the open has succeeded.
    mEngine->SetProgress(mProgress);
    return true;
}

void KrzAmcReader::AttachProgress(KrzProgress* progress)
{
    mProgress = progress;
    // Reaches an engine that already exists at once; otherwise OpenFile passes the kept pointer
    // on.
    if (mEngine != nullptr) mEngine->SetProgress(progress);
}

bool KrzAmcReader::GetOptions(bool)
{
    if (mEngine == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::NotOpened);
    if (KrzIOSettings* settings = GetSettingsTree()) {
        // The reset has to come before ScanFile, which stores the file's rate, start and frame
        // count among the import options that ReadDocument uses later.
        settings->GetImportInfo().Init(0);
        // These five values are overwritten on each call, so a caller's own choices must be set
        // after GetOptions and before ReadDocument. They equal the fallbacks ReadDocument uses for
        // absent options.
        settings->SetBoolProp(KrzAcclaimOptions::AmcImportReferenceNode, true);
        settings->SetBoolProp(KrzAcclaimOptions::AmcImportDummyNodes, false);
        settings->SetBoolProp(KrzAcclaimOptions::AmcImportLimits, false);
        settings->SetBoolProp(KrzAcclaimOptions::AmcImportBaseT, true);
        settings->SetBoolProp(KrzAcclaimOptions::AmcImportBaseR, true);
    }
    if (!mEngine->ScanFile()) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::InvalidFile, "%s", KrzAcclaimStatus::ScanFailed);
        return false;
    }
    return true;
}

KrzString KrzAmcReader::UniqueTakeName(KrzScene* scene, const char* path) noexcept
{
    const KrzString base = KrzMotionTakeName(path);
    KrzString name = base;
    // With "walk" and "walk 1" already in the scene, the loop stops at "walk 2". A null scene
    // skips the search and gives the plain name.
    for (int number = 1; scene != nullptr && scene->FindAnimStack(name.Text()) != nullptr && number > 0; ++number) {
        // Each try starts again from the base name, so suffixes do not pile up as "walk 1 2".
        name = base;
        name += " ";
        name += number;
    }
    return name;
}

bool KrzAmcReader::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::InvalidDocument);
    KrzScene* target = KrzMotionScene(document);
    if (target == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::NotOpened);
    KrzIOSettings* settings = GetSettingsTree();
    KrzAsfScene* model = settings != nullptr ? settings->GetImportInfo().GetAsfScene() : nullptr;
    if (model == nullptr || model->root == nullptr) return KrzMotionFail(GetStatus(), "");
    // Later steps compare against this mark, which catches allocation failures that a call did not
    // report through its own result.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool tIn = KrzMotionGetBool(settings, KrzAcclaimOptions::AmcImportBaseT, true);
    const bool rIn = KrzMotionGetBool(settings, KrzAcclaimOptions::AmcImportBaseR, true);
    if (!mEngine->ReadMotion(target, model, tIn, rIn) || KrzAllocationFailedSince(memory)) {
        // ReadMotion can succeed while an allocation failed in between; the bones then still hold
        // curves, which have to go here.
        model->DestroyHeldCurves();
        // Memory is tested before cancellation and corruption, because a failed allocation can
        // also be what made the read return false, and the file would then be blamed wrongly.
        if (KrzAllocationFailedSince(memory)) return FailMemory(GetStatus());
        if (mEngine->WasCancelled()) {
            if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
            return false;
        }
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::InvalidFile, "%s", KrzMotionStatus::Corrupted);
        return false;
    }
    // From here on a failure takes back what the read added: its curves, its take's stack and
    // the nodes it made.
    KrzArray<KrzAnimCurve*> made;
    // The list is made before AttachAnimation hands the curves to nodes, since afterwards the
    // bones can no longer name every curve this read made.
    if (!model->CollectHeldCurves(made, false)) {
        model->DestroyHeldCurves();
        return FailMemory(GetStatus());
    }
    const KrzString take = UniqueTakeName(target, mPath.Text());
    // Kept so that a rollback can restore the active take after the new stack has been removed.
    const KrzString previousActive = target->ActiveAnimStackName.GetString();
    KrzNode* root = target->GetRootNode();
    KrzNode* createdReference = nullptr;
    KrzNode* parent = root;
    KrzNode* createdSkeleton = nullptr;
    const auto fail = [&]() {
        KrzArray<KrzAnimCurve*> held;
        model->CollectHeldCurves(held, true);
        for (KrzAnimCurve* curve : made) curve->Destroy();
        if (KrzAnimStack* stack = target->FindAnimStack(take.Text())) stack->Destroy(true);
        // The skeleton goes before the reference node it may hang under. In the other order the
        // reference tree would take the skeleton's nodes with it and leave createdSkeleton
        // pointing at destroyed nodes.
        if (createdSkeleton != nullptr) DestroyNodeTree(createdSkeleton);
        if (createdReference != nullptr) DestroyNodeTree(createdReference);
        target->ActiveAnimStackName.SetString(previousActive);
        if (KrzAllocationFailedSince(memory)) return FailMemory(GetStatus());
        return KrzMotionFail(GetStatus(), "");
    };
    // The take has to exist before AttachAnimation, which is given only its name.
    if (KrzMotionTakeLayer(target, take.Text()) == nullptr) return fail();

    const bool limits = KrzMotionGetBool(settings, KrzAcclaimOptions::AmcImportLimits, false);
    const bool reference = KrzMotionGetBool(settings, KrzAcclaimOptions::AmcImportReferenceNode, true);
    if (reference) {
        // A model named "bob" gives "bob:reference"; one without a name gives "ASF:reference".
        KrzString name(model->GetName()[0] != '\0' ? model->GetName() : "ASF");
        name += ":reference";
        parent = root->FindChild(name.Text(), true);
        // createdReference is set only when the node is made here, so a rollback does not destroy
        // a reference node the scene already had.
        if (parent == nullptr) parent = createdReference = KrzNode::Create(target, name.Text());
        if (parent == nullptr) return fail();
        // The search above is recursive and may find the node deeper in the tree; it is then moved
        // directly under the scene root.
        if (parent->GetParent() != root && !root->AddChild(parent)) return fail();
    }
    // Must be asked before attaching, because afterwards the name is found either way. Only a
    // skeleton that was absent here is recorded as created and removed by a rollback.
    const bool skeletonExisted = parent->FindChild(model->root->name, true) != nullptr;
    const bool attached = model->AttachAnimation(target, parent, take.Text(), limits, tIn, rIn);
    // Looked up before the result of the attach is tested, so that a skeleton left by a partly
    // completed attach is rolled back too.
    if (!skeletonExisted) createdSkeleton = parent->FindChild(model->root->name, false);
    if (!attached || KrzAllocationFailedSince(memory)) return fail();
    // Curves no node took (a bone whose node had no skeleton) go.
    model->DestroyHeldCurves();

    KrzIOInfo& info = settings->GetImportInfo();
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ImportStart);
    // An unset frame count (a plain import) spans the frames read.
    const std::int32_t count = info.GetFrameCount(mEngine->GetFramesRead());
    const KrzTimeValue stop = KrzMotionEndTime(start, info.GetFramePeriod(), count);
    if (!KrzMotionRecordTake(target, take.Text(), start, stop) || KrzAllocationFailedSince(memory)) return fail();
    return true;
}

// --- Writer ------------------------------------------------------------------------------------

bool KrzAmcWriter::GetWriteOptions() noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    if (settings == nullptr) return false;
    // The reset comes first so that it cannot undo the options set after it.
    settings->GetExportInfo().Init(1);
    // WriteFrames falls back to true for this option and for the frame range when they are absent,
    // so running this method, which sets both to false, changes what is written.
    settings->SetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, false);
    settings->SetBoolProp(KrzAcclaimOptions::AmcExportTranslation, false);
    settings->SetBoolProp(KrzAcclaimOptions::AmcExportFrameRateUsed, true);
    return settings->SetBoolProp(KrzAcclaimOptions::AmcExportFrameRange, false);
}

void KrzAmcWriter::PreparePivots(KrzNode* skeletonRoot) noexcept
{
    if (skeletonRoot == nullptr) return;
    KrzArray<KrzNode*> nodes;
    CollectTree(skeletonRoot, nodes);
    // Carries over rotation order, rotation offset and pre-rotation only, and sets the pivot state
    // to 0. The other pivot values stay as ResetPivotSet left them, which is why the target set is
    // reset before this runs.
    const auto copySet = [](KrzNode* node, int from, int to) {
        node->SetRotationOrder(to, node->GetRotationOrder(from));
        node->SetRotationActive(true);
        node->SetPivotState(to, 0);
        node->SetRotationOffset(to, node->GetRotationOffset(from));
        node->SetPreRotation(to, node->GetPreRotation(from));
    };
    // The destination set takes the part of the source set that an AMC joint can express ...
    skeletonRoot->ResetPivotSet(KrzNode::eDestinationPivot);
    for (KrzNode* node : nodes) copySet(node, KrzNode::eSourcePivot, KrzNode::eDestinationPivot);
    // ... the animation is converted to it (from the source set as the nodes are evaluated), and
    // the source set becomes that set again.
    KrzNode::SetPivotStateRecursive(skeletonRoot, KrzNode::eSourcePivot, 0);
    skeletonRoot->ConvertPivotAnimationRecursive(nullptr, KrzNode::eDestinationPivot, 30.0, false);
    const KrzArray<KrzNode*>& converted = nodes;
    // Holds two entries per node outside the scene while the source set is reset: node i has its
    // rotation offset at 2i and its pre-rotation at 2i + 1, so node 3 uses entries 6 and 7.
    KrzArray<KrzVector4> saved;
    for (KrzNode* node : converted) {
        saved.Add(node->GetRotationOffset(KrzNode::eDestinationPivot));
        saved.Add(node->GetPreRotation(KrzNode::eDestinationPivot));
    }
    skeletonRoot->ResetPivotSet(KrzNode::eSourcePivot);
    for (int i = 0; i < converted.GetCount(); ++i) {
        KrzNode* node = converted[i];
        node->SetRotationOrder(KrzNode::eSourcePivot, node->GetRotationOrder(KrzNode::eDestinationPivot));
        node->SetRotationActive(true);
        node->SetPivotState(KrzNode::eSourcePivot, 0);
        // A failed Add leaves the list short, and the index must not run past its end. WriteFrames
        // notices that failure through the allocation mark it takes before calling this method.
        if (2 * i + 1 < saved.GetCount()) {
            node->SetRotationOffset(KrzNode::eSourcePivot, saved[2 * i]);
            node->SetPreRotation(KrzNode::eSourcePivot, saved[2 * i + 1]);
        }
    }
}

bool KrzAmcWriter::WriteDocument(KrzDocument* document)
{
    if (WriteFrames(document)) return true;
    // A refused or failed write drops the open file, so that closing cannot put it in place.
    Discard();
    return false;
}

bool KrzAmcWriter::WriteFrames(KrzDocument* document)
{
    if (document == nullptr) return Fail(KrzMotionStatus::InvalidDocument);
    KrzScene* source = KrzMotionScene(document);
    if (source == nullptr) return Fail(KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    KrzNode* skeletonRoot = FindSingleChildRoot(source);
    if (skeletonRoot == nullptr) return Fail(KrzAcclaimStatus::NoSingleRoot);
    KrzIOSettings* settings = GetSettingsTree();
    KrzAsfScene* model = settings != nullptr ? settings->GetExportInfo().GetAsfScene() : nullptr;
    if (model == nullptr || model->root == nullptr) return Fail("");
    // Refused before the pivots change the scene.
    KrzAsfEngine::NameFault fault = KrzAsfEngine::NameFault::None;
    if (const KrzAsfBone* bone = KrzAmcEngine::FindUnreadableName(model->root, fault))
        return KrzAcclaimRefuseName(GetStatus(), AmcNameMessage(fault), bone->name);
    // End nodes do not count: the AMC reader finds bones, not nodes.
    const KrzAsfBone* duplicate = nullptr;
    bool endNode = false;
    // A false result means the search itself could not finish, not that a duplicate exists;
    // duplicates come back through the pointer.
    if (!KrzAsfEngine::FindDuplicateName(model->root, false, duplicate, endNode)) return FailMemory(GetStatus());
    if (duplicate != nullptr) return KrzAcclaimRefuseName(GetStatus(), KrzAcclaimStatus::DuplicateName, duplicate->name);
    // Taken before PreparePivots, which returns nothing and does not check its own list growth;
    // the test after the frame loop depends on this mark to see such failures.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();

    // The pivots must be converted before the model is bound and sampled, so that the frames are
    // taken from the joints in the form an AMC file can express.
    PreparePivots(skeletonRoot);
    if (!model->BindToScene(source, skeletonRoot)) return Fail("");

    KrzIOInfo& info = settings->GetExportInfo();
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ExportStart);
    const KrzTimeValue period = info.GetFramePeriod();
    const std::int32_t count = KrzMotionWriter::ExportFrameCount(source, settings, start, period);
    double rate = KrzMotionGetDouble(settings, KrzMotionOptions::ExportFrameRate, 0.0);
    // The negated comparison also rejects NaN. An unusable rate is replaced by the inverse of the
    // frame period, so a period of 1/30 second gives 30.
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 1.0 / period.GetSecondDouble();
    // Rounds to the nearest frame, also below zero: a start of 1.01 seconds at 30 frames per
    // second is 30.3 and gives 30, and -0.05 seconds is -1.5 and gives -1.
    const double firstFrame = std::floor(start.GetSecondDouble() * rate + 0.5);
    // Checked as doubles because converting an out-of-range double to a 32-bit integer is
    // undefined; the negated forms also refuse NaN. The last test covers the final frame: a first
    // frame of 2147483647 passes with a count of 1 and is refused with 2.
    if (!(firstFrame >= double(INT32_MIN)) || !(firstFrame <= double(INT32_MAX)) ||
        firstFrame + double(count) - 1.0 > double(INT32_MAX)) {
        mEngine->FailWrite();
        return Fail(KrzMotionStatus::NotWritten);
    }
    const std::int32_t first = static_cast<std::int32_t>(firstFrame);
    // Added in 64 bits because first + count may pass the 32-bit limit by one before the 1 is
    // taken off. A first frame of 10 with a count of 5 ends at 14.
    const std::int32_t last = static_cast<std::int32_t>(std::int64_t(first) + count - 1);
    // Stays null when the option is off or the skeleton root has no parent; the frames are then
    // written without a parent matrix.
    KrzNode* parent = KrzMotionGetBool(settings, KrzMotionOptions::ExportFromGlobalPosition, true)
                          ? skeletonRoot->GetParent()
                          : nullptr;
    bool written = mEngine->WriteHeader(rate, KrzMotionGetBool(settings, KrzAcclaimOptions::AmcExportFrameRateUsed, true),
                                        KrzMotionGetBool(settings, KrzAcclaimOptions::AmcExportFrameRange, true), first,
                                        last);
    bool cancelled = false;
    // Frame lines are numbered from 1 whatever the start time is; first and last go only into the
    // header. A failed frame ends the loop through written.
    for (std::int32_t frame = 1; written && frame <= count; ++frame) {
        if (mProgress != nullptr && mProgress->IsCancelled()) {
            cancelled = true;
            break;
        }
        // Frame 1 falls exactly on the start, hence the minus one: with a start of 0 and a period
        // of 1/30 second, frame 31 is sampled at one second.
        const KrzTimeValue time = KrzMotionFrameTime(start, period, std::int64_t(frame) - 1);
        KrzMatrix global;
        // Evaluated again for each frame, so that the motion of an animated parent is followed.
        if (parent != nullptr) global = parent->EvaluateGlobalTransform(time);
        written = mEngine->WriteFrame(model, time, frame, parent != nullptr ? &global : nullptr);
    }
    // Frames that were all written still count as failed if an allocation failed since the mark,
    // because the sampled values may then be incomplete.
    if (written && !cancelled && !KrzAllocationFailedSince(memory)) return true;
    // Nothing of a failed write may reach the target.
    mEngine->FailWrite();
    if (cancelled) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
        return false;
    }
    if (KrzAllocationFailedSince(memory)) return FailMemory(GetStatus());
    return Fail(KrzMotionStatus::NotWritten);
}

} // namespace krzsdk
