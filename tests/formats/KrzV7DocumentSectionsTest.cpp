// The document sections of version 7 files: scene information and its thumbnail, the "Documents"
// section with sub-documents and their name prefixes, and the "References" section with the
// resolution of external references against the manager's other documents.
#include "KrzDocumentCompare.h"
#include "KrzV7HandFile.h"

#include "objects/KrzEvent.h"
#include "objects/KrzEventHandlerList.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"
#include "scene/animation/KrzAnimObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Makes a thumbnail whose bytes follow a fixed pattern. Format and size must be set first, because
// GetSizeInBytes gives the length of the buffer, and SetThumbnailImage gets only a pointer, so the
// buffer has to be that long. Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17, up to 255 at i =
// 36, then 6 at i = 37. The pattern repeats only after 256 bytes, so a shifted or shortened image
// would differ.
KrzThumbnail* PatternThumbnail(KrzManager* manager, std::int32_t size, std::int32_t format)
{
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "");
    thumbnail->SetDataFormat(format);
    thumbnail->SetSize(size);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(thumbnail->GetSizeInBytes()));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    thumbnail->SetThumbnailImage(pixels.data());
    return thumbnail;
}

// Fills the information with fixed values and leaves only the title to the caller, so a test can
// tell by the title whose information it is looking at.
KrzDocumentInfo* Information(KrzManager* manager, const char* title)
{
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    info->mTitle = title;
    info->mSubject = "subject";
    info->mAuthor = "author";
    info->mKeywords = "a b";
    info->mRevision = "7";
    info->mComment = "comment";
    info->LastSaved_ApplicationName.SetString(KrzString("app"));
    return info;
}

// Looks through the objects connected to the document's root property and returns the first with
// the name, or null. To reach an object of a sub-document, a test first looks up the sub-document
// and then calls this again on it.
KrzObject* Member(KrzDocument* document, const char* name)
{
    const KrzProperty members = document->GetRootProperty();
    for (int i = 0; i < members.GetSourceObjectCountAny(); ++i)
        if (std::string(members.GetSourceObjectAt(i)->GetName()) == name) return members.GetSourceObjectAt(i);
    return nullptr;
}

// Records every referenced-document announcement made to the document it is attached to.
struct Announcements {
    // Each entry holds four texts in this order: file path, object type, parent path and document
    // name.
    std::vector<std::vector<std::string>> seen;
};
// Copies the texts of each event into the sink. The handler keeps a bare pointer and doesn't own
// the sink, so the sink has to live as long as events can arrive.
class AnnouncementHandler : public KrzEventCallback {
public:
    explicit AnnouncementHandler(Announcements* sink) : mSink(sink) {}
    // This type id is what justifies the static_cast in HandleEvent, which does no check of its
    // own.
    std::int32_t HandledEventType() const noexcept override { return KrzEventReferencedDocument::StaticTypeId(); }
    void HandleEvent(const KrzEventBase& event) noexcept override
    {
        const auto& e = static_cast<const KrzEventReferencedDocument&>(event);
        mSink->seen.push_back({e.GetFilePath().Text(), e.GetObjectType().Text(), e.GetParentPath().Text(),
                               e.GetDocumentName().Text()});
    }

private:
    Announcements* mSink;
};

// Counts the manager's objects of a class, derived classes included, and skips empty slots. Taken
// before and after a read, the two counts show whether the read left an object behind.
int CountOf(const KrzManager* manager, const KrzClassInfo& classId)
{
    int count = 0;
    for (int i = 0; i < manager->GetObjectCount(); ++i)
        if (manager->GetObject(i) != nullptr && manager->GetObject(i)->IsA(classId)) ++count;
    return count;
}

class V7DocumentSectionsTest : public krztest::V7OptionsTest {};

// --- Round trips ---------------------------------------------------------------------------------

