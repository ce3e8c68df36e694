/*
 * Checks translation catalogues from three sides: entries added in memory, XLIFF files written and
 * read back, and a manager that scans a folder and switches languages. Many of the tests build a
 * small document with Xliff, store it in a KrzTempDir, load it, and compare lookups or indexed
 * entries with what was written. Catalogues that a test creates or loads itself go back through
 * KrzLocalization::Destroy, while those returned by a manager are not released here. The XML
 * reading and writing helpers are also exercised directly, and two tests repeat their steps under
 * KrzFailEachAllocation.
 */
#include "foundation/KrzLocalization.h"
#include "foundation/KrzXml.h"

#include "KrzFoundationTestDir.h"
#include "KrzTestAllocHooks.h"
#include "foundation/KrzThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::KrzTempDir;

namespace {

// Releases a catalogue through Destroy instead of delete. unique_ptr does not call its deleter on
// null, so a Create or Load that returns nothing needs no extra handling.
struct CatalogueDeleter {
    void operator()(KrzLocalization* catalogue) const { KrzLocalization::Destroy(catalogue); }
};
using CataloguePtr = std::unique_ptr<KrzLocalization, CatalogueDeleter>;

// Wraps units in a document with a single file element. The arguments are pasted in unescaped, so
// callers must pass well-formed markup; doctype goes between the XML declaration and the root
// element, where XML requires it.
std::string Xliff(const std::string& fileAttributes, const std::string& units,
                  const std::string& doctype = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + doctype +
           "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
           "<file " + fileAttributes + " datatype=\"KRZ\"><body>" + units +
           "</body></file></xliff>\n";
}

TEST(KrzLocalization, EntriesLookupsAndFallBacks)
{
    CataloguePtr catalogue(KrzLocalization::Create("fr"));
    ASSERT_TRUE(catalogue);
    EXPECT_STREQ(catalogue->GetLanguage().Text(), "fr");
    const char* empty = "";
    // Compares pointers, not text: without a fallback, Lookup hands back the very key it was
    // given. A caller therefore gets a pointer no longer lived than its own key.
    EXPECT_EQ(catalogue->Lookup(empty, nullptr), empty);
    EXPECT_STREQ(catalogue->Lookup("", "fallback"), "fallback");
    EXPECT_EQ(catalogue->Lookup(nullptr, nullptr), nullptr);

    EXPECT_TRUE(catalogue->AddEntry("greeting", "Hello", "Bonjour"));
    // With an empty id the source text becomes the key, which is why "Good night" is looked up
    // below.
    EXPECT_TRUE(catalogue->AddEntry("", "Good night", "Bonne nuit"));
    // With neither id nor source there is no key. The call still answers true but stores nothing,
    // unlike the null target below, which is refused.
    EXPECT_TRUE(catalogue->AddEntry("", "", "ignored"));
    EXPECT_FALSE(catalogue->AddEntry("x", "y", nullptr));
    EXPECT_TRUE(catalogue->AddEntry("greeting", "Hello", "Salut"));  // overwrites
    EXPECT_STREQ(catalogue->Lookup("greeting", nullptr), "Salut");
    EXPECT_STREQ(catalogue->Lookup("Good night", nullptr), "Bonne nuit");
    EXPECT_STREQ(catalogue->Lookup("missing", "dflt"), "dflt");
    EXPECT_STREQ(catalogue->Lookup("missing", nullptr), "missing");
    EXPECT_TRUE(catalogue->Contains("greeting"));
    EXPECT_FALSE(catalogue->Contains(""));

    // Five additions leave two entries: the second "greeting" replaced the first, the keyless one
    // was dropped and the one with a null target was refused.
    ASSERT_EQ(catalogue->GetEntryCount(), 2);
    KrzString id, source, target;
    // Keys sort by byte value, so the capital G (0x47) comes before the small g (0x67) although
    // "greeting" was added first.
    ASSERT_TRUE(catalogue->GetEntry(0, &id, &source, &target));  // key order: "Good night" first
    EXPECT_STREQ(id.Text(), "Good night");
    EXPECT_STREQ(source.Text(), "Good night");
    EXPECT_STREQ(target.Text(), "Bonne nuit");
    // Outputs the caller does not want may be null.
    ASSERT_TRUE(catalogue->GetEntry(1, &id, nullptr, nullptr));
    EXPECT_STREQ(id.Text(), "greeting");
    // An index outside 0 to count - 1 answers false. Loops further down rely on this to stop after
    // the last entry.
    EXPECT_FALSE(catalogue->GetEntry(2, &id, &source, &target));
    EXPECT_FALSE(catalogue->GetEntry(-1, &id, &source, &target));
}

TEST(KrzLocalization, WriteThenReadReproducesTheEntries)
{
    KrzTempDir dir;
    CataloguePtr written(KrzLocalization::Create("de"));
    ASSERT_TRUE(written);
    written->AddEntry("missing", "Missing {file}", "{file} fehlt");
    // This entry has no id, so its source serves as the key. The markup characters must be escaped
    // on writing and restored on reading, and the target also carries two-byte UTF-8 letters.
    written->AddEntry("", "Quotes \"<&>\"", "Zeichen \"<&>\" \xC3\xA4\xC3\xB6");
    written->AddEntry("zz.plain", "Plain", "Schlicht");
    const std::string path = dir.File("KRZLOG-de.xlf");
    ASSERT_TRUE(written->WriteXliff(path.c_str()));
    const std::string text = dir.Read("KRZLOG-de.xlf");
    // The raw text is checked because the round trip alone would not show a missing
    // target-language: a file without that attribute loads just the same.
    EXPECT_NE(text.find("target-language=\"de\""), std::string::npos);
    EXPECT_NE(text.find("source-language=\"en\""), std::string::npos);

    CataloguePtr read(KrzLocalization::Load("de", path.c_str()));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetEntryCount(), written->GetEntryCount());
    for (int i = 0; i < written->GetEntryCount(); ++i) {
        // Comparing by index works because both catalogues list their entries in key order,
        // whatever order the file holds them in.
        KrzString a[3], b[3];
        ASSERT_TRUE(written->GetEntry(i, &a[0], &a[1], &a[2]));
        ASSERT_TRUE(read->GetEntry(i, &b[0], &b[1], &b[2]));
        for (int k = 0; k < 3; ++k) EXPECT_STREQ(a[k].Text(), b[k].Text()) << i << "/" << k;
    }

