#pragma once
// BPGSChangedEvent: a change of a program-global script variable, due for the scripts' callback. The common header only; created in a synced job or on the audio thread and
// consumed on the audio thread.

#include "Engine/EngineCore/BEvent.h"

class BPGSChangedEvent : public BEvent {};
