// Layer-element records and "Layer" records of version 7 geometry blocks, in both directions.
#include "formats/native7/KrzV7GeometryRecords.h"
#include "formats/native7/KrzValueLists.h"

#include "formats/native7/KrzV7EnumWords.h"

#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzTextList.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// These numbers share one range with the other element kinds and the texture channels. They select
// record names, are passed to GetElement and SetElement, and index the reader's lists, so they
// cannot be renumbered in one place only.
constexpr int kKindVertexCrease = 9;
constexpr int kKindEdgeCrease = 10;
constexpr int kKindHole = 11;
constexpr int kKindUserData = 12;

// The array fields of the vector kinds 1-3: direct values, their w, the index array.
struct VectorFieldNames {
    const char* direct;
    const char* w;
    const char* index;
};
// The row is found with kind - 1, so kind 1 takes "Normals" and kind 3 takes "Tangents". The order
// of the rows must follow the kind numbers.
constexpr VectorFieldNames kVectorFields[3] = {
    {"Normals", "NormalsW", "NormalsIndex"},
    {"Binormals", "BinormalsW", "BinormalsIndex"},
    {"Tangents", "TangentsW", "TangentsIndex"},
};

// The kinds a "Layer" record lists, in order, before the texture channels (kind 6 is channel
// 14's UV element).
constexpr int kLayerEntryKinds[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};
// The order in which element records are read, before the UV records of channels 14 to 30.
constexpr int kReadOrder[] = {4, 1, 2, 3, 7, 5, 8, 12, 13, 10, 9, 11};

// Elements that the record of their kind leaves out.
bool IsLeftOut(const KrzLayerElement& element, int kind) noexcept
{
    // Materials and polygon groups are written as indexes, so a direct one has nothing to store.
    // Colours and UVs with an index but no direct values are left out too, and smoothing is kept
    // only by polygon or by edge with direct values. Normals, creases, holes, user data and
    // visibility fall to the default and stay in.
    const KrzReferenceMode reference = element.GetReferenceMode();
    const KrzMappingMode mapping = element.GetMappingMode();
    switch (kind) {
    case 4:
    case 5: return reference == KrzReferenceMode::Direct;
    case 7: return reference == KrzReferenceMode::Index;
    case 8:
        return (mapping != KrzMappingMode::ByPolygon && mapping != KrzMappingMode::ByEdge) ||
               reference != KrzReferenceMode::Direct;
    default: return KrzIsTextureChannel(kind) && reference == KrzReferenceMode::Index;
    }
}

bool IsSupportedUserDataType(const KrzDataType& type) noexcept
{
    // These four codes match the cases of ReadUserDataValues. A type let in here without a case
    // there would create a column whose values are not read.
    const KrzTypeCode code = type.GetType();
    return code == KrzTypeCode::Bool || code == KrzTypeCode::Integer || code == KrzTypeCode::Float ||
           code == KrzTypeCode::Number;
}

inline double* ComponentsOf(KrzVector2& value) noexcept { return &value.x; }
inline double* ComponentsOf(KrzColor& value) noexcept { return &value[0]; }

// Resizes the array to n values and hands its storage to `fill` under a write lock; false (the
// array left as sized) when the array refuses the size or the lock.
template <typename T, typename Fill>
bool FillArray(KrzLayerElementArray& array, std::int64_t n, Fill fill)
{
    // The element size check keeps values of one width out of an array of another: doubles offered
    // to an array of 4-byte integers are refused before the array is resized. A count of zero also
    // ends here, so an empty field leaves the array as it was.
    if (n <= 0 || n > INT32_MAX || array.GetElementSize() != static_cast<int>(sizeof(T))) return false;
    array.ResizeToFit(static_cast<int>(n));
    // A resize can fall short when memory runs out, so the count is compared before the storage is
    // filled with n values.
    if (array.Count() != n) return false;
    void* data = array.GetLocked(KrzLayerElementArray::ReadWriteAccess);
    if (data == nullptr) return false;
    fill(static_cast<T*>(data));
    // Nothing between the lock and this line can return early, so each lock taken here is released
    // once.
    array.Release(data);
    return true;
}

template <typename T>
void CopyInto(KrzLayerElementArray& array, const T* values, std::int64_t count)
{
    // The result of FillArray is dropped on purpose of brevity in the callers: a refused copy
    // shows later as a missing count, when ReadLayers compares the element with the geometry. The
    // lambda does not run for a count of zero, so the values pointer is not touched then.
    FillArray<T>(array, count, [&](T* out) { std::memcpy(out, values, static_cast<std::size_t>(count) * sizeof(T)); });
}

KrzLayerElement* CreateElementOfKind(KrzGeometryBase& geometry, int kind) noexcept
{
    // Vertex and edge creases share one class and differ only in the kind they are filed under.
    // User data has no case because its element needs the column types and names first;
    // ReadUserData creates it once it has read them.
    switch (kind) {
    case 1: return KrzLayerElementNormal::Create(&geometry, "");
    case 2: return KrzLayerElementBinormal::Create(&geometry, "");
    case 3: return KrzLayerElementTangent::Create(&geometry, "");
    case 4: return KrzLayerElementMaterial::Create(&geometry, "");
    case 5: return KrzLayerElementPolygonGroup::Create(&geometry, "");
    case 7: return KrzLayerElementVertexColor::Create(&geometry, "");
    case 8: return KrzLayerElementSmoothing::Create(&geometry, "");
    case kKindVertexCrease:
    case kKindEdgeCrease: return KrzLayerElementCrease::Create(&geometry, "");
    case kKindHole: return KrzLayerElementHole::Create(&geometry, "");
    case 13: return KrzLayerElementVisibility::Create(&geometry, "");
    default: return KrzIsTextureChannel(kind) ? KrzLayerElementUV::Create(&geometry, "") : nullptr;
    }
}

