// The collection of media files that a document's objects refer to, in a private temporary folder.
#include "formats/collada/KrzProcessorEmbeddedMedia.h"

#include "foundation/KrzPath.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzManager.h"
#include "objects/KrzTextList.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzVideo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

using namespace krzsdk;
namespace fs = std::filesystem;

namespace {

// The fixture makes a temporary folder with two small files under "tex" and registers both the
// folder and "tex" with the manager's xref manager, so one file can be reached by two relative
// urls. The tests create clips that name such urls, run the collector over a scene or a single
// object, and look up its records by full path. Full builds that path and UsesOf turns a record's
// users into a set that can be compared. The xref entries have to stand before the collector runs,
// as the urls are relative.
class EmbeddedMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array,
        // and root can take it only afterwards.
        char pattern[] = "/tmp/krz-media-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/tex");
        // Each stream is a temporary that is closed at the end of its statement, so the files are
        // complete before anything looks for them.
        for (const char* name : {"tex/wood.png", "tex/stone.png"}) std::ofstream(root + "/" + name) << "x";
        manager = KrzManager::Create();
        KrzXRefManager* xref = manager->GetXRefManager();
        ASSERT_NE(xref, nullptr);
        xref->SetEntry("media", root.c_str());
        // With this second entry "wood.png" leads to the same file as "tex/wood.png" does through
        // the first.
        xref->SetEntry("textures", (root + "/tex").c_str());
        scene = KrzScene::Create(manager, "scene");
    }
    void TearDown() override
    {
        manager->Destroy();
        // The overload with an error code does not throw, so a failed cleanup cannot fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The urls may be several, separated by '|'; their positions, counted from 0, come back as
    // urlIndex.
    KrzVideo* Clip(const char* name, const char* urls, KrzObject* container = nullptr)
    {
        KrzVideo* clip = KrzVideo::Create(container != nullptr ? container : scene, name);
        clip->SetFileName(urls);
        return clip;
    }
    std::string Full(const char* name) const { return KrzPathClean((root + "/" + name).c_str()).Text(); }
    using Uses = std::set<std::pair<std::string, int>>;
    // Gives the property name and url position of each use the object makes of the file, or an
    // empty set when the object is not among the users. Being a set, it hides order and repeats.
    static Uses UsesOf(const KrzEmbeddedMediaFile* file, KrzObject* object)
    {
        Uses uses;
        const auto* node = file->users.Find(object);
        if (node == nullptr) return uses;
        for (auto* use = node->element.value->GetFirst(); use != nullptr; use = node->element.value->GetNext(use))
            uses.emplace(use->element.property.Text(), use->element.urlIndex);
        return uses;
    }

    std::string root;
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
};

} // namespace

TEST_F(EmbeddedMediaTest, OneRecordPerFileWithItsLastUrlAndEveryUser)
{
    KrzVideo* first = Clip("first", "tex/wood.png");
    // The same file again through another folder, a second file, and one nothing resolves.
    KrzVideo* second = Clip("second", "wood.png|tex/stone.png|missing.png");
    KrzProcessorEmbeddedMedia* media = KrzProcessorEmbeddedMedia::Create(manager, "media");
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->ApplyToCollection(scene));

    // The clips name four urls: two lead to the wood file and share a record, one leads to the
    // stone file, and "missing.png" gets none.
    EXPECT_EQ(media->GetFiles().GetCount(), 2);
    const KrzEmbeddedMediaFile* wood = media->FindFile(Full("tex/wood.png").c_str());
    ASSERT_NE(wood, nullptr);
    // The first clip's "tex/wood.png" has given way to the second clip's url, while both clips
    // stay listed as users.
    EXPECT_STREQ(wood->url.Text(), "wood.png");
    EXPECT_EQ(wood->users.GetCount(), 2);
    EXPECT_EQ(UsesOf(wood, first), (Uses{{"Path", 0}}));
    EXPECT_EQ(UsesOf(wood, second), (Uses{{"Path", 0}}));
    const KrzEmbeddedMediaFile* stone = media->FindFile(Full("tex/stone.png").c_str());
    ASSERT_NE(stone, nullptr);
    EXPECT_STREQ(stone->url.Text(), "tex/stone.png");
    EXPECT_EQ(UsesOf(stone, second), (Uses{{"Path", 1}}));
    EXPECT_EQ(UsesOf(stone, first), Uses{});
    // In path order.
    const auto* node = media->GetFiles().GetFirst();
    ASSERT_NE(node, nullptr);
    // Both files sit in one folder, so "stone" comes before "wood", although the second clip names
    // wood first.
    EXPECT_EQ(std::string(node->element.key.Text()), Full("tex/stone.png"));
    media->Destroy();
}

TEST_F(EmbeddedMediaTest, SkippedPropertiesAndNestedCollections)
{
    Clip("clip", "tex/wood.png");
    KrzTextList skipped;
    // "Path" is the property the uses are recorded under, so skipping it leaves nothing to
    // collect, even though the clip's file exists.
    skipped.Add("Path");
    KrzProcessorEmbeddedMedia* none = KrzProcessorEmbeddedMedia::Create(manager, "none", &skipped);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->ApplyToCollection(scene));
    EXPECT_EQ(none->GetFiles().GetCount(), 0);
    EXPECT_NE(none->GetSkipped().Find(KrzString("Path")), nullptr);

    // A collection among the objects is walked too, and one that holds itself only once.
    KrzCollection* outer = KrzCollection::Create(manager, "outer");
    KrzCollection* inner = KrzCollection::Create(manager, "inner");
    outer->AddMember(inner);
    inner->AddMember(outer);
    KrzVideo* deep = KrzVideo::Create(manager, "deep");
    deep->SetFileName("tex/stone.png");
    inner->AddMember(deep);
    KrzProcessorEmbeddedMedia* media = KrzProcessorEmbeddedMedia::Create(manager, "media");
    // The walk starts at outer and reaches the clip through inner, which also leads back to outer.
    EXPECT_TRUE(media->ApplyToObject(outer));
    const KrzEmbeddedMediaFile* stone = media->FindFile(Full("tex/stone.png").c_str());
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(UsesOf(stone, deep), (Uses{{"Path", 0}}));
    // The wood clip belongs to the scene and not to these collections, so only the stone file is
    // counted.
    EXPECT_EQ(media->GetFiles().GetCount(), 1);
    none->Destroy();
    media->Destroy();
}
