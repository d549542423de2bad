/*
 * Exercises a multi without an engine: filling and emptying its slots, display order, solo and
 * mute, latency, and the path from channel buffers through master and send effects to the output.
 * The fixture fixes the master options before it builds the bank, so the expected defaults are
 * known. Instruments are addressed by one index across the slots, slot times 128 plus the place in
 * the slot. The audio cases write channel buffers and flags by hand and make the rendering calls
 * through audioSide. Small local effects count their calls or hold a constant level, which makes
 * the expected samples exact.
 */
#include "Engine/Model/BBank.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectPassThrough.h"

#include "Core/BOptions.h"

#include "../InsertBusTestSupport.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"
#include "../AudioSide.h"
#include "../SendLatencyStandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class BBankTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
        if (BOptions::numCPUsUsed < 1)
            s_suiteSettings.Set(BOptions::numCPUsUsed, 1);
    }
    static void TearDownTestSuite() { s_suiteSettings.Restore(); }
    void SetUp() override {
        // The options must be set before the bank is built, because construction copies the master
        // volume and tune from them.
        settings.Set(BOptions::masterVolume, 0.7f);
        settings.Set(BOptions::masterTune, 0.5f);
        settings.Set(BOptions::soloMode, 0);
        bank = std::make_unique<BBank>(nullptr);
    }
    void TearDown() override {
        bank->Clear();
        bank.reset();
    }

    // No range check: s has to lie between 0 and kNumSlots - 1, and the container must still
    // exist, so this is not for use after Clear.
    BProgramContainer& slot(int s) { return *bank->slots[s]; }

    static inline tessora::test::SettingsRestorer s_suiteSettings;
    // Holds the overrides of a single case, apart from the suite-wide CPU count, which has to last
    // until the final case is done.
    tessora::test::SettingsRestorer settings;
    std::unique_ptr<BBank> bank;
};

TEST_F(BBankTest, FreshMultiIsEmpty) {
    EXPECT_EQ(bank->GetName(), "Empty Multi");
    EXPECT_EQ(bank->version, 0x73);
    EXPECT_FLOAT_EQ(bank->masterVolume, 0.7f);
    EXPECT_FLOAT_EQ(bank->appliedMasterVolume, 0.7f);
    EXPECT_FLOAT_EQ(bank->masterTune, 0.5f);
    EXPECT_FALSE(bank->modified);
    EXPECT_EQ(bank->voiceLimit.maxNumVoices, 1000000);
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        ASSERT_NE(bank->slots[s], nullptr);
        EXPECT_EQ(slot(s).kind, BProgramContainer::kEmpty) << s;
        EXPECT_TRUE(slot(s).programList.empty());
        // MIDI channels count from 1 and run on across the slots, so slot 0 listens on 1 and slot
        // 63 on 64.
        EXPECT_EQ(bank->midiChannels[s], s + 1);
        for (float level : bank->auxSendLevels[s])
            EXPECT_EQ(level, 0.0f);
        EXPECT_EQ(slot(s).voiceLimit.maxNumVoices, 64);
    }
    EXPECT_EQ(bank->outputConfiguration.GetNumOutputPartitions(true), 5);
    EXPECT_EQ(bank->outputConfiguration.partitions[0].GetName(), "st. 1");
    EXPECT_EQ(bank->uiInfo.editedProgramIdx, -1);
    // A channel far beyond the ten that the default partitions use still has its buffer.
    EXPECT_EQ(bank->channelBuffers[0][127].blockSize, 1024);
    EXPECT_NE(bank->channelBuffers[0][127].data, nullptr);
}

TEST_F(BBankTest, NameChangesReachConnectedReceivers) {
    std::vector<std::string> seen;
    bank->nameChanged.connect([&](const std::string& text) { seen.push_back(text); });
    bank->SetName("Strings");
    EXPECT_EQ(bank->GetName(), "Strings");
    EXPECT_EQ(seen, std::vector<std::string>{"Strings"});
}

