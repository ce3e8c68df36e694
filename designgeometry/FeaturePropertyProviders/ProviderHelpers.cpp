#include "FeaturePropertyProviders/ProviderHelpers.h"

#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "RuxoAlignment/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;
using RuxoAlignmentCDG::Point2d;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kSeparator = " - ";

const kiv::Dom& elemIdOf(const kiv::Platform::Properties::PropertyList& list) {
    return list.getPropertyValue("_elemId");
}

// Calls `each` for every " - " part of `key` (the whole key when it has no separator).
template <typename Each>
void forEachPart(std::string_view key, Each&& each) {
    std::size_t start = 0;
    while (true) {
        const std::size_t found = key.find(kSeparator, start);
        each(key.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start));
        if (found == std::string_view::npos) return;
        start = found + kSeparator.size();
    }
}

} // namespace

double closedArea2D(const RuxoAlignmentCDG::HAlignment& alignment) {
    if (alignment.isClosedGeometry()) return alignment.getArea2D();
    RuxoAlignmentCDG::HCurve first, last;
    if (!alignment.getFirstConnectedCurve(first) || !alignment.getLastConnectedCurve(last)) return 0.0;
    if (!first.isValid() || !last.isValid()) return 0.0;
    // The straight line from the last curve's end to the first curve's start closes the outline;
    // it joins both ends by construction, so adding it to a copy could only fail on a line that
    // is no line. The library's area of an open chain is already the area closed by that chord,
    // so no copy of the alignment is made.
    const RuxoAlignmentCDG::RuxoLine closing(last.getEndPoint(), first.getStartPoint());
    if (!closing.isValid()) return 0.0;
    return alignment.getArea2D();
}

bool polygonCentroid(std::vector<kiv::Vec<2, double>> points, kiv::Vec<2, double>& out) {
    kiv::GeometryBuffer buffer(kiv::GeometryBuffer::kPolygonFigure, kiv::GeometryBuffer::Dimensionality2D, false);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) buffer.MoveTo(points[i].x(), points[i].y(), 0.0);
        else buffer.LineTo(points[i].x(), points[i].y(), 0.0);
    }
    buffer.CloseFigure();
    points.clear();
    double x = kNaN, y = kNaN, z = kNaN;
    if (!buffer.Centroid(kiv::GeometryBuffer::kAreaCentroid, x, y, z, false)) return false;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    out = kiv::Vec<2, double>(x, y);
    return true;
}

std::vector<std::string> domToStrings(const kiv::Dom& value) {
    std::vector<std::string> texts;
    if (!value.isArray()) return texts;
    texts.reserve(value.size());
    for (const kiv::Dom& element : value.array()) texts.push_back(element.asString());
    return texts;
}

std::vector<kiv::Dom> changedElementIds(const kiv::Dom& changeInfo) {
    std::vector<kiv::Dom> ids;
    for (const char* member : {Keys::ResyncWithChangeInfoDom_Added, Keys::ResyncWithChangeInfoDom_Modified}) {
        for (const std::string& guid : domToStrings(changeInfo[member])) ids.push_back(GetElemIdDom(guid));
    }
    return ids;
}

bool isJunctionPart(std::string_view key, std::string_view guid) {
    if (guid.empty()) return false;
    bool found = false;
    forEachPart(key, [&](std::string_view part) { found = found || part == guid; });
    return found;
}

bool isGuidToken(std::string_view base, std::string_view sub, std::string_view guid) {
    if (guid.empty()) return false;
    return base == guid || sub == guid || isJunctionPart(base, guid);
}

bool isMatchGuid(const std::shared_ptr<kiv::Platform::Properties::PropertyList>& list, const std::string& guid) {
    if (!list || guid.empty()) return false;
    const kiv::Dom& id = elemIdOf(*list);
    return isGuidToken(id[Keys::BaseId].textView(), id[Keys::SubId].textView(), guid);
}

void removePropertyListsOfGuid(PropertyListVector& lists, const std::string& guid) {
    // Released once the vector is consistent again: a list's teardown may reach back into it.
    PropertyListVector released;
    const auto kept = std::stable_partition(lists.begin(), lists.end(),
                                            [&](const auto& list) { return !isMatchGuid(list, guid); });
    released.assign(std::make_move_iterator(kept), std::make_move_iterator(lists.end()));
    lists.erase(kept, lists.end());
}

