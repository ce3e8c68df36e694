/*
 * Turns alignment geometry and published property lists into the values that grip and markup
 * providers need, and finds lists again by element id or curve guid. Everything on matching rests
 * on one text form: a grip's "BaseId" joins two curve guids with " - ", and isGuidToken,
 * PropertyListIndex::index and GripSweep::junctionKeys have to agree on it. Inside a
 * PassIndexes::Scope, look-ups and appends go through a PropertyListIndex, which walks the vector
 * at first, then builds maps and checks their hits against the vector. When the outermost scope
 * ends the indexes drop their hold but keep their maps, and a later pass compares them with the
 * vector before using them. GripSweep remembers its last result in the same way, by object
 * identity and revision.
 */
#include "FeaturePropertyProviders/ProviderHelpers.h"

#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "RuxoAlignment/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;
using RuxoAlignmentCDG::Point2d;

namespace {

// Serves as the "not written" start value of the centroid and as the z of plan points, which have
// no height.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The spaces belong to the separator, so a guid with plain hyphens stays one part.
constexpr std::string_view kSeparator = " - ";

const kiv::Dom& elemIdOf(const kiv::Platform::Properties::PropertyList& list) {
    return list.getPropertyValue("_elemId");
}

// Calls `each` for every " - " part of `key` (the whole key when it has no separator).
template <typename Each>
void forEachPart(std::string_view key, Each&& each) {
    // A separator at either end yields an empty part: " - g1" gives "" and "g1", and "g1 - " gives
    // "g1" and "". In the second case start equals the key's size, which substr still accepts.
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
    // Only an open alignment gets here. Both end curves must exist and be valid before their
    // points are used for the chord.
    RuxoAlignmentCDG::HCurve first, last;
    if (!alignment.getFirstConnectedCurve(first) || !alignment.getLastConnectedCurve(last)) return 0.0;
    if (!first.isValid() || !last.isValid()) return 0.0;
    // The straight line from the last curve's end to the first curve's start closes the outline;
    // it joins both ends by construction, so adding it to a copy could only fail on a line that
    // is no line. The library's area of an open chain is already the area closed by that chord,
    // so no copy of the alignment is made.
    const RuxoAlignmentCDG::RuxoLine closing(last.getEndPoint(), first.getStartPoint());
    // The chord is made only for this test: when the chain's end and start allow no valid line,
    // the result is 0 instead of the library's area.
    if (!closing.isValid()) return 0.0;
    return alignment.getArea2D();
}

// The points become one figure in the buffer: the first opens it, each later one adds a side, and
// CloseFigure supplies the side back to the start, so the first point need not be repeated at the
// end.
bool polygonCentroid(std::vector<kiv::Vec<2, double>> points, kiv::Vec<2, double>& out) {
    kiv::GeometryBuffer buffer(kiv::GeometryBuffer::kPolygonFigure, kiv::GeometryBuffer::Dimensionality2D, false);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) buffer.MoveTo(points[i].x(), points[i].y(), 0.0);
        else buffer.LineTo(points[i].x(), points[i].y(), 0.0);
    }
    buffer.CloseFigure();
    points.clear();
    // Starting from NaN means that a call which reports success without writing x or y is still
    // rejected by the finite test below. z is not looked at.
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

// A guid named under both members gives two ids, as nothing is merged here. A member that is not
// an array adds none.
std::vector<kiv::Dom> changedElementIds(const kiv::Dom& changeInfo) {
    std::vector<kiv::Dom> ids;
    for (const char* member : {Keys::ResyncWithChangeInfoDom_Added, Keys::ResyncWithChangeInfoDom_Modified}) {
        for (const std::string& guid : domToStrings(changeInfo[member])) ids.push_back(GetElemIdDom(guid));
    }
    return ids;
}

bool isJunctionPart(std::string_view key, std::string_view guid) {
    // The end joints of an open chain, such as " - g1", have an empty part, which an empty guid
    // would otherwise match.
    if (guid.empty()) return false;
    bool found = false;
    forEachPart(key, [&](std::string_view part) { found = found || part == guid; });
    return found;
}

