// KrzAsfScene and KrzAsfBone: the Acclaim skeleton model that the ASF and AMC readers and writers
// share. A scene owns its root bone; every bone owns its children and, until they are handed to a
// node, the animation curves the AMC reader keyed on it. Offsets are centimetres, angles degrees.
// Both live in blocks from the SDK allocation hooks (Create / Destroy); nothing throws.
//
// The tree may come from an untrusted file: its depth is bounded by kMaxDepth (the ASF reader
// refuses deeper files), so the recursive walks below stay within the stack.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzMotionKeyRun;
class KrzNode;
class KrzScene;

// Degree-of-freedom kinds: the index into the per-kind arrays and the file keywords' order.
enum KrzAsfDof : std::int32_t { KrzAsfTx = 0, KrzAsfTy = 1, KrzAsfTz = 2, KrzAsfRz = 3, KrzAsfRy = 4, KrzAsfRx = 5 };

class KrzAsfBone {
public:
    static constexpr std::size_t kNameSize = 256;
    static constexpr std::int32_t kMaxDofs = 6;
    // The deepest bone tree the model accepts (the root is depth 0).
    static constexpr std::int32_t kMaxDepth = 1000;

    KrzAsfBone() noexcept;
    // Destroys the curves still held and the children.
    ~KrzAsfBone();
    KrzAsfBone(const KrzAsfBone&) = delete;
    KrzAsfBone& operator=(const KrzAsfBone&) = delete;

    // A new bone from the allocation hooks, or null; Destroy releases one (null accepted).
    static KrzAsfBone* Create() noexcept;
    static void Destroy(KrzAsfBone* bone) noexcept;

    const char* GetName() const noexcept { return name; }
    // Copies at most 255 bytes; false (name unchanged) when the text is longer.
    bool SetName(const char* text) noexcept;

    // This bone when its name equals the text exactly, else the first match depth first.
    KrzAsfBone* FindByName(const char* text) noexcept;
    // Makes this bone the child's parent and appends it; false when memory is short.
    bool AddChild(KrzAsfBone* bone) noexcept;
    // A new bone with this one's values and copies of its children (null when memory is short);
    // the copy holds no curves and has no parent.
    KrzAsfBone* CopyTree() const noexcept;
    // Clears the child's parent and removes it, the others keeping their order.
    void RemoveChild(KrzAsfBone* bone) noexcept;
    KrzAsfBone* ChildAt(int index) const noexcept;
    int GetChildCount() const noexcept { return children.GetCount(); }
    void SetScene(KrzScene* target) noexcept { scene = target; }

    // The Euler order of the last two rotation channels (XYZ without rotation channels).
    std::int32_t RotationOrderFromDofs() const noexcept;
    bool HasTranslationDof() const noexcept;
    bool HasRotationDof() const noexcept;
    // The last three of the first `count` channels become the rotation channels of the order.
    static void SetRotationDofs(std::int32_t* channels, std::int32_t count, std::int32_t order) noexcept;

    // Base frames of this bone and, parents first, of its descendants.
    void DeriveBaseFrames(bool baseTranslationInOffset, bool baseRotationInPreRotation) noexcept;
    // Lifts the children of every descendant without degrees of freedom into its parent.
    bool RemoveBonesWithoutDof(bool baseTranslationInOffset, bool baseRotationInPreRotation) noexcept;

    // --- Motion (AMC) ---
    // Starts keying this bone and every descendant into curves named "<bone>_tx" ... of the
    // scene (a null scene keys nothing); the curves held before go. The frames wait in the bones
    // until FinishCurves makes the curves.
    bool CreateCurves(KrzScene* target) noexcept;
    // Keeps one frame's values (in channel order) at `time` for the curves; false when memory is
    // short.
    bool ApplyFrame(const double* values, const KrzTimeValue& time, double translationScale, double angleScale,
                    bool baseTranslationInOffset, bool baseRotationInPreRotation) noexcept;
    // Makes the curves of the frames kept, here and below in tree order, keying them as the
    // frames came; a pose keyed once or never makes none (its value becomes the base value) and
    // the others are filtered. False when a curve or key could not be made.
    bool FinishCurves() noexcept;
    // Destroys every curve still held here and below.
    void DestroyCurves() noexcept;

