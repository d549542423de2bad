#pragma once
// OV::DSP::PartitionedConvolution: the engine behind the three convolvers: uniformly partitioned
// overlap-save convolution over FFTW transforms of twice the partition size, with an optional
// direct-form head that covers the first partition so that the output has no latency.
//
// Without a head, output sample n is sum h[t] x[n - P - t] (latency P, the partition size); with
// the head it is sum h[t] x[n - t]. One to two channels, each with its own impulse response.
//
// All buffers live in one work block that the caller sizes with memorySize and passes to setup
// (or leaves null to let the engine allocate it). setup plans the transforms and runs off the
// audio thread; process allocates, locks and waits for nothing.

#include <cstddef>
#include <cstdint>

struct fftwf_plan_s;

namespace OV::DSP {

class PartitionedConvolution {
public:
    static constexpr int kMaxChannels = 2;

    PartitionedConvolution() noexcept = default;
    ~PartitionedConvolution();
    PartitionedConvolution(const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator=(const PartitionedConvolution&) = delete;

    // Bytes of work memory for an impulse response of irLength frames (0 when the arguments
    // cannot be served: partition not a power of two in 16..65536, head longer than a partition).
    // numChannels 2 is stereo, anything else mono.
    static int64_t memorySize(int irLength, int numChannels, int partition, bool zeroLatencyHead) noexcept;

    // [control] Installs the response (ir[c] for each channel, irLength frames each; only read
    // during the call) and clears the signal state. memory holds memorySize bytes or is null.
    // False (and nothing installed: the engine outputs silence) when the arguments cannot be
    // served or no memory could be had.
    bool setup(const float* const* ir, int numChannels, int irLength, int partition, bool zeroLatencyHead,
               void* memory);
    // [control] Frees the plans and an owned work block; the engine then outputs silence.
    void release() noexcept;
    // [control] Clears all signal state, keeping the response.
    void reset() noexcept;

    // [audio] Convolves numFrames samples. Mono reads in[0] into out[0] and copies it to out[1]
    // when that is not null; stereo convolves channel c into out[c]. Outputs are overwritten and
    // may be their inputs. Without a response the outputs are zeroed.
    void process(const float* const* in, float* const* out, int numFrames) noexcept;

    bool isReady() const noexcept { return m_ready; }
    int numChannels() const noexcept { return m_numChannels; }
    int partition() const noexcept { return m_partition; }
    // Frames between an input sample and its first output.
    int latency() const noexcept { return m_ready && !m_head ? m_partition : 0; }

private:
    struct Channel {
        float* input = nullptr;       // 2P: previous block, then the block being filled
        float* tail = nullptr;        // P: the partitions' output for the block being filled
        float* time = nullptr;        // 2P: transform work
        float* accRe = nullptr;       // stride: the summed product spectrum
        float* accIm = nullptr;
        float* lineRe = nullptr;      // Q x stride: spectra of the last Q input windows
        float* lineIm = nullptr;
        float* irRe = nullptr;        // Q x stride: the partitions' spectra, scaled by 1/(2P)
        float* irIm = nullptr;
        float* headTaps = nullptr;    // P taps reversed, for the direct head
    };

    void runBlock(Channel& ch) noexcept;
    void processChannel(Channel& ch, const float* in, float* out, int numFrames, int fill) noexcept;

    Channel m_channels[kMaxChannels];
    fftwf_plan_s* m_forward = nullptr;
    fftwf_plan_s* m_inverse = nullptr;
    void* m_ownedMemory = nullptr;
    int m_numChannels = 0;
    int m_partition = 0;
    int m_stride = 0;        // floats per spectrum: P + 1 bins rounded up to a multiple of 16
    int m_numPartitions = 0; // Q
    int m_newest = 0;        // line slot of the newest input window
    int m_fill = 0;          // frames of the current block already taken
    bool m_head = false;
    bool m_ready = false;
};

} // namespace OV::DSP
