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
