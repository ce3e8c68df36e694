// Layer elements: creation, ownership, sizes, the content stream, index remapping, the user-data
// fields and the node-synchronised material array.
#include "geometry/KrzLayerElement.h"

#include "geometry/KrzLayerContainer.h"
#include "geometry/detail/KrzContentStreamIO.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <new>

namespace krzsdk {

// ---------------------------------------------------------------------------------------------
// Tables

const char* const KrzMappingModeNames[6] = {
    "NoMappingInformation", "ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame",
};

const char* const KrzReferenceModeNames[3] = {"Direct", "Index", "IndexToDirect"};

// Indexed by element kind minus one, so the order must follow the kind numbers: kind 1 is the
// normal entry and kind 6, at index 5, is the UV entry. A new kind needs its name at the matching
// position and a larger KrzLayerElementKindCount.
const char* const KrzLayerElementRecordNames[13] = {
    "LayerElementNormal",     "LayerElementBinormal",     "LayerElementTangent",
    "LayerElementMaterial",   "LayerElementPolygonGroup", "LayerElementUV",
    "LayerElementColor",      "LayerElementSmoothing",    "LayerElementVertexCrease",
    "LayerElementEdgeCrease", "LayerElementHole",         "LayerElementUserData",
    "LayerElementVisibility",
};

// Holds one entry per texture channel plus a closing null, in the channel order that
// KrzUVElementRecordNames and the table in KrzTextureChannelDataType also follow. The first entry
// carries no channel word, and the underscore in the emissive entry is part of the string handed
// out, so neither should be made regular.
const char* const KrzTextureElementRecordNames[18] = {
    "LayerElementTexture",
    "LayerElementDiffuseFactorTextures",
    "LayerElementEmissive_Textures",
    "LayerElementEmissiveFactorTextures",
    "LayerElementAmbientTextures",
    "LayerElementAmbientFactorTextures",
    "LayerElementSpecularTextures",
    "LayerElementSpecularFactorTextures",
    "LayerElementShininessTextures",
    "LayerElementNormalMapTextures",
    "LayerElementBumpTextures",
    "LayerElementTransparentTextures",
    "LayerElementTransparencyFactorTextures",
    "LayerElementReflectionTextures",
    "LayerElementReflectionFactorTextures",
    "LayerElementDisplacementTextures",
    "LayerElementVectorDisplacementTextures",
    nullptr,
};

// Runs parallel to KrzTextureElementRecordNames: the same offset in both tables must name the same
// channel. Its first entry is the same string that plain kind 6 yields, so that name alone does
// not tell the two apart.
const char* const KrzUVElementRecordNames[18] = {
    "LayerElementUV",
    "LayerElementDiffuseFactorUV",
    "LayerElementEmissiveUV",
    "LayerElementEmissiveFactorUV",
    "LayerElementAmbientUV",
    "LayerElementAmbientFactorUV",
    "LayerElementSpecularUV",
    "LayerElementSpecularFactorUV",
    "LayerElementShininessUV",
    "LayerElementNormalMapUV",
    "LayerElementBumpUV",
    "LayerElementTransparentUV",
    "LayerElementTransparencyFactorUV",
    "LayerElementReflectionUV",
    "LayerElementReflectionFactorUV",
    "LayerElementDisplacementUV",
    "LayerElementVectorDisplacementUV",
    nullptr,
};

// Follows the order of kChannelTypes below, one name per channel. Unlike the two record tables it
// has no closing null, so a loop over it must stop at 17.
const char* const KrzTextureChannelDataTypeNames[17] = {
    "Diffuse",     "DiffuseFactor", "Emissive",           "EmissiveFactor", "Ambient",
    "AmbientFactor", "Specular",    "SpecularFactor",     "Shininess",      "NormalMap",
    "Bump",        "Transparent",   "TransparencyFactor", "Reflection",     "ReflectionFactor",
    "Displacement", "VectorDisplacement",
};

// Plain kinds are tried first and ignore the uv flag; texture channels are then turned into a
// zero-based offset. For example, KrzTextureChannelFirst + 1 gives offset 1, which is
// LayerElementDiffuseFactorUV with uv set and LayerElementDiffuseFactorTextures without it. Other
// numbers give null, so callers must check the result.
const char* KrzLayerElementRecordName(int kind, bool uv) noexcept
{
    if (kind >= 1 && kind <= KrzLayerElementKindCount) return KrzLayerElementRecordNames[kind - 1];
    if (!KrzIsTextureChannel(kind)) return nullptr;
    const int channel = kind - KrzTextureChannelFirst;
    return uv ? KrzUVElementRecordNames[channel] : KrzTextureElementRecordNames[channel];
}

// The argument is a full kind number counted from KrzTextureChannelFirst, not a zero-based offset.
// A number outside the channel range gives a default-constructed data type.
KrzDataType KrzTextureChannelDataType(int channel) noexcept
{
    static const KrzBuiltInDataType kChannelTypes[17] = {
        KrzBuiltInDataType::Diffuse,          KrzBuiltInDataType::DiffuseFactor,
        KrzBuiltInDataType::Emissive,         KrzBuiltInDataType::EmissiveFactor,
        KrzBuiltInDataType::Ambient,          KrzBuiltInDataType::AmbientFactor,
        KrzBuiltInDataType::Specular,         KrzBuiltInDataType::SpecularFactor,
        KrzBuiltInDataType::Shininess,        KrzBuiltInDataType::NormalMap,
        KrzBuiltInDataType::Bump,             KrzBuiltInDataType::Transparent,
        KrzBuiltInDataType::TransparencyFactor, KrzBuiltInDataType::Reflection,
        KrzBuiltInDataType::ReflectionFactor, KrzBuiltInDataType::Displacement,
        KrzBuiltInDataType::VectorDisplacement,
    };
    if (!KrzIsTextureChannel(channel)) return KrzDataType();
    // Read at call time: the handles exist while a manager keeps the registry filled.
    return KrzGetBuiltInDataType(kChannelTypes[channel - KrzTextureChannelFirst]);
}

// The class id test is what justifies the static_cast; null input and objects of other classes
// both come back as null. RemapIndexTo uses the const overload to find out whether the owner has
// polygons.
KrzMesh* KrzCastToMesh(KrzObject* object) noexcept
{
    return object && object->IsA(KrzMesh::ClassId) ? static_cast<KrzMesh*>(object) : nullptr;
}

const KrzMesh* KrzCastToMesh(const KrzObject* object) noexcept
{
    return object && object->IsA(KrzMesh::ClassId) ? static_cast<const KrzMesh*>(object) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Base element

namespace {

template <typename ArrayType>
ArrayType* NewArray(KrzTypeCode code) noexcept
{
    return KrzNewLayerArray<ArrayType>(code);
}

// The direct array's type code from the element's data type, unless that code does not fit the
// value type (an undefined data type, for one).
template <typename T>
KrzTypeCode DirectCodeFor(const KrzDataType& dataType) noexcept
{
    // The size comparison keeps the array's type code in step with T. For std::int32_t, a data
    // type whose code has 8-byte elements is turned down and the code from KrzLayerValueCode is
    // used instead.
    const KrzTypeCode code = dataType.GetType();
    if (code != KrzTypeCode::None && KrzLayerElementArray::ElementSizeOf(code) == int(sizeof(T))) return code;
    return KrzLayerValueCode<T>::code;
}

// Folds a missing array and a negative count into zero, so size sums and loop bounds need no
// checks of their own. WriteArray does not use it, because there a negative count has to be
// reported as a failure.
int CountOf(const KrzLayerElementArray* array) noexcept
{
    if (!array) return 0;
    const int count = array->Count();
    return count > 0 ? count : 0;
}

} // namespace

// Frees the arrays but does not tell the owner; Destroy does that beforehand. A user-data
// element's own destructor runs before this one, while mDirectArray still exists, and releases the
// field arrays it points to.
KrzLayerElement::~KrzLayerElement()
{
    KrzLayerElementArray::Destroy(mDirectArray);
    KrzLayerElementArray::Destroy(mIndexArray);
    mDirectArray = nullptr;
    mIndexArray = nullptr;
}

// Elements are built with placement new in KrzMalloc memory, so destruction and KrzFree are
// separate steps and plain delete must not be used. The owner is not informed here, which suits
// creation failures, where the element is not registered.
void KrzLayerElement::FreeElement(KrzLayerElement* element) noexcept
{
    if (!element) return;
    element->~KrzLayerElement();
    KrzFree(element);
}

// The order matters: AllocateArrays reads mDataType to choose the type code, and the material
// version of SetOwner needs the direct array to be there already. If registration fails, SetOwner
// has reset mOwner to null, so FreeElement leaves no link behind. A null owner is accepted and
// yields an unattached element.
template <typename T>
T* KrzLayerElement::CreateElement(KrzLayerContainer* owner, const char* name, KrzBuiltInDataType dataType) noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    if (!memory) return nullptr;
    T* element = ::new (memory) T();
    element->SetName(name);
    element->mDataType = KrzGetBuiltInDataType(dataType);
    if (!element->AllocateArrays() || !element->SetOwner(owner, 0)) {
        FreeElement(element);
        return nullptr;
    }
    return element;
}

// Empties both arrays even when the first one reports an error; the result is true only if each
// array present ended with Success.
bool KrzLayerElement::Clear() noexcept
{
    bool emptied = true;
    if (mDirectArray) {
        mDirectArray->Empty();
        emptied = mDirectArray->GetStatus() == KrzLayerElementArray::Success && emptied;
    }
    if (mIndexArray) {
        mIndexArray->Empty();
        emptied = mIndexArray->GetStatus() == KrzLayerElementArray::Success && emptied;
    }
    return emptied;
}

// Leaves the former owner before joining the new one. If the new owner refuses, the element ends
// up with no owner at all; the former one is not restored. The slot argument matters only to the
// material override.
bool KrzLayerElement::SetOwner(KrzLayerContainer* owner, int) noexcept
{
    if (mOwner) mOwner->UnregisterElement(this);
    mOwner = owner;
    if (owner && owner->RegisterElement(this) < 0) {
        mOwner = nullptr;
        return false;
    }
    return true;
}

int KrzLayerElement::MemorySize() const noexcept
{
    return 0;
}

// The base class has no value type and so makes no arrays. WriteTo and ReadFrom test for that case
// and then handle only the modes and the name.
bool KrzLayerElement::AllocateArrays() noexcept
{
    return true;
}

// Takes ownership of the direct array whatever the outcome, so the caller must not free it after a
// false return. Both new arrays must exist before the old ones are destroyed, so running out of
// memory leaves the element with its former arrays.
bool KrzLayerElement::InstallArrays(KrzLayerElementArray* direct) noexcept
{
    auto* index = NewArray<KrzLayerElementArrayInt>(KrzTypeCode::Integer);
    if (!direct || !index) {
        KrzLayerElementArray::Destroy(direct);
        KrzLayerElementArray::Destroy(index);
        return false;
    }
    KrzLayerElementArray::Destroy(mDirectArray);
    KrzLayerElementArray::Destroy(mIndexArray);
    mDirectArray = direct;
    mIndexArray = index;
    return true;
}

// Drops one use; the call made with a count of 1 or less destroys the element. The caller must not
// touch the pointer after its last release.
void KrzLayerElement::Release() noexcept
{
    if (mUseCount > 1) {
        --mUseCount;
        return;
    }
    Destroy();
}

void KrzLayerElement::Destroy() noexcept
{
    // The owner has to forget the element while the pointer is still valid, otherwise it would
    // keep a reference to freed memory.
    if (mOwner) mOwner->ForgetElement(this);
    FreeElement(this);
}

// Copies just the arrays that the source's reference mode uses: a Direct source leaves this
// element's index array as it was, while IndexToDirect needs both copies to succeed. The modes are
// taken over even when an array copy fails, so false means the modes and the values may no longer
// match.
bool KrzLayerElement::AssignFrom(const KrzLayerElement& other) noexcept
{
    if (this == &other) return true;
    bool assigned = true;
    const KrzReferenceMode reference = other.mReferenceMode;
    // Field arrays belong to their element: user data copies its fields through Clone.
    const bool pointsToFields = dynamic_cast<const KrzLayerElementUserData*>(this) != nullptr;
    if ((reference == KrzReferenceMode::Direct || reference == KrzReferenceMode::IndexToDirect) && !pointsToFields) {
        assigned = mDirectArray && other.mDirectArray && mDirectArray->AssignFrom(*other.mDirectArray);
    }
    if (reference == KrzReferenceMode::Index || reference == KrzReferenceMode::IndexToDirect) {
        assigned = mIndexArray && other.mIndexArray && mIndexArray->AssignFrom(*other.mIndexArray) && assigned;
    }
    mMappingMode = other.mMappingMode;
    mReferenceMode = other.mReferenceMode;
    return assigned;
}

// ---------------------------------------------------------------------------------------------
// Content stream

namespace {

// Writes a 32-bit count followed by the raw values, or the count alone when the array is missing
// or empty. Three 8-byte values thus take 4 + 24 bytes. ReadArray depends on this exact layout.
bool WriteArray(KrzStream* stream, KrzLayerElementArray* array) noexcept
{
    const int count = array ? array->Count() : 0;
    if (count < 0) return false;
    if (!detail::KrzStreamWriteInt(stream, count)) return false;
    if (count == 0) return true;
    void* values = array->GetLocked(KrzLayerElementArray::ReadWriteAccess, array->GetTypeCode());
    if (!values) return false;
    const bool written = detail::KrzStreamWrite(stream, values, std::int64_t(count) * array->GetElementSize());
    // A successful lock must be released whether or not the write worked, so the write result is
    // kept and returned afterwards.
    array->Release(values, array->GetTypeCode());
    return written;
}

// Reads what WriteArray wrote. valueSize is used only when there is no array to ask for its
// element size; a missing array then accepts a count of zero, unless the values are being skipped.
bool ReadArray(KrzStream* stream, KrzLayerElementArray* array, int valueSize, bool skipValues) noexcept
{
    std::int32_t count = 0;
    if (!detail::KrzStreamReadInt(stream, count) || count < 0) return false;
    const int size = array ? array->GetElementSize() : valueSize;
    // The count comes from the stream, so it is checked against the element size before it is used
    // to compute a byte length, skip ahead or size a buffer.
    if (!KrzLayerElementStorage::CountIsSane(count, size)) return false;
    const std::int64_t bytes = std::int64_t(count) * size;
    // Skipping moves past the values without resizing or changing the array. The stream then
    // stands at the next count, so whatever follows can still be read.
    if (skipValues) return detail::KrzStreamSkip(stream, bytes);
    // The values go into a temporary buffer first, so a failed read returns before the array has
    // been resized.
    KrzBufferHolder values;
    if (!detail::KrzStreamReadBounded(stream, bytes, values)) return false;
    if (!array) return count == 0;
    array->ResizeToFit(count);
    if (array->GetStatus() != KrzLayerElementArray::Success) return false;
    if (count == 0) return true;
    void* target = array->GetLocked(KrzLayerElementArray::ReadWriteAccess, array->GetTypeCode());
    if (!target) return false;
    std::memcpy(target, values.Get(), static_cast<std::size_t>(bytes));
    array->Release(target, array->GetTypeCode());
    return true;
}

} // namespace

bool KrzLayerElement::WriteArrays(KrzStream* stream) noexcept
{
    return WriteArray(stream, mDirectArray) && WriteArray(stream, mIndexArray);
}

// The order must match WriteArrays, direct then index. Only direct values can be skipped; the
// index array is loaded in full either way. The sizes 8 and 4 apply when the respective array is
// missing.
bool KrzLayerElement::ReadArrays(KrzStream* stream, bool skipDirectValues) noexcept
{
    return ReadArray(stream, mDirectArray, 8, skipDirectValues) && ReadArray(stream, mIndexArray, 4, false);
}

// Writes mapping mode, reference mode, name length and then the name's bytes with no terminator. A
// four-letter name takes 12 bytes of integers and 4 of text, and an empty name just the integers.
bool KrzLayerElement::WriteModesAndName(KrzStream* stream) const noexcept
{
    const auto length = static_cast<std::int32_t>(mName.Length());
    return detail::KrzStreamWriteInt(stream, static_cast<std::int32_t>(mMappingMode)) &&
           detail::KrzStreamWriteInt(stream, static_cast<std::int32_t>(mReferenceMode)) &&
           detail::KrzStreamWriteInt(stream, length) &&
           (length <= 0 || detail::KrzStreamWrite(stream, mName.Text(), length));
}

bool KrzLayerElement::ReadModesAndName(KrzStream* stream) noexcept
{
    std::int32_t mapping = 0;
    std::int32_t reference = 0;
    std::int32_t length = 0;
    if (!detail::KrzStreamReadInt(stream, mapping)) return false;
    mMappingMode = static_cast<KrzMappingMode>(mapping);
    if (!detail::KrzStreamReadInt(stream, reference)) return false;
    mReferenceMode = static_cast<KrzReferenceMode>(reference);
    if (!detail::KrzStreamReadInt(stream, length)) return false;
    if (length <= 0) return true;
    KrzBufferHolder text;
    if (!detail::KrzStreamReadBounded(stream, length, text)) return false;
    // The length must be passed explicitly, because the text was stored without a terminator.
    mName = KrzString(text.As<const char>(), static_cast<std::size_t>(length));
    return true;
}

// One existing array is enough for both to be written, the missing one as a zero count. When
// neither exists no counts are written at all, so the element that reads the stream must have its
// arrays set up in the same way.
bool KrzLayerElement::WriteTo(KrzStream* stream) noexcept
{
    if (mDirectArray || mIndexArray) {
        if (!WriteArrays(stream)) return false;
    }
    return WriteModesAndName(stream);
}

bool KrzLayerElement::ReadFrom(KrzStream* stream) noexcept
{
    if (mDirectArray || mIndexArray) {
        if (!ReadArrays(stream, false)) return false;
    }
    return ReadModesAndName(stream);
}

// ---------------------------------------------------------------------------------------------
// Index remapping

int KrzLayerElement::RemapIndexTo(KrzMappingMode newMode, KrzLayerElementArrayInt* indexArray) noexcept
{
    if (!indexArray) indexArray = mIndexArray;
    if (mReferenceMode == KrzReferenceMode::Direct) return -1;
    if (newMode == mMappingMode) return 1;
    if (!indexArray) return 0;
    const auto current = static_cast<std::int32_t>(mMappingMode);
    // ReadModesAndName stores the stream's integer as the mode without a range check, so a value
    // outside the six known modes can turn up here. It counts as nothing to convert.
    if (current < 0 || current > 5) return 1;
    if (mMappingMode != KrzMappingMode::ByPolygon) return -1;
    const KrzMesh* mesh = KrzCastToMesh(mOwner);
    if (!mesh) return 0;
    const auto target = static_cast<std::int32_t>(newMode);
    if (target < 0 || target > 5) return 1;
    if (newMode != KrzMappingMode::ByPolygonVertex) return -1;

    // Built aside first, so a failure leaves the indexes as they were.
    const int n = CountOf(indexArray);
    const int polygons = mesh->GetPolygonCount();
    KrzArray<std::int32_t> remapped;
    // Each polygon's index is repeated once per corner: indexes {5, 2} on polygons with 4 and 3
    // corners become {5, 5, 5, 5, 2, 2, 2}. The loop ends at the shorter of the two lists, so
    // surplus indexes are dropped and polygons without an index add nothing.
    for (int i = 0; i < n && i < polygons; ++i) {
        const std::int32_t value = indexArray->GetAt(i);
        const int size = mesh->PolygonSize(i);
        for (int corner = 0; corner < size; ++corner) {
            if (remapped.Add(value) < 0) return 0;
        }
    }
    indexArray->ResizeToFit(remapped.GetCount());
    if (indexArray->GetStatus() != KrzLayerElementArray::Success) return 0;
    if (remapped.GetCount() > 0) {
        void* target = indexArray->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
        if (!target) return 0;
        std::memcpy(target, remapped.GetAddressAt(0), static_cast<std::size_t>(remapped.GetCount()) * sizeof(std::int32_t));
        indexArray->Release(target, KrzTypeCode::Integer);
    }
    // The mode changes last, once the rewritten indexes are in place, because it tells readers how
    // to interpret them.
    mMappingMode = KrzMappingMode::ByPolygonVertex;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Value-type template

template <typename T>
int KrzLayerElementTemplate<T>::MemorySize() const noexcept
{
    // Sums in 64 bits and caps the result at INT32_MAX. Ten doubles with six indexes give 80 + 24
    // = 104 bytes, while 300 million doubles would need 2.4 billion and are reported as the cap.
    const std::int64_t bytes = std::int64_t(CountOf(mDirectArray)) * std::int64_t(sizeof(T)) +
                               std::int64_t(CountOf(mIndexArray)) * 4;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
}

template <typename T>
bool KrzLayerElementTemplate<T>::AllocateArrays() noexcept
{
    return InstallArrays(NewArray<ArrayType>(DirectCodeFor<T>(mDataType)));
}

// The template's members are defined in this source file, so other files can link only against the
// value types instantiated here. An element with a new value type needs its own line.
template class KrzLayerElementTemplate<KrzVector4>;
template class KrzLayerElementTemplate<KrzColor>;
template class KrzLayerElementTemplate<KrzVector2>;
template class KrzLayerElementTemplate<std::int32_t>;
template class KrzLayerElementTemplate<double>;
template class KrzLayerElementTemplate<bool>;
template class KrzLayerElementTemplate<KrzSurfaceMaterial*>;
template class KrzLayerElementTemplate<KrzTexture*>;
template class KrzLayerElementTemplate<void*>;

// ---------------------------------------------------------------------------------------------
// Kind classes

#define KRZ_LAYER_ELEMENT_CREATE(ClassName, DataType)                                                  \
    ClassName* ClassName::Create(KrzLayerContainer* owner, const char* name) noexcept                 \
    {                                                                                                  \
        return CreateElement<ClassName>(owner, name, KrzBuiltInDataType::DataType);                    \
    }

// Each line expands to a Create that forwards to CreateElement with the class and its built-in
// data type. User data is not in the list because its Create also needs a field layout.
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementNormal, LayerElementNormal)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementBinormal, LayerElementBinormal)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementTangent, LayerElementTangent)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementMaterial, LayerElementMaterial)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementPolygonGroup, LayerElementPolygonGroup)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementUV, LayerElementUV)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementVertexColor, LayerElementVertexColor)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementSmoothing, LayerElementSmoothing)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementCrease, LayerElementCrease)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementHole, LayerElementHole)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementVisibility, LayerElementVisibility)
KRZ_LAYER_ELEMENT_CREATE(KrzLayerElementTexture, LayerElementTexture)

