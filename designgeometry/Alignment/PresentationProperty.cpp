/*
 * Keeps one displayed value in step between its source and the display through signals. A change
 * from the source arrives at the bound handlers and goes out as valueChanged or
 * valueLockedChanged; a value given to setValue goes out as valueSet, so the two directions stay
 * apart. State is stored before the signal that reports it, so listeners can read it back through
 * the pointer they receive.
 */
#include "Alignment/PresentationProperty.h"

#include <cmath>

namespace kiv {

PresentationProperty::PresentationProperty(ElementStatePropertyType type, const std::string& id,
                                           const std::wstring& displayName, UnitType unitType, double value,
                                           bool readOnly)
    : m_type(type), m_id(id), m_displayName(displayName), m_unitType(unitType), m_readOnly(readOnly), m_value(value) {}

// Parts of a derived class are already gone when `destroyed` is emitted, so listeners can rely
// only on the members of this class.
PresentationProperty::~PresentationProperty() {
    // First, so that a bound source can drop what it holds of this property.
    destroyed.emit(this);
    for (signals::connection& connection : m_connections) connection.disconnect(true);
}

bool PresentationProperty::isValueLocked(double& out) const {
    if (!m_lockValue) return false;
    out = *m_lockValue;
    return true;
}

bool PresentationProperty::location(kiv::Vec<2, double>& out) const {
    if (!m_location) return false;
    out = *m_location;
    return true;
}

bool PresentationProperty::locationPath(Path& out) const {
    if (!m_locationPath) return false;
    out = *m_locationPath;
    return true;
}

// visibilityChanged goes out before the new value is stored, so its listeners still read the old
// one from value().
void PresentationProperty::setValue(double value) {
    m_visible = true;
    visibilityChanged.emit(this);
    m_value = value;
    valueSet.emit(this);
}

void PresentationProperty::setVisibility(bool visible) {
    m_visible = visible;
    visibilityChanged.emit(this);
}

void PresentationProperty::setLocation(const kiv::Vec<2, double>& point) {
    m_location = std::make_unique<kiv::Vec<2, double>>(point);
    locationChanged.emit(this);
}

// Both parts are stored before the one signal, so no listener sees the new point with the old
// path.
void PresentationProperty::setLocation(const kiv::Vec<2, double>& point, const Path& path) {
    m_location = std::make_unique<kiv::Vec<2, double>>(point);
    m_locationPath = std::make_unique<Path>(path);
    locationChanged.emit(this);
}

void PresentationProperty::setLocationPath(const Path& path) {
    m_locationPath = std::make_unique<Path>(path);
    locationChanged.emit(this);
}

// The shown value stays. The lock goes before the signal, so isValueLocked() is already false for
// its listeners.
void PresentationProperty::unlockValue() {
    m_lockValue.reset();
    unlockRequested.emit(this);
}

void PresentationProperty::bindValue(ValueSource& source, const GiveSignal& giveValueSet,
                                     const GiveSignal& giveDestroyed) {
    if (!giveValueSet || !giveDestroyed) throw std::bad_function_call();
    giveValueSet(valueSet);
    giveDestroyed(destroyed);
    m_connections.push_back(source.connect(&PresentationProperty::onBoundValueChanged, this));
}

void PresentationProperty::bindValueLocked(LockSource& source, const GiveSignal& giveUnlockRequested) {
    if (!giveUnlockRequested) throw std::bad_function_call();
    giveUnlockRequested(unlockRequested);
    m_connections.push_back(source.connect(&PresentationProperty::onBoundValueLockedChanged, this));
}

void PresentationProperty::bindLocation(const GiveSignal& giveLocationChanged) {
    if (!giveLocationChanged) throw std::bad_function_call();
    giveLocationChanged(locationChanged);
}

void PresentationProperty::bindVisibilty(const GiveSignal& giveVisibilityChanged) {
    if (!giveVisibilityChanged) throw std::bad_function_call();
    giveVisibilityChanged(visibilityChanged);
}

void PresentationProperty::onBoundValueChanged(double value) {
    // At 12.5, a bound 12.5 emits nothing, while 13.0 is stored and reported. A held NaN gives way
    // only to setValue or a lock.
    if (std::isnan(value) || std::isnan(m_value) || value == m_value) return;
    m_value = value;
    valueChanged.emit(this);
}

// On unlocking, `value` is ignored and the last shown value stays.
void PresentationProperty::onBoundValueLockedChanged(bool locked, double value) {
    if (locked) {
        m_value = value;
        m_lockValue = std::make_unique<double>(value);
    } else {
        m_lockValue.reset();
    }
    valueLockedChanged.emit(this);
}

} // namespace kiv
