// Shared set-up of the OBJ and DXF tests: a manager with a notification log, a scene, IO settings
// filled with every format's options, a private folder for the files a test writes, and readers
// and writers driven as the importer and exporter drive them.
#pragma once

#include "KrzTestChild.h"
#include "krzsdk.h"
#include "objects/KrzObjectFilter.h"
#include "formats/polymodel/KrzPolyModelScene.h"
#include "formats/polymodel/dxf/KrzDxfReader.h"
#include "formats/polymodel/dxf/KrzDxfWriter.h"
#include "formats/polymodel/obj/KrzObjReader.h"
#include "formats/polymodel/obj/KrzObjWriter.h"

#include "KrzTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace krztest {

inline std::filesystem::path PolyModelSamplesFolder()
{
    return KrzSamplesFolder();
}

// SetUp makes the manager first because the log, the scene and the settings all come from it, and
// TearDown destroys only the manager. A test builds a scene or writes a text file, runs a reader,
// writer or importer on it, and looks at the result with the helpers below.
class PolyModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart, the counter the
        // tests within one process: process 812 uses krz_polymodel_812_0, then
        // krz_polymodel_812_1.
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 ("krz_polymodel_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        manager = krzsdk::KrzManager::Create();
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks the manager for null.
        ASSERT_NE(manager, nullptr);
        // Details reads from this log and returns an empty list without one, so a check for no
        // messages would prove nothing if the log were not made.
        manager->CreateNotificationLog("", "");
        scene = krzsdk::KrzScene::Create(manager, "scene");
        settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
    }
    void TearDown() override
    {
        if (manager != nullptr) manager->Destroy();
        std::error_code error;
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::filesystem::remove_all(folder, error);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::string WriteText(const std::string& name, const std::string& text) const
    {
        const std::string path = Path(name);
        // Lets the name contain a subfolder, such as "textures/a.mtl".
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps the line endings as given. The temporary stream closes at the end of
        // the statement, so the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string ReadText(const std::string& path) { return KrzReadTextFile(path); }

    template <typename Reader>
    bool ReadWith(const std::string& path, krzsdk::KrzScene* into = nullptr)
    {
        // The reader reports into the fixture's status, which is what the tests print when ReadObj
        // or ReadDxf returns false.
        Reader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        if (!reader.OpenFile(path.c_str())) return false;
        // The result is held so that the file is closed after a failed read too.
        const bool read = reader.ReadDocument(into != nullptr ? into : scene);
        reader.CloseFile();
        return read;
    }
    bool ReadObj(const std::string& path, krzsdk::KrzScene* into = nullptr) { return ReadWith<krzsdk::KrzObjReader>(path, into); }
    bool ReadDxf(const std::string& path, krzsdk::KrzScene* into = nullptr) { return ReadWith<krzsdk::KrzDxfReader>(path, into); }

    template <typename Writer>
    bool WriteWith(const std::string& path, krzsdk::KrzScene* from = nullptr)
    {
        Writer writer(manager, 0, &status);
        writer.SetSettingsTree(settings);
        if (!writer.CreateFile(path.c_str())) return false;
        if (!writer.WriteDocument(from != nullptr ? from : scene)) return false;
        // Closing counts towards success, because buffered output may reach the disk only then.
        return writer.CloseFile();
    }
    bool WriteObj(const std::string& path, krzsdk::KrzScene* from = nullptr) { return WriteWith<krzsdk::KrzObjWriter>(path, from); }
    bool WriteDxf(const std::string& path, krzsdk::KrzScene* from = nullptr) { return WriteWith<krzsdk::KrzDxfWriter>(path, from); }

    // An import of the file through the importer fails, and says why.
    void ExpectImportFailsWithAReason(const std::string& path)
    {
        krzsdk::KrzImporter* importer = krzsdk::KrzImporter::Create(manager, "importer");
        // Setup has to succeed, so that the failure comes from the file's content and not from
        // opening it or finding its format.
        ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings)) << importer->GetStatus().Message();
        EXPECT_FALSE(importer->Import(krzsdk::KrzScene::Create(manager, "imported")));
        EXPECT_EQ(importer->GetStatus().code, krzsdk::KrzStatusCode::InvalidFile);
        EXPECT_STRNE(importer->GetStatus().Message(), "");
        importer->Destroy();
    }

    // In a child process whose files cannot grow past `limit` bytes (a full disk): whether the
    // writer wrote the scene to `path` (create, write, close), with its status in `local`.
    template <typename Writer>
    bool WriteUnderLimit(const std::string& path, std::size_t limit, krzsdk::KrzStatus& local, bool& limited)
    {
        // A caller can tell by limited whether a false result means that the limit could not be
        // set or that the writer failed.
        limited = KrzSetFileSizeLimit(static_cast<std::int64_t>(limit));
        if (!limited) return false;
        bool written = false;
        {
            // The inner scope destroys the writer while the limit still holds, so that whatever
            // its destructor writes is limited too. Only then is the limit lifted.
            Writer writer(manager, 0, &local);
            written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
        }
        KrzSetFileSizeLimit(-1);
        return written;
    }

    // The detail texts of notification entry 7.
    std::vector<std::string> Details(int entry = 7) const
    {
        std::vector<std::string> texts;
        krzsdk::KrzNotificationLog* log = manager->GetNotificationLog();
        if (log == nullptr) return texts;
        for (int i = 0; i < log->GetDetailCount(entry); ++i) texts.push_back(log->GetDetail(entry, i));
        return texts;
    }

    // The node of that name anywhere under the root, or null.
    krzsdk::KrzNode* Node(const char* name, krzsdk::KrzScene* in = nullptr) const
    {
        krzsdk::KrzScene* where = in != nullptr ? in : scene;
        return where->GetRootNode()->FindChild(name, true);
    }
    krzsdk::KrzMesh* Mesh(const char* name, krzsdk::KrzScene* in = nullptr) const
    {
        krzsdk::KrzNode* node = Node(name, in);
        return node != nullptr ? node->GetMesh() : nullptr;
    }
    // The corners of every polygon: "0 1 2|2 3 0".
    static std::string Corners(krzsdk::KrzMesh* mesh)
    {
        // This text cannot come from a real mesh, so a comparison fails readably instead of
        // crashing.
        if (mesh == nullptr) return "no mesh";
        std::string text;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            if (p > 0) text += "|";
            for (int c = 0; c < mesh->PolygonSize(p); ++c) {
                if (c > 0) text += " ";
                text += std::to_string(mesh->PolygonCornerPoint(p, c));
            }
        }
        return text;
    }
    // The file texture connected to a material's "DiffuseColor", or null.
    static krzsdk::KrzFileTexture* DiffuseTexture(krzsdk::KrzSurfaceMaterial* material)
    {
        auto* lambert = krzsdk::KrzPolyModelCast<krzsdk::KrzSurfaceLambert>(material);
        if (lambert == nullptr) return nullptr;
        // The filter passes over connected objects of other classes, and index 0 takes the first
        // file texture.
        return krzsdk::KrzPolyModelCast<krzsdk::KrzFileTexture>(lambert->DiffuseColor.GetSourceObject(
            krzsdk::KrzObjectFilter::ObjectClass(krzsdk::KrzFileTexture::ClassId), 0));
    }
    // The material index of every polygon, or "" without an index array.
    static std::string MaterialIndices(krzsdk::KrzMesh* mesh)
    {
        krzsdk::KrzLayerElementArrayInt* indices = nullptr;
        if (mesh == nullptr || !mesh->MaterialIndexArray(&indices) || indices == nullptr) return "";
        std::string text;
        // Runs over the array's own length and not the polygon count, so missing or extra entries
        // show in the text.
        for (int i = 0; i < indices->Count(); ++i) {
            if (i > 0) text += ' ';
            text += std::to_string(indices->GetAt(i));
        }
        return text;
    }

    std::filesystem::path folder;
    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    krzsdk::KrzIOSettings* settings = nullptr;
    // Set by the readers and writers that are run directly; an importer keeps its own status.
    krzsdk::KrzStatus status;
};

} // namespace krztest
