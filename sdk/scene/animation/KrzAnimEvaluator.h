// KrzAnimEvaluator: answers the value of a property and the transforms of a node at a time for the
// objects of one scene (or, for objects in none, of the manager). It keeps one record per node and
// per property for a single current time (KrzAnimEvalState), so repeated questions at one time
// cost a look-up; the references it returns stay valid until the state is reset. The computing is
// KrzAnimEvalClassic's: the layers of the scene's current stack blended over each other, and the
// node's pivots, rotation space, limits, inheritance and look-at composed into its transforms.
#pragma once

#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/KrzPropertyRef.h"
#include "scene/animation/evaluation/KrzAnimEvalState.h"

#include <cstdint>

namespace krzsdk {

class KrzProperty;
class KrzPropertyValue;
class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzAnimStack;
class KrzNode;
class KrzNodeTransformData;

class KrzAnimEvaluator : public KrzObject, public KrzPropertyEvaluator {
public:
    static KrzClassInfo ClassId;
    KrzClassInfo GetClassInfo() const noexcept override { return ClassId; }
    KrzAnimEvaluator(const KrzAnimEvaluator&) = delete;
    KrzAnimEvaluator& operator=(const KrzAnimEvaluator&) = delete;

    // Forgets every record (and those of the manager's default evaluator when that is another).
    void ResetState() noexcept override;
    // The curve node animating the property in the layer; null when none, for a null layer or an
    // invalid property (the cache is then not touched).
    virtual KrzAnimCurveNode* GetPropertyCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept;
    // The property's state at the time, evaluated anew when not valid or when forced; null only
    // when memory is short.
    const KrzAnimEvalPropertyState* GetPropertyValue(const KrzProperty& property, const KrzTimeValue& time,
                                                     bool force) noexcept override;
    // Its value holder; null for an invalid property or when memory is short.
    const KrzPropertyValue* GetPropertyValueHolder(const KrzProperty& property, const KrzTimeValue& time,
                                                   bool force = false) noexcept;
    KrzObject* GetEvaluatorObject() noexcept override { return this; }
    KrzAnimEvaluator* GetAnimEvaluator() noexcept override { return this; }
    void PropertyWritten(const KrzProperty& property) noexcept final { mState.InvalidatePropertyValue(property); }

    const KrzTimeValue& GetTime() const noexcept { return mState.GetTime(); }
    // The state after validating it for the time.
    KrzAnimEvalState& GetEvalStateAt(const KrzTimeValue& time) noexcept
    {
        mState.Validate(time);
        return mState;
    }
    const KrzAnimEvalState& GetEvalState() const noexcept { return mState; }

