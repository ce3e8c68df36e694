// The ASF reader and writer.
#include "formats/motion/KrzAsfFormat.h"

#include "formats/motion/KrzAsfEngine.h"
#include "formats/motion/KrzAsfScene.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

// Destroys a node tree with its attributes, without recursion.
void DestroyNodes(KrzNode* top) noexcept
{
    // The list grows while the first loop walks it, so the count is read afresh on each pass.
    // Parents land before their children.
    KrzArray<KrzNode*> nodes;
    if (top == nullptr || nodes.Add(top) < 0) return;
    for (int i = 0; i < nodes.GetCount(); ++i)
        for (int c = 0; c < nodes[i]->GetChildCount(); ++c) nodes.Add(nodes[i]->GetChild(c));
    // Going backwards destroys children before their parents. The attribute is detached from its
    // node first and then destroyed by itself.
    for (int i = nodes.GetCount() - 1; i >= 0; --i) {
        if (KrzNodeAttribute* attribute = nodes[i]->SetNodeAttribute(nullptr)) attribute->Destroy();
        nodes[i]->Destroy();
    }
}

// The message goes through "%s", so a percent sign inside it is printed as it stands. The false
// result lets a caller report and return in one statement.
bool FailWith(KrzStatus* status, std::int32_t code, const char* message) noexcept
{
    if (status != nullptr) status->SetCode(static_cast<KrzStatusCode>(code), "%s", message);
    return false;
}

// "File is corrupted (or invalid)" with code 7, or the memory status when an allocation failed.
bool FailCorrupted(KrzStatus* status, const KrzAllocationMark& memory) noexcept
{
    // Short memory can make a sound file fail to parse, so the allocation mark is asked first and
    // the file is blamed only when no allocation has failed since.
    if (KrzAllocationFailedSince(memory)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    return FailWith(status, 7, KrzMotionStatus::Corrupted);
}

// Marks the bones whose nodes carry a post-rotation, walking node and bone children in step.
void MarkUnbounded(KrzNode* node, KrzAsfBone* bone, std::int32_t depth) noexcept
{
    // The depth counts from 0 at the skeleton root and bounds the recursion. The flag is only ever
    // set here, so a bone without a post-rotation keeps the value it had.
    if (node == nullptr || bone == nullptr || depth > KrzAsfBone::kMaxDepth) return;
    if (node->GetPostRotation(KrzNode::eSourcePivot) != KrzVector4()) bone->unbounded = true;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        // Node and bone are paired by child index, not by name, so the model must still have the
        // child order of the scene when this runs. The walk of one level ends at the first index
        // without a bone.
        KrzAsfBone* child = bone->ChildAt(i);
        if (child == nullptr) break;
        MarkUnbounded(node->GetChild(i), child, depth + 1);
    }
}

} // namespace

// Unlike in FailWith, the message is itself the format string: it must hold one "%s", which takes
// the name. The name must live until this returns, so callers copy it out of the model before
// destroying that.
bool KrzAcclaimRefuseName(KrzStatus* status, const char* message, const char* name) noexcept
{
    if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, message, name);
    return false;
}

// --- Reader ------------------------------------------------------------------------------------

bool KrzAsfReader::GetOptions(bool)
{
    if (mEngine == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::NotOpened);
    // These values are the same ones ReadDocument passes as fallbacks, so a read behaves alike
    // with and without this call. Without a settings tree nothing is written and the call still
    // succeeds.
    if (KrzIOSettings* settings = GetSettingsTree()) {
        settings->SetBoolProp(KrzAcclaimOptions::AsfImportReferenceNode, true);
        settings->SetBoolProp(KrzAcclaimOptions::AsfImportDummyNodes, false);
        settings->SetBoolProp(KrzAcclaimOptions::AsfImportLimits, false);
        settings->SetBoolProp(KrzAcclaimOptions::AsfImportBaseT, true);
        settings->SetBoolProp(KrzAcclaimOptions::AsfImportBaseR, true);
    }
    return true;
}

