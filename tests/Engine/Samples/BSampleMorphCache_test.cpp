/*
 * Checks how BSample computes the two spectrum buffers of a sample, stores them in a companion
 * file and decides later whether that file can be used again. The samples are mostly sines set up
 * in memory under a name in a temporary folder; objects given the same name share one companion
 * file. A sine should peak near bin frequency * 3200 / 44100, which makes computed spectra easy to
 * verify, while marked or damaged bytes in the file show whether a result was read or computed.
 * One FFT engine serves the whole suite, and the last test uses it from several threads under a
 * lock.
 */
#include "Core/BOptions.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Effect/BFFTW_Engine.h"
#include "gp/CriticalSection.h"

#include "../SampleObjPoolScope.h"
#include "FileNameText.h"
#include "SampleFileSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace tessora::test {
namespace {

constexpr int kRow = BSample::kMorphIRValues;

struct Analysis {
    int value = 3;
    float smoothing = 2.0f;
    float start = 0.0f;
    float end = 1.0f;
};

class MorphCache : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kept in a static member because GoogleTest makes a new fixture object for each test,
        // while the engine has to last from the first test to the last.
        s_fft = new BFFTW_Engine();
        s_fft->Initialize(BFFTW_Engine::Planning::kEstimate);
    }
    static void TearDownTestSuite()
    {
        s_fft->UnInitialize();
        delete s_fft;
        s_fft = nullptr;
    }
    // Runs before the fixture's members are destroyed, so the aux file, which belongs to the class
    // and not to one sample, is closed while dir still exists.
    void TearDown() override { BSample::CloseAuxFile(); }

    // A sample of `channels` sines (channel c at 500 x (c + 1) Hz) in a file of `name`.
    std::unique_ptr<BSample> sine(const std::string& name, int channels, int rate = 44100, double hz = 500.0) const
    {
        auto sample = memorySample((dir / name).string(), BSampleEnums::kInt16, channels, 8000, rate);
        // Planar layout: channel c fills the 8000 values from c * 8000 on, instead of alternating
        // with the other channels.
        std::vector<float> planar(static_cast<std::size_t>(channels) * 8000);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 8000; ++i)
                planar[c * 8000 + i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * (c + 1) * i / rate));
        EXPECT_TRUE(sample->SetAudioF32(planar.data(), 8000, channels, rate));
        return sample;
    }
    int setup(BSample& s, const Analysis& a, bool force = false) const
    {
        return s.SetupDYX_IR(*s_fft, force, a.value, a.smoothing, a.start, a.end);
    }
    std::string companion(const BSample& s) const { return s.GetDYX_IRFileName().getOSPath(); }

    // Returns a copy, so the values stay comparable after the sample's buffers are rewritten. A
    // buffer that is not set gives an empty vector.
    static std::vector<BComplex> rows(const BSample& s, int which)
    {
        const BComplex* p = s.morphIRBuffers[which];
        return p ? std::vector<BComplex>(p, p + static_cast<std::size_t>(s.numChannels) * kRow) : std::vector<BComplex>{};
    }
    // Compares the bits and not the numbers, with no tolerance: 0.0 and -0.0 count as different.
    // Two buffers that are both unset compare equal.
    static bool same(const std::vector<BComplex>& a, const std::vector<BComplex>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BComplex)) == 0;
    }
    // The bin of the largest magnitude in channel c's first spectrum.
    static int peakBin(const BSample& s, int c)
    {
        const BComplex* row = s.morphIRBuffers[0] + static_cast<std::size_t>(c) * kRow;
        // Only a strictly larger magnitude replaces the best bin, so ties go to the lower bin and
        // an all-zero row gives 0. The buffer must already be set.
        int best = 0;
        for (int i = 1; i < kRow; ++i)
            if (std::hypot(row[i].re, row[i].im) > std::hypot(row[best].re, row[best].im))
                best = i;
        return best;
    }

    static BFFTW_Engine* s_fft;
    PoolScope pool; // block tables and morph buffers; outlives the samples
    TempDir dir;
};
BFFTW_Engine* MorphCache::s_fft = nullptr;