TEST_F(V7DocumentSectionsTest, DocumentsInformationAndClonesRoundTrip)
{
    // With this option off, the clone of the outside material is expected to come back still
    // referring to its source.
    SetBool("Export|AdvOptGrp|Krz|COLLAPSE EXTERNALS", false);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->SetDocumentInfo(Information(manager, "title"));
    scene->GetDocumentInfo()->SetSceneThumbnail(PatternThumbnail(manager, KrzThumbnail::e128x128, KrzThumbnail::RGBA_32));
    // A sub-document with its own information whose material the scene clones, and one holding a
    // texture and its clone.
    KrzDocument* parts = KrzDocument::Create(scene, "Parts");
    parts->SetDocumentInfo(Information(manager, "parts"));
    // Plain materials: a Phong material's read keeps the legacy values the writer adds.
    KrzSurfaceMaterial* steel = KrzSurfaceMaterial::Create(parts, "Steel");
    steel->MultiLayer.SetBool(true);
    // Names that differ from the sources' keep the comparison's matching by name unambiguous.
    steel->Clone(1, scene)->SetName("SteelCopy");
    // Here source and clone share one sub-document, while the steel clone sits in the scene and
    // its source in "Parts". With the gold clone below, the file holds references within a
    // document, between documents of the scene, and out of the scene.
    KrzDocument* props = KrzDocument::Create(scene, "Props");
    KrzFileTexture* wood = KrzFileTexture::Create(props, "wood");
    wood->SetFileName("/textures/wood.png");
    static_cast<KrzFileTexture*>(wood->Clone(1, props))->SetName("oak");
    // An external clone: its source stays in a document outside the scene.
    KrzDocument* outside = KrzDocument::Create(manager, "Outside");
    KrzSurfaceMaterial* gold = KrzSurfaceMaterial::Create(outside, "Gold");
    gold->ShadingModel.SetString(KrzString("metal"));
    gold->Clone(1, scene)->SetName("GoldCopy");

    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form == Binary ? "binary" : "text");
        const std::string path = Write(scene, form);
        // The scene gets another name than the one in the file, so finding "scene" after the read
        // shows that the name was taken from the file.
        KrzScene* read = KrzScene::Create(manager, "read");
        // The callback gets the reader before the read starts, which is the only point where the
        // header can be checked apart from the contents.
        ASSERT_TRUE(ReadInto(path, read, [](KrzFormatReaderV7& reader) {
            // The header's information is there before anything is read.
            ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
            EXPECT_STREQ(reader.QueryDocumentInfo()->mTitle.Text(), "title");
        })) << status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        EXPECT_STREQ(read->GetName(), "scene");
        EXPECT_EQ(krztest::CompareDocuments(scene, read), "");
        auto* readGold = Member(read, "GoldCopy");
        ASSERT_NE(readGold, nullptr);
        // The pointers are compared, not the values: the reader has to find the existing material
        // in "Outside". That document must therefore stay alive in the manager during the read.
        EXPECT_EQ(readGold->GetReferencedObject(), gold);
        // Destroying the scene keeps the objects of the binary pass from being around when the
        // text pass reads.
        read->Destroy(true);
    }
}

