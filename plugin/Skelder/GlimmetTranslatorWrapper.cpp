#include "Skelder/GlimmetTranslatorWrapper.h"

using brunvale::platform::assets::IAssetInstance;

GlimmetTranslatorWrapper::GlimmetTranslatorWrapper(Tpx::Devices::AVirtualDevice& device, bool flag)
    : m_device(device), m_constructionFlag(flag)
{
}

Tpx::Devices::EffectInstance* GlimmetTranslatorWrapper::TranslateMaterial(IAssetInstance&) { return nullptr; }

Tpx::Devices::LightInstance* GlimmetTranslatorWrapper::TranslateLight(IAssetInstance&) { return nullptr; }

Tpx::Devices::AFragment* GlimmetTranslatorWrapper::TranslateSceneEffect(IAssetInstance&) { return nullptr; }

Tpx::Devices::AFragmentInstance* GlimmetTranslatorWrapper::TranslateEnvironmentReflection(IAssetInstance&)
{
    return nullptr;
}

Tpx::Devices::AFragment* GlimmetTranslatorWrapper::TranslateEnvironmentScene(IAssetInstance&, bool) { return nullptr; }
