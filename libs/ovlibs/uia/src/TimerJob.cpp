/*
 * Splits long work into steps run on timer ticks, so the event loop stays live between them.
 * start() sets the timer, each kTimerEvent makes onEvent() call doPartOfJob(), and a false result
 * stops the timer and calls endOfJob(), which reports to the progress indicator. An aggregate runs
 * a list of such jobs on its own single timer: its doPartOfJob() steps the job at m_current and
 * moves on when that one is done.
 */
#include "uia/TimerJob.h"

#include "uia/ProgressIndicator.h"

namespace OV::UIA {

TimerJob::TimerJob(ProgressIndicator* indicator, bool aggregated)
    : m_progressIndicator(indicator), m_aggregated(aggregated)
{
}

TimerJob::~TimerJob()
{
    if (!m_aggregated && m_timer != nullptr) {
        stopTimer();
        // The base's own: the subclass is gone already.
        TimerJob::endOfJob();
    }
}

void TimerJob::stopTimer()
{
    killEventTimer(m_timer);
    m_timer = nullptr;
}

bool TimerJob::start()
{
    m_cancelled = false;
    if (m_aggregated)
        return false;
    if (m_timer != nullptr) {
        stopTimer();
        endOfJob();
    }
    updateProgress();
    m_timer = setEventTimer(kStepPeriodMs, kTimerPriority);
    if (m_progressIndicator != nullptr)
        m_progressIndicator->show();
    return true;
}

bool TimerJob::run()
{
    start();
    return true;
}

bool TimerJob::onEvent(std::uint32_t eventId, void*)
{
    // m_inStep drops ticks that arrive while a step is still running, as when the step itself
    // handles events.
    if (eventId != kTimerEvent || m_inStep)
        return false;
    // The job waits until its dialog is on screen.
    if (m_progressIndicator != nullptr && !m_progressIndicator->isVisible())
        return false;
    m_inStep = true;
    if (doPartOfJob()) {
        updateProgress();
    } else if (!m_aggregated) {
        stopTimer();
        endOfJob();
    }
    m_inStep = false;
    return false;
}

void TimerJob::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    updateProgress();
}

void TimerJob::endOfJob()
{
    if (m_aggregated || m_progressIndicator == nullptr)
        return;
    ProgressIndicator* indicator = m_progressIndicator;
    // Cleared before the call, so a later endOfJob() finds null and finished() is not reported
    // twice.
    m_progressIndicator = nullptr;
    indicator->finished();
}

AggregatedTimerJob::AggregatedTimerJob(ProgressIndicator* indicator) : TimerJob(indicator, false) {}

AggregatedTimerJob::~AggregatedTimerJob()
{
    for (const SubJob& sub : m_jobs) {
        if (sub.owned)
            delete sub.job;
    }
    m_jobs.clear();
    m_current = 0;
}

void AggregatedTimerJob::addJob(TimerJob* job, bool owned)
{
    if (job == nullptr)
        return;
    job->m_progressIndicator = getProgressIndicator();
    job->m_aggregated = true;
    m_jobs.push_back({job, owned});
}

void AggregatedTimerJob::runFrom(std::size_t from)
{
    m_current = from;
    // A job whose run() returns false is passed over; m_current ends at the list's size when none
    // is left.
    while (m_current < m_jobs.size() && !m_jobs[m_current].job->run())
        ++m_current;
}

bool AggregatedTimerJob::run()
{
    if (m_jobs.empty())
        return false;
    runFrom(0);
    if (m_current >= m_jobs.size())
        return false;
    start();
    return true;
}

bool AggregatedTimerJob::doPartOfJob()
{
    if (m_current >= m_jobs.size())
        return false;
    TimerJob* job = m_jobs[m_current].job;
    if (job->doPartOfJob())
        return true;
    // With two jobs, finishing the second sets m_current to 2 and still returns true; the next
    // tick sees 2 >= 2 and ends the aggregate.
    job->endOfJob();
    // The end of the list is noticed on the next tick.
    runFrom(m_current + 1);
    return true;
}

void AggregatedTimerJob::updateProgress()
{
    if (m_current < m_jobs.size())
        m_jobs[m_current].job->updateProgress();
}

void AggregatedTimerJob::cancel()
{
    TimerJob::cancel();
    for (std::size_t i = m_current; i < m_jobs.size(); ++i)
        m_jobs[i].job->cancel();
}

} // namespace OV::UIA
