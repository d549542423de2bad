// The MIDI side of the stand-alone host: intake from the input devices' receive threads into the
// block, output of the engine's MIDI to the output devices, the MIDI device set-up, devices that
// come and go, and the master clock.
#include "abFramework/InterfaceQSA.h"

#include "abFramework/QSA/MidiDevice.h"
#include "gp/Registry.h"

#include <algorithm>
#include <string>

namespace OV::AB {

namespace {

// Bits of the flags word read in processInputEvent: without the first all input is dropped,
// without the second no system message gets to the engine.
constexpr std::uint32_t kMidiInputOn = 0x01;
constexpr std::uint32_t kMidiSystemToEngine = 0x20;
// Stored values that mark a missing entry.
constexpr int kMissingPortID = -4711;
constexpr unsigned kMissingType = 10997;

// Builds the registry key of one stored field: index 0 and "Name" give "ZE2 MidiDevice0 Name".
std::string midiDeviceKey(std::size_t index, const char* field)
{
    return "ZE2 MidiDevice" + std::to_string(index) + " " + field;
}

// True for song position, song select, start, continue and stop. Timing clock (0xF8) is not among
// them, so it can reach the clock events but never the engine's.
bool reachesEngine(std::uint8_t status) noexcept
{
    return status == 0xF2 || status == 0xF3 || status == 0xFA || status == 0xFB || status == 0xFC;
}

MidiEvent channelEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t port) noexcept
{
    MidiEvent event;
    event.port = port;
    event.word = Event::midiWord(status, data1, data2);
    event.hostTime = 0; // older than any block: placed at the start of the next one
    return event;
}

} // namespace

// ---- intake ----------------------------------------------------------------------------------

void InterfaceQSA::onProcessMidi(OV::QSA::MidiDevice& device, const MidiEvent& event)
{
    // Before init has succeeded and once deInit has begun, events are dropped here, neither
    // tracked nor queued.
    if (!m_bInitialised.load(std::memory_order_acquire))
        return;
    const std::uint8_t status = event.status();
    // The high nibble is the message kind, the low one the channel: 0x93 is a note-on (0x90) on
    // channel index 3.
    const std::uint8_t kind = status & 0xF0;
    const bool noteOn = kind == 0x90 && event.data2() != 0;
    // MIDI lets a note-on with velocity 0 stand for a note-off, so both forms clear the note.
    const bool noteOff = kind == 0x80 || (kind == 0x90 && event.data2() == 0);
    // Controller 64 is the sustain pedal; values from 64 up count as pressed, lower ones as
    // released.
    const bool sustain = kind == 0xB0 && event.data1() == 64;
    if (noteOn || noteOff || sustain) {
        HeldNotes* slot = nullptr;
        for (HeldNotes& held : m_heldNotes) {
            if (held.device.load(std::memory_order_acquire) == &device) {
                slot = &held;
                break;
            }
        }
        // A slot is claimed only by a message that makes something held. A release from a device
        // without a slot has nothing to clear.
        if (slot == nullptr && (noteOn || (sustain && event.data2() >= 64))) {
            for (HeldNotes& held : m_heldNotes) {
                // Reset for each slot, because a failed exchange overwrites it with the device
                // found there.
                const OV::QSA::MidiDevice* none = nullptr;
                // The exchange lets just one receive thread win a free slot. If none is free, the
                // event is still queued below but not tracked, so endHeldNotes has no record of
                // it.
                if (held.device.compare_exchange_strong(none, &device, std::memory_order_acq_rel)) {
                    slot = &held;
                    break;
                }
            }
        }
        if (slot != nullptr) {
            const unsigned channel = status & 0x0Fu;
            if (sustain) {
                const std::uint32_t bit = 1u << channel;
                if (event.data2() >= 64)
                    slot->sustain.fetch_or(bit, std::memory_order_relaxed);
                else
                    slot->sustain.fetch_and(~bit, std::memory_order_relaxed);
            } else {
                const unsigned note = event.data1();
                // 128 notes are kept as two 64-bit words per channel: note 72 is word 1 (72 >> 6),
                // bit 8 (72 & 63).
                const std::uint64_t bit = std::uint64_t{1} << (note & 63u);
                std::atomic<std::uint64_t>& word = slot->notes[channel][note >> 6];
                if (noteOn)
                    word.fetch_or(bit, std::memory_order_relaxed);
                else
                    word.fetch_and(~bit, std::memory_order_relaxed);
            }
        }
    }
    m_midiInputQueue.push(event);
}

