// FXFDelay: construction, lifecycle, tail estimate and low-CPU switching.
#include "dsp/FXFDelay.h"

#include "dsp/RandomSeed.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The wow-and-flutter oscillator of one chain: defaults, noise seed and a random start phase.
void constructWowFlutter(WowFlutterLFO& w) noexcept
{
    w.wow = 0.0f;
    w.flutter = 0.0f;
    w.wowBaseRate1 = 3.5f;
    w.wowBaseRate2 = 22.0f;
    w.decayLength = 44100;
    w.chargeLength = 800;
    w.noiseLowpass = 0.0f;
    w.noiseCoefficient = 0.99715453f;
    w.flutterState = 0.0f;
    w.flutterCoefficient = 0.99992877f;
    w.noiseState = ov::random::detail::seed_factory<unsigned int>::next() * 0x9E353F7Cu;
    // A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. It works on
    // noiseState itself, so the start values drawn below also move the oscillator's own noise
    // sequence along.
    const auto draw = [&w]() noexcept {
        w.noiseState = w.noiseState * 435898247u + 382842987u;
        return w.noiseState;
    };
    // Draws again until the low 16 bits are at most 39999, which spreads counter evenly over 1 to
    // 40000. Taking the 16-bit value modulo 40000 instead would make results below 25536 twice as
    // likely as the rest.
    std::uint32_t c;
    do
        c = draw() & 0xFFFFu;
    while (c > 39999u);
    w.counter = static_cast<std::int32_t>(c + 1u);
    const std::uint32_t first = draw();
    const std::uint32_t second = draw();
    // Two 32-bit draws form one 64-bit fraction, doubled to a start time between 0 and 2 seconds.
    // Both rotators take their phase from this one t, as if they had run together for that long:
    // with t = 1 the 3.5 Hz rotator has made three and a half turns and starts at re = -0.25 with
    // im near 0.
    const double t = (static_cast<double>(second) * 4294967296.0 + static_cast<double>(first)) * 0x1p-64 * 2.0;
    const auto setRotator = [t](ComplexResonator& r, double rate, double amp) noexcept {
        r.amplitude = 1.0;
        r.setIncrement(kTwoPi * rate / 44100.0);
        const double phi = kTwoPi * rate * t;
        r.re = amp * std::cos(phi);
        r.im = amp * std::sin(phi);
    };
    setRotator(w.rotator1, 3.5, 0.25);
    setRotator(w.rotator2, 22.0, 0.17);
}

} // namespace

// Units 0 to 2, 3 to 5 and 6 to 8 form three chains with one wow-and-flutter oscillator each,
// while the triangle and sine LFOs serve all nine. The first two chains are handed the same three
// buffer pairs, so units 0 and 3, for instance, write to common storage; the third chain gets none
// of them. The pointer tables refer to members of this object and are what the lifecycle methods
// loop over.
FXFDelay::FXFDelay()
    : delayUnit0(triLfo1, triLfo2, sineLfo, wowFlutter[0], sharedBuffers[0], sharedBuffers[1]),
      delayUnit1(triLfo1, triLfo2, sineLfo, wowFlutter[0], sharedBuffers[2], sharedBuffers[3]),
      delayUnit2(triLfo1, triLfo2, sineLfo, wowFlutter[0], sharedBuffers[4], sharedBuffers[5]),
      delayUnit3(triLfo1, triLfo2, sineLfo, wowFlutter[1], sharedBuffers[0], sharedBuffers[1]),
      delayUnit4(triLfo1, triLfo2, sineLfo, wowFlutter[1], sharedBuffers[2], sharedBuffers[3]),
      delayUnit5(triLfo1, triLfo2, sineLfo, wowFlutter[1], sharedBuffers[4], sharedBuffers[5]),
      delayUnit6(triLfo1, triLfo2, sineLfo, wowFlutter[2]), delayUnit7(triLfo1, triLfo2, sineLfo, wowFlutter[2]),
      delayUnit8(triLfo1, triLfo2, sineLfo, wowFlutter[2]),
      delayUnits{&delayUnit0, &delayUnit1, &delayUnit2, &delayUnit3, &delayUnit4,
                 &delayUnit5, &delayUnit6, &delayUnit7, &delayUnit8},
      fxUnits{&fxUnit0, &fxUnit1, &fxUnit2, &fxUnit3, &fxUnit4, &fxUnit5},
      modulationCores{&phaser, &chorusFlangerL, &chorusFlangerR, &freqShifter, &pitchShifter, &microShifter, &modFilter},
      limiters{&outputLimiter, &feedbackLimiters[0], &feedbackLimiters[1], &feedbackLimiters[2]}
{
    // Starting as suspended means that an onSuspend before the first onResume returns before it
    // reaches the cores.
    m_suspended = true;
    m_numInputChannels = 0;
    m_numOutputChannels = 0;
    triLfo2.direction = 1.0f;
    for (WowFlutterLFO& w : wowFlutter)
        constructWowFlutter(w);
    for (int i : {1, 3, 7, 12}) {
        timeGlides[i].setAt(0.5);
        timeGlides[i].arrived = true;
    }
    ducker.referenceRatio = 0.05;
    ducker.minReleaseMs = 200;
    ducker.maxReleaseMs = 7500;
    smoothingCount = smoothingReload;
}

