// A stand-in for scene objects in the object-model tests: an owner of one property table with a
// class record and a name, which records every connection notification it receives and refuses
// the kinds it is told to. TestOwnerLinks installs the owner links that route to it.
#pragma once

#include "objects/KrzClassInfo.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/KrzProperty.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "objects/KrzPropertyRef.h"

#include <set>
#include <string>
#include <vector>

namespace krztest {

// "KrzObject" <- "KrzNode" <- "KrzMesh", and "KrzScene" under "KrzObject"; built once per process.
struct TestClasses {
    krzsdk::KrzClassInfo object, node, mesh, scene;
};
const TestClasses& GetTestClasses();

struct ConnectionNote {
    std::string owner;
    int kind;
    int direction;
    bool succeeded;
    std::string source;       // name of the source end ("owner" or "owner.property")
    std::string destination;
    bool operator==(const ConnectionNote&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ConnectionNote& note);

class TestOwner {
public:
    TestOwner(const char* name, const krzsdk::KrzClassInfo& classInfo, std::vector<ConnectionNote>* log);
    ~TestOwner();
    TestOwner(const TestOwner&) = delete;
    TestOwner& operator=(const TestOwner&) = delete;

    krzsdk::KrzObject* Object() { return reinterpret_cast<krzsdk::KrzObject*>(this); }
    static TestOwner* From(const krzsdk::KrzObject* object)
    {
        return reinterpret_cast<TestOwner*>(const_cast<krzsdk::KrzObject*>(object));
    }
    krzsdk::KrzProperty Root() const { return krzsdk::KrzProperty(mRoot); }
    krzsdk::KrzProperty AddProperty(const char* name);
    // Destroys the table now (its connections go with it).
    void DestroyTable();

    std::string name;
    krzsdk::KrzClassInfo classInfo;
    std::set<int> refusedKinds;
    std::vector<ConnectionNote>* log;

private:
    krzsdk::KrzPropertyRef mRoot;
};

// Installs both owner links (and the name pool, when none exists) for its scope and restores the
// previous state. Declare it before any owner so that the owners' tables go first.
class TestOwnerLinks {
public:
    TestOwnerLinks();
    ~TestOwnerLinks();

private:
    const krzsdk::KrzPropertyOwnerLink* mPreviousProperty;
    const krzsdk::KrzConnectionOwnerLink* mPreviousConnection;
    bool mCreatedPool = false;
};

} // namespace krztest
