// Layers: slot access, element creation and release, deep copies and the layer's content records.
#include "geometry/KrzLayer.h"

#include "geometry/KrzLayerContainer.h"
#include "geometry/detail/KrzContentStreamIO.h"

namespace krzsdk {

namespace {

constexpr int kUVKind = static_cast<int>(KrzLayerElementKind::UV);
constexpr int kUserDataKind = static_cast<int>(KrzLayerElementKind::UserData);

// Turns a channel number into an index for mUVs and mTextures, with the first channel at 0.
// Numbers that are not texture channels give -1, which the callers treat as no slot.
int ChannelIndex(int channel) noexcept
{
    return KrzIsTextureChannel(channel) ? channel - KrzTextureChannelFirst : -1;
}

// A new element of the class of kinds 1-13 or of a channel's texture or UV element.
KrzLayerElement* CreateOfKind(KrzLayerContainer* owner, int kind, bool uv, const char* name) noexcept
{
    // Channel numbers are tested before the kinds, whereas SlotFor tests the kinds first. Both
    // agree as long as the two number ranges do not overlap.
    if (KrzIsTextureChannel(kind)) {
        if (uv) return KrzLayerElementUV::Create(owner, name);
        return KrzLayerElementTexture::Create(owner, name);
    }
    switch (static_cast<KrzLayerElementKind>(kind)) {
    case KrzLayerElementKind::Normal: return KrzLayerElementNormal::Create(owner, name);
    case KrzLayerElementKind::Binormal: return KrzLayerElementBinormal::Create(owner, name);
    case KrzLayerElementKind::Tangent: return KrzLayerElementTangent::Create(owner, name);
    case KrzLayerElementKind::Material: return KrzLayerElementMaterial::Create(owner, name);
    case KrzLayerElementKind::PolygonGroup: return KrzLayerElementPolygonGroup::Create(owner, name);
    case KrzLayerElementKind::UV: return KrzLayerElementUV::Create(owner, name);
    case KrzLayerElementKind::VertexColor: return KrzLayerElementVertexColor::Create(owner, name);
    case KrzLayerElementKind::Smoothing: return KrzLayerElementSmoothing::Create(owner, name);
    // Both crease kinds share one class; the slot an element sits in tells them apart.
    case KrzLayerElementKind::VertexCrease:
    case KrzLayerElementKind::EdgeCrease: return KrzLayerElementCrease::Create(owner, name);
    case KrzLayerElementKind::Hole: return KrzLayerElementHole::Create(owner, name);
    case KrzLayerElementKind::Visibility: return KrzLayerElementVisibility::Create(owner, name);
    // User data ends up here as well. It cannot be made from a kind alone, so CopyFrom clones it
    // and ReadFrom skips its record when the slot is empty.
    default: return nullptr;
    }
}

// Reads past one element record whose direct values are `valueSize` bytes each.
bool SkipElementRecord(KrzStream* stream, int valueSize) noexcept
{
    // The record is a value count, the values, an index count, the indexes, three integers and an
    // optional tail. With 3 values of 8 bytes and 2 indexes, the skips are 24 and then 8 bytes.
    std::int32_t count = 0;
    if (!detail::KrzStreamReadInt(stream, count) || count < 0) return false;
    // The product is taken in 64 bits, so a large count from the stream cannot overflow into a
    // short or negative skip.
    if (!detail::KrzStreamSkip(stream, std::int64_t(count) * valueSize)) return false;
    if (!detail::KrzStreamReadInt(stream, count) || count < 0) return false;
    if (!detail::KrzStreamSkip(stream, std::int64_t(count) * 4)) return false;
    std::int32_t modes[3] = {};
    if (!detail::KrzStreamRead(stream, modes, sizeof(modes))) return false;
    // The third integer is the byte length of the tail; zero or less means there is nothing more
    // to skip.
    return modes[2] <= 0 || detail::KrzStreamSkip(stream, modes[2]);
}

} // namespace

// Gives the address of a slot so that CreateElement can fill it. The uv flag chooses between the
// two channel arrays and is ignored for kinds. Null means the number is neither a kind nor a
// channel.
KrzLayerElement** KrzLayer::SlotFor(int kind, bool uv) noexcept
{
    if (kind >= 1 && kind <= KrzLayerElementKindCount) return &mKinds[kind - 1];
    const int channel = ChannelIndex(kind);
    if (channel < 0) return nullptr;
    return uv ? reinterpret_cast<KrzLayerElement**>(&mUVs[channel])
              : reinterpret_cast<KrzLayerElement**>(&mTextures[channel]);
}

KrzLayerElement* KrzLayer::GetElement(int kind, bool uv) noexcept
{
    if (kind >= 1 && kind <= KrzLayerElementKindCount) return mKinds[kind - 1];
    const int channel = ChannelIndex(kind);
    if (channel < 0) return nullptr;
    if (uv) return mUVs[channel];
    return mTextures[channel];
}

const KrzLayerElement* KrzLayer::GetElement(int kind, bool uv) const noexcept
{
    return const_cast<KrzLayer*>(this)->GetElement(kind, uv);
}

// Stores the pointer and nothing else: the previous element is not destroyed and use counts do not
// change. For channels the element must already be of the UV or texture class that the flag names,
// as the casts do not check it. SetUVElement, unlike this method, also updates the UV kind slot.
void KrzLayer::SetElement(KrzLayerElement* element, int kind, bool uv) noexcept
{
    if (kind >= 1 && kind <= KrzLayerElementKindCount) {
        mKinds[kind - 1] = element;
        return;
    }
    const int channel = ChannelIndex(kind);
    if (channel < 0) return;
    if (uv) {
        mUVs[channel] = static_cast<KrzLayerElementUV*>(element);
    } else {
        mTextures[channel] = static_cast<KrzLayerElementTexture*>(element);
    }
}

KrzLayerElementUV* KrzLayer::GetUVElement(int channel) noexcept
{
    const int index = ChannelIndex(channel);
    return index < 0 ? nullptr : mUVs[index];
}

const KrzLayerElementUV* KrzLayer::GetUVElement(int channel) const noexcept
{
    const int index = ChannelIndex(channel);
    return index < 0 ? nullptr : mUVs[index];
}

void KrzLayer::SetUVElement(KrzLayerElementUV* element, int channel) noexcept
{
    const int index = ChannelIndex(channel);
    if (index < 0) return;
    mUVs[index] = element;
    // The first channel's UV element is also reachable as the UV kind. Both slots change together,
    // so GetElement and GetUVElement return the same element, and null clears both.
    if (channel == KrzTextureChannelFirst) mKinds[kUVKind - 1] = element;
}

KrzLayerElementTexture* KrzLayer::GetTextureElement(int channel) noexcept
{
    const int index = ChannelIndex(channel);
    return index < 0 ? nullptr : mTextures[index];
}

const KrzLayerElementTexture* KrzLayer::GetTextureElement(int channel) const noexcept
{
    const int index = ChannelIndex(channel);
    return index < 0 ? nullptr : mTextures[index];
}

void KrzLayer::SetTextureElement(int channel, KrzLayerElementTexture* element) noexcept
{
    const int index = ChannelIndex(channel);
    if (index < 0) return;
    mTextures[index] = element;
    if (!element) return;
    // One texture element may serve several channels. The count lets ReleaseElements keep it until
    // the last holder lets go. A null element returns above, after just emptying the slot.
    element->IncrementUseCount();
    element->SetDataType(KrzTextureChannelDataType(channel));
}

int KrzLayer::GetUVSetCount() const noexcept
{
    int count = 0;
    for (const KrzLayerElementUV* uv : mUVs) count += uv ? 1 : 0;
    return count;
}

// Adds channel numbers, not indexes, to what the array already holds. False means that an Add
// failed, and the entries added before it stay.
bool KrzLayer::GetUVSetChannels(KrzArray<std::int32_t>& channels) const noexcept
{
    for (int i = 0; i < KrzTextureChannelCount; ++i) {
        if (mUVs[i] && channels.Add(KrzTextureChannelFirst + i) < 0) return false;
    }
    return true;
}

// Goes through the channels in the same order as GetUVSetChannels, so entries of two arrays that
// both started empty match by position.
bool KrzLayer::GetUVSets(KrzArray<const KrzLayerElementUV*>& elements) const noexcept
{
    for (const KrzLayerElementUV* uv : mUVs) {
        if (uv && elements.Add(uv) < 0) return false;
    }
    return true;
}

bool KrzLayer::GetUVSets(KrzArray<KrzLayerElementUV*>& elements) noexcept
{
    for (KrzLayerElementUV* uv : mUVs) {
        if (uv && elements.Add(uv) < 0) return false;
    }
    return true;
}

KrzLayerElement* KrzLayer::CreateElement(int kind, bool uv) noexcept
{
    // User data is not created here; the caller gets what the slot holds, which may be null.
    if (kind == kUserDataKind) return mKinds[kind - 1];
    KrzLayerElement** slot = SlotFor(kind, uv);
    if (!slot) return nullptr;
    // The slot is overwritten without releasing what it held, so it has to be empty beforehand.
    // AddLayerElementOfKind, AddUVElement and ReadFrom check that first. If creation fails, the
    // slot holds null.
    KrzLayerElement* element = CreateOfKind(mOwner, kind, uv, "");
    *slot = element;
    // The UV kind and the first channel's UV are two ways to name one element. Whichever was asked
    // for, both slots receive it.
    const bool diffuseUV = kind == kUVKind || (kind == KrzTextureChannelFirst && uv);
    if (diffuseUV) {
        mKinds[kUVKind - 1] = element;
        mUVs[0] = static_cast<KrzLayerElementUV*>(element);
    }
    return element;
}

// Goes through the whole set of slots, because one element can sit in several, such as a
// first-channel UV or a shared texture. The element is neither destroyed nor has its use count
// changed.
void KrzLayer::ForgetElement(const KrzLayerElement* element) noexcept
{
    if (!element) return;
    for (KrzLayerElement*& slot : mKinds) {
        if (slot == element) slot = nullptr;
    }
    for (KrzLayerElementUV*& slot : mUVs) {
        if (slot == element) slot = nullptr;
    }
    for (KrzLayerElementTexture*& slot : mTextures) {
        if (slot == element) slot = nullptr;
    }
}

// Empties the slots without destroying or releasing the elements, in contrast to ReleaseElements.
void KrzLayer::ClearSlots() noexcept
{
    for (KrzLayerElement*& slot : mKinds) slot = nullptr;
    for (KrzLayerElementUV*& slot : mUVs) slot = nullptr;
    for (KrzLayerElementTexture*& slot : mTextures) slot = nullptr;
}

void KrzLayer::ReleaseElements() noexcept
{
    auto releaseSlot = [this](KrzLayerElement* element) {
        if (!element) return;
        // With a use count of 2, the first release lowers it to 1 and the second one destroys the
        // element.
        if (element->GetUseCount() > 1) {
            // Another channel still holds it: it keeps its content and its registration.
            element->DecrementUseCount();
            return;
        }
        // Must come before Destroy: other slots may still point to the element, and the loops
        // below would otherwise reach a destroyed object.
        ForgetElement(element);
        element->Destroy();
    };
    for (int kind = 1; kind <= KrzLayerElementKindCount; ++kind) {
        // The first channel's UV also sits in this slot, so it is left to the channel loop;
        // releasing both slots would count one element twice.
        if (kind == kUVKind) continue;
        KrzLayerElement* element = mKinds[kind - 1];
        mKinds[kind - 1] = nullptr;
        releaseSlot(element);
    }
    for (int channel = 0; channel < KrzTextureChannelCount; ++channel) {
        KrzLayerElement* uv = mUVs[channel];
        mUVs[channel] = nullptr;
        if (channel == 0) mKinds[kUVKind - 1] = nullptr;
        releaseSlot(uv);
        KrzLayerElement* texture = mTextures[channel];
        mTextures[channel] = nullptr;
        releaseSlot(texture);
    }
    // A kind-6 element that was not the channel-14 one.
    KrzLayerElement* uv = mKinds[kUVKind - 1];
    mKinds[kUVKind - 1] = nullptr;
    releaseSlot(uv);
}

bool KrzLayer::CopyFrom(const KrzLayer& other) noexcept
{
    // Without this test ReleaseElements would empty the source before it is read.
    if (this == &other) return true;
    ReleaseElements();
    // A failure is noted and the loops carry on, so a false result can come with a partly copied
    // layer.
    bool copied = true;
    for (int kind = 1; kind <= KrzLayerElementKindCount; ++kind) {
        if (kind == kUVKind) continue;
        const KrzLayerElement* source = other.mKinds[kind - 1];
        if (!source) continue;
        KrzLayerElement* element = nullptr;
        if (kind == kUserDataKind) {
            // Cloned from the source because CreateOfKind returns null for this kind.
            element = KrzLayerElementUserData::Clone(mOwner, *static_cast<const KrzLayerElementUserData*>(source));
            if (element) element->SetName(source->GetName());
        } else {
            element = CreateOfKind(mOwner, kind, false, source->GetName());
            if (element && !element->AssignFrom(*source)) copied = false;
        }
        if (!element) copied = false;
        mKinds[kind - 1] = element;
    }
    for (int channel = 0; channel < KrzTextureChannelCount; ++channel) {
        if (const KrzLayerElementTexture* source = other.mTextures[channel]) {
            // Each filled channel gets an element of its own, so a texture that two channels of
            // the source share becomes two elements here.
            KrzLayerElementTexture* texture = KrzLayerElementTexture::Create(mOwner, source->GetName());
            if (texture) {
                if (!texture->AssignFrom(*source)) copied = false;
                // Blend mode and alpha belong to the texture class and are carried over separately
                // from AssignFrom.
                texture->SetBlendMode(source->GetBlendMode());
                texture->SetAlpha(source->GetAlpha());
            } else {
                copied = false;
            }
            mTextures[channel] = texture;
        }
        if (const KrzLayerElementUV* source = other.mUVs[channel]) {
            KrzLayerElementUV* uv = KrzLayerElementUV::Create(mOwner, source->GetName());
            if (uv) {
                if (!uv->AssignFrom(*source)) copied = false;
            } else {
                copied = false;
            }
            mUVs[channel] = uv;
        }
    }
    // The copy loop skipped the UV kind, so its slot is set here to the new first-channel element
    // rather than to a second copy.
    if (mUVs[0]) mKinds[kUVKind - 1] = mUVs[0];
    return copied;
}

bool KrzLayer::WriteTo(KrzStream* stream) noexcept
{
    // A record is the kind number, one presence byte and, if that is 1, the element's own data.
    // Empty slots are written too, which gives the reader a fixed sequence to check against.
    auto writeRecord = [stream](int kind, KrzLayerElement* element) {
        const unsigned char present = element ? 1 : 0;
        return detail::KrzStreamWriteInt(stream, kind) && detail::KrzStreamWrite(stream, &present, 1) &&
               (!element || element->WriteTo(stream));
    };
    for (int kind = 1; kind <= KrzLayerElementKindCount; ++kind) {
        if (!writeRecord(kind, mKinds[kind - 1])) return false;
    }
    for (int channel = 0; channel < KrzTextureChannelCount; ++channel) {
        const int kind = KrzTextureChannelFirst + channel;
        // Texture and UV records of a channel carry the same number, so their order alone tells
        // them apart; ReadFrom expects the texture first. A first-channel UV is written here and
        // also under the UV kind. On reading, the earlier record creates the element for both
        // slots, and this one fills the same element again.
        if (!writeRecord(kind, mTextures[channel]) || !writeRecord(kind, mUVs[channel])) return false;
    }
    return true;
}

bool KrzLayer::ReadFrom(KrzStream* stream) noexcept
{
    auto readRecord = [this, stream](int kind, bool uv) {
        std::int32_t kindRead = 0;
        unsigned char present = 0;
        if (!detail::KrzStreamReadInt(stream, kindRead) || !detail::KrzStreamRead(stream, &present, 1)) return false;
        // A record out of step or a damaged presence byte: the walk cannot go on safely.
        if (kindRead != kind || present > 1) return false;
        // An absent element leaves the slot as it is; what the layer already holds there is not
        // removed.
        if (present == 0) return true;
        // An element already in the slot is filled in place, so pointers to it stay valid across a
        // reload.
        KrzLayerElement* element = GetElement(kind, uv);
        if (!element) {
            // User data cannot be created from the stream, so its record is stepped over at 8
            // bytes per value. That leaves the stream at the next record, and the read counts as
            // successful.
            if (kind == kUserDataKind) return SkipElementRecord(stream, 8);
            element = CreateElement(kind, uv);
            if (!element) return false;
        }
        return element->ReadFrom(stream);
    };
    for (int kind = 1; kind <= KrzLayerElementKindCount; ++kind) {
        if (!readRecord(kind, false)) return false;
    }
    for (int kind = KrzTextureChannelFirst; kind <= KrzTextureChannelLast; ++kind) {
        if (!readRecord(kind, false) || !readRecord(kind, true)) return false;
    }
    return true;
}

int KrzLayer::MemorySize() const noexcept
{
    std::int64_t bytes = sizeof(KrzLayer);
    for (const KrzLayerElement* element : mKinds) bytes += element ? element->MemorySize() : 0;
    for (int channel = 0; channel < KrzTextureChannelCount; ++channel) {
        bytes += mTextures[channel] ? mTextures[channel]->MemorySize() : 0;
        bytes += mUVs[channel] ? mUVs[channel]->MemorySize() : 0;
    }
    // The sum is kept in 64 bits and cut off at INT32_MAX, so KrzGeometryBase::MemoryUsage does
    // not add a negative size.
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
}

} // namespace krzsdk
