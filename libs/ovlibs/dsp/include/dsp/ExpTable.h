#pragma once
// OV::AB::ExpTable: the exponential table the filter cores turn pitches into Hz and levels into
// gains with: entry i holds 2^(i/60 - 20) and the step to the next entry (0 for the last).
// Filled by a static initialiser at start-up and only read afterwards, from any thread; the
// lookup is inline because cores read it per sample.

namespace OV::AB {

class ExpTable {
public:
    static constexpr int kNumEntries = 2401;

    // Fills the table; later calls do nothing. The start-up initialiser calls it; code that may
    // run during static initialisation of another unit calls it first.
    static void init();

    // Linear interpolation at a fractional entry position: entry i = the position truncated
    // towards zero as a 16-bit integer; 0 below entry 0 (and for not-a-number), the last entry
    // from entry 2400 on.
    static float lookup(double position) noexcept
    {
        if (!(position > -1.0))
            return 0.0f;
        if (position >= kNumEntries - 1)
            return m_fExpTable[kNumEntries - 1][0];
        const int i = static_cast<short>(static_cast<int>(position));
        if (i < 0)
            return 0.0f;
        return m_fExpTable[i][0] + static_cast<float>(position - i) * m_fExpTable[i][1];
    }

    // Pitch in semitones above MIDI note 0 (8.1758 Hz) to Hz.
    static float pitchToHz(double pitch) noexcept { return lookup(pitch * 5.0 + 1381.8816); }
    // Level in dB to a linear gain (10^(dB/20)).
    static float dBToGain(double dB) noexcept { return lookup(dB * 9.965784 + 1200.0); }

    // {value, step to the next value} per entry.
    static float m_fExpTable[kNumEntries][2];
};

} // namespace OV::AB
