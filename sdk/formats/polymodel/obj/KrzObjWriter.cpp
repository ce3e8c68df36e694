// The OBJ and MTL writer.
#include "formats/polymodel/obj/KrzObjWriter.h"

#include "formats/polymodel/KrzExportDeformation.h"
#include "formats/polymodel/KrzPolyModelScene.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzGeometry.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectNameRecord.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// Turns a scene's meshes into an OBJ file plus an MTL library, with textures copied beside them.
// CreateFile opens the OBJ, WriteDocument fills both files and CloseFile puts them in place of the
// old ones, in that order. WriteDocument walks the node tree twice: the first pass triangulates
// and finds out whether materials are needed, the second writes the groups. Three counters shared
// by the meshes carry the file-wide v, vt and vn numbering, and a list of material and texture
// pairs keeps one MTL block per pair. Write errors are gathered in the files' failed state and
// turned into a status at the end.
constexpr const char* kTriangulateOption = "Export|AdvOptGrp|FileFormat|Obj|Triangulate";
constexpr const char* kDeformationOption = "Export|AdvOptGrp|FileFormat|Obj|Deformation";
constexpr int kDiffuseChannel = KrzTextureChannelFirst;

// A read lock on an index array for the length of a mesh: values by position, -1 outside.
class IndexView {
public:
    // Takes the lock once, so the per-polygon lookups in WriteMesh read plain memory. A null array
    // is legal and stands for an element with no indices.
    explicit IndexView(KrzLayerElementArrayInt* array) noexcept : mArray(array)
    {
        if (mArray == nullptr) return;
        mCount = mArray->Count();
        if (mCount > 0) mBuffer = mArray->GetLocked(KrzLayerElementArray::ReadAccess);
        // A lock that fails leaves the count at 0, so At answers -1 for each position and does not
        // read through the null buffer.
        if (mBuffer == nullptr) mCount = 0;
    }
    ~IndexView()
    {
        if (mBuffer != nullptr) mArray->Release(mBuffer);
    }
    // A copy would hold the same buffer and release the one lock twice.
    IndexView(const IndexView&) = delete;
    IndexView& operator=(const IndexView&) = delete;

    // Tells "no index array" from "index out of range": WriteMesh uses the corner position itself
    // in the first case, while At gives -1 in the second. An empty array still exists.
    bool Exists() const noexcept { return mArray != nullptr; }
    std::int32_t At(std::int64_t i) const noexcept
    {
        return i >= 0 && i < mCount ? static_cast<const std::int32_t*>(mBuffer)[i] : -1;
    }

private:
    KrzLayerElementArrayInt* mArray;
    void* mBuffer = nullptr;
    int mCount = 0;
};

// False for a missing element and for one whose values are addressed directly. WriteMesh then
// builds its IndexView on null.
bool IndexedReference(const KrzLayerElement* element) noexcept
{
    return element != nullptr && (element->GetReferenceMode() == KrzReferenceMode::Index ||
                                  element->GetReferenceMode() == KrzReferenceMode::IndexToDirect);
}

// A missing element maps as None, which fails the mapping tests in WriteMesh, so the callers need
// no null check of their own.
KrzMappingMode MappingOf(const KrzLayerElement* element) noexcept
{
    return element != nullptr ? element->GetMappingMode() : KrzMappingMode::None;
}

// A colour property times its factor property (1 when the factor is missing).
bool ScaledColour(KrzObject* material, const char* colourName, const char* factorName, double out[3]) noexcept
{
    const KrzProperty colour = material->FindProperty(colourName);
    // Returning false leaves `out` untouched, and the MTL line for this colour is left out
    // altogether, not written as black.
    if (!colour.IsValid()) return false;
    const KrzVectorTemplate3<double> value = colour.GetVector();
    const KrzProperty factorProperty = material->FindProperty(factorName);
    const double factor = factorProperty.IsValid() ? factorProperty.GetDouble() : 1.0;
    // For example, a red of 0.8 with a factor of 0.5 is written as 0.4.
    for (int i = 0; i < 3; ++i) out[i] = value[i] * factor;
    return true;
}

} // namespace

KrzObjWriter::KrzObjWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status)
{}

KrzObjWriter::KrzObjWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status)
{
    // Without an exporter no tree is set here; WriteDocument falls back to its built-in option
    // values when it finds no settings tree.
    if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
}

KrzObjWriter::~KrzObjWriter()
{
    // An export that never reached CloseFile leaves the old files as they were.
    mObjFile.Abandon();
    mMtlFile.Abandon();
    CloseMaterialFile();
}

