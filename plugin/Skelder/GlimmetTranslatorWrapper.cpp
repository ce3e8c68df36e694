/*
 * Sets up the graphics system's asset translator in the constructor and then passes each supported
 * asset straight to it. No result is cached or checked here, so callers have to expect null.
 */
#include "Skelder/GlimmetTranslatorWrapper.h"

using brunvale::platform::assets::IAssetInstance;

GlimmetTranslatorWrapper::GlimmetTranslatorWrapper(Tpx::Devices::AVirtualDevice& device, bool flag)
    : m_translator(std::make_unique<Tpx::KRZ::KRZAssetTranslator>(device)), m_settingFlag(false), m_constructionFlag(flag)
{
    // The switches take their values from the members, so GetSettingFlag and GetConstructionFlag
    // report what the translator was given. A construction flag of true turns the third switch
    // off.
    m_translator->SetFirstSwitch(true);
    m_translator->SetSecondSwitch(m_settingFlag);
    m_translator->SetFragmentLibraryPath(Tpx::Devices::Sys::FileHandler().Folder() + Tpx::Objects::KString(kFragmentLibraryName));
    m_translator->SetThirdSwitch(!m_constructionFlag);
}

GlimmetTranslatorWrapper::~GlimmetTranslatorWrapper() = default;

void GlimmetTranslatorWrapper::SetSceneUnit(qsv::IDesignPropertyUnits::teType& unit) { m_translator->SetSceneUnit(unit); }

Tpx::Devices::EffectInstance* GlimmetTranslatorWrapper::TranslateMaterial(IAssetInstance& asset)
{
    return m_translator->TranslateMaterial(asset);
}

Tpx::Devices::LightInstance* GlimmetTranslatorWrapper::TranslateLight(IAssetInstance& asset)
{
    return m_translator->TranslateLight(asset);
}

Tpx::Devices::AFragment* GlimmetTranslatorWrapper::TranslateSceneEffect(IAssetInstance& asset)
{
    return m_translator->TranslateSceneEffect(asset);
}

// The asset is not looked at, so the caller gets no environment object whatever it passes.
Tpx::Devices::AFragmentInstance* GlimmetTranslatorWrapper::TranslateEnvironmentReflection(IAssetInstance&) { return nullptr; }

Tpx::Devices::AFragment* GlimmetTranslatorWrapper::TranslateEnvironmentScene(IAssetInstance&, bool) { return nullptr; }
