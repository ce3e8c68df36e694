// Reads arbitrary bytes as a DXF drawing (saved as a file in a private folder) through the DXF
// reader in one of the three derivation modes, with welding on or off, as the input's length picks. Fails when a mesh corner
// passes its control points. With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and
// exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/polymodel/dxf/KrzDxfReader.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace krzsdk;

namespace {

const std::string& File()
{
    static const std::string file = [] {
        const std::string folder = "/tmp/krz_dxf_fuzz_" + std::to_string(::getpid());
        ::mkdir(folder.c_str(), 0700);
        return folder + "/drawing.dxf";
    }();
    return file;
}

void CheckMeshes(KrzNode* node)
{
    std::vector<KrzNode*> stack{node};
    while (!stack.empty()) {
        KrzNode* current = stack.back();
        stack.pop_back();
        if (KrzMesh* mesh = current->GetMesh()) {
            const int points = mesh->ControlPointCount();
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                for (int c = 0; c < mesh->PolygonSize(p); ++c) {
                    const int point = mesh->PolygonCornerPoint(p, c);
                    if (point < 0 || point >= points) std::abort();
                }
            }
        }
        for (int i = 0; i < current->GetChildCount(false); ++i) stack.push_back(current->GetChild(i));
    }
}

std::string Face(const char* layer, const char* colour)
{
    return std::string("0\n3DFACE\n8\n") + layer + "\n62\n" + colour +
           "\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n";
}

std::string Polyline()
{
    std::string text = "0\nPOLYLINE\n8\nmesh\n66\n1\n70\n64\n";
    const char* points[] = {"0\n20\n0\n30\n0", "1\n20\n0\n30\n0", "1\n20\n1\n30\n0", "0\n20\n1\n30\n0"};
    for (const char* p : points) text += std::string("0\nVERTEX\n8\nmesh\n10\n") + p + "\n70\n192\n";
    text += "0\nVERTEX\n8\nmesh\n62\n3\n70\n128\n71\n1\n72\n2\n73\n3\n74\n-4\n";
    text += "0\nVERTEX\n8\nmesh\n70\n128\n71\n1\n72\n2\n73\n2\n";
    return text + "0\nSEQEND\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string tables = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n2\n0\nLAYER\n2\nwall\n62\n-5\n0\nLAYER\n2\n"
                               "mesh\n62\n30\n0\nENDTAB\n0\nENDSEC\n";
    const std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nA\n10\n1\n20\n0\n30\n0\n" + Face("wall", "0") +
                               "0\nINSERT\n2\nB\n0\nENDBLK\n0\nBLOCK\n2\nB\n" + Polyline() +
                               "0\nINSERT\n2\nA\n0\nENDBLK\n0\nENDSEC\n";
    const std::string entities = "0\nSECTION\n2\nENTITIES\n" + Face("wall", "0") + Face("WALL", "7") + Polyline() +
                                 "0\nINSERT\n2\nA\n10\n1\n20\n2\n30\n3\n41\n2\n42\n3\n43\n4\n50\n30\n" +
                                 "0\nLINE\n8\n0\n10\n0\n11\n1\n0\nENDSEC\n";
    krzfuzz::WriteTextSeedsIfAsked({
        tables + blocks + entities + "0\nEOF\n",
        entities + blocks + "0\nEOF\n",
        std::string("0\nEOF\n"),
    });
    krzfuzz::Session::Prepared(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(File().c_str(), "wb");
    if (file == nullptr) return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;
    // One manager, its settings and its scene serve the whole run. The input's length picks the
    // derivation mode and the welding (the mutations change it often, so every pair is tried),
    // and the drawing stays the input's bytes.
    krzfuzz::Session& session = krzfuzz::Session::Get(true);
    KrzIOSettings* settings = session.Settings();
    if (KrzScene* scene = session.Scene()) {
        settings->SetEnumProp("Import|AdvOptGrp|Dxf|ObjectDerivation", static_cast<int>(size % 3));
        settings->SetBoolProp("Import|AdvOptGrp|Dxf|WeldVertices", size / 3 % 2 == 0);
        KrzStatus status;
        {
            KrzDxfReader reader(session.Manager(), 0, &status);
            reader.SetSettingsTree(settings);
            if (reader.OpenFile(File().c_str())) reader.ReadDocument(scene);
        }
        CheckMeshes(scene->GetRootNode());
    }
    session.EndInput();
    return 0;
}
