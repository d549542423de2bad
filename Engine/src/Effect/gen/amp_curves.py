#!/usr/bin/env python3
"""Generates BAmpModelCurves.cpp: the 256-sample transfer curves of the amp and pedal stages.

Each curve comes from one of our device models:
  - triode: a common-cathode triode stage (space-charge law with a soft knee at cut-off) on a
    plate-resistor load line, plate voltage against grid voltage; falling with rising input;
  - follower: the same stage read at the cathode (rising), for the splitter halves that rise;
  - power: the plate current of a power tube from cut-off (rising from 0);
  - diode: an anti-parallel diode pair after a series resistor (S-shaped, nearly odd).
The model output gives the curve's shape; the curve then passes exactly through the stage's
pinned sample values (indices 0, 64, 128, 192, 255) by a shape-preserving monotone cubic map of
the model output onto those values. Stages that peak just above cut-off (grid-current knee) get
their peak as one more knot.

Run: python3 amp_curves.py > BAmpModelCurves.cpp
"""

import math

N = 256
KNOTS = (0, 64, 128, 192, 255)


def bisect(f, lo, hi, it=200):
    flo = f(lo)
    for _ in range(it):
        mid = 0.5 * (lo + hi)
        fm = f(mid)
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return 0.5 * (lo + hi)


def triode_current(vg, vp, mu=100.0, ex=1.4, kg=1060.0, kp=600.0, kvb=300.0):
    # Space-charge law; the log-exp term gives a smooth knee instead of a hard cut-off.
    e1 = vp / kp * math.log1p(math.exp(kp * (1.0 / mu + vg / math.sqrt(kvb + vp * vp))))
    return (e1 ** ex) / kg * 2.0 if e1 > 0 else 0.0


def triode_stage(vg, supply=300.0, rl=100e3):
    # Plate voltage on the load line: supply - rl * Ip(vg, vp) = vp.
    return bisect(lambda vp: supply - rl * triode_current(vg, vp) * 1e-3 - vp, 0.0, supply)


def power_current(vg):
    return triode_current(vg, 400.0, mu=8.7, ex=1.35, kg=1460.0, kp=48.0, kvb=12.0)


def diode_pair(vin, r=2.2e3, i_s=2.52e-9, n=1.752, vt=0.02585, asym=1.02):
    # (vin - v) / r = Is (exp(v / n Vt) - 1) - Is' (exp(-v / n Vt) - 1), one diode a little
    # stronger than the other.
    def f(v):
        return (vin - v) / r - i_s * (math.exp(v / (n * vt)) - 1.0) + i_s * asym * (
            math.exp(-v / (n * vt)) - 1.0)
    return bisect(f, -abs(vin) - 1.0, abs(vin) + 1.0)


def model(kind, window):
    a, b = window
    xs = [a + (b - a) * i / (N - 1) for i in range(N)]
    if kind == "triode":
        ys = [-triode_stage(x) for x in xs]          # rising abscissa for a falling curve
    elif kind == "follower":
        ys = [-triode_stage(x) for x in xs]
    elif kind == "power":
        ys = [power_current(x) for x in xs]
    elif kind == "diode":
        ys = [diode_pair(x) for x in xs]
    else:
        raise ValueError(kind)
    # Strictly increasing abscissa: a faint linear term lifts flat runs.
    lo, hi = min(ys), max(ys)
    return [(y - lo) / (hi - lo) + 1e-3 * i / (N - 1) for i, y in enumerate(ys)]


