// kiv::DesignGeometry::ElementCreationActionBase_OBSOLETE: the base of the older creation actions.
// They append elements to the host's design-geometry definition: a pointer move previews inside
// a definition transaction that is always aborted, a click appends. Each change is told to the
// driver through three signals: geometry changed (curve ids added, modified, removed; preview
// flag), state data changed (supporting geometry) and record undo (fired before a click changes
// the definition, and only for a click that will add an element). On destruction the action
// reports its last element as removed and the element it changed as modified, as a preview.
//
// Pointer and typed input come over the property bus: values that are not three finite numbers
// never become geometry, and a typed value that is 0, negative or not a number resets
// "_mouseLocation" to (0, 0, NaN) and is not applied.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/DesignGeometryDrawToolRecords.h"
#include "ActionBindingHandlers/ElementCreation/Base/SimpleGeomElement.h"
#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "ActionBindingHandlers/FeaturePropertyActionBase_OBSOLETE.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Platform/Vec.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {
class LocalCSTransforms;
}

namespace kiv::DesignGeometry {

class ElementCreationActionBase_OBSOLETE : public FeaturePropertyActionBase_OBSOLETE {
public:
    using GeometryChangedSignal = signals::signal<void(const kiv::DesignGeometryDrawToolGeometryChangeInfo&)>;
    using StateDataChangedSignal = signals::signal<void(const kiv::DesignGeometryDrawToolStateChangeInfo&)>;
    using RecordUndoSignal = signals::signal<void()>;

    ElementCreationActionBase_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                       std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    ElementCreationActionBase_OBSOLETE(const ElementCreationActionBase_OBSOLETE&) = delete;
    ElementCreationActionBase_OBSOLETE& operator=(const ElementCreationActionBase_OBSOLETE&) = delete;
    ~ElementCreationActionBase_OBSOLETE() override;

    // The older action of a layout action (0-4, 6, 7) on an empty definition, as a prototype for
    // its type, element type and display name; empty for any other id.
    static std::shared_ptr<ElementCreationActionBase_OBSOLETE>
    create(kiv::DesignGeometryLayoutAction id, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    // A line (types 1 and 3) or arc (type 2) record of the element with its start, mid and end
    // carried from `from` into `to` (unchanged when they are the same pointer, or when either
    // system cannot carry them); a zero line for any other element.
    static std::shared_ptr<SimpleGeomElement>
    convertDesignGeomElementToSimpleGeomElement(const std::unique_ptr<kiv::DesignGeomElement>& element,
                                                const kiv::LocalCSTransforms* from, const kiv::LocalCSTransforms* to);

    // The virtual operations in their slot order (the Part's protected ones are open here, so
    // that drivers and tests reach them).
    virtual kiv::DesignGeometryLayoutAction getActionType() const = 0;
    virtual std::wstring displayName();
    virtual void setDisplayName(const std::wstring& name);
    virtual kiv::DesignGeom::DesignGeomElemType getDesignGeomElemType() const = 0;
    virtual bool isForcedToBeTangent() const = 0;
    virtual bool addPoint(const kiv::Vec<3, double>& point) = 0;
    virtual bool previewPoint(const kiv::Vec<3, double>& point) = 0;
    // The type of the element the action built last; 0 without one.
    virtual kiv::DesignGeom::DesignGeomElemType getElementType();
    virtual GeometryChangedSignal& signalGeometryChanged();
    virtual StateDataChangedSignal& signalStateDataChanged();
    virtual RecordUndoSignal& signalRecordUndo();
    // Emit with the records: geometry only when an id set is not empty, state data only when
    // there are entries, record undo always.
    virtual void fireGeometryChanged() const;
    virtual void fireStateDataChanged() const;
    virtual void fireRecordUndo() const;
    virtual bool appendElement(const kiv::Vec<3, double>& point) = 0;

    const kiv::DesignGeometryDrawToolGeometryChangeInfo& geometryChangeInfo() const { return geometryChange; }
    const kiv::DesignGeometryDrawToolStateChangeInfo& stateChangeInfo() const { return stateChange; }
    const std::shared_ptr<kiv::DesignGeometryDrawToolStateInput>& stateInput() const { return toolStateInput; }
    const std::shared_ptr<SimpleGeomElement>& previousElementRecord() const { return previousElementCopy; }
    const kiv::DesignGeomElement* currentElement() const { return lastElement.get(); }

protected:
    // Whether an append at the point would succeed: it is tried inside a transaction that is
    // aborted, without any signal. An action with state of its own that an append changes keeps
    // it as it was.
    virtual bool trialAppend(const kiv::Vec<3, double>& point);
    // The click's change: record undo only when the append will succeed, then the append itself,
    // kept only when it succeeds.
    bool appendWithUndoPoint(const kiv::Vec<3, double>& point);
    // The preview of a pointer move or a typed value: inside a transaction that is aborted
    // afterwards; "_modifiedIds" names the element at the end while the preview element exists,
    // and `remembered` takes the point. The preview's result.
    bool previewInTransaction(const kiv::Vec<3, double>& point, kiv::Vec<3, double>* remembered);

    // The first point of the next element: the state input's current end point, else (0, 0, 0).
    kiv::Vec<3, double> firstPoint() const;
    // The definition's last element; null without one.
    std::unique_ptr<kiv::DesignGeomElement> previousElement() const;
    bool hasDefinition() const { return toolStateInput && definition; }
    // Replaces the supporting geometry by one entry.
    void setSupportingGeometry(std::int32_t kind, const std::wstring& name, const kiv::GeometryBuffer& buffer);
    // The buffer of a dashed line (8, dimensionality 1, type 2) through the points.
    static kiv::GeometryBuffer dashedLine(const std::vector<kiv::Vec<3, double>>& points);
    // The buffer of one point.
    static kiv::GeometryBuffer pointBuffer(const kiv::Vec<3, double>& point);
    // The curve id of an element.
    static std::uint32_t curveId(const kiv::DesignGeomElement& element);

    // The bus's reading of a position: three finite numbers give the point; anything else fails.
    static bool readBusPoint(const kiv::Dom& value, kiv::Vec<3, double>& point);
    // The stored position as the handlers compare it: three numbers, else the origin.
    static kiv::Vec<3, double> storedPoint(const kiv::Dom& value);
    // Squared 3-D distances up to this are the same place.
    static constexpr double SamePlaceSquared = 1e-8;
    static bool samePlace(const kiv::Vec<3, double>& a, const kiv::Vec<3, double>& b);
    // `from` moved `length` towards `towards` in plan, with `towards`'s z; false when the two lie
    // on one place in plan or the result is not finite.
    static bool pointAtLength(const kiv::Vec<3, double>& from, const kiv::Vec<3, double>& towards, double length,
                              kiv::Vec<3, double>& out);

    // The click's whole road: the append (with its undo point), the element type recorded in the
    // state input, the new element among the added ids, the permanent change told. False, with
    // nothing recorded, when the element cannot be added.
    bool commitElement(const kiv::Vec<3, double>& point);
    // The pointer-move handler shared by the older actions: a preview inside an aborted
    // transaction; the move itself is always vetoed, so "_mouseLocation" keeps its value and the
    // preview reaches the host through the records.
    void handleMove(const Property* property, const kiv::Dom& value, bool* veto);
    // The click handler shared by the older actions: a click at the place of the last one adds
    // nothing; otherwise addPoint, whose result goes to "_pointAdded".
    void handleClick(const Property* property, const kiv::Dom& value, bool* veto);
    // Writes (0, 0, NaN) to "_mouseLocation".
    void resetMouseLocation();
    // Adds a property (access 3, the value NaN) whose writes run the handler under this action's
    // name; an exception from it vetoes the write.
    void addEditProperty(const std::string& name, std::function<void(const Property*, const kiv::Dom&, bool*)> handler);
    // The shared rule of a typed value: a second edit while `applied` releases it; a value > 0
    // sets `applied`, `value` and `suppress` and is tried at once by a preview at
    // lastPreviewLocation (a failure clears `applied` and vetoes); any other value resets
    // "_mouseLocation" and applies nothing.
    void editValue(const kiv::Dom& proposed, bool* veto, bool& applied, double& value, bool& suppress);

    std::unique_ptr<kiv::DesignGeomElement> lastElement;
    std::shared_ptr<SimpleGeomElement> previousElementCopy;
    kiv::DesignGeometryDrawToolGeometryChangeInfo geometryChange;
    kiv::DesignGeometryDrawToolStateChangeInfo stateChange;
    std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> toolStateInput;
    std::wstring name;
    // Where the last pointer move produced an element; typed values preview there.
    kiv::Vec<3, double> lastPreviewLocation;

private:
    GeometryChangedSignal geometryChangedSignal;
    StateDataChangedSignal stateDataChangedSignal;
    RecordUndoSignal recordUndoSignal;
    // Set during a trial append: nothing is emitted.
    bool muted = false;
};

// The line twins' shared input: a pointer move previews, a click appends, and a typed "_length"
// > 0 makes every line that long until the next length edit; the pointer event after a length
// edit is ignored once.
class LineCreationActionBase_OBSOLETE : public ElementCreationActionBase_OBSOLETE {
public:
    LineCreationActionBase_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                    std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    // 1.
    kiv::DesignGeom::DesignGeomElemType getDesignGeomElemType() const override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;

