// What the writer's scene preparation changes besides names and materials, kept before it runs
// and put back when the write fails.
#include "formats/collada/KrzColladaWriter.h"

#include "foundation/KrzMemory.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <new>

namespace krzsdk {

namespace {

using NodeProperty = KrzProperty KrzNode::*;

// The one flag bit kept per property. Only the vector properties carry it: the bool and enum
// entries store false in both flag fields, and Restore does not look at those fields for them.
constexpr std::uint32_t kAnimatedFlag = 0x4;

// The properties the single-matrix conversion writes, by kind.
const NodeProperty kVectors[] = {
    &KrzNode::LclTranslation, &KrzNode::LclRotation,    &KrzNode::LclScaling,           &KrzNode::RotationOffset,
    &KrzNode::RotationPivot,  &KrzNode::ScalingOffset,  &KrzNode::ScalingPivot,         &KrzNode::TranslationMin,
    &KrzNode::TranslationMax, &KrzNode::PreRotation,    &KrzNode::PostRotation,         &KrzNode::RotationMin,
    &KrzNode::RotationMax,    &KrzNode::ScalingMin,     &KrzNode::ScalingMax,           &KrzNode::GeometricTranslation,
    &KrzNode::GeometricRotation, &KrzNode::GeometricScaling,
};
// The three tables also fix the layout of the value list. Take appends and Restore reads in the
// same order, so one converted node uses 18 vectors, 22 bools and 2 enums, 42 entries in all; the
// second node then starts at index 42. A member added to any table moves with both loops, but the
// order of the loops must stay the same in both methods.
const NodeProperty kBools[] = {
    &KrzNode::TranslationActive, &KrzNode::TranslationMinX, &KrzNode::TranslationMinY, &KrzNode::TranslationMinZ,
    &KrzNode::TranslationMaxX,   &KrzNode::TranslationMaxY, &KrzNode::TranslationMaxZ, &KrzNode::RotationSpaceForLimitOnly,
    &KrzNode::RotationActive,    &KrzNode::RotationMinX,    &KrzNode::RotationMinY,    &KrzNode::RotationMinZ,
    &KrzNode::RotationMaxX,      &KrzNode::RotationMaxY,    &KrzNode::RotationMaxZ,    &KrzNode::ScalingActive,
    &KrzNode::ScalingMinX,       &KrzNode::ScalingMinY,     &KrzNode::ScalingMinZ,     &KrzNode::ScalingMaxX,
    &KrzNode::ScalingMaxY,       &KrzNode::ScalingMaxZ,
};
const NodeProperty kEnums[] = {&KrzNode::QuaternionInterpolate, &KrzNode::RotationOrder};
const NodeProperty kCurveProperties[] = {&KrzNode::LclTranslation, &KrzNode::LclRotation, &KrzNode::LclScaling};

// The fourth component is fixed at 0, so that a later comparison of two reads depends on the three
// property values alone.
KrzVector4 ReadVector(const KrzProperty& property) noexcept
{
    const KrzVectorTemplate3<double> value = property.GetVector();
    return KrzVector4(value[0], value[1], value[2], 0.0);
}

} // namespace

// Walks the node tree from the root with a stack of its own and records each node before its
// children. The pivot states are kept for every node; properties, pivot sets, transform data,
// geometry pivots and curves only when a conversion will follow. The result is all or nothing: on
// any failure everything kept so far is released and false is returned, so the caller must not
// start changing the scene after a false.
bool KrzColladaWriter::KeptState::Take(KrzScene* scene, KrzManager* manager, bool conversion) noexcept
{
    // Drops what an earlier call kept, so that records of two snapshots never mix.
    Release();
    // Some calls below, such as copying the keys of a curve, return nothing that is checked here.
    // The mark lets the end of the method notice a memory shortage inside them.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    sceneName = scene->GetNameCopy();
    // A copy that came out different from the name, as when memory is short, counts as a failure
    // before any node is visited.
    bool ok = sceneName == scene->GetName();
    KrzArray<KrzNode*> pending;
    if (ok && scene->GetRootNode()) ok = pending.Add(scene->GetRootNode()) >= 0;
    while (ok && pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        // Children are pushed from last to first, so the first child is popped first and nodes are
        // recorded in tree order.
        for (int i = node->GetChildCount(false) - 1; ok && i >= 0; --i) {
            if (KrzNode* child = node->GetChild(i)) ok = pending.Add(child) >= 0;
        }
        NodeState state{};
        state.node = node;
        state.states[0] = node->GetPivotState(KrzNode::eSourcePivot);
        state.states[1] = node->GetPivotState(KrzNode::eDestinationPivot);
        // Stays -1 when no conversion data is kept; Restore then puts back only the two pivot
        // states of this node.
        state.firstValue = -1;
        if (ok && conversion) {
            const KrzNodePivots& pivots = node->GetPivots();
            for (int set = 0; set < 2; ++set) {
                const KrzNodePivot& record = pivots.GetForRead(set);
                PivotSet& kept = state.sets[set];
                state.untouched[set] = pivots.IsUntouched(set);
                kept.stored = 0;
                for (int v = 0; v < KrzNodePivot::VectorCount; ++v) {
                    if (!record.mVectors[v]) continue;
                    kept.vectors[v] = *record.mVectors[v];
                    // Bit v says that vector v was present. With vectors 0 and 2 stored the mask
                    // is 1 + 4 = 5, and Restore can leave the others absent instead of writing
                    // zeros.
                    kept.stored = static_cast<std::uint16_t>(kept.stored | (1u << v));
                }
                kept.rotationOrder = record.mRotationOrder;
                kept.limitsOnly = record.mRotationSpaceForLimitOnly;
                kept.quaternion = record.mQuaternionInterpolation;
            }
            // The copy is built in KrzMalloc memory, so it has to be destroyed by hand and given
            // to KrzFree. The record holds a bare pointer: once it is in the node list, Release is
            // what frees it.
            void* memoryBlock = KrzMalloc(sizeof(KrzNodeTransformData));
            state.data = memoryBlock ? ::new (memoryBlock) KrzNodeTransformData(node->GetTransformData()) : nullptr;
            ok = state.data != nullptr;
            // An index rather than a pointer, because the list keeps growing while later nodes are
            // added.
            state.firstValue = values.GetCount();
            for (NodeProperty member : kVectors) {
                const KrzProperty& property = node->*member;
                ok = ok && values.Add(PropertyValue{ReadVector(property), 0, property.GetValueInheritType(),
                                                    property.GetFlag(kAnimatedFlag),
                                                    property.GetFlagInheritType(kAnimatedFlag)}) >= 0;
            }
            for (NodeProperty member : kBools) {
                const KrzProperty& property = node->*member;
                ok = ok && values.Add(PropertyValue{KrzVector4(), property.GetBool() ? 1 : 0, property.GetValueInheritType(),
                                                    false, false}) >= 0;
            }
            for (NodeProperty member : kEnums) {
                const KrzProperty& property = node->*member;
                ok = ok && values.Add(PropertyValue{KrzVector4(), property.GetEnum(), property.GetValueInheritType(), false,
                                                    false}) >= 0;
            }
            state.geometry = node->GetGeometry();
            state.hadPivot = state.geometry && state.geometry->HasPivot();
            if (state.hadPivot) state.geometry->CopyPivot(state.pivot);
        }
        if (ok && nodes.Add(state) < 0) ok = false;
        // A record that did not get into the node list is out of Release's reach, so its transform
        // data is freed here.
        if (!ok && state.data) {
            state.data->~KrzNodeTransformData();
            KrzFree(state.data);
        }
        // The transform curves of the first layer of every stack, keys and channel values.
        const int stacks = ok && conversion ? scene->GetSrcObjectCount(KrzAnimStack::ClassId) : 0;
        // Runs zero times without a conversion or after a failure.
        for (int s = 0; s < stacks && ok; ++s) {
            auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
            KrzAnimLayer* layer = stack ? stack->AnimLayerAt(0) : nullptr;
            for (NodeProperty member : kCurveProperties) {
                KrzAnimCurveNode* curveNode = layer ? (node->*member).GetCurveNode(layer, false) : nullptr;
                if (!curveNode || !ok) continue;
                CurveState kept{};
                kept.curveNode = curveNode;
                for (int c = 0; c < 3 && ok; ++c) {
                    // The channel value is kept even where the channel has no curve, since Restore
                    // compares all three channels.
                    kept.values[c] = curveNode->GetChannelValue(c);
                    kept.curves[c] = curveNode->GetCurve(c, 0);
                    if (!kept.curves[c]) continue;
                    // The copies are objects made through the manager, which is why they are given
                    // up with Destroy and not with KrzFree.
                    kept.copies[c] = KrzAnimCurve::Create(manager, "");
                    if (kept.copies[c]) kept.copies[c]->CopyFrom(*kept.curves[c], true);
                    else ok = false;
                }
                // If the entry cannot be added, Release will not find its copies, so they are
                // destroyed on the spot.
                if (!ok || curves.Add(kept) < 0) {
                    for (KrzAnimCurve* copy : kept.copies) {
                        if (copy) copy->Destroy();
                    }
                    ok = false;
                }
            }
        }
    }
    if (!ok || KrzAllocationFailedSince(memory)) {
        Release();
        return false;
    }
    return true;
}

// Writes the kept state back, touching a property only where its present value differs. The
// records point at the live nodes, geometries and curves, so those must still exist. Nothing is
// released here; the snapshot stays until Release or the next Take.
void KrzColladaWriter::KeptState::Restore(KrzScene* scene) noexcept
{
    for (const NodeState& kept : nodes) {
        KrzNode* node = kept.node;
        if (kept.firstValue >= 0) {
            // Steps through this node's run of entries. It must advance once per table member,
            // whether or not the member is written, or every later value would go to the wrong
            // property.
            int at = kept.firstValue;
            for (NodeProperty member : kVectors) {
                KrzProperty& property = node->*member;
                const PropertyValue& value = values[at++];
                if (!(ReadVector(property) == value.vector)) property.SetVector({value.vector.x, value.vector.y, value.vector.z});
                // Compared after the value is written, so the inheritance comes out right even if
                // setting the value changed it.
                if (property.GetValueInheritType() != value.inheritance) property.SetValueInheritType(value.inheritance);
                if (property.GetFlag(kAnimatedFlag) != value.animated) property.ModifyFlag(kAnimatedFlag, value.animated);
                if (property.GetFlagInheritType(kAnimatedFlag) != value.animatedInherited)
                    property.SetFlagInheritType(kAnimatedFlag, value.animatedInherited ? 1 : 0);
            }
            for (NodeProperty member : kBools) {
                KrzProperty& property = node->*member;
                const PropertyValue& value = values[at++];
                if (property.GetBool() != (value.number != 0)) property.SetBool(value.number != 0);
                if (property.GetValueInheritType() != value.inheritance) property.SetValueInheritType(value.inheritance);
            }
            for (NodeProperty member : kEnums) {
                KrzProperty& property = node->*member;
                const PropertyValue& value = values[at++];
                if (property.GetEnum() != value.number) property.SetEnum(value.number);
                if (property.GetValueInheritType() != value.inheritance) property.SetValueInheritType(value.inheritance);
            }
            // The pivot sets as they were, untouched ones included.
            KrzNodePivots& pivots = node->GetPivots();
            // Both sets are cleared first and only those in use at the time of Take are rebuilt,
            // so a set that the conversion filled does not survive.
            pivots.Reset();
            for (int set = 0; set < 2; ++set) {
                if (kept.untouched[set]) continue;
                KrzNodePivot* record = pivots.GetForWrite(set);
                if (!record) continue;
                record->Reset();
                // Hides the value list of the same name for the rest of this loop.
                const PivotSet& values = kept.sets[set];
                for (int v = 0; v < KrzNodePivot::VectorCount; ++v) {
                    if (values.stored & (1u << v)) record->Store(v, values.vectors[v]);
                }
                record->mRotationOrder = values.rotationOrder;
                record->mRotationSpaceForLimitOnly = values.limitsOnly;
                record->mQuaternionInterpolation = values.quaternion;
                pivots.Touch(set);
            }
            // Comes after the property and pivot writes, so that whatever they changed in the
            // transform data is overwritten by the kept copy.
            if (kept.data) node->GetTransformData() = *kept.data;
            if (kept.geometry) {
                // A geometry that had no pivot but has one now gets a default matrix; one that
                // still has none is left alone.
                if (kept.hadPivot) kept.geometry->SetPivot(kept.pivot);
                else if (kept.geometry->HasPivot()) kept.geometry->SetPivot(KrzMatrix());
            }
        }
        // Done for every node, converted or not, and after the pivot sets, so that the kept states
        // have the last word.
        node->SetPivotState(KrzNode::eSourcePivot, kept.states[0]);
        node->SetPivotState(KrzNode::eDestinationPivot, kept.states[1]);
    }
    for (const CurveState& kept : curves) {
        for (int c = 0; c < 3; ++c) {
            // The keys are copied back into the curve the scene already uses, so the curve object
            // itself is not replaced.
            if (kept.curves[c] && kept.copies[c]) kept.curves[c]->CopyFrom(*kept.copies[c], true);
            if (kept.curveNode->GetChannelValue(c) != kept.values[c]) kept.curveNode->SetChannelValue(c, kept.values[c]);
        }
    }
    if (sceneName != scene->GetName()) scene->SetName(sceneName.Text());
}

// Frees the transform data and destroys the curve copies before the lists that hold the only
// pointers to them are emptied. With empty lists it does nothing, so Take can call it first as
// well as on failure.
void KrzColladaWriter::KeptState::Release() noexcept
{
    sceneName.Clear();
    for (const NodeState& kept : nodes) {
        if (!kept.data) continue;
        kept.data->~KrzNodeTransformData();
        KrzFree(kept.data);
    }
    nodes.Free();
    values.Free();
    for (const CurveState& kept : curves) {
        for (KrzAnimCurve* copy : kept.copies) {
            if (copy) copy->Destroy();
        }
    }
    curves.Free();
}

} // namespace krzsdk
