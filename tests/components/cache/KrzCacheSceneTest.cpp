// Caches in a scene file: vertex-cache deformers on a PC2 and a qc cache, the scene written as a
// version 7 file and read back; both caches open again from their stored names and play back the
// written frames.
#include "components/cache/KrzCache.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include "../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace krzsdk;
using krztest::TemporaryFolder;

// Writes the same frames into a PC2 and a qc cache, attaches each to one mesh through a deformer,
// and sends the scene through a file into a second scene. The caches must be closed before the
// export, and the read-back opens them only through the names the imported objects carry. Value
// supplies the numbers on both sides, so written and read samples are compared without keeping a
// copy.
constexpr int kPoints = 4;
constexpr int kFrames = 3;

// Indices stop at 11 and add at most 5.5, less than the 10 between frames, so no two frames share
// a value. All values are multiples of 0.5 and exact in float; frame 2, index 11 gives 25.5.
double Value(int frame, int index) { return frame * 10.0 + index * 0.5; }

// Uses the default time mode. The qc writes and the later reads both go through here, so their
// times agree whatever that mode is.
KrzTimeValue Frame(int frame)
{
    KrzTimeValue at;
    at.SetFrameCount(frame);
    return at;
}

TEST(CacheScene, DeformerCachesSurviveAVersion7File)
{
    TemporaryFolder folder;
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    KrzStatus status;
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "body");
    scene->GetRootNode()->AddChild(node);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(kPoints);
    std::vector<double> values(kPoints * 3);

    KrzCache* pc2 = KrzCache::Create(scene, "pc2");
    pc2->SetFileType(KrzCachePc2);
    pc2->SetFileNames("body.pc2", folder.At("body.pc2").c_str());
    ASSERT_TRUE(pc2->OpenPc2ForWriting(0, 24, kFrames, kPoints, &status)) << status.Message();
    KrzCache* qc = KrzCache::Create(scene, "qc");
    qc->SetFileType(KrzCacheQc);
    qc->SetFileNames("body.xml", folder.At("body.xml").c_str());
    ASSERT_TRUE(qc->OpenForWriting(KrzCacheOneFile, 24.0, "body", false, 3, nullptr, &status)) << status.Message();
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kPoints * 3; ++i) values[i] = Value(frame, i);
        ASSERT_TRUE(pc2->PutPc2Frame(frame, values.data(), &status)) << status.Message();
        ASSERT_TRUE(qc->WriteDoubles(0, Frame(frame), values.data(), kPoints, &status)) << status.Message();
    }
    ASSERT_TRUE(pc2->Close(&status)) << status.Message();
    ASSERT_TRUE(qc->Close(&status)) << status.Message();
    for (KrzCache* cache : {pc2, qc}) {
        KrzVertexCacheDeformer* deformer = KrzVertexCacheDeformer::Create(scene, cache->GetName());
        deformer->SetCache(cache);
        // The qc channel was named "body" when its file was opened for writing and must be asked
        // for by that name; the PC2 cache is looked up with an empty one.
        deformer->ChannelName.SetString(KrzString(cache == qc ? "body" : ""));
        ASSERT_GE(mesh->AttachDeformer(deformer), 0);
    }

    const std::string file = folder.At("scene.krz");
    KrzExporter* exporter = KrzExporter::Create(manager, "");
    ASSERT_TRUE(exporter->Setup(file.c_str(), -1, nullptr)) << exporter->GetStatus().Message();
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    exporter->Destroy();

    KrzScene* read = KrzScene::Create(manager, "read");
    KrzImporter* importer = KrzImporter::Create(manager, "");
    ASSERT_TRUE(importer->Setup(file.c_str(), -1, nullptr)) << importer->GetStatus().Message();
    ASSERT_TRUE(importer->Import(read)) << importer->GetStatus().Message();
    importer->Destroy();

    int seen = 0;
    for (int d = 0; d < read->GetSrcObjectCount(KrzVertexCacheDeformer::ClassId); ++d) {
        auto* deformer = static_cast<KrzVertexCacheDeformer*>(read->GetSrcObject(KrzVertexCacheDeformer::ClassId, d));
        KrzCache* cache = deformer->GetCache();
        ASSERT_NE(cache, nullptr) << deformer->GetName();
        SCOPED_TRACE(cache->GetName());
        ASSERT_TRUE(cache->OpenForReading(&status)) << status.Message();
        // Both kinds resolve to channel 0: the qc cache by its stored name, the PC2 cache as its
        // single channel.
        const int channel = cache->FindChannel(deformer->ChannelName.GetString().Text(), &status);
        ASSERT_EQ(channel, 0);
        for (int frame = 0; frame < kFrames; ++frame) {
            float* data = nullptr;
            std::uint32_t count = 0;
            ASSERT_TRUE(cache->ReadSample(data, count, Frame(frame), channel)) << frame;
            // Counts floats, not points: 4 points of 3 coordinates make 12.
            ASSERT_EQ(count, std::uint32_t(kPoints * 3));
            for (int i = 0; i < kPoints * 3; ++i) EXPECT_FLOAT_EQ(data[i], float(Value(frame, i))) << frame << " " << i;
        }
        cache->Close();
        ++seen;
    }
    // Without this check an import that lost the deformers would pass, as the loop would simply
    // not run.
    EXPECT_EQ(seen, 2);
    manager->Destroy();
}

} // namespace
