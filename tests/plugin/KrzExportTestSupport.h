// Fixtures of the export-road tests: a temporary folder, host meshes and effects, small image and
// SFF files written in the test, the host log, and scene files read back through the importer.
#pragma once

#include "SffTestBytes.h"
#include "../platform/DdsTestBytes.h"

#include "KrzModelProcessor.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/Log.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/TriangleMesh.h"

#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace exporttest {

namespace fs = std::filesystem;

inline std::wstring W(const fs::path& path) { return kiv::Utf8ToW(path.string()); }

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    explicit TempFolder(const char* stem)
    {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               (std::string("krzexport_") + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path operator/(const std::string& name) const { return path / name; }

    fs::path path;
};

// `triangles` indexed triangles along x from x0 (three vertices each).
inline kiv::TriangleMesh Triangles(int triangles, double x0 = 0.0, bool normals = false, bool uvs = false)
{
    kiv::TriangleMesh mesh;
    for (int t = 0; t < triangles; ++t) {
        for (int c = 0; c < 3; ++c) {
            mesh.positions.emplace_back(x0 + t + (c == 1 ? 1.0 : 0.0), c == 2 ? 1.0 : 0.0, 0.0);
            if (normals) mesh.normals.emplace_back(0.0f, 0.0f, 1.0f);
            if (uvs) mesh.texCoords[0].emplace_back(c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0);
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.indices.size()));
        }
    }
    return mesh;
}

inline kiv::EffectDefinition Effect(const std::wstring& name, kiv::EffectDefinition::Color diffuse = {255, 0, 0, 255})
{
    kiv::EffectDefinition effect;
    effect.name = name;
    effect.diffuse = diffuse;
    effect.ambient = {10, 20, 30, 255};
    effect.specular = {40, 50, 60, 255};
    effect.emissive = {70, 80, 90, 255};
    return effect;
}

inline kiv::EffectDefinition TexturedEffect(const std::wstring& name, const std::wstring& texture)
{
    kiv::EffectDefinition effect = Effect(name);
    kiv::EffectDefinition::TextureDef definition;
    definition.path = texture;
    effect.textures.push_back(definition);
    return effect;
}

// A 2 x 2 image in format 0 whose alpha is `alpha` everywhere (or 0, 255, 128, 255 with -1).
inline std::shared_ptr<kiv::IImage> Image(int alpha)
{
    std::shared_ptr<kiv::IImage> image = kiv::ImageUtil::CreateImage(2, 2, kiv::kImageFormatRGBA8, 1, false);
    static const std::uint8_t kMixed[4] = {0, 255, 128, 255};
    for (int i = 0; i < 4; ++i) {
        image->data()[i * 4] = static_cast<std::uint8_t>(40 * i);
        image->data()[i * 4 + 1] = 100;
        image->data()[i * 4 + 2] = 200;
        image->data()[i * 4 + 3] = alpha < 0 ? kMixed[i] : static_cast<std::uint8_t>(alpha);
    }
    return image;
}

inline void WritePng(const fs::path& path, int alpha)
{
    ASSERT_TRUE(kiv::ImageIO::Save(Image(alpha), W(path))) << path;
}

// An uncompressed 32-bit DDS file of a 2 x 2 image (B, G, R, A bytes per pixel), alpha `alpha`.
inline void WriteDds(const fs::path& path, int alpha)
{
    std::vector<std::uint8_t> file = ddstest::DdsArgbHeader(2, 2);
    for (int i = 0; i < 4; ++i) file.insert(file.end(), {10, 20, 30, static_cast<std::uint8_t>(alpha)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

// An SFF file of one mesh block: `triangles` triangles along x, with normals.
inline void WriteSff(const fs::path& path, int triangles = 1)
{
    sfftest::SffBytes body;
    std::vector<float> points, normals;
    std::vector<std::uint64_t> faces;
    for (int t = 0; t < triangles; ++t) {
        for (int c = 0; c < 3; ++c) {
            points.insert(points.end(), {float(t + (c == 1)), float(c == 2), 0.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            faces.push_back(static_cast<std::uint64_t>(3 * t + c));
        }
    }
    body.begin(67, 1).vertices(points).normals(normals).faces(faces).end();
    const sfftest::Bytes bytes = body.sff0();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::vector<std::wstring> LogTexts(int level = 0)
{
    std::vector<std::wstring> texts;
    for (const auto& record : kiv::Log::records())
        if (level == 0 || record.level == level) texts.push_back(record.text);
    return texts;
}

inline bool Logged(int level, const std::wstring& text)
{
    for (const std::wstring& line : LogTexts(level))
        if (line == text) return true;
    return false;
}

// A scene file read back through the importer, on a manager of its own.
struct ReadBack {
    explicit ReadBack(const fs::path& file)
    {
        manager = krzsdk::KrzManager::Create();
        krzsdk::KrzImporter* importer = krzsdk::KrzImporter::Create(manager, "");
        scene = krzsdk::KrzScene::Create(manager, "read");
        ok = importer->Setup(file.string().c_str(), -1, nullptr) && importer->Import(scene);
        status = importer->GetStatus().Message();
        importer->GetFileVersion(major, minor, revision);
        importer->Destroy();
    }
    ~ReadBack() { manager->Destroy(); }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    krzsdk::KrzNode* Root() const { return scene->GetRootNode(); }
    // The names of a node's children, in order.
    static std::vector<std::string> ChildNames(const krzsdk::KrzNode* node)
    {
        std::vector<std::string> names;
        for (int i = 0; i < node->GetChildCount(); ++i) names.emplace_back(node->GetChild(i)->GetName());
        return names;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    bool ok = false;
    std::string status;
    std::int32_t major = 0, minor = 0, revision = 0;
};

// A configuration writing `file` inside `folder`, its texture folder there too.
inline kiv::KrzExportConfig Config(const TempFolder& folder, const std::string& file)
{
    kiv::KrzExportConfig config;
    config.path = W(folder / file);
    config.tempFolder = W(folder.path);
    return config;
}

// Base test: a clean host log at every level.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kiv::Log::clear();
        kiv::Log::setThreshold(0);
    }
    void TearDown() override { kiv::Log::clear(); }
};

} // namespace exporttest
