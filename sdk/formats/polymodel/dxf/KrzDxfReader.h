// KrzDxfReader: turns an ASCII DXF drawing into scene objects: polyface meshes (POLYLINE with
// VERTEX records) and 3DFACE entities become meshes, block references (INSERT) transformed nodes
// holding the block's geometry, and every colour number used one Lambert material. Points (x, y, z)
// become (x, z, -y). Entities are grouped into nodes by layer, by entity or by block. Safe for
// untrusted files: lines longer than 1,239 characters are cut, corner indices are checked against
// the points read, and block references nest neither into themselves nor deeper than 64 levels.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"
#include "formats/polymodel/KrzPolyNameIndex.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "scene/scene/KrzNameClash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace krzsdk {

class KrzImporter;
class KrzMesh;
class KrzNode;
class KrzScene;
class KrzSurfaceLambert;
class KrzTextLineReader;

class KrzDxfReader : public KrzFormatReader {
public:
    static constexpr int kMaximumBlockNesting = 64;
    static constexpr std::size_t kTextBufferSize = 1240;

    KrzDxfReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    // The importer's IO settings become the settings tree.
    KrzDxfReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    ~KrzDxfReader() override;

    // Closes an open file first, opens in binary mode; status 1 "File not opened" on failure.
    bool OpenFile(const char* name) override;
    bool CloseFile() override;
    bool IsOpen() override;
    // The options are read by ReadDocument: true.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
    // Reports how far into the file the read is; a cancel from the progress callback fails the read.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }

    // The RGB value (0-1) of a DXF colour number; black for 0 and numbers outside 1-255.
    static void ColorFromIndex(std::int32_t colour, double rgb[3]) noexcept;

    // Points and face records gathered for one node: records hold the material flag, 0, then per
    // face its corner count, colour number and 0-based point indices.
    struct KrzDxfFaceList;
    struct KrzDxfInsertTransform {
        double translation[3] = {0.0, 0.0, 0.0};
        double scale[3] = {1.0, 1.0, 1.0};
        double rotation = 0.0;
    };

private:
    // The last layer name looked up and its answer: consecutive entities mostly share a layer.
    // Names longer than the few bytes kept are not remembered.
    struct KrzDxfLastLayer {
        static constexpr std::size_t kLongest = 63;
        static constexpr std::size_t kNone = ~std::size_t(0);
        char name[kLongest + 1] = {};
        std::size_t length = kNone;
        std::intptr_t value = 0;

        bool Matches(const char* text, std::size_t textLength) const noexcept
        {
            return length == textLength && std::memcmp(name, text, textLength) == 0;
        }
        void Remember(const char* text, std::size_t textLength, std::intptr_t answer) noexcept
        {
            length = kNone;
            if (textLength > kLongest) return;
            std::memcpy(name, text, textLength);
            length = textLength;
            value = answer;
        }
        void Forget() noexcept { length = kNone; }
    };

    bool ReadDocumentBody(KrzDocument* document);
    // The read into a scene whose document and file were found usable.
    bool ReadScene(KrzScene* scene);
    bool ReadGroup() noexcept;
    // The group where it lies in the block read; false when it is left to ReadGroupByLines.
    // Inlined into ReadGroup, its one caller: the call cost a share of each group.
    [[gnu::always_inline]] inline bool ReadGroupInBlock() noexcept;
    bool ReadGroupByLines() noexcept;
    // Passes over the groups that the scan indexing the blocks would only read past.
    void SkipUnindexedGroups() noexcept;
    // The value read as a C text (up to its first NUL byte) is `text`; inline, since every group
    // is tested against a few names.
    bool ValueIs(const char* text) const noexcept
    {
        const std::size_t length = std::char_traits<char>::length(text);
        return length <= mValueLength && std::memcmp(mValue, text, length) == 0 &&
               (length == mValueLength || mValue[length] == '\0');
    }
    // The value as a C text: a string, or copied with its NUL into a buffer of kTextBufferSize.
    KrzString ValueText() const noexcept;
    std::size_t ValueTextLength() const noexcept;
    void CopyValueTo(char* buffer) const noexcept;
    double ValueAsDouble() const noexcept;
    // Inlined where a record's fields are read.
    [[gnu::always_inline]] inline std::int32_t ValueAsInt() const noexcept;
    std::int32_t LayerColour(const char* layer) const noexcept;
    std::int32_t EntityColour(std::int32_t own, const char* layer) const noexcept;
    KrzSurfaceLambert* ColourMaterial(std::int32_t colour) noexcept;
    void AddDetail(const char* text) noexcept;

