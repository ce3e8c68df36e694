// kiv::KrzExporter: writes a whole host scene graph to a scene file in one call. Every library shape
// becomes one scene mesh with a Phong material of its own, group and shape nodes become scene nodes,
// and the file is written with the model processor's rules (writer by extension, media embedded in
// native files). Shapes too large for the format are left out and logged. No state.
#pragma once

#include "Quv_Platform/Vec.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"
#include "Quv_VisAPI/SceneGraph.h"

#include <cstdint>
#include <memory>
#include <string>

namespace krzsdk {
class KrzManager;
class KrzScene;
} // namespace krzsdk

namespace kiv {

class KrzExporter {
public:
    // A shape is exported only when each of its position, normal, colour, texture-coordinate and
    // triangle counts is below this.
    static constexpr std::uint64_t kShapeLimit = std::uint64_t(1) << 25;

    KrzExporter() = default;
    KrzExporter(const KrzExporter&) = default;
    KrzExporter& operator=(const KrzExporter&) { return *this; }
    KrzExporter& operator=(KrzExporter&&) noexcept { return *this; }

    // Writes `graph` to `path`; positions are written as they are, `offset` only goes into the geo
    // offset file (written first, when a coordinate system is given; without one the scene keeps the
    // default unit). A shape's effect is replaced by its converted copy (which carries a mask texture
    // when one was made); masks go into the model's folder followed by `maskSubfolder`. False when
    // the SDK could not be set up or the scene file was not written (an empty scene, skipped, is
    // true). `unused` has no meaning here.
    static bool Save(const std::wstring& path, const SceneGraph& graph, const std::shared_ptr<SRSCoordSys>& coordSys,
                     const Vec<3, float>& offset, float unused, bool withTextures, bool keepVersion,
                     const std::wstring& maskSubfolder);

    // The limit Save applies (kShapeLimit unless lowered, for tests of the limit).
    static std::uint64_t shapeLimit();
    static void setShapeLimit(std::uint64_t limit);
};

// The write sequence of kiv::KrzUtil::writeKRZFile for kiv::KrzExporter::Save; true when the file was
// written or an empty scene skipped.
bool writeKrzFile(krzsdk::KrzManager* manager, krzsdk::KrzScene* scene, const std::wstring& path, bool keepVersion);

} // namespace kiv
