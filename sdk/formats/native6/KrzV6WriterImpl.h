// The state of one version 6 writer (KrzV6WriterImpl): the file, the working lists of a write,
// the two mode flags of the target version name, the record of the scene changes the preparation
// made, and the state each record group keeps of its own (KrzV6WriterStateI to III).
#pragma once

#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native6/KrzV6WriterLists.h"
#include "formats/native7/KrzNativeSceneChanges.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzDocument;
class KrzExporter;
class KrzFieldFile;
class KrzFileHeaderInfo;
class KrzProgress;
class KrzScene;

class KrzV6WriterImpl {
public:
    explicit KrzV6WriterImpl(KrzExporter* exporter_) noexcept : exporter(exporter_) {}
    ~KrzV6WriterImpl() = default;
    KrzV6WriterImpl(const KrzV6WriterImpl&) = delete;
    KrzV6WriterImpl& operator=(const KrzV6WriterImpl&) = delete;

    // The scene being written (null for another document) and the document.
    KrzScene* scene = nullptr;
    KrzDocument* document = nullptr;
    // The file being written: the writer's own, or the one given to WriteBody meanwhile.
    KrzFieldFile* file = nullptr;
    KrzExporter* exporter;
    // Used when there is no exporter to hold the header information.
    KrzFileHeaderInfo* ownHeaderInfo = nullptr;
    KrzSubDocumentRenameList renameList;
    KrzReferenceNameList referenceList;
    // Both set by the target "KRZ200900v7" only.
    bool templateFlag = false;
    bool version7Properties = false;
    // 0 ASCII, 1 binary, 2 encrypted binary.
    std::int32_t fileKind = 1;
    // Set: the creation time written in place of the local time.
    bool fixedCreationTime = false;
    std::int32_t creationTime[7] = {};
    // Time-warp id to the channel tree of the take being written.
    KrzSortedPointerMap timeWarpMap{20};
    KrzProgress* progress = nullptr;
    // False only while the "Objects" section is written: progress steps are made only then.
    bool objectsPending = true;
    bool cancelled = false;
    // The version name in force for the write ("KRZ201000" for an empty one).
    KrzString targetName;
    // What the preparation changed, given back by the restoration.
    KrzNativeSceneChanges sceneChanges;
    // The preparation gave the scene material layer elements (older targets): the restoration
    // turns them back into connections.
    bool materialsConverted = false;
    // The connection form as it stood before that conversion, and the memory mark of the
    // preparation: a write that ran short or was cancelled gets the form back as it was.
    KrzConnectionFormSnapshot keptForm;
    KrzAllocationMark preparationMark{};

    // What each record group keeps of its own.
    KrzV6WriterStateI recordsI;
    KrzV6WriterStateII recordsII;
    KrzV6WriterStateIII recordsIII;
};

} // namespace krzsdk
