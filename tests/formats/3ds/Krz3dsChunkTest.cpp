// The chunk layer: order ranks and tree operations, copies and lazily read data, and the loader
// and data readers on damaged bytes.
#include "Krz3dsTestSupport.h"

#include "KrzTestAllocHooks.h"

#include <cmath>

using namespace krzsdk;

namespace krz3ds {
namespace {

using ChunkTreeTest = Krz3dsTest;

// Krz3dsInsertChild puts a chunk behind the siblings of the same or a higher rank and before those
// of a lower one. The ids go in shuffled, so the expected lists show ranks and not call order.
TEST_F(ChunkTreeTest, InsertedChildrenStandInFallingRankAndEqualRanksKeepTheirOrder)
{
    Krz3dsChunk* kfdata = Krz3dsNewChunk(KFDATA);
    for (std::uint32_t id : {OBJECT_NODE_TAG, AMBIENT_NODE_TAG, KFHDR, LIGHT_NODE_TAG, CAMERA_NODE_TAG,
                             KFSEG, OBJECT_NODE_TAG, LIGHT_NODE_TAG})
        Krz3dsInsertChild(kfdata, Krz3dsNewChunk(id));
    // The two OBJECT_NODE_TAG chunks (first and seventh call) stand around CAMERA_NODE_TAG (fifth
    // call), so objects and cameras share a rank and keep call order. AMBIENT_NODE_TAG went in
    // second and still ends behind the camera, so its rank is lower.
    EXPECT_EQ(ChildIds(kfdata),
              (std::vector<std::uint32_t>{KFHDR, KFSEG, OBJECT_NODE_TAG, CAMERA_NODE_TAG, OBJECT_NODE_TAG,
                                          AMBIENT_NODE_TAG, LIGHT_NODE_TAG, LIGHT_NODE_TAG}));
    Krz3dsFreeChunk(kfdata);

    Krz3dsChunk* root = Krz3dsNewChunk(M3DMAGIC);
    for (std::uint32_t id : {KFDATA, MDATA, M3D_VERSION}) Krz3dsInsertChild(root, Krz3dsNewChunk(id));
    EXPECT_EQ(ChildIds(root), (std::vector<std::uint32_t>{M3D_VERSION, MDATA, KFDATA}));
    Krz3dsFreeChunk(root);

    Krz3dsChunk* colour = Krz3dsNewChunk(MAT_DIFFUSE);
    for (std::uint32_t id : {COLOR_F, LIN_COLOR_24, COLOR_24}) Krz3dsInsertChild(colour, Krz3dsNewChunk(id));
    EXPECT_EQ(ChildIds(colour), (std::vector<std::uint32_t>{COLOR_24, LIN_COLOR_24, COLOR_F}));
    Krz3dsFreeChunk(colour);
}

TEST_F(ChunkTreeTest, ReplaceFindClearAndCopy)
{
    Krz3dsChunk* mdata = Krz3dsNewChunk(MDATA);
    Krz3dsChunk* object = Krz3dsNewChunkWithData(NAMED_OBJECT);
    // Krz3dsAppendChild adds at the end whatever the rank. MDATA gets MESH_VERSION, the object and
    // a camera; the object gets N_TRI_OBJECT with a POINT_ARRAY below it.
    Krz3dsAppendChild(mdata, Krz3dsNewChunkWithData(MESH_VERSION));
    Krz3dsAppendChild(mdata, object);
    Krz3dsAppendChild(object, Krz3dsNewChunk(N_TRI_OBJECT));
    Krz3dsAppendChild(object->children, Krz3dsNewChunkWithData(POINT_ARRAY));
    Krz3dsChunk* sibling = Krz3dsNewChunk(N_CAMERA);
    Krz3dsAppendChild(mdata, sibling);

    // The search starts at the chunk itself and never looks at its siblings.
    EXPECT_EQ(Krz3dsFindChunk(object, POINT_ARRAY), object->children->children);
    EXPECT_EQ(Krz3dsFindChunk(object, N_CAMERA), nullptr);
    EXPECT_EQ(Krz3dsFindChunk(mdata, N_CAMERA), sibling);
    EXPECT_EQ(Krz3dsFindSibling(mdata->children, NAMED_OBJECT), object);

    // Replacing keeps the chunk's place and id and empties it; a missing id is inserted by rank.
    Krz3dsChunk* version = mdata->children;
    version->length = 10;
    EXPECT_EQ(Krz3dsReplaceChild(mdata, MESH_VERSION), version);
    EXPECT_EQ(version->data, nullptr);
    EXPECT_EQ(version->length, 0u);
    Krz3dsChunk* scale = Krz3dsReplaceChild(mdata, MASTER_SCALE);
    EXPECT_EQ(ChildIds(mdata), (std::vector<std::uint32_t>{MESH_VERSION, MASTER_SCALE, NAMED_OBJECT, N_CAMERA}));
    EXPECT_EQ(scale->readSlot, kKrz3dsNoSlot);

    // A copy takes the chunk and its descendants, not its siblings; data that cannot be read
    // again is copied deeply.
    KrzFree(static_cast<Krz3dsTextData*>(object->data)->text);
    static_cast<Krz3dsTextData*>(object->data)->text = KrzStrDup("box");
    Krz3dsChunk* copy = Krz3dsCopyChunk(object);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(ChildIds(copy), std::vector<std::uint32_t>{N_TRI_OBJECT});
    ASSERT_NE(copy->data, nullptr);
    EXPECT_NE(copy->data, object->data);
    EXPECT_STREQ(static_cast<Krz3dsTextData*>(copy->data)->text, "box");
    Krz3dsFreeChunk(copy);

    // Clearing empties the chunk in place.
    Krz3dsClearChunk(object);
    EXPECT_EQ(object->id, NULL_CHUNK);
    EXPECT_EQ(object->children, nullptr);
    // The cleared chunk stays linked between MASTER_SCALE and N_CAMERA, so the parent's list is
    // unbroken and pointers to the chunk remain valid until the tree is freed.
    EXPECT_EQ(ChildIds(mdata), (std::vector<std::uint32_t>{MESH_VERSION, MASTER_SCALE, NULL_CHUNK, N_CAMERA}));
    Krz3dsFreeChunk(mdata);
    EXPECT_FALSE(Krz3dsErrorPending());
}

// Freeing has to work without one nested call per level or per sibling, as 200000 of them could
// exhaust the stack. The tree is a chain 100000 levels deep with 100000 siblings at its bottom, so
// both directions are covered.
TEST_F(ChunkTreeTest, FreeingAVeryWideAndDeepTreeNeedsNoStack)
{
    krztest::KrzTestAllocGuard guard;
    Krz3dsChunk* root = Krz3dsNewChunk(MDATA);
    Krz3dsChunk* deepest = root;
    for (int i = 0; i < 100000; ++i) {
        Krz3dsChunk* child = Krz3dsNewChunk(MDATA);
        deepest->children = child;
        deepest = child;
    }
    // Holding the address of the last link makes each append one step. Walking the list from its
    // head would add up to about 5 billion steps for 100000 siblings.
    Krz3dsChunk** tail = &deepest->children;
    for (int i = 0; i < 100000; ++i) {
        *tail = Krz3dsNewChunk(NAMED_OBJECT);
        tail = &(*tail)->next;
    }
    Krz3dsFreeChunk(root);
}

using ChunkDataTest = Krz3dsTest;

TEST_F(ChunkDataTest, DataIsReadOnFirstUseMovedByCopiesAndDetachedByLoadAll)
{
    Krz3dsDatabase* db = Load(SceneFile());
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    Krz3dsChunk* object = Krz3dsFindObject(db, "box");
    ASSERT_NE(object, nullptr);
    Krz3dsChunk* points = Krz3dsFindChunk(object, POINT_ARRAY);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->data, nullptr);
    // 6 header bytes, 2 for the count and 3 points of 3 floats: 3 * 3 * 4 = 36, so 44 in all. The
    // header gives this length before the data is read.
    EXPECT_EQ(points->length, 6u + 2 + 36);
    auto* data = Krz3dsChunkDataAs<Krz3dsPointArrayData>(points, Krz3dsLayout::PointArray);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->count, 3);
    EXPECT_EQ(data->points[3], 1.0f);