    // A unit written without a source still carries its translation back.
    written->AddEntry("only.target", "", "Nur Ziel");
    // Writes over the first file, so the load that follows sees the new entry and not the old
    // contents.
    ASSERT_TRUE(written->WriteXliff(path.c_str()));
    read.reset(KrzLocalization::Load("de", path.c_str()));
    ASSERT_TRUE(read);
    EXPECT_STREQ(read->Lookup("only.target", nullptr), "Nur Ziel");
}

TEST(KrzLocalization, ReadKeepsOnlyEnglishSourcesAndTheCatalogueLanguage)
{
    // One row of the table: file holds the attributes of the file element, units the body, and
    // keys the exact set of keys a French catalogue must end up with.
    struct Case {
        const char* name;
        std::string file;
        std::string units;
        std::set<std::string> keys;
    };
    const std::string greeting =
        "<trans-unit id=\"greeting\"><source>Hello</source><target>Bonjour</target></trans-unit>";
    // The languages are tested at two levels. At file level the source must be English in any
    // letter case, and a target language, if given, must be the catalogue's. At unit level
    // xml:lang decides again: in "target lang filter" unit a is marked "de" and dropped, b is
    // marked "fr" and kept, and c has no mark and is kept, which leaves b and c.
    const Case cases[] = {
        {"french source", "source-language=\"fr\" target-language=\"fr\"", greeting, {}},
        {"no source language", "target-language=\"fr\"", greeting, {}},
        {"other target language", "source-language=\"en\" target-language=\"de\"", greeting, {}},
        {"matching, any case", "source-language=\"EN\" target-language=\"FR\"", greeting,
         {"greeting"}},
        {"no target language", "source-language=\"en\"", greeting, {"greeting"}},
        {"unit keyed by source", "source-language=\"en\"",
         "<trans-unit><source>Hello</source><target>Bonjour</target></trans-unit>", {"Hello"}},
        {"target lang filter", "source-language=\"en\"",
         "<trans-unit id=\"a\"><source>A</source><target xml:lang=\"de\">x</target></trans-unit>"
         "<trans-unit id=\"b\"><source>B</source><target xml:lang=\"fr\">y</target></trans-unit>"
         "<trans-unit id=\"c\"><source>C</source><target>z</target></trans-unit>",
         {"b", "c"}},
        {"non-English source is dropped", "source-language=\"en\"",
         "<trans-unit><source xml:lang=\"de\">Hallo</source><target>t</target></trans-unit>", {}},
        {"unit without source inherits", "source-language=\"en\"",
         "<trans-unit><source>S</source><target>one</target></trans-unit>"
         "<trans-unit><target>two</target></trans-unit>",
         {"S"}},
    };
    KrzTempDir dir;
    for (const Case& c : cases) {
        dir.Write("c.xlf", Xliff(c.file, c.units));
        CataloguePtr catalogue(KrzLocalization::Load("fr", dir.File("c.xlf").c_str()));
        // A file whose units are all filtered out still gives a catalogue, only an empty one. A
        // null result is kept for files that cannot be read.
        ASSERT_TRUE(catalogue) << c.name;
        std::set<std::string> keys;
        KrzString id;
        for (int i = 0; catalogue->GetEntry(i, &id, nullptr, nullptr); ++i) keys.insert(id.Text());
        EXPECT_EQ(keys, c.keys) << c.name;
    }
    // The table compares keys only, so it cannot tell which translation won. Here the second unit
    // has no source and takes over "S" from the unit before it, so its target "two" replaces
    // "one".
    dir.Write("c.xlf", Xliff("source-language=\"en\"",
                             "<trans-unit><source>S</source><target>one</target></trans-unit>"
                             "<trans-unit><target>two</target></trans-unit>"));
    CataloguePtr inherited(KrzLocalization::Load("fr", dir.File("c.xlf").c_str()));
    ASSERT_TRUE(inherited);
    EXPECT_STREQ(inherited->Lookup("S", nullptr), "two");
}

