// The shared vocabulary of the feature-property system: names of the general property list's
// properties, of members of the records they carry, and of the property-list containers with
// their classification layers. Every name is compared by exact, case-sensitive text.
#pragma once

#include <array>
#include <string_view>

namespace kiv::DesignGeometry {

// Layer 1 marks a contextual container, whose lists follow the selection.
enum eClassificationLayer : int {
    eAssetLayer = 0,
    eContextualLayer = 1,
};

namespace FeaturePropertyKeys {

// Properties of the host's general property list.
inline constexpr char Resync[] = "Resync";
inline constexpr char ResyncWithChangeInfo[] = "ResyncWithChangeInfo";
inline constexpr char SelectionChanged[] = "SelectionChanged";
inline constexpr char Undo[] = "Undo";
inline constexpr char SuppressPropsName[] = "SuppressPropsName";
inline constexpr char MouseEvent[] = "MouseEvent";
inline constexpr char ContainerVisible[] = "ContainerVisible";
inline constexpr char SynchronizeUi[] = "SynchronizeUi";
inline constexpr char EndAction[] = "EndAction";
inline constexpr char HAlignmentModified[] = "HAlignmentModified";
inline constexpr char HAlignmentReverted[] = "HAlignmentReverted";
inline constexpr char CursorUpdate[] = "CursorUpdate";
inline constexpr char CreateNewUiELem[] = "CreateNewUiELem";
// Properties of each context-menu handler's own list.
inline constexpr char ContextMenu_RequestMenuRecipe[] = "ContextMenu_RequestMenuRecipe";
inline constexpr char ContextMenu_SendMenuRecipe[] = "ContextMenu_SendMenuRecipe";
inline constexpr char ContextMenu_MenuClicked[] = "ContextMenu_MenuClicked";

// Cursor names used with CursorUpdate, and the live-pointer text of MouseEvent.
inline constexpr char ForbiddenCursor[] = "ForbiddenCursor";
inline constexpr char ClosedHandCursor[] = "ClosedHandCursor";
inline constexpr char MousePosition[] = "MousePosition";

// Members of a change info.
inline constexpr char ResyncWithChangeInfoDom_Added[] = "ResyncWithChangeInfoDom_Added";
inline constexpr char ResyncWithChangeInfoDom_Modified[] = "ResyncWithChangeInfoDom_Modified";
inline constexpr char ResyncWithChangeInfoDom_Deleted[] = "ResyncWithChangeInfoDom_Deleted";
inline constexpr char ResyncWithChangeInfoDom_SkipOverrideBindingHandler[] =
    "ResyncWithChangeInfoDom_SkipOverrideBindingHandler";

// Members of an element id.
inline constexpr char BaseId[] = "BaseId";
inline constexpr char SubId[] = "SubId";

// Members of an end-action record.
inline constexpr char Context[] = "Context";
inline constexpr char UndoMsg[] = "UndoMsg";
inline constexpr char AffectedCIDS[] = "AffectedCIDS";
inline constexpr char DirtyBBox[] = "DirtyBBox";
inline constexpr char ClearSelection[] = "ClearSelection";
inline constexpr char SourceOfChange[] = "SourceOfChange";

// Members of other records: continuity constraints, analytics attributes, status-line
// entries, container visibility.
inline constexpr char KeepConnected[] = "KeepConnected";
inline constexpr char KeepTangential[] = "KeepTangential";
inline constexpr char AttrKey[] = "AttrKey";
inline constexpr char AttrValue[] = "AttrValue";
inline constexpr char AttrUnitType[] = "AttrUnitType";
inline constexpr char ContainerNameAndState[] = "ContainerNameAndState";

// Property-list container names.
inline constexpr char AssetLevel[] = "AssetLevel";
inline constexpr char MarkupLevel[] = "MarkupLevel";
inline constexpr char MarkupGripLevel[] = "MarkupGripLevel";
inline constexpr char GripLevel[] = "GripLevel";
inline constexpr char PIGripLevel[] = "PIGripLevel";
inline constexpr char ContextualElementLevel[] = "ContextualElementLevel";
inline constexpr char ContextualGripCrossDimensioningLevel[] = "ContextualGripCrossDimensioningLevel";

struct ContainerLayer {
    std::string_view name;
    eClassificationLayer layer;
};

inline constexpr std::array<ContainerLayer, 7> kContainerLayers = {{
    {AssetLevel, eAssetLayer},
    {MarkupLevel, eAssetLayer},
    {MarkupGripLevel, eAssetLayer},
    {GripLevel, eAssetLayer},
    {PIGripLevel, eAssetLayer},
    {ContextualElementLevel, eContextualLayer},
    {ContextualGripCrossDimensioningLevel, eContextualLayer},
}};

// The layer of a known container name (exact text); false for any other name.
constexpr bool containerLayer(std::string_view name, eClassificationLayer& layer) {
    for (const auto& entry : kContainerLayers) {
        if (entry.name == name) {
            layer = entry.layer;
            return true;
        }
    }
    return false;
}

} // namespace FeaturePropertyKeys
} // namespace kiv::DesignGeometry
