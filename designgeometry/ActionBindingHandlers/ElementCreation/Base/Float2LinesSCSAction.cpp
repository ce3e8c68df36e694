/*
 * Builds the tangent to each new PI and, where it can, fits a spiral-arc-spiral group between that
 * tangent and the line before it. The property callbacks pass each new value on together with the
 * spiral length member that appendElement later reads. appendElement makes the tangent, tries the
 * group on copies, changes workingAlignment only once the solver has succeeded, and hands whatever
 * tangent results to finishWithTangent. A group that fails halfway is rolled back from
 * sharedAlignment, so the tangent is still appended alone.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Float2LinesSCSAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"

#include <cmath>
#include <limits>

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
// The constant is there for its initialiser, which registers the action during static
// initialisation.
const bool Float2LinesSCSActionRegistered = RegisterCreationAction<Float2LinesSCSAction>(
    kiv::Float2LinesSCS, "Spiral Curve Spiral", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

namespace {

// Parameters at or below this build no group.
constexpr double kSmallestParameter = 0.0001;

// An unset parameter (NaN) is refused like zero or a negative one; 0.0001 itself is refused too,
// 0.0002 passes.
bool usable(double value) { return !std::isnan(value) && value > kSmallestParameter; }

} // namespace

Float2LinesSCSAction::Float2LinesSCSAction(std::shared_ptr<Alignment3d>& alignment)
    : PICurveCreationActionBase(alignment) {
    // The properties start as NaN and the members as 0.0; neither passes usable(), so clicks
    // append plain tangents until both lengths are given.
    const kiv::Dom unset(std::numeric_limits<double>::quiet_NaN());
    addChangingProperty("_spiralLengthIn", unset, [this](const Property* property, const kiv::Dom& value, bool* veto) {
        onSpiralLengthInChanging(property, value, veto);
    });
    addChangingProperty("_spiralLengthOut", unset, [this](const Property* property, const kiv::Dom& value, bool* veto) {
        onSpiralLengthOutChanging(property, value, veto);
    });
}

Float2LinesSCSAction::~Float2LinesSCSAction() = default;

kiv::DesignGeometryLayoutAction Float2LinesSCSAction::getActionType() const { return kiv::Float2LinesSCS; }

std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> Float2LinesSCSAction::createBindingHandler() {
    const std::shared_ptr<ElementCreationActionBase> self = sharedFromThis();
    if (!self) return nullptr;
    return std::make_shared<Float2LinesSCSActionBindingHandler>(self);
}

void Float2LinesSCSAction::onSpiralLengthInChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    onGeomParamChanging(property, value, spiralLengthIn, veto, nullptr, PositiveValidator);
}

void Float2LinesSCSAction::onSpiralLengthOutChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    onGeomParamChanging(property, value, spiralLengthOut, veto, nullptr, PositiveValidator);
}

bool Float2LinesSCSAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    if (!sharedAlignment) return false;
    kiv::Vec<3, double> start;
    bool sameAsStart = false;
    HCurve tangent = tangentFromStart(point, start, sameAsStart);
    // A point on the start succeeds without adding anything to the change.
    if (sameAsStart) return true;
    if (!tangent.isValid()) return false;

    bool groupMade = false;
    HCurve last;
    // For the first tangent there is no connected curve yet, so this test fails and the line goes
    // in alone.
    if (usable(radius) && usable(spiralLengthIn) && usable(spiralLengthOut) &&
        sharedAlignment->hAlignment.getLastConnectedCurve(last)) {
        if (last.getHCurveType() == kHCurveLine) {
            // The solver trims these copies. If it refuses, the untrimmed tangent is still there
            // for finishWithTangent.
            HCurve trimmedLast = last, trimmedTangent = tangent;
            HCurve entry = HSpiral(), arc = HArc(), exit = HSpiral();
            // On success the pieces go in along the alignment: the trimmed line takes the place of
            // the old one, then entry spiral, arc and exit spiral follow. The && chain stops at
            // the first piece refused.
            if (HSolver::solveSCS_BetweenLinesByRadiusSpLen(trimmedLast.getLine(), trimmedTangent.getLine(), radius,
                                                            spiralLengthIn, spiralLengthOut, entry.getSpiral(),
                                                            arc.getArc(), exit.getSpiral(), false) == kSuccess) {
                // Made only whole: a piece that cannot be appended would leave the others joined
                // to nothing, or the tangent without the exit spiral.
                groupMade = trimmedLast.isValid() && workingAlignment.replaceCurve(trimmedLast) == kSuccess &&
                            entry.isValid() && workingAlignment.addCurve(entry) == kSuccess && arc.isValid() &&
                            workingAlignment.addCurve(arc) == kSuccess && exit.isValid() &&
                            workingAlignment.addCurve(exit) == kSuccess;
                // The change is filled only after all four steps have succeeded, so a rolled back
                // group leaves no trace in it.
                if (groupMade) {
                    change.addModified(trimmedLast);
                    change.addNew(entry);
                    change.addNew(arc);
                    change.addNew(exit);
                    tangent = trimmedTangent;
                } else {
                    // Drops the trimmed line and any pieces already added by copying the shared
                    // alignment over the working one.
                    workingAlignment = sharedAlignment->hAlignment;
                }
            }
        } else {
            // Reached only when all three parameters are usable and the last element is no line;
            // with a parameter missing, the tangent from tangentFromStart is kept even after an
            // arc.
            tangent = createTangentLine(point);
        }
    }
    return finishWithTangent(tangent, start, groupMade, change);
}

Float2LinesSCSActionBindingHandler::Float2LinesSCSActionBindingHandler(
    const std::shared_ptr<FeaturePropertyActionBase>& action)
    : ElementCreationActionBindingHandlerBase(action) {
    ignoreKeys = {kiv::Key(67), kiv::Key(76)};
}

} // namespace kiv::DesignGeometry
