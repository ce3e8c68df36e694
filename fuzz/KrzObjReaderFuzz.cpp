// Reads arbitrary bytes as an OBJ file and its MTL library (split at the first zero byte: the OBJ
// text, then the library, saved as "model.obj" and "model.mtl" in a private folder) through the OBJ
// reader, with or without the reference node as the input's length picks. Fails when a mesh corner passes its control points.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/polymodel/obj/KrzObjReader.h"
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

const std::string& Folder()
{
    static const std::string folder = [] {
        std::string path = "/tmp/krz_obj_fuzz_" + std::to_string(::getpid());
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

bool Save(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// Every corner of every mesh under the node lies within its mesh's control points.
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        std::string("mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
                    "g a b\nusemtl red\ns 1\nf 1/1/1 2/2/1 3/1/1\ns 2\nf -1 -2 -3\ng\nusemtl wood\nf 1//1 2//1 4//1\n") +
            std::string(1, '\0') + "newmtl red\nKd 1 0 0\nillum 1\nd 0.5\nnewmtl wood\nKd 0 0 0\nmap_Kd wood.png\nTf 1 1 1\n",
        std::string("v 1 2 \\\n3\nv 4 5 6\nv 7 8 9 2\nf 1 2 3 \\\n\nl 1 2\no x\nmg 1\nf 0 1 2\nf 1 2 99\n"),
        std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0 2\ncstype rat bspline\ndeg 1 1\ng patch\nsurf 0 1 0 1 1 2 3 4\n"
                    "parm u 0 0 1 1\nparm v 0 0 1 1\nend\ncurv 0 1 1 2\nparm u 0 0 1 1\nend\n"),
    });
    krzfuzz::Session::Prepared(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t objSize = zero != nullptr ? static_cast<std::size_t>(zero - data) : size;
    const std::string obj = Folder() + "/model.obj";
    const std::string mtl = Folder() + "/model.mtl";
    if (!Save(obj, data, objSize)) return 0;
    if (zero != nullptr) {
        if (!Save(mtl, zero + 1, size - objSize - 1)) return 0;
    } else {
        std::remove(mtl.c_str());
    }
    // One manager, its settings and its scene serve the whole run; the input's length picks the
    // reference node (the mutations change it often, so both are tried).
    krzfuzz::Session& session = krzfuzz::Session::Get(true);
    KrzIOSettings* settings = session.Settings();
    if (KrzScene* scene = session.Scene()) {
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", size % 2 == 0);
        KrzStatus status;
        {
            KrzObjReader reader(session.Manager(), 0, &status);
            reader.SetSettingsTree(settings);
            if (reader.OpenFile(obj.c_str())) reader.ReadDocument(scene);
        }
        CheckMeshes(scene->GetRootNode());
    }
    session.EndInput();
    return 0;
}