bool isGuidToken(std::string_view base, std::string_view sub, std::string_view guid) {
    if (guid.empty()) return false;
    // The whole-text test on the base also covers a guid that itself contains " - ", which
    // splitting would break up. The sub id is compared whole only. PropertyListIndex::index files
    // lists under these same tokens, so a change here needs the same change there.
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
    // The stable partition moves the matching lists to the tail without disturbing the order of
    // the rest.
    const auto kept = std::stable_partition(lists.begin(), lists.end(),
                                            [&](const auto& list) { return !isMatchGuid(list, guid); });
    // Moving the tail out leaves null pointers behind, so the erase below destroys no list. The
    // lists go when `released` leaves scope, after the vector has its final size.
    released.assign(std::make_move_iterator(kept), std::make_move_iterator(lists.end()));
    lists.erase(kept, lists.end());
}

// With u = (-3, 0), w = (0, 4) and m of length 1, the angles are 270 and 0, delta folds from 270
// to 90, c is cos 45 = 0.707 and h is 1.414. That gives t = 1.414 / 3 = 0.471 and v = 1.414 / 4 =
// 0.354.
void piHelperLineFactors(const kiv::Vec<2, double>& u, const kiv::Vec<2, double>& w, const kiv::Vec<2, double>& m,
                         double& t, double& v) {
    using RuxoAlignmentCDG::MathUtils::fuzzyZero;
    constexpr double kDegrees = 57.29577951308232;
    constexpr double kRadians = 0.017453292519943295;
    t = v = 0.0;
    // With x passed first, the angle is measured from the y axis. Both arms are measured alike and
    // only their difference is used, so the choice of axis does not matter.
    double a = std::atan2(u.x(), u.y()) * kDegrees;
    double b = std::atan2(w.x(), w.y()) * kDegrees;
    if (a < 0) a += 360.0;
    if (b < 0) b += 360.0;
    double delta = std::abs(a - b);
    // Takes the smaller of the two angles between the arms, so delta / 2 is at most 90 degrees and
    // c is not negative beyond rounding.
    if (delta > 180.0) delta = 360.0 - delta;
    const double c = std::cos(delta / 2.0 * kRadians);
    // Arms that point in opposite directions give a delta near 180 and a cosine near 0. Both
    // factors then stay 0 rather than growing without bound.
    if (fuzzyZero(c, 1e-4)) return;
    const double lu = u.length(), lw = w.length(), lm = m.length();
    // A line square to the bisector at distance lm from the PI crosses an arm at lm / c from the
    // PI. Dividing by the arm's length turns that into a fraction of the arm.
    const double h = std::abs(lm / c);
    // An arm of almost no length keeps the factor 0, which avoids the division. When the mid point
    // is at least as far away as the arm's end, the fixed 0.8 is used instead.
    if (!fuzzyZero(lu, 1e-4)) t = lm >= lu ? 0.8 : h / lu;
    if (!fuzzyZero(lw, 1e-4)) v = lm >= lw ? 0.8 : h / lw;
}

