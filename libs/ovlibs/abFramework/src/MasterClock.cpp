#include "abFramework/MasterClock.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/InterfaceBase.h"

#include <cmath>

namespace OV::AB {

namespace {

BeatTickTime beatTickOf(double beats) noexcept
{
    BeatTickTime t;
    t.beats = beats;
    if (beats >= 2147483648.0) {
        t.beat = 0x7FFFFFFF;
        return t;
    }
    double whole = std::floor(beats);
    auto tick = static_cast<std::int64_t>(std::llround((beats - whole) * BeatTickTime::kTicksPerBeat));
    if (tick >= BeatTickTime::kTicksPerBeat) {
        tick -= BeatTickTime::kTicksPerBeat;
        whole += 1.0;
    }
    t.beat = static_cast<std::int32_t>(whole);
    t.tick = static_cast<std::int32_t>(tick);
    return t;
}

MidiEvent systemEvent(std::uint8_t status) noexcept
{
    MidiEvent e;
    e.word = Event::midiWord(status, 0, 0);
    return e;
}

} // namespace

namespace midi_event {
const MidiEvent clock = systemEvent(0xF8);
const MidiEvent start = systemEvent(0xFA);
const MidiEvent resume = systemEvent(0xFB);
const MidiEvent stop = systemEvent(0xFC);
const MidiEvent songPos = systemEvent(0xF2);
} // namespace midi_event

MasterClock::MasterClock(InterfaceBase* interface, float tempo) noexcept : SyncedClock(interface)
{
    m_tempo = tempo;
}

unsigned MasterClock::sampleRate() const noexcept
{
    return m_interface != nullptr ? m_interface->getDeviceSampleRate() : 0u;
}

void MasterClock::setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept
{
    m_delayCompensationMs = milliseconds;
    m_delayCompensationSamples =
        milliseconds != 0 ? static_cast<double>(sampleRate()) * static_cast<double>(milliseconds) / 1000.0 : 0.0;
}

double MasterClock::getTicksPerSample() const noexcept
{
    const unsigned rate = sampleRate();
    return rate != 0 ? static_cast<double>(m_tempo) * 4000.0 / static_cast<double>(rate) : 0.0;
}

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
    if (other.m_running)
        doStart();
    else
        doStop(false);
}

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

std::int64_t MasterClock::generateClockEvents(const BeatTickRange& /*range*/, EventBuffer& /*events*/,
                                              bool /*toMidiOutputs*/, bool /*running*/, bool /*loopActive*/,
                                              const BeatTickTime& /*loopBegin*/,
                                              const BeatTickTime& /*loopEnd*/) noexcept
{
    return 0;
}

void MasterClock::onSampleRateChanged()
{
    setMasterClockDelayCompensation(m_delayCompensationMs);
}

MasterClockMidi::MasterClockMidi(InterfaceBase* interface, float tempo) noexcept : MasterClock(interface, tempo) {}

void MasterClockMidi::tick(EventBuffer& /*input*/, EventBuffer& /*midiOut*/, EventBuffer& instrument,
                           std::uint32_t flags, std::uint32_t frames, std::uint64_t /*timeNs*/)
{
    m_syncMode = m_requestedSyncMode;
    if ((flags & kTickTempoEvents) != 0 && (m_changeMask & (kTempoChanged | kMeterChanged)) != 0)
        instrument.insertTempoEvent(0, m_tempo, static_cast<std::uint8_t>(m_meterNumerator),
                                    static_cast<std::uint8_t>(m_meterDenominator));
    // The block's end; the host moves the position there and clears the change mask once the
    // instrument has run (what the instrument changes inside the block is not reported again).
    m_endFrames = frames;
    const unsigned rate = sampleRate();
    if (!m_running || rate == 0) {
        m_endPosition = m_position;
        return;
    }
    const double beats = static_cast<double>(frames) / rate * (static_cast<double>(m_tempo) / 60.0);
    m_endPosition = beatTickOf(m_position.beats + beats);
}

} // namespace OV::AB