FXFDelay::~FXFDelay()
{
    for (AlignedFloatVector& b : internalBuffers)
        AlignedFloatVector().swap(b);
}

bool FXFDelay::onInit()
{
    wakeCores();
    setPostModulationFunc();
    setDryModulationFunc();
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        c->onInit();
    hostTempo = internalTempo = tempo = 100.0;
    paramSmoother.init();
    diffusionSizeSmoother.init();
    diffusionSmoother.init();
    for (auto& f : switchFades)
        f.init();
    hostRate = 0.0f; // the set-up below always runs
    maxBlockSize = 0;
    // A complete set-up for 44.1 kHz and blocks of 128 frames. A later call with the same pair
    // finds nothing changed and returns early.
    onSetSampleRate(44100.0f, 128);
    resetLfos();
    for (auto& f : switchFades)
        f.setTarget(0, 1.0f);

    // The same five values, in the same order, that FXFDelayFXUnit::setSampleRate gives the phaser
    // of each insert.
    phaser.setParameter(2, 0.0f);
    phaser.setParameter(0, 1.0f);
    phaser.setParameter(5, 0.1f);
    phaser.setParameter(6, 0.9f);
    phaser.setParameter(9, 0.25f);

    for (Limiter* l : limiters) {
        l->setParameter(0, 1.0f);
        l->setParameter(1, 0.5f);
        l->setParameter(2, 1.0f);
        l->setParameter(3, 0.0f);
        l->setParameter(4, 0.0f);
    }

    // The damping is 1/Q, so 1.2 stands for a Q of about 0.83. The coefficients are derived from
    // it and have to be computed again after the change.
    for (StateVariableFilter& f : vintageFilters) {
        f.damp = 1.2f;
        f.computeCoefficients();
    }

    // The coefficients are those of a sum of Chebyshev polynomials T1 to T5, where Tk turns a
    // full-scale cosine into its k-th harmonic. The exponents are the harmonic levels: -2 is -40
    // dB for the second and fifth, -2.25 is -45 dB for the third and -2.45 is -49 dB for the
    // fourth. n, about 1.067, collects the linear terms of T1, T3 and T5; dividing by it makes c1
    // exactly 1, so small signals keep unity gain. The constant term of the sum is left out.
    const float n = 3.0f * std::pow(10.0f, -2.25f) + 1.0f + 5.0f * std::pow(10.0f, -2.0f);
    for (ModernSaturator& s : modernSaturators) {
        s.c2 = (8.0f * std::pow(10.0f, -2.45f) + 2.0f * std::pow(10.0f, -2.0f)) / n;
        s.c3 = (-20.0f * std::pow(10.0f, -2.0f) - 4.0f * std::pow(10.0f, -2.25f)) / n;
        s.c4 = -8.0f * std::pow(10.0f, -2.45f) / n;
        s.c5 = 16.0f * std::pow(10.0f, -2.0f) / n;
        s.c1 = n / n;
    }
    // These are the slots that updateLowCPUModeState drives to 0 for a reduced chain, so the three
    // chains start at full level.
    for (int slot : {45, 46, 47})
        paramSmoother.setImmediately(slot, 1.0f);
    for (DelayUnit* u : delayUnits) {
        u->gainRampA.start(1.0f);
        u->gainA = u->gainRampA.current;
    }
    return true;
}

