// KrzNodeRangeLimits: a node's three range-limit records (0 translation, 1 rotation, 2 scaling)
// in the vocabulary of the older native format's "Limits" block, and the derivation of automatic
// limits and the rotation axis from the node's stored pose. Other kinds change nothing and read
// neutral values. Holds a link to the node, not owned.
#pragma once

#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzNode;
class KrzRangeLimits;

class KrzNodeRangeLimits {
public:
    enum : int { Translation = 0, Rotation = 1, Scaling = 2 };

    explicit KrzNodeRangeLimits(KrzNode* node) noexcept : mNode(node) {}

    void SetAuto(int kind, bool automatic) noexcept;
    bool GetAuto(int kind) const noexcept;
    void SetEnable(int kind, bool enable) noexcept;
    bool GetEnable(int kind) const noexcept;
    void SetDefault(int kind, const KrzVector4& value) noexcept;
    KrzVector4 GetDefault(int kind) const noexcept;
    void SetMin(int kind, const KrzVector4& value) noexcept;
    KrzVector4 GetMin(int kind) const noexcept;
    void SetMax(int kind, const KrzVector4& value) noexcept;
    KrzVector4 GetMax(int kind) const noexcept;
    void SetRotationType(int type) noexcept;
    int GetRotationType() const noexcept;
    int GetRotationClampType() const noexcept;
    void SetRotationAxis(const KrzVector4& axis) noexcept;
    KrzVector4 GetRotationAxis() const noexcept;
    void SetAxisLength(double length) noexcept { mAxisLength = length; }
    double GetAxisLength() const noexcept { return mAxisLength; }

    // Fills the limits of the kinds that are not active from the node's pose at the largest time.
    void UpdateAutomatic(KrzNode* node) noexcept;
    // The vector from the node to its end point (longest child translation of the fitting group,
    // else of all children, else the farthest geometry control point).
    KrzVector4 GetEndPointTranslation(KrzNode* node) const noexcept;
    // (0, 0, 0, 1) without a geometry with control points; else the farthest control point.
    KrzVector4 GetGeometryEndPoint(KrzNode* node) const noexcept;

private:
    KrzRangeLimits* Limits(int kind) const noexcept;

    KrzNode* mNode;
    double mAxisLength = 1.0;
};

} // namespace krzsdk
