// The object base on real objects: identity, names, copy and clone, reference clones, documents,
// content off-loading through the platform's content channels, user data, implementations and
// property-changed events.
#include "KrzObjectTestClasses.h"
#include "KrzTestAllocHooks.h"

#include "foundation/KrzImplementationFilter.h"
#include "foundation/KrzIOChannel.h"
#include "objects/KrzDataType.h"
#include "objects/KrzEvent.h"
#include "objects/KrzEventHandlerList.h"
#include "objects/KrzObject.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace krzsdk;
using krztest::ManagerScope;
using krztest::TestWidget;

TEST(KrzObjectBase, IdsFlagsAndClasses)
{
    ManagerScope scope;
    KrzObject* a = KrzObject::Create(scope.manager, "a");
    KrzObject* b = KrzObject::Create(scope.manager, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Holds because no other object is created between the two, so keep their creation adjacent.
    EXPECT_EQ(b->GetUniqueID(), a->GetUniqueID() + 1);
    EXPECT_EQ(a->GetAllFlags(), 0x25u);
    EXPECT_STREQ(b->GetName(), "");
    EXPECT_EQ(a->GetManager(), scope.manager);
    EXPECT_FALSE(a->IsRuntimeClass());
    EXPECT_TRUE(a->IsSameClass(b));
    // An object does not count as being of the same class as itself; the answer is true only for
    // another object, as on the line above.
    EXPECT_FALSE(a->IsSameClass(a));
    EXPECT_TRUE(a->IsA(KrzObject::ClassId));
    EXPECT_FALSE(a->IsA(KrzNode::ClassId));
    a->SetSelected(true);
    EXPECT_TRUE(a->IsSelected());
    // Selecting sets one more bit and leaves the rest alone: 0x25 + 0x08 = 0x2d.
    EXPECT_EQ(a->GetAllFlags(), 0x2du);

    // A run-time class over a built-in allocator reports the run-time class but builds the base.
    const KrzClassInfo special = scope->RegisterRuntimeClass("SpecialNode", KrzNode::ClassId, &KrzNode::Allocate,
                                                             nullptr, nullptr);
    KrzObject* node = scope->CreateObject(special, "n");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsRuntimeClass());
    EXPECT_TRUE(node->IsA(KrzNode::ClassId));
    EXPECT_STREQ(node->GetNameWithNameSpace().Text(), "Model::n");
}

