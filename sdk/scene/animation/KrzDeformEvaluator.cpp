// The deformation evaluator: blend-shape targets by their full weights, then linear or dual-
// quaternion skinning (or their per-point blend) by the clusters of every skin.
#include "scene/animation/KrzDeformEvaluator.h"

#include "foundation/KrzMemory.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/evaluation/KrzDualQuaternion.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace krzsdk {

namespace {

// The count sits in the first 16 bytes, so that the elements keep the alignment of a double.
constexpr std::size_t kArrayHeader = 16;

template <typename T>
T* NewCountedArray(int count) noexcept
{
    if (count < 0) return nullptr;
    const std::size_t bytes = kArrayHeader + std::size_t(count) * sizeof(T);
    auto* block = static_cast<unsigned char*>(KrzMalloc(bytes));
    if (!block) return nullptr;
    const std::int32_t stored = count;
    std::memcpy(block, &stored, sizeof(stored));
    T* elements = reinterpret_cast<T*>(block + kArrayHeader);
    for (int i = 0; i < count; ++i) new (elements + i) T();
    return elements;
}

template <typename T>
void DeleteCountedArray(T* array) noexcept
{
    if (!array) return;
    unsigned char* block = reinterpret_cast<unsigned char*>(array) - kArrayHeader;
    std::int32_t count = 0;
    std::memcpy(&count, block, sizeof(count));
    for (int i = 0; i < count; ++i) array[i].~T();
    KrzFree(block);
}

double* NewDoubles(int count) noexcept
{
    if (count < 0) return nullptr;
    auto* values = static_cast<double*>(KrzMalloc(std::size_t(count ? count : 1) * sizeof(double)));
    if (values) std::memset(values, 0, std::size_t(count ? count : 1) * sizeof(double));
    return values;
}

// Two doubles worked lane by lane (one SSE2 register on x86-64): each lane rounds as the scalar
// operation would, so packing changes no result.
typedef double Lanes __attribute__((vector_size(16)));

Lanes LoadLanes(const double* from) noexcept
{
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof(lanes));
    return lanes;
}

void StoreLanes(double* to, Lanes lanes) noexcept
{
    std::memcpy(to, &lanes, sizeof(lanes));
}

// A point's linear sum, kept by columns: t[4 * c + r] is entry (r, c) of the summed matrix for the
// columns c 0..2 that the transform of a point reads (column 3 never reaches a point), so that
// rows 0-1 and 2-3 of a column sit in one pair of lanes.
constexpr int kSumLength = 12;

// A cluster's deformation laid out for the sums: its columns as the sums keep theirs, each entry
// of rows 0..2 in both lanes, and row 3.
struct PreparedDeformation {
    Lanes columns[kSumLength / 2];
    Lanes entries[9];
    double translation[3];
};

void PrepareDeformation(PreparedDeformation& prepared, const KrzMatrix& deformation) noexcept
{
    const double* d = deformation.Buffer();
    for (int c = 0; c < 3; ++c) {
        prepared.columns[2 * c] = Lanes{d[c], d[4 + c]};
        prepared.columns[2 * c + 1] = Lanes{d[8 + c], d[12 + c]};
        prepared.translation[c] = d[12 + c];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) prepared.entries[3 * r + c] = Lanes{d[4 * r + c], d[4 * r + c]};
}

void SetIdentitySum(double* t) noexcept
{
    static constexpr double kIdentity[kSumLength] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    std::memcpy(t, kIdentity, sizeof(kIdentity));
}

// t = w * d, entry by entry.
inline void SetWeightedSum(double* t, const PreparedDeformation& d, double w) noexcept
{
    const Lanes ww = {w, w};
    StoreLanes(t, d.columns[0] * ww);
    StoreLanes(t + 2, d.columns[1] * ww);
    StoreLanes(t + 4, d.columns[2] * ww);
    StoreLanes(t + 6, d.columns[3] * ww);
    StoreLanes(t + 8, d.columns[4] * ww);
    StoreLanes(t + 10, d.columns[5] * ww);
}

