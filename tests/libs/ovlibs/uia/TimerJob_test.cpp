#include "uia/TimerJob.h"

#include "uia/EventTimerManager.h"
#include "uia/ProgressIndicator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace OV::UIA;

namespace {

// The manager's platform timer is the test: ticks are notifySubscribers calls.
class NoBridge : public AbstractEventTimerManagerOsBridge {
public:
    using AbstractEventTimerManagerOsBridge::AbstractEventTimerManagerOsBridge;
    void install(std::int32_t) override {}
    void deinstall() override {}
};

class FakeIndicator : public ProgressIndicator {
public:
    void show() override { ++shows; }
    void setText(const std::string& t) override { text = t; }
    void setValue(std::uint32_t v) override { value = v; }
    void finished() override { ++finishes; }
    bool isVisible() const override { return visible; }

    bool visible = true;
    int shows = 0;
    int finishes = 0;
    std::string text;
    std::uint32_t value = 0;
};

// A job of `steps` steps that logs what is asked of it; cancelled, it stops at its next step.
class StepJob : public TimerJob {
public:
    StepJob(std::string name, int steps, std::vector<std::string>& log, ProgressIndicator* indicator = nullptr)
        : TimerJob(indicator, false), m_name(std::move(name)), m_steps(steps), m_log(log)
    {
    }
    ~StepJob() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }
    bool run() override
    {
        m_log.push_back(m_name + " run");
        if (!accepts)
            return false;
        return TimerJob::run();
    }
    void updateProgress() override
    {
        if (getProgressIndicator() != nullptr)
            getProgressIndicator()->setValue(static_cast<std::uint32_t>(done));
    }
    bool doPartOfJob() override
    {
        m_log.push_back(m_name + " step");
        if (duringStep)
            duringStep();
        if (isCancelled())
            return false;
        return ++done < m_steps;
    }
    void endOfJob() override
    {
        m_log.push_back(m_name + " end");
        TimerJob::endOfJob();
    }
    void cancel() override
    {
        m_log.push_back(m_name + " cancel");
        TimerJob::cancel();
    }

    bool accepts = true;
    int done = 0;
    bool* destroyed = nullptr;
    std::function<void()> duringStep;

private:
    std::string m_name;
    int m_steps;
    std::vector<std::string>& m_log;
};

class TimerJobTest : public ::testing::Test {
protected:
    TimerJobTest() : manager([](EventTimerManager& m) { return std::make_unique<NoBridge>(m); }) {}
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager.notifySubscribers();
    }

    EventTimerManager manager;
    FakeIndicator indicator;
    std::vector<std::string> log;
};

} // namespace

// A job runs one step per tick once its indicator is visible, shows it at the start and gives it
// the completion notice at the end; the timer goes with the last step.
TEST_F(TimerJobTest, RunsOneStepPerTickWhileTheIndicatorIsVisible)
{
    StepJob job("job", 3, log, &indicator);
    indicator.visible = false;
    EXPECT_TRUE(job.run());
    EXPECT_TRUE(job.isRunning());
    EXPECT_EQ(indicator.shows, 1);
    tick(3);
    EXPECT_EQ(job.done, 0) << "a hidden indicator holds the job";

    indicator.visible = true;
    // A step that runs a modal loop sees nested ticks, which do not run a second step.
    job.duringStep = [&] { tick(2); };
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"job run", "job step"}));
    EXPECT_EQ(indicator.value, 1u);
    job.duringStep = nullptr;

    tick(2);
    EXPECT_EQ(job.done, 3);
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(indicator.finishes, 1);
    EXPECT_EQ(job.getProgressIndicator(), nullptr);
    EXPECT_FALSE(manager.hasTimers());
    tick();
    EXPECT_EQ(log.back(), "job end");
    EXPECT_FALSE(job.onEvent(7, nullptr));
    EXPECT_EQ(log.back(), "job end") << "other events step nothing";
}

// Cancelling sets the flag once; the job ends when its next step reads it. A job destroyed while
// running stops its timer and gives its indicator the completion notice.
TEST_F(TimerJobTest, CancelEndsAtTheNextStepAndDestructionEndsTheJob)
{
    StepJob job("job", 10, log, &indicator);
    job.run();
    tick();
    job.cancel();
    job.cancel();
    EXPECT_TRUE(job.isCancelled());
    EXPECT_TRUE(job.isRunning()) << "a cancelled job ticks until its step returns false";
    tick();
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(job.done, 1);
    EXPECT_TRUE(job.start()) << "a restart clears the flag";
    EXPECT_FALSE(job.isCancelled());

    FakeIndicator other;
    {
        StepJob running("running", 10, log, &other);
        running.run();
        tick();
    }
    EXPECT_EQ(other.finishes, 1);
    job.cancel();
    tick();
    EXPECT_FALSE(manager.hasTimers());
}

// An aggregated job runs its sub-jobs one after the other under its own timer and indicator;
// a sub-job whose run refuses is skipped, and the indicator is finished once, at the end.
TEST_F(TimerJobTest, AggregatedJobSkipsASubJobThatRefusesToRun)
{
    bool ownedGone = false;
    auto first = std::make_unique<StepJob>("first", 2, log);
    auto* second = new StepJob("second", 2, log);
    auto* third = new StepJob("third", 2, log);
    second->accepts = false;
    third->destroyed = &ownedGone;
    {
        AggregatedTimerJob job(&indicator);
        job.addJob(nullptr, true);
        job.addJob(first.get(), false);
        job.addJob(second, true);
        job.addJob(third, true);
        EXPECT_EQ(first->getProgressIndicator(), &indicator);
        EXPECT_TRUE(first->isAggregated());

        EXPECT_TRUE(job.run());
        EXPECT_FALSE(first->isRunning()) << "sub-jobs have no timer of their own";
        tick(4);
        EXPECT_EQ(log, (std::vector<std::string>{"first run", "first step", "first step", "first end", "second run",
                                                  "third run", "third step", "third step", "third end"}));
        EXPECT_EQ(indicator.finishes, 0) << "the end of the list is noticed on the next tick";
        tick();
        EXPECT_EQ(indicator.finishes, 1);
        EXPECT_FALSE(job.isRunning());
    }
    EXPECT_TRUE(ownedGone);
    EXPECT_EQ(first->done, 2) << "a sub-job not owned survives";
}

// Cancelling an aggregated job cancels the current sub-job and those after it; with no sub-job
// that accepts, run refuses.
TEST_F(TimerJobTest, AggregatedCancelReachesTheCurrentAndLaterSubJobs)
{
    StepJob a("a", 1, log), b("b", 5, log), c("c", 5, log);
    AggregatedTimerJob job(&indicator);
    job.addJob(&a, false);
    job.addJob(&b, false);
    job.addJob(&c, false);
    ASSERT_TRUE(job.run());
    tick(2); // a ends, b starts and takes a step
    log.clear();
    job.cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"b cancel", "c cancel"}));
    EXPECT_TRUE(b.isCancelled());
    EXPECT_FALSE(a.isCancelled());

    AggregatedTimerJob empty(nullptr);
    EXPECT_FALSE(empty.run());
    StepJob refuses("refuses", 1, log);
    refuses.accepts = false;
    empty.addJob(&refuses, false);
    EXPECT_FALSE(empty.run());
    EXPECT_FALSE(empty.isRunning());
}
