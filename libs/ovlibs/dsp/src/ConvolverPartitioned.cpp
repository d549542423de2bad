/*
 * Convolves one or two channels with a long response by cutting it into FFT partitions whose size
 * can grow along it. The layout strings expand into tables of rows, select picks a row by response
 * length, and setup builds the work block, transform plans and response spectra for it. process
 * then splits its input into chunks: each stage advances by the chunk's samples, then headChunk or
 * plainChunk stores the input and emits the output. They meet in two rings per channel, past input
 * and output to come. Without a successful setup, process writes zeros.
 */
#include "dsp/ConvolverPartitioned.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace OV::DSP {

namespace {

// The may_alias attribute lets float buffers be accessed as vectors without breaking the aliasing
// rules. Dereferencing a v4 still needs a 16-byte aligned address, so ld and st work on whole
// groups of four floats counted from an aligned array start.
typedef float v4 __attribute__((vector_size(16), __may_alias__));

inline v4 ld(const float* p) noexcept { return *reinterpret_cast<const v4*>(p); }
inline void st(float* p, v4 v) noexcept { *reinterpret_cast<v4*>(p) = v; }

// Passed to both the aligned new and the aligned delete, which must agree on the alignment.
constexpr std::size_t kAlign = 64;

// Layout families: fixed leading stages "SxQ,..." ("-" for none), the last stage's size, and
// its counts ("a-b" ranges and single values), one row per count. head adds 128 to every
// maximum length.
struct Family {
    const char* leading;
    int lastSize;
    const char* counts;
};

// Parses a family's leading stages once into base, then copies base for each count of the last
// stage. With head 128, {"64x10", 256, "5-24"} becomes 20 rows, from 128 + 640 + 5 * 256 = 2048
// samples up to 128 + 640 + 24 * 256 = 6912, in steps of 256.
std::vector<PartitionRow> expand(const Family* families, std::size_t n, int head)
{
    std::vector<PartitionRow> rows;
    for (std::size_t f = 0; f < n; ++f) {
        PartitionRow base{};
        int stages = 0;
        int64_t length = head;
        // A "-" ends the loop at once with stages at 0, so the last stage becomes the only one.
        // After the size, strtol leaves end on the 'x', which end + 1 skips.
        for (const char* p = families[f].leading; *p != '\0' && *p != '-';) {
            char* end = nullptr;
            const long size = std::strtol(p, &end, 10);
            const long count = std::strtol(end + 1, &end, 10);
            base.stage[stages].size = int32_t(size);
            base.stage[stages].count = int32_t(count);
            length += int64_t(size) * count;
            ++stages;
            p = *end == ',' ? end + 1 : end;
        }
        for (const char* p = families[f].counts; *p != '\0';) {
            char* end = nullptr;
            const long lo = std::strtol(p, &end, 10);
            long hi = lo;
            // A single value keeps lo equal to hi and gives one row, so "8,16,32" gives three.
            if (*end == '-')
                hi = std::strtol(end + 1, &end, 10);
            for (long q = lo; q <= hi; ++q) {
                PartitionRow row = base;
                // The longest leading lists below hold six stages, so a row, and the stage array
                // that setup fills from it, must have room for seven.
                row.stageCount = stages + 1;
                row.stage[stages].size = families[f].lastSize;
                row.stage[stages].count = int32_t(q);
                row.maxLength = int32_t(length + int64_t(families[f].lastSize) * q);
                rows.push_back(row);
            }
            p = *end == ',' ? end + 1 : end;
        }
    }
    return rows;
}


// The families continue one another: 28 partitions of 64 with the 128-tap head reach 1920 samples,
// and the next family starts at 2048 with ten of 64 and five of 256. Keep the lengths ascending
// when editing, because select takes the first row that fits.
constexpr Family kZeroLatency[] = {
    {"-", 64, "4-28"},
    {"64x10", 256, "5-24"},
    {"64x22", 512, "11-21"},
    {"64x10,256x9", 1024, "11-17,19-24"},
    {"64x10,256x21", 2048, "11-17,19-27"},
    {"64x22,512x21", 4096, "13-17,19-24"},
    {"64x10,256x9,1024x21", 8192, "11-17,19-27"},
    {"64x10,256x21,2048x21", 16384, "13-17,19-34,36-39"},
    {"64x10,256x9,1024x21,8192x21", 65536, "8-9,11-17,19-30"},
    {"64x10,256x21,2048x21,16384x21", 131072, "14-17,19-42"},
    {"64x10,256x9,1024x21,8192x21,65536x13", 262144, "19-69"},
    {"64x10,256x9,1024x21,8192x21,65536x13,262144x28", 1048576, "11-56"},
};

// The platform table for 64: the zero-latency layouts with the head as two more partitions.
constexpr Family kBlock64[] = {
    {"-", 64, "6-30"},
    {"64x12", 256, "5-24"},
    {"64x24", 512, "11-21"},
    {"64x12,256x9", 1024, "11-17,19-24"},
    {"64x12,256x21", 2048, "11-17,19-27"},
    {"64x24,512x21", 4096, "13-17,19-24"},
    {"64x12,256x9,1024x21", 8192, "11-17,19-27"},
    {"64x12,256x21,2048x21", 16384, "13-17,19-34,36-39"},
    {"64x12,256x9,1024x21,8192x21", 65536, "8-9,11-17,19-30"},
    {"64x12,256x21,2048x21,16384x21", 131072, "14-17,19-42"},
    {"64x12,256x9,1024x21,8192x21,65536x13", 262144, "19-69"},
    {"64x12,256x9,1024x21,8192x21,65536x13,262144x28", 1048576, "11-56"},
};

// The first family skips counts, so lengths jump from 1024 to 2048 to 4096. A response of 1100
// samples therefore takes the row with 16 partitions and is zero-padded to 2048.
constexpr Family kBlock128[] = {
    {"-", 128, "8,16,32"},
    {"128x12", 512, "13"},
    {"128x24", 1024, "13-24"},
    {"128x12,512x9", 2048, "11-24"},
    {"128x12,512x21", 4096, "11-27"},
    {"128x24,1024x21", 8192, "13-27"},
    {"128x12,512x9,2048x21", 16384, "13-27"},
    {"128x12,512x21,4096x21", 32768, "13-29"},
    {"128x24,1024x21,8192x21", 65536, "14-53"},
    {"128x12,512x21,4096x21,32768x21", 131072, "22-26"},
    {"128x12,512x9,2048x21,16384x21", 131072, "30"},
    {"128x12,512x21,4096x21,32768x21", 262144, "14-45"},
    {"128x24,1024x21,8192x21,65536x29", 524288, "21-70"},
    {"128x24,1024x21,8192x21,65536x29,524288x28", 2097152, "11-24"},
};

constexpr Family kBlock256[] = {
    {"-", 256, "4,8,16,32"},
    {"256x12", 1024, "13-24"},
    {"256x24", 2048, "11-27"},
    {"256x12,1024x9", 4096, "13-24"},
    {"256x12,1024x21", 8192, "11-27"},
    {"256x24,2048x21", 16384, "13-39"},
    {"256x12,1024x21,8192x21", 65536, "8-30"},
    {"256x24,2048x21,16384x21", 131072, "14-32"},
    {"256x12,1024x9,4096x21,32768x21", 262144, "15-30"},
    {"256x12,1024x21,8192x21,65536x21", 524288, "14-45"},
    {"256x24,2048x21,16384x21,131072x29", 1048576, "21-60"},
};

// A size may occur in two neighbouring stages, as 32768 does below. They are still separate
// stages, each with its own offset, spectra and transforms.
constexpr Family kBlock512[] = {
    {"-", 512, "2,4,8,16,32-35"},
    {"512x12", 2048, "6-24"},
    {"512x24", 4096, "11-36"},
    {"512x12,2048x21", 16384, "7-27"},
    {"512x24,4096x21", 32768, "13-41"},
    {"512x12,2048x21,16384x21", 131072, "9-30"},
    {"512x24,4096x21,32768x21,32768x24", 262144, "11-33"},
    {"512x12,2048x9,8192x21,65536x21", 524288, "17-30"},
    {"512x12,2048x21,16384x21,131072x21", 1048576, "14-45"},
    {"512x24,4096x21,32768x21,262144x29", 2097152, "21-28"},
};

constexpr Family kBlock1024[] = {
    {"-", 1024, "2,4,8-38"},
    {"1024x12", 4096, "7-24"},
    {"1024x24", 8192, "11-39"},
    {"1024x12,4096x21", 32768, "8-27"},
    {"1024x24,8192x21", 65536, "13-43"},
    {"1024x12,4096x21,32768x21", 262144, "9-30"},
    {"1024x24,8192x21,65536x21", 524288, "14-39"},
    {"1024x12,4096x9,16384x21,131072x21", 1048576, "19-30"},
    {"1024x12,4096x21,32768x21,262144x21", 2097152, "14-29"},
};

constexpr Family kBlock2048[] = {
    {"-", 2048, "2,4-39"},
    {"2048x12", 8192, "7-24"},
    {"2048x24", 16384, "11-41"},
    {"2048x12,8192x21", 65536, "9-27"},
    {"2048x24,16384x21", 131072, "13-44"},
    {"2048x12,8192x21,65536x21", 524288, "9-29"},
    {"2048x24,16384x21,131072x21", 1048576, "13-42"},
    {"2048x12,8192x9,32768x21,262144x21", 2097152, "20-29"},
};

constexpr Family kBlock4096[] = {
    {"-", 4096, "2-42"},
    {"4096x12", 16384, "8-24"},
    {"4096x24", 32768, "11-43"},
    {"4096x12,16384x21", 131072, "9-27"},
    {"4096x24,32768x21", 262144, "13-47"},
    {"4096x12,16384x21,131072x21", 1048576, "10-30"},
    {"4096x24,32768x21,262144x21", 2097152, "14-29"},
};

// The kBlock1024 layouts plus a row with a single partition of 1024, for responses of up to 1024
// samples.
constexpr Family kLatency2048[] = {
    {"-", 1024, "1-2,4,8-38"},
    {"1024x12", 4096, "7-24"},
    {"1024x24", 8192, "11-39"},
    {"1024x12,4096x21", 32768, "8-27"},
    {"1024x24,8192x21", 65536, "13-43"},
    {"1024x12,4096x21,32768x21", 262144, "9-30"},
    {"1024x24,8192x21,65536x21", 524288, "14-39"},
    {"1024x12,4096x9,16384x21,131072x21", 1048576, "19-30"},
    {"1024x12,4096x21,32768x21,262144x21", 2097152, "14-29"},
};

// The kBlock2048 layouts plus a row with a single partition of 2048.
constexpr Family kLatency4096[] = {
    {"-", 2048, "1-2,4-39"},
    {"2048x12", 8192, "7-24"},
    {"2048x24", 16384, "11-41"},
    {"2048x12,8192x21", 65536, "9-27"},
    {"2048x24,16384x21", 131072, "13-44"},
    {"2048x12,8192x21,65536x21", 524288, "9-29"},
    {"2048x24,16384x21,131072x21", 1048576, "13-42"},
    {"2048x12,8192x9,32768x21,262144x21", 2097152, "20-29"},
};

// One instance, and so one table, per family list; built once (a function-local static is
// initialised thread-safely).
template <const auto& Families, int Head>
PartitionTable tableOf()
{
    // The returned table points into this vector, which is not modified once built, so row
    // pointers from earlier calls stay valid.
    static const std::vector<PartitionRow> rows = expand(Families, std::size(Families), Head);
    return PartitionTable{rows.data(), int(rows.size())};
}

int lastSize(const PartitionRow& row) noexcept { return row.stage[row.stageCount - 1].size; }

// The ticks over which a period's multiply (S/4 groups) runs: 2 for stage 0, (ln S - 2)^2 for
// the others, but never fewer than S/16. The multiply of a large stage in (ln S - 2)^2 ticks
// (59 for S = 16384) is a burst of S/4 products within one or two calls, which alone doubled the
// 99th percentile of a call's cost; over S/16 ticks it costs no more per sample than the
// background products.
int multiplyWindow(int stage, int size) noexcept
{
    if (stage == 0)
        return 2;
    // For S = 256 the logarithmic term gives 12 ticks and S/16 gives 16, so the window is 16 ticks
    // for 64 groups.
    const float l = std::log(static_cast<float>(size)) - 2.0f;
    return std::max(static_cast<int>(l * l), size / 16);
}

} // namespace