TEST(KrzLocalization, MalformedAndMissingCataloguesGiveNone)
{
    KrzTempDir dir;
    dir.Write("bad.xlf", "<xliff><file source-language=\"en\"><body><trans-unit>");
    // Both streams are captured around this one load, so the message on stdout can be compared
    // exactly and stray parser output on stderr would show. Fetching the captured text ends the
    // capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(KrzLocalization::Load("fr", dir.File("bad.xlf").c_str()), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Error: Cannot read file " + dir.File("bad.xlf") + "\n");
    EXPECT_EQ(errors, "");  // the parser's own diagnostics stay quiet
    // Capture has ended by now, so for a missing file and a null path just the null result is
    // checked.
    EXPECT_EQ(KrzLocalization::Load("fr", dir.File("missing.xlf").c_str()), nullptr);
    EXPECT_EQ(KrzLocalization::Load("fr", nullptr), nullptr);
}

TEST(KrzLocalization, ExternalEntitiesAreNeitherFetchedNorExpanded)
{
    KrzTempDir dir;
    dir.Write("secret.txt", "TOPSECRET");
    // Declares three kinds of entity: an external one naming a file that really exists, an
    // external one naming a network address, and an internal one whose replacement text stands in
    // the document itself.
    const std::string doctype = "<!DOCTYPE xliff [\n"
                                "<!ENTITY local SYSTEM \"file://" + dir.File("secret.txt") + "\">\n"
                                "<!ENTITY remote SYSTEM \"http://192.0.2.1/x.txt\">\n"
                                "<!ENTITY inner \"INNER\">\n"
                                "]>\n";
    // Units a to c have nothing but an entity reference as target. Unit d is plain, which shows
    // that the rest of the document still loads.
    dir.Write("xxe.xlf",
              Xliff("source-language=\"en\"",
                    "<trans-unit id=\"a\"><source>A</source><target>&local;</target></trans-unit>"
                    "<trans-unit id=\"b\"><source>B</source><target>&remote;</target></trans-unit>"
                    "<trans-unit id=\"c\"><source>C</source><target>&inner;</target></trans-unit>"
                    "<trans-unit id=\"d\"><source>D</source><target>plain</target></trans-unit>",
                    doctype));
    CataloguePtr catalogue(KrzLocalization::Load("fr", dir.File("xxe.xlf").c_str()));
    ASSERT_TRUE(catalogue);
    EXPECT_STREQ(catalogue->Lookup("d", nullptr), "plain");
    KrzString target;
    // Searches every stored target rather than the expected ids, so expanded text would be noticed
    // under whatever key it ended up.
    for (int i = 0; catalogue->GetEntry(i, nullptr, nullptr, &target); ++i) {
        EXPECT_EQ(std::string(target.Text()).find("TOPSECRET"), std::string::npos);
        EXPECT_EQ(std::string(target.Text()).find("INNER"), std::string::npos);
    }
    // A target made up solely of an external reference adds no entry at all, not even an empty
    // one.
    EXPECT_FALSE(catalogue->Contains("a"));
    EXPECT_FALSE(catalogue->Contains("b"));

    // The XML layer refuses to expand even when asked to.
    xmlNodePtr root = KrzXmlLoadFile(dir.File("xxe.xlf").c_str(), XML_PARSE_NOENT | XML_PARSE_DTDLOAD,
                                     nullptr);
    // Refusing to expand is not a parse error: the tree must exist, or the search below would
    // prove nothing.
    ASSERT_NE(root, nullptr);
    xmlBufferPtr buffer = xmlBufferCreate();
    // Dumping the tree as text reveals substituted content anywhere in it, not just in the
    // targets.
    xmlNodeDump(buffer, root->doc, root, 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer))).find("TOPSECRET"),
              std::string::npos);
    // The buffer is separate from the document, which has to stay alive for the entity look-up.
    xmlBufferFree(buffer);
    // The external file was not even read: the entity holds no parsed content.
    xmlEntityPtr local = xmlGetDocEntity(root->doc, reinterpret_cast<const xmlChar*>("local"));
    // The declaration itself survives in the document's DTD, so it can be found and inspected.
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->children, nullptr);
    // Frees the whole tree, including root and local, so it has to come last.
    KrzXmlFreeDocument(root->doc);
}

