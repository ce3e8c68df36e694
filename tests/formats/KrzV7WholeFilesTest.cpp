// Version 7 files are written whole or not at all, and read whole or not at all: a cancelled, cut
// short or out-of-memory write answers false and leaves the previous file as it was; a cancelled
// or out-of-memory read answers false; progress moves one step per object.
#include "../io/KrzFieldFileFixture.h"
#include "KrzDocumentCompare.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestChild.h"
#include "KrzV7SceneFileFixture.h"

#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Writer ids of the version 7 writer's binary and text entries in the built-in table.
constexpr std::int32_t kBinaryWriter = 0;
constexpr std::int32_t kTextWriter = 1;

struct Encoding {
    std::int32_t writerId;  // for the exporter
    std::int32_t mode;      // for the writer itself
    const char* name;
};
const Encoding kEncodings[] = {{kBinaryWriter, 1, "binary"}, {kTextWriter, 0, "text"}};

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Records every progress report; answers false (cancel) at report number `cancelAt` (1-based).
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

class V7WholeFilesTest : public krztest::V7SceneFileTest {
protected:
    // Nodes under the root, the first holding a material and a user property.
    KrzScene* BuildScene(int nodes)
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        for (int i = 0; i < nodes; ++i) {
            KrzNode* node = KrzNode::Create(manager, ("Node" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(node);
            scene->GetRootProperty().ConnectSourceObject(node);
        }
        KrzNode* first = scene->GetRootNode()->GetChild(0);
        KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(scene, "Paint");
        first->GetRootProperty().ConnectSourceObject(material);
        KrzProperty weight = KrzProperty::Create(first, KrzGetDataTypeFromName("Number"), "Weight");
        weight.ModifyFlag(0x2 | 0x10, true);
        weight.SetDouble(2.5);
        return scene;
    }
    bool Export(KrzScene* scene, const std::string& path, std::int32_t writerId)
    {
        exporter->Setup(path.c_str(), writerId, settings);
        return exporter->Export(scene);
    }
    static std::vector<std::string> Names(const std::string& at)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(at)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Makes a folder the working one for its lifetime.
    struct WorkingFolder {
        explicit WorkingFolder(const std::string& path) : previous(std::filesystem::current_path())
        {
            std::filesystem::current_path(path);
        }
        ~WorkingFolder() { std::filesystem::current_path(previous); }
        WorkingFolder(const WorkingFolder&) = delete;
        WorkingFolder& operator=(const WorkingFolder&) = delete;
        std::filesystem::path previous;
    };
    // The names in the test folder: what a failed write must leave exactly as it was.
    std::vector<std::string> FolderNames() const { return Names(folder); }
    int NodesRead(KrzScene* scene) const { return scene->GetSrcObjectCount(KrzNode::ClassId) - 1; }
};

} // namespace

// A cancel from the progress callback fails the export with a cancel status and keeps the
// previous file byte for byte; the writer reports nothing more after the cancelling report.
TEST_F(V7WholeFilesTest, CancelledExportKeepsThePreviousFile)
{
    KrzScene* scene = BuildScene(12);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string path = Path("scene.krz");
        ASSERT_TRUE(Export(scene, path, encoding.writerId)) << exporter->GetStatus().Message();
        const std::vector<char> before = FileBytes(path);
        scene->GetRootNode()->GetChild(1)->SetName("Renamed");
        ProgressLog log;
        log.cancelAt = 3;
        exporter->SetProgressCallback(&ProgressLog::Callback, &log);
        EXPECT_FALSE(Export(scene, path, encoding.writerId));
        exporter->SetProgressCallback(nullptr, nullptr);
        EXPECT_EQ(exporter->GetStatus().code, KrzStatusCode::Cancelled);
        EXPECT_STREQ(exporter->GetStatus().Message(), "Write cancelled");
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"scene.krz"});
        // The three reports, then only the front end's completion.
        ASSERT_EQ(log.percents.size(), 4u);
        EXPECT_FLOAT_EQ(log.percents.back(), 100.0f);
        scene->GetRootNode()->GetChild(1)->SetName("Node1");
    }
}

