// The 3DS reader: files built from toolkit records, read through the importer.
#include "Krz3dsSceneTestSupport.h"

#include "scene/animation/filters/KrzCurveFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace krzsdk;

namespace krz3ds {
namespace {

using ReaderTest = Krz3dsSceneTest;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A mesh record of the vertices and faces given (each face a vertex triple), all in group mask 1
// unless masks are given.
void PutMesh(Krz3dsDatabase* db, const char* name, const std::vector<Krz3dsPoint>& vertices,
             const std::vector<std::array<int, 3>>& faces, const std::vector<std::uint32_t>& masks = {},
             std::uint32_t extraArrays = 0)
{
    // The record lives only inside this helper: it is allocated, filled, put and released here, so
    // a caller has nothing but the database to look after.
    Krz3dsMesh* mesh = nullptr;
    // The counts are cast to 16 bits, so lists of more than 65535 entries would wrap. The
    // smoothing array is asked for only when masks are given, which is why the loop below writes
    // smoothingGroups under the same condition.
    Krz3dsInitMesh(&mesh, static_cast<std::uint16_t>(vertices.size()), static_cast<std::uint16_t>(faces.size()),
                   (masks.empty() ? 0u : Krz3dsSmoothingArray) | extraArrays);
    std::strcpy(mesh->name, name);
    for (std::size_t i = 0; i < vertices.size(); ++i) mesh->vertices[i] = vertices[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        mesh->faces[f] = Krz3dsFace{static_cast<std::uint16_t>(faces[f][0]), static_cast<std::uint16_t>(faces[f][1]),
                                    static_cast<std::uint16_t>(faces[f][2]), 7};
        // There must be one mask for each face: a non-empty list shorter than the faces would be
        // read past its end here.
        if (!masks.empty()) mesh->smoothingGroups[f] = masks[f];
    }
    Krz3dsPutMesh(db, mesh);
    Krz3dsReleaseMesh(&mesh);
}

const std::vector<Krz3dsPoint> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// A cube of 8 vertices and 12 faces, two per side.
const std::vector<Krz3dsPoint> kCubePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Faces 2k and 2k + 1 are the two triangles of one side. The smoothing test derives its masks from
// f / 2, so reordering these triples would mix the sides up.
const std::vector<std::array<int, 3>> kCubeFaces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                                    {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

// Gives the node that imported objects hang from, whichever way the ReferenceNode option is set:
// Krz_Root when the import made one, otherwise the scene root. Tests can therefore look up
// children without knowing the option.
KrzNode* Top(KrzScene* scene)
{
    KrzNode* root = scene->GetRootNode();
    KrzNode* reference = root->FindChild("Krz_Root", false);
    return reference ? reference : root;
}

// Walks the object's own properties and adds up the animation curve nodes connected to each. Zero
// means that nothing on this object is animated; a node's attribute, such as its light or camera,
// is a separate object and is not covered.
int CurveNodeCount(KrzObject* object)
{
    int count = 0;
    for (KrzProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
        count += p.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId));
    return count;
}

// With no motion records in the file, the reader has to build nodes straight from the mesh, light
// and camera records. Transforms must then stay at identity and no property may receive a curve
// node.
TEST_F(ReaderTest, FileWithoutKeyframerGivesOneNodePerObjectWithDefaults)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "TRI", kTriangle, {{0, 1, 2}});
    Krz3dsLight* light = nullptr;
    Krz3dsInitOmnilight(&light);
    std::strcpy(light->name, "LAMP");
    // The file's multiplier is a fraction and the scene's intensity a percentage, so 0.5 is
    // expected back as 50.
    light->multiplier = 0.5f;
    Krz3dsPutOmnilight(db, light);
    Krz3dsReleaseLight(&light);
    Krz3dsInitSpotlight(&light);
    std::strcpy(light->name, "SPOT");
    Krz3dsPutSpotlight(db, light);
    Krz3dsReleaseLight(&light);
    Krz3dsCamera* camera = nullptr;
    Krz3dsInitCamera(&camera);
    std::strcpy(camera->name, "CAM");
    Krz3dsPutCamera(db, camera);
    Krz3dsReleaseCamera(&camera);
    KrzScene* scene = Import(SaveFile());

    KrzNode* top = Top(scene);
    // The order checked is meshes, omni lights, spotlights, cameras. A spotlight or camera brings
    // a second node for its target, named after it with ".Target" and placed directly behind it.
    EXPECT_EQ(ChildNames(top), (std::vector<std::string>{"TRI", "LAMP", "SPOT", "SPOT.Target", "CAM", "CAM.Target"}));
    for (const char* name : {"TRI", "LAMP", "SPOT", "CAM"}) {
        SCOPED_TRACE(name);
        KrzNode* node = Child(top, name);
        ASSERT_NE(node, nullptr);
        Vec3Near(node->LclTranslation.GetVector(), 0, 0, 0);
        Vec3Near(node->LclRotation.GetVector(), 0, 0, 0);
        Vec3Near(node->LclScaling.GetVector(), 1, 1, 1);
        EXPECT_EQ(CurveNodeCount(node), 0);
    }
    ASSERT_NE(Child(top, "TRI")->GetMesh(), nullptr);
    KrzLight* lamp = Child(top, "LAMP")->GetLight();
    ASSERT_NE(lamp, nullptr);
    Vec3Near(lamp->Color.GetVector(), 1, 1, 1);
    EXPECT_DOUBLE_EQ(lamp->Intensity.GetDouble(), 50.0);
    EXPECT_EQ(lamp->LightType.GetEnum(), 0);
    KrzLight* spot = Child(top, "SPOT")->GetLight();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->LightType.GetEnum(), 2);
    EXPECT_DOUBLE_EQ(spot->OuterAngle.GetDouble(), 45.0);
    EXPECT_EQ(Child(top, "SPOT")->GetTarget(), Child(top, "SPOT.Target"));
    KrzCamera* cam = Child(top, "CAM")->GetCamera();
    ASSERT_NE(cam, nullptr);
    EXPECT_DOUBLE_EQ(cam->FieldOfView.GetDouble(), 45.0);
    EXPECT_DOUBLE_EQ(cam->Roll.GetDouble(), 0.0);
    EXPECT_NE(Child(top, "CAM.Target")->GetMarker(), nullptr);
    // No keys anywhere: the take spans frames 0 to 150.
    KrzTakeInfo* take = scene->GetTakeInfo("Take 001");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->localTimeSpan.start.Get(), 0);
    // The file counts 30 frames to the second, so the default 150 frames last 150 / 30 = 5
    // seconds.
    EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), 5.0, 1e-9);
    EXPECT_STREQ(scene->ActiveAnimStackName.GetString().Text(), "Take 001");
}

// ---------------------------------------------------------------------------------------------
// Keyframer