#undef KRZ_LAYER_ELEMENT_CREATE

int KrzLayerElementTexture::MemorySize() const noexcept
{
    const int base = KrzLayerElementTemplate<KrzTexture*>::MemorySize();
    // The cap is tested before the addition, since adding 12 to a result already at INT32_MAX
    // would overflow. A base size of 104 gives 116.
    return base > INT32_MAX - 12 ? INT32_MAX : base + 12;
}

// ---------------------------------------------------------------------------------------------
// Node-synchronised material array

namespace {

// Storage that mirrors a node's material list: LockStep pulls the materials in and UnlockStep
// pushes the entries back. Both do nothing during fast destruction or when no node is bound.
class KrzMaterialElementStorage final : public KrzLayerElementStorage {
public:
    explicit KrzMaterialElementStorage(KrzMaterialElementArray* array) noexcept
        : KrzLayerElementStorage(8), mArray(array)
    {
    }

    void LockStep() noexcept override
    {
        // The node is consulted only while the storage is empty; entries already present are kept
        // and not refreshed from the node.
        if (KrzObject::GetFastDestroy() || GetCount() != 0) return;
        KrzNode* node = BoundNode();
        if (!node) return;
        const int count = node->GetMaterialCount();
        if (count <= 0 || !GrowZeroed(count)) return;
        for (int i = 0; i < count; ++i) {
            KrzSurfaceMaterial* material = node->GetMaterial(i);
            std::memcpy(At(i), &material, sizeof(material));
        }
    }

