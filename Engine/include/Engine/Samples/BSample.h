#pragma once
// BSample: one sample file in memory: its header information (BSampleSettings), the flag word the
// loaders and the memory accounting use, its audio as stored in the file (raw, addressed in
// 512-frame blocks through GetBlock and the PCM caches) and as planar 32-bit floats for the
// readers that take whole channels. Samples belong to the process-wide BSamplePool, which counts
// the zones that refer to them; a zone never owns its sample. Created, loaded and unloaded on
// control and loading threads under the pool's lock; voices read the audio ([audio]) while the
// sample is referenced and IsAudioLoaded says so: the loader writes every field of the audio
// first and publishes it by one release store (audioLoaded), an unload withdraws it before the
// data goes. The auxiliary PCM cache and mapped file are process-wide and guarded by
// auxPCMCacheCritSect.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BHeapMem.h"
#include "Core/BString.h"
#include "Engine/Samples/BEnrichedSampleMetaInfo.h"
#include "Engine/Voice/BFractionalPos.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSampleEnums.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Samples/BSampleOverview.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Serialization/BSerializable.h"
#include "platform/RecursiveMutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace OV::GP {
class CriticalSection;
}

struct BComplex {
    float re;
    float im;
};

struct BProcessData;
struct BWindowedSinc;
class BFilter4PoleHP;
class BFFTW_Engine;
class BSample;
class BSamplePoolItem;
class BSampleRMSCache;
class SyncedThreadingJobManager;


class BSample : public SER::BSerializable, public BSampleEnums {
public:
    // Bits of the flag word. Whether the audio is loaded is not among them: that is audioLoaded,
    // the word that publishes the audio to the audio side.
    static constexpr std::uint32_t kFlagCountedInPass = 1u << 1;
    static constexpr std::uint32_t kFlagCountedForInstrument = 1u << 3;
    static constexpr std::uint32_t kFlagHeaderRead = 0x200;    // header information taken over
    static constexpr std::uint32_t kFlagEditedCopy = 0x400;
    static constexpr std::uint32_t kFlagBaseCyclesValid = 0x2000;  // tone and time machines
    static constexpr std::uint32_t kFlagPitchMarksFirst = 0x4000;  // variants 0..4: 0x4000..0x40000
    static constexpr std::uint32_t kFlagLoadedOnce = 0x80000;      // kept when the audio is unloaded
    static constexpr std::uint32_t kFlagWavetablesValid = 0x100000; // wavetable oscillator
    static constexpr int kNumPitchMarkVariants = 5;
    // Analysis records: record 1 base cycles, records 2..6 the pitch marks of variants 0..4;
    // record 0 has no reader and is kept with the others.
    static constexpr int kNumAnalysisRecords = 7;
    static constexpr int kBaseCyclesRecord = 1;
    static constexpr int kFirstPitchMarksRecord = 2;

    // The sample's data as a memory-server worker maps it into this process.
    struct VMMapInfo {
        void* mappedAddress = nullptr; // set once the data is mapped into this process
        int length = 0;                // bytes; held data stays below 2 GiB
        std::int64_t fileOffset = 0;   // 64-bit: the range may lie beyond 2 GiB of a long file
        std::uint32_t memoryEntryPort = 0;
        BString path;
        bool mapped = false;
        int serverIndex = 0; // 0..15
        std::uint64_t blockHandle = 0; // as the worker returns it
        // [loading] Asks the memory-server workers for `length` bytes at `fileOffset` of `path`;
        // true and the mapping recorded when one holds them (BSampleMemoryServer.cpp).
        bool DoFMap(const BString& osPath, std::int64_t fileOffsetInFile, int byteLength);

        // ---- memory-server client (BSampleMemoryServer.cpp) ----
        // [loading] Unmaps the data and tells its worker to drop the block (keeping its copy unless
        // in automatic mode); nothing when not mapped.
        void DoFUnMap();
        // [main, at start-up before any sample loads] Connects to the sixteen workers, starting the
        // missing ones, or switches the memory server off for the run.
        static void Initialize();
        // [main, at shut-down after every sample is gone] Detaches from every connected worker.
        static void UnInitialize();
        // [loading] Pages that all connected workers hold.
        static int GetTotalAllocSizeAllServers();
        static inline std::uint32_t systemPageSize = 0; // set by Initialize while the option is on
        // For tests only: the folder of the worker and monitor programs instead of the
        // executable's. Empty restores the executable's folder.
        static void SetProgramFolderForTesting(const char* folder);
        // ---- end of memory-server client ----
    };

    // One streaming segment: a run of 512-frame blocks mapped from the sample's file while voices
    // need it. Requests, mapping and the schedule stack belong to the streaming engine; here the
    // segments are only laid out.
    struct DFDSegment {
        DFDSegment* nextScheduled = nullptr;
        std::atomic<int> refCount{0};
        BSample* sample = nullptr;
        const void* mappedAddress = nullptr;
        std::int64_t mappedLength = 0;
        std::atomic<int> scheduled{0};
        double requestTimeMs = 0.0;
        double budgetMs = 0.0;
        int firstBlock = 0;
        int numBlocks = 0;
        bool resident = false; // the preload range in memory: never requested, mapped or unmapped
    };
    static constexpr int kMaxChannels = 64;

