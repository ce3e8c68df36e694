// The words and value rules of version 7 shading records that the readers and writers share with
// their tests: texture alpha-source words, the clamps of layered-texture layers, the legacy
// material values older readers expect, and the thumbnail image step (safe for untrusted files:
// no image is sized beyond the bytes its record holds).
#pragma once

#include "foundation/math/KrzVector.h"

#include <cstdint>

namespace krzsdk {

class KrzFieldFile;
class KrzStatus;
class KrzSurfaceMaterial;
class KrzThumbnail;
enum class KrzTextureAlphaSource : std::int32_t;

// "None", "RGB_Intensity", "Alpha_Black"; other values write "None" and other words (compared
// byte for byte) read as None.
const char* KrzV7AlphaSourceWord(KrzTextureAlphaSource source) noexcept;
KrzTextureAlphaSource KrzV7AlphaSourceFromWord(const char* word) noexcept;

// A blend mode read from a file: negative values and those not below 31 become 5 (normal).
std::int32_t KrzV7ReadBlendMode(std::int32_t value) noexcept;
// A layer alpha read from a file, clamped to [0, 1]; NaN becomes 0.
double KrzV7ReadLayerAlpha(double value) noexcept;

// The values of the legacy material properties ("Emissive" ... "Reflectivity") of a Lambert or
// Phong material; the Phong-only ones are set when `phong` is.
struct KrzV7LegacyMaterialValues {
    KrzVectorTemplate3<double> emissive{};
    KrzVectorTemplate3<double> ambient{};
    KrzVectorTemplate3<double> diffuse{};
    KrzVectorTemplate3<double> specular{};
    double shininess = 0.0;
    double opacity = 0.0;
    double reflectivity = 0.0;
    bool phong = false;
};
// False for a material that is not a Lambert (or Phong) material.
bool KrzV7ComputeLegacyMaterialValues(const KrzSurfaceMaterial& material, KrzV7LegacyMaterialValues& out) noexcept;
// Older files' legacy properties, where the material has them, back into its colours and factors.
void KrzV7FoldLegacyMaterialValues(KrzSurfaceMaterial& material) noexcept;

// The thumbnail's size code and pixels from the open record ("ImageData", at most the image's byte
// count, zeros after it). A custom size is taken from the thumbnail's "CustomWidth" and
// "CustomHeight"; sides of 0 or less, more than 2^31 - 1 bytes, or fewer bytes in "ImageData" than
// the image needs leave no image and report code 3 on the status (may be null). False then.
bool KrzV7ApplyThumbnailImage(KrzFieldFile& file, KrzThumbnail& thumbnail, std::int32_t size, KrzStatus* status) noexcept;

} // namespace krzsdk
