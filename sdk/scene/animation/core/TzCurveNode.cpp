// Curve-node core: the record, construction and destruction, the channel tree, curves and links,
// flags, change notifications and the copies.
#include "scene/animation/core/TzCurveNode.h"

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <new>

namespace krzsdk {

using namespace tzdetail;

// ---------------------------------------------------------------------------------------------
// Allocation and identity

void* TzCurveNode::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The memory comes from KrzMalloc, so a failure gives null. As this form is noexcept, the
    // language then skips the constructor and the new expression itself yields null, which the
    // callers test.
    return KrzMalloc(size);
}

void TzCurveNode::operator delete(void* memory) noexcept
{
    KrzFree(memory);
}

// The language pairs this form with the nothrow new above and would call it if a constructor threw
// during such an allocation.
void TzCurveNode::operator delete(void* memory, const std::nothrow_t&) noexcept
{
    KrzFree(memory);
}

// The reference count is not raised here: the constructor of the node that receives the record
// takes the reference. Null means that memory ran out or that a non-empty text came out empty
// after the copy.
TzCurveNodeIdentity* TzCurveNode::NewIdentity(const char* name, const char* userName,
                                              const KrzDataTypeTraits* dataType) noexcept
{
    void* memory = KrzMalloc(sizeof(TzCurveNodeIdentity));
    if (!memory) return nullptr;
    auto* identity = ::new (memory) TzCurveNodeIdentity();
    identity->name = name;
    identity->userName = userName;
    identity->dataType = dataType;
    // A text that could not be copied would leave the node nameless.
    if ((name && *name && identity->name.IsEmpty()) || (userName && *userName && identity->userName.IsEmpty())) {
        // The record was built by placement new in raw memory, so it needs an explicit destructor
        // call before KrzFree. ReleaseIdentity ends a record in the same way.
        identity->~TzCurveNodeIdentity();
        KrzFree(memory);
        return nullptr;
    }
    return identity;
}

void TzCurveNode::ReleaseIdentity(TzCurveNodeIdentity* identity) noexcept
{
    // The count drops as part of the test, so each call gives up one reference, and the record
    // goes when the last holder lets go.
    if (!identity || --identity->refCount > 0) return;
    identity->~TzCurveNodeIdentity();
    KrzFree(identity);
}

// A new node is the root of its own layer chain until SetLayerChannel links it below another one.
// The identity is shared by counting, never copied.
TzCurveNode::TzCurveNode(TzCurveNodeIdentity* identity, std::int32_t layerType, std::int32_t layerId) noexcept
    : mIdentity(identity), mLayerRoot(this), mLayerId(layerId)
{
    if (mIdentity) ++mIdentity->refCount;
    // SetLayerType does the range check, so a type outside the range leaves the member at its
    // initial value. The node has no channels yet, so no W channel is added or removed here.
    SetLayerType(layerType, nullptr);
}

TzCurveNode* TzCurveNode::Allocate(TzCurveNodeIdentity* identity, std::int32_t layerType, std::int32_t layerId) noexcept
{
    TzCurveNode* node = new (std::nothrow) TzCurveNode(identity, layerType, layerId);
    // With no node built, nobody holds a fresh identity, and it would leak. A record whose count
    // is above zero belongs to other nodes and is left alone.
    if (!node && identity && identity->refCount == 0) ReleaseIdentity(identity);
    return node;
}

TzCurveNode* TzCurveNode::Create(const char* name, const char* userName, const KrzDataTypeTraits* dataType,
                                 std::int32_t layerType, std::int32_t layerId) noexcept
{
    TzCurveNodeIdentity* identity = NewIdentity(name, userName, dataType);
    return identity ? Allocate(identity, layerType, layerId) : nullptr;
}

TzCurveNode* TzCurveNode::Create(const char* name, const KrzDataTypeTraits* dataType, std::int32_t layerType,
                                 std::int32_t layerId) noexcept
{
    // A channel of the time warp type gets an empty user name; other channels use their name for
    // both texts.
    const bool timeWarp = dataType && dataType == Types().timeWarp;
    return Create(name, timeWarp ? "" : name, dataType, layerType, layerId);
}

TzCurveNode* TzCurveNode::CreateByTypeName(const char* name, const char* userName, const char* typeName,
                                           std::int32_t layerType, std::int32_t layerId) noexcept
{
    // A null type name gives a node without a data type, which GetDataTypeName reports as an empty
    // string.
    return Create(name, userName, typeName ? KrzDataTypeTraits::FindByName(typeName) : nullptr, layerType, layerId);
}

// The derived node shares the identity record of its source, so a later SetUserName on either one
// shows in both. Channels, curves, layers and warp are not copied, and the layer id starts at 0.
TzCurveNode* TzCurveNode::CreateDerived(TzCurveNode* source) noexcept
{
    if (!source) return nullptr;
    TzCurveNode* node = new (std::nothrow) TzCurveNode(source->mIdentity, source->mLayerType, 0);
    if (!node) return nullptr;
    // This is a plain pointer: no reference is counted, so it does not keep the source alive.
    node->mSource = source;
    node->mQuaternionInterpolation = source->mQuaternionInterpolation;
    node->mRotationOrder = source->mRotationOrder;
    node->mCandidateState = source->mCandidateState;
    node->mCandidateCacheState = source->mCandidateCacheState;
    for (int i = 0; i < CandidateCapacity; ++i) node->mCandidateValues[i] = source->mCandidateValues[i];
    node->mCandidateTime = source->mCandidateTime;
    return node;
}

