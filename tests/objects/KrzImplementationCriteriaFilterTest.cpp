// Implementation filters: patterns matched byte for byte or accepting anything, refusal of objects
// that are not implementations, the library-asset test and the library-asset object filter.
#include "objects/KrzDataType.h"
#include "scene/scene/KrzImplementationCriteriaFilter.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

using namespace krzsdk;

namespace {

// Builds implementations and other objects in a fresh manager, then compares the filters' answers
// with tables of expected results. SetUp makes the manager before a test body and TearDown
// destroys it afterwards, so the tests leave their objects to it and destroy none by hand.
// MakeImplementation supplies objects with chosen texts, which go either straight to Match and
// Rejects or onto a material whose implementation queries take a filter. The last test needs no
// such texts: it checks one object per class against both the library-asset function and the
// object filter.
class ImplementationFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override { manager->Destroy(); }

    // An implementation with the four texts; a null text leaves that property at its default.
    KrzImplementation* MakeImplementation(const char* renderApi, const char* renderApiVersion,
                                          const char* language, const char* languageVersion)
    {
        KrzImplementation* implementation = KrzImplementation::Create(manager, "impl");
        // The checks here are EXPECT rather than ASSERT because GoogleTest's fatal assertions need
        // a function returning void.
        EXPECT_NE(implementation, nullptr);
        const KrzDataType text = KrzDataType::FromTypeCode(KrzTypeCode::KString);
        EXPECT_TRUE(text.IsValid());
        const struct {
            const char* name;
            const char* value;
        } values[] = {{"RenderAPI", renderApi},
                      {"RenderAPIVersion", renderApiVersion},
                      {"ShaderLanguage", language},
                      {"ShaderLanguageVersion", languageVersion}};
        for (const auto& value : values) {
            // Null and empty differ: for null no property is created, while "" creates one and
            // stores an empty text in it. That is what separates emptyApi from bare in the pattern
            // test.
            if (!value.value) continue;
            KrzProperty property = KrzProperty::Create(implementation, text, value.name);
            EXPECT_TRUE(property.IsValid());
            EXPECT_TRUE(property.SetString(KrzString(value.value)));
        }
        return implementation;
    }

    KrzManager* manager = nullptr;
};

TEST_F(ImplementationFilterTest, PatternsAcceptExactValuesOrAnything)
{
    KrzImplementation* gl = MakeImplementation("OpenGL", "4.5", "GLSL", "450");
    KrzImplementation* glLower = MakeImplementation("opengl", "4.5", "GLSL", "450");
    KrzImplementation* emptyApi = MakeImplementation("", "4.5", "GLSL", "450");
    KrzImplementation* bare = MakeImplementation(nullptr, nullptr, nullptr, nullptr);

    struct Row {
        const char* patterns[4];  // render API, its version, shading language, its version
        bool gl, glLower, emptyApi, bare;
    };
    // The last two rows fix the limits of matching. "45" does not accept "450", so a pattern must
    // equal the whole text and not just its start, and "**" is not a wildcard but an ordinary text
    // that none of the four objects holds.
    const Row rows[] = {
        {{"*", "*", "*", "*"}, true, true, true, true},
        {{"OpenGL", "*", "*", "*"}, true, false, false, false},
        // An implementation left without texts keeps its declared defaults ("MentalRay", "MentalRaySL").
        {{"", "*", "*", "*"}, false, false, true, false},
        {{"MentalRay", "", "MentalRaySL", ""}, false, false, false, true},
        {{"*", "4.5", "GLSL", "450"}, true, true, true, false},
        {{"OpenGL", "4.5", "GLSL", "450"}, true, false, false, false},
        {{"OpenGL", "4.5", "HLSL", "450"}, false, false, false, false},
        {{"*", "*", "*", "45"}, false, false, false, false},
        {{"**", "*", "*", "*"}, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.patterns[0] << "|" << row.patterns[1] << "|" << row.patterns[2]
                                        << "|" << row.patterns[3]);
        const KrzImplementationCriteriaFilter filter(row.patterns[0], row.patterns[1], row.patterns[2],
                                                     row.patterns[3]);
        const struct {
            KrzImplementation* implementation;
            bool expected;
        } cases[] = {{gl, row.gl}, {glLower, row.glLower}, {emptyApi, row.emptyApi}, {bare, row.bare}};
        for (const auto& each : cases) {
            EXPECT_EQ(filter.Match(each.implementation), each.expected);
            // Rejects must be the exact opposite of Match, so one expected value serves both
            // checks.
            EXPECT_EQ(filter.Rejects(each.implementation), !each.expected);
        }
    }
}

TEST_F(ImplementationFilterTest, ObjectsThatAreNotImplementationsAreRefused)
{
    // With four wildcards no text can cause a refusal, so a false answer below comes from the
    // object's class or from the null pointer.
    const KrzImplementationCriteriaFilter any("*", "*", "*", "*");
    KrzSurfacePhong* material = KrzSurfacePhong::Create(manager, "material");
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(any.Match(material));
    EXPECT_TRUE(any.Rejects(material));
    EXPECT_FALSE(any.Match(nullptr));
    EXPECT_TRUE(any.Rejects(nullptr));

    // The implementation queries of an object count only what the filter accepts, in order.
    KrzImplementation* gl = MakeImplementation("OpenGL", "4.5", "GLSL", "450");
    KrzImplementation* dx = MakeImplementation("DirectX", "11", "HLSL", "5.0");
    ASSERT_TRUE(material->AddImplementation(gl));
    ASSERT_TRUE(material->AddImplementation(dx));
    const KrzImplementationCriteriaFilter directX("DirectX", "*", "*", "*");
    EXPECT_EQ(material->GetImplementationCount(&any), 2);
    EXPECT_EQ(material->GetImplementationCount(&directX), 1);
    // The index counts accepted implementations, not positions on the material: dx was added
    // second, yet it is number 0 through this filter because gl is skipped. Index 1 is then past
    // the end and gives null.
    EXPECT_EQ(material->GetImplementation(0, &directX), dx);
    EXPECT_EQ(material->GetImplementation(1, &directX), nullptr);
}

TEST_F(ImplementationFilterTest, LibraryAssetsAreLightsMaterialsAndTextures)
{
    // The two expected columns are separate because the function and the filter disagree on one
    // row: the environment is no library asset but still passes the filter.
    struct Row {
        KrzObject* object;
        bool asset;
        bool inFilter;
    };
    const Row rows[] = {
        {KrzSurfacePhong::Create(manager, "phong"), true, true},
        {KrzSurfaceMaterial::Create(manager, "material"), true, true},
        {KrzFileTexture::Create(manager, "file"), true, true},
        {KrzLight::Create(manager, "light"), true, true},
        {KrzEnvironment::Create(manager, "environment"), false, true},
        {KrzNode::Create(manager, "node"), false, false},
        {KrzImplementation::Create(manager, "implementation"), false, false},
    };
    const KrzObjectFilter assets = KrzMakeLibraryAssetFilter();
    ASSERT_FALSE(assets.IsNull());
    for (const Row& row : rows) {
        // Stops before GetName on the next line would go through a null pointer.
        ASSERT_NE(row.object, nullptr);
        SCOPED_TRACE(row.object->GetName());
        EXPECT_EQ(KrzIsLibraryAsset(row.object), row.asset);
        // The filter is given the handle of the object's root property, whereas KrzIsLibraryAsset
        // takes the object itself.
        EXPECT_EQ(assets.Evaluate(row.object->GetRootProperty().GetHandle()), row.inFilter);
    }
    EXPECT_FALSE(KrzIsLibraryAsset(nullptr));
}

} // namespace
