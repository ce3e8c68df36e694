// Reads bytes as a tool-configuration file through the older draw tool's configurators (the
// design-geometry one and the road-centerline one), then asks every query. Checks: the state
// lists hold only states with an older action, none twice, a starting state is never forced
// tangent, every answered state is 14 or one of the listed states, and copies of the overrides
// hold what the tables hold.
#include "KrzFuzzSeeds.h"

#include "Alignment/DesignGeometryConfigurator.h"
#include "Alignment/RoadCenterlineLayoutConfigurator.h"
#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using State = kiv::DesignGeometryLayoutAction;
using Type = kiv::DesignGeom::DesignGeomElemType;

// Holds 5 out on purpose of the check: one seed lists StateType 5, and a configurator that let it
// into a state list would abort in checkStates.
const std::set<int> kOlderStates = {0, 1, 2, 3, 4, 6, 7};
// A subset of kOlderStates, so a starting list that passes both checks can hold only 1, 2 and 7.
const std::set<int> kTangentStates = {0, 3, 4, 6};

void check(bool condition) {
    if (!condition) std::abort();
}

// The path is built on the first call and kept for the life of the process, so each input reuses
// one file. The process id keeps fuzzers running side by side from overwriting each other's file,
// and an unset or empty TMPDIR falls back to /tmp.
const std::string& scratchFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/quv_olderconfig_fuzz_" +
               std::to_string(::getpid()) + ".json";
    }();
    return path;
}

void checkStates(const std::vector<State>& states, bool starting) {
    std::set<int> seen;
    for (const State state : states) {
        check(kOlderStates.count(state) == 1);
        // insert reports false for a value already in the set, so a list such as 7, 6, 7 aborts at
        // its third entry.
        check(seen.insert(state).second);
        if (starting) check(kTangentStates.count(state) == 0);
    }
}

// Takes the two lists for element type None first, because they are the reference that every later
// state answer is measured against. The configurator must already be initialized.
void query(kiv::IDesignGeometryConfigurator& configurator) {
    const std::vector<State> starting = configurator.getStartingStates(kiv::DesignGeom::eDesignGeomElemNone);
    const std::vector<State> continuing = configurator.getContinuingStates(kiv::DesignGeom::eDesignGeomElemNone);
    checkStates(starting, true);
    checkStates(continuing, false);
    // Looks in both lists, so a continuing state also passes where a starting one was asked for;
    // NoLayoutAction passes even when both lists are empty.
    const auto listed = [&](State state) {
        return state == kiv::NoLayoutAction || std::count(starting.begin(), starting.end(), state) ||
               std::count(continuing.begin(), continuing.end(), state);
    };
    for (int type = 0; type <= 3; ++type) {
        for (const State state : configurator.getStartingStates(Type(type))) check(listed(state));
        check(listed(configurator.nextDefaultState(Type(type))));
        for (int wanted = 0; wanted <= 3; ++wanted)
            check(listed(configurator.getFirstAllowedStateForElementType(Type(type), Type(wanted))));
        // The range runs past both ends of the older states, to -1 and 15. Only a yes is checked:
        // a yes for 5, say, aborts because checkStates has already kept 5 out of both lists.
        for (int state = -1; state <= 15; ++state) {
            if (configurator.canChangeState(Type(type), State(state))) check(listed(State(state)));
        }
    }
    check(listed(configurator.getDefaultStartState()));
    for (int state = -1; state <= 15; ++state) {
        kiv::IDesignGeometryConfigurator::OverrideInfo info;
        if (configurator.getStateOverrideInfo(State(state), info)) {
            kiv::IDesignGeometryConfigurator::OverrideInfo again;
            // The second answer goes into a fresh object, so a first call that altered the stored
            // table would show as a refusal or a different count. Only the counts are compared,
            // not the entries.
            check(configurator.getStateOverrideInfo(State(state), again));
            check(info.mtbInfos.size() == again.mtbInfos.size());
        }
    }
    // The results are dropped here; the calls matter only for crashes on contexts at or outside
    // the ends of the enum.
    for (int context = -1; context <= 6; ++context) {
        kiv::IDesignGeometryConfigurator::OverrideInfo info;
        configurator.getElementOverrideInfo(kiv::DesignGeometryElementEditContext(context), info);
    }
    for (const auto grip : {kiv::CDGConfig::GripsContext::GripContext::eOtherGrip,
                            kiv::CDGConfig::GripsContext::GripContext::ePassThruPtGrip}) {
        kiv::IDesignGeometryConfigurator::OverrideInfo info;
        // An answer without any entries is accepted, but one that has entries must include Length.
        if (configurator.getGripsOverrideInfo(grip, kiv::DesignGeometryElementEditContext::Line, info) &&
            !info.mtbInfos.empty()) {
            check(info.mtbInfos.count(kiv::ElementStatePropertyType::Length) == 1);
        }
    }
    // Each listed name must be found again by lookup with the same color.
    for (const auto& [name, color] : configurator.getColorOverrides()) {
        kiv::Color found;
        check(configurator.getColorOverride(name, found) && found == color);
    }
    configurator.inputPattern();
    configurator.allowClosedGeometry();
    configurator.forceClosedGeometry();
    configurator.drawSupportingGeometry();
    configurator.drawClosingSegment();
    configurator.isAnnoAPIEnabled();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The later seeds aim at the reader's refusals: a StateType too large for 32 bits, a negative
    // one, a bare string among the objects, an array and object left unclosed, and nested arrays
    // where an object belongs.
    krzfuzz::WriteTextSeedsIfAsked({
        R"({"AllowedLayoutStates": [{"StateType": 7, "StartingStateOnly": true}, {"StateType": 6}, {"StateType": 3}],
            "InputPattern": 3, "ForceClosedGeometry": false})",
        R"({"UseAnnoAPI": false, "EditingContext": {"GripsContext": [{"GripType": "PassThruPtGrip",
            "Annotations": {"Positioning": "FixedAtInitialPosition", "ActiveStyleID": "S", "EnableDimensionLine": true,
            "DimensionLineOffset": 3}}, 5]}})",
        R"({"LayoutStateOverrides": [{"StateType": 1, "StateDisplayName": "Curve", "Mtbs": [{"PropertyType": 2,
            "UIType": 1, "Hide": true, "Positioning": 1, "Group": 3, "PropertyDisplayName": "R"}, 7]}],
            "Colors": {"a": "#FF00FF", "b": "1,2,3,4", "c": "x"},
            "ElementEditingMtbs": [{"ElementType": 2, "ElementDisplayName": "Arc", "Mtbs": [{"PropertyType": 1}]}]})",
        R"({"AllowedLayoutStates": [{"StateType": 1000000000000}, {"StateType": -1}, {"StateType": 5}, "x"]})",
        R"({"AllowedLayoutStates": [{"StateType": 7})",
        R"([[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]])",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    // An empty input may come with a null pointer, so the write is skipped; the file still exists,
    // with no content.
    if (size) std::fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, which must happen before the configurators open the file
    // by name.
    std::fclose(file);
    kiv::DesignGeometryConfigurator plain;
    plain.initialize(kiv::Utf8ToW(path));
    plain.initialize(kiv::Utf8ToW(path));  // twice: duplicates are refused
    query(plain);
    kiv::RoadCenterlineLayoutConfigurator road;
    road.initialize(kiv::Utf8ToW(path));
    query(road);
    // Without continuing states from the file the defaults supply them.
    check(!road.getContinuingStates(kiv::DesignGeom::eDesignGeomElemNone).empty());
    // A failed check aborts before this, leaving the file behind with the input that caused it.
    std::remove(path.c_str());
    return 0;
}
