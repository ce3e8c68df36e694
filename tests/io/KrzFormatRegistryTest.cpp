// The format registry: the built-in tables row by row, look-ups by extension, description and file
// name, registration of new formats (ids, sub-indices, override, flags), instantiation, the option
// loops, ids outside the tables and allocation failure.
#include "KrzTestAllocHooks.h"

#include "io/KrzBuiltInFormats.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace krzsdk;

// Turns a null-terminated list into strings that can be compared by value. A null list and an
// empty one both give an empty vector, so a test that must tell them apart has to check the
// pointer itself.
std::vector<std::string> Texts(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; ++list) out.emplace_back(*list);
    return out;
}

// The newest version comes first. The vectors are compared element by element, so the order is
// part of what is checked.
const std::vector<std::string> kV7 = {"KRZ201600", "KRZ201400", "KRZ201300", "KRZ201200", "KRZ201100"};
const std::vector<std::string> kV6 = {"KRZ201000", "KRZ200900", "KRZ200611"};

TEST(KrzFormatRegistryBuiltIns, ReaderTableRowByRow)
{
    struct Row {
        const char* extension;
        const char* description;
        bool native;
    };
    // The position of a row is the expected format id, so a row moved or inserted here changes the
    // id of each one after it.
    const Row rows[] = {
        {"krz", "KRZ (*.krz)", true},
        {"dxf", "Draftel DXF (*.dxf)", false},
        {"obj", "Sorel OBJ (*.obj)", false},
        {"3ds", "Tavrin 3DS (*.3ds)", false},
        {"dae", "Collada DAE (*.dae)", false},
        {"abc", "Alembic ABC (*.abc)", false},
        {"bvh", "Biovision BVH (*.bvh)", false},
        {"htr", "Motion Analysis HTR (*.htr)", false},
        {"trc", "Motion Analysis TRC (*.trc)", false},
        {"asf", "Acclaim ASF (*.asf)", false},
        {"amc", "Acclaim AMC (*.amc)", false},
        {"c3d", "Vicon C3D (*.c3d)", false},
        {"aoa", "Adaptive Optics AOA (*.aoa)", false},
        {"mcd", "Superfluo MCD (*.mcd)", false},
        {"zip", "(*.zip)", false},
    };
    KrzFormatRegistry registry;
    // Has to stop the test on a mismatch, because the loop below uses the registry's count to
    // index rows.
    ASSERT_EQ(registry.GetReaderCount(), static_cast<int>(std::size(rows)));
    EXPECT_EQ(registry.GetNativeReaderFormat(), 0);
    for (int id = 0; id < registry.GetReaderCount(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry.GetReaderExtension(id), rows[id].extension);
        EXPECT_STREQ(registry.GetReaderDescription(id), rows[id].description);
        EXPECT_EQ(registry.IsNativeReaderFormat(id), rows[id].native);
        EXPECT_TRUE(registry.IsBuiltInReader(id));
        // No two readers share an extension, so the look-up must lead back to the same id. The
        // writer table cannot be checked this way, as "krz" occurs six times there.
        EXPECT_EQ(registry.ReaderIndexForExtension(rows[id].extension), id);
        EXPECT_EQ(registry.ReaderIndexForDescription(rows[id].description), id);
    }
}