    // A copy of a chunk that can read its data again takes the record away from it.
    Krz3dsChunk* copy = Krz3dsCopyChunk(points);
    EXPECT_EQ(copy->data, data);
    EXPECT_EQ(points->data, nullptr);
    // The record now belongs to the copy and goes with it. The original can still read its data
    // from the file, which the next call makes it do.
    Krz3dsFreeChunk(copy);
    // Dropping frees the record only when it can be read again.
    Krz3dsChunkData(points);
    Krz3dsDropChunkData(points);
    EXPECT_EQ(points->data, nullptr);

    // Loading everything below the object also gives up the read slots. From then on the record in
    // memory cannot be read again, which is why dropping it has no effect.
    Krz3dsLoadAllData(object);
    EXPECT_NE(points->data, nullptr);
    EXPECT_EQ(points->readSlot, kKrz3dsNoSlot);
    Krz3dsDropChunkData(points);
    EXPECT_NE(points->data, nullptr);
    // Detached: the file can go.
    ASSERT_TRUE(Krz3dsDetachDatabase(db));
    // Detaching has to come before the files are closed, because data not yet read still has to be
    // fetched from them.
    Krz3dsCloseAllFiles();
    EXPECT_EQ(Krz3dsChunkDataAs<Krz3dsFaceArrayData>(Krz3dsFindChunk(object, FACE_ARRAY),
                                                     Krz3dsLayout::FaceArray)->faces[0].flags,
              7);
    EXPECT_FALSE(Krz3dsErrorPending());
}

