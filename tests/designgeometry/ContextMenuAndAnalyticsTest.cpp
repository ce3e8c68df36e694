/*
 * Drives the feature property context menus, the selection record they carry, the action logger
 * and the checkbox state store, mostly through string-keyed properties as a host would. A recipe
 * request stores the selection and picks a menu builder; a later click is matched by id to the
 * actions registered so far, runs one, and may leave a waypoint or usage count in the logger. The
 * logger and the checkbox store are reached through Instance(), so their state outlives a test.
 * The logger tests therefore clear it first, and the checkbox test disconnects its receivers at
 * the end.
 */
#include "FeaturePropertySystem/ActionLogger.h"
#include "FeaturePropertySystem/FeaturePropertySystemCheckboxStateSerializer.h"
#include "FeaturePropertySystem/FeaturePropertySystemContextMenuHandler.h"

#include "Quv_Json/DomJson.h"
#include "RuxoAlignment/Alignment3d.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kiv::Dom;

namespace {

// A parse failure is reported with the offending text but does not stop the test, so later
// comparisons run on whatever the reader left in the value.
Dom json(const char* text) {
    Dom value;
    EXPECT_TRUE(kiv::DomReaderJson::FromString(value, text)) << text;
    return value;
}

// Only the type string varies between requests. The fixed class name "Road" is what later shows up
// in the waypoints as the asset type.
Dom request(const char* typeString) {
    Dom value = Dom::Object();
    value["ContextMenu_SelectionInfo"]["_typeString"] = typeString;
    value["ContextMenu_SelectionInfo"]["_className"] = "Road";
    value["ContextMenu_SelectionInfo"]["_cfid"] = kiv::ClassFeatureID(4, 9).toDom();
    return value;
}

// A host menu: records which builder ran and what its actions received.
class HostMenu : public kiv::FeaturePropertySystemContextMenuHandler {
public:
    std::vector<std::string> built;
    std::vector<Dom> received;
    // Returned by each action added through addAction; setting it to false makes a click count as
    // failed.
    bool answer = true;

    using FeaturePropertySystemContextMenuHandler::addMenu;
    using FeaturePropertySystemContextMenuHandler::addSeparator;

