#pragma once
// BSampleRateConversion: a four-point (third-order Lagrange) interpolator over one float input,
// used to bring sample data to another rate (the morph filter's 44100 Hz). The caller owns the
// input and runs ProcessOneStep while inputPosition < inputLength. Plain value; one thread.

class BSampleRateConversion {
public:
    BSampleRateConversion() = default;
    // Input of `length` values at `inRate`, read out at `outRate`.
    BSampleRateConversion(const float* in, int length, double inRate, double outRate) noexcept
        : inputLength(length), input(in), step(outRate > 0.0 ? inRate / outRate : 1.0) {}

    // One output value between the two input values around the current position, then one step.
    float ProcessOneStep() noexcept;

    // The input values standing before position 0, the newest last; zero at start.
    float history[4] = {};
    int inputLength = 0;
    const float* input = nullptr;
    int inputPosition = 0;
    double fraction = 0.0;
    double step = 1.0; // input rate / output rate
};
