// The element records of the older provider, on the host's design-geometry elements: what the
// contextual layer shows of one element (id, data points, mid point, clues with its neighbours,
// cross dimensions towards other definitions) and what a markup shows, with their Dom forms.
#pragma once

#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Json/Dom.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv {
class IDesignGeometryDef;
class LocalCSTransforms;
} // namespace kiv

namespace kiv::DesignGeometry {

// Other definitions that cross dimensions measure against; may be empty.
using CrossDefinitions = std::shared_ptr<std::vector<std::shared_ptr<kiv::IDesignGeometryDef>>>;

struct ObsoleteElementInfo {
    // `localEditCS` is the edited definition's system; `areaFlag` orders the glyph points of the
    // clues. `previous` and `next` are the neighbours (the element itself where it has none).
    ObsoleteElementInfo(const kiv::DesignGeomElement& element, const kiv::LocalCSTransforms* localEditCS,
                        bool areaFlag, const CrossDefinitions& crossDefinitions,
                        const kiv::DesignGeomElement& previous, const kiv::DesignGeomElement& next);
    virtual ~ObsoleteElementInfo() = default;

    kiv::Dom toDom() const;
    virtual void writeDom(kiv::Dom& dom) const;

    kiv::Dom elemId;
    Point3 midPt;
    double length = 0.0;
    Points3 dataPoints;
    bool reversePtsForAnno = false;
    int type = 0;
    ClueInfo typeOfClueAtStart;
    ClueInfo typeOfClueAtEnd;
    ClueInfo xDimensionAtStart;
    ClueInfo xDimensionAtMiddle;
    ClueInfo xDimensionAtEnd;
    ClueInfo xDimensionStationAtStart;
    ClueInfo xDimensionStationAtMiddle;
    ClueInfo xDimensionStationAtEnd;
    Points3 xAssetPath;
    eTypeOfStatus typeOfStatus{};
    bool statusForm = false;
};

struct ObsoleteArcElementInfo : ObsoleteElementInfo {
    ObsoleteArcElementInfo(const kiv::DesignGeomElement& element, const kiv::LocalCSTransforms* localEditCS,
                           bool areaFlag, const CrossDefinitions& crossDefinitions,
                           const kiv::DesignGeomElement& previous, const kiv::DesignGeomElement& next);
    void writeDom(kiv::Dom& dom) const override;

    Point3 centerPt;
    double radius = 0.0;
    double arcLength = 0.0;
    // Degrees.
    double secAngle = 0.0;
    Points3 chordLine;
};

struct ObsoleteSpiralElementInfo : ObsoleteElementInfo {
    ObsoleteSpiralElementInfo(const kiv::DesignGeomElement& element, const kiv::LocalCSTransforms* localEditCS,
                              bool areaFlag, const CrossDefinitions& crossDefinitions,
                              const kiv::DesignGeomElement& previous, const kiv::DesignGeomElement& next);
    void writeDom(kiv::Dom& dom) const override;

    double aValue = 0.0;
};

struct ObsoleteMarkupInfo {
    ObsoleteMarkupInfo(const kiv::DesignGeomElement& element, bool areaFlag, eTypeOfStatus status);

    // {"_elemId", "_markupDataPoints", "_markuplength", "_typeOfStatus", "_type"}.
    kiv::Dom toDom() const;

    kiv::Dom elemId;
    double markupLength = 0.0;
    Points3 markupDataPoints;
    int type = 0;
    eTypeOfStatus typeOfStatus{};
};

// The element's geometry buffer of 32 segments as (x, y, NaN); none when it has fewer than two
// points.
Points3 obsoleteElementPath(const kiv::DesignGeomElement& element);

} // namespace kiv::DesignGeometry
