// The surface evaluators: they turn a parametric surface's control-point grid into a regular grid
// of vertices with one (unnormalised) normal each and, on request, a control-point -> vertex
// KrzIndexMapping. KrzSurfaceEvaluator evaluates the five patch bases; KrzSurfaceEvaluatorAlt
// rational B-spline surfaces. Plain classes made by CreatePatchEvaluator / CreateNurbsEvaluator
// and released by DestroyEvaluator; every array they are given is borrowed, never owned.
//
// Grids are U-fastest: control point (column c, row r) is r * countU + c; vertices likewise.
// A direction that cannot be evaluated (too few points, no basis, an order outside the supported
// range, no knot span, more vertices than a geometry holds) has vertex count 0, and Evaluate then
// writes nothing and answers false. No evaluation reads outside the grid, the knots or its tables.
#pragma once

#include "foundation/math/KrzVector.h"

#include <cstdint>

namespace krzsdk {

class KrzIndexMapping;

class KrzSurfaceEvaluator {
public:
    // Most vertices a tessellation may have: what a geometry can hold as control points.
    static constexpr std::int64_t MaxVertexCount = std::int64_t(1) << 26;

    KrzSurfaceEvaluator() noexcept;
    virtual ~KrzSurfaceEvaluator();
    KrzSurfaceEvaluator(const KrzSurfaceEvaluator&) = delete;
    KrzSurfaceEvaluator& operator=(const KrzSurfaceEvaluator&) = delete;

    // Rebuilds the tables when the settings changed since they were built (steps, span steps,
    // bases, knots, counts, orders, closed flags), reruns the edge-collapse detection after new
    // control points, writes positions and normals and, with a mapping, adds the control-point ->
    // vertex relations. The mapping needs countU * countV source and vertex-count destination
    // elements. False, with nothing written, when the surface cannot be evaluated, a control-point
    // or output array is missing, the mapping is too small or memory is short.
    virtual bool Evaluate(KrzIndexMapping* mapping) noexcept;
    // 1 closes (wraps) the direction; any other value opens it.
    virtual void SetClosedU(int closed) noexcept;
    virtual void SetClosedV(int closed) noexcept;
    // 0 is taken as 1; returns the stored step.
    virtual unsigned SetStepU(unsigned step) noexcept;
    virtual unsigned SetStepV(unsigned step) noexcept;
    // Edges whose control points all coincide (poles).
    virtual bool IsUStartCollapsed() noexcept;
    virtual bool IsUEndCollapsed() noexcept;
    virtual bool IsVStartCollapsed() noexcept;
    virtual bool IsVEndCollapsed() noexcept;
    // At least GetVertexCountU() * GetVertexCountV() vectors; x, y and z are written.
    virtual void SetPositionOutput(KrzVector4* positions) noexcept;
    virtual int GetVertexCountU() noexcept;
    virtual int GetVertexCountV() noexcept;
    virtual void SetNormalOutput(KrzVector4* normals) noexcept;
    // The Cardinal basis of tension x (x = 1 is the Cardinal patch type), order 4, span step 1.
    virtual void SetCardinalTensionU(double x) noexcept;
    virtual void SetCardinalTensionV(double x) noexcept;
    // Lends countU * countV points (x, y and z are read). Leaves the tables; the next Evaluate
    // rebuilds them only when the counts differ from those they were built for.
    virtual void SetControlPoints(const KrzVector4* points, int countU, int countV) noexcept;
    // Knots, weights and scratch of the rational evaluator; nothing here.
    virtual void SetSurfaceArray(int kind, void* array) noexcept;
    // The table builders the driver runs in this order; each answers false when memory is short.
    virtual bool BuildBasisSamplesU() noexcept;
    virtual bool BuildBasisSamplesV() noexcept;
    virtual bool BuildPositionWeights() noexcept;
    virtual bool BuildUDerivativeWeights() noexcept;
    virtual bool BuildVDerivativeWeights() noexcept;
    virtual bool BuildRationalWeights() noexcept;
    // Positions, derivatives and normals of every vertex; does nothing unless the tables match
    // the current settings (as after Evaluate).
    virtual void EvaluateGrid() noexcept;
    // Relations of every vertex's window control points with their position weights (not
    // normalised); false when the tables do not match, the mapping is too small or memory is short.
    virtual bool BuildIndexMapping(KrzIndexMapping* mapping) noexcept;
    // For the 16 window points of one vertex, given by their addresses in a double array starting
    // at base: index = address difference / stride, weight = weights[k] * multipliers[k]
    // (multipliers may be null, meaning 1).
    virtual void GatherWindowWeights(const double* base, const double* const* pointers, int stride,
                                     const double* weights, const double* multipliers, double* outWeights,
                                     int* outIndices) const noexcept;
    // AddRelation(index, vertex, weight) for each of the 16 entries with a non-zero weight.
    virtual bool AddWindowRelations(KrzIndexMapping* mapping, const double* weights, const int* indices,
                                    int vertex) const noexcept;

