/*
 * Forwards temporary-name, extension and relative-path calls to the krzsdk functions and copies
 * their text results into KString. The calls share no state, and failures reach the caller as an
 * empty text.
 */
#include "libkrzsdk/KrzSdkCm.h"

#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"

namespace krzsdk_cm_wend {

KString GetTempName(const char* folder, const char* prefix)
{
    const krzsdk::KrzString place = folder != nullptr && folder[0] != '\0' ? krzsdk::KrzString(folder) : krzsdk::KrzGetTempPath();
    // Without a temporary folder there is nowhere to reserve a name, so nothing is created.
    if (place.IsEmpty()) return KString();
    return KString(krzsdk::KrzGetTempFileName(place.Text(), prefix != nullptr ? prefix : "").Text());
}

KString ChangeFileExtension(const char* path, const char* extension)
{
    return KString(krzsdk::KrzPathChangeExtension(path != nullptr ? path : "", extension != nullptr ? extension : "").Text());
}

bool GetIsRelativePath(const char* path) { return krzsdk::KrzPathIsRelative(path); }

KString GetRelativeFilePath(const char* fromFolder, const char* toPath)
{
    if (fromFolder == nullptr || toPath == nullptr) return KString();
    return KString(krzsdk::KrzPathGetRelativePath(fromFolder, toPath).Text());
}

} // namespace krzsdk_cm_wend
