#pragma once
// BDeferredDelay: the pure delay of an in-place block that its effect left to the block's reader.
// In place, a delay shorter than the block moves every sample of the block up by the delay; a
// reader that copies the block anyway (a bus on its way into the main bus) reads it at that
// offset instead, which saves the move. Audio-thread state of one block: no allocation.
//
// While pending, the block's channels still hold the effect's input. Output frame f of channel
// c < channels is sample (at + f) mod length of line c for f < length, else input frame
// f - length; the channels past `channels` are not delayed. The reader then calls Commit(), and
// any other code that needs the block calls Settle() first. Defined beside the pass-through
// effect, the one effect that leaves its delay.

#include <cstddef>

class BDeferredDelay {
public:
    static constexpr int kMaxChannels = 16;

    bool IsPending() const noexcept { return lines != nullptr; }
    // The line of channel c (c < channels).
    const float* Line(int c) const noexcept { return lines + static_cast<std::ptrdiff_t>(c) * length; }

    // The channels take the delayed output in place and the lines the block's last frames, as if
    // the effect had not left its delay. Nothing is pending afterwards.
    void Settle() noexcept
    {
        if (lines != nullptr)
            settle();
    }
    // After a reader took the output as described: the lines take the block's last frames.
    // Nothing is pending afterwards.
    void Commit() noexcept
    {
        if (lines != nullptr)
            commit();
    }

    float* lines = nullptr; // channels x length; null: nothing pending
    float* io[kMaxChannels] = {};
    int channels = 0;
    int length = 0; // 0 < length < frames
    int at = 0;     // 0 <= at < length
    int frames = 0;

private:
    void settle() noexcept;
    void commit() noexcept;
};