struct Motion {
    // Describes one object motion for PutMotion. Values are flat lists: three floats a key for
    // positions and scales, four for rotations (the angle in radians, then the axis). The defaults
    // give a motion without keys, parent or instance name. Designated initializers must follow the
    // order of declaration, so moving a field breaks the tests that name them.
    const char* name;
    const char* parent = "";
    const char* instance = "";
    std::array<float, 3> pivot{0, 0, 0};
    std::vector<int> positionFrames = {};
    std::vector<float> positions = {};
    std::vector<int> rotationFrames = {};
    std::vector<float> rotations = {};
    std::vector<int> scaleFrames = {};
    std::vector<float> scales = {};
};

// Writes the frame of each key, then copies all values in one run into the track's float storage.
// Nothing is checked: the track must have been created with at least as many keys as there are
// frames, and values must fit them. Two position keys, for example, take six floats.
void SetTrack(Krz3dsTrack& track, const std::vector<int>& frames, const std::vector<float>& values)
{
    for (std::size_t i = 0; i < frames.size(); ++i) track.keys[i].frame = frames[i];
    std::copy(values.begin(), values.end(), Krz3dsTrackFloats(track));
}

void PutMotion(Krz3dsDatabase* db, const Motion& m)
{
    Krz3dsObjectMotion* motion = nullptr;
    // The key counts come from the frame lists, so each track has exactly the room that SetTrack
    // fills below. An empty list makes a track without keys.
    Krz3dsInitObjectMotion(&motion, static_cast<std::uint32_t>(m.positionFrames.size()),
                           static_cast<std::uint32_t>(m.rotationFrames.size()),
                           static_cast<std::uint32_t>(m.scaleFrames.size()), 0, 0);
    std::strcpy(motion->name, m.name);
    std::strcpy(motion->parent, m.parent);
    std::strcpy(motion->instanceName, m.instance);
    for (int c = 0; c < 3; ++c) motion->pivot[c] = m.pivot[c];
    SetTrack(motion->positionTrack, m.positionFrames, m.positions);
    SetTrack(motion->rotationTrack, m.rotationFrames, m.rotations);
    SetTrack(motion->scaleTrack, m.scaleFrames, m.scales);
    Krz3dsPutObjectMotion(db, motion);
    Krz3dsReleaseObjectMotion(&motion);
}

// Puts mesh settings that differ from the toolkit's initial ones only in the master scale. Tests
// use it to make the reader's scale factor something they can predict.
void PutMasterScale(Krz3dsDatabase* db, float scale)
{
    Krz3dsMeshSettings* settings = nullptr;
    Krz3dsInitMeshSettings(&settings);
    settings->masterScale = scale;
    Krz3dsPutMeshSettings(db, settings);
    Krz3dsReleaseMeshSettings(&settings);
}

// Switches off what would blur a comparison with the file's numbers: the extra Krz_Root node, the
// conversion by 2.54 and the key reducer. The master scale still applies, and without the
// reference node it goes into points and translations.
const Options kPlain = {{"ReferenceNode", false}, {"Rescaling", false}, {"Filter", false}};

// Finds the curve of one channel on the first layer of "Take 001". A scene without that stack or
// layer yields null instead of a crash, so callers assert on the result before they read keys.
KrzAnimCurve* CurveOf(KrzProperty property, KrzScene* scene, const char* channel)
{
    KrzAnimStack* stack = scene->FindAnimStack("Take 001");
    KrzAnimLayer* layer = stack ? stack->AnimLayerAt(0) : nullptr;
    return layer ? property.GetCurve(layer, channel, nullptr, false) : nullptr;
}

// Covers how motion records turn into a hierarchy. A node is named by the record name, plus a dot
// and the instance name if there is one, and a parent is looked up by that joined name: "$$$DUMMY"
// with instance "GRP" is found as "$$$DUMMY.GRP".
TEST_F(ReaderTest, NodesTakeInstanceNamesAndParentsAndOrphansGoUnderTheTop)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "BOX", kTriangle, {{0, 1, 2}});
    PutMotion(db, {.name = "$$$DUMMY", .instance = "GRP"});
    PutMotion(db, {.name = "BOX", .parent = "$$$DUMMY.GRP", .instance = "B"});
    PutMotion(db, {.name = "BOX"});
    // This motion has neither a mesh record nor an existing parent. It must still become a node,
    // attached to the top rather than dropped.
    PutMotion(db, {.name = "LOST", .parent = "NOSUCH"});
    KrzScene* scene = Import(SaveFile());
    KrzNode* top = Top(scene);
    EXPECT_EQ(ChildNames(top), (std::vector<std::string>{"$$$DUMMY.GRP", "BOX", "LOST"}));
    KrzNode* group = Child(top, "$$$DUMMY.GRP");
    EXPECT_EQ(ChildNames(group), std::vector<std::string>{"BOX.B"});
    EXPECT_EQ(group->GetNodeAttribute(), nullptr);
    // Both instances of BOX carry its one mesh.
    ASSERT_NE(Child(top, "BOX")->GetMesh(), nullptr);
    EXPECT_EQ(Child(group, "BOX.B")->GetMesh(), Child(top, "BOX")->GetMesh());
}

TEST_F(ReaderTest, TracksBecomeCurvesOfTheTakeInFileFrameOrder)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMasterScale(db, 2.0f);
    PutMesh(db, "BOX", kTriangle, {{0, 1, 2}});
    // Frames must rise: the second 10 repeats a frame and 5 goes back, so both are dropped with
    // their values. What remains is (1, 2, 3) at 0, (4, 5, 6) at 10 and (2, 2, 2) at 20.
    PutMotion(db, {.name = "BOX",
                   .positionFrames = {0, 10, 10, 5, 20},
                   .positions = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 2, 2, 2},
                   .scaleFrames = {0, 60},
                   .scales = {1, 2, 3, 1, 1, 1}});
    KrzScene* scene = Import(SaveFile(), kPlain);
    KrzNode* box = Child(Top(scene), "BOX");
    ASSERT_NE(box, nullptr);
    // A file position (x, y, z) becomes (x, z, -y) times the master scale: (1, 2, 3) x 2 gives (2,
    // 6, -4). Scaling swaps the same two axes but has no sign change and no factor, so (1, 2, 3)
    // gives (1, 3, 2).
    Vec3Near(box->LclTranslation.GetVector(), 2, 6, -4);
    Vec3Near(box->LclScaling.GetVector(), 1, 3, 2);
    // Keys at frames 0, 10 (the first of them) and 20, at consecutive indexes and nothing more.
    KrzAnimCurve* x = CurveOf(box->LclTranslation, scene, "X");
    KrzAnimCurve* z = CurveOf(box->LclTranslation, scene, "Z");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 3);
    const double times[] = {0.0, 1.0 / 3.0, 2.0 / 3.0};
    // The kept keys through the same mapping: x is 1, 4, 2 doubled, and z is the negated file y of
    // 2, 5, 2 doubled. Values of a dropped key would show up here as well as in the count.
    const float xs[] = {2, 8, 4}, zs[] = {-4, -10, -4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(x->KeyGetTime(i).GetSecondDouble(), times[i], 1e-9);
        EXPECT_FLOAT_EQ(x->KeyGetValue(i), xs[i]);
        EXPECT_FLOAT_EQ(z->KeyGetValue(i), zs[i]);
    }
    // The take spans the keys: frames 0 to 60, 2 seconds.
    KrzTakeInfo* take = scene->GetTakeInfo("Take 001");
    ASSERT_NE(take, nullptr);
    EXPECT_NEAR(take->localTimeSpan.start.GetSecondDouble(), 0.0, 1e-9);
    EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), 2.0, 1e-9);
    EXPECT_EQ(take->referenceTimeSpan, take->localTimeSpan);
}