void TzCurveNode::Destroy(TzCurveNode* node) noexcept
{
    delete node;
}

TzCurveNode::~TzCurveNode()
{
    // Callbacks hear of the destruction first, while channels, curve and links are still in place.
    // The notifier goes next, so the teardown below reports nothing more for this node.
    NotifyChange(ChangeDestroyed);
    if (mNotifier) {
        mNotifier->~TzCurveNodeNotifier();
        KrzFree(mNotifier);
        mNotifier = nullptr;
    }
    RemoveAllChannels();
    // A node that is deleted directly takes itself out of its parent's list, or the parent would
    // keep a dangling pointer and delete it again. DetachChannel clears mParent beforehand, so
    // this search is skipped for channels removed through an owning parent.
    if (mParent) {
        const std::int32_t index = mParent->mChannels.Find(this);
        if (index >= 0) mParent->mChannels.RemoveAt(index);
    }
    ReleaseIdentity(mIdentity);
    mIdentity = nullptr;
    mChannels.Free();
}

void TzCurveNode::ReleaseLink(TzCurveNode* node) noexcept
{
    // A warp's own warp is released after it, in this loop: warp chains may be long.
    while (node) {
        // A warp still in use keeps its own warps, so the walk ends here. Example: A has count 1
        // and its warp B has count 2; A is deleted, B drops to 1 and stays.
        if (--node->mReferenceCount > 0) return;
        TzCurveNode* next = node->mTimeWarp;
        // The link is cut before the delete, because the destructor releases mTimeWarp too and
        // would otherwise take the next warp's reference a second time.
        node->mTimeWarp = nullptr;
        delete node;
        node = next;
    }
}

// Each node is unlinked before it is deleted, since its destructor would otherwise delete the rest
// of the chain recursively. Unlike ReleaseLink, the walk goes on past a node that is still
// referenced; that node survives, but cut off from the chain.
void TzCurveNode::DeleteChain(TzCurveNode* node) noexcept
{
    while (node) {
        TzCurveNode* next = node->mLayerChannel;
        node->mLayerChannel = nullptr;
        if (--node->mReferenceCount <= 0) delete node;
        node = next;
    }
}

// ---------------------------------------------------------------------------------------------
// The channel tree

bool TzCurveNode::IsSelfOrAncestor(const TzCurveNode* node) const noexcept
{
    // Parent links are not kept by every insertion (sorted or borrowed channels): the candidate's
    // own tree is searched for this node.
    return node == this || node->HasChannel(this, true);
}

// On false the child still belongs to the caller, who must delete or keep it. A child whose own
// tree holds this node is refused, since the recursive walks over channels would never end.
bool TzCurveNode::InsertChannel(std::int32_t position, TzCurveNode* child, bool setParent) noexcept
{
    if (!child || IsSelfOrAncestor(child)) return false;
    // Held twice, a channel would be deleted twice.
    if (!(mFlags & FlagBorrowedChannels) && child->mParent == this) return false;
    // Positions outside the list are clamped: with three channels, -1 becomes 0 and 9 becomes 3,
    // which appends.
    if (position < 0) position = 0;
    if (position > mChannels.GetCount()) position = mChannels.GetCount();
    if (mChannels.InsertAt(position, child) < 0) return false;
    // A node with borrowed channels leaves their parent link untouched, so it keeps pointing to
    // whatever parent it had.
    if (setParent && !(mFlags & FlagBorrowedChannels)) child->SetParent(this);
    return true;
}

// This clears more than the channels: the curve, the layer chain below and the time warp go as
// well. The destructor relies on it to release all that the node holds.
void TzCurveNode::RemoveAllChannels() noexcept
{
    const bool borrowed = (mFlags & FlagBorrowedChannels) != 0;
    // Going from last to first keeps the remaining indexes valid while entries are removed.
    // Borrowed channels are only taken off the list, owned ones are deleted.
    for (std::int32_t i = mChannels.GetCount() - 1; i >= 0; --i) {
        if (borrowed) DetachChannel(i);
        else RemoveChannel(i);
    }
    mChannels.Free();
    TzCurve::Destroy(mCurve);
    mCurve = nullptr;
    // The member is cleared before the chain is deleted, so a callback that runs during the
    // deletion does not find a half-deleted chain through this node.
    TzCurveNode* layer = mLayerChannel;
    mLayerChannel = nullptr;
    DeleteChain(layer);
    mLayerRoot = this;
    TzCurveNode* warp = mTimeWarp;
    mTimeWarp = nullptr;
    ReleaseLink(warp);
}

std::int32_t TzCurveNode::AddChannel(TzCurveNode* child) noexcept
{
    if (!InsertChannel(mChannels.GetCount(), child, true)) return -1;
    return mChannels.GetCount() - 1;
}

// The child is not deleted: with an owning parent, whoever detaches it becomes responsible for it.
void TzCurveNode::DetachChannel(std::int32_t index) noexcept
{
    TzCurveNode* child = GetChannel(index);
    if (!child) return;
    if (!(mFlags & FlagBorrowedChannels)) child->SetParent(nullptr);
    mChannels.RemoveAt(index);
}

void TzCurveNode::RemoveChannel(std::int32_t index) noexcept
{
    TzCurveNode* child = GetChannel(index);
    if (!child) return;
    // Detaching comes first, so that the child's destructor finds no owning parent and does not
    // search this list again.
    DetachChannel(index);
    delete child;
}

