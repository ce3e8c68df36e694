// The DXF writer.
#include "formats/polymodel/dxf/KrzDxfWriter.h"

#include "formats/polymodel/KrzExportDeformation.h"
#include "formats/polymodel/KrzPolyModelScene.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Both options count as true when the writer has no settings tree.
constexpr const char* kDeformationOption = "Export|AdvOptGrp|Dxf|Deformation";
constexpr const char* kTriangulateOption = "Export|AdvOptGrp|Dxf|Triangulate";
// One number for both AddEntry and AddDetail, so that the names of all skipped surfaces are filed
// under the same log entry.
constexpr std::int32_t kUnsupportedNurbsEntry = 9;

// Lines alternate between a group code and its value, so entries are added or removed in pairs; a
// single one would turn every later code into a value. The text ends inside the open TABLES
// section, which kBlocksAndEntities closes.
const char* const kHeader[] = {
    "999", "KRZ Draftel (*.DXF) exporter", "  0", "SECTION", "  2", "HEADER",
    "  9", "$DRTLVER", "  1", "AC1008",
    "  9", "$UCSORG", " 10", "0.0", " 20", "0.0", " 30", "0.0",
    "  9", "$UCSXDIR", " 10", "1.0", " 20", "0.0", " 30", "0.0",
    "  9", "$TILEMODE", " 70", "   1",
    "  9", "$UCSYDIR", " 10", "0.0", " 20", "1.0", " 30", "0.0",
    "  0", "ENDSEC", "  0", "SECTION", "  2", "TABLES",
};
// Comes before the LAYER table because every layer record names the CONTINUOUS line type defined
// here.
const char* const kLineTypeTable[] = {
    "  0", "TABLE", "  2", "LTYPE", " 70", "   1", "  0", "LTYPE", "  2", "CONTINUOUS", " 70", "   64",
    "  3", "Solid line", " 72", "   65", " 73", "   0", " 40", "0.0", "  0", "ENDTAB",
};
// The first ENDSEC closes the TABLES section left open by kHeader. BLOCKS stays empty, since each
// mesh is written out in full as an entity, and ENTITIES stays open until kEnd.
const char* const kBlocksAndEntities[] = {
    "  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES",
};
const char* const kEnd[] = {"  0", "ENDSEC", "  0", "EOF"};

// A read lock on an index array for the length of a mesh: values by position, -1 outside.
class IndexView {
public:
    // Leaves mCount at 0 whenever there is no buffer, be it for a null array, an empty one or a
    // lock that was refused. At can therefore do with a range test alone.
    explicit IndexView(KrzLayerElementArrayInt* array) noexcept : mArray(array)
    {
        if (mArray == nullptr) return;
        mCount = mArray->Count();
        if (mCount > 0) mBuffer = mArray->GetLocked(KrzLayerElementArray::ReadAccess);
        if (mBuffer == nullptr) mCount = 0;
    }
    ~IndexView()
    {
        // Only a lock that was obtained is given back; an empty array was not locked in the first
        // place.
        if (mBuffer != nullptr) mArray->Release(mBuffer);
    }
    // A copy would hold the same buffer and release it a second time.
    IndexView(const IndexView&) = delete;
    IndexView& operator=(const IndexView&) = delete;

    // Tells whether an array was given, not whether it holds values: with an empty or unlockable
    // array this is true while At gives -1 for every position.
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

double Unit(double value) noexcept
{
    // Written as a negated comparison because NaN fails every comparison and so lands here with
    // zero and the negatives.
    if (!(value > 0.0)) return 0.0;  // NaN too
    return value > 1.0 ? 1.0 : value;
}

} // namespace

KrzDxfWriter::KrzDxfWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status), mTriangulations(manager)
{}

KrzDxfWriter::KrzDxfWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status), mTriangulations(manager)
{
    // The settings tree is where WriteDocument looks up its options; with a null exporter they
    // keep their defaults.
    if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
}

KrzDxfWriter::~KrzDxfWriter()
{
    // A written document whose file was never closed did not reach the disk.
    mFile.Abandon();
    // A document still pending was in the file just given up, so its scene gets back its meshes
    // and names.
    SettleScene(false);
}

// Ends the pending state that WriteDocument leaves behind. With true the triangulated meshes and
// converted names stay in the scene; with false both are put back. The kept names are released
// last, as Restore still needs them.
void KrzDxfWriter::SettleScene(bool written) noexcept
{
    if (written) {
        mTriangulations.Commit();
    } else {
        mTriangulations.Revert();
        mNames.Restore();
    }
    mNames.Release();
}

