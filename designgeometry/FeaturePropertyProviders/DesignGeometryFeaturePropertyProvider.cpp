/*
 * Keeps one property list per alignment element in step with newly computed records and connects
 * editing actions to the properties they act on. initializePropertyListContainer sets up the
 * lists; addToPL then finds or creates an element's list by its id and lets
 * addOrUpdateSingleProperty write the keys that differ. Writes of markup points can be recorded in
 * markupChanges, which getDataPointsChanged later chains into one path with its stations. List
 * lookups use the index passIndexes holds for a vector and fall back to a linear scan without one.
 * Journal, container set-up, synchronisation and handler collection are also passed on to the
 * sub-providers.
 */
#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider.h"

#include "ActionBindingHandlers/GripPointActions.h"
#include "ActionBindingHandlers/MarkupActions.h"
#include "ActionBindingHandlers/SpiralAction.h"
#include "FeaturePropertyProviders/GripCrossDimensioningFeaturePropertySubProvider.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Platform/FeatureToggles.h"
#include "RuxoAlignment/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;
using kiv::Platform::Properties::Property;
using RuxoAlignmentCDG::Point2d;

namespace {

constexpr const char* kChangingProps = "ChangingProps";
constexpr const char* kElemType = "ElemType";

} // namespace

DesignGeometryFeaturePropertyProvider::DesignGeometryFeaturePropertyProvider(
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment, const kiv::LocalCSTransforms* localEditCS,
    const std::vector<eTypeOfClue>& clueTypes, CdgInfoList crossCdgs, bool recordMarkupChanges)
    : clueTypes(clueTypes), alignment(std::move(alignment)), localEditCS(localEditCS),
      suppressedKeys{"_xAssetPath"}, crossCdgs(std::move(crossCdgs)), recordMarkupChanges(recordMarkupChanges) {
    // The parameter hides the member of the same name, so this-> is what makes the default reach
    // the stored list. An empty argument therefore means these three kinds, not no clues.
    if (this->clueTypes.empty())
        this->clueTypes = {eTypeOfClue_Collinear, eTypeOfClue_Perpendicular, eTypeOfClue_Tangent};
    // Must read the member: the crossCdgs parameter was moved from in the initializer list and no
    // longer holds the alignments.
    subProviders.push_back(GripCrossDimensioningFeaturePropertySubProvider::createSubProvider(this->crossCdgs));
}

DesignGeometryFeaturePropertyProvider::~DesignGeometryFeaturePropertyProvider() = default;

// Reaches only the sub-providers held at this moment. addSubProvider does not pass a journal on,
// so add sub-providers first or set the journal again afterwards.
void DesignGeometryFeaturePropertyProvider::setJournal(std::shared_ptr<Journal>& given) {
    journal = given;
    for (const auto& sub : getSubProviders()) {
        if (sub) sub->setJournal(given);
    }
}

std::shared_ptr<Journal> DesignGeometryFeaturePropertyProvider::getJournal() { return journal; }

void DesignGeometryFeaturePropertyProvider::setMouseEventState(const kiv::Dom& state) { mouseEventState = state; }

const kiv::LocalCSTransforms* DesignGeometryFeaturePropertyProvider::getLocalEditCS() { return localEditCS; }

// Both getElementStatus overloads ignore their arguments and answer status 0.
eTypeOfStatus DesignGeometryFeaturePropertyProvider::getElementStatus(std::unique_ptr<kiv::DesignGeomElement>&,
                                                                      double) {
    return eTypeOfStatus(0);
}

double DesignGeometryFeaturePropertyProvider::getStartStation() { return 0.0; }

bool DesignGeometryFeaturePropertyProvider::isInSyncWithParentProvider() { return true; }

// Returns a copy of the vector, so the forwarding loops walk a snapshot and stay valid if a
// sub-provider is added while one of them runs.
std::vector<std::shared_ptr<IFeaturePropertyProvider>> DesignGeometryFeaturePropertyProvider::getSubProviders() {
    return subProviders;
}

// Null is ignored, and so is a pointer already held, which would otherwise receive each forwarded
// call twice. Equality is by pointer, so two separate objects of the same kind are both kept.
void DesignGeometryFeaturePropertyProvider::addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) {
    if (!provider) return;
    if (std::find(subProviders.begin(), subProviders.end(), provider) != subProviders.end()) return;
    subProviders.push_back(provider);
}

void DesignGeometryFeaturePropertyProvider::enableChangingValues() { changingValuesEnabled = true; }

