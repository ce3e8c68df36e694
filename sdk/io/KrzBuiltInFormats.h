// The static data of the SDK's own formats: the info callbacks the built-in registration hands to
// the registry, and the version names, labels and descriptions of the two native writers, which
// the native export options and the writers read directly. All texts are static; nothing allocates.
#pragma once

#include "io/KrzFormatRegistry.h"

namespace krzsdk {

// Three index-parallel null-terminated lists of one native writer's versions, newest first.
struct KrzNativeWriterVersions {
    const char* const* names;         // "KRZ201600" ...
    const char* const* labels;        // "KRZ 2016/2017" ...
    const char* const* descriptions;  // "Compatible with ..."
    int count;                        // entries before the terminating null
};

const KrzNativeWriterVersions& KrzGetNativeWriterV7Versions() noexcept;
const KrzNativeWriterVersions& KrzGetNativeWriterV6Versions() noexcept;

// File kind codes of the native writers, and the one of each native writer entry's sub-index
// (0 binary, 1 ASCII, 2 encrypted); -1 for any other sub-index.
enum KrzNativeFileKind : int { KrzFileKindAscii = 0, KrzFileKindBinary = 1, KrzFileKindEncrypted = 2 };
int KrzNativeFileKindForSubIndex(int subIndex) noexcept;

// Info callbacks, one per built-in format, in registration order.
void* KrzNativeReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzDxfReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzObjReaderInfo(std::int32_t request, std::uint32_t index);
void* Krz3dsReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzColladaReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzAlembicReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzBvhReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzHtrReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzTrcReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzAsfReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzAmcReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzC3dReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzAoaReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzMcdReaderInfo(std::int32_t request, std::uint32_t index);
void* KrzZipReaderInfo(std::int32_t request, std::uint32_t index);

void* KrzNativeWriterV7Info(std::int32_t request, std::uint32_t index);
void* KrzNativeWriterV6Info(std::int32_t request, std::uint32_t index);
void* KrzDxfWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzObjWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzColladaWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzBvhWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzHtrWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzTrcWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzAsfWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzAmcWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzC3dWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzAoaWriterInfo(std::int32_t request, std::uint32_t index);
void* KrzMcdWriterInfo(std::int32_t request, std::uint32_t index);

} // namespace krzsdk
