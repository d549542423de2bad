// The defaults of the effect-core interface that cores keep: the stored channel counts, the
// suspended flag the resume and suspend calls move, output reported while running, the tail mode
// reaching a core's own onSuspend through the table, and no latency.

#include "dsp/IDSPCore.h"

#include <gtest/gtest.h>

namespace {

// The smallest core: every operation the interface leaves to a core does nothing; onSuspend is
// overridden to see the tail mode call it.
class Bare : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    bool onInit() override { return true; }
    void onDeInit() override {}
    bool onSetSampleRate(float, int) override { return true; }
    void onReset() override {}
    void processAudio(const float* const*, float* const*, unsigned, const MidiEvent*, unsigned) override {}
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned, float) override {}
    float getParameter(unsigned) const override { return 0.0f; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    void clone(const IDSPCore4Tessora*) override {}
    void onSuspend() override
    {
        ++suspends;
        IDSPCore4Tessora::onSuspend();
    }
    int suspends = 0;
};

TEST(IDSPCoreTest, FourTessoraDefaults)
{
    Bare core;
    OV::FXPLUGIN::IDSPCore4Tessora& base = core;
    EXPECT_TRUE(base.m_suspended) << "suspended after construction";
    EXPECT_EQ(base.getNumInputChannels(), 0u);
    EXPECT_EQ(base.getNumOutputChannels(), 0u);
    EXPECT_FALSE(base.hasOutputSignal());
    EXPECT_EQ(base.getLatency(), 0u);

    EXPECT_TRUE(base.setNumInputChannels(3));
    EXPECT_TRUE(base.setNumOutputChannels(5));
    EXPECT_EQ(base.getNumInputChannels(), 3u);
    EXPECT_EQ(base.getNumOutputChannels(), 5u);

    base.onResume();
    EXPECT_FALSE(base.m_suspended);
    EXPECT_TRUE(base.hasOutputSignal());
    base.switchToAudioTailProcessingMode();
    EXPECT_EQ(core.suspends, 1) << "through the core's own onSuspend";
    EXPECT_TRUE(base.m_suspended);
    EXPECT_FALSE(base.hasOutputSignal());
}

} // namespace
