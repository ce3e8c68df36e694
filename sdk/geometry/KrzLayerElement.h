// Layer elements: one kind of per-component data of a geometry (normals, UVs, materials, textures
// ...) with its mapping and reference modes, its direct and index arrays, and the container that
// owns it through its element registry. Elements live on the SDK heap and are made only by their
// Create functions; a layer container destroys the elements it owns. Nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "geometry/KrzLayerElementArray.h"
#include "objects/KrzDataType.h"

#include <cstdint>

namespace krzsdk {

class KrzLayerContainer;
class KrzMesh;
class KrzObject;
class KrzStream;

// To which component each value belongs. The file words are in KrzMappingModeNames.
enum class KrzMappingMode : std::int32_t {
    None = 0,
    ByControlPoint = 1,
    ByPolygonVertex = 2,
    ByPolygon = 3,
    ByEdge = 4,
    AllSame = 5,
};

// How values are addressed. The file words are in KrzReferenceModeNames.
enum class KrzReferenceMode : std::int32_t {
    Direct = 0,
    Index = 1,
    IndexToDirect = 2,
};

// Kinds 1-13 are the per-layer kinds, 14-30 the texture channels; the order in which a layer
// walks, writes and reads its elements.
enum class KrzLayerElementKind : std::int32_t {
    Normal = 1,
    Binormal = 2,
    Tangent = 3,
    Material = 4,
    PolygonGroup = 5,
    UV = 6,
    VertexColor = 7,
    Smoothing = 8,
    VertexCrease = 9,
    EdgeCrease = 10,
    Hole = 11,
    UserData = 12,
    Visibility = 13,
    TextureDiffuse = 14,
    TextureDiffuseFactor = 15,
    TextureEmissive = 16,
    TextureEmissiveFactor = 17,
    TextureAmbient = 18,
    TextureAmbientFactor = 19,
    TextureSpecular = 20,
    TextureSpecularFactor = 21,
    TextureShininess = 22,
    TextureNormalMap = 23,
    TextureBump = 24,
    TextureTransparency = 25,
    TextureTransparencyFactor = 26,
    TextureReflection = 27,
    TextureReflectionFactor = 28,
    TextureDisplacement = 29,
    TextureVectorDisplacement = 30,
};

constexpr int KrzLayerElementKindCount = 13;
constexpr int KrzTextureChannelFirst = 14;
constexpr int KrzTextureChannelLast = 30;
constexpr int KrzTextureChannelCount = 17;

inline bool KrzIsTextureChannel(int channel) noexcept
{
    return channel >= KrzTextureChannelFirst && channel <= KrzTextureChannelLast;
}

// Name tables of the readers and writers.
extern const char* const KrzMappingModeNames[6];
extern const char* const KrzReferenceModeNames[3];
// Record names of kinds 1-13 (index kind - 1).
extern const char* const KrzLayerElementRecordNames[13];
// Record names of the texture and UV elements of channels 14-30 (index channel - 14), null-terminated.
extern const char* const KrzTextureElementRecordNames[18];
extern const char* const KrzUVElementRecordNames[18];
// Names of the data types a texture element takes in each channel (index channel - 14).
extern const char* const KrzTextureChannelDataTypeNames[17];

// The record name of a kind (kinds 1-13; 14-30 with uv choosing the UV record); null otherwise.
const char* KrzLayerElementRecordName(int kind, bool uv = false) noexcept;
// The registered data type of a texture channel; undefined outside 14-30 or before registration.
KrzDataType KrzTextureChannelDataType(int channel) noexcept;

// The object when its class is KrzMesh or derives from it, else null.
KrzMesh* KrzCastToMesh(KrzObject* object) noexcept;
const KrzMesh* KrzCastToMesh(const KrzObject* object) noexcept;

class KrzLayerElement {
public:
    KrzLayerElement(const KrzLayerElement&) = delete;
    KrzLayerElement& operator=(const KrzLayerElement&) = delete;

    // Virtual operations.
    // Empties both arrays; true only when both were emptied.
    virtual bool Clear() noexcept;
    virtual ~KrzLayerElement();
    // Unregisters from the current owner, stores the new one and registers with it. False, with
    // no owner left, when the new owner cannot record the element.
    virtual bool SetOwner(KrzLayerContainer* owner, int nodeSlot = 0) noexcept;
    // Content size in bytes.
    virtual int MemorySize() const noexcept;
    // In-process off-load only: pointer values are written as they are. False at the first short
    // transfer; what was read before stays.
    virtual bool WriteTo(KrzStream* stream) noexcept;
    virtual bool ReadFrom(KrzStream* stream) noexcept;
    // Creates both arrays, empty; false when memory is short.
    virtual bool AllocateArrays() noexcept;

