// The element information that providers publish for the alignment's elements: for each shown
// element its identity, points, lengths and mid point, the clue at each joint with a neighbour,
// the cross dimensions and stations towards the nearest cross alignment and the stretch of that
// alignment between the feet; the line, arc and spiral forms; and the markup record. Each has its
// published kiv::Dom form. Also the 2-D segment intersection the cross dimensions use. Records
// are plain values that own copies of what they are given.
#pragma once

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertyProviders/ProviderTypes.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HCurve.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

struct ContextualElementData {
    using Points = std::vector<kiv::Vec<3, double>>;

    // `previous` / `next` are the neighbours in travel order, or `curve` itself where there is
    // none; `clueTypes` the kinds that may be shown.
    ContextualElementData(const RuxoAlignmentCDG::HCurve& curve, const Points& dataPoints, bool reversePtsForAnno,
                          const CdgInfoList& crossCdgs, const RuxoAlignmentCDG::HCurve& previous,
                          const RuxoAlignmentCDG::HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                          bool showClueAtStart, double tolerance);

    // In status form: "_elemId", "_dataPoints", "_length", "_lengthOnViewDir", "_typeOfStatus",
    // "_type". Otherwise "_elemId", "_dataPoints", "_bReversePtsForAnno", "_midPt", "_length" and
    // "_lengthOnViewDir" (lines and other kinds only), "_type", "_typeOfClueAtStartDom" (when
    // shown), "_typeOfClueAtEndDom", "_xAssetPath" (when not empty).
    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;

    kiv::Dom elemId;
    kiv::Vec<3, double> midPt;
    double length = 0.0;
    double lengthOnViewDir = 0.0;
    Points dataPoints;
    bool reversePtsForAnno = false;
    std::int32_t type = 0;
    ValueAnnoData typeOfClueAtStart;
    ValueAnnoData typeOfClueAtEnd;
    // The cross dimensions and stations; not part of the Dom form.
    ValueAnnoData xDimensionAtStart;
    ValueAnnoData xDimensionAtEnd;
    ValueAnnoData xDimensionStationAtStart;
    ValueAnnoData xDimensionStationAtEnd;
    Points xAssetPath;
    eTypeOfStatus typeOfStatus = eTypeOfStatus(0);
    bool statusForm = false;
    bool showClueAtStart = false;
};
using ElementInfo = ContextualElementData;

// The element information of a line: its points are only the first and the last of the path.
struct LineElementInfo : ContextualElementData {
    LineElementInfo(const RuxoAlignmentCDG::HCurve& curve, const Points& dataPoints, bool reversePtsForAnno,
                    const CdgInfoList& crossCdgs, const RuxoAlignmentCDG::HCurve& previous,
                    const RuxoAlignmentCDG::HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                    bool showClueAtStart, double tolerance);
};

struct ContextualArcData : ContextualElementData {
    // As the element record; an element that holds no arc keeps the arc fields' defaults.
    ContextualArcData(const RuxoAlignmentCDG::HCurve& curve, const Points& dataPoints, bool reversePtsForAnno,
                      const CdgInfoList& crossCdgs, const RuxoAlignmentCDG::HCurve& previous,
                      const RuxoAlignmentCDG::HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                      bool showClueAtStart, double tolerance);

    // The element form, then (unless in status form) "_centerPt", "_angleHelperLines", "_angle",
    // "_radius", "_arcLength", "_arcLengthOnViewDir", "_secAngle", "_chordLine".
    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;

    kiv::Vec<3, double> centerPt;
    Points angleHelperLines;
    AngleAnnoData angle;
    double radius = 0.0;
    double arcLength = 0.0;
    double arcLengthOnViewDir = 0.0;
    // Central angle in degrees.
    double secAngle = 0.0;
    Points chordLine;
};
using ArcElementInfo = ContextualArcData;

