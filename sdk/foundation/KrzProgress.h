// KrzProgress: the progress reporter that readers and writers advance during an import or export.
// Without a callback its fields are guarded by a spin lock so another thread may poll GetProgress;
// with a callback, reports run on the advancing thread and a callback returning false cancels.
// The callback is fixed for the length of a run (BeginRun ... EndRun, one import or export), so
// the advancing thread never sees it change: whether the lock is taken, and what the callback
// and its user data are, stay as they were when the run began.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzSync.h"

#include <atomic>

namespace krzsdk {

// Receives the percent (0-100) and the status text; false asks to cancel.
using KrzProgressCallback = bool (*)(void* userData, float percent, const char* statusText);

class KrzProgress {
public:
    KrzProgress() noexcept;
    ~KrzProgress();
    KrzProgress(const KrzProgress&) = delete;
    KrzProgress& operator=(const KrzProgress&) = delete;

    // Values not greater than 0 set 0.
    void SetTotal(float total) noexcept;
    // percent clamped to 0-100 (NaN counts as 100); returns the fraction percent / 100.
    float SetStep(float percent) noexcept;
    // False, nothing changed, while a run is on.
    bool SetCallback(KrzProgressCallback callback, void* userData) noexcept;
    // Called by the thread that starts the run, before the run's work begins anywhere; EndRun
    // by the thread that did the work, after its last report.
    void BeginRun() noexcept { mRunning.store(true); }
    void EndRun() noexcept { mRunning.store(false); }
    bool IsRunning() const noexcept { return mRunning.load(); }
    // Adds delta (the value stays within 0 ... total) and sets the status text; reports once the
    // value has moved more than step x total past the last report. Nothing once cancelled.
    void Update(float delta, const char* statusText) noexcept;
    void Reset() noexcept;
    void Cancel() noexcept;
    bool IsCancelled() const noexcept { return mCancelled.load(); }
    // current / total x 100 within 0-100 (100 when undefined, as with total 0).
    float GetPercent() noexcept;
    // As GetPercent; also copies the status text when outText is non-null.
    float GetProgress(KrzString* outText) noexcept;
    // Value and last report at the total, status text set, then Report.
    bool Complete(const char* statusText) noexcept;
    // True without a callback, else the callback's answer.
    bool Report() noexcept;
    // The spin lock; taken only while no callback is set.
    void Lock() noexcept;
    void Unlock() noexcept;

private:
    float PercentLocked() const noexcept;

    KrzSpinLock* mLock;
    float mCurrent = 0.0f;
    float mLastReported = 0.0f;
    float mTotal = 100.0f;
    float mStep = 0.01f;
    KrzString mStatusText;
    std::atomic<KrzProgressCallback> mCallback{nullptr};
    void* mUserData = nullptr;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mRunning{false};
};

} // namespace krzsdk
