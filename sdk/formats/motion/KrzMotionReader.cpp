// The shared marker-file reader.
#include "formats/motion/KrzMotionReader.h"

#include "formats/motion/KrzMotionFormat.h"
#include "formats/motion/KrzUniqueNameTable.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Destroys the nodes made by one read with their attributes.
void DestroyNodes(KrzArray<KrzNode*>& nodes) noexcept
{
    // Goes from last to first, so after a completed BuildNodes the reference node goes before its
    // markers. The array is left empty.
    for (int i = nodes.GetCount() - 1; i >= 0; --i) {
        KrzNode* node = nodes[i];
        if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) {
            node->SetNodeAttribute(nullptr);
            attribute->Destroy();
        }
        node->Destroy();
    }
    nodes.Free();
}

// A node carrying an attribute; null (nothing left) when either cannot be made.
KrzNode* NodeWith(KrzManager* manager, const char* name, KrzNodeAttribute* attribute) noexcept
{
    // Takes ownership of the attribute, which may be null: callers pass the result of Create
    // unchecked, and a failure on either side ends in one null result.
    KrzNode* node = attribute != nullptr ? KrzNode::Create(manager, name) : nullptr;
    if (node == nullptr) {
        if (attribute != nullptr) attribute->Destroy();
        return nullptr;
    }
    node->SetNodeAttribute(attribute);
    return node;
}

// Removes the curve nodes (with their curves) that keying gave the marker nodes in the layer.
void DestroyCurves(const KrzArray<KrzNode*>& nodes, KrzAnimLayer* layer) noexcept
{
    if (layer == nullptr) return;
    for (KrzNode* node : nodes) {
        // The curve nodes are reached through the properties of the nodes, so this has to run
        // before DestroyNodes.
        KrzMarker* marker = node->GetMarker();
        const KrzProperty properties[2] = {node->LclTranslation,
                                           marker != nullptr ? marker->GetOcclusionProperty() : KrzProperty()};
        for (const KrzProperty& property : properties) {
            KrzAnimCurveNode* curveNode = property.IsValid() ? property.GetCurveNode(layer) : nullptr;
            if (curveNode == nullptr) continue;
            // GetCurve is asked again after each Destroy, so a channel with several curves is
            // emptied before the curve node itself goes.
            for (int channel = 0; channel < curveNode->GetChannelsCount(); ++channel)
                while (KrzAnimCurve* curve = curveNode->GetCurve(channel)) curve->Destroy();
            curveNode->Destroy();
        }
    }
}

} // namespace

// Every frame's markers one after another; frame i holds [starts[i], starts[i + 1]).
struct KrzMotionReader::FrameStore {
    KrzVector4* markers = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    // Holds one entry more than there are frames, the first being 0: frames of 3 and 5 markers
    // give 0, 3, 8. Frames may therefore differ in size.
    KrzArray<std::int64_t> starts;

    ~FrameStore() { KrzFree(markers); }

    // Adds one frame behind the others. On failure count does not move, so the frames stored
    // before stay valid and any markers already copied lie outside every frame.
    bool Append(const KrzArray<KrzVector4>& frame) noexcept
    {
        const std::size_t added = static_cast<std::size_t>(frame.GetCount());
        if (starts.GetCount() == 0 && starts.Add(0) < 0) return false;
        // Compared by subtraction because count never exceeds capacity, while count + added could
        // overflow.
        if (added > capacity - count) {
            // Capacity doubles until the frame fits: with 60 of 64 used and 10 to add, 64 leaves
            // only 4, so it becomes 128.
            std::size_t grown = capacity > 0 ? capacity : 64;
            while (grown - count < added) {
                // Guards the doubling and the byte size passed to KrzRealloc together, since both
                // stay in range when grown is at most this limit.
                if (grown > std::numeric_limits<std::size_t>::max() / (2 * sizeof(KrzVector4))) return false;
                grown *= 2;
            }
            // The result is tested before markers is overwritten, so on failure the destructor
            // still has the old block to free.
            void* block = KrzRealloc(markers, grown * sizeof(KrzVector4));
            if (block == nullptr) return false;
            markers = static_cast<KrzVector4*>(block);
            capacity = grown;
        }
        // An empty frame can come while markers is still null, and memcpy must not get a null
        // pointer even for zero bytes.
        if (added > 0) std::memcpy(static_cast<void*>(markers + count), frame.begin(), added * sizeof(KrzVector4));
        if (starts.Add(static_cast<std::int64_t>(count + added)) < 0) return false;
        count += added;
        return true;
    }
    std::int32_t FrameCount() const noexcept { return starts.GetCount() > 0 ? starts.GetCount() - 1 : 0; }
    // Needs a frame within [0, FrameCount()), as it reads the entry after it too.
    std::int64_t Size(std::int32_t frame) const noexcept { return starts[frame + 1] - starts[frame]; }
    // The pointer holds only until the next Append, which may move the block.
    KrzVector4* Frame(std::int32_t frame) const noexcept { return markers + starts[frame]; }
};

