// Pitch marks of the time-stretching variants of a sample.

#include "Engine/BSample.h"

void BPitchMarks::FindPitchMarks(const BSample* sample, int variant)
{
    // The mark analysis comes with the time-stretching layer; until then a variant has no marks.
    (void)sample;
    (void)variant;
    marks.Free();
    count = 0;
}

void BSample::CalcMetaInfo_TM2(int variant)
{
    if (!IsAudioLoaded() || variant < 0 || variant >= kNumPitchMarkVariants)
        return;
    pitchMarks[variant].FindPitchMarks(this, variant);
    SetPitchMarksValid(variant, true);
}
