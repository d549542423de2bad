/*
 * Works out how much of a sample to preload and maps file extensions to format codes.
 */
#include "Engine/BSampleSettings.h"

#include <algorithm>

BSampleSettings::BSampleSettings(const BProgram& owner, const BGroup& ownerGroup, BZone& target) noexcept
    : program(&owner), group(&ownerGroup), zone(&target) {}

bool BSampleSettings::CalculateDFDInfo(int bitsPerSample, int channels, std::int64_t frames) {
    // Cleared first, so a refused input leaves zeros instead of the previous sample's figures.
    dfdPreloadFrames = 0;
    dfdPreloadBytes = 0;
    if (bitsPerSample <= 0 || channels <= 0 || frames <= 0)
        return false;
    // A sample shorter than the preload length is taken whole.
    const std::int64_t preload = std::min<std::int64_t>(frames, kDFDPreloadFrames);
    // Bits are rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2 bytes, so a stereo frame
    // takes 4.
    const std::int64_t bytesPerFrame = static_cast<std::int64_t>(channels) * ((bitsPerSample + 7) / 8);
    dfdPreloadFrames = static_cast<std::int32_t>(preload);
    dfdPreloadBytes = preload * bytesPerFrame;
    return true;
}

BSampleEnums::eFormat BSampleSettings::GetFormatFromExt(std::string_view extension) noexcept
{
    // The match is exact, so the caller passes upper case without the dot; "wav" and ".WAV" both
    // end up as unknown.
    if (extension == "WAV")
        return BSampleEnums::kFormatWAV;
    if (extension == "AIF" || extension == "AIFF")
        return BSampleEnums::kFormatAIF;
    if (extension == "OCW")
        return BSampleEnums::kFormatOCW;
    if (extension == "REX" || extension == "RX2" || extension == "RCY")
        return BSampleEnums::kFormatREX;
    if (extension == "SND")
        return BSampleEnums::kFormatSND;
    if (extension == "SD2")
        return BSampleEnums::kFormatSD2;
    return BSampleEnums::kFormatUnknown;
}