// Rotation keys in the file are relative, each one turning on from the orientation before it,
// while curves hold absolute angles. Two keys of 30 degrees about the file's z axis must therefore
// read as -30 and then -60 about Y, not as -30 twice.
TEST_F(ReaderTest, RotationKeysTurnOnFromTheKeyBefore)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "BOX", kTriangle, {{0, 1, 2}});
    const float angle = static_cast<float>(30 * kDegree);
    PutMotion(db, {.name = "BOX", .rotationFrames = {0, 10}, .rotations = {angle, 0, 0, 1, angle, 0, 0, 1}});
    KrzScene* scene = Import(SaveFile(), kPlain);
    KrzNode* box = Child(Top(scene), "BOX");
    ASSERT_NE(box, nullptr);
    Vec3Near(box->LclRotation.GetVector(), 0, -30, 0, 1e-4);
    const double expected[2][3] = {{0, -30, 0}, {0, -60, 0}};
    for (int c = 0; c < 3; ++c) {
        KrzAnimCurve* curve = CurveOf(box->LclRotation, scene, c == 0 ? "X" : c == 1 ? "Y" : "Z");
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        EXPECT_NEAR(curve->KeyGetTime(1).GetSecondDouble(), 1.0 / 3.0, 1e-9);
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(curve->KeyGetValue(k), expected[k][c], 1e-3);
    }
}

// A rotation track of one taken key (the second key, at the same frame, is dropped): each curve
// holds that key, with or without the key reducer, and is what the unroll filter leaves of it.
// One key spans no interval: the take keeps its default span, as the root's own walk finds none.
TEST_F(ReaderTest, ARotationOfOneTakenKeyIsThatKeyAsTheUnrollFilterLeavesIt)
{
    // Both keys sit at frame 6, which is 6 / 30 = 0.2 seconds. The second has another axis, so
    // taking it in place of the first, or on top of it, would change the values compared below.
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "BOX", kTriangle, {{0, 1, 2}});
    const float angle = static_cast<float>(200 * kDegree);
    PutMotion(db, {.name = "BOX", .rotationFrames = {6, 6}, .rotations = {angle, 1, 0, 0, angle, 0, 0, 1}});
    const std::string path = SaveFile();
    // The same saved file is imported twice, so the key reducer is the only difference between the
    // two rounds.
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "key reducer" : "no key reducer");
        KrzScene* scene = Import(path, {{"ReferenceNode", false}, {"Rescaling", false}, {"Filter", reduce}});
        KrzNode* box = Child(Top(scene), "BOX");
        ASSERT_NE(box, nullptr);
        const KrzVectorTemplate3<double> first = box->LclRotation.GetVector();
        KrzAnimCurve* curves[3] = {};
        float read[3] = {};
        for (int c = 0; c < 3; ++c) {
            curves[c] = CurveOf(box->LclRotation, scene, c == 0 ? "X" : c == 1 ? "Y" : "Z");
            ASSERT_NE(curves[c], nullptr);
            ASSERT_EQ(curves[c]->KeyGetCount(), 1);
            EXPECT_NEAR(curves[c]->KeyGetTime(0).GetSecondDouble(), 0.2, 1e-9);
            EXPECT_NEAR(curves[c]->KeyGetValue(0), first[c], 1e-4);
            // Time 0 lies before the only key at 0.2 seconds. The curve has to hold the key's
            // value there, equal to the node's static rotation.
            EXPECT_NEAR(curves[c]->Evaluate(KrzTimeValue(0)), first[c], 1e-4);
            read[c] = curves[c]->KeyGetValue(0);
        }
        KrzUnrollFilter unroll;
        unroll.SetTestForPath(true);
        unroll.SetQualityTolerance(0.25);
        // The filter is run again on the imported curves, and the comparison after it is exact,
        // without a tolerance: a single key has no predecessor to be unrolled against, so its
        // value must come back unchanged.
        EXPECT_TRUE(unroll.Apply(curves, 3, nullptr));
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(curves[c]->KeyGetCount(), 1);
            EXPECT_EQ(curves[c]->KeyGetValue(0), read[c]) << c;
        }
        KrzTimeRange walked;
        EXPECT_FALSE(scene->GetRootNode()->GetAnimationInterval(walked, scene->FindAnimStack("Take 001"), 0));
        KrzTakeInfo* take = scene->GetTakeInfo("Take 001");
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->localTimeSpan.start, KrzTimeValue(0));
        EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), 5.0, 1e-9);
    }
}

// Turning animation off must not lose the pose: the first position key still becomes the static
// translation, (1, 2, 3) mapped to (1, 3, -2). Neither a stack nor a curve node may be made for
// it.
TEST_F(ReaderTest, AnimationOffSetsTheFirstKeysAndMakesNoStack)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "BOX", kTriangle, {{0, 1, 2}});
    PutMotion(db, {.name = "BOX", .positionFrames = {0, 30}, .positions = {1, 2, 3, 4, 5, 6}});
    Options options = kPlain;
    options.push_back({"Animation", false});
    KrzScene* scene = Import(SaveFile(), options);
    Vec3Near(Child(Top(scene), "BOX")->LclTranslation.GetVector(), 1, 3, -2);
    EXPECT_EQ(scene->FindAnimStack("Take 001"), nullptr);
    EXPECT_EQ(CurveNodeCount(Child(Top(scene), "BOX")), 0);
}

