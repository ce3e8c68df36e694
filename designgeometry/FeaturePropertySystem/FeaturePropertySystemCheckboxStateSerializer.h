// kiv::FeaturePropertySystemCheckboxStateSerializer: the process-wide store of the check states
// of checkable context-menu entries, by name, each with its level. Every stored change is
// announced through signalCheckboxStateChanged (name, context, state), emitted after the table's
// lock is released, so receivers may call back in. Safe to call from several threads.
#pragma once

#include "FeaturePropertySystem/Signals.h"
#include "Quv_Json/Dom.h"

#include <map>
#include <mutex>
#include <string>

namespace kiv {

// 1: the model session (dropped by clearModelSessionCheckboxes); other levels are the host's.
enum SerializationLevel : int {
    eSerializationLevelNone = 0,
    eSerializationLevelModelSession = 1,
};

class FeaturePropertySystemCheckboxStateSerializer {
public:
    static FeaturePropertySystemCheckboxStateSerializer& Instance();

    FeaturePropertySystemCheckboxStateSerializer(const FeaturePropertySystemCheckboxStateSerializer&) = delete;
    FeaturePropertySystemCheckboxStateSerializer& operator=(const FeaturePropertySystemCheckboxStateSerializer&) = delete;

    // Stores and signals; without `force` a state equal in level and flag to the stored one (a
    // missing one counts as level 0, unchecked) is not signalled.
    void setCheckboxState(const std::string& name, const SerializationLevel& level, const kiv::Dom& context,
                          const bool& checked, bool force);
    // The stored state, or `defaultState` when none is stored.
    bool getCheckboxState(const std::string& name, const bool& defaultState);
    bool hasCheckBoxInitialized(const std::string& name) const;
    // Erases every state of level 1, silently.
    void clearModelSessionCheckboxes();

    signals::signal<void(const std::string&, const kiv::Dom&, const bool&)> signalCheckboxStateChanged;

private:
    struct State {
        SerializationLevel level = eSerializationLevelNone;
        bool checked = false;
    };

    FeaturePropertySystemCheckboxStateSerializer();
    ~FeaturePropertySystemCheckboxStateSerializer();

    mutable std::mutex mutex;
    std::map<std::string, State> checkboxStates;
};

} // namespace kiv
