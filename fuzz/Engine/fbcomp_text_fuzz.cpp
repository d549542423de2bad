// Typed texts of the feedback compressor's six values (input, makeup, attack, release, ratio,
// mix). Any text must give a finite unity value, never not-a-number or infinite, and showing it
// (and the values 0 and 1) must fit the display buffer; no read past the text, no undefined
// conversion on the way.
//
// Input: the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (const char* text : {"7.0", "-10", "40", "20", "0.1034", "1200", "4", "1: 4.0", "100", "1,5k", " 12 K", "1e40",
                             "-1e40", "nan", "-inf", "", "--3"})
        out.emplace_back(std::string("t") + std::to_string(out.size()), fuzz::bytesOf(text));
    return out;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Conversion {
    void (*show)(float, char*);
    float (*parse)(char*);
};

const Conversion kConversions[] = {
    {BEffectFBComp::UnityToDisplay_InGain, BEffectFBComp::DisplayToUnity_InGain},
    {BEffectFBComp::UnityToDisplay_MakeUpGain, BEffectFBComp::DisplayToUnity_MakeUpGain},
    {BEffectFBComp::UnityToDisplay_Attack, BEffectFBComp::DisplayToUnity_Attack},
    {BEffectFBComp::UnityToDisplay_Release, BEffectFBComp::DisplayToUnity_Release},
    {BEffectFBComp::UnityToDisplay_Ratio, BEffectFBComp::DisplayToUnity_Ratio},
    {BEffectFBComp::UnityToDisplay_Mix, BEffectFBComp::DisplayToUnity_Mix},
};

void checkShown(const Conversion& c, float unity)
{
    char shown[BSoundObj::kDisplayTextSize + 1];
    shown[BSoundObj::kDisplayTextSize] = '#';
    c.show(unity, shown);
    check(shown[BSoundObj::kDisplayTextSize] == '#' && std::strlen(shown) < BSoundObj::kDisplayTextSize);
    check(std::isfinite(c.parse(shown)));
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    for (const Conversion& c : kConversions) {
        // The parses take a NUL-terminated text and may write it: a fresh copy each.
        std::string text = typed.c_str();
        const float unity = c.parse(text.data());
        check(std::isfinite(unity));
        // Typed values are not clamped: show what the parse gave, and the range's ends.
        checkShown(c, unity);
        checkShown(c, 0.0f);
        checkShown(c, 1.0f);
    }
    return 0;
}
