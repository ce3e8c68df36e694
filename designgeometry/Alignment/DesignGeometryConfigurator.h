// kiv::IDesignGeometryConfigurator and kiv::DesignGeometryConfigurator: which layout states
// (element-creation actions of the older draw tool, DesignGeometryLayoutAction ids; 14 is none)
// may start a drawing or continue it after an element type (0 none, 1 line, 2 arc, 3 spiral),
// which comes next by default, whether the geometry may or must be closed, and how the typed
// values (MTBs) of each state, element edit context and grip are shown; plus colour overrides.
// A state's element type and forced tangency come from its older action's prototype. The tables
// fill by calls or from a tool-configuration file, which is untrusted: members of the wrong kind
// read as their defaults, entries that are not objects are passed over, and nothing that a call
// would refuse gets in.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "Alignment/EditingContext.h"
#include "Alignment/ElementStateTypes.h"
#include "Quv_Data/DesignGeomElemType.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Color.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class IDesignGeometryConfigurator {
public:
    // How one typed value is shown.
    struct MtbInfo {
        // The user interface's kinds and places; this system sets 0, 1 and 3.
        enum eUIType : int {};
        enum ePositioning : int {};

        eUIType uiType{};
        // Null: not overridden.
        std::shared_ptr<std::wstring> displayName;
        bool visible = true;
        bool forceReadOnly = false;
        ePositioning positioning{};
        // Grip overrides only.
        std::wstring styleId;
        bool enableDimensionLine = false;
        double dimensionLineOffset = 0.0;
        int group = 0;
    };

    // Copies share the display-name text and copy the map.
    struct OverrideInfo {
        std::shared_ptr<std::wstring> displayName;
        std::map<kiv::ElementStatePropertyType, MtbInfo> mtbInfos;
    };

    // What nextDefaultState proposes: 1 the default start state's element type, 2 the previous
    // element's, 3 lines and arcs alternately; any other value nothing.
    enum eInputPattern : int {};

    using State = kiv::DesignGeometryLayoutAction;
    using ElementType = kiv::DesignGeom::DesignGeomElemType;
    using GripType = kiv::CDGConfig::GripsContext::GripContext::GripType;

    virtual ~IDesignGeometryConfigurator() = default;
    virtual void initialize(const std::wstring& path) = 0;
    virtual bool addState(State state, bool startingOnly) = 0;
    virtual bool deleteState(State state) = 0;
    virtual void setStateDisplayNameOverride(State state, const std::wstring& name) = 0;
    virtual void setStateMtbOverride(State state, kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                                     const std::wstring& displayName, bool visible, bool forceReadOnly,
                                     MtbInfo::ePositioning positioning, int group) = 0;
    virtual void setStateMtbOverride(State state, kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                                     bool visible, bool forceReadOnly, MtbInfo::ePositioning positioning,
                                     int group) = 0;
    virtual void setAllowClosedGeometry(bool allow) = 0;
    virtual void setForceClosedGeometry(bool force) = 0;
    virtual void setInputPattern(eInputPattern pattern) = 0;
    virtual void setDrawSupportingGeometry(bool draw) = 0;
    virtual void setDrawClosingSegment(bool draw) = 0;
    virtual bool getStateOverrideInfo(State state, OverrideInfo& info) const = 0;
    virtual bool getGripsOverrideInfo(GripType gripType, const kiv::DesignGeometryElementEditContext& context,
                                      OverrideInfo& info) const = 0;
    virtual std::vector<State> getStartingStates(ElementType type) = 0;
    virtual std::vector<State> getContinuingStates(ElementType type) = 0;
    virtual State getFirstAllowedStateForElementType(ElementType previous, ElementType wanted) = 0;
    virtual bool canChangeState(ElementType previous, State state) const = 0;
    virtual State getDefaultStartState() = 0;
    virtual State nextDefaultState(ElementType previous) = 0;
    virtual bool allowClosedGeometry() const = 0;
    virtual bool forceClosedGeometry() const = 0;
    virtual bool drawSupportingGeometry() const = 0;
    virtual bool drawClosingSegment() const = 0;
    virtual eInputPattern inputPattern() = 0;
    virtual bool getColorOverride(const std::wstring& name, kiv::Color& color) const = 0;
    virtual std::map<std::wstring, kiv::Color> getColorOverrides() = 0;
    virtual void setElementDisplayNameOverride(kiv::DesignGeometryElementEditContext context,
                                               const std::wstring& name) = 0;
    virtual void setElementMtbOverride(kiv::DesignGeometryElementEditContext context,
                                       kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                                       const std::wstring& displayName, bool visible, bool forceReadOnly,
                                       MtbInfo::ePositioning positioning, int group) = 0;
    virtual void setElementMtbOverride(kiv::DesignGeometryElementEditContext context,
                                       kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType, bool visible,
                                       bool forceReadOnly, MtbInfo::ePositioning positioning, int group) = 0;
    virtual bool getElementOverrideInfo(kiv::DesignGeometryElementEditContext context, OverrideInfo& info) const = 0;
    virtual bool isAnnoAPIEnabled() const = 0;
};

class DesignGeometryConfigurator : public IDesignGeometryConfigurator {
public:
    struct StateInfo {
        ElementType elementType = kiv::DesignGeom::eDesignGeomElemNone;
        bool forcedTangent = false;
    };

