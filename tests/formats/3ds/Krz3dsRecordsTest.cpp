// Scene, mesh, light, camera and material records: what they write, what they read, and the
// conversions between the two.
#include "Krz3dsTestSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

using namespace krzsdk;

namespace krz3ds {
namespace {

using RecordsTest = Krz3dsTest;

// Finds a chunk by id, starting the search at the given chunk, and views its data as T. The caller
// picks T and the layout value separately, so the two must describe the same kind of data, as
// Krz3dsInt16Data goes with Krz3dsLayout::Int16.
template <typename T>
T* DataOf(Krz3dsChunk* start, std::uint32_t id, Krz3dsLayout layout)
{
    return Krz3dsChunkDataAs<T>(Krz3dsFindChunk(start, id), layout);
}

// ---- Cameras and lights ----------------------------------------------------------------------

TEST_F(RecordsTest, ACameraStoresTheLensForItsFieldOfViewAndReadsItBack)
{
    // The field of view is never set here, so the test relies on the 45 degrees that
    // Krz3dsInitCamera leaves in the record.
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsCamera* camera = nullptr;
    Krz3dsInitCamera(&camera);
    std::strcpy(camera->name, "cam");
    camera->position[1] = -5;
    camera->roll = 3;
    camera->seeCone = 1;
    camera->farRange = 2000;
    Krz3dsPutCamera(db, camera);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    auto* data = DataOf<Krz3dsFloatsData>(Krz3dsFindObject(db, "cam"), N_CAMERA, Krz3dsLayout::Floats);
    ASSERT_NE(data, nullptr);
    // The lens is the last of the eight floats, after position, target and roll. It equals 2400
    // divided by the field of view, so 2400 / 45 gives 53.3333.
    EXPECT_NEAR(data->values[7], 53.3333f, 1e-3f);
    // Comparing the whole list fixes the order of the optional chunks and also proves that nothing
    // else is written under the camera.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, N_CAMERA)), (std::vector<std::uint32_t>{CAM_SEE_CONE, CAM_RANGES}));

    Krz3dsCamera* back = nullptr;
    Krz3dsGetCameraByIndex(db, 0, &back);
    ASSERT_NE(back, nullptr);
    // The angle has been turned into a lens and back, so it is compared with a tolerance. The
    // values below are stored as they are and must match exactly.
    EXPECT_NEAR(back->fieldOfView, 45.0f, 1e-4f);
    EXPECT_STREQ(back->name, "cam");
    EXPECT_EQ(back->position[1], -5);
    EXPECT_EQ(back->roll, 3);
    EXPECT_EQ(back->seeCone, 1);
    EXPECT_EQ(back->farRange, 2000);

    // Putting a camera of the same name leaves the old object empty and adds a new one.
    Krz3dsPutCamera(db, camera);
    // Two puts still count as one camera, because the emptied object no longer counts as a camera.
    EXPECT_EQ(Krz3dsCameraCount(db), 1u);
    // A field of view that gives no lens is refused.
    for (float fov : {0.0f, -10.0f, std::numeric_limits<float>::quiet_NaN()}) {
        camera->fieldOfView = fov;
        Krz3dsPutCamera(db, camera);
        // The list must hold exactly one code, so each refused put reports a single error. NaN is
        // in the loop because it fails every ordered comparison, and a plain test for "less than
        // or equal to 0" would let it through.
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_DATA}) << fov;
        // Without this the codes of earlier rounds would still be pending and the one-entry
        // comparison would fail on the second value.
        Krz3dsClearErrors();
    }
    // Asking for a camera by a name that is no camera.
    Krz3dsPutCamera(NewDatabase(Krz3dsProjectFile), back);
    // A camera belongs in a mesh database, so putting one into a project database is refused with
    // this code.
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_WRONG_DATABASE});
    Krz3dsReleaseCamera(&camera);
    Krz3dsReleaseCamera(&back);
}

TEST_F(RecordsTest, StoredLensesThatGiveNoAngleReadAsTheDefaultFieldOfView)
{
    // With angle = 2400 / lens, a lens of 0 has no quotient, -20 gives a negative angle, infinity
    // gives 0 and NaN stays NaN. None of these is a usable field of view.
    for (float lens : {0.0f, -20.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(lens);
        const Bytes file = Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kNamedObject, {Text("c"),
            Chunk(kCamera, {Floats({0, 0, 0, 1, 1, 1, 0, lens})})})})});
        Krz3dsDatabase* db = Load(file, "lens.3ds");
        Krz3dsCamera* camera = nullptr;
        GetCameraByName3ds(db, "c", &camera);
        ASSERT_NE(camera, nullptr);
        // An exact comparison is right here: the default is stored as it is and not computed from
        // the lens.
        EXPECT_EQ(camera->fieldOfView, 45.0f);
        Krz3dsReleaseCamera(&camera);
        // Each round loads under the same file name, so the fixture's database is released and the
        // toolkit reset before the next one starts.
        Krz3dsReleaseDatabase(&mDatabase);
        Krz3dsResetToolkit();
    }
}