    bool ReadTables() noexcept;
    bool ReadEntitiesByLayer(KrzNode* parent) noexcept;
    bool ReadEntitiesByEntity(KrzNode* parent) noexcept;
    bool ReadBlockNode(KrzNode* parent, const char* name, const KrzDxfInsertTransform& transform,
                       bool referencesToParent) noexcept;
    bool ReadInsert(KrzNode* parent) noexcept;
    bool FindBlock(const char* name) noexcept;
    // One group of the scan that indexes the blocks.
    void IndexGroup() noexcept;
    bool IndexRest() noexcept;
    bool ReadBlockHeader(double basePoint[3], std::int32_t& flags) noexcept;
    // The header of a POLYLINE (layer and colour into the arguments); `vertices` tells whether
    // VERTEX records follow.
    bool ReadPolylineHeader(char* layer, std::int32_t& colour, bool& vertices) noexcept;
    bool ReadVertexRecords(KrzDxfFaceList& list, std::int32_t baseIndex, std::int32_t colour) noexcept;
    bool ReadVertexRecord(KrzDxfFaceList& list, std::int32_t baseIndex, std::int32_t colour, bool& more) noexcept;
    // One 3DFACE: its corners (from the first on) and colour; `kept` false when it is dropped.
    bool ReadFace(KrzVector4 corners[4], int& count, std::int32_t& colour, char* layer, bool& kept) noexcept;
    bool CollectPolyline(KrzDxfFaceList* single, KrzPolyNameIndex* layers) noexcept;
    bool CollectFace(KrzDxfFaceList* single, KrzPolyNameIndex* layers) noexcept;
    KrzDxfFaceList* LayerFaceList(KrzPolyNameIndex& layers, const char* layer) noexcept;
    KrzMesh* PolylineToMesh(KrzNode* node, bool& ok) noexcept;
    KrzMesh* ReadFaceMesh(KrzNode* node, bool& ok) noexcept;
    KrzMesh* BuildMesh(KrzDxfFaceList& list, KrzNode* node) noexcept;
    bool BuildLayerNodes(KrzPolyNameIndex& layers, KrzNode* parent) noexcept;
    void FreeFaceLists(KrzPolyNameIndex& layers) noexcept;

    KrzFile mFile;
    KrzString mFileName;
    std::int32_t mMaterialCounter = 0;
    std::int64_t mBlocksPosition = 0;
    KrzUniqueNameList mNames;
    // Layer name -> colour number (in the pointer slot), names compared ignoring case.
    KrzPolyNameIndex mLayerColours{false};
    mutable KrzDxfLastLayer mLastLayerColour;
    // The face list of the last layer of the entities grouped by layer.
    KrzDxfLastLayer mLastLayerList;
    std::int32_t mObjectDerivation = 0;
    bool mWeldVertices = true;
    bool mReferenceNode = true;
    KrzSurfaceLambert* mColourMaterials[256] = {};
    // The value of the last group: its first word, lent from the line reader (valid until the
    // next read or seek), not NUL-terminated.
    const char* mValue = "";
    std::size_t mValueLength = 0;
    std::int32_t mCode = 0;
    std::int64_t mGroupStart = 0;
    // The last group is given again by the next ReadGroup (a face reader read one group past it).
    bool mGroupHeld = false;

    KrzScene* mScene = nullptr;
    KrzTextLineReader* mLines = nullptr;
    detail::KrzFormatProgress mProgress;
    std::int64_t mReportedUpTo = 0;  // the file position of the last progress step
    // Block name -> 1 + index into mBlockPlaces: built as the scan passes the BLOCKS section, the
    // rest of the file indexed once when a name is not found there.
    bool mBlocksIndexed = false;
    bool mIndexing = false;
    bool mAwaitingBlockName = false;
    bool mIndexFailed = false;
    std::int64_t mIndexResume = 0;
    KrzPolyNameIndex mBlockIndex{true};
    KrzArray<std::int64_t> mBlockPlaces;
    // The blocks being read, innermost last.
    KrzArray<KrzString*> mOpenBlocks;
};

} // namespace krzsdk
