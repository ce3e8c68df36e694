// The state of one version 6 reader (KrzV6ReaderImpl): the file, the maps the records of one read
// share (object map by full record name, node list, property templates), what the open and the
// option pass gather (axis, unit, time mode, object counts, scene information, takes), and the
// state each record group keeps of its own (KrzV6ReaderStateI to III, in the groups' headers).
// The object map and the templates are emptied at the start of each read.
#pragma once

#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzAxisConvention.h"

#include <cstdint>

namespace krzsdk {

class KrzDocument;
class KrzDocumentInfo;
class KrzFieldFile;
class KrzImporter;
class KrzObject;
class KrzProgress;
class KrzScene;
class KrzStatistics;
class KrzTakeInfo;

class KrzV6ReaderImpl {
public:
    explicit KrzV6ReaderImpl(KrzImporter* importer_) noexcept : importer(importer_) {}
    ~KrzV6ReaderImpl() = default;
    KrzV6ReaderImpl(const KrzV6ReaderImpl&) = delete;
    KrzV6ReaderImpl& operator=(const KrzV6ReaderImpl&) = delete;

    // The file being read: the reader's own, or the one given to Read or ReadOptions meanwhile.
    KrzFieldFile* file = nullptr;
    KrzImporter* importer;
    // Nodes of "Model" records by name (case-sensitive).
    KrzSortedNameMap nodeList{20, true};
    // Full record name ("Model::Cube") to the object of the first record of that name.
    KrzMap<KrzString, KrzObject*> objectMap;
    bool globalSettingsAtOpen = false;
    KrzAxisConvention axis{2, 2, 0};
    KrzSceneUnit systemUnit{1.0, 1.0};
    std::int32_t timeMode = 0;
    bool objectCountsAtOpen = true;
    KrzStatistics* objectCounts = nullptr;  // owned, made on first use
    KrzArray<KrzTakeInfo*> takeList;        // owned entries
    KrzDocumentInfo* sceneInfo = nullptr;   // owned
    // Time-warp id to the channel tree of the take being read.
    KrzSortedPointerMap timeWarpMap{20};
    // One template object per class from "Definitions" (owned, destroyed on Clear).
    KrzTemplateObjectMap templateMap;
    KrzProgress* progress = nullptr;
    // False only while the "Objects" section is read: progress steps are made only then.
    bool outsideObjects = true;
    bool cancelled = false;
    // Run-time classes this read registered for unknown records.
    std::int32_t runtimeClassCount = 0;
    // The version the file stores for its first section, 0 before any open.
    std::int32_t fileVersion = 0;
    // The document and scene being read (null outside a read).
    KrzDocument* document = nullptr;
    KrzScene* scene = nullptr;

    // What each record group keeps of its own.
    KrzV6ReaderStateI recordsI;
    KrzV6ReaderStateII recordsII;
    KrzV6ReaderStateIII recordsIII;
};

} // namespace krzsdk