TEST_F(RecordsTest, ASpotlightRoundTripsAndAnAspectOfOneIsNotWritten)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsLight* light = nullptr;
    Krz3dsInitSpotlight(&light);
    std::strcpy(light->name, "spot");
    light->position[0] = 4;
    light->colour[1] = 0.25f;
    light->off = 1;
    light->multiplier = 2;
    // Each appended name becomes a DL_EXCLUDE chunk of its own, which is why that id appears twice
    // in the list checked below.
    Krz3dsAppendName(light->excludes, "wall");
    Krz3dsAppendName(light->excludes, "floor");
    light->spot->hotspot = 20;
    light->spot->falloff = 35;
    light->spot->shadowed = 1;
    light->spot->localShadow = 1;
    light->spot->shadowMapSize = 1024;
    light->spot->overshoot = 1;
    light->spot->projector = 1;
    // The projector name is a pointer, unlike the fixed array that holds the light's name, so the
    // record gets its own heap copy and not a literal.
    light->spot->projectorName = KrzStrDup("slide.png");
    Krz3dsPutSpotlight(db, light);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // The aspect was left at its initial 1, which is implied by the absence of the chunk. The read
    // below must therefore supply 1.0 by itself.
    EXPECT_EQ(Krz3dsFindChunk(db->root, DL_SPOT_ASPECT), nullptr);
    // DL_SPOT_ROLL and DL_RAY_BIAS appear although the test sets neither, so unlike the aspect
    // they are written even when left at their initial values.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, DL_SPOTLIGHT)),
              (std::vector<std::uint32_t>{DL_SPOT_ROLL, DL_SHADOWED, DL_RAY_BIAS, DL_LOCAL_SHADOW, DL_LOCAL_SHADOW2,
                                          DL_SPOT_OVERSHOOT, DL_SPOT_PROJECTOR}));
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, N_DIRECT_LIGHT)),
              (std::vector<std::uint32_t>{COLOR_F, DL_OUTER_RANGE, DL_INNER_RANGE, DL_MULTIPLIER, DL_OFF, DL_EXCLUDE,
                                          DL_EXCLUDE, DL_SPOTLIGHT}));

    Krz3dsLight* back = nullptr;
    // The pointer starts as null, so the getter makes the record. The same record is handed in
    // again further down to test reuse.
    Krz3dsGetSpotlightByName(db, "spot", &back);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->spot, nullptr);
    EXPECT_EQ(back->spot->aspect, 1.0f);
    EXPECT_EQ(back->spot->hotspot, 20);
    EXPECT_EQ(back->spot->shadowed, 1);
    EXPECT_EQ(back->spot->localShadow, 1);
    EXPECT_EQ(back->spot->shadowMapSize, 1024);
    EXPECT_EQ(back->spot->overshoot, 1);
    EXPECT_STREQ(back->spot->projectorName, "slide.png");
    EXPECT_EQ(back->off, 1);
    EXPECT_EQ(back->multiplier, 2);
    EXPECT_EQ(back->colour[1], 0.25f);
    ASSERT_EQ(back->excludes->count, 2u);
    EXPECT_STREQ(back->excludes->names[1], "floor");
    // The other kind's look-ups give nothing and leave the record alone.
    Krz3dsLight* none = nullptr;
    Krz3dsGetOmnilightByName(db, "spot", &none);
    Krz3dsGetOmnilightByIndex(db, 0, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Krz3dsSpotlightCount(db), 1u);
    EXPECT_EQ(Krz3dsOmnilightCount(db), 0u);

    // Reading an omni light into a record that held a spot drops the spot part.
    Krz3dsFreeNameList(&light->excludes);
    std::strcpy(light->name, "omni");
    Krz3dsReleaseLight(&light);
    Krz3dsInitOmnilight(&light);
    std::strcpy(light->name, "omni");
    Krz3dsPutOmnilight(db, light);
    // The index counts omni lights only: the spotlight was put into the database first, yet index
    // 0 gives the omni light.
    Krz3dsGetOmnilightByIndex(db, 0, &back);
    EXPECT_STREQ(back->name, "omni");
    EXPECT_EQ(back->spot, nullptr);
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsReleaseLight(&light);
    Krz3dsReleaseLight(&back);
}

// Colours may be stored as three bytes instead of floats. Each byte is divided by 255, so 51 reads
// as 0.2, 102 as 0.4 and 255 as exactly 1. The test covers both the ambient light and a light's
// own colour.
TEST_F(RecordsTest, ByteColoursAreDividedBy255)
{
    const Bytes file = Chunk(kM3dMagic, {Chunk(kMdata, {
        Chunk(kAmbientLight, {Chunk(kColor24, {U8(255), U8(255), U8(51)})}),
        Chunk(kNamedObject, {Text("l"), Chunk(kDirectLight, {Floats({0, 0, 0}), Chunk(kColor24, {U8(255), U8(0), U8(102)})})}),
    })});
    Krz3dsDatabase* db = Load(file);
    Krz3dsMeshSettings* settings = nullptr;
    Krz3dsGetMeshSettings(db, &settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->ambientLight[0], 1.0f);
    EXPECT_FLOAT_EQ(settings->ambientLight[2], 0.2f);
    Krz3dsLight* light = nullptr;
    Krz3dsGetOmnilightByName(db, "l", &light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(light->colour[2], 0.4f);
    Krz3dsReleaseMeshSettings(&settings);
    Krz3dsReleaseLight(&light);
}

TEST_F(RecordsTest, ObjectNamesOfTwelveCharactersReadAsTheirFirstTen)
{
    // The names are stored in full, twelve characters each, so the cut must happen when a record
    // is read and not when the file is loaded.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kMdata, {
        Chunk(kNamedObject, {Text("meshmeshmesh"), Chunk(kTriObject, {Chunk(kPointArray, {U16(0)})})}),
        Chunk(kNamedObject, {Text("lightlightli"), Chunk(kDirectLight, {Floats({0, 0, 0})})}),
        Chunk(kNamedObject, {Text("cameracamera"), Chunk(kCamera, {Floats({0, 0, 0, 1, 1, 1, 0, 50})})}),
    })});
    Krz3dsDatabase* db = Load(file);
    Krz3dsMesh* mesh = nullptr;
    Krz3dsLight* light = nullptr;
    Krz3dsCamera* camera = nullptr;
    Krz3dsGetMeshByIndex(db, 0, &mesh);
    Krz3dsGetOmnilightByIndex(db, 0, &light);
    // The look-up takes the full stored name. The shortened name that comes back in the record,
    // "cameracame", is not the name of the object in the file.
    Krz3dsGetCameraByName(db, "cameracamera", &camera);
    ASSERT_TRUE(mesh && light && camera);
    EXPECT_STREQ(mesh->name, "meshmeshme");
    EXPECT_STREQ(light->name, "lightlight");
    EXPECT_STREQ(camera->name, "cameracame");
    // A camera look-up of an object that is no camera is an error.
    GetCameraByName3ds(db, "meshmeshmesh", &camera);
    // The object exists but holds a mesh, so the error is about its kind and not about a missing
    // name.
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_WRONG_OBJECT});
    Krz3dsReleaseMesh(&mesh);
    Krz3dsReleaseLight(&light);
    Krz3dsReleaseCamera(&camera);
}

