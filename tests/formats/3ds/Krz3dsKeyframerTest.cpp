// Keyframer records: settings, the four motion records, node ids and parent names, and the
// node list dumps.
#include "Krz3dsTestSupport.h"

#include <cstring>
#include <initializer_list>
#include <utility>

using namespace krzsdk;

namespace krz3ds {
namespace {

using KeyframerTest = Krz3dsTest;

// Makes an object motion with two position keys, one rotation key, one scale key and no morph or
// hide keys. The caller owns the record and releases it with Krz3dsReleaseObjectMotion.
Krz3dsObjectMotion* ObjectMotion(const char* name, const char* parent)
{
    Krz3dsObjectMotion* motion = nullptr;
    Krz3dsInitObjectMotion(&motion, 2, 1, 1, 0, 0);
    std::strcpy(motion->name, name);
    std::strcpy(motion->parent, parent);
    motion->positionTrack.keys[1].frame = 10;
    // A position key has three floats, so index 5 is 1 * 3 + 2, the third value of the second key.
    Krz3dsTrackFloats(motion->positionTrack)[5] = 3.5f;
    return motion;
}

// Each named node's motion names the expected parent ("" for none).
void ExpectParents(Krz3dsDatabase* db, std::initializer_list<std::pair<const char*, const char*>> cases)
{
    // One record is passed to each lookup in turn and released once after the loop.
    Krz3dsObjectMotion* motion = nullptr;
    for (const auto& [name, parent] : cases) {
        Krz3dsGetObjectMotionByName(db, name, &motion);
        // A fatal assertion needs a void function and leaves only this helper, not the test that
        // called it.
        ASSERT_NE(motion, nullptr) << name;
        EXPECT_STREQ(motion->parent, parent) << name;
    }
    Krz3dsReleaseObjectMotion(&motion);
}

// Looks for the id among the node's direct children. The fallback is -99 because -1 is a real id,
// the one the ambient node carries.
std::int16_t NodeIdOf(Krz3dsChunk* node)
{
    auto* id = Krz3dsChunkDataAs<Krz3dsInt16Data>(Krz3dsFindSibling(node->children, NODE_ID), Krz3dsLayout::Int16);
    return id ? id->value : -99;
}

// Reads the parent id stored in the node header. Here too -99 stands for a missing chunk, since -1
// means a node without a parent.
std::int16_t ParentIdOf(Krz3dsChunk* node)
{
    auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(Krz3dsFindSibling(node->children, NODE_HDR),
                                                           Krz3dsLayout::NodeHeader);
    return header ? header->parent : -99;
}

// Motions name their parent, while the saved file refers to it by node id. The test looks at both
// sides: the ids in the loaded chunks, then the names in the motions read from them.
TEST_F(KeyframerTest, ParentNamesBecomeNodeIdsInTheFileAndNamesAgainWhenLoaded)
{
    Krz3dsDatabase* db = NewDatabase();
    // b is put before its parent a: the parent is found by name wherever it stands.
    Krz3dsObjectMotion* b = ObjectMotion("b", "a");
    Krz3dsObjectMotion* a = ObjectMotion("a", "");
    Krz3dsPutObjectMotion(db, a);
    Krz3dsPutObjectMotion(db, b);
    Krz3dsObjectMotion* orphan = ObjectMotion("c", "nobody");
    Krz3dsPutObjectMotion(db, orphan);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    const Bytes saved = Save(db);

    Krz3dsDatabase* loaded = Load(saved, "nodes.3ds");
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    Krz3dsChunk* nodeA = Krz3dsFindNode(loaded, "a", OBJECT_NODE_TAG);
    Krz3dsChunk* nodeB = Krz3dsFindNode(loaded, "b", OBJECT_NODE_TAG);
    Krz3dsChunk* nodeC = Krz3dsFindNode(loaded, "c", OBJECT_NODE_TAG);
    ASSERT_TRUE(nodeA && nodeB && nodeC);
    // Ids count up from 0 in the order in which the nodes were put.
    EXPECT_EQ(NodeIdOf(nodeA), 0);
    EXPECT_EQ(NodeIdOf(nodeB), 1);
    EXPECT_EQ(ParentIdOf(nodeA), -1);
    EXPECT_EQ(ParentIdOf(nodeB), 0);
    EXPECT_EQ(ParentIdOf(nodeC), -1);  // a parent name that matches no node

    Krz3dsObjectMotion* back = nullptr;
    Krz3dsGetObjectMotionByName(loaded, "b", &back);
    ASSERT_NE(back, nullptr);
    // The file holds only parent id 0 for this node; the name was looked up again from the node
    // with that id.
    EXPECT_STREQ(back->parent, "a");
    EXPECT_EQ(back->positionTrack.keyCount, 2u);
    EXPECT_EQ(back->positionTrack.keys[1].frame, 10);
    EXPECT_EQ(Krz3dsTrackFloats(back->positionTrack)[5], 3.5f);
    EXPECT_EQ(back->rotationTrack.keyCount, 1u);
    // A rotation key has four floats with the axis in the last three, so index 3 is its third
    // component.
    EXPECT_EQ(Krz3dsTrackFloats(back->rotationTrack)[3], 1.0f);  // default axis (0, 0, 1)
    EXPECT_EQ(Krz3dsTrackFloats(back->scaleTrack)[0], 1.0f);
    EXPECT_EQ(back->morphTrack.keyCount, 0u);
    // Index 2 is c. Its parent name matched nothing and was saved as -1, so the name "nobody" is
    // not there after loading.
    Krz3dsGetObjectMotionByIndex(loaded, 2, &back);
    EXPECT_STREQ(back->parent, "");
    EXPECT_EQ(Krz3dsObjectMotionCount(loaded), 3u);
    // The release gets the address of the loop's own copy, so a, b and orphan still hold their old
    // addresses afterwards and must not be used again.
    for (Krz3dsObjectMotion* m : {a, b, orphan}) Krz3dsReleaseObjectMotion(&m);
    Krz3dsReleaseObjectMotion(&back);
}

// An instanced object is known by its name and instance joined with a dot, and a parent has to be
// given in that full form. The ambient node stands outside the numbering.
TEST_F(KeyframerTest, InstancedParentsAndTheAmbientNode)
{
    // An instanced object box.1 parents d; a parent name box matches no instanced node.
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(db->root);
    // The ambient node is put together by hand: the chunk goes into the keyframer section first,
    // then gets its id and its header.
    Krz3dsChunk* ambient = Krz3dsNewChunk(AMBIENT_NODE_TAG);
    Krz3dsInsertChild(kfdata, ambient);
    Krz3dsAddNodeId(ambient);
    Krz3dsAddNodeHeader("$AMBIENT$", 0, 0, "", ambient);
    Krz3dsObjectMotion* box = ObjectMotion("box", "");
    std::strcpy(box->instanceName, "1");
    Krz3dsPutObjectMotion(db, box);
    Krz3dsObjectMotion* d = ObjectMotion("d", "box.1");
    Krz3dsPutObjectMotion(db, d);
    // The name "box" lacks the instance part, so e ends up without a parent although an object
    // called box exists.
    Krz3dsObjectMotion* e = ObjectMotion("e", "box");
    Krz3dsPutObjectMotion(db, e);
    const Bytes saved = Save(db);

    Krz3dsDatabase* loaded = Load(saved, "instances.3ds");
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // The ambient node comes first but takes no number: it has -1, and box.1 after it still gets
    // 0.
    EXPECT_EQ(NodeIdOf(Krz3dsNthNode(loaded, 0, AMBIENT_NODE_TAG)), -1);
    EXPECT_EQ(NodeIdOf(Krz3dsFindNode(loaded, "box.1", OBJECT_NODE_TAG)), 0);
    EXPECT_EQ(ParentIdOf(Krz3dsFindNode(loaded, "d", OBJECT_NODE_TAG)), 0);
    EXPECT_EQ(ParentIdOf(Krz3dsFindNode(loaded, "e", OBJECT_NODE_TAG)), -1);
    Krz3dsObjectMotion* back = nullptr;
    Krz3dsGetObjectMotionByName(loaded, "d", &back);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->parent, "box.1");
    // The lookup needs the full name, while the record keeps only the part after the dot as the
    // instance name.
    Krz3dsGetObjectMotionByName(loaded, "box.1", &back);
    EXPECT_STREQ(back->instanceName, "1");

