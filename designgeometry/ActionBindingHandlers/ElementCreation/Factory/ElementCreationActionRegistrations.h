// One flag per built-in creation action: its source file sets it from a static initialiser that
// registers the action with the factory. The factory refers to every flag, so that a link
// against the static library keeps each action's file and runs its registration.
#pragma once

namespace kiv::DesignGeometry::ActionRegistrations {

extern const bool Float2ptArcLenCurveActionRegistered;
extern const bool Fixed3pt123ArcActionRegistered;
extern const bool Fixed3ptArcActionRegistered;
extern const bool Float2ptRadiusCurveActionRegistered;
extern const bool FloatRadiusAngleCurveActionRegistered;
extern const bool Fixed2ptDirRadiusCurveActionRegistered;
extern const bool FloatLineActionRegistered;
extern const bool FixedLineActionRegistered;
extern const bool Float2LinesRadiusCurveActionRegistered;
extern const bool Float2LinesSCSActionRegistered;
extern const bool Fixed2ptDirRadiusSCSActionRegistered;
extern const bool FixedSpiralActionRegistered;
extern const bool FloatSpiralActionRegistered;
extern const bool FixedSpiralCurveActionRegistered;

} // namespace kiv::DesignGeometry::ActionRegistrations