bool KrzObjWriter::CreateFile(const char* name)
{
    // Creating a second file drops the unfinished first one; its content does not replace the old
    // file of that name.
    if (mObjFile.IsOpen()) mObjFile.Abandon();
    // Memory that runs short on the way (the folder, the temporary file's name, the copy of the
    // path the library is named after) fails the creation as such, not as a file not opened.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString folder = KrzPathGetFolderName(name != nullptr ? name : "");
    if (!folder.IsEmpty()) KrzCreateDirectoryTree(folder.Text());
    const bool opened = name != nullptr && mObjFile.Open(name);
    if (opened) mObjPath = name;
    // Two checks catch a lost path: the mark sees allocations that failed since it was taken, and
    // the comparison sees a stored path that differs from the name given. The path has to be right
    // because the MTL name and the texture folder are derived from it.
    if (KrzAllocationFailedSince(memory) || (opened && mObjPath != name)) {
        mObjFile.Abandon();
        mObjPath.Clear();
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (!opened) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    return true;
}

bool KrzObjWriter::CloseFile()
{
    // Both files are finished before either replaces its old one: a failure keeps both old files.
    const bool hasObj = mObjFile.IsOpen();
    const bool hasMtl = mMtlFile.IsOpen();
    bool written = true;
    // `written` starts as true, so a file that is not open counts as no failure. With neither file
    // open the call succeeds.
    if (hasMtl) written = mMtlFile.Finish();
    // Finish stands before `&& written` so that the OBJ is finished even when the MTL has already
    // failed.
    if (hasObj) written = mObjFile.Finish() && written;
    // The library goes in first, so a new OBJ does not take its place before the MTL it names.
    if (written && hasMtl) written = mMtlFile.Commit();
    if (written && hasObj) written = mObjFile.Commit();
    if (!written) {
        mMtlFile.Abandon();
        mObjFile.Abandon();
        KrzStatus* status = GetStatus();
        // An error recorded earlier says more than "File not written", so it is kept.
        if (status != nullptr && status->code == KrzStatusCode::Success)
            status->SetCode(KrzStatusCode::UnknownError, "File not written");
    }
    mObjPath.Clear();
    return written;
}

bool KrzObjWriter::IsOpen()
{
    return mObjFile.IsOpen();
}

void KrzObjWriter::PrepareScene(KrzScene* scene)
{
    if (scene == nullptr) return;
    // Names have to be settled before writing starts, because WriteMesh puts node names on the "g"
    // lines and MakeMaterialName starts from material names.
    KrzSceneRenamer(scene).Rename(3);
    // PrepareNodes and WriteMesh look up materials and textures through the layer elements, so
    // this step must come before both. RestoreScene turns the elements back into connections after
    // the write.
    KrzPolyModelConnectionsToElements(scene);
}

void KrzObjWriter::RestoreScene(KrzScene* scene)
{
    KrzPolyModelElementsToConnections(scene);
}

void KrzObjWriter::AddDetail(const char* text) noexcept
{
    KrzPolyModelAddFileDetail(GetManager(), text);
}

// Gives the name for one "newmtl" block. It is made unique against the names handed out before,
// since one material used with two textures needs two blocks with different names.
KrzString KrzObjWriter::MakeMaterialName(const char* name) noexcept
{
    KrzString text(name != nullptr ? name : "");
    const int blank = text.Find(' ');
    if (blank >= 0) text.CharAt(blank) = '_';
    KrzObjectNameRecord record(text.Text());
    mMaterialNames.MakeUnique(record);
    return record.GetName();
}

// --- Scene preparation -------------------------------------------------------------------------------

void KrzObjWriter::PrepareNodes(KrzNode* root) noexcept
{
    KrzGeometryOps operations(GetManager());
    // An explicit stack replaces recursion, so a deep hierarchy does not use up the call stack.
    // Children are pushed last to first and popped first to last, which gives parents before
    // children in sibling order.
    KrzArray<KrzNode*> stack;
    if (root != nullptr) stack.Add(root);
    while (stack.GetCount() > 0) {
        KrzNode* node = stack.RemoveLast();
        // A false Step means the user cancelled. The walk just stops here; WriteDocument asks the
        // progress object later and sets the status.
        if (!mProgress.Step(1.0, node->GetName())) return;
        KrzNodeAttribute* attribute = node->GetNodeAttribute();
        if (attribute != nullptr) {
            const KrzNodeAttributeKind kind = attribute->GetAttributeType();
            if (kind == KrzNodeAttributeKind::Mesh || kind == KrzNodeAttributeKind::Nurbs ||
                kind == KrzNodeAttributeKind::Patch) {
                // WriteNode writes mesh attributes and passes over other kinds, so NURBS and
                // patches reach the file only as the meshes made from them here.
                operations.TriangulateAttribute(attribute, true, false);
                // The attribute is fetched from the node again after the triangulation; the
                // pointer taken above may no longer be the node's attribute.
                auto* geometry = KrzPolyModelCast<KrzLayerContainer>(node->GetNodeAttribute());
                // One node with a material or a diffuse texture is enough to switch on the MTL
                // file for the whole scene. Meshes without a material then get the default one.
                if (node->GetMaterialCount() > 0 || (geometry != nullptr && geometry->TextureCount(0, kDiffuseChannel) > 0))
                    mMaterialsNeeded = true;
            }
        }
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = node->GetChild(i)) stack.Add(child);
        }
    }
}

