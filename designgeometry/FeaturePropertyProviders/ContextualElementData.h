// The contextual layer's element records: for each shown element its identity, points, lengths,
// mid point, the clue at each joint with a neighbour and the cross dimensions towards crossing
// design geometries, with their published kiv::Dom forms. Also the 2-D segment intersection the
// cross dimensions use. Records are plain values that own copies of what they are given.
#pragma once

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/ITransformer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// The relation shown at the joint of two consecutive elements; 0 shows none.
enum eTypeOfClue : std::int32_t {
    eTypeOfClue_None = 0,
    eTypeOfClue_Collinear = 1,
    eTypeOfClue_Perpendicular = 2,
    eTypeOfClue_Tangent = 3,
    eTypeOfClue_NonTangent = 4,
};

// "Collinear", "Perpendicular", "Tangent", "NonTangent"; the empty text for anything else.
std::string typeOfClueText(eTypeOfClue kind);

// One crossing design geometry: its alignment and the transformer from the edited alignment's
// coordinates into that alignment's (none: the same system). Neither is owned.
struct CdgInfo {
    const RuxoAlignmentCDG::HAlignment* alignment = nullptr;
    const RuxoAlignmentCDG::ITransformer* transformer = nullptr;
};

using CdgInfoList = std::shared_ptr<std::vector<std::shared_ptr<CdgInfo>>>;

// An annotation: a value with optional texts around it and where it is drawn.
struct ValueAnnoData {
    kiv::Dom value;
    std::string prefix;
    std::string suffix;
    std::vector<kiv::Vec<3, double>> annoPts;

    // {"_value", "_prefix" and "_suffix" when not empty, "_annoPts"}.
    kiv::Dom toDom() const;
};

struct ContextualElementData {
    using Points = std::vector<kiv::Vec<3, double>>;

    // `previous` / `next` are the neighbours in travel order, or `curve` itself where there is
    // none; `clueTypes` the kinds that may be shown.
    ContextualElementData(const RuxoAlignmentCDG::HCurve& curve, const Points& dataPoints, bool reversePtsForAnno,
                          const CdgInfoList& crossCdgs, const RuxoAlignmentCDG::HCurve& previous,
                          const RuxoAlignmentCDG::HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                          bool showClueAtStart, double tolerance);

    kiv::Dom toDom() const;

    kiv::Dom elemId;
    kiv::Vec<3, double> midPt;
    double length = 0.0;
    double lengthOnViewDir = 0.0;
    Points dataPoints;
    bool reversePtsForAnno = false;
    std::int32_t type = 0;
    ValueAnnoData typeOfClueAtStart;
    ValueAnnoData typeOfClueAtEnd;
    // Working data of the cross-dimension builder; not published.
    ValueAnnoData xDimensionAtStart;
    ValueAnnoData xDimensionAtEnd;
    Points xAssetPath;
    bool showClueAtStart = false;
};

struct ContextualArcData : ContextualElementData {
    // As the element record; an element that holds no arc keeps the arc fields' defaults.
    ContextualArcData(const RuxoAlignmentCDG::HCurve& curve, const Points& dataPoints, bool reversePtsForAnno,
                      const CdgInfoList& crossCdgs, const RuxoAlignmentCDG::HCurve& previous,
                      const RuxoAlignmentCDG::HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                      bool showClueAtStart, double tolerance);

    kiv::Dom toDom() const;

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

// The clue at one joint of `curve` (side 0 its start with `neighbour` before it, 1 its end with
// `neighbour` after it) into `target`; nothing when the neighbour is the element itself or the
// joint point cannot be evaluated.
void buildJointClue(ContextualElementData& record, const RuxoAlignmentCDG::HCurve& curve, double side,
                    const RuxoAlignmentCDG::HCurve& neighbour, ValueAnnoData& target,
                    const std::vector<eTypeOfClue>& clueTypes, double tolerance);

// The distances from the element's ends to the nearest crossing design geometry and the path
// between the two feet; nothing without a list or with fewer than two data points.
void buildCrossDimensions(ContextualElementData& record, const RuxoAlignmentCDG::HCurve& curve,
                          const CdgInfoList& crossCdgs);

// Whether the segments a0-a1 and b0-b1 meet within `tol`; `out` gets the meeting point (see the
// definition for what it holds after a false answer). Collinear overlaps meet at the overlap's
// point nearest the shorter segment's first end.
bool intersectSegments(const kiv::Vec<2, double>& a0, const kiv::Vec<2, double>& a1, const kiv::Vec<2, double>& b0,
                       const kiv::Vec<2, double>& b1, kiv::Vec<2, double>& out, double tol);

} // namespace kiv::DesignGeometry
