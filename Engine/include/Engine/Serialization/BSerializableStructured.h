#pragma once
// SER::BSerializableStructured: a serialisable object whose body is structured: written with
// the structured flag, then public values, private values and children, each as a sub-chunk
// (ids 1, 2, 3), so newer readers can skip what they do not know. Base of the slot container
// (chunk type 0x29), the instrument (0x28) and the insert bus (0x45). Loading or saving thread.

#include "Engine/Serialization/BSerializable.h"

namespace SER {

class BSerializableStructured : public BSerializable {
public:
    static constexpr std::uint16_t kPubParsChunk = 1;
    static constexpr std::uint16_t kPrivParsChunk = 2;
    static constexpr std::uint16_t kChildrenChunk = 3;

    bool isStructured() const override { return true; }
    void doRead(ReadContext& context, std::uint16_t version) override;
    void doWrite(WriteContext& context) override;
};

} // namespace SER