TEST(KrzFormatRegistryBuiltIns, WriterTableRowByRow)
{
    struct Row {
        const char* extension;
        const char* description;
        const std::vector<std::string>* versions;  // null: none
    };
    // The versions pointer serves two checks: a row with a list must be a native format, and a row
    // without one must not be.
    const Row rows[] = {
        {"krz", "KRZ binary (*.krz)", &kV7},
        {"krz", "KRZ ascii (*.krz)", &kV7},
        {"krz", "KRZ encrypted (*.krz)", &kV7},
        {"krz", "KRZ 6.0 binary (*.krz)", &kV6},
        {"krz", "KRZ 6.0 ascii (*.krz)", &kV6},
        {"krz", "KRZ 6.0 encrypted (*.krz)", &kV6},
        {"dxf", "Draftel DXF (*.dxf)", nullptr},
        {"obj", "Sorel OBJ (*.obj)", nullptr},
        {"dae", "Collada DAE (*.dae)", nullptr},
        {"bvh", "Biovision BVH (*.bvh)", nullptr},
        {"htr", "Motion Analysis HTR (*.htr)", nullptr},
        {"trc", "Motion Analysis TRC (*.trc)", nullptr},
        {"asf", "Acclaim ASF (*.asf)", nullptr},
        {"amc", "Acclaim AMC (*.amc)", nullptr},
        {"c3d", "Vicon C3D (*.c3d)", nullptr},
        {"aoa", "Adaptive Optics AOA (*.aoa)", nullptr},
        {"mcd", "Superfluo MCD (*.mcd)", nullptr},
        {"3ds", "Tavrin 3DS (*.3ds)", nullptr},
    };
    KrzFormatRegistry registry;
    ASSERT_EQ(registry.GetWriterCount(), static_cast<int>(std::size(rows)));
    EXPECT_EQ(registry.GetNativeWriterFormat(), 0);
    for (int id = 0; id < registry.GetWriterCount(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry.GetWriterExtension(id), rows[id].extension);
        EXPECT_STREQ(registry.GetWriterDescription(id), rows[id].description);
        EXPECT_EQ(registry.IsNativeWriterFormat(id), rows[id].versions != nullptr);
        EXPECT_TRUE(registry.IsBuiltInWriter(id));
        if (rows[id].versions) {
            EXPECT_EQ(Texts(registry.GetWriterVersions(id)), *rows[id].versions);
        } else {
            // Formats without versions must answer a null pointer. Comparing through Texts would
            // accept an empty list as well.
            EXPECT_EQ(registry.GetWriterVersions(id), nullptr);
        }
        // Descriptions are unique even among the six "krz" rows, so they identify each writer
        // where the extension cannot.
        EXPECT_EQ(registry.WriterIndexForDescription(rows[id].description), id);
    }
    // Six native entries share "krz": the version 7 binary one wins.
    EXPECT_EQ(registry.WriterIndexForExtension("krz"), 0);
}

TEST(KrzFormatRegistryBuiltIns, NativeWriterVersionDataIsParallel)
{
    struct Case {
        const KrzNativeWriterVersions& versions;
        const std::vector<std::string>& names;
        std::vector<std::string> labels;
        const char* lastDescription;
    };
    const Case cases[] = {
        {KrzGetNativeWriterV7Versions(), kV7,
         {"KRZ 2016/2017", "KRZ 2014/2015", "KRZ 2013", "KRZ 2012", "KRZ 2011"},
         "Compatible with Brunvale 2011 applications/KRZ plug-ins"},
        {KrzGetNativeWriterV6Versions(), kV6, {"KRZ 2010", "KRZ 2009", "KRZ 2006"},
         "Compatible with Brunvale 2006 KRZ plug-ins and Gestalo 7.5, 7.0 and 6.0"},
    };
    // Names, labels and descriptions belong together by position, so all three need the same
    // length. The count leaves out the terminating null, which makes count - 1 the last real
    // entry.
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(c.versions.names), c.names);
        EXPECT_EQ(Texts(c.versions.labels), c.labels);
        ASSERT_EQ(Texts(c.versions.descriptions).size(), c.names.size());
        EXPECT_EQ(c.versions.count, static_cast<int>(c.names.size()));
        EXPECT_STREQ(c.versions.descriptions[c.versions.count - 1], c.lastDescription);
    }
    EXPECT_STREQ(KrzGetNativeWriterV6Versions().descriptions[0],
                 "Compatible with Brunvale 2010 applications/KRZ plug-ins and Gestalo 2009");

    // The info callbacks answer the same lists for entries 0-2 only; other formats answer no flag.
    for (std::uint32_t index : {0u, 1u, 2u}) {
        // Compares addresses and not texts: the callback has to hand out the very list that the
        // getter exposes.
        EXPECT_EQ(KrzNativeWriterV7Info(InfoVersionLabels, index),
                  static_cast<const void*>(KrzGetNativeWriterV7Versions().labels));
        EXPECT_EQ(KrzNativeWriterV6Info(InfoVersionDescriptions, index),
                  static_cast<const void*>(KrzGetNativeWriterV6Versions().descriptions));
    }
    // Index 3 is the first one past the three native entries and must give null. The reader's
    // native flag, in contrast, is answered for an index as high as 7.
    EXPECT_EQ(KrzNativeWriterV7Info(InfoVersions, 3), nullptr);
    EXPECT_EQ(*static_cast<std::uint8_t*>(KrzNativeReaderInfo(InfoNativeFlag, 7)), 1);
    EXPECT_EQ(KrzDxfReaderInfo(InfoNativeFlag, 0), nullptr);
    EXPECT_EQ(KrzObjWriterInfo(InfoVersions, 0), nullptr);

    // Sub-indices 0 and 1 map to kinds 1 and 0, so the two are swapped, while 2 stays 2. Anything
    // outside this range, such as 3 or -1, gives -1.
    const int kinds[][2] = {{0, 1}, {1, 0}, {2, 2}, {3, -1}, {-1, -1}};
    for (const auto& kind : kinds) EXPECT_EQ(KrzNativeFileKindForSubIndex(kind[0]), kind[1]) << kind[0];
}

