// The update passes of the design-geometry provider: the asset layer (asset properties, markups,
// grips, PI grips), the contextual element layer, and the widening of a grip selection.
#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider.h"

#include "FeaturePropertyProviders/SelectionInfo.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;
using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;
using Vec3 = kiv::Vec<3, double>;

namespace {

// NaN stands for a coordinate that has no value: every z made here, and x and y as well while a
// label or line has no place. NaN compares unequal even to itself, so such a coordinate can only
// be recognised with std::isnan, not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kSeparator = " - ";

Vec3 flat(const Point2d& p) { return Vec3(p.x(), p.y(), kNaN); }
Vec3 unplaced() { return Vec3(kNaN, kNaN, kNaN); }

std::unordered_set<std::string> asSet(const std::vector<std::string>& texts) {
    return std::unordered_set<std::string>(texts.begin(), texts.end());
}

// The curves before and after curve i: wrapping on a closed alignment, the curve itself at an
// open end.
const HCurve& previousOf(const std::vector<HCurve>& curves, std::size_t i, bool closed) {
    // The curve list must not be empty, because back() and curves[0] are read unchecked. At an
    // open end a curve is its own neighbour, so callers that ask for a neighbour's kind there get
    // the curve's own kind.
    if (i > 0) return curves[i - 1];
    return closed ? curves.back() : curves[0];
}
const HCurve& nextOf(const std::vector<HCurve>& curves, std::size_t i, bool closed) {
    if (i + 1 < curves.size()) return curves[i + 1];
    return closed ? curves.front() : curves.back();
}

// Validity is tested first, so a default-constructed HCurve, which stands for a missing neighbour
// at an open end, is of no kind at all and its type is never asked for.
bool isKind(const HCurve& curve, RuxoAlignmentCDG::HCurveType kind) {
    return curve.isValid() && curve.getHCurveType() == kind;
}

// The position must lie inside the vector. Positions behind it move down by one, so callers
// invalidate the pass index of that vector after the erase and before searching it again.
void eraseAt(PropertyListVector& lists, std::size_t position) {
    // Released after the erase: a list's teardown may reach back into the vector.
    const std::shared_ptr<kiv::Platform::Properties::PropertyList> released = lists[position];
    lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(position));
}

} // namespace

// The connected curves are gathered once and shared by the asset pass and the markup pass, so both
// work on the same order. Each pass returns at once when a list pointer it needs is empty.
// Sub-providers run last and only when they are in sync with this provider, so they find the lists
// already updated.
void DesignGeometryFeaturePropertyProvider::updateAssetLayer(const kiv::Dom& changeInfo,
                                                             PropertyListContainers& containers) {
    if (!alignment) return;
    const PassIndexes::Scope scope(passIndexes);
    std::vector<HCurve> curves;
    alignment->hAlignment.getConnectedCurves(curves);
    PropertyListVectorPtr assets = containers[Keys::AssetLevel].second;
    updateAssetPropertyList(changeInfo, curves, assets);
    PropertyListVectorPtr markup = containers[Keys::MarkupLevel].second;
    PropertyListVectorPtr markupGrip = containers[Keys::MarkupGripLevel].second;
    PropertyListVectorPtr grips = containers[Keys::GripLevel].second;
    updateMarkupAndGripPropertyList(changeInfo, curves, markup, markupGrip, grips);
    PropertyListVectorPtr piGrips = containers[Keys::PIGripLevel].second;
    updatePIGripPropertyList(changeInfo, piGrips);
    for (const auto& sub : getSubProviders()) {
        if (sub && sub->isInSyncWithParentProvider()) sub->updateAssetLayer(changeInfo, containers);
    }
}

