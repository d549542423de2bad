// Pitch marks of the time-stretching variants of a sample.

#include "Engine/Samples/BSample.h"

void BSample::CalcMetaInfo_TM2(int variant)
{
    if (!IsAudioLoaded() || variant < 0 || variant >= kNumPitchMarkVariants)
        return;
    // The bit asks for the marks and keeps asking across saves and reloads; the marks exist once
    // the record holds a list.
    SetPitchMarksValid(variant, true);
    BSampleInfo& record = analysisRecords[kFirstPitchMarksRecord + variant];
    if (!record.HasSliceList())
        record.FindPitchMarks(this, variant);
}
