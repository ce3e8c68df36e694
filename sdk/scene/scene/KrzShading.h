// Shading classes: surface materials (Lambert, Phong) with the shared material-property and
// texture-channel name tables; textures (file, layered, procedural) with their placement, mapping
// and blending settings; shading implementations, binding tables with their entries and entry
// views, binding operators with the binding functions and their process-wide registry.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/math/KrzVector.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

// The material property names in table order; entry 22 ("Unknown") is the default shading model.
extern const char* const KrzMaterialPropertyNames[23];
// Texture channel k (layer-element kind 14 + k) drives the material property of entry k.
extern const char* const KrzTextureChannelPropertyNames[17];

class KrzSurfaceMaterial : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSurfaceMaterial, KrzObject)

    // The object's construction; a Lambert or Phong material that comes without a template of its
    // class gets it from the class's blueprint when there is one, and leaves one when it built it.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty ShadingModel;
    KrzProperty MultiLayer;
};

class KrzSurfaceLambert : public KrzSurfaceMaterial {
    KRZ_OBJECT_CLASS(KrzSurfaceLambert, KrzSurfaceMaterial)

    // Declares the diffuse channels, then writes "ShadingModel" = "Lambert".
    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty EmissiveColor;
    KrzProperty EmissiveFactor;
    KrzProperty AmbientColor;
    KrzProperty AmbientFactor;
    KrzProperty DiffuseColor;
    KrzProperty DiffuseFactor;
    KrzProperty NormalMap;
    KrzProperty Bump;
    KrzProperty BumpFactor;
    KrzProperty TransparentColor;
    KrzProperty TransparencyFactor;
    KrzProperty DisplacementColor;
    KrzProperty DisplacementFactor;
    KrzProperty VectorDisplacementColor;
    KrzProperty VectorDisplacementFactor;
};

class KrzSurfacePhong : public KrzSurfaceLambert {
    KRZ_OBJECT_CLASS(KrzSurfacePhong, KrzSurfaceLambert)

    // Declares the specular and reflection channels, then writes "ShadingModel" = "Phong".
    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty SpecularColor;
    KrzProperty SpecularFactor;
    KrzProperty ShininessExponent;
    KrzProperty ReflectionColor;
    KrzProperty ReflectionFactor;
};

enum class KrzTextureAlphaSource : std::int32_t { None = 0, RGB_Intensity = 1, Alpha_Black = 2 };
enum class KrzTextureMappingType : std::int32_t {
    None = 0,
    Planar = 1,
    Spherical = 2,
    Cylindrical = 3,
    Box = 4,
    Face = 5,
    UV = 6,
    Environment = 7,
};
enum class KrzTexturePlanarNormal : std::int32_t { X = 0, Y = 1, Z = 2 };
// A view of "TextureTypeUse" through a fixed table (the stored index differs).
enum class KrzTextureUse : std::int32_t {
    Standard = 0,
    ShadowMap = 1,
    LightMap = 2,
    SphericalReflexionMap = 3,
    SphereReflexionMap = 4,
    BumpNormalMap = 5,
};

// Placement, mapping and blending shared by every texture. The mapping type and planar normal are
// kept in step with "CurrentMappingType" both ways; an out-of-table value ends as `None`.
class KrzTexture : public KrzObject {
    KRZ_OBJECT_CLASS(KrzTexture, KrzObject)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    // The object's construction, then the member defaults (Reset).
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    bool PropertyNotify(int code, const KrzProperty& property) noexcept override;
    // Cropping, alpha source, mapping type, planar normal, UV scaling and translation to their
    // defaults; properties untouched.
    virtual void Reset() noexcept;

