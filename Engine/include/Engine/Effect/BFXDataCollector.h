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

#include <atomic>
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

    // The engine's own read-out classes: the audio path starts and feeds them by this tag, without
    // a virtual call (one per read-out, several per block, each a call the chain's loop spills
    // its registers around). Any other class is kOther and is reached through the virtual
    // functions.
    enum class Kind : std::uint8_t {
        kOther,
        kLimiter,
        kLegacyComp,
        kHilbertLimiter,
        kBusComp,
        kFBComp,
        kBoostane,
        kSurroundPanner,
        kSendLevels,
    };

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
    // Its place in its instrument's chain start array (BFXDataCollectorList::chainStarts), -1
    // outside it; set by RebuildChainIndex.
    std::int32_t chainStart = -1;

    Kind GetKind() const noexcept { return m_kind; }

protected:
    explicit BFXDataCollector(Kind kind) noexcept : m_kind(kind) {}

private:
    Kind m_kind = Kind::kOther;
};

// Auto-unlinking hooks need a list that does not keep its size.
using BFXDataCollectorSList = boost::intrusive::slist<BFXDataCollector, boost::intrusive::constant_time_size<false>>;

// The read-out lists of an instrument, one per location of the effects they watch.
struct BFXDataCollectorList {
    BFXDataCollectorSList groupFX;
    BFXDataCollectorSList busFX;
    BFXDataCollectorSList insertFX;
    BFXDataCollectorSList sendFX;
    // Beside the list heads, which the start of every block reads: the size of chainStarts
    // (below) and which of them must start.
    std::int32_t numChainStarts = 0;
    // [audio] Bit i: chainStarts[i] may not be at rest, so its block must start. A collector at
    // rest (a start would leave what it shows as it is) is not read at all at the start of a
    // block: the chain that feeds it sets its bit again when the feed leaves it restless, the
    // start clears the bit once it comes to rest. Set and cleared on the audio thread of the
    // slot's chains and of the start, which never run at once.
    std::atomic<std::uint32_t> chainRestless{0};

    // The bus chains look their read-outs up by slot instead of walking busFX for every effect
    // (16 buses, each walking every bus's read-outs, cost more than the read-outs themselves).
    // Row b is insert bus b, the last row the insert chain (bus -1, the insertFX list).
    static constexpr int kChainRows = 17;
    static constexpr int kChainSlots = 8;
    // [audio] The collector addressed to a chain slot (outside groups), running or not, as its
    // address; 0 when none. Where several are, or one whose type code the type table cannot
    // hold, the entry has kSeveral set and the list is walked instead. The mark lives in the
    // entry (collectors are pointer-aligned) so that a chain's look-up reads only its row's line.
    static constexpr std::uintptr_t kSeveral = 1;
    std::uintptr_t chainIndex[kChainRows][kChainSlots] = {};
    // [audio] The effect type of the one collector an entry names, so that a chain passes by a
    // read-out of another type without reading the collector.
    std::uint8_t chainIndexTypes[kChainRows][kChainSlots] = {};
    static BFXDataCollector* CollectorOf(std::uintptr_t entry) noexcept
    {
        return reinterpret_cast<BFXDataCollector*>(entry & ~kSeveral);
    }
    // [audio] The collectors of busFX and insertFX, for the start of a block (numChainStarts of
    // them; -1 when they do not fit, and the lists are walked instead).
    static constexpr int kMaxChainStarts = 32;
    BFXDataCollector* chainStarts[kMaxChainStarts] = {};
    // [audio] After a chain fed c and left it restless.
    void MarkRestless(const BFXDataCollector& c) noexcept
    {
        if (c.chainStart < 0 || c.chainStart >= kMaxChainStarts)
            return;
        const std::uint32_t bit = std::uint32_t{1} << c.chainStart;
        if ((chainRestless.load(std::memory_order_relaxed) & bit) == 0)
            chainRestless.fetch_or(bit, std::memory_order_relaxed);
    }

    // [control with the lists unchanged by the audio thread: in the synced job that links,
    // unlinks or readdresses a collector of busFX or insertFX] Builds the index and the start
    // array again.
    void RebuildChainIndex() noexcept
    {
        for (int row = 0; row < kChainRows; ++row)
            for (int slot = 0; slot < kChainSlots; ++slot) {
                chainIndex[row][slot] = 0;
                chainIndexTypes[row][slot] = 0;
            }
        int starts = 0;
        auto add = [this, &starts](BFXDataCollector& c, int row, std::int32_t bus) {
            c.chainStart = -1;
            if (starts >= 0 && starts < kMaxChainStarts) {
                c.chainStart = starts;
                chainStarts[starts++] = &c;
            } else {
                starts = -1;
            }
            // What the chain of the row can never feed is left out.
            if (c.slot < 0 || c.slot >= kChainSlots || row < 0 || row >= kChainRows || c.bus != bus || c.group != -1)
                return;
            std::uintptr_t& entry = chainIndex[row][c.slot];
            const bool typeFits = c.effectType >= 0 && c.effectType <= 0xFF;
            entry = reinterpret_cast<std::uintptr_t>(&c) | (entry != 0 || !typeFits ? kSeveral : 0);
            chainIndexTypes[row][c.slot] = typeFits ? static_cast<std::uint8_t>(c.effectType) : 0;
        };
        for (BFXDataCollector& c : busFX)
            add(c, c.bus, c.bus);
        for (BFXDataCollector& c : insertFX)
            add(c, kChainRows - 1, -1);
        if (starts < 0) {
            for (BFXDataCollector& c : busFX)
                c.chainStart = -1;
            for (BFXDataCollector& c : insertFX)
                c.chainStart = -1;
        }
        numChainStarts = starts;
        // Every one starts until it is seen at rest.
        chainRestless.store(starts > 0 ? ~std::uint32_t{0} >> (kMaxChainStarts - starts) : 0,
                            std::memory_order_relaxed);
    }
};