std::shared_ptr<RuxoAlignmentCDG::Alignment3d> DesignGeometryFeaturePropertyProvider::getAlignment() const {
    return alignment;
}

const std::vector<std::string>& DesignGeometryFeaturePropertyProvider::getVisibilityContainerNames() const {
    static const std::vector<std::string> names = {Keys::GripLevel, Keys::PIGripLevel, Keys::MarkupGripLevel,
                                                   Keys::ContextualElementLevel};
    return names;
}

CdgInfoList DesignGeometryFeaturePropertyProvider::getCrossCdgs() const { return crossCdgs; }

// Gives an empty result when the curve yields fewer than two points, so a non-empty path has at
// least one segment. The three pointer arguments are left untouched.
DesignGeometryFeaturePropertyProvider::Points DesignGeometryFeaturePropertyProvider::getElementPath(
    const HCurve& curve, unsigned*, unsigned*, std::size_t*) const {
    const std::vector<Point2d> path = curve.path(32);
    Points points;
    if (path.size() < 2) return points;
    points.reserve(path.size());
    // The path is two-dimensional, so z is NaN to mark an absent height instead of claiming 0. NaN
    // is unequal to itself, so plain == on these points' z fails.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Point2d& p : path) points.emplace_back(p.x(), p.y(), nan);
    return points;
}

eTypeOfStatus DesignGeometryFeaturePropertyProvider::getElementStatus(const std::vector<std::string>&, HCurve&,
                                                                      HCurve&, HCurve&, double, ElementInfoCacher*,
                                                                      std::map<std::string, eTypeOfStatus>&) {
    return eTypeOfStatus(0);
}

ElementInfoCacher* DesignGeometryFeaturePropertyProvider::getElementInfoCacher() const { return nullptr; }

// Holds for "_radius" alone, and only after enableChangingValues() and with the CDG toggle on at
// 2. The name is tested first, so other keys never reach the toggle lookup.
bool DesignGeometryFeaturePropertyProvider::isChangingPropertyOfInterest(const std::string& name) const {
    if (!changingValuesEnabled || name != "_radius") return false;
    return kiv::FeatureToggles::instance().isEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 2);
}

kiv::Dom DesignGeometryFeaturePropertyProvider::getContinuityConstraint() const {
    kiv::Dom constraint = kiv::Dom::Object();
    constraint[Keys::KeepConnected] = true;
    return constraint;
}

bool DesignGeometryFeaturePropertyProvider::isBackToBackCurveGripSupported() const { return true; }

double DesignGeometryFeaturePropertyProvider::getDefaultTol() const { return 1e-4; }

bool DesignGeometryFeaturePropertyProvider::isEditingEnabledForCurve(const std::string&) const { return true; }

// Depends on the last state given to setMouseEventState: true only while it equals a Dom made from
// the MousePosition key.
bool DesignGeometryFeaturePropertyProvider::isLiveUpdate() const {
    return mouseEventState == kiv::Dom(Keys::MousePosition);
}

bool DesignGeometryFeaturePropertyProvider::isMatchGuid(const std::shared_ptr<PropertyList>& list,
                                                        const std::string& guid) const {
    // The qualified name is needed: unqualified, the call would find this member again and recurse
    // without end.
    return kiv::DesignGeometry::isMatchGuid(list, guid);
}

bool DesignGeometryFeaturePropertyProvider::isSuppressedKey(const std::string& name) const {
    return suppressKeys && std::find(suppressedKeys.begin(), suppressedKeys.end(), name) != suppressedKeys.end();
}

// The lists pointer must not be null, as both branches dereference it. A miss gives lists->end(),
// so compare before dereferencing; appending to the vector may invalidate the result.
DesignGeometryFeaturePropertyProvider::ListIterator DesignGeometryFeaturePropertyProvider::findPropertyListBasedOnGuid(
    const PropertyListVectorPtr& lists, const std::string& guid) {
    if (PropertyListIndex* index = passIndexes.indexFor(lists)) {
        const std::size_t found = index->findByGuid(guid);
        return found == PropertyListIndex::npos ? lists->end() : lists->begin() + static_cast<std::ptrdiff_t>(found);
    }
    return std::find_if(lists->begin(), lists->end(), [&](const auto& list) { return isMatchGuid(list, guid); });
}

