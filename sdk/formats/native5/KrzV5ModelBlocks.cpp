// The version 5 Model blocks that version 6 replaced by properties and layer records: the
// per-model geometry fields of the older layout (material, texture and UV assignment of layer 0,
// "GeometryLayer" blocks for the diffuse textures of further layers), the model's own "Material",
// "Texture" and "Link" records, and the node's animation channels.
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native7/KrzValueLists.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Carries the version 5 per-model geometry fields and animation channels between the field file
// and the scene, in both directions. On reading, texture records gather in mModelTextures, and the
// layer reader turns the file's ids into positions in that list, so the records have to be read
// first. On writing, the records go out layer by layer in the same order, and each layer's ids are
// shifted to match. The channel half turns property values into curve-node trees and back, and
// lists the animated properties. A field the file lacks is usually no error: its reader answers
// true.
constexpr int kDiffuse = KrzTextureChannelFirst;
// WriteModelChannels tests this bit to decide which of the attribute's properties get a channel.
constexpr std::uint32_t kAnimatableFlag = 0x2;

KrzMesh* MeshOf(KrzGeometry* geometry) noexcept
{
    return geometry != nullptr ? KrzCastToMesh(geometry) : nullptr;
}

// Zero for a null geometry and for one that does not cast to a mesh, so callers can size a
// by-polygon index array without testing the kind first. CornerCountOf follows the same rule.
int PolygonCountOf(KrzGeometry* geometry) noexcept
{
    const KrzMesh* mesh = MeshOf(geometry);
    return mesh != nullptr ? mesh->GetPolygonCount() : 0;
}

int CornerCountOf(KrzGeometry* geometry) noexcept
{
    const KrzMesh* mesh = MeshOf(geometry);
    return mesh != nullptr ? mesh->CornerCount() : 0;
}

// Creates the layer on demand, so calling this changes a geometry that has no layers yet; the
// result is null when the append fails. Code that must not add a layer tests LayerCount itself, as
// ReadUVs does.
KrzLayer* Layer0(KrzGeometry& geometry) noexcept
{
    if (geometry.LayerCount() == 0 && geometry.AppendLayer() < 0) return nullptr;
    return geometry.LayerAt(0);
}

// Gets the layer's element or makes one. A new element is set on the layer before it is returned,
// so the caller has nothing to destroy and a second call finds the same element.
KrzLayerElementTexture* DiffuseTextureOf(KrzGeometry& geometry, KrzLayer& layer) noexcept
{
    KrzLayerElementTexture* element = layer.GetTextureElement(kDiffuse);
    if (element == nullptr) {
        element = KrzLayerElementTexture::Create(&geometry, "");
        if (element != nullptr) layer.SetTextureElement(kDiffuse, element);
    }
    return element;
}

// Works like DiffuseTextureOf, for materials. The modes of a new element are left to the caller:
// ReadMaterialAssignation sets IndexToDirect, while ReadMaterialIndexes sets Direct on an element
// it had to make itself.
KrzLayerElementMaterial* MaterialElementOf(KrzGeometry& geometry, KrzLayer& layer) noexcept
{
    KrzLayerElementMaterial* element = layer.GetMaterialElement();
    if (element == nullptr) {
        element = KrzLayerElementMaterial::Create(&geometry, "");
        if (element != nullptr) layer.SetMaterialElement(element);
    }
    return element;
}

// The element's index array emptied, then `count` zero entries (none for a negative count).
void ResetIndexes(KrzLayerElement& element, int count) noexcept
{
    KrzLayerElementArrayInt* index = element.GetIndexArray();
    if (index == nullptr) return;
    index->Empty();
    if (count > 0) index->SetCount(count);
}

// Integer values of the open field, at most `limit` of them (-1: all).
template <typename Visit>
void ForIntValues(KrzFieldFile& file, std::int64_t limit, Visit&& visit)
{
    KrzValueRun run;
    std::int64_t count = 0;
    const std::int32_t* values = KrzNextValues<std::int32_t>(file, count, run);
    if (values == nullptr) return;
    // The limit can only shorten the run: with a limit of 4 and 6 values held the first 4 are
    // visited, with a limit of 10 all 6.
    if (limit >= 0 && count > limit) count = limit;
    for (std::int64_t i = 0; i < count; ++i) visit(values[i]);
}

} // namespace

KrzNodeAttribute* KrzGetNodeAttributeAt(KrzObject* object, int index) noexcept
{
    // A negative index is refused here, before the search. The cast below rests on the class id
    // given to GetSrcObject, which selects node attributes alone.
    if (object == nullptr || index < 0) return nullptr;
    return static_cast<KrzNodeAttribute*>(object->GetSrcObject(KrzNodeAttribute::ClassId, index));
}

// --- Reading ------------------------------------------------------------------------------------

