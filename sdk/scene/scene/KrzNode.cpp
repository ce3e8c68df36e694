// Node: property table, construction, tree, attributes, targets, materials, character links,
// copy, clone, destruction and the evaluation forwarders.
#include "scene/scene/KrzNode.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzTextList.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"
#include "objects/detail/KrzObjectQueries.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Implements the scene node on top of object links: children, attributes and materials are sources
// of the node's root property, and the calls count, fetch, connect and disconnect them by class.
// Construction declares the property handles, with a per-thread shortcut for plain nodes. A name
// index speeds up the search among direct children; it carries the version of the source list, and
// connection and rename notices keep it in step or drop it. Changes of properties or parents
// invalidate cached transforms in the evaluator that the Evaluate calls forward to. Destruction
// releases outside references before the base class takes over.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNode)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGenericNode)

namespace {

using Vec3 = KrzVectorTemplate3<double>;
using detail::KrzPropertyAnimatable;

// DeclareEach passes the lengths of these three tables as plain numbers (5, 7 and 3). A text added
// or removed here needs the number changed there, or the declaration misses a text or reads past
// the end.
const char* const kQuaternionTexts[] = {"OFF", "Classic", "Auto", "Slerp", "Squad"};
const char* const kRotationOrderTexts[] = {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ",
                                           "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
const char* const kInheritTexts[] = {"RrSs", "RSrs", "Rrs"};

// A null pointer compares equal to an empty text, so a search for a null name matches an object
// whose name is empty.
bool SameText(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Properties and construction

namespace {

// Every handle the declaration sets, and whether it is an enumeration.
struct DeclaredMember {
    // A pointer to member, so that one table serves all nodes: joined with a node it reaches that
    // node's own handle.
    KrzProperty KrzNode::*member;
    bool enumeration;
};

// One row for each of the 71 handles that DeclareEach sets, in the same order. The shortcut in
// DeclareProperties is given the handles through this table alone, so a property added to
// DeclareEach needs a row here too, with the flag set when it is declared by AddEnum.
const DeclaredMember kDeclaredMembers[] = {
    {&KrzNode::QuaternionInterpolate, true},
    {&KrzNode::RotationOffset, false},
    {&KrzNode::RotationPivot, false},
    {&KrzNode::ScalingOffset, false},
    {&KrzNode::ScalingPivot, false},
    {&KrzNode::TranslationActive, false},
    {&KrzNode::TranslationMin, false},
    {&KrzNode::TranslationMax, false},
    {&KrzNode::TranslationMinX, false},
    {&KrzNode::TranslationMinY, false},
    {&KrzNode::TranslationMinZ, false},
    {&KrzNode::TranslationMaxX, false},
    {&KrzNode::TranslationMaxY, false},
    {&KrzNode::TranslationMaxZ, false},
    {&KrzNode::RotationOrder, true},
    {&KrzNode::RotationSpaceForLimitOnly, false},
    {&KrzNode::RotationStiffnessX, false},
    {&KrzNode::RotationStiffnessY, false},
    {&KrzNode::RotationStiffnessZ, false},
    {&KrzNode::AxisLen, false},
    {&KrzNode::PreRotation, false},
    {&KrzNode::PostRotation, false},
    {&KrzNode::RotationActive, false},
    {&KrzNode::RotationMin, false},
    {&KrzNode::RotationMax, false},
    {&KrzNode::RotationMinX, false},
    {&KrzNode::RotationMinY, false},
    {&KrzNode::RotationMinZ, false},
    {&KrzNode::RotationMaxX, false},
    {&KrzNode::RotationMaxY, false},
    {&KrzNode::RotationMaxZ, false},
    {&KrzNode::InheritType, true},
    {&KrzNode::ScalingActive, false},
    {&KrzNode::ScalingMin, false},
    {&KrzNode::ScalingMax, false},
    {&KrzNode::ScalingMinX, false},
    {&KrzNode::ScalingMinY, false},
    {&KrzNode::ScalingMinZ, false},
    {&KrzNode::ScalingMaxX, false},
    {&KrzNode::ScalingMaxY, false},
    {&KrzNode::ScalingMaxZ, false},
    {&KrzNode::GeometricTranslation, false},
    {&KrzNode::GeometricRotation, false},
    {&KrzNode::GeometricScaling, false},
    {&KrzNode::MinDampRangeX, false},
    {&KrzNode::MinDampRangeY, false},
    {&KrzNode::MinDampRangeZ, false},
    {&KrzNode::MaxDampRangeX, false},
    {&KrzNode::MaxDampRangeY, false},
    {&KrzNode::MaxDampRangeZ, false},
    {&KrzNode::MinDampStrengthX, false},
    {&KrzNode::MinDampStrengthY, false},
    {&KrzNode::MinDampStrengthZ, false},
    {&KrzNode::MaxDampStrengthX, false},
    {&KrzNode::MaxDampStrengthY, false},
    {&KrzNode::MaxDampStrengthZ, false},
    {&KrzNode::PreferedAngleX, false},
    {&KrzNode::PreferedAngleY, false},
    {&KrzNode::PreferedAngleZ, false},
    {&KrzNode::LookAtProperty, false},
    {&KrzNode::UpVectorProperty, false},
    {&KrzNode::Show, false},
    {&KrzNode::NegativePercentShapeSupport, false},
    {&KrzNode::DefaultAttributeIndex, false},
    {&KrzNode::Freeze, false},
    {&KrzNode::LODBox, false},
    {&KrzNode::LclTranslation, false},
    {&KrzNode::LclRotation, false},
    {&KrzNode::LclScaling, false},
    {&KrzNode::Visibility, false},
    {&KrzNode::VisibilityInheritance, false},
};

constexpr std::size_t kDeclaredCount = sizeof(kDeclaredMembers) / sizeof(kDeclaredMembers[0]);
// Kept per thread, so nodes made on several threads at once need no lock around it. Its size
// follows the table above.
thread_local detail::KrzDeclaredIds<kDeclaredCount> tDeclaredIds;

} // namespace

void KrzNode::DeclareProperties(bool force) noexcept
{
    // A scene makes eight nodes or more (its root, a producer camera's each) that would look each
    // of 71 properties up again only to find them as the last one did and write nothing.
    // Not for a class below, which declares more after these.
    const bool taken = !force && GetClassInfo() == ClassId;
    // Taken before anything is declared, since the declaration changes the object the mark
    // describes. With force set, or for a derived class, it stays a default-made mark.
    const detail::KrzTemplateMark mark = taken ? detail::KrzFreshInstanceMark(*this) : detail::KrzTemplateMark();
    auto handleAt = [this](std::size_t i, bool& enumeration) -> KrzProperty& {
        enumeration = kDeclaredMembers[i].enumeration;
        return this->*kDeclaredMembers[i].member;
    };
    // Success means the handles are filled through handleAt and the full declaration is skipped.
    // Otherwise DeclareEach runs, and its results are offered for keeping so that a later node can
    // take the short way.
    if (detail::KrzTakeDeclaredIds(*this, mark, tDeclaredIds, handleAt)) return;
    DeclareEach(force);
    detail::KrzKeepDeclaredIds(*this, mark, tDeclaredIds, handleAt);
}

// Declares the base class's properties, then the node's own with type and default, and stores each
// handle in its member. The defaults leave a node where it is: offsets, pivots and rotations are
// zero, the local and geometric scalings one, and the limits switched off.
void KrzNode::DeclareEach(bool force) noexcept
{
    KrzObject::DeclareProperties(force);
    using T = KrzBuiltInDataType;
    detail::KrzDeclarer d(this, force);
    const Vec3 zero{0.0, 0.0, 0.0};
    const Vec3 one{1.0, 1.0, 1.0};

    QuaternionInterpolate = d.AddEnum("QuaternionInterpolate", 0, kQuaternionTexts, 5);
    RotationOffset = d.Add("RotationOffset", T::Vector, zero);
    RotationPivot = d.Add("RotationPivot", T::Vector, zero);
    ScalingOffset = d.Add("ScalingOffset", T::Vector, zero);
    ScalingPivot = d.Add("ScalingPivot", T::Vector, zero);
    TranslationActive = d.Add("TranslationActive", T::Bool, false);
    TranslationMin = d.Add("TranslationMin", T::Vector, zero);
    TranslationMax = d.Add("TranslationMax", T::Vector, zero);
    TranslationMinX = d.Add("TranslationMinX", T::Bool, false);
    TranslationMinY = d.Add("TranslationMinY", T::Bool, false);
    TranslationMinZ = d.Add("TranslationMinZ", T::Bool, false);
    TranslationMaxX = d.Add("TranslationMaxX", T::Bool, false);
    TranslationMaxY = d.Add("TranslationMaxY", T::Bool, false);
    TranslationMaxZ = d.Add("TranslationMaxZ", T::Bool, false);
    RotationOrder = d.AddEnum("RotationOrder", 0, kRotationOrderTexts, 7);
    RotationSpaceForLimitOnly = d.Add("RotationSpaceForLimitOnly", T::Bool, false);
    RotationStiffnessX = d.Add("RotationStiffnessX", T::Number, 0.0);
    RotationStiffnessY = d.Add("RotationStiffnessY", T::Number, 0.0);
    RotationStiffnessZ = d.Add("RotationStiffnessZ", T::Number, 0.0);
    AxisLen = d.Add("AxisLen", T::Number, 10.0);
    PreRotation = d.Add("PreRotation", T::Vector, zero);
    PostRotation = d.Add("PostRotation", T::Vector, zero);
    RotationActive = d.Add("RotationActive", T::Bool, false);
    RotationMin = d.Add("RotationMin", T::Vector, zero);
    RotationMax = d.Add("RotationMax", T::Vector, zero);
    RotationMinX = d.Add("RotationMinX", T::Bool, false);
    RotationMinY = d.Add("RotationMinY", T::Bool, false);
    RotationMinZ = d.Add("RotationMinZ", T::Bool, false);
    RotationMaxX = d.Add("RotationMaxX", T::Bool, false);
    RotationMaxY = d.Add("RotationMaxY", T::Bool, false);
    RotationMaxZ = d.Add("RotationMaxZ", T::Bool, false);
    InheritType = d.AddEnum("InheritType", 0, kInheritTexts, 3);
    ScalingActive = d.Add("ScalingActive", T::Bool, false);
    ScalingMin = d.Add("ScalingMin", T::Vector, zero);
    ScalingMax = d.Add("ScalingMax", T::Vector, one);
    ScalingMinX = d.Add("ScalingMinX", T::Bool, false);
    ScalingMinY = d.Add("ScalingMinY", T::Bool, false);
    ScalingMinZ = d.Add("ScalingMinZ", T::Bool, false);
    ScalingMaxX = d.Add("ScalingMaxX", T::Bool, false);
    ScalingMaxY = d.Add("ScalingMaxY", T::Bool, false);
    ScalingMaxZ = d.Add("ScalingMaxZ", T::Bool, false);
    GeometricTranslation = d.Add("GeometricTranslation", T::Vector, zero);
    GeometricRotation = d.Add("GeometricRotation", T::Vector, zero);
    GeometricScaling = d.Add("GeometricScaling", T::Vector, one);
    MinDampRangeX = d.Add("MinDampRangeX", T::Number, 0.0);
    MinDampRangeY = d.Add("MinDampRangeY", T::Number, 0.0);
    MinDampRangeZ = d.Add("MinDampRangeZ", T::Number, 0.0);
    MaxDampRangeX = d.Add("MaxDampRangeX", T::Number, 0.0);
    MaxDampRangeY = d.Add("MaxDampRangeY", T::Number, 0.0);
    MaxDampRangeZ = d.Add("MaxDampRangeZ", T::Number, 0.0);
    MinDampStrengthX = d.Add("MinDampStrengthX", T::Number, 0.0);
    MinDampStrengthY = d.Add("MinDampStrengthY", T::Number, 0.0);
    MinDampStrengthZ = d.Add("MinDampStrengthZ", T::Number, 0.0);
    MaxDampStrengthX = d.Add("MaxDampStrengthX", T::Number, 0.0);
    MaxDampStrengthY = d.Add("MaxDampStrengthY", T::Number, 0.0);
    MaxDampStrengthZ = d.Add("MaxDampStrengthZ", T::Number, 0.0);
    PreferedAngleX = d.Add("PreferedAngleX", T::Number, 0.0);
    PreferedAngleY = d.Add("PreferedAngleY", T::Number, 0.0);
    PreferedAngleZ = d.Add("PreferedAngleZ", T::Number, 0.0);
    LookAtProperty = d.AddObject("LookAtProperty");
    UpVectorProperty = d.AddObject("UpVectorProperty");
    Show = d.Add("Show", T::Bool, true);
    NegativePercentShapeSupport = d.Add("NegativePercentShapeSupport", T::Bool, true);
    // A negative index stands for no default attribute: AddNodeAttribute picks a default only
    // while the value is below 0.
    DefaultAttributeIndex = d.Add("DefaultAttributeIndex", T::Integer, std::int32_t{-1});
    Freeze = d.Add("Freeze", T::Bool, false);
    LODBox = d.Add("LODBox", T::Bool, false);
    // The names of the three local transforms hold a space that the member names lack, so a
    // look-up by name must use the spaced form. These three and Visibility are the only ones
    // declared here with the animatable flag.
    LclTranslation = d.Add("Lcl Translation", T::LclTranslation, zero, KrzPropertyAnimatable);
    LclRotation = d.Add("Lcl Rotation", T::LclRotation, zero, KrzPropertyAnimatable);
    LclScaling = d.Add("Lcl Scaling", T::LclScaling, one, KrzPropertyAnimatable);
    Visibility = d.Add("Visibility", T::Visibility, 1.0, KrzPropertyAnimatable);
    VisibilityInheritance = d.Add("Visibility Inheritance", T::VisibilityInheritance, true);
}

bool KrzNode::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mPivots.SetNode(this);
    mCullingMode = 0;
    mLegacyFile = 0;
    mShadingMode = 0;
    // Without a source the node starts from reset pivots and full visibility. With one, both are
    // left as they stand.
    if (!source) {
        mPivots.Reset();
        if (Visibility.IsValid()) Visibility.SetDouble(1.0);
    }
    mShadingMode = 3;
    return true;
}

const char* KrzNode::GetFileSubType() const noexcept
{
    // The default attribute decides the sub-type. A node without a default gives "Null", the same
    // word as for the first type word below.
    KrzNodeAttribute* attribute = GetNodeAttribute();
    return attribute ? attribute->GetFileSubType() : "Null";
}

KrzTextList& KrzNode::GetTypeWords(KrzTextList& list) const noexcept
{
    // The default attribute fills the list by itself and the node adds nothing. Without one the
    // list is cleared first, so that words from an earlier use do not stay in front.
    if (KrzNodeAttribute* attribute = GetNodeAttribute()) return attribute->GetTypeWords(list);
    list.Clear();
    list.Add("Null");
    return list;
}

bool KrzNode::PropertyNotify(int code, const KrzProperty& property) noexcept
{
    // Only code 1 drops cached evaluation; the base class hears of every code, and its answer is
    // the one returned.
    if (code == 1) InvalidateEvaluation();
    return KrzObject::PropertyNotify(code, property);
}

void KrzNode::InvalidateEvaluation() noexcept
{
    // The evaluator the node is evaluated with; one not made yet holds nothing to drop.
    KrzAnimEvaluator* evaluator = nullptr;
    // The scene's evaluator comes first, the manager's default one only when the scene gives none.
    // GetAnimEvaluator chooses in the same order, so the cache invalidated here is the one the
    // Evaluate calls read.
    if (KrzScene* scene = GetScene()) evaluator = scene->GetAnimationEvaluator();
    if (!evaluator && GetManager()) evaluator = GetManager()->PeekDefaultEvaluator();
    if (evaluator) evaluator->InvalidateNode(this);
}

// ---------------------------------------------------------------------------------------------
// Node tree

KrzNode* KrzNode::GetParent() const noexcept
{
    // The parent is a node that has this one's root among its sources. Raw links can give several
    // such nodes; the first one counts, here and in the upward walk of LiesBelow.
    return static_cast<KrzNode*>(GetDstObject(KrzNode::ClassId, 0));
}

namespace {

// Whether `node` lies in the subtree under `top`. Walking up from `node` costs its depth, walking
// down from `top` costs the subtree's size: both advance in turn, so the answer costs the lesser
// (a new leaf added at the end of a long chain costs one step). The upward walk decides as before:
// a loop of raw links above `node` ends it with "no".
bool LiesBelow(const KrzNode* top, const KrzNode* node) noexcept
{
    struct Frame {
        const KrzNode* node;
        int next;
    };
    // A leaf `top` (a new node, as when a tree is built) holds only `node`'s parent, if anyone:
    // the first round of the walk below, without its stack.
    if (top->GetChild(0) == nullptr) return node->GetParent() == top;
    KrzArray<Frame> stack;
    detail::KrzPointerSet visited;
    // Memory short for the downward walk leaves the upward one to decide.
    bool walkDown = stack.Add(Frame{top, 0}) >= 0;
    const KrzNode* ancestor = node->GetParent();
    int steps = 0;
    bool found = false;
    for (;;) {
        // The upward walk stops above the topmost node, on coming back to `node`, or after 1 << 20
        // (1,048,576) steps. The step limit ends a loop that lies higher up and does not pass
        // through `node`, which the second test would never meet.
        if (!ancestor || ancestor == node || steps >= (1 << 20)) break;
        if (ancestor == top) {
            found = true;
            break;
        }
        ancestor = ancestor->GetParent();
        ++steps;
        // The rest of the round belongs to the downward walk. Once that has run short of memory,
        // the upward walk goes on alone and still gives the answer.
        if (!walkDown || visited.Failed()) continue;
        Frame& frame = stack.GetLast();
        const KrzNode* child = frame.node->GetChild(frame.next++);
        // A null child means this frame's node is done. Take a `top` with one childless child:
        // round one pushes the child, round two pops it, round three pops `top` and ends the
        // search, even if `node` lies a thousand levels deep.
        if (!child) {
            stack.RemoveLast();
            if (stack.GetCount() == 0) break;  // the whole subtree seen without `node`
            continue;
        }
        if (child == node) {
            found = true;
            break;
        }
        // `top` joins the set before its first child does, so a link leading back to it is not
        // walked again.
        if (visited.Count() == 0) visited.Insert(top);  // a leaf `top` needs no set at all
        if (visited.Insert(child) && stack.Add(Frame{child, 0}) < 0) walkDown = false;
    }
    stack.Free();
    return found;
}

} // namespace

// Links the child under this node after taking it from its former parent, so a child moved by this
// call does not stay under both. Null, the node itself and an ancestor of it are refused before
// anything is changed. A child already under this node is unlinked and linked again.
bool KrzNode::AddChild(KrzNode* child) noexcept
{
    if (!child || child == this) return false;
    // A child that is this node's ancestor would close a loop in the tree.
    if (LiesBelow(child, this)) return false;
    if (KrzNode* parent = child->GetParent()) parent->GetRootProperty().DisconnectSourceObject(child);
    return GetRootProperty().ConnectSourceObject(child, 0);
}

// Cuts the link only and does not destroy the child. The child is handed back whether or not it
// was linked here, so the result says nothing about success.
KrzNode* KrzNode::RemoveChild(KrzNode* child) noexcept
{
    if (child) GetRootProperty().DisconnectSourceObject(child);
    return child;
}

// Counts the direct children or, with recursive, everything below the node. The node itself enters
// the visited set but not the total, so a link back to it adds nothing. A node with two children,
// one of which has three of its own, gives 2 direct and 5 recursive.
int KrzNode::GetChildCount(bool recursive) const noexcept
{
    const int direct = GetSrcObjectCount(KrzNode::ClassId);
    if (!recursive) return direct;
    // Iterative, each node once, so that looping raw links end.
    KrzArray<const KrzNode*> pending;
    detail::KrzPointerSet visited;
    pending.Add(this);
    visited.Insert(this);
    int total = 0;
    while (pending.GetCount() > 0) {
        const KrzNode* current = pending.RemoveLast();
        const int count = current->GetSrcObjectCount(KrzNode::ClassId);
        for (int i = 0; i < count; ++i) {
            const KrzNode* child = current->GetChild(i);
            // A node is marked when first reached, not when it is taken from the pending list, so
            // one linked under two parents is counted once.
            if (!child || !visited.Insert(child)) continue;
            pending.Add(child);
            ++total;
        }
    }
    pending.Free();
    return total;
}

KrzNode* KrzNode::GetChild(int index) const noexcept
{
    // The class filter is what makes the cast valid. LiesBelow and FindChild ask for one index
    // after another and take a null answer as the end of the list.
    return static_cast<KrzNode*>(GetSrcObject(KrzNode::ClassId, index));
}

KrzNode* KrzNode::FindChild(const char* name, bool recursive, bool useInitialName) const noexcept
{
    // The index covers the current names of direct children, so it serves just that question.
    // Searches by initial name or through the subtree scan, and so does a plain search when no
    // index can be had.
    if (!recursive && !useInitialName) {
        if (detail::KrzChildNameIndex* index = ChildNameIndex()) return index->Find(name);
    }
    struct Frame {
        const KrzNode* node;
        int next;
    };
    KrzArray<Frame> stack;
    detail::KrzPointerSet visited;
    stack.Add(Frame{this, 0});
    visited.Insert(this);
    KrzNode* found = nullptr;
    while (!found && stack.GetCount() > 0) {
        Frame& frame = stack.GetLast();
        // The position advances before the child is looked at, so the parent goes on with the next
        // child after the subtree. A child's subtree is searched before its next sibling, so a
        // deep match in an early branch wins over a shallow one in a later branch.
        KrzNode* child = frame.node->GetChild(frame.next++);
        if (!child) {
            stack.RemoveLast();
            continue;
        }
        if (SameText(useInitialName ? child->GetInitialName() : child->GetName(), name)) {
            found = child;
            break;
        }
        // Without recursive nothing is pushed, and the loop ends when this node's own children run
        // out.
        if (recursive && visited.Insert(child)) stack.Add(Frame{child, 0});
    }
    stack.Free();
    return found;
}

// ---------------------------------------------------------------------------------------------
// The child index

// The index answers only while it describes the child list as it stands: the list's version is
// the one it was built or last moved on with. A list too short to carry a version is scanned.
bool KrzNode::ChildIndexIsCurrent() const noexcept
{
    const detail::KrzChildNameIndex* index = mChildIndex.Get();
    std::uint64_t generation = 0;
    std::uint64_t changes = 0;
    return index && detail::KrzSourceListVersion(GetRootProperty(), generation, changes) &&
           generation == index->generation && changes == index->changes;
}

// Returns an index fit to answer now, building it when needed, or null when the caller has to
// scan. The version is read before the build and stamped on the index only after success; a failed
// build drops the index, so a half-filled one cannot answer.
detail::KrzChildNameIndex* KrzNode::ChildNameIndex() const noexcept
{
    if (ChildIndexIsCurrent()) return mChildIndex.Get();
    std::uint64_t generation = 0;
    std::uint64_t changes = 0;
    if (!detail::KrzSourceListVersion(GetRootProperty(), generation, changes)) {
        mChildIndex.Reset();
        return nullptr;
    }
    // The rename hook is handed over here because a rename links and unlinks nothing: the version
    // of the source list alone would not show that a stored name is out of date.
    detail::KrzChildNameIndex* index = mChildIndex.Make(&KrzNode::NodeRenamed);
    if (!index || !index->Build(this)) {
        mChildIndex.Reset();
        return nullptr;
    }
    index->generation = generation;
    index->changes = changes;
    return index;
}

// A node plays two parts here. As the child (its root is the source) it drops cached transforms
// once a link or unlink with another node has succeeded; as the parent (its root is the
// destination) it passes the change on to its child index, if it has one. The base class gets the
// notice in every case.
bool KrzNode::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    // A new parent, or none, moves the node and its subtree: their cached transforms are stale.
    // Both ends hear of the link; the child acts, whichever way it was made.
    if (notification && notification->succeeded && notification->source && notification->destination &&
        (notification->kind == KrzConnectNotification::ConnectEnd ||
         notification->kind == KrzConnectNotification::DisconnectEnd) &&
        *notification->source == GetRootProperty()) {
        const KrzPropertyTable* table = notification->destination->GetHandle().GetTable();
        const KrzObject* other = table ? table->GetOwner() : nullptr;
        // The owner of the destination is what counts, so a link to any property of another node
        // invalidates, not only one to its root. A link to an object that is not a node does not.
        if (other && other != this && other->IsA(KrzNode::ClassId)) InvalidateEvaluation();
    }
    if (mChildIndex.Get() && notification && notification->destination &&
        *notification->destination == GetRootProperty()) {
        FollowChildChange(*notification);
    }
    return KrzObject::ConnectionNotify(notification);
}

// Each link or unlink that reaches the root's source list moves its version by one: the index
// follows exactly that one change, or goes when the list changed otherwise meanwhile.
void KrzNode::FollowChildChange(const KrzConnectNotification& notification) noexcept
{
    detail::KrzChildNameIndex* index = mChildIndex.Get();
    std::uint64_t generation = 0;
    std::uint64_t changes = 0;
    // A list without a version, or one of another generation, cannot be matched with the index by
    // counting changes. The index goes, and the next look-up builds a new one.
    if (!detail::KrzSourceListVersion(GetRootProperty(), generation, changes) || generation != index->generation) {
        mChildIndex.Reset();
        return;
    }
    const bool ending = notification.kind == KrzConnectNotification::ConnectEnd ||
                        notification.kind == KrzConnectNotification::DisconnectEnd;
    if (!ending || !notification.succeeded || changes == index->changes) {
        // Nothing changed yet, or this change was followed already (this node owns both ends).
        if (changes != index->changes) mChildIndex.Reset();
        return;
    }
    // With the index at 7 changes, a finished link that brings the list to 8 is followed below. At
    // 9 another change went by unseen, and the index is dropped because it cannot tell which
    // children it lacks.
    if (changes != index->changes + 1 || !notification.source) {
        mChildIndex.Reset();
        return;
    }
    const KrzPropertyRef source = notification.source->GetHandle();
    // Only a source with id 0 stands for a whole object; other properties leave `owner` null. A
    // source that is no node, such as a material, touches no child name, so the index just moves
    // on to the new version.
    KrzObject* owner = source.GetTable() && source.GetId() == 0 ? source.GetOwner() : nullptr;
    if (owner && owner->IsA(KrzNode::ClassId)) {
        auto* child = static_cast<KrzNode*>(owner);
        const bool joined = notification.kind == KrzConnectNotification::ConnectEnd;
        const bool followed = joined ? index->Append(child) : index->Remove(child);
        const int count = GetChildCount();
        // The index is checked against the real list after the change. The counts must agree, and
        // a joined child must be the last one, because an appended entry would otherwise give the
        // index a different order from the list.
        if (!followed || static_cast<std::uint32_t>(count) != index->Count() ||
            (joined && GetChild(count - 1) != child)) {
            mChildIndex.Reset();
            return;
        }
    }
    // Reached for sources that are no nodes as well. Without it the next look-up would take the
    // index for outdated and rebuild it for nothing.
    index->changes = changes;
}

// Runs on both sides of a rename: before it the child is taken out while it still has the old
// name, after it the child is entered under the new one. If the second step fails, the index is
// dropped rather than left without the child.
void KrzNode::ChildRenamed(KrzNode* child, bool before) noexcept
{
    detail::KrzChildNameIndex* index = mChildIndex.Get();
    if (!index) return;
    // An index out of step may name children that are gone: it goes unread.
    if (!ChildIndexIsCurrent()) {
        mChildIndex.Reset();
        return;
    }
    if (before) index->Unname(child);
    else if (!index->Rename(child)) mChildIndex.Reset();
}

// Every parent node of a renamed node hears of it; a node's parents are the nodes its root is a
// source of.
void KrzNode::NodeRenamed(KrzObject* object, bool before) noexcept
{
    // The hook that ChildNameIndex hands to its index. It works from the renamed node up to the
    // parents, because the index to be corrected belongs to the parent; a parent without one
    // returns from ChildRenamed at once.
    if (!object || !object->IsA(KrzNode::ClassId)) return;
    auto* child = static_cast<KrzNode*>(object);
    const KrzProperty root = child->GetRootProperty();
    for (int i = 0, count = root.GetDestinationCount(); i < count; ++i) {
        const KrzPropertyRef end = root.GetDestination(i).GetHandle();
        KrzObject* owner = end.GetTable() && end.GetId() == 0 ? end.GetOwner() : nullptr;
        if (owner && owner->IsA(KrzNode::ClassId)) static_cast<KrzNode*>(owner)->ChildRenamed(child, before);
    }
}

// ---------------------------------------------------------------------------------------------
// Node attributes

int KrzNode::GetNodeAttributeCount() const noexcept
{
    return GetSrcObjectCount(KrzNodeAttribute::ClassId);
}

KrzNodeAttribute* KrzNode::GetNodeAttributeByIndex(int index) const noexcept
{
    return static_cast<KrzNodeAttribute*>(GetSrcObject(KrzNodeAttribute::ClassId, index));
}

KrzNodeAttribute* KrzNode::GetNodeAttribute() const noexcept
{
    // Null here means that the node has no default attribute; GetFileSubType, GetTypeWords,
    // DefaultOfKind and GetGeometry test for it.
    return GetNodeAttributeByIndex(GetDefaultNodeAttributeIndex());
}

int KrzNode::GetDefaultNodeAttributeIndex() const noexcept
{
    return DefaultAttributeIndex.GetInt();
}

bool KrzNode::SetDefaultNodeAttributeIndex(int index, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // A negative index is refused as well, so this call cannot take the default away.
    // SetNodeAttribute writes -1 straight to the property for that.
    if (index < 0 || index >= GetNodeAttributeCount()) {
        if (status) status->SetCode(KrzStatusCode::IndexOutOfRange, "Index out of range");
        return false;
    }
    DefaultAttributeIndex.SetInt(index);
    return true;
}

int KrzNode::GetNodeAttributeIndex(KrzNodeAttribute* attribute, KrzStatus* status) const noexcept
{
    if (status) status->Clear();
    if (!attribute) {
        if (status) status->Set(KrzStatusCode::InvalidParameter);
        return -1;
    }
    // Searched from the end, so the attribute at the highest position is compared first. The
    // result is a position among the attributes alone, as GetNodeAttributeByIndex takes it.
    for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
        if (GetNodeAttributeByIndex(i) == attribute) return i;
    }
    if (status) status->SetCode(KrzStatusCode::UnknownError, "Cannot find node attribute");
    return -1;
}