bool KrzDxfWriter::CreateFile(const char* name)
{
    if (mFile.IsOpen()) mFile.Abandon();
    // Whatever was written to an earlier file that was not closed is lost with it, so the scene
    // changes made for it are undone as well.
    SettleScene(false);
    // Memory that runs short on the way (the folder, the temporary file's name) fails the
    // creation as such, not as a file not opened.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool opened = name != nullptr && mFile.Open(name);
    // Tested before the result of Open, so that a shortage of memory is reported as such whether
    // Open failed or claimed success; a file opened under those conditions is given up.
    if (KrzAllocationFailedSince(memory)) {
        mFile.Abandon();
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (!opened) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    mFileName = name;
    return true;
}

bool KrzDxfWriter::CloseFile()
{
    // The file takes its final form only in Commit, so this result decides what becomes of the
    // scene. With no file open there is nothing to commit and the result is true.
    const bool written = mFile.IsOpen() ? mFile.Commit() : true;
    // The last block meets a full disk here, after the document was written: the scene keeps its
    // meshes and names unless the file took the text.
    SettleScene(written);
    KrzStatus* status = GetStatus();
    // A status that already holds an error is kept, since it tells more than the general message.
    if (!written && status != nullptr && status->code == KrzStatusCode::Success)
        status->SetCode(KrzStatusCode::UnknownError, "File not written");
    mFileName.Clear();
    return written;
}

bool KrzDxfWriter::IsOpen()
{
    return mFile.IsOpen();
}

// Changes the names in the scene itself, not in a copy, which is why WriteDocument has mNames take
// them beforehand.
void KrzDxfWriter::PrepareScene(KrzScene* scene)
{
    if (scene != nullptr) KrzSceneRenamer(scene).Rename(3);
}

// Does nothing, because at the end of WriteDocument it is not yet known whether the file will
// reach the disk. SettleScene puts things back once that is decided.
void KrzDxfWriter::RestoreScene(KrzScene*) {}

// Gives no result: a failed write is remembered by mFile, and WriteDocument asks for it once after
// the last line.
void KrzDxfWriter::WriteLine(const char* text) noexcept
{
    mFile.Write(text);
    mFile.WriteChar('\n');
}

// --- Colours -------------------------------------------------------------------------------------------

std::int32_t KrzDxfWriter::ColorToIndex(double red, double green, double blue) noexcept
{
    // The channels are clamped first, then tried against the exact colours. What is left is sorted
    // into highest, middle and lowest channel: a nearly even mix becomes a grey, anything else a
    // hue (a multiple of ten) plus an offset for brightness and paleness. The result lies in 1 to
    // 255, so callers can use 0 for no colour.
    const double rgb[3] = {Unit(red), Unit(green), Unit(blue)};
    struct Exact {
        double r, g, b;
        std::int32_t index;
    };
    // Compared without tolerance, so only these very values match. A grey of 128/255, about
    // 0.50196, is not 0.502: it passes on to the grey ramp and becomes 251 instead of 8.
    static const Exact kExact[] = {{1, 0, 0, 1}, {1, 1, 0, 2}, {0, 1, 0, 3}, {0, 1, 1, 4}, {0, 0, 1, 5},
                                   {1, 0, 1, 6}, {1, 1, 1, 7}, {0.502, 0.502, 0.502, 8},
                                   {0.753, 0.753, 0.753, 9}, {0, 0, 0, 250}};
    for (const Exact& exact : kExact) {
        if (rgb[0] == exact.r && rgb[1] == exact.g && rgb[2] == exact.b) return exact.index;
    }
    // Channels ordered: ties go to red, then green, for the largest; the earlier of two equal
    // others is the middle one.
    int hi = 0;
    for (int i = 1; i < 3; ++i) {
        if (rgb[i] > rgb[hi]) hi = i;
    }
    int a = hi == 0 ? 1 : 0;
    // The channel numbers 0, 1 and 2 add up to 3, so this is the one left over: with hi = 1 and a
    // = 0 it is 2.
    int b = 3 - hi - a;
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    const int mid = rgb[b] > rgb[a] ? b : a;
    const int lo = mid == a ? b : a;
    const double high = rgb[hi];
    if (!(high > 0.0)) return 250;
    // The lowest channel as a share of the highest: 0 for a full colour, 1 for a pure grey. Above
    // 0.8 the hue is dropped and the average brightness picks the number: (0.9, 0.85, 0.8) gives
    // 0.89 here, averages 0.85 and becomes 254.
    const double h = rgb[lo] / high;
    if (h > 0.8) {
        const double average = (rgb[0] + rgb[1] + rgb[2]) / 3.0;
        if (average < 0.4) return 250;
        if (average < 0.53) return 251;
        if (average < 0.66) return 252;
        if (average < 0.8) return 253;
        if (average < 0.93) return 254;
        return 255;
    }
    const double s = rgb[mid] / high;
    // Cuts the range from h to 1, in which s must lie, into eighths. Measuring from h keeps the
    // hue apart from the paleness: for h = 0 the limits used are 0.125, 0.375, 0.625 and 0.875.
    const auto band = [h](int k) { return h + (1.0 - h) * k / 8.0; };
    std::int32_t base = 0;
    if (s > band(7)) {
        // The middle channel nearly equals the highest, so the hue is an even mix of two and the
        // lowest channel tells which: without blue it is 50, without red 130, without green 210.
        base = lo == 2 ? 50 : (lo == 0 ? 130 : 210);
    } else if (s <= band(1)) {
        // The middle channel is hardly above the lowest, so the highest stands alone.
        base = hi == 0 ? 10 : (hi == 1 ? 90 : 170);
    } else {
        // Columns: T(5) < s <= T(7), T(3) < s <= T(5), T(1) < s <= T(3).
        const int column = s > band(5) ? 0 : (s > band(3) ? 1 : 2);
        // The zero rows are those where the middle channel would also be the highest, which cannot
        // happen. For (1, 0.5, 0) h is 0 and s is 0.5, which selects column 1 and, with red
        // highest and green in the middle, 30.
        static const std::int32_t kTable[3][3][3] = {
            // hi red: mid -, green, blue
            {{0, 0, 0}, {40, 30, 20}, {220, 230, 240}},
            // hi green: mid red, -, blue
            {{60, 70, 80}, {0, 0, 0}, {120, 110, 100}},
            // hi blue: mid red, green, -
            {{200, 190, 180}, {140, 150, 160}, {0, 0, 0}},
        };
        base = kTable[hi][mid][column];
    }
    // Darker colours get larger even offsets, and a pale one adds 1, so the offset stays within 0
    // to 9 and does not run into the next hue. For (0.5, 0.2, 0.2) the base is 10, the brightness
    // adds 4 and h = 0.4 adds 1, giving 15.
    std::int32_t offset = 8;
    if (high > 0.85) offset = 0;
    else if (high > 0.6) offset = 2;
    else if (high > 0.4) offset = 4;
    else if (high > 0.2) offset = 6;
    if (h > 0.2) offset += 1;
    return base + offset;
}

// A missing material or colour property counts as black, which is 250, and a missing factor as 1.
// A product outside 0 to 1 is clamped by ColorToIndex.
std::int32_t KrzDxfWriter::MaterialColorIndex(KrzSurfaceMaterial* material) noexcept
{
    double rgb[3] = {0.0, 0.0, 0.0};
    if (material != nullptr) {
        const KrzProperty colour = material->FindProperty("DiffuseColor");
        if (colour.IsValid()) {
            const KrzVectorTemplate3<double> value = colour.GetVector();
            const KrzProperty factorProperty = material->FindProperty("DiffuseFactor");
            const double factor = factorProperty.IsValid() ? factorProperty.GetDouble() : 1.0;
            for (int i = 0; i < 3; ++i) rgb[i] = value[i] * factor;
        }
    }
    return ColorToIndex(rgb[0], rgb[1], rgb[2]);
}

// --- Tables and entities ---------------------------------------------------------------------------

void KrzDxfWriter::WriteLayers(KrzNode* node, bool recursive) noexcept
{
    // An explicit stack in place of recursion, so the depth of the hierarchy does not use up the
    // call stack.
    KrzArray<KrzNode*> stack;
    if (node != nullptr) stack.Add(node);
    while (stack.GetCount() > 0) {
        KrzNode* current = stack.RemoveLast();
        // Every node qualifies: hidden nodes get a layer too.
        if (KrzNodeAttribute* attribute = current->GetNodeAttribute()) {
            // Triangulation happens in this pass and replaces the mesh in place. WritePolyline
            // does none of its own and takes the attribute it then finds, so the layers have to be
            // written before the entities.
            KrzNodeAttribute* result =
                mTriangulating ? mTriangulations.Triangulate(attribute, false) : attribute;
            if (result != nullptr && result->GetAttributeType() == KrzNodeAttributeKind::Mesh) {
                const int materials = current->GetMaterialCount();
                // The last material stands for the whole node, as it does in WritePolyfaceMesh; a
                // node without materials gets a black layer.
                const std::int32_t colour =
                    materials > 0 ? MaterialColorIndex(current->GetMaterial(materials - 1)) : ColorToIndex(0, 0, 0);
                WriteLine("  0");
                WriteLine("LAYER");
                WriteLine("  2");
                WriteLine(current->GetName());
                WriteLine(" 70");
                WriteLine("   0");
                WriteLine(" 62");
                // In DXF a negative colour number turns the layer off, which is how a hidden node
                // is kept in the file. This relies on the colour not being 0.
                mFile.Print("   %d\n", current->GetVisibility() ? colour : -colour);
                WriteLine("  6");
                WriteLine("CONTINUOUS");
            }
        }
        if (!recursive) break;
        // Pushed from last to first, so that the first child is taken off next and the nodes come
        // out parent first, in child order.
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current->GetChild(i)) {
                // A child that cannot be stacked would be missing with everything below it, so the
                // file is failed rather than left incomplete.
                if (stack.Add(child) < 0) mFile.Fail();
            }
        }
    }
}

