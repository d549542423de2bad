/*
 * Two thin front ends to a partitioned convolution engine, one without latency and one with a
 * chosen latency. Both pick a partition row from the response length and hand it to the engine
 * with a mode flag and an FFT memory table. The memory query and the setup must pass the same row
 * choice, flag and table, or the size reported would not describe the block that setup uses.
 */
#include "dsp/Convolver.h"
#include "dsp/Convolver_with_Latency.h"

#include <algorithm>

namespace OV::DSP {

// --- Convolver: no latency -------------------------------------------------------------------

int64_t Convolver::getConvolverMemorySize(int irLength, int numChannels) const noexcept
{
    const PartitionTable table = PartitionArray();
    const int row = table.select(irLength);
    // The flag is true for the form without latency and false in the class below.
    return PartitionedStages::memorySize(table.rows[row], numChannels, true, SplitRadixFFT::FFTmemoryArray);
}

void Convolver::setImpulseResponse(const float* const* ir, int numChannels, int irLength, void* memory)
{
    const PartitionTable table = PartitionArray();
    m_engine.setup(ir, numChannels, irLength, table, table.select(irLength), true, SplitRadixFFT::FFTmemoryArray,
                   memory);
}

void Convolver::processBuffer(const float* const* in, float* const* out, int numFrames) noexcept
{
    m_engine.process(in, out, numFrames);
}

// --- Convolver_with_Latency: latency B -------------------------------------------------------

const FFTMemoryRow Convolver_with_Latency::FFTmemoryArray[kFFTMemoryRows] = {
    {64, 130, 52, 208, 66},
    {128, 275, 110, 449, 143},
    {256, 578, 228, 960, 306},
    {512, 1218, 477, 2048, 654},
    {1024, 2562, 996, 4352, 1394},
    {2048, 5378, 2077, 9216, 2958},
    {4096, 11266, 4324, 19456, 6258},
    {8192, 23554, 8989, 40960, 13198},
    {16384, 49154, 18660, 86016, 27762},
    {32768, 102402, 30000, 180224, 61000},
    {65536, 212994, 80100, 376832, 121970},
    {131072, 442370, 165662, 786432, 254862},
    {262144, 917506, 342245, 1638400, 531571},
    {524288, 1900546, 706333, 3407872, 1106830},
    {1048576, 3932162, 1456356, 7077888, 2301042},
    {2097152, 8126466, 3000093, 14680064, 4776846},
};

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
    // Zero bytes tells the caller that the latency is not supported.
    if (!isValidLatency(latency))
        return 0;
    const PartitionTable table = PartitionArray(latency);
    return PartitionedStages::memorySize(table.rows[table.select(irLength)], numChannels, false, FFTmemoryArray);
}

void Convolver_with_Latency::setImpulseResponse(const float* const* ir, int numChannels, int irLength, int latency,
                                                void* memory)
{
    // Returns before touching the engine, so a response set earlier stays in effect.
    if (!isValidLatency(latency))
        return;
    const PartitionTable table = PartitionArray(latency);
    m_engine.setup(ir, numChannels, irLength, table, table.select(irLength), false, FFTmemoryArray, memory);
}

void Convolver_with_Latency::processBuffer(const float* const* in, float* const* out, int numFrames) noexcept
{
    m_engine.process(in, out, numFrames);
}

} // namespace OV::DSP
