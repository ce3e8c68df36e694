// GlimmetTranslatorWrapper: turns material-library assets (materials, lights, scene effects) into
// objects of the graphics system for the scene walker. This first form holds no asset translator
// (the graphics system's translator module is not part of this build): it keeps the scene unit it
// is given and its construction flag, and every translate call answers null, which the walker
// treats as an asset it cannot translate.
#pragma once

#include "TpxDevices/Devices.h"
#include "ymraassetapi/AssetApi.h"

class GlimmetTranslatorWrapper {
public:
    GlimmetTranslatorWrapper(Tpx::Devices::AVirtualDevice& device, bool flag);
    GlimmetTranslatorWrapper(const GlimmetTranslatorWrapper&) = delete;
    GlimmetTranslatorWrapper& operator=(const GlimmetTranslatorWrapper&) = delete;

    void SetSceneUnit(qsv::IDesignPropertyUnits::teType& unit) { m_sceneUnit = unit; }
    qsv::IDesignPropertyUnits::teType GetSceneUnit() const { return m_sceneUnit; }
    bool GetConstructionFlag() const { return m_constructionFlag; }
    // The translator's setting flag (off).
    bool GetSettingFlag() const { return m_settingFlag; }
    Tpx::Devices::AVirtualDevice& GetDevice() const { return m_device; }

    Tpx::Devices::EffectInstance* TranslateMaterial(brunvale::platform::assets::IAssetInstance& asset);
    Tpx::Devices::LightInstance* TranslateLight(brunvale::platform::assets::IAssetInstance& asset);
    Tpx::Devices::AFragment* TranslateSceneEffect(brunvale::platform::assets::IAssetInstance& asset);
    // Environments are never translated.
    Tpx::Devices::AFragmentInstance* TranslateEnvironmentReflection(brunvale::platform::assets::IAssetInstance& asset);
    Tpx::Devices::AFragment* TranslateEnvironmentScene(brunvale::platform::assets::IAssetInstance& asset, bool flag);

private:
    Tpx::Devices::AVirtualDevice& m_device;
    bool m_settingFlag = false;
    bool m_constructionFlag;
    qsv::IDesignPropertyUnits::teType m_sceneUnit = qsv::IDesignPropertyUnits::DUT_UNKNOWN;
};
