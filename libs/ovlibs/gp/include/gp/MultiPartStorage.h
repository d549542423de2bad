#pragma once
// OV::GP::MultiPartStorage: a sequence of part storages presented as one positioned byte
// sequence. Reads run on from one part into the next; writes fill each part up to the maximum
// part size and then start the next part. How parts are named, created and located is left to
// the derived class. Parts are opened lazily and owned until close. One thread at a time.
// Instantiated for FileStorage only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gp/FileStorage.h"
#include "gp/IStorage.h"

namespace OV::GP {

template <typename StorageT>
class MultiPartStorage : public IStorage {
public:
    static constexpr long long kUnlimited = INT64_MAX;

    MultiPartStorage() = default;
    ~MultiPartStorage() override;

    bool isOpen() const override { return !m_parts.empty(); }
    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;

    // Creates or opens the part file for the slot, puts it into the list and makes it current.
    virtual bool openPart(int index) = 0;
    virtual void closePart(int index);
    virtual void close();
    virtual void flush() {}
    // The sum of all part sizes.
    virtual long long getCurrentStorageSize();
    virtual long long getMaxAllowedStorageSize() const { return m_maxStorageSize; }
    virtual void setMaxAllowedStorageSize(long long size) { m_maxStorageSize = size; }
    virtual long long getMaxAllowedPartSize() const { return m_maxPartSize; }
    virtual void setMaxAllowedPartSize(long long size) { m_maxPartSize = size; }
    virtual long long getMaxAllowedPartCount() const { return m_maxPartCount; }
    virtual void setMaxAllowedPartCount(long long count) { m_maxPartCount = count; }
    // The part that holds the logical position, and the logical offset where that part starts.
    virtual bool getPartIndexForPosition(long long position, long long& index, long long& partStart) = 0;
    virtual long long getMaximumPartSizeForCurrentMode(int index);
    virtual long long getPartSize(int index);
    // Logical offset of the first byte of the part.
    virtual long long getPartOffset(int index);

    // Makes the part current, positioned at its start; opens it when its slot is empty.
    bool openPartStorageAt(int index);

    int getPartCount() const { return static_cast<int>(m_parts.size()); }
    int getCurrentPartIndex() const { return m_currentPartIndex; }

protected:
    bool writable() const { return (m_accessMode & eAccessWrite) != 0; }
    bool hasSlot(int index) const { return index >= 0 && index < getPartCount(); }
    StorageT* part(int index) const { return hasSlot(index) ? m_parts[static_cast<std::size_t>(index)].get() : nullptr; }
    StorageT* currentPart() const { return part(m_currentPartIndex); }
    void noCurrentPart()
    {
        m_currentPartIndex = -1;
        m_currentPartBase = 0;
    }

    static constexpr std::uint32_t kWrittenFlag = 1;

    std::vector<std::unique_ptr<StorageT>> m_parts;
    long long m_maxStorageSize = kUnlimited;
    long long m_maxPartCount = kUnlimited;
    long long m_maxPartSize = kUnlimited;
    long long m_currentPartBase = 0;
    std::int32_t m_currentPartIndex = -1;
    std::uint32_t m_flags = 0;
};

extern template class MultiPartStorage<FileStorage>;

} // namespace OV::GP