// The record name of a kind 1-13 or of a channel's UV element.
const char* RecordNameOf(int kind) noexcept
{
    // The flag matters for the texture channels, where one number has two record names: true gives
    // the name of the UV element and false that of the texture element.
    return KrzLayerElementRecordName(kind, true);
}

// How many values the element's mapping addresses on this geometry; -1 when nothing is asked.
std::int64_t AddressedCount(const KrzGeometryBase& geometry, const KrzLayerElement& element) noexcept
{
    // The polygon modes make sense for meshes only, so another geometry gets -1 and its elements
    // skip the size check. On a cube with 8 control points, 24 corners, 6 polygons and 12 edges,
    // an element by polygon vertex must hold 24 entries and one that is the same for all needs 1.
    const KrzMesh* mesh = KrzCastToMesh(&geometry);
    switch (element.GetMappingMode()) {
    case KrzMappingMode::ByControlPoint: return geometry.ControlPointCount();
    case KrzMappingMode::ByPolygonVertex: return mesh != nullptr ? mesh->CornerCount() : -1;
    case KrzMappingMode::ByPolygon: return mesh != nullptr ? mesh->GetPolygonCount() : -1;
    case KrzMappingMode::ByEdge: return mesh != nullptr ? mesh->EdgeCount() : -1;
    case KrzMappingMode::AllSame: return 1;
    default: return -1;
    }
}

std::int64_t DirectCount(const KrzLayerElement& element, int kind) noexcept
{
    // User data keeps its values in columns instead of one direct array. The first column stands
    // for all of them, because ReadUserData drops an element whose columns differ in length.
    // Without columns the answer is -1, which makes the caller skip its checks; a missing first
    // column counts as 0.
    if (kind == kKindUserData) {
        const auto& userData = static_cast<const KrzLayerElementUserData&>(element);
        const KrzLayerElementArray* field = userData.GetFieldCount() > 0 ? userData.GetFieldArray(0) : nullptr;
        return field != nullptr ? field->Count() : (userData.GetFieldCount() > 0 ? 0 : -1);
    }
    const KrzLayerElementArray* direct = element.GetDirectArrayBase();
    return direct != nullptr ? direct->Count() : 0;
}

} // namespace

// --- Writing ------------------------------------------------------------------------------------

bool KrzV7GeometryWriter::WriteElementRecord(KrzLayerElement& element, int kind, int typedIndex)
{
    // The record version decides whether w is stored. For version number 201600 normals get record
    // version 102 and a separate w field; for 201300 they get 101 and their w values are not
    // written. The reader looks for the w field only above 101, so the number and the fields must
    // agree.
    const bool wideNormals = mVersionNumber > 201399;
    std::int32_t version = 101;
    if (kind >= 1 && kind <= 3) version = wideNormals ? 102 : 101;
    if (kind == 8) version = 102;

    mFile.BeginWriteField(RecordNameOf(kind));
    // The typed index stands before the block, and the reader steps over it with NextInt before it
    // enters the block. Swapping the two would break that step.
    mFile.PutInt(typedIndex);
    mFile.BeginWriteBlock();
    mFile.WriteIntField("Version", version);
    mFile.WriteStringField("Name", element.GetName());
    mFile.WriteStringField("MappingInformationType", KrzMappingModeWord(element.GetMappingMode()));
    mFile.WriteStringField("ReferenceInformationType", KrzReferenceModeWord(element.GetReferenceMode()));

    const KrzReferenceMode reference = element.GetReferenceMode();
    KrzLayerElementArray* direct = element.GetDirectArrayBase();
    KrzLayerElementArrayInt* index = element.GetIndexArray();
    bool ok = true;
    if (kind >= 1 && kind <= 3) {
        const VectorFieldNames& names = kVectorFields[kind - 1];
        if (direct != nullptr) {
            // The vectors are split over two fields. Two normals (0, 0, 1, 1) and (0, 1, 0, 1)
            // give the direct field 0, 0, 1, 0, 1, 0 and the w field 1, 1.
            ok = WriteVectorComponentsField(names.direct, *direct, 3, 0);
            // The call stands to the left of && so that it runs even when an earlier field failed.
            // The record keeps its full set of fields where possible, and one failure still makes
            // the final answer false. The same order is used throughout the writers here.
            if (version == 102) ok = WriteVectorComponentsField(names.w, *direct, 1, 3) && ok;
        }
        if (reference != KrzReferenceMode::Direct && index != nullptr) ok = WriteElementArrayField(names.index, *index) && ok;
    } else if (kind == 4) {
        if (index != nullptr && index->Count() > 0) {
            // One material for the whole geometry needs one index, whatever the length of the
            // array. An array of 2, 2, 2 is written as a single 2.
            if (element.GetMappingMode() == KrzMappingMode::AllSame) {
                const std::int32_t first = index->GetAt(0);
                mFile.BeginWriteField("Materials");
                KrzPutValues(mFile, 1, &first);
                mFile.EndWriteField();
            } else {
                ok = WriteElementArrayField("Materials", *index);
            }
        }
    } else if (kind == 5) {
        if (index != nullptr) ok = WriteElementArrayField("PolygonGroup", *index);
    } else if (kind == 7 || KrzIsTextureChannel(kind)) {
        const bool colour = kind == 7;
        // Colours write their direct values in any reference mode, UVs only when the mode gives
        // those values a meaning. The index field follows only for index-to-direct, which is the
        // one mode in which the reader asks for it.
        if (direct != nullptr && (colour || reference != KrzReferenceMode::Index)) {
            ok = WriteElementArrayField(colour ? "Colors" : "UV", *direct);
        }
        if (reference == KrzReferenceMode::IndexToDirect && index != nullptr) {
            ok = WriteElementArrayField(colour ? "ColorIndex" : "UVIndex", *index) && ok;
        }
    } else if (kind == kKindUserData) {
        auto& userData = static_cast<KrzLayerElementUserData&>(element);
        mFile.WriteIntField("UserDataId", userData.GetId());
        // Each column becomes one "UserDataArray" block. The reader matches values to columns by
        // the order of these blocks, not by name, so the order of the fields must be kept.
        for (int field = 0; field < userData.GetFieldCount(); ++field) {
            mFile.BeginWriteField("UserDataArray");
            mFile.BeginWriteBlock();
            mFile.WriteStringField("UserDataType", userData.GetFieldType(field).GetName());
            const char* name = userData.GetFieldName(field);
            mFile.WriteStringField("UserDataName", name != nullptr ? name : "");
            // A column without an array still gets its type and name. The reader then finds no
            // values and counts the column as 0 long, which only agrees with other columns that
            // are empty as well.
            if (KrzLayerElementArray* values = userData.GetFieldArray(field)) ok = WriteElementArrayField("UserData", *values) && ok;
            mFile.EndWriteBlockAndField();
        }
        if (reference == KrzReferenceMode::IndexToDirect && index != nullptr) {
            ok = WriteElementArrayField("UserDataIndex", *index) && ok;
        }
    } else if (direct != nullptr) {
        // Smoothing, creases, holes and visibility hold their values in the direct array.
        const char* field = kind == 8                  ? "Smoothing"
                            : kind == kKindVertexCrease ? "VertexCrease"
                            : kind == kKindEdgeCrease   ? "EdgeCrease"
                            : kind == kKindHole         ? "Hole"
                                                        : "Visibility";
        ok = WriteElementArrayField(field, *direct);
    }
    mFile.EndWriteBlockAndField();
    return ok;
}

