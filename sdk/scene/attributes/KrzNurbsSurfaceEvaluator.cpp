// The rational B-spline surface evaluator: knot spans instead of coefficient matrices, per-vertex
// tables (spans differ in length) and the quotient by the weighted sum of the window.
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"
#include "scene/attributes/detail/KrzEvaluatorMemory.h"

#include <cmath>

namespace krzsdk {

namespace {

using detail::NewEvaluatorDoubles;
using detail::NewEvaluatorInts;

template <typename T>
void Release(T*& pointer) noexcept
{
    // The pointer is passed by reference so that the helper works on the caller's own member
    // rather than on a copy of it.
    detail::ReleaseEvaluatorArray(pointer);
}

// Knot intervals of at most this length are no span.
constexpr double kSpanTolerance = 1e-8;
// A recursion denominator not above this gives a zero term.
constexpr double kDenominatorTolerance = 1e-8;

// N_{i,k}(x) and its first derivative by the Cox-de Boor recursion; reads t[i] ... t[i + k].
void BasisWithDerivative(const double* t, int i, int k, double x, double& value, double& derivative) noexcept
{
    // Order 1 is the indicator of the half-open interval [t[i], t[i + 1]): a value lying on a knot
    // belongs to the interval starting there, and a repeated knot gives an empty interval and so
    // 0. Traced for k = 2, i = 0, knots 0, 1, 2 and x = 0.5: left is 1 and right is 0, so the
    // value is 0.5 and the derivative 1.
    if (k <= 1) {
        value = t[i] <= x && x < t[i + 1] ? 1.0 : 0.0;
        derivative = 0.0;
        return;
    }
    double left = 0.0, leftDerivative = 0.0, right = 0.0, rightDerivative = 0.0;
    BasisWithDerivative(t, i, k - 1, x, left, leftDerivative);
    BasisWithDerivative(t, i + 1, k - 1, x, right, rightDerivative);
    value = 0.0;
    derivative = 0.0;
    // Repeated knots make a denominator zero. The basis function above it is zero there too, so
    // the 0/0 term is dropped, as the recursion's convention demands.
    const double leftDenominator = t[i + k - 1] - t[i];
    if (leftDenominator > kDenominatorTolerance) {
        value += (x - t[i]) / leftDenominator * left;
        // Product rule on (x - t[i]) * left: the factor's own slope of 1 contributes `left`. In
        // the right-hand term the factor falls with x, which is why `right` is subtracted there.
        derivative += (left + (x - t[i]) * leftDerivative) / leftDenominator;
    }
    const double rightDenominator = t[i + k] - t[i + 1];
    if (rightDenominator > kDenominatorTolerance) {
        value += (t[i + k] - x) / rightDenominator * right;
        derivative += ((t[i + k] - x) * rightDerivative - right) / rightDenominator;
    }
}

inline void Accumulate(KrzVector4& sum, double weight, double x, double y, double z) noexcept
{
    sum.x += weight * x;
    sum.y += weight * y;
    sum.z += weight * z;
}

inline void NormalOf(const KrzVector4& dV, const KrzVector4& dU, KrzVector4& normal) noexcept
{
    // The cross product dV x dU, not scaled to unit length here. Exchanging the arguments turns
    // the normal to the other side of the surface.
    normal.x = dV.y * dU.z - dV.z * dU.y;
    normal.y = dV.z * dU.x - dV.x * dU.z;
    normal.z = dV.x * dU.y - dV.y * dU.x;
}

} // namespace

KrzSurfaceEvaluatorAlt::~KrzSurfaceEvaluatorAlt()
{
    // Within a destructor a virtual call stops at this class, so this runs the version below,
    // which frees the tables added here and then calls the base's.
    ReleaseTables();
}

void KrzSurfaceEvaluatorAlt::ReleaseTables() noexcept
{
    Release(mSpanOffsetsU);
    Release(mSpanOffsetsV);
    Release(mSampleSpansU);
    Release(mSampleSpansV);
    Release(mRationalWeights);
    // The count describes the vertex tables, so it goes back to zero with them; EvaluateGrid and
    // BuildRationalWeights compare it with their grid size before indexing.
    mTotalVertexCount = 0;
    KrzSurfaceEvaluator::ReleaseTables();
}

bool KrzSurfaceEvaluatorAlt::InputsLent() const noexcept
{
    // ReleaseTables frees none of these three arrays. The homogeneous array is also written to: it
    // is scratch space that must hold three doubles per control point.
    return mControlPoints && mWeights && mHomogeneousPoints;
}

void KrzSurfaceEvaluatorAlt::SetSurfaceArray(int kind, void* array) noexcept
{
    // The pointers are stored as given, without a copy, so the arrays must outlive their use here.
    // New knots mark the tables dirty because every basis sample is computed from them.
    switch (kind) {
    case 0: mWeights = static_cast<double*>(array); break;
    case 1:
        mKnotsU = static_cast<const double*>(array);
        mTablesDirty = 1;
        break;
    case 2:
        mKnotsV = static_cast<const double*>(array);
        mTablesDirty = 1;
        break;
    case 3: mAuxiliaryArrayA = array; break;
    case 4: mAuxiliaryArrayB = array; break;
    case 5: mHomogeneousPoints = static_cast<double*>(array); break;
    default: break;
    }
    // Zero means "not counted yet" and makes the next getter count again. This happens for every
    // kind, unknown ones included.
    mVertexCountU = 0;
    mVertexCountV = 0;
}

void KrzSurfaceEvaluatorAlt::SetKnotCountU(int count) noexcept
{
    // Any negative count is stored as -1, meaning the length is unknown. CountSpans then skips its
    // length check and reads as many knots as the point count and order require, so the array must
    // really hold them.
    mKnotCountU = count < 0 ? -1 : count;
    mVertexCountU = 0;
    mTablesDirty = 1;
}

void KrzSurfaceEvaluatorAlt::SetKnotCountV(int count) noexcept
{
    mKnotCountV = count < 0 ? -1 : count;
    mVertexCountV = 0;
    mTablesDirty = 1;
}

int KrzSurfaceEvaluatorAlt::CountSpans(int direction) const noexcept
{
    const int n = direction == 0 ? mCountU : mCountV;
    const int k = direction == 0 ? mOrderU : mOrderV;
    const bool closed = (direction == 0 ? mClosedU : mClosedV) == 1;
    const double* t = direction == 0 ? mKnotsU : mKnotsV;
    const int knotCount = direction == 0 ? mKnotCountU : mKnotCountV;
    const unsigned step = direction == 0 ? mStepU : mStepV;
    // The order is limited to 2 to 4 because each sample stores exactly four basis values. A
    // result of 0 stands for any unusable input here, and callers treat it as failure.
    if (!t || k < 2 || k > 4 || n <= 0 || n > MaxVertexCount) return 0;
    if (closed ? n < 3 : n < k) return 0;
    // An open direction needs n + k knots. A closed one needs n + 2k - 1, which leaves exactly n
    // candidate intervals in the loop below: with n = 5 and k = 4 there are 12 knots and i runs
    // from 3 to 7.
    const std::int64_t total = closed ? std::int64_t(n) + 2 * k - 1 : std::int64_t(n) + k;
    if (knotCount >= 0 && knotCount < total) return 0;
    // Unordered or non-finite knots would make the span walk and the recursion meaningless.
    for (std::int64_t i = 0; i < total; ++i) {
        if (!std::isfinite(t[i])) return 0;
        if (i > 0 && !(t[i] >= t[i - 1])) return 0;
    }
    std::int64_t spans = 0;
    // Only intervals inside the valid parameter range are tested, and repeated knots add no span.
    // For k = 4, n = 6 and knots 0,0,0,0,1,1,2,2,2,2, i runs from 3 to 5 with lengths 1, 0 and 1,
    // giving two spans.
    for (std::int64_t i = k - 1; i < total - k; ++i) {
        if (t[i + 1] - t[i] > kSpanTolerance) ++spans;
    }
    if (spans == 0) return 0;
    // An open direction has one extra vertex at its far end; a closed one leaves it out, since it
    // would repeat the first. Two spans at step 10 give 21 vertices open and 20 closed. The 64-bit
    // product is checked before anything is narrowed to int.
    const std::int64_t vertices = spans * step + (closed ? 0 : 1);
    if (vertices > MaxVertexCount) return 0;
    return int(spans);
}

int KrzSurfaceEvaluatorAlt::GetVertexCountU() noexcept
{
    // Counted on demand. Since 0 also marks unusable input, such input is examined again at each
    // call until it becomes valid.
    if (mVertexCountU == 0) {
        mSpanCountU = CountSpans(0);
        mVertexCountU = mSpanCountU == 0 ? 0 : int(std::int64_t(mSpanCountU) * mStepU + (mClosedU == 1 ? 0 : 1));
    }
    return mVertexCountU;
}

int KrzSurfaceEvaluatorAlt::GetVertexCountV() noexcept
{
    if (mVertexCountV == 0) {
        mSpanCountV = CountSpans(1);
        mVertexCountV = mSpanCountV == 0 ? 0 : int(std::int64_t(mSpanCountV) * mStepV + (mClosedV == 1 ? 0 : 1));
    }
    return mVertexCountV;
}

int KrzSurfaceEvaluatorAlt::GetSpanCountU() noexcept
{
    // Called for its side effect: when the vertex count is stale, it refreshes mSpanCountU too.
    GetVertexCountU();
    return mSpanCountU;
}

int KrzSurfaceEvaluatorAlt::GetSpanCountV() noexcept
{
    GetVertexCountV();
    return mSpanCountV;
}

bool KrzSurfaceEvaluatorAlt::BuildKnotSamples(int direction) noexcept
{
    InvalidateTables();
    double*& samples = direction == 0 ? mBasisSamplesU : mBasisSamplesV;
    double*& derivatives = direction == 0 ? mDerivativeSamplesU : mDerivativeSamplesV;
    int*& offsets = direction == 0 ? mSpanOffsetsU : mSpanOffsetsV;
    int*& sampleSpans = direction == 0 ? mSampleSpansU : mSampleSpansV;
    int& valueCount = direction == 0 ? mSampleValueCountU : mSampleValueCountV;
    int& spanCount = direction == 0 ? mSpanCountU : mSpanCountV;
    // The old tables go first and the value count is cleared, so a failure further down does not
    // leave samples of earlier knots in use.
    Release(samples);
    Release(derivatives);
    Release(offsets);
    Release(sampleSpans);
    valueCount = 0;

    const int n = direction == 0 ? mCountU : mCountV;
    const int k = direction == 0 ? mOrderU : mOrderV;
    const bool closed = (direction == 0 ? mClosedU : mClosedV) == 1;
    const double* t = direction == 0 ? mKnotsU : mKnotsV;
    const int m = int(direction == 0 ? mStepU : mStepV);
    spanCount = CountSpans(direction);
    if (spanCount == 0) return false;
    const std::int64_t total = closed ? std::int64_t(n) + 2 * k - 1 : std::int64_t(n) + k;
    const std::int64_t sampleCount = std::int64_t(spanCount) * m + (closed ? 0 : 1);
    // Each sample has four values, one per control point of its window, whatever the order. The
    // span table holds the index of the window's first control point.
    samples = NewEvaluatorDoubles(4 * sampleCount);
    derivatives = NewEvaluatorDoubles(4 * sampleCount);
    offsets = NewEvaluatorInts(spanCount);
    sampleSpans = NewEvaluatorInts(sampleCount);
    if (!samples || !derivatives || !offsets || !sampleSpans) {
        Release(samples);
        Release(derivatives);
        Release(offsets);
        Release(sampleSpans);
        return false;
    }
    std::int64_t i = 0;
    std::int64_t sample = 0;
    for (int span = 0; span < spanCount; ++span) {
        // The offset is how far the window start moves from the previous span: 1 plus the number
        // of empty intervals skipped. With knots 0,0,0,0,1,1,2,2,2,2 and k = 4 the offsets are 0
        // and 2, and the windows start at 0 and 2.
        int offset = span == 0 ? 0 : 1;
        // Skipping uses the span test of the count, so the walk meets exactly the counted spans.
        while (i + k < total - k + 1 && !(t[i + k] - t[i + k - 1] > kSpanTolerance)) {
            ++i;
            ++offset;
        }
        if (i + k > total - k) return false;  // cannot happen with the spans counted above
        offsets[span] = offset;
        const bool last = span == spanCount - 1;
        // Only the last span of an open direction takes the extra end sample; elsewhere the end of
        // a span is sampled as the start of the next one.
        const int count = m + (last && !closed ? 1 : 0);
        const double start = t[i + k - 1];
        // The divisor is slightly above m so that the end sample stays just below the last knot,
        // where the half-open order-1 test would otherwise make all functions zero. For a span
        // from 0 to 1 with m = 4, the fifth sample lies at about 0.9999999975. Each span restarts
        // from its own knot, so the shortfall does not build up.
        const double increment = (t[i + k] - start) / (double(m) + 1e-8);
        double x = start;
        for (int s = 0; s < count; ++s, ++sample, x += increment) {
            for (int c = 0; c < 4; ++c) {
                double value = 0.0, slope = 0.0;
                // Beyond the order the window's functions are zero on the span (and would read
                // knots past the vector).
                if (c < k) BasisWithDerivative(t, int(i) + c, k, x, value, slope);
                samples[4 * sample + c] = value;
                derivatives[4 * sample + c] = slope;
            }
            sampleSpans[sample] = int(i);
        }
        ++i;
    }
    valueCount = int(4 * sampleCount);
    return true;
}

bool KrzSurfaceEvaluatorAlt::BuildBasisSamplesU() noexcept
{
    return BuildKnotSamples(0);
}

bool KrzSurfaceEvaluatorAlt::BuildBasisSamplesV() noexcept
{
    return BuildKnotSamples(1);
}

// kind 0 positions, 1 U derivatives, 2 V derivatives; one entry of 16 per vertex.
bool KrzSurfaceEvaluatorAlt::BuildVertexTable(double*& table, int kind) noexcept
{
    InvalidateTables();
    Release(table);
    // Both directions must have been sampled first. On this return the table has already been
    // released.
    if (!mBasisSamplesU || !mBasisSamplesV || !mDerivativeSamplesU || !mDerivativeSamplesV) return false;
    const int nu = mSampleValueCountU / 4;
    const int nv = mSampleValueCountV / 4;
    const std::int64_t vertices = std::int64_t(nu) * nv;
    if (vertices > MaxVertexCount) return false;
    table = NewEvaluatorDoubles(vertices * 16);
    if (!table) return false;
    // A partial derivative of a tensor product differentiates one factor only: kind 1 takes the U
    // slopes with the V values, kind 2 the V slopes with the U values.
    const double* rowValues = kind == 2 ? mDerivativeSamplesV : mBasisSamplesV;
    const double* columnValues = kind == 1 ? mDerivativeSamplesU : mBasisSamplesU;
    double* entry = table;
    for (int row = 0; row < nv; ++row) {
        for (int column = 0; column < nu; ++column, entry += 16) {
            for (int r = 0; r < 4; ++r) {
                // Within an entry r runs along V and c along U. For orders below 4 the surplus
                // rows and columns come out as zero.
                for (int c = 0; c < 4; ++c) entry[4 * r + c] = rowValues[4 * row + r] * columnValues[4 * column + c];
            }
        }
    }
    mTotalVertexCount = int(vertices);
    mWeightValueCount = int(vertices * 16);
    return true;
}

bool KrzSurfaceEvaluatorAlt::BuildPositionWeights() noexcept
{
    return BuildVertexTable(mPositionWeights, 0);
}

bool KrzSurfaceEvaluatorAlt::BuildUDerivativeWeights() noexcept
{
    return BuildVertexTable(mUDerivativeWeights, 1);
}

bool KrzSurfaceEvaluatorAlt::BuildVDerivativeWeights() noexcept
{
    return BuildVertexTable(mVDerivativeWeights, 2);
}

bool KrzSurfaceEvaluatorAlt::BuildRationalWeights() noexcept
{
    InvalidateTables();
    Release(mRationalWeights);
    // This must run after all three vertex tables and both sample tables are built, since it
    // combines them with the control point weights.
    if (!mPositionWeights || !mUDerivativeWeights || !mVDerivativeWeights || !mWeights || !mSampleSpansU ||
        !mSampleSpansV || mCountU <= 0 || mCountV <= 0)
        return false;
    const int nu = mSampleValueCountU / 4;
    const int nv = mSampleValueCountV / 4;
    // The vertex tables must match the present samples; otherwise the entry pointers below would
    // run past their end.
    if (std::int64_t(nu) * nv != mTotalVertexCount) return false;
    mRationalWeights = NewEvaluatorDoubles(3 * std::int64_t(mTotalVertexCount));
    if (!mRationalWeights) return false;
    std::int64_t vertex = 0;
    for (int row = 0; row < nv; ++row) {
        for (int column = 0; column < nu; ++column, ++vertex) {
            const double* pw = mPositionWeights + vertex * 16;
            const double* uw = mUDerivativeWeights + vertex * 16;
            const double* vw = mVDerivativeWeights + vertex * 16;
            double w = 0.0, wu = 0.0, wv = 0.0;
            for (int r = 0; r < 4; ++r) {
                // The modulo closes the surface: with 5 points and a window starting at 3, the
                // rows are 3, 4, 0, 1. It also keeps short open directions in range: with 3 points
                // of order 3 the fourth index wraps to 0, where its basis value is zero.
                const std::int64_t rowIndex = (std::int64_t(mSampleSpansV[row]) + r) % mCountV;
                for (int c = 0; c < 4; ++c) {
                    const std::int64_t columnIndex = (std::int64_t(mSampleSpansU[column]) + c) % mCountU;
                    const double weight = mWeights[rowIndex * mCountU + columnIndex];
                    w += pw[4 * r + c] * weight;
                    wu += uw[4 * r + c] * weight;
                    wv += vw[4 * r + c] * weight;
                }
            }
            // Stored per vertex are the weighted sum W and its U and V derivatives, the
            // denominators EvaluateVertex needs for its quotient rule.
            mRationalWeights[3 * vertex] = w;
            mRationalWeights[3 * vertex + 1] = wu;
            mRationalWeights[3 * vertex + 2] = wv;
        }
    }
    return true;
}

bool KrzSurfaceEvaluatorAlt::BuildLines() noexcept
{
    const int nu = mSampleValueCountU / 4;
    const int nv = mSampleValueCountV / 4;
    if (!mSampleSpansU || !mSampleSpansV || nu <= 0 || nv <= 0) return false;
    if (!AllocateLines(mLinesU, nu) || !AllocateLines(mLinesV, nv)) return false;
    // Control points lie row by row with U running fastest, so neighbours are 1 apart along U and
    // mCountU apart along V.
    for (int column = 0; column < nu; ++column) SetLine(mLinesU, column, mSampleSpansU[column], mCountU, 1, column);
    for (int row = 0; row < nv; ++row) SetLine(mLinesV, row, mSampleSpansV[row], mCountV, mCountU, row);
    return true;
}

int KrzSurfaceEvaluatorAlt::WeightRowStride() const noexcept
{
    // The tables hold one entry per vertex, so a row of entries is as long as the number of
    // vertices along U.
    return mLinesU.count;
}

int KrzSurfaceEvaluatorAlt::ActiveCountU() const noexcept
{
    // Basis functions beyond the order are zero, so the evaluation loops can leave them out.
    return mOrderU < 4 ? mOrderU : 4;
}

int KrzSurfaceEvaluatorAlt::ActiveCountV() const noexcept
{
    return mOrderV < 4 ? mOrderV : 4;
}

void KrzSurfaceEvaluatorAlt::EvaluateVertex(int row, int column, KrzVector4& position, KrzVector4& du,
                                            KrzVector4& dv) const noexcept
{
    // Reads the homogeneous points as EvaluateGrid fills them, so that fill must come before any
    // call that takes the rational path.
    const std::int64_t vertex = std::int64_t(row) * mLinesU.count + column;
    int window[16];
    WindowIndices(row, column, window);
    const double* pw = EntryOf(mPositionWeights, row, column);
    const double* uw = EntryOf(mUDerivativeWeights, row, column);
    const double* vw = EntryOf(mVDerivativeWeights, row, column);
    const double w = mRationalWeights[3 * vertex];
    const double wu = mRationalWeights[3 * vertex + 1];
    const double wv = mRationalWeights[3 * vertex + 2];
    const int activeU = ActiveCountU();
    const int activeV = ActiveCountV();
    KrzVector4 sum(0, 0, 0, 0);
    du = KrzVector4(0, 0, 0, 0);
    dv = KrzVector4(0, 0, 0, 0);
    // With W = 0 the quotient has no value: the vertex takes the plain sums instead.
    const bool plain = w == 0.0;
    for (int r = 0; r < activeV; ++r) {
        for (int c = 0; c < activeU; ++c) {
            const int k = 4 * r + c;
            double x, y, z;
            if (plain) {
                const KrzVector4& p = mControlPoints[window[k]];
                x = p.x;
                y = p.y;
                z = p.z;
            } else {
                const double* q = mHomogeneousPoints + 3 * std::int64_t(window[k]);
                x = q[0];
                y = q[1];
                z = q[2];
            }
            Accumulate(sum, pw[k], x, y, z);
            Accumulate(du, uw[k], x, y, z);
            Accumulate(dv, vw[k], x, y, z);
        }
    }
    position.x = sum.x;
    position.y = sum.y;
    position.z = sum.z;
    // In the plain case the derivatives also stay undivided sums over the control points.
    if (plain) return;
    position.x = sum.x / w;
    position.y = sum.y / w;
    position.z = sum.z / w;
    // Quotient rule: with S = A / W, the derivative is (A' - S * W') / W. It uses the position
    // already divided above, so that step must stay first. With A = 6, W = 2, A' = 5 and W' = 1, S
    // is 3 and the derivative is 1.
    du.x = (du.x - position.x * wu) / w;
    du.y = (du.y - position.y * wu) / w;
    du.z = (du.z - position.z * wu) / w;
    dv.x = (dv.x - position.x * wv) / w;
    dv.y = (dv.y - position.y * wv) / w;
    dv.z = (dv.z - position.z * wv) / w;
}

void KrzSurfaceEvaluatorAlt::VertexDerivatives(int row, int column, KrzVector4& du, KrzVector4& dv) const noexcept
{
    KrzVector4 position;
    EvaluateVertex(row, column, position, du, dv);
}

void KrzSurfaceEvaluatorAlt::EvaluateGrid() noexcept
{
    if (!Ready() || !mRationalWeights) return;
    const int nu = mBuiltLayout.vertexCountU;
    const int nv = mBuiltLayout.vertexCountV;
    // EvaluateVertex indexes the rational table without a check, so a table built for another grid
    // size is refused here.
    if (std::int64_t(nu) * nv != mTotalVertexCount) return;
    const std::int64_t pointCount = std::int64_t(mCountU) * mCountV;
    // The weighted points are refilled at each evaluation, because control points may have moved
    // and BuildIndexMapping uses the same scratch for other values.
    for (std::int64_t i = 0; i < pointCount; ++i) {
        const double w = mWeights[i];
        mHomogeneousPoints[3 * i] = w * mControlPoints[i].x;
        mHomogeneousPoints[3 * i + 1] = w * mControlPoints[i].y;
        mHomogeneousPoints[3 * i + 2] = w * mControlPoints[i].z;
    }
    std::int64_t vertex = 0;
    for (int row = 0; row < nv; ++row) {
        for (int column = 0; column < nu; ++column, ++vertex) {
            KrzVector4 du, dv;
            EvaluateVertex(row, column, mPositions[vertex], du, dv);
            NormalOf(dv, du, mNormals[vertex]);
        }
    }
    mVertexCountU = nu;
    mVertexCountV = nv;
    CaptureEdgeDerivatives();
    RepairEdgeNormals();
}

bool KrzSurfaceEvaluatorAlt::BuildIndexMapping(KrzIndexMapping* mapping) noexcept
{
    if (!mapping || !Ready()) return false;
    const int nu = mBuiltLayout.vertexCountU;
    const int nv = mBuiltLayout.vertexCountV;
    // Side 0 of the mapping must have room for all control points and side 1 for all vertices;
    // this is checked before the scratch is overwritten.
    if (mapping->ElementCount(0) < mCountU * mCountV || mapping->ElementCount(1) < std::int64_t(nu) * nv) return false;
    // The scratch carries (w, w, w) per control point during the walk, so that the window's
    // addresses in it give both the index and the weight; the next evaluation refills it.
    const std::int64_t pointCount = std::int64_t(mCountU) * mCountV;
    for (std::int64_t i = 0; i < pointCount; ++i) {
        mHomogeneousPoints[3 * i] = mHomogeneousPoints[3 * i + 1] = mHomogeneousPoints[3 * i + 2] = mWeights[i];
    }
    int window[16];
    const double* pointers[16];
    double multipliers[16];
    double weights[16];
    int indices[16];
    bool complete = true;
    int vertex = 0;
    for (int row = 0; row < nv; ++row) {
        for (int column = 0; column < nu; ++column, ++vertex) {
            WindowIndices(row, column, window);
            // All 16 window places are filled, even for orders below 4. In a direction with fewer
            // than four points an index can occur twice: three points starting at 0 give 0, 1, 2,
            // 0.
            for (int k = 0; k < 16; ++k) {
                pointers[k] = mHomogeneousPoints + 3 * std::int64_t(window[k]);
                multipliers[k] = pointers[k][0];
            }
            GatherWindowWeights(mHomogeneousPoints, pointers, 3, EntryOf(mPositionWeights, row, column), multipliers,
                                weights, indices);
            // A failed vertex does not stop the walk: the remaining vertices are still added, and
            // the result is false.
            if (!AddWindowRelations(mapping, weights, indices, vertex)) complete = false;
        }
    }
    mVertexCountU = nu;
    mVertexCountV = nv;
    return complete;
}

} // namespace krzsdk
