// Object records of version 7 files without a whole read: the class of unknown records, the
// creation routine by class, definition name and reference clone, and the property template.
#include "formats/native7/KrzV7ObjectRecords.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <string>

using namespace krzsdk;

namespace {

class V7ObjectRecords : public ::testing::Test {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    KrzProperty AddNumber(KrzObject* object, const char* name, double value)
    {
        KrzProperty property = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), name);
        property.SetDouble(value);
        return property;
    }

    KrzManager* manager = nullptr;
};

} // namespace

TEST_F(V7ObjectRecords, FindClassForRecordSearchesInOrderAndMakesOneClassPerPair)
{
    struct Case {
        const char* typeWord;
        const char* subtype;
        const KrzClassInfo* parent;
        const char* className;
    };
    const Case cases[] = {
        {"Geometry", "Shape", &KrzGeometry::ClassId, "KrzShape"},       // the pair's class
        {"Whatever", "KrzNode", &KrzObject::ClassId, "KrzNode"},        // the subtype as a class name
        {"KrzMesh", "NoSuchSubtype", &KrzGeometry::ClassId, "KrzMesh"},  // the type word as a class name
        {"OOX", "oo", &KrzObject::ClassId, "OOX_oo"},
        {"Deformer", "Twist", &KrzDeformer::ClassId, "Deformer_Twist"},
    };
    for (const Case& c : cases) {
        const KrzClassInfo found = FindClassForRecord(manager, c.typeWord, c.subtype, *c.parent);
        ASSERT_FALSE(found.IsNull()) << c.typeWord;
        EXPECT_STREQ(found.GetName(), c.className) << c.typeWord << " " << c.subtype;
    }

    // Two records of one unknown pair share one class made at run time, typed for the file.
    const KrzClassInfo first = FindClassForRecord(manager, "Deformer", "Twist", KrzDeformer::ClassId);
    const KrzClassInfo second = FindClassForRecord(manager, "Deformer", "Twist", KrzDeformer::ClassId);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.GetParent(), KrzDeformer::ClassId);
    EXPECT_STREQ(first.GetFileTypeName(false), "Deformer");
    EXPECT_STREQ(first.GetFileSubTypeName(), "Twist");
    KrzObject* a = manager->CreateObject(first, "a");
    KrzObject* b = manager->CreateObject(second, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetRuntimeClassInfo(), first);
    EXPECT_TRUE(b->IsA(KrzDeformer::ClassId));

    EXPECT_TRUE(FindClassForRecord(nullptr, "A", "B", KrzObject::ClassId).IsNull());
}

TEST_F(V7ObjectRecords, RuntimeClassesAreCappedPerRead)
{
    std::int32_t made = kKrzV7RuntimeClassesPerRead - 2;
    KrzStatus status;
    EXPECT_STREQ(FindClassForRecord(manager, "Cap", "One", KrzObject::ClassId, &made, &status).GetName(), "Cap_One");
    EXPECT_STREQ(FindClassForRecord(manager, "Cap", "Two", KrzObject::ClassId, &made, &status).GetName(), "Cap_Two");
    // Known names cost nothing; a third new one is read as the parent class.
    EXPECT_STREQ(FindClassForRecord(manager, "Cap", "One", KrzObject::ClassId, &made, &status).GetName(), "Cap_One");
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(FindClassForRecord(manager, "Cap", "Three", KrzObject::ClassId, &made, &status), KrzObject::ClassId);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_TRUE(KrzManager::FindClass("Cap_Three").IsNull());
}

TEST_F(V7ObjectRecords, CreationByReferenceDefinitionOrClass)
{
    // A referenced object of the class is cloned by reference and takes the record's name.
    KrzNode* source = KrzNode::Create(manager, "source");
    KrzObject* clone = CreateObjectOfClass<KrzNode>(manager, "clone", source, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetReferencedObject(), source);
    EXPECT_STREQ(clone->GetName(), "clone");
    EXPECT_STREQ(clone->GetInitialName(), "clone");

    // A referenced object of another class is not used.
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzNode* fresh = CreateObjectOfClass<KrzNode>(manager, "fresh", mesh, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetReferencedObject(), nullptr);
    EXPECT_EQ(fresh->GetRuntimeClassInfo(), KrzNode::ClassId);

    // A definition class is used only when it is one of the class.
    const KrzClassInfo definition = manager->RegisterRuntimeClass("V7TestTextureDefinition", KrzFileTexture::ClassId,
                                                                  KrzFileTexture::ClassId.GetRecord()->allocate,
                                                                  nullptr, nullptr);
    KrzFileTexture* texture = CreateObjectOfClass<KrzFileTexture>(manager, "t", nullptr, nullptr, "V7TestTextureDefinition");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetRuntimeClassInfo(), definition);
    KrzFileTexture* plain = CreateObjectOfClass<KrzFileTexture>(manager, "p", nullptr, nullptr, "KrzNode");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetRuntimeClassInfo(), KrzFileTexture::ClassId);
    KrzFileTexture* unnamed = CreateObjectOfClass<KrzFileTexture>(manager, "u", nullptr, nullptr, "");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetRuntimeClassInfo(), KrzFileTexture::ClassId);

    // The generic road clones whatever is referenced.
    KrzObject* generic = KrzV7CreateGenericObject(manager, KrzObject::ClassId, "g", mesh, nullptr);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->GetReferencedObject(), mesh);
    EXPECT_STREQ(generic->GetName(), "g");
}

TEST_F(V7ObjectRecords, TemplateGivesOwnValuesAndFlagsToObjectsThatHaveNone)
{
    KrzObject* templateObject = KrzObject::Create(manager, "template");
    AddNumber(templateObject, "shared", 3);
    AddNumber(templateObject, "kept", 4);
    KrzProperty group = KrzProperty::Create(templateObject, KrzGetBuiltInDataType(KrzBuiltInDataType::Compound), "group");
    KrzProperty::CreateOnPage(group, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "inner").SetDouble(5);
    KrzProperty flagged = AddNumber(templateObject, "flagged", 1);
    flagged.ModifyFlag(KrzV7PropertyFlags::Hidden, true);

    KrzObject* object = KrzObject::Create(manager, "object");
    AddNumber(object, "kept", 40);
    KrzV7ApplyTemplateObject(templateObject, object);
    EXPECT_EQ(object->FindProperty("shared").GetDouble(), 3);
    EXPECT_EQ(object->FindProperty("kept").GetDouble(), 40);  // its own value stays
    EXPECT_EQ(object->FindPropertyHierarchical("group|inner").GetDouble(), 5);
    EXPECT_TRUE(object->FindProperty("flagged").GetFlag(KrzV7PropertyFlags::Hidden));
    EXPECT_EQ(object->FindPropertyHierarchical("group").GetType(), KrzTypeCode::None);

    // A class property showing its class default takes the template's own value.
    KrzNode* nodeTemplate = KrzNode::Create(manager, "nodeTemplate");
    KrzProperty visibility = nodeTemplate->FindProperty("Visibility");
    ASSERT_TRUE(visibility.IsValid());
    visibility.SetDouble(0.25);
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzV7ApplyTemplateObject(nodeTemplate, node);
    EXPECT_EQ(node->FindProperty("Visibility").GetDouble(), 0.25);
    KrzNode* other = KrzNode::Create(manager, "other");
    EXPECT_NE(other->FindProperty("Visibility").GetDouble(), 0.25);
}