bool KrzV7GeometryWriter::WriteLayerElementsOfKind(KrzGeometryBase& geometry, int kind,
                                                   KrzSortedPointerMap& typedIndexes)
{
    bool ok = true;
    const int layerCount = geometry.LayerCount();
    // Any channel number starts the same pass over all the channels, so one call per geometry is
    // enough. A second call with another channel would write the UV records again.
    if (KrzIsTextureChannel(kind)) {
        // UV sets are numbered per channel.
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            // Numbering starts over for each channel. UV sets of channel 14 in layers 0 and 2 get
            // the numbers 0 and 1, and a set of channel 15 in layer 2 gets 0.
            int typed = 0;
            for (int l = 0; l < layerCount; ++l) {
                KrzLayerElementUV* uv = geometry.LayerAt(l)->GetUVElement(channel);
                // A left-out element takes no number. This keeps the numbers equal to the
                // positions of the records in the file, which is what the reader goes by.
                if (uv == nullptr || IsLeftOut(*uv, channel)) continue;
                // WriteLayers looks these numbers up afterwards, so the element records have to be
                // written first and with the same map. A failed insertion is reported, but the
                // record itself is still written.
                if (!typedIndexes.Add(uv, static_cast<std::uint64_t>(typed))) ReportOutOfMemory();
                ok = WriteElementRecord(*uv, channel, typed++) && ok;
            }
        }
        return ok;
    }
    // Kind 6 is the UV element of channel 14 under another number and is written by the channel
    // pass above. It is passed over here without an error so that a caller may loop over all
    // kinds.
    if (kind < 1 || kind > KrzLayerElementKindCount || kind == 6) return true;
    int typed = 0;
    for (int l = 0; l < layerCount; ++l) {
        KrzLayerElement* element = geometry.LayerAt(l)->GetElement(kind);
        if (element == nullptr || IsLeftOut(*element, kind)) continue;
        if (!typedIndexes.Add(element, static_cast<std::uint64_t>(typed))) ReportOutOfMemory();
        ok = WriteElementRecord(*element, kind, typed++) && ok;
    }
    return ok;
}

