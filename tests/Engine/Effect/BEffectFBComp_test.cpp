// The feedback compressor's macro: in the drum-sampler edition one value drives input and makeup
// along their two curves (plain and side-chain class alike); elsewhere the macro does nothing.
// Rendering through the wrapper: the core compresses, a connected key drives its detector and
// never reaches the output.
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../MultiTestPool.h"

namespace {

class EditionScope {
public:
    explicit EditionScope(int edition) : m_previous(BEffectFBComp::GetEditionIdentifier())
    {
        BEffectFBComp::SetEditionIdentifier(edition);
    }
    ~EditionScope() { BEffectFBComp::SetEditionIdentifier(m_previous); }
    EditionScope(const EditionScope&) = delete;
    EditionScope& operator=(const EditionScope&) = delete;

private:
    int m_previous;
};

// The macro value at curve position f.
float at(float f) { return 0.00390625f + f / 128.0f; }

TEST(BEffectFBCompMacro, TheDrumSamplerEditionFollowsBothCurves)
{
    struct Case {
        const char* name;
        float macro, input, makeup;
    };
    const Case cases[] = {
        {"0 lies before point 0", 0.0f, 0.408507f, 0.592773f},
        {"1 lies past point 127", 1.0f, 0.875f, 0.364583f},
        {"0.5: halfway between points 63 and 64", 0.5f, (0.623177f + 0.626391f) / 2.0f, 0.46875f},
        {"a quarter past point 10", at(10.25f), 0.75f * 0.433275f + 0.25f * 0.436249f, 0.583333f},
        {"halfway across a makeup step", at(7.5f), (0.422394f + 0.425266f) / 2.0f, (0.59375f + 0.583333f) / 2.0f},
        {"exactly point 80", at(80.0f), 0.666569f, 0.458333f},
        {"below the range", -3.0f, 0.408507f, 0.592773f},
        {"above the range", 2.0f, 0.875f, 0.364583f},
        {"not a number reads point 0", std::numeric_limits<float>::quiet_NaN(), 0.408507f, 0.592773f},
    };
    const EditionScope edition(BEffectFBComp::kDrumSamplerEdition);
    auto plain = std::make_unique<BEffectFBComp>();
    auto keyed = std::make_unique<BEffectFBCompSC>();
    for (BEffectFBComp* comp : {plain.get(), static_cast<BEffectFBComp*>(keyed.get())}) {
        ASSERT_TRUE(comp->IsMacroMode());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            comp->setInMakeupMacroParameters(c.macro);
            EXPECT_NEAR(comp->getParameter(0), c.input, 1e-6f);
            EXPECT_NEAR(comp->getParameter(1), c.makeup, 1e-6f);
            EXPECT_NEAR(comp->GetCore().getParameter(0), c.input, 1e-6f);
            EXPECT_NEAR(comp->GetCore().getParameter(1), c.makeup, 1e-6f);
        }
    }
}

// The flag is the edition's at construction: an object made outside the drum-sampler edition
// ignores the macro, one made inside keeps its mode when the identifier changes later.
TEST(BEffectFBCompMacro, TheModeIsFixedByTheEditionAtConstruction)
{
    std::unique_ptr<BEffectFBComp> inside;
    {
        const EditionScope edition(BEffectFBComp::kDrumSamplerEdition);
        inside = std::make_unique<BEffectFBComp>();
    }
    EXPECT_EQ(BEffectFBComp::GetEditionIdentifier(), 0) << "0 by default";
    auto outside = std::make_unique<BEffectFBComp>();
    EXPECT_FALSE(outside->IsMacroMode());
    outside->setParameter(0, 0.1f);
    outside->setParameter(1, 0.2f);
    outside->setInMakeupMacroParameters(1.0f);
    EXPECT_FLOAT_EQ(outside->getParameter(0), 0.1f);
    EXPECT_FLOAT_EQ(outside->getParameter(1), 0.2f);
    EXPECT_FLOAT_EQ(outside->GetCore().getParameter(0), 0.1f);

    ASSERT_TRUE(inside->IsMacroMode());
    inside->setInMakeupMacroParameters(1.0f);
    EXPECT_FLOAT_EQ(inside->getParameter(0), 0.875f);
}

