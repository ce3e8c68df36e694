// kiv::EffectSet: the host's registry of effects shared by the meshes of a model. Stand-in for the
// Quv_TileCache effect set: RegisterEffect keeps one copy per distinct effect (equivalence under
// EffectDefinition::operator<) and returns a pointer that stays valid as long as the set. No styles,
// no shader compilation, no look-up by name.
#pragma once

#include "Quv_VisAPI/EffectDefinition.h"

#include <cstddef>
#include <set>

namespace kiv {

class EffectSet {
public:
    using const_iterator = std::set<EffectDefinition>::const_iterator;

    // The set's copy of `effect`: the one registered before when an equivalent effect was.
    const EffectDefinition* RegisterEffect(const EffectDefinition& effect)
    {
        return &*m_effects.insert(effect).first;
    }

    std::size_t size() const { return m_effects.size(); }
    bool empty() const { return m_effects.empty(); }
    const_iterator begin() const { return m_effects.begin(); }
    const_iterator end() const { return m_effects.end(); }

private:
    std::set<EffectDefinition> m_effects;  // nodes never move: registered pointers stay valid
};

} // namespace kiv
