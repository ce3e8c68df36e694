/*
 * Decides whether a property handle passes a filter built from class tests, a not-an-object-root
 * test, and AND, OR and NOT. The factories at the end ask one process-wide registry for nodes; it
 * looks in a small memo, then in maps, and allocates last, so the same request shares one node
 * while the registry lives. Connection points reach a node through the interface embedded in it,
 * which turns a point into a handle, or a list of entries into blocks of classes, before asking
 * the node. Lifetimes rest on reference counts held by handles, parent nodes and the registry. The
 * nodes for typed queries are handed out without a reference and depend on the registry staying
 * up.
 */
#include "objects/KrzObjectFilter.h"
#include "objects/detail/KrzObjectQueries.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzPropertyDefinition.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace krzsdk {

namespace {

// The class of the object whose root property the handle names; the null id for anything else.
KrzClassInfo ObjectClassOf(const KrzPropertyRef& property) noexcept
{
    KrzPropertyTable* table = property.GetTable();
    // Id 0 marks the root property of an object. A handle with another id names a property inside
    // an object and gets the null class even when that object's class could be found.
    if (table == nullptr || property.GetId() != 0) return KrzClassInfo();
    KrzObject* owner = table->GetOwner();
    const KrzConnectionOwnerLink* link = KrzGetConnectionOwnerLink();
    // The class lookup is reached through a table of function pointers. Until that table and its
    // getClassInfo entry are set, objects count as having no known class, so class filters reject
    // them.
    if (owner == nullptr || link == nullptr || link->getClassInfo == nullptr) return KrzClassInfo();
    return link->getClassInfo(owner);
}

// Passes the root property of an object whose class is mClass, or also derives from it when mExact
// is false. The two modes report different kinds and live in separate registry maps.
class ClassFilterNode final : public KrzObjectFilterNode {
public:
    ClassFilterNode(const KrzClassInfo& classInfo, bool exact) noexcept : mClass(classInfo), mExact(exact) {}
    std::uint32_t GetKind() const noexcept override { return mExact ? KindExactClass : KindClass; }
    bool Evaluate(const KrzPropertyRef& property) const noexcept override
    {
        const KrzClassInfo objectClass = ObjectClassOf(property);
        // A null class means the handle names no object root or the class could not be found.
        // Rejecting it first keeps it out of the comparisons below.
        if (objectClass.IsNull()) return false;
        return mExact ? objectClass == mClass : objectClass.Is(mClass);
    }
    bool IsEqual(const KrzObjectFilterNode* other) const noexcept override
    {
        // The kind already tells exact from derived matching, so mExact needs no comparison. The
        // kind test must also come before the cast.
        return other && other->GetKind() == GetKind() &&
               static_cast<const ClassFilterNode*>(other)->mClass == mClass;
    }
    int EvaluateKnown(bool, const KrzClassInfo& objectClass) const noexcept override
    {
        // Answers 0, not -1: without a class the test fails for certain, just as in Evaluate.
        if (objectClass.IsNull()) return 0;
        return mExact ? objectClass == mClass : objectClass.Is(mClass);
    }
    // Holds in both modes: an object that passes the exact test is of mClass, and one that passes
    // the other test is of it or derives from it.
    KrzClassInfo GetRequiredClass() const noexcept override { return mClass; }

private:
    KrzClassInfo mClass;
    bool mExact;
};

// The complement of the object root test. It has no state, so two nodes of this kind are equal.
class PropertyFilterNode final : public KrzObjectFilterNode {
public:
    std::uint32_t GetKind() const noexcept override { return KindProperty; }
    bool Evaluate(const KrzPropertyRef& property) const noexcept override
    {
        // A handle without a table passes too, because it does not name an object root.
        // EvaluateKnown agrees, since a missing table gives isObjectRoot false.
        return !(property.GetTable() != nullptr && property.GetId() == 0);
    }
    bool IsEqual(const KrzObjectFilterNode* other) const noexcept override
    {
        return other && other->GetKind() == KindProperty;
    }
    int EvaluateKnown(bool isObjectRoot, const KrzClassInfo&) const noexcept override { return !isObjectRoot; }
};

// AND or OR of two nodes, holding one reference on each for as long as it lives. The constructor
// dereferences both operands, so they must not be null; BinaryNode checks that before building
// one.
class BinaryFilterNode final : public KrzObjectFilterNode {
public:
    BinaryFilterNode(KrzObjectFilterNode* first, KrzObjectFilterNode* second, std::int32_t isOr) noexcept
        : mFirst(first), mSecond(second), mIsOr(isOr)
    {
        mFirst->AddRef();
        mSecond->AddRef();
    }
    ~BinaryFilterNode() override
    {
        mFirst->Release();
        mSecond->Release();
    }
    std::uint32_t GetKind() const noexcept override { return KindBinary; }
    bool Evaluate(const KrzPropertyRef& property) const noexcept override
    {
        const bool first = mFirst->Evaluate(property);
        if (mIsOr) return first || mSecond->Evaluate(property);
        return first && mSecond->Evaluate(property);
    }
    bool IsEqual(const KrzObjectFilterNode* other) const noexcept override
    {
        if (!other || other->GetKind() != KindBinary) return false;
        const auto* binary = static_cast<const BinaryFilterNode*>(other);
        // Operands are compared in order, so A AND B does not equal B AND A even though both pass
        // the same handles.
        return binary->mIsOr == mIsOr && mFirst->IsEqual(binary->mFirst) && mSecond->IsEqual(binary->mSecond);
    }
    int EvaluateKnown(bool isObjectRoot, const KrzClassInfo& objectClass) const noexcept override
    {
        const int first = mFirst->EvaluateKnown(isObjectRoot, objectClass);
        // An unknown first operand makes the whole answer unknown, even where the second could
        // settle it. The caller then falls back to Evaluate, which gives the exact result.
        if (first < 0) return -1;
        // The first answer settles an OR at 1 and an AND at 0. Otherwise the second decides alone:
        // for AND with first 1, a second answer of 0, 1 or -1 is the result as it stands.
        if (mIsOr ? first == 1 : first == 0) return first;
        return mSecond->EvaluateKnown(isObjectRoot, objectClass);
    }
    // Both classes of an AND: the one that derives from the other (single inheritance: when
    // neither does, nothing passes and either serves).
    KrzClassInfo GetRequiredClass() const noexcept override
    {
        // An object may pass an OR through either side, so neither side's class can be promised.
        if (mIsOr) return KrzClassInfo();
        const KrzClassInfo first = mFirst->GetRequiredClass();
        const KrzClassInfo second = mSecond->GetRequiredClass();
        if (first.IsNull()) return second;
        if (second.IsNull()) return first;
        // Picks the narrower class. If second derives from first, an object passing both derives
        // from second, which says more than first does.
        return second.Is(first) ? second : first;
    }

private:
    KrzObjectFilterNode* mFirst;
    KrzObjectFilterNode* mSecond;
    std::int32_t mIsOr;
};

// Inverts its operand and holds one reference on it. It keeps the base's null required class,
// since passing a NOT promises no class to derive from.
class NotFilterNode final : public KrzObjectFilterNode {
public:
    explicit NotFilterNode(KrzObjectFilterNode* operand) noexcept : mOperand(operand) { mOperand->AddRef(); }
    ~NotFilterNode() override { mOperand->Release(); }
    std::uint32_t GetKind() const noexcept override { return KindNot; }
    bool Evaluate(const KrzPropertyRef& property) const noexcept override { return !mOperand->Evaluate(property); }
    bool IsEqual(const KrzObjectFilterNode* other) const noexcept override
    {
        return other && other->GetKind() == KindNot &&
               mOperand->IsEqual(static_cast<const NotFilterNode*>(other)->mOperand);
    }
    int EvaluateKnown(bool isObjectRoot, const KrzClassInfo& objectClass) const noexcept override
    {
        const int operand = mOperand->EvaluateKnown(isObjectRoot, objectClass);
        // The unknown answer has to be kept apart, because !(-1) is 0 and would read as a definite
        // rejection.
        return operand < 0 ? -1 : !operand;
    }

private:
    KrzObjectFilterNode* mOperand;
};

// Builds a node in KrzMalloc memory, which is what lets KrzObjectFilterNode::Release hand it to
// KrzFree. The node starts with a count of 1, and that reference belongs to the caller.
template <typename Node, typename... Args>
Node* NewNode(Args&&... args) noexcept
{
    void* memory = KrzMalloc(sizeof(Node));
    if (memory == nullptr) return nullptr;
    return ::new (memory) Node(static_cast<Args&&>(args)...);
}

using NodeMap = KrzMap<const void*, KrzObjectFilterNode*>;
using PairMap = KrzMap<const void*, NodeMap*>;

// The last answers by key, so that the typed queries asked over and over (every member and child
// query combines the object base with a class) skip the tree searches. Direct-mapped; every node
// named here is also held by the maps, so an entry stays valid for the registry's lifetime.
constexpr std::size_t kMemoSlots = 64;

// Folds one or two addresses into a slot number; the mask works because kMemoSlots is a power of
// two. For first 0x1230 and no second: 0x123 ^ 0x4 = 0x127, and the low six bits give slot 39. The
// last shift differs between the operands (10 and 9), so a pair of equal pointers does not cancel
// to slot 0 every time.
inline std::size_t MemoSlot(const void* first, const void* second = nullptr) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t>(first);
    const auto b = reinterpret_cast<std::uintptr_t>(second);
    return ((a >> 4) ^ (a >> 10) ^ (b >> 4) ^ (b >> 9)) & (kMemoSlots - 1);
}