// Each "Document" record names its document plainly, without the class prefix of its object name.
TEST_F(V7DocumentSectionsTest, DocumentRecordsCarryThePlainName)
{
    KrzScene* scene = KrzScene::Create(manager, "Main");
    KrzDocument::Create(scene, "Parts");
    // The stream is opened as binary so that the text reaches the search below with the line ends
    // it was written with.
    std::ifstream in(Write(scene, Text), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> records;
    // The line break and single tab in the search text match records one level deep only; a field
    // of the same name that is indented further is passed over. Starting again at at + 1 keeps the
    // search from finding the same record twice.
    for (std::size_t at = text.find("\n\tDocument: "); at != std::string::npos; at = text.find("\n\tDocument: ", at + 1)) {
        // The cut runs from the first comma to the opening brace and so drops the id, which the
        // test can't know in advance. A record "Document: 12, "Main", "Scene" {" leaves ", "Main",
        // "Scene"".
        const std::size_t values = text.find(',', at);
        records.push_back(text.substr(values, text.find(" {", values) - values));
    }
    // The order counts too: the scene's own record comes first, then that of its sub-document.
    EXPECT_EQ(records, (std::vector<std::string>{", \"Main\", \"Scene\"", ", \"Parts\", \"Document\""}));
}

// --- Scene information ---------------------------------------------------------------------------

TEST_F(V7DocumentSectionsTest, SceneInformationRecords)
{
    struct Case {
        const char* what;
        const char* type;
        std::int32_t format, size, encoding;
        std::int64_t imageBytes;  // -1: no "ImageData"
        bool information;         // a document information results
        std::int32_t thumbnailBytes;  // -1: no thumbnail
    };
    // The type is matched without regard to case, and another type discards the whole record. An
    // encoded image or a size of 7 or 0 costs only the thumbnail, while the information is still
    // taken. Format 5 ends up with three bytes per pixel, like format 0. The image length never
    // decides whether there is a thumbnail, only how much of it is filled.
    const Case cases[] = {
        {"user data in lower case", "userdata", 0, 64, 0, 64 * 64 * 3, true, 64 * 64 * 3},
        {"another type", "Other", 0, 64, 0, 64 * 64 * 3, false, -1},
        {"encoded image", "UserData", 0, 64, 1, 64 * 64 * 3, true, -1},
        {"size 7", "UserData", 0, 7, 0, 64 * 64 * 3, true, -1},
        {"size 0", "UserData", 0, 0, 0, 10, true, -1},
        {"format 5", "UserData", 5, 64, 0, 64 * 64 * 3, true, 64 * 64 * 3},
        {"image longer than its buffer", "UserData", 1, 64, 0, 64 * 64 * 4 + 100, true, 64 * 64 * 4},
        {"image shorter than its buffer", "UserData", 0, 128, 0, 30, true, 128 * 128 * 3},
        {"no image", "UserData", 0, 64, 0, -1, true, 64 * 64 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("info.krz");
        // The -1 that stands for no image becomes an empty vector here; cast straight to size_t it
        // would ask for an enormous one. The non-zero filler lets copied bytes be told from
        // untouched zero bytes.
        std::vector<std::uint8_t> image(static_cast<std::size_t>(c.imageBytes > 0 ? c.imageBytes : 0), 0x5a);
        krztest::KrzV7HandFile hand(path, false, [&](KrzFieldFile& file) {
            file.BeginWriteField("SceneInfo");
            file.PutString("SceneInfo::GlobalInfo");
            file.PutString("UserData");
            file.BeginWriteBlock();
            file.WriteStringField("Type", c.type);
            file.WriteIntField("Version", 100);
            file.BeginWriteField("Thumbnail");
            file.BeginWriteBlock();
            file.WriteIntField("Format", c.format);
            file.WriteIntField("Size", c.size);
            file.WriteIntField("ImageEncoding", c.encoding);
            // Only -1 leaves the field out. That case still expects a thumbnail of 64 * 64 * 3 =
            // 12288 bytes, all of them zero.
            if (c.imageBytes >= 0) {
                file.BeginWriteField("ImageData");
                file.PutByteArray(static_cast<std::int32_t>(image.size()), image.data());
                file.EndWriteField();
            }
            file.EndWriteBlockAndField();
            // The title follows the thumbnail in the file, so finding it also shows that the
            // reader carried on after a thumbnail it had to refuse.
            file.BeginWriteField("MetaData");
            file.BeginWriteBlock();
            file.WriteStringField("Title", "hand");
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
        });
        ASSERT_TRUE(hand.Close());
        KrzScene* read = KrzScene::Create(manager, "read");
        // The read has to succeed in every case: an unusable thumbnail or record is dropped
        // without failing the file.
        ASSERT_TRUE(ReadInto(path, read)) << status.Message();
        KrzDocumentInfo* info = read->GetDocumentInfo();
        // A read always leaves information behind when it found a media folder; the title tells
        // whether the record was taken.
        EXPECT_EQ(info != nullptr && info->mTitle == "hand", c.information);
        const KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;
        EXPECT_EQ(thumbnail != nullptr ? thumbnail->GetSizeInBytes() : -1, c.thumbnailBytes);
        if (thumbnail != nullptr) {
            const std::uint8_t* pixels = thumbnail->GetThumbnailImage();
            // The shorter of the two lengths was copied. An image of 16484 bytes fills all 16384
            // of its thumbnail, one of 30 bytes leaves the rest of 49152 at zero, and without an
            // image the limit is -1, so that every byte is expected to be zero.
            const std::int64_t copied = std::min<std::int64_t>(c.imageBytes, thumbnail->GetSizeInBytes());
            for (std::int64_t i = 0; i < thumbnail->GetSizeInBytes(); ++i) {
                ASSERT_EQ(pixels[i], i < copied ? 0x5a : 0) << i;
            }
        }
        read->Destroy(true);
    }
}

TEST_F(V7DocumentSectionsTest, CustomSizeThumbnailTakesItsSidesFromItsProperties)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->SetDocumentInfo(Information(manager, "custom"));
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "");
    // The sides are set before the image is, since SetThumbnailImage gets no length. No format is
    // chosen here, and the buffer counts on three bytes per pixel: 5 * 3 * 3 = 45 bytes.
    thumbnail->CustomWidth.SetInt(5);
    thumbnail->CustomHeight.SetInt(3);
    thumbnail->SetSize(KrzThumbnail::eCustomSize);
    const std::vector<std::uint8_t> pixels(5 * 3 * 3, 0x11);
    thumbnail->SetThumbnailImage(pixels.data());
    scene->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
    const std::string path = Write(scene, Text);
    KrzScene* read = KrzScene::Create(manager, "read");
    ASSERT_TRUE(ReadInto(path, read)) << status.Message();
    EXPECT_EQ(krztest::CompareDocuments(scene, read), "");
    ASSERT_NE(read->GetDocumentInfo()->GetSceneThumbnail(), nullptr);
    EXPECT_EQ(read->GetDocumentInfo()->GetSceneThumbnail()->GetCustomWidth(), 5);
}

