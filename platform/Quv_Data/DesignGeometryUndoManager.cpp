/*
 * Keeps snapshots of a definition's horizontal alignment on a stack and puts them back newest
 * first. Recording and undoing both branch on the concrete type: a DesignGeometryDef hands over
 * and takes back a shared pointer, while another implementation goes through a full copy of the
 * alignment.
 */
#include "Quv_Data/DesignGeometryUndoManager.h"

#include "Quv_Data/DesignGeometryDef.h"

namespace kiv {

void DesignGeometryUndoManager::addUndoPoint(const std::shared_ptr<IDesignGeometryDef>& definition) {
    if (definition) addUndoPoint(*definition);
}

void DesignGeometryUndoManager::addUndoPoint(const IDesignGeometryDef& definition) {
    if (const auto* def = dynamic_cast<const DesignGeometryDef*>(&definition)) {
        m_points.push_back(def->horizontalState());
        return;
    }
    RuxoAlignmentCDG::HAlignment alignment;
    // A failed read still pushes a null entry, so the stack grows by one per call and canUndo's
    // count stays right.
    if (definition.getHorizontalAlignment(alignment))
        m_points.push_back(std::make_shared<const RuxoAlignmentCDG::HAlignment>(std::move(alignment)));
    else
        m_points.push_back(nullptr);
}

bool DesignGeometryUndoManager::undo(const std::shared_ptr<IDesignGeometryDef>& definition) {
    return definition && undo(*definition);
}

bool DesignGeometryUndoManager::undo(IDesignGeometryDef& definition) {
    if (!canUndo()) return false;
    if (auto* def = dynamic_cast<DesignGeometryDef*>(&definition)) {
        def->restoreHorizontalState(m_points.back());
    } else {
        // Such a definition cannot be told to hold no alignment: an empty one stands for it.
        const RuxoAlignmentCDG::HAlignment state = m_points.back() ? *m_points.back() : RuxoAlignmentCDG::HAlignment();
        if (!definition.resetFromHorizontalAlignment(state)) return false;
    }
    // Popped only once the state is back, so a refused reset keeps its point for another try. From
    // three points, two undos succeed and the next returns false with one point left.
    m_points.pop_back();
    return true;
}

} // namespace kiv
