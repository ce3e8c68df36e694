// The version 6 implementation group: binding tables with entries and embedded description
// files, binding operators, containers with their extracted template files, caches found beside
// the scene file, and the records that only carry their properties.
#include "KrzV6FixtureSupport.h"

#include "components/cache/KrzCache.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzShading.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// Reads the whole file in binary mode, so line endings arrive untouched and contents can be
// compared byte for byte. A file that cannot be opened gives an empty string instead of an error,
// so a comparison proves something only when one side is known to have content.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class V6ImplementationRecordsTest : public krztest::V6FileTest {
protected:
    // Returns the first object of class C whose name matches exactly, in the scene's own order, or
    // nullptr when there is none. Callers rely on that null both to stop a test early and to prove
    // that an object was left out of a file.
    template <typename C>
    C* Find(KrzScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetSrcObjectCount(C::ClassId); ++i) {
            // The lookup is already limited to C's class id, which is what makes the static_cast
            // below valid.
            KrzObject* object = scene->GetSrcObject(C::ClassId, i);
            if (std::string(object->GetName()) == name) return static_cast<C*>(object);
        }
        return nullptr;
    }

    // Names of the fields of the first record of the type word, one per instance.
    std::vector<std::string> Fields(const std::string& path, const char* typeWord)
    {
        std::vector<std::string> names;
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        EXPECT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr)) << fileStatus.Message();
        // Finding a field only selects it; entering its block makes the following calls work on
        // its children. Either early return yields an empty list, so a count of 0 could also mean
        // that the record is absent. The tests therefore pair each expected 0 with a field that
        // must be present.
        if (!file.FindField("Objects") || !file.EnterFieldBlock()) return names;
        if (!file.FindField(typeWord) || !file.EnterFieldBlock()) return names;
        for (int i = 0; i < file.GetFieldCount(); ++i) {
            const std::string name = file.GetFieldName(i);
            // The outer loop has to walk distinct names for this to add up: two Entry records push
            // "Entry" twice, and the expected count is 2.
            for (int k = 0; k < file.CountFieldInstances(name.c_str()); ++k) names.push_back(name);
        }
        return names;
    }
};

// Adds one entry and fills both of its ends. The flag of SetEntryType picks the end: true for the
// source, false for the destination, and the test reads both back with the same flags.
void AddEntry(KrzBindingTableBase* table, const char* source, const char* destination)
{
    // Bound by reference so that the setters change the entry held by the table, not a copy.
    KrzBindingRecord& entry = table->AddEntry();
    entry.SetSource(source);
    entry.SetEntryType("FbxPropertyEntry", true);
    entry.SetDestination(destination);
    entry.SetEntryType("FbxSemanticEntry", false);
}

} // namespace

