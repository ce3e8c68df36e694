// Geometry: <mesh> into a KrzMesh (polygons, layer elements, material indices) and KrzLine
// objects for <lines> and <linestrips>, with the geometry's own unit.
#include "formats/collada/KrzColladaReader.h"

#include "formats/collada/KrzColladaSources.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>
#include <utility>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Input offsets and layer sets beyond these come only from broken documents; they would
// otherwise size a tuple or a layer list from nothing.
constexpr std::int32_t kMaxInputOffset = 65535;
// The set number is used as a layer index and EnsureLayer appends every layer up to it, so this
// limit allows 256 layers. An input with a larger set is stepped over, whereas an offset that is
// too large fails the mesh.
constexpr std::int32_t kMaxInputSet = 255;

KrzString NameOf(xmlNodePtr element) noexcept
{
    KrzString name;
    GetElementName(element, name);
    return name;
}

// The fallback stands for an absent attribute only; text that is present but is not a number gives
// 0. The string from xmlGetProp belongs to the caller, hence the xmlFree.
std::int32_t IntAttribute(xmlNodePtr element, const char* name, std::int32_t fallback) noexcept
{
    xmlChar* text = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
    if (!text) return fallback;
    std::int32_t value = fallback;
    if (!ParseInt(reinterpret_cast<const char*>(text), value)) value = 0;
    xmlFree(text);
    return value;
}

// Extracts into a direct array sized to `count` elements of `width` doubles, through its locked
// buffer. The number taken, or -1 when the array could not be sized or locked.
std::int32_t FillDirect(KrzLayerElementArray* direct, std::int32_t count, const char* text, std::int32_t limit,
                        std::int32_t take, std::int32_t stride, std::int32_t group, std::int32_t width) noexcept
{
    if (!direct) return -1;
    direct->Empty();
    direct->SetCount(count);
    // The size is checked after the request, because the extraction below writes straight into the
    // buffer and relies on room for `count` elements.
    if (direct->Count() != count) return -1;
    // An empty source is a valid result of 0 and needs no lock. Callers tell it from failure by
    // the sign.
    if (count == 0) return 0;
    void* buffer = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    if (!buffer) return -1;
    const std::int32_t taken =
        KrzColladaExtractComponents(text, static_cast<double*>(buffer), limit, 0, take, stride, 0, group, width, 1.0);
    direct->Release(buffer);
    return taken;
}

// Appends `values` to an index array in one step.
bool AppendIndices(KrzLayerElementArrayInt* indices, const KrzArray<std::int32_t>& values) noexcept
{
    if (!indices) return false;
    const int n = values.GetCount();
    if (n == 0) return true;
    const int before = indices->Count();
    // Added in 64 bits, so that a sum beyond the int range is refused before it reaches SetCount.
    const std::int64_t after = std::int64_t(before) + n;
    if (after > INT32_MAX) return false;
    indices->SetCount(static_cast<int>(after));
    if (indices->Count() != after) return false;
    void* buffer = indices->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    // Without a lock the values are written one by one; the result is the same, only slower.
    if (!buffer) {
        for (int i = 0; i < n; ++i) indices->SetAt(before + i, values[i]);
        return true;
    }
    // The copy starts behind the old entries: with 6 present and 3 new ones, entries 6 to 8 are
    // written.
    std::memcpy(static_cast<std::int32_t*>(buffer) + before, values.GetAddressAt(0), sizeof(std::int32_t) * n);
    indices->Release(buffer);
    return true;
}

// Zeros appended until the array holds `count` entries.
void PadIndices(KrzLayerElementArrayInt* indices, int count) noexcept
{
    // An array that is long enough already is left alone; this never shortens one.
    if (!indices || indices->Count() >= count) return;
    indices->SetCount(count);
}

// Appends layers until the index exists, so index 2 on a container with one layer adds two. Null
// means that a layer could not be appended.
KrzLayer* EnsureLayer(KrzLayerContainer* container, int index) noexcept
{
    while (container->LayerCount() <= index) {
        if (container->AppendLayer() < 0) return nullptr;
    }
    return container->LayerAt(index);
}

// An existing element is reused, so primitive elements that feed the same kind and set share one
// element and extend the same index array.
KrzLayerElement* ElementOfKind(KrzLayer* layer, int kind) noexcept
{
    KrzLayerElement* element = layer->GetElement(kind);
    return element ? element : layer->CreateElement(kind);
}

