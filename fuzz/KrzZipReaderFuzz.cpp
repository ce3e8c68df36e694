// Zip archives over arbitrary bytes, extracted into a fresh folder: whatever the names, sizes and
// data say, every file created lies inside that folder and nothing else appears beside it.
#include "KrzFuzzFiles.h"
#include "KrzFuzzSeeds.h"

#include "components/zip/KrzZipReader.h"

#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace krzsdk;
namespace fs = std::filesystem;

namespace {

// After a first failure ok short-circuits the remaining member calls, yet zipClose still runs
// because it stands left of the &&. Empty data skips the write, so "models/" becomes an entry
// without content.
bool WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const auto& [name, data] : members) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK;
        ok = ok && (data.empty() || zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Both paths are resolved first, so ".." and symbolic links cannot hide the real location. The
// added slash stops sibling matches: for root /t/out/x, /t/out/xy fails. The root itself fails
// too, so callers must exempt it.
bool Inside(const fs::path& root, const fs::path& path)
{
    std::error_code error;
    const fs::path real = fs::weakly_canonical(path, error);
    const std::string base = fs::weakly_canonical(root, error).string() + "/";
    return real.string().compare(0, base.size(), base) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        const std::string base(folder);
        bool ok = WriteArchive(base + "/seed-0", {{"a.txt", "text"}, {"models/", ""}, {"models/b.obj", "v 0 0 0\n"}});
        // The call stands before && ok so that this seed is written even if the first one failed.
        ok = WriteArchive(base + "/seed-1", {{"../evil.obj", "x"}, {"dup", "1"}, {"dup", "2"}, {"dup/x", "3"}}) && ok;
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path home = krzfuzz::PrivateFolder("krz_zip_fuzz");
    const std::string archive = (home / "input.zip").string();
    if (!krzfuzz::SaveBytes(archive, data, size)) return 0;
    const fs::path root = home / "out";
    std::error_code error;
    fs::remove_all(root, error);
    // Extraction goes one level deeper than root, so a member named "../evil.obj" would land in
    // out, where the walk below finds it.
    fs::create_directories(root / "x", error);
    KrzZipExtraction extraction;
    extraction.folder = (root / "x").string().c_str();
    KrzZipExtractArchive(extraction, archive.c_str());
    // Checks what the extractor reports: each listed path must be an existing regular file below
    // x.
    for (int i = 0; i < extraction.files.GetCount(); ++i)
        if (!Inside(root / "x", extraction.files.GetTextAt(i)) || !fs::is_regular_file(extraction.files.GetTextAt(i))) std::abort();
    // Checks what is really on disk, so a stray entry is caught even when the extractor did not
    // list it.
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        if (!Inside(root / "x", entry.path()) && entry.path() != root / "x") std::abort();
    // Covers two levels up: "../../evil" would land in home, which may hold only out and
    // input.zip.
    for (const auto& entry : fs::directory_iterator(home, error))
        if (entry.path() != root && entry.path().filename() != "input.zip") std::abort();
    fs::remove_all(root, error);
    return 0;
}
