#pragma once
// BEnrichedSampleMetaInfo: the loop meta data of one audio file (tempo, time signature, slice
// starts) as the readers of BSample (BSampleMetaInfo.cpp) find it in Apple Loops, acidized WAV,
// REX loops and beat-creator grid files. One record per query, owned by the caller (usually on
// its stack); no thread is shared.

#include <cstdint>
#include <vector>

struct BEnrichedSampleMetaInfo {
    struct Slice {
        std::int32_t position = 0; // frame; the ordering key
        float exactPosition = 0.0f;
        friend bool operator<(const Slice& a, const Slice& b) noexcept { return a.position < b.position; }
    };

    // The readers' result kinds (BSample::CheckForEnrichedSampleMetaInfo).
    enum Kind : int { kNone = 0, kAppleLoops = 1, kAcidizedWAV = 2, kBeatCreator = 3, kRecycle = 4 };

    // What every reader clears before it reads; the other fields are set only on success paths.
    void BeginRead() noexcept
    {
        slices.clear();
        valid = false;
        hasTempo = false;
    }

    bool valid = false;    // the slice list was read (possibly empty)
    std::vector<Slice> slices;
    bool hasTempo = false; // tempo, numBeats, numFrames and the time signature are set
    double tempo = 0.0;    // beats per minute; read only when valid and hasTempo
    double fileTempo = -1.0; // the tempo the file itself stores; -1 when none (only REX sets it)
    std::uint32_t signatureNumerator = 0;
    std::uint32_t signatureDenominator = 0;
    std::int32_t numBeats = 0;
    std::int32_t numFrames = 0; // for REX the sum of the rendered slice lengths
    std::uint32_t bitDepth = 0; // of the loop's source audio; 0 when none (only REX sets it)
};
