/*
 * Converts parameter values between three forms: the natural value the sound code works with, a
 * unity value for controls, and display text. The functions come in families, where NatToUnity and
 * UnityToNat undo each other within the range, as do NatToDisplay and DisplayToNat up to the
 * rounding of the text. They keep no state, so a change to one direction needs the matching change
 * in its partner.
 */
#include "Engine/Model/BSoundObj.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// Cube-law gain with headroom factor g: unity 1 is g, unity 0 silence.
float pow3ToUnity(float x, float g) { return std::pow(clamp(x / g, 0.0f, 1.0f), 0.33333334f); }
float pow3FromUnity(float u, float g) { return g * clamp(u * u * u, 0.0f, 1.0f); }

} // namespace

float BSoundObj::NatToUnity_Identity(float x) { return x; }
float BSoundObj::UnityToNat_Identity(float u) { return u; }
void BSoundObj::NatToDisplay_Identity(float x, char* text) { print(text, "%3.1f", x); }
float BSoundObj::DisplayToNat_Identity(char* text) { return static_cast<float>(cleanNumber(text)); }

void BSoundObj::NatToDisplay_Percent(float x, char* text) { print(text, "%3.1f", 100.0f * x); }
float BSoundObj::DisplayToNat_Percent(char* text) { return static_cast<float>(cleanNumber(text) / 100.0); }

void BSoundObj::NatToDisplay_Real(float x, char* text)
{
    // The magnitude picks the format so that negative values scale like positive ones: -1500
    // prints as -1.5k. DisplayToNat_Real has to understand the same k suffix.
    const float magnitude = std::fabs(x);
    if (magnitude >= 1000.0f)
        print(text, "%5.1fk", static_cast<double>(x) / 1000.0);
    else if (magnitude >= 1.0f)
        print(text, "%5.1f", x);
    else
        print(text, "%5.2f", x);
}

float BSoundObj::DisplayToNat_Real(char* text)
{
    const char* cleaned = BString::MakeNumInputSafe(text);
    const std::size_t n = std::strlen(cleaned);
    // A trailing k means thousands. It is cut off in a local copy because the cleaned text is
    // const: "1.5k" becomes "1.5", then 1500.
    if (n > 0 && cleaned[n - 1] == 'k') {
        char number[512];
        std::memcpy(number, cleaned, n - 1);
        number[n - 1] = '\0';
        return static_cast<float>(leadingNumber(number) * 1000.0);
    }
    return static_cast<float>(leadingNumber(cleaned));
}

float BSoundObj::DisplayToNat_Real_Unipolar(char* text) { return DisplayToNat_Real(text); }

float BSoundObj::NatToUnity_Gain_Pow3_0(float x) { return pow3ToUnity(x, 1.0f); }
float BSoundObj::UnityToNat_Gain_Pow3_0(float u) { return pow3FromUnity(u, 1.0f); }
// Headroom 4 is the gain that NatToDisplay_Gain shows as 12.0, since 6 * log2(4) = 12; in the same
// way 16 shows as 24.0.
float BSoundObj::NatToUnity_Gain_Pow3_12(float x) { return pow3ToUnity(x, 4.0f); }
float BSoundObj::UnityToNat_Gain_Pow3_12(float u) { return pow3FromUnity(u, 4.0f); }
float BSoundObj::NatToUnity_Gain_Pow3_24(float x) { return pow3ToUnity(x, 16.0f); }
float BSoundObj::UnityToNat_Gain_Pow3_24(float u) { return pow3FromUnity(u, 16.0f); }

void BSoundObj::NatToDisplay_Gain(float x, char* text)
{
    // Zero and negative gains leave here, which keeps them away from the logarithm.
    if (x < 1e-9f) {
        word(text, "-inf");
        return;
    }
    // 0.69314718 is ln 2, so the scale counts exactly 6 dB per doubling: gain 2 shows 6.0 and gain
    // 0.5 shows -6.0.
    const float dB = 6.0f * std::log(x) / 0.69314718f;
    if (std::isinf(dB) && dB < 0.0f)
        word(text, "-inf");
    else
        print(text, "%3.1f", dB);
}