// The four asset lists are known by position alone: 0 is the area, 1 the total length, 2 the
// status line and 3 the closing line. Nothing else may be inserted before them. When fewer than
// four exist the vector is filled up and all four are published as new, including those that were
// already there.
void DesignGeometryFeaturePropertyProvider::updateAssetPropertyList(const kiv::Dom& changeInfo,
                                                                    std::vector<HCurve>& curves,
                                                                    PropertyListVectorPtr& lists) {
    if (!lists || !alignment) return;
    const PropertyListVectorPtr assets = lists;
    const bool isNew = assets->size() < 4;
    while (assets->size() < 4) assets->push_back(std::make_shared<PropertyList>());
    passIndexes.invalidate(assets);
    std::shared_ptr<PropertyList> areaList = (*assets)[0], lengthList = (*assets)[1], statusList = (*assets)[2],
                                  closeList = (*assets)[3];
    const RuxoAlignmentCDG::HAlignment& horizontal = alignment->hAlignment;

    const double area = closedArea2D(horizontal);
    // The label stays unplaced when the area is 1e-4 or less, or when no centroid can be made from
    // the outline. The area value itself is published in either case.
    Vec3 label = unplaced();
    if (area > 1e-4) {
        std::vector<kiv::Vec<2, double>> outline;
        for (const Point2d& p : horizontal.getPath(4, {})) outline.emplace_back(p.x(), p.y());
        kiv::Vec<2, double> centroid;
        if (polygonCentroid(std::move(outline), centroid)) {
            label.x() = centroid.x();
            label.y() = centroid.y();
        }
    }
    kiv::Dom areaValue = kiv::Dom::Object();
    areaValue["_dataPoints"] = pointsToDom({label});
    areaValue["_area"] = area;
    addOrUpdateSingleProperty("Area", isNew, areaList, areaValue, false);

    Vec3 anchor = unplaced();
    HCurve first, last;
    if (horizontal.getFirstConnectedCurve(first) && horizontal.getLastConnectedCurve(last) && first.isValid() &&
        last.isValid()) {
        const std::vector<std::string> added = domToStrings(changeInfo[Keys::ResyncWithChangeInfoDom_Added]);
        // The length label normally sits at the end of the last curve. When the first curve is
        // among the added ones it moves to that curve's start: with X added in front of A and B,
        // the label goes to the start of X. A single curve keeps it at its end, even when just
        // added.
        const bool firstAdded = std::find(added.begin(), added.end(), first.getGuid()) != added.end();
        anchor = firstAdded && curves.size() >= 2 ? flat(first.getStartPoint()) : flat(last.getEndPoint());
    }
    // The alignment's length is the sum of its curves' in travel order (the same sum its station
    // index makes); summed here over the pass's curves, an edit's first pass builds no index.
    double totalLength = 0.0;
    for (const HCurve& curve : curves) totalLength += curve.getLength();
    kiv::Dom lengthValue = kiv::Dom::Object();
    lengthValue["_dataPoints"] = pointsToDom({anchor});
    lengthValue["_totalLength"] = totalLength;
    addOrUpdateSingleProperty("Total length", isNew, lengthList, lengthValue, false);

    kiv::Dom statusValue = kiv::Dom::Object();
    statusValue["_statusLine"] = "10.0";
    addOrUpdateSingleProperty("StatusLine", isNew, statusList, statusValue, false);

    // The closing line runs from the start of the first curve to the end of the last. It stays
    // unplaced for a closed or empty alignment and for a single line, where it would only cover
    // the line itself. A single open arc does get one, which is its chord.
    Vec3 from = unplaced(), to = unplaced();
    if (!horizontal.isClosedGeometry() && !curves.empty()) {
        const HCurve start = curves.front(), end = curves.back();
        if (start.isValid() && end.isValid() &&
            !(start.getHCurveType() == RuxoAlignmentCDG::kHCurveLine && curves.size() == 1)) {
            from = flat(start.getStartPoint());
            to = flat(end.getEndPoint());
        }
    }
    kiv::Dom closeValue = kiv::Dom::Object();
    closeValue["_closeLine"] = pointsToDom({from, to});
    addOrUpdateSingleProperty("CloseLine", isNew, closeList, closeValue, false);
}