bool KrzAsfReader::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::InvalidDocument);
    KrzScene* target = KrzMotionScene(document);
    if (target == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return KrzMotionFail(GetStatus(), KrzMotionStatus::NotOpened);
    // The mark is taken before the model is made, so a failed allocation in any later step can be
    // told from a bad file.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    KrzAsfScene* model = KrzAsfScene::Create();
    if (model == nullptr) return FailCorrupted(GetStatus(), memory);
    const bool dummies = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfImportDummyNodes, false);
    const bool limits = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfImportLimits, false);
    const bool tIn = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfImportBaseT, true);
    const bool rIn = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfImportBaseR, true);
    const bool reference = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfImportReferenceNode, true);
    // The dummy option is handed on inverted: without dummy nodes, bones that have no channels are
    // removed. A read that reports success is still refused when an allocation failed on the way,
    // as the model may be incomplete.
    if (!mEngine->ReadScene(model, !dummies, tIn, rIn) || KrzAllocationFailedSince(memory)) {
        model->Destroy();
        return FailCorrupted(GetStatus(), memory);
    }
    // The nodes hang below the target's root only after the last step that can fail, so until then
    // destroying this one tree undoes the import.
    KrzNode* skeleton = model->CreateNodes(target, "", limits, tIn, rIn);
    KrzString clashes;
    // Clashing names would make the AMC bones ambiguous: nothing made stays.
    if (skeleton == nullptr || !ListDuplicateNodeNames(skeleton, clashes) || KrzAllocationFailedSince(memory)) {
        DestroyNodes(skeleton);
        model->Destroy();
        // The skeleton pointer is compared with null here and not followed, since its nodes are
        // gone. Clashing names take this path; a skeleton that could not be made, or short memory,
        // goes to FailCorrupted.
        if (skeleton != nullptr && !KrzAllocationFailedSince(memory))
            return KrzMotionFail(GetStatus(), KrzMotionStatus::Corrupted);
        return FailCorrupted(GetStatus(), memory);
    }
    KrzNode* top = skeleton;
    if (reference) {
        // A model named "walker" gives "walker:reference", and one without a name gives
        // "ASF:reference".
        KrzString name(model->GetName()[0] != '\0' ? model->GetName() : "ASF");
        name += ":reference";
        top = KrzNode::Create(GetManager() != nullptr ? GetManager() : target->GetManager(), name.Text());
        if (top == nullptr || !top->AddChild(skeleton)) {
            // The skeleton did not become a child of the reference node, so the two are destroyed
            // separately. Further down, destroying the top node's tree covers both.
            if (top != nullptr) top->Destroy();
            DestroyNodes(skeleton);
            model->Destroy();
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
    }
    if (!target->GetRootNode()->AddChild(top)) {
        DestroyNodes(top);
        model->Destroy();
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (settings != nullptr) {
        // The settings keep the model for a later AMC import, so it is not destroyed here. Without
        // settings nobody would hold it, and it goes at once.
        settings->GetImportInfo().SetAsfScene(model, true);
    } else {
        model->Destroy();
    }
    return true;
}

// --- Writer ------------------------------------------------------------------------------------

bool KrzAsfWriter::GetWriteOptions() noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    if (settings == nullptr) return false;
    // The export settings are reset before the options are written. The result of the function is
    // that of the last option alone, or false without a settings tree.
    settings->GetExportInfo().Init(1);
    settings->SetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, false);
    settings->SetBoolProp(KrzAcclaimOptions::AsfExportTranslation, false);
    settings->SetBoolProp(KrzAcclaimOptions::AsfExportFrameRateUsed, true);
    settings->SetBoolProp(KrzAcclaimOptions::AsfExportFrameRange, false);
    return settings->SetBoolProp(KrzAcclaimOptions::AsfExportDefaultAsBase, false);
}

bool KrzAsfWriter::WriteDocument(KrzDocument* document)
{
    // WriteSkeleton has many early returns, and this one place drops the file for all of them. A
    // new failure path there needs only to return false.
    if (WriteSkeleton(document)) return true;
    // A refused or failed write drops the open file, so that closing cannot put it in place.
    Discard();
    return false;
}

