/*
 * Keeps usage figures for one drawing. The alignment is shared, not copied, so elements drawn
 * later show up in it, and comparing its present curve count with the one taken at construction
 * tells new elements from old.
 */
#include "ToolController/DrawToolControllerQSVData.h"

namespace kiv::DesignGeometry {

DrawToolControllerQSVData::DrawToolControllerQSVData(const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : alignment(alignment) {
    initialCurveCount = getAlignmentCurveCount();
}

void DrawToolControllerQSVData::logActionChange(kiv::DesignGeometryLayoutAction id) {
    if (id != defaultAction) ++actionChangeCount;
}

void DrawToolControllerQSVData::addPropertyUsageData(const std::map<std::wstring, int>& usage) {
    // Counts add up over calls: a key logged with 2 and then 3 ends at 5.
    for (const auto& [key, count] : usage) propertyUsageData[key] += count;
}

int DrawToolControllerQSVData::getAlignmentCurveCount() const {
    return alignment ? static_cast<int>(alignment->hAlignment.getCurveCount()) : 0;
}

std::string DrawToolControllerQSVData::getFirstNewCurveType(bool fromStart) const {
    if (!alignment) return "Unknown";
    const auto& curves = alignment->hAlignment.curves();
    const long long count = static_cast<long long>(curves.size());
    const long long before = initialCurveCount;
    if (count <= before) return "Unknown";
    // With 3 curves at the start and 5 now, appending puts the first new one at index 3; drawing
    // before the start pushes it back to 5 - 3 - 1 = 1.
    const long long index = fromStart ? count - before - 1 : before;
    if (index < 0 || index >= count) return "Unknown";
    switch (curves[static_cast<std::size_t>(index)].getHCurveType()) {
    case RuxoAlignmentCDG::kHCurveLine: return "Line";
    case RuxoAlignmentCDG::kHCurveArc: return "Arc";
    case RuxoAlignmentCDG::kHCurveSpiral: return "Spiral";
    default: break;
    }
    return "Unknown";
}

} // namespace kiv::DesignGeometry
