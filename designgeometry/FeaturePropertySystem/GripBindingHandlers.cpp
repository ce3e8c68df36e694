/*
 * Turns the stored values of a property and its siblings into grip points, helper lines, element
 * ids and, for the mid-point grip, a drawn shape. Plan-view grips look up a named sibling for
 * their point, while profile-view grips take the property's own value. Grips with helper lines
 * derive their annotation points from them. The mid-point grip computes its segment anew for both
 * creating and updating, and hands it to the host's shape creator, whose returned id links the two
 * calls.
 */
#include "FeaturePropertySystem/GripBindingHandlers.h"

#include "FeaturePropertySystem/PointList.h"

#include <cmath>

namespace kiv::DesignGeometry {
namespace {

constexpr ePropertylevel kElementLevel = ePropertyLevelElement;

const kiv::Dom& siblingOf(const kiv::Platform::Properties::Property& property, const std::string& key) {
    return FeaturePropertyBindingHandlerBase::siblingValue(property, key);
}

// The list has exactly one entry whatever the property holds, so its size does not tell whether an
// id was found.
std::vector<std::string> baseIdOf(const kiv::Platform::Properties::Property& property) {
    return {siblingOf(property, "_elemId")["BaseId"].asString()};
}

std::vector<std::string> textsOf(const kiv::Dom& value) {
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const kiv::Dom& element : value.array()) texts.push_back(element.asString());
    return texts;
}

std::vector<std::vector<kiv::Vec<3, double>>> linesOf(const kiv::Dom& value) {
    std::vector<std::vector<kiv::Vec<3, double>>> lines;
    lines.reserve(value.size());
    for (const kiv::Dom& line : value.array()) lines.push_back(pointListFromDom(line));
    return lines;
}

// Joins lines into one path, dropping the first point of every line after the first as the
// presumed repeat of the previous end; the two are not compared. Lines of 3 and 2 points give 3 +
// 1 = 4 points. The empty test keeps begin() + 1 from passing end().
std::vector<kiv::Vec<3, double>> joinedLines(const std::vector<std::vector<kiv::Vec<3, double>>>& lines) {
    std::vector<kiv::Vec<3, double>> points;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        points.insert(points.end(), line.begin() + (i == 0 || line.empty() ? 0 : 1), line.end());
    }
    return points;
}

