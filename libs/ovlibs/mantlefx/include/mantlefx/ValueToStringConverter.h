#pragma once
// Display texts shared by the modulation cores. [control] (they build strings).

#include <string>

namespace ov::mantlefx::utility::valuetostringconverter {

// A frequency with a precision that follows its decade: "12.5 kHz", "2.50 kHz", "440 Hz",
// "12.3 Hz", "1.50 Hz", "0.25 Hz"; never "-0.00 Hz".
std::string hertzValueDecades(float hz);

// A MIDI note as name and octave: 0 is "C-1", 57 "A3", 96 "C7".
std::string noteWithOctave(int note);

} // namespace ov::mantlefx::utility::valuetostringconverter
