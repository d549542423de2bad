#pragma once
// Whether the modulation cores render through their paths built for AVX2. Those paths are the
// baseline paths compiled once more for the wider instruction set: the same operations in the
// same order, one rounding each (the library builds with -ffp-contract=off and the AVX2 target
// brings no fused multiply-add), so both give the same bits. The phaser is the exception: its
// wide path needs FMA as well and fuses the double-precision chain's products into their sums,
// so it stays within rounding of the baseline rather than equal to it. Where AVX-512F and VL run
// too, the flanger takes a further path with its four voices in one register and the chorus its
// AVX2 frames built once more with the sixteen further registers and four voices' mixing, filters
// and reads per 512-bit register, the same operations lane by lane as their AVX2 paths (the
// library's -ffp-contract=off keeps AVX-512F's fused multiply-adds out). The choice is made once from the processor; tests switch the wide or the wider paths off
// to compare them.
//
// Threads: the flags are atomics read by the cores' processing ([audio]) and written by tests
// ([control]); nothing allocates or locks.

namespace ov::mantlefx::dsp {

// The processor runs AVX2.
bool wideInstructionsAvailable() noexcept;
// The cores take their AVX2 paths: available and not switched off.
bool wideInstructionsEnabled() noexcept;
// [control] false: the baseline paths even where AVX2 runs; true (the default): AVX2 where it runs.
void enableWideInstructions(bool enable) noexcept;

// The processor runs AVX-512F and VL as well: the flanger's voices then take one register for all
// four, the chorus's frames the further registers and four voices per register.
bool widerInstructionsAvailable() noexcept;
// The cores take their AVX-512 paths: the wide paths are enabled, AVX-512F runs, and it is not
// switched off.
bool widerInstructionsEnabled() noexcept;
// [control] false: the AVX2 paths even where AVX-512F runs; true (the default): AVX-512 where it runs.
void enableWiderInstructions(bool enable) noexcept;

} // namespace ov::mantlefx::dsp
