// The layer-element and layer records of version 6 geometry blocks. Reading shares the version 7
// reader, which checks every index against the count it addresses, with the texture records of
// version 6 switched on; writing shares its array writers.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7EnumWords.h"
#include "formats/native7/KrzV7GeometryRecords.h"
#include "formats/native7/KrzValueLists.h"
#include "foundation/KrzSortedPointerMap.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Writes the layer elements of a geometry as version 6 field records and hands the reading of them
// to the version 7 reader. A write enters at WriteGeometryTailOf, directly or through
// WriteGeometryCommon, and runs through one KrzV6TailWriter: element records first, then the
// "Layer" records, after which the shapes follow. The two record groups are tied together by
// mNumbers, where an element's record number is noted as it is written and looked up again for the
// layers, so the element passes have to come first. The kind numbers below are also the arguments
// given to KrzLayer::GetElement.
constexpr int kKindMaterial = 4;
constexpr int kKindPolygonGroup = 5;
constexpr int kKindColour = 7;
constexpr int kKindSmoothing = 8;
constexpr int kKindVertexCrease = 9;
constexpr int kKindEdgeCrease = 10;
constexpr int kKindHole = 11;
constexpr int kKindUserData = 12;
constexpr int kKindVisibility = 13;
// The element records of a mesh in the order written; 14 stands for the UV sets of all channels.
constexpr int kMeshRecordOrder[] = {1, 2, 3, kKindPolygonGroup, kKindColour, 14, kKindSmoothing, kKindUserData,
                                    kKindVisibility, kKindEdgeCrease, kKindVertexCrease, kKindHole};
// The kinds a "Layer" record lists before the texture channels.
constexpr int kLayerEntryKinds[] = {1, 2, 3, kKindMaterial, kKindPolygonGroup, kKindColour, kKindSmoothing,
                                    kKindVertexCrease, kKindEdgeCrease, kKindHole, kKindUserData, kKindVisibility};

// Inverts BlendModeName by trying codes 1 to 31 in turn, so the first code with an equal name wins
// and the comparison is case-sensitive. A null or unknown name gives 5, which means a caller can't
// tell a fallback from a real match on 5.
std::int32_t V6BlendModeFromName(const char* name)
{
    for (std::int32_t code = 1; name != nullptr && code <= 31; ++code) {
        if (std::strcmp(name, KrzFormatWriterV6::BlendModeName(code)) == 0) return code;
    }
    return 5;
}

// Tells whether an element gets no record, judged from its reference and mapping modes alone.
// WriteKind asks this before it numbers anything, so the answer also decides which numbers the
// following elements receive.
bool IsLeftOut(const KrzLayerElement& element, int kind) noexcept
{
    const KrzReferenceMode reference = element.GetReferenceMode();
    const KrzMappingMode mapping = element.GetMappingMode();
    switch (kind) {
    case kKindMaterial:
    case kKindPolygonGroup: return reference == KrzReferenceMode::Direct;
    case kKindColour: return reference == KrzReferenceMode::Index;
    case kKindSmoothing:
        // Smoothing needs both conditions: ByPolygon with Direct is kept, while ByEdge with
        // IndexToDirect is left out because of its reference mode, and any mapping other than
        // these two is left out whatever the reference.
        return (mapping != KrzMappingMode::ByPolygon && mapping != KrzMappingMode::ByEdge) ||
               reference != KrzReferenceMode::Direct;
    default: return KrzIsTextureChannel(kind) && reference == KrzReferenceMode::Index;
    }
}

// Writes the element records, the "Layer" records and (unless trimmed) the shapes of one geometry.
class KrzV6TailWriter {
public:
    // Takes from the writer just its status and target name; mOlder is settled here once, so all
    // smoothing records of a geometry follow the same layout. The node may be null, which turns
    // off the material and texture records.
    KrzV6TailWriter(KrzFormatWriterV6& writer, KrzFieldFile& file, KrzNode* node) noexcept
        : mFile(file), mNode(node), mArrays(file, 0, writer.GetStatus()),
          mOlder(KrzV6IsOlderSmoothingTarget(writer.TargetVersionName().Text()))
    {}