    void UnlockStep() noexcept override
    {
        if (KrzObject::GetFastDestroy()) return;
        KrzNode* node = BoundNode();
        if (!node) return;
        // The current materials are noted before anything is removed, because they are reconnected
        // further down and the node no longer lists them after RemoveAllMaterials.
        KrzArray<KrzSurfaceMaterial*> former;
        const int formerCount = node->GetMaterialCount();
        for (int i = 0; i < formerCount; ++i) {
            if (former.Add(node->GetMaterial(i)) < 0) return;  // nothing changed yet
        }
        const KrzProperty root = node->GetRootProperty();
        node->RemoveAllMaterials();
        // Stored entries are connected first, then the former materials they did not include. With
        // {B, B, null} stored and {A, B} on the node, the node ends with B, A: nulls are skipped,
        // duplicates connect once, and a material missing from the storage moves to the end
        // instead of being lost.
        for (int i = 0; i < GetCount(); ++i) {
            KrzSurfaceMaterial* material = nullptr;
            std::memcpy(&material, At(i), sizeof(material));
            if (material && !root.IsConnectedSourceObject(material)) root.ConnectSourceObject(material, 0);
        }
        for (KrzSurfaceMaterial* material : former) {
            if (material && !root.IsConnectedSourceObject(material)) root.ConnectSourceObject(material, 0);
        }
    }

private:
    // Looks the node up anew at each call, so no node pointer is kept that could go stale. The
    // class id filter is what the static_cast relies on, and a negative slot means no binding.
    KrzNode* BoundNode() const noexcept
    {
        KrzLayerContainer* owner = mArray->GetOwnerContainer();
        if (!owner || mArray->GetNodeSlot() < 0) return nullptr;
        return static_cast<KrzNode*>(owner->GetDstObject(KrzNode::ClassId, mArray->GetNodeSlot()));
    }

