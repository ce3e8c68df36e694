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
    // Declared outside the block because the callback writes to it by reference while the
    // converter is being destroyed at the block's end.
    int calls = 0;
    {
        kiv::SceneGraph graph;
        kiv::Shape shape;
        shape.positions.resize(3);
        const std::int32_t id = graph.addLibraryShape(std::move(shape));
        EXPECT_EQ(id, 0);
        std::shared_ptr<kiv::GroupNode> group = graph.root->addChild();
        kiv::Mat<4, float> placement;
        // An entry that is zero in a default matrix, so an instance that lost its placement would
        // fail the check further down.
        placement(3, 2) = 2.0f;
        group->addShapeInstance(graph, id, placement);
        group->addShapeInstance(graph, 1, placement);   // not in the library
        // Ids run from 0, so with one shape in the library both 1 and -1 are out of range; neither
        // call may add a child.
        group->addShapeInstance(graph, -1, placement);
        ASSERT_EQ(group->children.size(), 1u);
        const auto& instance = dynamic_cast<const kiv::ShapeNode&>(*group->children[0]);
        EXPECT_EQ(instance.shapes.at(0), graph.shapes[0]);
        EXPECT_EQ(instance.matrix(3, 2), 2.0f);
        // The graph is moved away here, so the comparison with its shapes has to come first.
        kiv::ModelConverter converter(std::move(graph), kiv::AnimationData(), kiv::ModelConverter::X, -1, true);
        converter.setDestructionCallback([&] { ++calls; });
        EXPECT_EQ(converter.sceneGraph().shapes.size(), 1u);
        EXPECT_EQ(converter.upAxis(), kiv::ModelConverter::X);
        EXPECT_EQ(converter.upSign(), -1);
        EXPECT_TRUE(converter.leftHanded());
        // Reading the converter must not fire the callback; only its destruction does.
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
}

TEST(ImportStandIns, TheCacheChoosesByExtensionThenTriesTheOthers)
{
    kiv::ModelConverterCache& cache = kiv::ModelConverterCache::Instance();
    // The factory registered below stays in the shared cache after the test, so the size is
    // compared with this value and not with a fixed number.
    const std::size_t before = cache.Factories().size();
    cache.RegisterFactory(std::make_shared<NamedFactory>(L"obj", std::vector<std::wstring>{L".obj"}));
    // A null factory is ignored: the two registrations raise the count by one.
    cache.RegisterFactory(nullptr);
    EXPECT_EQ(cache.Factories().size(), before + 1);
    std::wstring message;
    // The extension is matched without regard to case: "house.OBJ" reaches the factory registered
    // for ".obj".
    EXPECT_TRUE(cache.CreateConverter(L"/m/house.OBJ", &message));
    EXPECT_EQ(message, L"obj");
}

TEST(ImportStandIns, ReferencesAreCountedAndTheLastReleaseDeletes)
{
    const std::int64_t before = Tpx::Objects::ARefCounted::LiveCount();
    {
        Tpx::Objects::Ref<Tpx::Graphics::GroupNode> group(new Tpx::Graphics::GroupNode());
        // A raw pointer the test never releases: once added, the child is held by the group alone,
        // hence its count of 1 below.
        auto* child = new Tpx::Graphics::GroupNode();
        group->AddChild(child, true);
        group->AddChild(nullptr, true);
        EXPECT_EQ(group->ChildCount(), 1u);
        EXPECT_EQ(child->RefCount(), 1);
        // Copying a Ref shares the object and raises its count from 1 to 2.
        Tpx::Objects::Ref<Tpx::Graphics::GroupNode> second = group;
        EXPECT_EQ(group->RefCount(), 2);
        group->World(new Tpx::Graphics::ARenderList(nullptr, 3));
        group->World(new Tpx::Graphics::ARenderList(nullptr, 4));  // the first list goes
        // The three objects are the group, its child and the second render list.
        EXPECT_EQ(Tpx::Objects::ARefCounted::LiveCount(), before + 3);
    }
    // Both Refs have ended, taking the group's count from 2 to 0; its child and its list must go
    // with it.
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
    // Also inserted at 0, so this folder now comes before the second one and wins for "both.png".
    // The trailing slash must not show up doubled in the resolved path.
    manager->InsertSearchPath(0, W(first.path) + L"/");
    // An empty `found` means the path must not resolve. The third case uses a backslash, which has
    // to work as a folder separator.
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
        // The marker text shows that a failed lookup leaves the output as it was.
        std::wstring resolved = L"untouched";
        EXPECT_EQ(manager->ResolvePath(c.path, resolved), !c.found.empty()) << c.path;
        EXPECT_EQ(resolved, c.found.empty() ? L"untouched" : c.found) << c.path;
    }
    std::wstring resolved;
    // An absolute path resolves to itself when the file exists and fails otherwise.
    EXPECT_TRUE(manager->ResolvePath(W(second / "only.png"), resolved));
    EXPECT_FALSE(manager->ResolvePath(W(second / "gone.png"), resolved));
    const fs::path here = fs::current_path();
    // "deep.png" lies directly in neither search path, so a hit can only come from the current
    // folder. That folder belongs to the whole process and is put back below; the checks in
    // between are EXPECTs, which carry on after a failure.
    fs::current_path(second.path / "sub");
    EXPECT_TRUE(manager->ResolvePath(L"deep.png", resolved));
    EXPECT_EQ(resolved, W(second / "sub" / "deep.png"));
    fs::current_path(here);
    manager->ClearSearchPaths();
}

