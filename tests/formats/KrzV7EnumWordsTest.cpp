// The words version 7 files store for mapping and reference modes, both ways.
#include "formats/native7/KrzV7EnumWords.h"

#include <gtest/gtest.h>

using namespace krzsdk;

// Checks the two lookups from mode to word and the two from word to mode against fixed tables.
// Unknown input never fails in either direction: it falls back to NoMappingInformation or None for
// mapping and to Direct for reference.
TEST(V7EnumWords, ModesToWordsWithOutOfRangeValuesAsModeZero)
{
    const char* const mapping[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge",
                                   "AllSame", "NoMappingInformation", "NoMappingInformation"};
    // AllSame, at 5, is the last mode with a word of its own; 6 and -1 lie just outside the range
    // on either side.
    const int mappingValues[] = {0, 1, 2, 3, 4, 5, 6, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(KrzMappingModeWord(static_cast<KrzMappingMode>(mappingValues[i])), mapping[i]) << mappingValues[i];
    const char* const reference[] = {"Direct", "Index", "IndexToDirect", "Direct", "Direct"};
    // Here the range ends at 2, so 3 and -2 must both give "Direct".
    const int referenceValues[] = {0, 1, 2, 3, -2};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(KrzReferenceModeWord(static_cast<KrzReferenceMode>(referenceValues[i])), reference[i])
            << referenceValues[i];
}

TEST(V7EnumWords, WordsToModesCaseSensitively)
{
    // Each word goes through both lookups, so a mapping word must also come out as Direct and a
    // reference word as None.
    struct Case {
        const char* word;
        KrzMappingMode mapping;
        KrzReferenceMode reference;
    };
    // "ByVertice" maps to ByControlPoint, the one word here that differs from its mode's name.
    // "byvertice" and "index" differ from valid words only in case and must not match, and a null
    // pointer is accepted like an unknown word.
    const Case cases[] = {
        {"ByVertice", KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct},
        {"ByPolygonVertex", KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct},
        {"ByPolygon", KrzMappingMode::ByPolygon, KrzReferenceMode::Direct},
        {"ByEdge", KrzMappingMode::ByEdge, KrzReferenceMode::Direct},
        {"AllSame", KrzMappingMode::AllSame, KrzReferenceMode::Direct},
        {"byvertice", KrzMappingMode::None, KrzReferenceMode::Direct},
        {"NoMappingInformation", KrzMappingMode::None, KrzReferenceMode::Direct},
        {"Index", KrzMappingMode::None, KrzReferenceMode::Index},
        {"IndexToDirect", KrzMappingMode::None, KrzReferenceMode::IndexToDirect},
        {"index", KrzMappingMode::None, KrzReferenceMode::Direct},
        {"", KrzMappingMode::None, KrzReferenceMode::Direct},
        {nullptr, KrzMappingMode::None, KrzReferenceMode::Direct},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KrzMappingModeFromName(c.word), c.mapping) << (c.word ? c.word : "null");
        EXPECT_EQ(KrzReferenceModeFromName(c.word), c.reference) << (c.word ? c.word : "null");
    }
}
