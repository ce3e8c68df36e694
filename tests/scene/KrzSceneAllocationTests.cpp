/*
 * Runs a fixed piece of node, attribute and thumbnail work again and again with allocations made
 * to fail, and checks that the manager ends with as many objects as before. NodeWork therefore has
 * to clean up after itself whichever of its creations failed. The keeper objects stay alive
 * through all the runs.
 */
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"

#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

using namespace krzsdk;

namespace {

// Nodes, attributes, pivots, names and thumbnails made and destroyed again in a manager that
// already holds every class template and list capacity the work needs.
void NodeWork(KrzManager* manager)
{
    // Creation can give null when an allocation fails, so later steps test what they use and the
    // rest of the work still runs.
    KrzNode* parent = KrzNode::Create(manager, "parent");
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzNull* attribute = KrzNull::Create(manager, "null");
    if (parent && node) parent->AddChild(node);
    if (node) {
        node->AddNodeAttribute(attribute);
        node->SetRotationPivot(0, KrzVector4(1.0, 2.0, 3.0, 0.0));
        node->SetPreRotation(0, KrzVector4(0.0, 0.0, 45.0, 0.0));
        node->SetGeometricScaling(1, KrzVector4(2.0, 2.0, 2.0, 0.0));
        node->AddChildName("pending");
        node->UpdatePropertiesFromPivots();
        if (KrzNode* copy = KrzNode::Create(manager, "copy")) {
            copy->Copy(*node);
            copy->Destroy();
        }
    }
    if (KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb")) {
        thumbnail->SetSize(64);
        thumbnail->SetDataFormat(1);
        thumbnail->Destroy();
    }
    // Whatever was made is destroyed here, or the object count would grow with each run.
    if (attribute) attribute->Destroy();
    if (node) node->Destroy();
    if (parent) parent->Destroy();
}

class SceneAllocationTest : public krztest::SceneTest {};

} // namespace

TEST_F(SceneAllocationTest, EveryFailedAllocationInNodeWorkIsSurvivedWithoutLeaks)
{
    // Templates and list capacity exist before the counted runs.
    KrzNode* keeper = KrzNode::Create(manager, "keeper");
    KrzNull* keeperNull = KrzNull::Create(manager, "keeperNull");
    KrzThumbnail* keeperThumbnail = KrzThumbnail::Create(manager, "keeperThumbnail");
    NodeWork(manager);
    NodeWork(manager);
    const int objects = manager->GetObjectCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) { NodeWork(manager); });
    EXPECT_TRUE(result.completed);
    // Guards against a pass that proves nothing because hardly any allocation was reached.
    EXPECT_GT(result.runs, 10);
    EXPECT_EQ(manager->GetObjectCount(), objects);
    // The keepers are part of the count taken above, so they may go only after it has been
    // compared.
    keeper->Destroy();
    keeperNull->Destroy();
    keeperThumbnail->Destroy();
}
