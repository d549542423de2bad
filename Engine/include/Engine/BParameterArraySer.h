#pragma once
// BParameterArray<T, N> / BParameterArraySer<T, N>: a fixed array of N owned parameter blocks,
// each null or a block of the global real-time pool (a group's 8 effect, 16 internal and 32
// external modulator blocks; an instrument's 8 send-effect blocks). The array owns its blocks
// and frees them when it goes. Edited on the control thread while the owner is suspended or
// not yet reachable by the audio thread; the audio side reads only the objects built from it.
// The serialisable form adds the chunk id and structure version of its body.

#include "Engine/BParameterBlockSer.h"
#include "Engine/BPoolNew.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstdint>
#include <string>
#include <utility>

template <class T, int N>
class BParameterArray {
    static_assert(N > 0, "an array holds at least one block");

public:
    static constexpr int kSize = N;

    BParameterArray() noexcept = default;
    BParameterArray(const BParameterArray&) = delete;
    BParameterArray& operator=(const BParameterArray&) = delete;
    ~BParameterArray() { ClearAll(); }

    // Null for an empty slot or an index outside 0..N-1.
    T* Get(int index) const noexcept { return InRange(index) ? m_blocks[index] : nullptr; }
    T* operator[](int index) const noexcept { return Get(index); }
    static constexpr bool InRange(int index) noexcept { return index >= 0 && index < N; }

    // A new default block from the pool in slot index (an existing block is freed first). Null
    // when the index is out of range or the pool has no block; the slot is empty then.
    T* Create(int index) {
        if (!InRange(index))
            return nullptr;
        Clear(index);
        m_blocks[index] = BPoolNew<T>();
        return m_blocks[index];
    }
    // Takes ownership of a pool block (null empties the slot). False for an index out of range,
    // in which case the caller keeps the block.
    bool Set(int index, T* block) noexcept {
        if (!InRange(index))
            return false;
        if (m_blocks[index] != block)
            Clear(index);
        m_blocks[index] = block;
        return true;
    }
    // Gives up ownership of the block in slot index; null when empty or out of range.
    T* Release(int index) noexcept {
        return InRange(index) ? std::exchange(m_blocks[index], nullptr) : nullptr;
    }
    // Destroys the block in slot index and returns it to the pool.
    void Clear(int index) noexcept {
        if (InRange(index))
            BPoolDelete(std::exchange(m_blocks[index], nullptr));
    }
    void ClearAll() noexcept {
        for (int i = 0; i < N; ++i)
            Clear(i);
    }
    // Exchanges the two slots' blocks; false when either index is out of range.
    bool Swap(int a, int b) noexcept {
        if (!InRange(a) || !InRange(b))
            return false;
        std::swap(m_blocks[a], m_blocks[b]);
        return true;
    }
    int CountPresent() const noexcept {
        int n = 0;
        for (T* b : m_blocks)
            n += b != nullptr ? 1 : 0;
        return n;
    }

private:
    T* m_blocks[N] = {};
};

// The serialisable form: chunk id and structure version of the array and its body, one presence
// byte per slot followed, for a block worth storing, by an entry chunk with the block's body.
// Read and written on the loading or saving thread while the owner is not playing.
template <class T, int N>
class BParameterArraySer : public BParameterArray<T, N>, public SER::BSerializable {
public:
    static constexpr std::uint16_t kStructVersion = 18;
    // Bodies of this version carry a skipped 32-bit value after each presence byte in snapshots.
    static constexpr std::uint16_t kSnapshotPaddedVersion = 17;

    BParameterArraySer() noexcept = default;
    ~BParameterArraySer() override = default;

    // 0x3A for 8 effect blocks, 0x3B for 16 internal, 0x3C for 32 external modulators; 0 else.
    std::uint16_t getSerType() const override {
        if constexpr (N == 8)
            return 0x3A;
        else if constexpr (N == 16)
            return 0x3B;
        else if constexpr (N == 32)
            return 0x3C;
        else
            return 0;
    }
    std::uint16_t getStructVersion() const override { return kStructVersion; }

    // Throws SER::BStreamBadWrite when the stream refuses.
    void doWrite(SER::WriteContext& context) override {
        using Traits = BParameterBlockSerTraits<T>;
        for (int i = 0; i < N; ++i) {
            T* block = this->Get(i);
            const bool present = block != nullptr && Traits::IsWorthStoring(*block);
            context.writeU8(present ? 1 : 0);
            if (!present)
                continue;
            BParameterBlockSer<T> entry(*block);
            context.createChunk(entry.getSerType());
            SER::Write(context, entry);
            context.completeChunk();
        }
    }

    // Exactly N slots are read; a slot flagged absent loses its block. Throws the errors of the
    // read context (wrong entry chunk, truncated data) and SER::BStreamBadRead when the pool has
    // no block for a present entry; slots read before the failure keep what was read.
    void doRead(SER::ReadContext& context, std::uint16_t version) override {
        using Traits = BParameterBlockSerTraits<T>;
        for (int i = 0; i < N; ++i) {
            const bool present = context.readU8() != 0;
            if (version == kSnapshotPaddedVersion && context.isSnapshot())
                (void)context.readS32();
            if (!present) {
                this->Clear(i);
                continue;
            }
            T* block = this->Get(i);
            if (block == nullptr) {
                block = this->Create(i);
                if (block == nullptr)
                    throw SER::BStreamBadRead("no pool memory for parameter block " + std::to_string(i));
            }
            Traits::Reset(*block);
            BParameterBlockSer<T> entry(*block);
            const std::uint32_t length = context.enterChunk(entry.getSerType());
            const std::int64_t end = StreamPos(context) + length;
            SER::Read(context, entry);
            // Continue after the entry even when its body holds values this reader does not know.
            SeekTo(context, end);
            context.leaveChunk();
        }
    }

    // The array as one chunk of its own type. The body names no count: a chunk that still holds
    // data after N slots was written for a larger array (or is damaged) and is refused with
    // SER::BStreamBadRead instead of leaving the surplus for the next reader to misinterpret.
    void ReadChunk(SER::ReadContext& context) {
        const std::uint32_t length = context.enterChunk(getSerType());
        const std::int64_t end = StreamPos(context) + length;
        SER::Read(context, *this);
        if (StreamPos(context) != end)
            throw SER::BStreamBadRead("parameter array chunk holds more than " + std::to_string(N) + " slots");
        context.leaveChunk();
    }

private:
    static std::int64_t StreamPos(SER::ReadContext& context) {
        OV::GP::IStorage* storage = context.stream().getStorage();
        if (storage == nullptr)
            throw SER::BStreamBadRead("no storage");
        return storage->getPos64();
    }
    static void SeekTo(SER::ReadContext& context, std::int64_t pos) {
        OV::GP::IStorage* storage = context.stream().getStorage();
        if (storage == nullptr)
            throw SER::BStreamBadRead("no storage");
        if (storage->getPos64() > pos)
            throw SER::BStreamBadRead("parameter block read past its chunk");
        storage->seek64(pos, OV::GP::IStorage::eSeekBegin);
    }
};