bool KrzFormatReaderV5::ReadModelMaterialRecords(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    KrzManager* manager = GetManager();
    if (geometry == nullptr || file == nullptr || manager == nullptr) return true;
    KrzIOSettings* settings = GetSettingsTree();
    // The option defaults to true, and a missing settings tree counts as true as well. When it is
    // switched off the records stay unread and the call still succeeds.
    if (settings != nullptr && !settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Material", true)) return true;
    // Each record's material joins layer 0's material element, so "Materials" counts from it.
    while (file->FindField("Material")) {
        KrzSurfacePhong* material = KrzSurfacePhong::Create(manager, "");
        if (material != nullptr) {
            KrzV5ReadMaterialRecord(*file, *material);
            // A negative result means the geometry did not take the material. It is destroyed here
            // because nothing else would use it.
            if (geometry->AttachMaterial(material, 0, nullptr, true) < 0) material->Destroy();
        }
        // Released in every round, also when no material could be made, so that the next FindField
        // moves on to the following record.
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV5::ReadModelTextureRecords(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    KrzManager* manager = GetManager();
    if (geometry == nullptr || file == nullptr || manager == nullptr) return true;
    KrzIOSettings* settings = GetSettingsTree();
    if (settings != nullptr && !settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Texture", true)) return true;
    while (file->FindField("Texture")) {
        KrzFileTexture* texture = KrzFileTexture::Create(manager, "");
        if (texture != nullptr) {
            KrzV5ReadTextureRecord(*file, *texture);
            // The place a texture gets in this list is the id that the "TextureId" fields refer
            // to, so the third record is id 2. That is why the records are added in file order. A
            // texture the list cannot take is destroyed at once, as nothing refers to it.
            if (mModelTextures.Add(texture) < 0) texture->Destroy();
        }
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV5::ReadModelLinkRecords(KrzGeometry* geometry)
{
    return ReadGeometryLinkClusters(geometry);
}

bool KrzFormatReaderV5::ReadOlderGeometryFields(KrzGeometry* geometry, std::int32_t /*geometryVersion*/)
{
    if (geometry == nullptr) return true;
    KrzStatus* status = GetStatus();
    // The results of the single steps are ignored; what ends the sequence early is an InvalidFile
    // code in the status, tested after each step. With no status object every step runs.
    // ReadGeometryLayers comes last because it looks up textures that ReadModelTextureRecords has
    // to have collected.
    auto invalid = [status] { return status != nullptr && status->code == KrzStatusCode::InvalidFile; };
    ReadModelMaterialRecords(geometry);
    if (invalid()) return false;
    ReadModelTextureRecords(geometry);
    if (invalid()) return false;
    ReadModelLinkRecords(geometry);
    if (invalid()) return false;
    ReadShapes(geometry);
    if (invalid()) return false;
    ReadGeometryLayers(geometry);
    return !invalid();
}

// Prepares layer 0's material and texture elements: it sets their modes and fills their index
// arrays with zeros, which ReadMaterialIndexes and ReadTextureIds replace when the file holds the
// values. For a mesh of 12 polygons, "ByPolygon" gives 12 entries and "AllSame" gives one.
bool KrzFormatReaderV5::ReadMaterialAssignation(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return true;
    if (file->FindField("MaterialAssignation")) {
        const KrzString word(file->GetValueCount() > 0 ? file->NextString() : "");
        file->ReleaseField();
        KrzMappingMode mapping = KrzMappingMode::None;
        int count = 0;
        if (word == "ByVertice") {
            mapping = KrzMappingMode::ByControlPoint;
            count = geometry->ControlPointCount();
        } else if (word == "ByPolygon") {
            mapping = KrzMappingMode::ByPolygon;
            count = PolygonCountOf(geometry);
        } else if (word == "AllSame") {
            mapping = KrzMappingMode::AllSame;
            count = 1;
        }
        // A word that is none of the three leaves the mapping at None, and then no layer or
        // material element is created for it.
        KrzLayer* layer = mapping != KrzMappingMode::None ? Layer0(*geometry) : nullptr;
        KrzLayerElementMaterial* element = layer != nullptr ? MaterialElementOf(*geometry, *layer) : nullptr;
        if (element != nullptr) {
            element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            element->SetMappingMode(mapping);
            ResetIndexes(*element, count);
        }
    }
    if (mModelTextures.GetCount() == 0) return true;
    // Without "TextureMode" the model's texture applies to all of it.
    const KrzString mode(file->ReadStringField("TextureMode", ""));
    KrzLayer* layer = Layer0(*geometry);
    KrzLayerElementTexture* texture = layer != nullptr ? DiffuseTextureOf(*geometry, *layer) : nullptr;
    if (texture == nullptr) return true;
    texture->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // Any mode other than "ByPolygon" is taken as AllSame, with a single index entry.
    const bool byPolygon = mode == "ByPolygon";
    texture->SetMappingMode(byPolygon ? KrzMappingMode::ByPolygon : KrzMappingMode::AllSame);
    ResetIndexes(*texture, byPolygon ? PolygonCountOf(geometry) : 1);
    return true;
}

bool KrzFormatReaderV5::ReadMaterialIndexes(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return true;
    if (file->FindField("Materials")) {
        KrzLayer* layer = Layer0(*geometry);
        KrzLayerElementMaterial* element = nullptr;
        if (layer != nullptr) {
            element = layer->GetMaterialElement();
            // An element that has to be made here had no "MaterialAssignation" before it. It
            // becomes Direct, so the test below leaves its index array alone and the values of the
            // field are passed over.
            if (element == nullptr && (element = MaterialElementOf(*geometry, *layer)) != nullptr)
                element->SetReferenceMode(KrzReferenceMode::Direct);
        }
        const KrzReferenceMode reference = element != nullptr ? element->GetReferenceMode() : KrzReferenceMode::Direct;
        KrzLayerElementArrayInt* index = element != nullptr ? element->GetIndexArray() : nullptr;
        if (index != nullptr && (reference == KrzReferenceMode::Index || reference == KrzReferenceMode::IndexToDirect)) {
            // Kept as read: the look-ups check every index.
            index->Empty();
            ForIntValues(*file, -1, [index](std::int32_t value) { index->Add(value); });
        }
        file->ReleaseField();
    }
    // Indexes into a material list nobody filled name nothing: no element is better than one
    // whose every index dangles.
    KrzLayer* layer = geometry->LayerCount() > 0 ? geometry->LayerAt(0) : nullptr;
    KrzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterialElement() : nullptr;
    if (element != nullptr && element->GetReferenceMode() == KrzReferenceMode::IndexToDirect &&
        (element->GetDirectArray() == nullptr || element->GetDirectArray()->Count() == 0)) {
        // Taken off the layer before it is destroyed, so that the layer does not keep a pointer to
        // a dead element.
        layer->SetMaterialElement(nullptr);
        element->Destroy();
    }
    return true;
}

bool KrzFormatReaderV5::ReadTextureIds(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return true;
    if (file->FindField("TextureId")) {
        KrzLayer* layer = Layer0(*geometry);
        KrzLayerElementTexture* texture = layer != nullptr ? DiffuseTextureOf(*geometry, *layer) : nullptr;
        KrzLayerElementArrayInt* index = texture != nullptr ? texture->GetIndexArray() : nullptr;
        if (index != nullptr) {
            // The zeros ReadMaterialAssignation put here are placeholders; they are dropped first,
            // or the file's ids would be appended behind them.
            index->Empty();
            ForIntValues(*file, -1, [index](std::int32_t value) { index->Add(value); });
        }
        file->ReleaseField();
        return true;
    }
    KrzLayer* layer = geometry->LayerCount() > 0 ? geometry->LayerAt(0) : nullptr;
    KrzLayerElementTexture* texture = layer != nullptr ? layer->GetTextureElement(kDiffuse) : nullptr;
    if (texture == nullptr || texture->GetIndexArray() == nullptr) return true;
    // Without a "TextureId" field the last diffuse texture of layer 0 is named: a count of 3 adds
    // the index 2. A count of 0 gives -1, and nothing is added.
    const std::int32_t last = geometry->TextureCount(0, kDiffuse) - 1;
    if (last >= 0) texture->GetIndexArray()->Add(last);
    return true;
}

// Chooses the mapping the next two steps depend on, so it has to run before them: ReadUVs sizes
// the UV array by it, and ReadUVIndexes acts only for ByPolygonVertex. A model without texture
// records gets no UV element from here.
bool KrzFormatReaderV5::ReadUVMapping(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr || mModelTextures.GetCount() == 0) return true;
    const KrzString word(file->ReadStringField("MappingInformationType", ""));
    KrzLayer* layer = Layer0(*geometry);
    if (layer == nullptr) return true;
    KrzLayerElementUV* uv = layer->GetUVElement(kDiffuse);
    if (uv == nullptr) {
        uv = KrzLayerElementUV::Create(geometry, "");
        if (uv == nullptr) return true;
        layer->SetUVElement(uv, kDiffuse);
    }
    if (word == "ByVertice") {
        uv->SetMappingMode(KrzMappingMode::ByControlPoint);
        uv->SetReferenceMode(KrzReferenceMode::Direct);
    } else if (word == "ByPolygon") {
        // For UVs this word means one entry per polygon corner, while in the material and texture
        // fields the same word means one entry per polygon.
        uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    } else {
        uv->SetMappingMode(KrzMappingMode::AllSame);
        uv->SetReferenceMode(KrzReferenceMode::Direct);
    }
    return true;
}

bool KrzFormatReaderV5::ReadUVs(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr || mModelTextures.GetCount() == 0) return true;
    KrzLayer* layer = geometry->LayerCount() > 0 ? geometry->LayerAt(0) : nullptr;
    KrzLayerElementUV* uv = layer != nullptr ? layer->GetUVElement(kDiffuse) : nullptr;
    KrzLayerElementArrayVector2* direct = uv != nullptr ? uv->GetDirectArray() : nullptr;
    if (direct == nullptr) return true;
    // The names are tried in order, so "TexturePUV" is looked for only when "TextureUV" is absent.
    // The successful FindField also leaves that field open for the read below.
    const char* name = file->FindField("TextureUV") ? "TextureUV" : file->FindField("TexturePUV") ? "TexturePUV" : nullptr;
    if (name == nullptr) return true;
    KrzValueRun run;
    std::int64_t count = 0;
    const double* values = KrzNextValues<double>(*file, count, run);
    // A UV takes two doubles, so a field of 9 values gives 4 pairs and the odd last value is
    // ignored.
    const std::int64_t pairs = values != nullptr ? count / 2 : 0;
    // By polygon vertex the field says how many UVs there are; otherwise one per control point
    // (sized by the geometry, filled as far as the field goes).
    const std::int64_t n = uv->GetMappingMode() == KrzMappingMode::ByPolygonVertex ? pairs : geometry->ControlPointCount();
    direct->Empty();
    if (n > 0 && n <= INT32_MAX) direct->SetCount(static_cast<int>(n));
    // The field may be shorter than the array. With 8 control points and 5 pairs the array has 8
    // entries, of which the first 5 are set here. The test against Count also ends the loop at
    // once when the size above was refused and the array stayed empty.
    for (std::int64_t i = 0; i < n && i < pairs && i < direct->Count(); ++i)
        direct->SetAt(static_cast<int>(i), KrzVector2(values[2 * i], values[2 * i + 1]));
    file->ReleaseField();
    return true;
}

bool KrzFormatReaderV5::ReadUVIndexes(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr || mModelTextures.GetCount() == 0) return true;
    KrzLayer* layer = geometry->LayerCount() > 0 ? geometry->LayerAt(0) : nullptr;
    KrzLayerElementUV* uv = layer != nullptr ? layer->GetUVElement(kDiffuse) : nullptr;
    KrzLayerElementArrayInt* index = uv != nullptr ? uv->GetIndexArray() : nullptr;
    if (index == nullptr || uv->GetMappingMode() != KrzMappingMode::ByPolygonVertex) return true;
    index->Empty();
    const char* name = file->FindField("TextureVertexIndex")      ? "TextureVertexIndex"
                       : file->FindField("TextureUVVerticeIndex") ? "TextureUVVerticeIndex"
                                                                  : nullptr;
    if (name != nullptr) {
        // Kept as read: the look-ups check every index.
        ForIntValues(*file, -1, [index](std::int32_t value) { index->Add(value); });
        file->ReleaseField();
        return true;
    }
    const int uvCount = uv->GetDirectArray() != nullptr ? uv->GetDirectArray()->Count() : 0;
    // Without an index field UV i belongs to corner i, so 24 UVs give the indexes 0 to 23. ReadUVs
    // has to have filled the direct array by now, since its count sets the length of this list.
    for (std::int32_t i = 0; i < uvCount; ++i) index->Add(i);
    return true;
}

bool KrzFormatReaderV5::ReadGeometryLayers(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return true;
    bool any = false;
    while (file->FindField("GeometryLayer")) {
        any = true;
        if (file->EnterFieldBlock()) {
            if (file->FindField("LayerTextureInfo")) {
                if (file->EnterFieldBlock()) {
                    // A false result does not end the loop. The block is still left and the field
                    // released, so the search for the next "GeometryLayer" goes on at the right
                    // level.
                    ReadLayerTextureInfo(geometry);
                    file->LeaveFieldBlock();
                }
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    // A mesh without a single "GeometryLayer" block takes the model's whole texture list into
    // layer 0, in list order. Once one block is found this step is skipped, even if nothing in
    // that block could be used.
    if (!any && MeshOf(geometry) != nullptr) {
        for (int i = 0; i < mModelTextures.GetCount(); ++i) geometry->AttachTexture(mModelTextures[i], 0, kDiffuse);
    }
    return true;
}

bool KrzFormatReaderV5::ReadLayerTextureInfo(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    // A new layer is appended for each block, so layers follow the order of the blocks in the
    // file. The "LayerIndex" value the writer puts into the block is not consulted.
    const int layerIndex = geometry->AppendLayer();
    KrzLayer* layer = layerIndex >= 0 ? geometry->LayerAt(layerIndex) : nullptr;
    KrzLayerElementTexture* texture = layer != nullptr ? DiffuseTextureOf(*geometry, *layer) : nullptr;
    if (texture == nullptr || texture->GetDirectArray() == nullptr || texture->GetIndexArray() == nullptr) return false;
    const bool mesh = MeshOf(geometry) != nullptr;
    // An unknown mode leaves no mapping; what the block holds is still read.
    texture->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    const std::int32_t mode = file->ReadIntField("TextureMode", 0);
    KrzMappingMode mapping = KrzMappingMode::None;
    // The codes 2 and 6 are those WriteLayerTextureInfo puts out for AllSame and ByPolygon. Code 6
    // on a geometry that is no mesh has no polygons to map and stays at None.
    if (mode == 2) mapping = KrzMappingMode::AllSame;
    else if (mode == 6 && mesh) mapping = KrzMappingMode::ByPolygon;
    texture->SetMappingMode(mapping);
    texture->SetBlendMode(file->ReadIntField("TextureBlendMode", 2));
    KrzLayerElementArrayTexture* direct = texture->GetDirectArray();
    KrzLayerElementArrayInt* index = texture->GetIndexArray();
    const int listCount = mModelTextures.GetCount();
    const int polygons = PolygonCountOf(geometry);
    if (mapping == KrzMappingMode::ByPolygon && polygons > 0) {
        // Each texture the polygons name joins the direct array once; an id outside the model's
        // list names none (-1).
        KrzArray<std::int32_t> positions;
        for (int i = 0; i < listCount; ++i) {
            // One slot per model texture holds its place in this layer's direct array, with -1 for
            // a texture that has not been added yet.
            if (positions.Add(-1) < 0) return false;
        }
        if (file->FindField("TextureId")) {
            ForIntValues(*file, polygons, [&](std::int32_t value) {
                std::int32_t position = -1;
                if (value >= 0 && value < listCount) {
                    // The texture is added at its first use and its place is remembered. With at
                    // least five textures in the list, the ids 4, 4, 1, 4 put textures 4 and 1
                    // into the direct array, and the index array reads 0, 0, 1, 0.
                    if (positions[value] < 0) positions[value] = direct->Add(static_cast<KrzTexture*>(mModelTextures[value]));
                    position = positions[value];
                }
                // An entry is added for every id, also for one that names nothing, so that entry i
                // goes on belonging to polygon i. The limit passed to ForIntValues keeps the array
                // from growing past the polygon count.
                index->Add(position);
            });
            file->ReleaseField();
        }
    } else {
        // Here one id serves the whole geometry, and a missing field reads as 0, the first
        // texture. An id outside the list leaves both the direct and the index array empty.
        const std::int32_t id = file->ReadIntField("TextureId", 0);
        if (id >= 0 && id < listCount) {
            const int position = direct->Add(static_cast<KrzTexture*>(mModelTextures[id]));
            if (position >= 0) index->Add(position);
        }
    }
    const std::int32_t uvMode = file->ReadIntField("UVMode", 0);
    // Mode 0 is what the writer puts when it has no UVs it can express; a block with its texture
    // part alone is complete.
    if (uvMode == 0) return true;
    KrzLayerElementUV* uv = KrzLayerElementUV::Create(geometry, "");
    if (uv == nullptr) return false;
    // The layer holds the element from here on, so the early returns below do not destroy it.
    layer->SetUVElement(uv, kDiffuse);
    // Modes 3 and 4 map by control point, 7 and 8 by polygon corner. The first of each pair stores
    // one UV per place, the second goes through the "UVId" indexes. The corner modes need a mesh.
    switch (uvMode) {
    case 3: uv->SetMappingMode(KrzMappingMode::ByControlPoint); uv->SetReferenceMode(KrzReferenceMode::Direct); break;
    case 4: uv->SetMappingMode(KrzMappingMode::ByControlPoint); uv->SetReferenceMode(KrzReferenceMode::IndexToDirect); break;
    case 7:
    case 8:
        if (!mesh) return false;
        uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        uv->SetReferenceMode(uvMode == 7 ? KrzReferenceMode::Direct : KrzReferenceMode::IndexToDirect);
        break;
    default: return false;
    }
    KrzLayerElementArrayVector2* uvs = uv->GetDirectArray();
    KrzLayerElementArrayInt* uvIndex = uv->GetIndexArray();
    if (uvs == nullptr || uvIndex == nullptr) return false;
    const std::int32_t uvCount = file->ReadIntField("UVCount", 0);
    if (uvCount > 0 && file->FindField("UV")) {
        // Counts allocate only for the values the field holds.
        KrzValueRun run;
        std::int64_t count = 0;
        const double* values = KrzNextValues<double>(*file, count, run);
        // The stated count is only an upper bound. With "UVCount" 100 and a field of 60 doubles
        // the loop ends after 30 UVs.
        for (std::int64_t i = 0; values != nullptr && i < uvCount && i < count / 2; ++i)
            uvs->Add(KrzVector2(values[2 * i], values[2 * i + 1]));
        file->ReleaseField();
    }
    if (uv->GetReferenceMode() != KrzReferenceMode::IndexToDirect) return true;
    // The index array needs one entry per control point or per corner: a cube with 8 points and 6
    // four-sided polygons needs 8 or 24. Surplus ids in the field are not visited.
    const int needed = uv->GetMappingMode() == KrzMappingMode::ByControlPoint ? geometry->ControlPointCount() : CornerCountOf(geometry);
    if (needed == 0 || !file->FindField("UVId")) return true;
    bool clean = true;
    const int held = uvs->Count();
    ForIntValues(*file, needed, [&](std::int32_t value) {
        // An id past the UVs (or below 0) names the first one.
        if (value < 0 || value >= held) {
            value = 0;
            clean = false;
        }
        uvIndex->Add(value);
    });
    file->ReleaseField();
    // One replaced id is enough to make the answer false, although the layer has been filled and
    // stays in the geometry.
    return clean;
}

// Extends direct arrays that are shorter than their index arrays ask for, so it needs the indexes
// and the texture list to be read already. A geometry with at most one diffuse texture layer is
// left as it is.
bool KrzFormatReaderV5::CompleteTextureLayers(KrzGeometry* geometry)
{
    const int listCount = mModelTextures.GetCount();
    if (geometry == nullptr || listCount == 0 || geometry->CountLayersWithKind(kDiffuse) <= 1) return true;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        KrzLayerElementTexture* texture = geometry->LayerAt(l)->GetTextureElement(kDiffuse);
        if (texture == nullptr || texture->GetReferenceMode() != KrzReferenceMode::IndexToDirect) continue;
        KrzLayerElementArrayTexture* direct = texture->GetDirectArray();
        const KrzLayerElementArrayInt* index = texture->GetIndexArray();
        if (direct == nullptr || index == nullptr) continue;
        const int entries = index->Count();
        // An index far past anything the model holds would grow the array without end: the
        // completion stops at the texture list plus the index entries.
        const std::int64_t bound = static_cast<std::int64_t>(listCount) + entries;
        for (int i = 0; i < entries; ++i) {
            const std::int32_t wanted = index->GetAt(i);
            // An index that is negative or reaches the bound is skipped and stays in the array
            // unchanged; only the direct array is altered here.
            if (wanted < 0 || wanted >= bound) continue;
            while (wanted >= direct->Count()) {
                const int at = direct->Count();
                // Place p of the direct array takes the model's texture p, or the first texture
                // once p lies past the list. With 3 model textures, an empty direct array and two
                // index entries of which one is 4, the places 0 to 4 receive the textures 0, 1, 2,
                // 0, 0.
                if (direct->Add(static_cast<KrzTexture*>(mModelTextures[at < listCount ? at : 0])) < 0) return false;
            }
        }
    }
    return true;
}

// --- Writing ------------------------------------------------------------------------------------

bool KrzFormatWriterV5::WriteModelMaterialRecords(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    // Materials hang on the node, not on the geometry, so the geometry's first node supplies them.
    // A geometry without a node has nothing to write and the answer is false.
    KrzNode* node = geometry != nullptr ? geometry->GetNode(0) : nullptr;
    if (file == nullptr || node == nullptr) return false;
    for (int i = 0; i < node->GetMaterialCount(); ++i) {
        if (KrzSurfaceMaterial* material = node->GetMaterial(i)) WriteMaterial(material);
    }
    return true;
}

namespace {

// The file textures of a layer's diffuse texture element, in direct order.
template <typename Visit>
void ForLayerFileTextures(KrzLayer& layer, Visit&& visit)
{
    // WriteModelTextureRecords writes through this walk and WriteGeometryLayers counts through it.
    // Both must see the same textures in the same order, or the offsets would no longer match the
    // records.
    KrzLayerElementTexture* element = layer.GetTextureElement(kDiffuse);
    const KrzLayerElementArrayTexture* direct = element != nullptr ? element->GetDirectArray() : nullptr;
    for (int i = 0; direct != nullptr && i < direct->Count(); ++i) {
        KrzTexture* texture = direct->GetAt(i);
        if (texture != nullptr && texture->IsA(KrzFileTexture::ClassId)) visit(static_cast<KrzFileTexture*>(texture));
    }
}

} // namespace

bool KrzFormatWriterV5::WriteModelTextureRecords(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr || geometry == nullptr) return false;
    // A texture used by two layers is written once for each of them, because every layer's ids
    // count from its own records.
    for (int l = 0; l < geometry->LayerCount(); ++l)
        ForLayerFileTextures(*geometry->LayerAt(l), [this](KrzFileTexture* texture) { WriteTexture(texture); });
    return true;
}

bool KrzFormatWriterV5::WriteGeometryLayers(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr || geometry == nullptr) return false;
    const int first = MeshOf(geometry) != nullptr ? 1 : 0;
    const int layers = geometry->CountLayersWithKind(kDiffuse);
    // The reader's texture list is every layer's textures in turn: a layer's ids start where the
    // records of the layers before it end.
    KrzArray<int> offsets;
    int written = 0;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        if (offsets.Add(written) < 0) return false;
        // Every geometry layer gets an offset, also one without diffuse textures, because the list
        // is looked up by layer index below. Layers with 2, 0 and 3 file textures get the offsets
        // 0, 2 and 2.
        ForLayerFileTextures(*geometry->LayerAt(l), [&written](KrzFileTexture*) { ++written; });
    }
    bool any = false;
    // The index i counts the written blocks, while first + i counts the layers that hold a diffuse
    // texture element. A mesh with three such layers writes its second and third, as "LayerIndex"
    // 0 and 1.
    for (int i = 0; first + i < layers; ++i) {
        const int layerIndex = geometry->LayerIndexWithKind(first + i, kDiffuse);
        if (layerIndex < 0) break;
        file->BeginWriteField("GeometryLayer");
        file->BeginWriteBlock();
        file->WriteIntField("LayerIndex", i);
        // When this answers false the block holds its "LayerIndex" alone. ReadGeometryLayers copes
        // with that, as it finds no "LayerTextureInfo" inside and goes on to the next block.
        WriteLayerTextureInfo(geometry, layerIndex, offsets[layerIndex]);
        file->EndWriteBlockAndField();
        any = true;
    }
    return any;
}

bool KrzFormatWriterV5::WriteLayerTextureInfo(KrzGeometry* geometry, int layerIndex, int textureOffset)
{
    KrzFieldFile* file = GetRecordFile();
    KrzLayer* layer = geometry != nullptr ? geometry->LayerAt(layerIndex) : nullptr;
    KrzLayerElementTexture* texture = layer != nullptr ? layer->GetTextureElement(kDiffuse) : nullptr;
    if (file == nullptr || texture == nullptr || texture->GetReferenceMode() != KrzReferenceMode::IndexToDirect) return false;
    const KrzLayerElementArrayInt* index = texture->GetIndexArray();
    const KrzLayerElementArrayTexture* direct = texture->GetDirectArray();
    if (index == nullptr || direct == nullptr) return false;
    const KrzMesh* mesh = MeshOf(geometry);
    const int entries = index->Count();
    // Stays at -1 for what this form cannot express, such as AllSame with several entries or
    // ByPolygon with a count that differs from the polygon count. This is settled before a field
    // is opened, so a refusal leaves nothing half written.
    std::int32_t mode = -1;
    switch (texture->GetMappingMode()) {
    case KrzMappingMode::None: mode = 0; break;
    case KrzMappingMode::AllSame: mode = entries <= 1 ? 2 : -1; break;
    case KrzMappingMode::ByPolygon: mode = mesh != nullptr && entries == mesh->GetPolygonCount() ? 6 : -1; break;
    default: break;
    }
    if (mode < 0) return false;
    file->BeginWriteField("LayerTextureInfo");
    file->BeginWriteBlock();
    file->WriteIntField("TextureBlendMode", texture->GetBlendMode());
    file->WriteIntField("TextureMode", mode);
    file->WriteIntField("TextureIdCount", entries);
    file->BeginWriteField("TextureId");
    for (int i = 0; i < entries; ++i) {
        const std::int32_t value = index->GetAt(i);
        // A place in the layer's own direct array becomes an id in the model's texture list by
        // adding the offset: place 1 in a layer with offset 2 is written as 3. An index outside
        // the direct array falls back to place 0, the layer's first texture.
        file->PutInt((value >= 0 && value < direct->Count() ? value : 0) + textureOffset);
    }
    file->EndWriteField();
    if (KrzLayerElementUV* uv = layer->GetUVElement(kDiffuse)) {
        const KrzLayerElementArrayVector2* uvs = uv->GetDirectArray();
        const KrzLayerElementArrayInt* uvIndex = uv->GetIndexArray();
        const KrzReferenceMode reference = uv->GetReferenceMode();
        KrzMappingMode mapping = uv->GetMappingMode();
        const bool usable = uvs != nullptr && uvIndex != nullptr &&
                            (reference == KrzReferenceMode::Direct || reference == KrzReferenceMode::IndexToDirect);
        // The number of places the UVs cover: the UVs themselves when they are direct, the indexes
        // when they are indexed. It has to equal the control points or the corners, or the mapping
        // is dropped below and the block carries "UVMode" 0 while its texture part remains.
        const int held = !usable ? 0 : reference == KrzReferenceMode::Direct ? uvs->Count() : uvIndex->Count();
        if (!usable || static_cast<std::int32_t>(mapping) > 2) mapping = KrzMappingMode::None;
        if (mapping == KrzMappingMode::ByControlPoint && held != geometry->ControlPointCount()) mapping = KrzMappingMode::None;
        if (mapping == KrzMappingMode::ByPolygonVertex && (mesh == nullptr || held != mesh->CornerCount())) mapping = KrzMappingMode::None;
        const bool indexed = reference == KrzReferenceMode::IndexToDirect;
        std::int32_t uvMode = 0;
        // These are the codes ReadLayerTextureInfo switches on. Any other mapping, AllSame
        // included, keeps code 0, and then no UV values follow.
        if (mapping == KrzMappingMode::ByControlPoint) uvMode = indexed ? 4 : 3;
        else if (mapping == KrzMappingMode::ByPolygonVertex) uvMode = indexed ? 8 : 7;
        file->WriteIntField("UVMode", uvMode);
        if (uvMode != 0) {
            file->WriteIntField("UVCount", uvs->Count());
            file->BeginWriteField("UV");
            for (int i = 0; i < uvs->Count(); ++i) {
                const KrzVector2 value = uvs->GetAt(i);
                file->PutDouble(value.x);
                file->PutDouble(value.y);
            }
            file->EndWriteField();
            if (indexed) {
                file->WriteIntField("UVIdCount", uvIndex->Count());
                file->BeginWriteField("UVId");
                for (int i = 0; i < uvIndex->Count(); ++i) {
                    const std::int32_t value = uvIndex->GetAt(i);
                    // An index that names no UV is written as 0, the same replacement
                    // ReadLayerTextureInfo makes for an id out of range.
                    file->PutInt(value >= 0 && value < uvs->Count() ? value : 0);
                }
                file->EndWriteField();
            }
        }
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteOlderGeometryFields(KrzGeometry* geometry)
{
    if (geometry == nullptr || GetRecordFile() == nullptr) return false;
    WriteModelMaterialRecords(geometry);
    WriteModelTextureRecords(geometry);
    WriteGeometryLinkClusters(geometry);
    WriteShapes(geometry);
    // The results of the earlier steps are not passed on. False here can simply mean that no
    // "GeometryLayer" block was needed, for example for a mesh with one textured layer, even
    // though materials and textures were written.
    return WriteGeometryLayers(geometry);
}

// --- Animation channels --------------------------------------------------------------------------

namespace {

// Takes the first layer of the scene's current animation stack, and gives null as soon as the
// object, its scene or the stack is missing. ReadModelChannels then still sets the property values
// but adds no curve nodes.
KrzAnimLayer* CurrentLayer(KrzObject* object) noexcept
{
    KrzScene* scene = object != nullptr ? object->GetScene() : nullptr;
    KrzAnimStack* stack = scene != nullptr ? scene->GetCurrentAnimationStack() : nullptr;
    return stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
}

// The tree of the property among the record's channels: the transform ones inside "Transform"
// (as the writer puts them) or directly (as the takes keep them).
TzCurveNode* TreeOf(TzCurveNode& channels, const KrzProperty& property)
{
    const KrzString name = KrzAnimCurveNode::AbbreviateName(property.GetName().Text());
    if (name == "T" || name == "R" || name == "S") {
        if (TzCurveNode* transform = channels.FindChannel("Transform")) {
            // A miss inside "Transform" is no failure: the search falls through to the top level
            // of the channels.
            if (TzCurveNode* tree = transform->FindChannel(name.Text())) return tree;
        }
    }
    return channels.FindChannel(name.Text());
}

} // namespace

bool KrzFormatReaderV5::ReadModelChannels(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    // Counted, not found: a find would move past the first channel.
    if (node == nullptr || file == nullptr || file->CountFieldInstances("Channel") == 0) return true;
    // A temporary root that gathers the record's channels. The properties are matched against it
    // by name afterwards, so channels no property asks for disappear with it.
    TzCurveNode* channels = TzCurveNode::Create("temp", nullptr, 0, 0);
    if (channels == nullptr) return false;
    // Up to the first channel that cannot be read.
    while (TzCurveNode::RetrieveChildChannel(file, channels, false, true, false) != nullptr) {
    }
    KrzAnimLayer* layer = CurrentLayer(node);
    KrzArray<TzCurve*> cores;
    auto apply = [&](const KrzProperty& property) {
        TzCurveNode* tree = TreeOf(*channels, property);
        if (tree == nullptr) return;
        const int n = tree->GetChannelCount();
        double values[16] = {};
        bool keyed = false;
        // A tree without children may carry a curve itself, so the loop runs once even for n = 0.
        // Channels beyond the 16 places of the values array are not read.
        for (int i = 0; i < (n > 0 ? n : 1) && i < 16; ++i) {
            const TzCurve* curve = n > 0 ? (tree->GetChannel(i) != nullptr ? tree->GetChannel(i)->GetCurve() : nullptr) : tree->GetCurve();
            if (curve == nullptr) continue;
            values[i] = curve->GetDefaultValue();
            keyed = keyed || curve->KeyGetCount() > 0;
        }
        KrzProperty target(property);
        // Channels hold single-precision values: one the record's own field already gave in
        // full (a camera's colours and lens) is kept rather than rounded.
        const auto kept = [&](const double* current, int count) {
            // Both sides are narrowed to float before they are compared. A stored 34.9999999 and a
            // channel value of 35 become the same float, so the more exact double stays. If the
            // channel has keys the property is set in any case.
            for (int i = 0; i < count; ++i)
                if (static_cast<float>(current[i]) != static_cast<float>(values[i])) return false;
            return !keyed;
        };
        // The current value is read only when the property has the matching type. For another type
        // the comparison is skipped below and the channel's value is set without it.
        const double single = property.GetType() == KrzTypeCode::Number ? property.GetDouble() : 0.0;
        const KrzVectorTemplate3<double> triple =
            property.GetType() == KrzTypeCode::Vector ? property.GetVector() : KrzVectorTemplate3<double>();
        const double tripleValues[3] = {triple[0], triple[1], triple[2]};
        switch (n) {
        case 0:
        case 1:
            if (property.GetType() != KrzTypeCode::Number || !kept(&single, 1)) target.SetDouble(values[0]);
            break;
        case 2: target.SetVector2(KrzVector2(values[0], values[1])); break;
        case 3:
            if (property.GetType() != KrzTypeCode::Vector || !kept(tripleValues, 3))
                target.SetVector(KrzVectorTemplate3<double>(values[0], values[1], values[2]));
            break;
        case 4: target.SetVector4(KrzVectorTemplate4<double>(values[0], values[1], values[2], values[3])); break;
        default: break;  // no value type of that width
        }
        // Only keys make animation: a channel holding a value alone adds no curve node.
        KrzFormatReaderV6* records = keyed && layer != nullptr ? SharedRecordReader() : nullptr;
        KrzAnimCurveNode* curveNode = records != nullptr ? property.GetCurveNode(layer, true) : nullptr;
        const int count = curveNode != nullptr ? curveNode->GetChannelsCount() : 0;
        // The buffer is shared by all calls of this lambda and only ever grows, so it is resized
        // only when a property has more channels than those before it.
        if (count <= 0 || (cores.GetCount() < count && !cores.Resize(count))) return;
        records->TakeOverChannelCurves(cores.begin(), tree, count, curveNode, nullptr, nullptr);
    };
    for (KrzProperty property = node->GetFirstProperty(); property.IsValid(); property = node->GetNextProperty(property)) apply(property);
    // The attribute's properties were the node's in version 5: those the node lacks by name.
    if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) {
        for (KrzProperty property = attribute->GetFirstProperty(); property.IsValid(); property = attribute->GetNextProperty(property)) {
            if (!node->FindProperty(property.GetName().Text(), true).IsValid()) apply(property);
        }
    }
    // Destroyed only after both loops, because every call of apply searches this tree.
    TzCurveNode::Destroy(channels);
    return true;
}

bool KrzFormatWriterV5::WriteModelChannels(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    KrzScene* scene = node != nullptr ? node->GetScene() : nullptr;
    if (file == nullptr || scene == nullptr) return true;
    const std::int32_t keyVersion = file->IsLegacyLayout() ? 4004 : 4005;
    bool ok = true;
    // The property's value (and nothing of its animation, which the takes carry) as a tree.
    auto store = [&](const KrzProperty& property) {
        if (!property.IsValid()) return;
        // The value takes tree form through a curve node made just for this call. It is discarded
        // again below, also after a failed store, so the property's own animation is not touched.
        KrzAnimCurveNode* temporary = KrzAnimCurveNode::CreateForProperty(property, scene);
        TzCurveNode* core = temporary != nullptr ? temporary->GetCore() : nullptr;
        // A failure is only remembered. The remaining channels are still written and the
        // "Transform" block is still closed, so the structure of the file stays balanced.
        if (core == nullptr || !core->Store(file, false, true, true, "Channel", false, keyVersion)) ok = false;
        if (temporary != nullptr) {
            // The core came from the temporary node and must not be used once these two calls have
            // run.
            temporary->ReleaseCore();
            temporary->Destroy();
        }
    };
    file->BeginWriteField("Channel");
    file->PutString("Transform");
    file->BeginWriteBlock();
    // These three go inside the "Transform" block, where TreeOf looks first when the record is
    // read back. "Visibility" and the attribute's channels stand beside that block.
    for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}) store(node->FindProperty(name, true));
    file->EndWriteBlockAndField();
    store(node->FindProperty("Visibility", true));
    // Only animatable properties have channels: the others travel in the attribute's fields.
    if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) {
        for (KrzProperty property = attribute->GetFirstProperty(); property.IsValid(); property = attribute->GetNextProperty(property)) {
            if (property.GetFlag(kAnimatableFlag)) store(property);
        }
    }
    return ok;
}

