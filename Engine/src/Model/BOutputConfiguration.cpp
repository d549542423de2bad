/*
 * Keeps the table of output partitions, their channel counts and aux numbers, and the mapping of
 * engine channels to device channels. Partitions are packed from index 0: several queries stop at
 * the first one without channels, so a gap hides what follows it. A bit set mirrors which
 * partitions have channels, and code that changes a channel count directly has to rebuild it.
 * Partitions can also be addressed by a mask of channel count and ordinal.
 */
#include "Engine/Model/BOutputConfiguration.h"

#include "Core/BUnicode.h"

#include <cstdio>

BOutputConfiguration::OutputPartition::OutputPartition() {
    ResetParameters();
}

// The names are left as they are. An auxIdx of -1 marks a partition that is no aux.
void BOutputConfiguration::OutputPartition::ResetParameters() {
    version = kStructVersion;
    volume = 1.0f;
    appliedVolume = 1.0f;
    numChannels = 0;
    auxIdx = -1;
    latency = 0;
    for (BParFX& block : fx)
        block.ResetParameters();
}

void BOutputConfiguration::OutputPartition::SetName(const std::string& newName) {
    // Conversion comes first, since the script name is taken from the converted text.
    BUnicode::ConvertToPrecomposed(name, newName);
    // The stored name is UTF-8 already; scripts see the same bytes.
    nameForScript = name.c_str();
}

const char* BOutputConfiguration::OutputPartition::GetNameForScript() const noexcept {
    const char* text = nameForScript.c_str();
    return text != nullptr ? text : "";
}

BOutputConfiguration::BOutputConfiguration() = default;

void BOutputConfiguration::ResetParameters() {
    for (OutputPartition& partition : partitions)
        partition.ResetParameters();
    for (std::uint64_t& word : partitionsInUse)
        word = 0;
    // Each engine channel starts out on the device channel of the same number.
    for (int i = 0; i < kMaxChannels; ++i)
        physOutMapping[i] = i;
}

// The index is not checked, so callers must pass one below kMaxPartitions.
void BOutputConfiguration::SetPartitionChannels(int index, int channels) noexcept {
    partitions[index].numChannels = static_cast<std::int16_t>(channels);
    // Partition 70 is bit 6 of word 1.
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if (partitions[index].numChannels > 0)
        partitionsInUse[index / 64] |= bit;
    else
        partitionsInUse[index / 64] &= ~bit;
}

// Needed after channel counts were written without SetPartitionChannels, as a reset or a repair
// does.
void BOutputConfiguration::RecountPartitionsInUse() noexcept {
    for (std::uint64_t& word : partitionsInUse)
        word = 0;
    for (int p = 0; p < kMaxPartitions; ++p)
        if (partitions[p].numChannels > 0)
            partitionsInUse[p / 64] |= std::uint64_t{1} << (p % 64);
}

void BOutputConfiguration::setPartition(int index, const char* text, int channels, int aux) {
    OutputPartition& partition = partitions[index];
    SetPartitionChannels(index, channels);
    partition.auxIdx = static_cast<std::int16_t>(aux);
    partition.SetName(text);
}

void BOutputConfiguration::InitializeMinimumStereo() {
    ResetParameters();
    setPartition(0, "st. 1", 2, -1);
    setPartition(1, "aux 1", 2, 0);
    setPartition(2, "aux 2", 2, 1);
    setPartition(3, "aux 3", 2, 2);
    setPartition(4, "aux 4", 2, 3);
}

void BOutputConfiguration::InitializeDefaults() {
    ResetParameters();
    setPartition(0, "st. 1", 2, -1);
    setPartition(1, "st. 2", 2, -1);
    setPartition(2, "surr. 5.1", 6, -1);
    setPartition(3, "aux 1", 2, 0);
    setPartition(4, "aux 2", 2, 1);
    setPartition(5, "aux 3", 2, 2);
    setPartition(6, "aux 4", 2, 3);
}

