/*
 * Keeps undo records as inverse changes beside a private copy of the alignment. Each recorded
 * change must follow on from that copy, because the earlier versions of modified curves are read
 * from it.
 */
#include "ToolController/HAlignmentUndoManager.h"

#include "RuxoAlignment/CurveUtils.h"

namespace kiv::DesignGeometry {

void HAlignmentUndoManager::addUndoPoint(const RuxoAlignmentCDG::HAlignment& newAlignment,
                                         const CurveChangeInfo& change) {
    CurveChangeInfo inverse;
    for (const auto& entry : change.getDeleted()) inverse.addNew(entry.second);
    for (const auto& entry : change.getAdded()) inverse.addDeleted(entry.second);
    // This must run before the copy is replaced below, or the new versions would be stored as the
    // earlier ones.
    for (const auto& entry : change.getModified()) {
        RuxoAlignmentCDG::HCurve earlier;
        if (alignment.getCurve(entry.first, earlier)) inverse.addModified(earlier);
    }
    alignment = newAlignment;
    undoStack.push_back(std::move(inverse));
}

bool HAlignmentUndoManager::undo(RuxoAlignmentCDG::HAlignment& alignmentOut, CurveChangeInfo& changeOut) {
    if (undoStack.empty()) return false;
    // Working on a copy leaves the outputs, the stack and the held alignment unchanged if the
    // update fails.
    RuxoAlignmentCDG::HAlignment restored = alignment;
    if (RuxoAlignmentCDG::CurveUtils::updateHAlignment(undoStack.back(), restored) != RuxoAlignmentCDG::kSuccess)
        return false;
    alignmentOut = restored;
    changeOut = std::move(undoStack.back());
    alignment = std::move(restored);
    undoStack.pop_back();
    return true;
}

} // namespace kiv::DesignGeometry