    // Runs the passes in the order the numbering depends on: WriteLayers looks up numbers that the
    // earlier passes entered, so moving it forward would make elements look as if they had no
    // record.
    bool Write(KrzGeometryBase& geometry)
    {
        mFile.WriteIntField("GeometryVersion", 124);
        // Other geometry kinds skip these records, so their normals, colours and the like get no
        // number and drop out of the "Layer" records too.
        if (geometry.GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
            for (const int kind : kMeshRecordOrder) WriteKind(geometry, kind);
        }
        // Texture ids are positions among the node's textures, and TextureIds uses mNode without a
        // check, so this test is what allows the texture pass to run.
        if (mNode != nullptr) {
            WriteKind(geometry, kKindMaterial);
            for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) WriteTextures(geometry, channel);
        }
        WriteLayers(geometry);
        return true;
    }

private:
    // Opens the record and its block and writes the fields shared by all element kinds. Both are
    // still open on return: the caller adds its arrays and must then call EndWriteBlockAndField
    // once.
    void Frame(const char* record, KrzLayerElement& element, std::int32_t number, std::int32_t version)
    {
        mFile.BeginWriteField(record);
        mFile.PutInt(number);
        mFile.BeginWriteBlock();
        mFile.WriteIntField("Version", version);
        mFile.WriteStringField("Name", element.GetName());
        mFile.WriteStringField("MappingInformationType", KrzMappingModeWord(element.GetMappingMode()));
        mFile.WriteStringField("ReferenceInformationType", KrzReferenceModeWord(element.GetReferenceMode()));
    }

    void PutIntField(const char* name, const KrzArray<std::int32_t>& values)
    {
        mFile.BeginWriteField(name);
        // The field is written even for an empty array; the count test only avoids asking for the
        // address of an element that isn't there.
        if (values.GetCount() > 0) KrzPutValues(mFile, values.GetCount(), const_cast<KrzArray<std::int32_t>&>(values).GetAddressAt(0));
        mFile.EndWriteField();
    }

    // Booleans (and smoothing of the older targets) go out as integers 0 or 1.
    void WriteFlagsAsIntegers(const char* name, KrzLayerElementArray& array, bool fromIntegers)
    {
        const int count = array.Count();
        // Unlike PutIntField, an empty array leaves no field behind at all, and neither does a
        // failed Reserve.
        if (count <= 0) return;
        KrzArray<std::int32_t> values;
        if (!values.Reserve(count)) return;
        for (int i = 0; i < count; ++i) {
            std::int32_t value = 0;
            // fromIntegers names the element type of the source array, which decides the variable
            // CopyOut fills. Integers are reduced to flags: smoothing values 0, 4, 1 go out as 0,
            // 1, 1.
            if (fromIntegers) {
                array.CopyOut(i, &value);
            } else {
                bool flag = false;
                array.CopyOut(i, &flag);
                value = flag ? 1 : 0;
            }
            values.Add(fromIntegers ? (value != 0 ? 1 : 0) : value);
        }
        PutIntField(name, values);
    }

    // Each known kind opens its record with Frame, adds the arrays its modes call for and falls
    // through to the single close at the end. A new branch must do the same, or return before the
    // close as the last one does.
    void WriteElement(KrzLayerElement& element, int kind, std::int32_t number)
    {
        KrzLayerElementArray* direct = element.GetDirectArrayBase();
        KrzLayerElementArrayInt* index = element.GetIndexArray();
        const KrzReferenceMode reference = element.GetReferenceMode();
        if (kind >= 1 && kind <= 3) {
            static const char* const kDirect[] = {"Normals", "Binormals", "Tangents"};
            static const char* const kIndex[] = {"NormalsIndex", "BinormalsIndex", "TangentsIndex"};
            Frame(KrzLayerElementRecordName(kind, true), element, number, 101);
            if (direct != nullptr) mArrays.WriteVectorComponentsField(kDirect[kind - 1], *direct, 3, 0);
            // The direct vectors go out for every reference mode, and the index array joins them
            // only when the mode says that it is used.
            if (reference != KrzReferenceMode::Direct && index != nullptr) mArrays.WriteElementArrayField(kIndex[kind - 1], *index);
        } else if (kind == kKindMaterial) {
            Frame(KrzLayerElementRecordName(kind, true), element, number, 101);
            // One value is enough when the whole mesh shares a material: AllSame with the index
            // {2, 2, 2} writes just 2. Without any index entry the value is 0, so the field always
            // holds at least one number.
            if (element.GetMappingMode() == KrzMappingMode::AllSame || index == nullptr || index->Count() == 0) {
                const std::int32_t first = index != nullptr && index->Count() > 0 ? index->GetAt(0) : 0;
                mFile.BeginWriteField("Materials");
                KrzPutValues(mFile, 1, &first);
                mFile.EndWriteField();
            } else {
                mArrays.WriteElementArrayField("Materials", *index);
            }
        } else if (kind == kKindPolygonGroup) {
            Frame(KrzLayerElementRecordName(kind, true), element, number, 101);
            // Only the index array carries the groups, which fits IsLeftOut dropping polygon
            // groups with Direct reference.
            if (index != nullptr) mArrays.WriteElementArrayField("PolygonGroup", *index);
        } else if (kind == kKindColour || KrzIsTextureChannel(kind)) {
            const bool colour = kind == kKindColour;
            Frame(KrzLayerElementRecordName(kind, true), element, number, 101);
            if (direct != nullptr && (colour || reference != KrzReferenceMode::Index))
                mArrays.WriteElementArrayField(colour ? "Colors" : "UV", *direct);
            if (reference == KrzReferenceMode::IndexToDirect && index != nullptr)
                mArrays.WriteElementArrayField(colour ? "ColorIndex" : "UVIndex", *index);
        } else if (kind == kKindSmoothing) {
            // The version number and the array layout must change together: 101 goes with integers
            // 0 or 1, 102 with the array as it is stored.
            Frame(KrzLayerElementRecordName(kind, true), element, number, mOlder ? 101 : 102);
            if (direct != nullptr) {
                if (mOlder) WriteFlagsAsIntegers("Smoothing", *direct, true);
                else mArrays.WriteElementArrayField("Smoothing", *direct);
            }
        } else if (kind == kKindVertexCrease || kind == kKindEdgeCrease) {
            Frame(KrzLayerElementRecordName(kind, true), element, number, 100);
            if (direct != nullptr) mArrays.WriteElementArrayField(kind == kKindEdgeCrease ? "EdgeCrease" : "VertexCrease", *direct);
        } else if (kind == kKindHole || kind == kKindVisibility) {
            Frame(KrzLayerElementRecordName(kind, true), element, number, kind == kKindHole ? 100 : 101);
            if (direct != nullptr) WriteFlagsAsIntegers(kind == kKindHole ? "Hole" : "Visibility", *direct, false);
        } else if (kind == kKindUserData) {
            Frame(KrzLayerElementRecordName(kind, true), element, number, 101);
            // The cast relies on GetElement returning a user data element for this kind; there is
            // no check of the class here.
            auto& userData = static_cast<KrzLayerElementUserData&>(element);
            mFile.WriteIntField("UserDataId", userData.GetId());
            for (int column = 0; column < userData.GetFieldCount(); ++column) {
                mFile.BeginWriteField("UserDataArray");
                mFile.BeginWriteBlock();
                mFile.WriteStringField("UserDataType", userData.GetFieldType(column).GetName());
                const char* name = userData.GetFieldName(column);
                mFile.WriteStringField("UserDataName", name != nullptr ? name : "");
                KrzLayerElementArray* values = userData.GetFieldArray(column);
                const KrzTypeCode code = values != nullptr ? values->GetTypeCode() : KrzTypeCode::None;
                // The value type decides the layout of a column. A missing array or a type outside
                // these four still gets an empty "UserData" field, so the column keeps its
                // declared type, its name and its place among the columns.
                if (code == KrzTypeCode::Bool) {
                    WriteFlagsAsIntegers("UserData", *values, false);
                } else if (code == KrzTypeCode::Integer || code == KrzTypeCode::Float || code == KrzTypeCode::Number) {
                    mArrays.WriteElementArrayField("UserData", *values);
                } else {
                    mFile.BeginWriteField("UserData");
                    mFile.EndWriteField();
                }
                mFile.EndWriteBlockAndField();
            }
            if (reference == KrzReferenceMode::IndexToDirect && index != nullptr)
                mArrays.WriteElementArrayField("UserDataIndex", *index);
        } else {
            // No record was opened for an unknown kind, so the shared close below must not be
            // reached.
            return;
        }
        mFile.EndWriteBlockAndField();
    }

    // Materials and textures keep their ordinal (left-out ones counted) and their layer entry;
    // the other kinds are numbered by the records written and listed only when written.
    void WriteKind(KrzGeometryBase& geometry, int kind)
    {
        const int layers = geometry.LayerCount();
        if (kind == 14) {
            for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
                // Numbers restart at 0 in each channel and a left-out UV set uses none up: if the
                // sets on layers 0 and 2 are kept and the one on layer 1 is left out, the records
                // are 0 and 1.
                std::int32_t written = 0;
                for (int l = 0; l < layers; ++l) {
                    KrzLayerElementUV* uv = geometry.LayerAt(l)->GetUVElement(channel);
                    if (uv == nullptr || IsLeftOut(*uv, channel)) continue;
                    Enter(uv, written);
                    WriteElement(*uv, channel, written++);
                }
            }
            return;
        }
        std::int32_t ordinal = 0;
        for (int l = 0; l < layers; ++l) {
            KrzLayerElement* element = geometry.LayerAt(l)->GetElement(kind);
            if (element == nullptr) continue;
            const bool counted = kind == kKindMaterial;
            // With two elements of which the first is left out, a material on the second layer is
            // record 1, whereas a smoothing element there is record 0.
            if (IsLeftOut(*element, kind)) {
                if (counted) ++ordinal;
                continue;
            }
            // Entered before the number moves on. An element shared by layers 0 and 1 is written
            // twice, as records 0 and 1, but both layers later refer to 0.
            Enter(element, ordinal);
            WriteElement(*element, kind, ordinal++);
        }
    }

    void WriteTextures(KrzGeometryBase& geometry, int channel)
    {
        std::int32_t ordinal = 0;
        for (int l = 0; l < geometry.LayerCount(); ++l) {
            KrzLayerElementTexture* texture = geometry.LayerAt(l)->GetTextureElement(channel);
            if (texture == nullptr) continue;
            // A texture with Direct reference gets no record but still uses up an ordinal, as a
            // left-out material does, and the count starts again for each channel.
            if (texture->GetReferenceMode() == KrzReferenceMode::Direct) {
                ++ordinal;
                continue;
            }
            Enter(texture, ordinal);
            Frame(KrzLayerElementRecordName(channel, false), *texture, ordinal++, 101);
            mFile.WriteStringField("BlendMode", KrzFormatWriterV6::BlendModeName(texture->GetBlendMode()));
            mFile.WriteDoubleField("TextureAlpha", texture->GetAlpha());
            KrzArray<std::int32_t> ids;
            TextureIds(*texture, ids);
            PutIntField("TextureId", ids);
            mFile.EndWriteBlockAndField();
        }
    }

    // "Index" entries as they are; "IndexToDirect" entries as the position of the texture they
    // name among the node's textures (-1 when it is not connected to the node).
    void TextureIds(KrzLayerElementTexture& texture, KrzArray<std::int32_t>& ids)
    {
        KrzLayerElementArrayInt* index = texture.GetIndexArray();
        const int count = index != nullptr ? index->Count() : 0;
        // With nothing to convert, or no memory for it, ids stays empty and the caller writes an
        // empty "TextureId" field.
        if (count <= 0 || !ids.Reserve(count)) return;
        KrzArray<std::int32_t> positions;
        const bool remap = texture.GetReferenceMode() == KrzReferenceMode::IndexToDirect;
        // Translates the direct array once, so that the index loop below needs just a lookup. If
        // the direct array names textures B, A and the node holds A, B, positions becomes {1, 0},
        // and the index {0, 1, -1} goes out as {1, 0, -1}.
        if (remap) {
            KrzLayerElementArray* direct = texture.GetDirectArrayBase();
            const int entries = direct != nullptr ? direct->Count() : 0;
            const int connected = mNode->GetSrcObjectCount(KrzTexture::ClassId);
            for (int d = 0; d < entries; ++d) {
                KrzObject* named = nullptr;
                direct->CopyOut(d, &named);
                std::int32_t position = -1;
                // The search ends at the first match, and a null texture skips it, which leaves
                // -1. One position is added per direct entry in either case, so positions stays
                // parallel to the direct array.
                for (int k = 0; named != nullptr && k < connected && position < 0; ++k) {
                    if (mNode->GetSrcObject(KrzTexture::ClassId, k) == named) position = k;
                }
                positions.Add(position);
            }
        }
        for (int i = 0; i < count; ++i) {
            const std::int32_t entry = index->GetAt(i);
            // An entry of -1 passes unchanged, and an index outside the direct array also becomes
            // -1 rather than reading past positions.
            if (!remap || entry == -1) ids.Add(entry);
            else ids.Add(entry >= 0 && entry < positions.GetCount() ? positions[entry] : -1);
        }
    }

    // The map answers 0 for an unknown element, so the number is stored plus one: record 0 is kept
    // as 1 and can be told from "no record". NumberOf takes the one off again.
    void Enter(const KrzLayerElement* element, std::int32_t number)
    {
        // An element held by several layers keeps the number of its first record.
        if (NumberOf(element) < 0) mNumbers.Add(element, static_cast<std::uint64_t>(number) + 1);
    }

    // The number written, or -1 for an element without record.
    std::int32_t NumberOf(const KrzLayerElement* element)
    {
        const std::uint64_t value = mNumbers.Find(element);
        return value == 0 ? -1 : static_cast<std::int32_t>(value - 1);
    }

    void WriteLayers(KrzGeometryBase& geometry)
    {
        struct Entry {
            const char* type;
            std::int32_t number;
        };
        // Has to hold one slot for each kind in kLayerEntryKinds plus two for each texture
        // channel, the most one layer can add. A kind added to that list must still fit, since add
        // does not check the room.
        Entry entries[KrzLayerElementKindCount + 2 * KrzTextureChannelCount];
        std::int32_t written = 0;
        for (int l = 0; l < geometry.LayerCount(); ++l) {
            KrzLayer* layer = geometry.LayerAt(l);
            int count = 0;
            bool holds = false;
            auto add = [&](const KrzLayerElement* element, const char* type, bool keepsEntry) {
                if (element == nullptr) return;
                // Set for any element present, even one without a record. A layer holding just
                // left-out elements therefore still gets a "Layer" record, possibly with no
                // entries.
                holds = true;
                const std::int32_t number = NumberOf(element);
                // An element without a record is normally not listed. With keepsEntry it is listed
                // with the number 0, which happens for materials and textures when there is a
                // node.
                if (number >= 0 || keepsEntry) entries[count++] = {type, number >= 0 ? number : 0};
            };
            for (const int kind : kLayerEntryKinds) {
                add(layer->GetElement(kind), KrzLayerElementRecordName(kind, true), kind == kKindMaterial && mNode != nullptr);
            }
            for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
                add(layer->GetTextureElement(channel), KrzLayerElementRecordName(channel, false), mNode != nullptr);
                add(layer->GetUVElement(channel), KrzLayerElementRecordName(channel, true), false);
            }
            if (!holds) continue;
            mFile.BeginWriteField("Layer");
            // Counts the records written, not the layers: with an empty layer between two filled
            // ones, the filled ones become 0 and 1.
            mFile.PutInt(written++);
            mFile.BeginWriteBlock();
            mFile.WriteIntField("Version", 100);
            for (int e = 0; e < count; ++e) {
                mFile.BeginWriteField("LayerElement");
                mFile.BeginWriteBlock();
                mFile.WriteStringField("Type", entries[e].type);
                mFile.WriteIntField("TypedIndex", entries[e].number);
                mFile.EndWriteBlockAndField();
            }
            mFile.EndWriteBlockAndField();
        }
    }

    KrzFieldFile& mFile;
    // May be null; it is then the reason why no material or texture record exists and no entry is
    // kept for one without a record.
    KrzNode* mNode;
    KrzV7GeometryWriter mArrays;
    bool mOlder;
    // Element to its number + 1 (0: none), for the geometry being written.
    KrzSortedPointerMap mNumbers{20};
};

} // namespace

