#!/usr/bin/env python3
"""Generates BWaveshapingCurves.cpp: the 58 curves of the shared waveshaping table set.

Every curve is 256 values over index units 0..255. The curves come from our own device models:
  - diode: an anti-parallel diode pair after a series resistor, one diode a little stronger
    (S-shaped, slightly asymmetric), centred on index 128;
  - transistor: a soft-knee exponential clipper with a harder positive side;
  - triode: a common-cathode stage on its load line, falling with rising grid voltage;
  - follower: the same stage read at the cathode, rising;
  - power: a power valve's plate current from cut-off, rising and steepest near the top;
  - saturation: symmetric tanh-like saturation spanning -1..1.
The curves the models read carry pinned values; there the model's output is mapped onto those
values by a shape-preserving monotone cubic (Fritsch-Carlson) through the pins, so the curve
passes exactly through each of them and keeps the model's monotonic shape between them. Each
curve starts flat (its first two values equal); curves flat at their top end repeat their last
value, so a lookup beyond either end returns the end value.

Run: python3 waveshaping_curves.py > BWaveshapingCurves.cpp
"""

import math

N = 256
COUNT = 58


def pchip(xs, ys):
    """Monotone cubic through (xs, ys) (Fritsch-Carlson), evaluated at 0..N-1."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    out = []
    k = 0
    for x in range(N):
        while k < n - 2 and x > xs[k + 1]:
            k += 1
        t = (x - xs[k]) / h[k]
        t2, t3 = t * t, t * t * t
        out.append((2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h[k] * m[k]
                   + (-2 * t3 + 3 * t2) * ys[k + 1] + (t3 - t2) * h[k] * m[k + 1])
    return out


def bisect(f, lo, hi, it=100):
    flo = f(lo)
    for _ in range(it):
        mid = 0.5 * (lo + hi)
        fm = f(mid)
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return 0.5 * (lo + hi)


def diode(v, asym=1.03, r=2.2e3, i_s=2.52e-9, nvt=0.0453):
    def f(u):
        return (v - u) / r - i_s * math.expm1(u / nvt) + i_s * asym * math.expm1(-u / nvt)
    return bisect(f, -abs(v) - 1.0, abs(v) + 1.0)


def triode(vg, supply=300.0, rl=100e3, mu=100.0):
    def current(vp):
        e = vp / 600.0 * math.log1p(math.exp(600.0 * (1.0 / mu + vg / math.sqrt(300.0 + vp * vp))))
        return (e ** 1.4) / 1060.0 * 2e-3 if e > 0 else 0.0
    return bisect(lambda vp: supply - rl * current(vp) - vp, 0.0, supply) / supply


def power(vg):
    e = 400.0 / 48.0 * math.log1p(math.exp(48.0 * (1.0 / 8.7 + vg / math.sqrt(12.0 + 400.0 ** 2))))
    return e ** 1.35


def normalise(values, lo, hi):
    a, b = min(values), max(values)
    return [lo + (hi - lo) * (v - a) / (b - a) for v in values]


def flatten(values, low=True, high=True):
    values = list(values)
    if low:
        values[1] = values[0]
    if high:
        values[254] = values[255]
    return values


def pinned(pins, shape, low_flat=True, high_flat=True, end_slope=None):
    """The model `shape` (256 samples, monotonic) mapped through the pins (index: value)."""
    pins = dict(pins)
    if low_flat:
        pins[1] = pins[0]
    if high_flat:
        pins[254] = pins[255]
    elif end_slope is not None:
        pins[254] = pins[255] - end_slope
    idx = sorted(pins)
    # Map in the model's own coordinate: pins at the model's values, curve = pchip over those.
    # Interpolate value as a function of index, with extra knots from the model between pins so
    # the curvature follows the model, each knot placed by the model's local shape.
    knots = {}
    for a, b in zip(idx, idx[1:]):
        knots[a] = pins[a]
        span = b - a
        if span > 8:
            for j in (0.25, 0.5, 0.75):
                x = a + int(round(j * span))
                if shape[b] == shape[a]:
                    frac = j
                else:
                    frac = (shape[x] - shape[a]) / (shape[b] - shape[a])
                knots[x] = pins[a] + frac * (pins[b] - pins[a])
    knots[idx[-1]] = pins[idx[-1]]
    xs = sorted(knots)
    out = pchip(xs, [knots[x] for x in xs])
    for i, v in pins.items():
        out[i] = v
    return out


def diode_shape(scale, asym=1.03):
    return [diode((i - 128) * scale, asym) for i in range(N)]


def triode_shape(g0, g1, mu=100.0):
    return [triode(g0 + (g1 - g0) * i / 255.0, mu=mu) for i in range(N)]


def power_shape(g0, g1):
    return [power(g0 + (g1 - g0) * i / 255.0) for i in range(N)]


def saturation(drive):
    t = math.tanh(drive)
    return [math.tanh(drive * (i - 127.5) / 127.5) / t for i in range(N)]


def transistor(scale, hard):
    out = []
    for i in range(N):
        u = (i - 128) * scale
        out.append(1.0 - math.exp(-u) if u >= 0 else -(1.0 - math.exp(u * hard)) / hard)
    return out


def curves():
    c = [None] * COUNT
    c[0] = pinned({0: -0.666199, 16: -0.657654, 32: -0.646698, 64: -0.61795, 96: -0.562805,
                   112: -0.487762, 120: -0.340057, 124: -0.188293, 126: -0.0965271, 127: -0.0485229,
                   128: 0.0, 129: 0.0483398, 130: 0.0958252, 132: 0.185547, 136: 0.330872,
                   144: 0.468933, 160: 0.543396, 192: 0.599792, 224: 0.629639, 240: 0.641022,
                   255: 0.649353}, diode_shape(0.02))
    c[7] = pinned({0: 0.0409582, 64: 0.0669575, 120: 0.143493, 126: 0.158228, 128: 0.163491,
                   130: 0.168936, 136: 0.186373, 192: 0.401813, 255: 0.758547},
                  power_shape(-60.0, 0.0), high_flat=False, end_slope=0.00612)
    c[8] = pinned({0: 0.899302, 64: 0.882105, 120: 0.751034, 126: 0.729644, 128: 0.722343,
                   130: 0.714963, 136: 0.692359, 192: 0.492798, 255: 0.457151}, triode_shape(-4.0, 0.5))
    c[9] = pinned({0: 0.924589, 64: 0.837547, 120: 0.625334, 126: 0.601207, 128: 0.593216,
                   130: 0.58526, 136: 0.561631, 192: 0.382622, 255: 0.350634}, triode_shape(-3.0, 0.5, 60.0))
    c[10] = pinned({0: 0.326045, 64: 0.382184, 120: 0.562443, 126: 0.583897, 128: 0.591042,
                    130: 0.59818, 136: 0.619539, 192: 0.807594, 255: 0.899692},
                   [1.0 - v for v in triode_shape(-3.0, 0.5, 60.0)])
    # The curves no model reads: further diode clippers, valve stages, splitters, power valves,
    # transistor clippers and symmetric saturations.
    for k, i in enumerate(range(1, 7)):
        c[i] = flatten([0.65 * v for v in normalise(diode_shape(0.01 + 0.008 * k, 1.0 + 0.02 * k), -1.0, 1.0)])
    for k, i in enumerate(range(11, 21)):
        c[i] = flatten(normalise(triode_shape(-5.0 + 0.3 * k, 0.5, 60.0 + 6.0 * k), 0.05 + 0.01 * k, 0.95 - 0.02 * k))
    for k, i in enumerate(range(21, 27)):
        c[i] = flatten(normalise([1.0 - v for v in triode_shape(-4.0 + 0.3 * k, 0.5, 70.0)], 0.2, 0.9))
    for k, i in enumerate(range(27, 33)):
        c[i] = flatten(normalise(power_shape(-70.0 + 4.0 * k, 0.0), 0.02 * (k + 1), 0.8), high=False)
    for k, i in enumerate(range(33, 45)):
        c[i] = flatten(normalise(transistor(0.01 + 0.004 * k, 1.5 + 0.25 * k), -0.8, 0.8))
    for k, i in enumerate(range(45, 58)):
        c[i] = flatten(saturation(0.5 + 0.35 * k))
    return c


# The lookup pairs, formed at compile time: slope[i] = value[i + 1] - value[i], the last slope
# repeated.
BUILD = """
struct Curves {
    Pair pairs[kCurveCount][kCurveLength];
};