// Deletions come first, then each curve that the change concerns gets its joint grips, its markup
// and, for an arc, its mid-markup grip, and finally grips of vanished joints are swept. A null
// change record means that every curve is published.
void DesignGeometryFeaturePropertyProvider::updateMarkupAndGripPropertyList(const kiv::Dom& changeInfo,
                                                                            std::vector<HCurve>& curves,
                                                                            PropertyListVectorPtr& markupLists,
                                                                            PropertyListVectorPtr& markupGripLists,
                                                                            PropertyListVectorPtr& gripLists) {
    if (!markupLists || !markupGripLists || !gripLists || !alignment) return;
    const PropertyListVectorPtr markup = markupLists, markupGrip = markupGripLists, grips = gripLists;
    // Read before the deletions, so a container that they empty still counts as an update. When it
    // was empty at the start, no existing markup is searched for and the joint grips are appended
    // as new ones.
    const bool wasEmpty = markup->empty();
    std::vector<std::string> added, modified, deleted;
    if (!changeInfo.isNull()) {
        deleted = domToStrings(changeInfo[Keys::ResyncWithChangeInfoDom_Deleted]);
        for (const std::string& guid : deleted) {
            const auto found = findPropertyListBasedOnGuid(markup, guid);
            if (found != markup->end()) eraseAt(*markup, static_cast<std::size_t>(found - markup->begin()));
            // The lists behind the erased one have moved, so the index must be dropped before the
            // next deleted guid is searched.
            passIndexes.invalidate(markup);
            removePropertyListsOfGuid(*grips, guid);
            // A deleted arc's mid-markup grip goes with its markup.
            removePropertyListsOfGuid(*markupGrip, guid);
        }
        passIndexes.invalidate(grips);
        passIndexes.invalidate(markupGrip);
        added = domToStrings(changeInfo[Keys::ResyncWithChangeInfoDom_Added]);
        modified = domToStrings(changeInfo[Keys::ResyncWithChangeInfoDom_Modified]);
    }
    // Leaving here rather than at the top lets an alignment that has lost its last curve still
    // drop the lists of its deleted curves.
    if (curves.empty()) return;

    const std::unordered_set<std::string> addedSet = asSet(added), modifiedSet = asSet(modified);
    std::vector<std::string> statusGuids = modified;
    statusGuids.insert(statusGuids.end(), added.begin(), added.end());
    // The markup record takes no orientation, so the pass needs no enclosed area.
    const RuxoAlignmentCDG::HAlignment& horizontal = alignment->hAlignment;
    const int count = static_cast<int>(curves.size());
    // A closed alignment needs two curves for the wrap-around to have a distinct neighbour; a
    // single curve is handled as an open one.
    const bool closed = horizontal.isClosedGeometry() && count >= 2;
    std::map<std::string, eTypeOfStatus> statuses;
    std::map<unsigned, std::string> ordered;
    if (!wasEmpty) {
        std::vector<std::string> changed = modified;
        changed.insert(changed.end(), deleted.begin(), deleted.end());
        // The map is sorted by place, so its first and last keys bound the stretch touched by the
        // change: keys 2, 3 and 5 give 2 and 5. Added guids are not part of it. With an empty map,
        // getElementPath receives null pointers instead of places.
        ordered = horizontal.getOrderedConnectedGuids(changed);
    }
    unsigned firstPlace = 0, lastPlace = 0;
    if (!ordered.empty()) {
        firstPlace = ordered.begin()->first;
        lastPlace = ordered.rbegin()->first;
    }
    std::size_t counter = 0;
    ElementInfoCacher* cacher = getElementInfoCacher();
    double offset = 0.0;
    bool firstRun = true;
    bool gapSeen = false;

    for (int i = 0; i < count; ++i) {
        HCurve& curve = curves[static_cast<std::size_t>(i)];
        if (!changeInfo.isNull()) {
            const std::string& id = curve.getGuid();
            // A curve is left out only when something was modified and this curve is neither
            // modified nor added. A change that only adds or deletes has an empty modified list,
            // so it runs through every curve.
            const bool skipped = !addedSet.count(id) && !modified.empty() && !modifiedSet.count(id);
            if (skipped) {
                // Once a gap follows a published curve, the flag stays up for the rest of the
                // pass, and each later curve asks for its start grip too. With A to D, B modified
                // and D added: A is skipped without a gap, C raises the flag, and D runs with it.
                if (!firstRun) gapSeen = true;
                // A skipped curve still adds its length, because the status of later curves
                // depends on the distance before them. If A is 10 long and skipped, B is judged
                // with an offset of 10.
                offset += curve.getLength();
                continue;
            }
        }
        const std::string guid = curve.getGuid();
        std::shared_ptr<PropertyList> target;
        if (!wasEmpty) {
            const auto found = findPropertyListBasedOnGuid(markup, guid);
            if (found != markup->end()) target = *found;
        }
        const bool isNew = !target;
        if (isNew) target = std::make_shared<PropertyList>();

        const Points path = getElementPath(curve, ordered.empty() ? nullptr : &firstPlace,
                                           ordered.empty() ? nullptr : &lastPlace, &counter);
        if (path.empty()) continue;
        const bool startFlag = firstRun || gapSeen;
        // An element normally publishes the joint at its end, since the element before it has
        // taken care of the one at its start. The first curve of the pass, and those after a gap,
        // have no such predecessor in this pass, so they come here even when editing is disabled
        // for them.
        if (isEditingEnabledForCurve(guid) || startFlag)
            addOrUpdateGripAtElement(i, curves, count, path, closed, gripLists, startFlag, wasEmpty);

        // Copies, because getElementStatus takes its curves by non-const reference and the shared
        // curve list is still needed for the following elements.
        HCurve previous = previousOf(curves, static_cast<std::size_t>(i), closed);
        HCurve next = nextOf(curves, static_cast<std::size_t>(i), closed);
        const eTypeOfStatus status = getElementStatus(statusGuids, previous, curve, next, offset, cacher, statuses);
        const MarkupInfo record(curve, path, status);
        const char* typeName = nullptr;
        switch (record.type) {
        case RuxoAlignmentCDG::kHCurveLine: typeName = "Line_Markup"; break;
        case RuxoAlignmentCDG::kHCurveArc: typeName = "Arc_Markup"; break;
        case RuxoAlignmentCDG::kHCurveSpiral: typeName = "Spiral_Markup"; break;
        default: break;
        }
        // A type without a name publishes nothing, and a new list for it is then never appended.
        const bool published = typeName && addOrUpdateSingleProperty(typeName, isNew, target, record.toMarkupDom(), true);

        // The mid-markup grip of an arc; a curve that is no longer an arc loses its grip.
        const std::string baseId = record.elemId[Keys::BaseId].asString();
        std::shared_ptr<PropertyList> gripTarget;
        bool gripIsNew = true;
        // A new markup cannot have an older grip to look up. For a known one the grip is reused if
        // the curve is still an arc and erased if it is not. When editing is disabled for the arc,
        // an existing grip is kept but not updated.
        if (!isNew) {
            const auto found = findPropertyListBasedOnGuid(markupGripLists, baseId);
            if (found != markupGrip->end()) {
                if (record.type == RuxoAlignmentCDG::kHCurveArc) {
                    gripTarget = *found;
                    gripIsNew = false;
                } else {
                    eraseAt(*markupGrip, static_cast<std::size_t>(found - markupGrip->begin()));
                    passIndexes.invalidate(markupGrip);
                }
            }
        }
        bool gripPublished = false;
        if (record.type == RuxoAlignmentCDG::kHCurveArc && isEditingEnabledForCurve(guid)) {
            if (!gripTarget) gripTarget = std::make_shared<PropertyList>();
            gripPublished =
                addOrUpdateSingleProperty("Arc_Markup", gripIsNew, gripTarget, record.toMarkupGripDom(), true);
        }
        // New lists enter their vectors only after publication succeeded, so no half-filled list
        // becomes visible. Both go through the pass indexes, which later searches in this pass
        // rely on.
        if (isNew && published) appendPropertyList(passIndexes, markup, target);
        if (gripIsNew && gripPublished) appendPropertyList(passIndexes, markupGrip, gripTarget);
        firstRun = false;
        offset += curve.getLength();
    }

    // Grips whose joint is gone: every curve's joints are keys of this pass.
    gripSweep.sweep(grips, curves, closed);
    passIndexes.invalidate(grips);
    // Raised only after the loop and only once something has been recorded, so a pass that records
    // no markup change leaves the flag down.
    if (!markupChangesFrozen && !markupChanges.empty()) markupChangesFrozen = true;
}