TEST_F(V6ImplementationRecordsTest, BindingTablesEmbedTheirDescriptionFilesInBinaryOnly)
{
    // The description files must be on disk before the scene is written, since their contents are
    // compared with what is extracted on reading.
    std::ofstream(Path("shader.xml"), std::ios::binary) << "<shader/>";
    std::ofstream(Path("extra.xml"), std::ios::binary) << "<extra/>";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzImplementation* implementation = KrzImplementation::Create(scene, "Impl");
    KrzBindingTable* table = KrzBindingTable::Create(scene, "Table");
    implementation->GetRootProperty().ConnectSourceObject(table);
    AddEntry(table, "DiffuseColor", "diffuse");
    AddEntry(table, "Bump", "normal");
    // One string holds several paths, separated by '|'. Only the absolute URL is set here; the
    // relative one is left for the write to fill in.
    table->DescAbsoluteURL.SetString(KrzString((Path("shader.xml") + "|" + Path("extra.xml")).c_str()));
    KrzBindingOperator* op = KrzBindingOperator::Create(scene, "Op");
    KrzBindingOperator* empty = KrzBindingOperator::Create(scene, "Empty");
    // Entries a, b and c give the operator three, so index 2 must read back as "c", while the
    // operator named Empty checks that zero entries survive the round trip.
    for (const char* e : {"a", "b", "c"}) AddEntry(op, e, e);
    (void)empty;
    // On for both passes below, so differences between them come from the file format alone.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);

    // The same scene is written as text first and binary second, under different file names, with
    // format 0 and 1 respectively.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        const std::string path = Path(binary ? "bind.krz" : "bind_a.krz");
        ASSERT_TRUE(Write(scene, path, binary ? 1 : 0)) << writeStatus.Message();
        // The relative URL was filled in and stays.
        std::string written = table->DescRelativeURL.GetString().Text();
        // Separators are normalised so that one expected string serves whichever slash the
        // platform writes.
        std::replace(written.begin(), written.end(), '\\', '/');
        EXPECT_EQ(written, "shader.xml|extra.xml");
        const std::vector<std::string> fields = Fields(path, "BindingTable");
        const long files = std::count(fields.begin(), fields.end(), "File");
        const long versions = std::count(fields.begin(), fields.end(), "Version");
        // The binary file carries one File per description file, here 2, and a second Version
        // along with them. In text nothing is embedded, so File drops to 0 and Version to 1.
        EXPECT_EQ(files, binary ? 2 : 0);
        EXPECT_EQ(versions, binary ? 2 : 1);
        EXPECT_EQ(std::count(fields.begin(), fields.end(), "Entry"), 2);

        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        auto* readTable = Find<KrzBindingTable>(copy, "Table");
        auto* readOp = Find<KrzBindingOperator>(copy, "Op");
        auto* readEmpty = Find<KrzBindingOperator>(copy, "Empty");
        ASSERT_NE(readTable, nullptr);
        ASSERT_NE(readOp, nullptr);
        ASSERT_NE(readEmpty, nullptr);
        // The count is asserted, not just expected, because the index below must be valid. Index 1
        // is the second entry added, which also checks that order is kept.
        ASSERT_EQ(readTable->GetEntryCount(), 2u);
        EXPECT_STREQ(readTable->GetEntry(1).GetSource(), "Bump");
        EXPECT_STREQ(readTable->GetEntry(1).GetEntryType(true), "FbxPropertyEntry");
        EXPECT_STREQ(readTable->GetEntry(1).GetDestination(), "normal");
        EXPECT_STREQ(readTable->GetEntry(1).GetEntryType(false), "FbxSemanticEntry");
        ASSERT_EQ(readOp->GetEntryCount(), 3u);
        EXPECT_STREQ(readOp->GetEntry(2).GetSource(), "c");
        EXPECT_EQ(readEmpty->GetEntryCount(), 0u);
        if (binary) {
            // Reading the binary file extracts the embedded files into a folder named after the
            // scene file, bind.krz giving bind.krm, and both URLs are redirected there with their
            // '|' order intact.
            const std::string folder = Path("bind.krm");
            const std::string expected = folder + "/shader.xml|" + folder + "/extra.xml";
            EXPECT_EQ(readTable->DescAbsoluteURL.GetString(), expected.c_str());
            std::string relative = readTable->DescRelativeURL.GetString().Text();
            std::replace(relative.begin(), relative.end(), '\\', '/');
            EXPECT_EQ(relative, "bind.krm/shader.xml|bind.krm/extra.xml");
            EXPECT_EQ(FileText(folder + "/shader.xml"), "<shader/>");
            EXPECT_EQ(FileText(folder + "/extra.xml"), "<extra/>");
        } else {
            // Nothing was embedded in the text file, so the absolute URL must still name the
            // original files.
            EXPECT_EQ(readTable->DescAbsoluteURL.GetString(), table->DescAbsoluteURL.GetString());
        }
        copy->Destroy();
    }
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", false);
    scene->Destroy();
}

TEST_F(V6ImplementationRecordsTest, ContainersExtractTheirTemplatesBelowTheMediaFolder)
{
    // The originals live in their own folder, apart from the place where extraction puts its
    // copies.
    std::filesystem::create_directories(Path("src"));
    const std::string main = Path("src/phong.template");
    const std::string util = Path("src/util.template");
    // The dotted ids decide where files land after extraction: lib.shaders.phong becomes
    // lib/shaders/phong.template. The extended template is named core.util only here, in the
    // extends element, and its own file carries no id.
    std::ofstream(main, std::ios::binary)
        << "<?xml version=\"1.0\"?>\n<templates><template id=\"lib.shaders.phong\"><extends template=\"core.util\"/></template></templates>\n";
    std::ofstream(util, std::ios::binary) << "<?xml version=\"1.0\"?>\n<templates/>\n";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    auto* container = static_cast<KrzContainer*>(manager->CreateObject(KrzContainer::ClassId, "Box"));
    ASSERT_NE(container, nullptr);
    // The container was created through the manager and not with the scene as parent, so this
    // connection is what makes it part of the scene.
    scene->GetRootProperty().ConnectSourceObject(container);
    container->TemplateName.SetString(KrzString("lib.shaders.phong"));
    container->TemplatePath.SetString(KrzString(main.c_str()));
    container->GetContainerTemplate()->AddExtendTemplate(util.c_str());
    auto* unsafe = static_cast<KrzContainer*>(manager->CreateObject(KrzContainer::ClassId, "Unsafe"));
    scene->GetRootProperty().ConnectSourceObject(unsafe);
    // The two dots leave an empty part in the middle of the name. The path points at a real file,
    // so the name is the only reason for not extracting it.
    unsafe->TemplateName.SetString(KrzString("lib..phong"));
    unsafe->TemplatePath.SetString(KrzString(main.c_str()));
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    const std::string path = Path("boxes.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", false);

    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(Read(copy, path)) << status.Message();
    auto* read = Find<KrzContainer>(copy, "Box");
    ASSERT_NE(read, nullptr);
    const std::string templates = Path("boxes.krm") + "/templates";
    // Compared as paths and not as strings, so that on Windows a different choice of separators
    // does not matter.
    EXPECT_EQ(std::filesystem::path(read->TemplatePath.GetString().Text()),
              std::filesystem::path(templates + "/lib/shaders/phong.template"));
    EXPECT_EQ(FileText(templates + "/lib/shaders/phong.template"), FileText(main));
    EXPECT_EQ(FileText(templates + "/core/util.template"), FileText(util));
    // The unsafe name is not extracted and keeps the path it was written with.
    auto* readUnsafe = Find<KrzContainer>(copy, "Unsafe");
    ASSERT_NE(readUnsafe, nullptr);
    EXPECT_EQ(readUnsafe->TemplatePath.GetString(), main.c_str());
    EXPECT_FALSE(std::filesystem::exists(templates + "/lib/.template"));
    copy->Destroy();
    scene->Destroy();
}

