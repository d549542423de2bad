// The BParFX chunk: stored effect codes, the private section with the common settings and the
// child chunk that holds the parameter struct of the slot's type.
#include "Engine/Parameters/BParFX.h"

#include "Core/BFxAvailability.h"
#include "Engine/Parameters/BParFXTypeCodes.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/Stream.h"

#include <array>

namespace {

constexpr std::int32_t kFirstType = 2;
constexpr int kNumTypeEntries = 45; // types and codes 2..46

// Stored code of each internal type 2..46 (index type - 2), from the enumeration's table; 0 marks
// the unused types 35 and 36.
constexpr std::array<std::int32_t, kNumTypeEntries> MakeCodeOfType()
{
    std::array<std::int32_t, kNumTypeEntries> table{};
    // Types that the enumeration does not list keep the 0 from the initialisation. The table is
    // built at compile time, so an entry with a value outside 2..46 stops the build instead of
    // writing past the array.
    for (const auto& entry : SER::EnumCodes<BParFX::eType>::entries)
        table[entry.value - kFirstType] = entry.code;
    return table;
}

constexpr std::array<std::int32_t, kNumTypeEntries> kCodeOfType = MakeCodeOfType();

// Inverts kCodeOfType, so both directions come from the one enumeration table and cannot drift
// apart. If type 5 had code 9, i would be 3 and table[7] would become 5.
constexpr std::array<std::int32_t, kNumTypeEntries> MakeTypeOfCode()
{
    std::array<std::int32_t, kNumTypeEntries> table{};
    // Unused types have to be skipped: their code 0 would give index -2.
    for (int i = 0; i < kNumTypeEntries; ++i)
        if (kCodeOfType[i] != 0)
            table[kCodeOfType[i] - kFirstType] = i + kFirstType;
    return table;
}

// Internal type of each stored code 2..46 (index code - 2); 0 for codes 12 and 13, which are not
// accepted.
constexpr std::array<std::int32_t, kNumTypeEntries> kTypeOfCode = MakeTypeOfCode();
// These checks stop the build if an edit to the enumeration gives code 12 or 13 a type, or moves
// the morph filter away from code 25.
static_assert(kTypeOfCode[12 - kFirstType] == 0 && kTypeOfCode[13 - kFirstType] == 0);
static_assert(kTypeOfCode[25 - kFirstType] == BParFX::typeMorphFilter);

void CheckVersion(std::uint16_t version)
{
    if (version != BParFX::kStructVersion)
        throw SER::BUnknownVersion();
}

} // namespace

// Returns 0 both for unused types and for values out of range, so callers need only one test. Type
// 46 uses index 44, the last one; 1 and 47 are turned away before the subtraction.
std::int32_t BParFX::StoredCodeOfType(std::int32_t type) noexcept
{
    if (type < kFirstType || type >= kFirstType + kNumTypeEntries)
        return 0;
    return kCodeOfType[static_cast<std::size_t>(type - kFirstType)];
}

// The code comes straight from the stream and may be any 32-bit value, so the range test must
// precede the index.
std::int32_t BParFX::TypeOfStoredCode(std::int32_t code) noexcept
{
    if (code < kFirstType || code >= kFirstType + kNumTypeEntries)
        return 0;
    return kTypeOfCode[static_cast<std::size_t>(code - kFirstType)];
}

// Shares the switch of the other overload. The cast does no harm because that overload only takes
// addresses and modifies nothing.
const SER::BSerializable* BParFX::GetParameterStruct(std::int32_t type) const noexcept
{
    return const_cast<BParFX*>(this)->GetParameterStruct(type);
}

