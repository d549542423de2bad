/*
 * Checks three partitioned convolvers against a plain direct-form sum, and checks their layout
 * tables, memory sizes and resource counts. Most output tests wrap the convolver in an Engine,
 * install a response, then stream a signal through run() in calls of chosen sizes and compare the
 * result with reference() or with another run. The order is init, response, sample rate, resume,
 * then processing. Other tests drive the convolver classes directly, to reach a chosen table row
 * or a setting that Engine does not cover. Signals come from seeded generators or are single
 * impulses, so a failure repeats.
 */
#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using OV::DSP::Convolver;
using OV::DSP::Convolver_FFTW;
using OV::DSP::Convolver_with_Latency;
using OV::DSP::PartitionRow;
using OV::DSP::PartitionTable;

// The seed fixes the sequence, so two calls with the same n and seed give equal vectors. Tests
// give each response and each signal its own seed; with equal ones, swapped channels would go
// unnoticed.
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

// y[n] = sum h[t] x[n - delay - t], in double precision.
std::vector<float> reference(const std::vector<float>& x, const std::vector<float>& h, int delay)
{
    // The result is as long as x, so the tail that would ring on after the input ends is cut off.
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double s = 0.0;
        for (std::size_t t = 0; t < h.size(); ++t) {
            // Both indices are made signed before subtracting; in unsigned arithmetic a time
            // before the start would wrap to a huge index. With n = 3, delay = 128 and t = 0 this
            // gives -125, which is skipped and so counts as silence.
            const int64_t i = int64_t(n) - delay - int64_t(t);
            if (i >= 0)
                s += double(h[t]) * x[std::size_t(i)];
        }
        y[n] = float(s);
    }
    return y;
}

enum class Kind { Plain, Fftw, Latency };

// One convolver of a kind, driven in the calling order of the convolution effect.
struct Engine {
    // Selects which of the three members below is used; the other two stay constructed but are
    // never initialised.
    Kind kind;
    // Passed to the Fftw and Latency kinds and also their expected delay in frames. The Plain kind
    // ignores it, and its tests pass 0.
    int blockSize;
    Convolver plain;
    Convolver_FFTW fftw;
    Convolver_with_Latency latency;

    Engine(Kind k, int b) : kind(k), blockSize(b) {}

    // Gives the calls that the three classes share: init, sample rate, resume, suspend, reset and
    // deInit. The casts are needed because the conditional operator must have one common type, and
    // the three classes do not convert to one another.
    OV::DSP::EffectBase& base()
    {
        return kind == Kind::Plain  ? static_cast<OV::DSP::EffectBase&>(plain)
               : kind == Kind::Fftw ? static_cast<OV::DSP::EffectBase&>(fftw)
                                    : static_cast<OV::DSP::EffectBase&>(latency);
    }
    // Bytes a caller has to supply for set() with the same length, channel count and block size. A
    // result of 0 means the block size is not served.
    int64_t memorySize(int length, int channels) const
    {
        switch (kind) {
        case Kind::Plain: return plain.getConvolverMemorySize(length, channels);
        case Kind::Fftw: return fftw.getConvolverMemorySize(length, channels, blockSize);
        case Kind::Latency: return latency.getConvolverMemorySize(length, channels, blockSize);
        }
        return 0;
    }
    // Memory may be null: several tests install that way and still expect correct output. A block
    // from the caller must hold at least memorySize() bytes and outlive the processing.
    void set(const float* const* ir, int channels, int length, void* memory)
    {
        switch (kind) {
        case Kind::Plain: plain.setImpulseResponse(ir, channels, length, memory); break;
        case Kind::Fftw: fftw.setImpulseResponse(ir, channels, length, blockSize, memory); break;
        case Kind::Latency: latency.setImpulseResponse(ir, channels, length, blockSize, memory); break;
        }
    }
    void install(const float* const* ir, int channels, int length, void* memory)
    {
        // ASSERT_TRUE expands to a return without a value, so it needs a function returning void.
        // If init fails, the rest of install is skipped and the test is marked failed.
        ASSERT_TRUE(base().init());
        set(ir, channels, length, memory);
        base().setSampleRate(44100.0f, 0, 1);
        base().resume(false);
    }
    void process(const float* const* in, float* const* out, int frames)
    {
        // The scope object lives until process returns, so it spans the processBuffer call and
        // leaves installing, buffer set-up and comparing outside.
        platform::RealtimeScope audio;
        switch (kind) {
        case Kind::Plain: plain.processBuffer(in, out, frames); break;
        case Kind::Fftw: fftw.processBuffer(in, out, frames); break;
        case Kind::Latency: latency.processBuffer(in, out, frames); break;
        }
    }
    // A block size of 0 needs no case of its own for Fftw: it yields a delay of 0, which is what
    // that zero-latency setting should show.
    int expectedDelay() const { return kind == Kind::Plain ? 0 : blockSize; }
};