bool KrzV7GeometryWriter::WriteLayers(KrzGeometryBase& geometry, KrzSortedPointerMap& typedIndexes)
{
    struct Entry {
        const char* type;
        const KrzLayerElement* element;
    };
    // A layer fills at most one slot per listed kind and two per channel, one for the texture and
    // one for the UV element. A new kind in the list needs room here, because the loops below do
    // not check the bound.
    Entry entries[KrzLayerElementKindCount + 2 * KrzTextureChannelCount];
    int number = 0;
    for (int l = 0; l < geometry.LayerCount(); ++l) {
        const KrzLayer* layer = geometry.LayerAt(l);
        int count = 0;
        for (const int kind : kLayerEntryKinds) {
            // Elements enter the list without the IsLeftOut test, so a layer also names those that
            // have no record of their own. ReadLayers has cases for such entries.
            if (const KrzLayerElement* element = layer->GetElement(kind)) entries[count++] = {RecordNameOf(kind), element};
        }
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            if (const KrzLayerElement* texture = layer->GetTextureElement(channel)) {
                entries[count++] = {KrzLayerElementRecordName(channel, false), texture};
            }
            if (const KrzLayerElement* uv = layer->GetUVElement(channel)) {
                entries[count++] = {KrzLayerElementRecordName(channel, true), uv};
            }
        }
        // An empty layer is skipped and uses up no number. If layers 0 and 2 hold elements and
        // layer 1 holds none, the file has layers 0 and 1, and the reader rebuilds two layers
        // instead of three.
        if (count == 0) continue;
        mFile.BeginWriteField("Layer");
        mFile.PutInt(number++);
        mFile.BeginWriteBlock();
        mFile.WriteIntField("Version", 100);
        for (int e = 0; e < count; ++e) {
            mFile.BeginWriteField("LayerElement");
            mFile.BeginWriteBlock();
            mFile.WriteStringField("Type", entries[e].type);
            mFile.WriteIntField("TypedIndex", static_cast<std::int32_t>(typedIndexes.Find(entries[e].element)));
            mFile.EndWriteBlockAndField();
        }
        mFile.EndWriteBlockAndField();
    }
    return true;
}

// --- Reading ------------------------------------------------------------------------------------

namespace {

// The reading half of one element record, with the block of the record entered.
class ElementRecordReader {
public:
    ElementRecordReader(KrzFieldFile& file, KrzStatus* status, bool version5) noexcept
        : mFile(file), mStatus(status), mVersion5(version5)
    {}

    void ReadFields(KrzLayerElement& element, int kind)
    {
        // A record without a version reads as 0, which turns off the fields that came with later
        // versions: the w values and the integer form of smoothing.
        const std::int32_t version = mFile.ReadIntField("Version", 0);
        // Creases and holes have a name in any version. For the other kinds both tests come to the
        // same thing with whole numbers: the name is read from version 101 on.
        const bool hasName = kind == kKindVertexCrease || kind == kKindEdgeCrease || kind == kKindHole ||
                             (kind == 8 ? version >= 101 : version > 100);
        if (hasName) ReadName(element);
        // The modes are read before the arrays because the reference mode decides below whether an
        // index field is looked for at all.
        ReadModes(element, kind);
        KrzLayerElementArray* direct = element.GetDirectArrayBase();
        KrzLayerElementArrayInt* index = element.GetIndexArray();
        if (direct == nullptr || index == nullptr) return;
        const KrzReferenceMode reference = element.GetReferenceMode();
        const bool indexed = reference != KrzReferenceMode::Direct;
        if (kind >= 1 && kind <= 3) {
            ReadVectors(*direct, kVectorFields[kind - 1], version > 101);
            if (indexed && !mVersion5) ReadIndexes(*index, kVectorFields[kind - 1].index);
        } else if (kind == 4) {
            // Material and polygon group indexes are read in any reference mode, since the index
            // array is the only place where these two kinds keep their values in the file.
            ReadIndexes(*index, "Materials");
        } else if (kind == 5) {
            ReadIndexes(*index, "PolygonGroup");
        } else if (kind == 7) {
            ReadTuples<KrzColor>(*direct, "Colors", 4);
            if (reference == KrzReferenceMode::IndexToDirect) ReadIndexes(*index, "ColorIndex");
        } else if (KrzIsTextureChannel(kind)) {
            ReadTuples<KrzVector2>(*direct, "UV", 2);
            if (reference == KrzReferenceMode::IndexToDirect) ReadIndexes(*index, "UVIndex");
        } else if (kind == 8) {
            ReadSmoothing(*direct, version > 101);
        } else if (kind == kKindVertexCrease || kind == kKindEdgeCrease) {
            // Without the field the element keeps its name and modes but has no values, and the
            // size check in ReadLayers then decides whether it can be bound.
            if (!mFile.FindField(kind == kKindEdgeCrease ? "EdgeCrease" : "VertexCrease")) return;
            std::int64_t count = 0;
            const double* values = KrzNextValues<double>(mFile, count, mRun);
            CopyInto(*direct, values, count);
            mFile.ReleaseField();
        } else if (kind == kKindHole || kind == 13) {
            if (!mFile.FindField(kind == kKindHole ? "Hole" : "Visibility")) return;
            std::int64_t count = 0;
            const bool* values = KrzNextValues<bool>(mFile, count, mRun);
            CopyInto(*direct, values, count);
            mFile.ReleaseField();
        }
    }

    void ReadName(KrzLayerElement& element)
    {
        // The namespace part of the stored name is removed before the name is set, so the element
        // carries its bare name.
        const KrzString name = KrzObject::StripNameSpaceText(mFile.ReadStringField("Name", ""));
        element.SetName(name.Text());
    }

    // Smoothing, creases and holes read their reference word and keep the direct mode.
    void ReadModes(KrzLayerElement& element, int kind)
    {
        const KrzMappingMode mapping = KrzMappingModeFromName(mFile.ReadStringField("MappingInformationType", ""));
        // Version 5 layouts have no usable mapping by edge, so the mode becomes none.
        // AddressedCount then gives -1 and no number of values is demanded of the element.
        element.SetMappingMode(mVersion5 && mapping == KrzMappingMode::ByEdge ? KrzMappingMode::None : mapping);
        const KrzReferenceMode reference = KrzReferenceModeFromName(mFile.ReadStringField("ReferenceInformationType", ""));
        const bool keepsDirect = kind == 8 || kind == kKindVertexCrease || kind == kKindEdgeCrease || kind == kKindHole;
        if (!keepsDirect) element.SetReferenceMode(reference);
    }