// --- Materials -----------------------------------------------------------------------------------------

bool KrzObjWriter::OpenMaterialFile() noexcept
{
    // Only the file name is lower-cased: a folder of the path keeps its case.
    const KrzString folder = KrzPathGetFolderName(mObjPath.Text());
    // Lower-casing also lets the search below find an extension in capitals: "Scene.OBJ" becomes
    // "scene.obj" and then "scene.mtl".
    KrzString fileName = KrzPathGetFileName(mObjPath.Text(), true).ToLower();
    const int extension = fileName.FindText(".obj");
    const KrzString separator = folder.IsEmpty() ? KrzString() : KrzString("/");
    if (extension < 0) {
        mMtlName = folder + separator + fileName;
        return false;
    }
    fileName.ReplaceFirst(".obj", ".mtl", extension);
    const KrzString path = folder + separator + fileName;
    if (!mMtlFile.Open(path.Text())) {
        mMtlName = path;
        return false;
    }
    // The bare name goes on the "mtllib" line, as the library lies in the OBJ's own folder. The
    // pair can then be moved together without breaking the reference.
    mMtlName = fileName;
    mMtlFile.Write("# \n# Fennick material file\n# Created with Morvell KRZ\n# \n");
    return true;
}

// Frees the pair entries and the lookup; the MTL file itself stays open until CloseFile commits it
// or it is abandoned. The entries were built with placement new on KrzMalloc memory, so each needs
// its destructor call and then KrzFree. A second call finds an empty list and does nothing.
void KrzObjWriter::CloseMaterialFile() noexcept
{
    for (MaterialEntry* entry : mMaterialList) {
        if (entry == nullptr) continue;
        entry->~MaterialEntry();
        KrzFree(entry);
    }
    mMaterialList.Free();
    mMaterialHeads.Clear();
}

// Returns the entry for a material and texture pair, writing its MTL block the first time the pair
// is seen. Null means no material or no memory, and the caller then writes no "usemtl" line.
const KrzObjWriter::MaterialEntry* KrzObjWriter::UseMaterialPair(KrzSurfaceMaterial* material, KrzTexture* texture) noexcept
{
    if (material == nullptr) return nullptr;
    void* head = mMaterialHeads.Find(material);
    // The map holds list index + 1 as a pointer, because a null result must mean "not found". The
    // first entry has index 0, is stored as 1, and comes back as 1 - 1 = 0.
    std::int32_t index = head != nullptr ? static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(head)) - 1 : -1;
    std::int32_t last = -1;
    // Entries of one material form a chain through `next`, ended by -1. If a material was used
    // with textures A and B, its chain has two entries, and a search for C ends with `last` on B's
    // entry, where the new one is linked.
    for (; index >= 0; index = mMaterialList[index]->next) {
        if (mMaterialList[index]->texture == texture) return mMaterialList[index];
        last = index;
    }
    void* memory = KrzMalloc(sizeof(MaterialEntry));
    if (memory == nullptr) return nullptr;
    auto* entry = ::new (memory) MaterialEntry{material, texture, MakeMaterialName(material->GetName()), -1};
    // Once added, the entry belongs to the list and is freed by CloseMaterialFile. Before that, a
    // failed Add has to free it on the spot.
    const int added = mMaterialList.Add(entry);
    if (added < 0) {
        entry->~MaterialEntry();
        KrzFree(entry);
        return nullptr;
    }
    if (last >= 0) {
        // Only the first pair of a material goes into the map; later ones hang on the chain, so
        // the head index does not change.
        mMaterialList[last]->next = added;
    } else if (!mMaterialHeads.Insert(material, reinterpret_cast<void*>(std::intptr_t(added) + 1))) {
        return nullptr;
    }
    WriteMaterialBlock(entry->name, material, texture);
    return entry;
}