// Runs x (one vector per input channel) through e in calls of the given sizes, repeated.
std::vector<std::vector<float>> run(Engine& e, const std::vector<std::vector<float>>& x, const std::vector<int>& calls)
{
    // The first channel sets the length, so a second one must be at least as long. The list of
    // calls must not be empty and needs a positive size, or pos would never reach the end.
    const int frames = int(x[0].size());
    // Two outputs are handed over even for mono input, so that the copy on the second output can
    // be checked.
    std::vector<std::vector<float>> y(2, std::vector<float>(std::size_t(frames), 0.0f));
    int pos = 0;
    for (std::size_t k = 0; pos < frames; ++k) {
        // Cuts the last call to what is left. With 6000 frames and sizes 17, 300, 5, 128 (450 a
        // round), 13 rounds reach 5850; then come 17 and a shortened call of 133.
        const int n = std::min(calls[k % calls.size()], frames - pos);
        const float* in[2] = {x[0].data() + pos, x.size() > 1 ? x[1].data() + pos : nullptr};
        float* out[2] = {y[0].data() + pos, y[1].data() + pos};
        e.process(in, out, n);
        pos += n;
    }
    return y;
}

// --- Layouts and sizes ---------------------------------------------------------------------

void expectRow(const PartitionRow& r, int maxLength, std::vector<std::pair<int, int>> stages)
{
    EXPECT_EQ(r.maxLength, maxLength);
    // Fatal, unlike the check above, because the loop indexes the expected stages and the row by
    // the same count.
    ASSERT_EQ(r.stageCount, int(stages.size()));
    for (std::size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(r.stage[i].size, stages[i].first) << i;
        EXPECT_EQ(r.stage[i].count, stages[i].second) << i;
    }
}