TEST(KrzObjectBase, NamesAndNameSpacePrefixes)
{
    ManagerScope scope;
    KrzNode* node = KrzNode::Create(scope.manager, "Cube");
    EXPECT_STREQ(node->GetNameWithNameSpace().Text(), "Model::Cube");
    EXPECT_STREQ(KrzObject::StripNameSpace(node->GetNameWithNameSpace()).Text(), "Cube");
    EXPECT_STREQ(KrzObject::StripNameSpaceText("Cube").Text(), "Cube");
    // Only the part up to the first "::" goes, so the rest may still hold a separator.
    EXPECT_STREQ(KrzObject::StripNameSpaceText("a::b::c").Text(), "b::c");
    // Unlike the calls above, this one cuts at the last single colon, and a text without a colon
    // comes back whole.
    EXPECT_STREQ(KrzObject::StripToLastColon("a:b:c"), "c");
    EXPECT_STREQ(KrzObject::StripToLastColon("abc"), "abc");

    struct Case {
        const char* prefix;
        const char* name;
        const char* without;
    };
    // The prefix goes together with the colon behind it, wherever it stands: "b" taken from
    // "a:b:c" leaves "a:c". A name that is nothing but the prefix becomes empty, and an empty
    // prefix takes nothing away.
    const Case cases[] = {
        {"ns", "ns:Cube", "Cube"},
        {"xy", "Cube", "Cube"},  // an absent prefix takes nothing away
        {"", "a:b", "a:b"},
        {"ns", "ns", ""},
        {"b", "a:b:c", "a:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " / " + c.name);
        node->SetName(c.name);
        node->SetNameSpacePrefix(KrzString(c.prefix));
        EXPECT_STREQ(node->GetNameWithoutNameSpacePrefix().Text(), c.without);
        // Asking for the shortened name must not change the stored one.
        EXPECT_STREQ(node->GetName(), c.name);
    }
    // Setting the initial name sets the current name with it, so both read "First" although the
    // loop left another name.
    node->SetInitialName("First");
    EXPECT_STREQ(node->GetInitialName(), "First");
    EXPECT_STREQ(node->GetName(), "First");
}

// An object keeps the text of its name inside its own block: every rename, copy and clone works on
// it as on any name, and an empty or long name is kept as given.
TEST(KrzObjectBase, NamesKeptInTheObjectsBlockBehaveAsAnyName)
{
    ManagerScope scope;
    // Kept outside the loop because the list below holds a pointer into this string.
    const std::string longName(5000, 'n');
    for (const char* name : {"Cube", "", longName.c_str()}) {
        // Eight characters are enough to tell the cases apart and keep the 5000-character name out
        // of the message.
        SCOPED_TRACE(std::string(name).substr(0, 8));
        TestWidget* widget = scope.NewWidget(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->GetName(), name);
        EXPECT_STREQ(widget->GetInitialName(), name);
        EXPECT_FALSE(widget->GetNameRecord().IsRenamed());
        // Hands the object the very text that lies in its own block, which must neither damage the
        // name nor count as a rename.
        widget->SetName(widget->GetInitialName());
        EXPECT_FALSE(widget->GetNameRecord().IsRenamed());
        widget->SetName("Renamed");
        EXPECT_TRUE(widget->GetNameRecord().IsRenamed());
        // Going back to the first text after a real rename; the object must answer as if it had
        // not been renamed.
        widget->SetName(name);
        EXPECT_STREQ(widget->GetName(), name);
        widget->SetInitialName(widget->GetInitialName());
        EXPECT_STREQ(widget->GetInitialName(), name);

        KrzObject* clone = widget->Clone(0);
        ASSERT_NE(clone, nullptr);
        EXPECT_STREQ(clone->GetName(), name);
        TestWidget* other = scope.NewWidget("other");
        // The copy replaces the initial name as well as the current one, so nothing of the name
        // given at creation may show through.
        widget->Copy(*other);
        EXPECT_STREQ(widget->GetName(), "other");
        EXPECT_STREQ(widget->GetInitialName(), "other");
        // The clone was made before the widget took the name "other", so it still has the name of
        // this round and passes it on.
        other->Copy(*clone);
        EXPECT_STREQ(other->GetInitialName(), name);
        // Both other holders of the name go before it is read again. This fails if the last widget
        // still points into the block of either one.
        clone->Destroy();
        widget->Destroy();
        EXPECT_STREQ(other->GetName(), name);
        other->Destroy();
    }
}

TEST(KrzObjectBase, CopyTakesNamesAndValuesOnlyFromTheSameClass)
{
    ManagerScope scope;
    TestWidget* a = scope.NewWidget("a");
    TestWidget* b = scope.NewWidget("b");
    KrzObject* plain = KrzObject::Create(scope.manager, "plain");
    // Moved away from the class default of 2.5, so that the value found in the copy can only have
    // come from this widget.
    a->Size().SetDouble(9.0);
    a->SetNameSpacePrefix(KrzString("ns"));

    // A widget is no plain object, so this copy must do nothing at all, not even take the name.
    plain->Copy(*a);
    EXPECT_STREQ(plain->GetName(), "plain");
    b->Copy(*a);
    EXPECT_STREQ(b->GetName(), "a");
    EXPECT_STREQ(b->GetNameSpacePrefix().Text(), "ns");
    EXPECT_DOUBLE_EQ(b->Size().GetDouble(), 9.0);
    EXPECT_TRUE(b->ContentEquals(*a));
    // One differing value is enough to make two objects of the same class unequal.
    b->Size().SetDouble(1.0);
    EXPECT_TRUE(b->ContentNotEquals(*a));
    // Objects of different classes compare as unequal whatever they hold.
    EXPECT_FALSE(a->ContentEquals(*plain));
    // Drops the 1.0 just written and brings back the 2.5 that the class declared for its template.
    b->ApplyClassDefaults();
    EXPECT_DOUBLE_EQ(b->Size().GetDouble(), 2.5);
}

TEST(KrzObjectBase, AReferenceCloneReadsThroughToItsSource)
{
    ManagerScope scope;
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    TestWidget* source = scope.NewWidget("source");
    source->Size().SetDouble(4.0);
    // Set on the source alone, before cloning, so that finding it on the clone shows where the
    // clone's flags come from.
    source->SetFlags(KrzObject::FlagSystem, true);

    // Kind 1 makes a reference clone, and the scene given as container becomes its document.
    auto* clone = static_cast<TestWidget*>(source->Clone(1, scene));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsReferenceClone());
    EXPECT_EQ(clone->GetReferencedObject(), source);
    EXPECT_TRUE(source->IsReferenced());
    ASSERT_EQ(source->GetReferencingObjectCount(), 1);
    EXPECT_EQ(source->GetReferencingObject(0), clone);
    EXPECT_TRUE(clone->TestFlags(KrzObject::FlagSystem));  // the source's flag word
    EXPECT_EQ(clone->GetDocument(), scene);
    EXPECT_STREQ(clone->GetName(), "source");

    EXPECT_DOUBLE_EQ(clone->Size().GetDouble(), 4.0);
    // The clone has no value of its own yet, so a write to the source after cloning still shows
    // through it.
    source->Size().SetDouble(7.0);
    EXPECT_DOUBLE_EQ(clone->Size().GetDouble(), 7.0);
    // Writing to the clone gives it its own value for this property: the source stays at 7.0 and
    // the clone no longer follows it.
    clone->Size().SetDouble(1.0);
    EXPECT_DOUBLE_EQ(source->Size().GetDouble(), 7.0);
    EXPECT_DOUBLE_EQ(clone->Size().GetDouble(), 1.0);

    // Kind 0 copies the values at once, so this object keeps 7.0 when the source goes on to 3.0.
    auto* copy = static_cast<TestWidget*>(source->Clone(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsReferenceClone());
    EXPECT_DOUBLE_EQ(copy->Size().GetDouble(), 7.0);
    source->Size().SetDouble(3.0);
    EXPECT_DOUBLE_EQ(copy->Size().GetDouble(), 7.0);
    // A kind other than these two yields no object.
    EXPECT_EQ(source->Clone(2), nullptr);

    // The source may go first: the clone keeps what it read through it.
    source->SetFlags(KrzObject::FlagSystem, false);
    source->Destroy();
    // Without its source the clone turns into an ordinary object, which keeps the 1.0 written to
    // it.
    EXPECT_FALSE(clone->IsReferenceClone());
    EXPECT_DOUBLE_EQ(clone->Size().GetDouble(), 1.0);
}

TEST(KrzObjectBase, MovingToADocumentTakesTheSourcesOfEveryConnectedProperty)
{
    // Sources hang on a property the class declares (its record made on connecting), on a user
    // property created late and on the root; properties without sources lie between them.
    ManagerScope scope;
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    KrzNode* holder = KrzNode::Create(scope.manager, "holder");
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    // Twenty properties without sources, so that the walk over the properties has to get past
    // entries with nothing to move.
    for (int i = 0; i < 20; ++i) KrzProperty::Create(holder, number, ("Plain" + std::to_string(i)).c_str());
    // Taken from the class's own properties, not from those the loop just added.
    KrzProperty declared = holder->GetFirstProperty();
    ASSERT_TRUE(declared.IsValid());
    // Created after the twenty others, so a walk that stops early would miss its source.
    KrzProperty late = KrzProperty::Create(holder, number, "Late");
    KrzObject* onDeclared = KrzObject::Create(scope.manager, "onDeclared");
    KrzObject* onLate = KrzObject::Create(scope.manager, "onLate");
    KrzObject* onRoot = KrzObject::Create(scope.manager, "onRoot");
    ASSERT_TRUE(declared.ConnectSourceObject(onDeclared));
    ASSERT_TRUE(late.ConnectSourceObject(onLate));
    ASSERT_TRUE(holder->GetRootProperty().ConnectSourceObject(onRoot));
    // The sources must start outside the scene, otherwise the checks after the move would prove
    // nothing.
    ASSERT_EQ(onDeclared->GetDocument(), nullptr);

    // One call has to bring along the sources of all three properties, not only those hanging on
    // the root.
    holder->MoveToDocument(scene);
    EXPECT_EQ(holder->GetDocument(), scene);
    EXPECT_EQ(onDeclared->GetDocument(), scene);
    EXPECT_EQ(onLate->GetDocument(), scene);
    EXPECT_EQ(onRoot->GetDocument(), scene);
}

TEST(KrzObjectBase, DocumentsAndMoves)
{
    ManagerScope scope;
    KrzScene* first = KrzScene::Create(scope.manager, "first");
    KrzScene* second = KrzScene::Create(scope.manager, "second");
    // Given a document as its container, the node belongs to that document from the start.
    KrzNode* root = KrzNode::Create(first, "root");
    ASSERT_EQ(root->GetDocument(), first);

    // Connected under an object of a document, a new object joins that document.
    KrzNode* child = KrzNode::Create(root, "child");
    EXPECT_EQ(child->GetDocument(), first);
    EXPECT_EQ(child->GetRootDocument(), first);

    child->MoveToDocument(second);
    EXPECT_EQ(child->GetDocument(), first);  // already in another document: unchanged

    KrzNode* loose = KrzNode::Create(scope.manager, "loose");
    // Its container has no document, so neither has this node until the container moves.
    KrzNode* below = KrzNode::Create(loose, "below");
    EXPECT_EQ(below->GetDocument(), nullptr);
    loose->MoveToDocument(second);
    EXPECT_EQ(loose->GetDocument(), second);
    EXPECT_EQ(below->GetDocument(), second);  // its sources follow
    // A null document takes the node out of the one it is in.
    loose->MoveToDocument(nullptr);
    EXPECT_EQ(loose->GetDocument(), nullptr);

    // Two nested libraries tell the look-ups apart: the library of the member is the nearest one,
    // inner, while its root document is the outermost, outer.
    KrzLibrary* outer = KrzLibrary::Create(scope.manager, "outer");
    KrzLibrary* inner = KrzLibrary::Create(outer, "inner");
    KrzObject* member = KrzObject::Create(inner, "member");
    EXPECT_EQ(member->GetLibrary(), inner);
    EXPECT_EQ(member->GetRootDocument(), outer);
    // A document with none above it is its own root, while an object outside any document has no
    // root document.
    EXPECT_EQ(outer->GetRootDocument(), outer);
    EXPECT_EQ(KrzObject::Create(scope.manager, "none")->GetRootDocument(), nullptr);
}

TEST(KrzObjectBase, MovingIntoItsOwnDocumentAgainAddsNoLinkAndStillTakesItsSources)
{
    ManagerScope scope;
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzProperty root = node->GetRootProperty();
    KrzProperty sceneRoot = scene->GetRootProperty();
    // The link to the scene must exist already, so that a second one would show in the counts
    // taken next.
    ASSERT_TRUE(root.IsConnectedDestinationObject(scene));
    const int destinations = root.GetDestinationCount();
    const int sceneSources = sceneRoot.GetSourceCount();

    // A source connected on another property than the root, found only by the move itself.
    KrzProperty late = KrzProperty::Create(node, KrzGetDataTypeFromName("Number"), "Late");
    KrzObject* onLate = KrzObject::Create(scope.manager, "onLate");
    ASSERT_TRUE(late.ConnectSourceObject(onLate));
    ASSERT_EQ(onLate->GetDocument(), nullptr);

    // Moved twice: the first call brings the late source in, and the second must find all links in
    // place and add none.
    node->MoveToDocument(scene);
    node->MoveToDocument(scene);
    EXPECT_EQ(root.GetDestinationCount(), destinations);
    EXPECT_EQ(sceneRoot.GetSourceCount(), sceneSources + 1);  // onLate's link alone
    // Counted through the typed query as well, where a doubled link would give 2.
    EXPECT_EQ(node->GetDstObjectCount(KrzScene::ClassId), 1);
    EXPECT_EQ(onLate->GetDocument(), scene);
    EXPECT_TRUE(sceneRoot.IsConnectedSourceObject(node));
}

TEST(KrzObjectBase, ContentGoesThroughTheDocumentsChannel)
{
    ManagerScope scope;
    KrzDocument* document = KrzDocument::Create(scope.manager, "document");
    TestWidget* widget = scope.NewWidget("widget", document);
    // Has no document and so no channel to find, which is why its load and unload below return 0.
    TestWidget* outside = scope.NewWidget("outside");
    widget->payload = "vertex data";
    EXPECT_EQ(outside->LoadContent(), 0);  // no channel
    EXPECT_EQ(outside->UnloadContent(), 0);

    KrzFileChannel fileChannel;
    // Set on the document only; the widget finds the channel through the document it belongs to.
    document->SetContentPeripheral(&fileChannel);
    EXPECT_EQ(widget->GetContentPeripheral(), &fileChannel);
    // Loaded content has one user to begin with. This load makes two, the first unload takes it
    // back to one and returns 0, and the second drops the last user and writes the content out.
    EXPECT_EQ(widget->LoadContent(), 2);     // loaded already; one more user
    EXPECT_EQ(widget->UnloadContent(), 0);   // still in use
    EXPECT_TRUE(widget->IsContentLoaded());
    EXPECT_EQ(widget->UnloadContent(), 1);   // off-loaded
    EXPECT_FALSE(widget->IsContentLoaded());
    // Off-loading also discards the bytes in memory, so the text checked after the next load can
    // only come from the channel.
    EXPECT_TRUE(widget->payload.empty());
    EXPECT_EQ(widget->UnloadContent(), 2);   // not loaded
    EXPECT_EQ(widget->LoadContent(), 1);
    EXPECT_EQ(widget->payload, "vertex data");
    EXPECT_TRUE(widget->IsContentLoaded());

    // The null channel takes content and never gives it back.
    KrzNullChannel nullChannel;
    document->SetContentPeripheral(&nullChannel);
    EXPECT_EQ(widget->UnloadContent(), 1);
    // The read fails, and the widget must then still report its content as not loaded.
    EXPECT_EQ(widget->LoadContent(), 0);
    EXPECT_FALSE(widget->IsContentLoaded());
    // Both channels are locals declared after the scope and so destroyed before it; the document
    // must let go of them while they still exist.
    document->SetContentPeripheral(nullptr);

    // Released twice to show that the count stops at zero instead of going below it.
    EXPECT_EQ(outside->ReleaseContentReference(), 0);
    EXPECT_EQ(outside->ReleaseContentReference(), 0);
    EXPECT_FALSE(outside->HasContentReferences());
}

TEST(KrzObjectBase, RecursiveDestroyTakesSourcesTheRuleLeavesToTheCaller)
{
    ManagerScope scope;
    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "recursive" : "not recursive");
        // Builds a chain of three, with deeper a source of source and source a source of owner.
        KrzObject* owner = KrzObject::Create(scope.manager, "owner");
        KrzObject* source = KrzObject::Create(owner, "source");
        KrzObject* deeper = KrzObject::Create(source, "deeper");
        // Taken once the chain stands: a recursive destroy must remove all 3 objects, a plain one
        // the owner alone.
        const int before = scope->GetObjectCount();
        owner->Destroy(recursive);
        EXPECT_EQ(scope->GetObjectCount(), before - (recursive ? 3 : 1));
        if (!recursive) {
            EXPECT_EQ(source->GetRootProperty().GetDestinationObjectCountAny(), 0);  // disconnected
            EXPECT_TRUE(source->GetRootProperty().IsConnectedSourceObject(deeper));
            // Clears what the plain destroy left over; starting at source, the recursive form
            // takes deeper along.
            source->Destroy(true);
        }
    }
}

