// Seeds of the ASF and AMC fuzz targets: a small skeleton with its motion, and the public sample
// pair (Mocap/ASF of the samples folder: KRZ_SAMPLES_DIR, else ../shared/samples beside the tree
// or beside the folder of worktrees) when it can be found, cut to a few of its bones and frames.
#pragma once

#include "KrzFuzzSeeds.h"

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace krzfuzz {

inline constexpr char kAcclaimSeedAsf[] =
    ":version 1.10\n:name seed\n:units\n  mass 1.0\n  length 0.45\n  angle deg\n:documentation\n  seed\n"
    ":root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n  position 0 0 0\n  orientation 0 0 0\n:bonedata\n"
    "  begin\n    id 1\n    name hip\n    direction 1 0 0\n    length 2\n    axis 0 0 0 XYZ\n  end\n"
    "  begin\n    id 2\n    name leg\n    direction 0 -1 0\n    length 7\n    axis 0 0 20 XYZ\n"
    "    dof rx ry rz\n    limits (-160.0 20.0)\n           (-70.0 70.0)\n           (-60.0 inf)\n  end\n"
    ":hierarchy\n  begin\n    root hip\n    hip leg\n  end\n";
inline constexpr char kAcclaimSeedAmc[] =
    ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 1 2 3 4 5 6\nleg 10 20 30\n2\nroot 2 2 3 4 5 6\nleg 11 21 31\n";

// The sample file's bytes, or "" when it cannot be read.
inline std::string AcclaimSample(const char* name)
{
    // Beside the tree, or beside the folder of worktrees; the tree is found from the target's
    // place in it (<tree>/<build>/<config>/fuzz/<target>).
    char executable[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string tree = length > 0 ? std::string(executable, static_cast<std::size_t>(length)) : std::string();
    for (int up = 0; up < 4 && !tree.empty(); ++up) tree = tree.substr(0, tree.find_last_of('/'));
    const char* samples = std::getenv("KRZ_SAMPLES_DIR");
    for (const std::string& folder : {std::string(samples != nullptr ? samples : ""), tree + "/../shared/samples",
                                      tree + "/../../shared/samples"}) {
        if (folder.empty()) continue;
        std::ifstream file(folder + "/Mocap/ASF/" + name, std::ios::binary);
        if (!file) continue;
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    return std::string();
}

// The lines of the text, each with its own ending.
inline std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The first word of the line.
inline std::string FirstWord(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    return line.substr(start, line.find_first_of(" \t\r\n", start) - start);
}

// The sample skeleton's bones the seeds keep: one of each kind of degrees of freedom (none; rx;
// ry; rx rz; ry rz; rx ry rz) with its limits, under a hierarchy of their own in which the root and
// a bone have two children. Each further bone is a node more with its curves, which costs each
// input its making and adds nothing.
inline constexpr const char* kAcclaimKeptBones[] = {"lhipjoint", "lfemur", "ltibia", "lfoot", "lclavicle", "lwrist"};
inline constexpr const char* kAcclaimKeptHierarchy[] = {"root lhipjoint lclavicle", "lhipjoint lfemur", "lfemur ltibia lfoot",
                                                         "lclavicle lwrist"};

inline bool KeptBone(const std::string& name)
{
    for (const char* kept : kAcclaimKeptBones)
        if (name == kept) return true;
    return name == "root";
}

// The sample skeleton with only the kept bones, in the kept hierarchy; its other sections stay.
inline std::string AsfKeptBones(const std::string& asf)
{
    const std::vector<std::string> lines = Lines(asf);
    const std::string ending = !lines.empty() && lines[0].size() > 1 && lines[0][lines[0].size() - 2] == '\r' ? "\r\n" : "\n";
    std::string kept;
    std::string block;
    bool inBlock = false;
    bool keepBlock = false;
    bool inHierarchy = false;
    for (const std::string& line : lines) {
        const std::string word = FirstWord(line);
        if (inHierarchy) {
            if (word == "end") inHierarchy = false;
            continue;
        }
        if (word == ":hierarchy") {
            kept += line + "  begin" + ending;
            for (const char* row : kAcclaimKeptHierarchy) kept += std::string("    ") + row + ending;
            kept += "  end" + ending;
            inHierarchy = true;
        } else if (word == "begin") {
            inBlock = true;
            keepBlock = false;
            block = line;
        } else if (inBlock) {
            block += line;
            if (word == "name") keepBlock = KeptBone(FirstWord(line.substr(line.find("name") + 4)));
            if (word == "end") {
                inBlock = false;
                if (keepBlock) kept += block;
            }
        } else {
            kept += line;
        }
    }
    return kept;
}

// The AMC motion with its header and only `count` frames from the `first` (counted from 0), each
// with the kept bones' lines alone: every further frame is one more block of the same bones, which
// costs each input its parsing and adds nothing. A frame starts at a line of digits alone.
inline std::string AmcFrames(const std::string& bytes, int first, int count)
{
    std::string kept;
    int frame = -1;
    for (const std::string& line : Lines(bytes)) {
        const std::size_t digits = line.find_first_not_of("0123456789");
        const bool number =
            digits != 0 && (digits == std::string::npos || line.find_first_not_of("\r\n", digits) == std::string::npos);
        if (number) ++frame;
        if (frame < 0 || (frame >= first && frame < first + count && (number || KeptBone(FirstWord(line))))) kept += line;
    }
    return kept;
}

} // namespace krzfuzz
