// The shared marker-file writer.
#include "formats/motion/KrzMotionWriter.h"

#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

// Samples the global positions of marked nodes frame by frame and passes them to a format engine
// that owns the output file. CreateFile obtains the engine, WriteDocument fills it, and CloseFile
// finishes and frees it, so the calls must come in that order. The open engine in mEngine is the
// state they share: a write that fails at any point deletes it, and a later CloseFile then reports
// that nothing is open. Within a write, the node list, names, positions and occlusion curves are
// parallel arrays indexed by marker.
KrzMotionWriter::KrzMotionWriter(KrzManager* manager, int formatId, KrzStatus* status, const char* description) noexcept
    : KrzFormatWriter(manager, formatId, status), mDescription(description)
{}

KrzMotionWriter::KrzMotionWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status,
                                 const char* description) noexcept
    : KrzMotionWriter(manager, formatId, status, description)
{
    if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
}

KrzMotionWriter::~KrzMotionWriter()
{
    delete mEngine;
}

bool KrzMotionWriter::Fail(const char* message) noexcept
{
    return KrzMotionFail(GetStatus(), message);
}

bool KrzMotionWriter::SetExportOption(const char* key, bool value) noexcept
{
    return KrzMotionSetBool(GetSettingsTree(), 1, key, value);
}

bool KrzMotionWriter::PrepareMotionScene(KrzScene*)
{
    return true;
}

bool KrzMotionWriter::CreateFile(const char* name)
{
    // An engine still open from an earlier call is dropped without Close, so its unfinished output
    // is abandoned before the new one is made.
    delete mEngine;
    mEngine = name != nullptr && name[0] != '\0' ? CreateEngine(name) : nullptr;
    if (mEngine == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, KrzMotionStatus::CannotWrite, name != nullptr ? name : "");
        return false;
    }
    mPath = name;
    return true;
}

bool KrzMotionWriter::CloseFile()
{
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    // The result is kept because the engine is freed either way; a second CloseFile finds no
    // engine and fails with NotOpened.
    const bool closed = mEngine->Close();
    delete mEngine;
    mEngine = nullptr;
    mPath.Clear();
    return closed || Fail(KrzMotionStatus::NotWritten);
}

KrzString KrzMotionWriter::MarkerName(const char* nodeName) noexcept
{
    const char* name = nodeName != nullptr ? nodeName : "";
    // The search runs from the right, so "Actor:Body:LWrist" gives "LWrist"; a name without a
    // colon is kept whole, and null gives an empty name.
    const char* colon = std::strrchr(name, ':');
    return KrzString(colon != nullptr ? colon + 1 : name);
}

std::int32_t KrzMotionWriter::ExportFrameCount(KrzScene* scene, KrzIOSettings* settings, const KrzTimeValue& start,
                                               const KrzTimeValue& period) noexcept
{
    // A count that was set is returned as it stands, without the minimum of 1 that the computed
    // paths keep.
    if (settings != nullptr && settings->GetExportInfo().IsFrameCountSet())
        return settings->GetIntProp(KrzMotionOptions::ExportFrameCount, 0);
    // The whole take: every frame from the start through the stack's end.
    KrzAnimStack* stack = KrzMotionActiveStack(scene);
    if (stack == nullptr || period.Get() <= 0) return 1;
    const KrzTimeRange span = stack->GetLocalRange();
    if (span.stop.Get() <= start.Get()) return 1;
    // The subtraction is done in double, so distant 64-bit times cannot overflow.
    const double frames = (double(span.stop.Get()) - double(start.Get())) / double(period.Get());
    // Rounds to the nearest whole period, then adds one because both the start and the end are
    // frames: 9.6 periods give 10 + 1 = 11 frames, 9.4 give 9 + 1 = 10.
    const double count = std::floor(frames + 0.5) + 1.0;
    // Clamped before the cast, since converting a double beyond the int32 range is undefined.
    return count >= double(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(count);
}

void KrzMotionWriter::CollectNodes(KrzNode* start, KrzArray<KrzNode*>& nodes) noexcept
{
    // Depth first in child order, without recursion: scene trees may be deep.
    KrzArray<KrzNode*> pending;
    if (pending.Add(start) < 0) return;
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        // A node that is not taken still has its children visited below. A failed Add just ends
        // the walk with a partial list; WriteMarkedNodes learns of it through its allocation mark.
        if (node->IsMarked() && node->GetOpticalReference() == nullptr && nodes.Add(node) < 0) return;
        // Children are pushed last to first because the list is popped from its end: for A, B, C
        // the push order is C, B, A, and A with its whole subtree comes out before B.
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (pending.Add(node->GetChild(i)) < 0) return;
    }
}

bool KrzMotionWriter::WriteDocument(KrzDocument* document)
{
    // On success the engine stays open, and the file is completed only by CloseFile.
    if (WriteMarkedNodes(document)) return true;
    // A refused or failed write drops the open file, so that closing cannot put it in place.
    delete mEngine;
    mEngine = nullptr;
    return false;
}

