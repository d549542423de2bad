// The table position the editor shows: which playing voice's copy of a modulator answers for a
// target slot, what answers when none does, and that the walk runs as a job of the audio side.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../SlotModulator.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kMod = 5;

// Three target slots; notes which thread asks for the target count (through a pointer, which a
// voice's byte copy keeps).
class TableModulator : public tessora::test::SlotModulator<3> {
public:
    int GetNumTargets() const noexcept override
    {
        if (askedOn != nullptr)
            *askedOn = std::this_thread::get_id();
        return SlotModulator<3>::GetNumTargets();
    }
    std::thread::id* askedOn = nullptr;
};

// Zones on keys 60..64 in groups 0 and 1, whose modulator kMod is a three-slot template. The
// templates' slots hold a table position no voice has, so that only a voice's copy can answer.
class ModTableTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        addZone(0, 60, 64);
        addZone(1, 60, 64);
        for (int g = 0; g < 2; ++g) {
            auto* templ = program->GetGroup(g)->modTemplates[kMod].Create<TableModulator>();
            ASSERT_NE(templ, nullptr);
            program->GetGroup(g)->modTemplates[kMod].active = true; // published: voices copy it
            templ->askedOn = &askedOn;
            for (BModTargetWithParser& slot : templ->slots)
                slot.program.lastTableInput = 0.9f;
        }
    }

    void Play(int key)
    {
        engine->ReceiveMIDI(kNoteOn, key, 100, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
        audioSide([&] {
            engine->RunMIDIInEvents(64);
            engine->RunEvents(64);
        });
    }
    // The voices of a group, oldest first.
    std::vector<BVoice*> VoicesOf(int group) const
    {
        std::vector<BVoice*> out;
        for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            if (v->groupIdx == group)
                out.push_back(v);
        return out;
    }
    // A voice's copy of modulator kMod, with slot i at table position first + i * step.
    static TableModulator* CopyIn(BVoice* voice, float first, float step)
    {
        auto* copy = dynamic_cast<TableModulator*>(voice->objects[kMod]);
        EXPECT_NE(copy, nullptr);
        EXPECT_NE(static_cast<const void*>(copy), static_cast<const void*>(voice->templates[kMod]));
        if (copy != nullptr)
            for (int i = 0; i < 3; ++i)
                copy->slots[i].program.lastTableInput = first + static_cast<float>(i) * step;
        return copy;
    }

    std::thread::id askedOn;
};

TEST_F(ModTableTest, APlayingVoicesCopyAnswersForItsProgramGroupModulatorAndSlot)
{
    Play(60);
    ASSERT_EQ(VoicesOf(0).size(), 1u);
    ASSERT_EQ(VoicesOf(1).size(), 1u);
    CopyIn(VoicesOf(0)[0], 0.125f, 0.125f);
    CopyIn(VoicesOf(1)[0], 0.5f, 0.25f);

    struct Case {
        const char* name;
        int program, group, mod, target;
        float expected;
    };
    const Case cases[] = {
        {"first slot", 0, 0, kMod, 0, 0.125f},
        {"last slot", 0, 0, kMod, 2, 0.375f},
        {"the other group's voice", 0, 1, kMod, 1, 0.75f},
        {"slot past the modulator's targets", 0, 0, kMod, 3, -1.0f},
        {"negative slot", 0, 0, kMod, -1, -1.0f},
        {"modulator the voice has none of", 0, 0, kMod + 1, 0, -1.0f},
        {"group without voices", 0, 2, kMod, 0, -1.0f},
        {"negative group", 0, -1, kMod, 0, -1.0f},
        {"program without voices", 1, 0, kMod, 0, -1.0f},
        {"negative program", -1, 0, kMod, 0, -1.0f},
        {"negative modulator", 0, 0, -1, 0, -1.0f},
        {"modulator past the voice's", 0, 0, BVoice::kNumModSlots, 0, -1.0f},
        {"far modulator", 0, 0, 1 << 20, 0, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine->IO_GetModTableInVal(c.program, c.group, c.mod, c.target), c.expected);
    }
}

TEST_F(ModTableTest, TheFirstActiveVoiceWithEnoughTargetsAnswers)
{
    Play(60);
    Play(62);
    const std::vector<BVoice*> voices = VoicesOf(0);
    ASSERT_EQ(voices.size(), 2u);
    BVoice& older = *voices[0];
    CopyIn(&older, 0.25f, 0.0f);
    CopyIn(voices[1], 0.75f, 0.0f);
    EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 2), 0.25f) << "the older voice comes first";

    // A copy with fewer targets than the slot asked for leaves the answer to the next voice.
    tessora::test::SlotModulator<1> oneTarget;
    oneTarget.slots[0].program.lastTableInput = 0.0625f;
    BSoundObj* held = older.objects[kMod];
    older.objects[kMod] = &oneTarget;
    EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 0), 0.0625f);
    EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 1), 0.75f);
    older.objects[kMod] = nullptr;
    EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 0), 0.75f) << "a voice without the modulator";
    older.objects[kMod] = held;

    older.active = false;
    EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 0), 0.75f) << "an inactive voice does not count";
    older.active = true;
}

TEST_F(ModTableTest, TheWalkRunsOnTheAudioThreadWhileItRuns)
{
    Play(60);
    CopyIn(VoicesOf(0)[0], 0.5f, 0.125f);
    {
        // Blocks without rendering, so the voice stays as it is; the jobs run between them.
        tessora::test::AudioThreadRunner audio(*engine->GetJobManager());
        EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 1), 0.625f);
        EXPECT_EQ(askedOn, audio.Id());
    }
    EXPECT_EQ(engine->IO_GetModTableInVal(0, 0, kMod, 2), 0.75f);
    EXPECT_EQ(askedOn, std::this_thread::get_id()) << "without an audio thread the caller runs it";
}

} // namespace
