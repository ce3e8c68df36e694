// The parametric geometry bodies of version 7 files: NURBS of both classes, patches, NURBS curves,
// trimmed surfaces, boundaries and lines, written after the object's properties block and read
// back by field name. The readers are safe for untrusted files: counts and orders are checked in
// 64 bits before anything is sized, and no array of the wrong length is copied.
#include "formats/native7/KrzV7GeometryRecords.h"
#include "formats/native7/KrzValueLists.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzStatus.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzSurfaces.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Written as the "NurbVersion" of NURBS bodies. The reader treats versions up to 100, and a
// missing version, which it takes as 0, as files whose "Closed" form means periodic. A number
// above 100 keeps a closed surface closed when it is read back.
constexpr std::int32_t kNurbVersion = 200;
constexpr std::int32_t kBodyVersion = 100;
// Orders above this are refused before anything is sized from them.
constexpr std::int64_t kMaxOrder = 65535;
// A patch grid may ask for at most this many points beyond those its "Points" field gives.
constexpr std::int64_t kMaxPatchPadding = 65536;
// The limit itself is refused: a weight must be strictly greater than this, so 0.00001 fails
// although the messages speak of 0.
constexpr double kMinWeight = 1e-5;

constexpr const char kUnknownNurbType[] = "Type of nurb unknown (invalid data)";
constexpr const char kUnknownCurveType[] = "Type of nurbs curve unknown (invalid data)";
constexpr const char kBadWeight[] = "Weight must be greater than 0 (invalid data)";
// Differs from kBadWeight by its final full stop and is reported for the "NurbOrder" bodies of
// version 6 files.
constexpr const char kBadNurbWeight[] = "Weight must be greater than 0 (invalid data).";
constexpr const char kBadPoints[] = "Control point definition error (wrong number of data)";
constexpr const char kBadMultiplicityU[] = "Multiplicity U definition error (wrong number of data)";
constexpr const char kBadMultiplicityV[] = "Multiplicity V definition error (wrong number of data)";
constexpr const char kBadKnotsU[] = "U knot vector definition error (wrong number of data)";
constexpr const char kBadKnotsV[] = "V knot vector definition error (wrong number of data)";
constexpr const char kBadKnots[] = "Knot vector definition error (wrong number of data)";
constexpr const char kBadOrder[] = "Order definition error (invalid data)";
constexpr const char kBadDimensions[] = "Dimensions definition error (invalid data)";

// Order 0 passes here; the version 6 readers add their own lower limit of 1. 65535 is accepted and
// 65536 is not.
bool OrderFits(std::int64_t order) noexcept
{
    return order >= 0 && order <= kMaxOrder;
}

// The next value of the open field as a word, "" when the field has no more values.
const char* NextWord(KrzFieldFile& file)
{
    // The count is asked before a value is taken, so a field with too few words gives "" instead
    // of reading past its end. The form readers turn "" into -1, and the patch type reader turns
    // it into Linear.
    if (file.GetRemainingValueCount() <= 0) return "";
    const char* word = file.NextString();
    return word != nullptr ? word : "";
}

std::int32_t NextIntOr(KrzFieldFile& file, std::int32_t fallback)
{
    return file.GetRemainingValueCount() > 0 ? file.NextInt() : fallback;
}

// A field of two int32 values (missing ones 0); false when absent.
bool ReadIntPair(KrzFieldFile& file, const char* name, std::int32_t& first, std::int32_t& second)
{
    // When the field is absent both outputs keep what the caller put in them. When it is found, it
    // is released here, so the caller can open its next field at once. A "Step" holding just 3
    // gives 3 and 0.
    if (!file.FindField(name)) return false;
    first = NextIntOr(file, 0);
    second = NextIntOr(file, 0);
    file.ReleaseField();
    return true;
}

// Points with weights from 4 values each; true when every weight is above the minimum.
bool CopyWeightedPoints(const double* values, std::int64_t points, KrzVector4* out) noexcept
{
    // A bad weight does not stop the loop: the remaining points are still copied, so the caller
    // has complete positions even when it reports the weights.
    bool weightsValid = true;
    for (std::int64_t i = 0; i < points; ++i) {
        out[i] = KrzVector4(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
        // A NaN weight is no weight above the minimum either.
        if (!(out[i].w > kMinWeight)) weightsValid = false;
    }
    return weightsValid;
}

void PutWordField(KrzFieldFile& file, const char* name, const char* first, const char* second)
{
    // A null word is left out of the field, which then holds fewer than two values.
    file.BeginWriteField(name);
    if (first != nullptr) file.PutString(first);
    if (second != nullptr) file.PutString(second);
    file.EndWriteField();
}

void PutIntPairField(KrzFieldFile& file, const char* name, std::int32_t first, std::int32_t second)
{
    file.BeginWriteField(name);
    file.PutInt(first);
    file.PutInt(second);
    file.EndWriteField();
}

void PutKnotField(KrzFieldFile& file, const char* name, const double* knots, int total, int stored)
{
    // The total is what the object's orders and counts call for, and stored is the size of its
    // array. Taking the smaller one keeps the write inside the array: with a total of 10 and 8
    // stored, 8 knots are written. Without knots the field is not written at all.
    const int count = total < stored ? total : stored;
    if (count <= 0 || knots == nullptr) return;
    file.BeginWriteField(name);
    KrzPutValues(file, count, knots);
    file.EndWriteField();
}

} // namespace

