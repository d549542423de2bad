#include "Engine/Effect/BEffectCabinet.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "../MultiTestPool.h"
#include "../SuiteEngineGroupFixture.h"

namespace {

using tessora::test::EnsureGlobalPool;
using Signal = std::vector<std::vector<float>>;
using C = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

struct Knobs {
    float size = 0.5f, air = 0.0f, treble = 0.0f, bass = 0.0f;
    int type = 0;
};

std::unique_ptr<BEffectCabinet> makeCabinet(const Knobs& k, int channels = 2, float rate = 44100.0f)
{
    EnsureGlobalPool();
    auto c = std::make_unique<BEffectCabinet>();
    c->classId = BEffectBase::MakeClassId(23, 0);
    c->Initialize(rate);
    c->SetNumChannels(channels);
    c->SetCabinet(k.size, k.air, k.treble, k.bass, k.type);
    return c;
}

// Runs the signal through in blocks under the real-time guard; `afterBlock(b)` runs between blocks.
template <class Between>
Signal render(BEffectCabinet& fx, const Signal& in, int block, Between afterBlock)
{
    const size_t frames = in[0].size();
    Signal out(in.size(), std::vector<float>(frames));
    std::vector<std::vector<float>> src(in.size(), std::vector<float>(size_t(block)));
    std::vector<std::vector<float>> dst = src;
    for (size_t c = 0; c < in.size(); ++c) {
        fx.SetSourceBuffer(src[c].data(), int(c));
        fx.SetDestBuffer(dst[c].data(), int(c));
    }
    auto data = std::make_unique<BProcessData>();
    for (size_t n = 0, b = 0; n < frames; n += size_t(block), ++b) {
        const int count = int(std::min(size_t(block), frames - n));
        for (size_t c = 0; c < in.size(); ++c)
            std::copy_n(in[c].begin() + long(n), count, src[c].begin());
        fx.SetBlockSize(count);
        {
            platform::RealtimeScope realtime;
            fx.Process(*data, true);
        }
        for (size_t c = 0; c < in.size(); ++c)
            std::copy_n(dst[c].begin(), count, out[c].begin() + long(n));
        afterBlock(int(b));
    }
    return out;
}

Signal render(BEffectCabinet& fx, const Signal& in, int block = 256)
{
    return render(fx, in, block, [](int) {});
}

Signal sine(int channels, size_t frames, double f, double rate)
{
    Signal s(static_cast<size_t>(channels), std::vector<float>(frames));
    for (auto& ch : s)
        for (size_t n = 0; n < frames; ++n)
            ch[n] = float(0.25 * std::sin(2.0 * kPi * f * double(n) / rate));
    return s;
}

// Complex amplitude at f over the last `count` frames, relative to the input sine's.
C responseAt(const std::vector<float>& y, double f, double rate, size_t count)
{
    C sum = 0.0;
    for (size_t n = y.size() - count; n < y.size(); ++n)
        sum += double(y[n]) * std::exp(C(0.0, -2.0 * kPi * f * double(n) / rate));
    const C out = 2.0 * sum / double(count);
    return out / C(0.0, -0.25); // 0.25 sin(wn) has the amplitude -0.25i
}

// The row's analog response at the frequency the bilinear map puts at f, with the setup's
// polarity and the cascade's one frame of delay.
C expectedResponse(int setup, double f, double rate)
{
    static const int polarity[BEffectCabinet::kNumSetups] = {-1, -1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
    const BEffectCabinet::Setup& s = BEffectCabinet::s_Setups[setup];
    const float* row = BEffectCabinet::FilterRowData(BEffectCabinet::FilterRow(s.cabinet, s.speaker, s.mic));
    const C jf(0.0, rate / kPi * std::tan(kPi * f / rate));
    C h = polarity[setup] * double(row[BEffectCabinet::kRowFloats - 1]);
    for (int k = 0; k < BEffectCabinet::kNumSections; ++k) {
        const float* r = row + 8 * k;
        h *= (jf - C(r[0], r[1])) * (jf - C(r[2], r[3])) / ((jf - C(r[4], r[5])) * (jf - C(r[6], r[7])));
    }
    return h * std::exp(C(0.0, -2.0 * kPi * f / rate));
}

double level(const std::vector<float>& y, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t n = from; n < to && n < y.size(); ++n)
        peak = std::max(peak, double(std::fabs(y[n])));
    return peak;
}

} // namespace

