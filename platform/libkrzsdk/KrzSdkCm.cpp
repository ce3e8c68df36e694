#include "libkrzsdk/KrzSdkCm.h"

#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"

namespace krzsdk_cm_wend {

KString GetTempName(const char* folder, const char* prefix)
{
    const krzsdk::KrzString name =
        krzsdk::KrzGetTempFileName(folder != nullptr && folder[0] != '\0' ? folder : nullptr, prefix != nullptr ? prefix : "");
    return KString(name.Text());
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
