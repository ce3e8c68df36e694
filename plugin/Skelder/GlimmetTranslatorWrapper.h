// GlimmetTranslatorWrapper: turns material-library assets (materials, lights, scene effects) into
// objects of the graphics system for the scene walker, through the graphics system's asset
// translator, which it owns and configures once: a first switch on, a second to its setting flag
// (off), the fragment library "TpxFragmentsLibrary-3_0.tpxf" in the file handler's folder, a third
// switch to the negation of the construction flag. Translations return what the translator gives
// (null included); environment reflections and environment scenes are never translated.
#pragma once

#include "TpxDevices/Devices.h"
#include "TpxKRZAssetTranslator/KRZAssetTranslator.h"
#include "ymraassetapi/AssetApi.h"

#include <memory>

class GlimmetTranslatorWrapper {
public:
    static constexpr const char* kFragmentLibraryName = "TpxFragmentsLibrary-3_0.tpxf";

    GlimmetTranslatorWrapper(Tpx::Devices::AVirtualDevice& device, bool flag);
    ~GlimmetTranslatorWrapper();
    GlimmetTranslatorWrapper(const GlimmetTranslatorWrapper&) = delete;
    GlimmetTranslatorWrapper& operator=(const GlimmetTranslatorWrapper&) = delete;

    void SetSceneUnit(qsv::IDesignPropertyUnits::teType& unit);
    qsv::IDesignPropertyUnits::teType GetSceneUnit() const { return m_translator->SceneUnit(); }
    bool GetConstructionFlag() const { return m_constructionFlag; }
    // The translator's setting flag (off).
    bool GetSettingFlag() const { return m_settingFlag; }
    Tpx::Devices::AVirtualDevice& GetDevice() const { return m_translator->Device(); }
    const Tpx::KRZ::KRZAssetTranslator& Translator() const { return *m_translator; }

    Tpx::Devices::EffectInstance* TranslateMaterial(brunvale::platform::assets::IAssetInstance& asset);
    Tpx::Devices::LightInstance* TranslateLight(brunvale::platform::assets::IAssetInstance& asset);
    Tpx::Devices::AFragment* TranslateSceneEffect(brunvale::platform::assets::IAssetInstance& asset);
    // Null for every asset.
    Tpx::Devices::AFragmentInstance* TranslateEnvironmentReflection(brunvale::platform::assets::IAssetInstance& asset);
    Tpx::Devices::AFragment* TranslateEnvironmentScene(brunvale::platform::assets::IAssetInstance& asset, bool flag);

private:
    std::unique_ptr<Tpx::KRZ::KRZAssetTranslator> m_translator;
    bool m_settingFlag;
    bool m_constructionFlag;
};
