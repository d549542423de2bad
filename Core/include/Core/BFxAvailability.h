#pragma once
// isFxEnabled: whether an effect type may be offered, inserted and loaded. Type 32 is gated by a
// hidden feature toggle; every other type is always available. Reads the toggles only, so any
// thread may call it once they are read at start-up.

#include <cstdint>

// type is a BParFX effect type (the engine's enum converts to it).
bool isFxEnabled(std::int32_t type);