void piHelperLineFactors(const kiv::Vec<2, double>& u, const kiv::Vec<2, double>& w, const kiv::Vec<2, double>& m,
                         double& t, double& v) {
    using RuxoAlignmentCDG::MathUtils::fuzzyZero;
    constexpr double kDegrees = 57.29577951308232;
    constexpr double kRadians = 0.017453292519943295;
    t = v = 0.0;
    double a = std::atan2(u.x(), u.y()) * kDegrees;
    double b = std::atan2(w.x(), w.y()) * kDegrees;
    if (a < 0) a += 360.0;
    if (b < 0) b += 360.0;
    double delta = std::abs(a - b);
    if (delta > 180.0) delta = 360.0 - delta;
    const double c = std::cos(delta / 2.0 * kRadians);
    if (fuzzyZero(c, 1e-4)) return;
    const double lu = u.length(), lw = w.length(), lm = m.length();
    const double h = std::abs(lm / c);
    if (!fuzzyZero(lu, 1e-4)) t = lm >= lu ? 0.8 : h / lu;
    if (!fuzzyZero(lw, 1e-4)) v = lm >= lw ? 0.8 : h / lw;
}

PIGripInfo makePIGripInfo(const RuxoAlignmentCDG::HPI& pi) {
    PIGripInfo info;
    info.piPoint = kiv::Vec<3, double>(0.0, 0.0, 0.0);
    Point2d p, start, end, mid;
    std::vector<std::string> guids;
    // Asked in this order, up to the first query that fails; the guids got by then still count.
    bool complete = pi.getHPIPoint(p) && pi.getStartPoint(start) && pi.getEndPoint(end);
    if (complete && !pi.getGuids(guids)) {
        guids.clear();
        complete = false;
    }
    complete = complete && pi.getMidPoint(mid);
    if (complete) {
        double t = 0.0, v = 0.0;
        const Point2d u = start - p, w = end - p;
        piHelperLineFactors(u, w, mid - p, t, v);
        const auto flat = [](const Point2d& q) { return kiv::Vec<3, double>(q.x(), q.y(), kNaN); };
        info.piPoint = flat(p);
        info.helperLines.push_back({flat(p + t * u), flat(p)});
        info.helperLines.push_back({flat(p), flat(p + v * w)});
    }
    info.elemId = GetElemIdDom(guids.empty() ? std::string() : guids.front());
    info.groupElemIds = guids;
    return info;
}

MarkupChange markupChangeOf(const kiv::Platform::Properties::PropertyList& list,
                            const kiv::Platform::Properties::Property& points) {
    MarkupChange change;
    change.elemId = list.getPropertyValue("_elemId").asInt(0);
    change.previousPoints = points.getValue();
    change.markupLength = list.getProperty("_markuplength") ? list.getPropertyValue("_markuplength").asDouble(0.0) : 0.0;
    return change;
}

Points3 chainMarkupChanges(const std::vector<MarkupChange>& changes,
                           const std::function<bool(const Point3&, const Point3&)>& joins, double& lengths) {
    Points3 points;
    lengths = 0.0;
    for (const MarkupChange& change : changes) {
        const Points3 entry = pointsFromDom(change.previousPoints, {});
        if (entry.size() < 2) continue;
        if (points.empty()) {
            points = entry;
        } else if (joins(points.back(), entry.front())) {
            points.insert(points.end(), entry.begin() + 1, entry.end());
        } else {
            continue;
        }
        lengths += change.markupLength;
    }
    return points;
}

bool elementIdKey(const kiv::Dom& id, std::string& key) {
    if (!id.isObject() || id.size() != 2) return false;
    const kiv::Dom& base = id[Keys::BaseId];
    const kiv::Dom& sub = id[Keys::SubId];
    if (!base.isString() || !sub.isString()) return false;
    const std::string_view baseText = base.textView();
    key = std::to_string(baseText.size());
    key += ':';
    key += baseText;
    key += sub.textView();
    return true;
}

std::string guidElementKey(const std::string& guid) {
    std::string key = std::to_string(guid.size());
    key += ':';
    key += guid;
    return key;
}

PropertyListIndex::PropertyListIndex(PropertyListVectorPtr given) : lists(std::move(given)) {}