    // Fields.
    KrzMappingMode GetMappingMode() const noexcept { return mMappingMode; }
    void SetMappingMode(KrzMappingMode mode) noexcept { mMappingMode = mode; }
    KrzReferenceMode GetReferenceMode() const noexcept { return mReferenceMode; }
    void SetReferenceMode(KrzReferenceMode mode) noexcept { mReferenceMode = mode; }
    const char* GetName() const noexcept { return mName.Text(); }
    const KrzString& GetNameString() const noexcept { return mName; }
    void SetName(const char* name) noexcept { mName = name ? name : ""; }
    const KrzDataType& GetDataType() const noexcept { return mDataType; }
    void SetDataType(const KrzDataType& dataType) noexcept { mDataType = dataType; }
    KrzLayerContainer* GetOwner() const noexcept { return mOwner; }
    int GetUseCount() const noexcept { return mUseCount; }
    void IncrementUseCount() noexcept { ++mUseCount; }
    // Down by one, not below 0; the new count.
    int DecrementUseCount() noexcept { return mUseCount > 0 ? --mUseCount : 0; }
    KrzLayerElementArray* GetDirectArrayBase() noexcept { return mDirectArray; }
    const KrzLayerElementArray* GetDirectArrayBase() const noexcept { return mDirectArray; }
    KrzLayerElementArrayInt* GetIndexArray() noexcept { return mIndexArray; }
    const KrzLayerElementArrayInt* GetIndexArray() const noexcept { return mIndexArray; }

    // Drops one use; the element is destroyed (and unregistered) when no use is left, and then
    // disappears from every slot of its owner's layers. A survivor stays registered.
    void Release() noexcept;
    // Destroys the element whatever its use count.
    void Destroy() noexcept;

    // Per-polygon indexes to per-polygon-vertex indexes: 1 done or nothing to do, -1 not
    // supported, 0 not possible. Null uses the element's own index array.
    int RemapIndexTo(KrzMappingMode newMode, KrzLayerElementArrayInt* indexArray = nullptr) noexcept;
    int RemapIndexTo(int newMode, KrzLayerElementArrayInt* indexArray = nullptr) noexcept
    {
        return RemapIndexTo(static_cast<KrzMappingMode>(newMode), indexArray);
    }

    // The assignment of elements of one class: the arrays by the source's reference mode, then
    // both modes. Name, data type, owner and use count stay.
    bool AssignFrom(const KrzLayerElement& other) noexcept;

    // Triangulation support. The arrays carried are the index array (index references), else the
    // direct array, else (user data) every field array. By polygon vertex they take `corners`
    // entries, by polygon `triangles`, zero-filled (emptied first when asked); other mappings
    // stay as they are.
    void ResizeForTriangles(int corners, int triangles, bool emptyFirst) noexcept;
    // Projected cut of polygon p (n corners from position s of sourceCorners): by polygon vertex
    // each of the 3k triangle corners (control points) takes the value of the polygon's corner of
    // that control point, written from position c; by polygon the polygon's value is written at
    // t ... t + k - 1. Reads outside the source give zero; writes outside this element are dropped.
    void CarryValues(const KrzLayerElement& source, int n, int s, int p, const std::int32_t* triangleCorners,
                     const std::int32_t* sourceCorners, int sourceCornerCount, int c, int t, int k) noexcept;
    // Strip cut of polygon p: by polygon vertex entry j takes the source value at s + strip[j]
    // (3(n - 2) entries), by polygon the n - 2 triangles from t take the value at p.
    void CarryValuesFast(const KrzLayerElement& source, int n, int s, int p, const std::int32_t* strip, int c,
                         int t) noexcept;
    // The arrays the carry reads and writes (see ResizeForTriangles): their count (0 when none)
    // and each by position, null outside; an element and its twin pair them by position.
    int CarriedArrayCount() const noexcept;
    KrzLayerElementArray* CarriedArray(int i) noexcept;
    const KrzLayerElementArray* CarriedArray(int i) const noexcept;

protected:
    KrzLayerElement() noexcept = default;
    // The create road shared by every kind: memory, construction, name, data type, arrays, owner.
    template <typename T>
    static T* CreateElement(KrzLayerContainer* owner, const char* name, KrzBuiltInDataType dataType) noexcept;
    static void FreeElement(KrzLayerElement* element) noexcept;
    // Takes the new direct array (null: memory was short) and makes an empty index array; false,
    // with the old arrays kept, when either is missing.
    bool InstallArrays(KrzLayerElementArray* direct) noexcept;
    bool WriteArrays(KrzStream* stream) noexcept;
    bool ReadArrays(KrzStream* stream, bool skipDirectValues) noexcept;
    bool WriteModesAndName(KrzStream* stream) const noexcept;
    bool ReadModesAndName(KrzStream* stream) noexcept;

