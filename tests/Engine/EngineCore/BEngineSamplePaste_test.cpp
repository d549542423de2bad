// The wave edit selection and the paste of a copied sample into the edited one, through a real
// engine, WAV files in a temporary folder and the process-local clipboard: the pasted frames
// replace the selection or go in at the cursor, a sample of another format is pasted only when
// the user agrees, and undo gives back the old file.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Samples/BZoneSampleUndo.h"
#include "gp/Message.h"
#include "uia/ClipBoard.h"

#include "../EngineTestFixture.h"
#include "../WaveZoneTest.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tessora::test {
namespace {

// Both lengths stay far below 30000, the number of frames after which waveValue repeats, so each
// frame of a test file has a value of its own and a paste that is off by one frame shows. Frame
// 811 already wraps: 811 * 37 = 30007, which gives 7 / 32768.
constexpr int kFrames = 2000;
constexpr int kClipFrames = 100;

// Frame i of monoWave16 as the sample reads it.
float waveValue(int i) { return static_cast<float>((i * 37) % 30000) / 32768.0f; }

// A 24-bit mono RIFF/WAVE file of silence.
std::string monoWave24(int frames, unsigned rate)
{
    std::string s;
    // Appends the low `bytes` bytes of v, lowest first, as RIFF wants its numbers: put(16, 4) adds
    // 10 00 00 00 in hex.
    auto put = [&s](unsigned v, int bytes) {
        for (int b = 0; b < bytes; ++b)
            s += char((v >> (8 * b)) & 0xFF);
    };
    // Three bytes a frame: 100 frames make 300 bytes. The size is even, so the data chunk needs no
    // pad byte; an odd frame count would call for one.
    const unsigned data = static_cast<unsigned>(frames) * 3;
    s += "RIFF";
    // The RIFF size leaves out its own eight header bytes: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36, so 100 frames give 336.
    put(36 + data, 4);
    s += "WAVEfmt ";
    put(16, 4);
    // Format tag 1 is integer PCM; the equal line after it is the channel count.
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 3, 4);
    put(3, 2);
    put(24, 2);
    s += "data";
    put(data, 4);
    return s + std::string(data, '\0');
}

// Every test starts with a 2000-frame sample in zone 0, an empty clipboard and message boxes that
// answer themselves. Clips arrive through further zones, so zone 0 stays the paste target
// throughout.
class EditedSamplePaste : public WaveZoneTest<OneInstrumentEngineTest> {
protected:
    void SetUpInstrument() override
    {
        WaveZoneTest::SetUpInstrument();
        using Message = OV::GP::Message;
        // No box waits for a user: the text is recorded, an OK/Cancel question gets `answer`, and
        // other kinds get their default button. Tests can thus count the questions and choose the
        // reply.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType type, Message::eButton def,
                                               Message::eIcon, const char*) {
            messages.emplace_back(text.data(), text.size());
            return type == Message::eTypeOKCancel ? answer : def;
        };
        // The clipboard is shared by the whole process, so it is emptied before and after each
        // test; a sample left by one would make the empty-clipboard case of another paste
        // something.
        OV::UIA::ClipBoard::clear();
        addWaveZone(0, "edited.wav", kFrames);
    }
    void TearDownInstrument() override
    {
        OV::UIA::ClipBoard::clear();
        WaveZoneTest::TearDownInstrument();
    }

    BZone& edited() { return *program->GetZone(0); }
    // Puts a sample of `file` on the clipboard through a second zone's copy command.
    void copyOf(const BFileName& file)
    {
        // The new zone is the last one, hence the index below. A failed assertion leaves only this
        // helper, not the calling test.
        addWaveZone(0, file);
        ASSERT_TRUE(engine->IO_CopyEditedSampleToClipBoard(0, program->GetNumZones() - 1));
    }
    void select(int start, int length, int cursor = 0)
    {
        // The start goes first because the length is limited by the room behind it: with an old
        // start of 1900, a length of 300 set first would be cut to 100.
        engine->IO_SetSelectionStart(0, 0, start, false);
        engine->IO_SetSelectionLength(0, 0, length, false);
        engine->IO_SetSelectionCursor(0, 0, cursor, false);
    }
    float frameOf(int frame)
    {
        // No wave value is negative, so a read that fails without writing cannot pass for a real
        // frame.
        float v = -1.0f;
        EXPECT_TRUE(edited().GetSample()->GetFrameRegionF32(frame, frame + 1, 0, 1, &v));
        return v;
    }
    std::string fileOf() { return edited().GetSample()->fileName.getOSPath(); }

    ScopedHome home; // the dispensable list goes here
    OV::GP::Message::eButton answer = OV::GP::Message::eButtonOK;
};

