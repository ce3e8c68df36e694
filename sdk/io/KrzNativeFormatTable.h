// The native readers and writers as the I/O framework reaches them: a process-wide table of the
// version 5, 6 and 7 reader constructors and of the version 5 entry points that the nested-scene
// calls of the front ends use. The assembly unit fills it when the first manager starts; tests may
// put test classes in and must restore the table they found. KrzChooseNativeReader is the create
// callback of the native reader entry: it probes the importer's source with the three readers.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzExporter;
class KrzFieldFile;
class KrzFormatReader;
class KrzFormatWriter;
class KrzImporter;
class KrzManager;
class KrzScene;
class KrzStatus;

using KrzNativeReaderConstructor = KrzFormatReader* (*)(KrzManager* manager, KrzImporter* importer, int formatId,
                                                        KrzStatus* status);
using KrzNativeWriterConstructor = KrzFormatWriter* (*)(KrzManager* manager, KrzExporter* exporter, int formatId,
                                                        KrzStatus* status);

struct KrzNativeFormatTable {
    // Index 0, 1, 2: versions 5, 6, 7; each returns a reader made by KrzNewFormatHandler.
    KrzNativeReaderConstructor readers[3] = {nullptr, nullptr, nullptr};
    // The version 5 writer, and the version 5 entry points on a field file opened elsewhere.
    KrzNativeWriterConstructor writerV5 = nullptr;
    bool (*readLegacyOptions)(KrzFormatReader* readerV5, KrzFieldFile* file, bool parse) = nullptr;
    bool (*readLegacyScene)(KrzFormatReader* readerV5, KrzScene* scene, KrzFieldFile* file) = nullptr;
    bool (*writeEmbeddedScene)(KrzFormatWriter* writerV5, KrzScene* scene, KrzFieldFile* file,
                               std::int32_t flags) = nullptr;
    // Given the version 7 reader's probe, open by `path` on a file of major version 7: true when
    // the version 5 and 6 probes would turn that file down too (the version 6 reader would read
    // the same file, to a version other than 6). Null, or false: the three probes run in order.
    bool (*turnedDownBelowSeven)(KrzFormatReader* probeV7, const char* path) = nullptr;
    // The version 7 constructor that word is about: while readers[2] is another one, the probes
    // run in order.
    KrzNativeReaderConstructor turnedDownFor = nullptr;
};

// Copies of the process-wide table.
KrzNativeFormatTable KrzGetNativeFormatTable() noexcept;
void KrzSetNativeFormatTable(const KrzNativeFormatTable& table) noexcept;

// The native reader for the importer's source: its file name, else the KrzFile it holds, else
// its caller stream, each probed with the version 5, then 6, then 7 reader (open, version, close):
// major 5 or lower gives a version 5 reader, 6 a version 6 one, 7 a version 7 one; anything else
// null. Without any source a version 7 reader, unprobed. Probes never destroy the importer's file.
// A file name is probed with the version 7 reader first: when that finds major 7 and the table's
// turnedDownBelowSeven agrees, the other probes are left out (their answer, status and header
// information would be the version 7 probe's); otherwise the importer's header information is
// put back and the three run in order.
KrzFormatReader* KrzChooseNativeReader(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                       std::int32_t formatId) noexcept;

} // namespace krzsdk
