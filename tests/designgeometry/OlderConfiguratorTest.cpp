// The older draw tool's configurators: the state tables and their probes, the input patterns,
// overrides, colours, the tool-configuration reader (order, repeats, untrusted members), the
// road-centerline defaults, and the grip overrides of the editing context.
#include "Alignment/DesignGeometryConfigurator.h"
#include "Alignment/RoadCenterlineLayoutConfigurator.h"
#include "Quv_Platform/StringUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kiv::DesignGeometryConfigurator;
using kiv::ElementStatePropertyType;
using kiv::IDesignGeometryConfigurator;
using State = kiv::DesignGeometryLayoutAction;
using Type = kiv::DesignGeom::DesignGeomElemType;
using States = std::vector<State>;
using GripType = kiv::CDGConfig::GripsContext::GripContext::GripType;

// Short names for the element types. As the previous element, kNone stands for a drawing with
// nothing in it yet; as the argument of getStartingStates and getContinuingStates it means that
// states of every type are returned.
constexpr Type kNone = kiv::DesignGeom::eDesignGeomElemNone;
constexpr Type kLine = kiv::DesignGeom::eDesignGeomElemLine;
constexpr Type kArc = kiv::DesignGeom::eDesignGeomElemArc;
constexpr Type kSpiral = kiv::DesignGeom::eDesignGeomElemSpiral;