// One input of a primitive element: its offset, the index array its indices go to (none: read and
// dropped), the count of its source (indices are checked against it) and the indices gathered.
struct PrimitiveInput {
    // The position of this input's index inside a tuple. Several inputs may have the same offset
    // and then read the same number.
    std::int32_t offset = 0;
    // Points into the layer element, which owns the array.
    KrzLayerElementArrayInt* indices = nullptr;
    std::int64_t sourceCount = 0;
    // Owned by the `buffers` list in ParsePrimitives, not by this struct. Being a pointer, it lets
    // the input be copied and sorted without moving the gathered indices.
    KrzArray<std::int32_t>* gathered = nullptr;
};

// The source a layer element was last filled from, and its accessor count.
struct LoadedSource {
    xmlNodePtr source = nullptr;
    std::int64_t count = 0;
};

// Misfit is an accessor that its array cannot hold, which the caller reports with the source's id.
// NoMemory fails without a message of its own. Done also covers an input that has no element to
// fill.
enum class Fill { Done, Misfit, NoMemory };

// The element (null: none) mapped by polygon vertex and filled from the source; its index array
// and the source's count go into the input.
Fill FillElement(KrzLayerElement* element, xmlNodePtr source, int components, PrimitiveInput& input) noexcept
{
    // Every variant reads the same accessor; only the element's value type differs.
    KrzColladaSourceReader<double> reader(source);
    // Tested before the element, so an input whose numbers will be dropped still fails the mesh
    // when its accessor does not fit.
    if (!reader.FitsText()) return Fill::Misfit;
    if (!element) return Fill::Done;
    element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    const std::int32_t limit = static_cast<std::int32_t>(reader.ValueCount(components));
    // FillDirect writes plain doubles into the locked buffer, so the width has to match the
    // element's value type: two doubles for pairs, four for the rest. Values with three components
    // therefore still lie four doubles apart.
    const std::int32_t width = components == 2 ? 2 : 4;
    if (FillDirect(element->GetDirectArrayBase(), reader.count, reader.GetPosition(), limit, components, reader.stride,
                   components, width) < 0) {
        return Fill::NoMemory;
    }
    // Set after the fill has succeeded, so an input with an index array also has values behind it
    // and a count to check indices against.
    input.indices = element->GetIndexArray();
    input.sourceCount = reader.count;
    return Fill::Done;
}

