// What the example programs share: the printout of a scene's node tree with its totals, the
// check that names a missing file or a folder, and the clock of the timings.
#pragma once

#include "krzsdk.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace krzexample {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Totals over the node tree below the root (the root itself is not counted).
struct SceneCounts {
    long long nodes = 0;
    long long meshes = 0;
    long long points = 0;
    long long polygons = 0;
};

inline void PrintNode(const krzsdk::KrzNode* node, int depth, SceneCounts& counts)
{
    const krzsdk::KrzNodeAttribute* attribute = node->GetNodeAttribute();
    const krzsdk::KrzMesh* mesh = node->GetMesh();
    std::printf("%*s%s  attribute: %s  materials: %d", depth * 2, "", node->GetName(),
                attribute != nullptr ? attribute->GetRuntimeClassInfo().GetName() : "none", node->GetMaterialCount());
    if (mesh != nullptr) {
        std::printf("  mesh: %d points, %d polygons, %d layers", mesh->GetControlPointsCount(), mesh->GetPolygonCount(),
                    mesh->GetLayerCount());
        ++counts.meshes;
        counts.points += mesh->GetControlPointsCount();
        counts.polygons += mesh->GetPolygonCount();
    }
    std::printf("\n");
    for (int i = 0; i < node->GetChildCount(); ++i) {
        ++counts.nodes;
        PrintNode(node->GetChild(i), depth + 1, counts);
    }
}

// The tree, then one line of totals that scripts can read.
inline SceneCounts PrintScene(const krzsdk::KrzScene* scene)
{
    SceneCounts counts;
    std::printf("  materials %d, textures %d, videos %d\n", scene->GetMaterialCount(), scene->GetTextureCount(),
                scene->GetVideoCount());
    if (scene->GetRootNode() != nullptr) PrintNode(scene->GetRootNode(), 1, counts);
    std::printf("  totals: nodes %lld, meshes %lld, points %lld, polygons %lld, materials %d, textures %d\n",
                counts.nodes, counts.meshes, counts.points, counts.polygons, scene->GetMaterialCount(),
                scene->GetTextureCount());
    return counts;
}

// Null when the path names a file that can be opened for reading; else why not ("no such file",
// "is a folder, not a file", "is not a regular file").
inline const char* InputProblem(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none)
        return "no such file";
    if (status.type() == std::filesystem::file_type::directory) return "is a folder, not a file";
    if (status.type() != std::filesystem::file_type::regular) return "is not a regular file";
    return nullptr;
}

inline std::uintmax_t FileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

} // namespace krzexample
