#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"

namespace OV::DSP {

// --- Convolver: no latency -------------------------------------------------------------------

int64_t Convolver::getConvolverMemorySize(int irLength, int numChannels) const noexcept
{
    return PartitionedConvolution::memorySize(irLength, numChannels, kPartition, true);
}

void Convolver::setImpulseResponse(const float* const* ir, int numChannels, int irLength, void* memory)
{
    m_engine.setup(ir, numChannels, irLength, kPartition, true, memory);
}

void Convolver::processBuffer(const float* const* in, float* const* out, int numFrames) noexcept
{
    m_engine.process(in, out, numFrames);
}

void Convolver::onDeInit() { m_engine.release(); }
void Convolver::onReset() { m_engine.reset(); }

// --- Convolver_FFTW: latency = block size, or none at block size 0 ---------------------------

namespace {
constexpr int kHeadPartition = 64;
}

bool Convolver_FFTW::isValidBlockSize(int blockSize) noexcept
{
    switch (blockSize) {
    case 0: case 64: case 128: case 256: case 512: case 1024: case 2048: case 4096:
        return true;
    default:
        return false;
    }
}

int64_t Convolver_FFTW::getConvolverMemorySize(int irLength, int numChannels, int blockSize) const noexcept
{
    if (!isValidBlockSize(blockSize))
        return 0;
    if (blockSize == 0)
        return PartitionedConvolution::memorySize(irLength, numChannels, kHeadPartition, true);
    return PartitionedConvolution::memorySize(irLength, numChannels, blockSize, false);
}

void Convolver_FFTW::setImpulseResponse(const float* const* ir, int numChannels, int irLength, int blockSize,
                                        void* memory)
{
    if (!isValidBlockSize(blockSize)) {
        m_engine.release();
        return;
    }
    if (blockSize == 0)
        m_engine.setup(ir, numChannels, irLength, kHeadPartition, true, memory);
    else
        m_engine.setup(ir, numChannels, irLength, blockSize, false, memory);
}

void Convolver_FFTW::processBuffer(const float* const* in, float* const* out, int numFrames) noexcept
{
    m_engine.process(in, out, numFrames);
}

void Convolver_FFTW::onDeInit() { m_engine.release(); }
void Convolver_FFTW::onReset() { m_engine.reset(); }

// --- Convolver_with_Latency: latency B -------------------------------------------------------

bool Convolver_with_Latency::isValidLatency(int latency) noexcept
{
    switch (latency) {
    case 128: case 256: case 512: case 1024: case 2048: case 4096:
        return true;
    default:
        return false;
    }
}

int64_t Convolver_with_Latency::getConvolverMemorySize(int irLength, int numChannels, int latency) const noexcept
{
    if (!isValidLatency(latency))
        return 0;
    return PartitionedConvolution::memorySize(irLength, numChannels, latency, false);
}

void Convolver_with_Latency::setImpulseResponse(const float* const* ir, int numChannels, int irLength, int latency,
                                                void* memory)
{
    if (!isValidLatency(latency))
        return;
    m_engine.setup(ir, numChannels, irLength, latency, false, memory);
}

void Convolver_with_Latency::processBuffer(const float* const* in, float* const* out, int numFrames) noexcept
{
    m_engine.process(in, out, numFrames);
}

void Convolver_with_Latency::onDeInit() { m_engine.release(); }
void Convolver_with_Latency::onReset() { m_engine.reset(); }

} // namespace OV::DSP