    bool SetSwapUV(bool on) noexcept { return UVSwap.SetBool(on); }
    bool GetSwapUV() const noexcept { return UVSwap.GetBool(); }
    bool SetPremultiplyAlpha(bool on) noexcept { return PremultiplyAlpha.SetBool(on); }
    bool GetPremultiplyAlpha() const noexcept { return PremultiplyAlpha.GetBool(); }
    void SetAlphaSource(KrzTextureAlphaSource source) noexcept { mAlphaSource = source; }
    KrzTextureAlphaSource GetAlphaSource() const noexcept { return mAlphaSource; }
    // Stored as first = a, third = b, second = c, fourth = d (the writers' order).
    void SetCropping(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept;
    std::int32_t GetCroppingFirst() const noexcept { return mCropping[0]; }
    std::int32_t GetCroppingSecond() const noexcept { return mCropping[1]; }
    std::int32_t GetCroppingThird() const noexcept { return mCropping[2]; }
    std::int32_t GetCroppingFourth() const noexcept { return mCropping[3]; }
    void SetMappingType(KrzTextureMappingType type) noexcept;
    KrzTextureMappingType GetMappingType() const noexcept { return mMappingType; }
    // Written to "CurrentMappingType" only while the mapping is planar.
    void SetPlanarMappingNormal(KrzTexturePlanarNormal normal) noexcept;
    KrzTexturePlanarNormal GetPlanarMappingNormal() const noexcept { return mPlanarMappingNormal; }
    bool SetTextureUse(KrzTextureUse use) noexcept;
    KrzTextureUse GetTextureUse() const noexcept;
    // 0 repeat, 1 clamp.
    bool SetWrapMode(std::int32_t u, std::int32_t v) noexcept;
    std::int32_t GetWrapModeU() const noexcept { return WrapModeU.GetEnum(); }
    std::int32_t GetWrapModeV() const noexcept { return WrapModeV.GetEnum(); }
    bool SetBlendMode(std::int32_t mode) noexcept { return CurrentTextureBlendMode.SetEnum(mode); }
    std::int32_t GetBlendMode() const noexcept { return CurrentTextureBlendMode.GetEnum(); }
    bool SetDefaultAlpha(double alpha) noexcept { return TextureAlpha.SetDouble(alpha); }
    double GetDefaultAlpha() const noexcept { return TextureAlpha.GetDouble(); }
    bool SetTranslation(double u, double v) noexcept { return Translation.SetVector({u, v, 0.0}); }
    bool SetRotation(double u, double v, double w) noexcept { return Rotation.SetVector({u, v, w}); }
    bool SetScale(double u, double v) noexcept { return Scaling.SetVector({u, v, 1.0}); }
    double GetTranslationU() const noexcept { return Translation.GetVector()[0]; }
    double GetTranslationV() const noexcept { return Translation.GetVector()[1]; }
    double GetRotationU() const noexcept { return Rotation.GetVector()[0]; }
    double GetRotationV() const noexcept { return Rotation.GetVector()[1]; }
    double GetRotationW() const noexcept { return Rotation.GetVector()[2]; }
    double GetScaleU() const noexcept { return Scaling.GetVector()[0]; }
    double GetScaleV() const noexcept { return Scaling.GetVector()[1]; }
    // The three components and 1.
    KrzVector4 GetTranslation() const noexcept { return KrzVector4(Translation.GetVector()); }
    KrzVector4 GetRotation() const noexcept { return KrzVector4(Rotation.GetVector()); }
    KrzVector4 GetScaling() const noexcept { return KrzVector4(Scaling.GetVector()); }
    void SetUVTranslation(const KrzVector2& value) noexcept { mUVTranslation = value; }
    const KrzVector2& GetUVTranslation() const noexcept { return mUVTranslation; }
    void SetUVScaling(const KrzVector2& value) noexcept { mUVScaling = value; }
    const KrzVector2& GetUVScaling() const noexcept { return mUVScaling; }
    KrzString GetTextureTypeName() const noexcept { return KrzString("TextureVideoClip"); }
    // Duplicate test: names equal once trailing digits and white space are stripped, and every
    // setting that changes how the texture renders equal (NaN never matches).
    bool IsEqual(const KrzTexture& other) const noexcept;

    KrzProperty TextureTypeUse;
    KrzProperty TextureAlpha;
    KrzProperty CurrentMappingType;
    KrzProperty WrapModeU;
    KrzProperty WrapModeV;
    KrzProperty UVSwap;
    KrzProperty PremultiplyAlpha;
    KrzProperty Translation;
    KrzProperty Rotation;
    KrzProperty Scaling;
    KrzProperty TextureRotationPivot;
    KrzProperty TextureScalingPivot;
    KrzProperty CurrentTextureBlendMode;
    KrzProperty UVSet;

private:
    void WriteMappingIndex() noexcept;

    std::int32_t mCropping[4] = {0, 0, 0, 0};
    KrzTextureAlphaSource mAlphaSource = KrzTextureAlphaSource::None;
    KrzTextureMappingType mMappingType = KrzTextureMappingType::UV;
    KrzTexturePlanarNormal mPlanarMappingNormal = KrzTexturePlanarNormal::X;
    KrzVector2 mUVScaling{1.0, 1.0};
    KrzVector2 mUVTranslation{0.0, 0.0};
};

// A texture read from an image file; its names are kept in step with a connected video clip.
class KrzFileTexture : public KrzTexture {
    KRZ_OBJECT_CLASS(KrzFileTexture, KrzTexture)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Null or empty: false, nothing changes. Otherwise stored and handed to the clip.
    bool SetFileName(const char* name) noexcept;
    bool SetRelativeFileName(const char* name) noexcept;
    const char* GetFileName() const noexcept { return mFileName.Text(); }
    const char* GetRelativeFileName() const noexcept { return mRelativeFileName.Text(); }
    // Mode 0 sets "UseMaterial"; the getter answers 1 when it is off.
    bool SetMaterialUse(std::int32_t mode) noexcept { return UseMaterial.SetBool(mode == 0); }
    std::int32_t GetMaterialUse() const noexcept { return UseMaterial.GetBool() ? 0 : 1; }
    void SetMediaName(const char* name) noexcept { mMediaName = name; }
    const KrzString& GetMediaName() const noexcept { return mMediaName; }
    // Texture equality, "UseMaterial", file and media names (not the relative file name).
    bool IsEqual(const KrzFileTexture& other) const noexcept;

