// The character's solver settings, declared from one table in table order, and its link
// properties. A row names one or more properties (separated by spaces) of one data type and
// default; a row with a mode declares right after each of its properties N the property
// N + "Mode". The character only stores these values; nothing here interprets them.
#include "scene/deformation/KrzCharacter.h"

#include "scene/scene/detail/KrzDeclare.h"

#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// Turns a compact table of setting descriptions into properties on a character and keeps their
// handles. DeclareProperties walks kRows, splits each row's names and passes every name with its
// Part to Declare, where the Kind picks the matching call on the declarer. The handles go into
// mSettings in the order of declaration, so table order decides each setting's slot. A second pass
// creates the link properties, one slot per node id, with names that LinkNames builds once from
// the node table.
enum class Kind : std::uint8_t { None, Object, Integer, Enum, Bool, Number, Vector };

// Borrows a list of enum texts and its length. The lists it points to are static, so copying an
// Items is cheap and nothing needs releasing.
struct Items {
    const char* const* texts;
    int count;
};

// One property's description without its name. A default of any kind travels as a double: a Bool
// as 1 or 0, an Enum as a position in its list, a Vector as one number used for its three
// components. Declare converts it back. The items matter for Enum alone; the other kinds leave
// them null.
struct Part {
    Kind kind;
    double value;
    std::uint32_t flags;
    Items items;
};

struct Row {
    const char* names;  // separated by single spaces
    Part value;
    Part mode;          // kind None: no mode property
};

constexpr std::uint32_t kAnimatable = detail::KrzPropertyAnimatable;
constexpr std::uint32_t kHidden = 0x20;
constexpr std::uint32_t kNotSaved = detail::KrzPropertyNotSaved;

const char* const kPosture[] = {"Biped", "Quadruped"};
// Defaults are positions in these lists, counted from 0, so the same choice has different numbers
// in different lists: "Auto" is 1 here but 0 in kAutoUser. Moving a row from one list to the other
// means changing its default too. Inserting a text in front of others shifts what the existing
// numbers select.
const char* const kOffAutoUser[] = {"Off", "Auto", "User"};
const char* const kAutoUser[] = {"Auto", "User"};
const char* const kRollExtraction[] = {"Relative", "Absolute"};
const char* const kFloorPivot[] = {"Auto", "Ankle", "Toes"};
const char* const kHipsTranslation[] = {"World Rigid", "Body Rigid"};
const char* const kFootContact[] = {"Normal", "Ankle", "ToeBase", "Hoof"};
const char* const kHandContact[] = {"Normal", "Wrist", "FingerBase", "Hoof"};
const char* const kFingerContactMode[] = {"Sticky", "Spread", "Sticky & Spread"};
const char* const kContactBehaviour[] = {"Never Sync", "Sync On Key", "Always Sync"};

// N is deduced from the array, so the count follows when a text is added or removed.
template <int N>
constexpr Items ItemsOf(const char* const (&texts)[N]) noexcept
{
    return Items{texts, N};
}

// Marks a row without a mode property. DeclareProperties tests for this kind before it calls
// Declare.
constexpr Part None{Kind::None, 0, 0, {nullptr, 0}};
constexpr Part Object{Kind::Object, 0, 0, {nullptr, 0}};
// Takes a double because Part stores one; Declare casts back to a 32-bit integer, so a fraction
// would be cut off.
constexpr Part Integer(double v) { return Part{Kind::Integer, v, 0, {nullptr, 0}}; }
constexpr Part Bool(bool v, std::uint32_t flags = 0) { return Part{Kind::Bool, v ? 1.0 : 0.0, flags, {nullptr, 0}}; }
constexpr Part Number(double v, std::uint32_t flags = 0) { return Part{Kind::Number, v, flags, {nullptr, 0}}; }
// A Number with the animatable flag. The choice between Number and Animated in the table is
// therefore a choice of flags and not of data type.
constexpr Part Animated(double v) { return Number(v, kAnimatable); }
constexpr Part Vector(double v) { return Part{Kind::Vector, v, kAnimatable, {nullptr, 0}}; }
// Has no flags parameter, and Declare does not pass flags for enums either, so giving an enum a
// flag would need a change in both places.
constexpr Part Enum(int v, Items items) { return Part{Kind::Enum, static_cast<double>(v), 0, items}; }

