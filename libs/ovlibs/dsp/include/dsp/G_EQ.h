#pragma once
// OV::DSP::CSL::G_EQ: the console equaliser core. So far its parameter conversions, over one
// static record per parameter {last converted unity value, minimum, maximum, logarithmic}. The
// records are shared by every instance; the last value is an atomic so that conversions on
// several threads do not race (no audio-path reader so far).

namespace OV::DSP::CSL {

class G_EQ {
public:
    enum Parameter : int {
        kHFGain = 0, kHFFreq = 1, kHMFGain = 3, kHMFFreq = 4, kHMFQ = 5,
        kLMFGain = 6, kLMFFreq = 7, kLMFQ = 8, kLFGain = 9, kLFFreq = 10,
    };
    static constexpr int kNumParameters = 11;

    // min + u * (max - min), or the logarithmic equivalent; stores u in the record. -1 for an
    // index without a record.
    static float UnityToNat(int index, float u);
    // The inverse clamped to 0..1 (0 for a non-positive value of a logarithmic parameter);
    // stores the result. -1 for an index without a record.
    static float NatToUnity(int index, float x);
    // The unity value the record holds; -1 for an index without a record.
    static float LastUnity(int index);
};

} // namespace OV::DSP::CSL