std::int32_t TzCurveNode::GetChannelCount() const noexcept
{
    return mChannels.GetCount();
}

TzCurveNode* TzCurveNode::GetChannel(std::int32_t index) const noexcept
{
    // An index outside the list gives null, so the -1 of a failed FindChannelIndex can be passed
    // straight in.
    return index >= 0 && index < mChannels.GetCount() ? mChannels[index] : nullptr;
}

bool TzCurveNode::HasChannel(const TzCurveNode* node, bool recursive) const noexcept
{
    for (TzCurveNode* channel : mChannels) {
        if (channel == node) return true;
        if (recursive && channel->HasChannel(node, true)) return true;
    }
    return false;
}

// Looks at direct channels only; FindChannelByDataTypeDeep also descends. A null type matches the
// first channel that has no data type.
TzCurveNode* TzCurveNode::FindChannelByDataType(const KrzDataTypeTraits* type) const noexcept
{
    for (TzCurveNode* channel : mChannels) {
        if (channel->GetDataType() == type) return channel;
    }
    return nullptr;
}

std::int32_t TzCurveNode::GetChannelIndex(const TzCurveNode* node) const noexcept
{
    for (std::int32_t i = 0; i < mChannels.GetCount(); ++i) {
        if (mChannels[i] == node) return i;
    }
    return -1;
}

std::int32_t TzCurveNode::FindChannelIndex(const char* name) const noexcept
{
    for (std::int32_t i = 0; i < mChannels.GetCount(); ++i) {
        if (NamesEqualIgnoringCase(mChannels[i]->GetName(), name)) return i;
    }
    return -1;
}

// Sets the back link alone and leaves both channel lists as they are. Callers must keep link and
// list in step, because the destructor uses the link to find the list.
void TzCurveNode::SetParent(TzCurveNode* node) noexcept
{
    mParent = node;
}

TzCurveNode* TzCurveNode::GetParent() const noexcept
{
    return mParent;
}

// The list must already be in name order, ignoring case. The child goes before the first name that
// is not smaller: with A and C present, b lands at position 1, and a second B would go in front of
// it.
std::int32_t TzCurveNode::AddChannelSorted(TzCurveNode* child) noexcept
{
    if (!child) return -1;
    std::int32_t position = mChannels.GetCount();
    for (std::int32_t i = 0; i < mChannels.GetCount(); ++i) {
        if (CompareNamesIgnoringCase(mChannels[i]->GetName(), child->GetName()) >= 0) {
            position = i;
            break;
        }
    }
    // No parent link is set, so the destructor of such a channel cannot take it off this list.
    // Remove it through this node, with RemoveChannel or RemoveChannelNode.
    return InsertChannel(position, child, false) ? position : -1;
}

// Does nothing for a node that is not a direct channel; otherwise the child is deleted, not just
// unlisted.
void TzCurveNode::RemoveChannelNode(TzCurveNode* child) noexcept
{
    const std::int32_t index = mChannels.Find(child);
    if (!child || index < 0) return;
    if (!(mFlags & FlagBorrowedChannels)) child->SetParent(nullptr);
    mChannels.RemoveAt(index);
    delete child;
}

// ---------------------------------------------------------------------------------------------
// Identity

const char* TzCurveNode::GetName() const noexcept
{
    return mIdentity ? mIdentity->name.Text() : "";
}

const char* TzCurveNode::GetUserName() const noexcept
{
    return mIdentity ? mIdentity->userName.Text() : "";
}

void TzCurveNode::SetUserName(const char* text) noexcept
{
    // The record is shared, so the new text shows in each node that holds the same identity,
    // derived nodes included.
    if (mIdentity) mIdentity->userName = text;
}

const KrzDataTypeTraits* TzCurveNode::GetDataType() const noexcept
{
    return mIdentity ? mIdentity->dataType : nullptr;
}

const char* TzCurveNode::GetDataTypeName() const noexcept
{
    const KrzDataTypeTraits* type = GetDataType();
    return type && type->GetName() ? type->GetName() : "";
}

// Null is accepted and leaves the node without identity; the getters then return empty strings and
// a null type.
void TzCurveNode::SetIdentity(TzCurveNodeIdentity* record) noexcept
{
    if (record == mIdentity) return;
    if (record) ++record->refCount;
    ReleaseIdentity(mIdentity);
    mIdentity = record;
}

// ---------------------------------------------------------------------------------------------
// Curves

TzCurve* TzCurveNode::SetCurve(TzCurve* curve, bool destroyOld) noexcept
{
    // Setting the curve already held changes nothing and notifies nobody.
    if (curve == mCurve) return nullptr;
    TzCurve* old = mCurve;
    // Without destroyOld the old curve is returned and becomes the caller's to destroy. The calls
    // in this file that ignore the result are made on nodes without a curve, so nothing is lost
    // there.
    if (destroyOld) {
        TzCurve::Destroy(old);
        old = nullptr;
    }
    mCurve = curve;
    NotifyChange(ChangeCurve);
    return old;
}

// Takes over the curve and destroys a different old one. Unlike SetCurve it also notifies when the
// curve is the same, which suits a curve that was edited in place.
void TzCurveNode::ReplaceCurve(TzCurve* curve) noexcept
{
    if (curve != mCurve) TzCurve::Destroy(mCurve);
    mCurve = curve;
    NotifyChange(ChangeCurve);
}

