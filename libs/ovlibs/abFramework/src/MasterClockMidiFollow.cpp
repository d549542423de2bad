// The MIDI clock's follow mode: tempo from a running estimate over the last four beats of incoming
// MIDI clock, position, start and stop from the incoming song position, start, continue, stop and
// clock messages. Audio thread only; traces are formatted only when their group is enabled.
#include "abFramework/MasterClock.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/InterfaceBase.h"

#include "gp/DebugTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OV::AB {

namespace {

constexpr const char* kTraceGroup = "-QSA.MIDI.Clock";
// MIDI clock runs at 24 per beat, so 24 * 10000 = 240000 ticks make a beat and six clocks a
// sixteenth.
constexpr std::int64_t kTicksPerClock = 10000;
constexpr std::int64_t kTicksPerSixteenth = 60000;
// A continue this long after the last clock has no tempo to go on from.
constexpr std::int64_t kLateContinueUs = 500000;
// Compared with the count before the current clock is added, so the sixth clock is the first to
// act.
constexpr std::int32_t kTrendLimit = 5;
// By the same comparison, the twelfth clock ends a deviation trend that stayed below the
// threshold.
constexpr std::int32_t kDeviationTrendEnd = 11;
// In microseconds; keeps a very steady clock, whose standard deviation is near zero, from reacting
// to tiny shifts.
constexpr std::int32_t kMinDeviationThreshold = 500;
constexpr std::uint32_t kTempoChangeIntervals = 6;

template <class... Args>
void trace(const char* format, Args... args) noexcept
{
    // Checked before formatting, so a disabled group costs the audio thread no snprintf. Longer
    // text is cut at the buffer's end and still terminated.
    if (!OV::GP::DebugTrace::isGroupEnabled(kTraceGroup))
        return;
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    OV::GP::DebugTrace::printLine(kTraceGroup, line);
}

// The second addition brings a negative index back into the ring: -2 becomes the ring size minus
// 2.
std::uint32_t wrapIndex(std::int64_t index) noexcept
{
    const std::int64_t n = MasterClockMidi::SyncStats::kRingSize;
    return static_cast<std::uint32_t>(((index % n) + n) % n);
}

double squareMs(std::uint32_t intervalUs) noexcept
{
    // Squares are kept in milliseconds, which keeps the running sum small: 20833 us gives about
    // 434.
    const double ms = static_cast<double>(intervalUs) / 1000.0;
    return ms * ms;
}

} // namespace

// ---- statistics ------------------------------------------------------------------------------

void MasterClockMidi::SyncStats::reset(float tempo) noexcept
{
    for (Entry& e : m_ring)
        e = Entry{};
    m_sumIntervals = 0;
    m_sumSquares = 0.0;
    // Stands for no interval yet, so that the first one taken in by std::min replaces it.
    m_minInterval = kNoMinimum;
    m_maxInterval = 0;
    m_meanInterval = 0.0;
    m_standardDeviation = 0.0;
    m_errorSum = 0;
    m_errorTrend = 0;
    m_deviationSum = 0;
    m_deviationTrend = 0;
    // Holds until two clocks with different times give an interval to estimate from.
    m_estimatedTempo = tempo;
    m_windowStart = 0;
    m_previousIndex = 0;
    m_currentIndex = 0;
    m_clocks = 0;
    // -1 means that no start or stop is waiting; 0 is a valid ring index.
    m_startIndex = -1;
    m_stopIndex = -1;
}

std::uint32_t MasterClockMidi::SyncStats::getCount() const noexcept
{
    // One clock has no interval yet.
    if (m_clocks < 2)
        return 0;
    // Equal indices mean full, not empty, because the first clock already moves the current index
    // past the window start. With start 0 and current 3, entries 1 and 2 hold the two intervals.
    if (m_windowStart == m_currentIndex)
        return kRingSize;
    // The latest clock's entry is the one before the current index.
    return (m_currentIndex - m_windowStart - 1 + kRingSize) % kRingSize;
}

