#pragma once
// Pitch detection and pitch marks for the time-stretching playback modes: a layer of our own that
// stands in for the time-stretch kit's analysis interfaces. It is always present.
//
// - detectPitch: the period of one window by the cumulative-mean-normalised difference function
//   (a YIN-style detector), or "unvoiced" for silence and noise.
// - CPSOLAPreAnalysisIf: takes a whole mono signal in blocks and proposes a grain size (twice the
//   median period of its voiced windows).
// - CPitchMarksIf: the mark buffer an analysis fills.
// - CPSOLAAnalysisIf: takes the signal in blocks and, at SetEOF, places one mark per period at a
//   consistent phase (the waveform's peak) in voiced stretches, and marks half a grain apart in
//   unvoiced ones.
//
// All of it runs on the thread that calls it (loading and editing threads); an object is used by
// one thread at a time. It allocates, so it never runs on the audio thread.

#include <memory>
#include <vector>

namespace platform::pitch {

// Search range of the detector.
constexpr double kMinFrequency = 50.0;
constexpr double kMaxFrequency = 2000.0;

struct PitchEstimate {
    bool voiced = false;
    double period = 0.0;     // frames, fractional; 0 when unvoiced
    double confidence = 0.0; // 1 - the normalised difference at the period (0..1)
};

// The pitch of x[0 .. count) at `rate`. Needs at least two of the longest periods searched
// (2 x rate / kMinFrequency frames) for the full range; shorter windows search shorter periods.
PitchEstimate detectPitch(const float* x, int count, double rate);

// Frames of signal detectPitch looks at for one estimate at `rate`.
int detectionWindow(double rate) noexcept;

struct PitchMark {
    float position = 0.0f;  // frame of the mark, fractional
    float transient = 0.0f; // 0 (steady) .. 1 (onset): energy rise into the period after the mark
    bool voiced = false;
};

class CPitchMarksIf {
public:
    static std::unique_ptr<CPitchMarksIf> CreateInstance();
    // Reserves room for `capacity` marks; the buffer grows beyond it as needed.
    void GenerateInitialBuffers(int capacity);
    int GetNumPitchMarks() const noexcept { return static_cast<int>(m_marks.size()); }
    // Null while there are no marks.
    const PitchMark* GetPitchMarkBuffer() const noexcept { return m_marks.empty() ? nullptr : m_marks.data(); }

    void Clear() noexcept { m_marks.clear(); }
    void Append(const PitchMark& mark) { m_marks.push_back(mark); }

private:
    std::vector<PitchMark> m_marks;
};

class CPSOLAPreAnalysisIf {
public:
    // Null for a rate that is not positive or a channel count other than 1.
    static std::unique_ptr<CPSOLAPreAnalysisIf> CreateInstance(float rate, int channels);
    // channels[c][0 .. frames) for each channel.
    void ProcessData(const float* const* channels, int frames);
    // Twice the median period of the voiced windows seen so far, in frames; 0 when none was voiced.
    int GetInitialGrainSize() const;

private:
    CPSOLAPreAnalysisIf(float rate) noexcept : m_rate(rate) {}
    float m_rate;
    std::vector<float> m_signal;
};

class CPSOLAAnalysisIf {
public:
    // Marks go to `marks`, which must outlive the analysis. Null for a rate or grain that is not
    // positive or a channel count other than 1.
    static std::unique_ptr<CPSOLAAnalysisIf> CreateInstance(CPitchMarksIf& marks, float rate, int grainSize,
                                                            int channels);
    // Forgets the signal taken so far and empties the mark buffer.
    void Reset();
    void ProcessData(const float* const* channels, int frames);
    // The signal is complete: places the marks.
    void SetEOF();

private:
    CPSOLAAnalysisIf(CPitchMarksIf& marks, float rate, int grain) noexcept : m_marks(marks), m_rate(rate), m_grain(grain) {}
    CPitchMarksIf& m_marks;
    float m_rate;
    int m_grain;
    std::vector<float> m_signal;
};

} // namespace platform::pitch
