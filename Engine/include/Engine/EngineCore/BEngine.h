#pragma once
// BEngine: the engine of one sampler instance; several may live in one process (instList), the
// first starting and the last stopping the process-wide "Disk" and "BGLoading" threads. It owns
// the multi (BBank), its render workers "AuxProcess #n" and the services the object model
// calls: the synchronised job manager, slot and engine suspension, the per-thread processing
// records and scratch ramps, the voice counting of the buses and slots, and the engine commands
// (IO_*) that the user interface, dialogs and test automation call to edit instruments.
//
// Threads: the IO_ commands, suspension and the setters run on control threads (the main thread
// or a loader); Process, HandleSlots, NoteOn and the voice counting run on the audio thread and
// its render workers. Fields marked [audio] are read there; control threads change them only
// inside synced jobs or while the slot or the engine is suspended. Static members are readable
// from any thread, except the instance list and counter, which only construction and
// destruction on the main thread change (the list under s_bengineInstanceListLock).

#include "Core/BFileName.h"
#include "Core/BLevelInformation.h"
#include "Core/BThreadSchedProperites.h"
#include "Core/BString.h"
#include "Engine/Parameters/AutoObj.h"
#include "Engine/EngineCore/BAsyncOutEvent.h"
#include "Engine/EngineCore/BAudioInitEvent.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/Support/BDoubleChainedArray.h"
#include "Engine/Voice/BDsp.h"
#include "Engine/EngineCore/BListenerEvent.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BPGSChangedEvent.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Parameters/BParVal.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/EngineCore/BUIUpdateEvent.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "Engine/EngineCore/BWaitEvent.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/EngineCore/HostBinding.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "gp/CharSequence.h"
#include "gp/MemoryStorage.h"
#include "gp/HEvent.h"
#include "gp/Thread.h"
#include "platform/RecursiveMutex.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "platform/ThreadLocal.h"
#include "MoldariIntegration/TessoraDebugging/MessageFixedSize.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

class BPoolMem;
class BAutomationObject;
class BInstrument;
class BBank;
class BProgramContainer;
class BProgram;
class BGroup;
class BZone;
class BZoneLevelEnv;
class BInsertBus;
class BScriptParser;
class ModScanner;
class ScriptSymbolIDScanner;
class MIDIScanner;
class BFormManager;
class BEngineDialogs;
class QGLProgressDialogFrontend;
class BMIDIInEvent;
class BMidiObject;
class BControllerEvent;
struct BVoice;
class BFileName;
class BSample;
class BSnapshotMetaData;
struct BParFXIRC;
// Sample loading
class BSampleSettings;
// Asynchronous script statements
struct TSPAsyncStatement;
class ScriptSyncFromRT;
struct BT2PrsVTagList;
struct BPrsVTag;
struct SamplerObject;
template <class T>
class BChainedList;
namespace OV::GP {
class SharedAudioObjectSync;
class MemoryStream;
}
namespace OV::SOUND {
class SoundInfo2;
}
class BFile;
class BFileMem;
class BPatchHeaderV42;
class BOVSRepository; // container bodies (BEnginePatchContainer.cpp)
// ---- patch chunks to and from memory (BEnginePatchMem.cpp) ----
class BEngineDialogs;
namespace OV::GP {
class Stream;
}
namespace OV::SOUND {
class Repository;
}
namespace SER {
class ReadContext;
}
// ---- end of patch chunks to and from memory ----
class BFFTW_Engine;
class BDyxMorphGroup;
struct BGetWaveForm;
// ---- engine instance: creation-tool link (not built here yet) ----
namespace ov::moldari {
class DeveloperServices;
namespace tessora_instrument {
class InstrumentTypes;
class InstrumentServer;
}
namespace tessora_designer {
class DesignerTypes;
}
} // namespace ov::moldari
namespace packaging {
class BLibraryPacker;
}
// ---- end of engine instance forward declarations ----

// One help text of a script-defined control, shown by the performance view.
// A waveform overview request of the editors (BEngine::IO_GetWaveFormEx): one (minimum, maximum)
// float pair per column and channel, channel c at pair c x columns of buffer.
struct BGetWaveForm {
    std::int16_t flag = 0; // part of the request's identity only
    std::int32_t programIdx = -1;
    std::int32_t zoneIdx = -1;
    std::int64_t startFrame = 0;
    std::int32_t numColumns = 0;
    std::int32_t samplesPerColumn = -1; // negative: the sample's frames / numColumns
    std::int32_t samplesPerColumnUsed = 0; // out
    std::uint8_t mergeChannels = 0;        // all channels into channel 0's pairs
    float* buffer = nullptr;
    std::int32_t columnsFilled = 0;  // out
    std::int32_t channelsFilled = 0; // out
    std::uint32_t fileNameHash = 0;
};

struct BScriptControlHelp {
    std::int32_t programIdx = -1;
    std::int32_t scriptSlot = 0;
    // The control: its index among the controls of its type, and that type's script code (1..16).
    std::int32_t controlIdx = 0;
    BString text;
    std::int32_t controlType = 0;
};

class BEngine : public BDsp, public AutoObjOwner {
public:
    // ---- sample block access (BSample.cpp) -----------------------------------------------------
    // Set when a sample block could not be addressed (data missing, mapping failed or too short);
    // any thread sets it, the control side reads and clears it.
    static inline std::atomic<bool> s_bGetSampleFrameError{false};
    // ---- end of sample block access ------------------------------------------------------------

    // ---- memory-server start-up report (BSampleMemoryServer.cpp) ----
    // Set at start-up when the memory-server workers could not be started or reached, or speak
    // another version; the memory server is off for the run then.
    static inline std::atomic<bool> s_bMemoryServerError{false};
    // [main] The main window's periodic check: when the flag is set, clears it and shows (once per
    // run) that the memory extension is disabled. True when it showed the message now.
    static bool ReportMemoryServerError();
    // ---- end of memory-server start-up report ----

    // ---- direct-from-disk streaming (BEngineDFD.cpp) -------------------------------------------
    // A voice of a streamed sample requests the segment its look-ahead (simulated) reading enters
    // and releases the one its sounding reading leaves; the "Disk" thread (BStreamingEngine) maps
    // and unmaps them. Every voice-side call is lock-free and allocation-free.
    // [audio, workers] After voice.pcmCache took new blocks of its streamed sample.
    void DFDOnCacheNewBlock(BVoice& voice) noexcept;
    // [audio, workers] The voice references `segment`; currentSegment (-1 none) is the one whose
    // play time is the deadline of a first reference. A voice whose map is full records nothing.
    void HandleDFDSegmentRequest(BVoice& voice, short segment, short currentSegment) noexcept;
    // [audio, workers] The block fetch of a streaming voice failed: the error is counted, the
    // voice requests no further segments and is marked ended (stopped at the next block).
    void DFDError(BVoice& voice) override;
    // [any] The disk load of the streaming thread, 0..1.
    float IO_GetDiskLoad() const noexcept;
    // [synced job] Moves the voice's object block into `pool` and rebases its object pointers;
    // false (nothing changed) without a block or when `pool` has no room.
    static bool RemapVoiceObjectsToNewMem(BVoice& voice, BPoolMem& pool) noexcept;
    // Set by DFDError; read and cleared by the control side.
    std::atomic<bool> dfdErrorFlag{false};
    // A reference was given back that was not held.
    std::atomic<bool> dfdRefCountError{false};
    // References a voice could not record because its segment map was full.
    std::atomic<std::int32_t> dfdDroppedReferences{0};
    // ---- end of direct-from-disk streaming ------------------------------------------------------

    static constexpr int kNumSlots = 64;
    static constexpr int kProgramsPerSlot = 128;
    static constexpr int kNumProgramIndexes = kNumSlots * kProgramsPerSlot; // 8192
    static constexpr int kMaxOutputChannels = 128;

    // Results of the engine commands that return an error code.
    enum Result : int {
        kOk = 0,
        kErrBadIndex = -1,      // program, slot, group, zone, bus or effect position outside its range
        kErrNoObject = -2,      // nothing at that index
        kErrOutOfMemory = -3,   // the real-time pool has no block
        kErrNotAvailable = -4,  // the effect type is not enabled, or the feature is not built here
        kErrBadData = -5,       // a group image that cannot be read
    };

    // [control] Builds the engine: the real-time pool is BPoolMem::globalPoolMem (which must
    // exist for instruments to be created), a job manager, the per-thread records, and the multi
    // once the multi exists (CreateBank).
    BEngine();
    virtual ~BEngine();
    BEngine(const BEngine&) = delete;
    BEngine& operator=(const BEngine&) = delete;

    // The application's name ("Tessora") from the product record; static text, never null.
    static const char* GetApplicationName() noexcept;

    // ---- construction and teardown of the multi ------------------------------------------
    // [control] Creates the multi when there is none (the constructor calls it). False when it
    // could not be built.
    bool CreateBank();
    // [main] Stops everything that runs on its own, before the instance is deleted: suspends the
    // engine, clears the multi (deleted with the engine), makes the render workers leave and
    // joins them, and with releaseUserInterface forgets the user-interface links. Only the
    // first call acts; the destructor calls it when the application did not.
    void ShutdownEngine(bool releaseUserInterface);
    BBank* GetBank() const noexcept { return bank; }
    // The engine's in-memory storage (read and write, grows by 1.7).
    static constexpr std::size_t kInMemoryStorageBytes = 16384;
    OV::GP::MemoryStorage inMemoryStorage;
    // Whether the instance object is locked into physical memory.
    bool IsInstanceMemoryLocked() const noexcept { return m_instanceMemoryLocked; }

    // ---- block processing --------------------------------------------------------------------
    // [audio] One sub-block of 1..1024 frames (see BEngineProcess.cpp): edits and requests,
    // voice ends and starts, overload protection, voices, slots, output partitions, the copy to
    // the host and the master volume. hostChannels holds kMaxOutputChannels pointers (null for a
    // channel the host does not provide), each written from outputFrameOffset on. The caller
    // brackets a host block with SyncedThreadingJobManager::EnterProcess and
    // FinishThreadSyncing, and runs none of the block's MIDI, event passes or sub-blocks when
    // EnterProcess holds it off. Runs inside a platform::RealtimeScope; leaves flush-to-zero set.
    void Process(float** hostChannels, std::int64_t frames, bool lockStack);
    // [audio] Closes a host block: runs the queued synced jobs and queues pending script UI events.
    void FinishThreadSyncing();
    // [audio, workers] Per-block slot handling (BEngineSlots.cpp): every slot whose handling
    // state is "to do" runs its instruments' buses and effects and is mixed into its output
    // partition and auxiliary sends. thread -1: the audio thread alone (copy 0, states left as
    // they are); 0: the audio thread in the parallel phase; 1..15: a worker. In the parallel
    // phase each slot is claimed by one thread and marked done.
    void HandleSlots(int thread);
    // Body of render worker `thread` 1..15 (AuxProcess #thread): sleeps on its render wake and
    // runs the phase the worker mode names (voices, slots) each time it is woken, until the mode
    // says leave (BEngineRender.cpp).
    void AuxProcessThreadProc(int thread);
    // [control] Sets the device rate and block size the engine renders at. A rate within 0.1 of
    // the current one changes nothing; one below 10 Hz (or not a number) counts as 44100. The
    // rate, the running sample clock (rescaled) and the master tones change between two blocks;
    // then, unless the engine is suspended, every instrument and the output partitions' effects
    // take the new rate and the engine is reset (IO_ResetEngine).
    void SetSampleRate(float rate);
    void SetBlockSize(int frames);
    // [audio] Advances every meter the engine owns to a new ring entry.
    void AdvanceLevelRingBuf() noexcept override;
    // ---- voice amplifier (BEngineLevels.cpp) ----
    // [audio] The preview volume (previewGain) and the group output meter of a channel (null
    // beyond groupOutputLevels).
    float GetPreviewVolume() const noexcept override;
    BLevelInformation* GroupOutLevelMeter(int channel) noexcept override;
    // ---- end of voice amplifier ----

    // ---- suspension ------------------------------------------------------------------------
    // Both suspensions nest; only the outermost one does the work. [control] callers: the main
    // thread, the background loader, script commands; the audio thread runs the jobs and the
    // block handler only (a suspension asked for from inside a block completes there at once).
    //
    // [control] Slots outside 0..63 are ignored. The first suspension rejects the slot's playback
    // and stops its voices (RejectPlaybackAndStopAllVoicesForSlot with discardEvents), then resets
    // the bus-1 and send effects of its instruments, copying the templates' coefficients into the
    // live objects only in the stand-alone application (glueInfo.hostKind 1).
    void SuspendSlot(int slot);
    // [control] Silences the whole engine. With audio running on another thread: a job raises
    // suspendCount and puts every voice into the termination fade; once they have ended one
    // block fades the output to zero (processingState kFading, then kSuspended). Without blocks
    // (no stream, or none within about 2 s, or the caller is the audio thread) the voices stop
    // at once. Then the job manager is muted and every effect of the multi is cleared; with
    // completePreloads the pending direct-from-disk preloads are served at once.
    void SuspendEngine(bool completePreloads);
    // [control] slot < 0: SuspendEngine(false); otherwise SuspendSlot(slot).
    void IO_EngineFullStop(int slot);
    // [control] slot < 0: ResumeEngine; 0..63: the slot's count drops (never below 0); others:
    // nothing.
    void IO_ResumeEngineFullStop(int slot);
    // [control] Raises the slot's suspendCount and stops its voices: with audio running on
    // another thread a job puts them into the termination fade (and drops the slot's events
    // with discardEvents) and the caller waits until they have ended; otherwise they stop at once.
    void RejectPlaybackAndStopAllVoicesForSlot(int slot, bool discardEvents);
    int GetSuspendCount() const noexcept { return suspendCount.load(std::memory_order_acquire); }
    bool IsProcessingSuspended() const noexcept { return processingState.load(std::memory_order_acquire) != kRunning; }
    // Whether a suspension may wait for the audio thread: a block ran since the stream started
    // (processingStarted, cleared again by a suspension that found no block), the job manager
    // sees the stream running and the host interface, if any, reports audio running.
    bool IsAudioProcessingActive() const noexcept;
    // [control] Resets processCalled and polls it every 2 ms, at most 1000 times; true once a
    // block began. Otherwise (or when the stream stops) clears processingStarted: false.
    bool AwaitAudioBlock();
    // [control] Waits for the audio side to signal event, then signals it again for other
    // waiters. Gives up (clearing processingStarted, false) when processing stops or no block
    // begins for 1000 polls of 2 ms, so that a suspension never hangs on a dead audio thread.
    bool AwaitAudioSignal(OV::GP::HEvent& event);

    // RAII suspension: a slot 0..63 or, for a negative slot, the whole engine.
    class AutoSuspend {
    public:
        AutoSuspend(BEngine* engine, int slot);
        ~AutoSuspend();
        AutoSuspend(const AutoSuspend&) = delete;
        AutoSuspend& operator=(const AutoSuspend&) = delete;
        // The slot a command on program index p suspends: p / 128, the whole engine (-1) below -127.
        static int SlotForProgram(int programIdx) noexcept { return programIdx < -127 ? -1 : programIdx / 128; }

    private:
        BEngine* m_engine;
        int m_slot;
    };
    // As AutoSuspend, only when condition holds at construction.
    class CondAutoSuspend {
    public:
        CondAutoSuspend(BEngine* engine, int slot, bool condition);
        ~CondAutoSuspend();
        CondAutoSuspend(const CondAutoSuspend&) = delete;
        CondAutoSuspend& operator=(const CondAutoSuspend&) = delete;

    private:
        BEngine* m_engine;
        int m_slot;
    };

    // ---- engine reset and timer-event guard (BEngineReset.cpp) ----
    // RAII: with `disable` and a form manager, keeps the user interface's timer events off while
    // it lives (the form manager counts nested calls); otherwise nothing.
    class AutoDisableTimerEvents {
    public:
        AutoDisableTimerEvents(BEngine* engine, bool disable);
        ~AutoDisableTimerEvents();
        AutoDisableTimerEvents(const AutoDisableTimerEvents&) = delete;
        AutoDisableTimerEvents& operator=(const AutoDisableTimerEvents&) = delete;

    private:
        BEngine* m_engine;
        bool m_disabled;
    };
    // [control] Suspends the engine with reset, discards all events, has every instrument script
    // and the eight multi scripts rebuilt and clears the processor-load figures. Leaves one engine
    // suspension open, which the caller releases (IO_ResumeEngineFullStop(-1)).
    void SuspendAndResetEngine();
    // [control] SuspendAndResetEngine, then releases its suspension.
    void IO_ResetEngine();
    // Set by SetSampleRate while audio runs; the main window's frame timer reads and clears it.
    std::atomic<bool> sampleRateChanged{false};
    // Set when the audio set-up changed the outputs; the output mixer panel polls and clears it.
    std::atomic<bool> outputChanged{false};
    // Per engine output channel: whether the host feeds it to a device output. [main] written by
    // the host's UpdateOutputConnection, read by the output panels.
    bool outputConnected[kMaxOutputChannels] = {};
    // Set by SuspendAndResetEngine while audio runs: the next block clears threadTiming's loads.
    std::atomic<bool> clearLoadFigures{false};
    // [control] Gives script slot `slot` (0..7) of the instrument at `program` (a negative
    // program: of the multi) the text; it is marked touched but not applied unless `apply`. With
    // `apply` the slot is marked for a rebuild and the routing that depends on scripts is rebuilt
    // (an instrument's MIDI input, automation and external-modulator look-up). Other slots,
    // program indexes without an instrument and a null text change nothing.
    void IO_SetScript(int program, int slot, const char* text, bool apply);
    // [main] Has the main window rebuild its user interface; without one only marks the rebuild
    // as pending (uiRebuildPending).
    void RebuildUI();
    std::atomic<bool> uiRebuildPending{false};
    // ---- end of engine reset and timer-event guard ----

    // ---- voice counting (rendering comes with the voices) ------------------------------------
    // [audio] A voice of instrument programIdx whose group outputs to groupOutputId started or
    // ended: counts it on the bus it feeds (1024 + b: insert bus b; the main bus and bus 20 too
    // when that bus has no output target or the voice feeds the instrument directly; an output
    // of the multi, 0..1023 other than the instrument, touches no bus) and on the slot.
    // StartVoice returns false when the slot is suspended (a start that fails).
    bool StartVoice(int programIdx, int groupOutputId);
    void StopVoice(int programIdx, int groupOutputId);
    // [audio] Stops the voices of a slot (all slots for -1): counts drop to 0 and the slot's
    // playback event is signalled.
    void StopAllVoicesForSlot(int slot, bool immediate);

    // ---- queries the object model uses -------------------------------------------------------
    // The routing code (0..15) of a group channel into a bus channel, from the group's matrix
    // of the main bus's effect-input width; 0 outside 1..16 or for bad indexes.
    int GetGroupOutRouting(int programIndex, int groupIndex, int groupChannel, int busChannel) override;
    // [audio] The four codes of group channels 0, 1 into bus channels 0, 1, from one look-up of
    // the matrix (what GetGroupOutRouting gives one by one).
    void GetGroupOutRoutingStereo(int programIndex, int groupIndex, int codes[2][2]) override;
    // The CPU-profiling switch; with any false, also false while no instrument is selected.
    // Inline and final: the audio path asks per slot and effect, mostly with profiling off.
    bool CPUProfilingEnabled(bool any) final { return cpuProfiling && (any || profilingEditedProgram()); }
    // [control] Re-sizes the voice-object pool for the loaded instruments (see BEngineInstance.cpp);
    // voiceObjectSize keeps the largest sound-object size of all groups. Called after a group's
    // sound-object size changed and by MaxNumVoicesChanged.
    void GroupObjSizeChanging();
    // Null outside 0..8191 or when nothing is there.
    BProgram* GetProgram(int programIdx) const noexcept;
    BProgramContainer* GetContainer(int slot) const noexcept;
    // [audio] The scratch ramp of render thread `thread` (EngineConfig::kMaxBlockFrames floats); null
    // outside 0..EngineConfig::kMaxRenderThreads-1.
    float* GetScratchRamp(int thread) noexcept;
    BProcessData* GetProcessData(int thread) noexcept;
    SyncedThreadingJobManager* GetJobManager() const noexcept { return jobManager.get(); }
    // [control] The scanner every modulation program of this engine compiles through.
    ModScanner* GetModScanner() const noexcept { return modScanner.get(); }
    // [control] The classifier of built-in names that every script parser of this engine uses.
    ScriptSymbolIDScanner& GetScriptSymbolIDScanner() noexcept { return *scriptSymbolIDScanner; }
    // [control] The scanner every script of this engine compiles through (one parse at a time).
    MIDIScanner* GetScriptScanner() const noexcept { return scriptScanner.get(); }

    // ---- script debugging ----------------------------------------------------------------------
    // The link to the instrument-creation tool's script debugger. Unset callables mean that no
    // debugger is attached. isDebugging [any thread] answers whether one listens; send [control]
    // hands it a full message; sendFromRT [audio] hands a fixed-size message to its real-time
    // queue (false: dropped) and must neither block nor allocate; notify [control] sends an event
    // with a text (type 5: the scripts were recompiled).
    struct ScriptDebuggingHooks {
        std::function<bool()> isDebugging;
        std::function<void(const ov::moldari::tessora_debugging::Message& message)> send;
        std::function<bool(const ov::moldari::tessora_debugging::MessageFixedSize& message)> sendFromRT;
        std::function<void(int type, const char* text)> notify;
    };
    ScriptDebuggingHooks scriptDebugging;
    bool IsScriptDebugging() const { return scriptDebugging.isDebugging && scriptDebugging.isDebugging(); }

    // ---- script built-ins: notes, groups and listeners -----------------------------------------
    // [audio] The note event with that id whose key is still down (sounding), or null; a note
    // not yet dispatched or already released is not found.
    BNoteEvent* FindKeyDownNoteEvent(int eventId) noexcept;
    // [audio] The delay from a script note's start to its release for a duration in
    // microseconds (above 0), in 1/1024 frame at the engine's rate: one unit short of the
    // duration, at least 1; a duration whose frames do not fit 32 bits gives 1,999,999,999.
    std::int32_t ScriptNoteReleaseDelay(std::int32_t durationMicros) const noexcept;

