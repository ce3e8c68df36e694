// The patch surface evaluator: uniform cubic, quadratic and linear bases given as 4x4 coefficient
// matrices, tabulated once per configuration and shared by every span, and the driver, edge
// handling and mapping walk that the rational evaluator inherits.
#include "scene/attributes/KrzSurfaceEvaluator.h"

#include "foundation/KrzMemory.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/detail/KrzEvaluatorMemory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// Absolute, in the units of the control points; IsSinglePoint does not scale it by the size of the
// surface.
constexpr double kCollapseTolerance = 1e-8;

// Coefficients of t^3, t^2, t, 1 (rows) of the four basis functions (columns) of each patch type.
constexpr double kBezier[16] = {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0};
// The t^3 row and the fourth column are zero: three functions, (1-t)^2, 2t(1-t) and t^2, padded to
// the 4x4 shape so that one set of loops serves every order.
constexpr double kBezierQuadric[16] = {0, 0, 0, 0, 1, -2, 1, 0, -2, 2, 0, 0, 1, 0, 0, 0};
// Equal to what SetCardinalTension builds for x = 1. The curve passes through the second point of
// the window at t = 0 and the third at t = 1.
constexpr double kCardinal[16] = {-0.5, 1.5, -1.5, 0.5, 1, -2.5, 2, -0.5, -0.5, 0, 0.5, 0, 0, 1, 0, 0};
// At t = 0 the four weights are 1/6, 4/6, 1/6 and 0, so the curve passes near its control points
// rather than through them.
constexpr double kBSpline[16] = {-1.0 / 6, 3.0 / 6, -3.0 / 6, 1.0 / 6, 3.0 / 6, -6.0 / 6, 3.0 / 6, 0,
                                 -3.0 / 6, 0,       3.0 / 6,  0,       1.0 / 6, 4.0 / 6,  1.0 / 6, 0};
// Two live functions, 1 - t and t; the other two columns stay zero and ActiveColumns lets the
// evaluation skip them.
constexpr double kLinear[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, 0, 1, 0, 0, 0};

// The order is the number of control points a span really uses, and the span step is how far the
// window moves along the control points from one span to the next. Step 3 with order 4 makes
// neighbouring cubic spans share one end point.
struct PatchType {
    const double* matrix;
    int order;
    int spanStep;
};
// Indexed directly by the type argument of SetPatchType, whose range check of 0 to 4 must follow
// the size of this table.
constexpr PatchType kPatchTypes[5] = {
    {kBezier, 4, 3}, {kBezierQuadric, 3, 2}, {kCardinal, 4, 1}, {kBSpline, 4, 1}, {kLinear, 2, 1}};

using detail::NewEvaluatorDoubles;
using detail::NewEvaluatorInts;

template <typename T>
void Release(T*& pointer) noexcept
{
    detail::ReleaseEvaluatorArray(pointer);
}

// The spans of a patch direction and its vertex count; false when it cannot be evaluated. Closed
// directions of the span-step 2 and 3 types get n / s spans (their windows wrap every entry).
struct PatchDirection {
    // All three stay zero when the direction is refused, and PatchVertexCount relies on that
    // instead of checking the result.
    int spans = 0;
    int samplesPerSpan = 0;
    int vertexCount = 0;
};

// Each span is cut into spanStep * step samples, which keeps the density per control point alike
// between types. An open cubic Bezier direction with 7 points, step 4 and span step 3 has 12
// samples per span, (7 - 4) / 3 + 1 = 2 spans and 2 * 12 + 1 = 25 vertices. With 8 points the
// division still gives 2 spans and the last point is not used.
bool DescribePatchDirection(bool basisSet, int n, int closed, int order, int spanStep, unsigned step,
                            PatchDirection& out) noexcept
{
    out = PatchDirection();
    // The upper bound on the order comes from the window, which holds four points per direction.
    if (!basisSet || spanStep < 1 || order < 1 || order > 4 || n <= 0) return false;
    const std::int64_t g = std::int64_t(spanStep) * step;
    std::int64_t spans = 0;
    std::int64_t vertices = 0;
    // Exactly 1 means closed; any other value is handled as open.
    if (closed == 1) {
        if (n < 3) return false;
        spans = spanStep == 1 ? n : n / spanStep;
        // No extra vertex here, since the end of the last span is the start of the first: 6 points
        // with span step 3 and step 4 give 2 spans and 24 vertices.
        vertices = spans * g;
    } else {
        if (n < order) return false;
        spans = (n - order) / spanStep + 1;
        vertices = spans * g + 1;
    }
    // A zero step reaches this as g = 0. A closed direction with fewer points than one span step
    // gives zero spans and is refused here too.
    if (spans < 1 || g < 1 || vertices > KrzSurfaceEvaluator::MaxVertexCount) return false;
    out.spans = int(spans);
    out.samplesPerSpan = int(g);
    out.vertexCount = int(vertices);
    return true;
}

// dV x dU, unnormalised.
inline void NormalOf(const KrzVector4& dV, const KrzVector4& dU, KrzVector4& normal) noexcept
{
    // Only x, y and z are written; the w of the output keeps its former value.
    normal.x = dV.y * dU.z - dV.z * dU.y;
    normal.y = dV.z * dU.x - dV.x * dU.z;
    normal.z = dV.x * dU.y - dV.y * dU.x;
}

