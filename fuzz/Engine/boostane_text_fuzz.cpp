// Typed texts of Boostane GT: the input trim in dB, the one-to-ten knobs and the mix in percent.
// Any text gives a unity value 0..1 (never not-a-number) whose display fits the display buffer
// and reads back as a unity value 0..1 again; no read past the text.
//
// Input: the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Model/BSoundObj.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (const char* text : {"0", "-30", "30", "6.5", "1", "10", "5.5", "100", "50 %", "1e40", "nan", "-inf", " 3", ""})
        out.emplace_back(std::string("t") + std::to_string(out.size()), fuzz::bytesOf(text));
    return out;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

using Parse = float (*)(char*);
using Show = void (*)(float, char*);

void roundTrip(const std::string& typed, Parse parse, Show show)
{
    // The parses take a NUL-terminated text and may write it: a fresh copy each.
    std::string text = typed.c_str();
    const float unity = parse(text.data());
    check(unity >= 0.0f && unity <= 1.0f);
    char shown[BSoundObj::kDisplayTextSize + 1];
    shown[BSoundObj::kDisplayTextSize] = '#';
    show(unity, shown);
    check(shown[BSoundObj::kDisplayTextSize] == '#' && std::strlen(shown) < BSoundObj::kDisplayTextSize);
    const float again = parse(shown);
    check(again >= 0.0f && again <= 1.0f);
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    roundTrip(typed, BEffectBoostane::DisplayToNat_InputTrim, BEffectBoostane::NatToDisplay_InputTrim);
    roundTrip(typed, BEffectBoostane::DisplayToNat_oneToTen, BEffectBoostane::NatToDisplay_oneToTen);
    roundTrip(typed, BEffectBoostane::DisplayToNat_Mix, BEffectBoostane::NatToDisplay_Mix);
    return 0;
}