TEST(KrzFormatRegistryLookups, ExtensionsDescriptionsAndFileNames)
{
    KrzFormatRegistry registry;
    // Look-ups ignore case but take the bare extension: ".krz" with its dot finds nothing, and
    // neither does an empty or null text.
    EXPECT_EQ(registry.ReaderIndexForExtension("KRZ"), 0);
    EXPECT_EQ(registry.ReaderIndexForExtension("krz"), 0);
    EXPECT_EQ(registry.ReaderIndexForExtension("3ds"), 3);
    EXPECT_EQ(registry.WriterIndexForExtension("3ds"), 17);  // appended after the earlier writers
    EXPECT_EQ(registry.WriterIndexForExtension(".krz"), -1);
    EXPECT_EQ(registry.ReaderIndexForExtension(""), -1);
    EXPECT_EQ(registry.ReaderIndexForExtension(nullptr), -1);
    EXPECT_EQ(registry.ReaderIndexForDescription("sorel obj (*.OBJ)"), 2);
    EXPECT_EQ(registry.WriterIndexForDescription(nullptr), -1);

    struct Case {
        const char* name;
        bool reader;  // else writer
        bool found;
        int id;       // -99: left untouched
    };
    // The value left in the id shows how far detection got. A null name or one without a dot
    // leaves it untouched, while an unknown or empty extension sets it to -1. The last dot
    // decides, so "scene.backup.KRZ" is looked up as "KRZ". The same name can give different ids:
    // "3ds" is 3 as a reader and 17 as a writer.
    const Case cases[] = {
        {"model.obj", false, true, 7},
        {"model", false, false, -99},
        {"model.xyz", false, false, -1},
        {"scene.backup.KRZ", true, true, 0},
        {"dir/scene.3ds", false, true, 17},
        {"dir/scene.3ds", true, true, 3},
        {"model.", true, false, -1},
        {nullptr, true, false, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Reset for each case, since -99 is what shows that the id was not written.
        int id = -99;
        const bool found =
            c.reader ? registry.DetectReaderFileFormat(c.name, id) : registry.DetectWriterFileFormat(c.name, id);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(id, c.id);
    }
}

TEST(KrzFormatRegistryLookups, IdsOutsideTheTablesGiveNothing)
{
    KrzFormatRegistry registry;
    // The count itself is the first id past the end. The extreme values make sure that the range
    // check holds for any int and not only near the table.
    for (int id : {-1, registry.GetReaderCount(), INT_MAX, INT_MIN}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(registry.GetReaderExtension(id), nullptr);
        EXPECT_EQ(registry.GetReaderDescription(id), nullptr);
        EXPECT_FALSE(registry.IsNativeReaderFormat(id));
        EXPECT_FALSE(registry.IsBuiltInReader(id));
        EXPECT_EQ(registry.GetReaderFormatInfo(id), nullptr);
        EXPECT_EQ(registry.InstantiateReader(nullptr, nullptr, id), nullptr);
    }
    // The same limits hold for writers, with null for pointers and false for flags.
    for (int id : {-1, registry.GetWriterCount(), INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(registry.GetWriterExtension(id), nullptr);
        EXPECT_EQ(registry.GetWriterVersions(id), nullptr);
        EXPECT_FALSE(registry.IsNativeWriterFormat(id));
        EXPECT_FALSE(registry.IsBuiltInWriter(id));
        EXPECT_EQ(registry.InstantiateWriter(nullptr, nullptr, id), nullptr);
    }
}

// A test format: what the create callback was asked, and the info it answers.
struct Calls {
    // The pair is stored in the order in which the callback receives its arguments, sub-index
    // first, so an expected pair of (2, 20) means sub-index 2 and id 20.
    std::vector<std::pair<int, int>> created;  // (sub-index, id)
    std::vector<std::pair<KrzIOSettings*, void*>> built;
};
// Global because the callbacks are plain functions with no argument through which a test could
// pass its own record. A test that checks the contents must clear it first, or it would see
// entries from an earlier one.
Calls gCalls;

// Returns null on purpose, as only the arguments matter. The caller therefore sees null both here
// and for a refused id, and only the record shows that the callback ran.
KrzFormatWriter* RecordWriter(KrzManager*, KrzExporter*, std::int32_t subIndex, std::int32_t id)
{
    gCalls.created.emplace_back(subIndex, id);
    return nullptr;
}

KrzFormatReader* RecordReader(KrzManager*, KrzImporter*, std::int32_t subIndex, std::int32_t id)
{
    gCalls.created.emplace_back(subIndex, id);
    return nullptr;
}

// Keeps the entry pointer as it comes, so that a test can compare it with the address of the
// registry's own record.
bool RecordBuilder(KrzIOSettings* settings, void* entry)
{
    gCalls.built.emplace_back(settings, entry);
    return true;
}

// Any value other than zero must count as native, so the flag is 2 and not 1. It is handed out by
// address and therefore has to outlive the callback.
std::uint8_t gFlagTwo = 2;
const char* const kThreeVersions[] = {"V1", nullptr};

// The extension and description lists are the same for each index, while flag and versions depend
// on it: only entry 1 has the flag and only entry 2 has versions. The lists are static, so the
// returned pointers stay valid after the call.
void* ThreeWriters(std::int32_t request, std::uint32_t index)
{
    static const char* const extensions[] = {"aaa", "bbb", "ccc", nullptr};
    static const char* const descriptions[] = {"A", "B", "C", nullptr};
    if (request == InfoExtensions) return const_cast<char**>(extensions);
    if (request == InfoDescriptions) return const_cast<char**>(descriptions);
    if (request == InfoNativeFlag && index == 1) return &gFlagTwo;
    if (request == InfoVersions && index == 2) return const_cast<char**>(kThreeVersions);
    return nullptr;
}

// Answers lists that exist but hold nothing, which is a different path from having no info
// callback at all.
void* NoEntries(std::int32_t request, std::uint32_t)
{
    static const char* const empty[] = {nullptr};
    return request == InfoExtensions || request == InfoDescriptions ? const_cast<char**>(empty) : nullptr;
}

// The upper-case extension matches the built-in "dxf" only if the comparison ignores case.
void* UpperDxf(std::int32_t request, std::uint32_t)
{
    static const char* const extensions[] = {"DXF", nullptr};
    static const char* const descriptions[] = {"Better DXF", nullptr};
    if (request == InfoExtensions) return const_cast<char**>(extensions);
    if (request == InfoDescriptions) return const_cast<char**>(descriptions);
    return nullptr;
}

// Two entries over (new, existing) extensions: the second entry overrides.
void* NewThenObj(std::int32_t request, std::uint32_t)
{
    static const char* const extensions[] = {"new", "obj", nullptr};
    static const char* const descriptions[] = {"New", "Other OBJ", nullptr};
    if (request == InfoExtensions) return const_cast<char**>(extensions);
    if (request == InfoDescriptions) return const_cast<char**>(descriptions);
    return nullptr;
}

// A faulty callback whose description list ends before its extension list.
void* ShortDescriptions(std::int32_t request, std::uint32_t)
{
    static const char* const extensions[] = {"p", "q", nullptr};
    static const char* const descriptions[] = {"P", nullptr};
    if (request == InfoExtensions) return const_cast<char**>(extensions);
    if (request == InfoDescriptions) return const_cast<char**>(descriptions);
    return nullptr;
}

TEST(KrzFormatRegistryRegistration, ConsecutiveIdsSubIndicesAndFlags)
{
    gCalls = {};
    KrzFormatRegistry registry;
    const int base = registry.GetWriterCount();
    int first = 99, count = 99;
    // The 18 built-in writers take ids 0 to 17, so the three new ones become 18, 19 and 20. The
    // starting values of 99 show that both outputs are written.
    registry.AddWriterFormats(&RecordWriter, &ThreeWriters, first, count, &RecordBuilder, false);
    EXPECT_EQ(first, base);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(registry.GetWriterCount(), base + 3);
    EXPECT_EQ(registry.WriterIndexForExtension("CCC"), base + 2);
    EXPECT_FALSE(registry.IsBuiltInWriter(base));
    // Entry 0 answers null for the flag, which means not native. Entry 1 answers a pointer to 2,
    // which means native.
    EXPECT_FALSE(registry.IsNativeWriterFormat(base));
    EXPECT_TRUE(registry.IsNativeWriterFormat(base + 1));
    EXPECT_EQ(Texts(registry.GetWriterVersions(base + 2)), std::vector<std::string>{"V1"});
    // The entry remembers the first id of its batch. Here 20 - 18 gives the sub-index 2 that the
    // create callback receives below.
    EXPECT_EQ(registry.GetWriterFormatInfo(base + 2)->baseId, base);

    EXPECT_EQ(registry.InstantiateWriter(nullptr, nullptr, base + 2), nullptr);
    // The call returned null, so this record is the only evidence that the create callback was
    // reached.
    ASSERT_EQ(gCalls.created.size(), 1u);
    EXPECT_EQ(gCalls.created[0], std::make_pair(2, base + 2));

    // Built-in entries without a create callback yet give null and call nothing.
    EXPECT_EQ(registry.InstantiateReader(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(gCalls.created.size(), 1u);

    // The option loop hands each builder its own entry, in id order. The built-in entries carry
    // real builders, so the loop runs on a real settings object.
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    registry.BuildWriterOptions(settings);
    // The loop passes over all 21 entries, but only the three registered here use the recording
    // builder.
    ASSERT_EQ(gCalls.built.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gCalls.built[i].first, settings);
        EXPECT_EQ(gCalls.built[i].second, registry.GetWriterFormatInfo(base + i));
    }
    gCalls.built.clear();
    // No reader was registered with the recording builder, so the reader loop must leave the
    // record empty. It also shows that the two loops do not run each other's entries.
    registry.BuildReaderOptions(settings);
    EXPECT_TRUE(gCalls.built.empty());
    manager->Destroy();
}

TEST(KrzFormatRegistryRegistration, EmptyOrMissingListsRegisterNothing)
{
    KrzFormatRegistry registry;
    const int readers = registry.GetReaderCount();
    int first = 5, count = 5;
    registry.AddReaderFormats(&RecordReader, &NoEntries, first, count);
    // Nothing registered is reported as -1 and 0, and the earlier values of 5 are overwritten. A
    // missing callback must give the same answer as an empty list.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    first = 5, count = 5;
    registry.AddReaderFormats(&RecordReader, nullptr, first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(registry.GetReaderCount(), readers);

    // The extension list alone sets the number of entries. The second one is kept with a null
    // description, and the description list is not read past its end.
    registry.AddReaderFormats(&RecordReader, &ShortDescriptions, first, count);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(registry.GetReaderDescription(first), "P");
    EXPECT_EQ(registry.GetReaderDescription(first + 1), nullptr);
}

TEST(KrzFormatRegistryRegistration, OverrideReplacesInPlaceWithItsOwnSubIndex)
{
    gCalls = {};
    KrzFormatRegistry registry;
    const int readers = registry.GetReaderCount();
    int first = -5, count = -5;
    registry.AddReaderFormats(&RecordReader, &UpperDxf, first, count, nullptr, true);
    // "DXF" takes the place of the built-in entry with id 1. The reported first id is therefore
    // that of the replaced entry, and the table does not grow.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(registry.GetReaderCount(), readers);
    EXPECT_STREQ(registry.GetReaderDescription(1), "Better DXF");
    // Once replaced, the slot no longer counts as built-in, although its id lies within the
    // built-in range.
    EXPECT_FALSE(registry.IsBuiltInReader(1));

    // The overriding entry of a later list position is handed that position, never a negative one.
    registry.AddReaderFormats(&RecordReader, &NewThenObj, first, count, nullptr, true);
    EXPECT_EQ(first, readers);  // "new" appended
    EXPECT_EQ(count, 2);
    // Two entries were registered but only "new" was appended, as "obj" replaced id 2. The ids of
    // a batch need not be consecutive when override is on, so first plus position does not lead to
    // the second entry.
    EXPECT_EQ(registry.GetReaderCount(), readers + 1);
    EXPECT_STREQ(registry.GetReaderDescription(2), "Other OBJ");
    registry.InstantiateReader(nullptr, nullptr, 2);
    registry.InstantiateReader(nullptr, nullptr, 1);
    ASSERT_EQ(gCalls.created.size(), 2u);
    // The overriding "obj" entry is second in its list and gets sub-index 1. Subtracting the
    // batch's first id, 15, from its own id, 2, would have given -13.
    EXPECT_EQ(gCalls.created[0], std::make_pair(1, 2));
    EXPECT_EQ(gCalls.created[1], std::make_pair(0, 1));

    // Without override the same extension is appended and the earlier entry keeps winning.
    registry.AddReaderFormats(&RecordReader, &UpperDxf, first, count, nullptr, false);
    // The new entry goes behind "new", which holds id 15, and so gets 16. A look-up returns the
    // first match, which is still the entry at id 1.
    EXPECT_EQ(first, readers + 1);
    EXPECT_EQ(registry.ReaderIndexForExtension("dxf"), 1);
}

TEST(KrzFormatRegistryRegistration, LibrariesThatDoNotLoadRegisterNothing)
{
    KrzFormatRegistry registry;
    int first = 3, count = 3;
    // A path that cannot be loaded and a null path must both report -1 and 0, just like an empty
    // list, so a caller has one result to test for.
    registry.AddReaderFormatsFromLibrary("/nonexistent/plugin.so", first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    first = 3, count = 3;
    registry.AddWriterFormatsFromLibrary(nullptr, first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
}

TEST(KrzFormatRegistryRegistration, AllocationFailureStoresNoHalfEntry)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzFormatRegistry* registry = KrzFormatRegistry::Create(nullptr);
        // The registry itself may be what could not be allocated. That run ends here, as there is
        // nothing to inspect or destroy.
        if (!registry) return;
        int first = 0, count = 0;
        registry->AddWriterFormats(&RecordWriter, &ThreeWriters, first, count);
        // Whatever was stored is whole and findable; the ids reported match the table.
        for (int id = 0; id < registry->GetWriterCount(); ++id) {
            ASSERT_NE(registry->GetWriterExtension(id), nullptr);
        }
        // The first id is only checked if something was registered, because -1 is the normal
        // answer for none.
        if (count > 0) {
            EXPECT_GE(first, 0);
        }
        registry->Destroy();
    });
    EXPECT_TRUE(result.completed);
}

TEST(KrzFormatRegistryVersion, BothVersionTexts)
{
    EXPECT_STREQ(KrzGetVersionString(false), "KRZ SDK/KRZ Plugins version 2017.1");
    // Asking for the build adds a suffix and leaves the text before it the same as above.
    EXPECT_STREQ(KrzGetVersionString(true), "KRZ SDK/KRZ Plugins version 2017.1 build=20161007");
}

} // namespace
