// Libraries: settings, membership, the localisation catalogue, taking assets and cloning.
#include "KrzSceneTestSupport.h"

#include "foundation/KrzLocalization.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace krzsdk;

namespace {

// Owns one temporary directory for a test. An empty path means the directory could not be made, so
// tests assert on it before they write. Removal is recursive, which also clears whatever the
// library code creates inside, such as out/lib.krm in the file-copying test.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer. The path is stored on success alone, which lets the destructor tell whether
        // there is a directory to remove.
        std::string pattern = (std::filesystem::temp_directory_path() / "krzlib-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder()
    {
        // With an error code, remove_all reports a failed deletion instead of throwing
        // filesystem_error, which would end the program if it left a destructor.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a test lets the library look for it. Binary mode keeps the bytes as given.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    std::string path;
};

// Builds an XLIFF 1.2 document with a single entry. The id and text go in unescaped, so they must
// not hold characters such as & or <; the apostrophe in "Mine's steel" is fine in element text.
// The source is a bare "x", so a look-up that returned the source instead of the target would show
// at once.
std::string Catalogue(const char* id, const char* text)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
                       "<file source-language=\"en\" target-language=\"en\" datatype=\"KRZ\"><body>"
                       "<trans-unit id=\"") +
           id + "\"><source>x</source><target>" + text + "</target></trans-unit></body></file></xliff>\n";
}

class LibraryTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first because the next line uses the inherited manager. A
        // failed assertion here keeps the test body from running, so tests use the library pointer
        // without checking it again.
        SceneTest::SetUp();
        library = KrzLibrary::Create(manager, "lib");
        ASSERT_NE(library, nullptr);
    }
    KrzLibrary* library = nullptr;
};

TEST_F(LibraryTest, SettingsLiveInTheDocumentInformation)
{
    EXPECT_FALSE(library->IsSystemLibrary());
    EXPECT_STREQ(library->GetLocalizationPrefix(), "KRZASSET");
    // An empty prefix does not blank the setting: the default still reads back.
    library->SetLocalizationPrefix("");
    EXPECT_STREQ(library->GetLocalizationPrefix(), "KRZASSET");
    library->SetLocalizationPrefix("Mine");
    EXPECT_STREQ(library->GetLocalizationPrefix(), "Mine");
    // The prefix is kept as a property of the document information, not in the library itself.
    // That is why dropping the information further down also loses "Mine".
    EXPECT_STREQ(library->GetDocumentInfo()->FindProperty("LocalizationPrefix").GetString(), "Mine");
    EXPECT_TRUE(library->SetSystemLibrary(true));
    EXPECT_TRUE(library->IsSystemLibrary());

    // A clone of a system library is not one.
    auto* clone = static_cast<KrzLibrary*>(library->Clone(0));
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(clone->IsSystemLibrary());

    // Without document information everything answers false or empty.
    library->SetDocumentInfo(nullptr);
    EXPECT_FALSE(library->SetSystemLibrary(true));
    EXPECT_FALSE(library->IsSystemLibrary());
    EXPECT_STREQ(library->GetLocalizationPrefix(), "");
    // No expectation follows: the call has only to return when there is no document information to
    // write to.
    library->SetLocalizationPrefix("ignored");
}

TEST_F(LibraryTest, ManagersMakeTheirThreeLibraries)
{
    ASSERT_NE(manager->GetRootLibrary(), nullptr);
    EXPECT_STREQ(manager->GetSystemLibraries()->GetName(), "Krz System Libraries");
    // The three spaces before "Libraries" are part of the expected name.
    EXPECT_STREQ(manager->GetUserLibraries()->GetName(), "Krz User   Libraries");
    EXPECT_EQ(manager->GetUserLibraries()->GetParentLibrary(), manager->GetRootLibrary());
    EXPECT_EQ(manager->GetRootLibrary()->GetChildLibraryCount(), 2);
    EXPECT_EQ(manager->GetRootLibrary()->GetParentLibrary(), nullptr);
}