// Points at a member of this object, so the result must not outlive it. The structs of all types
// exist side by side, and choosing another type does not disturb their contents. Null means that
// the type has no struct here.
SER::BSerializable* BParFX::GetParameterStruct(std::int32_t type) noexcept
{
    switch (type) {
    case typeCompressor: return &compressor;
    case typeLimiter: return &limiter;
    case typeInverter: return &inverter;
    // Some members are not named after their type: the morph filter uses dyx, saturation uses
    // shaper and convolution uses irc.
    case typeMorphFilter: return &dyx;
    case typeSurroundPanner: return &surroundPanner;
    case typeSaturation: return &shaper;
    case typeFilter: return &filter;
    case typeLoFi: return &lofi;
    case typeStereoModeller: return &stereoSpread;
    case typeDistortion: return &distortion;
    case typeSendLevels: return &sendLevels;
    case typeShrevik: return &shrevik;
    case typeRotator: return &rotator;
    case typeStrumel: return &strumel;
    case typeHarrik: return &harrik;
    case typeTolmar: return &tolmar;
    case typeCubrel: return &cubrel;
    case typeFerrox: return &ferrox;
    case typeLynsk: return &lynsk;
    case typeBrennik: return &brennik;
    case typeYowlet: return &yowlet;
    case typeCabinet: return &cabinet;
    case typeTape: return &tape;
    case typeTransient: return &trans;
    case typeFBComp: return &fbComp;
    case typeConsoleEQ: return &consoleEQ;
    case typeBusComp: return &busComp;
    case typeSwirlo: return &swirlo;
    case typeShimra: return &shimra;
    case typeEnsora: return &ensora;
    case typeCoreCell: return &coreCell;
    case typeHilbertLimiter: return &hilbertLimiter;
    case typeBoostane: return &boostane;
    case typePhaser: return &phaser;
    case typeFlanger: return &flanger;
    case typeChorus: return &chorus;
    case typeReverb: return &reverb;
    case typeGlarvenReverb: return &glarvenReverb;
    case typePlateReverb: return &plateReverb;
    case typeMirrinDelay: return &mirrinDelay;
    case typeDelay: return &delay;
    case typeConvolution: return &irc;
    case typeGainer: return &gainer;
    default: return nullptr;
    }
}

// Has to run before doReadChildren, which picks the child's struct by the effectType set here.
void BParFX::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    CheckVersion(version);
    const std::int32_t type = TypeOfStoredCode(stream.readS32());
    if (type == typeNone) {
        // Codes that are not accepted leave an empty slot; no common settings follow.
        effectType = typeNone;
        return;
    }
    routersOpen = stream.readBoolean();
    classID = stream.readS32();
    bypass = stream.readBoolean();
    outputLevel = stream.readF32();
    dryOutputLevel = stream.readF32();
    sendFXOutPartition = stream.readS32();
    // Tested only after the common settings have been consumed. A type that is not enabled raises
    // the same exception as an unknown version, and effectType is not assigned.
    if (!isFxEnabled(type))
        throw SER::BUnknownVersion();
    effectType = type;
}

// The public section is empty and doWritePubPars writes nothing, so a field added to one must be
// added to the other.
void BParFX::doReadPubPars(OV::GP::Stream&, std::uint16_t, SER::ReadContext&) {}

void BParFX::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    CheckVersion(version);
    // Without a struct no child chunk is expected, and nothing is read from the stream.
    SER::BSerializable* parameters = GetParameterStruct(effectType);
    if (parameters == nullptr)
        return;
    // The filter type and the morph map id live in this block; their structs carry them on disk.
    filter.type = filterType;
    // Both values are put into the structs before the read and taken back after it, so a read that
    // leaves the field alone does not alter filterType or morphMapId.
    dyx.morphMapIdx = morphMapId;
    SER::CHUNKED::Read(stream, *parameters, context);
    if (effectType == typeFilter)
        filterType = filter.type;
    else if (effectType == typeMorphFilter)
        morphMapId = dyx.morphMapIdx;
}

// Must stop after the type code in the same cases as doReadPrivPars, which reads no common
// settings once the code gives typeNone.
void BParFX::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const auto type = static_cast<eType>(effectType);
    SER::WriteEnumAsInt(stream, type, context);
    if (StoredCodeOfType(effectType) == 0)
        return;
    stream.writeBoolean(routersOpen);
    // Taken from GetClassId() and not from the classID member that reading fills.
    stream.writeS32(GetClassId());
    stream.writeBoolean(bypass);
    stream.writeF32(outputLevel);
    stream.writeF32(dryOutputLevel);
    stream.writeS32(sendFXOutPartition);
}

void BParFX::doWritePubPars(OV::GP::Stream&, SER::WriteContext&) const {}

void BParFX::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // Types without a stored code wrote an empty slot; no child may follow.
    if (StoredCodeOfType(effectType) == 0)
        return;
    // This method is const and filter.type may lag behind filterType, so a copy with the current
    // type is written and the member stays untouched.
    if (effectType == typeFilter) {
        BParFXFilter stored = filter;
        stored.type = filterType;
        SER::CHUNKED::Write(stream, stored, context);
        return;
    }
    // Same approach for the morph map id, which this object holds in morphMapId and the stored
    // struct carries as morphMapIdx.
    if (effectType == typeMorphFilter) {
        BParFXDYX stored = dyx;
        stored.morphMapIdx = morphMapId;
        SER::CHUNKED::Write(stream, stored, context);
        return;
    }
    // A type that has a code but no struct writes no child, which agrees with the early return in
    // doReadChildren.
    if (const SER::BSerializable* parameters = GetParameterStruct(effectType))
        SER::CHUNKED::Write(stream, *parameters, context);
}
