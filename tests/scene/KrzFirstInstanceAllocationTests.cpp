// The first object of a class builds the class template; an allocation that fails on the way
// must fail the creation, never hand back an object short of a property or a default.
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

struct PropertyShape {
    std::string name;
    KrzTypeCode type;
    std::uint32_t flags;
    int enumCount;
    std::string text;  // the value as a string, where it reads as one
    bool operator==(const PropertyShape& other) const
    {
        return name == other.name && type == other.type && flags == other.flags && enumCount == other.enumCount &&
               text == other.text;
    }
};

// Read with allocation failures paused by the caller (pauses do not nest).
std::vector<PropertyShape> ShapeOf(const KrzObject& object)
{
    std::vector<PropertyShape> shape;
    for (KrzProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p)) {
        const KrzTypeCode type = p.GetType();
        const bool text = type == KrzTypeCode::KString;
        shape.push_back({p.GetNameText(), type, p.GetFlags(), p.GetEnumCount(), text ? static_cast<const char*>(p.GetString()) : ""});
    }
    return shape;
}

void ExpectShape(const std::vector<PropertyShape>& actual, const std::vector<PropertyShape>& expected,
                 const char* what)
{
    EXPECT_EQ(actual.size(), expected.size()) << what;
    // The first difference names the fault; the ones after it follow from it.
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        ADD_FAILURE() << what << ": " << actual[i].name << " (" << actual[i].text << ") where "
                      << expected[i].name << " (" << expected[i].text << ")";
        break;
    }
}

struct ClassCase {
    const char* name;
    const KrzClassInfo* classId;
};

const ClassCase kClasses[] = {
    {"file texture", &KrzFileTexture::ClassId},
    {"node", &KrzNode::ClassId},
    {"phong", &KrzSurfacePhong::ClassId},
};

class FirstInstanceAllocationTest : public krztest::SceneTest {};

// Each run makes the first instance of the class (no other instance alive, so no template) with
// one allocation failing: null, or an object whole as one made without faults; the next one made
// is whole too.
void CheckFirstInstances(KrzManager* manager, const ClassCase& tested, const std::function<KrzObject*()>& make)
{
    SCOPED_TRACE(tested.name);
    std::vector<PropertyShape> normal;
    {
        // Two at once, as a run makes them: list capacity that outlives the work.
        KrzObject* reference = make();
        KrzObject* peer = make();
        ASSERT_TRUE(reference && peer);
        normal = ShapeOf(*reference);
        peer->Destroy();
        reference->Destroy();
    }
    ASSERT_EQ(tested.classId->GetInstanceCount(), 0);
    ASSERT_FALSE(tested.classId->GetRootProperty()->IsValid());
    const int objects = manager->GetObjectCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
        KrzObject* made = make();
        krztest::KrzAllocFailurePause pause;
        if (made) {
            ExpectShape(ShapeOf(*made), normal, ("made, run " + std::to_string(index)).c_str());
            // One made beside it from the same template reads the same values.
            KrzObject* peer = make();
            ASSERT_NE(peer, nullptr);
            krztest::ExpectSameValues(*made, *peer);
            peer->Destroy();
            made->Destroy();
        } else {
            EXPECT_EQ(tested.classId->GetInstanceCount(), 0) << index;
        }
        // Nothing of a failed build serves the next one.
        KrzObject* next = make();
        ASSERT_NE(next, nullptr);
        ExpectShape(ShapeOf(*next), normal, ("next, run " + std::to_string(index)).c_str());
        next->Destroy();
        EXPECT_EQ(tested.classId->GetInstanceCount(), 0) << index;
        EXPECT_FALSE(tested.classId->GetRootProperty()->IsValid()) << index;
        EXPECT_EQ(manager->GetObjectCount(), objects) << index;
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

} // namespace

TEST_F(FirstInstanceAllocationTest, AFirstInstanceIsWholeOrNotMadeWhateverAllocationFails)
{
    for (const ClassCase& tested : kClasses) {
        CheckFirstInstances(manager, tested, [&] { return KrzObject::CreateOfClass(manager, *tested.classId, "made"); });
    }
}

TEST_F(FirstInstanceAllocationTest, AFirstInstanceInASceneIsWholeOrNotMadeWhateverAllocationFails)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_NE(scene, nullptr);
    for (const ClassCase& tested : kClasses) {
        // The scene keeps its root node: a node made in it is never the first of its class.
        if (tested.classId == &KrzNode::ClassId) continue;
        CheckFirstInstances(manager, tested, [&] {
            return KrzObject::CreateInContainer(scene, *tested.classId, "made");
        });
    }
    scene->Destroy();
}
