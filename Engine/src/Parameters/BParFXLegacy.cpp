// Old effect elements of the oldest text format: which effect type each becomes and which
// sub-block reader fills it. Shared by the group, instrument and master-effect readers.
#include "Engine/Parameters/BParFX.h"

std::int32_t BParFX::TypeFromLegacyElement(int oldType) noexcept
{
    switch (oldType) {
    case 6:
    case 15: return typeFilter;
    case 9: return typeCompressor;
    case 10: return typeInverter;
    case 11: return typeLoFi;
    case 12: return typeSaturation;
    case 13: return typeStereoModeller;
    case 14: return typeDistortion;
    case 16: return typeDelay;
    case 17: return typeChorus;
    case 18: return typeFlanger;
    case 19: return typePhaser;
    case 20: return typeReverb;
    default: return typeNone;
    }
}

int BParFX::PrsSetLegacyElement(BChainedList<BPrsVTag>& tags, int oldType, unsigned short version)
{
    const std::int32_t type = TypeFromLegacyElement(oldType);
    if (type == typeNone)
        return -1;
    effectType = type;
    switch (oldType) {
    case 6:
    case 15: {
        // The filter struct carries the block's filter type only while it is read.
        filter.type = filterType;
        const int recognised = filter.PrsSetValuesPreV2(tags, version);
        filterType = filter.type;
        return recognised;
    }
    case 9: return compressor.PrsSetValuesPreV2(tags, version);
    case 10: return inverter.PrsSetValuesPreV2(tags, version);
    case 11: return lofi.PrsSetValuesPreV2(tags, version);
    case 12: return shaper.PrsSetValuesPreV2(tags, version);
    case 13: return stereoSpread.PrsSetValuesPreV2(tags, version);
    case 14: return distortion.PrsSetValuesPreV2(tags, version);
    // The send types' readers take no version.
    case 16: return delay.PrsSetValuesPreV2(tags, 0);
    case 17: return chorus.PrsSetValuesPreV2(tags, 0);
    case 18: return flanger.PrsSetValuesPreV2(tags, 0);
    case 19: return phaser.PrsSetValuesPreV2(tags, 0);
    case 20: return reverb.PrsSetValuesPreV2(tags, 0);
    default: return 0;
    }
}
