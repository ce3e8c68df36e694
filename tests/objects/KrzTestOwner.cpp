/*
 * Lets a TestOwner pass as a scene object by casting its address to KrzObject* and back. Such a
 * pointer is not a real KrzObject, so it may be used only through the functions in the two link
 * tables, which cast it back before they touch it. TestOwnerLinks puts these tables in place
 * first; a TestOwner then attaches itself to its property table, and connection notifications
 * reach it through Notify.
 */
#include "KrzTestOwner.h"

#include "foundation/KrzNamePool.h"
#include "objects/KrzPropertyTable.h"

#include <ostream>

using namespace krzsdk;

namespace krztest {

const TestClasses& GetTestClasses()
{
    // A local static is initialised once, on the first call, even with several threads. Parents
    // are built before the classes that name them.
    static const TestClasses classes = [] {
        TestClasses c;
        c.object = KrzClassInfo("KrzObject", KrzClassInfo(), nullptr, nullptr, nullptr);
        c.node = KrzClassInfo("KrzNode", c.object, nullptr, "Model", nullptr);
        c.mesh = KrzClassInfo("KrzMesh", c.node, nullptr, "Geometry", "Mesh");
        c.scene = KrzClassInfo("KrzScene", c.object, nullptr, "Scene", nullptr);
        return c;
    }();
    return classes;
}

// GoogleTest uses this operator to print notes when a comparison fails, for example "a:2/0(failed)
// a->b.size".
std::ostream& operator<<(std::ostream& out, const ConnectionNote& note)
{
    return out << note.owner << ":" << note.kind << "/" << note.direction << (note.succeeded ? "" : "(failed)")
               << " " << note.source << "->" << note.destination;
}

namespace {

// A null or invalid end gives "?", a root property (id 0) gives just the owner's name, and others
// give "owner.property". A table without an owner gives "?.property".
std::string EndName(const KrzProperty* end)
{
    if (end == nullptr || !end->IsValid()) return "?";
    KrzObject* owner = end->GetHandle().GetOwner();
    std::string name = owner ? TestOwner::From(owner)->name : "?";
    if (end->GetHandle().GetId() != 0) name += std::string(".") + end->GetHandle().GetName();
    return name;
}

// The note is written before the answer is worked out, so refused notifications are logged too. A
// null log turns off recording but not refusal.
bool Notify(KrzObject* object, KrzConnectNotification* notification)
{
    TestOwner* owner = TestOwner::From(object);
    if (owner->log) {
        owner->log->push_back({owner->name, notification->kind, notification->direction, notification->succeeded,
                               EndName(notification->source), EndName(notification->destination)});
    }
    return owner->refusedKinds.count(notification->kind) == 0;
}

KrzClassInfo ClassOf(const KrzObject* object) { return TestOwner::From(object)->classInfo; }
KrzClassInfo ObjectBase() { return GetTestClasses().object; }
bool IsConstructed(const KrzObject*) { return true; }
bool PropertyNotify(KrzObject*, int, const KrzProperty&) { return true; }
const char* NameOf(const KrzObject* object) { return TestOwner::From(object)->name.c_str(); }
KrzPropertyRef RootOf(KrzObject* object) { return TestOwner::From(object)->Root().GetHandle(); }
KrzPropertyEvaluator* NoEvaluator(KrzObject*) { return nullptr; }

// The links are installed by address, so these tables must outlive their use; namespace scope sees
// to that.
const KrzPropertyOwnerLink gPropertyLink{IsConstructed, PropertyNotify, NameOf, RootOf, NoEvaluator};
const KrzConnectionOwnerLink gConnectionLink{Notify, ClassOf, ObjectBase, nullptr, nullptr};

} // namespace

TestOwner::TestOwner(const char* ownerName, const KrzClassInfo& ownerClass, std::vector<ConnectionNote>* ownerLog)
    : name(ownerName), classInfo(ownerClass), log(ownerLog), mRoot(KrzPropertyTable::CreateEmpty())
{
    // The table may be missing, so this and the methods below test for it before using it.
    if (mRoot.GetTable()) mRoot.GetTable()->SetOwner(Object());
}

TestOwner::~TestOwner() { DestroyTable(); }

KrzProperty TestOwner::AddProperty(const char* propertyName)
{
    if (!mRoot.GetTable()) return KrzProperty();
    // The parent is id 0, the root. A negative id means that the property was not made, and the
    // caller gets an empty KrzProperty.
    const std::int32_t id = mRoot.GetTable()->CreateProperty(0, propertyName, KrzTypeCode::Number);
    return id < 0 ? KrzProperty() : KrzProperty(KrzPropertyRef(mRoot.GetTable(), id));
}

void TestOwner::DestroyTable()
{
    if (mRoot.GetTable()) mRoot.Destroy();
    // Clearing the reference lets the destructor call this again after a test has already
    // destroyed the table.
    mRoot = KrzPropertyRef();
}

TestOwnerLinks::TestOwnerLinks()
    : mPreviousProperty(KrzGetPropertyOwnerLink()), mPreviousConnection(KrzGetConnectionOwnerLink())
{
    // Builds the class records now, so their memory does not fall into a test's own count.
    GetTestClasses();
    // Property names live in the name pool; the root's empty name is interned before any test
    // counts allocations.
    mCreatedPool = !KrzNamePool::Exists() && KrzNamePool::Create();
    KrzNamePool::Intern("");
    KrzSetPropertyOwnerLink(&gPropertyLink);
    KrzSetConnectionOwnerLink(&gConnectionLink);
}

TestOwnerLinks::~TestOwnerLinks()
{
    KrzSetPropertyOwnerLink(mPreviousProperty);
    KrzSetConnectionOwnerLink(mPreviousConnection);
    // A pool that existed before belongs to someone else and stays.
    if (mCreatedPool) KrzNamePool::Destroy();
}

} // namespace krztest
