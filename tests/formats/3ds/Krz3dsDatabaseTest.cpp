// Databases: new databases, loading and saving (lengths, order, the move-aside), releases, and
// finding, deleting and copying objects, materials and keyframer nodes.
#include "Krz3dsTestSupport.h"

#include "KrzTestAllocHooks.h"

#include <filesystem>

using namespace krzsdk;

namespace krz3ds {
namespace {

using DatabaseTest = Krz3dsTest;

// The bytes a new release 2 mesh file has to have, built apart from the saver. The lengths follow
// from the contents: a version chunk has 6 + 4 = 10 bytes, so MDATA has 6 + 10 = 16.
Bytes NewMeshFileBytes()
{
    return Chunk(kM3dMagic, {Chunk(kM3dVersion, {S32(3)}), Chunk(kMdata, {Chunk(kMeshVersion, {S32(3)})}),
                             Chunk(kKfdata, {Chunk(kKfhdr, {S16(5), Text(""), S32(30)})})});
}

TEST_F(DatabaseTest, ANewMeshDatabaseHoldsTheReleaseTwoVersionChunksInOrder)
{
    Krz3dsDatabase* db = NewDatabase(Krz3dsMeshFile);
    ASSERT_NE(db->root, nullptr);
    EXPECT_EQ(Krz3dsDatabaseKindOf(db), Krz3dsMeshFile);
    EXPECT_EQ(ChildIds(db->root), (std::vector<std::uint32_t>{M3D_VERSION, MDATA, KFDATA}));
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, MDATA)), std::vector<std::uint32_t>{MESH_VERSION});
    auto* header = Krz3dsChunkDataAs<Krz3dsKfHeaderData>(Krz3dsFindChunk(db->root, KFHDR), Krz3dsLayout::KfHeader);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->revision, 5);
    EXPECT_STREQ(header->name, "");
    EXPECT_EQ(header->animationLength, 30);
    EXPECT_EQ(Krz3dsGetRelease(db), 2);
    EXPECT_EQ(Krz3dsGetMeshRelease(db), 2);
    EXPECT_EQ(Krz3dsGetKfRelease(db), 2);
    // Every length was 0 in memory; the saved file has them right.
    EXPECT_EQ(Save(db), NewMeshFileBytes());
}

TEST_F(DatabaseTest, ReleasesMapBackByTheTable)
{
    // Stored versions 1, 2 and 3 mean releases 0, 1 and 2. The others tried, 4, 5 and even -7,
    // come back as 3, so an unknown version is no error.
    const struct {
        std::int32_t stored;
        std::int32_t release;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {-7, 3}};
    for (const auto& c : cases) {
        Krz3dsDatabase* db = Load(Chunk(kM3dMagic, {Chunk(kM3dVersion, {S32(c.stored)})}),
                                  'v' + std::to_string(c.stored) + ".3ds");
        EXPECT_EQ(Krz3dsGetRelease(db), c.release) << c.stored;
        EXPECT_EQ(Krz3dsGetKfRelease(db), 3);  // no KFHDR
    }
    // A new library has no version chunk under its root, so 2 is the answer without one. A new
    // project file lacks M3D_VERSION too, and there setting release 0 also reaches the keyframer's
    // release.
    EXPECT_EQ(Krz3dsGetRelease(NewDatabase(Krz3dsMaterialLibrary)), 2);
    Krz3dsDatabase* project = NewDatabase(Krz3dsProjectFile);
    EXPECT_EQ(ChildIds(project->root), (std::vector<std::uint32_t>{MDATA, KFDATA}));
    Krz3dsSetRelease(project, 0);
    EXPECT_EQ(Krz3dsGetRelease(project), 0);
    EXPECT_EQ(Krz3dsGetKfRelease(project), 0);
    EXPECT_FALSE(Krz3dsErrorPending());
}