// Writes props into the list whose "_elemId" equals theirs, or into a new list if none matches.
// With forceNew the search is skipped, so a second list with the same id can arise; the scan then
// returns the earliest one. A null container is ignored, which covers the grip containers set up
// without grips.
void DesignGeometryFeaturePropertyProvider::addToPL(const char* elemType, const kiv::Dom& props,
                                                    PropertyListVectorPtr& lists, bool forceNew) {
    if (!lists) return;
    std::shared_ptr<PropertyList> list;
    if (!forceNew) {
        const kiv::Dom& id = props["_elemId"];
        if (PropertyListIndex* index = passIndexes.indexFor(lists)) {
            const std::size_t found = index->findByElemId(id);
            if (found != PropertyListIndex::npos) list = (*lists)[found];
        } else {
            for (const auto& candidate : *lists) {
                if (candidate && candidate->getPropertyValue("_elemId") == id) {
                    list = candidate;
                    break;
                }
            }
        }
    }
    const bool isNew = !list;
    if (isNew) list = std::make_shared<PropertyList>();
    // A new list is filled before it is appended, so the container never shows it half built. The
    // last argument is false, so writes made through here are not recorded as markup changes.
    if (addOrUpdateSingleProperty(elemType ? elemType : "", isNew, list, props, false) && isNew)
        appendPropertyList(passIndexes, lists, list);
}

// Compares the new value with the one recorded when the list was created, not with the previous
// value, so slow drift still counts once it has added up.
void DesignGeometryFeaturePropertyProvider::setChangingValue(PropertyList& list, Property& property,
                                                             const kiv::Dom& value) {
    const std::string& name = property.getName();
    const kiv::Dom* recorded = nullptr;
    for (const kiv::Dom& entry : list.getPropertyValue(kChangingProps).array()) {
        if (entry["Name"].asString() == name) {
            recorded = &entry;
            break;
        }
    }
    // Without a value recorded at the list's creation there is nothing to compare against: the
    // new value is set as it is rather than dropped.
    if (!recorded) {
        property.setValue(value);
        return;
    }
    // The squared test equals a tolerance of 0.001. With 100 recorded, 100.0005 gives 2.5e-7 and
    // is set plainly, while 100.002 gives 4e-6 and goes on to the override style.
    const double d = value.asDouble(0.0) - (*recorded)["Value"].asDouble(0.0);
    if (d * d <= 1e-6) {
        property.setValue(value);
        return;
    }
    std::vector<std::shared_ptr<FeaturePropertyBindingHandlerBase>> handlers;
    for (const auto& bound : property.getBoundProperties()) {
        // Only bound properties whose name contains this property's name take part; for "_radius"
        // that means any name with "_radius" somewhere in it.
        if (!bound || bound->getName().find(name) == std::string::npos) continue;
        const Property::Handlers attached = property.getBindingHandlers(bound.get());
        for (auto it = attached.rbegin(); it != attached.rend(); ++it) {
            if (auto handler = std::dynamic_pointer_cast<FeaturePropertyBindingHandlerBase>(*it))
                handlers.push_back(std::move(handler));
        }
    }
    // The handlers see the override style while the value passes them; the value is set once.
    for (const auto& handler : handlers) handler->overrideAnnoStyle = 4;
    property.setValue(value);
    for (const auto& handler : handlers) handler->overrideAnnoStyle = 0;
}

