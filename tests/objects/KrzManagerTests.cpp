// Manager lifetime and SDK-wide state, the creation road, registration and deferred removal, the
// ownership rule of destruction, and the class registry.
#include "KrzObjectTestClasses.h"
#include "KrzTestAllocHooks.h"

#include "objects/KrzEvent.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyValue.h"
#include "objects/detail/KrzSdkGlobals.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzShading.h"
#include "geometry/KrzLayerContainer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace krzsdk;
using krztest::ManagerScope;
using krztest::TestWidget;

// Process-wide caches that live until exit by design are made before any leak check.
void WarmProcessCaches()
{
    // The returned id is not needed; the call is made for what it sets up on first use. Without it
    // that memory would first appear inside an allocation guard and count as a leak.
    KrzObjectPropertyChanged::StaticTypeId();
}

// Documents and other objects are listed separately, so both lists are searched. Objects are
// compared by address and not read, which lets tests ask about an object that has already been
// destroyed.
bool Registered(KrzManager* manager, KrzObject* object)
{
    for (int i = 0; i < manager->GetObjectCount(); ++i) {
        if (manager->GetObject(i) == object) return true;
    }
    for (int i = 0; i < manager->GetDocumentCount(); ++i) {
        if (manager->GetDocument(i) == object) return true;
    }
    return false;
}

TEST(KrzManagerLifetime, TwoManagersInEitherOrderLeaveNothingBehind)
{
    WarmProcessCaches();
    // Both orders are needed because the two managers are not equal: the first is the default one
    // and registers the classes, so destroying it early must not take away what the second still
    // uses.
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first destroyed first" : "second destroyed first");
        ASSERT_TRUE(KrzSdkGlobalStateIsClear());
        // The guard starts before the first Create, so at the end the count of live blocks covers
        // what both managers allocated.
        krztest::KrzTestAllocGuard guard;
        KrzManager* first = KrzManager::Create();
        ASSERT_NE(first, nullptr);
        const int classCount = KrzManager::GetClassCount();
        KrzManager* second = KrzManager::Create();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(KrzManager::GetDefaultManager(), first);
        EXPECT_EQ(KrzManager::GetClassCount(), classCount);  // only the first registers
        for (KrzManager* manager : {first, second}) {
            ASSERT_NE(manager->GetRootLibrary(), nullptr);
            EXPECT_STREQ(manager->GetRootLibrary()->GetName(), "Krz Libraries");
            EXPECT_STREQ(manager->GetSystemLibraries()->GetName(), "Krz System Libraries");
            EXPECT_STREQ(manager->GetUserLibraries()->GetName(), "Krz User   Libraries");
            EXPECT_EQ(manager->GetSystemLibraries()->GetDocument(), manager->GetRootLibrary());
            EXPECT_NE(manager->GetFormatRegistry(), nullptr);
            EXPECT_NE(KrzNode::Create(manager, "node"), nullptr);
        }
        // The format registry belongs to a manager and is not shared, unlike the class table.
        EXPECT_NE(first->GetFormatRegistry(), second->GetFormatRegistry());

        (firstGoesFirst ? first : second)->Destroy();
        // The second manager is not promoted: once the first is gone there is no default manager,
        // although another one is alive. If the second goes first, the default stays as it was.
        EXPECT_EQ(KrzManager::GetDefaultManager(), firstGoesFirst ? nullptr : first);
        // One manager is still alive here, so the shared state must remain until the next Destroy.
        EXPECT_FALSE(KrzSdkGlobalStateIsClear());
        (firstGoesFirst ? second : first)->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
        EXPECT_EQ(guard.LiveBlocks(), 0);
    }
}

TEST(KrzManagerLifetime, ANewFirstManagerRegistersTheTableAgain)
{
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    // This copy is used just while its manager lives. Destroy clears the static ClassId, and the
    // next manager fills it in again, so later checks read ClassId afresh.
    const KrzClassInfo node = KrzNode::ClassId;
    EXPECT_EQ(KrzManager::FindClass("KrzNode"), node);
    manager->Destroy();
    EXPECT_TRUE(KrzNode::ClassId.IsNull());  // no id outlives its record
    EXPECT_TRUE(KrzManager::FindClass("KrzNode").IsNull());

    manager = KrzManager::Create();
    EXPECT_FALSE(KrzNode::ClassId.IsNull());
    EXPECT_EQ(KrzManager::FindClass("KrzNode"), KrzNode::ClassId);
    EXPECT_EQ(KrzManager::GetDefaultManager(), manager);
    manager->Destroy();
}

TEST(KrzManagerLifetime, UniqueIdsKeepGrowingAcrossManagers)
{
    std::vector<std::uint64_t> ids;
    for (int round = 0; round < 2; ++round) {
        KrzManager* a = KrzManager::Create();
        KrzManager* b = KrzManager::Create();
        // Taking a, b, a shows that the two managers draw from one counter: with a counter each,
        // the second or third id would not have to be larger than the one before.
        for (KrzManager* manager : {a, b, a}) ids.push_back(KrzObject::Create(manager, "o")->GetUniqueID());
        b->Destroy();
        a->Destroy();
    }
    // Two rounds give six ids. The fourth comes from a new manager made after both earlier ones
    // were destroyed and must still exceed the third, so the counter does not restart with the
    // shared state.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
}

TEST(KrzManagerLifetime, TheLastManagerLeavesTheHostsXmlLibraryWorking)
{
    const char text[] = "<a><b>x</b></a>";
    // The host parses this document before any manager of the test exists and reads it after the
    // last one is gone. The length leaves out the terminating null, which is not part of the XML.
    xmlDocPtr hostDocument = xmlReadMemory(text, sizeof text - 1, "host.xml", nullptr, 0);
    ASSERT_NE(hostDocument, nullptr);
    // With no other manager alive, this one is both first and last, so its Destroy also runs the
    // final shutdown. If that shut down libxml2 for the whole process, the host's later parsing
    // could fail.
    KrzManager::Create()->Destroy();
    xmlNodePtr root = xmlDocGetRootElement(hostDocument);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "a");
    xmlDocPtr another = xmlReadMemory(text, sizeof text - 1, "host2.xml", nullptr, 0);
    EXPECT_NE(another, nullptr);
    xmlFreeDoc(another);
    xmlFreeDoc(hostDocument);
}

