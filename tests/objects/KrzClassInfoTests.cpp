// Class records: identity, the class tree, inherited names and instance counts.
#include "objects/KrzClassInfo.h"

#include <gtest/gtest.h>

using namespace krzsdk;

namespace {

// Gives back the address of a function-local static, so repeated calls return the same non-null
// pointer. The tests compare that pointer and never read through it, since no object lives there.
KrzObject* AllocateMarker(KrzManager*, const char*, KrzObject*)
{
    static int marker;
    return reinterpret_cast<KrzObject*>(&marker);
}

struct ClassTree {
    // Members are initialised in declaration order and each initialiser reads its parent record,
    // so a parent has to be declared above its children.
    KrzClassInfo object{"KrzObject", KrzClassInfo(), nullptr, "Object", nullptr};
    KrzClassInfo geometryBase{"KrzGeometryBase", object, nullptr, "Geometry", nullptr};
    KrzClassInfo geometry{"KrzGeometry", geometryBase, nullptr, nullptr, nullptr};
    KrzClassInfo node{"KrzNode", object, AllocateMarker, "Model", "Mesh"};
    ClassTree()
    {
        // Prefixes are set on object and node alone. KrzGeometry must therefore find "Object::"
        // two levels up, while KrzNode answers with its own "Model::".
        object.SetObjectTypePrefix("Object::");
        node.SetObjectTypePrefix("Model::");
    }
    ~ClassTree()
    {
        // Goes from derived to base, so no record is destroyed while a record below it still
        // exists.
        for (KrzClassInfo* info : {&node, &geometry, &geometryBase, &object}) info->Destroy();
    }
};

} // namespace

TEST(KrzClassInfoTest, ClassTreeAndInheritedNames)
{
    ClassTree tree;
    EXPECT_STREQ(tree.geometry.GetName(), "KrzGeometry");
    EXPECT_EQ(tree.geometry.GetParent(), tree.geometryBase);
    EXPECT_STREQ(tree.geometry.GetFileTypeName(true), "Geometry");
    // KrzGeometry was given no type name, so without the search through its parents the answer is
    // an empty string, not null.
    EXPECT_STREQ(tree.geometry.GetFileTypeName(false), "");
    EXPECT_STREQ(tree.node.GetFileSubTypeName(), "Mesh");
    EXPECT_STREQ(tree.geometry.GetObjectTypePrefix(), "Object::");
    EXPECT_STREQ(tree.node.GetObjectTypePrefix(), "Model::");
    EXPECT_TRUE(tree.node.Is(tree.object));
    EXPECT_TRUE(tree.node.Is(tree.node));
    EXPECT_FALSE(tree.object.Is(tree.node));
    EXPECT_FALSE(tree.geometry.Is(tree.node));
    EXPECT_FALSE(KrzClassInfo().Is(tree.object));
    EXPECT_EQ(tree.node.Allocate(nullptr, "n", nullptr), AllocateMarker(nullptr, nullptr, nullptr));
    // No allocator is inherited or set here, so the result is null until SetAllocator supplies one
    // below.
    EXPECT_EQ(tree.geometry.Allocate(nullptr, "g", nullptr), nullptr);
    EXPECT_TRUE(tree.geometry.SetAllocator(AllocateMarker));
    EXPECT_NE(tree.geometry.Allocate(nullptr, "g", nullptr), nullptr);
    EXPECT_FALSE(tree.node.GetRootProperty()->IsValid());
}

TEST(KrzClassInfoTest, InstanceCountsAreOwnPerClass)
{
    ClassTree tree;
    // Counts on the child and then reads the parent too: three increases on node must leave object
    // at 0.
    for (int i = 0; i < 3; ++i) tree.node.IncreaseInstanceCount();
    EXPECT_EQ(tree.node.GetInstanceCount(), 3);
    for (int i = 0; i < 3; ++i) tree.node.DecreaseInstanceCount();
    EXPECT_EQ(tree.node.GetInstanceCount(), 0);
    EXPECT_EQ(tree.object.GetInstanceCount(), 0);
}

TEST(KrzClassInfoTest, NullIdAnswersNeutrally)
{
    KrzClassInfo none;
    EXPECT_STREQ(none.GetName(), "");
    EXPECT_STREQ(none.GetFileTypeName(true), "");
    EXPECT_STREQ(none.GetObjectTypePrefix(), "");
    EXPECT_EQ(none.GetRootProperty(), nullptr);
    EXPECT_FALSE(none.SetFileTypeName("x"));
    EXPECT_FALSE(none.SetAllocator(AllocateMarker));
    EXPECT_EQ(none.IncreaseInstanceCount(), 0);
    EXPECT_EQ(none.Allocate(nullptr, "x", nullptr), nullptr);
    // Destroying a null id has to be harmless and leave it null.
    none.Destroy();
    EXPECT_TRUE(none.IsNull());
}