TEST_F(ChunkDataTest, SmoothGroupMasksFollowTheChunkLengthAndEmptyChunksWriteTheirHeaderOnly)
{
    // The SMOOTH_GROUP chunk holds 4 masks and a stray byte, 17 bytes of data, although the face
    // array has one face. With the header its length is 23, and (23 - 6) / 4 gives 4, so the last
    // byte is left out.
    const Bytes file = Chunk(kM3dMagic, {
        Chunk(kMdata, {Chunk(kNamedObject, {Text("m"), Chunk(kTriObject, {Chunk(kFaceArray, {
            U16(1), U16(0), U16(1), U16(2), U16(0), Chunk(kSmoothGroup, {U32(1), U32(2), U32(4), U32(8), U8(9)})})})})}),
        Chunk(0x1234),
        Chunk(0x7777, {Text("raw bytes")}),
    });
    Krz3dsDatabase* db = Load(file);
    auto* smooth = Krz3dsChunkDataAs<Krz3dsSmoothGroupData>(Krz3dsFindChunk(db->root, SMOOTH_GROUP),
                                                           Krz3dsLayout::SmoothGroup);
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->count, 4u);  // (length - 6) / 4, whatever the face count says
    EXPECT_EQ(smooth->masks[3], 8u);
    auto* empty = Krz3dsChunkDataAs<Krz3dsRawData>(Krz3dsFindChunk(db->root, 0x1234), Krz3dsLayout::Raw);
    // An empty chunk still yields a record, with size 0 and null bytes; a null record would mean
    // that the read failed.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(empty->bytes, nullptr);
    // Saved, unknown chunks are written back as they were (the versions are set to release 2).
    const Bytes saved = Save(db);
    const Bytes tail = Cat({Chunk(0x1234), Chunk(0x7777, {Text("raw bytes")})});
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(Bytes(saved.end() - static_cast<std::ptrdiff_t>(tail.size()), saved.end()), tail);
}

TEST_F(ChunkDataTest, ASavedChunkWhoseDataShrankGetsItsLengthAndItsParentsCorrected)
{
    // Builds the same file around a given name. The version chunks and KFHDR are already what a
    // save writes, so the name is the one thing that can differ.
    const auto file = [](Bytes name) {
        return Chunk(kM3dMagic, {Chunk(kM3dVersion, {S32(3)}),
                                 Chunk(kMdata, {Chunk(kMeshVersion, {S32(3)}),
                                                Chunk(kNamedObject, {Text("o"), Chunk(kTriObject, {Chunk(0x4654, {name})})})}),
                                 Chunk(kKfdata, {Chunk(kKfhdr, {S16(5), Text(""), S32(30)})})});
    };
    // A string chunk with a stray byte after its NUL is written back without it.
    Krz3dsDatabase* db = Load(file(Cat({Text("proc"), U8(7)})));
    // The name data shrinks from 6 bytes to 5, so chunk 0x4654 goes from 12 to 11 and the four
    // chunks around it lose one each as well. Comparing the whole file checks all five lengths.
    EXPECT_EQ(Save(db), file(Text("proc")));
}

