/*
 * Builds a small keyed set of display properties for one design element and refills it as the
 * element's geometry changes. The constructors choose the members, either from the curve group the
 * definition reports or from the element type alone, and add wires each member's signals to the
 * set's own. update then looks members up by key and skips those the set lacks, so one routine
 * serves every kind of set. A static helper applies the same group test to classify an element for
 * editing.
 */
#include "Alignment/DesignGeometryPresentationProperties.h"

#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/StringUtils.h"

#include <cmath>

namespace kiv {

const char* const DesignGeometryPresentationProperties::ElementLength = "ElementLength";
const char* const DesignGeometryPresentationProperties::ArcRadius = "ArcRadius";
const char* const DesignGeometryPresentationProperties::ArcAngle = "ElementArcAngle";
const char* const DesignGeometryPresentationProperties::SpiralLengths = "SpiralLengths";

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// 32 samples from a length of 128 on, else 4 per whole 4 of length. A length that is NaN,
// infinite or negative gets none, rather than a count converted from a value no int holds.
int sampleCountForLength(double length) {
    if (!std::isfinite(length) || length < 0) return 0;
    // The factor is 1/32, so this holds from 128 on. Testing it before the cast below keeps the
    // converted value under 32, whatever the length.
    if (length * 0.03125 >= 4) return 32;
    // The cast drops the fraction: a length of 10 gives 2 and so 8 samples, 127 gives 31 and so
    // 124, and anything under 4 gives 0.
    return 4 * static_cast<int>(length * 0.25);
}

} // namespace

DesignGeometryPresentationProperties::DesignGeometryPresentationProperties(const DesignGeomElement* element,
                                                                           const IDesignGeometryDef* definition,
                                                                           double featureOffset)
    : elementType(element ? element->getDesignGeomElemType() : DesignGeom::eDesignGeomElemNone),
      featureOffset(featureOffset) {
    if (!element) return;
    DesignGeom::DesignGeomElemType type = DesignGeom::eDesignGeomElemNone;
    DesignGeom::CurveGroupType group = DesignGeom::eCurveGroupNone;
    // Only the group decides here; type is filled because the call needs somewhere to put it. An
    // arc and a spiral of the same group therefore get the same two members, and neither gets a
    // length.
    if (definition && definition->getGeomElementType(element->getGeomElementId(), type, group) &&
        group == DesignGeom::eCurveGroupSpiralArcSpiral) {
        add(ArcRadius, "Radius", ElementStatePropertyType::Radius, UnitType::Length);
        add(SpiralLengths, "Spiral Lengths", ElementStatePropertyType::SpiralLength, UnitType::Length);
        return;
    }
    initializeProperties(elementType);
}

// With no definition to ask, group membership cannot be seen: an arc type gets the three arc
// members, and a spiral type leaves the set empty.
DesignGeometryPresentationProperties::DesignGeometryPresentationProperties(DesignGeom::DesignGeomElemType type,
                                                                           double offset)
    : elementType(type), featureOffset(offset) {
    initializeProperties(type);
}

DesignGeometryPresentationProperties::~DesignGeometryPresentationProperties() {
    properties.clear();
    // Members the host still holds stop forwarding into this set.
    for (signals::connection& connection : connections) connection.disconnect(true);
}

void DesignGeometryPresentationProperties::add(const char* key, const char* displayName,
                                               ElementStatePropertyType type, UnitType unit) {
    auto property = std::make_shared<PresentationProperty>(type, key, kiv::Utf8ToW(displayName), unit, 0.0, true);
    // Both connections bind this, so the object must stay at one address and the destructor has to
    // cut them. They are made before the property is moved into the map, which leaves the local
    // pointer null.
    connections.push_back(
        property->valueChanged.connect(&DesignGeometryPresentationProperties::onValueChanged, this));
    connections.push_back(
        property->valueLockedChanged.connect(&DesignGeometryPresentationProperties::onValueLockedChanged, this));
    properties[key] = std::move(property);
}

