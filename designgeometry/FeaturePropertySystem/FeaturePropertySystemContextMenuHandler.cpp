/*
 * Builds context menus from a selection, sends them to the host as a recipe and routes clicks back
 * to actions. A request replaces the selection, empties the entries, lets the virtual menu getters
 * refill them through addMenu, and publishes the result. A click is looked up in the handler's own
 * actions first and then passed down the sub-menus, while end-action records travel up from
 * sub-menu to parent through bound properties. The four entry containers share the action id as
 * key and have to be filled and cleared together.
 */
#include "FeaturePropertySystem/FeaturePropertySystemContextMenuHandler.h"

#include "FeaturePropertySystem/ActionLogger.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Platform/StringUtils.h"

#include <utility>

namespace kiv {

namespace Keys = kiv::DesignGeometry::FeaturePropertyKeys;

namespace {

// Sub-menus are the host's objects and may form a cycle; deeper nesting than this is not walked.
constexpr int kMaxMenuDepth = 32;

// Counts nested calls for as long as a guard lives, so each return path, exceptions included,
// takes its level off again.
class DepthGuard {
public:
    DepthGuard() { ++depth(); }
    ~DepthGuard() { --depth(); }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // The outermost call has depth 1, so level 32 still passes and level 33 is the first to be
    // refused.
    bool tooDeep() const { return depth() > kMaxMenuDepth; }

private:
    static int& depth() {
        // One counter per thread, shared by recipe building and click handling: a recipe built
        // from inside an action starts at the depth the click has reached.
        thread_local int value = 0;
        return value;
    }
};

} // namespace

FeaturePropertySystemMenuItem::FeaturePropertySystemMenuItem() = default;

FeaturePropertySystemMenuItem::FeaturePropertySystemMenuItem(const std::string& actionId,
                                                             const std::string& displayText,
                                                             const std::string& iconName, bool isEnabled,
                                                             bool isCheckable, bool isChecked)
    : FeaturePropertySystemMenuItem(actionId, displayText, iconName, isEnabled, isCheckable, isChecked,
                                    eWayPointTypeOperation) {}

// isSeparator has to be set to false here because its in-class default is true, which is what
// makes a default-constructed item a separator.
FeaturePropertySystemMenuItem::FeaturePropertySystemMenuItem(const std::string& actionId,
                                                             const std::string& displayText,
                                                             const std::string& iconName, bool isEnabled,
                                                             bool isCheckable, bool isChecked,
                                                             kiv::WayPointTypeFlags analyticsType)
    : actionId(actionId), displayText(displayText), iconName(iconName), isSeparator(false), isEnabled(isEnabled),
      isCheckable(isCheckable), isChecked(isChecked), analyticsType(analyticsType) {}

FeaturePropertySystemContextMenuHandler::FeaturePropertySystemContextMenuHandler() {
    addProperties();
    bindCallbacks();
}

// Items and sub-menus are held by shared pointers, so the copy refers to the same objects as the
// source. The callbacks capture `this`, which is why the copy has to bind its own.
FeaturePropertySystemContextMenuHandler::FeaturePropertySystemContextMenuHandler(
    const FeaturePropertySystemContextMenuHandler& other)
    : PropertyList(other), menuOrder(other.menuOrder), menuItems(other.menuItems), subMenus(other.subMenus),
      menuActions(other.menuActions), selectionInfo(other.selectionInfo) {
    addProperties();
    bindCallbacks();
}

FeaturePropertySystemContextMenuHandler& FeaturePropertySystemContextMenuHandler::operator=(
    const FeaturePropertySystemContextMenuHandler& other) {
    if (this == &other) return *this;
    PropertyList::operator=(other);
    menuOrder = other.menuOrder;
    menuItems = other.menuItems;
    subMenus = other.subMenus;
    menuActions = other.menuActions;
    selectionInfo = other.selectionInfo;
    addProperties();
    bindCallbacks();
    return *this;
}

FeaturePropertySystemContextMenuHandler::~FeaturePropertySystemContextMenuHandler() {
    // The host may keep the properties beyond this handler.
    for (const char* name : {Keys::ContextMenu_RequestMenuRecipe, Keys::ContextMenu_MenuClicked}) {
        // The bound callbacks hold a raw `this`; left in place, a later host write would call into
        // a destroyed handler.
        if (const auto property = getProperty(name)) property->unbind(this);
    }
}

void FeaturePropertySystemContextMenuHandler::addProperties() {
    for (const char* name : {Keys::ContextMenu_RequestMenuRecipe, Keys::ContextMenu_SendMenuRecipe,
                             Keys::ContextMenu_MenuClicked, Keys::EndAction}) {
        // Adds only what is absent, so the method can run again after an assignment without
        // replacing properties already in the list.
        if (!getProperty(name)) addProperty(name, 3);
    }
}

void FeaturePropertySystemContextMenuHandler::bindCallbacks() {
    if (const auto request = getProperty(Keys::ContextMenu_RequestMenuRecipe)) {
        // Assignment calls this method on a handler that is already bound; without the unbind
        // first, one request or click could run its callback twice.
        request->unbind(this);
        request->bindChanged(this, [this](const kiv::Platform::Properties::Property*, const kiv::Dom& value) {
            requestMenuRecipe(value);
        });
    }
    if (const auto click = getProperty(Keys::ContextMenu_MenuClicked)) {
        click->unbind(this);
        click->bindChanged(this, [this](const kiv::Platform::Properties::Property*, const kiv::Dom& value) {
            executeActionCB(value);
        });
    }
}

// The getters deliver their entries by calling addMenu; requestMenuRecipe does not use the
// returned number. Any type text other than the two tested here, an empty one included, leads to
// the asset menus.
unsigned int FeaturePropertySystemContextMenuHandler::getMenus() {
    if (selectionInfo.typeString == "grip") return getGripMenus();
    if (selectionInfo.typeString == "element") return getElementMenus();
    return getAssetMenus();
}

void FeaturePropertySystemContextMenuHandler::initCheckBoxStates() const {}

void FeaturePropertySystemContextMenuHandler::setSelectionInfo(const kiv::SelectionInfo& selection) {
    // Only the selection changes; the entries stay those of the earlier selection until the next
    // recipe request rebuilds them.
    selectionInfo = selection;
}

void FeaturePropertySystemContextMenuHandler::addSeparator() {
    addMenu(std::make_shared<kiv::FeaturePropertySystemMenuItem>());
}

void FeaturePropertySystemContextMenuHandler::addMenu(const std::shared_ptr<kiv::FeaturePropertySystemMenuItem>& item) {
    if (!item) return;
    // Default-made separators have no action id and would all share one key, so each gets a fresh
    // guid.
    const std::string key = item->isSeparator ? kiv::ToUtf8(kiv::StringUtils::CreateGuid()) : item->actionId;
    menuOrder.push_back(key);
    // An id added twice takes two places in menuOrder but keeps one item, the later one, which
    // then shows at both places.
    menuItems[key] = item;
}

void FeaturePropertySystemContextMenuHandler::addMenu(
    const std::string& id, const std::string& text, std::shared_ptr<kiv::FeaturePropertySystemContextMenuHandler> subMenu,
    const bool& enabled) {
    addMenu(std::make_shared<kiv::FeaturePropertySystemMenuItem>(id, text, std::string(), enabled, false, false,
                                                                 eWayPointTypeOperation));
    // No action is stored for this id, so a click on the entry itself finds nothing in menuActions
    // and goes on to the sub-menus. A null sub-menu leaves a plain entry without children.
    subMenus[id] = subMenu;
    if (!subMenu) return;
    const auto mine = getProperty(Keys::EndAction);
    const auto theirs = subMenu->getProperty(Keys::EndAction);
    // Each level binds to its direct parent, so an end action deep in the tree climbs to the top
    // handler one step at a time.
    if (mine && theirs) theirs->bindOneWay(mine, false, {});
}

void FeaturePropertySystemContextMenuHandler::addMenu(const std::string& id, const std::string& text, MenuAction action,
                                                      const std::string& iconName, const bool& enabled,
                                                      const bool& checkable, const bool& checked,
                                                      const kiv::WayPointTypeFlags& analyticsType) {
    // An empty action is stored as well; executeActionCB then finds the id and stops there with
    // false instead of asking the sub-menus.
    menuActions[id] = std::move(action);
    addMenu(std::make_shared<kiv::FeaturePropertySystemMenuItem>(id, text, iconName, enabled, checkable, checked,
                                                                 analyticsType));
}

void FeaturePropertySystemContextMenuHandler::to_Dom(kiv::Dom& recipe) const {
    kiv::Dom entries = kiv::Dom::Array();
    menusToDomArray(entries);
    recipe["ContextMenu_Menus"] = std::move(entries);
}

kiv::Dom FeaturePropertySystemContextMenuHandler::to_Dom() {
    kiv::Dom recipe;
    to_Dom(recipe);
    return recipe;
}

void FeaturePropertySystemContextMenuHandler::menusToDomArray(kiv::Dom& entries) const {
    if (menuItems.empty()) return;
    const DepthGuard guard;
    // The order comes from menuOrder because the map is sorted by key, which would mix up the
    // entries and scatter the guid-keyed separators.
    for (const std::string& key : menuOrder) {
        const auto found = menuItems.find(key);
        if (found == menuItems.end() || !found->second) continue;
        const FeaturePropertySystemMenuItem& item = *found->second;
        kiv::Dom entry = kiv::Dom::Object();
        entry["ContextMenu_ActionId"] = item.actionId;
        entry["ContextMenu_DisplayText"] = item.isSeparator ? std::string("---") : item.displayText;
        entry["ContextMenu_IconName"] = item.iconName;
        entry["ContextMenu_Enabled"] = item.isEnabled;
        entry["ContextMenu_Checkable"] = item.isCheckable;
        entry["ContextMenu_isChecked"] = item.isChecked;
        entry["ContextMenu_AnalyticsType"] = static_cast<int>(item.analyticsType);
        const auto sub = subMenus.find(item.actionId);
        // The nested value is a whole recipe object with its own "ContextMenu_Menus" array. At the
        // depth limit the entry is still written, just without its children, which ends a cycle of
        // menus.
        if (sub != subMenus.end() && sub->second && !guard.tooDeep()) entry["ContextMenu_subMenu"] = sub->second->to_Dom();
        entries.append(std::move(entry));
    }
}

// Returns true only when an action ran and reported success. An id found in this handler's own
// actions settles the click here, whatever the action returns; otherwise the sub-menus get it.
bool FeaturePropertySystemContextMenuHandler::executeActionCB(const kiv::Dom& givenClick) {
    const DepthGuard guard;
    if (guard.tooDeep()) return false;
    const kiv::Dom click = givenClick;
    const std::string id = click["_actionId"].asString();
    const kiv::SelectionInfo clicked(click["_selectionInfo"]);
    kiv::Vec<3, double> point;
    const kiv::Dom& pt = click["_pt"];
    // Anything but an array of exactly three leaves the point at its default: [1, 2] is ignored as
    // a whole, not padded.
    if (pt.isArray() && pt.size() == 3) point = kiv::Vec<3, double>(pt[0].asDouble(0.0), pt[1].asDouble(0.0), pt[2].asDouble(0.0));
    const bool checked = click["_checked"].asBool(false);
    // Copied before the action runs, since the action may cause a new request that replaces
    // selectionInfo. The analytics describe this handler's selection, not the one sent with the
    // click.
    const kiv::SelectionInfo analytics = selectionInfo.cfid != kiv::ClassFeatureID() ? selectionInfo : kiv::SelectionInfo();

    // Actions and sub-menus receive this record of four members in place of the host's; other
    // members of the click are dropped.
    kiv::Dom rebuilt = kiv::Dom::Object();
    rebuilt["_actionId"] = id;
    rebuilt["_selectionInfo"] = clicked.toDom();
    rebuilt["_pt"] = kiv::DesignGeometry::pointToDom(point);
    rebuilt["_checked"] = checked;

    const auto found = menuActions.find(id);
    if (found != menuActions.end()) {
        // A copy: the action may rebuild this menu.
        const MenuAction action = found->second;
        if (!action) return false;
        const bool result = action(rebuilt);
        // The item is looked up again after the action, so if the action removed its own entry
        // from the menu, nothing is logged.
        logWaypoint(analytics.className, id, getMethodString(analytics.typeString), result);
        return result;
    }
    // The copied pointers keep the sub-menus alive and the loop valid if an action run by one of
    // them clears this menu.
    std::vector<std::shared_ptr<FeaturePropertySystemContextMenuHandler>> subs;
    subs.reserve(subMenus.size());
    for (const auto& entry : subMenus) subs.push_back(entry.second);
    for (const auto& sub : subs) {
        // A false result, whether the id was unknown or its action failed, lets the next sub-menu
        // try. Each sub-menu logs with its own selectionInfo and items.
        if (sub && sub->executeActionCB(rebuilt)) return true;
    }
    return false;
}

bool FeaturePropertySystemContextMenuHandler::requestMenuRecipe(const kiv::Dom& request) {
    selectionInfo = kiv::SelectionInfo(request["ContextMenu_SelectionInfo"]);
    // The order matters: getMenus chooses by the selection stored above, and addMenu appends, so
    // without clearing first the old entries would be sent again alongside the new ones.
    clear();
    getMenus();
    setPropertyValue(Keys::ContextMenu_SendMenuRecipe, to_Dom());
    return true;
}

void FeaturePropertySystemContextMenuHandler::endAction(const kiv::Dom& record) {
    setPropertyValue(Keys::EndAction, record);
}

// All four go together: an action left behind would still run for an entry no longer shown.
void FeaturePropertySystemContextMenuHandler::clear() {
    menuOrder.clear();
    menuItems.clear();
    subMenus.clear();
    menuActions.clear();
}

std::string FeaturePropertySystemContextMenuHandler::getMethodString(const std::string& typeString) {
    if (typeString == "element") return "Element";
    if (typeString == "grip") return "Grip";
    return "Undefined";
}

void FeaturePropertySystemContextMenuHandler::logWaypoint(const std::string& assetType, const std::string& actionId,
                                                          const std::string& method, const bool& result) {
    const auto found = menuItems.find(actionId);
    if (found == menuItems.end() || !found->second) return;
    // The flags are tested bit by bit, so a value of 3 records both a waypoint and a use, and 0
    // records nothing.
    const int flags = static_cast<int>(found->second->analyticsType);
    kiv::ActionLogger& logger = kiv::ActionLogger::Instance();
    if (flags & eWayPointTypeOperation) {
        logger.addWayPoint("Nqd.Operation", "Nqd.Operation.Logger", assetType, actionId, method);
        logger.addAttribute("ExecutionStatus", std::string(result ? "Success" : "Failed"));
    }
    // A use is counted for failed actions too, as the result goes only into the waypoint. Asset
    // "Road", action "Delete" and method "Grip" give "Road.Delete.Grip".
    if (flags & eWayPointTypeUsage) logger.logUsage(assetType + "." + actionId + "." + method);
}

// Shares ownership of the alignment but keeps only a raw pointer to the transforms, which is never
// deleted here and must outlive any use through localCS().
DesignGeometryContextMenuHandler::DesignGeometryContextMenuHandler(
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment, const kiv::LocalCSTransforms* localCS)
    : alignment(alignment), localEditCS(localCS) {}

DesignGeometryContextMenuHandler::DesignGeometryContextMenuHandler(const DesignGeometryContextMenuHandler& other) =
    default;

DesignGeometryContextMenuHandler& DesignGeometryContextMenuHandler::operator=(
    const DesignGeometryContextMenuHandler& other) = default;

DesignGeometryContextMenuHandler::~DesignGeometryContextMenuHandler() = default;

// With these three defaults each request is answered with an empty menu array until a derived
// class overrides them.
unsigned int DesignGeometryContextMenuHandler::getAssetMenus() { return 0; }
unsigned int DesignGeometryContextMenuHandler::getElementMenus() { return 0; }
unsigned int DesignGeometryContextMenuHandler::getGripMenus() { return 0; }

// The five-argument overload would hide the base method by name; this override keeps the
// one-argument form callable within the class.
void DesignGeometryContextMenuHandler::endAction(const kiv::Dom& record) {
    FeaturePropertySystemContextMenuHandler::endAction(record);
}

const kiv::LocalCSTransforms* DesignGeometryContextMenuHandler::localCS() { return localEditCS; }

void DesignGeometryContextMenuHandler::endAction(const std::string& context, const std::string& undoMessage,
                                                 const std::set<short>& affectedClassIds,
                                                 const kiv::BBox<2, double>& dirtyBox, const bool& clearSelection) {
    kiv::Dom record = kiv::Dom::Object();
    record[Keys::Context] = context;
    record[Keys::UndoMsg] = undoMessage;
    kiv::Dom& ids = record[Keys::AffectedCIDS].toArray();
    // The set yields ascending ids without duplicates. `ids` refers into the record, so it is
    // filled before further members are added.
    for (const short id : affectedClassIds) ids.append(static_cast<int>(id));
    kiv::Dom box;
    // A box from (0, 5) to (10, 20) becomes [0, 5, 10, 20]; an empty one leaves the member null,
    // so a reader can tell it from a box of zero size.
    if (!dirtyBox.isEmpty()) {
        box = kiv::Dom::Array();
        box.append(dirtyBox.lower.x());
        box.append(dirtyBox.lower.y());
        box.append(dirtyBox.upper.x());
        box.append(dirtyBox.upper.y());
    }
    record[Keys::DirtyBBox] = box;
    record[Keys::ClearSelection] = clearSelection;
    // A virtual call, so a class that overrides the one-argument form also sees the records built
    // here.
    endAction(record);
}

// Keeps the order of the texts and any duplicates: "12 - 15" followed by "7" gives 12, 15, 7.
std::vector<std::string> DesignGeometryContextMenuHandler::getSelectionElementIds(const kiv::SelectionInfo& selection) {
    std::vector<std::string> ids;
    const kiv::StringUtils::SplitCallback keepAll = [](const std::string&, bool&) { return true; };
    for (const std::string& text : selection.elemIds) {
        for (std::string& token : kiv::StringUtils::Split(text, " ", keepAll)) {
            if (!token.empty() && token != "-") ids.push_back(std::move(token));
        }
    }
    return ids;
}

} // namespace kiv
