/*
 * Orders effects field by field, cheapest distinction not being the aim but a consistent order:
 * name, textures, colours, shininess, then opacity. The first field that differs decides.
 */
#include "Quv_VisAPI/EffectDefinition.h"

#include <cmath>
#include <functional>
#include <tuple>

namespace kiv {
namespace {

// -1, 0 or 1; NaN after every number and equal to NaN, so the order stays strict weak.
int compareFloat(float a, float b)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    // With plain < alone, NaN would be equivalent to both 1 and 2 although 1 < 2, which breaks
    // ordered containers.
    if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool textureLess(const EffectDefinition::TextureDef& a, const EffectDefinition::TextureDef& b)
{
    const auto fields = [](const EffectDefinition::TextureDef& t) {
        return std::tie(t.path, t.addressModeU, t.addressModeV, t.addressModeW, t.maxAnisotropy, t.type, t.flags);
    };
    if (fields(a) != fields(b)) return fields(a) < fields(b);
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    return std::less<const IImage*>()(a.image.get(), b.image.get());
}

} // namespace

bool operator<(const EffectDefinition& a, const EffectDefinition& b)
{
    if (a.name != b.name) return a.name < b.name;
    if (a.textures.size() != b.textures.size()) return a.textures.size() < b.textures.size();
    for (std::size_t i = 0; i < a.textures.size(); ++i) {
        if (textureLess(a.textures[i], b.textures[i])) return true;
        // Both directions are tested because only when neither is less are the textures equivalent
        // and the next pair decides.
        if (textureLess(b.textures[i], a.textures[i])) return false;
    }
    const auto colors = [](const EffectDefinition& e) { return std::tie(e.diffuse, e.ambient, e.specular, e.emissive); };
    if (colors(a) != colors(b)) return colors(a) < colors(b);
    if (const int shininess = compareFloat(a.shininess, b.shininess); shininess != 0) return shininess < 0;
    return compareFloat(a.opacity, b.opacity) < 0;
}

} // namespace kiv