    KrzMaterialElementArray* mArray;
};

} // namespace

// Puts the node-mirroring storage in place of the default one. The storage's constructor merely
// keeps the array pointer, so passing this during construction is allowed. Without memory the
// storage is set to null.
KrzMaterialElementArray::KrzMaterialElementArray() noexcept : KrzLayerElementArrayTemplate(KrzTypeCode::Reference)
{
    void* memory = KrzMalloc(sizeof(KrzMaterialElementStorage));
    SetStorage(memory ? ::new (memory) KrzMaterialElementStorage(this) : nullptr);
}

void KrzMaterialElementArray::SetNodeBinding(KrzLayerContainer* owner, int nodeSlot) noexcept
{
    mBindingOwner = owner;
    mBindingSlot = nodeSlot;
}

KrzLayerContainer* KrzMaterialElementArray::GetOwnerContainer() const noexcept
{
    return mBindingOwner;
}

int KrzMaterialElementArray::GetNodeSlot() const noexcept
{
    return mBindingSlot;
}

// Makes the special array directly instead of going through DirectCodeFor, because its constructor
// already fixes the type code to Reference.
bool KrzLayerElementMaterial::AllocateArrays() noexcept
{
    return InstallArrays(KrzNewLayerArray<KrzMaterialElementArray>());
}

