// Test fixtures for the property layer: the name pool for a test's length, and an owner double
// standing in for the object base. The double is reached through the owner link the object
// layer installs in the real SDK; it records every notification and refuses on demand.
#pragma once

#include "foundation/KrzNamePool.h"
#include "objects/KrzProperty.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "objects/KrzPropertyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krztest {

class PropertyOwnerDouble {
public:
    struct Notification {
        int code;
        krzsdk::KrzPropertyRef property;
    };

    PropertyOwnerDouble() { mRoot = krzsdk::KrzPropertyTable::CreateEmpty(); Attach(); }
    explicit PropertyOwnerDouble(const krzsdk::KrzPropertyRef& templateRoot)
    {
        mRoot = krzsdk::KrzPropertyTable::CreateInstance(templateRoot);
        Attach();
    }
    ~PropertyOwnerDouble()
    {
        if (mRoot.IsValid()) mRoot.Destroy();
    }
    PropertyOwnerDouble(const PropertyOwnerDouble&) = delete;
    PropertyOwnerDouble& operator=(const PropertyOwnerDouble&) = delete;

    krzsdk::KrzObject* AsObject() { return reinterpret_cast<krzsdk::KrzObject*>(this); }
    static PropertyOwnerDouble* From(const krzsdk::KrzObject* object)
    {
        return reinterpret_cast<PropertyOwnerDouble*>(const_cast<krzsdk::KrzObject*>(object));
    }
    krzsdk::KrzProperty Root() const { return krzsdk::KrzProperty(mRoot); }
    krzsdk::KrzPropertyRef& RootRef() { return mRoot; }

    bool constructed = true;
    bool refuse[3] = {false, false, false};
    bool answerToWritten = true;
    std::string name = "owner";
    krzsdk::KrzPropertyEvaluator* evaluator = nullptr;
    std::vector<Notification> notifications;

    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& n : notifications) codes.push_back(n.code);
        return codes;
    }

    static const krzsdk::KrzPropertyOwnerLink kLink;

private:
    void Attach()
    {
        if (mRoot.IsValid()) mRoot.SetOwner(AsObject());
    }
    krzsdk::KrzPropertyRef mRoot;
};

// Creates the name pool and installs the owner link for each test; removes both afterwards.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(krzsdk::KrzNamePool::Create());
        krzsdk::KrzSetPropertyOwnerLink(&PropertyOwnerDouble::kLink);
    }
    void TearDown() override
    {
        krzsdk::KrzSetPropertyOwnerLink(nullptr);
        krzsdk::KrzNamePool::Destroy();
    }
};

} // namespace krztest
