// The stored records of streams from outside, in either byte order: strings, wide strings,
// short texts, file names, dates, times and durations, and ids and versions stored as text.
// A record whose count or length is damaged must not allocate what the data does not hold;
// each record read writes back to a form that reads as the same value again.

#include "FuzzSupport.h"

#include "gp/DateTime.h"
#include "gp/FileName.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"
#include "gp/Uuid.h"
#include "gp/VersionNumber.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace {

using OV::GP::DateTime;
using OV::GP::Endian;
using OV::GP::FileName;
using OV::GP::IStorage;
using OV::GP::MemoryStream;
using OV::GP::Stream;

enum Kind : std::uint8_t { kString, kWString, kShortText, kFileName, kTime, kDate, kDuration, kId, kVersion, kKinds };

// A writable stream in memory, for writing a record and reading it back.
struct Scratch {
    Scratch(Endian::eByteOrder order)
    {
        stream.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
        stream.setByteOrder(order);
    }
    Stream& rewound()
    {
        stream.getStorage()->seek64(0, IStorage::eSeekBegin);
        return stream;
    }
    fuzz::Bytes bytes()
    {
        const auto end = static_cast<std::size_t>(stream.getStorage()->getPos64());
        return fuzz::Bytes(stream.getMemoryStorage().getData(), stream.getMemoryStorage().getData() + end);
    }
    MemoryStream stream;
};

template <typename T, typename Read, typename Write>
void checkRoundTrip(const T& value, Endian::eByteOrder order, Read read, Write write)
{
    Scratch scratch(order);
    write(scratch.stream, value);
    T back{};
    read(scratch.rewound(), back);
    if (!(back == value))
        __builtin_trap();
}

void readRecord(Kind kind, Stream& in)
{
    const Endian::eByteOrder order = in.getByteOrder();
    switch (kind) {
    case kString: {
        const std::string s = in.readString();
        checkRoundTrip(s, order, [](Stream& st, std::string& v) { v = st.readString(); },
                       [](Stream& st, const std::string& v) { st.writeString(v); });
        break;
    }
    case kWString: {
        // Ill-formed units are dropped on reading, so the text read is the fixed point.
        const std::string s = in.readWString();
        checkRoundTrip(s, order, [](Stream& st, std::string& v) { v = st.readWString(); },
                       [](Stream& st, const std::string& v) { st.writeWString(v); });
        break;
    }
    case kShortText:
        delete[] in.readShortCString();
        break;
    case kFileName: {
        FileName name;
        name.read(in);
        // A name read once writes a form that reads and writes the same bytes again.
        Scratch first(order);
        name.write(first.stream);
        FileName again;
        again.read(first.rewound());
        Scratch second(order);
        again.write(second.stream);
        if (first.bytes() != second.bytes())
            __builtin_trap();
        break;
    }
    case kTime:
    case kDate:
    case kDuration:
        try {
            if (kind == kTime) {
                boost::posix_time::ptime v;
                DateTime::read(in, v);
                checkRoundTrip(v, order, [](Stream& st, auto& x) { DateTime::read(st, x); },
                               [](Stream& st, const auto& x) { DateTime::write(st, x); });
            } else if (kind == kDate) {
                boost::gregorian::date v;
                DateTime::read(in, v);
                checkRoundTrip(v, order, [](Stream& st, auto& x) { DateTime::read(st, x); },
                               [](Stream& st, const auto& x) { DateTime::write(st, x); });
            } else {
                boost::posix_time::time_duration v;
                DateTime::read(in, v);
                // The stored fields hold non-negative durations below 256 hours only.
                if (v.is_special() || v.is_negative() || v.hours() > 255)
                    break;
                checkRoundTrip(v, order, [](Stream& st, auto& x) { DateTime::read(st, x); },
                               [](Stream& st, const auto& x) { DateTime::write(st, x); });
            }
        } catch (const std::out_of_range&) {
            // Invalid calendar fields are refused by the date library, as documented.
        }
        break;
    case kId:
        try {
            const ov::commons::UPID id = ov::commons::toUPID(in.readString());
            if (!(ov::commons::toUPID(ov::commons::toString(id)) == id))
                __builtin_trap();
            OV::GP::UUID uuid(ov::commons::toString(id));
            if (uuid.bytes() != id.data)
                __builtin_trap();
        } catch (const std::invalid_argument&) {
        }
        break;
    case kVersion: {
        const auto v = ov::commons::toVersionNumber(in.readString());
        const auto back = ov::commons::toVersionNumber(ov::commons::toString(v, 4));
        if (back.part1 != v.part1 || back.part2 != v.part2 || back.part3 != v.part3 || back.part4 != v.part4)
            __builtin_trap();
        break;
    }
    default:
        break;
    }
}

// Records behind a byte naming the byte order; each record behind a byte naming its kind.
fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (Endian::eByteOrder order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        Scratch s(order);
        s.stream.writeU8(order == Endian::eLittleEndian ? 0 : 1);
        s.stream.writeU8(kString);
        s.stream.writeString("Strings/Violins.oti");
        s.stream.writeU8(kWString);
        s.stream.writeWString("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb9");
        s.stream.writeU8(kShortText);
        s.stream.writeU8(5);
        s.stream.writeRaw("Piano", 5);
        s.stream.writeU8(kFileName);
        FileName("Macintosh HD:Library:Pack.otx<Samples/C3.ocw").write(s.stream);
        s.stream.writeU8(kTime);
        DateTime::write(s.stream, boost::posix_time::ptime(boost::gregorian::date(2009, 7, 14),
                                                           boost::posix_time::time_duration(13, 5, 9, 250000)));
        s.stream.writeU8(kDate);
        DateTime::write(s.stream, boost::gregorian::date(1999, 12, 31));
        s.stream.writeU8(kDuration);
        DateTime::write(s.stream, boost::posix_time::time_duration(2, 30, 0));
        s.stream.writeU8(kId);
        s.stream.writeString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
        s.stream.writeU8(kVersion);
        s.stream.writeString("5.3.1 (R42)");
        out.emplace_back(order == Endian::eLittleEndian ? "little" : "big", s.bytes());
    }
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    std::vector<std::uint8_t> copy(data + 1, data + size);
    MemoryStream in;
    in.init(IStorage::eAccessRead, copy.data(), copy.size());
    in.setByteOrder(data[0] & 1 ? Endian::eBigEndian : Endian::eLittleEndian);
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t kind = in.readU8();
        if (!in.getStorage()->isGood())
            break;
        readRecord(static_cast<Kind>(kind % kKinds), in);
    }
    return 0;
}