// The base call must come first, as it settles mOwner. After a failed registration mOwner is null,
// so the array is bound to no owner and its storage finds no node to synchronise with.
bool KrzLayerElementMaterial::SetOwner(KrzLayerContainer* owner, int nodeSlot) noexcept
{
    const bool registered = KrzLayerElement::SetOwner(owner, nodeSlot);
    if (KrzMaterialElementArray* array = GetDirectArray()) array->SetNodeBinding(mOwner, nodeSlot);
    return registered;
}

// ---------------------------------------------------------------------------------------------
// User data

namespace {

KrzLayerElementArray* NewFieldArray(KrzTypeCode code) noexcept
{
    switch (code) {
    case KrzTypeCode::Bool: return NewArray<KrzLayerElementArrayBool>(code);
    case KrzTypeCode::Integer: return NewArray<KrzLayerElementArrayInt>(code);
    case KrzTypeCode::Float: return NewArray<KrzLayerElementArrayFloat>(code);
    case KrzTypeCode::Number: return NewArray<KrzLayerElementArrayDouble>(code);
    default: return nullptr;
    }
}

// Must list the same codes as NewFieldArray. A code added only here would make AllocateArrays
// fail, and one added only there would never get an array.
bool HasFieldArray(KrzTypeCode code) noexcept
{
    return code == KrzTypeCode::Bool || code == KrzTypeCode::Integer || code == KrzTypeCode::Float ||
           code == KrzTypeCode::Number;
}

} // namespace

