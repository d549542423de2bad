// BInstrument: lifetime, host notifications, the block entry and tempo sync.

#include "Engine/Model/BInstrument.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngineKeyboardUI.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BSoundObj.h"

#include "Core/BOptions.h"
#include "abFramework/Event.h"
#include "abFramework/InterfaceBase.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/SyncedClock.h"
#include "platform/RealtimeScope.h"
#include "tallo/SessionInfo.h"

#include <cmath>
#include <cstring>

namespace {

// Size of the channel table that processAudio builds on its stack; host output channels numbered
// at or beyond it get no entry.
constexpr std::uint32_t kMaxChannelTable = BEngine::kMaxOutputChannels;

// The transport as step 5 of a block reads it: zero while it does not run.
struct BlockTransport {
    std::int32_t startBeat = 0, startTick = 0;
    double startPosition = 0.0;
    std::int32_t endBeat = 0, endTick = 0;
    double endPosition = 0.0;
    std::uint32_t frames = 0;
    double framesPerBeat = 0.0;
};

// Zero means "no tempo known", and processAudio tests for it before it divides. BeatsBetween
// returns -1 for a backward range and 0 for an empty one, and both end up as zero here. 24000
// frames over 0.5 beats give 48000.
double framesPerBeatOf(std::uint32_t frames, double beats) noexcept
{
    return frames != 0 && beats > 0.0 ? static_cast<double>(frames) / beats : 0.0;
}

} // namespace

// A null interface is allowed: the instrument then has no host, and the methods that need one test
// the pointer first.
BInstrument::BInstrument(OV::AB::InterfaceBase* interface)
    : BEngine(), IInstrument(interface, kNumHostAutomationParameters), EventTarget()
{
    hostInterface = interface;
    if (interface != nullptr) {
        // Stays null unless the host also implements InterfaceQSA, so a non-null m_qsa is the test
        // for that kind of host throughout the class.
        m_qsa = dynamic_cast<OV::AB::InterfaceQSA*>(interface);
        if (m_qsa != nullptr)
            m_masterClock = m_qsa->getMasterClock().get();
        // Only raw pointers to the clocks are kept. followHostClock compares this one at each
        // block and replaces it when the host has switched transports.
        m_followedTransport = interface->getTransport().get();
        // Null when the transport is no SyncedClock; blocks then run as if the transport were
        // stopped, and the song tempo is left alone.
        m_transportClock = dynamic_cast<OV::AB::SyncedClock*>(m_followedTransport);
        interface->enableClipping(true);
        // Detection starts switched off; EnableABOverloadDetection turns it on later with the same
        // threshold.
        interface->enableOverloadDetection(false, kOverloadThreshold);
    }
    BusinessAnalytics::SessionInfo::instance().addInstance();
}

void BInstrument::followHostClock() noexcept
{
    // The stand-alone host switches its master clock (also its transport) on the audio thread,
    // so the clock of the last block may not be the clock of this one.
    OV::AB::Transport* transport = m_interface->getTransport().get();
    // The comparison keeps the usual block cheap: the dynamic_cast below runs only when the
    // transport has really changed.
    if (transport == m_followedTransport)
        return;
    m_followedTransport = transport;
    m_transportClock = dynamic_cast<OV::AB::SyncedClock*>(transport);
    // Only for an InterfaceQSA host is the transport also the master clock. If the new transport
    // is no SyncedClock, both pointers become null together.
    if (m_qsa != nullptr)
        m_masterClock = m_transportClock;
}

BInstrument::~BInstrument()
{
    // Before the engine goes: no statistics tick may reach a half-destroyed instrument.
    killEventTimer(m_statisticsTimer);
    // The display was built with pointers to this instrument and its interface, so it has to go
    // while both still exist.
    m_keyboardDisplay.reset();
    hostInterface = nullptr;
}

// ---- engine operations ---------------------------------------------------------------------