// Writing reports one step per object written, so the reports climb evenly to the last object;
// a cancel at that last report still fails the export and keeps the previous file.
TEST_F(V7WholeFilesTest, WriteProgressCountsTheObjectsAndTheLastOneCanBeCancelled)
{
    KrzScene* scene = BuildScene(12);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string path = Path("scene.krz");
        ProgressLog full;
        exporter->SetProgressCallback(&ProgressLog::Callback, &full);
        ASSERT_TRUE(Export(scene, path, encoding.writerId)) << exporter->GetStatus().Message();
        exporter->SetProgressCallback(nullptr, nullptr);
        const std::vector<char> before = FileBytes(path);
        // Twelve models and the material, each reported, then the completion.
        ASSERT_GE(full.percents.size(), 14u);
        const std::size_t reports = full.percents.size() - 1;
        for (std::size_t i = 1; i < reports; ++i) EXPECT_GT(full.percents[i], full.percents[i - 1]) << i;
        EXPECT_LT(full.percents[reports - 2], 100.0f);
        EXPECT_FLOAT_EQ(full.percents.back(), 100.0f);

        scene->GetRootNode()->GetChild(1)->SetName("Renamed");
        ProgressLog log;
        log.cancelAt = static_cast<int>(reports);
        exporter->SetProgressCallback(&ProgressLog::Callback, &log);
        EXPECT_FALSE(Export(scene, path, encoding.writerId));
        exporter->SetProgressCallback(nullptr, nullptr);
        EXPECT_EQ(exporter->GetStatus().code, KrzStatusCode::Cancelled);
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"scene.krz"});
        scene->GetRootNode()->GetChild(1)->SetName("Node1");
    }
}

// Reading reports one step per object: a full import reports each of the nine objects once, in
// even steps, before the completion; a cancel at the third report stops after three objects.
TEST_F(V7WholeFilesTest, ReadProgressIsOneStepPerObjectAndACancelStopsThere)
{
    KrzScene* scene = BuildScene(8);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string path = Path("scene.krz");
        ASSERT_TRUE(Export(scene, path, encoding.writerId)) << exporter->GetStatus().Message();

        ProgressLog full;
        ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings)) << importer->GetStatus().Message();
        importer->SetProgressCallback(&ProgressLog::Callback, &full);
        KrzScene* whole = KrzScene::Create(manager, "whole");
        ASSERT_TRUE(importer->Import(whole)) << importer->GetStatus().Message();
        EXPECT_EQ(NodesRead(whole), 8);
        // Eight models and the material, one report each, then the completion; the global
        // settings, the tenth object counted, are read outside the objects.
        ASSERT_EQ(full.percents.size(), 10u);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(full.percents[static_cast<std::size_t>(i)], 10.0f * (i + 1), 0.01f) << i;
        EXPECT_FLOAT_EQ(full.percents.back(), 100.0f);

        ProgressLog log;
        log.cancelAt = 3;
        ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings));
        importer->SetProgressCallback(&ProgressLog::Callback, &log);
        KrzScene* cut = KrzScene::Create(manager, "cut");
        EXPECT_FALSE(importer->Import(cut));
        importer->SetProgressCallback(nullptr, nullptr);
        EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::Cancelled);
        EXPECT_STREQ(importer->GetStatus().Message(), "Read cancelled");
        EXPECT_EQ(NodesRead(cut), 3);
        ASSERT_EQ(log.percents.size(), 4u);
        EXPECT_FLOAT_EQ(log.percents.back(), 100.0f);
        whole->Destroy(true);
        cut->Destroy(true);
    }
}

// A file that cannot grow past a limit (a full disk) fails the export wherever the limit falls,
// also when only the last flush or the close meets it; the previous file stays, no temporary file
// is left, and the status holds the write error.
TEST_F(V7WholeFilesTest, ExportThatCannotReachTheDiskFailsAndKeepsThePreviousFile)
{
    KrzScene* scene = BuildScene(20);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string path = Path("scene.krz");
        const std::string probe = Path("probe.krz");
        ASSERT_TRUE(Export(scene, probe, encoding.writerId)) << exporter->GetStatus().Message();
        const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(probe));
        std::filesystem::remove(probe);
        std::ofstream(path, std::ios::binary) << "previous";
        const std::string failure = krztest::KrzRunInChild([&]() -> std::string {
            std::string failures;
            // The creation time's milliseconds take one to three digits: the last limits keep
            // a margin of two bytes below the size measured.
            std::vector<std::int64_t> limits;
            for (std::int64_t limit = 0; limit + 3 < size; limit += std::max<std::int64_t>(1, size / 61)) limits.push_back(limit);
            for (std::int64_t back = 3; back <= 6; ++back) limits.push_back(size - back);
            for (const std::int64_t limit : limits) {
                if (!krztest::KrzSetFileSizeLimit(limit)) return "no file-size limit";
                const bool exported = Export(scene, path, encoding.writerId);
                krztest::KrzSetFileSizeLimit(-1);
                const std::string at = " at " + std::to_string(limit) + " of " + std::to_string(size) + ";";
                if (exported) failures += " answered true" + at;
                if (exporter->GetStatus().code == KrzStatusCode::Success) failures += " status 0" + at;
                if (FileBytes(path) != std::vector<char>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'})
                    failures += " previous file changed" + at;
                if (FolderNames() != std::vector<std::string>{"scene.krz"}) failures += " files left behind" + at;
            }
            // Without the limit the same export goes through.
            if (!Export(scene, path, encoding.writerId)) failures += " the export without a limit failed";
            return failures;
        });
        EXPECT_EQ(failure, "");
        std::filesystem::remove(path);
    }
}

