// Version 7 details that only show once a whole document goes through the exporter and importer:
// the switcher's animated camera index after a read, the mesh's own pivot on its written points,
// material indices that name no material, documents that are not scenes, and reference clones
// written with only what differs from their source.
#include "../io/KrzIOTestUtil.h"
#include "KrzDocumentCompare.h"

#include "krzsdk.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/KrzAnimObjects.h"
#include "io/KrzIOSettings.h"
#include "scene/scene/KrzSceneCameraSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Each test gets its own manager, and the files that Export writes are gathered in paths and
// removed afterwards. Export and Import return values, so they can only use EXPECT checks: a
// failed step is reported but the test goes on, and callers must assert what they dereference
// later.
class V7DetailsTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override
    {
        // A path is listed even when its export failed, so the file may not exist; std::remove
        // then just returns an error, which is ignored.
        for (const std::string& path : paths) std::remove(path.c_str());
        manager->Destroy();
    }

    // Writes the document through the exporter with the writer of that description; the path.
    // Without collapsing, sources outside the document stay there and are referenced externally.
    std::string Export(KrzDocument* document, const char* description, bool collapseExternals = true)
    {
        // The path is recorded before anything can fail, so a half-written file is still removed
        // in TearDown.
        paths.push_back(krztest::TempPath("details") + ".krz");
        KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
        const int writer = manager->GetFormatRegistry()->WriterIndexForDescription(description);
        EXPECT_GE(writer, 0) << description;
        EXPECT_TRUE(exporter->Setup(paths.back().c_str(), writer, nullptr)) << exporter->GetStatus().Message();
        if (!collapseExternals) {
            // The setting is changed between Setup and Export, on the settings object of this one
            // exporter, so other exports keep collapsing.
            EXPECT_TRUE(exporter->GetIOSettings()->SetBoolProp("Export|AdvOptGrp|Krz|COLLAPSE EXTERNALS", false));
        }
        EXPECT_TRUE(exporter->Export(document)) << exporter->GetStatus().Message();
        exporter->Destroy();
        return paths.back();
    }

    // Reads a file through the importer into a new document of class D.
    template <typename D>
    D* Import(const std::string& path)
    {
        // The document is returned even when the read failed, with the failure already reported.
        // It belongs to the caller, who destroys it while the importer goes away here.
        D* document = D::Create(manager, "read");
        KrzImporter* importer = KrzImporter::Create(manager, "importer");
        EXPECT_TRUE(importer->Setup(path.c_str(), -1, nullptr)) << importer->GetStatus().Message();
        EXPECT_TRUE(importer->Import(document)) << importer->GetStatus().Message();
        // A true result from Import is not enough: a read that finishes but leaves another status
        // code fails here too.
        EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::Success) << importer->GetStatus().Message();
        importer->Destroy();
        return document;
    }

    // Binary mode keeps the bytes as written, since the tests compare exact tabs and newlines and
    // one of them writes the text back. A file that can't be opened gives an empty string.
    static std::string Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The cast has no run-time check; it relies on the filter letting through only objects of T's
    // class. A null result stays null, so callers assert it first.
    template <typename T>
    static T* Find(KrzDocument* document, const char* name)
    {
        return static_cast<T*>(
            document->GetRootProperty().FindSourceObject(KrzObjectFilter::ObjectClass(T::ClassId), name));
    }

    KrzManager* manager = nullptr;
    // Files written so far in this test. Export returns a copy of the last entry, so a later
    // push_back can't invalidate a path the test still holds.
    std::vector<std::string> paths;
};

// Writer descriptions as the registry knows them. The order matters: tests that search the written
// text take index 1, the ascii writer.
const char* const kEncodings[] = {"KRZ binary (*.krz)", "KRZ ascii (*.krz)"};

