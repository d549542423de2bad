/*
 * Tests an undo history kept per program in one file: the base snapshot first, then the snapshot
 * of each step behind it. In the fixture, save writes a snapshot to the temporary instrument file,
 * InitProgram or AddEntry takes that file away, and GetPatchAtCurPos writes a stored snapshot back
 * to the same path, where restore reads it. Position 0 stands for the base and position n for
 * entry n - 1. Initialize has to run before a history is stored, so SetUp does it.
 */
#include "Core/BUndoBuffer.h"

#include "Core/BOptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each test runs in its own process under a temporary home, so the application-data folder,
// which is computed once, lies in that home.
class BUndoBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string appData;
        BOptions::GetAppDataPath().ToOSPath(appData, 2);
        m_appData = appData;
        // Initialize puts the UndoBuffers folder inside this one, so it is created first; a folder
        // that already exists is accepted.
        fs::create_directories(m_appData);
        undo.Initialize();
    }
    void TearDown() override { undo.UnInitialize(); }

    // Writes the temporary instrument file with the given snapshot bytes.
    void save(const std::string& bytes)
    {
        std::ofstream(patchPath(), std::ios::binary) << bytes;
    }
    fs::path patchPath() const
    {
        std::string p;
        BUndoBuffer::GetTmpPatchFileName().ToOSPath(p, 2);
        return p;
    }
    // Gives an empty string for a missing file as well as for an empty one, so tests that care
    // about the difference check fs::exists too.
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static fs::path tmpPath()
    {
        std::string p;
        BUndoBuffer::GetUBFileNameTmp().ToOSPath(p, 2);
        return p;
    }
    static fs::path undoFile(int programIdx)
    {
        std::string p;
        BUndoBuffer::GetUBFileName(programIdx).ToOSPath(p, 2);
        return p;
    }
    // Moves by the given step and returns what then lies at the temporary path. A wrong result
    // flag is a non-fatal failure, so the read still happens; where no file was left there, as in
    // the swap test, the text is empty.
    std::string restore(int programIdx, int step, bool expected = true)
    {
        EXPECT_EQ(undo.GetPatchAtCurPos(programIdx, BUndoBuffer::GetTmpPatchFileName(), step), expected);
        return read(patchPath());
    }

    // Declared before undo, so it is built first and destroyed last, and the paths undo works with
    // stay under this home.
    tessora::test::ScopedHome home;
    fs::path m_appData;
    BUndoBuffer undo;
};

TEST_F(BUndoBufferTest, SnapshotsAreStoredBackToBackAndConsumed)
{
    EXPECT_EQ(undoFile(7).filename(), "UndoBuffer0007.bin");
    EXPECT_EQ(undoFile(12345).filename(), "UndoBuffer12345.bin");
    EXPECT_EQ(undoFile(7).parent_path(), m_appData / "UndoBuffers");
    EXPECT_EQ(patchPath(), m_appData / "Undo_tmp.oti");
    EXPECT_EQ(tmpPath(), m_appData / "UndoBuffer.tmp");
    save("base");
    undo.InitProgram(7, BUndoBuffer::GetTmpPatchFileName());
    EXPECT_FALSE(fs::exists(patchPath()));
    const char* steps[] = {"one", "second", "3rd!"};
    for (int i = 0; i < 3; ++i) {
        save(steps[i]);
        // The action type changes from step to step (11, 12, 13), so no entry looks like a repeat
        // of the one before.
        undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 11 + i, i, 0, 7);
        EXPECT_FALSE(fs::exists(patchPath()));
    }
    EXPECT_EQ(read(undoFile(7)), "baseonesecond3rd!");
    EXPECT_FALSE(fs::exists(tmpPath())) << "the cut renames the temporary undo file back";
    ASSERT_EQ(undo.GetNumEntries(7), 3);
    // Offsets count from the start of the file and so include the base: 4 bytes of base, then 4 +
    // 3 = 7, then 7 + 6 = 13.
    EXPECT_EQ(undo.GetEntry(7, 0)->offset, 4);
    EXPECT_EQ(undo.GetEntry(7, 1)->offset, 7);
    EXPECT_EQ(undo.GetEntry(7, 2)->offset, 13);
    EXPECT_EQ(undo.GetEntry(7, 2)->length, 4);
    // One past the last index and a negative index both give null.
    EXPECT_EQ(undo.GetEntry(7, 3), nullptr);
    EXPECT_EQ(undo.GetEntry(7, -1), nullptr);
    EXPECT_EQ(undo.GetCurPos(7), 3);
}

