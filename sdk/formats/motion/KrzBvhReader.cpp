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

constexpr char kCreateReferenceNode[] = "Import|AdvOptGrp|FileFormat|Biovision_BVH|MotionCreateReferenceNode";

// Destroys a node made by the read, its subtree and their attributes, children first.
void DestroyTree(KrzNode* node) noexcept
{
    if (node == nullptr) return;
    while (node->GetChildCount() > 0) {
        // Deepest last child first, without recursion: trees may be deep.
        KrzNode* leaf = node;
        while (leaf->GetChildCount() > 0) leaf = leaf->GetChild(leaf->GetChildCount() - 1);
        if (KrzNode* parent = leaf->GetParent()) parent->RemoveChild(leaf);
        if (KrzNodeAttribute* attribute = leaf->GetNodeAttribute()) {
            leaf->SetNodeAttribute(nullptr);
            attribute->Destroy();
        }
        leaf->Destroy();
    }
    if (KrzNode* parent = node->GetParent()) parent->RemoveChild(node);
    if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) {
        node->SetNodeAttribute(nullptr);
        attribute->Destroy();
    }
    node->Destroy();
}

} // namespace

KrzBvhReader::KrzBvhReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{}

KrzBvhReader::KrzBvhReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzBvhReader(manager, formatId, status)
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

KrzBvhReader::~KrzBvhReader()
{
    delete mEngine;
}

bool KrzBvhReader::Fail(const char* message) noexcept
{
    return KrzMotionFail(GetStatus(), message);
}

bool KrzBvhReader::OpenFile(const char* name)
{
    if (mEngine != nullptr) CloseFile();
    mEngine = new KrzBvhEngine(false);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    mEngine->SetSettings(GetSettingsTree());
    if (name == nullptr || name[0] == '\0' || !mEngine->Open(name, "r")) {
        delete mEngine;
        mEngine = nullptr;
        return Fail(KrzMotionStatus::NotOpened);
    }
    // The path names the take: without it a read would key an unnamed stack.
    if (!mPath.AssignBuffer(std::strlen(name), name)) {
        delete mEngine;
        mEngine = nullptr;
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    return true;
}

bool KrzBvhReader::CloseFile()
{
    mPath.Clear();
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    delete mEngine;
    mEngine = nullptr;
    return true;
}

bool KrzBvhReader::GetOptions(bool)
{
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    mEngine->SetSettings(GetSettingsTree());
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
    const auto failRead = [&]() {
        if (!KrzAllocationFailedSince(memory)) return Fail(KrzMotionStatus::Corrupted);
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    };
    if (!mEngine->ReadHierarchy()) return failRead();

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
    if (!mEngine->ReadFrameValues(count)) return failRead();
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ImportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    if (!KrzMotionFrameTimesFit(start, period, count)) return Fail(KrzMotionStatus::Corrupted);

    // The skeleton is built detached and joins the scene only when its names are clear.
    KrzManager* manager = scene->GetManager();
    const bool withReference = KrzMotionGetBool(settings, kCreateReferenceNode, true);
    KrzNode* reference = withReference ? KrzNode::Create(manager, "BVH:reference") : nullptr;
    if (withReference && reference == nullptr) return failRead();
    KrzNode* root = mEngine->BuildNodes(manager, reference);
    if (root == nullptr) {
        DestroyTree(reference);
        return failRead();
    }
    KrzNode* top = withReference ? reference : root;
    KrzNode* parent = scene->GetRootNode();
    parent->AddChild(top);
    KrzString clashes("Duplicate names found in ");
    clashes += KrzPathGetFileName(mPath.Text(), true);
    clashes += ":";
    if (!ListDuplicateNodeNames(withReference ? reference : parent, clashes)) {
        DestroyTree(top);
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
    if (recorded && !KrzAllocationFailedSince(memory)) return true;

    // Only memory can fail here: what the read made goes again.
    DestroyTree(top);
    if (!stackExisted) {
        if (KrzAnimStack* stack = scene->FindAnimStack(take.Text())) stack->Destroy(true);
    }
    scene->ActiveAnimStackName.SetString(previousActive);
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

} // namespace krzsdk
