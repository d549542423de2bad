#pragma once
// BOutputConfiguration: the multi's table of output partitions (up to 128 groups of consecutive
// engine output channels, each with a name, channel count, optional aux-return role, volume and
// master-effect slots), the level meters of the engine output channels and the physical output
// mapping. Owned by the multi (BBank) as a member. Edited on the control side while the engine is
// suspended or inside synchronised jobs ([stopped]); the audio thread reads the partitions and
// mapping during a block and writes the meters and appliedVolume.
//
// Partition p occupies engine channels first(p) .. first(p) + numChannels - 1, first(p) being the
// channel sum of the partitions before it. The partitions in use are always the leading ones: the
// first partition with 0 channels ends every count and search.

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Serialization/BSerializable.h"

#include "Core/BLevelInformation.h"
#include "Core/BString.h"

#include <atomic>
#include <cstdint>
#include <string>

class BEngine;
struct BT2PrsVTagList;

class BOutputConfiguration : public SER::BSerializable {
public:
    static constexpr int kMaxPartitions = 128;
    static constexpr int kMaxChannels = 128;
    static constexpr int kNumFXSlots = 4;
    static constexpr std::uint16_t kStructVersion = 0;
    // physOutMapping values from this one on mean "not connected".
    static constexpr std::int32_t kNotConnected = 128;

    // One output partition. Construction and reset values as the stored form expects.
    class OutputPartition : public SER::BSerializable {
    public:
        static constexpr std::uint16_t kStructVersion = 0x70;

        OutputPartition();
        virtual ~OutputPartition() = default;

        // Chunk body (0x02, version 0x70 only): name, channels, aux index, volume and the four
        // effect blocks. Loading or saving thread, engine suspended.
        static constexpr std::uint16_t kChunkType = 0x02;
        std::uint16_t getSerType() const override { return kChunkType; }
        std::uint16_t getStructVersion() const override { return kStructVersion; }
        void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
        void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
        // Recomputes the name for scripts.
        void postRead(std::uint16_t version, SER::ReadContext& context) override;

        // [stopped] Channel count, aux index, volumes, latency, version and effect blocks back to
        // their defaults; names, effect objects and the coefficient hand-over stay.
        void ResetParameters();

        // Stores the precomposed form of name and its UTF-8 copy for scripts.
        void SetName(const std::string& newName);
        const std::string& GetName() const noexcept { return name; }
        const char* GetNameForScript() const noexcept;
        // [control] Applies a version-2 partition tag list; returns the tags used.
        int PrsSetValues(const BT2PrsVTagList* tags);

        // ---- master effects (BOutputPartitionFX.cpp) ----
        // [control] Brings the effect objects in line with the four blocks (recreate: build all
        // anew), applies the blocks, recomputes latency and hands the coefficients to the
        // processing objects: at once (partition idle or copyNow), in a synchronised job, or, for a
        // single-slot change of a running partition, deferred to the audio thread's next block
        // through pendingCoefficientSlot. `active` is the partition's partitionActive flag; fxSlot
        // the slot whose values changed, -1 for all. copyNow comes from the audio thread, which
        // neither builds nor frees a Mirrin Delay: such a slot keeps what it holds.
        void UpdateTemplates(BEngine* engine, bool active, bool recreate, bool copyNow, bool deferAllowed, int fxSlot);
        // [audio] The deferred copy, tried once per block before the partition's effects run: it
        // is skipped (left for a later block) while the editing thread holds coefficientLock.
        // Inline: with nothing pending (almost every block) the lock counter is not touched.
        void HandOverPendingCoefficients() noexcept
        {
            if (std::atomic_ref<std::int32_t>(pendingCoefficientSlot).load(std::memory_order_relaxed) != -1)
                handOverPendingCoefficients();
        }
        // [control, audio] Whether one of the four slots holds a tempo-syncable effect whose
        // note value is synchronised (BProgramNoteValues.cpp). Reads only.
        bool AnyNoteValuesActive() const noexcept;

        // The fields every block reads come first, in the object's first cache lines; the name
        // and parameter blocks, which only the control side reads, follow.
        // 0 = not in use. Written through BOutputConfiguration::SetPartitionChannels, or followed
        // by its RecountPartitionsInUse: the audio thread finds the partitions in use by the mask.
        std::int16_t numChannels = 0;
        std::int16_t auxIdx = -1;     // -1 ordinary output; 0..3 return of aux send 1..4
        float volume = 1.0f;
        float appliedVolume = 1.0f;
        // Lock counter between the editing thread and the audio thread for coefficient copies.
        std::atomic<std::int32_t> coefficientLock{0};
        // Effect slot whose processing object takes the template's coefficients next block.
        // Written under coefficientLock, read by the audio thread without it first: both sides
        // go through atomic accesses.
        alignas(4) std::int32_t pendingCoefficientSlot = -1;
        // Sum of the latencies of the active master effects, in frames.
        std::int32_t latency = 0;
        std::uint16_t version = kStructVersion;
        // Template objects take parameter changes; processing objects run the audio. Built and
        // replaced only by the template update, freed by the multi's Clear.
        BSoundObjContainer templateObjects[kNumFXSlots];
        BSoundObjContainer processingObjects[kNumFXSlots];
        std::string name;
        BString nameForScript;
        // Parameter blocks of the master-effect slots.
        BParFX fx[kNumFXSlots];

