// Hostile and broken documents: nothing is sized beyond the values present, nothing crashes, and
// the read ends with the status the case calls for.
#include "KrzColladaTestSupport.h"

#include "KrzShortMemoryReads.h"
#include "KrzTestAllocHooks.h"
#include "geometry/KrzMesh.h"
#include "scene/deformation/KrzDeformers.h"

using namespace krzsdk;

namespace {

using ColladaBadInputTest = krztest::ColladaTest;
using krztest::ColladaDocument;

// The accessor argument is raw attribute text, so a case can state a count or stride that does not
// match the values. The default values are the four corners of a unit square, 12 numbers, which
// only count 4 with stride 3 describes correctly. The source "p" and the vertices "v" are the ids
// the primitives refer to.
std::string Positions(const char* accessor, const char* values = "0 0 0 1 0 0 1 1 0 0 1 0")
{
    return std::string("<source id=\"p\"><float_array>") + values + "</float_array><technique_common><accessor " + accessor +
           "/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>";
}

// The id "g" is fixed because kInstance and the skin in SkinOver both refer to it.
std::string Geometry(const std::string& mesh)
{
    return "<library_geometries><geometry id=\"g\"><mesh>" + mesh + "</mesh></geometry></library_geometries>";
}

const char* kInstance = "<node id=\"n\"><instance_geometry url=\"#g\"/></node>";

// Builds a skin over a valid four-point geometry, with one joint and one weight of 0.5. The
// vertexWeights text is cut at its first ">": what comes before completes the opening tag, then
// the two inputs are inserted, then the rest follows. So count="1"><vcount>2</vcount> puts the
// count in the tag and the vcount after the inputs. The text must contain a ">", and joints should
// name one joint, since its accessor count stays 1.
std::string SkinOver(const std::string& vertexWeights, const char* joints = "j")
{
    return "<library_controllers><controller id=\"c\"><skin source=\"#g\"><source id=\"cj\"><IDREF_array>" + std::string(joints) +
           "</IDREF_array><technique_common><accessor count=\"1\"/></technique_common></source><source id=\"cw\"><float_array>"
           "0.5</float_array><technique_common><accessor count=\"1\"/></technique_common></source><joints><input semantic=\"JOINT\" "
           "source=\"#cj\"/></joints><vertex_weights " + vertexWeights.substr(0, vertexWeights.find('>') + 1) +
           "<input semantic=\"JOINT\" source=\"#cj\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#cw\" offset=\"1\"/>" +
           vertexWeights.substr(vertexWeights.find('>') + 1) + "</vertex_weights></skin></controller></library_controllers>" +
           Geometry(Positions("count=\"4\" stride=\"3\"") +
                    "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>");
}

TEST_F(ColladaBadInputTest, EveryCaseEndsWithItsStatus)
{
    struct Case {
        const char* name;
        std::string document;
        // The expected result of Read. In this table a source that disagrees with its accessor, or
        // holds text where numbers belong, fails the whole read. Damage in primitives, skin
        // weights or controller links does not, and neither does an empty root.
        bool ok;
        // Text that has to appear in the log. A null pointer means the log is not checked for that
        // case, not that nothing was logged.
        const char* logged;
    };
    // The valid primitive for the cases whose fault lies in the position source, so that nothing
    // else in the document can cause the failure.
    const std::string triangle = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>";
    // The numbers are chosen against the 12 position values. Count 3 with stride 3 covers only 9
    // of them, and count 400000 would need 1200000. The vcount row asks for 3 + 3 + 1000000
    // corners from five indices, and the next row has five indices for tuples of two. The skin
    // rows give 9 weighted vertices to a geometry of 4, and use joint 7 where one joint exists.
    // Controllers "a" and "b" name each other as source, so following them never reaches a
    // geometry.
    const Case cases[] = {
        {"count beyond the values", ColladaDocument(Geometry(Positions("count=\"4000000000\" stride=\"3\"") + triangle), kInstance),
         false, nullptr},
        {"count that the text cannot hold", ColladaDocument(Geometry(Positions("count=\"400000\" stride=\"3\"") + triangle), kInstance),
         false, nullptr},
        {"stride 0", ColladaDocument(Geometry(Positions("count=\"4\" stride=\"0\"") + triangle), kInstance), false, nullptr},
        {"negative stride", ColladaDocument(Geometry(Positions("count=\"4\" stride=\"-3\"") + triangle), kInstance), false, nullptr},
        {"more values than announced", ColladaDocument(Geometry(Positions("count=\"3\" stride=\"3\"") + triangle), kInstance), false,
         nullptr},
        {"vcount beyond the p tuples",
         ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"") + "<polylist count=\"3\"><input semantic=\"VERTEX\" "
                                  "source=\"#v\"/><vcount>3 3 1000000</vcount><p>0 1 2 1 2</p></polylist>"),
                         kInstance),
         true, nullptr},
        {"p not a multiple of the tuple",
         ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"") + "<triangles count=\"1\"><input semantic=\"VERTEX\" "
                                  "source=\"#v\" offset=\"0\"/><input semantic=\"COLOR\" source=\"#p\" offset=\"1\"/>"
                                  "<p>0 0 1 0 2</p></triangles>"),
                         kInstance),
         true, nullptr},
        {"negative offset",
         ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"") + "<triangles count=\"1\"><input semantic=\"VERTEX\" "
                                  "source=\"#v\" offset=\"-1\"/><p>0 1 2</p></triangles>"),
                         kInstance),
         true, "ERROR: Invalid input offset in geometry \"g\""},
        {"huge set", ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"") +
                                              "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                                              "<input semantic=\"TEXCOORD\" source=\"#p\" offset=\"0\" set=\"2000000000\"/>"
                                              "<p>0 1 2</p></triangles>"),
                                     kInstance),
         true, nullptr},
        {"negative index",
         ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"") +
                                  "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 -1 2</p></triangles>"),
                         kInstance),
         true, "ERROR: Index out of range in geometry \"g\""},
        {"huge weight count",
         ColladaDocument(SkinOver("count=\"4000000000\"><vcount>1</vcount><v>0 0</v>"), "<node id=\"j\"/><node id=\"n\">"
                                  "<instance_controller url=\"#c\"/></node>"),
         true, nullptr},
        {"weights beyond the geometry",
         ColladaDocument(SkinOver("count=\"9\"><vcount>1 1 1 1 1 1 1 1 1</vcount><v>0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0</v>"),
                         "<node id=\"j\"/><node id=\"n\"><instance_controller url=\"#c\"/></node>"),
         true, "weights more vertices than its geometry has"},
        {"joint index beyond the joints",
         ColladaDocument(SkinOver("count=\"1\"><vcount>2</vcount><v>1 0 7 0</v>"),
                         "<node id=\"j\"/><node id=\"n\"><instance_controller url=\"#c\"/></node>"),
         true, nullptr},
        {"controllers in a loop",
         ColladaDocument("<library_controllers><controller id=\"a\"><skin source=\"#b\"/></controller><controller id=\"b\">"
                         "<morph source=\"#a\"/></controller></library_controllers>",
                         "<node id=\"n\"><instance_controller url=\"#a\"/></node>"),
         true, "cannot be resolved to a geometry"},
        {"matrix animation that cannot be read",
         ColladaDocument("<library_animations><animation id=\"m\"><source id=\"mi\"><float_array>0 1 2</float_array>"
                         "<technique_common><accessor count=\"2\"/></technique_common></source><source id=\"mo\"><float_array>"
                         "1</float_array><technique_common><accessor count=\"2\" stride=\"16\"/></technique_common></source>"
                         "<sampler id=\"ms\"><input semantic=\"INPUT\" source=\"#mi\"/><input semantic=\"OUTPUT\" source=\"#mo\"/>"
                         "</sampler><channel source=\"#ms\" target=\"n/matrix\"/></animation></library_animations>",
                         "<node id=\"n\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>"),
         false, nullptr},
        {"empty root", "<COLLADA/>", true, "There is no <scene>"},
        {"text in numbers", ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"", "a b c d e f g h i j k l") + triangle),
                                            kInstance),
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one manager and so one log. Without clearing it, a message from an
        // earlier case could satisfy the check of a later one.
        manager->GetNotificationLog()->ClearOccurrences();
        manager->GetNotificationLog()->ClearCategories();
        EXPECT_EQ(Read(c.document), c.ok) << status.Message();
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
    }
}

