#pragma once
// OV::DSP::DelayLineVariableSpeed: the tape and bucket-brigade delay line. The write head moves
// by a fractional increment per sample (the tape speed) and spreads the incoming samples over the
// integer positions it crosses along the parabola through the last three inputs; the read head
// stays a given distance behind. A speed change therefore changes both the delay and the pitch of
// what is in the line. Reading faster than one position per sample low-pass filters the buffer in
// place just ahead of the read point, each sample once, so the faster read does not alias.
//
// Positions, increments and distances are double precision; samples single precision. The length
// is a power of two (mask + 1) so that every index wraps by masking.
//
// Ownership: the line reads and writes a buffer it does not own (see DelayLineVariableLength);
// without one it refers to its own, empty storage. Set-up on the control side ([control]); per
// sample the owner calls write, then a read, then advance on its audio thread ([audio]); nothing
// allocates and a read filters at most 15 samples.

#include "dsp/AlignedVector.h"
#include "dsp/StateVariableFilter.h"

#include <cstdint>

namespace OV::DSP {

namespace DelayLineVariableSpeedDetail {
// The write parabola's span from the last two increments: y0 at t = 0 (the write head), y1 at
// t = -e, y2 at t = f, in line positions, the denominators of its three terms, and whether the
// three inputs lie at three different times (all three denominators nonzero).
struct ParabolaSpan {
    float e, f, d0, d1, d2;
    bool three;
    bool throughThree() const noexcept { return three; }
};
} // namespace DelayLineVariableSpeedDetail

class DelayLineVariableSpeed {
public:
    // On the line's own, empty storage.
    DelayLineVariableSpeed() noexcept;
    // On an external buffer that outlives the line; the buffer is zeroed.
    explicit DelayLineVariableSpeed(AlignedFloatVector& externalBuffer) noexcept;
    DelayLineVariableSpeed(const DelayLineVariableSpeed&) = delete;
    DelayLineVariableSpeed& operator=(const DelayLineVariableSpeed&) = delete;

    // [control] Uses the largest power of two n <= min(length, buffer size) positions: mask = n - 1.
    void setLength(std::int32_t length) noexcept;
    // [audio] The read variant (0 nearest, 1 linear, 2 cubic, others read 0); clears the input
    // history and sets the increment history to 1.
    void setInterpolation(std::int32_t variant) noexcept;
    // [audio] Positions, read state, histories and filter state back to the constructed values;
    // the buffer is the owner's to clear.
    void reset() noexcept;

