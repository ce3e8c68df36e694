// Bind poses and the node collector at n and 10n (n = 1,000): IsValidBindPose with all four
// lists on a skeleton of n nodes (fan-out 10) whose mesh has a cluster per node,
// CreateMissingBindPose over n skinned meshes, and Collect in mode 1 over a tree of n nodes.
// Each ratio (10n / n) should stay within 12; Collect is also timed beside a plain recursive walk
// of the same tree in the same run (reference: within 3 times the walk).
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "foundation/KrzStatus.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzSceneNodeCollector.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace krzsdk;

// Builds a new manager and scene for each run, times a single SDK call on them, checks the result
// and tears everything down. Each row hands RunAtNAndTenN a lambda that does this for a given n
// and returns only the seconds of the call, so set-up, checks and teardown stay out of the
// figures. Tree supplies the skeletons and SkinOn binds a mesh to them.
constexpr int kN = 1000;

// Takes runs already made, unlike ReportAtNAndTenN, so the collector row can add its walk counters
// after it.
void Report(benchmark::State& state, const krzbench::FastestRuns& fastest)
{
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["10n_ms"] = fastest.atTenN * 1e3;
    state.counters["ratio"] = fastest.Ratio();
    state.counters["reference_ratio"] = 12.0;
}

// n nodes below the scene's root, node i under node (i - 1) / 10.
std::vector<KrzNode*> Tree(KrzScene* scene, int n)
{
    // A parent's index is always lower than its child's, so the parent is already in the list:
    // nodes 1 to 10 go under node 0, node 11 under node 1, node 999 under node 99. The depth grows
    // slowly, from four levels at 1,000 nodes to five at 10,000, so the ratio reflects the node
    // count and hardly the depth.
    std::vector<KrzNode*> nodes;
    nodes.reserve(n);
    for (int i = 0; i < n; ++i) {
        KrzNode* node = KrzNode::Create(scene, "bone");
        (i == 0 ? scene->GetRootNode() : nodes[(i - 1) / 10])->AddChild(node);
        node->LclTranslation.SetVector({1.0, 0.5, 0.0});
        nodes.push_back(node);
    }
    return nodes;
}

// Binds a new mesh on `node` to the bones, one cluster each, recording the global transforms as
// they are now. The node and bones must already hang in their final place, since a later move
// would leave the stored matrices behind.
KrzSkin* SkinOn(KrzScene* scene, KrzNode* node, const std::vector<KrzNode*>& bones)
{
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    node->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    const KrzMatrix meshGlobal = node->EvaluateGlobalTransform();
    for (KrzNode* bone : bones) {
        KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
        skin->AddCluster(cluster);
        cluster->SetLink(bone);
        cluster->SetTransformLinkMatrix(bone->EvaluateGlobalTransform());
        cluster->SetTransformMatrix(meshGlobal);
    }
    return skin;
}

void BM_IsValidBindPoseWithLists(benchmark::State& state)
{
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(
        state,
        [&state](int n) {
            KrzManager* manager = KrzManager::Create();
            KrzScene* scene = KrzScene::Create(manager, "scene");
            const std::vector<KrzNode*> bones = Tree(scene, n);
            KrzNode* body = KrzNode::Create(scene, "body");
            scene->GetRootNode()->AddChild(body);
            SkinOn(scene, body, bones);
            KrzPose* pose = KrzPose::Create(manager, "bind");
            pose->SetPoseType(true);
            scene->AddPose(pose);
            // The pose gets the same global transforms that SkinOn stored in the clusters, for
            // each bone and then for the body, n + 1 entries in all, so the check has matching
            // data to accept.
            for (KrzNode* bone : bones) pose->Add(bone, bone->EvaluateGlobalTransform());
            pose->Add(body, body->EvaluateGlobalTransform());
            KrzArray<KrzNode*> lists[4];
            KrzStatus status;
            const double start = krzbench::ThreadSeconds();
            const bool valid = pose->IsValidBindPose(scene->GetRootNode(), &lists[0], &lists[1], &lists[2], &lists[3],
                                                     1e-6, &status);
            const double seconds = krzbench::ThreadSeconds() - start;
            // A rejected pose marks the row as failed; the lambda still runs on to free its lists
            // and manager.
            if (!valid) state.SkipWithError(status.Message());
            for (auto& list : lists) list.Free();
            manager->Destroy();
            return seconds;
        },
        kN);
    Report(state, fastest);
}