bool hpisHolding(const RuxoAlignmentCDG::HAlignment& alignment, const std::vector<std::string>& guids,
                 std::vector<RuxoAlignmentCDG::HPI>& out) {
    using RuxoAlignmentCDG::HCurveType;
    out.clear();
    if (alignment.isClosedGeometry()) return false;
    const std::vector<RuxoAlignmentCDG::HCurve>& curves = alignment.curves();
    // Positions are signed so that at - 1 or arc - 2 may drop below zero near the start. The
    // lambda below answers "none" for any position outside the curves, which spares the neighbour
    // tests their own bounds checks.
    const long long count = static_cast<long long>(curves.size());
    const auto type = [&](long long k) {
        return k < 0 || k >= count ? RuxoAlignmentCDG::kHCurveNone : curves[static_cast<std::size_t>(k)].getHCurveType();
    };
    const auto is = [&](long long k, HCurveType kind) { return type(k) == kind; };
    // A spiral that touches an arc on either side belongs to an arc's PI and must not join a run
    // of free spirals.
    const auto claimed = [&](long long k) {
        return is(k, RuxoAlignmentCDG::kHCurveSpiral) &&
               (is(k - 1, RuxoAlignmentCDG::kHCurveArc) || is(k + 1, RuxoAlignmentCDG::kHCurveArc));
    };
    // First and last position of each PI, ordered by the first as getHPIs() orders them.
    std::map<long long, long long> groups;
    for (const std::string& guid : guids) {
        const long long at = alignment.getCurveIndex(guid);
        if (at < 0) continue;
        long long arc = -1;
        if (is(at, RuxoAlignmentCDG::kHCurveArc)) {
            arc = at;
        } else if (is(at, RuxoAlignmentCDG::kHCurveSpiral)) {
            // The arc before is tried first, so a spiral between two arcs goes to the earlier one.
            // This has to agree with the choice of `first` below.
            if (is(at - 1, RuxoAlignmentCDG::kHCurveArc)) arc = at - 1;
            else if (is(at + 1, RuxoAlignmentCDG::kHCurveArc)) arc = at + 1;
        } else {
            continue;
        }
        long long first = at, last = at;
        if (arc >= 0) {
            // For arc 0, spiral 1, arc 2, the guid of arc 2 gives the range 2 to 2, because curve
            // 0 is an arc and owns the spiral. The guids of arc 0 and spiral 1 both give 0 to 1.
            first = is(arc - 1, RuxoAlignmentCDG::kHCurveSpiral) && !is(arc - 2, RuxoAlignmentCDG::kHCurveArc) ? arc - 1
                                                                                                          : arc;
            last = is(arc + 1, RuxoAlignmentCDG::kHCurveSpiral) ? arc + 1 : arc;
        } else {
            // Without an arc the range grows both ways over neighbouring spirals and stops at any
            // other curve, at a spiral that an arc claims, or at an end of the chain.
            const auto free = [&](long long k) { return is(k, RuxoAlignmentCDG::kHCurveSpiral) && !claimed(k); };
            while (free(first - 1)) --first;
            while (free(last + 1)) ++last;
        }
        // Several guids of one PI lead to the same range, and emplace ignores the repeats, so each
        // PI comes out once.
        groups.emplace(first, last);
    }
    out.reserve(groups.size());
    for (const auto& [first, last] : groups) {
        // `last` is inclusive, hence the + 1 for the end iterator.
        out.emplace_back(std::vector<RuxoAlignmentCDG::HCurve>(curves.begin() + first, curves.begin() + last + 1));
    }
    return true;
}

// The fallback values are set first and replaced only when every query succeeds, so a partly
// answered PI never mixes real and default geometry. Its guids are kept apart from that: a failed
// mid point still leaves them in the record.
PIGripInfo makePIGripInfo(const RuxoAlignmentCDG::HPI& pi) {
    PIGripInfo info;
    info.piPoint = kiv::Vec<3, double>(0.0, 0.0, 0.0);
    Point2d p, start, end, mid;
    std::vector<std::string> guids;
    // Asked in this order, up to the first query that fails; the guids got by then still count.
    bool complete = pi.getHPIPoint(p) && pi.getStartPoint(start) && pi.getEndPoint(end);
    // Whatever a failed call may have put in the list is dropped, so the id below falls back to
    // the empty guid.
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
        // The first line runs towards the PI and the second away from it. A factor of 0 shrinks
        // its line to two equal points at the PI, but both lines are still present.
        info.helperLines.push_back({flat(p + t * u), flat(p)});
        info.helperLines.push_back({flat(p), flat(p + v * w)});
    }
    info.elemId = GetElemIdDom(guids.empty() ? std::string() : guids.front());
    info.groupElemIds = guids;
    return info;
}

// Has to run before the new value is set, since the previous points are read from the property
// itself.
MarkupChange markupChangeOf(const kiv::Platform::Properties::PropertyList& list,
                            const kiv::Platform::Properties::Property& points) {
    MarkupChange change;
    change.elemId = list.getPropertyValue("_elemId").asInt(0);
    change.previousPoints = points.getValue();
    change.markupLength = list.getProperty("_markuplength") ? list.getPropertyValue("_markuplength").asDouble(0.0) : 0.0;
    return change;
}

// The order of the changes matters, because an entry is tried only against the chain's end at its
// turn. From [A, B], [X, Y], [B, C], where X does not join B and the second B does, the result is
// A, B, C with the first and third lengths added.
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
            // A dropped entry leaves the end of the chain where it was, so a later one may still
            // join, and its length is not counted.
            continue;
        }
        lengths += change.markupLength;
    }
    return points;
}

