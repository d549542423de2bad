/*
 * Keeps musical time in ticks and turns each audio block into MIDI clock, song position, resume
 * and stop events. In MasterClockMidi the tempo, meter, transport and loop setters store a
 * requested value and raise a bit; tick takes the bits in one exchange and applies them through
 * the SyncedClock setters. It then places locates and starts, advances m_current and hands the
 * block's tick range to generateClockEvents, once for the outputs and once for the instrument. The
 * loop length which that call reports as wrapped is taken off m_current last.
 */
#include "abFramework/MasterClock.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/InterfaceBase.h"

#include <algorithm>
#include <cmath>

namespace OV::AB {

namespace {

// 24 of these make a beat and 6 make a sixteenth, the unit in which MIDI counts song positions.
constexpr std::int64_t kTicksPerClock = 10000;
constexpr std::int64_t kTicksPerSixteenth = 60000;
constexpr double kTicksPerBeat = BeatTickTime::kTicksPerBeat;

MidiEvent systemEvent(std::uint8_t status) noexcept
{
    MidiEvent e;
    e.word = Event::midiWord(status, 0, 0);
    return e;
}

// Rounds towards minus infinity, where plain division rounds towards zero. Time before beat 0
// needs this: tick -1 belongs to beat -1, not to beat 0. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The first multiple of step at or after ticks.
std::int64_t roundUpTo(std::int64_t ticks, std::int64_t step) noexcept
{
    // A ceiling made from the floor of the negated value: 25000 in steps of 10000 gives -(-3) *
    // 10000 = 30000, and -25000 gives -20000. A multiple of step comes back unchanged.
    return -floorDiv(-ticks, step) * step;
}

// Turns a distance in beats into the nearest frame, held within 0 to frames - 1. A stretch of 0
// frames gives 0.
std::uint32_t frameIn(double beats, double framesPerBeat, std::uint32_t frames) noexcept
{
    const double f = std::round(beats * framesPerBeat);
    // Written as a negation so that a NaN also ends here; converting one to an integer would be
    // undefined.
    if (!(f > 0.0))
        return 0;
    const double last = frames > 0 ? static_cast<double>(frames - 1) : 0.0;
    return static_cast<std::uint32_t>(f < last ? f : last);
}

// The clocks of one stretch [start, end) of frames frames placed from offset on. A clock at start
// itself is left out with skipStart (it was written at the loop wrap).
void segmentClocks(std::int64_t start, std::int64_t end, std::uint32_t frames, double framesPerBeat,
                   std::uint32_t offset, std::uint32_t blockFrames, EventBuffer& events, bool toMidiOutputs,
                   bool running, bool skipStart)
{
    // The outputs get clocks while the transport is stopped too; the instrument gets them only
    // while it runs.
    if (!toMidiOutputs && !running)
        return;
    // The end is exclusive: a clock exactly on it belongs to the block that starts there, so it is
    // sent once. A range of 5000 to 25000 gives clocks at 10000 and 20000.
    for (std::int64_t clock = roundUpTo(start, kTicksPerClock); clock < end; clock += kTicksPerClock) {
        if (skipStart && clock == start)
            continue;
        std::uint32_t frame = frameIn(static_cast<double>(clock - start) / kTicksPerBeat, framesPerBeat, frames) + offset;
        // A last stretch with no frames left has an offset equal to blockFrames, one past the last
        // valid frame.
        if (blockFrames > 0 && frame >= blockFrames)
            frame = blockFrames - 1;
        // Outputs get the bare clock. The instrument's clock also carries its song position, which
        // cannot express time before 0, so its negative clocks are dropped.
        if (toMidiOutputs)
            events.insertMidiEvent(frame, midi_event::clock);
        else if (clock >= 0)
            events.insertMidiEvent(frame, withSongPosition(midi_event::clock, beatTickFromTicks(clock)));
    }
}

// Taken from the ticks the block really covers, not from the tempo, so that the same range also
// fits the instrument's own frame count. 512 frames over 5120 ticks give 24000 frames per beat. An
// empty range gives 0 instead of a division by zero.
double framesPerBeatOf(std::uint32_t frames, std::int64_t ticks) noexcept
{
    return ticks > 0 ? static_cast<double>(frames) / (static_cast<double>(ticks) / kTicksPerBeat) : 0.0;
}

} // namespace

// The tick part always ends up from 0 to one beat less a tick, also for negative time: -1 becomes
// beat -1 with the last tick of a beat. The beat has to fit 32 bits.
BeatTickTime beatTickFromTicks(std::int64_t ticks) noexcept
{
    BeatTickTime t;
    const std::int64_t beat = floorDiv(ticks, BeatTickTime::kTicksPerBeat);
    t.beat = static_cast<std::int32_t>(beat);
    t.tick = static_cast<std::int32_t>(ticks - beat * BeatTickTime::kTicksPerBeat);
    t.beats = static_cast<double>(t.beat) + static_cast<double>(t.tick) / kTicksPerBeat;
    return t;
}

// Counts whole sixteenths and drops the rest: beat 2, tick 130000 gives 2 * 4 + 2 = 10. Time
// before beat 0 counts as 0.
std::uint32_t songPositionOf(const BeatTickTime& time) noexcept
{
    if (time.beat < 0)
        return 0;
    return static_cast<std::uint32_t>(time.beat) * 4u + static_cast<std::uint32_t>(time.tick / kTicksPerSixteenth);
}

MidiEvent withSongPosition(const MidiEvent& event, const BeatTickTime& time) noexcept
{
    MidiEvent e = event;
    const std::uint32_t p = songPositionOf(time);
    // The upper half with the status stays, so this works for a clock as well as for a song
    // position event. The low 7 bits go first, as MIDI orders them: 200 is stored as 72 in the
    // higher byte and 1 in the lower. Only 14 bits fit, so the position starts again from 0 after
    // 16383.
    e.word = (e.word & 0xFFFF0000u) | ((p & 0x7Fu) << 8) | ((p >> 7) & 0x7Fu);
    // The ticks past the sixteenth, which the song position itself cannot hold.
    e.setExtra(static_cast<std::uint32_t>(time.tick % kTicksPerSixteenth));
    e.port = -1;
    return e;
}

namespace midi_event {
const MidiEvent clock = systemEvent(0xF8);
const MidiEvent start = systemEvent(0xFA);
// MIDI Continue: a receiver goes on from its song position instead of from the top, so tick sends
// songPos ahead of it when it starts the outputs.
const MidiEvent resume = systemEvent(0xFB);
const MidiEvent stop = systemEvent(0xFC);
const MidiEvent songPos = systemEvent(0xF2);
} // namespace midi_event

MasterClock::MasterClock(InterfaceBase* interface, float tempo) noexcept : SyncedClock(interface)
{
    m_tempo = tempo;
}

// 0 stands for no interface; the tempo conversions test for it before they divide by the rate.
unsigned MasterClock::sampleRate() const noexcept
{
    return m_interface != nullptr ? m_interface->getDeviceSampleRate() : 0u;
}

void MasterClock::setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept
{
    m_delayCompensationMs = milliseconds;
    // The sample count is fixed here for the current rate: 10 ms at 48000 Hz is 480 samples. It
    // goes stale when the rate changes, which is why onSampleRateChanged passes the same
    // milliseconds in again.
    m_delayCompensationSamples =
        milliseconds != 0 ? static_cast<double>(sampleRate()) * static_cast<double>(milliseconds) / 1000.0 : 0.0;
}

double MasterClock::getTicksPerSample() const noexcept
{
    const unsigned rate = sampleRate();
    // Beats per minute times ticks per beat over 60 seconds leaves the factor 4000. At 120 bpm and
    // 48000 Hz a sample is 120 * 4000 / 48000 = 10 ticks.
    return rate != 0 ? static_cast<double>(m_tempo) * 4000.0 / static_cast<double>(rate) : 0.0;
}

// Reads the other clock's applied values, not requests still waiting there. Where the setters only
// queue, as in MasterClockMidi, the copied state takes effect in this clock's next tick.
void MasterClock::copyStateFrom(const MasterClock& other) noexcept
{
    setTempo(other.m_tempo);
    setMeter(other.m_meterNumerator, other.m_meterDenominator);
    doLocate(other.m_position);
    setBarStart(other.m_barStart);
    setLoopBegin(other.m_loopBegin);
    setLoopEnd(other.m_loopEnd);
    setLoopActive(other.m_loopActive);
    setSyncMode(other.m_syncMode);
    setMasterClockDelayCompensation(other.m_delayCompensationMs);
    // The stop must not reset: in MasterClockMidi a reset would overwrite the locate requested
    // above with position 0.
    if (other.m_running)
        doStart();
    else
        doStop(false);
}

// These versions apply a change at once, so the current and the requested values below are the
// same thing.
void MasterClock::setTempo(float bpm) noexcept { SyncedClock::setTempo(bpm); }
void MasterClock::setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept
{
    SyncedClock::setMeter(numerator, denominator);
}
float MasterClock::getCurrentOrRequestedTempo() const noexcept { return m_tempo; }
std::uint32_t MasterClock::getCurrentOrRequestedNumerator() const noexcept { return m_meterNumerator; }
std::uint32_t MasterClock::getCurrentOrRequestedDenominator() const noexcept { return m_meterDenominator; }
void MasterClock::doStart() noexcept { SyncedClock::doStart(); }
void MasterClock::doStop(bool reset) noexcept { SyncedClock::doStop(reset); }
void MasterClock::doLocate(const BeatTickTime& time) noexcept { SyncedClock::doLocate(time); }
void MasterClock::setBarStart(const BeatTickTime& time) noexcept { SyncedClock::setBarStart(time); }
void MasterClock::setLoopActive(bool active) noexcept { SyncedClock::setLoopActive(active); }
void MasterClock::setLoopBegin(const BeatTickTime& time) noexcept { SyncedClock::setLoopBegin(time); }
void MasterClock::setLoopEnd(const BeatTickTime& time) noexcept { SyncedClock::setLoopEnd(time); }

// Places the clocks of one block, split wherever it crosses the loop end, and returns how many
// ticks the position has to go back. The range itself is not changed; the caller subtracts the
// result. For a loop from 0 to 960000 and a block from 957000 to 962120 with 512 frames, the first
// 300 frames run up to the loop end, the other 212 cover 0 to 2120, and 960000 is returned.
std::int64_t MasterClock::generateClockEvents(const BeatTickRange& range, EventBuffer& events, bool toMidiOutputs,
                                              bool running, bool loopActive, const BeatTickTime& loopBegin,
                                              const BeatTickTime& loopEnd) noexcept
{
    std::int64_t start = totalTicks(range.start);
    std::int64_t end = totalTicks(range.end);
    const std::int64_t begin = totalTicks(loopBegin);
    const std::int64_t finish = totalTicks(loopEnd);
    // A range that ends exactly on loop end wraps too: the next one would start at loop end, outside
    // the loop, and the loop would never be taken.
    const auto crossesLoop = [&] { return start >= begin && start < finish && end >= finish; };
    // An empty or reversed loop counts as no loop; the splitting below would never finish with it.
    // A block that starts before loop begin or at or after loop end also runs straight on.
    if (!loopActive || finish <= begin || !crossesLoop()) {
        segmentClocks(start, end, range.frames, range.framesPerBeat, 0, range.frames, events, toMidiOutputs, running,
                      false);
        return 0;
    }

    std::int64_t wrap = 0;
    std::uint32_t offset = 0;
    std::uint32_t left = range.frames;
    double framesPerBeat = range.framesPerBeat;
    bool skipStart = false;
    const bool beginOnBeat = loopBegin.tick == 0;
    // A loop shorter than the block is crossed several times. Each pass takes one loop length off
    // end, so the passes run out.
    while (crossesLoop()) {
        const double part = std::round(framesPerBeat * static_cast<double>(finish - start) / kTicksPerBeat);
        const std::uint32_t frames =
            part > 0.0 ? (part < static_cast<double>(left) ? static_cast<std::uint32_t>(part) : left) : 0u;
        segmentClocks(start, finish, frames, framesPerBeat, offset, range.frames, events, toMidiOutputs, running,
                      skipStart);
        offset += frames;
        // Cannot go below zero, because frames was capped at left.
        left -= frames;
        const std::int64_t remaining = end - finish;
        start = begin;
        end = begin + remaining;
        wrap += finish - begin;
        // Worked out again from what is left, so that rounding the previous stretch to whole
        // frames does not push later clocks past the block.
        framesPerBeat = framesPerBeatOf(left, remaining);
        // The wrap clock carries the song position the loop goes back to; the clock the next
        // stretch would place at loop begin is this one, not a second clock at the same frame.
        // A wrap at the block's very end leaves that clock to the next block's first frame.
        skipStart = beginOnBeat && left > 0;
        // The same conditions under which segmentClocks would write a clock at loop begin, which
        // skipStart now keeps it from doing.
        if (skipStart && (toMidiOutputs || (running && begin >= 0)))
            events.insertMidiEvent(offset, withSongPosition(midi_event::clock, loopBegin));
    }
    segmentClocks(start, end, left, framesPerBeat, offset, range.frames, events, toMidiOutputs, running, skipStart);
    return wrap;
}

void MasterClock::onSampleRateChanged()
{
    setMasterClockDelayCompensation(m_delayCompensationMs);
}

MasterClockMidi::MasterClockMidi(InterfaceBase* interface, float tempo) noexcept
    : MasterClock(interface, tempo), m_requestedTempo(tempo)
{
    updateTicksPerSample();
    m_stats.reset(m_tempo);
}

// Has to run after a change of m_tempo or of the rate, since advanceInternally and
// compensationTicks read the cached result. With no rate it is 0 and the clock stands still.
void MasterClockMidi::updateTicksPerSample() noexcept
{
    const unsigned rate = sampleRate();
    m_ticksPerSample = rate != 0 ? static_cast<double>(m_tempo) * 4000.0 / static_cast<double>(rate) : 0.0;
}

void MasterClockMidi::onSampleRateChanged()
{
    updateTicksPerSample();
    MasterClock::setMasterClockDelayCompensation(m_delayCompensationMs);
}

void MasterClockMidi::setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept
{
    MasterClock::setMasterClockDelayCompensation(milliseconds);
}

// ---- requests [any thread] -------------------------------------------------------------------

void MasterClockMidi::setTempo(float bpm) noexcept
{
    // A value equal to the current tempo still has to be queued when a different one is waiting.
    // At 120 with 140 pending, a call with 120 must replace the 140, or tick would apply it.
    const bool otherPending =
        (m_requests.load(std::memory_order_acquire) & kRequestTempo) != 0 && m_requestedTempo != bpm;
    if (bpm == m_tempo && !otherPending)
        return;
    // The value is written before the bit is raised, so that the bit never announces a value not
    // yet stored. The other setters keep this order.
    m_requestedTempo = bpm;
    raise(kRequestTempo);
}

void MasterClockMidi::setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept
{
    // Compares with a waiting request first, so repeating a meter queues nothing, while going back
    // to the old one before the next tick does.
    if (numerator == getCurrentOrRequestedNumerator() && denominator == getCurrentOrRequestedDenominator())
        return;
    m_requestedNumerator = numerator;
    m_requestedDenominator = denominator;
    raise(kRequestMeter);
}

float MasterClockMidi::getCurrentOrRequestedTempo() const noexcept
{
    // A caller reads back what it has just set, even before tick has applied it.
    return (m_requests.load(std::memory_order_acquire) & kRequestTempo) != 0 ? m_requestedTempo : m_tempo;
}

std::uint32_t MasterClockMidi::getCurrentOrRequestedNumerator() const noexcept
{
    return (m_requests.load(std::memory_order_acquire) & kRequestMeter) != 0 ? m_requestedNumerator
                                                                             : m_meterNumerator;
}

std::uint32_t MasterClockMidi::getCurrentOrRequestedDenominator() const noexcept
{
    return (m_requests.load(std::memory_order_acquire) & kRequestMeter) != 0 ? m_requestedDenominator
                                                                             : m_meterDenominator;
}

void MasterClockMidi::doStart() noexcept
{
    // Between two ticks the last start or stop wins. A request for the state the clock is already
    // in changes nothing.
    m_requestedRunning = true;
    raise(kRequestStartStop);
}

void MasterClockMidi::doStop(bool reset) noexcept
{
    m_requestedRunning = false;
    if (reset)
        m_requestedLocate = BeatTickTime{};
    // Both bits go up in one call, so that tick does not take the stop in one block and the return
    // to 0 in the next. A reset also replaces a locate still waiting.
    raise(reset ? kRequestStartStop | kRequestLocate : kRequestStartStop);
}

void MasterClockMidi::doLocate(const BeatTickTime& time) noexcept
{
    m_requestedLocate = time;
    raise(kRequestLocate);
}

void MasterClockMidi::setBarStart(const BeatTickTime& time) noexcept
{
    m_requestedBarStart = time;
    raise(kRequestBarStart);
}

void MasterClockMidi::setLoopActive(bool active) noexcept
{
    m_requestedLoopActive = active;
    // One bit covers all three loop values. tick applies them together, so changing one sets the
    // other two again from their last request.
    raise(kRequestLoop);
}

void MasterClockMidi::setLoopBegin(const BeatTickTime& time) noexcept
{
    m_requestedLoopBegin = time;
    raise(kRequestLoop);
}

void MasterClockMidi::setLoopEnd(const BeatTickTime& time) noexcept
{
    m_requestedLoopEnd = time;
    raise(kRequestLoop);
}

void MasterClockMidi::copyStateFrom(const MasterClock& other) noexcept
{
    MasterClock::copyStateFrom(other);
    m_current = m_endPosition;
}

// ---- the block [audio] -----------------------------------------------------------------------

std::int64_t MasterClockMidi::compensationTicks() const noexcept
{
    // The delay as musical time at the current tempo: 480 samples at 10 ticks each are 4800 ticks.
    return m_delayCompensationMs != 0
               ? static_cast<std::int64_t>(std::llround(m_delayCompensationSamples * m_ticksPerSample))
               : 0;
}

std::uint32_t MasterClockMidi::instrumentFramesOf(std::uint32_t frames) const noexcept
{
    return m_interface != nullptr ? m_interface->getInstrumentFramesFor(frames) : frames;
}

void MasterClockMidi::advanceInternally(std::uint32_t frames) noexcept
{
    const double ticks = static_cast<double>(frames) * m_ticksPerSample + m_tickRemainder;
    const double whole = std::round(ticks);
    // The rounding error moves into the next block, so it never adds up. At 120 bpm and 44100 Hz,
    // 512 frames are about 5572.79 ticks: the clock moves 5573 and carries about -0.21.
    m_tickRemainder = ticks - whole;
    m_current = beatTickFromTicks(totalTicks(m_current) + static_cast<std::int64_t>(whole));
}

// The order of the steps matters: requests come before the advance so that this block already runs
// at the new tempo, and clocks come last because they need both its start and its end.
void MasterClockMidi::tick(EventBuffer& input, EventBuffer& midiOut, EventBuffer& instrument, std::uint32_t flags,
                           std::uint32_t frames, std::uint64_t /*timeNs*/)
{
    // What the instrument reads as changed is what this block's tick changed.
    clearChangeMask();
    const bool tempoEvents = (flags & kTickTempoEvents) != 0;
    const bool transportEvents = (flags & kTickTransportEvents) != 0;

    // 1. Sync mode.
    bool forcedLocate = false;
    if (m_requestedSyncMode != m_syncMode) {
        m_syncMode = m_requestedSyncMode;
        if (m_syncMode == kSyncSendMidi) {
            forcedLocate = true;
        } else if (m_syncMode == kSyncFollowMidi) {
            // Only queues the stop and the return to 0, but the requests are taken further down,
            // so both still happen in this block.
            doStop(true);
            m_stats.reset(m_tempo);
        }
    }
    const bool sending = m_syncMode == kSyncSendMidi;

    // 2. Where this block's events for the instrument go.
    const std::uint32_t eventFrame =
        sending && m_delayCompensationMs != 0
            ? static_cast<std::uint32_t>(std::max<long long>(0, std::llround(m_delayCompensationSamples)))
            : 0u;

    // 3. Requests.
    const std::uint32_t requests = m_requests.exchange(0, std::memory_order_acq_rel);
    if ((requests & kRequestTempo) != 0 && m_requestedTempo != m_tempo) {
        // The base setter applies the value; this class's own setTempo would only queue it again.
        SyncedClock::setTempo(m_requestedTempo);
        updateTicksPerSample();
    }
    if ((requests & kRequestMeter) != 0)
        SyncedClock::setMeter(m_requestedNumerator, m_requestedDenominator);
    // One event carries tempo and meter together, so it waits until both are applied.
    if (tempoEvents && (requests & (kRequestTempo | kRequestMeter)) != 0)
        instrument.insertTempoEvent(eventFrame, m_tempo, static_cast<std::uint8_t>(m_meterNumerator),
                                    static_cast<std::uint8_t>(m_meterDenominator));
    if ((requests & kRequestLoop) != 0) {
        SyncedClock::setLoopActive(m_requestedLoopActive);
        SyncedClock::setLoopBegin(m_requestedLoopBegin);
        SyncedClock::setLoopEnd(m_requestedLoopEnd);
    }

    // 4. Locate, start and stop land the target exactly on the next clock boundary.
    const bool starting = (requests & kRequestStartStop) != 0 && m_requestedRunning && !m_running;
    const bool stopping = (requests & kRequestStartStop) != 0 && !m_requestedRunning && m_running;
    bool locating = (requests & kRequestLocate) != 0 || forcedLocate;
    if (locating || starting || stopping) {
        const std::int64_t current = totalTicks(m_current);
        // The distance to the next clock. The position is later set this far before the target,
        // which keeps the clocks evenly spaced. Without compensation, at 123000 the distance is
        // 7000; a locate to 480000 continues from 473000 and reaches the target when the next
        // clock was due anyway.
        std::int64_t d = roundUpTo(current, kTicksPerClock) - current;
        if (sending)
            d += compensationTicks();
        std::int64_t target = current + d;
        bool moves = true;
        // An explicit locate wins over the place where the transport last stopped, also when a
        // start comes with it.
        if ((requests & kRequestLocate) != 0) {
            target = totalTicks(m_requestedLocate);
        } else if (starting) {
            target = totalTicks(m_saved);
            if (sending) {
                // Outputs are told the position in whole sixteenths, so a start between two moves
                // up to the next: 130000 becomes 180000.
                target = roundUpTo(target, kTicksPerSixteenth);
                locating = true;
            }
        } else if (forcedLocate) {
            // A running transport goes on from its next clock; a stopped one names where it
            // stopped.
            if (!m_running)
                target = totalTicks(m_saved);
            else
                moves = false;
            if (stopping)
                m_saved = m_current;
        } else {
            // Remembers where to resume. m_current itself is not moved, so the outputs' clocks go
            // on without a jump.
            m_saved = m_current;
            moves = false;
        }
        if (moves)
            m_current = beatTickFromTicks(target - d);

        const BeatTickTime targetTime = beatTickFromTicks(target);
        if (locating) {
            // While stopped, the new place is also where the next plain start begins.
            if (!m_requestedRunning)
                m_saved = targetTime;
            SyncedClock::doLocate(targetTime);
            if (sending)
                midiOut.insertMidiEvent(0, withSongPosition(midi_event::songPos, targetTime));
            if (transportEvents)
                instrument.insertMidiEvent(eventFrame, withSongPosition(midi_event::songPos, targetTime));
        }
        // Drops a resume still waiting for beat 0; otherwise a stop before beat 0 would be
        // followed by a resume.
        if (starting || stopping) {
            m_midiStartPending = false;
            m_instrumentStartPending = false;
        }
        if (starting) {
            SyncedClock::doStart();
            // A song position cannot be negative, so a start before beat 0 holds the resume back
            // until step 8.
            const bool beforeZero = targetTime.beat < 0;
            if (sending) {
                if (beforeZero)
                    m_midiStartPending = true;
                else
                    midiOut.insertMidiEvent(0, midi_event::resume);
            }
            if (transportEvents) {
                if (beforeZero)
                    m_instrumentStartPending = true;
                else
                    instrument.insertMidiEvent(eventFrame, midi_event::resume);
            }
        } else if (stopping) {
            SyncedClock::doStop(false);
            if (sending)
                midiOut.insertMidiEvent(0, midi_event::stop);
            if (transportEvents)
                instrument.insertMidiEvent(eventFrame, midi_event::stop);
        }
    }

    // 5. The block as the instrument sees it.
    const std::uint32_t instrumentFrames = instrumentFramesOf(frames);
    m_endFrames = instrumentFrames;

    // 6. Advance.
    BeatTickTime blockStart = m_current;
    m_deviceFrames = frames;
    if (m_syncMode == kSyncFollowMidi) {
        advanceClockSlaved(input, blockStart);
    } else {
        advanceInternally(frames);
        // m_current advances even while stopped, because the outputs' clocks are placed from it.
        // The position shown to others moves only while running.
        if (m_running) {
            m_position = blockStart;
            m_endPosition = m_current;
        }
    }

    // 7. Bar start.
    if ((requests & kRequestBarStart) != 0)
        SyncedClock::setBarStart(m_requestedBarStart);

    // 8. Starts that waited for beat 0.
    if (m_current.beat >= 0) {
        // m_current is already the block's end here, so the resume goes out in the block that
        // reaches beat 0, not one later.
        if (m_midiStartPending && sending) {
            midiOut.insertMidiEvent(0, midi_event::resume);
            m_midiStartPending = false;
        }
        if (m_instrumentStartPending && transportEvents) {
            instrument.insertMidiEvent(eventFrame, midi_event::resume);
            m_instrumentStartPending = false;
        }
    }

    // 9. and 10. Clocks. Both ranges end at the position before any loop wrap, so that the
    // instrument's clocks cross the loop as the outputs' do; the position wraps once, by the
    // instrument's range when it gets clocks (it has no compensation shift).
    const std::int64_t startTicks = totalTicks(blockStart);
    const std::int64_t endTicks = totalTicks(m_current);
    std::int64_t wrap = 0;
    if (sending) {
        // Moves the outputs' range ahead of the instrument's, so that a clock leaves early by the
        // compensation time.
        const std::int64_t shift = compensationTicks();
        BeatTickRange range;
        range.start = beatTickFromTicks(startTicks + shift);
        range.end = beatTickFromTicks(endTicks + shift);
        range.frames = frames;
        range.framesPerBeat = framesPerBeatOf(frames, endTicks - startTicks);
        wrap = generateClockEvents(range, midiOut, true, m_running, m_loopActive, m_loopBegin, m_loopEnd);
    }
    if (transportEvents) {
        BeatTickRange range;
        range.start = blockStart;
        range.end = m_current;
        range.frames = instrumentFrames;
        range.framesPerBeat = framesPerBeatOf(instrumentFrames, endTicks - startTicks);
        // Replaces the outputs' result rather than adding to it; adding would take the loop off
        // twice.
        wrap = generateClockEvents(range, instrument, false, m_running, m_loopActive, m_loopBegin, m_loopEnd);
    }
    // Only the running position goes back, for example from 962120 to 2120 with a loop of 960000.
    // m_endPosition keeps the end before the wrap.
    if (wrap != 0)
        m_current = beatTickFromTicks(endTicks - wrap);
}

} // namespace OV::AB
