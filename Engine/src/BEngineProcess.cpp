// Audio block processing: one engine block from the pending edits to the host's channels.

#include "Engine/BEngine.h"

void BEngine::FinishThreadSyncing()
{
}
