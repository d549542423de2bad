#include "abFramework/JackSyncedClocks.h"

#include "abFramework/EventBuffer.h"
#include "abFramework/QSA/JackClient.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <memory>

namespace OV::AB {

namespace {

constexpr double kTicksPerBeat = BeatTickTime::kTicksPerBeat;
// Bounds of what another client's position record may hold before it counts as missing.
constexpr double kMaxTicksPerBeat = 1e9;
constexpr float kMaxMeterValue = 1024.0f;
constexpr double kMinTempo = 0.0001;
constexpr double kMaxTempo = 100000.0;
constexpr jack_nframes_t kMinFrameRate = 1000;
// A margin below the 32-bit beat count, so that a block's end still fits.
constexpr std::int64_t kMaxBeat = 0x7FFFFFFF - 0x10000;
constexpr std::int64_t kMinBeat = -kMaxBeat;
constexpr std::int64_t kMaxAdvance = 0x10000LL * BeatTickTime::kTicksPerBeat;

BeatTickTime beatTick(std::int64_t beat, std::int64_t tick) noexcept
{
    return beatTickFromTicks(beat * BeatTickTime::kTicksPerBeat + tick);
}

} // namespace

// ---- timebase master ------------------------------------------------------------------------

JackSyncedMasterClock::JackSyncedMasterClock(InterfaceBase* interface, JackClient& client) noexcept
    : MasterClock(interface, 120.0f), m_client(client)
{
    m_syncMode = kSyncSendMidi;
    m_requestedSyncMode = kSyncSendMidi;
}

void JackSyncedMasterClock::onSampleRateChanged()
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->onSampleRateChanged();
}

void JackSyncedMasterClock::setTempo(float bpm) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setTempo(bpm);
}

void JackSyncedMasterClock::setMeter(std::uint32_t numerator, std::uint32_t denominator) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setMeter(numerator, denominator);
}

float JackSyncedMasterClock::getCurrentOrRequestedTempo() const noexcept
{
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    return cached ? cached->getCurrentOrRequestedTempo() : 0.0f;
}

std::uint32_t JackSyncedMasterClock::getCurrentOrRequestedNumerator() const noexcept
{
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    return cached ? cached->getCurrentOrRequestedNumerator() : 0;
}

std::uint32_t JackSyncedMasterClock::getCurrentOrRequestedDenominator() const noexcept
{
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    return cached ? cached->getCurrentOrRequestedDenominator() : 0;
}

void JackSyncedMasterClock::doStart() noexcept
{
    if (jack_client_t* client = m_client.getJackClientHandle())
        m_client.getAPI().transport_start(client);
}

void JackSyncedMasterClock::doStop(bool reset) noexcept
{
    if (jack_client_t* client = m_client.getJackClientHandle())
        m_client.getAPI().transport_stop(client);
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->doStop(reset);
}

void JackSyncedMasterClock::doLocate(const BeatTickTime& time) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->doLocate(time);
}

void JackSyncedMasterClock::setBarStart(const BeatTickTime& time) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setBarStart(time);
}

void JackSyncedMasterClock::setLoopActive(bool active) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setLoopActive(active);
}

void JackSyncedMasterClock::setLoopBegin(const BeatTickTime& time) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setLoopBegin(time);
}

void JackSyncedMasterClock::setLoopEnd(const BeatTickTime& time) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setLoopEnd(time);
}

std::uint32_t JackSyncedMasterClock::getMasterClockDelayCompensation() const noexcept
{
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    return cached ? cached->getMasterClockDelayCompensation() : 0;
}

void JackSyncedMasterClock::setMasterClockDelayCompensation(std::uint32_t milliseconds) noexcept
{
    if (std::shared_ptr<MasterClock> cached = m_client.cachedClock())
        cached->setMasterClockDelayCompensation(milliseconds);
}

double JackSyncedMasterClock::getMasterClockDelayCompensationSamples() const noexcept
{
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    return cached ? cached->getMasterClockDelayCompensationSamples() : 0.0;
}

double JackSyncedMasterClock::getTicksPerSample() const noexcept
{
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    return cached ? cached->getTicksPerSample() : 0.0;
}

void JackSyncedMasterClock::tick(EventBuffer& /*input*/, EventBuffer& /*midiOut*/, EventBuffer& /*instrument*/,
                                 std::uint32_t /*flags*/, std::uint32_t frames, std::uint64_t timeNs)
{
    // What the instrument reads as changed is what this block changed.
    clearChangeMask();
    std::shared_ptr<MasterClock> cached = m_client.cachedClock();
    if (!cached)
        return;
    // The cached clock runs here, inside the host's block: it reads the interface (rate,
    // converter), which the host rebuilds under the lock that the block holds, while JACK calls
    // the timebase callback after the block without it (and only while the transport rolls, so
    // a stop by another client would never reach the clock there).
    if (jack_client_t* client = m_client.getJackClientHandle()) {
        const jack_transport_state_t state = m_client.getAPI().transport_query(client, nullptr);
        if (state == JackTransportRolling && !cached->isRunning())
            cached->doStart();
        else if (state == JackTransportStopped && cached->isRunning())
            cached->doStop(false);
    }
    // One tick per cycle; its events go nowhere.
    EventBuffer& events = m_client.timebaseEvents();
    cached->tick(events, events, events, 0, frames, timeNs);
    events.removeAll();

    const bool running = cached->isRunning();
    if (running != m_running) {
        m_running = running;
        m_changeMask |= kStartStopChanged;
    }
    if (running) {
        m_position = cached->getPosition();
        m_endPosition = cached->getEndPosition();
        m_endFrames = cached->getEndFrames();
    } else {
        m_position = cached->getPosition();
        m_endPosition = m_position;
    }
    // The base setters (not the forwarding ones) so that the instrument sees what changed.
    SyncedClock::setTempo(cached->getTempo());
    SyncedClock::setMeter(cached->getMeterNumerator(), cached->getMeterDenominator());
}