KrzMotionReader::KrzMotionReader(KrzManager* manager, int formatId, KrzStatus* status, const char* description,
                                 const char* formatName) noexcept
    : KrzFormatReader(manager, formatId, status), mDescription(description), mFormatName(formatName)
{}

KrzMotionReader::KrzMotionReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status,
                                 const char* description, const char* formatName) noexcept
    : KrzMotionReader(manager, formatId, status, description, formatName)
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

KrzMotionReader::~KrzMotionReader()
{
    delete mEngine;
}

bool KrzMotionReader::Fail(const char* message) noexcept
{
    return KrzMotionFail(GetStatus(), message);
}

// An engine answers a plain false both for a broken file and for memory running out. The mark
// taken before reading tells them apart: if an allocation has failed since then, the status is
// InsufficientMemory and not a corrupted file.
bool KrzMotionReader::FailRead(const KrzAllocationMark& memory) noexcept
{
    if (!KrzAllocationFailedSince(memory)) return Fail(KrzMotionStatus::Corrupted);
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

bool KrzMotionReader::SetImportOption(const char* key, bool value) noexcept
{
    return KrzMotionSetBool(GetSettingsTree(), 0, key, value);
}

bool KrzMotionReader::OpenFile(const char* name)
{
    // A file still open is closed first, so the reader owns at most one engine at a time.
    if (mEngine != nullptr) CloseFile();
    mEngine = name != nullptr && name[0] != '\0' ? CreateEngine(name) : nullptr;
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    // The path names the take: without it a read would key an unnamed stack.
    if (!mPath.AssignBuffer(std::strlen(name), name)) {
        delete mEngine;
        mEngine = nullptr;
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    return true;
}

bool KrzMotionReader::CloseFile()
{
    // The path goes even when no file is open, so no later read can take its name for a take.
    mPath.Clear();
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    delete mEngine;
    mEngine = nullptr;
    return true;
}

// Puts the file's own start, frame count and rate into the settings, where a caller may change
// them before ReadDocument takes them from there. Reading the header here does not disturb
// ReadDocument, because ReadHeader starts from the beginning of the file each time.
bool KrzMotionReader::GetOptions(bool)
{
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    std::int32_t markers = 0;
    std::int32_t frames = 0;
    KrzTimeValue start(0);
    double rate = 0.0;
    double scale = 1.0;
    if (!mEngine->ReadHeader(markers, start, frames, rate, scale)) return Fail(KrzMotionStatus::Corrupted);
    if (KrzIOSettings* settings = GetSettingsTree()) {
        settings->SetTimeProp(KrzMotionOptions::ImportStart, start);
        settings->SetIntProp(KrzMotionOptions::ImportFrameCount, frames);
        settings->SetDoubleProp(KrzMotionOptions::ImportFrameRate, rate);
    }
    // Runs last, when the values from the header are already in the settings.
    ApplyFormatOptions();
    return true;
}

// Reads count frames into memory without touching the scene, and sets the status itself on each
// failure. excess becomes the largest number of markers that any frame holds beyond markerCount:
// with 30 in the header and frames of 30, 33 and 31 it is 3.
bool KrzMotionReader::ReadFrames(FrameStore& frames, std::int32_t markerCount, std::int32_t count,
                                 const KrzTimeValue& period, std::int32_t& excess) noexcept
{
    const KrzIOSettings* settings = GetSettingsTree();
    const bool exactZero = KrzMotionGetBool(settings, KrzMotionOptions::ImportExactZeroAsOccluded, true);
    const bool carry = KrzMotionGetBool(settings, KrzMotionOptions::ImportSetOccludedToLastValidPos, true);
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzArray<KrzVector4> frame;
    excess = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (mProgress != nullptr && mProgress->IsCancelled()) {
            if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
            return false;
        }
        // ReadFrame appends, so the markers of the last frame must go first or they would be
        // counted again.
        frame.RemoveRange(0, frame.GetCount());
        KrzTimeValue time(0);
        std::int32_t number = 0;
        // A frame with fewer markers than the header states is a cut or broken file.
        if (!mEngine->ReadFrame(frame, markerCount, time, number, period, exactZero) ||
            frame.GetCount() < markerCount)
            return FailRead(memory);
        if (frame.GetCount() - markerCount > excess) excess = frame.GetCount() - markerCount;
        if (!frames.Append(frame)) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        // Frame 0 has nothing before it, so markers occluded there keep the position the engine
        // gave.
        if (!carry || i == 0) continue;
        // Occluded markers keep the last position known (which may itself be carried).
        const KrzVector4* previous = frames.Frame(i - 1);
        // Both pointers are taken after Append, since it may have moved the whole store.
        KrzVector4* current = frames.Frame(i);
        // Extra markers can come and go between frames, so only indices present in both frames are
        // carried. An occluded marker that the previous frame lacks keeps its own position.
        const std::int64_t shared = frames.Size(i) < frames.Size(i - 1) ? frames.Size(i) : frames.Size(i - 1);
        for (std::int64_t k = 0; k < shared; ++k) {
            // Only the position is replaced and the flag stays 1.0. If x is 5 in frame 7 and the
            // marker is occluded in frames 8 and 9, frame 8 takes 5 from frame 7 and frame 9 takes
            // it from frame 8.
            if (current[k].w != 1.0) continue;
            current[k].x = previous[k].x;
            current[k].y = previous[k].y;
            current[k].z = previous[k].z;
        }
    }
    return true;
}

// Fills nodes in a fixed order: named markers, then the extra ones, then the reference node.
// KeyMarkers uses the index as the marker's place in a frame, and the undo in ReadDocument expects
// the reference last, so this order must not change.
bool KrzMotionReader::BuildNodes(KrzScene* scene, const KrzMotionNameList& names, std::int32_t excess,
                                 KrzArray<KrzNode*>& nodes) noexcept
{
    KrzManager* manager = scene->GetManager();
    const std::int32_t markerCount = names.GetCount();
    const auto addMarker = [&](const char* name) {
        KrzMarker* marker = KrzMarker::Create(manager, "");
        // A null marker is not reported here; NodeWith turns it into a null node, which ends the
        // build.
        if (marker != nullptr) marker->ChangeMarkerType(KrzMarker::Optical);
        KrzNode* node = NodeWith(manager, name, marker);
        return node != nullptr && nodes.Add(node) >= 0;
    };
    for (std::int32_t k = 0; k < markerCount; ++k) {
        if (!addMarker(names.At(k).Text())) {
            DestroyNodes(nodes);
            return false;
        }
    }
    for (std::int32_t j = 0; j < excess; ++j) {
        // markerCount + excess fits in 32 bits (checked by the caller).
        KrzString name("*Unnamed_");
        // Numbering goes on from the named markers and counts from 1: after 30 names the first
        // extra one is "*Unnamed_31".
        name += static_cast<int>(markerCount + 1 + j);
        if (!addMarker(name.Text())) {
            DestroyNodes(nodes);
            return false;
        }
    }
    // The option changes only the suffix of the name; the node carries a KrzOpticalReference
    // either way.
    const bool optical = KrzMotionGetBool(GetSettingsTree(), KrzMotionOptions::ImportAsOpticalSegments, true);
    KrzString referenceName(mFormatName);
    referenceName += optical ? ":optical" : ":reference";
    KrzNode* reference = NodeWith(manager, referenceName.Text(), KrzOpticalReference::Create(manager, ""));
    if (reference == nullptr) {
        DestroyNodes(nodes);
        return false;
    }
    for (KrzNode* node : nodes) reference->AddChild(node);
    KrzString clashes("Duplicate names found in ");
    clashes += KrzPathGetFileName(mPath.Text(), true);
    clashes += ":";
    if (!ListDuplicateNodeNames(reference, clashes) || nodes.Add(reference) < 0) {
        DestroyNodes(nodes);
        // The reference is not in nodes at this point. It gets an array of its own so that
        // DestroyNodes frees its attribute along with it.
        KrzArray<KrzNode*> alone;
        if (alone.Add(reference) >= 0) {
            DestroyNodes(alone);
        } else {
            reference->Destroy();
        }
        return false;
    }
    // Attaching to the root comes last, so the failures above have nothing to take out of the
    // scene tree.
    scene->GetRootNode()->AddChild(reference);
    return true;
}

bool KrzMotionReader::KeyMarkers(KrzScene* scene, const KrzArray<KrzNode*>& nodes, const FrameStore& frames,
                                 std::int32_t count, const KrzTimeValue& start, const KrzTimeValue& period,
                                 double scale) noexcept
{
    // The take is named after the file, and an existing stack of that name is reused, so the layer
    // may hold more than this read puts there.
    KrzAnimLayer* layer = KrzMotionTakeLayer(scene, KrzMotionTakeName(mPath.Text()).Text());
    if (layer == nullptr) return false;
    bool complete = true;
    // The last node is the reference node.
    for (int k = 0; k + 1 < nodes.GetCount(); ++k) {
        KrzNode* node = nodes[k];
        KrzAnimCurve* curves[4] = {
            node->LclTranslation.GetCurve(layer, "X", nullptr, true),
            node->LclTranslation.GetCurve(layer, "Y", nullptr, true),
            node->LclTranslation.GetCurve(layer, "Z", nullptr, true),
            nullptr,
        };
        KrzMarker* marker = node->GetMarker();
        const KrzProperty occlusion = marker != nullptr ? marker->GetOcclusionProperty() : KrzProperty();
        // A marker without an occlusion property leaves this curve null, and the loops and the key
        // run below pass over it.
        if (occlusion.IsValid()) curves[3] = occlusion.GetCurve(layer, true);
        // Only the three translation curves decide the result. A missing one does not stop the
        // keying of the others; the caller undoes everything on false.
        for (int c = 0; c < 3; ++c) complete = complete && curves[c] != nullptr;
        for (KrzAnimCurve* curve : curves) {
            if (curve == nullptr) continue;
            curve->ResizeKeyBuffer(count);
            // Opens the edit that KrzMotionKeyRun needs around its appends; it is closed for the
            // same curves after the frames.
            curve->KeyModifyBegin();
        }
        // Occlusion is keyed constant so that the flag steps between 0 and 1 instead of passing
        // through values in between.
        KrzMotionKeyRun runs[4] = {{curves[0], false}, {curves[1], false}, {curves[2], false}, {curves[3], true}};
        for (std::int32_t j = 0; j < count; ++j) {
            // Each time is computed from start, not summed up. Times held at infinity come out
            // equal, and the run drops those after the first.
            const KrzTimeValue time = KrzMotionFrameTime(start, period, j);
            // An extra marker absent from a frame is keyed at the origin and occluded.
            KrzVector4 value(0.0, 0.0, 0.0, 1.0);
            // For a named marker this holds in each frame, since ReadFrames refuses a frame with
            // fewer than markerCount markers; the default above serves the extra ones.
            if (k < frames.Size(j)) value = frames.Frame(j)[k];
            // Positions are scaled only here, while the store keeps the file's units. The
            // occlusion flag is not scaled.
            runs[0].Add(time, value.x * scale);
            runs[1].Add(time, value.y * scale);
            runs[2].Add(time, value.z * scale);
            runs[3].Add(time, value.w);
        }
        for (KrzAnimCurve* curve : curves)
            if (curve != nullptr) curve->KeyModifyEnd();
    }
    return complete;
}

// Works in two halves. First the header, names and all frames are read and checked with the scene
// unchanged, so a bad file fails with nothing to undo. Then the nodes, curves and take are made,
// and a failure in any of these steps is rolled back to what the scene held before.
bool KrzMotionReader::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) return Fail(KrzMotionStatus::InvalidDocument);
    KrzScene* scene = KrzMotionScene(document);
    if (scene == nullptr) return Fail(KrzMotionStatus::NotSupported);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    // Covers the whole read, so FailRead can report a shortage from any step after this one.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    KrzIOInfo detached;
    // Without settings the calls below go to this local record, so info refers to a real object in
    // both cases.
    detached.Attach(nullptr, 0);
    KrzIOInfo& info = settings != nullptr ? settings->GetImportInfo() : detached;

    std::int32_t markerCount = 0;
    std::int32_t fileFrames = 0;
    KrzTimeValue fileStart(0);
    double rate = 0.0;
    double scale = 1.0;
    // Negative counts are treated as a broken header, because the loops and sizes below rely on
    // counts of zero or more.
    if (!mEngine->ReadHeader(markerCount, fileStart, fileFrames, rate, scale) || markerCount < 0 || fileFrames < 0)
        return FailRead(memory);
    // A file without markers counts as a successful read that leaves the scene as it was: no
    // reference node and no take.
    if (markerCount == 0) return true;

    // An unset count reads the whole file; a count set higher than the file holds is lowered.
    std::int32_t count = info.GetFrameCount(fileFrames);
    // If 500 frames are asked for and the file states 300, both the setting and count become 300,
    // so the caller can see what was read.
    if (info.IsFrameCountSet() && fileFrames < count) {
        info.SetFrameCount(fileFrames);
        count = fileFrames;
    }
    // A negative setting reads no frames: the markers are still made, without keys, and the take
    // ends at its start.
    if (count < 0) count = 0;
    // Start and period come from the settings and not from the header just read; fileStart and
    // rate are not used further. GetOptions is what brings the file's own values there.
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ImportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    const KrzTimeValue end = KrzMotionEndTime(start, period, count);

    KrzMotionNameList names;
    const bool actorPrefix = KrzMotionGetBool(settings, KrzMotionOptions::ImportActorPrefix, true);
    // The number of names must match exactly, because a name's index is also its marker's index in
    // each frame.
    if (!mEngine->ReadMarkerNames(names, markerCount, actorPrefix) || names.GetCount() != markerCount)
        return FailRead(memory);
    if (KrzMotionGetBool(settings, KrzMotionOptions::ImportRenameDuplicateNames, true)) {
        KrzUniqueNameTable table(8, 64);
        for (std::int32_t i = 0; i < markerCount; ++i) {
            const char* unique = table.Add(names.At(i).Text(), static_cast<std::uint64_t>(i) + 1);
            // An empty name stays as it is (and would clash below); a null for a non-empty name is
            // memory running out.
            if (unique == nullptr && !names.At(i).IsEmpty()) {
                if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
                return false;
            }
            // Only names that the table changed are written back. Set must succeed, or a duplicate
            // would remain in the list.
            if (unique != nullptr && names.At(i) != unique && !names.Set(i, unique)) {
                if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
                return false;
            }
        }
    }

    FrameStore frames;
    std::int32_t excess = 0;
    // ReadFrames has already set the status, and calling FailRead here would replace a cancelled
    // read with a corrupted file.
    if (!ReadFrames(frames, markerCount, count, period, excess)) return false;
    // The sum is formed in 64 bits. BuildNodes numbers the extra markers up to markerCount +
    // excess in 32 bits, so a larger total is refused before any node exists.
    if (!mEngine->ReadEnd() || std::int64_t(markerCount) + excess > INT32_MAX || KrzAllocationFailedSince(memory))
        return FailRead(memory);

    // What the scene held before, so that a read failing from here on can give it back.
    const KrzString take = KrzMotionTakeName(mPath.Text());
    // These two pointers let the undo tell a stack or layer that was already there from one this
    // read made.
    KrzAnimStack* stackBefore = scene->FindAnimStack(take.Text());
    KrzAnimLayer* layerBefore = stackBefore != nullptr ? stackBefore->AnimLayerAt(0) : nullptr;
    const KrzString activeBefore = scene->ActiveAnimStackName.GetString();
    // Members above this count belong to the read, which holds as long as nothing else adds to the
    // scene meanwhile.
    const int membersBefore = scene->GetMemberCount();
    if (KrzAllocationFailedSince(memory)) return FailRead(memory);

    KrzArray<KrzNode*> nodes;
    // BuildNodes cleans up after itself and attaches nothing on failure, so this needs no
    // rollback.
    if (!BuildNodes(scene, names, excess, nodes)) return FailRead(memory);
    // The chain stops at the first failure. The allocation tests in between catch shortages that
    // no result shows, such as in KrzMotionKeyRun::Add, which returns nothing.
    bool done = !KrzAllocationFailedSince(memory) && KeyMarkers(scene, nodes, frames, count, start, period, scale) &&
                !KrzAllocationFailedSince(memory);
    // The active stack's name goes first: the take record cannot be taken back once stored.
    done = done && scene->ActiveAnimStackName.SetString(take) && !KrzAllocationFailedSince(memory);
    KrzTakeInfo record;
    record.name = take;
    record.localTimeSpan = KrzTimeRange{start, end};
    record.referenceTimeSpan = KrzTimeRange{start, end};
    // A stored record is the read's last change: once it is there under the take's name the read
    // stands.
    done = done && !KrzAllocationFailedSince(memory) && scene->SetTakeInfo(record) &&
           scene->GetTakeInfo(take.Text()) != nullptr;
    // The order of the undo matters: the curves go while the nodes that lead to them still exist,
    // the reference leaves the root before it is destroyed, and the layer and stack go last.
    if (!done) {
        if (scene->ActiveAnimStackName.GetString() != activeBefore) scene->ActiveAnimStackName.SetString(activeBefore);
        KrzAnimStack* stack = scene->FindAnimStack(take.Text());
        KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
        DestroyCurves(nodes, layer);
        // The last node is the reference node, attached below the root.
        scene->GetRootNode()->RemoveChild(nodes[nodes.GetCount() - 1]);
        DestroyNodes(nodes);
        // A stack made by this read goes with all its layers. A stack that was there without a
        // layer loses only the new layer. If both were there, both stay and only the new curves
        // have gone.
        if (stackBefore == nullptr && stack != nullptr) {
            while (KrzAnimLayer* made = stack->AnimLayerAt(0)) made->Destroy();
            stack->Destroy();
        } else if (stack != nullptr && layerBefore == nullptr && layer != nullptr) {
            layer->Destroy();
        }
        // Whatever else the read made in the scene (a stack or layer whose name could not be
        // copied) came after the members it had.
        while (scene->GetMemberCount() > membersBefore) {
            KrzObject* made = scene->GetMember(scene->GetMemberCount() - 1);
            // Without this a count that does not fall to the old value would keep the loop running
            // on nulls.
            if (made == nullptr) break;
            made->Destroy();
        }
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // The scene's time mode changes only once the read stands, so the rollback need not restore
    // it. The default mode leaves the scene's own setting alone.
    if (info.GetTimeMode() != KrzTimeMode::Default && scene->GetGlobalSettings() != nullptr)
        scene->GetGlobalSettings()->SetTimeMode(info.GetTimeMode());
    return true;
}

} // namespace krzsdk