void PropertyListIndex::index(std::size_t position) {
    const auto& list = (*lists)[position];
    if (!list) return;
    const kiv::Dom& id = elemIdOf(*list);
    std::string key;
    if (elementIdKey(id, key)) byElemId.emplace(std::move(key), position);
    const std::string_view base = id[Keys::BaseId].textView();
    const std::string_view sub = id[Keys::SubId].textView();
    const bool typed = list->getProperty("_type") != nullptr;
    const auto add = [&](std::string_view token) {
        if (token.empty()) return;
        if (typed) byGuidTyped.emplace(std::string(token), position);
        byGuid.emplace(std::string(token), position);
    };
    add(sub);
    add(base);
    forEachPart(base, add);
}

void PropertyListIndex::build() {
    byElemId.clear();
    byGuid.clear();
    byGuidTyped.clear();
    knownSize = lists ? lists->size() : 0;
    built = true;
    for (std::size_t i = 0; i < knownSize; ++i) index(i);
}

std::size_t PropertyListIndex::findByElemId(const kiv::Dom& id) {
    if (!lists) return npos;
    std::string key;
    if (!elementIdKey(id, key)) {
        for (std::size_t i = 0; i < lists->size(); ++i) {
            if ((*lists)[i] && elemIdOf(*(*lists)[i]) == id) return i;
        }
        return npos;
    }
    // An id of the usual form equals exactly the ids of that form with the same texts.
    const std::string_view base = id[Keys::BaseId].textView(), sub = id[Keys::SubId].textView();
    const auto sameId = [&](const std::shared_ptr<PropertyList>& list) {
        if (!list) return false;
        const kiv::Dom& other = elemIdOf(*list);
        if (!other.isObject() || other.size() != 2) return false;
        const kiv::Dom& otherBase = other[Keys::BaseId];
        const kiv::Dom& otherSub = other[Keys::SubId];
        return otherBase.isString() && otherSub.isString() && otherBase.textView() == base &&
               otherSub.textView() == sub;
    };
    if (!built && walks < kWalksBeforeIndex) {
        ++walks;
        for (std::size_t i = 0; i < lists->size(); ++i) {
            if (sameId((*lists)[i])) return i;
        }
        return npos;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!built || knownSize != lists->size()) build();
        const auto found = byElemId.find(key);
        if (found == byElemId.end()) return npos;
        const std::size_t position = found->second;
        if (position < lists->size() && sameId((*lists)[position])) return position;
        built = false;
    }
    return npos;
}

std::size_t PropertyListIndex::findByGuid(const std::string& guid, bool preferElementLists) {
    if (!lists || guid.empty()) return npos;
    if (!built && walks < kWalksBeforeIndex) {
        ++walks;
        std::size_t any = npos;
        for (std::size_t i = 0; i < lists->size(); ++i) {
            if (!isMatchGuid((*lists)[i], guid)) continue;
            if (!preferElementLists || (*lists)[i]->getProperty("_type")) return i;
            if (any == npos) any = i;
        }
        return any;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!built || knownSize != lists->size()) build();
        std::size_t position = npos;
        if (preferElementLists) {
            const auto typed = byGuidTyped.find(guid);
            if (typed != byGuidTyped.end()) position = typed->second;
        }
        if (position == npos) {
            const auto found = byGuid.find(guid);
            if (found == byGuid.end()) return npos;
            position = found->second;
        }
        if (position < lists->size() && isMatchGuid((*lists)[position], guid)) return position;
        built = false;
    }
    return npos;
}

void PropertyListIndex::append(const std::shared_ptr<PropertyList>& list) {
    if (!lists) return;
    const bool current = built && knownSize == lists->size();
    lists->push_back(list);
    if (!current) {
        built = false;
        return;
    }
    knownSize = lists->size();
    index(knownSize - 1);
}

} // namespace kiv::DesignGeometry

namespace kiv::DesignGeometry {

PropertyListIndex* PassIndexes::indexFor(const PropertyListVectorPtr& lists) {
    if (depth == 0 || !lists) return nullptr;
    for (const auto& index : indexes) {
        if (index->vector() == lists) return index.get();
    }
    indexes.push_back(std::make_unique<PropertyListIndex>(lists));
    return indexes.back().get();
}

void PassIndexes::invalidate(const PropertyListVectorPtr& lists) {
    for (const auto& index : indexes) {
        if (index->vector() == lists) index->invalidate();
    }
}

void appendPropertyList(PassIndexes& indexes, const PropertyListVectorPtr& lists,
                        const std::shared_ptr<kiv::Platform::Properties::PropertyList>& list) {
    if (!lists) return;
    if (PropertyListIndex* index = indexes.indexFor(lists)) index->append(list);
    else lists->push_back(list);
}

} // namespace kiv::DesignGeometry
