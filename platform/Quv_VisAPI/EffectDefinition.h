// kiv::EffectDefinition: the host's material description (name, textures, four colours and the
// shininess). Stand-in for the Quv_VisAPI type: values only; it loads no texture and knows no
// shader. operator< is a strict weak order over every field (NaN shininess sorts after numbers),
// so effects can key ordered containers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct EffectDefinition {
    // Red, green, blue, alpha.
    using Color = std::array<std::uint8_t, 4>;

    struct TextureDef {
        std::wstring path;
        // Values of the host's texture address-mode enumeration, kept as given.
        std::uint32_t addressModeU = 0;
        std::uint32_t addressModeV = 0;

        friend bool operator==(const TextureDef&, const TextureDef&) = default;
    };

    std::wstring name;
    std::vector<TextureDef> textures;
    Color diffuse{};
    Color ambient{};
    Color specular{};
    Color emissive{};
    float shininess = 0.0f;

    friend bool operator<(const EffectDefinition& a, const EffectDefinition& b);
    // Equivalence under operator< (so equal NaN shininess values compare equal).
    friend bool operator==(const EffectDefinition& a, const EffectDefinition& b)
    {
        return !(a < b) && !(b < a);
    }
};

} // namespace kiv