// Sum of |p[i+1] - p[i]| per coordinate along a line of points, below the tolerance in all three.
bool IsSinglePoint(const KrzVector4* points, int first, int count, int stride) noexcept
{
    // The path length is summed, not the distance between the ends, so a loop that returns to its
    // start is not taken for a point. A line with a single point sums to zero and does count as
    // one.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        const KrzVector4& a = points[std::int64_t(first) + std::int64_t(i) * stride];
        const KrzVector4& b = points[std::int64_t(first) + std::int64_t(i + 1) * stride];
        sx += std::fabs(b.x - a.x);
        sy += std::fabs(b.y - a.y);
        sz += std::fabs(b.z - a.z);
    }
    return sx < kCollapseTolerance && sy < kCollapseTolerance && sz < kCollapseTolerance;
}

} // namespace

KrzSurfaceEvaluator::KrzSurfaceEvaluator() noexcept = default;

// Only the tables belong to the evaluator. The control points and both output arrays are borrowed,
// so the caller keeps them alive while they are set and frees them itself.
KrzSurfaceEvaluator::~KrzSurfaceEvaluator()
{
    ReleaseTables();
}

// Leaves the configuration, the borrowed arrays and mBuiltLayout alone. Clearing mTablesBuilt is
// what stops Ready from accepting that old layout while the tables are gone.
void KrzSurfaceEvaluator::ReleaseTables() noexcept
{
    Release(mBasisSamplesU);
    Release(mBasisSamplesV);
    Release(mDerivativeSamplesU);
    Release(mDerivativeSamplesV);
    Release(mPositionWeights);
    Release(mUDerivativeWeights);
    Release(mVDerivativeWeights);
    mEdgeDerivativesValid = false;
    Release(mLinesU.window);
    Release(mLinesU.sample);
    Release(mLinesV.window);
    Release(mLinesV.sample);
    mLinesU.count = mLinesV.count = 0;
    mSampleValueCountU = mSampleValueCountV = 0;
    mWeightValueCount = 0;
    mSamplesPerSpanU = mSamplesPerSpanV = 0;
    mTablesBuilt = false;
}

// Drops the flag but no memory. The table builders call it first, so a table rebuilt on its own
// cannot be combined with older ones: the next Evaluate starts the whole set afresh.
void KrzSurfaceEvaluator::InvalidateTables() noexcept
{
    mTablesBuilt = false;
}

bool KrzSurfaceEvaluator::InputsLent() const noexcept
{
    return mControlPoints != nullptr;
}

// --- setters -------------------------------------------------------------------------------------

void KrzSurfaceEvaluator::SetClosedU(int closed) noexcept
{
    // The tables are not marked dirty, because the closed flag is part of Layout and Evaluate
    // notices the difference. The cached vertex count must go, as it depends on the flag.
    mClosedU = closed;
    mVertexCountU = 0;
}

void KrzSurfaceEvaluator::SetClosedV(int closed) noexcept
{
    mClosedV = closed;
    mVertexCountV = 0;
}

// Zero is raised to 1, as a span needs at least one sample; the return value is the step really in
// force.
unsigned KrzSurfaceEvaluator::SetStepU(unsigned step) noexcept
{
    mStepU = step == 0 ? 1u : step;
    mVertexCountU = 0;
    mTablesDirty = 1;
    return mStepU;
}

unsigned KrzSurfaceEvaluator::SetStepV(unsigned step) noexcept
{
    mStepV = step == 0 ? 1u : step;
    mVertexCountV = 0;
    mTablesDirty = 1;
    return mStepV;
}

void KrzSurfaceEvaluator::SetOrderU(int order) noexcept
{
    // Like the closed flag, the order is compared through Layout, so clearing the cached count is
    // enough.
    mOrderU = order;
    mVertexCountU = 0;
}

void KrzSurfaceEvaluator::SetOrderV(int order) noexcept
{
    mOrderV = order;
    mVertexCountV = 0;
}

void KrzSurfaceEvaluator::SetSpanStepU(int spanStep) noexcept
{
    mSpanStepU = spanStep;
    mVertexCountU = 0;
    mTablesDirty = 1;
}

void KrzSurfaceEvaluator::SetSpanStepV(int spanStep) noexcept
{
    mSpanStepV = spanStep;
    mVertexCountV = 0;
    mTablesDirty = 1;
}

// The matrix is copied, so the caller's array may go away afterwards. Rows are powers from t^3
// down to 1, columns the four basis functions.
void KrzSurfaceEvaluator::SetDirectionBasis(int direction, const double* matrix) noexcept
{
    double (&basis)[4][4] = direction == 0 ? mBasisU : mBasisV;
    double (&derivative)[3][4] = direction == 0 ? mDerivativeBasisU : mDerivativeBasisV;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) basis[row][c] = matrix[4 * row + c];
    }
    for (int c = 0; c < 4; ++c) {
        // Differentiating by t turns the t^3, t^2 and t rows into t^2, t and constant rows with
        // factors 3, 2 and 1; the constant row drops out, which is why three rows suffice.
        derivative[0][c] = 3.0 * basis[0][c];
        derivative[1][c] = 2.0 * basis[1][c];
        derivative[2][c] = basis[2][c];
    }
    (direction == 0 ? mBasisSetU : mBasisSetV) = true;
    (direction == 0 ? mVertexCountU : mVertexCountV) = 0;
    // The coefficients are not part of Layout, so this flag is the one sign Evaluate gets that the
    // basis has changed.
    mTablesDirty = 1;
}