// Makes the attribute the only one, unless the node holds it already: then it just becomes the
// default, the others stay and the result is null. Otherwise the old default is unlinked and
// returned for the caller to look after, and the rest are destroyed. With three attributes and
// default 1, number 2 is destroyed, 1 is handed back and 0 is destroyed. Null empties the node.
KrzNodeAttribute* KrzNode::SetNodeAttribute(KrzNodeAttribute* attribute) noexcept
{
    if (attribute) {
        const int index = GetNodeAttributeIndex(attribute);
        if (index >= 0) {
            SetDefaultNodeAttributeIndex(index);
            return nullptr;
        }
    }
    KrzNodeAttribute* former = nullptr;
    // Runs backwards, since unlinking an attribute moves those after it down. The positions still
    // to come, and the default index compared with them, stay right.
    for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
        KrzNodeAttribute* current = GetNodeAttributeByIndex(i);
        if (!current) continue;
        const bool isDefault = i == GetDefaultNodeAttributeIndex();
        GetRootProperty().DisconnectSourceObject(current);
        if (isDefault) former = current;
        else current->Destroy(false);
    }
    if (attribute) {
        GetRootProperty().ConnectSourceObject(attribute, 0);
        // The loop above has removed the former attributes, so the new one stands at position 0.
        SetDefaultNodeAttributeIndex(0);
    } else {
        // A stale index would make the next attribute added the default by accident.
        DefaultAttributeIndex.SetInt(-1);
    }
    return former;
}

