// Native files of versions 5, 6 and 7 (binary and text) set up and imported through the importer
// while each allocation in turn fails: a run either reads the whole scene or fails with
// "Insufficient memory" — never another reason, never success with less.
#include "KrzV6FixtureSupport.h"

#include "KrzDocumentCompare.h"
#include "KrzTestAllocHooks.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

struct ExportCase {
    const char* description;
    const char* version;  // not the writer's default, so that a lost name shows
};

class NativeSetupMemoryTest : public krztest::V6FileTest {
protected:
    // The export sweep of one scene over the rows, every stride-th allocation failing.
    void ExportSweep(KrzScene* scene, const std::vector<ExportCase>& cases, int stride);

    KrzScene* BuildScene()
    {
        // A node under a node, one with a material and a user property: records of several kinds.
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* parent = nullptr;
        for (const char* name : {"Body", "Arm"}) {
            KrzNode* node = KrzNode::Create(manager, name);
            (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
            scene->GetRootProperty().ConnectSourceObject(node);
            parent = node;
        }
        parent->GetRootProperty().ConnectSourceObject(KrzSurfaceMaterial::Create(scene, "Paint"));
        KrzProperty length = KrzProperty::Create(parent, KrzGetDataTypeFromName("Number"), "Length");
        length.ModifyFlag(0x2 | 0x10, true);
        length.SetDouble(0.75);
        return scene;
    }

    // The scene with a mesh of two quads under "Arm" whose polygons pick the node's two materials:
    // what the version 6 writer turns into material layer elements and back.
    KrzScene* BuildMeshScene()
    {
        KrzScene* scene = BuildScene();
        KrzNode* arm = scene->GetRootNode()->GetChild(0)->GetChild(0);
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(6);
        for (int i = 0; i < 6; ++i) mesh->ControlPoints()[i] = KrzVector4(i / 2, i % 2, 0.0, 1.0);
        for (int q = 0; q < 2; ++q) {
            mesh->OpenPolygon();
            for (int c : {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}) mesh->AppendPolygonCorner(c);
        }
        arm->SetNodeAttribute(mesh);
        arm->AddMaterial(KrzSurfacePhong::Create(scene, "Gloss"));
        mesh->PrepareMaterialMapping(3);
        KrzLayerElementArrayInt* indices = mesh->LayerAt(0)->GetMaterialElement()->GetIndexArray();
        for (int p = 0; p < 2; ++p) indices->SetAt(p, p);
        return scene;
    }

    static std::vector<char> FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The small scene with more kinds around it: a mesh, a light, a Phong material with a file
    // texture on its diffuse colour, and a take animating the body.
    KrzScene* BuildRichScene()
    {
        KrzScene* scene = BuildScene();
        KrzNode* body = scene->GetRootNode()->GetChild(0);
        KrzMesh* mesh = KrzMesh::Create(scene, "Plate");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->SetControlPointAt(KrzVector4(i == 1, i == 2, 0.0, 1.0), i);
        mesh->OpenPolygon(0);
        for (int corner = 0; corner < 3; ++corner) mesh->AppendPolygonCorner(corner);
        mesh->ClosePolygon();
        body->SetNodeAttribute(mesh);
        KrzNode* lamp = KrzNode::Create(scene, "Lamp");
        scene->GetRootNode()->AddChild(lamp);
        lamp->SetNodeAttribute(KrzLight::Create(scene, "Bulb"));

        KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "Shiny");
        KrzFileTexture* wood = KrzFileTexture::Create(scene, "Wood");
        wood->SetFileName("wood.png");
        shiny->DiffuseColor.ConnectSourceObject(wood);
        body->AddMaterial(shiny);

        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 001");
        KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
        KrzAnimCurveNode* curveNode = layer->CreateCurveNode(body->LclTranslation);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "x");
        curve->KeyModifyBegin();
        for (int key = 0; key < 2; ++key)
            curve->KeySetValue(curve->KeyAdd(KrzTimeValue(key * KrzTimeValue::TicksPerSecond)), 2.0f * key);
        curve->KeyModifyEnd();
        if (curveNode != nullptr) curveNode->ConnectToChannel(curve, 0);
        return scene;
    }

    bool WriteByDescription(KrzScene* scene, const std::string& path, const char* description)
    {
        const int id = manager->GetFormatRegistry()->WriterIndexForDescription(description);
        EXPECT_GE(id, 0) << description;
        return id >= 0 && exporter->Setup(path.c_str(), id, settings) && exporter->Export(scene);
    }

    bool WriteV5(KrzScene* scene, const std::string& path, bool binary)
    {
        KrzStatus status;
        KrzFormatWriterV5 writer(manager, exporter, 0, &status);
        writer.SetFileKind(binary ? 1 : 0);
        if (!writer.CreateFile(path.c_str())) {
            ADD_FAILURE() << status.Message();
            return false;
        }
        const bool written = writer.WriteDocument(scene);
        const bool closed = writer.CloseFile();
        EXPECT_TRUE(written && closed) << status.Message();
        return closed && written;
    }

    // The version 5 writer writes binary files only: a text one written record by record.
    bool WriteV5Text(const std::string& path)
    {
        KrzStatus status;
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        if (!file.CreateFile(path.c_str(), nullptr, false, false, &info)) return false;
        krztest::WriteV6Definitions(file, {"Model", "Material"});
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        for (const char* name : {"Model::Body", "Model::Arm"}) {
            file.BeginWriteField("Model");
            file.PutString(name);
            file.BeginWriteBlock();
            file.WriteIntField("Version", 232);
            file.EndWriteBlockAndField();
        }
        file.BeginWriteField("Material");
        file.PutString("Material::Paint");
        file.PutString("");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        file.BeginWriteField("Connections");
        file.BeginWriteBlock();
        file.BeginWriteField("Connect");
        for (const char* value : {"OO", "Model::Arm", "Model::Body"}) file.PutString(value);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << status.Message();
        return status.code == KrzStatusCode::Success;
    }

    // As KrzFailEachAllocation, without its check that each run frees all it allocated: blocks a
    // failed import leaves behind are another fault than the answer this test pins.
    // With a stride, only every stride-th allocation fails (0, stride, 2 stride, ...): a sweep over
    // a whole write stays short under the sanitizers. With `leakCheck`, a run that leaves blocks
    // alive is a failure.
    static bool EachAllocationFailing(const std::function<void(int)>& body, int stride = 1, bool leakCheck = false)
    {
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        for (int index = 0; index < 100000; index += stride) {
            krztest::KrzTestAllocHooks::ResetCounts();
            krztest::KrzTestAllocHooks::FailNth(index);
            body(index);
            krztest::KrzTestAllocHooks::StopFailing();
            const krztest::KrzAllocCounts counts = krztest::KrzTestAllocHooks::Counts();
            if (leakCheck) {
                EXPECT_EQ(counts.liveBlocks, 0) << "run with allocation " << index << " failing";
            }
            if (counts.injectedFailures == 0) return true;
        }
        return false;
    }

    // Set-up and import of the file into a fresh scene; the importer is made and destroyed here.
    bool Import(const std::string& path, KrzScene* into, KrzStatusCode& code, std::string& message)
    {
        KrzImporter* reader = nullptr;
        {
            krztest::KrzAllocFailurePause pause;
            reader = KrzImporter::Create(manager, "reader");
            reader->SetIOSettings(settings);
        }
        const bool read = reader->Setup(path.c_str(), -1, settings) && reader->Import(into);
        {
            krztest::KrzAllocFailurePause pause;
            code = reader->GetStatus().code;
            message = reader->GetStatus().Message();
        }
        reader->Destroy();
        return read;
    }

    std::set<KrzObject*> ManagerObjects() const
    {
        std::set<KrzObject*> objects;
        for (int i = 0; i < manager->GetDocumentCount(); ++i) objects.insert(manager->GetDocument(i));
        for (int i = 0; i < manager->GetObjectCount(); ++i) objects.insert(manager->GetObject(i));
        return objects;
    }

    // The objects the manager holds now and did not before, as "class:name" (what a leak left).
    std::string NewObjects(const std::set<KrzObject*>& before) const
    {
        std::string added;
        for (KrzObject* object : ManagerObjects()) {
            if (before.count(object) != 0) continue;
            added += std::string(" ") + object->GetRuntimeClassInfo().GetName() + ":" + object->GetName();
        }
        return added;
    }

    // The set-up and import of the file into a fresh scene with each allocation in turn failing:
    // a run that answers true reads what `whole` holds, one that answers false says "Insufficient
    // memory", and no run leaves a block once its scene and importer are gone (an object nothing
    // holds stays in the manager until the manager ends). Answers the runs that failed. Without
    // `countBlocks` only the objects left are looked at: a failed read may hold more objects of a
    // class at once than the normal one (the list each class keeps of its instances then grows),
    // and the options a read of takes writes into the shared settings are the caller's blocks.
    int SweepImport(const std::string& path, KrzScene* whole, bool countBlocks = true, int stride = 1)
    {
        // One import and comparison beside `whole` first: the lists the manager and the classes
        // keep grow to the size a run needs, and the comparison's views of `whole` are made, so
        // that neither is taken for a block left behind.
        KrzScene* warm = KrzScene::Create(manager, "whole");
        KrzStatusCode code = KrzStatusCode::Success;
        std::string message;
        EXPECT_TRUE(Import(path, warm, code, message)) << message;
        EXPECT_EQ(krztest::CompareDocuments(whole, warm), "");
        warm->Destroy(true);
        int failed = 0;
        const bool completed = EachAllocationFailing([&](int index) {
            std::set<KrzObject*> before;
            KrzScene* copy = nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                before = ManagerObjects();
                copy = KrzScene::Create(manager, "whole");
            }
            KrzStatusCode runCode = KrzStatusCode::Success;
            std::string runMessage;
            const bool read = Import(path, copy, runCode, runMessage);
            krztest::KrzAllocFailurePause pause;
            if (read) {
                EXPECT_EQ(krztest::CompareDocuments(whole, copy), "") << index;
            } else {
                ++failed;
                EXPECT_EQ(runCode, KrzStatusCode::InsufficientMemory) << index << " " << runMessage;
                EXPECT_EQ(runMessage, "Insufficient memory") << index;
            }
            copy->Destroy(true);
            const std::string left = NewObjects(before);
            EXPECT_EQ(left, "") << index << (read ? " read" : " failed");
            if (countBlocks) {
                EXPECT_EQ(krztest::KrzTestAllocHooks::Counts().liveBlocks, 0)
                    << index << (read ? " read" : " failed") << ", left:" << left;
            }
        }, stride);
        EXPECT_TRUE(completed);
        return failed;
    }
};

} // namespace