    void ReadIndexes(KrzLayerElementArray& index, const char* field)
    {
        // A missing index field is not an error here. The array stays as it was, and an element
        // that needed indexes fails the size check before it is bound.
        if (!mFile.FindField(field)) return;
        std::int64_t count = 0;
        const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
        CopyInto(index, values, count);
        mFile.ReleaseField();
    }

    template <typename T>
    void ReadTuples(KrzLayerElementArray& direct, const char* field, int width)
    {
        if (!mFile.FindField(field)) return;
        std::int64_t count = 0;
        const double* values = KrzNextValues<double>(mFile, count, mRun);
        // The division drops an incomplete tuple at the end. Ten values for colours of width 4
        // give n = 2, and the last two values are ignored.
        const std::int64_t n = count / width;
        FillArray<T>(direct, n, [&](T* out) {
            for (std::int64_t i = 0; i < n; ++i) {
                double* components = ComponentsOf(out[i]);
                // The copy writes width doubles through a pointer to the first component, so the
                // width passed by the caller must equal the number of doubles in T: 2 for the UV
                // vectors and 4 for the colours.
                std::memcpy(components, values + i * width, static_cast<std::size_t>(width) * sizeof(double));
            }
        });
        mFile.ReleaseField();
    }

    // x, y, z from the direct field and w from the W field in one pass over the values.
    void ReadVectors(KrzLayerElementArray& direct, const VectorFieldNames& names, bool withW)
    {
        const double* w = nullptr;
        // The value -1 means that there is no w field, which is different from a field with 0
        // values. Only a field that is present can cause the mismatch report below.
        std::int64_t wCount = -1;
        if (withW && mFile.FindField(names.w)) {
            // The w values are still needed while the direct field is being read, so they get a
            // run of their own; reading both through mRun would put the first set at risk.
            w = KrzNextValues<double>(mFile, wCount, mRunW);
            mFile.ReleaseField();
        }
        std::int64_t n = 0;
        if (mFile.FindField(names.direct)) {
            std::int64_t count = 0;
            const double* values = KrzNextValues<double>(mFile, count, mRun);
            n = count / 3;
            // This is the number of vectors that have a w of their own. With 3 vectors and 2 w
            // values it is 2 and the third vector gets w 0; with 5 w values it is 3 and the rest
            // are ignored; with no w field it is 0.
            const std::int64_t covered = wCount < n ? (wCount > 0 ? wCount : 0) : n;
            FillArray<KrzVector4>(direct, n, [&](KrzVector4* out) {
                for (std::int64_t i = 0; i < n; ++i) {
                    out[i] = KrzVector4(values[3 * i], values[3 * i + 1], values[3 * i + 2], i < covered ? w[i] : 0.0);
                }
            });
            mFile.ReleaseField();
        }
        // A w field of the wrong length is reported, yet the vectors stay, because x, y and z do
        // not depend on it. A w field with values but no direct field is reported as well, since n
        // is then 0.
        if (wCount >= 0 && wCount != n && mStatus != nullptr) {
            mStatus->SetCode(KrzStatusCode::InvalidParameter, "Data array size mismatch (%s)", names.w);
        }
    }

    void ReadSmoothing(KrzLayerElementArray& direct, bool integers)
    {
        if (!mFile.FindField("Smoothing")) return;
        std::int64_t count = 0;
        // From version 102 on smoothing is stored as integers and can be copied as it is. Older
        // records hold booleans, which are widened one by one to 0 or 1 because the array keeps
        // 32-bit integers.
        if (integers) {
            const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
            CopyInto(direct, values, count);
        } else {
            const bool* values = KrzNextValues<bool>(mFile, count, mRun);
            FillArray<std::int32_t>(direct, count, [&](std::int32_t* out) {
                for (std::int64_t i = 0; i < count; ++i) out[i] = values[i] ? 1 : 0;
            });
        }
        mFile.ReleaseField();
    }

    // The values of one "UserData" field into a field array of its data type; the count read.
    std::int64_t ReadUserDataValues(KrzLayerElementArray* field, const KrzDataType& type)
    {
        // A column without values counts as 0 long. The count returned is the one found in the
        // file, whether or not the copy succeeded, so that the caller compares the lengths as
        // stored.
        if (!mFile.FindField("UserData")) return 0;
        std::int64_t count = 0;
        switch (type.GetType()) {
        case KrzTypeCode::Bool: {
            const bool* values = KrzNextValues<bool>(mFile, count, mRun);
            if (field != nullptr) CopyInto(*field, values, count);
            break;
        }
        case KrzTypeCode::Integer: {
            const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
            if (field != nullptr) CopyInto(*field, values, count);
            break;
        }
        case KrzTypeCode::Float: {
            const float* values = KrzNextValues<float>(mFile, count, mRun);
            if (field != nullptr) CopyInto(*field, values, count);
            break;
        }
        case KrzTypeCode::Number: {
            const double* values = KrzNextValues<double>(mFile, count, mRun);
            if (field != nullptr) CopyInto(*field, values, count);
            break;
        }
        default: break;
        }
        mFile.ReleaseField();
        return count;
    }