int CompareInputs(const void* a, const void* b) noexcept
{
    const auto* x = static_cast<const PrimitiveInput*>(a);
    const auto* y = static_cast<const PrimitiveInput*>(b);
    // Gives -1, 0 or 1 by comparing instead of subtracting. Offsets 0 and 2 give 0 - 1 = -1, which
    // puts the smaller offset first.
    return (x->offset > y->offset) - (x->offset < y->offset);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometry

KrzGeometry* KrzColladaReader::ReadGeometry(const char* id, const KrzColladaNameList& symbols) noexcept
{
    IndexEntry* entry = FindEntry(id);
    if (!entry || !ElementNameIs(entry->element, "geometry")) return nullptr;
    // A geometry that was read before is returned as it is. This also keeps its points from being
    // scaled by the unit a second time.
    if (entry->object) {
        return entry->object->GetClassInfo().Is(KrzGeometry::ClassId) ? static_cast<KrzGeometry*>(entry->object)
                                                                        : nullptr;
    }
    // Collected during the loop and applied after it, so it does not matter whether <asset> stands
    // before or after <mesh>.
    double factor = 1.0;
    KrzGeometry* result = nullptr;
    for (xmlNodePtr child = FirstChildElement(entry->element); child; child = NextSiblingElement(child)) {
        if (ElementNameIs(child, "mesh")) {
            result = ReadMesh(child, symbols, *entry);
        } else if (ElementNameIs(child, "asset")) {
            if (xmlNodePtr unit = FindChildElement(child, "unit")) {
                factor = ReadUnit(unit).GetConversionFactorTo(GetDocumentUnit());
            }
        } else {
            ReportWarning((KrzString("Unrecognized <geometry> element: ") + NameOf(child)).Text());
        }
    }
    // Scales x, y and z and leaves the fourth component alone. With a factor of 0.01, a coordinate
    // of 250 becomes 2.5.
    if (factor != 1.0 && result) {
        const int count = result->ControlPointCount();
        KrzVector4* points = result->ControlPoints();
        for (int i = 0; points && i < count; ++i) {
            points[i].x *= factor;
            points[i].y *= factor;
            points[i].z *= factor;
        }
    }
    entry->object = result;
    return result;
}

// Puts all elements of one kind into a single KrzLine. True with `lastLine` untouched means that
// the mesh has none of that kind. The line is entered in `entry.objects` and `lastLine` only after
// every index has passed, so on failure the caller sees no line at all.
bool KrzColladaReader::ReadLinePrimitives(xmlNodePtr mesh, xmlNodePtr vertices, const char* kind, IndexEntry& entry,
                                          const char* name, const char* id, KrzGeometry*& lastLine) noexcept
{
    if (!FindChildElement(mesh, kind)) return true;
    KrzLine* line = KrzLine::Create(mScene, "");
    if (!line) return false;
    SetObjectNameAndId(line, name, id);
    // The line gets its own copy of the control points, so its indices are checked against its own
    // count below.
    if (!ReadVertexInputs(vertices, line)) return false;
    const bool segments = std::strcmp(kind, "lines") == 0;
    const int points = line->ControlPointCount();
    bool inRange = true;
    for (xmlNodePtr element = FindChildElement(mesh, kind); element && inRange;
         element = FindChildElement(mesh, kind, element)) {
        // Without a VERTEX input the first number of each tuple is taken as the vertex.
        std::int32_t vertexOffset = 0;
        std::int32_t tupleLength = 1;
        for (xmlNodePtr input = FindChildElement(element, "input"); input; input = FindChildElement(element, "input", input)) {
            const std::int32_t offset = IntAttribute(input, "offset", 0);
            if (AttributeEquals(input, "semantic", "VERTEX")) vertexOffset = offset;
            // Other inputs are not used for lines, but their numbers stand in the text and must be
            // stepped over. With VERTEX at 0 and another input at 1 the length is 2, and "0 5 1 6"
            // yields vertices 0 and 1.
            if (offset >= tupleLength) tupleLength = offset + 1;
        }
        if (vertexOffset < 0 || tupleLength > kMaxInputOffset + 1) {
            ReportError((KrzString("Invalid input offset in geometry \"") + id + "\"").Text());
            inRange = false;
            break;
        }
        for (xmlNodePtr p = FindChildElement(element, "p"); p && inRange; p = FindChildElement(element, "p", p)) {
            KrzColladaText text(p);
            const char* cursor = text.GetText();
            // No valid index equals -1, so the first segment of a <p> is never joined to the end
            // of the <p> before it.
            std::int32_t last = -1;
            std::int64_t position = 0;
            std::int64_t count = 0;
            std::int32_t value = 0;
            while (ParseInt(cursor, value, &cursor)) {
                const bool isVertex = position == vertexOffset;
                // Counts the place inside the tuple and wraps at its length; numbers at places
                // other than the vertex offset are skipped.
                position = position + 1 == tupleLength ? 0 : position + 1;
                if (!isVertex) continue;
                if (value < 0 || value >= points) {
                    ReportError((KrzString("Index out of range in geometry \"") + id + "\"").Text());
                    inRange = false;
                    break;
                }
                // Points of a strip are all added, and so is the second point of a segment. The
                // first point of a segment is left out when it repeats the previous end: "0 1 1 2
                // 5 6" gives the indices 0 1 2 5 6, with a line ending at position 2, before the
                // 5.
                if (!segments || count % 2 == 1) {
                    line->AddPointIndex(value, false);
                    last = value;
                } else if (value != last) {
                    // A segment that does not continue the previous one starts a new line.
                    line->AddEndPosition(line->IndexArraySize() - 1);
                    line->AddPointIndex(value, false);
                }
                ++count;
            }
            // Each <p> of a strip element is one line, ended at its last point.
            if (!segments) line->AddEndPosition(line->IndexArraySize() - 1);
        }
    }
    if (!inRange) return false;
    // Inside the loop a segment line is ended when the next one starts, so the last one is still
    // open here.
    if (segments) line->AddEndPosition(line->IndexArraySize() - 1);
    entry.objects.Add(line);
    lastLine = line;
    return true;
}

// Lines are read first and serve as the fallback: when the mesh fails, or has no polygons beside
// existing lines, the last line object is returned instead. The mesh joins `entry.objects` after
// everything has been read.
KrzGeometry* KrzColladaReader::ReadMesh(xmlNodePtr mesh, const KrzColladaNameList& symbols, IndexEntry& entry) noexcept
{
    if (!mScene || !mesh) return nullptr;
    xmlNodePtr geometry = mesh->parent;
    const KrzString name = GetAttribute(geometry, "name");
    const KrzString id = GetAttribute(geometry, "id");
    xmlNodePtr vertices = FindChildElement(mesh, "vertices");
    KrzGeometry* lastLine = nullptr;
    // The results are not tested, because a failed read leaves `lastLine` as it was. When both
    // kinds succeed, the line strips are the ones kept in it.
    ReadLinePrimitives(mesh, vertices, "lines", entry, name.Text(), id.Text(), lastLine);
    ReadLinePrimitives(mesh, vertices, "linestrips", entry, name.Text(), id.Text(), lastLine);

    KrzMesh* result = KrzMesh::Create(mScene, "");
    if (!result) return lastLine;
    SetObjectNameAndId(result, name.Text(), id.Text());
    if (result->LayerCount() == 0) result->AppendLayer();
    // The control points have to be in place before ParsePrimitives, which checks vertex indices
    // against their count.
    if (!ReadVertexInputs(vertices, result)) return lastLine;
    const bool ok = ParsePrimitives(mesh, result, symbols);
    // A mesh without polygons is still returned when there are no lines either, so a geometry made
    // of vertices alone keeps its control points.
    if (!ok || (lastLine && result->GetPolygonCount() == 0)) return lastLine;
    KrzColladaPadUVIndices(result);
    // Inserted in front, so the mesh comes before the line objects that were added earlier.
    entry.objects.InsertAt(0, result);
    return result;
}

// Fills control points and per-vertex data for both meshes and lines. False comes with a status
// code set, except for a null geometry. An unsupported semantic is reported and skipped, though
// its source must still exist and fit its array.
bool KrzColladaReader::ReadVertexInputs(xmlNodePtr vertices, KrzGeometryBase* geometry) noexcept
{
    if (!geometry) return false;
    KrzStatus* status = GetStatus();
    for (xmlNodePtr input = FindChildElement(vertices, "input"); input; input = FindChildElement(vertices, "input", input)) {
        const KrzString semantic = GetAttribute(input, "semantic");
        xmlNodePtr source = FindInputSource(vertices, semantic.Text(), mSourceIndex);
        if (!source) {
            status->Set(KrzStatusCode::InvalidParameter);
            return false;
        }
        KrzColladaSourceReader<double> reader(source);
        // Nothing is sized by an accessor that its array cannot hold.
        if (!reader.FitsText()) {
            status->SetCode(KrzStatusCode::UnknownError, "Corrupted data structure");
            return false;
        }
        const std::int32_t count = reader.count;
        // Takes no more numbers per element than the source holds: a stride of 2 takes two, a
        // stride of 4 takes three and steps over the fourth.
        const std::int32_t threeComponents = reader.stride < 3 ? reader.stride : 3;
        const std::int32_t twoComponents = reader.stride < 2 ? reader.stride : 2;
        const std::int32_t limit3 = static_cast<std::int32_t>(reader.ValueCount(threeComponents));
        std::int32_t taken = 0;
        if (semantic == "POSITION") {
            // The count is compared as well, because the extraction below writes `count` points
            // without further checks.
            if (!geometry->InitControlPoints(count) || geometry->ControlPointCount() != count) {
                status->Set(KrzStatusCode::InsufficientMemory);
                return false;
            }
            KrzVector4* points = geometry->ControlPoints();
            taken = points ? KrzColladaExtractComponents(reader.GetPosition(), &points->x, limit3, 0, threeComponents,
                                                         reader.stride, 0, 3, 4, 1.0)
                           : 0;
        } else if (semantic == "NORMAL") {
            KrzLayerElementArrayVector4* direct = nullptr;
            if (!geometry->PrepareNormalElement(count) || !geometry->NormalArray(&direct)) {
                status->Set(KrzStatusCode::InsufficientMemory);
                return false;
            }
            // The array was sized by PrepareNormalElement, and FillDirect empties it and sets the
            // size anew, so its present size is passed on.
            const int size = direct->Count();
            taken = FillDirect(direct, size, reader.GetPosition(), limit3, threeComponents, reader.stride, 3, 4);
        } else if (semantic == "COLOR" || semantic == "TEXCOORD") {
            KrzLayer* layer = EnsureLayer(geometry, 0);
            const bool color = semantic == "COLOR";
            KrzLayerElement* element =
                layer ? (color ? ElementOfKind(layer, static_cast<int>(KrzLayerElementKind::VertexColor))
                               : ElementOfKind(layer, static_cast<int>(KrzLayerElementKind::UV)))
                      : nullptr;
            if (!element) {
                status->Set(KrzStatusCode::InsufficientMemory);
                return false;
            }
            // Values in <vertices> run parallel to the positions, so they are mapped to control
            // points and need no index array.
            element->SetMappingMode(KrzMappingMode::ByControlPoint);
            element->SetReferenceMode(KrzReferenceMode::Direct);
            taken = color ? FillDirect(element->GetDirectArrayBase(), count, reader.GetPosition(), limit3,
                                       threeComponents, reader.stride, 3, 4)
                          : FillDirect(element->GetDirectArrayBase(), count, reader.GetPosition(),
                                       static_cast<std::int32_t>(reader.ValueCount(twoComponents)), twoComponents,
                                       reader.stride, 2, 2);
        } else {
            ReportError((semantic + " not supported in vertices element").Text());
            continue;
        }
        if (taken < 0) {
            status->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        // Elements were declared but not one number could be read. An empty source passes, since
        // its count is 0 too.
        if (taken == 0 && count > 0) {
            status->SetCode(KrzStatusCode::UnknownError, "Corrupted data structure");
            return false;
        }
    }
    return true;
}

// Checks and gathers the indices of one primitive element completely before adding them to the
// layer elements. False makes ReadMesh drop the mesh; corners already appended are not taken back.
bool KrzColladaReader::ParsePrimitives(xmlNodePtr mesh, KrzMesh* target, const KrzColladaNameList& symbols) noexcept
{
    if (!mesh || !target) return false;
    const KrzString geometryId = GetAttribute(mesh->parent, "id");
    // Triangle strips and fans are read as the triangles they make.
    static const char* const kPrimitiveNames[] = {"polygons", "polylist", "triangles", "tristrips", "trifans"};
    KrzArray<xmlNodePtr> primitives;
    CollectChildrenInSet(mesh, kPrimitiveNames, 5, primitives);
    // A mesh without primitive elements is valid and leaves just its vertices, while primitive
    // elements whose counts add up to nothing are refused below.
    if (primitives.GetCount() == 0) return true;
    std::int64_t total = 0;
    for (xmlNodePtr primitive : primitives) {
        const std::int32_t count = IntAttribute(primitive, "count", 0);
        // Negative counts are ignored. The sum serves only to detect an empty mesh; the number of
        // polygons built comes from the index text.
        if (count > 0) total += count;
    }
    if (total == 0) return false;

    KrzLayer* layer0 = EnsureLayer(target, 0);
    if (!layer0) return false;
    const int symbolCount = symbols.GetCount();
    KrzLayerElement* material = nullptr;
    bool materialByPolygon = false;
    if (symbolCount > 0) {
        material = ElementOfKind(layer0, static_cast<int>(KrzLayerElementKind::Material));
        if (material) {
            material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            // Built as "all same" and turned into the per-polygon mapping once every polygon is
            // there, so that the index array is written once.
            material->SetMappingMode(KrzMappingMode::AllSame);
            // A mapping per polygon is needed only when several primitive elements can bind
            // different symbols. Otherwise a single index serves the whole mesh, 0 unless a match
            // below replaces it.
            materialByPolygon = primitives.GetCount() > 1 && symbolCount > 1;
            material->GetIndexArray()->Empty();
            if (!materialByPolygon) {
                material->GetIndexArray()->SetCount(1);
                material->GetIndexArray()->SetAt(0, 0);
            }
        }
    }
    KrzArray<std::int32_t> polygonMaterials;
    KrzArray<std::int32_t> tuple;
    KrzMap<KrzString, xmlNodePtr> childrenById;
    bool childrenIndexed = false;
    KrzMap<KrzLayerElement*, LoadedSource> loadedSources;
    auto outOfRange = [&]() {
        ReportError((KrzString("Index out of range in geometry \"") + geometryId + "\"").Text());
        return false;
    };

    for (xmlNodePtr primitive : primitives) {
        // Stays -1 when no symbol matches, and also with a single symbol, where the shared index 0
        // applies already.
        std::int32_t matIndex = -1;
        if (symbolCount > 1) {
            const KrzString bound = GetAttribute(primitive, "material");
            for (int i = 0; i < symbolCount; ++i) {
                if (symbols.At(i) == bound) {
                    matIndex = i;
                    break;
                }
            }
            // Without the per-polygon mapping but with several symbols there is exactly one
            // primitive element, so the shared index is written once at most.
            if (material && !materialByPolygon && matIndex >= 0) material->GetIndexArray()->SetAt(0, matIndex);
        }

        // Inputs.
        KrzArray<PrimitiveInput> inputs;
        KrzArray<KrzArray<std::int32_t>*> buffers;
        // Undoes the placement new on KrzMalloc memory. Each way out of the loop body from here on
        // has to call it, because the inputs hold bare pointers.
        auto freeBuffers = [&]() {
            for (KrzArray<std::int32_t>* buffer : buffers) {
                buffer->~KrzArray<std::int32_t>();
                KrzFree(buffer);
            }
            buffers.Free();
        };
        std::int32_t vertexOffset = -1;
        std::int32_t largestOffset = 0;
        bool failed = false;
        for (xmlNodePtr input = FindChildElement(primitive, "input"); input && !failed;
             input = FindChildElement(primitive, "input", input)) {
            const KrzString semantic = GetAttribute(input, "semantic");
            const std::int32_t offset = IntAttribute(input, "offset", 0);
            const std::int32_t set = IntAttribute(input, "set", 0);
            if (offset < 0 || offset > kMaxInputOffset) {
                ReportError((KrzString("Invalid input offset in geometry \"") + geometryId + "\"").Text());
                failed = true;
                break;
            }
            // Inputs that are dropped later count too, since their numbers still take up a place
            // in the tuple.
            if (offset > largestOffset) largestOffset = offset;
            if (semantic == "VERTEX") {
                vertexOffset = offset;
                continue;
            }
            const KrzString sourceId = GetSourceId(input);
            if (!childrenIndexed) {
                // The mesh's children by id, once per mesh: primitive elements are many in some files.
                for (xmlNodePtr child = FirstChildElement(mesh); child; child = NextSiblingElement(child)) {
                    xmlChar* childId = xmlGetProp(child, reinterpret_cast<const xmlChar*>("id"));
                    if (!childId) continue;
                    childrenById.Insert(KrzString(reinterpret_cast<const char*>(childId)), child);
                    xmlFree(childId);
                }
                childrenIndexed = true;
            }
            auto* found = childrenById.Find(sourceId);
            xmlNodePtr source = found ? found->element.value : nullptr;
            if (!source) {
                ReportError((KrzString("source") + " \"" + sourceId + "\" not found as <" + "source" + "> for <input>").Text());
                failed = true;
                break;
            }
            PrimitiveInput entry;
            entry.offset = offset;
            int components = 0;
            const int kind = SemanticToLayerElement(semantic.Text(), &components);
            // An unknown semantic or a set outside 0 to 255 is no error: the entry keeps a null
            // index array, and its numbers are read and dropped.
            if (kind != 0 && set >= 0 && set <= kMaxInputSet) {
                KrzLayer* layer = EnsureLayer(target, set);
                KrzLayerElement* element = layer ? ElementOfKind(layer, kind) : nullptr;
                // An element filled from this very source by an earlier primitive element holds its
                // values already: elements sharing large sources are read once.
                auto* loaded = element ? loadedSources.Find(element) : nullptr;
                // Three <triangles> elements that share one normal source fill the values once and
                // then extend the same index array three times.
                if (loaded && loaded->element.value.source == source) {
                    entry.indices = element->GetIndexArray();
                    entry.sourceCount = loaded->element.value.count;
                } else {
                    const Fill fill = FillElement(element, source, components, entry);
                    if (fill == Fill::Misfit) {
                        ReportError((KrzString("The accessor of source \"") + sourceId +
                                     "\" does not fit its array in geometry \"" + geometryId + "\"")
                                        .Text());
                    }
                    if (fill != Fill::Done) {
                        failed = true;
                        break;
                    }
                    if (element) {
                        auto inserted = loadedSources.Insert(element, LoadedSource{source, entry.sourceCount});
                        // Overwrites the record when the element was filled from another source
                        // before.
                        if (inserted.node) inserted.node->element.value = LoadedSource{source, entry.sourceCount};
                    }
                }
            }
            if (entry.indices) {
                void* memory = KrzMalloc(sizeof(KrzArray<std::int32_t>));
                entry.gathered = memory ? ::new (memory) KrzArray<std::int32_t>() : nullptr;
                // Indices are gathered apart from the layer element, so an element with a bad
                // index adds nothing to it. If `buffers` cannot take the array, nobody owns it yet
                // and it is destroyed right here.
                if (!entry.gathered || buffers.Add(entry.gathered) < 0) {
                    if (entry.gathered) {
                        entry.gathered->~KrzArray<std::int32_t>();
                        KrzFree(entry.gathered);
                    }
                    failed = true;
                    break;
                }
            }
            inputs.Add(entry);
        }
        if (failed) {
            freeBuffers();
            return false;
        }
        inputs.Sort(&CompareInputs);
        // Tested after all inputs, because VERTEX may stand anywhere among them.
        if (vertexOffset < 0) {
            freeBuffers();
            ReportError("No vertices defined in mesh ");
            return false;
        }
        // The tuple reaches to the largest offset, whatever the number of inputs: offsets 0, 1 and
        // 1 make tuples of two numbers.
        const std::int32_t tupleLength = largestOffset + 1;
        if (!tuple.Resize(tupleLength)) {
            freeBuffers();
            return false;
        }
        const int points = target->ControlPointCount();
        // Taken before this element adds polygons; its index arrays have to begin at this corner.
        const int cornersBefore = target->CornerCount();

        // Reads one tuple into `values`; false at the end of the text or for an index outside its
        // source.
        bool rangeError = false;
        auto parseTuple = [&](const char*& cursor, std::int32_t* values) {
            for (std::int32_t position = 0; position < tupleLength; ++position) {
                if (!ParseInt(cursor, values[position], &cursor)) return false;
            }
            const std::int32_t controlPoint = values[vertexOffset];
            if (controlPoint < 0 || controlPoint >= points) {
                rangeError = true;
                return false;
            }
            for (const PrimitiveInput& input : inputs) {
                // Dropped inputs have no source count to compare with, so their indices are not
                // checked.
                if (!input.gathered) continue;
                const std::int32_t index = values[input.offset];
                if (index < 0 || index >= input.sourceCount) {
                    rangeError = true;
                    return false;
                }
            }
            return true;
        };
        // One corner from a tuple read before: its control point, and its index for every input.
        auto addCorner = [&](const std::int32_t* values) {
            target->AppendPolygonCorner(values[vertexOffset], -1);
            for (const PrimitiveInput& input : inputs) {
                if (input.gathered) input.gathered->Add(values[input.offset]);
            }
        };
        // Gathers the indices but leaves the mesh corner to the caller, so that a polygon can be
        // opened between the two. An incomplete tuple at the end of the text adds nothing, because
        // parseTuple fails before the gathering.
        auto readTuple = [&](const char*& cursor, std::int32_t& controlPoint) {
            if (!parseTuple(cursor, tuple.GetAddressAt(0))) return false;
            controlPoint = tuple[vertexOffset];
            for (const PrimitiveInput& input : inputs) {
                if (input.gathered) input.gathered->Add(tuple[input.offset]);
            }
            return true;
        };
        auto openPolygon = [&]() {
            target->OpenPolygon(materialByPolygon ? -1 : matIndex, -1, -1, false);
            // One entry per polygon in the order they are opened, as the per-polygon mapping needs
            // at the end.
            if (materialByPolygon) polygonMaterials.Add(matIndex);
        };

        const bool triangles = ElementNameIs(primitive, "triangles");
        const bool polylist = ElementNameIs(primitive, "polylist");
        const bool strips = ElementNameIs(primitive, "tristrips");
        const bool fans = ElementNameIs(primitive, "trifans");
        KrzColladaText counts(polylist ? FindChildElement(primitive, "vcount") : nullptr);
        KrzArray<std::int32_t> run;
        for (xmlNodePtr p = FindChildElement(primitive, "p"); p && !rangeError; p = FindChildElement(primitive, "p", p)) {
            KrzColladaText text(p);
            const char* cursor = text.GetText();
            std::int32_t controlPoint = 0;
            if (strips || fans) {
                // The tuples of one strip or fan, then its triangles: a strip's triangle k takes
                // tuples k, k + 1, k + 2 (every second one turned, so that all keep the winding),
                // a fan's takes tuples 0, k + 1, k + 2. Triangles that repeat a control point (the
                // joins of stitched strips) enclose nothing and are left out.
                run.Free();
                int count = 0;
                while (parseTuple(cursor, tuple.GetAddressAt(0))) {
                    bool added = true;
                    for (std::int32_t position = 0; position < tupleLength && added; ++position) added = run.Add(tuple[position]) >= 0;
                    if (!added) break;
                    // Counted after the whole tuple was stored, so a partly stored one is not
                    // used.
                    ++count;
                }
                if (rangeError) break;
                for (int k = 0; k + 2 < count; ++k) {
                    int corners[3] = {fans ? 0 : k, k + 1, k + 2};
                    // Turns the odd triangles: tuples 0 1 2 3 give the triangles 0 1 2 and 2 1 3.
                    // A fan over the same tuples gives 0 1 2 and 0 2 3.
                    if (strips && k % 2 == 1) std::swap(corners[0], corners[1]);
                    const std::int32_t* tuples[3];
                    // With tuples of three numbers, tuple 2 starts at position 6 of `run`. The
                    // pointers hold because `run` does not grow while the triangles are made.
                    for (int c = 0; c < 3; ++c) tuples[c] = run.GetAddressAt(corners[c] * tupleLength);
                    const std::int32_t a = tuples[0][vertexOffset], b = tuples[1][vertexOffset], c = tuples[2][vertexOffset];
                    if (a == b || b == c || a == c) continue;
                    openPolygon();
                    for (const std::int32_t* values : tuples) addCorner(values);
                    target->ClosePolygon();
                }
            } else if (triangles) {
                int corner = 0;
                while (readTuple(cursor, controlPoint)) {
                    // The polygon is opened after its first tuple was read, so empty text opens
                    // none.
                    if (corner == 0) openPolygon();
                    target->AppendPolygonCorner(controlPoint, -1);
                    corner = corner == 2 ? 0 : corner + 1;
                }
            } else if (polylist) {
                const char* countCursor = counts.GetText();
                std::int32_t corners = 0;
                bool ended = false;
                while (ParseInt(countCursor, corners, &countCursor)) {
                    openPolygon();
                    for (std::int32_t c = 0; c < corners && !ended; ++c) {
                        // The cursor runs on from polygon to polygon: counts "4 3" take tuples 0
                        // to 3 and then 4 to 6. Once the tuples run out, `ended` keeps the loop
                        // from reading further.
                        if (readTuple(cursor, controlPoint)) target->AppendPolygonCorner(controlPoint, -1);
                        else ended = true;
                    }
                    target->ClosePolygon();
                    if (rangeError) break;
                }
            } else {
                // In a <polygons> element each <p> is one polygon, with as many corners as it has
                // tuples.
                openPolygon();
                while (readTuple(cursor, controlPoint)) target->AppendPolygonCorner(controlPoint, -1);
                target->ClosePolygon();
            }
        }
        if (rangeError) {
            freeBuffers();
            return outOfRange();
        }
        // Each index array starts at the element's first corner, whatever elements before it
        // left it without entries.
        for (const PrimitiveInput& input : inputs) {
            if (!input.gathered) continue;
            // If the first element had 6 corners and no UVs, a UV array first used by the second
            // element is padded to 6 entries, and its own indices follow from entry 6.
            PadIndices(input.indices, cornersBefore);
            AppendIndices(input.indices, *input.gathered);
        }
        freeBuffers();
    }
    if (material && materialByPolygon) {
        material->SetMappingMode(KrzMappingMode::ByPolygon);
        // Done after the last element, when there is one material index for each polygon. Polygons
        // without a matching symbol carry -1.
        AppendIndices(material->GetIndexArray(), polygonMaterials);
    }
    return true;
}

// Completes UV index arrays at their end, while ParsePrimitives pads only in front of an element's
// indices. If the first element has 6 corners with UVs and the second has 4 without, the array
// grows from 6 to 10.
void KrzColladaPadUVIndices(KrzMesh* mesh) noexcept
{
    if (!mesh) return;
    bool any = false;
    for (int l = 0; l < mesh->LayerCount() && !any; ++l) {
        KrzLayer* layer = mesh->LayerAt(l);
        for (int channel = KrzTextureChannelFirst; layer && channel <= KrzTextureChannelLast && !any; ++channel) {
            any = layer->GetUVElement(channel) != nullptr;
        }
    }
    // Without a UV element the corners need not be counted.
    if (!any) return;
    std::int64_t corners = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) corners += mesh->PolygonSize(p);
    // An index array cannot hold more entries than an int can count, so the arrays are left as
    // they are.
    if (corners > INT32_MAX) return;
    for (int l = 0; l < mesh->LayerCount(); ++l) {
        KrzLayer* layer = mesh->LayerAt(l);
        for (int channel = KrzTextureChannelFirst; layer && channel <= KrzTextureChannelLast; ++channel) {
            KrzLayerElementUV* uv = layer->GetUVElement(channel);
            // UVs from <vertices> are mapped by control point and have no entry per corner, so
            // they are passed over.
            if (uv && uv->GetMappingMode() == KrzMappingMode::ByPolygonVertex) {
                PadIndices(uv->GetIndexArray(), static_cast<int>(corners));
            }
        }
    }
}

} // namespace krzsdk
