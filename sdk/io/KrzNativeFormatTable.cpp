#include "io/KrzNativeFormatTable.h"

#include "foundation/KrzFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/KrzFormatReader.h"
#include "io/KrzIOBase.h"

#include <mutex>

namespace krzsdk {

namespace {

// Filled once by the assembly unit; read by the create callback on whichever thread imports.
std::mutex gTableLock;
KrzNativeFormatTable gTable;

enum class Road { Name, File, Stream };

// One probe: open the source, ask its version, close it again; the probe is always destroyed.
// False when the probe cannot be built or opened.
bool Probe(KrzNativeReaderConstructor construct, KrzManager* manager, KrzImporter* importer, int formatId,
           Road road, std::int32_t& major) noexcept
{
    if (construct == nullptr) return false;
    KrzFormatReader* probe = construct(manager, importer, formatId, &importer->GetStatus());
    if (probe == nullptr) return false;
    bool opened = false;
    switch (road) {
    case Road::Name: opened = probe->OpenFile(importer->GetPath().Text()); break;
    case Road::File: opened = probe->OpenKrzFile(importer->GetFile()); break;
    case Road::Stream: opened = probe->OpenCallerStream(importer->GetStream(), importer->GetStreamData()); break;
    }
    if (opened) {
        std::int32_t minor = 0;
        std::int32_t revision = 0;
        probe->QueryFileVersion(major, minor, revision);
        probe->CloseFile();
    }
    KrzDestroyFormatHandler(probe);
    return opened;
}

} // namespace

KrzNativeFormatTable KrzGetNativeFormatTable() noexcept
{
    std::lock_guard<std::mutex> hold(gTableLock);
    return gTable;
}

void KrzSetNativeFormatTable(const KrzNativeFormatTable& table) noexcept
{
    std::lock_guard<std::mutex> hold(gTableLock);
    gTable = table;
}

KrzFormatReader* KrzChooseNativeReader(KrzManager* manager, KrzImporter* importer, std::int32_t /*subIndex*/,
                                       std::int32_t formatId) noexcept
{
    if (importer == nullptr) return nullptr;
    const KrzNativeFormatTable table = KrzGetNativeFormatTable();
    KrzStatus* status = &importer->GetStatus();
    Road road;
    if (!importer->GetPath().IsEmpty()) road = Road::Name;
    else if (importer->GetFile() != nullptr) road = Road::File;
    else if (importer->GetStream() != nullptr) road = Road::Stream;
    else return table.readers[2] != nullptr ? table.readers[2](manager, importer, formatId, status) : nullptr;

    if (road == Road::Name && table.turnedDownBelowSeven != nullptr && table.readers[2] != nullptr &&
        table.readers[2] == table.turnedDownFor) {
        // Most files are of version 7, which the version 5 and 6 probes read whole to turn down.
        KrzFileHeaderInfo* header = importer->GetHeaderInfo();
        KrzFileHeaderInfo given;
        if (header != nullptr) given = *header;
        bool alone = false;
        if (KrzFormatReader* probe = table.readers[2](manager, importer, formatId, status)) {
            if (probe->OpenFile(importer->GetPath().Text())) {
                std::int32_t major = 0;
                std::int32_t minor = 0;
                std::int32_t revision = 0;
                probe->QueryFileVersion(major, minor, revision);
                alone = major == 7 && table.turnedDownBelowSeven(probe, importer->GetPath().Text());
                probe->CloseFile();
            }
            KrzDestroyFormatHandler(probe);
        }
        if (alone) return table.readers[2](manager, importer, formatId, status);
        if (header != nullptr) *header = given;
    }
    // Versions 5, 6, 7 in this order on every road; each accepts its own majors.
    for (int version = 0; version < 3; ++version) {
        std::int32_t major = 0;
        if (!Probe(table.readers[version], manager, importer, formatId, road, major)) continue;
        const bool fits = version == 0 ? major < 6 : major == 5 + version;
        if (fits) return table.readers[version](manager, importer, formatId, status);
    }
    return nullptr;
}

} // namespace krzsdk
