// The engine side of the script statements that create notes, steer their groups and install
// listeners.

#include "Engine/EngineCore/BEngine.h"

BNoteEvent* BEngine::FindKeyDownNoteEvent(int eventId) noexcept
{
    for (BNoteEvent* n = noteEvents.First(); n != nullptr; n = BDoubleChainedArray<BNoteEvent>::Next(n)) {
        if (n->eventId == eventId && (n->flags & BNoteEvent::kSounding) != 0)
            return n;
    }
    return nullptr;
}