// --- Words ----------------------------------------------------------------------------------------

const char* KrzV7SurfaceFormWord(std::int32_t type) noexcept
{
    // A type that is neither periodic nor closed is written as "Open", so the form field has a
    // word for both directions whatever the surface holds.
    if (type == KrzNurbsGrid::Periodic) return "Periodic";
    if (type == KrzNurbsGrid::Closed) return "Closed";
    return "Open";
}

// Kept apart from the surface version because curves and surface grids each define their own form
// constants.
const char* KrzV7CurveFormWord(std::int32_t type) noexcept
{
    if (type == KrzNurbsCurve::Periodic) return "Periodic";
    if (type == KrzNurbsCurve::Closed) return "Closed";
    return "Open";
}

std::int32_t KrzV7SurfaceFormFromWord(const char* word) noexcept
{
    // Unlike the writing side, which falls back to "Open", an unknown or null word gives -1 here,
    // so the readers can report it. Case is ignored.
    if (word == nullptr) return -1;
    if (KrzStrICmp(word, "Periodic") == 0) return KrzNurbsGrid::Periodic;
    if (KrzStrICmp(word, "Closed") == 0) return KrzNurbsGrid::Closed;
    if (KrzStrICmp(word, "Open") == 0) return KrzNurbsGrid::Open;
    return -1;
}

std::int32_t KrzV7CurveFormFromWord(const char* word) noexcept
{
    if (word == nullptr) return -1;
    if (KrzStrICmp(word, "Periodic") == 0) return KrzNurbsCurve::Periodic;
    if (KrzStrICmp(word, "Closed") == 0) return KrzNurbsCurve::Closed;
    if (KrzStrICmp(word, "Open") == 0) return KrzNurbsCurve::Open;
    return -1;
}