    // The lambda captures this, so the menu must stay alive and in place while its actions can
    // still be clicked. A copied HostMenu would hold callbacks that write into the original.
    void addAction(const std::string& id, kiv::WayPointTypeFlags analytics) {
        addMenu(id, "Text " + id, [this](const Dom& click) {
            received.push_back(click);
            return answer;
        }, "icon", true, true, false, analytics);
    }

protected:
    unsigned int getAssetMenus() override {
        built.push_back("asset");
        addAction("assetAction", kiv::eWayPointTypeOperation);
        return 1;
    }
    // The count returned covers the two actions and leaves out the separators.
    unsigned int getElementMenus() override {
        built.push_back("element");
        addSeparator();
        addSeparator();
        // The value 3 sets both analytics bits, 1 for the operation waypoint and 2 for the usage
        // counter, so one click is expected in both reports.
        addAction("both", kiv::WayPointTypeFlags(3));
        // There is no callable behind this entry, yet it still takes its place in the recipe.
        addMenu("empty", "Empty", std::function<bool(const Dom&)>(), "", true, false, false, kiv::WayPointTypeFlags(3));
        return 2;
    }
    unsigned int getGripMenus() override {
        built.push_back("grip");
        return 0;
    }
};

// Makes the inherited members callable from the tests through using declarations. It adds no
// builders, so its recipes stay empty.
class DesignMenu : public kiv::DesignGeometryContextMenuHandler {
public:
    using DesignGeometryContextMenuHandler::DesignGeometryContextMenuHandler;
    using DesignGeometryContextMenuHandler::endAction;
    using DesignGeometryContextMenuHandler::getSelectionElementIds;
    using DesignGeometryContextMenuHandler::localCS;
};

TEST(ContextMenu, RecipesByTheSelectionType) {
    HostMenu menu;
    // The type string is matched with its case: "Grip" is not "grip" and falls back to the asset
    // menus, as the empty string does. The empty type must stay last, because the recipe read
    // after the loop is the one it produced.
    for (const auto& [type, builder] : std::vector<std::pair<const char*, const char*>>{
             {"grip", "grip"}, {"Grip", "asset"}, {"element", "element"}, {"", "asset"}}) {
        menu.built.clear();
        menu.setPropertyValue("ContextMenu_RequestMenuRecipe", request(type));
        // The list is cleared before each request, so equality also proves that no second builder
        // ran.
        EXPECT_EQ(menu.built, (std::vector<std::string>{builder})) << type;
    }
    const Dom recipe = menu.getPropertyValue("ContextMenu_SendMenuRecipe");
    const Dom& entries = recipe["ContextMenu_Menus"];
    // Four requests have been made by now, one of them for the longer element menu. A single entry
    // shows that each request replaces the recipe and does not append to it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], json(R"({"ContextMenu_ActionId": "assetAction", "ContextMenu_DisplayText": "Text assetAction",
        "ContextMenu_IconName": "icon", "ContextMenu_Enabled": true, "ContextMenu_Checkable": true,
        "ContextMenu_isChecked": false, "ContextMenu_AnalyticsType": 1})"));

    menu.setPropertyValue("ContextMenu_RequestMenuRecipe", request("element"));
    const Dom& element = menu.getPropertyValue("ContextMenu_SendMenuRecipe")["ContextMenu_Menus"];
    // Two separators plus "both" and "empty" make four; neighbouring separators are not merged.
    ASSERT_EQ(element.size(), 4u);
    for (int i : {0, 1}) {
        // A separator travels as an ordinary entry with the text "---" and an empty action id.
        EXPECT_EQ(element[i]["ContextMenu_DisplayText"], Dom("---"));
        EXPECT_EQ(element[i]["ContextMenu_ActionId"], Dom(""));
    }
    EXPECT_EQ(menu.getSelectionInfo().className, "Road");

    // A request without a selection reads an empty one: the asset menus.
    menu.built.clear();
    menu.setPropertyValue("ContextMenu_RequestMenuRecipe", Dom::Object());
    EXPECT_EQ(menu.built, (std::vector<std::string>{"asset"}));
    // The "Road" selection of the previous request is replaced, not kept, when a request brings
    // none.
    EXPECT_EQ(menu.getSelectionInfo().className, "");

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    DesignMenu design(alignment, nullptr);
    design.setPropertyValue("ContextMenu_RequestMenuRecipe", request("element"));
    // With no entries the recipe is still an object holding an empty array, which differs from the
    // null seen before any request.
    EXPECT_EQ(design.getPropertyValue("ContextMenu_SendMenuRecipe"), json(R"({"ContextMenu_Menus": []})"));
}

