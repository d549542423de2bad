// A script from its text to its run: compiled by the engine's compiler, bound to an instrument,
// and driven by MIDI bytes through the engine's intake and event runs, which run under the
// real-time guard as on the audio thread.

#include "../AudioSide.h"
#include "../EngineTestFixture.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kController = 0xB0;
constexpr int kScriptSlot = 0;
constexpr int kBlock = 64;

const char kScript[] = R"(
{ counts what reaches the script and when a note's wait ends }
on init
    declare $notes := 0
    declare $afterWait := 0
    declare $released := 0
    declare $lastController := -1
end on

on note
    inc($notes)
    wait(500000)
    $afterWait := $EVENT_NOTE
end on

on release
    $released := $EVENT_NOTE
end on

on controller
    $lastController := %CC[$CC_NUM]
end on
)";

class ScriptCompileEndToEnd : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        for (auto& setting : engine->GetBank()->midiChannels)
            setting = 0; // every channel
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
    }

    int Value(const char* name)
    {
        const int id = parser->LookupVariable(name);
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValue(id, -1, value)) << name;
        return value;
    }

    // One host block: the messages at their frames, the commit, then one sub-block.
    void Block(std::initializer_list<std::array<int, 4>> messages = {})
    {
        audioSide([&] {
            for (const auto& [status, data1, data2, frame] : messages)
                engine->ReceiveMIDI(status, data1, data2, 0, std::int64_t{frame} * 1024, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
            engine->RunMIDIInEvents(kBlock);
            engine->RunEvents(kBlock);
        });
        blockStart += kBlock;
    }

    BScriptParser* parser = nullptr;
    std::int64_t blockStart = 0; // the frame at which the next block starts
};

TEST_F(ScriptCompileEndToEnd, NoteReleaseAndControllerCallbacksRunFromMIDIBytes)
{
    ASSERT_EQ(parser->ReadScript(kScript, false, false), 0);
    ASSERT_EQ(parser->GetFirstErrorLine(), -1) << parser->GetErrorText();
    for (int kind : {MPrsCallback::kInit, MPrsCallback::kNote, MPrsCallback::kRelease, MPrsCallback::kController})
        ASSERT_NE(parser->GetFirstCallback(kind), nullptr) << kind;
    ASSERT_EQ(parser->RunCallback(MPrsCallback::kInit, nullptr), static_cast<int>(BScriptParser::kRunToEnd));
    EXPECT_EQ(Value("$lastController"), -1);

    constexpr int kNoteFrame = 10;
    Block({{kNoteOn, 60, 100, kNoteFrame}});
    EXPECT_EQ(Value("$notes"), 1);
    EXPECT_EQ(Value("$afterWait"), 0) << "suspended in its wait";
    BNoteEvent* note = engine->noteEvents.First();
    ASSERT_NE(note, nullptr);

    // 500 ms at 44.1 kHz: the statement after the wait runs at frame kNoteFrame + 22050, with the
    // note's time set to that frame.
    constexpr std::int64_t kResumeFrame = kNoteFrame + 22050;
    while (blockStart + kBlock <= kResumeFrame) {
        Block();
        ASSERT_EQ(Value("$afterWait"), 0) << "resumed early, in the block from frame " << blockStart - kBlock;
    }
    const std::int64_t resumeBlock = blockStart;
    Block();
    EXPECT_EQ(Value("$afterWait"), 60);
    EXPECT_EQ(resumeBlock + note->time / 1024, kResumeFrame);

    Block({{kController, 1, 77, 3}});
    EXPECT_EQ(Value("$lastController"), 77);
    Block({{kNoteOff, 60, 0, 5}});
    EXPECT_EQ(Value("$released"), 60);
    EXPECT_EQ(Value("$notes"), 1);
}

} // namespace