void KrzSurfaceEvaluator::SetBasisMatrixU(const double* matrix) noexcept
{
    if (matrix) SetDirectionBasis(0, matrix);
}

void KrzSurfaceEvaluator::SetBasisMatrixV(const double* matrix) noexcept
{
    if (matrix) SetDirectionBasis(1, matrix);
}

void KrzSurfaceEvaluator::SetPatchType(int direction, int type) noexcept
{
    // An unknown type leaves the previous configuration of the direction untouched.
    if (type < 0 || type > 4) return;
    const PatchType& patch = kPatchTypes[type];
    SetDirectionBasis(direction, patch.matrix);
    if (direction == 0) {
        SetOrderU(patch.order);
        SetSpanStepU(patch.spanStep);
        // Choosing a type resets the step to 4, so a different step has to be set after the type,
        // not before.
        SetStepU(4);
    } else {
        SetOrderV(patch.order);
        SetSpanStepV(patch.spanStep);
        SetStepV(4);
    }
}

void KrzSurfaceEvaluator::SetPatchTypeU(int type) noexcept
{
    SetPatchType(0, type);
}

void KrzSurfaceEvaluator::SetPatchTypeV(int type) noexcept
{
    SetPatchType(1, type);
}

// The tension changes the slope at the inner points: the t row gives a * (p2 - p0) at t = 0, with
// a = x / 2. Every row but the last sums to zero and the last to one, so the weights add up to 1
// for any x. Order and span step are forced to 4 and 1, while the step is kept.
void KrzSurfaceEvaluator::SetCardinalTension(int direction, double x) noexcept
{
    const double a = x / 2.0;
    // Columns (t^3, t^2, t, 1) of the four functions, stored row-major.
    const double matrix[16] = {-a, 2.0 - a, a - 2.0, a, x, a - 3.0, 3.0 - x, -a, -a, 0.0, a, 0.0, 0.0, 1.0, 0.0, 0.0};
    SetDirectionBasis(direction, matrix);
    if (direction == 0) {
        mTensionU = x;
        mOrderU = 4;
        mSpanStepU = 1;
        mVertexCountU = 0;
    } else {
        mTensionV = x;
        mOrderV = 4;
        mSpanStepV = 1;
        mVertexCountV = 0;
    }
}

void KrzSurfaceEvaluator::SetCardinalTensionU(double x) noexcept
{
    SetCardinalTension(0, x);
}

void KrzSurfaceEvaluator::SetCardinalTensionV(double x) noexcept
{
    SetCardinalTension(1, x);
}

// Points are stored row by row, countU to a row, so point (row, column) is at row * countU +
// column. The tables hold weights and offsets but no coordinates, so new points with the same
// counts reuse them. The changed flag has the collapsed edges looked for again.
void KrzSurfaceEvaluator::SetControlPoints(const KrzVector4* points, int countU, int countV) noexcept
{
    mControlPoints = points;
    mCountU = countU;
    mCountV = countV;
    mVertexCountU = 0;
    mVertexCountV = 0;
    mControlPointsChanged = 1;
}

// Accepts its arguments without using them; no state of this evaluator changes.
void KrzSurfaceEvaluator::SetSurfaceArray(int, void*) noexcept {}

void KrzSurfaceEvaluator::SetPositionOutput(KrzVector4* positions) noexcept
{
    mPositions = positions;
}

void KrzSurfaceEvaluator::SetNormalOutput(KrzVector4* normals) noexcept
{
    mNormals = normals;
}

// --- counts --------------------------------------------------------------------------------------

int KrzSurfaceEvaluator::PatchVertexCount(int direction) const noexcept
{
    // A refused direction leaves the zeros of the description, so the count returned is 0.
    PatchDirection d;
    if (direction == 0) DescribePatchDirection(mBasisSetU, mCountU, mClosedU, mOrderU, mSpanStepU, mStepU, d);
    else DescribePatchDirection(mBasisSetV, mCountV, mClosedV, mOrderV, mSpanStepV, mStepV, d);
    return d.vertexCount;
}

int KrzSurfaceEvaluator::GetVertexCountU() noexcept
{
    // Zero doubles as "not computed yet", so a direction that cannot be evaluated is examined
    // again on each call.
    if (mVertexCountU == 0) mVertexCountU = PatchVertexCount(0);
    return mVertexCountU;
}

int KrzSurfaceEvaluator::GetVertexCountV() noexcept
{
    if (mVertexCountV == 0) mVertexCountV = PatchVertexCount(1);
    return mVertexCountV;
}

// --- edges ---------------------------------------------------------------------------------------

void KrzSurfaceEvaluator::DetectCollapsedEdges() noexcept
{
    // Cleared before the checks, so points that cannot be scanned report no collapsed edge rather
    // than the result of an earlier scan.
    mUStartCollapsed = mUEndCollapsed = mVStartCollapsed = mVEndCollapsed = false;
    mControlPointsChanged = 0;
    const int nu = mCountU;
    const int nv = mCountV;
    // The bound on the grid size also keeps the product r * nu below within int.
    if (!mControlPoints || nu <= 0 || nv <= 0 || std::int64_t(nu) * nv > MaxVertexCount) return;
    auto column = [&](int c) { return c >= 0 && c < nu && IsSinglePoint(mControlPoints, c, nv, nu); };
    auto row = [&](int r) { return r >= 0 && r < nv && IsSinglePoint(mControlPoints, r * nu, nu, 1); };
    // An edge counts as collapsed when either its outermost line of control points or the next one
    // in is a single point. The range tests inside the lambdas cover grids with just one row or
    // column, where the second index does not exist.
    mUStartCollapsed = column(0) || column(1);
    mUEndCollapsed = column(nu - 1) || column(nu - 2);
    mVStartCollapsed = row(0) || row(1);
    mVEndCollapsed = row(nv - 1) || row(nv - 2);
}

