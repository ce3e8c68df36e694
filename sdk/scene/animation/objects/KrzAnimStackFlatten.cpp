// Flattening a stack's layers into its base layer: every property animated above the base layer is
// sampled through the evaluator at regular times, the samples become the keys of new base-layer
// curves, and the old curve nodes of those properties and every upper layer go. Nothing is removed
// before every new curve is filled: a failure undoes what was made and changes nothing.
#include "scene/animation/objects/KrzAnimObjects.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Length of the value array in each sample: 16 doubles hold a matrix, the largest type ReadType
// returns. Channels at or past this index are never read from the array and get 0.0.
constexpr int kMaxComponents = 16;
// Chooses where samples come from: KindPlain reads the property's value holder, the other three
// read one of the node's local transform vectors from the evaluator.
enum Kind { KindPlain, KindTranslation, KindRotation, KindScaling };

// One entry for each distinct property handle. Its index in the array is the number that the map
// and Record::entry refer to, so entries must not be reordered or removed.
struct Entry {
    KrzPropertyRef property;
    int nodes;         // curve nodes animating it, over all layers
    bool onlyInBase;   // exactly one, in the base layer: left as it is
    int kind;
};

// Remembers each curve node found in the layers, so that the removal at the end works from this
// list and not from layers that change while nodes are destroyed.
struct Record {
    KrzAnimCurveNode* curveNode;
    int entry;
};

struct Sample {
    KrzTimeValue time;
    double values[kMaxComponents];
};

// The number of sample times start, start + period, ... below stop + period (at least one), or
// -1 when it does not fit a key index.
std::int64_t SampleCount(std::int64_t start, std::int64_t stop, std::int64_t period) noexcept
{
    // Adding one period lets the last sample reach or pass stop. With start 0, stop 10 and period
    // 4 the span is 14 and the count (14 + 3) / 4 = 4, giving the times 0, 4, 8 and 12. The sum is
    // done in 128 bits because stop - start can exceed 64.
    const __int128 span = static_cast<__int128>(stop) - start + period;
    if (span <= 0) return 1;
    const __int128 count = (span + period - 1) / period;
    // The margin of 5 keeps the later samples + 5 and samples + 2 within a 32-bit index.
    if (count > std::numeric_limits<std::int32_t>::max() - 5) return -1;
    return static_cast<std::int64_t>(count);
}

// Both ends take part in tick arithmetic, so the infinity markers and the lowest 64-bit value are
// refused as bounds.
bool FiniteTime(const KrzTimeValue& time) noexcept
{
    return time.Get() != KrzTimeValue::InfiniteTicks && time.Get() != KrzTimeValue::MinusInfiniteTicks &&
           time.Get() != std::numeric_limits<std::int64_t>::min();
}

// Compares handles, not names, with the node's three transform properties. A result other than
// KindPlain also proves that the owner is a KrzNode, which the cast in FlattenLayers relies on.
int KindOf(const KrzProperty& property) noexcept
{
    KrzObject* owner = property.GetObject();
    if (!owner || !owner->IsA(KrzNode::ClassId)) return KindPlain;
    auto* node = static_cast<KrzNode*>(owner);
    const KrzPropertyRef& handle = property.GetHandle();
    if (handle == node->LclTranslation.GetHandle()) return KindTranslation;
    if (handle == node->LclRotation.GetHandle()) return KindRotation;
    if (handle == node->LclScaling.GetHandle()) return KindScaling;
    return KindPlain;
}

// Picks the type asked of the value holder, so that a value arrives as consecutive doubles in
// Sample::values.
KrzTypeCode ReadType(int components) noexcept
{
    switch (components) {
    case 1: return KrzTypeCode::Number;
    case 2: return KrzTypeCode::Vector2;
    case 3: return KrzTypeCode::Vector;
    case 4: return KrzTypeCode::Vector4;
    case 16: return KrzTypeCode::Matrix;
    default: return KrzTypeCode::None;
    }
}

} // namespace