    // Order and span step; the order leaves the tables, the span step marks them for rebuilding.
    void SetOrderU(int order) noexcept;
    void SetOrderV(int order) noexcept;
    void SetSpanStepU(int spanStep) noexcept;
    void SetSpanStepV(int spanStep) noexcept;
    // 16 coefficients, row-major: matrix[4 * row + c] multiplies t^(3 - row) in basis function c.
    void SetBasisMatrixU(const double* matrix) noexcept;
    void SetBasisMatrixV(const double* matrix) noexcept;
    // 0 "Bezier", 1 "BezierQuadric", 2 "Cardinal", 3 "BSpline", 4 "Linear": basis, order and span
    // step, then step 4. Any other value changes nothing.
    void SetPatchTypeU(int type) noexcept;
    void SetPatchTypeV(int type) noexcept;
    void DetectCollapsedEdges() noexcept;
    void RepairEdgeNormals() noexcept;

    int GetClosedU() const noexcept { return mClosedU; }
    int GetClosedV() const noexcept { return mClosedV; }
    int GetOrderU() const noexcept { return mOrderU; }
    int GetOrderV() const noexcept { return mOrderV; }
    unsigned GetStepU() const noexcept { return mStepU; }
    unsigned GetStepV() const noexcept { return mStepV; }
    int GetSpanStepU() const noexcept { return mSpanStepU; }
    int GetSpanStepV() const noexcept { return mSpanStepV; }
    double GetTensionU() const noexcept { return mTensionU; }
    double GetTensionV() const noexcept { return mTensionV; }

protected:
    // What the tables and buffers were built for; a change of any entry forces a rebuild.
    struct Layout {
        int countU = -1, countV = -1;
        int vertexCountU = 0, vertexCountV = 0;
        int closedU = 0, closedV = 0;
        int orderU = 0, orderV = 0;
        unsigned stepU = 0, stepV = 0;
        int spanStepU = 0, spanStepV = 0;
        bool operator==(const Layout&) const = default;
    };
    // Per vertex column (or row) of the grid: the four window indices (rows pre-multiplied by
    // countU) and the sample of the direction's tables it uses.
    struct Lines {
        int* window = nullptr;  // 4 per line
        int* sample = nullptr;  // 1 per line
        int count = 0;
    };

    Layout CurrentLayout() noexcept;
    // The tables are built and match the current settings and the outputs are lent.
    bool Ready() noexcept;
    // Drops every owned table and buffer (the built layout with them).
    virtual void ReleaseTables() noexcept;
    // The borrowed inputs an evaluation reads besides the outputs are lent.
    virtual bool InputsLent() const noexcept;
    void InvalidateTables() noexcept;
    // Window lines of one direction from the span starts and samples the builders left.
    virtual bool BuildLines() noexcept;
    static bool AllocateLines(Lines& lines, int count) noexcept;
    // Line `line` uses the window starting at `start` (reduced modulo the count n, every entry)
    // and sample `sample`.
    static void SetLine(Lines& lines, int line, std::int64_t start, int n, int multiplier, int sample) noexcept;
    // Table entry of a vertex: 16 doubles at (sample V * WeightRowStride() + sample U) * 16.
    virtual int WeightRowStride() const noexcept;
    // Basis functions of a window that can be non-zero (the rest are skipped).
    virtual int ActiveCountU() const noexcept;
    virtual int ActiveCountV() const noexcept;
    // The 16 window point indices of a vertex.
    void WindowIndices(int row, int column, int* indices) const noexcept;
    const double* EntryOf(const double* table, int row, int column) const noexcept;
    // The first partial derivatives of one vertex of the built grid.
    virtual void VertexDerivatives(int row, int column, KrzVector4& du, KrzVector4& dv) const noexcept;
    // Keeps the derivatives edge repair reads (see mDerivativesU).
    void CaptureEdgeDerivatives() noexcept;
    void SetDirectionBasis(int direction, const double* matrix) noexcept;
    void SetPatchType(int direction, int type) noexcept;
    void SetCardinalTension(int direction, double x) noexcept;
    bool BuildPatchSamples(int direction) noexcept;
    bool BuildPatchTable(double*& table, int kind) noexcept;
    int PatchVertexCount(int direction) const noexcept;

    int mClosedU = 0, mClosedV = 0;
    int mOrderU = 4, mOrderV = 4;
    unsigned mStepU = 4, mStepV = 4;
    int mSpanStepU = 1, mSpanStepV = 1;
    int mVertexCountU = 0, mVertexCountV = 0;
    KrzVector4* mPositions = nullptr;
    KrzVector4* mNormals = nullptr;
    double mTensionU = 0.0, mTensionV = 0.0;
    int mCountU = 0, mCountV = 0;
    const KrzVector4* mControlPoints = nullptr;
    // First partial derivatives of the vertices edge repair reads: U at (row 0, column 0),
    // (0, last), (1, 0), (second last, 0); V at (0, 1), (0, second last), (0, 0), (last, 0).
    // Nothing else reads a vertex's derivatives again, so they are not kept for every vertex.
    KrzVector4 mDerivativesU[4];
    KrzVector4 mDerivativesV[4];
    bool mEdgeDerivativesValid = false;
    std::int32_t mTablesDirty = 1;
    std::int32_t mControlPointsChanged = 1;
    bool mUStartCollapsed = false, mUEndCollapsed = false, mVStartCollapsed = false, mVEndCollapsed = false;
    double mBasisU[4][4] = {};
    double mBasisV[4][4] = {};
    double mDerivativeBasisU[3][4] = {};
    double mDerivativeBasisV[3][4] = {};
    int mSampleValueCountU = 0, mSampleValueCountV = 0;
    int mWeightValueCount = 0;
    double* mBasisSamplesU = nullptr;
    double* mBasisSamplesV = nullptr;
    double* mDerivativeSamplesU = nullptr;
    double* mDerivativeSamplesV = nullptr;
    double* mPositionWeights = nullptr;
    double* mUDerivativeWeights = nullptr;
    double* mVDerivativeWeights = nullptr;