// --- Documents -----------------------------------------------------------------------------------

// A scene (id 1) and a sub-document "Sub" (id 2, "Type" as given) holding a model named
// "Sub::Cube" (id 5), with the "Documents" section written by `documents` when given.
std::string WriteDocumentsFile(const std::string& path, const std::function<void(KrzFieldFile&)>& documents)
{
    krztest::KrzV7HandFile hand(path);
    KrzFieldFile& file = hand.File();
    // The section under test goes in ahead of the definitions and objects, so the documents are
    // declared before the model that names one of them.
    documents(file);
    hand.Definitions({"Model"});
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    file.BeginWriteField("Model");
    file.PutInt64(5);
    file.PutString("Model::Sub::Cube");
    file.PutString("Null");
    // The pair "Doc" and 2 puts the model into the document with id 2. The number has to agree
    // with the id that the callers give "Sub" in the "Documents" section.
    file.PutString("Doc");
    file.PutInt64(2);
    file.BeginWriteBlock();
    file.WriteIntField("Version", 232);
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    // Each pair is a child and its parent: the sub-document 2 under the scene 1, and the model 5
    // under 0, the id that the callers give as the scene's root node.
    hand.ChildLinks({{2, 1}, {5, 0}});
    // An ASSERT macro can't be used here, as it needs a function that returns void. A failed close
    // is recorded and the path is returned all the same.
    EXPECT_TRUE(hand.Close());
    return path;
}

// Writes one document record. A negative rootNode leaves the "RootNode" field out, whereas 0 is a
// real id and is written.
void PutDocument(KrzFieldFile& file, std::int64_t id, const char* name, const char* type, std::int64_t rootNode)
{
    file.BeginWriteField("Document");
    file.PutInt64(id);
    file.PutString(name);
    file.PutString(type);
    file.BeginWriteBlock();
    if (rootNode >= 0) file.WriteInt64Field("RootNode", rootNode);
    file.EndWriteBlockAndField();
}