// Has to drop the fields here, since the base destructor afterwards destroys the direct array that
// holds the only pointers to them.
KrzLayerElementUserData::~KrzLayerElementUserData()
{
    DropFields();
}

// Meant for a newly built element, because names are appended to whatever is there. Missing or
// null names become empty strings, so there is one name per field. After a failure the names added
// so far stay in the list and are freed by the destructor.
bool KrzLayerElementUserData::CopyLayout(int id, const KrzArray<KrzDataType>& fieldTypes,
                                         const KrzArray<const char*>& fieldNames) noexcept
{
    mId = id;
    mFieldTypes = fieldTypes;
    // The array assignment returns no status, so a differing count is the sign that the copy did
    // not succeed.
    if (mFieldTypes.GetCount() != fieldTypes.GetCount()) return false;
    for (int i = 0; i < fieldTypes.GetCount(); ++i) {
        const char* text = i < fieldNames.GetCount() && fieldNames[i] ? fieldNames[i] : "";
        void* memory = KrzMalloc(sizeof(KrzString));
        if (!memory) return false;
        KrzString* name = ::new (memory) KrzString(text);
        if (mFieldNames.Add(name) < 0) {
            name->~KrzString();
            KrzFree(memory);
            return false;
        }
    }
    return true;
}

// The direct array holds one pointer slot per field, each leading to that field's own value array.
// It needs mFieldTypes, so CopyLayout must run first. Fields of other types get no array but still
// occupy a slot, which keeps field number and slot number equal.
bool KrzLayerElementUserData::AllocateArrays() noexcept
{
    if (!KrzLayerElementTemplate<void*>::AllocateArrays()) return false;
    const int fields = mFieldTypes.GetCount();
    if (fields == 0) return true;
    mDirectArray->ResizeToFit(fields);
    if (mDirectArray->GetStatus() != KrzLayerElementArray::Success) return false;
    void* entries = mDirectArray->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Reference);
    if (!entries) return false;
    bool allMade = true;
    for (int i = 0; i < fields; ++i) {
        const KrzTypeCode code = mFieldTypes[i].GetType();
        if (!HasFieldArray(code)) continue;
        KrzLayerElementArray* field = NewFieldArray(code);
        // The loop carries on after a failure so that the lock is still released below and the
        // slot holds null rather than an undefined pointer; the caller then frees the whole
        // element.
        if (!field) allMade = false;
        static_cast<void**>(entries)[i] = field;
    }
    mDirectArray->Release(entries, KrzTypeCode::Reference);
    return allMade;
}

