#pragma once
// BParFXIRC: the convolution effect's own block (type 45) inside a BParFX: the impulse-response
// settings, the envelope and the impulse-response file. The resource mark says the file lies in
// the folder (or resource container) of the instrument's own file. Edited on the control thread,
// its seven tag-addressed floats also by parameter writes from the audio thread (scripts); the
// file names are cloned when a block is copied.

#include "Core/BFileName.h"
#include "Engine/StoredForms/BParFXChunk.h"

#include <cstdint>

struct BT2PrsVTagList;

struct BParFXIRC : BParFXChunk<0x16, 0x70> {
    static constexpr int kNumEnvPoints = 8;

    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // Clamps the block size; inside snapshots resolves the file against the current instrument.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    // Empties irFile (the save path stays), clears the resource mark and the envelope, gives the
    // envelope its default shape, no sample-rate reduction (-1), block size 0, no cross-over
    // point (-1), automatic gain, length preservation and latency-compensation bypass on,
    // reverse off, and the tag-addressed values their property defaults.
    void ResetParameters();

    // A file with the resource mark is looked up by its file name in the instrument's resources
    // (BResourceContainer, impulse-response kind), loose beside the instrument file or inside it,
    // and cleared when found in neither or when the instrument has no file; a file without the
    // mark stays where it is when it exists and is cleared otherwise.
    void CheckAndResolvePath(const BFileName& instrumentFile);
    // [control] A version-2 convolution list. The file name resolves against the factory folder,
    // the library of contentIndex or patchFolder, and is emptied when no file is there. Returns
    // the tags recognised.
    int PrsSetValues(const BT2PrsVTagList* tags, const BFileName& patchFolder, unsigned contentIndex);

    float sampleRateDecFactor = 0.0f;
    std::int32_t convolutionBlockSize = 0;
    float preDelay = 0.0f;
    float lengthRatio_ER = 0.0f;
    float freqHighPass_ER = 0.0f;
    float freqLowPass_ER = 0.0f;
    float lengthRatio_LR = 0.0f;
    float freqHighPass_LR = 0.0f;
    float freqLowPass_LR = 0.0f;
    float er_lr_XPoint = 0.0f;
    bool reverse = false;
    bool autoGain = false;
    bool preserveLengthIR = false;
    bool bypassLatencyCompensation = false;
    bool envActive = false;
    float envTime[kNumEnvPoints] = {};  // envTime_0 .. envTime_7
    float envLevel[kNumEnvPoints] = {}; // envLevel_0 .. envLevel_7
    BFileName irFile;
    bool resourceMark = false;
    // Where a save copies or renames the file; written in place of irFile when set. No engine
    // command sets it yet. Not stored.
    BFileName savePath;
};