// The length of the base text comes first so that different splits cannot collide: "ab" with "c"
// gives "2:abc", while "a" with "bc" gives "1:abc". `key` is left alone when the id has another
// form.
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

// An empty sub id adds nothing after the base text, so "g1" gives "2:g1", just as elementIdKey
// does for the full id. The two functions must keep the same format.
std::string guidElementKey(const std::string& guid) {
    std::string key = std::to_string(guid.size());
    key += ':';
    key += guid;
    return key;
}

namespace {

// The id texts a list is indexed by, as one text: the element-id key of an id of the usual form,
// else "#" and the length-prefixed "BaseId" text followed by the "SubId" text.
std::string signatureOf(const kiv::Dom& id) {
    std::string signature;
    if (elementIdKey(id, signature)) return signature;
    const std::string_view base = id[Keys::BaseId].textView();
    // Keys of the usual form start with a digit, so the "#" keeps the two kinds of signature
    // apart.
    signature = '#';
    signature += std::to_string(base.size());
    signature += ':';
    signature += base;
    signature += id[Keys::SubId].textView();
    return signature;
}

} // namespace

// The members are initialised in their declared order, so `watched` and `address` read from
// `lists`, as `given` has already been moved from.
PropertyListIndex::PropertyListIndex(PropertyListVectorPtr given)
    : lists(std::move(given)), watched(lists), address(lists.get()) {}

void PropertyListIndex::index(std::size_t position) {
    const auto& list = (*lists)[position];
    // The entry is added before the null test, so that entries[i] always describes position i,
    // even for a null list.
    Entry& entry = entries.emplace_back();
    if (!list) return;
    entry.list = list.get();
    // A weak pointer does not keep the list alive, yet it lets matchesEntries tell this object
    // from a later one at the same address.
    entry.alive = list;
    entry.revision = list->getRevision();
    const kiv::Dom& id = elemIdOf(*list);
    std::string key;
    if (elementIdKey(id, key)) {
        entry.signature = key;
        // emplace does not overwrite, and build() goes through the positions in rising order, so
        // the first of several lists with equal ids wins, as it would in a walk.
        byElemId.emplace(std::move(key), position);
    } else {
        entry.signature = signatureOf(id);
    }
    const std::string_view base = id[Keys::BaseId].textView();
    const std::string_view sub = id[Keys::SubId].textView();
    const bool typed = list->getProperty("_type") != nullptr;
    entry.typed = typed;
    const auto add = [&](std::string_view token) {
        if (token.empty()) return;
        if (typed) byGuidTyped.emplace(std::string(token), position);
        byGuid.emplace(std::string(token), position);
    };
    // The whole base is filed as well as its parts. For "g1 - g2" the tokens are "g1 - g2", "g1"
    // and "g2", plus the sub id when it is not empty.
    add(sub);
    add(base);
    forEachPart(base, add);
}

void PropertyListIndex::build() {
    byElemId.clear();
    byGuid.clear();
    byGuidTyped.clear();
    entries.clear();
    knownSize = lists ? lists->size() : 0;
    built = true;
    stale = false;
    entries.reserve(knownSize);
    for (std::size_t i = 0; i < knownSize; ++i) index(i);
}

// Goes from the cheapest test to the dearest: same object, same revision, and only for a list with
// a new revision the "_type" presence and id texts. Those two are all the maps depend on, so a
// write to another property only refreshes the stored revision. After false the entries may be
// partly refreshed, and the callers rebuild or discard them.
bool PropertyListIndex::matchesEntries() {
    if (!lists || lists->size() != entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& list = (*lists)[i];
        Entry& entry = entries[i];
        if (list.get() != entry.list) return false;
        if (!list) continue;
        // The same object, not a new one made where a released one was.
        if (entry.alive.owner_before(list) || list.owner_before(entry.alive)) return false;
        const std::uint64_t revision = list->getRevision();
        if (revision == entry.revision) continue;
        if ((list->getProperty("_type") != nullptr) != entry.typed) return false;
        if (signatureOf(elemIdOf(*list)) != entry.signature) return false;
        entry.revision = revision;
    }
    return true;
}