void DesignGeometryFeaturePropertyProvider::updatePIGripPropertyList(const kiv::Dom& changeInfo,
                                                                     PropertyListVectorPtr& piGripLists) {
    if (!piGripLists || !alignment) return;
    const PropertyListVectorPtr lists = piGripLists;
    std::unordered_set<std::string> changed;
    std::vector<std::string> changedInOrder;
    if (!changeInfo.isNull()) {
        for (const std::string& guid : domToStrings(changeInfo[Keys::ResyncWithChangeInfoDom_Deleted]))
            removePropertyListsOfGuid(*lists, guid);
        passIndexes.invalidate(lists);
        for (const char* member : {Keys::ResyncWithChangeInfoDom_Modified, Keys::ResyncWithChangeInfoDom_Added}) {
            for (std::string& guid : domToStrings(changeInfo[member])) {
                // The set keeps its own copy of the guid, so the text may be moved out afterwards.
                // A guid that is both modified and added is taken once, at its first place.
                if (changed.insert(guid).second) changedInOrder.push_back(std::move(guid));
            }
        }
    }
    // Unlike the markup pass, this is read after the deletions: a container that they emptied has
    // nothing left to update, so its grips can be appended without a search.
    const bool wasEmpty = lists->empty();
    // A change touches the PIs of its curves only: those are made from the curves around them
    // rather than every PI of the alignment.
    std::vector<RuxoAlignmentCDG::HPI> pis;
    // When the narrow lookup fails, its partial result is replaced by all PIs. The test below
    // against the changed guids still limits what is published.
    if (changeInfo.isNull() || !hpisHolding(alignment->hAlignment, changedInOrder, pis))
        pis = alignment->hAlignment.getHPIs();
    for (const RuxoAlignmentCDG::HPI& pi : pis) {
        std::vector<std::string> guids;
        const bool known = pi.getGuids(guids);
        // A PI whose guids cannot be read is published in a full pass only. In a change pass its
        // cleared list matches no changed guid, so it is passed over. A single curve with editing
        // disabled is enough to withhold the grip of the whole PI.
        if (!known) guids.clear();
        if (known && !guids.empty() &&
            std::any_of(guids.begin(), guids.end(), [&](const auto& g) { return !isEditingEnabledForCurve(g); }))
            continue;
        const bool update = changeInfo.isNull() ||
                            std::any_of(guids.begin(), guids.end(), [&](const auto& g) { return changed.count(g); });
        if (update) addOrUpdatePIGrip(pi, piGripLists, wasEmpty);
    }
}

