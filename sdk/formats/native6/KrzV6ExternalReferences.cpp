// The external references of a version 6 read: the "References" section and its resolution.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzString.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <cstring>


namespace krzsdk {

bool KrzExternalReferenceList::Append(const KrzExternalReference& reference) noexcept
{
    auto* copy = detail::KrzIONew<KrzExternalReference>(reference);
    if (copy == nullptr) return false;
    if (mEntries.Add(copy) < 0) {
        detail::KrzIODelete(copy);
        return false;
    }
    return true;
}

KrzExternalReference* KrzExternalReferenceList::GetAt(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index] : nullptr;
}

const KrzExternalReference* KrzExternalReferenceList::Find(const char* referenceName) const noexcept
{
    if (referenceName == nullptr) return nullptr;
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (std::strcmp(mEntries[i]->referenceName.Text(), referenceName) == 0) return mEntries[i];
    }
    return nullptr;
}

void KrzExternalReferenceList::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) detail::KrzIODelete(mEntries[i]);
    mEntries.Free();
}

bool KrzFormatReaderV6::ReadReferences(KrzDocument* /*document*/, KrzExternalReferenceList& /*references*/)
{
    return true;
}

bool KrzFormatReaderV6::ResolveReferences(KrzDocument* /*document*/, KrzExternalReferenceList& /*references*/)
{
    return true;
}

} // namespace krzsdk