    // With the open "LayerElementUserData" record's block entered: the element, or null when an
    // array has a data type that user data cannot hold.
    KrzLayerElementUserData* ReadUserData(KrzGeometryBase& geometry)
    {
        // The record is read in two passes. The element can only be created with the types and
        // names of all its columns, so the first pass collects those, and the second goes back for
        // the values.
        const std::int32_t version = mFile.ReadIntField("Version", 0);
        const std::int32_t id = mFile.ReadIntField("UserDataId", 0);
        KrzArray<KrzDataType> types;
        KrzTextList names;
        const int entries = mFile.CountFieldInstances("UserDataArray");
        // A column whose block cannot be entered is skipped in both passes, so that column k of
        // the second pass still belongs to type k of the first.
        for (int k = 0; k < entries && mFile.FindField("UserDataArray"); ++k) {
            if (mFile.EnterFieldBlock()) {
                const KrzString name(mFile.ReadStringField("UserDataName", ""));
                const KrzDataType type = KrzManager::GetDataTypeFromName(mFile.ReadStringField("UserDataType", ""));
                mFile.LeaveFieldBlock();
                // One unsupported type gives up the whole element. The block has been left at this
                // point and the field is released before returning, so the file is in the same
                // state as after a normal turn of the loop.
                if (!IsSupportedUserDataType(type)) {
                    mFile.ReleaseField();
                    return nullptr;
                }
                if (types.Add(type) < 0 || names.Add(name.Text()) < 0) {
                    mFile.ReleaseField();
                    return nullptr;
                }
            }
            mFile.ReleaseField();
        }
        // The pointers refer to texts owned by the name list. They are taken after the last name
        // has been added, and the list must live until the element has been created.
        KrzArray<const char*> namePointers;
        for (int k = 0; k < names.GetCount(); ++k) {
            if (namePointers.Add(names.GetTextAt(k)) < 0) return nullptr;
        }
        KrzLayerElementUserData* element = KrzLayerElementUserData::Create(&geometry, "", id, types, namePointers);
        if (element == nullptr) return nullptr;
        if (version > 100) ReadName(*element);
        ReadModes(*element, kKindUserData);

        // The first pass has moved past the column fields, so without going back to the start of
        // the block the second pass would not find them.
        mFile.RewindBlock();
        // Every column holds as many values as the first: a column of another length, or more
        // value blocks than columns, drops the element rather than cutting the columns read.
        int k = 0;
        std::int64_t firstCount = -1;
        bool consistent = true;
        for (int e = 0; e < entries && mFile.FindField("UserDataArray"); ++e) {
            if (mFile.EnterFieldBlock()) {
                const std::int64_t count = k < types.GetCount() ? ReadUserDataValues(element->GetFieldArray(k), types[k]) : -1;
                mFile.LeaveFieldBlock();
                // The first column sets the length for all. With columns of 8, 8 and 6 values the
                // third one clears the flag and the element is dropped. A length that does not fit
                // an int sizes the columns to 0.
                if (k == 0) {
                    firstCount = count;
                    element->ResizeAllFieldArrays(count <= INT32_MAX ? static_cast<int>(count) : 0);
                } else if (count != firstCount) {
                    consistent = false;
                }
                ++k;
            }
            mFile.ReleaseField();
        }
        if (!consistent) {
            if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::InvalidParameter, "Data array size mismatch (%s)", "UserData");
            // The element was created before its values could be compared, so it has to be
            // destroyed here rather than just forgotten.
            element->Destroy();
            return nullptr;
        }
        if (element->GetReferenceMode() == KrzReferenceMode::IndexToDirect && element->GetIndexArray() != nullptr) {
            ReadIndexes(*element->GetIndexArray(), "UserDataIndex");
        }
        return element;
    }

private:
    KrzFieldFile& mFile;
    KrzStatus* mStatus;
    // One run serves field after field, so values obtained through it must be used up before the
    // next read.
    KrzValueRun mRun;
    KrzValueRun mRunW;
    bool mVersion5;
};

} // namespace