    // Beyond the tables: which bases are set, the per-span samples the builders used, the lines.
    bool mBasisSetU = false, mBasisSetV = false;
    int mSamplesPerSpanU = 0, mSamplesPerSpanV = 0;  // g of each direction's sample tables
    Lines mLinesU, mLinesV;
    bool mTablesBuilt = false;
    Layout mBuiltLayout;
};

// Rational B-spline surfaces: knot vectors, per-vertex tables and the quotient by the weighted sum.
// Orders 2 to 4. A closed direction is periodic and reads count + 2 * order - 1 knots, an open one
// count + order; knots must be finite and non-decreasing. A vertex whose weighted sum W is 0 takes
// the plain (unweighted) sums.
class KrzSurfaceEvaluatorAlt : public KrzSurfaceEvaluator {
public:
    KrzSurfaceEvaluatorAlt() noexcept = default;
    ~KrzSurfaceEvaluatorAlt() override;

    int GetVertexCountU() noexcept override;
    int GetVertexCountV() noexcept override;
    // 0 weights (one per control point), 1 U knots, 2 V knots (both mark the tables for
    // rebuilding), 3 and 4 kept and never read, 5 a scratch of 3 doubles per control point.
    // Every kind clears the cached vertex counts.
    void SetSurfaceArray(int kind, void* array) noexcept override;
    bool BuildBasisSamplesU() noexcept override;
    bool BuildBasisSamplesV() noexcept override;
    bool BuildPositionWeights() noexcept override;
    bool BuildUDerivativeWeights() noexcept override;
    bool BuildVDerivativeWeights() noexcept override;
    bool BuildRationalWeights() noexcept override;
    void EvaluateGrid() noexcept override;
    bool BuildIndexMapping(KrzIndexMapping* mapping) noexcept override;

    // Checked form: how many knots the U (V) array holds; a direction that would read more has
    // vertex count 0. -1 (the default) trusts the array to hold what the layout reads.
    void SetKnotCountU(int count) noexcept;
    void SetKnotCountV(int count) noexcept;
    int GetSpanCountU() noexcept;
    int GetSpanCountV() noexcept;

protected:
    void ReleaseTables() noexcept override;
    bool InputsLent() const noexcept override;
    bool BuildLines() noexcept override;
    void VertexDerivatives(int row, int column, KrzVector4& du, KrzVector4& dv) const noexcept override;
    // Position and derivatives of one vertex (the homogeneous points filled).
    void EvaluateVertex(int row, int column, KrzVector4& position, KrzVector4& du, KrzVector4& dv) const noexcept;
    int WeightRowStride() const noexcept override;
    int ActiveCountU() const noexcept override;
    int ActiveCountV() const noexcept override;
    // Spans of one direction from the current settings; 0 when it cannot be evaluated.
    int CountSpans(int direction) const noexcept;
    bool BuildKnotSamples(int direction) noexcept;
    bool BuildVertexTable(double*& table, int kind) noexcept;

    double* mWeights = nullptr;
    double* mHomogeneousPoints = nullptr;
    double* mRationalWeights = nullptr;
    void* mAuxiliaryArrayA = nullptr;
    void* mAuxiliaryArrayB = nullptr;
    const double* mKnotsU = nullptr;
    const double* mKnotsV = nullptr;
    int mSpanCountU = 0, mSpanCountV = 0;
    int mTotalVertexCount = 0;
    int* mSpanOffsetsU = nullptr;
    int* mSpanOffsetsV = nullptr;

    int mKnotCountU = -1, mKnotCountV = -1;
    int* mSampleSpansU = nullptr;  // per U sample: the knot index of its window
    int* mSampleSpansV = nullptr;
};

// A patch evaluator with the defaults (closed 0, order 4, step 4, span step 1), then the types.
// Null when memory is short.
KrzSurfaceEvaluator* CreatePatchEvaluator(int typeU, int typeV) noexcept;
// A rational evaluator with the orders. Null when memory is short.
KrzSurfaceEvaluatorAlt* CreateNurbsEvaluator(int orderU, int orderV) noexcept;
// Runs the destructor and releases the memory; null is ignored.
void DestroyEvaluator(KrzSurfaceEvaluator* evaluator) noexcept;

} // namespace krzsdk