// t += w * d, entry by entry.
inline void AddWeightedSum(double* t, const PreparedDeformation& d, double w) noexcept
{
    const Lanes ww = {w, w};
    StoreLanes(t, LoadLanes(t) + ww * d.columns[0]);
    StoreLanes(t + 2, LoadLanes(t + 2) + ww * d.columns[1]);
    StoreLanes(t + 4, LoadLanes(t + 4) + ww * d.columns[2]);
    StoreLanes(t + 6, LoadLanes(t + 6) + ww * d.columns[3]);
    StoreLanes(t + 8, LoadLanes(t + 8) + ww * d.columns[4]);
    StoreLanes(t + 10, LoadLanes(t + 10) + ww * d.columns[5]);
}

// Column c of the product below from the old columns (rows 0-1 in t0, t1, t2; rows 2-3 in b0, b1,
// b2), the weighted entries (0..2, c) of the deformation and its (3, c). Adding -0 to the lane of
// row 2 leaves it as it is.
inline void ComposeColumn(double* out, Lanes t0, Lanes t1, Lanes t2, Lanes b0, Lanes b1, Lanes b2, Lanes a0,
                          Lanes a1, Lanes a2, double a3) noexcept
{
    StoreLanes(out, (t0 * a0 + t1 * a1) + t2 * a2);
    StoreLanes(out + 2, ((b0 * a0 + b1 * a1) + b2 * a2) + Lanes{-0.0, a3});
}

// m = (w * d, plus 1 - w on the diagonal) * m, as KrzMatrix's product forms it: entry (r, c) is
// (m(r,0) a(0,c) + m(r,1) a(1,c)) + m(r,2) a(2,c), row 3 then adding a(3,c), two rows a lane pair.
inline void ComposeWeighted(double* t, const PreparedDeformation& d, double w) noexcept
{
    const Lanes ww = {w, w};
    const Lanes rest = Lanes{1.0, 1.0} - ww;
    const Lanes t0 = LoadLanes(t), t1 = LoadLanes(t + 4), t2 = LoadLanes(t + 8);
    const Lanes b0 = LoadLanes(t + 2), b1 = LoadLanes(t + 6), b2 = LoadLanes(t + 10);
    const Lanes* e = d.entries;
    ComposeColumn(t, t0, t1, t2, b0, b1, b2, e[0] * ww + rest, e[3] * ww, e[6] * ww, d.translation[0] * w);
    ComposeColumn(t + 4, t0, t1, t2, b0, b1, b2, e[1] * ww, e[4] * ww + rest, e[7] * ww, d.translation[1] * w);
    ComposeColumn(t + 8, t0, t1, t2, b0, b1, b2, e[2] * ww, e[5] * ww, e[8] * ww + rest, d.translation[2] * w);
}

// One pair into its point's sum and weight.
[[gnu::always_inline]] inline void AddPair(double* sum, double& weight, const PreparedDeformation& deformation,
                                           double w, bool additive) noexcept
{
    if (additive) {
        ComposeWeighted(sum, deformation, w);
        weight = 1.0;
    } else if (weight == 0.0) {
        SetWeightedSum(sum, deformation, w);
        weight = w;
    } else {
        AddWeightedSum(sum, deformation, w);
        weight += w;
    }
}


// a (x) c, formed as KrzQuaternion's product forms it.
[[gnu::always_inline]] inline KrzQuaternion Hamilton(const KrzQuaternion& a, const KrzQuaternion& c) noexcept
{
    return KrzQuaternion(a.w * c.x + a.x * c.w + a.y * c.z - a.z * c.y, a.w * c.y - a.x * c.z + a.y * c.w + a.z * c.x,
                         a.w * c.z + a.x * c.y - a.y * c.x + a.z * c.w, a.w * c.w - a.x * c.x - a.y * c.y - a.z * c.z);
}