// Shared by the roll rows, so that "LeftLegRoll", for instance, is followed by a "LeftLegRollMode"
// that defaults to true.
const Part kRollMode = Bool(true);

// The order of rows and names fixes the slot in mSettings. The first row fills slots 0 to 4, the
// next three take 5 to 7, "ScaleCompensation" takes 8 and its mode 9, and the three compensations
// after it with their modes take 10 to 15. Adding, removing or moving a name shifts all later
// slots. Where a list continues in another literal, the space before the closing quote is needed,
// because adjacent literals are joined directly and two names would become one.
const Row kRows[] = {
    {"SourceObject DestinationObject Actor Character ControlSet", Object, None},
    {"PullIterationCount", Integer(10), None},
    {"Posture", Enum(0, ItemsOf(kPosture)), None},
    {"ForceActorSpace", Bool(false), None},
    {"ScaleCompensation", Animated(100), Enum(1, ItemsOf(kOffAutoUser))},
    {"HipsHeightCompensation AnkleHeightCompensation AnkleProximityCompensation", Animated(0),
     Enum(1, ItemsOf(kOffAutoUser))},
    {"MassCenterCompensation", Animated(80), None},
    {"ApplyLimits", Bool(false), None},
    {"ChestReduction CollarReduction NeckReduction HeadReduction", Animated(0), None},
    {"ReachActorLeftAnkle ReachActorRightAnkle", Animated(100), None},
    {"ReachActorLeftKnee ReachActorRightKnee ReachActorChest ReachActorHead ReachActorLeftWrist "
     "ReachActorRightWrist ReachActorLeftElbow ReachActorRightElbow ReachActorLeftFingerBase "
     "ReachActorRightFingerBase ReachActorLeftToesBase ReachActorRightToesBase "
     "ReachActorLeftFingerBaseRotation ReachActorRightFingerBaseRotation ReachActorLeftToesBaseRotation "
     "ReachActorRightToesBaseRotation",
     Animated(0), None},
    {"ReachActorLeftAnkleRotation ReachActorRightAnkleRotation", Animated(100), None},
    {"ReachActorHeadRotation ReachActorLeftWristRotation ReachActorRightWristRotation ReachActorChestRotation "
     "ReachActorLowerChestRotation",
     Animated(0), None},
    {"HipsTOffset ChestTOffset", Vector(0), None},
    {"LeftUpLegRoll", Animated(0), kRollMode},
    {"LeftLegRoll", Animated(60), kRollMode},
    {"RightUpLegRoll", Animated(0), kRollMode},
    {"RightLegRoll", Animated(60), kRollMode},
    {"LeftArmRoll LeftForeArmRoll RightArmRoll RightForeArmRoll", Animated(0), kRollMode},
    {"LeftUpLegRollEx", Animated(40), kRollMode},
    {"LeftLegRollEx", Animated(80), kRollMode},
    {"RightUpLegRollEx", Animated(40), kRollMode},
    {"RightLegRollEx", Animated(80), kRollMode},
    {"LeftArmRollEx LeftForeArmRollEx RightArmRollEx RightForeArmRollEx", Animated(40), kRollMode},
    {"LeafLeftUpLegRoll1 LeafLeftLegRoll1 LeafRightUpLegRoll1 LeafRightLegRoll1 LeafLeftArmRoll1 "
     "LeafLeftForeArmRoll1 LeafRightArmRoll1 LeafRightForeArmRoll1 "
     "LeafLeftUpLegRoll2 LeafLeftLegRoll2 LeafRightUpLegRoll2 LeafRightLegRoll2 LeafLeftArmRoll2 "
     "LeafLeftForeArmRoll2 LeafRightArmRoll2 LeafRightForeArmRoll2 "
     "LeafLeftUpLegRoll3 LeafLeftLegRoll3 LeafRightUpLegRoll3 LeafRightLegRoll3 LeafLeftArmRoll3 "
     "LeafLeftForeArmRoll3 LeafRightArmRoll3 LeafRightForeArmRoll3 "
     "LeafLeftUpLegRoll4 LeafLeftLegRoll4 LeafRightUpLegRoll4 LeafRightLegRoll4 LeafLeftArmRoll4 "
     "LeafLeftForeArmRoll4 LeafRightArmRoll4 LeafRightForeArmRoll4 "
     "LeafLeftUpLegRoll5 LeafLeftLegRoll5 LeafRightUpLegRoll5 LeafRightLegRoll5 LeafLeftArmRoll5 "
     "LeafLeftForeArmRoll5 LeafRightArmRoll5 LeafRightForeArmRoll5",
     Animated(50), kRollMode},
    {"LeftLegFullRollExtraction RightLegFullRollExtraction LeftArmFullRollExtraction RightArmFullRollExtraction",
     Animated(0), None},
    {"RollExtractionMode", Enum(0, ItemsOf(kRollExtraction)), None},
    {"FootFloorContact FootAutomaticToes", Bool(false), None},
    {"FootFloorPivot", Enum(0, ItemsOf(kFloorPivot)), None},
    {"FootBottomToAnkle", Number(0), None},
    {"FootBackToAnkle", Number(4.5), None},
    {"FootMiddleToAnkle", Number(13), None},
    {"FootFrontToMiddle", Number(7), None},
    {"FootInToAnkle FootOutToAnkle", Number(5), None},
    {"FootContactSize", Number(100), None},
    {"FootContactStiffness FootFingerContactRollStiffness", Animated(0), None},
    {"HandFloorContact HandAutomaticFingers", Bool(false), None},
    {"HandFloorPivot", Enum(0, ItemsOf(kFloorPivot)), None},
    {"HandBottomToWrist", Number(0), None},
    {"HandBackToWrist", Number(4.5), None},
    {"HandMiddleToWrist", Number(13), None},
    {"HandFrontToMiddle", Number(7), None},
    {"HandInToWrist HandOutToWrist", Number(5), None},
    {"HandContactSize", Number(100), None},
    {"HandContactStiffness HandFingerContactRollStiffness CtrlPullLeftToeBase CtrlPullLeftFoot CtrlPullLeftKnee "
     "CtrlPullRightToeBase CtrlPullRightFoot CtrlPullRightKnee CtrlPullLeftFingerBase",
     Animated(0), None},
    {"CtrlPullLeftHand", Animated(100), None},
    {"CtrlPullLeftElbow CtrlPullRightFingerBase", Animated(0), None},
    {"CtrlPullRightHand", Animated(100), None},
    {"CtrlPullRightElbow CtrlChestPullLeftHand CtrlChestPullRightHand CtrlPullHead CtrlResistHipsPosition",
     Animated(0), None},
    {"CtrlEnforceGravity", Animated(60), None},
    {"CtrlResistHipsOrientation CtrlResistChestPosition CtrlResistChestOrientation", Animated(0), None},
    {"CtrlResistLeftCollar CtrlResistRightCollar CtrlResistLeftKnee CtrlResistMaximumExtensionLeftKnee "
     "CtrlResistCompressionFactorLeftKnee CtrlResistRightKnee CtrlResistMaximumExtensionRightKnee "
     "CtrlResistCompressionFactorRightKnee CtrlResistLeftElbow CtrlResistMaximumExtensionLeftElbow "
     "CtrlResistCompressionFactorLeftElbow CtrlResistRightElbow CtrlResistMaximumExtensionRightElbow "
     "CtrlResistCompressionFactorRightElbow",
     Animated(50), None},
    {"CtrlSpineStiffness CtrlNeckStiffness", Animated(0), None},
    {"MirrorMode", Bool(false), None},
    {"ShoulderCorrection", Animated(0), None},
    {"LeftKneeKillPitch RightKneeKillPitch LeftElbowKillPitch RightElbowKillPitch", Bool(false), None},
    {"HipsTranslationMode", Enum(0, ItemsOf(kHipsTranslation)), None},
    {"WriteReference", Bool(false), None},
    {"SyncMode", Bool(false, kHidden), None},
    {"Damping", Animated(0), None},
    {"OrientationDamping DisplacementDamping", Animated(0), Enum(1, ItemsOf(kOffAutoUser))},
    {"DisplacementMemory HipsDisplacementDamping AnkleDisplacementDamping WristDisplacementDamping", Animated(0),
     Enum(0, ItemsOf(kAutoUser))},
    {"Stabilization", Animated(0), None},
    {"AnkleStabilizationTime AnkleStabilizationPerimeter", Animated(0), Enum(0, ItemsOf(kAutoUser))},
    {"AnkleStabilizationAngularPerimeter AnkleStabilizationFloorProximity", Animated(0),
     Enum(1, ItemsOf(kOffAutoUser))},
    {"AnkleStabilizationDamping", Animated(0), Enum(0, ItemsOf(kOffAutoUser))},
    {"AnkleStabilizationRecoveryTime", Animated(0), Enum(1, ItemsOf(kOffAutoUser))},
    {"LeftHandThumbTip LeftHandIndexTip LeftHandMiddleTip LeftHandRingTip LeftHandPinkyTip LeftHandExtraFingerTip "
     "RightHandThumbTip RightHandIndexTip RightHandMiddleTip RightHandRingTip RightHandPinkyTip "
     "RightHandExtraFingerTip LeftFootThumbTip LeftFootIndexTip LeftFootMiddleTip LeftFootRingTip "
     "LeftFootPinkyTip LeftFootExtraFingerTip RightFootThumbTip RightFootIndexTip RightFootMiddleTip "
     "RightFootRingTip RightFootPinkyTip RightFootExtraFingerTip",
     Number(0.5), None},
    {"FingerSolving", Bool(true), None},
    {"FootFingerContact", Bool(false), None},
    {"FootContactType", Enum(0, ItemsOf(kFootContact)), None},
    {"FootFingerContactMode", Enum(1, ItemsOf(kFingerContactMode)), None},
    {"HandFingerContact", Bool(false), None},
    {"HandContactType", Enum(0, ItemsOf(kHandContact)), None},
    {"HandFingerContactMode", Enum(1, ItemsOf(kFingerContactMode)), None},
    {"ContactBehaviour", Enum(0, ItemsOf(kContactBehaviour)), None},
    {"QimVersion", Number(1), None},
    {"Characterize", Bool(true), None},
    {"LockXForm LockPick", Bool(false, kNotSaved), None},
    {"RealisticShoulder CollarStiffnessX CollarStiffnessY CollarStiffnessZ", Animated(0), None},
    {"ExtraCollarRatio", Animated(50), None},
    {"LeftLegMaxExtensionAngle RightLegMaxExtensionAngle LeftArmMaxExtensionAngle RightArmMaxExtensionAngle",
     Animated(180), None},
    {"StretchStartArmsAndLegs", Animated(90), None},
    {"StretchStopArmsAndLegs", Animated(110), None},
    {"SnSScaleArmsAndLegs SnSReachLeftWrist SnSReachRightWrist SnSReachLeftAnkle SnSReachRightAnkle SnSScaleSpine "
     "SnSScaleSpineChildren",
     Animated(0), None},
    {"SnSSpineFreedom", Animated(10), None},
    {"SnSReachChestEnd SnSScaleNeck", Animated(0), None},
    {"SnSNeckFreedom", Animated(10), None},
    {"SnSReachHead", Animated(0), None},
};