bool KrzSurfaceEvaluator::IsUStartCollapsed() noexcept
{
    if (mControlPointsChanged) DetectCollapsedEdges();
    return mUStartCollapsed;
}

bool KrzSurfaceEvaluator::IsUEndCollapsed() noexcept
{
    if (mControlPointsChanged) DetectCollapsedEdges();
    return mUEndCollapsed;
}

bool KrzSurfaceEvaluator::IsVStartCollapsed() noexcept
{
    if (mControlPointsChanged) DetectCollapsedEdges();
    return mVStartCollapsed;
}

bool KrzSurfaceEvaluator::IsVEndCollapsed() noexcept
{
    if (mControlPointsChanged) DetectCollapsedEdges();
    return mVEndCollapsed;
}

// At a collapsed edge the derivative along the edge vanishes and so does the cross product. Each
// pair therefore takes the derivative across the edge on the edge itself, and the one along it
// from one line further in. Slots 0 to 3 stand for U start, U end, V start and V end.
void KrzSurfaceEvaluator::CaptureEdgeDerivatives() noexcept
{
    const int nu = mBuiltLayout.vertexCountU;
    const int nv = mBuiltLayout.vertexCountV;
    mEdgeDerivativesValid = false;
    // With one vertex in a direction there is no line further in to read from; the flag stays
    // false and RepairEdgeNormals does nothing.
    if (nu < 2 || nv < 2) return;
    KrzVector4 unused;
    VertexDerivatives(0, 0, mDerivativesU[0], mDerivativesV[2]);
    VertexDerivatives(0, nu - 1, mDerivativesU[1], unused);
    VertexDerivatives(1, 0, mDerivativesU[2], unused);
    VertexDerivatives(nv - 2, 0, mDerivativesU[3], unused);
    VertexDerivatives(0, 1, unused, mDerivativesV[0]);
    VertexDerivatives(0, nu - 2, unused, mDerivativesV[1]);
    VertexDerivatives(nv - 1, 0, unused, mDerivativesV[3]);
    mEdgeDerivativesValid = true;
}

// Replaces the normals of a whole collapsed edge by one shared vector, so it has to run after
// EvaluateGrid has filled the normals and CaptureEdgeDerivatives the pairs.
void KrzSurfaceEvaluator::RepairEdgeNormals() noexcept
{
    if (!mTablesBuilt || !mNormals || !mEdgeDerivativesValid) return;
    const int nu = mBuiltLayout.vertexCountU;
    const int nv = mBuiltLayout.vertexCountV;
    if (nu < 2 || nv < 2) return;
    auto at = [nu](int row, int column) { return std::int64_t(row) * nu + column; };
    // Walks a column with stride nu or a row with stride 1, and leaves w as it was.
    auto fill = [this](const KrzVector4& normal, std::int64_t first, std::int64_t stride, int count) {
        for (int i = 0; i < count; ++i) {
            KrzVector4& target = mNormals[first + i * stride];
            target.x = normal.x;
            target.y = normal.y;
            target.z = normal.z;
        }
    };
    KrzVector4 normal;
    if (mUStartCollapsed) {
        NormalOf(mDerivativesV[0], mDerivativesU[0], normal);  // dV(0, 1) x dU(0, 0)
        fill(normal, at(0, 0), nu, nv);
    }
    if (mUEndCollapsed) {
        NormalOf(mDerivativesV[1], mDerivativesU[1], normal);  // dV(0, NU - 2) x dU(0, NU - 1)
        fill(normal, at(0, nu - 1), nu, nv);
    }
    // The V edges are written after the U edges, so a corner belonging to two collapsed edges ends
    // with the normal of the V edge.
    if (mVStartCollapsed) {
        NormalOf(mDerivativesV[2], mDerivativesU[2], normal);  // dV(0, 0) x dU(1, 0)
        fill(normal, at(0, 0), 1, nu);
    }
    if (mVEndCollapsed) {
        NormalOf(mDerivativesV[3], mDerivativesU[3], normal);  // dV(NV - 1, 0) x dU(NV - 2, 0)
        fill(normal, at(nv - 1, 0), 1, nu);
    }
}

// --- tables --------------------------------------------------------------------------------------

