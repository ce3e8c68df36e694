// Tpx::KRZ::KRZAssetTranslator: the graphics system's translator of material-library assets into
// graphics objects. Stand-in and test double: what it hands back for an asset is configured per
// asset identifier (IAssetInstance::AssetIdentifier) in a process-wide table of responses; an
// asset without a response translates to nothing. Each translation sets the graphics system's last
// error text to the response's (empty by default). The translator records its settings in the
// order they were made, the scene unit of every translation and its number of calls, and keeps one
// reference on everything it made until it is destroyed.
#pragma once

#include "TpxDevices/Devices.h"
#include "TpxGraphics/KString.h"
#include "ymraassetapi/AssetApi.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tpx::KRZ {

class KRZAssetTranslator {
public:
    enum class Kind {
        Nothing,
        BasicMaterial,     // a BasicMaterialEffectInstance
        OtherMaterial,     // an effect instance of another kind
        PhotometricLight,  // a PhotometricLightInstance
        BasicLight,        // a BasicLightInstance
        SceneEffect,       // a fragment
    };
    enum class Raster { None, SimpleFile, SimpleInMemory, LOD };

    struct Response {
        Kind kind = Kind::Nothing;
        Objects::Float3 diffuse{0.5f, 0.5f, 0.5f};
        Objects::Float3 ambient;
        Objects::Float3 emissive;
        float opacity = 1.0f;
        float glossiness = 0.0f;
        std::int32_t blendMode = 0;
        // The base texture: none unless a raster kind is given.
        Raster raster = Raster::None;
        std::string textureFile;  // SimpleFile and LOD
        std::uint32_t width = 0;  // SimpleInMemory: red, green, blue, alpha bytes
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
        std::optional<Devices::TextureSamplerState> sampler;
        Objects::ADevMatrix textureMatrix;
        // The last error the translation leaves.
        std::wstring lastError;
    };

    struct Settings {
        bool first = false;
        bool second = false;
        bool third = false;
        Objects::KString fragmentLibrary;
    };

    explicit KRZAssetTranslator(Devices::AVirtualDevice& device);
    ~KRZAssetTranslator();
    KRZAssetTranslator(const KRZAssetTranslator&) = delete;
    KRZAssetTranslator& operator=(const KRZAssetTranslator&) = delete;

    // The three switches and the fragment library, each recorded in the settings log.
    void SetFirstSwitch(bool on);
    void SetSecondSwitch(bool on);
    void SetFragmentLibraryPath(const Objects::KString& path);
    void SetThirdSwitch(bool on);
    const Settings& GetSettings() const noexcept { return m_settings; }
    // "first=1", "second=0", "library=<path>", "third=1" ... in the order they were made.
    const std::vector<std::string>& SettingsLog() const noexcept { return m_settingsLog; }

    void SetSceneUnit(qsv::IDesignPropertyUnits::teType unit) noexcept { m_unit = unit; }
    qsv::IDesignPropertyUnits::teType SceneUnit() const noexcept { return m_unit; }

    // What the asset's response makes, when it is of the kind asked for; null otherwise.
    Devices::EffectInstance* TranslateMaterial(brunvale::platform::assets::IAssetInstance& asset);
    Devices::LightInstance* TranslateLight(brunvale::platform::assets::IAssetInstance& asset);
    Devices::AFragment* TranslateSceneEffect(brunvale::platform::assets::IAssetInstance& asset);

    std::int32_t MaterialCalls() const noexcept { return m_materialCalls; }
    std::int32_t LightCalls() const noexcept { return m_lightCalls; }
    std::int32_t SceneEffectCalls() const noexcept { return m_sceneEffectCalls; }
    // The scene unit at each translation, in call order.
    const std::vector<qsv::IDesignPropertyUnits::teType>& UnitsOfCalls() const noexcept { return m_units; }
    Devices::AVirtualDevice& Device() const noexcept { return m_device; }

    // The process-wide responses.
    static void SetResponse(const std::wstring& assetIdentifier, const Response& response);
    static void ClearResponses();

private:
    std::optional<Response> responseFor(brunvale::platform::assets::IAssetInstance& asset);
    template <typename T>
    T* keep(T* object)
    {
        m_made.emplace_back(object);
        return object;
    }

    Devices::AVirtualDevice& m_device;
    Settings m_settings;
    std::vector<std::string> m_settingsLog;
    qsv::IDesignPropertyUnits::teType m_unit = qsv::IDesignPropertyUnits::DUT_UNKNOWN;
    std::vector<qsv::IDesignPropertyUnits::teType> m_units;
    std::int32_t m_materialCalls = 0;
    std::int32_t m_lightCalls = 0;
    std::int32_t m_sceneEffectCalls = 0;
    std::vector<Objects::Ref<Objects::ARefCounted>> m_made;
};

} // namespace Tpx::KRZ
