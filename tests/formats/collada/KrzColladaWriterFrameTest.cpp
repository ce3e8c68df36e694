// The COLLADA writer's frame: refusals, the document skeleton and its asset, the options, the
// scene preparation, repeated writes, the locale and the file that is replaced only when whole.
#include "KrzColladaWriterTestSupport.h"

#include "../../support/KrzTestAllocHooks.h"
#include "KrzTestLocale.h"

#include "io/KrzIOBase.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneObjects.h"

#include <clocale>
#include <cstdio>

using namespace krzsdk;
using namespace krztest;

namespace {

// Runs the writer on small scenes and checks the XML, the log, the status and the folder it
// leaves. The cases share the fixture's scene, settings, path and folder: a case changes the scene
// or an option, writes, then looks elements up in the parsed document. Plain cases write with
// Export(). Those that need a refusal's status, the frame period, the chosen stack, a second write
// by the same object or an injected allocation failure drive their own KrzColladaWriter, where
// CreateFile must succeed before WriteDocument.
class ColladaWriterFrame : public ColladaWriterTest {};

TEST_F(ColladaWriterFrame, RefusalsSetTheirStatusAndWriteNothing)
{
    // `what` is both the label and the switch: the code below compares it to pick the document, to
    // decide whether a file is opened, and to name the target file. A new case needs a branch
    // there too.
    struct Case {
        const char* what;
        const char* message;
    };
    const Case cases[] = {{"null", "Invalid document handle"}, {"not a scene", "Document not supported"},
                          {"no file", "File not opened"}};
    for (const Case& c : cases) {
        KrzStatus result;
        KrzColladaWriter writer(manager, 0, &result);
        const std::string target = folder + "/" + c.what + ".dae";
        // Only "no file" skips CreateFile, so a valid scene meets a writer with nothing open. The
        // other two have an open file, which leaves the document as the only reason to refuse.
        if (std::strcmp(c.what, "no file") != 0) {
            ASSERT_TRUE(writer.CreateFile(target.c_str()));
        }
        KrzDocument* other = KrzDocument::Create(manager, "other");
        KrzDocument* given = std::strcmp(c.what, "null") == 0 ? nullptr : std::strcmp(c.what, "no file") == 0 ? scene : other;
        EXPECT_FALSE(writer.WriteDocument(given)) << c.what;
        EXPECT_EQ(result.code, KrzStatusCode::UnknownError) << c.what;
        EXPECT_STREQ(result.Message(), c.message) << c.what;
        writer.CloseFile();
        // CreateFile succeeded in two of the cases, yet nothing may exist under the target name
        // once the file is closed: opening alone must not leave an output.
        EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
    }
    // A file in a folder that cannot be made (a file is in its way).
    std::ofstream(folder + "/blocker") << "x";
    KrzStatus result;
    KrzColladaWriter writer(manager, 0, &result);
    EXPECT_FALSE(writer.CreateFile((folder + "/blocker/out.dae").c_str()));
    EXPECT_STREQ(result.Message(), "File not opened");
}

TEST_F(ColladaWriterFrame, EmptySceneWritesTheSkeletonOnly)
{
    // With the information removed, the contributor has no children and the asset has no keywords,
    // revision, subject or title, so the exact child lists below hold.
    scene->SetDocumentInfo(nullptr);
    ASSERT_TRUE(Export());
    xmlNodePtr root = Root();
    EXPECT_EQ(XmlName(root), "COLLADA");
    EXPECT_EQ(XmlAttr(root, "version"), "1.4.1");
    EXPECT_EQ(XmlChildNames(root), "asset library_visual_scenes scene");
    xmlNodePtr asset = XmlChild(root, "asset");
    EXPECT_EQ(XmlChildNames(asset), "contributor created modified unit up_axis");
    EXPECT_TRUE(XmlChildren(XmlChild(asset, "contributor")).empty());
    const std::string created = XmlText(XmlChild(asset, "created"));
    EXPECT_EQ(created, XmlText(XmlChild(asset, "modified")));
    // A stamp such as 2001-02-03T04:05:06Z has 20 characters, with '-' at index 4 and 'T' at index
    // 10. This is an ASSERT because back() and the indexes below need a string that long.
    ASSERT_EQ(created.size(), 20u);
    EXPECT_EQ(created.back(), 'Z');
    EXPECT_EQ(created[4], '-');
    EXPECT_EQ(created[10], 'T');
    xmlNodePtr visualScene = XmlChild(XmlChild(root, "library_visual_scenes"), "visual_scene");
    EXPECT_EQ(XmlChildNames(visualScene), "extra");
    // The scene had a name; the instance names it.
    EXPECT_EQ(XmlAttr(visualScene, "id"), "scene");
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(root, "scene"), "instance_visual_scene"), "url"), "#scene");
    // The default timeline and frame rate.
    EXPECT_EQ(XmlText(First("frame_rate")), "30.000000");
    EXPECT_NE(First("start_time"), nullptr);
    EXPECT_NE(First("end_time"), nullptr);
}