// The eleven setups, their rows, and what the rate sets up: line length, taps and the bytes of
// the room lines.
TEST(Cabinet, SetupsRowsAndRateConstants)
{
    const int rows[BEffectCabinet::kNumSetups] = {158, 221, 179, 178, 242, 245, 36, 39, 407, 411, 292};
    for (int b = 0; b < BEffectCabinet::kNumSetups; ++b) {
        const auto& s = BEffectCabinet::s_Setups[b];
        const int row = BEffectCabinet::FilterRow(s.cabinet, s.speaker, s.mic);
        EXPECT_EQ(row, rows[b]) << b;
        ASSERT_NE(BEffectCabinet::FilterRowData(row), nullptr) << b;
    }
    EXPECT_EQ(BEffectCabinet::FilterRow(0, 0, 0), -1);
    EXPECT_EQ(BEffectCabinet::FilterRow(30, 4, 0), -1);
    const float* r158 = BEffectCabinet::FilterRowData(158);
    EXPECT_FLOAT_EQ(r158[184], -2.11389e-4f);
    EXPECT_FLOAT_EQ(r158[8 * 2 + 0], -36.165f);
    EXPECT_FLOAT_EQ(r158[8 * 2 + 5], 1187.1f);
    EXPECT_FLOAT_EQ(r158[8 * 22 + 2], -1.7314e+06f);

    const struct {
        float rate;
        int length;
        int left[4], right[4];
    } rates[] = {{44100.0f, 2048, {661, 905, 1239, 1696}, {773, 1059, 1450, 1985}},
                 {48000.0f, 4096, {720, 985, 1349, 1846}, {842, 1153, 1578, 2160}}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        auto cab = makeCabinet({}, 3, r.rate);
        EXPECT_EQ(cab->GetDelayLineLength(), r.length);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(cab->GetLeftTaps()[j], r.left[j]) << j;
            EXPECT_EQ(cab->GetRightTaps()[j], r.right[j]) << j;
            EXPECT_LT(cab->GetRightTaps()[j], r.length);
        }
        EXPECT_EQ(cab->GetNumBytesReqDelayMem(), 4u * unsigned(r.length) * 4u) << "three channels take two pairs";
        EXPECT_TRUE(cab->HasDelayMem());
    }
}

// Before the first SetCabinet the output is silent; size 0.5 with flat tone is the row alone.
TEST(Cabinet, SilentUntilSetAndNeutralAtMiddleSize)
{
    EnsureGlobalPool();
    BEffectCabinet cab;
    cab.Initialize(44100.0f);
    cab.SetNumChannels(2);
    const auto out = render(cab, sine(2, 4096, 440.0, 44100.0));
    EXPECT_EQ(level(out[0], 0, 4096) + level(out[1], 0, 4096), 0.0);

    cab.SetCabinet(0.5f, 0.3f, 0.0f, 0.0f, 3);
    EXPECT_FLOAT_EQ(cab.GetSizeScale(), 1.0f);
    EXPECT_FLOAT_EQ(cab.GetToneTarget(0), -cab.GetToneTarget(2)) << "tone numerator equals its denominator";
    EXPECT_FLOAT_EQ(cab.GetToneTarget(1), -cab.GetToneTarget(3));
    EXPECT_EQ(cab.GetFilterRow(), 178);
    EXPECT_FLOAT_EQ(cab.GetGainTarget(2), cab.GetGainTarget(0) * 0.3f * 0.7f);
    EXPECT_FLOAT_EQ(cab.GetGainTarget(3), cab.GetGainTarget(0) * 0.3f * 0.3f);
    cab.SetCabinet(0.5f, 0.3f, 0.0f, 0.0f, 99);
    EXPECT_EQ(cab.GetSetupIndex(), 10) << "types above 10 clamp";
    cab.SetCabinet(0.5f, 0.3f, 0.0f, 0.0f, -4);
    EXPECT_EQ(cab.GetSetupIndex(), 0);
}

// Every setup sounds as its row says, polarity and one frame of delay included: measured on
// sines against the analog response at the bilinear map's frequency.
TEST(Cabinet, EachSetupFollowsItsRow)
{
    constexpr double rate = 44100.0;
    for (int b = 0; b < BEffectCabinet::kNumSetups; ++b) {
        for (double f : {100.0, 1000.0, 3000.0}) {
            SCOPED_TRACE(testing::Message() << "setup " << b << ", " << f << " Hz");
            Knobs k;
            k.type = b;
            auto cab = makeCabinet(k);
            const auto out = render(*cab, sine(2, 33075, f, rate));
            const C want = expectedResponse(b, f, rate);
            for (int c = 0; c < 2; ++c) {
                const C got = responseAt(out[size_t(c)], f, rate, 11025);
                EXPECT_LT(std::abs(got - want), 0.01 * std::abs(want) + 1e-5) << got << " vs " << want;
            }
        }
    }
}