    // Block modes of GetBlock.
    enum BlockMode : int {
        kBlockForVoice = 0,    // a voice's cache, with a process context
        kBlockResident = 1,    // the data held by this sample
        kBlockForAuxCache = 2, // a cache without a process context (the auxiliary PCM cache)
    };

    // A format of kFormatUnknown is taken from the name's virtual extension.
    explicit BSample(const BFileName& name, eFormat fileFormat = kFormatUnknown);
    BSample(const BSample&) = delete;
    BSample& operator=(const BSample&) = delete;
    ~BSample() override;

    // Chunk body: the editable-copy flag and the name the copy was made from.
    static constexpr std::uint16_t kChunkId = 0x2A;
    static constexpr std::uint16_t kStructVersion = 0x10;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // No item for a plain sample; the pool's items return themselves.
    virtual BSamplePoolItem* GetSamplePoolItem() { return nullptr; }

    // Frames of audio; with blockRounded, block-coded data counts whole 512-frame blocks.
    int GetNumFrames(bool blockRounded) const noexcept;
    // GetNumFrames, 0 for a null sample.
    static int GetNumFramesChecked(const BSample* sample, bool blockRounded) noexcept;

    // [control] Flags, edit source and analysis records cleared; settings back to their default.
    void Clear();
    // [control, pool locked] Reads the audio of `file`, opened and positioned at the sample's
    // first byte; the header is read first when the settings do not hold it. Sets the
    // loaded-once flag and, after everything else, publishes the audio (IsAudioLoaded). 0 or a
    // Result code.
    int DoLoadAudio(BFile& file);
    // While one lives on a thread, loads there that would read the whole audio of a plain WAV or
    // AIFF sample file holding all of it (not streamed, not through the memory server) leave the
    // audio on the disk: the sample keeps its header, records in fullSize what the audio takes
    // once loaded, and has no audio until something loads it. For the batch tools, which load
    // instruments only to save them again, with byte copies of their sample files or none at
    // all. Every other load on the thread, and every load on other threads, is as usual.
    class ScopedAudioLeftUnread {
    public:
        ScopedAudioLeftUnread() noexcept;
        ~ScopedAudioLeftUnread();
        ScopedAudioLeftUnread(const ScopedAudioLeftUnread&) = delete;
        ScopedAudioLeftUnread& operator=(const ScopedAudioLeftUnread&) = delete;
    };
    // [control, pool locked] Withdraws the audio from the audio side, then frees it and the block
    // table; the header stays. Returns 0. Voices must no longer play the sample (see
    // WithdrawAudioUnlessPlayed).
    int DoUnloadAudio();
    // [control, pool locked] The first step of an unload by the purge logic: withdraws the audio,
    // then looks whether a voice still plays the sample. If one does, the audio is published again
    // and false is returned: it stays loaded, as freeing it would pull it from under that voice.
    bool WithdrawAudioUnlessPlayed() noexcept;
    // [control, pool locked] Opens the sample's file and loads its audio again; kErrCannotStream
    // (and no change) while audio is loaded, kErrNotOpened when the file does not open.
    int ReloadAudio();

    // [audio] for kBlockForVoice, [control] otherwise. Address of 512-frame block `block` in the
    // stored layout, or null outside the sample or when the data cannot be reached (then
    // BEngine::s_bGetSampleFrameError is set). kBlockForAuxCache needs auxPCMCacheCritSect.
    const void* GetBlock(int block, int mode) const;
    // [audio] with `data` (the render thread's), [control] without (the auxiliary cache). Fills
    // buffer cache.fillIndex with the 512-frame block holding playback position `frame`
    // (BSamplePCMCache.cpp); false, and the bookkeeping unchanged, when the block's bytes cannot
    // be reached.
    bool CachePCM(BProcessData* data, int frame, BPCMCache& cache) const;
    // One value through `cache`, filling the other buffer on a miss; ok false (and 0) for a frame
    // or channel outside the sample or a block that cannot be cached. A cache without data gives
    // 0. For a cache whose voice plays reversed, frame counts from the sample's end.
    float GetFrame(BProcessData* data, BPCMCache& cache, int frame, int channel, bool& ok) const;
    // [control] out[c - channelFrom][f - frameFrom] for frames [frameFrom, frameTo) and channels
    // [channelFrom, channelTo), read from the stored data through the auxiliary PCM cache (the
    // file is mapped when the data is not resident). Takes auxPCMCacheCritSect.
    bool GetFrameRegionF32(int frameFrom, int frameTo, int channelFrom, int channelTo, float** out);
    // Writes `value` as element `index` of a buffer of `type`, clamped to the type's range;
    // swap reverses the bytes of 2-, 3- and 4-byte elements. Types without a plain layout are
    // not written.
    static void SetFrameF32Int(void* buffer, int index, SampleDataType type, float value, bool swap) noexcept;