float BSoundObj::DisplayToNat_Gain(char* text)
{
    // The word is matched before any number cleaning, so the text printed for silence reads back
    // as gain 0.
    if (std::strcmp(text, "-inf") == 0)
        return 0.0f;
    const float dB = static_cast<float>(cleanNumber(text));
    // The inverse of the display formula, 2^(dB / 6): 12 gives 4. The factor 6 must match the one
    // in NatToDisplay_Gain.
    return static_cast<float>(std::exp(static_cast<double>(dB) * 0.6931471805599453 / 6.0));
}

float BSoundObj::NatToUnity_Pan(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BSoundObj::UnityToNat_Pan(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BSoundObj::NatToDisplay_Pan(float x, char* text)
{
    // Values that close to the middle show as a word. Beyond it the half added before truncation
    // rounds to the nearest percent: -0.3 gives 30.5 and prints "30 L", with the letter carrying
    // the sign.
    if (std::fabs(static_cast<double>(x)) < 0.0075)
        word(text, "center");
    else if (x < 0.0f)
        print(text, "%d L", truncInt(0.5 - 100.0 * x));
    else
        print(text, "%d R", truncInt(100.0 * x + 0.5));
}

float BSoundObj::DisplayToNat_Pan(char* text)
{
    const char* cleaned = BString::MakeNumInputSafe(text);
    if (cleaned[0] == 'c')
        return 0.0f; // "center" and anything else beginning with c
    const std::size_t n = std::strlen(cleaned);
    const char first = cleaned[0];
    // Assume a trailing letter first, as in the display form; a leading letter replaces it below.
    char side = n > 0 ? cleaned[n - 1] : '\0';
    double v = 0.0;
    if (first == 'l' || first == 'r') {
        // "L 30": the side leads; the rest is the number.
        side = first;
        char rest[512];
        // Copying n + 1 characters brings the terminator along. The letter is then blanked, so
        // "l30" is parsed as " 30" and yields -0.3.
        std::memcpy(rest, cleaned, n + 1);
        rest[0] = ' ';
        v = cleanNumber(rest);
    } else {
        v = leadingNumber(cleaned); // "30R": the trailing letter ends the number
    }
    // Anything other than l divides the number as it stands, so a plain "30" without a letter
    // becomes 0.3.
    return static_cast<float>(side == 'l' ? -v / 100.0 : v / 100.0);
}

float BSoundObj::NatToUnity_Tune(float x) { return bipolarToUnity(x, -3.0f, 3.0f); }
float BSoundObj::UnityToNat_Tune(float u) { return bipolarFromUnity(u, -3.0f, 3.0f); }
// The text is twelve times the natural value, so the natural range of -3 to 3 reads as -36.00 to
// 36.00.
void BSoundObj::NatToDisplay_Tune(float x, char* text) { print(text, "%3.2f", 12.0f * x); }
float BSoundObj::DisplayToNat_Tune(char* text) { return static_cast<float>(cleanNumber(text) / 12.0); }

// A negative value has no root; it reads as silence rather than not-a-number.
float BSoundObj::NatToUnity_Quadratic(float x) { return x < 0.0f ? 0.0f : std::sqrt(x); }
float BSoundObj::UnityToNat_Quadratic(float u) { return u * u; }

float BSoundObj::NatToUnity_CubicBi(float x)
{
    // pow with a negative base and a fractional exponent gives not-a-number, so the sign is taken
    // out and put back afterwards. For -0.125 the root of 0.125 is 0.5 and the result -0.5, which
    // UnityToNat_CubicBi cubes back to -0.125.
    const float s = x >= 0.0f ? 1.0f : -1.0f;
    return s * std::pow(s * x, 0.33333334f);
}
float BSoundObj::UnityToNat_CubicBi(float u) { return u * u * u; }

void BSoundObj::NatToDisplay_CPUUsage(float x, char* text)
{
    if (x >= 0.0f)
        print(text, "%3.1f", 100.0f * x);
    else
        word(text, "off");
}

float BSoundObj::DisplayToNat_CPUUsage(char* text)
{
    // "off" stands for a negative value in the display direction but reads back as 0.
    if (std::strcmp(text, "off") == 0)
        return 0.0f;
    return static_cast<float>(cleanNumber(text) / 100.0);
}
