// Saves that do not get to the end: a child process killed at many points of a patch-only save,
// and a save whose writes fail (a file-size limit in a child process, which holds for root too).
// The file being replaced must stay byte-identical and loadable, or be the complete new one.
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tessora::test::readSaved;
using tessora::test::slurp;

std::int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepNs(std::int64_t ns)
{
    timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (nanosleep(&t, &t) != 0) {
    }
}

class PatchSaveFaultsTest : public tessora::test::PatchSaveTest {
protected:
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        ASSERT_EQ(save(0, target()), 0);
        old = slurp(target());
        ASSERT_FALSE(old.empty());
        // The new content is much larger than the old, so a save takes long enough to be cut
        // at many points and a file-size limit below it stops it part-way.
        for (int i = 0; i < kExtraZones; ++i) {
            const int z = program->AddZone(1, nullptr);
            ASSERT_GE(z, 0);
            program->GetZone(z)->lowKey = static_cast<std::int16_t>(i % 128);
        }
    }

    fs::path target() const { return dir / "piano.oti"; }

    // The old file, byte for byte, loads with its three zones.
    void expectOldFileLoads()
    {
        EXPECT_TRUE(slurp(target()) == old) << "the old file changed";
        ASSERT_EQ(load(20 * 128, target()), BEngine::kLoadOk);
        EXPECT_EQ(keysOf(20 * 128), (std::vector<int>{60, 62, 64}));
        ASSERT_EQ(engine->GetBank()->RemoveProgram(20 * 128), BBank::Result::ok);
    }

    // Runs the save in a child; its exit status tells what the save returned. Returns once
    // the child is about to start the save.
    pid_t forkSave(const fs::path& file, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            if (fileSizeLimit != RLIM_INFINITY) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(90);
            }
            shown.clear();
            const char go = 1;
            if (write(ready[1], &go, 1) != 1)
                _exit(91);
            const int result = save(0, file);
            _exit(result == 0 ? 0 : result == -1 ? (shown.empty() ? 1 : 2) : 3);
        }
        close(ready[1]);
        char go = 0;
        if (pid > 0 && read(ready[0], &go, 1) != 1)
            ADD_FAILURE() << "the child did not start";
        close(ready[0]);
        return pid;
    }

    static constexpr int kExtraZones = 20000;
    std::string old;
};

TEST_F(PatchSaveFaultsTest, KilledSaveLeavesTheOldFileOrTheWholeNewOne)
{
    // How long one whole save takes in a child.
    const pid_t timed = forkSave(dir / "timed.oti");
    const std::int64_t start = nowNs();
    int status = 0;
    ASSERT_EQ(waitpid(timed, &status, 0), timed);
    const std::int64_t duration = nowNs() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(readSaved(*engine, dir / "timed.oti").valid);
    fs::remove(dir / "timed.oti");

    // Kill points spread over the save. The estimate of its length shrinks whenever a save
    // ends before its kill, so the points stay within the save however busy the machine is.
    constexpr int kWantedKills = 24;
    constexpr int kSteps = 16;
    std::int64_t estimate = duration;
    int killedMidway = 0;
    int attempts = 0;
    for (; killedMidway < kWantedKills && attempts < 400; ++attempts) {
        SCOPED_TRACE(attempts);
        const pid_t pid = forkSave(target());
        ASSERT_GT(pid, 0);
        sleepNs(estimate * (attempts % kSteps) / kSteps);
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status))
            ++killedMidway;
        else
            estimate = estimate * 4 / 5;
        const std::string now = slurp(target());
        if (now == old)
            continue;
        // Past the rename the new content is there whole.
        const tessora::test::SavedPatch saved = readSaved(*engine, target());
        ASSERT_TRUE(saved.valid);
        EXPECT_EQ(saved.header.GetZoneCount(), 3 + kExtraZones);
        // The next kill point again starts from the old content.
        std::ofstream out(target(), std::ios::binary | std::ios::trunc);
        out.write(old.data(), static_cast<std::streamsize>(old.size()));
    }
    EXPECT_EQ(killedMidway, kWantedKills) << "after " << attempts << " attempts";
    expectOldFileLoads();

    // A temporary file left by a killed save goes with the next save that replaces the file.
    ASSERT_EQ(save(0, target()), 0);
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        if (entry.is_regular_file())
            names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"piano.oti"}));
}

TEST_F(PatchSaveFaultsTest, FailedWritesReturnFailureAndKeepTheOldFile)
{
    // The size of the whole new file: saved in place (the instrument takes its name from the
    // file, so another name would give other bytes), then the old content put back.
    const pid_t sized = forkSave(target());
    int sizedStatus = 0;
    ASSERT_EQ(waitpid(sized, &sizedStatus, 0), sized);
    ASSERT_TRUE(WIFEXITED(sizedStatus) && WEXITSTATUS(sizedStatus) == 0);
    const auto size = static_cast<rlim_t>(fs::file_size(target()));
    {
        std::ofstream out(target(), std::ios::binary | std::ios::trunc);
        out.write(old.data(), static_cast<std::streamsize>(old.size()));
    }
    ASSERT_GT(size, rlim_t{1024});
    // Cut early, and close to the end: not at the very last byte, since the container's fresh
    // item ids let two saves of the same instrument compress to a few bytes more or less.
    for (const rlim_t limit : {rlim_t{512}, size - 64}) {
        SCOPED_TRACE(limit);
        const pid_t pid = forkSave(target(), limit);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // -1 without a message of the saver's own.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        expectOldFileLoads();
    }
}

} // namespace
