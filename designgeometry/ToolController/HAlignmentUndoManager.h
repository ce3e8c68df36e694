// kiv::DesignGeometry::HAlignmentUndoManager: the undo stack of a draw-tool drawing, one inverse
// change record per recorded append, with its own copy of the horizontal alignment as it stood
// after the last recorded append (or undo). Undoing applies the top record to that copy.
#pragma once

#include "RuxoAlignment/ChangeInfo.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HCurve.h"

#include <vector>

namespace kiv::DesignGeometry {

class HAlignmentUndoManager {
public:
    using CurveChangeInfo = RuxoAlignmentCDG::ChangeInfo::CurveChangeInfo<RuxoAlignmentCDG::HCurve>;

    HAlignmentUndoManager() = default;
    // Starts from an alignment that already holds elements, so that an element the first
    // recorded change modifies can come back.
    explicit HAlignmentUndoManager(const RuxoAlignmentCDG::HAlignment& current) : alignment(current) {}
    HAlignmentUndoManager(const HAlignmentUndoManager&) = default;
    HAlignmentUndoManager& operator=(const HAlignmentUndoManager&) = default;
    virtual ~HAlignmentUndoManager() = default;

    // Records the inverse of `change` (deleted come back, added go, modified return to the
    // versions this manager holds) and keeps `newAlignment`.
    void addUndoPoint(const RuxoAlignmentCDG::HAlignment& newAlignment, const CurveChangeInfo& change);
    bool canUndo() const { return !undoStack.empty(); }
    // On success `alignmentOut` is the alignment without the top change and `changeOut` the
    // record applied; false (nothing touched) on an empty stack or a record the library refuses.
    bool undo(RuxoAlignmentCDG::HAlignment& alignmentOut, CurveChangeInfo& changeOut);

    const RuxoAlignmentCDG::HAlignment& getAlignment() const { return alignment; }
    std::size_t size() const { return undoStack.size(); }

private:
    RuxoAlignmentCDG::HAlignment alignment;
    std::vector<CurveChangeInfo> undoStack;
};

} // namespace kiv::DesignGeometry
