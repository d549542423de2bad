#pragma once
// BFFTW_Engine: the engine's FFT resources of the spectral morph filter: per processing thread a
// set of two real blocks of 3200 frames, two spectra and four single-precision plans over them;
// set t serves render thread t, set BOptions::numCPUsUsed the impulse-response preparation
// outside the audio path. Planning runs once per engine, on a task of its own at construction,
// and keeps its wisdom in the preference "fftw" so that later starts plan fast. Planning and plan
// destruction take BSample::fftwLock (FFTW's planner is not thread-safe); executing a plan needs
// no lock, each thread using its own set.

#include <cstddef>

struct fftwf_plan_s;

class BFFTW_Engine {
public:
    static constexpr int kNumSets = 17;
    static constexpr int kBlockFrames = 3200;
    static constexpr int kSpectrumValues = 1602; // 1601 bins in use
    // Plan kinds of a set, in the order they are made.
    enum PlanKind : int { kForward = 0, kInverse = 1, kForwardTwo = 2, kInverseTwo = 3, kNumPlanKinds = 4 };
    // The preference that holds the planner's wisdom.
    static constexpr const char* kWisdomKey = "fftw";

    BFFTW_Engine() noexcept = default;
    BFFTW_Engine(const BFFTW_Engine&) = delete;
    BFFTW_Engine& operator=(const BFFTW_Engine&) = delete;

    // How hard the first set's planning measures: patient (seconds without stored wisdom, fast
    // transforms) in the program; tests plan by estimate.
    enum class Planning { kPatient, kEstimate };
    // [control, the planning task] Imports the stored wisdom, plans sets 0..BOptions::numCPUsUsed
    // (the first set measures, the others are made from the wisdom just gathered) and stores the
    // wisdom when it changed. A plan that cannot be made stays null; nothing is reported.
    void Initialize(Planning planning = Planning::kPatient);
    // [control] Destroys every plan made; safe without Initialize.
    void UnInitialize() noexcept;

    // Set `set`'s two real blocks (block 1 right after block 0) and two spectra (interleaved real
    // and imaginary parts); null outside 0..kNumSets-1.
    float* RealBlocks(int set) noexcept;
    float* Spectra(int set) noexcept;
    fftwf_plan_s* Plan(int set, PlanKind kind) const noexcept;
    // Sets planned by the last Initialize.
    int NumSetsPlanned() const noexcept { return m_numSetsPlanned; }

private:
    alignas(64) float m_real[kNumSets][2 * kBlockFrames] = {};
    alignas(64) float m_spectra[kNumSets][2 * kSpectrumValues * 2] = {};
    fftwf_plan_s* m_plans[kNumPlanKinds][kNumSets] = {};
    int m_numSetsPlanned = 0;
};
