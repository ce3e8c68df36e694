// The skeleton model: bones, their tree, base frames and the per-bone steps of an AMC read.
#include "formats/motion/KrzAsfScene.h"

#include "formats/motion/KrzMotionFormat.h"

#include "foundation/KrzMemory.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/filters/KrzCurveFilter.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace krzsdk {

namespace {

// Row n lists the axes (0 is x, 1 is y, 2 is z) in the sequence of rotation order n. Row 2, for
// example, is y, z, x. The channel table in SetRotationDofs and kOrderFromAxes use the same
// numbering, so the three must change together.
constexpr std::int32_t kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
// Order index by (axis of the last rotation channel) x 3 + (axis of the one before it).
constexpr std::int32_t kOrderFromAxes[9] = {5, 5, 2, 4, 4, 1, 3, 0, 0};
// The first index is the kind (0 translation, 1 rotation) and the second the axis, as in
// MakeKeyedCurves: bone "arm" gets "arm_tx" and "arm_rz".
constexpr const char* kCurveSuffixes[2][3] = {{"_tx", "_ty", "_tz"}, {"_rx", "_ry", "_rz"}};

// Beyond the float range a value becomes an infinity (a plain conversion would be undefined).
float StoredValue(double value) noexcept
{
    // A NaN fails both comparisons and is converted as a NaN.
    constexpr double largest = double(std::numeric_limits<float>::max());
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// This is the function handed to the IO settings in KrzAsfScene::Create, so it has to take a null
// scene.
void ReleaseScene(KrzAsfScene* scene)
{
    if (scene != nullptr) scene->Destroy();
}

// The size must be at least 1, for the terminator. With a size of 4, "hello" becomes "hel". A null
// text gives an empty string and skips the memcpy.
void CopyText(char* target, std::size_t size, const char* text) noexcept
{
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    const std::size_t copied = length < size ? length : size - 1;
    if (copied > 0) std::memcpy(target, text, copied);
    target[copied] = '\0';
}

} // namespace

const std::int32_t* KrzAsfOrderAxes(std::int32_t order) noexcept
{
    // An order outside 0 to 5 falls back to row 0, x y z, so callers can index the result without
    // a check.
    return kOrderAxes[order >= 0 && order < 6 ? order : 0];
}

// Turns angles listed in rotation sequence into x, y, z slots. With order 2 (y, z, x) the sequence
// 10, 20, 30 becomes x = 30, y = 10, z = 20. KrzAsfToSequence is the inverse for the same order.
KrzVector4 KrzAsfToSlots(const KrzVector4& sequence, std::int32_t order) noexcept
{
    const std::int32_t* axes = KrzAsfOrderAxes(order);
    KrzVector4 slots;
    for (int i = 0; i < 3; ++i) slots[axes[i]] = sequence[i];
    return slots;
}

KrzVector4 KrzAsfToSequence(const KrzVector4& slots, std::int32_t order) noexcept
{
    const std::int32_t* axes = KrzAsfOrderAxes(order);
    KrzVector4 sequence;
    for (int i = 0; i < 3; ++i) sequence[i] = slots[axes[i]];
    return sequence;
}

KrzMatrix KrzAsfRotation(const KrzVector4& angles) noexcept
{
    KrzMatrix matrix;
    matrix.SetRotation(angles);
    return matrix;
}

// --- KrzAsfBone ---------------------------------------------------------------------------------

KrzAsfBone::KrzAsfBone() noexcept
{
    name[0] = '\0';
    for (std::int32_t& dof : dofs) dof = 0;
    for (int k = 0; k < 6; ++k) {
        limits[k][0] = limits[k][1] = 0.0;
        limitActive[k][0] = limitActive[k][1] = false;
    }
}

KrzAsfBone::~KrzAsfBone()
{
    // The key runs refer to the curves, so they are closed before any curve is destroyed.
    CloseKeyRuns();
    for (int c = 0; c < 3; ++c) {
        if (translationCurves[c] != nullptr) translationCurves[c]->Destroy();
        if (rotationCurves[c] != nullptr) rotationCurves[c]->Destroy();
    }
    // Without recursion: a refused file may hold a chain far deeper than the stack allows.
    KrzArray<KrzAsfBone*> pending;
    // The children move to a list, and each bone taken from it hands over its own children before
    // it is destroyed, so its destructor finds none and does not descend. A child that cannot be
    // listed is destroyed directly instead.
    for (KrzAsfBone* child : children) {
        child->parent = nullptr;
        if (pending.Add(child) < 0) Destroy(child);
    }
    children.Free();
    while (pending.GetCount() > 0) {
        KrzAsfBone* bone = pending.RemoveLast();
        for (KrzAsfBone* child : bone->children) {
            child->parent = nullptr;
            if (pending.Add(child) < 0) Destroy(child);
        }
        bone->children.Free();
        Destroy(bone);
    }
    scene = nullptr;
}

// The bone lives in a KrzMalloc block, so it must be released through Destroy, which runs the
// destructor and frees the block, and not with delete.
KrzAsfBone* KrzAsfBone::Create() noexcept
{
    void* block = KrzMalloc(sizeof(KrzAsfBone));
    return block != nullptr ? ::new (block) KrzAsfBone() : nullptr;
}

// Copies the bone and everything below it, but not its curves, kept frames or key runs, so the
// copy describes the skeleton without its motion. The parent links inside the copy come from
// AddChild; the top bone's is left to the caller.
KrzAsfBone* KrzAsfBone::CopyTree() const noexcept
{
    KrzAsfBone* copy = Create();
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->name, name, kNameSize);
    copy->dofCount = dofCount;
    std::memcpy(copy->dofs, dofs, sizeof dofs);
    std::memcpy(copy->limits, limits, sizeof limits);
    std::memcpy(copy->limitActive, limitActive, sizeof limitActive);
    copy->axisOrder = axisOrder;
    copy->axis = axis;
    copy->offset = offset;
    copy->direction = direction;
    copy->length = length;
    copy->axisMatrix = axisMatrix;
    copy->axisMatrixInverse = axisMatrixInverse;
    copy->parentAxisMatrix = parentAxisMatrix;
    copy->parentAxisMatrixInverse = parentAxisMatrixInverse;
    copy->parentOffset = parentOffset;
    copy->baseTranslation = baseTranslation;
    copy->baseRotation = baseRotation;
    copy->translationCurveNode = translationCurveNode;
    copy->rotationCurveNode = rotationCurveNode;
    copy->scalingCurveNode = scalingCurveNode;
    copy->rotationOffset = rotationOffset;
    copy->preRotation = preRotation;
    copy->postRotation = postRotation;
    copy->unbounded = unbounded;
    copy->scene = scene;
    // The depth is bounded (kMaxDepth), so the recursion is too.
    for (const KrzAsfBone* child : children) {
        // When AddChild fails, the child copy is in no list yet and needs its own Destroy. When
        // the copy itself failed, the pointer is null and Destroy ignores it.
        KrzAsfBone* childCopy = child->CopyTree();
        if (childCopy == nullptr || !copy->AddChild(childCopy)) {
            Destroy(childCopy);
            Destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

void KrzAsfBone::Destroy(KrzAsfBone* bone) noexcept
{
    if (bone == nullptr) return;
    bone->~KrzAsfBone();
    KrzFree(bone);
}

bool KrzAsfBone::SetName(const char* text) noexcept
{
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    // A name without room for its terminator is refused and the old name stays, as a cut name
    // could match another bone. KrzAsfScene::SetName cuts instead.
    if (length >= kNameSize) return false;
    CopyText(name, kNameSize, text);
    return true;
}

// The bone itself is tested before its children, and each child's whole subtree before the next
// child, so with equal names the first in that order wins.
KrzAsfBone* KrzAsfBone::FindByName(const char* text) noexcept
{
    if (text == nullptr) return nullptr;
    if (std::strcmp(name, text) == 0) return this;
    for (KrzAsfBone* child : children)
        if (KrzAsfBone* found = child->FindByName(text)) return found;
    return nullptr;
}

// On success the bone is owned here and goes with this one. On failure its parent is unchanged and
// the caller still owns it. A bone moved from another parent must also leave that list, or two
// parents would destroy it.
bool KrzAsfBone::AddChild(KrzAsfBone* bone) noexcept
{
    if (bone == nullptr || children.Add(bone) < 0) return false;
    bone->parent = this;
    return true;
}

// Takes the bone out of the list without destroying it; it then belongs to the caller. A bone that
// is no child of this one is left alone.
void KrzAsfBone::RemoveChild(KrzAsfBone* bone) noexcept
{
    const int index = bone != nullptr ? children.Find(bone, 0) : -1;
    if (index < 0) return;
    children.RemoveAt(index);
    bone->parent = nullptr;
}

KrzAsfBone* KrzAsfBone::ChildAt(int index) const noexcept
{
    return index >= 0 && index < children.GetCount() ? children[index] : nullptr;
}

std::int32_t KrzAsfBone::RotationOrderFromDofs() const noexcept
{
    // The order follows from the last two rotation channels, found by walking back from the end.
    // Channels x, y, z give axes 2 and 1, index 2 x 3 + 1 = 7 and order 0. The starting values
    // stand in for missing channels: x alone gives index 0 x 3 + 1 = 1 and order 5, y alone index
    // 4 and order 4, and no rotation channel order 0.
    std::int32_t axes[2] = {2, 1};
    int found = 0;
    for (std::int32_t i = dofCount - 1; i >= 0 && found < 2; --i) {
        const std::int32_t kind = dofs[i];
        if (kind < KrzAsfRz || kind > KrzAsfRx) continue;
        axes[found++] = 5 - kind;
    }
    return kOrderFromAxes[axes[0] * 3 + axes[1]];
}

bool KrzAsfBone::HasTranslationDof() const noexcept
{
    for (std::int32_t i = 0; i < dofCount; ++i)
        if (dofs[i] >= KrzAsfTx && dofs[i] <= KrzAsfTz) return true;
    return false;
}

bool KrzAsfBone::HasRotationDof() const noexcept
{
    for (std::int32_t i = 0; i < dofCount; ++i)
        if (dofs[i] >= KrzAsfRz && dofs[i] <= KrzAsfRx) return true;
    return false;
}

void KrzAsfBone::SetRotationDofs(std::int32_t* channels, std::int32_t count, std::int32_t order) noexcept
{
    static constexpr std::int32_t kChannels[6][3] = {
        {KrzAsfRx, KrzAsfRy, KrzAsfRz}, {KrzAsfRx, KrzAsfRz, KrzAsfRy}, {KrzAsfRy, KrzAsfRz, KrzAsfRx},
        {KrzAsfRy, KrzAsfRx, KrzAsfRz}, {KrzAsfRz, KrzAsfRx, KrzAsfRy}, {KrzAsfRz, KrzAsfRy, KrzAsfRx},
    };
    // The rotation channels take the last three places: with a count of 6 they fill places 3 to 5
    // and leave 0 to 2 for translation. A bad order or a count below 3 changes nothing.
    if (channels == nullptr || count < 3 || order < 0 || order > 5) return;
    for (int i = 0; i < 3; ++i) channels[count - 3 + i] = kChannels[order][i];
}

// Each bone reads its parent's offset and axis matrices, so a parent must be finished before its
// children; the recursion comes last for that reason. A flag that is off moves that part into the
// base value, and with both on the base values are zero.
void KrzAsfBone::DeriveBaseFrames(bool tIn, bool rIn) noexcept
{
    const std::int32_t order = RotationOrderFromDofs();
    if (tIn && rIn) {
        baseTranslation = KrzVector4();
        baseRotation = KrzVector4();
        offset = direction * length;
        parentOffset = parent != nullptr ? parent->offset : KrzVector4();
    } else if (parent == nullptr) {
        // The root has no parent frame, so its offset and its own axis serve directly as the base
        // values.
        if (!tIn) baseTranslation = offset;
        if (!rIn) baseRotation = KrzAsfToSlots(axisMatrix.GetEulerOrdered(order), order);
    } else {
        offset = direction * length;
        parentOffset = parent->offset;
        parentAxisMatrix = parent->axisMatrix;
        parentAxisMatrixInverse = parent->axisMatrixInverse;
        // The parent's offset is turned into the parent's axis frame. A parent with direction (0,
        // 1, 0) and length 5 has offset (0, 5, 0), which is also the base translation when its
        // axis matrix is the identity.
        if (!tIn) baseTranslation = parentAxisMatrixInverse.TransformPoint(parentOffset);
        if (!rIn)
            baseRotation = KrzAsfToSlots((parentAxisMatrixInverse * axisMatrix).GetEulerOrdered(order), order);
    }
    for (KrzAsfBone* child : children) child->DeriveBaseFrames(tIn, rIn);
}

bool KrzAsfBone::RemoveBonesWithoutDof(bool tIn, bool rIn) noexcept
{
    bool complete = true;
    // Walking backwards keeps the indices still to come valid, although lifted bones are appended
    // and the removed one is taken out. The lifted bones need no visit: the recursive call has
    // already cleaned the subtree. The bone this is called on stays, even without channels.
    for (int i = children.GetCount() - 1; i >= 0; --i) {
        KrzAsfBone* removed = children[i];
        if (!removed->RemoveBonesWithoutDof(tIn, rIn)) complete = false;
        if (removed->dofCount != 0) continue;
        // Room for the lifted children first, so that a failure changes nothing here.
        if (!children.Reserve(children.GetCount() + removed->children.GetCount())) return false;
        // The removed bone's children are appended last to first, so siblings B, C arrive as C, B.
        // Code that pairs children by index has to allow for that.
        for (int j = removed->children.GetCount() - 1; j >= 0; --j) {
            KrzAsfBone* lifted = removed->children[j];
            lifted->parentAxisMatrix = axisMatrix;
            lifted->parentAxisMatrixInverse = axisMatrixInverse;
            // The two steps add up to one from the new parent. If the new parent has offset (0, 2,
            // 0) and the removed bone (0, 3, 0), the lifted bone gets (0, 5, 0). The base values
            // below are then worked out again against the new parent's axis.
            lifted->parentOffset = removed->parentOffset + lifted->parentOffset;
            AddChild(lifted);
            if (!tIn) lifted->baseTranslation = lifted->parentAxisMatrixInverse.TransformPoint(lifted->parentOffset);
            if (!rIn) {
                const std::int32_t order = lifted->RotationOrderFromDofs();
                lifted->baseRotation = KrzAsfToSlots(
                    (lifted->parentAxisMatrixInverse * lifted->axisMatrix).GetEulerOrdered(order), order);
            }
        }
        // The list is emptied first, because the removed bone's destructor would otherwise destroy
        // the bones just lifted.
        removed->children.Free();
        RemoveChild(removed);
        Destroy(removed);
    }
    return complete;
}

// --- Motion ------------------------------------------------------------------------------------

bool KrzAsfBone::CreateCurves(KrzScene* target) noexcept
{
    // No curve is made yet: this drops the old ones and opens the collecting of frames, which
    // ApplyFrame fills and FinishCurves turns into curves. DestroyCurves clears mKeying, so the
    // flag has to be set after it. A null target leaves collecting off.
    scene = target;
    DestroyCurves();
    mKeying = target != nullptr;
    for (KrzAsfBone* child : children) child->CreateCurves(target);
    return true;
}

bool KrzAsfBone::MakeKeyedCurves() noexcept
{
    bool made = true;
    if (mKeying) {
        // Clearing the flag first means a second call makes nothing anew for this bone.
        mKeying = false;
        const int frames = mKept.GetCount();
        const bool kinds[2] = {HasTranslationDof(), HasRotationDof()};
        bool curved = false;
        for (int kind = 0; kind < 2; ++kind) {
            if (!kinds[kind]) continue;
            KrzAnimCurve** curves = kind == 0 ? translationCurves : rotationCurves;
            // A curve of one key or none would go again in FilterCurves, its key the base value.
            if (frames <= 1) {
                KrzVector4& base = kind == 0 ? baseTranslation : baseRotation;
                // A kept frame holds translation in values 0 to 2 and rotation in 3 to 5, so the z
                // rotation is 3 x 1 + 2 = 5. Without any frame the loop does not run and the base
                // value stays as derived.
                for (int c = 0; c < 3 && frames == 1; ++c) base[c] = mKept[0].values[3 * kind + c];
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                KrzString curveName(name);
                curveName += kCurveSuffixes[kind][c];
                curves[c] = KrzAnimCurve::Create(scene, curveName.Text());
                // One failed curve stops the keying of this bone, since a partial triple is of no
                // use. The children are still handled, and the failure shows in the result.
                if (curves[c] == nullptr) made = false;
            }
            curved = true;
        }
        if (curved && made && !OpenKeyRuns()) made = false;
        for (int f = 0; made && curved && f < frames; ++f) {
            const KeptFrame& frame = mKept[f];
            for (int c = 0; c < 3; ++c) {
                if (translationCurves[c] != nullptr && !AddKey(c, translationCurves[c], frame.time, frame.values[c]))
                    made = false;
                if (rotationCurves[c] != nullptr &&
                    !AddKey(3 + c, rotationCurves[c], frame.time, frame.values[3 + c]))
                    made = false;
            }
        }
        CloseKeyRuns();
        mKept.Free();
    }
    for (KrzAsfBone* child : children)
        if (!child->MakeKeyedCurves()) made = false;
    return made;
}

bool KrzAsfBone::OpenKeyRuns() noexcept
{
    CloseKeyRuns();
    if (!HasTranslationDof() && !HasRotationDof()) return true;
    void* block = KrzMalloc(6 * sizeof(KrzMotionKeyRun));
    if (block == nullptr) return false;
    mRuns = static_cast<KrzMotionKeyRun*>(block);
    // Slots 0 to 2 are the translation curves and 3 to 5 the rotation curves. A run is constructed
    // even for a null curve, so that CloseKeyRuns can destroy all six without knowing which were
    // used.
    for (int slot = 0; slot < 6; ++slot) {
        KrzAnimCurve* curve = slot < 3 ? translationCurves[slot] : rotationCurves[slot - 3];
        if (curve != nullptr) curve->KeyModifyBegin();
        ::new (&mRuns[slot]) KrzMotionKeyRun(curve, false);
    }
    return true;
}

void KrzAsfBone::CloseKeyRuns() noexcept
{
    if (mRuns == nullptr) return;
    for (int slot = 0; slot < 6; ++slot) {
        // The reverse of OpenKeyRuns: the run ends before the curve's modify bracket closes. This
        // reads the curve pointers, so they must still be the ones the runs were opened with.
        mRuns[slot].~KrzMotionKeyRun();
        KrzAnimCurve* curve = slot < 3 ? translationCurves[slot] : rotationCurves[slot - 3];
        if (curve != nullptr) curve->KeyModifyEnd();
    }
    KrzFree(mRuns);
    mRuns = nullptr;
}

bool KrzAsfBone::AddKey(int slot, KrzAnimCurve* curve, const KrzTimeValue& time, float value) noexcept
{
    const int count = curve->KeyGetCount();
    // A time later than the last key goes through the fast appending run. An equal or earlier
    // time, as from a file with repeated or unordered frames, is inserted by KeyAdd. For an
    // append, success is read from the key count having grown by one.
    if (mRuns != nullptr && (count == 0 || time > curve->KeyGetTime(count - 1))) {
        mRuns[slot].Add(time, value);
        return curve->KeyGetCount() == count + 1;
    }
    KrzAnimCurveKey key;
    key.Set(time, value);
    const bool added = curve->KeyAdd(time, key) >= 0;
    // The run appends from the curve's end: it starts again after an insertion.
    if (mRuns != nullptr) {
        mRuns[slot].~KrzMotionKeyRun();
        ::new (&mRuns[slot]) KrzMotionKeyRun(curve, false);
    }
    return added;
}

void KrzAsfBone::DestroyCurves() noexcept
{
    CloseKeyRuns();
    mKept.Free();
    mKeying = false;
    for (int c = 0; c < 3; ++c) {
        if (translationCurves[c] != nullptr) translationCurves[c]->Destroy();
        if (rotationCurves[c] != nullptr) rotationCurves[c]->Destroy();
        translationCurves[c] = rotationCurves[c] = nullptr;
    }
}

// Turns one line of channel values into a local translation and rotation and keeps them as a
// frame. The values must hold dofCount numbers in the order of dofs, and the scales bring them to
// scene units and angles.
bool KrzAsfBone::ApplyFrame(const double* values, const KrzTimeValue& time, double translationScale,
                            double angleScale, bool tIn, bool rIn) noexcept
{
    KrzVector4 translation;
    KrzVector4 angles;
    KrzMatrix rotation;
    for (std::int32_t i = 0; i < dofCount; ++i) {
        const std::int32_t kind = dofs[i];
        if (kind <= KrzAsfTz) {
            translation[kind] += translationScale * values[i];
            continue;
        }
        KrzVector4 step;
        // Rotation channels count from z down to x, so 5 minus the kind is the axis, 0 for x. Each
        // step turns about one axis, and a later channel is multiplied on the left. Two channels
        // of one axis add up in the angle sum.
        step[5 - kind] = angleScale * values[i];
        angles = angles + step;
        // Only the full joint rotation needs the matrices.
        if (!rIn) rotation = KrzAsfRotation(step) * rotation;
    }
    // The channels are given in the bone's own axis frame: they are turned out of it here and into
    // the parent's below. With the base translation outside the offset, the parent's offset is
    // added first, so zero motion gives the derived base translation.
    translation = axisMatrix.TransformPoint(translation);
    if (!tIn) {
        translation = parentAxisMatrixInverse.TransformPoint(translation + parentOffset);
    } else if (parent != nullptr) {
        translation = parent->axisMatrixInverse.TransformPoint(translation);
    }
    if (!rIn) {
        const std::int32_t order = RotationOrderFromDofs();
        // With a zero rotation this is the same product as in DeriveBaseFrames, so an unmoved bone
        // lands on its base rotation.
        angles = KrzAsfToSlots((parentAxisMatrixInverse * axisMatrix * rotation).GetEulerOrdered(order), order);
    }
    // Bones without usable channels, or outside a CreateCurves run, succeed without keeping
    // anything.
    if (!mKeying || (!HasTranslationDof() && !HasRotationDof())) return true;
    KeptFrame frame;
    frame.time = time;
    for (int c = 0; c < 3; ++c) {
        frame.values[c] = StoredValue(translation[c]);
        frame.values[3 + c] = StoredValue(angles[c]);
    }
    return mKept.Add(frame) >= 0;
}

void KrzAsfBone::FinishTriple(KrzAnimCurve** curves, KrzVector4& base, bool rotation) noexcept
{
    // The first curve stands for the triple: when it is null, the base value is already final.
    if (curves[0] == nullptr) return;
    if (curves[0]->KeyGetCount() <= 1) {
        // A pose keyed once stays as the static value.
        for (int c = 0; c < 3; ++c)
            if (curves[c] != nullptr && curves[c]->KeyGetCount() == 1) base[c] = curves[c]->KeyGetValue(0);
        for (int c = 0; c < 3; ++c) {
            if (curves[c] != nullptr) curves[c]->Destroy();
            curves[c] = nullptr;
        }
        return;
    }
    if (curves[1] == nullptr || curves[2] == nullptr) return;
    if (rotation) {
        // Kind 2 unrolls and needs the bone's rotation order, kind 1 applies the gimbal filter,
        // and other values leave the keys alone. This comes before the key reducer, which then
        // judges the final values.
        const int kind = KrzFilterSettings::GetRotationFilterKind();
        if (kind == 2) {
            KrzUnrollFilter unroll;
            unroll.SetRotationOrder(RotationOrderFromDofs());
            unroll.Apply(curves, 3, nullptr);
        } else if (kind == 1) {
            KrzGimbleKillerFilter killer;
            killer.Apply(curves, 3, nullptr);
        }
    }
    if (!KrzFilterSettings::GetConstantKeyReducerEnabled()) return;
    double remembered[3];
    // The first values are saved because the reducer may take out every key of a constant curve. A
    // curve keyed 30, 30, 30 that ends up empty leaves 30 as the base value.
    for (int c = 0; c < 3; ++c) remembered[c] = curves[c]->KeyGetCount() > 0 ? curves[c]->KeyGetValue(0) : base[c];
    KrzConstantKeyReducer reducer;
    reducer.Apply(curves, 3, nullptr);
    for (int c = 0; c < 3; ++c)
        if (curves[c]->KeyGetCount() == 0) base[c] = remembered[c];
}

bool KrzAsfBone::FinishCurves() noexcept
{
    // Every curve is made before any is filtered, as when they were made before the frames.
    const bool made = MakeKeyedCurves();
    // Filtering runs even when some curves could not be made, so that triples left with one key or
    // none are still cleared. The result tells of the failure.
    FilterCurves();
    return made;
}

void KrzAsfBone::FilterCurves() noexcept
{
    FinishTriple(translationCurves, baseTranslation, false);
    FinishTriple(rotationCurves, baseRotation, true);
    for (KrzAsfBone* child : children) child->FilterCurves();
}

// --- KrzAsfScene --------------------------------------------------------------------------------

KrzAsfScene::KrzAsfScene() noexcept
{
    name[0] = '\0';
}

KrzAsfScene::~KrzAsfScene()
{
    KrzAsfBone::Destroy(root);
    root = nullptr;
}

KrzAsfScene* KrzAsfScene::Create() noexcept
{
    // The IO settings that may come to hold the scene release it through this layer.
    KrzIOInfo::SetAsfSceneRelease(&ReleaseScene);
    void* block = KrzMalloc(sizeof(KrzAsfScene));
    return block != nullptr ? ::new (block) KrzAsfScene() : nullptr;
}

// The object frees its own block, so it must come from Create and must not be touched after this
// call.
void KrzAsfScene::Destroy() noexcept
{
    this->~KrzAsfScene();
    KrzFree(this);
}

void KrzAsfScene::DestroyHeldCurves() noexcept
{
    // Without recursion: the bones in a list of their own.
    KrzArray<KrzAsfBone*> pending;
    if (root == nullptr || pending.Add(root) < 0) return;
    while (pending.GetCount() > 0) {
        KrzAsfBone* bone = pending.RemoveLast();
        bone->DestroyCurves();
        for (KrzAsfBone* child : bone->children)
            if (pending.Add(child) < 0) child->DestroyCurves();
    }
}

// Appends the curves of all bones to the list. With `forget` the bones let go of them, so
// destroying the model later leaves the curves alive and the caller answers for them. False means
// the list may be incomplete; a model without bones is complete with nothing added.
bool KrzAsfScene::CollectHeldCurves(KrzArray<KrzAnimCurve*>& curves, bool forget) noexcept
{
    KrzArray<KrzAsfBone*> pending;
    if (root == nullptr) return true;
    if (pending.Add(root) < 0) return false;
    bool complete = true;
    while (pending.GetCount() > 0) {
        KrzAsfBone* bone = pending.RemoveLast();
        for (int c = 0; c < 3; ++c) {
            KrzAnimCurve** held[2] = {&bone->translationCurves[c], &bone->rotationCurves[c]};
            for (KrzAnimCurve** curve : held) {
                if (*curve == nullptr) continue;
                if (curves.Add(*curve) < 0) complete = false;
                if (forget) *curve = nullptr;
            }
        }
        for (KrzAsfBone* child : bone->children)
            if (pending.Add(child) < 0) complete = false;
    }
    return complete;
}

// Gives a separate model with its own bones but without their curves. If the bones cannot all be
// copied, the partial model is destroyed and null returned, so a caller gets the whole skeleton or
// nothing.
KrzAsfScene* KrzAsfScene::Copy() const noexcept
{
    KrzAsfScene* copy = Create();
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->name, name, kNameSize);
    copy->massUnit = massUnit;
    copy->lengthUnit = lengthUnit;
    copy->angleFactor = angleFactor;
    if (root != nullptr && (copy->root = root->CopyTree()) == nullptr) {
        copy->Destroy();
        return nullptr;
    }
    return copy;
}

void KrzAsfScene::SetName(const char* text) noexcept
{
    CopyText(name, kNameSize, text);
}

} // namespace krzsdk