    // --- Nodes ---
    // The node tree of this bone (with "_End" nodes at leaves of positive length); null when
    // memory is short (nothing made then stays).
    KrzNode* CreateNodes(KrzScene* target, const char* takeName, bool limits, bool baseTranslationInOffset,
                         bool baseRotationInPreRotation) noexcept;
    void MergeIntoNodes(KrzNode* parent, const char* takeName, bool limits, bool baseTranslationInOffset,
                        bool baseRotationInPreRotation) noexcept;
    void AttachCurvesToNode(KrzNode* node, const char* takeName) noexcept;
    void ApplyBaseFrameToNode(KrzNode* node, bool baseTranslationInOffset, bool baseRotationInPreRotation) noexcept;
    void ApplyLimitsToNode(KrzNode* node, bool baseTranslationInOffset, bool baseRotationInPreRotation) const noexcept;
    // Records the node's pivots and its transform curve nodes in the current stack's first layer.
    void BindToNode(KrzNode* node) noexcept;
    // Removes leaf children of length 0 without animation, then recurses.
    void PruneEmptyLeaves() noexcept;

    char name[kNameSize];
    std::int32_t dofCount = 0;
    std::int32_t dofs[7];
    double limits[6][2];
    bool limitActive[6][2];
    std::int32_t axisOrder = 0;
    KrzVector4 axis;
    KrzVector4 offset;
    KrzVector4 direction;
    double length = 0.0;
    KrzAsfBone* parent = nullptr;
    KrzArray<KrzAsfBone*> children;
    KrzMatrix axisMatrix;
    KrzMatrix axisMatrixInverse;
    KrzMatrix parentAxisMatrix;
    KrzMatrix parentAxisMatrixInverse;
    KrzVector4 parentOffset;
    KrzVector4 baseTranslation;
    KrzVector4 baseRotation;
    KrzAnimCurveNode* translationCurveNode = nullptr;
    KrzAnimCurveNode* rotationCurveNode = nullptr;
    KrzAnimCurveNode* scalingCurveNode = nullptr;
    KrzVector4 rotationOffset;
    KrzVector4 preRotation;
    KrzVector4 postRotation;
    KrzAnimCurve* translationCurves[3] = {nullptr, nullptr, nullptr};
    KrzAnimCurve* rotationCurves[3] = {nullptr, nullptr, nullptr};
    bool unbounded = false;
    KrzScene* scene = nullptr;

private:
    void FinishTriple(KrzAnimCurve** curves, KrzVector4& base, bool rotation) noexcept;
    // Appends keys in rising time order to the six curves while a read keys them (their key edit
    // open); a frame out of order goes through KeyAdd.
    bool OpenKeyRuns() noexcept;
    void CloseKeyRuns() noexcept;
    bool AddKey(int slot, KrzAnimCurve* curve, const KrzTimeValue& time, float value) noexcept;
    // The curves of the kept frames, here and below (FinishCurves' first pass).
    bool MakeKeyedCurves() noexcept;
    void FilterCurves() noexcept;

    // One ApplyFrame's keys: translation x, y, z, then rotation x, y, z.
    struct KeptFrame {
        KrzTimeValue time;
        float values[6];
    };

    KrzMotionKeyRun* mRuns = nullptr;
    // Most bones of a short take are keyed once or not at all: their curves, made up front, went
    // again at the end (four in five of a fuzz run's), so the frames wait here instead.
    KrzArray<KeptFrame> mKept;
    bool mKeying = false;
};

class KrzAsfScene {
public:
    static constexpr std::size_t kNameSize = 1024;