// Returns the first row, in table order, that is long enough; among equal lengths the earlier row
// wins. A length beyond the last row is clamped to that row, and setup then truncates the
// response. An empty table gives -1, which setup rejects.
int PartitionTable::select(int length) const noexcept
{
    if (count <= 0)
        return -1;
    const int clamped = std::min(length, rows[count - 1].maxLength);
    for (int r = 0; r < count; ++r)
        if (rows[r].maxLength >= clamped)
            return r;
    return 0;
}

namespace ConvolverLayouts {

// These row lengths include the head's taps, so the rows belong with head = true in setup. The
// platform and latency tables are built without them and belong with head = false.
PartitionTable zeroLatency() noexcept { return tableOf<kZeroLatency, PartitionedStages::kHead>(); }

PartitionTable platform(int blockSize) noexcept
{
    // Size 0 shares the table of 64. Sizes are not rounded to a neighbour: one that is not listed
    // gets a default table.
    switch (blockSize) {
    case 0:
    case 64: return tableOf<kBlock64, 0>();
    case 128: return tableOf<kBlock128, 0>();
    case 256: return tableOf<kBlock256, 0>();
    case 512: return tableOf<kBlock512, 0>();
    case 1024: return tableOf<kBlock1024, 0>();
    case 2048: return tableOf<kBlock2048, 0>();
    case 4096: return tableOf<kBlock4096, 0>();
    default: return {};
    }
}

// Without the head, output is delayed by twice the first stage's size: one period to collect a
// block and one to compute it. A latency of 512 therefore maps to the layouts that start with
// partitions of 256.
PartitionTable latency(int latency) noexcept
{
    switch (latency) {
    case 128: return platform(64);
    case 256: return platform(128);
    case 512: return platform(256);
    case 1024: return platform(512);
    case 2048: return tableOf<kLatency2048, 0>();
    case 4096: return tableOf<kLatency4096, 0>();
    default: return {};
    }
}

} // namespace ConvolverLayouts

