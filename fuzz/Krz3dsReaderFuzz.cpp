// Arbitrary bytes as a 3DS file through the SDK's importer into a scene, then the 3DS writer on
// that scene to a scratch file. With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes the seeds there
// (the toolkit's scene fixture, a scene our writer wrote, a damaged copy of it) and exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"
#include "../tests/formats/3ds/Krz3dsChunkBytes.h"

#include "formats/polymodel/3ds/Krz3dsWriter.h"
#include "krzsdk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <unistd.h>

using namespace krzsdk;
using namespace krz3ds;

namespace {

std::string gInput;
std::string gOutput;
KrzManager* gManager = nullptr;
KrzIOSettings* gStill = nullptr;  // the writer's options with Animation off

// A scratch file in memory where the machine has a memory file system: every input is written
// twice (the input, then the writer's file beside the output and its rename), and on a disk file
// system each truncation and rename flushes the file to the disk.
std::string ScratchPath(const char* tag)
{
    const char* folder = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/krz3dsreaderfuzz-" + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
}

bool Write(KrzScene* scene, const std::string& path, KrzIOSettings* settings = nullptr)
{
    auto* writer = KrzNewFormatHandler<Krz3dsWriter>(gManager, 0, nullptr);
    if (!writer) return false;
    writer->SetSettingsTree(settings);
    bool done = writer->CreateFile(path.c_str()) && writer->WriteDocument(scene);
    KrzDestroyFormatHandler(writer);
    return done;
}

// A small animated scene written by the writer: a textured, two-material mesh under a group, a
// light and a camera.
Bytes WrittenScene(const std::string& path)
{
    KrzScene* scene = KrzScene::Create(gManager, "seed");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 001");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(KrzVector4(i & 1, i >> 1, 0), i);
    mesh->OpenPolygon(-1);
    for (int corner : {0, 1, 3, 2}) mesh->AppendPolygonCorner(corner);
    KrzNode* group = KrzNode::Create(scene, "group");
    KrzNode* node = KrzNode::Create(scene, "quad");
    scene->GetRootNode()->AddChild(group);
    group->AddChild(node);
    node->SetNodeAttribute(mesh);
    node->AddMaterial(KrzSurfacePhong::Create(scene, "red"));
    node->LclTranslation.GetCurveNode(layer, true);
    KrzAnimCurve* curve = node->LclTranslation.GetCurve(layer, "X", nullptr, true);
    KrzTimeValue second;
    second.SetSecondDouble(0.1);
    curve->KeySet(0, KrzTimeValue(0), 0.0f);
    curve->KeySet(1, second, 2.0f);
    KrzNode* lamp = KrzNode::Create(scene, "lamp");
    scene->GetRootNode()->AddChild(lamp);
    lamp->SetNodeAttribute(KrzLight::Create(scene, ""));
    KrzNode* camera = KrzNode::Create(scene, "camera");
    scene->GetRootNode()->AddChild(camera);
    camera->SetNodeAttribute(KrzCamera::Create(scene, ""));
    Write(scene, path);
    scene->Destroy(true);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What the writer sees of a scene that an input left without an object of its own: the colours a
// read sets before it makes any object. Most inputs fail to read that early, and writing the same
// empty scene again took a fifth of each such input.
struct EmptyScene {
    KrzColor ambient;
    KrzVectorTemplate3<double> backgrounds[7];
    bool operator==(const EmptyScene& other) const noexcept
    {
        for (int i = 0; i < 7; ++i)
            if (!(backgrounds[i] == other.backgrounds[i])) return false;
        return ambient == other.ambient;
    }
};
int gEmptyMembers = -1;  // the scene's members with no input read into it

// False when the input left a node or any other member in the scene.
bool DescribeEmpty(KrzScene* scene, EmptyScene& out)
{
    if (scene->GetMemberCount() != gEmptyMembers || scene->GetRootNode()->GetChildCount() != 0) return false;
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    KrzSceneCameraSettings* cameras = scene->GetSceneCameraSettings();
    if (settings == nullptr || cameras == nullptr) return false;
    out.ambient = settings->GetAmbientColor();
    const KrzCamera* producers[] = {cameras->GetCameraProducerBack(),        cameras->GetCameraProducerBottom(),
                                    cameras->GetCameraProducerFront(),       cameras->GetCameraProducerLeft(),
                                    cameras->GetCameraProducerPerspective(), cameras->GetCameraProducerRight(),
                                    cameras->GetCameraProducerTop()};
    for (int i = 0; i < 7; ++i) {
        if (producers[i] == nullptr) return false;
        out.backgrounds[i] = producers[i]->BackgroundColor.GetVector();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One manager, its IO settings and one scene serve the whole run.
    krzfuzz::Session& session = krzfuzz::Session::Prepared(true);
    gManager = session.Manager();
    gStill = KrzIOSettings::Create(gManager, "IOSRoot");
    session.Keep(gStill);
    const KrzProperty group = gStill->AddRootPropertyGroup("Export", KrzGetBuiltInDataType(KrzBuiltInDataType::Compound), "");
    KrzProperty parent = group;
    for (const char* name : {"AdvOptGrp", "FileFormat", "Qox_3ds"})
        parent = gStill->AddPropertyGroup(parent, name, KrzGetBuiltInDataType(KrzBuiltInDataType::Compound), name);
    const bool off = false;
    gStill->AddProperty(parent, "Animation", KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "Animation", &off);
    gEmptyMembers = session.Scene()->GetMemberCount();
    gInput = ScratchPath("in");
    gOutput = ScratchPath("out");
    std::atexit([] {
        std::remove(gInput.c_str());
        std::remove(gOutput.c_str());
        gManager = nullptr;
    });
    if (const char* folder = krzfuzz::SeedFolder()) {
        Bytes written = WrittenScene(gOutput);
        Bytes damaged = written;
        if (damaged.size() > 40) damaged[damaged.size() / 2] ^= 0x5A;
        bool ok = !written.empty();
        int index = 0;
        for (const Bytes& seed : {SceneFile(), written, damaged})
            ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(index++), seed.data(), seed.size()) && ok;
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One write call, without a stream buffer to allocate for every input.
    const int input = open(gInput.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (input < 0) return 0;
    std::size_t stored = 0;
    while (stored < size) {
        const ssize_t put = write(input, data + stored, size - stored);
        if (put <= 0) break;
        stored += static_cast<std::size_t>(put);
    }
    close(input);
    if (stored != size) return 0;

    Krz3dsResetToolkit();
    krzfuzz::Session& session = krzfuzz::Session::Get(true);
    KrzImporter* importer = KrzImporter::Create(gManager, "importer");
    KrzScene* scene = session.Scene();
    const int reader = gManager->GetFormatRegistry()->ReaderIndexForExtension("3ds");
    // The session's settings: the importer would build its own for every input.
    const bool imported = importer->Setup(gInput.c_str(), reader, session.Settings()) && importer->Import(scene);
    importer->Destroy();
    // A failed read that left the scene as the last empty scene written gives the writer nothing new.
    static EmptyScene written;
    static bool writtenEmpty = false;
    EmptyScene empty;
    const bool isEmpty = !imported && DescribeEmpty(scene, empty);
    if (isEmpty && writtenEmpty && empty == written) {
        session.EndInput();
        Krz3dsResetToolkit();
        return 0;
    }
    if (isEmpty) {
        written = empty;
        writtenEmpty = true;
    }
    // Tracks hold a key per frame up to the last key: a file whose keys reach past frame 300 is
    // written without its animation, so that inputs with far keys do not take a run's time (up to
    // 3000 keys a track, sampling them took a fifth of some runs).
    KrzTimeRange span;
    const bool animated = scene->GetRootNode()->GetAnimationInterval(span, nullptr, 0);
    const bool far = animated && span.stop.GetWholeFrames(KrzTimeMode::Frames30) > 300;
    Write(scene, gOutput, far ? gStill : nullptr);
    session.EndInput();
    Krz3dsResetToolkit();
    return 0;
}
