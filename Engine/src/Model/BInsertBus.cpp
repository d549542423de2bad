/*
 * Keeps the state of one mixing bus: its mix buffers, its effect slots and the delay that lines
 * its output up with the other buses. Each slot can hold a template effect and a processing
 * object, and setup work goes to the processing object when one is active, else to the template.
 * Init must run first, since it sets the program and index that the naming, numbering and latency
 * code depends on. SetNumChannels then prepares the buffers and effects for a width and resizes
 * the output delay, which DelayProcessBuffer applies to the first mix buffer. A mute flag keeps
 * that method off the delay line while it is being resized.
 */
#include "Engine/Model/BInsertBus.h"

#include "Core/BPoolMem.h"
#include "Core/BUnicode.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cstdio>

namespace {

// The cast is unchecked, so the effect slots must hold nothing but effects. An inactive container
// yields null, which callers treat as an empty slot.
BEffectBase* effectOf(const BSoundObjContainer& container) noexcept
{
    return static_cast<BEffectBase*>(container.GetActive());
}

} // namespace

BInsertBus::BInsertBus() noexcept = default;

BInsertBus::~BInsertBus()
{
    // Processing objects go first: they may hold coefficients copied from their templates. The
    // slots go from the last to the first, the reverse of the order the chain runs in.
    for (int j = kNumSlots - 1; j >= 0; --j)
        releaseObjects(j);
}

SyncedThreadingJobManager* BInsertBus::jobManager() const noexcept
{
    BEngine* owner = owningEngine();
    return owner != nullptr ? owner->GetJobManager() : nullptr;
}

float BInsertBus::engineSampleRate() const noexcept
{
    BEngine* owner = owningEngine();
    // An owner whose rate is still zero counts like no owner, so callers never get a rate of zero
    // or below.
    return owner != nullptr && owner->sampleRate > 0.0f ? owner->sampleRate : 44100.0f;
}

int BInsertBus::Init(BProgram* owner, int busIndex)
{
    program = owner;
    index = busIndex;

    mixBuffers.Clear();
    mixBuffers.UsePool(BPoolMem::globalPoolMem);
    int result = kOk;
    // A failed resize is only remembered: the remaining fields are still set, so the bus has
    // defined values even when the error is returned.
    if (!mixBuffers.Resize(EngineConfig::RenderThreadCount()))
        result = kErrOutOfMemory;
    for (BMultiChannelProcessBuffer& buffer : mixBuffers)
        buffer.SetBlockSize(EngineConfig::kMaxBlockFrames);

    orderChanged = false;
    hasSignal = false;
    coefficientLock.exchange(0);
    std::fill(std::begin(pendingCoefficientCopies), std::end(pendingCoefficientCopies), static_cast<std::int8_t>(-1));
    coefficientCopiesPending.store(false, std::memory_order_relaxed);
    numEffects = 0;
    numChannels = 0;
    latency = 0;
    muteOutputDelay.store(false, std::memory_order_release);

    // Comes after the index is stored, because both the bus name and the choice of default volume
    // depend on it.
    ResetParameters();
    return result;
}

void BInsertBus::ResetParameters()
{
    outputTarget = kOutputMainBusIn;
    char text[32];
    std::snprintf(text, sizeof text, "Bus %i", index + 1);
    BUnicode::ConvertToPrecomposed(name, text);
    // The keys name fixed rows of the property table: looked up once, not by a scan per bus of
    // every instrument made or destroyed. The defaults themselves may change and are read here.
    static const BParTag kBusVolumeTag = BParProperties::FindTagByKey("bus_volume");
    static const BParTag kVolumeTag = BParProperties::FindTagByKey("volume");
    static const BParTag kPanTag = BParProperties::FindTagByKey("pan");
    volume = BParProperties::GetDefaultValue(index >= 0 ? kBusVolumeTag : kVolumeTag);
    pan = BParProperties::GetDefaultValue(kPanTag);
    // The smoothed values start on their targets, so a reset bus does not glide in from its
    // earlier volume or pan.
    smoothedVolume = volume;
    smoothedPan = pan;
}

int BInsertBus::GetBusNumber() const noexcept
{
    if (index >= 0)
        return index + kFirstInsertBusNumber;
    // The main and master effects buses both have a negative index, so the program is asked which
    // one this is. Without a program the answer is the main bus.
    return IsMasterFXBus() ? kMasterFXBusNumber : kMainBusNumber;
}

bool BInsertBus::IsMasterFXBus() const noexcept
{
    return program != nullptr && program->GetMasterFXBus() == this;
}

void BInsertBus::SetNumChannels(int n)
{
    n = std::clamp(n, 0, static_cast<int>(BSoundObj::kMaxChannels));
    // Stored before the input width is queried, since numChannelsFXInWithEffects falls back on it
    // when no surround panner is active.
    numChannels = n;
    // The chain gives its effects the bus width or, before a surround panner, its input width.
    const int prepared = std::max(n, GetNumChannelsFXIn());
    SyncedThreadingJobManager* manager = jobManager();
    for (int i = 0; i < mixBuffers.Count(); ++i) {
        mixBuffers[i].SetNumChannels(n);
        for (int j = 0; j < kNumSlots; ++j) {
            auto* templ = effectOf(templateObjects[j]);
            if (templ == nullptr)
                continue;
            BEffectBase* target = effectOf(processingObjects[j]);
            if (target == nullptr)
                target = templ;
            // The template answers what the effect needs, but the buffer is made in the object
            // that runs, one for each mix buffer. With no mix buffers this loop prepares no effect
            // at all.
            if (templ->CanDoDryWet() || templ->CanHaveExternalKey())
                target->CreateAuxProcessBuffer(i, n);
            templ->PrepareChannels(prepared, manager);
            if (target != templ)
                target->PrepareChannels(prepared, manager);
        }
    }
    // Last, because the output delay is sized from the new channel count.
    SetupOutputDelay();
}