void InterfaceQSA::onProcessMidiSysEx(OV::QSA::MidiDevice& device, const std::shared_ptr<MidiSysExEvent>& event)
{
    // SysEx does not pass through the input queue: the handler runs directly on the calling
    // thread, and without a handler the message is dropped.
    if (m_sysExHandler)
        m_sysExHandler(device, event);
}

// Gives one event its frame in the current block, or defers it, and sorts it into the clock's
// events, the engine's events or both.
void InterfaceQSA::processInputEvent(const MidiEvent& event) noexcept
{
    const std::uint32_t flags = m_reserved0;
    if ((flags & kMidiInputOn) == 0)
        return;
    // The times are unsigned, so an event from before the block start would wrap to a huge age. It
    // counts as age 0 and lands on frame 0.
    const std::uint64_t age = event.hostTime > m_blockStartTime ? event.hostTime - m_blockStartTime : 0;
    // Host time is in microseconds: at 48000 Hz an event 2000 us into the block falls on frame
    // 48000 * 2000 / 1000000 = 96. The 64-bit product keeps long ages from overflowing.
    const std::uint64_t offset = std::uint64_t{m_deviceRate} * age / 1000000u;
    // The last valid frame is m_blockFrames - 1, so an offset equal to the length already belongs
    // to a later block. The event keeps its host time while it waits in the deferred queue.
    if (offset >= m_blockFrames) {
        m_deferredMidiQueue.push(event);
        return;
    }
    std::uint32_t frame = static_cast<std::uint32_t>(offset);
    // The offset was counted in device frames; when converting, it is scaled to the block's own
    // time. With a factor of 0.5, frame 96 becomes 48. The bounds check above is made before this,
    // in device frames.
    if (m_converting)
        frame = static_cast<std::uint32_t>(static_cast<double>(frame) * m_eventTimeFactor);
    const std::uint8_t status = event.status();
    // System messages go to the clock while external sync is on, and independently of that to the
    // engine if the status and the flag allow it. Channel messages skip this branch.
    if (status >= 0xF0) {
        if (m_bExternalSync.load(std::memory_order_relaxed))
            m_clockEvents.insertMidiEvent(frame, event);
        if (!reachesEngine(status) || (flags & kMidiSystemToEngine) == 0)
            return;
    }
    m_blockEvents.insertMidiEvent(frame, event);
}

// ---- output ----------------------------------------------------------------------------------

bool InterfaceQSA::sendMidiEvent(MidiEvent* event)
{
    // False for a null event, otherwise whatever the queue reports for the push.
    return event != nullptr && m_midiOutputQueue.push(*event);
}

// ---- set-up ----------------------------------------------------------------------------------

void InterfaceQSA::restoreMidiSetup()
{
    using OV::GP::Registry;
    std::vector<MidiDeviceInfo> entries;
    // No count is stored: entries are read from index 0 until one is incomplete. With entries 0, 1
    // and 3 present, only 0 and 1 are restored.
    for (std::size_t i = 0;; ++i) {
        MidiDeviceInfo entry;
        int port = kMissingPortID;
        unsigned type = kMissingType;
        if (!Registry::get(midiDeviceKey(i, "Name").c_str(), "", entry.name, Registry::eGetUser) ||
            !Registry::get(midiDeviceKey(i, "UID").c_str(), "", entry.uniqueID, Registry::eGetUser) ||
            !Registry::get(midiDeviceKey(i, "PortID").c_str(), kMissingPortID, port, Registry::eGetUser) ||
            !Registry::get(midiDeviceKey(i, "Type").c_str(), kMissingType, type, Registry::eGetUser))
            break;
        // A read may succeed and still deliver the default, so the values are also compared with
        // the markers for a missing entry.
        if (entry.name.empty() || entry.uniqueID.empty() || port == kMissingPortID || type == kMissingType)
            break;
        entry.portID = port;
        entry.type = type;
        entries.push_back(std::move(entry));
    }
    // This runs even with an empty list; since others are to be stopped, every known device is
    // then stopped, closed and given port -1.
    midiDeviceStartStopApplyPortID(entries, true, true, true, true);
}

