// Names as a file would bring them: read from a byte stream line by line or token by token, then
// encoded and decoded by the name-clash renamer and the renaming strategies, and escaped and
// unescaped. The first byte picks the settings. Holds: encoded names are unique, decoding gives
// back every name that holds no suffix of its own, and unescaping undoes escaping.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzStream.h"

#include "foundation/KrzStream.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNameClashStrategies.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace krzsdk;

// Whether a name holds a form that decoding would take for an encoded suffix.
bool LooksEncoded(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name.empty() || folded.find("_ncl") != std::string::npos || name.find('(') != std::string::npos;
}

bool ValidUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0) {
        std::uint32_t cp;
        int extra;
        if (*p < 0x80) { cp = *p; extra = 0; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; extra = 2; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; extra = 3; }
        else return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

std::vector<std::string> Encode(KrzNameResolver& resolver, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& name : names) {
        KrzObjectNameRecord record(name.c_str());
        resolver.ResolveName(record);
        out.emplace_back(record.GetName().Text());
    }
    return out;
}

void CheckUnique(const std::vector<std::string>& names)
{
    if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "\x00" "Cube\nCube\ncube\nCUBE\nCube\n",
        "\x01" "Box Box Box1 Box",
        "\x02" "a b\nKRZASC065\ncaf\xC3\xA9\nx\xF0\x9F\x98\x80\n",
        "\x03" "A:B:Cube\nA:B:Cube\nLib:Box\nscene\n",
        "\x04" "Cube_ncl1_1_ncl2_ul1\nName(12)\nX_ncl2_ul4294967295lu1\n",
        "\x05" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t settings = data[0];
    krzfuzz::BytesStream stream(data + 1, size - 1);
    // Short buffers cut long lines into several names, as a reader with a fixed buffer would.
    const int bufferSize = 1 + (settings >> 3);
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
    std::vector<std::string> names;
    const bool tokens = (settings & 1) != 0;
    while (names.size() < 256) {
        char* text = stream.ReadText(buffer.data(), bufferSize, tokens);
        if (text == nullptr) break;
        if (std::strlen(text) >= static_cast<std::size_t>(bufferSize)) std::abort();
        std::string name(text);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.push_back(name);
    }

    // The renamer's two encoding passes as the scene renamer runs them, then decoding.
    KrzNameClashRenamer encoder(0);
    encoder.SetSkipCaseCheck((settings & 2) != 0);
    encoder.SetReplaceInvalidCharacters(false);
    encoder.SetPass(2);
    std::vector<std::string> encoded = Encode(encoder, names);
    encoder.SetPass(1);
    encoded = Encode(encoder, encoded);
    CheckUnique(encoded);
    KrzNameClashRenamer decoder(1);
    decoder.SetReplaceInvalidCharacters(false);
    const std::vector<std::string> decoded = Encode(decoder, encoded);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!LooksEncoded(names[i]) && decoded[i] != names[i]) std::abort();

    // With character replacement and other separators: no check beyond staying whole.
    KrzNameClashRenamer sanitiser(0);
    sanitiser.SetFindSeparator(KrzString((settings & 4) != 0 ? "." : ":"));
    sanitiser.SetSeparator(KrzString((settings & 4) != 0 ? ":" : "_"));
    sanitiser.SetPrefixLeadingDigit(true);
    sanitiser.SetPass(1);
    CheckUnique(Encode(sanitiser, names));
    KrzNameClashRenamer splitter(1);
    Encode(splitter, names);

    // The strategies: encoding makes names unique, decoding restores them.
    KrzSceneNameClashStrategy strategy;
    std::vector<std::string> written;
    for (const std::string& name : names) {
        KrzObjectNameRecord record(name.c_str());
        strategy.EncodeName(record, true);
        written.emplace_back(record.GetName().Text());
    }
    CheckUnique(written);
    for (std::size_t i = 0; i < names.size(); ++i) {
        KrzObjectNameRecord record(written[i].c_str());
        strategy.DecodeName(record);
        if (!LooksEncoded(names[i]) && names[i] != record.GetName().Text()) std::abort();
    }

    // Escapes: byte mode restores any name; wide mode any valid UTF-8 name.
    for (const std::string& name : names) {
        for (const bool byteMode : {true, false}) {
            KrzString text(name.c_str());
            KrzRenamingStrategy::EscapeCharacters(text, (settings & 2) != 0, (settings & 4) != 0 ? "_ " : nullptr,
                                                  byteMode);
            KrzRenamingStrategy::UnescapeCharacters(text);
            if ((byteMode || ValidUtf8(name)) && name != text.Text()) std::abort();
        }
        KrzString strip(name.c_str());
        KrzStripNameSpace(strip);
        KrzString marks(name.c_str());
        KrzRenamingStrategy::RemoveDuplicateSuffix(marks);
        KrzRenamingStrategy::DecodeCaseClashSuffix(marks);
    }
    return 0;
}