    KrzProperty UseMaterial;
    KrzProperty UseMipMap;

private:
    KrzString mFileName;
    KrzString mRelativeFileName;
    KrzString mMediaName;
};

enum class KrzLayeredTextureBlendMode : std::int32_t {
    Translucent, Add, Modulate, Modulate2, Over, Normal, Dissolve, Darken, Colorburn, Linearburn,
    Darkercolor, Lighten, Screen, Colordodge, Lineardodge, Lightercolor, Softlight, Hardlight,
    Vividlight, Linearlight, Pinlight, Hardmix, Difference, Exclusion, Subtract, Divide, Hue,
    Saturation, Color, Luminosity, Overlay, MaxBlend,
};

struct KrzLayeredTextureLayer {
    std::int32_t mBlendMode;  // a KrzLayeredTextureBlendMode
    double mAlpha;            // 0 to 1
};

// A stack of the textures connected to it as sources, one layer record per texture in connection
// order, kept by the connection notifications.
class KrzLayeredTexture : public KrzTexture {
    KRZ_OBJECT_CLASS(KrzLayeredTexture, KrzTexture)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;
    // False for a layer outside the array or a negative mode.
    bool SetTextureBlendMode(int index, std::int32_t mode) noexcept;
    bool GetTextureBlendMode(int index, std::int32_t& mode) const noexcept;
    // False for a layer outside the array or an alpha outside 0-1 (NaN included).
    bool SetTextureAlpha(int index, double alpha) noexcept;
    bool GetTextureAlpha(int index, double& alpha) const noexcept;
    // For readers: the array sized to a count from a file (new records zero). False for a negative
    // count, one that cannot be held or when memory is short; the array is then unchanged.
    bool ResizeLayers(std::int64_t count) noexcept;
    int GetLayerCount() const noexcept { return mLayers.GetCount(); }
    // The same textures in the same order with equal blend modes, then texture equality.
    bool IsEqual(const KrzLayeredTexture& other) const noexcept;

private:
    KrzArray<KrzLayeredTextureLayer> mLayers;
};

// A texture whose content is an opaque blob ("BlobProp").
class KrzProceduralTexture : public KrzTexture {
    KRZ_OBJECT_CLASS(KrzProceduralTexture, KrzTexture)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    // The texture members, then "BlobProp" emptied.
    void Reset() noexcept override;

