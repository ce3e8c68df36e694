/*
 * Turns the connected curves of an alignment into a chain of plan points, PIs where a curve has a
 * usable one and curve ends elsewhere, and publishes the straight distance between neighbouring
 * points, then a grip for each PI. The contextual pass drives it: it drops the distance lists of
 * deleted elements, builds the chain, updates or appends distance lists and last runs the grip
 * update on the same vector. Both kinds of list live in that vector and are told apart by whether
 * _piDistance or _piGrip is set. Interface methods with no part in this are empty or return a
 * fixed value.
 */
#include "FeaturePropertyProviders/PIDistanceFeaturePropertySubProvider.h"

#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/ProviderHelpers.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "RuxoAlignment/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;
using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::HPI;
using RuxoAlignmentCDG::Point2d;

namespace {

// Stands in for the z of the published points, which are made from 2-D points and have no height
// to give.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string baseIdOf(const kiv::Platform::Properties::PropertyList& list) {
    return list.getPropertyValue("_elemId")[Keys::BaseId].asString();
}

// The first PI of each curve guid that the chain may stand on: a PI whose guids all name valid
// curves of the alignment that are not lines.
class PIOfCurve {
public:
    // Indexes the PIs by curve guid. One line, invalid curve or unknown guid rules out the whole
    // PI, so none of its curves is indexed through it. For a curve left without an entry, the
    // chain falls back on the curve's own start or end point.
    explicit PIOfCurve(const RuxoAlignmentCDG::HAlignment& alignment) : pis(alignment.getHPIs()) {
        for (std::size_t i = 0; i < pis.size(); ++i) {
            std::vector<std::string> guids;
            if (!pis[i].getGuids(guids) || guids.empty()) continue;
            bool usable = true;
            for (const std::string& guid : guids) {
                HCurve curve;
                if (!alignment.getCurve(guid, curve) || !curve.isValid() ||
                    curve.getHCurveType() == RuxoAlignmentCDG::kHCurveLine) {
                    usable = false;
                    break;
                }
            }
            if (!usable) continue;
            // emplace keeps an existing entry: if PIs 2 and 5 both name a guid, index 2 stays.
            for (const std::string& guid : guids) first.emplace(guid, i);
        }
    }
    // A copy of the PI, or one built from no curves (not valid) when there is none.
    HPI of(const std::string& guid) const {
        const auto found = first.find(guid);
        return found == first.end() ? HPI(std::vector<HCurve>()) : pis[found->second];
    }

private:
    std::vector<HPI> pis;
    std::unordered_map<std::string, std::size_t> first;
};

} // namespace

kiv::Dom PIDistanceInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

// The member order matters. Once _piDataPoints has changed, the update sets the members after it
// without comparing them, so _piDistance has to follow it. _piDistance is also the mark by which
// the searches below recognise a distance list.
void PIDistanceInfo::writeDom(kiv::Dom& out) const {
    out["_elemId"] = elemId;
    out["_piDataPoints"] = pointsToDom(points);
    out["_piDistance"] = distance;
}

PIDistanceFeaturePropertySubProvider::PIDistanceFeaturePropertySubProvider(
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment)
    : alignment(std::move(alignment)) {}

PIDistanceFeaturePropertySubProvider::~PIDistanceFeaturePropertySubProvider() = default;

void PIDistanceFeaturePropertySubProvider::setJournal(std::shared_ptr<Journal>& given) { journal = given; }
std::shared_ptr<Journal> PIDistanceFeaturePropertySubProvider::getJournal() { return journal; }
void PIDistanceFeaturePropertySubProvider::initializePropertyListContainer(PropertyListContainers&, bool) {}
void PIDistanceFeaturePropertySubProvider::updateAssetLayer(const kiv::Dom&, PropertyListContainers&) {}
void PIDistanceFeaturePropertySubProvider::setMouseEventState(const kiv::Dom&) {}
const kiv::LocalCSTransforms* PIDistanceFeaturePropertySubProvider::getLocalEditCS() { return nullptr; }
eTypeOfStatus PIDistanceFeaturePropertySubProvider::getElementStatus(std::unique_ptr<kiv::DesignGeomElement>&, double) {
    return eTypeOfStatus(0);
}
std::shared_ptr<DataPointsChanged> PIDistanceFeaturePropertySubProvider::getDataPointsChanged() { return nullptr; }
void PIDistanceFeaturePropertySubProvider::getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>&) {}
double PIDistanceFeaturePropertySubProvider::getStartStation() { return kNaN; }
void PIDistanceFeaturePropertySubProvider::visitPropertyList(const std::string&, PropertyListContainers&,
                                                             std::shared_ptr<IFeaturePropertyProviderVisitor>&) {}