bool KrzSurfaceEvaluator::BuildPatchSamples(int direction) noexcept
{
    InvalidateTables();
    double*& samples = direction == 0 ? mBasisSamplesU : mBasisSamplesV;
    double*& derivatives = direction == 0 ? mDerivativeSamplesU : mDerivativeSamplesV;
    int& valueCount = direction == 0 ? mSampleValueCountU : mSampleValueCountV;
    int& perSpan = direction == 0 ? mSamplesPerSpanU : mSamplesPerSpanV;
    // The old samples go before the configuration is checked, so a refused direction leaves no
    // samples that a weight table could be built from.
    Release(samples);
    Release(derivatives);
    valueCount = 0;
    perSpan = 0;
    PatchDirection d;
    const bool valid = direction == 0
                           ? DescribePatchDirection(mBasisSetU, mCountU, mClosedU, mOrderU, mSpanStepU, mStepU, d)
                           : DescribePatchDirection(mBasisSetV, mCountV, mClosedV, mOrderV, mSpanStepV, mStepV, d);
    if (!valid) return false;
    const int g = d.samplesPerSpan;
    samples = NewEvaluatorDoubles(4 * (std::int64_t(g) + 1));
    derivatives = NewEvaluatorDoubles(4 * (std::int64_t(g) + 1));
    if (!samples || !derivatives) {
        Release(samples);
        Release(derivatives);
        return false;
    }
    const double (&basis)[4][4] = direction == 0 ? mBasisU : mBasisV;
    const double (&derivativeBasis)[3][4] = direction == 0 ? mDerivativeBasisU : mDerivativeBasisV;
    const double increment = 1.0 / g;
    double t = 0.0;
    // The bound includes g, giving the sample at the end of the span that the closing vertex of an
    // open direction needs. The parameter is summed up step by step, so the last t can differ from
    // 1 by rounding.
    for (int i = 0; i <= g; ++i, t += increment) {
        const double t2 = t * t;
        const double t3 = t2 * t;
        for (int c = 0; c < 4; ++c) {
            samples[4 * i + c] = basis[0][c] * t3 + basis[1][c] * t2 + basis[2][c] * t + basis[3][c];
            derivatives[4 * i + c] = derivativeBasis[0][c] * t2 + derivativeBasis[1][c] * t + derivativeBasis[2][c];
        }
    }
    valueCount = 4 * (g + 1);
    perSpan = g;
    return true;
}

bool KrzSurfaceEvaluator::BuildBasisSamplesU() noexcept
{
    return BuildPatchSamples(0);
}

bool KrzSurfaceEvaluator::BuildBasisSamplesV() noexcept
{
    return BuildPatchSamples(1);
}

// kind 0 positions, 1 U derivatives, 2 V derivatives.
bool KrzSurfaceEvaluator::BuildPatchTable(double*& table, int kind) noexcept
{
    // Every pair of a V sample and a U sample gets 16 products, V functions as rows and U
    // functions as columns. Two cubic Bezier directions with step 4 give 13 * 13 = 169 entries, or
    // 2704 doubles.
    InvalidateTables();
    Release(table);
    // All four sample arrays are required whatever the kind, so both directions have to be sampled
    // before any weight table.
    if (!mBasisSamplesU || !mBasisSamplesV || !mDerivativeSamplesU || !mDerivativeSamplesV) return false;
    const int gU = mSamplesPerSpanU;
    const int gV = mSamplesPerSpanV;
    const std::int64_t entries = (std::int64_t(gU) + 1) * (std::int64_t(gV) + 1);
    table = NewEvaluatorDoubles(entries * 16);
    if (!table) return false;
    const double* rowValues = kind == 2 ? mDerivativeSamplesV : mBasisSamplesV;
    const double* columnValues = kind == 1 ? mDerivativeSamplesU : mBasisSamplesU;
    // Derivatives are shortened by half a sample interval, 0.125 for 4 samples per span. The
    // factor is positive and constant over the grid, so it changes the length of the normals but
    // not their direction.
    const double scale = kind == 1 ? 0.5 / gU : (kind == 2 ? 0.5 / gV : 1.0);
    double* entry = table;
    for (int i = 0; i <= gV; ++i) {
        for (int j = 0; j <= gU; ++j, entry += 16) {
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    const double product = rowValues[4 * i + r] * columnValues[4 * j + c];
                    entry[4 * r + c] = kind == 0 ? product : scale * product;
                }
            }
        }
    }
    mWeightValueCount = int(entries * 16);
    return true;
}

bool KrzSurfaceEvaluator::BuildPositionWeights() noexcept
{
    return BuildPatchTable(mPositionWeights, 0);
}

bool KrzSurfaceEvaluator::BuildUDerivativeWeights() noexcept
{
    return BuildPatchTable(mUDerivativeWeights, 1);
}

bool KrzSurfaceEvaluator::BuildVDerivativeWeights() noexcept
{
    return BuildPatchTable(mVDerivativeWeights, 2);
}

bool KrzSurfaceEvaluator::BuildRationalWeights() noexcept
{
    // Succeeds with nothing to build, so that the chain in Evaluate goes on to BuildLines.
    return true;
}

// A line is one vertex column or row: four offsets into the control points and the index of its
// sample within the span. The count stays 0 until both arrays exist.
bool KrzSurfaceEvaluator::AllocateLines(Lines& lines, int count) noexcept
{
    Release(lines.window);
    Release(lines.sample);
    lines.count = 0;
    lines.window = NewEvaluatorInts(4 * std::int64_t(count));
    lines.sample = NewEvaluatorInts(count);
    if (!lines.window || !lines.sample) {
        Release(lines.window);
        Release(lines.sample);
        return false;
    }
    lines.count = count;
    return true;
}