// Exact, case-sensitive match against the listed target names; any other name, including an empty
// one, counts as newer. The name must not be null, as it goes straight to strcmp.
bool KrzV6IsOlderSmoothingTarget(const char* name) noexcept
{
    static const char* const kTargets[] = {"KRZ60_WP60", "KRZ200508_WP70", "KRZ200602_WP75", "KRZ200608", "KRZ200611"};
    for (const char* target : kTargets) {
        if (std::strcmp(name, target) == 0) return true;
    }
    return false;
}

bool KrzFormatReaderV6::ReadLayers(KrzGeometryBase* geometry)
{
    KrzFieldFile* file = GetFieldFile();
    // Nothing to read into or from counts as success, so the caller carries on.
    if (geometry == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    // Has to be set before ReadLayers, as it switches the texture records on and supplies the
    // translation of their blend mode names into codes.
    reader.SetTextureRecords(&V6BlendModeFromName);
    return reader.ReadLayers(*geometry);
}

bool KrzFormatWriterV6::WriteGeometryCommon(KrzGeometryBase* geometry)
{
    return WriteGeometryTailOf(geometry, geometry);
}

// The layer records come from elements and the shapes from geometry, so that a caller can pair the
// elements of one object with the shapes of another.
bool KrzFormatWriterV6::WriteGeometryTailOf(KrzGeometryBase* elements, KrzGeometryBase* geometry)
{
    KrzFieldFile* file = mImpl->file;
    if (elements == nullptr || geometry == nullptr || file == nullptr) return true;
    // The choice of node matters where a geometry is attached to several, because texture ids are
    // positions in that node's own list. The node being written comes first, the geometry's first
    // node is the fallback, and null is allowed.
    KrzNode* node = mImpl->recordsI.currentAttributeNode;
    if (node == nullptr) node = geometry->GetNode(0);
    // Made anew for each geometry because nothing clears mNumbers; a reused writer would carry
    // numbers over from the geometry before.
    KrzV6TailWriter tail(*this, *file, node);
    tail.Write(*elements);
    // The class test is what permits the cast below; a geometry base that is no KrzGeometry ends
    // after its layers.
    if (geometry->GetAttributeKind() != KrzNodeAttributeKind::TrimNurbsSurface && geometry->IsA(KrzGeometry::ClassId)) {
        WriteGeometryShapes(static_cast<KrzGeometry*>(geometry));
    }
    return true;
}

void KrzFormatWriterV6::RebuildLayerElements(KrzScene* /*scene*/) {}

} // namespace krzsdk
