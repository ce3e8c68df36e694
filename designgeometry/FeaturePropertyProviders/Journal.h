// kiv::DesignGeometry::Journal: the running record of what the design-geometry core did to the
// host's property lists. Entries are appended, in call order, to the array member
// "DesignGeometry Journal" of root; each is {"<file> : <function> : <line>": {message: data}}.
// DG_JOURNAL_ENTRY writes one with the caller's own source position.
#pragma once

#include "Quv_Json/Dom.h"

#include <string>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace kiv::DesignGeometry {

#if defined(__cpp_lib_source_location)
using SourceSite = std::source_location;
#define DG_SOURCE_SITE() ::kiv::DesignGeometry::SourceSite::current()
#else
// Where the library has no std::source_location (clang 14 with libstdc++ 12): the same taken at
// the statement's site. The builtins give only the plain function name, so the qualified
// signature comes from __PRETTY_FUNCTION__ there.
struct SourceSite {
    constexpr const char* file_name() const { return m_file; }
    constexpr unsigned line() const { return m_line; }
    constexpr const char* function_name() const { return m_function; }

    const char* m_file;
    unsigned m_line;
    const char* m_function;
};
#define DG_SOURCE_SITE() (::kiv::DesignGeometry::SourceSite{__FILE__, static_cast<unsigned>(__LINE__), __PRETTY_FUNCTION__})
#endif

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
std::string file(const SourceSite& site);
// The qualified name of the function, without return type and parameters.
std::string function(const SourceSite& site);
} // namespace JournalSite

} // namespace kiv::DesignGeometry

// Appends an entry when the journal pointer is set; the site is the statement's own.
#define DG_JOURNAL_ENTRY(journal, message, data)                                                     \
    do {                                                                                             \
        if (journal) {                                                                               \
            const ::kiv::DesignGeometry::SourceSite dgJournalSite = DG_SOURCE_SITE();                \
            (journal)->addEntry((message), (data),                                                   \
                                ::kiv::DesignGeometry::JournalSite::file(dgJournalSite).c_str(),     \
                                static_cast<int>(dgJournalSite.line()),                              \
                                ::kiv::DesignGeometry::JournalSite::function(dgJournalSite).c_str()); \
        }                                                                                            \
    } while (false)