// The model is stored as "Model::Sub::Cube". Reading takes off the class prefix and then the name
// of its document, which leaves "Cube" as both its name and its initial name.
TEST_F(V7DocumentSectionsTest, ObjectsOfASubDocumentLoseItsNamePrefix)
{
    const std::string path = WriteDocumentsFile(Path("sub.krz"), [](KrzFieldFile& file) {
        file.BeginWriteField("Documents");
        file.BeginWriteBlock();
        file.WriteIntField("Count", 2);
        // The names in these records carry a class prefix, which the reader is expected to strip:
        // "Scene::stored" becomes "stored". The damaged sections below use plain names.
        PutDocument(file, 1, "Scene::stored", "Scene", 0);
        PutDocument(file, 2, "Document::Sub", "Document", -1);
        file.EndWriteBlockAndField();
    });
    KrzScene* read = KrzScene::Create(manager, "read");
    ASSERT_TRUE(ReadInto(path, read)) << status.Message();
    EXPECT_STREQ(read->GetName(), "stored");
    auto* sub = static_cast<KrzDocument*>(Member(read, "Sub"));
    ASSERT_NE(sub, nullptr);
    // The class is checked before the pointer is used as a document, because the cast above checks
    // nothing.
    ASSERT_TRUE(sub->IsA(KrzDocument::ClassId));
    KrzObject* cube = Member(sub, "Cube");
    ASSERT_NE(cube, nullptr);
    EXPECT_STREQ(cube->GetInitialName(), "Cube");
}

