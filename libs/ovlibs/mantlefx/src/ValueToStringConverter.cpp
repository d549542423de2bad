/*
 * Formats a frequency or a note number as display text, each function working from its argument
 * alone.
 */
#include "mantlefx/ValueToStringConverter.h"

#include "gp/GetTextFormatter.h"

#include <cmath>

namespace ov::mantlefx::utility::valuetostringconverter {

std::string hertzValueDecades(float hz)
{
    using OV::GP::DETAIL::BasicFormat;
    // The ranges compare size without sign, so -1500 picks the kHz form and gives "-1.50 kHz".
    const float magnitude = std::fabs(hz);
    std::string text;
    if (magnitude >= 10000.0f)
        text = BasicFormat("%2.1f kHz", hz * 0.001f);
    else if (magnitude >= 1000.0f)
        text = BasicFormat("%1.2f kHz", hz * 0.001f);
    else if (magnitude >= 100.0f)
        text = BasicFormat("%3.0f Hz", hz);
    else if (magnitude >= 10.0f)
        text = BasicFormat("%2.1f Hz", hz);
    else if (magnitude >= 1.0f)
        text = BasicFormat("%1.2f Hz", hz);
    else
        text = BasicFormat("%.2f Hz", hz);
    // Negative zero and tiny negatives such as -0.001 round to this text, so the sign is dropped.
    if (text == "-0.00 Hz")
        text = "0.00 Hz";
    return text;
}

std::string noteWithOctave(int note)
{
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    int name = note % 12;
    // C++ remainders keep the dividend's sign, so -1 gives -1 here and would index before the
    // table.
    if (name < 0)
        name += 12;
    // Note 60 gives index 0 and 60 / 12 - 1 = 4, hence "C4".
    return std::string(kNames[name]) + std::to_string(note / 12 - 1);
}

} // namespace ov::mantlefx::utility::valuetostringconverter
