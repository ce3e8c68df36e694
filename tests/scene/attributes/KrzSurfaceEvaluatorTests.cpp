/*
 * Tests two surface evaluators that turn a control grid into vertex positions, normals and an
 * optional index mapping: one driven by patch types, one rational with knots and weights. Patch
 * and RunNurbs configure an evaluator, and Tessellate hands it the grid, sizes the buffers from
 * its counts and evaluates. Results are compared with sums computed here, with a second evaluator,
 * or with the control points a vertex should relate to. The evaluator works through raw pointers,
 * so grids, knots, weights, scratch and outputs must outlive each evaluation. Further tests cover
 * refused input, failing allocations and the reuse of tables between evaluations.
 */
#include "scene/attributes/KrzSurfaceEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "geometry/ops/KrzGeometrySupport.h"
#include "scene/attributes/KrzIndexMapping.h"

#include "KrzTestAllocHooks.h"

using namespace krzsdk;
using krztest::KrzFailEachAllocation;
using krztest::KrzTestAllocGuard;

namespace {

// Unscoped on purpose of use: the values convert to the plain int types that CreatePatchEvaluator
// and SetPatchTypeU take, and tests also pass ints outside this range.
enum PatchTypeValue { kBezier = 0, kBezierQuadric = 1, kCardinal = 2, kBSpline = 3, kLinear = 4 };

// One deleter serves both pointer aliases, because a KrzSurfaceEvaluatorAlt pointer converts to
// the KrzSurfaceEvaluator pointer that DestroyEvaluator receives.
struct EvaluatorDeleter {
    void operator()(KrzSurfaceEvaluator* evaluator) const { DestroyEvaluator(evaluator); }
};
using PatchPtr = std::unique_ptr<KrzSurfaceEvaluator, EvaluatorDeleter>;
using NurbsPtr = std::unique_ptr<KrzSurfaceEvaluatorAlt, EvaluatorDeleter>;

// A wavy grid: x = column, y = row, z varies, so every vertex depends on its whole window.
std::vector<KrzVector4> Grid(int countU, int countV, double lift = 0.0)
{
    std::vector<KrzVector4> grid;
    for (int r = 0; r < countV; ++r) {
        // Points are stored row by row, so point (r, c) sits at r * countU + c. The lift shifts z
        // by a constant, which moves a surface whose weights sum to 1 by the same amount.
        for (int c = 0; c < countU; ++c) grid.emplace_back(c, r, std::sin(c * 0.7 + r * 1.3) + lift, 1.0);
    }
    return grid;
}

// Result buffers of one evaluation, stored row by row with U running fastest. The evaluator keeps
// writing through pointers into these vectors; moving an Output keeps the heap buffers, so a later
// Evaluate still lands in the caller's copy.
struct Output {
    bool evaluated = false;
    int countU = 0, countV = 0;
    std::vector<KrzVector4> positions, normals;
    const KrzVector4& At(int row, int column) const { return positions[size_t(row) * countU + column]; }
};

// Sizes the outputs from the evaluator's counts, as the converter does, and evaluates.
Output Tessellate(KrzSurfaceEvaluator& evaluator, const std::vector<KrzVector4>& grid, int countU, int countV,
           KrzIndexMapping* mapping = nullptr)
{
    Output out;
    // The points must be set before the counts are read, since the vertex counts depend on the
    // number of points as well as on type, closure and step.
    evaluator.SetControlPoints(grid.data(), countU, countV);
    out.countU = evaluator.GetVertexCountU();
    out.countV = evaluator.GetVertexCountV();
    const size_t n = size_t(out.countU) * size_t(out.countV);
    // With a count of 0 one element is still allocated, so the output pointers are not null and a
    // refusal is not caused by a missing buffer. The odd fill values reveal what was left
    // unwritten, notably w = 5.
    out.positions.assign(n ? n : 1, KrzVector4(-7, -7, -7, 5));
    out.normals.assign(n ? n : 1, KrzVector4(-7, -7, -7, 5));
    evaluator.SetPositionOutput(out.positions.data());
    evaluator.SetNormalOutput(out.normals.data());
    out.evaluated = evaluator.Evaluate(mapping);
    return out;
}

PatchPtr Patch(int typeU, int typeV, unsigned stepU, unsigned stepV, int closedU = 0, int closedV = 0)
{
    PatchPtr evaluator(CreatePatchEvaluator(typeU, typeV));
    evaluator->SetClosedU(closedU);
    evaluator->SetClosedV(closedV);
    evaluator->SetStepU(stepU);
    evaluator->SetStepV(stepV);
    return evaluator;
}

// The source elements (control points) a vertex relates to.
std::set<int> SourcesOf(const KrzIndexMapping& mapping, int vertex)
{
    // Side 1 of the mapping holds the vertices, and other is the control point index on side 0.
    // The set drops order and repeats, so tests compare which points contribute and not how
    // relations are stored.
    std::set<int> sources;
    for (int n = 0; n < mapping.RelationCount(1, vertex); ++n) sources.insert(mapping.RelationAt(1, vertex, n)->other);
    return sources;
}

double Bernstein(int i, double t)
{
    // Cubic Bernstein basis for i from 0 to 3, the independent reference for Bezier and clamped
    // cubic results. At t = 0.5 the four values are 1/8, 3/8, 3/8 and 1/8.
    const double s = 1.0 - t;
    const double values[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
    return values[i];
}

bool Near(const KrzVector4& a, const KrzVector4& b, double tolerance)
{
    // Leaves w out, because evaluated positions keep the w their buffer was filled with. A
    // tolerance of 0 demands equal components, and a NaN fails at any tolerance.
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

} // namespace

// An open direction has spans x samples + 1 vertices; a closed one drops the + 1 because its end
// meets its start. Open spans number (count - order) / spanStep + 1: a Cardinal row of 4 points
// gives 1 span, and at step 5 that makes 6 vertices.
TEST(KrzSurfaceEvaluator, VertexCountsFollowTypeClosureAndPointCount)
{
    struct Case {
        int type;
        int closed;
        int count;
        unsigned step;
        int expected;
    } cases[] = {
        {kBezier, 0, 7, 4, 25},        // 2 spans of 12 samples, plus the closing vertex
        {kBSpline, 0, 7, 4, 17},       // 4 spans
        {kBSpline, 1, 6, 3, 18},       // closed: one span per point
        {kLinear, 0, 3, 2, 5},
        {kCardinal, 0, 4, 5, 6},
        {kBezierQuadric, 0, 5, 1, 5},  // 2 spans of 2 samples
        {kBezier, 1, 6, 2, 12},        // closed Bezier: 6 / 3 spans, all window entries wrapped
        {kBezierQuadric, 1, 5, 1, 4},  // 5 / 2 spans
        {kBezier, 0, 3, 4, 0},         // fewer points than the order
        {kLinear, 0, 1, 4, 0},
        {kBSpline, 1, 2, 4, 0},        // closed needs 3
        {7, 0, 8, 4, 0},               // no basis was ever set
    };
    for (const Case& c : cases) {
        // V stays linear with 2 points and step 1, a valid direction in each case, so a count of 0
        // can only come from U.
        PatchPtr evaluator = Patch(c.type, kLinear, c.step, 1, c.closed);
        const std::vector<KrzVector4> grid = Grid(c.count, 2);
        evaluator->SetControlPoints(grid.data(), c.count, 2);
        EXPECT_EQ(evaluator->GetVertexCountU(), c.expected) << c.type << " closed " << c.closed << " n " << c.count;
    }

    PatchPtr evaluator = Patch(kBSpline, kBSpline, 4, 4);
    // A step of 0 is raised to 1, and the setter returns the step actually stored.
    EXPECT_EQ(evaluator->SetStepU(0), 1u);
    EXPECT_EQ(evaluator->GetStepU(), 1u);
    // A type outside 0 ... 4 changes nothing.
    evaluator->SetStepU(9);
    evaluator->SetPatchTypeU(5);
    evaluator->SetPatchTypeU(-1);
    EXPECT_EQ(evaluator->GetStepU(), 9u);
    EXPECT_EQ(evaluator->GetOrderU(), 4);
    EXPECT_EQ(evaluator->GetSpanStepU(), 1);
    // A valid type replaces the basis and also puts the step back to 4. A caller that wants
    // another step has to set it after the type.
    evaluator->SetPatchTypeU(kBezier);
    EXPECT_EQ(evaluator->GetStepU(), 4u);
    EXPECT_EQ(evaluator->GetSpanStepU(), 3);
}

TEST(KrzSurfaceEvaluator, BicubicBezierPatchEvaluatesIntoAGridWithItsMapping)
{
    PatchPtr evaluator = Patch(kBezier, kBezier, 4, 4);
    const std::vector<KrzVector4> grid = Grid(4, 4);
    // A Bezier span advances 3 points and is sampled 3 x step times: 13 x 13 vertices.
    KrzIndexMapping mapping(16, 169);
    const Output out = Tessellate(*evaluator, grid, 4, 4, &mapping);
    ASSERT_TRUE(out.evaluated);
    ASSERT_EQ(out.countU, 13);
    ASSERT_EQ(out.countV, 13);
    for (int row = 0; row < 13; ++row) {
        for (int column = 0; column < 13; ++column) {
            // The single span has 3 x 4 = 12 intervals per direction, so column 6 lies at u = 0.5
            // and column 12 at u = 1.
            const double u = column / 12.0, v = row / 12.0;
            KrzVector4 expected(0, 0, 0, 0);
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    const double w = Bernstein(r, v) * Bernstein(c, u);
                    expected.x += w * grid[r * 4 + c].x;
                    expected.y += w * grid[r * 4 + c].y;
                    expected.z += w * grid[r * 4 + c].z;
                }
            }
            EXPECT_TRUE(Near(out.At(row, column), expected, 1e-12)) << row << ", " << column;
            EXPECT_EQ(out.At(row, column).w, 5.0);  // w is never written
            const int vertex = row * 13 + column;
            // The products of two Bernstein bases sum to 1, so a relation missing from the mapping
            // would lower this sum.
            EXPECT_NEAR(mapping.WeightSum(1, vertex, false), 1.0, 1e-12);
            // Walks the relations that exist instead of 16 fixed ones, because points with weight
            // 0 have none.
            for (int n = 0; n < mapping.RelationCount(1, vertex); ++n) {
                const KrzIndexMapping::Relation* relation = mapping.RelationAt(1, vertex, n);
                // Undoes the row by row index of the 4 wide grid: point 6 is row 1, column 2.
                const int r = relation->other / 4, c = relation->other % 4;
                EXPECT_NEAR(relation->weight, Bernstein(r, v) * Bernstein(c, u), 1e-12);
            }
        }
    }
    // The corners interpolate; the corner vertex relates to its corner point only.
    EXPECT_TRUE(Near(out.At(0, 0), grid[0], 1e-15));
    EXPECT_TRUE(Near(out.At(12, 12), grid[15], 1e-12));
    EXPECT_EQ(SourcesOf(mapping, 0), std::set<int>{0});
    // Row 6, column 5 is an interior vertex with u = 5/12 and v = 0.5. No basis value is 0 there,
    // so the whole 4 x 4 window contributes.
    EXPECT_EQ(mapping.RelationCount(1, 6 * 13 + 5), 16);
    // Every relation also sits on the control point's side.
    int sourceRelations = 0;
    for (int point = 0; point < 16; ++point) sourceRelations += mapping.RelationCount(0, point);
    int vertexRelations = 0;
    for (int vertex = 0; vertex < 169; ++vertex) vertexRelations += mapping.RelationCount(1, vertex);
    EXPECT_EQ(sourceRelations, vertexRelations);
}

