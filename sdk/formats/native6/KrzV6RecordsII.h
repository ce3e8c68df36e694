// Private to the version 6 record group II (connections, materials, textures, media and embedded
// content, implementations, bindings, containers and caches, reader support operations, takes):
// the state the group keeps in the reader and the writer, and the helpers its source files share.
// The group's members are declared in KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records II").
#pragma once

#include "foundation/KrzString.h"

namespace krzsdk {

class KrzFieldFile;
class KrzFileTexture;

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

} // namespace krzsdk