// ---- Meshes ------------------------------------------------------------------------------

Krz3dsMesh* FullMesh(const char* name)
{
    // Builds a mesh that fills nearly all the optional parts of the record, so that a round trip
    // has something to lose in each. The caller owns the result and must pass it to
    // Krz3dsReleaseMesh.
    Krz3dsMesh* mesh = nullptr;
    // The flags make the optional arrays together with the vertices and faces, sized from the
    // counts of 4 and 2, so the loop below can index them at once.
    Krz3dsInitMesh(&mesh, 4, 2, Krz3dsTexVertexArray | Krz3dsSmoothingArray | Krz3dsVertexFlagArray);
    std::strcpy(mesh->name, name);
    // Each entry differs from its neighbours, so a shifted or swapped element shows. For i = 3 the
    // vertex is (3, 6, -1), the texture vertex (0.75, 0.25) and the flag 4. All are exact in
    // binary, which the bytewise comparison needs.
    for (int i = 0; i < 4; ++i) {
        mesh->vertices[i] = {static_cast<float>(i), 2.0f * i, -1.0f};
        mesh->texVertices[i] = {0.25f * i, 1.0f - 0.25f * i};
        mesh->vertexFlags[i] = static_cast<std::uint16_t>(i + 1);
    }
    // Face 0 keeps the (0, 1, 2, 0) it was made with. The fourth value here, 6, is not a vertex
    // index, so it shows that the whole face is carried over.
    mesh->faces[1] = {1, 2, 3, 6};
    mesh->smoothingGroups[0] = 1;
    // The top bit is set to show that a mask survives as a full unsigned 32-bit value.
    mesh->smoothingGroups[1] = 0x80000000u;
    // The count must be set before the call, because Krz3dsAllocMeshArrays takes the array sizes
    // from the record.
    mesh->faceGroupCount = 2;
    Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
    std::strcpy(mesh->faceGroups[0].name, "red");
    Krz3dsAllocFaceGroupFaces(mesh, 0, 2);
    // The group's face count is set here by hand, to match the length of the list just made.
    mesh->faceGroups[0].faceCount = 2;
    mesh->faceGroups[0].faces[1] = 1;
    // This group has a name but no index list. It checks that a group without faces is still
    // written and read back.
    std::strcpy(mesh->faceGroups[1].name, "empty");
    mesh->hasMappingInfo = 1;
    mesh->mappingKind = 2;
    mesh->mappingMatrix[11] = 7;
    mesh->localMatrix[0] = 1;
    mesh->localMatrix[9] = 5;
    mesh->meshColour = 3;
    mesh->useBoxMap = 1;
    // The limit of 17 leaves room for sixteen characters and the terminator in each of the six
    // names.
    for (int i = 0; i < 6; ++i) std::snprintf(mesh->boxMapMaterials[i], 17, "side%d", i);
    // As with the face groups, the size has to be in the record before the array is made, and only
    // then may procData[2] be written.
    mesh->procDataSize = 3;
    Krz3dsAllocMeshArrays(mesh, Krz3dsProcDataArray);
    mesh->procData[2] = 9;
    std::strcpy(mesh->procName, "proc");
    mesh->procedural = 1;
    mesh->hidden = 1;
    mesh->frozen = 1;
    return mesh;
}