    // ---- script built-ins: event parameters, fades, marks and output --------------------------
    // (BEngineScriptEvents.cpp) All [audio], inside the event processing. An address is an event
    // id, -1 for every event and voice of the program, or another negative value whose low 31
    // bits are a mask of marks (ScriptEventAddressing.h). The parameter ids are those of the
    // script language: 0..3 custom, 4 volume (millidecibels), 5 pan (per mille), 6 tune
    // (millicents), 7 note, 8 source, 9 velocity, 10 allow group (index), 11 MIDI channel,
    // 12..14 MIDI command and bytes (multi script), 15..17 relative volume, pan and tune, 18..20
    // system parameters, 27 release velocity, 28 custom (index 0..15), 1026 play position,
    // 1027 zone id.
    static constexpr int kEventParVolume = 4;
    static constexpr int kEventParPan = 5;
    static constexpr int kEventParTune = 6;
    static constexpr int kEventParNote = 7;
    static constexpr int kEventParVelocity = 9;
    static constexpr int kEventParAllowGroup = 10;
    static constexpr int kEventParRelVolume = 15;
    static constexpr int kEventParRelPan = 16;
    static constexpr int kEventParRelTune = 17;
    // A negative program addresses the multi script's MIDI events (by exact id only); otherwise
    // the program's note events. False when nothing matched.
    bool setEventPar(int address, int programIdx, int par, int value, int index) noexcept;
    // By exact id only; 0 when not found, or for a negative id of a program.
    int getEventPar(int eventId, int programIdx, int par, int index) noexcept;
    // One note event and, where the parameter says so, its voices and pending release.
    void setNoteEventPar(BNoteEvent& event, int par, int value, int index) noexcept;
    int getNoteEventPar(const BNoteEvent& event, int par, int index) const noexcept;
    // The ids of the program's note events (negative program: of the multi script's MIDI
    // events) into cells while at least two remain, then a 0 after the last id written.
    void getEventIds(int* cells, int numCells, int programIdx) const noexcept;
    // 1 a note event of the program, 2 a controller event, 3 a UI event, 4 (multi script,
    // program -1) a MIDI event has the id; else 0.
    int ScriptGetEventStatus(int programIdx, int eventId) const noexcept;
    // The events' ignoring script slot becomes slot; id 0 marks every event with id 0, a
    // positive id its first event (true then).
    bool ScriptIgnoreEvent(int address, int programIdx, int slot) noexcept;
    // Note flag bit 4 (do not use the playback machine) and bit 5 (never terminates).
    void ScriptDontUseMachineMode(int address, int programIdx) noexcept;
    void ScriptEventWillNeverTerminate(int address, int programIdx) noexcept;
    // Adds (clear false) or removes the mask in the mark words. A positive id changes the voices
    // of that event and their note events; only when it has no voice the program's events with
    // that id.
    void SetFeatureBit(int address, int programIdx, int mask, bool clear) noexcept;
    // The kill priority is the steal value voiceFlag of events and voices (larger goes first).
    void SetVoiceKillPrio(int address, int programIdx, int priority) noexcept;
    // A fade-out of fadeMs from frame `time` of the current block on; stop ends the voices with
    // it. Events keep it for the voices they start later.
    void ScriptFadeOut(int address, int programIdx, int time, bool stop, float fadeMs) noexcept;
    void ScriptFadeIn(int address, int programIdx, float fadeMs) noexcept;
    // The events' output value (-1 own routing, n >= 0 output n - 1) and the voices' routing.
    void ScriptSetVoiceOutput(int address, int programIdx, int output) noexcept;
    // Output partitions counted from the first until one has no audio channels, at most 128.
    int NumActiveOutputChannels() const noexcept;

private:
    // The event setEventPar found last, per program: repeated calls on one id skip the search.
    BNoteEvent* m_eventParTarget[kNumSlots * kProgramsPerSlot] = {};
    BNoteEvent* findProgramNoteEvent(int eventId, int programIdx) noexcept;
    BMIDIInEvent* findMIDIEvent(int eventId) const noexcept;

public:

    // ---- script built-ins: inserted events, note-offs and waits -------------------------------
    // [audio] Every wait of callback run `callbackRunId` falls due in the next event pass; with
    // mode 1 the resumed run may not wait again. A negative id does nothing.
    void ScriptTerminateWait(int callbackRunId, int mode) noexcept;
    // [audio] The release-trigger counter of note 0..127 restarts `frames` frames from now (it
    // reads -frames x 1000 / rate milliseconds until then).
    void ScriptResetRlsTrigCounter(int programIdx, int note, std::int32_t frames) noexcept;
    // [audio] A release at `time` (1/1024 frame) for every addressed note event of the program
    // (an origin of 0 or more: only events of that origin) that has none pending and has started
    // by then; every addressed event stops being ignored. From a release callback the event counts
    // as released by script slot `slot`. noCallback: the release runs no release callbacks.
    void ScriptInsertNoteOff(std::int32_t address, int programIdx, int origin, std::int32_t time,
                             bool fromReleaseCallback, int slot, bool noCallback) noexcept;
    // [audio] A MIDI event of the multi scripts, seen by the multi slots after `slot`; false when
    // the pool is full.
    bool ScriptInsertMIDIEvent(int slot, int channel, int command, int byte1, int byte2, std::int32_t time) noexcept;
    // [audio] The multi scripts' MIDI events with this id (-1 all of them) go to program index
    // targetProgram alone; a non-zero id stops at its first event. False when none matched.
    bool ScriptRedirectMIDI(std::int32_t eventId, int targetProgram) noexcept;
    // [audio] A controller event (type 176 controller, 208 channel pressure, 224 pitch bend -8192..
    // 8192, 256 RPN, 257 NRPN) of the program, made inside a synced job (at once on the audio
    // thread). False when the pool is full or the number is out of range.
    bool ScriptInsertControllerEvent(int channel, int programIdx, int origin, int slot, int type, int number,
                                     int value, std::int32_t time);
    bool ScriptInsertControllerEventImpl(int channel, int programIdx, int origin, int slot, int type, int number,
                                         int value, std::int32_t time) noexcept;
    // [audio] Instrument programIdx waits for the next value of controller 0..127 from outside;
    // false when it already waits for it, the pool is full or an argument is out of range.
    bool ScriptInsertCCDeliveryRequest(int programIdx, int controller) noexcept;
    // [audio] `time` converted by the pitch event `eventId` of the program plays at: by its first
    // voice that still plays, else by the zone its held note maps to. False (result = time) for a
    // negative id or without voice or held note.
    bool ScriptChangeTimeWithPitch(std::int32_t eventId, int programIdx, std::int32_t time,
                                   std::int32_t& result) noexcept;


    // ---- script built-ins: keys, voices, groups, zones and automation -------------------------
    // (BEngineScriptKeys.cpp) The first argument names the calling script's instrument; a
    // missing instrument changes nothing and reads as 0 / false unless said otherwise.
    // [audio; init on the compiling thread] The instrument's keyboard (BKeyboardUI): colour
    // 0..20 and type 0..2 (0 restores the default), pressed state; other values do nothing.
    void ScriptInsertKeyColor(int programIdx, int key, int color) noexcept;
    void ScriptInsertKeyType(int programIdx, int key, int type) noexcept;
    void ScriptInsertKeyPressed(int programIdx, int key, int state) noexcept;
    // [audio] The first 127 characters under the key's spin lock; the name version counts it.
    void ScriptInsertKeyName(int programIdx, int key, const char* text) noexcept;
    // [audio] what 0 pressed, 1 script colour, 2 script type; 0 for anything else.
    int ScriptGetKeyPar(int programIdx, int key, int what) const noexcept;
    // [audio] Mode 0 or 1 (releases every key); other modes do nothing.
    void ScriptSetKeyPressedSupport(int programIdx, int mode) noexcept;
    // [init on the compiling thread] The instrument snapshot's type.
    void ScriptSetSnapshotType(int programIdx, int type) noexcept;
    // [audio] Named key ranges (BKeyboardUI::setRange's result); the lower or upper note of the
    // range holding key, -1 when none does.
    bool ScriptSetKeyrange(int programIdx, int low, int high, const char* name) noexcept;
    void ScriptRemoveKeyrange(int programIdx, int key) noexcept;
    int ScriptGetKeyrangeNoteNr(int programIdx, int key, bool high) const noexcept;
    // [audio] par 0: the strip's mode (values up to 4); par 1..6: value x 1e-6 clamped to 0..1.
    void ScriptSetTouchstripPar(int programIdx, int strip, int par, int value) noexcept;
    // [audio] Time-stretch voices of strategy 0 or 1: the resources in use once the instrument's
    // manager has generated its instances, else the voices allowed; 0 for other kinds.
    int ScriptGetVoiceLimit(int programIdx, int kind) const noexcept;
    // [control: allocates kit instances] Allows count voices (clamped to 1..128) of strategy 0
    // or 1; true when the generated manager granted exactly that many. Another kind changes
    // nothing and answers whether count is 0.
    bool ScriptSetVoiceLimit(int programIdx, int kind, int count);
    // [audio] get_group_par: par 0 colour (as a key colour), 1 lowest key, 2 highest key, 3 zones.
    int ScriptGetGroupPar(int programIdx, int group, int par) const noexcept;
    // [audio] The group's purged flag; false for a group outside the instrument.
    bool ScriptGetPurgeState(int programIdx, int group) const noexcept;
    // [audio] The zone at zoneIdx has no sample (false for a zone outside the instrument).
    bool ScriptIsZoneEmpty(int programIdx, int zoneIdx) const noexcept;
    // [audio, control] The index of the instrument's zone with that unique id, -1 for none.
    int IO_FindZoneFromUniqueID(int programIdx, int uniqueId) const noexcept;
    // [audio, control] The performance-view width (0..1000 pixels) of script slot 0..7; false for
    // a bad width or instrument.
    bool ScriptSetInstWidth(int programIdx, int slot, int width) noexcept;
    // [control] Binds script control (slot, tag, index) to host parameter automationId plus the
    // instrument's automation offset, keeping its changed mark, and marks the binding as made by
    // a script; false when no such binding came about.
    bool ScriptMakeNewAutomation(int programIdx, int slot, BParTag tag, int automationId, int index);
    // [main] A script control with an automation id moved in the performance view.
    void IO_ScriptSendAutomation(float value, int programIdx, int slot, BParTag tag, int index,
                                 HostAutomationAction action);
    // [any] GetMasterTune, as scripts ask for it.
    float IO_GetMasterTune() const noexcept { return GetMasterTune(); }


    // ---- effect chain insertion and removal ----------------------------------------------------
    // [control] The effect slots of an instrument's chains (BEngineFXChains.cpp): the instrument
    // insert chain (bus 1), the main chain (bus 20), the insert buses, the group chains and the
    // send effects. No suspension of their own: a new parameter block is built aside and takes
    // its slot in a synced job, a removed one is freed after that job, and the chain's template
    // update hands the effect objects over. Every insert asks isFxEnabled first.
    // Results: kOk when a chain took the effect (an insert) or the slot was emptied (a removal);
    // kErrNotAvailable for a type not offered; kErrNoObject without the instrument; kErrBadIndex
    // for a slot, type, group or bus outside its range; kErrFXNotInserted when every chain
    // addressed kept what it had; kErrOutOfMemory when the pool had no block (for a removal: no
    // block for the new external-modulator lookup table).
    static constexpr int kErrFXNotInserted = -40;
    // A type-6 effect (surround panner) goes into a chain that holds none; filterType applies to
    // type 8.
    int IO_InsertIFXProgram(int programIdx, int slot, int fxType, int filterType);
    int IO_InsertMFXProgram(int programIdx, int slot, int fxType, int filterType);
    int IO_RemoveIFXProgram(int programIdx, int slot);
    int IO_RemoveMFX(int programIdx, int slot);
    // busIdx: 0..15 that insert bus; -1 the active insert bus, all 16 with edit-all-buses; other
    // values none (the insert still refreshes the channel configuration; kErrBadIndex).
    int IO_InsertFXBus(int programIdx, int slot, int fxType, int filterType, int busIdx);
    int IO_RemoveFXBus(int programIdx, int slot, int busIdx);
    // groupSelector: -1 the selected groups, another negative value every group, 0 or more that
    // group. A group whose slot holds an effect keeps it.
    int IO_InsertFXGroup(int programIdx, int slot, int fxType, int filterType, int groupSelector);
    // Without thisGroupOnly: every selected group that is groupIdx or whose slot holds the same
    // effect (type and filter type) as groupIdx's slot. An empty slot of groupIdx: nothing (kOk).
    int IO_RemoveFXGroup(int programIdx, int groupIdx, int slot, bool thisGroupOnly);
    // Send effect types 37..46 only; the dry level starts at 0.
    int IO_InsertSFXProgram(int programIdx, int sendSlot, int fxType);
    int IO_RemoveSendEffect(int programIdx, int sendSlot);

private:
    int insertIntoBus(BInsertBus& bus, int slot, int fxType, int filterType);
    int insertIntoProgramChain(int programIdx, int busNumber, int slot, int fxType, int filterType);
    int removeFromProgramChain(int programIdx, int busNumber, int slot);

public:


    // ---- script built-ins: engine parameters and effect types ---------------------------------
    // [the thread of the callback] Copies everything, texts included, into one asynchronous
    // statement and hands it to the main thread (ScriptSyncFromRT); never blocks. fromScript
    // marks a statement of a script; line is the script line, extra the detection's extra
    // argument (-1: none). A statement that cannot be queued fails its job at once.
    void SetEngineParAsync(bool fromScript, BParTag tag, int programIdx, int group, int object, int generic,
                           const char* text1, const char* text2, const BParVal& value, int jobId, bool flag,
                           BParProperties::rep_mode representation, std::optional<int> line, int extra) noexcept;
    // [the thread of the callback] Hands a statement to the main thread; when it cannot go (no
    // buffer, a full ring) its completion record reports failure at once, so that a script
    // waiting for the job does not wait for ever.
    void HandOverScriptStatement(const TSPAsyncStatement& statement) noexcept;
    // [control; init callback] An effect-type change a script makes (tags 557, 558, 635, 667).
    bool ScriptSetEngineEffect(int programIdx, BParTag tag, int value, int group, int slot, int generic);
    // The refresh marks of the effect chains a script changed (a group's chain, the insert, send
    // and main chains, the buses), one bit each; ScriptSetEngineEffect sets and clears them.
    enum ScriptFXChainMark : std::uint32_t {
        kScriptFXGroupChain = 1u << 0,
        kScriptFXInsertChain = 1u << 1,
        kScriptFXSendChain = 1u << 2,
        kScriptFXMainChain = 1u << 3,
        kScriptFXBuses = 1u << 4,
    };

private:
    // [control] Clears the set marks and refreshes the editor once for them, or leaves the
    // refresh to the editor (uiRefreshPending) when none is attached.
    void refreshScriptFXChains();
    std::uint32_t scriptFXRefreshMarks = 0;

public:
    // ---- end of script built-ins: engine parameters and effect types ----

    // ---- script built-ins: zones, loops, samples and detection ----------------------------------
    // [audio, control] One parameter of zone zoneIdx (see eZonePar) as IO_SetZonePar takes it:
    // volume as a gain, pan in -1..1 and tune as a factor are floats, the others integers; an
    // integer 0 for a missing zone or a parameter outside 1..16. Reads only.
    BParVal IO_GetZonePar(int programIdx, int zoneIdx, int par) const noexcept;
    // ---- end of script built-ins: zones, loops, samples and detection ----

    // ---- script built-ins: control help texts, icons and view texts -----------------------------
    // [control] Replaces the help text of the control (type code, index) of a script slot, or
    // adds one. Always true.
    bool IO_SetScriptUIControlHelpString(int programIdx, int scriptSlot, int typeCode, int controlIndex,
                                         const char* text);
    // The stored help text, or null.
    const char* IO_GetScriptUIControlHelpString(int programIdx, int scriptSlot, int typeCode, int controlIndex) const;
    // [control] The picture name of the instrument icon a script sets; the getter gives "" for a
    // program that is not there.
    void IO_SetCatIconPicture(int programIdx, const char* pictureName);
    const char* IO_GetCatIconPicture(int programIdx) const noexcept;
    // [control, audio] Shows or hides the instrument icon.
    void IO_ShowCatIcon(int programIdx, bool show) noexcept;
    // [control] The wallpaper: the picture of that name among the instrument's resources; a name
    // that resolves to no file changes nothing (false).
    bool IO_SetWallpaperPicture(int programIdx, const char* pictureName);
    // [control] The library texts and pictures of the performance view's library tab, by pseudo
    // control id: 16387 copyright, 16388 description (addLine: appended as a new line), 16389 and
    // 16390 the two pictures. Other ids change nothing.
    void IO_SetInstScriptStringPar(int programIdx, const char* text, int pseudoId, bool addLine);
    // ---- end of script built-ins: control help texts, icons and view texts ----

    // ---- script built-ins: UI statements --------------------------------------------------------
    // [control; init callback] The title of script slot 0..7 of the program (negative: the
    // multi's slot); nothing for a program or slot that is not there.
    void IO_SetScriptDescription(int programIdx, int scriptSlot, const char* text);
    // [control; init callback] The host name of the program's dynamic group parameter 0..63;
    // nothing for another index or program.
    void ScriptSetGroupDynParName(int programIdx, int index, const char* text);
    // [audio, control] attach_zone bound a zone to a waveform of the program: its change byte
    // becomes 1 (atomic exchange); nothing for a program that is not there.
    void ScriptMarkZoneAttached(int programIdx) noexcept;
    // ---- end of script built-ins: UI statements ----

    // ---- script arrays and array files ----------------------------------------------------------
    // [control] Moves the array `name` (with its type character) of a script slot between the
    // script and its array file in the folder of `mode` (0..3; 3: the given path), and reports
    // the outcome for jobId (none for -1). True when the file was written or read into the array.
    bool IO_ScriptArrayToFile(int programIdx, int scriptSlot, const char* name, bool save, int jobId, int mode,
                              const char* path);
    // ---- end of script arrays and array files ----

    // ---- asynchronous statements: patches, resets, purges and impulse responses ---------------
    // [main] Carries out one asynchronous script statement (BEngineAsyncStatements.cpp): what its
    // tag asks, then, for a job id other than -1 and a kind that reports one, the outcome through
    // IO_CallScriptAsyncOut. A statement of an instrument index the rack no longer holds is
    // dropped without effect or report.
    void ExecuteAsyncTspStatement(const TSPAsyncStatement& statement);
    // [control] The file the instrument at programIdx was last loaded from or saved to; without
    // withExtension its extension is dropped. Empty without an instrument or a file.
    BFileName IO_GetProgramSaveName(int programIdx, bool withExtension) const;
    // [control] The previous (next false) or next patch file beside current in its folder, in
    // ascending byte order of the names and wrapping at either end, among the files of current's
    // upper-case extension. current must be an absolute path of an existing instrument, bank,
    // multi, group or drum-sampler file; the result is empty otherwise and when no other such
    // file lies there.
    BFileName IO_GetPrevOrNextPatch(const BFileName& current, bool next) const;
    // Set with every script message IO_SetScriptMessage stores; the editor shows the message
    // and clears the flag.
    std::atomic<bool> scriptMessageNew{false};
    // ---- end of asynchronous statements ----

    // ---- script job statements: zones by name -------------------------------------------------
    // [control; find_zone in the init callback] The unique id of the instrument's first zone
    // whose sample file name, without folder and extension, equals `name`; -1 for none (no such
    // zone, no instrument, a null name).
    int GetUniqueZoneIdByName(int programIdx, const char* name) const;
    // ---- end of script job statements ----

    // ---- MIDI-file buffers of scripts ---------------------------------------------------------
    // The program index is slot x 128 + instrument, negative for the multi's buffer. Every
    // wrapper does nothing (or gives 0) without a buffer.
    // [control; init callback] Loads or inserts a MIDI file into the program's buffer (modes 0
    // replace, 1 and 2 merge, 4 as in the file); throughJob publishes it between audio blocks.
    // A relative name resolves in the instrument's folder and may not leave it. True on success.
    bool ScriptInsertMidiFile(int programIdx, const char* file, int trackOffset, int positionOffset, int mode,
                              bool throughJob);
    // [control] Writes export area `area` of the program's buffer to a file; true on success.
    bool IO_ExportMidiFile(int programIdx, const BFileName& file, unsigned int area);
    // [control; init callback] Empties, or resizes, the program's buffer; false without one.
    bool ScriptMidiFileReset(int programIdx, bool throughJob);
    bool ScriptMidiFileSetBufferSize(int programIdx, int size, bool throughJob);
    // [audio] The script's reads and edits of the buffer.
    BMidiObject* getMidiObject(int programIdx) const noexcept;
    int ScriptMidiFileGetNumTracks(int programIdx) const noexcept;
    void ScriptMidiFileSetLength(int programIdx, int track, int length) noexcept;
    void ScriptMidiFileGetEvent(int programIdx, int track, int mode, int position) noexcept;
    int ScriptMidiFileGetEventPar(int programIdx, int event, int parameter, int mask) const noexcept;
    void ScriptMidiFileSetEventPar(int programIdx, int event, int parameter, int value, int mode) noexcept;
    void ScriptMidiFileDeleteEvent(int programIdx, int event) noexcept;
    int ScriptMidiFileInsertEvent(int programIdx, int track, int position, int command, int byte1,
                                  int byte2) noexcept;
    int ScriptMidiFileGetBufferSize(int programIdx) const noexcept;
    int ScriptMidiFileDefineExportArea(int programIdx, const char* name, int start, int end, int firstTrack,
                                       int lastTrack) noexcept;
    // ---- end of MIDI-file buffers of scripts ----

    // ---- program-global storage created by scripts at compile time ---------------------------
    // The entries live in the program (BProgram::pgsEntries, pgsStrEntries); keys are compared on
    // their first 63 characters, a longer key names the same entry as its first 63. A program
    // index without an instrument, a null or empty key: refused (false), nothing changes.
    // [control, while the program's scripts do not run] A new integer entry of `size` zeros (on
    // the engine's real-time pool); false for a size outside 1..256 or a pool without room; true
    // when the key exists already (its size and values stay).
    bool ScriptCreatePGSEntry(int programIdx, const char* key, int size);
    // [control, as above] A new text entry with the empty text; true also when the key exists.
    bool ScriptCreatePGSStrEntry(int programIdx, const char* key);
    // [audio] Lookups and writes of the program's scripts; nothing allocates.
    bool ScriptCheckExistencePGSEntry(int programIdx, const char* key) const noexcept;
    bool ScriptCheckExistencePGSStrEntry(int programIdx, const char* key) const noexcept;
    // False for a missing key or an index outside 0..size - 1.
    bool ScriptSetPGSValue(int programIdx, const char* key, int index, std::int32_t value) noexcept;
    // result is 0 unless the element is read (true).
    bool ScriptGetPGSValue(int programIdx, const char* key, int index, std::int32_t& result) const noexcept;
    // The text's first 320 characters become the value; false for a missing key.
    bool ScriptSetPGSStrValue(int programIdx, const char* key, const char* text) noexcept;
    // Copies the value, terminated, into dst (BProgram::kPGSStrValueLength characters); false for
    // a missing key (dst untouched).
    bool ScriptGetPGSStrValue(int programIdx, const char* key, char* dst) const noexcept;
    // [audio] [control] Notifies the program's scripts of a write: one PGS-changed event per
    // program is pending at a time (true when one is), else a synced job (at once on the audio
    // thread) queues one with a fresh event id, time 0, the slot that wrote and the id of the
    // event its callback served (kept in the event's channel); false when the pool is full.
    bool ScriptInsertPGSChangedEvent(int program, int scriptSlot, int servedEventId);

    // ---- synchronised jobs (SyncedThreading/, the suspension jobs in BEngine.cpp) -------------
    // The engine's job manager, as the host layer asks for it.
    SyncedThreadingJobManager* GetSyncedThreadingJobList() override { return jobManager.get(); }
    // Whether the engine has a host interface whose audio does not run: jobs then run at once.
    bool isABInterfaceMuted() const;
    // [control] Ends one suspension of the whole engine in a synced job. True when it was the
    // last one: processing runs again and the job manager is unmuted (callers that unmute
    // themselves on true do no harm). An unmatched resume leaves the count at 0.
    bool ResumeEngine();