namespace {
// The position of a word is its type number, used directly as an index when writing and returned
// when reading. Reordering the words would change the meaning of files already written.
constexpr const char* kPatchTypeWords[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
} // namespace

const char* KrzV7PatchTypeWord(std::int32_t type) noexcept
{
    return type >= 0 && type <= 4 ? kPatchTypeWords[type] : nullptr;
}

std::int32_t KrzV7PatchTypeFromName(const char* word) noexcept
{
    // The loop stops before "Linear", because the fallback below returns that type anyway. Unknown
    // words and null therefore end up there too, without an error.
    for (std::int32_t type = 0; word != nullptr && type < 4; ++type)
        if (KrzStrICmp(word, kPatchTypeWords[type]) == 0) return type;
    return KrzPatch::Linear;
}

// --- Writing ------------------------------------------------------------------------------------

template <typename Surface>
bool KrzV7GeometryWriter::WriteSurfaceGrid(Surface& surface, const char* orderField)
{
    // The steps go out twice, here after the display mode and again in "Step". The reader takes
    // both in that order, so "Step" has the last word when the two disagree.
    mFile.BeginWriteField("SurfaceDisplay");
    mFile.PutInt(surface.GetDisplayMode());
    mFile.PutInt(surface.GetUStep());
    mFile.PutInt(surface.GetVStep());
    mFile.EndWriteField();
    PutIntPairField(mFile, orderField, surface.GetUOrder(), surface.GetVOrder());
    PutIntPairField(mFile, "Dimensions", surface.GetUCount(), surface.GetVCount());
    PutIntPairField(mFile, "Step", surface.GetUStep(), surface.GetVStep());
    PutWordField(mFile, "Form", KrzV7SurfaceFormWord(surface.GetUType()), KrzV7SurfaceFormWord(surface.GetVType()));
    KrzMatrix pivot;
    surface.CopyPivot(pivot);
    // The last argument asks for the weights as well: the surface reader expects four values a
    // point. Patches and lines pass false, and their readers take three.
    return WritePointArray("Points", surface.ControlPointCount(), surface.ControlPoints(), pivot, true);
}

bool KrzV7GeometryWriter::WriteNurbsFields(KrzNurbs& nurbs)
{
    // An object without control points counts as written. It leaves no fields behind, not even its
    // version number.
    if (nurbs.ControlPointCount() <= 0) return true;
    mFile.WriteIntField("NurbVersion", kNurbVersion);
    if (!WriteSurfaceGrid(nurbs, "NurbOrder")) return false;
    // One multiplicity belongs to each row or column of control points, so the lengths are the U
    // and V counts. The reader refuses a field of another length.
    const std::int32_t* multiplicities[2] = {nurbs.UMultiplicities(), nurbs.VMultiplicities()};
    const int counts[2] = {nurbs.GetUCount(), nurbs.GetVCount()};
    const char* names[2] = {"MultiplicityU", "MultiplicityV"};
    for (int d = 0; d < 2; ++d) {
        if (counts[d] <= 0 || multiplicities[d] == nullptr) continue;
        mFile.BeginWriteField(names[d]);
        KrzPutValues(mFile, counts[d], multiplicities[d]);
        mFile.EndWriteField();
    }
    PutKnotField(mFile, "KnotVectorU", nurbs.UKnots(), nurbs.UKnotTotal(), nurbs.UKnotCount());
    PutKnotField(mFile, "KnotVectorV", nurbs.VKnots(), nurbs.VKnotTotal(), nurbs.VKnotCount());
    return WriteGeometryTail(nurbs);
}

bool KrzV7GeometryWriter::WriteNurbsSurfaceFields(KrzNurbsSurface& surface)
{
    if (surface.ControlPointCount() <= 0) return true;
    mFile.WriteStringField("Type", "NurbsSurface");
    mFile.WriteIntField("NurbsSurfaceVersion", kBodyVersion);
    if (!WriteSurfaceGrid(surface, "NurbsSurfaceOrder")) return false;
    PutKnotField(mFile, "KnotVectorU", surface.UKnots(), surface.UKnotTotal(), surface.UKnotCount());
    PutKnotField(mFile, "KnotVectorV", surface.VKnots(), surface.VKnotTotal(), surface.VKnotCount());
    const bool tail = WriteGeometryTail(surface);
    // Written even when the geometry tail failed, so that failure shows in the return value and
    // does not cut the body short.
    mFile.WriteIntField("FlipNormals", surface.FlipNormalsFlag() ? 1 : 0);
    return tail;
}

bool KrzV7GeometryWriter::WriteNurbsBody(KrzNurbs& nurbs, KrzManager* manager)
{
    // A pending swap of U and V cannot be expressed by the fields of this body. It is carried out
    // on a temporary copy, which is then written like an ordinary surface, and the scene's own
    // object stays as it was. Without either flag no copy is made.
    if (!nurbs.SwapUVFlag() && !nurbs.SwapUVLinksFlag()) return WriteNurbsFields(nurbs);
    // The copy needs a manager; the object's own serves when the caller gives none.
    KrzGeometryOps ops(manager != nullptr ? manager : nurbs.GetManager());
    KrzNurbs* copy = ops.CopyNurbsSwapped(&nurbs, nurbs.SwapUVFlag(), nurbs.SwapUVLinksFlag());
    if (copy == nullptr) {
        ReportOutOfMemory();
        return false;
    }
    const bool written = WriteNurbsFields(*copy);
    // The result is saved first because the copy must be destroyed whether or not writing
    // succeeded.
    KrzGeometryOps::DestroyTemporary(copy);
    return written;
}

bool KrzV7GeometryWriter::WriteNurbsSurfaceBody(KrzNurbsSurface& surface, KrzManager* manager)
{
    // The same path as for the other NURBS class: pending swaps are applied to a temporary copy,
    // the copy is written and then destroyed, and a failed copy is reported as lack of memory.
    if (!surface.SwapUVFlag() && !surface.SwapUVLinksFlag()) return WriteNurbsSurfaceFields(surface);
    KrzGeometryOps ops(manager != nullptr ? manager : surface.GetManager());
    KrzNurbsSurface* copy = ops.CopyNurbsSurfaceSwapped(&surface, surface.SwapUVFlag(), surface.SwapUVLinksFlag());
    if (copy == nullptr) {
        ReportOutOfMemory();
        return false;
    }
    const bool written = WriteNurbsSurfaceFields(*copy);
    KrzGeometryOps::DestroyTemporary(copy);
    return written;
}

bool KrzV7GeometryWriter::WritePatchBody(KrzPatch& patch)
{
    if (patch.ControlPointCount() <= 0) return true;
    mFile.WriteIntField("PatchVersion", kBodyVersion);
    mFile.BeginWriteField("SurfaceDisplay");
    mFile.PutInt(patch.GetDisplayMode());
    mFile.PutInt(patch.GetUStep());
    mFile.PutInt(patch.GetVStep());
    mFile.EndWriteField();
    // A type outside 0 to 4 has no word, and PutWordField leaves it out.
    PutWordField(mFile, "PatchType", KrzV7PatchTypeWord(patch.GetUType()), KrzV7PatchTypeWord(patch.GetVType()));
    PutIntPairField(mFile, "Dimensions", patch.GetUCount(), patch.GetVCount());
    PutIntPairField(mFile, "Step", patch.GetUStep(), patch.GetVStep());
    PutIntPairField(mFile, "Closed", patch.GetUClosed() ? 1 : 0, patch.GetVClosed() ? 1 : 0);
    // The start cap comes before the end cap, in the order in which the reader hands both values
    // to SetUCaps and SetVCaps.
    PutIntPairField(mFile, "UCapped", patch.GetUCapped(0) ? 1 : 0, patch.GetUCapped(1) ? 1 : 0);
    PutIntPairField(mFile, "VCapped", patch.GetVCapped(0) ? 1 : 0, patch.GetVCapped(1) ? 1 : 0);
    KrzMatrix pivot;
    patch.CopyPivot(pivot);
    if (!WritePointArray("Points", patch.ControlPointCount(), patch.ControlPoints(), pivot, false)) return false;
    return WriteGeometryTail(patch);
}

bool KrzV7GeometryWriter::WriteNurbsCurveBody(KrzNurbsCurve& curve)
{
    if (curve.ControlPointCount() <= 0) return true;
    // The result is kept until the end, so a failed tail does not stop the curve's own fields. A
    // failure of the points does return at once, before the knots.
    const bool tail = WriteGeometryTail(curve);
    mFile.WriteStringField("Type", "NurbsCurve");
    mFile.WriteIntField("NurbsCurveVersion", kBodyVersion);
    mFile.WriteIntField("Order", curve.GetOrder());
    mFile.WriteIntField("Dimension", curve.GetDimension());
    mFile.WriteStringField("Form", KrzV7CurveFormWord(curve.GetForm()));
    mFile.WriteIntField("Rational", curve.IsRational() ? 1 : 0);
    KrzMatrix pivot;
    curve.CopyPivot(pivot);
    if (!WritePointArray("Points", curve.ControlPointCount(), curve.ControlPoints(), pivot, true)) return false;
    PutKnotField(mFile, "KnotVector", curve.Knots(), curve.KnotCount(), curve.KnotArraySize());
    return tail;
}

bool KrzV7GeometryWriter::WriteTrimNurbsSurfaceBody(KrzTrimNurbsSurface& surface)
{
    // The count is checked before the boundary is fetched. A trimmed surface needs an underlying
    // surface and a first boundary with at least one curve; otherwise false is returned before a
    // single field is written.
    const KrzBoundary* first = surface.BoundaryCount(0) > 0 ? surface.BoundaryAt(0, 0) : nullptr;
    if (surface.NurbsSurface() == nullptr || first == nullptr || first->CurveCount() <= 0) return false;
    mFile.WriteIntField("TrimmedNurbVersion", kBodyVersion);
    mFile.WriteStringField("Type", "TrimNurbsSurface");
    mFile.WriteIntField("FlipNormals", surface.FlipNormalsFlag() ? 1 : 0);
    WriteGeometryTail(surface);
    return true;
}

bool KrzV7GeometryWriter::WriteBoundaryBody(KrzBoundary& boundary)
{
    // An empty boundary is a failure, while empty surfaces, curves and lines return true.
    if (boundary.CurveCount() <= 0) return false;
    WriteGeometryTail(boundary);
    mFile.WriteStringField("Type", "Boundary");
    mFile.WriteIntField("BoundaryVersion", kBodyVersion);
    return true;
}

bool KrzV7GeometryWriter::WriteLineBody(KrzLine& line)
{
    const int points = line.ControlPointCount();
    if (points <= 0) return true;
    const bool tail = WriteGeometryTail(line);
    mFile.WriteStringField("Type", "Line");
    mFile.WriteIntField("LineVersion", kBodyVersion);
    KrzMatrix pivot;
    line.CopyPivot(pivot);
    if (!WritePointArray("Points", points, line.ControlPoints(), pivot, false)) return false;
    // A line without an index array is complete after its points, and no "PointsIndex" field is
    // written.
    const int size = line.IndexArraySize();
    if (size <= 0) return tail;
    auto* encoded = static_cast<std::int32_t*>(KrzMalloc(static_cast<std::size_t>(size) * sizeof(std::int32_t)));
    if (encoded == nullptr) {
        ReportOutOfMemory();
        return false;
    }
    // End positions increase strictly: one cursor walks them beside the positions.
    int end = 0;
    const int ends = line.EndPositionCount();
    // The last index of each segment is stored as -(index + 1), which marks the end without a
    // second field. Indices 0, 1, 2, 3 with end positions 1 and 3 become 0, -2, 2, -4. The added 1
    // is what lets index 0 be marked, as -1. ReadLineFields undoes this.
    for (int i = 0; i < size; ++i) {
        std::int32_t index = line.PointIndexAt(i);
        while (end < ends && line.EndPositionAt(end) < i) ++end;
        // An index that is already negative is left alone: the formula would turn -1 into 0, a
        // valid index.
        if (end < ends && line.EndPositionAt(end) == i && index >= 0) index = -(index + 1);
        encoded[i] = index;
    }
    mFile.BeginWriteField("PointsIndex");
    KrzPutValues(mFile, size, encoded);
    mFile.EndWriteField();
    KrzFree(encoded);
    return tail;
}

// --- Reading ------------------------------------------------------------------------------------

void KrzV7GeometryReader::Report(const char* message)
{
    // The message goes through "%s" so that a percent sign in it could not be taken for a format.
    // Without a status object the message is dropped, and the caller learns of the problem from
    // the return value alone.
    if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "%s", message);
}