TEST_F(ColladaWriterFrame, DocumentInformationFillsTheAssetInOrder)
{
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    // The ampersand here and the angle brackets in the comment must be escaped on writing. Written
    // raw, they would break the parse or turn "<note>" into an element; the checks below compare
    // the decoded text.
    info->mAuthor = "Ann & Bob";
    info->mComment = "a <note>";
    info->mKeywords = "k";
    info->mRevision = "r";
    info->mSubject = "s";
    info->mTitle = "t";
    ASSERT_TRUE(Export());
    xmlNodePtr asset = XmlChild(Root(), "asset");
    // The names are compared as one ordered string, so an element in the wrong place fails as
    // surely as a missing one. The comment is absent here because it belongs under the
    // contributor.
    EXPECT_EQ(XmlChildNames(asset), "contributor created keywords modified revision subject title unit up_axis");
    xmlNodePtr contributor = XmlChild(asset, "contributor");
    EXPECT_EQ(XmlChildNames(contributor), "author authoring_tool comments");
    EXPECT_EQ(XmlText(XmlChild(contributor, "author")), "Ann & Bob");
    // The test never sets this text. It appears along with the document information and is gone
    // when the scene has none, as the empty scene shows.
    EXPECT_EQ(XmlText(XmlChild(contributor, "authoring_tool")), "KRZ COLLADA exporter");
    EXPECT_EQ(XmlText(XmlChild(contributor, "comments")), "a <note>");
}

TEST_F(ColladaWriterFrame, UnitsAndAxes)
{
    struct Case {
        KrzSceneUnit unit;
        KrzAxisConvention axes;
        const char* meter;
        const char* up;
        const char* warning;  // null: none
    };
    // The meter value is the unit's first number divided by 100: 2.54 gives 0.025400. The up axis
    // follows the magnitude of the first axis number, so 3 and -3 both give Z_UP, but the negative
    // one also warns, as does a last number of 1 (left handed). A warning does not fail the write.
    const Case cases[] = {
        {KrzSceneUnit(2.54, 1.0), KrzAxisConvention(2, 1, 0), "0.025400", "Y_UP", nullptr},
        {KrzSceneUnit(100.0, 1.0), KrzAxisConvention(3, 1, 0), "1.000000", "Z_UP", nullptr},
        {KrzSceneUnit(1.0, 1.0), KrzAxisConvention(1, 1, 0), "0.010000", "X_UP", nullptr},
        {KrzSceneUnit(1.0, 1.0), KrzAxisConvention(-3, 1, 0), "0.010000", "Z_UP",
         "Warning: Invalid direction for up-axis: exporter should convert scene."},
        {KrzSceneUnit(1.0, 1.0), KrzAxisConvention(2, 1, 1), "0.010000", "Y_UP",
         "Warning: Axis system is Left Handed: exporter should convert scene."},
    };
    for (const Case& c : cases) {
        // Cases without a warning demand an empty log, so entries from an earlier pass must not
        // carry over.
        ClearMessages();
        scene->GetGlobalSettings()->SetSceneUnit(c.unit);
        scene->GetGlobalSettings()->SetAxisConvention(c.axes);
        ASSERT_TRUE(Export()) << c.up;
        xmlNodePtr unit = First("unit");
        EXPECT_EQ(XmlAttr(unit, "meter"), c.meter);
        EXPECT_EQ(XmlAttr(unit, "name"), "centimeter");
        EXPECT_EQ(XmlText(First("up_axis")), c.up);
        if (c.warning) EXPECT_TRUE(Logged(c.warning)) << c.warning;
        else EXPECT_TRUE(Messages().empty()) << c.up;
    }
}