// Rebuilds sums and extremes from the ring, for when they cannot be corrected in place. skip names
// the slot that the current clock is about to overwrite, whose old interval must no longer count.
void MasterClockMidi::SyncStats::recomputeSummary(std::uint32_t skip) noexcept
{
    m_sumIntervals = 0;
    m_sumSquares = 0.0;
    m_minInterval = kNoMinimum;
    m_maxInterval = 0;
    // A full window holds every entry's interval; a filling one those after its start entry
    // up to the current one.
    const bool full = m_windowStart == m_currentIndex;
    const std::uint32_t first = full ? 0 : (m_windowStart + 1) % kRingSize;
    const std::uint32_t count = full ? kRingSize : (m_currentIndex - m_windowStart - 1 + kRingSize) % kRingSize;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t i = (first + k) % kRingSize;
        if (i == skip)
            continue;
        const std::uint32_t interval = m_ring[i].interval;
        m_sumIntervals += interval;
        m_sumSquares += squareMs(interval);
        m_minInterval = std::min(m_minInterval, interval);
        m_maxInterval = std::max(m_maxInterval, interval);
    }
}

void MasterClockMidi::SyncStats::updateEstimate() noexcept
{
    // Runs after the current clock's interval is added but before the index moves on, so the count
    // includes the current entry, one more than in recomputeSummary. A mean of 20833.3 us gives
    // 60000000 / (20833.3 * 24) = 120 bpm.
    const std::uint32_t count = m_windowStart == m_currentIndex
                                    ? kRingSize
                                    : (m_currentIndex - m_windowStart + kRingSize) % kRingSize;
    if (count == 0)
        return;
    m_meanInterval = static_cast<double>(m_sumIntervals) / count;
    const double meanMs = m_meanInterval / 1000.0;
    // Mean of the squares less the square of the mean. Rounding can take it just below zero for
    // equal intervals, hence the check before the root, whose result goes back to microseconds.
    const double variance = m_sumSquares / count - meanMs * meanMs;
    m_standardDeviation = variance > 0.0 ? std::sqrt(variance) * 1000.0 : 0.0;
    // Clocks with one time stamp (several in one packet) give no tempo: the estimate stays.
    if (m_meanInterval > 0.0)
        m_estimatedTempo = static_cast<float>(60000000.0 / (m_meanInterval * 24.0));
}

