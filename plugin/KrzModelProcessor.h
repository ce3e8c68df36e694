// kiv::KrzModelProcessor: the export road's entry. The host builds it from a KrzExportConfig, hands
// it objects, triangle meshes and instanced SFF models through kiv::IModelProcessor and releases
// it; the scene file is written when the last copy goes (copies share one implementation, a moved-
// from processor is empty and does nothing). The writer follows the output path's extension; native
// files embed their textures; the processor's texture folder is removed after writing on every path.
#pragma once

#include "KrzExportConfig.h"

#include "Quv_VisAPI/IModelProcessor.h"

#include "foundation/KrzSceneUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class KrzModelProcessorImpl;

// The output path's target, by its extension (compared exactly).
enum KRZTargetType : std::int32_t {
    KRZTargetOther = 0,
    KRZTargetKrz = 1,  // ".krz"
    KRZTargetDxf = 2,  // ".dxf"
    KRZTarget3ds = 3,  // ".3ds"
    KRZTargetObj = 4,  // ".obj"
    KRZTargetDae = 5,  // ".dae"
};

KRZTargetType targetTypeOfPath(const std::wstring& path);

// The scene unit of a coordinate system's unit code (centimetres per unit, multiplier 1): the fixed
// units of codes 0-3 and 5-10, the system's own metres-per-unit factor x 100 for code 4 and any other
// code; centimetres when that factor is not a positive finite number.
krzsdk::KrzSceneUnit sceneUnitFromCoordSys(const SRSCoordSys& coordSys);

class KrzModelProcessor : public IModelProcessor {
public:
    explicit KrzModelProcessor(const KrzExportConfig& config);
    KrzModelProcessor(const KrzModelProcessor& other);
    KrzModelProcessor(KrzModelProcessor&& other) noexcept;
    KrzModelProcessor& operator=(const KrzModelProcessor& other);
    KrzModelProcessor& operator=(KrzModelProcessor&& other) noexcept;
    ~KrzModelProcessor() override;

    void BeginModel() override;
    void BeginObject(const long long& id) override;
    void EndObject() override;
    void EndModel() override;
    void AddMesh(const TriangleMesh* mesh, const EffectDefinition* effect) override;
    void AddInstanceMesh(const Mat<4, double>& transform, const wchar_t* path) override;

    // Prepares a texture file for the target and answers the path (for ".dae" the bare file name)
    // under which a scene refers to it; empty when a DDS file cannot be read or converted. Converted
    // and renamed copies go into `folder`; ".dae" copies beside `folder` (the folder part of its
    // path).
    static std::wstring TexturePath(const std::wstring& texture, const std::wstring& folder, KRZTargetType target);
    // The same, with the ".dae" copies going into `daeFolder`.
    static std::wstring TexturePath(const std::wstring& texture, const std::wstring& folder, KRZTargetType target,
                                    const std::wstring& daeFolder);

    // Appends the file names of every diffuse and opacity texture made so far. Files inside the
    // texture folder exist only until the processor is released.
    void getUsedTextures(std::vector<std::wstring>& files);

    // The shared implementation (null after a move), for the plug-in's own inspection.
    const std::shared_ptr<KrzModelProcessorImpl>& impl() const { return m_impl; }

private:
    std::shared_ptr<KrzModelProcessorImpl> m_impl;
};

} // namespace kiv