// The result says that there was a list to write to, not that something changed; an update that
// finds every value equal still returns true.
bool DesignGeometryFeaturePropertyProvider::addOrUpdateSingleProperty(const std::string& elemType, bool isNew,
                                                                      std::shared_ptr<PropertyList>& list,
                                                                      const kiv::Dom& props, bool trackMarkup) {
    if (!list) return false;
    // Held: a host callback run by a write may drop the caller's pointer.
    const std::shared_ptr<PropertyList> target = list;
    if (isNew) {
        DG_JOURNAL_ENTRY(journal, "Add Property - " + elemType, props);
        // Has to exist before the loop, which reads this array, appends to it and writes it back
        // for each property of interest. These entries are the baseline setChangingValue compares
        // against.
        target->addProperty(kChangingProps, kiv::Dom::Array(), 3, nullptr);
        for (const auto& [name, value] : props.objects()) {
            if (isSuppressedKey(name)) continue;
            target->addProperty(name, value, 3, nullptr);
            if (!isChangingPropertyOfInterest(name)) continue;
            kiv::Dom changing = target->getPropertyValue(kChangingProps);
            kiv::Dom entry = kiv::Dom::Object();
            entry["Name"] = name;
            entry["Value"] = value;
            changing.append(std::move(entry));
            target->setPropertyValue(kChangingProps, changing);
        }
        target->addProperty(kElemType, kiv::Dom(elemType), 3, nullptr);
        return true;
    }
    // Once "_dataPoints" or "_piGripHelperLines" is found to differ, the keys visited after it are
    // written even when equal, so whatever is bound to them is refreshed too. Keys visited before
    // it in the same call have already had the equality test and may have been skipped.
    bool forceAll = false;
    bool forceHelper = false;
    for (const auto& [name, value] : props.objects()) {
        const std::shared_ptr<Property> property = target->getProperty(name);
        const bool suppressed = isSuppressedKey(name);
        if (!property) {
            if (suppressed) continue;
            DG_JOURNAL_ENTRY(journal, "Update Property (Add) - " + elemType, props);
            target->addProperty(name, value, 3, nullptr);
            continue;
        }
        if (!forceAll && !forceHelper && isSamePropertyValue(property->getValue(), value)) continue;
        // A suppressed key that already has a property is blanked, so its old value does not
        // linger; one without a property is not added at all.
        if (suppressed) {
            property->setValue(kiv::Dom(std::string()));
            continue;
        }
        DG_JOURNAL_ENTRY(journal, "Property update : ", kiv::Dom(name));
        if (!forceAll) forceAll = name == "_dataPoints";
        if (name == "_piGripHelperLines") forceHelper = true;
        // Recorded before the write below, while the property still holds its previous points. It
        // takes the caller's trackMarkup, the constructor's recordMarkupChanges, no freeze in
        // force and an "_elemId" to attribute the change to.
        if (name == "_markupDataPoints" && trackMarkup && recordMarkupChanges && !markupChangesFrozen &&
            target->getProperty("_elemId")) {
            markupChanges.push_back(markupChangeOf(*target, *property));
        }
        if (isChangingPropertyOfInterest(name)) setChangingValue(*target, *property, value);
        else property->setValue(value);
    }
    return true;
}

// The tuple holds the chained points, the start station, that start plus the chained length, and
// the end station on the present alignment. A start at 120, a length of 35 and an end at 150 give
// 120, 155 and 150. With fewer than two points or no alignment all three numbers stay 0.
std::shared_ptr<DataPointsChanged> DesignGeometryFeaturePropertyProvider::getDataPointsChanged() {
    auto result = std::make_shared<DataPointsChanged>(Points(), 0.0, 0.0, 0.0);
    Points& points = std::get<0>(*result);
    double lengths = 0.0;
    // Two changes count as adjoining when the last point of one and the first of the other agree
    // within 0.01. The call also fills lengths, which the second station needs.
    points = chainMarkupChanges(
        markupChanges, [](const Point3& last, const Point3& first) { return RuxoAlignmentCDG::MathUtils::fuzzyEqual(last, first, 0.01); },
        lengths);
    if (points.size() > 1 && alignment) {
        const RuxoAlignmentCDG::HAlignment& horizontal = alignment->hAlignment;
        const double startStation = getStartStation();
        double station = 0.0, offset = 0.0;
        const Point2d first(points.front().x(), points.front().y());
        double start = startStation;
        // The projected station is used only if the projection succeeds and its offset is not
        // above 1e-4. Otherwise start keeps the alignment's start station and, further down, end
        // keeps its full length plus that station.
        if (horizontal.getDistanceAtPoint(first, station, offset, true) == RuxoAlignmentCDG::kSuccess &&
            !(offset > 1e-4))
            start = station;
        const Point2d last(points.back().x(), points.back().y());
        double end = horizontal.getLength() + startStation;
        station = offset = 0.0;
        if (horizontal.getDistanceAtPoint(last, station, offset, true) == RuxoAlignmentCDG::kSuccess &&
            !(offset > 1e-4))
            end = station;
        std::get<1>(*result) = start;
        std::get<2>(*result) = start + lengths;
        std::get<3>(*result) = end;
    }
    DG_JOURNAL_ENTRY(journal, "Data Points Changed - ", pointsToDom(points));
    return result;
}