void FXFDelay::onDeInit()
{
    wakeCores();
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        c->onDeInit();
    for (Limiter* l : limiters)
        l->onDeInit();
    downConverter.deInit();
    upConverter.deInit();
}

bool FXFDelay::onSetSampleRate(float rate, int maxBlockFrames)
{
    wakeCores();
    if (rate == hostRate && maxBlockFrames == maxBlockSize)
        return true;
    // The negated comparison also catches NaN. Bad values are refused before any rate or size is
    // stored, so the previous set-up stays in force.
    if (!(rate > 0.0f) || !std::isfinite(rate) || maxBlockFrames <= 0)
        return false;
    hostRate = internalRate = rate;
    resampling = false;
    maxBlockSize = maxBlockFrames;
    downConverter.resetAllChannels();
    upConverter.resetAllChannels();
    // Swapping with an empty temporary releases the memory, which clear() would not do. At rates
    // up to 48 kHz the buffers then stay empty, since only the resampling branch fills them.
    for (AlignedFloatVector& b : internalBuffers)
        AlignedFloatVector().swap(b);

    // The cast truncates: 48000 gives 1, 96000 gives 2 and 192000 gives 4, so the latter two both
    // run at 48 kHz inside. Rates below 44100 would give 0, which the lower limit turns into 1 to
    // keep the divisions below valid.
    rateDivider = std::max<std::uint32_t>(1u, static_cast<std::uint32_t>(rate / 44100.0f));
    if (rate > 48000.0f) {
        resampling = true;
        internalRate = rate / static_cast<float>(rateDivider);
        // The core always renders two channels; a mono or wider host still gets two converted
        // channels, so no buffer is read or written past its two lanes.
        downConverter.init(rate, internalRate, 2, AB::SampleRateConverter::eQualityHigh);
        upConverter.init(internalRate, rate, 2, AB::SampleRateConverter::eQualityHigh);
        for (AlignedFloatVector& b : internalBuffers)
            b.assign(static_cast<std::size_t>(20) * static_cast<std::size_t>(maxBlockFrames), 0.0f);
    }
    const float fs = internalRate;
    // Integer division can reach 0, for example 3 frames at divider 4, and
    // FXFDelayFXUnit::setSampleRate refuses a block below 1.
    const int block = std::max(1, maxBlockFrames / static_cast<int>(rateDivider));
    paramSmoother.setRampTime(0.02f, fs, block);
    diffusionSizeSmoother.setRampTime(0.02f, fs, block);
    diffusionSmoother.setRampTime(0.2f, fs, block);
    for (int i = 0; i < kNumSwitchFades; ++i)
        switchFades[i].setRampTime(i == kVintageQualityFade || i == kAnalogQualityFade ? 0.008f : 0.025f, fs, block);

    // LFO increments are steps per sample at the internal rate, so a rate change has to derive
    // them anew. Analogue and Vintage keep their triangle rate in different slots; the Diffusion
    // style holds the sine still with a rate of 0.
    if (style == Analogue)
        setTriangleRates(paramSmoother.pendingTargets[37]);
    else if (style == Vintage)
        setTriangleRates(paramSmoother.pendingTargets[42]);
    setSineRate(style == Diffusion ? 0.0f : paramSmoother.pendingTargets[36]);

    for (LevelMeter& m : levelMeters) {
        m.rate = fs;
        m.attackMs = 0.1;
        m.releaseMs = 150.0;
        if (fs > 0.0f) {
            // One-pole coefficients for time constants of 0.1 ms and 150 ms, the same values as
            // attackMs and releaseMs but in seconds. At 44.1 kHz the attack is exp(-1 / 4.41),
            // about 0.797.
            m.attack = std::exp(-1.0 / (0.0001 * fs));
            m.release = std::exp(-1.0 / (0.15 * fs));
        }
    }
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        c->onSetSampleRate(fs, block);

    setTimeGlideCoefficients(style == Tape ? 1000.0 : 150.0, style == Tape ? 0.00005 : 0.0001);
    modernSaturationGlide.threshold = 0.001f;
    // The constant is ln(0.05), so 95 % of a step is covered in 30 ms, which is 1323 samples at
    // 44.1 kHz.
    modernSaturationGlide.coefficient = static_cast<float>(std::exp(-2.99573227355399 / (30.0 * fs / 1000.0)));

    for (DelayUnit* u : delayUnits)
        u->init(0.0, 5500.0, fs, 50.0);
    for (FXFDelayFXUnit* u : fxUnits)
        u->setSampleRate(fs, block);

    for (Limiter* l : limiters)
        l->onSetSampleRate(fs, block);

    ducker.sampleRate = fs;
    ducker.referenceRatio = 0.05;
    // Raising 0.05 to one over the sample count leaves 5 % of a step after 3 ms: about 132 samples
    // and a coefficient near 0.978 at 44.1 kHz.
    ducker.attack = std::pow(0.05, 1.0 / (0.003 * fs));
    ducker.minReleaseMs = 200;
    ducker.maxReleaseMs = 7500;
    if (ducker.release == 0.0)
        ducker.release = std::pow(0.05, 1.0 / (static_cast<double>(fs) * 200.0 * 0.0010000000474974513));

    // The first three terms of the tangent series, x + x^3/3 + 2x^5/15, accurate for small x only.
    // The arguments passed below already contain pi: 6927.2 is pi times 2205 Hz and 15.7 is pi
    // times 5 Hz. At 44.1 kHz the low-pass gets x = 0.15708 and g = 0.15838.
    const auto prewarp = [fs](double w) {
        const float x = static_cast<float>(w / fs);
        return x + x * x * x * 0.33333334f + x * x * x * x * x * 0.13333334f;
    };
    for (ModernSaturator& s : modernSaturators) {
        for (StateVariableFilter* f : {&s.lowPass, &s.highPass}) {
            f->damp = 2.0f;
            f->g = prewarp(f == &s.lowPass ? 6927.211801165494 : 15.707963267948966);
            f->computeCoefficients();
            f->reset();
        }
    }
    setSingleDelayTime();
    setDualADelayTime();
    setDualBDelayTime();
    return true;
}