// Treble and bass shelve their ends by up to 15 dB and leave the middle; a larger size lowers
// the resonances.
TEST(Cabinet, ToneAndSizeShapeTheResponse)
{
    constexpr double rate = 44100.0;
    const auto gainAt = [&](Knobs k, double f) {
        auto cab = makeCabinet(k);
        const auto out = render(*cab, sine(2, 22050, f, rate));
        return std::abs(responseAt(out[0], f, rate, 11025));
    };
    Knobs flat;
    flat.type = 4;
    Knobs bright = flat, dark = flat, thin = flat;
    bright.treble = 1.0f;
    dark.treble = -1.0f;
    thin.bass = -1.0f;
    EXPECT_GT(gainAt(bright, 8000.0) / gainAt(flat, 8000.0), 4.0);
    EXPECT_LT(gainAt(dark, 8000.0) / gainAt(flat, 8000.0), 0.25);
    EXPECT_NEAR(gainAt(bright, 200.0) / gainAt(flat, 200.0), 1.0, 0.2);
    EXPECT_LT(gainAt(thin, 60.0) / gainAt(flat, 60.0), 0.3);
    EXPECT_NEAR(gainAt(thin, 5000.0) / gainAt(flat, 5000.0), 1.0, 0.2);

    // Row 158's resonance near 1.19 kHz moves to 1.19 / o kHz.
    Knobs big;
    big.size = 1.0f;
    auto cab = makeCabinet(big);
    EXPECT_NEAR(cab->GetSizeScale(), 1.0f / 0.7f, 0.01f);
    const double o = cab->GetSizeScale();
    Knobs mid;
    const double atRes = gainAt(mid, 1187.1) / gainAt(big, 1187.1);
    const double atMoved = gainAt(mid, 1187.1 / o) / gainAt(big, 1187.1 / o);
    EXPECT_LT(atMoved, atRes) << "the big cabinet rings lower";
}

// A copy kept up to date by CopyCoefficients: a row or size change fades out, waits 75 ms in
// whole blocks of silence and fades in; a setup change keeps the old filters until the
// fade-out is done; tone and air only ramp. A size that keeps moving keeps the copy silent.
TEST(Cabinet, CopiesFadeAcrossFilterChanges)
{
    constexpr int kBlock = 512;
    struct Case {
        const char* name;
        Knobs to;
        bool fades;
    };
    Knobs from;
    from.type = 6;
    from.air = 0.3f;
    Knobs size = from, setup = from, tone = from, air = from;
    size.size = 0.8f;
    setup.type = 7;
    tone.treble = 0.6f;
    tone.bass = -0.4f;
    air.air = 0.9f;
    const Case cases[] = {{"size", size, true}, {"setup", setup, true}, {"tone", tone, false}, {"air", air, false}};
    const Signal in = sine(2, size_t(kBlock) * 24, 700.0, 44100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto templ = makeCabinet(from);
        auto copy = makeCabinet(from);
        copy->Reset();
        copy->CopyCoefficients(templ.get()); // the fresh copy takes its template without a fade
        EXPECT_EQ(copy->GetFadeState(), BEffectCabinet::kFadeIdle);
        const int oldRow = copy->GetFilterRow();
        int rowDuringFadeOut = -2, rowAfter = -2;
        const auto out = render(*copy, in, kBlock, [&](int b) {
            if (b == 9) {
                templ->SetCabinet(c.to.size, c.to.air, c.to.treble, c.to.bass, c.to.type);
                copy->CopyCoefficients(templ.get());
                rowDuringFadeOut = copy->GetFilterRow();
            }
            if (b == 10)
                rowAfter = copy->GetFilterRow();
        });
        std::vector<double> peaks;
        for (size_t b = 0; b < out[0].size() / kBlock; ++b)
            peaks.push_back(level(out[0], b * kBlock, (b + 1) * kBlock));
        const double before = peaks[9];
        ASSERT_GT(before, 0.01);
        if (!c.fades) {
            for (size_t b = 10; b < peaks.size(); ++b)
                EXPECT_GT(peaks[b], 0.3 * before) << b;
            EXPECT_EQ(copy->GetFadeState(), BEffectCabinet::kFadeIdle);
            continue;
        }
        // Block 10 fades out; 3307 silent frames take seven blocks; block 18 fades in.
        EXPECT_LT(level(out[0], 11 * kBlock - 16, 11 * kBlock), 0.05 * before);
        for (size_t b = 11; b <= 17; ++b)
            EXPECT_EQ(peaks[b], 0.0) << b;
        EXPECT_GT(peaks[18], 0.0);
        EXPECT_LT(level(out[0], 18 * kBlock, 18 * kBlock + 16), 0.05 * before);
        EXPECT_GT(peaks[19], 0.3 * before);
        EXPECT_EQ(copy->GetFadeState(), BEffectCabinet::kFadeIdle);
        if (c.to.type != from.type) {
            EXPECT_EQ(rowDuringFadeOut, oldRow) << "the old filters until the fade-out is done";
            EXPECT_EQ(rowAfter, templ->GetFilterRow());
        }
    }

    // A size that moves every block restarts the silent wait each time.
    auto templ = makeCabinet(from);
    auto copy = makeCabinet(from);
    copy->Reset();
    copy->CopyCoefficients(templ.get());
    const auto out = render(*copy, in, kBlock, [&](int b) {
        if (b >= 4 && b < 16) {
            templ->SetCabinet(0.3f + 0.03f * float(b), from.air, 0.0f, 0.0f, from.type);
            copy->CopyCoefficients(templ.get());
        }
    });
    EXPECT_EQ(level(out[0], 6 * kBlock, 22 * kBlock), 0.0) << "silent while the size moves and 75 ms after";
    EXPECT_GT(level(out[0], 23 * kBlock, 24 * kBlock), 0.0);
}

