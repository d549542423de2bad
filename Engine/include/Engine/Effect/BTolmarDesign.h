#pragma once
// The design side of the Tolmar amplifier model: the pot laws, the voicing tables that give the
// channels, bright and crunch their character over the pre-gain pots, the analogue prototypes of
// its higher-order filters (the tone stack comes from a nodal analysis of its passive network)
// and their bilinear discretisation. Everything here is plain computation on the caller's
// storage: it allocates nothing and may run on any thread, the audio thread included.

namespace tolmar {

// Eleven values at positions 0, 0.1, ..., 1.0.
using Table11 = float[11];

// Pot laws: post gain, pre gain lead / bass / resonance, presence.
extern const Table11 s_cfLogPot516Table;
extern const Table11 s_cfLogPot522Table;
extern const Table11 s_cfLogPot528Table;

// Voicing tables over the pre-gain pots: ...F hold note numbers, ...Gain decibels.
extern const Table11 s_cfTableLP2FLeadBrightOn;
extern const Table11 s_cfTableHP3FLeadBrightOn;
extern const Table11 s_cfTableHP3GainLeadBrightOn;
extern const Table11 s_cfTableLP2FLeadBrightOff;
extern const Table11 s_cfTableHP3FLeadBrightOff;
extern const Table11 s_cfTableHP3GainLeadBrightOff;
extern const Table11 s_cfTableLP2FRhythmBrightOn;
extern const Table11 s_cfTableHP3FRhythmBrightOn;
extern const Table11 s_cfTableHP3GainRhythmBrightOn;
extern const Table11 s_cfTableLP2FRhythmBrightOff;
extern const Table11 s_cfTableHP3FRhythmBrightOff;
extern const Table11 s_cfTableHP3GainRhythmBrightOff;
extern const Table11 s_cfTableHP4FCrunchOnBrightOn;
extern const Table11 s_cfTableLP5FCrunchOnBrightOn;
extern const Table11 s_cfTableLP5GainCrunchOnBrightOn;
extern const Table11 s_cfTableLP6FCrunchOnBrightOn;
extern const Table11 s_cfTableLP6GainCrunchOnBrightOn;
extern const Table11 s_cfTableLP7FCrunchOnBrightOn;
extern const Table11 s_cfTableS2RGainCrunchOnBrightOn;
extern const Table11 s_cfTableHP4FCrunchOnBrightOff;
extern const Table11 s_cfTableLP5FCrunchOnBrightOff;
extern const Table11 s_cfTableLP5GainCrunchOnBrightOff;
extern const Table11 s_cfTableLP6FCrunchOnBrightOff;
extern const Table11 s_cfTableLP6GainCrunchOnBrightOff;
extern const Table11 s_cfTableLP7FCrunchOnBrightOff;
extern const Table11 s_cfTableS2RGainCrunchOnBrightOff;
extern const Table11 s_cfTableHP4FCrunchOffBrightOn;
extern const Table11 s_cfTableLP5FCrunchOffBrightOn;
extern const Table11 s_cfTableLP5GainCrunchOffBrightOn;
extern const Table11 s_cfTableLP6FCrunchOffBrightOn;
extern const Table11 s_cfTableLP6GainCrunchOffBrightOn;
extern const Table11 s_cfTableLP7FCrunchOffBrightOn;
extern const Table11 s_cfTableS2RGainCrunchOffBrightOn;
extern const Table11 s_cfTableHP4FCrunchOffBrightOff;
extern const Table11 s_cfTableLP5FCrunchOffBrightOff;
extern const Table11 s_cfTableLP5GainCrunchOffBrightOff;
extern const Table11 s_cfTableLP6FCrunchOffBrightOff;
extern const Table11 s_cfTableLP6GainCrunchOffBrightOff;
extern const Table11 s_cfTableLP7FCrunchOffBrightOff;
extern const Table11 s_cfTableS2RGainCrunchOffBrightOff;

// The value at position p: linear between the two neighbouring entries, position 1 reads the
// last entry (index 9, fraction 1). Positions outside 0..1 read the end entries.
float readTable(const Table11& t, float p) noexcept;

// An analogue prototype of up to fourth order: num[j], den[j] are the coefficients of s^j.
struct Prototype {
    double num[5] = {};
    double den[5] = {};
    int order = 4;
};

// A discretised filter: y = sum b[j] x[t-j] - sum a[j] y[t-j] (a[0] = 1, not stored).
struct Coefficients4 {
    double b[5] = {};
    double a[5] = {};
};

// The stage-2 lead filter from the pre-gain-lead pot value.
Prototype stage2LeadPrototype(double pot) noexcept;
// The power amplifier's feedback network from the presence and resonance pot values.
Prototype feedbackPrototype(double presencePot, double resonancePot) noexcept;
// The third-order high-pass before stage 8.
Prototype stage8Prototype() noexcept;
// The tone stack: treble and mid positions, the bass and post-gain pot values. Treble, bass and
// mid form a passive three-band network fed from a low-impedance driver; a coupling capacitor
// takes its output to the post-gain pot, whose wiper is the output (so post gain 0 is silence).
Prototype toneStackPrototype(double treble, double mid, double bassPot, double postPot) noexcept;

// Direct-form-I histories of one filter instance (newest first), and one sample through it.
struct History4 {
    double x[4] = {}, y[4] = {};
};

// The terms summed as a tree, the newest output's term last: it is the only one on the
// recursion's critical path.
inline double runFilter(const Coefficients4& c, History4& h, double x) noexcept
{
    const double ff = ((c.b[0] * x + c.b[1] * h.x[0]) + (c.b[2] * h.x[1] + c.b[3] * h.x[2])) +
                      (c.b[4] * h.x[3] - ((c.a[2] * h.y[1] + c.a[3] * h.y[2]) + c.a[4] * h.y[3]));
    const double y = ff - c.a[1] * h.y[0];
    h.x[3] = h.x[2];
    h.x[2] = h.x[1];
    h.x[1] = h.x[0];
    h.x[0] = x;
    h.y[3] = h.y[2];
    h.y[2] = h.y[1];
    h.y[1] = h.y[0];
    h.y[0] = y;
    return y;
}

// Bilinear transform s = kz (1 - z^-1) / (1 + z^-1) of the prototype, without prewarping, all
// coefficients divided by the denominator's z^0 coefficient. Trailing orders whose numerator and
// denominator terms are both zero are dropped first, so that a control at its end does not leave
// a pole on z = -1 with a zero cancelling it.
Coefficients4 bilinear(const Prototype& p, double kz) noexcept;

} // namespace tolmar