    void SetBlob(const KrzBlob& blob) noexcept;
    KrzBlob GetBlob() const noexcept;
    bool IsEqual(const KrzProceduralTexture& other) const noexcept;

    KrzProperty BlobProp;
};

class KrzBindingTable;
class KrzBindingOperator;
class KrzBindingFunction;

// A shading implementation: the shading language and rendering interface a material is realised
// for, the name of its root binding table, and the named constants ("Constants" children) that
// constant entries refer to. Its binding tables and operators are separate objects connected to
// it as sources of its root property; the queries walk them in connection order.
class KrzImplementation : public KrzObject {
    KRZ_OBJECT_CLASS(KrzImplementation, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    // The "Constants" compound below the root (exact name); invalid when it is missing.
    KrzProperty GetConstants() const noexcept;
    // A table named "<targetName> <n>" (n from the process-wide table counter), a member of the
    // implementation's document when it has one, connected to the implementation. Null when it
    // cannot be made.
    KrzBindingTable* CreateTable(const char* targetName, const char* targetType) noexcept;
    // The table whose "TargetName" equals "RootBindingName"; null when none does.
    KrzBindingTable* GetRootBindingTable() const noexcept;
    int GetTableCount() const noexcept;
    // Null outside 0 ... count - 1.
    KrzBindingTable* GetTable(int index) const noexcept;
    // First match in connection order, whole texts compared byte for byte; null when none.
    KrzBindingTable* FindTableByTargetName(const char* targetName) const noexcept;
    KrzBindingTable* FindTableByTargetType(const char* targetType) const noexcept;
    // An operator named "<targetName> <m>" (m from the operator counter, apart from the table
    // counter), made through the manager (never in the document) and connected to the
    // implementation. Null when it cannot be made.
    KrzBindingOperator* CreateOperator(const char* targetName, const char* functionName) noexcept;
    int GetOperatorCount() const noexcept;
    KrzBindingOperator* FindOperatorByTargetName(const char* targetName) const noexcept;

    // The numbers the next CreateTable and CreateOperator will use. Both counters are
    // process-wide, start at 1 and are never reset.
    static std::int32_t PeekTableCounter() noexcept;
    static std::int32_t PeekOperatorCounter() noexcept;

    KrzProperty ShaderLanguage;
    KrzProperty ShaderLanguageVersion;
    KrzProperty RenderAPI;
    KrzProperty RenderAPIVersion;
    KrzProperty RootBindingName;
};

// One binding entry: source and destination texts, the entry-kind type name of each side and an
// opaque value for the owner's use (never stored in files).
class KrzBindingRecord {
public:
    KrzBindingRecord() noexcept = default;
    KrzBindingRecord(const KrzBindingRecord& other) noexcept = default;
    KrzBindingRecord& operator=(const KrzBindingRecord& other) noexcept = default;

    void SetSource(const char* text) noexcept { mSource = text; }
    const char* GetSource() const noexcept { return mSource.Text(); }
    void SetDestination(const char* text) noexcept { mDestination = text; }
    const char* GetDestination() const noexcept { return mDestination.Text(); }
    // True addresses the source side's type, false the destination side's.
    void SetEntryType(const char* text, bool isSource) noexcept { (isSource ? mSourceType : mDestinationType) = text; }
    const char* GetEntryType(bool isSource) const noexcept
    {
        return isSource ? mSourceType.Text() : mDestinationType.Text();
    }
    void SetUserData(std::uint64_t value) noexcept { mUserData = value; }
    std::uint64_t GetUserData() const noexcept { return mUserData; }

private:
    KrzString mSource;
    KrzString mDestination;
    KrzString mSourceType;
    KrzString mDestinationType;
    std::uint64_t mUserData = 0;
};

// The entry-kind type names of the two sides of an entry.
extern const char* const KrzUnknownEntryTypeName;   // "KrzUnknownEntry"
extern const char* const KrzPropertyEntryTypeName;  // "KrzPropertyEntry"
extern const char* const KrzConstantEntryTypeName;  // "KrzConstantEntry"
extern const char* const KrzOperatorEntryTypeName;  // "KrzOperatorEntry"
extern const char* const KrzSemanticEntryTypeName;  // "KrzSemanticEntry"

// A look at one side of one entry; owns nothing and must not outlive the entry. A null entry
// answers false and the empty text everywhere.
class KrzBindingEntryView {
public:
    // With `create` (and an entry), the side's type becomes "KrzUnknownEntry".
    KrzBindingEntryView(KrzBindingRecord* entry, bool isSource, bool create) noexcept;
    virtual ~KrzBindingEntryView() = default;