TEST(KrzSurfaceEvaluator, NormalsAreTheUnnormalisedCrossOfTheScaledDerivatives)
{
    // A flat B-spline grid with unit spacing: dP/dt is 1 along each axis, so with g samples per span
    // the derivatives are 0.5 / g and the normal dV x dU points down with length (0.5 / gU)(0.5 / gV).
    PatchPtr evaluator = Patch(kBSpline, kBSpline, 4, 2);
    std::vector<KrzVector4> grid;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) grid.emplace_back(c, r, 0.0);
    }
    const Output out = Tessellate(*evaluator, grid, 6, 5);
    ASSERT_TRUE(out.evaluated);
    for (const KrzVector4& normal : out.normals) {
        EXPECT_NEAR(normal.x, 0.0, 1e-15);
        EXPECT_NEAR(normal.y, 0.0, 1e-15);
        // With 4 samples in U and 2 in V this is -0.125 x 0.25 = -0.03125. The sign fixes the
        // order of the cross product, and the length shows that nothing was normalised.
        EXPECT_NEAR(normal.z, -(0.5 / 4) * (0.5 / 2), 1e-15);
    }
    // Uniform B-spline over a linear grid reproduces it: the first vertex is (1, 1).
    EXPECT_NEAR(out.positions[0].x, 1.0, 1e-15);
    EXPECT_NEAR(out.positions[0].y, 1.0, 1e-15);
}

