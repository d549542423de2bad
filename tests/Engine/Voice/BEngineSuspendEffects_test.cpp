// What the suspensions do to the effects of the multi: the engine suspension clears every bus of
// every instrument (bus 20, bus 1, the insert buses 3..18, then the send row) and always hands the
// templates' coefficients to the live objects; the slot suspension resets bus 1 and the send row
// only, and copies the coefficients only in the stand-alone application. Spy effects record the
// order of the calls and what they copied from.
#include "Core/BGlueInfo.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Support/BPoolNew.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "../EngineTestFixture.h"
#include "TestSupport.h"

namespace {

// What a spy saw, in call order across all spies: its tag, and for a copy the tag of the source.
struct Call {
    int tag = 0;
    bool copy = false;
    int from = 0;
};
std::array<Call, 4096> g_calls;
std::atomic<int> g_numCalls{0};

class SpyEffect : public BEffectPassThrough {
public:
    int tag = 0;
    void Reset() override
    {
        BEffectPassThrough::Reset();
        record(Call{tag, false, 0});
    }
    void CopyCoefficients(BSoundObj* from) override
    {
        BEffectPassThrough::CopyCoefficients(from);
        const auto* source = dynamic_cast<const SpyEffect*>(from);
        record(Call{tag, true, source != nullptr ? source->tag : -1});
    }

private:
    static void record(const Call& call) noexcept
    {
        const int i = g_numCalls.fetch_add(1);
        if (i < static_cast<int>(g_calls.size()))
            g_calls[static_cast<std::size_t>(i)] = call;
    }
};

// Tags: live objects bus x 100 + slot, their templates 50000 + that; send slot i 9000 + i live,
// 59000 + i template.
constexpr int kTemplateTag = 50000;
int busTag(int bus, int slot) { return bus * 100 + slot; }
int sendTag(int slot) { return 9000 + slot; }

constexpr std::array<int, 18> kBusOrder{20, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

class SuspendEffectsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        PlayStereoFromEveryChannel();
        // Every effect slot of every bus and the send row gets a live object and its template;
        // slot 7 of each bus only a template (what the audio path then runs itself).
        for (int bus : kBusOrder) {
            BInsertBus* b = program->getFXBus(bus).first;
            ASSERT_NE(b, nullptr) << bus;
            for (int j = 0; j < BInsertBus::kNumSlots; ++j) {
                install(b->templateObjects[j], kTemplateTag + busTag(bus, j));
                if (j != 7)
                    install(b->processingObjects[j], busTag(bus, j));
            }
            b->ChainChanged();
        }
        for (int i = 0; i < BProgram::kNumSendSlots; ++i) {
            program->sendFX[i] = sendEntry(kTemplateTag + sendTag(i));
            program->sendFX[BProgram::kNumSendSlots + i] = sendEntry(sendTag(i));
        }
        g_numCalls = 0;
    }

    static void install(BSoundObjContainer& container, int tag)
    {
        auto* spy = container.Create<SpyEffect>();
        ASSERT_NE(spy, nullptr);
        spy->tag = tag;
        container.active = true;
    }
    static BProgram::SendFXEntry sendEntry(int tag)
    {
        auto* spy = BPoolNew<SpyEffect>();
        if (spy != nullptr)
            spy->tag = tag;
        return BProgram::SendFXEntry{spy, sizeof(SpyEffect), spy != nullptr};
    }

    static std::vector<Call> calls()
    {
        const int n = std::min<int>(g_numCalls.load(), static_cast<int>(g_calls.size()));
        return {g_calls.begin(), g_calls.begin() + n};
    }

    // The calls a suspension makes for the buses given and the send row: per effect slot a reset
    // of the object in use, then (withCopy, live objects only) a copy from its template.
    static std::vector<Call> expectedCalls(const std::vector<int>& buses, bool withCopy)
    {
        std::vector<Call> out;
        auto add = [&](int liveTag, bool hasLive) {
            out.push_back(Call{hasLive ? liveTag : kTemplateTag + liveTag, false, 0});
            if (withCopy && hasLive)
                out.push_back(Call{liveTag, true, kTemplateTag + liveTag});
        };
        for (int bus : buses)
            for (int j = 0; j < BInsertBus::kNumSlots; ++j)
                add(busTag(bus, j), j != 7);
        for (int i = 0; i < BProgram::kNumSendSlots; ++i)
            add(sendTag(i), true);
        return out;
    }