// A caller stream that stops taking bytes (its own close claims success) fails the export.
TEST_F(V7WholeFilesTest, ExportIntoACallerStreamThatStopsTakingBytesFails)
{
    KrzScene* scene = BuildScene(4);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        for (const std::int64_t limit : {0, 100, 1000}) {
            SCOPED_TRACE(limit);
            krztest::KrzVectorStream stream({}, limit, false);
            exporter->SetupStream(&stream, nullptr, encoding.writerId, settings);
            EXPECT_FALSE(exporter->Export(scene));
            EXPECT_NE(exporter->GetStatus().code, KrzStatusCode::Success);
        }
        krztest::KrzVectorStream whole;
        exporter->SetupStream(&whole, nullptr, encoding.writerId, settings);
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    }
}

// Every allocation of a write failing in turn: the write answers true with the whole file, or
// false with "Insufficient memory", the previous file untouched and nothing else left behind.
TEST_F(V7WholeFilesTest, WriteWithEachAllocationFailingIsWholeOrKeepsThePreviousFile)
{
    KrzScene* scene = BuildScene(2);
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string path = Write(scene, static_cast<Form>(encoding.mode));
        const std::vector<char> whole = FileBytes(path);
        Write(scene, static_cast<Form>(encoding.mode));  // every lasting table is built by now
        // Run from inside the test folder: a file left relative to the working directory then
        // shows among the folder's names, and files of tests running beside this one do not.
        const WorkingFolder inside(folder);
        int failed = 0;
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
            static const std::int32_t kClock[7] = {2024, 5, 6, 7, 8, 9, 10};
            KrzStatus writeStatus;
            bool written = false;
            {
                KrzFormatWriterV7 writer(manager, exporter, encoding.mode, 0, &writeStatus);
                writer.SetCreationTime(kClock);
                if (writer.CreateFile(path.c_str())) {
                    written = writer.WriteDocument(scene);
                    written = writer.CloseFile() && written;
                }
            }
            krztest::KrzAllocFailurePause pause;
            EXPECT_EQ(FileBytes(path), whole) << index;
            EXPECT_EQ(FolderNames(), std::vector<std::string>{"scene.krz"}) << index;
            if (!written) {
                ++failed;
                EXPECT_EQ(writeStatus.code, KrzStatusCode::InsufficientMemory) << index << " " << writeStatus.Message();
                EXPECT_STREQ(writeStatus.Message(), "Insufficient memory") << index;
            }
        });
        EXPECT_TRUE(result.completed);
        EXPECT_GT(failed, 50);
    }
}