bool PIDistanceFeaturePropertySubProvider::isContainerNameUsed(const std::string&) { return false; }
void PIDistanceFeaturePropertySubProvider::synchronizeProvider(const std::string&, PropertyListContainers&) {}
bool PIDistanceFeaturePropertySubProvider::isInSyncWithParentProvider() { return true; }
void PIDistanceFeaturePropertySubProvider::gripSelectionChange(kiv::Dom&) {}
std::vector<std::shared_ptr<IFeaturePropertyProvider>> PIDistanceFeaturePropertySubProvider::getSubProviders() {
    return {};
}
void PIDistanceFeaturePropertySubProvider::addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>&) {}

std::shared_ptr<RuxoAlignmentCDG::Alignment3d> PIDistanceFeaturePropertySubProvider::getAlignment() const {
    return alignment;
}

// Needs a non-null vector and returns its end when nothing matches. Testing _piDistance first
// passes over the grip lists in the same vector. The iterator does not survive a later insertion
// or removal.
PropertyListVector::iterator PIDistanceFeaturePropertySubProvider::findPropertyListBasedOnGuid(
    const PropertyListVectorPtr& lists, const std::string& guid) const {
    return std::find_if(lists->begin(), lists->end(), [&](const auto& list) {
        return list && !list->getPropertyValue("_piDistance").isNull() && baseIdOf(*list) == guid;
    });
}

// Fills a new list with the members of value, or brings an existing one up to date member by
// member. Every path returns true, so for the callers isNew alone decides whether the list is
// appended. Properties that value does not name stay as they are.
bool PIDistanceFeaturePropertySubProvider::addOrUpdateSingleProperty(const std::string& elemType, bool isNew,
                                                                     std::shared_ptr<PropertyList>& list,
                                                                     const kiv::Dom& value, bool) {
    if (!list) return true;
    const std::shared_ptr<PropertyList> target = list;
    if (isNew) {
        DG_JOURNAL_ENTRY(journal, "Add Property - " + elemType, value);
        for (const auto& [name, member] : value.objects()) target->addProperty(name, member, 3, nullptr);
        target->addProperty("ElemType", kiv::Dom(elemType), 3, nullptr);
        return true;
    }
    bool forceAll = false;
    for (const auto& [name, member] : value.objects()) {
        const auto property = target->getProperty(name);
        if (!property) {
            DG_JOURNAL_ENTRY(journal, "Update Property (Add) - " + elemType, value);
            target->addProperty(name, member, 3, nullptr);
            continue;
        }
        if (!forceAll && isSamePropertyValue(property->getValue(), member)) continue;
        DG_JOURNAL_ENTRY(journal, "Property update : ", kiv::Dom(name));
        // Set only after the comparison above, so the points themselves must differ before they
        // force the rest. If a segment moves from (0, 0)-(3, 4) to (10, 0)-(13, 4), the distance
        // is still 5 but is set again along with the points.
        if (!forceAll) forceAll = name == "_piDataPoints";
        property->setValue(member);
    }
    return true;
}

