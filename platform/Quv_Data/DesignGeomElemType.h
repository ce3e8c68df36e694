// kiv::DesignGeom::DesignGeomElemType and CurveGroupType: the element types of the host's
// design-geometry data (1 line, 2 arc, 3 spiral; 0 none) and the kinds of curve group an element
// may belong to (1 the group that joins an arc with spirals; 0 none). Stand-in for the Quv_Data
// enumerations.
#pragma once

namespace kiv::DesignGeom {

enum DesignGeomElemType : int {
    eDesignGeomElemNone = 0,
    eDesignGeomElemLine = 1,
    eDesignGeomElemArc = 2,
    eDesignGeomElemSpiral = 3,
};

enum CurveGroupType : int {
    eCurveGroupNone = 0,
    eCurveGroupSpiralArcSpiral = 1,
};

} // namespace kiv::DesignGeom
