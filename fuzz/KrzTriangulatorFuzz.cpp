// The polygon triangulator and its half-edge mesh from untrusted bytes: points (small grids with
// repeats and collinear runs, now and then NaN, infinities or huge values), loops whose indices,
// sizes and split index may not fit, the 3D entry and the fan; then a run of mesh edits. A refused
// run must leave an empty output, an accepted one whole triangles of valid point indices, every edit
// a consistent mesh, and nothing may hang.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "scene/attributes/KrzHalfEdgeMesh.h"
#include "scene/attributes/KrzPolygonTriangulator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using krzfuzz::ByteCursor;

double Coordinate(ByteCursor& in)
{
    const uint8_t kind = in.Byte();
    if (kind == 0xff) return in.Double();
    // Finite, but its square overflows a double to infinity.
    if (kind == 0xfe) return 1e300;
    return double(kind % 16) / 2.0 + double(kind / 16) * 1e-3;
}

void FuzzTriangulate(ByteCursor& in)
{
    const int count = in.Byte() % 48;
    KrzArray<KrzPoint2D> points;
    for (int i = 0; i < count; ++i) {
        // x is read in its own statement because C++ leaves the order of argument evaluation open;
        // two reads inside one call could swap x and y between compilers.
        const double x = Coordinate(in);
        points.Add(KrzPoint2D(x, Coordinate(in)));
    }
    KrzArray<std::int32_t> indices, sizes, output;
    const int loops = in.Byte() % 4;
    for (int l = 0; l < loops; ++l) {
        const uint8_t shape = in.Byte();
        if (shape & 0x80) {
            // A loop of the given entries, any values.
            const int size = in.Byte() % 24;
            // With bit 0x40 the stored size is a signed byte that may be negative or differ from
            // the number of entries added below.
            sizes.Add((shape & 0x40) ? int(int8_t(in.Byte())) : size);
            // The modulus is count + 1, so the index count, one past the last point, can occur
            // even without the raw integers of bit 0x20.
            for (int k = 0; k < size; ++k) indices.Add((shape & 0x20) ? in.Int() : int(in.Byte()) % (count + 1));
        } else if (count > 0) {
            // A run of consecutive points closed by its first, the converter's kind of loop.
            const int first = in.Byte() % count;
            const int size = 1 + in.Byte() % count;
            // The run wraps past the last point: with count 6, first 4 and size 4 it adds 4, 5, 0,
            // 1. The closing 4 then makes the stored size 5.
            for (int k = 0; k < size; ++k) indices.Add((first + k) % count);
            indices.Add(first);
            sizes.Add(size + 1);
        }
    }
    const uint8_t splitKind = in.Byte();
    // The split index can equal count, one past the last point. With no points it is 0, unless the
    // byte 0xff asks for any integer.
    const int split = splitKind == 0xff ? in.Int() : (count > 0 ? splitKind % (count + 1) : 0);
    KrzPolygonTriangulator triangulator;
    const bool ok = triangulator.Triangulate(points, split, indices, sizes, in.Byte() & 1, output);
    if (!ok && output.GetCount() != 0) __builtin_trap();
    if (ok && output.GetCount() % 3 != 0) __builtin_trap();
    for (std::int32_t index : output) {
        if (index < 0 || index >= count) __builtin_trap();
    }
    // Now and then the same points lifted into 3D (each run makes a new mesh, which costs), and
    // the fan of the loops' entries.
    if ((in.Byte() & 3) == 0) {
        std::vector<KrzPoint3D> lifted;
        // The lifted points keep to the plane z = x - 2y, apart from rounding and values that are
        // not finite: (4, 2) becomes (4, 1, 2).
        for (const KrzPoint2D& p : points) lifted.emplace_back(p.x, p.y * 0.5, p.x - p.y);
        triangulator.TriangulatePolygon3D(lifted.data(), int(lifted.size()), indices, sizes, output);
        for (std::int32_t index : output) {
            if (index < 0 || index >= count) __builtin_trap();
        }
    }
    // The fan gets the raw entries, valid or not, and its output is not checked; only a crash, a
    // sanitizer report or a hang would show here.
    KrzPolygonTriangulator::TriangulateFan(indices, output);
}