// A triangle between -1 and 1 travels a distance of 4 per cycle, hence the factor. At 1 Hz and
// 44.1 kHz the step is about 0.00009. Before a rate is known, 44100 stands in so that the division
// is valid.
void FXFDelay::setTriangleRates(float f) noexcept
{
    const float fs = internalRate > 0.0f ? internalRate : 44100.0f;
    for (TriLFO* t : {&triLfo1, &triLfo2})
        t->increment = 4.0f * f / fs;
}

void FXFDelay::setSineRate(float f) noexcept
{
    const float fs = internalRate > 0.0f ? internalRate : 44100.0f;
    sineLfo.amplitude = 1.0;
    sineLfo.setIncrement(kTwoPi * f / fs);
}

void FXFDelay::setTimeGlideCoefficients(double ms, double threshold) noexcept
{
    const double fs = internalRate > 0.0f ? internalRate : 44100.0;
    // The constant is ln(0.005), so a glide is within 0.5 % of its target after ms milliseconds.
    // For 150 ms at 44.1 kHz that is 6615 samples and a coefficient of about 0.9992.
    const double c = std::exp(-5.298317366548035 / (ms * fs / 1000.0));
    for (Glide<double>& g : timeGlides) {
        g.coefficient = c;
        g.threshold = threshold;
    }
}

