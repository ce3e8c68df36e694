// kiv::ModelConverter and its factories: what a model file becomes in the host. A factory names
// itself, lists the extensions it takes and makes converters; the process's converter cache keeps
// the registered factories in registration order and picks one for a file. A converter owns the
// scene graph and animation data it was made from, with the scene's axis convention, and runs its
// destruction callback once when it goes. Stand-in for the Quv_VisAPI types: no animation playback,
// no conversion work of its own; the material helpers are the few the import road calls.
#pragma once

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/SceneGraph.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// Animation of a converted model; the stand-in holds none.
struct AnimationData {
};

class ModelConverter {
public:
    enum UpAxis : std::int32_t { X = 0, Y = 1, Z = 2 };

    ModelConverter(SceneGraph&& graph, AnimationData&& animation, UpAxis upAxis, std::int32_t upSign, bool leftHanded);
    // Runs the destruction callback, when one was set.
    ~ModelConverter();
    ModelConverter(const ModelConverter&) = delete;
    ModelConverter& operator=(const ModelConverter&) = delete;

    // Replaces the callback run at destruction.
    void setDestructionCallback(std::function<void()> callback) { m_destructionCallback = std::move(callback); }

    SceneGraph& sceneGraph() noexcept { return m_graph; }
    const SceneGraph& sceneGraph() const noexcept { return m_graph; }
    const AnimationData& animationData() const noexcept { return m_animation; }
    UpAxis upAxis() const noexcept { return m_upAxis; }
    std::int32_t upSign() const noexcept { return m_upSign; }
    bool leftHanded() const noexcept { return m_leftHanded; }

    // The effect of shapes that bring no material: "Default", light grey, opaque.
    static EffectDefinition CreateDefaultMaterial();
    // Takes the diffuse colour out of the effect (black, alpha kept).
    static void ClearDiffuseColor(EffectDefinition& effect);
    // Folds the effect's transparency into its textures where the host's renderer needs it; the
    // stand-in's renderer needs nothing, so the effect stays as it is.
    static void BakeAlpha(EffectDefinition& effect);

private:
    SceneGraph m_graph;
    AnimationData m_animation;
    UpAxis m_upAxis;
    std::int32_t m_upSign;
    bool m_leftHanded;
    std::function<void()> m_destructionCallback;
};

// A maker of converters. The lower-case names call the same slots.
class ModelConverterFactory {
public:
    virtual ~ModelConverterFactory() = default;
    virtual std::wstring GetName() const = 0;
    virtual double GetValue() const = 0;
    virtual std::vector<std::wstring> GetExtensions() const = 0;
    // An empty pointer when the file gives no converter; `message` (may be null) may receive a
    // text for the user.
    virtual std::shared_ptr<ModelConverter> CreateConverter(const std::wstring& path, std::wstring* message) = 0;

    std::wstring name() const { return GetName(); }
    double value() const { return GetValue(); }
    std::vector<std::wstring> extensions() const { return GetExtensions(); }
    std::shared_ptr<ModelConverter> createConverter(const std::wstring& path, std::wstring* message)
    {
        return CreateConverter(path, message);
    }

protected:
    ModelConverterFactory() = default;
};

// The process's factories (thread-safe; never destroyed).
class ModelConverterCache {
public:
    static ModelConverterCache& Instance();

    // Keeps the factory, after those registered before; null is ignored.
    void RegisterFactory(std::shared_ptr<ModelConverterFactory> factory);
    std::vector<std::shared_ptr<ModelConverterFactory>> Factories() const;
    // The first factory listing the path's extension (ASCII case folded), else the first factory
    // without extensions that gives a converter. Empty when none does.
    std::shared_ptr<ModelConverter> CreateConverter(const std::wstring& path, std::wstring* message = nullptr);

private:
    ModelConverterCache() = default;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ModelConverterFactory>> m_factories;
};

// Loads the images that the graph's effects name, relative ones in the model's folder. The
// stand-in's renderer loads images itself, so nothing is done; true.
bool loadTextures(SceneGraph& graph, const std::wstring& modelPath);

} // namespace kiv
