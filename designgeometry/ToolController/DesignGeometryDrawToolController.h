// kiv::DesignGeometry::DrawToolController: the host's draw tool for a horizontal alignment. It
// owns the featurizer (whose shared alignment the actions edit), the state configurator, the
// undo stack and the usage counters, and the current element-creation action with its binding
// handlers. The host initialises it on a stored feature or a first point, feeds it pointer moves
// (previewPoint), clicks (addPoint), undo and action switches, and commits. After every appended
// element and every undo that removes one it picks the next action through the configurator.
// Every operation that lacks what it needs (featurizer, configurator, geometry, action, handler)
// answers false or empty and changes nothing.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "Alignment/DesignGeometryFeaturizerBase.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/BBox.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/Alignment3d.h"
#include "RuxoAlignment/HCurve.h"
#include "ToolController/DesignGeometryStateConfigurator.h"
#include "ToolController/DrawToolControllerQSVData.h"
#include "ToolController/HAlignmentUndoManager.h"

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv {
class LocalCSTransforms;
}

namespace kiv::DesignGeometry {

class ElementCreationActionBase;
class FeaturePropertyActionBindingHandlerBaseAbstract;

// The first point of a drawing (local edit coordinates) with optional start conditions (NaN when
// not given).
class PointData {
public:
    PointData() = default;
    explicit PointData(const kiv::Vec<3, double>& point) : point(point) {}
    PointData(const kiv::Vec<3, double>& point, const kiv::Vec<3, double>& direction, double radius)
        : point(point), direction(direction), radius(radius) {}

    kiv::Vec<3, double> point;
    kiv::Vec<3, double> direction{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::quiet_NaN()};
    double radius = std::numeric_limits<double>::quiet_NaN();
};

class DrawToolController {
public:
    using IPropertyBindingHandler = kiv::Platform::Properties::IPropertyBindingHandler;
    using BindingHandlerMap = std::map<std::string, std::vector<std::shared_ptr<IPropertyBindingHandler>>>;

    // Takes both objects (the caller's pointers are left empty).
    DrawToolController(const kiv::LocalCSTransforms* localCS, std::unique_ptr<kiv::DesignGeometryFeaturizerBase>& featurizer,
                       std::unique_ptr<IDesignGeometryStateConfigurator>& configurator);
    DrawToolController(const DrawToolController&) = delete;
    DrawToolController& operator=(const DrawToolController&) = delete;
    virtual ~DrawToolController();

    virtual bool canChangeAction(kiv::DesignGeometryLayoutAction id);
    // Replaces the current action by a new one of the id; an id the factory does not know (14
    // included) keeps the current action.
    virtual void changeAction(kiv::DesignGeometryLayoutAction id);
    virtual bool canChangeActionToElementType(RuxoAlignmentCDG::HCurveType type);
    virtual bool changeActionToElementType(RuxoAlignmentCDG::HCurveType type);

    bool setFeaturizer(std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizer);
    // Refused (false) for an empty pointer or once the drawing has a first point.
    bool setConfigurator(std::unique_ptr<IDesignGeometryStateConfigurator> configurator);

    kiv::DesignGeometryFeaturizerBase* featurizer() { return featurizerPtr.get(); }
    const kiv::DesignGeometryFeaturizerBase* featurizer() const { return featurizerPtr.get(); }
    const kiv::LocalCSTransforms* LocalCS() const { return localCS; }
    const DrawToolControllerQSVData& qsvData() const { return *usageData; }
    std::shared_ptr<ElementCreationActionBase> currentElementAction() { return currentAction; }
    std::shared_ptr<const ElementCreationActionBase> currentElementAction() const { return currentAction; }
    std::shared_ptr<IPropertyBindingHandler> customBindingHandler() { return actionBindingHandler; }
    std::shared_ptr<const IPropertyBindingHandler> customBindingHandler() const { return actionBindingHandler; }
    std::shared_ptr<BindingHandlerMap> customBindingHandlers() { return bindingHandlerMap; }
    std::shared_ptr<const BindingHandlerMap> customBindingHandlers() const { return bindingHandlerMap; }
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> designGeometry();
    std::shared_ptr<const RuxoAlignmentCDG::Alignment3d> designGeometry() const;
    signals::signal<void()>& signalActionChanged() { return actionChangedSignal; }
    signals::signal<void()>& signalGeometryChanged() { return geometryChangedSignal; }
    signals::signal<void(const kiv::Vec<3, double>&)>& signalFirstPointClicked() { return firstPointClickedSignal; }