void KrzSurfaceEvaluator::SetLine(Lines& lines, int line, std::int64_t start, int n, int multiplier,
                                  int sample) noexcept
{
    // The modulo wraps closed directions: with 6 points, the span starting at 3 uses 3, 4, 5, 0.
    // It also keeps the unused places of low orders in range: an open linear direction with 5
    // points ends with 3, 4, 0, 1, whose last two have zero weight. With mCountU as multiplier the
    // result is a row offset that can be added to a column offset.
    for (int c = 0; c < 4; ++c) lines.window[4 * line + c] = int(((start + c) % n) * multiplier);
    lines.sample[line] = sample;
}

bool KrzSurfaceEvaluator::BuildLines() noexcept
{
    PatchDirection u, v;
    if (!DescribePatchDirection(mBasisSetU, mCountU, mClosedU, mOrderU, mSpanStepU, mStepU, u) ||
        !DescribePatchDirection(mBasisSetV, mCountV, mClosedV, mOrderV, mSpanStepV, mStepV, v))
        return false;
    // The sample indices stored below address the weight tables, so the spacing has to be the one
    // those tables were built with.
    if (u.samplesPerSpan != mSamplesPerSpanU || v.samplesPerSpan != mSamplesPerSpanV) return false;
    if (!AllocateLines(mLinesU, u.vertexCount) || !AllocateLines(mLinesV, v.vertexCount)) return false;
    for (int column = 0; column < u.vertexCount; ++column) {
        // An inner vertex shared by two spans goes to the later one as sample 0. With 2 spans of
        // 12 samples, column 12 is span 1, sample 0, while column 24 would be span 2 and is moved
        // back to span 1, sample 12.
        int span = column / u.samplesPerSpan;
        if (span >= u.spans) span = u.spans - 1;  // the closing vertex of an open direction
        SetLine(mLinesU, column, std::int64_t(span) * mSpanStepU, mCountU, 1, column - span * u.samplesPerSpan);
    }
    for (int row = 0; row < v.vertexCount; ++row) {
        int span = row / v.samplesPerSpan;
        if (span >= v.spans) span = v.spans - 1;
        SetLine(mLinesV, row, std::int64_t(span) * mSpanStepV, mCountV, mCountU, row - span * v.samplesPerSpan);
    }
    return true;
}

int KrzSurfaceEvaluator::WeightRowStride() const noexcept
{
    // Counted in entries of 16 weights, not in doubles; the extra one is the sample at the end of
    // the span.
    return mSamplesPerSpanU + 1;
}

namespace {

// Leading basis functions of a matrix that are not identically zero.
int ActiveColumns(const double (&basis)[4][4]) noexcept
{
    for (int c = 3; c >= 0; --c) {
        for (int row = 0; row < 4; ++row) {
            if (basis[row][c] != 0.0) return c + 1;
        }
    }
    return 0;
}

} // namespace

int KrzSurfaceEvaluator::ActiveCountU() const noexcept
{
    return ActiveColumns(mBasisU);
}

int KrzSurfaceEvaluator::ActiveCountV() const noexcept
{
    return ActiveColumns(mBasisV);
}

// A snapshot of the settings that decide the sizes and offsets of the tables. The basis
// coefficients are not in it and are tracked by mTablesDirty instead. It goes through the cached
// vertex counts, so it may fill them.
KrzSurfaceEvaluator::Layout KrzSurfaceEvaluator::CurrentLayout() noexcept
{
    Layout layout;
    layout.countU = mCountU;
    layout.countV = mCountV;
    layout.vertexCountU = GetVertexCountU();
    layout.vertexCountV = GetVertexCountV();
    layout.closedU = mClosedU;
    layout.closedV = mClosedV;
    layout.orderU = mOrderU;
    layout.orderV = mOrderV;
    layout.stepU = mStepU;
    layout.stepV = mStepV;
    layout.spanStepU = mSpanStepU;
    layout.spanStepV = mSpanStepV;
    return layout;
}

bool KrzSurfaceEvaluator::Ready() noexcept
{
    // The grid loops index the tables and outputs by mBuiltLayout without further checks, so a
    // setting changed since the build has to be caught here.
    return mTablesBuilt && !mTablesDirty && InputsLent() && mPositions && mNormals && CurrentLayout() == mBuiltLayout;
}

// Gives the 16 control point indices of a vertex. The row offsets already carry the factor
// mCountU, so a plain sum is enough.
void KrzSurfaceEvaluator::WindowIndices(int row, int column, int* indices) const noexcept
{
    const int* rows = mLinesV.window + 4 * row;
    const int* columns = mLinesU.window + 4 * column;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) indices[4 * r + c] = rows[r] + columns[c];
    }
}

const double* KrzSurfaceEvaluator::EntryOf(const double* table, int row, int column) const noexcept
{
    // Uses the same entry arithmetic as EvaluateGrid; the two must stay in step, or the mapping
    // would hold other weights than the positions.
    return table + (std::int64_t(mLinesV.sample[row]) * WeightRowStride() + mLinesU.sample[column]) * 16;
}

// --- driver --------------------------------------------------------------------------------------

