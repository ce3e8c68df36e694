// Pose records of version 7 files: bind and rest poses (a node id and a matrix per entry) and
// character poses, whose "PoseScene" block holds the pose scene's nodes with their local
// transforms and the character's link fields, or, for files before 7300, the pose scene itself in
// the older native layout.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Files from this version on carry a character pose's nodes as records of their own.
constexpr std::int32_t kPoseNodesVersion = 7300;

// The skip-embedded-media flag set for a nested scene, its former value back afterwards.
class KrzSkipMediaGuard {
public:
    // The former value is taken in the initializer list, before the body sets the flag. Reading it
    // later would save true and leave the flag on after the nested scene.
    explicit KrzSkipMediaGuard(KrzFieldFile& file) noexcept : mFile(file), mFormer(file.GetSkipEmbeddedMedia())
    {
        file.SetSkipEmbeddedMedia(true);
    }
    // Puts back the saved value rather than false, so a flag that was already set stays set and
    // guards can be nested.
    ~KrzSkipMediaGuard() { mFile.SetSkipEmbeddedMedia(mFormer); }
    // Not copyable: a copy's destructor would write the former value back as well, possibly while
    // the nested scene is still being processed.
    KrzSkipMediaGuard(const KrzSkipMediaGuard&) = delete;
    KrzSkipMediaGuard& operator=(const KrzSkipMediaGuard&) = delete;

private:
    // Held by reference, so the file must outlive the guard.
    KrzFieldFile& mFile;
    bool mFormer;
};

// At most 16 values of the open "Matrix" field, missing ones 0.
KrzGeneralMatrix NextPoseMatrix(KrzFieldFile& file)
{
    KrzGeneralMatrix matrix;
    KrzV7NextMatrixValues(file, matrix.Buffer());
    return matrix;
}

// The name of a "PoseNode" text field of the open block; empty when absent.
KrzString ReadName(KrzFieldFile& file, const char* field)
{
    // An absent field and an empty one both give an empty string, so callers cannot tell them
    // apart.
    return KrzString(file.ReadStringField(field, ""));
}

// The most recently created node of that name before the one being read, or null.
KrzNode* FindEarlierNode(const KrzArray<KrzNode*>& created, int before, const char* name)
{
    // Searches backwards, so with duplicate names the latest one wins. With created nodes A, X, B,
    // X and `before` 4, a parent name "X" gives index 3, the X that follows B, not index 1. Index
    // `before` itself is never looked at.
    for (int i = before - 1; i >= 0; --i)
        if (std::strcmp(created[i]->GetName(), name) == 0) return created[i];
    return nullptr;
}

} // namespace