TEST_F(ColladaBadInputTest, JointsBeyondTheListAddNothingAndMorphsStopAtTheShorterList)
{
    // The one vertex has two joint and weight pairs, (1, 0) and (0, 0). Joint 1 lies past the
    // single-entry joint list and is dropped; joint 0 is kept. That leaves one cluster with one
    // control point.
    ASSERT_TRUE(Read(ColladaDocument(SkinOver("count=\"1\"><vcount>2</vcount><v>1 0 0 0</v>"),
                                     "<node id=\"j\"/><node id=\"n\"><instance_controller url=\"#c\"/></node>")));
    // The cast is unchecked and relies on the deformer at this position being the skin that
    // SkinOver describes.
    auto* skin = static_cast<KrzSkin*>(Node("n")->GetMesh()->DeformerAt(0, 1));
    // This has to stop the test on a mismatch, because the next line uses cluster 0.
    ASSERT_EQ(skin->GetClusterCount(), 1);
    EXPECT_EQ(skin->GetCluster(0)->GetControlPointIndicesCount(), 1);
}

TEST_F(ColladaBadInputTest, ShortMemoryEndsTheReadCleanly)
{
    const std::string document =
        ColladaDocument(Geometry(Positions("count=\"4\" stride=\"3\"") +
                                 "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>"),
                        kInstance);
    // The document goes to disk once, and each run below opens that same file.
    const std::string path = Write(document);
    // A first read registers the classes and templates it meets; those stay with the manager.
    ASSERT_TRUE(Read(document));
    // Every allocation of the read fails once in turn and each read ends without a crash. The
    // blocks of a run are not counted: objects grow their classes' shared tables, which stay; what
    // a read truly loses the leak check at exit reports.
    bool completed = false;
    // Each pass moves the failure one allocation further. Once index is past the last allocation
    // of a run, nothing fails and the loop ends. The upper bound keeps a read that never gets that
    // far from looping forever, and the check after the loop then reports it.
    for (int index = 0; index < 100000 && !completed; ++index) {
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        KrzScene* target = nullptr;
        {
            // The target scene is created under a pause and before the failure is armed, so it is
            // not what runs out of memory. DestroyAll below uses it without a null check.
            krztest::KrzAllocFailurePause pause;
            target = KrzScene::Create(manager, "target");
        }
        krztest::KrzTestAllocHooks::FailNth(index);
        KrzStatus local;
        // Creating the reader is part of what may fail, so it can come back null, and the next
        // line tests for that. The outcome of the read is ignored, since this test only asks that
        // each run ends in order.
        KrzColladaReader* failing = KrzNewFormatHandler<KrzColladaReader>(manager, 0, &local);
        if (failing && failing->OpenFile(path.c_str())) failing->ReadDocument(target);
        KrzDestroyFormatHandler(failing);
        // Taken after the reader is destroyed, so a failure injected during its teardown counts
        // too, and before the hooks are switched off. Zero means the whole run went through
        // without an injected failure.
        completed = krztest::KrzTestAllocHooks::Counts().injectedFailures == 0;
        // Failing stops before the scene is emptied, so the clean-up cannot be hit by the injected
        // failure.
        krztest::KrzTestAllocHooks::StopFailing();
        target->DestroyAll();
    }
    EXPECT_TRUE(completed);
}