bool KrzMotionWriter::WriteMarkedNodes(KrzDocument* document)
{
    if (document == nullptr) return Fail(KrzMotionStatus::InvalidDocument);
    KrzScene* scene = KrzMotionScene(document);
    if (scene == nullptr) return Fail(KrzMotionStatus::NotSupported);
    if (!PrepareMotionScene(scene)) return false;
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    // Taken before the arrays are filled, so that a failed allocation in any later step shows up
    // in the checks below.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    KrzIOInfo detached;
    detached.Attach(nullptr, 1);
    const KrzIOInfo& info = settings != nullptr ? settings->GetExportInfo() : detached;

    KrzNode* startNode = nullptr;
    if (KrzMotionGetBool(settings, KrzMotionOptions::ExportFromGlobalPosition, true))
        startNode = FindSingleChildRoot(scene);
    if (startNode == nullptr) startNode = scene->GetRootNode();
    // Must precede the sampling, because the transforms evaluated below have to come from the
    // baked animation.
    startNode->BakePivotsToAnimation(30.0, false, true, true);

    KrzArray<KrzNode*> nodes;
    CollectNodes(startNode, nodes);
    KrzMotionNameList names;
    KrzArray<KrzVector4> positions;
    KrzArray<KrzAnimCurve*> occlusions;
    KrzAnimStack* stack = KrzMotionActiveStack(scene);
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    for (KrzNode* node : nodes) {
        names.Add(MarkerName(node->GetName()).Text());
        const KrzVector4 position = node->EvaluateGlobalTransform(KrzTimeValue::Infinite).GetTranslation();
        // These values only give the array its size; the frame loop overwrites every entry before
        // the engine receives it.
        positions.Add(KrzVector4(position.x, position.y, position.z, 0.0));
        KrzMarker* marker = node->GetMarker();
        const KrzProperty occlusion = marker != nullptr ? marker->GetOcclusionProperty() : KrzProperty();
        // A null is added when there is no layer, marker or curve, which keeps the index equal to
        // that of the node.
        occlusions.Add(layer != nullptr && occlusion.IsValid() ? occlusion.GetCurve(layer, false) : nullptr);
    }

    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ExportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    const std::int32_t count = ExportFrameCount(scene, settings, start, period);
    double rate = KrzMotionGetDouble(settings, KrzMotionOptions::ExportFrameRate, 0.0);
    // The header states the rate the frames are sampled at: a rate the option cannot give is
    // that of the period used.
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 1.0 / period.GetSecondDouble();
    const bool gaps = KrzMotionGetBool(settings, KrzMotionOptions::ExportGapsAsValidData, false);
    const double scale = KrzMotionGetBool(settings, KrzMotionOptions::ExportC3DRealFormat, false) ? -1.0 : 1.0;
    const std::int32_t markerCount = nodes.GetCount();

    // A failed Add would leave one array shorter than the others, and the loop indexes them all up
    // to markerCount.
    bool written = names.GetCount() == markerCount && positions.GetCount() == markerCount &&
                   occlusions.GetCount() == markerCount && !KrzAllocationFailedSince(memory);
    written = written && mEngine->WriteHeader(markerCount, start, count, rate, scale) &&
              mEngine->WriteMarkerNames(names);
    bool cancelled = false;
    for (std::int32_t f = 1; written && f <= count; ++f) {
        if (mProgress != nullptr && mProgress->IsCancelled()) {
            cancelled = true;
            break;
        }
        // Frame numbers passed to the engine start at 1 while time offsets start at 0, so frame 1
        // falls exactly on the start time and frame 4 three periods later.
        const KrzTimeValue time = KrzMotionFrameTime(start, period, std::int64_t(f) - 1);
        for (std::int32_t k = 0; k < markerCount; ++k) {
            const KrzVector4 position = nodes[k]->EvaluateGlobalTransform(time).GetTranslation();
            double occluded = 0.0;
            // With gaps exported as valid data the curves are ignored and every marker counts as
            // visible. Otherwise a curve value above 0.5 becomes 1.0 in the fourth component, and
            // exactly 0.5 still counts as visible.
            if (!gaps && occlusions[k] != nullptr) occluded = occlusions[k]->Evaluate(time) > 0.5f ? 1.0 : 0.0;
            positions[k] = KrzVector4(position.x, position.y, position.z, occluded);
        }
        written = mEngine->WriteFrame(positions.begin(), markerCount, time, f);
    }
    // The end is written only after all frames succeeded without a cancel.
    written = written && !cancelled && mEngine->WriteEnd();
    RestoreScene(scene);
    // Checked again because an allocation may have failed during sampling or writing although the
    // engine reported success.
    if (written && !KrzAllocationFailedSince(memory)) return true;

    // Nothing of a failed write may reach the target: the engine goes with its temporary file.
    delete mEngine;
    mEngine = nullptr;
    KrzStatus* status = GetStatus();
    if (status != nullptr) {
        // Cancelling takes precedence over a memory failure, and the general text is used only
        // when neither applies.
        if (cancelled) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
        else if (KrzAllocationFailedSince(memory)) status->Set(KrzStatusCode::InsufficientMemory);
        else status->SetCode(KrzStatusCode::UnknownError, "%s", KrzMotionStatus::NotWritten);
    }
    return false;
}

} // namespace krzsdk
