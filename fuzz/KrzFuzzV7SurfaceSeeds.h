// Seeds of the version 7 reader for the parametric geometries and the records read after them:
// scenes with a NURBS; a swapped NURBS surface and a patch; a curve, a line and a trimmed surface
// with its boundary; a parentless producer-camera node; parentless switcher nodes; a weighted
// map, a cache, a light and a constraint; each written by the writer in the binary, text, 7300 and 7100 forms (the
// first with property templates).
#pragma once

#include "KrzFuzzSeeds.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace krzfuzz {

inline krzsdk::KrzNode* HoldV7Seed(krzsdk::KrzScene* scene, krzsdk::KrzNodeAttribute* attribute, const char* name, bool inTree)
{
    krzsdk::KrzNode* node = krzsdk::KrzNode::Create(scene, name);
    if (inTree) scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(attribute);
    return node;
}

// A parentless producer-camera node (`first`), or parentless switcher nodes.
inline void BuildV7SurfaceRecords(krzsdk::KrzScene* scene, bool first)
{
    using namespace krzsdk;
    if (first) {
        HoldV7Seed(scene, KrzCamera::Create(scene, "front"), "Producer Front", false);
        return;
    }
    HoldV7Seed(scene, KrzCameraSwitcher::Create(scene, "first"), "A switcher", false);
    HoldV7Seed(scene, KrzCameraSwitcher::Create(scene, "second"), "B switcher", false);
}

// A weighted map, a cache, a light and a constraint.
inline void BuildV7LightScene(krzsdk::KrzScene* scene)
{
    using namespace krzsdk;
    KrzGeometryWeightedMap* map = KrzGeometryWeightedMap::Create(scene, "map");
    KrzIndexMapping mapping(3, 2);
    mapping.AddRelation(0, 1, 0.25);
    mapping.AddRelation(2, 0, 1.0);
    map->ReplaceMapping(&mapping);
    KrzCache* cache = KrzCache::Create(scene, "cache");
    cache->SetFileType(KrzCachePc2);
    cache->SetFileNames("caches/shot.pc2", "/nowhere/shot.pc2");
    KrzLight* lamp = KrzLight::Create(scene, "lamp");
    lamp->OuterAngle.SetDouble(33.0);
    KrzNode* lampNode = HoldV7Seed(scene, lamp, "lampNode", true);
    auto* constraint = KrzConstraintPosition::Create(scene, "follow");
    constraint->SetConstrainedObject(lampNode);
}

// A curve, a line and a trimmed surface with its boundary.
inline void BuildV7CurveScene(krzsdk::KrzScene* scene)
{
    using namespace krzsdk;
    KrzNurbsCurve* curve = KrzNurbsCurve::Create(scene, "curve");
    curve->SetOrder(2);
    curve->SizeCurve(3, KrzNurbsCurve::Periodic);
    for (int i = 0; i < 3; ++i) curve->SetControlPoint(KrzVector4(i, 1, 0, 1), i);
    HoldV7Seed(scene, curve, "curveNode", true);
    KrzLine* line = KrzLine::Create(scene, "line");
    line->SetControlPointCount(4);
    line->SetIndexArraySize(4);
    for (int i = 0; i < 4; ++i) line->SetPointIndexAt(3 - i, i, i == 1 || i == 3);
    HoldV7Seed(scene, line, "lineNode", true);
    KrzTrimNurbsSurface* trimmed = KrzTrimNurbsSurface::Create(scene, "trimmed");
    KrzNurbsSurface* base = KrzNurbsSurface::Create(scene, "trimBase");
    base->SetOrders(2, 2);
    base->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open);
    trimmed->SetNurbsSurface(base);
    KrzBoundary* boundary = KrzBoundary::Create(scene, "boundary");
    KrzNurbsCurve* edge = KrzNurbsCurve::Create(scene, "edge");
    edge->SetOrder(2);
    edge->SetDimension(2);
    edge->SizeCurve(3, KrzNurbsCurve::Closed);
    boundary->AddCurve(edge);
    trimmed->AddBoundary(boundary);
    HoldV7Seed(scene, trimmed, "trimmedNode", true);
}