def pchip(xk, yk, x):
    """Monotone cubic Hermite interpolation (Fritsch-Carlson) at the points x."""
    n = len(xk)
    h = [xk[i + 1] - xk[i] for i in range(n - 1)]
    d = [(yk[i + 1] - yk[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    m[0] = d[0]
    m[-1] = d[-1]
    out = []
    for xv in x:
        k = 0
        while k < n - 2 and xv > xk[k + 1]:
            k += 1
        t = (xv - xk[k]) / h[k]
        h00 = (1 + 2 * t) * (1 - t) ** 2
        h10 = t * (1 - t) ** 2
        h01 = t * t * (3 - 2 * t)
        h11 = t * t * (t - 1)
        out.append(h00 * yk[k] + h10 * h[k] * m[k] + h01 * yk[k + 1] + h11 * h[k] * m[k + 1])
    return out


def curve(kind, window, values, peak=None):
    g = model(kind, window)
    knots = list(KNOTS)
    vals = list(values)
    if peak is not None:
        # Grid-current knee: a small rise from index 0 to the peak, then the stage's fall.
        top = max(values[0], values[1]) + 0.02 * abs(values[0] - values[1]) + 0.0005 * (peak + 1)
        knots.insert(1, peak)
        vals.insert(1, top)
    xk = [g[k] for k in knots]
    c = pchip(xk, vals, g)
    for k, v in zip(knots, vals):
        c[k] = v
    return c


TRI = ("triode", (-4.0, 0.6))
FOL = ("follower", (-4.0, 0.6))
POW = ("power", (-60.0, 0.0))
DIO = ("diode", (-2.5, 2.5))

# namespace, class, model, pinned values at 0, 64, 128, 192, 255, peak index
STAGES = [
    ("HARRIK", "BoostStage", TRI, (0.955937, 0.952776, 0.873738, 0.673418, 0.383988), 1),
    ("HARRIK", "Stage1", TRI, (0.942876, 0.888774, 0.725568, 0.552513, 0.381747), None),
    ("HARRIK", "Stage2", TRI, (0.773920, 0.764586, 0.702154, 0.544389, 0.332348), None),
    ("HARRIK", "SplitterP", FOL, (0.486823, 0.492151, 0.622271, 0.806749, 0.849323), None),
    ("HARRIK", "SplitterN", TRI, (0.912038, 0.822954, 0.594058, 0.512934, 0.476752), 1),
    ("HARRIK", "PowerTube", POW, (0.0, 0.014832, 0.140896, 0.448739, 0.878170), None),
    ("TOLMAR", "TolmarStage1", TRI, (0.855168, 0.844340, 0.678253, 0.377046, 0.295269), None),
    ("TOLMAR", "TolmarStage2Rhythm", TRI, (0.897794, 0.835918, 0.556296, 0.446402, 0.425530), 2),
    ("TOLMAR", "TolmarStage2Lead", None, None, None),
    ("TOLMAR", "TolmarStage3Rhythm", TRI, (0.921217, 0.915754, 0.866200, 0.791788, 0.718543), None),
    ("TOLMAR", "TolmarStage3Lead", None, None, None),
    ("TOLMAR", "TolmarStage4", TRI, (0.838035, 0.835689, 0.744905, 0.352748, 0.314328), None),
    ("TOLMAR", "TolmarStage5", TRI, (0.833347, 0.730635, 0.463318, 0.278474, 0.247618), 1),
    ("TOLMAR", "TolmarStage6", TRI, (0.876588, 0.716715, 0.508948, 0.420470, 0.418722), 10),
    ("TOLMAR", "TolmarStage8", TRI, (0.931832, 0.920548, 0.769791, 0.603190, 0.442243), None),
    ("TOLMAR", "TolmarSplitter1", TRI, (0.896511, 0.893928, 0.582087, 0.464907, 0.438645), 38),
    ("TOLMAR", "TolmarSplitter2", FOL, (0.448857, 0.450163, 0.629300, 0.848289, 0.868020), None),
    ("TOLMAR", "TolmarPowerTube", POW, (0.0, 0.019764, 0.158120, 0.484926, 0.938029), None),
    ("CUBREL", "IntoA1a", TRI, (0.849077, 0.826318, 0.636014, 0.354709, 0.260216), None),
    ("CUBREL", "A1atoK2a", TRI, (0.712806, 0.698517, 0.531951, 0.383010, 0.360967), None),
    ("CUBREL", "MixtoA5B", TRI, (0.799667, 0.796764, 0.717048, 0.623596, 0.601703), None),
    ("CUBREL", "MixtoA5A", FOL, (0.603483, 0.622531, 0.716597, 0.796507, 0.801055), None),
    ("CUBREL", "G89toI89", POW, (0.0, 0.046088, 0.236716, 0.573969, 0.800000), None),
    ("FERROX", "FerroxStage1", TRI, (0.781938, 0.685568, 0.511384, 0.305615, 0.251409), None),
    ("FERROX", "FerroxStage2", TRI, (0.932206, 0.929976, 0.863237, 0.368854, 0.346623), 1),
    ("FERROX", "FerroxStage3", TRI, (0.908668, 0.831385, 0.398685, 0.328198, 0.316128), 19),
    ("FERROX", "FerroxStage4", TRI, (0.962553, 0.962106, 0.945728, 0.852885, 0.748721), None),
    ("FERROX", "FerroxStage5", TRI, (0.827038, 0.813571, 0.341172, 0.203187, 0.185799), 6),
    ("FERROX", "FerroxStage7", TRI, (0.779261, 0.745147, 0.701004, 0.647243, 0.589377), None),
    ("FERROX", "FerroxSplitter1", TRI, (0.897446, 0.844686, 0.703354, 0.567476, 0.502541), None),
    ("FERROX", "FerroxSplitter2", FOL, (0.490271, 0.567430, 0.719398, 0.851217, 0.878343), None),
    ("FERROX", "FerroxPowerTube", POW, (0.0, 0.011740, 0.106916, 0.333779, 0.681899), None),
    ("LYNSK", "LynskWaveTable", DIO, (-0.600719, -0.557505, 0.010857, 0.577945, 0.620545), None),
    ("BRENNIK", "BrennikWaveTable", DIO, (-0.784210, -0.707397, 0.020142, 0.713287, 0.783752), None),
]

# The lead stage 2 is the rhythm stage with a slightly lower end: its last four values.
LEAD2_END = 0.425063


def build():
    curves = {}
    for ns, name, mdl, vals, *rest in STAGES:
        if mdl is None:
            continue
        peak = rest[0] if rest else None
        curves[name] = curve(mdl[0], mdl[1], vals, peak)
    rhythm = curves["TolmarStage2Rhythm"]
    lead = list(rhythm)
    delta = LEAD2_END - rhythm[255]
    for i in range(252, 256):
        lead[i] = rhythm[i] + delta * (i - 251) / 4.0
    lead[255] = LEAD2_END
    curves["TolmarStage2Lead"] = lead
    curves["TolmarStage3Lead"] = list(curves["TolmarStage3Rhythm"])
    return curves


def main():
    curves = build()
    print("// Generated by amp_curves.py in this folder; do not edit by hand.")
    print('#include "Engine/Effect/BAmpModelTables.h"')
    print()
    current = None
    for ns, name, *_ in STAGES:
        if ns != current:
            if current is not None:
                print("}} // namespace OV::DSP::{}::WaveShapingTables".format(current))
                print()
            print("namespace OV::DSP::{}::WaveShapingTables {{".format(ns))
            current = ns
        c = curves[name]
        print()
        print("const double {}::s_dUnprocessedData[256] = {{".format(name))
        for r in range(0, N, 4):
            print("    " + ", ".join("{:.9f}".format(v) for v in c[r:r + 4]) + ",")
        print("};")
    print("}} // namespace OV::DSP::{}::WaveShapingTables".format(current))


if __name__ == "__main__":
    main()