TEST(ContextMenu, ClicksActionsAndAnalytics) {
    auto& logger = kiv::ActionLogger::Instance();
    logger.clear();
    HostMenu menu;
    // The request has to come before the click: it registers "both" and "empty" and stores the
    // selection that the analytics read.
    menu.setPropertyValue("ContextMenu_RequestMenuRecipe", request("element"));
    menu.answer = false;
    // The click differs from the stored selection on purpose: its type is "grip" and it has no
    // class name, so the checks below can tell which of the two each consumer used.
    Dom click = json(R"({"_actionId": "both", "_pt": [1, 2], "_checked": true, "_selectionInfo": {"_typeString": "grip"}})");
    menu.setPropertyValue("ContextMenu_MenuClicked", click);
    ASSERT_EQ(menu.received.size(), 1u);
    const Dom& given = menu.received[0];
    // A point with two coordinates is not padded to (1, 2, 0); the action receives the origin.
    EXPECT_EQ(given["_pt"], json("[0.0, 0.0, 0.0]"));
    EXPECT_EQ(given["_checked"], Dom(true));
    EXPECT_EQ(given["_actionId"], Dom("both"));
    EXPECT_EQ(given["_selectionInfo"]["_typeString"], Dom("grip"));
    // The click had no such key. The action is handed a completed selection in which an absent
    // plan view flag reads as false.
    EXPECT_EQ(given["_selectionInfo"]["_bPlanView"], Dom(false));

    // Passing true empties the pending waypoint after reading it, which the null check further
    // down depends on.
    const Dom waypoint = logger.wayPointInfo(true);
    EXPECT_EQ(waypoint["Waypoint"], Dom("Nqd.Operation"));
    EXPECT_EQ(waypoint["State"], Dom("Nqd.Operation.Logger"));
    // Asset type and UI method come from the requested selection, "Road" and "element", not from
    // the "grip" in the click. The status is "Failed" because the action answered false.
    EXPECT_EQ(waypoint["Attributes"], json(R"([
        {"AttrKey": "Nqd.Operation.AssetType", "AttrValue": "Road"},
        {"AttrKey": "Nqd.Operation.ActionName", "AttrValue": "both"},
        {"AttrKey": "Nqd.Operation.UIMethod", "AttrValue": "Element"},
        {"AttrKey": "Nqd.Operation.ExecutionStatus", "AttrValue": "Failed"}])"));
    const Dom usage = logger.wayPointUsageInfo();
    // The key is built from class name, action id and UI method. It is searched for among all
    // counters, so entries left by other code do not disturb the check.
    bool counted = false;
    for (const Dom& attribute : usage["Attributes"].array())
        counted = counted || attribute["AttrKey"] == Dom("Nqd.OperationUsage.Road.both.Element");
    EXPECT_TRUE(counted);

    // An entry whose action is empty answers false and records nothing.
    menu.setPropertyValue("ContextMenu_MenuClicked", json(R"({"_actionId": "empty"})"));
    EXPECT_TRUE(logger.wayPointInfo(false).isNull());
    // Unknown, null and non-text ids reach no action.
    for (const char* bad : {R"({"_actionId": "nothing"})", R"({"_actionId": null})", R"({"_actionId": 5})", "7", "null"})
        menu.setPropertyValue("ContextMenu_MenuClicked", json(bad));
    // The one received click is still the first, so none of the bad ids, nor the clicks that are
    // not objects, reached a callback.
    EXPECT_EQ(menu.received.size(), 1u);
}

TEST(ContextMenu, SubMenusTakeClicksAndPassEndActionsOn) {
    auto& logger = kiv::ActionLogger::Instance();
    logger.clear();
    auto parent = std::make_shared<HostMenu>();
    auto sub = std::make_shared<HostMenu>();
    // Registered directly, without a recipe request, so the sub-menu has an action to run while
    // its selection is still empty.
    sub->addAction("inner", kiv::eWayPointTypeOperation);
    struct Opener : HostMenu {
        void open(const std::string& id, const std::shared_ptr<kiv::FeaturePropertySystemContextMenuHandler>& child) {
            addMenu(id, "More", child, true);
        }
    };
    auto opener = std::make_shared<Opener>();
    opener->open("more", sub);
    opener->open("a-none", nullptr);  // an empty sub-menu pointer is passed over
    // Gives the opener a filled selection, so that the empty values checked below can only come
    // from the sub-menu.
    opener->setSelectionInfo(kiv::SelectionInfo(request("element")["ContextMenu_SelectionInfo"]));
    // The opener has no action "inner" of its own; the click has to travel down to the child to be
    // handled.
    opener->setPropertyValue("ContextMenu_MenuClicked", json(R"({"_actionId": "inner"})"));
    ASSERT_EQ(sub->received.size(), 1u);
    // The sub-menu records from its own (empty) selection.
    const Dom waypoint = logger.wayPointInfo(true);
    EXPECT_EQ(waypoint["Attributes"][0]["AttrValue"], Dom(""));
    // An empty type string is reported as the UI method "Undefined", whereas the empty class name
    // above stays empty.
    EXPECT_EQ(waypoint["Attributes"][2]["AttrValue"], Dom("Undefined"));

    // Set on the child and read from the opener: adding a sub-menu also links its end actions to
    // the menu that holds it.
    sub->setPropertyValue("EndAction", json(R"({"Context": "x"})"));
    EXPECT_EQ(opener->getPropertyValue("EndAction"), json(R"({"Context": "x"})"));
}