    // [control] Maps `length` bytes at `offset` of the sample's file through auxFile (opened on
    // first use); mapOffset and mapLength receive the page-aligned range mapped. Null on failure.
    // 64-bit offsets: the segments of a long file lie beyond 2 GiB. lockRefused: as
    // BFile::MapToMemory.
    const void* MapToMemory(std::int64_t offset, std::int64_t length, std::int64_t& mapOffset,
                            std::int64_t& mapLength, bool* lockRefused = nullptr);
    // The file that holds the data: the container for an item of a library container, else
    // fileName; empty for a container path that does not split.
    BFileName GetFileNameContainer() const;
    // [audio] Makes loaded audio addressable before voices read it; false without audio. Data
    // held in the process heap, or already mapped, needs nothing; memory-server data that is not
    // mapped (DoFMap failed or was not run) stays unaddressable (false).
    bool PrepareProcessing() const noexcept;
    // [control, pool locked] Lays out the streaming segments (BSampleDFD.cpp): the resident
    // preload range, then segments of at most `segmentBytes` bytes (at least one block) forwards
    // to the end and backwards to block 0, in block order. False when there is no memory.
    bool CalculateDFDSegments(int segmentBytes);
    // [control] Closes the auxiliary mapped file. Takes auxPCMCacheCritSect.
    static void CloseAuxFile();

    // [control] Replaces the audio by `frames` frames of `channels` planar float channels
    // (channel c at planar[c * frames]). Sets the format, the sizes (the settings' shape too, which
    // the PCM cache reads the channels by) and the audio-loaded flag. The settings' data type
    // stays: it names the depth the writers keep. False and no change for a bad shape or when
    // there is no memory.
    bool SetAudioF32(const float* planar, int frames, int channels, int rate);
    // [control] Drops the audio; the format stays.
    void FreeAudio();
    // [control or audio, between audio blocks] Exchanges audio, format, load sizes and the
    // streaming state (segments, block table and the file they were mapped through) with `other`
    // (a freshly read copy of the file), so that whatever stays mapped goes with the copy that
    // holds it; the analysis data of both is marked invalid, since it describes the audio that
    // left. The "Disk" thread must not be serving the segments meanwhile, nor another thread
    // building float channels: the exchange holds BStreamingEngine::dfdRequestLock and
    // channelBuildLock, and when it may not wait for them (the audio thread) and one is busy it
    // changes nothing and returns false. The caller keeps voices from reading
    // either sample meanwhile.
    bool ExchangeAudio(BSample& other, bool mayWait) noexcept;

    // Frames [start, end) of channels [firstChannel, endChannel), frame by frame into out
    // ((end - start) x (endChannel - firstChannel) floats). False, and nothing written, when the
    // region lies outside the sample, no audio is loaded or it has no whole channels (streamed).
    bool GetFrameRegionF32(int start, int end, int firstChannel, int endChannel, float* out) const;
    // [control, loading] One channel's samples, null without audio or for a channel out of range.
    // Plain data held whole gets its float channels here, on the first call after a load or an
    // edit (allocating, under channelBuildLock): a load never writes a float copy of every sample
    // when few are read whole.
    const float* GetChannelData(int channel) const noexcept;
    // [audio] The channel when it is built already; never builds it.
    const float* PeekChannelData(int channel) const noexcept;
    // [audio] Whether the stored data holds every frame of a plain type, so that StoredValue can
    // read any frame while the float channels are not built.
    bool HoldsStoredFrames() const noexcept
    {
        return IsAudioLoaded() && m_channelsFromData.load(std::memory_order_acquire);
    }
    // [audio] The value GetChannelData(channel)[frame] holds once built, decoded from the stored
    // data; HoldsStoredFrames must be true and the frame inside the sample.
    float StoredValue(int frame, int channel) const noexcept;

    // [any] Whether the audio is published; true orders every read of the audio after the store
    // that published it.
    bool IsAudioLoaded() const noexcept { return audioLoaded.load(std::memory_order_acquire); }
    // [control, no voice playing the sample] Marks audio that was set up by other means (the
    // fields written directly) loaded, or takes the mark back.
    void MarkAudioLoaded(bool loaded) noexcept { audioLoaded.store(loaded, std::memory_order_release); }
    bool PitchMarksValid(int variant) const noexcept;
    void SetPitchMarksValid(int variant, bool valid) noexcept;
    // [control] Pitch marks of one time-stretching variant (0..4) and its valid bit; nothing
    // without loaded audio or for another variant.
    void CalcMetaInfo_TM2(int variant);
    // Streams when marked so or when its settings hold a preload (reading keeps only that range).
    bool IsStreamedFromDisk() const noexcept { return dfdSetting != 0 || settings.dfdPreloadBytes != 0; }
    bool IsHeaderRead() const noexcept { return (flags & kFlagHeaderRead) != 0; }
    bool WasLoadedOnce() const noexcept { return (flags & kFlagLoadedOnce) != 0; }
    // Analysis data the machines need; kept valid until the audio changes.
    bool HasBaseCycles() const noexcept { return (flags & kFlagBaseCyclesValid) != 0; }
    bool HasWavetables() const noexcept { return (flags & kFlagWavetablesValid) != 0; }
    void SetAnalysisFlag(std::uint32_t flag, bool valid) noexcept
    {
        if (valid)
            flags.fetch_or(flag, std::memory_order_relaxed);
        else
            flags.fetch_and(~flag, std::memory_order_relaxed);
    }

