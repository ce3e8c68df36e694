/*
 * Draws a tangent from the start to the cursor and, where the alignment ends in a line, rounds the
 * corner between them with an arc of the set radius. The shared alignment is only read here;
 * changes go to workingAlignment. An arc that does not fit is no failure: the code falls back to
 * the plain tangent, and finishWithTangent closes both cases, told by curveMade which one it has.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Float2LinesRadiusCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Float2LinesRadiusCurveActionRegistered = RegisterCreationAction<Float2LinesRadiusCurveAction>(
    kiv::Float2LinesRadiusCurve, "Curve", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

Float2LinesRadiusCurveAction::Float2LinesRadiusCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : PICurveCreationActionBase(alignment) {}

Float2LinesRadiusCurveAction::~Float2LinesRadiusCurveAction() = default;

kiv::DesignGeometryLayoutAction Float2LinesRadiusCurveAction::getActionType() const {
    return kiv::Float2LinesRadiusCurve;
}

std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> Float2LinesRadiusCurveAction::createBindingHandler() {
    const std::shared_ptr<ElementCreationActionBase> self = sharedFromThis();
    // The handler holds the action by shared pointer, so without one there is no handler.
    if (!self) return nullptr;
    return std::make_shared<Float2LinesRadiusCurveActionBindingHandler>(self);
}

bool Float2LinesRadiusCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start;
    bool sameAsStart = false;
    HCurve tangent = tangentFromStart(point, start, sameAsStart);
    // Tested before validity, so that a cursor on the start ends as a success with nothing drawn
    // and not as a failure.
    if (sameAsStart) return true;
    if (!tangent.isValid()) return false;

    bool curveMade = false;
    HCurve last;
    // Without a last connected curve there is no corner to round, and the tangent goes on as it
    // is.
    if (sharedAlignment && sharedAlignment->hAlignment.getLastConnectedCurve(last)) {
        if (last.getHCurveType() == kHCurveLine) {
            // The solver shortens the lines it is given, so it works on copies and the full
            // tangent stays at hand for the fallback.
            HCurve trimmedLast = last, trimmedTangent = tangent;
            HCurve arc = HArc();
            // The order matters: solve, put the shortened line in place of the last one, then add
            // the arc. For two lines of 100 meeting at a right angle and a radius of 20, each line
            // keeps 80 and the arc is about 31.4 long. A failure at the last step comes after the
            // line was already replaced, which is why the other branch copies the whole shared
            // alignment back.
            if (HSolver::solveArc_BetweenLinesByRadius(trimmedLast.getLine(), trimmedTangent.getLine(), radius, false,
                                                       arc.getArc()) == kSuccess &&
                trimmedLast.isValid() && workingAlignment.replaceCurve(trimmedLast) == kSuccess && arc.isValid() &&
                workingAlignment.addCurve(arc) == kSuccess) {
                change.addModified(trimmedLast);
                change.addNew(arc);
                // From here the tangent starts where the arc ends.
                tangent = trimmedTangent;
                curveMade = true;
            } else {
                // What did not fit leaves no trace: the tangent alone, from the previous PI.
                workingAlignment = sharedAlignment->hAlignment;
            }
        } else {
            // After an arc or a spiral there is no line to trim, so no arc is tried and the
            // tangent is made anew from the cursor.
            tangent = createTangentLine(point);
        }
    }
    return finishWithTangent(tangent, start, curveMade, change);
}

Float2LinesRadiusCurveActionBindingHandler::Float2LinesRadiusCurveActionBindingHandler(
    const std::shared_ptr<FeaturePropertyActionBase>& action)
    : ElementCreationActionBindingHandlerBase(action) {}

std::vector<std::shared_ptr<Float2LinesRadiusCurveActionBindingHandler::Property>>
Float2LinesRadiusCurveActionBindingHandler::getEditableProperties() const {
    return {getActionProperty("_radius"), getActionProperty("_length")};
}

} // namespace kiv::DesignGeometry