int BInsertBus::numChannelsFXInWithEffects() const
{
    // The first active panner in slot order decides the width.
    for (const BSoundObjContainer& container : templateObjects) {
        const BEffectBase* effect = effectOf(container);
        if (effect != nullptr && effect->GetEffectType() == BParFX::typeSurroundPanner)
            return effect->GetNumChannelsIn();
    }
    return numChannels;
}

bool BInsertBus::HasSideChainInput() const
{
    for (int j = 0; j < kNumSlots; ++j) {
        const BParFX* par = fxParams.Get(j);
        if (par == nullptr)
            continue;
        switch (par->effectType) {
        case BParFX::typeFBComp:
        case BParFX::typeBusComp:
        case BParFX::typeHilbertLimiter:
        case BParFX::typeBoostane:
            return par->HasSideChainInput();
        default:
            break;
        }
    }
    return false;
}

BEffectBase* BInsertBus::GetRunningEffect(int slot) const noexcept
{
    if (slot < 0 || slot >= kNumSlots)
        return nullptr;
    // The template stands in only while the slot has no active processing object.
    if (BEffectBase* running = effectOf(processingObjects[slot]))
        return running;
    return effectOf(templateObjects[slot]);
}

BEffectBase* BInsertBus::GetTemplateEffect(int slot) const noexcept
{
    return slot >= 0 && slot < kNumSlots ? effectOf(templateObjects[slot]) : nullptr;
}

// ---- latency compensation ----------------------------------------------------------------

void BInsertBus::SetupSideChainDelay()
{
    // Running delay for a key signal at the current slot. With a largest insert latency of 512 and
    // 128 on this bus it starts at 384; if slot 0 adds 64, a key in slot 1 is delayed by 448.
    int s = program != nullptr ? BLatencyCompensation::MaxInsertLatency(*program) : 0;
    if (index >= 0)
        s -= latency;
    for (int j = 0; j < kNumSlots; ++j) {
        BEffectBase* templ = effectOf(templateObjects[j]);
        if (templ == nullptr)
            continue;
        if (templ->HasExternalKey()) {
            BEffectBase* target = effectOf(processingObjects[j]);
            (target != nullptr ? target : templ)->SetupInputDelay(s, jobManager());
        }
        // Added after the key is set up, so an effect's own latency never delays its own key.
        s += templ->GetLatency();
    }
}

int BInsertBus::ComputeOutputDelay() const
{
    if (program == nullptr || BLatencyCompensation::TotalLatency(*program) == 0)
        return 0;
    int d;
    if (index < 0) {
        d = BLatencyCompensation::SendEffectLatency(*program);
    } else {
        // With a largest insert latency of 512 and 128 here, the bus waits 384. An output that
        // bypasses the main bus also makes up for the main bus and send latencies: with 64 and 32
        // that gives 480.
        d = BLatencyCompensation::MaxInsertLatency(*program) - latency;
        if (outputTarget != kOutputMainBusIn)
            d += BLatencyCompensation::MainBusLatency(*program) + BLatencyCompensation::SendEffectLatency(*program);
    }
    return std::max(d, 0);
}

void BInsertBus::SetupOutputDelay()
{
    const int d = ComputeOutputDelay();
    const int length = BMultiChannelDelayBuffer::LengthForDelay(d);
    // Channel count and length are compared one by one: equal products (2 x 1088 against
    // 1 x 2176) are different delay lines.
    if (outputDelay.numChannels == numChannels && outputDelay.blockSize == length)
        return;

    // Must precede the resize: DelayProcessBuffer returns early while the flag is up, leaving the
    // block undelayed. The early return above spares an unchanged line this gap and keeps its
    // contents.
    setMuteOutputDelaySynced(true);
    outputDelay.SetNumChannels(numChannels);
    outputDelay.Setup(d);
    outputDelay.validFrames = 0;
    setMuteOutputDelaySynced(false);
}

void BInsertBus::setMuteOutputDelaySynced(bool muted)
{
    RunSyncedJob(jobManager(), [this, muted] { muteOutputDelay.store(muted, std::memory_order_release); });
}

void BInsertBus::DelayProcessBuffer(int numFrames) noexcept
{
    if (mixBuffers.IsEmpty() || muteOutputDelay.load(std::memory_order_acquire))
        return;
    BMultiChannelProcessBuffer& out = mixBuffers[0];
    if (out.validFrames < 1 || outputDelay.numChannels <= 0 || outputDelay.blockSize <= 0 ||
        outputDelay.data == nullptr)
        return;
    // The line has room for one block of kMaxBlockFrames beyond its delay, so a longer request is
    // cut to that or to the mix buffer's size.
    numFrames = std::clamp(numFrames, 0, std::min(out.blockSize, EngineConfig::kMaxBlockFrames));
    if (numFrames == 0)
        return;

    float* channels[BSoundObj::kMaxChannels] = {};
    const int count = std::min({numChannels, outputDelay.numChannels, static_cast<int>(BSoundObj::kMaxChannels)});
    for (int c = 0; c < count; ++c)
        channels[c] = out.GetChannel(c);

    // Read back from the line itself, so it matches the current allocation: a length of
    // kMaxBlockFrames + 384 gives a delay of 384.
    const int delay = outputDelay.blockSize - EngineConfig::kMaxBlockFrames;
    outputDelay.DelayInPlace(channels, delay, numFrames);
}