TEST_F(LibraryTest, AssetsAndChildLibraries)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzSurfacePhong* first = KrzSurfacePhong::Create(manager, "first");
    KrzSurfaceLambert* second = KrzSurfaceLambert::Create(manager, "second");
    KrzLibrary* child = KrzLibrary::Create(manager, "child");
    // A node is refused as an asset where the two surface materials below are accepted, and null
    // is answered with false.
    EXPECT_FALSE(library->AddAsset(node));
    EXPECT_FALSE(library->AddAsset(nullptr));
    EXPECT_TRUE(library->AddAsset(first));
    EXPECT_TRUE(library->AddChildLibrary(child));
    EXPECT_TRUE(library->AddAsset(second));
    // Any object is taken as a child library.
    EXPECT_TRUE(library->AddChildLibrary(node));

    // Members joined in the order first, child, second, node. Asset indexes skip the other kinds,
    // so second is asset 1 although the child library came between. The node was accepted by
    // AddChildLibrary but is not counted as a child library, which leaves that count at 1.
    EXPECT_EQ(library->GetAssetCount(), 2);
    EXPECT_EQ(library->GetAsset(0), first);
    EXPECT_EQ(library->GetAsset(1), second);
    EXPECT_EQ(library->GetAsset(2), nullptr);
    EXPECT_EQ(library->GetAsset(-1), nullptr);
    EXPECT_EQ(library->GetChildLibraryCount(), 1);
    EXPECT_EQ(library->GetChildLibrary(0), child);
    EXPECT_EQ(library->GetChildLibrary(1), nullptr);
    EXPECT_EQ(child->GetParentLibrary(), library);

    EXPECT_TRUE(library->RemoveAsset(first));
    EXPECT_EQ(library->GetAssetCount(), 1);
    EXPECT_TRUE(library->RemoveChildLibrary(child));
    EXPECT_EQ(library->GetChildLibraryCount(), 0);
    // The child has already gone, so a second removal answers false.
    EXPECT_FALSE(library->RemoveChildLibrary(child));
}

TEST_F(LibraryTest, TheCatalogueIsFoundFromThePrefix)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // The file name is the prefix, a "-", the language and ".xlf". Both files define the same id
    // with different texts, so the text returned tells which file was read.
    folder.Write("KRZASSET-en.xlf", Catalogue("asset.name", "Brushed steel"));
    folder.Write("Mine-en.xlf", Catalogue("asset.name", "Mine's steel"));
    // The catalogue folder is made known as a cross-reference location. No load call follows: the
    // first Localize below has to find the file by itself.
    ASSERT_TRUE(manager->GetXRefManager()->AddLocation("catalogues", folder.path.c_str()));

    EXPECT_STREQ(library->Localize("asset.name"), "Brushed steel");
    EXPECT_STREQ(library->Localize("unknown.id", "fallback"), "fallback");
    KrzLocalizationManager* catalogue = library->GetLocalization();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_STREQ(catalogue->GetPrefix(), "KRZASSET");
    // The catalogue joined the manager's, so every object of the manager sees it.
    KrzNode* node = KrzNode::Create(manager, "node");
    EXPECT_STREQ(node->Localize("asset.name"), "Brushed steel");
    // Once named, the catalogue keeps its name whatever the prefix becomes.
    library->SetLocalizationPrefix("Mine");
    EXPECT_STREQ(library->Localize("asset.name"), "Brushed steel");

    // A prefix that already ends in "-" is searched as it is.
    for (const char* prefix : {"Mine", "Mine-"}) {
        KrzLibrary* other = KrzLibrary::Create(manager, prefix);
        other->SetLocalizationPrefix(prefix);
        EXPECT_STREQ(other->Localize("asset.name"), "Mine's steel") << prefix;
        // The library goes before the next turn, so the "Mine-" search does not start with the
        // "Mine" library still alive. The node check after the loop shows that neither turn
        // displaced the catalogue found first.
        other->Destroy();
    }
    EXPECT_STREQ(node->Localize("asset.name"), "Brushed steel");

    // No catalogue file: the look-up falls back.
    KrzLibrary* lost = KrzLibrary::Create(manager, "lost");
    lost->SetLocalizationPrefix("Nowhere");
    // Neither written file defines other.id, so a catalogue that the manager already holds cannot
    // answer in place of the fallback. The library still has a localisation object, with an empty
    // folder.
    EXPECT_STREQ(lost->Localize("other.id", "fallback"), "fallback");
    EXPECT_STREQ(lost->GetLocalization()->GetFolder(), "");
}