// The text of the record whose header holds the position `at`, up to the line closing its block.
std::string RecordText(const std::string& text, std::size_t at)
{
    // Also catches npos passed on from a failed search, which then yields an empty record.
    if (at >= text.size()) return std::string();
    const std::size_t line = text.rfind('\n', at);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    const std::string indent = text.substr(start, text.find_first_not_of('\t', start) - start);
    // The closing line must have exactly the header's indent. For a header with one tab, the
    // closing line of a nested block starts with two tabs, so "\n\t}" does not match it. The
    // closing brace itself is left out of the result.
    const std::size_t end = text.find("\n" + indent + "}", at);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The names of the fields directly inside a record's block (one tab deeper than its header).
std::vector<std::string> RecordFieldNames(const std::string& record)
{
    std::vector<std::string> names;
    const std::size_t headerIndent = record.find_first_not_of('\t');
    // For a header with one tab this is a newline and two tabs. With an empty record headerIndent
    // is npos, adding 1 wraps it to 0, and the search for a bare newline finds nothing, so the
    // list comes back empty.
    const std::string inner = '\n' + std::string(headerIndent + 1, '\t');
    for (std::size_t at = record.find(inner); at != std::string::npos; at = record.find(inner, at + 1)) {
        const std::size_t nameStart = at + inner.size();
        // The pattern also matches deeper lines, whose next character is one more tab, and the
        // closing brace of a nested block. Neither is a field of this record.
        if (nameStart >= record.size() || record[nameStart] == '\t' || record[nameStart] == '}') continue;
        names.push_back(record.substr(nameStart, record.find(':', nameStart) - nameStart));
    }
    return names;
}


// The fields of the n-th record (0 the first) of the Objects section whose header names
// `qualifiedName`, the property block left out; `record` receives its text.
std::vector<std::string> ObjectRecordFields(const std::string& text, const std::string& qualifiedName, int n,
                                            std::string* record = nullptr)
{
    // A missing section leaves npos here, which skips the loop and ends in the "<no record>"
    // answer below. Otherwise the loop makes n + 1 searches, each starting one past the last hit.
    std::size_t at = text.find("\nObjects:");
    // A header puts the name after the id; a field naming the object ("TextureName") after a colon.
    for (int i = 0; i <= n && at != std::string::npos; ++i) at = text.find(", \"" + qualifiedName + "\"", at + 1);
    // A list that can't equal an expected set of fields, so a missing record shows up in the
    // failure message instead of passing as a record without fields. The caller's record text is
    // left as it was.
    if (at == std::string::npos) return {"<no record>"};
    const std::string found = RecordText(text, at);
    if (record != nullptr) *record = found;
    std::vector<std::string> names = RecordFieldNames(found);
    names.erase(std::remove(names.begin(), names.end(), "Properties70"), names.end());
    return names;
}

} // namespace

// ---- The camera switcher's animated index after a read ----

TEST_F(V7DetailsTest, SwitcherKeysFollowTheCamerasTheirNamesFind)
{
    // A value is cut to a whole number and taken as a 1-based position in names; the camera of
    // that name gives the new 1-based position in the scene. With names B, A: 1 finds B and
    // becomes 2, 2 finds A and becomes 1, 3 is past the names and stays. With C, A: 1.75 counts as
    // 1, finds C and becomes 3, while 0.5 counts as 0 and stays 0.5, not rounded.
    struct Case {
        const char* label;
        std::vector<const char*> names;
        std::vector<float> keys;
        std::vector<float> expected;
        // The curve node's own value beside the keys, which follows the same rule: 2.9 counts as
        // 2, finds A in the names C, A and becomes 1.
        double channel;
        double expectedChannel;
    };
    // The scene's cameras are "A", "B", "C" in that order.
    const Case cases[] = {
        {"names swapped", {"B", "A"}, {1, 2, 3}, {2, 1, 3}, 1, 2},
        {"a name of no camera", {"B", "Z", "C"}, {1, 2, 3, 4}, {2, 2, 3, 4}, 2, 2},
        {"values truncated", {"C", "A"}, {1.75f, 2.5f, 0.5f, -1, 0}, {3, 1, 0.5f, -1, 0}, 2.9, 1},
        {"past the names", {"B"}, {1, 2, 1e9f}, {2, 2, 1e9f}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        for (const char* name : {"A", "B", "C"}) KrzCamera::Create(scene, name);
        KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
        KrzNode* holder = KrzNode::Create(scene, "Camera Switcher");
        holder->SetNodeAttribute(switcher);
        for (const char* name : c.names) switcher->AppendCameraName(name);
        scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);

        // The first stack animates in its base layer, the second only in its second layer.
        KrzAnimStack* first = KrzAnimStack::Create(scene, "first");
        KrzAnimStack* second = KrzAnimStack::Create(scene, "second");
        // Takes position 0 in the second stack and gets no curve, so a remap that looked only at
        // base layers would leave the curve in "over" unchanged and fail the test.
        KrzAnimLayer::Create(second, "quiet");
        KrzAnimLayer* layers[2] = {KrzAnimLayer::Create(first, "base"), KrzAnimLayer::Create(second, "over")};
        ASSERT_EQ(second->AnimLayerAt(1), layers[1]);
        KrzAnimCurve* curves[2] = {};
        for (int l = 0; l < 2; ++l) {
            // The second argument asks for the curve to be made when the layer has none, which
            // also gives the layer the curve node used further down.
            curves[l] = switcher->CameraIndex.GetCurve(layers[l], true);
            ASSERT_NE(curves[l], nullptr);
            for (std::size_t k = 0; k < c.keys.size(); ++k) {
                // Times rise by 1000 per key, so the keys stay distinct and in order, and key k
                // can be compared with expected[k].
                const int index = curves[l]->GetCore()->KeyAppend(KrzTimeValue(static_cast<std::int64_t>(k) * 1000),
                                                                   c.keys[k]);
                ASSERT_EQ(index, static_cast<int>(k));
            }
            switcher->CameraIndex.GetCurveNode(layers[l])->SetChannelValue(0, c.channel);
        }

        KrzStatus status;
        KrzImporter* importer = KrzImporter::Create(manager, "importer");
        KrzFormatReaderV7 reader(manager, importer, 0, &status);
        // The remap is called directly on a scene built in memory; the reader opens no file, so
        // nothing but this step can change the keys.
        EXPECT_TRUE(reader.RemapCameraSwitcherIndices(scene));
        for (int l = 0; l < 2; ++l) {
            SCOPED_TRACE(l);
            std::vector<float> values;
            for (int k = 0; k < curves[l]->KeyGetCount(); ++k) values.push_back(curves[l]->KeyGetValue(k));
            // Exact comparison is right here: a remapped key becomes a whole number and the others
            // must keep their very value, fractions included.
            EXPECT_EQ(values, c.expected);
            EXPECT_EQ(switcher->CameraIndex.GetCurveNode(layers[l])->GetChannelValue(0), c.expectedChannel);
        }
        importer->Destroy();
        scene->Destroy(true);
    }
}

