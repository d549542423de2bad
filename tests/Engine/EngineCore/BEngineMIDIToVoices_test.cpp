// From MIDI to voices: messages received in a host block pass through intake, the MIDI-in run
// and the timed-event run of each sub-block, and start voices in the zones they reach.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"

#include "../AudioSide.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;

// The zoned instrument with a zone on keys 60..64 in each of its two groups.
class MIDIToVoicesTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        addZone(0, 60, 64);
        addZone(1, 60, 64);
    }

    // One host block as the instrument interface delivers it: every message at its frame, the
    // commit, then the sub-block runs.
    struct Message {
        int status;
        int data1;
        int data2;
        int frame;
    };
    void HostBlock(const std::vector<Message>& messages, const std::vector<int>& subBlocks)
    {
        int sameFrame = 0;
        int lastFrame = -1;
        for (const Message& m : messages) {
            sameFrame = m.frame == lastFrame ? sameFrame + 1 : 0;
            lastFrame = m.frame;
            engine->ReceiveMIDI(m.status, m.data1, m.data2, 0, std::int64_t{m.frame} * 1024 + sameFrame, -1, -1);
        }
        engine->CommitReceivedMIDI(-1, -1);
        for (int frames : subBlocks) {
            audioSide([&] {
                engine->RunMIDIInEvents(frames);
                engine->RunEvents(frames);
            });
        }
    }
    // The voices in the pool, oldest first.
    std::vector<const BVoice*> Voices() const
    {
        std::vector<const BVoice*> out;
        for (const BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            out.push_back(v);
        return out;
    }

};

TEST_F(MIDIToVoicesTest, ANoteOnStartsAVoiceInEveryZoneOfItsKeyAtItsFrame)
{
    HostBlock({{kNoteOn, 62, 100, 10}}, {64});
    const auto voices = Voices();
    ASSERT_EQ(voices.size(), 2u);
    for (const BVoice* v : voices) {
        EXPECT_EQ(v->note, 62);
        EXPECT_EQ(v->velocity, 100);
        EXPECT_EQ(v->startFrame, 10u);
        ASSERT_NE(v->noteEvent, nullptr);
        EXPECT_EQ(v->noteEvent, voices[0]->noteEvent);
    }
    EXPECT_EQ(voices[0]->noteEvent->voiceCount, 2);
    EXPECT_NE(voices[0]->groupIdx, voices[1]->groupIdx);
}

// A note later than the first sub-block waits and starts at its offset in the sub-block it
// falls into.
TEST_F(MIDIToVoicesTest, ANoteBeyondTheFirstSubBlockStartsInTheOneItFallsInto)
{
    HostBlock({{kNoteOn, 61, 90, 100}}, {64});
    EXPECT_TRUE(Voices().empty());
    audioSide([&] {
        engine->RunMIDIInEvents(64);
        engine->RunEvents(64);
    });
    const auto voices = Voices();
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0]->startFrame, 36u);
}

TEST_F(MIDIToVoicesTest, ANoteOnOfVelocityZeroReleasesTheNoteWithVelocity100)
{
    HostBlock({{kNoteOn, 62, 100, 0}}, {64});
    ASSERT_EQ(engine->noteEvents.Count(), 1);
    BNoteEvent* note = engine->noteEvents.First();
    HostBlock({{kNoteOn, 62, 0, 5}}, {64});
    EXPECT_EQ(note->releaseVelocity, 100);
    EXPECT_EQ(note->flags & BNoteEvent::kSounding, 0);
}

// Two values of one controller in a block: the last one reaches the channel state that scripts
// read, in the sub-block of its frame.
TEST_F(MIDIToVoicesTest, ControllersArriveCoalescedInTheChannelState)
{
    HostBlock({{kController | 2, 7, 20, 3}, {kController | 2, 7, 99, 80}}, {64});
    EXPECT_EQ(engine->midiChannelState[2].controllers[7], 0);
    audioSide([&] {
        engine->RunMIDIInEvents(64);
        engine->RunEvents(64);
    });
    EXPECT_EQ(engine->midiChannelState[2].controllers[7], 99);
    EXPECT_EQ(engine->controllerEvents.Count(), 0);
}

// Omni, the slot's channel and a group listening on its own channel decide which notes play.
TEST_F(MIDIToVoicesTest, RoutingByTheSlotsChannelAndTheGroupsOwnChannel)
{
    struct Case {
        const char* name;
        int slotSetting;  // 0 omni, n = channel index n - 1
        int groupSetting; // group 1's own setting; -1 follows the slot
        int channel;      // MIDI channel of the message (port 0)
        std::size_t voices;
    };
    const Case cases[] = {
        {"omni slot", 0, -1, 7, 2},
        {"the slot's channel", 3, -1, 2, 2},
        {"another channel", 3, -1, 4, 0},
        {"a group listening on the channel", 3, 5, 4, 1},
    };
    int key = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bank->midiChannels[0] = static_cast<std::int16_t>(c.slotSetting);
        program->GetGroup(1)->midiChannel = static_cast<std::int16_t>(c.groupSetting);
        program->UpdateGroupMIDIChannels();
        const std::size_t before = Voices().size();
        HostBlock({{kNoteOn | c.channel, key++, 100, 0}}, {64});
        EXPECT_EQ(Voices().size() - before, c.voices);
    }
}

} // namespace