TEST_F(EditedSamplePaste, SelectionStaysInsideTheSampleAndSnapsToSlices)
{
    // 1500 + 800 passes the end at 2000, so 500 frames remain. The cursor may stand at 2000, one
    // past the last frame, which is where an append happens.
    select(1500, 800, 5000);
    EXPECT_EQ(engine->IO_GetSelectionStart(0, 0), 1500);
    EXPECT_EQ(engine->IO_GetSelectionLength(0, 0), kFrames - 1500);
    EXPECT_EQ(engine->IO_GetSelectionCursor(0, 0), kFrames);
    engine->IO_SetSelectionStart(0, 0, -20, false);
    EXPECT_EQ(engine->IO_GetSelectionStart(0, 0), 0);
    engine->IO_SetSelectionStart(0, 0, 1900, false);
    EXPECT_EQ(engine->IO_GetSelectionLength(0, 0), 100) << "a later start shortens the selection to the sample";
    engine->IO_SetSelectionLength(0, 0, -5, false);
    EXPECT_EQ(engine->IO_GetSelectionLength(0, 0), 0);

    BZone& zone = edited();
    zone.gridMode = BZone::gridModeAuto;
    select(100, 50, 10);
    engine->IO_SetSelectionStart(0, 0, 700, true);
    EXPECT_EQ(engine->IO_GetSelectionStart(0, 0), 100) << "a grid without slices writes nothing";

    BSliceEntry slices[3];
    slices[0].position = 0;
    slices[1].position = 400;
    slices[2].position = 1200;
    ASSERT_TRUE(zone.sampleInfo.SetSliceList(kFrames, slices, 3));
    // Snapping takes the nearest slice: 700 is 300 from 400 but 500 from 1200.
    engine->IO_SetSelectionStart(0, 0, 700, true);
    EXPECT_EQ(engine->IO_GetSelectionStart(0, 0), 400);
    // The end is what snaps, not the length: 400 + 500 = 900 lies nearer to 1200 than to 400, so
    // the length becomes 1200 - 400.
    engine->IO_SetSelectionLength(0, 0, 500, true);
    EXPECT_EQ(engine->IO_GetSelectionLength(0, 0), 800) << "the end snaps to 1200";
    engine->IO_SetSelectionCursor(0, 0, 1000, true);
    EXPECT_EQ(engine->IO_GetSelectionCursor(0, 0), 1200);
    engine->IO_SetSelectionCursor(0, 0, 1000, false);
    EXPECT_EQ(engine->IO_GetSelectionCursor(0, 0), 1000);

    EXPECT_EQ(engine->IO_GetSelectionStart(0, 9), 0) << "no such zone";
    engine->IO_SetSelectionStart(0, 9, 10, false); // ignored
}

TEST_F(EditedSamplePaste, CopiedSampleReplacesTheSelectionOrGoesInAtTheCursor)
{
    // `at` is the first pasted frame and `frames` the total afterwards. In the first row 2000 -
    // 300 + 100 = 1800, and the cursor at 1700 has no say because a selection exists.
    struct Row {
        const char* name;
        int start, length, cursor;
        int at, frames;
    };
    const Row rows[] = {
        {"a selection is replaced", 500, 300, 1700, 500, kFrames - 300 + kClipFrames},
        {"without a selection the clip goes in at the cursor", 500, 0, 1000, 1000, kFrames + kClipFrames},
        {"at the sample's end", 0, 0, kFrames, kFrames, kFrames + kClipFrames},
    };
    // One copy serves all rows, since pasting leaves the clipboard filled.
    copyOf(wave("clip.wav", kClipFrames));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = fileOf();
        const int framesBefore = edited().GetSampleFrames();
        select(row.start, row.length, row.cursor);
        ASSERT_TRUE(engine->IO_PasteToEditedSampleFromClipBoard(0, 0, false));
        EXPECT_TRUE(messages.empty()) << messages.front();
        ASSERT_NE(fileOf(), before) << "the edit goes to a new file";
        EXPECT_EQ(edited().GetSampleFrames(), row.frames);
        EXPECT_FLOAT_EQ(frameOf(row.at), waveValue(0));
        EXPECT_FLOAT_EQ(frameOf(row.at + 1), waveValue(1));
        EXPECT_FLOAT_EQ(frameOf(row.at + kClipFrames - 1), waveValue(kClipFrames - 1));
        if (row.at > 0) {
            EXPECT_FLOAT_EQ(frameOf(row.at - 1), waveValue(row.at - 1));
        }
        // Behind the clip the old sample goes on after the replaced part: in the first row new
        // frame 600 holds old frame 800. An append has nothing behind it to read.
        if (row.at < kFrames) {
            EXPECT_FLOAT_EQ(frameOf(row.at + kClipFrames), waveValue(row.at + row.length));
        }
        EXPECT_EQ(engine->IO_GetSelectionStart(0, 0), row.at) << "the pasted frames are selected";
        EXPECT_EQ(engine->IO_GetSelectionLength(0, 0), kClipFrames);

        BZoneSampleUndo* undo = edited().sampleUndo;
        ASSERT_NE(undo, nullptr);
        EXPECT_EQ(undo->Get(undo->GetCurrentIndex())->kind, BZoneSampleUndo::kPaste);
        // Besides testing undo, this brings back the 2000-frame original that the next row's
        // numbers count on.
        undo->Move(-1);
        EXPECT_EQ(fileOf(), before);
        EXPECT_EQ(edited().GetSampleFrames(), framesBefore);
        EXPECT_FLOAT_EQ(frameOf(row.at > 0 ? row.at - 1 : 0), waveValue(row.at > 0 ? row.at - 1 : 0));
    }
}

