// Helpers for the curve-node core tests: curves from (seconds, value) keys, leaves and
// three-channel nodes, and a fixture that holds the key pools and destroys the trees it made.
#pragma once

#include "TzCurveTestSupport.h"

#include "foundation/KrzDataTypeTraits.h"
#include "scene/animation/core/TzCurveNode.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace krztest {

using KeyList = std::initializer_list<std::pair<double, float>>;

// A core with linear keys (cubic auto when `cubic`); the default value `value`.
inline krzsdk::TzCurve* MakeCurve(KeyList keys, bool cubic = false, float value = 0.0f)
{
    krzsdk::TzCurve* curve = krzsdk::TzCurve::Create();
    curve->SetDefaultValue(value);
    for (const auto& key : keys) {
        krzsdk::TzCurveKey record = cubic ? CubicKey(key.second, krzsdk::TzKeyFlags::TangeantAuto) : LinearKey(key.second);
        if (cubic) record.flags |= krzsdk::TzKeyFlags::GenericTimeIndependent;
        curve->KeyAdd(Sec(key.first), record);
    }
    return curve;
}

inline const krzsdk::KrzDataTypeTraits* Trait(const char* name)
{
    return krzsdk::KrzDataTypeTraits::FindByName(name);
}

// A node with its own curve.
inline krzsdk::TzCurveNode* Leaf(const char* name, krzsdk::TzCurve* curve, std::int32_t layerType = 0,
                                 std::int32_t layerId = 0)
{
    krzsdk::TzCurveNode* node = krzsdk::TzCurveNode::Create(name, Trait("Number"), layerType, layerId);
    if (curve) node->SetCurve(curve, false);
    return node;
}

// A node with channels "X", "Y", "Z" (and "W" for four curves), each a leaf with its curve.
inline krzsdk::TzCurveNode* Vector(const char* name, const char* trait, std::int32_t layerType,
                                   std::initializer_list<krzsdk::TzCurve*> curves)
{
    static const char* const kAxes[4] = {"X", "Y", "Z", "W"};
    krzsdk::TzCurveNode* node = krzsdk::TzCurveNode::Create(name, Trait(trait), 0, 0);
    int i = 0;
    for (krzsdk::TzCurve* curve : curves) node->AddChannel(Leaf(kAxes[i++], curve));
    node->SetLayerType(layerType, nullptr);
    return node;
}

inline std::vector<std::int32_t> LayerIds(const krzsdk::TzCurveNode* node)
{
    std::vector<std::int32_t> ids;
    for (; node; node = node->GetLayerChannel()) ids.push_back(node->GetLayerId());
    return ids;
}

class TzNodeFixture : public TzPoolFixture {
protected:
    // Destroyed at the end of the test, before the pools go.
    krzsdk::TzCurveNode* Keep(krzsdk::TzCurveNode* node)
    {
        mNodes.push_back(node);
        return node;
    }
    void TearDown() override
    {
        for (krzsdk::TzCurveNode* node : mNodes) krzsdk::TzCurveNode::Destroy(node);
        mNodes.clear();
    }

private:
    std::vector<krzsdk::TzCurveNode*> mNodes;
};

} // namespace krztest
