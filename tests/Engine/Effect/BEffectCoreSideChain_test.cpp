// The console compressors: the side-chain classes size the core's inputs by their key switch,
// keep it through CopyCoefficients and render through the side-chain frame; the gain-reduction
// read-out comes from the core.
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// A step of a channel-count case: switch the key ('k', value 0 or 1) or set the channel count
// ('c', value the count); then the core's input count and the key channel count.
struct Step {
    char op;
    int value;
    unsigned coreInputs;
    int keyChannels;
};

struct ChannelCase {
    const char* name;
    int channels;
    std::vector<Step> steps;
};

const ChannelCase kChannelCases[] = {
    {"stereo: on adds the key, off takes it away", 2, {{'k', 1, 4, 2}, {'k', 0, 2, 0}}},
    {"mono: the input twice, then the key", 1, {{'k', 1, 4, 2}}},
    {"four channels: the key after them", 4, {{'k', 1, 6, 2}}},
    {"fourteen channels still take a key", 14, {{'k', 1, 16, 2}}},
    {"fifteen channels leave no room", 15, {{'k', 1, 15, 0}}},
    {"sixteen channels leave no room", 16, {{'k', 1, 16, 0}, {'k', 0, 16, 0}}},
    {"a new channel count keeps the connected key", 2, {{'k', 1, 4, 2}, {'c', 1, 4, 2}, {'c', 3, 5, 2}}},
    {"switching on twice changes nothing", 2, {{'k', 1, 4, 2}, {'k', 1, 4, 2}}},
};

template <class T>
void checkChannelCases(const char* name)
{
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(testing::Message() << name << ": " << c.name);
        const auto fx = std::make_unique<T>();
        fx->Initialize(44100.0f);
        fx->SetNumChannels(c.channels);
        EXPECT_EQ(fx->GetCore().getNumInputChannels(), static_cast<unsigned>(c.channels)) << "no key at first";
        bool keyed = false;
        for (const Step& s : c.steps) {
            if (s.op == 'k') {
                fx->setParameter(T::kKeySwitch, static_cast<float>(s.value));
                keyed = s.value != 0;
            } else {
                fx->SetNumChannels(s.value);
            }
            EXPECT_EQ(fx->HasExternalKey(), keyed);
            EXPECT_FLOAT_EQ(fx->getParameter(T::kKeySwitch), keyed ? 1.0f : 0.0f);
            EXPECT_EQ(fx->GetCore().getNumInputChannels(), s.coreInputs) << s.op << s.value;
            EXPECT_EQ(fx->GetCore().getNumOutputChannels(), static_cast<unsigned>(fx->GetNumChannelsIn()));
            EXPECT_EQ(fx->GetKeyChannels(), s.keyChannels) << s.op << s.value;
        }
    }
}

TEST(BEffectCoreSideChain, TheKeySwitchSizesTheCoreInputs)
{
    checkChannelCases<BEffectTRVGBusCompSC>("bus compressor");
    checkChannelCases<BEffectFBCompSC>("feedback compressor");
}

// A working copy takes the template's key switch with its values, and sizes its core for it.
template <class T>
void checkCopy(const char* name)
{
    SCOPED_TRACE(name);
    const auto templ = std::make_unique<T>();
    const auto copy = std::make_unique<T>();
    for (T* fx : {templ.get(), copy.get()}) {
        fx->Initialize(44100.0f);
        fx->SetNumChannels(2);
    }
    templ->setParameter(T::kKeySwitch, 1.0f);
    templ->setParameter(2, 0.3f);
    copy->CopyCoefficients(templ.get());
    EXPECT_TRUE(copy->HasExternalKey());
    EXPECT_FLOAT_EQ(copy->getParameter(2), 0.3f);
    EXPECT_FLOAT_EQ(copy->GetCore().getParameter(2), 0.3f);
    EXPECT_EQ(copy->GetKeyChannels(), 2);
    EXPECT_EQ(copy->GetCore().getNumInputChannels(), 4u);

    templ->setParameter(T::kKeySwitch, 0.0f);
    copy->CopyCoefficients(templ.get());
    EXPECT_FALSE(copy->HasExternalKey());
    EXPECT_EQ(copy->GetCore().getNumInputChannels(), 2u);
}

TEST(BEffectCoreSideChain, CopiesTakeTheTemplatesKey)
{
    checkCopy<BEffectFBCompSC>("feedback compressor");
}

// The meter's read-out index returns the core's live gain reduction (none before any signal),
// never a value given to setParameter; the other indexes are stored values.
template <class T>
void checkReadOut(const char* name, unsigned readOut)
{
    SCOPED_TRACE(name);
    const auto fx = std::make_unique<T>();
    fx->Initialize(44100.0f);
    fx->setParameter(readOut, 0.7f);
    fx->setParameter(0, 0.3f);
    EXPECT_FLOAT_EQ(fx->getParameter(readOut), fx->GetCore().getParameter(readOut));
    EXPECT_FLOAT_EQ(fx->getParameter(readOut), 0.0f);
    EXPECT_FLOAT_EQ(fx->getParameter(0), 0.3f);
}

TEST(BEffectConsoleCompressors, TheGainReductionReadOutIsTheCores)
{
    checkReadOut<BEffectTRVGBusComp>("bus compressor", 10);
    checkReadOut<BEffectTRVGBusCompSC>("bus compressor, side chain", 10);
    checkReadOut<BEffectFBComp>("feedback compressor", 9);
    checkReadOut<BEffectFBCompSC>("feedback compressor, side chain", 9);
}

} // namespace