    // The node's state, evaluated (with its ancestors, top-down) when not valid for the time, the
    // pivot set (0 source, 1 destination) and the apply-target flag, or when forced. A null node or
    // a shortage of memory gives an empty state that holds identities.
    const KrzAnimEvalNodeState& GetNodeState(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                             bool applyTarget = false, bool force = false) noexcept;
    const KrzMatrix& GetNodeGlobalTransform(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                            bool applyTarget = false, bool force = false) noexcept;
    const KrzMatrix& GetNodeLocalTransform(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                           bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& GetNodeLocalTranslation(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                              bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& GetNodeLocalRotation(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                           bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& GetNodeLocalScaling(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                          bool applyTarget = false, bool force = false) noexcept;
    // Marks the property's state for recomputation and forgets its cached curve nodes (its
    // connections changed).
    void InvalidateProperty(const KrzProperty& property) noexcept { mState.InvalidateProperty(property); }
    // Marks the node's state for recomputation.
    void InvalidateNode(const KrzNode* node) noexcept;
    // Drops the node's state; a node being destroyed calls it so that no state outlives it.
    void ForgetNode(const KrzNode* node) noexcept { mState.ForgetNode(node); }

    // The local translation, rotation and scaling that give the node the global transform
    // `global` at the time (inherit types and look-at are not undone).
    void ComputeLocalTRSFromGlobal(KrzVector4& translation, KrzVector4& rotation, KrzVector4& scaling, KrzNode* node,
                                   const KrzMatrix& global, const KrzTimeValue& time, int pivotSet = 0,
                                   bool applyTarget = false, bool force = false) noexcept;
    // The time clamped into the local span of the current stack of the object's scene; 0 for an
    // object in no scene or a scene without a current stack.
    static KrzTimeValue ClampToLocalTimeSpan(const KrzObject* object, const KrzTimeValue& time) noexcept;

    void Destruct(bool recursive) noexcept override;

protected:
    // Fill every field of the node state for the time and set it valid.
    virtual void EvaluateNodeTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                       int pivotSet, bool applyTarget) noexcept = 0;
    // Write the property's value at the time into the state's holder and set it valid (or leave
    // it invalid for a property with nothing to compute).
    virtual void EvaluatePropertyValue(KrzAnimEvalPropertyState& state, const KrzProperty& property,
                                       const KrzTimeValue& time) noexcept = 0;
    // The parent's state during the evaluation of its child: the chain walk has made it valid,
    // so it is answered from the record without walking again.
    const KrzAnimEvalNodeState& GetParentState(KrzNode* parent, const KrzTimeValue& time, int pivotSet,
                                               bool applyTarget) noexcept;
    // The scene's current stack; null for an evaluator in no scene.
    KrzAnimStack* GetCurrentStack() const noexcept;
    // The node's parent, as the walk found it for the node under evaluation.
    KrzNode* ParentOf(KrzNode* node) const noexcept;

    KrzAnimEvaluator(KrzManager* manager, const char* name) noexcept : KrzObject(manager, name) {}
    ~KrzAnimEvaluator() override = default;

private:
    KrzAnimEvalState mState;
    KrzNode* mParentKnownFor = nullptr;
    KrzNode* mKnownParent = nullptr;
};

class KrzAnimEvalClassic : public KrzAnimEvaluator {
    KRZ_OBJECT_CLASS(KrzAnimEvalClassic, KrzAnimEvaluator)

    enum : int { KindTranslation = 0, KindRotation = 1, KindScaling = 2 };

    void Destruct(bool recursive) noexcept override;

    // One taking-part layer over a node's three local vectors: the first one writes its curve
    // nodes' values, every later one blends.
    void BlendLayers(const KrzAnimEvalNodeState* state, KrzNode* node, KrzVector4& translation, KrzVector4& rotation,
                     KrzVector4& scaling, const KrzTimeValue& time, KrzAnimLayer* layer, bool notFirst) noexcept;
    // One layer over one property's `count` accumulated components, by the layer's weight, blend
    // mode and accumulation modes for the kind (translation, rotation or scaling).
    void BlendLayerChannels(double* accumulator, int count, const KrzProperty& property,
                            const KrzAnimEvalNodeState* state, const KrzTimeValue& time, KrzAnimLayer* layer,
                            int kind) noexcept;
    bool HasCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept;

    void ComputeLocalTRS(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                         KrzAnimStack* stack) noexcept;
    void ComputeGlobalTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                KrzAnimStack* stack, int pivotSet, bool applyTarget) noexcept;
    void ComputeLocalTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                               KrzAnimStack* stack, int pivotSet, bool applyTarget) noexcept;

protected:
    void EvaluateNodeTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time, int pivotSet,
                               bool applyTarget) noexcept override;
    void EvaluatePropertyValue(KrzAnimEvalPropertyState& state, const KrzProperty& property,
                               const KrzTimeValue& time) noexcept override;

private:
    // A layer's curve nodes of a node's three local vectors and of its weight, each looked up at
    // most once while the node is evaluated (nothing connects or disconnects meanwhile).
    struct LayerCurves {
        KrzAnimCurveNode* curveNodes[3] = {nullptr, nullptr, nullptr};
        bool looked[3] = {false, false, false};
        KrzAnimCurveNode* weightNode = nullptr;
        bool weightLooked = false;
        // The layer's stored weight, blend mode and accumulation modes, read once.
        double storedWeight = 0.0;
        int blendMode = 0;
        int rotationAccumulation = 0;
        int scaleAccumulation = 0;
        bool settingsRead = false;
        // Whether the layer bypasses its blend mode for each vector's type: -1 until read.
        signed char bypass[3] = {-1, -1, -1};
    };
    KrzAnimCurveNode* CurveNodeOf(LayerCurves& curves, const KrzProperty& property, KrzAnimLayer* layer,
                                  int kind) noexcept;
    void BlendLayerCurves(const KrzAnimEvalNodeState* state, KrzNode* node, KrzVector4& translation,
                          KrzVector4& rotation, KrzVector4& scaling, const KrzTimeValue& time, KrzAnimLayer* layer,
                          bool notFirst, LayerCurves& curves) noexcept;
    // BlendLayerChannels with the property's curve node found (not null) and the layer's weight
    // curve node looked up through `curves` (or directly when there are none).
    void BlendCurveNode(double* accumulator, int count, const KrzProperty& property,
                        const KrzAnimEvalNodeState* state, const KrzTimeValue& time, KrzAnimLayer* layer, int kind,
                        KrzAnimCurveNode* curveNode, LayerCurves* curves) noexcept;

    // Room for a matrix inline; beyond it grown with the allocation hooks, never shrunk, freed by
    // Destruct and the destructor.
    struct Buffer {
        static constexpr int kInline = 16;
        double inlineValues[kInline];
        double* data = inlineValues;
        int capacity = kInline;
        Buffer() noexcept = default;
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        ~Buffer() { Free(); }
        bool Reserve(int count) noexcept;
        void Free() noexcept;
    };
    Buffer mValues;
    Buffer mChannels;
};

} // namespace krzsdk
