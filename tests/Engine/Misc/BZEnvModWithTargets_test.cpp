// The zone envelope modulator bound to its targets: what a voice copy takes from its template,
// the reverse offset, the level a constant block hands the targets in each way the target
// template applies it, and a voice's envelope, forwards and backwards, through the renderer.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include "../AudioSide.h"
#include "../ModWithTargetsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;
using Points = std::vector<BZoneLevelEnvSegment>;

std::string addSignal(bool tail)
{
    std::string script = "on note\nhas_tail(";
    script += tail ? '1' : '0';
    script += ")\nend on\non modulate\n$out := $in + $signal * $intensity\nend on\n";
    return script;
}

class ZEnvModWithTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    void SetUp() override
    {
        ModWithTargetsTest::SetUp();
        voice.zone = &zone;
    }

    template <class M>
    M* MakeTemplate(const std::vector<int>& targets, int modIndex, bool tail = false)
    {
        M* mod = NewTemplate<M>(44100.0f / 32.0f, modIndex);
        if (mod == nullptr)
            return nullptr;
        for (int i = 0; i < mod->GetNumTargets(); ++i)
            SetSlot(*mod->GetTarget(i), targets[i], -1, 0.5f, addSignal(tail).c_str());
        return mod;
    }
    // A voice's copy as voice start makes it: the template's bytes bound to `env`, the note's
    // programs, Reset at the start frame, the template's coefficients.
    template <class M>
    M* StartVoiceCopy(M& templ, BZoneLevelEnv* env, int start = 0)
    {
        auto* copy = CopyBytes(templ);
        copy->env = env;
        copy->PrepareTargetsForNote();
        copy->Reset(start);
        copy->CopyCoefficients(&templ);
        return copy;
    }
    BZoneLevelEnv& Envelope(int zoneSlot, int ext, const Points& points)
    {
        BZoneLevelEnv& env = *zone.GetLevelEnv(zoneSlot);
        env.SetExtModIdx(static_cast<std::int16_t>(ext));
        env.speedLock = false;
        EXPECT_TRUE(env.SetEnv(points.data(), static_cast<int>(points.size())));
        return env;
    }

    BZone zone;
};

// CopyCoefficients takes the bypass flag and, with as many slots, intensities and invert bits;
// nothing of the envelope's own state.
TEST_F(ZEnvModWithTargetsTest, CopyCoefficientsLeavesTheEnvelopeState)
{
    BZoneLevelEnv& env = Envelope(0, 0, {{0, 0.0f, 0.0f}, {1000, 1.0f, 0.25f}});
    auto* templ = MakeTemplate<BZEnvModWithTargets<2>>({T::targetPitch, T::targetPan}, 16);
    ASSERT_NE(templ, nullptr);
    auto* copy = StartVoiceCopy(*templ, &env, 600);
    copy->SetReverseOffset(3000);
    copy->speed = 1.5f;
    copy->released = true;
    templ->bypass = true;
    templ->GetTarget(0)->intensity = 0.125f;
    templ->GetTarget(0)->flags = 0;
    templ->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert;
    copy->GetTarget(0)->flags = BModTargetWithParser::kFlagInvert | 0x11;
    copy->GetTarget(1)->flags = 0x04;
    copy->coefficientsCopied = false;
    copy->CopyCoefficients(templ);

    EXPECT_TRUE(copy->bypass);
    EXPECT_TRUE(copy->coefficientsCopied);
    EXPECT_EQ(copy->GetTarget(0)->intensity, 0.125f);
    EXPECT_EQ(copy->GetTarget(0)->flags, 0x11) << "the invert bit is cleared, the others stay";
    EXPECT_EQ(copy->GetTarget(1)->flags, BModTargetWithParser::kFlagInvert | 0x04);
    EXPECT_EQ(copy->env, &env);
    EXPECT_EQ(copy->position, 600);
    EXPECT_EQ(copy->segment, 0);
    EXPECT_EQ(copy->reverseOffset, 3000);
    EXPECT_EQ(copy->speed, 1.5f);
    EXPECT_TRUE(copy->released);

    auto* other = MakeTemplate<BZEnvModWithTargets<1>>({T::targetPitch}, 16);
    ASSERT_NE(other, nullptr);
    other->GetTarget(0)->intensity = 0.75f;
    copy->CopyCoefficients(other);
    EXPECT_FALSE(copy->bypass);
    EXPECT_EQ(copy->GetTarget(0)->intensity, 0.125f) << "another slot count leaves the targets";
    EXPECT_EQ(copy->GetTarget(1)->flags, BModTargetWithParser::kFlagInvert | 0x04);

    BCMPhase phase;
    phase.phase = 0.5;
    phase.stage = 2;
    copy->GetPhase(phase);
    copy->SetPhase(phase);
    copy->CopyState(templ);
    EXPECT_EQ(phase.phase, 0.5);
    EXPECT_EQ(phase.stage, 2);
    EXPECT_EQ(copy->position, 600);
    EXPECT_TRUE(copy->IsValid());
    EXPECT_TRUE(copy->IsZoneLevelEnv());
    copy->env = nullptr;
    EXPECT_TRUE(copy->IsValid()) << "valid also without an envelope";
}

