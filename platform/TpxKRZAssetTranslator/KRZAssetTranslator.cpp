/*
 * Turns an asset into graphics objects by looking up its identifier in a process-wide table of
 * prepared responses. Each translation counts the call, goes through responseFor for a private
 * copy of the response, and builds an object if the kind fits. The results are raw pointers backed
 * by a reference in m_made, so a caller that needs one beyond the translator's life must take its
 * own reference before then.
 */
#include "TpxKRZAssetTranslator/KRZAssetTranslator.h"

#include <mutex>

namespace Tpx::KRZ {
namespace {

std::mutex gResponsesMutex;

// Callers hold gResponsesMutex for as long as they use the returned map. The map is never deleted,
// so it stays usable while other static objects are destroyed at exit.
std::map<std::wstring, KRZAssetTranslator::Response>& responses()
{
    static auto* table = new std::map<std::wstring, KRZAssetTranslator::Response>();
    return *table;
}

} // namespace

KRZAssetTranslator::KRZAssetTranslator(Devices::AVirtualDevice& device) : m_device(device) {}

KRZAssetTranslator::~KRZAssetTranslator() = default;

void KRZAssetTranslator::SetFirstSwitch(bool on)
{
    m_settings.first = on;
    // Setting the same value again still adds an entry; m_settings keeps just the latest.
    m_settingsLog.push_back(std::string("first=") + (on ? "1" : "0"));
}

void KRZAssetTranslator::SetSecondSwitch(bool on)
{
    m_settings.second = on;
    m_settingsLog.push_back(std::string("second=") + (on ? "1" : "0"));
}

void KRZAssetTranslator::SetFragmentLibraryPath(const Objects::KString& path)
{
    m_settings.fragmentLibrary = path;
    m_settingsLog.push_back("library=" + path.str());
}

void KRZAssetTranslator::SetThirdSwitch(bool on)
{
    m_settings.third = on;
    m_settingsLog.push_back(std::string("third=") + (on ? "1" : "0"));
}

void KRZAssetTranslator::SetResponse(const std::wstring& assetIdentifier, const Response& response)
{
    std::lock_guard<std::mutex> lock(gResponsesMutex);
    responses()[assetIdentifier] = response;
}

void KRZAssetTranslator::ClearResponses()
{
    std::lock_guard<std::mutex> lock(gResponsesMutex);
    responses().clear();
}

std::optional<KRZAssetTranslator::Response> KRZAssetTranslator::responseFor(brunvale::platform::assets::IAssetInstance& asset)
{
    // Recorded before the lookup, so an asset without a response still leaves its unit.
    m_units.push_back(m_unit);
    std::optional<Response> response;
    {
        std::lock_guard<std::mutex> lock(gResponsesMutex);
        const auto found = responses().find(asset.AssetIdentifier());
        // Copied under the lock, so a later SetResponse or ClearResponses cannot change a
        // translation in progress.
        if (found != responses().end()) response = found->second;
    }
    // Runs before the caller checks the kind: a mismatch returns null yet leaves its text, and a
    // missing response clears the previous one.
    Devices::Sys::SetLastErrorMessage(response ? response->lastError : std::wstring());
    return response;
}

Devices::EffectInstance* KRZAssetTranslator::TranslateMaterial(brunvale::platform::assets::IAssetInstance& asset)
{
    ++m_materialCalls;
    const std::optional<Response> response = responseFor(asset);
    if (!response) return nullptr;
    if (response->kind == Kind::OtherMaterial) return keep(new Devices::EffectInstance());
    if (response->kind != Kind::BasicMaterial) return nullptr;
    auto* material = keep(new Devices::BasicMaterialEffectInstance());
    material->DiffuseColor(response->diffuse);
    material->AmbientColor(response->ambient);
    material->EmissiveColor(response->emissive);
    material->Opacity(response->opacity);
    material->Glossiness(response->glossiness);
    material->BaseTextureBlendMode(response->blendMode);
    // New objects start with no reference. The texture takes one on the raster and the material
    // one on the texture, so m_made needs to hold the material alone and releasing it frees the
    // chain.
    Devices::IBaseRaster* raster = nullptr;
    switch (response->raster) {
    case Raster::SimpleFile: raster = new Devices::ASimpleTexture(Objects::KString(response->textureFile)); break;
    case Raster::SimpleInMemory: raster = new Devices::ASimpleTexture(response->width, response->height, response->rgba); break;
    case Raster::LOD: raster = new Devices::LODTexture(Objects::KString(response->textureFile)); break;
    case Raster::None: break;
    }
    if (raster != nullptr) {
        auto* texture = new Devices::TextureInstance();
        texture->SetRaster(raster);
        texture->SetSamplerState(response->sampler);
        texture->SetMatrix(response->textureMatrix);
        material->BaseTexture(texture);
    }
    return material;
}

Devices::LightInstance* KRZAssetTranslator::TranslateLight(brunvale::platform::assets::IAssetInstance& asset)
{
    ++m_lightCalls;
    const std::optional<Response> response = responseFor(asset);
    if (!response) return nullptr;
    // Only the kind is used here; the new light keeps its default values for the caller to fill.
    if (response->kind == Kind::PhotometricLight) return keep(new Devices::PhotometricLightInstance());
    if (response->kind == Kind::BasicLight) return keep(new Devices::BasicLightInstance());
    return nullptr;
}

Devices::AFragment* KRZAssetTranslator::TranslateSceneEffect(brunvale::platform::assets::IAssetInstance& asset)
{
    ++m_sceneEffectCalls;
    const std::optional<Response> response = responseFor(asset);
    // A BasicLight response asked for as a scene effect gives null, though the call and its unit
    // are already recorded.
    if (!response || response->kind != Kind::SceneEffect) return nullptr;
    return keep(new Devices::AFragment());
}

} // namespace Tpx::KRZ
