// An open archive imported into a scene: nodes, meshes, materials, transforms and their keys,
// the cache object with its vertex-cache deformers, and the animation stack.
#include "components/alembic/KrzAlembicCache.h"
#include "components/alembic/KrzAlembicImport.h"

#include "components/cache/KrzCache.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// More keys than this per curve are spread evenly over the range instead.
constexpr std::int64_t kMaxKeysPerCurve = std::int64_t(1) << 20;

abc::ISampleSelector NearTime(double time) noexcept
{
    return abc::ISampleSelector(time, abc::ISampleSelector::kNearIndex);
}

std::int32_t ChannelTypeFor(const KrzString& name) noexcept
{
    if (name == "P") return KrzVertexCacheDeformer::Positions;
    if (name == "N") return KrzVertexCacheDeformer::Normals;
    if (name == "U") return KrzVertexCacheDeformer::UVs;
    return 5;
}

// The times to key, in time order: every step from start to end for a uniform sampling, each
// stored sample time inside [start, end] plus start and end themselves otherwise (and for steps no
// key loop can use). At most kMaxKeysPerCurve of them. Steps are worked out when asked for, not
// stored: a range may hold a million of them.
class KeyTimes {
public:
    // False when memory ran short.
    bool Make(const abc::IXformSchema& schema, KrzTimeValue start, KrzTimeValue end) noexcept;

    int Count() const noexcept { return mStepping ? mCount : mTimes.GetCount(); }
    KrzTimeValue operator[](int i) const noexcept
    {
        if (!mStepping) return mTimes[i];
        if (i == 0) return mStart;
        // The steps added one by one, each sum held to the tick scale: past its end they stay there.
        // A step is at least one tick, so a sum never falls below the scale.
        const __int128 ticks = static_cast<__int128>(mStart.Get()) + static_cast<__int128>(i) * mStep.Get();
        return KrzTimeValue(ticks > KrzTimeValue::InfiniteTicks ? KrzTimeValue::InfiniteTicks : static_cast<std::int64_t>(ticks));
    }

private:
    bool mStepping = false;
    KrzTimeValue mStart;
    KrzTimeValue mStep;
    int mCount = 0;
    KrzArray<KrzTimeValue> mTimes;
};

bool KeyTimes::Make(const abc::IXformSchema& schema, KrzTimeValue start, KrzTimeValue end) noexcept
{
    if (end < start) return true;
    const abc::TimeSampling* sampling = schema.getTimeSampling();
    const double perCycle = sampling != nullptr ? sampling->getTimePerCycle() : 1.0;
    KrzTimeValue step;
    bool stepping = false;
    if (sampling != nullptr && sampling->isUniform() && std::isfinite(perCycle) && perCycle > 0.0) {
        step.SetSecondDouble(perCycle);
        stepping = step.Get() >= 1;
    }
    // A file's range may reach the ends of the tick scale: its width only fits unsigned.
    const std::uint64_t span = static_cast<std::uint64_t>(end.Get()) - static_cast<std::uint64_t>(start.Get());
    if (stepping) {
        if (span / static_cast<std::uint64_t>(step.Get()) + 1 > static_cast<std::uint64_t>(kMaxKeysPerCurve)) {
            step = KrzTimeValue(static_cast<std::int64_t>(span / (kMaxKeysPerCurve - 1)));
            if (step.Get() < 1) step = KrzTimeValue(1);
        }
        // Every step up to the end; a range that ends at the scale's end never runs out of them.
        const std::uint64_t count = span / static_cast<std::uint64_t>(step.Get()) + 1;
        mCount = end.Get() == KrzTimeValue::InfiniteTicks || count > static_cast<std::uint64_t>(kMaxKeysPerCurve)
                     ? static_cast<int>(kMaxKeysPerCurve)
                     : static_cast<int>(count);
        mStart = start;
        mStep = step;
        mStepping = true;
        return true;
    }
    // Own sample times, ordered and inside the range, with the range's bounds around them.
    KrzArray<KrzTimeValue>& times = mTimes;
    if (times.Add(start) < 0) return false;
    const std::size_t samples = schema.getNumSamples();
    for (std::size_t i = 0; sampling != nullptr && i < samples; ++i) {
        const double seconds = sampling->getSampleTime(static_cast<abc::index_t>(i));
        if (!std::isfinite(seconds)) continue;
        KrzTimeValue t;
        t.SetSecondDouble(seconds);
        if (t <= times.GetLast() || t >= end) continue;
        if (times.Add(t) < 0) return false;
    }
    if (end > times.GetLast() && times.Add(end) < 0) return false;
    if (times.GetCount() > kMaxKeysPerCurve) {
        // Evenly spaced picks keep the first and the last time; each pick lies at or past its
        // place, so they move down in place.
        const std::int64_t n = times.GetCount();
        for (std::int64_t k = 0; k < kMaxKeysPerCurve; ++k)
            times[static_cast<int>(k)] = times[static_cast<int>(k * (n - 1) / (kMaxKeysPerCurve - 1))];
        times.RemoveRange(static_cast<int>(kMaxKeysPerCurve), times.GetCount());
    }
    return true;
}

