// AngleAnnoData: the angle annotation record (the two legs' ends around a vertex, a value and a
// visibility) as read from and written to a composite angle property value {"_anglePts",
// "_value", "_visible"}.
#pragma once

#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"

#include <limits>
#include <vector>

struct AngleAnnoData {
    // The first leg's end, the vertex, the second leg's end.
    std::vector<kiv::Vec<3, double>> anglePts;
    double value = std::numeric_limits<double>::quiet_NaN();
    bool visible = false;

    // "_anglePts" as a point list (empty when it is not one), "_value" as a number
    // (-99999999 when null), "_visible" as a boolean (false when null).
    void read(const kiv::Dom& dom);
    // `value` unless it is NaN; else, for exactly three points, the unsigned angle in degrees
    // between the legs from the vertex, in the x-y plane (0 to 180); else 0.
    double angleDegrees() const;
    // {"_anglePts": point list, "_value": number, "_visible": boolean}.
    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;
};

namespace kiv::DesignGeometry {
using ::AngleAnnoData;
}