TEST_F(V7DetailsTest, SwitcherWithoutNamesChangesNoKey)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera::Create(scene, "A");
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
    KrzNode::Create(scene, "holder")->SetNodeAttribute(switcher);
    scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    KrzAnimLayer* layer = KrzAnimLayer::Create(KrzAnimStack::Create(scene, "take"), "base");
    KrzAnimCurve* curve = switcher->CameraIndex.GetCurve(layer, true);
    ASSERT_NE(curve, nullptr);
    curve->GetCore()->KeyAppend(KrzTimeValue(0), 1.0f);

    KrzStatus status;
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzFormatReaderV7 reader(manager, importer, 0, &status);
    EXPECT_TRUE(reader.RemapCameraSwitcherIndices(scene));  // no names: nothing to follow
    EXPECT_EQ(curve->KeyGetValue(0), 1.0f);
    // A null scene counts as nothing to do and also answers true.
    EXPECT_TRUE(reader.RemapCameraSwitcherIndices(nullptr));
    importer->Destroy();
}

// ---- The mesh's own pivot on its written points ----

TEST_F(V7DetailsTest, MeshPointsCarryTheMeshPivot)
{
    // The shift is what the pivot must add to the x of each point once the file is read back.
    struct Case {
        const char* label;
        KrzMatrix pivot;
        double shift;
    };
    Case cases[] = {{"within 1e-6 of the identity", KrzMatrix(), 0.0}, {"moved by (1, 0, 0)", KrzMatrix(), 1.0}};
    // Two tiny departures from the identity, one off the diagonal and one in the translation row.
    // The writer must treat this pivot as the identity: applied, it would show in the coordinates,
    // which are compared exactly below.
    cases[0].pivot.Buffer()[1] = 1e-6;
    cases[0].pivot.Buffer()[13] = -1e-6;
    cases[1].pivot.SetTranslationOnly(KrzVector4(1.0, 0.0, 0.0, 0.0));
    for (const Case& c : cases) {
        for (const char* encoding : kEncodings) {
            SCOPED_TRACE(std::string(c.label) + ", " + encoding);
            KrzScene* scene = KrzScene::Create(manager, "scene");
            KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
            const double points[3][3] = {{0.5, 0, 0}, {1, 2, 3}, {-2, 4, 6}};
            for (int i = 0; i < 3; ++i) mesh->SetControlPoint(KrzVector4(points[i][0], points[i][1], points[i][2], 1.0), i);
            mesh->OpenPolygon();
            for (int i = 0; i < 3; ++i) mesh->AppendPolygonCorner(i);
            mesh->ClosePolygon();
            // Set after the points, which keep their own values; the pivot should only come in
            // when the mesh is written.
            ASSERT_TRUE(mesh->SetPivot(c.pivot));
            KrzNode* node = KrzNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);

            KrzScene* copy = Import<KrzScene>(Export(scene, encoding));
            ASSERT_EQ(copy->GetRootNode()->GetChildCount(), 1);
            KrzMesh* read = copy->GetRootNode()->GetChild(0)->GetMesh();
            ASSERT_NE(read, nullptr);
            ASSERT_EQ(read->ControlPointCount(), 3);
            for (int i = 0; i < 3; ++i) {
                const KrzVector4 p = read->GetControlPoint(i);
                // Exact equality holds because these coordinates and their sums with 1.0 have
                // exact binary forms: 0.5 becomes 1.5, 1 becomes 2 and -2 becomes -1.
                EXPECT_EQ(p.x, points[i][0] + c.shift) << i;
                EXPECT_EQ(p.y, points[i][1]) << i;
                EXPECT_EQ(p.z, points[i][2]) << i;
            }
            // The writer reads the pivot; it neither bakes nor drops it.
            KrzMatrix kept;
            mesh->CopyPivot(kept);
            EXPECT_TRUE(std::equal(kept.Buffer(), kept.Buffer() + 16, c.pivot.Buffer()));
            EXPECT_EQ(mesh->GetControlPoint(0).x, 0.5);
            copy->Destroy(true);
            scene->Destroy(true);
        }
    }
}

// ---- Material indices that name no material ----