    // The node list shows an instanced object as name.instance.
    Krz3dsBuildNodeList(loaded->root);
    // The print calls are given only a stream; they show the list built just before, which stays
    // in place until Krz3dsFreeNodeList.
    const std::string list = Captured([](std::FILE* stream) { Krz3dsPrintNodeList(stream); });
    // The ambient node is missing from the list, which starts with the first object at id 0.
    EXPECT_EQ(list, "ID:0\tName:box.1\tParent:-1\nID:1\tName:d\tParent:0\nID:2\tName:e\tParent:-1\n");
    const std::string tree = Captured([](std::FILE* stream) { Krz3dsPrintNodeTree(stream); });
    // The tree puts one dash before a name for each level below the top, and unlike the list it
    // shows an instanced object by its plain name.
    EXPECT_EQ(tree, "box\n-d\ne\n");
    Krz3dsFreeNodeList();
    for (Krz3dsObjectMotion* m : {box, d, e}) Krz3dsReleaseObjectMotion(&m);
    Krz3dsReleaseObjectMotion(&back);
}

// Files may lack node ids altogether. The position of a node then serves as its id, so the parent
// ids in the headers can still be resolved.
TEST_F(KeyframerTest, NodesWithoutNodeIdsAreNumberedInOrder)
{
    // By position, root is 0, child 1, grandchild 2 and lost 3. Parent 1 therefore means child,
    // and parent 7 lies past the last node.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kKfdata, {
        Chunk(kObjectNode, {NodeHeader("root", -1)}),
        Chunk(kObjectNode, {NodeHeader("child", 0)}),
        Chunk(kObjectNode, {NodeHeader("grandchild", 1)}),
        Chunk(kObjectNode, {NodeHeader("lost", 7)}),
    })});
    Krz3dsDatabase* db = Load(file);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    ExpectParents(db, {{"root", ""}, {"child", "root"}, {"grandchild", "child"}, {"lost", ""}});
}

