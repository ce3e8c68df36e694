// The words of version 7 "Model" records (shading-mode characters, culling words) and the camera
// map of the scene's camera switcher, which the model and node-attribute records share with their
// tests. Nothing here touches a file.
#pragma once

#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

class KrzCamera;
class KrzCameraSwitcher;

// Shading modes 1-5 as "W", "F", "Y", "T", "U"; '\0' (no field) for any other mode. Any other
// character reads as mode 0.
char KrzV7ShadingModeChar(std::int32_t mode) noexcept;
std::int32_t KrzV7ShadingModeFromChar(char c) noexcept;
// 0 "CullingOff", 1 "CullingOnCCW", 2 "CullingOnCW"; other modes write "CullingOff", other words
// (and null) read as 0.
const char* KrzV7CullingWord(std::int32_t mode) noexcept;
std::int32_t KrzV7CullingFromWord(const char* word) noexcept;

// One entry per switcher name: the 1-based position of the first camera of that exact name (an
// unnamed camera goes by its first node's name), -1 when none. False when memory is short.
bool KrzV7BuildCameraIndexMap(const KrzCameraSwitcher& switcher, const KrzArray<KrzCamera*>& cameras,
                              KrzArray<std::int32_t>& map) noexcept;

} // namespace krzsdk
