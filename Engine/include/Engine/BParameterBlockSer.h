#pragma once
// BParameterBlockSer<T>: the serialisable view of one parameter block (an effect, internal or
// external modulator block) that BParameterArraySer writes as one entry chunk of its body. The
// view carries the entry's chunk id and the framing of SER::Write / SER::Read; the block's own
// values are added by its persistence (the pub/priv/children hooks of SER::BSerializable). A
// short-lived object on the loading or saving thread; it does not own the block.

#include "Engine/BParExternalMod.h"
#include "Engine/BParFX.h"
#include "Engine/BParInternalMod.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

template <class T>
struct BParameterBlockSerTraits;

template <>
struct BParameterBlockSerTraits<BParFX> {
    static constexpr std::uint16_t kChunkId = 0x25;
    static bool IsWorthStoring(const BParFX& b) noexcept { return b.effectType != BParFX::typeNone; }
    static void Reset(BParFX& b) { b.ResetParameters(); }
};

template <>
struct BParameterBlockSerTraits<BParInternalMod> {
    static constexpr std::uint16_t kChunkId = 0x0D;
    static bool IsWorthStoring(const BParInternalMod& b) noexcept { return b.IsInUse(); }
    static void Reset(BParInternalMod& b) { b.ResetParameters(); }
};

template <>
struct BParameterBlockSerTraits<BParExternalMod> {
    static constexpr std::uint16_t kChunkId = 0x0C;
    static bool IsWorthStoring(const BParExternalMod& b) noexcept { return b.IsInUse(); }
    static void Reset(BParExternalMod& b) { b.ResetParameters(); }
};

template <class T>
class BParameterBlockSer : public SER::BSerializable {
public:
    using Traits = BParameterBlockSerTraits<T>;
    static constexpr std::uint16_t kStructVersion = 1;

    explicit BParameterBlockSer(T& block) noexcept : m_block(block) {}

    std::uint16_t getSerType() const override { return Traits::kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    T& block() noexcept { return m_block; }

private:
    T& m_block;
};