TEST(KrzSurfaceEvaluator, WindowsWrapAndZeroWeightsStayOutOfTheMapping)
{
    // Closed B-spline of 6 columns at step 3: 18 columns; the last span's window is 5, 0, 1, 2.
    {
        PatchPtr evaluator = Patch(kBSpline, kBSpline, 3, 1, 1, 0);
        const std::vector<KrzVector4> grid = Grid(6, 4);
        // The mapping is sized as 6 x 4 control points by 18 x 2 vertices; V has one span at step
        // 1, hence 2 rows.
        KrzIndexMapping mapping(24, 18 * 2);
        const Output out = Tessellate(*evaluator, grid, 6, 4, &mapping);
        ASSERT_TRUE(out.evaluated);
        ASSERT_EQ(out.countU, 18);
        ASSERT_EQ(out.countV, 2);
        // Vertex 16 is column 16 of row 0: 16 / 3 selects span 5 with t = 1/3. At v = 0 the fourth
        // row has weight 0, so the four columns appear in three rows only, which makes 12 sources
        // and not 16.
        EXPECT_EQ(SourcesOf(mapping, 16), (std::set<int>{5, 0, 1, 2, 11, 6, 7, 8, 17, 12, 13, 14}));
        EXPECT_EQ(evaluator->GetClosedU(), 1);
    }
    // Linear over 3 points at step 2: windows reaching past the last point wrap onto weight 0.
    {
        PatchPtr evaluator = Patch(kLinear, kLinear, 2, 1);
        const std::vector<KrzVector4> grid = Grid(3, 2);
        KrzIndexMapping mapping(6, 10);
        const Output out = Tessellate(*evaluator, grid, 3, 2, &mapping);
        ASSERT_TRUE(out.evaluated);
        ASSERT_EQ(out.countU, 5);
        EXPECT_EQ(SourcesOf(mapping, 0), std::set<int>{0});
        // Column 3 is halfway through the second span and blends points 1 and 2. Column 4 is the
        // closing vertex, where the whole weight rests on point 2.
        EXPECT_EQ(SourcesOf(mapping, 3), (std::set<int>{1, 2}));
        EXPECT_EQ(SourcesOf(mapping, 4), std::set<int>{2});
        EXPECT_TRUE(Near(out.At(0, 4), grid[2], 1e-15));
        EXPECT_TRUE(Near(out.At(1, 4), grid[5], 1e-15));
    }
    // A closed Bezier row of 6 points: 2 spans, the second's window 3, 4, 5, 0.
    {
        PatchPtr evaluator = Patch(kBezier, kLinear, 1, 1, 1, 0);
        const std::vector<KrzVector4> grid = Grid(6, 2);
        KrzIndexMapping mapping(12, 12);
        const Output out = Tessellate(*evaluator, grid, 6, 2, &mapping);
        ASSERT_TRUE(out.evaluated);
        ASSERT_EQ(out.countU, 6);
        // Each closed span has 3 samples at step 1, so vertex 4 is the second sample of the second
        // span. V is linear and at its start, so no point of the second row takes part.
        EXPECT_EQ(SourcesOf(mapping, 4), (std::set<int>{3, 4, 5, 0}));
        // Vertex 3 opens the second span, and a Bezier span passes through its first point.
        EXPECT_TRUE(Near(out.At(0, 3), grid[3], 1e-15));
    }
}

