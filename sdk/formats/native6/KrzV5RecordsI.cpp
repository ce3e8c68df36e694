// The version 5 forms of the model, attribute, geometry, layer, shape and NURBS records. They share
// the version 6 field readers and writers of these records (and the version 7 geometry readers
// with their checks) and differ where version 5 files do.
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzV6PropertyBlocks.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native7/KrzV7GeometryRecords.h"
#include "formats/native7/KrzV7ModelRecords.h"
#include "formats/native7/KrzValueLists.h"
#include "foundation/KrzStatus.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "foundation/KrzPortableText.h"
#include "io/KrzIOSettings.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>
#include <limits>

namespace krzsdk {

// Turns a blend mode word into its number by an exact, case-sensitive match: "Over" gives 4, while
// "over", an unknown word or null gives 0. ReadLayers hands this function to the version 7
// geometry reader as a callback, so its signature has to stay as that reader expects it.
std::int32_t KrzV5BlendModeFromName(const char* name)
{
    struct Entry {
        const char* name;
        std::int32_t code;
    };
    // The codes do not run on with the position in the table ("MaxBlend" is 31, after 4), so they
    // are spelled out and cannot be replaced by the index.
    static const Entry kModes[] = {{"Add", 1}, {"Modulate", 2}, {"Modulate2", 3}, {"Over", 4}, {"MaxBlend", 31}};
    for (const Entry& entry : kModes) {
        if (name != nullptr && std::strcmp(name, entry.name) == 0) return entry.code;
    }
    return 0;
}

namespace {

bool Is(const char* word, const char* text) noexcept
{
    // strcmp takes no null, so both arguments must be real strings. ReadNodeAttribute keeps to
    // this by turning a null type word into "" first.
    return std::strcmp(word, text) == 0;
}

// The mesh keeps its polygon records to itself; the version 5 group field sets their groups.
struct KrzMeshGroupAccess : KrzMesh {
    // A derived struct may name a protected member of its base, and the pointer to member it forms
    // has the base's type, so it applies to a plain KrzMesh. No KrzMeshGroupAccess object is made
    // and the mesh is not cast. The reference is to the mesh's own array, so writes through it
    // change the mesh.
    static KrzArray<KrzMeshPolygon>& Polygons(KrzMesh& mesh) noexcept { return mesh.*(&KrzMeshGroupAccess::mPolygons); }
};

bool StatusInvalid(const KrzStatus* status) noexcept
{
    // No status object counts as "not invalid", so reading goes on without one. Just the
    // InvalidFile code stops the callers; another code, such as InsufficientMemory, passes this
    // test.
    return status != nullptr && status->code == KrzStatusCode::InvalidFile;
}

// Makes the attribute the node's; one the node did not take (memory short) is destroyed, as
// nothing else holds it. False then.
bool GiveNodeAttribute(KrzNode& node, KrzNodeAttribute* attribute) noexcept
{
    if (attribute == nullptr) return false;
    node.SetNodeAttribute(attribute);
    // SetNodeAttribute's outcome is judged by looking for the attribute among the objects
    // connected to the node's root property. After a false return the attribute has been
    // destroyed, so a caller must not touch its pointer again.
    if (node.GetRootProperty().IsConnectedSourceObject(attribute)) return true;
    attribute->Destroy();
    return false;
}

} // namespace

// --- Reading ------------------------------------------------------------------------------------

KrzFormatReaderV5::~KrzFormatReaderV5()
{
    // The helper only borrows the file: it must not close it.
    if (mRecordReader != nullptr && mRecordReader->GetImpl() != nullptr) mRecordReader->GetImpl()->file = nullptr;
    // The file pointer has to be cleared before this delete, or the helper would still hold a file
    // that belongs to this reader. Deleting null is harmless, so the helper and the name tables
    // need no test for having been made.
    delete mRecordReader;
    delete mModels;
    delete mLookAtNames;
    delete mUpVectorNames;
    delete mFullNames;
    // The scene information the summary or the scan gave.
    if (mSceneInfo != nullptr) mSceneInfo->Destroy();
}

KrzFieldFile* KrzFormatReaderV5::GetRecordFile() const noexcept
{
    // A record file set for the moment wins over the reader's own file. The read methods fetch
    // their file here instead of calling GetFieldFile, so one body serves both cases.
    return mRecordFile != nullptr ? mRecordFile : GetFieldFile();
}

// Makes the version 6 reader on first use and lends it this reader's manager, importer and status.
// It gives access to version 6 code such as the option lookup and the property block parser. The
// result can be null when memory is short, so callers test it.
KrzFormatReaderV6* KrzFormatReaderV5::RecordReader()
{
    if (mRecordReader == nullptr) mRecordReader = new (std::nothrow) KrzFormatReaderV6(GetManager(), GetImporter(), 0, GetStatus());
    // The file is set again on every call, not just when the helper is made, because GetRecordFile
    // may give another file by then. Code that kept the helper's pointer and skipped this call
    // could read from the earlier file.
    if (mRecordReader != nullptr && mRecordReader->GetImpl() != nullptr) mRecordReader->GetImpl()->file = GetRecordFile();
    return mRecordReader;
}

// Reads one model record whose block is already entered. Shading, culling, targets, children and
// the attribute are read for both layouts; then the older layout takes its limits and pivots from
// blocks, and the other layout from the property block. The results of the steps are not looked
// at, and the method returns true even when it has no node or file.
bool KrzFormatReaderV5::ReadModel(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    // The "TextureId" values of the record's geometry count in its own "Texture" records.
    mModelTextures.RemoveRange(0, mModelTextures.GetCount());
    // A record without "Version" counts as 100 and is flagged as well. The writer in this code
    // puts 194, so its own models get the flag when read back, as 194 is below 232.
    if (file->ReadIntField("Version", 100) < 232) node->SetLegacyFileFlag(1);
    ReadModelShading(node);
    ReadModelCulling(node);
    ReadModelTargets(node);
    ReadModelChildren(node);
    ReadNodeAttribute(node);
    if (file->IsLegacyLayout()) {
        ReadModelLimits(node);
        // The import option is looked up through the version 6 helper, with true as the default.
        // Without a helper the pivots are skipped. The limits above do not depend on the option.
        if (RecordReader() != nullptr && RecordReader()->GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Pivot", true))
            ReadModelPivots(node);
    } else if (KrzFormatReaderV6* records = RecordReader()) {
        // The attribute is the record's own: its "N" entries are its properties.
        records->ParsePropertyBlock(node, file, node->GetNodeAttribute() != nullptr);
        // This has to follow the parsing, since it derives the pivots from the property values
        // that the block has just set.
        node->UpdatePivotsFromProperties();
    }
    // The channels come last, when the attribute is on the node and the limits or properties have
    // been read.
    ReadModelChannels(node);
    return true;
}

bool KrzFormatReaderV5::ReadModelShading(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    // The defaults are set first, so a record without "Hidden" gives a visible node whatever state
    // the node had before. The visibility and the Show property are kept in step, here and below.
    node->SetVisibility(true);
    node->Show.SetBool(true);
    if (file->FindField("Hidden")) {
        const char* text = file->NextString();
        // "True" is matched without regard to case. Another word, or a field without text, leaves
        // the node visible.
        if (text != nullptr && KrzStrICmp(text, "True") == 0) {
            node->SetVisibility(false);
            node->Show.SetBool(false);
        }
        // A field that FindField has entered must be released before the next search at this
        // level. The methods here pair the two calls on each path that found the field.
        file->ReleaseField();
    }
    // Mode 0 stands when the record has no "Shading" field. WriteModelBody leaves the field out
    // for a mode that has no letter, so such a mode comes back as 0.
    node->SetShadingMode(0);
    if (file->FindField("Shading")) {
        node->SetShadingMode(KrzV7ShadingModeFromChar(file->NextChar()));
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV5::ReadModelCulling(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    // A missing field is passed on as an empty word, so the culling mode is set in either case and
    // what the empty word means is left to KrzV7CullingFromWord.
    node->SetCullingMode(KrzV7CullingFromWord(file->ReadStringField("Culling", "")));
    return true;
}

// Makes the node's attribute from the "Type" word of the record. A record without that field holds
// a mesh, which is how WriteMeshBody writes one: it puts no "Type". An unknown word leaves the
// node without a new attribute. The method returns true in each case, so a failed attribute does
// not stop the model.
bool KrzFormatReaderV5::ReadNodeAttribute(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    KrzManager* manager = GetManager();
    if (node == nullptr || file == nullptr || manager == nullptr) return true;
    KrzString word;
    const bool typed = file->FindField("Type");
    if (typed) {
        const char* text = file->NextString();
        // The word is kept in a KrzString so that it can still be compared after the field has
        // been released.
        word = KrzString(text != nullptr ? text : "");
        file->ReleaseField();
    }
    // Tells whether the user properties are read at the end. It is cleared when the mesh could not
    // be read or attached, for a camera switcher and for an unknown type.
    bool userProperties = true;
    if (!typed) {
        // Made in the node's scene, so that the materials and textures its records attach join
        // the scene at once: the duplicate merges and the takes find them there.
        KrzScene* scene = node->GetScene();
        KrzMesh* mesh = scene != nullptr ? KrzMesh::CreateIn(scene, "") : KrzMesh::Create(manager, "");
        if (mesh != nullptr && ReadGeometryV5(mesh)) {
            userProperties = GiveNodeAttribute(*node, mesh);
        } else {
            // ReadGeometryV5 failed, so the mesh was not given to the node and has to be destroyed
            // here. The test is needed because a mesh that could not be made takes this branch
            // too.
            if (mesh != nullptr) mesh->Destroy();
            userProperties = false;
        }
    } else {
        const char* w = word.Text();
        // A branch that leaves its result here has it attached after the chain. The marker, light
        // and switcher branches attach first and read the fields afterwards; they leave this null
        // so that the attribute is not given to the node twice.
        KrzNodeAttribute* attribute = nullptr;
        if (Is(w, "Null")) {
            KrzNull* null = KrzNull::Create(manager, "");
            if (null != nullptr) KrzV6ReadNullFields(*file, *null);
            attribute = null;
        } else if (Is(w, "Marker") || Is(w, "OpticalMarker") || Is(w, "IKEffector") || Is(w, "FKEffector")) {
            KrzMarker* marker = KrzMarker::Create(manager, "");
            if (marker != nullptr) {
                marker->ChangeMarkerType(Is(w, "Marker")          ? KrzMarker::Standard
                                         : Is(w, "OpticalMarker") ? KrzMarker::Optical
                                         : Is(w, "IKEffector")    ? KrzMarker::IKEffector
                                                                  : KrzMarker::FKEffector);
                // The fields are read only if the node took the marker. Otherwise
                // GiveNodeAttribute has destroyed it and the pointer is dead. The light and the
                // camera switcher below follow the same order.
                if (GiveNodeAttribute(*node, marker)) KrzV6ReadMarkerFields(*file, *marker);
            }
        } else if (Is(w, "Root") || Is(w, "Limb") || Is(w, "LimbNode") || Is(w, "Effector")) {
            KrzSkeleton* skeleton = KrzSkeleton::Create(manager, "");
            if (skeleton != nullptr) {
                // The type is set before the fields are read, and the test below asks the skeleton
                // for it: an effector has no skeleton fields read.
                skeleton->ChangeSkeletonType(Is(w, "Root")       ? KrzSkeleton::Root
                                             : Is(w, "Limb")     ? KrzSkeleton::Limb
                                             : Is(w, "LimbNode") ? KrzSkeleton::LimbNode
                                                                 : KrzSkeleton::Effector);
                if (skeleton->SkeletonType() != KrzSkeleton::Effector) KrzV6ReadSkeletonFields(*file, *skeleton);
            }
            attribute = skeleton;
        } else if (Is(w, "Nurb")) {
            KrzNurbs* nurbs = KrzNurbs::Create(manager, "");
            if (nurbs != nullptr) ReadNurbsBody(nurbs);
            attribute = nurbs;
        } else if (Is(w, "Patch")) {
            KrzPatch* patch = KrzPatch::Create(manager, "");
            if (patch != nullptr) ReadBodyOfPatch(patch);
            attribute = patch;
        } else if (Is(w, "Light")) {
            KrzLight* light = KrzLight::Create(manager, "");
            if (light != nullptr && GiveNodeAttribute(*node, light)) KrzV6ReadLightFields(*file, *light);
        } else if (Is(w, "Camera")) {
            KrzCamera* camera = KrzCamera::Create(manager, "");
            if (camera != nullptr) ReadCameraAttribute(camera);
            attribute = camera;
        } else if (Is(w, "CameraSwitcher")) {
            KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(manager, "");
            if (switcher != nullptr && GiveNodeAttribute(*node, switcher)) ReadCameraSwitcherAttribute(switcher);
            userProperties = false;
        } else if (Is(w, "Optical")) {
            attribute = KrzOpticalReference::Create(manager, "");
        } else {
            // A type this reader does not know makes no attribute, and its user properties are
            // left unread.
            userProperties = false;
        }
        // Here the attribute has been filled before the node takes it. If the node refuses, the
        // attribute is already destroyed and the user properties are skipped.
        if (attribute != nullptr && !GiveNodeAttribute(*node, attribute)) userProperties = false;
    }
    // The older layout keeps the node's user properties as blocks of the record.
    if (userProperties && file->IsLegacyLayout()) KrzV5ReadUserProperties(*file, node);
    return true;
}

// Fills a geometry from the record, along one of two paths. The newer layout keeps normals,
// colours, materials and UVs in layer blocks, so it needs layers, links and shapes. The older
// layout keeps them as separate fields that are read one after another into the layers. False
// means the status turned to InvalidFile or ReadOlderGeometryFields failed; ReadNodeAttribute then
// destroys the mesh.
bool KrzFormatReaderV5::ReadGeometryV5(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return false;
    KrzStatus* status = GetStatus();
    const std::int32_t geometryVersion = file->ReadIntField("GeometryVersion", 0);
    // The kind test is what makes the downcast to KrzMesh valid. Another kind of geometry skips
    // the vertices and polygons and goes on with the shared records.
    if (geometry->GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
        auto* mesh = static_cast<KrzMesh*>(static_cast<KrzGeometryBase*>(geometry));
        KrzV7GeometryReader reader(*file, status);
        // Vertices and polygons come before everything else because the later steps measure
        // against them: the group list is compared with the polygon count, and the vertex colours
        // with the control point or corner count.
        reader.ReadMeshVertices(*mesh);
        reader.ReadMeshPolygons(*mesh);
    }
    // The reading steps report a broken file through the status, so it is tested after each one.
    // Without these tests later steps would work on a geometry that was only partly read.
    if (StatusInvalid(status)) return false;
    if (!file->IsLegacyLayout()) {
        ReadLayers(geometry);
        if (StatusInvalid(status)) return false;
        ReadModelLinkRecords(geometry);
        if (StatusInvalid(status)) return false;
        ReadShapes(geometry);
        return !StatusInvalid(status);
    }
    // From here on the older layout. Its fields go into the layers one by one, with the normals,
    // polygon groups and vertex colours put in the first layer.
    ReadNormalsV5(geometry);
    if (StatusInvalid(status)) return false;
    ReadGroupsPerPolygon(geometry);
    if (StatusInvalid(status)) return false;
    ReadVertexColorInfo(geometry);
    if (StatusInvalid(status)) return false;
    // The model's "Material", "Texture", "Link" and "Shape" records and "GeometryLayer" blocks.
    if (!ReadOlderGeometryFields(geometry, geometryVersion)) return false;
    ReadMaterialAssignation(geometry);
    if (StatusInvalid(status)) return false;
    ReadMaterialIndexes(geometry);
    if (StatusInvalid(status)) return false;
    ReadTextureIds(geometry);
    if (StatusInvalid(status)) return false;
    // The UV fields stand inside "GeometryUVInfo" when it has a block, else in the record.
    const bool found = file->FindField("GeometryUVInfo");
    // Three cases follow: no field, a field without a block, and a field with one. A field without
    // a block is released at once, so that the UV fields are then searched in the record itself.
    const bool inBlock = found && file->EnterFieldBlock();
    if (found && !inBlock) file->ReleaseField();
    ReadUVMapping(geometry);
    ReadUVs(geometry);
    ReadUVIndexes(geometry);
    // Leave and release belong to the block case alone. In the case without a block the field has
    // already been released, and a second release would upset the file's position.
    if (inBlock) {
        file->LeaveFieldBlock();
        file->ReleaseField();
    }
    // Files up to geometry version 123 leave the texture lists of further layers short.
    if (geometryVersion <= 123) CompleteTextureLayers(geometry);
    return !StatusInvalid(status);
}

bool KrzFormatReaderV5::ReadNormalsV5(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr || !file->FindField("Normals")) return true;
    KrzValueRun run;
    std::int64_t count = 0;
    const double* values = KrzNextValues<double>(*file, count, run);
    // Three values make one normal, and a remainder is dropped: 10 values give 3 normals and the
    // tenth is ignored.
    const std::int64_t n = count / 3;
    // The upper bound must be tested before the cast to int, as a larger count would not keep its
    // value. PrepareNormalElement has to succeed before layer 0 is used on the next line.
    if (n > 0 && n <= INT32_MAX && geometry->PrepareNormalElement(static_cast<int>(n))) {
        KrzLayerElementNormal* normals = geometry->LayerAt(0)->GetNormalElement();
        KrzLayerElementArray* direct = normals != nullptr ? normals->GetDirectArrayBase() : nullptr;
        // The loop is also held to the array's own size, so more normals in the file than the
        // element has room for do not write past its end.
        for (std::int64_t i = 0; direct != nullptr && values != nullptr && i < n && i < direct->Count(); ++i) {
            const KrzVector4 normal(values[3 * i], values[3 * i + 1], values[3 * i + 2], 0.0);
            direct->Overwrite(static_cast<int>(i), &normal);
        }
    }
    file->ReleaseField();
    return true;
}

// Reads one group number for each polygon and stores it twice: in the mesh's polygon record and in
// the polygon group element of the first layer. The two must agree, so a change to one needs the
// same change to the other. It does nothing for a geometry that is not a mesh.
bool KrzFormatReaderV5::ReadGroupsPerPolygon(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    KrzMesh* mesh = geometry != nullptr && geometry->GetAttributeKind() == KrzNodeAttributeKind::Mesh
                        ? static_cast<KrzMesh*>(static_cast<KrzGeometryBase*>(geometry))
                        : nullptr;
    if (mesh == nullptr || file == nullptr || !file->FindField("PolygonGroup")) return true;
    KrzValueRun run;
    std::int64_t count = 0;
    const std::int32_t* values = KrzNextValues<std::int32_t>(*file, count, run);
    KrzArray<KrzMeshPolygon>& polygons = KrzMeshGroupAccess::Polygons(*mesh);
    // The list is taken whole or not at all. With 6 polygons, a list of 5 or 7 values is not
    // matched up in part; the branch below puts each polygon in group 0 instead.
    if (count == polygons.GetCount() && count > 0 && values != nullptr) {
        if (mesh->LayerCount() == 0) mesh->AppendLayer();
        KrzLayer* layer = mesh->LayerAt(0);
        // Slot 5 is the one the polygon group element is fetched from and, when missing, put into.
        // Both calls must use the same number.
        KrzLayerElement* groups = layer->GetElement(5);
        if (groups == nullptr) {
            groups = KrzLayerElementPolygonGroup::Create(mesh, "");
            if (groups != nullptr) layer->SetElement(groups, 5);
        }
        KrzLayerElementArrayInt* index = groups != nullptr ? groups->GetIndexArray() : nullptr;
        if (groups != nullptr) {
            // In Index mode the index array holds the group numbers themselves, with no direct
            // array behind it. That is why the values are appended below as they come from the
            // file.
            groups->SetReferenceMode(KrzReferenceMode::Index);
            groups->SetMappingMode(KrzMappingMode::ByPolygon);
        }
        // An element that was already in the layer may hold entries. They are cleared so that
        // entry p stands for polygon p.
        if (index != nullptr) index->Empty();
        for (std::int64_t p = 0; p < count; ++p) {
            polygons[static_cast<int>(p)].group = values[p];
            // The polygon record is set even when the layer element could not be made; just the
            // copy in the layer is then missing.
            if (index != nullptr) index->Append(&values[p]);
        }
    } else {
        for (int p = 0; p < polygons.GetCount(); ++p) polygons[p].group = 0;
    }
    file->ReleaseField();
    return true;
}

// Reads the colours and their optional index into the first layer, then checks that they fit the
// geometry. Arrays that do not fit are emptied, so that later code does not look up a colour that
// is not there. A misfit is not reported: the method returns true throughout.
bool KrzFormatReaderV5::ReadVertexColorInfo(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr || !file->FindField("VertexColorInfo")) return true;
    // A field without a block has nothing to read. It still has to be released, since FindField
    // succeeded.
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    if (geometry->LayerCount() == 0) geometry->AppendLayer();
    KrzLayer* layer = geometry->LayerAt(0);
    KrzLayerElementVertexColor* colours = layer != nullptr ? layer->GetVertexColorElement() : nullptr;
    if (layer != nullptr && colours == nullptr) {
        colours = KrzLayerElementVertexColor::Create(geometry, "");
        if (colours != nullptr) layer->SetVertexColorElement(colours);
    }
    KrzLayerElementArray* direct = colours != nullptr ? colours->GetDirectArrayBase() : nullptr;
    KrzLayerElementArrayInt* index = colours != nullptr ? colours->GetIndexArray() : nullptr;
    if (direct != nullptr && index != nullptr) {
        const KrzString mapping(file->ReadStringField("MappingInformationType", ""));
        KrzValueRun run;
        // An element found in the layer is reused, so its old colours and indices go first.
        // Otherwise the file's values would be appended behind them and the counts below would be
        // wrong.
        direct->Empty();
        index->Empty();
        if (file->FindField("Colors")) {
            std::int64_t count = 0;
            const double* values = KrzNextValues<double>(*file, count, run);
            // Four values make one colour, and a remainder is dropped: 10 values give 2 colours.
            for (std::int64_t i = 0; values != nullptr && i < count / 4; ++i) {
                const KrzColor colour(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
                direct->Append(&colour);
            }
            file->ReleaseField();
        }
        if (file->FindField("ColorIndex")) {
            std::int64_t count = 0;
            const std::int32_t* values = KrzNextValues<std::int32_t>(*file, count, run);
            for (std::int64_t i = 0; values != nullptr && i < count; ++i) index->Append(&values[i]);
            file->ReleaseField();
        }
        // An index without colours points at nothing. Clearing it also makes the next line choose
        // Direct, so the mode agrees with the arrays.
        if (direct->Count() == 0) index->Empty();
        colours->SetReferenceMode(index->Count() > 0 ? KrzReferenceMode::IndexToDirect : KrzReferenceMode::Direct);
        // Stays -1 for a mapping word that is not one of the two below, or for corner mapping on a
        // geometry that is not a mesh. The check further down then empties the arrays.
        std::int64_t needed = -1;
        if (std::strcmp(mapping.Text(), "ByVertice") == 0) {
            colours->SetMappingMode(KrzMappingMode::ByControlPoint);
            needed = geometry->ControlPointCount();
        } else if (std::strcmp(mapping.Text(), "ByPolygonVertex") == 0) {
            colours->SetMappingMode(KrzMappingMode::ByPolygonVertex);
            const KrzMesh* mesh = KrzCastToMesh(geometry);
            needed = mesh != nullptr ? mesh->CornerCount() : -1;
        }
        // The list that runs along the geometry is the index when there is one, else the colours.
        // With 3 colours and the index 0 1 2 2 on a mesh of 4 corners, this is 4 and fits,
        // although there are just 3 colours.
        const std::int64_t held = index->Count() > 0 ? index->Count() : direct->Count();
        bool inRange = true;
        // Each index must point into the colours; the loop ends at the first that does not. In the
        // example of 3 colours, an index of 3 or of -1 fails.
        for (int i = 0; i < index->Count() && inRange; ++i) inRange = index->GetAt(i) >= 0 && index->GetAt(i) < direct->Count();
        if (needed < 0 || held != needed || !inRange) {
            direct->Empty();
            index->Empty();
        }
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

// The version 7 reader does the work, with two settings for version 5: the function that turns
// blend mode words into numbers, and the version 5 form of the layers. Both must be set before
// ReadLayers is called.
bool KrzFormatReaderV5::ReadLayers(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    reader.SetTextureRecords(&KrzV5BlendModeFromName);
    reader.SetVersion5Layers(true);
    return reader.ReadLayers(*geometry);
}

// Gives the geometry a blend shape and adds one channel with one target shape for each "Shape"
// record. False means that an object could not be made or that the geometry did not take the blend
// shape. With the shape import option off it returns true and adds nothing.
bool KrzFormatReaderV5::ReadShapes(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    KrzManager* manager = GetManager();
    if (geometry == nullptr || file == nullptr || manager == nullptr) return true;
    if (RecordReader() != nullptr && !RecordReader()->GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Shape", true)) return true;
    // Version 5 gives every geometry its blend shape, with or without records.
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "");
    if (blendShape == nullptr) return false;
    // A blend shape the geometry did not take belongs to nothing.
    if (geometry->AttachDeformer(blendShape) < 0) {
        blendShape->Destroy();
        return false;
    }
    // Each successful search enters the next "Shape" record, and releasing it lets the loop go on
    // to the one after. The loop ends when none is left.
    while (file->FindField("Shape")) {
        // A record without values has no name to read, so the count is asked first and the shape
        // gets an empty name.
        const char* value = file->GetValueCount() > 0 ? file->NextString() : "";
        const KrzString name = KrzObject::StripNameSpaceText(value != nullptr ? value : "");
        KrzShape* shape = KrzShape::Create(manager, name.Text());
        KrzBlendShapeChannel* channel = nullptr;
        if (shape != nullptr) {
            ReadShapeBody(shape, geometry);
            channel = KrzBlendShapeChannel::Create(manager, "");
        }
        // Released before the outcome is tested, so the early return below does not leave the
        // field open.
        file->ReleaseField();
        if (shape == nullptr || channel == nullptr) {
            // The shape is not yet attached to a channel here, so it must be destroyed. The
            // channels finished in earlier rounds stay in the blend shape.
            if (shape != nullptr) shape->Destroy();
            return false;
        }
        // The two attachments run in order and the second is skipped when the first fails. In
        // either case both objects are destroyed and the loop goes on, so one refused shape does
        // not cost the others. The 100.0 is the weight at which the target is attached.
        if (!blendShape->AttachChannel(channel) || !channel->AttachTarget(shape, 100.0)) {
            shape->Destroy();
            channel->Destroy();
        }
    }
    return true;
}

bool KrzFormatReaderV5::ReadShapeBody(KrzShape* shape, KrzGeometry* base)
{
    KrzFieldFile* file = GetRecordFile();
    if (shape == nullptr || base == nullptr || file == nullptr) return true;
    return KrzV6ReadShapeBlock(*file, *shape, *base, true);
}

namespace {

// What both version 5 surface bodies read after their fields: the layers, links and shapes of the
// layer layout, or the older layout's model records and its empty extra layer.
template <typename Reader>
void ReadSurfaceTail(Reader& reader, KrzFieldFile& file, KrzGeometry& geometry)
{
    // The results of the reads are not used here, so a surface keeps its points and knots even
    // when its layers or records fail.
    if (!file.IsLegacyLayout()) {
        reader.ReadLayers(&geometry);
        reader.ReadShapes(&geometry);
        return;
    }
    // A surface has no "GeometryVersion" of its own in this path, so 0 is passed on.
    reader.ReadOlderGeometryFields(&geometry, 0);
    geometry.AppendLayer();
    // AppendLayer can fail when memory is short, so a geometry with no layer at all is sorted out
    // before layer 0 is used.
    if (geometry.LayerCount() == 0) return;
    KrzLayer* layer = geometry.LayerAt(0);
    // These are the elements of the first layer, which may be one that the model records made and
    // not the layer just appended. Either can be missing, hence the null test in the loop. Both
    // are set so that a single entry stands for the whole surface.
    KrzLayerElement* elements[] = {layer->GetMaterialElement(), layer->GetTextureElement(KrzTextureChannelFirst)};
    for (KrzLayerElement* element : elements) {
        if (element == nullptr) continue;
        element->SetMappingMode(KrzMappingMode::AllSame);
        element->SetReferenceMode(KrzReferenceMode::Direct);
    }
}

} // namespace

// Reads the surface's own fields with the version 7 reader and then the shared tail. The tail runs
// whatever the fields gave, and the result tells about the fields alone. ReadNodeAttribute does
// not use it and attaches the surface anyway.
bool KrzFormatReaderV5::ReadNurbsBody(KrzNurbs* nurbs)
{
    KrzFieldFile* file = GetRecordFile();
    if (nurbs == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    reader.SetVersion5Nurbs(true);
    // "Closed" reads as periodic up to "NurbVersion" 100; knots must be exactly the count.
    const bool clean = reader.ReadNurbsFields(*nurbs, file->ReadIntField("NurbVersion", 0));
    ReadSurfaceTail(*this, *file, *nurbs);
    return clean;
}

// Works as ReadNurbsBody does, with the version 6 setting of the geometry reader in place of the
// version 5 one. The result of the field reading is not passed on, so the method returns true
// throughout.
bool KrzFormatReaderV5::ReadBodyOfPatch(KrzPatch* patch)
{
    KrzFieldFile* file = GetRecordFile();
    if (patch == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    reader.SetVersion6Nurbs(true);
    file->ReadIntField("PatchVersion", 0);
    reader.ReadPatchFields(*patch);
    ReadSurfaceTail(*this, *file, *patch);
    return true;
}

// Reads the limits block of the older layout. Kinds 0, 1 and 2 are translation, rotation and
// scaling in all the tables, and the order must match in KrzNodeRangeLimits. WriteModelLimits
// leaves out values equal to their rest value, so the fallbacks used here have to be the same
// numbers as there.
bool KrzFormatReaderV5::ReadModelLimits(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr || !file->FindField("Limits")) return true;
    if (file->EnterFieldBlock()) {
        KrzNodeRangeLimits limits(node);
        static const char* const kAuto[] = {"TAuto", "RAuto", "SAuto"};
        static const char* const kEnable[] = {"TEnable", "REnable", "SEnable"};
        // A missing auto field counts as 1 and a missing enable field as 0, so a block that names
        // neither gives automatic limits that are not enabled.
        for (int kind = 0; kind < 3; ++kind) limits.SetAuto(kind, file->ReadIntField(kAuto[kind], 1) != 0);
        for (int kind = 0; kind < 3; ++kind) limits.SetEnable(kind, file->ReadIntField(kEnable[kind], 0) != 0);
        static const char* const kDefaults[3][3] = {{"TXDefault", "TYDefault", "TZDefault"},
                                                   {"RXDefault", "RYDefault", "RZDefault"},
                                                   {"SXDefault", "SYDefault", "SZDefault"}};
        for (int kind = 0; kind < 3; ++kind) {
            // The rest value of a scale is 1 and that of the others 0. With a missing "SYDefault"
            // the scale gets 1 on Y, where 0 would flatten the node.
            const double fallback = kind == 2 ? 1.0 : 0.0;
            const KrzVector4 value(file->ReadDoubleField(kDefaults[kind][0], fallback), file->ReadDoubleField(kDefaults[kind][1], fallback),
                                   file->ReadDoubleField(kDefaults[kind][2], fallback), 0.0);
            limits.SetDefault(kind, value);
            if (kind == 2) limits.SetMax(kind, value);
        }
        // The fallbacks 1 here, 0 for the axis and 1.0 for the axis length are the values at which
        // the writer omits these fields.
        limits.SetRotationType(file->ReadIntField("RType", 1));
        file->ReadIntField("RClampType", 0);
        limits.SetRotationAxis(KrzVector4(file->ReadDoubleField("RXAxis", 0.0), file->ReadDoubleField("RYAxis", 0.0),
                                          file->ReadDoubleField("RZAxis", 0.0), 0.0));
        limits.SetAxisLength(file->ReadDoubleField("AxisLen", 1.0));
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
    return true;
}

// Reads up to two pivot sets of the older layout into the node. A set, or a vector in it, that the
// file does not have leaves the node's value as it was.
bool KrzFormatReaderV5::ReadModelPivots(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr || !file->FindField("Pivots")) return true;
    if (file->EnterFieldBlock()) {
        file->ReadIntField("Version", 0);
        // "Package" is the source pivot set, "File" the destination one.
        const char* const kSets[2] = {"Package", "File"};
        // The position in the table is the set number passed to the node: 0 for "Package" and 1
        // for "File".
        for (int set = 0; set < 2; ++set) {
            if (!file->FindField(kSets[set])) continue;
            if (file->EnterFieldBlock()) {
                if (file->FindField("PivotEnabled")) {
                    node->SetPivotState(set, file->NextInt());
                    file->ReleaseField();
                }
                struct Vector {
                    const char* name;
                    // A pointer to the setter lets one loop store the vectors. A further vector
                    // needs just one more row, provided its setter takes the set number and the
                    // vector in this order.
                    void (KrzNode::*set)(int, const KrzVector4&) noexcept;
                };
                // The file's names are not all the node's names: "TranslationOffset" is stored
                // with SetRotationOffset. Each of the other four goes to the setter of its own
                // name.
                static const Vector kVectors[] = {{"TranslationOffset", &KrzNode::SetRotationOffset},
                                                  {"RotationPivot", &KrzNode::SetRotationPivot},
                                                  {"PreRotation", &KrzNode::SetPreRotation},
                                                  {"PostRotation", &KrzNode::SetPostRotation},
                                                  {"ScalingPivot", &KrzNode::SetScalingPivot}};
                for (const Vector& vector : kVectors) {
                    if (!file->FindField(vector.name)) continue;
                    double values[3] = {0.0, 0.0, 0.0};
                    file->NextDouble3(values);
                    file->ReleaseField();
                    (node->*vector.set)(set, KrzVector4(values[0], values[1], values[2], 0.0));
                }
                file->LeaveFieldBlock();
            }
            file->ReleaseField();
        }
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
    return true;
}

// Reads the two target rotations straight into the node and puts the target names aside. The
// targets may be models that have not been read yet, so just the name and the node that asked for
// it are kept here.
bool KrzFormatReaderV5::ReadModelTargets(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    // The look-at and up-vector names wait for the name links; the rotations are the node's own.
    const double zero[3] = {0.0, 0.0, 0.0};
    double rotation[3];
    double up[3];
    // A missing rotation reads as zero. WriteModelTargets omits a rotation that is close to zero,
    // so the two agree.
    file->ReadDouble3Field("PostTargetRotation", rotation, zero);
    file->ReadDouble3Field("UpTargetRotation", up, zero);
    node->SetPostTargetRotation(KrzVector4(rotation[0], rotation[1], rotation[2], 0.0));
    node->SetTargetUpVector(KrzVector4(up[0], up[1], up[2], 0.0));
    // The names wait for the frame's name links (a record read outside the frame keeps none).
    const char* lookAt = file->ReadStringField("LookAtModel", "");
    // An empty name means that the node has no target, so no entry is made. The namespace is
    // stripped before the name becomes the key, so the names it is later compared with must be
    // stripped too.
    if (mLookAtNames != nullptr && lookAt != nullptr && lookAt[0] != '\0')
        mLookAtNames->Add(KrzObject::StripNameSpaceText(lookAt).Text(), node);
    const char* upVector = file->ReadStringField("UpVectorModel", "");
    if (mUpVectorNames != nullptr && upVector != nullptr && upVector[0] != '\0')
        mUpVectorNames->Add(KrzObject::StripNameSpaceText(upVector).Text(), node);
    return true;
}

// Collects the names of the children without looking for the nodes, since a child's record may
// stand after its parent's. The namespace is stripped here as it is for the targets.
bool KrzFormatReaderV5::ReadModelChildren(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr || !file->FindField("Children")) return true;
    // The names wait for the name links; the first empty one ends the list.
    const std::int32_t count = file->GetValueCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const char* text = file->NextString();
        if (text == nullptr || text[0] == '\0') break;
        node->AddChildName(KrzObject::StripNameSpaceText(text).Text());
    }
    file->ReleaseField();
    return true;
}


// --- Writing ------------------------------------------------------------------------------------

KrzFieldFile* KrzFormatWriterV5::GetRecordFile() const noexcept
{
    // The same rule as in the reader: a record file set for the moment goes before the writer's
    // own file, and the write methods fetch their file through this method.
    return mRecordFile != nullptr ? mRecordFile : GetFieldFile();
}

// Opens the "Model" field and its block and leaves both open, so the caller writes the body and
// then closes them. On false nothing has been opened, and closing would then end a field that
// belongs to someone else.
bool KrzFormatWriterV5::BeginModel(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return false;
    file->BeginWriteField("Model");
    file->PutString(node->GetNameWithNameSpace().Text());
    file->BeginWriteBlock();
    return true;
}

// Writes the contents of a model record between BeginModel and the closing of the block: flags,
// shading, culling, limits, targets, animated and user properties and, last, the attribute's
// fields. The children's names are not part of it and have their own method.
bool KrzFormatWriterV5::WriteModelBody(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    file->WriteIntField("Version", 194);
    file->WriteBoolField("MultiLayer", false);
    file->WriteIntField("MultiTake", 0);
    // Written for hidden nodes only, because the reader takes a record without the field as
    // visible.
    if (!node->GetVisibility()) file->WriteStringField("Hidden", "True");
    const char shading = KrzV7ShadingModeChar(node->GetShadingMode());
    // A shading mode without a letter is left out, and the reader then falls back to mode 0.
    if (shading != '\0') file->WriteCharField("Shading", shading);
    file->WriteStringField("Culling", KrzV7CullingWord(node->GetCullingMode()));
    WriteModelLimits(node);
    WriteModelTargets(node);
    WriteAnimatedProperties(node);
    WriteNodeAttributeBody(node);
    // The writer's files are all of the older layout, whose records carry no property block.
    return true;
}

// Writes the children's names in one field, with their namespaces. No field is written for a node
// without children, which the reader takes as an empty list.
bool KrzFormatWriterV5::WriteModelChildren(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr || node->GetChildCount() == 0) return true;
    file->BeginWriteField("Children");
    for (int i = 0; i < node->GetChildCount(); ++i) {
        // A null child is skipped and not written as an empty name, since the reader ends its list
        // at the first empty name and would lose the children after it.
        if (KrzNode* child = node->GetChild(i)) file->PutString(child->GetNameWithNameSpace().Text());
    }
    file->EndWriteField();
    return true;
}

// Picks the body by the attribute's kind. Geometry is written in full only when the model export
// option is on, which is also the case without a settings tree; with the option off a null of size
// 100 stands in for it. Markers, skeletons, cameras and lights do not depend on the option.
bool KrzFormatWriterV5::WriteNodeAttributeBody(KrzNode* node)
{
    if (node == nullptr) return true;
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    const bool full = [this] {
        KrzIOSettings* settings = GetSettingsTree();
        return settings == nullptr || settings->GetBoolProp("Export|AdvOptGrp|Krz|Model", true);
    }();
    // A node without an attribute still needs a "Type" field, because ReadNodeAttribute takes a
    // record without one for a mesh.
    if (attribute == nullptr) return WriteNullBody(100.0);
    using Kind = KrzNodeAttributeKind;
    switch (attribute->GetAttributeKind()) {
    case Kind::Null: return WriteNullBody(static_cast<KrzNull*>(attribute)->Size.GetDouble());
    case Kind::Marker: return WriteMarkerBody(node);
    case Kind::Skeleton: return WriteSkeletonBody(node);
    case Kind::Mesh: return full ? WriteMeshBody(static_cast<KrzMesh*>(attribute)) : WriteNullBody(100.0);
    case Kind::Nurbs: return full ? WriteNurbsBody(static_cast<KrzNurbs*>(attribute)) : WriteNullBody(100.0);
    case Kind::Patch: return full ? WritePatchBody(static_cast<KrzPatch*>(attribute)) : WriteNullBody(100.0);
    case Kind::Camera: return WriteCameraBody(static_cast<KrzCamera*>(attribute), false);
    case Kind::CameraSwitcher: return WriteCameraSwitcherBody(static_cast<KrzCameraSwitcher*>(attribute));
    case Kind::CameraStereo: return full ? true : WriteNullBody(100.0);
    case Kind::Light: return WriteLightBody(node);
    case Kind::OpticalReference: return WriteOpticalBody(node);
    default: return full ? true : WriteNullBody(100.0);
    }
}

bool KrzFormatWriterV5::WriteNullBody(double size)
{
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr) return true;
    file->WriteStringField("Type", "Null");
    file->WriteStringField("TypeFlags", "Null");
    file->BeginWriteField("Properties");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    file->WriteDoubleField("Size", size);
    file->EndWriteBlockAndField();
    return true;
}

// Writes a marker of one of four types. The colour goes out twice, once in the properties block
// and once as the default values of a "Color" channel, and both come from the same three numbers.
bool KrzFormatWriterV5::WriteMarkerBody(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    auto* marker = node != nullptr ? static_cast<KrzMarker*>(node->GetNodeAttribute()) : nullptr;
    if (file == nullptr || marker == nullptr) return true;
    // The table is indexed by the marker type, so its order must follow the values of the type in
    // KrzMarker. Note that the forward kinematics word comes before the inverse one.
    static const char* const kTypes[] = {"Marker", "OpticalMarker", "FKEffector", "IKEffector"};
    const std::int32_t type = marker->MarkerType();
    if (type >= 0 && type <= 3) file->WriteStringField("Type", kTypes[type]);
    file->WriteStringField("TypeFlags", "Marker");
    const KrzVectorTemplate3<double> colour = marker->Color.GetVector();
    const double rgb[3] = {colour[0], colour[1], colour[2]};
    file->BeginWriteField("Properties");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    file->WriteIntField("Look", marker->LookProperty.GetEnum());
    file->WriteDoubleField("Size", marker->Size.GetDouble());
    file->WriteDouble3Field("Color", rgb);
    file->WriteIntField("ShowLabel", marker->ShowLabel.GetBool() ? 1 : 0);
    file->EndWriteBlockAndField();
    // The reach values are written after the properties block has been closed, so they are fields
    // of the record itself, and only an IK effector has them.
    if (type == KrzMarker::IKEffector) {
        file->WriteDoubleField("IKReachTranslation", marker->GetReachTranslation());
        file->WriteDoubleField("IKReachRotation", marker->GetReachRotation());
    }
    file->BeginWriteField("Channel");
    file->PutString("Color");
    file->BeginWriteBlock();
    static const char* const kAxes[] = {"X", "Y", "Z"};
    // Each axis gets its own nested channel with one default. For a colour of 1, 0.5, 0 the
    // channels X, Y and Z hold 1, 0.5 and 0.
    for (int axis = 0; axis < 3; ++axis) {
        file->BeginWriteField("Channel");
        file->PutString(kAxes[axis]);
        file->BeginWriteBlock();
        file->WriteDoubleField("Default", rgb[axis]);
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteSkeletonBody(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    auto* skeleton = node != nullptr ? static_cast<KrzSkeleton*>(node->GetNodeAttribute()) : nullptr;
    if (file == nullptr || skeleton == nullptr) return true;
    const std::int32_t type = skeleton->SkeletonType();
    // A type outside the four known values writes no field, not even "Type".
    if (type < 0 || type > 3) return true;
    const bool limb = type == KrzSkeleton::Limb || type == KrzSkeleton::LimbNode;
    file->WriteStringField("Type", type == KrzSkeleton::Limb ? "Limb" : type == KrzSkeleton::LimbNode ? "LimbNode" : "Root");
    // The flags depend on the kind of bone: a limb gets "Skeleton" alone, while the other types
    // get "Null", "Skeleton" and "Root" in this order.
    file->BeginWriteField("TypeFlags");
    if (!limb) file->PutString("Null");
    file->PutString("Skeleton");
    if (!limb) file->PutString("Root");
    file->EndWriteField();
    // The length goes out for Limb but not for LimbNode, though both count as limbs for the flags
    // and the colour.
    if (type == KrzSkeleton::Limb) file->WriteDoubleField("LimbLength", skeleton->LimbLength.GetDouble());
    file->BeginWriteField("Properties");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    file->WriteDoubleField("Size", skeleton->Size.GetDouble());
    if (limb) {
        const KrzColor colour = skeleton->GetLimbColour();
        const double rgb[3] = {colour[0], colour[1], colour[2]};
        file->WriteDouble3Field("Color", rgb);
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteLightBody(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    auto* light = node != nullptr ? static_cast<KrzLight*>(node->GetNodeAttribute()) : nullptr;
    if (file == nullptr || light == nullptr) return true;
    file->WriteStringField("Type", "Light");
    file->WriteStringField("TypeFlags", "Light");
    file->WriteIntField("GeometryVersion", 123);
    file->WriteIntField("LightTypeVersion", 202);
    file->WriteIntField("LightType", light->LightType.GetEnum());
    file->WriteIntField("CastLight", light->CastLightOnObject.GetBool() ? 1 : 0);
    const KrzVectorTemplate3<double> colour = light->Color.GetVector();
    const double rgb[3] = {colour[0], colour[1], colour[2]};
    file->WriteDouble3Field("Color", rgb);
    file->WriteDoubleField("Intensity", light->Intensity.GetDouble());
    // The file's cone angle is the light's outer angle. The inner one has no field in this record.
    file->WriteDoubleField("ConeAngle", light->OuterAngle.GetDouble());
    file->WriteDoubleField("Fog", light->Fog.GetDouble());
    return true;
}

// An optical reference has nothing beyond its type, so the node is not used. The reader makes the
// attribute from the word "Optical" alone.
bool KrzFormatWriterV5::WriteOpticalBody(KrzNode* /*node*/)
{
    KrzFieldFile* file = GetRecordFile();
    if (file == nullptr) return true;
    file->WriteStringField("Type", "Optical");
    file->WriteStringField("TypeFlags", "Marker");
    return true;
}

// Writes a mesh as the separate fields of the older layout, without a "Type" field, which is how
// the reader recognises a mesh. A mesh without control points writes nothing. False means that
// memory ran out while the polygon list was built; the fields written before that stay in the
// file.
bool KrzFormatWriterV5::WriteMeshBody(KrzMesh* mesh)
{
    KrzFieldFile* file = GetRecordFile();
    if (mesh == nullptr || file == nullptr || mesh->ControlPointCount() <= 0) return true;
    // The model's records: materials, textures, shapes, then the further texture layers.
    WriteOlderGeometryFields(mesh);
    // The reader compares this number with 123 and, up to that value, completes the texture lists
    // of further layers. A higher number here would switch that step off for the files of this
    // writer.
    file->WriteIntField("GeometryVersion", 123);
    KrzMatrix pivot;
    mesh->CopyPivot(pivot);
    KrzV7GeometryWriter fields(*file, 0, GetStatus());
    fields.WritePointArray("Vertices", mesh->ControlPointCount(), mesh->ControlPoints(), pivot, false);
    WriteNormalsV5(mesh);
    WriteMaterialAssignation(mesh);
    WriteTextureMode(mesh);
    const int polygonCount = mesh->GetPolygonCount();
    const std::int32_t* corners = mesh->PolygonCornerIndices();
    KrzArray<std::int32_t> encoded;
    // Reserving room for all the corners at once avoids growing the list piece by piece. Should an
    // entry still not fit, the test on Add below ends the method.
    if (!encoded.Reserve(mesh->CornerCount())) return false;
    for (int p = 0; corners != nullptr && p < polygonCount; ++p) {
        const KrzMeshPolygon* polygon = mesh->PolygonRecord(p);
        // A polygon that is empty or whose corners do not lie inside the corner array is skipped,
        // as reading it would go past the array.
        if (polygon == nullptr || polygon->size <= 0 || polygon->firstCorner < 0 ||
            polygon->firstCorner + polygon->size > mesh->CornerCount())
            continue;
        for (int c = 0; c < polygon->size; ++c) {
            const std::int32_t corner = corners[polygon->firstCorner + c];
            // The polygons stand in one list with no sizes, so the last corner of each is marked
            // by its bitwise complement. The polygons 0 1 2 3 and 2 1 4 become 0 1 2 -4 2 1 -5.
            // The complement is used and not the minus sign because index 0 must be markable too:
            // it becomes -1.
            if (encoded.Add(c + 1 == polygon->size ? ~corner : corner) < 0) return false;
        }
    }
    if (encoded.GetCount() > 0) {
        file->BeginWriteField("PolygonVertexIndex");
        KrzPutValues(*file, encoded.GetCount(), encoded.GetAddressAt(0));
        file->EndWriteField();
    }
    WritePolygonGroups(mesh);
    WriteUVInfo(mesh);
    WriteVertexColorInfo(mesh);
    return true;
}

// Writes how the materials are spread over the mesh and one number per entry. Mappings other than
// by point and by polygon are written as "AllSame" with a single entry, and so is a mesh without a
// material element.
bool KrzFormatWriterV5::WriteMaterialAssignation(KrzMesh* mesh)
{
    KrzFieldFile* file = GetRecordFile();
    if (mesh == nullptr || file == nullptr) return false;
    KrzLayerElement* element = mesh->LayerCount() > 0 ? mesh->LayerAt(0)->GetMaterialElement() : nullptr;
    const KrzMappingMode mapping = element != nullptr ? element->GetMappingMode() : KrzMappingMode::AllSame;
    int count = 1;
    const char* word = "AllSame";
    if (mapping == KrzMappingMode::ByControlPoint) {
        count = mesh->ControlPointCount();
        word = "ByVertice";
    } else if (mapping == KrzMappingMode::ByPolygon) {
        count = mesh->GetPolygonCount();
        word = "ByPolygon";
    }
    KrzNode* node = mesh->GetNode(0);
    const int materials = node != nullptr ? node->GetMaterialCount() : 0;
    const KrzReferenceMode reference = element != nullptr ? element->GetReferenceMode() : KrzReferenceMode::Direct;
    const bool indexed = reference == KrzReferenceMode::Index || reference == KrzReferenceMode::IndexToDirect;
    const KrzLayerElementArrayInt* index = element != nullptr ? element->GetIndexArray() : nullptr;
    file->WriteStringField("MaterialAssignation", word);
    file->BeginWriteField("Materials");
    for (int i = 0; i < count; ++i) {
        std::int32_t value = 0;
        // Three cases: a node without materials gives 0; an element without an index gives the
        // last material, so 3 materials give 2; an indexed one gives its index entry, or 0 where
        // the index is missing or too short. The list thus has as many entries as the mapping asks
        // for.
        if (materials > 0) value = !indexed ? materials - 1 : index != nullptr && i < index->Count() ? index->GetAt(i) : 0;
        file->PutInt(value);
    }
    file->EndWriteField();
    return true;
}

// Writes the texture mapping from the first layer that has a texture element. False means that no
// field was written, because there is no such element or its mapping is neither for the whole
// model nor by polygon. WriteMeshBody does not look at the result.
bool KrzFormatWriterV5::WriteTextureMode(KrzMesh* mesh)
{
    KrzFieldFile* file = GetRecordFile();
    if (mesh == nullptr || file == nullptr) return false;
    KrzLayerElementTexture* texture = nullptr;
    for (int l = 0; l < mesh->LayerCount() && texture == nullptr; ++l) texture = mesh->LayerAt(l)->GetTextureElement(KrzTextureChannelFirst);
    if (texture == nullptr) return false;
    if (texture->GetMappingMode() == KrzMappingMode::AllSame) {
        file->WriteStringField("TextureMode", "ByModel");
        return true;
    }
    if (texture->GetMappingMode() != KrzMappingMode::ByPolygon) return false;
    file->WriteStringField("TextureMode", "ByPolygon");
    const KrzLayerElementArrayInt* index = texture->GetIndexArray();
    file->BeginWriteField("TextureId");
    // There must be one number for each polygon, so an index that is missing or too short is
    // filled up with 0.
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) file->PutInt(index != nullptr && p < index->Count() ? index->GetAt(p) : 0);
    file->EndWriteField();
    return true;
}

// Writes the UVs of the first layer. The block and its mapping word are written even for a mesh
// without UVs, so the reader finds a statement that there is no mapping.
bool KrzFormatWriterV5::WriteUVInfo(KrzMesh* mesh)
{
    KrzFieldFile* file = GetRecordFile();
    if (mesh == nullptr || file == nullptr) return false;
    file->BeginWriteField("GeometryUVInfo");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 240);
    KrzLayerElementUV* first = nullptr;
    for (int l = 0; l < mesh->LayerCount() && first == nullptr; ++l) first = mesh->LayerAt(l)->GetUVElement(KrzTextureChannelFirst);
    // The values come from layer 0 alone. If it has UVs, the search above stopped there and both
    // pointers are the same element, so the mapping and the values agree. If just a later layer
    // has them, this stays null and the word below becomes "NoMappingInformation".
    KrzLayerElementUV* base = mesh->LayerCount() > 0 ? mesh->LayerAt(0)->GetUVElement(KrzTextureChannelFirst) : nullptr;
    KrzLayerElementArray* direct = base != nullptr ? base->GetDirectArrayBase() : nullptr;
    const KrzMappingMode mapping = first != nullptr ? first->GetMappingMode() : KrzMappingMode::None;
    // Mapping by polygon corner is called "ByPolygon" in this block, while the vertex colour block
    // calls it "ByPolygonVertex". The two words must not be swapped.
    const char* word = mapping == KrzMappingMode::ByControlPoint    ? "ByVertice"
                       : mapping == KrzMappingMode::ByPolygonVertex ? "ByPolygon"
                                                                    : "NoMappingInformation";
    // This also protects the code below: once the word names a mapping, both the element and its
    // array are known to exist.
    if (direct == nullptr || direct->Count() == 0) word = "NoMappingInformation";
    file->WriteStringField("MappingInformationType", word);
    const bool none = std::strcmp(word, "NoMappingInformation") == 0;
    if (!none && base->GetMappingMode() == KrzMappingMode::ByControlPoint &&
        base->GetReferenceMode() == KrzReferenceMode::IndexToDirect && base->GetIndexArray() != nullptr) {
        // The field has no index by point: one UV per point, looked up through the index (an
        // index outside the UVs gives the first).
        const KrzLayerElementArrayInt* index = base->GetIndexArray();
        file->BeginWriteField("TextureUV");
        for (int i = 0; i < index->Count(); ++i) {
            const std::int32_t at = index->GetAt(i);
            KrzVector2 uv;
            // With 3 UVs and the index 2 0 5, the points get UVs 2, 0 and 0, since 5 lies outside.
            // Each index entry writes exactly one pair, so the UVs stay in step with the points.
            direct->CopyOut(at >= 0 && at < direct->Count() ? at : 0, &uv);
            file->PutDouble(uv.x);
            file->PutDouble(uv.y);
        }
        file->EndWriteField();
    } else if (!none) {
        KrzV7GeometryWriter arrays(*file, 0, GetStatus());
        arrays.WriteElementArrayField("TextureUV", *direct);
        KrzLayerElementArrayInt* index = base->GetIndexArray();
        // The index goes out only for corner mapping and only when it has entries. Otherwise the
        // UVs are taken to stand in the order of the mapping.
        if (mapping == KrzMappingMode::ByPolygonVertex && index != nullptr && index->Count() > 0)
            arrays.WriteElementArrayField("TextureUVVerticeIndex", *index);
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WritePolygonGroups(KrzMesh* mesh)
{
    KrzFieldFile* file = GetRecordFile();
    if (mesh == nullptr || file == nullptr) return false;
    const int count = mesh->GetPolygonCount();
    bool differ = false;
    // The field is written only if some polygon differs in group from the first one. The loop
    // starts at 1, so a mesh with no polygon or just one writes nothing, and neither does a mesh
    // whose polygons share one group, whatever its number.
    for (int p = 1; p < count && !differ; ++p) differ = mesh->PolygonGroupOf(p) != mesh->PolygonGroupOf(0);
    if (!differ) return false;
    file->BeginWriteField("PolygonGroup");
    for (int p = 0; p < count; ++p) file->PutInt(mesh->PolygonGroupOf(p));
    file->EndWriteField();
    return true;
}

// Writes the normals of the first layer that has them and returns, so further layers are not
// written. The pivot's turn is worked into the values when there is one. False means that there
// was nothing to write or that memory ran out, in which case the status is set.
bool KrzFormatWriterV5::WriteNormalsV5(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return false;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        KrzLayerElementNormal* normals = geometry->LayerAt(l)->GetNormalElement();
        KrzLayerElementArray* direct = normals != nullptr ? normals->GetDirectArrayBase() : nullptr;
        if (direct == nullptr) continue;
        KrzMatrix pivot;
        geometry->CopyPivot(pivot);
        KrzV7GeometryWriter arrays(*file, 0, GetStatus());
        // The tolerance lets a pivot that is off by rounding alone take the short way, which
        // writes the stored values unchanged.
        if (pivot.IsIdentity(1e-6)) {
            arrays.WriteVectorComponentsField("Normals", *direct, 3, 0);
            return true;
        }
        // Normals are directions: they turn with the pivot's rotation and take none of its
        // translation or scaling.
        const KrzMatrix rotation(KrzVector4(0.0, 0.0, 0.0, 0.0), pivot.GetRotation(), KrzVector4(1.0, 1.0, 1.0, 0.0));
        KrzArray<double> values;
        // The room for three values per normal is made up front and checked here, so the Add calls
        // in the loop run within it and are not tested.
        if (!values.Reserve(direct->Count() * 3)) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        for (int i = 0; i < direct->Count(); ++i) {
            KrzVector4 normal;
            direct->CopyOut(i, &normal);
            normal.w = 0.0;
            const KrzVector4 turned = rotation.TransformPoint(normal);
            values.Add(turned.x);
            values.Add(turned.y);
            values.Add(turned.z);
        }
        file->BeginWriteField("Normals");
        // The count is the number of normals and the 3 is the number of values in each; the array
        // holds the product of the two.
        KrzPutValues(*file, direct->Count(), values.GetAddressAt(0), 3);
        file->EndWriteField();
        return true;
    }
    return false;
}

// Writes the colours of the first layer that has them, provided the count fits the geometry. The
// check runs before the field is opened, so a false return leaves no half-written block.
// ReadVertexColorInfo makes the same count test and would empty colours that fail it.
bool KrzFormatWriterV5::WriteVertexColorInfo(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr) return false;
    KrzLayerElementVertexColor* colours = nullptr;
    for (int l = 0; l < geometry->LayerCount() && colours == nullptr; ++l) colours = geometry->LayerAt(l)->GetVertexColorElement();
    if (colours == nullptr) return false;
    const KrzMesh* mesh = KrzCastToMesh(geometry);
    // Stays -1 for a mapping this field has no word for. No array has that count, so such an
    // element is not written.
    std::int64_t needed = -1;
    const char* mappingName = nullptr;
    if (colours->GetMappingMode() == KrzMappingMode::ByControlPoint) {
        needed = geometry->ControlPointCount();
        mappingName = "ByVertice";
    } else if (colours->GetMappingMode() == KrzMappingMode::ByPolygonVertex && mesh != nullptr) {
        needed = mesh->CornerCount();
        mappingName = "ByPolygonVertex";
    }
    KrzLayerElementArray* direct = colours->GetDirectArrayBase();
    KrzLayerElementArrayInt* index = colours->GetIndexArray();
    const KrzReferenceMode reference = colours->GetReferenceMode();
    // The list that runs along the geometry must have the right length: the colours in Direct
    // mode, the index in IndexToDirect mode. For a mesh of 8 points mapped by point, 8 direct
    // colours fit, and so do 2 colours with an index of 8 entries.
    const bool fits = direct != nullptr && index != nullptr &&
                      ((reference == KrzReferenceMode::Direct && direct->Count() == needed) ||
                       (reference == KrzReferenceMode::IndexToDirect && index->Count() == needed));
    if (mappingName == nullptr || !fits) return false;
    file->BeginWriteField("VertexColorInfo");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    file->WriteStringField("MappingInformationType", mappingName);
    KrzV7GeometryWriter arrays(*file, 0, GetStatus());
    arrays.WriteElementArrayField("Colors", *direct);
    if (reference == KrzReferenceMode::IndexToDirect) arrays.WriteElementArrayField("ColorIndex", *index);
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteShape(KrzShape* shape, const char* name, KrzGeometry* base)
{
    KrzFieldFile* file = GetRecordFile();
    if (shape == nullptr || base == nullptr || file == nullptr) return false;
    return KrzV6WriteShapeRecord(*file, *shape, name, *base, true);
}

// Writes a "Shape" record for each channel that has a target and passes over the others. A
// geometry without a blend shape is no failure, and true is returned.
bool KrzFormatWriterV5::WriteShapes(KrzGeometry* geometry)
{
    if (geometry == nullptr || geometry->DeformerCount(KrzDeformer::TypeBlendShape) <= 0) return true;
    // The first blend shape only, the first target of each channel.
    const auto* blendShape = static_cast<const KrzBlendShape*>(geometry->DeformerAt(0, KrzDeformer::TypeBlendShape));
    const int channels = blendShape != nullptr ? blendShape->ChannelCount() : 0;
    for (int c = 0; c < channels; ++c) {
        const KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
        KrzShape* target = channel != nullptr ? channel->TargetAt(0) : nullptr;
        if (target != nullptr) WriteShape(target, target->GetName(), geometry);
    }
    return true;
}

namespace {

void PutPair(KrzFieldFile& file, const char* name, std::int32_t a, std::int32_t b)
{
    file.BeginWriteField(name);
    file.PutInt(a);
    file.PutInt(b);
    file.EndWriteField();
}

const char* SurfaceForm(std::int32_t type) noexcept
{
    return KrzV7SurfaceFormWord(type);
}

std::int32_t NodeMaterialCount(KrzGeometry& geometry)
{
    // The count comes from the first node that holds the geometry; a geometry without a node
    // counts as having no materials.
    KrzNode* node = geometry.GetNode(0);
    return node != nullptr ? node->GetMaterialCount() : 0;
}

} // namespace

// Writes a NURBS surface: type, shared model records, orders, counts, forms, points,
// multiplicities and knots. In the pairs the U value stands before the V value. A direction
// without multiplicities or knots is left out, while the other is still written.
bool KrzFormatWriterV5::WriteNurbsBody(KrzNurbs* nurbs)
{
    KrzFieldFile* file = GetRecordFile();
    if (nurbs == nullptr || file == nullptr) return true;
    file->WriteStringField("Type", "Nurb");
    WriteOlderGeometryFields(nurbs);
    // This number steers the reading: the reader hands it to the version 7 field reader, which
    // treats "Closed" as periodic up to and including 100.
    file->WriteIntField("NurbVersion", 100);
    file->BeginWriteField("SurfaceDisplay");
    file->PutInt(nurbs->GetDisplayMode());
    file->PutInt(nurbs->GetUStep());
    file->PutInt(nurbs->GetVStep());
    file->EndWriteField();
    PutPair(*file, "NurbOrder", nurbs->GetUOrder(), nurbs->GetVOrder());
    PutPair(*file, "Dimensions", nurbs->GetUCount(), nurbs->GetVCount());
    PutPair(*file, "Step", nurbs->GetUStep(), nurbs->GetVStep());
    file->BeginWriteField("Form");
    file->PutString(SurfaceForm(nurbs->GetUType()));
    file->PutString(SurfaceForm(nurbs->GetVType()));
    file->EndWriteField();
    KrzMatrix pivot;
    nurbs->CopyPivot(pivot);
    KrzV7GeometryWriter(*file, 0, GetStatus()).WritePointArray("Points", nurbs->ControlPointCount(), nurbs->ControlPoints(), pivot, true);
    const std::int32_t* multiplicities[2] = {nurbs->UMultiplicities(), nurbs->VMultiplicities()};
    const int counts[2] = {nurbs->GetUCount(), nurbs->GetVCount()};
    const char* names[2] = {"MultiplicityU", "MultiplicityV"};
    for (int d = 0; d < 2; ++d) {
        if (counts[d] <= 0 || multiplicities[d] == nullptr) continue;
        file->BeginWriteField(names[d]);
        KrzPutValues(*file, counts[d], multiplicities[d]);
        file->EndWriteField();
    }
    const double* knots[2] = {nurbs->UKnots(), nurbs->VKnots()};
    const int totals[2] = {nurbs->UKnotTotal(), nurbs->VKnotTotal()};
    const int stored[2] = {nurbs->UKnotCount(), nurbs->VKnotCount()};
    const char* knotNames[2] = {"KnotVectorU", "KnotVectorV"};
    for (int d = 0; d < 2; ++d) {
        // The smaller of the two counts is used, so the write stays inside the stored knots: a
        // total of 10 with 8 stored writes 8.
        const int total = totals[d] <= stored[d] ? totals[d] : stored[d];
        if (total <= 0 || knots[d] == nullptr) continue;
        file->BeginWriteField(knotNames[d]);
        KrzPutValues(*file, total, knots[d]);
        file->EndWriteField();
    }
    file->WriteIntField("Materials", NodeMaterialCount(*nurbs));
    return true;
}

// Writes a patch much as WriteNurbsBody writes a NURBS surface, but with the patch type words in
// place of the orders and with closed and capped flags in place of multiplicities and knots.
bool KrzFormatWriterV5::WritePatchBody(KrzPatch* patch)
{
    KrzFieldFile* file = GetRecordFile();
    if (patch == nullptr || file == nullptr) return true;
    file->WriteStringField("Type", "Patch");
    WriteOlderGeometryFields(patch);
    file->WriteIntField("PatchVersion", 100);
    file->BeginWriteField("SurfaceDisplay");
    file->PutInt(patch->GetDisplayMode());
    file->PutInt(patch->GetUStep());
    file->PutInt(patch->GetVStep());
    file->EndWriteField();
    file->BeginWriteField("PatchType");
    for (const std::int32_t type : {patch->GetUType(), patch->GetVType()}) {
        // A type without a word adds nothing to the field, which then holds fewer than two values.
        if (const char* word = KrzV7PatchTypeWord(type)) file->PutString(word);
    }
    file->EndWriteField();
    PutPair(*file, "Dimensions", patch->GetUCount(), patch->GetVCount());
    PutPair(*file, "Step", patch->GetUStep(), patch->GetVStep());
    PutPair(*file, "Closed", patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0);
    // The two flags of a capped pair are the two ends of one direction, 0 and 1, and not U and V
    // as in the pairs above.
    PutPair(*file, "UCapped", patch->GetUCapped(0) ? 1 : 0, patch->GetUCapped(1) ? 1 : 0);
    PutPair(*file, "VCapped", patch->GetVCapped(0) ? 1 : 0, patch->GetVCapped(1) ? 1 : 0);
    KrzMatrix pivot;
    patch->CopyPivot(pivot);
    KrzV7GeometryWriter(*file, 0, GetStatus()).WritePointArray("Points", patch->ControlPointCount(), patch->ControlPoints(), pivot, false);
    file->WriteIntField("Materials", NodeMaterialCount(*patch));
    return true;
}

// Writes the limits block with as little as the reader needs. The three auto flags always go out;
// a kind that is automatic writes nothing more, and the others write just what differs from the
// rest values.
bool KrzFormatWriterV5::WriteModelLimits(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    KrzNodeRangeLimits limits(node);
    bool automatic[3];
    // The flags are read once and kept, so the parts of the block below agree on which kinds are
    // written.
    for (int kind = 0; kind < 3; ++kind) automatic[kind] = limits.GetAuto(kind);
    file->BeginWriteField("Limits");
    file->BeginWriteBlock();
    static const char* const kAuto[] = {"TAuto", "RAuto", "SAuto"};
    static const char* const kEnable[] = {"TEnable", "REnable", "SEnable"};
    for (int kind = 0; kind < 3; ++kind) file->WriteIntField(kAuto[kind], automatic[kind] ? 1 : 0);
    for (int kind = 0; kind < 3; ++kind) {
        if (!automatic[kind]) file->WriteIntField(kEnable[kind], limits.GetEnable(kind) ? 1 : 0);
    }
    // Each value only when it differs from its rest value (1 for scaling, else 0).
    static const char* const kLetters[3] = {"T", "R", "S"};
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    // One body serves the default, minimum and maximum vectors, with the getter passed as a
    // pointer to member. The field name is put together from letter, axis and suffix: kind 2, axis
    // 1 and "Max" give "SYMax".
    auto writeVectors = [&](const char* suffix, KrzVector4 (KrzNodeRangeLimits::*get)(int) const noexcept) {
        for (int kind = 0; kind < 3; ++kind) {
            if (automatic[kind]) continue;
            const KrzVector4 value = (limits.*get)(kind);
            const double components[3] = {value.x, value.y, value.z};
            const double rest = kind == 2 ? 1.0 : 0.0;
            for (int axis = 0; axis < 3; ++axis) {
                // The comparison is exact on purpose: a scale of 1.0001 is still written, and just
                // a value that the reader's fallback restores without loss is omitted.
                if (components[axis] == rest) continue;
                const KrzString name = KrzString(kLetters[kind]) + kAxes[axis] + suffix;
                file->WriteDoubleField(name.Text(), components[axis]);
            }
        }
    };
    writeVectors("Default", &KrzNodeRangeLimits::GetDefault);
    writeVectors("Min", &KrzNodeRangeLimits::GetMin);
    writeVectors("Max", &KrzNodeRangeLimits::GetMax);
    // These fields describe the rotation limit alone, so they depend on the flag of kind 1. The
    // values left out are those ReadModelLimits assumes for a missing field.
    if (!automatic[1]) {
        if (limits.GetRotationType() != 1) file->WriteIntField("RType", limits.GetRotationType());
        if (limits.GetRotationClampType() != 0) file->WriteIntField("RClampType", limits.GetRotationClampType());
        const KrzVector4 axis = limits.GetRotationAxis();
        const double components[3] = {axis.x, axis.y, axis.z};
        for (int a = 0; a < 3; ++a) {
            if (components[a] != 0.0) file->WriteDoubleField((KrzString("R") + kAxes[a] + "Axis").Text(), components[a]);
        }
        if (limits.GetAxisLength() != 1.0) file->WriteDoubleField("AxisLen", limits.GetAxisLength());
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteModelTargets(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    auto differs = [](const KrzVector4& v) {
        // A component has to be more than 0.000001 away from zero to count. A rotation of 5e-7
        // left over from rounding is not written and reads back as zero.
        return v.x > 1e-6 || v.x < -1e-6 || v.y > 1e-6 || v.y < -1e-6 || v.z > 1e-6 || v.z < -1e-6;
    };
    // The two rotations are written only together with a look-at target. Without one they are left
    // out even when they are not zero.
    if (KrzNode* target = node->GetTarget()) {
        file->WriteStringField("LookAtModel", target->GetNameWithNameSpace().Text());
        const KrzVector4& rotation = node->GetPostTargetRotation();
        const KrzVector4& up = node->GetTargetUpVector();
        const double rotationValues[3] = {rotation.x, rotation.y, rotation.z};
        const double upValues[3] = {up.x, up.y, up.z};
        if (differs(rotation)) file->WriteDouble3Field("PostTargetRotation", rotationValues);
        if (differs(up)) file->WriteDouble3Field("UpTargetRotation", upValues);
    }
    // The up-vector target does not depend on the look-at target and is written whenever there is
    // one.
    if (KrzNode* upTarget = node->GetTargetUp()) file->WriteStringField("UpVectorModel", upTarget->GetNameWithNameSpace().Text());
    return true;
}

namespace {

// The property name without one data-type suffix (" (Bool)", " (Number)", " (Color)",
// " (Integer)", " (Vector)", the first that ends the name).
KrzString WithoutTypeSuffix(const KrzString& name)
{
    static const char* const kSuffixes[] = {" (Bool)", " (Number)", " (Color)", " (Integer)", " (Vector)"};
    const std::size_t length = std::strlen(name.Text());
    for (const char* suffix : kSuffixes) {
        const std::size_t cut = std::strlen(suffix);
        // "Speed (Number)" has 14 characters and the suffix 9, so the first 5, "Speed", are kept.
        // The length test comes first, since a name shorter than the suffix would make the pointer
        // start before the text. A single suffix is removed.
        if (length >= cut && std::strcmp(name.Text() + length - cut, suffix) == 0) return KrzString(name.Text(), length - cut);
    }
    return name;
}

} // namespace

// Writes the two lists of animated entries and then a block for each user property. The property's
// name is stripped of its type suffix in the lists and in the block alike, so the names match each
// other in the file. False means that the list of user properties could not be built.
bool KrzFormatWriterV5::WriteAnimatedProperties(KrzNode* node)
{
    KrzFieldFile* file = GetRecordFile();
    if (node == nullptr || file == nullptr) return true;
    constexpr std::uint32_t kUserDefined = 0x10;
    // The transform entries always, then those whose properties have curves.
    static const char* const kMembers[] = {"mTranslationProperty", "mRotationProperty", "mScalingProperty"};
    static const char* const kNames[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    // The arrays hold bare pointers, so the texts that CollectAnimatedEntries gives must last
    // until both lists below are written.
    KrzArray<const char*> animatedMembers;
    KrzArray<const char*> animatedNames;
    CollectAnimatedEntries(node, animatedMembers, animatedNames);
    // The user properties are gathered once before anything is written. The lists and the blocks
    // then have the same properties in the same order, and a shortage of memory leaves no
    // half-written field.
    KrzArray<KrzProperty> user;
    for (KrzProperty property = node->GetFirstProperty(); property.IsValid(); property = node->GetNextProperty(property)) {
        if (property.GetFlag(kUserDefined) && user.Add(property) < 0) return false;
    }
    // Both fields hold the same entries in the same order, the first by member name and the second
    // by shown name. Entry 0 is "mTranslationProperty" in one and "Lcl Translation" in the other.
    // User properties have just one name and appear under it in both.
    for (const char* field : {"AnimatedProperty", "Animated"}) {
        const bool members = std::strcmp(field, "AnimatedProperty") == 0;
        file->BeginWriteField(field);
        for (int i = 0; i < 3; ++i) file->PutString(members ? kMembers[i] : kNames[i]);
        for (int i = 0; i < animatedMembers.GetCount(); ++i) file->PutString(members ? animatedMembers[i] : animatedNames[i]);
        for (int i = 0; i < user.GetCount(); ++i) file->PutString(WithoutTypeSuffix(user[i].GetName()).Text());
        file->EndWriteField();
    }
    for (int i = 0; i < user.GetCount(); ++i) {
        const KrzProperty& property = user[i];
        file->BeginWriteField("UserProperty");
        file->BeginWriteBlock();
        file->WriteStringField("Name", WithoutTypeSuffix(property.GetName()).Text());
        const char* type = property.GetPropertyDataType().GetName();
        file->WriteStringField("Type", type != nullptr ? type : "");
        file->WriteStringField("Label", property.GetLabel(true).Text());
        // The value in the forms the reader takes; without it a read would leave it at zero.
        const KrzTypeCode code = property.GetType();
        // The form of the value follows the property's type: a flag becomes 0 or 1, and a
        // four-part vector is written with its first three parts. A type outside these branches
        // gets no "Value" field.
        if (code == KrzTypeCode::Bool || code == KrzTypeCode::Integer) {
            file->WriteIntField("Value", code == KrzTypeCode::Bool ? (property.GetBool() ? 1 : 0) : property.GetInt());
        } else if (code == KrzTypeCode::Float || code == KrzTypeCode::Number) {
            file->WriteDoubleField("Value", property.GetDouble());
        } else if (code == KrzTypeCode::Vector || code == KrzTypeCode::Vector4) {
            const KrzVectorTemplate3<double> value = property.GetVector();
            const double values[3] = {value[0], value[1], value[2]};
            file->WriteDoublesField("Value", values, 3);
        }
        // A limit the property does not hold is an infinite one.
        const double lower = property.HasLowerLimit() ? property.GetLowerLimit() : -std::numeric_limits<double>::infinity();
        const double upper = property.HasUpperLimit() ? property.GetUpperLimit() : std::numeric_limits<double>::infinity();
        // An infinite limit is the same as none and is not written, so a property bounded on one
        // side has just "Min" or just "Max" in its block.
        if (lower > -std::numeric_limits<double>::infinity()) file->WriteDoubleField("Min", lower);
        if (upper < std::numeric_limits<double>::infinity()) file->WriteDoubleField("Max", upper);
        file->EndWriteBlockAndField();
    }
    return true;
}


} // namespace krzsdk