// A configuration file for one test, removed afterwards.
struct ConfigFile {
    // The process id keeps test processes running side by side apart, and the counter keeps files
    // within one process apart. The text is written in binary mode, so byte sequences that are not
    // valid text reach the reader unchanged.
    explicit ConfigFile(const std::string& text)
        : path(std::filesystem::temp_directory_path() /
               ("quv_olderconfig_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".json")) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // anyone opens the file for reading.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~ConfigFile() { std::filesystem::remove(path); }
    // initialize takes a wide path, so the UTF-8 form is converted here.
    std::wstring wide() const { return kiv::Utf8ToW(path.string()); }
    std::filesystem::path path;
    // Incremented before use, so the first file ends in _1.
    static inline int counter = 0;
};

// Writes the text to a temporary file and has a fresh configurator read it. The file is deleted
// when the function returns, so what the tests see later must have been taken in during
// initialize.
template <typename Configurator = DesignGeometryConfigurator>
std::unique_ptr<Configurator> read(const std::string& text) {
    auto configurator = std::make_unique<Configurator>();
    const ConfigFile file(text);
    configurator->initialize(file.wide());
    return configurator;
}

TEST(DesignGeometryConfigurator, AddStateFollowsTheProbedActions) {
    DesignGeometryConfigurator configurator;
    // Without starting states there is no default, and NoLayoutAction stands for that.
    EXPECT_EQ(configurator.getDefaultStartState(), kiv::NoLayoutAction);
    EXPECT_FALSE(configurator.addState(kiv::FloatLine, true)) << "a tangent line cannot start a drawing";
    // The refused state must not have slipped into either list.
    EXPECT_TRUE(configurator.getStartingStates(kNone).empty());
    EXPECT_TRUE(configurator.getContinuingStates(kNone).empty());
    // The same state is accepted as a continuing one: the refusal above came from the
    // starting-only flag and not from the state itself.
    EXPECT_TRUE(configurator.addState(kiv::FloatLine, false));
    EXPECT_EQ(configurator.getStartingStates(kNone), States{});
    EXPECT_EQ(configurator.getContinuingStates(kNone), States{kiv::FloatLine});
    // A state is held once. Adding it again is refused whichever flag is given, so a repeat cannot
    // change how it was first entered.
    for (const bool startingOnly : {false, true}) EXPECT_FALSE(configurator.addState(kiv::FloatLine, startingOnly));
    // Numbers for which the older action factory makes no prototype. Without an action to probe
    // for its type and tangency, the state cannot be entered.
    for (const int noOlderAction : {5, 8, 9, 13, 14, -1}) EXPECT_FALSE(configurator.addState(State(noOlderAction), false));
    EXPECT_TRUE(configurator.addState(kiv::FixedLine, true));
    // Neither starting-only nor tangent, so it enters both lists.
    EXPECT_TRUE(configurator.addState(kiv::Fixed3ptArc, false));
    EXPECT_EQ(configurator.getStartingStates(kNone), (States{kiv::FixedLine, kiv::Fixed3ptArc}));
    // A type other than kNone filters the list: the fixed line drops out and the arc remains.
    EXPECT_EQ(configurator.getStartingStates(kArc), States{kiv::Fixed3ptArc});
    EXPECT_EQ(configurator.getContinuingStates(kLine), States{kiv::FloatLine});
    EXPECT_EQ(configurator.getContinuingStates(kSpiral), States{});
    // The default is the first starting state in order of adding.
    EXPECT_EQ(configurator.getDefaultStartState(), kiv::FixedLine);

    EXPECT_TRUE(configurator.deleteState(kiv::FixedLine));
    EXPECT_FALSE(configurator.deleteState(kiv::FixedLine));
    EXPECT_FALSE(configurator.deleteState(State(9)));
    // With the line gone the next starting state moves up to be the default.
    EXPECT_EQ(configurator.getDefaultStartState(), kiv::Fixed3ptArc);
}

TEST(DesignGeometryConfigurator, TransitionsAndPatterns) {
    DesignGeometryConfigurator configurator;
    // These calls give the starting states FixedLine and Fixed3ptArc, and the continuing states
    // FloatLine, Float2ptRadiusCurve and Fixed3ptArc. The order decides the results below.
    ASSERT_TRUE(configurator.addState(kiv::FixedLine, true));
    ASSERT_TRUE(configurator.addState(kiv::FloatLine, false));
    ASSERT_TRUE(configurator.addState(kiv::Float2ptRadiusCurve, false));
    ASSERT_TRUE(configurator.addState(kiv::Fixed3ptArc, false));

    EXPECT_TRUE(configurator.canChangeState(kNone, kiv::FixedLine));
    // A tangent line has nothing to be tangent to in an empty drawing.
    EXPECT_FALSE(configurator.canChangeState(kNone, kiv::FloatLine));
    EXPECT_FALSE(configurator.canChangeState(kLine, kiv::FloatLine)) << "a tangent line after a line";
    // After an arc the same tangent line is allowed, so the answer depends on the previous element
    // and not just on the lists.
    EXPECT_TRUE(configurator.canChangeState(kArc, kiv::FloatLine));
    EXPECT_FALSE(configurator.canChangeState(kArc, kiv::FixedLine)) << "starting only";

    EXPECT_EQ(configurator.getFirstAllowedStateForElementType(kNone, kArc), kiv::Fixed3ptArc);
    // Both line states fall out after a line: FloatLine because it is tangent, FixedLine because
    // it can only start.
    EXPECT_EQ(configurator.getFirstAllowedStateForElementType(kLine, kLine), kiv::NoLayoutAction);
    EXPECT_EQ(configurator.getFirstAllowedStateForElementType(kArc, kLine), kiv::FloatLine);
    // Fixed3ptArc would fit as well, but Float2ptRadiusCurve was added before it.
    EXPECT_EQ(configurator.getFirstAllowedStateForElementType(kLine, kArc), kiv::Float2ptRadiusCurve);

    struct Case {
        int pattern;
        Type previous;
        State next;
    };
    // Pattern 1 proposes a line, so it has nothing to offer after a line. Pattern 2 goes on with a
    // curve after an arc but proposes nothing after a line. Pattern 3 alternates, and after a
    // spiral it goes to a line. Patterns 0 and 7 propose nothing after an element, though 0 still
    // gives the start state for an empty drawing.
    const Case cases[] = {
        {1, kNone, kiv::FixedLine},   {1, kArc, kiv::FloatLine},    {1, kLine, kiv::NoLayoutAction},
        {2, kArc, kiv::Float2ptRadiusCurve}, {2, kLine, kiv::NoLayoutAction},
        {3, kLine, kiv::Float2ptRadiusCurve}, {3, kArc, kiv::FloatLine}, {3, kSpiral, kiv::FloatLine},
        {0, kLine, kiv::NoLayoutAction}, {0, kArc, kiv::NoLayoutAction}, {0, kNone, kiv::FixedLine},
        {7, kArc, kiv::NoLayoutAction},
    };
    for (const Case& c : cases) {
        configurator.setInputPattern(IDesignGeometryConfigurator::eInputPattern(c.pattern));
        EXPECT_EQ(configurator.nextDefaultState(c.previous), c.next) << "pattern " << c.pattern << " after " << c.previous;
    }
}

TEST(DesignGeometryConfigurator, OverridesShareTheirDisplayNames) {
    DesignGeometryConfigurator configurator;
    IDesignGeometryConfigurator::OverrideInfo info;
    EXPECT_FALSE(configurator.getStateOverrideInfo(kiv::FixedLine, info));
    configurator.setStateDisplayNameOverride(kiv::FixedLine, L"Straight");
    ASSERT_TRUE(configurator.getStateOverrideInfo(kiv::FixedLine, info));
    // The name is held by pointer, and null means that no name was set, so it is checked before it
    // is read.
    ASSERT_TRUE(info.displayName);
    EXPECT_EQ(*info.displayName, L"Straight");
    // The text is overwritten in place, so an earlier copy sees the change.
    configurator.setStateDisplayNameOverride(kiv::FixedLine, L"Tangent");
    EXPECT_EQ(*info.displayName, L"Tangent");

    // The form without a display name. The two flags are visible and forceReadOnly in that order:
    // hidden and read-only here, the opposite in the call below.
    configurator.setStateMtbOverride(kiv::FixedLine, ElementStatePropertyType::Length,
                                     IDesignGeometryConfigurator::MtbInfo::eUIType(3), false, true,
                                     IDesignGeometryConfigurator::MtbInfo::ePositioning(1), 4);
    configurator.setStateMtbOverride(kiv::FixedLine, ElementStatePropertyType::Radius,
                                     IDesignGeometryConfigurator::MtbInfo::eUIType(1), L"R", true, false,
                                     IDesignGeometryConfigurator::MtbInfo::ePositioning(0), 0);
    // Fetched again, because the earlier copy was taken before these entries existed.
    ASSERT_TRUE(configurator.getStateOverrideInfo(kiv::FixedLine, info));
    const auto& length = info.mtbInfos.at(ElementStatePropertyType::Length);
    EXPECT_EQ(length.uiType, 3);
    // Set through the form without a name, so the pointer stays null instead of pointing to an
    // empty text.
    EXPECT_FALSE(length.displayName);
    EXPECT_FALSE(length.visible);
    EXPECT_TRUE(length.forceReadOnly);
    EXPECT_EQ(length.positioning, 1);
    EXPECT_EQ(length.group, 4);
    ASSERT_TRUE(info.mtbInfos.at(ElementStatePropertyType::Radius).displayName);
    EXPECT_EQ(*info.mtbInfos.at(ElementStatePropertyType::Radius).displayName, L"R");

    // Element overrides are looked up by edit context, apart from the state overrides: Arc gets a
    // name here while Line still has none.
    configurator.setElementDisplayNameOverride(kiv::DesignGeometryElementEditContext::Arc, L"Bend");
    ASSERT_TRUE(configurator.getElementOverrideInfo(kiv::DesignGeometryElementEditContext::Arc, info));
    EXPECT_EQ(*info.displayName, L"Bend");
    EXPECT_FALSE(configurator.getElementOverrideInfo(kiv::DesignGeometryElementEditContext::Line, info));
    EXPECT_EQ(*info.displayName, L"Bend") << "a miss leaves the output alone";
}

TEST(DesignGeometryConfigurator, ReadsTheConfigurationInOrder) {
    const auto configurator = read(R"({
        "InputPattern": 2,
        "AllowedLayoutStates": [{"StateType": 6}, {"StateType": 3}, {"StateType": 6, "StartingStateOnly": true}],
        "ForceClosedGeometry": true,
        "LayoutStateOverrides": [{"StateType": 3, "StateDisplayName": "Kurve",
                                  "Mtbs": [{"PropertyType": 2, "UIType": 1, "Hide": true, "Positioning": 1, "Group": 2,
                                            "PropertyDisplayName": "R\u00e4dius"},
                                           {"PropertyType": 1}]}],
        "Colors": {"Line": "#FF0000", "Bad": "not a colour", "Line": "0,0,255"},
        "ElementEditingMtbs": [{"ElementType": 2, "ElementDisplayName": "Bogen", "Mtbs": [{"PropertyType": 2, "UIType": 3}]}],
        "InputPattern": 3,
        "Unknown": 1
    })");
    // Only forced-tangent states were listed: the line is added to start.
    EXPECT_EQ(configurator->getStartingStates(kNone), States{kiv::FixedLine});
    // The third entry repeats state 6 and is refused, so its starting-only flag has no effect and
    // FloatLine stays a continuing state in first place.
    EXPECT_EQ(configurator->getContinuingStates(kNone), (States{kiv::FloatLine, kiv::Float2ptRadiusCurve}));
    EXPECT_EQ(configurator->inputPattern(), 3) << "the last one, applied after the others";
    EXPECT_TRUE(configurator->forceClosedGeometry());
    IDesignGeometryConfigurator::OverrideInfo info;
    ASSERT_TRUE(configurator->getStateOverrideInfo(kiv::Float2ptRadiusCurve, info));
    EXPECT_EQ(*info.displayName, L"Kurve");
    const auto& radius = info.mtbInfos.at(ElementStatePropertyType::Radius);
    // The file holds the JSON escape, since a raw string leaves it alone; the reader has to decode
    // it to match this text.
    EXPECT_EQ(*radius.displayName, L"R\u00e4dius");
    // "Hide" in the file is the inverse of visible here.
    EXPECT_FALSE(radius.visible);
    EXPECT_EQ(radius.positioning, 1);
    EXPECT_EQ(radius.group, 2);
    // A record with nothing but its property type still creates an entry, without a name.
    EXPECT_FALSE(info.mtbInfos.at(ElementStatePropertyType::Length).displayName);
    kiv::Color color;
    ASSERT_TRUE(configurator->getColorOverride(L"Line", color));
    // "Line" occurs twice and the later value wins. It is written as three numbers, so this form
    // is read as well as the one with a hash sign.
    EXPECT_EQ(color, kiv::Color(0, 0, 255));
    EXPECT_FALSE(configurator->getColorOverride(L"Bad", color));
    // The two "Line" members make one entry, and the text that is no colour makes none.
    EXPECT_EQ(configurator->getColorOverrides().size(), 1u);
    ASSERT_TRUE(configurator->getElementOverrideInfo(kiv::DesignGeometryElementEditContext::Arc, info));
    EXPECT_EQ(*info.displayName, L"Bogen");
    EXPECT_EQ(info.mtbInfos.at(ElementStatePropertyType::Radius).uiType, 3);
}

TEST(DesignGeometryConfigurator, UntrustedFilesChangeNothingOrOnlyTheSoundMembers) {
    // A hundred thousand nested arrays: a parser that recurses for each level could run out of
    // stack, so the reader has to give up on the depth and return normally.
    std::string deep(100000, '[');
    const std::string files[] = {
        "", R"({"AllowedLayoutStates": [{"StateType": 7})", deep, "\xff\xfe{}",
        R"({"AllowedLayoutStates": [{"StateType": 1000000000000}, {"StateType": -1}, 7, "text", [1]]})",
        R"({"AllowedLayoutStates": {"StateType": 7}, "Colors": [1, 2], "LayoutStateOverrides": [{"StateType": -1}, 3],
            "ElementEditingMtbs": {"ElementType": 1}, "EditingContext": 5})",
        R"({"LayoutStateOverrides": [{"StateType": 7, "StateDisplayName": 5, "Mtbs": [1, [2], "x"]}]})",
    };
    // The texts range from unreadable as a whole to well formed with members of the wrong kind. In
    // either case the configurator must end up without states, colours or an editing context.
    for (const std::string& text : files) {
        const auto configurator = read(text);
        // Only the start of the text goes into the message, as one of the inputs is very long.
        EXPECT_TRUE(configurator->getStartingStates(kNone).empty()) << text.substr(0, 40);
        EXPECT_TRUE(configurator->getContinuingStates(kNone).empty()) << text.substr(0, 40);
        EXPECT_TRUE(configurator->getColorOverrides().empty());
        IDesignGeometryConfigurator::OverrideInfo info;
        // The last text names state 7, the fixed line, in a proper override object, so a record
        // may exist. It must then be empty, because its name is a number and its MTB records are
        // no objects.
        if (configurator->getStateOverrideInfo(kiv::FixedLine, info)) {
            EXPECT_FALSE(info.displayName) << "a display name that is no text";
            EXPECT_TRUE(info.mtbInfos.empty()) << "MTB records that are no objects";
        }
        // An override for state -1 appears in the file but must not be stored under that number.
        EXPECT_FALSE(configurator->getStateOverrideInfo(State(-1), info));
        EXPECT_FALSE(configurator->getEditingContext());
        // The input pattern a configurator starts with, which none of these texts sets.
        EXPECT_EQ(configurator->inputPattern(), 1);
    }
    // Mistyped values read as their defaults.
    const auto mistyped = read(R"({"AllowedLayoutStates": [{"StateType": "7", "StartingStateOnly": "yes"}],
                                  "UseAnnoAPI": "no", "InputPattern": "3", "Colors": {"a": 5, "b": "#00FF00"}})");
    // "7" reads as 0, a tangent curve that only continues; the line comes to start.
    EXPECT_EQ(mistyped->getContinuingStates(kNone), States{kiv::Float2ptArcLenCurve});
    EXPECT_EQ(mistyped->getStartingStates(kNone), States{kiv::FixedLine});
    // A text reads as false here, which differs from leaving the member out: the annotation API is
    // on by default.
    EXPECT_FALSE(mistyped->isAnnoAPIEnabled());
    // Neither the 3 inside the text nor the initial 1, but 0, the value of an unreadable number.
    EXPECT_EQ(mistyped->inputPattern(), 0);
    // The number under "a" is dropped by itself; the valid colour beside it stays.
    EXPECT_EQ(mistyped->getColorOverrides().size(), 1u);
    // A missing file or an empty path changes nothing.
    DesignGeometryConfigurator untouched;
    untouched.initialize(L"");
    untouched.initialize(L"/no/such/file.json");
    EXPECT_EQ(untouched.getDefaultStartState(), kiv::NoLayoutAction);
}

