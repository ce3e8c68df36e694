// Shading classes: surface materials (Lambert, Phong) with the shared material-property and
// texture-channel name tables; textures (file, layered, procedural) with their placement, mapping
// and blending settings; implementations and binding tables. No binding-operator function is built
// yet: registering them only sets the flag that KrzBindingOperatorFunctionsRegistered answers.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzString.h"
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

class KrzImplementation : public KrzObject {
    KRZ_OBJECT_CLASS(KrzImplementation, KrzObject)
};

class KrzBindingTableBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzBindingTableBase, KrzObject)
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

class KrzBindingOperator : public KrzBindingTableBase {
    KRZ_OBJECT_CLASS(KrzBindingOperator, KrzBindingTableBase)
};

// Set and clear a flag only: no binding-operator function exists yet. The third answers the flag.
void KrzRegisterBindingOperatorFunctions() noexcept;
void KrzUnregisterBindingOperatorFunctions() noexcept;
bool KrzBindingOperatorFunctionsRegistered() noexcept;

} // namespace krzsdk
