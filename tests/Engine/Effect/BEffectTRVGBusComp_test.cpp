// The bus compressor effects over their core: rendering through the wrapper equals the core
// driven directly with the same settings (audio or, in the side-chain class with its switch on,
// the key as the detector signal, which never reaches the output), copies compress like their
// template, and the read-out follows the reduction.
#include "Engine/Effect/BEffectTRVGBusComp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EffectRig.h"

namespace {

using OV::DSP::CSL::G_BusComp;
constexpr int kFrames = 200; // several control steps, the last one cut short

// Settings that compress audio at 0.3 and a key at 0.9 clearly: threshold -31 dB (ratio 4
// compensation included), 0 dB makeup, 0.1 ms attack, 25 ms release, link on, all wet.
const std::pair<unsigned, float> kSettings[] = {
    {G_BusComp::kThreshold, 0.2f}, {G_BusComp::kMakeup, 0.2f}, {G_BusComp::kAttack, 0.0f}, {G_BusComp::kRelease, 0.33333334f},
    {G_BusComp::kRatio, 0.5f},     {G_BusComp::kLink, 1.0f},   {G_BusComp::kMix, 1.0f},
};

float audioAt(int c, int n) { return 0.3f * std::sin(0.07f * static_cast<float>(n) + static_cast<float>(c)); }
float keyAt(int n) { return 0.9f * std::sin(0.013f * static_cast<float>(n)); }

// The core alone, run as the wrapper runs it, on `inputs` inputs (audio, then the key pair).
std::vector<std::vector<float>> reference(unsigned inputs, bool keyOn)
{
    G_BusComp core;
    core.setNumInputChannels(inputs);
    core.setNumOutputChannels(2);
    core.onInit();
    core.onSetSampleRate(44100.0f, 32);
    core.onReset();
    for (const auto& [index, value] : kSettings)
        core.setParameter(index, value);
    core.setParameter(G_BusComp::kExternalKey, keyOn ? 1.0f : 0.0f);
    core.onResume();
    std::vector<std::vector<float>> in(inputs, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames));
    for (unsigned c = 0; c < inputs; ++c)
        for (int n = 0; n < kFrames; ++n)
            in[c][n] = c < 2 ? audioAt(static_cast<int>(c), n) : keyAt(n);
    for (int done = 0; done < kFrames; done += 32) {
        const unsigned count = static_cast<unsigned>(std::min(32, kFrames - done));
        std::vector<const float*> ip;
        float* op[2] = {out[0].data() + done, out[1].data() + done};
        for (auto& v : in)
            ip.push_back(v.data() + done);
        core.processControlRate();
        core.processAudio(ip.data(), op, count, nullptr, 0);
    }
    return out;
}

template <class T>
std::vector<std::vector<float>> render(T& fx, bool keyOn, bool withKeyBuffer)
{
    fx.Initialize(44100.0f);
    fx.SetNumChannels(2);
    for (const auto& [index, value] : kSettings)
        fx.setParameter(index, value);
    fx.setParameter(G_BusComp::kExternalKey, keyOn ? 1.0f : 0.0f);
    if (withKeyBuffer) {
        EXPECT_TRUE(fx.CreateAuxProcessBuffer(0, 2));
        BMultiChannelProcessBuffer* key = fx.GetAuxProcessBuffer(0);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kFrames; ++n)
                key->GetChannel(c)[n] = keyAt(n);
        key->validFrames = kFrames;
    }
    tessora::test::EffectRig rig(fx, 2); // the buffers after the key buffer, which resets them
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kFrames; ++n)
            rig.src[c][n] = audioAt(c, n);
    fx.AnticipateVolumeSmoothing(); // levels at their targets from the first frame
    fx.SetHasSignal(true);
    rig.run(kFrames);
    std::vector<std::vector<float>> out(2);
    for (int c = 0; c < 2; ++c)
        out[c].assign(rig.dst[c].begin(), rig.dst[c].begin() + kFrames);
    return out;
}

TEST(BEffectTRVGBusComp, RendersWhatItsCoreComputes)
{
    {
        SCOPED_TRACE("plain class");
        const auto fx = std::make_unique<BEffectTRVGBusComp>();
        EXPECT_EQ(render(*fx, false, false), reference(2, false));
    }
    {
        SCOPED_TRACE("plain class, key switch on: no key inputs, the audio drives it");
        const auto fx = std::make_unique<BEffectTRVGBusComp>();
        EXPECT_EQ(render(*fx, true, false), reference(2, false));
    }
    const auto keyed = reference(4, true);
    const auto unkeyed = reference(2, false);
    EXPECT_NE(keyed, unkeyed) << "the key is heard";
    {
        SCOPED_TRACE("side-chain class, key on");
        const auto fx = std::make_unique<BEffectTRVGBusCompSC>();
        EXPECT_EQ(render(*fx, true, true), keyed);
        EXPECT_GT(fx->getParameter(BEffectTRVGBusComp::kGainReduction), 0.0f);
    }
    {
        SCOPED_TRACE("side-chain class, key off");
        const auto fx = std::make_unique<BEffectTRVGBusCompSC>();
        EXPECT_EQ(render(*fx, false, true), unkeyed);
    }
    // The settings compress: the output lies well below the input at the end.
    EXPECT_LT(std::fabs(unkeyed[0][kFrames - 1]), 0.8f * std::fabs(audioAt(0, kFrames - 1)));
}

TEST(BEffectTRVGBusComp, CopiesCompressLikeTheirTemplate)
{
    const auto templ = std::make_unique<BEffectTRVGBusCompSC>();
    const auto copy = std::make_unique<BEffectTRVGBusCompSC>();
    templ->Initialize(44100.0f);
    templ->SetNumChannels(2);
    for (const auto& [index, value] : kSettings)
        templ->setParameter(index, value);
    templ->setParameter(G_BusComp::kExternalKey, 1.0f);
    copy->Initialize(44100.0f);
    copy->SetNumChannels(2);
    copy->CopyCoefficients(templ.get());
    EXPECT_TRUE(copy->HasExternalKey());
    EXPECT_EQ(copy->GetCore().getNumInputChannels(), 4u);
    EXPECT_FLOAT_EQ(copy->getParameter(G_BusComp::kRatio), 0.5f);
    const auto& a = templ->GetCore().m_States[1];
    const auto& b = copy->GetCore().m_States[1];
    EXPECT_EQ(b.m_fThresholdLog, a.m_fThresholdLog);
    EXPECT_EQ(b.m_fSlope, a.m_fSlope);
    EXPECT_EQ(b.m_fAttackCoef, a.m_fAttackCoef);
    EXPECT_EQ(b.m_fReleaseCoef, a.m_fReleaseCoef);
    EXPECT_TRUE(copy->GetCore().m_bExternalKey);
}

// The read-out is the core's meter: 0 before any signal, rising while the core reduces; a value
// given to its index is never read back.
TEST(BEffectTRVGBusComp, TheReadOutFollowsTheReduction)
{
    const auto fx = std::make_unique<BEffectTRVGBusComp>();
    fx->setParameter(BEffectTRVGBusComp::kGainReduction, 0.7f);
    EXPECT_EQ(fx->getParameter(BEffectTRVGBusComp::kGainReduction), 0.0f);
    render(*fx, false, false);
    const float reading = fx->getParameter(BEffectTRVGBusComp::kGainReduction);
    EXPECT_GT(reading, 0.0f);
    EXPECT_LT(reading, 1.0f);
    EXPECT_FLOAT_EQ(reading, fx->GetCore().getParameter(G_BusComp::kGainReduction));
}

} // namespace
