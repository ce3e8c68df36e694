// Reads every record of every kind of a database by index, as the reader will: shared by the
// sample test and the fuzz target. No test framework here.
#pragma once

#include "formats/polymodel/3ds/Krz3ds.h"

namespace krz3ds {

// The number of records read (scene settings and every indexed record that came back).
inline int ReadEveryRecord(krzsdk::Krz3dsDatabase* db)
{
    using namespace krzsdk;
    int records = 0;
    Krz3dsMeshSettings* settings = nullptr;
    Krz3dsGetMeshSettings(db, &settings);
    // The pointer test adds 1 or 0. The background and the keyframer settings below are read and
    // released but not counted.
    records += settings != nullptr;
    Krz3dsReleaseMeshSettings(&settings);
    Krz3dsBackground* background = nullptr;
    Krz3dsGetBackground(db, &background);
    Krz3dsReleaseBackground(&background);
    Krz3dsKfSettings* kf = nullptr;
    Krz3dsGetKfSettings(db, &kf);
    Krz3dsReleaseKfSettings(&kf);
    // Each kind: its count, then every index; a record that comes back counts.
    const auto each = [&](std::uint32_t count, auto get) {
        // An error ends the loop, and since nothing here clears it, the loops for the later kinds
        // do not start either. With an error pending on entry, no indexed record is read at all.
        // The bool from get adds 1 or 0.
        for (std::uint32_t i = 0; i < count && !Krz3dsErrorPending(); ++i) records += get(i);
    };
    each(Krz3dsMeshCount(db), [&](std::uint32_t i) {
        // The pointer starts null so that the test after the call can tell whether a record came
        // back.
        Krz3dsMesh* mesh = nullptr;
        Krz3dsGetMeshByIndex(db, i, &mesh);
        // The answer is kept before the release, after which the pointer can no longer show it.
        // The lambdas for the other kinds follow the same pattern.
        const bool read = mesh != nullptr;
        Krz3dsReleaseMesh(&mesh);
        return read;
    });
    each(Krz3dsMaterialCount(db), [&](std::uint32_t i) {
        Krz3dsMaterial* material = nullptr;
        Krz3dsGetMaterialByIndex(db, i, &material);
        const bool read = material != nullptr;
        Krz3dsReleaseMaterial(&material);
        return read;
    });
    each(Krz3dsCameraCount(db), [&](std::uint32_t i) {
        Krz3dsCamera* camera = nullptr;
        Krz3dsGetCameraByIndex(db, i, &camera);
        const bool read = camera != nullptr;
        Krz3dsReleaseCamera(&camera);
        return read;
    });
    each(Krz3dsOmnilightCount(db), [&](std::uint32_t i) {
        Krz3dsLight* light = nullptr;
        Krz3dsGetOmnilightByIndex(db, i, &light);
        const bool read = light != nullptr;
        Krz3dsReleaseLight(&light);
        return read;
    });
    // Spotlights and omni lights have their own counts and indices but share the Krz3dsLight
    // record, so one release function serves both.
    each(Krz3dsSpotlightCount(db), [&](std::uint32_t i) {
        Krz3dsLight* light = nullptr;
        Krz3dsGetSpotlightByIndex(db, i, &light);
        const bool read = light != nullptr;
        Krz3dsReleaseLight(&light);
        return read;
    });
    // Motions are counted apart from the meshes, cameras and lights above, so a mesh that also has
    // a motion can add 2.
    each(Krz3dsObjectMotionCount(db), [&](std::uint32_t i) {
        Krz3dsObjectMotion* motion = nullptr;
        Krz3dsGetObjectMotionByIndex(db, i, &motion);
        const bool read = motion != nullptr;
        Krz3dsReleaseObjectMotion(&motion);
        return read;
    });
    each(Krz3dsCameraMotionCount(db), [&](std::uint32_t i) {
        Krz3dsCameraMotion* motion = nullptr;
        Krz3dsGetCameraMotionByIndex(db, i, &motion);
        const bool read = motion != nullptr;
        Krz3dsReleaseCameraMotion(&motion);
        return read;
    });
    each(Krz3dsOmniMotionCount(db), [&](std::uint32_t i) {
        Krz3dsOmniMotion* motion = nullptr;
        Krz3dsGetOmniMotionByIndex(db, i, &motion);
        const bool read = motion != nullptr;
        Krz3dsReleaseOmniMotion(&motion);
        return read;
    });
    each(Krz3dsSpotMotionCount(db), [&](std::uint32_t i) {
        Krz3dsSpotMotion* motion = nullptr;
        Krz3dsGetSpotMotionByIndex(db, i, &motion);
        const bool read = motion != nullptr;
        Krz3dsReleaseSpotMotion(&motion);
        return read;
    });
    // The sum alone does not show whether reading broke off early; a caller has to ask
    // Krz3dsErrorPending as well.
    return records;
}

} // namespace krz3ds
