#pragma once
// BAudioInitEvent: the audio initialisation callback of the scripts, due after an instrument was set up. The common header only; created in a synced job or on the audio thread and
// consumed on the audio thread.

#include "Engine/EngineCore/BEvent.h"

class BAudioInitEvent : public BEvent {};