// With each allocation of an open and read failing in turn, the read gives the whole scene (its
// axes, take and mesh included) or fails for memory; never a scene with parts left out.
TEST_F(ColladaBadInputTest, ShortMemoryFailsTheReadOrGivesTheWholeScene)
{
    // Besides the mesh, the document has an up axis, a unit, a title and an animation clip, so
    // that a part dropped on the way makes the scene differ from the complete one.
    const std::string path = Write(ColladaDocument(
        Geometry(Positions("count=\"4\" stride=\"3\"") +
                 "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>") +
            "<library_animation_clips><animation_clip id=\"walk\"/></library_animation_clips>",
        kInstance, "<up_axis>Z_UP</up_axis><unit meter=\"0.01\"/><title>quad</title>"));
    // The fixture's own reader must not exist yet; this test works only with the local readers
    // below.
    ASSERT_TRUE(reader == nullptr);
    // The reference scene, read with no failures injected. It must stay alive until the comparison
    // has finished, so it is destroyed at the very end.
    KrzScene* whole = KrzScene::Create(manager, "whole");
    {
        // The inner scope destroys this reader before the failing runs begin.
        KrzColladaReader first(manager, 0, &status);
        ASSERT_TRUE(first.OpenFile(path.c_str()) && first.ReadDocument(whole)) << status.Message();
    }
    // The callback builds a new reader for each call, so nothing carries over from a failed run.
    // It reports through the status it is handed and not the fixture's, and returns true only if
    // both the open and the read succeed.
    const krztest::KrzShortMemoryReadResult result =
        krztest::KrzExpectWholeOrShortMemory(manager, whole, [&](KrzScene* copy, KrzStatus& local) {
            KrzColladaReader failing(manager, 0, &local);
            return failing.OpenFile(path.c_str()) && failing.ReadDocument(copy);
        });
    EXPECT_TRUE(result.completed);
    // At least one run must have failed; otherwise the test would also pass if no injected failure
    // ever reached the reader.
    EXPECT_GT(result.failed, 0);
    whole->Destroy(true);
}

} // namespace