TEST_F(ColladaWriterFrame, FrameRateOptionAndTheScenesOwnRate)
{
    struct Case {
        double option;
        double seconds;  // of one period
        bool warned;
    };
    // A valid option gives a period of one over the rate: 25 gives 0.04 s. Zero, negative and NaN
    // fall back to 30 frames per second, the same period as a valid 30, so only the `warned`
    // column tells the fallback from the real choice.
    const Case cases[] = {{25.0, 0.04, false}, {30.0, 1.0 / 30.0, false}, {0.0, 1.0 / 30.0, true},
                          {-5.0, 1.0 / 30.0, true}, {std::nan(""), 1.0 / 30.0, true}};
    for (const Case& c : cases) {
        ClearMessages();
        SetFrameRate(c.option);
        // A writer of its own, because the period is read from the writer object and not from the
        // document.
        KrzColladaWriter writer(manager, 0, &status);
        writer.SetSettingsTree(settings);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        ASSERT_TRUE(writer.WriteDocument(scene));
        EXPECT_NEAR(writer.GetFramePeriod().GetSecondDouble(), c.seconds, 1e-12) << c.option;
        EXPECT_EQ(Logged("Warning: Invalid frame rate"), c.warned) << c.option;
    }
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    // The element in the document carries the scene's own rate, 12.5 here, whereas the option
    // tested above sets the writer's period.
    global->SetTimeMode(KrzTimeMode::Custom);
    global->SetCustomFrameRate(12.5);
    ASSERT_TRUE(Export());
    EXPECT_EQ(XmlText(First("frame_rate")), "12.500000");
}

TEST_F(ColladaWriterFrame, SceneNameStackAndLayerArePrepared)
{
    // Both sources of a name are taken away, the scene's own and the original file's, which leaves
    // the writer its fixed fallback.
    scene->SetName("");
    scene->SetDocumentInfo(nullptr);
    ASSERT_TRUE(Export());
    // After a successful write the name stays on the scene, and so do the stack and layer checked
    // below; the stack takes the scene's name and the layer adds an L to it.
    EXPECT_STREQ(scene->GetName(), "dummy");
    EXPECT_EQ(XmlAttr(First("visual_scene"), "id"), "dummy");
    EXPECT_EQ(XmlAttr(First("instance_visual_scene"), "url"), "#dummy");
    ASSERT_EQ(scene->GetSrcObjectCount(KrzAnimStack::ClassId), 1);
    auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    EXPECT_STREQ(stack->GetName(), "dummy");
    ASSERT_EQ(stack->GetAnimLayerCount(), 1);
    EXPECT_STREQ(stack->AnimLayerAt(0)->GetName(), "dummyL");

    // The named stack wins over the first one; an empty name takes the original file's base name.
    KrzScene* other = KrzScene::Create(manager, "");
    // The folder and only the last extension are dropped: "/some/where/model.v2.krz" gives
    // "model.v2", with the inner dot kept.
    other->GetDocumentInfo()->Original_FileName.SetString(KrzString("/some/where/model.v2.krz"));
    KrzAnimStack* first = KrzAnimStack::Create(other, "first");
    KrzAnimStack* second = KrzAnimStack::Create(other, "second");
    second->AddMember(KrzAnimLayer::Create(other, "base"));
    first->AddMember(KrzAnimLayer::Create(other, "base1"));
    // Names the stack that was created later, so a writer that simply took the first stack would
    // fail the check below.
    other->ActiveAnimStackName.SetString(KrzString("second"));
    KrzColladaWriter writer(manager, 0, &status);
    ASSERT_TRUE(writer.CreateFile(path.c_str()));
    ASSERT_TRUE(writer.WriteDocument(other));
    EXPECT_EQ(writer.GetAnimStack(), second);
    EXPECT_STREQ(other->GetName(), "model.v2");
}