// The point moved by q normalised: KrzDualQuaternion's Normalize and TransformPoint in one, by
// the same operations, less the real part of the last product (the point reads only its dual
// part).
[[gnu::always_inline]] inline KrzVector4 MovedByNormalised(const KrzDualQuaternion& q, const KrzVector4& p) noexcept
{
    constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
    KrzQuaternion r = q.GetReal(), d = q.GetDual();
    const double length = r.Length();
    if (length > kEpsilon) {
        const double scale = 1.0 / length;
        r *= scale;
        d *= scale;
    }
    // The conjugate with its dual part negated.
    const KrzQuaternion conjugateReal(-r.x, -r.y, -r.z, r.w);
    const KrzQuaternion conjugateDual(d.x, d.y, d.z, -d.w);
    const KrzQuaternion translated = Hamilton(r, KrzQuaternion(p.x, p.y, p.z, 0.0)) + d;
    const KrzQuaternion moved = Hamilton(r, conjugateDual) + Hamilton(translated, conjugateReal);
    return KrzVector4(moved.x, moved.y, moved.z, 1.0);
}

// One pair of a dual-quaternion skinning: q * w set into the point's sum (its first, or every one
// when additive) or added along the shorter arc; inlined, as it runs once a pair.
[[gnu::always_inline]] inline void AddDualPair(KrzDualQuaternion& sum, double& weight, const KrzDualQuaternion& q,
                                               double w, bool additive) noexcept
{
    const KrzQuaternion real = q.GetReal() * w, dual = q.GetDual() * w;  // q * w
    if (additive) {
        sum = KrzDualQuaternion(real, dual);
        weight = 1.0;
        return;
    }
    // A point's first contribution sets it, later ones (of any cluster or skin) add,
    // along the shorter arc.
    if (weight == 0.0) {
        sum = KrzDualQuaternion(real, dual);
    } else if (q.GetReal().DotProduct(sum.GetReal()) < 0.0) {
        sum.GetReal() -= real;
        sum.GetDual() -= dual;
    } else {
        sum.GetReal() += real;
        sum.GetDual() += dual;
    }
    weight += w;
}

KrzVector4 Scaled(const KrzVector4& v, double k) noexcept
{
    return KrzVector4(v.x * k, v.y * k, v.z * k, v.w * k);
}