// --- Animated-property lists ------------------------------------------------------------------------

namespace {

// Looks at the first curve of each channel in the current stack, and one channel is enough for
// true. With `keyed` off an empty curve counts as well; with it on the curve needs at least one
// key.
bool HasCurve(const KrzProperty& property, bool keyed) noexcept
{
    const KrzAnimCurveNode* curveNode = property.GetCurveNodeInCurrentStack();
    if (curveNode == nullptr) return false;
    for (int c = 0; c < curveNode->GetChannelsCount(); ++c) {
        const KrzAnimCurve* curve = curveNode->GetCurve(c, 0);
        if (curve != nullptr && (!keyed || curve->KeyGetCount() > 0)) return true;
    }
    return false;
}

// A property of the object of the data type named `type` whose curve node holds a curve.
bool AnimatedOfType(KrzObject* object, const char* type) noexcept
{
    for (KrzProperty property = object != nullptr ? object->GetFirstProperty() : KrzProperty(); property.IsValid();
         property = object->GetNextProperty(property)) {
        // The match is on the data type's name, not on the property's own, and it is
        // case-sensitive. A type without a name is passed over, which also keeps a null pointer
        // away from strcmp.
        const char* name = property.GetPropertyDataType().GetName();
        if (name != nullptr && std::strcmp(name, type) == 0 && HasCurve(property, false)) return true;
    }
    return false;
}

// The animatable property `name` with keys on its channel "X", "Y" or "Z".
bool ColourAnimated(KrzObject* object, const char* name) noexcept
{
    // One animated component makes the whole colour count as animated, so a colour with keys on
    // "Y" alone is listed.
    for (const char* channel : {"X", "Y", "Z"}) {
        if (KrzNode::IsChannelAnimated(object, name, channel)) return true;
    }
    return false;
}

} // namespace

