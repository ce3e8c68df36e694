/*
 * Decides which layout states a drawing may start with, continue with or take next by default, and
 * stores how values and colours are presented. States enter through addState, which asks probe for
 * the element type and tangency of the state's action and files the state in the starting list,
 * the continuing list or both. The queries then work on those ordered lists, so the order of
 * adding decides which state is proposed first. Presentation overrides live in separate maps and
 * do not depend on whether a state is allowed. A configuration file goes through the same addState
 * and setter paths as direct calls, on top of what is already held.
 */
#include "Alignment/DesignGeometryConfigurator.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"
#include "Quv_Json/DomJson.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <array>
#include <climits>

namespace kiv {

namespace {

using State = IDesignGeometryConfigurator::State;
using ElementType = IDesignGeometryConfigurator::ElementType;

// Doubles as the "nothing found" result and as the size of the probe table, so valid ids run from
// 0 to one below it.
constexpr State kNoState = kiv::NoLayoutAction;

// An integer member as the configuration gives it (asInt(0)); `outOfRange` for a value an int
// cannot hold.
int intOf(const kiv::Dom& value, int outOfRange = 0) {
    const std::int64_t read = value.asInt(0);
    // Checked before the cast because narrowing could turn a huge number into a plausible one:
    // 4294967297 could become 1, a valid state id.
    if (read < INT_MIN || read > INT_MAX) return outOfRange;
    return static_cast<int>(read);
}

bool contains(const std::vector<State>& states, State state) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

} // namespace

std::optional<DesignGeometryConfigurator::StateInfo> DesignGeometryConfigurator::probe(State state) {
    // A prototype's answers never change: each state is probed once.
    static const std::array<std::optional<StateInfo>, kNoState> probed = [] {
        std::array<std::optional<StateInfo>, kNoState> table;
        for (int id = 0; id < kNoState; ++id) {
            // An id for which create returns null leaves its entry empty, and that empty entry is
            // what makes addState refuse the state.
            const auto action = kiv::DesignGeometry::ElementCreationActionBase_OBSOLETE::create(
                State(id), std::make_shared<kiv::DesignGeometryDrawToolStateInput>());
            if (action) table[std::size_t(id)] = StateInfo{action->getDesignGeomElemType(), action->isForcedToBeTangent()};
        }
        return table;
    }();
    // Must come before the indexing: ids read from a file can be -1, which as std::size_t would
    // index far outside the array.
    if (state < 0 || state >= kNoState) return std::nullopt;
    return probed[std::size_t(state)];
}

// A state that is not forced tangent joins the starting list, and also the continuing list unless
// startingOnly is set; a forced-tangent state can join only the continuing list. stateTable gains
// an entry just when a list did, so it always names the states held. A state already held is
// refused even with another startingOnly value; to change that, delete it first and add it again.
bool DesignGeometryConfigurator::addState(State state, bool startingOnly) {
    const std::optional<StateInfo> info = probe(state);
    if (!info || stateTable.count(state)) return false;
    bool listed = false;
    if (!info->forcedTangent) {
        startingStates.push_back(state);
        listed = true;
    }
    if (!startingOnly) {
        continuingStates.push_back(state);
        listed = true;
    }
    if (!listed) return false;
    stateTable.emplace(state, *info);
    return true;
}

// Removal keeps the order of the remaining states. Deleting the first starting state therefore
// makes the next one the default start state.
bool DesignGeometryConfigurator::deleteState(State state) {
    if (!probe(state) || !stateTable.count(state)) return false;
    startingStates.erase(std::remove(startingStates.begin(), startingStates.end(), state), startingStates.end());
    continuingStates.erase(std::remove(continuingStates.begin(), continuingStates.end(), state), continuingStates.end());
    stateTable.erase(state);
    return true;
}

void DesignGeometryConfigurator::setDisplayName(OverrideInfo& info, const std::wstring& name) {
    // Copies of the record share the text and see the change.
    if (info.displayName) *info.displayName = name;
    else info.displayName = std::make_shared<std::wstring>(name);
}

// Creates the record for this type if there is none, and otherwise overwrites the five
// presentation fields. A null displayName means "leave the name alone", so a name set earlier
// survives a call through the overloads without one. Style and dimension-line fields are not
// touched here; getGripsOverrideInfo fills those.
void DesignGeometryConfigurator::setMtb(OverrideInfo& info, kiv::ElementStatePropertyType type,
                                        MtbInfo::eUIType uiType, const std::wstring* displayName, bool visible,
                                        bool forceReadOnly, MtbInfo::ePositioning positioning, int group) {
    MtbInfo& mtb = info.mtbInfos[type];
    mtb.uiType = uiType;
    mtb.visible = visible;
    mtb.forceReadOnly = forceReadOnly;
    mtb.positioning = positioning;
    mtb.group = group;
    if (!displayName) return;
    // Written in place, as in setDisplayName: an OverrideInfo copied out earlier sees the new
    // text, while its visibility, group and other plain fields keep their old values.
    if (mtb.displayName) *mtb.displayName = *displayName;
    else mtb.displayName = std::make_shared<std::wstring>(*displayName);
}

// Indexing the map creates the override record, whether or not the state has been added, so
// overrides may be set before or after addState.
void DesignGeometryConfigurator::setStateDisplayNameOverride(State state, const std::wstring& name) {
    setDisplayName(stateOverrides[state], name);
}

void DesignGeometryConfigurator::setStateMtbOverride(State state, kiv::ElementStatePropertyType type,
                                                     MtbInfo::eUIType uiType, const std::wstring& displayName,
                                                     bool visible, bool forceReadOnly, MtbInfo::ePositioning positioning,
                                                     int group) {
    setMtb(stateOverrides[state], type, uiType, &displayName, visible, forceReadOnly, positioning, group);
}

void DesignGeometryConfigurator::setStateMtbOverride(State state, kiv::ElementStatePropertyType type,
                                                     MtbInfo::eUIType uiType, bool visible, bool forceReadOnly,
                                                     MtbInfo::ePositioning positioning, int group) {
    setMtb(stateOverrides[state], type, uiType, nullptr, visible, forceReadOnly, positioning, group);
}

void DesignGeometryConfigurator::setElementDisplayNameOverride(kiv::DesignGeometryElementEditContext context,
                                                               const std::wstring& name) {
    setDisplayName(elementOverrides[context], name);
}

void DesignGeometryConfigurator::setElementMtbOverride(kiv::DesignGeometryElementEditContext context,
                                                       kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                                                       const std::wstring& displayName, bool visible,
                                                       bool forceReadOnly, MtbInfo::ePositioning positioning,
                                                       int group) {
    setMtb(elementOverrides[context], type, uiType, &displayName, visible, forceReadOnly, positioning, group);
}

void DesignGeometryConfigurator::setElementMtbOverride(kiv::DesignGeometryElementEditContext context,
                                                       kiv::ElementStatePropertyType type, MtbInfo::eUIType uiType,
                                                       bool visible, bool forceReadOnly,
                                                       MtbInfo::ePositioning positioning, int group) {
    setMtb(elementOverrides[context], type, uiType, nullptr, visible, forceReadOnly, positioning, group);
}

// On false, info is left as the caller passed it. On true it is replaced as a whole, with its name
// texts still shared with the stored record.
bool DesignGeometryConfigurator::getStateOverrideInfo(State state, OverrideInfo& info) const {
    const auto found = stateOverrides.find(state);
    if (found == stateOverrides.end()) return false;
    info = found->second;
    return true;
}

bool DesignGeometryConfigurator::getElementOverrideInfo(kiv::DesignGeometryElementEditContext context,
                                                        OverrideInfo& info) const {
    const auto found = elementOverrides.find(context);
    if (found == elementOverrides.end()) return false;
    info = found->second;
    return true;
}

bool DesignGeometryConfigurator::getGripsOverrideInfo(GripType gripType, const kiv::DesignGeometryElementEditContext&,
                                                      OverrideInfo& info) const {
    if (!editingContext) return false;
    const auto& contexts = editingContext->gripsContext.gripContexts;
    const auto found = std::find_if(contexts.begin(), contexts.end(),
                                    [&](const auto& context) { return context.gripType == gripType; });
    if (found == contexts.end()) return true;
    // One number from the grip context serves as both the positioning and the group of each record
    // written below.
    const int fixed = found->positioning;
    const auto set = [&](kiv::ElementStatePropertyType type, int uiType) {
        MtbInfo& mtb = info.mtbInfos[type];
        mtb.uiType = MtbInfo::eUIType(uiType);
        // A new string rather than a write through the old pointer, since the caller's info may
        // share its text with stored overrides.
        mtb.displayName = std::make_shared<std::wstring>();
        mtb.visible = true;
        mtb.forceReadOnly = false;
        mtb.positioning = MtbInfo::ePositioning(fixed);
        mtb.styleId = found->activeStyleId;
        mtb.enableDimensionLine = found->enableDimensionLine;
        mtb.dimensionLineOffset = found->dimensionLineOffset;
        mtb.group = fixed;
    };
    set(kiv::ElementStatePropertyType::Length, found->useAnnoApi ? 3 : 1);
    if (found->useAnnoApi) set(kiv::ElementStatePropertyType::Radius, 3);
    return true;
}

// Keeps the input order, which callers rely on when they take the first match. The none type works
// as "no filter" and returns the whole list.
std::vector<State> DesignGeometryConfigurator::filtered(const std::vector<State>& states,
                                                        const std::map<State, StateInfo>& table, ElementType type) {
    if (type == kiv::DesignGeom::eDesignGeomElemNone) return states;
    std::vector<State> kept;
    for (const State state : states) {
        const auto found = table.find(state);
        if (found != table.end() && found->second.elementType == type) kept.push_back(state);
    }
    return kept;
}

std::vector<State> DesignGeometryConfigurator::getStartingStates(ElementType type) {
    return filtered(startingStates, stateTable, type);
}

std::vector<State> DesignGeometryConfigurator::getContinuingStates(ElementType type) {
    return filtered(continuingStates, stateTable, type);
}

bool DesignGeometryConfigurator::isStateAllowedAfterPrevious(State state, ElementType previous) const {
    // Only a preceding line restricts what follows. A state that probe does not know also passes
    // this test, so callers check against the state lists first.
    if (previous != kiv::DesignGeom::eDesignGeomElemLine) return true;
    const std::optional<StateInfo> info = probe(state);
    // A tangent line cannot follow a line.
    return !(info && info->elementType == kiv::DesignGeom::eDesignGeomElemLine && info->forcedTangent);
}

// With no previous element the starting list alone decides: addState never puts a forced-tangent
// state there, so the tangency rule has nothing to reject.
bool DesignGeometryConfigurator::canChangeState(ElementType previous, State state) const {
    const bool first = previous == kiv::DesignGeom::eDesignGeomElemNone;
    if (!contains(first ? startingStates : continuingStates, state)) return false;
    return first || isStateAllowedAfterPrevious(state, previous);
}

// Takes the earliest added state that draws the wanted type, from the starting list for a first
// element and otherwise from the continuing list, where states barred after the previous element
// are passed over. If the continuing lines are a forced-tangent one and then a free one, a line
// after a line yields the second, and a line after an arc the first.
State DesignGeometryConfigurator::getFirstAllowedStateForElementType(ElementType previous, ElementType wanted) {
    if (previous == kiv::DesignGeom::eDesignGeomElemNone) {
        const std::vector<State> states = getStartingStates(wanted);
        return states.empty() ? kNoState : states.front();
    }
    for (const State state : getContinuingStates(wanted)) {
        if (isStateAllowedAfterPrevious(state, previous)) return state;
    }
    return kNoState;
}

State DesignGeometryConfigurator::getDefaultStartState() {
    return startingStates.empty() ? kNoState : startingStates.front();
}

// The first element is always the default start state, whatever the pattern; the pattern matters
// from the second element on. Each branch reduces to an element type and leaves the choice of
// state to getFirstAllowedStateForElementType, so the result is kNoState when no continuing state
// fits.
State DesignGeometryConfigurator::nextDefaultState(ElementType previous) {
    if (previous == kiv::DesignGeom::eDesignGeomElemNone) return getDefaultStartState();
    switch (static_cast<int>(pattern)) {
    case 1: {
        // With no starting state, the default is kNoState, which probe answers with an empty
        // result, so the branch ends in kNoState as well.
        const std::optional<StateInfo> info = probe(getDefaultStartState());
        return info ? getFirstAllowedStateForElementType(previous, info->elementType) : kNoState;
    }
    case 2: return getFirstAllowedStateForElementType(previous, previous);
    // After a line comes an arc; after anything else, a spiral included, comes a line.
    case 3:
        return getFirstAllowedStateForElementType(previous, previous == kiv::DesignGeom::eDesignGeomElemLine
                                                                ? kiv::DesignGeom::eDesignGeomElemArc
                                                                : kiv::DesignGeom::eDesignGeomElemLine);
    default: return kNoState;
    }
}

bool DesignGeometryConfigurator::getColorOverride(const std::wstring& name, kiv::Color& color) const {
    const auto found = colorOverrides.find(name);
    if (found == colorOverrides.end()) return false;
    color = found->second;
    return true;
}

// Each early return happens before the tables are touched, so a file that cannot be read leaves
// the configurator as it was.
void DesignGeometryConfigurator::initialize(const std::wstring& path) {
    if (path.empty() || !kiv::File::IsFile(path)) return;
    kiv::Dom document;
    if (!kiv::DomReaderJson::FromFilename(document, kiv::FixFilename(path), nullptr)) return;
    initializeFromConfigSettings(document);
}

// Goes to the state's overrides when state is set and to those of the edit context otherwise;
// callers with a state pass None as a context that is then not used.
void DesignGeometryConfigurator::readMtb(const kiv::Dom& record, const std::optional<State>& state,
                                         kiv::DesignGeometryElementEditContext context) {
    if (!record.isObject()) return;
    const auto type = kiv::ElementStatePropertyType(intOf(record["PropertyType"]));
    const auto uiType = MtbInfo::eUIType(intOf(record["UIType"]));
    // The file says "Hide" while the record stores visibility, hence the negation: a value that
    // reads as false by default leaves the property visible.
    const bool visible = !record["Hide"].asBool(false);
    const bool readOnly = record["ForceReadOnly"].asBool(false);
    const auto positioning = MtbInfo::ePositioning(intOf(record["Positioning"]));
    const int group = intOf(record["Group"]);
    OverrideInfo& info = state ? stateOverrides[*state] : elementOverrides[context];
    const kiv::Dom& name = record["PropertyDisplayName"];
    const std::wstring displayName = name.isString() ? kiv::Utf8ToW(name.textView()) : std::wstring();
    // The pointer is passed only for a real string, so a record without a usable name keeps an
    // earlier override instead of blanking it. The local string may go out of scope afterwards, as
    // setMtb copies the text.
    setMtb(info, type, uiType, name.isString() ? &displayName : nullptr, visible, readOnly, positioning, group);
}

void DesignGeometryConfigurator::initializeFromConfigSettings(const kiv::Dom& settings) {
    if (settings.isNull()) return;
    // Optional, to tell a member that is absent from one that reads as false or 0: without the
    // member, the current setting stays. Both are applied after the loop through their setters.
    std::optional<bool> force;
    std::optional<int> inputPatternRead;
    for (const auto& [member, value] : settings.objects()) {
        if (member == "UseAnnoAPI") {
            annoApiEnabled = value.asBool(false);
        } else if (member == "EditingContext") {
            if (value.isObject()) editingContext = std::make_shared<kiv::CDGConfig::EditingContext>(value, annoApiEnabled);
        } else if (member == "ForceClosedGeometry") {
            force = value.asBool(false);
        } else if (member == "InputPattern") {
            inputPatternRead = intOf(value);
        } else if (member == "AllowedLayoutStates") {
            for (const kiv::Dom& entry : value.array()) {
                if (!entry.isObject()) continue;
                // An unusable id becomes -1, which addState refuses. The result is ignored, so of
                // two entries for the same state the first accepted one counts and the later is
                // dropped, along with its "StartingStateOnly".
                addState(State(intOf(entry["StateType"], -1)), entry["StartingStateOnly"].asBool(false));
            }
        } else if (member == "LayoutStateOverrides") {
            for (const kiv::Dom& entry : value.array()) {
                if (!entry.isObject()) continue;
                const int state = intOf(entry["StateType"], -1);
                // The override setters accept any state, unlike addState, so the range is checked
                // here. A state that is in range but not among the allowed ones still gets its
                // overrides.
                if (state < 0 || state >= kNoState) continue;
                const kiv::Dom& name = entry["StateDisplayName"];
                if (name.isString()) setStateDisplayNameOverride(State(state), kiv::Utf8ToW(name.textView()));
                for (const kiv::Dom& record : entry["Mtbs"].array())
                    readMtb(record, State(state), kiv::DesignGeometryElementEditContext::None);
            }
        } else if (member == "Colors") {
            for (const auto& [colorName, text] : value.objects()) {
                kiv::Color color;
                // A text that does not parse adds nothing and leaves an earlier colour of that
                // name in place, whereas a text that parses replaces it.
                if (text.isString() && kiv::StringUtils::String2Color(kiv::Utf8ToW(text.textView()), color))
                    colorOverrides[kiv::Utf8ToW(colorName)] = color;
            }
        } else if (member == "ElementEditingMtbs") {
            for (const kiv::Dom& entry : value.array()) {
                if (!entry.isObject()) continue;
                // Despite the member's name, the number is read as an edit context, not as the
                // ElementType used by the state queries.
                const auto context = kiv::DesignGeometryElementEditContext(intOf(entry["ElementType"]));
                const kiv::Dom& name = entry["ElementDisplayName"];
                if (name.isString()) setElementDisplayNameOverride(context, kiv::Utf8ToW(name.textView()));
                for (const kiv::Dom& record : entry["Mtbs"].array()) readMtb(record, std::nullopt, context);
            }
        }
    }
    // A drawing must be able to start: a line does when the file gave no starting state.
    if (!continuingStates.empty() && startingStates.empty()) addState(kiv::FixedLine, true);
    if (force) setForceClosedGeometry(*force);
    // Any int can be held by this enum. With a value other than 1, 2 or 3, nextDefaultState still
    // proposes a start state but nothing after it.
    if (inputPatternRead) setInputPattern(eInputPattern(*inputPatternRead));
}

} // namespace kiv
