// The manager's option-tree builders. The trees and the format options are built by the I/O
// layer, which the object model reaches only through objects/detail/KrzSdkSetup.h.
#include "objects/KrzManager.h"

#include "objects/detail/KrzSdkSetup.h"

namespace krzsdk {

void KrzManager::FillIOSettings(KrzIOSettings* settings, bool import) noexcept
{
    if (settings) KrzFillStandardIOSettings(settings, import);
}

void KrzManager::AddReaderOptions(KrzIOSettings* settings) noexcept
{
    if (settings) KrzBuildReaderOptions(this, settings);
}

void KrzManager::AddWriterOptions(KrzIOSettings* settings) noexcept
{
    if (settings) KrzBuildWriterOptions(this, settings);
}

} // namespace krzsdk
