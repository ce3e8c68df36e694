/*
 * Keeps one table of check states for the whole process and announces changes to it. Every access
 * to the table takes the mutex, while the signal is emitted outside it. A state lives until it is
 * overwritten or, at model-session level, cleared; after that, readers get their own default
 * again.
 */
#include "FeaturePropertySystem/FeaturePropertySystemCheckboxStateSerializer.h"

namespace kiv {

FeaturePropertySystemCheckboxStateSerializer& FeaturePropertySystemCheckboxStateSerializer::Instance() {
    // Built on the first call; the language makes this initialization happen once even when
    // threads race for it.
    static FeaturePropertySystemCheckboxStateSerializer instance;
    return instance;
}

FeaturePropertySystemCheckboxStateSerializer::FeaturePropertySystemCheckboxStateSerializer() = default;

FeaturePropertySystemCheckboxStateSerializer::~FeaturePropertySystemCheckboxStateSerializer() {
    signalCheckboxStateChanged.disconnect_all(true);
}

void FeaturePropertySystemCheckboxStateSerializer::setCheckboxState(const std::string& name,
                                                                    const SerializationLevel& level,
                                                                    const kiv::Dom& context, const bool& checked,
                                                                    bool force) {
    // Copies: the arguments may live in the table or in a receiver's state.
    const std::string key = name;
    const SerializationLevel newLevel = level;
    const bool newState = checked;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The lookup inserts a missing name as level 0, unchecked. Setting exactly that state
        // without force therefore sends no signal, yet hasCheckBoxInitialized returns true
        // afterwards.
        State& state = checkboxStates[key];
        // A change of level alone is enough to store and signal, even when the flag stays the
        // same.
        if (!force && state.level == newLevel && state.checked == newState) return;
        state.level = newLevel;
        state.checked = newState;
    }
    // The mutex is not recursive, so a receiver calling getCheckboxState from here would deadlock
    // if the lock were still held.
    signalCheckboxStateChanged.emit(key, context, newState);
}

bool FeaturePropertySystemCheckboxStateSerializer::getCheckboxState(const std::string& name,
                                                                    const bool& defaultState) {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = checkboxStates.find(name);
    return found == checkboxStates.end() ? defaultState : found->second.checked;
}

bool FeaturePropertySystemCheckboxStateSerializer::hasCheckBoxInitialized(const std::string& name) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return checkboxStates.count(name) != 0;
}

void FeaturePropertySystemCheckboxStateSerializer::clearModelSessionCheckboxes() {
    const std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(checkboxStates,
                  [](const auto& entry) { return entry.second.level == eSerializationLevelModelSession; });
}

} // namespace kiv