// Only leaves, nodes without channels, receive a curve. A curve that cannot be created is skipped
// silently; HasAllCurves tells whether the tree is complete.
void TzCurveNode::EnsureCurves() noexcept
{
    if (mChannels.GetCount() == 0) {
        if (!mCurve) {
            if (TzCurve* curve = TzCurve::Create()) SetCurve(curve, false);
        }
        return;
    }
    for (TzCurveNode* channel : mChannels) channel->EnsureCurves();
}

bool TzCurveNode::HasAllCurves() const noexcept
{
    // A node with channels is judged by its leaves alone; a curve of its own does not count.
    if (mChannels.GetCount() == 0) return mCurve != nullptr;
    for (TzCurveNode* channel : mChannels) {
        if (!channel->HasAllCurves()) return false;
    }
    return true;
}

// Searches direct channels only. A channel created here has no data type, and it comes back
// without a curve if that could not be created, so callers that ask for one must still check.
TzCurveNode* TzCurveNode::GetOrCreateChannel(const char* name, bool withCurve) noexcept
{
    TzCurveNode* channel = GetChannel(FindChannelIndex(name));
    if (!channel) {
        channel = Create(name, nullptr, 0, 0);
        if (!channel) return nullptr;
        if (AddChannel(channel) < 0) {
            // A refused channel is still owned here and must be deleted, or it would leak.
            delete channel;
            return nullptr;
        }
    }
    if (withCurve && !channel->mCurve) {
        if (TzCurve* curve = TzCurve::Create()) channel->SetCurve(curve, false);
    }
    return channel;
}

TzCurveNode* TzCurveNode::FindChannel(const char* name) const noexcept
{
    const KnownTypes& types = Types();
    const KrzDataTypeTraits* shortType = nullptr;
    // A single letter T, R or S, in either case, also matches by data type, so translation,
    // rotation and scaling are found even under other names.
    if (name && name[0] && !name[1]) {
        switch (name[0]) {
        case 'T': case 't': shortType = types.lclTranslation; break;
        case 'R': case 'r': shortType = types.lclRotation; break;
        case 'S': case 's': shortType = types.lclScaling; break;
        default: break;
        }
    }
    // The search goes depth first: the whole subtree of one channel is tried before its next
    // sibling. A match deep below the first channel therefore wins over a direct match on the
    // second.
    for (TzCurveNode* channel : mChannels) {
        if (NamesEqualIgnoringCase(channel->GetName(), name)) return channel;
        if (shortType && channel->GetDataType() == shortType) return channel;
        if (TzCurveNode* found = channel->FindChannel(name)) return found;
    }
    return nullptr;
}

TzCurveNode* TzCurveNode::FindChannelByDataTypeDeep(const KrzDataTypeTraits* type) const noexcept
{
    for (TzCurveNode* channel : mChannels) {
        if (channel->GetDataType() == type) return channel;
        if (TzCurveNode* found = channel->FindChannelByDataTypeDeep(type)) return found;
    }
    return nullptr;
}