void KrzV7GeometryReader::ReportInvalid(const char* message)
{
    // Used where the file's values cannot be accepted as parameters, such as orders and
    // dimensions, while Report gives the general error code.
    if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::InvalidParameter, "%s", message);
}

template <typename Surface>
bool KrzV7GeometryReader::ReadSurfaceGrid(Surface& surface, const char* orderField, bool closedIsPeriodic)
{
    // The field name tells the two NURBS classes apart, as both share this template. Version 6
    // bodies with "NurbOrder" get their own weight message and may carry surplus knots.
    const bool version6Nurb = mVersion6 && std::strcmp(orderField, "NurbOrder") == 0;
    bool clean = true;
    bool ordersValid = true;
    std::int32_t uOrder = 0, vOrder = 0;
    if (ReadIntPair(mFile, orderField, uOrder, vOrder)) {
        // Version 6 bodies take no order below 1.
        ordersValid = OrderFits(uOrder) && OrderFits(vOrder) && (!mVersion6 || (uOrder >= 1 && vOrder >= 1));
        if (ordersValid) {
            // The orders are set before the grid is sized and the knot totals are asked for, since
            // the length of a knot vector depends on the order. An invalid order is not set, and
            // it also blocks the sizing further down.
            surface.SetOrders(uOrder, vOrder);
        } else {
            ReportInvalid(kBadOrder);
            clean = false;
        }
    }

    // Both directions start as periodic. That stays the form when the field is missing, and it
    // replaces a word that cannot be read so that the rest of the grid can still be loaded; the
    // result is then false.
    std::int32_t types[2] = {KrzNurbsGrid::Periodic, KrzNurbsGrid::Periodic};
    if (mFile.FindField("Form")) {
        for (std::int32_t& type : types) {
            type = KrzV7SurfaceFormFromWord(NextWord(mFile));
            if (type < 0) {
                if (mVersion5Nurbs) ReportInvalid("Type of nurb unknown");
                else Report(kUnknownNurbType);
                clean = false;
                type = KrzNurbsGrid::Periodic;
            } else if (type == KrzNurbsGrid::Closed && closedIsPeriodic) {
                type = KrzNurbsGrid::Periodic;
            }
        }
        mFile.ReleaseField();
    }

    if (mFile.FindField("SurfaceDisplay")) {
        surface.SetDisplayMode(NextIntOr(mFile, 0));
        // The U step is taken in a statement of its own because C++ does not fix the order in
        // which arguments are evaluated. Two reads inside one call could swap the steps.
        const std::int32_t uStep = NextIntOr(mFile, 0);
        surface.SetSteps(uStep, NextIntOr(mFile, 0));
        mFile.ReleaseField();
    }
    std::int32_t uStep = 0, vStep = 0;
    // Read after "SurfaceDisplay" so that its steps replace those found there. When it is absent
    // the earlier ones stay.
    if (ReadIntPair(mFile, "Step", uStep, vStep)) surface.SetSteps(uStep, vStep);

    // The grid is sized only when "Points" holds values for all of it: a file cannot make the
    // reader allocate more than it carries.
    std::int32_t uCount = 0, vCount = 0;
    const bool hasDimensions = ReadIntPair(mFile, "Dimensions", uCount, vCount);
    const bool hasPoints = mFile.FindField("Points");
    std::int64_t valueCount = 0;
    // Without "Points" the value count stays 0, so a grid with any size at all is refused and just
    // an empty one can pass. The field stays open until the values have been copied.
    const double* values = hasPoints ? KrzNextValues<double>(mFile, valueCount, mRun) : nullptr;
    bool gridValid = true;
    if (hasDimensions) {
        const std::int64_t needed = std::int64_t(uCount) * std::int64_t(vCount) * 4;
        // Version 6 needs at least one point each way. Later files may state 0, which gives an
        // empty grid.
        const std::int32_t least = mVersion6 ? 1 : 0;
        if (!ordersValid || uCount < least || vCount < least) {
            // Bad orders were already reported above, so this case gives up the grid without a
            // second message.
            if (ordersValid) ReportInvalid(kBadDimensions);
            gridValid = false;
        } else if (needed > valueCount) {
            ReportInvalid(kBadPoints);
            gridValid = false;
        } else if (!surface.SizeGrid(uCount, types[0], vCount, types[1])) {
            ReportInvalid(kBadDimensions);
            gridValid = false;
        }
        clean = clean && gridValid;
    }
    // Without "Dimensions" the grid is not resized here, and the points must then fit the size the
    // surface already has.
    if (hasPoints && gridValid) {
        const std::int64_t points = surface.ControlPointCount();
        KrzVector4* out = surface.ControlPoints();
        // The length must match exactly. A 4 by 3 grid has 12 points and takes 48 values; a
        // surplus, which passed the sizing test above, is refused here and nothing is copied.
        if (valueCount != points * 4 || (points > 0 && (out == nullptr || values == nullptr))) {
            Report(kBadPoints);
            clean = false;
        } else if (points > 0 && !CopyWeightedPoints(values, points, out)) {
            Report(version6Nurb ? kBadNurbWeight : kBadWeight);
            clean = false;
        }
    }
    if (hasPoints) mFile.ReleaseField();
    // The knots belong to a grid of known size, so they are not looked at after a refused one. The
    // return comes after the release so that "Points" is not left open.
    if (!gridValid) return false;

    struct KnotField {
        const char* name;
        const char* message;
        double* knots;
        int total;
        int stored;
    };
    // Pointers and lengths are fetched here, after the sizing, because they must describe the
    // arrays that the loop fills.
    const KnotField knotFields[2] = {
        {"KnotVectorU", kBadKnotsU, surface.UKnots(), surface.UKnotTotal(), surface.UKnotCount()},
        {"KnotVectorV", kBadKnotsV, surface.VKnots(), surface.VKnotTotal(), surface.VKnotCount()},
    };
    for (const KnotField& field : knotFields) {
        if (!mFile.FindField(field.name)) continue;
        std::int64_t count = 0;
        const double* knots = KrzNextValues<double>(mFile, count, mRun);
        // A surplus is cut off in version 6 bodies of the "NurbOrder" kind: with 12 values for a
        // total of 10, the first 10 are used. Elsewhere 12 is an error, and 9 is an error in both
        // cases.
        const std::int64_t used = version6Nurb && count > field.total ? field.total : count;
        // The number used must equal the total the surface calls for and also fit the allocated
        // array. An empty vector is fine when the total is 0, and then no pointer is needed.
        if (used == field.total && used <= field.stored && (used == 0 || (knots != nullptr && field.knots != nullptr))) {
            if (used > 0) std::memcpy(field.knots, knots, static_cast<std::size_t>(used) * sizeof(double));
        } else {
            Report(field.message);
            clean = false;
        }
        mFile.ReleaseField();
    }
    return clean;
}