// The stored samples a transform read at some time uses: one per property the read takes its
// values from (the ops and the values, each by its own sampling), -1 for a missing one. Two times
// with the same indices read the same samples. A property with one stored sample reads it at
// every time.
class TransformSampleIndex {
public:
    struct Indices {
        abc::index_t at[3];
        bool operator==(const Indices& other) const noexcept
        {
            return at[0] == other.at[0] && at[1] == other.at[1] && at[2] == other.at[2];
        }
    };

    explicit TransformSampleIndex(const abc::IXformSchema& schema) noexcept
        : mOps(schema.getCompound(), ".ops"), mScalarValues(schema.getCompound(), ".vals"),
          mArrayValues(schema.getCompound(), ".vals")
    {
        const abc::IBaseProperty* properties[3] = {&mOps, &mScalarValues, &mArrayValues};
        for (int p = 0; p < 3; ++p) {
            const abc::IBaseProperty& property = *properties[p];
            mFixed[p] = !property.valid() || property.isConstant() || property.getNumSamples() <= 1;
            mAllFixed = mAllFixed && mFixed[p];
        }
    }

    // Whether every time reads the same samples.
    bool Fixed() const noexcept { return mAllFixed; }

    Indices Of(KrzTimeValue time) const noexcept
    {
        Indices indices{{mOps.valid() ? 0 : -1, mScalarValues.valid() ? 0 : -1, mArrayValues.valid() ? 0 : -1}};
        if (mAllFixed) return indices;
        const abc::ISampleSelector selector = NearTime(time.GetSecondDouble());
        if (!mFixed[0]) indices.at[0] = mOps.getStoredIndex(selector);
        if (!mFixed[1]) indices.at[1] = mScalarValues.getStoredIndex(selector);
        if (!mFixed[2]) indices.at[2] = mArrayValues.getStoredIndex(selector);
        return indices;
    }

private:
    abc::IScalarProperty mOps;
    abc::IScalarProperty mScalarValues;
    abc::IArrayProperty mArrayValues;
    bool mFixed[3] = {};
    bool mAllFixed = true;
};

// A stretch of key times [begin, end) that read alike: the transform there as the keys take it,
// nine floats [property * 3 + axis], or a read that failed.
struct TransformRun {
    int begin;
    int end;
    bool read;
    float values[9];
};

// The key times from one on, in runs that read the same stored samples, each run read and
// decomposed once. A run with the samples of the run before reuses its read, or its failure: the
// same samples fail alike, and a failure for memory ends the import's reading (the caller stops
// at it), so a failed read is not tried again for them.
class TransformRuns {
public:
    TransformRuns(const abc::IXformSchema& schema, const KeyTimes& times, int from) noexcept
        : mSchema(schema), mTimes(times), mIndex(schema), mNext(from)
    {
    }