TEST(ContextMenu, DesignGeometryEndActionAndIds) {
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    DesignMenu design(alignment, nullptr);
    EXPECT_EQ(design.localCS(), nullptr);
    // The ids go in as 7, 3 and come out ascending. A default box has no extent to report and is
    // written as null.
    design.endAction("Edit", "Undo edit", {7, 3}, kiv::BBox<2, double>(), true);
    EXPECT_EQ(design.getPropertyValue("EndAction"), json(R"({"Context": "Edit", "UndoMsg": "Undo edit",
        "AffectedCIDS": [3, 7], "DirtyBBox": null, "ClearSelection": true})"));
    design.endAction("", "", {}, kiv::BBox<2, double>(kiv::Vec<2, double>(1, 2), kiv::Vec<2, double>(3, 4)), false);
    // A filled box is flattened with the minimum corner first: (1, 2) and (3, 4) become 1, 2, 3,
    // 4.
    EXPECT_EQ(design.getPropertyValue("EndAction")["DirtyBBox"], json("[1.0, 2.0, 3.0, 4.0]"));
    EXPECT_EQ(design.getPropertyValue("EndAction")["AffectedCIDS"], Dom::Array());

    kiv::SelectionInfo selection;
    // An entry is split at the dash and its parts are trimmed, so "a - b" gives two ids. Parts
    // that are blank after trimming are dropped, so the last two entries add nothing.
    selection.elemIds = {"a - b", "c", "  -  ", ""};
    EXPECT_EQ(design.getSelectionElementIds(selection), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(design.getSelectionElementIds(kiv::SelectionInfo()).empty());

    // A copy answers on its own properties.
    DesignMenu copy = design;
    copy.setPropertyValue("ContextMenu_RequestMenuRecipe", request("grip"));
    EXPECT_EQ(copy.getPropertyValue("ContextMenu_SendMenuRecipe"), json(R"({"ContextMenu_Menus": []})"));
    EXPECT_TRUE(design.getPropertyValue("ContextMenu_SendMenuRecipe").isNull());
}

TEST(SelectionInfo, ReadingAndItsDomForm) {
    // Reading an empty object is not the same as default construction: the read gives plan view
    // false and a mouse location of zeros, while the default has plan view true and NaN
    // coordinates.
    const kiv::SelectionInfo empty(Dom::Object());
    EXPECT_EQ(empty.typeString, "");
    EXPECT_TRUE(empty.elemIds.empty());
    EXPECT_EQ(empty.cfid, kiv::ClassFeatureID());
    EXPECT_EQ(empty.mouseLocLCS, (kiv::Vec<3, double>(0, 0, 0)));
    EXPECT_FALSE(empty.planView);
    EXPECT_FALSE(empty.useAssetLevel);
    EXPECT_TRUE(kiv::SelectionInfo().planView);
    EXPECT_TRUE(std::isnan(kiv::SelectionInfo().mouseLocLCS.x()));

    EXPECT_TRUE(kiv::SelectionInfo(json(R"({"_elemIds": "abc"})")).elemIds.empty());
    // One element that is not text discards the whole list, including the valid "a".
    EXPECT_TRUE(kiv::SelectionInfo(json(R"({"_elemIds": ["a", 1]})")).elemIds.empty());
    const kiv::SelectionInfo plan(json(R"({"_bPlanView": true, "_cfid": {"ClassID": 70000, "FeatureID": 1},
        "_assetcfid": {"ClassID": 2, "FeatureID": 3}, "_mouseLocLCS": [1, 2]})"));
    EXPECT_TRUE(plan.planView);
    EXPECT_FALSE(plan.useAssetLevel);
    // ClassID 70000 does not fit in 16 bits, and the whole id falls back to its default instead of
    // being cut down. The asset id beside it is read as usual.
    EXPECT_EQ(plan.cfid, kiv::ClassFeatureID());
    EXPECT_EQ(plan.assetCfid, kiv::ClassFeatureID(2, 3));
    EXPECT_EQ(plan.mouseLocLCS, (kiv::Vec<3, double>(0, 0, 0)));

    kiv::SelectionInfo full;
    full.typeString = "grip";
    full.elemIds = {"x", "y"};
    full.cfid = kiv::ClassFeatureID(5, 6);
    full.mouseLocLCS = kiv::Vec<3, double>(1, 2, 3);
    full.className = "Road";
    full.useAssetLevel = false;
    const Dom form = full.toDom();
    std::vector<std::string> keys;
    for (const auto& member : form.objects()) keys.push_back(member.first);
    // The comparison fixes the key order too, and shows that members never set here, such as the
    // grip type and the asset id, are still written.
    EXPECT_EQ(keys, (std::vector<std::string>{"_typeString", "_gripTypeString", "_elemIds", "_cfid", "_assetcfid",
                                              "_mouseLocLCS", "_className", "_bPlanView", "_bUseAssetLevel"}));
    const kiv::SelectionInfo back(form);
    EXPECT_EQ(back.elemIds, full.elemIds);
    EXPECT_EQ(back.cfid, full.cfid);
    EXPECT_EQ(back.mouseLocLCS, full.mouseLocLCS);
    EXPECT_TRUE(back.planView);
    EXPECT_FALSE(back.useAssetLevel);
}

TEST(ActionLogger, WaypointsAttributesAndUsage) {
    auto& logger = kiv::ActionLogger::Instance();
    logger.clear();
    EXPECT_TRUE(logger.wayPointInfo(false).isNull());
    logger.addWayPoint("Nqd.Operation", "Nqd.Operation.Logger", "Road", "Split", "Element");
    Dom info = logger.wayPointInfo(false);
    EXPECT_EQ(info["WayPointType"], Dom(1));
    EXPECT_EQ(info["Attributes"], json(R"([{"AttrKey": "Nqd.Operation.AssetType", "AttrValue": "Road"},
        {"AttrKey": "Nqd.Operation.ActionName", "AttrValue": "Split"},
        {"AttrKey": "Nqd.Operation.UIMethod", "AttrValue": "Element"}])"));
    // The new waypoint also replaces the three attributes of "Split".
    logger.addWayPoint("Other", "Road", "Join", "Grip");  // keeps the earlier state
    logger.addAttribute("flag", true);
    logger.addAttribute("count", 3);
    logger.addAttribute("ratio", 0.5);
    logger.addAttribute("wide", std::wstring(L"Stra\u00dfe"));
    logger.addAttribute("pointer", L"x");
    // Both a literal and a wide pointer would convert to bool more readily than to a string class,
    // so the text has to be checked to come out as text and not as true.
    logger.addAttribute("text", "literal");
    info = logger.wayPointInfo(true);
    EXPECT_EQ(info["State"], Dom("Nqd.Operation.Logger"));
    const Dom& attributes = info["Attributes"];
    // Three attributes come from the second waypoint and six from the addAttribute calls; had the
    // first waypoint's been kept there would be twelve.
    ASSERT_EQ(attributes.size(), 9u);
    // The key is prefixed with the name of the current waypoint, here "Other".
    EXPECT_EQ(attributes[3], json(R"({"AttrKey": "Other.flag", "AttrValue": true})"));
    EXPECT_EQ(attributes[4]["AttrValue"], Dom(3));
    EXPECT_EQ(attributes[5]["AttrValue"], Dom(0.5));
    EXPECT_EQ(attributes[6]["AttrValue"], Dom("Stra\xc3\x9f" "e"));
    EXPECT_EQ(attributes[8]["AttrValue"], Dom("literal"));
    EXPECT_TRUE(logger.wayPointInfo(false).isNull());

    logger.logUsage("zz.test.b");
    logger.logUsage("zz.test.a");
    logger.logUsage("zz.test.b");
    const Dom usage = logger.wayPointUsageInfo();
    EXPECT_EQ(usage["WayPointType"], Dom(2));
    EXPECT_EQ(usage["Waypoint"], Dom("Nqd.OperationUsage"));
    EXPECT_EQ(usage["State"], Dom("Nqd.OperationUsage.Counter"));
    const Dom& counts = usage["Attributes"];
    ASSERT_GE(counts.size(), 2u);
    // Counters are listed in key order, not in the order logged. The zz names are looked up from
    // the end because other counters may stand before them.
    EXPECT_EQ(counts[counts.size() - 2], json(R"({"AttrKey": "Nqd.OperationUsage.zz.test.a", "AttrValue": 1})"));
    EXPECT_EQ(counts[counts.size() - 1], json(R"({"AttrKey": "Nqd.OperationUsage.zz.test.b", "AttrValue": 2})"));

}

TEST(CheckboxStateSerializer, StoresAndSignals) {
    auto& serializer = kiv::FeaturePropertySystemCheckboxStateSerializer::Instance();
    std::vector<std::string> signalled;
    auto handle = serializer.signalCheckboxStateChanged.connect(
        [&](const std::string& name, const Dom& context, const bool& state) {
            signalled.push_back(name + ":" + context.asString() + ":" + (state ? "1" : "0"));
        });
    const std::string name = "serializer-test";
    EXPECT_FALSE(serializer.hasCheckBoxInitialized(name));
    // Asking for an unknown name returns the caller's default and does not store it, as the next
    // check shows.
    EXPECT_TRUE(serializer.getCheckboxState(name, true));
    EXPECT_FALSE(serializer.hasCheckBoxInitialized(name));

    // Storing false for a new name registers it but sends no signal.
    serializer.setCheckboxState(name, kiv::SerializationLevel(0), Dom("c"), false, false);
    EXPECT_TRUE(signalled.empty());
    EXPECT_TRUE(serializer.hasCheckBoxInitialized(name));
    serializer.setCheckboxState(name, kiv::SerializationLevel(0), Dom("c"), true, false);
    serializer.setCheckboxState(name, kiv::SerializationLevel(0), Dom("c"), true, false);
    serializer.setCheckboxState(name, kiv::SerializationLevel(0), Dom("c"), true, true);
    serializer.setCheckboxState(name, kiv::eSerializationLevelModelSession, Dom("d"), true, false);  // level alone
    // Of the four later calls, the first signals the change to true, the second changes nothing
    // and is silent, the third is forced by its last argument, and the fourth signals for its new
    // level.
    EXPECT_EQ(signalled, (std::vector<std::string>{name + ":c:1", name + ":c:1", name + ":d:1"}));
    EXPECT_TRUE(serializer.getCheckboxState(name, false));

    const std::string kept = "serializer-test-kept";
    serializer.setCheckboxState(kept, kiv::SerializationLevel(2), Dom(), true, false);
    signalled.clear();
    // Removes the entry last stored at model session level and keeps the one at level 2, without
    // signalling either.
    serializer.clearModelSessionCheckboxes();
    EXPECT_TRUE(signalled.empty());
    EXPECT_FALSE(serializer.hasCheckBoxInitialized(name));
    EXPECT_TRUE(serializer.hasCheckBoxInitialized(kept));

    // A receiver may call back in: the table is not locked while the signal runs.
    auto reentrant = serializer.signalCheckboxStateChanged.connect([&](const std::string& n, const Dom&, const bool&) {
        if (n == kept) signalled.push_back(serializer.getCheckboxState(kept, true) ? "in:1" : "in:0");
    });
    serializer.setCheckboxState(kept, kiv::SerializationLevel(2), Dom(), false, false);
    // The receiver passes true as default, so "in:0" proves the new state was stored before the
    // signal went out. It is the last item because this receiver was connected second.
    EXPECT_EQ(signalled.back(), "in:0");
    // Both receivers capture locals by reference while the serializer lives on, so they must be
    // disconnected before the test returns.
    handle.disconnect(true);
    reentrant.disconnect(true);
}

} // namespace