TEST(KrzSurfaceEvaluator, PoleRowsShareOneNormal)
{
    // Row 0 collapses into one point (a pole).
    std::vector<KrzVector4> grid = Grid(5, 5);
    // Overwrites the first 5 entries, which are row 0 of the grid, with the same point. This is
    // the V start edge, so of the edges queried below only that one counts as collapsed.
    for (int c = 0; c < 5; ++c) grid[c] = KrzVector4(2, -1, 0.5);
    PatchPtr evaluator = Patch(kBSpline, kBSpline, 3, 3);
    evaluator->SetControlPoints(grid.data(), 5, 5);
    // The edge flags are already valid here, after SetControlPoints and before any Evaluate.
    EXPECT_TRUE(evaluator->IsVStartCollapsed());
    EXPECT_FALSE(evaluator->IsVEndCollapsed());
    EXPECT_FALSE(evaluator->IsUStartCollapsed());
    const Output out = Tessellate(*evaluator, grid, 5, 5);
    ASSERT_TRUE(out.evaluated);
    // Compared without tolerance, since the row carries one shared normal and not several close
    // ones. The B-spline still blends rows 1 and 2 into this vertex row, so its positions do
    // differ.
    for (int column = 1; column < out.countU; ++column) {
        EXPECT_EQ(out.normals[column].x, out.normals[0].x);
        EXPECT_EQ(out.normals[column].y, out.normals[0].y);
        EXPECT_EQ(out.normals[column].z, out.normals[0].z);
    }
    // Guards against the trivial way to pass the loop above, a row of zero normals.
    EXPECT_GT(std::fabs(out.normals[0].x) + std::fabs(out.normals[0].y) + std::fabs(out.normals[0].z), 0.0);
}

TEST(KrzSurfaceEvaluator, NewPointsOfTheSameCountsReuseTheTablesAndRerunEdgeDetection)
{
    PatchPtr evaluator = Patch(kBSpline, kCardinal, 4, 3);
    const std::vector<KrzVector4> first = Grid(6, 5);
    Output out = Tessellate(*evaluator, first, 6, 5);
    ASSERT_TRUE(out.evaluated);
    EXPECT_FALSE(evaluator->IsUStartCollapsed());

    std::vector<KrzVector4> target = Grid(6, 5, 3.0);
    // Index r * 6 is column 0 of each row, so the U start edge shrinks to one point while the
    // counts stay 6 x 5.
    for (int r = 0; r < 5; ++r) target[size_t(r) * 6] = KrzVector4(0, 0, 0);  // column 0 becomes a pole
    {
        // The guard counts allocations within this block, so Evaluate is called directly:
        // Tessellate would allocate buffers of its own. The output pointers set earlier still lead
        // into out, which receives the new result.
        KrzTestAllocGuard guard;
        evaluator->SetControlPoints(target.data(), 6, 5);
        EXPECT_TRUE(evaluator->Evaluate(nullptr));
        EXPECT_EQ(guard.Counts().allocations, 0);  // no table rebuilt
    }
    EXPECT_TRUE(evaluator->IsUStartCollapsed());
    // The result equals a fresh evaluator's.
    PatchPtr fresh = Patch(kBSpline, kCardinal, 4, 3);
    const Output expected = Tessellate(*fresh, target, 6, 5);
    for (size_t i = 0; i < expected.positions.size(); ++i) {
        // Tolerance 0 is right because reused tables must hold the same values as fresh ones, and
        // the same arithmetic then runs on the same points.
        EXPECT_TRUE(Near(out.positions[i], expected.positions[i], 0)) << i;
        EXPECT_TRUE(Near(out.normals[i], expected.normals[i], 0)) << i;
    }

    // Other counts rebuild what they need (sized for the new grid, never the old one).
    const std::vector<KrzVector4> larger = Grid(9, 7);
    const Output rebuilt = Tessellate(*evaluator, larger, 9, 7);
    PatchPtr reference = Patch(kBSpline, kCardinal, 4, 3);
    const Output fromScratch = Tessellate(*reference, larger, 9, 7);
    ASSERT_TRUE(rebuilt.evaluated);
    ASSERT_EQ(rebuilt.positions.size(), fromScratch.positions.size());
    for (size_t i = 0; i < rebuilt.positions.size(); ++i) EXPECT_TRUE(Near(rebuilt.positions[i], fromScratch.positions[i], 0));
}

// The second evaluator starts from other types, so setting a tension has to replace basis, order
// and span step. Unlike SetPatchTypeU it keeps the step: at 3 both grids have 7 x 10 vertices,
// while a reset to 4 would give 9 x 13.
TEST(KrzSurfaceEvaluator, CardinalTensionOneIsTheCardinalType)
{
    PatchPtr typed = Patch(kCardinal, kCardinal, 3, 3);
    PatchPtr tensioned = Patch(kBezier, kLinear, 3, 3);
    tensioned->SetCardinalTensionU(1.0);
    tensioned->SetCardinalTensionV(1.0);
    EXPECT_EQ(tensioned->GetOrderV(), 4);
    EXPECT_EQ(tensioned->GetSpanStepU(), 1);
    EXPECT_EQ(tensioned->GetTensionU(), 1.0);
    const std::vector<KrzVector4> grid = Grid(5, 6);
    const Output a = Tessellate(*typed, grid, 5, 6);
    const Output b = Tessellate(*tensioned, grid, 5, 6);
    ASSERT_TRUE(a.evaluated && b.evaluated);
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i) EXPECT_TRUE(Near(a.positions[i], b.positions[i], 1e-14));
    // Another tension changes the interior but the Cardinal spline still passes its points.
    tensioned->SetCardinalTensionU(0.3);
    const Output c = Tessellate(*tensioned, grid, 5, 6);
    ASSERT_TRUE(c.evaluated);
    // A Cardinal span runs between the two middle points of its window, so the first vertex is
    // grid point (1, 1), index 6, whatever the tension.
    EXPECT_TRUE(Near(c.At(0, 0), grid[1 * 5 + 1], 1e-14));
    // Column 1 lies at t = 1/3, between two interpolated points, where the tension does shape the
    // curve.
    EXPECT_FALSE(Near(c.At(0, 1), a.At(0, 1), 1e-6));
}

