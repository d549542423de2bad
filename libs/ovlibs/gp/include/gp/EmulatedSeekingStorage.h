#pragma once
// OV::GP::EmulatedSeekingStorage: a storage that can only be read forwards (a decoder, say) and
// seeks by reading and discarding bytes, going back to its start with rewind() when the target
// lies behind the position. Owned by whoever creates it; one thread at a time.

#include <cstdint>

#include "gp/IStorage.h"

namespace OV::GP {

class EmulatedSeekingStorage : public IStorage {
public:
    // From-current seeks are ignored unless the state is good or end; seeking from the end is
    // not possible (the length is unknown) and fails.
    void seek64(std::int64_t offset, eSeekMode mode) override;
    // Back to the first byte: position 0.
    virtual void rewind() = 0;

protected:
    // Largest piece read and discarded at once while skipping forwards.
    static constexpr std::size_t kSkipChunk = 102400;
};

} // namespace OV::GP
