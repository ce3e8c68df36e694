// The mesh the native record benchmarks write and read (a strip of quads, two triangles each, with
// normals and UVs by polygon vertex, the UVs indexed, so that every large list a mesh record holds is
// filled) and its arrays as the plain record-layer references write them.
#pragma once

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"

#include <cstdint>
#include <vector>

namespace krzbench {

// Fills `mesh` (new and empty) with `quads` quads; returns it.
inline krzsdk::KrzMesh* FillStrip(krzsdk::KrzMesh* mesh, int quads)
{
    using namespace krzsdk;
    const int points = 2 * (quads + 1);
    mesh->SetControlPointCount(points);
    KrzVector4* p = mesh->ControlPoints();
    for (int i = 0; i < points; ++i) p[i] = KrzVector4(i / 2, i % 2, 0.25 * (i % 7), 1.0);
    for (int q = 0; q < quads; ++q) {
        const int a = 2 * q, b = a + 1, c = a + 2, d = a + 3;
        mesh->OpenPolygon();
        mesh->AppendPolygonCorner(a);
        mesh->AppendPolygonCorner(c);
        mesh->AppendPolygonCorner(b);
        mesh->OpenPolygon();
        mesh->AppendPolygonCorner(b);
        mesh->AppendPolygonCorner(c);
        mesh->AppendPolygonCorner(d);
    }
    const int corners = mesh->CornerCount();
    auto* normals = KrzLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    normals->GetDirectArray()->ResizeToFit(corners);
    auto* uv = KrzLayerElementUV::Create(mesh, "map1");
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    uv->GetDirectArray()->ResizeToFit(points);
    uv->GetIndexArray()->ResizeToFit(corners);
    void* n = normals->GetDirectArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    void* t = uv->GetDirectArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    void* x = uv->GetIndexArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    const std::int32_t* cornerPoints = mesh->PolygonCornerIndices();
    for (int i = 0; i < corners; ++i) {
        static_cast<KrzVector4*>(n)[i] = KrzVector4(0, 0, 1, 1);
        static_cast<std::int32_t*>(x)[i] = cornerPoints[i];
    }
    for (int i = 0; i < points; ++i) static_cast<KrzVector2*>(t)[i] = KrzVector2(0.001 * i, i % 2);
    normals->GetDirectArray()->Release(n);
    uv->GetDirectArray()->Release(t);
    uv->GetIndexArray()->Release(x);
    mesh->LayerAt(0)->SetNormalElement(normals);
    mesh->LayerAt(0)->SetUVElement(uv, KrzTextureChannelFirst);
    return mesh;
}

// A mesh's arrays as the plain record-layer references write them, prepared outside the timing.
struct PlainArrays {
    std::vector<double> points;   // x, y, z, w per point
    std::vector<std::int32_t> encodedCorners;
    std::vector<double> normals;  // x, y, z, w per corner
    std::vector<double> uv;
    std::vector<std::int32_t> uvIndex;
};

inline PlainArrays CopyArrays(krzsdk::KrzMesh* mesh)
{
    using namespace krzsdk;
    PlainArrays plain;
    const KrzVector4* p = mesh->ControlPoints();
    for (int i = 0; i < mesh->ControlPointCount(); ++i) plain.points.insert(plain.points.end(), {p[i].x, p[i].y, p[i].z, p[i].w});
    for (int q = 0; q < mesh->GetPolygonCount(); ++q) {
        for (int c = 0; c < mesh->PolygonSize(q); ++c) {
            const int point = mesh->PolygonCornerPoint(q, c);
            plain.encodedCorners.push_back(c + 1 == mesh->PolygonSize(q) ? ~point : point);
        }
    }
    const auto* normals = mesh->LayerAt(0)->GetNormalElement()->GetDirectArray();
    for (int i = 0; i < normals->Count(); ++i) {
        const KrzVector4 v = normals->GetAt(i);
        plain.normals.insert(plain.normals.end(), {v.x, v.y, v.z, v.w});
    }
    const KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(KrzTextureChannelFirst);
    for (int i = 0; i < uv->GetDirectArray()->Count(); ++i) {
        const KrzVector2 v = uv->GetDirectArray()->GetAt(i);
        plain.uv.insert(plain.uv.end(), {v.x, v.y});
    }
    for (int i = 0; i < uv->GetIndexArray()->Count(); ++i) plain.uvIndex.push_back(uv->GetIndexArray()->GetAt(i));
    return plain;
}

} // namespace krzbench
