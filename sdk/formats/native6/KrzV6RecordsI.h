// Private to the version 6 record group I (models, node attributes, meshes and weighted maps,
// layer elements, shapes, NURBS, patches, curves, trimmed surfaces and boundaries): the state the
// group keeps in the reader and the writer, and the helpers its source files share. The group's
// members are declared in KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records I").
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzFieldFile;
class KrzGeometry;
class KrzLight;
class KrzMarker;
class KrzNode;
class KrzNull;
class KrzShape;
class KrzSkeleton;

// The field readers both versions share, on the open record block of `file`.
bool KrzV6ReadNullFields(KrzFieldFile& file, KrzNull& null);
bool KrzV6ReadMarkerFields(KrzFieldFile& file, KrzMarker& marker);
bool KrzV6ReadSkeletonFields(KrzFieldFile& file, KrzSkeleton& skeleton);
bool KrzV6ReadLightFields(KrzFieldFile& file, KrzLight& light);
// One "Shape" record (its field open): version 6 deltas its normals from the base's; version 5
// reads normals only into a normal element the shape already holds.
bool KrzV6ReadShapeBlock(KrzFieldFile& file, KrzShape& shape, KrzGeometry& base, bool version5);
// One "Shape" record; version 5 writes normals for every mesh base, deltas only by control point.
bool KrzV6WriteShapeRecord(KrzFieldFile& file, KrzShape& shape, const char* name, KrzGeometry& base, bool version5);
// The target version names whose smoothing is by edge and boolean ("KRZ60_WP60" ... "KRZ200611").
bool KrzV6IsOlderSmoothingTarget(const char* name) noexcept;
// Version 5 blend modes: "Add" 1, "Modulate" 2, "Modulate2" 3, "Over" 4, "MaxBlend" 31, else 0.
std::int32_t KrzV5BlendModeFromName(const char* name);

struct KrzV6ReaderStateI {
    // Set while an attribute is read from the fields of a record whose caller reads its property
    // block ("Model" and "NodeAttribute"): the geometry bodies then leave that block alone.
    bool propertiesByCaller = false;
};

struct KrzV6WriterStateI {
    // The node whose attribute is being written inside its model record (null otherwise).
    KrzNode* currentAttributeNode = nullptr;
};

} // namespace krzsdk