TEST_F(DatabaseTest, AFileThatIsNoThreeDsFileLoadsAsKindNone)
{
    Krz3dsDatabase* db = Load(Chunk(0x1234, {Fill(10)}));
    EXPECT_FALSE(Krz3dsErrorPending());
    EXPECT_EQ(Krz3dsDatabaseKindOf(db), Krz3dsNoDatabase);
    // The root is kept, but its bytes are not taken apart into children.
    EXPECT_EQ(db->root->children, nullptr);
    Krz3dsMaterial* material = nullptr;
    Krz3dsInitMaterial(&material);
    // A database of no known kind refuses the material. The caller still owns it after the refusal
    // and has to release it.
    Krz3dsPutMaterial(db, material);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_WRONG_DATABASE});
    Krz3dsReleaseMaterial(&material);
}

TEST_F(DatabaseTest, LoadedAndSavedElsewhereGivesTheSameChunksWithoutParentNames)
{
    const Bytes original = SceneFile();
    Krz3dsDatabase* db = Load(original);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // In memory the target node names its parent (box with instance 1) by name.
    Krz3dsChunk* target = Krz3dsFindNode(db, "cam", TARGET_NODE_TAG);
    ASSERT_NE(target, nullptr);
    char parent[32];
    // The file stores no such name: loading works it out and adds it, and saving has to leave it
    // out again, or the result would not match the original bytes.
    Krz3dsParentNameOf(Krz3dsFindSibling(target->children, NODE_HDR), parent, sizeof parent);
    EXPECT_STREQ(parent, "box.1");
    EXPECT_EQ(Save(db), original);
    // Saved a second time from what the first save left in memory.
    EXPECT_EQ(Save(db, "again.3ds"), original);
}

TEST_F(DatabaseTest, SavingOverTheLoadedPathReadsTheOldContentMovedAside)
{
    const Bytes original = SceneFile();
    Krz3dsDatabase* db = Load(original, "scene.3ds");
    ASSERT_FALSE(Krz3dsErrorPending());
    Krz3dsDeleteObject(db, "lamp");
    // Chunks not yet read still point into the old file, so it is moved aside while the new one is
    // written under its name. Writing straight over it would destroy data that the save has yet to
    // read.
    const Bytes saved = Save(db, "scene.3ds");
    EXPECT_LT(saved.size(), original.size());
    Krz3dsReleaseDatabase(&mDatabase);
    Krz3dsCloseAllFiles();
    // The {} is the end iterator, so this counts the directory's entries. One is left, so the old
    // file moved aside is gone once the database is released and the files are closed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.Path()), {}), 1);
    db = Load(saved, "reloaded.3ds");
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    EXPECT_EQ(Krz3dsFindObject(db, "lamp"), nullptr);
    ASSERT_NE(Krz3dsFindObject(db, "box"), nullptr);
    Krz3dsMesh* mesh = nullptr;
    Krz3dsGetMeshByName(db, "box", &mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 3);
    Krz3dsReleaseMesh(&mesh);
}

TEST_F(DatabaseTest, ChunksBuiltWithoutLengthsAreSavedWithExactLengths)
{
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    // The tree is put together by hand and no length is set, apart from one wrong one further
    // down; the save has to work them out from the data.
    db->root = Krz3dsNewChunk(M3DMAGIC);
    Krz3dsChunk* mdata = Krz3dsNewChunk(MDATA);
    Krz3dsAppendChild(db->root, mdata);
    Krz3dsChunk* object = Krz3dsNewChunkWithData(NAMED_OBJECT);
    KrzFree(static_cast<Krz3dsTextData*>(object->data)->text);
    static_cast<Krz3dsTextData*>(object->data)->text = KrzStrDup("obj");
    Krz3dsAppendChild(mdata, object);
    Krz3dsChunk* tri = Krz3dsNewChunk(N_TRI_OBJECT);
    Krz3dsAppendChild(object, tri);
    Krz3dsChunk* points = Krz3dsNewChunkWithData(POINT_ARRAY);
    Krz3dsAppendChild(tri, points);
    auto* data = static_cast<Krz3dsPointArrayData*>(points->data);
    // The array has to come from the library's allocator because releasing the database frees it.
    // 6 floats make the 2 points in count, and index 5 is the last coordinate of the second.
    data->points = static_cast<float*>(KrzCalloc(6, sizeof(float)));
    data->count = 2;
    data->points[5] = 2.5f;
    points->length = 12345;  // a wrong hint is corrected as well
    Krz3dsAppendChild(db->root, Krz3dsNewChunk(0x2468));
    Krz3dsChunk* parentName = Krz3dsNewChunkWithData(PARENT_NAME);
    Krz3dsAppendChild(tri, parentName);  // never written

    // The save also adds what a release 2 file needs and the tree lacks: M3D_VERSION, MESH_VERSION
    // and KFDATA with its KFHDR. They go in by rank, so MESH_VERSION stands before the object and
    // KFDATA before the unknown chunk.
    const Bytes expected = Chunk(kM3dMagic, {
        Chunk(kM3dVersion, {S32(3)}),
        Chunk(kMdata, {Chunk(kMeshVersion, {S32(3)}),
                       Chunk(kNamedObject, {Text("obj"), Chunk(kTriObject, {Chunk(kPointArray, {U16(2), Floats({0, 0, 0, 0, 0, 2.5f})})})})}),
        Chunk(kKfdata, {Chunk(kKfhdr, {S16(5), Text(""), S32(30)})}),
        Chunk(0x2468),
    });
    EXPECT_EQ(Save(db), expected);
    // The corrected length is written back into the chunk in memory as well: 6 + 2 + 2 * 3 * 4 =
    // 32 in place of 12345.
    EXPECT_EQ(points->length, 6u + 2 + 24);
    Krz3dsReleaseDatabase(&db);
    EXPECT_EQ(db, nullptr);
}

