// kiv::DesignGeometryUndoManager: the host's undo stack of a design-geometry definition (the older
// draw tool's). Stand-in for the Quv_Data class: an undo point is the definition's horizontal
// alignment as it stands (or that it has none); undo puts the latest point back into the
// definition and drops it. The first point is where the drawing started: undo never goes behind
// it, so canUndo needs a point after it. Points of a kiv::DesignGeometryDef share its alignment
// (it never changes one in place), so a point costs no copy.
#pragma once

#include "RuxoAlignment/HAlignment.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kiv {

class IDesignGeometryDef;

class DesignGeometryUndoManager {
public:
    // Records the definition's current state; nothing for a null definition.
    void addUndoPoint(const std::shared_ptr<IDesignGeometryDef>& definition);
    void addUndoPoint(const IDesignGeometryDef& definition);
    // A point after the starting one is held.
    bool canUndo() const { return m_points.size() > 1; }
    // Puts the latest point back into the definition and drops it; false (nothing changes) when
    // canUndo is false, the definition is null or it refuses the state.
    bool undo(const std::shared_ptr<IDesignGeometryDef>& definition);
    bool undo(IDesignGeometryDef& definition);
    std::size_t undoPointCount() const { return m_points.size(); }

private:
    // Null: the definition had no alignment then.
    std::vector<std::shared_ptr<const RuxoAlignmentCDG::HAlignment>> m_points;
};

} // namespace kiv
