// The Alembic format reader.
#include "components/alembic/KrzAlembicReader.h"

#include "components/alembic/KrzAlembicCache.h"
#include "components/alembic/abc/AbcMemory.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "scene/scene/KrzScene.h"

namespace krzsdk {

// Puts the importer's reader interface in front of one KrzAlembicCache, which does the actual
// opening and scene import. The constructor makes the cache, OpenFile opens the archive through
// it, and ReadDocument hands it the scene together with the reader's status. CloseFile or the
// destructor deletes it. Only the constructor makes a cache, so a null mCache is a state the other
// methods must expect.
KrzStatus* KrzAlembicReader::GetSharedStatus() noexcept
{
    // Lives until the library unloads.
    static KrzStatus status;
    return &status;
}

KrzAlembicReader::KrzAlembicReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status != nullptr ? status : GetSharedStatus()), mReaderManager(manager)
{
    // May be null, which a noexcept constructor cannot report; OpenFile turns it into an error.
    mCache = abc::AbcNew<KrzAlembicCache>(1);
}

KrzAlembicReader::KrzAlembicReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzAlembicReader(manager, formatId, status)
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

KrzAlembicReader::~KrzAlembicReader()
{
    abc::AbcDelete(mCache);
}

bool KrzAlembicReader::QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision)
{
    major = 1;
    minor = 0;
    revision = 0;
    return false;
}

bool KrzAlembicReader::OpenFile(const char* name)
{
    // The access layer keeps no status: every refusal gets its reason here, so that a failed
    // set-up never answers code 0.
    KrzStatus* status = GetStatus();
    if (mCache == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    if (name == nullptr || *name == '\0') {
        if (status != nullptr) status->Set(KrzStatusCode::InvalidParameter);
        return false;
    }
    // Open answers only true or false, so the mark, taken before it, tells a memory shortage from
    // a bad file. Memory is tested first, then existence; only what remains is called corrupted.
    const KrzAllocationMark mark = KrzMarkAllocationFailures();
    if (mCache->Open(name, 1)) return true;
    if (status != nullptr) {
        if (KrzAllocationFailedSince(mark))
            status->Set(KrzStatusCode::InsufficientMemory);
        else if (!KrzFileExists(name))
            status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        else {
            // Named by its file name, as the other readers name a corrupt file.
            const char* shortName = name;
            // Both separators count, whatever the platform: "a/b\c.abc" gives "c.abc".
            for (const char* c = name; *c != '\0'; ++c)
                if (*c == '/' || *c == '\\') shortName = c + 1;
            status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", shortName);
        }
    }
    return false;
}

bool KrzAlembicReader::CloseFile()
{
    abc::AbcDelete(mCache);
    // Keeps the destructor from deleting the same cache again.
    mCache = nullptr;
    return true;
}

bool KrzAlembicReader::IsOpen()
{
    return mCache != nullptr && mCache->IsOpen();
}

bool KrzAlembicReader::GetOptions(bool /*parse*/)
{
    return true;
}

bool KrzAlembicReader::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    // The static_cast below relies on this check.
    if (!document->GetClassInfo().Is(KrzScene::ClassId)) return false;
    if (mCache == nullptr) return false;
    // A false answer can leave the scene partly filled, since nodes made before memory ran short
    // are not removed.
    return mCache->ReadScene(static_cast<KrzScene*>(document), GetStatus());
}

} // namespace krzsdk