    // Continues a stored alignment feature.
    bool initialize(const kiv::ClassFeatureID& id);
    // Starts a new alignment at a first point (local edit coordinates; x and y must be finite).
    bool initialize(const PointData& pointData, const short& classId, const kiv::Dom& description);
    bool initialize(const kiv::Vec<3, double>& point, const short& classId, const kiv::Dom& description);

    // Pointer move: the current action previews; always false.
    bool previewPoint(const kiv::Vec<3, double>& point);
    // Click: true when the current action appended an element (then recorded for undo and counted).
    bool addPoint(const kiv::Vec<3, double>& point);
    // Closes the alignment back to its first point with a fixed line (recorded for undo).
    void closeGeometry();
    // Appends (true) or prepends (false) a straight line to the point, outside the actions
    // (recorded for undo).
    bool extendGeometryWithLine(const kiv::Vec<3, double>& point, bool append);
    bool undo();
    bool canUndo();

    // With a featurizer, its commit (source 0); otherwise a default id.
    kiv::ClassFeatureID commitAsset(std::set<short>& classIds, kiv::BBox<2, double>& extent);

    std::vector<kiv::DesignGeometryLayoutAction> getActions();
    bool getActionDisplayName(kiv::DesignGeometryLayoutAction id, std::wstring& name) const;
    // "L" or "C" for the action that is the default of its element type (line, arc) right now.
    bool getActionShortcut(kiv::DesignGeometryLayoutAction id, std::wstring& shortcut) const;
    // 14 without an action.
    kiv::DesignGeometryLayoutAction getCurrentElementAction();
    bool firstPointClicked() const { return static_cast<bool>(firstPoint); }
    bool getFirstPointClicked(kiv::Vec<3, double>& point) const;
    bool getFirstGeomPoint(kiv::Vec<3, double>& point) const;
    bool getLastGeomPoint(kiv::Vec<3, double>& point) const;
    bool isValidGeometryForType(const kiv::GeometryBuffer::GeometryType& type) const;

protected:
    virtual void fireActionChanged();
    virtual bool handleChangeActionToElementType(RuxoAlignmentCDG::HCurveType type, bool query);

    IDesignGeometryStateConfigurator* configurator() { return configuratorPtr.get(); }
    const IDesignGeometryStateConfigurator* configurator() const { return configuratorPtr.get(); }
    void internalChangeAction(kiv::DesignGeometryLayoutAction id);
    void initAction();
    bool undoLastPoint(bool query);
    void addUndoPoint();
    bool getFirstPointDataClicked(PointData& pointData) const;
    void setFirstPointClicked(const kiv::Vec<3, double>& point);
    void setFirstPointDataClicked(const PointData& pointData);
    bool getLastPoint(kiv::Vec<3, double>& point) const;
    RuxoAlignmentCDG::HCurveType getPrevGeomElementType() const;
    std::size_t getGeomElementCount() const;

private:
    // The current action's own handler as the base that reaches the action's properties.
    std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> actionHandler() const;
    // A fresh undo stack and usage counters for the alignment as it now stands.
    void startRecording();
    // The start of the first element (start true) or the end of the last, with z 0.
    bool geometryEnd(bool start, kiv::Vec<3, double>& point) const;

    std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizerPtr;
    std::unique_ptr<IDesignGeometryStateConfigurator> configuratorPtr;
    const kiv::LocalCSTransforms* localCS;
    std::unique_ptr<HAlignmentUndoManager> undoManager;
    std::unique_ptr<DrawToolControllerQSVData> usageData;
    std::shared_ptr<IPropertyBindingHandler> actionBindingHandler;
    std::shared_ptr<BindingHandlerMap> bindingHandlerMap;
    std::shared_ptr<ElementCreationActionBase> currentAction;
    std::unique_ptr<PointData> firstPoint;
    signals::signal<void()> actionChangedSignal;
    signals::signal<void()> geometryChangedSignal;
    signals::signal<void(const kiv::Vec<3, double>&)> firstPointClickedSignal;
};

} // namespace kiv::DesignGeometry