// Every table has its row count, is sorted, ends at 67108864 and sums its stages (plus the head
// for the zero-latency layouts); sample rows read as laid down.
TEST(ConvolverLayouts, TablesHaveTheirRows)
{
    struct Table {
        const char* name;
        PartitionTable table;
        // Taps covered outside the stages. The first zero-latency row shows it: 128 + 64 * 4 =
        // 384. The other tables account for their whole length in stages.
        int rows, head;
    };
    const Table tables[] = {
        {"zero latency", Convolver::PartitionArray(), 283, 128},
        {"block 64", Convolver_FFTW::PartitionArray(64), 283, 0},
        {"block 0", Convolver_FFTW::PartitionArray(0), 283, 0},
        {"block 128", Convolver_FFTW::PartitionArray(128), 236, 0},
        {"block 256", Convolver_FFTW::PartitionArray(256), 219, 0},
        {"block 512", Convolver_FFTW::PartitionArray(512), 202, 0},
        {"block 1024", Convolver_FFTW::PartitionArray(1024), 207, 0},
        {"block 2048", Convolver_FFTW::PartitionArray(2048), 198, 0},
        {"block 4096", Convolver_FFTW::PartitionArray(4096), 182, 0},
        {"latency 128", Convolver_with_Latency::PartitionArray(128), 283, 0},
        {"latency 256", Convolver_with_Latency::PartitionArray(256), 236, 0},
        {"latency 512", Convolver_with_Latency::PartitionArray(512), 219, 0},
        {"latency 1024", Convolver_with_Latency::PartitionArray(1024), 202, 0},
        {"latency 2048", Convolver_with_Latency::PartitionArray(2048), 208, 0},
        {"latency 4096", Convolver_with_Latency::PartitionArray(4096), 199, 0},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // Has to stop this test on a mismatch, since the next lines index the table by the
        // expected row count.
        ASSERT_EQ(t.table.count, t.rows);
        EXPECT_EQ(t.table.rows[t.rows - 1].maxLength, 67108864);
        for (int r = 0; r < t.rows; ++r) {
            const PartitionRow& row = t.table.rows[r];
            int64_t sum = t.head;
            for (int i = 0; i < row.stageCount; ++i)
                sum += int64_t(row.stage[i].size) * row.stage[i].count;
            ASSERT_EQ(sum, row.maxLength) << r;
            if (r > 0) {
                // Neighbouring rows may have equal lengths; only a decrease fails.
                ASSERT_LE(t.table.rows[r - 1].maxLength, row.maxLength) << r;
            }
        }
    }
    const PartitionTable z = Convolver::PartitionArray();
    expectRow(z.rows[0], 384, {{64, 4}});
    expectRow(z.rows[25], 2048, {{64, 10}, {256, 5}});
    expectRow(z.rows[282], 67108864,
              {{64, 10}, {256, 9}, {1024, 21}, {8192, 21}, {65536, 13}, {262144, 28}, {1048576, 56}});
    // The stages of a latency table start at half the block size: 1024 for a block of 2048.
    expectRow(Convolver_with_Latency::PartitionArray(2048).rows[0], 1024, {{1024, 1}});
    expectRow(Convolver_with_Latency::PartitionArray(2048).rows[207], 67108864,
              {{1024, 12}, {4096, 21}, {32768, 21}, {262144, 21}, {2097152, 29}});
    // A block size without a layout gives an empty table, not the nearest one.
    EXPECT_EQ(Convolver_FFTW::PartitionArray(100).count, 0);
}

TEST(ConvolverLayouts, MemorySizes)
{
    Convolver plain;
    // The size depends on the row picked, not on the exact length: 0 and 384 both fall in the
    // first row, while 385 moves to the next and costs 1024 bytes more.
    EXPECT_EQ(plain.getConvolverMemorySize(0, 1), 17090);
    EXPECT_EQ(plain.getConvolverMemorySize(384, 1), 17090);
    EXPECT_EQ(plain.getConvolverMemorySize(385, 1), 18114);
    // Less than twice the mono figure of 17090: the second channel adds 13840 bytes, so part of
    // the block is common to both.
    EXPECT_EQ(plain.getConvolverMemorySize(300, 2), 30930);
    EXPECT_EQ(plain.getConvolverMemorySize(2000, 2), 151604);
    // A length past the last row is held to that row.
    EXPECT_EQ(plain.getConvolverMemorySize(67108865, 1), plain.getConvolverMemorySize(67108864, 1));

    Convolver_with_Latency lat;
    EXPECT_EQ(lat.getConvolverMemorySize(1000, 1, 2048), 192610);
    EXPECT_EQ(lat.getConvolverMemorySize(1000, 1, 100), 0);
    // 64 is served by the platform-FFT convolver but not by this one, whose smallest block here is
    // 128.
    EXPECT_EQ(lat.getConvolverMemorySize(1000, 1, 64), 0);

    Convolver_FFTW fftw;
    EXPECT_EQ(fftw.getConvolverMemorySize(300, 1, 64), 11528);
    EXPECT_EQ(fftw.getConvolverMemorySize(300, 1, 0), 11800);
    EXPECT_EQ(fftw.getConvolverMemorySize(2000, 2, 256), 108560);
    EXPECT_EQ(fftw.getConvolverMemorySize(48000, 2, 1024), 2351136);
    EXPECT_EQ(fftw.getConvolverMemorySize(300, 1, 100), 0);
}

// --- Output ----------------------------------------------------------------------------------

