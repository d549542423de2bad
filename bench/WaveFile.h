#pragma once
// Little-endian fields, RIFF chunks and 16-bit PCM WAVE files, for the benchmarks that play
// samples loaded from files they write themselves (and the SoundFonts they compare against).

#include <cstdint>
#include <string>
#include <vector>

namespace tessora::bench {

inline void Put16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, unsigned v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A RIFF chunk, padded to an even size, and a LIST chunk of that type around `body`.
inline std::string RiffChunk(const char* id, const std::string& data)
{
    std::string s(id, 4);
    Put32(s, static_cast<unsigned>(data.size()));
    s += data;
    if (data.size() % 2 != 0)
        s += '\0';
    return s;
}
inline std::string RiffList(const char* type, const std::string& body)
{
    return RiffChunk("LIST", std::string(type, 4) + body);
}

// A fixed-size name field, cut to leave room for its terminating zero and padded with zeros.
inline void PutName(std::string& s, const std::string& name, std::size_t size)
{
    std::string field = name.substr(0, size - 1);
    field.resize(size, '\0');
    s += field;
}

// A SoundFont 2 file of one preset (bank 0, program 0, named `name`) playing instrument 0, around
// the caller's INFO chunks, sample data and instrument, zone, generator and sample header records.
inline std::string SoundFontOnePreset(const std::string& name, const std::string& info, const std::string& smpl,
                                      const std::string& inst, const std::string& ibag, const std::string& igen,
                                      const std::string& shdr)
{
    std::string phdr;
    PutName(phdr, name, 20);
    Put16(phdr, 0); // preset
    Put16(phdr, 0); // bank
    Put16(phdr, 0); // first bag
    Put32(phdr, 0);
    Put32(phdr, 0);
    Put32(phdr, 0);
    PutName(phdr, "EOP", 20);
    Put16(phdr, 0);
    Put16(phdr, 0);
    Put16(phdr, 1);
    Put32(phdr, 0);
    Put32(phdr, 0);
    Put32(phdr, 0);
    std::string pbag;
    Put16(pbag, 0);
    Put16(pbag, 0);
    Put16(pbag, 1); // terminal: one generator in the preset zone
    Put16(pbag, 0);
    std::string pgen;
    Put16(pgen, 41); // instrument 0
    Put16(pgen, 0);
    Put16(pgen, 0);
    Put16(pgen, 0);
    const std::string noModulator(10, '\0');

    const std::string pdta = RiffChunk("phdr", phdr) + RiffChunk("pbag", pbag) + RiffChunk("pmod", noModulator) +
                             RiffChunk("pgen", pgen) + RiffChunk("inst", inst) + RiffChunk("ibag", ibag) +
                             RiffChunk("imod", noModulator) + RiffChunk("igen", igen) + RiffChunk("shdr", shdr);
    const std::string body =
        "sfbk" + RiffList("INFO", info) + RiffList("sdta", RiffChunk("smpl", smpl)) + RiffList("pdta", pdta);
    std::string file = "RIFF";
    Put32(file, static_cast<unsigned>(body.size()));
    return file + body;
}

// A 16-bit PCM WAVE file of interleaved frames of `channels` channels.
inline std::string WaveFile16(const std::vector<std::int16_t>& samples, unsigned channels, unsigned rate)
{
    std::string fmt;
    Put16(fmt, 1); // PCM
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * 2 * channels);
    Put16(fmt, 2 * channels);
    Put16(fmt, 16);
    std::string body = "WAVEfmt ";
    Put32(body, static_cast<unsigned>(fmt.size()));
    body += fmt + "data";
    Put32(body, static_cast<unsigned>(samples.size() * 2));
    for (std::int16_t x : samples)
        Put16(body, static_cast<std::uint16_t>(x));
    std::string file = "RIFF";
    Put32(file, static_cast<unsigned>(body.size()));
    return file + body;
}

} // namespace tessora::bench
