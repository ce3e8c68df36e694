// External-reference copying: files named by "XRefUrl" properties copied below an output folder,
// the properties rewritten, recorded and put back; the user-library choice of what to copy.
#include "KrzSceneTestSupport.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMessage.h"
#include "foundation/KrzMessageEmitter.h"
#include "foundation/KrzPath.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzDataType.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

using namespace krzsdk;
namespace fs = std::filesystem;

namespace {

// Collects the text of log messages so that tests can count and compare them. Other kinds of
// message fail the cast and are dropped, as is a log message whose Format reports failure.
class Messages : public KrzMessageListener {
public:
    void Receive(KrzMessage* message) override
    {
        auto* log = dynamic_cast<KrzLogMsg*>(message);
        char text[1024] = {};
        if (log != nullptr && log->Format(text, sizeof text, nullptr)) texts.emplace_back(text);
    }
    std::vector<std::string> texts;
};

// Notes each missing entry as the url, an "@" and the property name, for example "gone.png@File",
// so one comparison covers both arguments and the order of the calls.
class MissingFiles : public KrzXRefMissingFileHandler {
public:
    void OnMissingFile(const KrzString& url, const KrzProperty& property) override
    {
        urls.emplace_back(std::string(url.Text()) + "@" + property.GetName().Text());
    }
    std::vector<std::string> urls;
};

// Gives each test its own temporary tree with a filled "src" folder and an "out" folder that is
// only named, not created. Each source file holds its own relative name as its content, so reading
// a copy tells which source it came from: "a.png" and "tex/a.png" share a file name but not a
// text.
class XRefCopyTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/krz-xref-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        src = root + "/src";
        out = root + "/out";
        fs::create_directories(src + "/tex");
        for (const char* name : {"a.png", "b.png", "tex/a.png", "x.png"}) Write(src + "/" + name, name);
        // This location is what lets a relative entry such as "a.png" resolve to the file in src;
        // the scene itself has no folder to search.
        manager->GetXRefManager()->SetEntry("sources", src.c_str());
        // The listener is a fixture member, so it is still alive while the base TearDown runs.
        manager->GetMessageEmitter()->AddListener(&messages);
        scene = KrzScene::Create(manager, "scene");
    }
    void TearDown() override
    {
        krztest::SceneTest::TearDown();
        // With an error code, remove_all reports a failed cleanup without throwing, so it cannot
        // fail the test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone reads it or changes its time.
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, so a missing copy shows up as a
        // text mismatch.
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // An object of the scene with one file reference.
    KrzObject* Holder(const char* name, const char* urls, KrzObject* container = nullptr)
    {
        // The object goes into the scene unless another container, such as a library, is given. In
        // urls, "|" separates the entries of the one property.
        KrzObject* object = KrzObject::Create(container != nullptr ? container : scene, name);
        KrzProperty file = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::XRefUrl), "File");
        file.SetString(urls);
        return object;
    }
    static std::string Text(KrzObject* object) { return object->FindProperty("File").GetString().Text(); }
    // Sets only the output folder; the other settings keep their defaults, so copies are forced,
    // properties are rewritten and nothing is recorded.
    KrzProcessorXRefCopy* Copier(const std::string& folder)
    {
        KrzProcessorXRefCopy* copier = KrzProcessorXRefCopy::Create(manager, "copy");
        copier->OutputDirectory.SetString(folder.c_str());
        return copier;
    }

    std::string root, src, out;
    Messages messages;
    KrzScene* scene = nullptr;
};

} // namespace

TEST_F(XRefCopyTest, DeclaresItsSettingsWithTheirDefaults)
{
    KrzProcessorXRefCopyUserLibrary* copier = KrzProcessorXRefCopyUserLibrary::Create(manager, "lib");
    ASSERT_NE(copier, nullptr);
    EXPECT_TRUE(copier->IsA(KrzProcessorXRefCopy::ClassId));
    EXPECT_STREQ(copier->OutputDirectory.GetString().Text(), "");
    EXPECT_TRUE(copier->UpdateProperties.GetBool());
    EXPECT_FALSE(copier->TrackUpdatedProperties.GetBool());
    EXPECT_TRUE(copier->ForceCopy.GetBool());
    EXPECT_TRUE(copier->CopyFileTimes.GetBool());
    EXPECT_FALSE(copier->CopyAllAssets.GetBool());
    EXPECT_TRUE(copier->CopyExternalAssets.GetBool());
    EXPECT_FALSE(copier->CopyAbsoluteUrlAssets.GetBool());
    EXPECT_TRUE(copier->OutputDirectory.GetFlag(0x1));
    // The cast selects the overload that takes an object; given a null one, it creates nothing.
    EXPECT_EQ(KrzProcessorXRefCopy::Create(static_cast<KrzObject*>(nullptr), "none"), nullptr);
}

