// The reader's frame: opening and parsing, the version policy, the document asset, clips as
// stacks, the library index, the scene elements and their profiles, and the reports.
#include "KrzColladaTestSupport.h"

#include "KrzTestLocale.h"

#include "foundation/KrzTime.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOBase.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneObjects.h"

#include <clocale>
#include <locale.h>

using namespace krzsdk;

namespace {

using ColladaDocumentTest = krztest::ColladaTest;
using krztest::ColladaDocument;

// Walks through the stages at which a read can fail: opening the file, parsing it, checking its
// root element and checking the target document. The status message is the one for the stage that
// stopped the read, except that a parse failure and a wrong root share one text.
TEST_F(ColladaDocumentTest, FilesThatCannotBeReadFailWithTheirMessage)
{
    // The reader is made by hand because the path handed to OpenFile must not exist. It is given
    // the address of `status`, so that is where its message shows up.
    status = KrzStatus();
    reader = KrzNewFormatHandler<KrzColladaReader>(manager, 0, &status);
    EXPECT_FALSE(reader->OpenFile((folder + "/missing.dae").c_str()));
    EXPECT_STREQ(status.Message(), "File not opened");
    // Closing after a failed open also returns false, since nothing is open.
    EXPECT_FALSE(reader->CloseFile());

    // `</COLLADA>` arrives while `<unclosed>` is still open, so this is not well-formed XML.
    EXPECT_FALSE(Read("<COLLADA><unclosed></COLLADA>"));
    EXPECT_STREQ(status.Message(), "Unable to parse xml/dae file");
    // The log entry carries the status text with an "ERROR: " prefix and a line break added.
    EXPECT_TRUE(Logged("ERROR: Unable to parse xml/dae file\n"));

    // Well formed but not COLLADA: the open succeeds, the read fails.
    EXPECT_FALSE(Read("<?xml version=\"1.0\"?><scene/>"));
    EXPECT_STREQ(status.Message(), "Unable to parse xml/dae file");

    // These two calls go straight to the reader with a target of their own. A null target and a
    // target of the wrong kind are told apart by their messages.
    EXPECT_FALSE(reader->ReadDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    // A plain KrzDocument is a valid object but not a scene, so there is nowhere to put nodes.
    EXPECT_FALSE(reader->ReadDocument(KrzDocument::Create(manager, "d")));
    EXPECT_STREQ(status.Message(), "Document not supported");
}

// A document that declares its own entities is refused as a whole. The entities are not skipped
// with the rest read on.
TEST_F(ColladaDocumentTest, DeclaredEntitiesAreRefused)
{
    // Covers both kinds of declaration: nested internal entities, where b stands for three times
    // the ten characters of a, 30 in all, and an external one that names a local file. The title
    // uses both, so expanding them would show up there.
    const std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">"
                            "<!ENTITY ext SYSTEM \"/etc/passwd\">]><COLLADA version=\"1.4.1\"><asset><title>&b;&ext;</title>"
                            "</asset></COLLADA>";
    EXPECT_FALSE(Read(doc));
    EXPECT_STREQ(status.Message(), "Unable to parse xml/dae file");
    // The predefined ones still read.
    EXPECT_TRUE(Read(ColladaDocument("", "", "<title>a&amp;b</title>")));
    // The title has no space, so it comes through whole; a title of two words would be cut, as the
    // asset test shows.
    EXPECT_STREQ(scene->GetDocumentInfo()->mTitle.Text(), "a&b");
}

// A version other than 1.4.* costs one warning and never the read: older or absent versions get
// the "Old" text, later ones the "newer" text.
TEST_F(ColladaDocumentTest, VersionPolicyWarnsAndReadsOn)
{
    // A null message means that no version warning may appear at all.
    struct Case {
        const char* version;
        const char* message;
    };
    // A null version shows as empty parentheses and counts as old. The two spaces after the
    // closing parenthesis in the "newer" text belong to the message.
    const Case cases[] = {
        {"1.4.1", nullptr},
        {"1.4", nullptr},
        {"1.3.1", "Warning: Old Collada format (1.3.1). This format is weakly supported and could cause read errors. "
                  "There is strong support for Collada format 1.4.*."},
        {nullptr, "Warning: Old Collada format (). "},
        {"1.5.0", "Warning: Collada format (1.5.0)  newer than supported format 1.4.*. Might be weakly supported."},
        {"2.0", "Warning: Collada format (2.0)  newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        // The log lives in the manager and outlasts a read. Without the clearing, the count in the
        // fourth case would be 2, its own warning and the one from 1.3.1.
        manager->GetNotificationLog()->ClearOccurrences();
        manager->GetNotificationLog()->ClearCategories();
        EXPECT_TRUE(Read(ColladaDocument("", "<node id=\"n\"/>", "", c.version)));
        // The text counted is shared by the old and the newer warning, so a version that drew both
        // would fail here.
        EXPECT_EQ(CountMessages("Collada format ("), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_TRUE(Logged(c.message));
        }
    }
}

TEST_F(ColladaDocumentTest, AssetGivesAxesUnitAndFirstWords)
{
    // Several fields hold two words on purpose, to show that the text is cut at the first space.
    const std::string asset = "<contributor><author>Ann Author</author><comments>two words</comments></contributor>"
                              "<title>First Second</title><subject>S</subject><keywords>k1 k2</keywords>"
                              "<revision>3</revision><created>2024</created><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis>";
    ASSERT_TRUE(Read(ColladaDocument("", "<node id=\"n\"><translate>1 2 3</translate></node>", asset)));
    KrzAxisConvention axis;
    KrzSceneUnit unit;
    ASSERT_TRUE(reader->QueryAxisAndUnit(axis, unit));
    EXPECT_EQ(axis, KrzAxisConvention(3, -2, 0));
    // The scale factor is in centimetres: 0.01 metres times 100 gives 1.
    EXPECT_DOUBLE_EQ(unit.GetScaleFactor(), 1.0);
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    EXPECT_EQ(settings->GetAxisConvention(), KrzAxisConvention(3, -2, 0));
    EXPECT_DOUBLE_EQ(settings->GetSceneUnit().GetScaleFactor(), 1.0);
    // Values stay as written: the unit and axes are only recorded.
    EXPECT_DOUBLE_EQ(Node("n")->LclTranslation.GetVector()[2], 3.0);
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    // "First Second" becomes "First", and the author, comment and keywords are shortened in the
    // same way.
    EXPECT_EQ(info->mTitle, "First");
    EXPECT_EQ(info->mAuthor, "Ann");
    EXPECT_EQ(info->mComment, "two");
    EXPECT_EQ(info->mKeywords, "k1");
    EXPECT_EQ(info->mRevision, "3");
    EXPECT_TRUE(reader->CloseFile());
    // The axes and unit can be queried only while the file is open, so ask before CloseFile.
    EXPECT_FALSE(reader->QueryAxisAndUnit(axis, unit));

    // A `<unit>` without a meter attribute counts as one metre, hence the factor 100 below. The
    // unknown axis name draws a warning and falls back to (2, 2, 0).
    ASSERT_TRUE(Read(ColladaDocument("", "", "<unit/><up_axis>W_UP</up_axis>")));
    ASSERT_TRUE(reader->QueryAxisAndUnit(axis, unit));
    EXPECT_EQ(axis, KrzAxisConvention(2, 2, 0));
    EXPECT_DOUBLE_EQ(unit.GetScaleFactor(), 100.0);
    EXPECT_TRUE(Logged("Warning: Unrecognized up_axis value: W_UP"));

    // No asset: the axes and unit a scene's own global settings start with.
    ASSERT_TRUE(Read(ColladaDocument("", "")));
    ASSERT_TRUE(reader->QueryAxisAndUnit(axis, unit));
    // The expected values come from a new scene instead of literals, so the test follows the
    // defaults if they change.
    KrzScene* fresh = KrzScene::Create(manager, "fresh");
    ASSERT_NE(fresh, nullptr);
    const KrzAxisConvention start = fresh->GetGlobalSettings()->GetAxisConvention();
    EXPECT_EQ(axis, start);
    EXPECT_EQ(scene->GetGlobalSettings()->GetAxisConvention(), start);
    EXPECT_DOUBLE_EQ(unit.GetScaleFactor(), fresh->GetGlobalSettings()->GetSceneUnit().GetScaleFactor());
    EXPECT_DOUBLE_EQ(unit.GetMultiplier(), 1.0);
    fresh->Destroy(true);
}

// A visual scene may carry its own unit. Its lengths are then scaled by its unit divided by the
// document's, unlike a document unit alone, which changes no values.
TEST_F(ColladaDocumentTest, VisualSceneInItsOwnUnitIsConvertedToTheDocumentUnit)
{
    // Metres inside a document in centimetres: 1 / 0.01 = 100, so a translation of 1 becomes 100.
    const std::string nodes = "<asset><unit meter=\"1\"/></asset><node id=\"n\"><translate>1 0 0</translate></node>";
    ASSERT_TRUE(Read(ColladaDocument("", nodes, "<unit meter=\"0.01\"/>")));
    EXPECT_NEAR(Node("n")->LclTranslation.GetVector()[0], 100.0, 1e-9);

    // Swapping the fixture's `scene` lets the second read fill an empty scene. The swap at the end
    // puts the first one back.
    KrzScene* second = KrzScene::Create(manager, "second");
    std::swap(scene, second);
    const std::string same = "<asset><unit meter=\"0.01\"/></asset><node id=\"m\"><translate>1 0 0</translate></node>";
    ASSERT_TRUE(Read(ColladaDocument("", same, "<unit meter=\"0.01\"/>")));
    // With equal units the factor is 1 and the value must come through exactly, hence no
    // tolerance.
    EXPECT_DOUBLE_EQ(Node("m")->LclTranslation.GetVector()[0], 1.0);
    std::swap(scene, second);
}

// Three gaps along the path from `<scene>` to the visual scene: no `<scene>`, no library, no
// element with the id. Each is logged as an error, yet the read returns true.
TEST_F(ColladaDocumentTest, MissingSceneReadsEmptyWithTheError)
{
    const std::string doc = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\"></COLLADA>";
    EXPECT_TRUE(Read(doc));
    EXPECT_TRUE(Logged("ERROR: There is no <scene> element in this COLLADA file."));
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    EXPECT_TRUE(Read("<COLLADA version=\"1.4.1\"><scene><instance_visual_scene url=\"#x\"/></scene></COLLADA>"));
    EXPECT_TRUE(Logged("ERROR: There is no <library_visual_scene> element in this COLLADA file."));
    // The library is there but empty, so the search gets as far as the id. The message shows that
    // id without its leading "#".
    EXPECT_TRUE(Read("<COLLADA version=\"1.4.1\"><library_visual_scenes/><scene><instance_visual_scene url=\"#x\"/>"
                     "</scene></COLLADA>"));
    EXPECT_TRUE(Logged("ERROR: There is no <visual_scene> element with ID \"x\"."));
}

TEST_F(ColladaDocumentTest, ClipsBecomeStacksAndTakes)
{
    // Builds an animation of one channel with two keys, at times 0 and 1, that goes from 0 to
    // `value`. The inner ids derive from `id`, so several can stand in one document.
    auto animation = [](const char* id, const char* target, const char* value) {
        return std::string("<animation id=\"") + id + "\"><source id=\"" + id + "-in\"><float_array count=\"2\">0 1</float_array>"
               "<technique_common><accessor count=\"2\"/></technique_common></source><source id=\"" + id +
               "-out\"><float_array count=\"2\">0 " + value + "</float_array><technique_common><accessor count=\"2\"/>"
               "</technique_common></source><sampler id=\"" + id + "-s\"><input semantic=\"INPUT\" source=\"#" + id +
               "-in\"/><input semantic=\"OUTPUT\" source=\"#" + id + "-out\"/></sampler><channel source=\"#" + id +
               "-s\" target=\"" + target + "\"/></animation>";
    };
    // a1 is named by both clips, a2 by "run" alone and a3 by neither.
    const std::string libraries =
        "<library_animations>" + animation("a1", "n/translate.X", "5") + animation("a2", "n/translate.Y", "6") +
        animation("a3", "n/translate.Z", "7") + "</library_animations><library_animation_clips>"
        "<animation_clip id=\"walk\"><instance_animation url=\"#a1\"/></animation_clip>"
        "<animation_clip id=\"run\"><instance_animation url=\"#a2\"/><instance_animation url=\"#a1\"/></animation_clip>"
        "</library_animation_clips>";
    // The node's id and the sid of its `<translate>` together match channel targets such as
    // "n/translate.X".
    ASSERT_TRUE(Read(ColladaDocument(libraries, "<node id=\"n\"><translate sid=\"translate\">0 0 0</translate></node>")));
    KrzArray<KrzTakeInfo*>* takes = reader->QueryTakeList();
    // There are two takes but three stacks: "Take 001" gets no entry in the take list.
    ASSERT_EQ(takes->GetCount(), 2);
    EXPECT_EQ((*takes)[0]->name, "walk");
    EXPECT_EQ((*takes)[1]->name, "run");
    KrzNode* node = Node("n");
    struct Expect {
        const char* stack;
        const char* channel;
        float last;
    };
    // The first clip that names an animation takes it; one named by none goes to "Take 001".
    const Expect expects[] = {{"walk", "X", 5.0f}, {"run", "Y", 6.0f}, {"Take 001", "Z", 7.0f}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.stack);
        KrzAnimStack* stack = scene->FindAnimStack(e.stack);
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->GetAnimLayerCount(), 1);
        KrzAnimLayer* layer = stack->AnimLayerAt(0);
        EXPECT_STREQ(layer->GetName(), "Layer0");
        // Curves are looked up per layer, so an animation put into the wrong stack leaves none to
        // find here.
        KrzAnimCurve* curve = node->LclTranslation.GetCurve(layer, e.channel, nullptr, false);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        // The last values 5, 6 and 7 differ, so this also tells which animation the curve came
        // from.
        EXPECT_FLOAT_EQ(curve->KeyGetValue(1), e.last);
    }
}

// Lights and cameras share one id index, in which a later element replaces an earlier one of the
// same id.
TEST_F(ColladaDocumentTest, LaterLibraryElementWinsASharedId)
{
    const std::string libraries =
        "<library_lights><light id=\"x\" name=\"lamp\"><technique_common><point><color>1 1 1</color></point>"
        "</technique_common></light></library_lights>"
        "<library_cameras><camera id=\"x\" name=\"cam\"><optics><technique_common><perspective><yfov>40</yfov>"
        "</perspective></technique_common></optics></camera></library_cameras>";
    ASSERT_TRUE(Read(ColladaDocument(libraries, "<node id=\"a\"><instance_camera url=\"#x\"/></node>"
                                                "<node id=\"b\"><instance_light url=\"#x\"/></node>")));
    EXPECT_NE(Node("a")->GetCamera(), nullptr);
    // The light's id now names the camera: the light instance finds no light.
    EXPECT_EQ(Node("b")->GetLight(), nullptr);
    // A node whose light instance finds nothing gets a null attribute in its place.
    EXPECT_NE(Node("b")->GetNull(), nullptr);
}

TEST_F(ColladaDocumentTest, ProfilesOfTheVisualScene)
{
    // One technique per profile that the reader handles, plus an unknown profile, an unknown
    // element inside a known one, and a stray element beside them.
    const std::string nodes =
        "<node id=\"a\"/><node id=\"b\"/><extra><technique profile=\"QOX3D\"><frame_rate>24</frame_rate></technique>"
        "<technique profile=\"FCOLLADA\"><start_time>0.5</start_time><end_time>2</end_time><bogus/></technique>"
        "<technique profile=\"QUILLAN\"><layer name=\"front\">a b missing</layer><layer name=\"\">a</layer></technique>"
        "<technique profile=\"OTHER\"/></extra><asset/><strange/>";
    ASSERT_TRUE(Read(ColladaDocument("", nodes)));
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    EXPECT_EQ(settings->GetTimeMode(), KrzTimeMode::Frames24);
    const KrzTimeRange range = settings->GetTimelineDefaultTimeRange();
    EXPECT_NEAR(range.start.GetSecondDouble(), 0.5, 1e-9);
    EXPECT_NEAR(range.stop.GetSecondDouble(), 2.0, 1e-9);
    // The layer with an empty name creates no object, so one remains of the two.
    ASSERT_EQ(scene->GetSrcObjectCount(KrzDisplayLayer::ClassId), 1);
    auto* layer = static_cast<KrzDisplayLayer*>(scene->GetSrcObject(KrzDisplayLayer::ClassId, 0));
    EXPECT_STREQ(layer->GetName(), "front");
    // Layer members are listed by node id. "missing" matches no node and is dropped, leaving a and
    // b.
    EXPECT_EQ(layer->GetMemberCount(), 2);
    EXPECT_TRUE(Logged("Warning: The unsupported element in visual_scene FCOLLADA extension: \"bogus\""));
    EXPECT_TRUE(Logged("Warning: The unsupported technique element with profile \"OTHER\" in visual_scene element \"vs\""));
    EXPECT_TRUE(Logged("ERROR: Structure strange unknown"));
    EXPECT_STREQ(scene->GetName(), "Scene");
    EXPECT_EQ(scene->FindProperty("COLLADA_ID").GetString(), "vs");

    // 17.5 matches no named time mode, so the mode becomes Custom and the rate itself is kept.
    KrzScene* custom = KrzScene::Create(manager, "custom");
    std::swap(scene, custom);
    ASSERT_TRUE(Read(ColladaDocument("", "<extra><technique profile=\"QOX3D\"><frame_rate>17.5</frame_rate></technique></extra>")));
    EXPECT_EQ(scene->GetGlobalSettings()->GetTimeMode(), KrzTimeMode::Custom);
    EXPECT_DOUBLE_EQ(scene->GetGlobalSettings()->GetCustomFrameRate(), 17.5);
    std::swap(scene, custom);
}

// The same element twice on one node gives a single warning, and the unsupported transform does
// not fail the read.
TEST_F(ColladaDocumentTest, TheSameMessageIsLoggedOnce)
{
    ASSERT_TRUE(Read(ColladaDocument("", "<node id=\"a\"><skew>1 0 0 0 1 0 0</skew><skew>1 0 0 0 1 0 0</skew></node>")));
    EXPECT_EQ(CountMessages("Warning: <skew> is not supported."), 1);
}

TEST_F(ColladaDocumentTest, DecimalPointsReadUnderAnyLocaleWhichComesBackUnchanged)
{
    // Under a decimal-comma locale, C functions such as strtod stop at the point, so "1.25" would
    // read as 1.
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_TRUE(Read(ColladaDocument("", "<node id=\"n\"><translate>0.5 1.25 -2.5</translate></node>")));
    EXPECT_DOUBLE_EQ(Node("n")->LclTranslation.GetVector()[1], 1.25);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
    // The thread uses the process locale again.
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);
    // The numeric locale belongs to the whole process, so it is set to "C" before other tests run.
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(ColladaDocumentTest, TheImporterReachesTheReaderByExtension)
{
    const std::string path = Write(ColladaDocument("", "<node id=\"a\" name=\"A\"/>"), "through.dae");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    // The format argument -1 names no format, which leaves the ".dae" extension to choose the
    // reader.
    ASSERT_TRUE(importer->Setup(path.c_str(), -1, nullptr)) << importer->GetStatus().Message();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().Message();
    // The lookup uses the name "A" and not the id "a": a name attribute gives the node its name,
    // and the id serves where there is none.
    EXPECT_NE(Node("A"), nullptr);
    importer->Destroy();
}

} // namespace
