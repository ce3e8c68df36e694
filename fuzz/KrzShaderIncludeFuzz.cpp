// Shader texts from untrusted bytes (directives in quotes and angle brackets, openers without
// closers, NULs, names with "../" or absolute, files including themselves and each other) scanned
// and rewritten by the shader-dependency processor in a folder of its own. The scan and the
// rewrite must stay inside their buffers and finish; nothing may leak or crash.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "foundation/KrzSystem.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzShading.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace krzsdk;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "#include \"b.fxh\"\n#include <a.fx>\nfloat4 main();\n\x01// b\n#include \"a.fx\"\n",
        "#include\n\"b.fxh\"\n#include <b.fxh\n\x01#include \"../x/b.fxh\"",
        std::string_view("#include \"b.fxh\"\0#include <zz>\x01#include <b.fxh>#include", 54),
    });
    return 0;
}

namespace {

// The folder of this process's fuzz files, made once and removed at exit. Kept in a plain buffer:
// the exit handler runs after the destructors of statics made before it was registered.
char gFolder[512];

const char* Folder()
{
    static const bool made = [] {
        const char* temp = std::getenv("TMPDIR");
        std::snprintf(gFolder, sizeof gFolder, "%s/krzshaderfuzz-XXXXXX", temp && *temp ? temp : "/tmp");
        if (!mkdtemp(gFolder)) {
            gFolder[0] = '\0';
            return false;
        }
        std::atexit([] { KrzRemoveDirectoryTree(gFolder); });
        return true;
    }();
    return made ? gFolder : "";
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KrzManager* manager = KrzManager::Create();
    if (!manager || !*Folder()) return 0;
    KrzSetTempPath((std::string(Folder()) + "/").c_str());
    // The bytes up to the first 0x01 are a.fx, the rest b.fxh.
    std::size_t split = 0;
    while (split < size && data[split] != 0x01) ++split;
    const std::string a = std::string(Folder()) + "/a.fx";
    const std::string b = std::string(Folder()) + "/b.fxh";
    WriteFile(a, data, split);
    WriteFile(b, data + (split < size ? split + 1 : size), split < size ? size - split - 1 : 0);

    KrzProcessorShaderDependency* processor = KrzProcessorShaderDependency::Create(manager, "fuzz");
    KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
    if (processor && table) {
        table->DescAbsoluteURL.SetString(KrzString(a.c_str()));
        processor->ApplyToObject(table);
        // The two virtual steps on their own as well.
        KrzXRefManager resolver;
        resolver.AddLocation("here", Folder());
        KrzShaderIncludeList list;
        processor->ScanIncludes(b.c_str(), list, &resolver);
        processor->WriteRewrittenCopy(b.c_str(), (std::string(Folder()) + "/copy.fxh").c_str(), list);
    }
    if (processor) processor->Destroy();
    if (table) table->Destroy();
    manager->DestroyNonSystemObjects();
    return 0;
}