KrzVector4 Sum(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return KrzVector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

KrzVector4 Finish(const KrzVector4& q, const KrzVector4& p, double weight, int mode) noexcept
{
    if (mode == KrzCluster::LinkAdditive) return q;
    if (mode == KrzCluster::LinkTotalOne) return Sum(q, Scaled(p, 1.0 - weight));
    return Scaled(q, 1.0 / weight);
}

bool UsableWeight(double w) noexcept
{
    return w != 0.0 && std::isfinite(w);
}

KrzSkin* SkinAt(const KrzGeometry& geometry, int index) noexcept
{
    return static_cast<KrzSkin*>(geometry.DeformerAt(index, KrzDeformer::TypeSkin));
}


// Every linked cluster of every skin, in order, that has both pair lists:
// `visit(link, indices, weights)`, which answers false to stop there. False when stopped.
template <typename Visit>
bool ForEachLinkedCluster(const KrzGeometry& geometry, Visit&& visit) noexcept
{
    const int skins = geometry.DeformerCount(KrzDeformer::TypeSkin);
    for (int s = 0; s < skins; ++s) {
        KrzSkin* skin = SkinAt(geometry, s);
        const int clusters = skin ? skin->GetClusterCount() : 0;
        for (int c = 0; c < clusters; ++c) {
            KrzCluster* link = skin->GetCluster(c);
            if (!link || !link->GetLink()) continue;
            const std::int32_t* indices = link->GetControlPointIndices();
            const double* weights = link->GetControlPointWeights();
            if (!indices || !weights) continue;
            if (!visit(link, indices, weights)) return false;
        }
    }
    return true;
}

// Every linked cluster of every skin: `cluster(deformation)` once, then `pair(index, weight)` for
// each of its pairs whose index lies below `count` and whose weight is usable.
template <typename ClusterVisit, typename PairVisit>
void ForEachClusterPair(KrzDeformEvaluator& evaluator, const KrzGeometry& geometry, int count,
                        const KrzTimeValue& time, const KrzMatrix& meshGlobal, KrzPose* pose,
                        ClusterVisit&& cluster, PairVisit&& pair) noexcept
{
    ForEachLinkedCluster(geometry, [&](KrzCluster* link, const std::int32_t* indices, const double* weights) {
        KrzMatrix deformation;
        evaluator.ComputeClusterDeformation(time, meshGlobal, link, deformation, pose);
        cluster(deformation);
        const int pairs = link->GetControlPointIndicesCount();
        for (int j = 0; j < pairs; ++j) {
            if (indices[j] < 0 || indices[j] >= count || !UsableWeight(weights[j])) continue;
            pair(indices[j], weights[j]);
        }
        return true;
    });
}

// A linked cluster of a skinning pass: its pairs, how far they have been visited, and its
// deformation once reached.
struct ClusterRun {
    KrzCluster* cluster = nullptr;
    const std::int32_t* indices = nullptr;
    const double* weights = nullptr;
    int pairs = 0;
    int next = 0;
    KrzMatrix deformation;
    PreparedDeformation prepared;
    KrzDualQuaternion rotation;
};

// Points summed at a time: their sums stay in the cache while every cluster adds to them.
constexpr int kRunLength = 1024;

// The clusters ForEachClusterPair visits, in its order, when each one's indices never fall (as
// files keep them): then a run of points can take all its contributions before the next run,
// each point still receiving them in the same order. False when some list falls, or memory is
// short.
bool CollectRisingClusters(const KrzGeometry& geometry, KrzArray<ClusterRun>& runs) noexcept
{
    return ForEachLinkedCluster(geometry, [&](KrzCluster* link, const std::int32_t* indices, const double* weights) {
        ClusterRun run;
        run.cluster = link;
        run.indices = indices;
        run.weights = weights;
        run.pairs = link->GetControlPointIndicesCount();
        for (int j = 1; j < run.pairs; ++j)
            if (run.indices[j] < run.indices[j - 1]) return false;
        return runs.Add(run) >= 0;
    });
}

// ForEachClusterPair a run of points at a time: `start(first, end)`, the pairs of those points
// cluster by cluster (a cluster's `cluster(run)` when it is first reached), then
// `finish(first, end)`. The deformations are computed in the same order, once each.
template <typename Start, typename ClusterVisit, typename PairVisit, typename Finish>
void ForEachRunOfPoints(KrzDeformEvaluator& evaluator, KrzArray<ClusterRun>& runs, int count,
                        const KrzTimeValue& time, const KrzMatrix& meshGlobal, KrzPose* pose, Start&& start,
                        ClusterVisit&& cluster, PairVisit&& pair, Finish&& finish) noexcept
{
    const int clusters = runs.GetCount();
    for (int first = 0; first < count; first += kRunLength) {
        const int end = count - first < kRunLength ? count : first + kRunLength;
        start(first, end);
        for (int c = 0; c < clusters; ++c) {
            ClusterRun& run = runs[c];
            if (first == 0) {
                evaluator.ComputeClusterDeformation(time, meshGlobal, run.cluster, run.deformation, pose);
                cluster(run);
            }
            const std::int32_t* indices = run.indices;
            const double* weights = run.weights;
            int j = run.next;
            for (; j < run.pairs && indices[j] < end; ++j) {
                if (indices[j] < 0 || !UsableWeight(weights[j])) continue;
                pair(run, indices[j], weights[j]);
            }
            run.next = j;
        }
        finish(first, end);
    }
}
} // namespace

KrzMatrix* KrzNewMatrixArray(int count) noexcept
{
    return NewCountedArray<KrzMatrix>(count);
}

void KrzDeleteMatrixArray(KrzMatrix* array) noexcept
{
    DeleteCountedArray(array);
}

KrzDualQuaternion* KrzNewDualQuaternionArray(int count) noexcept
{
    return NewCountedArray<KrzDualQuaternion>(count);
}

void KrzDeleteDualQuaternionArray(KrzDualQuaternion* array) noexcept
{
    DeleteCountedArray(array);
}

KrzDeformEvaluator::~KrzDeformEvaluator()
{
    Release();
}

