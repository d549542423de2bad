#pragma once
// BMidiObject: the MIDI file buffer that scripts fill and read (a standard MIDI file image). Its
// owner (an instrument or the multi) places it in a 216-byte block of the global pool and keeps
// the image in blocks of the pool given to the constructor, so that the audio side may read it
// without touching the general heap. The owner destroys it and frees its block. Control threads
// write the image while the owner's slot is suspended.

#include <cstddef>
#include <cstdint>

class BPoolMem;

class BMidiObject {
public:
    // The block its owners reserve for it.
    static constexpr std::size_t kBlockSize = 216;

    explicit BMidiObject(BPoolMem* pool) noexcept : m_pool(pool) {}
    ~BMidiObject();
    BMidiObject(const BMidiObject&) = delete;
    BMidiObject& operator=(const BMidiObject&) = delete;

    // Replaces the image with a copy of bytes. False (the old image stays) when the pool is
    // missing or has no block.
    bool Assign(const void* bytes, std::size_t size);
    void Clear() noexcept;

    const std::uint8_t* Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_size; }
    BPoolMem* GetPool() const noexcept { return m_pool; }

private:
    BPoolMem* m_pool = nullptr;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

static_assert(sizeof(BMidiObject) <= BMidiObject::kBlockSize, "BMidiObject must fit its pool block");