    private:
        void handOverPendingCoefficients() noexcept;
    };

    BOutputConfiguration();
    virtual ~BOutputConfiguration() = default;

    // Chunk body (0x3e, version 0 only): the physical mapping and the partitions in use as a
    // sparse array; absent partitions read back reset. Loading or saving thread, engine suspended.
    static constexpr std::uint16_t kChunkType = 0x3e;
    std::uint16_t getSerType() const override { return kChunkType; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    BOutputConfiguration(const BOutputConfiguration&) = delete;
    BOutputConfiguration& operator=(const BOutputConfiguration&) = delete;

    // [stopped] Every partition reset and the identity physical mapping.
    void ResetParameters();
    // [stopped] The reset, then "st. 1" and "aux 1".."aux 4" (stereo each).
    void InitializeMinimumStereo();
    // [stopped] The reset, then "st. 1", "st. 2", "surr. 5.1" and "aux 1".."aux 4".
    void InitializeDefaults();
    // [stopped] The reset, then numStereoOutputs stereo and numMonoOutputs mono partitions.
    // The layout is cut where it would exceed the 128 engine channels or partitions.
    void initializeSimpleConfOut();

    // [stopped] Partition p's channel count (0 = not in use), with its bit of partitionsInUse.
    void SetPartitionChannels(int partition, int channels) noexcept;
    // [stopped] partitionsInUse from the partitions' counts, after something wrote them directly
    // (a partition's reset, reader or tag list).
    void RecountPartitionsInUse() noexcept;
    // Whether partition p has a count above 0, from the mask.
    bool PartitionInUse(int partition) const noexcept
    {
        return (partitionsInUse[partition / 64] >> (partition % 64) & 1u) != 0;
    }

    // Leading partitions in use; without includeAux the count stops at the first aux partition.
    int GetNumOutputPartitions(bool includeAux) const noexcept;
    // Channel sum of the leading partitions in use.
    int GetNumChannelsTotal() const noexcept;
    // First engine channel of partition p (sum of the channels before it; only leading
    // partitions in use count), -1 when p is not in use or out of range.
    int GetFirstChannel(int partition) const noexcept;
    // The partition holding engine channel `channel`, -1 when none. Inline: the host copy asks
    // it for every channel of every block.
    int GetPartitionOfChannel(int channel) const noexcept
    {
        if (channel < 0)
            return -1;
        int end = 0;
        for (int p = 0; p < kMaxPartitions; ++p) {
            end += partitions[p].numChannels > 0 ? partitions[p].numChannels : 0;
            if (end > channel)
                return p;
        }
        return -1;
    }
    // The first partition in use that returns aux send `auxIdx`, -1 when none.
    int FindAuxPartition(int auxIdx) const noexcept;

    // Output mask: channel count x 65536 + number of earlier partitions with that count.
    int GetOutputMaskFromPartitionIdx(int partition) const noexcept;
    // The partition of a mask; 0 when no partition matches.
    int GetPartitionIdxFromOutputMask(unsigned int mask) const noexcept;
    // The `ordinal`-th (from 0) partition with `channels` channels among the leading partitions
    // in use; 0 when there is none. The older readers' output search: the same walk as the
    // output mask.
    int FindPartitionByChannelsAndOrdinal(int channels, int ordinal) const noexcept
    {
        if (channels < 0 || channels > 0xFFFF || ordinal < 0 || ordinal > 0xFFFF)
            return 0;
        return GetPartitionIdxFromOutputMask(static_cast<unsigned int>(channels) << 16 | static_cast<unsigned int>(ordinal));
    }

    // [control] Applies the version-2 "physOutMapping_%d" tags; returns the tags used.
    int PrsSetValues(const BT2PrsVTagList* tags);
    // [stopped] Adapts the physical mapping of files written before partition version 112.
    void CheckOutputConfiguration();

    OutputPartition partitions[kMaxPartitions];
    LevelInformation levelMeters[kMaxChannels];
    std::int32_t physOutMapping[kMaxChannels] = {};
    std::int32_t numStereoOutputs = 16;
    std::int32_t numMonoOutputs = 0;
    // Bit p % 64 of word p / 64: partition p's count is above 0. The audio thread visits only
    // these partitions each block: every partition has pages of its own, and reading the count
    // of all 128 cost more than an unused block's remaining work.
    static constexpr int kInUseWords = kMaxPartitions / 64;
    static_assert(kMaxPartitions % 64 == 0);
    std::uint64_t partitionsInUse[kInUseWords] = {};

private:
    void setPartition(int index, const char* name, int channels, int auxIdx);
};

using OutputPartition = BOutputConfiguration::OutputPartition;