TEST_F(XRefCopyTest, EntriesAreCopiedBelowTheFolderAndWrittenBackRelative)
{
    const std::string absolute = src + "/x.png";
    KrzObject* pair = Holder("pair", "a.png||b.png");
    KrzObject* nested = Holder("nested", "tex/a.png");
    KrzObject* far = Holder("far", absolute.c_str());
    KrzObject* lost = Holder("lost", "C:/data/lost.png|gone.png");
    MissingFiles missing;
    KrzProcessorXRefCopy* copier = Copier(out);
    // The copier is given the address of a local, so the handler must stay alive for as long as
    // the copier may call it.
    copier->mMissingFileHandler = &missing;
    EXPECT_TRUE(copier->ApplyToCollection(scene));

    EXPECT_EQ(Text(pair), "a.png|b.png");  // the empty entry vanishes
    EXPECT_EQ(Read(out + "/a.png"), "a.png");
    EXPECT_EQ(Read(out + "/b.png"), "b.png");
    EXPECT_EQ(Text(nested), "tex\\a.png");  // cleaned, in its folder below the output folder
    EXPECT_EQ(Read(out + "/tex/a.png"), "tex/a.png");
    EXPECT_EQ(Text(far), "x.png");  // an absolute entry lands directly in the folder
    EXPECT_EQ(Read(out + "/x.png"), "x.png");
    // Unresolved entries keep their cleaned text, the absolute one its full path.
    EXPECT_EQ(Text(lost), "C:\\data\\lost.png|gone.png");
    // The handler is called once per unresolved entry, not once per property, and gets the cleaned
    // text. With it set, the misses leave the message log empty.
    EXPECT_EQ(missing.urls, (std::vector<std::string>{"C:\\data\\lost.png@File", "gone.png@File"}));
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(XRefCopyTest, DestinationsOutsideTheFolderAreRefusedWithTheMessage)
{
    fs::create_directories(src + "/deep");
    // From src/deep, "..\x.png" resolves to src/x.png, which exists, so the entry is not a missing
    // one. The same step up from out leads to root/x.png, outside the output folder, and that is
    // what gets refused.
    manager->GetXRefManager()->SetEntry("sources", (src + "/deep").c_str());
    KrzObject* climber = Holder("climber", "..\\x.png");
    KrzProcessorXRefCopy* copier = Copier(out);
    // A refused entry does not fail the run: the walk still returns true, the property keeps its
    // text, and the message is the only sign.
    EXPECT_TRUE(copier->ApplyToCollection(scene));
    EXPECT_FALSE(fs::exists(root + "/x.png"));
    EXPECT_FALSE(fs::exists(out + "/x.png"));
    EXPECT_EQ(Text(climber), "..\\x.png");
    const std::string expected = "climber.File: Unable to copy copy \"" + std::string(KrzPathClean((src + "/x.png").c_str()).Text()) +
                                 "\" to \"" + KrzPathClean((root + "/x.png").c_str()).Text() + "\".";
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], expected);

    // Without an output folder nothing can lie inside it: ApplyToCollection refuses at once,
    // ApplyToObject reports every entry.
    manager->GetXRefManager()->SetEntry("sources", src.c_str());
    KrzObject* plain = Holder("plain", "a.png");
    KrzProcessorXRefCopy* nowhere = Copier("");
    // The message count stays at 1 because no object is visited; the direct call below raises it
    // to 2.
    EXPECT_FALSE(nowhere->ApplyToCollection(scene));
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_TRUE(nowhere->ApplyToObject(plain));
    EXPECT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(Text(plain), "a.png");
}