void BInstrument::SendMIDI(int status, int data1, int data2, unsigned int frame)
{
    if (m_interface == nullptr)
        return;
    OV::AB::MidiEvent event;
    event.frameOffset = frame;
    event.port = -1;
    // The casts keep the low eight bits of each argument, so callers must pass values that already
    // fit a MIDI byte.
    event.word = OV::AB::Event::midiWord(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                                         static_cast<std::uint8_t>(data2));
    m_interface->sendMidiEvent(&event);
}

// The action decides which calls surround the value change. Begin touches the parameter and leaves
// it touched, so a later End must release it; Gesture does touch, change and release in one call;
// any other action only changes the value.
void BInstrument::SendHostAutomation(std::uint16_t parameter, float value, HostAutomationAction action,
                                     OV::AB::eThread thread)
{
    if (m_interface == nullptr || parameter >= kNumHostAutomationParameters)
        return;
    if (action == hostAutomationBegin || action == hostAutomationGesture)
        touchAutomationParameter(parameter, thread);
    changeAutomationParameter(parameter, value, thread);
    if (action == hostAutomationEnd || action == hostAutomationGesture)
        releaseAutomationParameter(parameter, thread);
}

void BInstrument::EnableABOverloadDetection(bool enable)
{
    // The engine's own setting is switched even when there is no host to tell.
    BEngine::EnableABOverloadDetection(enable);
    if (m_interface != nullptr)
        m_interface->enableOverloadDetection(enable, kOverloadThreshold);
}

float BInstrument::IO_GetCPUUsage()
{
    return m_interface != nullptr ? m_interface->getSmoothedLoad() : 0.0f;
}

// ---- lifetime -------------------------------------------------------------------------------

bool BInstrument::init()
{
    IInstrument::init();
    if (m_qsa != nullptr)
        m_qsa->setExternalSync(BOptions::syncToExtTempo);
    // A hardware keyboard behind the host shows the chosen instrument's keys.
    if (m_interface != nullptr && m_interface->getHostSupportsMicroOPI() && m_keyboardDisplay == nullptr)
        m_keyboardDisplay = std::make_unique<BEngineKeyboardUI>(this, nullptr, m_interface);
    // A repeated init must not leave two timers running, so an earlier one is stopped before its
    // handle is overwritten. The keyboard display above is likewise created only once.
    killEventTimer(m_statisticsTimer);
    m_statisticsTimer = setEventTimer(kStatisticsPeriodMs, 0);
    return true;
}

// Block size and output count are reported before the base class shuts down, while they still
// describe the session that is ending.
void BInstrument::deInit()
{
    auto& session = BusinessAnalytics::SessionInfo::instance();
    session.setBuffersize(blockSize);
    session.addNumOutputChannels(m_numOutputChannels);
    IInstrument::deInit();
    killEventTimer(m_statisticsTimer);
    // The null handle also makes onEvent ignore a tick that arrives late.
    m_statisticsTimer = nullptr;
}

bool BInstrument::onEvent(std::uint32_t eventId, void* eventData)
{
    // The handle is compared because other timers may send the same event id. Without the null
    // test, an event carrying a null handle would match once the timer is gone.
    if (eventId == kTimerEvent && m_statisticsTimer != nullptr && timerHandleOf(eventData) == m_statisticsTimer)
        BusinessAnalytics::SessionInfo::instance().trackMaxInstruments(slotsInUse());
    return true;
}