// The room answers at its taps: an impulse reaches the left output through the shortest left
// tap (661 frames, one frame for the write and one of the cascade) and the right one through
// 773. Without air its flag falls at once; with air it carries on and then falls too.
TEST(Cabinet, RoomAnswersAtItsTaps)
{
    Knobs dry, wet;
    dry.type = wet.type = 2;
    wet.air = 1.0f;
    Signal impulse(2, std::vector<float>(8192));
    const auto settled = [](Knobs k) {
        auto cab = makeCabinet(k);
        cab->Reset();
        // Gains at their targets before the impulse.
        render(*cab, Signal(2, std::vector<float>(4096)));
        return cab;
    };
    impulse[0][0] = impulse[1][0] = 1.0f;
    auto a = settled(dry);
    auto b = settled(wet);
    const auto outDry = render(*a, impulse);
    const auto outWet = render(*b, impulse);
    const auto firstDifference = [](const std::vector<float>& x, const std::vector<float>& y) {
        for (size_t n = 0; n < x.size(); ++n)
            if (x[n] != y[n])
                return int(n);
        return -1;
    };
    EXPECT_EQ(firstDifference(outDry[0], outWet[0]), 663);
    EXPECT_EQ(firstDifference(outDry[1], outWet[1]), 775);

    // Signal for a while (the chain marks every block), then silence.
    for (Knobs k : {dry, wet}) {
        SCOPED_TRACE(k.air);
        auto cab = settled(k);
        cab->SetHasSignal(true);
        render(*cab, sine(2, 4096, 300.0, 44100.0), 256, [&](int) { cab->SetHasSignal(true); });
        cab->SetHasSignal(false);
        int blocks = 0;
        const Signal quiet(2, std::vector<float>(256));
        while (cab->GetHasSignal() && blocks < 2000) {
            render(*cab, quiet);
            ++blocks;
        }
        if (k.air == 0.0f) {
            EXPECT_LE(blocks, 1) << "only the block that was marked";
        } else {
            EXPECT_GT(blocks, 4);
        }
        EXPECT_LT(blocks, 2000) << "the room dies away";
    }
}

// Channels go in pairs; a last odd channel runs alone on both lanes and takes the right lane's
// result, with a state of its own.
TEST(Cabinet, OddChannelRunsAlone)
{
    Knobs k;
    k.type = 9;
    k.air = 0.5f;
    Signal three = sine(2, 6000, 330.0, 44100.0);
    three.push_back(sine(1, 6000, 1250.0, 44100.0)[0]);
    auto a = makeCabinet(k, 3);
    auto b = makeCabinet(k, 2);
    const auto outThree = render(*a, three);
    const auto outPair = render(*b, Signal{three[2], three[2]});
    EXPECT_EQ(outThree[2], outPair[1]);
    auto c = makeCabinet(k, 2);
    EXPECT_EQ(render(*c, Signal{three[0], three[1]})[0], outThree[0]);
}

