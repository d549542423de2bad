// The instrument parameters and effect elements of the oldest text patch format, and the
// conversions the version-1 reader applies when it closes an instrument.
#include "Engine/Model/BProgram.h"

#include "Core/BChainedList.h"
#include "Core/BLibrary.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgramContainer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t kLoadingFlagLibraryIDHexForm = 0x20;
// Files up to this version store pan as 0..1 and outputs as old output numbers.
constexpr std::uint16_t kLastOldPanVersion = 95;
constexpr int kFirstMonoOutputNumber = 64;
// Every bus and the sends have eight effect slots; the send-levels effect goes to the last.
constexpr int kNumFXSlots = 8;
constexpr int kSendLevelsSlot = 7;
using FXSlots = BParameterArraySer<BParFX, kNumFXSlots>;
constexpr float kLoFiReferenceRate = 16000.0f;

// The class id of the modulator of `group` that matches `mod`, null for none. The internal
// form of the match numbers the internal modulators first and the external ones after them.
std::int32_t* matchedClassId(BGroup& group, const BParInternalMod& mod)
{
    const int match = group.FindMatchingModLegacy(mod, -1);
    if (match >= 0 && match < BGroup::kNumIntMods) {
        if (BParInternalMod* twin = group.intMods.Get(match))
            return &twin->classId;
    } else if (match >= BGroup::kNumIntMods && match < BGroup::kNumMods) {
        if (BParExternalMod* twin = group.extMods.Get(match - BGroup::kNumIntMods))
            return &twin->classId;
    }
    return nullptr;
}

std::int32_t* matchedClassId(BGroup& group, const BParExternalMod& mod)
{
    BParExternalMod* twin = group.extMods.Get(group.FindMatchingModLegacy(mod, -1));
    return twin != nullptr ? &twin->classId : nullptr;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// An old output number as (channel count, ordinal among partitions of that width): 0..63 are
// stereo outputs, 64 and up mono outputs; negative numbers count as 0.
struct OutputRef {
    int channels;
    int ordinal;
};

OutputRef decodeOldOutputNumber(int number)
{
    if (number < 0)
        number = 0;
    if (number < kFirstMonoOutputNumber)
        return {2, number};
    return {1, number - kFirstMonoOutputNumber};
}

// Values of an old effect element common to all its types.
struct OldFXCommon {
    float level = 1.0f;
    int executionOrder = 1;
    bool bypass = false;
};

OldFXCommon readOldFXCommon(BChainedList<BPrsVTag>& tags, const char* levelTag)
{
    OldFXCommon common;
    for (const BPrsVTag& tag : tags) {
        if (tag.Is(levelTag))
            common.level = BPrsParse::Float(tag.Value());
        else if (tag.Is("executionOrder"))
            common.executionOrder = BPrsParse::Int(tag.Value());
        else if (tag.Is("bypass"))
            common.bypass = BPrsParse::Flag(tag.Value());
    }
    return common;
}

bool isOldInsertFXType(int t)
{
    return t == 6 || (t >= 9 && t <= 15);
}

bool isOldSendFXType(int t)
{
    return t >= 16 && t <= 20;
}

// The block of slot `index`, created when missing, reset either way. Null when the pool is out.
BParFX* freshBlock(FXSlots& slots, int index)
{
    BParFX* fx = slots.Get(index);
    if (fx == nullptr)
        return slots.Create(index);
    fx->ResetParameters();
    return fx;
}

// Slot 7 of `slots` as a send-levels effect carrying `levels`. An effect already there keeps
// its other values.
void installSendLevels(FXSlots& slots, const BParFXSendLevels& levels)
{
    BParFX* fx = slots.Get(kSendLevelsSlot);
    if (fx == nullptr)
        fx = slots.Create(kSendLevelsSlot);
    else if (fx->effectType == BParFX::typeNone)
        fx->ResetParameters();
    if (fx == nullptr)
        return;
    fx->effectType = BParFX::typeSendLevels;
    fx->sendLevels = levels;
}

} // namespace