bool KrzNode::AddNodeAttribute(KrzNodeAttribute* attribute, KrzStatus* status) noexcept
{
    // Null and an attribute already held are refused, so this call does not link one twice. The
    // first attribute of a node without a default becomes the default; later ones leave the choice
    // alone.
    if (!attribute || GetNodeAttributeIndex(attribute) >= 0) return false;
    const bool connected = GetRootProperty().ConnectSourceObject(attribute, 0);
    if (connected && GetDefaultNodeAttributeIndex() < 0) SetDefaultNodeAttributeIndex(0, status);
    return connected;
}

KrzNodeAttribute* KrzNode::RemoveNodeAttribute(KrzNodeAttribute* attribute) noexcept
{
    const int index = GetNodeAttributeIndex(attribute);
    return index < 0 ? nullptr : RemoveNodeAttributeByIndex(index);
}

KrzNodeAttribute* KrzNode::RemoveNodeAttributeByIndex(int index) noexcept
{
    KrzNodeAttribute* attribute = GetNodeAttributeByIndex(index);
    if (!attribute) return nullptr;
    GetRootProperty().DisconnectSourceObject(attribute);
    const int defaultIndex = GetDefaultNodeAttributeIndex();
    // Attributes after the removed one move down by one, and the default index follows them. With
    // default 2, removing number 0 makes it 1, still the same attribute; removing number 2 itself
    // makes number 1 the default.
    if (defaultIndex >= index) SetDefaultNodeAttributeIndex(defaultIndex - 1);
    return attribute;
}

