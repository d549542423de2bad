#pragma once
// Sub-blocks of the send-effect types of BParFX (delay, chorus, flanger, phaser, reverb) as far
// as the oldest text format needs them: each records the data version its values were read
// with. Part of their BParFX; edited on the loading (control) thread.
//
// PrsSetValuesPreV2 reads an effect type's values from a tag list of the oldest text format and
// returns the number of tags recognised. The parameter tags of these types are not read yet;
// only the version is kept.

#include <cstdint>

struct BPrsVTag;
template <class T>
class BChainedList;

struct BParFXDelay {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
};

struct BParFXChorus {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
};

struct BParFXFlanger {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
};

struct BParFXPhaser {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
};

struct BParFXReverb {
    std::uint16_t version = 0;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
};
