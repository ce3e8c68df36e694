#include "FeaturePropertyProviders/PropertyValueRecords.h"

#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"

#include <cmath>

namespace kiv::DesignGeometry {

namespace {

// A value that JSON text writes as null: Null itself and the non-finite doubles.
bool writesNull(const kiv::Dom& value) {
    // JSON has no NaN or infinity. Treating them as null lets a point with a NaN coordinate equal
    // itself, which the == of doubles would deny.
    return value.isNull() || (value.isDouble() && !std::isfinite(value.asDouble()));
}

// Whether two values write the same JSON text. Only a "same" answer has to be certain: a
// "differs" merely sets a value again. Texts are compared byte by byte (the writer's replacement
// of invalid UTF-8 aside).
bool sameJsonText(const kiv::Dom& a, const kiv::Dom& b) {
    if (writesNull(a) || writesNull(b)) return writesNull(a) && writesNull(b);
    switch (a.kind()) {
    case kiv::Dom::Kind::Bool: return b.isBool() && a.asBool() == b.asBool();
    case kiv::Dom::Kind::Int:
    case kiv::Dom::Kind::UInt: return b.isInt() && a == b;
    case kiv::Dom::Kind::Double: {
        // Doubles print as their shortest round trip: equal texts are equal values, signs included.
        if (!b.isDouble()) return false;
        const double x = a.asDouble(), y = b.asDouble();
        // 0.0 and -0.0 are equal under == but print differently, so the sign is compared as well.
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case kiv::Dom::Kind::String: return b.isString() && a.asString() == b.asString();
    case kiv::Dom::Kind::Array: {
        if (!b.isArray() || a.size() != b.size()) return false;
        const auto left = a.array(), right = b.array();
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (!sameJsonText(left[i], right[i])) return false;
        }
        return true;
    }
    case kiv::Dom::Kind::Object: {
        // Members print in stored order.
        if (!b.isObject() || a.size() != b.size()) return false;
        const auto left = a.objects(), right = b.objects();
        for (std::size_t i = 0; i < left.size(); ++i) {
            // The same members stored in another order count as different.
            if (left[i].first != right[i].first || !sameJsonText(left[i].second, right[i].second)) return false;
        }
        return true;
    }
    default: return false;
    }
}

} // namespace

kiv::Dom GetElemIdDom(const std::string& guid) {
    kiv::Dom id = kiv::Dom::Object();
    id[FeaturePropertyKeys::BaseId] = guid;
    id[FeaturePropertyKeys::SubId] = std::string();
    return id;
}

// The pair holds the sub id first, so its second part becomes the base id. Both are written as
// unsigned numbers, where the guid form above writes strings.
kiv::Dom GetElemIdDom(const kiv::DesignGeom::DesignGeomElementID& elementId) {
    kiv::Dom id = kiv::Dom::Object();
    id[FeaturePropertyKeys::BaseId] = static_cast<unsigned int>(elementId.second);
    id[FeaturePropertyKeys::SubId] = static_cast<unsigned int>(elementId.first);
    return id;
}

kiv::Dom ValueAnnoData::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

// An empty prefix or suffix is left out instead of being written as an empty string.
void ValueAnnoData::writeDom(kiv::Dom& out) const {
    out["_value"] = value;
    if (!prefix.empty()) out["_prefix"] = prefix;
    if (!suffix.empty()) out["_suffix"] = suffix;
    out["_annoPts"] = pointsToDom(annoPts);
}

// Reads the form written above. A null _value becomes an empty string, so the clue's value is not
// Null after reading.
ClueInfo readClueInfo(const kiv::Dom& value) {
    ClueInfo clue;
    const kiv::Dom& shown = value["_value"];
    clue.value = shown.isNull() ? kiv::Dom(std::string()) : shown;
    clue.prefix = value["_prefix"].asString();
    clue.suffix = value["_suffix"].asString();
    clue.annoPts = pointListFromDom(value["_annoPts"]);
    return clue;
}

kiv::Dom GripAtElementInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

void GripAtElementInfo::writeDom(kiv::Dom& out) const {
    out["_elemId"] = elemId;
    out["_prevElemId"] = prevElemId;
    out["_nextElemId"] = nextElemId;
    out["_gripPoint"] = pointToDom(gripPoint);
}

kiv::Dom PIGripInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

// _piGrip is also the mark by which the PI distance provider finds its grip lists, so the name has
// to match there.
void PIGripInfo::writeDom(kiv::Dom& out) const {
    out["_elemId"] = elemId;
    out["_groupElemIds"] = stringsToDom(groupElemIds);
    out["_piGripHelperLines"] = pointListsToDom(helperLines);
    out["_piGrip"] = pointToDom(piPoint);
}

// Plain numbers may differ by up to 1e-9, since the squared difference is held against 1e-18: a
// gap of 5e-10 gives 2.5e-19 and counts as the same, 2e-9 gives 4e-18 and does not. Numbers inside
// arrays and objects get no such tolerance.
bool isSamePropertyValue(const kiv::Dom& current, const kiv::Dom& candidate) {
    if (current.isArray() || current.isObject()) return sameJsonText(current, candidate);
    if (current.isNumber() && candidate.isNumber()) {
        // Integers are compared as they are, because large ones could lose digits as doubles.
        if (current.isInt() && candidate.isInt()) return current == candidate;
        const double difference = current.asDouble() - candidate.asDouble();
        // A NaN difference fails this test, so such a value counts as changed.
        return difference * difference <= 1e-18;
    }
    if (current.isNull() || candidate.isNull()) return current.isNull() && candidate.isNull();
    if (current.kind() != candidate.kind()) return false;
    if (current.isBool()) return current.asBool() == candidate.asBool();
    return current.asString() == candidate.asString();
}

kiv::Dom pointsToDom(const Points3& points) {
    kiv::Dom dom;
    // Making the array first means that an empty list gives an empty array instead of Null.
    dom.toArray().reserve(points.size());
    for (const Point3& point : points) dom.append(pointToDom(point));
    return dom;
}

kiv::Dom pointListsToDom(const std::vector<Points3>& lists) {
    kiv::Dom dom;
    dom.toArray().reserve(lists.size());
    for (const Points3& points : lists) dom.append(pointsToDom(points));
    return dom;
}

kiv::Dom stringsToDom(const std::vector<std::string>& texts) {
    kiv::Dom dom;
    dom.toArray().reserve(texts.size());
    for (const std::string& text : texts) dom.append(kiv::Dom(text));
    return dom;
}

kiv::Dom boolToDom(bool value) { return kiv::Dom(value); }

kiv::Dom classFeatureIdToDom(const kiv::ClassFeatureID& id) { return id.toDom(); }

bool classFeatureIdFromDom(const kiv::Dom& value, kiv::ClassFeatureID& id) { return id.fromDom(value); }

// The defaults stay at the front and the points read are appended: one default and two elements
// give three points.
Points3 pointsFromDom(const kiv::Dom& value, const Points3& defaults) {
    Points3 points = defaults;
    points.reserve(defaults.size() + value.size());
    for (const kiv::Dom& element : value.array()) points.push_back(pointFromDom(element));
    return points;
}

// Anything but an array of exactly three elements gives the whole default point, so [1, 2] does.
// With three elements, each coordinate has its own fallback.
Point3 pointFromDom(const kiv::Dom& value, const Point3& defaultPoint) {
    if (!value.isArray() || value.size() != 3) return defaultPoint;
    return Point3(value[0].asDouble(defaultPoint.x()), value[1].asDouble(defaultPoint.y()),
                  value[2].asDouble(defaultPoint.z()));
}

// All or nothing: one element that is not a string, as in ["a", 3], returns the defaults. An empty
// array gives an empty result, not the defaults.
std::vector<std::string> stringsFromDom(const kiv::Dom& value, const std::vector<std::string>& defaults) {
    if (!value.isArray()) return defaults;
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const kiv::Dom& element : value.array()) {
        if (!element.isString()) return defaults;
        texts.push_back(element.asString());
    }
    return texts;
}

// Keeps order and duplicates, one id for each guid.
std::vector<kiv::Dom> elementIdsOfGuids(const std::vector<std::string>& guids) {
    std::vector<kiv::Dom> ids;
    ids.reserve(guids.size());
    for (const std::string& guid : guids) ids.push_back(GetElemIdDom(guid));
    return ids;
}

} // namespace kiv::DesignGeometry
