// Poses and their process-wide list, which lets a node leave every pose without a scan of all
// objects.
#include "scene/deformation/KrzPose.h"

#include "objects/KrzManager.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzPose)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacterPose)

namespace {
KrzArray<KrzPose*> gLivePoses;
} // namespace

bool KrzPose::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    return gLivePoses.Add(this) >= 0;
}

void KrzPose::Destruct(bool recursive) noexcept
{
    gLivePoses.RemoveValue(this);
    if (gLivePoses.GetCount() == 0) gLivePoses.Free();
    mEntries.Free();
    KrzObject::Destruct(recursive);
}

int KrzPose::Find(const KrzNode* node) const noexcept
{
    if (!node) return -1;
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (mEntries[i].node == node) return i;
    }
    return -1;
}

int KrzPose::Add(KrzNode* node, const KrzMatrix& matrix, bool localMatrix) noexcept
{
    if (!node) return -1;
    return mEntries.Add(Entry{node, matrix, localMatrix});
}

bool KrzPose::Remove(int index) noexcept
{
    if (index < 0 || index >= mEntries.GetCount()) return false;
    mEntries.RemoveAt(index);
    return true;
}

KrzNode* KrzPose::GetNode(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index].node : nullptr;
}

KrzMatrix KrzPose::GetMatrix(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index].matrix : KrzMatrix();
}

bool KrzPose::IsLocalMatrix(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() && mEntries[index].local;
}

int KrzPose::FindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                               KrzArray<int>& indices) noexcept
{
    poses.Free();
    indices.Free();
    if (!node) return 0;
    for (int i = 0; i < gLivePoses.GetCount(); ++i) {
        KrzPose* pose = gLivePoses[i];
        if (pose->GetManager() != manager) continue;
        const int index = pose->Find(node);
        if (index < 0) continue;
        if (poses.Add(pose) < 0 || indices.Add(index) < 0) break;
    }
    return poses.GetCount();
}

void KrzPose::RemoveNodeFromPoses(const KrzManager* manager, const KrzNode* node) noexcept
{
    if (!node) return;
    for (int i = 0; i < gLivePoses.GetCount(); ++i) {
        KrzPose* pose = gLivePoses[i];
        if (pose->GetManager() != manager) continue;
        const int index = pose->Find(node);
        if (index >= 0) pose->Remove(index);
    }
}

// ---------------------------------------------------------------------------------------------
// KrzCharacterPose

bool KrzCharacterPose::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    KrzManager* manager = GetManager();
    mPoseScene = manager ? KrzScene::Create(manager, GetName()) : nullptr;
    if (!mPoseScene) return false;
    // Owned by the pose alone: the manager's tear-down must not reach it a second time.
    manager->UnregisterObject(mPoseScene);
    return true;
}

void KrzCharacterPose::Destruct(bool recursive) noexcept
{
    if (KrzScene* scene = TakePoseScene()) {
        // Its members go with it even while owned sources are otherwise kept.
        const bool fast = KrzObject::GetFastDestroy();
        KrzObject::SetFastDestroy(false);
        scene->Destroy(true);
        KrzObject::SetFastDestroy(fast);
    }
    KrzObject::Destruct(recursive);
}

KrzScene* KrzCharacterPose::TakePoseScene() noexcept
{
    KrzScene* scene = mPoseScene;
    mPoseScene = nullptr;
    return scene;
}

} // namespace krzsdk
