#include "gp/Base64.h"

#include <array>
#include <stdexcept>

namespace OV::GP {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kInvalid = 0xFF;

constexpr std::array<unsigned char, 256> buildDecodeTable()
{
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}

constexpr std::array<unsigned char, 256> kDecode = buildDecodeTable();

// The scalar codec. The vector codecs of other builds give byte-identical results, so this one
// stands in for every x86 codec the processor supports.
void base64_stream_encode_plain(base64_state* state, const char* src, std::size_t srclen, char* out,
                                std::size_t* outlen)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const auto* end = s + srclen;
    char* o = out;
    int bytes = state->bytes;
    unsigned char carry = state->carry;

    // Whole groups once aligned on a group boundary.
    if (bytes == 0) {
        while (end - s >= 3) {
            const unsigned v = (unsigned(s[0]) << 16) | (unsigned(s[1]) << 8) | s[2];
            *o++ = kAlphabet[(v >> 18) & 63];
            *o++ = kAlphabet[(v >> 12) & 63];
            *o++ = kAlphabet[(v >> 6) & 63];
            *o++ = kAlphabet[v & 63];
            s += 3;
        }
    }
    while (s < end) {
        const unsigned char c = *s++;
        switch (bytes) {
        case 0:
            *o++ = kAlphabet[c >> 2];
            carry = static_cast<unsigned char>((c << 4) & 0x30);
            bytes = 1;
            break;
        case 1:
            *o++ = kAlphabet[carry | (c >> 4)];
            carry = static_cast<unsigned char>((c << 2) & 0x3C);
            bytes = 2;
            break;
        default:
            *o++ = kAlphabet[carry | (c >> 6)];
            *o++ = kAlphabet[c & 0x3F];
            carry = 0;
            bytes = 0;
            break;
        }
    }
    state->bytes = bytes;
    state->carry = carry;
    *outlen = static_cast<std::size_t>(o - out);
}

void base64_stream_encode_final(base64_state* state, char* out, std::size_t* outlen)
{
    char* o = out;
    if (state->bytes == 1) {
        *o++ = kAlphabet[state->carry];
        *o++ = '=';
        *o++ = '=';
    } else if (state->bytes == 2) {
        *o++ = kAlphabet[state->carry];
        *o++ = '=';
    }
    *outlen = static_cast<std::size_t>(o - out);
}

int base64_stream_decode_plain(base64_state* state, const char* src, std::size_t srclen, char* out,
                               std::size_t* outlen)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const auto* end = s + srclen;
    auto* o = reinterpret_cast<unsigned char*>(out);
    int result = 1;

    while (s < end) {
        // Four characters at a time while aligned and before any padding.
        if (state->eof == 0 && state->bytes == 0) {
            while (end - s >= 4) {
                const unsigned a = kDecode[s[0]], b = kDecode[s[1]], c = kDecode[s[2]], d = kDecode[s[3]];
                if ((a | b | c | d) & 0x80) break;
                const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                *o++ = static_cast<unsigned char>(v >> 16);
                *o++ = static_cast<unsigned char>(v >> 8);
                *o++ = static_cast<unsigned char>(v);
                s += 4;
            }
            if (s == end) break;
        }

        const unsigned char ch = *s++;
        if (state->eof == 2) { // nothing may follow complete padding
            result = 0;
            break;
        }
        if (ch == '=') {
            if (state->eof == 1 || state->bytes == 3) {
                state->eof = 2;
                state->bytes = 0;
            } else if (state->bytes == 2) {
                state->eof = 1;
            } else {
                result = 0;
                break;
            }
            continue;
        }
        if (state->eof == 1) { // a lone "=" must be followed by its partner
            result = 0;
            break;
        }
        const unsigned char v = kDecode[ch];
        if (v == kInvalid) {
            result = 0;
            break;
        }
        switch (state->bytes) {
        case 0:
            state->carry = static_cast<unsigned char>(v << 2);
            state->bytes = 1;
            break;
        case 1:
            *o++ = static_cast<unsigned char>(state->carry | (v >> 4));
            state->carry = static_cast<unsigned char>(v << 4);
            state->bytes = 2;
            break;
        case 2:
            *o++ = static_cast<unsigned char>(state->carry | (v >> 2));
            state->carry = static_cast<unsigned char>(v << 6);
            state->bytes = 3;
            break;
        default:
            *o++ = static_cast<unsigned char>(state->carry | v);
            state->carry = 0;
            state->bytes = 0;
            break;
        }
    }
    *outlen = static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out));
    return result;
}