    // The side's type text equals this view's type name exactly.
    virtual bool IsOfMyType() const noexcept;
    // Writes this view's type name into the side's type text.
    virtual bool SetAsMyType() noexcept;
    virtual const char* GetEntryTypeName() const noexcept { return KrzUnknownEntryTypeName; }
    // The same three under their second names.
    bool IsOwnType() const noexcept { return IsOfMyType(); }
    bool SetOwnType() noexcept { return SetAsMyType(); }
    const char* GetTypeName() const noexcept { return GetEntryTypeName(); }

    bool IsSource() const noexcept { return mIsSource; }
    KrzBindingRecord* GetEntry() const noexcept { return mEntry; }

protected:
    struct LookOnly {};
    KrzBindingEntryView(KrzBindingRecord* entry, bool isSource, LookOnly) noexcept : mIsSource(isSource), mEntry(entry) {}
    // A typed view's construction: stamps the side with the view's kind when asked and it differs.
    void StampWhenAsked(bool create) noexcept
    {
        if (create && !IsOfMyType()) SetAsMyType();
    }
    // The viewed side's text while the kind matches, else the empty text; the setter writes only
    // while it matches.
    KrzString GetTypedText() const noexcept;
    void SetTypedText(const char* text) noexcept;

private:
    bool mIsSource;
    KrzBindingRecord* mEntry;
};

class KrzConstantEntryView : public KrzBindingEntryView {
public:
    KrzConstantEntryView(KrzBindingRecord* entry, bool isSource, bool create) noexcept
        : KrzBindingEntryView(entry, isSource, LookOnly{})
    {
        StampWhenAsked(create);
    }
    const char* GetEntryTypeName() const noexcept override { return KrzConstantEntryTypeName; }
    KrzString GetConstantName() const noexcept { return GetTypedText(); }
    void SetConstantName(const char* name) noexcept { SetTypedText(name); }
};

class KrzOperatorEntryView : public KrzBindingEntryView {
public:
    KrzOperatorEntryView(KrzBindingRecord* entry, bool isSource, bool create) noexcept
        : KrzBindingEntryView(entry, isSource, LookOnly{})
    {
        StampWhenAsked(create);
    }
    const char* GetEntryTypeName() const noexcept override { return KrzOperatorEntryTypeName; }
    KrzString GetOperatorName() const noexcept { return GetTypedText(); }
    void SetOperatorName(const char* name) noexcept { SetTypedText(name); }
};

class KrzPropertyEntryView : public KrzBindingEntryView {
public:
    KrzPropertyEntryView(KrzBindingRecord* entry, bool isSource, bool create) noexcept
        : KrzBindingEntryView(entry, isSource, LookOnly{})
    {
        StampWhenAsked(create);
    }
    const char* GetEntryTypeName() const noexcept override { return KrzPropertyEntryTypeName; }
    KrzString GetPropertyName() const noexcept { return GetTypedText(); }
    void SetPropertyName(const char* name) noexcept { SetTypedText(name); }
};

// A view on one side of an entry that holds a semantic name ("KrzSemanticEntry"), as effect
// parameters of interchange files name their inputs.
class KrzSemanticEntryView : public KrzBindingEntryView {
public:
    // With `create` (and an entry), the side becomes of this kind unless it already is; the other
    // side is never touched.
    KrzSemanticEntryView(KrzBindingRecord* entry, bool isSource, bool create) noexcept
        : KrzBindingEntryView(entry, isSource, LookOnly{})
    {
        StampWhenAsked(create);
    }
    const char* GetEntryTypeName() const noexcept override { return KrzSemanticEntryTypeName; }
    const char* TypeName() const noexcept { return GetEntryTypeName(); }
    // The text into the viewed side (source or destination), whatever its kind; nothing without
    // an entry.
    void SetEntryText(const char* text) noexcept;
    void SetSemantic(const char* text) noexcept { SetEntryText(text); }
};

// The ordered entries of a binding table or operator, owned by it. Entry order is insertion
// order, which scene files keep. References to entries stay valid while the entry exists.
class KrzBindingTableBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzBindingTableBase, KrzObject)