int BProgram::PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, std::uint16_t dataVersion)
{
    legacySoloMode = false;
    legacyMuteMode = false;

    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        if (std::strcmp(n, "uiInfo.m_iRows") == 0) {
            uiInfo.kettlorNumRowsVisible = BPrsParse::Int(v);
        } else if (std::strcmp(n, "uiInfo.m_iCols") == 0) {
            uiInfo.kettlorNumColumnsVisible = BPrsParse::Int(v);
        } else if (std::strcmp(n, "inputQuantizeMode") == 0 || startsWith(n, "tPlayerKnobLabel_") ||
                   startsWith(n, "userDataFloat_") || startsWith(n, "userDataString_")) {
            continue;
        } else if (std::strcmp(n, "muteMode") == 0) {
            if (std::strcmp(v, "solo") == 0 || std::strcmp(v, "solo_above_mute") == 0)
                legacySoloMode = true;
            else if (std::strcmp(v, "mute") == 0 || std::strcmp(v, "mute_above_mute") == 0)
                legacyMuteMode = true;
        } else if (std::strcmp(n, "midiChannel") == 0) {
            // Saturated rather than wrapped, so that a huge number cannot land on a valid channel.
            legacyMidiChannel = static_cast<std::int16_t>(
                std::clamp<std::int32_t>(BPrsParse::Int(v), std::numeric_limits<std::int16_t>::min(),
                                         std::numeric_limits<std::int16_t>::max()));
        } else if (std::strcmp(n, "output") == 0) {
            legacyOutput = BPrsParse::Int(v);
        } else if (std::strcmp(n, "transpose") == 0) {
            transpose = static_cast<std::int8_t>(BPrsParse::Int(v));
        } else if (std::strcmp(n, "masterVolume") == 0) {
            volume = BPrsParse::Float(v);
        } else if (std::strcmp(n, "masterPan") == 0) {
            pan = BPrsParse::Float(v);
        } else if (std::strcmp(n, "masterTune") == 0) {
            tune = BPrsParse::Float(v);
        } else if (std::strcmp(n, "lowVelocity") == 0) {
            lowVelocity = static_cast<std::uint8_t>(BPrsParse::Int(v));
        } else if (std::strcmp(n, "highVelocity") == 0) {
            highVelocity = static_cast<std::uint8_t>(BPrsParse::Int(v));
        } else if (std::strcmp(n, "lowKey") == 0) {
            lowKey = static_cast<std::uint8_t>(BPrsParse::Int(v));
        } else if (std::strcmp(n, "highKey") == 0) {
            highKey = static_cast<std::uint8_t>(BPrsParse::Int(v));
        } else if (std::strcmp(n, "fingerPrint") == 0) {
            secondLibraryID = static_cast<std::uint32_t>(BPrsParse::Int(v));
        } else if (std::strcmp(n, "activeGroupIdx") == 0) {
            uiInfo.activeGroupIdx = BPrsParse::Int(v);
        }
    }

    // An old library fingerprint names the products that replaced it; the first installed wins.
    if (secondLibraryID != 0 && BLibrary::s_pGetPIDT1LegacyLibrary != nullptr) {
        for (const std::uint32_t product : BLibrary::s_pGetPIDT1LegacyLibrary(secondLibraryID)) {
            if (BLibrary::FindLibrary(product, 0) != nullptr) {
                libraryID = product;
                secondLibraryID = 0;
                loadingFlags |= kLoadingFlagLibraryIDHexForm;
                break;
            }
        }
    }

    OutputRef out{};
    if (dataVersion <= kLastOldPanVersion) {
        pan = 2.0f * pan - 1.0f;
        out = decodeOldOutputNumber(legacyOutput);
    } else {
        out = {legacyOutput >> 16, legacyOutput & 0xFFFF};
    }

    cc7MaxVolume = 12;

    BProgramContainer* container = engine != nullptr ? engine->GetContainer(programIdx / 128) : nullptr;
    if (container != nullptr && container->kind == BProgramContainer::kSingle) {
        BBank* bank = engine->GetBank();
        engine->IO_SetMIDIChannel(programIdx / 128, legacyMidiChannel);
        container->outputPartition =
            bank != nullptr ? bank->outputConfiguration.FindPartitionByChannelsAndOrdinal(out.channels, out.ordinal) : 0;
    }
    return 0;
}