    KrzMappingMode mMappingMode = KrzMappingMode::None;
    KrzReferenceMode mReferenceMode = KrzReferenceMode::Direct;
    KrzString mName;
    KrzDataType mDataType;
    KrzLayerContainer* mOwner = nullptr;
    std::int32_t mUseCount = 0;
    KrzLayerElementArray* mDirectArray = nullptr;
    KrzLayerElementArrayInt* mIndexArray = nullptr;

    friend class KrzLayerContainer;
};

// The first position in [start, end) whose entry is the control point, or -1 (also for a negative
// start or a null array).
int KrzFindCornerByControlPoint(int controlPoint, int start, const std::int32_t* corners, int end) noexcept;

// The per-value-type part: the typed direct array.
template <typename T>
class KrzLayerElementTemplate : public KrzLayerElement {
public:
    using ValueType = T;
    using ArrayType = KrzLayerElementArrayTemplate<T>;

    ArrayType* GetDirectArray() noexcept { return static_cast<ArrayType*>(mDirectArray); }
    const ArrayType* GetDirectArray() const noexcept { return static_cast<const ArrayType*>(mDirectArray); }

    int MemorySize() const noexcept override;
    bool AllocateArrays() noexcept override;

    KrzLayerElementTemplate& operator=(const KrzLayerElementTemplate& other) noexcept
    {
        if (this != &other) AssignFrom(other);
        return *this;
    }

protected:
    KrzLayerElementTemplate() noexcept = default;
};

class KrzLayerElementNormal : public KrzLayerElementTemplate<KrzVector4> {
public:
    static KrzLayerElementNormal* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementBinormal : public KrzLayerElementTemplate<KrzVector4> {
public:
    static KrzLayerElementBinormal* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementTangent : public KrzLayerElementTemplate<KrzVector4> {
public:
    static KrzLayerElementTangent* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementPolygonGroup : public KrzLayerElementTemplate<std::int32_t> {
public:
    static KrzLayerElementPolygonGroup* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementUV : public KrzLayerElementTemplate<KrzVector2> {
public:
    static KrzLayerElementUV* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementVertexColor : public KrzLayerElementTemplate<KrzColor> {
public:
    static KrzLayerElementVertexColor* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementSmoothing : public KrzLayerElementTemplate<std::int32_t> {
public:
    static KrzLayerElementSmoothing* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

// Both crease kinds (vertex and edge) share this class and its data type.
class KrzLayerElementCrease : public KrzLayerElementTemplate<double> {
public:
    static KrzLayerElementCrease* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementHole : public KrzLayerElementTemplate<bool> {
public:
    static KrzLayerElementHole* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

class KrzLayerElementVisibility : public KrzLayerElementTemplate<bool> {
public:
    static KrzLayerElementVisibility* Create(KrzLayerContainer* owner, const char* name) noexcept;
};

// The material element's direct array: its values are the materials of the node at the node slot
// of the owner container. A read or write lock on an empty array fills it from the node; the end
// of a write lock makes the node's material order the array's, then the node's other materials.
// Both steps rest while the object model tears down in bulk.
class KrzMaterialElementArray : public KrzLayerElementArrayTemplate<KrzSurfaceMaterial*> {
public:
    KrzMaterialElementArray() noexcept;
    // Stores the container and node slot without registering anything anywhere.
    void SetNodeBinding(KrzLayerContainer* owner, int nodeSlot) noexcept;
    KrzLayerContainer* GetOwnerContainer() const noexcept;
    int GetNodeSlot() const noexcept;

private:
    KrzLayerContainer* mBindingOwner = nullptr;
    std::int32_t mBindingSlot = 0;
};

class KrzLayerElementMaterial : public KrzLayerElementTemplate<KrzSurfaceMaterial*> {
public:
    static KrzLayerElementMaterial* Create(KrzLayerContainer* owner, const char* name) noexcept;

    KrzMaterialElementArray* GetDirectArray() noexcept { return static_cast<KrzMaterialElementArray*>(mDirectArray); }
    const KrzMaterialElementArray* GetDirectArray() const noexcept
    {
        return static_cast<const KrzMaterialElementArray*>(mDirectArray);
    }

    bool SetOwner(KrzLayerContainer* owner, int nodeSlot = 0) noexcept override;
    bool AllocateArrays() noexcept override;
    bool SetNodeSlot(int nodeSlot) noexcept { return SetOwner(mOwner, nodeSlot); }
};

// A texture element starts in the IndexToDirect mode with blend mode 0 and alpha 1. Its arrays
// keep their reference type when a layer gives it a channel's data type.
class KrzLayerElementTexture : public KrzLayerElementTemplate<KrzTexture*> {
public:
    static KrzLayerElementTexture* Create(KrzLayerContainer* owner, const char* name) noexcept;

    int MemorySize() const noexcept override;

    std::int32_t GetBlendMode() const noexcept { return mBlendMode; }
    void SetBlendMode(std::int32_t mode) noexcept { mBlendMode = mode; }
    double GetAlpha() const noexcept { return mAlpha; }
    void SetAlpha(double alpha) noexcept { mAlpha = alpha; }

protected:
    KrzLayerElementTexture() noexcept { mReferenceMode = KrzReferenceMode::IndexToDirect; }
    friend class KrzLayerElement;

private:
    std::int32_t mBlendMode = 0;
    double mAlpha = 1.0;
};

// User data: named fields of bool, int32, float or double values, one field array per field,
// held in the direct array; other field types have no array.
class KrzLayerElementUserData : public KrzLayerElementTemplate<void*> {
public:
    // fieldNames holds one text per field type (missing texts give empty names).
    static KrzLayerElementUserData* Create(KrzLayerContainer* owner, const char* name, int id,
                                           const KrzArray<KrzDataType>& fieldTypes,
                                           const KrzArray<const char*>& fieldNames) noexcept;
    // The same layout and field values as the source, without its name and modes.
    static KrzLayerElementUserData* Clone(KrzLayerContainer* owner, const KrzLayerElementUserData& source) noexcept;

    ~KrzLayerElementUserData() override;
    bool Clear() noexcept override;
    int MemorySize() const noexcept override;
    bool AllocateArrays() noexcept override;
    // The field arrays are not part of the stream: the pointer values are read past.
    bool ReadFrom(KrzStream* stream) noexcept override;

    int GetId() const noexcept { return mId; }
    int GetFieldCount() const noexcept { return mFieldTypes.GetCount(); }
    KrzDataType GetFieldType(int field) const noexcept;
    const char* GetFieldName(int field) const noexcept;
    // Null for a field without an array or an index out of range.
    KrzLayerElementArray* GetFieldArray(int field) noexcept;
    const KrzLayerElementArray* GetFieldArray(int field) const noexcept;
    // Sets the count of every field array; false when one could not follow.
    bool ResizeAllFieldArrays(int count) noexcept;
    // Entry `index` out of every field array (those of the bool, int32, float and double fields).
    void RemoveAt(int index) noexcept;
    // Every field array grown or cut to `count` entries (new ones zero); the number of field arrays.
    int ResizeAllDirectArrays(int count) noexcept;
    // The data type of field `field`; the empty type out of range.
    KrzDataType GetDataType(int field) const noexcept { return GetFieldType(field); }
    using KrzLayerElement::GetDataType;

protected:
    KrzLayerElementUserData() noexcept = default;
    friend class KrzLayerElement;

private:
    bool CopyLayout(int id, const KrzArray<KrzDataType>& fieldTypes, const KrzArray<const char*>& fieldNames) noexcept;
    void DropFields() noexcept;

    std::int32_t mId = 0;
    KrzArray<KrzDataType> mFieldTypes;
    KrzArray<KrzString*> mFieldNames;
};

} // namespace krzsdk
