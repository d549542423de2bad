#pragma once
// OV::AB::ExpTable: the exponential table the filter cores read their cutoff from: entry i holds
// 2^(i/60 - 20) and the step to the next entry. Filled once, on first use (thread-safe); read
// only afterwards, from any thread.

namespace OV::AB {

class ExpTable {
public:
    static constexpr int kNumEntries = 2401;

    // [control] Fills the table; later calls do nothing. lookup calls it too.
    static void init();
    // Linear interpolation at a fractional entry position: 0 below entry 0 (and for
    // not-a-number), the last entry at or above entry 2400.
    static float lookup(double position);

    // {value, step to the next value} per entry.
    static float m_fExpTable[kNumEntries][2];
};

} // namespace OV::AB
