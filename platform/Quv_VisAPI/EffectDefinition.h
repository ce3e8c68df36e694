// kiv::EffectDefinition: the host's material description (name, textures, four colours, the
// opacity and the shininess). Stand-in for the Quv_VisAPI type: values only; it loads no texture and knows no
// shader. A texture names its file, or carries its image when it exists only in memory. operator<
// is a strict weak order over every field (NaN shininess sorts after numbers; in-memory images by
// identity), so effects can key ordered containers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class IImage;

struct EffectDefinition {
    // Red, green, blue, alpha.
    using Color = std::array<std::uint8_t, 4>;

    struct TextureDef {
        std::wstring path;
        // Values of the host's texture address-mode enumeration, kept as given.
        std::uint32_t addressModeU = 0;
        std::uint32_t addressModeV = 0;
        std::uint32_t addressModeW = 0;
        // The sampler's largest anisotropy (0: the device's default filtering).
        std::uint32_t maxAnisotropy = 0;
        // The host's texture kind: 0 diffuse (the standard colour texture), 1 specular, 2 bump,
        // 3 normal map, 4 transparency.
        std::uint32_t type = 0;
        // Bits of the host's own about how the texture is used.
        std::uint32_t flags = 0;
        // Set when the texture exists only in memory.
        std::shared_ptr<const IImage> image;

        friend bool operator==(const TextureDef&, const TextureDef&) = default;
    };

    std::wstring name;
    std::vector<TextureDef> textures;
    Color diffuse{};
    Color ambient{};
    Color specular{};
    Color emissive{};
    float shininess = 0.0f;
    // 1 opaque, 0 fully transparent.
    float opacity = 1.0f;

    // The index of the first texture of that kind, -1 when there is none.
    int findTexture(std::uint32_t textureType) const
    {
        for (std::size_t i = 0; i < textures.size(); ++i)
            if (textures[i].type == textureType) return static_cast<int>(i);
        return -1;
    }

    friend bool operator<(const EffectDefinition& a, const EffectDefinition& b);
    // Equivalence under operator< (so equal NaN shininess values compare equal).
    friend bool operator==(const EffectDefinition& a, const EffectDefinition& b)
    {
        return !(a < b) && !(b < a);
    }
};

} // namespace kiv
