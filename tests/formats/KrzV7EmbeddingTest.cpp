// The "Embedding" section: files extracted into the ".krm" folder beside the scene file (sub-folders
// kept, nothing outside it), consumers pointed at the extracted names, and damaged records.
#include "KrzV7HandFile.h"

#include "formats/native7/KrzEmbeddedFileSink.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Builds small scene files by hand, reads them back, and checks both the files that land on disk
// and the names that end up in properties. WriteScene always writes the same scene.krz, ReadFile
// loads it and leaves the result in `scene`, and Holder and Value look things up there. Media()
// names the folder that belongs to that one path, so files extracted by an earlier read of the
// same test stay there until something removes them.
std::string Contents(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct EmbeddedFile {
    std::string name;
    // Written as given, apart from the length of `bytes`, so that a record can claim more, fewer
    // or negative bytes.
    std::int32_t count;
    std::string bytes;
    // (object id, property, index)
    std::vector<std::tuple<std::int64_t, const char*, std::int32_t>> consumers;
};

class V7EmbeddingTest : public krztest::V7OptionsTest {
protected:
    // A scene of one model "holder" (id 7, a child of the root) whose "Maps" is "a.png|b.png",
    // and an "Embedding" section of the given files.
    std::string WriteScene(const std::vector<EmbeddedFile>& files, const char* maps = "a.png|b.png")
    {
        // Media() relies on this name: scene.krz goes with scene.krm.
        const std::string path = Path("scene.krz");
        krztest::KrzV7HandFile hand(path);
        hand.Definitions({"Model"});
        hand.Objects({{7, "holder", {{"Maps", maps}}}});
        // Links child 7 to parent 0, the id that stands for the scene's root.
        hand.ChildLinks({{7, 0}});
        KrzFieldFile& file = hand.File();
        file.BeginWriteField("Embedding");
        file.BeginWriteBlock();
        for (const EmbeddedFile& embedded : files) {
            file.BeginWriteField("File");
            file.BeginWriteBlock();
            file.WriteStringField("Filename", embedded.name.c_str());
            file.BeginWriteField("Content");
            hand.PutChunks(embedded.count, embedded.bytes);
            file.EndWriteField();
            // Without consumers the whole "Consumers" field is left out, not written as an empty
            // block.
            if (!embedded.consumers.empty()) {
                file.BeginWriteField("Consumers");
                file.BeginWriteBlock();
                for (const auto& [id, property, index] : embedded.consumers) {
                    file.BeginWriteField("Consumer");
                    // The order is fixed: object id as a 64-bit number, property name, then the
                    // index of the entry to replace.
                    file.PutInt64(id);
                    file.PutString(property);
                    file.PutInt(index);
                    file.EndWriteField();
                }
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(hand.Close());
        return path;
    }

    // Reads into `document` (a fresh scene when null); the status stays in `status`.
    bool ReadFile(const std::string& path, KrzDocument* document = nullptr)
    {
        // When the caller passes a document, `scene` keeps its former value, so Holder() says
        // nothing about that read.
        if (document == nullptr) {
            scene = KrzScene::Create(manager, "read");
            // The root node's own media name, which the consumer of id 0 replaces.
            KrzProperty media = KrzProperty::Create(scene->GetRootNode(), KrzGetDataTypeFromName("KString"), "Media");
            media.ModifyFlag(0x10, true);
            media.SetString(KrzString("old.png"));
            document = scene;
        }
        return ReadInto(path, document);
    }

    // Looks only at direct children of the root and needs a `scene` set by ReadFile. The result is
    // null when the model is missing, which Value accepts.
    KrzNode* Holder() const
    {
        for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
            if (std::string(scene->GetRootNode()->GetChild(i)->GetName()) == "holder") return scene->GetRootNode()->GetChild(i);
        return nullptr;
    }
    // A null object or a missing property gives "(none)", so a failed lookup shows up as a text
    // mismatch instead of a crash.
    std::string Value(KrzObject* object, const char* name) const
    {
        const KrzProperty property = object != nullptr ? object->FindProperty(name) : KrzProperty();
        return property.IsValid() ? property.GetString().Text() : "(none)";
    }
    std::string Media() const { return folder + "/scene.krm"; }

    KrzScene* scene = nullptr;
};

TEST_F(V7EmbeddingTest, FilesAreExtractedBelowTheMediaFolderAndConsumersTakeTheirNames)
{
    // Index 0 replaces "old.png" in the root's Media. Index 1 replaces the second entry between
    // the bars, so "a.png|b.png" becomes "a.png|tex/sub/b.png".
    const std::string path = WriteScene({
        {"a.png", 5, "hello", {{0, "Media", 0}}},
        {"tex/sub/b.png", 3, "xyz", {{7, "Maps", 1}}},
    });
    ASSERT_TRUE(ReadFile(path)) << status.Message();
    EXPECT_EQ(Contents(Media() + "/a.png"), "hello");
    EXPECT_EQ(Contents(Media() + "/tex/sub/b.png"), "xyz");
    EXPECT_EQ(Value(scene->GetRootNode(), "Media"), "a.png");
    EXPECT_EQ(Value(Holder(), "Maps"), "a.png|tex/sub/b.png");
    // The read records the folder it extracted into.
    ASSERT_NE(scene->GetDocumentInfo(), nullptr);
    EXPECT_NE(std::string(scene->GetDocumentInfo()->EmbeddedUrl.GetString().Text()).find("scene.krm"), std::string::npos);
}

TEST_F(V7EmbeddingTest, WithExtractionOffNoFolderIsMadeAndNamesStay)
{
    // Must be set before the read. If the consumers were applied all the same, Media would turn
    // into "a.png" and Maps into "a.png|a.png".
    SetBool("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", false);
    const std::string path = WriteScene({{"a.png", 5, "hello", {{0, "Media", 0}, {7, "Maps", 1}}}});
    ASSERT_TRUE(ReadFile(path)) << status.Message();
    EXPECT_FALSE(std::filesystem::exists(Media()));
    EXPECT_EQ(Value(scene->GetRootNode(), "Media"), "old.png");
    EXPECT_EQ(Value(Holder(), "Maps"), "a.png|b.png");
}

TEST_F(V7EmbeddingTest, AnEntryThatAlreadyNamesTheFileIsLeftAsItIs)
{
    // A rewrite would close up the empty entry.
    const std::string path = WriteScene({{"a.png", 1, "x", {{7, "Maps", 0}}}}, "a.png||b.png");
    ASSERT_TRUE(ReadFile(path)) << status.Message();
    EXPECT_EQ(Value(Holder(), "Maps"), "a.png||b.png");
}

TEST_F(V7EmbeddingTest, NamesThatLeaveTheMediaFolderAreNotExtracted)
{
    const std::string outside = folder + "/outside";
    // In turn: one step up, a way down followed by two steps up, the same with backslashes, an
    // absolute path, and a name that ends in a slash and so names no file.
    for (const std::string& name : {std::string("../evil.png"), std::string("tex/../../evil.png"),
                                    std::string("tex\\..\\..\\evil.png"), outside + "/evil.png", std::string("tex/")}) {
        SCOPED_TRACE(name);
        const std::string path = WriteScene({{name, 4, "evil", {{7, "Maps", 0}}}});
        // A refused name does not fail the read; the file is skipped and its consumer keeps the
        // old entry.
        ASSERT_TRUE(ReadFile(path)) << status.Message();
        EXPECT_FALSE(std::filesystem::exists(folder + "/evil.png"));
        EXPECT_FALSE(std::filesystem::exists(outside));
        EXPECT_EQ(Value(Holder(), "Maps"), "a.png|b.png");
    }
    EXPECT_TRUE(KrzV7IsExtractableName("tex/sub/a.png"));
    // Two dots inside a longer name are not a step to the parent folder, and a leading "./" stays
    // where it is.
    EXPECT_TRUE(KrzV7IsExtractableName("./a..b.png"));
}

TEST_F(V7EmbeddingTest, DamagedRecords)
{
    struct Case {
        const char* what;
        EmbeddedFile file;
        // Kept apart from `code`, because a read can succeed and still leave an error: a count
        // beyond the bytes returns true with InvalidParameter.
        bool readSucceeds;
        KrzStatusCode code;
        const char* extracted;  // contents of the extracted file, null for none
        const char* maps;
    };
    const std::string ten = "0123456789";
    // A count of 0x7fffffff over ten bytes still extracts those ten and renames entry 1, while a
    // count of 4 keeps only "0123". The row with index 5 uses the new name c.png, so that a
    // wrongly appended or replaced entry would be seen in Maps.
    const Case cases[] = {
        {"negative count", {"a.png", -1, ten, {{7, "Maps", 1}}}, false, KrzStatusCode::UnknownError, nullptr, "a.png|b.png"},
        {"count beyond the bytes", {"a.png", 0x7fffffff, ten, {{7, "Maps", 1}}}, true, KrzStatusCode::InvalidParameter,
         "0123456789", "a.png|a.png"},
        {"count below the bytes", {"a.png", 4, ten, {}}, true, KrzStatusCode::Success, "0123", "a.png|b.png"},
        {"index -1", {"a.png", 1, "x", {{7, "Maps", -1}}}, true, KrzStatusCode::Success, "x", "a.png|b.png"},
        {"index past the list", {"c.png", 1, "x", {{7, "Maps", 5}}}, true, KrzStatusCode::Success, "x", "a.png|b.png"},
        {"property that is not a string", {"a.png", 1, "x", {{7, "Visibility", 0}}}, true, KrzStatusCode::Success, "x",
         "a.png|b.png"},
        {"unknown object", {"a.png", 1, "x", {{99, "Maps", 0}}}, true, KrzStatusCode::Success, "x", "a.png|b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several rows expect "x" in a.png, so a file left by the row before would hide a missing
        // extraction.
        std::filesystem::remove_all(Media());
        const std::string path = WriteScene({c.file});
        EXPECT_EQ(ReadFile(path), c.readSucceeds) << status.Message();
        EXPECT_EQ(status.code, c.code) << status.Message();
        const std::string target = Media() + "/" + c.file.name;
        if (c.extracted != nullptr) {
            EXPECT_EQ(Contents(target), c.extracted);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        // Checked after the failing read too: the holder is already in the scene then, with its
        // names unchanged.
        EXPECT_EQ(Value(Holder(), "Maps"), c.maps);
    }
}

// A plain document has no root node for id 0 to stand for, so the consumer is passed over while
// the file is still extracted and the read succeeds.
TEST_F(V7EmbeddingTest, IdZeroOutsideASceneNamesNoObject)
{
    const std::string path = WriteScene({{"a.png", 1, "x", {{0, "Media", 0}}}});
    KrzDocument* document = KrzDocument::Create(manager, "plain");
    EXPECT_TRUE(ReadFile(path, document)) << status.Message();
    EXPECT_EQ(Contents(Media() + "/a.png"), "x");
}

} // namespace
