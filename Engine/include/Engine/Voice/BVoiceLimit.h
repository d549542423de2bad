#pragma once
// BVoiceLimit: the voice-limit record of the multi and of an instrument (the maximum number of
// voices, which voice is killed first, and its fade). A value type; read by the voice
// allocation on the audio thread, written by commands and loaders while the slot is suspended.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>
#include <string>
#include <string_view>

struct BPrsVTag;
template <class T>
class BChainedList;
struct BT2PrsVTagList;

struct BVoiceLimit : public SER::BSerializable {
    enum KillMode : std::int16_t {
        kKillAny = 0,
        kKillOldest = 1,
        kKillNewest = 2,
        kKillHighest = 3,
        kKillLowest = 4,
    };
    using eKillMode = KillMode;
    static constexpr std::uint16_t kStructVersion = 0x60;
    static constexpr std::int32_t kDefaultMaxNumVoices = 1000000;

    // "kill_any" .. "kill_lowest"; null outside 0..4.
    static const char* KillModeName(int mode) noexcept;
    // -1 for an unknown name.
    static int KillModeFromName(std::string_view name) noexcept;

    // Back to the values below; the name is emptied first and maxNumVoices written last.
    void Reset();
    // [control] A version-2 voice-limit element; the name changes only when the list holds one.
    // Returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagList* tags);

    // Chunk body: name, kill mode, prefer-released flag, maximum voices, fade time, exclusion group.
    static constexpr std::uint16_t kChunkId = 0x2b;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format

    std::string name;   // UTF-8
    std::int32_t maxNumVoices = kDefaultMaxNumVoices;
    std::int16_t killMode = kKillOldest;
    bool preferReleased = true;
    std::int32_t msFadeTime = 10;
    std::int32_t exclusionGroup = -1;
    std::int16_t version = kStructVersion;
};