// A voice's copy takes room lines of its own from the voice pool (the template's stay); when the
// voice's objects move to a new pool the lines move with their contents.
TEST(Cabinet, VoiceCopiesOwnTheirLinesAndKeepThemAcrossAMove)
{
    Knobs k;
    k.type = 1;
    k.air = 1.0f;
    auto templ = makeCabinet(k);
    const float* templateLines = templ->DelayMemBlock();
    ASSERT_NE(templateLines, nullptr);
    const unsigned bytes = templ->GetNumBytesReqDelayMem();

    BPoolMemInstance<PMThreadSync::None> pool;
    ASSERT_TRUE(pool.AddNewArena(4u << 20));
    BVoice voice;
    voice.objectBlockSize = sizeof(BEffectCabinet);
    voice.objectBlock = pool.AllocAligned(voice.objectBlockSize, 64);
    voice.objectPool = &pool;
    std::memcpy(voice.objectBlock, static_cast<const void*>(templ.get()), sizeof(BEffectCabinet));
    auto* copy = static_cast<BEffectCabinet*>(voice.objectBlock);
    voice.objects[BVoice::kFirstFXSlot] = copy;
    const std::uint64_t before = pool.GetBytesInUse();
    copy->ReplaceDelayMem(&pool);
    copy->Reset();
    EXPECT_EQ(templ->DelayMemBlock(), templateLines);
    EXPECT_NE(copy->DelayMemBlock(), templateLines);
    EXPECT_GE(pool.GetBytesInUse(), before + bytes);

    render(*copy, sine(2, 3000, 500.0, 44100.0));
    const std::vector<float> lines(copy->DelayMemBlock(), copy->DelayMemBlock() + bytes / sizeof(float));
    ASSERT_GT(*std::max_element(lines.begin(), lines.end()), 0.0f);

    BPoolMemInstance<PMThreadSync::None> next;
    ASSERT_TRUE(next.AddNewArena(4u << 20));
    void* oldBlock = voice.objectBlock;
    ASSERT_TRUE(BEngine::RemapVoiceObjectsToNewMem(voice, next));
    pool.Free(oldBlock);
    EXPECT_EQ(pool.GetBytesInUse(), 0u) << "the old lines went back to the old pool";
    copy = static_cast<BEffectCabinet*>(voice.objects[BVoice::kFirstFXSlot]);
    ASSERT_TRUE(copy->HasDelayMem());
    EXPECT_EQ(std::vector<float>(copy->DelayMemBlock(), copy->DelayMemBlock() + bytes / sizeof(float)), lines);
    copy->DiscardDelayMem();
    next.Free(voice.objectBlock);
    EXPECT_EQ(next.GetBytesInUse(), 0u);
    EXPECT_EQ(templ->DelayMemBlock(), templateLines);
}

namespace {

class CabinetVoiceTest : public tessora::test::EngineBoundGroupTest {};

} // namespace

// A group's cabinet reaches a playing voice as a copy with room lines of its own from the voice
// pool, counted in the group's object size and given back when the voice lets its objects go.
TEST_F(CabinetVoiceTest, VoiceCopyTakesAndReturnsItsLines)
{
    BParFX* fx = group->effects.Create(0);
    ASSERT_NE(fx, nullptr);
    fx->effectType = BParFX::typeCabinet;
    fx->cabinet.cb_air = 0.5f;
    group->UpdateTemplates(true, false, false, false);
    auto* templ = BEffectCabinet::OfClassId(group->fxTemplates[0].object);
    ASSERT_NE(templ, nullptr);
    const unsigned lineBytes = templ->GetNumBytesReqDelayMem();
    EXPECT_EQ(lineBytes, 2u * 2048u * 4u) << "one pair before the voice sets its count";
    EXPECT_GE(group->sizeSoundObjects, group->fxTemplates[0].objectSize + lineBytes);

    BPoolMem* pool = engine->VoiceTemplatePool();
    ASSERT_NE(pool, nullptr);
    const std::uint64_t before = pool->GetBytesInUse();
    voice.started = false;
    voice.active = true;
    group->firstVoice = &voice;
    group->playingVoices.store(1);
    ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    auto* copy = BEffectCabinet::OfClassId(voice.objects[BVoice::kFirstFXSlot]);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->HasDelayMem());
    EXPECT_NE(copy->DelayMemBlock(), templ->DelayMemBlock());
    EXPECT_GE(pool->GetBytesInUse(), before + lineBytes);
    const std::vector<float> lines(copy->DelayMemBlock(), copy->DelayMemBlock() + lineBytes / sizeof(float));
    EXPECT_EQ(*std::max_element(lines.begin(), lines.end()), 0.0f) << "the copy starts silent";

    // The voice path sets the counts every block: a stereo voice keeps its lines.
    const float* held = copy->DelayMemBlock();
    copy->SetNumChannelsIn(2);
    copy->SetNumChannels(1);
    EXPECT_EQ(copy->DelayMemBlock(), held);

    engine->ReleaseVoiceObjects(&voice);
    EXPECT_EQ(pool->GetBytesInUse(), before);
}