// Ids are matched by value and not used as positions, so gaps, negative ids and a parent further
// down the file all work.
TEST_F(KeyframerTest, AParentIdNamesTheFirstNodeThatCarriesIt)
{
    // Ids repeated, negative, out of order and missing: a parent id names the first node with
    // that id, wherever it stands.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kKfdata, {
        ObjectNode(9, "early", 7),
        ObjectNode(7, "first", -1),
        ObjectNode(7, "second", -1),
        ObjectNode(-2, "negative", 7),
        ObjectNode(8, "child", -2),
        ObjectNode(32767, "top", 9),
        ObjectNode(3, "lost", 4),
        ObjectNode(4, "self", 4),
    })});
    Krz3dsDatabase* db = Load(file);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // Parent 7 gives "first" and not "second", as the earlier of the two nodes wins. Id -2 is a
    // usable parent for child, while -1 matches no node here. The node self carries id 4 and names
    // 4 as its parent, so it becomes its own parent.
    ExpectParents(db, {{"early", "first"}, {"first", ""}, {"second", ""}, {"negative", "first"},
                       {"child", "negative"}, {"top", "early"}, {"lost", "self"}, {"self", "self"}});
}

// Covers the parts of an object motion that the other tests leave out: the bounding box of a dummy
// object, the smoothing angle, and the morph track, whose keys hold names instead of floats.
TEST_F(KeyframerTest, DummyBoxesMorphSmoothingAndMorphNames)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsObjectMotion* dummy = nullptr;
    // The last two counts are for morph and hide keys, so this motion has no position, rotation or
    // scale keys.
    Krz3dsInitObjectMotion(&dummy, 0, 0, 0, 1, 1);
    // A new morph key starts with a single space as its name, not with an empty string.
    EXPECT_STREQ(Krz3dsTrackMorphNames(dummy->morphTrack)[0], " ");
    EXPECT_EQ(dummy->morphSmooth, 24.0f);
    std::strcpy(dummy->name, "$$$DUMMY");
    dummy->boundLow[0] = -1;
    dummy->boundHigh[2] = 2;
    dummy->flags2 = 0x02;
    std::strcpy(Krz3dsTrackMorphNames(dummy->morphTrack)[0], "target");
    Krz3dsPutObjectMotion(db, dummy);
    Krz3dsObjectMotion* plain = ObjectMotion("plain", "");
    Krz3dsPutObjectMotion(db, plain);
    Krz3dsChunk* dummyNode = Krz3dsFindNode(db, "$$$DUMMY", OBJECT_NODE_TAG);
    // Tracks without keys get no chunk, so of the five tracks only morph and hide appear. The
    // comparison also fixes the order of the chunks.
    EXPECT_EQ(ChildIds(dummyNode), (std::vector<std::uint32_t>{NODE_ID, NODE_HDR, BOUNDBOX, MORPH_SMOOTH, PIVOT,
                                                               MORPH_TRACK_TAG, HIDE_TRACK_TAG}));
    EXPECT_EQ(Krz3dsFindChunk(Krz3dsFindNode(db, "plain", OBJECT_NODE_TAG), BOUNDBOX), nullptr);

    Krz3dsDatabase* loaded = Load(Save(db), "dummy.3ds");
    Krz3dsObjectMotion* back = nullptr;
    Krz3dsGetObjectMotionByIndex(loaded, 0, &back);
    ASSERT_NE(back, nullptr);
    // The low and high corners were set on different axes, so mixing up the corners or the axes
    // would show in these two values.
    EXPECT_EQ(back->boundLow[0], -1);
    EXPECT_EQ(back->boundHigh[2], 2);
    EXPECT_EQ(back->morphSmooth, 24.0f);
    EXPECT_STREQ(Krz3dsTrackMorphNames(back->morphTrack)[0], "target");
    EXPECT_EQ(back->hideTrack.keyCount, 1u);
    Krz3dsReleaseObjectMotion(&back);
    Krz3dsReleaseObjectMotion(&dummy);
    Krz3dsReleaseObjectMotion(&plain);

    // A morph name longer than its field is cut to 12 characters.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kKfdata, {Chunk(kObjectNode, {NodeHeader("m", -1),
        Chunk(0xB026, {U16(0), U32(0), U32(0), U32(1), S32(0), U16(0), Text("averylongmorphtarget")})})})});
    // The morph track is built by hand because its 20-character name would not fit the record's
    // field. The first 12 characters remain.
    Krz3dsGetObjectMotionByIndex(Load(file, "morph.3ds"), 0, &back);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(Krz3dsTrackMorphNames(back->morphTrack)[0], "averylongmor");
    Krz3dsReleaseObjectMotion(&back);
}

