/*
 * Rounds the corner between two alignment elements, working from either a cursor position or a
 * typed radius. Both static conversions go through one template, which solves on copies, trims the
 * two elements and rebuilds the alignment from the resulting change record. A cursor move solves
 * the arc and writes its radius back, while a typed radius solves the arc and writes its midpoint
 * back as the cursor position. The two handlers therefore trigger each other, and a pair of
 * one-shot flags stops the echo. Each flag has to be raised directly before its write and lowered
 * directly after it.
 */
#include "ActionBindingHandlers/ArcAtVertexAction.h"

#include "FeaturePropertySystem/PointList.h"
#include "RuxoAlignment/CurveUtils.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kiv::DesignGeometry {

using namespace RuxoAlignmentCDG;

namespace {

// Marks a value as not set: the vertex before the first cursor move, and the z of a position that
// the action writes itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// Gives null when the change added no arc. The pointer refers into `change`, so use it only while
// that record is alive and unmodified.
const RuxoArc* firstAddedArc(const CurveChangeInfo& change) {
    for (const auto& entry : change.getAdded())
        if (entry.second.getHCurveType() == kHCurveArc) return &entry.second.getArc();
    return nullptr;
}

// Solves the arc between the two elements with `solve` (line-line, arc-line, line-arc) and
// builds `result` from the change; `accept` may refuse a solved arc.
template <typename Solve, typename Accept>
bool convert(const HAlignment& alignment, const std::string& firstId, const std::string& secondId, HAlignment& result,
             CurveChangeInfo& changeInfo, Solve&& solve, Accept&& accept) {
    HAlignment working = alignment;
    HCurve first, second;
    // Two equal ids are refused as well, since an element has no vertex with itself.
    if (!working.getCurve(firstId, first) || !working.getCurve(secondId, second) || !first.isValid() ||
        !second.isValid() || firstId == secondId)
        return false;
    HArc arc;
    const HCurveType a = first.getHCurveType(), b = second.getHCurveType();
    StatusCode status = kCannotSolve;
    HCurve trimmedFirst, trimmedSecond;
    if (a == kHCurveLine && b == kHCurveLine) {
        HLine l1 = first.getHLine(), l2 = second.getHLine();
        status = solve.lines(l1, l2, arc);
        // Copied only after the solve, because the solver takes the lines by reference and
        // shortens them. With lines (0,0)-(10,0) and (10,0)-(10,10) and radius 2, the first then
        // ends at (8,0) and the second starts at (10,2).
        trimmedFirst = l1, trimmedSecond = l2;
    } else if (a == kHCurveArc && b == kHCurveLine) {
        HArc a1 = first.getHArc();
        HLine l2 = second.getHLine();
        status = solve.arcLine(a1, l2, arc);
        trimmedFirst = a1, trimmedSecond = l2;
    } else if (a == kHCurveLine && b == kHCurveArc) {
        HLine l1 = first.getHLine();
        HArc a2 = second.getHArc();
        status = solve.lineArc(l1, a2, arc);
        trimmedFirst = l1, trimmedSecond = a2;
    } else {
        return false;
    }
    if (status != kSuccess || !accept(trimmedFirst, trimmedSecond, arc)) return false;
    // The caller's record is cleared only once the arc is accepted, so a refused solve leaves its
    // earlier content in place. The trimmed elements go in as modified and the arc as new, and the
    // rebuild works from exactly these three entries.
    changeInfo.clear();
    changeInfo.addModified(trimmedFirst);
    changeInfo.addModified(trimmedSecond);
    changeInfo.addNew(arc);
    result = working;
    return CurveUtils::updateHAlignment(changeInfo, result) == kSuccess;
}

} // namespace

ArcAtVertexAction::ArcAtVertexAction(std::shared_ptr<Alignment3d>& alignment, std::string firstId,
                                     std::string secondId, double radius)
    : FeaturePropertyActionBase(alignment),
      firstCurveId(std::move(firstId)),
      secondCurveId(std::move(secondId)),
      requestedRadius(radius),
      vertexPoint(kNaN, kNaN) {
    addProperty("_radius", kiv::Dom(radius), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onRadiusChanging(property, value, veto); });
        });
    // Without an alignment the largest radius stays 0. It is computed once here, from the elements
    // as they are before any preview.
    if (sharedAlignment) {
        HCurve first, second;
        sharedAlignment->hAlignment.getCurve(firstCurveId, first);
        sharedAlignment->hAlignment.getCurve(secondCurveId, second);
        largestRadius = CurveUtils::getMaxRadiusOfArcBetweenCurves(first, second);
    }
}