// Any of the three arrays may be null; its channels must still exist, but nothing is stored for
// it. The curves stay owned by their nodes.
bool TzCurveNode::GetTranslationRotationScalingCurves(TzCurve* t[3], TzCurve* r[3], TzCurve* s[3]) const noexcept
{
    static const char* const kNodes[3] = {"T", "R", "S"};
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    const KnownTypes& types = Types();
    const KrzDataTypeTraits* fallback[3] = {types.lclTranslation, types.lclRotation, types.lclScaling};
    TzCurve** outputs[3] = {t, r, s};
    for (int n = 0; n < 3; ++n) {
        TzCurveNode* node = FindChannel(kNodes[n]);
        if (!node) node = FindChannelByDataTypeDeep(fallback[n]);
        if (!node) return false;
        for (int a = 0; a < 3; ++a) {
            TzCurveNode* axis = node->GetChannel(node->FindChannelIndex(kAxes[a]));
            // A missing axis or curve ends the call at once, so arrays may be partly filled on
            // false. If rotation lacks Y, t is complete and r holds only its X entry.
            if (!axis || !axis->mCurve) return false;
            if (outputs[n]) outputs[n][a] = axis->mCurve;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Links

void TzCurveNode::SetTimeWarp(TzCurveNode* node) noexcept
{
    if (node == mTimeWarp) return;
    // A warp that reaches this node through its own warps would make evaluation circular.
    for (const TzCurveNode* warp = node; warp; warp = warp->mTimeWarp) {
        if (warp == this) return;
    }
    // The new warp is counted before the old one is released. If the old warp A holds B with count
    // 1 and B becomes the new warp, B rises to 2 and falls back to 1 when A is deleted; the other
    // order would delete B.
    TzCurveNode* old = mTimeWarp;
    mTimeWarp = node;
    if (node) ++node->mReferenceCount;
    ReleaseLink(old);
    NotifyChange(ChangeTimeWarp);
}

// Layer changes are reported on the root of the chain, so a listener there hears of changes at any
// depth. A node without a root reports on itself.
void TzCurveNode::NotifyLayerRoot() noexcept
{
    (mLayerRoot ? mLayerRoot : this)->NotifyChange(ChangeLayers);
}

// The chain that starts at node becomes owned by this one without its reference count being
// raised. Null just unlinks the present chain. A refused link returns silently, so ownership then
// stays with the caller.
void TzCurveNode::SetLayerChannel(TzCurveNode* node, bool deleteOld) noexcept
{
    if (node == mLayerChannel) return;
    if (node) {
        // Linking a node already in either chain would close a loop or drop (and delete) part of it.
        for (const TzCurveNode* current = this; current; current = current->mLayerChannel) {
            if (current == node) return;
        }
        for (const TzCurveNode* current = node; current; current = current->mLayerChannel) {
            if (current == this) return;
        }
    }
    TzCurveNode* old = mLayerChannel;
    mLayerChannel = node;
    if (old) {
        // With deleteOld false the old chain is not returned, so the caller must have fetched its
        // pointer beforehand.
        if (deleteOld) {
            DeleteChain(old);
        } else {
            // An unlinked chain is its own: its nodes must not point to this chain's root.
            for (TzCurveNode* current = old; current; current = current->mLayerChannel) current->mLayerRoot = old;
        }
    }
    // Each node of the new chain takes over this chain's root, because change reports and
    // candidate clearing go through mLayerRoot.
    for (TzCurveNode* current = node; current; current = current->mLayerChannel) current->mLayerRoot = mLayerRoot;
    NotifyLayerRoot();
}

// Keeps the channel count in line with the type: three for Euler rotation, four for quaternion.
// Other types accept whatever count there is, and setting the current type returns true without
// looking at the channels.
bool TzCurveNode::SetLayerType(std::int32_t type, TzCurveNode* layerRoot) noexcept
{
    if (type < LayerAdditive || type > LayerQuaternion) return false;
    if (type == mLayerType) return true;
    const std::int32_t count = mChannels.GetCount();
    const std::int32_t wanted = type == LayerEulerRotation ? 3 : (type == LayerQuaternion ? 4 : count);
    if (wanted != count) {
        // Going from three channels to quaternion appends W at index 3 with a curve of its own.
        // Counts other than three, such as the 0 of a node under construction, get no extra
        // channel.
        if (count == 3 && type == LayerQuaternion) {
            TzCurveNode* w = Create("W", Types().number, 0, mLayerId);
            if (w && AddChannel(w) >= 0) {
                if (TzCurve* curve = TzCurve::Create()) w->SetCurve(curve, false);
                if (layerRoot) w->SetLayerRoot(layerRoot);
            } else {
                delete w;
            }
        } else if (count == 4 && type == LayerEulerRotation && mLayerType == LayerQuaternion) {
            // Index 3 is the fourth quaternion channel; it is deleted together with its curve,
            // which leaves three.
            RemoveChannel(3);
        }
    }
    mLayerType = type;
    return true;
}

void TzCurveNode::SetQuaternionInterpolation(std::uint16_t mode) noexcept
{
    // The mode is set on the whole rest of the chain before anybody is notified, so no callback
    // sees mixed modes. Nodes above this one are not touched.
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
        node->mQuaternionInterpolation = mode;
    }
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
        TzCurveNode* root = node->mLayerRoot ? node->mLayerRoot : node;
        // A candidate held at the root is dropped before listeners hear of the change. Nodes that
        // share a root notify it once each, so three layers give three notifications.
        root->ClearCandidate(0, true);
        root->NotifyChange(ChangeLayers);
    }
}

void TzCurveNode::SetRotationOrder(std::uint32_t order) noexcept
{
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) node->mRotationOrder = order;
}

// The node also takes over the source's identity, and so do channels paired by index. Null clears
// the source of this node alone and leaves its channels as they were.
void TzCurveNode::SetSource(TzCurveNode* node) noexcept
{
    mSource = node;
    if (!node || node == this) return;
    SetIdentity(node->mIdentity);
    // Only as many channels as both nodes have are paired: with 3 here and 4 in the source, the
    // fourth source channel is ignored.
    const std::int32_t count = mChannels.GetCount() < node->mChannels.GetCount() ? mChannels.GetCount()
                                                                                 : node->mChannels.GetCount();
    for (std::int32_t i = 0; i < count; ++i) mChannels[i]->SetSource(node->mChannels[i]);
}

void TzCurveNode::SetLink(TzCurveNode* node, bool recursive) noexcept
{
    // A node is never its own link. Passing the node itself with recursive therefore clears the
    // links of the whole channel tree, while null clears this node's link only.
    mLink = node == this ? nullptr : node;
    if (!recursive || !node) return;
    const std::int32_t count = mChannels.GetCount() < node->mChannels.GetCount() ? mChannels.GetCount()
                                                                                 : node->mChannels.GetCount();
    for (std::int32_t i = 0; i < count; ++i) mChannels[i]->SetLink(node->mChannels[i], true);
}

TzCurveNode* TzCurveNode::GetLastLink() noexcept
{
    // Links may form a loop; the walk stops where it would come round again.
    TzCurveNode* slow = this;
    TzCurveNode* fast = this;
    // One pointer takes two steps for each step of the other, so they must meet inside a loop. For
    // A to B to C the result is C; for A and B linked to each other it is A when started from A, a
    // node in the loop rather than an end.
    while (fast->mLink) {
        fast = fast->mLink;
        if (!fast->mLink) break;
        fast = fast->mLink;
        slow = slow->mLink;
        if (slow == fast) return fast;
    }
    return fast;
}

// ---------------------------------------------------------------------------------------------
// Copies

bool TzCurveNode::Adopt(TzCurveNode* copy, TzCurveNode* channelCopy, bool& failed) noexcept
{
    // Takes charge of channelCopy: it is added or deleted. A copy that failed deeper down is still
    // added, so that deleting the topmost copy frees everything, and the result is false because
    // failed is already set.
    if (channelCopy && copy->AddChannel(channelCopy) < 0) {
        delete channelCopy;
        failed = true;
    } else if (!channelCopy) {
        failed = true;
    }
    return !failed;
}

