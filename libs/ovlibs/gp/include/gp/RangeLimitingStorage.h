#pragma once
// OV::GP::RangeLimitingStorage: a window [start, start + length) onto another storage; length 0
// means no upper limit. Positions are counted from the start of the window. It does not seek
// on init: the caller positions the inner storage inside the window first. Owns the inner
// storage only when told so. One thread at a time, together with its inner storage.

#include <cstddef>
#include <cstdint>

#include "gp/IStorage.h"

namespace OV::GP {

class RangeLimitingStorage : public IStorage {
public:
    RangeLimitingStorage() = default;
    ~RangeLimitingStorage() override;

    bool init(std::size_t start, std::size_t length, IStorage* inner, bool ownsInner);
    void deInit();

    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;

    IStorage* getInner() const { return m_inner; }
    std::uint64_t getStart() const { return m_start; }
    std::uint64_t getLength() const { return m_length; }

private:
    // Bytes left in the window from the inner position; false when the position is outside.
    bool remaining(std::uint64_t& left) const;

    IStorage* m_inner = nullptr;
    bool m_ownsInner = false;
    std::uint64_t m_start = 0;
    std::uint64_t m_length = 0;
};

} // namespace OV::GP
