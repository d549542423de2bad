/*
 * Keeps the data version as the block's version, returns 0 and leaves the tag list untouched; the
 * modulator form ignores its sub-name and delegates.
 */
#include "Engine/BParLegacySubBlock.h"

#include "Core/BChainedList.h"
#include "Core/BPrsVTag.h"
#include "Core/BString.h"

int BParLegacySubBlock::PrsSetValuesPreV2(BChainedList<BPrsVTag>& /*tags*/, unsigned short dataVersion)
{
    version = dataVersion;
    return 0;
}

int BParModLegacySubBlock::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& /*subName*/,
                                             unsigned short dataVersion)
{
    return BParLegacySubBlock::PrsSetValuesPreV2(tags, dataVersion);
}
