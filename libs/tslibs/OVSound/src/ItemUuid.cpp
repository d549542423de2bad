/*
 * Makes, stores and prints item UUIDs. write and read use the same field order, one 32-bit and two
 * 16-bit values and then eight bytes, so one undoes the other.
 */
#include "OVSound/ItemUuid.h"

#include "gp/Stream.h"
#include "gp/Uuid.h"

#include <cstring>

namespace OV::SOUND {

ItemUuid ItemUuid::random()
{
    const ov::commons::UPID made = ov::commons::fastRandomUuid();
    ItemUuid uuid;
    // The bytes are copied as they lie, so the integer fields take the host's byte order.
    std::memcpy(&uuid.data1, made.data.data(), 4);
    std::memcpy(&uuid.data2, made.data.data() + 4, 2);
    std::memcpy(&uuid.data3, made.data.data() + 6, 2);
    std::memcpy(uuid.data4.data(), made.data.data() + 8, 8);
    return uuid;
}

bool ItemUuid::write(OV::GP::Stream& stream) const
{
    stream.writeU32(data1);
    stream.writeU16(data2);
    stream.writeU16(data3);
    stream.writeRaw(data4.data(), data4.size());
    return true;
}

bool ItemUuid::read(OV::GP::Stream& stream)
{
    data1 = stream.readU32();
    data2 = stream.readU16();
    data3 = stream.readU16();
    for (std::uint8_t& b : data4)
        b = stream.readU8();
    return true;
}

void ItemUuid::exportString(std::string& text) const
{
    text = std::to_string(data1) + ' ' + std::to_string(data2) + ' ' + std::to_string(data3);
    // std::to_string works on the byte as a number, so 65 is added as "65" and not as a letter.
    for (const std::uint8_t b : data4)
        text += ' ' + std::to_string(b);
}

} // namespace OV::SOUND