TEST_F(V7DetailsTest, MaterialIndexPastTheNodesMaterialsIsKeptAndFindsNone)
{
    for (const char* encoding : kEncodings) {
        SCOPED_TRACE(encoding);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
        // The bits of i give the corners of a unit square: (0,0), (1,0), (0,1), (1,1). The two
        // triangles below share the edge from point 1 to point 2.
        for (int i = 0; i < 4; ++i) mesh->SetControlPoint(KrzVector4(i & 1, i >> 1, 0.0, 1.0), i);
        mesh->PrepareMaterialMapping(3);
        for (const auto& triangle : {std::vector<int>{0, 1, 2}, std::vector<int>{1, 3, 2}}) {
            // Both polygons start with material 0, so the index array holds one entry per polygon,
            // as the count of 2 below confirms.
            mesh->OpenPolygon(0);
            for (int corner : triangle) mesh->AppendPolygonCorner(corner);
            mesh->ClosePolygon();
        }
        KrzLayerElementArrayInt* indices = nullptr;
        ASSERT_TRUE(mesh->MaterialIndexArray(&indices));
        ASSERT_EQ(indices->Count(), 2);
        // The node gets two materials, so 0 and 1 are the only indices that name one. The second
        // polygon now points past them, while the first keeps a valid index for comparison.
        indices->SetAt(1, 7);
        KrzNode* node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        node->AddMaterial(KrzSurfacePhong::Create(scene, "first"));
        node->AddMaterial(KrzSurfaceLambert::Create(scene, "second"));

        KrzScene* copy = Import<KrzScene>(Export(scene, encoding));
        ASSERT_EQ(copy->GetRootNode()->GetChildCount(), 1);
        KrzNode* readNode = copy->GetRootNode()->GetChild(0);
        KrzMesh* read = readNode->GetMesh();
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(readNode->GetMaterialCount(), 2);
        KrzLayerElementArrayInt* readIndices = nullptr;
        ASSERT_TRUE(read->MaterialIndexArray(&readIndices));
        ASSERT_EQ(readIndices->Count(), 2);
        EXPECT_EQ((*readIndices)[0], 0);
        // The index must come back as written, neither clamped to the last material nor reset to
        // 0.
        EXPECT_EQ((*readIndices)[1], 7);
        // Every way from an index to a material answers "none" for 7.
        EXPECT_EQ(readNode->GetMaterial(7), nullptr);
        EXPECT_EQ(read->NodeMaterialAt(7), nullptr);
        KrzLayerElementMaterial* element = read->LayerAt(0)->GetMaterialElement();
        ASSERT_NE(element, nullptr);
        KrzMaterialElementArray* direct = element->GetDirectArray();
        ASSERT_EQ(direct->Count(), 2);
        EXPECT_EQ(direct->GetAt(7), nullptr);
        // The comparison returns a text of differences. Only those that mention the mesh count
        // here; others are let through and merely printed if this check fails.
        EXPECT_EQ(krztest::CompareDocuments(scene, copy).find("mesh"), std::string::npos)
            << krztest::CompareDocuments(scene, copy);

        // Written again, the index survives a second trip.
        KrzScene* again = Import<KrzScene>(Export(copy, encoding));
        KrzLayerElementArrayInt* againIndices = nullptr;
        ASSERT_EQ(again->GetRootNode()->GetChildCount(), 1);
        ASSERT_TRUE(again->GetRootNode()->GetChild(0)->GetMesh()->MaterialIndexArray(&againIndices));
        ASSERT_EQ(againIndices->Count(), 2);
        EXPECT_EQ((*againIndices)[1], 7);
        again->Destroy(true);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// ---- A document that is not a scene ----

TEST_F(V7DetailsTest, ThumbnailOfADocumentThatIsNotASceneThroughExporterAndImporter)
{
    for (const char* encoding : kEncodings) {
        SCOPED_TRACE(encoding);
        KrzDocument* document = KrzDocument::Create(manager, "library");
        KrzThumbnail* thumbnail = KrzThumbnail::Create(document, "preview");
        // Format and size come before the pixels: SetThumbnailImage receives only a pointer, so
        // the number of bytes to take has to follow from these two. Here it is 64 * 64 * 4 =
        // 16384.
        thumbnail->SetDataFormat(KrzThumbnail::RGBA_32);
        thumbnail->SetSize(KrzThumbnail::e64x64);
        ASSERT_EQ(thumbnail->GetSizeInBytes(), 64 * 64 * 4);
        std::vector<std::uint8_t> pixels(64 * 64 * 4);
        // Neighbouring bytes differ by 31 modulo 256 (7, 38, 69 and so on), and since 31 is odd,
        // all 256 values occur. Swapped channels, shifted data or a signed byte mix-up would
        // therefore show.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + 7);
        thumbnail->SetThumbnailImage(pixels.data());
        KrzFileTexture::Create(document, "swatch")->SetFileName("/textures/swatch.png");

        KrzDocument* copy = Import<KrzDocument>(Export(document, encoding));
        auto* read = Find<KrzThumbnail>(copy, "preview");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetDataFormat(), KrzThumbnail::RGBA_32);
        EXPECT_EQ(read->GetSize(), KrzThumbnail::e64x64);
        ASSERT_EQ(read->GetSizeInBytes(), 64 * 64 * 4);
        ASSERT_NE(read->GetThumbnailImage(), nullptr);
        // std::equal reads as many bytes as pixels holds, so the size check above has to stop the
        // test first if the read image is smaller.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), read->GetThumbnailImage()));
        ASSERT_NE(Find<KrzFileTexture>(copy, "swatch"), nullptr);
        EXPECT_STREQ(Find<KrzFileTexture>(copy, "swatch")->GetFileName(), "/textures/swatch.png");
        // An empty text means that no difference was found in the whole document, not just in the
        // two objects looked at above.
        EXPECT_EQ(krztest::CompareDocuments(document, copy), "");
        copy->Destroy(true);
        document->Destroy(true);
    }
}

// ---- Reference clones written with only what differs ----

TEST_F(V7DetailsTest, CloneTextureWritesOnlyTheFieldsThatDifferFromItsSource)
{
    // The change is applied to the clone after it equals its source, and fields lists what its
    // record must then hold, in written order. Version is expected even when nothing differs.
    struct Case {
        const char* label;
        void (*change)(KrzFileTexture&);
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"everything equal", [](KrzFileTexture&) {}, {"Version"}},
        {"other cropping", [](KrzFileTexture& t) { t.SetCropping(1, 2, 3, 5); }, {"Version", "Cropping"}},
        {"other file and alpha source",
         [](KrzFileTexture& t) {
             t.SetFileName("/elsewhere/stone.png");
             t.SetAlphaSource(KrzTextureAlphaSource::RGB_Intensity);
         },
         {"Version", "FileName", "Texture_Alpha_Source"}},
        {"other UV translation and name", [](KrzFileTexture& t) {
             t.SetUVTranslation(KrzVector2(0.5, 0.25));
             // The new name also changes the record's header to "Texture::stone", which decides
             // below which record is looked up.
             t.SetName("stone");
         },
         {"Version", "TextureName", "ModelUVTranslation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzFileTexture* source = KrzFileTexture::Create(scene, "wood");
        source->SetFileName("/textures/wood.png");
        source->SetRelativeFileName("textures/wood.png");
        source->SetMediaName("woodclip");
        source->SetUVTranslation(KrzVector2(0.25, 0.5));
        source->SetUVScaling(KrzVector2(2, 3));
        source->SetAlphaSource(KrzTextureAlphaSource::Alpha_Black);
        // The cropping case later sets 1, 2, 3, 5, so one differing value of the four is enough to
        // have the field written.
        source->SetCropping(1, 2, 3, 4);
        auto* clone = static_cast<KrzFileTexture*>(source->Clone(1, scene));
        ASSERT_NE(clone, nullptr);
        ASSERT_TRUE(clone->IsReferenceClone());
        ASSERT_EQ(clone->GetReferencedObject(), source);
        // The clone has to bear the source's name for TextureName to count as equal and be left
        // out; only the last case gives it another.
        clone->SetName("wood");
        c.change(*clone);

        const std::string path = Export(scene, kEncodings[1]);
        const std::string text = Load(path);
        // The source comes first with every field; the clone holds only what differs.
        EXPECT_EQ(ObjectRecordFields(text, "Texture::wood", 0),
                  (std::vector<std::string>{"Type", "Version", "TextureName", "Media", "FileName", "RelativeFilename",
                                            "ModelUVTranslation", "ModelUVScaling", "Texture_Alpha_Source",
                                            "Cropping"}));
        const std::string name = clone->GetName();
        std::string record;
        // With a shared name the source is record 0 and the clone record 1. Renamed to "stone",
        // the clone is the first and only record of its name, so the index is 0.
        EXPECT_EQ(ObjectRecordFields(text, "Texture::" + name, name == "wood" ? 1 : 0, &record), c.fields) << record;
        EXPECT_NE(record.find("\"ReferenceTo\", \"Reference_1\""), std::string::npos) << record;
        const std::size_t references = text.find("\nReferences:");
        ASSERT_NE(references, std::string::npos);
        // The section is cut at the first closing brace without indent; braces inside it are
        // indented, so they don't end it early.
        const std::string section = text.substr(references, text.find("\n}", references) - references);
        // The written scene's own file is where its sources are found.
        EXPECT_EQ(section, "\nReferences:  {\n\tFilePathUrl: \"" + path +
                               "\" {\n\t\tObjectType: \"Scene\"\n\t\tDocumentPath: \"scene\"\n\t}"
                               "\n\tReference: \"Reference_1\", \"Internal\" {\n\t\tObject: 2, \"Texture::wood\""
                               "\n\t\tDocumentPath: \"scene\"\n\t}");
        // Read back, the clone is again a clone of the source and equal to the one written.
        KrzScene* copy = Import<KrzScene>(path);
        ASSERT_EQ(copy->GetSrcObjectCount(KrzFileTexture::ClassId), 2);
        auto* readSource = static_cast<KrzFileTexture*>(copy->GetSrcObject(KrzFileTexture::ClassId, 0));
        auto* readClone = static_cast<KrzFileTexture*>(copy->GetSrcObject(KrzFileTexture::ClassId, 1));
        EXPECT_TRUE(readClone->IsReferenceClone());
        EXPECT_EQ(readClone->GetReferencedObject(), readSource);
        EXPECT_STREQ(readClone->GetName(), clone->GetName());
        EXPECT_STREQ(readClone->GetFileName(), clone->GetFileName());
        // No case changes the relative file name, so the clone's record lacks it and the value can
        // only come through the source. The same goes for the UV scaling below.
        EXPECT_STREQ(readClone->GetRelativeFileName(), "textures/wood.png");
        EXPECT_EQ(readClone->GetMediaName(), clone->GetMediaName());
        EXPECT_EQ(readClone->GetUVTranslation().x, clone->GetUVTranslation().x);
        EXPECT_EQ(readClone->GetUVScaling().y, 3.0);
        EXPECT_EQ(readClone->GetAlphaSource(), clone->GetAlphaSource());
        EXPECT_EQ(readClone->GetCroppingFourth(), clone->GetCroppingFourth());
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

namespace {

// A 64 x 64 image with three bytes per pixel, 12288 bytes all set to 9. ThumbnailClone sets no
// data format, so this length relies on the thumbnail's default of three bytes; a four-byte
// default would read past the end.
const std::vector<std::uint8_t> kClonePixels(64 * 64 * 3, 9);

// A source in the document and its reference clone.
KrzSurfacePhong* PhongClone(KrzDocument* document)
{
    // Only the clone is returned; the source stays in the document and is reached through
    // GetReferencedObject. Changes a test makes to the clone must leave the source's values alone.
    KrzSurfacePhong* source = KrzSurfacePhong::Create(document, "shiny");
    source->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.2, 0.4, 0.6));
    source->ReflectionFactor.SetDouble(0.5);
    return static_cast<KrzSurfacePhong*>(source->Clone(1, document));
}

KrzThumbnail* ThumbnailClone(KrzDocument* document)
{
    KrzThumbnail* source = KrzThumbnail::Create(document, "preview");
    source->SetSize(KrzThumbnail::e64x64);
    source->SetThumbnailImage(kClonePixels.data());
    return static_cast<KrzThumbnail*>(source->Clone(1, document));
}

KrzVideo* VideoClone(KrzDocument* document)
{
    KrzVideo* source = KrzVideo::Create(document, "clip");
    source->SetFileName("/media/clip.avi");
    return static_cast<KrzVideo*>(source->Clone(1, document));
}

} // namespace

TEST_F(V7DetailsTest, CloneMaterialVideoAndThumbnailWriteOnlyWhatDiffers)
{
    struct Case {
        const char* label;
        // Picks a scene or a plain document as the container; the thumbnail cases use a plain
        // document.
        bool scene;
        // Makes the source and its clone in the document; returns the clone's record name.
        std::string (*build)(KrzDocument* document);
        std::vector<std::string> fields;
        std::vector<std::string> absent;  // texts the clone's record must not hold
        // The default lets rows without required texts leave this member out.
        std::vector<std::string> present = {};
    };
    const Case cases[] = {
        {"equal Phong", true, [](KrzDocument* d) { return std::string("Material::") + PhongClone(d)->GetName(); },
         {"Version"}, {"\"Diffuse\"", "\"Reflectivity\"", "ShadingModel", "MultiLayer"}},
        {"Phong with another diffuse colour", true,
         [](KrzDocument* d) {
             KrzSurfacePhong* clone = PhongClone(d);
             // Colours are written in the property block, which the field list leaves out. The
             // expected fields therefore stay at Version alone, and the change is looked for in
             // the record's text instead.
             clone->DiffuseColor.SetVector(KrzVectorTemplate3<double>(1, 0, 0));
             return std::string("Material::") + clone->GetName();
         },
         {"Version"}, {"\"Ambient\"", "\"Reflectivity\"", "ShadingModel"}, {"\"DiffuseColor\"", "\"Diffuse\""}},
        {"equal thumbnail", false, [](KrzDocument* d) { return std::string("Thumbnail::") + ThumbnailClone(d)->GetName(); },
         {"Version"}, {}},
        {"thumbnail with another pixel", false,
         [](KrzDocument* d) {
             KrzThumbnail* clone = ThumbnailClone(d);
             std::vector<std::uint8_t> pixels = kClonePixels;
             // A single byte that differs makes the image count as different, and then format,
             // size and encoding are written along with the data.
             pixels[100] = 10;
             clone->SetThumbnailImage(pixels.data());
             return std::string("Thumbnail::") + clone->GetName();
         },
         {"Version", "Format", "Size", "ImageEncoding", "ImageData"}, {}},
        {"video with another file", true,
         [](KrzDocument* d) {
             KrzVideo* clone = VideoClone(d);
             // The clone's record has no fields of its own outside the property block, not even
             // Version, so the new path must appear inside that block.
             clone->SetFileName("/media/other.avi");
             return std::string("Video::") + clone->GetName();
         },
         {}, {"Filename", "UseMipMap", "Type"}, {"/media/other.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KrzDocument* document =
            c.scene ? static_cast<KrzDocument*>(KrzScene::Create(manager, "scene")) : KrzDocument::Create(manager, "library");
        const std::string name = c.build(document);
        const std::string text = Load(Export(document, kEncodings[1]));
        std::string record;
        // Index 1 is the clone because it shares its source's name and is written after it. A
        // clone with another name would give "<no record>" here.
        EXPECT_EQ(ObjectRecordFields(text, name, 1, &record), c.fields) << record;
        EXPECT_NE(record.find("ReferenceTo"), std::string::npos) << record;
        for (const std::string& absent : c.absent) EXPECT_EQ(record.find(absent), std::string::npos) << absent << record;
        for (const std::string& present : c.present) EXPECT_NE(record.find(present), std::string::npos) << present << record;
        document->Destroy(true);
    }
}

TEST_F(V7DetailsTest, ReferencesGroupSourcesByDocumentAndNameOutsideOnesExternal)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocument* library = KrzDocument::Create(manager, "lib");
    KrzFileTexture* outside = KrzFileTexture::Create(library, "stone");
    KrzFileTexture* inside = KrzFileTexture::Create(scene, "wood");
    KrzFileTexture* second = KrzFileTexture::Create(library, "sand");
    // Clones in the scene's order: stone's, wood's, sand's, and stone's again.
    for (KrzFileTexture* source : {outside, inside, second, outside}) ASSERT_NE(source->Clone(1, scene), nullptr);

    // Collapsing is turned off so that stone and sand stay in the library; the External entries
    // below depend on it.
    const std::string path = Export(scene, kEncodings[1], false);
    const std::string text = Load(path);
    const std::size_t references = text.find("\nReferences:");
    ASSERT_NE(references, std::string::npos);
    const std::string section = text.substr(references, text.find("\n}", references) - references);
    const std::size_t url = section.find("\tFilePathUrl: \"" + path + "\"");
    const std::size_t stone = section.find("Reference: \"Reference_1\", \"External\" {\n\t\tObject: \"Texture::stone\"\n"
                                           "\t\tDocumentPath: \"lib\"");
    const std::size_t sand = section.find("Reference: \"Reference_2\", \"External\" {\n\t\tObject: \"Texture::sand\"\n"
                                          "\t\tDocumentPath: \"lib\"");
    const std::size_t wood = section.find("Reference: \"Reference_3\", \"Internal\" {\n\t\tObject: ");
    EXPECT_NE(url, std::string::npos) << section;
    EXPECT_NE(stone, std::string::npos) << section;
    EXPECT_NE(sand, std::string::npos) << section;
    EXPECT_NE(wood, std::string::npos) << section;
    EXPECT_LT(url, stone);
    EXPECT_EQ(section.find("Reference_4"), std::string::npos) << "each source once";
    EXPECT_NE(section.find("\"Texture::wood\"\n\t\tDocumentPath: \"scene\"", wood), std::string::npos) << section;
    // url points at the tab before the found entry, so adding 2 starts the search just past its
    // first letter and only a second entry could match.
    EXPECT_EQ(section.find("FilePathUrl", url + 2), std::string::npos) << "no file is known for the library";
    scene->Destroy(true);
    library->Destroy(true);
}

TEST_F(V7DetailsTest, ClonesReadBackAsClonesWithTheValuesTheyShowed)
{
    for (const char* encoding : kEncodings) {
        SCOPED_TRACE(encoding);
        // Thumbnails live in documents that are not scenes: one equal clone of a 64 x 64 image,
        // one equal clone of a custom 64 x 32 image, one clone with a pixel of its own.
        KrzDocument* library = KrzDocument::Create(manager, "library");
        ThumbnailClone(library);
        KrzThumbnail* custom = KrzThumbnail::Create(library, "custom");
        custom->CustomWidth.SetInt(64);
        custom->CustomHeight.SetInt(32);
        custom->SetSize(KrzThumbnail::eCustomSize);
        std::vector<std::uint8_t> pixels(64 * 32 * 3);
        // The pattern repeats after 251 bytes, which doesn't fit the 192 bytes of a row (64 * 3),
        // so neighbouring rows differ and a wrong width or row order would show.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
        custom->SetThumbnailImage(pixels.data());
        ASSERT_NE(custom->Clone(1, library), nullptr);
        // This adds a second source named "preview" with its own clone. Only the clone gets the
        // changed byte; the source must still read back with the plain pixels.
        KrzThumbnail* changed = ThumbnailClone(library);
        std::vector<std::uint8_t> changedPixels = kClonePixels;
        changedPixels[100] = 10;
        changed->SetThumbnailImage(changedPixels.data());

        KrzDocument* read = Import<KrzDocument>(Export(library, encoding));
        ASSERT_EQ(read->GetSrcObjectCount(KrzThumbnail::ClassId), 6);
        struct Expected {
            // Position of the source among the read thumbnails, or -1 for an object that is itself
            // a source and must refer to nothing.
            int source;
            const std::vector<std::uint8_t>* image;
        };
        // In the written order: the three sources, then the three clones.
        const Expected expected[6] = {{-1, &kClonePixels}, {-1, &pixels}, {-1, &kClonePixels},
                                      {0, &kClonePixels},  {1, &pixels},  {2, &changedPixels}};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            auto* thumbnail = static_cast<KrzThumbnail*>(read->GetSrcObject(KrzThumbnail::ClassId, i));
            EXPECT_EQ(thumbnail->GetReferencedObject(),
                      expected[i].source < 0 ? nullptr : read->GetSrcObject(KrzThumbnail::ClassId, expected[i].source));
            // For the two equal clones the file holds no image, so size and pixels must be
            // answered through the source. This also guards the comparison below against a shorter
            // buffer.
            ASSERT_EQ(thumbnail->GetSizeInBytes(), static_cast<std::int32_t>(expected[i].image->size()));
            ASSERT_NE(thumbnail->GetThumbnailImage(), nullptr);
            EXPECT_TRUE(std::equal(expected[i].image->begin(), expected[i].image->end(), thumbnail->GetThumbnailImage()));
        }

        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzSurfacePhong* phong = PhongClone(scene);
        phong->SpecularFactor.SetDouble(0.25);
        KrzVideo* video = VideoClone(scene);
        video->SetFileName("/media/other.avi");
        KrzScene* copy = Import<KrzScene>(Export(scene, encoding));
        ASSERT_EQ(copy->GetSrcObjectCount(KrzSurfacePhong::ClassId), 2);
        auto* readPhong = static_cast<KrzSurfacePhong*>(copy->GetSrcObject(KrzSurfacePhong::ClassId, 1));
        EXPECT_EQ(readPhong->GetReferencedObject(), copy->GetSrcObject(KrzSurfacePhong::ClassId, 0));
        // Diffuse and reflection were set on the source only and must show through the clone,
        // while the specular factor is the clone's own. Exact equality also requires doubles such
        // as 0.6 to survive both encodings unchanged.
        EXPECT_EQ(readPhong->DiffuseColor.GetVector()[2], 0.6);
        EXPECT_EQ(readPhong->ReflectionFactor.GetDouble(), 0.5);
        EXPECT_EQ(readPhong->SpecularFactor.GetDouble(), 0.25);
        ASSERT_EQ(copy->GetSrcObjectCount(KrzVideo::ClassId), 2);
        auto* readVideo = static_cast<KrzVideo*>(copy->GetSrcObject(KrzVideo::ClassId, 1));
        EXPECT_EQ(readVideo->GetReferencedObject(), copy->GetSrcObject(KrzVideo::ClassId, 0));
        EXPECT_STREQ(readVideo->GetFileName().Text(), "/media/other.avi");
        copy->Destroy(true);
        scene->Destroy(true);
        read->Destroy(true);
        library->Destroy(true);
    }
}

TEST_F(V7DetailsTest, DamagedReferencesLeaveTheCloneAPlainObject)
{
    // Each case replaces the first occurrence of one text in the written file. In "another name",
    // for example, the table offers Reference_9 while the clone's record still asks for
    // Reference_1, so nothing matches.
    struct Case {
        const char* label;
        const char* from;
        const char* to;
        bool resolved;  // the clone's source is the written scene's texture
    };
    // An external reference is looked for in the manager's other documents, where the written
    // scene (same document path) holds the texture.
    const Case cases[] = {
        {"unknown id", "Object: 2, ", "Object: 999, ", false},
        {"no values", "Reference: \"Reference_1\", \"Internal\" {", "Reference:  {", false},
        {"external", "\"Reference_1\", \"Internal\"", "\"Reference_1\", \"External\"", true},
        {"name without id", "Object: 2, \"Texture::wood\"", "Object: \"Texture::wood\"", false},
        {"another name", "Reference: \"Reference_1\"", "Reference: \"Reference_9\"", false},
    };
    // This scene has to outlive the loop: the "external" case finds its texture here, in memory,
    // and not in the file being read.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFileTexture* source = KrzFileTexture::Create(scene, "wood");
    source->SetFileName("/textures/wood.png");
    ASSERT_NE(source->Clone(1, scene), nullptr);
    const std::string path = Export(scene, kEncodings[1]);
    const std::string text = Load(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the untouched text, so the damage of one doesn't carry over to the
        // next.
        std::string edited = text;
        const std::size_t at = edited.find(c.from);
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, std::strlen(c.from), c.to);
        // The temporary stream is flushed and closed at the end of this statement, before the
        // importer opens the file. Reusing the path keeps the file entry in the references section
        // true.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << edited;
        // Import also checks for a Success status, so a damaged reference must not make the read
        // fail; both textures still have to arrive.
        KrzScene* copy = Import<KrzScene>(path);
        ASSERT_EQ(copy->GetSrcObjectCount(KrzFileTexture::ClassId), 2);
        const KrzObject* clone = copy->GetSrcObject(KrzFileTexture::ClassId, 1);
        EXPECT_EQ(clone->IsReferenceClone(), c.resolved);
        // The expected object is the texture of the written scene, not the copy's own "wood",
        // which shows that an external reference was resolved outside the copy.
        EXPECT_EQ(clone->GetReferencedObject(), c.resolved ? source : nullptr);
        // Destroyed before the next case, so that the search through the manager's other documents
        // can't come upon an earlier copy.
        copy->Destroy(true);
    }
    scene->Destroy(true);
}