bool KrzSurfaceEvaluator::Evaluate(KrzIndexMapping* mapping) noexcept
{
    if (!InputsLent() || !mPositions || !mNormals) return false;
    // The product is bounded in 64 bits first, because the mapping check below multiplies the same
    // counts as int.
    if (mCountU <= 0 || mCountV <= 0 || std::int64_t(mCountU) * mCountV > MaxVertexCount) return false;
    const int vertexCountU = GetVertexCountU();
    const int vertexCountV = GetVertexCountV();
    if (vertexCountU <= 0 || vertexCountV <= 0) return false;
    const std::int64_t vertices = std::int64_t(vertexCountU) * vertexCountV;
    if (vertices > MaxVertexCount) return false;
    // Element 0 counts control points and element 1 surface vertices. Checking before the
    // evaluation means a mapping that is too small leaves the outputs unwritten.
    if (mapping && (mapping->ElementCount(0) < mCountU * mCountV || mapping->ElementCount(1) < vertices)) return false;

    const Layout layout = CurrentLayout();
    // Tables are kept across calls while only the control points or output arrays change, so
    // repeated evaluation of a moving surface costs just the sums.
    if (mTablesDirty || !mTablesBuilt || !(layout == mBuiltLayout)) {
        ReleaseTables();
        // The order matters: the weight tables multiply the samples, and BuildLines compares its
        // spacing with theirs. The chain stops at the first failure.
        bool built = BuildBasisSamplesU() && BuildBasisSamplesV() && BuildPositionWeights() &&
                     BuildUDerivativeWeights() && BuildVDerivativeWeights() && BuildRationalWeights() && BuildLines();
        if (!built) {
            ReleaseTables();
            // Forces a new attempt on the next call, even with the same settings.
            mTablesDirty = 1;
            return false;
        }
        // Recorded only after the whole chain, since the builders clear mTablesBuilt as they run
        // and Ready demands both the flag and a matching layout.
        mBuiltLayout = layout;
        mTablesBuilt = true;
        mTablesDirty = 0;
    }
    // Has to come before EvaluateGrid, which ends by repairing the normals from these flags.
    if (mControlPointsChanged) DetectCollapsedEdges();
    EvaluateGrid();
    // Positions and normals are already written by now, so false from here means an incomplete
    // mapping, not a missing surface.
    if (mapping) return BuildIndexMapping(mapping);
    return true;
}

namespace {

// One vertex's sums over its window: rows and columns are the window's point offsets, the three
// tables its 16 entries. Full windows (every basis function live) let the compiler unroll.
template <bool Full>
inline void SumWindow(const KrzVector4* points, const int* rows, const int* columns, const double* pw,
                      const double* uw, const double* vw, int activeU, int activeV, KrzVector4& position,
                      KrzVector4& du, KrzVector4& dv) noexcept
{
    // The w of the control points is not read and the w of the position is not written; the
    // derivatives get w = 0.
    double px = 0, py = 0, pz = 0, ux = 0, uy = 0, uz = 0, vx = 0, vy = 0, vz = 0;
    // In a narrower window the skipped places have zero weight in all three tables, so leaving
    // them out does not change the sums.
    const int rowCount = Full ? 4 : activeV;
    const int columnCount = Full ? 4 : activeU;
    for (int r = 0; r < rowCount; ++r) {
        const KrzVector4* row = points + rows[r];
        for (int c = 0; c < columnCount; ++c) {
            const KrzVector4& p = row[columns[c]];
            const int k = 4 * r + c;
            px += pw[k] * p.x;
            py += pw[k] * p.y;
            pz += pw[k] * p.z;
            ux += uw[k] * p.x;
            uy += uw[k] * p.y;
            uz += uw[k] * p.z;
            vx += vw[k] * p.x;
            vy += vw[k] * p.y;
            vz += vw[k] * p.z;
        }
    }
    position.x = px;
    position.y = py;
    position.z = pz;
    du = KrzVector4(ux, uy, uz, 0.0);
    dv = KrzVector4(vx, vy, vz, 0.0);
}

} // namespace

void KrzSurfaceEvaluator::EvaluateGrid() noexcept
{
    if (!Ready()) return;
    const int nu = mBuiltLayout.vertexCountU;
    const int nv = mBuiltLayout.vertexCountV;
    const int activeU = ActiveCountU();
    const int activeV = ActiveCountV();
    const bool full = activeU == 4 && activeV == 4;
    const std::int64_t stride = WeightRowStride();
    // Vertices are written row by row, V outside and U inside, so a vertex has index row * nu +
    // column, the layout RepairEdgeNormals and BuildIndexMapping count on.
    std::int64_t vertex = 0;
    for (int row = 0; row < nv; ++row) {
        const int* rows = mLinesV.window + 4 * row;
        const std::int64_t rowEntry = std::int64_t(mLinesV.sample[row]) * stride;
        for (int column = 0; column < nu; ++column, ++vertex) {
            const std::int64_t entry = (rowEntry + mLinesU.sample[column]) * 16;
            const int* columns = mLinesU.window + 4 * column;
            KrzVector4 du, dv;
            if (full) {
                SumWindow<true>(mControlPoints, rows, columns, mPositionWeights + entry, mUDerivativeWeights + entry,
                                mVDerivativeWeights + entry, 4, 4, mPositions[vertex], du, dv);
            } else {
                SumWindow<false>(mControlPoints, rows, columns, mPositionWeights + entry, mUDerivativeWeights + entry,
                                 mVDerivativeWeights + entry, activeU, activeV, mPositions[vertex], du, dv);
            }
            NormalOf(dv, du, mNormals[vertex]);
        }
    }
    mVertexCountU = nu;
    mVertexCountV = nv;
    // Captures before repairing, as the repair reads the stored pairs and returns at once without
    // them.
    CaptureEdgeDerivatives();
    RepairEdgeNormals();
}