TEST_F(LibraryTest, TakeAssetsMovesMembersWithTheirDependencies)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    const KrzObjectFilter materials = KrzObjectFilter::ObjectClass(KrzSurfaceMaterial::ClassId);
    // Nothing to take: true, and nothing happens.
    EXPECT_TRUE(library->TakeAssets(scene, materials));

    KrzSurfacePhong* material = KrzSurfacePhong::Create(static_cast<KrzObject*>(scene), "steel");
    KrzFileTexture* texture = KrzFileTexture::Create(static_cast<KrzObject*>(scene), "tex");
    // The texture does not match the material filter. It can move only because it is a source of a
    // material property.
    material->FindProperty("DiffuseColor").ConnectSourceObject(texture);
    KrzImplementation* implementation = KrzImplementation::Create(static_cast<KrzObject*>(scene), "impl");
    KrzBindingTable* table = implementation->CreateTable("root", "");
    // The implementation and the table are connected to the material as sources, just as the
    // texture is, so their staying behind comes from their class and not from a missing
    // connection.
    material->GetRootProperty().ConnectSourceObject(implementation);
    material->FindProperty("Bump").ConnectSourceObject(table);
    KrzNode* node = KrzNode::Create(static_cast<KrzObject*>(scene), "node");

    EXPECT_TRUE(library->TakeAssets(scene, materials));
    EXPECT_EQ(material->GetDocument(), library);
    EXPECT_EQ(texture->GetDocument(), library);
    EXPECT_EQ(scene->GetRootProperty().GetSourceObjectCount(materials), 0);
    EXPECT_FALSE(scene->GetRootProperty().IsConnectedSourceObject(texture));
    // Implementations and binding tables are no dependencies to take; other members stay.
    EXPECT_EQ(implementation->GetDocument(), scene);
    EXPECT_EQ(table->GetDocument(), scene);
    EXPECT_EQ(node->GetDocument(), scene);
    // The texture counts as an asset beside the material.
    EXPECT_EQ(library->GetAssetCount(), 2);
}

TEST_F(LibraryTest, TakeAssetsCopiesReferencedFilesBesideTheLibraryFile)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    folder.Write("tex.png", "pixels");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The clip's relative path "tex.png" is to be found beside this scene file.
    scene->GetDocumentInfo()->DocumentUrl.SetString(KrzString((folder.path + "/scene.krz").c_str()));
    KrzSurfacePhong* material = KrzSurfacePhong::Create(static_cast<KrzObject*>(scene), "steel");
    KrzFileTexture* texture = KrzFileTexture::Create(static_cast<KrzObject*>(scene), "tex");
    KrzVideo* clip = KrzVideo::Create(static_cast<KrzObject*>(scene), "clip");
    clip->Path.SetString(KrzString("tex.png"));
    // The clip is two steps from the material, through the texture, so the dependencies have to be
    // followed further than the first level.
    texture->GetRootProperty().ConnectSourceObject(clip);
    material->FindProperty("DiffuseColor").ConnectSourceObject(texture);
    // For out/lib.krl the copies belong in out/lib.krm. The test creates neither folder, so taking
    // the assets has to make both.
    library->GetDocumentInfo()->SrcDocumentUrl.SetString(KrzString((folder.path + "/out/lib.krl").c_str()));

    EXPECT_TRUE(library->TakeAssets(scene, KrzObjectFilter::ObjectClass(KrzSurfaceMaterial::ClassId)));
    EXPECT_EQ(clip->GetDocument(), library);
    std::ifstream copy(folder.path + "/out/lib.krm/tex.png", std::ios::binary);
    // If the copy is missing, the stream yields an empty string and the comparison below fails.
    std::string bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "pixels");
    EXPECT_STREQ(clip->Path.GetString(), "tex.png");
}

TEST_F(LibraryTest, CloneWithDependenciesReferencesTheOriginal)
{
    KrzSurfacePhong* material = KrzSurfacePhong::Create(static_cast<KrzObject*>(library), "steel");
    KrzFileTexture* texture = KrzFileTexture::Create(static_cast<KrzObject*>(library), "tex");
    material->FindProperty("DiffuseColor").ConnectSourceObject(texture);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzObject* clone = library->CloneWithDependencies(material, scene);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, material);
    EXPECT_TRUE(clone->IsA(KrzSurfacePhong::ClassId));
    // The clone is a separate object that still points back to the material it came from.
    EXPECT_EQ(clone->GetReferencedObject(), material);
    EXPECT_EQ(clone->GetDocument(), scene);
    // The cloned material must be connected to a cloned texture through the same property, not to
    // the library's own texture.
    KrzObject* clonedTexture =
        clone->FindProperty("DiffuseColor").GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), 0);
    ASSERT_NE(clonedTexture, nullptr);
    EXPECT_NE(clonedTexture, texture);
    EXPECT_EQ(library->CloneWithDependencies(nullptr, scene), nullptr);
    // The library's own members stay where they were.
    EXPECT_EQ(material->GetDocument(), library);
}

} // namespace