TEST_F(ColladaWriterFrame, SecondWriteOfTheSameSceneWritesTheSameDocument)
{
    // The light and camera turn is written differently in the two modes, as rotate elements or
    // inside the matrix, and has to be undone in both.
    for (const bool singleMatrix : {false, true}) {
        SetOption("SingleMatrix", singleMatrix);
        // Assigned to the fixture's member because AddNode and AddCube take no scene. A new scene
        // for each mode keeps the first pass from influencing the second.
        scene = KrzScene::Create(manager, "twice");
        KrzNode* lamp = AddNode("Lamp");
        KrzLight* light = KrzLight::Create(scene, "LampShape");
        light->LightType.SetEnum(KrzLight::Spot);
        lamp->SetNodeAttribute(light);
        lamp->LclRotation.SetVector({10.0, 0.0, 0.0});
        KrzNode* eye = AddNode("Eye");
        eye->SetNodeAttribute(KrzCamera::Create(scene, "EyeShape"));
        AddNode("Child", lamp)->LclTranslation.SetVector({1.0, 2.0, 3.0});
        AddCube("Box");

        // One writer, two documents: the second starts from empty libraries.
        KrzColladaWriter writer(manager, 0, &status);
        writer.SetSettingsTree(settings);
        std::string texts[2];
        for (std::string& text : texts) {
            ASSERT_TRUE(writer.CreateFile(path.c_str()));
            ASSERT_TRUE(writer.WriteDocument(scene));
            // Read with no CloseFile in between, so WriteDocument must have put the finished file
            // in place by the time it returns.
            text = FileText();
            const std::size_t created = text.find("<created>");
            const std::size_t modified = text.find("</modified>");
            ASSERT_NE(created, std::string::npos);
            // Cuts from the created stamp up to the closing modified tag, since the two writes may
            // fall in different seconds. Whatever stands between the stamps is not compared.
            text.erase(created, modified - created);
        }
        EXPECT_EQ(texts[0], texts[1]) << singleMatrix;
        // The spot light is turned about X and the camera about Y for the write. A turn left on
        // the node would be added to again by the next write, so both must be back at zero.
        EXPECT_EQ(lamp->GetPostRotation(0).x, 0.0);
        EXPECT_EQ(eye->GetPostRotation(0).y, 0.0);
    }
}

TEST_F(ColladaWriterFrame, TheLightAndCameraTurnIsWritten)
{
    SetOption("SingleMatrix", false);
    KrzNode* lamp = AddNode("Lamp");
    KrzLight* light = KrzLight::Create(scene, "LampShape");
    light->LightType.SetEnum(KrzLight::Infinite);
    lamp->SetNodeAttribute(light);
    // This light keeps its default type and must get no turn, unlike the infinite one above.
    KrzNode* bulb = AddNode("Bulb");
    bulb->SetNodeAttribute(KrzLight::Create(scene, "BulbShape"));
    KrzNode* eye = AddNode("Eye");
    eye->SetNodeAttribute(KrzCamera::Create(scene, "EyeShape"));
    ASSERT_TRUE(Export());
    EXPECT_EQ(XmlText(Find("rotate", "sid", "post-rotationX")), "1 0 0 90.000000");
    EXPECT_EQ(XmlAttr(XmlChild(NodeElement("Lamp"), "rotate"), "sid"), "post-rotationX");
    EXPECT_EQ(XmlChild(NodeElement("Bulb"), "rotate"), nullptr);
    EXPECT_EQ(XmlText(XmlChild(NodeElement("Eye"), "rotate")), "0 1 0 90.000000");

    // With the single matrix the turn is in the matrix: the light's X axis ends up where Y was.
    SetOption("SingleMatrix", true);
    ASSERT_TRUE(Export());
    // The matrix is read row by row, so m[row * 4 + column] is one cell. A quarter turn about X
    // leaves m[0] at 1, makes m[5] the cosine, 0, and m[6] and m[9] the sines, 1 and -1 in some
    // order; fabs accepts either direction.
    std::istringstream numbers(XmlText(XmlChild(NodeElement("Lamp"), "matrix")));
    double m[16];
    for (double& value : m) numbers >> value;
    // Rows of the document's matrix: (1 0 0 0), (0 0 -1 0), (0 1 0 0), (0 0 0 1).
    EXPECT_NEAR(m[5], 0.0, 1e-6);
    EXPECT_NEAR(std::fabs(m[6]), 1.0, 1e-6);
    EXPECT_NEAR(std::fabs(m[9]), 1.0, 1e-6);
    EXPECT_NEAR(m[0], 1.0, 1e-6);
}

TEST_F(ColladaWriterFrame, NumbersUseAPointUnderADecimalCommaLocaleWhichComesBack)
{
    AddNode("Moved")->LclTranslation.SetVector({1.5, 0.0, 0.0});
    SetOption("SingleMatrix", false);
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    // The result is kept and asserted only after the locale is back to "C": a failed ASSERT leaves
    // the test at once and would leave the comma locale to later tests.
    const bool exported = Export();
    char text[16];
    // Has to run before the reset below. "2,5" proves that the comma locale is in force again
    // after the export, while the translation shows that the numbers were written with a point.
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(exported);
    EXPECT_STREQ(text, "2,5");
    EXPECT_EQ(XmlText(Find("translate", "sid", "translate")), "1.500000 0.000000 0.000000");
}