// Checks the links around each half-edge, then walks its face loop, which must stay on one face
// and come back to the start.
bool Consistent(const KrzHalfEdgeMesh& mesh)
{
    // Bounds the walk below. A loop through all n half-edges needs n - 1 steps from h->next, so a
    // walk still away from h after n steps is in a ring that misses h.
    const std::int64_t limit = std::int64_t(mesh.HalfEdgeCount()) + 1;
    for (const KrzHalfEdgeMesh::HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) {
        if (!h->next || h->next->prev != h || h->prev->next != h || !h->origin || !h->face) return false;
        // A border half-edge has no twin. Where there is one, the two must name each other and run
        // in opposite directions.
        if (h->twin && (h->twin->twin != h || h->twin->origin != h->End())) return false;
        const KrzHalfEdgeMesh::HalfEdge* x = h->next;
        std::int64_t steps = 0;
        while (x != h && ++steps < limit) {
            if (x->face != h->face) return false;
            x = x->next;
        }
        if (x != h) return false;
    }
    for (const KrzHalfEdgeMesh::Vertex* v = mesh.FirstVertex(); v; v = v->next) {
        // A vertex without an edge is accepted; a stored edge must start at its vertex.
        if (v->edge && v->edge->origin != v) return false;
    }
    return true;
}