bool KrzAsfWriter::WriteSkeleton(KrzDocument* document)
{
    // The checks down to the root name need no model, so they can return without cleaning up. From
    // the model's creation on, each failing path has to destroy it.
    if (document == nullptr) return Fail(KrzMotionStatus::InvalidDocument);
    KrzScene* source = KrzMotionScene(document);
    if (source == nullptr) return Fail(KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    KrzNode* skeletonRoot = FindSingleChildRoot(source);
    if (skeletonRoot == nullptr) return Fail(KrzAcclaimStatus::NoSingleRoot);
    KrzString blanks;
    if (!ListNodeNamesWithBlanks(skeletonRoot, blanks)) return Fail(KrzAcclaimStatus::Blanks);
    // The search starts below the skeleton root, so the skeleton root itself may be called "root".
    if (skeletonRoot->FindChild("root", true) != nullptr) return Fail(KrzAcclaimStatus::RootName);

    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    KrzAsfScene* model = KrzAsfScene::Create();
    if (model == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    const bool translation = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfExportTranslation, true);
    KrzVector4 scale(1.0, 1.0, 1.0, 0.0);
    // The scale stays 1 on each axis unless the option is on and the skeleton root has a parent,
    // whose local scaling is then handed to the model.
    if (KrzMotionGetBool(settings, KrzMotionOptions::ExportFromGlobalPosition, true) &&
        skeletonRoot->GetParent() != nullptr)
        scale = skeletonRoot->GetParent()->EvaluateLocalScaling(KrzTimeValue::Infinite);
    const bool writeDefault = KrzMotionGetBool(settings, KrzAcclaimOptions::AsfExportDefaultAsBase, true);
    if (!model->BuildFromScene(source, skeletonRoot, translation, scale, writeDefault) ||
        KrzAllocationFailedSince(memory)) {
        // The name is copied before the model that holds it is destroyed. A name that is too long
        // is reported ahead of short memory, because it tells the user what to change.
        const KrzString tooLong = model->GetTooLongName();
        model->Destroy();
        if (!tooLong.IsEmpty()) {
            if (GetStatus() != nullptr)
                GetStatus()->SetCode(KrzStatusCode::UnknownError, KrzAcclaimStatus::NameTooLong, tooLong.Text());
            return false;
        }
        if (KrzAllocationFailedSince(memory)) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        return Fail("");
    }
    KrzAsfEngine::NameFault fault = KrzAsfEngine::NameFault::None;
    if (const KrzAsfBone* bone = KrzAsfEngine::FindUnreadableName(model->root, fault)) {
        const char* message = fault == KrzAsfEngine::NameFault::Empty       ? KrzAcclaimStatus::EmptyName
                              : fault == KrzAsfEngine::NameFault::TooLong   ? KrzAcclaimStatus::NameTooLongToRead
                              : fault == KrzAsfEngine::NameFault::Separator ? KrzAcclaimStatus::NameSeparator
                                                                            : KrzAcclaimStatus::NameLineStart;
        // The bone belongs to the model, so its name has to be copied before the model goes. The
        // same holds for the duplicate below.
        const KrzString name(bone->name);
        model->Destroy();
        return KrzAcclaimRefuseName(GetStatus(), message, name.Text());
    }
    const KrzAsfBone* duplicate = nullptr;
    bool endNode = false;
    // Passing true also checks the end nodes a later read would add: a leaf "Hand" of positive
    // length reads back with "Hand_End" below it, so another bone of that name is refused. A false
    // result means short memory, not a clash.
    if (!KrzAsfEngine::FindDuplicateName(model->root, true, duplicate, endNode)) {
        model->Destroy();
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (duplicate != nullptr) {
        const KrzString name(duplicate->name);
        model->Destroy();
        return KrzAcclaimRefuseName(GetStatus(), endNode ? KrzAcclaimStatus::EndNodeName : KrzAcclaimStatus::DuplicateName,
                                    name.Text());
    }
    // This needs the scene nodes and the finished model together, and the marks have to be in
    // place before the model is written and handed to the export settings.
    MarkUnbounded(skeletonRoot, model->root, 0);
    if (!mEngine->WriteScene(model) || KrzAllocationFailedSince(memory)) {
        model->Destroy();
        // Nothing of a failed write may reach the target.
        mEngine->FailWrite();
        if (KrzAllocationFailedSince(memory)) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        return Fail(KrzMotionStatus::NotWritten);
    }
    if (settings != nullptr) {
        // A later AMC export takes the model from the settings, so it outlives this call; without
        // settings it is destroyed here.
        settings->GetExportInfo().SetAsfScene(model, true);
    } else {
        model->Destroy();
    }
    return true;
}

} // namespace krzsdk