// Kind and class must both match. The class test is what makes the casts in the getters below
// valid, since the kind is just a value the attribute reports.
KrzNodeAttribute* KrzNode::DefaultOfKind(KrzNodeAttributeKind kind, const KrzClassInfo& classId) const noexcept
{
    KrzNodeAttribute* attribute = GetNodeAttribute();
    if (!attribute || attribute->GetAttributeKind() != kind || !attribute->IsA(classId)) return nullptr;
    return attribute;
}

// These ten getters look at the default attribute only: a camera held as a second, non-default
// attribute is not found by GetCamera.
KrzNull* KrzNode::GetNull() const noexcept { return static_cast<KrzNull*>(DefaultOfKind(KrzNodeAttributeKind::Null, KrzNull::ClassId)); }
KrzMarker* KrzNode::GetMarker() const noexcept { return static_cast<KrzMarker*>(DefaultOfKind(KrzNodeAttributeKind::Marker, KrzMarker::ClassId)); }
KrzSkeleton* KrzNode::GetSkeleton() const noexcept { return static_cast<KrzSkeleton*>(DefaultOfKind(KrzNodeAttributeKind::Skeleton, KrzSkeleton::ClassId)); }
KrzCamera* KrzNode::GetCamera() const noexcept { return static_cast<KrzCamera*>(DefaultOfKind(KrzNodeAttributeKind::Camera, KrzCamera::ClassId)); }
KrzCameraStereo* KrzNode::GetCameraStereo() const noexcept { return static_cast<KrzCameraStereo*>(DefaultOfKind(KrzNodeAttributeKind::CameraStereo, KrzCameraStereo::ClassId)); }
KrzCameraSwitcher* KrzNode::GetCameraSwitcher() const noexcept { return static_cast<KrzCameraSwitcher*>(DefaultOfKind(KrzNodeAttributeKind::CameraSwitcher, KrzCameraSwitcher::ClassId)); }
KrzLight* KrzNode::GetLight() const noexcept { return static_cast<KrzLight*>(DefaultOfKind(KrzNodeAttributeKind::Light, KrzLight::ClassId)); }
KrzOpticalReference* KrzNode::GetOpticalReference() const noexcept { return static_cast<KrzOpticalReference*>(DefaultOfKind(KrzNodeAttributeKind::OpticalReference, KrzOpticalReference::ClassId)); }
KrzLODGroup* KrzNode::GetLodGroup() const noexcept { return static_cast<KrzLODGroup*>(DefaultOfKind(KrzNodeAttributeKind::LODGroup, KrzLODGroup::ClassId)); }
KrzCachedEffect* KrzNode::GetCachedEffect() const noexcept { return static_cast<KrzCachedEffect*>(DefaultOfKind(KrzNodeAttributeKind::CachedEffect, KrzCachedEffect::ClassId)); }