// Follows the steps of CreateElement with the layout added: CopyLayout before AllocateArrays,
// which sizes the direct array by field count, and the owner last, so a half-built element is
// never registered.
KrzLayerElementUserData* KrzLayerElementUserData::Create(KrzLayerContainer* owner, const char* name, int id,
                                                         const KrzArray<KrzDataType>& fieldTypes,
                                                         const KrzArray<const char*>& fieldNames) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzLayerElementUserData));
    if (!memory) return nullptr;
    auto* element = ::new (memory) KrzLayerElementUserData();
    element->SetName(name);
    element->mDataType = KrzGetBuiltInDataType(KrzBuiltInDataType::LayerElementUserData);
    if (!element->CopyLayout(id, fieldTypes, fieldNames) || !element->AllocateArrays() ||
        !element->SetOwner(owner, 0)) {
        FreeElement(element);
        return nullptr;
    }
    return element;
}

// Builds new field arrays from the source's layout and copies the values array by array, so the
// two elements share no field storage. The names list only borrows the source's text until
// CopyLayout has made its own strings.
KrzLayerElementUserData* KrzLayerElementUserData::Clone(KrzLayerContainer* owner,
                                                        const KrzLayerElementUserData& source) noexcept
{
    KrzArray<const char*> names;
    for (const KrzString* name : source.mFieldNames) {
        if (names.Add(name ? name->Text() : "") < 0) return nullptr;
    }
    void* memory = KrzMalloc(sizeof(KrzLayerElementUserData));
    if (!memory) return nullptr;
    auto* element = ::new (memory) KrzLayerElementUserData();
    element->mDataType = KrzGetBuiltInDataType(KrzBuiltInDataType::LayerElementUserData);
    bool made = element->CopyLayout(source.mId, source.mFieldTypes, names) && element->AllocateArrays();
    const int fields = source.mDirectArray ? source.mDirectArray->GetStorage()->GetCount() : 0;
    for (int i = 0; made && i < fields && i < element->GetFieldCount(); ++i) {
        KrzLayerElementArray* to = element->GetFieldArray(i);
        const KrzLayerElementArray* from = source.GetFieldArray(i);
        if (to && from && !to->AssignFrom(*from)) made = false;
    }
    if (!made || !element->SetOwner(owner, 0)) {
        FreeElement(element);
        return nullptr;
    }
    return element;
}

KrzDataType KrzLayerElementUserData::GetFieldType(int field) const noexcept
{
    return field >= 0 && field < mFieldTypes.GetCount() ? mFieldTypes[field] : KrzDataType();
}

const char* KrzLayerElementUserData::GetFieldName(int field) const noexcept
{
    return field >= 0 && field < mFieldNames.GetCount() && mFieldNames[field] ? mFieldNames[field]->Text() : nullptr;
}

