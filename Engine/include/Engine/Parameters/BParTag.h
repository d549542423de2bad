#pragma once
// BParTag: the number of every engine parameter. Parameter blocks, automation bindings and the
// two parameter dispatchers address a value by tag; the numbers are stored in files and never
// change. Plain constants, usable from any thread.

#include <cstdint>

enum BParTag : std::int32_t {
    parTagNone = 0,

    // Source (sample playback) parameters of a group, 2..16.
    parSrcSmooth = 2,
    parSrcFormant = 3,
    parSrcForm = 4,
    parSrcPosition = 5,
    parSrcInharmonic = 6,
    parSrcPhase = 7,
    parSrcPhaseRandom = 8,
    parSrcSpeed = 9,
    parSrcGrainLength = 10,
    parSrcSliceAttack = 11,
    parSrcSliceRelease = 12,
    parSrcTransientSize = 13,
    parSrcEnvelopeOrder = 14,
    parSrcEnvelopeFactor = 15,
    parSrcLast = 16,

    // Insert-effect parameters 19..322; 20..22 belong to every effect.
    parFXFirst = 19,
    parFXSendLevel1 = 287, // .. 294: send levels of the send-levels effect
    parFXSendLevel8 = 294,
    parFXSideChainFirst = 304, // .. 320: side-chain levels
    parFXSideChainLast = 320,
    parFXLast = 322,

    // Send-effect parameters 326..408.
    parSendFXFirst = 326,
    parSendFXLast = 408,

    parVolume = 411,
    parPan = 412,
    parTune = 413,
    parFreeParam = 415, // a group's free parameter slot of the object index
    parBusVolume = 418,
    parBusPan = 419,
    parContainerVolume = 422,
    parContainerPan = 423,
    parContainerCPUUsage = 424,
    parAuxSend1 = 425, // .. 428: a slot's levels into aux partitions 1..4
    parAuxSend4 = 428,

    // Slot-container (program-change and automation) parameters 421..429.
    parContainerFirst = 421,
    parContainerLast = 429,

    // Internal-modulator parameters 431..466.
    parModFirst = 431,
    parModOn = 431,
    parModAHDSRFirst = 433,
    parModAHDSRLast = 438,
    parModDBDFirst = 441,
    parModDBDLast = 443,
    parModGlide = 446,
    parModLFOFirst = 449,
    parModLFOLast = 455,
    parModFollowerFirst = 458,
    parModFollowerLast = 461,
    parModFrequency = 464,
    parModPulseWidth = 465,
    parModLast = 466,

    parModTargetIntensity = 469,

    // Last tag with a property entry; tags above it are handled by the dispatchers alone.
    parLastWithProperties = 480,

    parGroupInvertPolarity = 501,
    parGroupSwapChannels = 502,

    // Further effect parameters 557..632.
    parFX2First = 557,
    parFX2Last = 632,

    // Master-effect tags whose change re-aligns the partitions.
    parMasterFX651 = 651,
    parMasterFX654 = 654,
    parMasterFX655 = 655,

};

// Effect-parameter tags as automation and fix-ups see them (19..322 and 557..632).
constexpr bool IsEffectParTag(std::int32_t tag) noexcept {
    return (tag >= parFXFirst && tag <= parFXLast) || (tag >= parFX2First && tag <= parFX2Last);
}
constexpr bool IsSendEffectParTag(std::int32_t tag) noexcept {
    return tag >= parSendFXFirst && tag <= parSendFXLast;
}
constexpr bool IsInternalModParTag(std::int32_t tag) noexcept { return tag >= parModFirst && tag <= parModLast; }
constexpr bool IsSourceParTag(std::int32_t tag) noexcept { return tag >= parSrcSmooth && tag <= parSrcLast; }