bool KrzV7GeometryReader::ReadNurbsFields(KrzNurbs& nurbs, std::int32_t nurbVersion)
{
    // The grid comes first because it sizes the multiplicity arrays whose pointers are fetched
    // below. The old version numbers make "Closed" read as periodic.
    bool clean = ReadSurfaceGrid(nurbs, "NurbOrder", nurbVersion <= 100);
    struct MultiplicityField {
        const char* name;
        const char* message;
        std::int32_t* entries;
        int count;
    };
    const MultiplicityField fields[2] = {
        {"MultiplicityU", kBadMultiplicityU, nurbs.UMultiplicities(), nurbs.GetUCount()},
        {"MultiplicityV", kBadMultiplicityV, nurbs.VMultiplicities(), nurbs.GetVCount()},
    };
    for (const MultiplicityField& field : fields) {
        if (!mFile.FindField(field.name)) continue;
        std::int64_t count = 0;
        const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
        // One entry per row or column is required. A field of another length is reported and
        // leaves the array untouched, but the other direction is still read.
        if (count == field.count && (count == 0 || (values != nullptr && field.entries != nullptr))) {
            if (count > 0) std::memcpy(field.entries, values, static_cast<std::size_t>(count) * sizeof(std::int32_t));
        } else {
            Report(field.message);
            clean = false;
        }
        mFile.ReleaseField();
    }
    return clean;
}

