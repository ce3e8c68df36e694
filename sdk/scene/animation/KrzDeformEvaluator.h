// KrzDeformEvaluator: where a geometry's control points are at a time. Blend shapes first (the
// channels' percentage curves of the first layer of the scene's current stack), then the skin:
// linear blending of cluster matrices, dual quaternions, or a per-point mix of both. Skinned
// points come out in scene space; points of a geometry with blend shapes only stay in its own.
// A short-lived object: prepared for one node and geometry, its buffers reused by the calls that
// follow and freed by Release or the destructor.
#pragma once

#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzAnimLayer;
class KrzCluster;
class KrzDualQuaternion;
class KrzGeometry;
class KrzNode;
class KrzPose;

class KrzDeformEvaluator {
public:
    KrzDeformEvaluator() noexcept = default;
    virtual ~KrzDeformEvaluator();
    KrzDeformEvaluator(const KrzDeformEvaluator&) = delete;
    KrzDeformEvaluator& operator=(const KrzDeformEvaluator&) = delete;

    // Readies the evaluation of `geometry` held by `node`; false when either is missing, the
    // geometry is not the node's, the node has no scene, the scene no current stack, the stack no
    // layer, or memory is short.
    bool Prepare(KrzNode* node, KrzGeometry* geometry) noexcept;
    bool IsPrepared() const noexcept { return mPrepared; }
    int GetPointCount() const noexcept { return mPointCount; }
    // Frees every buffer and forgets the node.
    void Release() noexcept;

    // Deform the points in place at the time; false, points untouched, unless prepared (and, for
    // the skin, unless the geometry has one). The forms with a count touch no more than that many
    // points; the others take the geometry's point count.
    bool ApplyBlendShapes(KrzVector4* points, const KrzTimeValue& time) noexcept;
    bool ApplyBlendShapes(KrzVector4* points, int count, const KrzTimeValue& time) noexcept;
    bool ApplySkin(KrzVector4* points, const KrzTimeValue& time, const KrzMatrix* meshGlobal = nullptr,
                   KrzPose* pose = nullptr) noexcept;
    bool ApplySkin(KrzVector4* points, int count, const KrzTimeValue& time, const KrzMatrix* meshGlobal = nullptr,
                   KrzPose* pose = nullptr) noexcept;
    bool ApplySkinDeformation(KrzVector4* points, int count, const KrzTimeValue& time) noexcept
    {
        return ApplySkin(points, count, time);
    }

    void LinearSkinning(KrzVector4* points, int count, const KrzTimeValue& time, const KrzMatrix& meshGlobal,
                        KrzPose* pose) noexcept;
    void DualQuaternionSkinning(KrzVector4* points, int count, const KrzTimeValue& time, const KrzMatrix& meshGlobal,
                                KrzPose* pose) noexcept;
    void ComputeClusterDeformation(const KrzTimeValue& time, const KrzMatrix& meshGlobal, KrzCluster* cluster,
                                   KrzMatrix& deformation, KrzPose* pose) noexcept;
    // The node's global transform at the time, taken from the pose where it holds the node.
    KrzMatrix GetGlobalPosition(KrzNode* node, const KrzTimeValue& time, KrzPose* pose = nullptr,
                                const KrzMatrix* parentGlobal = nullptr) noexcept;
    // T * E * S of the node's geometric translation, rotation and scaling (pivot set 0).
    static KrzMatrix GetGeometricTransform(const KrzNode* node) noexcept;
    static KrzMatrix GetPoseMatrix(const KrzPose* pose, int index) noexcept;

private:
    int SkinLinkMode() const noexcept;

    bool mPrepared = false;
    KrzNode* mNode = nullptr;
    KrzGeometry* mGeometry = nullptr;
    KrzAnimLayer* mLayer = nullptr;
    int mPointCount = 0;
    KrzVector4* mShapeBuffer = nullptr;
    KrzVector4* mLinearBuffer = nullptr;
    KrzVector4* mDualBuffer = nullptr;
    KrzMatrix* mClusterMatrices = nullptr;
    double* mWeights = nullptr;
    KrzDualQuaternion* mDualQuaternions = nullptr;
};

// Arrays with their element count in front, elements constructed (matrices as identity);
// null for a negative count or when memory is short.
KrzMatrix* KrzNewMatrixArray(int count) noexcept;
void KrzDeleteMatrixArray(KrzMatrix* array) noexcept;
KrzDualQuaternion* KrzNewDualQuaternionArray(int count) noexcept;
void KrzDeleteDualQuaternionArray(KrzDualQuaternion* array) noexcept;

} // namespace krzsdk