TEST_F(BBankTest, NewProgramFillsASingleInstrumentSlot) {
    // Index 130 is 1 * 128 + 2, hence slot 1 with 2 as the entry in its program list.
    ASSERT_EQ(bank->NewProgram(130), BBank::Result::ok);
    EXPECT_TRUE(bank->modified);
    EXPECT_EQ(slot(1).kind, BProgramContainer::kSingle);
    EXPECT_EQ(slot(1).programList, std::vector<std::int16_t>{2});
    EXPECT_NE(bank->GetProgram(130), nullptr);
    EXPECT_EQ(slot(1).mixBuffers[0].numChannels, 2) << "the slot mixes into its stereo partition";
    // A taken index is refused and the list keeps its single entry; replacing an instrument is not
    // what NewProgram does.
    EXPECT_EQ(bank->NewProgram(130), BBank::Result::occupied);
    EXPECT_EQ(slot(1).programList.size(), 1u);

    ASSERT_EQ(bank->RemoveProgram(130), BBank::Result::ok);
    // A slot that became kSingle through its instrument falls back to kEmpty when that instrument
    // goes, unlike a slot created as a bank.
    EXPECT_EQ(slot(1).kind, BProgramContainer::kEmpty);
    EXPECT_TRUE(slot(1).programList.empty());
    EXPECT_EQ(bank->GetProgram(130), nullptr);
}

