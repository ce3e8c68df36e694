// Runs operation sequences chosen by arbitrary bytes on a unique name table (adds with keys,
// removals, look-ups, slot reads, clears). Fails when two stored texts are equal ignoring case, a
// stored text is not found again, or a removed one still is.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzFuzzSeeds.h"

#include "formats/motion/KrzUniqueNameTable.h"
#include "foundation/KrzPortableText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

void CheckUnique(const KrzUniqueNameTable& table)
{
    std::vector<std::string> texts;
    for (std::int32_t slot = 0; slot < table.GetEntryTop(); ++slot) {
        const char* text = table.TextAt(slot);
        if (text == nullptr) std::abort();
        if (std::strcmp(text, "Empty Space") == 0) continue;
        for (const std::string& other : texts)
            if (KrzStrICmp(other.c_str(), text) == 0) std::abort();
        if (table.FindKey(text) == 0) std::abort();
        texts.push_back(text);
    }
    if (table.TextAt(table.GetEntryTop()) != nullptr) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "aMarker\naMarker\namarker\nrMarker 1\naMarker\n",
        "aLFHD5\naLFHD5\naclip.mp42\naclip.mp4\na   \na\nc\naDefault\n",
        "aN99999999999999999999\naN99999999999999999999\nkN99999999999999999999 1\n",
    });
    return 0;
}

// Lines of the input are operations: the first byte chooses, the rest is the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    KrzUniqueNameTable table(size > 0 ? data[0] % 10 : 0, size > 1 ? data[1] % 70 : 1);
    std::uint64_t key = 1;
    std::size_t start = 0;
    int operations = 0;
    while (start < input.size() && operations++ < 2000) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string name = line.substr(1);
        switch (line[0]) {
        case 'a': {
            const char* stored = table.Add(name.c_str(), key);
            if (stored != nullptr && table.FindKey(stored) != key) std::abort();
            ++key;
            break;
        }
        case 'r':
            if (table.Remove(name.c_str()) && table.FindKey(name.c_str()) != 0) std::abort();
            break;
        case 'k': table.NameForKey(static_cast<std::uint64_t>(name.size())); break;
        case 'c': table.Clear(); break;
        default: table.TextAt(static_cast<std::int32_t>(name.size()) - 1); break;
        }
    }
    CheckUnique(table);
    return 0;
}
