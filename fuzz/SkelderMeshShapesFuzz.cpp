// The scene walker's mesh conversion on meshes built from untrusted bytes: control points (small
// integers or raw doubles), polygons of any size whose corners may name missing points, and normal,
// UV, colour and material elements in every mapping and reference mode with raw index arrays that
// may be short, negative or past their direct arrays. Fails when a shape's positions, normals, UVs,
// colours and indices differ in length, an index passes them, or the shapes leave material order.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "Skelder/SkelderMeshShapes.h"

#include "TpxDevices/Devices.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace krzsdk;

namespace seeds {

// Points, polygons, then per element a form byte, its index count and indices, its direct count and
// values; the material count and the winding last.
const char kQuad[] = "\x04\x00\x00\x00\x01\x00\x00\x01\x01\x00\x00\x01\x00\x01\x04\x00\x01\x02\x03"
                     "\x81\x01\x00\x02\x02\x01\x00\x90\x04\x04\x00\x01\x02\x03\x01\x02\x03\x04\x02";
const char kTwoMaterials[] = "\x06\x00\x00\x00\x01\x00\x00\x02\x01\x00\x03\x01\x00\x04\x02\x00\x05\x02\x00\x03"
                             "\x03\x00\x01\x02\x03\x03\x04\x05\x02\x00\x01\x83\x02\x03\x01\x09\xff\x00\x00\x00"
                             "\x9a\x02\x01\x05\x02";
const char kRawDoubles[] = "\x83\x00\x00\x00\x00\x00\x00\xf0\x7f\x00\x00\x00\x00\x00\x00\xf0\xff\x00\x00\x00\x00"
                           "\x00\x00\xf8\x7f\x01\x03\x00\x01\x02\x8b\x01\x03\x00\x00\x00\x00\x00\x00\x00";

} // namespace seeds

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The lengths are given because the seeds hold zero bytes, at which a view built from a plain
    // pointer would stop; the - 1 drops the terminator that sizeof counts.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view(seeds::kQuad, sizeof seeds::kQuad - 1),
        std::string_view(seeds::kTwoMaterials, sizeof seeds::kTwoMaterials - 1),
        std::string_view(seeds::kRawDoubles, sizeof seeds::kRawDoubles - 1),
    });
    return 0;
}

