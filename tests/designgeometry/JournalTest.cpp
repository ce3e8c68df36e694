/*
 * Checks a journal that gathers its entries in one array under a fixed key of its root. An entry
 * is an object whose single key names the call site and whose value maps the message to the logged
 * data. The tests first call addEntry with made-up sites, then go through the macro, which
 * supplies the site itself and tolerates a null journal.
 */
#include "FeaturePropertyProviders/Journal.h"

#include <gtest/gtest.h>

#include <memory>

using kiv::Dom;
using kiv::DesignGeometry::Journal;

// Outside the unnamed namespace, so that its qualified name is a plain one.
namespace sample {
struct Writer {
    std::shared_ptr<Journal> journal;
    int write() {
        DG_JOURNAL_ENTRY(journal, "Data Points Changed - ", Dom::Array());
        // The macro must stay on the line directly above, since this result is the line number the
        // test expects in the key.
        return __LINE__ - 1;
    }
};
} // namespace sample

namespace {

TEST(Journal, EntriesAppendInOrder) {
    Journal journal;
    // The line number is passed before the function name, but the key puts it last: file,
    // function, line.
    journal.addEntry("Add Property - ", Dom(5), "a\\b", 7, "f");
    Dom expected;
    expected["DesignGeometry Journal"] = Dom::Array();
    Dom inner;
    inner["Add Property - "] = 5;
    Dom entry;
    entry["a\\b : f : 7"] = inner;
    expected["DesignGeometry Journal"].append(entry);
    EXPECT_EQ(journal.root, expected);

    journal.addEntry("Add Property - ", Dom(5), "a\\b", 7, "f");  // same site: a separate element
    // Null names count as empty texts, so only the separators and the number remain in the key.
    journal.addEntry("m", Dom(), nullptr, 0, nullptr);
    const Dom& entries = journal.getRoot()["DesignGeometry Journal"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], entry);
    EXPECT_TRUE(entries[2].has(" :  : 0"));
    EXPECT_TRUE(entries[2][" :  : 0"].has("m"));
}

TEST(Journal, ExistingMembers) {
    Journal journal;
    journal.root["DesignGeometry Journal"] = Dom::Array();
    journal.root["DesignGeometry Journal"].append("old");
    journal.root["Other"] = 1;
    journal.addEntry("x", Dom(1), "f", 1, "g");
    EXPECT_EQ(journal.root["DesignGeometry Journal"].size(), 2u);
    EXPECT_EQ(journal.root["DesignGeometry Journal"][0], Dom("old"));

    Journal wrongKind;
    // A value of another kind under the key is left alone, and the new entry is dropped rather
    // than replacing it.
    wrongKind.root["DesignGeometry Journal"] = "not an array";
    wrongKind.addEntry("x", Dom(1), "f", 1, "g");
    EXPECT_EQ(wrongKind.root["DesignGeometry Journal"], Dom("not an array"));
}

TEST(Journal, MacroGivesTheSite) {
    sample::Writer writer;
    writer.write();  // no journal: nothing happens
    writer.journal = std::make_shared<Journal>();
    const int line = writer.write();
    const Dom& entries = writer.journal->root["DesignGeometry Journal"];
    ASSERT_EQ(entries.size(), 1u);
    const auto& [key, value] = entries[0].objects()[0];
    // This test lives below tests/designgeometry/, so its path starts there.
    EXPECT_EQ(key, "JournalTest.cpp : sample::Writer::write : " + std::to_string(line));
    EXPECT_TRUE(value.has("Data Points Changed - "));
}

} // namespace