bool KrzV7GeometryReader::ReadLayers(KrzGeometryBase& geometry)
{
    // Read elements per record name (index: kind 1-13, or the UV channel 14-30).
    KrzArray<KrzLayerElement*> lists[KrzTextureChannelLast + 1];
    // Reading has three stages: the element records fill lists by kind, then the "Layer" records
    // are walked, and their entries bind list members to layers. The lists must be complete before
    // the first layer is read, because entries refer to them by position.
    ElementRecordReader records(mFile, mStatus, mVersion5Layers);

    auto readRecords = [&](int kind) {
        const char* name = RecordNameOf(kind);
        const int count = mFile.CountFieldInstances(name);
        for (int i = 0; i < count && mFile.FindField(name); ++i) {
            // The number stored with the record is stepped over and not used. A "TypedIndex"
            // selects an element by its position in the list, so the order of the records in the
            // file is what counts.
            mFile.NextInt();
            KrzLayerElement* element = nullptr;
            if (kind == kKindUserData) {
                if (mFile.EnterFieldBlock()) {
                    element = records.ReadUserData(geometry);
                    mFile.LeaveFieldBlock();
                }
            } else {
                element = CreateElementOfKind(geometry, kind);
                if (element != nullptr && mFile.EnterFieldBlock()) {
                    records.ReadFields(*element, kind);
                    mFile.LeaveFieldBlock();
                }
            }
            mFile.ReleaseField();
            // An element whose block could not be entered is added all the same, with its initial
            // state. This keeps the positions of the elements after it in line with the file.
            if (element != nullptr) lists[kind].Add(element);
        }
    };
    // Texture records (version 6): kept only when "TextureId" gave at least one value.
    KrzArray<KrzLayerElement*> textureLists[KrzTextureChannelLast + 1];
    auto readTextureRecords = [&](int channel) {
        const char* name = KrzLayerElementRecordName(channel, false);
        const int count = mFile.CountFieldInstances(name);
        for (int i = 0; i < count && mFile.FindField(name); ++i) {
            mFile.NextInt();
            KrzLayerElementTexture* texture = KrzLayerElementTexture::Create(&geometry, "");
            bool kept = false;
            if (texture != nullptr && mFile.EnterFieldBlock()) {
                texture->SetReferenceMode(KrzReferenceMode::IndexToDirect);
                texture->SetAlpha(1.0);
                // Texture records go through the same name and mode readers as the other kinds.
                // The channel number passed to ReadModes is not among the kinds that keep the
                // direct mode, so the reference word of the file is applied.
                if (mFile.ReadIntField("Version", 0) > 100) records.ReadName(*texture);
                records.ReadModes(*texture, channel);
                texture->SetBlendMode(mBlendModeFromName(mFile.ReadStringField("BlendMode", "")));
                const double alpha = mFile.ReadDoubleField("TextureAlpha", 0.0);
                // Alpha is held within 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. A value that is
                // not a number fails both comparisons and also ends as 0, as does a missing field.
                texture->SetAlpha(alpha > 1.0 ? 1.0 : alpha >= 0.0 ? alpha : 0.0);
                const KrzReferenceMode reference = texture->GetReferenceMode();
                KrzLayerElementArrayInt* index = texture->GetIndexArray();
                if (reference != KrzReferenceMode::Direct && index != nullptr) {
                    records.ReadIndexes(*index, "TextureId");
                    // A direct texture record does not reach this line and is therefore not kept.
                    // The same holds for one whose "TextureId" field is missing or empty.
                    kept = index->Count() > 0;
                }
                mFile.LeaveFieldBlock();
            }
            mFile.ReleaseField();
            if (kept) textureLists[channel].Add(texture);
        }
    };
    static constexpr int kVersion5Order[] = {4, 1, 7, 5};
    if (mVersion5Layers) {
        for (const int kind : kVersion5Order) readRecords(kind);
    } else {
        for (const int kind : kReadOrder) readRecords(kind);
    }
    // Version 5 stops after the first channel, so the loop below runs once for it and 17 times
    // otherwise.
    const int lastChannel = mVersion5Layers ? KrzTextureChannelFirst : KrzTextureChannelLast;
    for (int channel = KrzTextureChannelFirst; channel <= lastChannel; ++channel) {
        // Texture records are read only when a function for the blend names was set, because the
        // lambda calls it without testing it. Without one the texture lists stay empty and the
        // layer entries get fresh elements.
        if (mBlendModeFromName != nullptr) readTextureRecords(channel);
        readRecords(channel);
    }

    // An element that addresses more values than it holds, or whose index-to-direct indexes leave
    // its direct array, is not bound. Material indexes name the node's materials, which are known
    // only after the connections: they are kept as read and checked where they are looked up.
    auto fits = [&](const KrzLayerElement& element, int kind, const char* field) {
        const std::int64_t needed = AddressedCount(geometry, element);
        const KrzReferenceMode reference = element.GetReferenceMode();
        const KrzLayerElementArrayInt* index = element.GetIndexArray();
        const std::int64_t indexCount = index != nullptr ? index->Count() : 0;
        const std::int64_t directCount = DirectCount(element, kind);
        if (needed > 0) {
            // Direct elements are measured by their values and the others by their indexes. Direct
            // materials have no values to count and pass as they are. For example, UVs by polygon
            // vertex on a mesh with 24 corners but only 20 indexes are reported and not bound. A
            // held count of -1 skips the test.
            const std::int64_t held = reference == KrzReferenceMode::Direct ? (kind == 4 ? needed : directCount) : indexCount;
            if (held >= 0 && held < needed) {
                ReportSize(field);
                return false;
            }
        }
        // Only index-to-direct elements point into their own direct array, so the others are done
        // here. Materials are exempt, and so is user data without columns, where the count is -1.
        if (reference != KrzReferenceMode::IndexToDirect || kind == 4 || indexCount == 0 || directCount < 0) return true;
        // Taking a lock is not a const operation, although the values are only read here; that is
        // the reason for the casts.
        const void* data = const_cast<KrzLayerElementArrayInt*>(index)->GetLocked(KrzLayerElementArray::ReadAccess);
        if (data == nullptr) return false;
        const auto* values = static_cast<const std::int32_t*>(data);
        bool inRange = true;
        // The loop ends at the first bad index. With 14 direct values the indexes 0 to 13 are
        // accepted, while 14 or -1 refuses the element.
        for (std::int64_t i = 0; i < indexCount && inRange; ++i) inRange = values[i] >= 0 && values[i] < directCount;
        void* release = const_cast<void*>(data);
        // The lock is released before the result is looked at, so a refused element does not stay
        // locked.
        const_cast<KrzLayerElementArrayInt*>(index)->Release(release);
        if (!inRange) ReportIndex(field);
        return inRange;
    };

    // Which list or channel a "Type" text names: kind 1-13, channel 14-30 for UV elements, or
    // -(channel) for texture elements; 0 for any other text.
    auto kindOfType = [](const char* type) {
        for (const int kind : kLayerEntryKinds) {
            // The comparison is exact, including case. A name that differs in any letter ends as 0
            // and its entry is passed over without a report.
            if (std::strcmp(type, RecordNameOf(kind)) == 0) return kind;
        }
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            if (std::strcmp(type, KrzLayerElementRecordName(channel, true)) == 0) return channel;
            // The sign tells the two uses of a channel apart, so channel 14 gives 14 for the UV
            // record name and -14 for the texture record name.
            if (std::strcmp(type, KrzLayerElementRecordName(channel, false)) == 0) return -channel;
        }
        return 0;
    };

    const int layerRecords = mFile.CountFieldInstances("Layer");
    for (int r = 0; r < layerRecords && mFile.FindField("Layer"); ++r) {
        const std::int32_t h = mFile.NextInt();
        if (!mFile.EnterFieldBlock()) {
            mFile.ReleaseField();
            continue;
        }
        // A negative layer number is reported once for the record. The loop below also tests h, so
        // none of its entries are read.
        if (h < 0) ReportIndex("Layer");
        // One layer at most is added per record, so that a number past the end cannot grow the
        // geometry by one layer per entry.
        bool appended = false;
        const int entries = mFile.CountFieldInstances("LayerElement");
        for (int e = 0; h >= 0 && e < entries && mFile.FindField("LayerElement"); ++e) {
            if (!mFile.EnterFieldBlock()) {
                mFile.ReleaseField();
                continue;
            }
            const KrzString type(mFile.ReadStringField("Type", ""));
            const std::int32_t typed = mFile.ReadIntField("TypedIndex", 0);
            mFile.LeaveFieldBlock();
            mFile.ReleaseField();
            // Layers are expected in ascending order. With one layer present, a record numbered 1
            // adds the second layer and fills it. A record numbered 5 adds one layer, is still out
            // of range and is reported. A record without readable entries adds nothing.
            if (!appended && h >= geometry.LayerCount()) {
                geometry.AppendLayer();
                appended = true;
                if (h >= geometry.LayerCount()) ReportIndex("Layer");
            }
            // The layer is looked up after the possible append. A number that is still out of
            // range is handled by the null test below, so the remaining entries of that record are
            // read and dropped.
            KrzLayer* layer = geometry.LayerAt(h);
            int kind = kindOfType(type.Text());
            // Version 5 layers know six kinds of entry only.
            if (mVersion5Layers && kind != 4 && kind != 1 && kind != 7 && kind != 5 && kind != KrzTextureChannelFirst &&
                kind != -KrzTextureChannelFirst)
                kind = 0;
            if (layer == nullptr || kind == 0) continue;
            if (typed < 0) {
                ReportIndex("TypedIndex");
                continue;
            }
            if (kind < 0 && mBlendModeFromName != nullptr) {
                // Texture indexes name the node's textures, known only after the connections:
                // checked where they are looked up, as material indexes are.
                const KrzArray<KrzLayerElement*>& textures = textureLists[-kind];
                if (typed < textures.GetCount()) {
                    // Kind 4 is passed so that the texture gets the treatment of a material: the
                    // number of its indexes is checked, their range is not.
                    if (fits(*textures[typed], 4, type.Text()))
                        layer->SetTextureElement(-kind, static_cast<KrzLayerElementTexture*>(textures[typed]));
                    continue;
                }
                // Index 0 with no texture records at all is not an error and goes on to the fresh
                // element below. Any other position outside the list is reported.
                if (typed != 0 || textures.GetCount() != 0) {
                    ReportIndex("TypedIndex");
                    continue;
                }
            }
            if (kind < 0) {
                // Texture elements are not kept in the file: a fresh one stands for the entry.
                if (typed != 0) {
                    ReportIndex("TypedIndex");
                    continue;
                }
                KrzLayerElementTexture* texture = KrzLayerElementTexture::Create(&geometry, "");
                if (texture == nullptr) continue;
                texture->SetMappingMode(KrzMappingMode::AllSame);
                texture->SetReferenceMode(KrzReferenceMode::Direct);
                layer->SetTextureElement(-kind, texture);
                continue;
            }
            const KrzArray<KrzLayerElement*>& list = lists[kind];
            if (typed >= list.GetCount()) {
                // WriteElementRecord is not reached for a direct material, yet its layer entry is
                // written. This branch gives the layer a fresh direct material for such an entry,
                // so the layer does not lose its material element on the way through a file.
                if (kind == 4 && typed == 0) {
                    KrzLayerElementMaterial* material = KrzLayerElementMaterial::Create(&geometry, "");
                    if (material == nullptr) continue;
                    material->SetMappingMode(KrzMappingMode::AllSame);
                    material->SetReferenceMode(KrzReferenceMode::Direct);
                    layer->SetMaterialElement(material);
                } else if (typed != 0 || list.GetCount() != 0) {
                    // Typed index 0 of an empty list is how the writer enters an element it left out.
                    ReportIndex("TypedIndex");
                }
                continue;
            }
            KrzLayerElement* element = list[typed];
            // An element that fails the check has been reported in most cases by fits itself, so
            // it is passed over here and the layer keeps its other elements.
            if (!fits(*element, kind, RecordNameOf(kind))) continue;
            // The numbers from 14 up are UV channels, and the UV setter takes the channel as a
            // separate argument. The smaller ones are the kinds that SetElement takes as they are.
            if (KrzIsTextureChannel(kind)) {
                layer->SetUVElement(static_cast<KrzLayerElementUV*>(element), kind);
            } else {
                layer->SetElement(element, kind);
            }
        }
        // The inner loop leaves its block and releases its field before any continue, so at this
        // point the block being left is that of the "Layer" record.
        mFile.LeaveFieldBlock();
        mFile.ReleaseField();
    }
    // The answer does not depend on what was refused on the way. A caller that wants to know about
    // dropped elements has to look at the status.
    return true;
}

} // namespace krzsdk
