#include "Core/BFxAvailability.h"

#include "gp/TessoraFeature.h"

namespace {

constexpr std::int32_t kGatedEffectType = 32;

} // namespace

bool isFxEnabled(std::int32_t type)
{
    if (type != kGatedEffectType)
        return true;
    return ov::tessora_feature::enabled(ov::tessora_feature::kCoreDspEffect);
}