    // ---- MIDI and notes ---------------------------------------------------------------------
    // [audio] Program index that an external note on `slot` goes to; -1 for no note.
    int ExternalNoteProgram(int slot) const noexcept;
    // [audio] A program change on MIDI channel `channel` (0..63) selects `number` in every bank
    // whose slot channel setting is 0 or channel + 1.
    void ProgramChange(int channel, int number);
    // [audio] Records key activity of a note-on for slot.
    void NoteOnActivity(int slot, int key, bool strong);
    // [audio] A note-on for slot: records key activity and, unless the slot is suspended, looks
    // the key up in the instrument's note-on table (held for the lookup only, handed over to a
    // waiting writer on release). Returns the number of zones of unmuted groups that match key
    // and velocity; 0 for no note.
    int NoteOn(int slot, int key, int velocity, bool strong = false);

    // ---- MIDI intake and external modulation (BEngineMIDIIntake.cpp, BEngineMIDIIn.cpp,
    // BEngineExtModulation.cpp); voice set-up (BEngineVoiceSetup.cpp) --------------------------
    // Where an event goes: a channel index (port x 16 + MIDI channel, -1 none) routed to every
    // slot that accepts it, or one program index (then no channel test).
    struct EventAddress {
        std::int32_t channel = -1;
        std::int32_t program = -1; // -1: route by channel to all slots
        std::int32_t group = -1;   // -1: all groups
        std::int32_t isSoft = 0;   // 1 for the on-screen keyboard
    };
    static constexpr int kNumMIDIChannels = 64; // 4 ports of 16 channels
    static constexpr int kStatusRPN = 256;
    static constexpr int kStatusNRPN = 257;

    // Intake state of one channel index. Continuous messages of a host block are coalesced here
    // so that only their last value becomes an event; the parameter number, its kind and the
    // data-entry value persist across blocks. [audio] only.
    struct MIDIIntakeChannel {
        std::int16_t pitchBend = 0; // (data2 x 128 + data1) - 8192
        bool pitchBendPending = false;
        std::int64_t pitchBendTime = 0;
        std::uint16_t pressure = 0;
        bool pressurePending = false;
        std::int64_t pressureTime = 0;
        std::uint8_t controllerValues[EngineConfig::kNumControllers] = {};
        std::uint64_t controllersPending[2] = {};
        std::int64_t controllerTimes[EngineConfig::kNumControllers] = {};
        std::int16_t parameterNumber = -1; // 14-bit RPN/NRPN number, -1 none
        bool parameterIsNRPN = false;
        bool parameterChanged = false;
        std::int16_t dataEntry = 0; // 14 bits: CC 6 the upper seven, CC 38 the lower seven
        bool dataEntryPending = false;
        std::int64_t dataEntryTime = 0;
    };
    MIDIIntakeChannel midiIntake[kNumMIDIChannels];

    // Channel state that scripts and the user interface read; written only by ExtModulation.
    struct MIDIChannelState {
        std::uint8_t controllers[EngineConfig::kNumControllers] = {};
        std::int32_t polyPressure[128] = {};
        std::int32_t pressure = 0;
        std::int32_t pitchBend = 0; // -8192..8191
        // What arrived during the current event run; the run clears them once it handled such
        // an event.
        std::uint64_t touchedControllers[2] = {};
        bool pitchBendTouched = false;
        bool pressureTouched = false;
    };
    MIDIChannelState midiChannelState[kNumMIDIChannels];
    // Controllers that arrived from outside (events whose source is -1), for MIDI learn.
    std::uint64_t midiLearnMask[2] = {};
    // Calls of RunMIDIInEvents.
    std::uint64_t midiInRuns = 0;

    // [audio] One raw message of the host block: coalesced (pitch bend, channel pressure,
    // controllers, RPN/NRPN data entry) or queued at once as a MIDI-in event. time is in 1/1024
    // frame (negative becomes 0); a port above 3, a suspended engine or a full pool drops it.
    void ReceiveMIDI(int status, int data1, int data2, int port, std::int64_t time, int program, int group);
    // [audio] After the last message of a host block: the coalesced state of every channel
    // becomes MIDI-in events (pitch bend, pressure, data entry, controllers ascending).
    void CommitReceivedMIDI(int program, int group);
    // [audio] Per sub-block of `frames` frames, before the timed-event run: every due MIDI-in
    // event goes to MIDIIn (and, when flagged, to the MIDI output); later ones move closer.
    void RunMIDIInEvents(int frames);
    // [audio] Handles one MIDI-in event: the multi scripts' MIDI callbacks, then notes, releases,
    // controller events and program changes for the slots that accept it. Nothing while the
    // engine is suspended. Always true.
    bool MIDIIn(BMIDIInEvent* event);
    // [audio] A note event for every accepting instrument, also on the instrument's list of note
    // events; a full note pool skips the instrument. By channel (address program -1) a slot
    // accepts on its own channel setting or on a channel one of its instrument's groups listens
    // to; by program index only that instrument, without channel test.
    void ExternalNoteOn(EventAddress address, int note, int velocity, int time, int par0, int par1, int par2,
                        int par3);
    // [audio] Release events for the queued note events from outside that the note-off matches.
    void ExternalNoteOff(EventAddress address, int note, int velocity, int time);
    // [audio] A controller event (poly pressure, controller, pressure, pitch bend, RPN, NRPN) for
    // every accepting instrument; consumes the instrument's delivery request of a controller.
    void ExternalExtModulation(EventAddress address, int status, int data1, int data2, int time);
    // [audio] Event time for instrument `program`: delayed by the overall latency minus the
    // instrument's own, so that all instruments line up; never negative.
    std::int32_t LatencyCompensatedTime(const BProgram& program, std::int64_t time) const noexcept;
    // [audio] A controller (176), channel-pressure (208) or pitch-bend (224) event of instrument
    // programIdx sets the external modulators that the instrument's lookup table lists for it, in
    // the groups that accept the event's channel (or its target group). Returns the value applied
    // (-1..1 for pitch bend, 0..1 otherwise); 0 for other events or a missing instrument.
    float DoExtModulationUsingModLookupTable(int programIdx, BControllerEvent* event);
    // [audio] A poly-pressure event sets the poly-pressure modulators of the groups that have a
    // zone on its note (through the note-on lookup table). Returns 0.
    float DoExtModulationPolyAfertouch(int programIdx, BControllerEvent* event);
    // Whether controller 0..127 has arrived from outside (MIDI learn).
    bool IO_MIDIAutComingIn(int controller) const noexcept;
    // [control] Arms the MIDI sniffer of an instrument for `noteLimit` notes and the next
    // controller.
    void IO_MIDISnifferArm(int programIdx, int noteLimit);
    // [audio] Prepares a starting voice for zone zoneIdx of instrument programIdx: binding,
    // sample availability (a sample without audio is requested from the background loader and
    // plays only from its preload buffers), interpolation kernels from the group's quality
    // (BOptions::interpQualityOffline instead while rendering offline, unless it is 3), loop set,
    // voice group, key-tracking pitch, crossfade gain, volume and pan, direction, start and end
    // points and the first active loop. voice->note and voice->velocity must be set. False for a
    // missing instrument, zone, group or sample, a zone marked not playable or a sample that
    // cannot play yet.
    bool SetVoiceParameters(BVoice* voice, int zoneIdx, int programIdx);

    // ---- entry points shared by MIDI intake, the timed-event run and voice dispatch ----------
    // [audio] One due controller event of the timed-event run (BEngineExtModulation.cpp).
    void ExtModulation(BControllerEvent* event);
    // [audio] The RPN null message: channel index `channel` forgets its current parameter number.
    void ResetParameterNumber(int channel) noexcept;
    // [audio] One due note event of the timed-event run (BEngineNoteDispatch.cpp).
    void NoteOn(BNoteEvent* note);
    // [audio] Echo of a handled message to the MIDI output at a frame of the current host block.
    // The instrument sends it; the bare engine has no MIDI output and drops it.
    virtual void SendMIDI(int status, int data1, int data2, unsigned int frame);
    // [audio] The engine's frame position at the start of the current sub-block (the block
    // processing advances it).
    std::int64_t subBlockFramePosition = 0;
    // Key states the keyboard display polls: per note a velocity and a released byte. Notes
    // played (dispatched, also from the on-screen keyboard) and notes that came in from outside.
    struct KeyState {
        std::uint8_t velocity = 0;
        std::uint8_t released = 0;
    };
    KeyState playedKeyState[128];
    KeyState incomingKeyState[128];

    // ---- engine commands ---------------------------------------------------------------------
    void IO_SetProgramIdxEdited(int programIdx);
    void IO_SetSyncToExtTempo(bool sync);
    // Stores bpm x 1000, truncated.
    void IO_SetMasterTempo(float bpm);
    // Multi partition latency plus instrument latency, in milliseconds at the current rate.
    float IO_GetOverallLatencyMS() const;
    // Multi: defined with the multi (BBank); walks every instrument's bus latencies.
    void CalculateOverallLatency();

    void IO_SetGroupChannelRouting(int programIndex, int groupIndex, int groupChannel, int busChannel, int code);
    int IO_GetGroupChannelRouting(int programIndex, int groupIndex, int groupChannel, int busChannel);
    int IO_ResetGroup(int programIndex, int groupIndex);

    int IO_RemoveIntModulator(int programIdx, int groupIdx, int modSlot);
    int IO_RemoveExtModulator(int programIdx, int groupIdx, int modSlot);
    // The master effects of an output partition (an instrument's own chains: "effect chain
    // insertion and removal" above).
    int IO_InsertFXMaster(int partition, int position, int fxType);
    // [control] After a routing or effect change of instrument programIdx: every surround panner
    // of group groupIdx's insert slots (every group's, and then the instrument's bus slots, for a
    // negative index) takes the channel count of the signal its slot receives as its source
    // count and raises its change mark, which the effect panel polls. The running panners get
    // the count as their input channel count in one synced job.
    void UpdateFXChannelConfiguration(int programIdx, int groupIdx);
    int IO_ChangeExecutionOrderProgram(int programIndex, int busNumber, int from, int to);
    int IO_ChangeExecutionOrder(int programIndex, int groupIndex, int from, int to);
    // Defined with the bus effect slots: renumbers automation from oldSlot to newSlot.
    void ChExOrd_AdaptAutomation(int programIndex, int group, int busNumber, int newSlot, int oldSlot);

    int IO_ContainerMovePrograms(int slot, int operation, int a, int b);
    int IO_SetIdxOutputPartition(int slot, int partition);
    // Defined with the groups and zones code (adding and removing groups and zones).
    void IO_SetMIDIChannel(int slot, int channel);
    void IO_DuplicateGroup(int programIdx, int sourceGroup, int targetGroup);
    int IO_AddEmptyUserZone(int programIdx, int groupIdx, int scriptSlot, bool updateMIDI, bool viaSyncedJob);

    // The container's midiActivity, which is reset to 0; 0 for a bad slot.
    int IO_GetMIDIActivity(int slot);
    // Script-changed parameter flags: bit `bit` (0..3071) of the slot's flags for program
    // indexes below 8192, of the multi's own flags otherwise.
    void ScriptChangedPar(int programIdx, int bit);
    bool IO_ScriptChangedPar(int programIdx, int bit);
    bool IO_AsyncParChanged(int programIdx);
    void IO_ResetAsyncParChanged(int programIdx);
    void IO_ResetScriptChangedParFlags(int programIdx);

    int IO_GetCurProgramChangeNum(int slot);
    void IO_SetCurProgramChangeNum(int slot, int number);
    // [audio, in a synced job or with the job manager muted] Discards the queued events of the
    // slot of programIdx (-1: every event) from every queue, the merged entries pointing at them
    // included; a wait lets go of the event it holds. Notes that still have voices stay until
    // those end. stopVoices also ends the slot's voices (all for -1) at once.
    void DiscardEvents(int programIdx, bool stopVoices);

    int IO_SetGridMode(int programIdx, int zoneIdx, int gridMode);
    int IO_RemoveZone(int programIdx, int zoneIdx, bool updateMIDI);
    void IO_ShowInstLibraryTab(int programIdx, bool show);
    int IO_FindLoopAC(int programIdx, int zoneIdx, bool flagA, bool flagB, int loopIdx, int searchRange);
    // Streaming check: [control] true when a zone of the group refers to a sample whose file cannot
    // be streamed from disk; false for a missing program or group.
    bool IO_GroupContainsNonStreamableSamples(int programIdx, int groupIdx) const;

    // ---- zone and group edits of the editors (BEngineZoneCommands.cpp) ------------------------
    // Zone parameters of IO_SetZonePar / IO_GetZonePar.
    enum eZonePar : int {
        zoneParHighKey = 1,
        zoneParLowKey = 2,
        zoneParHighVelocity = 3,
        zoneParLowVelocity = 4,
        zoneParRootKey = 5,
        zoneParFadeLowKey = 6,
        zoneParFadeHighKey = 7,
        zoneParFadeLowVelocity = 8,
        zoneParFadeHighVelocity = 9,
        zoneParVolume = 10,
        zoneParPan = 11,
        zoneParTune = 12,
        zoneParGroup = 13,
        zoneParSampleStart = 14,
        zoneParSampleEnd = 15,
        zoneParSampleStartModRange = 16,
    };
    // Called after a range parameter changed with (low, high, fade low, fade high) of that range.
    using ZoneParConstraints = std::function<void(short&, short&, short&, short&, eZonePar)>;
    // [control] Adds a group to instrument programIndex: a copy of templateGroup's settings, or a
    // default group for a negative index; a negative routing leaves its routing unset. Suspends
    // the slot unless alreadySuspended. The new group's index, or -1.
    int IO_AddGroup(int programIndex, int templateGroup, int routing, bool alreadySuspended);
    // [control] Moves zone zoneIdx into group groupIdx under suspension; -1 when refused.
    int IO_ChangeGroup(int programIdx, int zoneIdx, int groupIdx);
    // [control] Sets one zone parameter (see eZonePar).
    int IO_SetZonePar(int programIndex, int zoneIndex, eZonePar parameter, BParVal value, bool commit,
                      ZoneParConstraints constraints);
    // [control] Rebuilds the instrument's note mapping after zone edits made without commit.
    void IO_CommitSetZonePar(int programIdx);
    // The mapping editor's rule that keeps a range and its fades consistent.
    static void mappingEditorZoneParConstraints(short& low, short& high, short& fadeLow, short& fadeHigh,
                                                eZonePar parameter);
    // [control] Makes the instrument at programIndex (-1: the first empty slot) anew from audio
    // files: one group, one zone per file in list order on every key and velocity, the root key
    // the file stores (60 without one), named after the first file. Every file is read before
    // the slot changes, so a failure leaves it as it was. A foreign-format object as first file
    // is loaded alone through IO_LoadPatch. Results as IO_LoadPatch: kLoadNoFreeSlot, kLoadBadPath
    // for an empty name or a path no sample is read from, kLoadFailed for an empty list, an index
    // outside the multi or a file that is no readable sample; nothing is shown for them.
    int IO_LoadSampleAsPatch(int programIndex, const std::vector<BFileName>& files);
    // ---- end of zone and group edits ----