PartitionedStages::~PartitionedStages()
{
    release();
}

// The result stays a power of two, as m_outMask requires, because it starts at four times a power
// of two and doubles. For the zero-latency layout ending in 1048576 the last offset is 8388480, so
// need is 8388608; 4L is 4194304 and one doubling reaches it exactly.
int64_t PartitionedStages::outputRingLength(const PartitionRow& row, bool head) noexcept
{
    // A stage's block lands off_i + F0 - S_i samples ahead of its period and is written from the
    // middle of the period on, so the ring must reach off_i + F0 samples ahead. 4L reaches that
    // for all but the longest layouts; those get the next power of two.
    const int64_t f0 = head ? kHead : 2 * row.stage[0].size;
    int64_t need = 0, offset = 0;
    for (int i = 0; i < row.stageCount; ++i) {
        need = std::max(need, offset + f0);
        offset += int64_t(row.stage[i].size) * row.stage[i].count;
    }
    int64_t ring = 4 * int64_t(lastSize(row));
    while (ring < need)
        ring *= 2;
    return ring;
}

// Gives the bytes that carve hands out, so any change to a buffer there needs the matching change
// here. A caller that supplies its own block sizes it for the same row, channels, head and
// reservations as it passes to setup.
int64_t PartitionedStages::memorySize(const PartitionRow& row, int numChannels, bool head,
                                      const FFTMemoryRow* reservations) noexcept
{
    const bool stereo = numChannels == 2;
    const int64_t m = row.maxLength;
    const int64_t l = lastSize(row);
    const int64_t ring = outputRingLength(row, head);
    // Per channel, in bytes: two response arrays of M floats, an input ring of 4L floats, the
    // output ring, and for the head three arrays of 128 floats plus the four two-tap values, 1552
    // in all.
    int64_t base = 8 * m + 16 * l + 4 * ring + (head ? 24 * 64 + 16 : 0);
    if (stereo)
        base *= 2;
    int64_t total = base;
    for (int i = 0; i < row.stageCount; ++i) {
        const int64_t s = row.stage[i].size, q = row.stage[i].count;
        // In mono, 97 S is 48 S for the six sum and block arrays, 17 S for the integer tables, 16
        // S for the work pair and 16 S for the sine and cosine tables. The term with Q is the line
        // of past input spectra.
        total += stereo ? 177 * s + 16 * q * s : 97 * s + 8 * q * s;
        // A position costs five bytes, a four-byte index and a one-byte flag; a twiddle index
        // costs four.
        if (const FFTMemoryRow* r = SplitRadixFFT::reservation(reservations, int(s)))
            total += 5 * int64_t(r->forwardPositions) + 4 * int64_t(r->forwardTwiddles) +
                     5 * int64_t(r->inversePositions) + 4 * int64_t(r->inverseTwiddles);
    }
    return total;
}