// The blocks visit only the slots of the occupancy mask: a slot filled behind its back would
// never sound, one emptied behind it would be read while another thread takes it apart.
TEST_F(BBankTest, OccupancyFollowsEveryChangeOfKind) {
    struct Step {
        const char* name;
        void (*change)(BBank&);
        std::uint64_t occupied;
    };
    // The steps run on one bank and build on each other, so their order matters. Bit s stands for
    // slot s: slots 3 and 7 give 8 + 128 = 136. Slot 63 needs the 64-bit one, as shifting a plain
    // int that far is undefined.
    const Step steps[] = {
        {"a fresh multi", [](BBank&) {}, 0},
        {"an instrument fills slot 3", [](BBank& b) { ASSERT_EQ(b.NewProgram(3 * BBank::kProgramsPerSlot), BBank::Result::ok); }, 1u << 3},
        {"an instrument bank in slot 7", [](BBank& b) { ASSERT_EQ(b.NewProgramContainer(7), BBank::Result::ok); }, 1u << 3 | 1u << 7},
        {"a second instrument in slot 3", [](BBank& b) { ASSERT_EQ(b.NewProgram(3 * BBank::kProgramsPerSlot + 1), BBank::Result::ok); }, 1u << 3 | 1u << 7},
        {"the first leaves", [](BBank& b) { ASSERT_EQ(b.RemoveProgram(3 * BBank::kProgramsPerSlot), BBank::Result::ok); }, 1u << 7},
        {"slot 63 filled", [](BBank& b) { ASSERT_EQ(b.NewProgram(63 * BBank::kProgramsPerSlot), BBank::Result::ok); }, std::uint64_t{1} << 63 | 1u << 7},
        {"the bank removed", [](BBank& b) { ASSERT_EQ(b.RemoveProgramContainer(7), BBank::Result::ok); }, std::uint64_t{1} << 63},
        {"a reset", [](BBank& b) { b.ResetParameters(); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*bank);
        EXPECT_EQ(bank->occupiedSlots, step.occupied);
        // Blocks pass over unused slots, so nobody would mark these as handled during a block.
        // They have to read as done and skipped already, or a thread waiting for them would find
        // unfinished work.
        for (int s = 0; s < BBank::kNumSlots; ++s)
            if (!bank->IsSlotInUse(s)) {
                EXPECT_EQ(slot(s).handlingState.load(), BProgramContainer::kDone) << s;
                EXPECT_TRUE(slot(s).skipped) << s;
            }
    }
}

TEST_F(BBankTest, InstrumentLatencyIncludesSendEffects) {
    ASSERT_EQ(bank->NewProgram(0), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgram(129), BBank::Result::ok);
    EXPECT_EQ(bank->CalculateInstrumentLatency(), 0);

    BProgram* slow = bank->GetProgram(129);
    // The buses get their channels by hand before the effects go in.
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        slow->GetInsertBus(b)->SetNumChannels(2);
    slow->GetMainBus()->SetNumChannels(2);
    tessora::test::BusInstrument::AddPassThrough(*slow->GetInsertBus(0), 0, 64);
    BParFX* par = slow->sendFXPars.Create(0);
    ASSERT_NE(par, nullptr);
    par->effectType = BParFX::typeMirrinDelay;
    slow->UpdateTemplatesSFX(true, false, true, -1);
    tessora::test::StandInWithLatency(slow->sendFX[0], 256);
    slow->UpdateTemplatesSFX(true, false, true, -1); // the send builder holds the send latency

    // The instrument at index 0 adds no latency of its own, so the result is the slow one's insert
    // plus send: 64 + 256 = 320.
    EXPECT_EQ(bank->CalculateInstrumentLatency(), 64 + 256) << "T counts the send effect";
    par->bypass = true;
    // The bypass is set in the parameters, and the update carries it to the running side before
    // the latency is read again; 320 then drops to 64.
    slow->UpdateTemplatesSFX(true, false, true, -1);
    EXPECT_EQ(bank->CalculateInstrumentLatency(), 64) << "a bypassed send effect adds nothing";
}

TEST_F(BBankTest, InstrumentBankKeepsItsKind) {
    ASSERT_EQ(bank->NewProgramContainer(3), BBank::Result::ok);
    EXPECT_EQ(slot(3).kind, BProgramContainer::kBank);
    // Index 389, place 5 in slot 3. Adding an instrument must not turn the bank into a kSingle
    // slot, which would vanish with its last instrument.
    ASSERT_EQ(bank->NewProgram(3 * 128 + 5), BBank::Result::ok);
    EXPECT_EQ(slot(3).kind, BProgramContainer::kBank);
    EXPECT_EQ(bank->NewProgramContainer(3), BBank::Result::occupied);

    ASSERT_EQ(bank->RemoveProgram(3 * 128 + 5), BBank::Result::ok);
    EXPECT_EQ(slot(3).kind, BProgramContainer::kBank) << "a bank stays a bank without instruments";

    ASSERT_EQ(bank->NewProgram(3 * 128 + 1), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgram(3 * 128 + 9), BBank::Result::ok);
    // Removing the container takes its instruments along, so both indexes read null without a
    // RemoveProgram for each.
    ASSERT_EQ(bank->RemoveProgramContainer(3), BBank::Result::ok);
    EXPECT_EQ(slot(3).kind, BProgramContainer::kEmpty);
    EXPECT_EQ(bank->GetProgram(3 * 128 + 1), nullptr);
    EXPECT_EQ(bank->GetProgram(3 * 128 + 9), nullptr);
}

TEST_F(BBankTest, ProgramIndexesOutsideTheMultiAreRejectedWithoutLeaking) {
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    // Valid indexes run from 0 to 64 * 128 - 1 = 8191, so 8192 is the first one too high. The
    // value -1 matters because -1 / 128 is 0 in C++: a check of the slot number alone would let it
    // into slot 0.
    for (int index : {-1, -128, 8192, 9000}) {
        EXPECT_EQ(bank->NewProgram(index), BBank::Result::badIndex) << index;
        EXPECT_EQ(bank->ResetProgram(index), BBank::Result::badIndex) << index;
        EXPECT_EQ(bank->RemoveProgram(index), BBank::Result::badIndex) << index;
        EXPECT_EQ(bank->GetProgram(index), nullptr);
    }
    for (int s : {-1, 64}) {
        EXPECT_EQ(bank->NewProgramContainer(s), BBank::Result::badIndex);
        EXPECT_EQ(bank->RemoveProgramContainer(s), BBank::Result::badIndex);
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before) << "no instrument built for a bad index";
    EXPECT_FALSE(bank->modified);
    // Index 5 is in range but holds nothing, and removal answers with the same code as for an
    // index outside the multi.
    EXPECT_EQ(bank->RemoveProgram(5), BBank::Result::badIndex) << "nothing at a free index";
}

TEST_F(BBankTest, RemovingInstrumentsReturnsTheirPoolBlocks) {
    // The slots' mix buffers get their channels with the first instrument and keep them.
    for (int s : {0, 7})
        slot(s).ChangeOutputPartition(bank->outputConfiguration, 0, true);
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    ASSERT_EQ(bank->NewProgram(0), BBank::Result::ok);
    // ResetProgram on a free index creates the instrument there, which makes slot 7 a kSingle slot
    // just as NewProgram would.
    ASSERT_EQ(bank->ResetProgram(7 * 128 + 3), BBank::Result::ok);
    EXPECT_EQ(slot(7).kind, BProgramContainer::kSingle);
    EXPECT_GT(BPoolMem::globalPoolMem->GetBytesInUse(), before);
    bank->RemoveProgram(0);
    bank->RemoveProgram(7 * 128 + 3);
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

TEST_F(BBankTest, ResetBringsBackTheDefaults) {
    bank->NewProgram(0);
    bank->masterVolume = 0.1f;
    bank->SetMute(0, true);
    bank->outputConfiguration.InitializeDefaults();
    bank->uiInfo.order[1][0] = 9;
    // Volume returns to the option's 0.7, not to a built-in constant, and the modified flag that
    // NewProgram raised is lowered again.
    bank->DoResetParameters();
    EXPECT_EQ(slot(0).kind, BProgramContainer::kEmpty);
    EXPECT_FLOAT_EQ(bank->masterVolume, 0.7f);
    EXPECT_EQ(bank->slotFlags[0].mute, 0);
    EXPECT_EQ(bank->outputConfiguration.GetNumOutputPartitions(true), 5);
    // Order values count within their row of 16, so the first entry of row 1 is 0 and not 16.
    EXPECT_EQ(bank->uiInfo.order[1][0], 0);
    EXPECT_FALSE(bank->modified);
}

// ---- display order ------------------------------------------------------------------------

TEST_F(BBankTest, ReorderMatrixRepair) {
    BBank::UIInfo& ui = bank->uiInfo;
    // The second 3 is a duplicate and 20 is out of range, while 6 and 7 are missing. Repair keeps
    // the first use of each valid value and puts the missing ones, in ascending order, into the
    // bad places: 6 at index 1 and 7 at index 2.
    const int broken[16] = {3, 3, 20, 0, 1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15};
    const int repaired[16] = {3, 6, 7, 0, 1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(broken), std::end(broken), ui.order[2]);
    for (int i = 0; i < 16; ++i)
        ui.order[3][i] = -5;
    ui.ValidateReorderMatrix();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ui.order[2][i], repaired[i]) << i;
        EXPECT_EQ(ui.order[3][i], i) << "garbage becomes the identity";
        // The position table is the inverse of the order table and must be rebuilt with it:
        // order[2][1] is 6, so position[2][6] is 1.
        EXPECT_EQ(ui.position[2][ui.order[2][i]], i);
    }
}