bool PropertyListIndex::prepare() {
    if (!lists) return false;
    if (!built) {
        // The first four calls answer false and the fifth builds. The count is not reset by
        // suspend(), so it runs over the life of the index and not over one pass.
        if (walks < kWalksBeforeIndex) {
            ++walks;
            return false;
        }
        build();
        ++answers;
        return true;
    }
    // The first answers of a pass and those after a change are checked against the vector.
    if (stale || knownSize != lists->size() || answers <= kWalksBeforeIndex) {
        if (!matchesEntries()) build();
        stale = false;
    }
    ++answers;
    return true;
}

// The maps and entries stay for resume(). Resetting `answers` makes the first look-ups of the next
// pass compare the vector again.
void PropertyListIndex::suspend() {
    lists.reset();
    answers = 0;
}

bool PropertyListIndex::resume(const PropertyListVectorPtr& given) {
    // An index that still holds its vector is in use and is not resumed. The address test is a
    // cheap first filter.
    if (lists || !given || given.get() != address) return false;
    // A new vector may sit at the address of a released one. Comparing ownership in both
    // directions tells them apart.
    if (watched.owner_before(given) || given.owner_before(watched)) return false;
    lists = given;
    stale = true;
    answers = 0;
    return true;
}

std::size_t PropertyListIndex::findByElemId(const kiv::Dom& id) {
    if (!lists) return npos;
    std::string key;
    if (!elementIdKey(id, key)) {
        // Ids of another form have no entry in the map, so they are compared as whole values, one
        // list at a time.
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
    if (!prepare()) {
        for (std::size_t i = 0; i < lists->size(); ++i) {
            if (sameId((*lists)[i])) return i;
        }
        return npos;
    }
    // A hit that no longer holds the id clears `built`, and the second round looks in fresh maps.
    // Two rounds are enough, because the maps then come from the vector as it is now.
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
    if (!prepare()) {
        // Remembers the first match of any kind while the walk goes on for one with "_type". It is
        // returned only when no such list turns up.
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
        // Reached with npos when no preference was asked for or no list with "_type" has this
        // guid. The general map then gives the same fallback as the walk above.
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
    // A vector filled from empty is indexed as it fills, at a constant cost per list: the later
    // passes, which each ask for a few lists, then need no walk and no build.
    if (!built && lists->empty()) build();
    // The comparison must come before the push, since matchesEntries needs the vector and the
    // entries to be of equal size.
    if (built && stale) {
        built = matchesEntries();
        stale = false;
    }
    const bool current = built && knownSize == lists->size();
    lists->push_back(list);
    if (!current) {
        // The maps did not describe the vector before the push, so adding one entry would leave
        // them wrong. They are given up, and a later look-up walks or builds.
        built = false;
        return;
    }
    knownSize = lists->size();
    // Runs after the push because index() reads the list from the vector at that position.
    index(knownSize - 1);
}

} // namespace kiv::DesignGeometry

namespace kiv::DesignGeometry {

// An index already active on the vector comes first, then a suspended one that can be resumed, and
// only then a new one. The indexes are held by pointer, so a returned one stays put when the
// vector of indexes grows.
PropertyListIndex* PassIndexes::indexFor(const PropertyListVectorPtr& lists) {
    if (depth == 0 || !lists) return nullptr;
    for (const auto& index : indexes) {
        if (index->vector() == lists) return index.get();
    }
    for (const auto& index : indexes) {
        if (index->resume(lists)) return index.get();
    }
    // Clears out indexes whose vectors are gone before another is added, so they do not pile up
    // over many passes. An active index holds its vector and is not affected.
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [](const auto& index) { return index->orphaned(); }),
                  indexes.end());
    indexes.push_back(std::make_unique<PropertyListIndex>(lists));
    return indexes.back().get();
}

void PassIndexes::suspendAll() {
    for (const auto& index : indexes) index->suspend();
}

// A suspended index holds no vector and is not found here, but resume() marks it stale anyway.
void PassIndexes::invalidate(const PropertyListVectorPtr& lists) {
    for (const auto& index : indexes) {
        if (index->vector() == lists) index->invalidate();
    }
}