void BM_CreateMissingBindPose(benchmark::State& state)
{
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(
        state,
        [&state](int n) {
            KrzManager* manager = KrzManager::Create();
            KrzScene* scene = KrzScene::Create(manager, "scene");
            // About ten meshes per bone, each bound to its bone and the next.
            const int boneCount = n / 10 + 1;
            // At n = 1,000 this gives 101 bones, at 10,000 it gives 1,001.
            const std::vector<KrzNode*> bones = Tree(scene, boneCount);
            for (int i = 0; i < n; ++i) {
                KrzNode* node = KrzNode::Create(scene, "mesh");
                bones[i % boneCount]->AddChild(node);
                // The modulo wraps the last bone round to the first: with 101 bones, mesh 100 is
                // bound to bones 100 and 0.
                SkinOn(scene, node, {bones[i % boneCount], bones[(i + 1) % boneCount]});
            }
            const double start = krzbench::ThreadSeconds();
            manager->CreateMissingBindPose(scene);
            const double seconds = krzbench::ThreadSeconds() - start;
            // One pose must hold each mesh node and each bone once: 1,000 + 101 = 1,101 entries at
            // n, 11,001 at 10n. The pose is read only if the count is one.
            if (manager->GetBindPoseCount(scene) != 1 || scene->GetPose(0)->GetCount() != n + boneCount) {
                state.SkipWithError("the pose misses nodes");
            }
            manager->Destroy();
            return seconds;
        },
        kN);
    Report(state, fastest);
}

// Appends the descendants parent before child and leaves out the starting node, so from the root
// it finds the n nodes Tree made. The recursion goes only as deep as the tree.
void Walk(KrzNode* node, std::vector<KrzNode*>& out)
{
    for (int i = 0; i < node->GetChildCount(); ++i) {
        KrzNode* child = node->GetChild(i);
        out.push_back(child);
        Walk(child, out);
    }
}

void BM_CollectDescendants(benchmark::State& state)
{
    double walkSeconds = 0.0;
    double collectSeconds = 0.0;
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(
        state,
        [&](int n) {
            KrzManager* manager = KrzManager::Create();
            KrzScene* scene = KrzScene::Create(manager, "scene");
            Tree(scene, n);
            double start = krzbench::ThreadSeconds();
            // The constructor does the collecting, so it is the whole of the timed part.
            KrzSceneNodeCollector collector(scene->GetRootNode(), KrzSceneNodeCollector::ModeDescendants);
            const double seconds = krzbench::ThreadSeconds() - start;
            start = krzbench::ThreadSeconds();
            // The vector is made inside the timed part and reserves nothing, so its growth counts
            // towards the walk.
            std::vector<KrzNode*> walked;
            Walk(scene->GetRootNode(), walked);
            const double walk = krzbench::ThreadSeconds() - start;
            if (collector.GetNodes().GetCount() != static_cast<int>(walked.size())) {
                state.SkipWithError("the collector and the walk disagree");
            }
            // Only the larger size feeds the comparison, so both minima describe the same tree. A
            // smoke run never gets here, and of_walk then stays 0.
            if (n > kN) {
                collectSeconds = collectSeconds == 0.0 ? seconds : std::min(collectSeconds, seconds);
                walkSeconds = walkSeconds == 0.0 ? walk : std::min(walkSeconds, walk);
            }
            manager->Destroy();
            return seconds;
        },
        kN);
    Report(state, fastest);
    state.counters["walk_10n_ms"] = walkSeconds * 1e3;
    // This is collector time over walk time, so lower is better, the reverse of the of_ counters
    // in ReportBesideReference: 0.6 ms beside a walk of 0.3 ms gives 2, within the limit of 3.
    state.counters["of_walk"] = walkSeconds > 0.0 ? collectSeconds / walkSeconds : 0.0;
    state.counters["reference_of_walk"] = 3.0;
}

} // namespace

// Runs is evaluated while the rows are registered, before main, so KRZ_BENCH_SMOKE must be set
// when the program starts.
BENCHMARK(BM_IsValidBindPoseWithLists)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_CreateMissingBindPose)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_CollectDescendants)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