struct Case {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters
    // and digits.
    const char* name;
    Kind kind;
    int blockSize;
    int channels;
    int irLength;
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ConvolverOutput : public testing::TestWithParam<Case> {};

// Each convolver equals the direct-form convolution delayed by its latency, with mono copied to
// the second output and stereo kept apart; the output is the same, sample for sample, whatever
// the call sizes (one long call, single samples, 63, 64, 65 and mixed); a caller's block sized
// as asked is never written outside.
TEST_P(ConvolverOutput, MatchesDirectFormWhateverTheCallSizes)
{
    const Case& c = GetParam();
    // Longer than any response in the list plus its delay, so the last taps also take part in the
    // comparison. The longest is 5000 taps with no delay.
    constexpr int kFrames = 6000;
    std::vector<std::vector<float>> ir, x;
    for (int ch = 0; ch < c.channels; ++ch) {
        ir.push_back(noise(c.irLength, 11u + unsigned(ch)));
        x.push_back(noise(kFrames, 23u + unsigned(ch)));
    }
    const float* irs[2] = {ir[0].data(), c.channels == 2 ? ir[1].data() : nullptr};

    std::vector<std::vector<float>> first;
    // The first entry is the baseline for the others. Its size repeats too, so the 6000 frames
    // take six calls of 1000.
    for (const std::vector<int>& calls :
         std::vector<std::vector<int>>{{1000}, {1}, {63}, {64}, {65}, {17, 300, 5, 128}}) {
        SCOPED_TRACE(calls.size() == 1 ? std::to_string(calls[0]) : std::string("mixed"));
        // A new engine for each call pattern, so no signal history passes from one to the next.
        auto engine = std::make_unique<Engine>(c.kind, c.blockSize);
        const int64_t bytes = engine->memorySize(c.irLength, c.channels);
        ASSERT_GT(bytes, 0);
        constexpr int kGuard = 256;
        // Layout: 256 guard bytes, the convolver's block, 256 guard bytes. For stereo with 384
        // taps the block is 30930 bytes, so it fills 256 to 31185 and the rear guard runs from
        // 31186 to 31441.
        std::vector<unsigned char> memory(std::size_t(bytes) + 2 * kGuard, 0xA5);
        engine->install(irs, c.channels, c.irLength, memory.data() + kGuard);
        const auto y = run(*engine, x, calls);
        for (int g = 0; g < kGuard; ++g) {
            ASSERT_EQ(memory[std::size_t(g)], 0xA5) << "before the block";
            ASSERT_EQ(memory[std::size_t(bytes) + kGuard + std::size_t(g)], 0xA5) << "after the block";
        }
        // The direct form is compared once, within a tolerance. Later patterns must equal the
        // first run exactly, so a small dependence on call size cannot hide inside that tolerance.
        if (first.empty()) {
            first = y;
            for (int ch = 0; ch < 2; ++ch) {
                // With mono input both outputs are held against channel 0.
                const int src = c.channels == 2 ? ch : 0;
                const std::vector<float> want = reference(x[std::size_t(src)], ir[std::size_t(src)],
                                                          engine->expectedDelay());
                // Rounding errors of many terms partly cancel, so the bound grows with the square
                // root of the length: about 2.1e-4 for 100 taps and 1.4e-3 for 5000.
                const float tol = 2e-5f * std::sqrt(float(c.irLength)) + 1e-5f;
                for (int n = 0; n < kFrames; ++n)
                    ASSERT_NEAR(y[ch][n], want[n], tol) << "channel " << ch << " frame " << n;
            }
        } else {
            ASSERT_EQ(y, first);
        }
    }
}

// Lengths sit on edges as well as between them: 100 ends inside the 128-tap head, 384 fills the
// first row to its last tap, and 1 leaves a single tap.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConvolverOutput,
    testing::Values(
        // Zero latency: head only, one stage, two stages (256 stage of 5), three stages.
        Case{"PlainHeadOnly", Kind::Plain, 0, 1, 100},
        Case{"PlainOneStageStereo", Kind::Plain, 0, 2, 384},
        Case{"PlainTwoStages", Kind::Plain, 0, 1, 1900},
        Case{"PlainThreeStagesStereo", Kind::Plain, 0, 2, 5000},
        // Latency mode: one partition (a stage of Q = 1), two (Q = 2), and several stages.
        Case{"Latency2048OnePartition", Kind::Latency, 2048, 1, 1000},
        Case{"Latency2048TwoPartitions", Kind::Latency, 2048, 2, 2000},
        Case{"Latency1024TwoPartitions", Kind::Latency, 1024, 1, 1024},
        Case{"Latency128Stereo", Kind::Latency, 128, 2, 900},
        Case{"Latency256TwoStages", Kind::Latency, 256, 1, 3500},
        // Platform FFT: zero latency with its head, block sizes with one and two stages, Q = 2.
        Case{"Fftw0Stereo", Kind::Fftw, 0, 2, 777},
        Case{"Fftw0TwoStages", Kind::Fftw, 0, 1, 2500},
        Case{"Fftw64Mono", Kind::Fftw, 64, 1, 1},
        Case{"Fftw256Stereo", Kind::Fftw, 256, 2, 2049},
        Case{"Fftw512TwoPartitions", Kind::Fftw, 512, 1, 1024},
        Case{"Fftw128TwoStages", Kind::Fftw, 128, 1, 4000}),
    caseName);

