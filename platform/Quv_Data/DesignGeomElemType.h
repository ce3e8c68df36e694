// kiv::DesignGeom::DesignGeomElemType: the element types of the host's design-geometry data
// (1 line, 2 arc, 3 spiral; 0 none). Stand-in for the Quv_Data enumeration.
#pragma once

namespace kiv::DesignGeom {

enum DesignGeomElemType : int {
    eDesignGeomElemNone = 0,
    eDesignGeomElemLine = 1,
    eDesignGeomElemArc = 2,
    eDesignGeomElemSpiral = 3,
};

} // namespace kiv::DesignGeom