TEST_F(ReaderTest, ScaleFactorTable)
{
    struct Case {
        float masterScale;
        bool rescaling;
        double factor;
    };
    // With rescaling the factor is the master scale times 2.54, and 0 counts as 1: 10 gives 25.4
    // and 0 gives 2.54. Without rescaling a positive master scale is used as it is, so 4 stays 4,
    // and -3 falls back to 1.
    for (const Case& c : {Case{10.0f, true, 25.4}, Case{0.0f, true, 2.54}, Case{-3.0f, false, 1.0}, Case{4.0f, false, 4.0}}) {
        SCOPED_TRACE(c.masterScale);
        // The toolkit is reset before each new database, here and in the second half of the loop,
        // so that no case builds on the state of the one before.
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = NewDatabase();
        PutMasterScale(db, c.masterScale);
        PutMesh(db, "TRI", kTriangle, {{0, 1, 2}});
        // With the reference node, "Krz_Root" carries the factor and the points stay.
        KrzScene* scene = Import(SaveFile(), {{"Rescaling", c.rescaling}});
        KrzNode* reference = scene->GetRootNode()->FindChild("Krz_Root", false);
        ASSERT_NE(reference, nullptr);
        Vec3Near(reference->LclScaling.GetVector(), c.factor, c.factor, c.factor);
        KrzMesh* mesh = Child(reference, "TRI")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        // Point 1 of the triangle is (1, 0, 0). Its x is untouched by the axis change, so it shows
        // directly whether the factor went into the points: 1 here, the factor itself in the
        // second half.
        EXPECT_NEAR(mesh->GetControlPoints()[1].x, 1.0, 1e-6);
        // Without it the points are scaled.
        Krz3dsResetToolkit();
        db = NewDatabase();
        PutMasterScale(db, c.masterScale);
        PutMesh(db, "TRI", kTriangle, {{0, 1, 2}});
        scene = Import(SaveFile(), {{"Rescaling", c.rescaling}, {"ReferenceNode", false}});
        mesh = Child(scene->GetRootNode(), "TRI")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_NEAR(mesh->GetControlPoints()[1].x, c.factor, 1e-5);
    }
}

// A light or camera record of the name, put in the database.
template <typename Record>
void PutNamed(Krz3dsDatabase* db, const char* name, void (*init)(Record**) noexcept,
              void (*put)(Krz3dsDatabase*, const Record*) noexcept, void (*release)(Record**) noexcept)
{
    // The function pointers select the record kind, which lets one helper serve lights and
    // cameras. Their noexcept is part of the type, so a function without it cannot be passed. The
    // init function has to match the put function, as omni lights and spotlights share one record
    // type.
    Record* record = nullptr;
    init(&record);
    std::strcpy(record->name, name);
    put(db, record);
    release(&record);
}

TEST_F(ReaderTest, TheTakeSpansTheKeysOfEveryAnimatedNodeAndAttribute)
{
    // Keys on an object, a spotlight (its hotspot and its target), a camera's field of view and
    // an orphan: the take spans them all, as the scene's own interval from the root finds it.
    for (const Options& options : {kPlain, Options{{"ReferenceNode", true}, {"Filter", true}}}) {
        SCOPED_TRACE(options[0].second ? "reference node, filter" : "plain");
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = NewDatabase();
        PutMesh(db, "BOX", kTriangle, {{0, 1, 2}});
        PutMotion(db, {.name = "BOX", .positionFrames = {5, 40}, .positions = {0, 0, 0, 1, 2, 3}});
        // The orphan holds the last key of the file, frame 200. If nodes without a found parent
        // were passed over, the take would end at 130, the last key of the camera.
        PutMotion(db, {.name = "LOST", .parent = "NOSUCH", .scaleFrames = {8, 200}, .scales = {1, 1, 1, 2, 2, 2}});
        PutNamed<Krz3dsLight>(db, "SPOT", &Krz3dsInitSpotlight, &Krz3dsPutSpotlight, &Krz3dsReleaseLight);
        PutNamed<Krz3dsCamera>(db, "CAM", &Krz3dsInitCamera, &Krz3dsPutCamera, &Krz3dsReleaseCamera);
        Krz3dsSpotMotion* spot = nullptr;
        // The three counts of 2 make room for the three tracks filled below; tracks with a count
        // of 0 stay empty. The counts must agree with the frame lists given to SetTrack, which
        // does not check them.
        Krz3dsInitSpotMotion(&spot, 2, 0, 2, 0, 0, 2);
        std::strcpy(spot->name, "SPOT");
        SetTrack(spot->positionTrack, {4, 30}, {1, 2, 3, 4, 5, 6});
        // Frame 2 is the earliest key of the file and it sits on the light attribute, not on a
        // node. A span gathered from node transforms alone would start at frame 3, with the
        // target.
        SetTrack(spot->hotspotTrack, {2, 70}, {30, 40});
        SetTrack(spot->targetPositionTrack, {3, 110}, {0, 0, -5, 0, 0, -6});
        Krz3dsPutSpotMotion(db, spot);
        Krz3dsReleaseSpotMotion(&spot);
        Krz3dsCameraMotion* cameraMotion = nullptr;
        Krz3dsInitCameraMotion(&cameraMotion, 0, 2, 0, 0);
        std::strcpy(cameraMotion->name, "CAM");
        SetTrack(cameraMotion->fovTrack, {6, 130}, {45, 60});
        Krz3dsPutCameraMotion(db, cameraMotion);
        Krz3dsReleaseCameraMotion(&cameraMotion);
        KrzScene* scene = Import(SaveFile(), options);
        KrzTakeInfo* take = scene->GetTakeInfo("Take 001");
        ASSERT_NE(take, nullptr);
        KrzTimeRange walked;
        // The span is checked in two independent ways: against the scene's own walk from the root,
        // and against the frames written above, 2 / 30 and 200 / 30 seconds. An error common to
        // both reader and walk would pass the first check but not the second.
        ASSERT_TRUE(scene->GetRootNode()->GetAnimationInterval(walked, scene->FindAnimStack("Take 001"), 0));
        EXPECT_EQ(take->localTimeSpan, walked);
        EXPECT_NEAR(take->localTimeSpan.start.GetSecondDouble(), 2.0 / 30.0, 1e-9);
        EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), 200.0 / 30.0, 1e-9);
        EXPECT_EQ(take->referenceTimeSpan, take->localTimeSpan);
    }
}