// Shows that without ForceCopy an existing copy is left alone when its size and modification time
// match the source. The tampered text "A.PNG" has the same five bytes in length as "a.png", so
// only the time can give it away.
TEST_F(XRefCopyTest, UnforcedRunsCopyOnlyWhatDiffersInTimeOrSize)
{
    Holder("one", "a.png");
    // Puts the source two days back, so that a copy stamped with the current time clearly differs
    // from it.
    fs::last_write_time(src + "/a.png", fs::file_time_type::clock::now() - std::chrono::hours(48));
    struct Case {
        bool copyTimes;
        const char* after;  // what the tampered copy holds after the second run
    };
    // With copied times, the tampered file still carries the source's old time, so the second run
    // skips it and "A.PNG" stays. Without them its time is that of the first run, 48 hours off, so
    // it is copied again and "a.png" returns. Separate folders let each case start without a copy.
    for (const Case& c : {Case{true, "A.PNG"}, Case{false, "a.png"}}) {
        const std::string folder = out + (c.copyTimes ? "/times" : "/now");
        KrzProcessorXRefCopy* copier = Copier(folder);
        copier->ForceCopy.SetBool(false);
        copier->CopyFileTimes.SetBool(c.copyTimes);
        // Each run reads the scene afresh: the first one rewrote the property to the copy's name,
        // which still resolves to the source through the manager's location.
        EXPECT_TRUE(copier->ApplyToCollection(scene));
        EXPECT_EQ(KrzFileGetModificationTime((folder + "/a.png").c_str()) == KrzFileGetModificationTime((src + "/a.png").c_str()),
                  c.copyTimes);
        // Same size, same time as the copy had: only a forced or a time-mismatched copy restores it.
        const auto stamp = fs::last_write_time(folder + "/a.png");
        Write(folder + "/a.png", "A.PNG");
        fs::last_write_time(folder + "/a.png", stamp);
        EXPECT_TRUE(copier->ApplyToCollection(scene));
        EXPECT_EQ(Read(folder + "/a.png"), c.after) << c.copyTimes;
        // Forcing skips the comparison, so both cases end with the source's text.
        copier->ForceCopy.SetBool(true);
        EXPECT_TRUE(copier->ApplyToCollection(scene));
        EXPECT_EQ(Read(folder + "/a.png"), "a.png");
    }
}

TEST_F(XRefCopyTest, AFileAlreadyInTheFolderIsNotCopiedOntoItself)
{
    KrzObject* object = Holder("here", "a.png|tex/a.png");
    const auto stamp = fs::last_write_time(src + "/a.png");
    // With src as the output folder, each entry's source and destination are the same file.
    KrzProcessorXRefCopy* copier = Copier(src);
    // Were times carried over, a real copy could end with the old stamp and go unnoticed; with
    // this off, an unchanged time shows that the file was not rewritten.
    copier->CopyFileTimes.SetBool(false);
    EXPECT_TRUE(copier->ApplyToCollection(scene));
    EXPECT_EQ(fs::last_write_time(src + "/a.png"), stamp);
    EXPECT_EQ(Read(src + "/tex/a.png"), "tex/a.png");
    // The text is still rewritten to its cleaned form although nothing was copied.
    EXPECT_EQ(Text(object), "a.png|tex\\a.png");
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(XRefCopyTest, RecordedTextsArePutBackAndDestroyedObjectsLeaveTheRecord)
{
    KrzObject* kept = Holder("kept", "a.png|b.png");
    KrzObject* gone = Holder("gone", "tex/a.png");
    KrzObject* untouched = Holder("untouched", "x.png");

    KrzProcessorXRefCopy* silent = Copier(out + "/silent");
    // With updating off, tracking has nothing to record: the files are copied, but the record
    // stays empty.
    silent->UpdateProperties.SetBool(false);
    silent->TrackUpdatedProperties.SetBool(true);
    EXPECT_TRUE(silent->ApplyToCollection(scene));
    EXPECT_TRUE(fs::exists(out + "/silent/x.png"));  // copied all the same
    EXPECT_EQ(Text(untouched), "x.png");
    EXPECT_EQ(silent->GetUpdatedProperties().GetObjectCount(), 0);

    KrzProcessorXRefCopy* copier = Copier(out);
    copier->TrackUpdatedProperties.SetBool(true);
    EXPECT_TRUE(copier->ApplyToObject(kept));
    EXPECT_TRUE(copier->ApplyToObject(gone));
    // This text is "b.png" when the next run rewrites it, yet the record must go on holding
    // "a.png|b.png" from before the first run. Otherwise a revert would not restore the text the
    // object started with.
    kept->FindProperty("File").SetString("b.png");
    EXPECT_TRUE(copier->ApplyToObject(kept));  // a second rewrite keeps the first previous text
    const KrzUpdatedPropertyMap::Properties* recorded = copier->GetUpdatedProperties().Find(kept);
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->GetCount(), 1);
    EXPECT_STREQ(recorded->GetFirst()->element.value.previous.Text(), "a.png|b.png");

    // The record held kept and gone; destroying gone takes its entry out, so the count falls from
    // 2 to 1 and the revert below does not reach a dead object.
    gone->Destroy();
    EXPECT_EQ(copier->GetUpdatedProperties().GetObjectCount(), 1);
    copier->RevertUpdatedProperties();
    EXPECT_EQ(Text(kept), "a.png|b.png");
    kept->FindProperty("File").SetString("changed");
    copier->RevertUpdatedProperties();  // the record stays: the same text again
    EXPECT_EQ(Text(kept), "a.png|b.png");

    // The processor goes first: the watched object keeps working and is destroyed cleanly later.
    copier->Destroy();
    kept->Destroy();
}

