// KrzDataType: the handle of a named data type (the property type word of scene files and its
// value type code), itself the root of a property table; and the process-wide registry of data
// types filled by the first manager and emptied by the last. Every failed look-up answers the
// undefined data type {null, -1}, whose type code is 0 and whose name is the empty text.
#pragma once

#include "foundation/KrzTypeCode.h"
#include "objects/KrzPropertyRef.h"

#include <cstdint>

namespace krzsdk {

class KrzDataType : public KrzPropertyRef {
public:
    // The undefined data type.
    constexpr KrzDataType() noexcept = default;
    // Wraps a data type's root handle (for example what a property reports as its data type).
    constexpr explicit KrzDataType(const KrzPropertyRef& root) noexcept : KrzPropertyRef(root) {}
    // Builds a new table named `name` with the type code. Undefined when memory is short.
    KrzDataType(const char* name, KrzTypeCode typeCode) noexcept;
    // Builds a new table named `name` that takes its type code from `base`.
    KrzDataType(const char* name, const KrzDataType& base) noexcept;

    // Releases the table; the handle becomes undefined. Handles copied before dangle. A table the
    // registry holds is not released (nothing happens): the registry releases it when emptied.
    void Destroy() noexcept;

    KrzTypeCode GetType() const noexcept { return KrzPropertyRef::GetType(); }
    const char* GetName() const noexcept { return KrzPropertyRef::GetName(); }

    // The registered data type that represents a type code ("Enum" for 17 and -17); undefined for
    // codes without one and before registration.
    static KrzDataType FromTypeCode(KrzTypeCode typeCode) noexcept;

    // The type name recorded for a property of this data type that is not animatable: the name
    // listed for this very data type, else the first one listed for its type code, else "unknown".
    const char* GetStorageName() const noexcept;
    // The same name under the older readers' word for it.
    const char* GetLegacyTypeName() const noexcept { return GetStorageName(); }
};

// The built-in data types in registration order; the value is the index in the registry list.
enum class KrzBuiltInDataType : std::int32_t {
    Byte, UByte, Short, UShort, UInteger, LongLong, ULongLong, HalfFloat, Bool, Integer, Float,
    Number, Vector2, Vector, Vector4, Matrix, Enum, StringList, Time, TimeCode, Reference, KString,
    CharPtr, Action, Event, Compound, Blob, Distance, DateTime, Color, ColorAndAlpha, Object,
    ReferenceProperty, Real, Translation, Rotation, Scaling, Quaternion, LclTranslation, LclRotation,
    LclScaling, LclQuaternion, MatrixTransformation, MatrixTranslation, MatrixRotation, MatrixScaling,
    Emissive, EmissiveFactor, Ambient, AmbientFactor, Diffuse, DiffuseFactor, NormalMap, Bump,
    Transparent, TransparencyFactor, Specular, SpecularFactor, Shininess, Reflection,
    ReflectionFactor, Displacement, VectorDisplacement, UnknownFactor, UnknownTexture, Url, XRefUrl,
    LayerElementUndefined, LayerElementNormal, LayerElementBinormal, LayerElementTangent,
    LayerElementMaterial, LayerElementTexture, LayerElementPolygonGroup, LayerElementUV,
    LayerElementVertexColor, LayerElementSmoothing, LayerElementCrease, LayerElementHole,
    LayerElementUserData, LayerElementVisibility, Intensity, ConeAngle, Fog, Shape, FieldOfView,
    FieldOfViewX, FieldOfViewY, OpticalCenterX, OpticalCenterY, Roll, CameraIndex, TimeWarp,
    Visibility, VisibilityInheritance, TranslationUV, ScalingUV, TextureRotation, HSB, Orientation,
    LookAt, Occlusion, Weight, IKReachTranslation, IKReachRotation, Presets, Statistics, Units,
    Warning, Web, TextLine, Alias,
    Count
};

// The handle registration stored for a built-in name; undefined before registration, after the
// registry was emptied and for an index outside the enumeration.
const KrzDataType& KrzGetBuiltInDataType(KrzBuiltInDataType which) noexcept;

// Registry. Not synchronised: registration and look-ups must not overlap.

// Registers every built-in data type in order; true when all of them are in the registry.
bool KrzRegisterDataTypes() noexcept;
// Destroys every registered table in registration order and empties the list and the name index;
// the built-in handles become undefined again.
void KrzUnregisterDataTypes() noexcept;
// Registers a new data type. A name already known (in any case, or a legacy name) adds nothing and
// answers a new data type named and typed as asked that is not registered: the caller owns it and
// releases it with Destroy. Undefined when memory is short (nothing is left behind).
KrzDataType KrzAddDataType(const char* name, KrzTypeCode typeCode) noexcept;
std::int32_t KrzGetDataTypeCount() noexcept;
// The entry at an index in registration order; undefined outside 0 to count minus 1.
KrzDataType KrzGetDataType(std::int32_t index) noexcept;
// By name regardless of case, then by the legacy names of older files (byte for byte).
KrzDataType KrzGetDataTypeFromName(const char* name) noexcept;

} // namespace krzsdk
