// The character's settings version with the roll settings that older versions hold inverted, and
// the older formats' parameter names with the properties that hold them today.
#include "scene/deformation/KrzCharacter.h"

#include "foundation/detail/KrzPointerSet.h"
#include "objects/KrzDataType.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

// In conversion order.
const char* const kRollSettings[] = {"LeftLegRoll", "RightLegRoll", "LeftForeArmRoll", "RightForeArmRoll"};

// One row ties a legacy name to the properties that hold its setting today. The two spellings may
// differ: "ParamFootContactStiffness" is kept in "FootContactStiffness", so neither can be derived
// from the other. Fields stand in the order name, mode, value, while the two look-ups hand out
// value before mode; since both are plain strings, a swap in a new row would still compile.
struct LegacyRow {
    // The search key, compared byte for byte by FindLegacyParameter. The table has a fixed size,
    // so a row removed without lowering LegacyParameterCount would leave a last row with null
    // here, which strcmp must not be given.
    const char* legacyName;
    // Null when the setting has no separate mode, as for "Posture". A pure switch such as
    // "ForceActorSpace" has its property here and null as the value property.
    const char* modeProperty;
    // Null for pure switches. It may also equal modeProperty: "FloorContact" names
    // "FootFloorContact" in both places, so a reader that handles the two in turn meets the same
    // property twice.
    const char* valueProperty;
    // Which part of a vector value the legacy name stands for. "HipsTOffsetX", "HipsTOffsetY" and
    // "HipsTOffsetZ" share the property "HipsTOffset" with components 0, 1 and 2. Apart from the
    // hips and chest offsets, every row has 0.
    std::int32_t component;
};

