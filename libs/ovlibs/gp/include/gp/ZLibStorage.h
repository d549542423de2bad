#pragma once
// OV::GP::ZLibStorage: a zlib stream (deflate with the zlib wrapper) over an inner storage.
// Reading inflates what the inner storage delivers; writing deflates into it, and write(null, 0)
// or deInit() ends the stream. Seeking is emulated (see EmulatedSeekingStorage). Borrows the
// inner storage; owned by its creator (usually a CompressedStorage, one per block). One thread
// at a time, together with the inner storage.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gp/EmulatedSeekingStorage.h"

namespace OV::GP {

class ZLibStorage : public EmulatedSeekingStorage {
public:
    static constexpr std::size_t kBufferSize = 32768;

    ZLibStorage();
    ~ZLibStorage() override;

    // expectedSize is the number of bytes the stream yields (0 = not known); reads never deliver
    // more than that. Readable inner storages get an inflater, writable ones a deflater.
    bool init(IStorage* inner, std::uint64_t expectedSize);
    // Ends a stream that has input pending, drops pending output and frees both.
    void deInit();
    // 0..9; takes effect at the next init.
    void setLevel(int level);
    int getLevel() const { return m_level; }

    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;
    void rewind() override;

private:
    struct Codec;

    void finishPending();

    std::unique_ptr<Codec> m_inflate;
    std::unique_ptr<Codec> m_deflate;
    IStorage* m_inner = nullptr;
    std::uint64_t m_expectedSize = 0;
    std::uint64_t m_position = 0;
    std::int64_t m_innerStart = 0;
    bool m_outputPending = false;
    bool m_inputPending = false;
    bool m_streamEnded = false;
    int m_level = 9;
};

} // namespace OV::GP