// copyCurves gives curves with content, emptyCurves gives fresh ones, and copyCurves wins if both
// are set; with neither, the copy has no curves. Layers and time warp are not cloned. On failure
// the partial tree is deleted and null returned.
TzCurveNode* TzCurveNode::Clone(bool shareIdentity, bool copyCurves, bool emptyCurves, std::int32_t layerId) noexcept
{
    bool failed = false;
    TzCurveNode* copy = CloneWithin(shareIdentity, copyCurves, emptyCurves, layerId, failed);
    if (failed) {
        delete copy;
        return nullptr;
    }
    return copy;
}

TzCurveNode* TzCurveNode::CloneWithin(bool shareIdentity, bool copyCurves, bool emptyCurves, std::int32_t layerId,
                                      bool& failed) noexcept
{
    TzCurveNode* copy = nullptr;
    if (shareIdentity) {
        copy = CreateDerived(this);
        // With -1 a derived copy keeps the id 0 that CreateDerived gives it, whereas an
        // independent copy below takes this node's own id.
        if (copy && layerId != -1) copy->mLayerId = layerId;
    } else {
        const std::int32_t id = layerId == -1 ? mLayerId : layerId;
        copy = Create(GetName(), GetUserName(), GetDataType(), mLayerType, id);
        if (copy) {
            copy->mLockCount = mLockCount;
            copy->mQuaternionInterpolation = mQuaternionInterpolation;
            copy->ClearCandidate(0, true);
            copy->NotifyChange(ChangeLayers);
            copy->mRotationOrder = mRotationOrder;
            // Only the mark is carried over. The borrowed flag must not be, since the copy owns
            // the channels added to it below.
            copy->mFlags = (copy->mFlags & ~FlagMarked) | (mFlags & FlagMarked);
            if (id != 0) copy->mLayerRoot = mLayerRoot;
        }
    }
    if (!copy) {
        failed = true;
        return nullptr;
    }
    if (mCurve && (copyCurves || emptyCurves)) {
        TzCurve* curve = TzCurve::Create();
        if (!curve) {
            failed = true;
            // The unfinished copy is returned along with the failure flag, so that the caller can
            // still free it.
            return copy;
        }
        if (copyCurves) curve->CopyFrom(mCurve, true);
        copy->SetCurve(curve, false);
    }
    // Channels are appended in order, so indexes match those of the original; SetSource and
    // SetLink pair channels by index.
    for (TzCurveNode* channel : mChannels) {
        if (!Adopt(copy, channel->CloneWithin(shareIdentity, copyCurves, emptyCurves, layerId, failed), failed))
            return copy;
    }
    return copy;
}

void TzCurveNode::CopyFrom(TzCurveNode* other, bool move) noexcept
{
    if (!other || other == this) return;
    CopyContent(other, move);
    SyncLayerChain(other, move);
}

bool TzCurveNode::CopyLayersOf(TzCurveNode* source, TzCurveNode* copy, KrzTimeValue, KrzTimeValue) noexcept
{
    TzCurveNode* sourceLayer = source->mLayerChannel;
    if (!sourceLayer) return true;
    TzCurveNode* layer = copy->CreateLayer(sourceLayer->mLayerId, true);
    // A layer that could not be created counts as a failure only when the copy is layered;
    // otherwise the copy is accepted without layers.
    if (!layer) return !copy->IsLayered();
    layer->mFlags = sourceLayer->mFlags;
    copy->SyncLayerChain(source, false);
    return true;
}

// Follows the CloneWithin pattern: a partial copy may be returned with failed set, and the topmost
// caller deletes it. Curves are cut to the span by TzCurve::Clone.
TzCurveNode* TzCurveNode::CopySpanWithin(KrzTimeValue start, KrzTimeValue stop, bool& failed) noexcept
{
    TzCurveNode* copy = Create(GetName(), GetUserName(), GetDataType(), mLayerType, mLayerId);
    if (!copy) {
        failed = true;
        return nullptr;
    }
    copy->mCandidateState = mCandidateState;
    copy->mCandidateCacheState = mCandidateCacheState;
    for (int i = 0; i < CandidateCapacity; ++i) copy->mCandidateValues[i] = mCandidateValues[i];
    copy->mCandidateTime = mCandidateTime;
    if (mCurve) {
        TzCurve* curve = mCurve->Clone(start, stop);
        if (!curve) {
            failed = true;
            return copy;
        }
        copy->SetCurve(curve, false);
    }
    for (TzCurveNode* channel : mChannels) {
        TzCurveNode* channelCopy = channel->CopySpanWithin(start, stop, failed);
        // Layers of the channels are copied here at each level, but those of the starting node are
        // not; CopySpanWithLayers adds them.
        if (channelCopy && !failed && !CopyLayersOf(channel, channelCopy, start, stop)) failed = true;
        if (!Adopt(copy, channelCopy, failed)) return copy;
    }
    copy->mLayerType = mLayerType;
    copy->mLayerId = mLayerId;
    return copy;
}