// Codecs that cannot run on this processor: encoders write nothing, decoders report -1.
void base64_stream_encode_unavailable(base64_state*, const char*, std::size_t, char*, std::size_t* outlen)
{
    *outlen = 0;
}

int base64_stream_decode_unavailable(base64_state*, const char*, std::size_t, char*, std::size_t* outlen)
{
    *outlen = 0;
    return -1;
}

constexpr base64_codec kPlain{base64_stream_encode_plain, base64_stream_decode_plain};
constexpr base64_codec kUnavailable{base64_stream_encode_unavailable, base64_stream_decode_unavailable};

bool cpuSupports(int forced)
{
    __builtin_cpu_init();
    switch (forced) {
    case BASE64_FORCE_AVX2: return __builtin_cpu_supports("avx2");
    case BASE64_FORCE_AVX: return __builtin_cpu_supports("avx");
    case BASE64_FORCE_SSE42: return __builtin_cpu_supports("sse4.2");
    case BASE64_FORCE_SSE41: return __builtin_cpu_supports("sse4.1");
    case BASE64_FORCE_SSSE3: return __builtin_cpu_supports("ssse3");
    case BASE64_FORCE_PLAIN: return true;
    default: return false; // NEON never exists on x86
    }
}

// The automatic choice, made once per process.
const base64_codec& automaticCodec()
{
    static const base64_codec codec = [] {
        base64_codec c;
        codec_choose(&c, 0);
        return c;
    }();
    return codec;
}

base64_codec codecFor(int flags)
{
    if ((flags & 0xFF) == 0) return automaticCodec();
    base64_codec c;
    codec_choose(&c, flags);
    return c;
}

} // namespace

void codec_choose(base64_codec* codec, int flags)
{
    const int forced = flags & 0xFF;
    if (forced == 0) {
        *codec = kPlain;
        return;
    }
    // The lowest forced bit names the codec; every x86 codec runs the scalar code here.
    const int lowest = forced & -forced;
    *codec = cpuSupports(lowest) ? kPlain : kUnavailable;
}

void base64_encode(const char* src, std::size_t srclen, char* out, std::size_t* outlen, int flags)
{
    const base64_codec codec = codecFor(flags);
    base64_state state;
    std::size_t n = 0;
    codec.enc(&state, src, srclen, out, &n);
    std::size_t tail = 0;
    if (codec.enc != base64_stream_encode_unavailable) base64_stream_encode_final(&state, out + n, &tail);
    *outlen = n + tail;
}

int base64_decode(const char* src, std::size_t srclen, char* out, std::size_t* outlen, int flags)
{
    const base64_codec codec = codecFor(flags);
    base64_state state;
    const int r = codec.dec(&state, src, srclen, out, outlen);
    if (r != 1) return r;
    // Input that ends inside a group or after a single "=" is incomplete.
    return (state.eof == 2 || (state.eof == 0 && state.bytes == 0)) ? 1 : 0;
}

std::string binaryToBase64(ov::array_ref<unsigned char const> bytes)
{
    std::string text(bytes.size() * 4 / 3 + 16, '\0');
    std::size_t written = 0;
    base64_encode(reinterpret_cast<const char*>(bytes.data()), bytes.size(), text.data(), &written, 0);
    text.resize(written);
    return text;
}

std::vector<unsigned char> base64ToBinary(CharSequence<char> text)
{
    if (text.size() % 4 != 0) throw std::logic_error("error: missing padding in base64 input string");
    std::vector<unsigned char> bytes(text.size() * 3 / 4, 0);
    std::size_t written = 0;
    const int r = base64_decode(text.data(), text.size(), reinterpret_cast<char*>(bytes.data()), &written, 0);
    if (r == 0) throw std::logic_error("error: base64 decode error");
    if (r != 1) throw std::logic_error("internal error in libbase64");
    bytes.resize(written);
    return bytes;
}

} // namespace OV::GP