    // The next run; false past the last time.
    bool Next(TransformRun& run) noexcept
    {
        const int count = mTimes.Count();
        if (mNext >= count) return false;
        run.begin = mNext;
        const TransformSampleIndex::Indices indices = mIndex.Of(mTimes[mNext]);
        run.end = mNext + 1;
        if (mIndex.Fixed()) run.end = count;
        while (run.end < count && mIndex.Of(mTimes[run.end]) == indices) ++run.end;
        mNext = run.end;
        if (!mHave || !(indices == mLast)) {
            mLast = indices;
            mHave = true;
            Read(mTimes[run.begin]);
        }
        run.read = mRead;
        std::memcpy(run.values, mValues, sizeof run.values);
        return true;
    }

private:
    void Read(KrzTimeValue time) noexcept
    {
        abc::XformSample sample;
        mRead = mSchema.get(sample, NearTime(time.GetSecondDouble()));
        if (!mRead) return;
        double values[3][3];  // [property][axis]
        sample.getTransform(values[0], values[1], values[2]);
        for (int p = 0; p < 3; ++p)
            for (int axis = 0; axis < 3; ++axis) mValues[p * 3 + axis] = static_cast<float>(values[p][axis]);
    }

    const abc::IXformSchema& mSchema;
    const KeyTimes& mTimes;
    const TransformSampleIndex mIndex;
    int mNext;
    TransformSampleIndex::Indices mLast{};
    bool mHave = false;  // mLast was read
    bool mRead = false;  // and successfully, into mValues
    float mValues[9] = {};
};

// The reads of the key times ahead of the keys: whether each property's channels each hold one
// finite value wherever a read succeeded (the constant key reduction then leaves none of the
// property's keys, and its curve node would go again), and the reads of the first times, kept
// as runs of times that read alike, so that keying need not read them again.
class TransformProbe {
public:
    // Reads from the first time on until every property is found to vary (or the times end).
    // False when memory ran short.
    bool Read(TransformRuns& runs, KrzAllocationMark memory) noexcept
    {
        TransformRun run;
        for (mProbed = 0; !KrzAllocationFailedSince(memory) && runs.Next(run);) {
            if (run.read) Track(run.values);
            Keep(run);
            mProbed = run.end;
            if (mVaries[0] && mVaries[1] && mVaries[2]) break;
        }
        return !KrzAllocationFailedSince(memory);
    }

    bool Constant(int property) const noexcept { return !mVaries[property]; }
    // The times read (from index 0): the kept runs cover [0, Kept()).
    int Probed() const noexcept { return mProbed; }
    int Kept() const noexcept { return mRuns.GetCount() > 0 ? mRuns.GetLast().end : 0; }
    const KrzArray<TransformRun>& Runs() const noexcept { return mRuns; }

private:
    // Times past this many runs are read again when the keys are made.
    static constexpr int kMaxRuns = 4096;

    void Track(const float* values) noexcept
    {
        for (int c = 0; c < 9; ++c) {
            if (mVaries[c / 3]) continue;
            if (!std::isfinite(values[c]) || (mSeen && std::memcmp(&values[c], &mFirst[c], sizeof(float)) != 0))
                mVaries[c / 3] = true;
        }
        if (!mSeen) std::memcpy(mFirst, values, sizeof mFirst);
        mSeen = true;
    }

    void Keep(const TransformRun& run) noexcept
    {
        if (mStopped) return;
        if (mRuns.GetCount() > 0) {
            TransformRun& last = mRuns.GetLast();
            if (last.read == run.read && (!run.read || std::memcmp(last.values, run.values, sizeof last.values) == 0)) {
                last.end = run.end;
                return;
            }
        }
        if (mRuns.GetCount() == kMaxRuns || mRuns.Add(run) < 0) mStopped = true;
    }

    KrzArray<TransformRun> mRuns;
    bool mStopped = false;
    bool mVaries[3] = {};
    bool mSeen = false;
    float mFirst[9] = {};
    int mProbed = 0;
};

// The keys of one curve, fed in time order, a run of times with one value at a time. Where the
// constant key reduction applies to every key (a curve that starts empty, filled with default
// cubic auto keys, in a curve node without quaternion interpolation), it decides by value alone,
// looking two keys to each side: of a run of keys with the same value, the keys past the first two
// and before the last two are removed whatever lies around the run. Such keys are then not added
// (the curve after the reduction is the same); otherwise every key is.
class RunKeys {
public:
    void Begin(KrzAnimCurve* curve, bool skipRunMiddles) noexcept
    {
        mCurve = curve;
        mSkip = skipRunMiddles;
        mRun = 0;
        mHeld = 0;
    }