TEST(KrzLocalizationManager, ScanListsCatalogueFilesAndSwitchesLanguages)
{
    KrzTempDir dir;
    // Writes a catalogue with the single key "word", so the translation found tells which file was
    // loaded.
    auto write = [&](const char* name, const char* language, const char* word) {
        dir.Write(name, Xliff(std::string("source-language=\"en\" target-language=\"") + language +
                                  "\"",
                              std::string("<trans-unit id=\"word\"><source>word</source><target>") +
                                  word + "</target></trans-unit>"));
    };
    write("KRZLOG-en.xlf", "en", "word");
    write("KRZLOG-de.xlf", "de", "Wort");
    write("KRZLOG-fr.XLF", "fr", "mot");
    write("OTHER-es.xlf", "es", "palabra");

    KrzLocalizationManager manager;
    manager.SetFolder(dir.Path().c_str());
    manager.SetPrefix("KRZLOG");
    manager.SetPrefix("");  // ignored
    EXPECT_STREQ(manager.GetPrefix().Text(), "KRZLOG");
    // Two of the four files count: one has its extension in capitals and another has a different
    // prefix.
    ASSERT_EQ(manager.GetLanguageCount(), 2);
    // Starts non-empty, so the emptiness check below proves that an index out of range clears the
    // output.
    KrzString first, second, outOfRange("x");
    manager.GetLanguageName(0, first);
    manager.GetLanguageName(1, second);
    manager.GetLanguageName(2, outOfRange);
    // The names come back in alphabetical order, although the "en" file was written first.
    EXPECT_STREQ(first.Text(), "de");
    EXPECT_STREQ(second.Text(), "en");
    EXPECT_TRUE(outOfRange.IsEmpty());

    // No language has been chosen yet, and the current catalogue is already the English one.
    ASSERT_NE(manager.GetCurrentCatalogue(), nullptr);
    EXPECT_STREQ(manager.GetCurrentCatalogue()->GetLanguage().Text(), "en");
    // The language name matches in any letter case; the catalogue found is still the one named
    // "de".
    EXPECT_TRUE(manager.SetCurrentLanguage("DE"));
    EXPECT_STREQ(manager.GetCurrentCatalogue()->Lookup("word", nullptr), "Wort");
    EXPECT_FALSE(manager.SetCurrentLanguage("xx"));
    EXPECT_FALSE(manager.SetCurrentLanguage("fr"));  // its file's extension does not match
    // The two refused switches above left the earlier choice in place.
    EXPECT_STREQ(manager.GetCurrentCatalogue()->GetLanguage().Text(), "de");
    // The same pointer, not an equal copy: asking by name returns the catalogue already loaded.
    EXPECT_EQ(manager.GetCatalogue("de"), manager.GetCurrentCatalogue());

    // The folder was set without a closing slash, so the manager has to supply the separator.
    const std::string expected = dir.Path() + "/KRZLOG-de.xlf";
    EXPECT_STREQ(manager.GetCatalogueFileName("de").Text(), expected.c_str());
    // A language name can never move the catalogue path.
    for (const char* bad : {"../en", "de/../../x", "a b", "", "en\\.."}) {
        // Each of these names is empty or contains a slash, a dot, a blank or a backslash. The
        // answer is an empty file name, not a cleaned-up one, and no catalogue.
        EXPECT_TRUE(manager.GetCatalogueFileName(bad).IsEmpty()) << bad;
        EXPECT_EQ(manager.GetCatalogue(bad), nullptr) << bad;
    }

    // Clear also drops the chosen language: "de" was current before it and "en" is afterwards. The
    // folder and prefix stay set, since the new scan finds the same two files.
    manager.Clear();
    EXPECT_EQ(manager.GetLanguageCount(), 2);  // scans again after Clear
    EXPECT_STREQ(manager.GetCurrentCatalogue()->GetLanguage().Text(), "en");
}