// A stereo response keeps the channels apart: signal on the left only leaves the right silent,
// with responses on both channels.
TEST(Convolver, StereoHasNoCrosstalk)
{
    const std::vector<float> left = noise(3000, 1), right = noise(3000, 2);
    const float* irs[2] = {left.data(), right.data()};
    const std::vector<std::vector<float>> x = {noise(8000, 3), std::vector<float>(8000, 0.0f)};
    // The first element spells out std::pair so that the list has a type; the bare braces after it
    // convert to it.
    for (auto [kind, block] : {std::pair{Kind::Plain, 0}, {Kind::Fftw, 0}, {Kind::Fftw, 256}, {Kind::Latency, 512}}) {
        auto e = std::make_unique<Engine>(kind, block);
        e->install(irs, 2, 3000, nullptr);
        const auto y = run(*e, x, {256});
        // Compared with exact zero, so even leakage the size of a rounding error from the left
        // channel fails.
        EXPECT_TRUE(std::all_of(y[1].begin(), y[1].end(), [](float v) { return v == 0.0f; }));
        // Keeps a convolver that outputs nothing from passing. At frame 4000 the whole response
        // overlaps the signal even with the 512 delay: inputs 489 to 3488 contribute.
        EXPECT_GT(std::abs(y[0][std::size_t(4000)]), 0.0f);
    }
}

// Mono in place equals separate buffers; a reset forgets the signal (the same input again gives
// the same output).
TEST(Convolver, InPlaceAndResetForgets)
{
    const std::vector<float> ir = noise(3000, 5);
    const std::vector<float> x = noise(9000, 6);
    const float* irs[1] = {ir.data()};
    for (auto [kind, block] : {std::pair{Kind::Plain, 0}, {Kind::Fftw, 64}, {Kind::Latency, 256}}) {
        auto e = std::make_unique<Engine>(kind, block);
        e->install(irs, 1, 3000, nullptr);
        const auto separate = run(*e, {x}, {100});
        // Suspend, reset and resume bracket the second pass as an effect restart would; the
        // response is not installed again, so it has to survive the reset.
        e->base().suspend(false);
        e->base().reset();
        e->base().resume(false);
        // A copy, because processing in place overwrites its input while x must stay intact.
        std::vector<float> buf = x;
        // There is no second output here, so mono must also work with a null pointer in that slot.
        float* out[2] = {buf.data(), nullptr};
        const float* in[2] = {buf.data(), nullptr};
        for (int pos = 0; pos < 9000; pos += 100) {
            const float* i2[2] = {in[0] + pos, nullptr};
            float* o2[2] = {out[0] + pos, nullptr};
            e->process(i2, o2, 100);
        }
        // Exact equality is possible because both passes use calls of 100 frames. Leftover
        // history, or output written over input not yet read, would break it.
        EXPECT_EQ(buf, separate[0]);
        e->base().deInit();
    }
}

