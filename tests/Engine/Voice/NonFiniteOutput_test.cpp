// Infinities and NaNs never reach the host. A modulation curve that divides by its modulator's
// signal (a sine LFO is exactly 0 at its start) used to make the note's first block inf/NaN; a
// source that renders such samples itself (here a sample file that holds them) is silenced by
// the output stage, sample by sample, and counted.
#include "../ModulationAudioFixture.h"

#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParInternalMod.h"

#include <cmath>
#include <limits>

using namespace tessora::test;

namespace {

class NonFiniteOutputTest : public ModulationAudioTest {
protected:
    // Blocks of the note whose output is not finite.
    int nonFiniteBlocks(int start) const
    {
        int bad = 0;
        for (int b = start; b < done(); ++b) {
            const Block& k = blocks[static_cast<std::size_t>(b)];
            if (!std::isfinite(k.left) || !std::isfinite(k.right))
                ++bad;
        }
        return bad;
    }

    // Blocks 2 and 3 of the tone hold `value` in every frame (times the sine: NaN where it is
    // 0); the others are a plain tone.
    void playSourceHolding(float value)
    {
        loadTone(8, 7, [value](int block) { return block == 2 || block == 3 ? static_cast<double>(value) : 0.5; });
        const int start = playFor(100.0);
        ASSERT_GE(start, 0);
        EXPECT_EQ(nonFiniteBlocks(start), 0);
        EXPECT_GT(engine->statNonFiniteOutputBlocks.load(), 0u) << "the blocks it cleaned are counted";
        // The tone around them still sounds.
        EXPECT_GT(level(start, 0.5), 0.1);
        EXPECT_GT(level(start + 5, 0.5), 0.1);
    }
};

TEST_F(NonFiniteOutputTest, ACurveDividingByTheSignalStaysOutOfTheOutput)
{
    loadTone(8, 1, [](int) { return 0.5; });
    group->scriptTexts.resize(1);
    group->scriptTexts.emplace_back("on modulate\r\n    $out := $in * 0.5 / $signal\r\nend on\r\n");
    BParInternalMod* lfo = group->intMods.Create(0);
    ASSERT_NE(lfo, nullptr);
    lfo->kind = BParInternalMod::kindLFO;
    lfo->lfoWaveform = 0; // sine: 0 at the note's start
    lfo->lfoFrequency = 2.0f;
    addTarget(lfo->targetList, BModTargetBase::targetVolume);
    lfo->targetList.targets[0].customScriptIdx = 1;
    group->UpdateTemplates(true, false, false, true);
    ASSERT_NE(group->modTemplates[0].GetActive(), nullptr);

    const int start = playFor(500.0);
    ASSERT_GE(start, 0);
    EXPECT_EQ(nonFiniteBlocks(start), 0);
}

// Blocks 2 and 3 of the tone hold `value` in every frame (times the sine: NaN where it is 0); the
// others a plain tone.

TEST_F(NonFiniteOutputTest, TheOutputStageSilencesNaNSamplesOfASource)
{
    playSourceHolding(std::numeric_limits<float>::quiet_NaN());
}

TEST_F(NonFiniteOutputTest, TheOutputStageSilencesInfiniteSamplesOfASource)
{
    playSourceHolding(std::numeric_limits<float>::infinity());
}

} // namespace