TzCurveNode* TzCurveNode::CopySpan(KrzTimeValue start, KrzTimeValue stop) noexcept
{
    bool failed = false;
    TzCurveNode* copy = CopySpanWithin(start, stop, failed);
    if (failed) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// If the layers fail, the finished span copy is given up as well, so the caller gets either both
// or null.
TzCurveNode* TzCurveNode::CopySpanWithLayers(KrzTimeValue start, KrzTimeValue stop) noexcept
{
    TzCurveNode* copy = CopySpan(start, stop);
    if (copy && !CopyLayersOf(this, copy, start, stop)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Flags and locks

void TzCurveNode::SetMarked(bool value, bool channels, bool layers, std::int32_t channelIndex) noexcept
{
    // The rest of the chain first, the last node first, as a chain of calls would do it.
    if (layers && mLayerChannel) {
        NodeList chain;
        bool complete = true;
        for (TzCurveNode* node = mLayerChannel; node && complete; node = node->mLayerChannel) complete = chain.Add(node);
        if (complete) {
            // For a chain this, A, B the order is B, A, this. The layers argument is false, since
            // each node is visited from here and must not walk the rest of the chain again.
            for (std::int32_t i = chain.Count() - 1; i >= 0; --i) chain[i]->SetMarked(value, channels, false, channelIndex);
        } else {
            // If the list cannot grow, the nodes are still marked, but first to last.
            for (TzCurveNode* node = mLayerChannel; node; node = node->mLayerChannel)
                node->SetMarked(value, channels, false, channelIndex);
        }
    }
    // An index of -1 means this node, with its channels on request. Another index changes just
    // that channel and leaves this node's own mark alone; an index outside the list marks nothing
    // here.
    if (channelIndex == -1) {
        mFlags = value ? (mFlags | FlagMarked) : (mFlags & ~FlagMarked);
        if (channels) {
            for (TzCurveNode* channel : mChannels) channel->SetMarked(value, channels, layers, -1);
        }
    } else if (TzCurveNode* channel = GetChannel(channelIndex)) {
        channel->SetMarked(value, channels, layers, -1);
    }
    // Sent even if no mark changed its value.
    NotifyChange(ChangeMarked);
}

// Reaches the whole channel tree but not the layer chain, and sends no notification.
void TzCurveNode::SetLayered(bool value) noexcept
{
    mFlags = value ? (mFlags | FlagLayered) : (mFlags & ~FlagLayered);
    for (TzCurveNode* channel : mChannels) channel->SetLayered(value);
}

// Locks are counted and cover each layer from this node on, with the channels below it. Two Lock
// calls need two Unlock calls.
void TzCurveNode::Lock() noexcept
{
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
        ++node->mLockCount;
        for (TzCurveNode* channel : node->mChannels) channel->Lock();
    }
}

// Must pair with a Lock over the same tree: a channel added in between was not counted up, and its
// count would drop from 0 to -1.
void TzCurveNode::Unlock() noexcept
{
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
        --node->mLockCount;
        for (TzCurveNode* channel : node->mChannels) channel->Unlock();
    }
}

namespace {

// Shared by the four extrapolation setters, which pass the TzCurve method to call. False means
// that there is no curve, or that the node is locked and the caller asked to respect that.
bool ChangeExtrapolation(TzCurveNode& node, TzCurve* curve, bool respectLock, void (TzCurve::*setter)(std::int32_t),
                         std::int32_t value) noexcept
{
    if (!curve || (respectLock && node.IsLocked())) return false;
    curve->KeyModifyBegin();
    (curve->*setter)(value);
    // The change is recorded between KeyModifyBegin and KeyModifyEnd, so it belongs to the same
    // edit as the setter call.
    curve->RecordChange(TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeys, -1);
    curve->KeyModifyEnd();
    return true;
}

} // namespace

bool TzCurveNode::SetPreExtrapolation(std::int32_t mode, bool respectLock) noexcept
{
    return ChangeExtrapolation(*this, mCurve, respectLock, &TzCurve::SetPreExtrapolation, mode);
}

bool TzCurveNode::SetPreExtrapolationCount(std::int32_t count, bool respectLock) noexcept
{
    return ChangeExtrapolation(*this, mCurve, respectLock, &TzCurve::SetPreExtrapolationCount, count);
}

bool TzCurveNode::SetPostExtrapolation(std::int32_t mode, bool respectLock) noexcept
{
    return ChangeExtrapolation(*this, mCurve, respectLock, &TzCurve::SetPostExtrapolation, mode);
}

bool TzCurveNode::SetPostExtrapolationCount(std::int32_t count, bool respectLock) noexcept
{
    return ChangeExtrapolation(*this, mCurve, respectLock, &TzCurve::SetPostExtrapolationCount, count);
}

const float* TzCurveNode::GetCurveColor() const noexcept
{
    return mCurve ? mCurve->GetColor() : nullptr;
}

void TzCurveNode::SetCurveColor(const float* colour) noexcept
{
    if (mCurve && colour) mCurve->SetColor(colour);
}

// ---------------------------------------------------------------------------------------------
// Change notification

bool TzCurveNode::AddChangeCallback(TzCurveNodeCallback function, void* data) noexcept
{
    // The notifier is created with the first callback. Until then NotifyChange returns at once and
    // mChangeCount does not advance.
    if (!mNotifier) {
        void* memory = KrzMalloc(sizeof(TzCurveNodeNotifier));
        if (!memory) return false;
        mNotifier = ::new (memory) TzCurveNodeNotifier();
    }
    // Cancels a release that RemoveChangeCallback put off during a delivery, or the record would
    // be freed with the new callback in it.
    mNotifier->releaseWhenDelivered = false;
    if (mNotifier->callbacks.Add(function) < 0) return false;
    if (mNotifier->userData.Add(data) < 0) {
        // Functions and data are parallel arrays matched by index, so a half-added pair must be
        // undone or later pairs would get the wrong data.
        mNotifier->callbacks.RemoveAt(mNotifier->callbacks.GetCount() - 1);
        return false;
    }
    return true;
}

void TzCurveNode::RemoveChangeCallback(TzCurveNodeCallback function, void* data) noexcept
{
    if (!mNotifier) return;
    TzCurveNodeNotifier& record = *mNotifier;
    const std::int32_t count = record.callbacks.GetCount();
    // Removing the last callback leaves an empty record behind; a further call, made when the list
    // is already empty, frees it.
    if (count == 0) {
        // Deliver and NotifyChange still use the record while callbacks run, so the release is
        // left to NotifyChange once the outermost delivery ends.
        if (record.delivering > 0) {
            record.releaseWhenDelivered = true;
            return;
        }
        record.~TzCurveNodeNotifier();
        KrzFree(mNotifier);
        mNotifier = nullptr;
        return;
    }
    // The same pair may be registered more than once; each call removes one entry, the newest
    // first.
    for (std::int32_t i = count - 1; i >= 0; --i) {
        if (record.callbacks[i] == function && record.userData[i] == data) {
            record.callbacks.RemoveAt(i);
            record.userData.RemoveAt(i);
            return;
        }
    }
}

namespace {

// Calls the callbacks registered when the delivery starts, so that one may add or remove
// callbacks (its own included) while it runs.
void Deliver(TzCurveNode* node, TzCurveNodeNotifier* record, bool lastFirst) noexcept
{
    constexpr std::int32_t kInline = 8;
    TzCurveNodeCallback inlineFunctions[kInline];
    void* inlineData[kInline];
    const std::int32_t count = record->callbacks.GetCount();
    TzCurveNodeCallback* functions = inlineFunctions;
    void** data = inlineData;
    void* heap = nullptr;
    // Up to eight callbacks fit on the stack. Beyond that one block holds both arrays, functions
    // first: with ten callbacks and 8-byte pointers it takes 160 bytes, and the data starts at
    // byte 80.
    if (count > kInline) {
        heap = KrzMalloc((sizeof(TzCurveNodeCallback) + sizeof(void*)) * static_cast<std::size_t>(count));
        if (!heap) return;
        functions = static_cast<TzCurveNodeCallback*>(heap);
        data = reinterpret_cast<void**>(functions + count);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // The lists may change during delivery, so this copy is what gets called. A callback
        // removed by an earlier one is still called this time, so its data must stay valid until
        // the delivery ends.
        functions[i] = record->callbacks[i];
        data[i] = record->userData[i];
    }
    // A count rather than a flag, since a callback may change the node again and start a nested
    // delivery.
    ++record->delivering;
    for (std::int32_t n = 0; n < count; ++n) {
        // With three callbacks, lastFirst gives the order 2, 1, 0; otherwise it is 0, 1, 2.
        const std::int32_t i = lastFirst ? count - 1 - n : n;
        if (functions[i]) functions[i](node, record, data[i]);
    }
    --record->delivering;
    KrzFree(heap);
}

} // namespace

void TzCurveNode::NotifyChange(std::uint32_t mask) noexcept
{
    TzCurveNodeNotifier* record = mNotifier;
    if (!record) return;
    // Masks and count gather in the record, which is passed to the callbacks so that they can read
    // what changed. While notifications are off they stay there until SetNotificationsEnabled or
    // ClearPendingChanges deals with them.
    record->pendingMask |= mask;
    ++record->pendingCount;
    ++mChangeCount;
    if (!record->enabled) return;
    Deliver(this, record, true);
    // Reset after the delivery, not before, because the callbacks read these fields from the
    // record.
    record->pendingMask = 0;
    record->pendingCount = 0;
    // Carries out the release put off by RemoveChangeCallback, but not inside a nested delivery,
    // where the outer one still uses the record.
    if (record->delivering == 0 && record->releaseWhenDelivered && mNotifier == record) {
        record->~TzCurveNodeNotifier();
        KrzFree(record);
        mNotifier = nullptr;
    }
}

bool TzCurveNode::SetNotificationsEnabled(bool enable) noexcept
{
    TzCurveNodeNotifier* record = mNotifier;
    // Without a notifier there is nowhere to keep the setting: the call returns true and
    // GetNotificationsEnabled goes on reporting true.
    if (!record || record->enabled == enable) return true;
    // Changes gathered while off are delivered once, in order of registration. Three changes give
    // one call per callback, with the three masks combined and a pendingCount of 3.
    if (enable && record->pendingCount > 0) {
        Deliver(this, record, false);
        record->pendingMask = 0;
        record->pendingCount = 0;
    }
    // Set after the delivery, so a change that a callback makes meanwhile starts no further
    // delivery; it is only recorded, and the reset above drops it.
    record->enabled = enable;
    return true;
}

bool TzCurveNode::GetNotificationsEnabled() const noexcept
{
    return mNotifier ? mNotifier->enabled : true;
}

// Forgets the gathered changes without telling the callbacks; mChangeCount keeps its value.
void TzCurveNode::ClearPendingChanges() noexcept
{
    if (!mNotifier) return;
    mNotifier->pendingMask = 0;
    mNotifier->pendingCount = 0;
}

} // namespace krzsdk