// An impulse through a sparse response that has taps at the edges of every stage and partition
// returns the response, for rows of every stage count, including the seven-stage rows whose last
// stage lands further ahead than four of its partitions (the output ring is grown for them). The
// output is checked up to the end of the last stage's second partition.
TEST(Convolver, ImpulseReturnsTheResponseInEveryStageOfLongRows)
{
    const PartitionTable table = Convolver::PartitionArray();
    for (int row : {0, 24, 44, 68, 111, 157, 236, 237}) {
        SCOPED_TRACE(row);
        const PartitionRow& r = table.rows[row];
        // A response of exactly maxLength taps selects the row under test; the getRow check below
        // confirms it, as the taps would otherwise miss the edges of the layout.
        std::vector<float> h(std::size_t(r.maxLength), 0.0f);
        h[0] = 1.0f;
        h[1] = -0.5f;
        h[127] = 0.25f;
        // The first stage starts right after the 128-tap head, whose first two and last taps are
        // set above.
        int64_t at = 128, checked = 0;
        for (int i = 0; i < r.stageCount; ++i) {
            const int64_t s = r.stage[i].size, q = r.stage[i].count;
            const bool last = i == r.stageCount - 1;
            // For row 0 (64 x 4 from tap 128) the four taps land at 128, 191, 197 and 255: start
            // and end of the first partition, inside the second, and its end. The last stage must
            // therefore have at least two partitions.
            h[std::size_t(at)] = 0.75f;
            h[std::size_t(at + s - 1)] = -0.25f;
            h[std::size_t(at + s + 5)] = 0.375f;
            h[std::size_t(at + (last ? 2 * s : s * q) - 1)] = 0.125f;
            // An earlier stage also gets a tap in a middle partition. For 64 x 10 from 128 that is
            // 128 + 5 * 64 + 3 = 451, and the stage's closing tap is 767.
            if (!last)
                h[std::size_t(at + (q / 2) * s + 3)] = 0.5f;
            checked = last ? at + 2 * s : at + s * q;
            at += s * q;
        }
        const float* irs[1] = {h.data()};
        auto conv = std::make_unique<Convolver>();
        conv->init();
        conv->setImpulseResponse(irs, 1, r.maxLength, nullptr);
        ASSERT_EQ(conv->getRow(), row);
        conv->setSampleRate(48000.0f, 0, 1);
        conv->resume(false);
        constexpr int kCall = 4096;
        std::vector<float> in(kCall, 0.0f), out(kCall);
        in[0] = 1.0f;
        for (int64_t pos = 0; pos < checked; pos += kCall) {
            const float* i2[2] = {in.data(), nullptr};
            float* o2[2] = {out.data(), nullptr};
            {
                platform::RealtimeScope audio;
                conv->processBuffer(i2, o2, kCall);
            }
            // The impulse belongs to the first call only; left in place it would repeat every 4096
            // frames.
            in[0] = 0.0f;
            // The last call may run past the checked range. Row 0 checks 256 frames out of a
            // single call of 4096.
            for (int n = 0; n < kCall && pos + n < checked; ++n)
                ASSERT_NEAR(out[std::size_t(n)], h[std::size_t(pos + n)], 2e-5f) << "tap " << pos + n;
        }
        conv->deInit();
    }
}

// The latency-mode convolver delays every tap by B, also for the layouts with stages of 32768,
// whose plans the reserved lists must hold, and for the platform-FFT convolver at the same rows.
TEST(Convolver, ImpulseArrivesAfterTheLatency)
{
    struct Row {
        Kind kind;
        int block;
        int length;
    };
    for (const Row& r : {Row{Kind::Latency, 128, 300}, Row{Kind::Latency, 256, 530000}, Row{Kind::Latency, 512, 100},
                         Row{Kind::Latency, 1024, 530000}, Row{Kind::Latency, 2048, 5000},
                         Row{Kind::Latency, 4096, 70000}, Row{Kind::Fftw, 128, 530000}, Row{Kind::Fftw, 4096, 9000}}) {
        SCOPED_TRACE(std::to_string(r.block) + " " + std::to_string(r.length));
        std::vector<float> h(std::size_t(r.length), 0.0f);
        // The step is odd, so the tap index alternates between even and odd and the sign
        // alternates with it. It also shares no factor with the power-of-two partitions, so taps
        // fall at varying offsets inside them.
        for (int t = 0; t < r.length; t += 997)
            h[std::size_t(t)] = t % 2 ? 0.5f : -0.75f;
        h[std::size_t(r.length - 1)] = 0.25f;
        const float* irs[1] = {h.data()};
        auto e = std::make_unique<Engine>(r.kind, r.block);
        e->install(irs, 1, r.length, nullptr);
        // Ten frames more than the delayed response needs, to see it end. For 300 taps and a block
        // of 128 the last tap arrives at frame 427, and 428 to 437 must be silent.
        std::vector<float> x(std::size_t(r.length + r.block + 10), 0.0f);
        x[0] = 1.0f;
        const auto y = run(*e, {x}, {1024});
        for (std::size_t n = 0; n < x.size(); ++n) {
            const int64_t t = int64_t(n) - r.block;
            const float want = t >= 0 && t < r.length ? h[std::size_t(t)] : 0.0f;
            ASSERT_NEAR(y[0][n], want, 2e-5f) << n;
        }
    }
}