TEST(KrzManagerLifetime, VersionTexts)
{
    // The full text is the short one with the release and a build number in parentheses.
    const std::string shortText = KrzManager::GetVersion(false);
    const std::string fullText = KrzManager::GetVersion(true);
    EXPECT_EQ(shortText, "2017.1");
    const std::string prefix = shortText + " Release (";
    // At least one digit and the closing parenthesis must follow the prefix. "2017.1 Release ("
    // has 16 characters, so the text needs 18 or more; this also keeps the length passed to substr
    // below from wrapping around or being zero.
    ASSERT_GT(fullText.size(), prefix.size() + 1);
    EXPECT_EQ(fullText.compare(0, prefix.size(), prefix), 0) << fullText;
    EXPECT_EQ(fullText.back(), ')');
    const std::string build = fullText.substr(prefix.size(), fullText.size() - prefix.size() - 1);
    // npos means that no character other than a digit was found between the parentheses.
    EXPECT_EQ(build.find_first_not_of("0123456789"), std::string::npos) << build;
    // Every part is written, whatever the caller's variables held.
    int major = -1, minor = -1, revision = -1;
    KrzManager::GetFileFormatVersion(major, minor, revision);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(revision, 0);
}

// Releases a manager from a static destructor. Built before main, so it is destroyed after every
// static the SDK builds on first use: those must still be alive then.
struct ManagerReleasedAtExit {
    KrzManager* manager = nullptr;
    ~ManagerReleasedAtExit()
    {
        // In the parent test process the pointer stays null and the destructor does nothing. It is
        // set in the child process of the test below.
        if (!manager) return;
        // Creating an object this late makes the SDK use its own static data during shutdown,
        // before the manager is destroyed.
        const bool created = KrzNode::Create(manager, "late") != nullptr;
        manager->Destroy();
        // A destructor running during exit cannot report through GoogleTest or call exit again, so
        // failure is signalled by ending the process at once with code 3, replacing the 0 the
        // child had asked for.
        if (!created || !KrzSdkGlobalStateIsClear()) std::_Exit(3);
    }
};
ManagerReleasedAtExit gManagerReleasedAtExit;