TEST(KrzSurfaceEvaluator, RefusedEvaluationsWriteNothing)
{
    const std::vector<KrzVector4> grid = Grid(4, 4);
    struct Case {
        const char* name;
        int typeU;
        int countU;
        bool positions;
        bool normals;
        // The number of vertices the mapping is built for; -1 means that Evaluate gets no mapping.
        // The patch yields 13 x 13 = 169 vertices, so 168 is one too few.
        int mappingVertices;
    } cases[] = {
        {"no basis", 9, 4, true, true, -1},
        {"too few points", kBezier, 3, true, true, -1},
        {"no positions", kBezier, 4, false, true, -1},
        {"no normals", kBezier, 4, true, false, -1},
        {"mapping too small", kBezier, 4, true, true, 168},
    };
    for (const Case& c : cases) {
        PatchPtr evaluator = Patch(c.typeU, kBezier, 4, 4);
        evaluator->SetControlPoints(grid.data(), c.countU, 4);
        // Sized for the full 169 vertices, so a write made before the refusal would land inside
        // the buffers and be found by the loop below.
        std::vector<KrzVector4> positions(169, KrzVector4(-7, -7, -7, 5)), normals = positions;
        evaluator->SetPositionOutput(c.positions ? positions.data() : nullptr);
        evaluator->SetNormalOutput(c.normals ? normals.data() : nullptr);
        KrzIndexMapping mapping(16, c.mappingVertices < 0 ? 169 : c.mappingVertices);
        EXPECT_FALSE(evaluator->Evaluate(c.mappingVertices < 0 ? nullptr : &mapping)) << c.name;
        for (size_t i = 0; i < 169; ++i) {
            EXPECT_EQ(positions[i].x, -7.0) << c.name;
            EXPECT_EQ(normals[i].x, -7.0) << c.name;
        }
        // A mapping that is too small has to be refused before the first relation is added, not
        // after filling the part that fits.
        for (int v = 0; v < mapping.ElementCount(1); ++v) EXPECT_EQ(mapping.RelationCount(1, v), 0) << c.name;
    }
    // Steps whose vertex grid exceeds what a geometry holds give count 0, never a wrapped count.
    PatchPtr huge = Patch(kBSpline, kBSpline, 0xFFFFFFFFu, 0xFFFFFFFFu);
    huge->SetControlPoints(grid.data(), 4, 4);
    EXPECT_EQ(huge->GetVertexCountU(), 0);
    PatchPtr wide = Patch(kBSpline, kBSpline, 1u << 14, 1u << 14);
    wide->SetControlPoints(grid.data(), 4, 4);
    // One element is enough only because Evaluate must refuse before its first write; the grid
    // would have 268,468,225 vertices.
    KrzVector4 single[1];
    wide->SetPositionOutput(single);
    wide->SetNormalOutput(single);
    // Each direction is acceptable on its own with 16385 vertices, so the limit on the product has
    // to be checked separately.
    EXPECT_GT(wide->GetVertexCountU(), 0);
    EXPECT_FALSE(wide->Evaluate(nullptr));  // (2^14 + 1)^2 vertices
}