void KrzObjWriter::WriteMaterialBlock(const KrzString& name, KrzSurfaceMaterial* material, KrzTexture* texture) noexcept
{
    // Without an open library the block is skipped, but the pair keeps its entry and name.
    if (!mMtlFile.IsOpen() || material == nullptr) return;
    mMtlFile.Write("\nnewmtl ");
    mMtlFile.Write(name);
    mMtlFile.WriteChar('\n');
    auto* fileTexture = KrzPolyModelCast<KrzFileTexture>(texture);
    if (fileTexture != nullptr && fileTexture->GetTextureUse() == KrzTextureUse::Standard) {
        // The copy is placed beside the OBJ because the "map_Kd" line below gives the file name
        // without a folder.
        CopyTextureFile(fileTexture->GetFileName());
        mMtlFile.Write("map_Kd ");
        mMtlFile.Write(KrzPathGetFileName(fileTexture->GetFileName(), true));
        mMtlFile.WriteChar('\n');
    }
    double colour[3];
    const auto writeColour = [&](const char* keyword, const char* colourName, const char* factorName) {
        if (ScaledColour(material, colourName, factorName, colour))
            mMtlFile.Print("%s %lf %lf %lf\n", keyword, colour[0], colour[1], colour[2]);
    };
    // Opacity goes on a "d" line: 1 - the average transparent colour times the factor.
    const auto transparency = [&](double& value) {
        // Either property alone is enough. Colour (0.2, 0.4, 0.6) averages 0.4; with a factor of
        // 0.5 the value is 0.2, and the "d" line reads 0.8. A factor of 0.25 without a colour
        // gives 1.0 * 0.25, so "d" is 0.75.
        const KrzProperty colourProperty = material->FindProperty("TransparentColor");
        const KrzProperty factorProperty = material->FindProperty("TransparencyFactor");
        if (!colourProperty.IsValid() && !factorProperty.IsValid()) return false;
        double average = 1.0;
        if (colourProperty.IsValid()) {
            const KrzVectorTemplate3<double> c = colourProperty.GetVector();
            average = (c[0] + c[1] + c[2]) / 3.0;
        }
        value = average * (factorProperty.IsValid() ? factorProperty.GetDouble() : 1.0);
        return true;
    };
    // Stays 0 when the material has neither transparency property, so the Phong and Lambert
    // branches then write a fully opaque "d" of 1.
    double transparent = 0.0;
    // Phong is tested before Lambert: a material that passes both casts would otherwise lose its
    // "Ks" and "Ns" lines.
    if (auto* phong = KrzPolyModelCast<KrzSurfacePhong>(material)) {
        writeColour("Ka", "AmbientColor", "AmbientFactor");
        writeColour("Kd", "DiffuseColor", "DiffuseFactor");
        writeColour("Ks", "SpecularColor", "SpecularFactor");
        mMtlFile.Write("illum 2\n");
        mMtlFile.Print("Ns %lf\n", phong->ShininessExponent.GetDouble());
        transparency(transparent);
        mMtlFile.Print("d %lf\n", 1.0 - transparent);
    } else if (KrzPolyModelCast<KrzSurfaceLambert>(material) != nullptr) {
        writeColour("Ka", "AmbientColor", "AmbientFactor");
        writeColour("Kd", "DiffuseColor", "DiffuseFactor");
        mMtlFile.Write("illum 1\n");
        transparency(transparent);
        mMtlFile.Print("d %lf\n", 1.0 - transparent);
    } else {
        writeColour("Ka", "AmbientColor", "AmbientFactor");
        writeColour("Kd", "DiffuseColor", "DiffuseFactor");
        writeColour("Ks", "SpecularColor", "SpecularFactor");
        mMtlFile.Write("illum 2\n");
        const KrzProperty shininess = material->FindProperty("ShininessExponent");
        if (shininess.IsValid()) mMtlFile.Print("Ns %lf\n", shininess.GetDouble() * 100.0);
        // Unlike the two branches above, a material of another class gets a "d" line only if it
        // has a transparency property.
        if (transparency(transparent)) mMtlFile.Print("d %lf\n", 1.0 - transparent);
    }
}

void KrzObjWriter::CopyTextureFile(const char* source) noexcept
{
    if (source == nullptr || source[0] == '\0') return;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Only the file name of the source is kept, so textures from different folders land together
    // beside the OBJ.
    const KrzString target =
        KrzPathBind(KrzPathGetFolderName(mObjPath.Text()).Text(), KrzPathGetFileName(source, true).Text(), false);
    if (KrzAllocationFailedSince(memory)) {
        // A folder or file name lost on the way would put the copy elsewhere (the current folder):
        // the write fails for memory instead.
        mObjFile.Fail();
        return;
    }
    // A file already there is kept as it is. This also covers a texture that lies in the export
    // folder from the start, which must not be copied onto itself.
    if (KrzFileExists(target.Text())) return;
    KrzFile probe;
    // A texture that cannot be opened is reported as a detail and does not fail the export.
    if (!probe.Open(source, KrzFile::ReadOnly, true)) {
        const KrzString detail = KrzString("Unable to locate texture file \"") + source + "\".\n";
        AddDetail(detail.Text());
        return;
    }
    probe.Close();
    // The copy goes through a temporary file: a failed copy leaves no partial texture.
    if (!KrzFileCopy(target.Text(), source)) {
        const KrzString detail = KrzString("Error writing texture file \"") + target + "\".\n";
        AddDetail(detail.Text());
    }
}

