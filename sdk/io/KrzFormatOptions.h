// The options builders of the built-in formats: each adds its format's group and options, with
// their defaults, to a settings tree. Every builder has the registry's builder shape (settings,
// the registry entry it belongs to, which it ignores) and answers whether its group exists
// afterwards. A missing parent group ends a builder quietly; running one again adds nothing twice.
#pragma once

namespace krzsdk {

class KrzIOSettings;

bool KrzNativeReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzNativeWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzDxfReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzDxfWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzObjReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzObjWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool Krz3dsReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool Krz3dsWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzColladaWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
// The COLLADA, Alembic and zip readers add nothing.
bool KrzNoFormatOptions(KrzIOSettings* settings, void* entry) noexcept;
// The shared motion-capture groups; the C3D, AOA and MCD formats use these alone.
bool KrzMotionBaseReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzMotionBaseWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
// Each runs the motion base builder of its direction first.
bool KrzBvhReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzBvhWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzHtrReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzHtrWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzTrcReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzTrcWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzAsfReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzAsfWriterOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzAmcReaderOptions(KrzIOSettings* settings, void* entry) noexcept;
bool KrzAmcWriterOptions(KrzIOSettings* settings, void* entry) noexcept;

} // namespace krzsdk
