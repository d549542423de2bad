// The algorithmic reverb over its container of a room and a hall reverb: the mode parameter,
// values and life cycle that reach both reverbs whichever renders, the tail of the selected one
// only, the copy that clears the reverb becoming audible in it, and both voicings sounding
// through the effect at the host rates.

#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "EffectRig.h"

namespace {

using tessora::test::EffectRig;

constexpr int kBlock = 256;
constexpr float kRate = 44100.0f;

struct Reverb {
    Reverb() : fx(std::make_unique<BEffectGlarvenReverb>()), rig(*fx, 2)
    {
        fx->Initialize(kRate);
        fx->SetNumChannels(2);
    }
    // One block of noise-like input with the input flagged live.
    void play()
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kBlock; ++n)
                rig.src[c][n] = static_cast<float>((n * 13 + c * 5) % 17) / 17.0f - 0.5f;
        fx->SetHasSignal(true);
        rig.run(kBlock);
    }
    // The input stops; blocks run (at most `limit` frames) while the effect reports signal.
    // Returns the frames processed until it stopped reporting.
    int tail(int limit = 20 * 44100)
    {
        for (auto& ch : rig.src)
            std::fill(ch.begin(), ch.end(), 0.0f);
        int frames = 0;
        fx->SetHasSignal(false);
        while (fx->GetHasSignal() && frames < limit) {
            fx->SetHasSignal(false);
            rig.run(kBlock);
            frames += kBlock;
        }
        return frames;
    }
    ReverbContainer& core() { return fx->GetCore(); }

    std::unique_ptr<BEffectGlarvenReverb> fx;
    EffectRig rig;
};

TEST(BEffectGlarvenReverbTest, ModeParameterSelectsByHalfAndReadsBackAsGiven)
{
    struct Case {
        float value;
        int mode;
    };
    const Case cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {0.8f, 1}, {0.2f, 0}};
    Reverb r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        r.fx->setParameter(ReverbContainer::kModeParameter, c.value);
        EXPECT_EQ(r.core().mode(), c.mode);
        EXPECT_FLOAT_EQ(r.fx->getParameter(ReverbContainer::kModeParameter), c.value) << "the value, not the mode";
        EXPECT_FLOAT_EQ(r.core().room().getParameter(ReverbContainer::kModeParameter), 0.0f) << "not forwarded";
        EXPECT_FLOAT_EQ(r.core().hall().getParameter(ReverbContainer::kModeParameter), 0.0f) << "not forwarded";
    }
}

// The block applied in room mode; switching to hall afterwards must play the hall with the same
// values, exactly as if they had been given in hall mode.
TEST(BEffectGlarvenReverbTest, ValuesGivenInRoomModeReachTheHall)
{
    BParFX fx;
    fx.effectType = BParFX::typeGlarvenReverb;
    auto& g = fx.glarvenReverb;
    g.mode = 0;
    g.glr_revtime = 0.3f;
    g.glr_size = 0.11f;
    g.glr_damp = 0.12f;
    g.glr_mod = 0.13f;
    g.glr_diff = 0.14f;
    g.glr_predly = 0.4f;
    g.glr_highcut = 0.16f;
    g.glr_lowshelf = 0.17f;
    g.glr_stereo = 0.19f;

    Reverb late, early;
    fx.SetObj(nullptr, late.fx.get());
    late.fx->setParameter(ReverbContainer::kModeParameter, 1.0f);
    g.mode = 1;
    fx.SetObj(nullptr, early.fx.get());

    const float expected[] = {0.3f, 0.11f, 0.12f, 0.13f, 0.14f, 0.4f, 0.16f, 0.17f, 1.0f, 0.19f};
    for (unsigned i = 0; i < std::size(expected); ++i) {
        EXPECT_FLOAT_EQ(late.core().hall().getParameter(i), expected[i]) << i;
        EXPECT_FLOAT_EQ(late.core().getParameter(i), expected[i]) << "the hall answers in mode 1, index " << i;
    }

    late.play();
    early.play();
    EXPECT_EQ(late.rig.dst, early.rig.dst);
    const int lateTail = late.tail();
    EXPECT_EQ(lateTail, early.tail());

    Reverb plain; // time 0, no pre-delay, hall mode
    plain.fx->setParameter(ReverbContainer::kModeParameter, 1.0f);
    plain.play();
    EXPECT_GT(lateTail, plain.tail()) << "the longer time and pre-delay given in room mode ring in the hall";
}

TEST(BEffectGlarvenReverbTest, LifeCycleAndChannelsReachBothReverbs)
{
    Reverb r;
    r.fx->setParameter(ReverbContainer::kModeParameter, 1.0f);
    r.fx->Initialize(48000.0f);
    r.fx->SetNumChannels(1);
    for (const OV::DSP::GlarvenReverb* reverb : {&r.core().room(), &r.core().hall()}) {
        EXPECT_FLOAT_EQ(reverb->hostRate(), 48000.0f);
        EXPECT_EQ(reverb->getNumInputChannels(), 1u);
        EXPECT_EQ(reverb->getNumOutputChannels(), 1u);
    }
    EXPECT_FALSE(r.core().room().isHall());
    EXPECT_TRUE(r.core().hall().isHall());

    r.fx->SetHasSignal(true);
    EXPECT_FALSE(r.core().room().isSuspended()) << "the silent reverb resumes too";
    EXPECT_FALSE(r.core().hall().isSuspended());
    r.fx->Reset();
    EXPECT_TRUE(r.core().room().isSuspended());
    EXPECT_TRUE(r.core().hall().isSuspended());
}

