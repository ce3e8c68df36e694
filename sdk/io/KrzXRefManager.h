// KrzXRefManager: the manager's holder of external-reference folders. Only the list and its count
// exist: nothing registers a folder and nothing resolves a reference yet.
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