void KrzDeformEvaluator::Release() noexcept
{
    KrzDeleteVector4Array(mShapeBuffer);
    KrzDeleteVector4Array(mLinearBuffer);
    KrzDeleteVector4Array(mDualBuffer);
    KrzDeleteMatrixArray(mClusterMatrices);
    KrzFree(mWeights);
    KrzDeleteDualQuaternionArray(mDualQuaternions);
    mShapeBuffer = mLinearBuffer = mDualBuffer = nullptr;
    mClusterMatrices = nullptr;
    mWeights = nullptr;
    mDualQuaternions = nullptr;
    mPrepared = false;
    mNode = nullptr;
    mGeometry = nullptr;
    mLayer = nullptr;
    mPointCount = 0;
}

bool KrzDeformEvaluator::Prepare(KrzNode* node, KrzGeometry* geometry) noexcept
{
    Release();
    if (!node || !geometry || !node->GetRootProperty().IsConnectedSourceObject(geometry)) return false;
    KrzScene* scene = node->GetScene();
    KrzAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
    KrzAnimLayer* layer = stack ? stack->AnimLayerAt(0) : nullptr;
    if (!layer) return false;
    mNode = node;
    mGeometry = geometry;
    mLayer = layer;
    mPointCount = geometry->ControlPointCount() > 0 ? geometry->ControlPointCount() : 0;
    bool allocated = true;
    if (geometry->TotalTargetShapeCount() > 0) allocated = (mShapeBuffer = KrzNewVector4Array(mPointCount)) != nullptr;
    if (allocated && geometry->DeformerCount(KrzDeformer::TypeSkin) > 0) {
        mLinearBuffer = KrzNewVector4Array(mPointCount);
        mDualBuffer = KrzNewVector4Array(mPointCount);
        mClusterMatrices = KrzNewMatrixArray(mPointCount);
        mWeights = NewDoubles(mPointCount);
        mDualQuaternions = KrzNewDualQuaternionArray(mPointCount);
        allocated = mLinearBuffer && mDualBuffer && mClusterMatrices && mWeights && mDualQuaternions;
    }
    if (!allocated) {
        Release();
        return false;
    }
    mPrepared = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Blend shapes

bool KrzDeformEvaluator::ApplyBlendShapes(KrzVector4* points, const KrzTimeValue& time) noexcept
{
    return ApplyBlendShapes(points, mPointCount, time);
}

bool KrzDeformEvaluator::ApplyBlendShapes(KrzVector4* points, int count, const KrzTimeValue& time) noexcept
{
    if (!mPrepared || !points || !mShapeBuffer) return false;
    const int n = count < mPointCount ? count : mPointCount;
    if (n <= 0) return true;
    KrzVector4* out = mShapeBuffer;
    std::memcpy(static_cast<void*>(out), points, std::size_t(n) * sizeof(KrzVector4));
    const int blendShapes = mGeometry->DeformerCount(KrzDeformer::TypeBlendShape);
    for (int b = 0; b < blendShapes; ++b) {
        auto* blendShape = static_cast<KrzBlendShape*>(mGeometry->DeformerAt(b, KrzDeformer::TypeBlendShape));
        if (!blendShape) continue;
        const int channels = blendShape->ChannelCount();
        for (int c = 0; c < channels; ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            if (!channel) continue;
            KrzAnimCurve* curve = mGeometry->GetShapeChannel(b, c, mLayer, false);
            if (!curve) continue;
            const double e = static_cast<double>(curve->Evaluate(time));
            const double* full = channel->TargetFullWeights();
            int targets = channel->TargetCount();
            if (channel->TargetFullWeightCount() < targets) targets = channel->TargetFullWeightCount();
            if (!full || targets <= 0) continue;
            for (int j = -1; j + 1 < targets; ++j) {
                // Target j + 1 takes the span (F[j], F[j + 1]], target 0 the span (0, F[0]].
                const double low = j < 0 ? 0.0 : full[j];
                if (!(e > low && e <= full[j + 1])) continue;
                const KrzShape* shape = channel->TargetAt(j + 1);
                const KrzVector4* target = shape ? shape->ControlPoints() : nullptr;
                int held = shape ? shape->ControlPointCount() : 0;
                if (!target || held <= 0) continue;
                if (held > n) held = n;
                const double k = e * 0.01;
                for (int i = 0; i < held; ++i) {
                    out[i].x += (target[i].x - points[i].x) * k;
                    out[i].y += (target[i].y - points[i].y) * k;
                    out[i].z += (target[i].z - points[i].z) * k;
                    out[i].w += (target[i].w - points[i].w) * k;
                }
            }
        }
    }
    std::memcpy(static_cast<void*>(points), out, std::size_t(n) * sizeof(KrzVector4));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Skin

int KrzDeformEvaluator::SkinLinkMode() const noexcept
{
    KrzSkin* skin = SkinAt(*mGeometry, 0);
    KrzCluster* cluster = skin ? skin->GetCluster(0) : nullptr;
    return cluster ? cluster->GetLinkMode() : KrzCluster::LinkNormalize;
}

bool KrzDeformEvaluator::ApplySkin(KrzVector4* points, const KrzTimeValue& time, const KrzMatrix* meshGlobal,
                                   KrzPose* pose) noexcept
{
    return ApplySkin(points, mPointCount, time, meshGlobal, pose);
}

bool KrzDeformEvaluator::ApplySkin(KrzVector4* points, int count, const KrzTimeValue& time,
                                   const KrzMatrix* meshGlobal, KrzPose* pose) noexcept
{
    if (!mPrepared || !points || !mClusterMatrices) return false;
    KrzSkin* skin = SkinAt(*mGeometry, 0);
    if (!skin) return false;
    const int n = count < mPointCount ? count : mPointCount;
    const KrzMatrix global = meshGlobal ? *meshGlobal : KrzMatrix();
    switch (skin->GetSkinningType()) {
    case KrzSkin::SkinDefault:
    case KrzSkin::SkinLinear: LinearSkinning(points, n, time, global, pose); break;
    case KrzSkin::SkinDualQuaternion: DualQuaternionSkinning(points, n, time, global, pose); break;
    case KrzSkin::SkinBlend: {
        if (n <= 0) break;
        std::memcpy(static_cast<void*>(mLinearBuffer), points, std::size_t(n) * sizeof(KrzVector4));
        std::memcpy(static_cast<void*>(mDualBuffer), points, std::size_t(n) * sizeof(KrzVector4));
        LinearSkinning(mLinearBuffer, n, time, global, pose);
        DualQuaternionSkinning(mDualBuffer, n, time, global, pose);
        const double* blend = skin->BlendWeights();
        const int blended = blend ? (skin->BlendIndexCount() < n ? skin->BlendIndexCount() : n) : 0;
        for (int i = 0; i < blended; ++i) {
            const double b = blend[i];
            points[i] = Sum(Scaled(mDualBuffer[i], b), Scaled(mLinearBuffer[i], 1.0 - b));
        }
        break;
    }
    default: break;
    }
    return true;
}

void KrzDeformEvaluator::LinearSkinning(KrzVector4* points, int count, const KrzTimeValue& time,
                                        const KrzMatrix& meshGlobal, KrzPose* pose) noexcept
{
    if (!mPrepared || !points || !mClusterMatrices || !mWeights) return;
    const int n = count < mPointCount ? count : mPointCount;
    const int mode = SkinLinkMode();
    // A point's sum starts at its first contribution (zero plus it is it), so only the additive
    // mode, which multiplies, needs its sums set first.
    const bool additive = mode == KrzCluster::LinkAdditive;
    // Summed by runs, the sums of a run sit at the front of the buffers (so that they stay in the
    // cache); summed at once, at their own indices. A point's sum takes the first entries of its
    // matrix.
    int base = 0;
    const auto sumAt = [&](int i) { return mClusterMatrices[i - base].Buffer(); };
    const auto start = [&](int first, int end) {
        base = first;
        for (int i = first; i < end; ++i) {
            if (additive) SetIdentitySum(sumAt(i));
            mWeights[i - base] = 0.0;
        }
    };
    // The point through its sum as KrzMatrix::TransformPoint forms it, finished by the link mode
    // in place (a point passed back by value through the stack cost as much as its sums).
    const auto finish = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const double weight = mWeights[i - base];
            if (weight == 0.0) continue;
            KrzVector4& p = points[i];
            const double* t = sumAt(i);
            const double x = p.x * t[0] + p.y * t[1] + p.z * t[2] + t[3];
            const double y = p.x * t[4] + p.y * t[5] + p.z * t[6] + t[7];
            const double z = p.x * t[8] + p.y * t[9] + p.z * t[10] + t[11];
            if (additive) {
                p.x = x;
                p.y = y;
                p.z = z;
            } else if (mode == KrzCluster::LinkTotalOne) {
                const double rest = 1.0 - weight;
                p.x = x + p.x * rest;
                p.y = y + p.y * rest;
                p.z = z + p.z * rest;
                p.w = p.w + p.w * rest;
            } else {
                const double k = 1.0 / weight;
                p.x = x * k;
                p.y = y * k;
                p.z = z * k;
                p.w = p.w * k;
            }
        }
    };
    KrzArray<ClusterRun> runs;
    if (n > 0 && CollectRisingClusters(*mGeometry, runs)) {
        ForEachRunOfPoints(
            *this, runs, n, time, meshGlobal, pose, start,
            [](ClusterRun& run) { PrepareDeformation(run.prepared, run.deformation); },
            [&](const ClusterRun& run, std::int32_t index, double w) {
                AddPair(sumAt(index), mWeights[index - base], run.prepared, w, additive);
            },
            finish);
        return;
    }
    runs.Free();
    start(0, n);
    PreparedDeformation deformation;
    ForEachClusterPair(
        *this, *mGeometry, n, time, meshGlobal, pose, [&](const KrzMatrix& d) { PrepareDeformation(deformation, d); },
        [&](std::int32_t index, double w) { AddPair(sumAt(index), mWeights[index - base], deformation, w, additive); });
    finish(0, n);
}