// A camera or spotlight and its target are one motion record but two nodes in the file. Putting,
// reading and deleting the record have to keep both together.
TEST_F(KeyframerTest, CamerasAndSpotlightsTravelWithTheirTargets)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsCameraMotion* camera = nullptr;
    // The last count is for the target's position keys; with 0 the record describes a camera
    // without a target.
    Krz3dsInitCameraMotion(&camera, 1, 1, 1, 0);
    std::strcpy(camera->name, "cam");
    EXPECT_EQ(Krz3dsTrackFloats(camera->fovTrack)[0], 60.0f);
    Krz3dsPutCameraMotion(db, camera);  // no target keys: no target node
    EXPECT_EQ(Krz3dsNodeCount(db, TARGET_NODE_TAG), 0u);
    std::strcpy(camera->name, "cam2");
    // This time two target keys are asked for, which is what makes a target node appear in the
    // file.
    Krz3dsInitCameraMotion(&camera, 1, 1, 0, 2);
    std::strcpy(camera->name, "cam2");
    std::strcpy(camera->targetParent, "cam");
    camera->targetFlags1 = 0x40;
    // Index 4 is 1 * 3 + 1, the second value of the second target key.
    Krz3dsTrackFloats(camera->targetPositionTrack)[4] = 9;
    Krz3dsPutCameraMotion(db, camera);
    Krz3dsSpotMotion* spot = nullptr;
    Krz3dsInitSpotMotion(&spot, 1, 1, 1, 1, 0, 1);
    std::strcpy(spot->name, "spot");
    EXPECT_EQ(Krz3dsTrackFloats(spot->hotspotTrack)[0], 90.0f);
    Krz3dsPutSpotMotion(db, spot);
    Krz3dsOmniMotion* omni = nullptr;
    Krz3dsInitOmniMotion(&omni, 1, 1);
    std::strcpy(omni->name, "omni");
    Krz3dsPutOmniMotion(db, omni);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // Omni light nodes go last, after the other nodes.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, KFDATA)),
              (std::vector<std::uint32_t>{KFHDR, CAMERA_NODE_TAG, TARGET_NODE_TAG, CAMERA_NODE_TAG, L_TARGET_NODE_TAG,
                                          SPOTLIGHT_NODE_TAG, LIGHT_NODE_TAG}));

    Krz3dsDatabase* loaded = Load(Save(db), "lights.3ds");
    Krz3dsCameraMotion* cameraBack = nullptr;
    Krz3dsGetCameraMotionByName(loaded, "cam2", &cameraBack);
    ASSERT_NE(cameraBack, nullptr);
    EXPECT_STREQ(cameraBack->targetParent, "cam");
    EXPECT_EQ(cameraBack->targetFlags1, 0x40);
    ASSERT_EQ(cameraBack->targetPositionTrack.keyCount, 2u);
    EXPECT_EQ(Krz3dsTrackFloats(cameraBack->targetPositionTrack)[4], 9.0f);
    // The index counts camera nodes only and skips the targets between them. The record still held
    // the two target keys of cam2, and reading cam into it must bring the count down to 0.
    Krz3dsGetCameraMotionByIndex(loaded, 0, &cameraBack);
    EXPECT_STREQ(cameraBack->name, "cam");
    EXPECT_EQ(cameraBack->targetPositionTrack.keyCount, 0u);
    Krz3dsSpotMotion* spotBack = nullptr;
    Krz3dsGetSpotMotionByIndex(loaded, 0, &spotBack);
    ASSERT_NE(spotBack, nullptr);
    EXPECT_EQ(spotBack->falloffTrack.keyCount, 1u);
    EXPECT_EQ(spotBack->targetPositionTrack.keyCount, 1u);
    Krz3dsOmniMotion* omniBack = nullptr;
    Krz3dsGetOmniMotionByName(loaded, "omni", &omniBack);
    ASSERT_NE(omniBack, nullptr);
    EXPECT_EQ(Krz3dsTrackFloats(omniBack->colourTrack)[0], 1.0f);
    EXPECT_EQ(Krz3dsCameraMotionCount(loaded), 2u);
    EXPECT_EQ(Krz3dsSpotMotionCount(loaded), 1u);
    EXPECT_EQ(Krz3dsOmniMotionCount(loaded), 1u);
    // Deleting a spotlight node takes its target.
    Krz3dsDeleteNthNode(loaded, 0, SPOTLIGHT_NODE_TAG);
    // The light target was a separate node next to the spotlight; left behind, it would belong to
    // no light.
    EXPECT_EQ(Krz3dsNodeCount(loaded, L_TARGET_NODE_TAG), 0u);
    // Camera motions go only into mesh files.
    Krz3dsPutCameraMotion(NewDatabase(Krz3dsProjectFile), camera);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_DATA});
    Krz3dsReleaseCameraMotion(&camera);
    Krz3dsReleaseCameraMotion(&cameraBack);
    Krz3dsReleaseSpotMotion(&spot);
    Krz3dsReleaseSpotMotion(&spotBack);
    Krz3dsReleaseOmniMotion(&omni);
    Krz3dsReleaseOmniMotion(&omniBack);
}