TEST_F(BUndoBufferTest, UndoRedoAndCuttingTheRedoSteps)
{
    save("base");
    undo.InitProgram(3, BUndoBuffer::GetTmpPatchFileName());
    for (const char* s : {"aa", "bbb", "cccc"}) {
        save(s);
        undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 20, 0, 0, 3);
    }
    // Three marks leave the position at 3, the state cccc. One step back is position 2, whose
    // state is entry 1, bbb.
    EXPECT_EQ(restore(3, -1), "bbb");
    EXPECT_EQ(undo.GetCurPos(3), 2);
    // A step may cover several positions: 2 - 2 = 0, the base.
    EXPECT_EQ(restore(3, -2), "base");
    EXPECT_EQ(undo.GetCurPos(3), 0);
    // There is nothing before the base, so the step is refused and the position stays put.
    restore(3, -1, false);
    EXPECT_EQ(undo.GetCurPos(3), 0);
    // A step of 0 is refused even though the position itself is valid.
    EXPECT_FALSE(undo.GetPatchAtCurPos(3, BUndoBuffer::GetTmpPatchFileName(), 0));
    EXPECT_EQ(restore(3, +1), "aa");
    EXPECT_FALSE(undo.GetPatchAtCurPos(99, BUndoBuffer::GetTmpPatchFileName(), 1));

    // A new mark at position 1 of 3 drops entries 1 and 2.
    save("dd");
    undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 21, 0, 0, 3);
    EXPECT_EQ(undo.GetNumEntries(3), 2);
    EXPECT_EQ(undo.GetCurPos(3), 2);
    // The dropped steps leave the file too: it is cut to base and aa, 6 bytes, and dd goes in at
    // offset 6.
    EXPECT_EQ(read(undoFile(3)), "baseaadd");
    EXPECT_EQ(undo.GetEntry(3, 1)->offset, 6);
    restore(3, +1, false);
}

TEST_F(BUndoBufferTest, RepeatedBoundaryEditsAddOneStep)
{
    struct Row {
        int actionType;
        int expectedEntries;
    };
    // Type 8 with the same values 5 and 6 folds into the entry before it, type 13 does not. Both
    // rows use program 1, so 2 entries in the second row, not 3, also shows that InitProgram
    // starts the history afresh.
    for (const Row row : {Row{8, 1}, Row{13, 2}}) {
        save("base");
        undo.InitProgram(1, BUndoBuffer::GetTmpPatchFileName());
        save("x");
        undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), row.actionType, 5, 6, 1);
        save("y");
        undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), row.actionType, 5, 6, 1);
        EXPECT_EQ(undo.GetNumEntries(1), row.expectedEntries) << "action " << row.actionType;
    }
}