void KrzDeformEvaluator::DualQuaternionSkinning(KrzVector4* points, int count, const KrzTimeValue& time,
                                                const KrzMatrix& meshGlobal, KrzPose* pose) noexcept
{
    if (!mPrepared || !points || !mDualQuaternions || !mWeights) return;
    const int n = count < mPointCount ? count : mPointCount;
    const int mode = SkinLinkMode();
    // Every point's sum starts at its first contribution.
    int base = 0;  // as in LinearSkinning
    const auto start = [&](int first, int end) {
        base = first;
        for (int i = first; i < end; ++i) mWeights[i - base] = 0.0;
    };
    const auto rotationOf = [](const KrzMatrix& d) {
        KrzMatrix rotation;
        rotation.SetRotationPart(d.GetRotation());
        return KrzDualQuaternion(rotation.GetRotationPartQuaternion(), d.GetTranslation());
    };
    const bool additive = mode == KrzCluster::LinkAdditive;
    const auto finish = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const double weight = mWeights[i - base];
            if (weight == 0.0) continue;
            const KrzVector4 moved = MovedByNormalised(mDualQuaternions[i - base], points[i]);
            points[i] = Finish(KrzVector4(moved.x, moved.y, moved.z, points[i].w), points[i], weight, mode);
        }
    };
    KrzArray<ClusterRun> runs;
    if (n > 0 && CollectRisingClusters(*mGeometry, runs)) {
        // The link mode fixed for the whole pass, so the pair loop carries no test of it.
        const auto pass = [&](auto fixedAdditive) {
            ForEachRunOfPoints(
                *this, runs, n, time, meshGlobal, pose, start,
                [&](ClusterRun& run) { run.rotation = rotationOf(run.deformation); },
                [&](const ClusterRun& run, std::int32_t index, double w) {
                    AddDualPair(mDualQuaternions[index - base], mWeights[index - base], run.rotation, w,
                                decltype(fixedAdditive)::value);
                },
                finish);
        };
        if (additive) pass(std::true_type());
        else pass(std::false_type());
        return;
    }
    runs.Free();
    start(0, n);
    KrzDualQuaternion q;
    ForEachClusterPair(
        *this, *mGeometry, n, time, meshGlobal, pose, [&](const KrzMatrix& d) { q = rotationOf(d); },
        [&](std::int32_t index, double w) {
            AddDualPair(mDualQuaternions[index - base], mWeights[index - base], q, w, additive);
        });
    finish(0, n);
}