// Settings go through a save and a load twice: first with a segment, then without one, put over a
// database that already has a segment chunk.
TEST_F(KeyframerTest, SettingsRoundTripAndTheSegmentComesAndGoes)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsKfSettings* settings = nullptr;
    Krz3dsInitKfSettings(&settings);
    // The defaults give an animation of 30 frames with the segment ending on its last frame.
    EXPECT_EQ(settings->animationLength, 30);
    EXPECT_EQ(settings->segmentEnd, 30);
    settings->animationLength = 120;
    settings->currentFrame = 7;
    settings->useSegment = 1;
    settings->segmentStart = 10;
    settings->segmentEnd = 90;
    Krz3dsPutKfSettings(db, settings);
    Krz3dsDatabase* loaded = Load(Save(db), "kf.3ds");
    Krz3dsKfSettings* back = nullptr;
    Krz3dsGetKfSettings(loaded, &back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->animationLength, 120);
    EXPECT_EQ(back->currentFrame, 7);
    EXPECT_EQ(back->useSegment, 1);
    EXPECT_EQ(back->segmentStart, 10);
    EXPECT_EQ(back->segmentEnd, 90);
    // The loaded header keeps its new length through a save.
    settings->animationLength = 60;
    // With useSegment at 0, the put must take the loaded segment chunk out again and not just
    // leave it unchanged.
    settings->useSegment = 0;
    Krz3dsPutKfSettings(loaded, settings);
    Krz3dsDatabase* again = Load(Save(loaded, "kf2.3ds"), "kf3.3ds");
    Krz3dsGetKfSettings(again, &back);
    EXPECT_EQ(back->animationLength, 60);
    EXPECT_EQ(back->useSegment, 0);
    // The missing chunk is what makes useSegment read as 0 above.
    EXPECT_EQ(Krz3dsFindChunk(again->root, KFSEG), nullptr);
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsReleaseKfSettings(&settings);
    Krz3dsReleaseKfSettings(&back);
}

