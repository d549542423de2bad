#pragma once
// TimerJob: a long operation cut into steps that run one per event-timer tick (40 ms, priority
// -10) on the main thread while a progress indicator is shown. Subclasses implement doPartOfJob
// (one step; true while work remains, reading isCancelled to stop early) and updateProgress. A job
// with an indicator waits until the indicator is visible; a step that runs a modal loop is not
// re-entered by the nested ticks. A sub-job of an AggregatedTimerJob has no timer of its own: the
// aggregate drives its steps. AggregatedTimerJob runs its sub-jobs one after the other under one
// timer and one indicator; it deletes the sub-jobs it was given ownership of.
// Owned by whoever creates it; main thread.

#include "uia/EventTarget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OV::UIA {

class ProgressIndicator;

class TimerJob : public EventTarget {
public:
    static constexpr std::int32_t kStepPeriodMs = 40;
    static constexpr std::int32_t kTimerPriority = -10;

    TimerJob(ProgressIndicator* indicator, bool aggregated);
    ~TimerJob() override;

    // Steps the job on its timer events; always false.
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    // Starts the job; true.
    virtual bool run();
    // Sets the cancelled flag once and updates the progress.
    virtual void cancel();
    virtual void updateProgress() = 0;
    virtual bool doPartOfJob() = 0;
    // The indicator gets its completion notice and is forgotten (not for sub-jobs).
    virtual void endOfJob();

    // Clears the cancelled flag, ends a run in progress, updates the progress, starts the timer
    // and shows the indicator. False for a sub-job, which it leaves alone.
    bool start();

    ProgressIndicator* getProgressIndicator() const noexcept { return m_progressIndicator; }
    bool isRunning() const noexcept { return m_timer != nullptr; }
    bool isAggregated() const noexcept { return m_aggregated; }
    bool isCancelled() const noexcept { return m_cancelled; }

private:
    friend class AggregatedTimerJob;

    void stopTimer();

    ProgressIndicator* m_progressIndicator; // not owned, may be null
    HEventTimer m_timer = nullptr;
    bool m_inStep = false;
    bool m_aggregated;
    bool m_cancelled = false;
};

class AggregatedTimerJob : public TimerJob {
public:
    explicit AggregatedTimerJob(ProgressIndicator* indicator);
    ~AggregatedTimerJob() override;

    // Appends a sub-job, which shares this job's indicator; null is ignored.
    void addJob(TimerJob* job, bool owned);

    // Runs the first sub-job that accepts (its run returns true) and starts the timer; false
    // when none does.
    bool run() override;
    // Cancels this job and the current and every following sub-job.
    void cancel() override;
    void updateProgress() override;
    bool doPartOfJob() override;

private:
    struct SubJob {
        TimerJob* job;
        bool owned;
    };
    // Moves to the next sub-job that accepts, from index `from` on (or to the end).
    void runFrom(std::size_t from);

    std::vector<SubJob> m_jobs;
    std::size_t m_current = 0;
};

} // namespace OV::UIA