// Works in two passes: the first finds or creates a wrapper for each entry and collects them in
// used, the second walks the whole list and starts or stops. Stopping has to wait until all
// entries are matched, as a wrapper may belong to the last one.
void InterfaceQSA::midiDeviceStartStopApplyPortID(std::vector<MidiDeviceInfo>& entries, bool start, bool stopOthers,
                                                  bool applyPortIds, bool createMissing)
{
    std::vector<LockedMidiDevice*> used;
    for (MidiDeviceInfo& entry : entries) {
        LockedMidiDevice* match = nullptr;
        auto find = [&](auto&& same) {
            for (LockedMidiDevice* w = m_pMidiDevices.load(); w != nullptr; w = w->getNext())
                if (same(*w))
                    return w;
            return static_cast<LockedMidiDevice*>(nullptr);
        };
        // The strictest match is tried first, then ID and type, then name and type. A renamed
        // device is thus still found by its ID, and one with a new ID by its name. The type must
        // agree in each case, which keeps the input and output of one unit apart.
        if (!entry.uniqueID.empty() && !entry.name.empty())
            match = find([&](LockedMidiDevice& w) {
                return w.getUniqueID() == entry.uniqueID && w.getName() == entry.name && w.getType() == entry.type;
            });
        if (match == nullptr && !entry.uniqueID.empty())
            match = find([&](LockedMidiDevice& w) { return w.getUniqueID() == entry.uniqueID && w.getType() == entry.type; });
        if (match == nullptr && !entry.name.empty())
            match = find([&](LockedMidiDevice& w) { return w.getName() == entry.name && w.getType() == entry.type; });

        if (match != nullptr) {
            if (applyPortIds)
                match->setPortID(entry.portID);
            used.push_back(match);
        } else if (createMissing) {
            // Stands in for a device that is not there yet. Being marked as wanted, it is given
            // its device, opened and started when onMidiDeviceAdded sees the same unique ID.
            auto* placeholder =
                new LockedMidiDevice(m_midiDeviceMutex, entry.name, entry.uniqueID, entry.type, entry.portID);
            placeholder->setWanted(true);
            appendMidiWrapper(placeholder);
            used.push_back(placeholder);
        }
        // Also true when just a placeholder was made, so it does not tell the caller that the
        // device is present.
        entry.matched = match != nullptr || createMissing;
    }

    for (LockedMidiDevice* w = m_pMidiDevices.load(); w != nullptr; w = w->getNext()) {
        const bool isUsed = std::find(used.begin(), used.end(), w) != used.end();
        if (isUsed) {
            // A wanted wrapper is still waiting for its device; onMidiDeviceAdded starts it later.
            if (!start || w->isWanted())
                continue;
            if (!w->isOpen())
                w->open();
            // If the start fails the device is closed again, so it is not left open without
            // running.
            if (!w->isRunning() && !w->start())
                w->close();
        } else if (stopOthers) {
            if (applyPortIds)
                w->setPortID(-1);
            if (w->isRunning())
                w->stop();
            if (w->isOpen())
                w->close();
        }
    }
}

void InterfaceQSA::appendMidiWrapper(LockedMidiDevice* wrapper)
{
    // The exchange succeeds only on an empty list; otherwise it leaves the current head in
    // expected, where the walk to the tail begins.
    LockedMidiDevice* expected = nullptr;
    if (m_pMidiDevices.compare_exchange_strong(expected, wrapper, std::memory_order_acq_rel))
        return;
    LockedMidiDevice* tail = expected;
    while (LockedMidiDevice* next = tail->getNext())
        tail = next;
    // The release order publishes the link after the wrapper's contents have been written, as
    // other code walks this list without a lock.
    tail->nextLink().store(wrapper, std::memory_order_release);
}

// ---- devices that come and go ----------------------------------------------------------------

void InterfaceQSA::onMidiDeviceAdded(OV::QSA::MidiDevice& device)
{
    const std::string uniqueID = device.getUniqueID();
    const std::string name = device.getName();
    LockedMidiDevice* known = nullptr;
    for (LockedMidiDevice* w = m_pMidiDevices.load(); w != nullptr; w = w->getNext()) {
        // Only the unique ID counts here; neither name nor type is compared, unlike in
        // midiDeviceStartStopApplyPortID.
        if (w->getUniqueID() == uniqueID) {
            known = w;
            break;
        }
    }
    if (known != nullptr) {
        // The wrapper stays in the list while its device is away, so its address and place remain
        // the same when the device returns.
        known->setMidiDevice(&device);
        if (known->isWanted()) {
            // Cleared before opening, because midiDeviceStartStopApplyPortID skips a wrapper for
            // as long as it is wanted.
            known->setWanted(false);
            known->open();
            known->start();
        }
    } else {
        device.setPortID(m_reserved1);
        auto* wrapper = new LockedMidiDevice(m_midiDeviceMutex, &device);
        appendMidiWrapper(wrapper);

        bool stateOfID = false;
        bool nameMatchRunning = false;
        // Looks for a record of this ID, and for one with the same name under another ID. If
        // several share the name, the last one decides.
        for (const tMidiDeviceState& state : m_midiDeviceStates) {
            if (state.uniqueID == uniqueID)
                stateOfID = true;
            else if (state.name == name)
                nameMatchRunning = state.running;
        }
        // Added once per ID, with the state before the start below; onMidiDeviceRemoved brings it
        // up to date.
        if (!stateOfID)
            m_midiDeviceStates.push_back({name, uniqueID, wrapper->isRunning()});

        if (m_bInitialised.load() && !wrapper->isVirtual()) {
            const bool input = wrapper->getType() == OV::QSA::MidiDevice::kInput;
            // Inputs are started whenever they appear. An output is started only if its ID is new
            // and a device of that name was running: "Keys" last seen running under ID A and now
            // announced under ID B is started again.
            if (input || (!stateOfID && nameMatchRunning)) {
                wrapper->open();
                wrapper->start();
            }
        }
    }
    postNotification(kNotifyMidiDeviceAdded);
}

