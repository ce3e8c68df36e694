// The OBJ, DXF, 3DS and COLLADA readers and writers feed the importer's and exporter's progress
// callbacks while they work, and a callback that answers false cancels: a cancelled write fails
// with "Write cancelled" and leaves the previous file, a cancelled read fails with "Read cancelled".
#include "KrzPolyModelTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Records every report; answers false (cancel) at report number `cancelAt` (1-based, 0: never).
struct ProgressLog {
    int cancelAt = 0;
    std::vector<float> percents;
    static bool Callback(void* data, float percent, const char*)
    {
        auto* log = static_cast<ProgressLog*>(data);
        log->percents.push_back(percent);
        return log->cancelAt == 0 || static_cast<int>(log->percents.size()) != log->cancelAt;
    }
};

class PolyModelProgressTest : public krztest::PolyModelTest {
protected:
    // Grids of quads under the root: big enough that the text readers pass several of their
    // progress steps.
    void BuildGrids(int nodes, int side)
    {
        for (int n = 0; n < nodes; ++n) {
            KrzMesh* mesh = KrzMesh::Create(scene, "");
            mesh->InitControlPoints((side + 1) * (side + 1));
            for (int y = 0; y <= side; ++y)
                for (int x = 0; x <= side; ++x)
                    mesh->SetControlPointAt(KrzVector4(x + 0.125 * n, y, 0.5 * n), y * (side + 1) + x);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    mesh->OpenPolygon(-1);
                    const int corner = y * (side + 1) + x;
                    for (int c : {corner, corner + 1, corner + side + 2, corner + side + 1}) mesh->AppendPolygonCorner(c);
                    mesh->ClosePolygon();
                }
            }
            KrzNode* node = KrzNode::Create(scene, ('g' + std::to_string(n)).c_str());
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
        }
    }
    bool Export(const std::string& path, ProgressLog* log)
    {
        KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
        exporter->SetIOSettings(settings);
        const std::string extension = std::filesystem::path(path).extension().string().substr(1);
        const int writer = manager->GetFormatRegistry()->WriterIndexForExtension(extension.c_str());
        bool done = exporter->Setup(path.c_str(), writer, settings);
        if (log != nullptr) exporter->SetProgressCallback(&ProgressLog::Callback, log);
        done = done && exporter->Export(scene);
        code = exporter->GetStatus().code;
        message = exporter->GetStatus().Message();
        exporter->Destroy();
        return done;
    }
    bool Import(const std::string& path, ProgressLog* log)
    {
        KrzImporter* importer = KrzImporter::Create(manager, "importer");
        importer->SetIOSettings(settings);
        KrzScene* target = KrzScene::Create(manager, "read");
        bool done = importer->Setup(path.c_str(), -1, settings);
        if (log != nullptr) importer->SetProgressCallback(&ProgressLog::Callback, log);
        done = done && importer->Import(target);
        code = importer->GetStatus().code;
        message = importer->GetStatus().Message();
        importer->Destroy();
        target->Destroy(true);
        return done;
    }
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    KrzStatusCode code = KrzStatusCode::Success;
    std::string message;
};

TEST_F(PolyModelProgressTest, ReadsAndWritesReportProgressAndACancelFailsThem)
{
    BuildGrids(20, 16);
    for (const char* name : {"grids.obj", "grids.dxf", "grids.3ds", "grids.dae"}) {
        SCOPED_TRACE(name);
        const std::string path = Path(name);
        // A whole write reports on the way, before the front end's completion at 100 %.
        ProgressLog written;
        ASSERT_TRUE(Export(path, &written)) << message;
        ASSERT_GE(written.percents.size(), 3u);
        EXPECT_LT(written.percents[written.percents.size() - 3], 100.0f);
        EXPECT_FLOAT_EQ(written.percents.back(), 100.0f);
        const std::string before = ReadText(path);
        const std::vector<std::string> files = FolderNames();

        // A cancel at the first report fails the write and leaves the files as they were.
        scene->GetRootNode()->GetChild(0)->SetName("renamed");
        ProgressLog cancelled;
        cancelled.cancelAt = 1;
        EXPECT_FALSE(Export(path, &cancelled));
        EXPECT_EQ(code, KrzStatusCode::Cancelled);
        EXPECT_EQ(message, "Write cancelled");
        EXPECT_EQ(ReadText(path), before);
        EXPECT_EQ(FolderNames(), files);
        scene->GetRootNode()->GetChild(0)->SetName("g0");

        ProgressLog read;
        ASSERT_TRUE(Import(path, &read)) << message;
        ASSERT_GE(read.percents.size(), 3u);
        EXPECT_LT(read.percents[read.percents.size() - 3], 100.0f);

        ProgressLog stopped;
        stopped.cancelAt = 1;
        EXPECT_FALSE(Import(path, &stopped));
        EXPECT_EQ(code, KrzStatusCode::Cancelled);
        EXPECT_EQ(message, "Read cancelled");
    }
}

} // namespace
