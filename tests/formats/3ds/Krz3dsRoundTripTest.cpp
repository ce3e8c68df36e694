// A database built from records, saved, loaded and read back gives the same records.
#include "Krz3dsTestSupport.h"

#include <cstring>

using namespace krzsdk;

namespace krz3ds {
namespace {

using RoundTripTest = Krz3dsTest;

// Switches and the scale, offset and blur numbers must come back exactly, amount may differ by a
// few units in the last place, and colour1 by one 255th.
void ExpectSameMap(const Krz3dsTextureMap& a, const Krz3dsTextureMap& b)
{
    EXPECT_STREQ(a.name, b.name);
    EXPECT_FLOAT_EQ(a.amount, b.amount);
    EXPECT_EQ(a.tiling, b.tiling);
    EXPECT_EQ(a.colourMode, b.colourMode);
    EXPECT_EQ(a.uScale, b.uScale);
    EXPECT_EQ(a.vOffset, b.vOffset);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.blur, b.blur);
    EXPECT_EQ(a.flagBit8, b.flagBit8);
    // One step of an eight-bit channel is allowed, since 0.1 scaled to 255 is 25.5 and cannot be
    // held as a whole number.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.colour1[i], b.colour1[i], 1.0f / 255);
}

// Compares the key headers one by one and then the values as one block of raw bytes. valueBytes is
// the size of one key's value: 12 for three floats, 16 for four, 4 for one, and 0 for a track
// compared by its headers alone.
void ExpectSameTrack(const Krz3dsTrack& a, const Krz3dsTrack& b, std::size_t valueBytes)
{
    // A fatal check leaves only this helper, which keeps the loop and memcmp below from reading
    // past the shorter track. The calling test goes on with its next line.
    ASSERT_EQ(a.keyCount, b.keyCount);
    EXPECT_EQ(a.flags, b.flags);
    for (std::uint32_t k = 0; k < a.keyCount; ++k) {
        EXPECT_EQ(a.keys[k].frame, b.keys[k].frame);
        EXPECT_EQ(a.keys[k].flags, b.keys[k].flags);
        EXPECT_EQ(a.keys[k].tension, b.keys[k].tension);
        EXPECT_EQ(a.keys[k].easeFrom, b.keys[k].easeFrom);
    }
    // Two position keys compare 2 * 12 = 24 bytes. The match is bitwise, so even 0 and -0 would
    // count as different.
    if (valueBytes) {
        EXPECT_EQ(std::memcmp(a.values, b.values, a.keyCount * valueBytes), 0);
    }
}

// Builds one record of each kind used here, puts them all into one database, sends that through a
// file and compares what comes back. The records built here stay alive until the end because the
// checks read them again as the expected values. Fields left untouched matter too: several checks
// expect a new record's starting values.
TEST_F(RoundTripTest, EveryRecordKindComesBackFromAFile)
{
    Krz3dsDatabase* db = NewDatabase();

    Krz3dsMeshSettings* settings = nullptr;
    Krz3dsInitMeshSettings(&settings);
    settings->rayBias = 0.5f;
    settings->ambientLight[0] = 0.1f;
    Krz3dsPutMeshSettings(db, settings);

    Krz3dsMaterial* material = nullptr;
    Krz3dsInitMaterial(&material);
    // The name is set before the record is put, because the read-back finds the material by it.
    std::strcpy(material->name, "stone");
    material->ambient[1] = 0.2f;
    material->diffuse[0] = 0.8f;
    material->specular[2] = 1.0f;
    material->shininessStrength = 0.3f;
    material->transparency = 0.1f;
    material->selfIllumination = 0.05f;
    material->wireSize = 2.0f;
    material->shading = 2;
    material->twoSided = 1;
    material->additive = 1;
    std::strcpy(material->textureMap.name, "stone.png");
    material->textureMap.amount = 0.75f;
    material->textureMap.tiling = 2;
    material->textureMap.uScale = 4;
    material->textureMap.vOffset = 0.5f;
    material->textureMap.colourMode = 2;
    material->textureMap.colour1[0] = 1.0f;
    std::strcpy(material->opacityMask.name, "mask.png");
    material->opacityMask.blur = 0.25f;
    material->opacityMask.flagBit8 = 1;
    Krz3dsPutMaterial(db, material);

    Krz3dsMesh* mesh = nullptr;
    // Three vertices and one face. The face's corners are not set here, so the later check that
    // corner c is 2 rests on what a new mesh starts with.
    Krz3dsInitMesh(&mesh, 3, 1, Krz3dsTexVertexArray);
    std::strcpy(mesh->name, "tri");
    mesh->vertices[2] = {0, 1, 0};
    mesh->texVertices[2] = {0, 1};
    // The order matters: the group count is set before the group array is allocated, and the array
    // must exist before group 0 can be named or given room for its one face.
    mesh->faceGroupCount = 1;
    Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
    std::strcpy(mesh->faceGroups[0].name, "stone");
    Krz3dsAllocFaceGroupFaces(mesh, 0, 1);
    mesh->faceGroups[0].faceCount = 1;
    Krz3dsPutMesh(db, mesh);

    Krz3dsLight* omni = nullptr;
    Krz3dsInitOmnilight(&omni);
    std::strcpy(omni->name, "omni");
    omni->attenuated = 1;
    omni->innerRange = 3;
    Krz3dsPutOmnilight(db, omni);
    Krz3dsLight* spot = nullptr;
    Krz3dsInitSpotlight(&spot);
    std::strcpy(spot->name, "spot");
    // The cone settings sit behind a pointer of their own, which is why the read-back checks that
    // pointer before using it.
    spot->spot->aspect = 2;
    spot->spot->rectangular = 1;
    spot->spot->rayShadows = 1;
    Krz3dsPutSpotlight(db, spot);

    Krz3dsCamera* camera = nullptr;
    Krz3dsInitCamera(&camera);
    std::strcpy(camera->name, "view");
    camera->fieldOfView = 30;
    camera->nearRange = 2;
    Krz3dsPutCamera(db, camera);

    Krz3dsKfSettings* kf = nullptr;
    Krz3dsInitKfSettings(&kf);
    kf->animationLength = 48;
    Krz3dsPutKfSettings(db, kf);
    Krz3dsObjectMotion* motion = nullptr;
    Krz3dsInitObjectMotion(&motion, 2, 2, 1, 0, 1);
    std::strcpy(motion->name, "tri");
    motion->pivot[1] = 0.5f;
    motion->positionTrack.keys[1] = {24, 0x11, 0.5f, 0, 0, 0, 0.25f};
    // Rotation takes four floats per key, so index 4 is the first float of the second key.
    Krz3dsTrackFloats(motion->rotationTrack)[4] = 90;
    Krz3dsPutObjectMotion(db, motion);
    Krz3dsCameraMotion* cameraMotion = nullptr;
    Krz3dsInitCameraMotion(&cameraMotion, 1, 2, 1, 1);
    std::strcpy(cameraMotion->name, "view");
    std::strcpy(cameraMotion->parent, "tri");
    Krz3dsPutCameraMotion(db, cameraMotion);
    // One check covers all the init, alloc and put calls above, whose results are not looked at
    // one by one.
    ASSERT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();

    // Detaching comes before closing: the database must hold its records by itself once no file is
    // open, and all lookups below run in that state.
    Krz3dsDatabase* loaded = Load(Save(db), "whole.3ds");
    ASSERT_TRUE(Krz3dsDetachDatabase(loaded));
    Krz3dsCloseAllFiles();

    // Starting from null lets the check after the lookup catch a call that found nothing and left
    // the pointer alone.
    Krz3dsMeshSettings* settingsBack = nullptr;
    Krz3dsGetMeshSettings(loaded, &settingsBack);
    ASSERT_NE(settingsBack, nullptr);
    EXPECT_EQ(settingsBack->rayBias, 0.5f);
    EXPECT_EQ(settingsBack->ambientLight[0], 0.1f);

    Krz3dsMaterial* materialBack = nullptr;
    Krz3dsGetMaterialByName(loaded, "stone", &materialBack);
    ASSERT_NE(materialBack, nullptr);
    // All three channels are compared, although only one of each colour was set, so the starting
    // values are covered as well.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(materialBack->ambient[i], material->ambient[i], 1.0f / 255);
        EXPECT_NEAR(materialBack->diffuse[i], material->diffuse[i], 1.0f / 255);
        EXPECT_NEAR(materialBack->specular[i], material->specular[i], 1.0f / 255);
    }
    EXPECT_FLOAT_EQ(materialBack->shininessStrength, 0.3f);
    EXPECT_FLOAT_EQ(materialBack->transparency, 0.1f);
    EXPECT_FLOAT_EQ(materialBack->selfIllumination, 0.05f);
    EXPECT_EQ(materialBack->wireSize, 2.0f);
    EXPECT_EQ(materialBack->shading, 2);
    EXPECT_EQ(materialBack->twoSided, 1);
    EXPECT_EQ(materialBack->additive, 1);
    ExpectSameMap(material->textureMap, materialBack->textureMap);
    ExpectSameMap(material->opacityMask, materialBack->opacityMask);
    // The bump map was never filled in, so this checks that an unused map comes back unchanged.
    ExpectSameMap(material->bumpMap, materialBack->bumpMap);