// Two rows share "ShoulderCorrection"; a look-up by name always finds the first.
const LegacyRow kLegacyRows[KrzCharacter::LegacyParameterCount] = {
    {"PullIterationCount", nullptr, "PullIterationCount", 0},
    {"Posture", nullptr, "Posture", 0},
    {"ForceActorSpace", "ForceActorSpace", nullptr, 0},
    {"ScaleCompensation", "ScaleCompensationMode", "ScaleCompensation", 0},
    {"HipsHeightCompensation", "HipsHeightCompensationMode", "HipsHeightCompensation", 0},
    {"AnkleHeightCompensation", "AnkleHeightCompensationMode", "AnkleHeightCompensation", 0},
    {"AnkleProximityCompensation", "AnkleProximityCompensationMode", "AnkleProximityCompensation", 0},
    {"MassCenterCompensation", nullptr, "MassCenterCompensation", 0},
    {"ApplyLimits", "ApplyLimits", nullptr, 0},
    {"ChestReduction", nullptr, "ChestReduction", 0},
    {"CollarReduction", nullptr, "CollarReduction", 0},
    {"NeckReduction", nullptr, "NeckReduction", 0},
    {"HeadReduction", nullptr, "HeadReduction", 0},
    {"ParamFootContactStiffness", nullptr, "FootContactStiffness", 0},
    {"ParamHandContactStiffness", nullptr, "HandContactStiffness", 0},
    {"ParamFootFingerContactRollStiffness", nullptr, "FootFingerContactRollStiffness", 0},
    {"ParamHandFingerContactRollStiffness", nullptr, "HandFingerContactRollStiffness", 0},
    {"ReachActorLeftAnkle", nullptr, "ReachActorLeftAnkle", 0},
    {"ReachActorRightAnkle", nullptr, "ReachActorRightAnkle", 0},
    {"ReachActorLeftKnee", nullptr, "ReachActorLeftKnee", 0},
    {"ReachActorRightKnee", nullptr, "ReachActorRightKnee", 0},
    {"ReachActorChest", nullptr, "ReachActorChest", 0},
    {"ReachActorHead", nullptr, "ReachActorHead", 0},
    {"ReachActorLeftWrist", nullptr, "ReachActorLeftWrist", 0},
    {"ReachActorRightWrist", nullptr, "ReachActorRightWrist", 0},
    {"ReachActorLeftElbow", nullptr, "ReachActorLeftElbow", 0},
    {"ReachActorRightElbow", nullptr, "ReachActorRightElbow", 0},
    {"ReachActorRightFingerBase", nullptr, "ReachActorRightFingerBase", 0},
    {"ReachActorLeftFingerBase", nullptr, "ReachActorLeftFingerBase", 0},
    {"ReachActorRightToesBase", nullptr, "ReachActorRightToesBase", 0},
    {"ReachActorLeftToesBase", nullptr, "ReachActorLeftToesBase", 0},
    {"ReachActorRightFingerBaseRotation", nullptr, "ReachActorRightFingerBaseRotation", 0},
    {"ReachActorLeftFingerBaseRotation", nullptr, "ReachActorLeftFingerBaseRotation", 0},
    {"ReachActorRightToesBaseRotation", nullptr, "ReachActorRightToesBaseRotation", 0},
    {"ReachActorLeftToesBaseRotation", nullptr, "ReachActorLeftToesBaseRotation", 0},
    {"ReachActorLeftAnkleRotationRotation", nullptr, "ReachActorLeftAnkleRotation", 0},
    {"ReachActorRightAnkleRotation", nullptr, "ReachActorRightAnkleRotation", 0},
    {"ReachActorHeadRotation", nullptr, "ReachActorHeadRotation", 0},
    {"ReachActorLeftWristRotation", nullptr, "ReachActorLeftWristRotation", 0},
    {"ReachActorRightWristRotation", nullptr, "ReachActorRightWristRotation", 0},
    {"ReachActorChestRotation", nullptr, "ReachActorChestRotation", 0},
    {"ReachActorLowerChestRotation", nullptr, "ReachActorLowerChestRotation", 0},
    {"HipsTOffsetX", nullptr, "HipsTOffset", 0},
    {"HipsTOffsetY", nullptr, "HipsTOffset", 1},
    {"HipsTOffsetZ", nullptr, "HipsTOffset", 2},
    {"ChestTOffsetX", nullptr, "ChestTOffset", 0},
    {"ChestTOffsetY", nullptr, "ChestTOffset", 1},
    {"ChestTOffsetZ", nullptr, "ChestTOffset", 2},
    {"LeftUpLegRollEx", "LeftUpLegRollExMode", "LeftUpLegRollEx", 0},
    {"LeftLegRollEx", "LeftLegRollExMode", "LeftLegRollEx", 0},
    {"RightUpLegRollEx", "RightUpLegRollExMode", "RightUpLegRollEx", 0},
    {"RightLegRollEx", "RightLegRollExMode", "RightLegRollEx", 0},
    {"LeftArmRollEx", "LeftArmRollExMode", "LeftArmRollEx", 0},
    {"LeftForeArmRollEx", "LeftForeArmRollExMode", "LeftForeArmRollEx", 0},
    {"RightArmRollEx", "RightArmRollExMode", "RightArmRollEx", 0},
    {"RightForeArmRollEx", "RightForeArmRollExMode", "RightForeArmRollEx", 0},
    {"LeftUpLegRoll", "LeftUpLegRollMode", "LeftUpLegRoll", 0},
    {"LeftLegRoll", "LeftLegRollMode", "LeftLegRoll", 0},
    {"RightUpLegRoll", "RightUpLegRollMode", "RightUpLegRoll", 0},
    {"RightLegRoll", "RightLegRollMode", "RightLegRoll", 0},
    {"LeftArmRoll", "LeftArmRollMode", "LeftArmRoll", 0},
    {"LeftForeArmRoll", "LeftForeArmRollMode", "LeftForeArmRoll", 0},
    {"RightArmRoll", "RightArmRollMode", "RightArmRoll", 0},
    {"RightForeArmRoll", "RightForeArmRollMode", "RightForeArmRoll", 0},
    {"FloorContact", "FootFloorContact", "FootFloorContact", 0},
    {"AutomaticToes", "FootAutomaticToes", nullptr, 0},
    {"RollExtractionMode", nullptr, "RollExtractionMode", 0},
    {"FloorPivot", nullptr, "FootFloorPivot", 0},
    {"FootBottomToAnkle", nullptr, "FootBottomToAnkle", 0},
    {"FootBackToAnkle", nullptr, "FootBackToAnkle", 0},
    {"FootMiddleToAnkle", nullptr, "FootMiddleToAnkle", 0},
    {"FootFrontToMiddle", nullptr, "FootFrontToMiddle", 0},
    {"FootInToAnkle", nullptr, "FootInToAnkle", 0},
    {"FootOutToAnkle", nullptr, "FootOutToAnkle", 0},
    {"ContactSize", nullptr, "FootContactSize", 0},
    {"HandFloorContact", "HandFloorContact", "HandFloorContact", 0},
    {"AutomaticFingers", "HandAutomaticFingers", nullptr, 0},
    {"HandFloorPivot", nullptr, "HandFloorPivot", 0},
    {"HandBottomToWrist", nullptr, "HandBottomToWrist", 0},
    {"HandBackToWrist", nullptr, "HandBackToWrist", 0},
    {"HandMiddleToWrist", nullptr, "HandMiddleToWrist", 0},
    {"HandFrontToMiddle", nullptr, "HandFrontToMiddle", 0},
    {"HandInToWrist", nullptr, "HandInToWrist", 0},
    {"HandOutToWrist", nullptr, "HandOutToWrist", 0},
    {"HandContactSize", nullptr, "HandContactSize", 0},
    {"LeftHandThumbTip", nullptr, "LeftHandThumbTip", 0},
    {"LeftHandIndexTip", nullptr, "LeftHandIndexTip", 0},
    {"LeftHandMiddleTip", nullptr, "LeftHandMiddleTip", 0},
    {"LeftHandRingTip", nullptr, "LeftHandRingTip", 0},
    {"LeftHandPinkyTip", nullptr, "LeftHandPinkyTip", 0},
    {"LeftHandExtraFingerTip", nullptr, "LeftHandExtraFingerTip", 0},
    {"RightHandThumbTip", nullptr, "RightHandThumbTip", 0},
    {"RightHandIndexTip", nullptr, "RightHandIndexTip", 0},
    {"RightHandMiddleTip", nullptr, "RightHandMiddleTip", 0},
    {"RightHandRingTip", nullptr, "RightHandRingTip", 0},
    {"RightHandPinkyTip", nullptr, "RightHandPinkyTip", 0},
    {"RightHandExtraFingerTip", nullptr, "RightHandExtraFingerTip", 0},
    {"LeftFootThumbTip", nullptr, "LeftFootThumbTip", 0},
    {"LeftFootIndexTip", nullptr, "LeftFootIndexTip", 0},
    {"LeftFootMiddleTip", nullptr, "LeftFootMiddleTip", 0},
    {"LeftFootRingTip", nullptr, "LeftFootRingTip", 0},
    {"LeftFootPinkyTip", nullptr, "LeftFootPinkyTip", 0},
    {"LeftFootExtraFingerTip", nullptr, "LeftFootExtraFingerTip", 0},
    {"RightFootThumbTip", nullptr, "RightFootThumbTip", 0},
    {"RightFootIndexTip", nullptr, "RightFootIndexTip", 0},
    {"RightFootMiddleTip", nullptr, "RightFootMiddleTip", 0},
    {"RightFootRingTip", nullptr, "RightFootRingTip", 0},
    {"RightFootPinkyTip", nullptr, "RightFootPinkyTip", 0},
    {"RightFootExtraFingerTip", nullptr, "RightFootExtraFingerTip", 0},
    {"FingerSolving", "FingerSolving", nullptr, 0},
    {"FootFingerContact", "FootFingerContact", "FootFingerContact", 0},
    {"FootContactType", nullptr, "FootContactType", 0},
    {"FootFingerContactMode", nullptr, "FootFingerContactMode", 0},
    {"HandFingerContact", "HandFingerContact", "HandFingerContact", 0},
    {"HandContactType", nullptr, "HandContactType", 0},
    {"HandFingerContactMode", nullptr, "HandFingerContactMode", 0},
    {"CtrlPullLeftToeBase", nullptr, "CtrlPullLeftToeBase", 0},
    {"CtrlPullLeftFoot", nullptr, "CtrlPullLeftFoot", 0},
    {"CtrlPullLeftKnee", nullptr, "CtrlPullLeftKnee", 0},
    {"CtrlPullRightToeBase", nullptr, "CtrlPullRightToeBase", 0},
    {"CtrlPullRightFoot", nullptr, "CtrlPullRightFoot", 0},
    {"CtrlPullRightKnee", nullptr, "CtrlPullRightKnee", 0},
    {"CtrlPullLeftFingerBase", nullptr, "CtrlPullLeftFingerBase", 0},
    {"CtrlPullLeftHand", nullptr, "CtrlPullLeftHand", 0},
    {"CtrlPullLeftElbow", nullptr, "CtrlPullLeftElbow", 0},
    {"CtrlPullRightFingerBase", nullptr, "CtrlPullRightFingerBase", 0},
    {"CtrlPullRightHand", nullptr, "CtrlPullRightHand", 0},
    {"CtrlPullRightElbow", nullptr, "CtrlPullRightElbow", 0},
    {"CtrlChestPullLeftHand", nullptr, "CtrlChestPullLeftHand", 0},
    {"CtrlChestPullRightHand", nullptr, "CtrlChestPullRightHand", 0},
    {"CtrlPullHead", nullptr, "CtrlPullHead", 0},
    {"CtrlResistHipsPosition", nullptr, "CtrlResistHipsPosition", 0},
    {"CtrlEnforceGravity", nullptr, "CtrlEnforceGravity", 0},
    {"CtrlResistHipsOrientation", nullptr, "CtrlResistHipsOrientation", 0},
    {"CtrlResistChestPosition", nullptr, "CtrlResistChestPosition", 0},
    {"CtrlResistChestOrientation", nullptr, "CtrlResistChestOrientation", 0},
    {"CtrlResistLeftCollar", nullptr, "CtrlResistLeftCollar", 0},
    {"CtrlResistRightCollar", nullptr, "CtrlResistRightCollar", 0},
    {"CtrlResistLeftKnee", nullptr, "CtrlResistLeftKnee", 0},
    {"CtrlResistMaximumExtensionLeftKnee", nullptr, "CtrlResistMaximumExtensionLeftKnee", 0},
    {"CtrlResistCompressionFactorLeftKnee", nullptr, "CtrlResistCompressionFactorLeftKnee", 0},
    {"CtrlResistRightKnee", nullptr, "CtrlResistRightKnee", 0},
    {"CtrlResistMaximumExtensionRightKnee", nullptr, "CtrlResistMaximumExtensionRightKnee", 0},
    {"CtrlResistCompressionFactorRightKnee", nullptr, "CtrlResistCompressionFactorRightKnee", 0},
    {"CtrlResistLeftElbow", nullptr, "CtrlResistLeftElbow", 0},
    {"CtrlResistMaximumExtensionLeftElbow", nullptr, "CtrlResistMaximumExtensionLeftElbow", 0},
    {"CtrlResistCompressionFactorLeftElbow", nullptr, "CtrlResistCompressionFactorLeftElbow", 0},
    {"CtrlResistRightElbow", nullptr, "CtrlResistRightElbow", 0},
    {"CtrlResistMaximumExtensionRightElbow", nullptr, "CtrlResistMaximumExtensionRightElbow", 0},
    {"CtrlResistCompressionFactorRightElbow", nullptr, "CtrlResistCompressionFactorRightElbow", 0},
    {"ParamCtrlSpineStiffness", nullptr, "CtrlSpineStiffness", 0},
    {"ParamCtrlNeckStiffness", nullptr, "CtrlNeckStiffness", 0},
    {"Mirror", "MirrorMode", nullptr, 0},
    {"ShoulderCorrection", nullptr, "ShoulderCorrection", 0},
    {"LeftKneeKillPitch", "LeftKneeKillPitch", nullptr, 0},
    {"RightKneeKillPitch", "RightKneeKillPitch", nullptr, 0},
    {"LeftElbowKillPitch", "LeftElbowKillPitch", nullptr, 0},
    {"RightElbowKillPitch", "RightElbowKillPitch", nullptr, 0},
    {"HipsTranslationMode", nullptr, "HipsTranslationMode", 0},
    {"WriteReference", "WriteReference", nullptr, 0},
    {"SyncMode", "SyncMode", nullptr, 0},
    {"Damping", nullptr, "Damping", 0},
    {"Orientation", "OrientationDampingMode", "OrientationDamping", 0},
    {"Displacement", "DisplacementDampingMode", "DisplacementDamping", 0},
    {"DisplacementMemory", "DisplacementMemoryMode", "DisplacementMemory", 0},
    {"HipsDisplacementDamping", "HipsDisplacementDampingMode", "HipsDisplacementDamping", 0},
    {"AnkleDisplacementDamping", "AnkleDisplacementDampingMode", "AnkleDisplacementDamping", 0},
    {"WristDisplacementDamping", "WristDisplacementDampingMode", "WristDisplacementDamping", 0},
    {"Stabilization", nullptr, "Stabilization", 0},
    {"AnkleStabilizationTime", "AnkleStabilizationTimeMode", "AnkleStabilizationTime", 0},
    {"AnkleStabilizationPerimeter", "AnkleStabilizationPerimeterMode", "AnkleStabilizationPerimeter", 0},
    {"AnkleStabilizationAngularPerimeter", "AnkleStabilizationAngularPerimeterMode", "AnkleStabilizationAngularPerimeter", 0},
    {"AnkleStabilizationFloorProximity", "AnkleStabilizationFloorProximityMode", "AnkleStabilizationFloorProximity", 0},
    {"AnkleStabilizationDamping", "AnkleStabilizationDampingMode", "AnkleStabilizationDamping", 0},
    {"AnkleStabilizationRecoveryTime", "AnkleStabilizationRecoveryTimeMode", "AnkleStabilizationRecoveryTime", 0},
    {"ContactBehaviour", nullptr, "ContactBehaviour", 0},
    {"ShoulderCorrection", nullptr, "RealisticShoulder", 0},
    {"CollarStiffnessX", nullptr, "CollarStiffnessX", 0},
    {"CollarStiffnessY", nullptr, "CollarStiffnessY", 0},
    {"CollarStiffnessZ", nullptr, "CollarStiffnessZ", 0},
    {"ExtraCollarRatio", nullptr, "ExtraCollarRatio", 0},
    {"LeftLegMaxExtensionAngle", nullptr, "LeftLegMaxExtensionAngle", 0},
    {"RightLegMaxExtensionAngle", nullptr, "RightLegMaxExtensionAngle", 0},
    {"LeftArmMaxExtensionAngle", nullptr, "LeftArmMaxExtensionAngle", 0},
    {"RightArmMaxExtensionAngle", nullptr, "RightArmMaxExtensionAngle", 0},
    {"StretchStartArmsAndLegs", nullptr, "StretchStartArmsAndLegs", 0},
    {"StretchStopArmsAndLegs", nullptr, "StretchStopArmsAndLegs", 0},
    {"SnSScaleArmsAndLegs", nullptr, "SnSScaleArmsAndLegs", 0},
    {"SnSReachLeftWrist", nullptr, "SnSReachLeftWrist", 0},
    {"SnSReachRightWrist", nullptr, "SnSReachRightWrist", 0},
    {"SnSReachLeftAnkle", nullptr, "SnSReachLeftAnkle", 0},
    {"SnSReachRightAnkle", nullptr, "SnSReachRightAnkle", 0},
    {"SnSScaleSpine", nullptr, "SnSScaleSpine", 0},
    {"SnSScaleSpineChildren", nullptr, "SnSScaleSpineChildren", 0},
    {"SnSSpineFreedom", nullptr, "SnSSpineFreedom", 0},
    {"SnSReachChestEnd", nullptr, "SnSReachChestEnd", 0},
    {"SnSScaleNeck", nullptr, "SnSScaleNeck", 0},
    {"SnSNeckFreedom", nullptr, "SnSNeckFreedom", 0},
    {"SnSReachHead", nullptr, "SnSReachHead", 0},
    {"LeafLeftUpLegRoll1", "LeafLeftUpLegRoll1Mode", "LeafLeftUpLegRoll1", 0},
    {"LeafLeftLegRoll1", "LeafLeftLegRoll1Mode", "LeafLeftLegRoll1", 0},
    {"LeafRightUpLegRoll1", "LeafRightUpLegRoll1Mode", "LeafRightUpLegRoll1", 0},
    {"LeafRightLegRoll1", "LeafRightLegRoll1Mode", "LeafRightLegRoll1", 0},
    {"LeafLeftArmRoll1", "LeafLeftArmRoll1Mode", "LeafLeftArmRoll1", 0},
    {"LeafLeftForeArmRoll1", "LeafLeftForeArmRoll1Mode", "LeafLeftForeArmRoll1", 0},
    {"LeafRightArmRoll1", "LeafRightArmRoll1Mode", "LeafRightArmRoll1", 0},
    {"LeafRightForeArmRoll1", "LeafRightForeArmRoll1Mode", "LeafRightForeArmRoll1", 0},
    {"LeafLeftUpLegRoll2", "LeafLeftUpLegRoll2Mode", "LeafLeftUpLegRoll2", 0},
    {"LeafLeftLegRoll2", "LeafLeftLegRoll2Mode", "LeafLeftLegRoll2", 0},
    {"LeafRightUpLegRoll2", "LeafRightUpLegRoll2Mode", "LeafRightUpLegRoll2", 0},
    {"LeafRightLegRoll2", "LeafRightLegRoll2Mode", "LeafRightLegRoll2", 0},
    {"LeafLeftArmRoll2", "LeafLeftArmRoll2Mode", "LeafLeftArmRoll2", 0},
    {"LeafLeftForeArmRoll2", "LeafLeftForeArmRoll2Mode", "LeafLeftForeArmRoll2", 0},
    {"LeafRightArmRoll2", "LeafRightArmRoll2Mode", "LeafRightArmRoll2", 0},
    {"LeafRightForeArmRoll2", "LeafRightForeArmRoll2Mode", "LeafRightForeArmRoll2", 0},
    {"LeafLeftUpLegRoll3", "LeafLeftUpLegRoll3Mode", "LeafLeftUpLegRoll3", 0},
    {"LeafLeftLegRoll3", "LeafLeftLegRoll3Mode", "LeafLeftLegRoll3", 0},
    {"LeafRightUpLegRoll3", "LeafRightUpLegRoll3Mode", "LeafRightUpLegRoll3", 0},
    {"LeafRightLegRoll3", "LeafRightLegRoll3Mode", "LeafRightLegRoll3", 0},
    {"LeafLeftArmRoll3", "LeafLeftArmRoll3Mode", "LeafLeftArmRoll3", 0},
    {"LeafLeftForeArmRoll3", "LeafLeftForeArmRoll3Mode", "LeafLeftForeArmRoll3", 0},
    {"LeafRightArmRoll3", "LeafRightArmRoll3Mode", "LeafRightArmRoll3", 0},
    {"LeafRightForeArmRoll3", "LeafRightForeArmRoll3Mode", "LeafRightForeArmRoll3", 0},
    {"LeafLeftUpLegRoll4", "LeafLeftUpLegRoll4Mode", "LeafLeftUpLegRoll4", 0},
    {"LeafLeftLegRoll4", "LeafLeftLegRoll4Mode", "LeafLeftLegRoll4", 0},
    {"LeafRightUpLegRoll4", "LeafRightUpLegRoll4Mode", "LeafRightUpLegRoll4", 0},
    {"LeafRightLegRoll4", "LeafRightLegRoll4Mode", "LeafRightLegRoll4", 0},
    {"LeafLeftArmRoll4", "LeafLeftArmRoll4Mode", "LeafLeftArmRoll4", 0},
    {"LeafLeftForeArmRoll4", "LeafLeftForeArmRoll4Mode", "LeafLeftForeArmRoll4", 0},
    {"LeafRightArmRoll4", "LeafRightArmRoll4Mode", "LeafRightArmRoll4", 0},
    {"LeafRightForeArmRoll4", "LeafRightForeArmRoll4Mode", "LeafRightForeArmRoll4", 0},
    {"LeafLeftUpLegRoll5", "LeafLeftUpLegRoll5Mode", "LeafLeftUpLegRoll5", 0},
    {"LeafLeftLegRoll5", "LeafLeftLegRoll5Mode", "LeafLeftLegRoll5", 0},
    {"LeafRightUpLegRoll5", "LeafRightUpLegRoll5Mode", "LeafRightUpLegRoll5", 0},
    {"LeafRightLegRoll5", "LeafRightLegRoll5Mode", "LeafRightLegRoll5", 0},
    {"LeafLeftArmRoll5", "LeafLeftArmRoll5Mode", "LeafLeftArmRoll5", 0},
    {"LeafLeftForeArmRoll5", "LeafLeftForeArmRoll5Mode", "LeafLeftForeArmRoll5", 0},
    {"LeafRightArmRoll5", "LeafRightArmRoll5Mode", "LeafRightArmRoll5", 0},
    {"LeafRightForeArmRoll5", "LeafRightForeArmRoll5Mode", "LeafRightForeArmRoll5", 0},
    {"LeftLegFullRollExtraction", nullptr, "LeftLegFullRollExtraction", 0},
    {"RightLegFullRollExtraction", nullptr, "RightLegFullRollExtraction", 0},
    {"LeftArmFullRollExtraction", nullptr, "LeftArmFullRollExtraction", 0},
    {"RightArmFullRollExtraction", nullptr, "RightArmFullRollExtraction", 0},
};