TEST_F(NativeSetupMemoryTest, EveryFailedAllocationFailsTheSetupOrImportWithInsufficientMemory)
{
    enum Writer { V5, V5Text, ByDescription };
    struct Case {
        const char* name;
        Writer writer;
        bool binary;
        const char* description;
    };
    const Case cases[] = {
        {"v5 binary", V5, true, nullptr},
        {"v5 text", V5Text, false, nullptr},
        {"v6 binary", ByDescription, true, "KRZ 6.0 binary (*.krz)"},
        {"v6 text", ByDescription, false, "KRZ 6.0 ascii (*.krz)"},
        {"v7 binary", ByDescription, true, "KRZ binary (*.krz)"},
        {"v7 text", ByDescription, false, "KRZ ascii (*.krz)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        KrzScene* scene = BuildScene();
        const std::string path = Path("memory.krz");
        const bool written = row.writer == V5       ? WriteV5(scene, path, row.binary)
                             : row.writer == V5Text ? WriteV5Text(path)
                                                    : WriteByDescription(scene, path, row.description);
        ASSERT_TRUE(written) << row.name;
        scene->Destroy(true);

        // A first import fills what the manager keeps for the process and gives the normal result.
        KrzScene* whole = KrzScene::Create(manager, "whole");
        KrzStatusCode code = KrzStatusCode::Success;
        std::string message;
        ASSERT_TRUE(Import(path, whole, code, message)) << message;

        EXPECT_GT(SweepImport(path, whole), 20);
        whole->Destroy(true);
    }
}

// A scene of more kinds (geometry, light, textured material, animation) the
// same way: every failed allocation fails the import, and a failed import leaves nothing behind.
TEST_F(NativeSetupMemoryTest, EveryFailedAllocationFailsTheImportOfARicherSceneAndLeavesNothing)
{
    struct Case {
        const char* name;
        bool v5;
        const char* description;
    };
    const Case cases[] = {
        {"v6 binary", false, "KRZ 6.0 binary (*.krz)"},
        {"v7 binary", false, "KRZ binary (*.krz)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        KrzScene* scene = BuildRichScene();
        const std::string path = Path("rich.krz");
        ASSERT_TRUE(row.v5 ? WriteV5(scene, path, true) : WriteByDescription(scene, path, row.description));
        scene->Destroy(true);
        KrzScene* whole = KrzScene::Create(manager, "whole");
        KrzStatusCode code = KrzStatusCode::Success;
        std::string message;
        ASSERT_TRUE(Import(path, whole, code, message)) << message;
        // Every eleventh allocation: the whole sweep of this file costs minutes under the sanitizers.
        EXPECT_GT(SweepImport(path, whole, false, 11), 30);
        whole->Destroy(true);
    }
}

// The class of a record of an unknown kind with each allocation in turn failing: the class named
// for the record, or none and "Insufficient memory"; never the parent class, nor a class of a name
// cut short left registered.
TEST_F(NativeSetupMemoryTest, AnUnknownRecordShortOfMemoryGetsItsOwnClassOrNone)
{
    for (const bool v6 : {true, false}) {
        SCOPED_TRACE(v6 ? "v6" : "v7");
        int failed = 0;
        const bool completed = EachAllocationFailing([&](int index) {
            KrzStatus status;
            KrzFormatReaderV6* reader = nullptr;
            int classes = 0;
            {
                krztest::KrzAllocFailurePause pause;
                classes = KrzManager::GetClassCount();
                if (v6) reader = KrzNewFormatHandler<KrzFormatReaderV6>(manager, nullptr, 0, &status);
            }
            std::int32_t made = 0;
            const KrzClassInfo found =
                v6 ? reader->ResolveObjectClass("OddRecordKind", "Subkind")
                   : FindClassForRecord(manager, "OddRecordKind", "Subkind", KrzObject::ClassId, &made, &status);
            krztest::KrzAllocFailurePause pause;
            if (found.IsNull()) {
                ++failed;
                EXPECT_EQ(status.code, KrzStatusCode::InsufficientMemory) << index;
                EXPECT_EQ(KrzManager::GetClassCount(), classes) << index;
            } else {
                EXPECT_STREQ(found.GetName(), "OddRecordKind_Subkind") << index;
                EXPECT_EQ(KrzManager::GetClassCount(), classes + 1) << index;
                manager->UnregisterClass(found);
            }
            if (reader != nullptr) KrzDestroyFormatHandler(reader);
        });
        EXPECT_TRUE(completed);
        EXPECT_GT(failed, 0);
    }
}

// The readers' own open, without the importer: it opens with the file's version or fails for memory.
TEST_F(NativeSetupMemoryTest, EveryFailedAllocationFailsTheReaderOpenWithInsufficientMemory)
{
    KrzScene* scene = BuildScene();
    const std::string v5 = Path("v5.krz");
    const std::string v5Text = Path("v5text.krz");
    const std::string v6 = Path("v6.krz");
    const std::string v7 = Path("v7.krz");
    ASSERT_TRUE(WriteV5(scene, v5, true));
    ASSERT_TRUE(WriteV5Text(v5Text));
    ASSERT_TRUE(WriteByDescription(scene, v6, "KRZ 6.0 ascii (*.krz)"));
    ASSERT_TRUE(WriteByDescription(scene, v7, "KRZ ascii (*.krz)"));
    scene->Destroy(true);
    enum Reader { V5, V6, V7 };
    struct Case {
        const char* name;
        Reader reader;
        std::string path;
        std::int32_t major;
    };
    const Case cases[] = {{"v5 binary", V5, v5, 5}, {"v5 text", V5, v5Text, 5}, {"v6", V6, v6, 6}, {"v7", V7, v7, 7}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        int failed = 0;
        const bool completed = EachAllocationFailing([&](int index) {
            KrzStatus status;
            KrzFormatReader* reader = nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                switch (row.reader) {
                case V5: reader = KrzNewFormatHandler<KrzFormatReaderV5>(manager, nullptr, 0, &status); break;
                case V6: reader = KrzNewFormatHandler<KrzFormatReaderV6>(manager, nullptr, 0, &status); break;
                case V7: reader = KrzNewFormatHandler<KrzFormatReaderV7>(manager, nullptr, 0, &status); break;
                }
            }
            ASSERT_NE(reader, nullptr);
            const bool opened = reader->OpenFile(row.path.c_str());
            krztest::KrzAllocFailurePause pause;
            if (opened) {
                std::int32_t major = 0, minor = 0, revision = 0;
                reader->QueryFileVersion(major, minor, revision);
                EXPECT_EQ(major, row.major) << index;
                reader->CloseFile();
            } else {
                ++failed;
                EXPECT_EQ(status.code, KrzStatusCode::InsufficientMemory) << index << " " << status.Message();
            }
            KrzDestroyFormatHandler(reader);
        });
        EXPECT_TRUE(completed);
        EXPECT_GT(failed, 0);
    }
}

// The exporter's set-up and export with each allocation in turn failing, the copies of the version
// name and the writer's file creation included: a run that answers true wrote the very bytes of a
// run without failure, one that answers false says "Insufficient memory" and leaves the previous
// file, and nothing beside it, as it was. A failed write leaves the scene as it was: the later
// runs give the same bytes again.
TEST_F(NativeSetupMemoryTest, EveryFailedAllocationFailsTheExportWithInsufficientMemory)
{
    KrzScene* scene = BuildScene();
    ExportSweep(scene,
                {{"KRZ 6.0 binary (*.krz)", "KRZ200611"},
                 {"KRZ 6.0 ascii (*.krz)", "KRZ200611"},
                 {"KRZ binary (*.krz)", "KRZ201300"},
                 {"KRZ ascii (*.krz)", "KRZ201300"}},
                1);
    scene->Destroy(true);
}

// The older version 6 target turns the mesh's materials picked per polygon into material layer
// elements and back: a write that failed on the way leaves the node's materials and the
// polygons' picks as they were. Every third allocation: the conversion makes a run of them.
TEST_F(NativeSetupMemoryTest, FailedOlderVersion6WritesLeaveTheMaterialsPickedPerPolygon)
{
    KrzScene* scene = BuildMeshScene();
    ExportSweep(scene, {{"KRZ 6.0 binary (*.krz)", "KRZ200611"}}, 3);
    scene->Destroy(true);
}

void NativeSetupMemoryTest::ExportSweep(KrzScene* scene, const std::vector<ExportCase>& cases, int stride)
{
    const std::string path = Path("export.krz");
    for (const ExportCase& row : cases) {
        SCOPED_TRACE(row.description);
        const int id = manager->GetFormatRegistry()->WriterIndexForDescription(row.description);
        ASSERT_GE(id, 0);
        // The name made for the call outside the injected failures: only the exporter's own copies count.
        const auto versionName = [&] {
            krztest::KrzAllocFailurePause pause;
            return KrzString(row.version);
        };
        // The version name and a fixed clock (through the writer the default options make and keep).
        const auto exportScene = [&](KrzExporter* writer) {
            if (!writer->SetFileVersion(versionName(), 0) || !writer->Setup(path.c_str(), id, settings) ||
                !writer->SetDefaultWriterOptions())
                return false;
            {
                krztest::KrzAllocFailurePause pause;
                static const std::int32_t kClock[7] = {2024, 5, 6, 7, 8, 9, 10};
                if (auto* v6 = dynamic_cast<KrzFormatWriterV6*>(writer->GetWriter())) v6->SetCreationTime(kClock);
                if (auto* v7 = dynamic_cast<KrzFormatWriterV7*>(writer->GetWriter())) v7->SetCreationTime(kClock);
            }
            return writer->Export(scene);
        };
        ASSERT_TRUE(exportScene(exporter)) << exporter->GetStatus().Message();
        const std::vector<char> whole = FileBytes(path);
        ASSERT_TRUE(exportScene(exporter)) << exporter->GetStatus().Message();  // the lasting tables are made
        ASSERT_EQ(FileBytes(path), whole);
        const int objects = scene->GetSrcObjectCount(KrzObject::ClassId);
        int failed = 0;
        // One exporter for every run: a failed run must leave it as fit for the next one. What it
        // keeps from run to run (name, status message) counts as alive, so the leak check is
        // the sanitizer's at the end.
        KrzExporter* writer = exporter;
        const bool completed = EachAllocationFailing([&](int index) {
            const bool written = exportScene(writer);
            krztest::KrzAllocFailurePause pause;
            EXPECT_TRUE(FileBytes(path) == whole) << index << (written ? " written" : " failed");
            EXPECT_EQ(scene->GetSrcObjectCount(KrzObject::ClassId), objects) << index;
            EXPECT_EQ(FolderNames(), std::vector<std::string>{"export.krz"}) << index;
            if (!written) {
                ++failed;
                EXPECT_EQ(writer->GetStatus().code, KrzStatusCode::InsufficientMemory)
                    << index << " " << writer->GetStatus().Message();
                EXPECT_STREQ(writer->GetStatus().Message(), "Insufficient memory") << index;
            }
        }, stride);
        EXPECT_TRUE(completed);
        EXPECT_GT(failed, 0);
    }
}

// The version 5 writer in both encodings with each allocation in turn failing: true with the bytes
// of a run without failure, or false with "Insufficient memory", the previous file and the scene
// as they were and nothing left behind.
TEST_F(NativeSetupMemoryTest, EveryFailedAllocationLeavesTheVersion5WriteWholeOrUndone)
{
    KrzScene* scene = BuildScene();
    const std::string path = Path("v5.krz");
    for (const std::int32_t kind : {1, 0}) {
        SCOPED_TRACE(kind);
        const auto write = [&](KrzStatus& status) {
            static const std::int32_t kClock[7] = {2024, 5, 6, 7, 8, 9, 10};
            KrzFormatWriterV5 writer(manager, exporter, 0, &status);
            writer.SetFileKind(kind);
            writer.SetCreationTime(kClock);
            if (!writer.CreateFile(path.c_str())) return false;
            const bool written = writer.WriteDocument(scene);
            return writer.CloseFile() && written;
        };
        KrzStatus status;
        ASSERT_TRUE(write(status)) << status.Message();
        const std::vector<char> whole = FileBytes(path);
        ASSERT_TRUE(write(status)) << status.Message();
        ASSERT_EQ(FileBytes(path), whole);
        const int objects = scene->GetSrcObjectCount(KrzObject::ClassId);
        const auto run = [&](int index) {
            KrzStatus runStatus;
            const bool written = write(runStatus);
            krztest::KrzAllocFailurePause pause;
            EXPECT_TRUE(FileBytes(path) == whole) << index << (written ? " written" : " failed");
            EXPECT_EQ(FolderNames(), std::vector<std::string>{"v5.krz"}) << index;
            EXPECT_EQ(scene->GetSrcObjectCount(KrzObject::ClassId), objects) << index;
            if (written) return;
            EXPECT_EQ(runStatus.code, KrzStatusCode::InsufficientMemory) << index << " " << runStatus.Message();
            EXPECT_STREQ(runStatus.Message(), "Insufficient memory") << index;
        };
        // Every allocation of the binary form, every fifth of the text form (which makes many more).
        EXPECT_TRUE(EachAllocationFailing(run, kind == 1 ? 1 : 5, true));
    }
    scene->Destroy(true);
}

// The version 5 writer's text form is a whole file of one section: it reads back as the binary
// form does.
TEST_F(NativeSetupMemoryTest, Version5TextFileIsWholeAndReadsBack)
{
    KrzScene* scene = BuildMeshScene();
    // One path for both, which the documents read from it name.
    const std::string path = Path("v5.krz");
    KrzScene* fromBinary = KrzScene::Create(manager, "read");
    KrzScene* fromText = KrzScene::Create(manager, "read");
    KrzStatusCode code = KrzStatusCode::Success;
    std::string message;
    ASSERT_TRUE(WriteV5(scene, path, true));
    ASSERT_TRUE(Import(path, fromBinary, code, message)) << message;
    ASSERT_TRUE(WriteV5(scene, path, false));
    scene->Destroy(true);
    const std::vector<char> bytes = FileBytes(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
    ASSERT_TRUE(Import(path, fromText, code, message)) << message;
    EXPECT_EQ(krztest::CompareDocuments(fromBinary, fromText), "");
    KrzNode* arm = fromText->GetRootNode()->FindChild("Arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_NE(arm->GetNodeAttribute(), nullptr);
    fromBinary->Destroy(true);
    fromText->Destroy(true);
}