TEST_F(DatabaseTest, ObjectsMaterialsAndNodesByNameAndPosition)
{
    Bytes file = SceneFile();
    Krz3dsDatabase* db = Load(file);
    ASSERT_FALSE(Krz3dsErrorPending());
    EXPECT_EQ(Krz3dsNthObjectOfType(db, N_TRI_OBJECT, 0), Krz3dsFindObject(db, "box"));
    // One object can answer to more than one type: lamp is found as N_DIRECT_LIGHT and as
    // DL_SPOTLIGHT.
    EXPECT_EQ(Krz3dsNthObjectOfType(db, N_DIRECT_LIGHT, 0), Krz3dsFindObject(db, "lamp"));
    EXPECT_EQ(Krz3dsNthObjectOfType(db, DL_SPOTLIGHT, 0), Krz3dsFindObject(db, "lamp"));
    EXPECT_EQ(Krz3dsNthObjectOfType(db, N_CAMERA, 0), Krz3dsFindObject(db, "cam"));
    EXPECT_EQ(Krz3dsNthObjectOfType(db, N_CAMERA, 1), nullptr);
    EXPECT_EQ(Krz3dsFindObject(db, "Box"), nullptr);  // exact names
    EXPECT_EQ(Krz3dsMaterialCount(db), 1u);
    EXPECT_EQ(Krz3dsMaterialAt(db, 0), Krz3dsFindMaterial(db, "red"));
    EXPECT_EQ(Krz3dsMaterialAt(db, 1), nullptr);
    Krz3dsNameList* names = nullptr;
    Krz3dsMaterialNames(db, &names);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count, 1u);
    EXPECT_STREQ(names->names[0], "red");
    // The list from the call before is passed in again. Its count is 1 and not 2, so the names are
    // replaced, not added, and one free at the end is enough.
    Krz3dsNodeNames(db, OBJECT_NODE_TAG, &names);
    ASSERT_EQ(names->count, 1u);
    EXPECT_STREQ(names->names[0], "box.1");
    Krz3dsFreeNameList(&names);
    // An instanced node is found by its name, a dot and its instance name only.
    EXPECT_NE(Krz3dsFindNode(db, "box.1", OBJECT_NODE_TAG), nullptr);
    EXPECT_EQ(Krz3dsFindNode(db, "box", OBJECT_NODE_TAG), nullptr);
    EXPECT_EQ(Krz3dsNodeCount(db, CAMERA_NODE_TAG), 1u);
    // The camera node and its target share the name cam, so the tag tells them apart.
    EXPECT_EQ(Krz3dsNthNode(db, 0, TARGET_NODE_TAG), Krz3dsFindNode(db, "cam", TARGET_NODE_TAG));

    // Deleting a camera node takes its target with it.
    Krz3dsDeleteNode(db, "cam", CAMERA_NODE_TAG);
    EXPECT_EQ(Krz3dsNodeCount(db, CAMERA_NODE_TAG), 0u);
    EXPECT_EQ(Krz3dsNodeCount(db, TARGET_NODE_TAG), 0u);
    Krz3dsDeleteNthObjectOfType(db, N_TRI_OBJECT, 0);
    EXPECT_EQ(Krz3dsFindObject(db, "box"), nullptr);
    EXPECT_EQ(Krz3dsNthObjectOfType(db, N_DIRECT_LIGHT, 0), Krz3dsFindObject(db, "lamp"));
    Krz3dsDeleteMaterialAt(db, 0);
    EXPECT_EQ(Krz3dsMaterialCount(db), 0u);
    Krz3dsDeleteObject(db, "nothing");  // no error
    EXPECT_FALSE(Krz3dsErrorPending());

    // A material entry without MAT_NAME cannot be indexed.
    Krz3dsInsertChild(Krz3dsFindChunk(db->root, MDATA), Krz3dsNewChunk(MAT_ENTRY));
    // The entry was linked in past the material functions, so the index has to be marked stale to
    // be built again. The next lookup rebuilds it, meets the entry without a name and gives up
    // with ERR_INVALID_ARG; red itself was deleted above.
    Krz3dsMarkMaterialsStale(db);
    EXPECT_EQ(Krz3dsFindMaterial(db, "red"), nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_ARG});
}