// An entry is empty while node is null. The record cannot mark that, because a null record may
// itself be a key.
struct ClassMemo {
    const void* record = nullptr;
    KrzObjectFilterNode* node = nullptr;
};

// Remembers an ordered pair and its combined node. The pointers are borrowed, so replacing an
// entry needs no release.
struct PairMemo {
    const KrzObjectFilterNode* first = nullptr;
    const KrzObjectFilterNode* second = nullptr;
    KrzObjectFilterNode* node = nullptr;
};

// Every value and every operand used as a key holds one reference.
struct Registry {
    // Keyed by class record rather than by node, so these keys carry no reference, and teardown
    // must not treat them as nodes.
    NodeMap classes;
    NodeMap exactClasses;
    KrzObjectFilterNode* isProperty = nullptr;
    // Two levels: the first operand leads to an inner map, which leads from the second operand to
    // the combined node.
    PairMap ands;
    PairMap ors;
    NodeMap nots;
    ClassMemo classMemo[2][kMemoSlots];  // [exact]
    PairMemo pairMemo[2][kMemoSlots];    // [isOr]
    // The object base AND a class, by class record: the filter of every typed member query.
    ClassMemo objectsOfClass[kMemoSlots];
};

Registry* gRegistry = nullptr;

Registry* GetRegistry() noexcept
{
    // A failed allocation leaves the pointer null, so a later call tries again.
    if (gRegistry == nullptr) {
        void* memory = KrzMalloc(sizeof(Registry));
        if (memory != nullptr) gRegistry = ::new (memory) Registry();
    }
    return gRegistry;
}