    // The value at the times [begin, end), as that many keys one after the other.
    void Add(const KeyTimes& times, int begin, int end, float value) noexcept
    {
        if (mCurve == nullptr || begin >= end) return;
        int i = begin;
        if (!mSkip || std::isnan(value)) {
            // NaN equals no value, so each of its keys is a run of its own.
            if (mSkip) {
                Flush();
                mValue = value;
                mRun = 1;
            }
            for (; i < end; ++i) Put(times[i], value);
            return;
        }
        if (mRun == 0 || !SameValue(value, mValue)) {
            Flush();
            mValue = value;
            mRun = 1;
            Put(times[i++], value);
        }
        for (; i < end && mRun < kEdge; ++i, ++mRun) Put(times[i], value);
        if (i == end) return;
        // The last kEdge of the run so far wait; those before them are in the run's middle.
        mRun += end - i;
        if (end - i >= kEdge) {
            mHeld = 0;
            i = end - kEdge;
        }
        for (; i < end; ++i) {
            if (mHeld == kEdge) {
                for (int k = 1; k < kEdge; ++k) mTimes[k - 1] = mTimes[k];
                --mHeld;
            }
            mTimes[mHeld++] = times[i];
        }
    }

    // The run's last keys that wait.
    void Flush() noexcept
    {
        for (int k = 0; k < mHeld; ++k) Put(mTimes[k], mValue);
        mHeld = 0;
    }

private:
    static constexpr int kEdge = 2;

    // The same bits, and not NaN (which lies in no band, so the reduction keeps every such key).
    static bool SameValue(float a, float b) noexcept
    {
        std::uint32_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x == y && !std::isnan(a);
    }

    void Put(KrzTimeValue time, float value) noexcept
    {
        const int index = mCurve->KeyAdd(time);
        if (index >= 0) mCurve->KeySetValue(index, value);
    }

    KrzAnimCurve* mCurve = nullptr;
    bool mSkip = false;
    float mValue = 0.0f;
    std::int64_t mRun = 0;
    int mHeld = 0;
    KrzTimeValue mTimes[kEdge];
};

} // namespace

void KrzAlembicSetStaticTransform(KrzNode* node, const abc::IObject& object, double time) noexcept
{
    if (node == nullptr || !KrzAlembicIsXform(object)) return;
    const abc::IXform xform(object);
    abc::XformSample sample;
    if (!xform.getSchema().get(sample, NearTime(time))) return;
    double translation[3];
    double rotation[3];
    double scale[3];
    sample.getTransform(translation, rotation, scale);
    node->LclTranslation.SetVector({translation[0], translation[1], translation[2]});
    node->LclRotation.SetVector({rotation[0], rotation[1], rotation[2]});
    node->LclScaling.SetVector({scale[0], scale[1], scale[2]});
}

