// Sample files from outside: the header readers of every format and the whole sample load over a
// file image (header, then the audio, whole or as a streaming preload range). Any header, chunk
// list, block-offset table or data length must give consistent settings or a result code, never
// a read outside the file or data held beyond what the file holds. The first input byte picks the
// format (bits 0-2), the preload start (bits 3-5) and the preload (bits 6-7); the rest is the file.
// A Sound Designer II input is both the data fork and its "._NAME" resource-fork companion. REX
// files reach a reader without the REX library, which refuses them.

#include "EngineFuzzSupport.h"

#include "Core/BPoolMem.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put16le(fuzz::Bytes& b, unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void put32le(fuzz::Bytes& b, unsigned v) { put16le(b, v & 0xFFFF); put16le(b, v >> 16); }
void put16be(fuzz::Bytes& b, unsigned v) { b.push_back((v >> 8) & 0xFF); b.push_back(v & 0xFF); }
void put32be(fuzz::Bytes& b, unsigned v) { put16be(b, v >> 16); put16be(b, v & 0xFFFF); }
void tag(fuzz::Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

fuzz::Bytes withSelector(std::uint8_t selector, const fuzz::Bytes& file)
{
    fuzz::Bytes out{selector};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// A 16-bit mono AIFF with a sustain loop over two markers.
fuzz::Bytes aiff(int frames)
{
    fuzz::Bytes body;
    tag(body, "AIFF");
    tag(body, "COMM"); put32be(body, 18); put16be(body, 1); put32be(body, frames); put16be(body, 16);
    const std::uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), rate, rate + 10);
    tag(body, "INST"); put32be(body, 20);
    const std::uint8_t inst[20] = {60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), inst, inst + 20);
    tag(body, "MARK"); put32be(body, 2 + 2 * 8); put16be(body, 2);
    for (unsigned id : {1u, 2u}) {
        put16be(body, id); put32be(body, id * 10); body.push_back(1); body.push_back('m');
    }
    tag(body, "SSND"); put32be(body, 8 + 2 * frames); put32be(body, 0); put32be(body, 0);
    for (int i = 0; i < frames; ++i)
        put16be(body, static_cast<unsigned>(i * 97));
    fuzz::Bytes file;
    tag(file, "FORM"); put32be(file, static_cast<unsigned>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A 16-bit mono compressed-wave file of plain blocks.
fuzz::Bytes ocw(int frames)
{
    const int groups = (frames + 511) / 512;
    const unsigned blockSize = 16 + 64 * 16;
    fuzz::Bytes f;
    put32le(f, 0xD69EA801u); put32le(f, 305); put16le(f, 1); put16le(f, 16); put32le(f, 44100);
    put32le(f, frames); put32le(f, 120); put32le(f, 120 + 4 * (groups + 1)); put32le(f, groups * blockSize);
    f.resize(120, 0);
    for (int g = 0; g <= groups; ++g)
        put32le(f, g * blockSize);
    for (int g = 0; g < groups; ++g) {
        put32le(f, 0x3E9A0C16u); put32le(f, 0); put16le(f, 0xFFF0); put16le(f, 0); put32le(f, 0);
        for (int i = 0; i < 512; ++i)
            put16le(f, static_cast<unsigned>(g * 512 + i));
    }
    return f;
}

fuzz::Bytes snd(int frames)
{
    fuzz::Bytes f(42, 0);
    f[21] = 0;
    std::uint32_t end = static_cast<std::uint32_t>(frames);
    std::memcpy(&f[30], &end, 4);
    std::uint32_t loop = 8;
    std::memcpy(&f[34], &loop, 4);
    std::memcpy(&f[26], &end, 4);
    f[38] = 1;
    for (int i = 0; i < frames; ++i)
        put16le(f, static_cast<unsigned>(i * 13));
    return f;
}

// A Sun/NeXT sound file, which shares the extension: the reader refuses it.
fuzz::Bytes sunSound(int frames)
{
    fuzz::Bytes f;
    tag(f, ".snd");
    put32be(f, 24); put32be(f, static_cast<unsigned>(2 * frames)); put32be(f, 3); put32be(f, 44100); put32be(f, 1);
    for (int i = 0; i < frames; ++i)
        put16be(f, static_cast<unsigned>(i * 13));
    return f;
}

// A bare resource fork: data 256 bytes in, then the map; `types` lists each type with its
// resources (id and data).
struct Res {
    std::int16_t id;
    std::string data;
};
fuzz::Bytes resourceFork(const std::vector<std::pair<std::string, std::vector<Res>>>& types)
{
    fuzz::Bytes data, typeList, refs;
    put16be(typeList, static_cast<unsigned>(types.size() - 1));
    const unsigned refsAt = 2 + 8 * static_cast<unsigned>(types.size());
    for (const auto& [type, resources] : types) {
        tag(typeList, type.c_str());
        put16be(typeList, static_cast<unsigned>(resources.size() - 1));
        put16be(typeList, refsAt + static_cast<unsigned>(refs.size()));
        for (const Res& r : resources) {
            put16be(refs, static_cast<std::uint16_t>(r.id));
            put16be(refs, 0xFFFF);
            put32be(refs, static_cast<unsigned>(data.size()));
            put32be(refs, 0);
            put32be(data, static_cast<unsigned>(r.data.size()));
            data.insert(data.end(), r.data.begin(), r.data.end());
        }
    }
    fuzz::Bytes map(24, 0);
    put16be(map, 28);
    put16be(map, 28 + static_cast<unsigned>(typeList.size() + refs.size()));
    map.insert(map.end(), typeList.begin(), typeList.end());
    map.insert(map.end(), refs.begin(), refs.end());
    fuzz::Bytes fork;
    put32be(fork, 256); put32be(fork, 256 + static_cast<unsigned>(data.size()));
    put32be(fork, static_cast<unsigned>(data.size())); put32be(fork, static_cast<unsigned>(map.size()));
    fork.resize(256, 0);
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), map.begin(), map.end());
    return fork;
}

