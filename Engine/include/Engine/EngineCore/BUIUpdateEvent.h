#pragma once
// BUIUpdateEvent: a request from the user interface to refresh script-driven displays. The common header only; created in a synced job or on the audio thread and
// consumed on the audio thread.

#include "Engine/EngineCore/BEvent.h"

class BUIUpdateEvent : public BEvent {};
