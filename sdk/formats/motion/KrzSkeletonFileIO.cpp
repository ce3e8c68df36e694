// The read steps the skeleton formats share.
#include "formats/motion/KrzSkeletonFileIO.h"

#include "formats/motion/KrzBvhEngine.h"
#include "foundation/KrzPath.h"
#include "io/KrzIOSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

// Shared steps of a skeleton read: choosing the failure status, limiting the frame count, finding
// the key times and attaching the finished tree. Frame count and period come from the import info
// of the settings, or from a local detached one when there are no settings.
bool KrzSkeletonFileReaderBase::FailRead(const KrzAllocationMark& memory) noexcept
{
    if (!KrzAllocationFailedSince(memory)) return Fail(KrzMotionStatus::Corrupted);
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

std::int32_t KrzSkeletonFileReaderBase::FramesToRead(std::int32_t fileFrames) noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    KrzIOInfo detached;
    detached.Attach(nullptr, 0);
    KrzIOInfo& info = settings != nullptr ? settings->GetImportInfo() : detached;
    std::int32_t count = info.GetFrameCount(fileFrames);
    // When 500 frames are requested and the file has 300, the info is changed to 300 too, so later
    // users of the settings see the real count.
    if (fileFrames < count) {
        info.SetFrameCount(fileFrames);
        count = fileFrames;
    }
    return count < 0 ? 0 : count;
}

bool KrzSkeletonFileReaderBase::FrameTimes(KrzScene* scene, std::int32_t count, KrzTimeValue& start,
                                           KrzTimeValue& period) noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    KrzIOInfo detached;
    detached.Attach(nullptr, 0);
    KrzIOInfo& info = settings != nullptr ? settings->GetImportInfo() : detached;
    start = KrzMotionGetTime(settings, KrzMotionOptions::ImportStart);
    period = info.GetFramePeriod(scene);
    return KrzMotionFrameTimesFit(start, period, count);
}

bool KrzSkeletonFileReaderBase::AttachSkeleton(KrzScene* scene, KrzNode* top, KrzNode* checked, const char* path)
{
    // The tree joins the scene before its names are checked, so a clash must destroy it again;
    // after false the caller must not use top or checked.
    scene->GetRootNode()->AddChild(top);
    KrzString clashes("Duplicate names found in ");
    clashes += KrzPathGetFileName(path, true);
    clashes += ":";
    if (ListDuplicateNodeNames(checked, clashes)) return true;
    KrzMotionDestroyTree(top);
    return false;
}

} // namespace krzsdk
