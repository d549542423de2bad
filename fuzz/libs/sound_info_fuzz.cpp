// The flat sound information record from outside (inside any preset or instrument file): a
// damaged count or text length must not size anything the data does not hold; a record that reads
// writes, and what it writes reads back and writes the same bytes. The conversion into the
// working record and back runs on every record read, so that its decoding sees damaged texts too.

#include "FuzzSupport.h"

#include "OVSound/Item.h"
#include "OVSound/ReadContext.h"
#include "OVSound/SoundInfo.h"
#include "OVSound/SoundInfo2.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <cstring>

namespace {

using OV::GP::IStorage;
using OV::SOUND::ReadContext;
using OV::SOUND::ResultType;
using OV::SOUND::SoundInfo;
using OV::SOUND::SoundInfo2;
using OV::SOUND::WriteContext;

fuzz::Bytes written(const SoundInfo& info)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    WriteContext context;
    info.write(out, context);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

bool readFrom(const fuzz::Bytes& bytes, SoundInfo& info)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    OV::GP::Stream stream(&storage);
    ReadContext context;
    return static_cast<bool>(info.read(stream, context));
}

fuzz::Seeds seeds()
{
    SoundInfo2 instrument;
    instrument.m_strName = "Warm Pad";
    instrument.m_strAuthor = "Orvane";
    instrument.setBankPathEntry(0, "Tessora");
    instrument.setBankPathEntry(1, "Keys");
    instrument.setDeviceTypeFlags(1);
    instrument.addCategorySubTypeForType("Piano/Keys", "Grand Piano");
    instrument.addCategoryChildForSubType("Bass", "Mine", "deep\\er");
    instrument.m_collModes = {"Dry", "own"};
    instrument.m_nSoundType = 7;
    instrument.m_fTempo = 120.5f;
    instrument.m_uTempo = 1205;
    instrument.m_mapProperties = {{"genre", "ambient"}};
    instrument.m_verMaxWritten = {1, 7, 14};
    SoundInfo flatInstrument;
    flatInstrument.convertFrom(instrument);
    flatInstrument.setAttributeUserSet("Dry", "Mine");

    SoundInfo2 loop;
    loop.setDeviceTypeFlags(8);
    loop.m_mapUnknownProperties = {{"\\@future", "1"}};
    loop.m_collUnknownAttributes = {"\\?"};
    SoundInfo flatLoop;
    flatLoop.convertFrom(loop);

    SoundInfo qz8;
    qz8.setBank(SoundInfo::eBankEntryFirst, "QZ8");
    return {{"instrument", written(flatInstrument)}, {"loop", written(flatLoop)}, {"qz8", written(qz8)},
            {"empty", written(SoundInfo())}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Bytes input(data, data + size);
    SoundInfo info;
    if (!readFrom(input, info))
        return 0;
    const fuzz::Bytes first = written(info);
    SoundInfo again;
    if (!readFrom(first, again))
        __builtin_trap();
    if (written(again) != first)
        __builtin_trap();

    SoundInfo2 working;
    info.convertTo(working);
    SoundInfo flat;
    flat.convertFrom(working);
    (void)written(flat);
    return 0;
}