// A positive reverse offset mirrors start positions (v - p, also below 0); 0 or less leaves them.
TEST_F(ZEnvModWithTargetsTest, ReverseOffsetMirrorsStartPositions)
{
    BZoneLevelEnv& env = Envelope(0, 0, {{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {3000, 0.0f, 0.0f}});
    const struct {
        int offset, start, position;
    } rows[] = {{0, 700, 700}, {-50, 700, 700}, {1, 0, 1}, {2500, 700, 1800}, {2500, 2600, -100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        BZEnvModWithTargets<1> mod;
        mod.env = &env;
        mod.SetReverseOffset(row.offset);
        mod.Reset(row.start);
        EXPECT_EQ(mod.position, row.position);
        mod.ChangeStartPos(0);
        mod.ChangeStartPos(row.start);
        EXPECT_EQ(mod.position, row.position);
        EXPECT_EQ(mod.reverseOffset, row.offset);
    }
}

// On the last point without a loop the renderer passes no block: every way the target template
// applies a constant block hands the targets the point's level as $signal.
struct ConstCase {
    const char* name;
    bool tail;            // has_tail: the buffer may not be marked constant
    bool intensityBuffer; // the slot's intensity is modulated
    bool laterWriter;     // another modulator wrote the target first
};

class ZEnvModConstantBlock : public ZEnvModWithTargetsTest, public ::testing::WithParamInterface<ConstCase> {};

TEST_P(ZEnvModConstantBlock, TargetsReadTheCurrentPointsLevel)
{
    const ConstCase& c = GetParam();
    BZoneLevelEnv& env = Envelope(0, 0, {{0, 0.0f, 0.0f}, {100, 0.75f, 0.0f}});
    // Intensity keys exist only for slots 0..15; the template treats any slot alike.
    const int slot = c.intensityBuffer ? 3 : 16;
    auto* templ = MakeTemplate<BZEnvModWithTargets<1>>({T::targetPitch}, slot, c.tail);
    ASSERT_NE(templ, nullptr);
    auto* copy = StartVoiceCopy(*templ, &env, 500);
    ASSERT_TRUE(copy->StaysConstant());
    ASSERT_EQ(copy->GetConstVal(), 0.75f);

    NewVoiceBlock();
    const float intensities[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    if (c.intensityBuffer) {
        auto* e = manager->Acquire((T::targetFirstSlotIntensity + 0) * 16 + slot, stamp.renderSerial);
        ASSERT_NE(e, nullptr);
        std::copy(std::begin(intensities), std::end(intensities), e->buffer);
        e->constant = 0;
    }
    const int key = BModBufferManager::Key(T::targetPitch, 0);
    if (c.laterWriter) {
        auto* e = manager->Acquire(key, stamp.renderSerial);
        ASSERT_NE(e, nullptr);
        std::fill(e->buffer, e->buffer + 4, 0.25f);
        e->constant = 1;
    }
    const std::int16_t counts[16] = {};
    copy->RunForAllTargetsInt(engine.get(), &voice, nullptr, stamp, manager.get(), 4, counts, slot, true, nullptr);

    const auto* out = Written(key);
    ASSERT_NE(out, nullptr);
    for (int m = 0; m < 4; ++m)
        EXPECT_FLOAT_EQ(out->buffer[m],
                        (c.laterWriter ? 0.25f : 0.0f) + 0.75f * (c.intensityBuffer ? intensities[m] : 0.5f))
            << "tick " << m;
    EXPECT_EQ(out->constant != 0, !c.tail);
}

INSTANTIATE_TEST_SUITE_P(Branches, ZEnvModConstantBlock,
                         ::testing::Values(ConstCase{"OnceForTheWholeBlock", false, false, false},
                                           ConstCase{"OnceOntoAnEarlierWriter", false, false, true},
                                           ConstCase{"PerTickWithATail", true, false, false},
                                           ConstCase{"PerTickWithATailOntoAnEarlierWriter", true, false, true},
                                           ConstCase{"PerTickWithModulatedIntensity", false, true, false},
                                           ConstCase{"PerTickWithModulatedIntensityOntoAnEarlierWriter", false, true,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The constant value is the current point's level: 0 without an envelope or off its points, and
// on a nearly flat segment the level rather than the generated block. An intensity target's
// passes all see the same value.
TEST_F(ZEnvModWithTargetsTest, ConstantValueComesFromTheCurrentPoint)
{
    auto* templ = MakeTemplate<BZEnvModWithTargets<1>>({T::targetVolume}, 16);
    ASSERT_NE(templ, nullptr);
    const std::int16_t counts[16] = {3};
    const int volume = BModBufferManager::Key(T::targetVolume, 0);
    auto run = [&](BZEnvMod& mod, float* values) {
        NewVoiceBlock();
        mod.RunForAllTargetsInt(engine.get(), &voice, values, stamp, manager.get(), 4, counts, 16, true, nullptr);
    };

    auto* unbound = StartVoiceCopy(*templ, nullptr);
    EXPECT_TRUE(unbound->StaysConstant());
    run(*unbound, nullptr);
    ASSERT_NE(Written(volume), nullptr);
    EXPECT_EQ(Written(volume)->buffer[3], 1.0f) << "volume's own 1 plus 0";

    BZoneLevelEnv& env = Envelope(0, 0, {{0, 0.5f, 0.0f}, {10000, 0.501f, 0.0f}});
    auto* beyond = StartVoiceCopy(*templ, &env, 20000);
    beyond->segment = 5; // an edit left it past the points
    EXPECT_TRUE(beyond->StaysConstant());
    run(*beyond, nullptr);
    EXPECT_EQ(Written(volume)->buffer[0], 1.0f);
    env.update = 1;
    EXPECT_FALSE(beyond->StaysConstant()) << "the edit is taken up by the next block";

    env.update = 0;
    auto* flat = StartVoiceCopy(*templ, &env, 100);
    float values[4];
    flat->blockSamples = 128;
    flat->Generate(values, 4);
    ASSERT_TRUE(flat->WasConstant());
    ASSERT_NE(values[3], 0.5f);
    run(*flat, values);
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(Written(volume)->buffer[m], 1.0f + 0.5f * 0.5f) << m;

    // Intensity target of a modulator with three slots: three passes, the same level in each.
    BModTargetWithParser& slot = *flat->GetTarget(0);
    slot.targetId = T::targetIntensity;
    slot.objIdx = 2;
    run(*flat, values);
    for (int j = 0; j < 3; ++j) {
        const auto* e = Written((T::targetFirstSlotIntensity + j) * 16 + 2);
        ASSERT_NE(e, nullptr) << j;
        EXPECT_EQ(e->buffer[0], 0.5f * 0.5f) << j;
        EXPECT_EQ(e->buffer[3], 0.5f * 0.5f) << j;
    }
}

// Through the voice renderer under the real-time guard: the voice's envelope starts at its play
// position, mirrored from the sample's start and end while the voice plays backwards; a zone
// without an envelope for the modulator leaves its targets alone.
TEST_F(ZEnvModWithTargetsTest, VoiceEnvelopeThroughTheRendererForwardsAndBackwards)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    auto* templ = MakeTemplate<BZEnvModWithTargets<1>>({T::targetPitch}, 17);
    ASSERT_NE(templ, nullptr);
    templ->GetTarget(0)->intensity = 1.0f;
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = 17;
    auto data = std::make_unique<BProcessData>();
    data->threadIndex = 0;
    static std::uint32_t render = 700;

    auto pitchOf = [&]() -> const BModBufferManager::Entry* {
        const BDSPTimeStamp at{render * 128u, ++render};
        audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
        return engine->ModBufferManager(0)->Current(BModBufferManager::Key(T::targetPitch, 0),
                                                    static_cast<std::int32_t>(render));
    };

    auto* copy = StartVoiceCopy(*templ, nullptr);
    voice.objects[17] = copy;
    EXPECT_EQ(pitchOf(), nullptr) << "no envelope for the modulator in the zone";

    Envelope(4, 1, {{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {3000, 0.0f, 0.0f}});
    const struct {
        const char* name;
        int direction, start, end, play;
        float first; // the envelope's level at its starting frame
    } rows[] = {
        {"forwards from its start", 1, 500, -100, 500, 0.5f},
        {"backwards from its end", -1, 0, -1000, 1000, 0.0f},
        {"backwards, part played", -1, 200, -1000, 800, 0.4f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* v = StartVoiceCopy(*templ, nullptr);
        voice.objects[17] = v;
        voice.playDirection = row.direction;
        voice.startPoint = row.start;
        voice.endPoint = row.end;
        voice.playbackPosition.Store(row.play, 0.0f);
        voice.sampleStartApplied = false;
        const auto* pitch = pitchOf();
        ASSERT_NE(pitch, nullptr);
        EXPECT_EQ(v->reverseOffset, row.direction < 0 ? row.start - row.end : 0);
        for (int m = 0; m < 4; ++m)
            EXPECT_NEAR(pitch->buffer[m], row.first + 0.032f * static_cast<float>(m), 1e-5f) << m;
        // Later blocks move on from there, not back to the play position.
        const auto* next = pitchOf();
        ASSERT_NE(next, nullptr);
        EXPECT_NEAR(next->buffer[0], row.first + 0.128f, 1e-5f);
    }
}

} // namespace
