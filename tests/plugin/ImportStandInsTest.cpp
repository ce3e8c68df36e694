// The host stand-ins the import road stands on: converters and their cache, scene-graph instancing,
// reference counting in the graphics system and the asset library's path resolution.
#include "KrzImportTestSupport.h"

#include "Quv_VisAPI/ModelConverter.h"
#include "TpxGraphics/Nodes.h"

namespace {

using namespace importtest;
using brunvale::platform::assets::GetIAssetLibraryManager;

class NamedFactory : public kiv::ModelConverterFactory {
public:
    NamedFactory(std::wstring name, std::vector<std::wstring> extensions) : m_name(std::move(name)), m_extensions(std::move(extensions)) {}
    std::wstring GetName() const override { return m_name; }
    double GetValue() const override { return 1.0; }
    std::vector<std::wstring> GetExtensions() const override { return m_extensions; }
    std::shared_ptr<kiv::ModelConverter> CreateConverter(const std::wstring&, std::wstring* message) override
    {
        if (message != nullptr) *message = m_name;
        return std::make_shared<kiv::ModelConverter>(kiv::SceneGraph(), kiv::AnimationData(), kiv::ModelConverter::Y, -1, true);
    }

private:
    std::wstring m_name;
    std::vector<std::wstring> m_extensions;
};

TEST(ImportStandIns, ConvertersRunTheirCallbackOnceAndGraphsInstanceLibraryShapes)
{
    int calls = 0;
    {
        kiv::SceneGraph graph;
        kiv::Shape shape;
        shape.positions.resize(3);
        const std::int32_t id = graph.addLibraryShape(std::move(shape));
        EXPECT_EQ(id, 0);
        std::shared_ptr<kiv::GroupNode> group = graph.root->addChild();
        kiv::Mat<4, float> placement;
        placement(3, 2) = 2.0f;
        group->addShapeInstance(graph, id, placement);
        group->addShapeInstance(graph, 1, placement);   // not in the library
        group->addShapeInstance(graph, -1, placement);
        ASSERT_EQ(group->children.size(), 1u);
        const auto& instance = dynamic_cast<const kiv::ShapeNode&>(*group->children[0]);
        EXPECT_EQ(instance.shapes.at(0), graph.shapes[0]);
        EXPECT_EQ(instance.matrix(3, 2), 2.0f);
        kiv::ModelConverter converter(std::move(graph), kiv::AnimationData(), kiv::ModelConverter::X, -1, true);
        converter.setDestructionCallback([&] { ++calls; });
        EXPECT_EQ(converter.sceneGraph().shapes.size(), 1u);
        EXPECT_EQ(converter.upAxis(), kiv::ModelConverter::X);
        EXPECT_EQ(converter.upSign(), -1);
        EXPECT_TRUE(converter.leftHanded());
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
}

TEST(ImportStandIns, TheCacheChoosesByExtensionThenTriesTheOthers)
{
    kiv::ModelConverterCache& cache = kiv::ModelConverterCache::Instance();
    const std::size_t before = cache.Factories().size();
    cache.RegisterFactory(std::make_shared<NamedFactory>(L"obj", std::vector<std::wstring>{L".obj"}));
    cache.RegisterFactory(nullptr);
    EXPECT_EQ(cache.Factories().size(), before + 1);
    std::wstring message;
    EXPECT_TRUE(cache.CreateConverter(L"/m/house.OBJ", &message));
    EXPECT_EQ(message, L"obj");
}

TEST(ImportStandIns, ReferencesAreCountedAndTheLastReleaseDeletes)
{
    const std::int64_t before = Tpx::Objects::ARefCounted::LiveCount();
    {
        Tpx::Objects::Ref<Tpx::Graphics::GroupNode> group(new Tpx::Graphics::GroupNode());
        auto* child = new Tpx::Graphics::GroupNode();
        group->AddChild(child, true);
        group->AddChild(nullptr, true);
        EXPECT_EQ(group->ChildCount(), 1u);
        EXPECT_EQ(child->RefCount(), 1);
        Tpx::Objects::Ref<Tpx::Graphics::GroupNode> second = group;
        EXPECT_EQ(group->RefCount(), 2);
        group->World(new Tpx::Graphics::ARenderList(nullptr, 3));
        group->World(new Tpx::Graphics::ARenderList(nullptr, 4));  // the first list goes
        EXPECT_EQ(Tpx::Objects::ARefCounted::LiveCount(), before + 3);
    }
    EXPECT_EQ(Tpx::Objects::ARefCounted::LiveCount(), before);
}

TEST(ImportStandIns, AssetPathsResolveInTheSearchPathsThenTheCurrentFolder)
{
    auto* manager = GetIAssetLibraryManager();
    manager->ClearSearchPaths();
    TempFolder first("assetsfirst"), second("assetssecond");
    for (const fs::path& file : {first / "both.png", second / "both.png", second / "only.png"}) std::ofstream(file) << "x";
    fs::create_directories(second / "sub");
    std::ofstream(second / "sub" / "deep.png") << "x";
    manager->InsertSearchPath(0, W(second.path));
    manager->InsertSearchPath(0, W(first.path) + L"/");
    const struct {
        const wchar_t* path;
        std::wstring found;
    } cases[] = {
        {L"both.png", W(first / "both.png")},
        {L"only.png", W(second / "only.png")},
        {L"sub\\deep.png", W(second / "sub" / "deep.png")},
        {L"missing.png", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring resolved = L"untouched";
        EXPECT_EQ(manager->ResolvePath(c.path, resolved), !c.found.empty()) << c.path;
        EXPECT_EQ(resolved, c.found.empty() ? L"untouched" : c.found) << c.path;
    }
    std::wstring resolved;
    EXPECT_TRUE(manager->ResolvePath(W(second / "only.png"), resolved));
    EXPECT_FALSE(manager->ResolvePath(W(second / "gone.png"), resolved));
    const fs::path here = fs::current_path();
    fs::current_path(second.path / "sub");
    EXPECT_TRUE(manager->ResolvePath(L"deep.png", resolved));
    EXPECT_EQ(resolved, W(second / "sub" / "deep.png"));
    fs::current_path(here);
    manager->ClearSearchPaths();
}

} // namespace
