// Reads arbitrary bytes as a C3D file, each input one way, chosen by a hash of its bytes: a plain
// read, a read through the options step, or that read followed by writing what was read in the real
// format and reading that back. Fails when a read that succeeded leaves a marker with curves of
// different lengths, or when our own file does not read back with the same markers.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (a made file and the sample files
// of KRZ_SAMPLES_DIR, or of the shared samples beside the tree) and exits. With KRZ_FUZZ_C3D_PATHS
// set, prints at exit how many inputs took each way and how many of their reads succeeded.
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/motion/KrzC3dFormat.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of KrzC3dReaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 10752;

// The sample with only its first `points` points over its first `frames` frames: the header's
// point count and last frame moved, and each kept frame cut to those points and its analog samples
// (each further point is a marker more, with its node and curves, and each further frame the same
// values again: both cost each input its reading and add nothing). The words' byte order follows
// the processor the parameter section names (84 Intel, 85 DEC, 86 SGI); a negative scale marks
// real data, whose values take four bytes instead of two. A file this does not make out stays whole.
std::string Shrunk(const std::string& bytes, std::size_t points, std::size_t frames)
{
    const auto byte = [&bytes](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])); };
    if (bytes.size() < 512 || byte(0) == 0) return bytes;
    const std::size_t parameters = (byte(0) - 1) * 512;
    if (parameters + 4 > bytes.size()) return bytes;
    const std::size_t processor = byte(parameters + 3);
    if (processor < 84 || processor > 86) return bytes;
    const bool big = processor == 86;
    const auto word = [&](std::size_t at) { return big ? byte(at) << 8 | byte(at + 1) : byte(at) | byte(at + 1) << 8; };
    const auto setWord = [big](std::string& to, std::size_t at, std::size_t value) {
        to[big ? at + 1 : at] = static_cast<char>(value & 0xFF);
        to[big ? at : at + 1] = static_cast<char>(value >> 8);
    };
    // The scale's sign bit: the last byte of an Intel float, the second of a DEC one, the first of an SGI one.
    const std::size_t sign = processor == 84 ? 15 : processor == 85 ? 13 : 12;
    const std::size_t size = (byte(sign) & 0x80) != 0 ? 4 : 2;
    const std::size_t had = word(2), analog = word(4), first = word(6), start = word(16);
    const std::size_t data = (start - 1) * 512;
    const std::size_t frame = (had * 4 + analog) * size;
    if (start == 0 || frames == 0 || points == 0 || points > had || data + frames * frame > bytes.size()) return bytes;
    std::string cut = bytes.substr(0, data);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t at = data + f * frame;
        cut += bytes.substr(at, points * 4 * size) + bytes.substr(at + had * 4 * size, analog * size);
    }
    setWord(cut, 2, points);
    setWord(cut, 8, first + frames - 1);
    return cut;
}

std::string Word(std::uint16_t value)
{
    return std::string{char(value & 0xFF), char(value >> 8)};
}

std::string Real(float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return std::string(bytes, 4);
}

// Two integer points over two frames with labels, units, screen axes and a time code.
std::string MadeFile()
{
    std::string header = std::string{2, 0x50} + Word(2) + Word(2) + Word(1) + Word(2) + Word(0) + Real(0.5f) + Word(3) +
                         Word(1) + Real(60.0f);
    header.resize(512, '\0');
    const auto parameter = [](const std::string& name, int type, const std::string& dimensions, const std::string& data) {
        const std::string value = std::string{char(type), char(dimensions.size())} + dimensions + data + '\0';
        return std::string{char(name.size()), 1} + name + Word(std::uint16_t(value.size() + 2)) + value;
    };
    std::string section = std::string{1, 0x50, 1, 84} + std::string{5, -1} + "POINT" + Word(3) + '\0' +
                          parameter("UNITS", -1, "\x02", "mm") + parameter("X_SCREEN", -1, "\x02", "-Y") +
                          parameter("LABELS", -1, std::string{4, 2}, "A:B C   ") +
                          parameter("TIMECODES", 2, "\x04", Word(0) + Word(0) + Word(1) + Word(2)) + std::string(2, '\0');
    section.resize(512, '\0');
    std::string data;
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 2; ++k)
            data += Word(std::uint16_t(10 * f + k)) + Word(2) + Word(3) + std::string{0, char(k == 1 ? 0x80 : 0x01)} + Word(7) + Word(8);
    return header + section + data;
}

int CheckMarkers(KrzScene* scene, const char* take)
{
    KrzNode* root = scene->GetRootNode();
    KrzAnimStack* stack = scene->FindAnimStack(take);
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    int markers = 0;
    for (int r = 0; r < root->GetChildCount(); ++r) {
        KrzNode* reference = root->GetChild(r);
        for (int i = 0; i < reference->GetChildCount(); ++i) {
            KrzNode* marker = reference->GetChild(i);
            ++markers;
            if (layer == nullptr) continue;
            const KrzAnimCurve* x = marker->LclTranslation.GetCurve(layer, "X");
            const KrzAnimCurve* z = marker->LclTranslation.GetCurve(layer, "Z");
            if ((x == nullptr) != (z == nullptr)) std::abort();
            if (x != nullptr && x->KeyGetCount() != z->KeyGetCount()) std::abort();
        }
    }
    return markers;
}