// The reference the new handle takes on a cached node.
KrzObjectFilter Share(KrzObjectFilterNode* node) noexcept
{
    // The handle's constructor takes over a reference without adding one. Without this step the
    // handle's destructor would drop the registry's own reference.
    node->AddRef();
    return KrzObjectFilter(node);
}

// The registry's node for the class, made on first request; null when memory is short. The
// registry holds it until its teardown.
KrzObjectFilterNode* ClassNode(const KrzClassInfo& classInfo, bool exact) noexcept
{
    Registry* registry = GetRegistry();
    if (registry == nullptr) return nullptr;
    NodeMap& map = exact ? registry->exactClasses : registry->classes;
    const void* key = classInfo.GetRecord();
    ClassMemo& memo = registry->classMemo[exact ? 1 : 0][MemoSlot(key)];
    // Different keys can share a slot, so the record must match as well. On a mismatch the map
    // decides and its answer overwrites the entry.
    if (memo.node != nullptr && memo.record == key) return memo.node;
    if (auto* found = map.Find(key)) {
        memo = ClassMemo{key, found->element.value};
        return found->element.value;
    }
    ClassFilterNode* node = NewNode<ClassFilterNode>(classInfo, exact);
    if (node == nullptr) return nullptr;
    if (map.Insert(key, node).node == nullptr) {
        // The map did not take the node, so its count is still 1 and this release destroys it. The
        // memo is written only after a successful insert and cannot name a freed node.
        node->Release();
        return nullptr;
    }
    memo = ClassMemo{key, node};
    return node;  // the creator's reference now belongs to the map
}

