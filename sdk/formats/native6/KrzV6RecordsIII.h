// Private to the version 6 record group III (header blocks and summary, external references,
// scene settings, cameras and switchers, deformers and poses, characters and constraints, fix-ups
// after a read): the state the group keeps in the reader and the writer, the external-reference
// list of a read, and the helpers its source files share. The group's members are declared in
// KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records III").
#pragma once

#include "foundation/KrzArray.h"

namespace krzsdk {

class KrzObject;
struct KrzExternalReference;

// The "Reference" records of one read in file order (owned copies of the version 7 reader's
// record). Find gives the first entry of a reference name.
class KrzExternalReferenceList {
public:
    KrzExternalReferenceList() noexcept = default;
    ~KrzExternalReferenceList() { Clear(); }
    KrzExternalReferenceList(const KrzExternalReferenceList&) = delete;
    KrzExternalReferenceList& operator=(const KrzExternalReferenceList&) = delete;

    // False (nothing appended) when memory is short.
    bool Append(const KrzExternalReference& reference) noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    KrzExternalReference* GetAt(int index) const noexcept;
    // Null when no entry has the name.
    const KrzExternalReference* Find(const char* referenceName) const noexcept;
    void Clear() noexcept;

private:
    KrzArray<KrzExternalReference*> mEntries;
};

struct KrzV6ReaderStateIII {};

struct KrzV6WriterStateIII {};

} // namespace krzsdk
