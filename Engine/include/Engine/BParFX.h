#pragma once
// BParFX: parameter block of one effect slot (group, bus, send or master effect). Names the
// effect type and holds its values; the effect objects are built from it by the template updates.
// Allocated from the global real-time pool (BPoolNew) and owned by its slot. Edited on the
// control thread; the audio path reads only the objects, apart from the CPU statistics, which
// the audio thread writes.

#include "Engine/BParFXIRC.h"
#include "Engine/BParFXSendLevels.h"
#include "Engine/BParFXSendLegacy.h"
#include "Engine/BParLegacySubBlock.h"

#include <cstdint>

class BEngine;
class BSoundObj;
struct BPrsVTag;
template <class T>
class BChainedList;

// Insert-effect sub-blocks as far as the oldest text format needs them (see BParLegacySubBlock).
struct BParFXFilter : BParLegacySubBlock {};
struct BParFXCompressor : BParLegacySubBlock {};
struct BParFXInverter : BParLegacySubBlock {};
struct BParFXShaper : BParLegacySubBlock {};
struct BParFXStereoSpread : BParLegacySubBlock {};

struct BParFXLoFi : BParLegacySubBlock {
    float bits;
    float downSample; // stored sample-rate parameter
    float noiseLevel;
    float noiseColor;
};

struct BParFXDistortion : BParLegacySubBlock {
    float drive;
    float damping;
};

struct BParFXSurroundPanner {
    std::int32_t speakerSetup; // index of the speaker set-up, 0..41
};

// Effects that can listen to a side-chain input (types 26, 28, 33, 34).
struct BParFXSideChain {
    bool sideChainOn;
};

class BParFX {
public:
    enum EffectType : std::int32_t {
        typeNone = 0,
        typeCompressor = 2,
        typeLimiter = 3,
        typeInverter = 4,
        typeMorphFilter = 5,
        typeSurroundPanner = 6,
        typeSaturation = 7,
        typeFilter = 8,
        typeLoFi = 9,
        typeStereoModeller = 10,
        typeDistortion = 11,
        typeSendLevels = 12,
        typeCabinet = 23,
        typeTape = 24,
        typeTransient = 25,
        typeFBComp = 26,
        typeConsoleEQ = 27,
        typeBusComp = 28,
        typeHilbertLimiter = 33,
        typeBoostane = 34,
        typePhaser = 37,
        typeFlanger = 38,
        typeChorus = 39,
        typeReverb = 40,
        typeDelay = 44,
        typeConvolution = 45,
        typeGainer = 46,
        typeLast = 46,
    };

    BParFX() { ResetParameters(); }
    // Copies every value; the impulse-response file name gets its own copy.
    BParFX(const BParFX& other) = default;
    BParFX& operator=(const BParFX& other) = default;

    // Every parameter to its default, effect type 0 (empty).
    void ResetParameters();

    // The class id of the objects this block asks for: 0x40000 | type << 8 | filter kind (type 8
    // only); -1 without a type.
    std::int32_t GetClassId() const noexcept;
    static std::int32_t ClassIdFor(std::int32_t type, std::int32_t filterType) noexcept;
    // The object descriptor the fix-ups match tags against: 4 << 16 | type << 8 | filter kind.
    std::int32_t GetObjectCode() const noexcept;

    // Older text format: the effect type an old effect element of kind `oldType` becomes
    // (6, 15 filter; 9 compressor; 10 inverter; 11 lo-fi; 12 shaper; 13 stereo spread;
    // 14 distortion; 16 delay; 17 chorus; 18 flanger; 19 phaser; 20 reverb), 0 for none.
    static std::int32_t TypeFromLegacyElement(int oldType) noexcept;
    // Gives the block the type of an old element and reads its sub-block through the type's
    // reader (insert types get `version`, send types 0); returns the tags the reader recognised.
    // -1, and nothing changed, for an old kind without a type.
    int PrsSetLegacyElement(BChainedList<BPrsVTag>& tags, int oldType, unsigned short version);

    // Whether modulation target id can drive this effect.
    bool ModTargetsFits(int id) const noexcept;
    // Whether the block's type listens to a side-chain input and has it switched on.
    bool HasSideChainInput() const noexcept;

    // [control] Applies the block's values to an effect object (bypass, output level, type-specific
    // values). Null object does nothing. engine may be null (no tempo or sample-rate context).
    void SetObj(BEngine* engine, BSoundObj* object) const;

    // Statistics kept by the audio path while CPU metering is on. Idle block: current -1.
    void RecordIdleBlock() noexcept;
    void RecordLoad(float load) noexcept;

    std::int32_t effectType = typeNone;
    std::int32_t filterType = 0;
    bool bypass = false;
    float outputLevel = 1.0f;
    float dryOutputLevel = 0.0f; // legacy key "outLevelDry"
    std::int32_t morphMapId = -1; // type 5

    float currentLoad = -1.0f;
    float shownLoad = 0.0f;
    float smoothedLoad = 0.0f;

    BParFXLoFi lofi{};
    BParFXDistortion distortion{};
    BParFXSurroundPanner surroundPanner{};
    BParFXSideChain fbComp{};
    BParFXSideChain busComp{};
    BParFXSideChain hilbertLimiter{};
    BParFXSideChain boostane{};
    BParFXSendLevels sendLevels;
    BParFXIRC irc;
    // Send-effect sub-blocks (types 44, 39, 38, 37, 40)
    BParFXDelay delay{};
    BParFXChorus chorus{};
    BParFXFlanger flanger{};
    BParFXPhaser phaser{};
    BParFXReverb reverb{};
    // Insert-effect sub-blocks of the oldest text format (types 8, 2, 4, 7, 10)
    BParFXFilter filter{};
    BParFXCompressor compressor{};
    BParFXInverter inverter{};
    BParFXShaper shaper{};
    BParFXStereoSpread stereoSpread{};
};
