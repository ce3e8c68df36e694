// The curve-node and curve handles of the native file code.
#include "scene/animation/objects/KrzAnimHandles.h"

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"

namespace krzsdk {

// --- KrzCurveNodeHandle ----------------------------------------------------------------------------

const char* KrzCurveNodeHandle::GetUserName() const noexcept
{
    return mNode ? mNode->GetUserName() : nullptr;
}

KrzCurveNodeHandle KrzCurveNodeHandle::GetTimeWarp() const noexcept
{
    // No reference is added for the returned handle, so it stays usable only as long as the
    // holders of the warp keep it alive.
    return KrzCurveNodeHandle(mNode ? mNode->GetTimeWarp() : nullptr);
}

KrzCurveNodeHandle KrzCurveNodeHandle::FindLayer(std::int32_t layerId) const noexcept
{
    return KrzCurveNodeHandle(mNode ? mNode->FindLayer(layerId) : nullptr);
}

std::int32_t KrzCurveNodeHandle::GetChannelCount() const noexcept
{
    return mNode ? mNode->GetChannelCount() : 0;
}

TzCurveNode* KrzCurveNodeHandle::GetChannel(std::int32_t index) const noexcept
{
    // The range is checked before the node is asked. With 3 channels, 0 to 2 reach it, while 3 and
    // -1 give null.
    return mNode && index >= 0 && index < mNode->GetChannelCount() ? mNode->GetChannel(index) : nullptr;
}

TzCurve* KrzCurveNodeHandle::GetCurve(std::int32_t index) const noexcept
{
    if (!mNode) return nullptr;
    // -1 stands for the node itself and must be handled before GetChannel, which would turn it
    // into null.
    if (index == -1) return mNode->GetCurve();
    TzCurveNode* channel = GetChannel(index);
    return channel ? channel->GetCurve() : nullptr;
}

void KrzCurveNodeHandle::SetCurve(TzCurve* curve, std::int32_t index) const noexcept
{
    if (!mNode) return;
    // An index that names no channel leaves the holder null, and the call then changes nothing. A
    // null curve is passed on and empties the holder.
    TzCurveNode* holder = index == -1 ? mNode : GetChannel(index);
    if (holder) holder->SetCurve(curve, false);
}

KrzCurveNodeHandle KrzCurveNodeHandle::FindChannel(const char* name) const noexcept
{
    return KrzCurveNodeHandle(mNode && name ? mNode->FindChannel(name) : nullptr);
}

KrzCurveNodeHandle KrzCurveNodeHandle::Create(const char* name) noexcept
{
    return KrzCurveNodeHandle(TzCurveNode::Create(name, name, nullptr, 0, 0));
}

KrzCurveNodeHandle KrzCurveNodeHandle::RetrieveNew(KrzFieldFile* file) noexcept
{
    return KrzCurveNodeHandle(file ? TzCurveNode::RetrieveNew(file, false, false) : nullptr);
}

KrzCurveNodeHandle KrzCurveNodeHandle::RetrieveChildChannel(KrzFieldFile* file, const KrzCurveNodeHandle& parent,
                                                            bool defaultOnly) noexcept
{
    // Returns before the reader is called, so nothing is consumed from the file when the parent is
    // null.
    if (!file || !parent.mNode) return KrzCurveNodeHandle();
    return KrzCurveNodeHandle(TzCurveNode::RetrieveChildChannel(file, parent.mNode, defaultOnly, true, false));
}

KrzCurveNodeHandle KrzCurveNodeHandle::FromSceneCurveNode(KrzAnimCurveNode* curveNode) noexcept
{
    // GetCore empties an existing core and fills it again from the present channels, so channel
    // pointers taken through an earlier handle must not be kept across this call. The core remains
    // the scene node's: end with ReleaseSceneCore, which also clears the node's own pointer, where
    // Destroy would reset only the handle.
    return KrzCurveNodeHandle(curveNode ? curveNode->GetCore(false) : nullptr);
}

void KrzCurveNodeHandle::ReleaseSceneCore(KrzAnimCurveNode* curveNode) noexcept
{
    // Handles that FromSceneCurveNode gave for this node still point to the destroyed core
    // afterwards and must be reset by their holders.
    if (curveNode) curveNode->ReleaseCore();
}

void KrzCurveNodeHandle::Retrieve(KrzFieldFile* file) const noexcept
{
    if (mNode && file) mNode->Retrieve(file, false, false, false);
}

bool KrzCurveNodeHandle::Store(KrzFieldFile* file) const noexcept
{
    return mNode && file && mNode->Store(file, false, true, true, "Channel", true, 4005);
}

void KrzCurveNodeHandle::Destroy() noexcept
{
    if (!mNode) return;
    // A leaf's curve may be shared (a time warp's): it is let go of, not destroyed.
    if (mNode->GetChannelCount() == 0) mNode->SetCurve(nullptr, false);
    // A time warp that cores still hold loses only the maker's reference; the last holder frees it.
    if (mNode->GetReferenceCount() > 1)
        mNode->DropReference();
    else
        TzCurveNode::Destroy(mNode);
    // Only this handle is cleared. Copies made earlier keep the old pointer and must not be used
    // if the node was freed.
    mNode = nullptr;
}

// --- KrzCurveHandle --------------------------------------------------------------------------------

KrzCurveHandle::KrzCurveHandle(KrzObject* object) noexcept
{
    // The class test makes the downcast valid. The pointer is stored as KrzAnimCurveTzCurve
    // because mCurve is untyped and Scene casts it back to exactly that type.
    if (object && object->IsA(KrzAnimCurveTzCurve::ClassId)) {
        mCurve = static_cast<KrzAnimCurveTzCurve*>(object);
        mSceneCurve = true;
    }
}

KrzAnimCurveTzCurve* KrzCurveHandle::Scene() const noexcept
{
    // The flag alone says what the untyped pointer is. Reset leaves the flag set, so the pointer
    // has to be tested as well.
    return mCurve && mSceneCurve ? static_cast<KrzAnimCurveTzCurve*>(mCurve) : nullptr;
}

TzCurve* KrzCurveHandle::GetTzCurve() const noexcept
{
    if (!mCurve) return nullptr;
    // A scene curve is asked for its core on each call, so a core adopted later is picked up. The
    // answer can be null on a non-null handle, when the scene curve has no core, which is why
    // callers test it.
    if (KrzAnimCurveTzCurve* scene = Scene()) return scene->GetTzCurve();
    return static_cast<TzCurve*>(mCurve);
}

float KrzCurveHandle::GetDefaultValue() const noexcept
{
    const TzCurve* core = GetTzCurve();
    return core ? core->GetDefaultValue() : 0.0f;
}

void KrzCurveHandle::SetDefaultValue(float value) const noexcept
{
    if (TzCurve* core = GetTzCurve()) core->SetDefaultValue(value);
}

std::int32_t KrzCurveHandle::KeyGetCount() const noexcept
{
    // A scene curve counts its keys itself; past this line GetTzCurve can only give the bare core
    // or null.
    if (KrzAnimCurveTzCurve* scene = Scene()) return scene->KeyGetCount();
    const TzCurve* core = GetTzCurve();
    return core ? core->KeyGetCount() : 0;
}

void KrzCurveHandle::AdoptTzCurve(TzCurve* core) const noexcept
{
    // On a handle to a bare core nothing happens, and the core passed in stays with the caller.
    if (KrzAnimCurveTzCurve* scene = Scene()) scene->SetTzCurve(core);
}

// One body for four getters: the handle, the scene curve and the core must all have a method
// called Name. Fallback is answered only for a null handle, so GetPreExtrapolation gives 1 there.
#define KRZ_EXTRAPOLATION_GETTER(Name, Fallback)                                    \
    std::int32_t KrzCurveHandle::Name() const noexcept                              \
    {                                                                               \
        if (!mCurve) return Fallback;                                               \
        if (KrzAnimCurveTzCurve* scene = Scene()) return scene->Name();             \
        return static_cast<const TzCurve*>(mCurve)->Name();                         \
    }

KRZ_EXTRAPOLATION_GETTER(GetPreExtrapolation, 1)
KRZ_EXTRAPOLATION_GETTER(GetPreExtrapolationCount, 0)
KRZ_EXTRAPOLATION_GETTER(GetPostExtrapolation, 1)
KRZ_EXTRAPOLATION_GETTER(GetPostExtrapolationCount, 0)

#undef KRZ_EXTRAPOLATION_GETTER

void KrzCurveHandle::Destroy() noexcept
{
    if (!mCurve) return;
    // The two kinds are destroyed in different ways, and Scene reads mCurve to tell them apart, so
    // the pointer may be cleared only afterwards.
    if (KrzAnimCurveTzCurve* scene = Scene())
        scene->Destroy();
    else
        TzCurve::Destroy(static_cast<TzCurve*>(mCurve));
    mCurve = nullptr;
}

void KrzCurveHandle::CopyIntoSceneCurve(KrzAnimCurveTzCurve* sceneCurve, const KrzCurveHandle& handle) noexcept
{
    if (!sceneCurve || handle.IsNull()) return;
    const TzCurve* from = handle.GetTzCurve();
    TzCurve* into = sceneCurve->GetTzCurve();
    // The scene curve keeps its own core object and only the contents change, so pointers to that
    // core stay valid. If either side has no core, nothing is copied.
    if (from && into) into->CopyFrom(from, true);
}

} // namespace krzsdk