// What one call has converted already: a layer in two stacks, or a curve on two channels or
// nodes, is met more than once, and a second conversion would undo the first. When memory is
// short an object counts as met, so nothing is converted twice.
class Visited {
public:
    // True only the first time an address is offered, and the question itself records it: asking
    // twice about the same object gives true, then false. Ask only when the conversion follows on
    // a true answer, and test for null beforehand, as the callers do.
    bool First(const void* object) noexcept { return mSet.Insert(object); }

private:
    // Curve nodes and curves go into the same set. Only their addresses are kept, so the set
    // neither owns the objects nor needs to know their class.
    detail::KrzPointerSet mSet;
};

// Converts the keys of every curve on channel 0 of one curve node; curves on other channels are
// left alone. The curve node was already checked by the caller, but its curves are checked again
// here, because two different curve nodes may hold the same curve.
void InvertKeys(KrzAnimCurveNode& curveNode, bool boolean, Visited& visited) noexcept
{
    // Channel 0 can hold several curves, so each one is visited by its index rather than just the
    // first.
    const int curves = curveNode.GetCurveCount(0);
    for (int j = 0; j < curves; ++j) {
        KrzAnimCurve* curve = curveNode.GetCurve(0, j);
        // The null test has to come before First: a null pointer offered to the set could be
        // reported as new, and the code below would then use it. A curve already met through
        // another curve node is passed over, since a key of 30 would go to 70 and back to 30.
        if (!curve || !visited.First(curve)) continue;
        const int keys = curve->KeyGetCount();
        // A curve without keys has nothing to convert, so no edit is opened on it.
        if (keys <= 0) continue;
        // All key changes of this curve sit between one KeyModifyBegin and one KeyModifyEnd.
        // Nothing inside the loop leaves early, so the pair stays balanced; keep it that way when
        // adding a condition here.
        curve->KeyModifyBegin();
        for (int k = 0; k < keys; ++k) {
            const float value = curve->KeyGetValue(k);
            // For a boolean, exactly 0 counts as off and becomes 1, and every other value counts
            // as on and becomes 0. For a number the value is mirrored about 50: 25 becomes 75 and
            // 50 stays. There is no clamping, so 120 becomes -20, which a second inversion takes
            // back to 120.
            curve->KeySetValue(k, boolean ? (value == 0.0f ? 1.0f : 0.0f) : 100.0f - value);
        }
        curve->KeyModifyEnd();
    }
}