TEST_F(ChunkDataTest, ChecksumSumsLittleEndianWordsWithAnOddLastByte)
{
    // The chunk is 9 bytes long and the sum covers its header too: 0x7777 for the id, 0x0009 and
    // 0x0000 for the length, 0x0201 for the first two data bytes and 0x0003 for the odd one, which
    // makes 0x7984.
    const Bytes file = Chunk(kM3dMagic, {Chunk(0x7777, {U8(0x01), U8(0x02), U8(0x03)})});
    Krz3dsDatabase* db = Load(file);
    Krz3dsChunk* raw = db->root->children;
    ASSERT_NE(raw, nullptr);
    // Header 77 77 09 00 00 00, then 01 02 03.
    EXPECT_EQ(Krz3dsChunkChecksum(raw), 0x7777u + 0x0009u + 0x0000u + 0x0201u + 0x0003u);
    EXPECT_FALSE(Krz3dsErrorPending());
}

// ---- Damaged input -----------------------------------------------------------------------

using DamagedInputTest = Krz3dsTest;

TEST_F(DamagedInputTest, ImpossibleChunkLengthsStopTheLoadAndKeepWhatWasRead)
{
    const Bytes good = Chunk(kMeshVersion, {S32(3)});
    // A header takes 6 bytes, so neither a length of 5 nor 3 left-over bytes can be a chunk. In
    // the second case the child claims 20 bytes where its parent has 10 left; the filler after the
    // parent keeps that claim inside the file, so the parent's end alone has to stop it.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"length below 6", Chunk(kM3dMagic, {Chunk(kMdata, {good, ChunkWithLength(kMasterScale, 5, {Fill(4)})})})},
        {"past the parent's end", Chunk(kM3dMagic, {Chunk(kMdata, {good, ChunkWithLength(kMasterScale, 20, {F32(1)})}),
                                                    Fill(20)})},
        {"past the end of the file", Cat({ChunkWithLength(kM3dMagic, 6 + 6 + 10 + 100, {ChunkWithLength(kMdata, 100 + 16,
                                                                                                   {good})})})},
        {"root past the end of the file", ChunkWithLength(kM3dMagic, 0xFFFFFFFFu, {good})},
        {"raw length 0xFFFFFFFF", Chunk(kM3dMagic, {Chunk(kMdata, {good, ChunkWithLength(0x7777, 0xFFFFFFFFu)})})},
        {"leading data longer than the chunk", Chunk(kM3dMagic, {Chunk(kMdata, {good, Chunk(kMeshMatrix, {Fill(47)})})})},
        {"a few bytes after the last child", Chunk(kM3dMagic, {Chunk(kMdata, {good, Fill(3)})})},
        {"a cut header", Cat({ChunkWithLength(kM3dMagic, 6 + 6 + 10 + 4, {ChunkWithLength(kMdata, 6 + 10 + 4, {good})}),
                              Fill(0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        krztest::KrzTestAllocGuard guard;
        Krz3dsDatabase* db = Load(c.file);
        ASSERT_TRUE(Krz3dsErrorPending());
        const std::vector<std::int32_t> codes = ErrorCodes();
        ASSERT_FALSE(codes.empty());
        // The oldest error comes first and names the cause; the load then adds
        // ERR_CREATING_DATABASE as the last one.
        EXPECT_TRUE(codes[0] == ERR_INVALID_CHUNK || codes[0] == ERR_READING_FILE) << codes[0];
        EXPECT_EQ(codes.back(), ERR_CREATING_DATABASE);
        // The tree read so far stays: MDATA and its first child, when the root could be read.
        if (db->root && db->root->children) {
            EXPECT_EQ(ChildIds(db->root->children).front(), MESH_VERSION);
        }
        // The fixture's Load keeps its database in mDatabase, so the release goes through that
        // member. The reset clears the errors, or the next case would start with one pending.
        Krz3dsReleaseDatabase(&mDatabase);
        Krz3dsResetToolkit();
    }
}

TEST_F(DamagedInputTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    Krz3dsDatabase* db = Load(NestedFile(100000));
    EXPECT_TRUE(Krz3dsErrorPending());
    EXPECT_EQ(ErrorCodes().front(), ERR_INVALID_CHUNK);
    // Reading stops part of the way down, and the levels read until then stay in the tree, so the
    // root still has children.
    EXPECT_NE(db->root->children, nullptr);
}

TEST_F(DamagedInputTest, CountsThatNeedMoreBytesThanTheChunkHoldsAllocateNothing)
{
    const auto object = [](Bytes tri) {
        return Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kNamedObject, {Text("m"), Chunk(kTriObject, {tri})})})});
    };
    const auto node = [](Bytes track) {
        return Chunk(kM3dMagic, {Chunk(kKfdata, {Chunk(kObjectNode, {NodeHeader("n", -1), track})})});
    };
    // The first three counts ask for more than the chunk has: 65535 points need 65535 * 12 =
    // 786420 bytes where 6 follow, 9 texture vertices need 72 where 8 follow, and 4 face numbers
    // need 8 where 2 follow. Checking this before allocating keeps a tiny file from claiming much
    // memory.
    const struct {
        const char* name;
        Bytes file;
        std::uint32_t id;
        std::int32_t error;
    } cases[] = {
        {"POINT_ARRAY of 65535 in 14 bytes", object(Chunk(kPointArray, {U16(65535), Fill(6)})), POINT_ARRAY, ERR_INVALID_CHUNK},
        {"TEX_VERTS of 9 in 8 bytes", object(Chunk(kTexVerts, {U16(9), Fill(8)})), TEX_VERTS, ERR_INVALID_CHUNK},
        {"MSH_MAT_GROUP of 4 in 2 bytes", object(Chunk(kFaceArray, {U16(0), Chunk(kMatGroup, {Text("a"), U16(4), U16(0)})})),
         MSH_MAT_GROUP, ERR_INVALID_CHUNK},
        {"key count 0x7FFFFFFF", node(Chunk(kPosTrack, {U16(0), U32(0), U32(0), U32(0x7FFFFFFF), S32(0), U16(0)})),
         POS_TRACK_TAG, ERR_INVALID_CHUNK},
        {"key flags beyond the chunk", node(Chunk(kPosTrack, {U16(0), U32(0), U32(0), U32(1), S32(0), U16(0x1F), Fill(12)})),
         POS_TRACK_TAG, ERR_INVALID_CHUNK},
        {"a short float chunk", object(Chunk(0x1450, {Fill(3)})), SHADOW_FILTER, ERR_INVALID_CHUNK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        krztest::KrzTestAllocGuard guard;
        Krz3dsDatabase* db = Load(c.file);
        ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();  // headers alone are fine
        Krz3dsChunk* chunk = Krz3dsFindChunk(db->root, c.id);
        ASSERT_NE(chunk, nullptr);
        // The data is read at this first request, so the error appears here and not at the load.
        // The result has to be null with a single error and no half-filled record in the chunk.
        EXPECT_EQ(Krz3dsChunkData(chunk), nullptr);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{c.error});
        EXPECT_EQ(chunk->data, nullptr);
        Krz3dsReleaseDatabase(&mDatabase);
        Krz3dsResetToolkit();
    }
}

