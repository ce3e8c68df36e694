// Private to the version 6 record group II (connections, materials, textures, media and embedded
// content, implementations, bindings, containers and caches, reader support operations, takes):
// the state the group keeps in the reader and the writer, and the helpers its source files share.
// The group's members are declared in KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records II").
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <cstdint>
#include <functional>

namespace krzsdk {

class KrzFieldFile;
class KrzFileTexture;
class KrzFormatReaderV6;
class KrzFormatWriterV6;
class KrzImporter;
class KrzManager;
class KrzObject;
class KrzScene;
class KrzStatus;
class KrzSurfaceMaterial;
class KrzTakeInfo;
class KrzThumbnail;

struct KrzV6ReaderStateII {};

struct KrzV6WriterStateII {};

// The text after the first "::" (the whole text without one); empty for null.
KrzString KrzV6TextAfterNameSpace(const char* text);
// "ModelUVTranslation", "ModelUVScaling", "Texture_Alpha_Source" and "Cropping" of the current
// block into the texture, each only when present.
void KrzV6ReadTextureTail(KrzFieldFile& file, KrzFileTexture& texture);
// When no file exists at `path`: the relative name joined to the scene file's folder and cleaned,
// if a file (no folder) exists there; otherwise empty.
KrzString KrzV6ExistingBesideScene(KrzFieldFile& file, const char* path, const char* relative);

// A new thumbnail from the current block's "Thumbnail" (property block through the reader when
// given, before the image); null without one, for no image, or when "ImageData" holds fewer values
// than the image needs or a custom size cannot be held (code 3 then).
KrzThumbnail* KrzV6ReadThumbnailBlock(KrzFieldFile& file, KrzManager* manager, KrzFormatReaderV6* reader, KrzStatus* status);
// The "Thumbnail" block (with the property block through the writer when given); false, nothing
// written, for a size code without image.
bool KrzV6WriteThumbnailBlock(KrzFieldFile& file, KrzThumbnail* thumbnail, KrzFormatWriterV6* writer);

// Version 5 records (the version 5 reader and writer forward to them). The writer puts the whole
// record, field and block; the readers take the open "Material" / "Texture" field of the older
// layout (its first value names the object) and enter its block.
bool KrzV5ReadMaterialRecord(KrzFieldFile& file, KrzSurfaceMaterial& material);
// `animatedChannels`: the "AnimatedProperty"/"Animated" list, nothing written when empty or null.
bool KrzV5WriteTextureRecord(KrzFieldFile& file, KrzFileTexture& texture, const char* const* animatedChannels,
                             int animatedCount);
bool KrzV5ReadTextureRecord(KrzFieldFile& file, KrzFileTexture& texture);
// "GoboManager" with one "Gobo" per distinct (image, flags) of the scene's lights, last first, and
// one "LightGobo" per light held by a node.
bool KrzV5WriteGoboManager(KrzFieldFile& file, KrzScene& scene);
// The open "GoboManager" block's gobos onto the lights they name; and the whole block, found.
bool KrzV5ReadGobos(KrzFieldFile& file, KrzScene& scene);
bool KrzV5ReadGoboManager(KrzFieldFile& file, KrzScene& scene);
// "Media" with one clip per distinct texture file (names from the file's base, numbered when taken)
// and camera media file; the textures and cameras get the clip names. The clip body: names, and
// with `embed` the file's content (the original-name fields only in binary files).
bool KrzV5WriteMedia(KrzFieldFile& file, KrzScene& scene, bool embed, std::int32_t& mediaCount);
bool KrzV5WriteClipBody(KrzFieldFile& file, const char* path, bool embed);
// The clips of an older-layout "Media" block onto the scene's textures, cameras and lights.
bool KrzV5ReadMedia(KrzFieldFile& file, KrzScene& scene, bool extract);
// The path of the entered clip block (extracted content when asked and present).
KrzString KrzV5ReadClip(KrzFieldFile& file, bool extract);
// The "Connections" block of a version 5 file: "OO", "PO" and "OP" only, names resolved through
// the reader's look-up, no redirection to attributes; "OP" needs the property on the object.
bool KrzV5ReadConnections(KrzFieldFile& file, const std::function<KrzObject*(const char*)>& lookup);
// The version 5 takes section: flat channel trees (key version 4004 in the older layout), every
// node, texture and material as an entry, no time warps, a material's shininess stored × 100.
bool KrzV5WriteTakes(KrzFieldFile& file, KrzScene& scene);
// The version 5 takes of the current block: a new stack and "Layer0" per selected take of the
// list, flat channels, "Model" entries through the look-up (first prefix removed), the other
// entries by name among the scene's objects; the import offset moves the record's local span.
// False when a selected take could not be read.
bool KrzV5ReadTakes(KrzFieldFile& file, KrzScene& scene, KrzArray<KrzTakeInfo*>& takes,
                    const std::function<KrzObject*(const char*)>& lookup, KrzImporter* importer, KrzStatus* status);

// The key under which time-warp maps and sets hold an id (its low 32 bits).
const void* KrzV6TimeWarpKey(std::int32_t id);

// --- Version 5: 5.8-layout records, media paths, animated-channel lists, takes services ----------
// In the 5.8 layout KrzV5ReadMaterialRecord and KrzV5ReadTextureRecord read the entered object
// block ("Version", "ShadingModel", "MultiLayer" / the names and "Media", then the "Properties"
// block).
class KrzAnimLayer;
class KrzProperty;
class KrzSortedPointerMap;
class KrzVideo;
class TzCurveNode;
// The "Video" object of the 5.8 layout (nothing in the older layout); true when it has a file name.
bool KrzV5ReadVideoRecord(KrzFieldFile& file, KrzVideo& video, bool extract);
// Each non-empty name made a full path against the file's folder: the absolute one when its file
// exists, else the relative one when its file exists, else the absolute one when given, else the
// relative one (empty without either).
KrzString KrzV5ChooseMediaPath(KrzFieldFile& file, const char* absolute, const char* relative);
// "TimeWarps" of the current block: each "TW" id -> the channel tree of its block (the first of
// a repeated id stays). The trees are the map's: KrzV5ReleaseTimeWarps frees them.
bool KrzV5ReadTimeWarps(KrzFieldFile& file, KrzSortedPointerMap& map);
void KrzV5ReleaseTimeWarps(KrzSortedPointerMap& map);
// Every "Channel" of the current block as a child of a new tree "temp" (null when memory is
// short); release with TzCurveNode::Destroy.
TzCurveNode* KrzV5ReadCurveSets(KrzFieldFile& file);
// The set named like the property ("T", "R", "S" also stand for the local transform) gives the
// property its value and, unless `valueOnly`, its keyed curves on the layer's curve node. False
// when no set matches.
bool KrzV5ApplyCurveSetToProperty(TzCurveNode* curveSets, const KrzProperty& property, KrzAnimLayer* layer, bool valueOnly);
// Every property of the object, depth first.
bool KrzV5ApplyCurveSets(TzCurveNode* curveSets, KrzObject& object, KrzAnimLayer* layer);

} // namespace krzsdk
