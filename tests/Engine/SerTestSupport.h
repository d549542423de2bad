#pragma once
// Chunk-tree test helpers: a write pass over a growing memory stream whose written bytes can be
// taken out, and a read pass over a copy of such bytes. Both byte orders.

#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Endian.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessora::test {

using SerBytes = std::vector<unsigned char>;

struct SerWriter {
    explicit SerWriter(int pathMode = 0, const BFileName& reference = BFileName(),
                       OV::GP::Endian::eByteOrder order = OV::GP::Endian::eLittleEndian)
        : context(nullptr, reference, 0, 0, pathMode)
    {
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
        stream.setByteOrder(order);
    }
    // The bytes up to the write position (the owned buffer grows in steps beyond it).
    SerBytes bytes()
    {
        auto& storage = stream.getMemoryStorage();
        const auto size = static_cast<std::size_t>(storage.getPos64());
        return SerBytes(storage.getData(), storage.getData() + size);
    }

    OV::GP::MemoryStream stream;
    SER::WriteContext context;
};

struct SerReader {
    explicit SerReader(SerBytes data, bool snapshot = false, const BFileName& reference = BFileName(),
                       OV::GP::Endian::eByteOrder order = OV::GP::Endian::eLittleEndian)
        : bytes(std::move(data)), context(nullptr, reference, 0, 0, 0)
    {
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        stream.setByteOrder(order);
        context.setSnapshot(snapshot);
    }
    std::int64_t position() { return stream.getMemoryStorage().getPos64(); }

    SerBytes bytes;
    OV::GP::MemoryStream stream;
    SER::ReadContext context;
};

// The bytes a stream has written up to its position.
inline SerBytes SerContents(OV::GP::MemoryStream& stream)
{
    auto& storage = stream.getMemoryStorage();
    const auto size = static_cast<std::size_t>(storage.getPos64());
    return SerBytes(storage.getData(), storage.getData() + size);
}

// Raw bytes written by hand, for bodies this program no longer writes or writes only when valid.
inline SerBytes SerBuild(const std::function<void(OV::GP::Stream&)>& body)
{
    OV::GP::MemoryStream stream;
    EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
    body(stream);
    return SerContents(stream);
}

} // namespace tessora::test