// Adds to the map it is given and creates one only for null. Every call makes new actions and
// appends their handlers, so passing the same map twice leaves two handlers per property.
void DesignGeometryFeaturePropertyProvider::getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) {
    if (!handlers) handlers = std::make_shared<BindingHandlerMap>();
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> shared = alignment;
    // Files the handler under the property it serves and gives its action the continuity
    // constraint, so no action can be registered here without one.
    const auto add = [&](const char* name, std::shared_ptr<FeaturePropertyActionBase> action,
                         std::shared_ptr<kiv::Platform::Properties::IPropertyBindingHandler> handler) {
        (*handlers)[name].push_back(std::move(handler));
        action->addProperty("ContinuityConstraint", getContinuityConstraint(), 3, nullptr);
    };
    {
        std::shared_ptr<FeaturePropertyActionBase> action = std::make_shared<GeometryPointAction>(shared);
        add("_gripPoint", action, std::make_shared<GeometryPointActionBindingHandler>(action));
    }
    {
        std::shared_ptr<FeaturePropertyActionBase> action = std::make_shared<PIGripAction>(shared);
        add("_piGrip", action, std::make_shared<PIGripActionBindingHandler>(action));
    }
    {
        std::shared_ptr<FeaturePropertyActionBase> action = std::make_shared<MarkupAction>(shared);
        add("_markupDataPoints", action, std::make_shared<MarkupActionBindingHandler>(action));
    }
    {
        std::shared_ptr<FeaturePropertyActionBase> action = std::make_shared<MidPointGripAction>(shared);
        add("_midMarkupPt", action, std::make_shared<CommonActionBindingHandler>(action));
    }
    {
        std::shared_ptr<FeaturePropertyActionBase> action = std::make_shared<SpiralAction>(shared);
        add("_aValue", action, std::make_shared<CommonActionBindingHandler>(action));
    }
    // Run last, so for a shared property name a sub-provider's appended handlers follow the ones
    // registered above.
    for (const auto& sub : getSubProviders()) {
        if (sub) sub->getCustomBindingHandlers(handlers);
    }
}

// Replaces the entries under these keys with empty lists. Without grips the grip levels get a null
// pointer instead of an empty vector, so code reading them must test for null.
void DesignGeometryFeaturePropertyProvider::initializePropertyListContainer(PropertyListContainers& containers,
                                                                            bool withGrips) {
    const auto fresh = [] { return std::make_shared<PropertyListVector>(); };
    containers[Keys::AssetLevel] = {eAssetLayer, fresh()};
    containers[Keys::MarkupLevel] = {eAssetLayer, fresh()};
    containers[Keys::MarkupGripLevel] = {eAssetLayer, fresh()};
    containers[Keys::GripLevel] = {eAssetLayer, withGrips ? fresh() : PropertyListVectorPtr()};
    containers[Keys::PIGripLevel] = {eAssetLayer, withGrips ? fresh() : PropertyListVectorPtr()};
    containers[Keys::ContextualElementLevel] = {eContextualLayer, fresh()};
    // Here the layer changes along with the pointer: contextual with a vector when grips are
    // wanted, asset with null when not.
    containers[Keys::ContextualGripCrossDimensioningLevel] =
        withGrips ? std::make_pair(eContextualLayer, fresh()) : std::make_pair(eAssetLayer, PropertyListVectorPtr());
    // Sub-providers come after the entries above and may overwrite them. They are passed false
    // whatever withGrips says.
    for (const auto& sub : getSubProviders()) {
        if (sub) sub->initializePropertyListContainer(containers, false);
    }
}

// Nothing of this provider's own is synchronised here; the call only fans out.
void DesignGeometryFeaturePropertyProvider::synchronizeProvider(const std::string& name,
                                                                PropertyListContainers& containers) {
    for (const auto& sub : getSubProviders()) {
        if (sub) sub->synchronizeProvider(name, containers);
    }
}

// A container name this provider does not use goes to every sub-provider that claims it; one it
// does use stays here and is not forwarded.
void DesignGeometryFeaturePropertyProvider::visitPropertyList(const std::string& name,
                                                              PropertyListContainers& containers,
                                                              std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) {
    if (!isContainerNameUsed(name)) {
        for (const auto& sub : getSubProviders()) {
            if (sub && sub->isContainerNameUsed(name)) sub->visitPropertyList(name, containers, visitor);
        }
        return;
    }
    // operator[] adds an empty entry for a name not set up yet, so the visitor may be handed a
    // null vector. The local copy of the pointer keeps the vector alive during the visit.
    PropertyListVectorPtr lists = containers[name].second;
    if (visitor) visitor->processPropertyList(lists);
}

// Covers just the four levels from getVisibilityContainerNames(). The asset and markup levels are
// created above but are not among them, so a visit to those is offered to the sub-providers.
bool DesignGeometryFeaturePropertyProvider::isContainerNameUsed(const std::string& name) {
    const auto& names = getVisibilityContainerNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace kiv::DesignGeometry
