// kiv::KivSurfaceMaterialTranslator: a scene SDK surface material as a host effect definition: four
// colours, opacity, shininess, up to five textures (diffuse, bump, normal map, specular,
// transparency) found through the asset library manager's search paths, and the UV transform of
// the diffuse texture. Textures that cannot be found are dropped with a log line; a diffuse image
// with unwanted transparency gets an opaque in-memory copy ("_rgb"), a specular image one channel
// ("_specular.dds"). kiv::KrzTextureCache is the scene walker's per-walk cache of texture images,
// handed through untouched. No state; the calling thread.
#pragma once

#include "Quv_Image/IImage.h"
#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "ymraassetapi/AssetApi.h"

#include <map>
#include <memory>
#include <string>

namespace krzsdk {
class KrzFileTexture;
class KrzSurfaceMaterial;
class KrzTexture;
} // namespace krzsdk

namespace kiv {

class KrzTextureCache {
public:
    // Images by resolved path.
    std::map<std::wstring, std::shared_ptr<const IImage>> images;
};

class KivSurfaceMaterialTranslator {
public:
    KivSurfaceMaterialTranslator() = default;
    KivSurfaceMaterialTranslator(const KivSurfaceMaterialTranslator&) = default;
    KivSurfaceMaterialTranslator& operator=(const KivSurfaceMaterialTranslator&) = default;
    KivSurfaceMaterialTranslator& operator=(KivSurfaceMaterialTranslator&&) = default;

    // `uvMatrix` receives the diffuse file texture's UV transform and stays as it was without one.
    // A null material gives the default definition; a null manager resolves no texture.
    static EffectDefinition TranslateMaterial(Mat<4, float>& uvMatrix, krzsdk::KrzSurfaceMaterial* material,
                                              brunvale::platform::assets::IAssetLibraryManager* manager,
                                              KrzTextureCache* textureCache);

    // The file texture a property of the material selects: the last texture connected to it decides
    // (a file texture itself, a layered texture its first file texture, with a warning; any other
    // texture none). Null without the property.
    static krzsdk::KrzFileTexture* findKrzTexture(krzsdk::KrzSurfaceMaterial* material, const char* propertyName);
    // The resolved path of the property's texture (empty when there is none or it is not found, the
    // latter logged) and the texture's wrap modes on `texture`.
    static std::wstring discoverTexture(krzsdk::KrzSurfaceMaterial* material, const char* propertyName,
                                        brunvale::platform::assets::IAssetLibraryManager* manager,
                                        EffectDefinition::TextureDef& texture);
    // The UV transform of a texture's "Translation", "Rotation" (degrees) and "Scaling", which maps
    // v to 1 - v at the defaults.
    static Mat<4, float> textureUVTransform(const krzsdk::KrzTexture* texture);
};

} // namespace kiv