void InterfaceQSA::onMidiDeviceRemoved(OV::QSA::MidiDevice& device)
{
    // Read before the device is stopped below, since it decides whether the device starts again on
    // its return.
    const bool running = device.isRunning();
    LockedMidiDevice* holder = nullptr;
    for (LockedMidiDevice* w = m_pMidiDevices.load(); w != nullptr; w = w->getNext()) {
        if (w->getMidiDevice() == &device) {
            holder = w;
            break;
        }
    }
    if (holder != nullptr) {
        // A device that was running is reopened when its ID comes back; one that was stopped is
        // attached but stays closed.
        holder->setWanted(running);
        holder->setMidiDevice(nullptr);
    }
    const std::string uniqueID = device.getUniqueID();
    for (tMidiDeviceState& state : m_midiDeviceStates) {
        if (state.uniqueID == uniqueID) {
            state.running = running;
            break;
        }
    }
    if (device.isRunning())
        device.stop();
    if (device.isOpen())
        device.close();
    // Comes after stop and close, so notes that arrived up to then are released too.
    endHeldNotes(device);
    if (holder != nullptr)
        postNotification(kNotifyMidiDeviceRemoved);
}

// Turns a removed input's record of held notes and pedals into release events in the input queue,
// then frees its slot. A device that never held anything has no slot, and nothing happens.
void InterfaceQSA::endHeldNotes(const OV::QSA::MidiDevice& device)
{
    HeldNotes* slot = nullptr;
    for (HeldNotes& held : m_heldNotes)
        if (held.device.load(std::memory_order_acquire) == &device)
            slot = &held;
    if (slot == nullptr)
        return;
    // What the input held is let go on its own port, as if its keys and pedals were released:
    // a note left on would sound on for as long as the program runs.
    const std::int32_t port = device.getPortID();
    // While the interface is not initialised the record is still cleared and the slot freed, but
    // no events are queued.
    const bool accept = m_bInitialised.load(std::memory_order_acquire);
    const std::uint32_t pedals = slot->sustain.exchange(0, std::memory_order_relaxed);
    for (unsigned channel = 0; channel < 16; ++channel) {
        for (unsigned half = 0; half < 2; ++half) {
            std::uint64_t bits = slot->notes[channel][half].exchange(0, std::memory_order_relaxed);
            while (bits != 0) {
                // The lowest set bit gives the note: bit 8 in the upper half is 64 + 8 = 72.
                const unsigned note = half * 64u + static_cast<unsigned>(__builtin_ctzll(bits));
                // Removes the lowest set bit (binary 1100 becomes 1000), so the loop runs once per
                // held note.
                bits &= bits - 1;
                if (accept)
                    m_midiInputQueue.push(channelEvent(static_cast<std::uint8_t>(0x80 | channel),
                                                       static_cast<std::uint8_t>(note), 0, port));
            }
        }
        // The pedal is released after the channel's note-offs, with controller 64 set to 0.
        if (accept && (pedals & (1u << channel)) != 0)
            m_midiInputQueue.push(channelEvent(static_cast<std::uint8_t>(0xB0 | channel), 64, 0, port));
    }
    // The slot is freed last and with release order, so a thread that claims it finds the notes
    // and pedals already cleared.
    slot->device.store(nullptr, std::memory_order_release);
}

// ---- master clock ----------------------------------------------------------------------------

// The current clock changes under m_masterClockMutex and the processing lock together: off the
// audio thread both are taken (waiting for the block in progress, which holds the processing
// lock); the audio thread's own switch to a pending clock happens inside its block.