void DesignGeometryFeaturePropertyProvider::addOrUpdatePIGrip(const RuxoAlignmentCDG::HPI& pi,
                                                              PropertyListVectorPtr& lists, bool forceNew) {
    addToPL("PIGrip", makePIGripInfo(pi).toDom(), lists, forceNew);
}

// A grip is identified by the guids on both sides of its joint, in travel order: "A - B" between
// two curves, " - A" at an open start and "C - " at an open end. Inserting X between A and B
// therefore makes two new ids, and the old "A - B" is left to the sweep at the end of the markup
// pass.
void DesignGeometryFeaturePropertyProvider::publishGrip(const HCurve& before, const HCurve& after, const Vec3& point,
                                                        PropertyListVectorPtr& lists, bool forceNew) {
    GripAtElementInfo grip;
    if (before.isValid()) {
        grip.prevElemId = before.getGuid();
        grip.nextElemId = after.isValid() ? after.getGuid() : std::string();
    } else {
        grip.nextElemId = after.getGuid();
    }
    grip.elemId = GetElemIdDom(grip.prevElemId + kSeparator + grip.nextElemId);
    grip.gripPoint = point;
    addToPL("Grip", grip.toDom(), lists, forceNew);
}

// Each element publishes the joint at its end; only an open alignment's first element, or an inner
// one with withStartGrip, adds its start. For open A, B, C that gives " - A" and "A - B", then "B
// - C", then "C - ". When closed, the last element yields "C - A", so the first needs no start
// grip.
void DesignGeometryFeaturePropertyProvider::addOrUpdateGripAtElement(int index, std::vector<HCurve>& curves, int count,
                                                                     const Points& points, bool closed,
                                                                     PropertyListVectorPtr& lists, bool withStartGrip,
                                                                     bool forceNew) {
    if (points.empty() || index < 0 || index >= count || count > static_cast<int>(curves.size())) return;
    closed = closed && count >= 2;
    const Vec3& start = points.front();
    const Vec3& end = points.back();
    const auto at = [&](int i) -> const HCurve& { return curves[static_cast<std::size_t>(i)]; };
    // Looks one curve further than the joint itself, by asking the alignment for the neighbours of
    // the given curve. A curve that is not found, or has no valid neighbour on that side, counts
    // as having no arc there.
    const auto nextIsArc = [&](const HCurve& curve, bool forward) {
        HCurve found, previous, next;
        if (!alignment || !alignment->hAlignment.getCurve(curve.getGuid(), found, previous, next)) return false;
        return isKind(forward ? next : previous, RuxoAlignmentCDG::kHCurveArc);
    };
    // Arc chains are restricted only where back-to-back curve grips are unsupported, and not
    // during a live update.
    const bool strictArcs = !isBackToBackCurveGripSupported() && !isLiveUpdate();
    HCurve before, after;
    if (closed && index == 0) {
        before = at(0);
        after = at(1);
    } else if (closed && index == count - 1) {
        before = at(count - 1);
        after = at(0);
    } else if (index == 0) {
        const bool withheld = strictArcs && isKind(at(0), RuxoAlignmentCDG::kHCurveArc) && nextIsArc(at(0), true);
        if (!withheld) publishGrip(HCurve(), at(0), start, lists, forceNew);
        before = at(0);
        // For a single curve, after stays default-constructed, which publishGrip turns into an end
        // grip with an empty right-hand guid.
        if (count > 1) after = at(1);
    } else if (index == count - 1) {
        before = at(index);
    } else {
        // The joint before an inner element is published only if the curve before it is editable
        // and this one is too; a live update waives the second condition.
        if (!closed && withStartGrip && index >= 1 && isEditingEnabledForCurve(at(index - 1).getGuid()) &&
            (isEditingEnabledForCurve(at(index).getGuid()) || isLiveUpdate()))
            publishGrip(at(index - 1), at(index), start, lists, forceNew);
        before = at(index);
        after = at(index + 1);
    }

    if (!isEditingEnabledForCurve(after.getGuid())) return;
    // A joint that touches a spiral gets no end grip. Start grips published above have already
    // gone out and are not subject to this test.
    if (isKind(before, RuxoAlignmentCDG::kHCurveSpiral) || isKind(after, RuxoAlignmentCDG::kHCurveSpiral)) return;
    if (strictArcs) {
        const bool beforeArc = isKind(before, RuxoAlignmentCDG::kHCurveArc);
        const bool afterArc = isKind(after, RuxoAlignmentCDG::kHCurveArc);
        // No grip is given where an arc at the joint has another arc next to it. For line L and
        // arcs P and Q in a row, P to Q is refused here, and L to P below because Q follows P. A
        // lone arc between two lines keeps the grips at both its ends.
        if (beforeArc && afterArc) return;
        if (beforeArc) {
            if (nextIsArc(before, false)) return;
        } else if (afterArc && nextIsArc(after, true)) {
            return;
        }
    }
    publishGrip(before, after, end, lists, forceNew);
}

