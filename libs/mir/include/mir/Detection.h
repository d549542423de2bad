#pragma once
// The sample analysis behind the script detections: pitch, loudness, and coarse instrument, drum
// and sample classes from a handful of signal features (level envelope, periodicity, zero
// crossings, harmonic balance). Free functions over one block of audio without state of their
// own; they allocate scratch memory and take time in proportion to the audio, so they run on a
// control thread, never the audio thread. [control]
//
// Every function answers std::nullopt where the audio gives no answer (no frames, a bad rate,
// silence, no steady pitch where one is needed); the callers turn that into their own "invalid"
// value. Non-finite samples count as silence.

#include <optional>

namespace ov::moldari::mir {

// Planar audio: channels[c][f] for c < numChannels, f < numFrames.
struct AudioBuffer {
    const float* const* channels = nullptr;
    int numChannels = 0;
    int numFrames = 0;
    double sampleRate = 0.0;
};

// Pitches from 40 Hz to 4 kHz are found.
inline constexpr double kMinPitchHz = 40.0;
inline constexpr double kMaxPitchHz = 4000.0;

// The fundamental of the loudest steady part, as a MIDI note number (69.0 = A4 = 440 Hz; the
// fraction is the detuning in semitones): the median over analysis frames of a normalised
// autocorrelation (difference-function) estimate. None when fewer than a third of the frames
// are periodic (noise, clicks, silence).
std::optional<double> detectPitch(const AudioBuffer& audio);

// Loudness modes.
enum LoudnessMode : int {
    kLoudnessRMS = 0,      // RMS over every sample of every channel, dB full scale
    kLoudnessPeak = 1,     // the largest magnitude, dB full scale
    kLoudnessWeighted = 2, // frequency-weighted, gated programme loudness (LUFS, channels summed
                           // with weight 1); a full-scale 1 kHz sine reads -3.01
};
// None for silence or a mode outside 0..2.
std::optional<double> detectLoudness(const AudioBuffer& audio, int mode);

// Instrument classes (the values the script constants give them).
enum InstrumentType : int {
    kInstrumentBass = 0,
    kInstrumentBowedString = 1,
    kInstrumentBrass = 2,
    kInstrumentFlute = 3,
    kInstrumentGuitar = 4,
    kInstrumentKeyboard = 5,
    kInstrumentMallet = 6,
    kInstrumentOrgan = 7,
    kInstrumentPluckedString = 8,
    kInstrumentReed = 9,
    kInstrumentSynth = 10,
    kInstrumentVocal = 11,
};
// From pitch, envelope and harmonic balance: a fundamental below 110 Hz is a bass; a decaying
// tone (its level falls 20 dB below its peak before the end) is a mallet when nearly pure, else
// a plucked string; a sustained tone is a flute when nearly pure, a reed when its overtones are
// mostly odd, an organ when its level holds steady and brass otherwise. Bowed strings, guitars,
// keyboards, synths and voices are not told apart by these features and are never answered.
// None without a steady pitch.
std::optional<int> detectInstrumentType(const AudioBuffer& audio);

// Drum classes.
enum DrumType : int {
    kDrumKick = 0,
    kDrumSnare = 1,
    kDrumClosedHiHat = 2,
    kDrumOpenHiHat = 3,
    kDrumTom = 4,
    kDrumCymbal = 5,
    kDrumClap = 6,
    kDrumShaker = 7,
    kDrumPercDrum = 8,
    kDrumPercOther = 9,
};
// From the brightness of the hit (zero crossings just after its peak), its periodicity and its
// decay: low and dark is a kick, low-mid a tom, mid-range a snare when noisy and a pitched
// percussion drum otherwise, bright a closed hi-hat (decays within 0.1 s), an open hi-hat
// (within 0.6 s) or a cymbal. Claps, shakers and other percussion are not told apart. None for
// silence.
std::optional<int> detectDrumType(const AudioBuffer& audio);

// Sample classes.
enum SampleType : int {
    kSampleInstrument = 0,
    kSampleDrum = 1,
};
// A drum when the level rises within 20 ms (40 dB below the peak to the peak) and falls 20 dB
// within 0.4 s of its peak; an instrument otherwise, a tone that merely stops included. None for
// silence.
std::optional<int> detectSampleType(const AudioBuffer& audio);

} // namespace ov::moldari::mir