bool KrzAlembicAnimateTransform(const KrzTimeValue* start, const KrzTimeValue* end, const abc::IObject& object, KrzNode* node,
                                KrzAnimLayer* layer) noexcept
{
    if (start == nullptr || end == nullptr || node == nullptr || layer == nullptr || !KrzAlembicIsXform(object)) return true;
    // A curve, a key or a sample read that failed for memory would leave keys out unseen.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const abc::IXform xform(object);
    const abc::IXformSchema& schema = xform.getSchema();
    if (!schema.valid()) return !KrzAllocationFailedSince(memory);

    static const char* const kAxes[3] = {"X", "Y", "Z"};
    KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
    KeyTimes times;
    if (KrzAllocationFailedSince(memory) || !times.Make(schema, *start, *end)) return false;
    TransformRuns runs(schema, times, 0);
    TransformProbe probe;
    if (!probe.Read(runs, memory)) return false;

    // A property without a curve node whose channels each hold one value would get a curve node
    // and curves only to lose every key to the reduction and have them destroyed again: it is
    // left as that leaves it.
    bool passed[3] = {};
    for (int p = 0; p < 3; ++p)
        passed[p] = probe.Constant(p) && properties[p]->GetCurveNode(layer, false) == nullptr &&
                    layer->MarkAnimatedWithoutCurveNode(*properties[p]);

    KrzAnimCurve* curves[3][3] = {};  // [axis][property]
    for (int axis = 0; axis < 3; ++axis) {
        for (int p = 0; p < 3; ++p) {
            if (passed[p]) continue;
            curves[axis][p] = properties[p]->GetCurveForChannel(layer, kAxes[axis], true);
            if (curves[axis][p] != nullptr) curves[axis][p]->KeyModifyBegin();
        }
    }

    // The reduction below skips a curve node with quaternion interpolation; a curve that had keys
    // may hold keys of other kinds.
    RunKeys keys[3][3];
    bool keyed = false;
    for (int p = 0; p < 3; ++p) {
        const KrzAnimCurveNode* curveNode = properties[p]->GetCurveNode(layer, false);
        const bool reduced = curveNode != nullptr && curveNode->GetQuaternionInterpolation() == 0;
        for (int axis = 0; axis < 3; ++axis) {
            KrzAnimCurve* curve = curves[axis][p];
            bool alone = true;  // a curve fed twice gets every key
            for (int other = 0; other < 9; ++other)
                if (other != axis * 3 + p && curves[other / 3][other % 3] == curve) alone = false;
            keys[axis][p].Begin(curve, reduced && alone && curve != nullptr && curve->KeyGetCount() == 0);
            keyed = keyed || curve != nullptr;
        }
    }

    const auto key = [&](const TransformRun& run) noexcept {
        if (!run.read) return;
        for (int axis = 0; axis < 3; ++axis)
            for (int p = 0; p < 3; ++p) keys[axis][p].Add(times, run.begin, run.end, run.values[p * 3 + axis]);
    };
    if (keyed && !KrzAllocationFailedSince(memory)) {
        for (const TransformRun& run : probe.Runs()) key(run);
        // Past the kept runs, the times are read (again, when the probe read on).
        const auto readOn = [&](TransformRuns& rest) noexcept {
            TransformRun run;
            while (!KrzAllocationFailedSince(memory) && rest.Next(run)) key(run);
        };
        if (probe.Kept() == probe.Probed()) {
            readOn(runs);
        } else {
            TransformRuns again(schema, times, probe.Kept());
            readOn(again);
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        for (int p = 0; p < 3; ++p) keys[axis][p].Flush();
    for (int axis = 0; axis < 3; ++axis)
        for (int p = 0; p < 3; ++p)
            if (curves[axis][p] != nullptr) curves[axis][p]->KeyModifyEnd();
    if (KrzAllocationFailedSince(memory)) return false;

    KrzConstantKeyReducer reducer;
    for (int p = 0; p < 3; ++p) {
        KrzAnimCurveNode* curveNode = passed[p] ? nullptr : properties[p]->GetCurveNode(layer, false);
        if (!passed[p]) {
            if (curveNode == nullptr) continue;
            reducer.Apply(curveNode, nullptr);
            if (curveNode->IsAnimated(false)) continue;
            // Nothing left to key: the curves and their node go.
            KrzAnimCurve* dead[3] = {};
            for (int c = 0; c < 3; ++c) dead[c] = curveNode->GetCurve(c);
            for (int c = 0; c < 3; ++c)
                if (dead[c] != nullptr) dead[c]->Destroy();
            curveNode->Destroy();
        }
        KrzScene* scene = node->GetScene();
        if (scene != nullptr && scene->GetAnimationEvaluator() != nullptr) scene->GetAnimationEvaluator()->ResetState();
    }
    return !KrzAllocationFailedSince(memory);
}

bool KrzAlembicCache::ReadScene(KrzScene* scene, KrzStatus* status) noexcept
{
    if (scene == nullptr) return false;
    // Memory that ran short anywhere (a name, a node, a mesh array, a property, a curve, a key)
    // fails the whole import: the scene would otherwise hold less than the archive.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const auto outOfMemory = [&]() noexcept {
        if (!KrzAllocationFailedSince(memory)) return false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return true;
    };
    rootNode = scene->GetRootNode();
    const KrzString base = KrzPathGetFileName(fileName.Text(), true);
    cache = KrzCache::Create(scene, (base + "Cache").Text());
    if (cache != nullptr) {
        const KrzString folder = KrzPathGetFolderName(fileName.Text()) + "/";
        const KrzString relative = KrzPathMakeRelative(folder.Text(), fileName.Text());
        cache->SetFileNames(relative.Text(), fileName.Text());
        cache->SetFileType(3);
    }
    cacheUnused = 1;

    const abc::IObject top = archive.getTop();
    bool imported = !KrzAllocationFailedSince(memory);
    for (std::size_t i = 0; imported && top.valid() && i < top.getNumChildren(); ++i)
        imported = ImportObject(top.getChild(i), rootNode, scene);

    if (cacheUnused == 1 && cache != nullptr) {
        cache->Destroy();
        cache = nullptr;
    }
    // ImportObject fails only for memory.
    if (outOfMemory()) return false;

    // An archive without timed entries spans [0, 0].
    KrzTimeValue start = KrzTimeValue::Infinite;
    KrzTimeValue end = KrzTimeValue::MinusInfinite;
    for (int i = 0; i < entries.GetCount(); ++i) {
        KrzTimeValue entryStart, entryEnd;
        entries[i]->GetStartTime(entryStart);
        entries[i]->GetEndTime(entryEnd);
        if (entryStart < start) start = entryStart;
        if (entryEnd > end) end = entryEnd;
        AssignMaterial(entries[i]);
    }
    if (start == KrzTimeValue::Infinite || end == KrzTimeValue::MinusInfinite) start = end = KrzTimeValue(0);
    if (outOfMemory()) return false;

    KrzAnimStack* stack = KrzAnimStack::Create(scene, base.Text());
    KrzAnimLayer* layer = nullptr;
    if (stack != nullptr) {
        const KrzTimeRange range{start, end};
        stack->SetLocalRange(range);
        stack->SetReferenceRange(range);
        layer = KrzAnimLayer::Create(stack, "BaseLayer");
    }
    if (outOfMemory()) return false;

    if (keepTransforms != 0 && layer != nullptr) {
        for (int i = 0; i < entries.GetCount(); ++i) {
            const auto* found = nodeByEntry.Find(entries[i]);
            if (found == nullptr || found->element.value == nullptr) continue;
            abc::IObject object;
            if (!GetObjectAt(i, object) || !KrzAlembicIsXform(object)) continue;
            if (!KrzAlembicAnimateTransform(&start, &end, object, found->element.value, layer)) break;
        }
    }
    return !outOfMemory();
}

bool KrzAlembicCache::ImportObject(const abc::IObject& object, KrzNode* parent, KrzScene* scene) noexcept
{
    // Depth first on a stack of (object, parent node, next child), so deep archives cost no recursion.
    struct Frame {
        abc::ObjectReaderPtr object;
        KrzNode* parent;
        std::size_t next;
    };
    auto visit = [&](const abc::IObject& current, KrzNode* currentParent) -> KrzNode* {
        KrzAlembicObjectEntry* entry = nullptr;
        FindEntry(current, entry);
        KrzObject* made = CreateNode(current, currentParent, scene);
        if (entry != nullptr && made != nullptr) entry->SetNode(made);
        if (!KrzAlembicIsMaterial(current) && made != nullptr && keepTransforms != 0) return static_cast<KrzNode*>(made);
        return currentParent;
    };
    if (!object.valid()) return true;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzArray<Frame> stack;
    if (stack.Add(Frame{object.getPtr(), visit(object, parent), 0}) < 0) return false;
    while (stack.GetCount() > 0) {
        if (KrzAllocationFailedSince(memory)) return false;
        Frame& frame = stack.GetLast();
        const abc::IObject current(frame.object);
        if (frame.next >= current.getNumChildren()) {
            stack.RemoveLast();
            continue;
        }
        const abc::IObject child = current.getChild(frame.next++);
        if (!child.valid()) continue;
        KrzNode* childParent = visit(child, frame.parent);
        if (stack.Add(Frame{child.getPtr(), childParent, 0}) < 0) return false;
    }
    return !KrzAllocationFailedSince(memory);
}

KrzObject* KrzAlembicCache::CreateNode(const abc::IObject& object, KrzNode* parent, KrzScene* scene) noexcept
{
    if (!IsSupportedObject(object)) return nullptr;
    if (KrzAlembicIsMaterial(object)) return KrzAlembicImportMaterial(materials, object, scene, 0.0);
    if (parent == nullptr) return nullptr;
    KrzAlembicObjectEntry* entry = nullptr;
    if (!FindEntry(object, entry) || entry == nullptr) return nullptr;
    const KrzString& name = object.getName();
    const KrzString& fullName = object.getFullName();

    KrzNode* node = KrzNode::Create(scene, name.Text());
    if (node == nullptr) return nullptr;
    parent->AddChild(node);
    if (keepTransforms != 0) {
        KrzAlembicSetStaticTransform(node, object, 0.0);
        nodeByEntry.Insert(entry, node);
    }

    KrzGeometry* geometry = CreateGeometry(node, object, scene, 0.0);
    if (geometry == nullptr || cache == nullptr || !entry->IsAnimated()) return node;
    cacheUnused = 0;
    auto addDeformer = [&](const abc::IBaseProperty& property) {
        if (!property.valid() || property.isConstant() || property.getNumSamples() <= 1 || property.getName() == ".selfBnds") return;
        KrzVertexCacheDeformer* deformer = KrzVertexCacheDeformer::Create(scene, name.Text());
        if (deformer == nullptr) return;
        deformer->SetCache(cache);
        deformer->Active.SetBool(true);
        deformer->ChannelName.SetString(fullName + "[" + property.getName() + "]");
        deformer->ChannelTypeProperty.SetEnum(ChannelTypeFor(property.getName()));
        if (KrzGeometry* target = node->GetGeometry(); target != nullptr) target->AttachDeformer(deformer);
    };
    for (int i = 0; i < entry->GetScalarPropertyCount(); ++i) addDeformer(entry->GetScalarProperty(i));
    for (int i = 0; i < entry->GetArrayPropertyCount(); ++i) addDeformer(entry->GetArrayProperty(i));
    return node;
}

KrzGeometry* KrzAlembicCache::CreateGeometry(KrzNode* node, const abc::IObject& object, KrzScene* scene, double time) noexcept
{
    if (!object.valid() || !abc::IPolyMesh::matches(object.getHeader()) || meshReader == nullptr) return nullptr;
    KrzMesh* mesh = meshReader->CreateMesh(object, scene, keepTransforms == 0, time);
    if (mesh != nullptr && node != nullptr) node->SetNodeAttribute(mesh);
    return mesh;
}

void KrzAlembicCache::AssignMaterial(KrzAlembicObjectEntry* entry) noexcept
{
    if (entry == nullptr || materials == nullptr) return;
    const abc::IScalarProperty& property = entry->FindScalarProperty(".material.assign");
    if (!property.valid() || !property.getDataType().isString() || property.getDataType().getPod() != abc::kStringPOD) return;
    abc::StringList strings;
    if (!property.getStrings(strings, abc::ISampleSelector(abc::index_t(0))) || strings.size() == 0) return;
    const auto* found = materials->Find(KrzString(strings[0]));
    if (found == nullptr || found->element.value == nullptr) return;
    KrzObject* owner = entry->GetNode();
    if (owner == nullptr || !owner->GetClassInfo().Is(KrzNode::ClassId)) return;
    KrzNode* node = static_cast<KrzNode*>(owner);
    node->AddMaterial(found->element.value);
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr || !attribute->GetClassInfo().Is(KrzGeometry::ClassId)) return;
    KrzGeometry* geometry = static_cast<KrzGeometry*>(attribute);
    KrzLayerElementMaterial* element = geometry->MaterialElementAt(0);
    if (element == nullptr) element = geometry->AddMaterialElement();
    if (element == nullptr) return;
    element->SetMappingMode(KrzMappingMode::AllSame);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    if (KrzLayerElementArray* index = element->GetIndexArray(); index != nullptr) {
        const std::int32_t zero = 0;
        index->Append(&zero, 10);
    }
}

} // namespace krzsdk