// Writes the POLYLINE header, a VERTEX record per point, then the face records and SEQEND. The
// points must precede the faces and keep the mesh's order, since a face names its corners by their
// position in that order. The layer name repeated in each record is the node's, matching the one
// from WriteLayers.
void KrzDxfWriter::WritePolyfaceMesh(KrzNode* node, KrzMesh* mesh) noexcept
{
    const int pointCount = mesh->ControlPointCount();
    const int polygonCount = mesh->GetPolygonCount();
    const int materialCount = node->GetMaterialCount();
    KrzLayer* layer = mesh->LayerCount() > 0 ? mesh->LayerAt(0) : nullptr;
    KrzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterialElement() : nullptr;
    const KrzMappingMode mapping = element != nullptr ? element->GetMappingMode() : KrzMappingMode::None;
    const bool indexed = element != nullptr && (element->GetReferenceMode() == KrzReferenceMode::Index ||
                                                element->GetReferenceMode() == KrzReferenceMode::IndexToDirect);
    // Locked until the end of the method. For other reference modes the view has no array, so
    // points go without a colour of their own and so do faces mapped by polygon.
    IndexView materialIndices(indexed ? element->GetIndexArray() : nullptr);
    const KrzMatrix global = node->EvaluateGlobalTransform();
    const char* name = node->GetName();

    WriteLine("  0");
    WriteLine("POLYLINE");
    WriteLine("  8");
    WriteLine(name);
    // Stays 0 for a node without materials, which polygonColour passes on as no colour.
    std::int32_t colour = 0;
    if (materialCount > 0) {
        colour = MaterialColorIndex(node->GetMaterial(materialCount - 1));
        WriteLine(" 62");
        mFile.Print("   %d\n", colour);
    }
    for (const char* text : {" 66", "   1", " 10", "0.0", " 20", "0.0", " 30", "0.0", " 70", "   64", " 71"})
        WriteLine(text);
    mFile.Print("   %d\n", pointCount);
    WriteLine(" 72");
    mFile.Print("   %d\n", polygonCount);

    // The deformation poses a copy: the scene keeps its rest points.
    KrzArray<KrzVector4> points;
    if (pointCount > 0) {
        const KrzVector4* rest = mesh->ControlPoints();
        if (rest == nullptr || !points.Resize(pointCount)) {
            // Returns in the middle of the entity, without SEQEND. That is acceptable only because
            // the failed file is abandoned by WriteDocument.
            mFile.Fail();
            return;
        }
        std::memcpy(static_cast<void*>(points.GetAddressAt(0)), rest, sizeof(KrzVector4) * pointCount);
        if (mDeformation) {
            KrzExportDeformation deformation(KrzExportDeformation::GlobalMatrixSource::Chain);
            // Shapes come before the skin, which then moves the points the shapes have already
            // displaced. Both work in place on the copy, ahead of the global transform applied
            // when the points are written.
            if (mesh->TotalTargetShapeCount() > 0) deformation.ApplyBlendShapes(mesh, points.GetAddressAt(0));
            if (mesh->DeformerCount(1) > 0) deformation.ApplySkin(global, mesh, points.GetAddressAt(0));
        }
    }
    for (int i = 0; i < pointCount; ++i) {
        WriteLine("  0");
        WriteLine("VERTEX");
        WriteLine("  8");
        WriteLine(name);
        if (mapping == KrzMappingMode::ByControlPoint && materialIndices.Exists()) {
            // A point whose material is not found simply goes without a colour group.
            if (KrzSurfaceMaterial* material = node->GetMaterial(materialIndices.At(i))) {
                WriteLine(" 62");
                mFile.Print("   %d\n", MaterialColorIndex(material));
            }
        }
        // Global positions are written because nothing else in the file carries the node's
        // transform.
        const KrzVector4 p = global.TransformPoint(points[i]);
        // The flag 192 marks a record as a point; the face records below carry 128 instead.
        mFile.Print(" 10\n%lf\n 20\n%lf\n 30\n%lf\n 70\n   192\n", p.x, p.y, p.z);
    }
    // Per polygon its colour number, or 0 for none.
    const auto polygonColour = [&](int polygon) -> std::int32_t {
        // Faces mapped by polygon do not fall back to the node's colour: without an index or a
        // material they get 0, and no colour group is written.
        if (mapping == KrzMappingMode::ByPolygon) {
            if (!materialIndices.Exists()) return 0;
            KrzSurfaceMaterial* material = node->GetMaterial(materialIndices.At(polygon));
            return material != nullptr ? MaterialColorIndex(material) : 0;
        }
        return colour > 0 ? colour : 0;
    };
    const auto corner = [&](int polygon, int k) -> std::int64_t {
        const int point = mesh->PolygonCornerPoint(polygon, k);
        // DXF counts corners from 1, so point 0 is written as 1 and 0 is free for a corner without
        // a valid point. The sum is made in 64 bits, so the largest int does not overflow.
        return point >= 0 ? std::int64_t(point) + 1 : 0;
    };
    for (int polygon = 0; polygon < polygonCount; ++polygon) {
        const int size = mesh->PolygonSize(polygon);
        const std::int32_t faceColour = polygonColour(polygon);
        WriteLine("  0");
        WriteLine("VERTEX");
        WriteLine("  8");
        WriteLine(name);
        if (faceColour > 0) {
            WriteLine(" 62");
            mFile.Print("   %d\n", faceColour);
        }
        for (const char* text : {" 10", "0.0", " 20", "0.0", " 30", "0.0", " 70", "   128"}) WriteLine(text);
        if (size <= 4) {
            // Up to four corners fit one record, under the codes 71 to 74, and are written from
            // last to first: a quad lists its corners 3, 2, 1, 0.
            for (int k = 0; k < size; ++k) mFile.Print(" %d\n   %lld\n", 71 + k, static_cast<long long>(corner(polygon, size - 1 - k)));
            continue;
        }
        mFile.Print(" 71\n   %lld\n 72\n   %lld\n 73\n   %lld\n", static_cast<long long>(corner(polygon, 2)),
                    static_cast<long long>(corner(polygon, 1)), static_cast<long long>(corner(polygon, 0)));
        for (int k = 2; k <= size - 2; ++k) {
            WriteLine("  0");
            WriteLine("VERTEX");
            WriteLine("  8");
            WriteLine(name);
            if (faceColour > 0) mFile.Print(" 62\n %d\n", faceColour);
            for (const char* text : {" 10", "0.0", " 20", "0.0", " 30", "0.0", " 70", "   128"}) WriteLine(text);
            mFile.Print(" 71\n   %lld\n 72\n   %lld\n 73\n   %lld\n", static_cast<long long>(corner(polygon, k + 1)),
                        static_cast<long long>(corner(polygon, k)), static_cast<long long>(corner(polygon, k - 1)));
        }
    }
    WriteLine("  0");
    WriteLine("SEQEND");
}