void DesignGeometryPresentationProperties::initializeProperties(DesignGeom::DesignGeomElemType type) {
    if (type == DesignGeom::eDesignGeomElemLine) {
        add(ElementLength, "Length", ElementStatePropertyType::Length, UnitType::Length);
    } else if (type == DesignGeom::eDesignGeomElemArc) {
        add(ArcRadius, "Radius", ElementStatePropertyType::Radius, UnitType::Length);
        add(ElementLength, "Length", ElementStatePropertyType::Length, UnitType::Length);
        add(ArcAngle, "Angle", ElementStatePropertyType::ArcAngle, UnitType::Angle);
        // Hidden until someone calls setVisibility for this key; update passes over it until then.
        // The member must already have been added, since operator[] on a missing key would insert
        // a null pointer and this call would go through it.
        properties[ArcAngle]->setVisibility(false);
    }
}

void DesignGeometryPresentationProperties::onValueChanged(const PresentationProperty* property) {
    // Passes on the member's own pointer, which lets a listener on the whole set tell which
    // property changed.
    valueChanged.emit(property);
}

void DesignGeometryPresentationProperties::onValueLockedChanged(const PresentationProperty* property) {
    valueLockedChanged.emit(property);
}

// The pointer is borrowed from the map. It is non-const although the method is const, which is
// what lets the setters below change a member through it.
PresentationProperty* DesignGeometryPresentationProperties::find(const std::string& key) const {
    const auto found = properties.find(key);
    return found == properties.end() ? nullptr : found->second.get();
}

std::vector<std::shared_ptr<PresentationProperty>> DesignGeometryPresentationProperties::getPresentationProperties()
    const {
    std::vector<std::shared_ptr<PresentationProperty>> out;
    out.reserve(properties.size());
    // Copies the pointers, not the properties, so a change made through the result shows in this
    // set too.
    for (const auto& [key, property] : properties) out.push_back(property);
    return out;
}

bool DesignGeometryPresentationProperties::isValueLocked(const std::string& key) const {
    const PresentationProperty* property = find(key);
    return property && property->isValueLocked();
}

bool DesignGeometryPresentationProperties::isValueLocked(const std::string& key, double& out) const {
    const PresentationProperty* property = find(key);
    return property && property->isValueLocked(out);
}

void DesignGeometryPresentationProperties::setReadOnly(const std::string& key, bool readOnly) {
    if (PresentationProperty* property = find(key)) property->setReadOnly(readOnly);
}

void DesignGeometryPresentationProperties::setVisibility(const std::string& key, bool visible) {
    if (PresentationProperty* property = find(key)) property->setVisibility(visible);
}

void DesignGeometryPresentationProperties::unlockValue(const std::string& key) {
    if (PresentationProperty* property = find(key)) property->unlockValue();
}