// Compares two meshes field by field and array by array. Counts are checked with ASSERT before the
// memcmp that depends on them, so a mismatch cannot read past the shorter array. A failed ASSERT
// leaves only this function, and the calling test goes on to its own clean-up.
void ExpectSameMesh(const Krz3dsMesh& a, const Krz3dsMesh& b)
{
    EXPECT_STREQ(a.name, b.name);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    // The comparison is bytewise, so floats must match to the last bit, and 0 and -0 would count
    // as different.
    EXPECT_EQ(std::memcmp(a.vertices, b.vertices, a.vertexCount * sizeof(Krz3dsPoint)), 0);
    ASSERT_EQ(a.texVertexCount, b.texVertexCount);
    EXPECT_EQ(std::memcmp(a.texVertices, b.texVertices, a.texVertexCount * sizeof(Krz3dsTexVertex)), 0);
    ASSERT_EQ(a.vertexFlagCount, b.vertexFlagCount);
    EXPECT_EQ(std::memcmp(a.vertexFlags, b.vertexFlags, a.vertexFlagCount * 2), 0);
    ASSERT_EQ(a.faceCount, b.faceCount);
    EXPECT_EQ(std::memcmp(a.faces, b.faces, a.faceCount * sizeof(Krz3dsFace)), 0);
    // Smoothing masks have no count of their own: the array is either absent or has one entry for
    // each face. Both meshes must agree on its presence before either pointer is read.
    ASSERT_EQ(a.smoothingGroups != nullptr, b.smoothingGroups != nullptr);
    if (a.smoothingGroups) {
        EXPECT_EQ(std::memcmp(a.smoothingGroups, b.smoothingGroups, a.faceCount * 4), 0);
    }
    ASSERT_EQ(a.faceGroupCount, b.faceGroupCount);
    for (int g = 0; g < a.faceGroupCount; ++g) {
        EXPECT_STREQ(a.faceGroups[g].name, b.faceGroups[g].name);
        ASSERT_EQ(a.faceGroups[g].faceCount, b.faceGroups[g].faceCount);
        // A group without faces may have a null list, and memcmp must not be given a null pointer
        // even for zero bytes.
        if (a.faceGroups[g].faceCount) {
            EXPECT_EQ(std::memcmp(a.faceGroups[g].faces, b.faceGroups[g].faces, a.faceGroups[g].faceCount * 2), 0);
        }
    }
    EXPECT_EQ(a.hasMappingInfo, b.hasMappingInfo);
    EXPECT_EQ(a.mappingKind, b.mappingKind);
    EXPECT_EQ(std::memcmp(a.mappingMatrix, b.mappingMatrix, sizeof a.mappingMatrix), 0);
    EXPECT_EQ(std::memcmp(a.mappingSizes, b.mappingSizes, sizeof a.mappingSizes), 0);
    EXPECT_EQ(std::memcmp(a.localMatrix, b.localMatrix, sizeof a.localMatrix), 0);
    EXPECT_EQ(a.meshColour, b.meshColour);
    EXPECT_EQ(a.useBoxMap, b.useBoxMap);
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(a.boxMapMaterials[i], b.boxMapMaterials[i]);
    ASSERT_EQ(a.procDataSize, b.procDataSize);
    EXPECT_EQ(std::memcmp(a.procData, b.procData, a.procDataSize), 0);
    EXPECT_STREQ(a.procName, b.procName);
    EXPECT_EQ(a.procedural, b.procedural);
    EXPECT_EQ(a.hidden, b.hidden);
    EXPECT_EQ(a.frozen, b.frozen);
    EXPECT_EQ(a.matte, b.matte);
}

TEST_F(RecordsTest, AMeshRoundTripsThroughItsChunks)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsMesh* mesh = FullMesh("box");
    Krz3dsPutMesh(db, mesh);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    Krz3dsChunk* object = Krz3dsFindObject(db, "box");
    EXPECT_EQ(ChildIds(object), (std::vector<std::uint32_t>{N_TRI_OBJECT, OBJ_HIDDEN, OBJ_FROZEN, OBJ_PROCEDURAL}));
    // The first child of the object is N_TRI_OBJECT, as the list above has just shown, so this
    // looks at the chunks inside it.
    EXPECT_EQ(ChildIds(object->children),
              (std::vector<std::uint32_t>{POINT_ARRAY, TEX_VERTS, MESH_TEXTURE_INFO, POINT_FLAG_ARRAY, MESH_MATRIX,
                                          MESH_COLOR, FACE_ARRAY, PROC_NAME, PROC_DATA}));
    // There is one MSH_MAT_GROUP for each face group, the one without faces included. Groups,
    // smoothing masks and box map all hang below the face array and not beside it.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(object, FACE_ARRAY)),
              (std::vector<std::uint32_t>{MSH_MAT_GROUP, MSH_MAT_GROUP, SMOOTH_GROUP, MSH_BOXMAP}));
    Krz3dsMesh* back = nullptr;
    Krz3dsGetMeshByName(db, "box", &back);
    ASSERT_NE(back, nullptr);
    ExpectSameMesh(*mesh, *back);
    // Saved and loaded, the record reads back the same.
    const Bytes saved = Save(db);
    Krz3dsDatabase* loaded = Load(saved, "mesh.3ds");
    // The record from the first read is passed in again, so this also covers reading over a mesh
    // that already has its arrays.
    Krz3dsGetMeshByIndex(loaded, 0, &back);
    ExpectSameMesh(*mesh, *back);
    Krz3dsReleaseMesh(&mesh);
    Krz3dsReleaseMesh(&back);
    EXPECT_FALSE(Krz3dsErrorPending());
}

TEST_F(RecordsTest, AMeshPutReplacesAnyObjectOfItsName)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsLight* light = nullptr;
    Krz3dsInitOmnilight(&light);
    std::strcpy(light->name, "thing");
    Krz3dsPutLight(db, light);
    EXPECT_EQ(Krz3dsOmnilightCount(db), 1u);
    Krz3dsMesh* mesh = FullMesh("thing");
    Krz3dsPutMesh(db, mesh);
    // Object names are shared by all kinds: putting the mesh "thing" removes the light "thing",
    // and the omni light count falls from 1 to 0.
    EXPECT_EQ(Krz3dsOmnilightCount(db), 0u);
    EXPECT_EQ(Krz3dsMeshCount(db), 1u);
    Krz3dsNameList* names = nullptr;
    Krz3dsMeshNames(db, &names);
    ASSERT_EQ(names->count, 1u);
    EXPECT_STREQ(names->names[0], "thing");
    Krz3dsFreeNameList(&names);
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsReleaseLight(&light);
    Krz3dsReleaseMesh(&mesh);
}