// Accepts two kinds of input. A single element with an empty base id is a change record: lists of
// deleted curves go and the changed ones are refreshed. Anything else is the complete selection,
// and lists of items outside it are dropped. Both paths end in one loop over the connected curves,
// which updates or creates the lists.
void DesignGeometryFeaturePropertyProvider::updateContextualElementLayer(const std::vector<kiv::Dom>& elements,
                                                                         PropertyListVectorPtr& given) {
    if (elements.empty() || !given) return;
    const PassIndexes::Scope scope(passIndexes);
    const PropertyListVectorPtr lists = given;
    std::vector<kiv::Dom> contextual;
    std::vector<std::string> guids;
    const bool isChangeRecord = elements.size() == 1 && elements.front()[Keys::BaseId].asString().empty();
    if (isChangeRecord) {
        const kiv::Dom& record = elements.front();
        const std::vector<std::string> deleted = domToStrings(record[Keys::ResyncWithChangeInfoDom_Deleted]);
        guids = domToStrings(record[Keys::ResyncWithChangeInfoDom_Modified]);
        guids.insert(guids.end(), deleted.begin(), deleted.end());
        PropertyListIndex& index = *passIndexes.indexFor(lists);
        for (const std::string& guid : deleted) {
            const std::size_t found = index.findByGuid(guid, true);
            if (found == PropertyListIndex::npos) continue;
            eraseAt(*lists, found);
            index.invalidate();
        }
        contextual = changedElementIds(record);
    } else {
        contextual = elements;
        std::unordered_set<std::string> keys;
        std::vector<const kiv::Dom*> others;
        for (const kiv::Dom& id : contextual) {
            std::string key;
            // Ids that yield a key are matched through the set; the others are kept aside and
            // compared as whole values. A list whose id has no key is therefore tested against
            // those others only.
            if (elementIdKey(id, key)) keys.insert(std::move(key));
            else others.push_back(&id);
        }
        const auto selected = [&](const std::shared_ptr<PropertyList>& list) {
            if (!list) return false;
            const kiv::Dom& id = list->getPropertyValue("_elemId");
            std::string key;
            if (elementIdKey(id, key)) return keys.count(key) != 0;
            return std::any_of(others.begin(), others.end(), [&](const kiv::Dom* other) { return *other == id; });
        };
        PropertyListVector released;
        const auto kept = std::stable_partition(lists->begin(), lists->end(), selected);
        // The dropped lists are moved out first and destroyed at the end of this block, when the
        // vector is consistent again, for the same reason as in eraseAt. The stable partition
        // keeps the remaining lists in their order.
        released.assign(std::make_move_iterator(kept), std::make_move_iterator(lists->end()));
        lists->erase(kept, lists->end());
        for (const kiv::Dom& id : contextual) guids.push_back(id[Keys::BaseId].asString());
    }
    passIndexes.invalidate(lists);

    // Set for this pass only: a pass left early must not leave it set for the next one.
    struct SuppressScope {
        bool& flag;
        ~SuppressScope() { flag = false; }
    } suppressScope{suppressKeys};
    // Raised when several elements are shown together or a live update is running; a single
    // element outside a live update publishes with the flag down.
    suppressKeys = contextual.size() >= 2 || isLiveUpdate();

    std::vector<HCurve> curves;
    // Without connected curves the pass ends here: the erasures above stay in effect, and the
    // sub-providers are not called.
    if (!alignment || !alignment->hAlignment.getConnectedCurves(curves) || curves.empty()) return;

    PropertyListIndex& index = *passIndexes.indexFor(lists);
    // A curve is contextual when one id of the usual form names it with an empty "SubId" (the
    // element-id key of GetElemIdDom(guid)); looked up by the guid itself, no key is made per curve.
    TextSet contextualGuids;
    for (const kiv::Dom& id : contextual) {
        if (!id.isObject() || id.size() != 2) continue;
        const kiv::Dom& base = id[Keys::BaseId];
        const kiv::Dom& sub = id[Keys::SubId];
        if (base.isString() && sub.isString() && sub.textView().empty()) contextualGuids.emplace(base.textView());
    }
    const RuxoAlignmentCDG::HAlignment& horizontal = alignment->hAlignment;
    const bool areaFlag = closedArea2D(horizontal) > 0;
    const double tolerance = getDefaultTol();
    const std::size_t count = curves.size();
    const bool closed = horizontal.isClosedGeometry() && count >= 2;
    const std::map<unsigned, std::string> ordered = horizontal.getOrderedConnectedGuids(guids);
    unsigned firstPlace = 0, lastPlace = 0;
    if (!ordered.empty()) {
        firstPlace = ordered.begin()->first;
        lastPlace = ordered.rbegin()->first;
    }
    std::size_t counter = 0;
    bool firstRun = true;
    bool gapSeen = false;

    for (std::size_t i = 0; i < count; ++i) {
        const HCurve& curve = curves[i];
        const std::string& guid = curve.getGuid();
        // Curves outside the set are passed over. One that follows a published curve raises
        // gapSeen for the rest of the pass, so every later record is built with its start flag
        // set.
        if (!contextualGuids.count(std::string_view(guid))) {
            if (!firstRun) gapSeen = true;
            continue;
        }
        const HCurve& previous = previousOf(curves, i, closed);
        const HCurve& next = nextOf(curves, i, closed);
        const int type = static_cast<int>(curve.getHCurveType());
        std::shared_ptr<PropertyList> target;
        // The curve's own list comes before the lists its sub-providers published for it.
        const std::size_t existing = index.findByGuid(guid, true);
        if (existing != PropertyListIndex::npos) {
            // An existing list is updated only for the same curve type. An update writes changed
            // members and removes none, so a line that became an arc would keep its line members;
            // its list is erased and a new one built instead.
            if ((*lists)[existing]->getPropertyValue("_type").asInt(0) == type) {
                target = (*lists)[existing];
            } else {
                eraseAt(*lists, existing);
                index.invalidate();
            }
        }
        const bool isNew = !target;
        if (isNew) target = std::make_shared<PropertyList>();

        const Points path = getElementPath(curve, ordered.empty() ? nullptr : &firstPlace,
                                           ordered.empty() ? nullptr : &lastPlace, &counter);
        if (path.empty()) continue;
        const bool startFlag = firstRun || gapSeen;
        bool published = false;
        switch (type) {
        case RuxoAlignmentCDG::kHCurveLine: {
            const LineElementInfo record(curve, path, areaFlag, crossCdgs, previous, next, clueTypes, startFlag,
                                         tolerance);
            published = addOrUpdateSingleProperty("Line", isNew, target, record.toDom(), false);
            break;
        }
        case RuxoAlignmentCDG::kHCurveArc: {
            const ArcElementInfo record(curve, path, areaFlag, crossCdgs, previous, next, clueTypes, startFlag,
                                        tolerance);
            published = addOrUpdateSingleProperty("Arc", isNew, target, record.toDom(), false);
            break;
        }
        case RuxoAlignmentCDG::kHCurveSpiral: {
            const SpiralElementInfo record(curve, path, areaFlag, crossCdgs, previous, next, clueTypes, startFlag,
                                           tolerance);
            std::string name = "<Spiral>";
            // The name shows which sides join an arc: "C<Spiral>" after an arc, "<Spiral>C" before
            // one, "C<Spiral>C" between two. At an open end the neighbour is the spiral itself, so
            // no C is added there.
            if (isKind(previous, RuxoAlignmentCDG::kHCurveArc)) name = "C" + name;
            if (isKind(next, RuxoAlignmentCDG::kHCurveArc)) name += "C";
            published = addOrUpdateSingleProperty(name, isNew, target, record.toDom(), false);
            break;
        }
        default: break;
        }
        if (isNew && published) index.append(target);
        firstRun = false;
    }
    // The scope object would lower the flag only on return, which is after the sub-providers have
    // run, so it is lowered here first.
    suppressKeys = false;
    for (const auto& sub : getSubProviders()) {
        if (sub && sub->isInSyncWithParentProvider()) sub->updateContextualElementLayer(elements, given);
    }
}