void FuzzMeshEdits(ByteCursor& in)
{
    KrzHalfEdgeMesh mesh;
    std::vector<KrzHalfEdgeMesh::Vertex*> grid;
    // 2 to 4 vertices a side, so 1 to 9 cells. Vertices are stored row by row, which the r * side
    // + c look-ups below rely on.
    const int side = 2 + in.Byte() % 3;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) grid.push_back(mesh.AddVertex({double(c), double(r), 0.0}));
    }
    for (int r = 0; r + 1 < side; ++r) {
        for (int c = 0; c + 1 < side; ++c) {
            auto* a = grid[size_t(r * side + c)];
            auto* b = grid[size_t(r * side + c + 1)];
            auto* d = grid[size_t((r + 1) * side + c)];
            auto* e = grid[size_t((r + 1) * side + c + 1)];
            if (in.Byte() & 1) {
                // Both forms go round the cell in the same direction, a, b, e, d, so neighbouring
                // cells run along a shared side in opposite directions. The two triangles do the
                // same on the diagonal a-e.
                mesh.AddTriangle(a, b, e);
                mesh.AddTriangle(a, e, d);
            } else {
                mesh.AddQuad(a, b, e, d);
            }
        }
    }
    // The pickers walk the mesh's own lists and give null once a list runs out. Elements are
    // picked afresh for each step, since an earlier edit may have deleted them.
    auto nthHalfEdge = [&mesh](int n) {
        KrzHalfEdgeMesh::HalfEdge* h = mesh.FirstHalfEdge();
        for (; h && n > 0; --n) h = h->listNext;
        return h;
    };
    auto nthFace = [&mesh](int n) {
        KrzHalfEdgeMesh::Face* f = mesh.FirstFace();
        for (; f && n > 0; --n) f = f->next;
        return f;
    };
    auto nthVertex = [&mesh](int n) {
        KrzHalfEdgeMesh::Vertex* v = mesh.FirstVertex();
        for (; v && n > 0; --n) v = v->next;
        return v;
    };
    for (int step = 0; step < 40 && in.Left() > 0; ++step) {
        const uint8_t operation = in.Byte();
        // Avoids a modulus of zero once all half-edges are gone; h and g are then null.
        const int count = mesh.HalfEdgeCount() > 0 ? mesh.HalfEdgeCount() : 1;
        KrzHalfEdgeMesh::HalfEdge* h = nthHalfEdge(in.Byte() % count);
        KrzHalfEdgeMesh::HalfEdge* g = nthHalfEdge(in.Byte() % count);
        // The extra value in the modulus runs past the end of the list and picks a null face; the
        // vertex pick does the same.
        KrzHalfEdgeMesh::Face* f = nthFace(in.Byte() % (int(mesh.FaceCount()) + 1));
        KrzHalfEdgeMesh::Vertex* v = nthVertex(in.Byte() % (mesh.VertexCount() + 1));
        // Each part runs from 0 to 255 / 64, about 3.98, while the grid ends at 3 or less, so the
        // point can fall inside or outside it, or on a vertex (64 gives 1.0).
        const KrzPoint3D p(double(in.Byte()) / 64.0, double(in.Byte()) / 64.0, 0.0);
        // Holds back the edits that add elements once the mesh is large, because Consistent walks
        // a whole face for each half-edge after every step.
        const bool small = mesh.HalfEdgeCount() < 400;
        switch (operation % 16) {
        // Many edits take their picks as they come, null included; the cases that read h->origin,
        // h->face or g->origin test those pointers first.
        case 0: mesh.FlipEdge(h); break;
        case 1: mesh.DeleteEdge(h); break;
        case 2: mesh.DeleteFace(f); break;
        case 3: mesh.CollapseTriangleEdge(h); break;
        case 4: mesh.RemoveVertex(v); break;
        case 5: mesh.DissolveVertex(v); break;
        case 6: if (h) mesh.CutEdgeAtVertex(h->origin, h); break;
        case 7: mesh.CutEdge(h); break;
        case 8: mesh.CutAtVertex(h, g); break;
        case 9: mesh.SewEdges(h, g); break;
        case 10: mesh.RehomeVertex(v); break;
        case 11: if (small && f) mesh.SplitFaceAtPoint(f, p); break;
        case 12: if (small && h && g) mesh.SplitFaceAtHalfEdges(h, g); break;
        case 13: if (small) mesh.SplitEdge(h, p); break;
        case 14: if (small && h) mesh.InsertVertexAtEdge(h->face, h, p); break;
        case 15:
            if (small && f && h && g) {
                const KrzPoint3D chain[2] = {p, KrzPoint3D(p.y, p.x, 0.0)};
                // Passes 0, 1 or 2 points of the chain. The second mirrors the first, so they
                // coincide when p.x equals p.y, and the end vertices need not lie on f.
                mesh.InsertChain(f, h->origin, g->origin, chain, in.Byte() % 3);
            }
            break;
        }
        if (!Consistent(mesh)) __builtin_trap();
    }
    if ((in.Byte() & 7) == 0) {
        const KrzHalfEdgeMesh copy(mesh);
        // A link in the copy that still led into the original would fail the next and prev test,
        // as the original's half-edges point back to their own neighbours.
        if (copy.HalfEdgeCount() != mesh.HalfEdgeCount() || !Consistent(copy)) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Longer seeds that reach the mesh edits: an octagon, then bytes of a fixed sequence for the
    // grid and 40 edits.
    if (const char* folder = krzfuzz::SeedFolder()) {
        bool ok = true;
        for (int variant = 0; variant < 2; ++variant) {
            // The length is given because the literal holds zero bytes, at the first of which a
            // plain C string would end.
            std::string seed("\x08\x04\x00\x0a\x00\x0e\x04\x0e\x0a\x0a\x0e\x04\x0e\x00\x0a\x00\x04\x01\x00\x07\x00", 21);
            seed += char(variant);  // winding
            seed += char(3 + variant);  // grid side 5 or 6 in the edits
            std::uint32_t state = 47u + std::uint32_t(variant);
            for (int i = 0; i < 400; ++i) {
                // Unsigned arithmetic wraps at 32 bits, so every platform writes the same seeds.
                // The byte comes from bits 16 to 23, as the low bits of such a generator repeat
                // quickly.
                state = state * 1103515245u + 12345u;
                seed += char(state >> 16);
            }
            // WriteSeed stands before ok so that the second seed is still written when the first
            // fails.
            ok = krzfuzz::WriteSeed(folder, "edits-" + std::to_string(variant), seed.data(), seed.size()) && ok;
        }
        if (!ok) std::exit(1);
    }
    // Point count, coordinates, loops, split index, winding; then the mesh edits.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x06\x00\x00\x08\x00\x08\x02\x02\x02\x02\x06\x00\x06\x01\x00\x00\x05\x06\x01"
                         "\x03\x00\x11\x22\x33\x44\x55\x66\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f",
                         36),
        std::string_view("\x08\x00\x00\x0e\x00\x0e\x0e\x00\x0e\x04\x04\x04\x0a\x0a\x0a\x0a\x04\x02\x00\x00"
                         "\x03\x00\x04\x04\x00\x08\x01\x02\x10\x20\x30\x40\x50\x60\x70\x11\x21\x31",
                         38),
        std::string_view("\x05\xff\x00\x00\x00\x00\x00\x00\xf8\x7f\x01\xfe\x02\x03\x04\x05\x06\x07\x08\x01"
                         "\x81\x05\x00\x01\x02\x09\x00\xff\xff\xff\xff\x7f\x01",
                         33),
    });
    return 0;
}

// Both parts share one cursor: the mesh edits start at the byte where the triangulation stopped,
// so a change in the point or loop counts shifts what the edits read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteCursor in{data, size};
    FuzzTriangulate(in);
    FuzzMeshEdits(in);
    return 0;
}
