#pragma once
// BFXDataCollector: a read-out of one effect for the editor (meters of limiters, compressors,
// the surround panner, send levels). It is addressed by program index (8192 + p for the master
// effects of output partition p), group (-1 outside groups), bus, effect slot and effect type;
// the audio path feeds every collector whose address matches the effect it just ran.
// Collectors are pool objects owned by the instrument (or the multi for master effects) and
// linked into intrusive lists; they are linked and unlinked only while the audio thread cannot
// walk the list (slot suspended or inside a synchronised job). DoStart and DoCollect run on the
// audio thread that processes the effect.

#include <boost/intrusive/slist.hpp>

#include <cstdint>

class BEffectBase;

// Linked into a ring of collectors; destroying one unlinks it from its ring.
using BFXDataCollectorHook = boost::intrusive::slist_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

class BFXDataCollector : public BFXDataCollectorHook {
public:
    // GetType(): what DoCollect expects.
    static constexpr int kCollectsFromEffect = 0;
    static constexpr int kCollectsAudio = 1;
    // Program index of the master effects of partition 0; partition p is kMasterFXProgramBase + p.
    static constexpr std::int32_t kMasterFXProgramBase = 8192;
    // Channel pointers handed to DoCollect never exceed this count.
    static constexpr int kMaxChannels = 16;

    BFXDataCollector() noexcept = default;
    virtual ~BFXDataCollector() = default;
    BFXDataCollector(const BFXDataCollector&) = delete;
    BFXDataCollector& operator=(const BFXDataCollector&) = delete;

    // [control] Forgets what was collected.
    virtual void Reset() {}
    virtual int GetType() const { return kCollectsFromEffect; }
    // [audio] Start of a block of the effects this collector is addressed to.
    virtual void DoStart() {}
    // [audio] Reads what it needs from the effect object.
    virtual void DoCollect(BEffectBase* /*effect*/) {}
    // [audio] Audio read-out: `numChannels` channel pointers of `numFrames` frames each, scaled by
    // `gain`; `index` names the level of a multi-level effect (0 for a plain output).
    virtual void DoCollect(int /*index*/, int /*numChannels*/, int /*numFrames*/, float /*gain*/,
                           float* const* /*channels*/)
    {
    }

    // Whether the collector is in use and addressed to the location (the effect type included).
    bool Matches(std::int32_t program, std::int32_t groupIndex, std::int32_t busIndex, std::int32_t slotIndex,
                 std::int32_t typeCode) const noexcept
    {
        return useCount > 0 && programIdx == program && group == groupIndex && bus == busIndex &&
               slot == slotIndex && effectType == typeCode;
    }
    // Whether it is addressed to the location at all, used or not (DoStart of a whole chain).
    bool IsAt(std::int32_t program, std::int32_t groupIndex, std::int32_t busIndex) const noexcept
    {
        return programIdx == program && group == groupIndex && bus == busIndex;
    }

    std::int32_t useCount = 0;
    std::int32_t programIdx = -1;
    std::int32_t group = -1;
    std::int32_t bus = -1;
    std::int32_t slot = -1;
    std::int32_t effectType = 0;
};

// Auto-unlinking hooks need a list that does not keep its size.
using BFXDataCollectorSList = boost::intrusive::slist<BFXDataCollector, boost::intrusive::constant_time_size<false>>;

// The read-out lists of an instrument, one per location of the effects they watch.
struct BFXDataCollectorList {
    BFXDataCollectorSList groupFX;
    BFXDataCollectorSList busFX;
    BFXDataCollectorSList insertFX;
    BFXDataCollectorSList sendFX;

    // The bus chains look their read-outs up by slot instead of walking busFX for every effect
    // (16 buses, each walking every bus's read-outs, cost more than the read-outs themselves).
    // Row b is insert bus b, the last row the insert chain (bus -1, the insertFX list).
    static constexpr int kChainRows = 17;
    static constexpr int kChainSlots = 8;
    // [audio] The collector addressed to a chain slot, running or not, as its address; 0 when
    // none. Where several are (another type or a group's), the entry has kSeveral set and the
    // list is walked instead. The mark lives in the entry (collectors are pointer-aligned) so that
    // a chain's look-up reads only its row's line.
    static constexpr std::uintptr_t kSeveral = 1;
    std::uintptr_t chainIndex[kChainRows][kChainSlots] = {};
    static BFXDataCollector* CollectorOf(std::uintptr_t entry) noexcept
    {
        return reinterpret_cast<BFXDataCollector*>(entry & ~kSeveral);
    }
    // [control with the lists unchanged by the audio thread: in the synced job that links,
    // unlinks or readdresses a collector of busFX or insertFX] Builds the index again.
    void RebuildChainIndex() noexcept
    {
        for (auto& row : chainIndex)
            for (std::uintptr_t& entry : row)
                entry = 0;
        auto add = [this](BFXDataCollector& c, int row) {
            if (c.slot < 0 || c.slot >= kChainSlots || row < 0 || row >= kChainRows)
                return;
            std::uintptr_t& entry = chainIndex[row][c.slot];
            entry = reinterpret_cast<std::uintptr_t>(&c) | (entry != 0 ? kSeveral : 0);
        };
        for (BFXDataCollector& c : busFX)
            add(c, c.bus);
        for (BFXDataCollector& c : insertFX)
            add(c, kChainRows - 1);
    }
};