TEST_F(RecordsTest, NameFieldsFilledToTheirLastByteAreWrittenWithinTheField)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsMesh* mesh = nullptr;
    Krz3dsInitMesh(&mesh, 0, 0, 0);
    // Fills the whole array, terminator included, so the writer must stop at the size of the field
    // and cannot rely on finding a 0 byte.
    std::memset(mesh->name, 'x', sizeof mesh->name);
    Krz3dsPutMesh(db, mesh);
    // The name is written as ten characters, one fewer than the field has bytes, which leaves room
    // for the terminator when it is read back.
    EXPECT_NE(Krz3dsFindObject(db, "xxxxxxxxxx"), nullptr);
    Krz3dsMaterial* material = nullptr;
    Krz3dsInitMaterial(&material);
    std::memset(material->name, 'm', sizeof material->name);
    std::memset(material->textureMap.name, 't', sizeof material->textureMap.name);
    Krz3dsPutMaterial(db, material);
    Krz3dsMaterial* back = nullptr;
    // The same rule gives sixteen characters for a material name and twelve for a map name.
    Krz3dsGetMaterialByName(db, std::string(16, 'm').c_str(), &back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->textureMap.name), std::string(12, 't'));
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsReleaseMesh(&mesh);
    Krz3dsReleaseMaterial(&material);
    Krz3dsReleaseMaterial(&back);
}

TEST_F(RecordsTest, SmoothingMasksAreCompletedOrCutToTheFaceCount)
{
    // Builds a file with one mesh of three faces and the given smoothing masks. The 24 filler
    // bytes are the faces: 3 faces of four 16-bit values each. The number of masks is free to
    // differ from the face count.
    const auto file = [](std::initializer_list<std::uint32_t> masks) {
        Bytes stored;
        for (std::uint32_t m : masks) stored = Cat({stored, U32(m)});
        return Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kNamedObject, {Text("m"), Chunk(kTriObject, {
            Chunk(kFaceArray, {U16(3), Fill(24), Chunk(kSmoothGroup, {stored})})})})})});
    };
    // One mask for three faces is completed with zeros, five masks are cut to the first three, and
    // three are taken as they are.
    const struct {
        Bytes bytes;
        std::vector<std::uint32_t> masks;
    } cases[] = {
        {file({5}), {5, 0, 0}},
        {file({1, 2, 3, 4, 5}), {1, 2, 3}},
        {file({7, 8, 9}), {7, 8, 9}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The running number gives each round its own file name: smooth0.3ds, smooth1.3ds,
        // smooth2.3ds.
        Krz3dsDatabase* db = Load(c.bytes, "smooth" + std::to_string(n++) + ".3ds");
        Krz3dsMesh* mesh = nullptr;
        Krz3dsGetMeshByIndex(db, 0, &mesh);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->smoothingGroups, nullptr);
        EXPECT_EQ(std::vector<std::uint32_t>(mesh->smoothingGroups, mesh->smoothingGroups + mesh->faceCount), c.masks);
        Krz3dsReleaseMesh(&mesh);
    }
}

TEST_F(RecordsTest, MeshArraysAreMadeResizedAndFreedByFlag)
{
    Krz3dsMesh* mesh = nullptr;
    // Without flags only vertices and faces are made, so the optional arrays checked below must be
    // null.
    Krz3dsInitMesh(&mesh, 2, 2, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->faces[1].c, 2);  // new faces are (0, 1, 2, 0)
    EXPECT_EQ(mesh->texVertices, nullptr);
    EXPECT_EQ(mesh->smoothingGroups, nullptr);
    // A new mapping matrix is not all zeros: element 4 lies on the diagonal of its 3 by 3 part and
    // starts as 1.
    EXPECT_EQ(mesh->mappingMatrix[4], 1.0f);
    mesh->vertices[1].z = 8;
    mesh->faces[0] = {5, 6, 7, 8};
    // Changing a count does not resize anything by itself. Until the call below the arrays still
    // have room for 2 entries, so nothing past that may be touched.
    mesh->vertexCount = 5;
    mesh->faceCount = 3;
    Krz3dsAllocMeshArrays(mesh, Krz3dsVertexArray | Krz3dsFaceArray | Krz3dsSmoothingArray);
    EXPECT_EQ(mesh->vertices[1].z, 8);  // kept
    EXPECT_EQ(mesh->vertices[4].x, 0);  // new entries are 0
    EXPECT_EQ(mesh->faces[0].a, 5);
    // New faces get (0, 1, 2, 0) on a resize as well, so b is 1 here, while new vertices and masks
    // are 0.
    EXPECT_EQ(mesh->faces[2].b, 1);
    EXPECT_EQ(mesh->smoothingGroups[2], 0u);
    mesh->vertexCount = 0;
    // A count of 0 with the array's flag set frees the array and leaves a null pointer.
    Krz3dsAllocMeshArrays(mesh, Krz3dsVertexArray);
    EXPECT_EQ(mesh->vertices, nullptr);
    // Face group index lists need faces and a group that exists.
    Krz3dsAllocFaceGroupFaces(mesh, 0, 4);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_DATA});
    Krz3dsClearErrors();
    // There is still no face group, yet the code differs from the one above, so the count of 0 is
    // refused before the group is looked for.
    Krz3dsAllocFaceGroupFaces(mesh, 0, 0);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_ARG});
    Krz3dsClearErrors();
    // Init again resets the record and frees what it no longer needs.
    mesh->faceGroupCount = 1;
    Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
    Krz3dsAllocFaceGroupFaces(mesh, 0, 4);
    // The pointer already holds a mesh, so the record is reused. Its face group and index list
    // from the lines above must go, and with 0 faces the face array goes too.
    Krz3dsInitMesh(&mesh, 1, 0, Krz3dsTexVertexArray);
    EXPECT_EQ(mesh->faceGroups, nullptr);
    EXPECT_EQ(mesh->faces, nullptr);
    // The texture vertex count follows the vertex count passed to the init call, which is 1.
    EXPECT_EQ(mesh->texVertexCount, 1);
    EXPECT_NE(mesh->texVertices, nullptr);
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsReleaseMesh(&mesh);
    EXPECT_EQ(mesh, nullptr);
}