    // Slice detection support.
    // The RMS envelope of the last detection, process-wide; editing thread only.
    static BSampleRMSCache rmsCache;
    // Renewed whenever the audio is replaced or freed and never shared with another sample, so
    // a cache keyed on it cannot serve the audio of a freed or edited sample.
    std::uint64_t GetAudioSerial() const noexcept { return m_audioSerial; }
    // [control] The loop metadata of the sample's file (the static reader below) into info;
    // returns info.valid.
    bool CheckForEnrichedSampleMetaInfo(BEnrichedSampleMetaInfo& info) const;

    BFileName fileName;
    eFormat format = kFormatUnknown;
    // For an edited copy: the name (without path) of the file it was made from.
    BFileName editSourceName;
    // The main thread and the loading threads set and clear bits of it: atomic, and changed only
    // by read-modify-write operations. The audio side does not read it.
    std::atomic<std::uint32_t> flags{0};
    std::int32_t numFrames = 0;
    std::int32_t sampleRate = 44100;
    std::int32_t numChannels = 0;
    std::int32_t dfdSetting = 0;
    bool isVolatile = false;
    std::int64_t fileTime = 0; // modification time of the file, seconds since 1970; 0 = unknown
    // The audio was edited and not yet written back (an editable copy of editSourceName); kept
    // across reloads, stored in the sample's chunk.
    bool modified = false;
    // Format information as the sample was loaded (valid only when known); the zone stores it
    // with its sample reference so the next load can skip the file's header.
    BSampleSettings settings;
    std::int32_t loadedSize = 0;
    // Bytes of stored (raw) audio held in dataMem.
    std::int32_t numBytesLoaded = 0;
    // Resident block range of a streamed sample; 0 and all blocks otherwise.
    std::int32_t firstPreloadBlock = 0;
    std::int32_t numPreloadBlocks = 0;
    std::int64_t fullSize = 0;
    // Created, cleared (Clear) and freed with the sample.
    BSampleInfo analysisRecords[kNumAnalysisRecords];
    // Memory-server data: GetBlock reads vmMapInfo's mapping instead of dataMem.
    VMMapInfo vmMapInfo;
    bool useMemoryServer = false;
    // Streaming segments, sorted by first block; from the sample-object pool.
    int numDFDSegments = 0;
    DFDSegment* dfdSegments = nullptr;
    int maxDFDSegmentBlocks = 0;
    // Spectral impulse-response set of the morph filter.
    std::int32_t irLength = 0;
    BComplex* irData[4] = {};

    // Process-wide auxiliary access: a file mapped for samples whose data is not resident, and
    // the PCM cache that frame reads outside voices use. Guarded by auxPCMCacheCritSect.
    static platform::RecursiveMutex auxPCMCacheCritSect;
    static BFile auxFileMemMap;
    static BFileName fNameAuxFileMemMap;
    static const unsigned char* auxMemMapped; // the sample data within the mapping
    static void* auxFile_mapAddr;
    static std::int64_t auxFile_mapSize;
    // Counts the closes of the auxiliary file; a sample's failed mapping is remembered for one.
    static std::uint64_t auxFileGeneration;
    static BPCMCache auxPCMCache;
    static const BSample* auxPCMCache_bSample;
    // Serialises FFT planning and plan destruction in the process (the planner is not thread-safe).
    static platform::RecursiveMutex fftwLock;

    // ---- voice start (BEngineVoiceSetup.cpp) ---------------------------------------------------
    // Voices started on the sample (the loading threads read it, so atomic).
    std::atomic<std::int32_t> voiceUseCount{0};
    // Background-load requests since the loader last served the sample: a voice pushes the
    // sample onto the loader's request stack only when it was 0. bglRequestNext is its link there.
    std::atomic<std::int32_t> loadRequestCount{0};
    BSample* bglRequestNext = nullptr;
    // Playback speed of the sample's own material (1 = as recorded).
    float speedFactor = 1.0f;
    // ---- end of voice start --------------------------------------------------------------------

