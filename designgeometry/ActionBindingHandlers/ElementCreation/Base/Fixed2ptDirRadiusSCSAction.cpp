#include "ActionBindingHandlers/ElementCreation/Base/Fixed2ptDirRadiusSCSAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

#include <cmath>

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Fixed2ptDirRadiusSCSActionRegistered = RegisterCreationAction<Fixed2ptDirRadiusSCSAction>(
    kiv::Fixed2ptDirRadiusSCS, "Spiral Curve Spiral", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

Fixed2ptDirRadiusSCSAction::Fixed2ptDirRadiusSCSAction(std::shared_ptr<Alignment3d>& alignment)
    : ElementCreationActionBase(alignment) {
    addProperty("_radius", kiv::Dom(radius), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onGeomParamChanging(property, value, radius, veto, nullptr, PositiveValidator); });
        });
    addProperty("_startAngle", kiv::Dom(startAngle), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] {
                onGeomParamChanging(property, value, startAngle, veto, nullptr, NonNegativeValidator);
            });
        });
}

Fixed2ptDirRadiusSCSAction::~Fixed2ptDirRadiusSCSAction() = default;

kiv::DesignGeometryLayoutAction Fixed2ptDirRadiusSCSAction::getActionType() const { return kiv::Fixed2ptDirRadiusSCS; }

bool Fixed2ptDirRadiusSCSAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    if (MathUtils::fuzzyLessThanEq(radius, 0.0, 1e-4)) return false;
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    Point2d tangent;
    if (!startTangent(start, cursor, startAngle, tangent, nullptr)) return false;
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;

    HCurve entry = HSpiral(), arc = HArc(), exit = HSpiral();
    if (HSolver::solveSCS_ByPt1DirPt2AndRadius(start, tangent, cursor, radius, entry.getSpiral(), arc.getArc(),
                                               exit.getSpiral()) != kSuccess)
        return false;
    if (!validateCurve(arc)) return false;
    bool appended = false;
    for (const HCurve* piece : {&entry, &arc, &exit}) {
        if (!piece->isValid()) continue;
        // A piece the alignment refuses fails the group: the pieces before it would be
        // committed as half a curve.
        if (!appendCurve(*piece, change)) return false;
        appended = true;
    }
    return appended;
}

} // namespace kiv::DesignGeometry
