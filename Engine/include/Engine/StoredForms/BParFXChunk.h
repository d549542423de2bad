#pragma once
// BParFXChunk: the chunk id and current struct version of one effect parameter struct, as the
// plain stored class that the struct's body specialises, with the block version of the values
// held. Used by the struct headers only.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

// Structs that already carry a block version (the oldest text format's base, or one of their
// own) pass OwnVersion = false, so that each struct holds exactly one.
template <std::uint16_t Id, std::uint16_t Version, bool OwnVersion = true>
struct BParFXChunk : SER::BSerializable {
    static constexpr std::uint16_t kChunkId = Id;
    static constexpr std::uint16_t kStructVersion = Version;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }

    // Layout version of the values held, (major << 8) | minor; a reset sets the struct version.
    std::uint16_t version = Version;
};

template <std::uint16_t Id, std::uint16_t Version>
struct BParFXChunk<Id, Version, false> : SER::BSerializable {
    static constexpr std::uint16_t kChunkId = Id;
    static constexpr std::uint16_t kStructVersion = Version;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
};