TEST_F(DatabaseTest, ExtendedDataKeepsOnlyItsOwnChunks)
{
    // The entry has four children. Loading keeps the application name and 0x8009 and leaves out
    // 0x4000 and the string chunk, without an error.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kNamedObject, {Text("o"), Chunk(kXdataSection, {
        Chunk(kXdataEntry, {Chunk(kXdataAppname, {Text("app")}), Chunk(0x8009, {Fill(5)}), Chunk(0x4000, {Text("x")}),
                            Chunk(kXdataString, {Text("dropped")})})})})})});
    Krz3dsDatabase* db = Load(file);
    ASSERT_FALSE(Krz3dsErrorPending());
    Krz3dsChunk* entry = Krz3dsFindChunk(db->root, XDATA_ENTRY);
    EXPECT_EQ(ChildIds(entry), (std::vector<std::uint32_t>{XDATA_APPNAME, 0x8009}));
    EXPECT_STREQ(Krz3dsChunkDataAs<Krz3dsTextData>(entry->children, Krz3dsLayout::Text)->text, "app");
}

TEST_F(DatabaseTest, CopiesBetweenDatabases)
{
    Krz3dsDatabase* source = Load(SceneFile());
    ASSERT_FALSE(Krz3dsErrorPending());
    Krz3dsDatabase* target = nullptr;
    Krz3dsInitDatabase(&target);
    Krz3dsNewDatabase(target, Krz3dsMeshFile);

    Krz3dsCopyObject(target, source, "box");
    Krz3dsCopyObject(target, source, "box");  // replaces the first copy
    Krz3dsCopyNthObjectOfType(target, source, N_CAMERA, 0);
    Krz3dsCopyMaterialAt(target, source, 0);
    Krz3dsCopyNode(target, source, "cam", CAMERA_NODE_TAG);
    Krz3dsCopyNthNode(target, source, 0, OBJECT_NODE_TAG);
    // As with the object, a second copy replaces the node of the same name, so the count below
    // stays 1.
    Krz3dsCopyNthNode(target, source, 0, OBJECT_NODE_TAG);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    EXPECT_EQ(Krz3dsObjectCountOfType(target, N_TRI_OBJECT), 1u);
    EXPECT_EQ(Krz3dsObjectCountOfType(target, N_CAMERA), 1u);
    EXPECT_NE(Krz3dsFindMaterial(target, "red"), nullptr);
    EXPECT_EQ(Krz3dsNodeCount(target, CAMERA_NODE_TAG), 1u);
    EXPECT_EQ(Krz3dsNodeCount(target, TARGET_NODE_TAG), 1u);  // the camera brings its target
    EXPECT_EQ(Krz3dsNodeCount(target, OBJECT_NODE_TAG), 1u);
    // The copies are whole: the target reads them after the source is gone.
    Krz3dsDetachDatabase(target);
    // By now the detach has fetched what the copied chunks still had to read from the source's
    // file. Releasing or closing first would take that file away from them.
    Krz3dsReleaseDatabase(&mDatabase);
    Krz3dsCloseAllFiles();
    Krz3dsMesh* mesh = nullptr;
    Krz3dsGetMeshByName(target, "box", &mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->faceCount, 1);
    Krz3dsReleaseMesh(&mesh);

    // Copying into a material library puts materials under its root; objects are refused.
    Krz3dsDatabase* library = nullptr;
    Krz3dsInitDatabase(&library);
    Krz3dsNewDatabase(library, Krz3dsMaterialLibrary);
    Krz3dsCopyMaterial(library, target, "red");
    EXPECT_EQ(ChildIds(library->root), std::vector<std::uint32_t>{MAT_ENTRY});
    Krz3dsCopyObject(library, target, "box");
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_WRONG_DATABASE});
    Krz3dsReleaseDatabase(&library);
    Krz3dsReleaseDatabase(&target);
}