KrzObjectFilter ClassFilter(const KrzClassInfo& classInfo, bool exact) noexcept
{
    KrzObjectFilterNode* node = ClassNode(classInfo, exact);
    return node ? Share(node) : KrzObjectFilter();
}

// Drops the references a map holds, then empties it. Pass true where the keys are nodes (the inner
// pair maps and the NOT map) and false for the class maps, whose keys would be wrongly cast to
// nodes.
void ReleaseNodeMap(NodeMap& map, bool keysHoldReferences) noexcept
{
    for (auto* entry = map.GetFirst(); entry != nullptr; entry = NodeMap::GetNext(entry)) {
        if (keysHoldReferences)
            static_cast<KrzObjectFilterNode*>(const_cast<void*>(entry->element.key))->Release();
        entry->element.value->Release();
    }
    map.Clear();
}

void ReleasePairMap(PairMap& map) noexcept
{
    for (auto* entry = map.GetFirst(); entry != nullptr; entry = PairMap::GetNext(entry)) {
        NodeMap* inner = entry->element.value;
        ReleaseNodeMap(*inner, true);
        // The inner map was built by placement new in KrzMalloc memory, so it is destroyed and
        // freed by hand, after its entries have given up their references.
        inner->~NodeMap();
        KrzFree(inner);
        static_cast<KrzObjectFilterNode*>(const_cast<void*>(entry->element.key))->Release();
    }
    map.Clear();
}

// The registry's AND or OR node of the two, made on first request; null for a null operand or
// when memory is short. The registry holds it until its teardown.
KrzObjectFilterNode* BinaryNode(KrzObjectFilterNode* first, KrzObjectFilterNode* second, bool isOr) noexcept
{
    // Accepting null here lets callers nest node lookups without checking each one: a failed
    // operand simply gives a failed combination.
    if (first == nullptr || second == nullptr) return nullptr;
    Registry* registry = GetRegistry();
    if (registry == nullptr) return nullptr;
    PairMemo& memo = registry->pairMemo[isOr ? 1 : 0][MemoSlot(first, second)];
    if (memo.node != nullptr && memo.first == first && memo.second == second) return memo.node;
    PairMap& outer = isOr ? registry->ors : registry->ands;
    NodeMap* inner = nullptr;
    if (auto* found = outer.Find(static_cast<const void*>(first))) {
        inner = found->element.value;
    } else {
        void* memory = KrzMalloc(sizeof(NodeMap));
        if (memory == nullptr) return nullptr;
        inner = ::new (memory) NodeMap();
        if (outer.Insert(first, inner).node == nullptr) {
            inner->~NodeMap();
            KrzFree(inner);
            return nullptr;
        }
        // Taken after the insert succeeded, so the failure path above has nothing to undo. It
        // keeps the operand alive, and its address from being reused by another node, while it
        // serves as a key.
        first->AddRef();  // the outer key's reference
    }
    if (auto* found = inner->Find(static_cast<const void*>(second))) {
        memo = PairMemo{first, second, found->element.value};
        return found->element.value;
    }
    BinaryFilterNode* node = NewNode<BinaryFilterNode>(first, second, isOr ? 1 : 0);
    // Failing here can leave an empty inner map behind. That is consistent: the outer map owns it,
    // a later call with the same first operand fills it, and teardown releases it.
    if (node == nullptr) return nullptr;
    if (inner->Insert(second, node).node == nullptr) {
        node->Release();
        return nullptr;
    }
    // Separate from the reference the new node took in its constructor. For a new pair A, B with
    // no inner map yet, A and B each gain two: one as key and one as operand.
    second->AddRef();  // the inner key's reference
    memo = PairMemo{first, second, node};
    return node;
}

KrzObjectFilter BinaryFilter(KrzObjectFilterNode* first, KrzObjectFilterNode* second, bool isOr) noexcept
{
    KrzObjectFilterNode* node = BinaryNode(first, second, isOr);
    return node ? Share(node) : KrzObjectFilter();
}