void KrzDxfWriter::WritePolyline(KrzNode* node, KrzScene* scene, bool recursive) noexcept
{
    (void)scene;
    KrzArray<KrzNode*> stack;
    if (node != nullptr) stack.Add(node);
    while (stack.GetCount() > 0) {
        KrzNode* current = stack.RemoveLast();
        // Every node counts as one step, with or without a mesh, to match the total given to
        // Begin. A cancel ends only this walk; WriteDocument asks Cancelled after its loop and
        // then fails the file.
        if (!mProgress.Step(1.0, current->GetName())) return;
        KrzNodeAttribute* attribute = current->GetNodeAttribute();
        if (attribute != nullptr && attribute->GetAttributeType() == KrzNodeAttributeKind::Mesh) {
            if (KrzMesh* mesh = KrzCastToMesh(attribute)) WritePolyfaceMesh(current, mesh);
        } else if (attribute != nullptr && attribute->GetAttributeType() == KrzNodeAttributeKind::NurbsSurface) {
            // Left as a surface only when its triangulation failed: reported, not written.
            KrzManager* manager = GetManager();
            // Without a manager or a log the surface is passed over silently. Either way it does
            // not fail the file.
            KrzNotificationLog* log = manager != nullptr ? manager->GetNotificationLog() : nullptr;
            if (log != nullptr) {
                log->AddEntry(kUnsupportedNurbsEntry, "Unsupported NURBS",
                              "The KRZ plug-in does not support NURBS in DXF format. The following NURBS object(s) "
                              "will not be exported: ",
                              2);
                log->AddDetail(kUnsupportedNurbsEntry, current->GetName());
            }
        }
        if (!recursive) break;
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current->GetChild(i)) {
                if (stack.Add(child) < 0) mFile.Fail();
            }
        }
    }
}

