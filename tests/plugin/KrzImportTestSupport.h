// Fixtures of the import-road tests: scene files written through the export road's writer from
// scenes built on a manager of their own (gone before the file is loaded, so the loader meets no
// default manager), meshes with chosen layer elements, and the host log.
#pragma once

#include "KrzExportTestSupport.h"

#include "KrzExportDetail.h"

#include "Quv_Platform/File.h"
#include "Quv_Platform/Log.h"
#include "TpxDevices/Devices.h"
#include "ymraassetapi/AssetApi.h"

#include "foundation/KrzSceneUnit.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace importtest {

using exporttest::TempFolder;
using exporttest::W;
namespace fs = std::filesystem;

// A mesh of the given polygons over the given points (x, y, z each), layer 0 made.
inline krzsdk::KrzMesh* MakeMesh(krzsdk::KrzObject* owner, std::initializer_list<double> points,
                                 std::initializer_list<std::vector<int>> polygons, const char* name = "mesh")
{
    using namespace krzsdk;
    KrzMesh* mesh = KrzMesh::Create(owner->GetManager(), name);
    const std::vector<double> xyz(points);
    mesh->InitControlPoints(static_cast<int>(xyz.size() / 3));
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3)
        mesh->SetControlPoint(KrzVector4(xyz[i], xyz[i + 1], xyz[i + 2], 1.0), static_cast<int>(i / 3));
    for (const std::vector<int>& polygon : polygons) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int corner : polygon) mesh->AppendPolygonCorner(corner, -1);
        mesh->ClosePolygon();
    }
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    return mesh;
}

// A material element on layer 0: by polygon with these indices, or all-same with none.
inline void SetMaterials(krzsdk::KrzMesh* mesh, std::initializer_list<int> byPolygon, bool allSame = false)
{
    using namespace krzsdk;
    auto* element = KrzLayerElementMaterial::Create(mesh, "materials");
    element->SetMappingMode(allSame ? KrzMappingMode::AllSame : KrzMappingMode::ByPolygon);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (int index : byPolygon) element->GetIndexArray()->Add(index);
    if (allSame) element->GetIndexArray()->Add(0);
    mesh->LayerAt(0)->SetMaterialElement(element);
}

// A scene on a manager of its own, written to a file and destroyed with the manager.
class SceneBuilder {
public:
    SceneBuilder()
    {
        manager = krzsdk::KrzManager::Create();
        manager->SetIOSettings(krzsdk::KrzIOSettings::Create(manager, "IOSRoot"));
        scene = krzsdk::KrzScene::Create(manager, "Scene");
    }
    ~SceneBuilder() { manager->Destroy(); }
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    krzsdk::KrzNode* Node(const char* name, krzsdk::KrzNodeAttribute* attribute = nullptr, krzsdk::KrzNode* parent = nullptr)
    {
        krzsdk::KrzNode* node = krzsdk::KrzNode::Create(manager, name);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    krzsdk::KrzSurfacePhong* Phong(const char* name, double r = 0.5, double g = 0.5, double b = 0.5)
    {
        krzsdk::KrzSurfacePhong* material = krzsdk::KrzSurfacePhong::Create(manager, name);
        material->DiffuseColor.SetAs(krzsdk::KrzVectorTemplate3<double>(r, g, b));
        return material;
    }
    void Unit(double centimetres)
    {
        scene->GetGlobalSettings()->SetSceneUnit(krzsdk::KrzSceneUnit(centimetres, 1.0));
    }
    bool Write(const fs::path& file)
    {
        return kiv::detail::writeSceneFile(manager, scene, W(file), nullptr, "importtest::SceneBuilder::Write");
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
};

// A triangle, a quad and a second triangle (points 0-3 and 4-6).
inline krzsdk::KrzMesh* TriangleAndQuad(krzsdk::KrzObject* owner)
{
    return MakeMesh(owner, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0}, {{0, 1, 2, 3}, {4, 5, 6}});
}

// The road scene: mesh "shared" (a quad of material 0 and a triangle of material 1) on the visible
// nodes "A" and "B" and the hidden node "Hidden", each with a textured red and a blue Phong
// material; an attribute-less node "Empty"; the PNG texture (alpha 255) embedded in the file.
inline bool WriteRoadScene(const fs::path& file, const fs::path& texture)
{
    exporttest::WritePng(texture, 255);
    SceneBuilder builder;
    krzsdk::KrzMesh* mesh = TriangleAndQuad(builder.scene);
    SetMaterials(mesh, {0, 1});
    krzsdk::KrzSurfacePhong* red = builder.Phong("red", 1.0, 0.0, 0.0);
    krzsdk::KrzSurfacePhong* blue = builder.Phong("blue", 0.0, 0.0, 1.0);
    krzsdk::KrzFileTexture* image = krzsdk::KrzFileTexture::Create(builder.manager, "image");
    kiv::detail::setUpFileTexture(image, W(texture));
    red->DiffuseColor.ConnectSourceObject(image);
    for (const char* name : {"A", "B", "Hidden"}) {
        krzsdk::KrzNode* node = builder.Node(name, mesh);
        node->AddMaterial(red);
        node->AddMaterial(blue);
        if (std::string(name) == "Hidden") node->SetVisibility(false);
        if (std::string(name) == "B") node->LclTranslation.SetAs(krzsdk::KrzVectorTemplate3<double>(10.0, 0.0, 0.0));
    }
    builder.Node("Empty");
    return builder.Write(file);
}

// Base test: a clean host log and no default manager left behind.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kiv::Log::clear();
        kiv::Log::setThreshold(0);
        Tpx::Devices::Sys::SetFrontIsCounterClockwise(true);
        brunvale::platform::assets::GetIAssetLibraryManager()->ClearSearchPaths();
    }
    void TearDown() override
    {
        kiv::Log::clear();
        Tpx::Devices::Sys::SetFrontIsCounterClockwise(true);
        brunvale::platform::assets::GetIAssetLibraryManager()->ClearSearchPaths();
        EXPECT_EQ(krzsdk::KrzManager::GetDefaultManager(), nullptr);
    }
    bool Logged(int level, const std::wstring& text) const { return exporttest::Logged(level, text); }
};

} // namespace importtest