// Counts slots, not programs: the inner loop stops at a slot's first non-null program. Three slots
// holding 3, 0 and 1 programs give 2, and a container with nothing but null entries is not
// counted.
std::uint32_t BInstrument::slotsInUse() const noexcept
{
    std::uint32_t count = 0;
    for (int slot = 0; slot < kNumSlots; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr)
            continue;
        for (const BProgram* program : container->programs) {
            if (program != nullptr) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// ---- host notifications ---------------------------------------------------------------------

void BInstrument::onIOConfigChanged()
{
    // Kept as a member because deInit reports it when the session ends.
    if (m_interface != nullptr)
        m_numOutputChannels = m_interface->getNumOutputs();
}

void BInstrument::onSampleRateChanged(unsigned rate)
{
    // The engine's rate is set here; processAudio does no engine work while the rate is below 1.
    SetSampleRate(static_cast<float>(rate));
    BusinessAnalytics::SessionInfo::instance().setSamplerate(static_cast<double>(rate));
}

void BInstrument::onAudioProcessingStart()
{
    jobManager->AudioProcessingWillStart();
}

void BInstrument::onAudioProcessingStop()
{
    // Cleared before the job manager is told, so that code which reads the flag during the
    // shutdown already finds it false.
    processingStarted.store(false, std::memory_order_release);
    jobManager->AudioProcessingWasStopped();
}

void BInstrument::onProcessModeChanged(OV::AB::eProcessMode mode)
{
    // Only the mode with the number 1 counts as offline; every other mode clears the flag.
    offlineProcessing = static_cast<std::int32_t>(mode) == 1;
}

// Works from the outside in: mute the host, suspend the engine, reset effects and buffers, then
// resume and unmute in the opposite order. The effect objects and channel buffers may only be
// touched between SuspendEngine and ResumeEngine, since the block would otherwise be using them.
void BInstrument::onAudioReset()
{
    if (m_interface != nullptr)
        m_interface->doMute(true);
    SuspendEngine(false);
    if (bank != nullptr) {
        BOutputConfiguration& config = bank->outputConfiguration;
        for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p) {
            OutputPartition& partition = config.partitions[p];
            for (int s = 0; s < BOutputConfiguration::kNumFXSlots; ++s) {
                BSoundObj* first = partition.templateObjects[s].GetActive();
                BSoundObj* second = partition.processingObjects[s].GetActive();
                // The processing object is the one that sounds when there is one; otherwise the
                // template object is reset in its place.
                BSoundObj* running = second != nullptr ? second : first;
                if (running == nullptr)
                    continue;
                running->Reset();
                // After its reset, the processing object takes its coefficients from the template.
                // If the template itself was reset, there is nothing to copy.
                if (running != first)
                    running->CopyCoefficients(first);
            }
            // The partition's channel buffers: stale audio must not sound after the reset.
            const int firstChannel = config.GetFirstChannel(p);
            // A negative first channel means the partition has no channels to clear; the loop
            // condition then ends it at once.
            for (int c = 0; firstChannel >= 0 && c < partition.numChannels; ++c) {
                const int channel = firstChannel + c;
                if (channel >= BBank::kNumOutputChannels)
                    break;
                // Each thread has its own set of channel buffers, so the same channel is cleared
                // in all of them.
                for (auto& perThread : bank->channelBuffers) {
                    BMultiChannelProcessBuffer& buffer = perThread[channel];
                    if (buffer.data != nullptr && buffer.numChannels > 0 && buffer.blockSize > 0)
                        std::memset(buffer.data, 0,
                                    sizeof(float) * static_cast<std::size_t>(buffer.numChannels) *
                                        static_cast<std::size_t>(buffer.blockSize));
                }
            }
        }
    }
    // The job manager is unmuted only if the engine really resumed, whereas the host is unmuted in
    // either case.
    if (ResumeEngine())
        jobManager->ProcessIsMuted(false);
    if (m_interface != nullptr)
        m_interface->doMute(false);
}

// ---- block arithmetic -----------------------------------------------------------------------

BInstrument::SubBlockSplit BInstrument::SplitHostBlock(std::uint32_t frames) noexcept
{
    // Splits into nearly equal parts instead of full ones with a short rest. If the limit were
    // 1000, 2500 frames would give a count of 3 and a length of 834, so the caller runs 834, 834
    // and 832. The caller must cut the last part to what remains.
    SubBlockSplit split;
    if (frames <= kMaxSubBlockFrames) {
        split.length = frames;
        return split;
    }
    split.count = (frames + kMaxSubBlockFrames - 1) / kMaxSubBlockFrames;
    const std::uint32_t length = (frames + split.count - 1) / split.count;
    split.length = length < kMaxSubBlockFrames ? length : kMaxSubBlockFrames;
    return split;
}

// Works in whole beats and ticks, widened to 64 bits so that distant positions cannot overflow. An
// end before the start gives -1, equal positions give 0.
double BInstrument::BeatsBetween(std::int32_t aBeat, std::int32_t aTick, std::int32_t bBeat, std::int32_t bTick) noexcept
{
    const bool after = bBeat > aBeat || (bBeat == aBeat && bTick >= aTick);
    if (!after)
        return -1.0;
    std::int64_t beats = static_cast<std::int64_t>(bBeat) - aBeat;
    std::int64_t ticks = static_cast<std::int64_t>(bTick) - aTick;
    // Borrows a beat when the end lies earlier within its beat than the start. From the middle of
    // beat 2 to the start of beat 4, 2 beats and minus half a beat of ticks become 1 beat and half
    // a beat, which is 1.5.
    if (ticks < 0) {
        ticks += kTicksPerBeat;
        --beats;
    }
    return static_cast<double>(beats) + static_cast<double>(ticks) / kTicksPerBeat;
}

void BInstrument::SplitBeatPosition(double position, std::int32_t& beat, std::int32_t& tick) noexcept
{
    // Written as a negated "less than" because every comparison with NaN is false. Checking the
    // range first also keeps the integer conversion below defined.
    if (!(position < 2147483648.0)) { // also a NaN position
        beat = 0x7FFFFFFF;
        tick = 0;
        return;
    }
    // Rounding down keeps ticks non-negative for positions before zero: -0.25 becomes beat -1 with
    // three quarters of a beat in ticks.
    const double whole = std::floor(position);
    if (whole < -2147483648.0) {
        beat = INT32_MIN;
        tick = 0;
        return;
    }
    std::int64_t b = static_cast<std::int64_t>(whole);
    std::int64_t t = std::llround((position - whole) * kTicksPerBeat);
    // A position just short of the next beat can round up to a full beat of ticks; it is carried
    // over so that tick stays below kTicksPerBeat.
    if (t >= kTicksPerBeat) {
        t -= kTicksPerBeat;
        ++b;
    } else if (t < 0) {
        t += kTicksPerBeat;
        --b;
    }
    // That carry can push the last representable beat out of the 32-bit range, hence a second
    // clamp.
    if (b > 0x7FFFFFFF) {
        beat = 0x7FFFFFFF;
        tick = 0;
        return;
    }
    beat = static_cast<std::int32_t>(b);
    tick = static_cast<std::int32_t>(t);
}

// ---- tempo ----------------------------------------------------------------------------------

void BInstrument::DoSyncTempo(unsigned)
{
    if (!BOptions::syncToExtTempo && m_masterClock != nullptr) {
        // masterTempo holds thousandths: 120000 sets a tempo of 120.
        m_masterClock->setTempo(static_cast<float>(BOptions::masterTempo) / 1000.0f);
        if (m_masterClock->isRunning()) {
            // The bar start: the clock's beat rounded down to a whole bar of `denominator` beats.
            const std::int64_t denominator = m_masterClock->getMeterDenominator() > 0
                                                 ? m_masterClock->getMeterDenominator()
                                                 : 4;
            const std::int64_t beat = m_masterClock->getPosition().beat;
            // The double modulo rounds down for negative beats too. With a denominator of 4, beat
            // -3 leaves a remainder of 1 and gives -4, where a plain % would give 0.
            std::int64_t barBeat = beat - ((beat % denominator) + denominator) % denominator;
            OV::AB::BeatTickTime barStart;
            barStart.beats = static_cast<double>(barBeat) * 4.0 / static_cast<double>(denominator);
            SplitBeatPosition(barStart.beats, barStart.beat, barStart.tick);
            m_masterClock->setBarStart(barStart);
        }
    }
    if (m_transportClock != nullptr) {
        const float tempo = m_transportClock->getTempo();
        // Compares with the last tempo announced, not the last one read, so a slow drift in tiny
        // steps is still reported once it adds up to more than 0.001.
        if (std::fabs(tempo - songTempo.load(std::memory_order_relaxed)) > 0.001f) {
            // Stored before the notification, so that whatever SongTempoChanged runs finds the new
            // tempo.
            songTempo.store(tempo, std::memory_order_relaxed);
            SongTempoChanged();
        }
    }
}

// ---- the block entry ------------------------------------------------------------------------

template <class Take>
void BInstrument::forEachHostEvent(Take&& take)
{
    OV::AB::Event event;
    std::uint32_t frame = 0;
    for (;;) {
        std::int32_t nextFrame = -1;
        // A false result means there is nothing more at this frame: nextFrame then names the next
        // frame to ask for, or is negative at the end of the list.
        if (!m_interface->getNextEvent(frame, event, nextFrame)) {
            if (nextFrame < 0)
                break;
            frame = static_cast<std::uint32_t>(nextFrame);
            continue;
        }
        // System messages and parameters without a port are not the engine's.
        const bool midi = event.kind == OV::AB::Event::kMidi && event.status() < 0xF0;
        const bool parameter = event.kind == OV::AB::Event::kParameter && event.port >= 0;
        if (midi || parameter)
            take(static_cast<const OV::AB::Event&>(event), frame);
    }
}

void BInstrument::readHostEvents()
{
    // Times count 1024 steps per frame: two messages at frame 10 get 10240 and 10241. The start
    // value of -1 keeps a first message at frame 0 from passing for a repeat.
    std::int64_t time = 0;
    std::int64_t lastMIDIFrame = -1;
    auto take = [&](const OV::AB::Event& event, std::uint32_t frame) {
        if (event.kind == OV::AB::Event::kMidi) {
            // Several messages at one frame keep their order through consecutive sub-frame times.
            time = lastMIDIFrame == frame ? time + 1 : static_cast<std::int64_t>(frame) * 1024;
            lastMIDIFrame = frame;
            // Port -1 (any port) plays on the first port instead of being dropped.
            ReceiveMIDI(event.status(), event.data1(), event.data2(), event.port < 0 ? 0 : event.port, time, -1, -1);
        } else {
            // Parameter changes take effect at once while the events are read, and do not advance
            // the MIDI time.
            setParameterValue(static_cast<unsigned>(event.port), event.value(), OV::AB::eThreadAudio);
        }
    };
    // Held events come first, at frame 0, in the order they arrived.
    for (std::size_t i = 0; i < m_numHeldHostEvents; ++i) {
        const HeldHostEvent& held = m_heldHostEvents[i];
        OV::AB::Event event;
        event.kind = held.kind;
        event.port = held.port;
        event.word = held.word;
        take(event, 0);
    }
    // Emptied before the live events are read. As time and lastMIDIFrame carry on, live messages
    // at frame 0 are numbered after the held ones.
    m_numHeldHostEvents = 0;
    forEachHostEvent(take);
    // Called once, after both held and live messages have been received.
    CommitReceivedMIDI(-1, -1);
}

// Runs one slice of the host block. transportRecord and outputFrameOffset must already describe
// this slice, because channels is the same table for every slice. MIDI input and events are run
// before the audio is processed.
void BInstrument::runSubBlock(float** channels, std::uint32_t frames)
{
    if (subBlockObserver != nullptr)
        subBlockObserver(subBlockObserverContext, *this, frames);
    RunMIDIInEvents(static_cast<int>(frames));
    RunEvents(static_cast<int>(frames));
    Process(channels, static_cast<std::int64_t>(frames), true);
}

// Stands in for a block the engine may not process: writes silence and stores the events. Held
// events add up over several such blocks until readHostEvents next takes them.
void BInstrument::heldOffBlock(OV::AB::AudioBlockArray& outputs) noexcept
{
    for (std::size_t b = 0; b < outputs.size(); ++b) {
        OV::AB::AudioBlock* block = outputs.getBlock(b);
        if (block == nullptr || !block->isActive() || !block->hasChannelPointers())
            continue;
        for (std::uint32_t c = 0; c < block->getNumChannels(); ++c)
            if (float* x = block->getChannel(c))
                std::memset(x, 0, static_cast<std::size_t>(outputs.getFrames()) * sizeof(float));
    }
    // The interface forgets its block events after the block: keep what the engine would have
    // taken, so that a note-off in a held-off block still ends its note.
    forEachHostEvent([this](const OV::AB::Event& event, std::uint32_t) {
        // The store has a fixed size because the audio thread must not allocate; once it is full,
        // later events are counted and dropped.
        if (m_numHeldHostEvents == kMaxHeldHostEvents) {
            droppedHeldHostEvents.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // The frame is not stored, since it would mean nothing in the later block where the event
        // is played.
        m_heldHostEvents[m_numHeldHostEvents++] = HeldHostEvent{event.kind, event.port, event.word};
    });
}

void BInstrument::processAudio()
{
    if (m_interface == nullptr)
        return;
    // The whole host block is audio work: host events, MIDI and event passes, the sub-blocks and
    // the jobs run at its end. The test build aborts on any heap call or lock in here.
    platform::RealtimeScope realtime;
    const float load = m_interface->getInstantLoad();
    // Measured before the early returns below, so blocks without engine work count towards the
    // peak too.
    if (load > statPeakLoad.load(std::memory_order_relaxed))
        statPeakLoad.store(load, std::memory_order_relaxed);
    if (sampleRate < 1.0f || m_insideProcessAudio)
        return;
    // Guards against re-entry. Every way out from here on has to clear it, or all later blocks
    // would return at once.
    m_insideProcessAudio = true;
    // Must come before anything reads a clock, as the pointers from the last block may be out of
    // date.
    followHostClock();
    OV::AB::AudioBlockArray& outputs = getOutputBlocks();
    // A synced job runs on another thread (its caller timed out, or the stream started during
    // it): no part of this block may run beside it.
    if (!jobManager->EnterProcess()) {
        heldOffBlock(outputs);
        // LeaveProcess is called even though EnterProcess refused the block.
        jobManager->LeaveProcess();
        m_insideProcessAudio = false;
        return;
    }
    // The option can change at any time; the host is told only when its own setting differs.
    if (m_qsa != nullptr && BOptions::syncToExtTempo != m_qsa->isExternalSync())
        m_qsa->setExternalSync(BOptions::syncToExtTempo);

    const std::uint32_t frames = outputs.getFrames();
    BlockTransport t;
    if (m_transportClock != nullptr && m_transportClock->isRunning()) {
        const OV::AB::BeatTickTime& start = m_transportClock->getPosition();
        const OV::AB::BeatTickTime& end = m_transportClock->getEndPosition();
        t.startBeat = start.beat;
        t.startTick = start.tick;
        t.startPosition = start.beats;
        t.endBeat = end.beat;
        t.endTick = end.tick;
        t.endPosition = end.beats;
        t.frames = m_transportClock->getEndFrames();
        t.framesPerBeat = framesPerBeatOf(t.frames, BeatsBetween(t.startBeat, t.startTick, t.endBeat, t.endTick));
    }
    transport.playing = m_transportClock != nullptr && m_transportClock->isRunning();
    // Without a clock the last known tempo stays.
    transport.tempo = m_transportClock != nullptr ? m_transportClock->getTempo() : transport.tempo;
    transport.startPosition = t.startPosition;
    transport.endPosition = t.endPosition;
    // The metronome's bars and beats (BEngineTone.cpp).
    if (const OV::AB::SyncedClock* meter = m_masterClock != nullptr ? m_masterClock : m_transportClock) {
        masterBeatsPerBar = meter->getMeterNumerator();
        masterBeatUnit = meter->getMeterDenominator();
    }

    // Comes before the events are read, so they are handled with this block's tempo.
    DoSyncTempo(frames);
    createListenerEvents(static_cast<int>(frames));
    readHostEvents();

    // The engine's channel table: the host's output channels numbered across the blocks.
    float* channels[kMaxChannelTable] = {};
    std::uint32_t number = 0;
    for (std::size_t b = 0; b < outputs.size(); ++b) {
        OV::AB::AudioBlock* block = outputs.getBlock(b);
        if (block == nullptr)
            continue;
        const std::uint32_t count = block->getNumChannels();
        if (block->isActive() && block->hasChannelPointers()) {
            for (std::uint32_t c = 0; c < count && number + c < kMaxChannelTable; ++c) {
                if (block->isChannelOff(c))
                    continue;
                block->clearConstant(c);
                channels[number + c] = block->getChannel(c);
            }
        }
        // Numbers advance even for an inactive block, so switching an output off does not shift
        // those behind it. With blocks of 2, 2 and 1 channels, the last is always entry 4; the
        // entries of skipped channels stay null.
        number += count;
    }

    outputFrameOffset = 0;
    if (frames <= kMaxSubBlockFrames) {
        // An undivided block uses the host's end position as it stands; only a divided one has to
        // work out its own.
        transportRecord = TransportRecord{t.startBeat, t.startTick, t.startPosition, t.endBeat, t.endTick,
                                          t.endPosition, t.frames, t.framesPerBeat};
        runSubBlock(channels, frames);
    } else {
        const SubBlockSplit split = SplitHostBlock(frames);
        numSubBlocks = split.count;
        // Zero while the transport is stopped, which makes every slice start and end at the same
        // position.
        const double beatsPerFrame = t.framesPerBeat > 0.0 ? 1.0 / t.framesPerBeat : 0.0;
        std::int32_t startBeat = t.startBeat;
        std::int32_t startTick = t.startTick;
        double startPosition = t.startPosition;
        std::uint32_t remaining = frames;
        while (remaining > 0) {
            const std::uint32_t sub = split.length < remaining ? split.length : remaining;
            TransportRecord record;
            record.startBeat = startBeat;
            record.startTick = startTick;
            record.startPosition = startPosition;
            // The positions inside the block are computed from its average tempo. At 24000 frames
            // per beat, a slice of 600 frames advances 0.025 beats.
            record.endPosition = startPosition + beatsPerFrame * static_cast<double>(sub);
            SplitBeatPosition(record.endPosition, record.endBeat, record.endTick);
            record.frames = sub;
            // Recomputed from the rounded ticks so that it fits this slice's own start and end; it
            // can differ slightly from the value for the whole block.
            record.framesPerBeat =
                framesPerBeatOf(sub, BeatsBetween(startBeat, startTick, record.endBeat, record.endTick));
            transportRecord = record;
            runSubBlock(channels, sub);
            // Tells the engine where in the host's channels the next slice belongs, as the channel
            // pointers themselves never move.
            outputFrameOffset += static_cast<std::int32_t>(sub);
            remaining -= sub;
            // Each slice starts at exactly the beat and tick where the previous one ended, so
            // rounding leaves no gap or overlap between them.
            startBeat = record.endBeat;
            startTick = record.endTick;
            startPosition = record.endPosition;
        }
    }

    // Runs once per host block, after the last slice and while the re-entry guard is still set.
    FinishThreadSyncing();
    m_insideProcessAudio = false;
}