// Frees the block only if this object allocated it; a caller's block is merely forgotten. Setting
// the previous row and channels to -1 makes the next setup see a new shape and build everything
// again.
void PartitionedStages::release() noexcept
{
    m_ready = false;
    if (m_ownedBlock)
        ::operator delete(m_ownedBlock, std::align_val_t(kAlign));
    m_ownedBlock = nullptr;
    m_block = nullptr;
    m_layoutBlock = nullptr;
    m_previousRow = -1;
    m_previousChannels = -1;
}

// Hands out consecutive pieces of the block and writes nothing into it. The arrays accessed as v4
// come first and have sizes that are multiples of 16 bytes, so they stay aligned if the block
// itself is; the plan lists, whose lengths are arbitrary, come last.
void PartitionedStages::carve(void* memory)
{
    const PartitionRow& row = m_rowCopy;
    const int64_t l = lastSize(row);
    const int64_t m = row.maxLength;
    auto* f = static_cast<float*>(memory);
    for (int c = 0; c < m_numChannels; ++c) {
        Channel& ch = m_channels[c];
        ch.inputRing = f;
        f += 4 * l;
        if (m_head) {
            ch.headAcc = f;
            f += kHead;
        }
        ch.outputRing = f;
        f += m_outRingLength;
        if (m_head) {
            ch.twoTap = f;
            f += 4;
            f += kHead; // reserved
            ch.headTaps = f;
            f += kHead;
        }
        ch.irRe = f;
        f += m;
        ch.irIm = f;
        f += m;
    }
    for (int i = 0; i < m_numStages; ++i) {
        Stage& s = m_stages[i];
        const int64_t sz = s.size;
        for (int c = 0; c < m_numChannels; ++c) {
            StageChannel& sc = s.ch[c];
            // Sums and products need more than S entries, since index S holds the Nyquist bin.
            for (float** p : {&sc.sumRe[0], &sc.sumIm[0], &sc.sumRe[1], &sc.sumIm[1], &sc.blockRe, &sc.blockIm}) {
                *p = f;
                f += 2 * sz;
            }
        }
        // Each line is a ring of Q slots of S bins, one slot per past input block, with the
        // Nyquist value packed into the imaginary part of bin 0.
        for (int c = 0; c < m_numChannels; ++c) {
            s.ch[c].lineRe = f;
            f += s.count * sz;
            s.ch[c].lineIm = f;
            f += s.count * sz;
        }
        auto* ints = reinterpret_cast<int32_t*>(f);
        s.fft.size = s.size;
        s.fft.longReversal = ints;
        ints += 2 * sz;
        s.fft.shortReversal = ints;
        ints += sz;
        s.fft.partner = ints;
        ints += sz;
        s.fft.firstPartner = ints;
        ints += sz / 4;
        f = reinterpret_cast<float*>(ints);
        for (int c = 0; c < m_numChannels; ++c) {
            s.ch[c].workRe = f;
            f += 2 * sz;
            s.ch[c].workIm = f;
            f += 2 * sz;
        }
        s.fft.cosTable = f;
        f += 2 * sz;
        s.fft.minusSinTable = f;
        f += 2 * sz;
    }
    // Plan lists at their reserved lengths: the int lists of every stage, then the flag bytes,
    // so that every int list stays aligned.
    auto* ints = reinterpret_cast<int32_t*>(f);
    for (int i = 0; i < m_numStages; ++i) {
        SplitRadixTables& t = m_stages[i].fft;
        const FFTMemoryRow* r = m_reservationRows[i];
        t.forwardPositions = ints;
        ints += r->forwardPositions;
        t.forwardTwiddles = ints;
        ints += r->forwardTwiddles;
        t.inversePositions = ints;
        ints += r->inversePositions;
        t.inverseTwiddles = ints;
        ints += r->inverseTwiddles;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(ints);
    for (int i = 0; i < m_numStages; ++i) {
        SplitRadixTables& t = m_stages[i].fft;
        const FFTMemoryRow* r = m_reservationRows[i];
        t.forwardFlags = bytes;
        bytes += r->forwardPositions;
        t.inverseFlags = bytes;
        bytes += r->inversePositions;
    }
}

// Prepares a row for processing: takes or allocates the block, carves it, builds the plans unless
// they can be kept, places each stage's windows and transforms the response. It allocates memory
// and ends in reset, so signal history is lost. A false return leaves the object not ready, and
// process then outputs silence.
bool PartitionedStages::setup(const float* const* ir, int numChannels, int irLength, const PartitionTable& table,
                              int row, bool head, const FFTMemoryRow* reservations, void* memory)
{
    if (row < 0 || row >= table.count) {
        m_ready = false;
        return false;
    }
    const int channels = numChannels == 2 ? 2 : 1;
    const PartitionRow& r = table.rows[row];
    // Every stage needs its reservation before carve can place the plan lists. Checking here means
    // that a missing one fails before the block is touched.
    for (int i = 0; i < r.stageCount; ++i) {
        m_reservationRows[i] = SplitRadixFFT::reservation(reservations, r.stage[i].size);
        if (m_reservationRows[i] == nullptr) {
            m_ready = false;
            return false;
        }
    }

    // The work block.
    const bool sameShape = row == m_previousRow && channels == m_previousChannels && head == m_head;
    // A caller's block stays the caller's property and must outlive its use here. With null memory
    // and an unchanged shape the current block is kept, including one a caller supplied earlier;
    // otherwise a new one is allocated.
    if (memory != nullptr) {
        if (m_ownedBlock)
            ::operator delete(m_ownedBlock, std::align_val_t(kAlign));
        m_ownedBlock = nullptr;
        m_block = memory;
    } else if (!(sameShape && m_block != nullptr)) {
        if (m_ownedBlock)
            ::operator delete(m_ownedBlock, std::align_val_t(kAlign));
        m_ownedBlock = nullptr;
        m_block = nullptr;
        const int64_t bytes = (memorySize(r, channels, head, reservations) + 3) / 4 * 4;
        m_ownedBlock = ::operator new(static_cast<std::size_t>(bytes), std::align_val_t(kAlign), std::nothrow);
        m_block = m_ownedBlock;
        if (m_block == nullptr) {
            release();
            return false;
        }
    }
    // The tables and plans inside the block can be kept only if the block is the one they were
    // last completely built in. carve then sets the same pointers again, and the response alone is
    // transformed anew.
    const bool reuse = sameShape && m_block == m_layoutBlock;

    m_head = head;
    m_numChannels = channels;
    m_row = row;
    m_rowCopy = r;
    m_numStages = r.stageCount;
    m_maxLength = r.maxLength;
    m_outRingLength = outputRingLength(r, head);
    // A stage reads the 2S samples before its period while up to S new ones arrive, so 3S must be
    // held. Four times the largest size covers this and is a power of two, so a mask can replace
    // the modulo.
    m_inMask = 4 * lastSize(r) - 1;
    m_outMask = int32_t(m_outRingLength - 1);
    int32_t offset = 0;
    for (int i = 0; i < m_numStages; ++i) {
        Stage& s = m_stages[i];
        s.size = r.stage[i].size;
        s.count = r.stage[i].count;
        // For 64x10, 256x9 and then 1024 the offsets are 0, 640 and 2944. They index the stored
        // spectra, and they also set how far ahead a stage's output lands.
        s.offset = offset;
        offset += s.size * s.count;
        s.multiplyTicks = multiplyWindow(i, s.size);
        // A stage with one partition has no background products. Its sums then keep the zeros from
        // reset, and the multiply adds nothing to partition 0.
        s.bgTotal = int64_t(s.count - 1) * (s.size / 4);
    }
    carve(m_block);

    if (!reuse) {
        m_layoutBlock = nullptr;
        for (int i = 0; i < m_numStages; ++i) {
            Stage& s = m_stages[i];
            SplitRadixFFT::fillTables(s.fft);
            SplitRadixFFT::Lists lists;
            SplitRadixFFT::SplitRadixFFT_build(s.size, lists);
            if (!SplitRadixFFT::install(s.fft, lists, *m_reservationRows[i])) {
                // The block is only partly built at this point. Clearing the previous row makes
                // the next setup start afresh.
                m_ready = false;
                m_previousRow = -1;
                return false;
            }
        }
        // Set only after every plan is installed, so a build that stopped halfway does not count
        // as reusable.
        m_layoutBlock = m_block;
    }

    // The period's windows: forward transform, multiply (n ticks), inverse transform. The split
    // follows the two plans' work (an inverse entry costs about 3/2 of a forward one: its first
    // pass gathers, its final pass scatters, nothing is pruned; measured over S = 64 to 262144),
    // so that every sample of a period costs about the same, rather than the inverse half
    // costing twice the forward half.
    for (int i = 0; i < m_numStages; ++i) {
        Stage& s = m_stages[i];
        const int64_t wf = 2 * int64_t(s.fft.forwardEnd), wi = 3 * int64_t(s.fft.inverseEnd);
        // With two plans of equal length the weights are 2 to 3, so a period of 64 gives 64 * 2 /
        // 5 = 25 ticks to the forward transform. With two multiply ticks the inverse starts at 27
        // and has 37 left.
        const auto split = int32_t(int64_t(s.size) * wf / (wf + wi));
        // The clamp leaves at least one tick to the forward and one to the inverse window;
        // runStage divides by both lengths.
        s.forwardEndTick = std::clamp(split, 1, s.size - s.multiplyTicks - 1);
        s.inverseStartTick = s.forwardEndTick + s.multiplyTicks;
        // The last older partition pairs with the newest block, complete only after the forward
        // window; with two partitions that one is the only product, so it waits for that.
        s.bgStartTick = s.count == 2 ? s.forwardEndTick : 0;
    }

    // The response, truncated to or zero-padded to the row's length.
    const int length = std::clamp(irLength, 0, m_maxLength);
    // A null response, or a length of zero or less, leaves this all zero, and the convolver then
    // outputs silence.
    std::vector<float> h(static_cast<std::size_t>(m_maxLength));
    const int f0 = head ? kHead : 0;
    for (int c = 0; c < channels; ++c) {
        std::fill(h.begin(), h.end(), 0.0f);
        if (ir != nullptr && ir[c] != nullptr)
            std::copy(ir[c], ir[c] + length, h.begin());
        Channel& ch = m_channels[c];
        if (head) {
            // Vector v holds taps v, v+32, v+64, v+96; taps 0 and 1 go through the two-tap path.
            for (int v = 0; v < 32; ++v)
                for (int lane = 0; lane < 4; ++lane)
                    ch.headTaps[4 * v + lane] = h[std::size_t(32 * lane + v)];
            // Both taps are cleared here so that they do not count twice, once in the vectors and
            // once in the two-tap path.
            ch.headTaps[0] = 0.0f;
            ch.headTaps[4] = 0.0f;
            // With s0 = prev + x and s1 = prev - x, the expression s0 * c0 - s1 * c1 reduces to
            // h[0] * x + h[1] * prev.
            ch.twoTap[2] = (h[0] + h[1]) * 0.5f;
            ch.twoTap[3] = (h[0] - h[1]) * 0.5f;
        }
        std::memset(ch.irRe, 0, sizeof(float) * std::size_t(m_maxLength));
        std::memset(ch.irIm, 0, sizeof(float) * std::size_t(m_maxLength));
        for (int i = 0; i < m_numStages; ++i) {
            Stage& s = m_stages[i];
            // Channel 0's work arrays serve as scratch for both channels' responses; reset clears
            // them again before any audio runs.
            float* re = s.ch[0].workRe;
            float* im = s.ch[0].workIm;
            for (int j = 0; j < s.count; ++j) {
                // Each transform leaves its spectrum in these arrays, so all 2S entries are
                // cleared again. The upper half stays zero, the padding that keeps S output
                // samples per block free of wrap-around.
                std::memset(re, 0, sizeof(float) * 2 * std::size_t(s.size));
                std::memset(im, 0, sizeof(float) * 2 * std::size_t(s.size));
                // With the head, the stages start at tap 128, since the earlier taps are convolved
                // directly. The stored spectra start at index 0 all the same, so their last 128
                // entries stay zero.
                std::copy_n(h.begin() + f0 + s.offset + std::ptrdiff_t(j) * s.size, s.size, re);
                SplitRadixFFT::FastSplitRadixFFT(s.fft, re, im);
                const std::size_t at = std::size_t(s.offset) + std::size_t(j) * std::size_t(s.size);
                std::copy_n(re, s.size, ch.irRe + at);
                std::copy_n(im, s.size, ch.irIm + at);
            }
        }
    }
    m_previousRow = row;
    m_previousChannels = channels;
    m_ready = true;
    // m_ready must be set first, because reset returns early without it and would leave the rings
    // and stage positions uninitialised.
    reset();
    return true;
}

// Clears the signal history and restarts every stage at tick 0, but keeps the response spectra,
// the head taps, the two-tap coefficients and the plans. Stage periods then line up with m_pos =
// 0.
void PartitionedStages::reset() noexcept
{
    m_pos = 0;
    m_headRotation = 0;
    if (!m_ready)
        return;
    const std::size_t in = std::size_t(m_inMask) + 1;
    for (int c = 0; c < m_numChannels; ++c) {
        Channel& ch = m_channels[c];
        std::memset(ch.inputRing, 0, sizeof(float) * in);
        std::memset(ch.outputRing, 0, sizeof(float) * std::size_t(m_outRingLength));
        if (m_head) {
            std::memset(ch.headAcc, 0, sizeof(float) * kHead);
            ch.twoTap[0] = ch.twoTap[1] = 0.0f;
        }
    }
    const int f0 = m_head ? kHead : 2 * m_stages[0].size;
    for (int i = 0; i < m_numStages; ++i) {
        Stage& s = m_stages[i];
        const std::size_t two = 2 * std::size_t(s.size);
        for (int c = 0; c < m_numChannels; ++c) {
            StageChannel& sc = s.ch[c];
            for (float* p : {sc.sumRe[0], sc.sumIm[0], sc.sumRe[1], sc.sumIm[1], sc.blockRe, sc.blockIm, sc.workRe,
                             sc.workIm})
                std::memset(p, 0, sizeof(float) * two);
            std::memset(sc.lineRe, 0, sizeof(float) * std::size_t(s.count) * std::size_t(s.size));
            std::memset(sc.lineIm, 0, sizeof(float) * std::size_t(s.count) * std::size_t(s.size));
        }
        s.tick = 0;
        s.parity = 0;
        // The first window is the 2S samples before position 0, which the cleared ring supplies as
        // silence.
        s.readStart = (int32_t(in) - 2 * s.size) & m_inMask;
        // For a zero-latency layout, a first stage of 64 starts at 0 + 128 - 64 = 64, and a stage
        // of 256 at offset 640 starts at 640 + 128 - 256 = 512. A block lands wholly after the
        // period that computes it when offset + F0 is at least 2S, so new layouts must keep to
        // that.
        s.outPos = (s.offset + f0 - s.size) & m_outMask;
        s.newest = 0;
        s.fwd = SplitRadixFFT::start(s.size);
        s.inv = SplitRadixFFT::start(s.size);
        s.multiplyDone = 0;
        s.bgDone = 0;
    }
}

// Forms the spectrum for the inverse transform: the newest input block times partition 0, plus the
// sums that accumulate prepared during the previous period. A group is four bins, so a call can
// handle any part of the spectrum.
void PartitionedStages::multiplyGroups(Stage& s, int32_t from, int32_t to) noexcept
{
    const std::size_t slot = std::size_t(s.newest) * std::size_t(s.size);
    for (int c = 0; c < m_numChannels; ++c) {
        StageChannel& sc = s.ch[c];
        const float* xr = sc.lineRe + slot;
        const float* xi = sc.lineIm + slot;
        const float* hr = m_channels[c].irRe + s.offset;
        const float* hi = m_channels[c].irIm + s.offset;
        const float* ar = sc.sumRe[s.parity];
        const float* ai = sc.sumIm[s.parity];
        for (int g = from; g < to; ++g) {
            const int k = 4 * g;
            const v4 a = ld(xr + k), b = ld(xi + k), cr = ld(hr + k), ci = ld(hi + k);
            st(sc.blockRe + k, (a * cr - b * ci) + ld(ar + k));
            st(sc.blockIm + k, (a * ci + b * cr) + ld(ai + k));
        }
        // The vector loop treated bin 0 as an ordinary complex value. Correcting it with the last
        // group is early enough, since the inverse starts only after all groups are done.
        if (to == s.size / 4) {
            // Slot 0 packs DC and Nyquist, both real: they multiply separately.
            sc.blockRe[0] = xr[0] * hr[0] + ar[0];
            sc.blockRe[s.size] = xi[0] * hi[0] + ar[s.size];
            sc.blockIm[0] = 0.0f;
            sc.blockIm[s.size] = 0.0f;
        }
    }
}

// Runs products from up to but not including to, which may begin and end in the middle of a
// partition. With S = 64 a partition has 16 groups, so products 10 to 40 are split into 10-16 of
// the first, 0-16 of the second and 0-8 of the third.
void PartitionedStages::accumulate(Stage& s, int64_t from, int64_t to) noexcept
{
    // Background product number G belongs to the k-th older partition of the cycle, j = Q-1-k,
    // which meets the block j periods before the next one. The first partition of a cycle stores,
    // the others add; the sums are those the next period's multiply reads.
    const int64_t perPartition = s.size / 4;
    const int q = s.count;
    for (int64_t g0 = from; g0 < to;) {
        const int k = int(g0 / perPartition);
        const int64_t end = std::min(to, (int64_t(k) + 1) * perPartition);
        const int j = q - 1 - k;
        // With Q = 4 and newest = 0, the partitions j = 3, 2, 1 meet slots 2, 3 and 0. Slot 1 is
        // left out because the next period's block will overwrite it.
        const int slotIndex = (s.newest + 1 - j + q) % q;
        const bool store = k == 0;
        const std::size_t slot = std::size_t(slotIndex) * std::size_t(s.size);
        const std::size_t part = std::size_t(s.offset) + std::size_t(j) * std::size_t(s.size);
        const int first = int(g0 - int64_t(k) * perPartition);
        const int last = int(end - int64_t(k) * perPartition);
        for (int c = 0; c < m_numChannels; ++c) {
            StageChannel& sc = s.ch[c];
            const float* xr = sc.lineRe + slot;
            const float* xi = sc.lineIm + slot;
            const float* hr = m_channels[c].irRe + part;
            const float* hi = m_channels[c].irIm + part;
            float* dr = sc.sumRe[s.parity ^ 1];
            // The other parity is written while multiplyGroups may still be reading the current
            // one. runStage swaps the two at the end of the period.
            float* di = sc.sumIm[s.parity ^ 1];
            int g = first;
            if (g == 0) {
                // DC must be saved before the vector store overwrites dr[0]. When storing, both
                // values start at zero, so last period's contents need no clearing.
                const float dc = store ? 0.0f : dr[0];
                const float nyquist = store ? 0.0f : dr[s.size];
                const v4 a = ld(xr), b = ld(xi), cr = ld(hr), ci = ld(hi);
                const v4 pr = a * cr - b * ci, pi = a * ci + b * cr;
                st(dr, store ? pr : ld(dr) + pr);
                st(di, store ? pi : ld(di) + pi);
                dr[0] = dc + xr[0] * hr[0];
                di[0] = 0.0f;
                dr[s.size] = nyquist + xi[0] * hi[0];
                g = 1;
            }
            if (store) {
                for (; g < last; ++g) {
                    const int kk = 4 * g;
                    const v4 a = ld(xr + kk), b = ld(xi + kk), cr = ld(hr + kk), ci = ld(hi + kk);
                    st(dr + kk, a * cr - b * ci);
                    st(di + kk, a * ci + b * cr);
                }
            } else {
                for (; g < last; ++g) {
                    const int kk = 4 * g;
                    const v4 a = ld(xr + kk), b = ld(xi + kk), cr = ld(hr + kk), ci = ld(hi + kk);
                    st(dr + kk, ld(dr + kk) + (a * cr - b * ci));
                    st(di + kk, ld(di + kk) + (a * ci + b * cr));
                }
            }
        }
        g0 = end;
    }
}

// Advances one stage by frames ticks. The steps run in the order they depend on each other, since
// one chunk can finish the forward transform, the multiply and the inverse together, as a
// 64-sample chunk does for S = 64. frames must not carry the tick past the end of the period,
// because the wrap below tests for equality.
void PartitionedStages::runStage(Stage& s, int frames) noexcept
{
    const int32_t size = s.size;
    const int32_t tau = s.tick + frames;
    const std::size_t slot = std::size_t(s.newest) * std::size_t(size);

    // Forward transform of the newest window over the first ticks.
    if (s.fwd.position < s.fft.forwardEnd) {
        const int64_t t = std::min(tau, s.forwardEndTick);
        // The target comes from the position in the period, not from the previous target, so
        // rounding does not add up and the last tick gives exactly forwardEnd.
        const auto target = int32_t(int64_t(s.fft.forwardEnd) * t / s.forwardEndTick);
        if (target > s.fwd.position) {
            SplitRadixCursor cur = s.fwd;
            for (int c = 0; c < m_numChannels; ++c) {
                // Both channels run the same slice of the plan, so each starts from the stored
                // cursor, which moves on only after the last channel.
                cur = s.fwd;
                StageChannel& sc = s.ch[c];
                SplitRadixFFT::forwardSlice(s.fft, cur, target, m_channels[c].inputRing, s.readStart, m_inMask,
                                            sc.workRe, sc.workIm, sc.lineRe + slot, sc.lineIm + slot);
            }
            s.fwd = cur;
        }
    }
    // Multiply with partition 0 plus the older partitions' sums, n ticks.
    if (tau > s.forwardEndTick && s.multiplyDone < size / 4) {
        const int64_t t = std::min(tau - s.forwardEndTick, s.multiplyTicks);
        const auto target = int32_t(int64_t(size / 4) * t / s.multiplyTicks);
        if (target > s.multiplyDone) {
            multiplyGroups(s, s.multiplyDone, target);
            s.multiplyDone = target;
        }
    }
    // Inverse transform into the output ring over the rest of the period.
    if (tau > s.inverseStartTick && s.inv.position < s.fft.inverseEnd) {
        // Budgeted in units where a first-pass entry (sixteen gathers from the product spectrum)
        // counts three, so that the start of the window costs no more than the rest.
        const int64_t window = size - s.inverseStartTick;
        const int64_t t = std::min<int64_t>(tau - s.inverseStartTick, window);
        const int64_t first = size / 4;
        const int64_t units = 3 * first + (s.fft.inverseEnd - first);
        const int64_t u = units * t / window;
        // For S = 64 and a plan of 100 entries, first is 16 and units is 48 + 84 = 132. Then u =
        // 30 gives entry 10, u = 48 gives 16 by either branch, and u = 132 gives 100, so the plan
        // completes exactly at the window's end.
        const auto target = int32_t(u < 3 * first ? u / 3 : u - 2 * first);
        if (target > s.inv.position) {
            SplitRadixCursor cur = s.inv;
            for (int c = 0; c < m_numChannels; ++c) {
                cur = s.inv;
                StageChannel& sc = s.ch[c];
                SplitRadixFFT::inverseSlice(s.fft, cur, target, sc.blockRe, sc.blockIm, sc.workRe, sc.workIm,
                                            m_channels[c].outputRing, s.outPos, m_outMask);
            }
            s.inv = cur;
        }
    }
    // The older partitions' products for the next period, spread over the period.
    if (s.bgTotal > 0 && tau > s.bgStartTick && s.bgDone < s.bgTotal) {
        // The target equals bgTotal on the last tick, so the sums are complete before the parity
        // swap below hands them to the next multiply.
        const int64_t target = s.bgTotal * (tau - s.bgStartTick) / (size - s.bgStartTick);
        if (target > s.bgDone) {
            accumulate(s, s.bgDone, target);
            s.bgDone = target;
        }
    }
    s.tick = tau;
    if (tau == size) {
        s.tick = 0;
        s.parity ^= 1;
        // The window is 2S long but moves by S, so successive blocks overlap by half.
        s.readStart = (s.readStart + size) & m_inMask;
        s.outPos = (s.outPos + size) & m_outMask;
        s.newest = s.newest + 1 == s.count ? 0 : s.newest + 1;
        s.fwd = SplitRadixFFT::start(size);
        s.inv = SplitRadixFFT::start(size);
        s.multiplyDone = 0;
        s.bgDone = 0;
    }
}

// Convolves with the first 128 taps in the time domain, adding each input to 32 accumulators of
// four lanes, and adds what the stages left in the output ring. Position and rotation are local
// copies, since both channels start from the same ones and process advances them afterwards.
void PartitionedStages::headChunk(Channel& c, const float* in, float* out, int frames) noexcept
{
    auto* acc = reinterpret_cast<v4*>(c.headAcc);
    const auto* taps = reinterpret_cast<const v4*>(c.headTaps);
    const float c0 = c.twoTap[2], c1 = c.twoTap[3];
    int rot = m_headRotation;
    int32_t w = m_pos;
    float s0 = c.twoTap[0], s1 = c.twoTap[1];
    for (int n = 0; n < frames; ++n) {
        const float x = in[n];
        c.inputRing[w & m_inMask] = x;
        const v4 xv = {x, x, x, x};
        // The product with lane c of vector v reaches lane 0 of its accumulator 32c + v samples
        // later, when that accumulator is read.
        for (int v = 0; v < 32 - rot; ++v)
            acc[rot + v] += xv * taps[v];
        // The second loop covers the accumulators that wrapped past index 31.
        for (int v = 32 - rot; v < 32; ++v)
            acc[rot + v - 32] += xv * taps[v];
        const v4 a = acc[rot];
        float y = a[0];
        // Lane 1 moves to lane 0 and is read when this accumulator comes round again, 32 samples
        // later. Tap 37, for example, is vector 5, lane 1: it is shifted after 5 samples and read
        // after 37.
        acc[rot] = v4{a[1], a[2], a[3], 0.0f};
        const float prev = c.inputRing[(w - 1) & m_inMask];
        s0 = prev + x;
        s1 = prev - x;
        // With h[0] = 3 and h[1] = 1 the coefficients are 2 and 1. For x = 5 and prev = 4 this
        // gives 9 * 2 - (-1) * 1 = 19, which is 3 * 5 + 1 * 4.
        y += s0 * c0 - s1 * c1;
        float& pending = c.outputRing[w & m_outMask];
        y += pending;
        // Zeroed once read, so the slot is empty when the ring comes round to it again.
        pending = 0.0f;
        out[n] = y;
        rot = (rot + 1) & 31;
        ++w;
    }
    c.twoTap[0] = s0;
    c.twoTap[1] = s1;
}

// The input sample is read before the output is written, so a channel can run in place. The output
// consists of the stages' results alone, which gives the delay of twice the first stage's size.
void PartitionedStages::plainChunk(Channel& c, const float* in, float* out, int frames) noexcept
{
    int32_t w = m_pos;
    for (int n = 0; n < frames; ++n, ++w) {
        const float x = in[n];
        c.inputRing[w & m_inMask] = x;
        float& pending = c.outputRing[w & m_outMask];
        out[n] = pending;
        pending = 0.0f;
    }
}

// Accepts any number of frames. out needs an entry for a second channel even in mono, where it may
// be null; in and out need valid buffers for every channel that was set up.
void PartitionedStages::process(const float* const* in, float* const* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (!m_ready) {
        for (int c = 0; c < kMaxChannels; ++c)
            if (out[c])
                std::memset(out[c], 0, sizeof(float) * std::size_t(numFrames));
        return;
    }
    int done = 0;
    while (done < numFrames) {
        // Chunks never cross a multiple of 64 samples, so no chunk crosses a period of any stage.
        const int g = std::min(numFrames - done, kChunk - (m_pos & (kChunk - 1)));
        for (int i = 0; i < m_numStages; ++i)
            runStage(m_stages[i], g);
        for (int c = 0; c < m_numChannels; ++c) {
            if (m_head)
                headChunk(m_channels[c], in[c] + done, out[c] + done, g);
            else
                plainChunk(m_channels[c], in[c] + done, out[c] + done, g);
        }
        m_headRotation = (m_headRotation + g) & 31;
        // The position wraps at the output ring's length, which is the input ring's length or that
        // doubled one or more times. Masking it with m_inMask therefore still gives consecutive
        // input positions across the wrap.
        m_pos = (m_pos + g) & m_outMask;
        done += g;
    }
    // A mono result is copied to a second output if there is one; the address test avoids a memcpy
    // of a buffer onto itself.
    if (m_numChannels == 1 && out[1] != nullptr && out[1] != out[0])
        std::memcpy(out[1], out[0], sizeof(float) * std::size_t(numFrames));
}

} // namespace OV::DSP
