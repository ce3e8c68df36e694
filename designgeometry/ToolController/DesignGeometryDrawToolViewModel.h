// kiv::DesignGeometryDrawToolViewModel: the older draw tool. The host gives it a featurizer (which
// owns the design-geometry definition) and a configurator (which states are allowed and which
// comes next), then drives it: initialize or appendToExistingGeometry start a drawing, changeAction
// picks the layout action whose older action receives the pointer input, previewPoint and addPoint
// write moves and clicks into that action's properties, HandleUndo goes back one element through
// the host's undo manager, closeGeometry draws the line back to the first point and
// commitDesignGeometry hands the result to the featurizer. The working action's records reach the
// host through this view model's signals; after each element the configurator's next default
// state becomes the action.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/DesignGeometryDrawToolRecords.h"
#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "Alignment/DesignGeometryConfigurator.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Data/DesignGeometryUndoManager.h"
#include "Quv_Platform/BBox.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"
#include "ToolController/IDesignGeometryFeaturizer.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv {

class Database;
class LocalCSTransforms;

namespace DesignGeometry {
class ElementCreationActionBase_OBSOLETE;
class FeaturePropertyActionBindingHandlerBase_OBSOLETE;
} // namespace DesignGeometry

class DesignGeometryDrawToolViewModel {
public:
    using IPropertyBindingHandler = kiv::Platform::Properties::IPropertyBindingHandler;
    using BindingHandlerMap = std::map<std::string, std::vector<std::shared_ptr<IPropertyBindingHandler>>>;
    using Action = kiv::DesignGeometry::ElementCreationActionBase_OBSOLETE;

    // Takes both objects out of the callers' pointers; throws std::logic_error when either is
    // empty.
    DesignGeometryDrawToolViewModel(const kiv::LocalCSTransforms* localEditCS,
                                    std::unique_ptr<IDesignGeometryFeaturizer>& featurizer,
                                    std::unique_ptr<IDesignGeometryConfigurator>& configurator);
    DesignGeometryDrawToolViewModel(const DesignGeometryDrawToolViewModel&) = delete;
    DesignGeometryDrawToolViewModel& operator=(const DesignGeometryDrawToolViewModel&) = delete;
    virtual ~DesignGeometryDrawToolViewModel();

    // False for type 0, when the first allowed state of the type is the current action or none;
    // with `checkOnly` true without changing anything.
    virtual bool changeActionToElementType(kiv::DesignGeom::DesignGeomElemType type, const bool& checkOnly);
    // Makes `id` the current action; an id without an older action clears the current action and
    // leaves the working action as it is.
    virtual void changeAction(kiv::DesignGeometryLayoutAction id);
    virtual bool canChangeAction(kiv::DesignGeometryLayoutAction id);
    virtual bool drawClosingSegment() const;
    // False without an element drawn, and for a polygon (3) with fewer than two.
    virtual bool isValidGeometryFortype(const kiv::GeometryBuffer::GeometryType& type) const;

    // Starts a new drawing at the first point (a finite point; nothing happens once a drawing has
    // a first point). `a` is the featurizer's.
    void initialize(const kiv::Database* db, const kiv::Vec<3, double>& a, const kiv::Vec<3, double>& firstPoint);
    // Continues the featurizer's geometry from its end.
    void appendToExistingGeometry();
    std::vector<kiv::DesignGeometryLayoutAction> getActions();
    void getShortcutActions(kiv::DesignGeometryLayoutAction& line, kiv::DesignGeometryLayoutAction& arc) const;
    // 14 without a current action.
    kiv::DesignGeometryLayoutAction getCurrentElementAction();
    bool getActionDisplayName(kiv::DesignGeometryLayoutAction id, std::wstring& name) const;
    std::map<kiv::ElementStatePropertyType, IDesignGeometryConfigurator::MtbInfo>
    getActionMtbOverrides(kiv::DesignGeometryLayoutAction id) const;
    // Writes the position into the action's "_mouseLocation"; always false (the outcome reaches
    // the host through the signals).
    bool previewPoint(const kiv::Vec<3, double>& point);
    // Writes the click into the action's "_mouseButtonUp"; true when it added an element (then
    // the next default state becomes the action). Without a current action: true only before any
    // element was drawn.
    bool addPoint(const kiv::Vec<3, double>& point);
    // A fixed line back to the first point.
    void closeGeometry();
    bool CanUndo();
    bool HandleUndo();
    void addUndoPoint();
    kiv::ClassFeatureID commitDesignGeometry(const kiv::Database* db, std::set<short>& classIds,
                                             kiv::BBox<2, double>& extent,
                                             std::map<short, std::vector<kiv::BBox<2, double>>>& regenAreas);
    // The segment from the geometry's last point back to its first while closing is forced;
    // empty otherwise.
    kiv::GeometryBuffer getClosingSegmentGeom() const;
    bool drawSupportingGeometry() const;
    bool forceGeometryClosed() const;
    bool firstPointClicked() const;
    bool getLastPoint(kiv::Vec<3, double>& point) const;
    std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> getToolStateInput() { return stateInput; }
    std::shared_ptr<BindingHandlerMap> customBindingHandlers() { return customHandlers; }
    std::shared_ptr<const BindingHandlerMap> customBindingHandlers() const { return customHandlers; }
    IDesignGeometryConfigurator* configurator() { return configuratorPtr.get(); }
    const IDesignGeometryConfigurator* configurator() const { return configuratorPtr.get(); }
    IDesignGeometryFeaturizer* featurizer() { return featurizerPtr.get(); }
    const IDesignGeometryFeaturizer* featurizer() const { return featurizerPtr.get(); }
    void setAssetStyle(const std::wstring& style);
    void setDesignSpeed(const double& speed);

    // The working action and its binding handler (empty when none).
    std::shared_ptr<Action> workingElementAction() const { return workingAction; }
    std::shared_ptr<IPropertyBindingHandler> actionBindingHandler() const { return actionHandler; }
    const kiv::LocalCSTransforms* localEditCS() const { return localCS; }

    signals::signal<void(const kiv::DesignGeometryDrawToolGeometryChangeInfo&)> geometryChanged;
    signals::signal<void(const kiv::DesignGeometryDrawToolStateChangeInfo&)> stateDataChanged;
    signals::signal<void()> currentActionChanged;

protected:
    // Emit when the record holds an id, and when it holds an entry.
    virtual void fireGeometryChanged(const kiv::DesignGeometryDrawToolGeometryChangeInfo& info);
    virtual void fireStateDataChanged(const kiv::DesignGeometryDrawToolStateChangeInfo& info);
    virtual void fireCurrentActionChanged();

    bool UndoLastPoint(bool checkOnly);
    void executeActionChange(kiv::DesignGeometryLayoutAction id);
    void initAction();
    kiv::DesignGeom::DesignGeomElemType getPrevGeomElementType() const;

private:
    std::shared_ptr<kiv::DesignGeometry::FeaturePropertyActionBindingHandlerBase_OBSOLETE> olderHandler() const;

    std::unique_ptr<IDesignGeometryFeaturizer> featurizerPtr;
    std::unique_ptr<IDesignGeometryConfigurator> configuratorPtr;
    std::unique_ptr<kiv::DesignGeometryUndoManager> undoManager;
    std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput;
    std::shared_ptr<Action> workingAction;
    std::shared_ptr<IPropertyBindingHandler> actionHandler;
    std::shared_ptr<BindingHandlerMap> customHandlers;
    const kiv::LocalCSTransforms* localCS = nullptr;
    std::shared_ptr<Action> currentAction;
    signals::connection_list connections;
};

} // namespace kiv