// ---- Scene settings and background -----------------------------------------------------------

TEST_F(RecordsTest, SceneSettingsAndBackgroundRoundTrip)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsMeshSettings* settings = nullptr;
    Krz3dsInitMeshSettings(&settings);
    // Compares the bits of the default, so a value that is off by a single rounding step fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(settings->ambientLight[0]), 0x3EC8C932u);
    settings->masterScale = 2.5f;
    settings->shadowMapSize = 1024;
    settings->ambientLight[1] = 0.75f;
    settings->oConsts[2] = 4;
    Krz3dsPutMeshSettings(db, settings);
    Krz3dsBackground* background = nullptr;
    Krz3dsInitBackground(&background);
    background->bitmapName = KrzStrDup("sky.png");
    background->solidColour[0] = 0.5f;
    background->gradientMidpoint = 0.25f;
    background->gradientBottom[2] = 1;
    background->activeBackground = Krz3dsGradientBackground;
    Krz3dsPutBackground(db, background);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    // Each of the three gradient colours is written twice, as COLOR_F and then as LIN_COLOR_F.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, V_GRADIENT)),
              (std::vector<std::uint32_t>{COLOR_F, LIN_COLOR_F, COLOR_F, LIN_COLOR_F, COLOR_F, LIN_COLOR_F}));
    // The solid colour, bitmap and gradient are all written whichever one is active. A single USE
    // chunk at the end names the active one.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(db->root, MDATA)),
              (std::vector<std::uint32_t>{MESH_VERSION, MASTER_SCALE, LO_SHADOW_BIAS, SHADOW_MAP_SIZE, SHADOW_FILTER,
                                          RAY_BIAS, O_CONSTS, AMBIENT_LIGHT, SOLID_BGND, BIT_MAP, V_GRADIENT,
                                          USE_V_GRADIENT}));

    const Bytes saved = Save(db);
    Krz3dsDatabase* loaded = Load(saved, "scene.3ds");
    Krz3dsMeshSettings* settingsBack = nullptr;
    Krz3dsGetMeshSettings(loaded, &settingsBack);
    ASSERT_NE(settingsBack, nullptr);
    // Compares every byte of the record, padding included. This works only while the record holds
    // plain values: a pointer field added later would differ between two equal records.
    EXPECT_EQ(std::memcmp(settings, settingsBack, sizeof *settings), 0);
    Krz3dsBackground* backgroundBack = nullptr;
    Krz3dsGetBackground(loaded, &backgroundBack);
    ASSERT_NE(backgroundBack, nullptr);
    EXPECT_STREQ(backgroundBack->bitmapName, "sky.png");
    // The solid colour survives although the gradient is the active background.
    EXPECT_EQ(backgroundBack->solidColour[0], 0.5f);
    EXPECT_EQ(backgroundBack->gradientMidpoint, 0.25f);
    EXPECT_EQ(backgroundBack->gradientBottom[2], 1.0f);
    EXPECT_EQ(backgroundBack->activeBackground, Krz3dsGradientBackground);

    // Switching to a solid background turns the one USE chunk into USE_SOLID_BGND in place.
    background->activeBackground = Krz3dsSolidBackground;
    Krz3dsPutBackground(loaded, background);
    Krz3dsGetBackground(loaded, &backgroundBack);
    EXPECT_EQ(backgroundBack->activeBackground, Krz3dsSolidBackground);
    EXPECT_EQ(Krz3dsFindChunk(loaded->root, USE_V_GRADIENT), nullptr);
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsReleaseMeshSettings(&settings);
    Krz3dsReleaseMeshSettings(&settingsBack);
    Krz3dsReleaseBackground(&background);
    Krz3dsReleaseBackground(&backgroundBack);
}

// ---- Materials ---------------------------------------------------------------------------

Krz3dsMaterial* NewMaterial(const char* name)
{
    // The caller owns the material and must release it. The name is copied without a length check,
    // so it may have at most sixteen characters.
    Krz3dsMaterial* material = nullptr;
    Krz3dsInitMaterial(&material);
    std::strcpy(material->name, name);
    return material;
}

// Writes the material and reads it back by name into a new record, which the caller must release.
// The result starts as null and stays so if the look-up makes no record, so tests check it before
// use.
Krz3dsMaterial* PutAndGet(Krz3dsDatabase* db, const Krz3dsMaterial* material)
{
    Krz3dsPutMaterial(db, material);
    Krz3dsMaterial* back = nullptr;
    Krz3dsGetMaterialByName(db, material->name, &back);
    return back;
}

TEST_F(RecordsTest, MaterialAmountsAndTheFalloffSign)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsMaterial* material = NewMaterial("m");
    // The sign is not kept in the number. The percentage is stored as 25, and the negative sign
    // becomes a MAT_XPFALLIN chunk right after MAT_XPFALL.
    material->transparencyFalloff = -0.25f;
    material->shininess = 0.499f;
    material->diffuse[0] = 0.999f;
    Krz3dsMaterial* back = PutAndGet(db, material);
    ASSERT_NE(back, nullptr);
    Krz3dsChunk* entry = Krz3dsFindMaterial(db, "m");
    auto* falloff = DataOf<Krz3dsInt16Data>(Krz3dsFindChunk(entry, MAT_XPFALL), INT_PERCENTAGE, Krz3dsLayout::Int16);
    ASSERT_NE(falloff, nullptr);
    EXPECT_EQ(falloff->value, 25);
    std::vector<std::uint32_t> ids = ChildIds(entry);
    const auto at = std::find(ids.begin(), ids.end(), MAT_XPFALL);
    ASSERT_NE(at, ids.end());
    EXPECT_EQ(*(at + 1), MAT_XPFALLIN);
    EXPECT_EQ(back->transparencyFalloff, -0.25f);
    auto* shininess = DataOf<Krz3dsInt16Data>(Krz3dsFindChunk(entry, MAT_SHININESS), INT_PERCENTAGE, Krz3dsLayout::Int16);
    // Percentages are cut and not rounded: 0.499 * 100 is 49.9 and is stored as 49, so it reads
    // back as 0.49.
    EXPECT_EQ(shininess->value, 49);
    EXPECT_FLOAT_EQ(back->shininess, 0.49f);
    // Colours are bytes cut toward zero.
    auto* diffuse = DataOf<Krz3dsBytesData>(Krz3dsFindChunk(entry, MAT_DIFFUSE), COLOR_24, Krz3dsLayout::Bytes);
    // 0.999 * 255 is 254.7, which is cut to 254.
    EXPECT_EQ(diffuse->values[0], 254);
    EXPECT_EQ(ids.front(), MAT_NAME);
    Krz3dsReleaseMaterial(&material);
    Krz3dsReleaseMaterial(&back);
}