TEST_F(DatabaseTest, CopyingTheNthNodeReplacesTheTargetNodeOfItsFullIndexName)
{
    // Index names longer than 49 characters still name the node they came from.
    const std::string name(40, 'n');
    // 40 characters, the dot and 20 more make an index name of 61. Cut to 49 it would no longer
    // match the node in the target, and the copy would be added as a second node instead of
    // replacing the first.
    const std::string instance(20, 'i');
    const Bytes file = Chunk(kM3dMagic, {Chunk(kKfdata, {ObjectNode(0, name, -1, {Chunk(kInstanceName, {Text(instance)})})})});
    Krz3dsDatabase* source = Load(file, "a.3ds");
    Krz3dsDatabase* target = nullptr;
    Krz3dsInitDatabase(&target);
    Krz3dsCopyDatabase(source, target);
    ASSERT_EQ(Krz3dsNodeCount(target, OBJECT_NODE_TAG), 1u);
    Krz3dsCopyNthNode(target, source, 0, OBJECT_NODE_TAG);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    EXPECT_EQ(Krz3dsNodeCount(target, OBJECT_NODE_TAG), 1u);
    EXPECT_NE(Krz3dsFindNode(target, (name + "." + instance).c_str(), OBJECT_NODE_TAG), nullptr);
    Krz3dsReleaseDatabase(&target);
}

TEST_F(DatabaseTest, LoadingAndSavingUnderFailingAllocationsFailCleanly)
{
    const Bytes original = SceneFile();
    const std::string in = WriteFile("in.3ds", original);
    const std::string out = mDir.File("out.3ds");
    // The lambda runs many times with allocations failing in it, so each run has to clean up after
    // itself and start without errors from the one before.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = nullptr;
        Krz3dsInitDatabase(&db);
        Krz3dsFile* file = Krz3dsOpenFile(in.c_str(), "rb");
        // The conditions are tested from left to right, so loading is not tried with a database or
        // file that could not be made, and a failure in one step skips the steps after it.
        if (db && file && Krz3dsLoadDatabase(file, db) && Krz3dsDetachDatabase(db)) {
            Krz3dsMesh* mesh = nullptr;
            Krz3dsGetMeshByIndex(db, 0, &mesh);
            Krz3dsReleaseMesh(&mesh);
            Krz3dsFile* written = Krz3dsOpenFile(out.c_str(), "wb");
            if (written) {
                Krz3dsSaveDatabase(written, db);
                Krz3dsCloseFile(written);
            }
        }
        // Read before the reset, which clears the error.
        const bool failed = Krz3dsErrorPending();
        Krz3dsReleaseDatabase(&db);
        Krz3dsResetToolkit();
        // A failed run leaves no written file behind, a good one the whole file.
        EXPECT_EQ(std::filesystem::exists(out), !failed);
        if (!failed) {
            EXPECT_EQ(ReadFile(out), original);
        }
        // Without this, the file of a good run could be taken for one left behind by a failed run
        // after it. Removing a file that is not there is no error.
        std::filesystem::remove(out);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_GT(result.runs, 20);
}

} // namespace
} // namespace krz3ds