namespace {

struct ElementForm {
    bool present;
    KrzMappingMode mapping;
    KrzReferenceMode reference;
};

// Bit 7 decides presence, but the remainder is taken of the whole byte, so that bit shifts the
// mapping too: 0x85 (133) is present with mapping 133 % 6 = 1 and reference 16 % 3 = 1. An absent
// element takes just this byte from the input.
ElementForm Form(krzfuzz::ByteCursor& in)
{
    const std::uint8_t form = in.Byte();
    return {(form & 0x80) != 0, static_cast<KrzMappingMode>(form % 6), static_cast<KrzReferenceMode>((form >> 3) % 3)};
}

// Hands the same element back, so that a caller can create and fill it in one expression. If there
// is no index array the loop ends at once, and the bytes meant as indices are read as the fields
// that follow.
template <typename Element>
Element* Shape(Element* element, const ElementForm& form, krzfuzz::ByteCursor& in)
{
    element->SetMappingMode(form.mapping);
    element->SetReferenceMode(form.reference);
    const int indices = in.Byte() % 16;
    // The cast keeps the sign, so 0xff is added as -1 and 0x7f as 127, whatever the size of the
    // direct array.
    for (int i = 0; i < indices && element->GetIndexArray() != nullptr; ++i)
        element->GetIndexArray()->Add(static_cast<std::int8_t>(in.Byte()));
    return element;
}

// A shape stores every triangle corner as a vertex of its own, hence as many indices as positions
// and a multiple of 3. Only colours may be missing. No shapes at all passes, a shape without
// positions does not.
void Check(const std::vector<kiv::Shape>& shapes, int materialCount)
{
    std::int32_t previous = -1;
    for (const kiv::Shape& shape : shapes) {
        const std::size_t n = shape.positions.size();
        if (n == 0 || n % 3 != 0) std::abort();
        if (shape.normals.size() != n || shape.texCoords.size() != n || shape.indices.size() != n) std::abort();
        if (!shape.colors.empty() && shape.colors.size() != n) std::abort();
        for (const std::uint32_t index : shape.indices)
            if (index >= n) std::abort();
        // Starting from -1, the strict comparison rejects negative and repeated materials as well
        // as falling ones. With 0 or 1 materials the limit is 1, so just index 0 passes.
        if (shape.materialIndex <= previous || shape.materialIndex >= (materialCount > 1 ? materialCount : 1)) std::abort();
        previous = shape.materialIndex;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Created on the first input and kept for the later ones, so each input has to release its own
    // mesh.
    static KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return 0;
    krzfuzz::ByteCursor in{data, size};
    KrzMesh* mesh = KrzMesh::Create(manager, "fuzz");
    if (mesh == nullptr) return 0;

    const std::uint8_t pointByte = in.Byte();
    // The flag bit counts in the remainder: 0x81 (129) gives 129 % 24 = 9 points read as raw
    // doubles.
    const int points = pointByte % 24;
    const bool rawDoubles = (pointByte & 0x80) != 0;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) {
        double xyz[3];
        // Raw doubles let NaN and infinities reach the conversion; signed bytes give whole numbers
        // from -128 to 127.
        for (double& value : xyz) value = rawDoubles ? in.Double() : static_cast<std::int8_t>(in.Byte());
        mesh->SetControlPoint(KrzVector4(xyz[0], xyz[1], xyz[2], 1.0), i);
    }
    const int polygons = in.Byte() % 16;
    for (int p = 0; p < polygons; ++p) {
        // Zero to six corners, so polygons too small for a triangle occur beside those that must
        // be split.
        const int corners = in.Byte() % 7;
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int k = 0; k < corners; ++k) mesh->AppendPolygonCorner(static_cast<std::int8_t>(in.Byte()), -1);
        mesh->ClosePolygon();
    }
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    KrzLayer* layer = mesh->LayerAt(0);
    if (layer != nullptr) {
        // The elements are read in a fixed order: normals, UVs, colours, materials. Changing it
        // changes what existing seeds mean.
        if (const ElementForm form = Form(in); form.present) {
            auto* normals = Shape(KrzLayerElementNormal::Create(mesh, "normals"), form, in);
            const int direct = in.Byte() % 16;
            // The direct count is read apart from the index count, so indices may point past these
            // values.
            for (int i = 0; i < direct; ++i) normals->GetDirectArray()->Add(KrzVector4(i, in.Byte(), 1.0, 0.0));
            layer->SetNormalElement(normals);
        }
        if (const ElementForm form = Form(in); form.present) {
            auto* uvs = Shape(KrzLayerElementUV::Create(mesh, "uvs"), form, in);
            const int direct = in.Byte() % 16;
            for (int i = 0; i < direct; ++i) uvs->GetDirectArray()->Add(KrzVector2(i * 0.5, in.Byte() * 0.25));
            layer->SetUVElement(uvs, KrzTextureChannelFirst);
        }
        if (const ElementForm form = Form(in); form.present) {
            auto* colours = Shape(KrzLayerElementVertexColor::Create(mesh, "colours"), form, in);
            const int direct = in.Byte() % 16;
            for (int i = 0; i < direct; ++i) colours->GetDirectArray()->Add(KrzColor(in.Byte() / 255.0, 0.5, 1.0, 1.0));
            layer->SetVertexColorElement(colours);
        }
        if (const ElementForm form = Form(in); form.present) {
            // Materials get indices but no direct values.
            layer->SetMaterialElement(Shape(KrzLayerElementMaterial::Create(mesh, "materials"), form, in));
        }
    }
    // 0 to 4, chosen without regard to the material indices above, which may therefore exceed it.
    const int materialCount = in.Byte() % 5;
    // Set for each input before the conversion, so that the winding left by the previous input
    // cannot affect this one.
    Tpx::Devices::Sys::SetFrontIsCounterClockwise((in.Byte() & 1) == 0);

    const SkelderMaterialVertexLists lists = buildMaterialVertexLists(mesh, materialCount);
    // The lists are checked before the shapes are built, so a partial triangle shows up here
    // first.
    for (const auto& list : lists.lists)
        if (list.size() % 3 != 0) std::abort();
    const std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, materialCount);
    Check(shapes, materialCount);
    mesh->Destroy();
    return 0;
}
