// Listener events of a host block: the scripts' timers and beat ticks and the transport's starts
// and stops become listener events for the timed-event run.
//
// A listener's `state` holds its last tick in frames relative to the listener's running
// position (the start of the current block), so tick offsets inside a block are tick - position
// whatever the lengths of the blocks before were.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgramContainer.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr std::int64_t kTimeUnitsPerFrame = 1024;
constexpr std::int64_t kBit21 = 1 << 21;

bool slotSuspended(const BEngine& e, int program) noexcept
{
    if (program < 0 || program >= BEngine::kNumProgramIndexes)
        return false;
    const BProgramContainer* container = e.GetContainer(program / BEngine::kProgramsPerSlot);
    return container != nullptr && container->suspendCount.load(std::memory_order_acquire) > 0;
}

// The channel index a listener's events carry: its slot's channel setting - 1, 0 for an omni slot
// or a multi script.
std::int32_t listenerChannel(const BEngine& e, int program) noexcept
{
    const BBank* bank = e.GetBank();
    if (bank == nullptr || program < 0 || program >= BEngine::kNumProgramIndexes)
        return 0;
    const int setting = bank->midiChannels[program / BEngine::kProgramsPerSlot];
    return setting > 0 ? setting - 1 : 0;
}

// A full pool loses this one event.
void addListenerEvent(BEngine& e, const BEngine::SignalListenerItem& item, int signalType, std::int64_t time)
{
    BListenerEvent* ev = e.listenerEvents.Insert(nullptr);
    if (ev == nullptr)
        return;
    static_cast<BEvent&>(*ev) = BEvent{};
    ev->isNew = true;
    ev->program = item.program;
    ev->scriptSlot = item.scriptSlot;
    ev->source = item.scriptSlot;
    ev->channel = listenerChannel(e, item.program);
    ev->time = time < 0 ? 0 : static_cast<std::int32_t>(time);
    ev->signalType = signalType;
}

std::int64_t frameTime(std::int64_t frame) noexcept
{
    return (frame & kBit21) != 0 ? 0 : frame * kTimeUnitsPerFrame;
}

void timerTicks(BEngine& e, BEngine::SignalListenerItem& item, int frames)
{
    const std::int64_t interval = item.value < 1 ? 1 : item.value;
    for (std::int64_t tick = item.state + interval; tick < frames; tick += interval) {
        addListenerEvent(e, item, BEngine::kListenerTimer, tick * kTimeUnitsPerFrame);
        item.state = tick;
    }
}

void beatTicks(BEngine& e, BEngine::SignalListenerItem& item, int frames)
{
    const double rate = e.sampleRate;
    const double tempo = e.transport.tempo;
    const int perBeat = item.value < 1 ? 1 : item.value;
    if (rate <= 0.0 || tempo <= 0.0)
        return;
    const double framesPerBeat = rate * 60.0 / tempo;
    if (e.transport.playing) {
        const double w = e.transport.startPosition;
        double end = e.transport.endPosition;
        // An end at or before the start tells nothing about this block: the tempo gives it.
        if (w >= end)
            end = w + frames / framesPerBeat;
        for (double k = std::ceil(w * perBeat);; k += 1.0) {
            const double g = k / perBeat;
            // A full pool would drop every further tick; a wild transport step must not spin here.
            if (g >= end || e.listenerEvents.IsFull())
                break;
            const auto offset = static_cast<std::int64_t>((g - w) * framesPerBeat);
            addListenerEvent(e, item, BEngine::kListenerBeatTicks, frameTime(offset));
            item.state = offset;
        }
        return;
    }
    auto period = static_cast<std::int64_t>(framesPerBeat / perBeat + 0.5);
    if (period < 1)
        period = 1;
    for (std::int64_t tick = item.state + period; tick < frames; tick += period) {
        if (tick >= 0)
            addListenerEvent(e, item, BEngine::kListenerBeatTicks, tick * kTimeUnitsPerFrame);
        item.state = tick;
    }
}

} // namespace

void BEngine::createListenerEvents(int frames)
{
    if (frames < 0)
        frames = 0;
    const bool changed = transport.playing != transportWasPlaying;
    transportWasPlaying = transport.playing;
    if (suspendCount.load(std::memory_order_acquire) > 0)
        return;
    for (SignalListenerItem& item : m_listenerItems) {
        if (slotSuspended(*this, item.program))
            continue;
        switch (item.signalType) {
        case kListenerTimer:
            timerTicks(*this, item, frames);
            item.state -= frames;
            break;
        case kListenerBeatTicks:
            beatTicks(*this, item, frames);
            item.state -= frames;
            break;
        case kListenerTransportStart:
            if (changed && transport.playing)
                addListenerEvent(*this, item, kListenerTransportStart, 0);
            break;
        case kListenerTransportStop:
            if (changed && !transport.playing)
                addListenerEvent(*this, item, kListenerTransportStop, 0);
            break;
        default:
            break;
        }
    }
}