bool KrzV7GeometryReader::ReadNurbsSurfaceFields(KrzNurbsSurface& surface)
{
    const bool clean = ReadSurfaceGrid(surface, "NurbsSurfaceOrder", false);
    if (mFile.FindField("FlipNormals")) {
        if (NextIntOr(mFile, 0) != 0) surface.SetFlipNormals(true);
        mFile.ReleaseField();
    }
    return clean;
}

bool KrzV7GeometryReader::ReadPatchFields(KrzPatch& patch)
{
    // Linear is the type of both directions when the field is missing, just as it is for an
    // unknown word.
    std::int32_t types[2] = {KrzPatch::Linear, KrzPatch::Linear};
    if (mFile.FindField("PatchType")) {
        for (std::int32_t& type : types) type = KrzV7PatchTypeFromName(NextWord(mFile));
        mFile.ReleaseField();
    }

    std::int32_t uCount = 0, vCount = 0;
    const bool hasDimensions = ReadIntPair(mFile, "Dimensions", uCount, vCount);
    const bool hasPoints = mFile.FindField("Points");
    std::int64_t valueCount = 0;
    const double* values = hasPoints ? KrzNextValues<double>(mFile, valueCount, mRun) : nullptr;
    if (hasDimensions) {
        // Padding is bounded: a grid far beyond the points given would only allocate zeros.
        const std::int64_t points = std::int64_t(uCount) * std::int64_t(vCount);
        const std::int32_t least = mVersion6 ? 1 : 0;
        // The tests run from left to right, so the grid is sized after its counts have been
        // accepted. With 48 values, which make 16 points, a grid of up to 65552 points is allowed.
        // A refusal is reported, and reading goes on with the grid the patch has.
        if (uCount < least || vCount < least || points > valueCount / 3 + kMaxPatchPadding ||
            !patch.SizeGrid(uCount, types[0], vCount, types[1]))
            ReportInvalid(kBadDimensions);
    }
    if (hasPoints) {
        const std::int64_t points = patch.ControlPointCount();
        // Surplus points are ignored and missing ones are filled in below with the origin and
        // weight 1. Version 6 files also get a message for missing points, yet are filled in the
        // same way.
        const std::int64_t given = valueCount / 3 < points ? valueCount / 3 : points;
        if (mVersion6 && given < points) Report(kBadPoints);
        KrzVector4* out = patch.ControlPoints();
        for (std::int64_t i = 0; out != nullptr && i < points; ++i) {
            out[i] = i < given && values != nullptr ? KrzVector4(values[3 * i], values[3 * i + 1], values[3 * i + 2], 1.0)
                                                    : KrzVector4(0.0, 0.0, 0.0, 1.0);
        }
        mFile.ReleaseField();
    }

    if (mFile.FindField("SurfaceDisplay")) {
        patch.SetDisplayMode(NextIntOr(mFile, 0));
        // Taken separately to fix the order of the two reads, as for the NURBS grids.
        const std::int32_t uStep = NextIntOr(mFile, 0);
        patch.SetSteps(uStep, NextIntOr(mFile, 0));
        mFile.ReleaseField();
    }
    std::int32_t first = 0, second = 0;
    if (ReadIntPair(mFile, "Step", first, second)) patch.SetSteps(first, second);
    if (ReadIntPair(mFile, "Closed", first, second)) patch.SetClosedFlags(first != 0, second != 0);
    if (ReadIntPair(mFile, "UCapped", first, second)) patch.SetUCaps(first != 0, second != 0);
    if (ReadIntPair(mFile, "VCapped", first, second)) patch.SetVCaps(first != 0, second != 0);
    // Problems with a patch reach the status object but do not make it fail.
    return true;
}