bool ReadInto(KrzManager* manager, KrzIOSettings* settings, KrzScene* scene, const std::string& path, bool options)
{
    KrzStatus status;
    KrzC3dReader reader(manager, 0, &status);
    reader.SetSettingsTree(settings);
    if (!reader.OpenFile(path.c_str())) return false;
    if (options && !reader.GetOptions(true)) return false;
    return reader.ReadDocument(scene);
}

// The way one input is read. Every input taking all three ways cost each one three reads, a write
// and three clean-ups; the corpus as a whole still takes each way. The choice is a hash of the
// bytes rather than a byte of their own, which would change what the reader sees: the seeds are
// real files and read as they are. The round trip, which costs two reads and a write, takes a
// quarter of the inputs, each read three eighths.
enum Way { Plain, Options, RoundTrip, kWays };

Way WayOf(const std::uint8_t* data, std::size_t size)
{
    static constexpr Way ways[8] = {Plain, Options, RoundTrip, Plain, Options, RoundTrip, Plain, Options};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    return ways[std::hash<std::string_view>{}(bytes) % 8];
}

// Under KRZ_FUZZ_C3D_PATHS, per way: the inputs that took it, those whose read succeeded, and (for
// the round trip) the files written and read back.
struct WayCounts {
    long inputs[kWays] = {};
    long read[kWays] = {};
    long readBack = 0;
};

WayCounts* Counts()
{
    static WayCounts* counts = [] {
        if (std::getenv("KRZ_FUZZ_C3D_PATHS") == nullptr) return static_cast<WayCounts*>(nullptr);
        static WayCounts made;
        std::atexit([] {
            static const char* const names[kWays] = {"plain", "options", "round trip"};
            for (int w = 0; w < kWays; ++w)
                std::fprintf(stderr, "c3d %s: %ld inputs, %ld read\n", names[w], made.inputs[w], made.read[w]);
            std::fprintf(stderr, "c3d read back: %ld\n", made.readBack);
        });
        return &made;
    }();
    return counts;
}

// The folder the input and our own file are written to: in memory where the machine has a memory
// file system (on a disk one each rewrite of a file flushed it on its close, a twentieth of a run),
// else the private folder under /tmp. The one in memory goes at exit.
const std::string& ScratchFolder()
{
    // Never destroyed: the clean-up at exit, set up while it is made, would run after its destructor.
    static const std::string* folder = [] {
        auto* path = new std::string("/dev/shm/krz_c3d_fuzz_" + std::to_string(::getpid()));
        if (::access("/dev/shm", W_OK | X_OK) != 0 || ::mkdir(path->c_str(), 0700) != 0) {
            *path = krzfuzz::PrivateFolder("krz_c3d_fuzz");
            return path;
        }
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(ScratchFolder(), error);
        });
        return path;
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    const std::string made = MadeFile();
    bool ok = krzfuzz::WriteSeedWithin(folder, "made.c3d", made, kLargestSeed);
    const std::filesystem::path samples = krzfuzz::SampleFolder("Mocap/C3D");
    std::error_code error;
    if (!samples.empty() && std::filesystem::is_directory(samples, error)) {
        for (const auto& item : std::filesystem::directory_iterator(samples)) {
            if (!item.is_regular_file() || item.path().extension() != ".c3d") continue;
            const std::string bytes = Shrunk(krzfuzz::FileBytes(item.path()), 8, 12);
            ok = krzfuzz::WriteSeedWithin(folder, item.path().filename().string(), bytes, kLargestSeed) && ok;
        }
    }
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = ScratchFolder();
    const std::string path = folder + "/take.c3d";
    const std::string written = folder + "/back.c3d";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    // One manager and scene serve the whole run; the settings start afresh for each input. The
    // read back goes into the scene emptied again (making a scene per read cost a tenth of a run).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    const Way way = WayOf(data, size);
    WayCounts* counts = Counts();
    if (counts != nullptr) ++counts->inputs[way];
    if (settings != nullptr && scene != nullptr) {
        if (way == Plain) {
            if (ReadInto(manager, settings, scene, path, false)) {
                if (counts != nullptr) ++counts->read[way];
                CheckMarkers(scene, "take");
            }
        } else if (ReadInto(manager, settings, scene, path, true)) {
            if (counts != nullptr) ++counts->read[way];
            const int markers = CheckMarkers(scene, "take");
            if (way == RoundTrip) {
                KrzNode* root = scene->GetRootNode();
                for (int r = 0; r < root->GetChildCount(); ++r)
                    for (int i = 0; i < root->GetChild(r)->GetChildCount(); ++i) root->GetChild(r)->GetChild(i)->SetMarked(true);
                settings->SetTimeProp(KrzMotionOptions::ExportStart, KrzTimeValue(0));
                settings->SetIntProp(KrzMotionOptions::ExportFrameCount, 3);
                settings->SetDoubleProp(KrzMotionOptions::ExportFrameRate, 30.0);
                settings->SetBoolProp(KrzMotionOptions::ExportC3DRealFormat, true);
                KrzStatus status;
                bool wrote = false;
                {
                    KrzC3dWriter writer(manager, 0, &status);
                    writer.SetSettingsTree(settings);
                    wrote = writer.CreateFile(written.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
                }
                session.EndInput();
                if (wrote && markers > 0) {
                    if (!ReadInto(manager, settings, scene, written, true)) std::abort();
                    if (CheckMarkers(scene, "back") != markers) std::abort();
                    if (counts != nullptr) ++counts->readBack;
                }
            }
        }
    }
    session.EndInput();
    return 0;
}