// A curve node holds the setting twice over, as the value of its channel and as the keys of the
// curves on it. Both are converted here, so that they keep agreeing with each other. The caller
// makes sure that each curve node arrives once per property; the visited set is passed on for the
// sake of the curves.
void InvertCurveNode(KrzAnimCurveNode& curveNode, bool boolean, Visited& visited) noexcept
{
    // The same channel index that InvertKeys uses for the curves. The two must change together,
    // otherwise the value of one channel and the keys of another would be inverted.
    KrzProperty channel = curveNode.GetChannel(0);
    if (channel.IsValid()) {
        // The flag follows the data type of the property, not that of the channel, so the channel
        // is read and written with the type code that matches the property.
        if (boolean) {
            bool value = false;
            channel.Get(&value, KrzTypeCode::Bool);
            value = !value;
            channel.Set(&value, KrzTypeCode::Bool, true);
        } else {
            double value = 0.0;
            channel.Get(&value, KrzTypeCode::Number);
            value = 100.0 - value;
            channel.Set(&value, KrzTypeCode::Number, true);
        }
    }
    // Stands outside the validity test on purpose of the flow: the curves are reached through the
    // curve node by index, so they are converted even when no valid channel handle was returned.
    InvertKeys(curveNode, boolean, visited);
}

} // namespace