// Converts a Part into the declarer's call for its kind and returns the resulting property. The
// name can live in a buffer that is reused for the next property, as it does in DeclareProperties.
KrzProperty Declare(detail::KrzDeclarer& declare, const char* name, const Part& part) noexcept
{
    switch (part.kind) {
    case Kind::Object:
        return declare.AddObject(name, part.flags);
    case Kind::Integer:
        return declare.Add(name, KrzBuiltInDataType::Integer, static_cast<std::int32_t>(part.value), part.flags);
    case Kind::Enum:
        // The texts go along with the default, which must be lower than items.count to select one
        // of them.
        return declare.AddEnum(name, static_cast<std::int32_t>(part.value), part.items.texts, part.items.count);
    case Kind::Bool:
        // The comparison turns the stored 1 or 0 back into a real bool, in place of passing the
        // double on.
        return declare.Add(name, KrzBuiltInDataType::Bool, part.value != 0.0, part.flags);
    case Kind::Number:
        return declare.Add(name, KrzBuiltInDataType::Number, part.value, part.flags);
    case Kind::Vector:
        // The single default is repeated for x, y and z; a vector with differing components cannot
        // be expressed in a Part.
        return declare.Add(name, KrzBuiltInDataType::Vector,
                           KrzVectorTemplate3<double>(part.value, part.value, part.value), part.flags);
    case Kind::None:
        break;
    }
    // Reached for Kind::None: a default-constructed property, with nothing declared.
    return KrzProperty();
}

