// The options builders of the built-in formats: each adds its format's group and options, with
// their defaults, to a settings tree. Every builder has the registry's builder shape (settings,
// the registry entry it belongs to, which it ignores) and answers whether its group exists
// afterwards. A missing parent group ends a builder quietly; running one again adds nothing twice.
#pragma once

namespace krzsdk {

class KrzIOSettings;

bool KrzNativeReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzNativeWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzDxfReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzDxfWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzObjReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzObjWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool Krz3dsReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzColladaWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
// The COLLADA, Alembic and zip readers add nothing.
bool KrzNoFormatOptions(KrzIOSettings* settings, const void* entry) noexcept;
// The shared motion-capture groups; the C3D, AOA and MCD formats use these alone.
bool KrzMotionBaseReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzMotionBaseWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
// Each runs the motion base builder of its direction first.
bool KrzBvhReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzBvhWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzHtrReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzHtrWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzTrcReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzTrcWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzAsfReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzAsfWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzAmcReaderOptions(KrzIOSettings* settings, const void* entry) noexcept;
bool KrzAmcWriterOptions(KrzIOSettings* settings, const void* entry) noexcept;

// Runs the builders of the built-in readers (or writers) in the order of the built-in format
// tables, each given a null entry. Stands in for the registry's option loop until the registry
// holds the built-in entries.
void KrzRunBuiltInReaderOptions(KrzIOSettings* settings) noexcept;
void KrzRunBuiltInWriterOptions(KrzIOSettings* settings) noexcept;

} // namespace krzsdk
