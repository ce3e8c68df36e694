// Seeds of the Alembic fuzz targets: the public sample archives (Alembic of the samples folder),
// the malformed archives beside them within the input limit, and archives built here.
#pragma once

#include "KrzFuzzReaderSeeds.h"

#include "../tests/components/KrzAlembicTestArchive.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace krzfuzz {

namespace abcbuild = krztest::abcbuild;

// Built archives both Alembic targets seed with, in place of the malformed sample archives past
// kLargestAlembicSeed: what those reached, in a few KB each.

// Transforms over 24 samples: one whose values stay within the key reduction's band (its keys
// are all removed and its curves go), one with held runs, jumps and a NaN, under it a mesh whose
// points move.
inline abcbuild::Archive KeyedTransforms()
{
    abcbuild::Archive archive;
    archive.samplings.push_back(abcbuild::TimeSamplingRecord{24, 1.0 / 24.0, {0.0}});
    std::vector<std::vector<double>> band, runs;
    for (int s = 0; s < 24; ++s) {
        const double wobble = (s % 3) * 1e-6;
        band.push_back({1.0 + wobble, 2.0, -wobble, 90.0 + wobble, 1.0, 1.0 + wobble, 1.0});
        const double level = s < 6 ? 0.0 : (s < 12 ? 3.0 : (s < 18 ? 3.00001 : 5.0));
        runs.push_back({level, s == 9 ? std::nan("") : 1.0, double(s / 4), 10.0 * (s / 8), 1.0, 1.0 + (s / 12), 2.0});
    }
    std::vector<std::vector<float>> moving;
    for (int s = 0; s < 3; ++s) moving.push_back({0, 0, float(s), 1, 0, 0, 1, 1, 0, 0, 1, 0});
    archive.top.children.push_back(abcbuild::Xform("band", {0x10, 0x60, 0x00}, band, 1));
    archive.top.children.push_back(abcbuild::Xform("runs", {0x10, 0x40, 0x00}, runs, 1,
                                                {abcbuild::PolyMesh("moving", moving, {0, 1, 2, 3}, {4}, 1)}));
    return archive;
}

// Meshes: a grid with vertex normals and indexed UVs, one without positions, one whose
// indices pass its points.
inline abcbuild::Archive MeshKinds()
{
    std::vector<float> points, normals, uvs;
    std::vector<std::int32_t> indices, counts;
    std::vector<std::uint32_t> uvIndices;
    constexpr int kSide = 5;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            points.insert(points.end(), {float(c), float(r), float((r * c) % 3)});
            normals.insert(normals.end(), {0, 0, 1});
            uvs.insert(uvs.end(), {c / float(kSide - 1), r / float(kSide - 1)});
        }
    }
    for (int r = 0; r + 1 < kSide; ++r) {
        for (int c = 0; c + 1 < kSide; ++c) {
            const int a = r * kSide + c;
            indices.insert(indices.end(), {a, a + 1, a + kSide + 1, a + kSide});
            counts.push_back(4);
        }
    }
    for (const std::int32_t index : indices) uvIndices.push_back(static_cast<std::uint32_t>(index));
    abcbuild::Archive archive;
    const abcbuild::Property vertexNormals = abcbuild::Array<float>("N", abcbuild::F32, 3, {normals}, 0, "geoScope=vtx");
    const abcbuild::Property indexedUVs = abcbuild::Compound(
        "uv", {abcbuild::Array<float>(".vals", abcbuild::F32, 2, {uvs}), abcbuild::Array<std::uint32_t>(".indices", abcbuild::U32, 1, {uvIndices})},
        "geoScope=fvr");
    archive.top.children.push_back(abcbuild::PolyMesh("grid", {points}, indices, counts, 0, {vertexNormals, indexedUVs}));
    abcbuild::Object bare = abcbuild::PolyMesh("bare", {}, {0, 1, 2}, {3});
    bare.props[0].children.erase(bare.props[0].children.begin() + 2);
    archive.top.children.push_back(bare);
    archive.top.children.push_back(abcbuild::PolyMesh("past", {{0, 0, 0, 1, 0, 0, 1, 1, 0}}, {0, 1, 7}, {3}));
    return archive;
}