// Both reverbs go into their tails, the hall's the longer: in room mode the effect stops when
// the room's tail ends; selecting the hall then makes its pending tail count again.
TEST(BEffectGlarvenReverbTest, OnlyTheSelectedReverbsTailKeepsTheEffectRunning)
{
    Reverb r;
    r.play();
    const int roomTail = r.tail();
    EXPECT_GT(roomTail, 0);
    EXPECT_LT(roomTail, 20 * 44100);
    EXPECT_FALSE(r.fx->GetHasSignal());
    EXPECT_TRUE(r.core().hall().hasOutputSignal()) << "the hall still rings";
    Reverb fresh;
    fresh.play();
    fresh.fx->SetHasSignal(false);
    EXPECT_EQ(r.core().hall().tailSamplesLeft(), fresh.core().hall().tailSamplesLeft())
        << "the silent hall rendered nothing meanwhile";

    r.fx->setParameter(ReverbContainer::kModeParameter, 1.0f);
    EXPECT_TRUE(r.fx->GetHasSignal());
    EXPECT_GT(r.tail(), 0);
    EXPECT_FALSE(r.fx->GetHasSignal()) << "and ends";
}

// A copy taking the template's mode: the reverb that becomes audible is cleared (its stale tail
// ends); a copy whose mode stays keeps both tails.
TEST(BEffectGlarvenReverbTest, CopyClearsTheReverbThatBecomesAudibleOnly)
{
    struct Case {
        const char* what;
        float copyMode, templateMode;
        bool roomRings, hallRings;
    };
    const Case cases[] = {
        {"room to hall", 0.0f, 1.0f, true, false},
        {"hall to room", 1.0f, 0.0f, false, true},
        {"room stays", 0.0f, 0.0f, true, true},
        {"hall stays", 1.0f, 1.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reverb copy, model;
        copy.fx->setParameter(ReverbContainer::kModeParameter, c.copyMode);
        model.fx->setParameter(ReverbContainer::kModeParameter, c.templateMode);
        model.fx->setParameter(0, 0.6f);
        copy.play();
        copy.fx->SetHasSignal(false); // both reverbs into their tails
        ASSERT_TRUE(copy.core().room().hasOutputSignal());
        ASSERT_TRUE(copy.core().hall().hasOutputSignal());

        copy.fx->CopyCoefficients(model.fx.get());
        EXPECT_EQ(copy.core().mode(), model.core().mode());
        EXPECT_EQ(copy.core().room().hasOutputSignal(), c.roomRings);
        EXPECT_EQ(copy.core().hall().hasOutputSignal(), c.hallRings);
        EXPECT_EQ(copy.fx->GetHasSignal(), c.templateMode < 0.5f ? c.roomRings : c.hallRings);
        EXPECT_FLOAT_EQ(copy.core().room().getParameter(0), 0.6f);
        EXPECT_FLOAT_EQ(copy.core().hall().getParameter(0), 0.6f);
        EXPECT_FLOAT_EQ(copy.fx->getParameter(ReverbContainer::kModeParameter), c.templateMode);

        copy.fx->CopyCoefficients(model.fx.get());
        EXPECT_EQ(copy.core().room().hasOutputSignal(), c.roomRings) << "a second copy clears nothing";
        EXPECT_EQ(copy.core().hall().hasOutputSignal(), c.hallRings);
    }
}

// Each voicing rings on after its input stops (the wet tail, not the input), the two differ, and
// above 48 kHz the converters run inside the real-time guard of the rig.
TEST(BEffectGlarvenReverbTest, RoomAndHallSoundAtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        std::vector<float> tails[2];
        for (int mode = 0; mode < 2; ++mode) {
            Reverb r;
            r.fx->Initialize(rate);
            r.fx->SetNumChannels(2);
            r.fx->setParameter(ReverbContainer::kModeParameter, static_cast<float>(mode));
            r.fx->setParameter(8, 1.0f);
            r.play();
            for (auto& ch : r.rig.src)
                std::fill(ch.begin(), ch.end(), 0.0f);
            double energy = 0.0;
            for (int block = 0; block < 8; ++block) {
                r.rig.run(kBlock);
                for (const auto& ch : r.rig.dst)
                    for (float v : ch) {
                        ASSERT_TRUE(std::isfinite(v));
                        energy += double(v) * v;
                    }
                tails[mode].insert(tails[mode].end(), r.rig.dst[0].begin(), r.rig.dst[0].begin() + kBlock);
            }
            EXPECT_GT(energy, 1e-4) << "mode " << mode << " rings after the input";
        }
        EXPECT_NE(tails[0], tails[1]) << "room and hall are two voicings";
    }
}

} // namespace
