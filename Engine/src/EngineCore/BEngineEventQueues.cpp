// The engine's event pools: their creation at construction and the creation operations of wait,
// note and release events.

#include "Engine/EngineCore/BEngine.h"

void BEngine::allocEventQueues()
{
    for (auto& requests : ccDeliveryRequests)
        requests.Alloc(EngineConfig::kCCDeliveryRequestCapacity);
    waitEvents.Alloc(EngineConfig::kWaitEventCapacity);
    noteEvents.Alloc(EngineConfig::kNoteEventCapacity);
    releaseEvents.Alloc(EngineConfig::kReleaseEventCapacity);
    controllerEvents.Alloc(EngineConfig::kControllerEventCapacity);
    uiControlEvents.Alloc(EngineConfig::kUIControlEventCapacity);
    uiUpdateEvents.Alloc(EngineConfig::kUIUpdateEventCapacity);
    midiInEvents.Alloc(EngineConfig::kMIDIInEventCapacity);
    pgsChangedEvents.Alloc(EngineConfig::kPGSChangedEventCapacity);
    listenerEvents.Alloc(EngineConfig::kListenerEventCapacity);
    asyncOutEvents.Alloc(EngineConfig::kAsyncOutEventCapacity);
    audioInitEvents.Alloc(EngineConfig::kAudioInitEventCapacity);
    sortedEvents.Alloc(EngineConfig::kSortedEventCapacity);
    voices.Alloc(maxNumVoices);
}

std::int32_t BEngine::NextEventId() noexcept
{
    // Unsigned arithmetic: the wrap past INT32_MAX is defined and lands on a negative value.
    std::int32_t id = static_cast<std::int32_t>(static_cast<std::uint32_t>(eventIdCounter) + 1u);
    if (id < 0)
        id = 1;
    eventIdCounter = id;
    return id;
}

BWaitEvent* BEngine::InsertWaitEvent() noexcept
{
    BWaitEvent* e = waitEvents.Insert(nullptr);
    if (e == nullptr)
        return nullptr;
    e->time = 0;
    e->event = nullptr;
    e->statement = nullptr;
    e->callbackKind = -1;
    e->program = -1;
    e->scriptSlot = -1;
    e->callbackRunId = 0;
    e->functionDepth = 0;
    e->beats = -1.0;
    e->waitsAllowed = true;
    e->resume = true;
    e->jobId = -1;
    e->isNew = true;
    return e;
}

BNoteEvent* BEngine::InsertNoteEvent() noexcept
{
    BNoteEvent* e = noteEvents.Insert(nullptr);
    if (e == nullptr)
        return nullptr;
    // A record is reused as it was left; only the group mask is kept for the creator to set.
    static_cast<BEvent&>(*e) = BEvent{};
    e->isNew = true;
    e->toMidiOut = false;
    e->flags &= static_cast<std::uint8_t>(~BNoteEvent::kStatusMask);
    e->note = e->velocity = e->releaseVelocity = e->initialNote = -1;
    e->receivedTime = e->parentId = e->syncReleaseId = 0;
    e->marks = 0;
    e->fadeOut = 0.0f;
    e->sampleOffset = 0;
    e->volume = 1.0f;
    e->tune = 1.0f;
    e->pan = 0.0f;
    e->par18 = e->par19 = e->par20 = 0;
    for (auto& par : e->customPars)
        par = 0;
    e->outputOverride = -1;
    e->poolSlot = -1;
    e->voiceCount = 0;
    e->voiceFlag = 1;
    e->releaseEvent = nullptr;
    e->programPrev = e->programNext = nullptr;
    e->firstVoice = nullptr;
    return e;
}

BReleaseEvent* BEngine::InsertReleaseEvent() noexcept
{
    BReleaseEvent* e = releaseEvents.Insert(nullptr);
    if (e == nullptr)
        return nullptr;
    // A reused record must not carry its last owner's note or flags into a new release.
    *e = BReleaseEvent{};
    e->isNew = true;
    return e;
}