// Checks the field number against both the slots and the field types, so nothing is returned once
// DropFields has cleared the types. The result can be null for a valid field that has no array, so
// callers must test it.
const KrzLayerElementArray* KrzLayerElementUserData::GetFieldArray(int field) const noexcept
{
    if (!mDirectArray || !mDirectArray->GetStorage()) return nullptr;
    const KrzLayerElementStorage* storage = mDirectArray->GetStorage();
    if (field < 0 || field >= storage->GetCount() || field >= mFieldTypes.GetCount()) return nullptr;
    void* entry = nullptr;
    std::memcpy(&entry, storage->At(field), sizeof(entry));
    return static_cast<const KrzLayerElementArray*>(entry);
}

KrzLayerElementArray* KrzLayerElementUserData::GetFieldArray(int field) noexcept
{
    return const_cast<KrzLayerElementArray*>(static_cast<const KrzLayerElementUserData*>(this)->GetFieldArray(field));
}

// One failing field does not stop the others, so after a false result the field arrays may differ
// in length.
bool KrzLayerElementUserData::ResizeAllFieldArrays(int count) noexcept
{
    bool resized = true;
    for (int i = 0; i < GetFieldCount(); ++i) {
        KrzLayerElementArray* field = GetFieldArray(i);
        if (!field) continue;
        field->SetCount(count);
        if (field->GetStatus() != KrzLayerElementArray::Success) resized = false;
    }
    return resized;
}

// The index selects an entry within the field arrays, not a field; the same position is removed
// from each array so that their entries stay lined up. The removed values are discarded.
void KrzLayerElementUserData::RemoveAt(int index) noexcept
{
    for (int i = 0; i < GetFieldCount(); ++i) {
        KrzLayerElementArray* field = GetFieldArray(i);
        if (!field) continue;
        std::uint64_t removed = 0;  // room for the widest field value
        field->RemoveAt(index, &removed, GetFieldType(i).GetType());
    }
}

// Returns how many field arrays were visited, not whether resizing worked: three fields of which
// one has no array give 2.
int KrzLayerElementUserData::ResizeAllDirectArrays(int count) noexcept
{
    int arrays = 0;
    for (int i = 0; i < GetFieldCount(); ++i) {
        KrzLayerElementArray* field = GetFieldArray(i);
        if (!field) continue;
        field->ResizeToFit(count);
        ++arrays;
    }
    return arrays;
}

void KrzLayerElementUserData::DropFields() noexcept
{
    if (mDirectArray && mDirectArray->GetStorage()) {
        KrzLayerElementStorage* storage = mDirectArray->GetStorage();
        for (int i = 0; i < storage->GetCount(); ++i) {
            void* entry = nullptr;
            std::memcpy(&entry, storage->At(i), sizeof(entry));
            // Only slots that belong to a known field type are treated as owned arrays, which is
            // why mFieldTypes must not be freed until after this loop. The slot is then zeroed so
            // that a second call finds no stale pointer.
            if (i < mFieldTypes.GetCount()) KrzLayerElementArray::Destroy(static_cast<KrzLayerElementArray*>(entry));
            std::memset(storage->At(i), 0, sizeof(entry));
        }
    }
    for (KrzString* name : mFieldNames) {
        if (!name) continue;
        // Mirrors the allocation in CopyLayout, placement new in KrzMalloc memory, so the
        // destructor is called by hand before the memory is returned.
        name->~KrzString();
        KrzFree(name);
    }
    mFieldNames.Free();
    mFieldTypes.Free();
}

// Removes the layout along with the values, so the element has no field types or names afterwards.
// DropFields must come before Empty, which would discard the only pointers to the field arrays.
bool KrzLayerElementUserData::Clear() noexcept
{
    DropFields();
    if (mDirectArray) mDirectArray->Empty();
    if (mIndexArray) mIndexArray->Empty();
    return true;
}

// Counts slots, indexes and layout entries, not the values inside the field arrays. Two fields
// without indexes give 16 + 0 + 4, plus 32 for the types and 16 for the names, 68 in total.
int KrzLayerElementUserData::MemorySize() const noexcept
{
    std::int64_t bytes = std::int64_t(CountOf(mDirectArray)) * 8 + std::int64_t(CountOf(mIndexArray)) * 4 + 4;
    if (mFieldTypes.GetCount() > 0) bytes += std::int64_t(16) * mFieldTypes.GetCount();
    bytes += std::int64_t(8) * mFieldNames.GetCount();
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
}

// The element's own field arrays, types and names stay as they were built, while the index array,
// the modes and the element name are taken from the stream.
bool KrzLayerElementUserData::ReadFrom(KrzStream* stream) noexcept
{
    // The stream holds the field arrays' addresses of the element that wrote it: never adopted.
    return ReadArrays(stream, true) && ReadModesAndName(stream);
}

} // namespace krzsdk