TEST_F(DamagedInputTest, StringsWithoutANulWithinTheirLimitAreReadingErrors)
{
    // Text adds the NUL itself, so 64 characters take 65 bytes and 513 take 514, one more than the
    // limits of 64 and 513 bytes.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"object name of 64 characters", Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kNamedObject, {Text(std::string(64, 'n'))})})})},
        {"KFHDR name of 513 characters", Chunk(kM3dMagic, {Chunk(kKfdata, {Chunk(kKfhdr, {S16(5), Text(std::string(513, 'k')), S32(1)})})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both strings are read during the load itself, so the error shows up without asking for a
        // chunk's data, unlike the counts in the test above.
        Load(c.file);
        ASSERT_FALSE(ErrorCodes().empty());
        EXPECT_EQ(ErrorCodes().front(), ERR_READING_FILE);
        Krz3dsReleaseDatabase(&mDatabase);
        Krz3dsResetToolkit();
    }
    // 63 characters and the NUL fit; a KFHDR name of 512 too.
    Krz3dsDatabase* db = Load(Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kNamedObject, {Text(std::string(63, 'n'))})}),
                                               Chunk(kKfdata, {Chunk(kKfhdr, {S16(5), Text(std::string(512, 'k')), S32(1)})})}));
    EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // Finding the object by all 63 characters shows that the name was stored uncut.
    EXPECT_NE(Krz3dsFindObject(db, std::string(63, 'n').c_str()), nullptr);
}

} // namespace
} // namespace krz3ds