TEST_F(EditedSamplePaste, AnotherFormatIsPastedOnlyWhenTheUserAgrees)
{
    struct Row {
        const char* name;
        std::string file;
        const char* asks; // a word the question holds
    };
    // Each row departs from the edited sample in one property only, so the question can be traced
    // to that property.
    const Row rows[] = {
        {"sample rate", monoWave16(kClipFrames, 48000), "48000 Hz"},
        {"bit depth", monoWave24(kClipFrames, 44100), "24 bits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        copyOf(pathOf(dir.write(std::string(row.name) + ".wav", row.file)));
        const std::string before = fileOf();
        select(0, 0, 0);

        messages.clear();
        answer = OV::GP::Message::eButtonCancel;
        EXPECT_FALSE(engine->IO_PasteToEditedSampleFromClipBoard(0, 0, false));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(row.asks), std::string::npos) << messages[0];
        EXPECT_EQ(fileOf(), before);
        EXPECT_EQ(edited().GetSampleFrames(), kFrames);

        // Cleared so that the count below covers the second paste alone.
        messages.clear();
        answer = OV::GP::Message::eButtonOK;
        const int frames = edited().GetSampleFrames();
        EXPECT_TRUE(engine->IO_PasteToEditedSampleFromClipBoard(0, 0, false));
        EXPECT_EQ(messages.size(), 1u);
        // The clip's frames go in one for one, even at 48000 Hz; converting the rate would have
        // left about 92 of the 100.
        EXPECT_EQ(edited().GetSampleFrames(), frames + kClipFrames);
        EXPECT_EQ(edited().GetSample()->settings.sampleRate, 44100) << "the edited sample keeps its format";
        // The next row expects kFrames again after its cancelled paste.
        edited().sampleUndo->Move(-1);
        EXPECT_EQ(fileOf(), before);
    }
}

TEST_F(EditedSamplePaste, NothingToPasteOrNothingToPasteIntoChangesNothing)
{
    const std::string before = fileOf();
    EXPECT_FALSE(engine->IO_PasteToEditedSampleFromClipBoard(0, 0, false)) << "an empty clipboard";
    OV::UIA::TextClipBoardFormat text;
    text.setValue("not a sample");
    ASSERT_TRUE(OV::UIA::ClipBoard::setFormat(text));
    EXPECT_FALSE(engine->IO_PasteToEditedSampleFromClipBoard(0, 0, false)) << "text only";
    EXPECT_EQ(fileOf(), before);
    // The undo history comes into being with the first edit, so a null pointer shows that the
    // refused pastes recorded nothing.
    EXPECT_EQ(edited().sampleUndo, nullptr);

    // With a valid sample on the clipboard, the refusals below can only come from the target zone.
    copyOf(wave("clip.wav", kClipFrames));
    const int empty = program->AddZone(0, nullptr);
    EXPECT_FALSE(engine->IO_PasteToEditedSampleFromClipBoard(0, empty, false)) << "a zone without a sample";
    EXPECT_EQ(program->GetZone(empty)->GetSample(), nullptr);
    EXPECT_FALSE(engine->IO_PasteToEditedSampleFromClipBoard(0, 99, false)) << "no such zone";
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace tessora::test