void DesignGeometryPresentationProperties::update(const DesignGeomElement* element,
                                                  const IDesignGeometryDef* definition) {
    if (!element) return;
    std::vector<std::unique_ptr<DesignGeomElement>> group;
    // When the definition returns a group, its members supply the values and the element itself is
    // not read further. Otherwise the code after this block reads the element directly.
    if (definition && definition->getCurveGroupGeomElements(element->getGeomElementId(), group)) {
        PresentationProperty* radius = find(ArcRadius);
        PresentationProperty* spiral = find(SpiralLengths);
        // A member the set lacks counts as done from the start, which keeps the loop from
        // dereferencing its null pointer.
        bool radiusDone = !radius, spiralDone = !spiral;
        for (const std::unique_ptr<DesignGeomElement>& member : group) {
            if (radiusDone && spiralDone) break;
            if (!member) continue;
            if (!radiusDone && member->getDesignGeomElemType() == DesignGeom::eDesignGeomElemArc) {
                if (const auto* arc = dynamic_cast<const DesignGeomArc*>(member.get())) {
                    radius->setValue(arc->radius());
                    // Anchors the radius at the centre and gives it a two-point path from the
                    // arc's midpoint to that centre.
                    radius->setLocation(arc->centerPt(), {arc->midPoint(), arc->centerPt()});
                    radiusDone = true;
                }
            } else if (!spiralDone && member->getDesignGeomElemType() == DesignGeom::eDesignGeomElemSpiral) {
                // The first spiral in the group's order supplies the value: with spirals of 40 and
                // 60 in that order, 40 is shown.
                spiral->setValue(member->length());
                spiralDone = true;
            }
        }
        return;
    }

    const auto* arc = element->getDesignGeomElemType() == DesignGeom::eDesignGeomElemArc
                          ? dynamic_cast<const DesignGeomArc*>(element)
                          : nullptr;
    if (PresentationProperty* radius = find(ArcRadius); radius && arc) {
        radius->setValue(arc->radius());
        radius->setLocation(arc->centerPt(), {arc->midPoint(), arc->centerPt()});
    }
    // Visibility is tested before setValue because setting a value makes a member visible, which
    // would reveal an angle meant to stay hidden.
    if (PresentationProperty* angle = find(ArcAngle); angle && arc && angle->isVisible()) {
        // Converts radians to degrees: a quarter circle of about 1.5708 becomes 90.
        angle->setValue(arc->angle() * kDegreesPerRadian);
        angle->setLocation(arc->centerPt(), {arc->midPoint(), arc->centerPt()});
    }
    PresentationProperty* length = find(ElementLength);
    if (!length) return;
    length->setValue(element->length());
    PresentationProperty::Path path;
    if (definition) {
        const int samples = sampleCountForLength(element->length());
        const std::vector<ConstraintManager::ConstraintElem> buffers =
            definition->getGeomBuffersForElement(element->getGeomElementId().getCurveID_OBSOLETE(), samples);
        for (const ConstraintManager::ConstraintElem& buffer : buffers) {
            const GeometryBuffer* geometry = buffer.geometryBuffer.get();
            // A buffer with fewer than two points forms no line and is left out. The others are
            // joined in order into a single path, with Z dropped.
            if (!geometry || geometry->point_count() <= 1) continue;
            for (int i = 0; i < geometry->point_count(); ++i) {
                const kiv::Vec<3, double> point = geometry->GetPoint(i);
                path.emplace_back(point.x(), point.y());
            }
        }
    }
    // With no definition or no usable buffer, the length is placed at the element's midpoint alone
    // and the feature offset is not applied.
    if (path.empty()) {
        length->setLocation(element->midPoint());
        return;
    }
    length->setLocation(element->midPoint(), path);
    length->setFeatureOffset(featureOffset);
}

DesignGeometryElementEditContext DesignGeometryPresentationProperties::GetDesignGeometryElementEditContext(
    const DesignGeomElement* element, const IDesignGeometryDef* definition) {
    if (!element) return DesignGeometryElementEditContext::None;
    DesignGeom::DesignGeomElemType type = element->getDesignGeomElemType();
    DesignGeom::CurveGroupType group = DesignGeom::eCurveGroupNone;
    // Separate variables take the definition's answer, so a call that returns false cannot disturb
    // the element's own type, whatever it wrote to them.
    DesignGeom::DesignGeomElemType askedType = DesignGeom::eDesignGeomElemNone;
    DesignGeom::CurveGroupType askedGroup = DesignGeom::eCurveGroupNone;
    if (definition && definition->getGeomElementType(element->getGeomElementId(), askedType, askedGroup)) {
        type = askedType;
        group = askedGroup;
    }
    // Affects arcs and spirals only: an arc inside such a group maps to GroupArc and any other arc
    // to Arc, while a line maps to Line either way.
    const bool inGroup = group == DesignGeom::eCurveGroupSpiralArcSpiral;
    switch (type) {
    case DesignGeom::eDesignGeomElemLine: return DesignGeometryElementEditContext::Line;
    case DesignGeom::eDesignGeomElemArc:
        return inGroup ? DesignGeometryElementEditContext::GroupArc : DesignGeometryElementEditContext::Arc;
    case DesignGeom::eDesignGeomElemSpiral:
        return inGroup ? DesignGeometryElementEditContext::GroupSpiral : DesignGeometryElementEditContext::Spiral;
    default: return DesignGeometryElementEditContext::None;
    }
}

} // namespace kiv