TEST(DesignGeometryConfigurator, GripOverridesComeFromTheEditingContext) {
    DesignGeometryConfigurator none;
    IDesignGeometryConfigurator::OverrideInfo info;
    // Without an editing context there is nothing to look in, and the result is false.
    EXPECT_FALSE(none.getGripsOverrideInfo(GripType::ePassThruPtGrip, kiv::DesignGeometryElementEditContext::Line, info));

    // "GripsContext" is a single object here and an array further down; both forms are read.
    const auto single = read(R"({"EditingContext": {"GripsContext": {"GripType": "PassThruPtGrip",
        "Annotations": {"Positioning": "FixedAtInitialPosition", "EnableDimensionLine": true, "DimensionLineOffset": 2.5}}}})");
    // Filled beforehand to show that the grip entries are merged into the output: the name and the
    // unrelated Area entry have to survive the call.
    info.displayName = std::make_shared<std::wstring>(L"kept");
    info.mtbInfos[ElementStatePropertyType::Area].group = 9;
    ASSERT_TRUE(single->getGripsOverrideInfo(GripType::ePassThruPtGrip, kiv::DesignGeometryElementEditContext::Line, info));
    EXPECT_EQ(*info.displayName, L"kept");
    EXPECT_EQ(info.mtbInfos.at(ElementStatePropertyType::Area).group, 9);
    // This grip type writes two entries, for length and radius, with the same settings.
    for (const auto type : {ElementStatePropertyType::Length, ElementStatePropertyType::Radius}) {
        const auto& mtb = info.mtbInfos.at(type);
        EXPECT_EQ(mtb.uiType, 3);
        ASSERT_TRUE(mtb.displayName);
        EXPECT_TRUE(mtb.displayName->empty());
        EXPECT_TRUE(mtb.visible);
        // Comes from "FixedAtInitialPosition"; a context that names no positioning gives 0, as
        // seen below.
        EXPECT_EQ(mtb.positioning, 1);
        EXPECT_EQ(mtb.group, 1);
        // The file sets no "ActiveStyleID", so this is the style used in its absence.
        EXPECT_EQ(mtb.styleId, L"LengthDimension/Active");
        EXPECT_TRUE(mtb.enableDimensionLine);
        EXPECT_EQ(mtb.dimensionLineOffset, 2.5);
    }
    // A type no context has: true, the output as it was.
    IDesignGeometryConfigurator::OverrideInfo untouched;
    // True although nothing matched, so the return value says that an editing context exists and
    // not that the output was filled. A caller has to look at mtbInfos.
    EXPECT_TRUE(single->getGripsOverrideInfo(GripType::eOtherGrip, kiv::DesignGeometryElementEditContext::Arc, untouched));
    EXPECT_TRUE(untouched.mtbInfos.empty());

    // The first of two contexts of a type; the annotation API switched off before the member.
    const auto two = read(R"({"UseAnnoAPI": false, "EditingContext": {"GripsContext": [
        {"GripType": "Other", "Annotations": {"ActiveStyleID": "First"}},
        {"GripType": "Other", "Annotations": {"ActiveStyleID": "Second"}}]}})");
    IDesignGeometryConfigurator::OverrideInfo off;
    ASSERT_TRUE(two->getGripsOverrideInfo(GripType::eOtherGrip, kiv::DesignGeometryElementEditContext::Line, off));
    // This grip type writes the length entry alone, unlike the pass-through grip with its two.
    ASSERT_EQ(off.mtbInfos.size(), 1u);
    // With the annotation API off the type is 1; with it on, the grip above got 3.
    EXPECT_EQ(off.mtbInfos.at(ElementStatePropertyType::Length).uiType, 1);
    // The first match ends the search, so the second context of the same type is never used.
    EXPECT_EQ(off.mtbInfos.at(ElementStatePropertyType::Length).styleId, L"First");
    EXPECT_EQ(off.mtbInfos.at(ElementStatePropertyType::Length).positioning, 0);

    // An editing context read before "UseAnnoAPI" keeps the annotation API on.
    const auto before = read(R"({"EditingContext": {"GripsContext": [{"GripType": "PassThruPtGrip"}, 3]},
                                 "UseAnnoAPI": false})");
    IDesignGeometryConfigurator::OverrideInfo on;
    ASSERT_TRUE(before->getGripsOverrideInfo(GripType::ePassThruPtGrip, kiv::DesignGeometryElementEditContext::Line, on));
    EXPECT_EQ(on.mtbInfos.size(), 2u);
    // The flag itself does follow the file. Members take effect in file order, so the flag and a
    // context read before it can disagree.
    EXPECT_FALSE(before->isAnnoAPIEnabled());
    EXPECT_EQ(before->getEditingContext()->gripsContext.gripContexts.size(), 1u) << "a context that is no object";
}

