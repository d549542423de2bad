#pragma once
// The zone and loop parameter numbers scripts pass to set_zone_par, set_loop_par and their
// getters: the statements convert by them on the audio thread, the main-thread work applies them.

namespace script_zone {

// Zone parameters that take converted values (every other number is an integer as it stands).
constexpr int kZoneParVolume = 10; // hundredths of a decibel
constexpr int kZoneParPan = 11;    // thousandths
constexpr int kZoneParTune = 12;   // cents
// Loop parameters.
constexpr int kLoopParMode = 520;
constexpr int kLoopParStart = 521;
constexpr int kLoopParLength = 522;
constexpr int kLoopParXFade = 523;
constexpr int kLoopParCount = 524;
constexpr int kLoopParTuning = 525; // cents

} // namespace script_zone
