#pragma once
// BInsertBus: one effect bus of an instrument. Every BProgram owns 18 of them (pool blocks): the
// 16 insert buses (bus numbers 3..18, index 0..15), the main bus (bus number 1, index -1, the
// instrument insert effects) and bus 20 (index -1, the instrument master effects). A bus holds
// eight effect slots (parameter block, template object, processing object), one mix buffer per
// audio thread, its volume and pan and the delay line that aligns its output with the other
// paths of the instrument.
//
// Threads: Init, the slot edits (InsertFX, RemoveFX, ChangeExecutionOrder), the template update,
// SetNumChannels and the delay set-up run on a control thread (editor, loader, script command);
// object containers change only inside synced jobs or while the audio path cannot reach the bus.
// HandleInsertBus, ApplyFX, ApplyVolumeAndPan and DelayProcessBuffer run [audio] on the one
// worker that owns the instrument's slot for the block. coefficientLock is shared by both sides:
// the control side spins on it, the audio side only tries it.

#include "Engine/EngineCore/BEngineObj.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/Voice/BMultiChannelDelayBuffer.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/StoredForms/BParameterArraySer.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Effect/BDeferredDelay.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Serialization/BSerializableStructured.h"

#include <atomic>
#include <cstdint>
#include <string>

class BEffectBase;
class BEffectSends;
class BFXDataCollector;
class BProgram;
class SyncedThreadingJobManager;
struct BProcessData;
namespace audio_path {
struct BlockGains;
}

// The read-out collectors of an instrument that the chain feeds: an insert bus its busFX list,
// the insert and output chains (index -1) the insertFX list. Null runs the chain without them.
struct BFXDataCollectorList;