// Settings the latency convolver does not serve change nothing; the platform one at a block size
// it does not serve outputs silence rather than stale data. Without a response both are silent.
TEST(Convolver, UnservedSettingsAndMissingResponses)
{
    const std::vector<float> ir = noise(100, 1);
    const float* irs[1] = {ir.data()};
    // The output starts at 1, so silence passes only if the convolver really writes zeros.
    std::vector<float> x = noise(1024, 2), y(1024, 1.0f);
    const float* in[2] = {x.data(), nullptr};
    float* out[2] = {y.data(), nullptr};

    Convolver_with_Latency lat;
    lat.init();
    lat.processBuffer(in, out, 1024);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
    lat.setImpulseResponse(irs, 1, 100, 128, nullptr);
    lat.setImpulseResponse(irs, 1, 100, 100, nullptr); // ignored: the 128 response stays
    EXPECT_EQ(lat.getLatency(), 128);
    lat.processBuffer(in, out, 1024);
    // The reference starts from silence, so the block processed above without a response must
    // leave no trace in this output.
    const std::vector<float> want = reference(x, ir, 128);
    for (int n = 0; n < 1024; ++n)
        ASSERT_NEAR(y[std::size_t(n)], want[std::size_t(n)], 1e-4f) << n;

    Convolver_FFTW fftw;
    fftw.init();
    fftw.setImpulseResponse(irs, 1, 100, 256, nullptr);
    EXPECT_EQ(fftw.getLatency(), 256);
    // Here the unserved size takes effect, unlike above: the 256 response no longer sounds and the
    // latency drops to 0.
    fftw.setImpulseResponse(irs, 1, 100, 100, nullptr);
    std::fill(y.begin(), y.end(), 1.0f);
    fftw.processBuffer(in, out, 1024);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(fftw.getLatency(), 0);

    // A length-0 response is silence.
    Convolver plain;
    plain.init();
    plain.setImpulseResponse(irs, 1, 0, nullptr);
    plain.setSampleRate(44100.0f, 0, 1);
    std::fill(y.begin(), y.end(), 1.0f);
    plain.processBuffer(in, out, 1024);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
}

// Installing again with the same layout replaces the plans rather than adding to them, and
// de-initialising releases them.
TEST(Convolver, PlatformPlansDoNotPileUp)
{
    const std::vector<float> ir = noise(20000, 3);
    const float* irs[1] = {ir.data()};
    // The count is static and shared by all instances, so the test works with differences from
    // this starting value.
    const int before = Convolver_FFTW::livePlans();
    Convolver_FFTW fftw;
    fftw.init();
    fftw.setImpulseResponse(irs, 1, 20000, 256, nullptr);
    const int one = Convolver_FFTW::livePlans() - before;
    // Two plans for each stage of the chosen row, so a row of three stages would hold six.
    EXPECT_EQ(one, 2 * Convolver_FFTW::PartitionArray(256).rows[fftw.getRow()].stageCount);
    fftw.setImpulseResponse(irs, 1, 20000, 256, nullptr);
    EXPECT_EQ(Convolver_FFTW::livePlans() - before, one);
    fftw.deInit();
    // Checked while the object still exists, so the release must come from deInit and not from the
    // destructor.
    EXPECT_EQ(Convolver_FFTW::livePlans(), before);
}

} // namespace
