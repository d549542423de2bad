// Typed text for the console equaliser's ten displayed controls (gains, frequencies, Qs) through
// their parsers, and a value through the matching display. A parse must give a normalised value
// in 0..1, never not-a-number; a shown text must fit the display buffer.
//
// Input: four bytes read as a float value, then the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, float value, const std::string& text) {
        fuzz::Bytes bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        bytes.insert(bytes.end(), text.begin(), text.end());
        out.emplace_back(name, bytes);
    };
    add("gain", 0.25f, "-6.0");
    add("frequency", 0.5f, "2.6k");
    add("q", 0.9f, "1.4");
    add("zero", 0.0f, "0");
    add("negative", -1.5f, "-30000");
    add("huge", 1e30f, "1e40");
    add("junk", NAN, "k k -");
    return out;
}

using Parse = float (*)(char*);
using Show = void (*)(float, char*);

constexpr Parse kParsers[] = {
    BEffectTRVGEQ::DisplayToUnity_HFGain,  BEffectTRVGEQ::DisplayToUnity_HFFreq,  BEffectTRVGEQ::DisplayToUnity_HMFGain,
    BEffectTRVGEQ::DisplayToUnity_HMFFreq, BEffectTRVGEQ::DisplayToUnity_HMFQ,    BEffectTRVGEQ::DisplayToUnity_LMFGain,
    BEffectTRVGEQ::DisplayToUnity_LMFFreq, BEffectTRVGEQ::DisplayToUnity_LMFQ,    BEffectTRVGEQ::DisplayToUnity_LFGain,
    BEffectTRVGEQ::DisplayToUnity_LFFreq,
};
constexpr Show kShows[] = {
    BEffectTRVGEQ::UnityToDisplay_HFGain,  BEffectTRVGEQ::UnityToDisplay_HFFreq,  BEffectTRVGEQ::UnityToDisplay_HMFGain,
    BEffectTRVGEQ::UnityToDisplay_HMFFreq, BEffectTRVGEQ::UnityToDisplay_HMFQ,    BEffectTRVGEQ::UnityToDisplay_LMFGain,
    BEffectTRVGEQ::UnityToDisplay_LMFFreq, BEffectTRVGEQ::UnityToDisplay_LMFQ,    BEffectTRVGEQ::UnityToDisplay_LFGain,
    BEffectTRVGEQ::UnityToDisplay_LFFreq,
};

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(float))
        return 0;
    float value = 0.0f;
    std::memcpy(&value, data, sizeof value);
    const std::string typed(reinterpret_cast<const char*>(data) + sizeof value, size - sizeof value);
    for (std::size_t i = 0; i < std::size(kParsers); ++i) {
        std::string text = typed.c_str(); // the parsers take a NUL-terminated text and may write it
        const float u = kParsers[i](text.data());
        if (!(u >= 0.0f && u <= 1.0f))
            std::abort();
        char shown[BSoundObj::kDisplayTextSize + 1];
        shown[BSoundObj::kDisplayTextSize] = '#';
        kShows[i](value, shown);
        if (shown[BSoundObj::kDisplayTextSize] != '#' || std::strlen(shown) >= BSoundObj::kDisplayTextSize)
            std::abort();
    }
    return 0;
}
