/*
 * Adds a straight line in plan from the start point to the cursor, working on the x and y
 * coordinates alone. The length kept by the base is input while locked and otherwise takes the
 * length of the line just added.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool FixedLineActionRegistered =
    RegisterCreationAction<FixedLineAction>(kiv::FixedLine, "Line", RuxoAlignmentCDG::kHCurveLine, false);
}

FixedLineAction::FixedLineAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : LineCreationActionBase(alignment) {}

kiv::DesignGeometryLayoutAction FixedLineAction::getActionType() const { return kiv::FixedLine; }

bool FixedLineAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start;
    if (!startPoint(start)) return false;
    const RuxoAlignmentCDG::Point2d from(start.x(), start.y());
    RuxoAlignmentCDG::Point2d to(point.x(), point.y());
    // A cursor on the start is a success that adds nothing. It must be caught before normalized(),
    // since a zero vector has no direction.
    if (RuxoAlignmentCDG::MathUtils::fuzzyEqual(from, to, SamePointTolerance)) return true;
    const bool locked = lengthLocked();
    // From (0, 0) towards (3, 4) with 10 locked, the unit vector (0.6, 0.8) puts the end at (6,
    // 8).
    if (locked) to = from + (to - from).normalized() * length;
    const RuxoAlignmentCDG::HCurve line = RuxoAlignmentCDG::HLine(from, to);
    if (!line.isValid() || workingAlignment.addCurve(line) != RuxoAlignmentCDG::kSuccess) return false;
    if (!locked) length = line.getLength();
    change.addNew(line);
    return true;
}

} // namespace kiv::DesignGeometry
