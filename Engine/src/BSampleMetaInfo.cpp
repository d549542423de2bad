#include "Engine/BSample.h"

bool BSample::CheckForEnrichedSampleMetaInfo(BEnrichedSampleMetaInfo& info) const
{
    // Embedded loop metadata comes from the sample-format readers, which do not exist yet: no
    // file reports any.
    info = BEnrichedSampleMetaInfo{};
    return info.valid;
}
