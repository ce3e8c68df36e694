/*
 * Checks how a container creates its template, which properties the two declare, and how extended
 * template names are read from XML. The fixture writes temporary XML files and holds the array of
 * names that parsing fills. ParseTemplate appends to that array without clearing it, so the
 * expected counts build up within a test. The appended strings belong to the caller, and the
 * fixture releases them at the end.
 */
#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "scene/scene/KrzContainer.h"

#include "KrzSceneTestSupport.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

class ContainerTest : public krztest::SceneTest {
protected:
    void TearDown() override
    {
        for (const std::string& path : files) std::remove(path.c_str());
        // The strings live in memory from the library's allocator, so each needs an explicit
        // destructor call followed by KrzFree; delete would not match. Free then releases the
        // array's own storage.
        for (KrzString* name : names) {
            name->~KrzString();
            KrzFree(name);
        }
        names.Free();
        krztest::SceneTest::TearDown();
    }
    std::string Write(const char* text)
    {
        // The process id keeps parallel runs apart, and the number of files written so far keeps
        // names distinct within one test.
        std::string path = "krz_template_" + std::to_string(getpid()) + "_" + std::to_string(files.size()) + ".xml";
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fputs(text, file);
        std::fclose(file);
        files.push_back(path);
        return path;
    }
    std::vector<std::string> files;
    KrzArray<KrzString*> names;
};

} // namespace

TEST_F(ContainerTest, AContainerMakesItsTemplateAndDeclaresItsProperties)
{
    KrzContainer* container = KrzContainer::Create(manager, "box");
    ASSERT_NE(container, nullptr);
    KrzContainerTemplate* templ = container->GetContainerTemplate();
    ASSERT_NE(templ, nullptr);
    EXPECT_STREQ(templ->GetName(), "box");
    for (const char* name : {"containerTemplateName", "containerTemplatePath", "containerTemplatePackageName",
                             "containerTemplateVersion"}) {
        EXPECT_STREQ(templ->FindProperty(name).GetString().Text(), "") << name;
    }
    EXPECT_TRUE(container->FindProperty("templatePath").IsValid());
    const KrzPropertyRef text = KrzGetBuiltInDataType(KrzBuiltInDataType::KString);
    const KrzProperty made = container->CreateProperty("extra", text, "Extra");
    EXPECT_TRUE(made.IsValid());
    // Asking for an existing name returns the property already there, so the label "Again" creates
    // nothing new.
    EXPECT_EQ(container->CreateProperty("extra", text, "Again"), made);

    KrzSceneReference* reference = KrzSceneReference::Create(manager, "ref");
    EXPECT_EQ(reference->ReferenceDepth.GetInt(), 0);
    EXPECT_FALSE(reference->IsLoaded.GetBool());
    EXPECT_FALSE(reference->IsActiveProxy.GetBool());
    EXPECT_STREQ(reference->ProxyTag.GetString().Text(), "");
}

TEST_F(ContainerTest, ExtendedTemplatesComeInFileOrder)
{
    KrzContainerTemplate* templ = KrzContainerTemplate::Create(manager, "t");
    // Only lower-case extends elements inside template count. That leaves "base", an empty name
    // for the element without the attribute, and "more". The capitalised Extends and the one under
    // other are skipped.
    const std::string good = Write(
        "<templates><!-- c --><template><extends template=\"base\"/>text<Extends template=\"no\"/>"
        "<extends/><extends template=\"more\" other=\"x\"/></template><other><extends template=\"no\"/></other>"
        "</templates>");
    templ->ParseTemplate(good.c_str(), names);
    ASSERT_EQ(names.GetCount(), 3);
    EXPECT_STREQ(names[0]->Text(), "base");
    EXPECT_STREQ(names[1]->Text(), "");
    EXPECT_STREQ(names[2]->Text(), "more");
    templ->ParseTemplate(good.c_str(), names);  // appended again, the first document freed
    EXPECT_EQ(names.GetCount(), 6);

    // Each of these must add nothing: a root name in the wrong case, a document cut short after a
    // complete extends element, a DOCTYPE with an external entity, and a file that does not exist.
    const std::string bad[] = {
        Write("<Templates><template><extends template=\"x\"/></template></Templates>"),
        Write("<templates><template><extends template=\"x\"/>"),
        Write("<!DOCTYPE templates [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>"
              "<templates><template><extends template=\"&secret;\"/></template></templates>"),
        "no-such-template-file.xml",
    };
    for (const std::string& path : bad) {
        templ->ParseTemplate(path.c_str(), names);
        EXPECT_EQ(names.GetCount(), 6) << path;
    }
    templ->ParseTemplate(nullptr, names);
    EXPECT_EQ(names.GetCount(), 6);

    // The first index is 0 even after the parsing above, because ParseTemplate fills the caller's
    // array and not the template's own list.
    EXPECT_EQ(templ->AddExtendTemplate("a"), 0);
    EXPECT_EQ(templ->AddExtendTemplate("b"), 1);
    EXPECT_STREQ(templ->GetExtendTemplateName(1), "b");
    EXPECT_EQ(templ->GetExtendTemplateName(2), nullptr);
    EXPECT_EQ(templ->GetExtendTemplateName(-1), nullptr);
    templ->ClearExtendTemplates();
    EXPECT_EQ(templ->GetExtendTemplateCount(), 0);
}