// Works in three passes: number the properties and their curve nodes, sample and build new curves
// one property at a time, then remove the old nodes and layers. False comes back for a single
// layer, bad arguments, no animated property or a failed allocation, each time before any removal.
bool KrzAnimStack::FlattenLayers(KrzAnimEvaluator* evaluator, const KrzTimeValue& start, const KrzTimeValue& stop,
                                 const KrzTimeValue& period) noexcept
{
    const int layerCount = GetAnimLayerCount();
    KrzScene* scene = GetScene();
    if (layerCount == 1 || !evaluator || !scene) return false;
    if (period.Get() <= 0 || !FiniteTime(start) || !FiniteTime(stop)) return false;
    const std::int64_t samples = SampleCount(start.Get(), stop.Get(), period.Get());
    if (samples < 0) return false;
    KrzAnimLayer* base = AnimLayerAt(0);
    if (!base) return false;

    // Curve nodes grouped by the property they animate, properties numbered as they first appear.
    KrzArray<Entry> entries;
    KrzArray<Record> records;
    KrzMap<KrzPropertyRef, int> numbers;
    for (int l = 0; l < layerCount; ++l) {
        KrzAnimLayer* layer = AnimLayerAt(l);
        const int count = layer ? layer->GetSrcObjectCount(KrzAnimCurveNode::ClassId) : 0;
        for (int i = 0; i < count; ++i) {
            auto* curveNode = static_cast<KrzAnimCurveNode*>(layer->GetSrcObject(KrzAnimCurveNode::ClassId, i));
            const KrzProperty property = curveNode ? curveNode->GetAnimatedProperty() : KrzProperty();
            if (!property.IsValid()) continue;
            // The index offered is the one the next entry would get. For a handle already in the
            // map the node yields its earlier number instead, so Add runs just for new handles and
            // the map and array stay in step.
            const auto inserted = numbers.Insert(property.GetHandle(), entries.GetCount());
            if (!inserted.node) return false;
            const int number = inserted.node->element.value;
            if (inserted.inserted && entries.Add(Entry{property.GetHandle(), 0, true, KindOf(property)}) < 0) return false;
            Entry& entry = entries[number];
            ++entry.nodes;
            // Worked out anew for each node: the first one in layer 0 makes it true, a second one
            // anywhere makes it false, and a first one in layer 1 gives false at once.
            entry.onlyInBase = entry.nodes == 1 && l == 0;
            if (records.Add(Record{curveNode, number}) < 0) return false;
        }
    }
    if (entries.GetCount() == 0) return false;

    auto* buffer = static_cast<Sample*>(KrzMalloc(std::size_t(samples + 5) * sizeof(Sample)));
    if (!buffer) return false;
    KrzAnimStack* previous = scene->GetCurrentAnimationStack();
    // The evaluator calls below take no stack, so this one is made current while they run. Both
    // exits from here on must put the previous stack back.
    scene->SetCurrentAnimationStack(this);

    KrzArray<KrzAnimCurveNode*> made;
    KrzArray<KrzAnimCurve*> curves;
    bool ok = true;
    for (int e = 0; e < entries.GetCount() && ok; ++e) {
        const Entry entry = entries[e];
        if (entry.onlyInBase) continue;
        const KrzProperty property(entry.property);
        auto* node = static_cast<KrzNode*>(property.GetObject());
        const int components = entry.kind == KindPlain ? KrzTypeComponentCount(property.GetHandle().GetType()) : 3;
        const KrzTypeCode readType = entry.kind == KindPlain ? ReadType(components) : KrzTypeCode::None;
        for (std::int64_t k = 0; k < samples; ++k) {
            Sample& sample = buffer[k];
            sample.time = KrzTimeValue(start.Get() + k * period.Get());
            // The buffer still holds the previous property's samples, and a null holder would
            // leave them in place.
            std::memset(sample.values, 0, sizeof sample.values);
            if (entry.kind != KindPlain) {
                const KrzVector4 t = evaluator->GetNodeLocalTranslation(node, sample.time);
                const KrzVector4 r = evaluator->GetNodeLocalRotation(node, sample.time);
                const KrzVector4 s = evaluator->GetNodeLocalScaling(node, sample.time);
                const KrzVector4& v = entry.kind == KindTranslation ? t : (entry.kind == KindRotation ? r : s);
                sample.values[0] = v.x;
                sample.values[1] = v.y;
                sample.values[2] = v.z;
            } else if (readType != KrzTypeCode::None) {
                const KrzPropertyValue* holder = evaluator->GetPropertyValueHolder(property, sample.time, false);
                if (holder) holder->Get(sample.values, readType);
            }
        }
        // Made after all samples of this property are taken, so the new curve node cannot
        // influence them.
        KrzAnimCurveNode* curveNode = base->CreateCurveNode(property);
        if (!curveNode || made.Add(curveNode) < 0) {
            // Its animation would be lost with its old curve nodes.
            if (curveNode) curveNode->Destroy();
            ok = false;
            break;
        }
        const int channels = curveNode->GetChannelsCount();
        const KrzString name(curveNode->GetName());
        // The curves of all properties share one array; channel c of this curve node is at
        // firstCurve + c.
        const int firstCurve = curves.GetCount();
        for (int c = 0; c < channels && ok; ++c) {
            KrzAnimCurve* curve = curveNode->CreateCurve(name.Text(), c);
            if (!curve || curves.Add(curve) < 0) {
                // A curve that did not get into the array is out of reach of the cleanup loop, so
                // it is destroyed here.
                if (curve) curve->Destroy();
                ok = false;
                break;
            }
            curve->ResizeKeyBuffer(static_cast<int>(samples) + 2);
            curve->KeyModifyBegin();
        }
        for (std::int64_t k = 0; k < samples && ok; ++k) {
            for (int c = 0; c < channels; ++c) {
                // A channel beyond the property's components, such as c = 3 with three components,
                // gets keys of 0.0.
                const double value = c < components && c < kMaxComponents ? buffer[k].values[c] : 0.0;
                KrzAnimCurveKey key(buffer[k].time, static_cast<float>(value));
                if (curves[firstCurve + c]->KeyAdd(buffer[k].time, key) < 0) ok = false;
            }
        }
        // Runs after a failure too and goes by the array, so each curve that had KeyModifyBegin
        // gets its matching end.
        for (int i = firstCurve; i < curves.GetCount(); ++i) curves[i]->KeyModifyEnd();
    }
    KrzFree(buffer);

    if (!ok) {
        for (int i = 0; i < curves.GetCount(); ++i) curves[i]->Destroy();
        for (int i = 0; i < made.GetCount(); ++i) made[i]->Destroy();
        evaluator->ResetState();
        scene->SetCurrentAnimationStack(previous);
        curves.Free();
        made.Free();
        return false;
    }
    // The records were gathered before any new curve node existed, so the new ones cannot be among
    // them.
    for (int i = 0; i < records.GetCount(); ++i) {
        if (!entries[records[i].entry].onlyInBase) records[i].curveNode->Destroy(false);
    }
    // Goes from the top down and reads the count again after each removal, so index 0, the base
    // layer, is never destroyed.
    for (int count = GetAnimLayerCount(); count > 1; count = GetAnimLayerCount()) {
        KrzAnimLayer* layer = AnimLayerAt(count - 1);
        if (!layer) break;
        layer->Destroy(false);
    }
    evaluator->ResetState();

    const KrzTimeRange local = GetLocalRange();
    if (start.Get() != local.start.Get() || stop.Get() != local.stop.Get()) {
        // Starts inverted, so the first interval found replaces both ends. Intervals 0..10 and
        // 5..20 then give 0..20.
        KrzTimeRange span{KrzTimeValue(KrzTimeValue::InfiniteTicks), KrzTimeValue(-KrzTimeValue::InfiniteTicks)};
        const int count = base->GetSrcObjectCount(KrzAnimCurveNode::ClassId);
        for (int i = 0; i < count; ++i) {
            auto* curveNode = static_cast<KrzAnimCurveNode*>(base->GetSrcObject(KrzAnimCurveNode::ClassId, i));
            KrzTimeRange own{KrzTimeValue(KrzTimeValue::InfiniteTicks), KrzTimeValue(-KrzTimeValue::InfiniteTicks)};
            if (!curveNode || !curveNode->GetAnimationInterval(own)) continue;
            if (own.start < span.start) span.start = own.start;
            if (own.stop > span.stop) span.stop = own.stop;
        }
        // An empty union leaves the range as it was.
        if (span.start.Get() <= span.stop.Get()) SetLocalRange(span);
    }
    scene->SetCurrentAnimationStack(previous);
    curves.Free();
    made.Free();
    return true;
}

} // namespace krzsdk
