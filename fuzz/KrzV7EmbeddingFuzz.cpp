// Reads arbitrary bytes as a whole version 7 scene file whose embedded media go into a temporary
// media folder, and aborts when the read wrote anything outside that folder (a file beside it, or a
// change to the file kept next to it). With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds
// there (hand-made "Embedding" sections with files in, below and above the media folder, binary and
// text, and a written scene with an embedded video) and exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"
#include "KrzFuzzV7Sections.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzFormatOptions.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <unistd.h>

using namespace krzsdk;

namespace {

std::filesystem::path gRoot;
std::filesystem::path gMedia;
std::filesystem::path gSentinel;
constexpr const char kSentinelText[] = "left alone";
// The longest input of a run (the -max_len of KrzV7EmbeddingFuzz.flags): every seed fits in it (the
// seed writer fails on one that does not), and longer inputs cost a run more than they add.
constexpr std::size_t kLargestSeed = 9216;

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scene whose video embeds a small file, written by the SDK's own writer.
std::string WriteVideoScene(bool binary)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("krz_embedding_seed_" + std::to_string(getpid()));
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path media = folder / "clip.png";
    std::ofstream(media, std::ios::binary) << "not really an image";
    const std::filesystem::path scenePath = folder / "scene.krz";
    std::string bytes;
    KrzManager* manager = KrzManager::Create();
    if (manager != nullptr) {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzVideo* video = KrzVideo::Create(scene, "clip");
        video->SetFileName(media.string().c_str());
        KrzFileTexture* texture = KrzFileTexture::Create(scene, "tex");
        texture->SetFileName(media.string().c_str());
        KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
        KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
        KrzNativeWriterOptions(settings, nullptr);
        settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
        exporter->SetIOSettings(settings);
        KrzStatus status;
        {
            KrzFormatWriterV7 writer(manager, exporter, binary ? 1 : 0, 0, &status);
            if (writer.CreateFile(scenePath.string().c_str()) && writer.WriteDocument(scene)) writer.CloseFile();
        }
        manager->Destroy();
        bytes = Contents(scenePath);
    }
    std::filesystem::remove_all(folder, ignored);
    return bytes;
}

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    int index = 0;
    for (const bool binary : {true, false}) {
        for (const std::string& bytes : {krzfuzz::WriteV7SectionsFile(binary), WriteVideoScene(binary)}) {
            const std::string name = "embedding-" + std::to_string(index++);
            ok = !bytes.empty() && ok;
            if (bytes.size() > kLargestSeed) {
                std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(), kLargestSeed);
                ok = false;
            }
            ok = krzfuzz::WriteSeed(folder, name, bytes.data(), bytes.size()) && ok;
        }
    }
    return ok;
}

// Nothing but the media folder and the sentinel may lie in the root, and the sentinel is unchanged.
void CheckNothingWrittenOutside()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(gRoot, error)) {
        if (entry.path() == gMedia || entry.path() == gSentinel) continue;
        std::fprintf(stderr, "written outside the media folder: %s\n", entry.path().string().c_str());
        std::abort();
    }
    if (Contents(gSentinel) != kSentinelText) {
        std::fprintf(stderr, "the file beside the media folder was changed\n");
        std::abort();
    }
    const std::filesystem::path above = gRoot.parent_path() / "evil.png";
    if (std::filesystem::exists(above, error)) {
        std::fprintf(stderr, "written above the root: %s\n", above.string().c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    gRoot = std::filesystem::temp_directory_path() / ("krz_embedding_fuzz_" + std::to_string(getpid()));
    gMedia = gRoot / "media";
    gSentinel = gRoot / "sentinel.txt";
    std::error_code ignored;
    std::filesystem::remove_all(gRoot, ignored);
    std::filesystem::create_directories(gMedia, ignored);
    std::ofstream(gSentinel, std::ios::binary) << kSentinelText;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(gRoot, error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One manager, the importer and one scene serve the whole run (making them costs far more than
    // reading a small input).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    static KrzImporter* const importer = [&session, manager] {
        KrzImporter* made = KrzImporter::Create(manager, "importer");
        if (made != nullptr) session.Keep(made);
        return made;
    }();
    if (importer != nullptr) {
        KrzScene* scene = session.Scene();
        void* block = KrzMalloc(size > 0 ? size : 1);
        if (block != nullptr) {
            if (size > 0) std::memcpy(block, data, size);
            KrzStatus status;
            {
                KrzFormatReaderV7 reader(manager, importer, 0, &status);
                KrzFieldFile file(true, &status);
                file.SetVersion7Mode(true);
                // The folder the media go to, as a reader is given it.
                file.SetEmbeddedMediaFolder((gMedia.string() + "/").c_str());
                KrzFileHeaderInfo info;
                if (file.OpenMemory(block, static_cast<std::int64_t>(size), &reader, false, false, &info) &&
                    file.ReadFirstSection()) {
                    reader.ReadInto(scene, &file, &status);
                }
                file.CloseWithEmbeddedData(nullptr, nullptr);
            }
            KrzFree(block);
        }
    }
    // The read may take the file's cameras into the scene's camera settings: the scene is cleared.
    session.EndInput(true);
    CheckNothingWrittenOutside();
    // The next input starts from an empty media folder.
    std::error_code ignored;
    if (!std::filesystem::is_empty(gMedia, ignored)) {
        std::filesystem::remove_all(gMedia, ignored);
        std::filesystem::create_directories(gMedia, ignored);
    }
    return 0;
}
