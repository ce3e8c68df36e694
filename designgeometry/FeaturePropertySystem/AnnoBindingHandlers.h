// The annotation handlers of the plan and 3-D views (lengths, radii, A values, PI distances,
// area, total length, stations, angles, dimension values) and of the profile view (K values,
// grades, curve and tangent lengths, vertical-curve start and end points, the critical point).
// Each tells the host where to draw and which number or text to show; what is not overridden
// here answers as FeaturePropertyBindingHandlerBase does.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

#include <vector>

namespace kiv::DesignGeometry::Anno {

// "_aValue": one point, the sibling "_midPt".
class AValueAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    AValueAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_angle", whose value is an angle record {"_anglePts", "_value", "_visible"}.
class AngleAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    AngleAnnoBindingHandler();
    // The record's "_anglePts" while it is visible; otherwise three all-NaN points.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    // The record's value; for a NaN value the planar angle at the middle of its three points
    // (degrees, 0 to 180), 0 without three points; an absent value reads as -99999999.
    double getAnnoTextDoubleValue(const Property& property) override;
    double angleAnnotationValue(const Property& property);
};

class AreaAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    AreaAnnoBindingHandler();
};

// "_closeLine": its two points when it holds exactly two.
class CloseLineAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    CloseLineAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// Dimension values whose own value is a clue record.
class DoubleValueAnnoDomBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    DoubleValueAnnoDomBindingHandler();
    // The record's "_annoPts", never reversed.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    // The record's "_value" as a number, 0 when it is none.
    double getAnnoTextDoubleValue(const Property& property) override;
};

class LengthAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    LengthAnnoBindingHandler();
};

class MultiAnnosBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    MultiAnnosBindingHandler();
};

// "_piDistance": the sibling "_piDataPoints".
class PIDistanceAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    PIDistanceAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_radius": from the sibling "_midPt" to the sibling "_centerPt".
class RadiusAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    RadiusAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

class SpiralLengthAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    SpiralLengthAnnoBindingHandler();
};

class TotalLengthAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    TotalLengthAnnoBindingHandler();
};

class ValueAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    ValueAnnoBindingHandler();
};

// Profile view (x station, y elevation). Every handler answers no annotation points for a
// property of no list.

// "_pvVCurveKValue", "_pvGrade": the first and the last point of "_pvMarkupDataPoints".
class PVDoubleValueAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    PVDoubleValueAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_pvVCurveLength", "_pvLength": the same two points, levelled to the lower elevation.
class PVHorizontalLengthAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    PVHorizontalLengthAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_pvCriticalPointText": a vertical line through the single point of "_pvDataPoints".
class PVHACriticalPointAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    PVHACriticalPointAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    double getAnnoTextDoubleValue(const Property& property) override;
};

// "_pvVCurveStartPointStation", "_pvVCurveStartPointElev": a leader up from "_pvVCurveStartPoint".
class PVVCurveStartPointStnElevAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    PVVCurveStartPointStnElevAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_pvVCurveEndPointStation", "_pvVCurveEndPointElev": a leader up from "_pvVCurveEndPoint".
class PVVCurveEndPointStnElevAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    PVVCurveEndPointStnElevAnnoBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

} // namespace kiv::DesignGeometry::Anno