// The target has to be a sibling of the light, not its child: as a child it would move along with
// the light it is meant to aim. Both belong under the dummy that the motion record names as
// parent.
TEST_F(ReaderTest, SpotTargetGoesBesideTheLightUnderItsFoundParent)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMotion(db, {.name = "$$$DUMMY", .instance = "GRP"});
    Krz3dsLight* light = nullptr;
    Krz3dsInitSpotlight(&light);
    std::strcpy(light->name, "SPOT");
    Krz3dsPutSpotlight(db, light);
    Krz3dsReleaseLight(&light);
    Krz3dsSpotMotion* motion = nullptr;
    Krz3dsInitSpotMotion(&motion, 1, 0, 1, 0, 0, 1);
    std::strcpy(motion->name, "SPOT");
    std::strcpy(motion->parent, "$$$DUMMY.GRP");
    SetTrack(motion->positionTrack, {0}, {1, 2, 3});
    SetTrack(motion->hotspotTrack, {0}, {30});
    SetTrack(motion->targetPositionTrack, {0}, {0, 0, -5});
    Krz3dsPutSpotMotion(db, motion);
    Krz3dsReleaseSpotMotion(&motion);
    KrzScene* scene = Import(SaveFile(), kPlain);
    KrzNode* group = Child(Top(scene), "$$$DUMMY.GRP");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"SPOT", "SPOT.Target"}));
    KrzNode* spot = Child(group, "SPOT");
    EXPECT_EQ(spot->GetTarget(), Child(group, "SPOT.Target"));
    const KrzVector4& post = spot->GetPostTargetRotation();
    EXPECT_EQ(post.x, 0.0);
    EXPECT_EQ(post.y, 0.0);
    EXPECT_EQ(post.z, 90.0);
    // The hotspot track's first key, 30, replaces the angle of 45 that a spotlight without keys
    // gets.
    EXPECT_DOUBLE_EQ(spot->GetLight()->OuterAngle.GetDouble(), 30.0);
    // The target follows the same axis change as any position: (0, 0, -5) in the file becomes (0,
    // -5, 0).
    Vec3Near(Child(group, "SPOT.Target")->LclTranslation.GetVector(), 0, -5, 0);
}

TEST_F(ReaderTest, InstancesWithAnotherPivotGetAShiftedCopyAndEveryInstanceTheMaterials)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsMaterial* material = nullptr;
    Krz3dsInitMaterial(&material);
    std::strcpy(material->name, "RED");
    Krz3dsPutMaterial(db, material);
    Krz3dsReleaseMaterial(&material);
    Krz3dsMesh* mesh = nullptr;
    Krz3dsInitMesh(&mesh, 3, 1, 0);
    std::strcpy(mesh->name, "BOX");
    for (int i = 0; i < 3; ++i) mesh->vertices[i] = kTriangle[i];
    mesh->faces[0] = Krz3dsFace{0, 1, 2, 7};
    // The count is set before the allocation because that call receives only the mesh and the
    // array kind, so the number of groups has to come from the record. The faces of a group are
    // allocated afterwards, group by group.
    mesh->faceGroupCount = 1;
    Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
    std::strcpy(mesh->faceGroups[0].name, "RED");
    Krz3dsAllocFaceGroupFaces(mesh, 0, 1);
    mesh->faceGroups[0].faceCount = 1;
    Krz3dsPutMesh(db, mesh);
    Krz3dsReleaseMesh(&mesh);
    PutMotion(db, {.name = "BOX", .instance = "A", .pivot = {1, 0, 0}});
    PutMotion(db, {.name = "BOX", .instance = "B", .pivot = {1, 0, 0}});
    // The pivot is taken off the points themselves, so instances can share one mesh only while
    // their pivots agree. A and B do; C has another pivot and needs points of its own.
    PutMotion(db, {.name = "BOX", .instance = "C", .pivot = {0, 0, 1}});
    KrzScene* scene = Import(SaveFile(), kPlain);
    KrzNode* a = Child(Top(scene), "BOX.A");
    KrzNode* b = Child(Top(scene), "BOX.B");
    KrzNode* c = Child(Top(scene), "BOX.C");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetMesh(), b->GetMesh());
    ASSERT_NE(c->GetMesh(), nullptr);
    EXPECT_NE(c->GetMesh(), a->GetMesh());
    // Vertex (1, 0, 0) less each pivot, once: (0, 0, 0) for A and B, (1, -1, 0) for C.
    const KrzVector4 shared = a->GetMesh()->GetControlPoints()[1];
    const KrzVector4 own = c->GetMesh()->GetControlPoints()[1];
    Vec3Near({shared.x, shared.y, shared.z}, 0, 0, 0);
    Vec3Near({own.x, own.y, own.z}, 1, -1, 0);
    // C is included on purpose: the node with the copied mesh must receive its material just like
    // the two that share the first mesh.
    for (KrzNode* node : {a, b, c}) {
        ASSERT_EQ(node->GetMaterialCount(), 1);
        EXPECT_STREQ(node->GetMaterial(0)->GetName(), "RED");
    }
}

// ---------------------------------------------------------------------------------------------
// Meshes

TEST_F(ReaderTest, SmoothingGroupsSplitControlPoints)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> masks;
        bool smoothgroup;
        int points;
    };
    std::vector<std::uint32_t> sides, one(12, 1);
    // Gives each side a mask bit of its own: faces 0 and 1 get 1, faces 2 and 3 get 2, up to 32
    // for faces 10 and 11.
    for (int f = 0; f < 12; ++f) sides.push_back(1u << (f / 2));
    // With six separate masks no corner can be shared between sides, so there are 6 x 4 = 24
    // control points. One common mask keeps the 8 vertices, and so does switching Smoothgroup off,
    // even though the masks still differ.
    for (const Case& c : {Case{"six sides", sides, true, 24}, Case{"one group", one, true, 8},
                          Case{"split off", sides, false, 8}}) {
        SCOPED_TRACE(c.name);
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = NewDatabase();
        PutMesh(db, "CUBE", kCubePoints, kCubeFaces, c.masks);
        KrzScene* scene = Import(SaveFile(), {{"Smoothgroup", c.smoothgroup}, {"ReferenceNode", false}, {"Rescaling", false}});
        KrzMesh* mesh = Child(scene->GetRootNode(), "CUBE")->GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetControlPointsCount(), c.points);
        EXPECT_EQ(mesh->GetPolygonCount(), 12);
        // Only the fully split cube has flat sides. In the other cases a control point serves
        // several sides, and its normal need not lie along an axis.
        if (c.points != 24) continue;
        // Every corner's normal is perpendicular to its side: an axis direction.
        KrzLayerElementArrayTemplate<KrzVector4>* normals = nullptr;
        ASSERT_TRUE(mesh->NormalArray(&normals));
        for (int i = 0; i < c.points; ++i) {
            const KrzVector4 n = normals->GetAt(i);
            // For a unit vector the absolute components add up to 1 only if it lies along an axis.
            // An averaged corner normal such as (1, 1, 1) / sqrt(3) would give about 1.73.
            EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0, 1e-9) << i;
        }
    }
}

