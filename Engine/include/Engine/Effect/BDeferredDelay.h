#pragma once
// BDeferredDelay: the pure delay of a block that its effect left to the block's reader. A delay
// shorter than the block moves every sample of the block up by the delay, in place or into the
// effect's output; a reader that copies or mixes the block anyway (a bus on its way into the main
// bus, a send effect's return) reads the input at that offset instead, which saves the move and,
// out of place, the output's pass. Audio-thread state of one block: no allocation.
//
// While pending, the input channels hold the effect's input and the outputs are not written.
// Output frame f of channel c < channels is sample (at + f) mod length of line c for f < length,
// else frame f - length of in[c]; the channels past `channels` are not delayed. The reader then
// calls Commit(), and any other code that needs the output calls Settle() first. Defined beside
// the pass-through effect, the one effect that leaves its delay.

#include <cstddef>

class BDeferredDelay {
public:
    static constexpr int kMaxChannels = 16;

    bool IsPending() const noexcept { return lines != nullptr; }
    // The line of channel c (c < channels).
    const float* Line(int c) const noexcept { return lines + static_cast<std::ptrdiff_t>(c) * length; }
    // Hands a reader the output in its runs, in order: read(first, count, source), where
    // source(c) gives channel c's frame `first` of the run (each delayed channel's line from the
    // left position, then from its start, then its input) and undelayed(c, first) that of a
    // channel past `channels`.
    template <class Undelayed, class Read>
    void ForEachRun(const Undelayed& undelayed, const Read& read) const
    {
        const int head = length - at;
        read(0, head, [&](int c) -> const float* { return c < channels ? Line(c) + at : undelayed(c, 0); });
        if (head < length)
            read(head, length - head,
                 [&](int c) -> const float* { return c < channels ? Line(c) : undelayed(c, head); });
        read(length, frames - length,
             [&](int c) -> const float* { return c < channels ? in[c] : undelayed(c, length); });
    }

    // The outputs take the delayed block and the lines the input's last frames, as if the effect
    // had not left its delay. Nothing is pending afterwards.
    void Settle() noexcept
    {
        if (lines != nullptr)
            settle();
    }
    // After a reader took the output as described: the lines take the input's last frames.
    // Nothing is pending afterwards.
    void Commit() noexcept
    {
        if (lines != nullptr)
            commit();
    }

    float* lines = nullptr; // channels x length; null: nothing pending
    float* in[kMaxChannels] = {};  // the effect's input channels
    float* out[kMaxChannels] = {}; // where the output belongs: in[c] itself in place
    int channels = 0;
    int length = 0; // 0 < length < frames
    int at = 0;     // 0 <= at < length
    int frames = 0;

private:
    void settle() noexcept;
    void commit() noexcept;
};