TEST(KrzSurfaceEvaluator, AllocationFailureLeavesNoLeakAndNoPartialTables)
{
    const std::vector<KrzVector4> grid = Grid(4, 3);
    // B-spline U at step 2 gives 3 vertices and quadric V at the default step 4 gives 9, hence 27.
    // The buffers are allocated outside the callback, so their allocations are not among those
    // made to fail.
    std::vector<KrzVector4> positions(27), normals(27);
    const auto result = KrzFailEachAllocation([&](int) {
        KrzSurfaceEvaluator* evaluator = CreatePatchEvaluator(kBSpline, kBezierQuadric);
        // Creation can fail by returning null; nothing has been acquired yet, so the run ends
        // here.
        if (!evaluator) return;
        evaluator->SetStepU(2);
        evaluator->SetControlPoints(grid.data(), 4, 3);
        evaluator->SetPositionOutput(positions.data());
        evaluator->SetNormalOutput(normals.data());
        // The result is not tested for null, because to Evaluate a null mapping means that no
        // relations are wanted.
        KrzIndexMapping* mapping = KrzIndexMapping::Create(12, evaluator->GetVertexCountU() * evaluator->GetVertexCountV());
        // A run with a failed allocation may return false, which is accepted. Only a reported
        // success has to come with a real normal, and both objects are destroyed on either path.
        if (evaluator->Evaluate(mapping)) {
            EXPECT_NE(normals[0].z, 0.0);
        }
        KrzIndexMapping::Destroy(mapping);
        DestroyEvaluator(evaluator);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_GT(result.runs, 5);
}

// --- the rational evaluator -----------------------------------------------------------------------

namespace {

// Input of the rational evaluator. Open directions here have count + order knots, closed ones
// count + 2 * order - 1. Empty weights stand for 1 at each point and are filled in by RunNurbs.
struct NurbsSurface {
    int countU, countV, orderU, orderV;
    std::vector<double> knotsU, knotsV;
    std::vector<KrzVector4> points;
    std::vector<double> weights;
};

// Keeps the evaluator together with the scratch and output buffers it points into. Knots and
// weights stay in the NurbsSurface, which must therefore outlive the run and not have those
// vectors resized.
struct NurbsRun {
    NurbsPtr evaluator;
    std::vector<double> scratch;
    Output out;
};

NurbsRun RunNurbs(NurbsSurface& s, unsigned stepU, unsigned stepV, int closedU = 0, int closedV = 0,
                  KrzIndexMapping* mapping = nullptr)
{
    NurbsRun run;
    run.evaluator.reset(CreateNurbsEvaluator(s.orderU, s.orderV));
    run.evaluator->SetClosedU(closedU);
    run.evaluator->SetClosedV(closedV);
    run.evaluator->SetStepU(stepU);
    run.evaluator->SetStepV(stepV);
    run.evaluator->SetControlPoints(s.points.data(), s.countU, s.countV);
    // The first argument selects the array: 1 and 2 are the U and V knots, 0 the weights and 5 the
    // scratch space.
    run.evaluator->SetSurfaceArray(1, s.knotsU.data());
    run.evaluator->SetSurfaceArray(2, s.knotsV.data());
    // Filled in before the pointer is taken below, as assign may move the storage. This changes
    // the caller's surface, which is why it comes in by non-const reference.
    if (s.weights.empty()) s.weights.assign(s.points.size(), 1.0);
    run.evaluator->SetSurfaceArray(0, s.weights.data());
    // The scratch array holds three doubles for each control point.
    run.scratch.assign(3 * s.points.size(), 0.0);
    run.evaluator->SetSurfaceArray(5, run.scratch.data());
    run.out = Tessellate(*run.evaluator, s.points, s.countU, s.countV, mapping);
    return run;
}

// The sample parameters of one span: start, then adding (end - start) / (m + 1e-8).
std::vector<double> SpanSamples(double start, double end, int m, bool withEnd)
{
    std::vector<double> xs;
    double x = start;
    // The 1e-8 keeps the last sample below the span's end: for 0 to 1 with m = 4 it is about 1 -
    // 2.5e-9. Only the last span asks for that sample, since elsewhere the next span's start takes
    // its place.
    const double increment = (end - start) / (m + 1e-8);
    for (int i = 0; i < m + (withEnd ? 1 : 0); ++i, x += increment) xs.push_back(x);
    return xs;
}

} // namespace

// Clamped knots with a single span turn the cubic B-spline into a Bezier curve, so Bernstein can
// serve as reference. Row 0 lies at v = 0, where the second row of points has no weight.
TEST(KrzSurfaceEvaluatorAlt, ClampedCubicSamplesJustBelowTheEnd)
{
    NurbsSurface s{4, 2, 4, 2, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1}, Grid(4, 2), {}};
    NurbsRun run = RunNurbs(s, 4, 1);
    ASSERT_TRUE(run.out.evaluated);
    ASSERT_EQ(run.out.countU, 5);
    ASSERT_EQ(run.out.countV, 2);
    EXPECT_EQ(run.evaluator->GetSpanCountU(), 1);
    const std::vector<double> xs = SpanSamples(0.0, 1.0, 4, true);
    for (int column = 0; column < 5; ++column) {
        EXPECT_DOUBLE_EQ(xs[size_t(column)], column / (4 + 1e-8));
        KrzVector4 expected(0, 0, 0, 0);
        for (int c = 0; c < 4; ++c) {
            const double w = Bernstein(c, xs[size_t(column)]);
            expected.x += w * s.points[size_t(c)].x;
            expected.y += w * s.points[size_t(c)].y;
            expected.z += w * s.points[size_t(c)].z;
        }
        EXPECT_TRUE(Near(run.out.At(0, column), expected, 1e-12)) << column;
    }
    EXPECT_TRUE(Near(run.out.At(0, 0), s.points[0], 0));
    // Looser than at the start because the last sample stops about 2.5e-9 short of the end, which
    // displaces x by roughly 7.5e-9. A tolerance of 1e-12 would fail here.
    EXPECT_TRUE(Near(run.out.At(0, 4), s.points[3], 1e-7));
}

TEST(KrzSurfaceEvaluatorAlt, UnitWeightsAgreeWithTheSurfaceBasis)
{
    // Non-uniform clamped knots in U (a double knot inside), a quadratic V.
    NurbsSurface s{6, 4, 4, 3, {0, 0, 0, 0, 1, 2.5, 4, 4, 4, 4}, {0, 0, 0, 1, 2, 2, 2}, Grid(6, 4), {}};
    NurbsRun run = RunNurbs(s, 3, 2);
    ASSERT_TRUE(run.out.evaluated);
    std::vector<double> us, vs;
    // The distinct knot intervals of U. Three spans of 3 samples plus the end give 10 columns, and
    // the two V spans of 2 samples give 5 rows.
    const double uSpans[3][2] = {{0, 1}, {1, 2.5}, {2.5, 4}};
    for (int j = 0; j < 3; ++j) {
        for (double x : SpanSamples(uSpans[j][0], uSpans[j][1], 3, j == 2)) us.push_back(x);
    }
    for (int j = 0; j < 2; ++j) {
        for (double x : SpanSamples(j, j + 1, 2, j == 1)) vs.push_back(x);
    }
    ASSERT_EQ(run.out.countU, int(us.size()));
    ASSERT_EQ(run.out.countV, int(vs.size()));
    double uScratch[4], vScratch[4], basis[16];
    for (int row = 0; row < run.out.countV; ++row) {
        for (int column = 0; column < run.out.countU; ++column) {
            int firstU = 0, firstV = 0;
            // The reference works on one parameter pair at a time and reports in firstU and firstV
            // where its window of control points begins.
            ASSERT_TRUE(KrzSurfaceBasis(us[size_t(column)], vs[size_t(row)], 6, 4, 4, 3, s.knotsU.data(), s.knotsV.data(),
                                        uScratch, vScratch, basis, firstU, firstV));
            KrzVector4 expected(0, 0, 0, 0);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 4; ++j) {
                    // The basis is stored with V as the outer index and a stride of 4, the U
                    // order, while the grid has a stride of 6.
                    const KrzVector4& p = s.points[size_t((firstV + i) * 6 + firstU + j)];
                    expected.x += basis[i * 4 + j] * p.x;
                    expected.y += basis[i * 4 + j] * p.y;
                    expected.z += basis[i * 4 + j] * p.z;
                }
            }
            EXPECT_TRUE(Near(run.out.At(row, column), expected, 1e-12)) << row << ", " << column;
        }
    }
}

