// Context menus over the host's property bus. A kiv::FeaturePropertySystemContextMenuHandler is a
// property list of four properties: the host writes a recipe request ("ContextMenu_RequestMenuRecipe")
// and a click ("ContextMenu_MenuClicked"); the handler answers with the menu recipe
// ("ContextMenu_SendMenuRecipe") and reports end actions ("EndAction"). It rebuilds its entries on
// every request from the selection, runs the clicked entry's action (or hands the click to its
// sub-menus) and records usage analytics through the action logger. Host values are untrusted:
// malformed members read as defaults. kiv::DesignGeometryContextMenuHandler adds the design-geometry
// end-action record; the host derives from it to add entries.
#pragma once

#include "FeaturePropertyProviders/SelectionInfo.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/BBox.h"
#include "Quv_Platform/Properties.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace RuxoAlignmentCDG {
class Alignment3d;
}

namespace kiv {

class LocalCSTransforms;

// What a click records: bit 1 an operation waypoint, bit 2 one counted use.
enum WayPointTypeFlags : int {
    eWayPointTypeNone = 0,
    eWayPointTypeOperation = 1,
    eWayPointTypeUsage = 2,
};

class FeaturePropertySystemMenuItem {
public:
    // A separator.
    FeaturePropertySystemMenuItem();
    // Records an operation waypoint when clicked.
    FeaturePropertySystemMenuItem(const std::string& actionId, const std::string& displayText,
                                  const std::string& iconName, bool isEnabled, bool isCheckable, bool isChecked);
    FeaturePropertySystemMenuItem(const std::string& actionId, const std::string& displayText,
                                  const std::string& iconName, bool isEnabled, bool isCheckable, bool isChecked,
                                  kiv::WayPointTypeFlags analyticsType);

    std::string actionId;
    std::string displayText;
    std::string iconName;
    bool isSeparator = true;
    bool isEnabled = false;
    bool isCheckable = false;
    bool isChecked = false;
    kiv::WayPointTypeFlags analyticsType = eWayPointTypeNone;
};

class FeaturePropertySystemContextMenuHandler : public kiv::Platform::Properties::PropertyList {
public:
    using MenuAction = std::function<bool(const kiv::Dom&)>;

    FeaturePropertySystemContextMenuHandler();
    // The copy answers the host on its own properties.
    FeaturePropertySystemContextMenuHandler(const FeaturePropertySystemContextMenuHandler& other);
    FeaturePropertySystemContextMenuHandler& operator=(const FeaturePropertySystemContextMenuHandler& other);
    ~FeaturePropertySystemContextMenuHandler() override;

    // The grip, element or asset menus, by the selection's type text ("grip", "element", other).
    virtual unsigned int getMenus();
    virtual void initCheckBoxStates() const;
    virtual void setSelectionInfo(const kiv::SelectionInfo& selection);

    const kiv::SelectionInfo& getSelectionInfo() const { return selectionInfo; }

protected:
    virtual unsigned int getAssetMenus() = 0;
    virtual unsigned int getElementMenus() = 0;
    virtual unsigned int getGripMenus() = 0;
    virtual void addSeparator();
    // Stored under its action id (a separator under a new guid), after the entries before it.
    virtual void addMenu(const std::shared_ptr<kiv::FeaturePropertySystemMenuItem>& item);
    // An entry that opens `subMenu`, whose end actions are passed on to this handler's.
    virtual void addMenu(const std::string& id, const std::string& text,
                         std::shared_ptr<kiv::FeaturePropertySystemContextMenuHandler> subMenu, const bool& enabled);
    virtual void addMenu(const std::string& id, const std::string& text, MenuAction action, const std::string& iconName,
                         const bool& enabled, const bool& checkable, const bool& checked,
                         const kiv::WayPointTypeFlags& analyticsType);
    virtual void to_Dom(kiv::Dom& recipe) const;
    virtual kiv::Dom to_Dom();
    // Runs the clicked entry's action (false for an entry without one) and records its
    // analytics; an id of no entry goes to the sub-menus in id order. False when nothing ran.
    virtual bool executeActionCB(const kiv::Dom& click);
    // Rebuilds the menus for the request's selection and sends the recipe.
    virtual bool requestMenuRecipe(const kiv::Dom& request);
    virtual void menusToDomArray(kiv::Dom& entries) const;
    virtual void endAction(const kiv::Dom& record);
    // Forgets the entries; the selection stays.
    virtual void clear();

    // "element" -> "Element", "grip" -> "Grip", else "Undefined".
    std::string getMethodString(const std::string& typeString);
    void logWaypoint(const std::string& assetType, const std::string& actionId, const std::string& method,
                     const bool& result);

    std::vector<std::string> menuOrder;
    std::map<std::string, std::shared_ptr<kiv::FeaturePropertySystemMenuItem>> menuItems;
    std::map<std::string, std::shared_ptr<kiv::FeaturePropertySystemContextMenuHandler>> subMenus;
    std::map<std::string, MenuAction> menuActions;
    kiv::SelectionInfo selectionInfo;

private:
    void addProperties();
    void bindCallbacks();
};

class DesignGeometryContextMenuHandler : public FeaturePropertySystemContextMenuHandler {
public:
    DesignGeometryContextMenuHandler(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment,
                                     const kiv::LocalCSTransforms* localCS);
    DesignGeometryContextMenuHandler(const DesignGeometryContextMenuHandler& other);
    DesignGeometryContextMenuHandler& operator=(const DesignGeometryContextMenuHandler& other);
    ~DesignGeometryContextMenuHandler() override;

protected:
    // No entries.
    unsigned int getAssetMenus() override;
    unsigned int getElementMenus() override;
    unsigned int getGripMenus() override;
    void endAction(const kiv::Dom& record) override;

    virtual const kiv::LocalCSTransforms* localCS();
    // {"Context", "UndoMsg", "AffectedCIDS" (ascending), "DirtyBBox" ([lower x, lower y, upper x,
    // upper y], null for an empty box), "ClearSelection"}.
    virtual void endAction(const std::string& context, const std::string& undoMessage,
                           const std::set<short>& affectedClassIds, const kiv::BBox<2, double>& dirtyBox,
                           const bool& clearSelection);
    // The selection's element-id texts split at blanks, without empty and "-" tokens.
    virtual std::vector<std::string> getSelectionElementIds(const kiv::SelectionInfo& selection);

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;

private:
    const kiv::LocalCSTransforms* localEditCS;
};

} // namespace kiv
