/*
 * Tracks how far a run has come and reports it in one of two ways. Without a callback, a spin lock
 * guards the value and status text so that another thread can poll them; with a callback, no lock
 * is taken and Update calls it after enough progress. A false answer from the callback in Update,
 * or a call to Cancel, makes further updates return at once until Reset.
 */
#include "foundation/KrzProgress.h"

#include "foundation/KrzMemory.h"

#include <cmath>
#include <new>

namespace krzsdk {

KrzProgress::KrzProgress() noexcept
{
    void* memory = KrzMalloc(sizeof(KrzSpinLock));
    // If the allocation fails, mLock stays null and the object works without locking.
    mLock = memory ? new (memory) KrzSpinLock() : nullptr;
}

KrzProgress::~KrzProgress()
{
    if (mLock) {
        mLock->~KrzSpinLock();
        KrzFree(mLock);
    }
}

void KrzProgress::Lock() noexcept
{
    if (mLock && !mCallback.load()) mLock->Acquire();
}

void KrzProgress::Unlock() noexcept
{
    if (mLock && !mCallback.load()) mLock->Release();
}

namespace {

// Holds the progress lock for a scope when no callback is set (decided once, at entry).
class ProgressGuard {
public:
    // Keeping the choice in mLock makes the release match the acquire even if the callback setting
    // changes inside the scope.
    ProgressGuard(KrzSpinLock* lock, bool take) noexcept : mLock(take ? lock : nullptr)
    {
        if (mLock) mLock->Acquire();
    }
    ~ProgressGuard()
    {
        if (mLock) mLock->Release();
    }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

private:
    KrzSpinLock* mLock;
};

} // namespace

void KrzProgress::SetTotal(float total) noexcept
{
    ProgressGuard guard(mLock, !mCallback.load());
    // The comparison is false for NaN too, so that also becomes 0.
    mTotal = total > 0.0f ? total : 0.0f;
}

float KrzProgress::SetStep(float percent) noexcept
{
    // NaN would pass both range checks below, so it is replaced first. The stored step is a
    // fraction: 5 percent becomes 0.05.
    if (std::isnan(percent)) percent = 100.0f;
    if (percent < 0.0f) percent = 0.0f;
    if (percent > 100.0f) percent = 100.0f;
    ProgressGuard guard(mLock, !mCallback.load());
    mStep = percent / 100.0f;
    return mStep;
}

bool KrzProgress::SetCallback(KrzProgressCallback callback, void* userData) noexcept
{
    // A swap while a run advances could leave the lock held or pair a callback with another's
    // user data on the advancing thread.
    if (mRunning.load()) return false;
    // Stored before the callback, so a thread that loads the new callback finds its user data in
    // place.
    mUserData = userData;
    mCallback.store(callback);
    return true;
}

void KrzProgress::Update(float delta, const char* statusText) noexcept
{
    if (mCancelled.load()) return;
    const KrzProgressCallback callback = mCallback.load();
    bool due = false;
    {
        ProgressGuard guard(mLock, !callback);
        float value = mCurrent + delta;
        if (value > mTotal) value = mTotal;
        if (value < 0.0f || std::isnan(value)) value = 0.0f;
        mCurrent = value;
        mStatusText = statusText;
        // With a total of 200 and a step of 0.05, a report is due once more than 10 units have
        // passed since the last one. At a step of 1 this is never true.
        if (callback && mCurrent - mLastReported > mStep * mTotal) {
            mLastReported = mCurrent;
            due = true;
        }
    }
    if (due) mCancelled.store(!Report());
}

void KrzProgress::Reset() noexcept
{
    ProgressGuard guard(mLock, !mCallback.load());
    mCurrent = 0.0f;
    mLastReported = 0.0f;
    mStatusText.Clear();
    mCancelled.store(false);
}

void KrzProgress::Cancel() noexcept { mCancelled.store(true); }

float KrzProgress::PercentLocked() const noexcept
{
    // A total of 0 gives NaN for 0 / 0, which counts as finished: 100 percent.
    const float percent = mCurrent / mTotal * 100.0f;
    if (std::isnan(percent)) return 100.0f;
    if (percent < 0.0f) return 0.0f;
    if (percent > 100.0f) return 100.0f;
    return percent;
}

float KrzProgress::GetPercent() noexcept
{
    // Read under the lock too while another thread may be advancing the reporter.
    ProgressGuard guard(mLock, !mCallback.load());
    return PercentLocked();
}

float KrzProgress::GetProgress(KrzString* outText) noexcept
{
    ProgressGuard guard(mLock, !mCallback.load());
    // Text and percentage are read under one guard, so they belong to the same update.
    if (outText) *outText = mStatusText;
    return PercentLocked();
}

bool KrzProgress::Complete(const char* statusText) noexcept
{
    {
        ProgressGuard guard(mLock, !mCallback.load());
        mCurrent = mTotal;
        mLastReported = mTotal;
        mStatusText = statusText;
    }
    // Reports whatever the step or the cancel flag says, and returns the callback's answer, or
    // true without a callback.
    return Report();
}

bool KrzProgress::Report() noexcept
{
    const KrzProgressCallback callback = mCallback.load();
    if (!callback) return true;
    return callback(mUserData, GetPercent(), mStatusText.Text());
}

} // namespace krzsdk