// Sub-providers see the event before it is widened. This provider then acts only on a selection of
// exactly one element with a valid cfid, and leaves the event untouched if no PI holds that
// element.
void DesignGeometryFeaturePropertyProvider::gripSelectionChange(kiv::Dom& event) {
    for (const auto& sub : getSubProviders()) {
        if (sub) sub->gripSelectionChange(event);
    }
    // The cast selects the const operator[] for reading; the non-const one is used below, only
    // when the selection is really replaced.
    const kiv::Dom& current = static_cast<const kiv::Dom&>(event)["ContextMenu_SelectionInfo"];
    kiv::SelectionInfo info(current);
    if (info.typeString.empty() || !info.cfid.isValid() || info.typeString != "element" || info.elemIds.size() != 1)
        return;
    if (!alignment) return;
    const std::string picked = info.elemIds.front();
    for (const RuxoAlignmentCDG::HPI& pi : alignment->hAlignment.getHPIs()) {
        std::vector<std::string> guids;
        if (!pi.getGuids(guids)) continue;
        if (std::find(guids.begin(), guids.end(), picked) == guids.end()) continue;
        // The first PI that contains the picked guid decides, even if a later one holds it too.
        // Only the element ids change; the other fields go back into the event as they were
        // parsed.
        info.elemIds = guids;
        event["ContextMenu_SelectionInfo"] = info.toDom();
        return;
    }
}

} // namespace kiv::DesignGeometry