TEST_F(RecordsTest, MapTilingFlagsAndColourModes)
{
    // Tiling 2 sets 0x011 and tiling 3 sets 0x001, while 1 sets nothing. Colour modes 1 to 3 use
    // the bits 0x40 and 0x80, and mode 4 uses 0x200. The last case combines both: 0x011 | 0x200 =
    // 0x211.
    const struct {
        std::int32_t tiling;
        std::int32_t colourMode;
        std::uint16_t word;
    } cases[] = {
        {1, 0, 0x000}, {2, 0, 0x011}, {3, 0, 0x001}, {1, 1, 0x040},
        {1, 2, 0x080}, {1, 3, 0x0C0}, {2, 4, 0x211},
    };
    for (const auto& c : cases) {
        Krz3dsTextureMap map{};
        Krz3dsInitTextureMap(&map);
        map.tiling = c.tiling;
        map.colourMode = c.colourMode;
        EXPECT_EQ(Krz3dsTilingOfMap(&map), c.word) << c.tiling << " " << c.colourMode;
        Krz3dsTextureMap back{};
        // A fresh map for each case keeps values of the first conversion from hiding a field that
        // the second one fails to set.
        Krz3dsInitTextureMap(&back);
        Krz3dsTilingToMap(c.word, &back);
        EXPECT_EQ(back.tiling, c.tiling);
        EXPECT_EQ(back.colourMode, c.colourMode);
    }
    Krz3dsTextureMap map{};
    Krz3dsInitTextureMap(&map);
    // The four flags are named after their bit numbers: 0x100 is bit 8, 0x20 bit 5, 0x02 bit 1 and
    // 0x08 bit 3. Together they make 0x12A, which must come back unchanged.
    Krz3dsTilingToMap(0x100 | 0x20 | 0x02 | 0x08, &map);
    EXPECT_EQ(map.flagBit8, 1);
    EXPECT_EQ(map.flagBit5, 1);
    EXPECT_EQ(map.flagBit1, 1);
    EXPECT_EQ(map.flagBit3, 1);
    EXPECT_EQ(Krz3dsTilingOfMap(&map), 0x12A);
}

TEST_F(RecordsTest, MapSlotsWriteWhatDiffersFromTheirDefaults)
{
    Krz3dsDatabase* db = NewDatabase();
    Krz3dsMaterial* material = NewMaterial("maps");
    std::strcpy(material->textureMap.name, "plain.png");
    material->textureMap.amount = 0.499f;
    std::strcpy(material->bumpMap.name, "bump.png");
    material->bumpMap.amount = 0.3f;
    material->bumpMap.uScale = 2;
    material->bumpMap.rotation = 45;
    material->bumpMap.colourMode = 4;
    material->bumpMap.redColour[0] = 0.5f;
    material->bumpMap.procDataSize = 2;
    // The buffer comes from the toolkit's allocator because the record takes it over. Its length
    // must match procDataSize.
    material->bumpMap.procData = static_cast<std::uint8_t*>(KrzMalloc(2));
    material->bumpMap.procData[0] = 1;
    material->bumpMap.procData[1] = 2;
    material->useAcubic = 1;
    material->acubicFlagB = 1;
    Krz3dsMaterial* back = PutAndGet(db, material);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    Krz3dsChunk* entry = Krz3dsFindMaterial(db, "maps");
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(entry, MAT_TEXMAP)),
              (std::vector<std::uint32_t>{INT_PERCENTAGE, MAT_MAPNAME, MAT_MAP_TILING}));
    // Map amounts are rounded, unlike the shininess in the test above: 0.499 * 100 is 49.9 and is
    // stored as 50.
    EXPECT_EQ(DataOf<Krz3dsInt16Data>(Krz3dsFindChunk(entry, MAT_TEXMAP), INT_PERCENTAGE, Krz3dsLayout::Int16)->value, 50);
    // Only uScale was changed, yet both scales are written. In the same way colour mode 4 brings
    // all three colour chunks although only the red one was set.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(entry, MAT_BUMPMAP)),
              (std::vector<std::uint32_t>{INT_PERCENTAGE, MAT_MAPNAME, MAT_MAP_TILING, MAT_MAP_USCALE, MAT_MAP_VSCALE,
                                          MAT_MAP_ANG, MAT_MAP_RCOL, MAT_MAP_GCOL, MAT_MAP_BCOL, MAT_BUMP_PERCENT}));
    // The reflection map is written for the cubic reflection; MAT_ACUBIC starts with two 0 bytes.
    EXPECT_EQ(ChildIds(Krz3dsFindChunk(entry, MAT_REFLMAP)), (std::vector<std::uint32_t>{INT_PERCENTAGE, MAT_MAPNAME}));
    auto* acubic = DataOf<Krz3dsAcubicData>(entry, MAT_ACUBIC, Krz3dsLayout::Acubic);
    ASSERT_NE(acubic, nullptr);
    EXPECT_EQ(acubic->first, 0);
    EXPECT_EQ(acubic->second, 0);
    // The word has two bits set, with acubicFlagB on and acubicFlagA off. The read below must tell
    // these two flags apart.
    EXPECT_EQ(acubic->flags, 0x11);
    const std::vector<std::uint32_t> ids = ChildIds(entry);
    const auto bump = std::find(ids.begin(), ids.end(), MAT_BUMPMAP);
    ASSERT_NE(bump, ids.end());
    // The bump map's procedural data is a neighbour that follows MAT_BUMPMAP in the material, not
    // a child of the map.
    EXPECT_EQ(*(bump + 1), MAT_SXP_BUMP_DATA);

    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->bumpMap.name, "bump.png");
    EXPECT_FLOAT_EQ(back->bumpMap.amount, 0.3f);  // from MAT_BUMP_PERCENT
    EXPECT_EQ(back->bumpMap.uScale, 2);
    EXPECT_EQ(back->bumpMap.colourMode, 4);
    // 0.5 * 255 is 127.5 and is cut to 127, so the colour comes back slightly below one half.
    EXPECT_FLOAT_EQ(back->bumpMap.redColour[0], 127.0f / 255.0f);
    ASSERT_EQ(back->bumpMap.procDataSize, 2u);
    EXPECT_EQ(back->bumpMap.procData[1], 2);
    EXPECT_EQ(back->useAcubic, 1);
    EXPECT_EQ(back->acubicFlagB, 1);
    EXPECT_EQ(back->acubicFlagA, 0);
    EXPECT_EQ(back->acubicValue1, 100);
    Krz3dsReleaseMaterial(&material);
    Krz3dsReleaseMaterial(&back);
}

