#pragma once
// The 16-tap Kaiser-windowed sinc (half-width 8, beta 8) that both integer-ratio converters design
// their polyphase rows from: the framework's SampleRateConverter and the effect cores' converter.
// One definition, so the two cannot drift apart. Pure functions, callable from any thread; the
// converters call them only while setting up, never per sample.

namespace OV::AB::KaiserSinc {

constexpr int kHalfWidth = 8;
constexpr double kBeta = 8.0;

// The modified Bessel function of order 0 (Abramowitz and Stegun 9.8.1, 9.8.2).
double besselI0(double x);
// h(t) over t in (-8, 8) samples, 0 outside, h(0) = 1 exactly: sinc(t) times the window, the
// window scaled so that it is 1 at its centre.
double prototype(double t);

} // namespace OV::AB::KaiserSinc