// Mask 0 means that a face belongs to no smoothing group. The masks are passed explicitly, so the
// smoothing array exists and the splitting code has to deal with the zeros, instead of being
// bypassed for lack of an array.
TEST_F(ReaderTest, FacesOfMaskZeroShareTheirVertexControlPoints)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "QUAD", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, {0, 0});
    KrzScene* scene = Import(SaveFile(), kPlain);
    KrzMesh* mesh = Child(Top(scene), "QUAD")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // No control point left unused at the origin.
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    // The second face is {0, 2, 3}. Its first two corners must still point at 0 and 2, which shows
    // that control points kept the numbering of the file's vertices.
    EXPECT_EQ(mesh->PolygonVertex(1, 0), 0);
    EXPECT_EQ(mesh->PolygonVertex(1, 1), 2);
}

TEST_F(ReaderTest, MaterialsTexturesAndTheirPlacement)
{
    Krz3dsDatabase* db = NewDatabase();
    struct MaterialEntry {
        const char* name;
        const char* map;
        const char* map2;
    };
    // The entries cover a file used twice as first map (M0, M1), a second map with no first map
    // beside it (M2), and a material that has both (M3).
    const MaterialEntry entries[] = {{"M0", "file.png", ""}, {"M1", "file.png", ""}, {"M2", "", "lost.png"},
                          {"M3", "other.png", "file.png"}};
    for (const MaterialEntry& entry : entries) {
        Krz3dsMaterial* material = nullptr;
        Krz3dsInitMaterial(&material);
        std::strcpy(material->name, entry.name);
        std::strcpy(material->textureMap.name, entry.map);
        std::strcpy(material->texture2Map.name, entry.map2);
        material->shininess = 0.25f;
        material->shininessStrength = 0.75f;
        material->textureMap.amount = 0.5f;
        material->textureMap.tiling = 2;
        material->textureMap.uScale = 2.0f;
        Krz3dsPutMaterial(db, material);
        Krz3dsReleaseMaterial(&material);
    }
    const std::string path = SaveFile();
    KrzScene* scene = Import(path);
    std::vector<std::string> names;
    for (int i = 0; i < scene->GetTextureCount(); ++i) names.push_back(scene->GetTexture(i)->GetName());
    // A name already taken gets the material's index as suffix, and a second map adds ".2":
    // file.png comes back as "file.png-1" for M1 and "file.png-3.2" for M3. M2 adds nothing,
    // because its second map has no first map to go with.
    EXPECT_EQ(names, (std::vector<std::string>{"file.png", "file.png-1", "other.png", "file.png-3.2"}));
    auto* first = static_cast<KrzFileTexture*>(scene->FindTexture("file.png"));
    ASSERT_NE(first, nullptr);
    // The record holds a bare file name. The reader has to resolve it against the folder of the
    // 3DS file, which is the test's temporary folder.
    EXPECT_EQ(std::string(first->GetFileName()), KrzPathClean((mDir.Path() + "/file.png").c_str()).Text());
    EXPECT_DOUBLE_EQ(first->TextureAlpha.GetDouble(), 0.5);
    EXPECT_TRUE(first->UseMaterial.GetBool());
    EXPECT_EQ(first->GetWrapModeU(), 1);
    // uScale 2 at offset 0: the translation ((1 - 1/2) x 0.5) x -2 = -0.5.
    EXPECT_NEAR(first->GetTranslationU(), -0.5, 1e-9);
    EXPECT_NEAR(first->GetScaleU(), 2.0, 1e-9);
    auto* m0 = static_cast<KrzSurfacePhong*>(scene->FindMaterial("M0"));
    ASSERT_NE(m0, nullptr);
    EXPECT_NEAR(m0->ShininessExponent.GetDouble(), 32.0, 1e-9);
    EXPECT_NEAR(m0->SpecularFactor.GetDouble(), 1.0, 1e-6);
    // M2 ended up without a texture but still counts as a material.
    EXPECT_EQ(scene->GetMaterialCount(), 4);
}

TEST_F(ReaderTest, FaceGroupsGiveNodeMaterialsPolygonIndexesAndTextures)
{
    Krz3dsDatabase* db = NewDatabase();
    // The database order is RED, BLUE, while the face groups further down come as BLUE, RED. The
    // difference lets the test tell which of the two orders the node's materials follow.
    for (const char* name : {"RED", "BLUE"}) {
        Krz3dsMaterial* material = nullptr;
        Krz3dsInitMaterial(&material);
        std::strcpy(material->name, name);
        // Only BLUE has a map, so RED serves below as the check that a texture is connected to its
        // own material and no other.
        if (std::strcmp(name, "BLUE") == 0) std::strcpy(material->textureMap.name, "blue.png");
        Krz3dsPutMaterial(db, material);
        Krz3dsReleaseMaterial(&material);
    }
    Krz3dsMesh* mesh = nullptr;
    Krz3dsInitMesh(&mesh, 4, 2, Krz3dsTexVertexArray);
    std::strcpy(mesh->name, "QUAD");
    const Krz3dsPoint points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) mesh->vertices[i] = points[i];
    // Texture vertices for the first three vertices only: the fourth reads (0, 0).
    mesh->texVertexCount = 3;
    for (int i = 0; i < 3; ++i) mesh->texVertices[i] = Krz3dsTexVertex{0.5f, 0.25f};
    mesh->faces[0] = Krz3dsFace{0, 1, 2, 7};
    mesh->faces[1] = Krz3dsFace{0, 2, 3, 7};
    mesh->faceGroupCount = 2;
    Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
    std::strcpy(mesh->faceGroups[0].name, "BLUE");
    Krz3dsAllocFaceGroupFaces(mesh, 0, 2);
    mesh->faceGroups[0].faceCount = 2;
    mesh->faceGroups[0].faces[0] = 1;
    mesh->faceGroups[0].faces[1] = 9;  // beyond the faces: skipped
    std::strcpy(mesh->faceGroups[1].name, "RED");
    Krz3dsAllocFaceGroupFaces(mesh, 1, 1);
    mesh->faceGroups[1].faceCount = 1;
    Krz3dsPutMesh(db, mesh);
    Krz3dsReleaseMesh(&mesh);
    KrzScene* scene = Import(SaveFile(), kPlain);
    KrzNode* node = Child(Top(scene), "QUAD");
    ASSERT_NE(node, nullptr);
    // Node materials are in face group order, so BLUE is 0 and RED is 1. The polygon indexes refer
    // to this list and not to the scene's materials: face 0 is expected to hold 1 and face 1 to
    // hold 0.
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "BLUE");
    EXPECT_STREQ(node->GetMaterial(1)->GetName(), "RED");
    EXPECT_EQ(node->GetShadingMode(), 4);
    KrzMesh* quad = node->GetMesh();
    KrzLayerElementArrayInt* materials = nullptr;
    ASSERT_TRUE(quad->MaterialIndexArray(&materials));
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->GetAt(0), 1);
    EXPECT_EQ(materials->GetAt(1), 0);
    // The texture of the group came to the scene as a connection of its material.
    auto* blue = static_cast<KrzSurfaceLambert*>(node->GetMaterial(0));
    auto* texture = blue->DiffuseColor.GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "blue.png");
    EXPECT_EQ(static_cast<KrzSurfaceLambert*>(node->GetMaterial(1))->DiffuseColor.GetSourceObjectCount(
                  KrzObjectFilter::ObjectClass(KrzTexture::ClassId)),
              0);
    const KrzLayerElementUV* uvElement = quad->LayerAt(0)->GetUVElement(KrzTextureChannelFirst);
    ASSERT_NE(uvElement, nullptr);
    KrzArray<KrzVector2> uvs;
    ASSERT_TRUE(quad->CornerUVs(uvElement->GetName(), uvs));
    // Two triangles give 2 x 3 = 6 corners. Index 0 is vertex 0 with the coordinates written
    // above; index 5 is the last corner of the second face, vertex 3, the one without a texture
    // vertex.
    ASSERT_EQ(uvs.GetCount(), 6);
    EXPECT_EQ(uvs[0], KrzVector2(0.5, 0.25));
    EXPECT_EQ(uvs[5], KrzVector2(0.0, 0.0));
}

