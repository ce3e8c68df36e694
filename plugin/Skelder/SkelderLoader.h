// SkelderLoader: reads one scene file (native Krz, or DXF once that reader exists) with the scene
// SDK and turns it into host objects. Every visible mesh node becomes a group node directly under
// the graph's root, carrying the node's global transform and instancing the library shapes of its
// geometry; shapes are made once per geometry and geometric transform and shared by every node that
// shows them. Cameras go to an optional preview camera, lights and the environment to the loader's
// graphic scheme. The read works on the scene SDK's default manager and sets the process's current
// directory to the model's folder for its length (restored on every path), so loads are serialised
// by the caller (kiv::KRZLoader). Construction, Setup, one Read, the getters, destruction.
#pragma once

#include "KivSurfaceMaterialTranslator.h"
#include "Skelder/PreviewCameraTarget.h"
#include "Skelder/SkelderMaterials.h"

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/SceneGraph.h"
#include "TpxDevices/Devices.h"
#include "TpxGraphics/Nodes.h"
#include "ymraassetapi/AssetApi.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krzsdk {
class KrzAxisConvention;
class KrzCamera;
class KrzGeneralMatrix;
class KrzGeometry;
class KrzNode;
class KrzScene;
class KrzSceneUnit;
} // namespace krzsdk

class GlimmetTranslatorWrapper;

// Told once at the end of each read that got past the import.
class SkelderLoaderObserver {
public:
    virtual ~SkelderLoaderObserver() = default;
    virtual void ReadDone() = 0;
};

class SkelderLoader {
public:
    SkelderLoader(Tpx::Devices::AVirtualDevice& device, const kiv::EffectDefinition& defaultMaterial, std::int32_t viewportWidth,
                  std::int32_t viewportHeight, bool translatorSwitch);
    virtual ~SkelderLoader();
    SkelderLoader(const SkelderLoader&) = delete;
    SkelderLoader& operator=(const SkelderLoader&) = delete;

    // All three may be null; without a scheme the loader makes one of its own.
    virtual void Setup(SkelderLoaderObserver* observer, SkelderPreviewCamera* previewCamera,
                       Tpx::Devices::GraphicScheme* graphicScheme);
    // The load flags: 1 the model was not read; 2, 4 and 8 from the materials.
    virtual std::int32_t Read(const std::wstring& path, kiv::SceneGraph& graph);

    // Of the last read: 1 X, 2 Y, 3 Z (3 before a read); +1 or -1; the handedness.
    std::int32_t GetUpAxis() const { return m_upAxis; }
    std::int32_t GetUpSign() const { return m_upSign; }
    bool IsLeftHanded() const { return m_leftHanded; }

    // The model's media folder (the path up to its extension, ".krm/") and its folder, each added
    // to the asset library's search paths once, before the last entry.
    static void RegisterAssetSearchPaths(const std::wstring& path);
    // The asset library's unit identifier of a scene unit (0x1001 for a unit it has none for).
    static qsv::IDesignPropertyUnits::teType UnitTypeOf(const krzsdk::KrzSceneUnit& unit);
    // The axis convention handed to the host: Z up, +1, right-handed for the DXF reader (reader
    // id 1), else the scene's own.
    static void AxisConventionOf(std::int32_t readerId, const krzsdk::KrzAxisConvention& axis, std::int32_t& upAxis,
                                 std::int32_t& upSign, bool& leftHanded);

    // The first camera of a read, and later one named "EditorPreviewCamera", goes to the preview
    // camera: view (the inverse of the node's global transform turned 90 degrees about Y),
    // projection for the viewport (adjusted to the device's depth range) and the distance to the
    // camera's interest position. False when nothing was applied (no preview camera, or skipped).
    bool ApplyCamera(krzsdk::KrzCamera* camera, const char* nodeName);
    // The translated light, placed at the node (its translation, its -Y axis as the direction, its
    // Z axis as up; without a node at (0, 0, 1) facing (0, 0, -1)), goes to the graphic scheme.
    // An asset the translator cannot translate adds nothing. Always true.
    bool AddLight(krzsdk::KrzNode* node, brunvale::platform::assets::IAssetInstance& asset);
    // The environment's reflection goes to the scheme and its scene fragment stays with the loader.
    void ApplyEnvironment(brunvale::platform::assets::IAssetInstance* asset);

    // A matrix for the graphics system: each element in single precision, row order.
    static Tpx::Objects::ADevMatrix toDeviceMatrix(const krzsdk::KrzGeneralMatrix& matrix);

    // For inspection.
    const GlimmetTranslatorWrapper* Translator() const { return m_translator.get(); }
    Tpx::Devices::GraphicScheme* GraphicScheme() const { return m_graphicScheme.get(); }
    Tpx::Devices::AFragment* Environment() const { return m_environment.get(); }
    const SkelderMaterialCache& MaterialCache() const { return m_materialCache; }
    // The temporary texture files of the read, handed to the caller (who removes them).
    std::vector<std::wstring> TakeTemporaryFiles();
    krzsdk::KrzScene* Scene() const { return m_scene; }
    bool OwnsDefaultManager() const { return m_ownsDefaultManager; }

private:
    struct MeshEntry {
        kiv::Mat<4, float> transform;
        std::vector<std::int32_t> shapeIds;
    };
    // Geometry and its geometric transform: nodes that share both share their shapes.
    using MeshKey = std::pair<const krzsdk::KrzGeometry*, std::array<float, 16>>;

    std::int32_t ReadScene(const std::wstring& path, kiv::SceneGraph& graph);
    void ConvertMeshNode(krzsdk::KrzNode* node, kiv::SceneGraph& graph, const SceneAssetReferences& references,
                         kiv::KrzTextureCache& textures, std::int32_t& flags);
    void DestroyScene();

    std::unique_ptr<GlimmetTranslatorWrapper> m_translator;
    SkelderLoaderObserver* m_observer = nullptr;
    std::int32_t m_viewportWidth;
    std::int32_t m_viewportHeight;
    bool m_translatorSwitch;
    bool m_cameraApplied = false;
    krzsdk::KrzScene* m_scene = nullptr;
    Tpx::Devices::AVirtualDevice& m_device;
    Tpx::Objects::Ref<Tpx::Devices::GraphicScheme> m_graphicScheme;
    Tpx::Objects::Ref<SkelderPreviewCamera> m_previewCamera;
    Tpx::Objects::Ref<Tpx::Devices::AFragment> m_environment;
    kiv::EffectDefinition m_defaultMaterial;
    std::map<MeshKey, MeshEntry> m_meshCache;
    std::int32_t m_upAxis = 3;
    std::int32_t m_upSign = 1;
    bool m_leftHanded = false;
    SkelderMaterialCache m_materialCache;
    bool m_ownsDefaultManager = false;
};
