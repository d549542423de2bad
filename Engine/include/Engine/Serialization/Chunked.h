#pragma once
// The chunk forms of the serialisation: an object as a chunk of its own id (SER::CHUNKED),
// enumerations as s32 stored codes through fixed tables (SER::WriteEnumAsInt / ReadEnumAsInt),
// and the checks that keep counts read from a file within the data. Loading or saving thread.

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstdint>
#include <iterator>

namespace SER {

namespace CHUNKED {

// A chunk with the object's getSerType() as id around its object body.
template <class T>
void Write(OV::GP::Stream& stream, T& object, WriteContext& context)
{
    const std::uint16_t id = object.getSerType();
    context.createChunk(stream, id);
    SER::Write(stream, object, context);
    context.completeChunk(stream, id);
}

// A chunk whose id must be the object's getSerType(), then its object body.
template <class T>
void Read(OV::GP::Stream& stream, T& object, ReadContext& context)
{
    const std::uint16_t id = object.getSerType();
    context.enterChunk(stream, id);
    SER::Read(stream, object, context);
    context.leaveChunk(stream, id);
}

} // namespace CHUNKED

// One entry of an enumeration's stored-code table.
template <class E>
struct EnumCode {
    std::int32_t code;
    E value;
};

// Specialise for every stored enumeration:
//   template <> struct EnumCodes<MyEnum> {
//       static constexpr EnumCode<MyEnum> entries[] = {{0, MyEnum::a}, {1, MyEnum::b}};
//       // optional: static constexpr std::int32_t writeFallback = 0;
//   };
template <class E>
struct EnumCodes;

template <class E>
void WriteEnumAsInt(OV::GP::Stream& stream, const E& value, WriteContext&)
{
    for (const auto& entry : EnumCodes<E>::entries) {
        if (entry.value == value) {
            stream.writeS32(entry.code);
            return;
        }
    }
    if constexpr (requires { EnumCodes<E>::writeFallback; }) {
        stream.writeS32(EnumCodes<E>::writeFallback);
        return;
    } else {
        throw BWrongValue();
    }
}

template <class E>
void ReadEnumAsInt(OV::GP::Stream& stream, E& value, ReadContext&)
{
    const std::int32_t code = stream.readS32();
    for (const auto& entry : EnumCodes<E>::entries) {
        if (entry.code == code) {
            value = entry.value;
            return;
        }
    }
    throw BWrongValue();
}

// Throws BStreamBadRead unless `count` elements of at least `minBytesEach` bytes can still follow
// in the stream: a damaged count must fail before anything is sized by it. A storage that cannot
// seek to its end is not checked here; its reads still fail at the end.
void CheckCount(OV::GP::Stream& stream, std::uint64_t count, std::uint64_t minBytesEach);
// Throws BStreamBadRead when the stream has no storage or its storage is closed or failed.
void CheckReadable(OV::GP::Stream& stream);
namespace detail {
void CheckStorageWritable(OV::GP::Stream& stream);
} // namespace detail

// Throws BStreamBadWrite when the stream has no storage or its storage is closed or failed. An
// open write window answers without asking the storage: a chunk tree checks at every length.
inline void CheckWritable(OV::GP::Stream& stream)
{
    const OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->hasWriteWindow())
        detail::CheckStorageWritable(stream);
}

// The stream's position, from its write window when one is open.
inline std::int64_t WritePosition(OV::GP::Stream& stream)
{
    const OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return -1;
    const std::int64_t position = storage->windowPosition();
    return position >= 0 ? position : storage->getPos64();
}

} // namespace SER