void FXFDelay::onReset()
{
    wakeCores();
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        c->onReset();
    for (Limiter* l : limiters)
        l->onReset();
    for (ModernSaturator& s : modernSaturators) {
        s.lowPass.reset();
        s.highPass.reset();
    }
    for (StateVariableFilter& f : vintageFilters)
        f.reset();
    resetDelayLines();
}

// The triangles start a quarter cycle apart, one rising through 0 and the other at its peak. The
// sine starts at phase 0 with radius 1, matching the amplitude that setSineRate sets.
void FXFDelay::resetLfos() noexcept
{
    triLfo1.value = 0.0f;
    triLfo1.direction = 1.0f;
    triLfo2.value = 1.0f;
    triLfo2.direction = 1.0f;
    sineLfo.x = 1.0;
    sineLfo.y = 0.0;
    sineLfo.output = 0.0f;
}

void FXFDelay::resetDelayLines() noexcept
{
    resetLfos();
    // Only the filtered values and the counter are cleared. The noise generator and the rotators
    // keep their state, so a reset does not replay the same modulation.
    for (WowFlutterLFO& w : wowFlutter) {
        w.wow = 0.0f;
        w.flutter = 0.0f;
        w.flutterState = 0.0f;
        w.noiseLowpass = 0.0f;
        w.counter = 0;
    }
    // The flag is true just for the units that were given no shared buffers. Units 0 to 5 use
    // those in common, and they are cleared once below rather than once per unit.
    for (int i = 0; i < kNumDelayUnits; ++i)
        delayUnits[i]->reset(i >= 6);
    for (AlignedFloatVector& b : sharedBuffers)
        std::fill(b.begin(), b.end(), 0.0f);
    for (FXFDelayFXUnit* u : fxUnits)
        u->reset();
    ducker.envelope = 0.0;
    setSingleDelayTime();
    setDualADelayTime();
    setDualBDelayTime();
}

void FXFDelay::onResume()
{
    wakeCores();
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        c->onResume();
    for (Limiter* l : limiters)
        l->onResume();
    m_suspended = false;
    outputSignal = true;
    // Puts a delay-time glide straight on its current parameter value, so playback starts at the
    // right time instead of sliding there from wherever the glide stood. Only the glides of the
    // active routing are seeded.
    const auto seed = [this](int glide, int slot) {
        timeGlides[glide].setAt(paramSmoother.values[slot]);
    };
    if (delayRouting >= DualSerial) {
        seed(6, 18);
        seed(7, 23);
        seed(8, 22);
        seed(11, 19);
        seed(12, 25);
        seed(13, 24);
    } else {
        seed(0, 17);
        seed(1, 21);
        seed(2, 20);
        seed(3, 26);
    }
    if ((modulationMode == 6 || modulationMode == 7) && pitchLatencyCompensation)
        seedLatencyGlides();
    diffusionSizeSmoother.setAllToFinalValue();
    diffusionSmoother.setAllToFinalValue();
}

void FXFDelay::onSuspend()
{
    wakeCores();
    outputSignal = false;
    tailTrackingOff = true;
    // The two flags above are set on every call, but a repeated suspend must not reach the cores
    // and limiters a second time.
    if (m_suspended)
        return;
    m_suspended = true;
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        c->onSuspend();
    for (Limiter* l : limiters)
        l->onSuspend();
    // Smoothing is ended first so that the dependent values are not worked out from a ramp still
    // under way.
    endSmoothing();
    updateSmootherDependentValues();
}