// --- Nodes -------------------------------------------------------------------------------------------

void KrzObjWriter::WriteMesh(KrzNode* node, KrzMesh* mesh) noexcept
{
    const int pointCount = mesh->ControlPointCount();
    const int polygonCount = mesh->GetPolygonCount();
    const KrzVector4* restPoints = mesh->ControlPoints();
    KrzLayer* layer = mesh->LayerCount() > 0 ? mesh->LayerAt(0) : nullptr;

    KrzLayerElementUV* uvElement = layer != nullptr ? layer->GetUVElement(kDiffuseChannel) : nullptr;
    KrzLayerElementArrayVector2* uvValues = uvElement != nullptr ? uvElement->GetDirectArray() : nullptr;
    const int uvCount = uvValues != nullptr ? uvValues->Count() : 0;
    const KrzMappingMode uvMapping = MappingOf(uvElement);
    const int materialCount = node->GetMaterialCount();
    const int textureCount = mesh->TextureCount(0, kDiffuseChannel);
    KrzLayerElementMaterial* materialElement = layer != nullptr ? layer->GetMaterialElement() : nullptr;
    KrzLayerElementTexture* textureElement = layer != nullptr ? layer->GetTextureElement(kDiffuseChannel) : nullptr;
    const KrzMappingMode materialMapping = MappingOf(materialElement);
    const KrzMappingMode textureMapping = MappingOf(textureElement);
    // The views hold their read locks until WriteMesh returns, early returns included. An element
    // with direct references gets a view on null.
    IndexView materialIndices(IndexedReference(materialElement) ? materialElement->GetIndexArray() : nullptr);
    IndexView textureIndices(IndexedReference(textureElement) ? textureElement->GetIndexArray() : nullptr);
    IndexView uvIndices(IndexedReference(uvElement) ? uvElement->GetIndexArray() : nullptr);
    KrzLayerElementArrayVector4* normalArray = nullptr;
    mesh->NormalArray(&normalArray);
    // One normal per control point, or none: a shorter array gives no "vn" lines at all.
    const bool hasNormals = normalArray != nullptr && pointCount > 0 && normalArray->Count() >= pointCount;

    const KrzMatrix global = node->EvaluateGlobalTransform();
    // Normals need the inverse transpose to stay perpendicular to the surface under uneven
    // scaling. With x scaled by 2, the normal direction (1, 1, 0) has to become (0.5, 1, 0) before
    // it is normalised, not (2, 1, 0).
    const KrzMatrix normalMatrix = global.Inverse().Transpose();

    mObjFile.Write("g ");
    mObjFile.Write(node->GetName());
    mObjFile.WriteChar('\n');

    // The points (and normals) written; the deformation works on copies, the scene keeps its rest
    // shape.
    KrzArray<KrzVector4> points;
    KrzArray<KrzVector4> normals;
    // A mesh that claims points but has no point array fails the write, as does a failed
    // allocation. WriteDocument sees the failed state later and drops both files.
    if (pointCount > 0 && (!points.Resize(pointCount) || restPoints == nullptr)) {
        mObjFile.Fail();
        return;
    }
    if (pointCount > 0) std::memcpy(static_cast<void*>(points.GetAddressAt(0)), restPoints, sizeof(KrzVector4) * pointCount);
    if (hasNormals) {
        if (!normals.Resize(pointCount)) {
            mObjFile.Fail();
            return;
        }
        void* buffer = normalArray->GetLocked(KrzLayerElementArray::ReadAccess);
        if (buffer == nullptr) {
            // When the array gives no lock, the normals are fetched one at a time, with the same
            // result.
            for (int k = 0; k < pointCount; ++k) normals[k] = normalArray->GetAt(k);
        } else {
            std::memcpy(static_cast<void*>(normals.GetAddressAt(0)), buffer, sizeof(KrzVector4) * pointCount);
            normalArray->Release(buffer);
        }
    }
    const bool blendShapes = mesh->TotalTargetShapeCount() > 0;
    const bool skin = mesh->DeformerCount(1) > 0;
    if (mDeformation && pointCount > 0 && (blendShapes || skin)) {
        KrzExportDeformation deformation(KrzExportDeformation::GlobalMatrixSource::Evaluated);
        KrzArray<KrzVector4> tips;
        if (hasNormals) {
            if (!tips.Resize(pointCount)) {
                mObjFile.Fail();
                return;
            }
            for (int k = 0; k < pointCount; ++k) {
                // The deformers move points, not directions, so a normal is carried as the tip of
                // an arrow standing on its point. For point (1, 0, 0) and normal (0, 1, 0) the tip
                // is (1, 1, 0).
                tips[k] = points[k] + normals[k];
                tips[k].w = points[k].w;
            }
        }
        const auto deform = [&](KrzVector4* buffer) {
            if (blendShapes) deformation.ApplyBlendShapes(mesh, buffer);
            if (skin) deformation.ApplySkin(global, mesh, buffer);
        };
        // Points are deformed before the new normals are taken, since these are the difference
        // between deformed tip and deformed point. A shift common to both cancels out, and the
        // changed length is evened out by Normalize when the "vn" lines are written.
        deform(points.GetAddressAt(0));
        if (hasNormals) {
            deform(tips.GetAddressAt(0));
            for (int k = 0; k < pointCount; ++k) {
                const double w = normals[k].w;
                normals[k] = tips[k] - points[k];
                normals[k].w = w;
            }
        }
    }

    // OBJ numbers count through the whole file from 1. The starts are saved before the counters
    // move on: after a first mesh with 8 points the next one has vertexStart 9, and its point 0 is
    // written as 9.
    const std::int64_t vertexStart = mVertexCounter;
    const std::int64_t textureStart = mTextureCounter;
    const std::int64_t normalStart = mNormalCounter;
    for (int k = 0; k < pointCount; ++k) {
        // Points are written in global space, as OBJ has no node transforms.
        const KrzVector4 p = global.TransformPoint(points[k]);
        mObjFile.Print("v %lf %lf %lf\n", p.x, p.y, p.z);
    }
    mVertexCounter += pointCount;

    // The UV index of a polygon corner in the UV element's direct array, or -1.
    const auto cornerUV = [&](int polygon, int corner, int controlPoint) -> std::int64_t {
        if (uvMapping == KrzMappingMode::ByControlPoint) return controlPoint;
        if (uvMapping != KrzMappingMode::ByPolygonVertex) return -1;
        // Corners are numbered through the mesh, polygon after polygon. After a first polygon of 4
        // corners, corner 2 of the second is at position 4 + 2 = 6.
        const std::int64_t position = std::int64_t(mesh->PolygonFirstCorner(polygon)) + corner;
        return uvIndices.Exists() ? uvIndices.At(position) : position;
    };
    const auto uvAt = [&](std::int64_t index) {
        // An index outside the UV array gives (0, 0), so a "vt" line is still written for the
        // corner and the count stays in step.
        return index >= 0 && index < uvCount ? uvValues->GetAt(static_cast<int>(index)) : KrzVector2(0.0, 0.0);
    };
    bool textureLines = false;
    bool textureLinesPerCorner = false;
    std::int64_t textureLineCount = 0;
    if (uvCount > 0) {
        const bool allSame = textureCount == 0 || textureMapping == KrzMappingMode::AllSame;
        if (allSame) {
            // The last texture counts when one applies to the whole mesh. The "usemtl" choice
            // below picks the same one, so the swap fits the texture named in the MTL.
            KrzTexture* last = textureCount > 0 ? mesh->TextureAt(textureCount - 1, 0, kDiffuseChannel) : nullptr;
            const bool swap = last != nullptr && last->GetSwapUV();
            for (int i = 0; i < uvCount; ++i) {
                const KrzVector2 uv = uvValues->GetAt(i);
                mObjFile.Print("vt %lf %lf\n", swap ? uv.y : uv.x, swap ? uv.x : uv.y);
            }
            textureLines = true;
            // One line per UV value in array order: a corner's UV index plus textureStart is its
            // "vt" number.
            textureLineCount = uvCount;
        } else if (textureMapping == KrzMappingMode::ByPolygon) {
            // Swapping depends on the polygon's texture here, and two polygons may share a UV
            // value but differ in the swap. Each corner therefore gets a line of its own.
            for (int polygon = 0; polygon < polygonCount; ++polygon) {
                // A polygon whose texture index names no texture writes its UVs unswapped, so the
                // numbering of the corners holds.
                KrzTexture* texture = mesh->TextureAt(textureIndices.At(polygon), 0, kDiffuseChannel);
                const bool swap = texture != nullptr && texture->GetSwapUV();
                const int size = mesh->PolygonSize(polygon);
                for (int corner = 0; corner < size; ++corner) {
                    const KrzVector2 uv = uvAt(cornerUV(polygon, corner, mesh->PolygonCornerPoint(polygon, corner)));
                    mObjFile.Print("vt %lf %lf\n", swap ? uv.y : uv.x, swap ? uv.x : uv.y);
                    ++textureLineCount;
                }
            }
            textureLines = true;
            textureLinesPerCorner = true;
        }
    }
    mTextureCounter += textureLineCount;
    // Shared "vt" lines help a face only if cornerUV can resolve the mapping; lines written per
    // corner need no mapping, as they are found by counting.
    const bool facesHaveUVs = textureLines && (textureLinesPerCorner || uvMapping == KrzMappingMode::ByControlPoint ||
                                               uvMapping == KrzMappingMode::ByPolygonVertex);

    if (hasNormals) {
        for (int k = 0; k < pointCount; ++k) {
            KrzVector4 n = normalMatrix.TransformPoint(normals[k]);
            n.Normalize();
            mObjFile.Print("vn %lf %lf %lf\n", n.x, n.y, n.z);
        }
        mNormalCounter += pointCount;
    }

    // One material for the whole mesh, or a pair per polygon.
    const bool materialAllSame = materialCount == 0 || materialElement == nullptr ||
                                 materialMapping == KrzMappingMode::AllSame;
    const bool textureAllSame = textureCount == 0 || textureMapping == KrzMappingMode::AllSame;
    const bool oneMaterial = materialAllSame && textureAllSame;
    // A mesh without material still names the default one when the scene has others, because in
    // OBJ a "usemtl" stays in force across groups and the mesh would take on its predecessor's
    // material.
    if (oneMaterial && (materialCount + textureCount > 0 || mMaterialsNeeded)) {
        KrzSurfaceMaterial* material = materialCount > 0 ? node->GetMaterial(materialCount - 1) : mDefaultMaterial;
        KrzTexture* texture = textureCount > 0 ? mesh->TextureAt(textureCount - 1, 0, kDiffuseChannel) : nullptr;
        if (material == nullptr) material = mDefaultMaterial;
        if (const MaterialEntry* entry = UseMaterialPair(material, texture)) {
            mObjFile.Write("usemtl ");
            mObjFile.Write(entry->name);
            mObjFile.WriteChar('\n');
        }
    }

    KrzSurfaceMaterial* currentMaterial = nullptr;
    KrzTexture* currentTexture = nullptr;
    // Counts corners over the polygons in the same order in which the per-corner "vt" lines were
    // written, and must advance for skipped polygons as well.
    std::int64_t runningCorner = 0;
    for (int polygon = 0; polygon < polygonCount; ++polygon) {
        const int size = mesh->PolygonSize(polygon);
        if (!oneMaterial) {
            KrzSurfaceMaterial* material = nullptr;
            if (materialCount == 0) {
                material = mDefaultMaterial;
            } else if (materialMapping == KrzMappingMode::AllSame || materialElement == nullptr) {
                material = node->GetMaterial(materialCount - 1);
            } else if (materialMapping == KrzMappingMode::ByPolygon) {
                material = node->GetMaterial(materialIndices.At(polygon));
            } else if (materialMapping == KrzMappingMode::ByControlPoint) {
                // A face can name one material only, so with materials per control point its first
                // corner decides.
                material = node->GetMaterial(materialIndices.At(mesh->PolygonCornerPoint(polygon, 0)));
            }
            KrzTexture* texture = nullptr;
            if (textureCount > 0 && textureMapping == KrzMappingMode::AllSame) {
                texture = mesh->TextureAt(textureCount - 1, 0, kDiffuseChannel);
            } else if (textureCount > 0 && textureMapping == KrzMappingMode::ByPolygon) {
                texture = mesh->TextureAt(textureIndices.At(polygon), 0, kDiffuseChannel);
            }
            // A "usemtl" line is written where the pair changes, not per face. A change of texture
            // alone counts too, since the texture is part of the MTL block.
            if (material != currentMaterial || texture != currentTexture) {
                currentMaterial = material;
                currentTexture = texture;
                if (material != nullptr) {
                    if (const MaterialEntry* entry = UseMaterialPair(material, texture)) {
                        mObjFile.Write("usemtl ");
                        mObjFile.Write(entry->name);
                        mObjFile.WriteChar('\n');
                    }
                }
            }
        }
        // A polygon with a corner outside the control points is left out; its texture lines were
        // counted all the same.
        bool valid = size > 0;
        for (int corner = 0; corner < size && valid; ++corner) {
            const int point = mesh->PolygonCornerPoint(polygon, corner);
            valid = point >= 0 && point < pointCount;
        }
        if (!valid) {
            // Without this step the later faces would point at the texture lines of the polygon
            // left out.
            runningCorner += size > 0 ? size : 0;
            continue;
        }
        mObjFile.WriteChar('f');
        for (int corner = 0; corner < size; ++corner) {
            const int point = mesh->PolygonCornerPoint(polygon, corner);
            mObjFile.WriteChar(' ');
            mObjFile.WriteInt(vertexStart + point);
            // The slashes give the four OBJ corner forms: "5", "5/7", "5//9" with normals but no
            // UVs, and "5/7/9".
            if (facesHaveUVs || hasNormals) mObjFile.WriteChar('/');
            if (facesHaveUVs) {
                std::int64_t index = 0;
                if (textureLinesPerCorner) {
                    index = textureStart + runningCorner;
                } else {
                    const std::int64_t uv = cornerUV(polygon, corner, point);
                    // A corner without a UV index points at the mesh's first "vt" line, as 0 is
                    // not a valid OBJ index.
                    index = textureStart + (uv >= 0 ? uv : 0);
                }
                mObjFile.WriteInt(index);
            }
            if (hasNormals) {
                mObjFile.WriteChar('/');
                // There is one normal per control point, so the point index serves for the "vn"
                // number as well.
                mObjFile.WriteInt(normalStart + point);
            }
            ++runningCorner;
        }
        mObjFile.WriteChar('\n');
    }
}