// A text file cut at any line imports whole or fails as corrupted: cut before its connections
// (even after the first line alone) it is not a smaller scene. Only the takes, which a writer may
// leave out, can be cut away. With the relaxed check such a file reads as far as it goes.
TEST_F(V7WholeFilesTest, TextCutAtAnyLineIsWholeOrCorrupted)
{
    KrzScene* scene = BuildScene(4);
    KrzAnimLayer::Create(KrzAnimStack::Create(scene, "Take"), "Base");
    const std::string path = Path("whole.krz");
    ASSERT_TRUE(Export(scene, path, kTextWriter)) << exporter->GetStatus().Message();
    const std::vector<char> bytes = FileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t connectionsEnd = text.find("\n}", text.find("\nConnections:"));
    ASSERT_NE(connectionsEnd, std::string::npos);
    const std::string cutPath = Path("cut.krz");
    int whole = 0;
    int refused = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1)) {
        SCOPED_TRACE(end);
        std::ofstream(cutPath, std::ios::binary) << text.substr(0, end + 1);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(importer->Setup(cutPath.c_str(), -1, settings) || importer->GetStatus().code == KrzStatusCode::InvalidFile);
        if (importer->Import(read)) {
            ++whole;
            EXPECT_GE(end, connectionsEnd);
            EXPECT_EQ(NodesRead(read), 4);
            EXPECT_EQ(read->GetRootNode()->GetChildCount(), 4);
            EXPECT_EQ(read->GetSrcObjectCount(KrzSurfaceMaterial::ClassId), 1);
        } else {
            ++refused;
            EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::InvalidFile) << importer->GetStatus().Message();
            EXPECT_STRNE(importer->GetStatus().Message(), "");
        }
        read->Destroy(true);
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 20);

    // Cut after the objects, the relaxed check reads what is there.
    const std::size_t objectsEnd = text.find("\n}", text.find("\nObjects:"));
    std::ofstream(cutPath, std::ios::binary) << text.substr(0, objectsEnd + 3);
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", true));
    KrzScene* relaxed = KrzScene::Create(manager, "relaxed");
    ASSERT_TRUE(importer->Setup(cutPath.c_str(), -1, settings));
    EXPECT_TRUE(importer->Import(relaxed)) << importer->GetStatus().Message();
    EXPECT_EQ(NodesRead(relaxed), 4);
    EXPECT_EQ(relaxed->GetRootNode()->GetChildCount(), 0);
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", false));
    relaxed->Destroy(true);
}

// A small file written record by record, in either encoding: definitions, two models (one with a
// property) under the root, a material on the first, their connections.
std::string WriteSmallScene(const std::string& path, bool binary)
{
    KrzStatus fileStatus;
    KrzFieldFile file(true, &fileStatus);
    if (!krztest::CreateV7File(file, path, binary)) return fileStatus.Message();
    krztest::WriteV7Definitions(file, {"Model", "Material"});
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    for (const std::int64_t id : {1, 2}) {
        file.BeginWriteField("Model");
        file.PutInt64(id);
        file.PutString(id == 1 ? "Model::A" : "Model::B");
        file.PutString("Null");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 232);
        if (id == 1) {
            file.BeginWriteField("Properties70");
            file.BeginWriteBlock();
            file.BeginWriteField("P");
            for (const char* text : {"Weight", "Number", "", "AU"}) file.PutString(text);
            file.PutDouble(2.5);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    }
    file.BeginWriteField("Material");
    file.PutInt64(3);
    file.PutString("Material::Paint");
    file.PutString("");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 102);
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.BeginWriteField("Connections");
    file.BeginWriteBlock();
    for (const auto& [source, destination] : {std::pair<int, int>{1, 0}, {2, 1}, {3, 1}}) {
        file.BeginWriteField("C");
        file.PutString("OO");
        file.PutInt64(source);
        file.PutInt64(destination);
        file.EndWriteField();
    }
    file.EndWriteBlockAndField();
    return file.CloseWithEmbeddedData(nullptr, nullptr) ? "" : fileStatus.Message();
}

// Every allocation of a read failing in turn: the read answers true with the whole scene, or
// false with "Insufficient memory".
TEST_F(V7WholeFilesTest, ReadWithEachAllocationFailingIsWholeOrFails)
{
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string path = Path("small.krz");
        ASSERT_EQ(WriteSmallScene(path, encoding.mode == Binary), "");
        // The scene as read without failures. Every lasting table is built by now (the views a
        // comparison keeps on it too), and the object pools keep the room of one read: the kept
        // copy holds their blocks in use, the second one's went back free.
        KrzScene* whole = Read(path);
        ASSERT_EQ(NodesRead(whole), 2);
        KrzScene* second = Read(path);
        EXPECT_EQ(krztest::CompareDocuments(whole, second), "");
        second->Destroy(true);
        int failed = 0;
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
            KrzStatus readStatus;
            KrzScene* copy = nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                copy = KrzScene::Create(manager, "copy");
            }
            bool read = false;
            {
                // No importer: its header record would keep texts of the read past the run.
                KrzFormatReaderV7 reader(manager, nullptr, 0, &readStatus);
                read = reader.OpenFile(path.c_str()) && reader.ReadDocument(copy);
            }
            krztest::KrzAllocFailurePause pause;
            if (read) {
                EXPECT_EQ(krztest::CompareDocuments(whole, copy), "") << index;
            } else {
                ++failed;
                EXPECT_EQ(readStatus.code, KrzStatusCode::InsufficientMemory) << index << " " << readStatus.Message();
            }
            copy->Destroy(true);
        });
        EXPECT_TRUE(result.completed);
        EXPECT_GT(failed, 50);
        whole->Destroy(true);
    }
}

