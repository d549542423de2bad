#pragma once
// BParFX: parameter block of one effect slot (group, bus, send or master effect). Names the
// effect type and holds its values; the effect objects are built from it by the template updates.
// Allocated from the global real-time pool (BPoolNew) and owned by its slot. Edited on the
// control thread; the audio path reads only the objects, apart from the CPU statistics, which
// the audio thread writes. Stored as a structured chunk that holds the struct of its type only;
// read and written on the loading or saving thread.

#include "Engine/Parameters/BParFXIRC.h"
#include "Engine/Parameters/BParFXSendLevels.h"
#include "Engine/Parameters/BParFXSendLegacy.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Parameters/BParLegacySubBlock.h"
#include "Engine/Serialization/BSerializableStructured.h"

#include <cstdint>
#include <span>
#include <vector>

class BEngine;
class BSoundObj;
struct BPrsVTag;
struct BT2PrsVTagList;
template <class T>
class BChainedList;

// The parameter structs of every effect type, one of each, whatever the slot's type, in the
// order of the effect table: a reset copies the defaults of all of them at once, and changing
// the type keeps the values of the others, so switching back finds them again.
struct BParFXParameterStructs {
    BParFXDelay delay{};
    BParFXChorus chorus{};
    BParFXFlanger flanger{};
    BParFXPhaser phaser{};
    BParFXSwirlo swirlo{};
    BParFXShimra shimra{};
    BParFXEnsora ensora{};
    BParFXCoreCell coreCell{};
    BParFXGainer gainer{};
    BParFXHilbertLimiter hilbertLimiter{};
    BParFXBoostane boostane{};
    BParFXReverb reverb{};
    BParFXGlarvenReverb glarvenReverb{};
    BParFXPlateReverb plateReverb{};
    BParFXMirrinDelay mirrinDelay{};
    BParFXIRC irc;
    BParFXLimiter limiter{};
    BParFXCompressor compressor{};
    BParFXInverter inverter{};
    BParFXDYX dyx{};
    BParFXSurroundPanner surroundPanner{};
    BParFXLoFi lofi{};
    BParFXShaper shaper{};
    BParFXStereoSpread stereoSpread{};
    BParFXDistortion distortion{};
    BParFXFilter filter{};
    BParFXSendLevels sendLevels;
    BParFXShrevik shrevik{};
    BParFXRotator rotator{};
    BParFXStrumel strumel{};
    BParFXHarrik harrik{};
    BParFXTolmar tolmar{};
    BParFXCubrel cubrel{};
    BParFXFerrox ferrox{};
    BParFXLynsk lynsk{};
    BParFXBrennik brennik{};
    BParFXYowlet yowlet{};
    BParFXCabinet cabinet{};
    BParFXTape tape{};
    BParFXTrans trans{};
    BParFXFBComp fbComp{};
    BParFXTRVGEQ consoleEQ{};
    BParFXTRVGBusComp busComp{};
};