void MasterClockMidi::SyncStats::pushClock(const Event& clock) noexcept
{
    // Times are in microseconds.
    const auto arrival = static_cast<std::int64_t>(clock.hostTime);
    // In a full window this slot still holds the oldest interval, which step 5 needs before step 6
    // overwrites it.
    Entry& entry = m_ring[m_currentIndex];

    // 1. The first clock only marks where the window starts.
    if (m_clocks == 0) {
        // The interval stays 0: it is not part of the sums, and step 5 subtracts this entry when
        // the window first becomes full.
        entry = Entry{};
        entry.arrival = arrival;
        entry.smoothed = arrival;
        entry.frameOffset = clock.frameOffset;
        m_sumIntervals = 0;
        m_sumSquares = 0.0;
        m_minInterval = kNoMinimum;
        m_maxInterval = 0;
        m_meanInterval = 0.0;
        m_standardDeviation = 0.0;
        m_errorSum = 0;
        m_errorTrend = 0;
        m_deviationSum = 0;
        m_deviationTrend = 0;
        m_clocks = 1;
        m_windowStart = m_currentIndex;
        m_previousIndex = m_currentIndex;
        m_currentIndex = (m_currentIndex + 1) % kRingSize;
        return;
    }
    // Stops at the maximum, since wrapping to 0 would make the next clock count as the first one.
    if (m_clocks < 0xFFFFFFFFu)
        ++m_clocks;

    // Step 2 measures from the raw arrival of the previous clock, while the prediction in step 3
    // builds on its smoothed time.
    const Entry& previous = m_ring[m_previousIndex];
    // 2.
    const auto interval = static_cast<std::uint32_t>(arrival - previous.arrival);

    // 3. Interval errors: a tempo change shows as errors of one sign clock after clock.
    std::int64_t predicted = arrival;
    // Without a mean, the prediction is the arrival itself, so error and deviation both stay 0.
    std::int32_t intervalError = 0;
    bool tempoChange = false;
    if (m_meanInterval > 0.0) {
        predicted = previous.smoothed + std::llround(m_meanInterval);
        // Positive when the clock came sooner than the mean, that is, when the tempo rises.
        intervalError = static_cast<std::int32_t>(std::llround(m_meanInterval - static_cast<double>(interval)));
        m_errorSum += intervalError;
        // The trend is a net count: an error of the other sign takes one back instead of clearing
        // it, so one stray clock does not end a run.
        const std::int32_t was = m_errorTrend;
        if (intervalError > 0)
            ++m_errorTrend;
        else if (intervalError < 0)
            --m_errorTrend;
        if ((intervalError > 0 && was >= kTrendLimit) || (intervalError < 0 && was <= -kTrendLimit)) {
            // Sum and trend usually share their sign, so the quotient is positive in both
            // directions. The mean divided by the tempo is about what one bpm changes in an
            // interval, and the factor 2 halves the average: six errors of 1000 us give 6000 / 12
            // = 500, above 20833 / 120 = 174, so this is a tempo change. Both counters restart
            // even when it is not.
            const double average = static_cast<double>(m_errorSum) / (2.0 * m_errorTrend);
            tempoChange = average > m_meanInterval / static_cast<double>(m_estimatedTempo);
            m_errorSum = 0;
            m_errorTrend = 0;
        }
    } else {
        m_errorSum = 0;
    }

    std::int32_t deviation = 0;
    std::int64_t smoothed = predicted;
    if (tempoChange) {
        // The window restarts with the five intervals before this clock; this one joins below.
        m_windowStart = wrapIndex(static_cast<std::int64_t>(m_currentIndex) - static_cast<std::int64_t>(kTempoChangeIntervals));
        // The start entry contributes no interval, so it must be 0 when step 5 later subtracts it.
        // The window now spans the five entries before the current one.
        m_ring[m_windowStart].interval = 0;
        recomputeSummary(m_currentIndex);
        // A prediction from the old mean means nothing at the new tempo, so smoothing starts again
        // from the real arrival.
        smoothed = arrival;
        m_deviationSum = 0;
        m_deviationTrend = 0;
    } else {
        // 4. Deviations: single outliers stay out of the smoothed times, a persistent drift
        // pulls them by its average.
        deviation = static_cast<std::int32_t>(arrival - predicted);
        m_deviationSum += deviation;
        // The larger of 500 us and two standard deviations: a deviation of 400 us gives 800, so a
        // jittery source needs a larger drift to count.
        const std::int32_t threshold = std::max<std::int32_t>(
            kMinDeviationThreshold, static_cast<std::int32_t>(std::llround(2.0 * m_standardDeviation)));
        const std::int32_t was = m_deviationTrend;
        if (deviation > 0) {
            ++m_deviationTrend;
            // From the sixth late clock on, net of early ones, the average is tested: 4200 us over
            // 6 clocks is 700 and, against a threshold of 500, moves the smoothed time 700 us
            // later. A smaller average keeps collecting up to the twelfth clock and then starts
            // over.
            if (was >= kTrendLimit) {
                const auto average = static_cast<std::int32_t>(
                    std::llround(static_cast<double>(m_deviationSum) / m_deviationTrend));
                if (average >= threshold) {
                    smoothed = predicted + average;
                    m_deviationSum = 0;
                    m_deviationTrend = 0;
                } else if (was >= kDeviationTrendEnd) {
                    m_deviationSum = 0;
                    m_deviationTrend = 0;
                }
            }
        } else if (deviation < 0) {
            --m_deviationTrend;
            // The mirror case for early clocks. Dividing by the negated trend keeps the sign of
            // the sum: -4200 over 6 gives -700.
            if (was <= -kTrendLimit) {
                const auto average = static_cast<std::int32_t>(
                    std::llround(static_cast<double>(m_deviationSum) / -m_deviationTrend));
                if (average <= -threshold) {
                    smoothed = predicted + average;
                    m_deviationSum = 0;
                    m_deviationTrend = 0;
                } else if (was <= -kDeviationTrendEnd) {
                    m_deviationSum = 0;
                    m_deviationTrend = 0;
                }
            }
        }
    }

    // 5. The interval leaving a full window.
    const bool full = m_windowStart == m_currentIndex;
    // Read after a tempo change may have moved the window start, so a restarted window is not
    // treated as full. Step 9 uses the same value to move start and current index together, which
    // keeps them equal.
    if (full) {
        const std::uint32_t old = entry.interval;
        m_sumIntervals -= old;
        m_sumSquares -= squareMs(old);
        // A lost extreme cannot be derived from the sums, so the ring is counted again without
        // this slot.
        if (old == m_maxInterval || old == m_minInterval)
            recomputeSummary(m_currentIndex);
    }

    // 6.
    entry.arrival = arrival;
    entry.smoothed = smoothed;
    entry.interval = interval;
    entry.intervalError = intervalError;
    entry.deviation = deviation;
    entry.frameOffset = clock.frameOffset;
    m_sumIntervals += interval;
    m_sumSquares += squareMs(interval);
    m_minInterval = std::min(m_minInterval, interval);
    m_maxInterval = std::max(m_maxInterval, interval);

    // 7.
    updateEstimate();
    // Traced after the estimate is updated, so that it shows the new tempo.
    if (tempoChange)
        trace("Tempo change to %f detected!", static_cast<double>(m_estimatedTempo));

    // 8.
    if (m_currentIndex == 0)
        trace("Midi Clock Jitter %f ms [%d - %d - %d] +/- %d @ %f bpm",
              static_cast<double>(m_maxInterval - m_minInterval) / 1000.0, static_cast<int>(m_minInterval),
              static_cast<int>(std::lround(m_meanInterval)), static_cast<int>(m_maxInterval),
              static_cast<int>(std::lround(m_standardDeviation)), static_cast<double>(m_estimatedTempo));

    // 9.
    if (full)
        m_windowStart = (m_windowStart + 1) % kRingSize;
    // The indices move last, because the estimate above counts up to the current entry.
    m_previousIndex = m_currentIndex;
    m_currentIndex = (m_currentIndex + 1) % kRingSize;
}

