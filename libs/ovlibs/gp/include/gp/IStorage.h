#pragma once
// OV::GP::IStorage: the byte source and sink under every Stream. A positioned sequence of bytes
// with an access mode and a sticky state: once an operation fails the state stays "error" until
// a successful seek or a new open or init. Callers test the state after reading.
// Storages have no locks: one thread at a time per storage.

#include <cstddef>
#include <cstdint>

namespace OV::GP {

class IStorage {
public:
    enum eAccessMode : std::int32_t { eAccessNone = 0, eAccessRead = 1, eAccessWrite = 2, eAccessReadWrite = 3 };
    enum eSeekMode : std::int32_t { eSeekBegin = 0, eSeekCurrent = 1, eSeekEnd = 2 };
    // Files only: exclusive advisory locks between processes.
    enum eLockingMode : std::int32_t { eLockNone = 0, eLockTry = 1, eLockWait = 2 };
    enum eState : std::int32_t { eStateClosed = 0, eStateGood = 1, eStateEnd = 2, eStateError = 3 };

    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    virtual ~IStorage();

    virtual bool isOpen() const { return m_state != eStateClosed; }
    virtual std::size_t read(void* destination, std::size_t count) = 0;
    virtual std::size_t write(const void* source, std::size_t count) = 0;
    // The 64-bit position cut to 32 bits.
    virtual std::int32_t getPos() const { return static_cast<std::int32_t>(getPos64()); }
    // -1 when closed or failed.
    virtual std::int64_t getPos64() const = 0;
    virtual void seek(int offset, eSeekMode mode) { seek64(offset, mode); }
    // The outcome is the state.
    virtual void seek64(std::int64_t offset, eSeekMode mode) = 0;

    std::int32_t getState() const { return m_state; }
    eAccessMode getAccessMode() const { return m_accessMode; }
    bool isGood() const { return m_state == eStateGood; }
    bool atEnd() const { return m_state == eStateEnd; }
    bool hasError() const { return m_state == eStateError; }

protected:
    // Reads and writes (and from-current seeks) only act in these states.
    bool canTransfer() const { return m_state == eStateGood || m_state == eStateEnd; }

    eAccessMode m_accessMode = eAccessNone;
    // Mutable: a failing position query in a const member records the error.
    mutable std::int32_t m_state = eStateClosed;
};

} // namespace OV::GP