TEST_F(MorphCache, ComputesWritesAndReusesTheCompanionFile)
{
    auto sample = sine("pad.wav", 2);
    const Analysis a;
    EXPECT_TRUE(sample->NeedsRecalcDYX_IR(a.value, a.smoothing, a.start, a.end));
    ASSERT_EQ(setup(*sample, a), 0);
    // A header of 60 bytes plus 25632 per channel: two spectra of 1602 values with 8 bytes each.
    // For two channels that is 60 + 2 * 25632 = 51324.
    EXPECT_EQ(std::filesystem::file_size(companion(*sample)), 51324u);
    // Each channel's sine shows in its own row; the last value of a row stays zero.
    EXPECT_NEAR(peakBin(*sample, 0), 500.0 * 3200 / 44100, 1.5);
    EXPECT_NEAR(peakBin(*sample, 1), 1000.0 * 3200 / 44100, 1.5);
    for (int which = 0; which < 2; ++which)
        for (int c = 0; c < 2; ++c) {
            const BComplex last = sample->morphIRBuffers[which][c * kRow + kRow - 1];
            EXPECT_EQ(last.re, 0.0f);
            EXPECT_EQ(last.im, 0.0f);
        }

    struct Row {
        const char* name;
        Analysis a;
        bool recalc;
    };
    // Each row after the first changes one setting and keeps the other three, so every setting is
    // shown to invalidate the cache by itself.
    const Row rows_[] = {
        {"same values", a, false},
        {"end 0.9", {3, 2.0f, 0.0f, 0.9f}, true},
        {"start 0.1", {3, 2.0f, 0.1f, 1.0f}, true},
        {"smoothing", {3, 2.5f, 0.0f, 1.0f}, true},
        {"analysis value", {4, 2.0f, 0.0f, 1.0f}, true},
    };
    for (const Row& row : rows_)
        EXPECT_EQ(sample->NeedsRecalcDYX_IR(row.a.value, row.a.smoothing, row.a.start, row.a.end), row.recalc) << row.name;

    // Another sample object of the same file takes the stored spectra as they are: marked
    // spectra written into the file come back instead of a computation.
    auto other = sine("pad.wav", 2);
    ASSERT_EQ(setup(*other, a), 0);
    EXPECT_TRUE(same(rows(*other, 0), rows(*sample, 0)));
    EXPECT_TRUE(same(rows(*other, 1), rows(*sample, 1)));
    // A computation would not produce this value, so finding it in the third sample proves that
    // its spectra came from the file.
    other->morphIRBuffers[1][5] = {123.0f, -4.0f};
    ASSERT_EQ(other->WriteDYX_IR(a.value, a.smoothing, a.start, a.end), 0);
    auto third = sine("pad.wav", 2);
    ASSERT_EQ(setup(*third, a), 0);
    EXPECT_EQ(third->morphIRBuffers[1][5].re, 123.0f);

    // Forced, the cache is ignored and rewritten with computed spectra.
    ASSERT_EQ(setup(*third, a, true), 0);
    EXPECT_TRUE(same(rows(*third, 1), rows(*sample, 1)));
    // ReadDYX_IR is called directly and computes nothing, so a match here shows that the forced
    // run also replaced the marked spectra in the file.
    auto fourth = sine("pad.wav", 2);
    ASSERT_EQ(fourth->ReadDYX_IR(), 0);
    EXPECT_TRUE(same(rows(*fourth, 1), rows(*sample, 1)));
}

