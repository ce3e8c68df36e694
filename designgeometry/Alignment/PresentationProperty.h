// kiv::PresentationProperty: one value the host shows beside a design element (a length, a
// radius, an angle, a station), keyed and typed, with its unit kind, display name, visibility, an
// optional lock value and an optional anchor location with a path (the line the value refers
// to). A value's source (an editing action) drives it through bindValue and bindValueLocked; the
// display side listens to its signals and sets value, lock and visibility. Not copyable; the
// destructor emits `destroyed` first and then drops its connections to the sources, so a source
// that outlives the property no longer reaches it. Host thread only, beside the signals' own
// locking.
#pragma once

#include "Alignment/ElementStateTypes.h"
#include "Alignment/UnitType.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Platform/Vec.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class PresentationProperty {
public:
    using Signal = signals::signal<void(const PresentationProperty*)>;
    using ValueSource = signals::signal<void(double)>;
    using LockSource = signals::signal<void(bool, double)>;
    // Hands one of the property's signals to the other side.
    using GiveSignal = std::function<void(Signal&)>;
    using Path = std::vector<kiv::Vec<2, double>>;

    PresentationProperty(ElementStatePropertyType type, const std::string& id, const std::wstring& displayName,
                         UnitType unitType, double value, bool readOnly);
    PresentationProperty(const PresentationProperty&) = delete;
    PresentationProperty& operator=(const PresentationProperty&) = delete;
    virtual ~PresentationProperty();

    ElementStatePropertyType type() const { return m_type; }
    const std::string& id() const { return m_id; }
    const std::wstring& displayName() const { return m_displayName; }
    UnitType unitType() const { return m_unitType; }
    bool readOnly() const { return m_readOnly; }
    double value() const { return m_value; }
    bool isVisible() const { return m_visible; }
    double getFeatureOffset() const { return m_featureOffset; }
    bool isValueLocked() const { return m_lockValue != nullptr; }
    // True and `out` = the lock value while locked; false, `out` untouched, otherwise.
    bool isValueLocked(double& out) const;
    // True and `out` = the location (or a copy of the path) when one is set.
    bool location(kiv::Vec<2, double>& out) const;
    bool locationPath(Path& out) const;

    // Plain setters: no signal.
    void setDisplayName(const std::wstring& displayName) { m_displayName = displayName; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void setUnitType(UnitType unitType) { m_unitType = unitType; }
    void setFeatureOffset(double offset) { m_featureOffset = offset; }

    // Makes the property visible (visibilityChanged), then stores the value (valueSet).
    void setValue(double value);
    // Stores it and emits visibilityChanged, also when unchanged.
    void setVisibility(bool visible);
    // Store and emit locationChanged once; the point-only form keeps an existing path.
    void setLocation(const kiv::Vec<2, double>& point);
    void setLocation(const kiv::Vec<2, double>& point, const Path& path);
    void setLocationPath(const Path& path);
    // Discards the lock value and emits unlockRequested.
    void unlockValue();

    // The source side. Each operation calls its function arguments at once, exactly once, in
    // the order given, and then connects the source; an empty function argument raises
    // std::bad_function_call before any is called or anything is connected.
    void bindValue(ValueSource& source, const GiveSignal& giveValueSet, const GiveSignal& giveDestroyed);
    void bindValueLocked(LockSource& source, const GiveSignal& giveUnlockRequested);
    // The display side.
    void bindLocation(const GiveSignal& giveLocationChanged);
    void bindVisibilty(const GiveSignal& giveVisibilityChanged);

    // A bound value: stored and valueChanged emitted when it differs from the value (a
    // comparison with NaN counts as equal).
    void onBoundValueChanged(double value);
    // Locked: the value and a lock value of `value`; unlocked: no lock value. Emits
    // valueLockedChanged either way.
    void onBoundValueLockedChanged(bool locked, double value);

    Signal valueChanged;
    Signal valueLockedChanged;
    Signal valueSet;
    Signal destroyed;
    Signal unlockRequested;
    Signal locationChanged;
    Signal visibilityChanged;

private:
    ElementStatePropertyType m_type;
    std::string m_id;
    std::wstring m_displayName;
    UnitType m_unitType;
    bool m_readOnly;
    double m_value;
    std::unique_ptr<double> m_lockValue;
    std::unique_ptr<kiv::Vec<2, double>> m_location;
    std::unique_ptr<Path> m_locationPath;
    bool m_visible = false;
    double m_featureOffset = 0.0;
    std::vector<signals::connection> m_connections;
};

} // namespace kiv