TEST(KrzLocalizationManager, LoadsTheCatalogueFileAsTheScanFoundIt)
{
    // The prefix and the language as spelled on disk, whatever spelling the caller uses.
    for (const char* file : {"krzt-es.xlf", "Krzt-ES.xlf", "KRZT-es.xlf"}) {
        SCOPED_TRACE(file);
        // A new folder for each pass keeps one spelling on disk at a time; otherwise the count of
        // one below would not hold.
        KrzTempDir dir;
        dir.Write(file, Xliff("source-language=\"en\" target-language=\"es\"",
                              "<trans-unit id=\"word\"><source>word</source><target>palabra</target>"
                              "</trans-unit>"));
        KrzLocalizationManager manager;
        manager.SetFolder(dir.Path().c_str());
        // Two of the three files spell the prefix differently. On a case-sensitive file system a
        // name rebuilt as "KRZT-es.xlf" would not open "krzt-es.xlf", so the manager has to
        // remember the name it scanned.
        manager.SetPrefix("KRZT");
        ASSERT_EQ(manager.GetLanguageCount(), 1);
        ASSERT_NE(manager.GetCatalogue("es"), nullptr);
        EXPECT_TRUE(manager.SetCurrentLanguage("es"));
        EXPECT_STREQ(manager.GetCurrentCatalogue()->Lookup("word", nullptr), "palabra");
    }
}

// State common to the worker threads. Failures are counted in an atomic and checked once after the
// joins, instead of being asserted inside the threads.
struct SharedManager {
    KrzLocalizationManager manager;
    std::atomic<int> mismatches{0};
};

// Thread body: 200 passes that alternate between the two languages. The argument is a
// SharedManager owned by the test, which must outlive the threads.
void UseManager(void* argument)
{
    SharedManager* shared = static_cast<SharedManager*>(argument);
    for (int i = 0; i < 200; ++i) {
        const char* language = (i % 2) ? "de" : "en";
        KrzLocalization* catalogue = shared->manager.GetCatalogue(language);
        // Two requests for one language must give the same pointer, even while other threads ask
        // for it too. A second load that replaced the first would show up here.
        if (!catalogue || catalogue != shared->manager.GetCatalogue(language)) ++shared->mismatches;
        // The other threads change the current language at the same time, so nothing can be said
        // about it afterwards and the result is not checked.
        shared->manager.SetCurrentLanguage(language);
        KrzString name;
        // The index is 0 or 1, valid in either case because the folder holds exactly two
        // catalogues.
        shared->manager.GetLanguageName(i % 2, name);
        if (name.IsEmpty()) ++shared->mismatches;
    }
}

TEST(KrzLocalizationManager, SharedBetweenThreadsLoadsEachCatalogueOnce)
{
    KrzTempDir dir;
    for (const char* language : {"en", "de"}) {
        // Destroyed at the end of each pass, so only the files remain when the manager starts.
        std::unique_ptr<KrzLocalization, CatalogueDeleter> catalogue(KrzLocalization::Create(language));
        catalogue->AddEntry("word", "word", language);
        ASSERT_TRUE(catalogue->WriteXliff(dir.File(std::string("KRZLOG-") + language + ".xlf").c_str()));
    }
    SharedManager shared;
    shared.manager.SetFolder(dir.Path().c_str());
    shared.manager.SetPrefix("KRZLOG");
    {
        KrzThread a(&UseManager, &shared), b(&UseManager, &shared), c(&UseManager, &shared);
        // All three joins must finish before the counter is read and before shared goes out of
        // scope.
        a.Join();
        b.Join();
        c.Join();
    }
    EXPECT_EQ(shared.mismatches, 0);
    EXPECT_EQ(shared.manager.GetLanguageCount(), 2);
}

