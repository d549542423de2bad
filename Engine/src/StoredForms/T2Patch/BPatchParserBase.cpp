/*
 * Passes missing samples on to the collector, or drops them when none is set.
 */
#include "Engine/StoredForms/BPatchParserBase.h"

#include "Engine/Samples/BMissingSamples.h"

void BPatchParserBase::AddToMissing(const BMissingSampleResolveInfo& info)
{
    if (m_missingSamples != nullptr)
        m_missingSamples->addMissing(info);
}
