/*
 * Supplies the points, colours, status and drawing settings of the helper and markup gizmos. The
 * settings are stored once by the shared base constructor and answered through virtual accessors,
 * which a gizmo overrides where its answer must not depend on the constructor arguments. Geometry
 * overrides go back to the property's siblings on every call and no handler here keeps the result,
 * so callers should ask again after a property changes.
 */
#include "FeaturePropertySystem/GizmoBindingHandlers.h"

#include "FeaturePropertySystem/PointList.h"

#include <utility>

namespace kiv::DesignGeometry {
namespace {

using Points = std::vector<kiv::Vec<3, double>>;

constexpr ePropertylevel kElement = ePropertyLevelElement;

// The conversion keeps the count and order of the entries: a malformed one becomes the origin
// instead of being dropped, so an unexpected line to (0, 0, 0) points to bad stored data.
Points pointsOf(const kiv::Platform::Properties::Property& property, const char* key) {
    return pointListFromDom(FeaturePropertyBindingHandlerBase::siblingValue(property, key));
}

// Shared by the plan and profile markup gizmos, so a change to the mapping reaches both. The
// missing-instance case is answered before any sibling is read.
eTypeOfStatus markupStatus(FeaturePropertyBindingHandlerBase& handler,
                           const kiv::Platform::Properties::Property& property) {
    if (!property.getInstance()) return eTypeOfStatus(1);
    const std::int64_t stored = FeaturePropertyBindingHandlerBase::siblingValue(property, "_typeOfStatus").asInt(0);
    // A missing status reads as 0, and any stored number outside 1 to 3 also maps to 0.
    const int mapped = stored == 1 ? 1 : stored == 2 ? 2 : stored == 3 ? 4 : 0;
    // The spiral test applies to the mapped number, not the stored one: on a spiral, stored 2
    // (mapped 2) and stored 3 (mapped 4) both end as 3, while stored 1 stays 1.
    if (mapped >= 2 && handler.getElementType(property) == 3) return eTypeOfStatus(3);
    return eTypeOfStatus(mapped);
}

} // namespace

// Numbers and flags alternate in the parameter list and convert to each other implicitly, so
// swapped arguments still compile. The initializers follow the declaration order of the fields,
// not the order of the parameters.
HelperGizmoBindingHandlerBase::HelperGizmoBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel,
                                                             double firstNumber, bool firstFlag, kiv::Color gizmoColor,
                                                             double secondNumber, bool secondFlag,
                                                             std::wstring gizmoText)
    : FeaturePropertyBindingHandlerBase(handlerType, propertyLevel), firstNumber(firstNumber),
      secondNumber(secondNumber), firstFlag(firstFlag), gizmoColor(gizmoColor), secondFlag(secondFlag),
      gizmoText(std::move(gizmoText)) {}

double HelperGizmoBindingHandlerBase::getFirstNumber() { return firstNumber; }
double HelperGizmoBindingHandlerBase::getSecondNumber() { return secondNumber; }
bool HelperGizmoBindingHandlerBase::getFirstFlag() { return firstFlag; }
kiv::Color HelperGizmoBindingHandlerBase::getGizmoColor() { return gizmoColor; }
bool HelperGizmoBindingHandlerBase::getSecondFlag() { return secondFlag; }
std::wstring HelperGizmoBindingHandlerBase::getGizmoText() { return gizmoText; }
std::string HelperGizmoBindingHandlerBase::getGizmoTypeName() { return std::string(); }

// Defines constructors that differ in nothing but the class and its handler type; the level is
// element for each of them. The name is undefined again once the last class is listed.
#define QUV_GIZMO_CONSTRUCTOR(Class, type)                                                                   \
    Class::Class(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber, bool secondFlag, \
                 std::wstring gizmoText)                                                                     \
        : HelperGizmoBindingHandlerBase(type, kElement, firstNumber, firstFlag, gizmoColor, secondNumber,       \
                                        secondFlag, std::move(gizmoText)) {}

QUV_GIZMO_CONSTRUCTOR(HelperGizmoBindingHandler, eHandlerTypeHelperGizmo)
QUV_GIZMO_CONSTRUCTOR(HighlightHelperGizmoBindingHandler, eHandlerTypeHelperGizmo)
QUV_GIZMO_CONSTRUCTOR(ChordLineHelperGizmoBindingHandler, eHandlerTypeHelperGizmo)
QUV_GIZMO_CONSTRUCTOR(PVIHelperGizmoBindingHandler, eHandlerTypeHelperGizmo)
QUV_GIZMO_CONSTRUCTOR(MarkupGizmoBindingHandler, eHandlerTypeMarkup)
QUV_GIZMO_CONSTRUCTOR(PVMarkupGizmoBindingHandler, eHandlerTypePVMarkup)
QUV_GIZMO_CONSTRUCTOR(VAMarkupGizmoBindingHandler, eHandlerTypeMarkup)

#undef QUV_GIZMO_CONSTRUCTOR

Points HighlightHelperGizmoBindingHandler::getGeometryPoints(const Property& property) {
    return pointsOf(property, "_highlightPoints");
}

Points ChordLineHelperGizmoBindingHandler::getGeometryPoints(const Property& property) {
    const Points points = pointsOf(property, "_dataPoints");
    // front() and back() need at least one point, so an empty list returns early. A single point
    // is returned twice, giving a chord of zero length.
    if (points.empty()) return {};
    return {points.front(), points.back()};
}

Points PVIHelperGizmoBindingHandler::getGeometryPoints(const Property& property) {
    return pointsOf(property, "_vaPVIDataPoints");
}

// Hides the number given to the constructor, which stays in the field but is not reported by this
// accessor.
double PVIHelperGizmoBindingHandler::getFirstNumber() { return 0.0; }

Points MarkupGizmoBindingHandler::getGeometryPoints(const Property& property) {
    return pointsOf(property, "_markupDataPoints");
}

eTypeOfStatus MarkupGizmoBindingHandler::getElementStatusState(const Property& property) {
    return markupStatus(*this, property);
}

std::string MarkupGizmoBindingHandler::getGizmoTypeName() { return "MarkupGimzo"; }

Points PVMarkupGizmoBindingHandler::getGeometryPoints(const Property& property) {
    return pointsOf(property, "_pvMarkupDataPoints");
}

eTypeOfStatus PVMarkupGizmoBindingHandler::getElementStatusState(const Property& property) {
    return markupStatus(*this, property);
}

std::string PVMarkupGizmoBindingHandler::getGizmoTypeName() { return "PVMarkupGimzo"; }

Points VAMarkupGizmoBindingHandler::getGeometryPoints(const Property& property) {
    return pointsOf(property, "_vaMarkupDataPoints");
}

// The element type picks the key and the caller's table supplies the colour: type 2 looks up 5,
// type 3 looks up 4. A table without that key gives defaultDrawColor, and the lookup by find
// leaves the table unchanged.
kiv::Color VAMarkupGizmoBindingHandler::getDrawColor(const Property& property,
                                                     const std::map<eGeometryType, kiv::Color>& colors) {
    const auto found = colors.find(eGeometryType(getElementType(property) == 2 ? 5 : 4));
    return found == colors.end() ? defaultDrawColor : found->second;
}

double VAMarkupGizmoBindingHandler::getFirstNumber() { return 0.0; }

std::string VAMarkupGizmoBindingHandler::getGizmoTypeName() { return "VAMarkupGimzo"; }

} // namespace kiv::DesignGeometry
