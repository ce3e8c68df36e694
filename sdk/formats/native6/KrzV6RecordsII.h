// Private to the version 6 record group II (connections, materials, textures, media and embedded
// content, implementations, bindings, containers and caches, reader support operations, takes):
// the state the group keeps in the reader and the writer, and the helpers its source files share.
// The group's members are declared in KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records II").
#pragma once

namespace krzsdk {

struct KrzV6ReaderStateII {};

struct KrzV6WriterStateII {};

} // namespace krzsdk
