// The two create functions of the cached-effect attribute: in a manager alone, and in the manager
// of a containing object, connected to it; nothing is made for a null or manager-less container.
#include "objects/KrzManager.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"

#include "../KrzSceneTestSupport.h"

using namespace krzsdk;

namespace {

class CachedEffectCreateTest : public krztest::SceneTest {};

TEST_F(CachedEffectCreateTest, ByManagerAndByContainer)
{
    const int before = manager->GetObjectCount();
    KrzCachedEffect* alone = KrzCachedEffect::Create(manager, "alone");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->GetManager(), manager);
    EXPECT_STREQ(alone->GetName(), "alone");
    EXPECT_EQ(alone->GetDstObjectCount(KrzObject::ClassId), 0) << "connected to nothing";
    EXPECT_EQ(manager->GetObjectCount(), before + 1);

    KrzNode* node = KrzNode::Create(manager, "holder");
    KrzCachedEffect* held = KrzCachedEffect::Create(node, "held");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetManager(), manager);
    ASSERT_EQ(node->GetSrcObjectCount(KrzCachedEffect::ClassId), 1);
    // Index 0 is read only after the count of exactly one is asserted.
    EXPECT_EQ(node->GetSrcObject(KrzCachedEffect::ClassId, 0), held);
    EXPECT_EQ(node->GetSrcObjectCount(KrzCachedEffect::ClassId), 1) << "the one made alone is not among them";
}

TEST_F(CachedEffectCreateTest, NullOrManagerlessContainerMakesNothing)
{
    const int before = manager->GetObjectCount();
    // The cast selects the container overload rather than the one that takes a manager.
    EXPECT_EQ(KrzCachedEffect::Create(static_cast<KrzObject*>(nullptr), "none"), nullptr);
    // Allocating with a null manager gives an object that exists but belongs to no manager. That
    // is the second way a container can fail to supply one, and the reason the manager's object
    // count stays at its old value below.
    KrzObject* orphan = KrzNode::Allocate(nullptr, "orphan", nullptr);
    ASSERT_NE(orphan, nullptr);
    ASSERT_EQ(orphan->GetManager(), nullptr);
    EXPECT_EQ(KrzCachedEffect::Create(orphan, "none"), nullptr);
    EXPECT_EQ(orphan->GetSrcObjectCount(KrzCachedEffect::ClassId), 0);
    // Covers both refused calls at once: neither may leave a half-made effect behind in the
    // manager.
    EXPECT_EQ(manager->GetObjectCount(), before);
    // No manager owns the orphan, so the test destroys it itself.
    orphan->Destroy();
}

} // namespace