// ---- the follow mode -------------------------------------------------------------------------

void MasterClockMidi::advanceClockSlaved(const EventBuffer& input, BeatTickTime& blockStart) noexcept
{
    // Events are handled in buffer order; a clock that arrives while running sets the position for
    // the end of the block, so with several of them the last one decides.
    const std::uint32_t frames = m_deviceFrames;
    const auto rate = static_cast<double>(sampleRate());
    bool clockMoved = false;

    for (const BufferedEvent* e = input.first(); e != nullptr; e = e->next) {
        if (e->kind != Event::kMidi)
            continue;
        switch (e->status()) {
        case 0xF2: {
            // A 14-bit count of sixteenths, low seven bits first: 18 is beat 4, tick 120000 and
            // clock 108.
            const std::uint32_t value = std::uint32_t{e->data1()} | (std::uint32_t{e->data2()} << 7);
            // A running clock keeps its stored song position; the new clock counter alone moves
            // it, with the next clock.
            if (!m_running) {
                m_stats.m_songPosition.beat = static_cast<std::int32_t>(value / 4);
                m_stats.m_songPosition.tick =
                    static_cast<std::int32_t>((value & 3u) * kTicksPerSixteenth + e->extra() % kTicksPerSixteenth);
                // Goes through total ticks so that the other fields agree with the beat and tick
                // set by hand.
                m_stats.m_songPosition = beatTickFromTicks(totalTicks(m_stats.m_songPosition));
            }
            m_clockCounter = value * 6;
            break;
        }
        case 0xF8: {
            // Must come first: the tempo and the deviation used below are those of this clock.
            m_stats.pushClock(*e);
            if (m_stats.getEstimatedTempo() != m_tempo) {
                SyncedClock::setTempo(m_stats.getEstimatedTempo());
                m_requestedTempo = m_tempo;
                // Follows the new tempo at once, since the distance to the block end below is
                // computed with it.
                updateTicksPerSample();
            }
            if (m_running) {
                // The counter names the clock just received: after 108 it is 109, so 4 beats and
                // 13 clocks, 960000 + 130000 = 1090000 ticks.
                ++m_clockCounter;
                const std::int64_t clockTicks =
                    std::int64_t{m_clockCounter / 24} * BeatTickTime::kTicksPerBeat +
                    std::int64_t{m_clockCounter % 24} * kTicksPerClock;
                // Where the smoothed clock falls in this block.
                const std::int64_t t =
                    static_cast<std::int64_t>(e->frameOffset) -
                    std::llround(rate * static_cast<double>(m_stats.latest().deviation) / 1000000.0);
                // The deviation is taken out of the frame offset first: a clock at frame 100 that
                // is 500 us late at 48000 Hz belongs at frame 76. In a block of 256 frames that
                // leaves 180 samples, or 1800 ticks at 120 bpm.
                const std::int64_t fromClockToEnd = std::llround(m_ticksPerSample * static_cast<double>(
                                                                      static_cast<std::int64_t>(frames) - t));
                std::int64_t end = clockTicks + fromClockToEnd;
                // A smoothed clock beyond the block makes the distance negative, which can put the
                // end at or before the start; the position then goes forward by a single tick.
                if (t >= static_cast<std::int64_t>(frames) && end <= totalTicks(blockStart)) {
                    trace("Slave Sync Panic - start position %ld, calculated end position %ld",
                          static_cast<long>(totalTicks(blockStart)), static_cast<long>(end));
                    end = totalTicks(blockStart) + 1;
                }
                m_current = beatTickFromTicks(end);
                // The position is newly derived from the clock count, so an old rounding rest no
                // longer applies.
                m_tickRemainder = 0.0;
                clockMoved = true;
            } else if (m_stats.m_startIndex >= 0) {
                const auto current = static_cast<std::int32_t>(m_stats.getCurrentIndex());
                // The start index is the slot of the first clock after the start message. Once
                // that clock is pushed, the current index lies past it or, at the ring's end, has
                // wrapped to a low value, which the second test catches.
                if (m_stats.m_startIndex < current || m_stats.m_startIndex > current + 48) {
                    // The song position belongs to the clock's frame, so the block start lies
                    // before it: 100 frames at 10 ticks put it 1000 ticks earlier. The rounding
                    // part is kept in the remainder.
                    const double back = static_cast<double>(e->frameOffset) * m_ticksPerSample;
                    const double whole = std::round(back);
                    m_tickRemainder = whole - back;
                    m_current = beatTickFromTicks(totalTicks(m_stats.m_songPosition) - static_cast<std::int64_t>(whole));
                    // A reference parameter, so the caller sees the moved start too.
                    blockStart = m_current;
                    m_stats.m_startIndex = -1;
                    SyncedClock::doStart();
                    m_requestedRunning = true;
                }
            }
            break;
        }
        case 0xFA:
            // Start is a continue from zero, hence the fall through.
            m_stats.m_songPosition = BeatTickTime{};
            m_stats.m_stopIndex = -1;
            m_clockCounter = 0;
            [[fallthrough]];
        case 0xFB:
            if (m_stats.hasClocks() &&
                static_cast<std::int64_t>(e->hostTime) - m_stats.latest().arrival > kLateContinueUs) {
                trace("No sync on start/continue, using Tempo of %ld!", static_cast<long>(m_tempo));
                const BeatTickTime songPosition = m_stats.m_songPosition;
                m_stats.reset(m_tempo);
                m_stats.m_songPosition = songPosition;
                // The reset puts the current index to 0, so the next clock takes slot 0 and
                // triggers the start.
                m_stats.m_startIndex = 0;
            } else {
                m_stats.m_startIndex = static_cast<std::int32_t>(m_stats.getCurrentIndex());
            }
            // A start that follows a stop in the same block cancels it.
            m_stats.m_stopIndex = -1;
            break;
        case 0xFC:
            // Noted here and carried out after the loop, so the block still gets its full range.
            m_stats.m_stopIndex = static_cast<std::int32_t>(m_stats.getCurrentIndex());
            break;
        default:
            break;
        }
    }

    if (!clockMoved || !m_running)
        advanceInternally(frames);
    // By now m_current is the block's end, set by a clock or, if none moved it, by advancing at
    // the clock's own tempo.
    if (m_running) {
        m_position = blockStart;
        m_endPosition = m_current;
    }
    if (m_stats.m_stopIndex >= 0) {
        m_stats.m_stopIndex = -1;
        // A start that still waits is dropped too, so start and then stop within a block leaves
        // the clock standing.
        m_stats.m_startIndex = -1;
        if (m_running) {
            SyncedClock::doStop(false);
            // Keeps the place where the clock stopped, taken from the end of this block.
            m_saved = m_current;
        }
        m_requestedRunning = false;
    }
}

} // namespace OV::AB