    Krz3dsMesh* meshBack = nullptr;
    Krz3dsGetMeshByName(loaded, "tri", &meshBack);
    ASSERT_NE(meshBack, nullptr);
    EXPECT_EQ(meshBack->vertices[2].y, 1);
    EXPECT_EQ(meshBack->texVertices[2].v, 1);
    EXPECT_EQ(meshBack->faces[0].c, 2);
    ASSERT_EQ(meshBack->faceGroupCount, 1);
    EXPECT_STREQ(meshBack->faceGroups[0].name, "stone");

    Krz3dsLight* omniBack = nullptr;
    Krz3dsGetOmnilightByName(loaded, "omni", &omniBack);
    ASSERT_NE(omniBack, nullptr);
    EXPECT_EQ(omniBack->attenuated, 1);
    EXPECT_EQ(omniBack->innerRange, 3);
    // The outer range was never set; 100 is the value a new omni light starts with. The spot's
    // falloff of 45 and the camera's far range of 1000 are checked in the same way.
    EXPECT_EQ(omniBack->outerRange, 100);
    // Light colours must match bit for bit, unlike the material colours above.
    EXPECT_EQ(std::memcmp(omniBack->colour, omni->colour, sizeof omni->colour), 0);
    Krz3dsLight* spotBack = nullptr;
    Krz3dsGetSpotlightByIndex(loaded, 0, &spotBack);
    ASSERT_NE(spotBack, nullptr);
    ASSERT_NE(spotBack->spot, nullptr);
    EXPECT_EQ(spotBack->spot->aspect, 2);
    EXPECT_EQ(spotBack->spot->rectangular, 1);
    EXPECT_EQ(spotBack->spot->rayShadows, 1);
    EXPECT_EQ(spotBack->spot->falloff, 45);

