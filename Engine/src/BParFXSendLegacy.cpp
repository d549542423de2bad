/*
 * For five effect blocks, takes over the version number of the stored data and returns 0 without
 * reading the tag list, so the other members of the block keep the values they had before the
 * call.
 */
#include "Engine/BParFXSendLegacy.h"

#include "Core/BChainedList.h"
#include "Core/BPrsVTag.h"

int BParFXDelay::PrsSetValuesPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short dataVersion)
{
    version = dataVersion;
    return 0;
}

int BParFXChorus::PrsSetValuesPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short dataVersion)
{
    version = dataVersion;
    return 0;
}

int BParFXFlanger::PrsSetValuesPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short dataVersion)
{
    version = dataVersion;
    return 0;
}

int BParFXPhaser::PrsSetValuesPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short dataVersion)
{
    version = dataVersion;
    return 0;
}

int BParFXReverb::PrsSetValuesPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short dataVersion)
{
    version = dataVersion;
    return 0;
}