// Walks IsCopyCandidate through the settings one at a time, putting each back before the next,
// then confirms the choice with a real run.
TEST_F(XRefCopyTest, TheUserLibraryVariantCopiesWhatNoSystemLibraryProvides)
{
    KrzLibrary* system = KrzLibrary::Create(manager, "system");
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->GetDocumentInfo(), nullptr);
    const std::string libraryUrl = src + "/system.krz";
    // The url places the library's document in src, so "a.png" can be found beside it without the
    // manager's location.
    system->GetDocumentInfo()->FindProperty("DocumentUrl").SetString(libraryUrl.c_str());
    KrzProperty::Create(system->GetDocumentInfo(), KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "SystemLibrary")
        .SetBool(true);
    ASSERT_TRUE(KrzProcessorXRefCopyUserLibrary::IsSystemLibrary(system));
    EXPECT_FALSE(KrzProcessorXRefCopyUserLibrary::IsSystemLibrary(scene));

    KrzObject* inSystem = Holder("inSystem", "a.png", system);
    // The clone lives in the scene, so its own document is no system library; only its reference
    // to inSystem leads to one.
    KrzObject* clone = inSystem->Clone(1, scene);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetReferencedObject(), inSystem);
    KrzObject* own = Holder("own", "b.png");
    const std::string absolute = src + "/x.png";
    KrzObject* far = Holder("far", absolute.c_str());

    KrzProcessorXRefCopyUserLibrary* copier = KrzProcessorXRefCopyUserLibrary::Create(manager, "lib");
    // The settings are read at the time of the call, so the same object can be asked again after
    // each change.
    auto candidate = [&](KrzObject* object) { return copier->IsCopyCandidate(object, object->FindProperty("File")); };
    EXPECT_FALSE(candidate(inSystem));  // its own document is a system library
    EXPECT_FALSE(candidate(clone));     // the system library up its chain resolves the text
    EXPECT_TRUE(candidate(own));
    EXPECT_FALSE(candidate(far));       // absolute references stay where they are
    copier->CopyAbsoluteUrlAssets.SetBool(true);
    EXPECT_TRUE(candidate(far));
    copier->CopyAbsoluteUrlAssets.SetBool(false);
    copier->CopyAllAssets.SetBool(true);
    // CopyAllAssets overrides both exclusions, the system library's and the one for absolute
    // references.
    EXPECT_TRUE(candidate(inSystem));
    EXPECT_TRUE(candidate(far));
    copier->CopyAllAssets.SetBool(false);
    // Without external assets: whatever a fresh resolver finds against the object's own document.
    copier->CopyExternalAssets.SetBool(false);
    // In this mode belonging to a system library no longer excludes the object: "a.png" lies in
    // the folder of the library's document, and that is enough.
    EXPECT_TRUE(candidate(inSystem));
    EXPECT_FALSE(candidate(own));  // the scene has no folder; the manager's locations do not count

    // Back to the defaults for the run. Only own qualifies, giving b.png; a.png would come from
    // the clone and x.png from far, so their absence shows that both were passed over.
    copier->CopyExternalAssets.SetBool(true);
    copier->OutputDirectory.SetString(out.c_str());
    EXPECT_TRUE(copier->ApplyToCollection(scene));
    EXPECT_TRUE(fs::exists(out + "/b.png"));
    EXPECT_FALSE(fs::exists(out + "/a.png"));
    EXPECT_FALSE(fs::exists(out + "/x.png"));
}
