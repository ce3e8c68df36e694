/*
 * Repeats a read with its allocation request 0, 1, 2 and so on failing, until a run gets by
 * without an injected failure. Each run has its own target scene and its own guard, whose reset
 * makes the failure count belong to that run alone.
 */
#include "KrzShortMemoryReads.h"

#include "KrzDocumentCompare.h"
#include "KrzTestAllocHooks.h"
#include "foundation/KrzStatus.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

namespace krztest {

KrzShortMemoryReadResult KrzExpectWholeOrShortMemory(krzsdk::KrzManager* manager, krzsdk::KrzScene* whole,
                                                     const std::function<bool(krzsdk::KrzScene*, krzsdk::KrzStatus&)>& read)
{
    KrzShortMemoryReadResult result;
    for (int index = 0; index < 100000 && !result.completed; ++index) {
        KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
        krzsdk::KrzScene* copy = nullptr;
        {
            KrzAllocFailurePause pause;
            copy = krzsdk::KrzScene::Create(manager, whole->GetName());
        }
        KrzTestAllocHooks::FailNth(index);
        krzsdk::KrzStatus status;
        const bool ok = read(copy, status);
        // No injected failure means the read made at most index requests: one that makes 3
        // completes at index 3.
        result.completed = KrzTestAllocHooks::Counts().injectedFailures == 0;
        // Disarmed before the comparison, so that allocations made there are not refused.
        KrzTestAllocHooks::StopFailing();
        if (ok) {
            EXPECT_EQ(CompareDocuments(whole, copy), "") << index;
        } else {
            ++result.failed;
            EXPECT_EQ(status.code, krzsdk::KrzStatusCode::InsufficientMemory) << index << " " << status.Message();
        }
        copy->Destroy(true);
    }
    return result;
}

} // namespace krztest