KrzGeometry* KrzNode::GetGeometry() const noexcept
{
    KrzNodeAttribute* attribute = GetNodeAttribute();
    if (!attribute) return nullptr;
    // A kind outside this list gives null even if the attribute's class derives from KrzGeometry.
    // For the listed kinds the class test still guards the cast.
    switch (attribute->GetAttributeKind()) {
    case KrzNodeAttributeKind::Mesh:
    case KrzNodeAttributeKind::Nurbs:
    case KrzNodeAttributeKind::Patch:
    case KrzNodeAttributeKind::NurbsCurve:
    case KrzNodeAttributeKind::TrimNurbsSurface:
    case KrzNodeAttributeKind::Boundary:
    case KrzNodeAttributeKind::NurbsSurface:
    case KrzNodeAttributeKind::SubDiv:
    case KrzNodeAttributeKind::Line:
        return attribute->IsA(KrzGeometry::ClassId) ? static_cast<KrzGeometry*>(attribute) : nullptr;
    default:
        return nullptr;
    }
}

// Looks beyond the default: the default geometry first, then all attributes in list order. The
// first one of the kind decides, so if its class does not fit, the result is null and no later one
// is tried.
KrzNodeAttribute* KrzNode::FindGeometryOfKind(KrzNodeAttributeKind kind, const KrzClassInfo& classId) const noexcept
{
    if (KrzGeometry* geometry = GetGeometry(); geometry && geometry->GetAttributeKind() == kind) {
        return geometry->IsA(classId) ? geometry : nullptr;
    }
    const int count = GetNodeAttributeCount();
    for (int i = 0; i < count; ++i) {
        KrzNodeAttribute* attribute = GetNodeAttributeByIndex(i);
        if (attribute && attribute->GetAttributeKind() == kind) return attribute->IsA(classId) ? attribute : nullptr;
    }
    return nullptr;
}