std::string pstr(const std::string& text) { return static_cast<char>(text.size()) + text; }

// Format resources of 16-bit mono audio and two loops.
fuzz::Bytes sd2()
{
    std::string loops(6, '\0');
    loops += std::string("\0\x02", 2);
    for (unsigned l : {1u, 2u}) {
        const unsigned char r[14] = {0, 0, 0, static_cast<unsigned char>(8 * l), 0, 0, 0, static_cast<unsigned char>(40 * l)};
        loops.append(reinterpret_cast<const char*>(r), 14);
    }
    return resourceFork({{"STR ", {{1000, pstr("2")}, {1001, pstr("44100.000000")}, {1002, pstr("1")}}},
                         {"sdLL", {{1000, loops}}}});
}

// The same fork inside an AppleDouble companion, after a Finder-information entry.
fuzz::Bytes appleDouble(const fuzz::Bytes& fork)
{
    fuzz::Bytes f;
    put32be(f, 0x00051607u); put32be(f, 0x00020000u);
    f.resize(24, 0);
    put16be(f, 2);
    put32be(f, 9); put32be(f, 50); put32be(f, 32);
    put32be(f, 2); put32be(f, 82); put32be(f, static_cast<unsigned>(fork.size()));
    f.resize(82, 0);
    f.insert(f.end(), fork.begin(), fork.end());
    return f;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("wav", withSelector(0, fuzz::monoWave16(700)));
    out.emplace_back("wav-preload", withSelector(0x40, fuzz::monoWave16(1500)));
    out.emplace_back("aiff", withSelector(1, aiff(64)));
    out.emplace_back("ocw", withSelector(2, ocw(1000)));
    out.emplace_back("ocw-preload", withSelector(0x42 | (2 << 3), ocw(1600)));
    out.emplace_back("ocw-reversed", withSelector(0x82 | (3 << 3), ocw(1600)));
    out.emplace_back("rex", withSelector(3, fuzz::Bytes{'R', 'E', 'X', '2', 0, 0, 0, 0}));
    out.emplace_back("snd", withSelector(4, snd(32)));
    out.emplace_back("snd-sun", withSelector(4, sunSound(32)));
    out.emplace_back("sd2", withSelector(5, sd2()));
    out.emplace_back("sd2-appledouble", withSelector(5, appleDouble(sd2())));
    return out;
}

void checkLoaded(const BSample& sample, std::size_t size)
{
    const BSampleSettings& s = sample.settings;
    if (s.numChannels <= 0 || s.numFrames < 0 || sample.numBytesLoaded < 0 ||
        static_cast<std::size_t>(sample.numBytesLoaded) > size + 4)
        __builtin_trap();
    if (sample.firstPreloadBlock < 0 || sample.numPreloadBlocks < 0)
        __builtin_trap();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile files[6] = {fuzz::ScratchFile(".WAV"), fuzz::ScratchFile(".AIF"), fuzz::ScratchFile(".OCW"),
                                         fuzz::ScratchFile(".REX"), fuzz::ScratchFile(".SND"), fuzz::ScratchFile(".SD2")};
    // The resource-fork companion of the Sound Designer II file.
    static const struct Companion {
        std::string path;
        ~Companion() { std::remove(path.c_str()); }
    } companion{[] {
        const std::string& p = files[5].path();
        const std::size_t slash = p.find_last_of('/');
        return p.substr(0, slash + 1) + "._" + p.substr(slash + 1);
    }()};
    (void)fuzz::engine(); // the sample-object pool holds block tables
    if (size < 1)
        return 0;
    const std::uint8_t selector = data[0];
    const int format = (selector & 7) % 6;
    fuzz::ScratchFile& file = files[format];
    const BFileName& name = file.write(data + 1, size - 1);
    const std::size_t fileSize = size - 1;
    if (format == 5) {
        std::ofstream out(companion.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    BLoopSet loops;
    BSampleSettings header(0, 0);
    if (header.ReadInfo(name, &loops) == BSampleEnums::kOk && header.infoValid) {
        if (header.numChannels <= 0)
            __builtin_trap();
        // A header of this format that reads as success describes audio.
        if (format == 4 && header.numFrames <= 0)
            __builtin_trap();
        for (int i = 0; i < BLoopSet::kNumLoops; ++i)
            if (loops.loops[i].loopStart < 0 || loops.loops[i].loopLength < 0)
                __builtin_trap();
    }

    // Streaming asks for a preload range forwards (0x40) or for a reversed group (0x80).
    const int preload = (selector & 0x40) ? 6144 : (selector & 0x80) ? -6144 : 0;
    BSample sample(name);
    BSampleSettings given(preload, static_cast<int>((selector >> 3) & 7) * 300);
    if (sample.LoadSample(false, &given, nullptr) == BSampleEnums::kOk) {
        checkLoaded(sample, fileSize);
        // Every resident block is inside the data held.
        for (int b = 0; b < sample.numPreloadBlocks; ++b)
            (void)sample.GetBlock(b, BSample::kBlockResident);
    }
    BSample plain(name);
    if (plain.LoadSample(false, nullptr, &loops) == BSampleEnums::kOk)
        checkLoaded(plain, fileSize);
    return 0;
}