std::shared_ptr<MasterClock> InterfaceQSA::getMasterClock()
{
    // The clock mutex is taken before the processing lock here and in the functions below. Keep
    // that order, as the reverse in one place could deadlock. The returned pointer keeps the clock
    // alive after both are released.
    std::lock_guard<std::mutex> guard(m_masterClockMutex);
    std::lock_guard<platform::RecursiveMutex> block(m_lock);
    return m_pMasterClock;
}

// Puts in a clock from outside and returns the one it replaces. Unlike switchClockLocked it copies
// no state; instead the external sync flag is brought in line with the new clock's mode. A null
// clock leaves the flag as it was.
std::shared_ptr<MasterClock> InterfaceQSA::injectMasterClock(std::shared_ptr<MasterClock> clock)
{
    std::lock_guard<std::mutex> guard(m_masterClockMutex);
    std::lock_guard<platform::RecursiveMutex> block(m_lock);
    std::shared_ptr<MasterClock> previous = std::move(m_pMasterClock);
    m_pMasterClock = std::move(clock);
    setTransport(m_pMasterClock);
    if (MasterClock* current = m_pMasterClock.get()) {
        current->onSampleRateChanged();
        const bool external = m_bExternalSync.load();
        if (current->getSyncMode() == MasterClock::kSyncFollowMidi) {
            if (!external) {
                current->setSyncMode(MasterClock::kSyncFollowMidi);
                m_bExternalSync.store(true);
            }
        } else if (external) {
            m_bExternalSync.store(false);
        }
    }
    return previous;
}

void InterfaceQSA::switchClock(std::shared_ptr<MasterClock> clock)
{
    std::lock_guard<std::mutex> guard(m_masterClockMutex);
    std::lock_guard<platform::RecursiveMutex> block(m_lock);
    switchClockLocked(std::move(clock));
}

// Takes no lock itself: the caller must already hold the processing lock, and off the audio thread
// the clock mutex as well.
void InterfaceQSA::switchClockLocked(std::shared_ptr<MasterClock> clock)
{
    std::shared_ptr<MasterClock> previous = std::move(m_pMasterClock);
    m_pMasterClock = std::move(clock);
    setTransport(m_pMasterClock);
    if (MasterClock* current = m_pMasterClock.get()) {
        // The old clock's state is taken over before the rate notification, so the new clock
        // handles the rate with that state in place. Without an old clock it keeps its own.
        if (previous)
            current->copyStateFrom(*previous);
        current->onSampleRateChanged();
    }
}

void InterfaceQSA::setExternalSync(bool on)
{
    if (on == m_bExternalSync.load(std::memory_order_relaxed))
        return;
    if (MasterClock* clock = m_pMasterClock.get()) {
        if (on)
            clock->setSyncMode(MasterClock::kSyncFollowMidi);
        else if (clock->getSyncMode() == MasterClock::kSyncFollowMidi)
            clock->setSyncMode(MasterClock::kSyncInternal);
    }
    // Stored even without a clock. From here on processInputEvent passes system messages to the
    // clock events, or stops doing so.
    m_bExternalSync.store(on, std::memory_order_relaxed);
}

// Fills info from the current clock; without one it returns false and leaves info untouched.
bool InterfaceQSA::getInterfaceTimeInfo(TimeInfo& info)
{
    const MasterClock* clock = m_pMasterClock.get();
    if (clock == nullptr)
        return false;
    info.flags = TimeInfo::kTempoValid | TimeInfo::kMeterValid | TimeInfo::kPositionValid;
    if (clock->isRunning())
        info.flags |= TimeInfo::kPlaying;
    if (clock->isLoopActive())
        info.flags |= TimeInfo::kLoopActive;
    info.sampleRate = m_deviceRate;
    info.tempo = clock->getTempo();
    info.positionInBeats = clock->getPosition().beats;
    // Beats become seconds and then samples: 8 beats at tempo 120 and 48000 Hz give 8 * 60 / 120 *
    // 48000 = 192000. A tempo of 0 yields position 0 instead of a division by zero.
    info.samplePosition =
        clock->getTempo() > 0.0f ? clock->getPosition().beats * 60.0 / clock->getTempo() * m_deviceRate : 0.0;
    info.barStartInBeats = clock->getBarStart().beats;
    info.loopBeginInBeats = clock->getLoopBegin().beats;
    info.loopEndInBeats = clock->getLoopEnd().beats;
    info.meterNumerator = clock->getMeterNumerator();
    info.meterDenominator = clock->getMeterDenominator();
    return true;
}

} // namespace OV::AB