// For a node whose default attribute is a KrzNull and whose second one is a mesh, GetGeometry
// returns null while GetMesh finds the mesh.
KrzMesh* KrzNode::GetMesh() const noexcept { return static_cast<KrzMesh*>(FindGeometryOfKind(KrzNodeAttributeKind::Mesh, KrzMesh::ClassId)); }
KrzNurbs* KrzNode::GetNurbs() const noexcept { return static_cast<KrzNurbs*>(FindGeometryOfKind(KrzNodeAttributeKind::Nurbs, KrzNurbs::ClassId)); }
KrzPatch* KrzNode::GetPatch() const noexcept { return static_cast<KrzPatch*>(FindGeometryOfKind(KrzNodeAttributeKind::Patch, KrzPatch::ClassId)); }
KrzNurbsCurve* KrzNode::GetNurbsCurve() const noexcept { return static_cast<KrzNurbsCurve*>(FindGeometryOfKind(KrzNodeAttributeKind::NurbsCurve, KrzNurbsCurve::ClassId)); }
KrzTrimNurbsSurface* KrzNode::GetTrimNurbsSurface() const noexcept { return static_cast<KrzTrimNurbsSurface*>(FindGeometryOfKind(KrzNodeAttributeKind::TrimNurbsSurface, KrzTrimNurbsSurface::ClassId)); }
KrzNurbsSurface* KrzNode::GetNurbsSurface() const noexcept { return static_cast<KrzNurbsSurface*>(FindGeometryOfKind(KrzNodeAttributeKind::NurbsSurface, KrzNurbsSurface::ClassId)); }
KrzSubDiv* KrzNode::GetSubDiv() const noexcept { return static_cast<KrzSubDiv*>(FindGeometryOfKind(KrzNodeAttributeKind::SubDiv, KrzSubDiv::ClassId)); }
KrzLine* KrzNode::GetLine() const noexcept { return static_cast<KrzLine*>(FindGeometryOfKind(KrzNodeAttributeKind::Line, KrzLine::ClassId)); }

// ---------------------------------------------------------------------------------------------
// Targets, visibility, materials

bool KrzNode::SetTarget(KrzNode* node) noexcept { return detail::KrzSetObjectProperty(LookAtProperty, node); }
bool KrzNode::SetTargetUp(KrzNode* node) noexcept { return detail::KrzSetObjectProperty(UpVectorProperty, node); }

namespace {
KrzNode* FirstNodeSource(const KrzProperty& property)
{
    if (!property.IsValid()) return nullptr;
    // The get request goes out before the source is read, so a link that a listener changes in
    // reply is already taken into account. A first source that is no node gives null; later
    // sources are not tried.
    property.NotifyGetRequest();
    KrzObject* source = property.GetSourceObjectAt(0);
    return source && source->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(source) : nullptr;
}
} // namespace

