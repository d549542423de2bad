#pragma once
// OV::GP::IStorage: the byte source and sink under every Stream. A positioned sequence of bytes
// with an access mode and a sticky state: once an operation fails the state stays "error" until
// a successful seek or a new open or init. Callers test the state after reading.
// Storages have no locks: one thread at a time per storage.

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // Writes count bytes at `position` and comes back to the position it had: what a writer does
    // to fill in a length once the data it counts is written. The outcome is the state, as after
    // seeking there, writing and seeking back, which is what this does unless a storage can do
    // better.
    virtual void overwrite(std::int64_t position, const void* source, std::size_t count);

    // Copies count bytes into the open write window when they fit and leave room after them, and
    // answers whether it did; otherwise write() must take them. Stream writes of single fields go
    // here first: a chunk tree is millions of them, and a virtual write with its checks per field
    // took most of a save.
    bool writeInWindow(const void* source, std::size_t count) noexcept
    {
        if (count >= static_cast<std::size_t>(m_windowEnd - m_windowPos))
            return false;
        // An empty write may come with a null source, which memcpy must not be given.
        if (count != 0)
            std::memcpy(m_windowPos, source, count);
        m_windowPos += count;
        return true;
    }

    // True while a write window is open; the storage is then open and without error.
    bool hasWriteWindow() const noexcept { return m_windowPos != nullptr; }
    // The position as the window knows it, or -1 when only getPos64() can tell: a chunk writer
    // asks for it at every length field it leaves and fills in.
    std::int64_t windowPosition() const noexcept
    {
        return m_windowBase != nullptr && m_windowPos != nullptr ? m_windowPos - m_windowBase : -1;
    }
    // Overwrites count bytes at position directly when they lie wholly before the window's
    // position in the memory behind it, and answers whether it did; the state is unchanged, as
    // by overwrite(). Otherwise overwrite() must take them.
    bool overwriteInWindow(std::int64_t position, const void* source, std::size_t count) noexcept
    {
        if (m_windowBase == nullptr || m_windowPos == nullptr || position < 0 ||
            static_cast<std::size_t>(m_windowPos - m_windowBase) < count ||
            static_cast<std::uint64_t>(position) > static_cast<std::size_t>(m_windowPos - m_windowBase) - count)
            return false;
        std::memcpy(m_windowBase + position, source, count);
        return true;
    }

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
    // The write window: bytes from m_windowPos up to (not including) m_windowEnd that a write at
    // the position may fill directly, the position moving along. A storage opens it only where
    // such a write could not change its state or need anything else of it (a window never reaches
    // the end, so the last bytes still go through write()), and takes the window's writes into
    // account in every other member. Both null: no window.
    unsigned char* m_windowPos = nullptr;
    unsigned char* m_windowEnd = nullptr;
    // Position 0 in memory, for a storage whose bytes before an open window lie in the same
    // memory and were all written (null otherwise): positions and overwrites behind the window
    // are then answered without the storage.
    unsigned char* m_windowBase = nullptr;
};

} // namespace OV::GP