TEST(KrzObjectBase, UserDataKeepsOneEntryPerKey)
{
    ManagerScope scope;
    KrzObject* object = KrzObject::Create(scope.manager, "o");
    int a = 0, b = 0;
    object->SetUserDataPointer(7, &a);
    // The same key again replaces the first pointer, so key 7 answers with b, not a.
    object->SetUserDataPointer(7, &b);
    object->SetUserDataPointer(9, &a);
    EXPECT_EQ(object->GetUserDataPointer(7), &b);
    EXPECT_EQ(object->GetUserDataPointer(9), &a);
    EXPECT_EQ(object->GetUserDataPointer(8), nullptr);
    {
        krztest::KrzTestAllocHooks::Install();
        // From here on allocations fail, and key 11 is new, so storing it would need room in the
        // table.
        krztest::KrzTestAllocHooks::FailFrom(0);
        object->SetUserDataPointer(11, &a);  // nothing appended when the table cannot grow
        // Allocations must work again before the checks below, which may allocate themselves.
        krztest::KrzTestAllocHooks::StopFailing();
        krztest::KrzTestAllocHooks::Uninstall();
    }
    EXPECT_EQ(object->GetUserDataPointer(11), nullptr);
    // The failed addition must leave the entries already stored untouched.
    EXPECT_EQ(object->GetUserDataPointer(7), &b);
}