void PIDistanceFeaturePropertySubProvider::updateContextualElementLayer(const std::vector<kiv::Dom>& ids,
                                                                        PropertyListVectorPtr& given) {
    if (ids.empty() || !given) return;
    const PropertyListVectorPtr lists = given;
    std::vector<kiv::Dom> working;
    // A single id with an empty base id is a change record rather than an element: it carries the
    // deleted guids and the changed ids, which then take the place of the ids passed in.
    if (ids.size() == 1 && ids.front()[Keys::BaseId].asString().empty()) {
        const kiv::Dom& record = ids.front();
        // Deletions come before the alignment is looked at, so they take effect even when the pass
        // then stops for want of an alignment or curves. Only the first distance list of each guid
        // goes; grip lists are not touched here.
        for (const std::string& guid : domToStrings(record[Keys::ResyncWithChangeInfoDom_Deleted])) {
            const auto found = findPropertyListBasedOnGuid(lists, guid);
            if (found == lists->end()) continue;
            // Holds the list until the erase is complete, so that it is not destroyed while the
            // vector is still moving its entries.
            const std::shared_ptr<PropertyList> released = *found;
            lists->erase(found);
        }
        working = changedElementIds(record);
    } else {
        working = ids;
    }
    const std::shared_ptr<RuxoAlignmentCDG::Alignment3d> shape = getAlignment();
    if (!shape) return;
    std::vector<HCurve> curves;
    // Returning here also skips the grip update at the end of the pass.
    if (!shape->hAlignment.getConnectedCurves(curves) || curves.empty()) return;

    std::unordered_set<std::string> listed;
    for (const kiv::Dom& id : working) {
        std::string key;
        if (elementIdKey(id, key)) listed.insert(std::move(key));
    }
    // Made when the first listed curve is met: a pass that lists none asks no PI.
    std::unique_ptr<PIOfCurve> piOf;
    // Each chain point carries the guid under which the distance leading to it is published. Take
    // line L1, arc A with PI P, and line L2, all listed: L1 adds its start, A adds P under A, and
    // L2 adds its end. The result is L1's start to P under A, and P to L2's end under L2.
    std::vector<PIDistancePoint> chain;
    HCurve last;
    bool started = false;
    for (const HCurve& curve : curves) {
        if (!listed.count(guidElementKey(curve.getGuid()))) {
            // Ends the walk at the first gap: with curves 1, 2 and 4 listed, it stops at 3 and
            // curve 4 adds no point.
            if (started) break;
            continue;
        }
        started = true;
        if (!piOf) piOf = std::make_unique<PIOfCurve>(shape->hAlignment);
        const HPI pi = piOf->of(curve.getGuid());
        std::vector<std::string> guids;
        Point2d at;
        if (pi.valid && pi.getGuids(guids) && !guids.empty() && pi.getHPIPoint(at)) {
            const std::string& group = guids.back();
            // Curves that share a PI add it once, under the last guid the PI names. Without this
            // test a spiral, arc and spiral on one PI would give distances of zero between copies
            // of the same point.
            if (chain.empty() || chain.back().guid != group) chain.push_back({group, at, true});
        } else if (chain.empty()) {
            chain.push_back({curve.getGuid(), curve.getStartPoint(), false});
        } else if (chain.back().atPI) {
            // The PI already bounds this curve's distance on the near side, so the curve adds its
            // far end.
            chain.push_back({curve.getGuid(), curve.getEndPoint(), false});
        } else {
            // The distance up to this joint belongs to the curve before it, hence the earlier
            // guid. Lines L1 and L2 alone give L1's start, then L2's start under L1, and the
            // closing step below adds L2's end under L2.
            const std::string guid = chain.back().guid.empty() ? curve.getGuid() : chain.back().guid;
            chain.push_back({guid, curve.getStartPoint(), false});
        }
        last = curve;
    }
    // Closes the chain at the end of the last curve walked, unless the chain already stands there
    // within 0.01. The validity test covers the case where no curve was listed and last was never
    // assigned.
    if (last.isValid() && !chain.empty() &&
        !RuxoAlignmentCDG::MathUtils::fuzzyEqual(chain.back().point, last.getEndPoint(), 0.01))
        chain.push_back({last.getGuid(), last.getEndPoint(), false});

    // The first "PIDistance" list of each guid, found once.
    std::unordered_map<std::string, std::shared_ptr<PropertyList>> distanceLists;
    // Built after the deletions, so a list removed above cannot be picked up again.
    for (const auto& list : *lists) {
        if (list && !list->getPropertyValue("_piDistance").isNull()) distanceLists.emplace(baseIdOf(*list), list);
    }
    // A chain of n points gives n - 1 distances; an empty chain or a single point gives none.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        PIDistanceInfo info;
        info.elemId = GetElemIdDom(chain[i].guid);
        const Point2d& from = chain[i - 1].point;
        const Point2d& to = chain[i].point;
        info.points = {kiv::Vec<3, double>(from.x(), from.y(), kNaN), kiv::Vec<3, double>(to.x(), to.y(), kNaN)};
        // Straight plan distance, not length along the curve: (0, 0) to (30, 40) gives 50.
        info.distance = std::sqrt((to.x() - from.x()) * (to.x() - from.x()) + (to.y() - from.y()) * (to.y() - from.y()));
        const auto found = distanceLists.find(chain[i].guid);
        std::shared_ptr<PropertyList> list = found == distanceLists.end() ? nullptr : found->second;
        const bool isNew = !list;
        if (isNew) list = std::make_shared<PropertyList>();
        if (addOrUpdateSingleProperty("PIDistance", isNew, list, info.toDom(), false) && isNew) {
            lists->push_back(list);
            // Registers the new list so that a later chain point with the same guid updates it
            // instead of appending a second one.
            distanceLists.emplace(chain[i].guid, list);
        }
    }
    // Passes working rather than ids, so a change record that yields no changed elements leaves
    // the grips alone.
    updatePIGripPropertyList(working, given);
}