TEST_F(V6ImplementationRecordsTest, CachesAreFoundBesideTheSceneFileAndUnsavedOnesStayOut)
{
    std::ofstream(Path("points.pc2"), std::ios::binary) << "pc2";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    auto* found = KrzCache::Create(scene, "Found");
    // The relative name matches the file created next to the scene, while the absolute path leads
    // nowhere, so only a search beside the scene file can succeed.
    found->SetCacheFileName("points.pc2", "/moved/away/points.pc2");
    auto* lost = KrzCache::Create(scene, "Lost");
    lost->SetCacheFileName("gone.pc2", "/moved/away/gone.pc2");
    auto* hidden = KrzCache::Create(scene, "Hidden");
    // This cache is connected to the collection like the other two, so its absence after reading
    // is due to the cleared flag and not to being unused.
    hidden->SetFlags(KrzObject::FlagSavable, false);
    // Caches that only the scene holds are left out for older targets: these are used.
    KrzObject* user = KrzCollection::Create(scene, "Users");
    for (KrzObject* cache : {static_cast<KrzObject*>(found), static_cast<KrzObject*>(lost), static_cast<KrzObject*>(hidden)})
        user->GetRootProperty().ConnectSourceObject(cache);
    const std::string path = Path("caches.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(Read(copy, path)) << status.Message();
    KrzString relative;
    KrzString absolute;
    auto* readFound = Find<KrzCache>(copy, "Found");
    ASSERT_NE(readFound, nullptr);
    readFound->GetCacheFileName(relative, absolute);
    EXPECT_EQ(relative, "points.pc2");
    // The stale absolute path has been replaced by the place where the file was found; the
    // relative name is unchanged.
    EXPECT_EQ(std::filesystem::path(absolute.Text()), std::filesystem::path(Path("points.pc2")));
    auto* readLost = Find<KrzCache>(copy, "Lost");
    ASSERT_NE(readLost, nullptr);
    readLost->GetCacheFileName(relative, absolute);
    // With no gone.pc2 beside the scene, the stored absolute path is kept as it was.
    EXPECT_EQ(absolute, "/moved/away/gone.pc2");
    EXPECT_EQ(Find<KrzCache>(copy, "Hidden"), nullptr);
    copy->Destroy();
    scene->Destroy();
}

TEST_F(V6ImplementationRecordsTest, SkippedPropertiesKeepDescriptionFilesOut)
{
    std::ofstream(Path("shader.xml"), std::ios::binary) << "<shader/>";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzBindingTable* table = KrzBindingTable::Create(scene, "Table");
    table->DescAbsoluteURL.SetString(KrzString(Path("shader.xml").c_str()));
    KrzProperty group = settings->GetProperty("Export|AdvOptGrp|Krz|Embedded_Skipped_Properties");
    ASSERT_TRUE(group.IsValid());
    // The skip list identifies a property by its full hierarchical name, so the name is taken from
    // the property itself and not spelled out.
    const KrzString skipped = table->DescAbsoluteURL.GetHierarchicalName();
    // The name is passed as the value of the new option; the option has to sit under the group
    // fetched above.
    KrzProperty option = settings->AddProperty(group, "Skip1", KrzGetDataTypeFromName("KString"), "", &skipped);
    ASSERT_TRUE(option.IsValid());
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    const std::string path = Path("skip.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", false);
    const std::vector<std::string> fields = Fields(path, "BindingTable");
    // Embedding is on and shader.xml exists, so a count of 0 comes from the skipped property. The
    // single Version below shows that the table's record was really found.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), "File"), 0);
    EXPECT_EQ(std::count(fields.begin(), fields.end(), "Version"), 1);
    scene->Destroy();
}
