// The engine side of play_note: the held note a note with a negative duration follows, and the
// delay of the release of a note with a duration. [audio]

#include "Engine/EngineCore/BEngine.h"

#include <algorithm>
#include <cstdint>

BNoteEvent* BEngine::FindKeyDownNoteEvent(int eventId) noexcept
{
    for (BNoteEvent* n = noteEvents.First(); n != nullptr; n = BDoubleChainedArray<BNoteEvent>::Next(n)) {
        if (n->eventId == eventId && (n->flags & BNoteEvent::kSounding) != 0)
            return n;
    }
    return nullptr;
}

std::int32_t BEngine::ScriptNoteReleaseDelay(std::int32_t durationMicros) const noexcept
{
    // Seconds in single precision, then 1/1024 frames in double precision, as the timing of
    // script notes has always been computed.
    const float seconds = static_cast<float>(durationMicros) * 1e-6f;
    const double units = static_cast<double>(seconds) * 1024.0 * static_cast<double>(sampleRate);
    if (!(units < 2147483648.0) || units <= -2147483649.0)
        return 1999999999;
    const auto d = static_cast<std::int32_t>(units);
    if (d < 0)
        return 1999999999;
    return std::max<std::int32_t>(1, d - 1);
}