    // [audio] Moves the write head by increment positions (a non-finite increment counts as 0).
    void advance(double increment) noexcept;
    // [audio] Fills the positions the last advance crossed; nothing when it crossed none.
    void write(float x) noexcept;
    // [audio] Reads at write position - distance.
    float readNearestNeighbour(double distance) noexcept;
    float readLinInterp(double distance) noexcept;
    float readCubicInterp(double distance) noexcept;
    // [audio] advance, write and readCubicInterp expanded in place, for the delay units' frames;
    // defined in the library's private DelayLineVariableSpeedInline.h.
    inline void advanceInline(double increment) noexcept;
    inline void writeInline(float x) noexcept;
    inline float readCubicInline(double distance) noexcept;
    // [audio] The two lines of a stereo unit nearly always move in step (one distance, one
    // increment): their head state is then the same and only the samples and filter states differ.
    // Whether a read at one distance and an advance by one increment would take the same steps on
    // both lines, and whether the next write would cross the same positions with the same weights.
    inline bool readsInStepWith(const DelayLineVariableSpeed& other) const noexcept;
    inline bool writesInStepWith(const DelayLineVariableSpeed& other) const noexcept;
    // [audio] readCubicInline, advanceInline and writeInline of this line and of other, lines in
    // step as asked above (cubic reads on both): the shared head work once, the two lines' samples
    // side by side, the same operations per line as the single calls.
    inline void readCubicPairInline(DelayLineVariableSpeed& other, double distance, float& mine,
                                    float& theirs) noexcept;
    // [audio] write() (the owner's write of both lines, due before this read) and then
    // readCubicPairInline, with the same results: write() runs after the read's samples when no
    // position of the read is one it fills, so that a write at the end of a long chain does not
    // hold the read back.
    template <class Write>
    inline void readCubicPairWithWrite(DelayLineVariableSpeed& other, double distance, float& mine, float& theirs,
                                       Write&& write) noexcept;
    inline void advancePairInline(DelayLineVariableSpeed& other, double increment) noexcept;
    inline void writePairInline(DelayLineVariableSpeed& other, float mine, float theirs) noexcept;
    // [audio] A write's head: the positions and weights the next write uses (set by the last
    // advance). An owner that moves the heads of several frames before their writes keeps each
    // frame's head and writes with it later: writePairAt(o, x, y, h) is writePairInline(o, x, y)
    // run while the heads were at h.
    struct WriteHead {
        std::int32_t steps;
        std::int32_t integerPosition;
        double fraction;
        double increments[2];
    };
    WriteHead writeHead() const noexcept
    {
        return {steps, integerPosition, fraction, {incrementHistory[0], incrementHistory[1]}};
    }
    inline void writePairAt(DelayLineVariableSpeed& other, float mine, float theirs, const WriteHead& head) noexcept;
    // [audio] The pair forms for an owner that runs a block of frames on two lines in step with
    // one increment, holding their per-line states in lanes between the frames (a
    // DelayLineVariableSpeedDetail::PairLanes of the library's private header): holdPair takes
    // them (false where the lines cannot be read; the frames then take the forms above),
    // writePairHeld is writePairAt on them, with the other line's copy of the shared head left to
    // releasePair, which puts everything back. The write's input is in the lanes of x.
    template <class Lanes>
    inline bool holdPair(const DelayLineVariableSpeed& other, Lanes& lanes) const noexcept;
    template <class Lanes, class V>
    inline void writePairHeld(DelayLineVariableSpeed& other, V x, const WriteHead& head, Lanes& lanes) noexcept;
    template <class Lanes>
    inline void releasePair(DelayLineVariableSpeed& other, const Lanes& lanes) noexcept;
    // [audio] A block's heads worked out ahead (a DelayLineVariableSpeedDetail::BlockHeads of the
    // library's private DelayLineVariableSpeedBlock.h, its increments and distances filled by the
    // owner), for a pair in step that holdPair took: the frames' reads and writes run on it with
    // readCubicPairPlanned and writePairHeld, and this line's heads move to the end of the
    // frames planned. Returns how many: up to frames, ending before the first read that would
    // meet an earlier frame's write or fall outside the line (0 for increments outside 0 ... 64).
    template <class Heads>
    inline int planPair(int frames, Heads& heads) noexcept;
    // [audio] readCubicPairInline of frame i of a block that planPair planned, the result in
    // lanes.read. Steady: that the plan designs no anti-alias coefficients and finds every read
    // of the block inside the line unwrapped.
    template <bool Steady = false, class Heads, class Lanes>
    inline void readCubicPairPlanned(DelayLineVariableSpeed& other, const Heads& heads, int i, Lanes& lanes) noexcept;
    // [audio] writePairHeld of a planned block's frame. Plain: that the plan finds every write of
    // the block the usual one.
    template <bool Plain = false, class Lanes, class V>
    inline void writePairPlanned(DelayLineVariableSpeed& other, V x, const WriteHead& head, Lanes& lanes) noexcept;
    // [audio] By the interpolation field.
    float read(double distance) noexcept
    {
        switch (interpolation) {
        case 0: return readNearestNeighbour(distance);
        case 1: return readLinInterp(distance);
        case 2: return readCubicInterp(distance);
        default: return 0.0f;
        }
    }

    double position = 0.0;
    std::int32_t integerPosition = 0;
    double fraction = 0.0;
    std::int32_t mask = 0;
    std::int32_t steps = 0;
    std::int32_t previousIntegerPosition = 0;
    double previousReadPosition = 0.0;
    std::int32_t previousReadIndex = 0;
    double previousDistance = 0.0;
    double previousFraction = 0.0;
    double increment = 0.0;
    StateVariableFilter antiAliasFilter;
    float inputHistory[3] = {};         // y0 (newest), y1, y2
    double incrementHistory[3] = {};    // incr0 (newest), incr1, incr2
    AlignedFloatVector& buffer;
    AlignedFloatVector ownStorage;
    std::int32_t interpolation = 0;

private:
    // The span of the write parabola for the increments in spanKey, and those increments: at a
    // steady speed every write meets the same two again, and the span is taken from here.
    // Construction sets the span of its key.
    double spanKey[2] = {1.0, 1.0};
    DelayLineVariableSpeedDetail::ParabolaSpan span{};
    inline const DelayLineVariableSpeedDetail::ParabolaSpan& writeSpan() noexcept;
    inline const DelayLineVariableSpeedDetail::ParabolaSpan& writeSpanFor(double increment, double previous) noexcept;
    inline double readPoint(double distance) const noexcept;
    // The fields an advance sets, into a line that moves in step with this one.
    inline void copyAdvanceTo(DelayLineVariableSpeed& other) const noexcept;
    // The read head's move of every read: the read point b (in 0 ... mask + 1), its whole part
    // and how many positions behind b + 2 the head entered (0 for none), with the read-side
    // filter designed for the speed and the previous-read fields updated.
    struct ReadStep {
        double b;
        std::int32_t whole;
        std::int32_t entered;
    };
    inline ReadStep moveReadHead(double distance) noexcept;
    // Steps 1 to 6 of every read: returns b (the read point, in 0 ... mask + 1) and filters what
    // the read head entered.
    inline double prepareRead(double distance) noexcept;
    bool usable() const noexcept { return static_cast<std::size_t>(mask) < buffer.size() && mask >= 0; }
    void construct() noexcept;
};

} // namespace OV::DSP
