/*
 * Turns transport requests into changes of an Ableton Link session and reads that session back,
 * block by block, into the clock's position, tempo and MIDI output. Tempo, meter, start, stop,
 * locate and bar start requests are queued by post; tick drains them through apply into one
 * captured session state, commits it and then takes beats and tempo from it. Loop, sync mode and
 * delay compensation settings bypass the queue. A start takes two steps: apply places a start beat
 * and leaves it pending, and tick fires it once the session reaches that beat, looking ahead by
 * the delay compensation for the MIDI start.
 */
#include "abFramework/MasterClockLink.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/InterfaceBase.h"
#include "platform/Clock.h"

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace OV::AB {

namespace {

constexpr std::int64_t kTicksPerBeat = BeatTickTime::kTicksPerBeat;
// Four of these make a beat of 240000 ticks, the size used in the worked numbers below.
constexpr std::int64_t kTicksPerSixteenth = 60000;
// Limits for a requested tempo; a tempo read back from the session is taken as it is.
constexpr float kMinTempo = 20.0f;
constexpr float kMaxTempo = 999.0f;
// Half a kit beat unit (microbeats): the kit stores beats as whole millionths, so a beat that was
// requested for a time reads back a hair below itself at that time.
constexpr double kBeatTolerance = 1e-6;

// A session beat split into whole beats and rounded ticks.
BeatTickTime fromBeats(double beats) noexcept
{
    // floor, not truncation, keeps the fraction positive below zero: -0.25 beats is -1 whole and
    // 0.75, so -240000 + 180000 = -60000 ticks. A fraction that rounds up to a full beat simply
    // carries, since the sum is made in ticks.
    const double whole = std::floor(beats);
    return beatTickFromTicks(static_cast<std::int64_t>(whole) * kTicksPerBeat
                     + std::llround((beats - whole) * static_cast<double>(kTicksPerBeat)));
}

// Rounds up, towards positive infinity, to a multiple of step: 250000 with step 60000 gives
// 300000, and -70000 gives -60000.
std::int64_t ceilTo(std::int64_t value, std::int64_t step) noexcept
{
    if (step <= 0)
        return value;
    const std::int64_t rest = value % step;
    if (rest == 0)
        return value;
    // The remainder has the sign of the value, so for a negative value taking it away already
    // moves up.
    return rest > 0 ? value + (step - rest) : value - rest;
}

// The quantum may hold a fraction of a beat: 3.5 beats are 840000 ticks.
std::int64_t quantumTicks(double quantum) noexcept
{
    return std::llround(quantum * static_cast<double>(kTicksPerBeat));
}

} // namespace

// ---- start placement -------------------------------------------------------------------------

MasterClockLink::StartPlacement MasterClockLink::placeLocateWithParticipants(const BeatTickTime& start,
                                                                             double quantum,
                                                                             std::int64_t compensationTicks,
                                                                             std::int64_t ticksToQuantum) noexcept
{
    // The requested beat lies the compensation before the start beat, which leaves time to send
    // the MIDI start ahead. If less than that remains in the running quantum, the start moves on
    // by one quantum: with 4800 ticks of compensation, 3000 ticks left and a quantum of 4, a start
    // at 0 becomes 960000 and the requested beat 955200.
    std::int64_t at = totalTicks(start);
    if (compensationTicks > 0 && ticksToQuantum < compensationTicks)
        at += quantumTicks(quantum);
    return {beatTickFromTicks(at), beatTickFromTicks(at - compensationTicks)};
}

MasterClockLink::StartPlacement MasterClockLink::placeStartWithParticipants(const BeatTickTime& start,
                                                                            double quantum, bool sendMidi,
                                                                            std::int64_t compensationTicks,
                                                                            std::int64_t ticksToQuantum) noexcept
{
    // Rounds up to a whole beat first and then to a multiple of the quantum's whole beats: 5.25
    // beats with a quantum of 4 become 6 and then 8. A quantum below two beats leaves the whole
    // beat as it is.
    std::int64_t beat = ceilTo(totalTicks(start), kTicksPerBeat) / kTicksPerBeat;
    const auto wholeBeats = static_cast<std::int64_t>(std::floor(quantum));
    if (wholeBeats > 1)
        beat = ceilTo(beat, wholeBeats);
    const BeatTickTime rounded = beatTickFromTicks(beat * kTicksPerBeat);
    // With no MIDI to send ahead, the session is asked for the start beat itself.
    if (!sendMidi)
        return {rounded, rounded};
    return placeLocateWithParticipants(rounded, quantum, compensationTicks, ticksToQuantum);
}

MasterClockLink::StartPlacement MasterClockLink::placeStartAlone(const BeatTickTime& start,
                                                                 std::int64_t compensationTicks) noexcept
{
    // MIDI song position counts in sixteenths, so the start must lie on one to be expressible:
    // 70000 ticks become 120000, and with 4800 ticks of compensation the requested beat is 115200.
    // A negative compensation counts as none.
    const std::int64_t at = ceilTo(totalTicks(start), kTicksPerSixteenth);
    return {beatTickFromTicks(at), beatTickFromTicks(at - std::max<std::int64_t>(compensationTicks, 0))};
}

// ---- the clock -------------------------------------------------------------------------------

struct MasterClockLink::Kit {
    // Defined here, so the constructor and destructor of the clock must stay in this file too:
    // unique_ptr needs the complete type to delete it.
    explicit Kit(double bpm) : link(bpm) {}
    ableton::Link link;
    ableton::link::HostTimeFilter<ableton::Link::Clock> hostTimeFilter;
};

// What one block works on: the captured session state and whether others share the session.
struct MasterClockLink::Context {
    // A local copy: what apply changes here reaches the session with the commit in tick.
    ableton::Link::SessionState state;
    bool participants;
};

MasterClockLink::MasterClockLink(InterfaceBase* interface, float tempo)
    : MasterClock(interface, tempo), m_kit(std::make_unique<Kit>(tempo))
{
}

MasterClockLink::~MasterClockLink()
{
    // The kit stops its threads; what is left in the pool needs no freeing.
    m_kit.reset();
    m_requests.drain([](const TransportStateChange&) {});
}

// Returns false when the queue does not take the change; the change is then lost and counted. The
// counter orders no other memory, so relaxed is enough.
bool MasterClockLink::post(const TransportStateChange& change) noexcept
{
    if (m_requests.push(change))
        return true;
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Takes effect in two steps: apply clamps the value and puts it into the session, then tick copies
// the session's tempo to the clock.
void MasterClockLink::setTempo(float bpm) noexcept
{
    TransportStateChange change;
    change.tempo = bpm;
    post(change);
}

void MasterClockLink::setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept
{
    // Both halves travel in one change, because apply ignores a numerator without a denominator.
    TransportStateChange change;
    change.numerator = numerator;
    change.denominator = denominator;
    post(change);
}

// Does not set the clock running by itself; it runs once tick finds the start beat reached.
void MasterClockLink::doStart() noexcept
{
    TransportStateChange change;
    change.running = true;
    post(change);
}

// Also cancels a start that still waits for its beat; reset decides whether the position rewinds.
void MasterClockLink::doStop(bool reset) noexcept
{
    TransportStateChange change;
    change.running = false;
    change.resetPosition = reset;
    post(change);
}

void MasterClockLink::doLocate(const BeatTickTime& time) noexcept
{
    TransportStateChange change;
    change.locate = time;
    post(change);
}

void MasterClockLink::setBarStart(const BeatTickTime& time) noexcept
{
    TransportStateChange change;
    change.barStart = time;
    post(change);
}

// The loop is local to this clock and no part of the Link session, so these go straight to the
// base without a request.
void MasterClockLink::setLoopActive(bool active) noexcept { SyncedClock::setLoopActive(active); }
void MasterClockLink::setLoopBegin(const BeatTickTime& time) noexcept { SyncedClock::setLoopBegin(time); }
void MasterClockLink::setLoopEnd(const BeatTickTime& time) noexcept { SyncedClock::setLoopEnd(time); }

void MasterClockLink::setSyncMode(eSyncMode mode) noexcept
{
    // Two modes exist here: each mode other than sending MIDI falls back to the internal one.
    m_syncMode = mode == kSyncSendMidi ? kSyncSendMidi : kSyncInternal;
    m_requestedSyncMode = m_syncMode;
}

void MasterClockLink::setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept
{
    m_delayCompensationMs = milliseconds;
}

// Milliseconds to samples: 10 ms at 48000 Hz are 480.
double MasterClockLink::getMasterClockDelayCompensationSamples() const noexcept
{
    return static_cast<double>(sampleRate()) * static_cast<double>(m_delayCompensationMs) / 1000.0;
}

double MasterClockLink::getTicksPerSample() const noexcept
{
    // 120 bpm at 48000 Hz gives 2 * 240000 / 48000 = 10 ticks a sample. An unset rate gives 0
    // instead of a division by zero.
    const unsigned rate = sampleRate();
    return rate != 0 ? static_cast<double>(m_tempo) / 60.0 * static_cast<double>(kTicksPerBeat) / rate : 0.0;
}

void MasterClockLink::resetHostTimeFilter()
{
    m_kit->hostTimeFilter.reset();
}

void MasterClockLink::copyStateFrom(const MasterClock& other) noexcept
{
    // Meter and position go through the queue and arrive with the next tick, in this order; the
    // loop, mode and compensation settings apply at once. A running source starts the base
    // directly, because the posted doStart would wait for a start beat, while the posted stop
    // stays behind the locate in the queue.
    resetHostTimeFilter();
    setMeter(other.getMeterNumerator(), other.getMeterDenominator());
    doLocate(other.getPosition());
    m_positionReset = true;
    setLoopBegin(other.getLoopBegin());
    setLoopEnd(other.getLoopEnd());
    setLoopActive(other.isLoopActive());
    setSyncMode(other.getSyncMode());
    setMasterClockDelayCompensation(other.getMasterClockDelayCompensation());
    // The tempo stays the session's.
    if (other.isRunning())
        SyncedClock::doStart();
    else
        doStop(false);
}

// Microseconds to add to an audio clock time to get the kit's time: reads at 1000000 and 1010000
// ns have their midpoint at 1005 us, so a kit clock at 5005 gives 4000.
std::int64_t MasterClockLink::linkClockOffset() const noexcept
{
    // The kit's clock read between two reads of the audio clock, against their midpoint. A thread
    // preempted between the reads would shift the offset by the whole stall, so a wide bracket is
    // read again and the tightest of a few kept.
    constexpr std::int64_t kTightNs = 20000;
    std::int64_t best = 0;
    std::int64_t bestGap = std::numeric_limits<std::int64_t>::max();
    // Ends early once a bracket is at most 20 us wide. The first attempt is below the initial gap,
    // so best is set even if all four are wide.
    for (int attempt = 0; attempt < 4 && bestGap > kTightNs; ++attempt) {
        const auto before = static_cast<std::int64_t>(platform::Clock::nowNanoseconds());
        const std::int64_t link = m_kit->link.clock().micros().count();
        const auto after = static_cast<std::int64_t>(platform::Clock::nowNanoseconds());
        const std::int64_t gap = after - before;
        if (gap < bestGap) {
            bestGap = gap;
            best = link - (before + gap / 2) / 1000;
        }
    }
    return best;
}

// 480 samples at 10 ticks each are 4800 ticks. The result scales with m_tempo, so the same delay
// in milliseconds is more ticks at a faster tempo.
std::int64_t MasterClockLink::compensationTicks() const noexcept
{
    return std::llround(getMasterClockDelayCompensationSamples() * getTicksPerSample());
}

// The bar length in quarter notes: 6/8 gives 3, 7/8 gives 3.5. A zero denominator counts as 4, and
// a zero numerator falls back to 4 beats, so callers get a quantum above zero.
double MasterClockLink::quantum() const noexcept
{
    const std::uint32_t denominator = m_meterDenominator != 0 ? m_meterDenominator : 4;
    const double q = static_cast<double>(m_meterNumerator) * 4.0 / static_cast<double>(denominator);
    return q > 0.0 ? q : 4.0;
}

std::uint32_t MasterClockLink::blockFrames(std::uint32_t frames) const noexcept
{
    // The instrument's frames when the host converts rates for it.
    return m_interface != nullptr ? m_interface->getInstrumentFramesFor(frames) : frames;
}

// Works on the captured state, with t0 as the time of each request. Fields that are not set are
// left alone, and the quantum is read before a meter in the same change takes effect.
void MasterClockLink::apply(const TransportStateChange& change, Context& context, std::int64_t t0) noexcept
{
    const double q = quantum();
    const bool sendMidi = m_syncMode == kSyncSendMidi;
    const std::chrono::microseconds at(t0);
    // Ticks left to the next quantum boundary: phase 3.5 in a quantum of 4 leaves half a beat,
    // 120000.
    auto ticksToQuantum = [&] {
        const double phase = context.state.phaseAtTime(at, q);
        return std::llround((q - phase) * static_cast<double>(kTicksPerBeat));
    };

    if (change.running) {
        if (*change.running) {
            // Alone and without MIDI the start is the present position, unrounded, so it can fire
            // as the block begins.
            StartPlacement placement{m_position, m_position};
            if (context.participants)
                placement = placeStartWithParticipants(m_position, q, sendMidi, compensationTicks(), ticksToQuantum());
            else if (sendMidi)
                placement = placeStartAlone(m_position, compensationTicks());
            m_startBeat = placement.start;
            // Alone, Link puts the beat at this time; with peers it waits for the next time whose
            // phase fits the beat, so the start may come blocks later.
            context.state.requestBeatAtTime(placement.requested.beats, at, q);
            m_startPending = true;
            m_midiStartPending = true;
        } else {
            // Both flags go, or a start that still waits would set the clock running after the
            // stop.
            m_startPending = false;
            m_midiStartPending = false;
            // Only a reset moves the position (the base stop also rewinds a clock that stands,
            // which would undo a locate posted just before, as copyStateFrom does).
            if (change.resetPosition.value_or(false))
                SyncedClock::doStop(true);
            else if (m_running)
                SyncedClock::doStop(false);
        }
    }
    if (change.tempo)
        context.state.setTempo(std::clamp(*change.tempo, kMinTempo, kMaxTempo), at);
    if (change.numerator && change.denominator)
        SyncedClock::setMeter(*change.numerator, *change.denominator);
    if (change.barStart)
        SyncedClock::setBarStart(*change.barStart);
    if (change.locate) {
        BeatTickTime requested = *change.locate;
        // A locate before a waiting start has fired must move that start along, or tick would go
        // on waiting for the old beat.
        if (m_startPending) {
            StartPlacement placement{*change.locate, *change.locate};
            if (sendMidi)
                placement = context.participants
                    ? placeLocateWithParticipants(*change.locate, q, compensationTicks(), ticksToQuantum())
                    : placeStartAlone(*change.locate, compensationTicks());
            m_startBeat = placement.start;
            requested = placement.requested;
        }
        // The clock's own position takes the plain target; the session gets the beat shifted by
        // the compensation.
        SyncedClock::doLocate(*change.locate);
        context.state.requestBeatAtTime(requested.beats, at, q);
        m_positionReset = true;
    }
}

void MasterClockLink::tick(EventBuffer& /*input*/, EventBuffer& midiOut, EventBuffer& /*instrument*/,
                           std::uint32_t /*flags*/, std::uint32_t frames, std::uint64_t timeNs)
{
    // What the instrument reads as changed is what this block changed.
    clearChangeMask();
    const unsigned rate = sampleRate();
    // Set before the rate is checked, so it is valid in a block that returns early; the requests
    // then stay queued for a later block.
    m_endFrames = blockFrames(frames);
    if (rate == 0)
        return;
    // The block's time on the kit's clock.
    const std::int64_t t0 = static_cast<std::int64_t>(timeNs / 1000u)
        + m_deviceOutputLatency.load(std::memory_order_relaxed) + linkClockOffset();
    const double microsPerSample = 1000000.0 / rate;
    const std::int64_t duration = std::llround(frames * microsPerSample);

    ableton::Link& link = m_kit->link;
    // Captured once per block, so the requests drained below and the beats read afterwards refer
    // to one timeline.
    Context context{link.captureAudioSessionState(), link.numPeers() > 0};
    const bool wasRunning = m_running;
    m_requests.drain([&](const TransportStateChange& change) { apply(change, context, t0); });
    // A single commit carries the changes of the whole block; context.state stays valid for the
    // reads that follow.
    link.commitAudioSessionState(context.state);

    const bool sendMidi = m_syncMode == kSyncSendMidi;
    // Sent on the change from running to standing, so a stop request to a standing clock sends
    // nothing.
    if (wasRunning && !m_running && sendMidi)
        midiOut.insertMidiEvent(0, midi_event::stop);

    // Tempo changes made by peers arrive here as well. The base is called directly, as this
    // class's setTempo would post the value back to the session.
    SyncedClock::setTempo(static_cast<float>(context.state.tempo()));
    const double q = quantum();
    auto beatAt = [&](std::int64_t micros) { return context.state.beatAtTime(std::chrono::microseconds(micros), q); };

    const double startBeat = m_startBeat.beats - kBeatTolerance;
    const std::int64_t compensationMicros = std::llround(getMasterClockDelayCompensationSamples() * microsPerSample);
    // A MIDI start waiting outside mode 2 waits on without a walk.
    for (std::uint32_t i = 0; i < frames && (m_startPending || (m_midiStartPending && sendMidi)); ++i) {
        // Each sample's time is computed from t0 rather than summed up, so rounding does not build
        // up over the block.
        const std::int64_t ti = t0 + std::llround(i * microsPerSample);
        if (m_startPending && beatAt(ti) >= startBeat) {
            m_startPending = false;
            SyncedClock::doStart();
        }
        // Looks ahead by the compensation: with 10 ms the MIDI start goes out about 480 samples at
        // 48000 Hz before the local start. The events stand at frame 0 of the block where the beat
        // is found.
        if (m_midiStartPending && sendMidi && beatAt(ti + compensationMicros) >= startBeat) {
            m_midiStartPending = false;
            if (!context.participants) {
                // Song position goes before the start message, so the receiver knows where to go
                // on. Beat 0 sends start, another beat resume.
                midiOut.insertMidiEvent(0, withSongPosition(midi_event::songPos, m_startBeat));
                midiOut.insertMidiEvent(0, m_startBeat.beat == 0 && m_startBeat.tick == 0 ? midi_event::start
                                                                                         : midi_event::resume);
            } else {
                midiOut.insertMidiEvent(0, midi_event::start);
            }
            // Makes the MIDI clock below count from this block's beat instead of its free-running
            // position.
            m_positionReset = true;
        }
    }

    // Read after requests and starts are settled. A running clock takes its position from the
    // session, while a standing one keeps its own with an empty range.
    m_blockStartBeat = fromBeats(beatAt(t0));
    m_blockEndBeat = fromBeats(beatAt(t0 + duration));
    if (m_running) {
        m_position = m_blockStartBeat;
        m_endPosition = m_blockEndBeat;
    } else {
        m_endPosition = m_position;
    }
    if (m_positionReset)
        m_midiClockPosition = m_blockStartBeat;
    sendMidiClockEvents(midiOut, frames);
}

void MasterClockLink::sendMidiClockEvents(EventBuffer& midiOut, std::uint32_t frames) noexcept
{
    // The rounding rest moves to the next block, so the clock does not drift: 256 frames at 44100
    // Hz and 120 bpm are 2786.39 ticks, giving 2786 and then, with 0.39 carried, 2787 and a rest
    // of -0.21.
    const double advance = frames * getTicksPerSample() + m_midiClockRemainder;
    const std::int64_t whole = std::llround(advance);
    m_midiClockRemainder = advance - static_cast<double>(whole);
    // The position advances in both sync modes, so it is current when sending is switched on.
    const BeatTickTime previous = m_midiClockPosition;
    m_midiClockPosition = beatTickFromTicks(totalTicks(previous) + whole);
    if (m_syncMode == kSyncSendMidi) {
        // The whole range is moved ahead by the compensation, so clocks leave early by the same
        // amount as the start.
        const std::int64_t shift = compensationTicks();
        BeatTickRange range;
        range.start = beatTickFromTicks(totalTicks(previous) + shift);
        range.end = beatTickFromTicks(totalTicks(m_midiClockPosition) + shift);
        range.frames = frames;
        const double beats = range.end.beats - range.start.beats;
        range.framesPerBeat = beats > 0.0 ? frames / beats : 0.0;
        // A nonzero result is the number of ticks to take back off the position, which keeps the
        // next block's range inside the loop.
        const std::int64_t wrap = generateClockEvents(range, midiOut, true, m_running, m_loopActive, m_loopBegin,
                                                      m_loopEnd);
        if (wrap != 0)
            m_midiClockPosition = beatTickFromTicks(totalTicks(m_midiClockPosition) - wrap);
    }
    // Cleared last, after tick has used it to realign the clock position.
    m_positionReset = false;
}

} // namespace OV::AB
