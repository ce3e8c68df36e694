// Opens arbitrary bytes as a version 6 file and runs what an importer asks before a read: the
// open (with the object counts it gathers), the option pass (summary, or the scan and the summary
// appended to a file open for reading and writing) and the object counts. With
// KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzKeptImporter.h"
#include "KrzFuzzSession.h"
#include "KrzFuzzV6RecordsIIISeeds.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "objects/KrzStatistics.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of KrzV6OptionsFuzz.flags): the records go one to a seed
// so that every seed fits (the seed writer fails on one that does not), and every input costs its
// length twice, in the open and in the option pass.
constexpr std::size_t kLargestSeed = 8704;

bool WriteSeeds(const char* folder)
{
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return false;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    exporter->SetIOSettings(settings);
    const bool ok = krzfuzz::WriteRecordsIIISeeds(folder, manager, exporter, "options", '\0', kLargestSeed);
    manager->Destroy();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The open reads a file by its name: the bytes go to a file of this process.
    const std::string path = "/tmp/krz-v6-options-" + std::to_string(getpid()) + ".krz";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    // One manager, its settings and the importer serve the whole run (making them costs far more
    // than reading a small input).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzImporter* importer = krzfuzz::KeptImporter(session);
    KrzManager* manager = session.Manager();
    if (importer != nullptr) {
        KrzStatus status;
        {
            KrzFormatReaderV6 reader(manager, importer, 0, &status);
            if (reader.OpenFile(path.c_str())) {
                reader.GetOptions((data[0] & 1) != 0);
                KrzStatistics counts;
                reader.QueryObjectCounts(counts);
                reader.CloseFile();
            }
            // The same bytes open for reading and writing: the option pass may append a summary.
            void* block = KrzMalloc(size);
            if (block != nullptr) {
                std::memcpy(block, data + 1, size - 1);
                KrzFieldFile file(false, &status);
                KrzFileHeaderInfo info;
                if (file.OpenMemory(block, static_cast<std::int64_t>(size - 1), &reader, false, false, &info))
                    reader.ReadOptions(&file, true);
                void* out = nullptr;
                std::int64_t length = 0;
                file.CloseWithEmbeddedData(&out, &length);
                KrzFree(out != nullptr ? out : block);
            }
        }
    }
    session.EndInput();
    std::remove(path.c_str());
    return 0;
}