    // ---- effect read-outs (BEngineReadOuts.cpp) ----------------------------------------------
    // Address: program index (8192 + p: the master effects of output partition p, served by the
    // engine's own collector of each from-effect kind, one address per kind at a time), group
    // index (-1 outside groups), bus index (insert bus 0..15; -1 the insert and output chains,
    // -2 the send effects), effect slot. [control] Show counts the address's read-out up (a new
    // one reuses a hidden collector of its kind or takes one from the pool), hide counts it down;
    // both change what the audio thread reads in a synced job. An address that names nothing
    // changes nothing; the getters then answer 0 (the input level -100, levels all 0).
    void IO_ShowLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_ShowHilbertLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_ShowBoostane(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_ShowBusComp(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_ShowFBComp(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_ShowSurroundPanner(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_ShowSendLevels(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideHilbertLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideBoostane(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideBusComp(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideFBComp(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideSurroundPanner(int programIdx, int groupIdx, int busIdx, int slotIdx);
    void IO_HideSendLevels(int programIdx, int groupIdx, int busIdx, int slotIdx);
    // [any] Never wait for the audio thread.
    float IO_GetLimiterAtt(int programIdx, int groupIdx, int busIdx, int slotIdx);
    float IO_GetHilbertLimiterGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx);
    float IO_GetBoostaneGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx);
    float IO_GetBoostaneInputLevel(int programIdx, int groupIdx, int busIdx, int slotIdx);
    float IO_GetBusCompGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx);
    float IO_GetFBCompGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx);
    // 16 speaker levels; 25 send levels (send slots 0..7, bus side chains 8..23, insert chain 24).
    void IO_GetSurroundLevels(int programIdx, int groupIdx, int busIdx, int slotIdx, float* levels);
    void IO_GetSendLevels(int programIdx, int groupIdx, int busIdx, int slotIdx, float* levels);
    // ---- end of effect read-outs ----

    // ---- morph layers (BEngineMorphCommands.cpp) ---------------------------------------------
    // Refusals of IO_CreateMorphGroup besides kErrNoObject (no instrument at programIdx).
    enum MorphLayerResult : int {
        kMorphLayerWarning = 1,            // made, but not every selected zone is analysed
        kErrMorphNoZones = -30,            // no selected zone has a sample
        kErrMorphZoneInOtherLayer = -31,   // a selected zone belongs to an existing layer
        kErrMorphOverlappingZones = -32,   // two selected zones share a key and a velocity
        kErrMorphNameTaken = -33,          // another layer has that name
    };
    // [control] Creates a morph layer from the instrument's selected zones that have a sample: a
    // layer with the given settings, the name and an id one above the largest in use, appended
    // to the instrument's layers (slot suspended), its zones pointed at it, then analysed with
    // IO_RecreateMorphGroup. 0; a negative value with the reason in `message` when refused
    // (nothing changed); kMorphLayerWarning with a warning in `message` when selected zones
    // without a sample were left out or a sample could not be analysed.
    int IO_CreateMorphGroup(int programIdx, bool tonal, int rootKeyShift, float smoothing, float left, float right,
                            const std::string& name, std::string& message);
    // [control] Analyses the samples of the layer's zones (the instrument's zones that name
    // group.id; `group` may be a copy with new settings) through IO_RecreateMorphGroupInt when
    // `force` is set or any of them lacks its impulse responses or a companion file made with
    // these settings; otherwise nothing is done. Results as IO_RecreateMorphGroupInt.
    int IO_RecreateMorphGroup(int programIdx, bool force, BDyxMorphGroup& group);
    // [control] Recreates every morph layer of the instrument in order and points zones whose layer
    // no longer exists at none (-1).
    void IO_RecreateAllMorphGroups(int programIdx);
    // [control] Sets up the impulse responses of every sample of the layer's zones
    // (BSample::SetupDYX_IR with the zone's analysis value, the layer's smoothing, left and
    // right) on the calling thread and up to 15 analysis threads, under a progress dialog; a
    // sample shared by several zones is analysed once, with the last zone's value. Then the
    // layer (and the instrument's layer of that id) is marked changed and the morph maps drawing
    // on it are recomputed. kOk; the number of samples not analysed (failed or cancelled);
    // kErrNoObject without the instrument; kErrNotAvailable without FFT resources.
    int IO_RecreateMorphGroupInt(int programIdx, bool forceRecalc, BDyxMorphGroup& group);
    // The analysis value of a layer's zone: its root key plus the layer's shift when the layer
    // is tonal, else 1 (the builder takes the low byte).
    static int MorphAnalysisValue(const BDyxMorphGroup& group, const BZone& zone) noexcept;
    // ---- end of morph layers ----

    // ---- waveform overviews, preview volume and sample loading modes (BEngineWaveForm.cpp,
    //      BEngineSampleModes.cpp, BEngineVolatileSamples.cpp) ------------------------------
    // [control] Fills request.buffer with (minimum, maximum) pairs per column and channel; -1
    // without a zone sample (or for a missing buffer, no column or a negative start frame),
    // else 0. See BGetWaveForm. Below 128 frames per column the frames are read directly, from
    // 128 on the sample's overview (computed on first use). Columns that start at or past the
    // sample's end are not written. The last request and its result are kept (waveFormCache) and
    // an identical request on the same sample is answered from them. Holds off sample clearing.
    int IO_GetWaveFormEx(BGetWaveForm& request);
    // [control] The preview voices' volume (linear gain, negative taken as 0, NaN ignored), also
    // kept in the options as -600 x log2(gain) hundredths of a dB.
    void IO_SetPreviewVolume(float gain);
    // [control] The instrument's auto-load mode (every instrument of its slot unless
    // thisInstrumentOnly); nothing for a missing instrument, which reads as off.
    void IO_SetAutoLoadMode(int programIdx, bool thisInstrumentOnly, bool on);
    bool IO_IsAutoLoadMode(int programIdx) const;
    // [control] Sets the zones' purged flags by `mode` (2 keeps them, 3 follows the groups, 4
    // purges all, 5 reloads all) for the instruments `index` names (a program index when
    // byProgram, else a slot; -1 all) and schedules background loading for those whose purge
    // state changed or whose loaded audio disagrees with it.
    void ReloadPurgeSamples(int index, bool byProgram, int mode);
    // The request and results that waveFormCache holds, and the sample (with its shape) they
    // were read from. Guarded by critSect.
    struct WaveFormCacheKey {
        BGetWaveForm request;
        const BSample* sample = nullptr;
        std::int32_t frames = 0;
        std::int32_t channels = 0;
    };
    WaveFormCacheKey waveFormCacheKey;
    // ---- end of waveform overviews, preview volume and sample loading modes ----

    // ---- host and MIDI automation (BEngineAutomation*.cpp) -----------------------------------
    // Bindings live with the parameter's owner: tags 422..428 in the slot container of the
    // program index, group-level addresses (group index >= 0) in the group, all others in the
    // instrument. Structural changes build a new array, swap it in inside a synced job while
    // holding the container's mutex (the receivers only try it) and rebuild the slot's lookup
    // lists before the mutex is released, so no list ever points into a freed array.
    //
    // [start-up, main thread, after the options are read, before the first engine] Builds the
    // key-name table of bindings and gives tag 411 the user's default volume. Not called by the
    // constructor: tools and tests build engines without options, whose default volume would
    // replace the table's. DeinitParameterSystem [shut-down] frees the key-name table.
    static void InitParameterSystem();
    static void DeinitParameterSystem();
    // [control] Rebuilds the lookup lists of slot 0..63, or of all slots for -1, under each
    // container's mutex: the container's bindings, then per instrument its own and its groups'.
    void UpdateAutomationEngine(int slot);
    // [control] Binds a parameter address to MIDI controller (mode 1, 0..127) or host parameter
    // (mode 2, 0..1023) `address`, unless the same binding exists. Ignored for larger addresses,
    // a slot without instrument, a missing owner or when no memory can be had. The new binding
    // starts at the parameter's current unity value, which is reported as a whole gesture.
    void NewAutomationObject(int programIdx, int groupIdx, int objectIdx, int genericIdx, BParTag tag, int addressMode,
                             int address);
    // [control] Removes the first binding of that parameter, mode and address (object index and,
    // for instrument-level bindings, generic index as NewAutomationObject matches them) and tells
    // the host its parameters changed. Nothing happens when there is none.
    void RemoveAutomationObject(int programIdx, int groupIdx, int objectIdx, int genericIdx, BParTag tag,
                                int addressMode, int address);
    // [control] Removes the instrument's script-made bindings of script slot scriptSlot.
    void RemoveScriptGeneratedAutomations(int programIdx, int scriptSlot);
    // [control] Removes the instrument's bindings of the script-control tags of slot 0..4
    // (keepExisting: those whose control the script still declares stay). Always installs the
    // new array, rebuilds the lists and tells the host.
    void RemoveScriptAutObjects(int programIdx, int scriptSlot, bool keepExisting);
    // [any thread] A parameter changed elsewhere: the owner's matching bindings take the unity
    // value (mapped back through their range) as their current value and start soft take-over
    // anew; the first matching host binding below 512 sends it to the host with action and
    // thread. Writes only the bindings' value fields; allocates nothing.
    void SetAutomationSoftValue(float value, int programIdx, int groupIdx, int objectIdx, int genericIdx, BParTag tag,
                                HostAutomationAction action, OV::AB::eThread thread);
    // [control] Re-reads the current value of bindings from the parameters and resets their
    // soft take-over: every slot for a negative program index; else the program's slot
    // (allOfSlot) or only that instrument's bindings.
    void InitializeAutomationSoftValues(int programIdx, bool allOfSlot);
    // [control] The binding after `previous` among those of MIDI controller (mode 1) or host
    // parameter (mode 2) `address`, slot after slot up to 63; the first one for a null
    // previous. Null at the end, for another mode, or when previous has a program index of 8192
    // or more. Valid until the next structural change of bindings.
    BAutomationObject* IO_FindNextAutomationObjectRef(const BAutomationObject* previous, int address, int addressMode);
    // The host connection host automation goes to (null: none); the instrument sets it to its
    // interface at construction, tests set their own. Not owned.
    OV::AB::InterfaceBase* GetInterface() const noexcept { return hostInterface; }
    OV::AB::InterfaceBase* hostInterface = nullptr;
    // ---- script slot management (BEngineScripts.cpp) ----
    // [control] After a change of zones, groups or mapping, for the instruments that `index`
    // and slotFlag name as for UpdateScripts: rebuilds the map list, morph groups and maps, the
    // note-on table and the keyboard's key states, then recompiles the scripts when force is set
    // or the regenerated system scripts differ (a negative index recompiles only with force).
    // Takes no suspension of its own.
    void UpdateMIDIInEngine(int index, bool slotFlag, bool force);
    // [control] Recompiles instruments' scripts: a negative index every instrument of every slot
    // under an engine suspension; with slotFlag every instrument of rack slot `index` under that
    // slot's suspension; else program index `index` under its slot's suspension. Regenerates the
    // system scripts, rebuilds the changed slots (carrying their persistent values), re-reads the
    // others, runs the init callbacks of the changed ones on this thread and queues their
    // persistence_changed callbacks for the audio thread. Not from the audio thread.
    void UpdateScripts(int index, bool slotFlag);
    // [control] The same for the multi scripts, under an engine suspension; their pending waits
    // are cancelled first.
    void UpdateBankScripts();
    // [control] After a snapshot was applied to the instrument: hands each slot its carried
    // values and queues its persistence_changed callback, under the slot's suspension.
    void RestartScriptAfterSnapshot(int programIdx);
    // [control] The text of the script resource the slot links to; false when it names none or
    // it cannot be read. A text that does not end in a line feed gets one.
    bool IO_GetTXTSource(int programIdx, int scriptSlot, BString& text);
    // [control] Removes the help texts of one slot's controls (slot -1: of every slot of the
    // program; program -1: the multi). Always true.
    bool RemoveScriptUIControlHelpStrings(int programIdx, int scriptSlot);
    // Set where the information of host parameters changed without the host being told yet; the
    // next script update tells it and clears the flag. [any thread]
    std::atomic<bool> parameterInfoPending{false};
    // [control] Queues the persistence_changed callback of one script slot for the audio thread
    // (in a synced job; dropped when the queue is full).
    void queueAudioInitEvent(int programIdx, int scriptSlot, int channel);
    // An update asked for by an init callback of the update that runs (the MIDI mapping update at
    // the end of every init): it would destroy the parser whose callback is still running, so it
    // runs once the outer update is done. Index -2: none pending.
    void updateScriptsNow(int index, bool slotFlag);
    int scriptUpdateDepth = 0;
    int deferredScriptUpdate = -2;
    bool deferredScriptUpdateSlotFlag = false;
    // ---- end of script slot management ----
    // [control] Writes the system scripts (slots 5..7) of the instrument from its pedal, release-
    // trigger, start-criteria, slice-sequencer, transpose and controller settings; with compare set
    // builds them aside and answers whether any differs from the stored text. Both modes mark the
    // three slots changed. Sources: BEngineSysScripts.cpp.
    bool GenerateSysScript(int programIdx, bool compare);

    // ---- parameter dispatchers (BEngineParameters*.cpp) ---------------------------------------
    // Address: programIndex below 8192 names an instrument (slot x 128 + position), 8192 + n
    // output channel n (0..127); groupIndex >= 0 the group level, negative the instrument level;
    // objectIndex the effect slot, modulator or script slot; genericIndex a bus (low 16 bits)
    // at the instrument level. Every index is range-checked: an address that names nothing gets
    // the missing-object answer ("" / false / 0), a write to it writes nothing.
    static constexpr int kFirstOutputChannelProgram = kNumProgramIndexes; // 8192
    static constexpr int kNumStaticPluginParameters = 512;

    // [control, audio] Reads a parameter in representation rep. Refused tags (negative, or
    // 1..480 without conversion) answer 0. Texts point into a per-thread buffer, valid until the
    // calling thread's next conversion. Never allocates or blocks.
    BParVal IO_GetEnginePar(int programIndex, BParTag tag, BParProperties::rep_mode rep, int objectIndex,
                            int groupIndex, int genericIndex);
    // [host] The answer the reader would give for the unity value `external` of a tag, without
    // touching the instrument (the display texts of the Swirlo's rate and centre, the filter
    // cutoff and the row intensity are those of the addressed objects). Note the order: group
    // index before object index. Tags from 481 on and tags without conversion answer 0. Texts
    // point into the calling thread's buffer.
    BParVal IO_GetEngineParFromExternalVal(BParTag tag, BParProperties::rep_mode rep, float external,
                                           int programIndex, int groupIndex, int objectIndex, int genericIndex);
    // [control, audio] Writes a parameter: -1 for a refused tag, 0 otherwise (also when nothing
    // was written). bThisObjectOnly: only the addressed group or bus, else the write spreads over
    // the groups whose edit flag is set (the addressed one last) or, with all buses selected, over
    // the insert buses. Groups are locked while written; on the audio thread only tried, and a
    // busy group is skipped. bNoRebuildGuard: rebuilds skip the rebuild guard. bFinal: rebuild
    // also after writes applied without rebuild. On the audio thread nothing allocates or blocks
    // for the tags whose cases are real-time safe.
    int IO_SetEnginePar(int programIndex, BParTag tag, BParProperties::rep_mode rep, const BParVal& value,
                        int objectIndex, int groupIndex, int genericIndex, bool bThisObjectOnly, bool bNoRebuildGuard,
                        bool bFinal);
    // [control, audio] False only when the script of the slot exists and has not declared the
    // control a script-control tag names; true for anything else (missing instrument or script,
    // other tags, negative control index).
    bool scriptObjectExists(int programIndex, int scriptSlot, BParTag tag);
    static constexpr int GetNumStaticPluginParameters() noexcept { return kNumStaticPluginParameters; }
    // [any thread] The tempo the engine runs at, in beats per minute: the song tempo once the
    // host has reported one (so, while an external tempo is followed, that tempo), until then
    // the multi's master tempo (else the preference). Machines, modulators and effects all
    // convert tempo-synchronised values at it.
    float IO_GetMasterTempo() const noexcept;
    // [control, audio] Length in ms of the played region of the group's reference zone, from which
    // a tempo-synchronised machine speed is derived. The reference zone is the group's stored one
    // when it belongs to the group and is flagged, else its first flagged zone, else its first
    // zone. 1.0 without such a zone, without its sample or for indexes that name no group.
    float GetReferenceLengthMS(int programIndex, int groupIndex) const noexcept;
    // [control] The instrument's all-buses flag, which spreads bus writes over the insert buses.
    void IO_SelectAllBuses(int programIndex, bool all);
    // [control, audio] The unity cutoff that the running filter of an effect slot reads from a
    // typed frequency: the group's slot (group >= 0), an output channel's slot (program from 8192),
    // else the slot of the bus the generic index names (bus = generic - 3 for the insert buses).
    // 0 when the slot has no running filter of a kind 2..83. Never allocates.
    float IO_SetFilterCutoffHz(int programIndex, int groupIndex, int bus, int slot, int genericIndex,
                               const char* text);
    // [control, audio] A property of a script-declared control: 1 value, 14 text, 15 unit code,
    // 16 and 49 default, 21 minimum, 22 maximum, 66 name (integer, text for 14 and 66). Integer 0 (text "") when the script or control does not
    // exist. A negative programIndex names the multi's scripts, which do not exist yet.
    BParVal IO_GetScriptUIControlProperty(int programIndex, int scriptSlot, int controlIndex, int controlType,
                                          int property, int extra);
    // [control, audio] Queues the callback of a control whose value was changed from outside;
    // with the second flag the control's ui_control callback runs at once on the calling thread
    // (nothing for a bypassed slot or a control without one).
    void IO_InsertScriptUICallbackEvent(int programIndex, int scriptSlot, int controlType, int controlIndex,
                                        bool fromUI, bool fromHost);
    // [control] A change of a script control from the user interface, by script control type id
    // (1..16) and index: an integer value (with the table step or waveform entry), a real value
    // (an XY pad's cursor value `arrayIndex`) or a text (a text edit's, or a file selector's path,
    // file name or name without extension for `which` 0, 1, 2). Nothing for missing objects.
    void IO_SetScriptUIControlValue(int programIndex, int scriptSlot, int controlType, int controlIndex, int value,
                                    int arrayIndex);
    void IO_SetScriptUIControlRealValue(int programIndex, int scriptSlot, int controlType, int controlIndex,
                                        double value, int arrayIndex);
    void IO_SetScriptUIControlStringValue(int programIndex, int scriptSlot, int controlType, int controlIndex,
                                          const char* text, int which);
    // The script parser of a slot of an instrument (null for the multi, bad indexes, empty slots).
    BScriptParser* GetScriptParserFor(int programIndex, int scriptSlot) const noexcept;
    // ---- script jobs and their completion (BEngineScriptSync.cpp) ------------------------------
    // [the thread that runs the engine's events] The completion record of script job `jobId`
    // for the script of programIndex (negative: the multi) and scriptSlot: taken from the
    // asynchronous result pool with a new event id and left awaiting its outcome. False for job
    // id -1 or a full pool. Allocates nothing, takes no lock.
    bool IO_CreateScriptAsyncOutEvent(int channel, int programIndex, int scriptSlot, int jobId) noexcept;
    // [the thread that runs the engine's events] Whether a completion record of the job still
    // awaits its outcome; false for a negative id.
    bool isAsyncIdActive(int jobId) const noexcept;
    // [main] The script's init-ran byte, which it clears; false when there is no such script.
    bool IO_CheckAndResetScriptInitCBCheck(int programIndex, int scriptSlot);
    // [main, any thread but the audio thread] Reports the outcome of job jobId (nothing for -1):
    // at the start of the next event run every wait for the job becomes due (time 0, beats 0)
    // and the first completion record of the job takes the status as a byte and is no longer
    // awaiting, so async_complete runs for it. Posted through a ring the audio thread drains,
    // because the queues belong to the audio thread; a full ring drops the report and counts it.
    void IO_CallScriptAsyncOut(int jobId, int result);
    // [the thread that runs the engine's events] Applies the reported outcomes; RunEvents calls it
    // before its merge.
    void ApplyScriptAsyncOutcomes() noexcept;
    struct ScriptJobOutcome {
        std::int32_t jobId = -1;
        std::int32_t status = 0;
    };
    // One slot stays free to tell a full ring from an empty one.
    static constexpr std::uint32_t kScriptJobOutcomeSlots = EngineConfig::kAsyncOutEventCapacity + 1;
    // Writers are serialised by the lock (never taken by the audio thread); the reader owns
    // scriptJobOutcomeRead.
    std::unique_ptr<ScriptJobOutcome[]> scriptJobOutcomes{new ScriptJobOutcome[kScriptJobOutcomeSlots]};
    std::atomic<std::uint32_t> scriptJobOutcomeWrite{0};
    std::atomic<std::uint32_t> scriptJobOutcomeRead{0};
    std::atomic<std::uint64_t> scriptJobOutcomesDropped{0};
    std::mutex scriptJobOutcomeWriteLock;
    // The buffer of statements from the audio thread to the main thread (its drain runs them
    // through runAsyncTspStatements); made with the engine, deleted with it.
    struct ScriptSyncDeleter {
        void operator()(ScriptSyncFromRT* sync) const noexcept;
    };
    static std::unique_ptr<ScriptSyncFromRT, ScriptSyncDeleter> CreateScriptSync(BEngine& engine);
    std::unique_ptr<ScriptSyncFromRT, ScriptSyncDeleter> scriptSync{CreateScriptSync(*this)};
    ScriptSyncFromRT* GetScriptSync() const noexcept { return scriptSync.get(); }

    // The bit of a MIDI channel 0..63 in an instrument's 64-bit channel mask; false (bit 0) for a
    // channel outside, which would shift past the mask.
    static bool MIDIChannelBit(int channel, std::uint64_t& bit) noexcept;

    // The last parameter written (tags up to 476): for the parameter monitor and the zone
    // envelope editor. Written by the dispatcher on any thread without lock, hence relaxed
    // atomics: a reader may see fields of two writes, never a torn value.
    struct LastTouchedPar {
        std::atomic<bool> touched{false};
        std::atomic<bool> touchedThisFrame{false}; // cleared by the main window each frame
        std::atomic<std::int32_t> programIdx{-1};
        std::atomic<std::int32_t> groupIdx{-1};
        std::atomic<std::int32_t> objectIdx{-1};
        std::atomic<std::int32_t> genericIdx{-1}; // values above 15 reduced by 16
        std::atomic<std::int32_t> tag{parTagNone};
    };
    LastTouchedPar lastTouched;

    // ---- sample loading (BEngineSamples.cpp) -------------------------------------------------
    // Results of SetSample besides kOk and the general codes above.
    enum SampleResult : int {
        kErrSampleNotFound = -10,    // the file cannot be opened
        kErrSampleUnsupported = -11, // not a format this build reads
        kErrSampleRead = -12,        // the file ends early or its data is inconsistent
    };
    // [control] Loads `file` into zone zoneIdx of instrument programIdx through the sample pool
    // and verifies the zone's loops and markers. With settings marked valid the format comes from
    // them instead of the file (the audio is read at their offset when it is PCM WAVE data).
    // Samples are loaded at once; `background` is accepted for the callers. Returns kOk, else an
    // error code, reported through BMessage as "ERROR: could not load sample (<reason>)"; the
    // zone then has no sample. A loaded sample that widens or narrows the group's source (its
    // widest sample, mono counting as stereo) gives the group that channel count and its default
    // routing; with `final` false that is left to the caller, which loads more zones of the group
    // and calls AdoptSourceChannels once after the last. A sample seen for the first time takes
    // its file's time, unless `takeFileTime` is false: the readers set the stored time themselves.
    int SetSample(int programIdx, int zoneIdx, const BFileName& file, bool background, bool checkLoops,
                  const BSampleSettings* settings, SyncedThreadingJobManager* jobs, bool final,
                  bool takeFileTime = true);
    // [control] Gives group groupIdx of instrument programIdx the channel count of its widest
    // sample and the default routing for it, when that count changed (SetSample's last step);
    // a negative groupIdx does so for every group of the instrument.
    void AdoptSourceChannels(int programIdx, int groupIdx, SyncedThreadingJobManager* jobs);
    // [control] The replacement path of a missing sample file; empty when none is known.
    virtual BFileName ResolveMissingSample(const BFileName& missing);
    // [control] The sample reference of a version-2 zone: path, stored format and zone state.
    // SetSample's result; 1 when the sample is missing (the zone stays without one).
    int PrsSetSample(int programIdx, int zoneIdx, const BT2PrsVTagList* tags, const BFileName& patchFile,
                     bool background);
    // [control] The sample reference and slices of a zone of the format before version 2.
    // 0, SetSample's error, or 1 when the sample is missing.
    int PrsSetSamplePreV2(int programIdx, int zoneIdx, BChainedList<BPrsVTag>& tags, unsigned short version,
                          const BFileName& patchFile, short pathStyle);

    // [control] Reads the audio of `file` into a sample that has none, as SetSample does (the
    // format from the file's header). With `settings`, those of the zone the sample is for: their
    // preload is computed for it. kOk or an error code; `reason` gets the text shown to users.
    int LoadSampleAudio(BSample& sample, const BFileName& file, const char*& reason,
                        const BSampleSettings* settings = nullptr);

    // ---- sample reloading (BEngineSampleReload.cpp) -------------------------------------------
    // [control] Reads the files of the instrument's samples again, synchronously, each sample
    // once however many zones share it: those of group groupIndex's zones, of every zone for -1.
    // A file that can no longer be read leaves its sample as it was; each such failure is counted
    // in sampleReloadFailures and reported once per call. The progress dialog and wait cursor do
    // not exist without a UI. Returns the number of samples that failed. The slot is suspended
    // while the audio is exchanged. On the audio thread nothing is read (returns 0).
    int IO_ReloadAllSamples(int programIndex, int groupIndex, bool progressDialog, bool waitCursor);
    // [control] The same for the instrument's direct-from-disk samples: those of zones whose
    // group plays from disk or whose sample is streamed; only the samples of file `name` unless
    // it is empty.
    int IO_ReloadStreamingSamples(const BFileName& name, int programIndex);
    // Reload passes run (one per call that read files) and samples that failed to reload.
    std::atomic<std::uint32_t> sampleReloadPasses{0};
    std::atomic<std::uint32_t> sampleReloadFailures{0};

    // ---- source-mode services (BEngineGroupObjects.cpp, BEngineZoneLockedSpeed.cpp) -------------
    // Kinds of CheckRemoveGroupObj.
    enum RemoveGroupObjKind : int {
        kRemoveModulatorTargets = 0, // rows aimed at internal modulator objectIndex
        kRemoveEffectTargets = 1,    // rows aimed at effect slot objectIndex
        kRemoveSourceModeTargets = 2, // source-mode targets 10..17
        kRemoveMachineTargets = 3,   // machine targets 11..15
    };
    // [control] Removes from the group's internal and external modulators the target rows of
    // `kind`; a modulator left without rows is deleted and the rows aimed at it go in turn. The
    // slot is suspended while blocks are deleted, then the group's templates are rebuilt. Returns
    // the rows removed (0: nothing changed); kErrBadIndex for a missing group or another kind.
    int CheckRemoveGroupObj(int programIndex, int groupIndex, int objectIndex, int kind);
    // [control, audio] A group in a machine or wavetable mode that is not zone-locked yet plays at
    // its zones' own tempo from now on: its speed becomes a free 1.0 and the zone-locked flag is
    // set. Other groups, modes and bad indexes: nothing. Allocates nothing.
    void ConvertNVSpeedToZoneLocked(int programIndex, int groupIndex) noexcept;

    // ---- note values (BProgramNoteValues.cpp) ----------------------------------------------
    // [control, audio] noteValuesActive = whether an instrument of a slot in use has a
    // tempo-synchronised note value in use (BProgram::AnyNoteValuesActive(false)). Reads only.
    void RecomputeNoteValuesActive() noexcept;
    // Whether tempo changes must reach instruments' note values; recomputed after note-value writes.
    std::atomic<bool> noteValuesActive{false};

    // ---- asynchronous script statements ------------------------------------------------------
    // [main] Executes one asynchronous script statement (drained from the audio thread by
    // ScriptSyncFromRT, or run at once from an init callback): through the installed handler
    // when there is one, else with ExecuteAsyncTspStatement.
    void runAsyncTspStatements(const TSPAsyncStatement& statement);
    using AsyncTspStatementHandler = std::function<void(const TSPAsyncStatement&)>;
    // [main] Installs a handler that takes the executor's place (tests observe the statements
    // through it). An empty handler removes it.
    void setAsyncTspStatementHandler(AsyncTspStatementHandler handler);

    // ---- output-configuration files (BOutputConfigurationFile.cpp) ---------------------------
    // [control] Writes the multi's output configuration to a file of its own; nothing is written
    // when the file cannot be opened or the body cannot be built (an existing file stays as it was).
    void IO_StoreOutputConfiguration(const BFileName& file);
    // [control] The same to the default file (default-files folder + defOutputConfFileName).
    void IO_StoreDefaultOutputConfiguration();
    // [control] Loads a file; on failure the default configuration is loaded and the user told.
    bool IO_LoadOutputConfiguration(const BFileName& file);
    // [control, engine suspended] The loader behind the commands; updateSlots re-applies the
    // slots' partitions and rebuilds the partition templates.
    bool LoadOutputConfigurationInt(const BFileName& file, bool updateSlots);
    // [control] Loads the default file (creating its folder when missing; false without the
    // folder); when that fails the default configuration is set up and stored as the default file.
    bool LoadDefaultOutputConfiguration(bool updateSlots);
    // The default output-configuration file.
    BFileName GetDefaultOutputConfigurationPath() const;
    // Re-establishes the output connection; the instrument overrides it.
    virtual void UpdateOutputConnection() {}
    // File name of the default output configuration inside the default-files folder; the host
    // gives its own through InitDefaults (the stand-alone program "outputs_sta.cfg").
    std::string defOutputConfFileName = "outputs_def.cfg";

    // ---- patch bodies (BEnginePatchData.cpp) --------------------------------------------------
    // [control] Writes a bare patch body: the completed header, then the FastLZ-compressed chunk
    // tree that `body` holds from its start up to its position. The file's write results are not
    // checked; true.
    bool WritePatchData(BFile& file, BPatchHeaderV42& header, OV::GP::MemoryStream& body,
                        const OV::SOUND::SoundInfo2* soundInfo) const;
    // [control] Reads a bare patch body from the file's position: header checks, checksum and
    // decompression into `body` (positioned at its start). A SER::eSerResult code, 0 on success.
    int ExtractPatchData(BFile& file, BPatchHeaderV42& header, OV::GP::MemoryStream& body,
                         OV::SOUND::SoundInfo2* soundInfo);
    // The library field and flags of a file written from one slot, or from the whole multi for
    // a negative slot: those of the last instrument with a library id; both 0 without one.
    void FindLibraryInstrument(int slot, std::uint16_t& libraryField, std::uint32_t& libraryFlags) const;

    // ---- container bodies (BEnginePatchContainer.cpp) -------------------------------------------
    // [control] Completes the header of a container body whose preset chunk has been written
    // (checksum over the chunk tree, then the hash) and stores it, and the sound info when given,
    // in the repository's preset. False when the repository has no preset or the preset no header
    // item. The caller then saves the repository.
    bool WritePatchData(BOVSRepository& repository, BPatchHeaderV42& header,
                        const OV::SOUND::SoundInfo2* soundInfo) const;
    // [control] Checks the header copy and the chunk tree of a loaded container body and copies
    // out the header and, when given, the sound info. A SER::eSerResult code, 0 on success.
    int ExtractPatchData(BOVSRepository& repository, BPatchHeaderV42& header, OV::SOUND::SoundInfo2* soundInfo);

    // ---- patch loading (BEngineLoadPatch.cpp, BEngineLoadTConvert.cpp, BEngineRemove.cpp) -----
    // Load results of LoadPatch and of the commands that load through it.
    enum LoadResult : int {
        kLoadOk = 0,
        kLoadCancelled = 1,        // the user aborted or cancelled, or a samples-only check ended
        kLoadNoFreeSlot = 2,       // programIndex -1 and all 64 slots occupied
        kLoadBadPath = 3,          // a path of a kind that cannot be loaded
        kLoadFailed = 4,           // no specific reason
        kLoadTextResult8 = 5,
        kLoadTextResult9 = 6,
        kLoadWrongKind = 8,        // not recognised, wrong kind for its header, or a misplaced bank
        kLoadCorrupt = 9,
        kLoadNewerVersion = 10,
        kLoadAlphaVersion = 11,
        kLoadNotCompatible = 12,
        kLoadMergeDidNotFit = 14,
        kLoadContainerObject = 15, // a conversion object that holds other objects
        kLoadNoTempFolder = -1,    // the conversion folder is missing or unknown
    };
    // A group file may bring its instrument up to this many zones.
    static constexpr int kMaxZonesAfterGroupLoad = 0x17FFF;
    // [control] Loads an instrument, bank, multi or group file (a plain path, a path into a
    // monolith, or a conversion-library object) into programIndex (slot x 128 + position; -1: the
    // multi for multi files, the first free slot otherwise) or, for group files, into group
    // groupIndex of that instrument. The target is suspended while it is replaced; a failed load
    // leaves it empty (a group keeps what it had before the load). Failures are shown to the
    // user except where their result says nothing can be told. Returns a LoadResult.
    int LoadPatch(int programIndex, int groupIndex, BFileName& file, bool silent, bool deferSampleLoading,
                  bool storeLoadFolder, bool checkSamplesOnly, bool merge, const BFileName* sampleSearchFolder);
    // [main] The editor's load: LoadPatch with the editor's choices, then the recent files, the
    // sound database and the performance views.
    int IO_LoadPatch(int programIndex, bool merge, BFileName& file, bool silent);
    // [control] Before a load replaces the target slot (all slots for a negative index): unmuted,
    // effective mutes recomputed. Nothing when merging. Returns 0.
    int LoadPatchPreCare(int programIndex, bool merge);
    // [control] Removes the instrument at programIdx, or every instrument of a slot, under the
    // slot's suspension. 0, or kErrBadIndex for an index outside the multi (nothing there is no
    // failure).
    int IO_RemoveProgram(int programIdx);
    int IO_RemoveProgramContainer(int slot);
    // [control] Converts a conversion-library object into a temporary file and loads that (a
    // converted multi as the whole multi). A LoadResult.
    int LoadPatchTConvert(BFileName& file, int programIndex);
    // [control] Whether a folder-like conversion object holds something other than samples
    // (with recursive: one of its sub-objects does).
    bool CheckForNonSampleSubObjects(const SamplerObject& object, bool recursive);
    // Set by the editor while it replaces instruments in occupied slots: loads then leave the
    // slots' MIDI channels alone.
    bool midiChannelLock = false;
    // The folder of the object being converted, while its converted file loads; empty otherwise.
    BFileName tconvertSourceFolder;
    // One run of LoadPatch (BEngineLoadPatch.cpp).
    class PatchLoad;

    // ---- patch saving (BEnginePatchSaver*.cpp, BEngineSavePatch.cpp) ---------------------------
    // A sample file's full path text -> the file it is saved as.
    using SampleTargetMap = std::map<std::string, BFileName>;
    struct SaveSample;
    class PatchSaver;
    class PatchSaverWithSamples;
    class PatchSaverMonolith;
    // [control] Saves slot `slot` (-1 the multi; groupIdx >= 0 a group file of the slot's
    // instrument `instrumentIdx`) in save mode 0 (patch only), 1 (with samples) or 2 (monolith).
    // The file is written beside the target and renamed over it, so a failed save leaves the old
    // file as it was. 0 saved, -1 save mode outside 0..2, -2 the user declined a save with
    // predetermined targets, other non-zero values failures. Background loading is held back.
    int SavePatch(int slot, int groupIdx, const BFileName& file, const BFileName& sampleFolder, int saveMode,
                  bool absolutePaths, bool withoutProgressDialog, int instrumentIdx, bool furtherFlag,
                  bool compressed, bool predeterminedTargets, const SampleTargetMap* sampleTargets);
    // [control, engine suspended] Copies or converts the samples, impulse responses and wallpapers
    // into the samples folder and points the zones at the copies. 0 done, 1 a file missing or not
    // written, 2 cancelled. The front end may be null.
    static int ReWriteSamples(const BFileName& samplesFolder, bool monolith, std::vector<SaveSample>& samples,
                              std::vector<BParFXIRC*>& impulseResponses, std::vector<BProgram*>& wallpapers,
                              QGLProgressDialogFrontend* frontend, bool compressed, bool predeterminedTargets);
    static int ReWriteSamplesProgressCallback(QGLProgressDialogFrontend* frontend, void* data);
    // [control] Whether a zone to be saved plays a compressed-wave sample (the save dialogs
    // preset their choice from it). programIdxTimes128: the program index x 128.
    bool IO_GroupToSaveContainsCompressedSamples(int programIdxTimes128, int groupIdx) const;
    bool IO_PatchToSaveContainsCompressedSamples(int slot) const;
    // [main] The save command: SavePatch, then on success the sound database, the recent files
    // and the changed mark.
    int IO_SavePatch(int slot, BFileName file, BFileName samplesFolder, int saveMode, bool absolutePaths,
                     int instrumentIdx, bool compressed, bool useNewSampleNames, const SampleTargetMap* renameMap);
    // [control] True when a zone of the instrument (all instruments for -1) plays a volatile
    // sample (imported or destructively edited and not yet saved).
    bool IO_PatchContainsVolatileSamples(int programIdx, bool flag, int mode);
    // [control] Loads or unloads the purged samples of an instrument by its groups' purge state.
    void IO_PurgeUpdateSamples(int programIdx, bool flag, int mode);
    // [control] In every convolution slot of the instrument whose impulse response is oldName,
    // the save path becomes newName.
    void IO_SetIRCFileName(int programIdx, const BFileName& oldName, const BFileName& newName);
    // [control] Sets the impulse-response file of a convolution slot and its resource mark.
    // kOk when the slot holds a convolution that took the file; kErrNoObject without the
    // instrument or a convolution there, kErrBadIndex for an output channel or slot out of range.
    int IO_SetIRCImpulse(int programIdx, const BFileName& file, int slot, int where);

    // ---- presets (BEnginePresets.cpp) -------------------------------------------------------
    enum ePresetLocation : int {
        kPresetInsertFX = 0,
        kPresetSendFX = 1,
        kPresetIntMod = 2,
        kPresetTable = 3,
        kPresetSrcMode = 4,
        kPresetInsertFXChain = 5,
        kPresetSendFXChain = 6,
        kPresetScript = 7,
        kPresetMultiScript = 8,
        kPresetSnapshot = 9,
    };
    // [main] Saves one part of an instrument or the multi as a preset file. 0, or -1 when the
    // chunk tree cannot be written.
    int IO_SavePreset(const BFileName& file, int programIdx, int groupIdx, int index, int busNumber, int location,
                      const BFileName& samplesFolder, int saveMode, bool absolutePaths, bool compressed,
                      const OV::SOUND::SoundInfo2& soundInfo);
    // [main] Loads a preset file into its target. 0, -1 on failure (the target stays as it was).
    int IO_LoadPreset(const BFileName& file, int programIdx, int groupIdx, int index, int busNumber, int location);

    // ---- snapshots (BEngineSnapshots.cpp) ---------------------------------------------------
    // [main] Saves the instrument's snapshot as a snapshot file named after the file; the old
    // file stays when packing or writing fails ("could not save snapshot" is shown). 0.
    int IO_SaveSnapshot(const BFileName& file, int programIdx);
    // [main] Loads a snapshot file into the instrument, its slot suspended. 0, or -1 (the
    // instrument stays as it was).
    int IO_LoadSnapshot(const BFileName& file, int programIdx);
    // [main] Reads only which instrument a snapshot file belongs to. False for a missing file, a
    // file of another type or an unreadable one; true, metadata untouched, for a file that is no
    // container body.
    bool IO_LoadSnapshotMetaData(const BFileName& file, BSnapshotMetaData& metaData);
    // [main] Deletes a snapshot file and empties the instrument's snapshot name; false when the
    // file does not exist.
    bool IO_DeleteSnapshot(int programIdx, const BFileName& file);
    // [control] Hands the host the controller pages of the single active instrument (the
    // snapshot's or the instrument's own), or no pages.
    void notifyOVSControlerPageChanged(bool forceEmpty, bool useSnapshotAssignments);

    // ---- zone and group exchange (BEngineExchange.cpp) -----------------------------------------
    // [main] Exports zones (indexes into the instrument) or one group as a patch-file image in
    // the engine's export memory file, valid until the next export. The size in bytes, 0 when
    // nothing was exported (*block is then null, or untouched for an inactive instrument).
    int IO_ExportZonesMem(int programIdx, ov::array_ref<const int> zones, void** block, bool withLibraryInfo);
    int IO_ExportGroupMem(int programIdx, int groupIdx, void** block, bool withLibraryInfo);
    // [main] Reads an exported image into the group (zones are added to it; a group image replaces
    // it) under the slot's suspension. 0 on success, 4 when the image cannot be opened, otherwise
    // the load result of the reported error.
    int IO_ImportZonesMem(int programIdx, int groupIdx, const void* block, int size, bool afterCare);
    int IO_ImportGroupMem(int programIdx, int groupIdx, const void* block, int size, bool afterCare);
    // Maps a serialisation result to a load result, showing the user its message on the way.
    int convertResultAndShowMsg(int serResult);

    // ---- zones and groups on the system clipboard (BEngineClipboard.cpp) -----------------------
    // [main] Copies zone zoneIdx, or with -1 every selected zone, of the instrument as one zone
    // image. False (the clipboard untouched) when there is nothing to copy.
    bool IO_CopyZones(int programIdx, int zoneIdx);
    // [main] Appends the clipboard's zones to group groupIdx. 0 on success, else the import's load
    // result; 4 when the clipboard holds no zones.
    int IO_PasteZones(int programIdx, int groupIdx);
    // [main] Copies the groups selected in the group editor, one image each. False when none is
    // selected or none could be exported.
    bool IO_CopyGroups(int programIdx);
    // [main] Adds each of the clipboard's groups to the instrument as a new group, with its zones
    // or without. 0 on success, else the first failing import's load result; 4 when the
    // clipboard holds no groups.
    int IO_PasteGroups(int programIdx, bool withSamples);
    // [main] Copies the segments of zone envelope envIdx (0..15) that lie in [start, start +
    // length) of the sample, their positions counted from start. False when the range holds none.
    bool IO_ZLECopyRange(int programIdx, int zoneIdx, int envIdx, int start, int length);
    // [main] Writes the clipboard's segments into the envelope from position on: they replace the
    // envelope's segments over the span they cover (and those closer to it than the minimum
    // spacing). False when the clipboard holds no segments or the envelope is not bound to a
    // modulator.
    bool IO_ZLEPaste(int programIdx, int zoneIdx, int envIdx, int position);
    // [main] Copies the zone's whole sample as a WAV file. False without a sample or when it
    // cannot be written.
    bool IO_CopyEditedSampleToClipBoard(int programIdx, int zoneIdx);
    // [main] Puts the clipboard's sample into the zone's sample at the wave edit selection: it
    // replaces a selection of one frame or more, else goes in before the selection cursor. A
    // clipboard sample of another bit depth or sample rate is pasted only when the user agrees
    // (its frames take the edited sample's format, unresampled). The pasted frames become the
    // selection; the edit is one undo step. True when pasted; false with nothing changed when the
    // clipboard holds no sample, the zone has none, the user declines or the edit fails (the
    // user is told of a failed edit). The editor passes false for flag, which changes nothing.
    bool IO_PasteToEditedSampleFromClipBoard(int programIdx, int zoneIdx, bool flag);

    // ---- wave edit selection ------------------------------------------------------------------
    // The zone's selection, in frames; 0 for a zone that does not exist.
    int IO_GetSelectionStart(int programIdx, int zoneIdx);
    int IO_GetSelectionLength(int programIdx, int zoneIdx);
    int IO_GetSelectionCursor(int programIdx, int zoneIdx);
    // [main] Set the selection start or the cursor, kept inside the zone's sample. With snap and
    // a grid on the zone the frame becomes the nearest slice position; nothing is written when the
    // zone has a grid but no slices.
    void IO_SetSelectionStart(int programIdx, int zoneIdx, int frames, bool snap);
    void IO_SetSelectionCursor(int programIdx, int zoneIdx, int frames, bool snap);
    // [main] Sets the selection length (the selection ends at the sample's end at the latest); with
    // snap and a grid the selection's end becomes the nearest slice position.
    void IO_SetSelectionLength(int programIdx, int zoneIdx, int frames, bool snap);

    // ---- export memory, program query and load after-care (exchange) ------------------------
    // True when slot program / 128 holds an instrument at position program % 128; false for
    // program indexes outside 0..8191.
    bool IO_ProgramActive(int program) const noexcept;
    // [control, target slot suspended] After a load into programIndex (slot x 128 + position; -1
    // the whole multi, isBank a whole slot; groupIndex >= 0 a group or zones read into an
    // existing instrument): note values and polyphony; per instrument the modulation repairs,
    // release-trigger envelopes, zone selection, reference zones, default key switch, mod class
    // ids, undo history (initUndo), script re-initialisation, skin, icon and background loading;
    // automation offsets and lookups, key-switch colours, ext-mod tables and the host
    // notifications. Returns 0.
    int LoadPatchAfterCare(int programIndex, bool isBank, int groupIndex, bool initUndo);

    // ---- load after-care, single-instrument files and undo (BEngineLoadAfterCare.cpp,
    // ---- BEngineSingleProgram.cpp, BEngineUndo.cpp) ------------------------------------------
    // The host-automation offset for an instrument about to be loaded into programIndex: for an
    // instrument (not isBank) the smallest offset of the other instruments of its slot; else, or
    // without such an instrument, one more than the largest host parameter number of the
    // instruments of every other occupied slot; 0 when there is none.
    std::uint32_t suggestAutomationIDUnwindBaseOffset(int programIndex, bool isBank) const;
    // [control] Recomputes the voice pool from the slots' voice limits (a single instrument's own
    // limit, a bank's slot limit), summed, clamped to the multi's limit and to
    // kMaxPolyphonyVoices, never below the initial pool. options: kPolyphonyMayShrink and
    // kPolyphonyMayGrow allow the directions (a pool shrinks only while the caller has stopped
    // the voices). A change runs under an engine suspension (immediate: voices are killed rather
    // than faded). checkChannels is accepted for the channel-buffer block, which keeps its size.
    static constexpr int kPolyphonyMayShrink = 1;
    static constexpr int kPolyphonyMayGrow = 2;
    static constexpr int kMaxPolyphonyVoices = 4096;
    void CheckOverallPolyphony(int options, bool immediate, bool checkChannels);
    // [control, slot suspended] Repairs of group groupIndex's modulation after a load: target
    // rows that no longer fit their modulator or effect go (a modulator left without rows with
    // them); cross-reference modulators are merged into the modulators they name; zone envelopes
    // bound to a slot without a zone-envelope modulator are released. The templates are rebuilt
    // when something changed. Missing instruments or groups: nothing.
    void CheckAllModTargetsAreValid(int programIndex, int groupIndex);
    void CheckAllModDependencies(int programIndex, int groupIndex);
    void CheckZLEAndExtModsAreSynced(int programIndex, int groupIndex);
    // [control] Deselects every zone of the instrument; unless zoneIndex names an empty user zone
    // and allowUserZone is off, selects it and makes it the master zone (its group the active one
    // with BOptions::mapEditAutoSelectGroups). A zone index outside the instrument: nothing.
    void IO_UISetZoneSelection(int programIndex, int zoneIndex, bool allowUserZone);
    // [control] Sets (mark) or clears the instrument's changed mark; flag asks the user interface
    // to show the change. Missing instruments: nothing.
    void IO_SetChangedMark(int programIndex, bool mark, bool flag);
    bool IO_ContainsChanges(int programIndex) const;
    // [control] Starts the undo history of programIndex from its current state (every
    // instrument of every slot, after dropping all histories, for -1). Nothing while undo is off
    // (BOptions::disableUndo, glueInfo.undoActive), while the undo buffer has no folder, or
    // while the undo command restores the instrument (its history stays).
    void InitUndoBuffer(int programIndex);
    // [control] Marks the instrument changed and, unless undo is off, stores its current state
    // as an undo step of kind `kind` with the identifiers a and b.
    void IO_SetUndoMark(int programIndex, int kind, int a, int b);
    // [control] Moves the instrument's undo position by step (negative undoes) and restores that
    // state. False, position and instrument unchanged, when undo is off, the position is out of
    // range or the stored state cannot be loaded.
    bool IO_Undo(int programIndex, int step);
    // [control] Writes the instrument at programIndex as a single-instrument file: a container
    // body whose preset item holds the instrument chunk, the slot's save settings and the
    // file-name table. The changed mark stays as it was. 0 written (a failed file save is not
    // reported), -1 when there is no instrument or the chunk tree cannot be written.
    int SaveSingleProgramSimple(int programIndex, const BFileName& file) const;
    // [control, takes the slot's suspension] Reads a single-instrument file back into
    // programIndex. The file is read into a fresh instrument, which replaces the old one only on
    // success; a file whose chunk data does not start with an instrument gives an empty one.
    // 0 loaded (after-care done, undo history restarted), -1 failed with the instrument (or the
    // empty program index) as it was.
    int LoadSingleProgramSimple(int programIndex, const BFileName& file);
    // Set by IO_Undo while it restores an instrument: the history it walks is kept.
    bool restoringFromUndo = false;
    // Frees the export memory file where BFileMem is complete.
    struct ExportMemDeleter {
        void operator()(BFileMem* file) const noexcept;
    };
    // [main] The memory file of the last zone or group export; made by the first export. Its
    // buffer is the exported block, valid until the next export or the engine's destruction.
    std::unique_ptr<BFileMem, ExportMemDeleter> exportMemFile;

    // ---- event pools and time-ordered queues (BEngineEventQueues.cpp) ----------------------
    // An entry of the merged queue: the queued record and the kind of queue it sits in.
    struct SortedEvent {
        void* event = nullptr;
        BEvent::eType type{};
    };
    // A program waiting for the next value of the controller whose pool holds the request.
    struct CCDeliveryRequest {
        std::int32_t program = -1;
    };

    // [audio] Take a record from the wait, note or release queue (appended) and give it the
    // creation values; null when the queue is full (the caller drops the event). The note's
    // group mask is left to its creator.
    BWaitEvent* InsertWaitEvent() noexcept;
    BNoteEvent* InsertNoteEvent() noexcept;
    BReleaseEvent* InsertReleaseEvent() noexcept;
    // [audio] The next engine-wide event id: positive, increasing until the counter wraps, then
    // from 1 again.
    std::int32_t NextEventId() noexcept;

    // [audio] The queues. Created at construction with the EngineConfig capacities; inserted
    // into, unlinked and merged only on the audio thread or inside synced jobs.
    BDoubleChainedArray<CCDeliveryRequest> ccDeliveryRequests[EngineConfig::kNumControllers];
    BDoubleChainedArray<BWaitEvent> waitEvents;
    BDoubleChainedArray<BNoteEvent> noteEvents;
    BDoubleChainedArray<BReleaseEvent> releaseEvents;
    BDoubleChainedArray<BControllerEvent> controllerEvents;
    BDoubleChainedArray<BUIControlEvent> uiControlEvents;
    BDoubleChainedArray<BUIUpdateEvent> uiUpdateEvents;
    BDoubleChainedArray<BMIDIInEvent> midiInEvents;
    BDoubleChainedArray<BPGSChangedEvent> pgsChangedEvents;
    BDoubleChainedArray<BListenerEvent> listenerEvents;
    BDoubleChainedArray<BAsyncOutEvent> asyncOutEvents;
    BDoubleChainedArray<BAudioInitEvent> audioInitEvents;
    // The merged, time-ordered queue.
    BDoubleChainedArray<SortedEvent> sortedEvents;
    // [audio] Last event id handed out.
    std::int32_t eventIdCounter = 0;
    // [audio] The playing voices. Capacity maxNumVoices; changed by the polyphony setting only
    // while the engine is suspended with all voices stopped (growing links through a synced job).
    BDoubleChainedArray<BVoice> voices;

    // ---- timed events (BEngineRunEvents.cpp, BEngineListenerEvents.cpp, BEngineSoftEvents.cpp,
    // BEngineNoteOff.cpp) ---------------------------------------------------------------------
    // [audio] The timed-event run of one sub-block of `frames` frames (at most
    // EngineConfig::kMaxBlockFrames), after the MIDI-in events: every due event of the queues is
    // merged into sortedEvents in time order (equal times by the slot that created it, -1 first,
    // then queue and arrival order) and handed to its handler; events that handlers create for
    // this sub-block are merged and handled in the same run. Events not due yet move one sub-block
    // closer; events of a suspended slot (and waits and releases while the engine is suspended)
    // stay as they are.
    void RunEvents(int frames);
    // [audio] Once per host block of `frames` frames, before its sub-blocks: the listener events
    // of the scripts' timers, beat ticks and transport starts and stops.
    void createListenerEvents(int frames);
    // [audio] Handles one UI-update event: the multi script of its slot, or every script of its
    // instrument in slot order, runs the UI-update callback (bypassed slots do not). Marks it
    // handled.
    void RunUIUpdateEvent(BUIUpdateEvent* event);
    // [audio] Retires a note event that is done: no counted voices, no hold and, with
    // afterRelease false, no longer sounding (flag bit 1), with afterRelease true only once flag
    // bit 0 is set. It leaves its instrument's note list and the note queue.
    void TryExtractNoteEvent(BNoteEvent* note, bool afterRelease);
    // [audio] A due release: the notes whose syncReleaseId names the released note get releases
    // of their own, merged in the same run.
    void InsertSyncNoteOffEvents(BReleaseEvent* release);
    // [audio] A due release of a note event: its key shows released, the scripts after the
    // note's slot no longer see the key held, the note stops sounding (flag bit 1), the release
    // callbacks run and, unless a script ignored the release, the note's voices that started by
    // the release frame are released (BEngineNoteOff.cpp). A note dispatched and without voices
    // is retired. Nothing while the note's slot is suspended (beyond the key display).
    void NoteOff(BReleaseEvent* release);

    // [control] Queues an on-screen keyboard message for the next sub-block: number 0..127 a note
    // (value > 0 velocity of a note-on, else minus the release velocity), 128 pitch bend
    // (-8192..8191), 129 modulation wheel, 130 program change. A negative channel takes the
    // slot's channel setting - 1 (not below 0); onlyThisProgram addresses programIdx alone.
    // A full table drops the message.
    void IO_InsertSoftEvent(int programIdx, int number, int value, bool onlyThisProgram, int channel);
    // [audio] After each sub-block's run: the queued on-screen keyboard messages become MIDI-in
    // events (time 0), handled by the next RunMIDIInEvents. A full MIDI-in pool drops them.
    void HandleSoftEvents();

    // One on-screen keyboard message. `number` marks the entry: -1 free, -2 being written by a
    // control thread, 0 or more ready. The writer fills the other fields before it publishes
    // the number (release), the audio thread reads them after it sees the number (acquire) and
    // frees the entry last.
    struct SoftEvent {
        std::int32_t channel = 0;
        std::atomic<std::int32_t> number{-1};
        std::int32_t value = 0;
        std::int32_t targetProgram = -1;
    };
    static constexpr int kNumSoftEvents = 256;
    SoftEvent softEvents[kNumSoftEvents];
    // Entries published minus entries freed: a writer adds after publishing, the audio thread
    // subtracts after freeing, so a block with nothing queued reads one counter instead of the
    // table (briefly negative when the audio thread frees an entry before its writer counts it).
    std::atomic<std::int32_t> softEventsQueued{0};

    // The transport as the listener and beat-wait code reads it. The instrument interface fills
    // it before each host block [audio]; positions are in beats.
    struct TransportState {
        bool playing = false;
        float tempo = 120.0f;
        double startPosition = 0.0; // at the start of the block
        double endPosition = 0.0;   // expected at its end
    };
    TransportState transport;
    // [audio] The playing flag of the previous host block, to see a start or stop.
    bool transportWasPlaying = false;

    // Kinds of listener registration (SignalListenerItem::signalType) and of the listener
    // events they create.
    enum ListenerKind : std::int32_t {
        kListenerTransportStart = 1,
        kListenerTransportStop = 2,
        kListenerTimer = 3,    // value: frames per tick
        kListenerBeatTicks = 4, // value: ticks per beat
    };

    // Test seam, null in the product: called with every entry of the sorted queue just before it
    // is dispatched, so tests see the dispatch order and can act as the note handler.
    using DispatchObserver = void (*)(void* context, const SortedEvent& entry);
    DispatchObserver dispatchObserver = nullptr;
    void* dispatchObserverContext = nullptr;
    // ---- end of timed events -------------------------------------------------------------------
    // ---- engine instance: process-wide state, render threads, teardown (BEngineInstance.cpp) --
    // Every live instance in construction order; guarded by s_bengineInstanceListLock (exclusive
    // while an instance joins or leaves, shared for walks over all instances).
    static inline std::vector<BEngine*> instList;
    static inline std::shared_mutex s_bengineInstanceListLock;
    // [main] Instances constructed and not yet destroyed. The first starts the process-wide
    // "Disk" and "BGLoading" threads, the last stops them.
    static inline std::int32_t instCounter = 0;
    // A render thread stores a marker here once it has locked its stack pages, so that happens
    // once per thread.
    static inline platform::ThreadLocalKey tlsKey;

    // [main, once before any engine exists] Creates tlsKey; 0 or the system's error number.
    static int InitializeTLS() noexcept;
    // [main] Nothing to prepare on this platform: threads get real-time scheduling on their own.
    static void MakeProcessImageRealtimeCapable() noexcept {}
    // [main] The stand-alone program's audio and MIDI settings dialog, run modally; nothing
    // without a stand-alone application (BEngineStandalone.cpp).
    static void ShowConfigDialogIfAvailable();
    // [main] Stores the stand-alone program's audio set-up and brings the engine to the device's
    // rate; nothing without a stand-alone application.
    static void StoreAudioMidiConfig();
    // [main] The about box over parent (an OV::UIA::WindowBase), modal: returns once it is closed.
    // Nothing with a null parent or without a stand-alone application.
    static void ShowAboutDialog(void* parent);
    // [main, destructor] Counts the instance out; the last one stops "BGLoading" and then "Disk".
    static void UnInitializeThreadsAndShlibs();
    // The preference domain suffix and the three-character product code; static texts.
    static const char* GetApplicationRegKey() noexcept;
    static const char* GetApplicationPID() noexcept;

    // A render worker: runs AuxProcessThreadProc(threadIndex) once it has been armed. Index 0 is
    // never started, the audio thread renders as index 0. Written by the main thread before the
    // thread starts; the worker only reads.
    class AuxProcessThread final : public OV::GP::Thread {
    public:
        BEngine* engine = nullptr;
        std::int32_t threadIndex = -1;
        std::atomic<std::int32_t> armed{0};

    protected:
        void run() override;
    };
    // One wake-up per render-thread index, each in its own cache line. A worker increments
    // waitCounter before it waits; a waker decrements it while it is 0 or more and posts once per
    // decrement, so a wake-up given to a busy worker stays pending.
    struct alignas(64) RenderWake {
        platform::Semaphore semaphore{0};
        std::atomic<std::int32_t> waitCounter{0};
    };
    static constexpr std::int32_t kWorkerModeLeave = 3;

    // [audio, control] Wakes render thread `index` 1..15 by the protocol above.
    void WakeRenderThread(int index) noexcept;
    // [main] Whether worker `index` has a running thread (ended by ShutdownEngine).
    bool HasAuxProcessThread(int index) const noexcept;
    // The name worker `index` was started with; empty when it has no thread.
    std::string AuxProcessThreadName(int index) const;
    platform::ThreadId AuxProcessThreadId(int index) const noexcept;
    // Workers inside their thread procedure right now (for shutdown checks).
    int RunningAuxProcessThreads() const noexcept { return m_runningWorkers.load(std::memory_order_acquire); }

    // [control] Re-creates the channel buffer block for maxNumChannels: two buffers of
    // kChannelBufferBytes per channel from BPoolMem::globalSampleObjPoolMem, zeroed. The block is
    // exchanged in a synced job and the old one freed after it; when the pool has no block (or
    // there is no pool) everything stays as it was.
    void MaxNumChannelsChanged();
    static constexpr std::size_t kChannelBufferBytes = 2112; // 2048 of channel data + a 64-byte tail
    static constexpr std::size_t kChannelBufferDataBytes = 2048;
    std::uint8_t* channelBufferBlock = nullptr;
    // [audio] Where AttachPCMChannelCaches starts its next search; advances by one per buffer.
    std::int32_t channelBuffersInUse = 0;

    // One listener registration of a script; the list is ordered by (program, scriptSlot,
    // signalType) as insertListenerItem places them. signalType holds the script parser's
    // signal kind.
    struct SignalListenerItem {
        std::int32_t program = 0;
        std::int32_t scriptSlot = 0;
        std::int32_t signalType = 0;
        std::int32_t value = 0;
        std::int64_t state = 0;
    };
    // [control] Called by the script parsers. insert keeps an existing triple (and its value);
    // change sets the value of the first item with the triple; delete removes every item of a
    // program's script slot.
    void insertListenerItem(int program, int scriptSlot, int signalType, int value);
    void deleteListenerItems(int program, int scriptSlot);
    void changeListenerPar(int program, int scriptSlot, int signalType, int value);
    const std::vector<SignalListenerItem>& listenerItems() const noexcept { return m_listenerItems; }

    // Flags the user interface polls. updateHostDisplay is a plain flag of the main thread;
    // mustUpdateAutomationBrowser is set by scripts and reset by the browser view, so atomic.
    void setUpdateHostDisplay() noexcept { updateHostDisplay = true; }
    bool fetchUpdateHostDisplay() noexcept;
    void doUpdateAutomationInHostAfterScriptChange() noexcept;
    bool checkAndResetMustUpdateAutomationBrowser() noexcept;
    bool updateHostDisplay = false;
    std::atomic<std::int32_t> mustUpdateAutomationBrowser{0};
    bool automationChangedByScript = false;

    // [control] Follows a change of maxNumVoices: the voice pool grows (the new slots linked in a
    // synced job) or shrinks (the caller has stopped the voices), then the voice-object pool is
    // re-sized. BDsp sizes the per-thread group reminders first.
    void MaxNumVoicesChanged() override;

    // The voices' sound objects come from this pool, so voices never allocate. One arena of at
    // least kMinVoiceObjectPoolBytes, exchanged in a synced job when the need changes. No lock:
    // only the audio side and synced jobs allocate from it.
    using VoiceObjectPool = BPoolMemInstance<PMThreadSync::None>;
    static constexpr std::size_t kMinVoiceObjectPoolBytes = 1048576;
    VoiceObjectPool* GetVoiceObjectPool() const noexcept { return m_voiceObjectPool.get(); }
    // The pool size the loaded multi asks for: per slot with an instrument or a bank,
    // trunc(1.2 x largest group object size) times the slot's voice limit; at least
    // kMinVoiceObjectPoolBytes, in whole 64-byte units.
    std::size_t VoiceObjectPoolBytesNeeded() const;

    // The engine pool memory: the script parsers of every thread take their variables, controls
    // and strings from it, under its spin lock. One fixed arena.
    static constexpr std::size_t kEnginePoolBytes = 16777216;
    BPoolMem& GetEnginePoolMem() noexcept { return m_enginePoolMem; }
    // The pool of the script variables' strings and cells (the engine pool above): spin-locked,
    // so that a string growing on the audio thread never waits on a mutex.
    BPoolMem* GetScriptPool() noexcept { return &m_enginePoolMem; }

    // The render block, zero-filled at construction: a scratch area, then one BProcessData per
    // render-thread index whose first int32 holds that index. From BPoolMem::globalPoolMem; from
    // the general heap when that pool has no room (or there is none), so a render thread always
    // finds its record.
    static constexpr std::size_t kRenderAreaBytes = 65536;
    std::uint8_t* GetRenderArea() const noexcept { return m_renderArea; }
    bool RenderBlockFromPool() const noexcept { return m_renderBlockPool != nullptr; }

    // The FFT resources of the morph filter (BFFTW_Engine), planned on a task of its own while
    // the engine is constructed when glueInfo asks for it; the constructor waits for the task.
    // Null without planning, or when no memory could be had.
    BFFTW_Engine* GetFFTWEngine() const noexcept { return m_fftwEngine; }

    // The files the patch being loaded misses or finds changed (BMissingSamples.h), cleared at
    // the start of a load. The loader and the search dialog share it under missingSamplesMutex
    // and hand over through the two semaphores.
    BMissingSamples& GetMissingSamples() noexcept { return m_missingSamples; }
    const BMissingSamples& GetMissingSamples() const noexcept { return m_missingSamples; }
    platform::RecursiveMutex missingSamplesMutex;
    platform::Semaphore missingSamplesRequest{0};
    platform::Semaphore missingSamplesAnswer{0};

    // ---- instrument interface (BEngineInstrumentQueries.cpp, BEngineSongTempo.cpp; the
    // instrument BInstrument.h overrides the virtual ones) ---------------------------------------
    // The number of outputs the engine defines.
    static constexpr int GetNumOutputsAsDefined() noexcept { return kMaxOutputChannels; }
    // [any thread] Reports a value (0..1) of host parameter `parameter` (below 512) to the host
    // interface, framed as `action` says: the touch first for a beginning or a whole gesture,
    // the release last for an ending or a whole gesture. Nothing without a host interface.
    virtual void SendHostAutomation(std::uint16_t parameter, float value, HostAutomationAction action,
                                    OV::AB::eThread thread);
    // [control] Whether the host interface watches the processing load; the engine only keeps
    // the flag.
    virtual void EnableABOverloadDetection(bool enable);
    // Whether the engine's progress dialogs are shown; the dialogs interface decides whether one
    // can be.
    virtual bool GetShowProgressDialog();
    // [any thread] The processing load in percent; 0 without a host interface.
    virtual float IO_GetCPUUsage();
    // [control] The name of the instrument at slot program / 128, position program % 128; the
    // caller names an existing instrument ("" otherwise). The flag changes nothing.
    std::string IO_GetProgramName(int program, bool flag) const;
    // [host threads] The display name of a parameter: the property table's for tags 1..480
    // ("unknown" for other tags outside the script-control ranges), a script control's name for
    // a script-control tag (object = script slot 0..4), "<error>" for the tags between the
    // ranges and for a control index of -1.
    std::string IO_GetParameterName(BParTag tag, int program, int object, int generic);
    // [host threads] Range, default and unit label of a parameter in natural units (script
    // controls: their own range and default, no label).
    void IO_GetParameterProps(BParTag tag, int program, float& minimum, float& maximum, float& defaultValue,
                              std::string& label);
    // One output bus as the host sees it, from the output partitions of the multi.
    struct ABBusProperty {
        std::int32_t numChannels = 0;
        bool assigned = false;
        std::string name = "<error>";
    };
    // [control] Partitions of 1..8 channels are one bus each, wider ones one mono bus per
    // channel; the buses after the last partition in use are unassigned mono buses. Channels
    // beyond GetNumOutputsAsDefined() are cut off.
    void GetABBusProperties(int bus, ABBusProperty& property) const;
    // [audio] Tells the tempo-synchronised objects of the multi that the song tempo changed.
    void SongTempoChanged();
    // Calls of SongTempoChanged (relaxed; read by the user interface and tests).
    std::atomic<std::uint32_t> songTempoChanges{0};

    // ---- group templates (BGroup::UpdateTemplates) ----
    // Counter lock of the group template builders: a builder increments it and, when it was
    // above 0, undoes that, pauses and retries; the audio thread only tries it once per block.
    std::atomic<std::int32_t> templateLock{0};
    // Set by a builder that changed values only: the audio thread brings every playing voice up
    // to date with its group's templates at its next block in which it gets the lock.
    std::atomic<bool> voiceRefresh{false};
    // Serial of the next template object built (machines, effects and modulators alike).
    std::atomic<std::int32_t> objectSerialCounter{0};
    std::int32_t NextObjectSerial() noexcept { return objectSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
    // ---- end of group templates ----

    // The transport of the current sub-block, as the instrument hands it on [audio]. Ticks run
    // 0..kTicksPerBeat-1; all zero while the transport does not run.
    static constexpr std::int32_t kTicksPerBeat = 240000;
    struct TransportRecord {
        std::int32_t startBeat = 0;
        std::int32_t startTick = 0;
        double startPosition = 0.0;
        std::int32_t endBeat = 0;
        std::int32_t endTick = 0;
        double endPosition = 0.0;
        std::uint32_t frames = 0;
        double framesPerBeat = 0.0;
    };
    TransportRecord transportRecord;
    // The song tempo in beats per minute, as the host's transport last reported it (its master
    // clock's, or the external tempo while that is followed); 0 until the first report. Written
    // [audio] by DoSyncTempo, read [any thread] through IO_GetMasterTempo by template rebuilds.
    std::atomic<float> songTempo{0.0f};
    // [audio] Sub-blocks of the last host block (1 unless it was split).
    std::uint32_t numSubBlocks = 1;
    // [host parameter threads] Bit p set: host parameter p changed (1024 bits).
    std::atomic<std::uint32_t> hostAutomationMask[32] = {};
    // Whether the host interface's overload detection is on (EnableABOverloadDetection).
    bool hostOverloadDetection = false;
    // [control] Rendering to disk (true) or in real time; the next block takes it.
    void IO_SetOfflineProcessingMode(bool offline) noexcept { offlineProcessing = offline; }
    // ---- end of instrument interface -------------------------------------------------------

    // ---- defaults (BEngineDefaults.cpp) ----
    // [main] Once per instance, when the host first asks for the output buses: takes the
    // output-configuration file name, loads the default multi and the default output
    // configuration and names the multi "New (default)". Later calls do nothing.
    void InitDefaults(const char* outputConfigurationFileName);
    // [main] Loads the default multi file; when it is missing or cannot be read the current multi
    // is saved there instead. A file of the format before version 2 is saved again in the current one.
    void LoadDefaultMulti();
    // [main] The default multi file: the default-files folder + "tessora_def.otm".
    BFileName GetDefaultMultiFileName() const;
    // [main] Loads the default multi file as a multi (LoadPatch, silent); false when the name is
    // not a plain file that exists or the load fails.
    bool LoadDefaultMulti(bool deferSampleLoading);
    // [main] Saves the whole multi to the default multi file (SavePatch, without progress dialog),
    // patch only or with its samples; false when the save fails (the old file stays).
    bool SaveDefaultMulti(bool patchOnly);
    bool defaultsInitialised = false;
    bool defaultMultiLoaded = false;

    // ---- preview (BEnginePreview.cpp) ----
    enum PreviewState : std::int32_t {
        kPreviewIdle = 0,
        kPreviewLoaded = 1,
        kPreviewPlaying = 2,
        kPreviewStartRequested = 3,
        kPreviewStartRequestedAgain = 4,
        kPreviewStopRequested = 5,
    };
    // [main] Asks a playing preview to stop; with wait until it has. Nothing while the engine is
    // suspended.
    void IO_StopPreview(bool wait);
    // [main] Releases a preview sample that is loaded but not playing (state 1 to 0).
    void IO_ClearPreviewSample();
    // [audio] Answers the preview requests now (HandlePreviewVoice); the stop jobs call it.
    void HandlePreviewRequests() noexcept;
    // The zone the preview sample plays through; its sample is previewSample.
    std::unique_ptr<BZone> previewZone;
    BSample* previewSample = nullptr;
    std::atomic<std::int32_t> previewState{kPreviewIdle};
    // 2^(-BOptions::previewVolume / 600): the option holds hundredths of a dB of attenuation.
    // Written by IO_SetPreviewVolume [control] while the audio thread reads it.
    std::atomic<float> previewGain{1.0f};
    float metronomeVolume = 0.0f;

    // ---- patch chunks to and from memory (BEnginePatchMem.cpp) ----
    // [control] Writes the whole multi (programIdx -1) to the stream as a container body: the
    // root item, an item 'OVSD' 117 and under it the compressed multi preset ('OVT4' 3), whose
    // chunk holds the chunk tree with its file-name table and whose header item the patch
    // header. Another index writes that one instrument as an instrument preset. False, with
    // nothing written to the stream, when the chunk tree cannot be written or the repository
    // cannot be saved.
    bool SavePatchMem(int programIdx, OV::GP::Stream& stream);
    // [control, host's thread] Recalls a whole multi from a host project's stream: a container
    // body, or a preset chunk holding a patch file image as older host chunks do. False at once
    // without the dialogs object. The engine is suspended, background loading held back and the
    // pool kept from freeing samples for the whole call; every case ends with the after-care.
    // True when it loaded or when the user cancelled the missing-sample dialog (nothing read, the
    // multi kept). False after a failure, with the multi removed; its message is posted to the
    // GUI thread (never shown here), none for a user abort or a stream holding nothing (container
    // result 5). silent: no progress dialog.
    bool LoadPatchMem(OV::GP::Stream& stream, bool silent);
    // [control] Loads a patch file image (222-byte header and chunk tree) into the multi; only
    // with the dialogs object. Holds the loading flag, suspends background loading and the engine
    // for the whole load and restores them whatever happens; errors are shown to the user
    // (queued to the GUI thread), never returned.
    void LoadPatchMemInt(const void* data, int bytes);
    // [control] The load behind LoadPatchMem and LoadPatchMemInt, dialogs object or not: a
    // SER::eSerResult code (0 loaded, 1 declined by the user, from 2 on failed and shown).
    int LoadPatchImage(const void* data, int bytes);
    // [control] The same for the located preset of a loaded repository: its chunk read as a
    // container body, or as a patch file image when it holds one.
    int LoadPatchImage(BOVSRepository& repository);
    // [control] The guarded load of one of the two: an image when `container` is null.
    int LoadPatchBody(const void* data, int bytes, BOVSRepository* container);
    // [control, loading guards held by the caller] Reads the located preset of `container` (or
    // the image when it is null) into the multi. The SER code; `text` the error's own text;
    // `declined` set (code 0, nothing read) when the user cancelled the missing-sample dialog.
    // silent: no progress dialog.
    int ReadPatchBody(const void* data, int bytes, BOVSRepository* container, bool silent, std::string& text,
                      bool& declined);
    // [main] Before a host project save (BEngineVolatileSamples.cpp): false when the instrument
    // (all for -1) holds no volatile sample. Otherwise asks whether to re-save them; on Yes and a
    // chosen folder the volatile samples of all slots are written there and the zones play the
    // copies (false). No, a cancelled or empty folder choice or a failed rewrite: true, skip them.
    bool NeedSkipVolatileSamples(int programIdx);
    // [control] Empties the multi: timer events off and the engine suspended for the whole run,
    // events discarded, the multi reset to its defaults with the default output configuration
    // (BEngineReset.cpp). Returns 0.
    int IO_RemoveBank();

    // ---- library tools (BLibraryPacker.cpp, BEngineBatch.cpp) ------------------------------------
    // Set while a tool loads through a missing-sample set it prepared: loads then neither clear
    // the set nor ask, and resolve the references it names through it.
    bool keepMissingSamplesOnLoad = false;
    // The engine's library packer, made with the engine.
    packaging::BLibraryPacker& GetLibraryPacker() noexcept { return *m_libraryPacker; }
    // Batch re-save and its result codes: 0 nothing done (no dialogs), 1 samples are missing,
    // 2 cancelled, 3 done, 4 a file's reference table is unreadable.
    enum BatchReSaveResult : int { kBatchMissing = 1, kBatchCancelled = 2, kBatchDone = 3, kBatchUnreadable = 4 };
    // [main] Loads every instrument, bank and multi file below folder and saves it in place,
    // letting the user locate missing samples first. flag goes to every save.
    int IO_BatchReSave(const BFileName& folder, bool flag);
    // [main] One phase of a re-save run (0 checking, then re-saving; 1 re-saving); files is
    // filled in phase 0 and reused in phase 1. progress may be null.
    int BatchReSave(const BFileName& folder, bool flag, QGLProgressDialogFrontend* progress,
                    std::vector<BFileName>& files, int phase);
    // [main] Saves every instrument, bank and multi file below source below destination with
    // copies of its samples, IR samples and wallpapers, and writes a log there. 0 no errors,
    // 1 errors, 2 aborted by the user.
    int IO_BatchCollect(const BFileName& source, const BFileName& destination, bool compress, bool mirror);
    // [main] The collect run; progress and log may be null.
    int BatchCollect(const BFileName& source, const BFileName& destination, QGLProgressDialogFrontend* progress,
                     bool compress, bool mirror, std::FILE* log);
    // [control] The instrument whose snapshot stands for the host's preset (BEngineSnapshots.cpp):
    // the only instrument of the only filled slot, active and saved to a file that exists;
    // -1 otherwise.
    int IO_GetOPIPresetProgramIdx() const;
    // [control] Packs the snapshot of the instrument at programIdx, named `name`, as the preset
    // item of a snapshot file directly below the repository's root (BEngineSnapshots.cpp). False
    // without that instrument, when it has never been saved to a file that exists, or when the
    // chunk tree cannot be written.
    bool IO_PackSnapshotChunk(int programIdx, BOVSRepository& repository, const std::string& name);
    // [control] Loads a preset the host hands back (BEngineSnapshots.cpp): a snapshot file into
    // the instrument of slot 0 (loading the instrument it was made from first when slot 0 holds
    // another), any other file as a patch in place of the multi. 4 for a snapshot file or while
    // another such load runs; otherwise the result of LoadPatch.
    int loadOVSPreset(const BFileName& fileName);
    // [main] Keeps the form manager; a patch the host handed over before the editor existed is
    // loaded now and its block freed.
    void InitFormManager(BFormManager* manager);
    // [control] Loads the deferred patch block, when one is held and the dialogs object exists.
    void LoadDeferredPatch();
    // [control] The message of the multi's scripts shown in the editor: at most
    // kMaxScriptMessage characters of text (the rest is cut), flagged as new (scriptMessageNew).
    static constexpr std::size_t kMaxScriptMessage = 255;
    void IO_SetScriptMessage(const std::string& text)
    {
        scriptMessage.assign(text, 0, kMaxScriptMessage);
        scriptMessageNew.store(true, std::memory_order_release);
    }
    // [loader] Searches the engine's missing-sample set afresh from the context, lets the user
    // resolve what is missing (CheckMissingSamples of the dialogs object, which answers 0 without
    // a user interface) and writes the resolutions back into the context; builds the library
    // cache files the search found missing (BEngineMissingSamples.cpp). False when the user
    // cancelled, before anything was written back.
    bool checkMissingSamples(SER::ReadContext& context);
    // The progress-dialog body that builds those cache files; returns 0.
    static int OTCCallback(QGLProgressDialogFrontend* frontend, void* data);

    // Open patch loads: a load that runs another one inside it (a converted file, a preset that
    // loads its instrument) keeps the engine marked until the outer one ends. getChunk answers
    // false meanwhile.
    std::atomic<int> loadingPatch{0};
    bool IsLoadingPatch() const noexcept { return loadingPatch.load(std::memory_order_acquire) > 0; }
    // Marks the engine as loading a patch for its lifetime; nests.
    class PatchLoadingScope {
    public:
        explicit PatchLoadingScope(BEngine& engine) noexcept : m_engine(engine) { m_engine.loadingPatch.fetch_add(1); }
        ~PatchLoadingScope() { m_engine.loadingPatch.fetch_sub(1); }
        PatchLoadingScope(const PatchLoadingScope&) = delete;
        PatchLoadingScope& operator=(const PatchLoadingScope&) = delete;

    private:
        BEngine& m_engine;
    };
    // A plain patch image that arrives before the dialogs object (engineDialogs, below) exists
    // waits here: the first one handed over; empty when none.
    std::vector<unsigned char> deferredPatch;
    // Set when the multi changed while no form manager could refresh the editor.
    bool uiRefreshPending = false;
    // Set while loadOVSPreset runs: a second call at the same time is refused.
    bool ovsPresetLoading = false;
    std::string scriptMessage;
    // ---- end of patch chunks to and from memory ----

    // ---- edit jobs of the engine commands (BEngineEditJobs.cpp) ----
    // Each command prepares on its own thread what may allocate, lets one synced job exchange it
    // or set its flags between two audio blocks, and frees what came back afterwards. The static
    // forms take the job manager of their own: null applies the edit at once (an instrument no
    // audio thread reaches yet).
    //
    // [control] Group groupIdx of the program at programIdx (ignored when negative or not below
    // the group count): its mute byte, then every group's effective mute (not solo while any group
    // of the program is soloed, else mute).
    void IO_SetGroupAudioMute(int programIdx, int groupIdx, bool mute);
    static void SetGroupAudioMute(BProgram& program, int groupIdx, bool mute, SyncedThreadingJobManager* jobs);
    // [control] As mute for the solo byte; with BOptions::soloMode 0 every other group's solo
    // is cleared.
    void IO_SetGroupAudioSolo(int programIdx, int groupIdx, bool solo);
    static void SetGroupAudioSolo(BProgram& program, int groupIdx, bool solo, SyncedThreadingJobManager* jobs);
    // [control] The name of modulator modIdx of a group (0..15 internal, 16 and above external
    // counted from 16), or with targetIdx 0 or more (below the modulator's target count) the name
    // of that target row. False for anything missing or out of range. Names are truncated to the
    // modulator's fixed name size, so the job copies into memory that exists.
    bool IO_SetModName(int programIdx, int groupIdx, int modIdx, int targetIdx, const char* name);
    // [control] Exchanges level envelope g (0..15) of zone zoneIdx with edited, every field but
    // the update byte: the zone's envelope is marked updated (1), edited keeps its own mark and
    // leaves holding the zone's old envelope for the caller to free. False for a missing zone or
    // a bad g.
    bool ExchangeZoneLevelEnv(int programIdx, int zoneIdx, int g, BZoneLevelEnv& edited);
    static bool ExchangeZoneLevelEnv(BZone& zone, int g, BZoneLevelEnv& edited, SyncedThreadingJobManager* jobs);
    // [control] The envelope editor's template: the envelope being edited and the envelope slot
    // of the zone it belongs to. CommitTemplateZLE exchanges it into the zone; the template then
    // holds the zone's previous envelope.
    std::unique_ptr<BZoneLevelEnv> zleTemplate;
    int zleTemplateSlot = -1;
    bool CommitTemplateZLE(int programIdx, int zoneIdx);
    // The script-side zone setters' helpers.
    struct AsyncHelpers {
        // Keeps a zone's key or velocity range consistent after a change of parameter `kind`:
        // kinds 1 and 3 clamp high (to 0..127, 1..127) and pull low down to it, kinds 2 and 4
        // clamp low (0..127, 1..127) and push high up to it; then the fades are fitted so they
        // never add up to more than the width high - low + 1: high fade first for kinds 1, 3, 6
        // and 8, low fade first for 2, 4, 7 and 9. Other kinds change nothing. 16-bit
        // arithmetic, as the zone stores the values.
        static void FixZoneRange(int kind, std::int16_t& low, std::int16_t& high, std::int16_t& lowFade,
                                 std::int16_t& highFade) noexcept;
        // The main-thread work of set_zone_par, set_loop_par, set_sample and the sample
        // detections (or at once in the init callback); each returns the status reported to the
        // script.
        static bool SetZonePar(BEngine& engine, int programIdx, int zoneId, int par, const BParVal& value);
        static bool SetLoopPar(BEngine& engine, int programIdx, int zoneId, int loop, int par, const BParVal& value);
        static bool SetSample(BEngine& engine, int programIdx, int zoneId, const char* path);
        // The zone arguments are the zones' unique ids, found again when the work runs. The
        // detection (tags 513..519) writes its result, or the invalid value of its kind, into
        // variable resultVariable (element `extra` of an array) of the script in scriptSlot.
        static bool RunMIRDetection(BEngine& engine, int tag, int programIdx, int scriptSlot, int extra, int zoneId,
                                    int resultVariable, int line);
    };
    // ---- end of edit jobs ----

    // ---- creation-tool link ----
    // The tool's schemas and services are not part of this program yet: every accessor answers
    // none.
    const ov::moldari::tessora_instrument::InstrumentTypes* instrumentTypes() const noexcept { return nullptr; }
    const ov::moldari::tessora_designer::DesignerTypes* designerTypes() const noexcept { return nullptr; }
    ov::moldari::DeveloperServices* developerServices() const noexcept { return m_developerServices; }
    // The creation-tool services the engine answers through; null while there are none.
    void setDeveloperServices(ov::moldari::DeveloperServices* services) noexcept { m_developerServices = services; }
    ov::moldari::tessora_instrument::InstrumentServer* moldariInstrumentServer() const noexcept { return nullptr; }

    // ---- dispensable files and folders (BDispensable.cpp) ----
    // [main] The temporary files and folders listed in "auto.odl" in the application-data folder
    // and deleted at the program's next start or end; no engine instance needed. kind is one of
    // BDispensableList::Kind (0 file, 1 folder with its contents, 2 empty folder). A registration
    // whose list cannot be written is lost without notice. The clean-up deletes only plain files
    // and real folders that the list names by an absolute path reached without links, keeps the
    // record of whatever it could not delete, and deletes the list when nothing remains or when
    // deleteListAlways is set (the application's start).
    static void AddDispensibleFileOrFolder(const BFileName& path, short kind);
    static void RemoveDispensibleFileOrFolder(const BFileName& path);
    static void CleanUpDispensibleFilesAndFolders(bool deleteListAlways);
    // ---- end of dispensable files and folders ----

    // ---- sample exchange and the waveform cache (BEngineExchangeSample.cpp) ----
    // [control] Switches zone zoneIdx of instrument programIdx to `file` (SetSample with the
    // audio loaded at once; checkLoops is passed on). Live, with the engine's job manager, when
    // tryLive is set, the group is no slice machine and the file's channel count (mono counted
    // as stereo) is the group's voice channel count; otherwise with the engine (programIdx below
    // -127) or the slot suspended and the window's timers paused. On success the zone's
    // reference measure becomes 4/4 over as many bars (1, 2, 4, ...) as bring the tempo to 70 or
    // more, and a slice-machine zone gets the fixed grid. 0, or -1 (reported to the user as
    // "ERROR: could not exchange sample!") for a bad index or a failed load.
    int IO_ExchangeSample(int programIdx, int zoneIdx, const BFileName& file, bool checkLoops, bool tryLive);
    // The waveform the editor asked for last (filled by IO_GetWaveFormEx), with the identity of
    // that request; -1 when empty. Guarded by critSect.
    struct WaveFormCache {
        std::vector<float> data;
        std::int32_t size = 0;
        std::int32_t id = -1;
    };
    WaveFormCache waveFormCache;
    // The engine's critical section: guards waveFormCache.
    platform::RecursiveMutex critSect;
    // [control] Empties waveFormCache under critSect: a zone's sample file changed.
    void ClearWaveFormCache();
    // ---- end of sample exchange and the waveform cache ----

    // ---- resource monitor and shared small members (BEngineResourceCommands.cpp,
    //      BEngineSharedMembers.cpp) ----
    // [main] Recompiles and restarts the scripts of the instrument at programIdx; nothing for a
    // negative index or an empty program. Until the compiler exists this marks every script slot
    // for recompilation and releases the keys the scripts saw pressed, under the slot's
    // suspension; scriptResets counts the resets that reached an instrument.
    void IO_ResetScripts(int programIdx);
    // [main or loader] Points the instrument's resource monitor at its resource work folder.
    void IO_UpdateResourceMonitor(int programIdx);
    std::atomic<std::uint32_t> scriptResets{0};
    // [any] The stand-alone application (glueInfo.hostKind 1) tunes by BOptions::masterTune, any
    // other host by the multi's master tune.
    float GetMasterTune() const noexcept override;
    // ---- sampler source fetch (BDspSampler.cpp) ----
    float GetRenderSampleRate() const noexcept override { return sampleRate; }
    // ---- end of sampler source fetch ----
    // Bit (slot % 32) of word (slot / 32): slots whose purged samples a note touched since the
    // user interface last looked. [audio] PurgedSampleTouched sets bits; [main]
    // TakePurgedSampleTouched reads and clears one slot's bit. Relaxed atomic words, so that the
    // two threads never race on a plain word; the audio side stays lock-free.
    std::atomic<std::uint32_t> purgedSampleSlots[2] = {};
    bool TakePurgedSampleTouched(int slot) noexcept;
    // ---- end of resource monitor and shared small members ----

    // ---- fields -----------------------------------------------------------------------------
    // [audio] Incremented by Process at the start of every block; read by the LevelInformation
    // meters on the main thread. Relaxed: it orders nothing, a stale value shifts a reading by a
    // block.
    std::atomic<std::uint32_t> blockCounter{0};
    // Group output meters (one per voice channel, sized at construction) and effect read-outs,
    // sized by the engine before rendering starts.
    std::vector<BLevelInformation> groupOutputLevels;
    std::vector<BLevelInformation> effectLevels;

    // The real-time pool of instruments, vectors and lookup tables (BPoolMem::globalPoolMem).
    BPoolMem* poolMem = nullptr;
    // [audio] The device sample rate.
    float sampleRate = 44100.0f;
    int blockSize = 512;
    // [audio] Milliseconds of one block at the current rate and size.
    double blockDurationMS = 512.0 * 1000.0 / 44100.0;
    // Shared by all instruments for the lock-free hand-over of their note-on tables; owned.
    OV::GP::SharedAudioObjectSync* sharedObjectSync = nullptr;
    // Owned; runs structural edits between audio blocks.
    std::unique_ptr<SyncedThreadingJobManager> jobManager;
    // Owned; one parse at a time.
    std::unique_ptr<ModScanner> modScanner;
    // Owned; one name at a time.
    std::unique_ptr<ScriptSymbolIDScanner> scriptSymbolIDScanner;
    // Owned; one parse at a time.
    std::unique_ptr<MIDIScanner> scriptScanner;
    // Help texts of script-defined controls of all instruments.
    std::vector<BScriptControlHelp> scriptControlHelpStrings;
    // The main window's form manager (UI timers are paused through it); null without a UI.
    BFormManager* formManager = nullptr;
    // The multi; owned, built by CreateBank, cleared by ShutdownEngine, deleted with the engine.
    BBank* bank = nullptr;

    // The fade state: a suspension that waits for the audio thread's fade sets kFading, the
    // next block ramps its output to zero and moves on to kSuspended (BEngineProcess.cpp), in
    // which blocks render nothing.
    enum ProcessingState : int { kRunning = 0, kFading = 1, kSuspended = 2 };
    // Nesting count of SuspendEngine (atomic increments and decrements only; the outermost
    // suspension raises it inside its job, the resume lowers it inside a job).
    std::atomic<int> suspendCount{0};
    std::atomic<int> processingState{kRunning};
    // [audio] Largest total latency of all instruments, frames (CalculateOverallLatency).
    std::int32_t instrumentLatency = 0;
    // Set by the main window while it replaces the instrument of a slot.
    bool instrumentReplacing = false;
    bool cpuProfiling = false;
    bool offlineProcessing = false;
    // Largest sound-object size of all groups (GroupObjSizeChanging), bytes.
    std::uint32_t voiceObjectSize = 0;
    // Whether the last outermost SuspendEngine asked for the preloads to be completed.
    bool lastStopImmediate = false;

    // ---- voice dispatch and start (BEngineNoteDispatch.cpp, BEngineVoiceSetup.cpp,
    // BEngineVoiceLimits.cpp) -------------------------------------------------------------------
    // [audio] Starts one voice of zone zoneIdx of instrument programIdx for `event` (whose note and
    // velocity are those of the zone already). rootNote / rootVelocity: the note and velocity of
    // the note the event was derived from, -1 unless the event took its own from the zone. True
    // when a voice was started; otherwise nothing of it is left in the pool, lists or counts.
    bool DispatchVoice(int programIdx, int zoneIdx, BNoteEvent* event, int rootNote, int rootVelocity);
    // [audio] Attaches the caches, copies the group's templates, counts the voice (engine, slot,
    // instrument, group, voice group, bus) and activates it. False when the templates could not
    // be copied or the slot rejects playback; the counts are as before then.
    bool StartVoice(BVoice* voice);
    // [audio] Enforces the voice limits after a voice started.
    void LimitVoices(BVoice* voice);
    // [audio, script callbacks] The slots a MIDI message on channel index `channel` reaches,
    // ascending, into slots (kNumSlots entries).
    void GetSlotsAffected(int channel, int& count, int* slots);
    // [audio, script callbacks] The groups of the instrument that have a zone for the note (all
    // zones for a negative note) and velocity (any for a negative one), are targetGroup (any for a
    // negative one) and listen on the channel by their own setting; ascending, without repeats,
    // into groups (one entry per group of the instrument).
    void GetGroupsAffected(int programIdx, int channel, int note, int velocity, int targetGroup, int& count,
                           int* groups);
    // [audio] The newest voice of the group, null when there is none.
    BVoice* GetNewestVoice(int programIdx, int groupIdx) override;
    // [audio] Whether the group is the active group of the instrument open in the editor.
    bool GroupBeingEdited(int programIdx, int groupIdx) override;
    // [audio] Re-binds and restarts the voice's playback machine. The machines' analysis binding
    // comes with them: for now the machine copy is reset.
    void ResetMachine(BGroup* group, BVoice* voice) override;
    // [audio] Binds the morph filters of a new voice to their impulse responses. The morph filter
    // object comes with the spectral morph filter; until then there is nothing to bind.
    void SetDYX_IR_NewVoice(BVoice* voice);
    // [audio] Routes the voice to output id `output` (see BGroup::output): 128..1023 and output
    // channels that are not active become 0; a voice routed by the instrument (-1) starts later
    // by the largest bus latency, one routed to an output channel also by the insert and main
    // chains' latencies (BEngineScriptEvents.cpp).
    void SetVoiceOutput(BVoice* voice, int output) noexcept;
    // [audio] Hands back the channel buffers of the voice's previous start; then, when the voice
    // has a sample, resets its PCM cache (BVoice::ownPCMCache, then voice->pcmCache) and gives it
    // a first and a second buffer per sample channel from the channel buffer block; buffers the
    // block has no free one for stay null.
    void AttachPCMChannelCaches(BVoice* voice) noexcept;
    // [audio] The pool a voice takes its template copies from: the voice-object pool; null
    // while there is none, and the voice is then refused (never the locked real-time pool).
    BPoolMem* VoiceTemplatePool() const noexcept;
    // [audio] Gives the voice's template block back and empties its slots. A block of a
    // voice-object pool that has since been replaced is only dropped: it went with that pool.
    void ReleaseVoiceObjects(BVoice* voice) noexcept;
    // [audio] A note reached a zone whose sample has no audio loaded; counted in
    // purgedSampleTouches and marked in the slot's bit of purgedSampleSlots.
    void PurgedSampleTouched(int slot) noexcept;

    // The random modulation sources: a linear congruential step of the seed, and the seed's low 23
    // bits as the mantissa of a float in [1, 2), moved to [0, 1) and [-1, 1).
    static std::uint32_t NextRandomSeed(std::uint32_t seed) noexcept { return seed * 196314165u + 907633515u; }
    static float RandomUnipolar(std::uint32_t seed) noexcept;
    static float RandomBipolar(std::uint32_t seed) noexcept;

    // [audio] Seed of the random modulation sources.
    std::uint32_t randomSeed = 0x1234567u;
    // [audio] Per note: its age (set to -(start frame) at the note-on, advanced per block; read by
    // scripts) and the release-trigger counter (reset by scripts, advanced per block).
    std::int32_t noteAge[128] = {};
    float releaseTriggerCounters[128] = {};
    // [audio] Zones already played by the current note-less (or velocity-less) event.
    std::bitset<98304> dispatchedZones;
    // [audio] Playing voices of the engine and of each program index (slots count theirs in
    // BProgramContainer::activeVoices).
    std::int32_t numPlayingVoices = 0;
    std::int32_t programPlayingVoices[kNumProgramIndexes] = {};
    // [audio] Voices of a slot copying their templates right now; a template rebuild of the slot
    // waits for 0.
    std::atomic<std::int32_t> templateUseCount[kNumSlots] = {};
    // [audio] Notes that reached zones without audio; read by the user interface.
    std::atomic<std::uint32_t> purgedSampleTouches{0};
    // The preview voice (none until the preview plays through a voice), and the preview's
    // pending sample that a starting preview voice clears.
    BVoice* previewVoice = nullptr;
    BSample* previewPendingSample = nullptr;

private:
    // The preset load of the older text formats (BEnginePresets.cpp).
    int LoadTextPreset(const BFileName& file, int programIdx, int groupIdx, int index, int busNumber, int location);

    // Returns the voice records' template blocks to the real-time pool before the voice pool goes
    // (declared after `voices`, so it is destroyed first).
    struct VoiceObjectBlocks {
        BEngine* engine;
        ~VoiceObjectBlocks();
    };
    VoiceObjectBlocks m_voiceObjectBlocks{this};
    // ---- end of voice dispatch and start ---------------------------------------------------------

public:
    // ---- audio block processing (BEngineProcess.cpp) -----------------------------------------
    // Written by Process on the audio thread unless a line says otherwise; the UI reads the
    // figures without a lock (a stale value shows one block late).
    static constexpr std::int32_t kStackLockMarker = 1072038308;
    static constexpr std::size_t kLockedStackBytes = 65536;
    static constexpr std::int32_t kOverloadWarmupFrames = 7500;
    static constexpr int kNumModulationTargets = 225;
    static constexpr int kModulatedValuesPerTarget = 16;
    static constexpr int kNumModulatedValues = kNumModulationTargets * kModulatedValuesPerTarget; // 3600
    static constexpr int kNumScriptUIRequests = 16;

    // Render threads that take part in the voice phase: one per four queued voices, at most
    // the CPUs in use.
    static int RenderThreadsFor(int cpusInUse, int queuedVoices) noexcept
    {
        const int byVoices = queuedVoices / 4;
        return cpusInUse < byVoices ? cpusInUse : byVoices;
    }

    // [control] The mute and solo of a slot; the next block fades out the voices of the slots
    // that fell silent.
    void IO_MuteSlot(int slot, bool mute);
    void IO_SoloSlot(int slot, bool solo);
    // [control] Whether a CPU overload ended voices since the last call; clears the flag.
    bool IO_CPUOverloadDetected() noexcept;
    // [control] The UI's reading of a modulated value (target 0..224, object 0..15), counted
    // down once per read; false when the renderer wrote nothing new since.
    bool IO_GetModulatedValueFromTarget(int target, int objectIndex, float& value) noexcept;

    // [written by the caller of Process] Frames of the host block already produced.
    std::int32_t outputFrameOffset = 0;
    // The block length for the job time-out (the rendering one is blockLength).
    std::int32_t jobTimeoutBlockLength = 0;
    // Largest block length seen, at most EngineConfig::kMaxBlockFrames.
    std::int64_t maxBlockLength = 0;
    // Blocks since start, stays at 16.
    std::int32_t blockCount = 0;
    // The audio thread (its scheduling is audioThreadSchedProperties).
    platform::ThreadId audioThreadId;
    // The block tick counter: raised to 1 at the start of every block; a suspension resets it
    // and polls it [control, audio].
    std::atomic<std::int32_t> processCalled{0};
    // The processing-active flag: set by every block, cleared when the host stops audio and by
    // a suspension that found no block within about 2 s.
    std::atomic<bool> processingStarted{false};
    // [control sets] Signalled and cleared by the next block.
    std::atomic<OV::GP::HEvent*> oneShotEvent{nullptr};
    // 1 / rate, for the rate it was computed for; milliseconds per frame.
    double inverseSampleRate = 1.0 / 44100.0;
    float inverseSampleRateFor = 44100.0f;
    double msPerFrame = 1000.0 / 44100.0;
    // Signalled when a block has faded out for a suspension (kFading to kSuspended); created
    // with the engine, so that the audio thread only signals it.
    struct CreatedEvent : OV::GP::HEvent {
        CreatedEvent() { create(); }
    };
    CreatedEvent suspendFadeDone;
    // offlineProcessing as this block took it.
    bool offlineThisBlock = false;
    // [control sets] A slot's mute or solo changed.
    std::atomic<bool> muteSoloChanged{false};
    // CPU-overload protection.
    std::int32_t overloadWarmupCounter = 0;
    double voiceRenderCost = 0.0;      // ms per frame
    double otherProcessingCost = 0.0;  // ms per frame, smoothed
    std::atomic<bool> overloadDetected{false};
    // (The voices it killed are counted in statOverloadKills.)
    // Render threads of the last voice phase (1: the audio thread alone).
    std::int32_t lastVoicePhaseThreads = 0;
    // Frames since each key's last note-on (the milliseconds are releaseTriggerCounters).
    std::int32_t releaseTriggerFrames[128] = {};
    // Frames and seconds this instance has run.
    std::uint32_t runningFrames = 0;
    double runningSeconds = 0.0;
    // Modulated values for display: the renderer writes bank 0, the block copies the updated
    // entries to bank 1, the UI reads bank 1 (IO_GetModulatedValueFromTarget).
    struct ModulatedValue {
        std::atomic<float> value{0.0f};
        std::atomic<std::uint16_t> updates{0};
    };
    ModulatedValue modulatedValues[2][kNumModulatedValues];
    // ---- reference tone and metronome (BEngineTone.cpp) ----
    // Two master tones over the instruments, into output partition 0: a sine at BOptions::refTone
    // tuned with the master tune, and a click on every beat of the running master clock
    // (accented on the first beat of a bar). The audio thread owns every field below except the
    // switches, which the IO_ commands change inside a synchronised job, and ticksToShow, which
    // the user interface counts down.
    //
    // [main] Switch a tone; the body runs as a synchronised job (directly while no audio thread
    // runs) and copies the option volume into the engine's smoothed volume.
    void IO_SetRefToneState(bool on);
    void IO_SetMetronomeState(bool on);
    // [main] Consumes one of the ticks a click leaves for the beat indicator: true while any are
    // left.
    bool IO_PingMetronome() noexcept;
    // [audio] Writes both tones for a block of `frames` frames; the first tone written overwrites
    // partition 0 when `overwrite` (the partition carried nothing this block), else all add.
    virtual void PlayMasterTones(bool overwrite, std::int64_t frames);
    // [stopped] Forces both tones to recompute their coefficients (a new sample rate).
    void ResetMasterTonePitch() noexcept;
    static constexpr float kToneCoefficientUnset = -1000.0f;
    bool referenceToneOn = false;
    bool metronomeOn = false;
    // Reference-tone oscillator (sine in s, cosine in c) and the note and tune w was made for.
    float refToneS = 0.0f;
    float refToneC = 1.0f;
    float refToneW = 0.0f;
    std::int32_t refToneNote = -1;
    float refToneTune = 0.0f;
    float refToneVolume = 0.0f;
    // Metronome oscillator; the smoothed volume is metronomeVolume (preview block above).
    float metronomeS = 0.0f;
    float metronomeC = 1.0f;
    float metronomeW = 0.0f;
    float metronomeWNormal = kToneCoefficientUnset;
    float metronomeWAccent = kToneCoefficientUnset;
    float metronomeAmplitude = 0.0f;
    float metronomeDecrement = 0.0f;
    // Further blocks in which the metronome still writes (a click's tail over one host block).
    std::int32_t metronomeTail = 0;
    std::atomic<std::int16_t> ticksToShow{0};
    // [audio] The master clock's meter, set by the instrument interface per host block.
    std::uint32_t masterBeatsPerBar = 4;
    std::uint32_t masterBeatUnit = 4;
    // ---- end of reference tone and metronome ----
    // A script UI-callback request, claimed by the block that turns it into a UI-control event.
    struct ScriptUIRequest {
        std::atomic<std::int32_t> claim{0};
        std::atomic<bool> handledByJob{false};
        std::int32_t program = -1;
        std::uint64_t controlRef = 0;
        std::int32_t index = 0;
        std::int32_t value1 = 0;
        std::int32_t value2 = 0;
        bool flag = false;
    };
    ScriptUIRequest scriptUIRequests[kNumScriptUIRequests];
    // The script UI-update request of one instrument.
    struct ScriptUIUpdateRequest {
        std::atomic<std::int32_t> claim{0};
        std::int32_t program = -1;
    };
    ScriptUIUpdateRequest scriptUIUpdateRequest;

private:
    // Steps of Process, in their order.
    void silenceRoutedHostChannels(float** hostChannels, int frames) noexcept;
    // Whether it killed voices: the stop walk after it then runs.
    bool checkCPUOverload(int frames) noexcept;
    void prepareAndRenderVoices(int frames, double blockMs) noexcept;
    // occupiedSlots: bit s set for slot s of a kind other than empty, read at the block's start.
    void handleSlotPhase(double blockMs, std::uint64_t occupiedSlots) noexcept;
    // HandleSlots over the slots of `candidates` (bit s for slot s) only: the slot phase names
    // the ones it marked to do, every other slot being done already or null.
    void handleSlots(int thread, std::uint64_t candidates);
    // The engine or host output channels (128 of each) a block wrote, one bit each: the steps
    // after the partitions visit only those, and the marks stay in registers rather than in
    // flags that are stored a byte at a time and read back eight at a time.
    struct OutputChannelMask {
        static constexpr int kWords = kMaxOutputChannels / 64;
        std::uint64_t words[kWords] = {};
        void Set(int c) noexcept { words[c / 64] |= std::uint64_t{1} << (c % 64); }
        bool Test(int c) const noexcept { return (words[c / 64] >> (c % 64) & 1u) != 0; }
    };
    void processOutputPartitions(int frames, OutputChannelMask& engineWritten) noexcept;
    void applyPartitionGain(int partition, int first, int channels, int frames) noexcept;
    int copyToHost(float** hostChannels, int frames, const OutputChannelMask& engineWritten,
                   OutputChannelMask& hostWritten) noexcept;
    void applyMasterVolume(float** hostChannels, int frames, const OutputChannelMask& hostWritten, int numWritten) noexcept;
    // Replaces every infinity and NaN of the written host channels by 0; false when it found one.
    bool cleanHostChannels(float** hostChannels, int frames, const OutputChannelMask& hostWritten) noexcept;
    // ---- end of audio block processing -------------------------------------------------------

private:
    // [control] Creates every event queue and the voice pool (construction).
    void allocEventQueues();
    void updateBlockDuration() noexcept;
    // Whether an instrument is selected for editing (CPUProfilingEnabled with any false).
    bool profilingEditedProgram() const noexcept;
    // [audio] Adds delta to the voice count of the bus a group output feeds (see StartVoice).
    void countBusVoice(int programIdx, int groupOutputId, int delta) noexcept;
    std::int32_t* scriptFlagsFor(int programIdx) noexcept;
    int asyncIndexFor(int programIdx) const noexcept;

    struct alignas(64) ScratchRamp {
        float values[EngineConfig::kMaxBlockFrames];
    };
    std::unique_ptr<ScratchRamp[]> m_scratchRamps;
    // Into the render block (allocRenderBlock), one per render-thread index.
    BProcessData* m_processData = nullptr;
    std::atomic<bool> m_schedPropertiesKnown{false};
    std::atomic<bool> m_asyncParChanged[kNumSlots + 1] = {};
    // ---- voice limits, stealing and release (BEngineVoiceLimits.cpp, BEngineNoteOff.cpp,
    // BEngineStopVoice.cpp, BEnginePreview.cpp) ------------------------------------------------
public:
    // [audio] Chooses a victim among the playing voices (state playing or fading in) by the
    // limit's kill mode and kills it. Without a new voice only a whole-engine search runs (the
    // overload protection); with one, same group together with same voice group or whole engine
    // finds nothing, and so does a kill mode outside 0..4. True when a voice was killed.
    bool FindAndKillVoice(BVoice* newVoice, const BVoiceLimit& limit, bool sameVoiceGroup = false,
                          bool wholeEngine = false, bool sameGroup = false);
    // [audio] Kills a voice: unless it is ending it fades out over msFadeTime with end after
    // fade; below 1 ms a voice that has rendered frames fades over 1 ms, one that has not is
    // silenced at once. With showReleased its note shows released on the keyboard.
    void KillVoice(BVoice* voice, int msFadeTime, bool showReleased) noexcept;
    // [audio] A faded stop of the voice over fadeMs from frame startOffset of its block on, after
    // which it ends (state fading out, end after fade, the renderer's stop request).
    void BeginFadedStop(BVoice* voice, float fadeMs, std::int32_t startOffset) noexcept;
    // [audio] Releases a voice that cannot wait for the block processing (no sample or its audio
    // not loaded): the key is released, a loop until release ends, the machine is told and,
    // unless the voice is ending, it fades out over 10 ms from its release position and ends.
    void ReleaseVoiceNow(BVoice* voice, std::uint32_t releaseFrame) noexcept;
    // [audio] Takes an ended voice out of every list and count and returns it to the pool; the
    // preview voice only ends the preview (state 1).
    void StopVoice(BVoice* voice);
    // [audio] Takes a voice out of its instrument's, group's and note event's lists (their voice
    // counts drop by one).
    void UnlinkVoice(BVoice* voice) noexcept;
    // [control] Fades out the voices of slot (all slots for -1) whose samples are being purged and
    // waits (at most 8 s) until none is left.
    void fadeOutAllPurgedVoices(int slot);
    // [audio] Starts and stops the sample preview voice; once per sub-block, before the soft
    // events.
    void HandlePreviewVoice();
    // [audio] Gives back what a streamed voice still has requested from the disk thread.
    void FreePendingDFDSegments(BVoice* voice) noexcept;
    // Signalled while the voice pool is empty: set when the last voice leaves, reset when a
    // voice starts as the only one.
    struct NoVoicesEvent {
        NoVoicesEvent() { event.create(); event.signal(); }
        OV::GP::HEvent event;
    };
    NoVoicesEvent noVoices;
    // The preview voice plays previewSample from previewStart to previewEnd (a non-positive
    // offset from its end) into output previewOutput; with previewLoopSet the loop
    // previewLoopIndex of the preview zone. A tempo-synced preview (state 4) plays through
    // previewTimeMachine, when there is one. Written by the editor before it requests a start.
    std::int32_t previewStart = 0;
    std::int32_t previewEnd = 0;
    std::int32_t previewOutput = -1;
    bool previewLoopSet = false;
    std::int32_t previewLoopIndex = 0;
    BSoundObj* previewTimeMachine = nullptr;

    // ---- small engine operations for the user interface and the voice code ----
    // Per engine instance, as IO_GetInstanceStats lists them.
    struct InstanceStats {
        float cpuUsage = 0.0f;
        float peakLoad = 0.0f;
        std::int32_t playingVoices = 0;
        std::int32_t dfdErrors = 0;
        std::int32_t overloadKills = 0;
        std::int32_t blockSize = 0;
        std::int32_t pendingNotes = 0;
        std::int32_t pendingControllers = 0;
    };
    // [audio] Whether the voice feeds the group level display: a voice of the shown instrument's
    // edited group while that instrument's group level display is on.
    bool VoiceContributesToGroupOutLevels(const BVoice* voice) const noexcept override;
    // [control] Shows the low-memory warning of background loading and counts a change of the
    // sample pool's memory use.
    void IO_PanicUnloadMessageBox();
    // [control] Puts one record per engine instance at the front of `list`, under the shared
    // lock of the instance list; with reset the peaks, streaming errors and overload kills of
    // every instance go back to 0.
    static void IO_GetInstanceStats(std::vector<InstanceStats>& list, bool reset);
    // [control] Playing voices: index -1 the engine's; per program the program index 0..8191,
    // else the slot 0..63; 0 outside.
    int IO_GetNumVoicesPlaying(int index, bool perProgram) const noexcept;
    // [control] The last table position that target `target` of modulator `mod` of that group read
    // in the first playing voice that has it (a synchronised job); -1 when no voice has it.
    float IO_GetModTableInVal(int program, int group, int mod, int target);
    // [audio] The walk IO_GetModTableInVal runs.
    float GetModTableInVal(int program, int group, int mod, int target) const noexcept;
    // [audio] The value target `target` has for `voice` before any modulation, in the units its
    // consumer reads from the modulation buffer: a constant, or the setting of the modulated
    // parameter in the templates of the voice's group (effect slot objIdx for effect targets,
    // modulator objIdx for modulator targets and the slot intensities 207..222). Reads the
    // templates only: no lock, no allocation; a missing group, slot or object gives the
    // target's fall-back (0 unless the target names another). BEngineModDefaults.cpp.
    float ModGetDefaultValue(const BVoice* voice, BModTargetBase::eTarget target, short objIdx) const;
    // [control] The queued events of type 1, 2, 4, 5, 6 or 11 (BEvent::eType); 0 for others.
    int IO_GetNumEventsPending(int type) const noexcept;
    // [control] Engine instances of the process.
    static int IO_GetInstanceCount() noexcept;
    // Figures IO_GetInstanceStats reports: written by the block processing, read and reset from
    // control threads, hence relaxed atomics.
    std::atomic<float> statCPUUsage{0.0f};
    std::atomic<float> statPeakLoad{0.0f};
    std::atomic<std::int32_t> statDFDErrors{0};
    std::atomic<std::int32_t> statOverloadKills{0};
    // [audio writes, any thread reads] Blocks in which the output stage found an infinity or NaN
    // on its way to the host and wrote silence in its place.
    std::atomic<std::uint32_t> statNonFiniteOutputBlocks{0};
    // Changes of the sample pool's memory use that the user interface has not shown yet.
    std::atomic<std::uint32_t> samplePoolMemoryChanges{0};

    // ---- background loading, purging and the dialogs interface (BBackgroundLoading*.cpp,
    // BEngineDialogs.cpp) -----------------------------------------------------------------------
    // Memory ran out while loading in the background: the loader takes no work until the main
    // window's frame timer has shown the warning and cleared both flags (the second is set while
    // the warning shows, so it shows once).
    static inline std::atomic<bool> s_bMemoryFullError{false};
    static inline std::atomic<bool> s_bSolvingBackgroundLoadingMemoryError{false};
    // About this many bytes are unloaded by one panic unload, over all engine instances.
    static constexpr double kPanicUnloadBudgetBytes = 100000000.0;
    // [loader, control] Frees memory by purging zones of every engine instance, instrument by
    // instrument, until about kPanicUnloadBudgetBytes were unloaded; each instance is suspended
    // meanwhile. Zones marked panic-exempt and samples not loaded are skipped. Returns the bytes
    // unloaded.
    static double IO_PanicUnload();
    // The user interface's dialogs; a harmless default (which still runs guarded jobs) until the
    // interface attaches its own. Not owned.
    BEngineDialogs* engineDialogs = nullptr;
    BEngineDialogs& GetEngineDialogs() noexcept;
    // ---- end of background loading, purging and the dialogs interface -----------------------

private:

public:
    // ---- voice rendering across worker threads (BEngineRender.cpp) ---------------------------
    // A block runs at most two parallel phases, voices then slots. The audio thread alone fills
    // the render stack (outside the phases, so with plain stores) and sets the worker mode, then
    // wakes workers 1..n-1 and takes part as thread 0; it never blocks but spins on the voices'
    // done marks and the slots' handling states. Each render thread writes only its own copy of
    // every mixing buffer, its own time stamp, phase times and process data.
    // [audio, workers] Pops and renders voices until the render stack is empty; thread < 0: the
    // audio thread as the only consumer.
    void RenderVoices(int thread);
    // [audio, workers] Renders one voice of the current block on render thread `thread`.
    void RenderVoice(BVoice* voice, int thread, bool& firstVoice);
    // [audio] Releases a voice at the frame offset of its termination countdown.
    void DoTerminateVoice(BVoice* voice);
    // [audio] Wakes render workers 1 .. count-1 for the phase the worker mode names.
    void WakeAuxProcessThreads(int count);

    static constexpr std::int32_t kWorkerModeRenderVoices = 1;
    static constexpr std::int32_t kWorkerModeHandleSlots = 2;
    static constexpr std::uint64_t kRenderStackAddressMask = (std::uint64_t{1} << 48) - 1;
    // [audio, outside the voice phase] Puts a voice on top of the render stack.
    void PushRenderVoice(BVoice* voice) noexcept;
    bool RenderStackEmpty() const noexcept
    {
        return (renderStack.load(std::memory_order_acquire) & kRenderStackAddressMask) == 0;
    }
    // [audio] The phase the woken workers run (kWorkerModeRenderVoices, kWorkerModeHandleSlots).
    void SetWorkerMode(std::int32_t mode) noexcept { m_workerMode.store(mode, std::memory_order_release); }
    // [audio, workers] The voice's done mark: set last by RenderVoice, cleared by Process before
    // the voice phase; the audio thread spins on it.
    static bool IsVoiceRendered(const BVoice& voice) noexcept;
    static void SetVoiceRendered(BVoice& voice, bool done) noexcept;
    // [audio, workers] Once per thread (marked under tlsKey): touches the 64 KiB of stack below
    // the caller and locks them in memory, when page locking is available.
    static void LockRenderThreadStack() noexcept;
    // [audio] Spins until every worker woken for a phase has left it. The audio thread's parallel
    // calls (RenderVoices(0), HandleSlots(0)) end with it: a worker still popping or scanning the
    // slots after the last done mark would race the next block's pushes and the edits that run
    // between blocks.
    void WaitForAuxProcessThreads() noexcept;

    // Top voice (lower 48 bits) and a tag that every pop increments (upper 16 bits), so that a
    // stale compare-and-swap of a slow thread cannot succeed on a reused top.
    std::atomic<std::uint64_t> renderStack{0};
    // Each render thread's clock as its voices see it: BDsp::renderTimeStamps.
    // Per render thread: phase times (ms) and load figures; its sample clock is the thread's
    // renderTimeStamps entry.
    struct RenderThreadTiming {
        double voiceStart = 0.0;
        double voiceEnd = 0.0;
        double slotStart = 0.0;
        double slotEnd = 0.0;
        float load = 0.0f;
        float peakLoad = 0.0f;
    };
    RenderThreadTiming threadTiming[EngineConfig::kMaxRenderThreads];
    // [audio] Frames of the current block (rendering); written by Process before the phases.
    std::int64_t blockLength = 0;
    // The block's duration in ms, doubled while workers take part in a phase; effects and voices
    // divide their measured CPU time by it.
    double cpuLoadDenominator = 512.0 * 1000.0 / 44100.0;
    // [audio] The audio thread's scheduling, recorded by Process before it sets
    // m_schedPropertiesKnown; each worker copies it onto itself after its first wake-up.
    BThreadSchedProperites audioThreadSchedProperties;
    // [audio, workers; read by the UI] Play position of the previewed sample or of the edited
    // zone: the smallest position a voice that plays it reached this block, -1 none (Process
    // resets it per block; render threads lower it through std::atomic_ref).
    std::int32_t previewPlayPosition = -1;

private:
    // [audio, workers] The CPU-load denominator in force, never 0.
    double loadDenominator() const noexcept;
    // [audio, control] WakeRenderThread's protocol; false when the worker still had a wake-up
    // pending (nothing posted).
    bool wakeRenderThread(int index) noexcept;
    // Wake-ups given for a phase whose worker has not left the phase yet; the worker counts it
    // down after its phase times are written.
    std::atomic<std::int32_t> m_phaseWorkers{0};
    // [audio, workers] Adds dt to a raw CPU figure that several render threads may grow at once
    // (negative: unset, dt replaces it).
    static void addRawCPU(float& figure, double dt) noexcept;
    // ---- end of voice rendering ----------------------------------------------------------------

    // ---- audio block processing (BEngineProcess.cpp) -----------------------------------------
    // (Process and FinishThreadSyncing are public, under block processing.)

    // Asynchronous script statements: the main thread's executor.
    AsyncTspStatementHandler m_asyncTspStatementHandler;

    // Engine instance (BEngineInstance.cpp).
    void startAuxProcessThreads();
    void stopAuxProcessThreads() noexcept;
    void registerInstance();
    void unregisterInstance() noexcept;
    RenderWake m_renderWake[EngineConfig::kMaxRenderThreads];
    AuxProcessThread m_auxThreads[EngineConfig::kMaxRenderThreads];
    std::atomic<std::int32_t> m_workerMode{0};
    std::atomic<std::int32_t> m_runningWorkers{0};
    bool m_shutDown = false;
    bool m_instanceMemoryLocked = false;
    std::vector<SignalListenerItem> m_listenerItems;
    void allocRenderBlock();
    void freeRenderBlock() noexcept;
    // [main] ShutdownEngine's preview step: a loaded preview sample is released.
    void releasePreviewOnShutdown();
    std::unique_ptr<VoiceObjectPool> m_voiceObjectPool;
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> m_enginePoolMem;
    std::uint8_t* m_renderArea = nullptr;
    BPoolMem* m_renderBlockPool = nullptr;
    BMissingSamples m_missingSamples;
    std::unique_ptr<packaging::BLibraryPacker> m_libraryPacker;
    ov::moldari::DeveloperServices* m_developerServices = nullptr;
    // [the planning task] Takes the FFT engine's block and plans it; [destructor] destroys both.
    void planFFTs();
    void freeFFTs() noexcept;
    BFFTW_Engine* m_fftwEngine = nullptr;
    BPoolMem* m_fftwEnginePool = nullptr;

    // Where the audio thread alone renders a block of up to kMaxAheadFrames: a windowed-sinc
    // reader runs one of several kernels chosen by the voice's pitch, with kernel rows per step,
    // and voices of different kernels and steps in turn pushed each other's code and rows, and
    // the voice path's code, out of the caches every block (9-tap voices at 64 frames: 9-16 % of
    // their time). So the source blocks of a run of such voices are fetched first, in the order
    // of their kernels and steps, each into an area of its own; the voices then render in the
    // stack's order from those areas (GetBlockSampler skips their fetch), so every sum keeps its
    // order and its bits. Written by the audio thread only.
    static constexpr int kMaxAheadFrames = 128;
    static constexpr int kMaxAheadVoices = 256;
    static constexpr int kAheadFloats = 16384;
    // The fetch order of the first kKeptRuns runs of a block is kept with their keys, and taken
    // again while they repeat (sorting every block cost more than a fifth of the gain at 16
    // voices).
    static constexpr int kKeptRuns = 4;
    struct AheadVoice {
        BVoice* voice;
        float* channels[2];
        bool read;
    };
    // Laid out in BDsp::FetchAheadArea, whose zeros are its first state.
    struct AheadRuns {
        float frames[kAheadFloats];
        AheadVoice voices[kMaxAheadVoices];
        // Per run: the kernel and step each voice's reader kept from its last block, in the
        // stack's order, and the fetch order; the last entry serves runs past the kept ones.
        std::uint64_t keys[kKeptRuns + 1][kMaxAheadVoices];
        std::uint16_t order[kKeptRuns + 1][kMaxAheadVoices];
        std::int32_t counts[kKeptRuns + 1];
    };
    static_assert(sizeof(AheadRuns) <= kFetchAheadBytes && std::is_trivial_v<AheadRuns>);
    // [audio] Whether the voice's sampler fetch may run before the voice's modulators: a sinc
    // voice of a resident sample, without machine, effects, followers, zone envelopes or
    // modulation of what the fetch reads (pitch, loop, sample start).
    bool fetchesAhead(const BVoice& voice, int blockFrames) noexcept;
    // [audio] RenderVoices on the audio thread alone for a block whose top voices fetch ahead.
    void renderFetchingAhead(int frames);
};
