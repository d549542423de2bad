#pragma once
// BBufferManager: channel adaptation between buffers of different widths (up- and down-mix),
// used when a signal of one channel layout is mixed into another. Stateless; [audio] safe.

class BBufferManager {
public:
    // Maps numSrc source channels onto numDst destination channels, scaled by gain, writing
    // (replace) or adding. Equal widths map one to one; a wider destination repeats the sources
    // (destination c takes source c mod numSrc); a narrower one folds them (source s goes to
    // destination s mod numDst; with replace the first source of a destination writes, later
    // ones add). Null channels are skipped; non-positive counts or frames do nothing.
    static void AdaptChannels(float* const* dst, const float* const* src, int numDst, int numSrc, int frames,
                              float gain, bool replace) noexcept;
};
