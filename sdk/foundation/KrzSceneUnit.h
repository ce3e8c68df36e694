// KrzSceneUnit: the length unit of a scene (centimetres per unit and a node-scaling multiplier),
// the nine predefined units and the conversion factors between units. Plain value; the
// predefined units and their list are constants that live as long as the library. Converting a
// hierarchy or a scene is done by the scene layer through KrzUnitSceneConversion.
#pragma once

#include "foundation/KrzString.h"

namespace krzsdk {

class KrzSceneUnitList;
class KrzNode;
class KrzScene;

// What a unit conversion rescales besides node transforms and their animation.
struct KrzUnitRescaleOptions {
    bool scaleNonInheritingNodes = true;
    bool scaleLimits = true;
    bool scaleClusters = true;
    bool scaleLightIntensity = true;
    bool scalePhotometricProperties = true;
    bool scaleCameraClipPlanes = true;
};
// Every option set: what the callers of the conversions pass.
inline constexpr KrzUnitRescaleOptions KrzUnitRescaleAll{};

class KrzSceneUnit {
public:
    // Centimetre (1, 1).
    constexpr KrzSceneUnit() noexcept = default;
    constexpr KrzSceneUnit(double scaleFactor, double multiplier) noexcept
        : mScaleFactor(scaleFactor), mMultiplier(multiplier) {}
    constexpr KrzSceneUnit(const KrzSceneUnit&) noexcept = default;
    constexpr KrzSceneUnit& operator=(const KrzSceneUnit&) noexcept = default;

    constexpr double GetScaleFactor() const noexcept { return mScaleFactor; }
    constexpr double GetMultiplier() const noexcept { return mMultiplier; }

    // Equal when both fields differ by at most 1e-6.
    bool operator==(const KrzSceneUnit& other) const noexcept;
    bool operator!=(const KrzSceneUnit& other) const noexcept { return !(*this == other); }

    // Own scale factor / target's (own factor guarded away from zero by 2^-52), and source's /
    // own (source factor guarded). A unit whose scale factor is not a positive finite number
    // cannot be converted: the factor is then 1, so nothing is rescaled.
    double GetConversionFactorTo(const KrzSceneUnit& target) const noexcept;
    double GetConversionFactorFrom(const KrzSceneUnit& source) const noexcept;

    // Conversions to this unit, carried out by the scene layer's KrzUnitSceneConversion; they do
    // nothing while none is installed, and nothing for a unit (this or the source) whose scale
    // factor is not a positive finite number. "Lcl Scaling" of the node (or of each of its
    // children) times the multiplier:
    void ApplyMultiplier(KrzNode* node, bool toChildren) const;
    // The scene into this unit, recorded in its global settings with the unit it had.
    void RescaleScene(KrzScene* scene, const KrzUnitRescaleOptions& options) const;
    // The nodes below `root` from `source` to this unit; the global settings stay.
    void RescaleHierarchy(KrzNode* root, const KrzSceneUnit& source, const KrzUnitRescaleOptions& options) const;
    // The scene through the scaling of its dedicated root node.
    void RescaleSceneByRootNode(KrzScene* scene, KrzNode* node, const KrzUnitRescaleOptions& options) const;

    // "mm", "cm", ... when abbreviated, "millimeter", "centimeter", ... otherwise; "custom unit"
    // for a unit that matches no predefined unit.
    KrzString GetScaleFactorAsString(bool abbreviated = true) const noexcept;
    // "Millimeters", "Centimeters", ...; "Custom unit" for a unit that matches no predefined unit.
    KrzString GetPluralName() const noexcept;

    static const KrzSceneUnit Millimetre;
    static const KrzSceneUnit Centimetre;
    static const KrzSceneUnit Decimetre;
    static const KrzSceneUnit Metre;
    static const KrzSceneUnit Kilometre;
    static const KrzSceneUnit Inch;
    static const KrzSceneUnit Foot;
    static const KrzSceneUnit Yard;
    static const KrzSceneUnit Mile;

    // Millimetre, centimetre, decimetre, metre, kilometre, inch, foot, yard, mile.
    static const KrzSceneUnitList PredefinedUnits;

private:
    double mScaleFactor = 1.0;
    double mMultiplier = 1.0;
};

// The scene layer implements this interface and installs it once; the KrzSceneUnit conversions
// forward to it with the target unit.
class KrzUnitSceneConversion {
public:
    virtual ~KrzUnitSceneConversion() = default;
    virtual void ApplyMultiplier(const KrzSceneUnit& target, KrzNode* node, bool toChildren) = 0;
    virtual void RescaleScene(const KrzSceneUnit& target, KrzScene* scene, const KrzUnitRescaleOptions& options) = 0;
    virtual void RescaleHierarchy(const KrzSceneUnit& target, KrzNode* root, const KrzSceneUnit& source,
                                  const KrzUnitRescaleOptions& options) = 0;
    virtual void RescaleSceneByRootNode(const KrzSceneUnit& target, KrzScene* scene, KrzNode* node,
                                        const KrzUnitRescaleOptions& options) = 0;
};

// Installs (or, with null, removes) the scene layer's conversion; not owned.
void KrzSetUnitSceneConversion(KrzUnitSceneConversion* conversion) noexcept;
KrzUnitSceneConversion* KrzGetUnitSceneConversion() noexcept;

// Read-only list of the predefined units; GetAt is bounds-checked.
class KrzSceneUnitList {
public:
    int GetCount() const noexcept;
    // The unit at index 0 to GetCount() - 1; null for any other index.
    const KrzSceneUnit* GetAt(int index) const noexcept;
};

} // namespace krzsdk