// Works in two stages: first the property's own value, then the animation found by walking from
// the scene root to the stacks, from each stack to its layers, and from each layer to this
// property's curve node. Applying it a second time to a number undoes the first, which is what
// lets the same routine serve both the upgrade and the way to an older version.
void KrzCharacter::InvertRollProperty(KrzProperty property) noexcept
{
    // Lets the callers pass the result of FindProperty straight in, without testing whether the
    // setting was found.
    if (!property.IsValid()) return;
    const KrzPropertyRef dataType = property.GetPropertyDataType();
    // The type is compared with the two built-in types themselves. A property of any other type
    // matches neither flag, keeps its value and leaves at the scene test below.
    const bool isNumber = dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Number);
    const bool isBool = dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Bool);
    if (isNumber) {
        double value = 0.0;
        // The value is written back only if it could be read; otherwise the 0.0 set above would be
        // stored as 100. For example, a roll of 60 is written back as 40.
        if (property.Get(&value, KrzTypeCode::Number)) {
            value = 100.0 - value;
            property.Set(&value, KrzTypeCode::Number, true);
        }
    } else if (isBool) {
        bool value = false;
        if (property.Get(&value, KrzTypeCode::Bool)) {
            value = !value;
            property.Set(&value, KrzTypeCode::Bool, true);
        }
    }

    KrzScene* scene = GetScene();
    // This test comes after the value was converted, so a character that belongs to no scene still
    // gets its settings inverted and merely has no curves to look for.
    if (!scene || (!isNumber && !isBool)) return;
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    const KrzObjectFilter layers = KrzObjectFilter::ObjectClass(KrzAnimLayer::ClassId);
    // Both filters are needed for the walk. If either is null the call ends here, with the
    // property's own value already converted.
    if (stacks.IsNull() || layers.IsNull()) return;
    // One set for the whole walk over stacks, layers and curve nodes, and no longer than that. It
    // must not outlive the call: SetVersionAndConvert and a later RestoreVersion have to convert
    // the very same curves again, which a lasting set would prevent.
    Visited visited;
    const KrzProperty sceneRoot = scene->GetRootProperty();
    const int stackCount = sceneRoot.GetSourceObjectCount(stacks);
    for (int s = 0; s < stackCount; ++s) {
        KrzObject* stack = sceneRoot.GetSourceObject(stacks, s);
        if (!stack) continue;
        const KrzProperty stackRoot = stack->GetRootProperty();
        const int layerCount = stackRoot.GetSourceObjectCount(layers);
        for (int l = 0; l < layerCount; ++l) {
            // The cast has no check of its own; it relies on the layer filter, which selects by
            // the class id of KrzAnimLayer. Use the same filter for the count and for the fetch,
            // since the index l only has meaning within it.
            auto* layer = static_cast<KrzAnimLayer*>(stackRoot.GetSourceObject(layers, l));
            KrzAnimCurveNode* curveNode = layer ? property.GetCurveNode(layer, false) : nullptr;
            // A layer that does not animate this property gives no curve node and is skipped,
            // before the set is asked. When one layer belongs to two stacks, the second visit
            // finds the same curve node and leaves it alone, so a channel value of 30 ends as 70
            // and not as 30 again.
            if (curveNode && visited.First(curveNode)) InvertCurveNode(*curveNode, isBool, visited);
        }
    }
}

