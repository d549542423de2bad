// Typed texts of the bus compressor effect: threshold and makeup as real numbers in dB, attack,
// release and ratio as their step labels. Threshold and makeup always give a unity value 0..1
// whose display reads back as the same value within the display's rounding (one decimal); the
// stepped ones -1 or a step value; no read past the text.
//
// Input: the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (const char* text : {"-20", "20", "0", "-5.5", "1e40", "nan", "-inf", " 3", "0.1", "Auto", "1600", "10", ""})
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
    struct Real {
        float (*toUnity)(char*);
        void (*toText)(float, char*);
    };
    const Real reals[] = {{BEffectTRVGBusComp::DisplayToUnity_Threshold, BEffectTRVGBusComp::UnityToDisplay_Threshold},
                          {BEffectTRVGBusComp::DisplayToUnity_Makeup, BEffectTRVGBusComp::UnityToDisplay_Makeup}};
    for (const Real& r : reals) {
        std::string text = typed.c_str();
        const float u = r.toUnity(text.data());
        check(u >= 0.0f && u <= 1.0f);
        char shown[BSoundObj::kDisplayTextSize + 1];
        shown[BSoundObj::kDisplayTextSize] = '#';
        r.toText(u, shown);
        check(shown[BSoundObj::kDisplayTextSize] == '#');
        const float back = r.toUnity(shown);
        check(back >= 0.0f && back <= 1.0f && std::fabs(back - u) < 2.5e-3f);
    }
    using Stepped = float (*)(char*);
    for (Stepped parse : {Stepped{BEffectTRVGBusComp::DisplayToUnity_Attack}, Stepped{BEffectTRVGBusComp::DisplayToUnity_Release},
                          Stepped{BEffectTRVGBusComp::DisplayToUnity_Ratio}}) {
        std::string text = typed.c_str();
        const float v = parse(text.data());
        check(v == -1.0f || BEffectTRVGBusComp::UnityToNat_5Step(v) == v);
    }
    return 0;
}