// The child's exit code tells the cases apart: 0 is success, 2 means the manager, scene or node
// could not be created, and 3 comes from the static destructor.
TEST(KrzManagerLifetime, AManagerReleasedFromAStaticDestructorWorks)
{
    // In a child process that ends through exit, so that the static destructors run.
    EXPECT_EXIT(
        {
            gManagerReleasedAtExit.manager = KrzManager::Create();
            KrzScene* scene = gManagerReleasedAtExit.manager
                                  ? KrzScene::Create(gManagerReleasedAtExit.manager, "scene")
                                  : nullptr;
            std::exit(scene && KrzNode::Create(scene, "node") ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Creation road

TEST(KrzManagerCreation, AbstractClassesAreRefusedAndCurvesReportTheCurveClass)
{
    ManagerScope scope;
    const int before = scope->GetObjectCount();
    // The last entry is a null class id, which must be refused in the same way as the three
    // abstract classes.
    for (const KrzClassInfo& abstract : {KrzAnimCurveBase::ClassId, KrzAnimEvaluator::ClassId,
                                         KrzBindingTableBase::ClassId, KrzClassInfo()}) {
        EXPECT_EQ(scope->CreateObject(abstract, "x"), nullptr);
    }
    // A refusal must not leave a partly created object on the manager's list.
    EXPECT_EQ(scope->GetObjectCount(), before);

    KrzAnimCurve* curve = KrzAnimCurve::Create(scope.manager, "curve");
    ASSERT_NE(curve, nullptr);
    // The curve's implementation has its own class record, KrzAnimCurveTzCurve, but the object
    // reports the public class through both calls. Code comparing class ids relies on this.
    EXPECT_EQ(curve->GetRuntimeClassInfo(), KrzAnimCurve::ClassId);
    EXPECT_EQ(curve->GetClassInfo(), KrzAnimCurve::ClassId);
    EXPECT_STREQ(curve->GetNameWithNameSpace().Text(), "AnimCurve::curve");
    EXPECT_EQ(curve->GetAllFlags(), 0x25u);
}

TEST(KrzManagerCreation, AContainerGetsTheNewObjectAsSourceAndItIsRegisteredOnce)
{
    ManagerScope scope;
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    ASSERT_NE(scene, nullptr);
    // Passing the scene instead of the manager makes the node a source of the scene, and from that
    // connection both its scene and its document follow.
    KrzNode* node = KrzNode::Create(scene, "node");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(scene->GetRootProperty().IsConnectedSourceObject(node));
    EXPECT_EQ(node->GetScene(), scene);
    EXPECT_EQ(node->GetDocument(), scene);
    // Each match adds one, so a node registered once by the manager and again through its
    // container would give 2.
    int seen = 0;
    for (int i = 0; i < scope->GetObjectCount(); ++i) seen += scope->GetObject(i) == node;
    EXPECT_EQ(seen, 1);
    // The cast selects the overload that takes a container object. A null container creates
    // nothing, since there is no manager to reach through it.
    EXPECT_EQ(KrzNode::Create(static_cast<KrzObject*>(nullptr), "n"), nullptr);
}

TEST(KrzManagerCreation, AFailedAllocationAtAnyStepLeavesNoHalfMadeObject)
{
    WarmProcessCaches();
    auto result = krztest::KrzFailEachAllocation([](int) {
        KrzManager* manager = nullptr;
        {
            // The manager is built with failures switched off, so the failing allocation falls in
            // the two node creations under test and not in the setup.
            krztest::KrzAllocFailurePause setUp;
            manager = KrzManager::Create();
        }
        ASSERT_NE(manager, nullptr);
        const int objectsBefore = manager->GetObjectCount();
        KrzNode* parent = KrzNode::Create(manager, "parent");
        // The child is attempted only if the parent exists, so there are three outcomes: neither,
        // the parent alone, or both.
        KrzNode* child = parent ? KrzNode::Create(parent, "child") : nullptr;
        const int made = (parent != nullptr) + (child != nullptr);
        // The checks build cached views of their own; those must not be what fails.
        krztest::KrzAllocFailurePause pause;
        // The expected count follows from the pointers returned: if the parent was made and the
        // child failed, made is 1, and a count of 2 more would reveal a child that was listed
        // although Create returned null.
        EXPECT_EQ(manager->GetObjectCount(), objectsBefore + made);
        if (child) {
            EXPECT_TRUE(parent->GetRootProperty().IsConnectedSourceObject(child));
            EXPECT_EQ(child->GetAllFlags(), 0x25u);
        }
        if (parent) {
            // A failed child must not remain connected either; the parent then has no source at
            // all.
            EXPECT_EQ(parent->GetRootProperty().GetSourceObjectCountAny(), child ? 1 : 0);
        }
        manager->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

// Find-or-create interns the name once and then searches and creates by it: a failure at any step
// (name, slots, definition, value, entry) makes nothing, and asking again finds or makes exactly one.
TEST(KrzManagerCreation, FindOrCreateByANewNameUnderFailingAllocationsMakesAtMostOne)
{
    WarmProcessCaches();
    auto result = krztest::KrzFailEachAllocation([](int run) {
        KrzManager* manager = nullptr;
        KrzObject* object = nullptr;
        KrzDataType number;
        {
            krztest::KrzAllocFailurePause setUp;
            manager = KrzManager::Create();
            object = KrzObject::Create(manager, "object");
            number = KrzManager::GetDataTypeFromName("Number");
            // Enough own properties for the table to search through its name index.
            for (int i = 0; i < 20; ++i) KrzProperty::Create(object, number, ("Kept" + std::to_string(i)).c_str());
        }
        ASSERT_NE(object, nullptr);
        // New to the name pool in every run, and longer than its blocks: interning it allocates.
        const std::string name = std::string(70000, 'n') + std::to_string(run);
        // Both flags start at the opposite of the value hoped for, so a call that forgets to write
        // its flag is noticed.
        bool firstExisted = true;
        bool secondExisted = false;
        const KrzProperty first = KrzProperty::Create(object, number, name.c_str(), nullptr, true, &firstExisted);
        const KrzProperty second = KrzProperty::Create(object, number, name.c_str(), nullptr, true, &secondExisted);
        krztest::KrzAllocFailurePause pause;
        // Holds even when the first call failed: the name is new in this run, so nothing can have
        // existed.
        EXPECT_FALSE(firstExisted);
        int named = 0;
        for (KrzProperty child = object->GetRootProperty().GetChild(); child.IsValid(); child = child.GetSibling()) {
            if (child.GetName() == name.c_str()) ++named;
        }
        // If the first call fails and the second succeeds there is one property, and if both
        // succeed the second must have found the first, so there is still one. Two would mean that
        // the search missed an existing name.
        EXPECT_EQ(named, (first.IsValid() || second.IsValid()) ? 1 : 0);
        if (first.IsValid()) {
            EXPECT_TRUE(secondExisted);
            EXPECT_EQ(second, first);
        }
        // The walk above goes from sibling to sibling, while Find looks the name up. Comparing
        // them catches a property that is linked but cannot be found, or a lookup entry left by a
        // failed creation.
        EXPECT_EQ(object->GetRootProperty().Find(name.c_str()).IsValid(), named == 1);
        manager->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    });
    EXPECT_GE(result.runs, 4);  // name, definition, value: each failed once
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

TEST(KrzManagerCreation, ANameThatCannotBeStoredMakesNoObject)
{
    WarmProcessCaches();
    const KrzClassInfo classes[] = {KrzNode::ClassId, KrzDocument::ClassId, KrzMesh::ClassId};
    for (const KrzClassInfo& classId : classes) {
        SCOPED_TRACE(classId.GetName());
        auto result = krztest::KrzFailEachAllocation([&](int) {
            KrzManager* manager = nullptr;
            {
                krztest::KrzAllocFailurePause setUp;
                manager = KrzManager::Create();
            }
            ASSERT_NE(manager, nullptr);
            // A document goes on a list of its own, so the two counts are added and one formula
            // serves any class.
            const int before = manager->GetObjectCount() + manager->GetDocumentCount();
            KrzObject* object = manager->CreateObject(classId, "a name long enough for the heap");
            krztest::KrzAllocFailurePause pause;
            EXPECT_EQ(manager->GetObjectCount() + manager->GetDocumentCount(), before + (object ? 1 : 0));
            if (object) {
                EXPECT_STREQ(object->GetName(), "a name long enough for the heap");
                EXPECT_STREQ(object->GetInitialName(), "a name long enough for the heap");
            }
            manager->Destroy();
            EXPECT_TRUE(KrzSdkGlobalStateIsClear());
        });
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.balanced);
    }
}

// ---------------------------------------------------------------------------------------------
// Registration, deferred removal, destruction

TEST(KrzManagerRemoval, DeferredRemovalKeepsObjectsListedUntilTheEnd)
{
    ManagerScope scope;
    std::vector<KrzObject*> objects;
    for (int i = 0; i < 6; ++i) objects.push_back(KrzObject::Create(scope.manager, "o"));
    scope->EndDeferredRemoval();  // depth 0: nothing happens
    EXPECT_EQ(scope->GetObjectCount(), 6);

    scope->BeginDeferredRemoval();
    scope->BeginDeferredRemoval();
    // Two levels are open here. The object is merely marked for removal until the inner level
    // ends.
    scope->UnregisterObject(objects[1]);
    scope->EndDeferredRemoval();  // the inner level flushes what it gathered
    EXPECT_FALSE(Registered(scope.manager, objects[1]));
    // One level is still open, so this removal waits for the outer End, as the check below
    // confirms.
    scope->UnregisterObject(objects[4]);
    EXPECT_TRUE(Registered(scope.manager, objects[4]));
    scope->EndDeferredRemoval();
    EXPECT_FALSE(Registered(scope.manager, objects[4]));
    ASSERT_EQ(scope->GetObjectCount(), 4);
    // A flushed batch leaves the list sorted by address rather than by creation. The strict
    // comparison also rules out an object listed twice.
    for (int i = 1; i < scope->GetObjectCount(); ++i) {
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(scope->GetObject(i - 1)),
                  reinterpret_cast<std::uintptr_t>(scope->GetObject(i)));
    }
    // Unregistering does not destroy an object. Both are put back so that the manager looks after
    // them again when the scope ends.
    scope->RegisterObject(objects[1]);
    scope->RegisterObject(objects[4]);
}

// Removal empties an object's slot and closes the list up later; listing between removals, a
// deferred removal in between (whose close-up cannot tell the slots) and removal in any order
// must keep the rest in creation order.
TEST(KrzManagerRemoval, AnObjectNoLongerListedLeavesTheListAloneWhenItGoes)
{
    ManagerScope scope;
    KrzObject* first = KrzObject::Create(scope.manager, "first");
    KrzObject* owned = KrzObject::Create(scope.manager, "owned");
    KrzObject* last = KrzObject::Create(scope.manager, "last");
    scope->UnregisterObject(owned);  // owned elsewhere from now on
    const int count = scope->GetObjectCount();
    // The object has no slot of its own any more, so destroying it must not empty one that now
    // belongs to another object. The count was taken after the unregistering and does not include
    // it.
    owned->Destroy();
    scope->UnregisterObject(first);
    // first was already taken off by hand, so destroying it must not lower the count a second
    // time: the two calls together remove one entry.
    first->Destroy();
    ASSERT_EQ(scope->GetObjectCount(), count - 1);
    EXPECT_TRUE(Registered(scope.manager, last));
    last->Destroy();
    EXPECT_EQ(scope->GetObjectCount(), count - 2);
}

// An object whose run-time class moves it across the document line after registration still
// leaves the list it was put in, at once or at a batch's end; none stays listed once freed.
TEST(KrzManagerRemoval, AnObjectLeavesItsListAfterItsClassChanged)
{
    // Created as a document and turned into a plain object, or the reverse; removed at once or late.
    for (int c = 0; c < 4; ++c) {
        // The four rounds pair both choices: 0 and 1 start as a plain object, 2 and 3 as a
        // document, and the odd rounds defer the removal.
        const bool document = c / 2 == 1;
        const bool deferred = c % 2 == 1;
        SCOPED_TRACE(c);
        ManagerScope scope;
        const int objects = scope->GetObjectCount();
        const int documents = scope->GetDocumentCount();
        KrzObject* neighbour = KrzObject::Create(scope.manager, "neighbour");
        KrzObject* changed = document ? static_cast<KrzObject*>(KrzDocument::Create(scope.manager, "changed"))
                                      : KrzObject::Create(scope.manager, "changed");
        ASSERT_NE(changed, nullptr);
        ASSERT_EQ(scope->GetDocumentCount(), documents + (document ? 1 : 0));
        // From here on the class points to the wrong list. Removal that chose the list by the
        // current class would miss the entry and leave a freed object listed.
        changed->SetRuntimeClassInfo(document ? KrzObject::ClassId : KrzDocument::ClassId);
        if (deferred) scope->BeginDeferredRemoval();
        changed->Destroy();
        if (deferred) scope->EndDeferredRemoval();
        // One more than at the start, because the neighbour is still there; the changed object has
        // gone from whichever list held it.
        EXPECT_EQ(scope->GetObjectCount(), objects + 1);
        EXPECT_EQ(scope->GetDocumentCount(), documents);
        // Reading each listed object: a freed one left behind is reported by ASan.
        for (int i = 0; i < scope->GetObjectCount(); ++i) EXPECT_NE(scope->GetObject(i)->GetName(), nullptr);
        for (int i = 0; i < scope->GetDocumentCount(); ++i) EXPECT_NE(scope->GetDocument(i)->GetName(), nullptr);
        EXPECT_TRUE(Registered(scope.manager, neighbour));
        neighbour->Destroy();
        EXPECT_EQ(scope->GetObjectCount(), objects);
    }
}

TEST(KrzManagerRemoval, RemovalsInAnyOrderKeepTheRestInCreationOrder)
{
    struct Case {
        const char* name;
        // Decides from the creation index and the total whether an object is removed. It is called
        // several times for the same index and must give the same answer, since the expected list,
        // the removal and the re-registration all depend on it.
        bool (*removes)(int index, int count);
        bool listBetween;
        bool deferSome;
    };
    const Case cases[] = {
        {"oldest half", [](int i, int n) { return i < n / 2; }, false, false},
        {"newest half", [](int i, int n) { return i >= n / 2; }, false, false},
        {"every other, listed between", [](int i, int) { return i % 2 == 0; }, true, false},
        {"all but the last", [](int i, int n) { return i != n - 1; }, true, false},
        {"two of three, some deferred", [](int i, int) { return i % 3 != 1; }, true, true},
    };
    // Large enough for many emptied slots to build up. The last case, for example, removes 100 of
    // the 150 objects and keeps indices 1, 4, 7 and so on up to 148.
    constexpr int kCount = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerScope scope;
        const int before = scope->GetObjectCount();
        std::vector<KrzObject*> objects;
        for (int i = 0; i < kCount; ++i) objects.push_back(KrzObject::Create(scope.manager, "o"));
        std::vector<KrzObject*> expected;
        for (int i = 0; i < kCount; ++i) {
            if (!c.removes(i, kCount)) expected.push_back(objects[i]);
        }
        for (int i = 0; i < kCount; ++i) {
            if (!c.removes(i, kCount)) continue;
            // Every fifth index is a candidate: in the last case 0 and 5 are removed in a batch
            // and 3 at once, while 10 is one of those kept.
            const bool deferred = c.deferSome && i % 5 == 0;
            if (deferred) scope->BeginDeferredRemoval();
            scope->UnregisterObject(objects[i]);
            if (deferred) {
                scope->GetObject(0);  // may close the list up while a removal is pending
                scope->EndDeferredRemoval();
            }
            if (c.listBetween) {
                // Emptied slots must not show from outside: the last index still gives an object
                // and the index equal to the count gives null.
                EXPECT_NE(scope->GetObject(scope->GetObjectCount() - 1), nullptr);
                EXPECT_EQ(scope->GetObject(scope->GetObjectCount()), nullptr);
            }
        }
        ASSERT_EQ(scope->GetObjectCount(), before + static_cast<int>(expected.size()));
        // A deferred removal sorts the list by address; otherwise creation order holds.
        std::vector<KrzObject*> listed;
        for (int i = 0; i < scope->GetObjectCount(); ++i) {
            KrzObject* object = scope->GetObject(i);
            // Keeps just this test's objects, so anything else the manager lists does not disturb
            // the comparison of order.
            if (std::find(objects.begin(), objects.end(), object) != objects.end()) listed.push_back(object);
        }
        if (c.deferSome) {
            // Both sides are sorted, so this case compares which objects remain and not their
            // order.
            std::sort(listed.begin(), listed.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(listed, expected);
        // Each removed object can come back and be removed again by its slot.
        for (int i = 0; i < kCount; ++i) {
            if (c.removes(i, kCount)) scope->RegisterObject(objects[i]);
        }
        EXPECT_EQ(scope->GetObjectCount(), before + kCount);
        // Destroying after the re-registration checks that a returned object has a valid place
        // again: a stale slot would leave entries behind or remove the wrong ones.
        for (KrzObject* object : objects) object->Destroy();
        EXPECT_EQ(scope->GetObjectCount(), before);
    }
}

// Inner batches of an outer one each leave the list sorted without what they removed, whether
// their objects are found at the slots they had, slots moved meanwhile (a listing closed the list
// up), or a destroyed object's memory went to a new one before the batch ended.
TEST(KrzManagerRemoval, NestedBatchesLeaveTheListSortedWithoutTheirObjects)
{
    enum Step { Plain, ListedBetween, CreatedBetween };
    for (Step step : {Plain, ListedBetween, CreatedBetween}) {
        SCOPED_TRACE(step);
        ManagerScope scope;
        std::vector<KrzObject*> live;
        for (int i = 0; i < 60; ++i) live.push_back(KrzObject::Create(scope.manager, "o"));
        // What the manager listed besides the 60 objects, so the later counts do not assume that
        // its list started empty.
        const int others = scope->GetObjectCount() - 60;
        scope->BeginDeferredRemoval();
        for (int batch = 0; batch < 6; ++batch) {
            scope->BeginDeferredRemoval();
            for (int k = 0; k < 3; ++k) {
                // Spreads the removals over the list and wraps at its current size. In the plain
                // run, batch 5 with k = 2 gives 35 + 10 = 45, and with 43 objects left that is
                // position 2.
                const std::size_t at = static_cast<std::size_t>((batch * 7 + k * 5) % live.size());
                live[at]->Destroy();
                // The pointer is dropped at once, because the loops below read the vector as the
                // set of objects that must still be listed.
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                if (step == ListedBetween) scope->GetObject(0);
                // The new object may receive the address just freed while the old removal is still
                // pending. Ending the batch must then remove the old entry and keep the new one,
                // although both have the same address.
                if (step == CreatedBetween) live.push_back(KrzObject::Create(scope.manager, "n"));
            }
            scope->EndDeferredRemoval();
            // In the plain run this falls by three for each batch, to 57 after the first. With a
            // creation after each removal it stays at 60.
            ASSERT_EQ(scope->GetObjectCount(), others + static_cast<int>(live.size()));
            for (int i = 1; i < scope->GetObjectCount(); ++i) {
                EXPECT_LT(reinterpret_cast<std::uintptr_t>(scope->GetObject(i - 1)),
                          reinterpret_cast<std::uintptr_t>(scope->GetObject(i)));
            }
            for (KrzObject* object : live) EXPECT_TRUE(Registered(scope.manager, object));
        }
        // The inner batches have already removed their objects, so the outer end finds nothing
        // left to do and must not touch the list's live objects.
        scope->EndDeferredRemoval();
        for (KrzObject* object : live) object->Destroy();
        EXPECT_EQ(scope->GetObjectCount(), others);
    }
}

TEST(KrzManagerRemoval, DestroyingAManagerWhileRemovalsAreDeferredEndsEachObjectOnce)
{
    WarmProcessCaches();
    krztest::KrzTestAllocGuard guard;
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzObject::Create(manager, "loose");
    ASSERT_NE(node, nullptr);
    manager->BeginDeferredRemoval();
    node->Destroy();  // stays listed while deferred
    // This object is both created and destroyed inside the open batch, so it is pending removal
    // although it was not listed when the batch began.
    KrzObject::Create(manager, "late")->Destroy();
    // The batch is still open, as no EndDeferredRemoval was called. The manager has to finish the
    // pending removals itself and must not destroy the listed but already destroyed objects again.
    manager->Destroy();  // ASan reports any second destruction
    EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

TEST(KrzManagerRemoval, DestroyNonSystemObjectsKeepsTheSystemObjects)
{
    ManagerScope scope;
    KrzAnimEvaluator* evaluator = scope->GetDefaultEvaluator();
    ASSERT_NE(evaluator, nullptr);
    EXPECT_STREQ(evaluator->GetName(), "KrzSdkDefaultEvaluator");
    EXPECT_TRUE(evaluator->TestFlags(KrzObject::FlagSystem));
    EXPECT_EQ(scope->GetDefaultEvaluator(), evaluator);
    KrzObject* reference = KrzObject::Create(scope.manager, "reference");
    // The system flag alone separates this object from "plain" below, which is created the same
    // way and does not survive.
    reference->SetFlags(KrzObject::FlagSystem, true);
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    KrzNode::Create(scene, "node");
    KrzObject::Create(scope.manager, "plain");

    scope->DestroyNonSystemObjects();
    // The three libraries are what remains; the scene was a document too and has gone.
    EXPECT_EQ(scope->GetDocumentCount(), 3);
    for (KrzObject* library : {static_cast<KrzObject*>(scope->GetRootLibrary()),
                               static_cast<KrzObject*>(scope->GetSystemLibraries()),
                               static_cast<KrzObject*>(scope->GetUserLibraries())}) {
        EXPECT_TRUE(Registered(scope.manager, library));
    }
    // The evaluator and the flagged object. The node, the plain object and the scene's own members
    // have been destroyed.
    EXPECT_EQ(scope->GetObjectCount(), 2);
    EXPECT_TRUE(Registered(scope.manager, evaluator));
    EXPECT_TRUE(Registered(scope.manager, reference));
    EXPECT_EQ(scope->GetDefaultEvaluator(), evaluator);
}

TEST(KrzManagerRemoval, ASystemObjectOwnedByADestroyedSceneDoesNotComeBack)
{
    ManagerScope scope;
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    KrzObject* pinned = KrzObject::Create(scene, "pinned");
    pinned->SetFlags(KrzObject::FlagSystem, true);
    // Taken after the scene and the pinned object were made, so it already includes the four
    // objects expected to go.
    const int objects = scope->GetObjectCount();
    scope->DestroyNonSystemObjects();  // the scene owns all its sources, system or not
    // The pinned object and the scene's fixed members: evaluator, root node, global settings.
    EXPECT_EQ(scope->GetObjectCount(), objects - 4);
    EXPECT_FALSE(Registered(scope.manager, pinned));
}

TEST(KrzManagerRemoval, ADestroyedDefaultEvaluatorIsMadeAgain)
{
    ManagerScope scope;
    scope->GetDefaultEvaluator()->Destroy();
    // The manager must notice that its evaluator has gone and not hand out the old pointer. The
    // new one may reuse the same address, so the test checks that it is listed instead of
    // comparing pointers.
    KrzAnimEvaluator* again = scope->GetDefaultEvaluator();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(Registered(scope.manager, again));
}

// The evaluator finds a property's state through a hash that grows with the states and is
// dropped with them: each property keeps one state, with its own value, across growth and reset.
TEST(KrzManagerRemoval, EvaluationStatesStayOnePerPropertyAcrossGrowthAndReset)
{
    ManagerScope scope;
    KrzAnimEvaluator* evaluator = scope->GetDefaultEvaluator();
    ASSERT_NE(evaluator, nullptr);
    const KrzDataType number = KrzManager::GetDataTypeFromName("Number");
    KrzObject* object = KrzObject::Create(scope.manager, "object");
    std::vector<KrzProperty> properties;
    for (int i = 0; i < 200; ++i) {
        const std::string name = 'P' + std::to_string(i);
        properties.push_back(KrzProperty::Create(object, number, name.c_str()));
        ASSERT_TRUE(properties.back().IsValid());
        properties.back().SetDouble(i);
    }
    const KrzTimeValue time(0);
    // The second round follows a reset, so its states have to be built again for the same
    // properties.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Filled for all 200 properties before any is checked, so the first pointers have lived
        // through the growth of the hash. If growing moved the states, these pointers would be
        // stale.
        std::vector<const KrzPropertyEvaluationState*> states;
        for (const KrzProperty& property : properties)
            states.push_back(evaluator->GetPropertyValue(property, time, false));
        for (std::size_t i = 0; i < properties.size(); ++i) {
            ASSERT_NE(states[i], nullptr);
            // Asks again in reverse order: with i = 0 it is property 199. The same pointer must
            // come back, so a repeated query finds the state and does not make another.
            EXPECT_EQ(evaluator->GetPropertyValue(properties[properties.size() - 1 - i], time, false),
                      states[properties.size() - 1 - i]);
            // The stored values run from 0 to 199, so -1 reveals a Get that reports success
            // without writing.
            double value = -1.0;
            ASSERT_NE(states[i]->GetValue(), nullptr);
            ASSERT_TRUE(states[i]->GetValue()->Get(&value, KrzTypeCode::Number));
            EXPECT_EQ(value, static_cast<double>(i));
        }
        const std::set<const KrzPropertyEvaluationState*> distinct(states.begin(), states.end());
        // As many different states as properties, so no two properties share one.
        EXPECT_EQ(distinct.size(), properties.size());
        // Ends the life of the states collected in this round; the vector goes out of scope with
        // them and is not read again.
        evaluator->ResetState();
    }
}

// Whichever allocation of a first evaluation fails, the evaluation after it answers with the
// property's value (a state once kept without its value holder answered "no value" until reset).
// Values up to four numbers live inside the evaluator's record, larger and text values in blocks of
// their own; a reset releases both.
TEST(KrzManagerRemoval, AnEvaluationShortOfMemoryIsAnsweredOnTheNextTry)
{
    ManagerScope scope;
    KrzAnimEvaluator* evaluator = scope->GetDefaultEvaluator();
    ASSERT_NE(evaluator, nullptr);
    KrzObject* object = KrzObject::Create(scope.manager, "object");
    // One array serves the numeric cases: Number takes the first element, Vector4 the first four
    // and Matrix all sixteen. The values within it differ, so a wrong offset would show.
    const double numbers[16] = {4.5, -2.0, 3.25, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.5};
    const KrzString text("evaluated text");
    struct Case {
        const char* type;
        KrzTypeCode code;
        const void* value;
    };
    const Case cases[] = {
        {"Number", KrzTypeCode::Number, numbers},
        {"Vector4", KrzTypeCode::Vector4, numbers},
        {"Matrix", KrzTypeCode::Matrix, numbers},
        {"KString", KrzTypeCode::KString, &text},
    };
    const KrzTimeValue time(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        KrzProperty property = KrzProperty::Create(object, KrzManager::GetDataTypeFromName(c.type), c.type);
        ASSERT_TRUE(property.IsValid());
        // The raw pointer passed to Set is read according to the type code, so the test stops here
        // if the type name led to another code.
        ASSERT_EQ(property.GetType(), c.code);
        ASSERT_TRUE(property.Set(c.value, c.code));
        const auto result = krztest::KrzFailEachAllocation([&](int) {
            // May be null when the failing allocation falls in this call. That is accepted; what
            // matters is the answer to the second call.
            const KrzPropertyEvaluationState* first = evaluator->GetPropertyValue(property, time, false);
            {
                krztest::KrzAllocFailurePause pause;
                const KrzPropertyEvaluationState* state = evaluator->GetPropertyValue(property, time, false);
                ASSERT_NE(state, nullptr);
                if (first) {
                    // If the first try did give a state, the second must find that one and not
                    // make another for the same property.
                    EXPECT_EQ(first, state);
                }
                ASSERT_NE(state->GetValue(), nullptr);
                if (c.code == KrzTypeCode::KString) {
                    // Text has no numeric components: never valid, the holder keeps its default.
                    EXPECT_FALSE(state->IsValid());
                    KrzString read;
                    ASSERT_TRUE(state->GetValue()->Get(&read, c.code));
                    EXPECT_STREQ(read, "");
                } else {
                    ASSERT_TRUE(state->IsValid());
                    double read[16] = {};
                    ASSERT_TRUE(state->GetValue()->Get(read, c.code));
                    // The byte count comes from the type, so the elements of the array that a
                    // smaller type leaves unused are not compared.
                    EXPECT_EQ(std::memcmp(read, numbers, static_cast<std::size_t>(KrzTypeSize(c.code))), 0);
                }
            }
            // Drops the state so that the next run starts with a first evaluation again; otherwise
            // it would find the state ready and have nothing to allocate.
            evaluator->ResetState();
        });
        EXPECT_TRUE(result.completed);
    }
}

TEST(KrzManagerOwnership, ASharedAttributeOutlivesTheFirstOfItsNodes)
{
    ManagerScope scope;
    KrzNode* first = KrzNode::Create(scope.manager, "first");
    KrzNode* second = KrzNode::Create(scope.manager, "second");
    KrzNodeAttribute* attribute = KrzNodeAttribute::Create(scope.manager, "shared");
    ASSERT_TRUE(first->GetRootProperty().ConnectSourceObject(attribute));
    ASSERT_TRUE(second->GetRootProperty().ConnectSourceObject(attribute));
    // While two nodes share the attribute neither counts as its owner, so destroying one leaves it
    // alone. Once the first node is gone the same question for the second gives true, and
    // destroying that node takes the attribute with it.
    EXPECT_FALSE(KrzManager::IsOwnedSource(first, attribute, false));

    first->Destroy();
    ASSERT_TRUE(Registered(scope.manager, attribute));
    EXPECT_TRUE(KrzManager::IsOwnedSource(second, attribute, false));
    second->Destroy();
    EXPECT_FALSE(Registered(scope.manager, attribute));
}

TEST(KrzManagerOwnership, TheOwnershipRule)
{
    ManagerScope scope;
    KrzManager* m = scope.manager;
    struct Case {
        KrzObject* owner;
        KrzObject* source;
        bool owned;
    };
    KrzObject* plain = KrzObject::Create(m, "plain");
    // The pairs are not connected to each other; the question is asked of the two objects
    // directly. Ownership depends on both sides: a cluster belongs to a skin but not to a mesh,
    // and the plain object belongs to a scene but not to a character pose.
    const Case cases[] = {
        {KrzScene::Create(m, "s"), plain, true},
        {KrzNode::Create(m, "n"), KrzObject::Create(m, "o"), false},
        {KrzNode::Create(m, "n"), KrzSkin::Create(m, "skin"), true},
        {KrzNode::Create(m, "n"), KrzConstraintAim::Create(m, "aim"), true},
        {KrzNode::Create(m, "n"), KrzMesh::Create(m, "mesh"), true},
        {KrzMesh::Create(m, "mesh"), KrzGeometryWeightedMap::Create(m, "map"), true},
        {KrzMesh::Create(m, "mesh"), KrzCluster::Create(m, "cluster"), false},
        {KrzSkin::Create(m, "skin"), KrzCluster::Create(m, "cluster"), true},
        {KrzCharacterPose::Create(m, "pose"), plain, false},
        {nullptr, plain, false},
        {plain, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner ? c.owner->GetRuntimeClassInfo().GetName() : "null owner");
        EXPECT_EQ(KrzManager::IsOwnedSource(c.owner, c.source, false), c.owned);
    }
    // Anything not named by the rule follows the default.
    EXPECT_TRUE(KrzManager::IsOwnedSource(cases[1].owner, cases[1].source, true));
}

TEST(KrzManagerOwnership, ACharacterPoseGoesWithoutItsSources)
{
    KrzManager* manager = KrzManager::Create();
    KrzCharacterPose* pose = KrzCharacterPose::Create(manager, "pose");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(pose->GetRootProperty().ConnectSourceObject(scene));
    // Sets a known starting value, so the check after Destroy shows that the manager put the
    // switch back.
    KrzObject::SetFastDestroy(false);
    manager->Destroy();  // the scene went first; the pose is then destroyed with the switch on
    EXPECT_FALSE(KrzObject::GetFastDestroy());
    EXPECT_TRUE(KrzSdkGlobalStateIsClear());
}

// ---------------------------------------------------------------------------------------------
// Class registry

TEST(KrzClassRegistry, FindClassByNameAndByFileType)
{
    ManagerScope scope;
    const KrzClassInfo node = KrzManager::FindClass("KrzNode");
    EXPECT_EQ(node, KrzNode::ClassId);
    EXPECT_STREQ(node.GetFileTypeName(false), "Model");
    EXPECT_STREQ(node.GetObjectTypePrefix(), "Model::");
    // Class names are matched with their case, and the "model" row below shows the same for file
    // types. A null name gives a null id.
    EXPECT_TRUE(KrzManager::FindClass("krznode").IsNull());
    EXPECT_TRUE(KrzManager::FindClass(nullptr).IsNull());

    struct Pair {
        const char* type;
        const char* subtype;
        const char* className;  // null: no class
    };
    // An empty and a null subtype give the same class. A subtype that no class claims gives no
    // class, as with "Skeleton", and does not fall back to a class with the same type.
    const Pair pairs[] = {
        {"Geometry", "Mesh", "KrzMesh"},
        {"Geometry", "", "KrzGeometryBase"},
        {"Geometry", nullptr, "KrzGeometryBase"},
        {"NodeAttribute", "Skeleton", nullptr},
        {"AnimationCurve", "", "KrzAnimCurve"},
        {"Material", "", "KrzSurfaceMaterial"},
        {"Pose", "", "KrzPose"},
        {"Pose", "CharacterPose", "KrzCharacterPose"},
        {"Constraint", "Parent-Child", "KrzConstraintParent"},
        {"Video", "Clip", "KrzVideo"},
        {"KKrzEnvironment", "", "KrzEnvironment"},
        {"Model", "", "KrzNode"},
        {"Deformer", "Cluster", "KrzCluster"},
        {"NodeAttribute", "LodGroup", "KrzLODGroup"},
        {"model", "", nullptr},
    };
    KrzManager* later = KrzManager::Create();
    // The later manager did not register the built-in classes itself, so this checks that its own
    // file type map was filled all the same.
    for (KrzManager* manager : {scope.manager, later}) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.type) + "/" + (pair.subtype ? pair.subtype : "(null)"));
            const KrzClassInfo found = manager->FindClassByFileType(pair.type, pair.subtype);
            if (pair.className) {
                EXPECT_STREQ(found.GetName(), pair.className);
            } else {
                EXPECT_TRUE(found.IsNull());
            }
        }
    }
    // A run-time class of the first manager is not in the later manager's map.
    EXPECT_FALSE(scope->FindClassByFileType("TestWidget", "").IsNull());
    EXPECT_TRUE(later->FindClassByFileType("TestWidget", "").IsNull());
    later->Destroy();
}

TEST(KrzClassRegistry, PrefixesAndInheritedFileTypes)
{
    ManagerScope scope;
    struct Case {
        const char* className;
        const char* prefix;
        const char* inheritedFileType;
        bool creatable;
    };
    const Case cases[] = {
        {"KrzMesh", "Geometry::", "Geometry", true},
        {"KrzGeometry", "Geometry::", "Geometry", true},
        {"KrzCamera", "NodeAttribute::", "NodeAttribute", true},
        {"KrzLibrary", "Document::", "Document", true},
        {"KrzGlobalSettings", "", "GlobalSettings", true},
        {"KrzSkin", "Deformer::", "Deformer", true},
        {"KrzAnimEvalClassic", "AnimEvaluator::", "AnimationEvaluator", true},
        {"KrzAnimEvaluator", "AnimEvaluator::", "Object", false},
        {"KrzBindingTableBase", "", "Object", false},
        {"KrzAnimCurveBase", "", "Object", false},
        {"KrzSurfacePhong", "Material::", "Material", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const KrzClassInfo id = KrzManager::FindClass(c.className);
        ASSERT_FALSE(id.IsNull());
        EXPECT_STREQ(id.GetObjectTypePrefix(), c.prefix);
        // With true the search goes on to the parent classes, while false gives the class's own
        // file type alone. The line after the loop shows the difference for KrzGeometry: its own
        // is empty, but here it answers "Geometry".
        EXPECT_STREQ(id.GetFileTypeName(true), c.inheritedFileType);
        KrzObject* object = scope->CreateObject(id, "x");
        // The bases that cannot be created still have a record, a prefix and an inherited file
        // type, so finding a class does not mean that it can be created.
        EXPECT_EQ(object != nullptr, c.creatable);
        if (object) {
            EXPECT_EQ(object->GetRuntimeClassInfo(), id);
            EXPECT_EQ(object->GetClassInfo(), id);
        }
    }
    EXPECT_STREQ(KrzGeometry::ClassId.GetFileTypeName(false), "");
}

TEST(KrzClassRegistry, IterationVisitsEveryClassInNameOrder)
{
    ManagerScope scope;
    std::vector<std::string> names;
    bool sawWidget = false;
    // A null id starts the walk, and a null id is also what comes after the last class.
    for (KrzClassInfo id = KrzManager::GetNextClass(KrzClassInfo()); !id.IsNull(); id = KrzManager::GetNextClass(id)) {
        if (!names.empty()) {
            // Strictly increasing names also rule out a class being visited twice, so the count
            // compared below is one of distinct classes.
            EXPECT_LT(std::strcmp(names.back().c_str(), id.GetName()), 0);
        }
        names.push_back(id.GetName());
        EXPECT_EQ(KrzManager::FindClass(id.GetName()), id);
        sawWidget = sawWidget || id == TestWidget::ClassId;
    }
    EXPECT_EQ(static_cast<int>(names.size()), KrzManager::GetClassCount());
    EXPECT_EQ(KrzManager::GetClassCount(), 95);  // the 94 built-in classes and the test class
    EXPECT_TRUE(sawWidget);
    // The curve implementation keeps its own record under its own name.
    EXPECT_STREQ(KrzManager::FindClass("KrzAnimCurveTzCurve").GetParent().GetName(), "KrzAnimCurve");
}

TEST(KrzClassRegistry, RuntimeClassesRegisterOnceAndUnregisterWithTheirObjects)
{
    ManagerScope scope;
    const int before = KrzManager::GetClassCount();
    const KrzClassInfo userDocument =
        scope->RegisterRuntimeClass("UserDocument", KrzDocument::ClassId, &KrzDocument::Allocate, "UserDoc", "A");
    ASSERT_FALSE(userDocument.IsNull());
    const KrzClassInfo again =
        scope->RegisterRuntimeClass("UserDocument", KrzObject::ClassId, nullptr, "Other", nullptr);
    EXPECT_EQ(again, userDocument);
    EXPECT_EQ(KrzManager::GetClassCount(), before + 1);
    // A caller that releases what it was handed cannot free the record the registry holds.
    KrzClassInfo released = again;
    released.Destroy();
    EXPECT_EQ(KrzManager::FindClass("UserDocument"), userDocument);
    EXPECT_STREQ(userDocument.GetName(), "UserDocument");
    KrzClassInfo builtIn = KrzNode::ClassId;
    builtIn.Destroy();
    EXPECT_EQ(KrzManager::FindClass("KrzNode"), KrzNode::ClassId);
    EXPECT_EQ(scope->FindClassByFileType("UserDoc", "A"), userDocument);
    EXPECT_TRUE(scope->FindClassByFileType("Other", "").IsNull());

    const int documents = scope->GetDocumentCount();
    KrzObject* a = scope->CreateObject(userDocument, "a");
    KrzObject* b = scope->CreateObject(userDocument, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->IsA(KrzDocument::ClassId));
    // The new class derives from KrzDocument, so its objects go on the document list like built-in
    // documents.
    EXPECT_EQ(scope->GetDocumentCount(), documents + 2);

    // Unregistering a class also destroys its objects, which is why the document count returns to
    // its start. The pointers a and b must not be used after this line.
    scope->UnregisterClass(userDocument);
    EXPECT_EQ(scope->GetDocumentCount(), documents);
    EXPECT_TRUE(KrzManager::FindClass("UserDocument").IsNull());
    EXPECT_TRUE(scope->FindClassByFileType("UserDoc", "A").IsNull());
    EXPECT_EQ(KrzManager::GetClassCount(), before);
}

TEST(KrzClassRegistry, UnregisteringAClassKeepsAnotherClassesFileTypeEntry)
{
    ManagerScope scope;
    // This class derives from KrzAnimCurve. Removing it must clear only its own entries, so the
    // file type "AnimationCurve" has to keep leading to the parent.
    scope->UnregisterClass(KrzManager::FindClass("KrzAnimCurveTzCurve"));
    EXPECT_EQ(scope->FindClassByFileType("AnimationCurve", ""), KrzAnimCurve::ClassId);
    EXPECT_FALSE(KrzManager::FindClass("KrzAnimCurve").IsNull());
}

TEST(KrzClassRegistry, TheClassTemplateIsBuiltOnceAndGoesWithItsLastInstance)
{
    ManagerScope scope;
    // The build counter is static and keeps its value between tests, so the checks compare with
    // the value at the start.
    const int builds = TestWidget::sTemplateBuilds;
    TestWidget* a = scope.NewWidget("a");
    TestWidget* b = scope.NewWidget("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two widgets but one build: the second reuses the template made for the first.
    EXPECT_EQ(TestWidget::sTemplateBuilds, builds + 1);
    EXPECT_EQ(TestWidget::ClassId.GetInstanceCount(), 2);
    EXPECT_EQ(KrzObject::ClassId.GetInstanceCount() >= 0, true);
    EXPECT_TRUE(a->GetClassTemplateProperty().IsValid());
    EXPECT_DOUBLE_EQ(a->Size().GetDouble(), 2.5);
    // The template was built when this widget was made but does not belong to it. It must stay
    // valid for b, which still reads its size of 2.5.
    a->Destroy();
    EXPECT_TRUE(b->GetClassTemplateProperty().IsValid());
    EXPECT_DOUBLE_EQ(b->Size().GetDouble(), 2.5);
    b->Destroy();
    EXPECT_EQ(TestWidget::ClassId.GetInstanceCount(), 0);
    // With the last instance gone the class keeps no valid root property, so nothing of the
    // template remains.
    EXPECT_FALSE(TestWidget::ClassId.GetRootProperty()->IsValid());
    TestWidget* c = scope.NewWidget("c");
    ASSERT_NE(c, nullptr);
    // The first build and one more: a new widget after the release needs a new template, and its
    // size must again be 2.5.
    EXPECT_EQ(TestWidget::sTemplateBuilds, builds + 2);
    EXPECT_DOUBLE_EQ(c->Size().GetDouble(), 2.5);
}

} // namespace