KrzNode* KrzNode::GetTarget() const noexcept { return FirstNodeSource(LookAtProperty); }
KrzNode* KrzNode::GetTargetUp() const noexcept { return FirstNodeSource(UpVectorProperty); }

// Writes exactly 1.0 or 0.0. False means that the property could not be used or set, not that the
// node is hidden.
bool KrzNode::SetVisibility(bool visible) noexcept
{
    if (!Visibility.IsValid()) return false;
    return Visibility.SetDouble(visible ? 1.0 : 0.0);
}

bool KrzNode::GetVisibility() const noexcept
{
    if (!Visibility.IsValid()) return false;
    // Any value other than 0 counts as visible, so a stored 0.3 does too. A node without the
    // property reads as hidden.
    return Visibility.GetDouble() != 0.0;
}

int KrzNode::AddMaterial(KrzSurfaceMaterial* material) noexcept
{
    if (!material || !GetRootProperty().ConnectSourceObject(material, 0)) return -1;
    // Takes the material to be the last one after the link, and the index counts materials only. A
    // failed link has returned -1 above.
    return GetMaterialCount() - 1;
}

bool KrzNode::RemoveMaterial(KrzSurfaceMaterial* material) noexcept
{
    return material && GetRootProperty().DisconnectSourceObject(material);
}

int KrzNode::GetMaterialCount() const noexcept
{
    return GetSrcObjectCount(KrzSurfaceMaterial::ClassId);
}

KrzSurfaceMaterial* KrzNode::GetMaterial(int index) const noexcept
{
    return static_cast<KrzSurfaceMaterial*>(GetSrcObject(KrzSurfaceMaterial::ClassId, index));
}

void KrzNode::RemoveAllMaterials() noexcept
{
    // Filtered by class because children and attributes are sources of the same root property;
    // without the filter they would be cut off as well.
    GetRootProperty().DisconnectAllSourceObjectsMatching(KrzObjectFilter::ObjectClass(KrzSurfaceMaterial::ClassId));
}

int KrzNode::GetMaterialIndex(const char* name) const noexcept
{
    const int count = GetMaterialCount();
    for (int i = 0; i < count; ++i) {
        KrzSurfaceMaterial* material = GetMaterial(i);
        // When several materials share the name, the first one wins. The index fits GetMaterial.
        if (material && SameText(material->GetName(), name)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Character links and pending child names

int KrzNode::AddCharacterLink(KrzCharacter* character, int linkType, int nodeId, int extraIndex) noexcept
{
    // Adds without looking for an equal link; of two equal ones FindCharacterLink returns the
    // first.
    return mCharacterLinks.Add(CharacterLink{character, linkType, nodeId, extraIndex});
}

int KrzNode::FindCharacterLink(KrzCharacter* character, int linkType, int nodeId, int extraIndex) const noexcept
{
    if (!character) return -1;
    for (int i = 0; i < mCharacterLinks.GetCount(); ++i) {
        const CharacterLink& link = mCharacterLinks[i];
        // All four values have to match, since links to the same character may differ in just one
        // of them.
        if (link.character == character && link.linkType == linkType && link.nodeId == nodeId &&
            link.extraIndex == extraIndex)
            return i;
    }
    return -1;
}

int KrzNode::RemoveCharacterLink(KrzCharacter* character, int linkType, int nodeId, int extraIndex) noexcept
{
    const int index = FindCharacterLink(character, linkType, nodeId, extraIndex);
    if (index >= 0) mCharacterLinks.RemoveAt(index);
    // The position the link had, or -1. Links after it have moved down by one, so positions a
    // caller kept must be looked up again.
    return index;
}

bool KrzNode::GetCharacterLink(int index, KrzCharacter** character, int* linkType, int* nodeId,
                               int* extraIndex) const noexcept
{
    // All four output pointers are required, and when the call returns false none of them has been
    // written.
    if (index < 0 || index >= mCharacterLinks.GetCount() || !character || !linkType || !nodeId || !extraIndex)
        return false;
    const CharacterLink& link = mCharacterLinks[index];
    *character = link.character;
    *linkType = link.linkType;
    *nodeId = link.nodeId;
    *extraIndex = link.extraIndex;
    return true;
}

// Each name is a KrzString in memory of its own, owned by the node until Destruct. The list holds
// pointers only, so its growth does not move a string whose text GetChildName has given out.
int KrzNode::AddChildName(const char* name) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzString));
    if (!memory) return -1;
    KrzString* text = new (memory) KrzString(name);
    const int index = mChildNames.Add(text);
    // The list did not take the string, so Destruct would never reach it; it is released here.
    if (index < 0) {
        text->~KrzString();
        KrzFree(memory);
    }
    return index;
}

const char* KrzNode::GetChildName(int index) const noexcept
{
    if (index < 0 || index >= mChildNames.GetCount()) return nullptr;
    return mChildNames[index]->Text();
}

// ---------------------------------------------------------------------------------------------
// Copy, clone and destruction

KrzObject& KrzNode::Copy(const KrzObject& other) noexcept
{
    // An object of another class leaves this node unchanged, and the cast below rests on this
    // test.
    if (!IsSameClass(&other)) return *this;
    const KrzNode& source = static_cast<const KrzNode&>(other);
    mPostTargetRotation = source.mPostTargetRotation;
    mTargetUpVector = source.mTargetUpVector;
    if (source.Visibility.IsValid()) {
        const double visibility = source.Visibility.GetDouble();
        // Narrowed to on or off: a source value of 0.3 is written here as 1.0.
        if (Visibility.IsValid()) Visibility.SetDouble(visibility != 0.0 ? 1.0 : 0.0);
    }
    mShadingMode = source.mShadingMode;
    for (int set = 0; set < 2; ++set) {
        const KrzNodePivot& from = source.mPivots.GetForRead(set);
        // The two pivot sets go different ways: set 0 through the node's own StorePivotVector, set
        // 1 straight into mPivots.
        for (int which = 0; which < KrzNodePivot::VectorCount; ++which) {
            if (set == 0) StorePivotVector(0, which, from.Get(which));
            else mPivots.StoreVector(1, which, from.Get(which));
        }
        if (set == 0) {
            SetQuaternionInterpolation(0, from.mQuaternionInterpolation);
        } else if (!mPivots.IsUntouched(1) || from.mQuaternionInterpolation != 0) {
            // Set 1 is opened for writing only if it no longer counts as untouched after the
            // vectors above, or if the source has an interpolation other than 0. Otherwise it
            // stays as it is. Touch marks the set as used, since an interpolation written straight
            // into the record would not do so.
            if (KrzNodePivot* record = mPivots.GetForWrite(1)) {
                mPivots.Touch(1);
                record->mQuaternionInterpolation = from.mQuaternionInterpolation;
            }
        }
    }
    mTransformData = source.mTransformData;
    mCullingMode = source.mCullingMode;
    KrzObject::Copy(other);
    return *this;
}