// --- Bind and rest poses ---------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadBindOrRestPose(KrzPose* pose, bool isBindPose)
{
    // With no pose or no open file there is nothing to read, and that counts as success here,
    // unlike in ReadCharacterPose.
    if (pose == nullptr || mImpl->file == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    pose->SetPoseType(isBindPose);
    mImpl->ReportObjectProgress(pose);
    ReadObjectProperties(pose);
    const std::int32_t count = file.ReadIntField("NbPoseNodes", 0);
    // The entries present bound the loop, whatever the count claims.
    for (std::int32_t i = 0; i < count && file.FindField("PoseNode"); ++i) {
        // An entry without a block is released and passed over, but it still uses up one step of
        // the count.
        if (!file.EnterFieldBlock()) {
            file.ReleaseField();
            continue;
        }
        const std::int64_t id = file.ReadInt64Field("Node", 0);
        // Stays as constructed when the entry has no "Matrix" field; the entry is still added
        // then.
        KrzGeneralMatrix matrix;
        if (file.FindField("Matrix")) {
            matrix = NextPoseMatrix(file);
            file.ReleaseField();
        }
        // A bind pose never has local matrices: the field is not even looked up, matching
        // WritePoseNodes, which writes it for rest poses alone.
        const bool local = !isBindPose && file.ReadIntField("Local", 0) != 0;
        // The id -1 stands for no object and is not looked up. An id that finds nothing drops the
        // entry, so the pose may end with fewer entries than the count.
        KrzObject* object = id != -1 ? mImpl->FindObject(id) : nullptr;
        if (object != nullptr) {
            // The type check must come before the cast, as the id may belong to an object of
            // another class; Add then receives a null node with the matrix.
            KrzNode* node = object->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(object) : nullptr;
            pose->Add(node, matrix, local);
        }
        file.LeaveFieldBlock();
        file.ReleaseField();
    }
    return true;
}

// Writes the count first, then one "PoseNode" block per entry, in the field order
// ReadBindOrRestPose reads: node id, matrix, and for rest poses the local flag. The caller must
// have the pose's block open.
bool KrzFormatWriterV7::WritePoseNodes(KrzPose* pose)
{
    if (pose == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    const int count = pose->GetCount();
    const bool rest = !pose->IsBindPose();
    file.WriteIntField("NbPoseNodes", count);
    for (int i = 0; i < count; ++i) {
        file.BeginWriteField("PoseNode");
        file.BeginWriteBlock();
        file.WriteInt64Field("Node", mImpl->GetObjectId(pose->GetNode(i)));
        file.BeginWriteField("Matrix");
        file.PutDoubleArray(16, pose->GetMatrix(i).Buffer());
        file.EndWriteField();
        if (rest) file.WriteIntField("Local", pose->IsLocalMatrix(i) ? 1 : 0);
        file.EndWriteBlockAndField();
    }
    return true;
}

// Writes the whole record: header, type, version, properties, then the node entries through
// WritePoseNodes.
bool KrzFormatWriterV7::WritePose(KrzPose* pose)
{
    if (pose == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(pose, "Pose", pose->GetTypeName())) {
        // The block has not been begun yet, so only the field is closed here; ending a block too
        // would unbalance the output.
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteStringField("Type", pose->IsBindPose() ? "BindPose" : "RestPose");
    file.WriteIntField("Version", 100);
    mImpl->ReportObjectProgress(pose);
    WriteObjectProperties(pose);
    WritePoseNodes(pose);
    file.EndWriteBlockAndField();
    return true;
}

// --- Character poses -------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadCharacterPose(KrzCharacterPose* pose)
{
    if (pose == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    mImpl->ReportObjectProgress(pose);
    ReadObjectProperties(pose);
    // A record without a pose scene counts as failed, while one whose field merely has no block is
    // accepted below with nothing read.
    if (!file.FindField("PoseScene")) return false;
    if (!file.EnterFieldBlock()) {
        file.ReleaseField();
        return true;
    }
    bool result = true;
    KrzScene* poseScene = pose->GetPoseScene();
    if (mImpl->fileVersion >= kPoseNodesVersion) {
        // Parent of the nodes whose parent name is "RootNode"; the root itself has no record of
        // its own.
        KrzNode* root = pose->GetRootNode();
        KrzArray<KrzNode*> created;
        const std::int32_t count = file.ReadIntField("NbPoseNodes", 0);
        for (std::int32_t i = 0; i < count && poseScene != nullptr && file.FindField("PoseNode"); ++i) {
            if (!file.EnterFieldBlock()) {
                file.ReleaseField();
                continue;
            }
            const KrzString name = ReadName(file, "Node");
            const KrzString parentName = ReadName(file, "Parent");
            KrzNode* node = KrzNode::Create(poseScene, name.Text());
            // A node is kept only once it is in the list, because later entries find their parent
            // through that list. If adding fails, the node is destroyed below.
            if (node != nullptr && created.Add(node) >= 0) {
                // The "P" records are matched by position, in the order WritePoseSceneNode writes
                // them: translation, rotation, scaling. The first one missing ends the loop, so
                // the remaining transforms keep the values the node was created with.
                KrzProperty* targets[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
                for (KrzProperty* target : targets) {
                    if (!file.FindField("P")) break;
                    KrzV7ReadPropertyRecordInto(file, *target, mImpl->status);
                    file.ReleaseField();
                }
                // A node named as its own parent takes an earlier node of that name, never itself.
                KrzNode* parent = parentName == "RootNode" ? root
                                                           : FindEarlierNode(created, created.GetCount() - 1, parentName.Text());
                // Without a match the node stays in the pose scene but is attached to nothing
                // here. Parents therefore have to come before their children in the file.
                if (parent != nullptr) parent->AddChild(node);
            } else if (node != nullptr) {
                node->Destroy();
            }
            file.LeaveFieldBlock();
            file.ReleaseField();
        }
        // Read after the loop, when the nodes of the pose scene already exist.
        if (KrzCharacter* character = pose->GetCharacter()) ReadCharacterLinkFields(character);
    } else {
        KrzImporter* importer = KrzImporter::Create(mImpl->manager, "");
        if (importer == nullptr) {
            result = false;
        } else {
            importer->UseSettingsTree(mImpl->ioSettings, 0);
            {
                // The older layout's scene, whatever layout the enclosing file has.
                const KrzNestedSceneGuard guard(mImpl->ioSettings, file, kKrzNestedImportOptions);
                // Declared after the settings guard and so undone before it; the inner scope ends
                // both before the importer is destroyed.
                const KrzSkipMediaGuard skip(file);
                result = importer->ImportLegacyScene(poseScene, &file);
            }
            importer->Destroy();
        }
    }
    // Reached by both layouts, also when the nested import failed, so the enclosing reader goes on
    // after this field.
    file.LeaveFieldBlock();
    file.ReleaseField();
    return result;
}

// Writes one node as a block of its own: names instead of ids, then the three local transforms in
// the order ReadCharacterPose expects them. A null parent is written as "RootNode".
bool KrzFormatWriterV7::WritePoseSceneNode(KrzNode* node, KrzNode* parent)
{
    if (node == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.BeginWriteField("PoseNode");
    file.BeginWriteBlock();
    file.WriteStringField("Node", node->GetName());
    file.WriteStringField("Parent", parent != nullptr ? parent->GetName() : "RootNode");
    WriteProperty(node->LclTranslation);
    WriteProperty(node->LclRotation);
    WriteProperty(node->LclScaling);
    file.EndWriteBlockAndField();
    return true;
}

// Writes the content of an open "PoseScene" block: node count, nodes, then the character's links.
// Without a character or a root node the block stays empty, which still counts as success.
bool KrzFormatWriterV7::WritePoseSceneBody(KrzCharacterPose* pose, KrzScene* poseScene)
{
    if (pose == nullptr || poseScene == nullptr || mImpl->file == nullptr) return false;
    KrzCharacter* character = pose->GetCharacter();
    KrzNode* root = poseScene->GetRootNode();
    if (character == nullptr || root == nullptr) return true;
    const int nodes = poseScene->GetNodeCount();
    // The scene's count includes the root, which gets no record: 5 nodes give "NbPoseNodes" 4.
    // With the root alone neither count nor nodes are written, and the reader takes the missing
    // count as 0.
    if (nodes >= 2) {
        mImpl->file->WriteIntField("NbPoseNodes", nodes - 1);
        // Depth first, each parent before its children, without recursion: pose scenes of deep
        // chains do not reach the stack's end.
        KrzArray<KrzNode*> pending;
        // Children go on the stack last to first, so that the first is taken off first. For a root
        // with children A and B, where A has a child C, the order written is A, C, B.
        for (int i = root->GetChildCount() - 1; i >= 0; --i) pending.Add(root->GetChild(i));
        while (pending.GetCount() > 0) {
            KrzNode* node = pending[pending.GetCount() - 1];
            // Removed before the children are added; they go on the end of the same array, so a
            // later removal would take off the wrong entry.
            pending.RemoveAt(pending.GetCount() - 1);
            KrzNode* parent = node->GetParent();
            WritePoseSceneNode(node, parent);
            for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.Add(node->GetChild(i));
        }
    }
    WriteCharacterLinks(character, poseScene);
    return true;
}

// Writes the record with its nested "PoseScene" block, choosing the layout by the same version
// limit as ReadCharacterPose, so that each file is read back the way it was written.
bool KrzFormatWriterV7::WriteCharacterPose(KrzCharacterPose* pose)
{
    if (pose == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    const char* subtype = pose->GetFileSubType();
    // A null or empty subtype falls back to "CharacterPose".
    if (!WriteObjectHeader(pose, "Pose", subtype != nullptr && *subtype != '\0' ? subtype : "CharacterPose")) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    mImpl->ReportObjectProgress(pose);
    file.BeginWriteField("PoseScene");
    file.BeginWriteBlock();
    KrzScene* poseScene = pose->GetPoseScene();
    if (mImpl->fileVersion >= kPoseNodesVersion) {
        WritePoseSceneBody(pose, poseScene);
    } else if (poseScene != nullptr) {
        KrzExporter* exporter = KrzExporter::Create(mImpl->manager, "");
        if (exporter != nullptr) {
            exporter->UseSettingsTree(mImpl->ioSettings, 0);
            {
                const KrzNestedSceneGuard guard(mImpl->ioSettings, file, kKrzNestedExportOptions);
                const KrzSkipMediaGuard skip(file);
                exporter->ExportLegacyScene(poseScene, &file);
            }
            exporter->Destroy();
        }
    }
    // Two blocks are open at this point: this closes "PoseScene", the next call the pose record
    // itself.
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    return true;
}

// Writes the scene's savable character poses in scene order. Cancelling is checked before each
// pose, so a pose already begun is finished; only a cancel seen on entry gives false.
bool KrzFormatWriterV7::WriteCharacterPoses(KrzScene* scene)
{
    if (scene == nullptr || mImpl->cancelled) return false;
    const int count = scene->GetCharacterPoseCount();
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose != nullptr && pose->TestFlags(KrzObject::FlagSavable)) WriteCharacterPose(pose);
    }
    return true;
}

} // namespace krzsdk
