// The scene layer's side of the axis and unit conversions that KrzAxisConvention and KrzSceneUnit
// forward to: what they change in nodes, curve nodes, cameras, lights, skin clusters, poses and
// the global settings. Both are stateless; sdk/setup installs one of each.
#pragma once

#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"

namespace krzsdk {

// True when the three axes are a permutation of 0-2 and every sign is +1 or -1; settings read
// from files are stored as given, and nothing converts from or into anything else.
bool KrzIsValidAxisConvention(const KrzAxisConvention& convention) noexcept;
// True for a positive finite scale factor and a finite multiplier.
bool KrzIsConvertibleSceneUnit(const KrzSceneUnit& unit) noexcept;

class KrzSceneAxisConversion final : public KrzAxisSceneConversion {
public:
    void ApplyToScene(const KrzAxisConvention& target, KrzScene* scene) override;
    void ApplyToSceneThroughRoot(const KrzAxisConvention& target, KrzScene* scene, KrzNode* node) override;
    void ApplyToChildren(const KrzAxisConvention& target, KrzNode* node, const KrzAxisConvention& source) override;
};

class KrzSceneUnitConversion final : public KrzUnitSceneConversion {
public:
    void ApplyMultiplier(const KrzSceneUnit& target, KrzNode* node, bool toChildren) override;
    void RescaleScene(const KrzSceneUnit& target, KrzScene* scene, const KrzUnitRescaleOptions& options) override;
    void RescaleHierarchy(const KrzSceneUnit& target, KrzNode* root, const KrzSceneUnit& source,
                          const KrzUnitRescaleOptions& options) override;
    void RescaleSceneByRootNode(const KrzSceneUnit& target, KrzScene* scene, KrzNode* node,
                                const KrzUnitRescaleOptions& options) override;
};

// The instances sdk/setup installs; they live as long as the library.
KrzSceneAxisConversion& KrzGetSceneAxisConversion() noexcept;
KrzSceneUnitConversion& KrzGetSceneUnitConversion() noexcept;

} // namespace krzsdk
