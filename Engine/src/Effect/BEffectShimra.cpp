#include "Engine/Effect/BEffectShimra.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ParConv;

namespace {

constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// 2^y as the rate display computes it: 2^i times a quartic in the fraction, i = y rounded.
float pow2(float y)
{
    if (std::isnan(y))
        return y; // and no undefined integer conversion below
    const float r = std::nearbyint(clamp(y, -200.0f, 200.0f)); // past these the float is 0 or inf anyway
    const float f = y - r;
    const float poly = 1.0f + f * (0.6929876f + f * (0.24042428f + f * (0.05657042f + f * 0.009428403f)));
    return std::ldexp(poly, static_cast<int>(r));
}

} // namespace

void BEffectShimra::NatToDisplay_Voices(float x, char* text) { BSoundObj::NatToDisplay_Real(3.0f * x + 1.0f, text); }
float BEffectShimra::DisplayToNat_Voices(char* text) { return (BSoundObj::DisplayToNat_Real(text) - 1.0f) / 3.0f; }

void BEffectShimra::NatToDisplay_Rate(float x, char* text)
{
    BSoundObj::NatToDisplay_Real(440.0f * pow2((138.0f * x - 195.0f) / 12.0f), text);
}

float BEffectShimra::DisplayToNat_Rate(char* text)
{
    const float hz = BSoundObj::DisplayToNat_Real(text);
    const float p = clamp(12.0f * std::log(std::max(hz, 1e-30f) / 440.0f) / 0.6931472f + 57.0f, -138.0f, 0.0f);
    return clamp((p + 138.0f) / 138.0f, 0.0f, 1.0f);
}

void BEffectShimra::NatToDisplay_Pitch(float x, char* text)
{
    const int n = truncInt(97.0f * x, 0, 96);
    print(text, "%s%d", kNoteNames[n % 12], n / 12 - 2);
}

float BEffectShimra::DisplayToNat_Pitch(char* text)
{
    const char* s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        ++s;
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    double n = 0.0;
    const char letter = static_cast<char>(*s >= 'a' && *s <= 'z' ? *s - 'a' + 'A' : *s);
    if (letter >= 'A' && letter <= 'G') {
        ++s;
        int accidental = 0;
        if (*s == '#') {
            accidental = 1;
            ++s;
        } else if (*s == 'b') {
            accidental = -1;
            ++s;
        }
        // The octave as a whole number; a huge one only pushes n to a limit.
        const double octave = std::trunc(std::clamp(std::strtod(s, nullptr), -1e6, 1e6));
        n = kSemitone[letter - 'A'] + accidental + 12.0 * (std::isnan(octave) ? 0.0 : octave) + 24.0;
    } else {
        n = cleanNumber(s);
    }
    n = std::clamp(n, 0.0, 96.0);
    return clamp(static_cast<float>(n / 96.0), 0.0f, 1.0f);
}
