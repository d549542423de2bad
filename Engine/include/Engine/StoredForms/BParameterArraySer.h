#pragma once
// BParameterArray<T, N> / BParameterArraySer<T, N>: a fixed array of N owned parameter blocks,
// each null or a block of the global real-time pool (a group's 8 effect, 16 internal and 32
// external modulator blocks; an instrument's 8 send-effect blocks). The array owns its blocks
// and frees them when it goes. Edited on the control thread while the owner is suspended, not
// yet reachable by the audio thread, or by swapping a slot's block inside a synchronised job
// (the audio side reads the blocks' statistics and idle marks).
// The serialisable form adds the chunk id and structure version of its body.

#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/Chunked.h"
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

// When a slot's block is worth storing, and the reset it gets before its body is read.
template <class T>
struct BParameterArrayEntry;

template <>
struct BParameterArrayEntry<BParFX> {
    // The slot holds an effect.
    static bool IsWorthStoring(const BParFX& b) noexcept { return b.effectType != BParFX::typeNone; }
    static void Reset(BParFX& b) { b.ResetParameters(); }
};

template <>
struct BParameterArrayEntry<BParInternalMod> {
    // A modulator of a kind with at least one assigned target.
    static bool IsWorthStoring(const BParInternalMod& b) noexcept { return b.IsInUse(); }
    static void Reset(BParInternalMod& b) { b.ResetParameters(); }
};

template <>
struct BParameterArrayEntry<BParExternalMod> {
    // An assignment with a target whose kind is a zone envelope, or an external source with a source.
    static bool IsWorthStoring(const BParExternalMod& b) noexcept { return b.IsInUse(); }
    static void Reset(BParExternalMod& b) { b.ResetParameters(); }
};

// The serialisable form: a plain chunk-tree body of N entries, each a presence flag followed,
// for a block worth storing, by a chunk of the block's own id holding the block's body. Read and
// written on the loading or saving thread while the owner is not playing.
template <class T, int N>
class BParameterArraySer : public BParameterArray<T, N>, public SER::BSerializable {
    using Entry = BParameterArrayEntry<T>;

public:
    static constexpr std::uint16_t kStructVersion = 0x12;
    // Bodies of this version carry a dropped s32 after each presence flag inside snapshots.
    static constexpr std::uint16_t kSnapshotPaddedVersion = 0x11;

    BParameterArraySer() noexcept = default;
    ~BParameterArraySer() override = default;

    // 0x3a for 8 effect blocks, 0x3b for 16 internal, 0x3c for 32 external modulators; 0 else.
    std::uint16_t getSerType() const override {
        if constexpr (N == 8)
            return 0x3a;
        else if constexpr (N == 16)
            return 0x3b;
        else if constexpr (N == 32)
            return 0x3c;
        else
            return 0;
    }
    std::uint16_t getStructVersion() const override { return kStructVersion; }

    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override {
        for (int i = 0; i < N; ++i) {
            const T* block = this->Get(i);
            const bool present = block != nullptr && Entry::IsWorthStoring(*block);
            stream.writeBoolean(present);
            if (!present)
                continue;
            const std::uint16_t id = block->getSerType();
            context.createChunk(stream, id);
            SER::Write(stream, *block, context);
            context.completeChunk(stream, id);
        }
    }

    // Exactly N entries are read; an absent entry frees the slot's block, a present one is read
    // into the slot's block (a new pool block for an empty slot) after a reset to its defaults.
    // A wrong entry chunk id raises SER::BWrongChunk, a pool without a block SER::BStreamBadRead;
    // slots read before a failure keep what they received.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override {
        for (int i = 0; i < N; ++i) {
            const bool present = stream.readBoolean();
            if (version == kSnapshotPaddedVersion && context.isSnapshot())
                (void)stream.readS32();
            // A damaged body must not fill the pool with blocks read from zeros.
            SER::CheckReadable(stream);
            if (!present) {
                this->Clear(i);
                continue;
            }
            T* block = this->Get(i);
            if (block == nullptr) {
                block = this->Create(i);
                if (block == nullptr)
                    throw SER::BStreamBadRead();
            }
            Entry::Reset(*block);
            const std::uint16_t id = block->getSerType();
            context.enterChunk(stream, id);
            SER::Read(stream, *block, context);
            context.leaveChunk(stream, id);
        }
    }

    // The array as one chunk of its own type. The body names no count: a chunk that still holds
    // data after N entries was written for a larger array (or is damaged) and is refused with
    // SER::BStreamBadRead instead of leaving the surplus for the next reader to misinterpret.
    void ReadChunk(OV::GP::Stream& stream, SER::ReadContext& context) {
        const std::uint32_t length = context.enterChunk(stream, getSerType());
        const std::int64_t end = StreamPos(stream) + length;
        SER::Read(stream, *this, context);
        if (StreamPos(stream) != end)
            throw SER::BStreamBadRead();
        context.leaveChunk(stream, getSerType());
    }

private:
    static std::int64_t StreamPos(OV::GP::Stream& stream) {
        SER::CheckReadable(stream);
        return stream.getStorage()->getPos64();
    }
};