// A node without a header still loads; the damage is reported only when a motion is read from that
// node.
TEST_F(KeyframerTest, ANodeWithoutItsHeaderIsADamagedChunk)
{
    // Neither node has a header: the object node has only a position track and the camera node
    // only its id.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kKfdata, {Chunk(kObjectNode, {PointTrack(kPosTrack, {0})}),
                                                         Chunk(kCameraNode, {Chunk(kNodeId, {S16(0)})})})});
    Krz3dsDatabase* db = Load(file);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    EXPECT_EQ(Krz3dsNodeCount(db, OBJECT_NODE_TAG), 1u);
    Krz3dsObjectMotion* motion = nullptr;
    Krz3dsReadObjectMotion(Krz3dsNthNode(db, 0, OBJECT_NODE_TAG), &motion);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_CHUNK});
    // The failed read leaves the caller's pointer null, so no half-filled record is handed out.
    EXPECT_EQ(motion, nullptr);
    Krz3dsClearErrors();
    Krz3dsCameraMotion* camera = nullptr;
    Krz3dsGetCameraMotionByIndex(db, 0, &camera);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_CHUNK});
    Krz3dsClearErrors();
    // The wrong kind of node for a read.
    Krz3dsReadObjectMotion(Krz3dsNthNode(db, 0, CAMERA_NODE_TAG), &motion);
    // This camera node lacks its header as well, yet the error is about the kind of node, so the
    // kind is tested before the content.
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_WRONG_OBJECT});
    Krz3dsReleaseCameraMotion(&camera);
}

} // namespace
} // namespace krz3ds