TEST_F(V7DocumentSectionsTest, DamagedDocumentsSections)
{
    struct Case {
        const char* what;
        std::function<void(KrzFieldFile&)> documents;
        bool readSucceeds;
    };
    // Wraps a case's records in the "Documents" field and block. The body is captured by value
    // because the returned function runs long after the parameter has gone.
    auto section = [](std::function<void(KrzFieldFile&)> body) {
        return [body](KrzFieldFile& file) {
            file.BeginWriteField("Documents");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        };
    };
    // A count that is zero, negative or missing fails the read even though a good record follows.
    // A positive count that disagrees with the number of records is tolerated in both directions.
    const Case cases[] = {
        {"count 0", section([](KrzFieldFile& f) { f.WriteIntField("Count", 0); PutDocument(f, 1, "s", "Scene", 0); }), false},
        {"count -1", section([](KrzFieldFile& f) { f.WriteIntField("Count", -1); PutDocument(f, 1, "s", "Scene", 0); }), false},
        {"count missing", section([](KrzFieldFile& f) { PutDocument(f, 1, "s", "Scene", 0); }), false},
        {"fewer records than the count",
         section([](KrzFieldFile& f) {
             f.WriteIntField("Count", 5);
             PutDocument(f, 1, "s", "Scene", 0);
             PutDocument(f, 2, "Sub", "Document", -1);
         }),
         true},
        {"more records than the count",
         section([](KrzFieldFile& f) {
             f.WriteIntField("Count", 1);
             PutDocument(f, 1, "s", "Scene", 0);
             PutDocument(f, 2, "Sub", "Document", -1);
             PutDocument(f, 3, "Other", "Document", -1);
         }),
         true},
        {"a root node id already taken",
         section([](KrzFieldFile& f) {
             f.WriteIntField("Count", 2);
             PutDocument(f, 1, "s", "Scene", 0);
             // Root node id 5 collides with the model "Cube", which WriteDocumentsFile gives the
             // same id. The read has to succeed in spite of the clash.
             PutDocument(f, 2, "Sub", "Scene", 5);
         }),
         true},
        {"a type that is no document",
         section([](KrzFieldFile& f) {
             f.WriteIntField("Count", 2);
             PutDocument(f, 1, "s", "Scene", 0);
             // "Texture" names a known class that is no document, and this fails the read. The
             // unknown type "Gizmo" in the next case doesn't.
             PutDocument(f, 2, "Sub", "Texture", -1);
         }),
         false},
        {"an unknown type", section([](KrzFieldFile& f) {
             f.WriteIntField("Count", 2);
             PutDocument(f, 1, "s", "Scene", 0);
             PutDocument(f, 2, "Sub", "Gizmo", -1);
         }),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteDocumentsFile(Path("damaged.krz"), c.documents);
        // Counted before each read, so that the check after it looks only at what this read added
        // to the shared manager.
        const int textures = CountOf(manager, KrzFileTexture::ClassId);
        KrzScene* read = KrzScene::Create(manager, "read");
        // The result is compared instead of asserted, because several cases expect the read to
        // fail and still need the checks below.
        EXPECT_EQ(ReadInto(path, read), c.readSucceeds) << status.Message();
        if (!c.readSucceeds) {
            EXPECT_EQ(status.code, KrzStatusCode::InvalidFile) << status.Message();
        }
        // The object of a record that is no document is not left behind.
        EXPECT_EQ(CountOf(manager, KrzFileTexture::ClassId), textures);
        read->Destroy(true);
    }
}

// --- References ----------------------------------------------------------------------------------

// A scene whose material "Gold" (id 5) is a clone through "Reference_1", a reference of the given
// kind, object text and document path (written by `path`; nothing for no path at all).
std::string WriteReferenceFile(const std::string& file, const char* kind, bool withId, const char* objectName,
                               const std::function<void(KrzFieldFile&)>& documentPath,
                               const std::function<void(KrzFieldFile&)>& filePathUrls = {})
{
    krztest::KrzV7HandFile hand(file);
    KrzFieldFile& f = hand.File();
    f.BeginWriteField("References");
    f.BeginWriteBlock();
    // An empty std::function throws when called, so the default argument has to be skipped. The
    // URL records go into the same "References" block, ahead of the reference itself.
    if (filePathUrls) filePathUrls(f);
    f.BeginWriteField("Reference");
    f.PutString("Reference_1");
    f.PutString(kind);
    f.BeginWriteBlock();
    f.BeginWriteField("Object");
    // No object in this file has the id 77, as the material has 5. An internal reference with this
    // id therefore names nothing.
    if (withId) f.PutInt64(77);
    f.PutString(objectName);
    f.EndWriteField();
    documentPath(f);
    f.EndWriteBlockAndField();
    f.EndWriteBlockAndField();
    hand.Definitions({"Material"});
    f.BeginWriteField("Objects");
    f.BeginWriteBlock();
    f.BeginWriteField("Material");
    f.PutInt64(5);
    f.PutString("Material::Gold");
    f.PutString("");
    // These two texts make the material a clone. The second has to match the name of the reference
    // record above, as that is what connects the two.
    f.PutString("ReferenceTo");
    f.PutString("Reference_1");
    f.BeginWriteBlock();
    f.WriteIntField("Version", 102);
    f.EndWriteBlockAndField();
    f.EndWriteBlockAndField();
    EXPECT_TRUE(hand.Close());
    return file;
}

// Returns a writer for a path in flat form: one field with the names as its values, outermost
// first. An empty list still writes the field, which makes it a different case from no path at
// all. Only the pointers are kept, so the names must outlive the writer, as string literals do.
std::function<void(KrzFieldFile&)> DocumentPathRecord(std::vector<const char*> names)
{
    return [names](KrzFieldFile& f) {
        f.BeginWriteField("DocumentPath");
        for (const char* name : names) f.PutString(name);
        f.EndWriteField();
    };
}

// Returns a writer for the same path in nested form. {"A", "B"} opens a "Document" for A and
// inside it one for B, and the second loop then closes as many blocks as were opened.
std::function<void(KrzFieldFile&)> NestedDocuments(std::vector<const char*> names)
{
    return [names](KrzFieldFile& f) {
        for (const char* name : names) {
            f.BeginWriteField("Document");
            f.PutString(name);
            f.BeginWriteBlock();
        }
        for (size_t i = 0; i < names.size(); ++i) f.EndWriteBlockAndField();
    };
}

// Reads the same clone through references that do and don't lead to the source and checks three
// things: which object the clone refers to, whether the source's value shows through, and whether
// the status carries the warning.
TEST_F(V7DocumentSectionsTest, ExternalReferencesResolveAgainstTheManagersDocuments)
{
    // "A::B" holds the source, in a document tree of its own.
    KrzDocument* a = KrzDocument::Create(manager, "A");
    KrzDocument* b = KrzDocument::Create(a, "B");
    KrzSurfacePhong* gold = KrzSurfacePhong::Create(b, "Gold");
    gold->ReflectionFactor.SetDouble(0.25);
    struct Case {
        const char* what;
        const char* kind;
        bool withId;
        const char* object;
        std::function<void(KrzFieldFile&)> path;
        bool resolved;
        bool warned;
    };
    // Both forms of the path lead to the source. An external reference that finds nothing is
    // reported, while an internal one that finds nothing stays silent.
    const Case cases[] = {
        {"document path record", "External", false, "Material::Gold", DocumentPathRecord({"A", "B"}), true, false},
        {"nested documents", "External", false, "Material::Gold", NestedDocuments({"A", "B"}), true, false},
        {"no such object", "External", false, "Material::Silver", DocumentPathRecord({"A", "B"}), false, true},
        {"empty document path", "External", false, "Material::Gold", DocumentPathRecord({}), false, true},
        {"no document path", "External", false, "Material::Gold", [](KrzFieldFile&) {}, false, true},
        {"internal without its id", "Internal", false, "Material::Gold", DocumentPathRecord({"A", "B"}), false, false},
        {"internal naming no object", "Internal", true, "Material::Gold", DocumentPathRecord({"A", "B"}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteReferenceFile(Path("refs.krz"), c.kind, c.withId, c.object, c.path);
        KrzScene* read = KrzScene::Create(manager, "read");
        // An unresolved reference doesn't fail the read. It shows only in the status, which is
        // checked further down.
        ASSERT_TRUE(ReadInto(path, read)) << status.Message();
        KrzObject* clone = Member(read, "Gold");
        // The material has to exist in every case, with or without the source that it should refer
        // to.
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetReferencedObject(), c.resolved ? gold : nullptr);
        if (c.resolved) {
            // The file stores no reflection factor, so 0.25 can only come from the source. The
            // cast relies on the clone having the source's class, although the file calls it just
            // a material.
            EXPECT_EQ(static_cast<KrzSurfacePhong*>(clone)->ReflectionFactor.GetDouble(), 0.25);
        }
        // Comparing with the expected flag works both ways: a missing warning fails a case, and so
        // does one that nobody expects.
        EXPECT_EQ(status.code == KrzStatusCode::UnknownError &&
                      std::string(status.Message()) == "Unresolved external references",
                  c.warned)
            << status.Message();
        read->Destroy(true);
    }
}

TEST_F(V7DocumentSectionsTest, FilePathUrlsOfExternallyReferencedDocumentsAreAnnounced)
{
    auto urls = [](KrzFieldFile& f) {
        for (const char* url : {"/files/c.krz", "/files/other.krz"}) {
            f.BeginWriteField("FilePathUrl");
            f.PutString(url);
            f.BeginWriteBlock();
            f.WriteStringField("ObjectType", "Library");
            // The two URLs use the two forms of the path, flat for the one expected to be
            // announced and nested for the other.
            if (std::string(url) == "/files/c.krz") DocumentPathRecord({"A", "B", "C"})(f);
            else NestedDocuments({"X"})(f);
            f.EndWriteBlockAndField();
        }
    };
    const std::string path =
        WriteReferenceFile(Path("urls.krz"), "External", false, "Material::Gold", DocumentPathRecord({"A", "B", "C"}), urls);
    KrzScene* read = KrzScene::Create(manager, "read");
    Announcements announcements;
    // The handler has to be attached before the read, because the announcements are made while the
    // file is being read.
    ASSERT_TRUE(read->GetEventHandlers().AddHandler(KrzNewEventHandler<AnnouncementHandler>(&announcements)));
    ASSERT_TRUE(ReadInto(path, read)) << status.Message();
    // Only the document an external reference points into is announced.
    ASSERT_EQ(announcements.seen.size(), 1u);
    // The path A, B, C is split at its last name: "A::B" is the parent path and "C" the document.
    // The test never creates these documents, so the texts come from the file alone.
    EXPECT_EQ(announcements.seen[0], (std::vector<std::string>{"/files/c.krz", "Library", "A::B", "C"}));
}

} // namespace

namespace {

// --- The whole scene -----------------------------------------------------------------------------

TEST_F(V7DocumentSectionsTest, SceneWithDocumentsReferencesTakesAndAnEmbeddedImageReadsBackEqual)
{
    SetBool("Export|AdvOptGrp|Krz|COLLAPSE EXTERNALS", false);
    // Embedding puts the image's bytes into the file, and the read is then expected to extract
    // them again.
    SetBool("Export|AdvOptGrp|Krz|EMBEDDED", true);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->SetDocumentInfo(Information(manager, "whole"));
    KrzDocument* parts = KrzDocument::Create(scene, "Parts");
    KrzSurfaceMaterial::Create(parts, "Steel")->Clone(1, scene)->SetName("SteelCopy");
    KrzDocument* outside = KrzDocument::Create(manager, "Outside");
    KrzSurfaceMaterial::Create(outside, "Gold")->Clone(1, scene)->SetName("GoldCopy");
    // Two animation stacks give the two takes that the reader's take list must show before the
    // read. Both ranges run from 0 to TicksPerSecond, which is one second.
    for (const char* name : {"Walk", "Run"}) {
        KrzAnimStack* stack = KrzAnimStack::Create(scene, name);
        KrzAnimLayer::Create(stack, "Base");
        stack->SetLocalRange(KrzTimeRange{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond)});
        stack->SetReferenceRange(KrzTimeRange{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond)});
    }
    const std::string image = Path("wood.png");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // bytes are on disk before Write needs them.
    std::ofstream(image, std::ios::binary) << "PNG image bytes";
    KrzVideo* video = KrzVideo::Create(scene, "woodclip");
    video->SetFileName(image.c_str());
    KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
    wood->SetFileName(image.c_str());
    // The texture names its clip by the clip's object name, so this text has to match the one
    // given to KrzVideo::Create. The check after the read follows the same name.
    wood->SetMediaName("woodclip");

    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form == Binary ? "binary" : "text");
        // The folder is cleared before each pass; otherwise the image extracted by the binary pass
        // could satisfy the checks of the text pass.
        std::filesystem::remove_all(Path("scene.krm"));
        const std::string path = Write(scene, form);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadInto(path, read, [](KrzFormatReaderV7& reader) {
            EXPECT_EQ(reader.QueryTakeList()->GetCount(), 2);
        })) << status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        // Equal but for the clip's path, which now names the extracted copy.
        EXPECT_EQ(krztest::CompareDocuments(scene, read), "Video|Video::woodclip.Path: value differs\n");
        auto* readWood = static_cast<KrzFileTexture*>(Member(read, "wood"));
        ASSERT_NE(readWood, nullptr);
        // The clip is looked up by the media name that the texture came back with, so this checks
        // the connection between the two as well as the clip.
        auto* readClip = static_cast<KrzVideo*>(Member(read, readWood->GetMediaName()));
        ASSERT_NE(readClip, nullptr);
        const std::string extracted = readClip->GetFileName().Text();
        // The copy lies in the folder named after the scene file and keeps the image's file name.
        EXPECT_EQ(extracted, Path("scene.krm") + "/wood.png");
        std::ifstream in(extracted, std::ios::binary);
        // The content is compared too, since a file of the right name could still be empty or cut
        // short.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "PNG image bytes");
        EXPECT_EQ(static_cast<KrzObject*>(Member(read, "GoldCopy"))->GetReferencedObject(), Member(outside, "Gold"));
        read->Destroy(true);
    }
}

} // namespace
