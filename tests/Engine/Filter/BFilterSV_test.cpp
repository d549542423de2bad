// The state-variable engine filters: the core-backed filters run through their wrapper over real
// channel buffers, with the sub-type mapping, the generic controls and the modulation buffers the
// voice effects attach.

#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSV1.h"
#include "Engine/Filter/BFilterSV2.h"
#include "Engine/Filter/BFilterSV4.h"
#include "Engine/Filter/BFilterSV6.h"

#include "FilterTestSupport.h"
#include "IDSPCore/SVModel.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using tessora::test::FilterRig;
using tessora::test::measureSineGain;
using namespace tessora::test::sv;

TEST(BFilterSV, SubTypesSelectTheCoreTypes) {
    struct Row {
        unsigned subType;
        int coreType;
    };
    auto check = [](auto proto, std::initializer_list<Row> rows) {
        for (const Row& r : rows) {
            decltype(proto) filter;
            EXPECT_TRUE(filter.setTypeFromTessoraEnum(r.subType));
            EXPECT_EQ(filter.GetCore().filterType(), r.coreType) << r.subType;
            EXPECT_EQ(filter.GetFilterType(), r.subType);
        }
    };
    check(BFilterSV1{}, {{36, 0}, {37, 1}, {35, 0}, {38, 0}});
    check(BFilterSV2{}, {{40, 0}, {41, 1}, {42, 2}, {43, 0}, {39, 0}});
    check(BFilterSV4{}, {{45, 0}, {46, 1}, {47, 2}, {48, 3}, {49, 0}, {44, 0}});
    check(BFilterSV6{}, {{51, 0}, {52, 1}, {53, 2}, {54, 3}, {55, 0}, {50, 0}});
    check(BFilterMultiSV{}, {{57, 0}, {58, 1}, {59, 2}, {60, 0}, {56, 0}});
}

// An engine filter with its sub-type and generic controls set, running, at a small level so the
// soft state limit stays far from the signal.
template <typename F>
struct Running {
    Running(unsigned subType, float cutoff, float resonance, int channels = 1) : rig(channels, 44100.0f) {
        rig.filter.setTypeFromTessoraEnum(subType);
        rig.filter.setFilter(cutoff, resonance);
        rig.filter.SetHasSignal(true);
    }
    std::function<void(const float*, float*, int)> processor(int blockFrames) {
        return [this, blockFrames](const float* in, float* out, int frames) {
            std::vector<float> x(in, in + frames);
            for (auto& v : x)
                v *= 0.01f;
            for (int done = 0; done < frames; done += blockFrames) {
                const int n = std::min(blockFrames, frames - done);
                if (beforeBlock)
                    beforeBlock();
                for (int c = 0; c < rig.channels; ++c)
                    std::copy(x.begin() + done, x.begin() + done + n, rig.src[c].begin());
                rig.run(n);
                for (int i = 0; i < n; ++i)
                    out[done + i] = 100.0f * rig.dst[0][i];
            }
        };
    }
    FilterRig<F> rig;
    std::function<void()> beforeBlock;
};

struct EngineCase {
    const char* name;
    unsigned subType;
    float cutoff, resonance;
    Case model; // the same settings as core parameters
};

template <typename F>
void checkSines(const EngineCase& e, int blockFrames) {
    Running<F> r(e.subType, e.cutoff, e.resonance);
    for (double hz : {80.0, 400.0, 1500.0, 6000.0}) {
        const double got = measureSineGain(r.processor(blockFrames), 44100.0, hz);
        const double want = std::abs(expected(e.model, hz, 44100.0, false));
        EXPECT_NEAR(got, want, 0.01 * want + 2e-4) << e.name << " " << hz << " Hz, blocks of " << blockFrames;
    }
}

// Blocks that are no multiple of 32 keep the control grid; the response is that of the core's
// recursion for the generic controls mapped onto its parameters.
TEST(BFilterSV, GenericControlsReachTheCore) {
    const EngineCase cases[] = {
        {"SV HP1", 37, 0.45f, 0.0f, {"", Kind::SV1, {0.45f, 0.0f, 1.0f}}},
        {"SV BP2", 41, 0.5f, 0.4f, {"", Kind::SV2, {0.0f, 0.5f, 0.4f, 0.5f}}},
        {"SV Notch 4", 48, 0.45f, 0.2f, {"", Kind::SV4, {0.45f, 0.2f, 1.0f}}},
        {"SV LP6", 51, 0.55f, 0.5f, {"", Kind::SV6, {0.55f, 0.5f, 0.0f}}},
        {"SV Par. LP/HP", 57, 0.5f, 0.3f, {"", Kind::Multi, {0.5f, 0.3f, 0.0f, 0.0f}}},
    };
    for (int block : {100, 512}) {
        checkSines<BFilterSV1>(cases[0], block);
        checkSines<BFilterSV2>(cases[1], block);
        checkSines<BFilterSV4>(cases[2], block);
        checkSines<BFilterSV6>(cases[3], block);
        checkSines<BFilterMultiSV>(cases[4], block);
    }
}