// Recomputes the sums for one vertex, since the grid loop keeps no derivatives. The tables and
// lines must be built and the row and column within the built layout; neither is checked here.
void KrzSurfaceEvaluator::VertexDerivatives(int row, int column, KrzVector4& du, KrzVector4& dv) const noexcept
{
    const std::int64_t entry = (std::int64_t(mLinesV.sample[row]) * WeightRowStride() + mLinesU.sample[column]) * 16;
    KrzVector4 position;
    SumWindow<false>(mControlPoints, mLinesV.window + 4 * row, mLinesU.window + 4 * column, mPositionWeights + entry,
                     mUDerivativeWeights + entry, mVDerivativeWeights + entry, ActiveCountU(), ActiveCountV(), position,
                     du, dv);
}

// Turns pointers back into point indices: the stride is the distance between points in doubles, so
// with 4 a pointer 20 doubles past the base is point 5. Null multipliers mean the weights are
// copied unchanged. A refused argument leaves both outputs untouched.
void KrzSurfaceEvaluator::GatherWindowWeights(const double* base, const double* const* pointers, int stride,
                                              const double* weights, const double* multipliers, double* outWeights,
                                              int* outIndices) const noexcept
{
    if (!base || !pointers || stride <= 0 || !weights || !outWeights || !outIndices) return;
    for (int k = 0; k < 16; ++k) {
        outIndices[k] = int((pointers[k] - base) / stride);
        outWeights[k] = multipliers ? weights[k] * multipliers[k] : weights[k];
    }
}

bool KrzSurfaceEvaluator::AddWindowRelations(KrzIndexMapping* mapping, const double* weights, const int* indices,
                                             int vertex) const noexcept
{
    if (!mapping || !weights || !indices) return false;
    bool added = true;
    for (int k = 0; k < 16; ++k) {
        // Skipping zero weights keeps the wrapped places of low orders out of the mapping; a
        // bilinear vertex at t = 0 in both directions adds just one relation. A failed relation is
        // remembered, but the others are still tried. A closed cubic direction with 3 points has
        // one point twice in its window, so the same pair can be added twice.
        if (weights[k] != 0.0 && !mapping->AddRelation(indices[k], vertex, weights[k])) added = false;
    }
    return added;
}

bool KrzSurfaceEvaluator::BuildIndexMapping(KrzIndexMapping* mapping) noexcept
{
    // Needs the tables of a finished Evaluate with unchanged settings. Only the position weights
    // go into the mapping, so each vertex is related to the control points that move it.
    if (!mapping || !Ready()) return false;
    const int nu = mBuiltLayout.vertexCountU;
    const int nv = mBuiltLayout.vertexCountV;
    if (mapping->ElementCount(0) < mCountU * mCountV || mapping->ElementCount(1) < std::int64_t(nu) * nv) return false;
    const double* base = &mControlPoints[0].x;
    int window[16];
    const double* pointers[16];
    double weights[16];
    int indices[16];
    bool complete = true;
    int vertex = 0;
    for (int row = 0; row < nv; ++row) {
        for (int column = 0; column < nu; ++column, ++vertex) {
            WindowIndices(row, column, window);
            // The indices pass through pointers because GatherWindowWeights takes addresses;
            // dividing by the stride of 4 doubles yields the same indices again.
            for (int k = 0; k < 16; ++k) pointers[k] = &mControlPoints[window[k]].x;
            GatherWindowWeights(base, pointers, 4, EntryOf(mPositionWeights, row, column), nullptr, weights, indices);
            if (!AddWindowRelations(mapping, weights, indices, vertex)) complete = false;
        }
    }
    mVertexCountU = nu;
    mVertexCountV = nv;
    return complete;
}

// --- factories -----------------------------------------------------------------------------------

namespace {

// Memory comes from KrzMalloc and the object from placement new, so it has to be given back
// through DestroyEvaluator, not delete. Null when the allocation fails.
template <typename Evaluator>
Evaluator* AllocateEvaluator() noexcept
{
    void* memory = KrzMalloc(sizeof(Evaluator));
    return memory ? ::new (memory) Evaluator() : nullptr;
}

} // namespace

// The caller owns the result. A type outside 0 to 4 is not reported: that direction keeps the
// state the constructor gave it.
KrzSurfaceEvaluator* CreatePatchEvaluator(int typeU, int typeV) noexcept
{
    KrzSurfaceEvaluator* evaluator = AllocateEvaluator<KrzSurfaceEvaluator>();
    if (!evaluator) return nullptr;
    evaluator->SetPatchTypeU(typeU);
    evaluator->SetPatchTypeV(typeV);
    return evaluator;
}

KrzSurfaceEvaluatorAlt* CreateNurbsEvaluator(int orderU, int orderV) noexcept
{
    KrzSurfaceEvaluatorAlt* evaluator = AllocateEvaluator<KrzSurfaceEvaluatorAlt>();
    if (!evaluator) return nullptr;
    evaluator->SetOrderU(orderU);
    evaluator->SetOrderV(orderV);
    return evaluator;
}

// Undoes AllocateEvaluator in reverse, destructor first and memory second. Null is accepted.
void DestroyEvaluator(KrzSurfaceEvaluator* evaluator) noexcept
{
    if (!evaluator) return;
    evaluator->~KrzSurfaceEvaluator();
    KrzFree(evaluator);
}

} // namespace krzsdk
