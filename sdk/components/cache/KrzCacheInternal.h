// Helpers shared by the sources of KrzCache and the conversions; not part of the public headers.
#pragma once

#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"

namespace krzsdk {

class KrzPc2CacheIO;

namespace detail {

void CacheClear(KrzStatus* status) noexcept;
void CacheFail(KrzStatus* status, const char* message) noexcept;
void CacheCode(KrzStatus* status, KrzStatusCode code) noexcept;
KrzString CacheForwardSlashes(const KrzString& text);
// A PC2 object made and released through the SDK's allocation hooks.
KrzPc2CacheIO* CacheNewPc2() noexcept;
void CacheDeletePc2(KrzPc2CacheIO* file) noexcept;

} // namespace detail
} // namespace krzsdk