TEST(KrzSurfaceEvaluatorAlt, RationalQuarterCircleStaysOnTheCircle)
{
    // Quadratic arc (1, 0), (1, 1), (0, 1) with weights 1, sqrt(1/2), 1, extruded linearly in z.
    const double h = std::sqrt(0.5);
    NurbsSurface s{3, 2, 3, 2, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1},
                   {KrzVector4(1, 0, 0), KrzVector4(1, 1, 0), KrzVector4(0, 1, 0), KrzVector4(1, 0, 2),
                    KrzVector4(1, 1, 2), KrzVector4(0, 1, 2)},
                   {1, h, 1, 1, h, 1}};
    KrzIndexMapping mapping(6, 9 * 2);
    NurbsRun run = RunNurbs(s, 8, 1, 0, 0, &mapping);
    ASSERT_TRUE(run.out.evaluated);
    ASSERT_EQ(run.out.countU, 9);
    for (int column = 0; column < 9; ++column) {
        const KrzVector4& p = run.out.At(0, column);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << column;
        // With the rational derivatives the normal of the extruded arc points along the radius.
        const KrzVector4& n = run.out.normals[size_t(column)];
        EXPECT_NEAR(n.z, 0.0, 1e-12);
        // The cross product in the plane is 0 exactly when the normal is parallel to the radius,
        // inward or outward. The length check after it keeps a zero normal from passing.
        EXPECT_NEAR(n.x * p.y - n.y * p.x, 0.0, 1e-12);
        EXPECT_GT(std::fabs(n.x) + std::fabs(n.y), 0.1);
        // The mapping weights of a vertex sum to W, not to 1.
        const double u = SpanSamples(0, 1, 8, true)[size_t(column)];
        // W is the weighted sum of the quadratic basis; at u = 0.5 it is 0.25 + 0.5 * h + 0.25,
        // about 0.854. Positions are divided by it, the mapping weights are not.
        const double w = (1 - u) * (1 - u) + 2 * u * (1 - u) * h + u * u;
        EXPECT_NEAR(mapping.WeightSum(1, column, false), w, 1e-12);
    }
    // Rescales the relations on the vertex side. Vertex 4 is the middle of the arc, where W
    // differs clearly from 1, so a missing rescale would be seen.
    mapping.Normalise(1, true);
    EXPECT_NEAR(mapping.WeightSum(1, 4, false), 1.0, 1e-12);

    // All weights 0: W is 0 everywhere and the plain polynomial sums are taken.
    NurbsSurface zero = s;
    zero.weights.assign(6, 0.0);
    NurbsSurface one = s;
    one.weights.assign(6, 1.0);
    NurbsRun a = RunNurbs(zero, 8, 1);
    NurbsRun b = RunNurbs(one, 8, 1);
    ASSERT_TRUE(a.out.evaluated && b.out.evaluated);
    for (size_t i = 0; i < a.out.positions.size(); ++i) {
        // Dividing by W = 0 would produce NaN or infinity, so this shows that the division is
        // skipped.
        EXPECT_TRUE(std::isfinite(a.out.positions[i].x));
        EXPECT_TRUE(Near(a.out.positions[i], b.out.positions[i], 1e-12));
    }
}

TEST(KrzSurfaceEvaluatorAlt, PeriodicDirectionWrapsItsLastWindows)
{
    NurbsSurface s{5, 2, 4, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 0, 1, 1}, Grid(5, 2), {}};
    KrzIndexMapping mapping(10, 20);
    NurbsRun run = RunNurbs(s, 2, 1, 1, 0, &mapping);
    ASSERT_TRUE(run.out.evaluated);
    EXPECT_EQ(run.evaluator->GetSpanCountU(), 5);
    ASSERT_EQ(run.out.countU, 10);
    ASSERT_EQ(run.out.countV, 2);
    // Vertex 9 is the second sample of the last span: window 4, 0, 1, 2 (row 0 only at v = 0).
    EXPECT_EQ(SourcesOf(mapping, 9), (std::set<int>{4, 0, 1, 2}));
    EXPECT_EQ(SourcesOf(mapping, 1), (std::set<int>{0, 1, 2, 3}));
    // Row 1 lies at v = 1 / (1 + 1e-8), just below the end, so the first row of points keeps a
    // weight of about 1e-8. That is small but not 0, and both rows stay in the mapping.
    EXPECT_EQ(SourcesOf(mapping, 19), (std::set<int>{4, 0, 1, 2, 9, 5, 6, 7}));
}

