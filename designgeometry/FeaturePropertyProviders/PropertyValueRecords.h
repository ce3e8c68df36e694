// The value records that providers publish and binding handlers read back, with their Dom forms:
// element ids {"BaseId", "SubId"}, annotations (clues), angle annotations, grips at element
// joints and PI grips; the tolerant comparison that decides whether a published value changed;
// and the small Dom conversions the providers share. Reading never fails: malformed values give
// the fallbacks said at each function.
#pragma once

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"

#include <string>
#include <vector>

namespace kiv::DesignGeometry {

using Point3 = kiv::Vec<3, double>;
using Points3 = std::vector<Point3>;

// {"BaseId": guid, "SubId": ""}.
kiv::Dom GetElemIdDom(const std::string& guid);
// {"BaseId": the id's second word, "SubId": its first word}, both unsigned numbers.
kiv::Dom GetElemIdDom(const kiv::DesignGeom::DesignGeomElementID& id);

// An annotation: a value (a text or a number) with optional texts around it, and where it is
// drawn. A new one has a null value, empty texts and no points.
struct ValueAnnoData {
    kiv::Dom value;
    std::string prefix;
    std::string suffix;
    Points3 annoPts;

    // {"_value", "_prefix" and "_suffix" when not empty, "_annoPts"}.
    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;
};
using ClueInfo = ValueAnnoData;

// "_value" (null reads as the empty text), "_prefix" and "_suffix" as texts, "_annoPts" as a
// point list.
ClueInfo readClueInfo(const kiv::Dom& value);

using AngleAnnotation = AngleAnnoData;

// A grip where two elements meet: {"_elemId", "_prevElemId", "_nextElemId", "_gripPoint"}.
struct GripAtElementInfo {
    kiv::Dom elemId;
    std::string prevElemId;
    std::string nextElemId;
    Point3 gripPoint;

    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;
};

// A grip at a PI: {"_elemId", "_groupElemIds", "_piGripHelperLines", "_piGrip"}.
struct PIGripInfo {
    kiv::Dom elemId;
    std::vector<std::string> groupElemIds;
    Point3 piPoint;
    std::vector<Points3> helperLines;

    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;
};

// Whether a published value `current` may stay for `candidate`. Arrays and objects: their JSON
// texts are equal (compared without writing them out). Numbers: within 1e-9 of each other, the
// kind of number aside. Bools and texts: equal. Null only matches Null, and values of other
// different kinds never match.
bool isSamePropertyValue(const kiv::Dom& current, const kiv::Dom& candidate);

// Conversions shared by the providers.
kiv::Dom pointsToDom(const Points3& points);
kiv::Dom pointListsToDom(const std::vector<Points3>& lists);
kiv::Dom stringsToDom(const std::vector<std::string>& texts);
kiv::Dom boolToDom(bool value);
kiv::Dom classFeatureIdToDom(const kiv::ClassFeatureID& id);
// False, `id` unchanged, when the value is no feature id.
bool classFeatureIdFromDom(const kiv::Dom& value, kiv::ClassFeatureID& id);
// The default list, then one point per element of an array: an array of exactly three values
// gives them read as numbers (default 0), anything else the origin.
Points3 pointsFromDom(const kiv::Dom& value, const Points3& defaults);
// An array of exactly three values gives them read as numbers with the default's coordinates
// as defaults; anything else the default point.
Point3 pointFromDom(const kiv::Dom& value, const Point3& defaultPoint);
// The texts of an array of texts; anything else gives the default list.
std::vector<std::string> stringsFromDom(const kiv::Dom& value, const std::vector<std::string>& defaults);
// GetElemIdDom of each guid, in order.
std::vector<kiv::Dom> elementIdsOfGuids(const std::vector<std::string>& guids);

} // namespace kiv::DesignGeometry