TEST_F(BUndoBufferTest, SwapAndEraseMoveHistoriesWithTheirFiles)
{
    save("A");
    undo.InitProgram(1, BUndoBuffer::GetTmpPatchFileName());
    undo.SwapProgramIdx(1, 2); // only the first exists
    EXPECT_FALSE(fs::exists(undoFile(1)));
    EXPECT_EQ(read(undoFile(2)), "A");
    // InitProgram took the temporary file and the refused step writes none, so there is nothing to
    // read.
    EXPECT_EQ(restore(2, 0, false), "");

    save("B");
    undo.InitProgram(1, BUndoBuffer::GetTmpPatchFileName());
    save("B2");
    undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 30, 0, 0, 1);
    undo.SwapProgramIdx(1, 2); // both exist
    EXPECT_EQ(read(undoFile(1)), "A");
    EXPECT_EQ(read(undoFile(2)), "BB2");
    // The entries travel with the file: the one step made under program 1 is now under 2, and
    // program 1 has the bare base A.
    EXPECT_EQ(undo.GetNumEntries(2), 1);
    EXPECT_EQ(undo.GetNumEntries(1), 0);

    undo.EraseAllProgramEntries(2);
    EXPECT_FALSE(fs::exists(undoFile(2)));
    EXPECT_TRUE(fs::exists(undoFile(1)));
    // An index of -1 stands for all programs.
    undo.EraseAllProgramEntries(-1);
    EXPECT_FALSE(fs::exists(undoFile(1)));
    EXPECT_EQ(undo.GetCurPos(1), 0);
}

TEST_F(BUndoBufferTest, StepThatWouldWrapTheOffsetsIsNotStored)
{
    save("base");
    undo.InitProgram(4, BUndoBuffer::GetTmpPatchFileName());
    save("one");
    undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 11, 0, 0, 4);
    // Sparse, so it costs no disk: with the 7 bytes already stored it would end past 2 GiB.
    save("");
    // 7 + (2147483647 - 6) = 2147483648, one more than a signed 32-bit offset can hold. The empty
    // save comes first because resize_file needs an existing file.
    fs::resize_file(patchPath(), std::numeric_limits<std::int32_t>::max() - 6);
    undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 12, 0, 0, 4);
    EXPECT_EQ(undo.GetNumEntries(4), 1);
    EXPECT_EQ(undo.GetCurPos(4), 1);
    EXPECT_EQ(read(undoFile(4)), "baseone");
    EXPECT_TRUE(fs::exists(patchPath())) << "a step not taken leaves the instrument file";

    // Past 2 GiB the length reads as negative: the file is refused and the history kept.
    fs::resize_file(patchPath(), std::uint64_t{1} << 31);
    // Had this been accepted, it would have replaced the base and the stored step.
    undo.InitProgram(4, BUndoBuffer::GetTmpPatchFileName());
    undo.AddEntry(BUndoBuffer::GetTmpPatchFileName(), 12, 0, 0, 4);
    EXPECT_EQ(undo.GetNumEntries(4), 1);
    EXPECT_EQ(read(undoFile(4)), "baseone");
    EXPECT_EQ(restore(4, -1), "base");
}

TEST_F(BUndoBufferTest, InitializeRemovesFilesOfAnEarlierRun)
{
    // Written straight to disk, so undo holds no history for it; the folder is there because SetUp
    // has already run Initialize.
    std::ofstream(undoFile(5)) << "stale";
    undo.Initialize();
    EXPECT_FALSE(fs::exists(undoFile(5)));
    EXPECT_TRUE(fs::is_directory(undoFile(5).parent_path()));
}

TEST_F(BUndoBufferTest, DroppingEveryHistoryKeepsTheFolderForNewOnes)
{
    EXPECT_FALSE(BUndoBuffer().IsInitialized()) << "nothing is kept before the folder is prepared";
    ASSERT_TRUE(undo.IsInitialized());
    save("state");
    undo.InitProgram(2, BUndoBuffer::GetTmpPatchFileName());
    ASSERT_TRUE(fs::exists(undoFile(2)));

    undo.EraseAllProgramEntries(-1);
    EXPECT_FALSE(fs::exists(undoFile(2)));
    EXPECT_TRUE(undo.IsInitialized());
    save("again");
    undo.InitProgram(2, BUndoBuffer::GetTmpPatchFileName());
    EXPECT_EQ(read(undoFile(2)), "again");

    // TearDown calls this a second time, so it must tolerate being repeated.
    undo.UnInitialize();
    EXPECT_FALSE(undo.IsInitialized());
}

} // namespace