// The non-exact node for the object base class, which passes the root property of any object
// deriving from it. Null while the link table or the base class is not available.
KrzObjectFilterNode* ObjectBaseNode() noexcept
{
    const KrzConnectionOwnerLink* link = KrzGetConnectionOwnerLink();
    if (link == nullptr || link->getObjectBaseClass == nullptr) return nullptr;
    const KrzClassInfo base = link->getObjectBaseClass();
    return base.IsNull() ? nullptr : ClassNode(base, false);
}

} // namespace

namespace detail {

// The returned interface carries no added reference. A caller that keeps it beyond the registry's
// teardown must call AddRef on it.
KrzConnectionFilter* KrzObjectBaseFilter() noexcept
{
    KrzObjectFilterNode* node = ObjectBaseNode();
    return node ? node->GetConnectionFilter() : nullptr;
}

KrzConnectionFilter* KrzObjectsMatchingFilter(const KrzObjectFilter& criteria) noexcept
{
    // A null criteria handle has a null node, so the result is null rather than a filter that
    // passes all objects. The base goes first, as in KrzObjectsOfClassFilter, so equal requests
    // meet at one node.
    KrzObjectFilterNode* node = BinaryNode(ObjectBaseNode(), criteria.GetNode(), false);
    return node ? node->GetConnectionFilter() : nullptr;
}

KrzConnectionFilter* KrzObjectsOfClassFilter(const KrzClassInfo& classInfo) noexcept
{
    const void* key = classInfo.GetRecord();
    // Reads the pointer directly instead of calling GetRegistry, since a registry that does not
    // exist yet has no memo to offer.
    if (gRegistry != nullptr) {
        const ClassMemo& memo = gRegistry->objectsOfClass[MemoSlot(key)];
        if (memo.node != nullptr && memo.record == key) return memo.node->GetConnectionFilter();
    }
    KrzObjectFilterNode* node = BinaryNode(ObjectBaseNode(), ClassNode(classInfo, false), false);
    // A non-null node also proves that the registry exists, because BinaryNode obtained it, so the
    // store below can use gRegistry unchecked.
    if (node == nullptr) return nullptr;
    // Both operands are keys of the AND map, so the class record's node outlives this entry.
    gRegistry->objectsOfClass[MemoSlot(key)] = ClassMemo{key, node};
    return node->GetConnectionFilter();
}

} // namespace detail

void KrzObjectFilterNode::Release() noexcept
{
    if (--mRefCount > 0) return;
    // The destructor is virtual, so a combined node releases its operands here, and that can free
    // a whole tree. The explicit call and KrzFree mirror the placement new in NewNode.
    this->~KrzObjectFilterNode();
    KrzFree(this);
}

// The interface is a member of its node and has no count of its own. References taken through it
// keep the whole node alive.
KrzConnectionFilter* KrzObjectFilterNode::Interface::AddRef() noexcept
{
    mNode->AddRef();
    return this;
}

void KrzObjectFilterNode::Interface::Release() noexcept { mNode->Release(); }

std::uint32_t KrzObjectFilterNode::Interface::GetKind() const noexcept { return mNode->GetKind(); }

bool KrzObjectFilterNode::Interface::Evaluate(const KrzConnectionPoint* point) const noexcept
{
    const KrzPropertyConnectionRecord* owner = point ? point->GetOwner() : nullptr;
    // A point without an owner record fails whatever the filter is, a NOT included, because the
    // node is not asked at all.
    if (owner == nullptr) return false;
    return mNode->Evaluate(KrzPropertyRef(owner->table, owner->id));
}

// The connection type does not affect the answer.
bool KrzObjectFilterNode::Interface::Evaluate(const KrzConnectionPoint* point, std::uint32_t) const noexcept
{
    return Evaluate(point);
}