// Builds the same file for each row, switches one option off and checks every kind of content, so
// an option that also removes something unrelated is caught.
TEST_F(ReaderTest, OptionsChooseWhatIsRead)
{
    struct Case {
        const char* option;
        bool mesh, material, texture, light, camera, ambient;
    };
    // The flags say what should remain with the named option off. Each option removes just its own
    // kind, except "Material": textures reach the scene through materials, so without materials
    // there are none either.
    const Case cases[] = {
        {nullptr, true, true, true, true, true, true},        {"Mesh", false, true, true, true, true, true},
        {"Material", true, false, false, true, true, true},   {"Texture", true, true, false, true, true, true},
        {"Light", true, true, true, false, true, true},       {"Camera", true, true, true, true, false, true},
        {"AmbientLight", true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "all on");
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = NewDatabase();
        Krz3dsMaterial* material = nullptr;
        Krz3dsInitMaterial(&material);
        std::strcpy(material->name, "RED");
        std::strcpy(material->textureMap.name, "red.png");
        Krz3dsPutMaterial(db, material);
        Krz3dsReleaseMaterial(&material);
        Krz3dsMesh* mesh = nullptr;
        Krz3dsInitMesh(&mesh, 3, 1, Krz3dsTexVertexArray);
        std::strcpy(mesh->name, "BOX");
        for (int i = 0; i < 3; ++i) mesh->vertices[i] = kTriangle[i];
        mesh->faces[0] = Krz3dsFace{0, 1, 2, 7};
        mesh->faceGroupCount = 1;
        Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
        std::strcpy(mesh->faceGroups[0].name, "RED");
        Krz3dsAllocFaceGroupFaces(mesh, 0, 1);
        mesh->faceGroups[0].faceCount = 1;
        Krz3dsPutMesh(db, mesh);
        Krz3dsReleaseMesh(&mesh);
        PutMesh(db, "BARE", kTriangle, {{0, 1, 2}});
        Krz3dsLight* light = nullptr;
        Krz3dsInitOmnilight(&light);
        std::strcpy(light->name, "LAMP");
        Krz3dsPutOmnilight(db, light);
        Krz3dsReleaseLight(&light);
        Krz3dsCamera* camera = nullptr;
        Krz3dsInitCamera(&camera);
        std::strcpy(camera->name, "CAM");
        Krz3dsPutCamera(db, camera);
        Krz3dsReleaseCamera(&camera);
        Options options;
        // An option that is not listed keeps its default, so the first row, which passes none,
        // checks that everything is read unless it is switched off.
        if (c.option) options.push_back({c.option, false});
        KrzScene* scene = Import(SaveFile(), options);
        KrzNode* box = Child(Top(scene), "BOX");
        // The node is expected in every row, even with "Mesh" off: that option removes the
        // geometry but keeps the node in the hierarchy.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetMesh() != nullptr, c.mesh);
        EXPECT_EQ(scene->GetMaterialCount() > 0, c.material);
        // A node's material comes from the face groups of its mesh, so it takes both options to
        // get one.
        EXPECT_EQ(box->GetMaterialCount(), c.mesh && c.material ? 1 : 0);
        EXPECT_EQ(scene->GetTextureCount() > 0, c.texture);
        // A mesh without materials gets none from the read.
        EXPECT_EQ(Child(Top(scene), "BARE")->GetMaterialCount(), 0);
        EXPECT_EQ(Child(Top(scene), "LAMP") != nullptr, c.light);
        EXPECT_EQ(Child(Top(scene), "CAM") != nullptr, c.camera);
        const KrzColor ambient = scene->GetGlobalSettings()->GetAmbientColor();
        EXPECT_NEAR(ambient[0], c.ambient ? 0.39216 : 0.0, 1e-5);
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(ReaderTest, AFaceBeyondTheVerticesFailsTheReadAndTheRestIsRead)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "GOOD", kTriangle, {{0, 1, 2}});
    // The second face names vertex 7 of a mesh that has only 0 to 2. The mesh stands between two
    // good ones, so the test sees both that earlier results survive and that reading goes on after
    // the error.
    PutMesh(db, "BAD", kTriangle, {{0, 1, 2}, {0, 1, 7}});
    PutMesh(db, "LATE", kTriangle, {{2, 1, 0}});
    // Starts as true so that the check below passes only if the import really reported the
    // failure. The same holds for the next test.
    bool result = true;
    KrzStatus status;
    KrzScene* scene = Import(SaveFile(), kPlain, &result, &status);
    EXPECT_FALSE(result);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    EXPECT_STREQ(status.Message(), Krz3dsErrorText(ERR_INVALID_DATA));
    EXPECT_EQ(Child(Top(scene), "GOOD")->GetMesh()->GetPolygonCount(), 1);
    EXPECT_EQ(Child(Top(scene), "LATE")->GetMesh()->GetPolygonCount(), 1);
    // The bad mesh keeps what was built before the bad face.
    KrzMesh* bad = Child(Top(scene), "BAD")->GetMesh();
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->PolygonSize(0), 3);
    // An empty slot table shows that the reader closed its file although the read failed.
    EXPECT_EQ(Krz3dsFiles()->slots, nullptr);
}

// A failed open has to hand the toolkit's own text to the caller's status and then clear the
// toolkit's error list, as the last check shows. Left in place, the error would still be there for
// whoever uses the toolkit next.
TEST_F(ReaderTest, AFileThatWillNotOpenFailsWithTheToolkitsMessage)
{
    bool result = true;
    KrzStatus status;
    Import(mDir.File("missing.3ds"), {}, &result, &status);
    EXPECT_FALSE(result);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), Krz3dsErrorText(ERR_OPENING_FILE));
    EXPECT_EQ(Krz3dsErrorStatus(), nullptr);
}