// Transforms a reader must refuse or read in part: ops and values of other types, a sample cut
// short, values in an array; and many siblings, some of one name.
inline abcbuild::Archive OddTransforms()
{
    abcbuild::Archive archive;
    archive.samplings.push_back(abcbuild::TimeSamplingRecord{3, 1.0 / 24.0, {0.0}});
    const std::vector<std::vector<double>> moves{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}};
    abcbuild::Object wrongOps = abcbuild::Xform("wrongOps", {0x10}, moves, 1);
    wrongOps.props[0].children[1] = abcbuild::Scalar<std::int8_t>(".ops", abcbuild::I8, 1, {{0x10}}, 1);
    abcbuild::Object wrongValues = abcbuild::Xform("wrongValues", {0x10}, moves, 1);
    wrongValues.props[0].children[2] = abcbuild::Scalar<float>(".vals", abcbuild::F32, 3, {{0, 0, 0}, {1, 0, 0}}, 1);
    abcbuild::Object cut = abcbuild::Xform("cut", {0x10}, moves, 1);
    cut.props[0].children[2].samples[1].payload.resize(8);
    abcbuild::Object listed = abcbuild::Xform("listed", {0x10}, moves, 1);
    listed.props[0].children[2] = abcbuild::Array<double>(".vals", abcbuild::F64, 1, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, 1);
    abcbuild::Object group = abcbuild::Xform("group", {0x10}, {{0, 0, 1}});
    for (int i = 0; i < 24; ++i) group.children.push_back(abcbuild::Xform("c" + std::to_string(i % 20), {}, {}));
    archive.top.children = {wrongOps, wrongValues, cut, listed, group};
    return archive;
}

// Archives with parts a reader must refuse or pass over: an Xform without its schema's compound
// above a mesh whose points are cut inside a point and whose extra array holds an empty sample; a
// property without a name; a time sampling whose times run backwards.
inline std::vector<abcbuild::Archive> OddArchives()
{
    std::vector<abcbuild::Archive> archives(3);
    abcbuild::Object mesh = abcbuild::PolyMesh("cut", {{0, 0, 0, 1, 0, 0, 1, 1, 0}}, {0, 1, 2}, {3}, 0,
                                               {abcbuild::Array<float>("v", abcbuild::F32, 1, {{}, {1}})});
    mesh.props[0].children[2].samples[0].payload.resize(10);
    abcbuild::Object bare;
    bare.name = "bare";
    bare.meta = abcbuild::kXformMeta;
    bare.children.push_back(mesh);
    archives[0].top.children.push_back(bare);
    abcbuild::Object unnamed = abcbuild::Xform("unnamed", {0x10}, {{1, 2, 3}});
    unnamed.props[0].children[2].name.clear();
    archives[1].top.children.push_back(unnamed);
    archives[2].samplings.push_back(abcbuild::TimeSamplingRecord{2, 1.0, {0.5, 0.25}});
    archives[2].top.children.push_back(abcbuild::Xform("late", {0x10}, {{0, 0, 0}, {1, 0, 0}}, 1));
    return archives;
}

// An archive's words that hold sizes: the child count of each group and the byte count of each
// data block, as file offsets, in the order of a depth-first walk of its tree.
inline std::vector<std::size_t> OgawaSizeWords(const std::string& bytes)
{
    const auto word = [&](std::size_t at, std::uint64_t& value) {
        if (at > bytes.size() || bytes.size() - at < 8) return false;
        std::memcpy(&value, bytes.data() + at, 8);
        return true;
    };
    constexpr std::uint64_t kData = std::uint64_t(1) << 63;
    std::vector<std::size_t> found;
    std::vector<std::uint64_t> groups;
    std::uint64_t root = 0;
    if (word(8, root) && root != 0) groups.push_back(root);
    while (!groups.empty() && found.size() < 4096) {
        const std::uint64_t at = groups.back();
        groups.pop_back();
        std::uint64_t count = 0;
        if (!word(at, count) || count > bytes.size() / 8) continue;
        found.push_back(at);
        for (std::uint64_t i = count; i > 0; --i) {
            std::uint64_t child = 0;
            if (!word(at + 8 * i, child)) break;
            if ((child & kData) != 0) {
                std::uint64_t size = 0;
                if ((child & ~kData) != 0 && word(child & ~kData, size)) found.push_back(child & ~kData);
            } else if (child > at) {
                groups.push_back(child);
            }
        }
    }
    return found;
}

