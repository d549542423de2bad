/*
 * Fills the send levels, then the side-chain levels behind them, with property defaults read from
 * consecutive tags.
 */
#include "Engine/Parameters/BParFXSendLevels.h"

#include "Engine/Parameters/BParProperties.h"

void BParFXSendLevels::ResetParameters() noexcept {
    for (int i = 0; i < kNumSends; ++i)
        levels[i] = BParProperties::GetDefaultValue(parFXSendLevel1 + i);
    for (int i = 0; i < kNumBusLevels + 1; ++i)
        levels[kNumSends + i] = BParProperties::GetDefaultValue(parFXSideChainFirst + i);
    version = kVersion;
}