TEST_F(ReaderTest, AnErrorLeftByAnEarlierToolkitUserDoesNotStopTheRead)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "TRI", kTriangle, {{0, 1, 2}});
    const std::string path = SaveFile();
    // Recorded after the save, so that the read is the first thing to meet the old error. The
    // reader has to drop it instead of taking it for a failure of its own.
    Krz3dsRecordError(ERR_INVALID_ARG);
    KrzScene* scene = Import(path);
    EXPECT_NE(Child(Top(scene), "TRI"), nullptr);
}

TEST_F(ReaderTest, NotAScene)
{
    // Creating and destroying a reader must also work when no status is given; nothing is read
    // with this one.
    auto* reader = KrzNewFormatHandler<Krz3dsReader>(manager, 0, nullptr);
    KrzStatus status;
    KrzDestroyFormatHandler(reader);
    // ReadDocument takes no status argument: its messages arrive in the one given here. That
    // status therefore has to outlive the reader.
    reader = KrzNewFormatHandler<Krz3dsReader>(manager, 0, &status);
    EXPECT_FALSE(reader->ReadDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    EXPECT_FALSE(reader->ReadDocument(document));
    EXPECT_STREQ(status.Message(), "Document not supported");
    KrzDestroyFormatHandler(reader);
    document->Destroy();
}

// ---------------------------------------------------------------------------------------------
// Files no one here wrote

std::filesystem::path SamplesFolder()
{
    // A non-empty environment variable wins over the folder built in by the macro of the same
    // name, so one build can be pointed at other samples. With neither, the path is empty and the
    // caller ends up looking for a relative "3DS" folder.
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    return {};
#endif
}

// Counts as a CI run when the variable is set to anything but an empty string, "0" or "false". The
// comparison is case-sensitive, so "FALSE" would still count as one.
bool OnCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// The nodes a read makes by the records of the file: one per object motion (one per mesh without
// them), per omni motion, two per spot and camera motion; and the nodes carrying a mesh.
void ExpectedCounts(const std::string& path, int& nodes, int& meshNodes)
{
    // The counts leave through references because ASSERT_NE can only be used in a function
    // returning void. It ends just this function, so after a file that will not open the caller
    // carries on with its zeros, and the test is already marked as failed.
    Krz3dsResetToolkit();
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Krz3dsLoadDatabase(file, db);
    const std::uint32_t meshes = Krz3dsMeshCount(db), objects = Krz3dsObjectMotionCount(db);
    const std::uint32_t omnis = Krz3dsOmnilightCount(db), spots = Krz3dsSpotlightCount(db);
    // Motions beyond the number of lights make no node, hence the minimum. Spotlights are capped
    // in the same way, while camera motions are taken as they come.
    const std::uint32_t omniMotions = std::min(omnis, Krz3dsOmniMotionCount(db));
    const std::uint32_t spotMotions = std::min(spots, Krz3dsSpotMotionCount(db));
    const std::uint32_t cameraMotions = Krz3dsCameraMotionCount(db);
    // Motions decide if there are any of that kind, otherwise the plain records do. Three
    // spotlights with two motions give 2 x 2 = 4 nodes, and the same three without motions give 2
    // x 3 = 6.
    nodes = static_cast<int>((objects ? objects : meshes) + (omniMotions ? omniMotions : omnis) +
                             2 * (spotMotions ? spotMotions : spots) +
                             2 * (cameraMotions ? cameraMotions : Krz3dsCameraCount(db)));
    std::vector<std::string> meshNames;
    for (std::uint32_t j = 0; j < meshes; ++j) {
        Krz3dsMesh* mesh = nullptr;
        Krz3dsGetMeshByIndex(db, j, &mesh);
        meshNames.push_back(mesh ? mesh->name : "");
        Krz3dsReleaseMesh(&mesh);
    }
    // Without object motions each mesh makes one node that carries it. With them the count starts
    // at zero and goes up for each motion named like a mesh, so instances of one mesh all count
    // and dummies do not.
    meshNodes = objects ? 0 : static_cast<int>(meshes);
    for (std::uint32_t i = 0; i < objects; ++i) {
        Krz3dsObjectMotion* motion = nullptr;
        Krz3dsGetObjectMotionByIndex(db, i, &motion);
        if (motion && std::find(meshNames.begin(), meshNames.end(), std::string(motion->name)) != meshNames.end())
            ++meshNodes;
        Krz3dsReleaseObjectMotion(&motion);
    }
    // Database and files are let go before the caller imports the same path, so the reader does
    // not start among leftovers of this count.
    Krz3dsReleaseDatabase(&db);
    Krz3dsCloseAllFiles();
    EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
}

TEST_F(ReaderTest, PublicSamplesReadWithTheNodesTheirRecordsGive)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code form does not throw when the folder is missing: it gives an iterator equal to
    // the end, the list stays empty, and the skip or failure below takes over.
    for (const auto& entry : std::filesystem::directory_iterator(SamplesFolder() / "3DS", error)) {
        std::string extension = entry.path().extension().string();
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char may hold for non-ASCII letters. Lower case lets ".3DS" and ".3ds"
        // both match.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".3ds") files.push_back(entry.path());
    }
    if (files.empty()) {
        // Missing samples are acceptable on a developer's machine, where the test is skipped. On
        // CI a skip could go unnoticed, so there it is a failure.
        if (OnCi()) FAIL() << "no 3DS samples in " << SamplesFolder();
        GTEST_SKIP() << "no 3DS samples in " << SamplesFolder();
    }
    // Directory iteration has no fixed order; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.string());
        int nodes = 0, meshNodes = 0;
        ExpectedCounts(path.string(), nodes, meshNodes);
        bool result = false;
        KrzStatus status;
        KrzScene* scene = Import(path.string(), {}, &result, &status);
        EXPECT_TRUE(result) << status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::Success);
        int made = 0, withMesh = 0;
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            KrzNode* node = scene->GetNode(i);
            // The import uses default options, so it adds Krz_Root. Neither that node nor the
            // scene root comes from a record of the file, and ExpectedCounts leaves both out.
            if (node == scene->GetRootNode() || std::strcmp(node->GetName(), "Krz_Root") == 0) continue;
            ++made;
            if (node->GetMesh()) ++withMesh;
        }
        EXPECT_EQ(made, nodes);
        EXPECT_EQ(withMesh, meshNodes);
        // Keeps the comparison above from passing as 0 equal to 0: every sample must yield at
        // least one node with a mesh.
        EXPECT_GT(withMesh, 0);
        // Each scene is destroyed before the next sample is read, so that they do not pile up over
        // a large folder.
        scene->Destroy(true);
    }
}

} // namespace
} // namespace krz3ds