    // ---- compressed-wave writing (Samples/BSampleWriteOCW.cpp) ---------------------------------
    // [control] Writes the sample as a compressed-wave file `target` (created, or emptied when it
    // exists; file type "TOCW"). 0; 6 when its data type cannot be written (8-bit, none) or it
    // has no channel or more than 16 (no file is created or changed); 1 when the file does not
    // open; 2 when the file took fewer bytes than the image (a full disk); 4 without memory.
    int WriteSampleOCW(const BFileName& target);
    // ---- end of compressed-wave writing --------------------------------------------------------
    // ---- PCM cache (BSamplePCMCache.cpp) --------------------------------------------------------
    // Reverses the byte order of `count` values of the sample's data type from `source` into
    // `destination`: 4 bytes for float and 32-bit, 3 for 24-bit, 2 for 16-bit; 8-bit values are
    // copied; other types write nothing.
    void ConvertEndianness(const void* source, void* destination, int count) const noexcept;
    // `count` frames of one channel of packed little-endian 24-bit data (a stride of 3 x channels
    // bytes) to floats, value x 2^-23.
    void ConvertToFloat24(const void* source, float* destination, int count) const noexcept;
    // Byte-order scratch of the auxiliary cache's fills (voices use their BProcessData's).
    static constexpr int kEndianBufBytes = BSampleEnums::kFramesPerBlock * BPCMCache::kMaxChannels * 4;
    alignas(16) static unsigned char auxEndianBuf[kEndianBufBytes];
    // [control, auxPCMCacheCritSect held] Gives the auxiliary cache's missing buffers (start-up
    // did not run, or its allocation failed) a static set.
    static void AttachAuxPCMBuffers() noexcept;
    // ---- end of PCM cache ----------------------------------------------------------------------
    // ---- sample file reading (BSampleLoad.cpp) -------------------------------------------------
    // All [loading]: the thread that loads the sample, under the pool's lock. Results are 0 or a
    // BSampleEnums::Result.
    // Set at start-up (Initialize) when the REX loop library loaded.
    static inline bool rexDLLAvailable = false;
    // [main, start-up] Sets up the process-wide state of the auxiliary PCM cache (its buffers
    // from the sample-object pool; a failed allocation leaves one null) and loads the REX
    // library where present (BSamplePCMCache.cpp).
    static void Initialize();
    // [main, shut-down] Frees the auxiliary buffers, closes the auxiliary file and unloads the REX
    // library loaded by Initialize.
    static void UnInitialize();
    // Clears the sample, then reads its header (unless `settings` already hold one and only the
    // header is wanted without loops, which touches no file) and, unless headerOnly, its audio.
    // Without settings a temporary BSampleSettings(1, 0) is used.
    int LoadSample(bool headerOnly, BSampleSettings* givenSettings, BLoopSet* loops);
    // Takes the header over from `given` (read first when loops are wanted or it holds none),
    // then loads the audio unless headerOnly.
    int LoadSampleInternal(BFile& file, bool headerOnly, BSampleSettings& given, BLoopSet* loops);
    // Opens the sample's file, or with openContainer the container of an item path. 0 or 1.
    int OpenAudioFile(BFile& file, bool openContainer);
    // Makes `length` bytes from the file's position the sample's data (heap or memory server).
    int GetDataFromFile(BFile& file, std::int64_t length);
    // The audio of a file positioned at its data: plain PCM (all of it or the preload range),
    // REX slices rendered to floats, or the coded blocks of a compressed-wave file.
    int ReadPCM(BFile& file);
    int ReadREX(BFile& file);
    int ReadADPCM(BFile& file);
    // The loops the sample's file carries; the sample itself is not changed.
    bool ReadLoops(BLoopSet& loops);
    // Whole 512-frame block groups from `group` on (forward) or before it (backward) whose coded
    // size together stays below `budget` bytes.
    int GetNumBlocksFitting(int budget, int group, bool forward) const;
    // ---- end of sample file reading ------------------------------------------------------------
    // ---- loop meta information (BSampleMetaInfo.cpp) -------------------------------------------
    // [control or loading] Static readers: each opens its file read-only, closes it on every path
    // and never touches a loaded sample. They report only through valid and hasTempo; a damaged
    // or short chunk leaves what was read before it (a partly read slice list is emptied).
    // The kind of the one reader the file's extension selects, when it set hasTempo; else 0
    // (valid may still be true: slices without a tempo).
    static int CheckForEnrichedSampleMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info);
    static void GetAppleLoopsMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info);
    static void GetAcidizedWAVMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info);
    // Nothing without the REX loop library (rexDLLAvailable).
    static void GetRecycleMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info);
    // A beat-creator grid file ("ZGR"). Mode 0 only resolves the WAV file the grid slices into
    // wavFile; mode 1 reads slices and tempo and leaves wavFile empty; any other mode does both.
    static void GetBeatCreatorMetaInfo(const BFileName& grid, int mode, BEnrichedSampleMetaInfo& info,
                                       BFileName& wavFile);
    // ---- end of loop meta information ----------------------------------------------------------
    // ---- WAV writing (BSampleWriteWAV.cpp) ------------------------------------------------------
    // [control] Writes the sample's audio, read frame by frame through GetFrameRegionF32 (any
    // stored form), as a RIFF WAVE file: "fmt ", "data" (with a pad byte after odd-sized data)
    // and, when a sustain loop is written, "smpl" with the root key as unity note. bits 0 takes
    // the depth from the sample, else 8, 16, 24 or 32 (32: float for float samples, else
    // integer). loops null: the loops of the sample's own file; loops 0..7 in until-end or
    // until-release mode are written. WriteSampleWAV creates or replaces the file (type 'WAVE'):
    // 0 when it was written completely; 1 when it cannot be created; 2 when a write or the close
    // failed (a full disk); 4 without memory; 6 (no file touched) for a depth or shape it cannot
    // write. A value that cannot be read is written as 0.
    int WriteSampleWAV(const BFileName& name, int bits, const BLoopSet* loops);
    // The chunks into an open file, from its position on; the results of WriteSampleWAV but 1.
    int WriteSampleWAVInternal(BFile& file, int bits, const BLoopSet* loops);
    // ---- end of WAV writing --------------------------------------------------------------------
    // ---- morph-filter impulse responses (BSampleMorphCache.cpp) --------------------------------
    // The two filter spectra per channel that the spectral morph filter needs, kept in a
    // companion file ("odx") beside the sample's file and recomputed only when that file is
    // missing, damaged or made with other analysis values. [control or an analysis worker];
    // several samples may be set up at once, each by one thread.
    static constexpr int kMorphIRValues = 1602;          // complex values per row; 1601 computed
    static constexpr std::uint32_t kMorphIRMagic = 0xA50F2E31;
    static constexpr std::uint32_t kMorphIRVersion = 261;
    static constexpr int kMorphIRHeaderBytes = 60;
    static constexpr int kMorphIRChannelBytes = 2 * kMorphIRValues * 8; // both rows of a channel
    // Fills morphIRBuffers from the companion file when allowed and valid, else by computing
    // and then rewriting the file (a failed write is not an error here). lock, when given, is
    // held around each channel's section read and FFT steps and released for the builder.
    // 0; 4 without memory; 10 when the FFT resources hold no plan for the preparation set.
    int SetupDYX_IR(BFFTW_Engine& fft, bool forceRecalc, int analysisValue, float smoothing, float startFraction,
                    float endFraction, OV::GP::CriticalSection* lock = nullptr);
    // True unless the companion file exists, is valid for this sample and holds exactly these values.
    bool NeedsRecalcDYX_IR(int analysisValue, float smoothing, float startFraction, float endFraction) const;
    // 0 when the companion file was read into morphIRBuffers (allocated when missing); 10 otherwise.
    int ReadDYX_IR();
    // 0 when the companion file was written completely; 10 otherwise (also without buffers).
    int WriteDYX_IR(int analysisValue, float smoothing, float startFraction, float endFraction) const;
    // The companion file's name; empty where the sample can have none (platform containers).
    BFileName GetDYX_IRFileName() const;
    void FreeMorphIRBuffers() noexcept;
    // Two arrays of numChannels rows of kMorphIRValues: the spectra of the builder's first and
    // second filter. Live until the next SetupDYX_IR or the sample's destruction.
    BComplex* morphIRBuffers[2] = {};
    bool morphIRFromPool = false; // the arrays came from the sample-object pool, else the heap
    // ---- end of morph-filter impulse responses -------------------------------------------------

    // ---- sample analysis (BSampleAnalysis*.cpp) ------------------------------------------------
    // All [control]: the thread that loads, saves or edits the sample. The flag bits of the
    // analyses (base cycles, pitch marks 0..4, wavetable) ask for them; an analysis is present
    // when its result exists (a list in its record, wavetable tables).
    static constexpr std::uint32_t kAnalysisRequestBits =
        kFlagBaseCyclesValid | kFlagWavetablesValid | (((1u << kNumPitchMarkVariants) - 1u) * kFlagPitchMarksFirst);
    // Computes every requested analysis that is not present: wavetable (also a stale one, swapped
    // in as a job of `jobs` when given), base cycles, pitch marks of types 0..4.
    void CalcMetaInfo(SyncedThreadingJobManager* jobs = nullptr);
    // True when an analysis the flags ask for has no result yet (CalcMetaInfo would compute it).
    bool IsRequestedAnalysisMissing() const noexcept;
    // bits = the analysis bits whose analysis is present or requested.
    void saveMetaInfoMarkers(int& bits) const;
    // ORs the analysis bits of `bits` into the flag word; never clears one.
    void setSaveMetaInfoMarkers(int bits) noexcept;
    // The frame of channel 0 nearest `start` in `direction` (sign) where the signal crosses the
    // value at frame `reference` the same way it passes there (reference >= 0), crosses zero
    // (reference -1) or crosses 0 `rising` or falling (other negative references); -1 when the
    // search runs off the sample. Direction 0 returns the clamped start.
    int FindValueCrossing(int start, int direction, bool rising, int reference);
    // The waveform overview and wavetables of the sample.
    BSampleOverview overview;
    BWavetableInfo wavetableInfo;
    // ---- end of sample analysis ----------------------------------------------------------------

    // ---- destructive editing (BSampleEdit.cpp) -------------------------------------------------
    // All [control], run by the editor's commands while no voice plays the sample. Results:
    // kOk; kErrNoMemory when the new audio cannot be allocated (the sample keeps its old audio,
    // except InitializeBlank, which leaves it cleared); kErrCannotStream for a bit depth other
    // than 8, 16, 24, 32; kErrWrongState when the sample is not editable, holds no audio to edit,
    // or the range does not lie inside it.
    // Not streamed, not mapped from the memory server, not block-coded.
    bool IsEditable() const noexcept;
    // `frames` frames of silence (bits 8 gives 8-bit signed, 16 and 24 integer, 32 float).
    int InitializeBlank(int channels, int bits, float rate, int frames);
    // Removes frames [start, start + count); count 0 changes nothing.
    int DeleteSection(int start, int count);
    // Inserts other's audio before frame `position` (0..frames); channel c takes other's channel
    // c modulo its channel count.
    int InsertSample(int position, BSample* other);
    // This sample becomes a copy of frames [start, start + count) of `source` (count >= 1), with
    // its rate and channels; 8-bit sources give 8-bit signed data, 32-bit integer ones float.
    int InitializeFrom(BSample* source, int start, int count);
    // Zero-phase 8 Hz four-pole high-pass over frames [start, start + count) (count <= 0: all)
    // of a sample whose file name is an ordinary path. Uses dcFilter and the auxiliary PCM cache:
    // one thread at a time.
    int RemoveDC(int start, int count);
    static BFilter4PoleHP dcFilter;
    // ---- end of destructive editing ------------------------------------------------------------
    // ---- sample interpolation (BSampleInterpolation.cpp) ---------------------------------------
    // The kernels that turn frames into a voice's source signal at a pitch ratio. All [audio]
    // (the render thread of the voice; the playback machines call them too): no lock, no
    // allocation, scratch from `data`, frames read through `cache` in playback coordinates (the
    // cache mirrors reversed voices). Common arguments: out holds one pointer per sample channel
    // (at most BPCMCache::kMaxChannels) and receives out[c][0 .. frames produced); count is the
    // frames still to produce and is decremented; the position is advanced in place; limit is
    // the exclusive position at which a kernel stops early; map is the loop read map. False when
    // a read fails (the block could not be cached): the position keeps the value reached and the
    // caller zeroes its output.

    // The loop read map every kernel applies to each frame index it reads. Written by the
    // source fetch before a kernel runs; wrapFlags is read with atomic byte loads because the
    // look-ahead may flip it between passes.
    struct IdentityInfo {
        static constexpr std::uint8_t kWrapBeforeStart = 1; // a frame before loopStart wraps into the loop
        static constexpr std::uint8_t kWrapAtEnd = 2;       // a frame at or after loopEnd wraps into the loop

        std::int32_t loopStart = 0;
        std::int32_t loopEnd = 0; // exclusive; equal to loopStart: no loop
        std::uint8_t wrapFlags = 0;
        bool alternating = false;
        bool silenceBeyondEnd = false; // frames at or after loopEnd read as 0

        std::uint8_t WrapFlags() const noexcept;
        bool HasLoop() const noexcept { return loopEnd != loopStart; }
        // Frame index j as the kernels read it.
        std::int32_t Map(std::int32_t j) const noexcept;
        // Whether frame j reads as 0 because of silenceBeyondEnd.
        bool Silenced(std::int32_t j) const noexcept { return silenceBeyondEnd && HasLoop() && j >= loopEnd; }
    };

    // Unit ratio: a block copy per cache buffer.
    bool FillBlock(BProcessData* data, BPCMCache& cache, float** out, int& count, std::int32_t& framePos,
                   std::int32_t limit) const;
    // Four-point Lagrange; pitchMod null or one multiplier of ratio per output frame.
    bool FillBlock_ResL(BProcessData* data, BPCMCache& cache, float** out, float ratio, const float* pitchMod,
                        int& count, BFractionalPos& pos, std::int32_t limit, const IdentityInfo& map) const;
    // One channel from a contiguous run of frames (pos relative to src, carried as one float)
    // until count is used up or the whole part of pos reaches limit. Reads src[floor(pos) - 1]
    // to src[floor(pos) + 2]. pitchMod is indexed by output frame from 0.
    static void ResampleChannelQuad_L_SSE2(const float* src, float* dst, float ratio, float& pos, int limit,
                                           int& count) noexcept;
    static void ResampleChannelQuad_L_mod_SSE2(const float* src, float* dst, float ratio, const float* pitchMod,
                                               float& pos, int limit, int& count) noexcept;
    // One Lagrange value of one channel; frames outside the sample read 0; ok false (and 0)
    // when a read fails.
    float GetFrameResL(BProcessData* data, BPCMCache& cache, const BFractionalPos& pos, int channel, bool& ok) const;
    // The sinc kernel for `fraction` at `step` table entries per frame, written around
    // data->SincCentre(): frames n - leftCount .. n + rightCount - 1, six zero slots beyond each end.
    static void BuildWSinc(BProcessData* data, const BWindowedSinc& table, float fraction, float step,
                           int& leftCount, int& rightCount) noexcept;
    // Windowed sinc through `up` (step above 1) or `down`; PositionOnly advances the position and
    // keeps the needed frames cached without producing output (out may be null).
    template <bool PositionOnly>
    bool FillBlock_ResWS(BProcessData* data, const BWindowedSinc* up, const BWindowedSinc* down, BPCMCache& cache,
                         float** out, float ratio, const float* pitchMod, int& count, BFractionalPos& pos,
                         std::int32_t limit, const IdentityInfo& map) const;
    // Advances a voice that is not heard, skipping resident segments block-wise.
    bool FillBlockSimulated(BProcessData* data, const BWindowedSinc* up, const BWindowedSinc* down, BPCMCache& cache,
                            int& count, float ratio, BFractionalPos& pos, std::int32_t limit,
                            const IdentityInfo& map) const;
    // ---- end of sample interpolation -----------------------------------------------------------
    // ---- direct-from-disk streaming (BSampleDFD.cpp) -------------------------------------------
    // Segments are laid out here (CalculateDFDSegments above); BStreamingEngine maps them into
    // dfdBlockPtrs on the "Disk" thread, voices request them (BEngineDFD.cpp).
    // qsort order of DFDSegment by firstBlock: -1, 0 or 1.
    static int CompareDFDSegments(const void* a, const void* b);
    // [audio, workers] Address of 512-frame block `block` of a streamed sample: resident, mapped
    // or null (not mapped, or the mapping failed).
    const void* GetDFDBlockPtr(int block) const noexcept;
    // Index of the segment holding `block`, -1 for none; `hint` is tried first. [audio]
    int FindDFDSegment(int block, int hint) const noexcept;
    // Bytes of the stored data of blocks [first, first + count), clamped to the sample.
    std::int64_t GetDFDBlockBytes(int first, int count) const noexcept;
    // [control, pool locked] Settles the sample's pending requests, unmaps what is still mapped and
    // frees the segments; every voice of the sample has stopped.
    void FreeDFDSegments();
    friend class BStreamingEngine;
    // ---- end of direct-from-disk streaming ------------------------------------------------------