bool KrzV7GeometryReader::ReadNurbsCurveFields(KrzNurbsCurve& curve)
{
    bool clean = true;
    bool orderValid = true;
    if (mFile.FindField("Order")) {
        const std::int32_t order = NextIntOr(mFile, 0);
        mFile.ReleaseField();
        // Version 6 curves need an order of at least 1, while later ones may give 0. The order is
        // set before SizeCurve runs, as the number of knots depends on it.
        orderValid = OrderFits(order) && (!mVersion6 || order >= 1);
        if (orderValid) {
            curve.SetOrder(order);
        } else {
            ReportInvalid(kBadOrder);
            clean = false;
        }
    }
    // A curve without "Form" has a type that is neither open, closed nor periodic.
    std::int32_t type = 255;
    bool formValid = true;
    if (mFile.FindField("Form")) {
        const std::int32_t read = KrzV7CurveFormFromWord(NextWord(mFile));
        mFile.ReleaseField();
        if (read < 0) {
            Report(kUnknownCurveType);
            clean = false;
            formValid = false;
        } else {
            type = read;
        }
    }
    curve.SetForm(type);
    if (mFile.FindField("Dimension")) {
        curve.SetDimension(NextIntOr(mFile, 3));
        mFile.ReleaseField();
    }
    if (mFile.FindField("Rational")) {
        curve.SetRationalFlag(mFile.GetRemainingValueCount() > 0 && mFile.NextBool());
        mFile.ReleaseField();
    }
    // Neither points nor knots can be sized from a bad form or order, so reading ends here, after
    // the simple fields have been taken.
    if (!formValid || !orderValid) return false;

    if (mFile.FindField("Points")) {
        std::int64_t count = 0;
        const double* values = KrzNextValues<double>(mFile, count, mRun);
        // Each point has four values, so 16 values make 4 points and 18 are refused. The division
        // below would otherwise drop the odd values silently.
        if (count % 4 != 0) {
            Report(kBadPoints);
            clean = false;
        } else if (count / 4 > INT32_MAX || !curve.SizeCurve(static_cast<int>(count / 4), type)) {
            ReportInvalid(kBadPoints);
            clean = false;
        } else if (count > 0 && (values == nullptr || curve.ControlPoints() == nullptr)) {
            Report(kBadPoints);
            clean = false;
        } else if (count > 0 && !CopyWeightedPoints(values, count / 4, curve.ControlPoints())) {
            Report(kBadWeight);
            clean = false;
        }
        mFile.ReleaseField();
    }
    // Knots are read after a curve without errors. Even a bad weight, which leaves the points in
    // place, skips them.
    if (clean && mFile.FindField("KnotVector")) {
        std::int64_t count = 0;
        const double* knots = KrzNextValues<double>(mFile, count, mRun);
        // The length has to match what the order and points call for and also fit the allocated
        // array, so the copy cannot run past its end.
        if (count == curve.KnotCount() && count <= curve.KnotArraySize() &&
            (count == 0 || (knots != nullptr && curve.Knots() != nullptr))) {
            if (count > 0) std::memcpy(curve.Knots(), knots, static_cast<std::size_t>(count) * sizeof(double));
        } else {
            Report(kBadKnots);
            clean = false;
        }
        mFile.ReleaseField();
    }
    return clean;
}

bool KrzV7GeometryReader::ReadLineFields(KrzLine& line)
{
    if (mFile.FindField("Points")) {
        std::int64_t count = 0;
        const double* values = KrzNextValues<double>(mFile, count, mRun);
        const std::int64_t points = count / 3;
        // Line points have three values and no weight. The loop below sets x, y and z and leaves
        // the fourth component as the line has it.
        bool valid = count % 3 == 0;
        if (!valid) {
            Report(kBadPoints);
        } else if (points > INT32_MAX || !line.SetControlPointCount(static_cast<int>(points))) {
            ReportInvalid(kBadPoints);
            valid = false;
        }
        KrzVector4* out = valid ? line.ControlPoints() : nullptr;
        for (std::int64_t i = 0; out != nullptr && values != nullptr && i < points; ++i) {
            out[i].x = values[3 * i];
            out[i].y = values[3 * i + 1];
            out[i].z = values[3 * i + 2];
        }
        mFile.ReleaseField();
        // The indices refer to these points, so they are not read when the points were refused.
        if (!valid) return false;
    }
    if (mFile.FindField("PointsIndex")) {
        std::int64_t count = 0;
        const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
        // Old indices are dropped as soon as the field is found, even when it turns out to be
        // empty.
        line.SetIndexArraySize(0);
        if (count > 0 && values != nullptr) {
            if (count > INT32_MAX || !line.SetIndexArraySize(static_cast<int>(count))) {
                ReportInvalid(kBadPoints);
            } else {
                for (int i = 0; i < static_cast<int>(count); ++i) {
                    std::int64_t index = values[i];
                    // A negative value ends a segment at this position, and the index is recovered
                    // from it: -4 at position 3 records end position 3 and gives index 3. The
                    // value is widened to 64 bits first so that negating it cannot overflow.
                    if (index < 0) {
                        line.AddEndPosition(i);
                        index = index == INT32_MIN ? 2147483646 : -index - 1;
                    }
                    // An index outside the control points is refused and leaves the entry 0.
                    line.SetPointIndexAt(static_cast<int>(index), i, false);
                }
            }
        }
        mFile.ReleaseField();
    }
    return true;
}

// --- The format classes' record operations -----------------------------------------------------

bool KrzFormatWriterV7::WriteNurbsBody(KrzNurbs* nurbs)
{
    if (nurbs == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    // A writer is built for this one call on the open file. The manager goes along because a
    // swapped surface has to be copied before it is written.
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status).WriteNurbsBody(*nurbs, mImpl->manager);
}

bool KrzFormatWriterV7::WriteNurbsSurfaceBody(KrzNurbsSurface* surface)
{
    if (surface == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status)
        .WriteNurbsSurfaceBody(*surface, mImpl->manager);
}

