// The importer a native reader's target hands the standard option tree through: the reader reads
// nothing else of it, so one made on first use serves the whole run.
#pragma once

#include "KrzFuzzSession.h"

#include "io/KrzIOBase.h"

namespace krzfuzz {

// Null when the settings or the importer cannot be made.
inline krzsdk::KrzImporter* KeptImporter(Session& session)
{
    static krzsdk::KrzImporter* const kept = [&session]() -> krzsdk::KrzImporter* {
        krzsdk::KrzIOSettings* settings = session.StandardSettings();
        if (settings == nullptr) return nullptr;
        krzsdk::KrzImporter* made = krzsdk::KrzImporter::Create(session.Manager(), "importer");
        if (made != nullptr) {
            made->SetIOSettings(settings);
            session.Keep(made);
        }
        return made;
    }();
    return kept;
}

} // namespace krzfuzz