TEST_F(RecordsTest, MaterialNamesAreCutToTheirFieldsAndUnknownChildrenSkipped)
{
    // The diffuse colour is stored as floats and the specular one as bytes, and both forms must be
    // read. The empty decal chunk, the unknown id 0xA0FF and the empty extended data section must
    // pass without an error.
    const Bytes file = Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kMatEntry, {
        Chunk(kMatName, {Text("twentycharactername!")}),
        Chunk(kMatDecal),
        Chunk(0xA0FF, {Fill(3)}),
        Chunk(kMatDiffuse, {Chunk(kColorF, {Floats({0.5f, 0.25f, 0})})}),
        Chunk(kMatSpecular, {Chunk(kColor24, {U8(0), U8(0), U8(255)})}),
        Chunk(kMatTexmap, {Chunk(kMatMapname, {Text("fifteenchars.pn")}), Chunk(kMatMapTiling, {U16(0xC0)})}),
        Chunk(kXdataSection),
    })})});
    Krz3dsDatabase* db = Load(file);
    Krz3dsMaterial* material = nullptr;
    Krz3dsGetMaterialByIndex(db, 0, &material);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    ASSERT_NE(material, nullptr);
    // Twenty stored characters are cut to sixteen, and the fifteen of the map name below to
    // twelve.
    EXPECT_STREQ(material->name, "twentycharactern");
    EXPECT_STREQ(material->textureMap.name, "fifteenchars");
    EXPECT_EQ(material->textureMap.colourMode, 3);
    EXPECT_EQ(material->diffuse[1], 0.25f);
    EXPECT_EQ(material->specular[2], 1.0f);
    Krz3dsReleaseMaterial(&material);

    // A material without a diffuse colour cannot be read.
    const Bytes noDiffuse = Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kMatEntry, {Chunk(kMatName, {Text("x")}),
                                                                              Chunk(kMatDiffuse)})})});
    db = Load(noDiffuse, "nodiffuse.3ds");
    Krz3dsGetMaterialByName(db, "x", &material);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_UNFOUND_CHUNK});
    Krz3dsReleaseMaterial(&material);
}

TEST_F(RecordsTest, AMaterialPutReplacesItsNamesakeAndKeepsItsExtendedData)
{
    const Bytes file = Chunk(kM3dMagic, {Chunk(kMdata, {Chunk(kMatEntry, {
        Chunk(kMatName, {Text("m")}), Chunk(kMatDiffuse, {Chunk(kColor24, {U8(1), U8(2), U8(3)})}),
        Chunk(kMatSpecular, {Chunk(kColor24, {U8(1), U8(2), U8(3)})}),
        Chunk(kXdataSection, {Chunk(kXdataEntry, {Chunk(kXdataAppname, {Text("app")})})})})})});
    Krz3dsDatabase* db = Load(file);
    // The new material knows nothing of the extended data in the file, so the put has to take that
    // from the entry it replaces.
    Krz3dsMaterial* material = NewMaterial("m");
    material->twoSided = 1;
    Krz3dsPutMaterial(db, material);
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
    EXPECT_EQ(Krz3dsMaterialCount(db), 1u);
    Krz3dsChunk* entry = Krz3dsFindMaterial(db, "m");
    // The kept section must come last, after all the chunks that were written anew.
    EXPECT_EQ(ChildIds(entry).back(), XDATA_SECTION);
    Krz3dsMaterial* back = nullptr;
    Krz3dsGetMaterialByIndex(db, 0, &back);
    EXPECT_EQ(back->twoSided, 1);
    // The shading was never set in this test: 3 is the value a new material starts with, carried
    // through the write and the read.
    EXPECT_EQ(back->shading, 3);
    Krz3dsReleaseMaterial(&material);
    Krz3dsReleaseMaterial(&back);
}

} // namespace
} // namespace krz3ds
