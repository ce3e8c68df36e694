/*
 * Sets up the road-centerline tool in three steps: names and dimension overrides per state, then
 * the base's reading of the file, then fallback states. The last step must follow the base call,
 * because it asks whether a continuing state is present by then.
 */
#include "Alignment/RoadCenterlineLayoutConfigurator.h"

#include "Quv_Platform/StringUtils.h"

namespace kiv {

void RoadCenterlineLayoutConfigurator::initialize(const std::wstring& path) {
    const auto hideLength = [this](State state) {
        setStateMtbOverride(state, kiv::ElementStatePropertyType::Length, MtbInfo::eUIType(0), false, false,
                            MtbInfo::ePositioning(0), 0);
    };
    const auto showRadius = [this](State state) {
        setStateMtbOverride(state, kiv::ElementStatePropertyType::Radius, MtbInfo::eUIType(0), true, false,
                            MtbInfo::ePositioning(1), 0);
    };
    setStateDisplayNameOverride(kiv::FixedLine, kiv::Utf8ToW("Tangent"));
    hideLength(kiv::FixedLine);
    setStateDisplayNameOverride(kiv::FloatLine, kiv::Utf8ToW("Tangent"));
    hideLength(kiv::FloatLine);
    for (const State curve : {kiv::Fixed3pt123Arc, kiv::Float2ptRadiusCurve}) {
        setStateDisplayNameOverride(curve, kiv::Utf8ToW("Curve"));
        hideLength(curve);
        showRadius(curve);
    }
    // This curve gets its own name and a hidden length, but no radius override, unlike the two
    // curves above.
    setStateDisplayNameOverride(kiv::Float2ptArcLenCurve, kiv::Utf8ToW("Curve 3Pt"));
    hideLength(kiv::Float2ptArcLenCurve);
    setAllowClosedGeometry(false);
    setForceClosedGeometry(false);
    setInputPattern(eInputPattern(3));

    DesignGeometryConfigurator::initialize(path);

    // One continuing state is enough to skip all the defaults below, the two starting ones
    // included.
    if (containsContinuingStates()) return;
    addState(kiv::FixedLine, true);
    addState(kiv::Fixed3pt123Arc, true);
    addState(kiv::FloatLine, false);
    addState(kiv::Float2ptRadiusCurve, false);
    addState(kiv::Float2ptArcLenCurve, false);
}

} // namespace kiv
