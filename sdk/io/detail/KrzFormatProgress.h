// The progress of one read or write by a format reader or writer that reports in units of its own
// (bytes read, objects written): a total, steps along it, and the cancel asked for by the
// importer's or exporter's progress callback, which the format turns into a failed run.
#pragma once
#include "foundation/KrzProgress.h"

namespace krzsdk::detail {

class KrzFormatProgress {
public:
    void Attach(KrzProgress* progress) noexcept { mProgress = progress; }
    // A new run over `total` units (at least one); an earlier cancel is forgotten.
    void Begin(double total) noexcept
    {
        mCancelled = false;
        if (mProgress != nullptr) mProgress->SetTotal(total >= 1.0 ? static_cast<float>(total) : 1.0f);
    }
    // Advances by `units`; false once the run was cancelled, and for every call after that.
    bool Step(double units, const char* text = "") noexcept
    {
        if (mCancelled) return false;
        if (mProgress == nullptr) return true;
        mProgress->Update(static_cast<float>(units), text != nullptr ? text : "");
        mCancelled = mProgress->IsCancelled();
        return !mCancelled;
    }
    bool Cancelled() const noexcept { return mCancelled; }

private:
    KrzProgress* mProgress = nullptr;
    bool mCancelled = false;
};

} // namespace krzsdk::detail