// Relies on mVersion holding the version the settings were written with. A character built here
// starts at CurrentVersion, so without a preceding SetVersion no setting is inverted. Calling it
// again is harmless, because the first call has raised the version past the limit.
void KrzCharacter::UpgradeVersion() noexcept
{
    // The limit itself is excluded: settings of version 459 are inverted, those of 460 are taken
    // as they are.
    if (mVersion < RollInversionVersion) {
        for (const char* name : kRollSettings) InvertRollProperty(FindProperty(name));
    }
    // Must follow the test above. Assigned earlier, 201650 would be compared with 460 and old
    // settings would keep their inverted values.
    mVersion = CurrentVersion;
}

// Unlike UpgradeVersion, this has no test of the old or new version, so every call flips the
// settings. The return through RestoreVersion depends on newVersion being below
// RollInversionVersion: with 450, a roll of 30 becomes 70 and then 30 again, whereas with 460 or
// more UpgradeVersion only changes the number and the 70 stays.
void KrzCharacter::SetVersionAndConvert(std::int32_t newVersion) noexcept
{
    // Stored before the conversion, which does not read it; UpgradeVersion later decides by this
    // number whether to invert back.
    mVersion = newVersion;
    for (const char* name : kRollSettings) InvertRollProperty(FindProperty(name));
}

