#pragma once
// FastLZ block codec: our own implementation of the published level 1 and level 2 stream
// formats, so blocks written by other FastLZ writers decode here and ours decode elsewhere.
// Stateless free functions; any thread may call them at once. They allocate nothing.
//
// Output buffer of the compressors: at least 5 % larger than the input and never smaller than
// 66 bytes. The level sits in the top three bits of the first byte (0: level 1, 1: level 2).

#ifdef __cplusplus
extern "C" {
#endif

// Level 1 below 65536 input bytes, level 2 from there on. Returns the compressed size; an empty
// (or invalid) input gives 0.
int fastlz_compress(const void* input, int length, void* output);

// level is 1 or 2; any other level returns 0 and writes nothing.
int fastlz_compress_level(int level, const void* input, int length, void* output);

// Decodes one block of `length` bytes into at most `maxout` bytes and returns the decoded size.
// Malformed input, an unknown level or output beyond maxout returns 0; it never reads outside
// [input, input + length) nor writes outside [output, output + maxout).
int fastlz_decompress(const void* input, int length, void* output, int maxout);

#ifdef __cplusplus
}
#endif