void appendPropertyList(PassIndexes& indexes, const PropertyListVectorPtr& lists,
                        const std::shared_ptr<kiv::Platform::Properties::PropertyList>& list) {
    if (!lists) return;
    // With an index, the append keeps its maps in step with the vector. A direct push would change
    // the size and force a comparison and a rebuild.
    if (PropertyListIndex* index = indexes.indexFor(lists)) index->append(list);
    else lists->push_back(list);
}

// Curves A, B, C give " - A", "A - B", "B - C" and "C - " when open, and "C - A", "A - B" and "B -
// C" when closed. A single open curve gives " - A" and "A - ".
const TextSet& GripSweep::junctionKeys(const std::vector<RuxoAlignmentCDG::HCurve>& curves, bool closed) {
    bool same = keysMade && keyedClosed == closed && keyedGuids.size() == curves.size();
    for (std::size_t i = 0; same && i < curves.size(); ++i) same = keyedGuids[i] == curves[i].getGuid();
    if (same) return keys;
    keys.clear();
    keys.reserve(curves.size() + 1);
    keyedGuids.clear();
    keyedGuids.reserve(curves.size());
    const std::string separator(kSeparator);
    const std::size_t count = curves.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& guid = curves[i].getGuid();
        keyedGuids.push_back(guid);
        if (i > 0) {
            keys.insert(curves[i - 1].getGuid() + separator + guid);
            if (i == count - 1 && !closed) keys.insert(guid + separator);
        } else {
            keys.insert(closed ? curves.back().getGuid() + separator + guid : separator + guid);
            if (count == 1) keys.insert(guid + separator);
        }
    }
    keyedClosed = closed;
    keysMade = true;
    // Tells sweep() that its remembered grips were judged against other joints and have to be read
    // again.
    ++keysGeneration;
    return keys;
}

void GripSweep::sweep(const PropertyListVectorPtr& grips, const std::vector<RuxoAlignmentCDG::HCurve>& curves,
                      bool closed) {
    // Without curves there are no joints to judge by, and the grips are left as they are.
    if (!grips || curves.empty()) return;
    const TextSet& joints = junctionKeys(curves, closed);
    // The memory counts only for the same vector object and the same set of joints. Ownership is
    // compared too, since an address can be used again.
    const bool remembered = sweptVector == grips.get() && !sweptWatched.owner_before(grips) &&
                            !grips.owner_before(sweptWatched) && sweptGeneration == keysGeneration;
    const auto keeps = [&](const std::shared_ptr<kiv::Platform::Properties::PropertyList>& list) {
        return list && joints.count(elemIdOf(*list)[Keys::BaseId].textView()) != 0;
    };
    PropertyListVector& lists = *grips;
    bool all = true;
    // Looks for the first grip that has to go and stops there. When there is none, the vector is
    // not touched at all.
    for (std::size_t i = 0; all && i < lists.size(); ++i) {
        const auto& list = lists[i];
        if (remembered && i < kept.size() && list && kept[i].list == list.get() &&
            !kept[i].alive.owner_before(list) && !list.owner_before(kept[i].alive) &&
            kept[i].revision == list->getRevision())
            continue;
        all = keeps(list);
    }
    if (!all) {
        PropertyListVector released;
        // Null lists fail `keeps` and go out as well, so the loop at the end can read a revision
        // from each list that is left.
        const auto first = std::stable_partition(lists.begin(), lists.end(), keeps);
        released.assign(std::make_move_iterator(first), std::make_move_iterator(lists.end()));
        lists.erase(first, lists.end());
    }
    sweptVector = grips.get();
    sweptWatched = grips;
    sweptGeneration = keysGeneration;
    kept.resize(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        Kept& entry = kept[i];
        // The weak pointer is written again only when another list now holds this position. The
        // revision is always refreshed, so that the next sweep can skip the grip.
        if (entry.list != lists[i].get() || entry.alive.owner_before(lists[i]) || lists[i].owner_before(entry.alive)) {
            entry.list = lists[i].get();
            entry.alive = lists[i];
        }
        entry.revision = lists[i]->getRevision();
    }
}

} // namespace kiv::DesignGeometry