TEST(ImportStandIns, AssetLibrariesRefuseMalformedFilesAndInstancesRefuseCycles)
{
    namespace assets = brunvale::platform::assets;
    TempFolder folder{"assetstandin"};
    assets::IAssetLibraryManager* manager = GetIAssetLibraryManager();
    const std::size_t open = manager->OpenLibraryCount();
    // In order: empty text, an array at the top, no assets, an empty identifier, a fraction for
    // type 6, two values for type 8, the same property id twice, and arrays nested 400 deep.
    const std::string files[] = {"", "[]", "{\"identifier\":\"x\"}", "{\"identifier\":\"\",\"assets\":[]}",
                                 "{\"identifier\":\"x\",\"assets\":[{\"asset\":\"a\",\"properties\":[{\"id\":\"p\",\"type\":6,\"values\":[1.5]}]}]}",
                                 "{\"identifier\":\"x\",\"assets\":[{\"asset\":\"a\",\"properties\":[{\"id\":\"p\",\"type\":8,\"values\":[1,2]}]}]}",
                                 "{\"identifier\":\"x\",\"assets\":[{\"asset\":\"a\",\"properties\":[{\"id\":\"p\",\"type\":6},{\"id\":\"p\",\"type\":6}]}]}",
                                 "{\"identifier\":\"x\",\"assets\":" + std::string(400, '[') + std::string(400, ']') + "}"};
    for (const std::string& text : files) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the library is opened.
        std::ofstream(folder / "library.ymralib", std::ios::trunc) << text;
        EXPECT_EQ(manager->OpenLibrary(W(folder / "library.ymralib")), nullptr) << text;
    }
    EXPECT_EQ(manager->OpenLibrary(W(folder / "missing.ymralib")), nullptr);
    EXPECT_EQ(manager->OpenLibraryCount(), open);

    // A connection that would close a cycle is refused, so releases always end.
    auto* a = new assets::AssetInstance(L"a", L"", L"material");
    auto* b = new assets::AssetInstance(L"b", L"", L"texture");
    EXPECT_TRUE(a->AddProperty(L"map", 3).ConnectAsset(b));
    // a already reaches b, so the way back would close a loop; connecting a to itself is the
    // shortest such loop.
    EXPECT_FALSE(b->AddProperty(L"back", 3).ConnectAsset(a));
    EXPECT_FALSE(a->FindProperty(L"map")->ConnectAsset(a));
    EXPECT_FALSE(a->FindProperty(L"map")->ConnectAsset(nullptr));
    EXPECT_TRUE(a->Reaches(b));
    EXPECT_FALSE(b->Reaches(a));
    assets::AssetInstance* copy = a->Clone();
    {
        brunvale::platform::assets::IAssetInstance* connected = copy->FindProperty(L"map")->ConnectedAsset(0);
        ASSERT_NE(connected, nullptr);
        EXPECT_NE(connected, b);  // a copy of its own
        EXPECT_EQ(connected->AssetIdentifier(), L"b");
        // ConnectedAsset hands out a reference of the caller's own, which has to be given back.
        connected->Release();
    }
    copy->Release();
    // Gives up the test's own reference. b may still be read on the next line because a holds it,
    // but not after a is released.
    b->Release();
    EXPECT_EQ(b->ReferenceCount(), 1);  // held by a
    a->Release();

    // The file helpers the asset road adds.
    const std::wstring temporary = kiv::File::TempFileName(W(folder.path), L"krz_", L".dds");
    // The call creates the file as well as naming it, which is why a second call with the same
    // arguments must give another name.
    EXPECT_TRUE(kiv::File::FileExists(temporary));
    EXPECT_EQ(kiv::File::FileName(temporary).rfind(L"krz_", 0), 0u);
    EXPECT_EQ(kiv::File::GetExtensionName(temporary, true), L".dds");
    EXPECT_NE(kiv::File::TempFileName(W(folder.path), L"krz_", L".dds"), temporary);
    // A prefix with a separator and a folder that does not exist both give an empty name.
    EXPECT_EQ(kiv::File::TempFileName(W(folder.path), L"a/b", L".dds"), L"");
    EXPECT_EQ(kiv::File::TempFileName(W(folder / "missing"), L"krz_", L".dds"), L"");
    // The middle cases differ only in the flag, and an empty part counts as found.
    const struct {
        const wchar_t* text;
        const wchar_t* part;
        bool ignoreCase, found;
    } contains[] = {{L"generic_bump_map", L"_bump_map", true, true}, {L"Generic_Bump_Map", L"_bump_map", true, true},
                    {L"Generic_Bump_Map", L"_bump_map", false, false}, {L"bump", L"_bump_map", true, false},
                    {L"anything", L"", true, true}};
    for (const auto& c : contains) EXPECT_EQ(kiv::StringUtils::Contains(c.text, c.part, c.ignoreCase), c.found) << c.text;
}

} // namespace
