// kiv::FeatureToggles: the host's feature switches, asked by group name and number. Stand-in
// for the Quv_Platform module as a test double: every toggle is off until a test sets it
// (thread-safe); no configuration files, no remote flags.
#pragma once

#include <string>

namespace kiv {

class FeatureToggles {
public:
    // Toggle family of the alignment tools.
    enum class CDG : int {};

    static FeatureToggles& instance();

    template <typename Family>
    static std::string featureName();

    bool isEnabled(const std::string& group, int number) const;
    void setEnabled(const std::string& group, int number, bool enabled);
    void reset();

private:
    FeatureToggles() = default;
};

template <>
inline std::string FeatureToggles::featureName<FeatureToggles::CDG>() {
    return "CDG";
}

} // namespace kiv
