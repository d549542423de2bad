// Pitch marks of the time-stretching variants of a sample.

#include "Engine/BSample.h"

void BSample::CalcMetaInfo_TM2(int variant)
{
    if (!IsAudioLoaded() || variant < 0 || variant >= kNumPitchMarkVariants)
        return;
    // The mark analysis comes with the time-stretching layer; until then a variant has no marks.
    analysisRecords[kFirstPitchMarksRecord + variant].ClearRecord();
    SetPitchMarksValid(variant, true);
}