void BOutputConfiguration::initializeSimpleConfOut() {
    ResetParameters();
    // Negative counts are taken as none.
    const int stereo = numStereoOutputs > 0 ? numStereoOutputs : 0;
    const int mono = numMonoOutputs > 0 ? numMonoOutputs : 0;
    int index = 0;
    int channels = 0;
    char text[32];
    // Partitions past the engine's 128 channels would have no channel buffers behind them.
    for (int i = 0; i < stereo && index < kMaxPartitions && channels + 2 <= kMaxChannels; ++i) {
        // The first pair is named "St 1/2", the second "St 3/4".
        std::snprintf(text, sizeof text, "St %d/%d", 2 * i + 1, 2 * i + 2);
        setPartition(index++, text, 2, -1);
        channels += 2;
    }
    for (int i = 0; i < mono && index < kMaxPartitions && channels + 1 <= kMaxChannels; ++i) {
        // Mono outputs are numbered on from the channels of the stereo pairs.
        std::snprintf(text, sizeof text, "Mono %d", 2 * stereo + i + 1);
        // After two stereo pairs the first mono partition is "Mono 5".
        setPartition(index++, text, 1, -1);
        channels += 1;
    }
}

// Counts from index 0 to the first partition without channels or, without includeAux, to the first
// aux. InitializeDefaults gives 7 with aux and 3 without.
int BOutputConfiguration::GetNumOutputPartitions(bool includeAux) const noexcept {
    int count = 0;
    while (count < kMaxPartitions && partitions[count].numChannels > 0 &&
           (includeAux || partitions[count].auxIdx < 0))
        ++count;
    return count;
}

int BOutputConfiguration::GetNumChannelsTotal() const noexcept {
    int total = 0;
    for (int p = 0; p < kMaxPartitions && partitions[p].numChannels > 0; ++p)
        total += partitions[p].numChannels;
    return total;
}

// Sums the channels in front: with the defaults, partition 3 starts at 2 + 2 + 6 = 10. An empty
// partition, or one behind a gap, yields -1.
int BOutputConfiguration::GetFirstChannel(int partition) const noexcept {
    if (partition < 0 || partition >= kMaxPartitions)
        return -1;
    int first = 0;
    for (int p = 0; p < partition; ++p) {
        if (partitions[p].numChannels <= 0)
            return -1;
        first += partitions[p].numChannels;
    }
    return partitions[partition].numChannels > 0 ? first : -1;
}

// Searches the whole table and does not stop at gaps. Asking for -1 finds the first partition that
// is no aux.
int BOutputConfiguration::FindAuxPartition(int aux) const noexcept {
    for (int p = 0; p < kMaxPartitions; ++p)
        if (partitions[p].auxIdx == aux)
            return p;
    return -1;
}

// The upper 16 bits hold the channel count, the lower 16 the position among partitions of equal
// count. In the defaults, partition 3 follows two other stereo partitions, so its mask is 2 *
// 65536 + 2 = 131074.
int BOutputConfiguration::GetOutputMaskFromPartitionIdx(int partition) const noexcept {
    if (partition < 0 || partition >= kMaxPartitions)
        return 0;
    const int channels = partitions[partition].numChannels;
    int ordinal = 0;
    for (int q = 0; q < partition; ++q)
        if (partitions[q].numChannels == channels)
            ++ordinal;
    return channels * 65536 + ordinal;
}

int BOutputConfiguration::GetPartitionIdxFromOutputMask(unsigned int mask) const noexcept {
    const unsigned int channels = mask / 65536;
    unsigned int ordinal = mask % 65536;
    // For 131074 the ordinal falls from 2 to 0 over partitions 0 and 1, the six-channel partition
    // 2 is passed over, and 3 is returned.
    for (int p = 0; p < kMaxPartitions && partitions[p].numChannels > 0; ++p) {
        if (static_cast<unsigned int>(partitions[p].numChannels) != channels)
            continue;
        if (ordinal == 0)
            return p;
        --ordinal;
    }
    // A mask that matches nothing falls back to the first partition.
    return 0;
}

// Adapts the mapping of older configurations, judged by the version in partition 0. Below 96 just
// the first 32 entries count, below 112 the first 64; the rest become unconnected.
void BOutputConfiguration::CheckOutputConfiguration() {
    const std::uint16_t fileVersion = partitions[0].version;
    int known = 0;
    if (fileVersion < 96)
        known = 32;
    else if (fileVersion < 112)
        known = 64;
    else
        return;
    for (int i = known; i < kMaxChannels; ++i)
        physOutMapping[i] = kNotConnected;
    // An entry equal to the old channel count, 32 or 64, also means unconnected and is translated
    // to kNotConnected.
    for (int i = 0; i < known; ++i)
        if (physOutMapping[i] == known)
            physOutMapping[i] = kNotConnected;
}
