#pragma once
// BBufferManager: the float-buffer moves of the mixing loops: channel adaptation between buffers
// of different widths (up- and down-mix), one channel copied through a smoothed gain and an
// optional per-frame gain, and zeroing memory. Stateless; every function is [audio] safe (no
// allocation, no locks).

class BBufferManager {
public:
    // Maps numSrc source channels onto numDst destination channels, scaled by gain, writing
    // (replace) or adding. Equal widths map one to one; a wider destination repeats the sources
    // (destination c takes source c mod numSrc); a narrower one folds them at full level (source s
    // goes to destination s mod numDst; with replace the first source of a destination writes,
    // later ones add, so replacing gives what adding into a cleared destination gives). A null
    // destination channel is skipped; a null source channel counts as silence. Non-positive counts
    // or frames do nothing.
    static void AdaptChannels(float* const* dst, const float* const* src, int numDst, int numSrc, int frames,
                              float gain, bool replace) noexcept;

    // One channel: dst = src * scale[i] * gain (replace) or dst += that; scale may be null (no
    // per-frame gain). While gain is not within 0.1 % of target it glides 1/1800 of the way there
    // after every frame and the value reached is stored back; a settled gain is used as it stands
    // (not snapped to the target) and left unchanged. Non-positive frames, or a null dst or src,
    // do nothing and leave gain as it was.
    static void CopyBufferWithScaleBuf(float* dst, const float* src, float& gain, float target, const float* scale,
                                       int frames, bool replace) noexcept;

    // Sets `bytes` bytes from p on to zero; a null pointer or non-positive count does nothing.
    static void SetMemZero(void* p, int bytes) noexcept;
};
