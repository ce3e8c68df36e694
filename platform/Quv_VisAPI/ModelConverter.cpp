/*
 * Picks a factory for a model path and holds the converter's teardown and material helpers.
 * Factories gather in one process-wide list under a mutex; a lookup works on a copy of that list,
 * first by file extension, then by trying the factories that list none. Registration order
 * therefore decides between factories that could take the same file.
 */
#include "Quv_VisAPI/ModelConverter.h"

namespace kiv {
namespace {

wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool sameExtension(const std::wstring& path, const std::wstring& extension)
{
    // An empty extension would match every path, and a longer one would make the unsigned
    // subtraction below wrap.
    if (extension.empty() || extension.size() > path.size()) return false;
    const std::size_t start = path.size() - extension.size();
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (lowerAscii(path[start + i]) != lowerAscii(extension[i])) return false;
    return true;
}

} // namespace

ModelConverter::ModelConverter(SceneGraph&& graph, AnimationData&& animation, UpAxis upAxis, std::int32_t upSign,
                               bool leftHanded)
    : m_graph(std::move(graph)), m_animation(std::move(animation)), m_upAxis(upAxis), m_upSign(upSign),
      m_leftHanded(leftHanded)
{
}

ModelConverter::~ModelConverter()
{
    // This body runs before the members are destroyed, so the graph and animation still exist
    // during the callback.
    if (m_destructionCallback) {
        // Taken out first, so that it runs once even if it reaches back here.
        std::function<void()> callback = std::move(m_destructionCallback);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        m_destructionCallback = nullptr;
        try {
            callback();
        } catch (...) {
            // A destructor lets nothing pass.
        }
    }
}

EffectDefinition ModelConverter::CreateDefaultMaterial()
{
    EffectDefinition effect;
    effect.name = L"Default";
    effect.diffuse = {204, 204, 204, 255};
    effect.ambient = {51, 51, 51, 255};
    effect.specular = {0, 0, 0, 255};
    effect.emissive = {0, 0, 0, 255};
    return effect;
}

void ModelConverter::ClearDiffuseColor(EffectDefinition& effect)
{
    effect.diffuse[0] = 0;
    effect.diffuse[1] = 0;
    effect.diffuse[2] = 0;
}

void ModelConverter::BakeAlpha(EffectDefinition& /*effect*/) {}

ModelConverterCache& ModelConverterCache::Instance()
{
    // Allocated and not deleted, so the cache stays usable by code that runs during static
    // destruction.
    static ModelConverterCache* cache = new ModelConverterCache();
    return *cache;
}

void ModelConverterCache::RegisterFactory(std::shared_ptr<ModelConverterFactory> factory)
{
    if (!factory) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_factories.push_back(std::move(factory));
}

std::vector<std::shared_ptr<ModelConverterFactory>> ModelConverterCache::Factories() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_factories;
}

std::shared_ptr<ModelConverter> ModelConverterCache::CreateConverter(const std::wstring& path, std::wstring* message)
{
    // The copy lets factories run without the mutex held, so one may register another without
    // deadlock, and its shared pointers keep each factory alive meanwhile.
    const std::vector<std::shared_ptr<ModelConverterFactory>> factories = Factories();
    for (const auto& factory : factories) {
        // The first match is final: if that factory returns null, null is the answer and the
        // second loop is not reached.
        for (const std::wstring& extension : factory->GetExtensions())
            if (sameExtension(path, extension)) return factory->CreateConverter(path, message);
    }
    for (const auto& factory : factories) {
        if (!factory->GetExtensions().empty()) continue;
        if (std::shared_ptr<ModelConverter> converter = factory->CreateConverter(path, message)) return converter;
    }
    return nullptr;
}

bool loadTextures(SceneGraph& /*graph*/, const std::wstring& /*modelPath*/) { return true; }

} // namespace kiv