TEST(KrzSurfaceEvaluatorAlt, ShortKnotIntervalsAreNoSpanAndShiftTheNextWindow)
{
    NurbsSurface s{6, 2, 4, 2, {0, 0, 0, 0, 1, 1 + 1e-9, 2, 2, 2, 2}, {0, 0, 1, 1}, Grid(6, 2), {}};
    KrzIndexMapping mapping(12, 9 * 2);
    NurbsRun run = RunNurbs(s, 4, 1, 0, 0, &mapping);
    ASSERT_TRUE(run.out.evaluated);
    EXPECT_EQ(run.evaluator->GetSpanCountU(), 2);
    ASSERT_EQ(run.out.countU, 9);
    // The second span (vertex 5 on) uses the window 2 ... 5: one point further for the skipped one.
    EXPECT_EQ(SourcesOf(mapping, 6), (std::set<int>{2, 3, 4, 5}));
    EXPECT_EQ(SourcesOf(mapping, 1), (std::set<int>{0, 1, 2, 3}));
}

TEST(KrzSurfaceEvaluatorAlt, UnusableDirectionsHaveNoVertices)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        int order;
        int count;
        int closed;
        std::vector<double> knots;
        // Passed to SetKnotCountU unless it is -1. The last case has the 11 knots its closed
        // direction needs but declares only 8.
        int knotCount;
    } cases[] = {
        {"order 1", 1, 4, 0, {0, 1, 2, 3, 4}, -1},
        {"order 5", 5, 5, 0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, -1},
        {"decreasing", 4, 4, 0, {0, 0, 0, 0, 1, 0.5, 1, 1}, -1},
        {"NaN", 4, 4, 0, {0, 0, 0, 0, nan, 1, 1, 1}, -1},
        {"infinite", 4, 4, 0, {0, 0, 0, 0, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL}, -1},
        {"no span", 4, 4, 0, {1, 1, 1, 1, 1, 1, 1, 1}, -1},
        {"too few", 4, 3, 0, {0, 0, 0, 0, 1, 1, 1}, -1},
        {"closed of 2", 2, 2, 1, {0, 1, 2, 3, 4}, -1},
        {"short knot array", 4, 4, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8},
    };
    for (const Case& c : cases) {
        NurbsPtr evaluator(CreateNurbsEvaluator(c.order, 2));
        evaluator->SetClosedU(c.closed);
        const std::vector<KrzVector4> grid = Grid(c.count, 2);
        std::vector<double> knotsV{0, 0, 1, 1};
        evaluator->SetControlPoints(grid.data(), c.count, 2);
        // The setter takes a non-const pointer, while the cases are walked by const reference.
        evaluator->SetSurfaceArray(1, const_cast<double*>(c.knots.data()));
        evaluator->SetSurfaceArray(2, knotsV.data());
        if (c.knotCount >= 0) evaluator->SetKnotCountU(c.knotCount);
        EXPECT_EQ(evaluator->GetVertexCountU(), 0) << c.name;
        EXPECT_EQ(evaluator->GetVertexCountV(), 5) << c.name;  // one span at the default step 4
        // Weights, scratch and outputs are supplied so that the refusal can only stem from the
        // unusable U direction.
        std::vector<double> weights(grid.size(), 1.0), scratch(3 * grid.size());
        std::vector<KrzVector4> out(4, KrzVector4(-7, -7, -7));
        evaluator->SetSurfaceArray(0, weights.data());
        evaluator->SetSurfaceArray(5, scratch.data());
        evaluator->SetPositionOutput(out.data());
        // Positions and normals share one buffer of 4 entries, which works only as long as the
        // refused evaluation writes nothing.
        evaluator->SetNormalOutput(out.data());
        EXPECT_FALSE(evaluator->Evaluate(nullptr)) << c.name;
        EXPECT_EQ(out[0].x, -7.0) << c.name;
    }
    // Missing weights or scratch: nothing is evaluated.
    NurbsSurface s{4, 2, 4, 2, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1}, Grid(4, 2), {}};
    NurbsRun run = RunNurbs(s, 2, 1);
    ASSERT_TRUE(run.out.evaluated);
    // Takes away the scratch array after a successful evaluation, so finished tables alone must
    // not be enough to evaluate.
    run.evaluator->SetSurfaceArray(5, nullptr);
    EXPECT_FALSE(run.evaluator->Evaluate(nullptr));
}

TEST(KrzSurfaceEvaluatorAlt, TargetsReuseTablesWhileKnotsRebuildThem)
{
    NurbsSurface s{5, 4, 3, 4, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 0, 0, 0, 1, 1, 1, 1}, Grid(5, 4), {}};
    NurbsRun run = RunNurbs(s, 3, 3);
    ASSERT_TRUE(run.out.evaluated);
    const std::vector<KrzVector4> target = Grid(5, 4, 1.5);
    {
        KrzTestAllocGuard guard;
        run.evaluator->SetControlPoints(target.data(), 5, 4);
        EXPECT_TRUE(run.evaluator->Evaluate(nullptr));
        EXPECT_EQ(guard.Counts().allocations, 0);
    }
    // Evaluate wrote into run.out through the pointers set by Tessellate. Clamped knots make the
    // first vertex equal the first control point, here the lifted one.
    EXPECT_NEAR(run.out.positions[0].z, target[0].z, 1e-15);
    // New knots mark the tables for rebuilding: the same grid, stretched knots, same shape.
    std::vector<double> stretched{0, 0, 0, 2, 4, 6, 6, 6};
    run.evaluator->SetSurfaceArray(1, stretched.data());
    ASSERT_TRUE(run.evaluator->Evaluate(nullptr));
    // The comparison run uses the original knots and the unlifted grid, and unit weights carry the
    // lift of 1.5 over unchanged. It can share s with the first run because the weights are
    // already filled and do not move again.
    EXPECT_NEAR(run.out.positions[7].z, RunNurbs(s, 3, 3).out.positions[7].z + 1.5, 1e-12);
}
