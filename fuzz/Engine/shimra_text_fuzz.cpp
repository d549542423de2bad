// Typed texts of the Shimra flanger (its note names and rate) and the plain real-number parse with
// its kilo suffix. Any text must give a number: the note and the rate a unity value 0..1, the
// note shown as a note that reads back as one of the 97 steps, the real number never
// not-a-number; no read past the text, no undefined conversion on the way.
//
// Input: the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (const char* text : {"C2", " c#2", "Db-2", "b6", "C9", "60", "-7", "G#", "16.4", "0.01", "1,5k", " 12 K", "k",
                             "1e40k", "nan", "-inf"})
        out.emplace_back(std::string("t") + std::to_string(out.size()), fuzz::bytesOf(text));
    return out;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    // The parses take a NUL-terminated text and may write it: a fresh copy each.
    std::string text = typed.c_str();
    const float real = BSoundObj::DisplayToNat_Real(text.data());
    check(!std::isnan(real));

    text = typed.c_str();
    const float pitch = BEffectShimra::DisplayToNat_Pitch(text.data());
    check(pitch >= 0.0f && pitch <= 1.0f);
    // A typed number may fall between notes; the note shown for it reads back as one of the 97
    // steps, which shows the same note.
    char shown[BSoundObj::kDisplayTextSize + 1];
    shown[BSoundObj::kDisplayTextSize] = '#';
    BEffectShimra::NatToDisplay_Pitch(pitch, shown);
    check(shown[BSoundObj::kDisplayTextSize] == '#');
    const std::string note = shown;
    const float step = BEffectShimra::DisplayToNat_Pitch(shown);
    check(step * 96.0f == std::nearbyint(step * 96.0f));
    BEffectShimra::NatToDisplay_Pitch(step, shown);
    check(note == shown);

    text = typed.c_str();
    const float rate = BEffectShimra::DisplayToNat_Rate(text.data());
    check(rate >= 0.0f && rate <= 1.0f);
    BEffectShimra::NatToDisplay_Rate(rate, shown);
    check(shown[BSoundObj::kDisplayTextSize] == '#' && std::strlen(shown) < BSoundObj::kDisplayTextSize);
    return 0;
}
