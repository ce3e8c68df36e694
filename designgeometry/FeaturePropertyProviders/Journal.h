// kiv::DesignGeometry::Journal: the running record of what the design-geometry core did to the
// host's property lists. Entries are appended, in call order, to the array member
// "DesignGeometry Journal" of root; each is {"<file> : <function> : <line>": {message: data}}.
// DG_JOURNAL_ENTRY writes one with the caller's own source position.
#pragma once

#include "Quv_Json/Dom.h"

#include <source_location>
#include <string>

namespace kiv::DesignGeometry {

class Journal {
public:
    static constexpr const char* kJournalKey = "DesignGeometry Journal";

    // Null texts read as empty. A "DesignGeometry Journal" member that is neither Null nor an
    // array is left alone and the entry is dropped.
    void addEntry(const std::string& message, const kiv::Dom& data, const char* file, int line,
                  const char* function);

    const kiv::Dom& getRoot() const { return root; }

    kiv::Dom root;
};

namespace JournalSite {
// The source file's path below designgeometry/, with backslashes.
std::string file(const std::source_location& site);
// The qualified name of the function, without return type and parameters.
std::string function(const std::source_location& site);
} // namespace JournalSite

} // namespace kiv::DesignGeometry

// Appends an entry when the journal pointer is set; the site is the statement's own.
#define DG_JOURNAL_ENTRY(journal, message, data)                                                     \
    do {                                                                                             \
        if (journal) {                                                                               \
            const std::source_location dgJournalSite = std::source_location::current();             \
            (journal)->addEntry((message), (data),                                                   \
                                ::kiv::DesignGeometry::JournalSite::file(dgJournalSite).c_str(),     \
                                static_cast<int>(dgJournalSite.line()),                              \
                                ::kiv::DesignGeometry::JournalSite::function(dgJournalSite).c_str()); \
        }                                                                                            \
    } while (false)
