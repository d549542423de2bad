#pragma once
// Base64 of RFC 4648 section 4 (standard alphabet, "=" padding, no line breaks or blanks).
// Stateless apart from the codec chosen once per process; callable from any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "gp/CharSequence.h"

namespace OV::GP {

// Padded to a multiple of 4 characters.
std::string binaryToBase64(ov::array_ref<unsigned char const> bytes);

// Throws std::logic_error with "error: missing padding in base64 input string" (length not a
// multiple of 4), "error: base64 decode error" (bad character or padding) or "internal error in
// libbase64" (codec unavailable); never returns a partial result.
std::vector<unsigned char> base64ToBinary(CharSequence<char> text);

// Codec flags: 0 chooses by the processor; a non-zero low byte forces one codec and redoes the choice.
enum : int {
    BASE64_FORCE_AVX2 = 1 << 0,
    BASE64_FORCE_NEON32 = 1 << 1,
    BASE64_FORCE_NEON64 = 1 << 2,
    BASE64_FORCE_PLAIN = 1 << 3,
    BASE64_FORCE_SSSE3 = 1 << 4,
    BASE64_FORCE_SSE41 = 1 << 5,
    BASE64_FORCE_SSE42 = 1 << 6,
    BASE64_FORCE_AVX = 1 << 7,
};

// Per-call stream state: eof is 0 (none), 1 (one "=" seen) or 2 (padding complete); bytes counts
// the characters (decoder) or bytes (encoder) of the current group; carry holds the left-over bits.
struct base64_state {
    int eof = 0;
    int bytes = 0;
    unsigned char carry = 0;
};

using base64_stream_encode_fn = void (*)(base64_state* state, const char* src, std::size_t srclen, char* out,
                                         std::size_t* outlen);
// Returns 1 while the input is valid so far, 0 on invalid input, -1 when the codec is unavailable.
using base64_stream_decode_fn = int (*)(base64_state* state, const char* src, std::size_t srclen, char* out,
                                        std::size_t* outlen);

struct base64_codec {
    base64_stream_encode_fn enc = nullptr;
    base64_stream_decode_fn dec = nullptr;
};

void codec_choose(base64_codec* codec, int flags);

// Whole-buffer conversions; `out` must hold 4 * ceil(srclen / 3) characters (encode) or
// srclen * 3 / 4 bytes (decode). base64_decode returns 1 on success, 0 on invalid input and -1
// when the forced codec is not available on this processor.
void base64_encode(const char* src, std::size_t srclen, char* out, std::size_t* outlen, int flags);
int base64_decode(const char* src, std::size_t srclen, char* out, std::size_t* outlen, int flags);

} // namespace OV::GP