// A long list's ends lie in scattered blocks, each reached through the one before (point, its
// record, the table, the owner object): each level is read for a whole block of entries before the
// next, so the loads of one level overlap instead of waiting on each other entry by entry.
void KrzObjectFilterNode::Interface::EvaluateEntries(const KrzConnectionEntry* entries, std::int32_t count,
                                                     bool* passes) const noexcept
{
    // Bounds the arrays on the stack; longer lists go round the outer loop. A count of 150 is
    // handled as blocks of 64, 64 and 22.
    constexpr std::int32_t kBlock = 64;
    const KrzPropertyConnectionRecord* records[kBlock];
    KrzPropertyTable* roots[kBlock];  // the table of an object's root property, else null
    KrzClassInfo classes[kBlock];
    const KrzConnectionOwnerLink* link = KrzGetConnectionOwnerLink();
    const bool classesKnown = link != nullptr && link->getClassInfo != nullptr;
    for (std::int32_t start = 0; start < count; start += kBlock) {
        const std::int32_t block = count - start < kBlock ? count - start : kBlock;
        const KrzConnectionEntry* part = entries + start;
        for (std::int32_t k = 0; k < block; ++k) records[k] = part[k].point ? part[k].point->GetOwner() : nullptr;
        for (std::int32_t k = 0; k < block; ++k) {
            const KrzPropertyConnectionRecord* record = records[k];
            // The same root test as in ObjectClassOf, with a missing table counting as no root.
            // The two must stay in step, or lists and single points would get different answers.
            roots[k] = record && record->table && record->id == 0 ? record->table : nullptr;
        }
        for (std::int32_t k = 0; k < block; ++k) {
            KrzObject* owner = roots[k] ? roots[k]->GetOwner() : nullptr;
            // Written for each entry of the block, so no class from the previous block can linger.
            classes[k] = owner && classesKnown ? link->getClassInfo(owner) : KrzClassInfo();
        }
        // Lists hold runs of one class: the last answer is reused while the class repeats.
        bool lastRoot = false;
        KrzClassInfo lastClass;
        // The value -1 both forces the first query and stands for an unknown answer. After an
        // unknown answer each entry is asked again and then goes through Evaluate.
        int lastAnswer = -1;
        for (std::int32_t k = 0; k < block; ++k) {
            bool* pass = passes + start + k;
            // Fails as in Evaluate for a single point. The last answer is left alone, so a run of
            // one class continues across the gap.
            if (records[k] == nullptr) {
                *pass = false;
                continue;
            }
            const bool isRoot = roots[k] != nullptr;
            // The root flag belongs to the comparison because a null class is ambiguous: an inner
            // property and a root of unknown class both have it, yet the property filter tells
            // them apart. Three roots of class A followed by an inner property cost two queries
            // when the node can answer them.
            if (lastAnswer < 0 || isRoot != lastRoot || classes[k] != lastClass) {
                lastRoot = isRoot;
                lastClass = classes[k];
                lastAnswer = mNode->EvaluateKnown(isRoot, classes[k]);
            }
            *pass = lastAnswer >= 0 ? lastAnswer != 0
                                    : mNode->Evaluate(KrzPropertyRef(records[k]->table, records[k]->id));
        }
    }
}

// Classes derive along one parent chain, so an object that derives from two classes derives from
// each through the other: two required classes of which neither derives from the other exclude
// each other.
bool KrzObjectFilterNode::Interface::IsDisjoint(const KrzConnectionFilter* other) const noexcept
{
    // False means that exclusion was not proven, not that the filters overlap.
    if (other == nullptr || other == this) return false;
    const std::uint32_t kind = other->GetKind();
    // The cast below is valid only for an interface embedded in a filter node, so kinds outside
    // the range from KindBinary to KindProperty are turned away first.
    if (kind <= KrzObjectFilterNode::KindBase || kind > KrzObjectFilterNode::KindProperty) return false;
    const KrzClassInfo mine = mNode->GetRequiredClass();
    const KrzClassInfo theirs = static_cast<const Interface*>(other)->mNode->GetRequiredClass();
    // Sibling classes B and C, both derived from A, give true. A and B give false, since an object
    // of B passes both, and a filter that promises no class gives false as well.
    return !mine.IsNull() && !theirs.IsNull() && !mine.Is(theirs) && !theirs.Is(mine);
}

