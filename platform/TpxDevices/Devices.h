// Tpx::Devices: the graphics system's device side. Stand-in for the TpxDevices types the import
// road names: a device with no state, the process-wide settings of Sys (front-face winding, the
// file handler's folder and the last translation error, which tests set), the reference-counted
// fragment, effect and light instances (basic materials with a base texture; photometric and
// basic lights), textures with their rasters and sampler states, and the graphic scheme that keeps
// the instances added to it. Nothing is rendered.
#pragma once

#include "TpxGraphics/KString.h"
#include "TpxGraphics/RefCounted.h"
#include "TpxGraphics/SharedMatrix.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tpx::Devices {

class AVirtualDevice {
public:
    AVirtualDevice() = default;
    AVirtualDevice(const AVirtualDevice&) = delete;
    AVirtualDevice& operator=(const AVirtualDevice&) = delete;
};

// Where the graphics system keeps its files.
class AFileHandler {
public:
    // The folder, ending with a separator (empty until set).
    Objects::KString Folder() const;
    void SetFolder(const Objects::KString& folder);
};

class Sys {
public:
    // Whether counter-clockwise triangles face the viewer (true until set otherwise).
    static bool FrontIsCounterClockwise() noexcept;
    static void SetFrontIsCounterClockwise(bool counterClockwise) noexcept;
    static AFileHandler& FileHandler() noexcept;
    // What the last asset translation could not do (empty when it did everything).
    static std::wstring LastErrorMessage();
    static void SetLastErrorMessage(const std::wstring& text);
};

// Texture address modes of the graphics system.
enum TextureAddressMode : std::int32_t { TAM_WRAP = 1, TAM_MIRROR = 2, TAM_CLAMP = 3, TAM_BORDER = 4, TAM_MIRROR_ONCE = 5 };

struct TextureSamplerState {
    TextureAddressMode AddressU = TAM_WRAP;
    TextureAddressMode AddressV = TAM_WRAP;
};

// The pixels behind a texture.
class IBaseRaster : public Objects::ARefCounted {
protected:
    IBaseRaster() noexcept = default;
};

// A raster loaded from a file, or made in memory (8-bit red, green, blue, alpha, rows top down).
class ASimpleTexture : public IBaseRaster {
public:
    explicit ASimpleTexture(Objects::KString fileName) : m_fileName(std::move(fileName)) {}
    ASimpleTexture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
        : m_width(width), m_height(height), m_rgba(std::move(rgba))
    {
    }
    // The file it came from (empty for one made in memory).
    const Objects::KString& FileName() const noexcept { return m_fileName; }
    // Writes the pixels as an uncompressed 32-bit DDS file; false for a raster without pixels or a
    // file that cannot be written whole.
    bool SaveToFile(const Objects::KString& path) const;

private:
    Objects::KString m_fileName;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::vector<std::uint8_t> m_rgba;
};

// A raster streamed in levels of detail from a file.
class LODTexture : public IBaseRaster {
public:
    explicit LODTexture(Objects::KString fileName) : m_fileName(std::move(fileName)) {}
    const Objects::KString& GetFileName() const noexcept { return m_fileName; }

private:
    Objects::KString m_fileName;
};

// A raster as a material uses it: sampler state and texture matrix. Holds one reference on its
// raster.
class TextureInstance : public Objects::ARefCounted {
public:
    TextureInstance() noexcept = default;
    IBaseRaster* Raster() const noexcept { return m_raster.get(); }
    void SetRaster(IBaseRaster* raster) noexcept { m_raster.reset(raster); }
    // Null when the texture has none.
    const TextureSamplerState* SamplerState() const noexcept { return m_sampler ? &*m_sampler : nullptr; }
    void SetSamplerState(const std::optional<TextureSamplerState>& state) { m_sampler = state; }
    const Objects::ADevMatrix& Matrix() const noexcept { return m_matrix; }
    void SetMatrix(const Objects::ADevMatrix& matrix) noexcept { m_matrix = matrix; }

private:
    Objects::Ref<IBaseRaster> m_raster;
    std::optional<TextureSamplerState> m_sampler;
    Objects::ADevMatrix m_matrix;
};

// Something placed in a scheme or a scene.
class AFragment : public Objects::ARefCounted {
public:
    AFragment() noexcept = default;
};

