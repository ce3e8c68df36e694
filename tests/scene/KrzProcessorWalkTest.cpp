/*
 * Checks how a processor walks a collection: a begin step that may refuse, a visit to the members
 * in order, then an end step, and which of these answers reach the caller. A recording subclass is
 * registered as a runtime class so that the manager can create it, and it logs its steps as text
 * for the tests to compare whole. The fixture also hands the collection to the processor, so that
 * a visit can remove members in mid-walk. The log grows from walk to walk, so it has to be cleared
 * before the next one is checked.
 */
#include "KrzSceneTestSupport.h"

#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzNode.h"

#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Records the steps of a walk; can refuse the begin step and drop members while it runs.
class RecordingProcessor : public KrzProcessor {
    KRZ_OBJECT_CLASS_BASE(RecordingProcessor, KrzProcessor)

    static KrzObject* Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept
    {
        return detail::KrzObjectAllocator<RecordingProcessor>::Allocate(manager, name, source);
    }
    bool BeginCollection(KrzObject*) noexcept override
    {
        steps.push_back("begin");
        return agree;
    }
    bool EndCollection(KrzObject*) noexcept override
    {
        steps.push_back("end");
        return false;  // ignored by the walk
    }
    bool HandleObject(KrzObject* object) noexcept override
    {
        steps.push_back(object->GetName());
        // Removal happens inside the visit, so the walk goes on over a collection that has just
        // shrunk. Clearing the list keeps later visits from dropping the same members again.
        for (KrzObject* member : dropOnFirstVisit) collection->RemoveMember(member);
        dropOnFirstVisit.clear();
        return false;
    }

    std::vector<std::string> steps;
    bool agree = true;
    KrzCollection* collection = nullptr;
    std::vector<KrzObject*> dropOnFirstVisit;
};

KrzClassInfo RecordingProcessor::ClassId;

class ProcessorTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        // Has to come before CreateObject, which is given the ClassId assigned here.
        RecordingProcessor::ClassId = manager->RegisterRuntimeClass("RecordingProcessor", KrzProcessor::ClassId,
                                                                    &RecordingProcessor::Allocate, nullptr, nullptr);
        processor = static_cast<RecordingProcessor*>(manager->CreateObject(RecordingProcessor::ClassId, "p", nullptr));
        collection = KrzCollection::Create(manager, "set");
        processor->collection = collection;
    }
    std::vector<KrzObject*> AddMembers(int count)
    {
        std::vector<KrzObject*> members;
        for (int i = 0; i < count; ++i) {
            members.push_back(KrzNode::Create(manager, ('m' + std::to_string(i)).c_str()));
            collection->AddMember(members.back());
        }
        return members;
    }
    RecordingProcessor* processor = nullptr;
    KrzCollection* collection = nullptr;
};

using Steps = std::vector<std::string>;

} // namespace

TEST_F(ProcessorTest, TheWalkRunsBeginEachMemberEnd)
{
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->ApplyToCollection(collection));
    EXPECT_EQ(processor->steps, (Steps{"begin", "end"}));

    AddMembers(3);
    processor->steps.clear();
    EXPECT_TRUE(processor->ApplyToCollection(collection));  // the members' answers do not count
    EXPECT_EQ(processor->steps, (Steps{"begin", "m0", "m1", "m2", "end"}));

    processor->steps.clear();
    processor->agree = false;
    EXPECT_FALSE(processor->ApplyToCollection(collection));
    EXPECT_EQ(processor->steps, Steps{"begin"});

    processor->steps.clear();
    // Here the collection is handled as a single object, so false is HandleObject's own answer;
    // agree is still false but is not consulted.
    EXPECT_FALSE(processor->ApplyToObject(collection));
    EXPECT_EQ(processor->steps, Steps{"set"});  // no begin or end step
}

TEST_F(ProcessorTest, MembersDroppedDuringTheWalkShiftTheLaterOnes)
{
    const std::vector<KrzObject*> members = AddMembers(4);
    // The visit to m0 removes m0 and m1, so m2 slides to index 0, which the walk has already
    // passed, and is skipped. The end step still runs.
    processor->dropOnFirstVisit = {members[0], members[1]};
    EXPECT_TRUE(processor->ApplyToCollection(collection));
    // Counted 4 before the walk; index 1 now holds m3, index 2 nothing.
    EXPECT_EQ(processor->steps, (Steps{"begin", "m0", "m3", "end"}));
}

TEST_F(ProcessorTest, APlainProcessorVisitsEveryMemberAndDoesNothing)
{
    AddMembers(2);
    KrzProcessor* plain = KrzProcessor::Create(manager, "plain");
    ASSERT_NE(plain, nullptr);
    // False is the base HandleObject's answer, while the collection walks below return true even
    // with no members.
    EXPECT_FALSE(plain->ApplyToObject(collection));
    EXPECT_TRUE(plain->ApplyToCollection(collection));
    EXPECT_TRUE(plain->ApplyToCollection(KrzCollection::Create(manager, "empty")));
}