// A compressed array that the decoder rejects (any byte of its stream changed) fails the read
// with "File is corrupted" (code 7), although the mesh reader reports a dropped dependant after it.
TEST_F(V7WholeFilesTest, CompressedArrayThatCannotBeDecodedFailsTheRead)
{
    KrzScene* scene = BuildScene(1);
    KrzMesh* mesh = KrzMesh::Create(scene, "grid");
    constexpr int kSide = 16;
    mesh->InitControlPoints(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        mesh->SetControlPointAt(KrzVector4(i % kSide, i / kSide, (i * 7919) % 13, 1.0), i);
    for (int y = 0; y + 1 < kSide; ++y) {
        for (int x = 0; x + 1 < kSide; ++x) {
            mesh->OpenPolygon();
            for (const int corner : {y * kSide + x, y * kSide + x + 1, (y + 1) * kSide + x + 1, (y + 1) * kSide + x})
                mesh->AppendPolygonCorner(corner);
        }
    }
    mesh->ComputeNormals(true);
    scene->GetRootNode()->GetChild(0)->SetNodeAttribute(mesh);
    const std::string path = Write(scene, Binary);
    const std::vector<char> whole = FileBytes(path);
    Read(path)->Destroy(true);
    ASSERT_EQ(status.code, KrzStatusCode::Success) << status.Message();
    for (const char* field : {"Vertices", "Normals"}) {
        SCOPED_TRACE(field);
        const std::string name(field);
        const auto at = std::search(whole.begin(), whole.end(), name.begin(), name.end());
        ASSERT_NE(at, whole.end());
        // The array value: its type code, element count, encoding 1 (deflate), stream length.
        const std::size_t value = static_cast<std::size_t>(at - whole.begin()) + name.size();
        ASSERT_EQ(whole[value], 'd');
        std::uint32_t encoding = 0, length = 0;
        std::memcpy(&encoding, whole.data() + value + 5, 4);
        std::memcpy(&length, whole.data() + value + 9, 4);
        ASSERT_EQ(encoding, 1u);
        ASSERT_GT(length, 16u);
        const std::size_t stream = value + 13;
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{length / 3}, std::size_t{length / 2},
                                         std::size_t{length - 5}, std::size_t{length - 1}}) {
            SCOPED_TRACE(offset);
            std::vector<char> damaged = whole;
            damaged[stream + offset] = static_cast<char>(damaged[stream + offset] ^ 0x5A);
            const std::string damagedPath = Path("damaged.krz");
            std::ofstream(damagedPath, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
            KrzScene* copy = KrzScene::Create(manager, "copy");
            status.Clear();
            {
                KrzFormatReaderV7 reader(manager, importer, 0, &status);
                ASSERT_TRUE(reader.OpenFile(damagedPath.c_str())) << status.Message();
                EXPECT_FALSE(reader.ReadDocument(copy));
            }
            EXPECT_EQ(status.code, KrzStatusCode::InvalidFile) << status.Message();
            EXPECT_EQ(std::string(status.Message()).rfind("File is corrupted", 0), 0u) << status.Message();
            copy->Destroy(true);
        }
    }
}

// A type word changed in "Definitions" (a damaged letter) does not lose the objects of that type:
// the Objects section is read whole.
TEST_F(V7WholeFilesTest, ObjectsWhoseTypeTheDefinitionsMissAreStillRead)
{
    KrzScene* scene = BuildScene(3);
    scene->GetRootNode()->GetChild(0)->AddChild(scene->GetRootNode()->GetChild(2));
    std::string text;
    {
        const std::vector<char> bytes = FileBytes(Write(scene, Text));
        text.assign(bytes.begin(), bytes.end());
    }
    for (const char* word : {"Model", "Material"}) {
        SCOPED_TRACE(word);
        std::string damaged = text;
        const std::string listed = std::string("ObjectType: \"") + word + "\"";
        const std::size_t at = damaged.find(listed);
        ASSERT_NE(at, std::string::npos);
        damaged[at + 14] = 'X';  // the type word's second letter
        const std::string path = Path("definitions.krz");
        std::ofstream(path, std::ios::binary) << damaged;
        KrzScene* copy = Read(path);
        EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");
        copy->Destroy(true);
    }
}