void KrzDeformEvaluator::ComputeClusterDeformation(const KrzTimeValue& time, const KrzMatrix& meshGlobal,
                                                   KrzCluster* cluster, KrzMatrix& deformation, KrzPose* pose) noexcept
{
    deformation = KrzMatrix();
    if (!cluster) return;
    KrzNode* link = cluster->GetLink();
    KrzNode* holder = mGeometry ? mGeometry->GetNode(0) : nullptr;
    const KrzMatrix geometric = GetGeometricTransform(holder ? holder : mNode);
    KrzNode* associate = cluster->GetAssociateModel();
    if (cluster->GetLinkMode() == KrzCluster::LinkAdditive && associate) {
        const KrzMatrix reference = cluster->GetTransformMatrix() * geometric;
        const KrzMatrix associateModel = cluster->GetTransformAssociateModelMatrix() * GetGeometricTransform(associate);
        const KrzMatrix linkInitial = cluster->GetTransformLinkMatrix() * GetGeometricTransform(link);
        deformation = reference.Inverse() * associateModel * GetGlobalPosition(associate, time, pose).Inverse() *
                      GetGlobalPosition(link, time, pose) * linkInitial.Inverse() * reference;
        return;
    }
    deformation = meshGlobal.Inverse() * GetGlobalPosition(link, time, pose) *
                  cluster->GetTransformLinkMatrix().Inverse() * cluster->GetTransformMatrix() * geometric;
}