void JackTimebaseMasterCallback(jack_transport_state_t /*state*/, jack_nframes_t /*frames*/,
                                jack_position_t* position, int /*newPosition*/, void* arg)
{
    platform::RealtimeScope realtime;
    auto* client = static_cast<JackClient*>(arg);
    if (client == nullptr || position == nullptr)
        return;
    // Written by this same thread in the block just before (JackSyncedMasterClock::tick).
    std::shared_ptr<MasterClock> clock = client->cachedClock();
    if (!clock)
        return;
    const std::int32_t numerator = clock->getMeterNumerator() > 0 ? static_cast<std::int32_t>(clock->getMeterNumerator()) : 1;
    const BeatTickTime& at = clock->getPosition();
    position->valid = JackPositionBBT;
    position->beats_per_bar = static_cast<float>(clock->getMeterNumerator());
    position->beat_type = static_cast<float>(clock->getMeterDenominator());
    position->beats_per_minute = clock->getTempo();
    position->ticks_per_beat = kTicksPerBeat;
    position->tick = at.tick;
    position->bar = at.beat / numerator + 1;
    position->beat = at.beat % numerator + 1;
}

// ---- following -------------------------------------------------------------------------------

JackSyncedSlaveClock::JackSyncedSlaveClock(InterfaceBase* interface, JackClient& client) noexcept
    : MasterClock(interface, 120.0f), m_client(client)
{
    m_syncMode = kSyncFollowMidi;
    m_requestedSyncMode = kSyncFollowMidi;
}

jack_client_t* JackSyncedSlaveClock::transportHandle() noexcept
{
    if (m_transportClient == nullptr)
        m_transportClient = m_client.getJackClientHandle();
    return m_transportClient;
}

void JackSyncedSlaveClock::doStart() noexcept
{
    if (jack_client_t* client = transportHandle())
        m_client.getAPI().transport_start(client);
}

void JackSyncedSlaveClock::doStop(bool /*reset*/) noexcept
{
    if (jack_client_t* client = transportHandle())
        m_client.getAPI().transport_stop(client);
}

void JackSyncedSlaveClock::tick(EventBuffer& /*input*/, EventBuffer& /*midiOut*/, EventBuffer& /*instrument*/,
                                std::uint32_t /*flags*/, std::uint32_t /*frames*/, std::uint64_t /*timeNs*/)
{
    clearChangeMask();
    jack_client_t* client = m_client.getJackClientHandle();
    if (client == nullptr)
        return;
    jack_position_t position{};
    const bool running = m_client.getAPI().transport_query(client, &position) == JackTransportRolling;
    if (running != m_running) {
        m_running = running;
        m_changeMask |= kStartStopChanged;
    }
    m_endFrames = m_client.getBufferSize();
    jackPositionToABTransport(*this, position, m_endFrames);
}

void jackPositionToABTransport(JackSyncedSlaveClock& clock, const jack_position_t& position,
                               std::uint32_t frames) noexcept
{
    // Without a timebase master JACK has no musical time: its fields are zero (a meter of 0/0, a
    // tick of 0 per 0) and would give the host nonsense. The record is another program's, so a
    // meter or tick grid out of any sensible range counts as missing too.
    // The bits are read as a number: another program may set any of them, which the enum type
    // does not hold.
    std::underlying_type_t<jack_position_bits_t> valid = 0;
    static_assert(sizeof valid == sizeof position.valid);
    std::memcpy(&valid, &position.valid, sizeof valid);
    const bool usable = (valid & JackPositionBBT) != 0 && position.frame_rate >= kMinFrameRate
        && position.ticks_per_beat >= 1.0 && position.ticks_per_beat <= kMaxTicksPerBeat
        && position.beats_per_bar >= 0.5f && position.beats_per_bar <= kMaxMeterValue
        && position.beat_type >= 0.5f && position.beat_type <= kMaxMeterValue;
    if (!usable) {
        clock.m_endPosition = clock.m_position;
        return;
    }
    clock.SyncedClock::setMeter(static_cast<std::uint32_t>(std::lround(position.beats_per_bar)),
                                static_cast<std::uint32_t>(std::lround(position.beat_type)));
    // 0 and below, not a number, or a tempo too small for the host's float: the least tempo.
    double bpm = position.beats_per_minute;
    if (!(bpm > kMinTempo))
        bpm = kMinTempo;
    bpm = std::min(bpm, kMaxTempo);
    clock.SyncedClock::setTempo(static_cast<float>(bpm));
    clock.m_ticksPerSample = bpm * kTicksPerBeat / 60.0 / static_cast<double>(position.frame_rate);

    const std::int64_t t = std::llround(kTicksPerBeat / position.ticks_per_beat * position.tick);
    const std::int64_t barBeats = std::llround((static_cast<double>(position.bar) - 1.0) * position.beats_per_bar);
    std::int64_t beat = t < BeatTickTime::kTicksPerBeat ? barBeats + position.beat - 1 : barBeats + position.beat;
    std::int64_t tick = t < BeatTickTime::kTicksPerBeat ? t : t - BeatTickTime::kTicksPerBeat;
    // Within the beats the host counts.
    beat = std::clamp<std::int64_t>(beat, kMinBeat, kMaxBeat);
    const BeatTickTime start = beatTick(beat, tick);
    clock.m_position = start;
    clock.m_endPosition = clock.m_running
        ? beatTick(start.beat, std::min<std::int64_t>(std::llround(frames * clock.m_ticksPerSample), kMaxAdvance) + start.tick)
        : start;
}

} // namespace OV::AB