TEST_F(BBankTest, ChangeOrderMovesWithinTheRow) {
    struct Case {
        int slotInRow, target;
        std::vector<int> expected;
    };
    // An entry holds the display place of the slot at that index, and the target names the gap
    // before a place. Moving 2 to gap 5 therefore lands on place 4, and slots 3 and 4 close up to
    // 2 and 3. Moving 4 to gap 5 changes nothing, because it already stands right before it.
    const Case cases[] = {
        {2, 5, {0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {5, 2, {0, 1, 3, 4, 5, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        // Each case starts from the identity order; otherwise the moves would pile up.
        bank->uiInfo.Reset();
        bank->uiInfo.ChangeOrder(0, c.slotInRow, c.target);
        EXPECT_EQ(std::vector<int>(bank->uiInfo.order[0], bank->uiInfo.order[0] + 16), c.expected)
            << c.slotInRow << " -> " << c.target;
    }
}

// ---- solo and mute ------------------------------------------------------------------------

TEST_F(BBankTest, ExclusiveSoloClearsOnlyOtherSlotsInUse) {
    bank->NewProgram(3 * 128);
    bank->NewProgram(7 * 128);
    bank->slotFlags[7].solo = 1;
    bank->slotFlags[9].solo = 1; // empty slot
    bank->SetSolo(3, true);
    EXPECT_EQ(bank->slotFlags[3].solo, 1);
    EXPECT_EQ(bank->slotFlags[7].solo, 0);
    EXPECT_EQ(bank->slotFlags[9].solo, 1);

    // With mode 0 a new solo ends those of the other used slots; with mode 1 they remain.
    BOptions::soloMode = 1;
    bank->SetSolo(7, true);
    EXPECT_EQ(bank->slotFlags[3].solo, 1) << "several solos allowed";
}

TEST_F(BBankTest, SoloOverridesMuteAndSilencesTheOthers) {
    for (int s : {0, 1, 2})
        bank->NewProgram(s * 128);
    bank->slotFlags[5].effectiveMute = 1; // empty slot keeps its flag
    bank->SetMute(1, true);
    EXPECT_EQ(bank->slotFlags[0].effectiveMute, 0);
    EXPECT_EQ(bank->slotFlags[1].effectiveMute, 1);
    EXPECT_EQ(bank->slotFlags[2].effectiveMute, 0);

    // While a slot in use is soloed, the effective mute follows solo alone: slot 1 plays despite
    // its own mute, and slots 0 and 2 fall silent without having one.
    bank->SetSolo(1, true);
    EXPECT_EQ(bank->slotFlags[0].effectiveMute, 1);
    EXPECT_EQ(bank->slotFlags[1].effectiveMute, 0) << "a soloed slot plays even when muted";
    EXPECT_EQ(bank->slotFlags[2].effectiveMute, 1);
    EXPECT_EQ(bank->slotFlags[5].effectiveMute, 1);

    // The user's mute flag was kept apart from the effective one, so ending the solo brings slot
    // 1's mute back and frees the others.
    bank->SetSolo(1, false);
    EXPECT_EQ(bank->slotFlags[0].effectiveMute, 0);
    EXPECT_EQ(bank->slotFlags[1].effectiveMute, 1);
    EXPECT_EQ(bank->slotFlags[5].effectiveMute, 1);
}

// ---- audio path ---------------------------------------------------------------------------

TEST_F(BBankTest, CopyToOutputAlignsPartitionsWithDifferentLatencies) {
    // A master effect of 512 frames latency in partition 1 delays partition 0 by as much.
    BOutputConfiguration& config = bank->outputConfiguration;
    config.partitions[1].fx[0].effectType = BParFX::typeCompressor;
    // The first update creates the effect object from the chosen type. Only then can a latency be
    // set on it, and a second update is needed to work out the partition latency from it.
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    auto* effect = dynamic_cast<BEffectPassThrough*>(config.partitions[1].templateObjects[0].object);
    ASSERT_NE(effect, nullptr);
    effect->SetLatency(512);
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    ASSERT_EQ(bank->partitionLatency, 512);

    // Eight blocks of 256 frames make 2048, and the delay of 512 spans two blocks, so the delay
    // line has to carry samples from one call to the next.
    constexpr int kFrames = 256;
    std::vector<float> fast, slow;
    for (int block = 0; block < 8; ++block) {
        // Channels 0 and 2 are the first channels of partitions 0 and 1. Both get the same ramp,
        // which starts at 1 and goes on across blocks, so each sample is unique and differs from
        // the silence of the delay.
        for (int ch : {0, 2}) {
            float* buf = bank->channelBuffers[0][ch].data;
            for (int i = 0; i < kFrames; ++i)
                buf[i] = static_cast<float>(block * kFrames + i + 1);
        }
        float out0[kFrames], out2[kFrames];
        audioSide([&] { bank->CopyToOutput(0, out0, kFrames, true); });
        audioSide([&] { bank->CopyToOutput(2, out2, kFrames, true); });
        fast.insert(fast.end(), out0, out0 + kFrames);
        slow.insert(slow.end(), out2, out2 + kFrames);
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(fast[i], 0.0f) << i;
    // Only the copy runs here, not the effect, so the slow channel carries the plain ramp:
    // fast[512] must equal slow[0], which is 1.
    for (std::size_t i = 512; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], slow[i - 512]) << "partition 0 is delayed by exactly 512 frames, at " << i;
    EXPECT_EQ(slow[0], 1.0f) << "the slowest partition is not delayed";
}

TEST_F(BBankTest, CopyToOutputAddsAndIgnoresChannelsBeyondThePartitions) {
    float* src = bank->channelBuffers[0][1].data;
    for (int i = 0; i < 16; ++i)
        src[i] = 2.0f;
    float out[16];
    std::fill(std::begin(out), std::end(out), 1.0f);
    // With false the samples are added to what the caller's buffer holds, 1 + 2 = 3; with true
    // they replace it.
    audioSide([&] { bank->CopyToOutput(1, out, 16, false); });
    EXPECT_EQ(out[0], 3.0f);
    std::fill(std::begin(out), std::end(out), 1.0f);
    // Channel 10 is the first one past the partitions. Even the replacing mode leaves the caller's
    // buffer untouched there instead of clearing it.
    audioSide([&] { bank->CopyToOutput(10, out, 16, true); });  // minimum stereo has 10 channels
    audioSide([&] { bank->CopyToOutput(500, out, 16, true); });
    EXPECT_EQ(out[0], 1.0f);
}

// A reverb-like effect: keeps reporting signal for `tailBlocks` blocks after its input stops.
class TailEffect : public BEffectBase {
public:
    explicit TailEffect(int tail) : tailBlocks(tail) {}
    void Process(BProcessData&, bool) override {
        // Input reloads the countdown and each block without input takes one off. With a tail of 2
        // the values after one block with input and two without are 2, 1 and 0, so the signal ends
        // with the second silent block.
        remaining = hasSignal ? tailBlocks : remaining - 1;
        ++processed;
    }
    bool GetHasSignal() const override { return hasSignal || remaining > 0; }
    void onSuspend() override { ++suspended; }

    int tailBlocks;
    int remaining = 0;
    int processed = 0;
    int suspended = 0;
};

TEST_F(BBankTest, MasterEffectTailKeepsThePartitionActive) {
    OutputPartition& partition = bank->outputConfiguration.partitions[0];
    auto* effect = partition.processingObjects[0].Create<TailEffect>(2);
    ASSERT_NE(effect, nullptr);
    partition.processingObjects[0].active = true;
    BProcessData processData;

    // Valid frames on the partition's channel tell the effects that there is input; setting them
    // to 0 later is how the input stops.
    bank->channelBuffers[0][0].validFrames = 256;
    bank->partitionActive[0] = true;
    audioSide([&] { bank->ApplyInsertFX(processData, 0, 256); });
    EXPECT_TRUE(bank->partitionActive[0]);

    bank->channelBuffers[0][0].validFrames = 0; // input stops
    audioSide([&] { bank->ApplyInsertFX(processData, 0, 256); });
    EXPECT_TRUE(bank->partitionActive[0]) << "tail still sounding";
    audioSide([&] { bank->ApplyInsertFX(processData, 0, 256); });
    EXPECT_FALSE(bank->partitionActive[0]) << "tail finished";
    EXPECT_EQ(effect->suspended, 1);
    audioSide([&] { bank->ApplyInsertFX(processData, 0, 256); });
    // The three calls so far were processed, and the fourth finds the partition inactive and adds
    // nothing. The effect is suspended once, when its tail ends.
    EXPECT_EQ(effect->processed, 3) << "an inactive partition runs no effects";
}

} // namespace

namespace {

// A send effect that keeps what it is told: its output buffer holds `level` on two channels.
class SendEffect : public BEffectBase {
public:
    // Process does nothing, so the level written here stays in the output buffer and can be mixed
    // in again by a later call.
    SendEffect(int destination, float level, bool signal) {
        outputDestination = destination;
        outputBuffer.SetNumChannels(2);
        outputBuffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
        for (int c = 0; c < 2; ++c)
            std::fill_n(outputBuffer.GetChannel(c), EngineConfig::kMaxBlockFrames, level);
        hasSignal = signal;
    }
    void Process(BProcessData&, bool) override {}
    void onSuspend() override { ++suspended; }

    int suspended = 0;
};

SendEffect* putSend(BProgram& program, int slot, bool running, int destination, float level, bool signal = true) {
    auto* effect = BPoolNew<SendEffect>(destination, level, signal);
    // The send array holds the template objects first and the running objects kNumSendSlots
    // further on, so one slot number can have an entry in each half.
    BProgram::SendFXEntry& entry = program.sendFX[(running ? BProgram::kNumSendSlots : 0) + slot];
    entry = BProgram::SendFXEntry{effect, sizeof(SendEffect), true};
    return effect;
}

// Not an effect: a master slot holding one runs nothing.
class PlainObject : public BSoundObj {
public:
    void Process(BProcessData&, bool) override { ++processed; }
    int processed = 0;
};

// Used in two partitions and next to TailEffect, so that an effect class comes back after a
// different one has run.
class CountingEffect : public BEffectBase {
public:
    void Process(BProcessData&, bool) override { ++processed; }
    int processed = 0;
};

} // namespace

// Sends into aux partitions land on the partition's channels at the instrument's volume; a slot's
// running object is the one that sends, a silent send is suspended, a send that returns into the
// instrument is left for the instrument's own mix.
TEST_F(BBankTest, SendsIntoAuxPartitionsReachTheirChannelsAtTheInstrumentVolume) {
    ASSERT_EQ(bank->NewProgram(0), BBank::Result::ok);
    BProgram* program = bank->GetProgram(0);
    ASSERT_NE(program, nullptr);
    program->SetNumChannels(2);
    program->volume = 0.5f;
    // Default layout: partition 1 returns aux 0 on channels 2-3, 2 aux 1 on 4-5, 3 aux 2 on 6-7, 4 aux 3 on 8-9.
    SendEffect* toAux1 = putSend(*program, 1, false, 1, 0.5f);
    SendEffect* templ = putSend(*program, 4, false, 3, 4.0f);
    // Slot 4 has both objects. The template would put 4.0 * 0.5 = 2 on channels 8 and 9, so a
    // wrong choice shows in the untouched partition 4 as well as on channels 2 and 3.
    SendEffect* running = putSend(*program, 4, true, 0, 1.0f);
    SendEffect* silent = putSend(*program, 6, false, 2, 1.0f, false);
    SendEffect* returning = putSend(*program, 7, false, -1, 1.0f);
    std::fill(std::begin(bank->partitionActive), std::end(bank->partitionActive), false);
    // No valid frames but old samples in place: the first send has to overwrite them. Adding would
    // give 9.5 on channel 2 instead of 1.0 * 0.5 = 0.5.
    for (int ch = 0; ch < 10; ++ch) {
        bank->channelBuffers[0][ch].validFrames = 0;
        std::fill_n(bank->channelBuffers[0][ch].GetChannel(0), 64, 9.0f); // stale
    }

    audioSide([&] { bank->MixInSendFX(0, program, 64); });

    // Reads the last of the 64 frames, so a mix that stops short is noticed.
    const auto sample = [&](int ch) { return bank->channelBuffers[0][ch].GetChannel(0)[63]; };
    EXPECT_EQ(sample(2), 0.5f);
    EXPECT_EQ(sample(3), 0.5f);
    EXPECT_EQ(sample(4), 0.25f);
    EXPECT_EQ(sample(5), 0.25f);
    for (int ch : {2, 3, 4, 5})
        EXPECT_EQ(bank->channelBuffers[0][ch].validFrames, 64) << ch;
    for (int ch : {6, 7, 8, 9}) {
        EXPECT_EQ(bank->channelBuffers[0][ch].validFrames, 0) << ch;
        EXPECT_EQ(sample(ch), 9.0f) << ch;
    }
    EXPECT_TRUE(bank->partitionActive[1]);
    EXPECT_TRUE(bank->partitionActive[2]);
    EXPECT_FALSE(bank->partitionActive[3]);
    EXPECT_FALSE(bank->partitionActive[4]);
    // Mixing a send in uses up its signal flag, so the same block is not sent twice; the flag must
    // be raised again before the next call.
    EXPECT_FALSE(toAux1->hasSignal);
    EXPECT_FALSE(running->hasSignal);
    EXPECT_TRUE(templ->hasSignal) << "the template stays idle while its running object sends";
    EXPECT_EQ(silent->suspended, 1);
    EXPECT_TRUE(returning->hasSignal);
    EXPECT_EQ(returning->suspended, 0);

    // A second send into the same partition adds.
    toAux1->hasSignal = true;
    // The running object of slot 4 now goes to aux 1 too. Channel 4 still has 64 valid frames with
    // 0.25, so both sends add to it: 0.25 + 0.25 + 0.5 = 1.
    running->outputDestination = 1;
    running->hasSignal = true;
    audioSide([&] { bank->MixInSendFX(0, program, 64); });
    EXPECT_EQ(sample(4), 0.25f + 0.25f + 0.5f);
}

// Master slots run their effects in every block, whatever mix of effect classes the partitions
// hold and however often a class comes back; an object that is not an effect never runs.
TEST_F(BBankTest, MasterSlotsRunEveryEffectBlockAfterBlockAndNothingElse) {
    OutputPartition& first = bank->outputConfiguration.partitions[0];
    OutputPartition& second = bank->outputConfiguration.partitions[1];
    auto* plain = first.processingObjects[0].Create<PlainObject>();
    auto* tail = first.processingObjects[1].Create<TailEffect>(0);
    auto* counting = first.processingObjects[2].Create<CountingEffect>();
    // This one sits among the template objects, with no processing object created beside it, and
    // is expected to run all the same.
    auto* again = second.templateObjects[3].Create<CountingEffect>();
    ASSERT_TRUE(plain != nullptr && tail != nullptr && counting != nullptr && again != nullptr);
    for (int i : {0, 1, 2})
        first.processingObjects[i].active = true;
    second.templateObjects[3].active = true;
    BProcessData processData;

    for (int block = 0; block < 3; ++block) {
        for (int p : {0, 1}) {
            bank->channelBuffers[0][2 * p].validFrames = 64;
            // Raised again for every block, so that the outcome of the previous one cannot keep
            // the effects from running.
            bank->partitionActive[p] = true;
            audioSide([&] { bank->ApplyInsertFX(processData, p, 64); });
        }
    }
    EXPECT_EQ(plain->processed, 0);
    EXPECT_EQ(tail->processed, 3);
    EXPECT_EQ(counting->processed, 3);
    EXPECT_EQ(again->processed, 3);
    // Effects work in place on the partition's own channels: partition 0 uses 0 and 1, partition 1
    // uses 2 and 3, for source and destination alike.
    EXPECT_EQ(counting->GetSourceBuffer(1), bank->channelBuffers[0][1].GetChannel(0));
    EXPECT_EQ(again->GetSourceBuffer(0), bank->channelBuffers[0][2].GetChannel(0));
    EXPECT_EQ(again->GetDestBuffer(1), bank->channelBuffers[0][3].GetChannel(0));
}