// A file in the other byte order is taken with its values swapped; damaged files are not
// taken and cause a recomputation that rewrites them.
TEST_F(MorphCache, ForeignAndDamagedCompanionFiles)
{
    auto sample = sine("pad.wav", 1);
    const Analysis a{7, 1.5f, 0.25f, 0.75f};
    ASSERT_EQ(setup(*sample, a), 0);
    const std::string path = companion(*sample);
    const std::string good = readBytes(path);
    ASSERT_EQ(good.size(), 60u + 25632u);
    // Truncating matters for the shorter contents, which would otherwise keep the tail of the old
    // file. The temporary stream closes at the end of the statement, so the bytes are there for
    // the next read.
    auto put = [&](const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; };

    std::string swapped = good;
    auto swapAt = [&](std::size_t at, int width) { std::reverse(swapped.begin() + at, swapped.begin() + at + width); };
    // Fields have to be reversed by their own width: 4 bytes up to offset 12, two 2-byte fields at
    // 16 and 18, then 4 bytes again. Bytes 36 to 59 stay as they are, and from 60 on the file is a
    // run of 4-byte floats.
    for (std::size_t at : {0, 4, 8, 12, 20, 24, 28, 32})
        swapAt(at, 4);
    swapAt(16, 2);
    swapAt(18, 2);
    for (std::size_t at = 60; at < swapped.size(); at += 4)
        swapAt(at, 4);
    put(swapped);
    auto reader = sine("pad.wav", 1);
    EXPECT_FALSE(reader->NeedsRecalcDYX_IR(a.value, a.smoothing, a.start, a.end));
    ASSERT_EQ(reader->ReadDYX_IR(), 0);
    EXPECT_TRUE(same(rows(*reader, 0), rows(*sample, 0)));
    EXPECT_TRUE(same(rows(*reader, 1), rows(*sample, 1)));

    struct Damage {
        const char* name;
        std::string bytes;
    };
    auto with = [&](std::size_t at, unsigned char v) {
        std::string b = good;
        b[at] = static_cast<char>(v);
        return b;
    };
    // The contents cover wrong sizes, one byte in either direction included, and single header
    // bytes changed in a file of the right size. With 0x43 at offset 18 the row length reads 1603
    // instead of 1602.
    const Damage damages[] = {
        {"empty", ""},
        {"header only", good.substr(0, 60)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte long", good + '\0'},
        {"magic", with(0, 0x30)},
        {"version", with(4, 0x06)},
        {"channels", with(16, 2)},
        {"values per row", with(18, 0x43)},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        put(d.bytes);
        auto s = sine("pad.wav", 1);
        EXPECT_TRUE(s->NeedsRecalcDYX_IR(a.value, a.smoothing, a.start, a.end));
        EXPECT_EQ(s->ReadDYX_IR(), BSampleEnums::kErrWrongState);
        ASSERT_EQ(setup(*s, a), 0);
        EXPECT_TRUE(same(rows(*s, 0), rows(*sample, 0)));
        // Byte for byte the same, so the header must not gain anything that varies between two
        // runs with equal settings, such as a time.
        EXPECT_EQ(readBytes(path), good) << "rewritten";
    }
    // A stereo sample does not take a mono sample's file.
    put(good);
    // The settings match those in the file, which leaves the channel count, 1 against 2, as the
    // reason to recompute.
    auto stereo = sine("pad.wav", 2);
    EXPECT_TRUE(stereo->NeedsRecalcDYX_IR(a.value, a.smoothing, a.start, a.end));
}

// The section is analysed at 44100 Hz: a 48000 Hz sine shows at its own frequency.
TEST_F(MorphCache, OtherRatesAreConvertedBeforeTheAnalysis)
{
    auto at44 = sine("a.wav", 1, 44100, 1000.0);
    // 1000 Hz belongs at bin 72.6. Taken as 44100 Hz material, this sample would peak near bin
    // 66.7, well outside the tolerance of 1 used below.
    auto at48 = sine("b.wav", 1, 48000, 1000.0);
    const Analysis a;
    ASSERT_EQ(setup(*at44, a), 0);
    ASSERT_EQ(setup(*at48, a), 0);
    const int expected = peakBin(*at44, 0);
    EXPECT_NEAR(expected, 1000.0 * 3200 / 44100, 1.5);
    EXPECT_NEAR(peakBin(*at48, 0), expected, 1); // unconverted it would stand near 918 Hz
}

// Only the section between the fractions is analysed.
TEST_F(MorphCache, AnalysesTheSectionBetweenTheFractions)
{
    auto sample = memorySample((dir / "s.wav").string(), BSampleEnums::kInt16, 1, 8000);
    std::vector<float> planar(8000, 0.0f);
    // The first 4000 frames stay silent. The fraction 0.5 of 8000 frames falls exactly on the
    // border, so a section reaching past it would pick up part of the sine and break the exact
    // zeros expected below.
    for (int i = 4000; i < 8000; ++i)
        planar[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2000.0 * i / 44100));
    ASSERT_TRUE(sample->SetAudioF32(planar.data(), 8000, 1, 44100));
    ASSERT_EQ(setup(*sample, {3, 2.0f, 0.0f, 0.5f}), 0);
    for (int i = 0; i < kRow; ++i)
        ASSERT_EQ(std::hypot(sample->morphIRBuffers[0][i].re, sample->morphIRBuffers[0][i].im), 0.0f) << i;
    // Not forced: the changed fractions alone have to cause the new analysis, or the silent
    // spectra would remain.
    ASSERT_EQ(setup(*sample, {3, 2.0f, 0.5f, 1.0f}), 0);
    EXPECT_NEAR(peakBin(*sample, 0), 2000.0 * 3200 / 44100, 1.5);
}