private:
    // ---- destructive editing (BSampleEdit.cpp) ----
    // Takes `data` (frames x channels values of `type`, locked, counted) as the sample's audio
    // with fresh default settings; false, and nothing changed, when its float copy cannot be made.
    bool adoptAudioData(BHeapMem& data, std::int32_t type, bool bigEndian, int channels, float rate, int frames);
    // Planar floats (channel c at c * frames) of stored data; false without memory.
    static bool convertToPlanar(const void* data, std::int32_t type, bool bigEndian, int frames, int channels,
                                BHeapMem& planar);
    // ---- end of destructive editing ----

    // ---- sample file reading (BSampleLoad.cpp) ----
    // Drops the float channels; marks them buildable from the resident data when it holds every
    // frame of a plain type, counting their size as loaded. False when they could not be held.
    bool buildPlanarFromData();
    // Under ScopedAudioLeftUnread, with `file` positioned at the data: true, and fullSize set as
    // a whole load would leave it, when that load would hold all of this plain sample's audio.
    bool leaveWholeAudioUnread(BFile& file);
    // The float channels from the resident data, built once under channelBuildLock; null when
    // they cannot be built or there is no memory.
    const float* buildChannels() const noexcept;
    // m_audio's channels published to every reader, or none; channelBuildLock held.
    void publishChannels() noexcept;
    // ---- end of sample file reading ----

    friend class BSamplePool;
    // Loaded audio held only as float channels (SetAudioF32): there is no stored form to read
    // blocks from, so the PCM cache copies them from the channels.
    bool holdsFloatsOnly() const noexcept
    {
        return !useMemoryServer && !dataMem.IsAllocated() && PeekChannelData(0) != nullptr;
    }
    const void* residentBlock(const unsigned char* base, int block) const noexcept;
    const void* auxBlock(int block) const;
    // Unmaps and closes the auxiliary file; auxPCMCacheCritSect held.
    static void closeAuxMapping();
    // auxFileGeneration when mapping this sample's file through the auxiliary file failed, 0
    // when it did not (or the audio was reloaded or unloaded since). Written under
    // auxPCMCacheCritSect by the block reads, cleared by the loading thread.
    mutable std::atomic<std::uint64_t> m_auxMapFailedGeneration{0};

    // numChannels x numFrames floats, planar: built by GetChannelData from dataMem, or set as
    // floats. Written under channelBuildLock; readers go through m_channels.
    mutable BHeapMem m_audio;
    mutable std::atomic<const float*> m_channels{nullptr};
    // dataMem holds every frame of a plain type (set by the loader and the edits).
    std::atomic<bool> m_channelsFromData{false};
    // Guards m_audio of every sample while channels are built, dropped or exchanged; taken by
    // control and loading threads, only tried by the audio thread (ExchangeAudio).
    static std::mutex channelBuildLock;
    // The stored data as read from the file.
    BHeapMem dataMem;
    // A streamed sample's address of each 512-frame block, null for one not resident; from the
    // sample-object pool.
    const void** dfdBlockPtrs = nullptr;
    // The sample's own file through which its streamed segments are mapped (under
    // BStreamingEngine::dfdRequestLock). Held by pointer so that ExchangeAudio hands it over with
    // the segments mapped through it: a mapping is unmapped through the file that made it.
    class AuxFile {
    public:
        AuxFile() : m_file(std::make_unique<BFile>()) {}
        bool IsOpen() const { return m_file->IsOpen(); }
        int Close() { return m_file->Close(); }
        int GetMappingCount() const noexcept { return m_file->GetMappingCount(); }
        template <class... Args>
        decltype(auto) Open(Args&&... args) { return m_file->Open(std::forward<Args>(args)...); }
        template <class... Args>
        decltype(auto) MapToMemory(Args&&... args) { return m_file->MapToMemory(std::forward<Args>(args)...); }
        template <class... Args>
        decltype(auto) UnmapFromMemory(Args&&... args) { return m_file->UnmapFromMemory(std::forward<Args>(args)...); }
        void Swap(AuxFile& other) noexcept { m_file.swap(other.m_file); }

    private:
        std::unique_ptr<BFile> m_file;
    };
    AuxFile auxFile;
    // The audio is there for the audio side: stored (release) after every field it guards by
    // DoLoadAudio, SetAudioF32 and ExchangeAudio; cleared before the audio goes.
    std::atomic<bool> audioLoaded{false};
    static std::uint64_t NextAudioSerial() noexcept;
    std::uint64_t m_audioSerial = NextAudioSerial();
};
