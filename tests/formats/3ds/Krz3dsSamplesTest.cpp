// Files no one here wrote: every public 3DS sample loads, detaches and gives every record by
// index without an error, and saved again it loads to the same records.
#include "Krz3dsTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace krzsdk;

namespace krz3ds {
namespace {

std::filesystem::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    return {};
#endif
}

bool OnCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

std::vector<std::filesystem::path> SampleFiles()
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = SamplesFolder() / "3DS";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".3ds") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads every record of every kind by index; the number read.
int ReadEveryRecord(Krz3dsDatabase* db)
{
    int records = 0;
    Krz3dsMeshSettings* settings = nullptr;
    Krz3dsGetMeshSettings(db, &settings);
    records += settings != nullptr;
    Krz3dsReleaseMeshSettings(&settings);
    Krz3dsBackground* background = nullptr;
    Krz3dsGetBackground(db, &background);
    Krz3dsReleaseBackground(&background);
    Krz3dsKfSettings* kf = nullptr;
    Krz3dsGetKfSettings(db, &kf);
    Krz3dsReleaseKfSettings(&kf);
    for (std::uint32_t i = 0, n = Krz3dsMeshCount(db); i < n; ++i, ++records) {
        Krz3dsMesh* mesh = nullptr;
        Krz3dsGetMeshByIndex(db, i, &mesh);
        EXPECT_NE(mesh, nullptr);
        Krz3dsReleaseMesh(&mesh);
    }
    for (std::uint32_t i = 0, n = Krz3dsMaterialCount(db); i < n; ++i, ++records) {
        Krz3dsMaterial* material = nullptr;
        Krz3dsGetMaterialByIndex(db, i, &material);
        EXPECT_NE(material, nullptr);
        Krz3dsReleaseMaterial(&material);
    }
    for (std::uint32_t i = 0, n = Krz3dsCameraCount(db); i < n; ++i, ++records) {
        Krz3dsCamera* camera = nullptr;
        Krz3dsGetCameraByIndex(db, i, &camera);
        Krz3dsReleaseCamera(&camera);
    }
    for (std::uint32_t i = 0, n = Krz3dsOmnilightCount(db); i < n; ++i, ++records) {
        Krz3dsLight* light = nullptr;
        Krz3dsGetOmnilightByIndex(db, i, &light);
        Krz3dsReleaseLight(&light);
    }
    for (std::uint32_t i = 0, n = Krz3dsSpotlightCount(db); i < n; ++i, ++records) {
        Krz3dsLight* light = nullptr;
        Krz3dsGetSpotlightByIndex(db, i, &light);
        Krz3dsReleaseLight(&light);
    }
    for (std::uint32_t i = 0, n = Krz3dsObjectMotionCount(db); i < n; ++i, ++records) {
        Krz3dsObjectMotion* motion = nullptr;
        Krz3dsGetObjectMotionByIndex(db, i, &motion);
        EXPECT_NE(motion, nullptr);
        Krz3dsReleaseObjectMotion(&motion);
    }
    for (std::uint32_t i = 0, n = Krz3dsCameraMotionCount(db); i < n; ++i, ++records) {
        Krz3dsCameraMotion* motion = nullptr;
        Krz3dsGetCameraMotionByIndex(db, i, &motion);
        Krz3dsReleaseCameraMotion(&motion);
    }
    for (std::uint32_t i = 0, n = Krz3dsOmniMotionCount(db); i < n; ++i, ++records) {
        Krz3dsOmniMotion* motion = nullptr;
        Krz3dsGetOmniMotionByIndex(db, i, &motion);
        Krz3dsReleaseOmniMotion(&motion);
    }
    for (std::uint32_t i = 0, n = Krz3dsSpotMotionCount(db); i < n; ++i, ++records) {
        Krz3dsSpotMotion* motion = nullptr;
        Krz3dsGetSpotMotionByIndex(db, i, &motion);
        Krz3dsReleaseSpotMotion(&motion);
    }
    return records;
}

using SamplesTest = Krz3dsTest;

TEST_F(SamplesTest, EveryPublicSampleLoadsDetachesAndGivesEveryRecord)
{
    const std::vector<std::filesystem::path> files = SampleFiles();
    if (files.empty()) {
        if (OnCi()) FAIL() << "no 3DS samples in " << SamplesFolder();
        GTEST_SKIP() << "no 3DS samples in " << SamplesFolder();
    }
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.string());
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = nullptr;
        Krz3dsInitDatabase(&db);
        Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(Krz3dsLoadDatabase(file, db)) << Krz3dsLastErrorText();
        EXPECT_EQ(Krz3dsDatabaseKindOf(db), Krz3dsMeshFile);
        EXPECT_TRUE(Krz3dsDetachDatabase(db)) << Krz3dsLastErrorText();
        Krz3dsCloseAllFiles();
        const int records = ReadEveryRecord(db);
        EXPECT_GT(records, 1);
        EXPECT_GT(Krz3dsMeshCount(db), 0u);
        EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
        // Saved and loaded again, it reads the same number of records.
        const Bytes saved = Save(db, path.filename().string());
        Krz3dsReleaseDatabase(&db);
        EXPECT_EQ(ReadEveryRecord(Load(saved, "again-" + path.filename().string())), records);
        EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
        Krz3dsReleaseDatabase(&mDatabase);
    }
}

} // namespace
} // namespace krz3ds