ArcAtVertexAction::~ArcAtVertexAction() = default;

bool ArcAtVertexAction::convertToArcByRadius(const HAlignment& alignment, const std::string& firstId,
                                             const std::string& secondId, double radius, HAlignment& result,
                                             CurveChangeInfo& changeInfo) {
    // Gives the three radius solvers the common names that convert() calls, so the choice by
    // element type is written only once.
    struct {
        double r;
        StatusCode lines(HLine& a, HLine& b, HArc& arc) { return HSolver::solveArc_BetweenLinesByRadius(a, b, r, false, arc); }
        StatusCode arcLine(HArc& a, HLine& b, HArc& arc) {
            return HSolver::solveArc_BetweenArcAndLineByRadius(a, b, r, false, arc);
        }
        StatusCode lineArc(HLine& a, HArc& b, HArc& arc) {
            return HSolver::solveArc_BetweenLineAndArcByRadius(a, b, r, false, arc);
        }
    } solve{radius};
    return convert(alignment, firstId, secondId, result, changeInfo, solve,
                   [](const HCurve&, const HCurve&, const HArc&) { return true; });
}

bool ArcAtVertexAction::convertToArcByPassThroughPoint(const HAlignment& alignment, const std::string& firstId,
                                                       const std::string& secondId, const kiv::Vec<2, double>& point,
                                                       HAlignment& result, CurveChangeInfo& changeInfo) {
    struct {
        Point2d p;
        StatusCode lines(HLine& a, HLine& b, HArc& arc) { return HSolver::solveArc_BetweenLinesByPoint(a, b, p, false, arc); }
        StatusCode arcLine(HArc& a, HLine& b, HArc& arc) {
            return HSolver::solveArc_BetweenArcAndLineByPoint(a, b, p, false, arc);
        }
        StatusCode lineArc(HLine& a, HArc& b, HArc& arc) {
            return HSolver::solveArc_BetweenLineAndArcByPoint(a, b, p, false, arc);
        }
    } solve{point};
    return convert(alignment, firstId, secondId, result, changeInfo, solve,
                   [](const HCurve& first, const HCurve& second, const HArc& arc) {
                       // A circle through the point may touch an element only on its extension, so
                       // both arc ends must lie on the elements as the solver left them, within
                       // 0.0001. The angle is in radians, and a half circle or more is refused.
                       return first.isOn(arc.getStartPoint(), 0.0001) && second.isOn(arc.getEndPoint(), 0.0001) &&
                              arc.getAngle() < kPi;
                   });
}

void ArcAtVertexAction::preview(const HAlignment& working, const CurveChangeInfo& change) {
    // A full copy, taken before the next line overwrites the alignment, because the preview needs
    // both the old and the new state.
    const Alignment3d before = *sharedAlignment;
    sharedAlignment->hAlignment = working;
    // The elements the arc trims keep the handlers the host gave them.
    setPreviewChangeInfo(change, *sharedAlignment, before, change.getModified());
}