// Walks the nodes in the same order as PrepareNodes, parents first. With `recursive` false only
// the given node is written.
void KrzObjWriter::WriteNode(KrzNode* node, KrzScene* scene, bool recursive) noexcept
{
    (void)scene;
    KrzArray<KrzNode*> stack;
    if (node != nullptr) stack.Add(node);
    while (stack.GetCount() > 0) {
        KrzNode* current = stack.RemoveLast();
        if (!mProgress.Step(1.0, current->GetName())) return;
        // Every node qualifies: hidden nodes are written too.
        KrzNodeAttribute* attribute = current->GetNodeAttribute();
        if (attribute != nullptr && attribute->GetAttributeType() == KrzNodeAttributeKind::Mesh) {
            if (KrzMesh* mesh = KrzCastToMesh(attribute)) WriteMesh(current, mesh);
        }
        if (!recursive) break;
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current->GetChild(i)) {
                // A child that cannot be stacked would silently drop its whole subtree, so the
                // file is marked as failed.
                if (stack.Add(child) < 0) mObjFile.Fail();
            }
        }
    }
}

bool KrzObjWriter::WriteDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzScene* scene = KrzPolyModelCast<KrzScene>(document);
    if (scene == nullptr || scene->GetRootNode() == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        return false;
    }
    if (!mObjFile.IsOpen()) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // Taken before the scene is touched, so that one check after the write covers the allocations
    // of the whole export, including those whose callers do not report a failure.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    PrepareScene(scene);
    KrzIOSettings* settings = GetSettingsTree();
    mTriangulate = settings != nullptr ? settings->GetBoolProp(kTriangulateOption, true) : true;
    mDeformation = settings != nullptr ? settings->GetBoolProp(kDeformationOption, true) : true;
    // The first line of each kind is number 1 in OBJ. The counters hold the next free number and
    // start afresh with each document.
    mVertexCounter = mTextureCounter = mNormalCounter = 1;
    mMaterialsNeeded = false;
    // Each node is visited twice: prepared, then written.
    mProgress.Begin(2.0 * (scene->GetNodeCount() + 1));

    // Must be complete before the first output line, since "mtllib" depends on mMaterialsNeeded,
    // which is known only after the whole tree has been seen.
    PrepareNodes(scene->GetRootNode());
    mObjFile.Write("# \n# Fennick OBJ file\n# Created with Morvell KRZ\n# \n");
    if (mMaterialsNeeded) {
        OpenMaterialFile();
        mObjFile.Write("mtllib ");
        mObjFile.Write(mMtlName);
        mObjFile.Write("\n\n");
        // "default", or a numbered form of it that no material of the scene already has.
        KrzString name("default");
        for (int suffix = 1; scene->FindMaterial(name.Text()) != nullptr && suffix > 0; ++suffix)
            name = KrzString("default") + suffix;
        mDefaultMaterial = KrzSurfaceMaterial::Create(GetManager(), name.Text());
    }
    WriteNode(scene->GetRootNode(), scene, true);
    if (mDefaultMaterial != nullptr) mDefaultMaterial->Destroy();
    mDefaultMaterial = nullptr;
    CloseMaterialFile();
    // Reached after a cancel or a write error too, as nothing returns between PrepareScene and
    // here. The scene gets its connections back in those cases as well.
    RestoreScene(scene);

    if (KrzAllocationFailedSince(memory)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        mObjFile.Fail();
    }
    // Checked after memory, so a cancel overrides that status. Failing the file sends both cases
    // through the clean-up below.
    if (mProgress.Cancelled()) {
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
        mObjFile.Fail();
    }
    if (mObjFile.Failed() || mMtlFile.Failed()) {
        // Covers plain write errors, which have set no status so far; a memory or cancel status
        // stays.
        if (status != nullptr && status->code == KrzStatusCode::Success)
            status->SetCode(KrzStatusCode::UnknownError, "File not written");
        mObjFile.Abandon();
        mMtlFile.Abandon();
        return false;
    }
    // Success here means the content is written. The old files are replaced only when CloseFile
    // commits the new ones.
    return true;
}

} // namespace krzsdk