// For the bodies that are written without a temporary copy, so no manager is passed. The geometry,
// the implementation and the open file are all checked before use.
#define KRZ_V7_WRITE_BODY(Method, Class)                                                             \
    bool KrzFormatWriterV7::Method(Class* geometry)                                                  \
    {                                                                                                \
        if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;         \
        return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status).Method(*geometry); \
    }
KRZ_V7_WRITE_BODY(WritePatchBody, KrzPatch)
KRZ_V7_WRITE_BODY(WriteNurbsCurveBody, KrzNurbsCurve)
KRZ_V7_WRITE_BODY(WriteTrimNurbsSurfaceBody, KrzTrimNurbsSurface)
KRZ_V7_WRITE_BODY(WriteBoundaryBody, KrzBoundary)
KRZ_V7_WRITE_BODY(WriteLineBody, KrzLine)
#undef KRZ_V7_WRITE_BODY

bool KrzFormatWriterV7::WritePatchTypeWord(std::int32_t type)
{
    // Adds a value to a field that the caller has already begun, and does not open or close one
    // itself. A type without a word puts nothing and returns false.
    const char* word = KrzV7PatchTypeWord(type);
    if (word == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->PutString(word);
    return true;
}

std::int32_t KrzFormatReaderV7::PatchTypeFromName(const char* name)
{
    return KrzV7PatchTypeFromName(name);
}

bool KrzFormatReaderV7::ReadNurbsBody(KrzNurbs* nurbs)
{
    if (nurbs == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    // The version is needed later, to decide what "Closed" means; a missing field counts as
    // version 0 and so as an old file.
    const std::int32_t version = mImpl->file->ReadIntField("NurbVersion", 0);
    mImpl->ReportObjectProgress(nurbs);
    ReadObjectProperties(nurbs);
    KrzV7GeometryReader reader(*mImpl->file, mImpl->status);
    // The result is held back rather than acted on: layers, links and inline shapes are read even
    // when the surface had errors, so a bad weight does not cost the object its other data.
    const bool clean = reader.ReadNurbsFields(*nurbs, version);
    reader.ReadLayers(*nurbs);
    ReadGeometryLinks(nurbs);
    ReadInlineShapes(nurbs);
    return clean;
}

bool KrzFormatReaderV7::ReadNurbsSurfaceBody(KrzNurbsSurface* surface)
{
    if (surface == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("NurbsSurfaceVersion", 0);
    mImpl->ReportObjectProgress(surface);
    ReadObjectProperties(surface);
    KrzV7GeometryReader reader(*mImpl->file, mImpl->status);
    // As with the other NURBS class, errors in the fields do not stop the layers, links and shapes
    // from being read; they decide the return value.
    const bool clean = reader.ReadNurbsSurfaceFields(*surface);
    reader.ReadLayers(*surface);
    ReadGeometryLinks(surface);
    ReadInlineShapes(surface);
    return clean;
}

bool KrzFormatReaderV7::ReadSurfacePatch(KrzPatch* patch)
{
    if (patch == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("PatchVersion", 100);
    mImpl->ReportObjectProgress(patch);
    ReadObjectProperties(patch);
    KrzV7GeometryReader reader(*mImpl->file, mImpl->status);
    // The fields are read before the layers, so the patch has its points by then. The result is
    // always true and is not looked at.
    reader.ReadPatchFields(*patch);
    reader.ReadLayers(*patch);
    ReadGeometryLinks(patch);
    ReadInlineShapes(patch);
    return true;
}

bool KrzFormatReaderV7::ReadNurbsCurveBody(KrzNurbsCurve* curve)
{
    if (curve == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("NurbsCurveVersion", 0);
    mImpl->ReportObjectProgress(curve);
    ReadObjectProperties(curve);
    return KrzV7GeometryReader(*mImpl->file, mImpl->status).ReadNurbsCurveFields(*curve);
}

bool KrzFormatReaderV7::ReadTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface)
{
    if (surface == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.ReadIntField("TrimmedNurbVersion", 0);
    mImpl->ReportObjectProgress(surface);
    ReadObjectProperties(surface);
    // The presence of this field decides the return value. The writer puts it out for every
    // trimmed surface, whatever the flag, so a body without it is not accepted. The layers are
    // read either way.
    const bool hasFlip = file.FindField("FlipNormals");
    if (hasFlip) {
        surface->SetFlipNormals(file.GetRemainingValueCount() > 0 && file.NextBool());
        file.ReleaseField();
    }
    KrzV7GeometryReader(file, mImpl->status).ReadLayers(*surface);
    return hasFlip;
}

bool KrzFormatReaderV7::ReadBoundaryBody(KrzBoundary* boundary)
{
    if (boundary == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("BoundaryVersion", 0);
    mImpl->ReportObjectProgress(boundary);
    // The object's properties are all that is loaded here; no curves are read in this step.
    ReadObjectProperties(boundary);
    return true;
}

bool KrzFormatReaderV7::ReadLineBody(KrzLine* line)
{
    if (line == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    mImpl->file->ReadIntField("LineVersion", 0);
    // The result is kept while the properties are read, so a line with refused points still gets
    // them.
    const bool clean = KrzV7GeometryReader(*mImpl->file, mImpl->status).ReadLineFields(*line);
    mImpl->ReportObjectProgress(line);
    ReadObjectProperties(line);
    return clean;
}

} // namespace krzsdk
