// KrzXRefManager: resolves external references (media and referenced documents) of one manager
// against the folders registered with it. It lives inside the manager from construction on.
#pragma once

#include "foundation/KrzArray.h"

namespace krzsdk {

class KrzXRefManager {
public:
    KrzXRefManager() noexcept = default;
    ~KrzXRefManager() { mProjects.Free(); }
    KrzXRefManager(const KrzXRefManager&) = delete;
    KrzXRefManager& operator=(const KrzXRefManager&) = delete;

    int GetUrlCount() const noexcept { return mProjects.GetCount(); }

private:
    KrzArray<void*> mProjects;
};

} // namespace krzsdk