float3 toFloat3(const kiv::Vec<3, double>& point) {
    return float3(static_cast<float>(point.x()), static_cast<float>(point.y()), static_cast<float>(point.z()));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Channels are collected locally and assigned at the end, so a bad digit late in the text cannot
// leave a half-changed colour. "#009849CC" gives 0, 152, 73 and 204.
bool hexTextToColor(kiv::Color& color, const std::string& text) {
    // Capping at 10 keeps longer texts distinct from the accepted lengths 7 and 9. The length test
    // comes first, so text[0] is read only when it exists.
    const std::size_t length = text.size() < 10 ? text.size() : 10;
    if ((length != 7 && length != 9) || (text[0] != '#' && text[0] != 'x')) return false;
    std::uint8_t channels[4] = {0, 0, 0, 255};
    // i stands on the high digit of each pair, and i / 2 maps 1, 3, 5, 7 to channels 0 to 3. With
    // seven characters the loop ends after channel 2 and alpha keeps its 255.
    for (std::size_t i = 1; i + 1 < length; i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    color = kiv::Color{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

GripBindingHandler::GripBindingHandler() : GripBindingHandlerBase(eHandlerTypeGrip, kElementLevel, gripColor) {}

std::vector<kiv::Vec<3, double>> GripBindingHandler::getGeometryPoints(const Property& property) {
    return {pointFromDom(siblingOf(property, "_gripPoint"))};
}

std::string GripBindingHandler::getGripTypeName() { return "GeometryPointGrip"; }

std::vector<std::string> GripBindingHandler::getElementsIds(const Property& property) { return baseIdOf(property); }

MidPointGripBindingHandler::MidPointGripBindingHandler()
    : GripBindingHandlerBase(eHandlerTypeGrip, kElementLevel, gripColor) {}

std::vector<kiv::Vec<3, double>> MidPointGripBindingHandler::getGeometryPoints(const Property& property) {
    return {pointFromDom(siblingOf(property, "_midMarkupPt"))};
}

std::string MidPointGripBindingHandler::getGripTypeName() { return "MidPointGrip"; }

std::vector<std::string> MidPointGripBindingHandler::getElementsIds(const Property& property) {
    return baseIdOf(property);
}

// Swaps the largest component with its cyclic successor, negates one and zeroes the third, so the
// dot product cancels. Direction (1, 0, 2) has i = 2 and gives (-2, 0, 1). Choosing the largest
// component keeps the result nonzero for every finite nonzero direction; the result is not
// normalized.
float3 MidPointGripBindingHandler::perpendicularVector(const float3& direction) {
    const float ax = std::fabs(direction.x());
    const float ay = std::fabs(direction.y());
    const float az = std::fabs(direction.z());
    const int i = ax > ay && ax > az ? 0 : (ay > az ? 1 : 2);
    float3 normal;
    normal[i] = direction[(i + 1) % 3];
    normal[(i + 1) % 3] = -direction[i];
    normal[(i + 2) % 3] = 0.0f;
    return normal;
}

void MidPointGripBindingHandler::computeMidPointGripSegment(const Property& property,
                                                            IFeaturePropertyGripShapeCreator& creator, float size,
                                                            float3& start, float3& end) {
    const float3 direction = toFloat3(pointFromDom(siblingOf(property, "_midMarkupPtDir")));
    const float3 normal = perpendicularVector(direction);
    // A missing direction reads as the origin, its normal has length 0, and the division gives
    // NaN, which the test on half below catches.
    const float slope = normal.z() / normal.length();
    float3 mid = toFloat3(pointFromDom(siblingOf(property, "_midMarkupPt")));
    // Without x and y there is no place to ask the elevation for, so the whole point becomes the
    // origin. Its z is then 0 and the elevation lookup is skipped.
    if (std::isnan(mid.x()) && std::isnan(mid.y())) mid = float3();
    if (std::isnan(mid.z())) mid.z() = creator.getElevationAt(mid) + 0.75f;
    float half = size * 0.18763883f;
    // A slope of 0 would collapse the segment to a point, so the unscaled half is kept. The slope
    // is signed: direction (0, 1, 0) gives -1, which puts start above end.
    if (slope != 0.0f && !std::isnan(slope)) half = slope * half;
    start = float3(mid.x(), mid.y(), mid.z() - half);
    end = float3(mid.x(), mid.y(), mid.z() + half);
}

// The parse result is ignored on purpose of the preset value: a colorText that does not parse
// gives black with alpha 0.
kiv::Color MidPointGripBindingHandler::segmentColor() const {
    kiv::Color parsed{0, 0, 0, 0};
    hexTextToColor(parsed, colorText);
    return parsed;
}

const std::string MidPointGripBindingHandler::createShape(const Property& property,
                                                          std::shared_ptr<IFeaturePropertyGripShapeCreator> creator,
                                                          float size) {
    // The segment computation may ask the creator for an elevation, so the null test must come
    // first.
    if (!creator) return std::string();
    float3 start;
    float3 end;
    computeMidPointGripSegment(property, *creator, size, start, end);
    std::string id;
    // The empty last argument asks for a new shape. The radius factor is twice the half-length
    // factor, so an unscaled segment has a radius equal to its full length.
    creator->createSegmentShape(id, start, end, size * 0.37527767f, segmentColor(), 10, std::string());
    return id;
}

bool MidPointGripBindingHandler::updateShape(std::string id, const Property& property,
                                             std::shared_ptr<IFeaturePropertyGripShapeCreator> creator, float size) {
    if (!creator) return false;
    float3 start;
    float3 end;
    computeMidPointGripSegment(property, *creator, size, start, end);
    std::string answered;
    creator->createSegmentShape(answered, start, end, size * 0.37527767f, segmentColor(), 10, id);
    // Success means that the creator answered with the id it was given; a different id, or none
    // for a nonempty one, counts as failure.
    return answered == id;
}

PIGripBindingHandler::PIGripBindingHandler() : GripBindingHandlerBase(eHandlerTypeGrip, kElementLevel, gripColor) {}

std::vector<kiv::Vec<3, double>> PIGripBindingHandler::getGeometryPoints(const Property& property) {
    return {pointFromDom(siblingOf(property, "_piGrip"))};
}

// Goes through the virtual getHelperLines, so overriding that method changes these points too.
std::vector<kiv::Vec<3, double>> PIGripBindingHandler::getAnnoPoints(const Property& property) {
    return joinedLines(getHelperLines(property));
}

std::string PIGripBindingHandler::getGripTypeName() { return "PIGrip"; }

std::vector<std::vector<kiv::Vec<3, double>>> PIGripBindingHandler::getHelperLines(const Property& property) {
    return linesOf(siblingOf(property, "_piGripHelperLines"));
}

std::vector<std::string> PIGripBindingHandler::getElementsIds(const Property& property) {
    return textsOf(siblingOf(property, "_groupElemIds"));
}

PVGripBindingHandler::PVGripBindingHandler() : PVGripBindingHandlerBase(eHandlerTypePVGrip, kElementLevel) {}

// Reading the own value instead of a named sibling lets one handler serve several properties.
std::vector<kiv::Vec<3, double>> PVGripBindingHandler::getGeometryPoints(const Property& property) {
    return {pointFromDom(property.getValue())};
}

std::string PVGripBindingHandler::getGripTypeName() { return "PVGeometryPointGrip"; }

std::vector<std::string> PVGripBindingHandler::getElementsIds(const Property& property) { return baseIdOf(property); }

PVPVIGripBindingHandler::PVPVIGripBindingHandler() : PVGripBindingHandlerBase(eHandlerTypePVGrip, kElementLevel) {}

std::vector<kiv::Vec<3, double>> PVPVIGripBindingHandler::getGeometryPoints(const Property& property) {
    return {pointFromDom(property.getValue())};
}

std::vector<kiv::Vec<3, double>> PVPVIGripBindingHandler::getAnnoPoints(const Property& property) {
    return joinedLines(getHelperLines(property));
}

std::string PVPVIGripBindingHandler::getGripTypeName() { return "PVPIGrip"; }

std::vector<std::vector<kiv::Vec<3, double>>> PVPVIGripBindingHandler::getHelperLines(const Property& property) {
    return linesOf(siblingOf(property, "_pvPVIGripPointHelperLines"));
}

std::vector<std::string> PVPVIGripBindingHandler::getElementsIds(const Property& property) {
    return textsOf(siblingOf(property, "_groupElemIds"));
}

} // namespace kiv::DesignGeometry