TEST(RoadCenterlineLayoutConfigurator, DefaultsWithoutAFile) {
    kiv::RoadCenterlineLayoutConfigurator configurator;
    EXPECT_EQ(configurator.getDefaultStartState(), kiv::NoLayoutAction) << "defaults come with initialize only";
    // An empty path reads no file, yet initialize still enters the defaults.
    configurator.initialize(L"");
    EXPECT_EQ(configurator.inputPattern(), 3);
    EXPECT_FALSE(configurator.allowClosedGeometry());
    EXPECT_FALSE(configurator.forceClosedGeometry());
    // These two can only start a drawing, so they are absent from the continuing list below.
    EXPECT_EQ(configurator.getStartingStates(kNone), (States{kiv::FixedLine, kiv::Fixed3pt123Arc}));
    EXPECT_EQ(configurator.getContinuingStates(kNone),
              (States{kiv::FloatLine, kiv::Float2ptRadiusCurve, kiv::Float2ptArcLenCurve}));
    EXPECT_EQ(configurator.getDefaultStartState(), kiv::FixedLine);
    // Pattern 3 alternates between lines and curves. Two curves can follow a line, and the radius
    // curve comes first in the list.
    EXPECT_EQ(configurator.nextDefaultState(kLine), kiv::Float2ptRadiusCurve);
    EXPECT_EQ(configurator.nextDefaultState(kArc), kiv::FloatLine);

    IDesignGeometryConfigurator::OverrideInfo curve;
    ASSERT_TRUE(configurator.getStateOverrideInfo(kiv::Fixed3pt123Arc, curve));
    EXPECT_EQ(*curve.displayName, L"Curve");
    ASSERT_EQ(curve.mtbInfos.size(), 2u);
    // The length is hidden and the radius shown, so one entry suppresses a field and the other
    // places it.
    EXPECT_FALSE(curve.mtbInfos.at(ElementStatePropertyType::Length).visible);
    EXPECT_EQ(curve.mtbInfos.at(ElementStatePropertyType::Length).positioning, 0);
    EXPECT_TRUE(curve.mtbInfos.at(ElementStatePropertyType::Radius).visible);
    EXPECT_EQ(curve.mtbInfos.at(ElementStatePropertyType::Radius).positioning, 1);
    IDesignGeometryConfigurator::OverrideInfo threePoint, tangent;
    ASSERT_TRUE(configurator.getStateOverrideInfo(kiv::Float2ptArcLenCurve, threePoint));
    EXPECT_EQ(*threePoint.displayName, L"Curve 3Pt");
    EXPECT_EQ(threePoint.mtbInfos.size(), 1u) << "no radius override for the three-point curve";
    ASSERT_TRUE(configurator.getStateOverrideInfo(kiv::FloatLine, tangent));
    EXPECT_EQ(*tangent.displayName, L"Tangent");
}