// Clones the node, then gives the copy clones of its target, its up node and its attributes, so
// these are not shared with the original. The steps after the first Clone do nothing for children
// or materials. Null when the node itself cannot be cloned.
KrzNode* KrzNode::CloneWithAttributes() noexcept
{
    KrzObject* cloneObject = Clone(0);
    if (!cloneObject) return nullptr;
    KrzNode* clone = static_cast<KrzNode*>(cloneObject);
    auto cloneNode = [](KrzNode* node) -> KrzNode* {
        if (!node) return nullptr;
        KrzObject* copy = node->Clone(0);
        // Clone returns a general object, so the class is tested before the cast; a copy that is
        // no node counts as none, and null goes on to the setter.
        return copy && copy->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(copy) : nullptr;
    };
    if (KrzNode* target = GetTarget()) clone->SetTarget(cloneNode(target));
    if (KrzNode* up = GetTargetUp()) clone->SetTargetUp(cloneNode(up));
    const int count = GetNodeAttributeCount();
    for (int i = 0; i < count; ++i) {
        KrzNodeAttribute* attribute = GetNodeAttributeByIndex(i);
        KrzObject* copy = attribute ? attribute->Clone(0) : nullptr;
        // Added in list order, so the copies follow one another as the originals do. An attribute
        // that cannot be cloned is left out without failing the whole call.
        if (copy && copy->IsA(KrzNodeAttribute::ClassId)) clone->AddNodeAttribute(static_cast<KrzNodeAttribute*>(copy));
    }
    return clone;
}

// The order matters: characters, poses and evaluators let go of the node while its root property
// and links can still be read, and the base class's destruction comes last.
void KrzNode::Destruct(bool recursive) noexcept
{
    mChildIndex.Reset();  // the children leave below: no index to keep
    for (int i = 0; i < mCharacterLinks.GetCount(); ++i) {
        const CharacterLink& link = mCharacterLinks[i];
        // The character clears its reference back to this node; link type, node id and extra index
        // tell it which one is meant.
        if (link.character) link.character->ClearNodeReference(link.linkType, link.nodeId, link.extraIndex, this);
    }
    mCharacterLinks.Free();
    KrzPose::RemoveNodeFromPoses(GetManager(), this);
    for (int i = 0; i < mChildNames.GetCount(); ++i) {
        // Made by placement new in AddChildName, hence the destructor call and the release by
        // hand.
        mChildNames[i]->~KrzString();
        KrzFree(mChildNames[i]);
    }
    mChildNames.Free();
    // No evaluation state may outlive the node: a new node at the same address would inherit it.
    // The scene is the first scene among the destinations, found on the plain list: a filtered
    // view built here would only be freed again with the node.
    KrzScene* scene = nullptr;
    const KrzProperty root = GetRootProperty();
    for (int i = 0, count = root.GetDestinationCount(); i < count && !scene; ++i) {
        const KrzPropertyRef end = root.GetDestination(i).GetHandle();
        // As in NodeRenamed, only a destination with id 0 leads to an owner; a link to some other
        // property of a scene does not make it this node's scene.
        KrzObject* owner = end.GetTable() && end.GetId() == 0 ? end.GetOwner() : nullptr;
        if (owner && owner->IsA(KrzScene::ClassId)) scene = static_cast<KrzScene*>(owner);
    }
    if (scene) {
        if (KrzAnimEvaluator* evaluator = scene->GetAnimationEvaluator()) evaluator->ForgetNode(this);
    }
    // The default evaluator is told even if the scene has one of its own, because the node may
    // have been evaluated there before it came to that scene.
    if (GetManager()) {
        if (KrzAnimEvaluator* evaluator = GetManager()->PeekDefaultEvaluator()) evaluator->ForgetNode(this);
    }
    KrzObject::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// Evaluation

KrzAnimEvaluator* KrzNode::GetAnimEvaluator() const noexcept
{
    if (KrzScene* scene = GetScene()) {
        if (KrzAnimEvaluator* evaluator = scene->GetAnimationEvaluator()) return evaluator;
    }
    // InvalidateEvaluation and Destruct only peek at the default evaluator, as there is nothing to
    // drop in one not made yet. Here it is asked for outright, because a transform is about to be
    // computed.
    return GetManager() ? GetManager()->GetDefaultEvaluator() : nullptr;
}

namespace {
const KrzMatrix& IdentityMatrix()
{
    // Static because the Evaluate calls return references: a local matrix would be gone on return.
    // The constant is shared by all nodes.
    static const KrzMatrix identity;
    return identity;
}
const KrzVector4& ZeroVector()
{
    static const KrzVector4 zero(0.0, 0.0, 0.0, 0.0);
    return zero;
}
} // namespace

const KrzMatrix& KrzNode::EvaluateGlobalTransform(const KrzTimeValue& time, int pivotSet, bool applyTarget,
                                                  bool force) noexcept
{
    KrzAnimEvaluator* evaluator = GetAnimEvaluator();
    // Without an evaluator the answer is the identity matrix, so the caller gets a valid reference
    // in either case. The local transform below does the same.
    return evaluator ? evaluator->GetNodeGlobalTransform(this, time, pivotSet, applyTarget, force) : IdentityMatrix();
}

const KrzMatrix& KrzNode::EvaluateLocalTransform(const KrzTimeValue& time, int pivotSet, bool applyTarget,
                                                 bool force) noexcept
{
    KrzAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalTransform(this, time, pivotSet, applyTarget, force) : IdentityMatrix();
}

const KrzVector4& KrzNode::EvaluateLocalTranslation(const KrzTimeValue& time, int pivotSet, bool applyTarget,
                                                    bool force) noexcept
{
    KrzAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalTranslation(this, time, pivotSet, applyTarget, force) : ZeroVector();
}

const KrzVector4& KrzNode::EvaluateLocalRotation(const KrzTimeValue& time, int pivotSet, bool applyTarget,
                                                 bool force) noexcept
{
    KrzAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalRotation(this, time, pivotSet, applyTarget, force) : ZeroVector();
}

const KrzVector4& KrzNode::EvaluateLocalScaling(const KrzTimeValue& time, int pivotSet, bool applyTarget,
                                                bool force) noexcept
{
    KrzAnimEvaluator* evaluator = GetAnimEvaluator();
    return evaluator ? evaluator->GetNodeLocalScaling(this, time, pivotSet, applyTarget, force) : ZeroVector();
}

// ---------------------------------------------------------------------------------------------
// Generic node

KrzTextList& KrzGenericNode::GetTypeWords(KrzTextList& list) const noexcept
{
    // Unlike KrzNode, this does not ask the default attribute: a generic node reports the same
    // single word whatever it holds.
    list.Clear();
    list.Add("GenericNode");
    return list;
}

} // namespace krzsdk
