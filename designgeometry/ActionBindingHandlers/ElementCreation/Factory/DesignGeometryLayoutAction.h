// kiv::DesignGeometryLayoutAction: the ids of the element-creation actions (the "StateType"
// numbers of the tool configuration). 14 names no action.
#pragma once

namespace kiv {

enum DesignGeometryLayoutAction : int {
    Float2ptArcLenCurve = 0,
    Fixed3pt123Arc = 1,
    Fixed3ptArc = 2,
    Float2ptRadiusCurve = 3,
    FloatRadiusAngleCurve = 4,
    Fixed2ptDirRadiusCurve = 5,
    FloatLine = 6,
    FixedLine = 7,
    Float2LinesRadiusCurve = 8,
    Float2LinesSCS = 9,
    Fixed2ptDirRadiusSCS = 10,
    FixedSpiral = 11,
    FloatSpiral = 12,
    FixedSpiralCurve = 13,
    NoLayoutAction = 14,
};

} // namespace kiv