class AFragmentInstance : public Objects::ARefCounted {
public:
    AFragmentInstance() noexcept = default;
};

class LightInstance : public AFragmentInstance {
public:
    LightInstance() noexcept = default;
};

// A light of measured distribution, placed through its light object.
class PhotometricLight {
public:
    // `locale` formats nothing here; the placement is taken as given.
    void LightPosition(float x, float y, float z, const void* locale = nullptr) noexcept { m_position = {x, y, z}; (void)locale; }
    void LightDirection(float x, float y, float z) noexcept { m_direction = {x, y, z}; }
    void LightUp(float x, float y, float z) noexcept { m_up = {x, y, z}; }
    // The light's luminous intensity in candela.
    void Intensity(float value) noexcept { m_intensity = value; }
    const Objects::Float3& Position() const noexcept { return m_position; }
    const Objects::Float3& Direction() const noexcept { return m_direction; }
    const Objects::Float3& Up() const noexcept { return m_up; }
    float Intensity() const noexcept { return m_intensity; }

private:
    Objects::Float3 m_position;
    Objects::Float3 m_direction;
    Objects::Float3 m_up;
    float m_intensity = 0.0f;
};

class PhotometricLightInstance : public LightInstance {
public:
    PhotometricLightInstance() noexcept = default;
    PhotometricLight& LightObject() noexcept { return m_light; }

private:
    PhotometricLight m_light;
};

struct BasicLightProperties {
    Objects::Float3 position;
    Objects::Float3 direction;
    Objects::Float3 color;
    Objects::Float3 specularColor;
};

class BasicLightInstance : public LightInstance {
public:
    BasicLightInstance() noexcept = default;
    // The light's own properties (not a copy).
    BasicLightProperties& Properties() noexcept { return m_properties; }

private:
    BasicLightProperties m_properties;
};

class EffectInstance : public Objects::ARefCounted {
public:
    EffectInstance() noexcept = default;
};

// A material of colours, opacity, glossiness and one base texture (a reference held).
class BasicMaterialEffectInstance : public EffectInstance {
public:
    BasicMaterialEffectInstance() noexcept = default;
    const Objects::Float3& DiffuseColor() const noexcept { return m_diffuse; }
    void DiffuseColor(const Objects::Float3& color) noexcept { m_diffuse = color; }
    const Objects::Float3& AmbientColor() const noexcept { return m_ambient; }
    void AmbientColor(const Objects::Float3& color) noexcept { m_ambient = color; }
    const Objects::Float3& EmissiveColor() const noexcept { return m_emissive; }
    void EmissiveColor(const Objects::Float3& color) noexcept { m_emissive = color; }
    float Opacity() const noexcept { return m_opacity; }
    void Opacity(float value) noexcept { m_opacity = value; }
    float Glossiness() const noexcept { return m_glossiness; }
    void Glossiness(float value) noexcept { m_glossiness = value; }
    // 0 when the base texture replaces the diffuse colour's role, other values blend with it.
    std::int32_t BaseTextureBlendMode() const noexcept { return m_blendMode; }
    void BaseTextureBlendMode(std::int32_t mode) noexcept { m_blendMode = mode; }
    TextureInstance* BaseTexture() const noexcept { return m_baseTexture.get(); }
    void BaseTexture(TextureInstance* texture) noexcept { m_baseTexture.reset(texture); }

private:
    Objects::Float3 m_diffuse;
    Objects::Float3 m_ambient;
    Objects::Float3 m_emissive;
    float m_opacity = 1.0f;
    float m_glossiness = 0.0f;
    std::int32_t m_blendMode = 0;
    Objects::Ref<TextureInstance> m_baseTexture;
};

// Keeps one reference on every instance added to it.
class GraphicScheme : public Objects::ARefCounted {
public:
    GraphicScheme() noexcept = default;
    // Null is ignored.
    void AddInstance(AFragmentInstance* instance);
    std::size_t InstanceCount() const noexcept { return m_instances.size(); }
    AFragmentInstance* InstanceAt(std::size_t index) const noexcept
    {
        return index < m_instances.size() ? m_instances[index].get() : nullptr;
    }

private:
    std::vector<Objects::Ref<AFragmentInstance>> m_instances;
};

} // namespace Tpx::Devices