TEST(KrzObjectBase, UrlProperty)
{
    ManagerScope scope;
    TestWidget* widget = scope.NewWidget("w");
    // Works because the widget's class declares a property named "Url".
    EXPECT_TRUE(widget->SetUrl("file:///a.png"));
    EXPECT_STREQ(widget->GetUrl().Text(), "file:///a.png");
    // A plain object has no such property: setting is refused and reading gives an empty text.
    KrzObject* plain = KrzObject::Create(scope.manager, "p");
    EXPECT_FALSE(plain->SetUrl("x"));
    EXPECT_STREQ(plain->GetUrl().Text(), "");
}

TEST(KrzObjectBase, FindPropertyHierarchicalFollowsThePathFromTheRoot)
{
    ManagerScope scope;
    KrzObject* object = KrzObject::Create(scope.manager, "o");
    const KrzDataType& compound = KrzGetBuiltInDataType(KrzBuiltInDataType::Compound);
    // Builds a chain in which each property lies under the one before, so the path to the last has
    // three parts joined by '|'.
    KrzProperty group = KrzProperty::Create(object, compound, "Group");
    KrzProperty inner = KrzProperty::CreateOnPage(group, compound, "Inner");
    KrzProperty leaf = KrzProperty::CreateOnPage(inner, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Leaf");
    ASSERT_TRUE(leaf.IsValid());
    EXPECT_EQ(object->FindPropertyHierarchical("Group|Inner|Leaf"), leaf);
    EXPECT_EQ(object->FindPropertyHierarchical("Group"), group);
    // The second argument turns off case matching; without it the same path is not found, as the
    // loop below checks.
    EXPECT_EQ(object->FindPropertyHierarchical("group|INNER|leaf", false), leaf);
    // Three ways to miss: wrong case, a level left out, and a path that goes on below the last
    // property.
    for (const char* absent : {"group|INNER|leaf", "Group|Leaf", "Group|Inner|Leaf|More"}) {
        EXPECT_FALSE(object->FindPropertyHierarchical(absent).IsValid()) << absent;
    }
}

class NameFilter : public KrzImplementationFilter {
public:
    explicit NameFilter(const char* name) : mName(name) {}
    bool Match(const KrzObject* object) const noexcept override
    {
        // The null test comes first so that the later ones can use the object, and the stored
        // std::string makes the comparison one of characters.
        return object && object->IsA(KrzImplementation::ClassId) && mName == object->GetName();
    }

private:
    std::string mName;
};

TEST(KrzObjectBase, Implementations)
{
    ManagerScope scope;
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scope.manager, "material");
    KrzImplementation* gl = KrzImplementation::Create(scope.manager, "gl");
    KrzImplementation* dx = KrzImplementation::Create(scope.manager, "dx");
    // An implementation has to be connected to the material before it can be its default.
    EXPECT_FALSE(material->SetDefaultImplementation(gl));  // not connected yet
    ASSERT_TRUE(material->AddImplementation(gl));
    ASSERT_TRUE(material->AddImplementation(dx));
    EXPECT_EQ(material->GetImplementationCount(), 2);
    // Implementations are numbered in the order they were added, so dx has index 1.
    EXPECT_EQ(material->GetImplementation(1), dx);
    const NameFilter onlyDx("dx");
    EXPECT_EQ(material->GetImplementationCount(&onlyDx), 1);
    // With a filter the index counts matches only: dx moves from 1 to 0, and index 1 finds
    // nothing.
    EXPECT_EQ(material->GetImplementation(0, &onlyDx), dx);
    EXPECT_EQ(material->GetImplementation(1, &onlyDx), nullptr);
    EXPECT_TRUE(material->SetDefaultImplementation(gl));
    EXPECT_TRUE(material->HasDefaultImplementation());
    // Taking away the default one clears the default too; dx stays connected but does not step in.
    EXPECT_TRUE(material->RemoveImplementation(gl));
    EXPECT_FALSE(material->HasDefaultImplementation());
    EXPECT_EQ(material->GetImplementationCount(), 1);
}