void FXFDelay::switchToAudioTailProcessingMode()
{
    wakeCores();
    outputSignal = true;
    tailTrackingOff = false;
    const float g = static_cast<float>(static_cast<double>(getParameter(5)) * s_fMaxFeedbackFactor);
    const double t = static_cast<double>(paramSmoother.values[17]) + s_fMaxLROffsetMs;
    double tailMs = t;
    if (g >= 1.0f) {
        // A loop that does not decay by itself: the tail follows the output level instead (the
        // block end watches the meter), with this length as the upper bound.
        tailMs = 60000.0;
    } else if (g > 0.0f) {
        // The constant is ln(0.00001), so this counts the passes until the loop has fallen by 100
        // dB. With g = 0.5 it is about 16.6; a 500 ms loop then rings for about 8.3 s, and the
        // doubling below makes that some 797000 frames at 48 kHz. Without feedback the tail is a
        // single pass of t.
        const float repeats = -11.512925f / std::log(g);
        tailMs = t * static_cast<double>(repeats);
    }
    // Counted in host frames, the unit in which processAudio counts it down at any divider.
    tailSamplesLeft = 2ull * static_cast<std::uint64_t>(static_cast<double>(hostRate) * tailMs *
                                                        static_cast<double>(0.001f));
}

bool FXFDelay::setNumInputChannels(unsigned n)
{
    wakeCores();
    m_numInputChannels = n;
    return true;
}

bool FXFDelay::setNumOutputChannels(unsigned n)
{
    wakeCores();
    m_numOutputChannels = n;
    return true;
}

void FXFDelay::onPositionChanged(double position, bool playing)
{
    wakeCores();
    for (FXPLUGIN::IDSPCore* c : modulationCores)
        if (c->wantsPositionChangeNotification())
            c->onPositionChanged(position, playing);
    // Unlike the delay's own modulation cores, those in the inserts are told of each position
    // without being asked whether they want it.
    for (FXFDelayFXUnit* u : fxUnits)
        for (FXPLUGIN::IDSPCore* c : u->cores)
            c->onPositionChanged(position, playing);
}

void FXFDelay::updateLowCPUModeState() noexcept
{
    // Moves one chain between full and reduced processing. The first and last of its three units
    // are bypassed, leaving the middle one: entry 3 bypasses units 3 and 5 and keeps 4. The insert
    // and the smoothed slot fade along with them. Returning when nothing changed lets callers
    // repeat the check freely without restarting ramps.
    const auto switchChain = [this](bool& state, bool reduced, int entry, int fx, int slot) {
        if (reduced == state)
            return;
        for (int u : {entry, entry + 2}) {
            delayUnits[u]->bypassed = reduced;
            delayUnits[u]->bypassRamp.start(reduced ? 1.0f : 0.0f);
        }
        fxUnits[fx]->setUnitOff(reduced);
        paramSmoother.setTarget(slot, reduced ? 0.0f : 1.0f);
        state = reduced;
    };
    if (!dualOn) {
        // A chain may be reduced only while no feature that needs its other units is on. Ping-pong
        // and offset count in single mode alone, whereas diffusion rules out reduction in both
        // modes.
        const bool reduced = !singleShuffleSet && !singleFeelSet && !singleBalanceSet && !singleOffsetSet &&
                             !diffusionSelected && !pingPongOn && !pingPongSideOn;
        switchChain(lowCPUSingle, reduced, 0, 0, 45);
        setSinglePingPongMode();
    } else {
        // The two dual chains are judged separately, so one can run reduced while the other stays
        // full. The state of the single chain is left as it was until dual mode ends.
        const bool a = !dualAShuffleSet && !dualAFeelSet && !dualABalanceSet && !diffusionSelected;
        const bool b = !dualBShuffleSet && !dualBFeelSet && !dualBBalanceSet && !diffusionSelected;
        switchChain(lowCPUDualA, a, 3, 2, 46);
        switchChain(lowCPUDualB, b, 6, 4, 47);
        setDualOutputGains();
    }
}

} // namespace OV::DSP