// Uses the ids only to see whether there is anything to do; when there is, every PI of the
// alignment gets its grip added or updated, listed or not.
void PIDistanceFeaturePropertySubProvider::updatePIGripPropertyList(const std::vector<kiv::Dom>& ids,
                                                                    PropertyListVectorPtr& given) {
    if (!given || ids.empty()) return;
    const std::shared_ptr<RuxoAlignmentCDG::Alignment3d> shape = getAlignment();
    if (!shape) return;
    const PropertyListVectorPtr lists = given;
    // The first "PIGrip" list of each element id, found once.
    std::unordered_map<std::string, std::shared_ptr<PropertyList>> gripLists;
    for (const auto& list : *lists) {
        if (!list || list->getPropertyValue("_piGrip").isNull()) continue;
        std::string key;
        if (elementIdKey(list->getPropertyValue("_elemId"), key)) gripLists.emplace(std::move(key), list);
    }
    for (const HPI& pi : shape->hAlignment.getHPIs()) {
        const kiv::Dom form = makePIGripInfo(pi).toDom();
        std::string key;
        elementIdKey(form["_elemId"], key);
        const auto found = gripLists.find(key);
        std::shared_ptr<PropertyList> list = found == gripLists.end() ? nullptr : found->second;
        const bool isNew = !list;
        if (isNew) list = std::make_shared<PropertyList>();
        if (addOrUpdateSingleProperty("PIGrip", isNew, list, form, false) && isNew) {
            lists->push_back(list);
            gripLists.emplace(key, list);
        }
    }
}

// Handles one PI by scanning the vector for a grip list with an equal _elemId. With forceNew the
// scan is skipped and a list is appended even if one for that id is already there.
void PIDistanceFeaturePropertySubProvider::addOrUpdatePIGrip(const HPI& pi, PropertyListVectorPtr& lists,
                                                             bool forceNew) {
    if (!lists) return;
    const kiv::Dom form = makePIGripInfo(pi).toDom();
    std::shared_ptr<PropertyList> list;
    if (!forceNew) {
        for (const auto& candidate : *lists) {
            if (candidate && candidate->getPropertyValue("_elemId") == form["_elemId"] &&
                !candidate->getPropertyValue("_piGrip").isNull()) {
                list = candidate;
                break;
            }
        }
    }
    const bool isNew = !list;
    if (isNew) list = std::make_shared<PropertyList>();
    if (addOrUpdateSingleProperty("PIGrip", isNew, list, form, false) && isNew) lists->push_back(list);
}

} // namespace kiv::DesignGeometry