// Renders 0.5 s of a quiet stereo sine through the side-chain class, the key (when connected)
// a loud sine; returns the output peak over the last 0.1 s and the largest output magnitude.
struct Rendered {
    float tailPeak, maxMagnitude, readOut;
};
Rendered render(bool keyOn, float keyLevel)
{
    constexpr int kFrames = 256;
    constexpr int kBlocks = 88; // about 0.5 s at 44.1 kHz
    auto data = std::make_unique<BProcessData>();
    const auto fx = std::make_unique<BEffectFBCompSC>();
    fx->Initialize(44100.0f);
    fx->SetNumChannels(2);
    fx->setParameter(BEffectFBComp::kKeySwitch, keyOn ? 1.0f : 0.0f);
    EXPECT_TRUE(fx->CreateAuxProcessBuffer(0, 2));
    BMultiChannelProcessBuffer* key = fx->GetAuxProcessBuffer(0);
    std::vector<std::vector<float>> src(2, std::vector<float>(kFrames)), dst(2, std::vector<float>(kFrames));
    for (int c = 0; c < 2; ++c) {
        fx->SetSourceBuffer(src[c].data(), c);
        fx->SetDestBuffer(dst[c].data(), c);
    }
    fx->dryLevel = 1.0f;
    fx->AnticipateVolumeSmoothing();
    fx->SetBlockSize(kFrames);
    fx->SetHasSignal(true);
    Rendered result{0.0f, 0.0f, 0.0f};
    for (int block = 0; block < kBlocks; ++block) {
        for (int n = 0; n < kFrames; ++n) {
            const float phase = 2.0f * 3.14159265f * 1000.0f * static_cast<float>(block * kFrames + n) / 44100.0f;
            for (int c = 0; c < 2; ++c) {
                src[c][n] = 0.05f * std::sin(phase);
                key->GetChannel(c)[n] = keyLevel * std::sin(phase);
            }
        }
        key->validFrames = kFrames;
        {
            platform::RealtimeScope realtime;
            fx->Process(*data, true);
        }
        for (int c = 0; c < 2; ++c)
            for (float v : dst[c]) {
                result.maxMagnitude = std::max(result.maxMagnitude, std::fabs(v));
                if (block >= kBlocks - 17)
                    result.tailPeak = std::max(result.tailPeak, std::fabs(v));
            }
    }
    result.readOut = fx->getParameter(BEffectFBComp::kGainReduction);
    return result;
}

TEST(BEffectFBCompRender, TheKeyDrivesTheDetectorAndNeverReachesTheOutput)
{
    tessora::test::EnsureGlobalPool();
    const Rendered quietKey = render(true, 0.0f);
    const Rendered loudKey = render(true, 1.0f);
    const Rendered keyOff = render(false, 1.0f);
    for (const Rendered& r : {quietKey, loudKey, keyOff}) {
        EXPECT_TRUE(std::isfinite(r.maxMagnitude));
        EXPECT_LT(r.maxMagnitude, 0.5f) << "neither the loud key nor a dry copy reaches the output";
    }
    // +7 dB input, -0.1 dB rest gain, +2 dB makeup: the quiet signal passes about 9 dB louder.
    EXPECT_NEAR(quietKey.tailPeak, 0.05f * std::pow(10.0f, 8.9f / 20.0f), 0.01f);
    EXPECT_NEAR(keyOff.tailPeak, quietKey.tailPeak, 0.01f) << "without the key the detector follows the quiet signal";
    EXPECT_LT(loudKey.tailPeak, 0.7f * quietKey.tailPeak) << "the loud key reduces the gain";
    EXPECT_GT(loudKey.readOut, 0.1f);
    EXPECT_LT(quietKey.readOut, 0.02f);
}

} // namespace
