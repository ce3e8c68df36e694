// Reads arbitrary bytes as a motion text file with the character sets of every text motion format
// (ASF, AMC, AOA, BioVision, HTR, TRC), driving the cursor readers in an order the bytes choose.
// Fails when the cursor leaves the current line or a reader moves it on failure.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzFuzzFiles.h"
#include "KrzFuzzSeeds.h"

#include "formats/motion/KrzMotionTextFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>


using namespace krzsdk;

namespace {

// One row per format; the fuzz target reads the whole input again for each row, with that row's
// characters.
struct Sets {
    const char* name;
    const char* separators;
    const char* comments;
};
const Sets kSets[] = {
    {"ASF", " \t, ()\r\n", "#"}, {"AMC", " \t, ()\r\n", "#"}, {"AOA", " \t\r\n", ""},
    {"BioVision", " \t\r\n", ""}, {"HTR", " \t\r\n", "#"},    {"TRC", "\t\r\n", ""},
};

const std::string& Path()
{
    // Built on the first call and kept, so each later input overwrites the same file.
    static const std::string path = krzfuzz::PrivateFolder("krz_motion_text_fuzz") + "/text.txt";
    return path;
}

void CheckCursor(const KrzMotionTextFile& file)
{
    const char* line = file.GetLine();
    const char* cursor = file.GetCursor();
    // The terminating zero still counts as inside the line: for "ab", offsets 0 to 2 pass and 3
    // aborts.
    if (cursor < line || cursor > line + std::strlen(line)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
        "}\nMOTION\nFrames: 2\nFrame Time: 0.033333\n1 2 3 4 5 6\n",
        ":bone\n  limits (-inf, inf) (-160.0 20)\n# comment\n  dof rx ry\n",
        "frames = 2 markers = 1 Hz = 60\n1 2 3\n4 5 6\n",
        "PathFileType\t4\t(X/Y/Z)\tx.trc\n1\t0.01\t\t\t\t-0.152\t0.245\tNaN\n",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!krzfuzz::SaveBytes(Path(), data, size)) return 0;
    KrzMotionKeyword table[] = {{"Frames:", 0}, {"Frame Time:", 0}, {"limits", 0}, {"#", 0}, {"", 0}};
    for (const Sets& sets : kSets) {
        KrzMotionTextFile file(sets.name, sets.separators, sets.comments, true, false);
        if (!file.Open(Path().c_str(), "r")) continue;
        // Starts at 0 for each set, so all sets begin with the same choice of operations.
        std::size_t step = 0;
        for (int lines = 0; lines < 4096 && !file.AtEnd(); ++lines) {
            // A failed read has to leave the cursor where it was, so without this cap a line might
            // never end. Text left after 16 operations is dropped by NextLine below.
            for (int i = 0; i < 16 && !file.AtLineEnd(); ++i) {
                // The input serves both as the file's text and as the list of operations, wrapping
                // round: 3 bytes give 0, 1, 2, 0 and so on. The size test avoids a modulo by zero.
                const std::uint8_t op = size > 0 ? data[step++ % size] : 0;
                const char* before = file.GetCursor();
                bool read = true;
                KrzString word;
                char buffer[8];
                std::int32_t integer = 0;
                double a = 0, b = 0, c = 0;
                char character = 0;
                switch (op % 10) {
                case 0: read = file.ReadWord(word); break;
                // The limit of 7 leaves one byte of the buffer spare.
                case 1: read = file.ReadWord(buffer, sizeof buffer - 1); break;
                case 2: read = file.ReadInt(integer); break;
                case 3: read = file.ReadDouble(a, 10.0); break;
                case 4: read = file.ReadDouble2(a, b); break;
                case 5: read = file.ReadDouble3(a, b, c, -1.0); break;
                case 6: read = file.MatchKeyword(table) >= 0; break;
                case 7: read = file.GetChar(character); break;
                // Bit 0x10 picks the set: op 8 restores the format's separators, op 18 passes the
                // empty string. Either stays in force for later operations on this file object.
                case 8: file.SetSkipChars(op & 0x10 ? "" : sets.separators); break;
                default: file.SetCursor(file.SkipChars(file.GetCursor())); break;
                }
                // Operations 8 and 9 leave read true, so they may move the cursor freely and only
                // CheckCursor judges them.
                if (!read && file.GetCursor() != before) std::abort();
                CheckCursor(file);
            }
            file.NextLine();
        }
        if (file.Rewind()) CheckCursor(file);
        file.Close();
    }
    return 0;
}