TEST(KrzXml, AttributesAndLookups)
{
    // The letter case of names and the form of values vary on purpose: the look-ups below use
    // other capitals than the document, and "n" has a leading blank that must not prevent it from
    // reading as 42.
    xmlNodePtr root = KrzXmlLoadText(
        "<Root flag=\"Yes\" off=\"disabled\" odd=\"maybe\" n=\" 42\" f=\"2.5\" bad=\"x\">"
        "<Child/><child name=\"second\"/></Root>",
        0, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(KrzXmlNameIs(root, "root"));
    EXPECT_TRUE(KrzXmlGetBool(root, "FLAG", false));
    // The default is the opposite of the expected answer, which shows that "disabled" is
    // understood as false and not merely passed over.
    EXPECT_FALSE(KrzXmlGetBool(root, "off", true));
    EXPECT_TRUE(KrzXmlGetBool(root, "odd", true));
    EXPECT_FALSE(KrzXmlGetBool(root, "absent", false));
    EXPECT_EQ(KrzXmlGetInt(root, "n", -1), 42);
    // A value that is not a number gives the default, as a missing attribute would.
    EXPECT_EQ(KrzXmlGetInt(root, "bad", -1), -1);
    EXPECT_FLOAT_EQ(KrzXmlGetFloat(root, "f", 0.0f), 2.5f);
    EXPECT_STREQ(KrzXmlGetString(root, "absent", "d").Text(), "d");
    EXPECT_TRUE(KrzXmlGetString(root, "absent", nullptr).IsEmpty());
    // The search includes the node it starts from, whereas FindChild below looks beneath it.
    EXPECT_EQ(KrzXmlFindElement(root, "ROOT"), root);
    xmlNodePtr child = KrzXmlFindChild(root, "CHILD");
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(KrzXmlHasAttribute(child, "name"));  // the first match, not the named one
    EXPECT_TRUE(KrzXmlSetAttribute(child, "name", "set"));
    EXPECT_STREQ(KrzXmlGetString(child, "name", nullptr).Text(), "set");
    KrzXmlFreeDocument(root->doc);
    // Null is accepted, so a failed load can be passed on without a test.
    KrzXmlFreeDocument(nullptr);
    EXPECT_EQ(KrzXmlLoadText("<unclosed>", 0, nullptr), nullptr);
}

TEST(KrzXmlWriter, AFailedStepSpoilsTheDocument)
{
    KrzTempDir dir;
    {
        KrzXmlWriter writer;
        EXPECT_TRUE(writer.BeginElement("a"));
        EXPECT_TRUE(writer.AddTextElement("b", "x < y & z"));
        EXPECT_TRUE(writer.EndElement());
        // One unmatched EndElement marks the writer as failed for good. The elements before it
        // were complete, yet BeginElement and Save are refused from then on.
        EXPECT_FALSE(writer.EndElement());  // nothing open any more
        EXPECT_FALSE(writer.IsOk());
        EXPECT_FALSE(writer.BeginElement("c"));
        EXPECT_FALSE(writer.Save(dir.File("spoilt.xml").c_str()));
    }
    {
        KrzXmlWriter writer;
        // Text needs an open element to go into, and trying without one spoils the writer as well.
        EXPECT_FALSE(writer.AddText("no element"));
        EXPECT_FALSE(writer.IsOk());
    }
    {
        KrzXmlWriter writer;
        // Saving without a root fails but does not spoil the writer: the same object goes on to
        // build and save a document.
        EXPECT_FALSE(writer.Save(dir.File("empty.xml").c_str()));  // no root
        ASSERT_TRUE(writer.BeginElement("a"));
        ASSERT_TRUE(writer.AddTextElement("b", "x < y & z"));
        // Element "a" is still open at this point, and the file must nevertheless read back as a
        // complete document.
        ASSERT_TRUE(writer.Save(dir.File("ok.xml").c_str()));
    }
    xmlNodePtr root = KrzXmlLoadFile(dir.File("ok.xml").c_str(), 0, nullptr);
    ASSERT_NE(root, nullptr);
    xmlNodePtr b = KrzXmlFindChild(root, "b");
    ASSERT_NE(b, nullptr);
    // Returns a newly allocated copy with the escapes resolved, to be released with xmlFree and
    // independent of the document.
    xmlChar* content = xmlNodeGetContent(b);
    EXPECT_STREQ(reinterpret_cast<const char*>(content), "x < y & z");
    xmlFree(content);
    KrzXmlFreeDocument(root->doc);
}

TEST(KrzLocalization, AllocationFailuresLeaveConsistentCatalogues)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzLocalization* catalogue = KrzLocalization::Create("fr");
        // Create itself may run out of memory; such a pass has nothing further to check.
        if (!catalogue) return;
        // The two results are kept apart: an accepted entry must be found, a refused one is
        // allowed to be absent, and a failed first addition must not damage the second.
        const bool a = catalogue->AddEntry("id", "Source", "Cible");
        const bool b = catalogue->AddEntry("", "Other", "Autre");
        if (a) {
            EXPECT_STREQ(catalogue->Lookup("id", nullptr), "Cible");
        }
        if (b) {
            EXPECT_STREQ(catalogue->Lookup("Other", nullptr), "Autre");
        }
        KrzLocalization::Destroy(catalogue);
    });
    EXPECT_TRUE(result.completed);
}

