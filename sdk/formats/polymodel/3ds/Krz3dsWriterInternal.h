// Helpers shared by the 3DS writer's sources. Not part of the writer's public header.
#pragma once

#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsWriter.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"
#include "geometry/KrzLayerElementArray.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

class KrzNode;
class KrzNodeAttribute;

namespace detail3ds {

inline constexpr double kInchesPerCentimetre = 0.393700787;
inline constexpr std::int32_t kReadingOrWritingFile = 7;

// Points and translations go from the scene's Y-up axes to the file's Z-up ones.
inline void ToFileAxes(const KrzVector4& v, float out[3]) noexcept
{
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(-v.z);
    out[2] = static_cast<float>(v.y);
}

inline bool BeginsWith(const char* text, const char* prefix) noexcept
{
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Every value of a layer-element array (none for null), read through one borrowed buffer; false
// when memory is short.
template <typename T>
bool ReadAll(KrzLayerElementArrayTemplate<T>* array, KrzArray<T>& out) noexcept
{
    out.Free();
    const int count = array ? array->Count() : 0;
    if (count <= 0) return true;
    if (!out.Resize(count)) return false;
    void* buffer = array->GetLocked(KrzLayerElementArray::ReadAccess);
    if (!buffer) {
        for (int i = 0; i < count; ++i) out[i] = array->GetAt(i);
        return true;
    }
    std::memcpy(&out[0], buffer, sizeof(T) * static_cast<std::size_t>(count));
    array->Release(buffer);
    return true;
}

// True for the kinds the file writes as objects of their own (mesh, NURBS, patch, light,
// camera); other parents are written as dummies.
bool IsWrittenKind(const KrzNodeAttribute* attribute) noexcept;

} // namespace detail3ds
} // namespace krzsdk