    // Yields null: the class has no allocator.
    static KrzBindingTableBase* Create(KrzManager* manager, const char* name) noexcept;

    // Same class only: the object part, then this table's entries replaced by copies of the
    // other's with user data 0 (when memory is short the entries stay as they were). Returns this.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Appends an entry (empty texts, "KrzUnknownEntry" on both sides, user data 0) and returns it.
    // When memory is short the record returned is a scratch one that belongs to no entry (the
    // count does not change); AddEntryOrNull tells that case apart.
    KrzBindingRecord& AddEntry() noexcept;
    KrzBindingRecord* AddEntryOrNull() noexcept;
    std::uint64_t GetEntryCount() const noexcept { return static_cast<std::uint64_t>(mEntries.records.GetCount()); }
    // The entry at the index. An index not below the count reads nothing of the table: it gives a
    // scratch record reset to a fresh entry. Readers use GetEntryOrNull.
    KrzBindingRecord& GetEntry(std::uint64_t index) noexcept;
    const KrzBindingRecord& GetEntry(std::uint64_t index) const noexcept;
    KrzBindingRecord* GetEntryOrNull(std::uint64_t index) noexcept;
    const KrzBindingRecord* GetEntryOrNull(std::uint64_t index) const noexcept;
    // First entry whose source (destination) equals the text byte for byte; null when none.
    KrzBindingRecord* FindEntryBySource(const char* text) noexcept;
    const KrzBindingRecord* FindEntryBySource(const char* text) const noexcept;
    KrzBindingRecord* FindEntryByDestination(const char* text) noexcept;
    const KrzBindingRecord* FindEntryByDestination(const char* text) const noexcept;

private:
    // Owns the records (each from KrzMalloc); frees them when it goes.
    struct Records {
        Records() noexcept = default;
        Records(const Records&) = delete;
        Records& operator=(const Records&) = delete;
        ~Records() { Clear(); }
        void Clear() noexcept;
        KrzArray<KrzBindingRecord*> records;
    };
    static KrzBindingRecord* NewRecord(const KrzBindingRecord& value) noexcept;
    static void DeleteRecord(KrzBindingRecord* record) noexcept;
    KrzBindingRecord& Scratch() const noexcept;

    Records mEntries;
    mutable KrzBindingRecord mScratch;
};

class KrzBindingTable : public KrzBindingTableBase {
    KRZ_OBJECT_CLASS(KrzBindingTable, KrzBindingTableBase)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty TargetName;
    KrzProperty TargetType;
    KrzProperty CodeAbsoluteURL;
    KrzProperty CodeRelativeURL;
    KrzProperty CodeTAG;
    KrzProperty DescAbsoluteURL;
    KrzProperty DescRelativeURL;
    KrzProperty DescTAG;
};

// A binding operator computes one typed value for its implementation: it names a registered
// function ("FunctionName") and holds entries whose destinations name the function's operands.
// Values are (type code, buffer from KrzTypeAllocate) pairs; a true result hands the caller a
// value to release with FreeValue, a false one leaves type code 0 and a null buffer.
class KrzBindingOperator : public KrzBindingTableBase {
    KRZ_OBJECT_CLASS(KrzBindingOperator, KrzBindingTableBase)

    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    // Destroys the function instance, then the base step.
    void Destruct(bool recursive) noexcept override;