// Copies of an archive, each with one of `count` size words spread over its tree set past the
// file's end or to a size the sample it holds cannot have, as the fuzzers' reports did to the
// sample archives: for the reader's refusals of counts, offsets and sizes it cannot use.
inline std::vector<std::string> OgawaWithBadSizes(const std::string& bytes, int count)
{
    const std::vector<std::size_t> words = OgawaSizeWords(bytes);
    std::vector<std::string> copies;
    for (int k = 0; k < count && !words.empty(); ++k) {
        std::string copy = bytes;
        const std::size_t at = words[words.size() * static_cast<std::size_t>(k) / static_cast<std::size_t>(count)];
        const std::uint64_t values[3] = {std::uint64_t(1) << 40, bytes.size(), 3};
        std::memcpy(&copy[at], &values[k % 3], 8);
        copies.push_back(std::move(copy));
    }
    return copies;
}

// The longest input of an Alembic target's run (the -max_len of its .flags file). Every sample
// archive fits in it (the largest is 7.5 KB); the malformed ones past it (mutated archives of
// 24 KB to 33 KB, and two of 133 KB and 238 KB) are left out, the built archives above
// reaching as much of the reader (the runs' coverage compared alike): every input costs its
// length in reading, and a run's inputs grow to the limit.
inline constexpr std::size_t kLargestAlembicSeed = 8192;

// Writes the sample archives as seeds, and the malformed ones that fit (named "malformed<file>");
// false when a sample archive is longer than the limit or a seed could not be written.
inline bool WriteAlembicSampleSeeds(const char* folder)
{
    const std::filesystem::path samples = SampleFolder("Alembic");
    if (samples.empty()) return true;
    bool ok = true;
    for (const char* sub : {"", "malformed"}) {
        const std::filesystem::path from = samples / sub;
        std::error_code error;
        if (!std::filesystem::is_directory(from, error)) continue;
        for (const auto& item : std::filesystem::directory_iterator(from)) {
            if (!item.is_regular_file()) continue;
            const std::string name = std::string(sub) + item.path().filename().string();
            const std::string bytes = FileBytes(item.path());
            if (*sub != '\0' && bytes.size() > kLargestAlembicSeed) {
                std::fprintf(stderr, "seed %s left out: %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(),
                             kLargestAlembicSeed);
                continue;
            }
            ok = WriteSeedWithin(folder, name, bytes, kLargestAlembicSeed) && ok;
        }
    }
    return ok;
}


// Writes a target's own built archives, the odd archives and the size-damaged copies ("built-N",
// "bad-size-N"), then the samples; false when one could not be written.
inline bool WriteBuiltAlembicSeeds(const char* folder, const std::vector<std::string>& built)
{
    bool ok = true;
    int index = 0;
    for (const std::string& seed : built)
        ok = WriteSeedWithin(folder, "built-" + std::to_string(index++), seed, kLargestAlembicSeed) && ok;
    for (const abcbuild::Archive& archive : OddArchives())
        ok = WriteSeedWithin(folder, "built-" + std::to_string(index++), abcbuild::Build(archive), kLargestAlembicSeed) && ok;
    index = 0;
    for (const abcbuild::Archive& archive : {KeyedTransforms(), MeshKinds()})
        for (const std::string& seed : OgawaWithBadSizes(abcbuild::Build(archive), 9))
            ok = WriteSeedWithin(folder, "bad-size-" + std::to_string(index++), seed, kLargestAlembicSeed) && ok;
    return WriteAlembicSampleSeeds(folder) && ok;
}

} // namespace krzfuzz