    static void expectCalls(const std::vector<Call>& expected)
    {
        const std::vector<Call> got = calls();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].tag, expected[i].tag) << "call " << i;
            EXPECT_EQ(got[i].copy, expected[i].copy) << "call " << i;
            EXPECT_EQ(got[i].from, expected[i].from) << "call " << i;
        }
    }

    // Fills element 0 of every bus's buffers with a non-zero signal.
    void fillBusBuffers()
    {
        for (int bus : kBusOrder) {
            BMultiChannelProcessBuffer& buffer = program->getFXBus(bus).first->mixBuffers[0];
            ASSERT_GT(buffer.numChannels, 0);
            ASSERT_GT(buffer.blockSize, 0);
            for (int i = 0; i < buffer.numChannels * buffer.blockSize; ++i)
                buffer.data[i] = 0.5f;
        }
    }
    bool busBufferSilent(int bus)
    {
        const BMultiChannelProcessBuffer& buffer = program->getFXBus(bus).first->mixBuffers[0];
        for (int i = 0; i < buffer.numChannels * buffer.blockSize; ++i)
            if (buffer.data[i] != 0.0f)
                return false;
        return true;
    }

    tessora::test::SettingsRestorer settings;
};

TEST_F(SuspendEffectsTest, EngineSuspensionClearsEveryBusInOrderAndAlwaysCopiesTemplates)
{
    for (int hostKind : {1, 0, 2}) {
        SCOPED_TRACE(hostKind);
        settings.Set(glueInfo.hostKind, hostKind);
        fillBusBuffers();
        g_numCalls = 0;
        engine->SuspendEngine(false);
        expectCalls(expectedCalls({kBusOrder.begin(), kBusOrder.end()}, true));
        for (int bus : kBusOrder)
            EXPECT_TRUE(busBufferSilent(bus)) << "bus " << bus;
        // Resuming touches no effect: rendering starts from the cleared state.
        g_numCalls = 0;
        EXPECT_TRUE(engine->ResumeEngine());
        EXPECT_EQ(g_numCalls.load(), 0);
        settings.Restore();
    }
}

TEST_F(SuspendEffectsTest, NestedEngineSuspensionsClearTheEffectsOnce)
{
    engine->SuspendEngine(false);
    const int once = g_numCalls.load();
    ASSERT_GT(once, 0);
    engine->SuspendEngine(false);
    EXPECT_EQ(g_numCalls.load(), once);
    EXPECT_FALSE(engine->ResumeEngine());
    EXPECT_TRUE(engine->ResumeEngine());
    EXPECT_EQ(g_numCalls.load(), once);
}

// Under a host the live objects keep their coefficients through a slot suspension; only the
// stand-alone application (host kind 1) copies them. Either way the insert buses, bus 20 and the
// bus buffers are left alone.
TEST_F(SuspendEffectsTest, SlotSuspensionResetsBusOneAndSendsCopyingOnlyStandAlone)
{
    struct Row {
        int hostKind;
        bool copies;
    };
    for (const Row& row : {Row{1, true}, Row{0, false}, Row{2, false}}) {
        SCOPED_TRACE(row.hostKind);
        settings.Set(glueInfo.hostKind, row.hostKind);
        fillBusBuffers();
        g_numCalls = 0;
        engine->SuspendSlot(0);
        expectCalls(expectedCalls({1}, row.copies));
        for (int bus : kBusOrder)
            EXPECT_FALSE(busBufferSilent(bus)) << "bus " << bus;
        // Nested: nothing more.
        engine->SuspendSlot(0);
        EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 2);
        engine->IO_ResumeEngineFullStop(0);
        engine->IO_ResumeEngineFullStop(0);
        EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
        settings.Restore();
    }
}

TEST_F(SuspendEffectsTest, EmptyAndOutOfRangeSlotsTouchNoInstrument)
{
    BProgramContainer* empty = engine->GetContainer(5);
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->kind, BProgramContainer::kEmpty);
    engine->SuspendSlot(5);
    EXPECT_EQ(empty->suspendCount.load(), 1);
    engine->IO_ResumeEngineFullStop(5);
    for (int slot : {64, -1, 1000}) {
        engine->SuspendSlot(slot);
        engine->IO_ResumeEngineFullStop(slot >= 0 ? slot : 70);
    }
    EXPECT_EQ(g_numCalls.load(), 0);
    EXPECT_EQ(engine->GetSuspendCount(), 0) << "SuspendSlot(-1) is no engine suspension";
    EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
    EXPECT_FALSE(engine->IsProcessingSuspended());
}

} // namespace