// Needs a file opened by CreateFile. True means only that the text was accepted: the file stays
// open and the changes to the scene stay pending until CloseFile commits the one and settles the
// other.
bool KrzDxfWriter::WriteDocument(KrzDocument* document)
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
    if (!mFile.IsOpen()) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // An earlier document still pending is in the open file already.
    SettleScene(true);
    // Set before any work on the scene, so that memory running short anywhere below is noticed at
    // the end, even in calls that return nothing.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // A write that fails leaves the names as they were: they are kept before any is converted,
    // until the file is closed.
    if (!mNames.Take(scene)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        mFile.Fail();
        mFile.Abandon();
        return false;
    }
    PrepareScene(scene);
    // The meshes are triangulated in place, but the old ones are held until the file is known
    // good (closed): a write that fails puts them back.
    mTriangulating = true;
    KrzIOSettings* settings = GetSettingsTree();
    mTriangulate = settings != nullptr ? settings->GetBoolProp(kTriangulateOption, true) : true;
    mDeformation = settings != nullptr ? settings->GetBoolProp(kDeformationOption, true) : true;

    KrzNode* root = scene->GetRootNode();
    const int children = root->GetChildCount(false);
    const int descendants = root->GetChildCount(true);
    mProgress.Begin(static_cast<double>(descendants));
    for (const char* text : kHeader) WriteLine(text);
    // A scene without nodes still gets all its sections, with nothing in TABLES.
    if (children > 0) {
        for (const char* text : kLineTypeTable) WriteLine(text);
        for (const char* text : {"  0", "TABLE", "  2", "LAYER", " 70"}) WriteLine(text);
        // The records are not counted in advance, so this is an upper limit: a node yields at most
        // one layer, and one without a mesh yields none.
        mFile.Print("   %d\n", descendants);
        for (int i = 0; i < children; ++i) WriteLayers(root->GetChild(i), true);
        WriteLine("  0");
        WriteLine("ENDTAB");
    }
    for (const char* text : kBlocksAndEntities) WriteLine(text);
    for (int i = 0; i < children; ++i) WritePolyline(root->GetChild(i), scene, true);
    for (const char* text : kEnd) WriteLine(text);
    mTriangulating = false;

    // Memory and cancellation are looked at first because both fail the file and set their own
    // status, which the general message below then leaves alone. If both occurred, the
    // cancellation is what is reported.
    if (KrzAllocationFailedSince(memory)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        mFile.Fail();
    }
    if (mProgress.Cancelled()) {
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
        mFile.Fail();
    }
    if (mFile.Failed()) {
        if (status != nullptr && status->code == KrzStatusCode::Success)
            status->SetCode(KrzStatusCode::UnknownError, "File not written");
        mFile.Abandon();
        // Undone at once, as a later CloseFile finds no document pending.
        SettleScene(false);
        return false;
    }
    RestoreScene(scene);
    return true;
}

} // namespace krzsdk