class BInsertBus : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr std::uint16_t kChunkType = 0x45;
    static constexpr std::uint16_t kStructVersion = 0x11;
    static constexpr int kNumSlots = 8;
    static constexpr int kNumInsertBuses = 16;
    static constexpr int kMaxFXChannels = 16;
    // Object index automation entries are parked at while a slot moves.
    static constexpr int kParkingSlot = 8;
    // Bus numbers: the main bus, insert bus 0 (the others follow), the master-effect bus.
    static constexpr int kMainBusNumber = 1;
    static constexpr int kFirstInsertBusNumber = 3;
    static constexpr int kMasterFXBusNumber = 20;
    // outputTarget: the main bus's input, the main bus after its effects; 0..127 a partition.
    static constexpr std::int32_t kOutputMainBusIn = -1;
    static constexpr std::int32_t kOutputMainBusOut = -2;
    static constexpr std::int32_t kMaxOutputPartition = 127;

    enum Result : int { kOk = 0, kErrBadIndex = -1, kErrNoObject = -2, kErrOutOfMemory = -3 };

    // Unbound: index -1, resetSmoothing set, everything else empty.
    BInsertBus() noexcept;
    ~BInsertBus() override;
    BInsertBus(const BInsertBus&) = delete;
    BInsertBus& operator=(const BInsertBus&) = delete;

    // ---- set-up ----------------------------------------------------------------------------
    // [control] Binds the bus to its instrument and index (0..15 insert bus, -1 main bus or
    // bus 20) and gives it one mix buffer of EngineConfig::kMaxBlockFrames frames per render
    // thread. kErrOutOfMemory when the pool had no block for the mix buffers (the bus then has
    // none and stays silent).
    int Init(BProgram* owner, int busIndex);
    // [control] Name, volume, pan and output target back to their defaults; slots untouched.
    void ResetParameters();
    // [control, slot suspended] Channel count of the bus, its mix buffers and effect objects.
    void SetNumChannels(int n);
    // The channel count the effects receive: a surround panner's input count, else numChannels.
    // Asked for every voice in every block: a bus without an active effect, the common case, is
    // answered here from the slots' flags, without a call.
    int GetNumChannelsFXIn() const
    {
        static_assert(kNumSlots == 8);
        const auto on = [this](int k) { return static_cast<unsigned>(templateObjects[k].active); };
        if (((on(0) | on(1)) | (on(2) | on(3))) == 0 && ((on(4) | on(5)) | (on(6) | on(7))) == 0)
            return numChannels;
        return numChannelsFXInWithEffects();
    }
    // Whether the first side-chain-capable effect block has its side-chain input on.
    bool HasSideChainInput() const;
    // Bus number: index + 3 for an insert bus, 1 for the main bus, 20 for bus 20.
    int GetBusNumber() const noexcept;
    bool IsMasterFXBus() const noexcept;
    int GetLatency() const noexcept { return latency; }

    // ---- latency compensation --------------------------------------------------------------
    // [control] Side-chain input delays of the bus's external-key effects.
    void SetupSideChainDelay();
    // [control] Resizes the output delay line for the bus's current delay (muted meanwhile).
    void SetupOutputDelay();
    // The output delay in frames the instrument's latencies ask of this bus.
    int ComputeOutputDelay() const;
    // [audio] Passes the bus output (mix buffer 0) through the output delay line.
    void DelayProcessBuffer(int numFrames) noexcept;
    // ---- edit jobs (BInsertBus.cpp) ----
    // [control] Sets the mute-output-delay flag between two audio blocks (at once without a job
    // manager), so that the delay line is never read while it is being resized.
    void setMuteOutputDelaySynced(bool muted);
    // ---- end of edit jobs ----

    // ---- effect slots ----------------------------------------------------------------------
    // [control] Gives slot a fresh block of type (subtype: filter kind of type 8). kErrBadIndex
    // for a slot outside 0..7 or a type outside 0..46; kOk also when a second surround panner is
    // refused (nothing changes then); kErrOutOfMemory when the pool has no block.
    int InsertFX(int slot, int type, int subtype);
    // [control] Deletes the block of slot; kErrBadIndex outside 0..7.
    int RemoveFX(int slot);
    // [control] Moves the effect of slot from to slot to, shifting the slots between and the
    // instrument's automation with it. kErrBadIndex outside 0..7 (nothing moves).
    int ChangeExecutionOrder(int from, int to);
    // [control] Passes the engine's sample rate to every effect object and rebuilds them.
    void UpdateSampleRate();
    // Brings the slots' objects in line with their blocks: a waiting order change only moves the
    // objects (nothing else happens in that call); otherwise objects of another kind code are
    // detached and freed, missing ones built (an edit and a processing object; the surround
    // panner and the convolution effect an edit object alone), the blocks applied, and the
    // result committed to the audio path; then the bus latency and the instrument's latency
    // compensation follow.
    // direct: the audio path cannot reach the bus (engine suspended, bus not live yet): every
    //   step runs at once here, no lock. fromAudioThread: the caller is the audio thread; the
    //   commit runs at once. mayDefer (neither of the two): the call holds the build lock, and a
    //   value change of one slot leaves the coefficient copy to the audio thread's next block
    //   instead of a synchronised job.
    // slot: -1 all eight, 0..7 that one (ignored with keepStates). keepStates: running objects
    //   keep their state; only objects built in this call are reset (and, from a silent audio
    //   thread, all). Without it a call for all slots resets every object, and a call for one
    //   slot resets as keepStates does.
    // Resets and level copies of objects the audio path runs, and block values written into an
    // edit object it runs itself, happen inside the commit, never beside a block. From the audio
    // thread a slot that would build or free a Mirrin Delay keeps what it holds (and its values).
    void UpdateTemplatesFX(bool direct, bool fromAudioThread, bool mayDefer, int slot, bool keepStates);
    // The body of the order change's synced job.
    void ApplyOrderPermutation() noexcept;
    // [audio, or between two blocks] The slots' containers changed: the next block finds the
    // running chain again. The slot edits and the template update call it where they change
    // them; code that fills a container itself calls it afterwards.
    void ChainChanged() noexcept { m_chainKnown = false; }
    // [audio] Whether ApplyFX over numFrames of buffer 0 would leave its samples as they are: the
    // running chain is known and empty, and no frame of the block is left to be zeroed.
    bool LeavesSamplesAlone(const BMultiChannelProcessBuffer& out, int numFrames) const noexcept
    {
        return m_chainKnown && m_chainLength == 0 && out.validFrames >= numFrames;
    }

    // The effect the audio path runs in slot: the active processing object, else the active
    // template object; null outside 0..7 or without either.
    BEffectBase* GetRunningEffect(int slot) const noexcept;
    BEffectBase* GetTemplateEffect(int slot) const noexcept;

    // ---- block processing ------------------------------------------------------------------
    // [audio] Merges the per-thread buffers into buffer 0, hands pending coefficients over and
    // runs the chain; the result of ApplyFX.
    bool HandleInsertBus(BProcessData& processData, int numFrames, const BFXDataCollectorList* collectors,
                         bool mayLeaveDelay = false);
    // ---- slot handling (BEngineSlots.cpp calls it) ----
    // [audio] Hands the recorded coefficient copies to the running objects, unless a template
    // update holds coefficientLock (they wait for the next block then). True when an object took
    // coefficients; the chain then has signal (hasSignal set).
    bool HandOverCoefficients() noexcept;
    // ---- end of slot handling ----
    // [audio] A hint, no effect on the result: asks for the cache lines of the bus that its next
    // block reads first, for a caller that has other work to do before it.
    void PrefetchForBlock() const noexcept;
    // [audio] Runs the chain over element 0 of buffers; true when it ran. With mayLeaveDelay the
    // chain's last effect may leave its delay in LeftDelay(), for a caller that reads the block
    // next (BProgram::MixInBusProcessBuffer) and so settles it in this block.
    bool ApplyFX(BHeapArray<BMultiChannelProcessBuffer>& buffers, BProcessData& processData, int numFrames,
                 const BFXDataCollectorList* collectors, bool mayLeaveDelay = false);
    // [audio] The delay the chain's last effect left to the reader of mix buffer 0, if any.
    BDeferredDelay& LeftDelay() noexcept { return m_leftDelay; }
    // [audio] Feeds the bus output to the instrument's send effects and the main bus's side-chain.
    void PutSignalToSendFX(BProcessData& processData, BEffectSends* sends, int numChannelsIn, int numFrames,
                           int latencyBefore, BFXDataCollector* collector);
    // [audio] Volume and pan of the bus output (mix buffer 0).
    void ApplyVolumeAndPan(int thread, int numFrames) noexcept;
    // [audio] The gains ApplyVolumeAndPan would apply to numFrames frames of mix buffer 0, for a
    // mix that applies them on its way; the smoothing moves on as there. Returns the number of
    // channels they cover and sets numFrames to the frames they cover.
    int PrepareVolumeAndPan(audio_path::BlockGains& gains, int& numFrames) noexcept;

    // ---- serialisation ---------------------------------------------------------------------
    std::uint16_t getSerType() const override { return kChunkType; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Chunk body: the private, public and children sections.
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // ---- members (declaration order of the stored object; the name, which no block reads, is
    // kept past the fields every block reads, which so share three cache lines) --------------
    BProgram* program = nullptr; // not owned
    std::int32_t numChannels = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    bool resetSmoothing = true;
    std::int32_t numEffects = 0;
    std::int32_t index = -1;
    // [audio] Voices routed into this bus (voice start and stop).
    std::int32_t activeVoices = 0;
    float smoothedVolume = 1.0f; // [audio]
    float smoothedPan = 0.0f;    // [audio]
    std::int32_t latency = 0;
    std::int32_t outputTarget = kOutputMainBusIn;
    BMultiChannelDelayBuffer outputDelay;
    std::atomic<bool> muteOutputDelay{false};
    // Per-thread input; element 0 is also the output. Global pool.
    BHeapArray<BMultiChannelProcessBuffer> mixBuffers;
    // [audio] The chain must run this block.
    bool hasSignal = false;
    // Set by the control side (holding coefficientLock) when it records a copy, cleared by the
    // audio side under the lock: blocks with nothing pending skip the lock's two atomic operations.
    // Beside hasSignal and the running chain: every block reads all three.
    std::atomic<bool> coefficientCopiesPending{false};

private:
    // [audio] The running chain, found from the slots' containers at the first block after they
    // changed (ChainChanged) instead of in every block: the chain's effects with their slots and
    // types, whether one is a surround panner and the position of the last send-levels effect.
    // Every change of the containers runs between two blocks (a synced job, a direct call or the
    // audio thread itself), and marks the chain there.
    bool m_chainKnown = false;
    bool m_chainPanner = false;
    std::int8_t m_chainLength = 0;
    std::int8_t m_chainLastSends = -1;
    std::uint8_t m_chainTypes[kNumSlots] = {}; // bits 8..15 of the class id
    BEffectBase* m_chain[kNumSlots] = {};
    std::int8_t m_chainSlots[kNumSlots] = {}; // read with metering only
    // [audio] The buffer ApplyFX is running over, read by PutSignalToSendFX.
    BMultiChannelProcessBuffer* m_chainOutput = nullptr;
    BDeferredDelay m_leftDelay; // [audio]

public:
    std::string name; // precomposed UTF-8
    BParameterArraySer<BParFX, kNumSlots> fxParams;
    BSoundObjContainer templateObjects[kNumSlots];
    BSoundObjContainer processingObjects[kNumSlots];
    bool orderChanged = false;
    std::int16_t orderPermutation[kNumSlots] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The build lock: the builder spins on it, the audio side only tries it once per block.
    std::atomic<std::int32_t> coefficientLock{0};
    std::int8_t pendingCoefficientCopies[kNumSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};

private:
    // Sum of the latencies of the switched-on, committed effects.
    std::int32_t sumChainLatency() const;
    SyncedThreadingJobManager* jobManager() const noexcept;
    void releaseObjects(int slot) noexcept;
    // [control] Puts block (owned, may be null) into slot between two audio blocks; returns the
    // block it replaced, for the caller to free.
    BParFX* exchangeBlock(int slot, BParFX* block);
    // With the build lock held: slot enters the pending-copy list, once.
    void recordPendingCopy(int slot) noexcept;
    void lockBuild() noexcept;
    void unlockBuild() noexcept;
    BEngine* owningEngine() const noexcept;
    float engineSampleRate() const noexcept;

    // [audio] Finds the running chain from the containers.
    void findChain() noexcept;
    // GetNumChannelsFXIn for a bus with an active effect.
    int numChannelsFXInWithEffects() const;
};
