// The picture-properties record that comes with every bitmap resource: any bytes read, and what
// was read writes back as the same 33 bytes.

#include "FuzzSupport.h"

#include <cstring>

#include "gp/MemoryStream.h"
#include "uia/Picture.h"

namespace {

fuzz::Seeds seeds()
{
    OV::UIA::Picture picture;
    picture.setAlphaChannel(true);
    picture.setAnimationOrientation(OV::UIA::PictureProperties::eHorizontal);
    picture.setNumAnimations(4);
    picture.setHorzResizable(true);
    picture.setFixedLeft(3);
    picture.setFixedRight(5);
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 64);
    picture.write(out);
    const auto* bytes = out.getMemoryStorage().getData();
    fuzz::Bytes record(bytes, bytes + 33);
    fuzz::Bytes little{0};
    little.insert(little.end(), record.begin(), record.end());
    return {{"record", little}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

// Byte 0, bit 0: big-endian stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 256)
        return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    const auto order = (data[0] & 1) ? OV::GP::Endian::eBigEndian : OV::GP::Endian::eLittleEndian;
    OV::GP::MemoryStream in;
    in.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    in.setByteOrder(order);
    OV::UIA::Picture picture;
    if (!picture.read(in))
        __builtin_trap(); // the record always reports success
    if (bytes.size() < 33)
        return 0;
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 64);
    out.setByteOrder(order);
    picture.write(out);
    fuzz::Bytes again(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + 33);
    // The version is written as 1 and the alpha byte as 0 or 1; everything else comes back.
    fuzz::Bytes expected(bytes.begin(), bytes.begin() + 33);
    const bool little = order == OV::GP::Endian::eLittleEndian;
    std::memset(expected.data(), 0, 4);
    expected[little ? 0 : 3] = 1;
    expected[4] = expected[4] != 0;
    if (again != expected)
        __builtin_trap();
    return 0;
}