    // The function is resolved from "FunctionName" on the first evaluation (either direction) and
    // kept: later changes of the name do not replace it. An operator reached again through
    // operator entries while it is being evaluated answers false.
    bool Evaluate(KrzObject* object, KrzTypeCode* type, void** value) noexcept;
    bool EvaluateInverse(KrzObject* target, const void* input, void** value, KrzTypeCode* type, bool writeBack,
                         int index) noexcept;
    static void FreeValue(KrzTypeCode type, void* value) noexcept;
    // One operand through the entry whose destination is the operand's name (property, operator
    // or constant source).
    bool EvaluateOperand(KrzObject* object, const char* operand, KrzTypeCode* type, void** value) noexcept;
    // The property that feeds an operand through a property entry (not of data type
    // "Reference"), for writing back; false for every other kind.
    bool GetOperandProperty(KrzObject* object, const char* operand, KrzProperty& property) noexcept;
    // The first destination object that is an implementation; null when none.
    KrzImplementation* GetImplementation() const noexcept;

    KrzProperty FunctionName;
    KrzProperty TargetName;

private:
    bool EnsureFunction() noexcept;

    // Owns the function instance (from KrzMalloc); frees it when it goes.
    struct FunctionHolder {
        FunctionHolder() noexcept = default;
        FunctionHolder(const FunctionHolder&) = delete;
        FunctionHolder& operator=(const FunctionHolder&) = delete;
        ~FunctionHolder() { Reset(); }
        void Reset() noexcept;
        KrzBindingFunction* function = nullptr;
    };
    FunctionHolder mFunction;
    // Depth of evaluations of this operator in progress (cycle guard for operator entries).
    std::int32_t mEvaluating = 0;
};

// A stateless function object of one binding function kind.
class KrzBindingFunction {
public:
    KrzBindingFunction() noexcept = default;
    KrzBindingFunction(const KrzBindingFunction&) = delete;
    KrzBindingFunction& operator=(const KrzBindingFunction&) = delete;
    virtual ~KrzBindingFunction() = default;
    virtual bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept = 0;
    // From a wanted result `input`: the operand value produced, and (with `writeBack`) written
    // into the properties that feed the operands. `index` selects among several inverses.
    virtual bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                                 KrzTypeCode* type, bool writeBack, int index) noexcept = 0;
};

// Makes function objects of one kind; one creator per built-in function for the process.
class KrzBindingFunctionCreator {
public:
    virtual ~KrzBindingFunctionCreator() = default;
    // The registered name, a static text.
    virtual const char* GetName() const noexcept = 0;
    // A new function object from KrzMalloc (release with KrzBindingFunctionCreator::Destroy);
    // null when memory is short.
    virtual KrzBindingFunction* Create() const noexcept = 0;
    static void Destroy(KrzBindingFunction* function) noexcept;
};

// The process-wide map from function name to creator, ordered by byte-wise comparison (names are
// the creators' static texts, not copied). Not synchronised: used while one thread drives the SDK.
class KrzBindingFunctionRegistry {
public:
    // Inserts the pair; a name already present keeps its creator (false then, and false when
    // memory is short or an argument is null).
    static bool Register(const char* name, const KrzBindingFunctionCreator* creator) noexcept;
    // False when the name is absent.
    static bool Unregister(const char* name) noexcept;
    // The creator registered under exactly that name, or null.
    static const KrzBindingFunctionCreator* Find(const char* name) noexcept;
    static int GetCount() noexcept;
};

// The eighteen built-in functions, registered in their table order by the first manager's class
// registration and removed first in the last manager's teardown.
void KrzRegisterBindingFunctions() noexcept;
void KrzUnregisterBindingFunctions() noexcept;
// True while the built-in functions are registered.
bool KrzBindingFunctionsRegistered() noexcept;
// The earlier names of the pair above.
inline void KrzRegisterBindingOperatorFunctions() noexcept { KrzRegisterBindingFunctions(); }
inline void KrzUnregisterBindingOperatorFunctions() noexcept { KrzUnregisterBindingFunctions(); }
inline bool KrzBindingOperatorFunctionsRegistered() noexcept { return KrzBindingFunctionsRegistered(); }

} // namespace krzsdk