    DesignGeometryConfigurator() = default;
    ~DesignGeometryConfigurator() override = default;

    // Reads the tool-configuration file into the tables (adding to them); nothing happens for an
    // empty path, a path that names no file or a file that does not read as JSON.
    void initialize(const std::wstring& path) override;
    // False for a state without an older action, one held already, or a forced-tangent state that
    // is to be starting-only (such a state cannot start a drawing).
    bool addState(State state, bool startingOnly) override;
    // Its overrides stay.
    bool deleteState(State state) override;
    void setStateDisplayNameOverride(State state, const std::wstring& name) override;
    void setStateMtbOverride(State state, kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                             const std::wstring& displayName, bool visible, bool forceReadOnly,
                             MtbInfo::ePositioning positioning, int group) override;
    void setStateMtbOverride(State state, kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType, bool visible,
                             bool forceReadOnly, MtbInfo::ePositioning positioning, int group) override;
    void setAllowClosedGeometry(bool allow) override { allowClosed = allow; }
    void setForceClosedGeometry(bool force) override { forceClosed = force; }
    void setInputPattern(eInputPattern value) override { pattern = value; }
    void setDrawSupportingGeometry(bool draw) override { drawSupporting = draw; }
    void setDrawClosingSegment(bool draw) override { drawClosing = draw; }
    bool getStateOverrideInfo(State state, OverrideInfo& info) const override;
    // False without an editing context; true with `info` unchanged when no grip context has the
    // type; otherwise the first such context's "Length" (and, with the annotation API, "Radius")
    // presentation is set in `info`.
    bool getGripsOverrideInfo(GripType gripType, const kiv::DesignGeometryElementEditContext& context,
                              OverrideInfo& info) const override;
    // In the order added; for a type other than 0 only the states drawing that type.
    std::vector<State> getStartingStates(ElementType type) override;
    std::vector<State> getContinuingStates(ElementType type) override;
    State getFirstAllowedStateForElementType(ElementType previous, ElementType wanted) override;
    bool canChangeState(ElementType previous, State state) const override;
    State getDefaultStartState() override;
    State nextDefaultState(ElementType previous) override;
    bool allowClosedGeometry() const override { return allowClosed; }
    bool forceClosedGeometry() const override { return forceClosed; }
    bool drawSupportingGeometry() const override { return drawSupporting; }
    bool drawClosingSegment() const override { return drawClosing; }
    eInputPattern inputPattern() override { return pattern; }
    bool getColorOverride(const std::wstring& name, kiv::Color& color) const override;
    std::map<std::wstring, kiv::Color> getColorOverrides() override { return colorOverrides; }
    void setElementDisplayNameOverride(kiv::DesignGeometryElementEditContext context, const std::wstring& name) override;
    void setElementMtbOverride(kiv::DesignGeometryElementEditContext context, kiv::ElementStatePropertyType type,
                               MtbInfo::eUIType uiType, const std::wstring& displayName, bool visible,
                               bool forceReadOnly, MtbInfo::ePositioning positioning, int group) override;
    void setElementMtbOverride(kiv::DesignGeometryElementEditContext context, kiv::ElementStatePropertyType type,
                               MtbInfo::eUIType uiType, bool visible, bool forceReadOnly,
                               MtbInfo::ePositioning positioning, int group) override;
    bool getElementOverrideInfo(kiv::DesignGeometryElementEditContext context, OverrideInfo& info) const override;
    bool isAnnoAPIEnabled() const override { return annoApiEnabled; }

    const std::shared_ptr<kiv::CDGConfig::EditingContext>& getEditingContext() const { return editingContext; }

protected:
    bool containsContinuingStates() const { return !continuingStates.empty(); }
    bool isStateAllowedAfterPrevious(State state, ElementType previous) const;
    void initializeFromConfigSettings(const kiv::Dom& settings);

private:
    // The older action's element type and forced tangency; empty for a state without one.
    static std::optional<StateInfo> probe(State state);
    static std::vector<State> filtered(const std::vector<State>& states, const std::map<State, StateInfo>& table,
                                       ElementType type);
    static void setDisplayName(OverrideInfo& info, const std::wstring& name);
    static void setMtb(OverrideInfo& info, kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                       const std::wstring* displayName, bool visible, bool forceReadOnly,
                       MtbInfo::ePositioning positioning, int group);
    // One "Mtbs" record of a state (`state` set) or an element edit context.
    void readMtb(const kiv::Dom& record, const std::optional<State>& state,
                 kiv::DesignGeometryElementEditContext context);

    std::map<State, OverrideInfo> stateOverrides;
    std::map<kiv::DesignGeometryElementEditContext, OverrideInfo> elementOverrides;
    std::map<State, StateInfo> stateTable;
    std::vector<State> startingStates;
    std::vector<State> continuingStates;
    bool allowClosed = false;
    bool forceClosed = false;
    bool drawSupporting = false;
    bool drawClosing = false;
    eInputPattern pattern = eInputPattern(1);
    std::map<std::wstring, kiv::Color> colorOverrides;
    bool annoApiEnabled = true;
    std::shared_ptr<kiv::CDGConfig::EditingContext> editingContext;
};

} // namespace kiv