// A rate change redesigns at once, the one-pole filter included (it need not wait for a new cutoff).
TEST(BFilterSV, ARateChangeRedesignsAtOnce) {
    Running<BFilterSV1> one(36, 0.6f, 0.0f);
    Running<BFilterSV4> four(46, 0.6f, 0.4f);
    one.rig.filter.UpdateSampleRate(96000.0f);
    four.rig.filter.UpdateSampleRate(96000.0f);
    const Case m1{"", Kind::SV1, {0.6f, 0.0f, 0.0f}}, m4{"", Kind::SV4, {0.6f, 0.4f, 1.0f / 3.0f}};
    for (double hz : {300.0, 3000.0, 12000.0}) {
        const double w1 = std::abs(expected(m1, hz, 96000.0, false));
        const double w4 = std::abs(expected(m4, hz, 96000.0, false));
        EXPECT_NEAR(measureSineGain(one.processor(512), 96000.0, hz), w1, 0.01 * w1 + 2e-4) << hz;
        EXPECT_NEAR(measureSineGain(four.processor(512), 96000.0, hz), w4, 0.01 * w4 + 2e-4) << hz;
    }
}

// A cutoff buffer overrides the set cutoff for its block; the bandwidth of the parallel/serial
// filter has a buffer of its own.
TEST(BFilterSV, ModulationBuffersMoveTheResponse) {
    std::vector<float> cutoff(EngineConfig::kMaxBlockFrames / 32 + 1, 0.7f);
    {
        Running<BFilterSV4> r(45, 0.2f, 0.3f);
        r.beforeBlock = [&] { r.rig.filter.setModDataCutoff(cutoff.data(), true); };
        const Case model{"", Kind::SV4, {0.7f, 0.3f, 0.0f}};
        for (double hz : {300.0, 2000.0}) {
            const double want = std::abs(expected(model, hz, 44100.0, false));
            EXPECT_NEAR(measureSineGain(r.processor(256), 44100.0, hz), want, 0.01 * want + 2e-4) << hz;
        }
        EXPECT_FLOAT_EQ(r.rig.filter.GetCurCutoffUnity(), 0.2f); // the set value, not the modulated one
    }
    {
        std::vector<float> bandwidth(EngineConfig::kMaxBlockFrames / 32 + 1, 30.0f / 63.0f);
        Running<BFilterMultiSV> r(58, 0.5f, 0.4f);
        r.beforeBlock = [&] { r.rig.filter.setModDataBandwidth(bandwidth.data(), true); };
        const Case model{"", Kind::Multi, {0.5f, 0.4f, 30.0f / 63.0f, 0.5f}};
        for (double hz : {150.0, 466.0, 1500.0}) {
            const double want = std::abs(expected(model, hz, 44100.0, false));
            EXPECT_NEAR(measureSineGain(r.processor(256), 44100.0, hz), want, 0.01 * want + 2e-4) << hz;
        }
    }
}

// The filter's display is the core's: the analogue prototype of what it plays.
TEST(BFilterSV, MagnitudeResponseIsTheCoresPrototype) {
    constexpr int kCount = 64;
    BFilterSV6 filter;
    filter.setTypeFromTessoraEnum(52);
    filter.Initialize(48000.0f);
    filter.setFilter(0.5f, 0.3f);
    std::vector<double> values(kCount);
    filter.GetMagnitudeResponse(values.data(), kCount);
    const Case model{"", Kind::SV6, {0.5f, 0.3f, 1.0f / 3.0f}};
    for (int i = 0; i < kCount; ++i) {
        const double want = std::abs(expected(model, tessora::test::displayGridHz(i, kCount), 0.0, true));
        EXPECT_NEAR(values[i], want, 2e-3 * want + 1e-9) << i;
    }
}

// Cutoff swept through its whole range every few control steps at full resonance, on a loud
// stereo signal for 10 s: finite and bounded, under the real-time guard.
TEST(BFilterSV, ModulatedCutoffAtFullResonanceStaysBounded) {
    auto run = [](auto proto, unsigned subType) {
        using F = decltype(proto);
        FilterRig<F> rig(2, 44100.0f);
        rig.filter.setTypeFromTessoraEnum(subType);
        rig.filter.setFilter(0.5f, 1.0f);
        rig.filter.SetHasSignal(true);
        std::vector<float> mod(512 / 32);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        float peak = 0.0f;
        bool finite = true;
        int frame = 0;
        for (int block = 0; block < 441000 / 512; ++block) {
            for (size_t s = 0; s < mod.size(); ++s)
                mod[s] = 0.5f + 0.7f * std::sin(0.05f * static_cast<float>(block * 16 + s));
            for (int i = 0; i < 512; ++i, ++frame) {
                rig.src[0][i] = 4.0f * ((frame / 150) % 2 ? 1.0f : -1.0f);
                rig.src[1][i] = 4.0f * noise(rng);
            }
            {
                platform::RealtimeScope realtime;
                rig.filter.setModDataCutoff(mod.data(), false);
                rig.run(512);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i) {
                    finite = finite && std::isfinite(rig.dst[c][i]);
                    peak = std::max(peak, std::fabs(rig.dst[c][i]));
                }
        }
        EXPECT_TRUE(finite) << subType;
        EXPECT_LT(peak, 2e4f) << subType;
        EXPECT_GT(peak, 0.01f) << subType; // it did play
    };
    run(BFilterSV1{}, 36);
    for (unsigned t : {40u, 41u, 42u})
        run(BFilterSV2{}, t);
    for (unsigned t : {45u, 46u, 47u, 48u})
        run(BFilterSV4{}, t);
    for (unsigned t : {51u, 52u, 53u, 54u})
        run(BFilterSV6{}, t);
    for (unsigned t : {57u, 58u, 59u})
        run(BFilterMultiSV{}, t);
}

} // namespace