// A NURBS (`first`), or a swapped NURBS surface and a patch.
inline void BuildV7PatchScene(krzsdk::KrzScene* scene, bool first)
{
    using namespace krzsdk;
    if (first) {
        KrzNurbs* nurbs = KrzNurbs::Create(scene, "nurbs");
        nurbs->SetOrders(3, 2);
        nurbs->SizeGrid(3, KrzNurbsGrid::Closed, 2, KrzNurbsGrid::Open);
        for (int i = 0; i < 6; ++i) nurbs->SetControlPoint(KrzVector4(i, -i, 0.5 * i, 1.0 + i), i);
        for (int i = 0; i < nurbs->UKnotCount(); ++i) nurbs->UKnots()[i] = i;
        HoldV7Seed(scene, nurbs, "nurbsNode", true);
        return;
    }
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(scene, "surface");
    surface->SetOrders(2, 3);
    surface->SizeGrid(2, KrzNurbsGrid::Open, 3, KrzNurbsGrid::Periodic);
    for (int i = 0; i < 6; ++i) surface->SetControlPoint(KrzVector4(i, i * i, 1, 1), i);
    surface->SetSwapUV(true);
    HoldV7Seed(scene, surface, "surfaceNode", true);
    KrzPatch* patch = KrzPatch::Create(scene, "patch");
    patch->SizeGrid(2, KrzPatch::Cardinal, 2, KrzPatch::BSpline);
    for (int i = 0; i < 4; ++i) patch->SetControlPoint(KrzVector4(i, 1, 2, 1), i);
    patch->SetUCaps(true, false);
    HoldV7Seed(scene, patch, "patchNode", true);
}

// Part `part` (0 to 5) of the seed scenes: a scene of each of the above. A scene of all, with its
// property templates, was the longest seed, and every input made from a seed parses all of it.
inline void BuildV7SurfaceScene(krzsdk::KrzScene* scene, int part)
{
    if (part < 2) BuildV7PatchScene(scene, part == 0);
    if (part == 2) BuildV7CurveScene(scene);
    if (part == 3 || part == 4) BuildV7SurfaceRecords(scene, part == 3);
    if (part == 5) BuildV7LightScene(scene);
}

// Leaves `property` out of every file written after when `types` (the data types met so far)
// already holds its data type; otherwise adds it.
inline void KeepFirstV7PropertyOfType(krzsdk::KrzProperty property, std::set<std::string>& types)
{
    constexpr std::uint32_t notSavable = 0x40;
    const char* type = property.GetPropertyDataType().GetName();
    if (!types.insert(type != nullptr ? type : "").second) property.ModifyFlag(notSavable, true);
}

// Leaves out of every file written after all properties of `object` but the first of each data
// type: the character writes hundreds, each parsed by every input made from its seed, and the
// others take the paths of the first of their type.
inline void KeepOneV7PropertyPerType(krzsdk::KrzObject* object)
{
    std::set<std::string> types;
    for (krzsdk::KrzProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property))
        KeepFirstV7PropertyOfType(property, types);
}

// The same for a class's default property page (its template, and the properties of every object
// of the class made after): the first property is kept, so that the template is still written.
inline void KeepOneV7PagePropertyPerType(krzsdk::KrzPropertyRef* page)
{
    using namespace krzsdk;
    if (page == nullptr || !page->IsValid()) return;
    std::set<std::string> types;
    std::vector<KrzProperty> pending{KrzProperty(*page).GetChild()};
    while (!pending.empty()) {
        KrzProperty property = pending.back();
        pending.pop_back();
        if (!property.IsValid()) continue;
        pending.push_back(property.GetSibling());
        pending.push_back(property.GetChild());
        KeepFirstV7PropertyOfType(property, types);
    }
}

// The global settings of `scene` and every scene information of its manager (each document's,
// and those held apart from the manager's documents), one property per data type in every file
// written after: every file carries them, some 3 KB of each binary seed, parsed by every input
// made from it, where the seeds that keep them whole take the paths of the rest.
inline void TrimV7SceneSettings(krzsdk::KrzScene* scene)
{
    using namespace krzsdk;
    if (KrzGlobalSettings* settings = scene->GetGlobalSettings()) KeepOneV7PropertyPerType(settings);
    if (KrzDocumentInfo* info = scene->GetDocumentInfo()) {
        KeepOneV7PropertyPerType(info);
        // Those the writer makes for the documents it gathers take their flags from the page.
        KeepOneV7PagePropertyPerType(info->GetRuntimeClassInfo().GetRootProperty());
    }
    KrzManager* manager = scene->GetManager();
    for (int i = 0; manager != nullptr && i < manager->GetDocumentCount(); ++i) {
        KrzObject* object = manager->GetDocument(i);
        if (object == nullptr || !object->IsA(KrzDocument::ClassId)) continue;
        if (KrzDocumentInfo* info = static_cast<KrzDocument*>(object)->GetDocumentInfo()) KeepOneV7PropertyPerType(info);
    }
    for (int i = 0; manager != nullptr && i < manager->GetObjectCount(); ++i) {
        KrzObject* object = manager->GetObject(i);
        if (object != nullptr && object->IsA(KrzDocumentInfo::ClassId)) KeepOneV7PropertyPerType(object);
    }
}

