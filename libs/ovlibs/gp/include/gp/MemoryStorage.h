#pragma once
// OV::GP::MemoryStorage: a storage over a memory buffer, either external memory (fixed size,
// not owned) or a buffer it owns and grows by a step or a factor. The buffer size is the
// readable and writable extent. Owned buffers are not cleared when made or grown; instead the
// storage remembers how far from the start its bytes were written, and clears what lies between
// that mark and a read, a write, a forward seek or a locked area, so that neither a reader nor a
// writer that seeks forward ever meets bytes nobody wrote. getData() hands the whole buffer to the caller,
// who may write into it directly: from then on all its bytes count as written (beyond what the
// caller wrote, an owned buffer holds unspecified bytes). Owned by whoever embeds it; one thread
// at a time.
//
// A storage may keep room before the data of the buffers it owns; a storage that allows it may
// then take that storage's bytes in place instead of copying them (appendInPlace): a record that
// embeds a large block, such as a chunk tree inside the item that holds it, then lies in one
// piece without a second copy of the block.

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "gp/IStorage.h"

namespace OV::GP {

class MemoryStorage : public IStorage {
public:
    MemoryStorage() = default;
    ~MemoryStorage() override;

    // Wraps external memory; never grows.
    bool init(eAccessMode mode, void* data, std::size_t size);
    // Owns initialSize bytes (step bytes when initialSize is 0); grows in multiples of step.
    bool init(eAccessMode mode, std::size_t initialSize, std::size_t step);
    // Owns initialSize bytes; grows by the factor.
    bool init(eAccessMode mode, std::size_t initialSize, float factor);
    // Integer and double literals would otherwise make the two growth forms ambiguous.
    template <std::integral T>
    bool init(eAccessMode mode, std::size_t initialSize, T step)
    {
        return init(mode, initialSize, static_cast<std::size_t>(step));
    }
    template <std::floating_point T>
    bool init(eAccessMode mode, std::size_t initialSize, T factor)
    {
        return init(mode, initialSize, static_cast<float>(factor));
    }
    // As init with a factor, and every buffer it owns keeps roomBefore bytes before its data.
    bool initWithRoomBefore(eAccessMode mode, std::size_t initialSize, float factor, std::size_t roomBefore);
    void deInit();

    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;
    // Bytes already written are overwritten in place; anything else as the base does.
    void overwrite(std::int64_t position, const void* source, std::size_t count) override;

    // Makes room for count bytes at the position; returns how many may be written there.
    std::size_t growFor(std::size_t count);
    // Direct access to count bytes at the position (growing if needed); null on failure. The
    // caller writes all count bytes. The buffer does not move until unlockArea.
    void* lockArea(std::size_t count);
    void unlockArea() { m_areaLocked = false; }

    // Lets appendInPlace take another storage's bytes in place. Only for a storage whose writing
    // ends before the other storage changes or goes: it may write on in the other's memory.
    void allowAppendInPlace() { m_mayBorrow = true; }
    // Appends the first count bytes of source's buffer without copying them, when this storage
    // allows it and source owns its buffer, has written those bytes and keeps room before them
    // for what this storage wrote so far: those bytes move into that room, and from then on this
    // storage works in source's memory, writing on past the count bytes there and growing into
    // memory of its own when that ends. Source's first count bytes are not changed; what its
    // buffer holds beyond them becomes unspecified. False, with nothing changed, when it cannot;
    // the caller then writes the bytes.
    bool appendInPlace(MemoryStorage& source, std::size_t count);

    unsigned char* getData() const
    {
        m_filled = m_size;
        return m_buffer;
    }
    std::size_t getSize() const { return static_cast<std::size_t>(m_size); }
    bool ownsBuffer() const { return m_ownsBuffer; }

private:
    bool initOwned(eAccessMode mode, std::size_t size, std::uint64_t step, float factor, std::uint64_t roomBefore = 0);
    // Clears the bytes from the written mark up to `end`, which then becomes the mark.
    void fillTo(std::uint64_t end);
    // The write window (see IStorage) spans the buffer from the position to its end while the
    // state is good and no gap lies before the position; writes in it move neither m_pos nor
    // the written mark, so every member but the window writes first takes them over.
    void syncWindow() const;
    void openWindow();
    void closeWindow();

    bool m_ownsBuffer = false;
    bool m_areaLocked = false;
    bool m_mayBorrow = false;
    // The buffer is another storage's (appendInPlace): not freed here, left when growing.
    bool m_borrowed = false;
    unsigned char* m_buffer = nullptr;
    std::uint64_t m_size = 0;
    // Bytes of an owned buffer's allocation before m_buffer.
    std::uint64_t m_roomBefore = 0;
    std::uint64_t m_growStep = 0;
    float m_growFactor = 0.0f;
    // Mutable: the const position query takes over the window's writes.
    mutable std::uint64_t m_pos = 0;
    // The bytes from the start up to here were written or cleared, or handed out by getData().
    mutable std::uint64_t m_filled = 0;
};

} // namespace OV::GP