class RecordingHandler : public KrzEventCallback {
public:
    explicit RecordingHandler(std::vector<std::string>* seen) : mSeen(seen) {}
    // Limits the handler to this one event type, which is what makes the cast in HandleEvent
    // valid.
    std::int32_t HandledEventType() const noexcept override { return KrzObjectPropertyChanged::StaticTypeId(); }
    void HandleEvent(const KrzEventBase& event) noexcept override
    {
        // Stores the name as a copy in call order, so the test can check both which properties
        // changed and in what order.
        mSeen->push_back(static_cast<const KrzObjectPropertyChanged&>(event).GetProperty().GetNameText());
    }

private:
    std::vector<std::string>* mSeen;
};

// Typed source and destination queries read short lists end by end and long ones through the
// filtered views: both must give the views' answer, in the views' order, as a list grows past the
// switch and shrinks again, with objects of several classes and property ends mixed in.
TEST(KrzObjectBase, TypedQueriesAgreeWithTheFilteredViewsAtEveryLength)
{
    ManagerScope scope;
    KrzObject* hub = KrzObject::Create(scope.manager, "hub");
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    std::vector<KrzObject*> ends;
    for (int i = 0; i < 14; ++i) {
        const std::string name = "end" + std::to_string(i);
        // Ends 0, 3, 6, 9 and 12 are nodes and the other nine plain objects, so the matches for
        // the node class are spread through the list.
        ends.push_back(i % 3 == 0 ? static_cast<KrzObject*>(KrzNode::Create(scope.manager, name.c_str()))
                                  : KrzObject::Create(scope.manager, name.c_str()));
    }
    const KrzProperty root = hub->GetRootProperty();
    // One class that some of the ends have, one that fits every object, and one that none of them
    // has.
    const KrzClassInfo* classes[] = {&KrzNode::ClassId, &KrzObject::ClassId, &KrzScene::ClassId};
    // A failed ASSERT leaves only this lambda, so the test goes on with the next length.
    const auto expectSameAnswers = [&](const char* when, int length) {
        for (const KrzClassInfo* classId : classes) {
            const KrzObjectFilter filter = KrzObjectFilter::ObjectClass(*classId);
            const int sources = root.GetSourceObjectCount(filter);
            const int destinations = root.GetDestinationObjectCount(filter);
            ASSERT_EQ(hub->GetSrcObjectCount(*classId), sources) << when << length;
            ASSERT_EQ(hub->GetDstObjectCount(*classId), destinations) << when << length;
            // Starts one before the first match and ends one after the last, so indexes out of
            // range must agree with the view too.
            for (int i = -1; i <= sources; ++i)
                EXPECT_EQ(hub->GetSrcObject(*classId, i), root.GetSourceObject(filter, i)) << when << length << ' ' << i;
            for (int i = -1; i <= destinations; ++i)
                EXPECT_EQ(hub->GetDstObject(*classId, i), root.GetDestinationObject(filter, i)) << when << length << ' ' << i;
        }
    };
    expectSameAnswers("empty", 0);
    for (int i = 0; i < 14; ++i) {
        KrzObject* end = ends[static_cast<std::size_t>(i)];
        // True for ends 1, 5, 9 and 13, so the full list has 14 objects and 4 properties in each
        // direction.
        if (i % 4 == 1) {
            // A property end sits between the objects and counts for no class.
            const KrzProperty property = KrzProperty::Create(end, number, "Value");
            ASSERT_TRUE(root.ConnectSourceProperty(property));
            ASSERT_TRUE(root.ConnectDestinationProperty(property));
        }
        ASSERT_TRUE(root.ConnectSourceObject(end));
        ASSERT_TRUE(root.ConnectDestinationObject(end));
        expectSameAnswers("growing ", i);
    }
    // Only the objects leave, oldest first; the four property ends stay, so the last rounds ask
    // about a list that is not empty but matches no class.
    for (int i = 0; i < 14; ++i) {
        KrzObject* end = ends[static_cast<std::size_t>(i)];
        ASSERT_TRUE(root.DisconnectSourceObject(end));
        ASSERT_TRUE(root.DisconnectDestinationObject(end));
        expectSameAnswers("shrinking ", i);
    }
}

