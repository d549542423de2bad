#pragma once
// Whether the modulation cores render through their paths built for AVX2. Those paths are the
// baseline paths compiled once more for the wider instruction set: the same operations in the
// same order, one rounding each (the library builds with -ffp-contract=off and the AVX2 target
// brings no fused multiply-add), so both give the same bits. The phaser is the exception: its
// wide path needs FMA as well and fuses the double-precision chain's products into their sums,
// so it stays within rounding of the baseline rather than equal to it. The choice is made once
// from the processor; tests switch the wide paths off to compare the two.
//
// Threads: the flag is an atomic read by the cores' processing ([audio]) and written by tests
// ([control]); nothing allocates or locks.

namespace ov::mantlefx::dsp {

// The processor runs AVX2.
bool wideInstructionsAvailable() noexcept;
// The cores take their AVX2 paths: available and not switched off.
bool wideInstructionsEnabled() noexcept;
// [control] false: the baseline paths even where AVX2 runs; true (the default): AVX2 where it runs.
void enableWideInstructions(bool enable) noexcept;

} // namespace ov::mantlefx::dsp
