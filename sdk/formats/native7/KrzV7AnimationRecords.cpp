// Animation records of version 7 files: stacks (with the scene thumbnail older targets keep
// there), layers, curve nodes and curves. A curve's key fields are its own stored form; this file
// only chooses the key version and, for the oldest target, converts keys it cannot hold.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstdint>

namespace krzsdk {

namespace {

// The oldest target: key version 4007, which has no clamp-progressive tangents.
constexpr std::int32_t kOldestKeyTarget = 201100;
// Targets up to this one keep the scene thumbnail in the animation stack's record.
constexpr std::int32_t kLastThumbnailInStack = 201400;

bool HasClampProgressiveKey(const KrzAnimCurve& curve)
{
    const int count = curve.KeyGetCount();
    for (int i = 0; i < count; ++i) {
        if ((curve.KeyGetTangentMode(i, true) & TzKeyFlags::GenericClampProgressive) == TzKeyFlags::GenericClampProgressive)
            return true;
    }
    return false;
}

} // namespace

bool KrzFormatReaderV7::ReadAnimationCurve(KrzAnimCurve* curve)
{
    if (curve == nullptr || mImpl->file == nullptr) return true;
    ReadObjectProperties(curve);
    curve->Retrieve(mImpl->file);
    return true;
}

bool KrzFormatWriterV7::WriteAnimationStack(KrzAnimStack* stack)
{
    if (stack == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(stack, "AnimationStack", stack->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    mImpl->ReportObjectProgress(stack);
    WriteObjectProperties(stack);
    KrzDocumentInfo* info = mImpl->scene != nullptr ? mImpl->scene->GetDocumentInfo() : nullptr;
    KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;
    if (thumbnail != nullptr && VersionNameNumber() <= kLastThumbnailInStack) {
        WriteObjectProperties(thumbnail);
        WriteSceneThumbnail(thumbnail);
    }
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteAnimationLayer(KrzAnimLayer* layer)
{
    return WriteGenericRecord(layer);
}

bool KrzFormatWriterV7::WriteAnimationCurveNode(KrzAnimCurveNode* curveNode)
{
    return WriteGenericRecord(curveNode);
}

bool KrzFormatWriterV7::WriteAnimationCurve(KrzAnimCurve* curve)
{
    if (curve == nullptr || mImpl->file == nullptr) return false;
    // A curve without keys is no record: the curve nodes keep their own values.
    if (curve->KeyGetCount() == 0) return true;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(curve, "AnimationCurve", curve->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    mImpl->ReportObjectProgress(curve);
    WriteObjectProperties(curve);
    if (VersionNameNumber() != kOldestKeyTarget) {
        curve->Store(&file, false);
    } else if (!HasClampProgressiveKey(*curve)) {
        curve->Store(&file, true);
    } else {
        // Clamp-progressive keys become user keys with the derivatives they have now, on a copy
        // made outside the scene, so that the scene neither changes nor sees a curve come and go.
        KrzAnimCurve* copy = KrzAnimCurve::Create(mImpl->manager, curve->GetName());
        if (copy != nullptr) {
            copy->CopyFrom(*curve, true);
            const int count = copy->KeyGetCount();
            for (int i = 0; i < count; ++i) {
                const std::uint32_t mode = copy->KeyGetTangentMode(i, true);
                if ((mode & TzKeyFlags::GenericClampProgressive) != TzKeyFlags::GenericClampProgressive) continue;
                copy->KeySetTangentMode(i, TzKeyFlags::TangeantUser);
                copy->KeySetLeftDerivative(i, curve->KeyGetLeftDerivative(i));
                copy->KeySetRightDerivative(i, curve->KeyGetRightDerivative(i));
            }
            copy->Store(&file, true);
            copy->Destroy();
        } else {
            curve->Store(&file, true);
        }
    }
    file.EndWriteBlockAndField();
    return true;
}

} // namespace krzsdk
