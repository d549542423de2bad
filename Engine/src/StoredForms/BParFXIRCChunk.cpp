// The convolution effect's chunk body: settings, envelope and the impulse-response file, which
// is stored relative to the factory folder when it lies inside it.
#include "Engine/Parameters/BParFXIRC.h"

#include "StoredForms/BParFXChunkHelpers.h"
#include "Core/BFile.h"
#include "Core/BResourceContainer.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"

#include <algorithm>

using namespace fxchunk;
using OV::GP::Stream;

// Fields are read in the exact order doWrite puts them out. Value limits and the file's
// whereabouts are left to postRead.
void BParFXIRC::doRead(Stream& stream, std::uint16_t v, SER::ReadContext& context)
{
    // 0x60 and 0x70 store the same fields.
    RequireVersion(v, {0x60, 0x70});
    sampleRateDecFactor = stream.readF32();
    convolutionBlockSize = stream.readS32();
    ReadF32s(stream, preDelay, lengthRatio_ER, freqHighPass_ER, freqLowPass_ER,
             lengthRatio_LR, freqHighPass_LR, freqLowPass_LR, er_lr_XPoint);
    ReadBools(stream, reverse, autoGain, preserveLengthIR, bypassLatencyCompensation, envActive);
    // Times come first as one counted array, then levels as another, so each array carries its own
    // count.
    ReadCountedF32(stream, envTime, kNumEnvPoints);
    ReadCountedF32(stream, envLevel, kNumEnvPoints);
    BFileName::eFNLoadTypes loadType = BFileName::eFNLoadNormal;
    SER::ReadBFNTrnsSpecialType(stream, irFile, loadType, context);
    // The load type survives only as this flag; doWrite turns it back into the same load type.
    resourceMark = loadType == BFileName::eFNLoadResource;
}

void BParFXIRC::doWrite(Stream& stream, SER::WriteContext& context) const
{
    stream.writeF32(sampleRateDecFactor);
    stream.writeS32(convolutionBlockSize);
    WriteF32s(stream, preDelay, lengthRatio_ER, freqHighPass_ER, freqLowPass_ER,
              lengthRatio_LR, freqHighPass_LR, freqLowPass_LR, er_lr_XPoint);
    WriteBools(stream, reverse, autoGain, preserveLengthIR, bypassLatencyCompensation, envActive);
    WriteCountedF32(stream, envTime, kNumEnvPoints);
    WriteCountedF32(stream, envLevel, kNumEnvPoints);
    // The mark must go back into the file, since postRead resolves marked and unmarked files
    // differently.
    const BFileName::eFNLoadTypes loadType = resourceMark ? BFileName::eFNLoadResource : BFileName::eFNLoadNormal;
    // The test looks at irFile, so a factory file goes out by its relative path even when savePath
    // is set. Elsewhere a non-empty savePath is written in place of irFile.
    if (irFile.IsSubPath(context.factoryFolder))
        SER::WriteBFNOrigSpecialType(stream, irFile.AbsoluteToFactoryDirRelative(), loadType, context);
    else
        SER::WriteBFNTrnsSpecialType(stream, savePath.IsEmpty() ? irFile : savePath, loadType, context);
}

void BParFXIRC::postRead(std::uint16_t, SER::ReadContext& context)
{
    // The clamp comes before the snapshot test, so it holds for both kinds of read; a stored -1
    // becomes 0.
    convolutionBlockSize = std::clamp(convolutionBlockSize, 0, EngineConfig::kMaxBlockFrames);
    if (!context.isSnapshot())
        return;
    // The name stays empty when there is no engine, no current program index or no such program.
    // CheckAndResolvePath then clears a marked file.
    BFileName instrumentFile;
    if (context.engine != nullptr && context.currentProgramIndex >= 0)
        if (const BProgram* program = context.engine->GetProgram(context.currentProgramIndex))
            instrumentFile = program->instrumentFileName;
    CheckAndResolvePath(instrumentFile);
}

void BParFXIRC::CheckAndResolvePath(const BFileName& instrumentFile)
{
    // The mark selects the rule: marked files are searched for from the instrument file, unmarked
    // ones must exist at their own path or the name is cleared.
    if (resourceMark) {
        // A marked file lives with the instrument: a stored folder part is never followed.
        if (instrumentFile.IsEmpty())
            irFile.CleanUp();
        else
            BResourceContainer::findFolderOrContainerPath(irFile, instrumentFile, bengine_consts::ResIrSample);
        return;
    }
    if (!BFile::PathExists(irFile))
        irFile.CleanUp();
}