TEST_F(ColladaWriterFrame, AFailedWriteLeavesTheOldFile)
{
    std::ofstream(path) << "old";
    AddCube("Box");
    // Memory running out at some point of the write: it answers false and the old file stays.
    int failed = 0;
    // Low indexes stop the write early and high ones late. An index beyond the number of
    // allocations injects nothing, and that write succeeds.
    for (const int index : {0, 1, 3, 10, 30, 100, 300, 1000, 3000}) {
        KrzStatus result;
        KrzColladaWriter writer(manager, 0, &result);
        // Done before the failures are armed, so only allocations inside WriteDocument can fail in
        // this loop.
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        bool written = false;
        {
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            KrzTestAllocHooks::FailNth(index);
            written = writer.WriteDocument(scene);
            KrzTestAllocHooks::StopFailing();
            // A false answer with no injected failure means the write broke for another reason,
            // which would make the checks below pass for the wrong cause.
            if (!written && guard.Counts().injectedFailures == 0) ADD_FAILURE() << "failed without a failure " << index;
        }
        writer.CloseFile();
        if (written) {
            // A successful write has replaced the target, so the old text is put back for the next
            // index.
            std::ofstream(path) << "old";
            continue;
        }
        ++failed;
        EXPECT_EQ(FileText(), "old") << index;
        EXPECT_NE(result.code, KrzStatusCode::Success) << index;
    }
    // Guards against a loop in which every write succeeded and the checks on the old file never
    // ran.
    EXPECT_GT(failed, 0);
    // Nothing is left beside the target.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
    // The one file is the target itself; a leftover working file would raise the count.
    EXPECT_EQ(files, 1);

    // Memory running out while the file is made: no reserved file stays behind either, and the
    // refusal says why.
    for (int index = 0;; ++index) {
        SCOPED_TRACE(index);
        KrzStatus result;
        bool made = false;
        bool injected = false;
        {
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            KrzTestAllocHooks::FailNth(index);
            // Built after the failures are armed, so the constructor's allocations are covered as
            // well.
            KrzColladaWriter writer(manager, 0, &result);
            made = writer.CreateFile(path.c_str());
            KrzTestAllocHooks::StopFailing();
            injected = guard.Counts().injectedFailures > 0;
            if (!made) {
                EXPECT_NE(result.code, KrzStatusCode::Success);
            }
            writer.CloseFile();
        }
        int left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) left += entry.is_regular_file();
        EXPECT_EQ(left, 1);
        // Holds for passes where CreateFile succeeded too: a file made and closed without a
        // document must leave the old content alone.
        EXPECT_EQ(FileText(), "old");
        if (!injected) break;
    }
}

TEST_F(ColladaWriterFrame, TheExporterWritesADaeThatTheImporterReadsBack)
{
    KrzNode* box = nullptr;
    AddCube("Box", &box);
    box->LclTranslation.SetVector({1.0, 2.0, 3.0});
    AddNode("Empty", box);
    KrzExporter* exporter = KrzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Setup(path.c_str(), -1, settings));
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    exporter->Destroy();
    // Loaded by hand into the fixture's document because Export() is not used here, and Root(),
    // First() and NodeElement() search that document.
    document.reset(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(XmlAttr(Root(), "version"), "1.4.1");
    EXPECT_NE(NodeElement("Box"), nullptr);
    // Six four-sided faces, each split into two triangles, make 12.
    EXPECT_EQ(XmlAttr(First("triangles"), "count"), "12");

    KrzScene* read = KrzScene::Create(manager, "read");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    ASSERT_TRUE(importer->Setup(path.c_str(), -1, nullptr)) << importer->GetStatus().Message();
    ASSERT_TRUE(importer->Import(read)) << importer->GetStatus().Message();
    importer->Destroy();
    KrzNode* back = Node("Box", read);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetMesh(), nullptr);
    // The split survives the round trip, so the mesh comes back with 12 polygons instead of 6,
    // while the corners are still shared: 8 control points and not one per polygon corner.
    EXPECT_EQ(back->GetMesh()->GetPolygonCount(), 12);
    EXPECT_EQ(back->GetMesh()->ControlPointCount(), 8);
    ASSERT_EQ(back->GetChildCount(), 1);
    EXPECT_STREQ(back->GetChild(0)->GetName(), "Empty");
    const KrzVector4 translation(back->LclTranslation.GetVector());
    EXPECT_NEAR(translation.y, 2.0, 1e-6);
}

} // namespace
