#pragma once
// OV::SOUND::ReadContext: the state of one read: the read selection, the depth and its limit, and
// the records of the items whose data a selective read skipped (for reading them later with
// Item::applyDeferredRead from the same stream). One context serves one load and the deferred
// reads after it; one thread at a time.

#include "OVSound/ItemUuid.h"

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace OV::GP {
class MemoryStorage;
}

namespace OV::SOUND {

class Item;

// Where a skipped item's data stands, and its header as read.
struct ItemStreamInfo {
    struct Header {
        std::uint64_t itemSize = 0;
        std::uint32_t word1 = 0;
        std::uint32_t word3 = 0;
        std::uint32_t word4 = 0;
        ItemUuid uuid;
    };
    // Stream position of the item data (its outermost frame header).
    std::int64_t dataPosition = 0;
    // The outermost frame size less the frame header.
    std::uint64_t remainingDataSize = 0;
    Header header;
    std::uint32_t depth = 0;
};

// Keyed by the item object; meaningful only for the tree the read built and the stream it read.
using ItemStreamInfoMap = std::unordered_map<const Item*, ItemStreamInfo>;

class ReadContext {
public:
    enum ReadSelectionMode : std::uint32_t {
        eReadAll = 0,
        eDeferSelected = 1,
        eDeferUnselected = 2,
    };
    static constexpr std::uint32_t kNoDepthLimit = 0xFFFFFFFF;
    // Item records nested deeper than this are refused (result 8) instead of overflowing the
    // stack; the trees this system writes are a few levels deep.
    static constexpr std::uint32_t kMaxNesting = 128;

    ReadContext();
    // With a copy of `map` as its own.
    explicit ReadContext(const ItemStreamInfoMap& map);
    // Uses `map` without owning it; the caller keeps it alive for the context's life.
    explicit ReadContext(ItemStreamInfoMap* map);
    ReadContext(const ReadContext&) = delete;
    ReadContext& operator=(const ReadContext&) = delete;
    ~ReadContext();

    // Empties the selection and sets the mode; with a mode other than 0 the pair is the selection.
    void setReadSelection(std::uint32_t itemID, std::uint32_t domainID, ReadSelectionMode mode);
    // Adds one more selected kind (item id, domain id).
    void addReadSelection(std::uint32_t itemID, std::uint32_t domainID) { m_selection.emplace(itemID, domainID); }
    ReadSelectionMode getReadSelectionMode() const noexcept { return m_mode; }
    // Whether the selection skips the data of `item` now.
    bool defers(const Item& item) const;

    const ItemStreamInfoMap& getDeferredReadInfo() const noexcept { return *m_map; }
    ItemStreamInfoMap* deferredReadInfo() noexcept { return m_map; }

    std::uint32_t depth = 0;
    std::uint32_t depthLimit = kNoDepthLimit;
    // The decoded image of the compressed subtree being read, while its items are read from it.
    // A chunk that makes up most of it keeps the image and uses its bytes where they lie rather
    // than copying tens of megabytes.
    std::shared_ptr<OV::GP::MemoryStorage> decodedImage;

private:
    ReadSelectionMode m_mode = eReadAll;
    std::set<std::pair<std::uint32_t, std::uint32_t>> m_selection;
    std::unique_ptr<ItemStreamInfoMap> m_ownMap;
    ItemStreamInfoMap* m_map;
};

} // namespace OV::SOUND