// The typed look-ups of a short list test each end themselves: for every class asked (IsA through
// the static and run-time hierarchies, a class no end has, one outside the object classes, the null
// class) they must answer as the view of the class filter does, with reference clones, documents of
// a run-time class and property ends in the list; the container and source node look-ups too, at
// every length up to the longest read end by end.
TEST(KrzObjectBase, ShortListLookUpsAnswerAsTheClassFilterForEveryHierarchy)
{
    // A class outside the object classes, kept until the manager and its objects are gone.
    struct LooseClass {
        KrzClassInfo info{"Loose", KrzClassInfo(), nullptr, nullptr, nullptr};
        // Runs after the manager scope has ended, since this object is declared ahead of it.
        ~LooseClass() { info.Destroy(); }
    } looseClass;
    // Has a null class as its parent, so walking up from it does not reach the object classes.
    const KrzClassInfo loose = looseClass.info;
    ManagerScope scope;
    const KrzClassInfo userNode = scope->RegisterRuntimeClass("UserNode", KrzNode::ClassId, &KrzNode::Allocate,
                                                              "UserNode", nullptr);
    const KrzClassInfo userDocument = scope->RegisterRuntimeClass("UserDocument", KrzDocument::ClassId,
                                                                  &KrzDocument::Allocate, "UserDoc", nullptr);
    ASSERT_FALSE(userNode.IsNull());
    ASSERT_FALSE(userDocument.IsNull());
    KrzScene* scene = KrzScene::Create(scope.manager, "scene");
    KrzNode* node = KrzNode::Create(scope.manager, "node");
    // A reference clone answers with its source's name, so two ends of the list are called "node".
    KrzObject* clone = node->Clone(1, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->IsReferenceClone());
    TestWidget* widget = scope.NewWidget("widget");
    ASSERT_FALSE(loose.IsNull());
    // An object of a class outside the object classes passes no object filter, not even its own class's.
    const KrzClassInfo stray = scope->RegisterRuntimeClass("Stray", loose, &KrzObject::Allocate, "Stray", nullptr);
    ASSERT_FALSE(stray.IsNull());
    // Later checks rely on this order: the three nodes userNode, clone and node come first, then
    // the library ahead of the other documents, and the stray object last.
    std::vector<KrzObject*> ends = {
        scope->CreateObject(userNode, "userNode"), clone,  node, KrzLibrary::Create(scope.manager, "library"),
        scope->CreateObject(userDocument, "userDocument"), scene, KrzObject::Create(scope.manager, "plain"),
        scope->CreateObject(stray, "stray")};
    for (KrzObject* end : ends) ASSERT_NE(end, nullptr);
    // Covers built-in and run-time classes, the widget class that no end has, the class outside
    // the hierarchy, the class below it, and the null class.
    const KrzClassInfo classes[] = {KrzObject::ClassId, KrzNode::ClassId,    userNode,          KrzDocument::ClassId,
                                    KrzScene::ClassId,  KrzLibrary::ClassId, userDocument,      TestWidget::ClassId,
                                    loose,              stray,               KrzClassInfo()};
    KrzObject* hub = KrzObject::Create(scope.manager, "hub");
    const KrzProperty root = hub->GetRootProperty();
    const auto expectFilterAnswers = [&](int length) {
        for (const KrzClassInfo& classId : classes) {
            const KrzObjectFilter filter = KrzObjectFilter::ObjectClass(classId);
            const int sources = root.GetSourceObjectCount(filter);
            const int destinations = root.GetDestinationObjectCount(filter);
            // The null class is given a label of its own here rather than being asked for a name.
            const char* name = classId.IsNull() ? "null" : classId.GetName();
            ASSERT_EQ(hub->GetSrcObjectCount(classId), sources) << name << ' ' << length;
            ASSERT_EQ(hub->GetDstObjectCount(classId), destinations) << name << ' ' << length;
            for (int i = 0; i <= sources; ++i)
                EXPECT_EQ(hub->GetSrcObject(classId, i), root.GetSourceObject(filter, i)) << name << ' ' << i;
            for (int i = 0; i <= destinations; ++i)
                EXPECT_EQ(hub->GetDstObject(classId, i), root.GetDestinationObject(filter, i)) << name << ' ' << i;
        }
        // The single look-ups for scene, document and library must return the first match in the
        // destination list, or null where there is none.
        const auto first = [&](const KrzClassInfo& classId) {
            return root.GetDestinationObject(KrzObjectFilter::ObjectClass(classId), 0);
        };
        EXPECT_EQ(static_cast<KrzObject*>(hub->GetScene()), first(KrzScene::ClassId)) << length;
        EXPECT_EQ(static_cast<KrzObject*>(hub->GetDocument()), first(KrzDocument::ClassId)) << length;
        EXPECT_EQ(static_cast<KrzObject*>(hub->GetLibrary()), first(KrzLibrary::ClassId)) << length;
        const int objects = root.GetSourceObjectCountAny();
        for (const char* name : {"node", "userNode", "scene", "plain", "missing"}) {
            // Covers starts from below zero, which count as 0, to beyond the last object, where
            // nothing can be found.
            for (int start = -1; start <= objects + 1; ++start) {
                KrzObject* expected = nullptr;
                // Works out the answer the slow way. For "node" a start of 0 finds the clone at
                // index 1, since it has the same name, and a start of 2 finds the node itself.
                for (int i = start < 0 ? 0 : start; i < objects && !expected; ++i) {
                    KrzObject* source = root.GetSourceObjectAt(i);
                    // The name alone is not enough: "plain" is in the list but is no node, so the
                    // expected answer stays null.
                    if (source->IsA(KrzNode::ClassId) && std::string(source->GetName()) == name) expected = source;
                }
                EXPECT_EQ(static_cast<KrzObject*>(hub->FindSourceNode(name, start)), expected)
                    << name << ' ' << start << ' ' << length;
            }
        }
    };
    // A property end first: it counts for no class.
    const KrzProperty property = KrzProperty::Create(widget, KrzGetDataTypeFromName("Number"), "Value");
    ASSERT_TRUE(root.ConnectSourceProperty(property));
    ASSERT_TRUE(root.ConnectDestinationProperty(property));
    expectFilterAnswers(1);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        ASSERT_TRUE(root.ConnectSourceObject(ends[i]));
        ASSERT_TRUE(root.ConnectDestinationObject(ends[i]));
        // The length is the property end plus the i + 1 objects connected so far, which makes 2 in
        // the first round.
        expectFilterAnswers(static_cast<int>(i) + 2);
    }
    ASSERT_EQ(root.GetDestinationCount(), 9);  // the last end took the list past those read end by end
    EXPECT_EQ(hub->GetDstObject(KrzDocument::ClassId, 0), ends[3]);  // the library, the first document
    // The matches are userNode, clone and node in that order, so index 1 is the clone and the
    // count is 3.
    EXPECT_EQ(hub->GetDstObject(KrzNode::ClassId, 1), clone);
    EXPECT_EQ(hub->GetDstObjectCount(KrzNode::ClassId), 3);
    // Taking the ends off from the front changes the first match as the list shrinks, which puts
    // the single look-ups to the test again.
    for (std::size_t i = 0; i < ends.size(); ++i) {
        ASSERT_TRUE(root.DisconnectDestinationObject(ends[i]));
        ASSERT_TRUE(root.DisconnectSourceObject(ends[i]));
        // After i + 1 of the 8 objects are gone, 8 - i ends remain with the property: 8 in the
        // first round and 1 in the last.
        expectFilterAnswers(static_cast<int>(ends.size() - i));
    }
}

TEST(KrzObjectBase, WrittenPropertiesAreAnnouncedToTheObjectsHandlers)
{
    ManagerScope scope;
    std::vector<std::string> seen;
    TestWidget* widget = scope.NewWidget("w");
    ASSERT_TRUE(widget->GetEventHandlers().AddHandler(KrzNewEventHandler<RecordingHandler>(&seen)));
    EXPECT_TRUE(seen.empty());  // declaring sent nothing
    // Both writes must reach the handler, the direct one to the property and the one made through
    // SetUrl, in the order they were made.
    widget->Size().SetDouble(5.0);
    widget->SetUrl("u");
    EXPECT_EQ(seen, (std::vector<std::string>{"Size", "Url"}));
}

} // namespace
