// Typed texts of the bus compressor's stepped parameters (attack, release, ratio). Any text must
// give either -1 or one of the six step values; a step value shows a label that reads back as
// the same value; nothing is read past the text or written past the 5-byte label.
//
// Input: the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "dsp/G_BusComp.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using OV::DSP::CSL::G_BusComp;

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (const char* text : {"0.1", "30", "1600", "Auto", "1.5", "10", "", "auto", " 3", "3 ", "0.30", "1e1", "nan"})
        out.emplace_back(std::string("t") + std::to_string(out.size()), fuzz::bytesOf(text));
    return out;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool isStepValue(float v)
{
    for (float s : G_BusComp::s_cfStepValues)
        if (v == s)
            return true;
    return false;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    struct Parser {
        float (*toUnity)(const char*);
        void (*toText)(float, char*);
    };
    const Parser parsers[] = {
        {G_BusComp::DisplayToUnity_Attack, G_BusComp::UnityToDisplay_Attack},
        {G_BusComp::DisplayToUnity_Release, G_BusComp::UnityToDisplay_Release},
        {G_BusComp::DisplayToUnity_Ratio, G_BusComp::UnityToDisplay_Ratio},
    };
    for (const Parser& p : parsers) {
        // An exact-size copy, so a read past the terminator is caught.
        const std::string text = typed.c_str();
        char* exact = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(exact, text.c_str(), text.size() + 1);
        const float v = p.toUnity(exact);
        std::free(exact);
        check(v == -1.0f || isStepValue(v));
        if (v < 0.0f)
            continue;
        char shown[6];
        shown[5] = '#';
        p.toText(v, shown);
        check(shown[5] == '#' && std::strlen(shown) <= 4);
        check(text == shown);
        check(p.toUnity(shown) == v);
        check(G_BusComp::UnityToNat_5Step(v) == v);
    }
    // The typed bytes as a stored value: any float picks one of the steps.
    if (size >= sizeof(float)) {
        float u;
        std::memcpy(&u, data, sizeof(float));
        check(isStepValue(G_BusComp::UnityToNat_5Step(u)));
        for (const Parser& p : parsers) {
            char shown[6];
            shown[5] = '#';
            p.toText(u, shown);
            check(shown[5] == '#');
            check(p.toUnity(shown) == G_BusComp::UnityToNat_5Step(u));
        }
    }
    return 0;
}
