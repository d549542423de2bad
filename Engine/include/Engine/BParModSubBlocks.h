#pragma once
// Sub-blocks of the internal modulator kinds (LFO, envelope, step modulator, envelope follower,
// glide) as far as the oldest text format needs them: each keeps the data version it was read
// with. Part of their BParInternalMod; edited on the loading (control) thread.
//
// PrsSetValuesPreV2 reads a kind's values from a version-1 tag list (subName is the element's
// sub-name) and returns the number of tags recognised. The kinds' parameter tags are not read
// yet; only the version is kept.

#include <cstdint>

class BString;
struct BPrsVTag;
template <class T>
class BChainedList;

struct BParLFO {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& subName, unsigned short dataVersion);
};

struct BParEnv {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& subName, unsigned short dataVersion);
};

struct BParArp {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& subName, unsigned short dataVersion);
};

struct BParEnvF {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& subName, unsigned short dataVersion);
};

struct BParGlide {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& subName, unsigned short dataVersion);
};