KrzMatrix KrzDeformEvaluator::GetGlobalPosition(KrzNode* node, const KrzTimeValue& time, KrzPose* pose,
                                                const KrzMatrix* parentGlobal) noexcept
{
    if (!node) return KrzMatrix();
    // Local pose entries stand on their parents: the chain is collected upwards and composed
    // downwards, without recursion, and a loop of links ends it.
    const int limit = pose ? pose->GetCount() + 1 : 1;
    KrzMatrix locals[8];
    KrzArray<KrzMatrix> more;
    int chained = 0;
    KrzMatrix top;
    for (KrzNode* current = node; current;) {
        const int index = pose ? pose->Find(current) : -1;
        if (index < 0) {
            top = current->EvaluateGlobalTransform(time, 0, false, false);
            break;
        }
        if (pose->IsBindPose() || !pose->IsLocalMatrix(index)) {
            top = GetPoseMatrix(pose, index);
            break;
        }
        const KrzMatrix local = GetPoseMatrix(pose, index);
        if (chained < 8) locals[chained] = local;
        else if (more.Add(local) < 0) break;
        ++chained;
        if (current == node && parentGlobal) {
            top = *parentGlobal;
            break;
        }
        if (chained > limit) break;
        current = current->GetParent();
        if (!current) top = KrzMatrix();
    }
    KrzMatrix result = top;
    for (int i = chained - 1; i >= 0; --i) result = result * (i < 8 ? locals[i] : more[i - 8]);
    more.Free();
    return result;
}

KrzMatrix KrzDeformEvaluator::GetGeometricTransform(const KrzNode* node) noexcept
{
    if (!node) return KrzMatrix();
    KrzMatrix t;
    t.SetTranslationOnly(node->GetGeometricTranslation(0));
    KrzMatrix r;
    r.SetRotationPart(node->GetGeometricRotation(0));
    const KrzVector4 s = node->GetGeometricScaling(0);
    KrzMatrix scaling;
    scaling.SetRow(0, KrzVector4(s.x, 0.0, 0.0, 0.0));
    scaling.SetRow(1, KrzVector4(0.0, s.y, 0.0, 0.0));
    scaling.SetRow(2, KrzVector4(0.0, 0.0, s.z, 0.0));
    return t * r * scaling;
}

KrzMatrix KrzDeformEvaluator::GetPoseMatrix(const KrzPose* pose, int index) noexcept
{
    return pose ? pose->GetMatrix(index).ToAffine() : KrzMatrix();
}

} // namespace krzsdk