// The link property names, "%sLink" of each node id's name, made once.
struct LinkNames {
    // One fixed row per node id. The longest node name, "GameModeParentRightShoulderRoll", has 31
    // characters, so with "Link" and the terminator it needs 36 of the 48 bytes. A longer name
    // than the row can hold would be cut by snprintf, not written past the end.
    char text[KrzCharacter::NodeIdCount][48];
    LinkNames() noexcept
    {
        for (int id = 0; id < KrzCharacter::NodeIdCount; ++id) {
            const char* name = nullptr;
            if (!KrzCharacter::GetNodeNameById(id, name)) name = "";
            std::snprintf(text[id], sizeof text[id], "%sLink", name);
        }
    }
};

} // namespace

// Declares the base class's properties first, then the settings, then the links. forceDefaults
// reaches the base class and the declarer, but the link loop does not use it.
void KrzCharacter::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    // Counts slots across all rows, modes included, so it must not restart with each row.
    int next = 0;
    // Holds one name at a time, copied without a length check. The longest result is
    // "AnkleStabilizationAngularPerimeterMode" at 38 characters plus the terminator. A new name
    // may have at most 63 characters, or 59 if its row has a mode.
    char name[64];
    for (const Row& row : kRows) {
        // Cuts names out of the row without changing it, since the table's strings are constant.
        // For "HipsTOffset ChestTOffset" the first pass copies 11 characters and the second 12,
        // where strchr finds no further space and the rest of the string is taken.
        for (const char* cursor = row.names; *cursor;) {
            const char* end = std::strchr(cursor, ' ');
            const std::size_t length = end ? static_cast<std::size_t>(end - cursor) : std::strlen(cursor);
            // Every name of the table fits with its "Mode".
            std::memcpy(name, cursor, length);
            name[length] = '\0';
            // The check guards both the array and the declaration: once SettingCount slots are
            // used, further properties are neither stored nor declared. SettingCount therefore has
            // to grow with the table, by two for each name in a row with a mode.
            if (next < SettingCount) mSettings[next++] = Declare(declare, name, row.value);
            if (row.mode.kind != Kind::None) {
                // Appends to the name still in the buffer, overwriting its terminator; the 5 bytes
                // include a new one. This has to follow the declaration above, which needs the
                // name without the suffix.
                std::memcpy(name + length, "Mode", 5);
                if (next < SettingCount) mSettings[next++] = Declare(declare, name, row.mode);
            }
            // Steps over exactly one space. Two spaces in a row would produce an empty name that
            // takes a slot of its own and shifts those behind it, whereas the last name moves the
            // cursor to the terminator and ends the loop.
            cursor = end ? end + 1 : cursor + length;
        }
    }
    // One reference property per slot, "%sLink" of its node's name with the tag id + 1000. They
    // come with the settings, so that a character inherits them from the class template instead
    // of making 241 properties of its own; no default, no flag.
    const KrzPropertyRef objectType = KrzGetBuiltInDataType(KrzBuiltInDataType::Object);
    for (int id = 0; id < NodeIdCount; ++id) {
        bool existed = false;
        KrzProperty property = KrzProperty::Create(this, objectType, GetLinkPropertyName(id), "", true, &existed);
        // The tag is set just on a property created by this call; one that was already there keeps
        // its own. Node id 93 gives "LeftForeArmRollExLink" with tag 1093.
        if (property.IsValid() && !existed) property.SetUserTag(id + 1000);
        // Stored whether new, existing or invalid, so the slot number is the node id in any case
        // and users of a slot may have to test the property for validity.
        mLinkProperties[id] = property;
    }
}

// Gives the name under which the link of a node is declared, so other code can look up the same
// property without building the string itself. The pointer stays valid for the rest of the run.
const char* KrzCharacter::GetLinkPropertyName(int nodeId) noexcept
{
    // Has to come before the array access. The unsigned comparison also turns away negative ids.
    if (static_cast<unsigned>(nodeId) >= static_cast<unsigned>(NodeIdCount)) return nullptr;
    // Built on the first call with a valid id and shared afterwards; the language makes this
    // initialisation safe when several threads arrive together. It depends on constant tables
    // alone, so it also works during static initialisation.
    static const LinkNames names;
    return names.text[nodeId];
}

} // namespace krzsdk