// Leaves the property templates of the classes of `scene`'s objects out of every file written after
// (all of them, or with `written` those it names, adding the others to it: each class's template
// is then read from one seed): the writer writes no template for a class whose first property is
// not savable. The character's template alone holds hundreds of properties, and each input the
// fuzzer makes from a seed parses all of it. Only the seed writer calls this, in a process of its
// own that exits once the seeds are written.
inline void LeaveOutV7Templates(krzsdk::KrzScene* scene, std::set<std::string>* written = nullptr)
{
    using namespace krzsdk;
    constexpr std::uint32_t notSavable = 0x40;
    const KrzProperty members = scene->GetRootProperty();
    const int count = members.GetSourceObjectCountAny();
    std::set<std::string> kept;
    for (int i = 0; i < count; ++i) {
        const KrzObject* object = members.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        const KrzClassInfo classId = object->GetRuntimeClassInfo();
        const std::string name = classId.GetName() != nullptr ? classId.GetName() : "";
        KrzPropertyRef* page = classId.GetRootProperty();
        if (written != nullptr && (kept.count(name) != 0 || written->insert(name).second)) {
            // The template written carries one property per data type: the camera's and the
            // node's hold over a hundred, some 6 to 8 KB of their seed, each read the same way.
            if (kept.insert(name).second) KeepOneV7PagePropertyPerType(page);
            continue;
        }
        if (page == nullptr || !page->IsValid()) continue;
        KrzProperty first = KrzProperty(*page).GetChild();
        if (first.IsValid()) first.ModifyFlag(notSavable, true);
    }
}

// Writes one seed of the version 7 reader; false, with a word on standard error, when it is longer
// than `largest` (the run's -max_len, which would cut it) or could not be written.
inline bool WriteV7Seed(const char* folder, const std::string& name, const char* bytes, std::size_t size,
                        std::size_t largest)
{
    if (size > largest) {
        std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), size, largest);
        return false;
    }
    return size > 0 && WriteSeed(folder, name, bytes, size);
}

// Writes `scene` in one form (mode and file version; the templates left out from the second form on)
// to `temporary` and hands back its bytes; false when the write failed.
inline bool WriteV7Form(krzsdk::KrzManager* manager, krzsdk::KrzExporter* exporter, krzsdk::KrzScene* scene,
                        std::int32_t mode, const char* version, bool first, const std::string& temporary,
                        std::vector<char>& bytes)
{
    using namespace krzsdk;
    // The first form carries the templates; the others leave them out.
    if (!first) LeaveOutV7Templates(scene);
    KrzStatus status;
    bool ok = false;
    {
        KrzFormatWriterV7 writer(manager, exporter, mode, 0, &status);
        writer.SetFileVersion(KrzString(version));
        ok = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
    }
    std::ifstream in(temporary, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ok;
}

// Writes the seeds "v7-surfaces-<n>" (each opening with the byte of the relaxed check and the record
// headers), none longer than `largest`, with the templates of the classes `templated` does not
// name yet (adding them to it); false when a write failed.
inline bool WriteV7SurfaceSeeds(const char* folder, std::size_t largest, std::set<std::string>& templated)
{
    using namespace krzsdk;
    struct Form {
        std::int32_t mode;
        const char* version;
    };
    const std::string temporary = std::string(folder) + "/.surfaces.krz";
    bool ok = true;
    int index = 0;
    for (int part = 0; part < 6; ++part) {
        // A manager of its own: the templates left out of one part's files are the next part's.
        KrzManager* manager = KrzManager::Create();
        if (manager == nullptr) return false;
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
        BuildV7SurfaceScene(scene, part);
        TrimV7SceneSettings(scene);
        LeaveOutV7Templates(scene, &templated);
        bool first = true;
        for (const Form& form : {Form{1, ""}, Form{0, ""}, Form{1, "KRZ201300"}, Form{1, "KRZ201100"}}) {
            std::vector<char> bytes;
            ok = WriteV7Form(manager, exporter, scene, form.mode, form.version, first, temporary, bytes) && ok;
            first = false;
            // The relaxed-check bit, and for the older versions their 32-bit record headers.
            bytes.insert(bytes.begin(), static_cast<char>((index & 1) | (form.version[0] != '\0' ? 2 : 0)));
            const std::string name = "v7-surfaces-" + std::to_string(index++);
            ok = WriteV7Seed(folder, name, bytes.data(), bytes.size(), largest) && ok;
        }
        manager->Destroy();
    }
    std::remove(temporary.c_str());
    return ok;
}

} // namespace krzfuzz