struct SpiralElementInfo : ContextualElementData {
    // As the element record, then the spiral's A value and length (0 and 0 when the curve holds
    // no valid spiral).
    SpiralElementInfo(const RuxoAlignmentCDG::HCurve& curve, const Points& dataPoints, bool reversePtsForAnno,
                      const CdgInfoList& crossCdgs, const RuxoAlignmentCDG::HCurve& previous,
                      const RuxoAlignmentCDG::HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                      bool showClueAtStart, double tolerance);

    // The element form, then (unless in status form) "_aValue", "_spiralLength".
    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;

    double aValue = 0.0;
    double spiralLength = 0.0;
};

// The markup of one element: the element drawn as editable geometry.
struct MarkupInfo {
    using Points = std::vector<kiv::Vec<3, double>>;

    // Mid-markup point from the curve's mid point, or the middle data point (its z only for an
    // even count); its direction the curve's tangent there, else the chord of the data points.
    MarkupInfo(const RuxoAlignmentCDG::HCurve& curve, const Points& markupDataPoints, eTypeOfStatus typeOfStatus);

    // "_elemId", "_typeOfStatus", "_type", "_markupDataPoints", "_markuplength".
    kiv::Dom toMarkupDom() const;
    void writeMarkupDom(kiv::Dom& out) const;
    // "_elemId", "_type", and for an arc "_midMarkupPtDir", "_midMarkupPt".
    kiv::Dom toMarkupGripDom() const;
    void writeMarkupGripDom(kiv::Dom& out) const;

    kiv::Dom elemId;
    double markupLength = 0.0;
    kiv::Vec<3, double> midMarkupPtDir;
    kiv::Vec<3, double> midMarkupPt;
    Points markupDataPoints;
    std::int32_t type = 0;
    eTypeOfStatus typeOfStatus = eTypeOfStatus(0);
};

// The clue at one joint of `curve` (side 0 its start with `neighbour` before it, 1 its end with
// `neighbour` after it) into `target`; nothing when the neighbour is the element itself or the
// joint point cannot be evaluated.
void buildJointClue(ContextualElementData& record, const RuxoAlignmentCDG::HCurve& curve, double side,
                    const RuxoAlignmentCDG::HCurve& neighbour, ValueAnnoData& target,
                    const std::vector<eTypeOfClue>& clueTypes, double tolerance);

// The distances from the element's ends to the nearest cross alignment, the stations of the feet
// and the stretch of that alignment between them; nothing without a list or with fewer than two
// data points.
void buildCrossDimensions(ContextualElementData& record, const RuxoAlignmentCDG::HCurve& curve,
                          const CdgInfoList& crossCdgs);

// One point projected onto a cross alignment: the record used (empty when the projection
// failed), the station, the distance and the dimension line [point, foot].
struct CrossProjection {
    std::shared_ptr<CdgInfo> cdg;
    double station;
    double distance;
    std::vector<kiv::Vec<3, double>> line;

    CrossProjection();
    bool valid() const;
};

// The projection of `point` (in the edited alignment's coordinates) onto one cross alignment.
CrossProjection projectOnCrossAlignment(const kiv::Vec<2, double>& point, const std::shared_ptr<CdgInfo>& cdg);
// The nearest projection over the list (records without alignment passed over; ties keep the
// earlier record).
CrossProjection nearestCrossProjection(const kiv::Vec<2, double>& point, const CdgInfoList& crossCdgs);
// [b, b + 40 unit(b - a)] of a dimension line [a, b]: from the foot, away from the element.
std::vector<kiv::Vec<3, double>> extensionOfDimensionLine(const std::vector<kiv::Vec<3, double>>& line);

// Whether the segments a0-a1 and b0-b1 meet within `tol`; `out` gets the meeting point (see the
// definition for what it holds after a false answer). Collinear overlaps meet at the overlap's
// point nearest the shorter segment's first end.
bool intersectSegments(const kiv::Vec<2, double>& a0, const kiv::Vec<2, double>& a1, const kiv::Vec<2, double>& b0,
                       const kiv::Vec<2, double>& b1, kiv::Vec<2, double>& out, double tol);

} // namespace kiv::DesignGeometry
