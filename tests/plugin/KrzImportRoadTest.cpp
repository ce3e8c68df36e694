// The import road end to end: a ".krz" written by the export road's writer (two materials, a mesh
// shared by two visible nodes and a hidden one, an embedded texture) through the registered
// "KRZ Loader" into a converter.
#include "KrzImportTestSupport.h"

#include "QuvKrzLibrary.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_VisAPI/ModelConverter.h"

namespace {

using namespace importtest;

class ImportRoadTest : public ImportTest {
protected:
    TempFolder folder{"importroad"};
    TempFolder textures{"importroadtex"};
};

TEST_F(ImportRoadTest, TheRegisteredLoaderTurnsAnExportedFileIntoAConverter)
{
    const fs::path file = folder / "site.krz";
    ASSERT_TRUE(WriteRoadScene(file, textures / "facade.png"));
    fs::remove_all(textures.path);  // only the copy inside the file is left
    kiv::registerQuvKrzFactories();

    std::wstring message = L"none";
    std::shared_ptr<kiv::ModelConverter> converter = kiv::ModelConverterCache::Instance().CreateConverter(W(file), &message);
    ASSERT_TRUE(converter);
    EXPECT_EQ(message, L"none");
    const kiv::SceneGraph& graph = converter->sceneGraph();
    ASSERT_EQ(graph.root->children.size(), 2u);
    ASSERT_EQ(graph.shapes.size(), 2u);
    for (const auto& child : graph.root->children) {
        const auto& group = dynamic_cast<const kiv::GroupNode&>(*child);
        ASSERT_EQ(group.children.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(dynamic_cast<const kiv::ShapeNode&>(*group.children[i]).shapes.at(0), graph.shapes[i]);
    }
    // The red material's texture comes out of the file into the ".krm" folder.
    const kiv::EffectDefinition& textured = graph.shapes[0]->effect;
    ASSERT_EQ(textured.textures.size(), 1u);
    const std::wstring texture = textured.textures[0].path;
    EXPECT_EQ(kiv::File::FileName(texture), L"facade.png");
    EXPECT_TRUE(kiv::ImageIO::Load(texture));
    EXPECT_NE(texture.find(L"site.krm"), std::wstring::npos) << kiv::ToUtf8(texture);
    EXPECT_EQ(graph.shapes[1]->effect.diffuse, (kiv::EffectDefinition::Color{0, 0, 255, 255}));

    converter.reset();
    EXPECT_FALSE(fs::exists(folder / "site.krm"));
    EXPECT_FALSE(fs::exists(folder / "embededresource.krm"));
}

} // namespace