void KrzFormatWriterV5::CollectAnimatedEntries(KrzNode* node, KrzArray<const char*>& members, KrzArray<const char*>& names)
{
    if (node == nullptr) return;
    // The node's own properties first; the attribute's, where these live in this object model.
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    // The node is tested first, and the attribute only when the node fails and an attribute
    // exists. An entry is therefore added once even if both are animated.
    auto either = [&](auto&& test) { return test(static_cast<KrzObject*>(node)) || (attribute != nullptr && test(static_cast<KrzObject*>(attribute))); };
    // The strings passed in are literals, so the lists can keep the bare pointers after this call
    // without owning any text.
    auto add = [&](const char* member, const char* name) {
        // The two lists are parallel: entry i of one belongs to entry i of the other. If the
        // second Add fails the first is taken back, so lists that started with equal lengths keep
        // them.
        if (members.Add(member) >= 0 && names.Add(name) < 0) members.RemoveLast();
    };
    if (either([](KrzObject* o) { return AnimatedOfType(o, "Visibility"); })) add("mVisibilityProperty", "Visibility");
    // Without an attribute the kind is Unknown, and visibility is the only entry that can be
    // listed. The kind also guards the cast to KrzMarker below, which is reached only for a marker
    // attribute.
    const KrzNodeAttributeKind kind = attribute != nullptr ? attribute->GetAttributeKind() : KrzNodeAttributeKind::Unknown;
    if (kind == KrzNodeAttributeKind::Light) {
        if (either([](KrzObject* o) { return ColourAnimated(o, "Color"); })) add("mLightColor", "Color");
    } else if (kind == KrzNodeAttributeKind::Camera) {
        if (either([](KrzObject* o) { return ColourAnimated(o, "BackgroundColor"); })) add("mBackColorProperty", "BackgroundColor");
    } else if (kind == KrzNodeAttributeKind::Marker) {
        const std::int32_t type = static_cast<KrzMarker*>(attribute)->MarkerType();
        if (type == 1 && either([](KrzObject* o) { return AnimatedOfType(o, "Occlusion"); })) add("Occlusion", "Occlusion");
        if (type == 3) {
            for (const char* reach : {"IK Reach Translation", "IK Reach Rotation"}) {
                if (either([reach](KrzObject* o) { return AnimatedOfType(o, reach); })) add(reach, reach);
            }
        }
    }
}

} // namespace krzsdk
