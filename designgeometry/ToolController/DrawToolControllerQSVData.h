// kiv::DesignGeometry::DrawToolControllerQSVData: the usage counters of one drawing for the host's
// analytics: elements appended, appends made with an action other than the one the tool chose,
// the actions' merged parameter counts and the type of the first element drawn. The host reads
// them; nothing here sends them anywhere.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "RuxoAlignment/Alignment3d.h"

#include <map>
#include <memory>
#include <string>

namespace kiv::DesignGeometry {

class DrawToolControllerQSVData {
public:
    // Counts the elements the alignment already holds, so that they are not taken as new.
    explicit DrawToolControllerQSVData(const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    DrawToolControllerQSVData(const DrawToolControllerQSVData&) = default;
    DrawToolControllerQSVData& operator=(const DrawToolControllerQSVData&) = default;
    virtual ~DrawToolControllerQSVData() = default;

    void logCreationAction() { ++creationActionCount; }
    // Counts an append made with another action than the default one.
    void logActionChange(kiv::DesignGeometryLayoutAction id);
    void setDefaultAction(kiv::DesignGeometryLayoutAction id) { defaultAction = id; }
    void addPropertyUsageData(const std::map<std::wstring, int>& usage);

    int getCreationActionCount() const { return creationActionCount; }
    int getActionChangeCount() const { return actionChangeCount; }
    kiv::DesignGeometryLayoutAction getDefaultAction() const { return defaultAction; }
    const std::map<std::wstring, int>& getPropertyUsageData() const { return propertyUsageData; }
    // "Line", "Arc", "Spiral" or "Unknown": the first element drawn after those present at the
    // start (fromStart false) or before them (true).
    std::string getFirstNewCurveType(bool fromStart) const;

private:
    int getAlignmentCurveCount() const;

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    int initialCurveCount = 0;
    int creationActionCount = 0;
    kiv::DesignGeometryLayoutAction defaultAction = kiv::NoLayoutAction;
    int actionChangeCount = 0;
    std::map<std::wstring, int> propertyUsageData;
};

} // namespace kiv::DesignGeometry