int BProgram::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, int oldType, std::uint16_t /*unused1*/,
                                std::uint16_t dataVersion, std::uint16_t /*unused2*/, int slot, bool intoMainBus)
{
    // Slot numbers come from the file; one past the eight slots has nowhere to go.
    if (slot >= kNumFXSlots)
        return 0;

    FXSlots* slots = nullptr;
    int target = -1;
    OldFXCommon common;
    if (isOldInsertFXType(oldType)) {
        if (mainBus == nullptr)
            return 0;
        common = readOldFXCommon(tags, "outLevel");
        const int eo = common.executionOrder;
        int s = eo >= 2 && eo <= 8 ? eo - 1 : 0;
        slots = &mainBus->fxParams;
        while (s < kNumFXSlots) {
            const BParFX* fx = slots->Get(s);
            if (fx == nullptr || fx->effectType == BParFX::typeNone)
                break;
            ++s;
        }
        if (s >= kNumFXSlots)
            return 0; // every slot from the wanted position on is taken: the element is dropped
        target = slot >= 0 ? slot : s;
    } else if (isOldSendFXType(oldType)) {
        common = readOldFXCommon(tags, "returnLevel");
        // Delay, chorus, flanger, phaser and reverb keep the slots 0..4 of their types.
        target = slot >= 0 ? slot : oldType - 16;
        if (intoMainBus) {
            if (mainBus == nullptr)
                return 0;
            slots = &mainBus->fxParams;
        } else {
            slots = &sendFXPars;
        }
    } else {
        return 0;
    }

    BParFX* fx = freshBlock(*slots, target);
    if (fx == nullptr)
        return 0;
    fx->PrsSetLegacyElement(tags, oldType, dataVersion);
    fx->bypass = common.bypass;
    fx->outputLevel = common.level;
    return 0;
}

void BProgram::CheckGroupOutputPreV2(int groupIdx)
{
    if (legacyOutput >= 0)
        return;
    const BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
    const int first = groupIdx >= 0 ? groupIdx : 0;
    const int last = groupIdx >= 0 ? std::min(groupIdx + 1, GetNumGroups()) : GetNumGroups();
    for (int g = first; g < last; ++g) {
        BGroup* group = groups[static_cast<std::size_t>(g)];
        if (group == nullptr)
            continue;
        const OutputRef out = decodeOldOutputNumber(group->legacyOutputNumber);
        group->output =
            bank != nullptr ? bank->outputConfiguration.FindPartitionByChannelsAndOrdinal(out.channels, out.ordinal) : 0;
    }
}

void BProgram::AdaptPreV2SendLevels()
{
    if (groups.empty() || groups[0] == nullptr)
        return;
    const BGroup& first = *groups[0];
    bool programLevel = true;
    for (const BGroup* group : groups) {
        if (group == nullptr)
            continue;
        if (group->CheckIfAnyModTargetsAreSendLevel() || !group->sendLevels.LevelsMatch(first.sendLevels)) {
            programLevel = false;
            break;
        }
    }
    if (programLevel) {
        if (mainBus != nullptr)
            installSendLevels(mainBus->fxParams, first.sendLevels);
        return;
    }
    for (BGroup* group : groups)
        if (group != nullptr)
            installSendLevels(group->effects, group->sendLevels);
}

void BProgram::AdaptLoFiDownsampleRatePreV2()
{
    if (mainBus == nullptr || engine == nullptr || !(engine->sampleRate > 0.0f))
        return;
    const float factor = kLoFiReferenceRate / engine->sampleRate;
    for (int s = 0; s < kNumFXSlots; ++s) {
        BParFX* fx = mainBus->fxParams.Get(s);
        if (fx != nullptr && fx->effectType == BParFX::typeLoFi)
            fx->lofi.downSample *= factor;
    }
}

void BProgram::AdaptModClassIDsPreT3()
{
    int next = GetFirstUniqueModClassID();
    const std::size_t numGroups = groups.size();
    // Gives the modulator of group i the next class id and shares it with its matches in the
    // other groups.
    auto shareNextClassId = [&](std::size_t i, auto& mod) {
        mod.classId = next;
        for (std::size_t j = 0; j < numGroups; ++j) {
            BGroup* other = groups[j];
            if (j == i || other == nullptr)
                continue;
            if (std::int32_t* twin = matchedClassId(*other, mod))
                *twin = next;
        }
        ++next;
    };
    for (std::size_t i = 0; i < numGroups; ++i) {
        BGroup* group = groups[i];
        if (group == nullptr)
            continue;
        for (int m = 0; m < BGroup::kNumIntMods; ++m) {
            BParInternalMod* mod = group->intMods.Get(m);
            if (mod != nullptr && mod->IsInUse() && mod->classId < 0)
                shareNextClassId(i, *mod);
        }
        for (int m = 0; m < BGroup::kNumExtMods; ++m) {
            BParExternalMod* mod = group->extMods.Get(m);
            if (mod != nullptr && mod->IsInUse() && mod->classId < 0)
                shareNextClassId(i, *mod);
        }
    }
}
