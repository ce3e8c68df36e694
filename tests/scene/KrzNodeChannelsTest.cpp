// KrzNode::IsChannelAnimated: a named channel counts as animated only with a keyed curve on an
// animatable property of the object itself.
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

using namespace krzsdk;

namespace {

TEST(KrzNodeChannelsTest, KeyedChannelsOfAnimatableProperties)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    KrzNode* node = KrzNode::Create(scene, "n");
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "t");

    // Puts a curve on one channel of the property within the layer. A failed ASSERT in here leaves
    // only the lambda, not the test.
    auto curveOn = [&](KrzProperty property, int channel, bool keyed) {
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        ASSERT_NE(curveNode, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        // The curve is connected even without keys, so the rotation row fails for want of keys and
        // not for want of a curve.
        if (keyed) {
            curve->KeyModifyBegin();
            curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), 1.0f);
            curve->KeyModifyEnd();
        }
        ASSERT_TRUE(curveNode->ConnectToChannel(curve, channel));
    };
    // Channel numbers follow the letters used in the rows: 0 is X, 1 is Y, 2 is Z.
    curveOn(node->LclTranslation, 1, true);
    curveOn(node->LclRotation, 0, false);
    curveOn(texture->Translation, 2, true);

    struct Row {
        const KrzObject* object;
        const char* property;
        const char* channel;
        bool animated;
    };
    // Translation X has a curve node but no curve on that channel, and W names no channel at all.
    // The null object and null property must simply answer false.
    const Row rows[] = {
        {node, "Lcl Translation", "Y", true},
        {node, "Lcl Translation", "X", false},
        {node, "Lcl Translation", "W", false},
        {node, "Lcl Rotation", "X", false},  // a curve without keys
        {node, "Lcl Scaling", "X", false},   // no curve node
        {node, "NoSuchProperty", "X", false},
        {node, nullptr, "X", false},
        {texture, "Translation", "Z", true},
        {nullptr, "Translation", "Z", false},
    };
    for (const Row& row : rows) {
        // A null property name must not be streamed as a C string, so the message substitutes a
        // text.
        EXPECT_EQ(KrzNode::IsChannelAnimated(row.object, row.property, row.channel), row.animated)
            << (row.property != nullptr ? row.property : "(none)") << " " << row.channel;
    }
    EXPECT_TRUE(node->IsChannelAnimated("Lcl Translation", "Y"));

    // A property that is not animatable never counts, keys or not.
    KrzProperty flag = node->LclTranslation;
    // The flag is cleared on a copy of the property object, and the node's own property must show
    // the change. The same channel counted as animated just above, so nothing but the flag can
    // turn the answer.
    flag.ModifyFlag(0x2, false);
    EXPECT_FALSE(KrzNode::IsChannelAnimated(node, "Lcl Translation", "Y"));
    manager->Destroy();
}

} // namespace