void ArcAtVertexAction::onMouseLocationChanging(const Property*, const kiv::Dom& value, bool* veto) {
    if (skipNextMouseLocation) {
        skipNextMouseLocation = false;
        return;
    }
    const kiv::Vec<3, double> cursor = pointFromDom(value);
    // Only x and y are tested, since z may be NaN in a position that is otherwise usable.
    if (!getProperty("_mouseLocation") || !sharedAlignment || !std::isfinite(cursor.x()) ||
        !std::isfinite(cursor.y())) {
        if (veto) *veto = true;
        return;
    }
    const Point2d at(cursor.x(), cursor.y());
    HAlignment working = sharedAlignment->hAlignment;
    CurveChangeInfo change;
    bool made = false;
    // Runs on the first usable move only, as vertexPoint is no longer NaN afterwards. Later moves
    // go straight to the arc through the cursor, even when they return to the vertex.
    if (std::isnan(vertexPoint.x())) {
        HCurve first, second;
        if (!sharedAlignment->hAlignment.getCurve(firstCurveId, first) ||
            !sharedAlignment->hAlignment.getCurve(secondCurveId, second)) {
            if (veto) *veto = true;
            return;
        }
        const Point2d end = first.getEndPoint(), start = second.getStartPoint();
        // When the first element's end and the second's start agree within 0.01, that is the
        // vertex, for example (10,0) for (0,0)-(10,0) followed by (10,0)-(10,10). Otherwise the
        // second element's end is taken.
        vertexPoint = MathUtils::fuzzyEqual(end, start, 0.01) ? end : second.getEndPoint();
        if (MathUtils::fuzzyEqual(at, vertexPoint, 0.01))
            made = convertToArcByRadius(sharedAlignment->hAlignment, firstCurveId, secondCurveId, largestRadius,
                                        working, change);
    }
    // Also the fallback when the largest radius gave no arc on the first move.
    if (!made)
        made = convertToArcByPassThroughPoint(sharedAlignment->hAlignment, firstCurveId, secondCurveId, at, working,
                                              change);
    bool written = true;
    if (made) {
        if (const RuxoArc* arc = firstAddedArc(change)) {
            // With the flag up, onRadiusChanging returns at once. Without it, the write would
            // solve again from the radius and write a new cursor position from inside this
            // handler. The flag is lowered again below in case the write never reached that
            // handler.
            radiusSetByAction = true;
            written = setPropertyValue("_radius", kiv::Dom(arc->getRadius()));
            radiusSetByAction = false;
        }
        preview(working, change);
    }
    if (!made || !written) {
        if (veto) *veto = true;
    }
}

void ArcAtVertexAction::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    // The commit comes first, because the base call ends the action and the previewed arc must be
    // permanent by then.
    commitPreviewSnapshot();
    FeaturePropertyActionBase::onMouseButtonUp(property, value, veto);
}

void ArcAtVertexAction::onRadiusChanging(const Property*, const kiv::Dom& value, bool* veto) {
    if (radiusSetByAction) {
        radiusSetByAction = false;
        return;
    }
    if (!getProperty("_radius") || !sharedAlignment) {
        if (veto) *veto = true;
        return;
    }
    const double radius = value.asDouble(kNaN);
    // A radius within 0.0001 of zero means no arc: nothing is solved, the value is not vetoed, and
    // the cursor position is reset to (0, 0, NaN).
    if (MathUtils::fuzzyZero(radius, 0.0001)) {
        kiv::Dom unset = kiv::Dom::Array();
        unset.append(0.0);
        unset.append(0.0);
        unset.append(kNaN);
        // Set just before the write it is for, so a refused edit cannot swallow a genuine move.
        skipNextMouseLocation = true;
        setPropertyValue("_mouseLocation", unset);
        skipNextMouseLocation = false;
        return;
    }
    HAlignment working;
    CurveChangeInfo change;
    bool accepted = convertToArcByRadius(sharedAlignment->hAlignment, firstCurveId, secondCurveId, radius, working,
                                         change) &&
                    !change.getAdded().empty();
    if (accepted) {
        if (const RuxoArc* arc = firstAddedArc(change)) {
            // Moves the stored cursor position onto the arc, so that position and radius describe
            // the same curve. For radius 2 at a right-angled corner in (10,0), with the arc's
            // centre in (8,2), the midpoint is about (9.41, 0.59).
            const Point2d mid = arc->getMidPoint();
            skipNextMouseLocation = true;
            accepted = setPropertyValue("_mouseLocation", pointToDom(kiv::Vec<3, double>(mid.x(), mid.y(), kNaN)));
            skipNextMouseLocation = false;
        }
        preview(working, change);
    }
    if (!accepted && veto) *veto = true;
}

ArcAtVertexBindingHandler::ArcAtVertexBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action)
    : CommonActionBindingHandler(action) {}

std::vector<std::shared_ptr<ArcAtVertexBindingHandler::Property>> ArcAtVertexBindingHandler::getEditableProperties()
    const {
    return {getActionProperty("_radius")};
}

} // namespace kiv::DesignGeometry