bool KrzObjectFilterNode::Interface::IsEqual(const KrzConnectionFilter* other) const noexcept
{
    if (other == nullptr || other->GetKind() != mNode->GetKind()) return false;
    // Comes before the base kind test, so a node of base kind is equal to itself but to no other
    // node.
    if (other == this) return true;
    // Only filter nodes answer filter-node kinds.
    if (mNode->GetKind() == KrzObjectFilterNode::KindBase) return false;
    // Compares structure rather than addresses, so a node kept from before a teardown can equal
    // one made by the next registry.
    return mNode->IsEqual(static_cast<const Interface*>(other)->mNode);
}

KrzObjectFilter::KrzObjectFilter(const KrzObjectFilter& other) noexcept : mNode(other.mNode)
{
    if (mNode) mNode->AddRef();
}

KrzObjectFilter& KrzObjectFilter::operator=(const KrzObjectFilter& other) noexcept
{
    // The new reference comes before the old one is dropped. On self-assignment with a count of 1,
    // releasing first would destroy the node that is about to be stored.
    if (other.mNode) other.mNode->AddRef();
    if (mNode) mNode->Release();
    mNode = other.mNode;
    return *this;
}

KrzObjectFilter::~KrzObjectFilter()
{
    if (mNode) mNode->Release();
}

KrzObjectFilter KrzObjectFilter::ObjectClass(const KrzClassInfo& classInfo) noexcept
{
    return ClassFilter(classInfo, false);
}

KrzObjectFilter KrzObjectFilter::ExactClass(const KrzClassInfo& classInfo) noexcept
{
    return ClassFilter(classInfo, true);
}

KrzObjectFilter KrzObjectFilter::IsProperty() noexcept
{
    Registry* registry = GetRegistry();
    if (registry == nullptr) return KrzObjectFilter();
    // Made once and then shared. The creator's reference stays with the registry until teardown,
    // and after a failed allocation the next call tries again.
    if (registry->isProperty == nullptr) {
        registry->isProperty = NewNode<PropertyFilterNode>();
        if (registry->isProperty == nullptr) return KrzObjectFilter();
    }
    return Share(registry->isProperty);
}

KrzObjectFilter KrzObjectFilter::And(const KrzObjectFilter& other) const noexcept
{
    return BinaryFilter(mNode, other.mNode, false);
}

KrzObjectFilter KrzObjectFilter::Or(const KrzObjectFilter& other) const noexcept
{
    return BinaryFilter(mNode, other.mNode, true);
}

KrzObjectFilter KrzObjectFilter::Not() const noexcept
{
    if (mNode == nullptr) return KrzObjectFilter();
    Registry* registry = GetRegistry();
    if (registry == nullptr) return KrzObjectFilter();
    // Looked up by operand node, with no memo in front. Double negation is not folded: negating a
    // NOT makes another node instead of returning the original operand.
    if (auto* found = registry->nots.Find(static_cast<const void*>(mNode))) return Share(found->element.value);
    NotFilterNode* node = NewNode<NotFilterNode>(mNode);
    if (node == nullptr) return KrzObjectFilter();
    if (registry->nots.Insert(mNode, node).node == nullptr) {
        // The node's destructor gives back the reference it took on the operand, so a failed
        // insert leaves the operand's count as it was.
        node->Release();
        return KrzObjectFilter();
    }
    mNode->AddRef();  // the key's reference
    return Share(node);
}

void KrzQueryRegistry::Destroy() noexcept
{
    Registry* registry = gRegistry;
    if (registry == nullptr) return;
    // Cleared before any release, so from here on Exists reports false and the memos, which hold
    // no references, can no longer be reached through the global.
    gRegistry = nullptr;
    // Combinations first: their releases may free operands that the class maps still hold.
    ReleasePairMap(registry->ands);
    ReleasePairMap(registry->ors);
    // A NOT can be an operand of an AND or OR, and the other way round. Each parent holds its own
    // references, so a node lasts until its last user lets go, whichever map is emptied first.
    ReleaseNodeMap(registry->nots, true);
    ReleaseNodeMap(registry->classes, false);
    ReleaseNodeMap(registry->exactClasses, false);
    if (registry->isProperty) registry->isProperty->Release();
    // Runs after the maps were emptied by hand, because the entries are raw pointers whose
    // references must be released explicitly.
    registry->~Registry();
    KrzFree(registry);
}

bool KrzQueryRegistry::Exists() noexcept { return gRegistry != nullptr; }

} // namespace krzsdk