class BParFX : public SER::BSerializableStructured, public BParFXParameterStructs {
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
        typeShrevik = 13,
        typeRotator = 14,
        typeStrumel = 15,
        typeHarrik = 16,
        typeTolmar = 17,
        typeCubrel = 18,
        typeFerrox = 19,
        typeLynsk = 20,
        typeBrennik = 21,
        typeYowlet = 22,
        typeCabinet = 23,
        typeTape = 24,
        typeTransient = 25,
        typeFBComp = 26,
        typeConsoleEQ = 27,
        typeBusComp = 28,
        typeSwirlo = 29,
        typeShimra = 30,
        typeEnsora = 31,
        typeCoreCell = 32,
        typeHilbertLimiter = 33,
        typeBoostane = 34,
        typePhaser = 37,
        typeFlanger = 38,
        typeChorus = 39,
        typeReverb = 40,
        typeGlarvenReverb = 41,
        typePlateReverb = 42,
        typeMirrinDelay = 43,
        typeDelay = 44,
        typeConvolution = 45,
        typeGainer = 46,
        typeLast = 46,
    };
    using eType = EffectType;

    // The sub-menus of the effect menus; GetCategoryName names any other value "Effects".
    enum EffectCategories : std::int32_t {
        catDynamics = 0,
        catAmps = 1,
        catStomps = 2,
        catDelay = 3,
        catReverb = 4,
        catModulation = 5,
        catUtilities = 6,
    };
    struct OfferedEffect {
        EffectCategories category = catUtilities;
        std::int32_t type = typeNone;
    };
    // The effect types each kind of slot offers, in menu order: group inserts, instrument
    // inserts, instrument main effects, output inserts and send effects.
    static const std::span<const OfferedEffect> s_idsFXGrpInserts;
    static const std::span<const OfferedEffect> s_idsFXPgmInserts;
    static const std::span<const OfferedEffect> s_idsFXPgmMaster;
    static const std::span<const OfferedEffect> s_idsFXOutInserts;
    static const std::span<const OfferedEffect> s_idsFXPgmSends;
    static const char* GetCategoryName(std::int32_t category) noexcept;
    // [control] The entries of a list that isFxEnabled accepts, in list order: what a menu shows.
    static std::vector<OfferedEffect> GetOfferedEffects(std::span<const OfferedEffect> list);

    BParFX() { ResetParameters(); }
    // Copies every value; the impulse-response file name gets its own copy.
    BParFX(const BParFX& other) = default;
    BParFX& operator=(const BParFX& other) = default;

    // Every parameter of every sub-block to its default, effect type 0 (empty). The class id and
    // the no-ramp mark keep their values.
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
    // [control] Version-2 effect element: the slot's common list, then the effect's own list,
    // whose kind code (25..46) sets the type and picks the sub-block reader; patchFolder and
    // contentIndex (0 for group effects) resolve a convolution's file. Any other kind code reads
    // the common list alone and keeps the type. Returns the tags recognised in both lists.
    int PrsSetValues(const BT2PrsVTagList* common, const BT2PrsVTagList* effect, const BFileName& patchFolder,
                     unsigned contentIndex);

    // The filter subtype of a filter (type 8) or console EQ (type 27) slot. In a filter a subtype
    // below 90 is stored and 91 resets the filter values and makes the slot a console EQ; in a
    // console EQ a subtype up to 90 makes the slot a filter of that subtype, and 91 or more only
    // resets the filter values. Any other case, and any other effect type, changes nothing.
    // True when the slot now runs another filter or effect, so its objects need a rebuild.
    static bool setFilterSubtype(BParFX& fx, BParFXFilter::eType subtype) noexcept;
    static constexpr std::int32_t kConsoleEQSubtype = 91;

    // Whether modulation target id can drive this effect.
    bool ModTargetsFits(int id) const noexcept;
    // Whether the block's type listens to a side-chain input and has it switched on.
    bool HasSideChainInput() const noexcept;

    // [control] Applies the block's values to the effect object the builders allocate for its type:
    // output level, dry level, bypass and output partition as the type takes them, then the type's
    // own values. Types 35, 36 and those outside 2..46 leave the object alone; a null or non-effect
    // object does nothing. engine may be null (tempo 120, no suspension). Not const: a filter
    // subtype that stands for another effect rewrites the block. A surround panner whose layout
    // changes suspends the engine for the call, except on the audio thread or inside a
    // synchronised job, where nothing renders the object meanwhile.
    void SetObj(BEngine* engine, BSoundObj* object);

    // Statistics kept by the audio path while CPU metering is on. Idle block: current -1.
    void RecordIdleBlock() noexcept;
    void RecordLoad(float load) noexcept;

    // Chunk body: the type and common settings in the private section, nothing public, the
    // parameter struct of the type as the one child chunk.
    static constexpr std::uint16_t kChunkId = 0x25;
    static constexpr std::uint16_t kStructVersion = 0x50;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // The two numberings of effect types: files store a code of their own. 0 for types 35, 36 and
    // anything outside 2..46; 0 for codes that are not accepted (0, 1, 12, 13, above 46, negative).
    static std::int32_t StoredCodeOfType(std::int32_t type) noexcept;
    static std::int32_t TypeOfStoredCode(std::int32_t code) noexcept;
    // The parameter struct of an effect type; null for 0, 35, 36 and unknown types.
    SER::BSerializable* GetParameterStruct(std::int32_t type) noexcept;
    const SER::BSerializable* GetParameterStruct(std::int32_t type) const noexcept;

    std::int32_t effectType = typeNone;
    std::int32_t filterType = 0;
    bool bypass = false;
    float outputLevel = 1.0f;
    float dryOutputLevel = 0.0f; // legacy key "outLevelDry"
    std::int32_t morphMapId = -1; // type 5

    // Stored common settings
    bool routersOpen = false;             // editor state of the slot's routing controls
    std::int32_t classID = -1;            // class id read from a file; GetClassId() is written
    std::int32_t sendFXOutPartition = -1; // output partition of a send effect, -1 unset

    // CPU-usage readings; -1 is no reading. The group-level CPU-usage tag reads shownLoad.
    float currentLoad = -1.0f;
    float shownLoad = -1.0f;
    float smoothedLoad = -1.0f;

    // Set by the bus send-level writes and cleared by every other write to the block, so the
    // next rebuild of the bus chain moves to the new levels without a ramp; it clears the mark.
    // Not stored.
    bool noRamp = false;

    // Layout version of the block, (major << 8) | minor; the older text readers convert values
    // saved before given versions.
    std::uint16_t version = kStructVersion;

private:
    // Every parameter struct to its defaults (from the parameter properties where a key has one).
    void ResetParameterStructs();
};
