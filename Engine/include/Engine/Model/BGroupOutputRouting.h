#pragma once
// BGroupOutputRouting<N>: how a group's output channels (up to 16) reach the N channels of its
// instrument's main bus, as 4-bit level codes. A group owns one matrix per width N = 1..16
// (BGroupOutputRoutingSet); the instrument's current width picks the matrix in use, the others
// keep their codes. Edited on the control thread (engine commands, readers, InitializeRouting)
// while the slot is suspended or inside a synchronised job; the voice mixer on the audio threads
// only reads codes.

#include <cstdint>
#include <string>

// One destination channel: 16 codes of 4 bits, group channel g in bits 4g..4g+3 of the
// little-endian 64-bit image (byte g / 2, low nibble for even g).
struct BGroupOutputRoutingChannel {
    static constexpr int kNumGroupChannels = 16;

    std::uint8_t bytes[8] = {};

    // 0..15; 0 for a group channel outside 0..15. Inline: the voice mixer reads four codes per
    // voice and block.
    int Get(int groupChannel) const noexcept {
        if (groupChannel < 0 || groupChannel >= kNumGroupChannels)
            return 0;
        const std::uint8_t b = bytes[groupChannel / 2];
        return (groupChannel & 1) != 0 ? b >> 4 : b & 0x0F;
    }
    // False and no change for a group channel outside 0..15 or a code outside 0..15.
    bool Set(int groupChannel, int code) noexcept;
    void Reset() noexcept;

    // Appends 16 lower-case hexadecimal digits, byte 7 first, high nibble first.
    void ToASCII(std::string& out) const;
    // False and no change when fewer than 16 characters remain from pos (or pos is negative);
    // otherwise 8 hexadecimal pairs (either case) go to bytes 7 down to 0; a pair is read up to
    // its first character that is not a hexadecimal digit, so "5x" gives 5 and " 5", "-5" give 0.
    bool FromASCII(const std::string& text, int pos) noexcept;
};

// Level codes and the gain the voice mixer applies for them.
namespace BGroupRoutingCode {
constexpr int kOff = 0;
constexpr int kUnity = 4;
constexpr int kMaxProduced = 6;
// 0 for code 0 and for codes 7..15, which are never produced.
float Gain(int code) noexcept;
} // namespace BGroupRoutingCode

class BGroupOutputRoutingBase {
public:
    virtual void Reset() = 0;
    // Writes the code of groupChannel (0..15) into destination destChannel (0..N-1). An index or
    // a code out of range is refused with false and changes nothing.
    virtual bool Set(int groupChannel, int destChannel, int code) = 0;
    // The code, 0..15; 0 for an index out of range.
    virtual int Get(int groupChannel, int destChannel) const = 0;
    virtual ~BGroupOutputRoutingBase() = default;

    virtual int GetNumDestChannels() const noexcept = 0;
    // Null for a destination outside 0..N-1.
    virtual BGroupOutputRoutingChannel* GetChannel(int destChannel) noexcept = 0;
    const BGroupOutputRoutingChannel* GetChannel(int destChannel) const noexcept {
        return const_cast<BGroupOutputRoutingBase*>(this)->GetChannel(destChannel);
    }

    // Clears out and appends the text of each destination channel, 16 x N characters.
    void ToASCII(std::string& out) const;
    // Parses channel j at 16 x j while the previous parse succeeded and fewer than N were read;
    // channels whose text is missing keep their codes. Returns the number of channels read.
    int FromASCII(const std::string& text);
};

template <int N>
class BGroupOutputRouting final : public BGroupOutputRoutingBase {
    static_assert(N >= 1 && N <= 16, "bus widths are 1..16");

public:
    void Reset() override {
        for (auto& c : channels)
            c.Reset();
    }
    bool Set(int groupChannel, int destChannel, int code) override {
        if (destChannel < 0 || destChannel >= N)
            return false;
        return channels[destChannel].Set(groupChannel, code);
    }
    int Get(int groupChannel, int destChannel) const override {
        if (destChannel < 0 || destChannel >= N)
            return 0;
        return channels[destChannel].Get(groupChannel);
    }
    int GetNumDestChannels() const noexcept override { return N; }
    BGroupOutputRoutingChannel* GetChannel(int destChannel) noexcept override {
        return destChannel >= 0 && destChannel < N ? &channels[destChannel] : nullptr;
    }

    BGroupOutputRoutingChannel channels[N];
};

// The sixteen matrices of a group, N = 1..16 in ascending order, and the routing-given flag that
// keeps loaded routing from being replaced by the default. Part of BGroup.
class BGroupOutputRoutingSet {
public:
    static constexpr int kMaxWidth = 16;
    // 1 + 2 + ... + 16 channels of 8 bytes: the stored image.
    static constexpr int kNumChannels = kMaxWidth * (kMaxWidth + 1) / 2;
    static constexpr int kImageSize = kNumChannels * 8;

    // The matrix of width n; null for n outside 1..16.
    BGroupOutputRoutingBase* Get(int width) noexcept;
    const BGroupOutputRoutingBase* Get(int width) const noexcept {
        return const_cast<BGroupOutputRoutingSet*>(this)->Get(width);
    }
    // Every code of every matrix off; the flag false.
    void ResetAll() noexcept;

    // The 1088-byte image in storage order (the channel of N = 1, the two of N = 2, ...).
    void ToBytes(std::uint8_t (&image)[kImageSize]) const noexcept;
    void FromBytes(const std::uint8_t (&image)[kImageSize]) noexcept;

    BGroupOutputRouting<1> r1;
    BGroupOutputRouting<2> r2;
    BGroupOutputRouting<3> r3;
    BGroupOutputRouting<4> r4;
    BGroupOutputRouting<5> r5;
    BGroupOutputRouting<6> r6;
    BGroupOutputRouting<7> r7;
    BGroupOutputRouting<8> r8;
    BGroupOutputRouting<9> r9;
    BGroupOutputRouting<10> r10;
    BGroupOutputRouting<11> r11;
    BGroupOutputRouting<12> r12;
    BGroupOutputRouting<13> r13;
    BGroupOutputRouting<14> r14;
    BGroupOutputRouting<15> r15;
    BGroupOutputRouting<16> r16;
    bool routingGiven = false;
};
