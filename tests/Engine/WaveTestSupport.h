#pragma once
// Hand-built RIFF/WAVE files for tests that load samples.

#include <string>

namespace tessora::test {

// A 16-bit mono RIFF/WAVE file (audio at byte 44) whose frames all differ.
inline std::string monoWave16(int frames, unsigned rate = 44100)
{
    auto put16 = [](std::string& s, unsigned v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, unsigned v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    std::string data;
    for (int i = 0; i < frames; ++i)
        put16(data, static_cast<unsigned>((i * 37) % 30000));
    std::string s = "RIFF";
    put32(s, static_cast<unsigned>(36 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 1);
    put32(s, rate);
    put32(s, rate * 2);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, static_cast<unsigned>(data.size()));
    return s + data;
}

} // namespace tessora::test
