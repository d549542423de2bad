/*
 * Passes calls on to a timestretch::Stretcher that the wrapper owns through m_instance, and gives
 * a fixed answer while there is none. CreateInstance has to succeed before the other calls have an
 * effect. Without an instance the calls that move audio return -1, while the setters and most
 * queries return 0.
 */
#include "Engine/Machine/BTM3ElastiqueWrapper.h"

#include "timestretch/Stretcher.h"

namespace {

// The kit's calls take the channel arrays as read-only input.
const float* const* input(float** in) noexcept { return const_cast<const float* const*>(in); }

// Frees the former instance first, so creating again replaces it and loses its state. release()
// hands ownership to the raw pointer, which from then on must be deleted by DestroyInstance, the
// destructor or another call of this function. A failed creation leaves it null and returns -1.
int createInto(timestretch::Stretcher*& instance, int channels, float sampleRate, timestretch::Quality quality)
{
    delete instance;
    instance = timestretch::Stretcher::Create(channels, sampleRate, quality).release();
    return instance != nullptr ? 0 : -1;
}

} // namespace

BTM3ElastiqueBaseWrapper::~BTM3ElastiqueBaseWrapper() { delete m_instance; }

// Clearing the pointer lets the destructor or a second call follow without deleting twice. The
// second call finds nothing and returns -1.
int BTM3ElastiqueBaseWrapper::DestroyInstance() noexcept
{
    if (m_instance == nullptr)
        return -1;
    delete m_instance;
    m_instance = nullptr;
    return 0;
}

// The output argument is not used; only the input reaches the kit.
int BTM3ElastiqueBaseWrapper::PreFillData(float** in, int frames, float**) noexcept
{
    return m_instance != nullptr ? m_instance->PreFillData(input(in), frames) : -1;
}

// Unlike the other counts this one gives -1 without an instance, so check the sign before using it
// as a length.
int BTM3ElastiqueBaseWrapper::GetNumOfInitialUnusedFrames() noexcept
{
    return m_instance != nullptr ? m_instance->GetNumOfInitialUnusedFrames() : -1;
}

int BTM3ElastiqueBaseWrapper::PreProcessData(float** in, int frames, float** out, int) noexcept
{
    return m_instance != nullptr ? m_instance->PreProcessData(input(in), frames, out) : -1;
}

// The overload with input hands frames to the kit, the one without arguments only lets it work on.
// Neither returns audio, which GetProcessedData fetches.
int BTM3ElastiqueBaseWrapper::ProcessData(float** in, int frames) noexcept
{
    return m_instance != nullptr ? m_instance->ProcessData(input(in), frames) : -1;
}

int BTM3ElastiqueBaseWrapper::ProcessData() noexcept
{
    return m_instance != nullptr ? m_instance->ProcessData() : -1;
}

int BTM3ElastiqueBaseWrapper::GetProcessedData(float** out) noexcept
{
    return m_instance != nullptr ? m_instance->GetProcessedData(out) : -1;
}

// A loop over this count does nothing while there is no instance.
int BTM3ElastiqueBaseWrapper::GetNumOfProcessCalls() noexcept
{
    return m_instance != nullptr ? m_instance->GetNumOfProcessCalls() : 0;
}

int BTM3ElastiqueBaseWrapper::GetFramesProcessed() noexcept
{
    return m_instance != nullptr ? static_cast<int>(m_instance->GetFramesProcessed()) : 0;
}

int BTM3ElastiqueBaseWrapper::GetPreFramesNeeded() noexcept
{
    return m_instance != nullptr ? m_instance->GetPreFramesNeeded() : 0;
}

// 0 is also the answer without an instance, so it cannot serve as an error sign.
int BTM3ElastiqueBaseWrapper::GetFramesNeeded() noexcept
{
    return m_instance != nullptr ? m_instance->GetFramesNeeded() : 0;
}

int BTM3ElastiqueBaseWrapper::GetMaxFramesNeeded(float minStretch, float maxPitch) noexcept
{
    return m_instance != nullptr ? m_instance->GetMaxFramesNeeded(minStretch, maxPitch) : 0;
}

// stretch goes in by reference, so the kit can write back the value it really uses; go on with
// that one. Without an instance it stays as passed. The flag is ignored.
int BTM3ElastiqueBaseWrapper::SetStretchQPitchFactor(float& stretch, float pitch, bool) noexcept
{
    return m_instance != nullptr ? m_instance->SetStretchQPitchFactor(stretch, pitch) : 0;
}

// The counterpart of the call above: here the pitch is the value that may be written back.
int BTM3ElastiqueBaseWrapper::SetStretchPitchQFactor(float stretch, float& pitch, bool) noexcept
{
    return m_instance != nullptr ? m_instance->SetStretchPitchQFactor(stretch, pitch) : 0;
}

// Keeps the instance and its settings of quality and channels; only CreateInstance changes those.
void BTM3ElastiqueBaseWrapper::Reset() noexcept
{
    if (m_instance != nullptr)
        m_instance->Reset();
}

double BTM3ElastiqueBaseWrapper::GetCurrentTimePos() noexcept
{
    return m_instance != nullptr ? m_instance->GetCurrentTimePos() : 0.0;
}

int BTM3ElastiqueBaseWrapper::FlushBuffer(float** out) noexcept
{
    return m_instance != nullptr ? m_instance->FlushBuffer(out) : -1;
}

int BTM3ElastiqueBaseWrapper::SetCutOffFreq(float hz) noexcept
{
    return m_instance != nullptr ? m_instance->SetCutOffFreq(hz) : 0;
}

int BTM3ElastiqueBaseWrapper::SetEnvelopeFactor(float factor) noexcept
{
    return m_instance != nullptr ? m_instance->SetEnvelopeFactor(factor) : 0;
}

int BTM3ElastiqueBaseWrapper::SetEnvelopeOrder(int order) noexcept
{
    return m_instance != nullptr ? m_instance->SetEnvelopeOrder(order) : 0;
}

// Differs from the Pro version only in the quality it asks for; both fill the pointer that the
// base class owns.
int BTM3ElastiqueEfficientWrapper::CreateInstance(int channels, float sampleRate)
{
    return createInto(m_instance, channels, sampleRate, timestretch::Quality::Efficient);
}

int BTM3ElastiqueProWrapper::CreateInstance(int channels, float sampleRate)
{
    return createInto(m_instance, channels, sampleRate, timestretch::Quality::Pro);
}