// Access by position, which also reaches the row that a search by name cannot: the second
// "ShoulderCorrection", whose value property is "RealisticShoulder". The cast to unsigned turns a
// negative row into a very large number, so -1 fails the same single comparison as 243.
bool KrzCharacter::GetLegacyParameter(int row, const char*& valueProperty, const char*& modeProperty,
                                      int& component, const char*& legacyName) noexcept
{
    // The readers pass numbers from files.
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(LegacyParameterCount)) return false;
    // From here on the row is known to be valid, and all four outputs are written together. The
    // strings are literals in the static table: the caller must not free them and may keep the
    // pointers.
    const LegacyRow& entry = kLegacyRows[row];
    valueProperty = entry.valueProperty;
    // May be null, as may the value property, so a caller has to test each before looking the
    // property up. Row 2, "ForceActorSpace", gives a mode and no value; row 1, "Posture", gives a
    // value and no mode.
    modeProperty = entry.modeProperty;
    component = entry.component;
    legacyName = entry.legacyName;
    return true;
}

// A linear search from the top of the table, so row order matters where a name occurs twice:
// "ShoulderCorrection" yields the property of the same name and never "RealisticShoulder". Moving
// the later row ahead of the earlier one would change what older names resolve to.
bool KrzCharacter::FindLegacyParameter(const char* legacyName, const char*& valueProperty,
                                       const char*& modeProperty, int& component) noexcept
{
    // strcmp may not be given a null pointer, so a missing name is answered like an unknown one.
    if (!legacyName) return false;
    for (const LegacyRow& entry : kLegacyRows) {
        // The comparison is case-sensitive and covers the whole name: "HipsTOffset" finds nothing,
        // while "HipsTOffsetY" gives the property "HipsTOffset" with component 1.
        if (std::strcmp(entry.legacyName, legacyName) != 0) continue;
        valueProperty = entry.valueProperty;
        modeProperty = entry.modeProperty;
        component = entry.component;
        return true;
    }
    // Reached only when no row matched. No output has been written by then, so a caller may preset
    // defaults and ignore the result.
    return false;
}

} // namespace krzsdk