// GetEntry answers from an index kept beside the tree: it must follow key order whatever the
// order of additions, overwrites and failed allocations.
void ExpectEntriesInKeyOrder(const KrzLocalization& catalogue, const std::set<std::string>& keys)
{
    // ASSERT returns from this helper only, so the caller carries on after a failure. The count
    // comes first because a surplus entry would go unnoticed in the loop, which runs over the
    // expected keys.
    ASSERT_EQ(catalogue.GetEntryCount(), static_cast<int>(keys.size()));
    int index = 0;
    // std::set walks its strings in byte order, the same order the index has to follow.
    for (const std::string& key : keys) {
        KrzString id;
        KrzString target;
        ASSERT_TRUE(catalogue.GetEntry(index++, &id, nullptr, &target)) << key;
        EXPECT_EQ(key, id.Text());
        // Reaches the entry by both routes: the target found by index must be the one found by
        // key.
        EXPECT_STREQ(catalogue.Lookup(key.c_str(), nullptr), target.Text());
    }
}

TEST(KrzLocalization, EntriesByIndexFollowKeyOrderWhateverTheAdditionOrder)
{
    // Rising, falling and mixed orders insert at the end, the front and the middle. The last row
    // ends with b, m and z: the empty key stores nothing and the second "m" overwrites.
    const std::vector<std::vector<const char*>> orders = {
        {"a", "b", "c", "d", "e"},
        {"e", "d", "c", "b", "a"},
        {"c", "a", "e", "b", "d", "c", "a"},  // with overwrites
        {"m", "", "z", "b", "m"},
    };
    for (const auto& order : orders) {
        KrzLocalization* catalogue = KrzLocalization::Create("fr");
        ASSERT_NE(catalogue, nullptr);
        std::set<std::string> keys;
        for (const char* key : order) {
            ASSERT_TRUE(catalogue->AddEntry(key, "", (std::string(key) + "!").c_str()));
            // Mirrors the rule for keyless entries: AddEntry answers true for the empty key but
            // the catalogue does not grow.
            if (*key) keys.insert(key);
            // Checked after each addition, so an index that is wrong for a while and later put
            // right is still caught.
            ExpectEntriesInKeyOrder(*catalogue, keys);
        }
        KrzLocalization::Destroy(catalogue);
    }
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzLocalization* catalogue = KrzLocalization::Create("fr");
        if (!catalogue) return;
        std::set<std::string> keys;
        for (const char* key : {"k", "c", "x", "a", "m"}) {
            // The source may be null when an id is given. Only accepted keys are expected
            // afterwards, so a refused addition that left a trace would upset the count or the
            // order.
            if (catalogue->AddEntry(key, nullptr, "t")) keys.insert(key);
        }
        // The check builds strings of its own, and failures injected there would be mistaken for
        // faults in the catalogue.
        krztest::KrzAllocFailurePause pause;
        ExpectEntriesInKeyOrder(*catalogue, keys);
        KrzLocalization::Destroy(catalogue);
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
