// Untrusted bytes as the JSON description of an asset instance (kiv::DomReaderJson, then
// kiv::GlimmetUtil::createAssetInstanceFromDom) over a library whose asset has a property of every
// type code and a connected-asset chain. A value that fails to parse may raise only the standard
// invalid-argument or out-of-range error; fails when an instance outlives the input (leaked or
// kept after an error) or when anything else escapes.
#include "KrzFuzzSeeds.h"

#include "GlimmetUtil.h"

#include "Quv_Json/DomJson.h"
#include "Quv_Platform/StringUtils.h"
#include "ymraassetapi/AssetApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;
namespace assets = brunvale::platform::assets;

namespace {

void OpenLibrary()
{
    auto* generic = new assets::AssetInstance(L"Generic", L"", L"material");
    const std::pair<const wchar_t*, int> properties[] = {
        {L"name", 2}, {L"notes", 11}, {L"maps", 4}, {L"visible", 5}, {L"counts", 6}, {L"mode", 10},
        {L"width", 7}, {L"tint", 8}, {L"reference", 3}, {L"other", 9}, {L"UVSet", 6}, {L"generic_bump_map", 3}};
    for (const auto& [name, type] : properties) generic->AddProperty(name, type);
    auto* bitmap = new assets::AssetInstance(L"Bitmap", L"", L"texture");
    bitmap->AddProperty(L"unifiedbitmap_Bitmap", 4);
    bitmap->AddProperty(L"scale", 7);
    bitmap->AddProperty(L"next", 3);
    const fs::path file = fs::temp_directory_path() / ("glimmetfuzz_" + std::to_string(::getpid()) + ".ymralib");
    const std::wstring path = kiv::Utf8ToW(file.string());
    const bool written = assets::WriteLibraryFile(path, L"fuzz-library", {generic, bitmap});
    generic->Release();
    bitmap->Release();
    // Opened for the whole run; the file is not needed once the library is open.
    if (!written || assets::GetIAssetLibraryManager()->OpenLibrary(path) == nullptr) std::abort();
    std::error_code error;
    fs::remove(file, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        R"({"AssetID":"Generic","Properties":[{"Name":"counts","Values":["1,2,3"]},{"Name":"tint","Values":["0.5 0.25 1"]}]})",
        R"({"AssetID":"Missing","Schema":"Generic","Properties":[{"Name":"width","Values":["2.5"],"UnitType":"DUT_METERS"}]})",
        R"({"AssetID":"Generic","Properties":[{"Name":"maps","Values":["a.png|b.png"]},{"Name":"visible","Values":["True"]}]})",
        R"({"AssetID":"Generic","Properties":[{"Name":"generic_bump_map","Asset":{"AssetID":"Bitmap","Properties":[{"Name":"next","Asset":{"AssetID":"Bitmap"}}]}}]})",
        R"({"AssetID":"Generic","Properties":[{"Name":"counts","Values":["x7"]}]})",
    });
    OpenLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kiv::Dom description;
    if (!kiv::DomReaderJson::FromString(description, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const std::int64_t live = assets::AssetInstance::LiveCount();
    try {
        if (assets::IAssetInstance* instance = kiv::GlimmetUtil::createAssetInstanceFromDom(description)) instance->Release();
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    if (assets::AssetInstance::LiveCount() != live) std::abort();
    return 0;
}