TEST(RoadCenterlineLayoutConfigurator, FileStatesAndSettings) {
    // A continuing state in the file: the defaults stay away; the file's settings win.
    const auto own = read<kiv::RoadCenterlineLayoutConfigurator>(
        R"({"AllowedLayoutStates": [{"StateType": 2}], "InputPattern": 1, "ForceClosedGeometry": true})");
    // The state is not marked as starting-only, so it enters both lists, and its place in the
    // continuing list is what keeps the five defaults out.
    EXPECT_EQ(own->getStartingStates(kNone), States{kiv::Fixed3ptArc});
    EXPECT_EQ(own->getContinuingStates(kNone), States{kiv::Fixed3ptArc});
    // Settings in the file win over the defaults, which are 3 for the pattern and false for closed
    // geometry.
    EXPECT_EQ(own->inputPattern(), 1);
    EXPECT_TRUE(own->forceClosedGeometry());
    // Starting-only states alone: the five defaults come behind them.
    const auto starting = read<kiv::RoadCenterlineLayoutConfigurator>(
        R"({"AllowedLayoutStates": [{"StateType": 2, "StartingStateOnly": true}, {"StateType": 7, "StartingStateOnly": true}]})");
    // The file's order is kept. The default FixedLine is already present and is refused as a
    // repeat, so just Fixed3pt123Arc is added at the end.
    EXPECT_EQ(starting->getStartingStates(kNone), (States{kiv::Fixed3ptArc, kiv::FixedLine, kiv::Fixed3pt123Arc}));
    EXPECT_EQ(starting->getContinuingStates(kNone),
              (States{kiv::FloatLine, kiv::Float2ptRadiusCurve, kiv::Float2ptArcLenCurve}));
}

} // namespace