// A companion file that cannot be written does not fail the set-up.
TEST_F(MorphCache, UnwritableCacheIsNotAnError)
{
    const std::filesystem::path locked = dir / "locked";
    // The folder is created beforehand so that it can be locked together with its parent.
    std::filesystem::create_directories(locked / "__OV_SMPL_ADD__");
    auto sample = sine("locked/pad.wav", 1);
    ::chmod((locked / "__OV_SMPL_ADD__").c_str(), 0555);
    ::chmod(locked.c_str(), 0555);
    // Permission bits do not bind a privileged user such as root. The direct write is expected to
    // fail only where the lock takes effect, while the set-up must succeed in both cases.
    const bool enforced = ::access(locked.c_str(), W_OK) != 0;
    EXPECT_EQ(setup(*sample, Analysis{}), 0);
    // An all-zero row would give bin 0, so a larger bin shows that spectra were computed despite
    // the lock.
    EXPECT_GT(peakBin(*sample, 0), 0);
    if (enforced) {
        EXPECT_EQ(sample->WriteDYX_IR(3, 2.0f, 0.0f, 1.0f), BSampleEnums::kErrWrongState);
    }
    ::chmod(locked.c_str(), 0755);
    ::chmod((locked / "__OV_SMPL_ADD__").c_str(), 0755);
}

// Samples set up at once on analysis threads share the preparation FFT set under the lock.
TEST_F(MorphCache, ConcurrentSetUpsUnderTheLockMatchSequentialOnes)
{
    OV::GP::CriticalSection lock;
    ASSERT_TRUE(lock.init());
    // The two groups use different file names, so the parallel samples cannot pick up companion
    // files written by the sequential ones.
    std::vector<std::unique_ptr<BSample>> expected, parallel;
    for (int i = 0; i < 4; ++i) {
        expected.push_back(sine("e" + std::to_string(i) + ".wav", 2, 44100, 300.0 + 200 * i));
        parallel.push_back(sine("p" + std::to_string(i) + ".wav", 2, 44100, 300.0 + 200 * i));
        ASSERT_EQ(setup(*expected.back(), Analysis{}), 0);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // i is captured by value because the loop variable moves on while the thread runs.
            // Forcing makes every thread compute, so the shared engine is really in use by all
            // four.
            parallel[i]->SetupDYX_IR(*s_fft, true, 3, 2.0f, 0.0f, 1.0f, &lock);
        });
    for (std::thread& t : threads)
        t.join();
    // Comes after the joins, since the threads use the lock until they end.
    lock.deInit();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(same(rows(*parallel[i], 0), rows(*expected[i], 0))) << i;
        EXPECT_TRUE(same(rows(*parallel[i], 1), rows(*expected[i], 1))) << i;
    }
}

} // namespace
} // namespace tessora::test
