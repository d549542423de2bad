#pragma once
// OV::DSP::FilterTable: the state-variable filter pair (frequency coefficient F, damping d) for a
// resonance and a pitch, by bilinear interpolation in two fixed 11 x 11 tables (row = resonance
// in tenths, column = 2 f / fs in tenths). Stateless and read-only: any thread.

namespace OV::DSP {

// Row-major, entry (r, c) at 11 r + c.
extern const float c_arrFilter_F[121];
extern const float c_arrFilter_d[121];

class FilterTable {
public:
    // Resonance to the first table index of its row (11 r) and the fraction towards the next
    // row. From 1.0 on: row 9 at fraction 1 (that is row 10); below 0: row 0 at fraction 0.
    static void getNotchFiltResCoeffs(float resonance, long& rowIndex, float& rowFraction) noexcept;
    // MIDI note (fractional) to the column and its fraction, the column being 10 x frequency x
    // scale (scale 2 / fs puts the Nyquist frequency at column 10). From column 10 on: column 9
    // at fraction 1. No lower clamp: callers pass notes of audible frequencies and a positive scale.
    static void getNotchFiltPitchCoeffs(float note, long& columnIndex, float& columnFraction,
                                        float scale) noexcept;
    // Bilinear blend of both tables at (column, row) as the two lookups above gave them.
    static void calcNotchFiltCoeffs(long columnIndex, float columnFraction, long rowIndex,
                                    float rowFraction, float& frequencyCoefficient,
                                    float& damping) noexcept;
};

} // namespace OV::DSP
