// Typed parameter text and values from outside (controls, scripts, host automation) through
// every conversion of the property table. Any text must parse to a number, never to
// not-a-number, and every value must show a text that fits the display buffer, without an
// undefined conversion or an overrun on the way.
//
// Input: four bytes read as a float value, then the text (any bytes; cut at the first NUL).

#include "FuzzSupport.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Effect/BEffectLoFi.h"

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
    add("gain", 2.0f, "-6.0");
    add("pan", -0.25f, "L 30");
    add("thousands", 12000.0f, " 12,5 k");
    add("ratio", 0.25f, "1: 4.0");
    add("note", 0.5f, "C#-2");
    add("delay", 0.5f, " x 2.6");
    add("off", 1.0f, "off");
    add("infinite", INFINITY, "-inf");
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(float))
        return 0;
    float value = 0.0f;
    std::memcpy(&value, data, sizeof value);
    const std::string typed(reinterpret_cast<const char*>(data) + sizeof value, size - sizeof value);
    BEffectLoFi::tmpSampleRate.store(std::fabs(value));

    for (int tag = 1; tag <= parLastWithProperties; ++tag) {
        const BParProperties& entry = BParProperties::Get(tag);
        if (!entry.hasConversion)
            continue;
        std::string text = typed.c_str(); // the parses take a NUL-terminated text and may write it
        if (std::isnan(entry.DisplayToNat(text.data())))
            std::abort();
        char shown[BSoundObj::kDisplayTextSize + 1];
        shown[BSoundObj::kDisplayTextSize] = '#';
        entry.NatToDisplay(value, shown);
        if (shown[BSoundObj::kDisplayTextSize] != '#' || std::strlen(shown) >= BSoundObj::kDisplayTextSize)
            std::abort();
        (void)entry.NatToUnity(value);
        (void)entry.UnityToNat(value);
    }
    (void)BAutomationObject::StrToParTag(typed.c_str());
    return 0;
}