constexpr Curves build() noexcept
{
    Curves c{};
    for (int k = 0; k < kCurveCount; ++k) {
        for (int i = 0; i < kCurveLength; ++i) {
            const int j = i < kCurveLength - 1 ? i : kCurveLength - 2;
            c.pairs[k][i] = Pair{kValues[k][i], kValues[k][j + 1] - kValues[k][j]};
        }
    }
    return c;
}

alignas(16) constinit const Curves kCurves = build();

} // namespace

const Pair* getTable(int index) noexcept
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(kCurveCount) ? kCurves.pairs[index] : nullptr;
}

} // namespace OV::DSP::WaveshapingTables"""


def literal(v):
    text = "%.9g" % v
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def main():
    c = curves()
    print("// Generated by gen/waveshaping_curves.py; do not edit by hand.")
    print("// The values of the shared waveshaping table set: 58 curves of 256 index units each.")
    print()
    print('#include "Engine/Effect/BWaveshapingTables.h"')
    print()
    print("namespace OV::DSP::WaveshapingTables {")
    print()
    print("namespace {")
    print()
    print("constexpr float kValues[kCurveCount][kCurveLength] = {")
    for values in c:
        assert len(values) == N
        print("    {")
        for row in range(0, N, 8):
            print("        " + " ".join(literal(v) + "," for v in values[row:row + 8]))
        print("    },")
    print("};")
    print(BUILD)


if __name__ == "__main__":
    main()