    bool isLengthApplied() const { return lengthApplied; }

protected:
    virtual void onLengthChanging(const Property* property, const kiv::Dom& value, bool* veto);

    bool suppressNextPointerEvent = false;
    bool lengthApplied = false;
    double lengthValue = 0.0;
};

class ArcCreationActionBase_OBSOLETE : public ElementCreationActionBase_OBSOLETE {
public:
    ArcCreationActionBase_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                   std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    // Clears the five supporting geometries ("3PtCurve_FirstPoint", "3PtCurve_SecondPoint",
    // "3PtCurve_CenterPoint", "dashed_line", "direction_arrow", kind 3, empty) for the listeners.
    ~ArcCreationActionBase_OBSOLETE() override;
    // 2.
    kiv::DesignGeom::DesignGeomElemType getDesignGeomElemType() const override;

protected:
    // The two-point twins' preview: the element built afresh and flagged as a preview; with
    // `tell` the change is also sent.
    bool previewArc(const kiv::Vec<3, double>& point, bool tell);
};

// The binding handler of an older creation action: the input widgets ignore C, L and Q (67, 76,
// 81); the editable properties are the action's of the names given, in order; with `arcDashing`
// everything draws dashed while the action's element is a line, else only "_chordLine"; without
// it nothing draws dashed. Typed values may be locked; no group MTB.
class CreationActionBindingHandlerBase_OBSOLETE : public FeaturePropertyActionBindingHandlerBase_OBSOLETE {
public:
    CreationActionBindingHandlerBase_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action,
                                              std::vector<std::string> editableNames, bool arcDashing);

    void changing(const Property& property, const Property& source, const kiv::Dom& proposed, bool* veto,
                  const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) override;
    std::vector<std::shared_ptr<Property>> getEditableProperties() const override;
    bool isDashed(const Property& property) const override;
    bool isMtbLockable(const Property& property) const override;
    bool isGroupMtb() const override;

private:
    std::vector<std::string> editableNames;
    bool arcDashing;
};

} // namespace kiv::DesignGeometry
