// The modulator-with-targets classes of these sources, built here once for every N.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/Modulation/BContModTargetsImpl.h"

#define TESSORA_INSTANTIATE_MOD_WITH_TARGETS(Source, N)                                                                \
    template class BContModTargets<Source, N>;                                                                         \
    template class Source##WithTargets<N>;
TESSORA_OTHER_SOURCES(TESSORA_INSTANTIATE_MOD_WITH_TARGETS)