    KrzAsfScene() noexcept;
    // Releases the root bone and with it the whole tree.
    virtual ~KrzAsfScene();
    KrzAsfScene(const KrzAsfScene&) = delete;
    KrzAsfScene& operator=(const KrzAsfScene&) = delete;

    // A new empty scene from the allocation hooks, or null.
    static KrzAsfScene* Create() noexcept;
    // Destructor and freeing: the one way other code releases a scene.
    virtual void Destroy() noexcept;
    // A new scene with this one's values and a copy of its bone tree, held curves left out (null
    // when memory is short): a skeleton read once can serve several motion reads, each of which
    // changes the model it is given.
    KrzAsfScene* Copy() const noexcept;

    const char* GetName() const noexcept { return name; }
    // Copies at most 1023 bytes.
    void SetName(const char* text) noexcept;

    // --- Import: nodes for the bones ---
    KrzNode* CreateNodes(KrzScene* target, const char* takeName, bool limits, bool baseTranslationInOffset,
                         bool baseRotationInPreRotation) noexcept;
    // Hangs the skeleton under `parent`, merging into a tree of an earlier import; false when
    // memory is short.
    bool AttachAnimation(KrzScene* target, KrzNode* parent, const char* takeName, bool limits,
                         bool baseTranslationInOffset, bool baseRotationInPreRotation) noexcept;

    // --- Export: the model of a scene's skeleton ---
    // False when memory is short (the model is then incomplete and should be destroyed).
    bool BuildFromScene(KrzScene* source, KrzNode* skeletonRoot, bool translation, const KrzVector4& scale,
                        bool writeDefaultAsBase) noexcept;
    bool BindToScene(KrzScene* source, KrzNode* skeletonRoot) noexcept;
    KrzAsfBone* CreateRootBone(KrzScene* source, KrzNode* skeletonRoot) noexcept;
    bool BuildBones(KrzScene* source, KrzNode* node, KrzAsfBone* bone, bool translation, const KrzVector4& scale,
                    bool writeDefaultAsBase) noexcept;
    void SetBoneGeometry(KrzAsfBone* bone, const KrzVector4& childOffset, const KrzVector4& rotation,
                         const KrzVector4& scale) const noexcept;
    void BindChildBones(KrzScene* source, KrzNode* node, KrzAsfBone* bone, KrzAsfBone* frameBone) noexcept;

    // After a failed BuildFromScene: the node name (or its "Dummy" form) that did not fit a
    // bone name; empty when the failure had another cause.
    const KrzString& GetTooLongName() const noexcept { return mTooLong; }
    // Destroys every curve the bones still hold (those of a read that did not reach its nodes).
    void DestroyHeldCurves() noexcept;
    // Appends every curve the bones hold; with `forget` the bones let go of them. False when
    // the list could not grow.
    bool CollectHeldCurves(KrzArray<KrzAnimCurve*>& curves, bool forget) noexcept;

    char name[kNameSize];
    double massUnit = 1.0;
    double lengthUnit = 1.0;
    double angleFactor = 1.0;
    KrzAsfBone* root = nullptr;

private:
    bool BuildBonesAt(KrzScene* source, KrzNode* node, KrzAsfBone* bone, bool translation, const KrzVector4& scale,
                      bool writeDefaultAsBase, std::int32_t depth) noexcept;

    KrzString mTooLong;
};

// Euler order helpers of the skeleton code: the axis sequence of an order (0-5, others as 0), and
// the spreading of sequence angles into x, y, z slots and back.
const std::int32_t* KrzAsfOrderAxes(std::int32_t order) noexcept;
KrzVector4 KrzAsfToSlots(const KrzVector4& sequence, std::int32_t order) noexcept;
KrzVector4 KrzAsfToSequence(const KrzVector4& slots, std::int32_t order) noexcept;
// E(v): the XYZ rotation matrix of v degrees.
KrzMatrix KrzAsfRotation(const KrzVector4& angles) noexcept;

} // namespace krzsdk
