// RIFF/WAVE sample files from outside, loaded into a zone as a patch load does: any header, chunk
// list or data length must give a sample of consistent size or an error, never a read outside
// the file or an allocation the file does not justify. Also the reader's two halves on their own
// (the format, then the audio at a stored format's offset).

#include "EngineFuzzSupport.h"

#include "Engine/BSample.h"
#include "Engine/Samples/BWaveFileReader.h"

namespace {

void put16(fuzz::Bytes& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("mono16", fuzz::monoWave16(64));
    // The same file re-labelled as other encodings the reader decodes (block align follows).
    struct Variant {
        const char* name;
        unsigned tag, channels, bits;
    };
    for (const Variant& v : {Variant{"stereo8", 1, 2, 8}, Variant{"mono24", 1, 1, 24}, Variant{"float", 3, 1, 32},
                             Variant{"pcm32", 1, 1, 32}}) {
        fuzz::Bytes b = fuzz::monoWave16(96);
        put16(b, 20, v.tag);
        put16(b, 22, v.channels);
        put16(b, 32, v.channels * v.bits / 8);
        put16(b, 34, v.bits);
        out.emplace_back(v.name, b);
    }
    // An odd-sized chunk before the audio, padded to an even size.
    fuzz::Bytes padded = fuzz::monoWave16(32);
    const std::uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    padded.insert(padded.begin() + 36, std::begin(list), std::end(list));
    out.emplace_back("padded-chunk", padded);
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file(".wav");
    BEngine& engine = fuzz::engine();
    BProgram& program = fuzz::program();
    if (program.GetNumZones() == 0 && program.AddZone(0, nullptr) < 0)
        __builtin_trap();
    const BFileName& name = file.write(data, size);

    const int result = engine.SetSample(0, 0, name, false, true, nullptr, nullptr, true);
    const BSample* sample = program.GetZone(0)->GetSample();
    if (result == BEngine::kOk) {
        if (sample == nullptr || sample->numFrames < 0 || sample->numChannels <= 0 ||
            sample->numChannels > BSample::kMaxChannels ||
            static_cast<std::int64_t>(sample->numFrames) * sample->numChannels > static_cast<std::int64_t>(size))
            __builtin_trap();
    }
    BSamplePool::Get().ClearSample(*program.GetZone(0));

    BWaveFormat format;
    if (BWaveFileReader::ReadFormat(name, format) == BWaveFileReader::kOk) {
        if (format.dataOffset < 12 || format.frames < 0 ||
            format.dataOffset + format.frames * format.channels * (format.bitsPerSample / 8) >
                static_cast<std::int64_t>(size))
            __builtin_trap();
        BSample loaded(name);
        (void)BWaveFileReader::LoadData(name, format, loaded);
    }

    // A format as an instrument stores it, taken from the input's last bytes: the audio is read
    // at its offset without the header's checks.
    if (size >= 24) {
        const std::uint8_t* p = data + size - 24;
        auto u32 = [&](int at) {
            return static_cast<std::uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) |
                   static_cast<std::uint32_t>(p[at + 3]) << 24;
        };
        BWaveFormat stored;
        stored.channels = static_cast<std::int32_t>(u32(0));
        stored.sampleRate = static_cast<std::int32_t>(u32(4));
        stored.bitsPerSample = p[8];
        stored.isFloat = p[9] & 1;
        stored.bigEndian = p[9] & 2;
        stored.dataOffset = static_cast<std::int64_t>(u32(12)) - 0x80000000ll;
        stored.frames = static_cast<std::int64_t>(u32(16)) << (p[10] & 31);
        BSample loaded(name);
        if (BWaveFileReader::LoadData(name, stored, loaded) == BWaveFileReader::kOk &&
            static_cast<std::int64_t>(loaded.numFrames) * loaded.numChannels > static_cast<std::int64_t>(size))
            __builtin_trap();
    }
    return 0;
}