    Krz3dsCamera* cameraBack = nullptr;
    Krz3dsGetCameraByName(loaded, "view", &cameraBack);
    ASSERT_NE(cameraBack, nullptr);
    // The small tolerance leaves room for an angle that is converted on its way through the file.
    EXPECT_NEAR(cameraBack->fieldOfView, 30, 1e-4);
    EXPECT_EQ(cameraBack->nearRange, 2);
    EXPECT_EQ(cameraBack->farRange, 1000);

    Krz3dsKfSettings* kfBack = nullptr;
    Krz3dsGetKfSettings(loaded, &kfBack);
    EXPECT_EQ(kfBack->animationLength, 48);
    Krz3dsObjectMotion* motionBack = nullptr;
    Krz3dsGetObjectMotionByName(loaded, "tri", &motionBack);
    ASSERT_NE(motionBack, nullptr);
    EXPECT_EQ(motionBack->pivot[1], 0.5f);
    // The last argument must fit the track: three floats for position and scale, four for
    // rotation, none for hide.
    ExpectSameTrack(motion->positionTrack, motionBack->positionTrack, 12);
    ExpectSameTrack(motion->rotationTrack, motionBack->rotationTrack, 16);
    ExpectSameTrack(motion->scaleTrack, motionBack->scaleTrack, 12);
    ExpectSameTrack(motion->hideTrack, motionBack->hideTrack, 0);
    Krz3dsCameraMotion* cameraMotionBack = nullptr;
    Krz3dsGetCameraMotionByName(loaded, "view", &cameraMotionBack);
    ASSERT_NE(cameraMotionBack, nullptr);
    EXPECT_STREQ(cameraMotionBack->parent, "tri");
    ExpectSameTrack(cameraMotion->fovTrack, cameraMotionBack->fovTrack, 4);
    ExpectSameTrack(cameraMotion->targetPositionTrack, cameraMotionBack->targetPositionTrack, 12);
    EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();

    // The test owns both the records it built and the copies it got back, so each is released
    // here. Omni and spot lights share one release call.
    Krz3dsReleaseMeshSettings(&settings);
    Krz3dsReleaseMeshSettings(&settingsBack);
    Krz3dsReleaseMaterial(&material);
    Krz3dsReleaseMaterial(&materialBack);
    Krz3dsReleaseMesh(&mesh);
    Krz3dsReleaseMesh(&meshBack);
    Krz3dsReleaseLight(&omni);
    Krz3dsReleaseLight(&omniBack);
    Krz3dsReleaseLight(&spot);
    Krz3dsReleaseLight(&spotBack);
    Krz3dsReleaseCamera(&camera);
    Krz3dsReleaseCamera(&cameraBack);
    Krz3dsReleaseKfSettings(&kf);
    Krz3dsReleaseKfSettings(&kfBack);
    Krz3dsReleaseObjectMotion(&motion);
    Krz3dsReleaseObjectMotion(&motionBack);
    Krz3dsReleaseCameraMotion(&cameraMotion);
    Krz3dsReleaseCameraMotion(&cameraMotionBack);
}

} // namespace
} // namespace krz3ds
