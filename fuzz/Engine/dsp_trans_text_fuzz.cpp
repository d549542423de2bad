// Typed texts of the transient designer "Attakor" (attack, sustain, gain) through its effect's
// parsers and the core's display conversions. Any text must give a finite unity value (the
// conversions do not clamp, so only not-a-number and the infinities are mended); a value in
// 0..1 must show a text that fits the display buffer and reads back to about the same value; no
// read past the text, no undefined conversion on the way.
//
// Input: the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Model/BSoundObj.h"
#include "dsp/TranDes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (const char* text : {"100", "-100", " 0.00", "-24", "6", "-12.0", "  3.0", "150", "1e39", "-1e39", "nan", "inf",
                             "-inf", "1,5k", " 12 K", "k", "-0", "+", "99.99999", ""})
        out.emplace_back(std::string("t") + std::to_string(out.size()), fuzz::bytesOf(text));
    return out;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Parser {
    void (*show)(float, char*);
    float (*read)(char*);
    OV::DSP::TranDes::eParameters parameter;
    float perUnity; // the smallest display change per unity, for the read-back tolerance
};

constexpr Parser kParsers[] = {
    {BEffectTrans::UnityToDisplay_Attack, BEffectTrans::DisplayToUnity_Attack, OV::DSP::TranDes::kAttack, 200.0f},
    {BEffectTrans::UnityToDisplay_Sustain, BEffectTrans::DisplayToUnity_Sustain, OV::DSP::TranDes::kSustain, 200.0f},
    {BEffectTrans::UnityToDisplay_Gain, BEffectTrans::DisplayToUnity_Gain, OV::DSP::TranDes::kGain, 12.0f},
};

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    for (const Parser& p : kParsers) {
        std::string text = typed.c_str(); // the parses take a NUL-terminated text and may write it
        const float unity = p.read(text.data());
        check(std::isfinite(unity));

        // The core's conversions on that value and back stay defined for any finite input.
        const float display = OV::DSP::TranDes::UnityToDisp(p.parameter, unity);
        check(!std::isnan(display));
        (void)OV::DSP::TranDes::DispToUnity(p.parameter, display);

        // A value the effect can hold shows a text in the buffer that reads back to it, within
        // the two decimals or one decimal the display keeps.
        const float held = std::clamp(unity, 0.0f, 1.0f);
        char shown[BSoundObj::kDisplayTextSize + 1];
        shown[BSoundObj::kDisplayTextSize] = '#';
        p.show(held, shown);
        check(shown[BSoundObj::kDisplayTextSize] == '#' && std::strlen(shown) < BSoundObj::kDisplayTextSize);
        const float back = p.read(shown);
        check(std::fabs(back - held) <= 0.051f / p.perUnity + 1e-6f);
    }
    return 0;
}
