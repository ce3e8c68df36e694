/*
 * Drives a progress counter through its updates and records what its callback receives. Updates
 * add to a running value, and the callback hears of it only when it has moved far enough since the
 * last report; its answer can cancel the work. Further tests cover the limits of the value, the
 * fixed callback during a run, and a second thread reading while a worker advances.
 */
#include "foundation/KrzProgress.h"
#include "foundation/KrzThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The callback gets a pointer to this as its user data, so it must live as long as the progress
// object may report.
struct Reports {
    std::vector<float> percents;
    std::vector<std::string> texts;
    // With 0 the first report is already refused, with 2 the third; a negative value accepts them
    // all.
    int cancelAfter = -1;  // answer false from this report on
};

// Stores the report before answering, so a refused report is still in the lists and counts towards
// cancelAfter.
bool Record(void* userData, float percent, const char* text)
{
    Reports* reports = static_cast<Reports*>(userData);
    reports->percents.push_back(percent);
    reports->texts.emplace_back(text);
    return reports->cancelAfter < 0 || static_cast<int>(reports->percents.size()) <= reports->cancelAfter;
}

TEST(KrzProgress, ReportsOnlyPastTheStepThreshold)
{
    KrzProgress progress;
    Reports reports;
    progress.SetCallback(&Record, &reports);
    // The object is used with its defaults, a total of 100 and a step of 1 percent.
    progress.Update(1.5f, "a");   // 1.5 > 1: report
    progress.Update(0.5f, "b");   // 0.5 past the last report: none
    progress.Update(0.4f, "c");   // 0.9: none
    progress.Update(0.2f, "d");   // 1.1: report
    ASSERT_EQ(reports.texts, (std::vector<std::string>{"a", "d"}));
    // Updates that are not reported still count: 1.5 + 0.5 + 0.4 + 0.2 = 2.6.
    EXPECT_NEAR(reports.percents[1], 2.6f, 1e-5f);

    KrzString text;
    EXPECT_NEAR(progress.GetProgress(&text), 2.6f, 1e-5f);
    EXPECT_STREQ(text.Text(), "d");
    EXPECT_TRUE(progress.Complete("done"));
    EXPECT_EQ(reports.percents.back(), 100.0f);
    EXPECT_EQ(reports.texts.back(), "done");
}

// The callback of a run stays for the whole run: a swap between BeginRun and EndRun is refused,
// reports go to the callback the run began with.
TEST(KrzProgress, CallbackIsFixedForARun)
{
    KrzProgress progress;
    Reports first;
    Reports second;
    ASSERT_TRUE(progress.SetCallback(&Record, &first));
    progress.BeginRun();
    EXPECT_TRUE(progress.IsRunning());
    // Clearing the callback is refused just like swapping it, as the next line shows.
    EXPECT_FALSE(progress.SetCallback(&Record, &second));
    EXPECT_FALSE(progress.SetCallback(nullptr, nullptr));
    progress.Update(50.0f, "half");
    progress.EndRun();
    EXPECT_EQ(first.texts, (std::vector<std::string>{"half"}));
    EXPECT_TRUE(second.texts.empty());
    // Ending the run frees the callback to be changed again.
    EXPECT_TRUE(progress.SetCallback(&Record, &second));
    progress.Update(50.0f, "all");
    EXPECT_EQ(second.texts, (std::vector<std::string>{"all"}));
}

TEST(KrzProgress, ValueStaysWithinZeroAndTotal)
{
    struct Case {
        float total;
        std::vector<float> deltas;
        float percent;
    };
    // The value is held at both ends after each update: 30 + 200 stops at 100 and 30 - 50 at 0.
    // The percentage is relative to the total, so 10 of 50 gives 20.
    const Case cases[] = {
        {100.0f, {30.0f, 200.0f}, 100.0f},
        {100.0f, {30.0f, -50.0f}, 0.0f},
        {50.0f, {10.0f}, 20.0f},
        {-5.0f, {1.0f}, 100.0f},  // total 0: undefined percent counts as 100
        {0.0f, {}, 100.0f},
    };
    for (const Case& c : cases) {
        KrzProgress progress;
        progress.SetTotal(c.total);
        for (float delta : c.deltas) progress.Update(delta, nullptr);
        EXPECT_FLOAT_EQ(progress.GetPercent(), c.percent) << c.total;
    }
    KrzProgress progress;
    // The step is given in percent and returned as a fraction, so 5 gives 0.05. Values outside 0
    // to 100 are pulled to the nearer end, and NaN ends up at 1.
    EXPECT_FLOAT_EQ(progress.SetStep(250.0f), 1.0f);
    EXPECT_FLOAT_EQ(progress.SetStep(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(progress.SetStep(std::nanf("")), 1.0f);
    EXPECT_FLOAT_EQ(progress.SetStep(5.0f), 0.05f);
}

TEST(KrzProgress, CancellationHoldsUntilReset)
{
    KrzProgress progress;
    Reports reports;
    reports.cancelAfter = 0;
    progress.SetCallback(&Record, &reports);
    progress.Update(5.0f, "first");
    EXPECT_TRUE(progress.IsCancelled());
    progress.Update(50.0f, "ignored");
    // The update whose report was refused keeps its 5; the one after the cancellation adds nothing
    // and is not reported.
    EXPECT_FLOAT_EQ(progress.GetPercent(), 5.0f);
    EXPECT_EQ(reports.percents.size(), 1u);
    progress.Reset();
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_FLOAT_EQ(progress.GetPercent(), 0.0f);
    // The reset clears the cancellation but not the callback, which must now accept, or the next
    // report would cancel again.
    reports.cancelAfter = -1;
    progress.Update(5.0f, "again");
    EXPECT_EQ(reports.texts.back(), "again");

    KrzProgress plain;
    // Cancelling directly blocks updates in the same way, without a callback being involved.
    plain.Cancel();
    plain.Update(10.0f, "x");
    EXPECT_FLOAT_EQ(plain.GetPercent(), 0.0f);
    EXPECT_TRUE(plain.Report());  // no callback: true
}

void Advance(void* argument)
{
    KrzProgress* progress = static_cast<KrzProgress*>(argument);
    // A thousand steps of 0.1 add up to the default total of 100.
    for (int i = 0; i < 1000; ++i) progress->Update(0.1f, "step");
}

TEST(KrzProgress, AnotherThreadMayPollWithoutACallback)
{
    KrzProgress progress;
    // The worker uses the progress object through a bare pointer, so the object is declared first
    // and outlives the thread.
    KrzThread worker(&Advance, &progress);
    float last = 0.0f;
    KrzString text;
    while (worker.IsActive() == 1) {
        const float now = progress.GetProgress(&text);
        // The worker only adds, so a reader must never see the value go down.
        EXPECT_GE(now, last);
        last = now;
    }
    worker.Join();
    // The final value is read after the join, when no update can be under way. The tolerance
    // covers rounding, since 0.1 has no exact binary form.
    EXPECT_NEAR(progress.GetPercent(), 100.0f, 0.01f);
}

} // namespace
