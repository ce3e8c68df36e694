// Files no one here wrote: every public 3DS sample loads, detaches and gives every record by
// index without an error, and saved again it loads to the same records.
#include "Krz3dsEveryRecord.h"
#include "Krz3dsTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace krzsdk;

namespace krz3ds {
namespace {

// The environment variable wins over the folder compiled in, and an empty variable counts as
// unset. With neither, the path is empty and the search falls to a relative "3DS" folder.
std::filesystem::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    return {};
#endif
}

// Unset, empty, "0" and "false" mean no. The comparison is case-sensitive, so "False" counts as
// yes.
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
    // With the error code passed in, a missing folder gives an empty loop instead of an exception.
    // Subfolders are not searched.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        // The cast is needed because tolower is undefined for negative char values. Lower-casing
        // also lets "A.3DS" through.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".3ds") files.push_back(entry.path());
    }
    // Directory order is unspecified, so sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

using SamplesTest = Krz3dsTest;

TEST_F(SamplesTest, EveryPublicSampleLoadsDetachesAndGivesEveryRecord)
{
    const std::vector<std::filesystem::path> files = SampleFiles();
    // Missing samples fail the test on CI, where a skip could go unnoticed, and only skip it
    // elsewhere.
    if (files.empty()) {
        if (OnCi()) FAIL() << "no 3DS samples in " << SamplesFolder();
        GTEST_SKIP() << "no 3DS samples in " << SamplesFolder();
    }
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.string());
        // Each sample starts from a reset toolkit, so an error left by one file is not blamed on
        // the next.
        Krz3dsResetToolkit();
        Krz3dsDatabase* db = nullptr;
        Krz3dsInitDatabase(&db);
        Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(Krz3dsLoadDatabase(file, db)) << Krz3dsLastErrorText();
        EXPECT_EQ(Krz3dsDatabaseKindOf(db), Krz3dsMeshFile);
        EXPECT_TRUE(Krz3dsDetachDatabase(db)) << Krz3dsLastErrorText();
        Krz3dsCloseAllFiles();
        // Read after detaching and closing, so the records must come from memory.
        const int records = ReadEveryRecord(db);
        EXPECT_GT(records, 1);
        // Every kind's count was read back in full.
        EXPECT_EQ(records, 1 + static_cast<int>(Krz3dsMeshCount(db) + Krz3dsMaterialCount(db) + Krz3dsCameraCount(db) +
                                               Krz3dsOmnilightCount(db) + Krz3dsSpotlightCount(db) +
                                               Krz3dsObjectMotionCount(db) + Krz3dsCameraMotionCount(db) +
                                               Krz3dsOmniMotionCount(db) + Krz3dsSpotMotionCount(db)));
        EXPECT_GT(Krz3dsMeshCount(db), 0u);
        EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
        // Saved and loaded again, it reads the same number of records.
        const Bytes saved = Save(db, path.filename().string());
        // The saved bytes are all the second load needs, so the first database can go.
        Krz3dsReleaseDatabase(&db);
        EXPECT_EQ(ReadEveryRecord(Load(saved, "again-" + path.filename().string())), records);
        EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
        Krz3dsReleaseDatabase(&mDatabase);
    }
}

} // namespace
} // namespace krz3ds
